#include "render/gl/video/VideoKeyFrames.h"

namespace qz::gl {

namespace {

// Big-endian bit reader that answers false instead of reading past the end.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* bytes, int32_t length) : bytes_(bytes), bits_(int64_t(length) * 8) {}
  bool read(int n, int32_t& out) {
    if (position_ + n > bits_) return false;
    out = 0;
    for (int i = 0; i < n; ++i, ++position_)
      out = (out << 1) | ((bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1);
    return true;
  }

 private:
  const uint8_t* bytes_;
  int64_t bits_;
  int64_t position_ = 0;
};

}  // namespace

bool readSorensonHeader(const uint8_t* bytes, int32_t length, SorensonPictureHeader& out) {
  if (!bytes || length <= 0) return false;
  HeaderBits bits(bytes, length);
  int32_t startCode = 0, sizeCode = 0;
  // 1. The 17-bit picture start code 0000 0000 0000 0000 1.
  if (!bits.read(17, startCode) || startCode != 1) return false;
  // 2. Version and temporal reference.
  if (!bits.read(5, out.version) || !bits.read(8, out.temporalReference)) return false;
  // 3. The size: given in 8 or 16 bits a side, or one of five fixed sizes.
  if (!bits.read(3, sizeCode)) return false;
  static const int32_t kSizes[8][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};
  if (sizeCode == 7) return false;
  if (sizeCode <= 1) {
    int n = sizeCode == 0 ? 8 : 16;
    if (!bits.read(n, out.width) || !bits.read(n, out.height)) return false;
  } else {
    out.width = kSizes[sizeCode][0];
    out.height = kSizes[sizeCode][1];
  }
  // 4. The picture type.
  return bits.read(2, out.pictureType);
}

bool isKeyFrame(uint32_t codecId, const uint8_t* bytes, int32_t length) {
  switch (codecId) {
    case kCodecVp6:
      // The frame-mode bit: 0 for an intra frame.
      return length > 0 && bytes && (bytes[0] & 0x80) == 0;
    case kCodecSorensonH263: {
      SorensonPictureHeader header;
      return readSorensonHeader(bytes, length, header) && header.pictureType == 0;
    }
    default: return true;
  }
}

bool isKeyFrame(const VideoDecoder& decoder, const uint8_t* bytes, int32_t length) {
  return isKeyFrame(decoder.codecId(), bytes, length);
}

int32_t decodedWidth(const VideoDecoder& decoder) {
  const DecodedVideoFrame* f = decoder.currentFrame();
  return f ? f->width : 0;
}

int32_t decodedHeight(const VideoDecoder& decoder) {
  const DecodedVideoFrame* f = decoder.currentFrame();
  return f ? f->height : 0;
}

const DecodedVideoFrame* readyFrame(const VideoDecoder& decoder) {
  const DecodedVideoFrame* f = decoder.currentFrame();
  return f && !f->pixels.empty() ? f : nullptr;
}

}  // namespace qz::gl
