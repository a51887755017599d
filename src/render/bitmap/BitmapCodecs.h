#pragma once
// BitmapData's ways out to other modules: applying a filter record,
// predicting its output rectangle, encoding a rectangle to PNG or JPEG
// bytes and decoding PNG, GIF or JPEG bytes into a new bitmap.

#include <cstdint>

#include "render/bitmap/BitmapOps.h"

namespace qz::filters {
class FilterRecord;
}

namespace qz::bitmap {

/// applyFilter: the record renders `sourceRect` of `source` into `dest`
/// with its output's top-left moved to `destPoint`.
BitmapStatus applyFilter(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                         const ScriptPoint* destPoint, filters::FilterRecord* filter, int32_t swfVersion = 13);
/// generateFilterRect: the area the filter's output covers for `sourceRect`
/// cut to the bitmap.
BitmapStatus generateFilterRect(BitmapDataCore* core, const ScriptRect* sourceRect, filters::FilterRecord* filter,
                                SRECT* out);

/// The compressor argument of encode, as the native found it.
struct EncoderOptions {
  enum class Kind { Png, Jpeg, JpegXr, Other } kind = Kind::Other;
  bool fastCompression = false;  ///< PNG.
  uint32_t quality = 80;         ///< JPEG.
  uint32_t quantization = 20;    ///< JPEG XR.
  const char* colorSpace = "auto";
  uint32_t trimFlexBits = 0;
};
/// Writes the encoded rectangle into `out` from its position.
BitmapStatus encode(BitmapDataCore* core, const ScriptRect* rect, const EncoderOptions* compressor, PixelBytes* out);

/// A new transparent bitmap holding the image in `data`, or null (with ok)
/// for empty, unrecognised or undecodable bytes.
BitmapStatus decode(PixelBytes* data, CoreRef* result);

}  // namespace qz::bitmap
