#pragma once
// The scan converter: an OutlineSink that turns one glyph's device-space
// outline into 8-bit coverage with exact areas under the nonzero winding rule.
// There is no oversampling inside: for LCD output the caller hands it an
// outline stretched three times horizontally and filters the result.
//
// Design note: every segment is cut at pixel-cell boundaries while it arrives,
// so each stored piece lies inside one cell. Rendering then visits only cells
// that contain pieces; runs of empty or full cells between them take the area
// carried in from the left with one fill. Inside a visited cell the pieces are
// swept bottom to top in sub-intervals where none of them crosses another, so
// the covered width is linear and its integral exact. The plain alternative,
// summing signed areas per cell, is exact only without overlapping contours.
// Most cells skip the sweep: where no two pieces overlap in height, at most
// one lies under any height, and the left edge's winding steps cut it where
// the sweep would, so the coverage is the same to the last bit.
//
// Most rows skip the sorting as well: the pieces' signed areas and covers are
// summed into a grid of cells, and a row is read off by a running sum of the
// covers. That sum is what the sweep gives wherever the winding takes only the
// values 0 and one sign in the row and the pieces of a cell meet without
// overlapping in height: the sweep then cuts no piece inside its ends, and its
// widths are the signed ones. A cell whose pieces overlap in height is swept on
// its own, on the winding steps the row has come to; only a row whose winding
// leaves 0 and one sign (overlapping contours, opposite windings side by side)
// goes through the sort and the sweep as before.
//
// Glyph scalers take a shorter way first (`linesFirst`): the edges are kept
// as lines, and at render time cut with the same cutter straight into a grid
// of summed areas and covers, one pass per row. Pieces are neither stored nor
// sorted. Where the winding keeps to 0 and one sign this is the summed rows'
// result, up to rounding in cells whose pieces overlap in height (the sweep
// takes midpoints of shorter intervals there). A row whose sums leave that
// range (overlapping contours, crossing edges, opposite windings side by side)
// sends the whole glyph the exact way above; overlaps too thin to show in the
// sums stay summed, as the reference rasteriser sums them.

#include <cstdint>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/ElementArray.h"

namespace qz {

/// Caller-owned coverage record, reused between glyphs. Gray: one byte per pixel (0 empty, 255 covered).
/// LCD: `width` pixels, stride 3 * width, one byte per subpixel. Mono: 1 bit per pixel, most significant
/// bit first, stride (width + 7) / 8. Row 0 is the lowest device row (`bottom`).
struct EngineGlyphBitmap {
  int32_t width, height;
  int32_t left, bottom;      ///< Device pixel of the first column and row.
  Fixed advanceX, advanceY;  ///< Pen position after the glyph.
  int32_t stride;            ///< Bytes per row.
  uint64_t capacity;         ///< Bytes allocated for `buffer`.
  uint8_t* buffer;           ///< Grown through the caller's buffer allocator.
};

enum GlyphRenderMode : int32_t {
  kRenderMono = 0,
  kRenderGray = 1,
  kRenderLcd = 2,
};

enum GlyphRenderFlags : int32_t {
  kRenderHinting = 1,
  kRenderStemDarkening = 2,
  kRenderNoLcdFilter = 4,
  kRenderLightLcdFilter = 8,
};

/// One piece of an edge inside one pixel cell, packed into 16 bytes: a large glyph has thousands, and
/// they are counted by column and by row and copied once. `order` packs the column (offset by 2^16), the
/// lower end's height in the cell and its x in the cell, so that ordering a cell's pieces by lower end
/// compares one integer. Offsets inside the cell lie in [0, 2^16]; the upper end is at least one unit
/// above the cell's bottom.
struct ScanPiece {
  uint64_t order;
  int16_t row;            ///< Rows of 16.16 coordinates lie in [-2^15, 2^15).
  uint16_t yHighLessOne;  ///< The upper end's height in the cell, minus 1.
  uint32_t xHighUp;       ///< The upper end's x in the cell shifted left by one; bit 0 set when the edge runs up.
};

/// One cell of the summing grid: the signed areas and covers of its pieces and, for the row's check, where
/// they lie. Pieces of one direction that meet end to end count as one run; a cell of more runs, or of
/// two overlapping in height, is swept on its own from its list of pieces. Zero between glyphs.
struct CoverCell {
  int64_t area;       ///< Sum of direction * (width to the right edge) * height, 32.32.
  int64_t cover;      ///< Sum of direction * height, 16.16.
  uint32_t span[2];   ///< A run's lower end in the low 16 bits, its upper end minus 1 in the high 16.
  uint32_t last;      ///< 1 + the index of the cell's last piece; `links` leads from it to the earlier ones.
  uint8_t runs;       ///< 0, 1, 2, or 3 for more.
  uint8_t unused;
  int8_t direction[2];
};

/// An edge kept whole until render time (`linesFirst`).
struct ScanLine {
  FixedPoint from, to;
};

/// A cell of the lines' grid: signed area and cover of the pieces cut into it. Zero between glyphs.
struct SumCell {
  int64_t area;   ///< Sum of direction * (width to the right edge) * height, 32.32.
  int64_t cover;  ///< Sum of direction * height, 16.16.
};

/// One per glyph scaler, reused for every glyph: reset, segments, finish, render.
struct ScanConverter : OutlineSink {
  EngineAllocator* allocator;  ///< Not owned.
  ElementArray pieces;         ///< ScanPiece; memory kept between glyphs.
  ElementArray active;         ///< Render work: the sweep's active pieces.
  ElementArray windingIn;      ///< Render work: winding steps of a cell's left edge.
  ElementArray windingOut;     ///< Render work: winding steps of its right edge.
  ElementArray cell;           ///< Render work: the unpacked pieces of a cell with several.
  ElementArray rowStarts;      ///< Render work: where each row's pieces start in `byRow` (uint32).
  ElementArray columnStarts;   ///< Render work: the same for columns in `byColumn` (uint32).
  ElementArray byColumn;       ///< Render work: piece indices ordered by column (uint32).
  ElementArray byRow;          ///< Render work: the pieces by row, in column order inside a row (ScanPiece).
  ElementArray cells;          ///< Render work: the summing grid (CoverCell), row by row; zero between glyphs.
  ElementArray touched;        ///< Render work: a bit per cell holding pieces (uint64), zero between glyphs.
  ElementArray sweptRows;      ///< Render work: rows that need the sort and the sweep (uint32).
  ElementArray links;          ///< Render work: for each piece, 1 + the index of its cell's piece before (uint32).
  ElementArray lines;          ///< ScanLine, when `linesFirst`; memory kept between glyphs.
  ElementArray sums;           ///< Render work: the lines' grid (SumCell), row by row; zero between glyphs.
  ElementArray contourLines;   ///< Where each contour's kept lines start (uint32); memory kept between glyphs.
  ElementArray dropEdges;      ///< 1-bit dropout work: the contours' edges, horizontal ones included.
  ElementArray dropOrder;      ///< 1-bit dropout work: one pass's edges by their lower ends.
  ElementArray crossings;      ///< 1-bit dropout work: where those one scan line meets cross it.
  uint32_t cleanSums;          ///< Leading items of `sums` known to be zero.
  uint64_t linePieces;         ///< The pieces the kept lines will be cut into, or a bound on them within pieceLimit.
  uint32_t pieceLimit;         ///< Pieces a glyph may be cut into at render time; 0 for no limit.
  uint32_t cleanCells;         ///< Leading items of `cells` known to be zero.
  uint32_t cleanWords;         ///< The same for `touched`.
  int32_t x0, y0, x1, y1;      ///< Pixel bounds of the coverage, valid after finishConverter.
  FixedPoint last;             ///< The current point.
  FixedPoint contourStart;
  bool contourOpen;        ///< Drawing segments since the last move.
  bool sweepAllCells;      ///< Every row through the sort, and every cell through the full sweep: slower,
                           ///< the same coverage. For checking the shortcuts; off after init.
  bool linesFirst;         ///< Keep edges as lines and sum them straight into a grid at render time (see the
                           ///< design note); off after init. Set between glyphs.
  EngineStatus ownStatus;  ///< Used when the caller gives no status word.
};

void initScanConverter(ScanConverter* conv, EngineAllocator* allocator, EngineStatus* status);
/// Frees the work arrays.
void destroyScanConverter(ScanConverter* conv);

/// Empties the pieces and resets bounds and contour state for the next glyph.
void resetConverter(ScanConverter* conv);
/// Closes the last contour and computes the pixel bounds from the bounding box.
void finishConverter(ScanConverter* conv);
/// Pieces of the glyph so far: stored, or (when `linesFirst`) about those the kept lines make.
inline uint64_t heldPieces(const ScanConverter* conv) { return conv->pieces.count + conv->linePieces; }
/// Bytes the coverage needs, (y1 - y0) * (x1 - x0); 0 after an error.
uint64_t coverageBytes(const ScanConverter* conv);
/// In LCD mode widens x0 and x1 by the filter's reach and rounds them out to multiples of 3.
void padForLcd(ScanConverter* conv, int32_t mode, int32_t flags);
struct QuadraticContours;
/// Draws whole contours of on- and off-curve points as the move, line and quadratic handlers would take
/// them from the TrueType emitter, with the same outcome, without a call per segment.
void drawQuadraticContours(ScanConverter* conv, const QuadraticContours& contours);
/// Fills the bitmap with gray coverage: width = stride = x1 - x0, height = y1 - y0, left = x0,
/// bottom = y0. A capacity below coverageBytes fails with kind 15.
void renderCoverage(ScanConverter* conv, EngineGlyphBitmap* bitmap);

/// LCD filters over each row of `stride` subpixels (samples outside the row count as 0).
void lcdFilter(EngineGlyphBitmap* bitmap);
void lcdFilterLight(EngineGlyphBitmap* bitmap);
/// Dropout control for 1-bit output, on the gray coverage of the last render before toMono: on each row's and
/// then each column's pixel-centre line, a span of the inside that holds no pixel centre sets the pixel
/// left of or below it (scan types 0, 1) or the one nearest its middle (4, 5), unless the pixel on its other side
/// already reaches the threshold; types 1 and 5 leave out a stub, a span where the contour turns back between
/// its two edges before the next line. Other scan types ask for none. Needs the edges kept as lines.
void fillDropouts(ScanConverter* conv, EngineGlyphBitmap* bitmap, int32_t threshold, int32_t scanType);
/// Gray to 1 bit in place: set where coverage >= threshold; stride becomes (width + 7) / 8.
void toMono(int32_t threshold, EngineGlyphBitmap* bitmap);

}  // namespace qz
