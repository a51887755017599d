/*
 * Measures and draws runs of classic text, passing the work by mode to the platform subclass, the
 * GPU run sink or the glyph sink. Measuring and drawing belong between begin and end: the
 * outermost begin picks the mode, and outside a bracket widths are 0 and nothing is drawn. In
 * embedded mode measureRun, measureRunStarts and drawRun share one glyph walk, which keeps drawn
 * pens and measured widths in step. The walk takes its font from embeddedLayout, which remembers
 * lookups per renderer, while the lookup function itself is shared by all renderers.
 */
#include "text/fields/TextRunRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/EmbeddedFont.h"

namespace qz {

namespace {

TextRunRenderer::EmbeddedFontLookup gFontLookup = nullptr;

// The font flag that makes advances and the run's origin snap to multiples of 20 twips, from SWF 7
// on.
constexpr uint8_t kSmallText = 0x20;

// Rounds up to a whole pixel of 20 twips. The remainder takes the sign of w, hence the two
// branches: 25 becomes 40 and -25 becomes -20.
int32_t roundUpTo20(int32_t w) {
  const int32_t r = w % 20;
  return r == 0 ? w : (r > 0 ? w + (20 - r) : w - r);
}

// Rounds to the nearest multiple of 20 with halves going up: 30 becomes 40 and -30 becomes -20.
// Adding 20 before the second remainder keeps r from 0 to 19 for negative input.
int32_t roundTo20(int32_t v) {
  const int32_t r = ((v % 20) + 20) % 20;
  return r >= 10 ? v - r + 20 : v - r;
}

}  // namespace

/// One looked-up font per face, style and version: the lookup walks the
/// movie's dictionary, and the layout table is read from the font's bytes.
struct TextRunRenderer::FontMemo {
  // An entry without a layout records a failed lookup, so it is not tried again for each run.
  struct Entry {
    EmbeddedFontRef ref;
    std::optional<FontLayout> layout;
  };
  // Rehashing an unordered_map does not move its elements, so layout pointers handed out earlier
  // stay valid as entries are added.
  std::unordered_map<std::string, Entry> entries;
};

void TextRunRenderer::setEmbeddedFontLookup(EmbeddedFontLookup lookup) { gFontLookup = lookup; }

TextRunRenderer::TextRunRenderer(TextFieldCore* field) : textField(field) {}

// NOTE: the GPU renderer's text drawer is the run sink of the bracket's
// target (the display side owns it), so there is nothing to free.
TextRunRenderer::~TextRunRenderer() = default;

// The target is kept by pointer and must outlive the bracket. A nested begin may pass null to keep
// the current one; another target replaces it until the outermost end.
void TextRunRenderer::begin(const TextDrawTarget* target) {
  if (target) {
    drawTarget = target;
    drawClip = target->clip;
  }
  if (nesting++ != 0) return;
  if (textField && textField->usesEmbeddedFonts()) {
    mode = kEmbedded;
  } else {
    mode = kDevice;
    beginDevice(drawTarget);
  }
}

void TextRunRenderer::end() {
  if (nesting <= 0) return;  // an end without its begin changes nothing
  if (--nesting != 0) return;
  drawTarget = nullptr;
  mode = kOutside;
}

// A null result leaves `ref` empty, so callers need to test only one of the two.
const FontLayout* TextRunRenderer::embeddedLayout(const ECharFormat& format, EmbeddedFontRef* ref) {
  *ref = {};
  if (!gFontLookup || !textField) return nullptr;
  const int32_t v = textField->governingSwfVersion();
  const PryleString& face = format.font->faceFor(v);
  // The key is the face, a digit for the two low style bits and a letter for the version group:
  // face "Body" with both bits set at version 8 gives "Body3n".
  std::string key(face.length() > 0 ? face.text() : "", size_t(face.length()));
  key.push_back(char('0' + (format.flags & 3)));
  key.push_back(v < 6 ? 'l' : 'n');
  if (!fonts_) fonts_ = std::make_unique<FontMemo>();
  auto it = fonts_->entries.find(key);
  if (it == fonts_->entries.end()) {
    FontMemo::Entry entry;
    entry.ref = gFontLookup(*textField, format, v);
    // Classic text takes neither DefineFont4 fonts nor fonts without layout.
    if (entry.ref.font && (entry.ref.font->tagCode == EmbeddedFont::kDefineFont4 ||
                           !(entry.ref.font->flags & EmbeddedFont::kHasLayout)))
      entry.ref = {};
    // A damaged table is reported by the reader; the font then measures 0 and draws nothing.
    if (entry.ref.font) entry.layout = readFontLayout(*entry.ref.font);
    it = fonts_->entries.emplace(std::move(key), std::move(entry)).first;
  }
  if (!it->second.layout) return nullptr;
  *ref = it->second.ref;
  return &*it->second.layout;
}

EmbeddedFontRef TextRunRenderer::embeddedFontFor(const ECharFormat& format) {
  EmbeddedFontRef ref;
  embeddedLayout(format, &ref);
  return ref;
}

bool TextRunRenderer::isWhitespace(uint32_t c) {
  return c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Visits the glyphs of a run in order with their pen and advance. Without a format, records, font
// or layout it returns false and visits nothing, leaving the caller's initial values as the
// result.
template <typename Visit>
bool TextRunRenderer::walkEmbeddedRun(const CharRecord* records, int32_t count, int32_t swfVersion,
                                      const CharRecord* next, AdvancedTextRenderer* advanced, int32_t penX,
                                      Visit&& visit, int32_t* ends, const CharRecord* after, int32_t afterCount) {
  const ECharFormat* format = currentFormatRecord();
  if (!format || !records || count <= 0) return false;
  EmbeddedFontRef ref;
  const FontLayout* layout = embeddedLayout(*format, &ref);
  if (!layout) return false;
  EmbeddedFont& font = *ref.font;
  // Formats store the size as a negative number. Working in 64 bits keeps size times advance from
  // overflowing.
  const int64_t size = std::abs(int64_t(formatSize()));
  const int64_t em = font.shapeUnitsPerEm();
  const bool small = (font.flags & kSmallText) != 0;
  bool snap = false, kern = false;
  int32_t spacing = 0;
  // Kerning and letter spacing apply from SWF 8 on; version 7 only snaps small text, and earlier
  // versions do neither.
  if (swfVersion < 8) {
    snap = small && swfVersion == 7;
  } else {
    kern = formatHasKerning();
    spacing = formatLetterSpacing() != 0 && textField ? textField->toLayoutUnits(formatLetterSpacing(), false) : 0;
    snap = small;
  }
  const bool fitting = advanced && advanced->gridFit() == 1;
  // Whole twips per glyph, or through the advanced renderer fractions of them, summed before rounding.
  int32_t pen = 0;
  double exact = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t code = records[i].code;
    const int32_t glyph = glyphIndexForCode(font, code);
    // A character without a glyph or advance takes no room and is not visited, but its entry in
    // `ends` still needs the width so far.
    if (glyph < 0 || size_t(glyph) >= layout->advances.size()) {
      if (ends) ends[i] = pen;
      continue;
    }
    const uint32_t following = i + 1 < count ? records[i + 1].code : (next ? next->code : 0);
    const int32_t pair = kern ? layout->kerningFor(uint16_t(code), uint16_t(following)) : 0;
    // Advances are read as unsigned 16-bit values, so one stored with its top bit set is wide, not
    // negative.
    const int64_t unpaired = int64_t(uint16_t(layout->advances[size_t(glyph)]));
    // The glyph's width after `pair`: what the run ends on, and what a run ending here would.
    double reference = 0, fitted = 0, offset = 0;
    // Only pixel fitting (1) asks for a placement, and never for glyph 0 or white space. Where
    // there is none, the plain scaled advance is used.
    const bool placed = advanced && fitting && glyph != 0 && !isWhitespace(code) &&
                        advanced->drawGlyph(font, code, int32_t(size), penX + exact, &reference, &fitted, &offset);
    auto widthAfter = [&](int32_t paired, double* wideOut) {
      const int64_t advance = unpaired + paired;
      if (!advanced) {
        // At size 250 with an advance of 512 in an em of 1024 this gives 125 twips, which snapping
        // raises to 140. Spacing is added first so that the snapped width includes it.
        const int32_t narrow = int32_t(size * advance / em) + spacing;
        return snap ? roundUpTo20(narrow) : narrow;
      }
      double wide = double(size) * double(advance) / double(em);
      if (placed) wide = offset + wide * fitted / reference;
      wide += spacing;
      if (snap) wide = std::ceil(wide / 20) * 20;
      *wideOut = wide;
      // Taking the difference of rounded totals keeps rounding errors from piling up: three widths
      // of 10.4 come out as 10, 11 and 10, together 31.
      return int32_t(std::lround(exact + wide)) - pen;
    };
    double wide = 0;
    const int32_t w = widthAfter(pair, &wide);
    if (ends) {
      // The run ending here may be followed by another character than the one in the full run, so
      // the kerning is worked out again when the two differ. The pen itself moves on by the full
      // run's width.
      const uint32_t end = i < afterCount && after ? uint32_t(after[i].code) : 0;
      double unused = 0;
      ends[i] = pen + (end == following ? w
                                        : widthAfter(kern ? layout->kerningFor(uint16_t(code), uint16_t(end)) : 0,
                                                     &unused));
    }
    // Has to come after both uses of widthAfter, which read `exact` as the glyph's starting
    // position.
    if (advanced) exact += wide;
    visit(ref, uint32_t(glyph), code, pen, w, int32_t(size), int32_t(-pair * size / em), snap);
    pen += w;
  }
  return true;
}

// `kerning` ends up with the adjustment of the last glyph visited, with its sign turned: a pair
// that tightens the text gives a positive number.
int32_t TextRunRenderer::measureRun(const CharRecord* records, int32_t count, int32_t swfVersion,
                                    const CharRecord* next, int32_t* kerning, AdvancedTextRenderer* advanced,
                                    int32_t penX) {
  if (kerning) *kerning = 0;
  if (mode == kDevice) return measureDeviceRun(records, count, swfVersion);
  if (mode != kEmbedded) return 0;
  int32_t width = 0;
  walkEmbeddedRun(records, count, swfVersion, next, advanced, penX,
                  [&](const EmbeddedFontRef&, uint32_t, uint32_t, int32_t, int32_t w, int32_t, int32_t k, bool) {
                    width += w;
                    if (kerning) *kerning = k;
                  });
  return width;
}

bool TextRunRenderer::measureRunStarts(const CharRecord* records, int32_t count, int32_t swfVersion,
                                       int32_t* widths, const CharRecord* after, int32_t afterCount,
                                       AdvancedTextRenderer* advanced, int32_t penX) {
  if (count <= 0) return true;
  if (mode == kDevice) return measureDeviceRunStarts(records, count, swfVersion, widths);
  // Zeroed first because the walk may find no font, and outside a bracket it does not run; the
  // widths then count as known and are 0.
  std::fill(widths, widths + count, 0);
  if (mode != kEmbedded) return true;
  // The whole run is the last of the starts, so the character after it is the last one `after` has
  // to supply.
  const CharRecord* next = count - 1 < afterCount && after ? &after[count - 1] : nullptr;
  walkEmbeddedRun(
      records, count, swfVersion, next, advanced, penX,
      [](const EmbeddedFontRef&, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, bool) {}, widths, after,
      afterCount);
  return true;
}

void TextRunRenderer::drawRun(const CharRecord* records, int32_t count, uint32_t color, int32_t swfVersion, int32_t x,
                              int32_t y, const CharRecord* next, AdvancedTextRenderer* advanced) {
  if (mode == kDevice) {
    // With a GPU renderer the run goes to its text drawer.
    DeviceRunSink* sink = drawTarget ? drawTarget->deviceRuns : nullptr;
    const ECharFormat* format = sink ? currentFormatRecord() : nullptr;
    // With a sink but no current format the run is dropped; it does not fall back to the
    // platform's drawing.
    if (format) sink->run(*format, records, count, color, x, y);
    else if (!sink) drawDeviceRun(records, count, color, swfVersion, x, y);
    return;
  }
  if (mode != kEmbedded || !drawTarget || !drawTarget->glyphs) return;
  TextGlyphSink* sink = drawTarget->glyphs;
  bool first = true;
  const int32_t penX = x;
  walkEmbeddedRun(records, count, swfVersion, next, advanced, penX,
                  [&](const EmbeddedFontRef& ref, uint32_t glyph, uint32_t code, int32_t pen, int32_t, int32_t size,
                      int32_t, bool snap) {
                    // Snapping the origin once is enough: snapped advances are multiples of 20, so
                    // each later pen stays on a whole pixel too.
                    if (first && snap) {
                      x = roundTo20(x);
                      y = roundTo20(y);
                    }
                    first = false;
                    TextGlyphSink::Glyph g;
                    g.font = ref.character;
                    g.embedded = ref.font;
                    g.index = glyph;
                    g.code = code;
                    g.x = x + pen;
                    g.y = y;
                    g.size = size;
                    g.color = color;
                    // Without an advanced renderer the glyph keeps its default of -1.
                    if (advanced) g.gridFit = advanced->gridFit();
                    g.snapped = snap;
                    sink->glyph(g);
                  });
}

DeviceRunSink* TextRunRenderer::gpuRuns() const {
  return mode == kDevice && drawTarget ? drawTarget->deviceRuns : nullptr;
}

void TextRunRenderer::fillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  if (DeviceRunSink* sink = gpuRuns()) sink->fillRect(float(x1), float(y1), float(x2), float(y2), color);
  else if (mode == kDevice) fillDeviceRect(x1, y1, x2, y2, color);
  // SRECT lists both x values before both y values, unlike this method's parameters.
  if (mode == kEmbedded && drawTarget && drawTarget->glyphs) drawTarget->glyphs->fillRect(SRECT{x1, x2, y1, y2}, color);
}

void TextRunRenderer::gpuLine(DeviceRunSink& sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  // A one-pixel stroke between the pixel centres, as the platform's line
  // covers it: across the line one pixel, along it from centre to centre.
  const float ax = float(std::min(x1, x2)), bx = float(std::max(x1, x2));
  // Ordering the ends makes the direction irrelevant, which the border relies on, as two of its
  // sides run backwards. A line from (20, 5) to (10, 5) fills x 10.5 to 20.5 and y 5 to 6.
  const float ay = float(std::min(y1, y2)), by = float(std::max(y1, y2));
  if (ay == by) sink.fillRect(ax + 0.5f, ay, bx + 0.5f, ay + 1, color);
  else if (ax == bx) sink.fillRect(ax, ay + 0.5f, ax + 1, by + 0.5f, color);
  else sink.fillRect(ax, ay, bx + 1, by + 1, color);
}

void TextRunRenderer::strokeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  if (DeviceRunSink* sink = gpuRuns()) gpuLine(*sink, x1, y1, x2, y2, color);
  else if (mode == kDevice) drawLine(x1, y1, x2, y2, color, 1);
  if (mode == kEmbedded && drawTarget && drawTarget->glyphs) drawTarget->glyphs->line(x1, y1, x2, y2, color);
}

void TextRunRenderer::drawBackgroundAndBorder(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t borderColor,
                                              uint32_t backgroundColor, bool border, bool background) {
  if (!border && !background) return;
  if (mode == kEmbedded) {
    if (!drawTarget || !drawTarget->glyphs) return;
    // The background goes first in each mode, since it would otherwise cover the border.
    if (background) drawTarget->glyphs->fillRect(SRECT{x1, x2, y1, y2}, backgroundColor);
    if (border) drawTarget->glyphs->strokeRect(SRECT{x1, x2, y1, y2}, borderColor);
    return;
  }
  if (mode != kDevice) return;
  if (DeviceRunSink* sink = gpuRuns()) {
    if (background) sink->fillRect(float(x1), float(y1), float(x2), float(y2), backgroundColor);
    if (border) {
      gpuLine(*sink, x1, y1, x2, y1, borderColor);
      gpuLine(*sink, x2, y1, x2, y2, borderColor);
      gpuLine(*sink, x2, y2, x1, y2, borderColor);
      gpuLine(*sink, x1, y2, x1, y1, borderColor);
    }
    return;
  }
  if (background) fillDeviceRect(x1, y1, x2, y2, backgroundColor);
  if (border) {
    drawLine(x1, y1, x2, y1, borderColor, 1);
    drawLine(x2, y1, x2, y2, borderColor, 1);
    drawLine(x2, y2, x1, y2, borderColor, 1);
    drawLine(x1, y2, x1, y1, borderColor, 1);
  }
}

// Results are 0 when no font or format is found. In embedded mode each value is scaled and
// truncated: size 240, ascent 900 and descent 224 in an em of 1024 give 210 and 52, and the third
// is half their sum rounded up, 131.
void TextRunRenderer::formatMetrics(int32_t* ascent, int32_t* descent, int32_t* third) {
  *ascent = *descent = *third = 0;
  if (mode == kDevice) {
    deviceFormatMetrics(ascent, descent, third);
    return;
  }
  if (mode != kEmbedded) return;
  const ECharFormat* format = currentFormatRecord();
  if (!format) return;
  EmbeddedFontRef ref;
  const FontLayout* layout = embeddedLayout(*format, &ref);
  if (!layout) return;
  const int64_t size = std::abs(int64_t(formatSize()));
  const int64_t em = ref.font->shapeUnitsPerEm();
  *ascent = int32_t(size * uint16_t(layout->ascent) / em);
  *descent = int32_t(size * uint16_t(layout->descent) / em);
  *third = (*ascent + *descent + 1) / 2;
}

FontCharacter* TextRunRenderer::fontRecordFor(const ECharFormat&, uint32_t* codeTableOffset) {
  // NOTE: the embedded font is reached through embeddedFontFor; no caller asks for the raw record.
  if (codeTableOffset) *codeTableOffset = 0;
  return nullptr;
}

// The caller owns the array and frees it with delete[]. Null means no records or no usable font.
uint16_t* TextRunRenderer::glyphIndicesFor(const ECharFormat& format, const CharRecord* records, int32_t count) {
  if (count <= 0 || !records) return nullptr;
  const EmbeddedFontRef ref = embeddedFontFor(format);
  if (!ref.font) return nullptr;
  auto* out = new uint16_t[size_t(count)];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t g = glyphIndexForCode(*ref.font, records[i].code);
    // 0xFFFF marks a character without a glyph, so the highest index that can be returned is
    // 0xFFFE.
    out[i] = g < 0 || g > 0xFFFE ? 0xFFFF : uint16_t(g);
  }
  return out;
}

// The pointer is the font's whole layout, given only if it has kerning pairs. It belongs to the
// renderer's memo and must not be freed or kept beyond the renderer's life.
const void* TextRunRenderer::kerningTableFor(const ECharFormat& format) {
  EmbeddedFontRef ref;
  const FontLayout* layout = embeddedLayout(format, &ref);
  return layout && !layout->kerning.empty() ? layout : nullptr;
}

}  // namespace qz
