/*
 * Opens a decode session on the platform's device for one stream and wraps the pictures it returns
 * in a handle that readers of software pictures accept. open() gets the device, then the session,
 * and its status tells which step failed. decode() checks the planes and sizes of a picture before
 * picture_ takes them, and picture() offers the result until the session refuses a later frame. No
 * pixels are copied on the way, so a reader must be done with the planes before the next decode.
 */
#include "media/video/decode/PlatformVideoDecoder.h"

#include "media/video/decode/PlatformPictureHandle.h"

namespace qz::media {

using platform::HardwareDecodeStatus;

// The session's picture seen as a software decoder's: its planes (the
// session's until its next decode) and a colour table of its colour space.
class PlatformVideoDecoder::Picture final : public PlatformPictureHandle {
 public:
  // The converter is made for the first picture and then only told each picture's colour space, so
  // a stream may change it midway. False means that no converter could be made; decode() reports
  // that as kNoMemory.
  bool take(const platform::HardwarePicture& p) {
    if (!converter_) converter_ = YuvToRgbConverter::create(p.colorSpace, p.fullRange);
    if (!converter_) return false;
    converter_->setColorSpace(p.colorSpace, p.fullRange);
    show(p);
    return true;
  }
};

namespace {
const char* codecName(int32_t codec) { return codec == 2 ? "Sorenson" : "VP6"; }
}  // namespace

std::unique_ptr<HardwareVideoDecoder> PlatformVideoDecoder::create(int32_t codec, int32_t variant) {
  if (variant != 0) return nullptr;
  HardwareDecodeStatus status = HardwareDecodeStatus::kOk;
  return open(codec, &status);
}

std::unique_ptr<PlatformVideoDecoder> PlatformVideoDecoder::open(int32_t codec, HardwareDecodeStatus* status) {
  // A codec other than 2, 4 or 5 keeps this first value and never opens the device.
  HardwareDecodeStatus s = HardwareDecodeStatus::kCodecNotAccelerated;
  std::unique_ptr<PlatformVideoDecoder> made;
  if (codec == 2 || codec == 4 || codec == 5) {
    std::shared_ptr<platform::HardwareDevice> device = platform::hardwareDecodeBackend().openDevice(&s);
    if (device && s == HardwareDecodeStatus::kOk) {
      std::unique_ptr<platform::HardwareDecodeSession> session = device->openSession(codec, &s);
      if (session && s == HardwareDecodeStatus::kOk)
        made.reset(new PlatformVideoDecoder(codec, std::move(device), std::move(session)));
      else if (s == HardwareDecodeStatus::kOk)
        s = HardwareDecodeStatus::kSessionFailed;
    } else if (s == HardwareDecodeStatus::kOk) {
      // A null device that came with kOk gets a status of its own, as a null session does above,
      // so kOk is not reported beside a null result.
      s = HardwareDecodeStatus::kNoDevice;
    }
  }
  if (status) *status = s;
  return made;
}

PlatformVideoDecoder::PlatformVideoDecoder(int32_t codec, std::shared_ptr<platform::HardwareDevice> device,
                                           std::unique_ptr<platform::HardwareDecodeSession> session)
    : codec_(codec), device_(std::move(device)), session_(std::move(session)), picture_(std::make_unique<Picture>()) {}

PlatformVideoDecoder::~PlatformVideoDecoder() {
  // The picture's planes are the session's.
  picture_.reset();
  session_.reset();
}

bool PlatformVideoDecoder::decode(const uint8_t* data, int32_t length, int32_t mode) {
  // The session is not called for such input, so an earlier picture keeps its planes and stays on
  // offer although lastStatus_ now tells of a refusal.
  if (mode != 3 || !data || length <= 0) {
    lastStatus_ = HardwareDecodeStatus::kFrameRefused;
    return false;
  }
  platform::HardwarePicture p;
  lastStatus_ = session_->decode(data, size_t(length), &p);
  // Chroma rows cover half the width, rounded up: a picture 175 wide needs a luma stride of at
  // least 175 and a chroma stride of at least (175 + 1) / 2 = 88.
  if (lastStatus_ == HardwareDecodeStatus::kOk &&
      (!p.y || !p.cb || !p.cr || p.width <= 0 || p.height <= 0 || p.yStride < p.width ||
       p.chromaStride < (p.width + 1) / 2))
    lastStatus_ = HardwareDecodeStatus::kUnsupportedPicture;
  if (lastStatus_ == HardwareDecodeStatus::kOk && !picture_->take(p)) lastStatus_ = HardwareDecodeStatus::kNoMemory;
  // A refused frame leaves no picture: the planes may be gone with it.
  hasPicture_ = lastStatus_ == HardwareDecodeStatus::kOk;
  return hasPicture_;
}

std::string PlatformVideoDecoder::describe() const {
  return std::string("Hardware,") + codecName(codec_) + "," + device_->vendor() + ",,";
}

const SoftwareDecoderHandle* PlatformVideoDecoder::picture() const { return hasPicture_ ? picture_.get() : nullptr; }

}  // namespace qz::media
