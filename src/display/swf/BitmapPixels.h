#pragma once
// The pixels of a bitmap character as the rasteriser's bitmap fills and the
// bitmap-data layer read them. Each bitmap record owns one BitmapCharacter
// made from its tag: decoded on first use, accounted in the content's
// bitmap cache, which may give the pixels back once nothing draws them, and
// decoded again on the next use. A drawing holds the pixels (a lock on the
// character) for as long as it reads them.

#include <cstdint>
#include <memory>

#include "render/raster/BitmapFill.h"

namespace qz {

struct CharacterRecord;
class BitmapCharacter;

/// A hold on a bitmap character's pixels: premultiplied 0xAARRGGBB words,
/// valid while the hold lives.
struct BitmapPixels {
  BitmapSource source;
  bool hasAlpha = false;
  const uint32_t* words() const { return reinterpret_cast<const uint32_t*>(source.pixels); }
};

/// Holds the pixels of bitmap character `bitmap`, decoding them from its tag
/// when they are not there (first use, or after the cache gave them back).
/// Null when it holds none (damaged or unsupported data, a size refused);
/// a tag corrupt beyond its one image aborts the content of its movie.
std::shared_ptr<const BitmapPixels> holdBitmapPixels(const CharacterRecord* bitmap);

/// The pixel store behind bitmap record `bitmap`, or null before its first
/// use (or for another kind of record).
BitmapCharacter* bitmapCharacterOf(const CharacterRecord* bitmap);

/// The pixel store behind bitmap record `bitmap`, made (its pixels to be
/// accounted in the content's cache) but not decoded: for a decode that
/// runs elsewhere. Null for another kind of record or one without a tag.
BitmapCharacter* prepareBitmapDecode(const CharacterRecord* bitmap);
/// A decode that ran elsewhere has ended (player's thread): its pixels
/// become what fills read, as a decode here makes them.
void finishBitmapDecode(const CharacterRecord* bitmap);

/// Gives bitmap record `bitmap` fixed pixels instead of its tag's (records
/// made by scripts and tests): `words` premultiplied 0xAARRGGBB, row by row.
void setBitmapPixels(CharacterRecord& bitmap, const uint32_t* words, int32_t width, int32_t height, bool hasAlpha);

}  // namespace qz
