#pragma once
// The screen-video decoder of a video display node (FLV codecs 3 and 6):
// the frame tags of a SWF timeline carry the screen-video packet without
// the FLV frame byte, which is put back in front for the block decoder. Its
// pictures are RGB: the renderers draw them as pixels, not planes.

#include <cstdint>
#include <vector>

#include "media/video/codecs/screen/ScreenVideoDecoder.h"
#include "media/video/decode/VideoDecoderBase.h"

namespace qz::media {

class ScreenVideoNodeDecoder final : public VideoDecoderBase {
 public:
  /// `codec` 3 or 6.
  explicit ScreenVideoNodeDecoder(int32_t codec) : codec_(codec) {}

  int32_t codecId(int32_t variant) const override { return ScreenVideoDecoder::supportedCodec(variant); }
  int32_t decodeMessage(DisplayNode* node, const RtmpMessage& message, bool accelerate, bool skipPresent) override;
  bool decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  /// A packet that sends every block whole (none unchanged, none drawn on
  /// the last picture's data).
  bool isKeyFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  const SoftwareDecoderHandle* softwareHandle() const override { return nullptr; }
  bool currentPicture(VideoPicture&) const override { return false; }
  std::shared_ptr<const CpuBitmapSurface> currentBitmap() override;

  /// The key-frame test on a packet without its FLV frame byte.
  static bool packetIsKeyFrame(const uint8_t* data, int32_t length, int32_t codec);

 private:
  ~ScreenVideoNodeDecoder() override = default;
  bool decodePacket(const uint8_t* packet, int32_t length);
  int32_t codec_;
  ScreenVideoDecoder screen_;
  std::vector<uint8_t> packet_;
  std::shared_ptr<CpuBitmapSurface> bitmap_;
  uint64_t bitmapSerial_ = 0;
};

}  // namespace qz::media
