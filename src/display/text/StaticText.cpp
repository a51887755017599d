/*
 * Decodes the records of static text and turns them into strings, run descriptions, hit tests,
 * selection highlights and edges to render. StaticTextWalker is the shared decoder: callers pull
 * glyphs with next() until it answers false, then ask damaged() where a cut-short text matters.
 * For rendering, renderStaticText first tries one picture drawn with device fonts, then a glyph
 * image or outline per glyph, all collected in a StaticTextRenderData that the node's cache takes
 * over. Images are filed as one fill after the other fills, and linkEdges comes last, once the
 * edge list is complete. The selection lives in the node's instance data and is read again at each
 * build.
 */
#include "display/text/StaticText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/render/EdgeBuilder.h"
#include "display/text/GpuDeviceText.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "display/text/FontViews.h"
#include "display/text/StaticDeviceText.h"
#include "display/text/StaticTextImages.h"
#include "memory/base/CodePageTables.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "render/raster/GlyphRun.h"
#include "text/fonts/GlyphCache.h"

namespace qz {

namespace {

constexpr uint16_t kDefineText2 = 33;
constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kDefineFont4 = 91;

// Does nothing for a record without a movie or a movie without a player link.
void abortMovieOf(const CharacterRecord* c) {
  if (c && c->movie && c->movie->playerLink()) c->movie->playerLink()->abortContent();
}

// Adds a fill to `data` and returns it. The colour transform works on the straight colour, so it
// comes before the multiplication by alpha.
FillStyle* solidFill(StaticTextRenderData& data, uint32_t argb, const ColorTransformRecord& ct) {
  if (ct.flags) argb = ColorTransformRecord::applyToColor(ct, argb);
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  // Alpha 128 with red 255 gives (129 * 255) >> 8 = 128. Alpha 255 needs no multiplication and
  // leaves the channels exact.
  if (a <= 254) {
    r = ((a + 1) * r) >> 8;
    g = ((a + 1) * g) >> 8;
    b = ((a + 1) * b) >> 8;
  }
  auto fill = std::make_unique<FillStyle>();
  fill->kind = FillStyle::Kind::Solid;
  fill->color = ColorChannels{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)};
  fill->transparent = a < 255;
  // Indices start at 1 and are taken before the fill is added. The depth follows the index, so the
  // order in which fills are made decides how they stack.
  fill->globalIndex = int32_t(data.fills.size()) + 1;
  fill->depth = fill->globalIndex & 0xFFFF;
  data.fills.push_back(std::move(fill));
  // The pointer stays good while the list grows, because the list holds owning pointers and not
  // the fills themselves.
  return data.fills.back().get();
}

// The run's images as one fill over the run's bounds (two edges), after the data's other fills.
void fileGlyphRun(StaticTextRenderData& data, bool lcd, int32_t renderScale) {
  auto runFill = std::make_unique<FillStyle>();
  setGlyphRunFill(*runFill, data.run.get(), lcd);
  runFill->globalIndex = int32_t(data.fills.size()) + 1;
  runFill->depth = runFill->globalIndex & 0xFFFF;
  EdgeRecord box[2];
  // Without edges the fill is dropped with its owner, and nothing in the edge list refers to it.
  if (glyphRunEdges(*data.run, runFill.get(), renderScale, box)) {
    data.edgeList().push_back(box[0]);
    data.edgeList().push_back(box[1]);
    data.fills.push_back(std::move(runFill));
  }
}

}  // namespace

// Reads one entry of the offset table at the start of the font's body. An index outside the body
// answers 0; a negative result can come only from a four-byte entry with its top bit set, and
// addGlyph takes that as damage.
int64_t glyphShapeOffset(const CharacterRecord* font, uint32_t index) {
  const FontDefinition* def = font->definition.font;
  // DefineFont (tag 10) has two-byte offsets whatever the flags say.
  bool wide = def && (def->fontFlags & FontDefinition::kWideOffsets) && font->tagCode != 10;
  uint32_t width = wide ? 4 : 2;
  if (index & 0x80000000u) return 0;
  // Worked out in 64 bits so that a large index cannot wrap back into the body: index 3 of a wide
  // table covers bytes 12 to 15.
  uint64_t at = uint64_t(index) * width;
  if (!font->body || at + width > uint64_t(font->bodyLength)) return 0;
  const auto* p = static_cast<const uint8_t*>(font->body) + at;
  if (!wide) return int64_t(p[0] | p[1] << 8);
  return int64_t(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24));
}

StaticTextWalker::StaticTextWalker(const CharacterRecord* text, EngineFontRecords engineFonts)
    : text_(text), engineFonts_(engineFonts) {
  // A record that is no static text, or has no body, gives an empty walk and does not count as
  // damaged.
  if (!text || text->kind != CharacterKind::StaticText || !text->body) {
    done_ = true;
    return;
  }
  reader_.attach(static_cast<const uint8_t*>(text->body), 0, text->bodyLength);
  reader_.readMatrix(&matrix_);
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  glyphBits_ = reader_.readU8();
  advanceBits_ = reader_.readU8();
  // The two widths hold for the whole text, and a single read yields at most 32 bits.
  if (reader_.hasError() || glyphBits_ > 32 || advanceBits_ > 32) damage();
}

// Ends the walk for good and aborts the content. Glyphs handed out earlier stay valid, so callers
// that must not use part of a text check damaged().
void StaticTextWalker::damage() {
  damaged_ = true;
  done_ = true;
  abortMovieOf(text_);
}

// Reads one record header into `state_`. Fields the header leaves out keep their values from
// earlier records, so `state_` must not be reset between records.
bool StaticTextWalker::startRecord() {
  // Bit reads fetch whole words: the bytes not used go back first.
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  uint8_t flags = reader_.readU8();
  if (reader_.hasError()) {
    damage();
    return false;
  }
  // A zero flags byte is the regular end of the text, not damage.
  if (flags == 0) {
    done_ = true;
    return false;
  }
  // The order of reads is that of the tag: font id, colour, x, y, then the height, which shares
  // its flag with the font id.
  if (flags & 0x08) {
    uint16_t id = reader_.readU16();
    const CharacterRecord* font = text_->movie ? text_->movie->findCharacter(id) : nullptr;
    const bool engineFont = font && font->kind == CharacterKind::Font && font->tagCode == kDefineFont4;
    // Stops quietly at the first engine font; damaged() stays false.
    if (engineFont && engineFonts_ == EngineFontRecords::EndWalk) {
      done_ = true;
      return false;
    }
    if (font && font->kind == CharacterKind::Font && (!engineFont || engineFonts_ == EngineFontRecords::Keep)) {
      state_.font = font;
      // DefineFont3 shapes are 20 times finer (20 * 1024 = 20480), so the same height scales them
      // 20 times less.
      state_.em = font->tagCode == kDefineFont3 ? 20480 : 1024;
    } else {
      // Glyphs without a usable font are still handed out: the pen and the numbering go on, and
      // the caller decides what a null font means.
      state_.font = nullptr;
      state_.em = 1024;
    }
  }
  if (flags & 0x04) {
    state_.color = reader_.readColor(text_->tagCode == kDefineText2);
    // DefineText colours carry no alpha, so they are made opaque.
    if (text_->tagCode != kDefineText2) state_.color |= 0xFF000000u;
    // Stays pending until a glyph is handed out, so a colour set by a record without glyphs still
    // reaches the next one.
    colorPending_ = true;
  }
  // Without its own x a record continues at the pen where the previous one stopped.
  if (flags & 0x01) state_.x = reader_.readS16();
  if (flags & 0x02) state_.y = reader_.readS16();
  if (flags & 0x08) state_.height = reader_.readU16();
  left_ = reader_.readU8();
  indexInRun_ = 0;
  ++record_;
  if (reader_.hasError()) {
    damage();
    return false;
  }
  return true;
}

// Hands out the next glyph with the pen as it stands before that glyph's advance. Records without
// glyphs are passed over by the loop.
bool StaticTextWalker::next(StaticGlyph* glyph) {
  while (!done_) {
    if (left_ == 0) {
      if (!startRecord()) return false;
      continue;
    }
    --left_;
    uint32_t index = reader_.readUBits(glyphBits_);
    int32_t advance = reader_.readSBits(advanceBits_);
    if (reader_.hasError()) {
      damage();
      return false;
    }
    const FontDefinition* def = state_.font ? state_.font->definition.font : nullptr;
    // Counted before the index is checked, so a skipped glyph still uses up a number, and numbers
    // match the entries stored in the text.
    int32_t number = number_++, inRun = indexInRun_++;
    // An index past the font's glyphs is no glyph and takes no room.
    if (def && def->glyphCount != 0 && index >= def->glyphCount) continue;
    *glyph = state_;
    glyph->number = number;
    glyph->indexInRun = inRun;
    glyph->record = record_;
    glyph->index = index;
    glyph->advance = advance;
    glyph->colorChanged = colorPending_;
    colorPending_ = false;
    // Hostile advances may run the pen past 32 bits: it wraps, as shape coordinates do.
    state_.x = int32_t(uint32_t(state_.x) + uint32_t(advance));
    return true;
  }
  return false;
}

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

// Where a font's character codes are, and how they read.
struct FontCodes {
  const uint8_t* table = nullptr;
  uint32_t count = 0;  ///< Entries the data holds.
  bool wide = false, shiftJis = false;
};

// Finds the code table by font kind: in the DefineFontInfo data for DefineFont, in the font's own
// body for the others. A null table means there are no codes to read.
FontCodes fontCodes(const CharacterRecord* font) {
  FontCodes c;
  const FontDefinition* def = font ? font->definition.font : nullptr;
  if (!def || !font->body) return c;
  if (font->tagCode == 10) {
    // DefineFont: the codes follow the name and flags of its DefineFontInfo.
    if (!def->infoView || def->infoLength < 1) return c;
    // With a name of five bytes the flags are at index 6 and the codes start at 7.
    int32_t at = 1 + def->infoView[0];
    if (at >= def->infoLength) return c;
    uint8_t flags = def->infoView[at++];
    // DefineFontInfo2 (62) has a language byte between the flags and the codes.
    if (def->infoTagCode == 62 && font->movie && font->movie->swfVersion() >= 6) ++at;
    c.wide = flags & 0x01;
    c.shiftJis = flags & 0x10;
    if (at > def->infoLength) return c;
    c.table = def->infoView + at;
    // An odd last byte of a wide table is no entry: 9 bytes hold 4 codes.
    c.count = uint32_t(def->infoLength - at) / (c.wide ? 2 : 1);
    return c;
  }
  int32_t offset = SwfContent::fontCodeTableOffset(font);
  if (offset < 0 || offset > font->bodyLength) {
    abortMovieOf(font);
    return c;
  }
  c.wide = def->fontFlags & FontDefinition::kWideCodes;
  c.shiftJis = def->fontFlags & FontDefinition::kShiftJis;
  c.table = static_cast<const uint8_t*>(font->body) + offset;
  // The table may promise more glyphs than the body holds, so the smaller number counts.
  c.count = std::min<uint32_t>(def->glyphCount, uint32_t(font->bodyLength - offset) / (c.wide ? 2 : 1));
  return c;
}

// Bytes of a run as text: ASCII as it is, anything else as Mac Roman.
void appendBytes(std::u16string& out, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? char16_t(b) : char16_t(codepage::kMacRomanHigh[b - 0x80]));
}

}  // namespace

// Answers 1 with the code, 0 for a DefineFont that has no code table, and -1 for any other
// failure. `code` is written only with 1.
int staticGlyphCode(const CharacterRecord* font, uint32_t index, uint32_t* code) {
  FontCodes codes = fontCodes(font);
  if (!codes.table) return font && font->tagCode == 10 ? 0 : -1;
  if (index >= codes.count) return -1;
  *code = codes.wide ? le16(codes.table + 2 * index) : codes.table[index];
  return 1;
}

StaticTextRenderData::StaticTextRenderData() = default;

StaticTextRenderData::~StaticTextRenderData() {
  // Gives back the reference taken over for each image in addGlyphImage. The run's entries point
  // into those pixels, so the references have to last as long as the data.
  for (GlyphCacheValue* image : images) image->release();
}

// Gives the glyph's advance box in font units, with y pointing down: from the ascent above the
// baseline to the descent below it. It needs a font with layout data; DefineFont and DefineFont4
// answer false.
bool glyphCellBounds(const CharacterRecord* font, uint32_t glyphIndex, SRECT* out) {
  const FontDefinition* def = font ? font->definition.font : nullptr;
  if (!def || font->kind != CharacterKind::Font || font->tagCode == kDefineFont4 || font->tagCode == 10 ||
      !(def->fontFlags & FontDefinition::kHasLayout) || glyphIndex >= def->glyphCount)
    return false;
  int32_t codes = SwfContent::fontCodeTableOffset(font);
  if (codes < 0) return false;
  // The layout follows the codes: ascent, descent and leading of two bytes each, then the
  // advances. With 10 wide codes it starts 20 bytes after the table's start, and the advance of
  // glyph 3 lies 12 bytes further on.
  int64_t at = int64_t(codes) + int64_t(def->glyphCount) * ((def->fontFlags & FontDefinition::kWideCodes) ? 2 : 1);
  int64_t advanceAt = at + 6 + 2 * int64_t(glyphIndex);
  // Ascent and descent lie before the advance, so this one check covers all three reads.
  if (advanceAt + 2 > font->bodyLength) return false;
  const auto* p = static_cast<const uint8_t*>(font->body);
  int32_t ascent = int32_t(le16(p + at)), descent = int32_t(le16(p + at + 2));
  // The advance is signed; a negative one gives a box with xmax below xmin, which no point can
  // hit.
  int32_t advance = int16_t(le16(p + advanceAt));
  *out = SRECT{0, advance, -ascent, descent};
  return true;
}

// Combines glyph scale, text matrix and `outer`, in that order, into a matrix from font units to
// the outer space.
void staticGlyphMatrix(const StaticGlyph& g, const FixedMatrix& textMatrix, const double outer[6], double out[6]) {
  double text6[6];
  FixedMatrix::toDoubles(text6, textMatrix);
  double t[6] = {text6[0] * outer[0] + text6[1] * outer[2], text6[0] * outer[1] + text6[1] * outer[3],
                 text6[2] * outer[0] + text6[3] * outer[2], text6[2] * outer[1] + text6[3] * outer[3],
                 text6[4] * outer[0] + text6[5] * outer[2] + outer[4],
                 text6[4] * outer[1] + text6[5] * outer[3] + outer[5]};
  double s = double(g.height) / g.em;
  out[0] = s * t[0], out[1] = s * t[1], out[2] = s * t[2], out[3] = s * t[3];
  // The pen is already in text twips, so it goes through `t` without the glyph scale.
  out[4] = g.x * t[0] + g.y * t[2] + t[4];
  out[5] = g.x * t[1] + g.y * t[3] + t[5];
}

// Returns `base` plus the number of the first glyph whose cell holds the point, or -1. With both
// best pointers given, it also keeps the glyph with the nearest cell centre. The caller must set
// `*bestDistance`, a squared distance, beforehand, and can carry it through several texts.
int32_t staticTextHitTest(const CharacterRecord* text, const double outer[6], double x, double y, int32_t base,
                          int32_t* bestIndex, double* bestDistance) {
  StaticTextWalker walker(text, EngineFontRecords::EndWalk);
  StaticGlyph g;
  while (walker.next(&g)) {
    SRECT cell;
    if (!glyphCellBounds(g.font, g.index, &cell)) continue;
    double m[6];
    staticGlyphMatrix(g, walker.textMatrix(), outer, m);
    if (bestIndex && bestDistance) {
      double cx = (cell.xmin + cell.xmax) / 2.0, cy = (cell.ymin + cell.ymax) / 2.0;
      double dx = m[0] * cx + m[2] * cy + m[4] - x, dy = m[1] * cx + m[3] * cy + m[5] - y;
      // Centres 32767 units or more away on either axis do not compete.
      if (std::fabs(dx) < 0x7FFF && std::fabs(dy) < 0x7FFF && dx * dx + dy * dy < *bestDistance) {
        *bestDistance = dx * dx + dy * dy;
        *bestIndex = base + g.number;
      }
    }
    // The point in font units.
    double det = m[0] * m[3] - m[1] * m[2];
    // A matrix that flattens the glyph has no inverse, so the point cannot be taken back to font
    // units.
    if (det == 0) continue;
    double px = x - m[4], py = y - m[5];
    double fx = (m[3] * px - m[2] * py) / det, fy = (m[0] * py - m[1] * px) / det;
    // The cell's borders belong to it. Where two cells overlap, the glyph that comes first in the
    // text wins.
    if (fx >= cell.xmin && fx <= cell.xmax && fy >= cell.ymin && fy <= cell.ymax) return base + g.number;
  }
  return -1;
}

// Collects the characters of the whole text first and cuts the range afterwards, so one glyph
// without a font or code gives no string, even when it lies outside the range.
std::optional<std::u16string> staticTextString(const CharacterRecord* text, int32_t first, int32_t last,
                                               const std::u16string* lineEnding, bool* lineBreak) {
  if (lineBreak) *lineBreak = false;
  // The glyphs with their characters; a new line where a record lies below the last one.
  struct Unit {
    std::u16string chars;
    bool startsLine;
  };
  std::vector<Unit> units;
  StaticTextWalker walker(text, EngineFontRecords::Keep);
  StaticGlyph g;
  int32_t record = -1, lastY = 0;
  bool haveFont = false;
  while (walker.next(&g)) {
    if (!g.font) return std::nullopt;
    haveFont = true;
    bool startsLine = false;
    if (g.record != record) {
      // With the last record at y 400 and a height of 240, a record at 640 stays on the line and
      // one at 641 starts a new one. `startsLine` needs a line ending, which is why the later uses
      // of `*lineEnding` need no test of their own.
      startsLine = lineEnding && record >= 0 && g.y > lastY + g.height;
      record = g.record;
      lastY = g.y;
    }
    if (g.font->tagCode == kDefineFont4) {
      units.push_back(Unit{std::u16string(1, char16_t(characterCodeOfGlyph(g.font, g.index))), startsLine});
      continue;
    }
    FontCodes codes = fontCodes(g.font);
    if (!codes.table || g.index >= codes.count) return std::nullopt;
    uint32_t code = codes.wide ? le16(codes.table + 2 * g.index) : codes.table[g.index];
    Unit u{{}, startsLine};
    // Wide codes without the Shift-JIS flag are UTF-16 units as they stand. The rest become one or
    // two bytes, high byte first, and each byte becomes a character of its own.
    if (codes.wide && !codes.shiftJis) {
      u.chars.push_back(char16_t(code));
    } else {
      std::vector<uint8_t> bytes;
      if (codes.shiftJis && (code >> 8)) bytes.push_back(uint8_t(code >> 8));
      bytes.push_back(uint8_t(code));
      appendBytes(u.chars, bytes);
    }
    units.push_back(std::move(u));
  }
  if (walker.damaged() || !haveFont || units.empty()) return std::nullopt;
  int32_t size = int32_t(units.size());
  // Out-of-range ends are pulled in: with 5 glyphs, -3 and 99 become 0 and 4. A `last` below
  // `first` gives the single glyph at `first`.
  first = std::clamp(first, 0, size - 1);
  last = std::clamp(last, first, size - 1);
  std::u16string out;
  for (int32_t i = first; i <= last; ++i) {
    // A range that begins at a line start does not open with a line ending.
    if (units[size_t(i)].startsLine && i > first) {
      out += *lineEnding;
      if (lineBreak) *lineBreak = true;
    }
    out += units[size_t(i)].chars;
  }
  // A range that ends a line takes the line ending that follows it.
  if (last + 1 < size && units[size_t(last) + 1].startsLine) {
    out += *lineEnding;
    if (lineBreak) *lineBreak = true;
  }
  return out;
}

namespace {

// The name a font's definition gives; none when it is cut short.
std::optional<std::string> staticFontName(const CharacterRecord* font) {
  const FontDefinition* def = font ? font->definition.font : nullptr;
  // No definition gives an empty name, not the empty optional, which callers treat as damage.
  if (!def) return std::string();
  if (font->tagCode == kDefineFont4)
    return def->font4Name && *def->font4Name ? std::string(def->font4Name) : std::string("Builtin-Notdef");
  if (font->tagCode == 10) return def->infoView ? lengthPrefixedName(def->infoView, def->infoLength) : std::string();
  // The length byte and name come after the first two bytes of the view.
  if (!def->tagView || def->tagLength < 2) return std::nullopt;
  return lengthPrefixedName(def->tagView + 2, def->tagLength - 2);
}

}  // namespace

void nodeMatrix(const DisplayNode* node, double out[6]) {
  FixedMatrix::toDoubles(out, node->matrix());
}

// Appends one entry per glyph in first..last. After a false answer `out` may already hold some
// entries.
bool staticTextRunInfo(const DisplayNode* node, int32_t first, int32_t last, std::vector<StaticRunInfo>* out) {
  const CharacterRecord* text = node ? node->character() : nullptr;
  if (!text || text->kind != CharacterKind::StaticText || !text->movie) return false;
  const TextSelectionRecord* selection = textSelectionOf(node);
  double outer[6];
  nodeMatrix(node, outer);
  StaticTextWalker walker(text, EngineFontRecords::Keep);
  StaticGlyph g;
  while (walker.next(&g)) {
    // The walk goes on past `last`, so damage further down the text still makes the answer false.
    if (g.number < first || g.number > last) continue;
    StaticRunInfo info;
    if (g.font) {
      std::optional<std::string> name = staticFontName(g.font);
      if (!name) {
        abortMovieOf(g.font);
        return false;
      }
      info.font = std::move(*name);
    }
    info.color = g.color;
    info.indexInRun = g.indexInRun;
    info.index = g.number;
    // Twips to pixels: 240 become 12.
    info.height = g.height / 20.0;
    double m[6];
    staticGlyphMatrix(g, walker.textMatrix(), outer, m);
    // The linear part per 1024 units of the height, whatever the font's em.
    const double unit = g.height != 0 ? 1024.0 / g.height : 0;
    // A height of 0 gives a zero linear part, since `unit` avoids the division.
    for (int i = 0; i < 4; ++i) info.matrix[i] = m[i] * unit;
    info.matrix[4] = m[4] / 20;
    info.matrix[5] = m[5] / 20;
    // The selection may have been made for another length, so its size is checked for each glyph.
    info.selected = selection && size_t(g.number) < selection->selected.size() && selection->selected[size_t(g.number)];
    SRECT cell;
    if (glyphCellBounds(g.font, g.index, &cell)) {
      info.hasCorners = true;
      // The corners run along the descent side from left to right, then back along the ascent
      // side.
      const double xs[4] = {double(cell.xmin), double(cell.xmax), double(cell.xmax), double(cell.xmin)};
      const double ys[4] = {double(cell.ymax), double(cell.ymax), double(cell.ymin), double(cell.ymin)};
      for (int k = 0; k < 4; ++k) {
        info.corners[2 * k] = (m[0] * xs[k] + m[2] * ys[k] + m[4]) / 20;
        info.corners[2 * k + 1] = (m[1] * xs[k] + m[3] * ys[k] + m[5]) / 20;
      }
    }
    out->push_back(std::move(info));
  }
  return !walker.damaged();
}

namespace {

// An outline's curve cut to `r` (sub-pixels) for a fill: cut where it crosses the rectangle's sides, the
// pieces beside the rectangle pressed onto its side (they keep the winding of what lies inside) and those
// above or below it left out.
void addClippedCurve(VectorEdgeBuilder& builder, const CurveSegment& c, const SRECT& r) {
  auto inside = [&](int32_t x, int32_t y) { return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax; };
  // A straight segment gets its midpoint as control point, so the quadratic formulas below cover
  // it as well.
  const double cx = c.straight ? (double(c.x0) + c.x1) / 2 : c.cx, cy = c.straight ? (double(c.y0) + c.y1) / 2 : c.cy;
  // A quadratic curve stays within the triangle of its three points. With all three inside the
  // rectangle there is nothing to cut.
  if (inside(c.x0, c.y0) && inside(c.x1, c.y1) && inside(int32_t(cx), int32_t(cy))) {
    builder.addCurve(c);
    return;
  }
  // Holds 0, at most two crossings for each of the four sides, and 1: ten entries at the most.
  // take() stops at nine so that the closing 1 has room.
  double ts[10];
  int n = 0;
  ts[n++] = 0;
  auto crossings = [&](double p0, double p1, double p2, double v) {
    // Coefficients of a*t*t + b*t + k = 0, where the curve meets the line at `v`. For 0, 50, 100
    // and v = 25, a is 0, b is 100 and k is -25, so t is 0.25.
    const double a = p0 - 2 * p1 + p2, b = 2 * (p1 - p0), k = p0 - v;
    // Each put in order as it comes (two at most a side): a sort over the array let the compiler see a range
    // longer than it is.
    auto take = [&](double t) {
      // Crossings at the very ends are dropped, because 0 and 1 are in the list already.
      if (!(t > 1e-9 && t < 1 - 1e-9) || n >= 9) return;
      int i = n++;
      for (; i > 1 && ts[i - 1] > t; --i) ts[i] = ts[i - 1];
      ts[i] = t;
    };
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(b) > 1e-12) take(-k / b);
      return;
    }
    const double d = b * b - 4 * a * k;
    // The curve does not reach this side's line.
    if (d < 0) return;
    take((-b + std::sqrt(d)) / (2 * a));
    take((-b - std::sqrt(d)) / (2 * a));
  };
  crossings(c.x0, cx, c.x1, r.xmin);
  crossings(c.x0, cx, c.x1, r.xmax);
  crossings(c.y0, cy, c.y1, r.ymin);
  crossings(c.y0, cy, c.y1, r.ymax);
  ts[n++] = 1;
  auto at = [&](double t, double p0, double p1, double p2) {
    return (1 - t) * (1 - t) * p0 + 2 * t * (1 - t) * p1 + t * t * p2;
  };
  auto clampX = [&](double v) { return std::clamp(v, double(r.xmin), double(r.xmax)); };
  auto clampY = [&](double v) { return std::clamp(v, double(r.ymin), double(r.ymax)); };
  // Between two neighbouring cuts the curve crosses no side, so the midpoint tells where the whole
  // piece lies.
  for (int i = 0; i + 1 < n; ++i) {
    const double t0 = ts[i], t1 = ts[i + 1];
    if (t1 - t0 < 1e-9) continue;
    const double my = at((t0 + t1) / 2, c.y0, cy, c.y1);
    if (my < r.ymin || my > r.ymax) continue;  // above or below: no scanline of the rectangle meets it
    // The piece's own control point: the curve's blossom at (t0, t1).
    auto control = [&](double p0, double p1, double p2) {
      return p0 * (1 - t0) * (1 - t1) + p1 * ((1 - t0) * t1 + t0 * (1 - t1)) + p2 * t0 * t1;
    };
    auto round = [](double v) { return int32_t(std::lround(v)); };
    CurveSegment piece;
    // The outer ends come from the curve's own integer points, not from the formula, so the
    // outline's neighbouring curves still meet exactly.
    piece.x0 = i == 0 ? int32_t(clampX(c.x0)) : round(clampX(at(t0, c.x0, cx, c.x1)));
    piece.y0 = i == 0 ? int32_t(clampY(c.y0)) : round(clampY(at(t0, c.y0, cy, c.y1)));
    piece.x1 = i + 2 == n ? int32_t(clampX(c.x1)) : round(clampX(at(t1, c.x0, cx, c.x1)));
    piece.y1 = i + 2 == n ? int32_t(clampY(c.y1)) : round(clampY(at(t1, c.y0, cy, c.y1)));
    // Pressing the control point as well makes a piece beside the rectangle a vertical line on its
    // side.
    piece.cx = round(clampX(control(c.x0, cx, c.x1)));
    piece.cy = round(clampY(control(c.y0, cy, c.y1)));
    piece.straight = c.straight;
    builder.addCurve(piece);
  }
}

// One glyph of static or placed text: its image where the setup makes one, else its outline as edges in `fill`
// (cut to `clip`, sub-pixels, when given). `t` takes text twips to the device. False when the glyph's font is
// damaged: its movie is aborted and the text stops there.
bool addGlyph(const StaticGlyph& g, const double t[6], FillStyle* fill, uint32_t imageColor, int32_t swfVersion,
              StaticTextRenderData& data, const StaticImageSetup* images, const SRECT* clip = nullptr,
              int32_t renderScale = 1) {
  // The image path has three outcomes that finish the glyph here; any other result falls through
  // to the outline below.
  if (images) {
    StaticGlyphPixels px;
    StaticGlyphPath path = staticGlyphPixels(*images, g, imageColor, &px);
    if (path == StaticGlyphPath::Damaged) {
      abortMovieOf(g.font);
      return false;
    }
    if (path == StaticGlyphPath::Nothing) return true;
    if (path == StaticGlyphPath::Image) {
      addGlyphImage(data, px, imageColor);
      return true;
    }
  }
  const int64_t offset = glyphShapeOffset(g.font, g.index);
  if (offset < 0) {
    abortMovieOf(g.font);
    return false;
  }
  // A shape offset past the body draws nothing, and the text goes on.
  if (offset >= g.font->bodyLength) return true;
  // Glyph units to text twips (scale at the pen), then to the device.
  const double s = double(g.height) / g.em;
  FixedMatrix m;
  m.mode = MatrixMode::Fixed16;
  // The limit of 2^30 either way keeps a far-off pen from overflowing the int32.
  int32_t tx = int32_t(std::clamp(std::lround(g.x * t[0] + g.y * t[2] + t[4]), -0x40000000L, 0x40000000L));
  int32_t ty = int32_t(std::clamp(std::lround(g.x * t[1] + g.y * t[3] + t[5]), -0x40000000L, 0x40000000L));
  // Snapping moves just the origin; the outline's scale stays as it is.
  if (g.snapped) tx = snapGlyphToPixel(tx, renderScale), ty = snapGlyphToPixel(ty, renderScale);
  FixedMatrix::set(m, tx, ty, s * t[0], s * t[1], s * t[2], s * t[3]);
  ShapeParser parser(g.font->movie, static_cast<const uint8_t*>(g.font->body), int32_t(offset), g.font->bodyLength,
                     m);
  // Glyph shapes name fill 1 of style arrays they do not have; the record's colour is their fill.
  parser.lenientIndices = true;
  parser.readGlyphHeader();
  VectorEdgeBuilder builder(data.edgeList(), swfVersion);
  // Outlines fill on the left side only.
  builder.leftFill = fill;
  builder.rightFill = nullptr;
  builder.sideByte = 1;
  ShapeEdge e;
  for (;;) {
    const int r = parser.readRecord(&e);
    // Checked before `r` is used. Edges filed up to this point stay in `data`.
    if (parser.reader().hasError()) {
      abortMovieOf(g.font);
      return false;
    }
    if (r == ShapeParser::kEnd) return true;
    if (r != ShapeParser::kEdge) continue;
    const CurveSegment curve{e.start.x, e.start.y, e.control.x, e.control.y, e.anchor.x, e.anchor.y, e.straight};
    if (clip) addClippedCurve(builder, curve, *clip);
    else builder.addCurve(curve);
  }
}

}  // namespace

// Files the highlights and glyphs of a text in the order of its records, then the image run, then
// links the edges. `images` is null when outlines are wanted throughout.
void buildStaticTextEdges(const CharacterRecord* text, const TransformState& state, int32_t swfVersion,
                          StaticTextRenderData& data, const StaticImageSetup* images, int32_t renderScale,
                          const TextSelectionRecord* selection) {
  StaticTextWalker walker(text);
  double node6[6], text6[6];
  FixedMatrix::toDoubles(node6, state.matrix);
  FixedMatrix::toDoubles(text6, walker.textMatrix());
  // Text twips to device: the text matrix, then the node's.
  double t[6] = {text6[0] * node6[0] + text6[1] * node6[2], text6[0] * node6[1] + text6[1] * node6[3],
                 text6[2] * node6[0] + text6[3] * node6[2], text6[2] * node6[1] + text6[3] * node6[3],
                 text6[4] * node6[0] + text6[5] * node6[2] + node6[4],
                 text6[4] * node6[1] + text6[5] * node6[3] + node6[5]};
  FillStyle* fill = nullptr;
  // Made before any glyph colour, so the highlight gets the lowest index and depth.
  FillStyle* highlight = selection && selection->selectedCount > 0
                             ? solidFill(data, selection->color, state.colorTransform)
                             : nullptr;
  StaticGlyph g;
  uint32_t imageColor = 0;
  while (walker.next(&g)) {
    // A text can have more glyphs than the selection was made for; those past its length are not
    // highlighted.
    if (highlight && g.number < selection->length && selection->selected[size_t(g.number)]) {
      SRECT cell;
      // Fonts without layout data have no cell, so their glyphs show no highlight.
      if (glyphCellBounds(g.font, g.index, &cell) && cell.xmin < cell.xmax && cell.ymin < cell.ymax) {
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        double m[6], glyph6[6];
        staticGlyphMatrix(g, walker.textMatrix(), identity, glyph6);
        // Font units to the device: the glyph's matrix, then the node's.
        m[0] = glyph6[0] * node6[0] + glyph6[1] * node6[2];
        m[1] = glyph6[0] * node6[1] + glyph6[1] * node6[3];
        m[2] = glyph6[2] * node6[0] + glyph6[3] * node6[2];
        m[3] = glyph6[2] * node6[1] + glyph6[3] * node6[3];
        m[4] = glyph6[4] * node6[0] + glyph6[5] * node6[2] + node6[4];
        m[5] = glyph6[4] * node6[1] + glyph6[5] * node6[3] + node6[5];
        // The box reaches 32 font units past the cell on each side. In a 1024-unit font at a
        // height of 240 that is 32 * 240 / 1024 = 7.5 twips.
        const double xs[4] = {cell.xmin - 32.0, cell.xmax + 32.0, cell.xmax + 32.0, cell.xmin - 32.0};
        const double ys[4] = {cell.ymin - 32.0, cell.ymin - 32.0, cell.ymax + 32.0, cell.ymax + 32.0};
        int32_t px[4], py[4];
        for (int i = 0; i < 4; ++i) {
          px[i] = int32_t(std::clamp(std::lround(m[0] * xs[i] + m[2] * ys[i] + m[4]), -0x40000000L, 0x40000000L));
          py[i] = int32_t(std::clamp(std::lround(m[1] * xs[i] + m[3] * ys[i] + m[5]), -0x40000000L, 0x40000000L));
        }
        VectorEdgeBuilder builder(data.edgeList(), swfVersion);
        builder.leftFill = highlight;
        builder.rightFill = nullptr;
        builder.sideByte = 1;
        for (int i = 0; i < 4; ++i) {
          // Wraps from the last corner to the first, which closes the outline.
          const int j = (i + 1) % 4;
          builder.addCurve(CurveSegment{px[i], py[i], px[i], py[i], px[j], py[j], true});
        }
      }
    }
    // Glyphs share a fill until the colour changes. Testing for null covers a text whose records
    // set no colour.
    if (g.colorChanged || !fill) {
      fill = solidFill(data, g.color, state.colorTransform);
      // Images take the transformed colour with straight alpha, while solidFill multiplies the
      // fill's channels by alpha.
      imageColor = state.colorTransform.flags ? ColorTransformRecord::applyToColor(state.colorTransform, g.color)
                                              : g.color;
    }
    // Skipped after the colour step, because the change flag comes with one glyph only and would
    // be lost with it.
    if (!g.font) continue;
    // Damage ends the glyphs, but what was filed before it is still completed and linked below.
    if (!addGlyph(g, t, fill, imageColor, swfVersion, data, images)) break;
  }
  // A run exists only when addGlyph was given `images`, so the pointer is set here.
  if (data.run) fileGlyphRun(data, images->displayMode == 1, renderScale);
  linkEdges(data.edgeList());
}

namespace {

// Cuts a glyph image to `clip` (device pixels); one wholly outside keeps no pixels. Images whose rows are
// run-length words are only cut by rows.
void clipGlyphEntry(GlyphEntry& e, const SRECT& clip) {
  // Bytes per pixel; 0 marks rows that cannot be entered in the middle.
  const int32_t bytes = e.image.format == GlyphImage::kCoverage ? 1 : e.image.format == GlyphImage::kColor ? 4 : 0;
  const int32_t left = bytes ? std::max(e.x0, clip.xmin) : e.x0;
  const int32_t right = bytes ? std::min(e.x0 + e.image.width, clip.xmax) : e.x0 + e.image.width;
  const int32_t top = std::max(e.y0, clip.ymin), bottom = std::min(e.y0 + e.image.height, clip.ymax);
  // The two tests on e.x0 are for images not cut sideways, whose `left` and `right` ignore the
  // clip.
  if (left >= right || top >= bottom || e.x0 >= clip.xmax || e.x0 + e.image.width <= clip.xmin) {
    e.image.width = e.image.height = 0;
    return;
  }
  // The pixels stay where they are and the stride is unchanged. Cutting 2 rows and 4 columns from
  // a coverage image of stride 16 moves the pointer by 2 * 16 + 4 = 36 bytes.
  e.image.data += int64_t(top - e.y0) * e.image.stride + int64_t(left - e.x0) * bytes;
  e.image.width = right - left;
  e.image.height = bottom - top;
  e.x0 = left;
  e.y0 = top;
}

}  // namespace

// Rounds to the nearest multiple of `scale`, halves upward: with scale 4, 5 becomes 4, 6 becomes 8
// and -6 becomes -4. Below 2 there are no sub-pixels to round away.
int32_t snapGlyphToPixel(int32_t units, int32_t scale) {
  if (scale < 2) return units;
  const int64_t v = int64_t(units) + scale / 2;
  // C++ division rounds toward zero, so negative values take the second form to round down.
  return int32_t(std::clamp<int64_t>((v >= 0 ? v / scale : -((-v + scale - 1) / scale)) * scale, INT32_MIN, INT32_MAX));
}

// Like buildStaticTextEdges, but for glyphs already laid out, with rectangles beneath them and an
// optional clip in whole pixels.
void buildPlacedGlyphEdges(const std::vector<StaticGlyph>& glyphs, const std::vector<PlacedTextRect>& rects,
                           const TransformState& state, int32_t swfVersion, StaticTextRenderData& data,
                           const StaticImageSetup* images, int32_t renderScale, const SRECT* clipPixels) {
  double t[6];
  FixedMatrix::toDoubles(t, state.matrix);
  auto device = [&](double x, double y, int32_t* px, int32_t* py) {
    *px = int32_t(std::clamp(std::lround(t[0] * x + t[2] * y + t[4]), -0x40000000L, 0x40000000L));
    *py = int32_t(std::clamp(std::lround(t[1] * x + t[3] * y + t[5]), -0x40000000L, 0x40000000L));
  };
  // Backgrounds, borders and underlines first: the glyphs lie over them.
  for (const PlacedTextRect& r : rects) {
    if (r.rect.xmin >= r.rect.xmax || r.rect.ymin >= r.rect.ymax) continue;
    FillStyle* fill = solidFill(data, r.color, state.colorTransform);
    const double xs[4] = {double(r.rect.xmin), double(r.rect.xmax), double(r.rect.xmax), double(r.rect.xmin)};
    const double ys[4] = {double(r.rect.ymin), double(r.rect.ymin), double(r.rect.ymax), double(r.rect.ymax)};
    int32_t px[4], py[4];
    for (int i = 0; i < 4; ++i) device(xs[i], ys[i], &px[i], &py[i]);
    VectorEdgeBuilder builder(data.edgeList(), swfVersion);
    builder.leftFill = fill;
    builder.rightFill = nullptr;
    builder.sideByte = 1;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      builder.addCurve(CurveSegment{px[i], py[i], px[i], py[i], px[j], py[j], true});
    }
  }
  FillStyle* fill = nullptr;
  uint32_t fillColor = 0, imageColor = 0;
  // Outlines are cut in sub-pixels, so the clip is scaled up for them.
  const SRECT clipSub = clipPixels ? SRECT{clipPixels->xmin * renderScale, clipPixels->xmax * renderScale,
                                           clipPixels->ymin * renderScale, clipPixels->ymax * renderScale}
                                   : SRECT{0, 0, 0, 0};
  for (const StaticGlyph& g : glyphs) {
    // Compares colours instead of reading colorChanged, so the glyph list does not have to carry
    // that flag.
    if (!fill || g.color != fillColor) {
      fill = solidFill(data, g.color, state.colorTransform);
      fillColor = g.color;
      imageColor = state.colorTransform.flags ? ColorTransformRecord::applyToColor(state.colorTransform, g.color)
                                              : g.color;
    }
    if (!g.font) continue;
    if (clipPixels) {
      // Glyphs wholly outside are left out.
      int32_t ax, ay, bx, by;
      // The box is a rough one around the pen: one height to the left, two above, two to the right
      // and one below.
      device(g.x - g.height, g.y - 2 * g.height, &ax, &ay);
      device(g.x + 2 * g.height, g.y + g.height, &bx, &by);
      const SRECT box{std::min(ax, bx) / renderScale, std::max(ax, bx) / renderScale + 1,
                      std::min(ay, by) / renderScale, std::max(ay, by) / renderScale + 1};
      if (box.xmax <= clipPixels->xmin || box.xmin >= clipPixels->xmax || box.ymax <= clipPixels->ymin ||
          box.ymin >= clipPixels->ymax)
        continue;
    }
    if (!addGlyph(g, t, fill, imageColor, swfVersion, data, images, clipPixels ? &clipSub : nullptr, renderScale))
      break;
  }
  // addGlyph cuts outlines but not images, so those are cut here, before fileGlyphRun takes the
  // run's bounds.
  if (data.run && clipPixels)
    for (GlyphEntry& e : data.run->glyphs) clipGlyphEntry(e, *clipPixels);
  if (data.run) fileGlyphRun(data, images && images->displayMode == 1, renderScale);
  linkEdges(data.edgeList());
}

void addGlyphImage(StaticTextRenderData& data, const StaticGlyphPixels& px, uint32_t argb) {
  // The data takes over the cache reference and releases it in its destructor; the entry's pixel
  // pointer depends on it.
  data.images.push_back(px.hold);
  // The run is made with the first image, so a null `run` means that there are no images to file.
  if (!data.run) data.run = std::make_unique<GlyphRun>();
  GlyphEntry entry;
  entry.x0 = px.left;
  entry.y0 = px.top;
  entry.argb = argb;
  entry.lcdPhase = px.lcdPhase;
  entry.image.format = px.lcd ? GlyphImage::kLcd : GlyphImage::kCoverage;
  entry.image.width = px.width;
  entry.image.height = px.height;
  entry.image.stride = px.stride;
  entry.image.data = px.data;
  data.run->glyphs.push_back(entry);
}

void placeDeviceImage(StaticTextRenderData& data, int32_t x, int32_t y, int32_t width, int32_t height,
                      std::vector<uint32_t> pixels, int32_t renderScale) {
  // Moved into `data` before the entry takes its pointer. `devicePixels` must not be resized or
  // replaced while the run is in use.
  data.devicePixels = std::move(pixels);
  data.run = std::make_unique<GlyphRun>();
  GlyphEntry entry;
  entry.x0 = x;
  entry.y0 = y;
  entry.image.format = GlyphImage::kColor;
  entry.image.width = width;
  entry.image.height = height;
  entry.image.stride = width * 4;
  entry.image.data = reinterpret_cast<const uint8_t*>(data.devicePixels.data());
  data.run->glyphs.push_back(entry);
  fileGlyphRun(data, false, renderScale);
  linkEdges(data.edgeList());
}

// The closing step for data filled directly through addGlyphImage. Call it once, after the last
// image.
void fileGlyphImages(StaticTextRenderData& data, int32_t renderScale) {
  if (data.run) fileGlyphRun(data, false, renderScale);
  linkEdges(data.edgeList());
}

const TextSelectionRecord* textSelectionOf(const DisplayNode* node) {
  // The instance holds the record without its type, so whatever is stored there must be a
  // TextSelectionRecord.
  return node ? static_cast<const TextSelectionRecord*>(node->instance().textSelection.get()) : nullptr;
}

namespace {

TextSelectionRecord* writableSelection(DisplayNode* node) {
  // Changes are made in place in the stored record. It is null until ensureTextSelection has made
  // one.
  return const_cast<TextSelectionRecord*>(textSelectionOf(node));
}

bool isStaticText(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  return c && c->kind == CharacterKind::StaticText;
}

}  // namespace

// Makes sure the node has a record for exactly `length` glyphs. A record of another length is
// replaced: its colour is carried over, its selected glyphs are not. False for a negative length
// or a node that is no static text.
bool ensureTextSelection(DisplayNode* node, int32_t length) {
  if (!isStaticText(node) || length < 0) return false;
  TextSelectionRecord* r = writableSelection(node);
  if (r && r->length == length) return true;
  auto made = std::make_shared<TextSelectionRecord>();
  if (r) made->color = r->color;
  made->length = length;
  made->selected.assign(size_t(length), 0);
  node->writableInstance().textSelection = std::move(made);
  return true;
}

void setTextSelectColor(DisplayNode* node, int32_t length, uint32_t argb) {
  if (!ensureTextSelection(node, length)) return;
  writableSelection(node)->color = argb;
  node->invalidate();
}

void setTextSelected(DisplayNode* node, int32_t length, int32_t first, int32_t last, bool value) {
  if (!ensureTextSelection(node, length)) return;
  TextSelectionRecord* r = writableSelection(node);
  // A range that does not fit is ignored as a whole, not cut to the text.
  if (first < 0 || first > last || last >= r->length) return;
  bool changed = false;
  for (int32_t i = first; i <= last; ++i) {
    uint8_t v = value ? 1 : 0;
    if (r->selected[size_t(i)] != v) r->selected[size_t(i)] = v, changed = true;
  }
  // Selecting what is already selected causes no redraw.
  if (!changed) return;
  // Has to follow each change of the flags: buildStaticTextEdges draws no highlight while the
  // count is 0.
  r->selectedCount = int32_t(std::count(r->selected.begin(), r->selected.end(), uint8_t(1)));
  node->invalidate();
}

// True as soon as one glyph of first..last is selected.
bool isTextSelected(const DisplayNode* node, int32_t first, int32_t last) {
  const TextSelectionRecord* r = isStaticText(node) ? textSelectionOf(node) : nullptr;
  if (!r || first < 0 || first > last || last >= r->length) return false;
  for (int32_t i = first; i <= last; ++i)
    if (r->selected[size_t(i)]) return true;
  return false;
}

void clearTextSelection(DisplayNode* node) {
  const TextSelectionRecord* r = textSelectionOf(node);
  if (!r) return;
  // Read before the reset, which may free the record.
  const bool shown = r->selectedCount > 0;
  node->writableInstance().textSelection.reset();
  if (shown) node->invalidate();
}

namespace {

// Device pictures larger than this draw outlines instead.
constexpr int64_t kMaxDevicePixels = 1 << 22;

// A DefineText of device fonts drawn by the platform into a picture of the
// node's device bounds, placed as one colour image of a glyph run (so it
// keeps its place among the other content); false when it cannot be drawn so.
bool buildDeviceTextImage(DisplayNode* node, const CharacterRecord* text, const TransformState& state,
                          int32_t renderScale, StaticTextRenderData& data) {
  if (!mayRenderDeviceText(text) || renderScale < 1) return false;
  // A mask or clip layer, on the node or on any parent, turns the picture down, and the text goes
  // on to the embedded glyphs.
  for (const DisplayNode* n = node; n; n = n->parent())
    if ((n->flags() & nodeflag::kIsMask) || n->instance().clipDepth != 0) return false;
  double node6[6];
  FixedMatrix::toDoubles(node6, state.matrix);
  double outer[6];
  // `state.matrix` leads to sub-pixels; the picture is made in whole pixels.
  for (int i = 0; i < 6; ++i) outer[i] = node6[i] / renderScale;
  if (outer[1] != 0 || outer[2] != 0 || !(outer[0] > 0) || !(outer[3] > 0)) return false;
  // The picture covers the text's bounds with a margin for glyphs that pass them.
  const SRECT& b = text->bounds;
  if (isEmptyRect(b)) return false;
  // Bounds 400 twips high at a scale of 0.05 are 20 pixels, which makes the margin 4 + 5 = 9
  // pixels.
  const double margin = 4 + 0.25 * (b.ymax - b.ymin) * outer[3];
  const double x0 = std::floor(b.xmin * outer[0] + outer[4] - margin), y0 = std::floor(b.ymin * outer[3] + outer[5] - margin);
  const double x1 = std::ceil(b.xmax * outer[0] + outer[4] + margin), y1 = std::ceil(b.ymax * outer[3] + outer[5] + margin);
  if (!std::isfinite(x0) || !std::isfinite(y0) || std::fabs(x0) > 1e7 || std::fabs(y0) > 1e7) return false;
  const double w = x1 - x0, h = y1 - y0;
  // The limit is 4,194,304 pixels, so 2048 by 2048 just fits. The negated test also refuses NaN
  // sizes.
  if (!(w >= 1 && h >= 1) || w * h > double(kMaxDevicePixels)) return false;
  // The fonts first: most DefineText is in embedded fonts, and needs no picture.
  if (!deviceTextDrawable(text)) return false;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
  CGBitmapContext context = CGBitmapContextCreate(pixels.data(), int32_t(w), int32_t(h), int32_t(w));
  // Moves the picture's corner to pixel 0, 0. x0 and y0 are whole numbers, so the glyphs keep
  // their sub-pixel positions.
  const double matrix[6] = {outer[0], 0, 0, outer[3], outer[4] - x0, outer[5] - y0};
  // Nothing has been put into `data` yet, so the caller can go on to the embedded glyphs with the
  // same object.
  if (!renderDeviceText(text, matrix, context, &state.colorTransform)) return false;
  data.devicePixels = std::move(pixels);
  data.run = std::make_unique<GlyphRun>();
  GlyphEntry entry;
  entry.x0 = int32_t(x0);
  entry.y0 = int32_t(y0);
  entry.image.format = GlyphImage::kColor;
  entry.image.width = int32_t(w);
  entry.image.height = int32_t(h);
  entry.image.stride = int32_t(w) * 4;
  entry.image.data = reinterpret_cast<const uint8_t*>(data.devicePixels.data());
  data.run->glyphs.push_back(entry);
  fileGlyphRun(data, false, renderScale);
  linkEdges(data.edgeList());
  return true;
}

}  // namespace

// Builds the node's render data and leaves it in the node's cache, which owns it; the returned
// pointer only borrows it. Null means that there is nothing to draw, though the cache is still set
// for static text.
NodeRenderData* renderStaticText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                                 bool fillsOnly) {
  (void)fillsOnly;
  CharacterRecord* text = node->character();
  if (!text || text->kind != CharacterKind::StaticText) return nullptr;
  auto data = std::make_unique<StaticTextRenderData>();
  data->geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  // Device fonts first; what they cannot draw takes the embedded glyphs.
  if (!data->geometryOnly && buildDeviceTextImage(node, text, state, renderScale, *data)) {
    // Taken before the move, after which `data` is empty.
    NodeRenderData* out = data.get();
    node->setRenderCache(std::move(data));
    return out->edges() ? out : nullptr;
  }
  // Hit tests and clips read outlines.
  StaticImageSetup images;
  // A geometry-only pass gets no images, so each glyph adds its outline.
  const bool useImages = !data->geometryOnly && staticImageSetup(node, text, state, renderScale, &images);
  buildStaticTextEdges(text, state, node->swfVersion(), *data, useImages ? &images : nullptr, renderScale,
                       textSelectionOf(node));
  NodeRenderData* out = data.get();
  node->setRenderCache(std::move(data));
  return out->edges() ? out : nullptr;
}

}  // namespace qz
