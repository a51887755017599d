// The platform camera over one of this machine's capture devices: its
// sizes as native modes, and its newest picture converted, centred or
// cropped into a frame buffer.
#include <algorithm>
#include <cstring>

#include "media/camera/PlatformCamera.h"
#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "platform/avfoundation/CaptureDevice.h"

namespace qz::media {

namespace {

// Sits between a capture device and the core camera that drives it. The core has its mode list
// filled from the device's sizes, and startCapture opens the device with the mode the core chose.
// Each arrival is only announced to the core; pixels move later, when copyFrame pulls the picture
// into a buffer the caller supplies. The two free functions at the end read such buffers back out,
// turning the bottom-first rows top-first.
class DeviceCamera final : public PlatformCamera {
 public:
  DeviceCamera(std::unique_ptr<platform::CaptureDevice> device, CameraClock clock, void* clockContext)
      : device_(std::move(device)), clock_(clock), clockContext_(clockContext) {}
  // The device was given `this` as its callback context, so it is stopped before anything here is
  // torn down.
  ~DeviceCamera() override {
    if (device_) device_->stop();
    if (converter_) YuvToRgbConverter::destroy(converter_);
  }

  std::string localizedName() const override {
    std::string n = device_->name();
    return n.empty() ? "Default Camera" : n;
  }
  std::string position() const override { return device_->position(); }

  void startCapture() override {
    if (running_ || !core_) return;
    const CameraMode& m = core_->chosenMode();
    // A start that reports false leaves running_ false, so a later call tries again and
    // stopCapture does nothing.
    running_ = device_->start(m.width, m.height, m.fps, &DeviceCamera::arrived, this);
  }
  void stopCapture(bool) override {
    if (!running_) return;
    running_ = false;
    device_->stop();
  }

  void enumerateModes(const CameraMode& request) override {
    std::vector<CameraMode>& modes = core_->nativeModesForPlatform();
    // 5000 becomes 1000 and -1 becomes 15, while 0 stays 0.
    int32_t fps = request.fps > 1000 ? 1000 : request.fps < 0 ? 15 : request.fps;
    // Sizes are asked for only while the list is empty; the rate below is rewritten on every call,
    // since it follows the request.
    if (modes.empty()) {
      for (const platform::CaptureSize& s : device_->sizes()) {
        CameraMode m;
        m.width = s.width;
        m.height = s.height;
        modes.push_back(m);
      }
    }
    for (CameraMode& m : modes) m.fps = fps;
  }

  void copyFrame(uint8_t* buffer) override {
    platform::CapturePicture pic;
    // The lock is tried last, so no early return leaves the picture locked. On failure the buffer
    // keeps its previous contents.
    if (!core_ || !buffer || !device_->lockPicture(pic)) return;
    const int32_t bw = core_->width(), bh = core_->height();
    const int32_t w = pic.width, h = pic.height;
    // Centred when smaller, its middle when larger.
    const int32_t dx = w < bw ? (bw - w) / 2 : 0, sx = w > bw ? (w - bw) / 2 : 0;
    const int32_t dy = h < bh ? (bh - h) / 2 : 0, sy = h > bh ? (h - bh) / 2 : 0;
    // A 640 x 480 picture in a 160 x 120 buffer gives sx 240, sy 180 and copies 160 x 120; a 100
    // wide one gives dx 30. Pixels outside the copied area are not written.
    const int32_t cols = std::min(w, bw), rows = std::min(h, bh);
    if (pic.kind == platform::CapturePicture::Kind::kYuv) {
      if (!converter_ || converter_->fullRange() != pic.fullRange) {
        if (converter_) converter_->setColorSpace(0, pic.fullRange);
        else converter_ = YuvToRgbConverter::create(0, pic.fullRange);
      }
    }
    for (int32_t r = 0; r < rows; r++) {
      // Picture row dy + r from the top is buffer row bh - 1 - (dy + r).
      uint32_t* out = reinterpret_cast<uint32_t*>(buffer + size_t(bh - 1 - dy - r) * size_t(bw) * 4) + dx;
      const int32_t srow = sy + r;
      if (pic.kind == platform::CapturePicture::Kind::kBgra) {
        const uint8_t* in = pic.bgra + size_t(srow) * size_t(pic.stride) + size_t(sx) * 4;
        for (int32_t c = 0; c < cols; c++) {
          uint32_t v;
          std::memcpy(&v, in + size_t(c) * 4, 4);
          out[c] = v | 0xFF000000u;
        }
      } else if (converter_) {
        const uint8_t* yr = pic.planes[0] + size_t(srow) * size_t(pic.strides[0]);
        // With a vertical shift of 1, picture rows 180 and 181 both read chroma row 90.
        const uint8_t* ur = pic.planes[1] + size_t(srow >> pic.chromaShiftY) * size_t(pic.strides[1]);
        const uint8_t* vr = pic.planes[2] + size_t(srow >> pic.chromaShiftY) * size_t(pic.strides[2]);
        const int32_t shift = pic.chromaShiftX;
        for (int32_t c = 0; c < cols; c++) {
          // The crop offset is added before shifting, so chroma stays aligned with luma even when
          // sx is odd.
          const int32_t x = sx + c;
          out[c] = converter_->convert(yr[x], ur[x >> shift], vr[x >> shift]);
        }
      }
    }
    device_->unlockPicture();
  }

  void yield() override {
    if (running_) device_->pump(clock_ ? clock_(clockContext_) : 0);
  }

 private:
  static void arrived(void* self) {
    DeviceCamera* c = static_cast<DeviceCamera*>(self);
    if (c->core_) c->core_->onFrameArrived(true);
  }

  std::unique_ptr<platform::CaptureDevice> device_;
  CameraClock clock_;
  void* clockContext_;
  bool running_ = false;
  YuvToRgbConverter* converter_ = nullptr;
};

}  // namespace

std::unique_ptr<PlatformCamera> makeDeviceCamera(std::unique_ptr<platform::CaptureDevice> device, CameraClock clock,
                                                 void* clockContext) {
  return std::make_unique<DeviceCamera>(std::move(device), clock, clockContext);
}

// Copies the top-left overlap of both sizes, alpha included. With frameH 120, bitmap row 0 comes
// from buffer row 119. `stride` counts bytes.
void copyFrameToBitmap(const uint8_t* buffer, int32_t frameW, int32_t frameH, uint8_t* pixels, int32_t bitmapW,
                       int32_t bitmapH, int32_t stride) {
  const int32_t n = std::min(bitmapH, frameH), cols = std::min(bitmapW, frameW);
  if (!buffer || !pixels || n <= 0 || cols <= 0) return;
  for (int32_t r = 0; r < n; r++)
    std::memcpy(pixels + size_t(r) * size_t(stride), buffer + size_t(frameH - 1 - r) * size_t(frameW) * 4,
                size_t(cols) * 4);
}

// `right` and `bottom` are exclusive, and the rectangle must lie inside the frame. `out` receives
// opaque words row after row without padding, so it needs room for width times height of the
// rectangle.
void copyFrameRectToWords(const uint8_t* buffer, int32_t frameW, int32_t frameH, int32_t left, int32_t right,
                          int32_t top, int32_t bottom, uint32_t* out) {
  if (!buffer || top >= bottom) return;
  for (int32_t y = top; y < bottom; y++) {
    const uint8_t* row = buffer + size_t(frameH - 1 - y) * size_t(frameW) * 4;
    for (int32_t x = left; x < right; x++) {
      uint32_t v;
      std::memcpy(&v, row + size_t(x) * 4, 4);
      *out++ = v | 0xFF000000u;
    }
  }
}

}  // namespace qz::media
