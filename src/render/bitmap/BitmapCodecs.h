#pragma once
// BitmapData's ways out to other modules: applying a filter record,
// predicting its output rectangle, encoding a rectangle to PNG or JPEG
// bytes and decoding PNG, GIF or JPEG bytes into a new bitmap.

#include <cstdint>
#include <vector>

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
/// A JPEG XR file of the `width` x `height` pixels from `first` (stored
/// words, `stride` bytes a row): premultiplied BGRA with an alpha plane
/// when `transparent`, else BGR; colour format 1 (4:2:0), 2 (4:2:2) or 3
/// (4:4:4); quantization 0 lossless, else 1 to 100; trimFlexBits for
/// opaque pixels only. False when the encoder fails.
bool encodeJpegXr(const uint8_t* first, int32_t stride, uint32_t width, uint32_t height, bool transparent,
                  uint32_t colourFormat, uint32_t quantization, uint32_t trimFlexBits, std::vector<uint8_t>& out);

/// Writes the encoded rectangle into `out` from its position.
BitmapStatus encode(BitmapDataCore* core, const ScriptRect* rect, const EncoderOptions* compressor, PixelBytes* out);

/// A new transparent bitmap holding the image in `data`, or null (with ok)
/// for empty, unrecognised or undecodable bytes.
BitmapStatus decode(PixelBytes* data, CoreRef* result);

}  // namespace qz::bitmap
