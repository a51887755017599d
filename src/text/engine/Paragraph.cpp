/*
 * Prepares a glyph run for line layout and, once lines are recorded, measures them. The setters
 * write formatting, junction presets, inline boxes and rotated groups straight into the run's
 * entries and character map; break analysis, rotation resolving and shaping then work on that same
 * run. The case transform and shaping return a new end or count, so callers must carry on with the
 * returned value. Several steps do nothing once the run's error word is set. Measuring replays a
 * LineProgram into small sinks that gather cluster boxes and an ink extent, tracking embedded
 * groups through a LineFrame.
 */
#include "text/engine/Paragraph.h"

#include <algorithm>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LineFrame.h"
#include "text/engine/LineProgram.h"
#include "text/engine/shaping/DefaultPositions.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/CaseTransform.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/FontCache.h"

namespace qz::textengine {

namespace {

// Rotation is kept in bits 14 to 16 of an entry's flags; the case and digit fields below live in
// flags2, and the ligature, break and kerning fields in the character map's charFlags.
constexpr uint32_t kRotationShift = 14, kRotationMask = 7u << kRotationShift;
constexpr uint32_t kCaseShift = 2, kCaseMask = 7u << kCaseShift;
constexpr uint32_t kDigitCaseShift = 6, kDigitCaseMask = 3u << kDigitCaseShift;
constexpr uint32_t kDigitWidthShift = 8, kDigitWidthMask = 3u << kDigitWidthShift;
// Ligature level takes bits 0 to 3, the break preset 4 and 5, kerning 7 and 8. Bit 6 and those
// from 9 up belong to none of them and must survive a rewrite.
constexpr uint16_t kLigatureMask = 0xF, kBreakShift = 4, kBreakMask = 3u << 4, kKerningShift = 7,
                   kKerningMask = 3u << 7;

// A fallback value names a platform font: the engine's font cache opens it in the style of the glyph being mapped.
// A font that is not there is no failure; only running out of memory is reported.
EngineFont* openFallbackFont(void* owner, EngineAllocator*, uint32_t* errorOut, const FontRequest& value,
                             void* context) {
  auto* engine = static_cast<FontEngineContext*>(owner);
  const auto* style = static_cast<const GlyphStyle*>(context);
  // The request is copied because its bold and italic are replaced by the glyph's own; with no
  // style both become 0.
  FontRequest request = value;
  request.bold = style != nullptr && style->bold != 0 ? 1 : 0;
  request.italic = style != nullptr && style->italic != 0 ? 1 : 0;
  EngineStatus status = 0;
  EngineFont* font = FontCache::findOrCreate(&status, engine->fontCache, &request);
  // The status is compared by its low byte, and an error already recorded is kept, so the first
  // one wins. Other failures just return null.
  if ((status & 0xFF) == kEngineOutOfMemory && *errorOut == 0) *errorOut = status;
  return status == 0 ? font : nullptr;
}

bool isTextItem(const GlyphRun* run, int32_t i) {
  uint32_t k = GlyphRun::kind(run, i);
  return k == GlyphBits::kKindCharacter || k == GlyphBits::kKindGlyph;
}

}  // namespace

// The result must fit the two break bits of charFlags. Values outside 1 to 3 count as "auto".
uint32_t presetBreakOf(uint8_t breakOpportunity) {
  // "auto" leaves the junction to the analysis, "none" forbids, "any" and "all" allow a break.
  switch (breakOpportunity) {
    case 1: return 1;
    case 2:
    case 3: return 2;
    default: return 0;
  }
}

// Formats entries [first, end) and returns the end of the range after the case transform, which
// may differ from the one passed in. Groups and graphics take size, style, baselines and tracking,
// but no font, locale, rotation or feature bits.
int32_t applyItemFormat(GlyphRun* run, int32_t first, int32_t end, const ItemFormat& f) {
  // 1. Upper, lower and capitals-with-small-capitals change the characters; the others only mark a feature.
  if (f.typographicCase == 4 || f.typographicCase == 5 || f.typographicCase == 6) {
    static constexpr int32_t kTransform[] = {0, 0, 0, 0, 1, 2, 3};
    // This has to come before the loop, which must also cover entries the transform added and skip
    // past none that moved.
    end = transformRunCase(run, first, end, kTransform[f.typographicCase]);
  }
  uint32_t caseFeature = f.typographicCase >= 1 && f.typographicCase <= 3 ? f.typographicCase : 0;
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    e.pointSize = f.pointSize;
    e.style.colour = f.colour;
    e.style.bold = f.bold;
    e.style.italic = f.italic;
    e.style.cffHinting = f.cffHinting;
    e.style.renderingMode = f.renderingMode;
    // Packs the shift into bits 0 to 31, the alignment baseline from bit 32 and the dominant one
    // from bit 40. Going through uint32_t stops a negative shift from sign-extending: -1 becomes
    // 0xFFFFFFFF and leaves the baseline fields alone.
    GlyphRun::setBaselines(run, i, uint64_t(uint32_t(f.baselineShift)) | uint64_t(f.alignmentBaseline) << 32 |
                                       uint64_t(f.dominantBaseline) << 40);
    GlyphRun::setTrackingLeft(run, i, f.trackingLeft);
    GlyphRun::setTrackingRight(run, i, f.trackingRight);
    // The attachment fields hold font and locale for text kinds only, so other kinds must not be
    // overwritten here.
    if (!isTextItem(run, i)) continue;
    e.attachment2 = f.font;
    e.attachment = const_cast<LocaleRow*>(f.locale);
    e.flags = (e.flags & ~kRotationMask) | (uint32_t(f.textRotation) << kRotationShift & kRotationMask);
    // For cases 4 to 6 the case bits stay as transformRunCase left them; writing the zero
    // caseFeature would erase them.
    if (f.typographicCase <= 3) e.flags2 = (e.flags2 & ~kCaseMask) | (caseFeature << kCaseShift);
    e.flags2 = (e.flags2 & ~kDigitCaseMask) | (uint32_t(f.digitCase) << kDigitCaseShift & kDigitCaseMask);
    e.flags2 = (e.flags2 & ~kDigitWidthMask) | (uint32_t(f.digitWidth) << kDigitWidthShift & kDigitWidthMask);
  }
  return end;
}

// Replaces the three junction fields in one store and keeps the other flag bits. Ligature level 2,
// break opportunity 1 and kerning 1 give 0x2 | 0x10 | 0x80 = 0x92. The index is not checked.
void setJunctionFormat(GlyphRun* run, int32_t index, const JunctionFormat& j) {
  uint16_t& flags = run->charMap[index].charFlags;
  uint16_t v = uint16_t(flags & ~(kLigatureMask | kBreakMask | kKerningMask));
  v |= uint16_t(j.ligatureLevel & kLigatureMask);
  v |= uint16_t(presetBreakOf(j.breakOpportunity) << kBreakShift);
  v |= uint16_t((j.kerning & 3u) << kKerningShift);
  flags = v;
}

// Turns an existing entry into a graphic. The font and locale pointers are cleared because they no
// longer apply; a later applyItemFormat skips them for this kind, so the order of the two calls
// does not bring them back.
void setInlineObject(GlyphRun* run, int32_t index, int32_t width, int32_t height, void* element) {
  GlyphEntry& e = run->entries[index];
  e.flags = (e.flags & ~GlyphBits::kKindMask) | GlyphBits::kKindGraphic;
  e.attachment = nullptr;
  e.attachment2 = nullptr;
  e.style.owner = element;
  // Left, right, top and bottom: the box stands on the baseline.
  GlyphRun::setGraphicBox(run, index, 0, width, height, 0);
}

// Keeps quarter turns modulo four: 5 is stored as 1 and -1 as 3, with the field's third bit
// cleared. An index outside the run is ignored.
void setItemRotation(GlyphRun* run, int32_t index, int32_t rotation) {
  if (index < 0 || index >= run->count) return;
  GlyphEntry& e = run->entries[index];
  e.flags = (e.flags & ~kRotationMask) | (uint32_t(rotation & 3) << kRotationShift);
}

// Wraps [first, end) in a nested run, whose group entry then stands at first. An empty or
// out-of-range span, or a run already in error, is left untouched.
void markRotatedGroup(GlyphRun* run, int32_t first, int32_t end, int32_t rotation, const int32_t extents[8]) {
  if (run->error != 0 || first < 0 || end > run->count || end <= first) return;
  GlyphRun::nestRange(run, first, end);
  // Nesting can fail; without this check the rotation and group metrics would be written to an
  // entry that is not a group.
  if (run->error != 0) return;
  GlyphEntry& e = run->entries[first];
  e.flags = (e.flags & ~kRotationMask) | (uint32_t(rotation & 3) << kRotationShift);
  uint32_t metrics[8];
  for (int32_t i = 0; i < 8; ++i) metrics[i] = uint32_t(extents[i]);
  GlyphRun::setGroupMetrics(run, first, metrics);
}

// Junction presets should be set before this call, since a preset of 0 is what leaves a junction
// to the analysis.
void analyseParagraph(GlyphRun* run, LinePolicy* policy) {
  analyzeBreaks(run, 0, run->count, policy);
  analyseParagraphs(run, 0, run->count);
}

void prepareLayout(GlyphRun* run, bool vertical) {
  if (run->count == 0 || run->error != 0) return;
  // Rotations add up: a wide character turned back a quarter stands upright in a line turned a quarter.
  resolveAutoRotation(run, 0, run->count, vertical ? 1 : 0, 0);
}

// An end beyond the run is clamped to its count. The table must hold kBaselineSlots values, as
// baselineTable fills it.
void applyBaselines(GlyphRun* run, int32_t begin, int32_t end, const int32_t table[kBaselineSlots]) {
  if (run->error != 0 || begin >= end) return;
  applyBaselineOffsets(run, begin, std::min(end, run->count), BaselineTable{table, kBaselineSlots});
}

// Recolours glyphs that were given a fallback font, descending into whole nested runs. The top
// byte is forced to 0xFF and that of rgb dropped, so 0x12345678 becomes 0xFF345678. A later
// applyItemFormat would overwrite the colour.
void markFallbackGlyphs(GlyphRun* run, int32_t begin, int32_t end, uint32_t rgb) {
  for (int32_t i = begin; i < std::min(end, run->count); ++i) {
    const uint32_t kind = GlyphRun::kind(run, i);
    if (kind == GlyphBits::kKindNested) {
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) markFallbackGlyphs(nested, 0, nested->count, rgb);
    } else if (kind != GlyphBits::kKindGraphic && GlyphRun::fallbackFont(run, i)) {
      run->entries[i].style.colour = 0xFF000000u | (rgb & 0xFFFFFFu);
    }
  }
}

// Shapes the entire run in place and stores the new entry count, so entry indices taken earlier
// may no longer match. An empty or failed run returns its count unchanged.
int32_t shapeWholeParagraph(GlyphRun* run, uint32_t resolution) {
  if (run->count == 0 || run->error != 0) return run->count;
  FontEngineContext* engine = fontEngineContext(nullptr);
  const FallbackFonts fallback{engine != nullptr ? engine->fallbackRegistry : nullptr, &openFallbackFont, engine};
  // openFallbackFont dereferences the engine and uses its cache unchecked, so fallback is offered
  // only when engine, cache and registry all exist.
  const bool hasFallback = engine != nullptr && engine->fontCache != nullptr && engine->fallbackRegistry != nullptr;
  run->count = shapeParagraph(run, 0, run->count, hasFallback ? &fallback : nullptr, resolution);
  return run->count;
}

// Finds the font of the largest point size, looking into nested runs too. The comparison is
// strict, so the earliest wins a tie: sizes 10, 12, 12 pick the second entry. When it returns
// false, both outputs are untouched.
bool dominantFontOf(const GlyphRun* run, int32_t begin, int32_t end, EngineFont** font, uint32_t* pointSize) {
  bool found = false;
  for (int32_t i = begin; i < end; ++i) {
    uint32_t k = GlyphRun::kind(run, i);
    if (k == GlyphBits::kKindNested) {
      if (const GlyphRun* nested = GlyphRun::nestedRun(run, i)) {
        EngineFont* f = nullptr;
        uint32_t size = 0;
        if (dominantFontOf(nested, 0, nested->count, &f, &size) && (!found || size > *pointSize)) {
          *font = f;
          *pointSize = size;
          found = true;
        }
      }
      continue;
    }
    if (k == GlyphBits::kKindGraphic) continue;
    const GlyphEntry& e = run->entries[i];
    if (e.attachment2 == nullptr) continue;
    if (!found || e.pointSize > *pointSize) {
      *font = static_cast<EngineFont*>(e.attachment2);
      *pointSize = e.pointSize;
      found = true;
    }
  }
  return found;
}

void baselineTable(uint32_t* errorOut, const EngineFont* font, uint32_t pointSize, int32_t baselineZero,
                   bool vertical, int32_t out[kBaselineSlots]) {
  // Zeroing first gives a null font a table of zeros.
  std::fill(out, out + kBaselineSlots, 0);
  if (font != nullptr) computeBaselines(errorOut, font, pointSize, baselineZero, vertical ? 1 : 0, out);
  // The reference slots are derived, so they must be filled after computeBaselines: from the
  // ideographic edges when baselineZero is 0 to 2, otherwise from ascent and descent.
  bool ideographic = baselineZero >= 0 && baselineZero <= 2;
  out[kTopReference] = ideographic ? out[kIdeographicTop] : out[kAscent];
  out[kBottomReference] = ideographic ? out[kIdeographicBottom] : out[kDescent];
}

// The index may equal the count, which reads the map's end entry; anything further out is clamped.
// The mask strips the other bits stored in position.
int32_t rawIndexOf(const GlyphRun* run, int32_t index) {
  return int32_t(run->charMap[std::clamp(index, 0, run->count)].position & GlyphBits::kCharIndexMask);
}

namespace {

struct AtomSink {
  LineSink sink{};
  std::vector<LineAtom> atoms;
  LineFrame frame;
  static void cluster(LineSink* s, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                      int32_t g, int32_t h) {
    auto* self = static_cast<AtomSink*>(s->context);
    (void)g;  // the right side's word boundary is the next atom's left one
    LineAtom a;
    a.left = xLeft;
    a.center = xCenter;
    a.right = xRight;
    // In right-to-left text the caret index on the left is the larger one: d = 7, e = 5 gives the
    // range 5 to 7.
    a.begin = std::min(d, e);
    a.end = std::max(d, e);
    a.bidiLevel = h;
    a.wordBoundaryOnLeft = f != 0;
    // Edges stay relative to the cluster's own line; the mapped origin and rotation of the open
    // group are stored beside them so a caller can place the box.
    const RotatedPoint origin = self->frame.map(0, 0);
    a.groupX = origin.x, a.groupY = origin.y, a.groupRotation = self->frame.rotation();
    self->atoms.push_back(a);
  }
  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t, int32_t) {
    static_cast<AtomSink*>(s->context)->frame.enter(x, y, rotation);
    // The frame remembers the enclosing state itself, so the token handed to endEmbedded is
    // unused; each enter must still be matched by a leave.
    return 0;
  }
  static void endEmbedded(LineSink* s, int64_t) { static_cast<AtomSink*>(s->context)->frame.leave(); }
};

struct InkSink {
  LineSink sink{};
  InkExtent ink;
  LineFrame frame;
  // Expects ordered corners, x0 <= x1 and y0 <= y1. The first box replaces the extent outright, so
  // the initial zeros or other defaults never widen it.
  void unite(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (ink.empty) {
      ink.x0 = x0, ink.y0 = y0, ink.x1 = x1, ink.y1 = y1;
      ink.empty = false;
      return;
    }
    ink.x0 = std::min(ink.x0, x0), ink.y0 = std::min(ink.y0, y0);
    ink.x1 = std::max(ink.x1, x1), ink.y1 = std::max(ink.y1, y1);
  }
  static void glyph(LineSink* s, EngineFont* font, uint32_t, uint32_t pointSize, const GlyphStyle*, int32_t x,
                    int32_t y, int32_t rotation) {
    auto* self = static_cast<InkSink*>(s->context);
    (isSystemFont(font) ? self->ink.deviceGlyphs : self->ink.embeddedGlyphs)++;
    // The glyph has already been counted here, so one whose font has no em size still shows in the
    // counters but adds no ink.
    int64_t em = unitsPerEm(font);
    if (em <= 0) return;
    // This is the box of the whole font, not of the glyph, so the extent is an estimate. With em
    // 1000, yMax 800, yMin -200 and size 1000 at y 0, an unrotated glyph spans -800 to 200
    // downwards.
    FontBox b = fontBoxOf(font);
    auto scale = [&](int32_t v) { return int32_t(int64_t(v) * pointSize / em); };
    int32_t left = scale(b.xMin), right = scale(b.xMax), top = scale(b.yMax), bottom = scale(b.yMin);
    rotateQuad(addRotation(self->frame.rotation(), rotation), &left, &right, &top, &bottom);
    const RotatedPoint at = self->frame.map(x, y);
    // The walk is y up, the extent y down.
    self->unite(at.x + left, -(at.y + top), at.x + right, -(at.y + bottom));
  }
  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t, int32_t) {
    static_cast<InkSink*>(s->context)->frame.enter(x, y, rotation);
    return 0;
  }
  static void endEmbedded(LineSink* s, int64_t) { static_cast<InkSink*>(s->context)->frame.leave(); }
};

// Atoms and ink from one replay of the program.
struct SummarySink {
  // The inner sinks are called directly through their static functions, so their slots stay null,
  // but each needs its context pointing at itself.
  LineSink sink{};
  AtomSink atoms;
  InkSink ink;
  static void cluster(LineSink* s, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                      int32_t g, int32_t h) {
    AtomSink::cluster(&static_cast<SummarySink*>(s->context)->atoms.sink, xLeft, xCenter, xRight, d, e, f, g, h);
  }
  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t rotation) {
    InkSink::glyph(&static_cast<SummarySink*>(s->context)->ink.sink, font, glyphId, pointSize, style, x, y, rotation);
  }
  static int64_t beginEmbedded(LineSink* s, uint64_t code, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                               int32_t descent) {
    auto* self = static_cast<SummarySink*>(s->context);
    AtomSink::beginEmbedded(&self->atoms.sink, code, x, y, rotation, ascent, descent);
    return InkSink::beginEmbedded(&self->ink.sink, code, x, y, rotation, ascent, descent);
  }
  static void endEmbedded(LineSink* s, int64_t token) {
    auto* self = static_cast<SummarySink*>(s->context);
    AtomSink::endEmbedded(&self->atoms.sink, token);
    InkSink::endEmbedded(&self->ink.sink, token);
  }
};

}  // namespace

LineSummary summarizeLine(const LineProgram* program, int32_t rotation) {
  SummarySink s;
  s.atoms.sink.context = &s.atoms;
  s.ink.sink.context = &s.ink;
  // Only the ink frame starts with the line's rotation; atoms keep the unrotated coordinates that
  // lineAtoms reports.
  s.ink.frame = LineFrame(rotation);
  s.sink.cluster = &SummarySink::cluster;
  s.sink.glyph = &SummarySink::glyph;
  s.sink.beginEmbedded = &SummarySink::beginEmbedded;
  s.sink.endEmbedded = &SummarySink::endEmbedded;
  // The contexts point into this local, so it must not be copied or moved before the replay ends.
  s.sink.context = &s;
  if (program != nullptr) playLine(program, &s.sink);
  return LineSummary{std::move(s.atoms.atoms), s.ink.ink};
}

std::vector<LineAtom> lineAtoms(const LineProgram* program) {
  AtomSink s;
  s.sink.cluster = &AtomSink::cluster;
  s.sink.beginEmbedded = &AtomSink::beginEmbedded;
  s.sink.endEmbedded = &AtomSink::endEmbedded;
  s.sink.context = &s;
  if (program != nullptr) playLine(program, &s.sink);
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(s.atoms);
}

// No graphic slot is set, so inline graphics add nothing to the extent. A null program yields the
// default InkExtent.
InkExtent inkExtentOf(const LineProgram* program, int32_t rotation) {
  InkSink s;
  s.frame = LineFrame(rotation);
  s.sink.glyph = &InkSink::glyph;
  s.sink.beginEmbedded = &InkSink::beginEmbedded;
  s.sink.endEmbedded = &InkSink::endEmbedded;
  s.sink.context = &s;
  if (program != nullptr) playLine(program, &s.sink);
  return s.ink;
}

}  // namespace qz::textengine
