/*
 * Moves character and paragraph formats between a text field and a partial record whose `mask`
 * tells which members hold a value. Reading runs every property through one merge step, over a
 * range of characters or over the field's insertion format. Writing goes the other way: the two
 * `applyTo` overloads change one format object each, and the range and insertion versions call
 * them on the field's own formats. Stored lengths are twentieths of the record's units, so both
 * directions convert by 20. A range write ends by laying out the affected lines again, which must
 * follow the format changes.
 */
#include "text/fields/TextFormatRecord.h"

#include <algorithm>
#include <cmath>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// A walk's merge: a property is kept while every format of the range agrees on it.
struct Merge {
  TextFormatRecord& out;
  // Bits of properties already found to differ. Clearing the mask bit alone would not do: for bold
  // on, off, on, the third value would look like a first one and be stored again.
  uint32_t conflicting = 0;
  template <typename T>
  void take(TextFormatRecord::Bit bit, T& slot, const T& value) {
    if (conflicting & bit) return;
    if (!(out.mask & bit)) {
      slot = value;
      out.mask |= bit;
    } else if (!(slot == value)) {
      // The slot keeps the first value seen, so a reader must test the bit with `has` before using
      // the member.
      out.mask &= ~uint32_t(bit);
      conflicting |= bit;
    }
  }
};

std::string faceOf(const ECharFormat& f, int32_t swfVersion) {
  const PryleString& face = f.font->faceFor(swfVersion);
  return face.length() > 0 ? std::string(face.text(), size_t(face.length())) : std::string();
}

// Negative sizes count twentieths of a point and positive ones tenths: -240 and 120 both give 12.
// The division drops fractions, so -250 gives 12 as well.
int32_t pointsOf(int32_t size) { return size < 0 ? -size / 20 : size / 10; }

void mergeChar(Merge& m, const ECharFormat& f, int32_t v) {
  TextFormatRecord& r = m.out;
  m.take(TextFormatRecord::kFont, r.font, faceOf(f, v));
  m.take(TextFormatRecord::kUrl, r.url, std::string(f.url.length() > 0 ? f.url.text() : "", size_t(f.url.length())));
  m.take(TextFormatRecord::kTarget, r.target, std::string(f.target));
  m.take(TextFormatRecord::kBold, r.bold, (f.flags & ECharFormat::kBold) != 0);
  m.take(TextFormatRecord::kItalic, r.italic, (f.flags & ECharFormat::kItalic) != 0);
  m.take(TextFormatRecord::kUnderline, r.underline, (f.flags & ECharFormat::kUnderline) != 0);
  m.take(TextFormatRecord::kKerning, r.kerning, (f.flags & ECharFormat::kKerning) != 0);
  m.take(TextFormatRecord::kLetterSpacing, r.letterSpacing, f.letterSpacing / 20.0);
  m.take(TextFormatRecord::kSize, r.size, pointsOf(f.size));
  m.take(TextFormatRecord::kColor, r.color, int32_t(f.color & 0xFFFFFF));
}

void mergeParagraph(Merge& m, const ParagraphFormat& p) {
  TextFormatRecord& r = m.out;
  m.take(TextFormatRecord::kAlign, r.align, p.align);
  // Whole pixels only: a margin of 30 reads as 1, and applying that record writes back 20.
  m.take(TextFormatRecord::kLeftMargin, r.leftMargin, p.leftMargin / 20);
  m.take(TextFormatRecord::kRightMargin, r.rightMargin, p.rightMargin / 20);
  m.take(TextFormatRecord::kIndent, r.indent, p.indent / 20);
  m.take(TextFormatRecord::kBlockIndent, r.blockIndent, int32_t(p.blockIndent / 20));
  m.take(TextFormatRecord::kLeading, r.leading, p.leading / 20);
  m.take(TextFormatRecord::kBullet, r.bullet, p.bullet);
  m.take(TextFormatRecord::kTabStops, r.tabStops, p.tabStops);
}

}  // namespace

TextFormatRecord TextFormatRecord::fromRange(const TextFieldCore& field, int64_t begin, int64_t end) {
  TextFormatRecord r;
  begin = std::clamp<int64_t>(begin, 0, field.textLength);
  end = std::clamp<int64_t>(end, 0, field.textLength);
  if (begin >= end) return r;
  Merge m{r};
  const int32_t v = field.governingSwfVersion();
  int64_t at = 0;
  // Format indices are unsigned 16-bit in the records, so -1 matches none and the first character
  // in range is merged. Later characters are merged only where the index changes, since a repeat
  // cannot alter the result.
  int32_t lastChar = -1, lastPara = -1;
  for (const auto& line : field.lines) {
    for (const CharRecord& c : line->chars) {
      if (at >= begin && at < end) {
        if (c.charFormat != lastChar) mergeChar(m, field.charFormat(c.charFormat), v);
        if (c.paraFormat != lastPara) mergeParagraph(m, field.paragraphFormat(c.paraFormat));
        lastChar = c.charFormat;
        lastPara = c.paraFormat;
      }
      // Counts every record, line breaks included, also outside the range, so `at` stays a
      // position in the whole text.
      ++at;
    }
  }
  return r;
}

TextFormatRecord TextFormatRecord::fromInsertion(const TextFieldCore& field) {
  TextFormatRecord r;
  Merge m{r};
  mergeChar(m, field.newTextFormat, field.governingSwfVersion());
  mergeParagraph(m, field.defaultParagraph);
  return r;
}

void TextFormatRecord::applyTo(ECharFormat& f, int32_t v, bool largeSizes) const {
  if (has(kFont)) f.setFace(font.c_str(), v);
  if (has(kSize)) {
    int64_t twips = int64_t(size) * 20;
    // Without `largeSizes`, 126 points (2520) passes unchanged, while 127 and above all become
    // 2540, which is 127 points.
    if (twips >= 2537 && !largeSizes) twips = 2540;
    // Stored negative, the form `pointsOf` divides by 20. The lower bound turns zero or negative
    // sizes into one point.
    f.size = int32_t(-std::clamp<int64_t>(twips, 20, INT32_MAX));
    f.invalidateMetrics();
  }
  // An unset bit leaves the format's flag as it was; a set bit with a false value clears it.
  auto flag = [&](Bit bit, bool on, uint32_t value) {
    if (!has(bit)) return;
    f.flags = on ? (f.flags | value) : (f.flags & ~value);
    f.invalidateMetrics();
  };
  flag(kBold, bold, ECharFormat::kBold);
  flag(kItalic, italic, ECharFormat::kItalic);
  flag(kUnderline, underline, ECharFormat::kUnderline);
  flag(kKerning, kerning, ECharFormat::kKerning);
  if (has(kLetterSpacing)) {
    // Rounded to the nearest twentieth: 1.26 pixels becomes 25 and reads back as 1.25.
    f.letterSpacing = int32_t(std::rint(letterSpacing * 20));
    f.invalidateMetrics();
  }
  // The top byte is forced to opaque: 0x336699 is stored as 0xFF336699.
  if (has(kColor)) f.color = uint32_t(color) | 0xFF000000u;
  if (has(kUrl)) f.setUrl(url.c_str(), v >= 8);
  if (has(kTarget)) f.setTarget(target.c_str());
}

void TextFormatRecord::applyTo(ParagraphFormat& p) const {
  if (has(kAlign)) p.align = align;
  if (has(kLeftMargin)) p.leftMargin = leftMargin * 20;
  if (has(kRightMargin)) p.rightMargin = rightMargin * 20;
  if (has(kIndent)) p.indent = indent * 20;
  if (has(kLeading)) p.leading = leading * 20;
  if (has(kBlockIndent)) p.blockIndent = uint32_t(blockIndent * 20);
  if (has(kTabStops)) p.tabStops = tabStops;
  if (has(kBullet)) p.bullet = bullet;
}

void TextFormatRecord::applyToRange(TextFieldCore& field, int64_t begin, int64_t end, bool largeSizes) const {
  begin = std::clamp<int64_t>(begin, 0, field.textLength);
  end = std::clamp<int64_t>(end, 0, field.textLength);
  if (begin >= end) return;
  const int32_t v = field.governingSwfVersion();
  int64_t at = 0;
  // These remember the last index replaced and `newChar` and `newPara` its replacement, so a run
  // of equally formatted characters is converted and interned once.
  int32_t oldChar = -1, oldPara = -1;
  uint16_t newChar = 0, newPara = 0;
  int32_t firstLine = -1, lastLine = -1;
  for (size_t i = 0; i < field.lines.size(); ++i) {
    FieldLine& line = *field.lines[i];
    const int64_t start = at;
    at += line.count();
    // A line ending exactly at `begin` holds none of the range. With lines of 5 and 4 characters
    // and the range 5 to 7, the first is skipped and the second changes at offsets 0 and 1.
    if (at <= begin) continue;
    if (start >= end) break;
    for (int32_t k = int32_t(std::max<int64_t>(begin - start, 0)); k < line.count() && start + k < end; ++k) {
      CharRecord& c = line.chars[size_t(k)];
      if (c.charFormat != oldChar) {
        oldChar = c.charFormat;
        // Edited as a copy, because characters outside the range may use the same index.
        ECharFormat copy = field.charFormat(c.charFormat);
        applyTo(copy, v, largeSizes);
        newChar = field.internCharFormat(copy);
      }
      if (c.paraFormat != oldPara) {
        oldPara = c.paraFormat;
        ParagraphFormat copy = field.paragraphFormat(c.paraFormat);
        applyTo(copy);
        newPara = field.internParagraphFormat(copy);
      }
      c.charFormat = newChar;
      c.paraFormat = newPara;
    }
    line.invalidate();
    if (firstLine < 0) firstLine = int32_t(i);
    lastLine = int32_t(i);
  }
  if (firstLine < 0) return;
  // Placed again from the line before the first changed one (a narrower word
  // may move back onto it); the formats of the other lines did not change.
  field.maxLineWidth = -1;
  const int32_t from = std::max(firstLine - 1, 0);
  if (v >= 8) {
    const int32_t before = field.lineCount();
    const int32_t kept = field.relayoutParagraphs(from, lastLine);
    if (field.lineCount() != before && kept > 0) field.relayoutFrom(field.lineCount() - kept, 0);
  } else if (v >= 6) {
    field.relayoutFrom(from, 0);
  } else {
    // Line by line up to the last changed one.
    field.relayoutFrom(from, std::max(field.lineCount() - 1 - lastLine, 0));
  }
}

// Text already in the field keeps its formats, and no layout is run here.
void TextFormatRecord::applyToInsertion(TextFieldCore& field, bool largeSizes) const {
  applyTo(field.newTextFormat, field.governingSwfVersion(), largeSizes);
  applyTo(field.defaultParagraph);
  // A format set while an import's open tags are carried is also what the next import starts from.
  if (field.htmlFormatCarried) {
    applyTo(field.htmlBaseFormat, field.governingSwfVersion(), largeSizes);
    applyTo(field.htmlBaseParagraph);
  }
  field.maxLineWidth = -1;
}

}  // namespace qz
