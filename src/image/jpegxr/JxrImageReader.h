#pragma once
// A JPEG XR file into 32-bit premultiplied pixels: a header pass for the
// size and alpha, then the full decode, converting every macroblock of any
// pixel format to 8-bit colour (sRGB-encoding the linear float formats).

#include <cstdint>

#include "image/ImageBuffers.h"

namespace qz {

class JxrContainer;
class JxrImage;

class JxrImageReader {
 public:
  /// `data` stays the caller's and must outlive the reader. `target` may be
  /// null for a header pass alone.
  JxrImageReader(const uint8_t* data, int32_t length, ArgbImage* target);
  ~JxrImageReader();
  JxrImageReader(const JxrImageReader&) = delete;
  JxrImageReader& operator=(const JxrImageReader&) = delete;

  /// Size and alpha; keeps the container for decode(). `separateAlpha` (may
  /// be null) is set when the alpha is its own codestream, so the alpha
  /// answer is provisional.
  bool readHeader(bool* separateAlpha);
  /// Fills the target. A codestream that fails part-way answers true with
  /// the macroblocks delivered so far; bad offsets or a failed separate
  /// alpha answer false.
  bool decode();

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool hasAlpha() const { return hasAlpha_; }

 private:
  static int onImageMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples);
  static int onAlphaMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples);
  /// The padded allocation, made by the first macroblock; null without one.
  uint32_t* prepareTarget(JxrImage* image);
  bool inBounds(uint32_t offset, uint32_t count) const;
  /// Drops the padding columns and rows once the decode is over.
  void trimTarget();

  const uint8_t* data_;
  int32_t length_;
  ArgbImage* target_;
  JxrContainer* container_ = nullptr;  ///< Owned; from the header pass.
  bool hasAlpha_ = false;
  uint32_t width_ = 0, height_ = 0;
  int32_t pixelFormat_ = 0;
  bool allocated_ = false;
};

/// One macroblock's samples converted in place to 8-bit values, interleaved
/// per pixel (`count` samples of `components` colour components, plus one
/// alpha sample per pixel when `alpha`). Exposed for tests.
void convertJxrMacroblock(int32_t pixelFormat, uint32_t bitDepth, uint32_t count, uint32_t components,
                          uint32_t alpha, int32_t* samples, bool alphaPlane);

}  // namespace qz
