#pragma once
// The VP6 decoder of a video display node (FLV codecs 4 and 5): video a SWF
// timeline carries and the camera's compressed loop-back pictures. A
// platform decoder first when there is one; otherwise, and from the first
// frame it refuses on, the software decoder. Alpha (codec 5) comes as a
// second stream in each payload, decoded by a second software decoder whose
// luma plane the colour decoder lends out as alpha.
//
// Frame tags never name a size: their pictures are shown at the character's
// size. Stream messages carry the crop of the coded size in their second
// byte, and their key frames set the size.

#include <cstdint>
#include <string>

#include "media/video/codecs/vp6/Vp6Decoder.h"
#include "media/video/decode/VideoDecoderBase.h"

namespace qz::media {

class Vp6VideoDecoder final : public VideoDecoderBase {
 public:
  explicit Vp6VideoDecoder(DisplayNode* node, VideoDecoderPlayer* player = nullptr);

  int32_t codecId(int32_t variant) const override { return variant == 0 ? 4 : variant == 1 ? 5 : -1; }
  /// A stream message of kind 9 (or 41): the frame byte, the crop byte, then the frame.
  int32_t decodeMessage(DisplayNode* node, const RtmpMessage& message, bool accelerate, bool skipPresent) override;
  /// A frame tag's payload, decoded at the character's size.
  bool decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  /// The top bit of the frame's first byte is clear (after the alpha offset for codec 5).
  bool isKeyFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  const SoftwareDecoderHandle* softwareHandle() const override { return colour_; }
  bool describe(std::string& out) const override;

  const Vp6Decoder* alphaHandle() const { return alpha_; }
  int32_t pictureWidth() const { return width_; }
  int32_t pictureHeight() const { return height_; }

 private:
  ~Vp6VideoDecoder() override;
  bool decodeSoftware(DisplayNode* node, const uint8_t* data, int32_t length, bool alpha);

  Vp6Decoder* colour_ = nullptr;  ///< Owned; made on first use.
  Vp6Decoder* alpha_ = nullptr;   ///< Owned; made on first use.
  int32_t width_ = 0, height_ = 0;
  int32_t adjustX_ = -1, adjustY_ = -1;  ///< -1: no size read from the frames.
};

}  // namespace qz::media
