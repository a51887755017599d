#pragma once
// A text block's paragraph as line composition takes it: the items of a
// GlyphRun with the attributes an element format gives them, the passes
// that make it ready to compose (case, breaks, bidi and scripts, shaping),
// the baseline table of a range of items and the atoms of a recorded line.
// Everything here is plain engine data: the script side (display/text/
// engine) reads the element tree and the formats and calls these.

#include <cstdint>
#include <vector>

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphRun;
struct LinePolicy;
struct LineProgram;
struct LocaleRow;

/// What one element format writes into the items it covers. Lengths in
/// 1/2048 pixel; the codes are the script classes' (EngineCodes.h).
struct ItemFormat {
  EngineFont* font = nullptr;      ///< Not owned; text items only.
  uint32_t pointSize = 12 * 2048;  ///< rnd(fontSize x 2048), a size of 0 taken as 12.
  uint32_t colour = 0xFF000000;    ///< alpha byte << 24 | rgb.
  uint8_t bold = 0, italic = 0, cffHinting = 0, renderingMode = 0;
  const LocaleRow* locale = nullptr;
  uint8_t digitCase = 0, digitWidth = 0;
  uint8_t textRotation = 0;        ///< 0..3 quarter turns, 4 automatic.
  uint8_t typographicCase = 0;     ///< TypographicCase code 0..6.
  int32_t trackingLeft = 0, trackingRight = 0;  ///< Fractions of the size x 2048.
  int32_t baselineShift = 0;       ///< -rnd(baselineShift x 2048).
  uint8_t alignmentBaseline = 3, dominantBaseline = 3;
};

/// The values of the junction before an item: BreakOpportunity, LigatureLevel and Kerning codes.
struct JunctionFormat {
  uint8_t breakOpportunity = 0, ligatureLevel = 3, kerning = 2;
};

/// Writes `f` into the items [first, end); returns the new end (case
/// transforms may change the number of items).
int32_t applyItemFormat(GlyphRun* run, int32_t first, int32_t end, const ItemFormat& f);
/// The break, ligature and kerning values of the junction before `index` (index may be the run's count).
void setJunctionFormat(GlyphRun* run, int32_t index, const JunctionFormat& j);
/// The break opportunity a BreakOpportunity code presets (0 leaves it to the analysis).
uint32_t presetBreakOf(uint8_t breakOpportunity);

/// Marks the item `index` as an inline object of `width` x `height` above the baseline.
void setInlineObject(GlyphRun* run, int32_t index, int32_t width, int32_t height, void* element);
/// The quarter turns (0..3) of the item `index`; an inline object's box turns with them.
void setItemRotation(GlyphRun* run, int32_t index, int32_t rotation);
/// The items [first, end) become one rotated group: a nested run turned by `rotation` quarter turns, whose
/// extents (its baseline table, y up) are `extents`. Call before the analysis passes.
void markRotatedGroup(GlyphRun* run, int32_t first, int32_t end, int32_t rotation, const int32_t extents[8]);

/// The analysis passes over the whole run: break opportunities with `policy`,
/// then bidi levels, clusters, words and scripts.
void analyseParagraph(GlyphRun* run, LinePolicy* policy);
/// Layout preparation before shaping: items of automatic rotation turn a quarter (to stand upright) when they are
/// wide characters of a `vertical` line, else not at all.
void prepareLayout(GlyphRun* run, bool vertical);
/// Shapes the whole run, characters its fonts lack from the font engine's fallback fonts; the new item count.
/// Under the engine lock.
int32_t shapeWholeParagraph(GlyphRun* run, uint32_t resolution);

/// Baseline table of a line, 1/2048 pixel, y up, relative to the block's zero baseline.
enum BaselineSlot : int32_t {
  kIdeographicTop = 0, kIdeographicCenter, kIdeographicBottom, kRoman, kAscent, kDescent, kTopReference,
  kBottomReference, kBaselineSlots
};
/// The dominant font of [begin, end): the first run whose size is larger than
/// every size before it (inline objects skipped). False for a range without one.
bool dominantFontOf(const GlyphRun* run, int32_t begin, int32_t end, EngineFont** font, uint32_t* pointSize);
/// Fills `out` for `font` at `pointSize` (zeros without a font); `baselineZero` is the block's code 0..5.
void baselineTable(uint32_t* errorOut, const EngineFont* font, uint32_t pointSize, int32_t baselineZero,
                   bool vertical, int32_t out[kBaselineSlots]);

/// Gives the items [begin, end) their baseline offsets from a line's baseline table.
void applyBaselines(GlyphRun* run, int32_t begin, int32_t end, const int32_t table[kBaselineSlots]);

/// Every text item of [begin, end) that shaping drew in a fallback font, nested runs' included, takes the
/// colour `rgb` at full alpha: the marking a settings switch asks for, to see where fallback fonts stand in.
void markFallbackGlyphs(GlyphRun* run, int32_t begin, int32_t end, uint32_t rgb);

/// The raw text index of item `index` (the run's text end for index == count).
int32_t rawIndexOf(const GlyphRun* run, int32_t index);

/// One atom (cluster) of a recorded line, in visual order.
struct LineAtom {
  int32_t left = 0, center = 0, right = 0;  ///< 1/2048 pixel from the line's origin.
  int32_t begin = 0, end = 0;               ///< Raw text range, begin < end.
  int32_t bidiLevel = 0;
  bool wordBoundaryOnLeft = false;
  /// The group the atom stands in: its origin on the line (1/2048 pixel, y up) and its quarter turns; left, center
  /// and right run along it. The line's own atoms stand at (0, 0) unturned.
  int32_t groupX = 0, groupY = 0, groupRotation = 0;
};
/// The atoms of a program, in visual order.
std::vector<LineAtom> lineAtoms(const LineProgram* program);

/// The union of the glyph boxes of a program (the fonts' boxes scaled to each
/// glyph's size and turned with its group, y down, 1/2048 pixel) in the line
/// turned by `rotation`, and the glyph counts by font kind.
struct InkExtent {
  bool empty = true;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t deviceGlyphs = 0, embeddedGlyphs = 0;
  int32_t graphicTop = 0, graphicBottom = 0;  ///< Highest top and lowest bottom of inline objects (y up).
};
InkExtent inkExtentOf(const LineProgram* program, int32_t rotation);

/// lineAtoms and inkExtentOf from one replay of the program.
struct LineSummary {
  std::vector<LineAtom> atoms;
  InkExtent ink;
};
LineSummary summarizeLine(const LineProgram* program, int32_t rotation);

}  // namespace qz::textengine
