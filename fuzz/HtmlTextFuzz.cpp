// HTML text and style sheets of classic text fields: the bytes read as a
// style sheet (rules, font-family lists, colours); then as markup imported into a field (formats,
// paragraphs, links, lists, tab stops), the field's lines checked, the
// field exported as HTML and the export imported again into a second field,
// which must hold the same characters with the same formats.
// Byte 0: the content version (low 5 bits, plus 6) and, in bits 5-7, the
// multiline, condense-white and paragraph-behaviour switches; the rest is the markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/fields/StyleSheetText.h"
#include "text/fields/TextFieldCore.h"

namespace {

void checkLines(const qz::TextFieldCore& field) {
  int64_t length = 0;
  for (int32_t i = 0; i < field.lineCount(); ++i) {
    const qz::FieldLine& line = *field.lines[size_t(i)];
    length += line.count();
    if (line.endsWithBreak() != (i + 1 < field.lineCount())) std::abort();
    for (const qz::CharRecord& r : line.chars)
      if (r.charFormat >= field.charFormats.size() || r.paraFormat >= field.paraFormats.size()) std::abort();
  }
  if (field.lineCount() < 1 || length != field.textLength) std::abort();
}

void setUp(qz::TextFieldCore& field, uint8_t switches) {
  field.swfVersion = 6 + (switches & 31);
  field.flags = qz::TextFieldCore::kHtml | ((switches & 32) ? qz::TextFieldCore::kMultiline : 0);
  field.condenseWhite = (switches & 64) != 0;
  field.htmlParagraphBehavior = (switches & 128) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // The same bytes as a style sheet, a font-family list and a colour.
  const std::string_view css(reinterpret_cast<const char*>(data + 1), size - 1);
  if (const auto styles = qz::parseCss(css))
    for (const auto& [selector, declarations] : *styles)
      for (const auto& [name, value] : declarations)
        if (name.empty() && !value.empty() && value.find_first_of("\n\r;}") != std::string::npos) std::abort();
  if (const auto families = qz::parseCssFontFamily(css))
    if (families->empty()) std::abort();
  (void)qz::parseCssColor(css);
  qz::TextFieldCore field;
  setUp(field, data[0]);
  field.setText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), true);
  checkLines(field);
  // Every image stands on a character of the text, in order.
  for (size_t i = 0; i < field.images.size(); ++i)
    if (field.images[i]->position < 0 || field.images[i]->position > field.textLength ||
        (i > 0 && field.images[i]->position < field.images[i - 1]->position))
      std::abort();
  const std::string html = field.exportHtml(0, field.textLength);
  // The export reads back as the same characters in the same formats (the
  // white space rules of condensing and paragraph behaviour aside).
  qz::TextFieldCore again;
  again.swfVersion = field.swfVersion;
  again.flags = qz::TextFieldCore::kHtml | qz::TextFieldCore::kMultiline;
  again.setText(html, true);
  checkLines(again);
  // Before SWF 8 white space between tags is dropped on reading; condensing
  // and paragraph behaviour change white space and breaks on their own.
  // An image's placeholder is written as text besides its tag: it reads back one space longer.
  if (!(field.flags & qz::TextFieldCore::kMultiline) || field.condenseWhite || field.htmlParagraphBehavior ||
      field.swfVersion < 8 || !field.images.empty())
    return 0;
  // The last paragraph's end writes a break the text may not have had.
  std::u16string before = field.textWithLineSeparators(u"\n"), after = again.textWithLineSeparators(u"\n");
  if (after.size() == before.size() + 1 && after.back() == u'\n') after.pop_back();
  for (char16_t& c : before)
    if (c == u'\r') c = u'\n';
  if (before != after) std::abort();
  // Every character but the breaks keeps its style, size and colour.
  int64_t at = 0;
  auto formatAt = [](const qz::TextFieldCore& f, int64_t index) -> const qz::ECharFormat* {
    for (const auto& line : f.lines) {
      if (index < line->count()) return &f.charFormat(line->chars[size_t(index)].charFormat);
      index -= line->count();
    }
    return nullptr;
  };
  for (char16_t c : before) {
    if (c != u'\n') {
      const qz::ECharFormat* a = formatAt(field, at);
      const qz::ECharFormat* b = formatAt(again, at);
      if (!a || !b) std::abort();
      const uint32_t style = qz::ECharFormat::kBold | qz::ECharFormat::kItalic | qz::ECharFormat::kUnderline;
      if ((a->flags & style) != (b->flags & style) || a->color != b->color || a->size != b->size) std::abort();
    }
    ++at;
  }
  return 0;
}
