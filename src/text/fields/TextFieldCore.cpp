/*
 * Holds a text field's content as lines of character records and answers the questions that layout
 * and editing ask about it. Text comes in as bytes, is decoded by the governing SWF version,
 * turned into records that carry indices into two format tables, split into lines at breaks, and
 * then laid out. The line edits here keep the field's running text length in step, so position
 * lookups can rely on it. Character format indices last until the whole text is next replaced,
 * when that table is rebuilt and renumbered. The later functions decide where lines may break and
 * words end, and scale lengths into layout units.
 */
#include "text/fields/TextFieldCore.h"

#include <algorithm>
#include <cmath>

#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "player/legacy/LegacyRuntime.h"
#include "text/fields/LineBreak.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {

namespace {

// One hook for all fields. While it is null, replaceAllRecords lays the text out with
// relayoutFrom.
TextFieldCore::LinePlacement gLinePlacement = nullptr;

bool isBreak(char16_t c) { return c == 10 || c == 13; }

}  // namespace

// Takes effect at the next whole text replacement; lines already placed are not redone here.
// Passing null goes back to relayoutFrom.
void TextFieldCore::setLinePlacement(LinePlacement placement) { gLinePlacement = placement; }

// The records must not point into this line's own chars, since inserting may move that storage. A
// position outside the line is pulled to its nearest end.
void FieldLine::insert(int32_t at, const CharRecord* records, int32_t count) {
  if (count <= 0) return;
  at = std::clamp(at, 0, this->count());
  chars.insert(chars.begin() + at, records, records + count);
  owner->textLength += count;
  invalidate();
}

// Unlike insert, a position outside the line does nothing. A count reaching past the end is
// trimmed: in a line of 5, removing 10 from position 3 takes 2.
void FieldLine::remove(int32_t at, int32_t count) {
  if (at < 0 || count <= 0 || at >= this->count()) return;
  count = std::min(count, this->count() - at);
  chars.erase(chars.begin() + at, chars.begin() + at + count);
  owner->textLength -= count;
  invalidate();
}

// The returned pointer stays good when lines before or after it come and go, because the list
// moves owning pointers and not the lines themselves.
FieldLine* TextFieldCore::insertLine(int32_t at) {
  at = std::clamp(at, 0, lineCount());
  auto line = std::make_unique<FieldLine>(this);
  FieldLine* made = line.get();
  // Adds up how many later lines had to shift: inserting at 2 among 5 lines adds 3.
  lineMoves += uint64_t(lineCount() - at);
  lines.insert(lines.begin() + at, std::move(line));
  return made;
}

// Both ends are inclusive. An empty list gives last = -1, so nothing is done.
void TextFieldCore::removeLines(int32_t first, int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, lineCount() - 1);
  if (last < first) return;
  // The lines are erased whole, without passing through FieldLine::remove, so their characters
  // must be taken off the total here.
  for (int32_t i = first; i <= last; ++i) textLength -= lines[size_t(i)]->count();
  lineMoves += uint64_t(lineCount() - 1 - last);
  lines.erase(lines.begin() + first, lines.begin() + last + 1);
}

void TextFieldCore::applyDefinition(const EditTextDefinition& d) {
  // The low 16 bits come from the definition; the bits above them keep their present state.
  flags = (flags & ~0xFFFFu) | d.flags;
  if (flags & kBorder) flags |= kDrawBackground;
  if (flags & kAutoSize) autoSize = 1;
  maxChars = (flags & kHasMaxLength) ? d.maxLength : 0;
  if (flags & kHasLayout) {
    // An HTML field keeps its present alignment, while the margins, indent and leading are taken
    // over in either case.
    if (!(flags & kHtml)) defaultParagraph.align = d.align;
    defaultParagraph.leftMargin = d.leftMargin;
    defaultParagraph.rightMargin = d.rightMargin;
    defaultParagraph.indent = d.indent;
    defaultParagraph.leading = d.leading;
  }
  variableName = d.variableName;
  hasInitialText = (flags & kHasText) != 0;
  // The text is only stored at this point; no lines are built from it.
  initialText = hasInitialText ? d.initialText : std::string();
  definitionStatus = d.status;
}

void TextFieldCore::setText(std::string_view text, bool asHtml) {
  formatChanged = false;
  if (asHtml && (flags & kHtml)) importHtmlText(text);
  else replaceAllText(text);
  // The scroll position and the selection are kept as far as the new text reaches.
  scrollLine = std::clamp(scrollLine, 0, std::max(maxScrollLine(), 0));
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  hScroll = std::clamp(hScroll, 0, std::max(maxHScroll(), 0));
  selectionStart = std::clamp<int64_t>(selectionStart, 0, textLength);
  selectionEnd = std::clamp<int64_t>(selectionEnd, 0, textLength);
  // A negative saved position is left as it is; the others are cut back to the new length.
  if (savedSelectionStart >= 0) savedSelectionStart = std::min(savedSelectionStart, textLength);
  if (savedSelectionEnd >= 0) savedSelectionEnd = std::min(savedSelectionEnd, textLength);
}

std::u16string TextFieldCore::decodeBytes(std::string_view text) const {
  std::u16string units;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  if (governingSwfVersion() >= 6) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so n units are enough; the surplus is
    // cut off after decoding.
    units.resize(n);
    const int32_t count = n ? utf8DecodeToUtf16(bytes, int32_t(n), units.data(), int32_t(n)) : 0;
    units.resize(size_t(std::max(count, 0)));
    // A sequence cut off by the end decodes to a 0 unit: it stands for a character that is not there.
    std::replace(units.begin(), units.end(), u'\0', char16_t(0xFFFD));
    return units;
  }
  for (size_t i = 0; i < n; ++i) {
    if (isDbcsLeadByte(bytes[i])) {
      // A lead byte with nothing after it is dropped.
      if (i + 1 >= n) break;
      // The pair is kept as one double-byte code, not converted to Unicode: bytes 0x82 0xA0 become
      // 0x82A0.
      units.push_back(char16_t(bytes[i] << 8 | bytes[i + 1]));
      ++i;
    } else {
      units.push_back(char16_t(bytes[i]));
    }
  }
  return units;
}

void TextFieldCore::replaceAllText(std::string_view text) {
  std::u16string units = decodeBytes(text);
  // Each CR is converted by itself, so a CR LF pair gives two breaks.
  std::replace(units.begin(), units.end(), u'\r', u'\n');
  replaceAllUnits(units);
}

void TextFieldCore::replaceAllUnits(std::u16string_view units) {
  removeImages(0, INT64_MAX);
  std::vector<CharRecord> records;
  records.reserve(units.size());
  // Interned before replaceAllRecords runs, which then renumbers the index inside its own copy of
  // the records.
  const uint16_t charIndex = internCharFormat(newTextFormat);
  const uint16_t paraIndex = internParagraphFormat(defaultParagraph);
  for (char16_t u : units) records.push_back(CharRecord{u, charIndex, paraIndex});
  replaceAllRecords(records);
}

void TextFieldCore::replaceAllRecords(const std::vector<CharRecord>& given) {
  dropLinkHover();
  removeLines(0, lineCount() - 1);
  // The line inserts below count the new text up again from zero.
  textLength = 0;
  maxLineWidth = -1;
  // The formats of the text replaced go with it: the table keeps its first
  // entry and those of the new text. It grew by every format any text set
  // ever had, each search of it slower, until new formats shared its last entry.
  std::vector<CharRecord> records = given;
  if (charFormats.size() > 1) {
    // Maps old indices to new ones, with UINT16_MAX for a format not met yet. Formats are kept in
    // order of first use: records using 3, 3, 1 end up with 1, 1, 2, behind the kept entry 0.
    std::vector<uint16_t> moved(charFormats.size(), UINT16_MAX);
    std::vector<std::unique_ptr<ECharFormat>> kept;
    moved[0] = 0;
    kept.push_back(std::move(charFormats[0]));
    for (CharRecord& r : records) {
      uint16_t& to = moved[std::min<size_t>(r.charFormat, moved.size() - 1)];
      if (to == UINT16_MAX) {
        to = uint16_t(kept.size());
        kept.push_back(std::move(charFormats[std::min<size_t>(r.charFormat, charFormats.size() - 1)]));
      }
      r.charFormat = to;
    }
    charFormats = std::move(kept);
  }
  FieldLine* line = insertLine(0);
  size_t start = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!isBreak(records[i].code)) continue;
    // The break stays as the last record of the line it ends.
    line->insert(line->count(), records.data() + start, int32_t(i + 1 - start));
    start = i + 1;
    // A line is opened after every break, even the last: "a" plus a break gives one line of two
    // records and one empty line. Empty text likewise has one empty line.
    line = insertLine(lineCount());
  }
  if (start < records.size()) line->insert(line->count(), records.data() + start, int32_t(records.size() - start));
  if (gLinePlacement) {
    gLinePlacement(*this, 0);
    return;
  }
  relayoutFrom(0, 0);
}

std::u16string TextFieldCore::textWithLineSeparators(std::u16string_view separator) const {
  std::u16string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    const FieldLine& line = *lines[i];
    // The break is replaced by the separator, which also follows a line that has no break of its
    // own.
    const int32_t n = line.count() - (line.endsWithBreak() ? 1 : 0);
    for (int32_t k = 0; k < n; ++k) out.push_back(char16_t(line.chars[size_t(k)].code));
  }
  return out;
}

TextFieldCore::TextFieldCore() { newTextFormat.init("Times New Roman", -240, 0, 0xFF000000, 51); }

// ---- Paragraph formats ----------------------------------------------------------------------

void ParagraphFormat::parseTabStops(std::string_view text) {
  // Characters other than digits and commas are skipped, so "12, 5a0" gives 12 and 50.
  tabStops.clear();
  if (text.empty()) return;
  int32_t value = 0;
  for (char c : text) {
    if (c == ',') {
      tabStops.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      // Unsigned arithmetic makes an overlong number wrap instead of overflowing a signed value.
      value = int32_t(uint32_t(value) * 10u + uint32_t(c - '0'));
    }
  }
  // The last number has no comma to close it. A trailing comma therefore adds a stop of 0: "100,"
  // gives 100 and 0.
  tabStops.push_back(value);
}

std::string ParagraphFormat::printTabStops() const {
  std::string out;
  for (size_t i = 0; i < tabStops.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(tabStops[i]);
  }
  return out;
}

// Both lists keep the same length and at least one entry; margins set before are cleared.
void ParagraphFormat::setLineMarginCount(uint32_t count) {
  count = std::max(count, 1u);
  lineLeftMargins.assign(count, 0);
  lineRightMargins.assign(count, 0);
}

void ParagraphFormat::growLineMargins(uint32_t line) {
  const size_t old = lineLeftMargins.size();
  if (line < old) return;
  const size_t grown = line > old + 10 ? size_t(line) + 10 : old + 10;
  lineLeftMargins.resize(grown, 0);
  lineRightMargins.resize(grown, 0);
}

bool ParagraphFormat::equals(const ParagraphFormat& a, const ParagraphFormat& b) {
  // The lists must match in length too, so one zero margin differs from two, though isDefault
  // accepts both.
  return a.lineLeftMargins == b.lineLeftMargins && a.lineRightMargins == b.lineRightMargins &&
         a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin && a.align == b.align &&
         a.indent == b.indent && a.blockIndent == b.blockIndent && a.bullet == b.bullet &&
         a.tabStops == b.tabStops && a.leading == b.leading;
}

bool ParagraphFormat::isDefault() const {
  auto zero = [](const std::vector<uint16_t>& v) {
    return std::all_of(v.begin(), v.end(), [](uint16_t m) { return m == 0; });
  };
  return zero(lineLeftMargins) && zero(lineRightMargins) && leftMargin == 0 && rightMargin == 0 && indent == 0 &&
         blockIndent == 0 && leading == 0 && tabStops.empty();
}

// ---- Format tables --------------------------------------------------------------------------

uint16_t TextFieldCore::internCharFormat(const ECharFormat& format) {
  // The first equal entry wins, so records with the same format normally share an index and can be
  // compared by it.
  for (size_t i = 0; i < charFormats.size(); ++i)
    if (ECharFormat::equals(*charFormats[i], format)) return uint16_t(i);
  // NOTE: the index is 16 bits wide; a table that would pass it shares its last entry.
  if (charFormats.size() > 0xFFFF) return 0xFFFF;
  charFormats.push_back(std::make_unique<ECharFormat>(format));
  return uint16_t(charFormats.size() - 1);
}

uint16_t TextFieldCore::internParagraphFormat(const ParagraphFormat& format) {
  for (size_t i = 0; i < paraFormats.size(); ++i)
    if (ParagraphFormat::equals(paraFormats[i], format)) return uint16_t(i);
  if (paraFormats.size() > 0xFFFF) return 0xFFFF;
  // replaceAllRecords does not prune this table, so paragraph indices survive a change of text.
  paraFormats.push_back(format);
  return uint16_t(paraFormats.size() - 1);
}

const ParagraphFormat& TextFieldCore::lineParagraph(int32_t line) const {
  // An empty line, such as the one after a final break, has no record to take a format from.
  if (line < 0 || line >= lineCount() || lines[size_t(line)]->chars.empty()) return defaultParagraph;
  return paragraphFormat(lines[size_t(line)]->chars[0].paraFormat);
}

void TextFieldCore::setTextColorAll(uint32_t color) {
  newTextFormat.color = color;
  newTextFormat.invalidateMetrics();
  if (htmlFormatCarried) htmlBaseFormat.color = color;
  // Recoloring the entries in place reaches every character without touching a record. Entries
  // that differed only in color become equal but stay separate.
  for (auto& f : charFormats) {
    f->color = color;
    f->invalidateMetrics();
  }
  for (auto& line : lines) line->invalidate();
}

uint16_t TextFieldCore::codeAt(int64_t index) const {
  if (index < 0 || index >= textLength) return 0;
  for (const auto& line : lines) {
    if (index < line->count()) return line->chars[size_t(index)].code;
    // What remains of the index is the offset into the next line: with lines of 4 and 3, index 5
    // becomes offset 1 in the second.
    index -= line->count();
  }
  return 0;
}

std::vector<std::pair<int64_t, int64_t>> TextFieldCore::textRuns(int64_t first, int64_t end) const {
  std::vector<std::pair<int64_t, int64_t>> runs;
  // A negative end means the end of the text; the range excludes its end.
  if (end < 0 || end > textLength) end = textLength;
  if (first < 0) first = 0;
  if (first >= end) return runs;
  int64_t at = 0;
  const CharRecord* previous = nullptr;
  for (const auto& line : lines) {
    for (const CharRecord& r : line->chars) {
      if (at >= first && at < end) {
        if (!previous || previous->charFormat != r.charFormat || previous->paraFormat != r.paraFormat)
          runs.emplace_back(at, at + 1);
        else
          runs.back().second = at + 1;
        // Set only inside the range, so the first character in it opens a run. Formats 0, 0, 1
        // over positions 1 to 3 give (1,2) and (2,3). Runs may cross lines.
        previous = &r;
      }
      ++at;
    }
  }
  return runs;
}

// ---- Line breaks ----------------------------------------------------------------------------

namespace {

// The pointer is good only until that line's characters change.
const CharRecord* unitRecordAt(const TextFieldCore& f, int64_t i) {
  if (i < 0 || i >= f.textLength) return nullptr;
  const auto [line, offset] = f.lineOf(i);
  if (line >= f.lineCount() || offset >= f.lines[size_t(line)]->count()) return nullptr;
  return &f.lines[size_t(line)]->chars[size_t(offset)];
}

bool breakBetweenRecords(const TextFieldCore& f, const CharRecord& at, const CharRecord* next) {
  const uint32_t p = at.code;
  const int32_t v = f.governingSwfVersion();
  if (v < 6) {
    const bool doubleByte =
        next && ((f.charFormat(at.charFormat).flags | f.charFormat(next->charFormat).flags) & ECharFormat::kDoubleByte);
    return legacyBreakAllowed(p, next ? next->code : 0, doubleByte);
  }
  // From SWF 6 on no break is allowed after the last character, whereas the legacy rules are asked
  // with a following code of 0.
  if (!next) return false;
  // From SWF 10 on only the character before the position decides.
  return breakAllowed(p, v >= 10 ? 0x61 : next->code, f.languageCode);
}

}  // namespace

bool TextFieldCore::isBreakAfter(int64_t i) const {
  const CharRecord* at = unitRecordAt(*this, i);
  return at && breakBetweenRecords(*this, *at, unitRecordAt(*this, i + 1));
}

bool TextFieldCore::isWordBoundaryAfter(int64_t i) const {
  const CharRecord* at = unitRecordAt(*this, i);
  return at && isWordBoundaryBetween(*at, unitRecordAt(*this, i + 1));
}

bool TextFieldCore::isWordBoundaryBetween(const CharRecord& at, const CharRecord* next) const {
  const uint16_t c = at.code;
  // The break characters are tested apart because breakBetweenRecords may refuse them, as it does
  // at the end of the text from SWF 6 on.
  if (c == 13 || c == 10 || breakBetweenRecords(*this, at, next)) return true;
  return c == 0x2D || c == 0x20;
}

TextFieldCore::~TextFieldCore() {
  // The table must still exist here, or variableTable must have been set to null before.
  if (variableTable) variableTable->textVariableRemove(this);
}

int32_t TextFieldCore::toLayoutUnits(int32_t v, bool vertical) const {
  // Zero and fields with embedded fonts need no scaling.
  if (v == 0 || usesEmbeddedFonts()) return v;
  // Float matrices from SWF 8 on; values a fixed scale cannot hold take the float path too.
  const bool outsideFixed = uint32_t(v) - 1 >= 65534u;
  // A negative value becomes a huge unsigned number, so it too takes the float path.
  if ((deviceMatrix.isFloat() && governingSwfVersion() >= 8) || outsideFixed) {
    FixedMatrix m = deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    const double scale = vertical ? m.floatD() : m.floatA();
    return roundToInt(scale * double(v));
  }
  FixedMatrix m = deviceMatrix;
  if (m.isFloat()) FixedMatrix::toFixed(m);
  const int64_t scale = vertical ? m.d : m.a;
  // The scale is 16.16 fixed point: 240 at 98304 (1.5) gives 360. The division drops the fraction,
  // where the float path rounds.
  return int32_t(scale * int64_t(int16_t(v & 0xFFFF)) / 65536);
}

}  // namespace qz
