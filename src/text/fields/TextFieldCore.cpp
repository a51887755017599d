#include "text/fields/TextFieldCore.h"

#include <algorithm>
#include <cmath>

#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {

namespace {

TextFieldCore::LinePlacement gLinePlacement = nullptr;

bool isBreak(char16_t c) { return c == 10 || c == 13; }

}  // namespace

void TextFieldCore::setLinePlacement(LinePlacement placement) { gLinePlacement = placement; }

void FieldLine::insert(int32_t at, const CharRecord* records, int32_t count) {
  if (count <= 0) return;
  at = std::clamp(at, 0, this->count());
  chars.insert(chars.begin() + at, records, records + count);
  owner->textLength += count;
  metricsValid = false;
}

void FieldLine::remove(int32_t at, int32_t count) {
  if (at < 0 || count <= 0 || at >= this->count()) return;
  count = std::min(count, this->count() - at);
  chars.erase(chars.begin() + at, chars.begin() + at + count);
  owner->textLength -= count;
  metricsValid = false;
}

FieldLine* TextFieldCore::insertLine(int32_t at) {
  at = std::clamp(at, 0, lineCount());
  auto line = std::make_unique<FieldLine>(this);
  FieldLine* made = line.get();
  lines.insert(lines.begin() + at, std::move(line));
  return made;
}

void TextFieldCore::removeLines(int32_t first, int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, lineCount() - 1);
  if (last < first) return;
  for (int32_t i = first; i <= last; ++i) textLength -= lines[size_t(i)]->count();
  lines.erase(lines.begin() + first, lines.begin() + last + 1);
}

void TextFieldCore::applyDefinition(const EditTextDefinition& d) {
  flags = (flags & ~0xFFFFu) | d.flags;
  if (flags & kBorder) flags |= kDrawBackground;
  if (flags & kAutoSize) autoSize = 1;
  maxChars = (flags & kHasMaxLength) ? d.maxLength : 0;
  if (flags & kHasLayout) {
    if (!(flags & kHtml)) defaultParagraph.align = d.align;
    defaultParagraph.leftMargin = d.leftMargin;
    defaultParagraph.rightMargin = d.rightMargin;
    defaultParagraph.indent = d.indent;
    defaultParagraph.leading = d.leading;
  }
  variableName = d.variableName;
  hasInitialText = (flags & kHasText) != 0;
  initialText = hasInitialText ? d.initialText : std::string();
  definitionStatus = d.status;
}

void TextFieldCore::setText(std::string_view text, bool asHtml) {
  if (asHtml && (flags & kHtml)) {
    importHtmlText(text);
    return;
  }
  replaceAllText(text);
}

std::u16string TextFieldCore::decodeBytes(std::string_view text) const {
  std::u16string units;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  if (governingSwfVersion() >= 6) {
    units.resize(n);
    const int32_t count = n ? utf8DecodeToUtf16(bytes, int32_t(n), units.data(), int32_t(n)) : 0;
    units.resize(size_t(std::max(count, 0)));
    // A sequence cut off by the end decodes to a 0 unit: it stands for a character that is not there.
    std::replace(units.begin(), units.end(), u'\0', char16_t(0xFFFD));
    return units;
  }
  for (size_t i = 0; i < n; ++i) {
    if (isDbcsLeadByte(bytes[i])) {
      if (i + 1 >= n) break;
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
  std::replace(units.begin(), units.end(), u'\r', u'\n');
  replaceAllUnits(units);
}

void TextFieldCore::replaceAllUnits(std::u16string_view units) {
  removeLines(0, lineCount() - 1);
  textLength = 0;
  FieldLine* line = insertLine(0);
  std::vector<CharRecord> records;
  for (size_t i = 0; i < units.size(); ++i) {
    records.push_back(CharRecord{units[i], 0, 0});
    if (!isBreak(units[i])) continue;
    line->insert(line->count(), records.data(), int32_t(records.size()));
    records.clear();
    line = insertLine(lineCount());
  }
  line->insert(line->count(), records.data(), int32_t(records.size()));
  // FIXME: a word-wrapping field breaks its long lines once line placement exists.
  if (gLinePlacement && (flags & kWordWrap)) gLinePlacement(*this, 0);
}

std::u16string TextFieldCore::textWithLineSeparators(std::u16string_view separator) const {
  std::u16string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    const FieldLine& line = *lines[i];
    const int32_t n = line.count() - (line.endsWithBreak() ? 1 : 0);
    for (int32_t k = 0; k < n; ++k) out.push_back(char16_t(line.chars[size_t(k)].code));
  }
  return out;
}

TextFieldCore::TextFieldCore() = default;
TextFieldCore::~TextFieldCore() = default;

int32_t TextFieldCore::toLayoutUnits(int32_t v, bool vertical) const {
  if (v == 0 || usesEmbeddedFonts()) return v;
  // Float matrices from SWF 8 on; values a fixed scale cannot hold take the float path too.
  const bool outsideFixed = uint32_t(v) - 1 >= 65534u;
  if ((deviceMatrix.isFloat() && governingSwfVersion() >= 8) || outsideFixed) {
    FixedMatrix m = deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    const double scale = vertical ? m.floatD() : m.floatA();
    return roundToInt(scale * double(v));
  }
  FixedMatrix m = deviceMatrix;
  if (m.isFloat()) FixedMatrix::toFixed(m);
  const int64_t scale = vertical ? m.d : m.a;
  return int32_t(scale * int64_t(int16_t(v & 0xFFFF)) / 65536);
}

}  // namespace qz
