#pragma once
// The pixels of a bitmap character as the rasteriser's bitmap fills read
// them: decoded from its tag on first use, kept with the character (shared
// by its copies), premultiplied 0xAARRGGBB words.

#include <cstdint>
#include <vector>

#include "render/raster/BitmapFill.h"

namespace qz {

struct CharacterRecord;

struct BitmapPixels {
  std::vector<uint32_t> words;
  BitmapSource source;
  bool hasAlpha = false;
};

/// The decoded pixels of bitmap character `bitmap`, or null when it holds
/// none (damaged or unsupported data, a size refused).
const BitmapPixels* bitmapPixelsOf(const CharacterRecord* bitmap);

}  // namespace qz
