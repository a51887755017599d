// The camera UI's still: the first camera opened, its first picture converted.
#include "media/camera/CameraStill.h"

#include <chrono>
#include <cstring>

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "platform/avfoundation/CaptureDevice.h"

namespace qz::media {

bool cameraHardwarePresent() { return !platform::enumerateCaptureDevices().empty(); }

CameraStill::CameraStill() = default;

CameraStill::~CameraStill() { stop(); }

bool CameraStill::start(int64_t nowMillis) {
  auto devices = platform::enumerateCaptureDevices();
  if (devices.empty()) return false;
  device_ = std::move(devices.front());
  const std::vector<platform::CaptureSize> sizes = device_->sizes();
  if (sizes.empty()) {
    // A failed start leaves `device_` null, the state in which `take` returns false at once and
    // `stop` does nothing.
    device_.reset();
    return false;
  }
  // Sizes come smallest first: a still is taken at the largest.
  const platform::CaptureSize size = sizes.back();
  if (!device_->start(size.width, size.height, 15, &CameraStill::arrived, this)) {
    device_.reset();
    return false;
  }
  device_->pump(nowMillis);
  return true;
}

void CameraStill::arrived(void* self) {
  auto* still = static_cast<CameraStill*>(self);
  {
    // The flag is set under the lock `take` waits with, so an arrival cannot fall between its
    // check of the flag and its sleep.
    std::lock_guard<std::mutex> hold(still->lock_);
    still->arrived_ = true;
  }
  still->event_.notify_all();
}

bool CameraStill::take(uint32_t timeoutMs) {
  if (!device_) return false;
  {
    // A device that is not a clip delivers on its own thread.
    std::unique_lock<std::mutex> hold(lock_);
    // The result of the wait is not used: after a timeout `lockPicture` still decides whether
    // there is a picture. `arrived_` stays set, so a later `take` does not wait.
    event_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return arrived_; });
  }
  platform::CapturePicture picture;
  if (!device_->lockPicture(picture)) return false;
  width_ = picture.width;
  height_ = picture.height;
  // This has to come before `unlockPicture`, because the conversion reads the locked picture's own
  // rows.
  convertCapturePicture(picture, &pixels_);
  device_->unlockPicture();
  return width_ > 0 && height_ > 0;
}

void CameraStill::stop() {
  if (!device_) return;
  device_->stop();
  device_.reset();
}

void convertCapturePicture(const platform::CapturePicture& pic, std::vector<uint32_t>* out) {
  const int32_t w = pic.width, h = pic.height;
  // Pixels start opaque black and stay so when the kind is not handled below or no converter was
  // created. A side of 0 or less leaves `out` empty.
  out->assign(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0), 0xFF000000u);
  if (w <= 0 || h <= 0) return;
  YuvToRgbConverter* converter = nullptr;
  if (pic.kind == platform::CapturePicture::Kind::kYuv) converter = YuvToRgbConverter::create(0, pic.fullRange);
  for (int32_t y = 0; y < h; y++) {
    uint32_t* row = out->data() + size_t(y) * size_t(w);
    if (pic.kind == platform::CapturePicture::Kind::kBgra) {
      const uint8_t* in = pic.bgra + size_t(y) * size_t(pic.stride);
      for (int32_t x = 0; x < w; x++) {
        uint32_t v;
        // Bytes B, G, R, A read as a little-endian word give 0xAARRGGBB; memcpy does it without
        // needing an aligned row.
        std::memcpy(&v, in + size_t(x) * 4, 4);
        row[x] = v | 0xFF000000u;
      }
    } else if (converter) {
      const uint8_t* yr = pic.planes[0] + size_t(y) * size_t(pic.strides[0]);
      // Neighbouring pixels share a chroma sample: with a shift of 1, rows 4 and 5 both read
      // chroma row 2.
      const uint8_t* ur = pic.planes[1] + size_t(y >> pic.chromaShiftY) * size_t(pic.strides[1]);
      const uint8_t* vr = pic.planes[2] + size_t(y >> pic.chromaShiftY) * size_t(pic.strides[2]);
      for (int32_t x = 0; x < w; x++)
        row[x] = converter->convert(yr[x], ur[x >> pic.chromaShiftX], vr[x >> pic.chromaShiftX]) | 0xFF000000u;
    }
  }
  if (converter) YuvToRgbConverter::destroy(converter);
}

}  // namespace qz::media
