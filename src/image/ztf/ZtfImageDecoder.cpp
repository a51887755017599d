/*
 * Lays a decoded ZTF file out as one ARGB bitmap. The constructor runs the first decode and keeps
 * its result; querySize turns the header into the atlas size, and decodeInto calls it first, so
 * the size and alpha it uses match the file. Pixel files are copied straight from that first
 * decode. Block files are decoded again once per family, and copyFamily must run between two
 * decodes because it reads the levels the decoder holds at that moment.
 */
#include "image/ztf/ZtfImageDecoder.h"

#include <cstring>

#include "image/ztf/ZtfDecoder.h"

namespace qz {

ZtfImageDecoder::ZtfImageDecoder(const uint8_t* data, size_t length) {
  ZtfDecoderConfig config;
  config.codes45 = ZtfCodes45::Allowed;
  config.presetVersion = 0;
  decoder_ = std::make_unique<ZtfDecoder>(data, data ? length : 0, config);
  headerOk_ = decoder_->decode(kZtfPixels);
}

ZtfImageDecoder::~ZtfImageDecoder() = default;

bool ZtfImageDecoder::querySize() {
  if (!headerOk_) return false;
  const ZtfHeader& h = decoder_->header();
  const uint32_t w = h.levelWidth(0), hh = h.levelHeight(0);
  // Half a height is added for the row of smaller levels. A flat 256 by 256 file gives 256 by 384;
  // as a cube it gives 1024 by 1152, where level 1 starts at row 768 and its three face rows of
  // 128 end at 1152.
  uint64_t width = w, height = uint64_t(hh) + hh / 2;
  const uint32_t code = h.formatByte & 0x0F;
  if (code >= 2 && code <= 5) width = 3 * uint64_t(w);
  alpha_ = code == 1 || code == 4 || code == 5;
  if (h.cubeMap()) {
    width *= 4;
    height *= 3;
  }
  if (width > UINT32_MAX || height > UINT32_MAX) return false;
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  return true;
}

bool ZtfImageDecoder::decodeInto(ArgbImage* target) {
  if (!target || !querySize()) return false;
  if (!target->allocate(width_, height_)) return false;
  target->hasAlpha = alpha_;
  const ZtfHeader& h = decoder_->header();
  const uint32_t code = h.formatByte & 0x0F;
  if (code > 5) return true;  // 4444, 565 and the other codes are not shown
  // Gaps that no level covers stay transparent in an image with alpha and opaque white in one
  // without.
  std::memset(target->pixels.data(), alpha_ ? 0 : 0xFF, target->pixels.size() * 4);
  const uint32_t familyWidth = h.levelWidth(0) * (h.cubeMap() ? 4 : 1);
  if (code <= 1) return copyFamily(target, 0);
  static constexpr int32_t kKinds[3] = {kZtfPixelsFromDxt, kZtfPixelsFromPvrtc, kZtfPixelsFromEtc1};
  for (uint32_t f = 0; f < 3; ++f) {
    if (!decoder_->decode(kKinds[f])) return false;
    if (!copyFamily(target, f * familyWidth)) return false;
  }
  return true;
}

bool ZtfImageDecoder::copyFamily(ArgbImage* target, uint32_t column) {
  const ZtfHeader& h = decoder_->header();
  const bool cube = h.cubeMap();
  const uint32_t w = h.levelWidth(0), hh = h.levelHeight(0);
  // Column and row of each face in the cross, counted in faces of the current level.
  static constexpr uint32_t kFace[6][2] = {{0, 1}, {2, 1}, {1, 2}, {1, 0}, {3, 1}, {1, 1}};
  uint64_t levelColumn = column;  // of levels 1 and on
  for (int level = 0; level < decoder_->levelCount(); ++level) {
    const uint32_t wl = w >> level ? w >> level : 1, hl = hh >> level ? hh >> level : 1;
    uint64_t x = column, y = 0;
    if (level > 0) {
      x = levelColumn;
      y = cube ? 3 * uint64_t(hh) : hh;
      // Advances before the empty check, so later levels keep their columns: at width 256 levels
      // 1, 2 and 3 start at 0, 128 and 192.
      levelColumn += uint64_t(wl) * (cube ? 4 : 1);
    }
    if (decoder_->levelEmpty(level)) continue;  // skipped, its place kept
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
      const uint64_t fx = x + (cube ? kFace[face][0] * uint64_t(wl) : 0);
      const uint64_t fy = y + (cube ? kFace[face][1] * uint64_t(hl) : 0);
      // The face must lie inside the atlas, row ends included.
      if (fy + hl > target->height || fx + wl > target->width) return false;
      const uint8_t* src = decoder_->levelData(level, int(face));
      if (!src) return false;
      for (uint32_t row = 0; row < hl; ++row)
        std::memcpy(target->pixels.data() + (fy + row) * target->width + fx, src + size_t(row) * wl * 4,
                    size_t(wl) * 4);
    }
  }
  return true;
}

}  // namespace qz
