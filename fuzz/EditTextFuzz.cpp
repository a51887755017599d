// Edit text: a DefineEditText body (after the id and bounds) is read field
// by field into a text field, whose initial text is set and read back with
// separators between its lines; the field's length and line breaks must
// stay consistent whatever the bytes.
// Byte 0 is the content version (its low bit also picks a double-byte
// system encoding); the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/text/EditTextFields.h"
#include "memory/base/CodePages.h"
#include "text/fields/TextFieldCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const qz::SystemTextEncoding saved = qz::systemTextEncoding();
  qz::setSystemTextEncoding((data[0] & 1) ? qz::SystemTextEncoding::Japanese : qz::SystemTextEncoding::SingleByte);
  const qz::EditTextDefinition d = qz::readEditTextDefinition(data + 1, int32_t(size - 1));
  if (size == 1 && d.status != qz::EditTextDefinition::Status::Missing) std::abort();
  qz::TextFieldCore field;
  field.swfVersion = data[0] >> 1;
  field.applyDefinition(d);
  field.replaceAllUnits({});
  if (field.hasInitialText) field.setText(field.initialText, true);
  const std::u16string text = field.textWithLineSeparators(u"\r");
  // Without word wrap only a break ends a line; with it (older content wraps even in an empty
  // rectangle) a line may also end where it was cut. The last line never ends with a break.
  const bool wraps = (field.flags & qz::TextFieldCore::kWordWrap) != 0;
  int64_t length = 0, separated = 0;
  for (int32_t i = 0; i < field.lineCount(); ++i) {
    const qz::FieldLine& line = *field.lines[size_t(i)];
    const bool last = i + 1 == field.lineCount();
    length += line.count();
    separated += line.count() - (line.endsWithBreak() ? 1 : 0) + (last ? 0 : 1);
    if (last ? line.endsWithBreak() : !line.endsWithBreak() && !(wraps && line.count() > 0)) std::abort();
  }
  // Each line's break gives way to one separator between it and the next.
  if (field.lineCount() < 1 || length != field.textLength || int64_t(text.size()) != separated) std::abort();
  qz::setSystemTextEncoding(saved);
  return 0;
}
