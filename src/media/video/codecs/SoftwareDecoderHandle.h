#pragma once
// What every software video decoder hands the rest of the system: the
// current picture's 4:2:0 planes (and an optional full-size alpha plane),
// converted to 32-bit ARGB or 16-bit RGB whole, by bands of rows, by runs of
// pixels or pixel by pixel, through one integer colour table per handle.
//
// YuvToRgbConverter is that table: three 256-entry parts (luma, Cr, Cb) of
// one matrix and range, built once and reused while neither changes. The
// renderers' own YUV sources keep their own conversion.

#include <cstdint>

#include "render/driver/VideoSurface.h"

namespace qz::media {

/// A conversion target: 32-bit ARGB pixels, `stride` bytes a row (positive),
/// `pixels` the first row in memory; bottom-up: the picture's first row goes
/// to the last target row.
struct PixelTarget {
  static constexpr int32_t kArgb32 = 3;
  int32_t format = kArgb32;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bottomUp = 0;
  int32_t stride = 0;
  uint8_t* pixels = nullptr;
};

/// 16-bit layouts of the renderer's reads: format 4 RGB555, any other RGB565.
constexpr int32_t kRgb555 = 4;
constexpr int32_t kRgb565 = 5;

class YuvToRgbConverter {
 public:
  /// Colour spaces: 1 BT.709, 2 SMPTE 240M, 3 FCC, anything else BT.601.
  static YuvToRgbConverter* create(int32_t colorSpace, bool fullRange);
  static void destroy(YuvToRgbConverter* c) { delete c; }

  /// Rebuilds the table unless both equal the current ones.
  void setColorSpace(int32_t colorSpace, bool fullRange);
  int32_t colorSpace() const { return colorSpace_; }
  bool fullRange() const { return fullRange_; }

  /// Opaque ARGB of one sample.
  uint32_t convert(uint8_t y, uint8_t cb, uint8_t cr) const {
    const int32_t l = luma_[y];
    return 0xFF000000u | uint32_t(clamp(l + crR_[cr])) << 16 | uint32_t(clamp(l + crG_[cr] + cbG_[cb])) << 8 |
           uint32_t(clamp(l + cbB_[cb]));
  }
  /// The terms of the table (luma value, red, green and blue chroma terms).
  int32_t luma(uint8_t y) const { return luma_[y]; }
  int32_t redTerm(uint8_t cr) const { return crR_[cr]; }
  int32_t greenTerm(uint8_t cb, uint8_t cr) const { return crG_[cr] + cbG_[cb]; }
  int32_t blueTerm(uint8_t cb) const { return cbB_[cb]; }
  /// offset, luma scale x 128, Cr to red, Cb to blue, Cr to green and Cb to
  /// green x 64, and 128, each rounded half up.
  const int32_t* coefficients() const { return coefficients_; }

  static uint8_t clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

  /// The luma part as arithmetic: luma(y) = ((clamp(y, 16, 235) - 16) x a + c) >> 14, + d, for
  /// every y; found when the table is built, false when no such a, c exist.
  bool lumaAffine(int32_t& a, int32_t& c, int32_t& d) const {
    a = lumaA_, c = lumaC_, d = lumaD_;
    return lumaAffine_;
  }
  /// The chroma terms as four 16-bit lanes (blue, green, red, 255 for the
  /// alpha lane): the sum of a Cr and a Cb entry is one pixel's terms.
  /// Each entry twice over: the terms of the two pixels that share a chroma sample.
  const int16_t* crLanes(uint8_t cr) const { return crLanes_[cr]; }
  const int16_t* cbLanes(uint8_t cb) const { return cbLanes_[cb]; }

 private:
  YuvToRgbConverter() = default;
  int32_t luma_[256] = {};
  int32_t crR_[256] = {}, crG_[256] = {}, cbG_[256] = {}, cbB_[256] = {};
  int32_t coefficients_[7] = {};
  alignas(16) int16_t crLanes_[256][8] = {};
  alignas(16) int16_t cbLanes_[256][8] = {};
  bool lumaAffine_ = false;
  int32_t lumaA_ = 0, lumaC_ = 0, lumaD_ = 0;
  int32_t colorSpace_ = -1;
  bool fullRange_ = false;
};

/// Camera pictures for the encoder: 24-bit (format 2: B, G, R) or 32-bit
/// (format 3: B, G, R, A) pixels to 4:2:0 planes of `alignedWidth` luma and
/// half that chroma bytes a row, BT.601 video range, chroma the mean of each
/// 2 x 2 group; an odd last column or row counts twice, and the planes are
/// padded to the aligned size with the last samples. False for another
/// format or an aligned size smaller than the picture.
constexpr int32_t kRgb24 = 2;
bool convertRgbToYuv420(const PixelTarget& source, int32_t alignedWidth, int32_t alignedHeight, uint8_t* y,
                        uint8_t* cb, uint8_t* cr);

class SoftwareDecoderHandle {
 public:
  static constexpr int32_t kBadTargetFormat = 50;

  virtual ~SoftwareDecoderHandle();
  SoftwareDecoderHandle(const SoftwareDecoderHandle&) = delete;
  SoftwareDecoderHandle& operator=(const SoftwareDecoderHandle&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// The current picture (null planes before the first one); valid until the
  /// next decode.
  const YuvPlanes& planes() const { return planes_; }
  const uint8_t* alphaPlane() const { return alpha_; }
  int32_t alphaStride() const { return alphaStride_; }
  YuvToRgbConverter* converter() const { return converter_; }

  /// The whole picture into `target`: 0 (nothing done without a target or a
  /// picture, or for a target smaller than the picture), 50 for a format
  /// other than 32-bit ARGB.
  int32_t convertToArgb(const PixelTarget* target) const;
  /// `rows` rows of `width` pixels from planes already advanced to the band.
  void convertRows(int32_t width, int32_t rows, const YuvPlanes& planes, const uint8_t* alpha, int32_t alphaStride,
                   const PixelTarget& target) const;

  // Reads for the software renderer; outside the picture they touch no plane.
  /// `x`, `y` in 16.16; out of bounds: opaque black.
  void readArgbSpan(int32_t x, int32_t y, int32_t count, uint32_t* out) const;
  void readArgbPixel(int32_t x, int32_t y, uint32_t* out) const;
  /// Out of bounds: 0.
  void readRgb16Span(int32_t x, int32_t y, int32_t count, uint16_t* out, int32_t format) const;
  void readRgb16Pixel(int32_t x, int32_t y, uint16_t* out, int32_t format) const;

 protected:
  SoftwareDecoderHandle() = default;
  /// One picture pixel in ARGB (premultiplied when an alpha plane exists).
  uint32_t pixelAt(int32_t x, int32_t y) const;

  YuvToRgbConverter* converter_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  YuvPlanes planes_;
  const uint8_t* alpha_ = nullptr;
  int32_t alphaStride_ = 0;
};

}  // namespace qz::media
