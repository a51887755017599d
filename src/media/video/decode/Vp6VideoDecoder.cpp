/*
 * Turns VP6 payloads from stream messages or frame tags into finished pictures. Both entry points
 * end in decodeSoftware, and they tell it where the size comes from through adjustX_ and adjustY_:
 * crop values of 0 to 15 let key frames set the size, while -1 keeps the size taken from the
 * node's character. Only decodeFrame tries the platform decoder. The colour and alpha decoders
 * keep state between calls, so payloads must arrive in stream order.
 */
#include "media/video/decode/Vp6VideoDecoder.h"

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

namespace {
constexpr int32_t kVp6Codec = 4;
constexpr int32_t kVp6AlphaCodec = 5;

// The node character's post-processing mode (its deblocking bits); 0 without one.
int32_t postProcessingOf(const DisplayNode* node) {
  // The mode sits in bits 1 to 3 of the flags: 0x0B shifted right by one is 5, and the mask keeps
  // 5.
  const CharacterRecord* c = node ? node->character() : nullptr;
  return c ? (c->definition.videoFlags >> 1) & 7 : 0;
}

inline bool keyFrameByte(const uint8_t* data, int32_t length) { return length > 0 && !(data[0] & 0x80); }
}  // namespace

Vp6VideoDecoder::Vp6VideoDecoder(DisplayNode* node, VideoDecoderPlayer* player) : VideoDecoderBase(player) {
  selectHardwareDecoder(node, kVp6Codec);
  createdWithHardware_ = hardware_ != nullptr;
}

Vp6VideoDecoder::~Vp6VideoDecoder() {
  // The colour decoder goes first, while the alpha decoder lent to it still exists.
  Vp6Decoder::destroy(colour_);
  Vp6Decoder::destroy(alpha_);
}

bool Vp6VideoDecoder::describe(std::string& out) const {
  // A description from the base class wins; the fixed text is used only when the base has none, so
  // the result is true either way.
  if (VideoDecoderBase::describe(out)) return true;
  out = "Software,VP6,On2,,";
  return true;
}

bool Vp6VideoDecoder::isKeyFrame(DisplayNode* node, const uint8_t* data, int32_t length) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  // With alpha the first three bytes are the offset, so the colour frame begins at byte 3 and a
  // payload of three bytes or fewer is no key frame.
  if (c && c->definition.videoCodec == kVp6AlphaCodec) return length > 3 && !(data[3] & 0x80);
  return keyFrameByte(data, length);
}

int32_t Vp6VideoDecoder::decodeMessage(DisplayNode* node, const RtmpMessage& message, bool, bool) {
  const int32_t size = int32_t(message.dataSize());
  const uint8_t* p = message.payload();
  // A first byte up to 15 has an empty high half and is refused. The minimum of three bytes leaves
  // at least one byte of frame after the two header bytes.
  if ((message.type() != 9 && message.type() != 41) || size < 3 || !p || p[0] <= 15) return 0;
  // One half-byte per axis: 0x53 gives 5 and 3, so a 320x240 key frame is shown at 315x237.
  adjustX_ = p[1] >> 4;
  adjustY_ = p[1] & 15;
  return decodeSoftware(node, p + 2, size - 2, (p[0] & 15) == kVp6AlphaCodec) ? 1 : 0;
}

bool Vp6VideoDecoder::decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return false;
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (c) {
    // Bounds are in twips, 20 to a pixel: a span of 6400 gives 320. Without a character the
    // previous size stays.
    width_ = (c->bounds.xmax - c->bounds.xmin) / 20;
    height_ = (c->bounds.ymax - c->bounds.ymin) / 20;
  }
  adjustX_ = adjustY_ = -1;
  if (hardware_) {
    // The platform decoder's stream configuration for frame tags.
    static constexpr uint8_t kFrameTagRecord[16] = {0x14, 0x00, 0x00, 0x0c, 0x59, 0x55, 0x5d, 0x61,
                                                    0x07, 0x00, 0x03, 0x00, 0x03, 0x07, 0x08, 0x00};
    hardware_->configure(kFrameTagRecord, int32_t(sizeof kFrameTagRecord));
    if (hardware_->decode(data, length, 3)) {
      notePicture();
      return true;
    }
    // Refused: the software decoder takes the stream from this frame on.
    releaseHardwareDecoder();
  }
  return decodeSoftware(node, data, length, c && c->definition.videoCodec == kVp6AlphaCodec);
}

bool Vp6VideoDecoder::decodeSoftware(DisplayNode* node, const uint8_t* data, int32_t length, bool alpha) {
  const int32_t mode = postProcessingOf(node);
  const bool sizeFromFrames = adjustX_ >= 0 && adjustY_ >= 0;
  const uint8_t* colourData = data;
  int32_t colourLength = length;
  // 1. With alpha: the offset of the alpha stream, then the alpha picture.
  if (alpha) {
    if (length < 3) return false;
    // The offset is big-endian and equals the length of the colour data. Bytes 00 01 00 give 256;
    // in a payload of 300 bytes, colour takes bytes 3 to 258 and alpha the last 41.
    const int32_t offset = int32_t(data[0]) << 16 | int32_t(data[1]) << 8 | data[2];
    if (length < offset + 3) return false;
    if (!alpha_ && !(alpha_ = Vp6Decoder::create())) return false;
    alpha_->setPostProcessing(mode, 0);
    const uint8_t* alphaData = data + 3 + offset;
    const int32_t alphaLength = length - offset - 3;
    // The size must be known here already, because the alpha picture is finished at it before the
    // colour step below reads its own key frame. A failed peek keeps the old size.
    if (sizeFromFrames && keyFrameByte(data + 3, length - 3)) {
      int32_t w = 0, h = 0;
      if (alpha_->peekDimensions(alphaData, alphaLength, &w, &h) == kVp6Ok) {
        width_ = w - adjustX_;
        height_ = h - adjustY_;
      }
    }
    if (alpha_->decodeFrame(alphaData, alphaLength) != kVp6Ok) return false;
    if (alpha_->finishFrame(nullptr, width_, height_) != kVp6Ok) return false;
    colourData = data + 3;
    colourLength = offset;
  } else if (alpha_) {
    Vp6Decoder::destroy(alpha_);
    alpha_ = nullptr;
  }
  // 2. The colour decoder.
  if (!colour_) {
    if (!(colour_ = Vp6Decoder::create())) return false;
    colour_->setPostProcessing(-1, 0);
    setColorMatrix(0, false);
  }
  colour_->setPostProcessing(mode, 0);
  // 3. A key frame of a stream message names the size.
  if (sizeFromFrames && keyFrameByte(colourData, colourLength)) {
    int32_t w = 0, h = 0;
    if (colour_->peekDimensions(colourData, colourLength, &w, &h) == kVp6Ok) {
      width_ = w - adjustX_;
      height_ = h - adjustY_;
    }
  }
  // 5. The alpha picture lent to the colour decoder (or none).
  if (colour_->attachAlpha(alpha ? alpha_ : nullptr) != kVp6Ok) return false;
  // 6. Decode and hand out the picture at its size.
  if (colour_->decodeFrame(colourData, colourLength) != kVp6Ok) return false;
  // Checked after decoding, so a frame without a usable size still updates the references that
  // later frames build on. This happens when a stream is joined before its first key frame.
  if (width_ <= 0 || height_ <= 0) return false;
  if (colour_->finishFrame(nullptr, width_, height_) != kVp6Ok) return false;
  notePicture();
  return true;
}

}  // namespace qz::media
