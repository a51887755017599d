// Text editing: a restriction source as content gives it, then a run of
// edits a user or a script could make (typed characters, keys with any
// modifiers, selections, script insertions and range deletions, pastes) on
// a word-wrapping field; after each edit the line store must agree with the
// field's length, breaks may only end lines, and the selection must lie in
// the text.
// Byte 0: the content version (low 5 bits) and multiline (bit 5); byte 1:
// maxChars; then the restriction source up to a 0 byte; then the edits,
// an operation byte followed by its arguments. The edits stop once the text
// passes kMaxUnits: pastes of a select-all triple it each time, and a few
// dozen such keys would make a text no caller hands a field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/fields/TextEditing.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRestrict.h"

namespace {

struct FuzzEditHost final : qz::TextEditHost {
  bool textInput(std::u16string_view text) override { return !text.empty() && text[0] == u'!'; }
  bool clipboardHasText() override { return !clipboard.empty(); }
  std::u16string clipboardText() override { return clipboard; }
  void setClipboardText(std::u16string_view text) override { clipboard = text; }
  bool insertMode() override { return insert; }
  void setInsertMode(bool on) override { insert = on; }
  std::u16string clipboard = u"a\r\nb";
  bool insert = true;
};

void check(const qz::TextFieldCore& f) {
  int64_t length = 0;
  for (int32_t i = 0; i < f.lineCount(); ++i) {
    const qz::FieldLine& line = *f.lines[size_t(i)];
    for (int32_t k = 0; k + 1 < line.count(); ++k)
      if (line.chars[size_t(k)].code == 10 || line.chars[size_t(k)].code == 13) std::abort();
    length += line.count();
  }
  if (length != f.textLength) std::abort();
  if (f.selectionStart < 0 || f.selectionEnd < 0 || f.selectionStart > f.textLength || f.selectionEnd > f.textLength)
    std::abort();
}

// Units of any kind: line breaks, surrogate halves and pairs, and the bytes themselves.
char16_t unitOf(uint8_t b) {
  switch (b & 7) {
    case 0: return u'\n';
    case 1: return u'\r';
    case 2: return char16_t(0xD800 + b);
    case 3: return char16_t(0xDC00 + b);
    default: return char16_t(b);
  }
}

constexpr int64_t kMaxUnits = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  qz::TextFieldCore field;
  field.swfVersion = (data[0] & 31) + 1;
  field.flags = qz::TextFieldCore::kWordWrap | ((data[0] & 32) ? qz::TextFieldCore::kMultiline : 0);
  field.maxChars = data[1];
  field.setLayoutRect(qz::SRECT{0, 200, 0, 100});
  field.replaceAllUnits({});
  size_t at = 2;
  std::string source;
  while (at < size && data[at] != 0) source.push_back(char(data[at++]));
  ++at;
  const std::u16string restrict = field.decodeBytes(source);
  field.setRestrict(&restrict);
  qz::RestrictTable table;
  table.parse(restrict, true, field.governingSwfVersion());
  (void)table.allows(restrict);
  FuzzEditHost host;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size && field.textLength <= kMaxUnits) {
    const uint8_t op = next();
    switch (op % 6) {
      case 0: {
        const char16_t u = unitOf(next());
        qz::typeCharacter(field, std::u16string_view(&u, 1), host);
        break;
      }
      case 1: {
        qz::TextKey key;
        key.code = next() % 34;
        const uint8_t mods = next();
        key.special = (mods & 16) == 0;
        key.control = mods & 1;
        key.option = mods & 2;
        key.shift = mods & 4;
        key.command = mods & 8;
        qz::handleTextKey(field, key, host);
        break;
      }
      case 2: {
        const int64_t a = next(), b = next();
        field.setSelection(a, b, (op & 8) ? qz::TextFieldCore::CaretView::Scroll : qz::TextFieldCore::CaretView::Quiet,
                           (op & 16) != 0);
        break;
      }
      case 3: {
        std::u16string units;
        for (uint8_t n = next() % 16; n > 0; --n) units.push_back(unitOf(next()));
        field.insertChars(units.data(), int32_t(units.size()), (op & 8) != 0, (op & 16) != 0);
        break;
      }
      case 4: {
        const int64_t a = next(), b = next();
        field.deleteRange(a, b);
        field.setSelection(std::min(field.selectionStart, field.textLength), std::min(field.selectionEnd, field.textLength),
                           qz::TextFieldCore::CaretView::Quiet, false);
        break;
      }
      default: {
        std::u16string units;
        for (uint8_t n = next() % 8; n > 0; --n) units.push_back(unitOf(next()));
        qz::typeText(field, units, host);
        break;
      }
    }
    check(field);
  }
  return 0;
}
