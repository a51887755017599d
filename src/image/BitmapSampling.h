#pragma once
// Drawing a bitmap smoothly: the filtered sampler (bilinear when enlarging,
// an area average when reducing), the transparent-border analysis, the
// chain of half-size levels built on demand by 2x2 box averaging, and the
// sRGB conversions the rasteriser applies to wide pixels.

#include <cstdint>

#include "image/BitmapCharacter.h"

namespace qz {

/// One span's sampling: the footprint of a destination pixel in the
/// source as two 16.16 step vectors.
struct BitmapSampler {
  bool includeTransparent = true;  ///< Off: fully transparent samples stay out of averages.
  int32_t step1x = 0x10000, step1y = 0;
  int32_t step2x = 0, step2y = 0x10000;
};

/// A rectangle of a level, inclusive bounds.
struct LevelRect {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool operator==(const LevelRect&) const = default;
};

/// The pixel at 16.16 source coordinates (x, y), filtered. Formats 3, 4
/// and 5 only; others give the all-zero pixel. The caller holds a lock.
WidePixel sampleFiltered(BitmapCharacter& character, int32_t x, int32_t y, const BitmapSampler& sampler);

/// Sets transparentBorder when every pixel of the outer ring has alpha 0
/// (format 5 up to 262144 pixels).
void analyseTransparentBorder(BitmapCharacter& character);

/// The next smaller level, made (without pixels) when the size is even;
/// null when none can be made. `host` gives the render cache.
BitmapCharacter* halfSizeLevel(BitmapCharacter& character, BitmapDecodeHost* host);

/// Produces `rect` of a level (the whole level when null) from the nearest
/// ancestor holding pixels, or straight from the top's tag at reduced scale.
void buildLevel(BitmapCharacter& level, const LevelRect* rect);

/// One 32-bit row from two source rows (`src` and `src + srcRowBytes`):
/// pixel x is the mean of source pixels 2x, 2x+1 of both, for x in
/// [x0, x1). Formats 3, 4, 5; others write nothing. `dst` may be `src`.
void boxDownsample(const uint8_t* src, int32_t srcRowBytes, int32_t srcFormat, uint8_t* dst, int32_t x0,
                   int32_t x1, const PaletteBlock* palette);

/// Refreshes `rect` in every level that holds pixels, halving it per level.
void updateMipChain(BitmapCharacter& character, const LevelRect& rect);
/// Deletes the half-size levels.
void releaseMipChain(BitmapCharacter& character);

/// The rasteriser's colour conversions of premultiplied wide pixels.
WidePixel srgbToLinear(WidePixel pixel);
WidePixel linearToSrgb(WidePixel pixel, int shift);

/// Decodes the top character's tag at 1/`scale` (2, 4, 8) into `level`:
/// lossless tags of formats 3-5 and JPEG tags. False for anything else.
bool decodeReducedFromTag(BitmapCharacter& level, BitmapCharacter& top, int scale);

/// Produces a half-size level's pixels again (kind 2).
class MipLevelSource final : public BitmapCacheItem {
 public:
  MipLevelSource(BitmapPixelCache* cache, BitmapCharacter* level, BitmapDecodeHost* host)
      : BitmapCacheItem(cache), level_(level), host_(host) {}
  int32_t kind() const override { return kMipLevelSource; }
  uint64_t byteSize() const override;
  bool isPurgeable() const override;
  void purge() override;
  void fetch() override;

 private:
  BitmapCharacter* level_;
  BitmapDecodeHost* host_;
  bool inFetch_ = false;
};

}  // namespace qz
