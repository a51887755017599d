#pragma once
// The bitmap tags of SWF movies into pixels: DefineBits with the movie's
// shared JPEG tables, DefineBitsLossless and DefineBitsLossless2,
// DefineBitsJPEG2, 3 and 4 with their separate alpha, the image format
// inside recognised by its signature. Loaded image files reach here wrapped
// in the same tags.

#include <cstdint>

#include "image/ImageBuffers.h"

namespace qz {

class JpegDecoder;

/// What a tag's image data holds.
enum class BitmapImageType : int32_t {
  kNone = 0,      ///< Not recognised (DefineBits keeps it: decoded while preparing).
  kGif = 1,
  kPng = 2,
  kJpeg = 3,      ///< Also whatever matches no other signature.
  kJpegXr = 4,
  kZtf = 5,
  kLossless = 6,  ///< DefineBitsLossless and DefineBitsLossless2.
};

/// SWF tag codes of the bitmap definitions.
enum BitmapTagCode : uint16_t {
  kDefineBits = 6,
  kDefineBitsLossless = 20,
  kDefineBitsJpeg2 = 21,
  kDefineBitsJpeg3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineBitsJpeg4 = 90,
};

bool isGifSignature(const uint8_t* bytes, int32_t length);
bool isJpegXrSignature(const uint8_t* bytes, int32_t length);
bool isZtfSignature(const uint8_t* bytes, int32_t length);
/// PNG, GIF, JPEG XR, ZTF in that order; JPEG when none matches.
BitmapImageType imageTypeOf(const uint8_t* bytes, int32_t length);

struct BitmapTagOptions {
  bool headerOnly = false;            ///< Describe only; allocate nothing.
  int32_t swfVersion = 0;             ///< The running content's (PNG gamma).
  JpegDecoder* sharedTables = nullptr;  ///< The movie's JPEGTables decoder, for DefineBits.
};

/// One decoded (or described) tag. Which buffer holds the pixels follows
/// the type: `argb` for JPEG and PNG, `indexed` for GIF, `lossless` for the
/// lossless tags.
struct BitmapTagImage {
  BitmapImageType type = BitmapImageType::kNone;
  bool failed = false;        ///< The decode failed; pixels written so far stay.
  bool abortContent = false;  ///< The tag is corrupt in a way that stops the content.
  // The description, also after a header-only request.
  int32_t format = 5;
  uint32_t width = 0, height = 0;
  bool hasAlpha = false;
  bool alphaProvisional = false;  ///< hasAlpha came from a header; a full decode tells.
  uint16_t deblocking = 0;        ///< DefineBitsJPEG4's value.
  ArgbImage argb;
  PaletteImage indexed;
  BitmapBuffer lossless;

  bool holdsPixels() const { return argb.holdsPixels() || indexed.holdsPixels() || lossless.holdsPixels(); }
};

/// Decodes the tag `tagCode` whose body (from the character id on) is
/// [body, body + length). Never reads outside it; bad data fails the decode.
BitmapTagImage decodeBitmapTag(uint16_t tagCode, const uint8_t* body, uint32_t length, const BitmapTagOptions& options);

/// Decodes the tag straight at 1/`scale` (2, 4 or 8) into `out`, for
/// half-size levels: lossless tags of formats 3-5 (box averaged while
/// inflating) and JPEG data (the library's scaled decode, the separate
/// alpha averaged). False for every other tag or image, and on bad data.
bool decodeBitmapTagReduced(uint16_t tagCode, const uint8_t* body, uint32_t length, int scale, ArgbImage* out);

}  // namespace qz
