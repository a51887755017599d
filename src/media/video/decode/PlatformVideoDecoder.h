#pragma once
// The platform's hardware decoder of one timeline or camera stream, as the
// display list's video decoders ask for it: a decode session on the
// platform's device (platform/videotoolbox/HardwareDecodeSession.h), its
// pictures kept as planes the renderers and the CPU conversions read like
// a software decoder's. Whatever the device cannot do is a refusal: no
// device, a codec the device does not accelerate or a session that will
// not open make no decoder (the software one is chosen), and a frame the
// session refuses makes the caller drop this decoder and go on in software
// from that frame.

#include <cstdint>
#include <memory>
#include <string>

#include "media/video/decode/VideoDecoder.h"
#include "platform/videotoolbox/HardwareDecodeSession.h"

namespace qz::media {

class PlatformVideoDecoder final : public HardwareVideoDecoder {
 public:
  /// The factory the display list's decoders install: a decoder of `codec`
  /// (2 Sorenson H.263, 4 VP6, 5 VP6 with alpha) on the platform's device,
  /// or null. Variant 1 asks for one that presents on a surface of its
  /// own, which pictures brought back to memory are not: null.
  static std::unique_ptr<HardwareVideoDecoder> create(int32_t codec, int32_t variant);
  /// The same, answering in `status` why none was made (kOk when one was).
  static std::unique_ptr<PlatformVideoDecoder> open(int32_t codec, platform::HardwareDecodeStatus* status);
  ~PlatformVideoDecoder() override;

  /// Mode 3 (a frame tag's whole picture) only.
  bool decode(const uint8_t* data, int32_t length, int32_t mode) override;
  /// "Hardware,<codec>,<vendor>,,".
  std::string describe() const override;
  /// Null before the first picture.
  const SoftwareDecoderHandle* picture() const override;
  /// Why the last frame was refused (kOk after a picture).
  platform::HardwareDecodeStatus lastStatus() const { return lastStatus_; }
  int32_t codec() const { return codec_; }

 private:
  class Picture;
  PlatformVideoDecoder(int32_t codec, std::shared_ptr<platform::HardwareDevice> device,
                       std::unique_ptr<platform::HardwareDecodeSession> session);

  int32_t codec_;
  std::shared_ptr<platform::HardwareDevice> device_;
  std::unique_ptr<platform::HardwareDecodeSession> session_;  ///< Closed before the device.
  std::unique_ptr<Picture> picture_;
  bool hasPicture_ = false;
  platform::HardwareDecodeStatus lastStatus_ = platform::HardwareDecodeStatus::kOk;
};

}  // namespace qz::media
