#pragma once
// Glyph runs: text on the CPU path. The text side renders each glyph into
// an image (coverage bytes, premultiplied colour words or sub-pixel LCD
// words) and lists where it goes; a fill of kind GreyGlyphs or LcdGlyphs
// covers the run's bounds with two edges and paints the glyphs' images over
// what lies below it. Images belong to the caller and stay alive until the
// picture is painted.

#include <cstdint>
#include <vector>

#include "render/raster/FillStyle.h"

namespace qz {

struct EdgeRecord;

struct GlyphImage {
  enum Format : uint8_t {
    kCoverage = 0,  ///< One coverage byte per pixel.
    kColor = 1,     ///< Premultiplied 0xAARRGGBB words.
    kLcd = 2,       ///< Words: below 0x1000000 one pixel's red/green/blue coverage, else (word >> 24) + 1 empty pixels.
  };
  uint8_t format = kCoverage;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  ///< Bytes between rows.
  const uint8_t* data = nullptr;
};

struct GlyphEntry {
  int32_t x0 = 0, y0 = 0;   ///< Device pixel of the image's top-left corner.
  uint32_t argb = 0;        ///< Straight-alpha text colour (coverage and LCD images).
  uint8_t lcdPhase = 0;     ///< 0, 1 or 2: where the sub-pixel triple starts (LCD images).
  uint8_t gammaBlend = 0;   ///< Mix coverage in gamma space over opaque pixels.
  GlyphImage image;
};

/// The glyphs of one text node in drawing order. `prepare` (or
/// glyphRunEdges, which calls it) must run after the last change and before
/// the run is filed.
class GlyphRun {
 public:
  std::vector<GlyphEntry> glyphs;

  /// Orders the glyphs by row and finds their bounds; glyphs without a
  /// usable image are left out.
  void prepare();
  /// Device-pixel bounds of the usable glyphs (empty when none).
  const SRECT& bounds() const { return bounds_; }
  /// Usable glyphs sorted by top row, and the tallest one's height.
  const std::vector<int32_t>& byRow() const { return byRow_; }
  int32_t tallest() const { return tallest_; }
  /// Image width in pixels (LCD phases 1 and 2 spill into one more pixel).
  static int32_t span(const GlyphEntry& g);

 private:
  SRECT bounds_ = emptyRect();
  std::vector<int32_t> byRow_;
  int32_t tallest_ = 0;
};

/// Makes `fill` paint `run`: kind LcdGlyphs when `lcd`, else GreyGlyphs.
void setGlyphRunFill(FillStyle& fill, const GlyphRun* run, bool lcd);
/// Prepares `run` and writes the two vertical edges of a rectangle over its
/// bounds (sub-pixels at `renderScale`), chained, into `out`. False (and
/// nothing to file) when the run has no usable glyph.
bool glyphRunEdges(GlyphRun& run, FillStyle* fill, int32_t renderScale, EdgeRecord out[2]);

/// A pixel row's glyphs of one run, kept by each painting thread.
class GlyphRowCursor {
 public:
  /// The colour of the run at device pixel (x, y) composited over `below`
  /// (expanded, premultiplied).
  uint64_t composite(const FillStyle& fill, int32_t x, int32_t y, uint64_t below);
  /// composite for each pixel x0 .. x1 - 1 of row y, over and into colours[0 .. x1 - x0).
  void compositeRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* colours);
  /// The device columns [lo, hi) the run's glyphs cover on row y (lo = hi
  /// when none); elsewhere on the row composite leaves colours as they are.
  void rowColumns(const FillStyle& fill, int32_t y, int32_t& lo, int32_t& hi);
  /// Forgets what it read (runs may change between pictures).
  void reset() {
    run_ = lcdRun_ = nullptr;
    row_ = INT32_MIN;
  }

 private:
  void seekRow(const GlyphRun& run, int32_t y);
  /// Glyph `gi` of the row at pixel x composited over `colour`.
  uint64_t glyphOver(const GlyphRun& run, int32_t gi, int32_t x, int32_t y, uint64_t colour);
  const GlyphRun* run_ = nullptr;
  int32_t row_ = INT32_MIN;
  int32_t widest_ = 0;
  std::vector<int32_t> list_;  ///< Glyphs crossing the row, by x0 (then drawing order).
  std::vector<int32_t> hits_;
  // The last LCD glyph row decoded into one coverage word per pixel.
  const GlyphRun* lcdRun_ = nullptr;
  int32_t lcdGlyph_ = -1, lcdRow_ = -1;
  std::vector<uint32_t> lcdWords_;
};

}  // namespace qz
