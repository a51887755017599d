// TextFormat (text_field.as): a partial format whose getters answer null
// for what is unset and whose setters unset on null. The constructor
// assigns its arguments through the setters, in order; the first setter to
// fail leaves the ones before it done.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <string>

#include "apilib/TextFormat.h"
#include "apilib/text_field_script.h"
#include "apilib_classes.h"
#include "display/text/TextFormatObject.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

// Makes room for slots beyond the C++ object, as a script subclass may add them. With an instance
// size of 200 and a C++ size of 160, extra is 40. The comparison matters because the sizes are
// unsigned: a smaller instance size, or 0 without traits, would wrap round to a huge number if
// subtracted.
ScriptObject* TextFormatObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(TextFormatObject) ? size - sizeof(TextFormatObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) TextFormatObject(table, cls->prototype());
}

ClassClosure* TextFormatClass::create(DispatchTable* classTable) { return allocate<TextFormatClass>(classTable); }

// Handing createInstance to the base makes construct build TextFormatObject instances, which the
// cast in newTextFormatObject relies on. The prototype made here is what createInstance gives to
// each of them.
TextFormatClass::TextFormatClass(DispatchTable* classTable)
    : ClassClosure(classTable, &TextFormatObject::createInstance) {
  createPrototypeObject();
}

TextFormatObject* newTextFormatObject(MethodEnv* env, const TextFormatRecord& record) {
  ClassClosure* cls = apiBaseClass(env, abc_apilib::kClass_TextFormat);
  // Slot 0 holds the receiver, here the class itself, and is not counted, so the call passes zero
  // arguments and the constructor sets nothing.
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* made = static_cast<TextFormatObject*>(valueObject(cls->construct(0, argv)));
  // Copies the whole record, mask included, past the setters: nothing is rounded, cut or checked
  // again, so the caller's record must already hold valid values.
  made->record = record;
  return made;
}

}  // namespace qz

namespace qz::abc_apilib {

using namespace as;

namespace {

using R = TextFormatRecord;

// Encodes UTF-16 units as UTF-8 for the record, whose strings are kept in that form; stringOf is
// the way back. Null gives an empty string, so callers that must tell unset from empty test for
// null first.
std::string utf8Of(String* s) {
  std::string out;
  if (!s) return out;
  for (int32_t i = 0; i < s->length(); ++i) {
    const char16_t c = s->charCodeAt(i);
    // At the last unit this is 0, which fails the low surrogate test below, so no unit past the
    // end is read.
    const char16_t next = i + 1 < s->length() ? s->charCodeAt(i + 1) : 0;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written as the bytes F0 9F 98 80.
      const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(next) - 0xDC00);
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
      // The low half has been used up with the high one; without this step it would be encoded a
      // second time.
      ++i;
    } else {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

String* stringOf(MethodEnv* env, const std::string& utf8) {
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size()));
}

// Does not return, and callers count on it: the align setter goes on to store its code and the
// display setter to use its pointer with no further test. The environment's toplevel has to be a
// PlayerToplevel for the cast to hold.
[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, const char* argument) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, {env->core()->internLatin1Chars(argument)});
}

// The mask alone decides whether a property is set. The slot may still hold an old number after
// its bit was cleared, so it has to be read through a test like this one.
ScriptValue intOr(const R& r, R::Bit bit, int32_t v) { return r.has(bit) ? intToValue(v) : kNullObjectValue; }
ScriptValue boolOr(const R& r, R::Bit bit, bool v) { return r.has(bit) ? booleanToValue(v) : kNullObjectValue; }

// Sets or clears a bit by the value: null and undefined clear it.
template <typename Store>
void setOrClear(R& r, R::Bit bit, ScriptValue v, Store&& store) {
  if (isNullOrUndefined(v)) {
    // Only the bit goes; the stored value stays behind and is not read while the bit is clear.
    r.mask &= ~uint32_t(bit);
    return;
  }
  // The conversion runs before the bit is set. Should it fail, for instance in a script's valueOf,
  // the bit and the old value both stay as they were.
  store(v);
  r.mask |= bit;
}

// Rounds to the nearest whole number, with halves going to the even neighbour in the default
// rounding mode: 11.5 and 12.5 both give 12, and -1.5 gives -2.
int32_t roundedInt(ScriptValue v) { return doubleToInt32(std::nearbyint(valueToNumber(v))); }

// The member pointer lets one routine serve the integer properties. The bit and the slot must name
// the same property, as nothing here ties them together.
void setInt(TextFormatObject* self, R::Bit bit, int32_t R::*slot, ScriptValue v) {
  setOrClear(self->record, bit, v, [&](ScriptValue x) { self->record.*slot = roundedInt(x); });
}

void setBool(TextFormatObject* self, R::Bit bit, bool R::*slot, ScriptValue v) {
  // Script truth rules apply, so the string "false" is true and 0 is false; both set the bit. Only
  // null and undefined unset the property.
  setOrClear(self->record, bit, v, [&](ScriptValue x) { self->record.*slot = valueToBoolean(x); });
}

// A face name stops at a quote, angle bracket, backslash, DEL or control character, and after 64 characters.
std::string cleanFace(String* s) {
  std::u16string kept;
  // Ends at the first unwanted character instead of skipping it: Arial<b> becomes Arial, and a
  // name that opens with a quote becomes empty. The limit of 64 counts UTF-16 units, taken before
  // encoding, so the UTF-8 result can be longer than 64 bytes.
  for (int32_t i = 0; s && i < s->length() && kept.size() < 64; ++i) {
    const char16_t c = s->charCodeAt(i);
    if (c == '"' || c == '<' || c == '>' || c == '\\' || c == 0x7F || c < 0x20) break;
    kept.push_back(c);
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char16_t c = kept[i];
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      // Two bytes hold values up to 0x7FF: U+00E9 becomes C3 A9.
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// public function TextFormat(font:String = null, size:Object = null, ..., leading:Object = null) {
//   if (font != null) this.font = font;
//   if (size != null) this.size = size;
//   ... each argument that is not null through its setter, in order ...
//   if (leading != null) this.leading = leading;
// }
void TextFormat_ctor(TextFormat self, String* font_, ScriptValue size_, ScriptValue color_, ScriptValue bold_,
                     ScriptValue italic_, ScriptValue underline_, String* url_, String* target_, String* align_,
                     ScriptValue leftMargin_, ScriptValue rightMargin_, ScriptValue indent_, ScriptValue leading_,
                     MethodEnv* env) {
  // Only null, or undefined for the untyped arguments, counts as left out; 0 and false are real
  // values and set their bits. Order shows when a setter fails: with font "Arial", size 12 and
  // align "middle", font and size are set, align throws, and the margins, indent and leading are
  // not reached. Block indent, bullet, kerning, letter spacing, tab stops and display have no
  // argument here and are set through their properties.
  AotBody cx(env);
  if (font_) self.font(font_);
  if (!isNullOrUndefined(size_)) self.size(size_);
  if (!isNullOrUndefined(color_)) self.color(color_);
  if (!isNullOrUndefined(bold_)) self.bold(bold_);
  if (!isNullOrUndefined(italic_)) self.italic(italic_);
  if (!isNullOrUndefined(underline_)) self.underline(underline_);
  if (url_) self.url(url_);
  if (target_) self.target(target_);
  if (align_) self.align(align_);
  if (!isNullOrUndefined(leftMargin_)) self.leftMargin(leftMargin_);
  if (!isNullOrUndefined(rightMargin_)) self.rightMargin(rightMargin_);
  if (!isNullOrUndefined(indent_)) self.indent(indent_);
  if (!isNullOrUndefined(leading_)) self.leading(leading_);
}

String* TextFormat_get_align(TextFormatObject* self, MethodEnv* env) {
  if (!self->record.has(R::kAlign)) return nullptr;
  // The position in this list is the stored code, so right is 1 and center is 2. The align setter
  // writes the same codes, and the two must change together.
  static const char* const names[] = {"left", "right", "center", "justify"};
  const int32_t a = self->record.align;
  // A code outside 0 to 3, which a record copied in whole could carry, reads as "left" and does
  // not index past the list.
  return env->core()->internLatin1Chars(names[a >= 0 && a < 4 ? a : 0]);
}
void TextFormat_set_align(TextFormatObject* self, String* value, MethodEnv* env) {
  if (!value) {
    self->record.mask &= ~uint32_t(R::kAlign);
    return;
  }
  // -1 marks a word that matched nothing. The record is written only after the test below, so a
  // bad word leaves the earlier alignment in force.
  int32_t a = -1;
  if (value->equalsCString("left")) a = 0;
  else if (value->equalsCString("center")) a = 2;
  else if (value->equalsCString("right")) a = 1;
  else if (value->equalsCString("justify")) a = 3;
  if (a < 0) playerError(env, BuiltinClass::ArgumentError, 2008, "align");
  self->record.align = a;
  self->record.mask |= R::kAlign;
}

ScriptValue TextFormat_get_blockIndent(TextFormatObject* self, MethodEnv*) {
  return intOr(self->record, R::kBlockIndent, self->record.blockIndent);
}
// Goes through roundedInt, as the other integer properties do: 7.6 is stored as 8, and null unsets
// the property.
void TextFormat_set_blockIndent(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  setInt(self, R::kBlockIndent, &R::blockIndent, v);
}
ScriptValue TextFormat_get_bold(TextFormatObject* self, MethodEnv*) { return boolOr(self->record, R::kBold, self->record.bold); }
void TextFormat_set_bold(TextFormatObject* self, ScriptValue v, MethodEnv*) { setBool(self, R::kBold, &R::bold, v); }
ScriptValue TextFormat_get_bullet(TextFormatObject* self, MethodEnv*) {
  return boolOr(self->record, R::kBullet, self->record.bullet);
}
void TextFormat_set_bullet(TextFormatObject* self, ScriptValue v, MethodEnv*) { setBool(self, R::kBullet, &R::bullet, v); }
ScriptValue TextFormat_get_color(TextFormatObject* self, MethodEnv* env) {
  // The colour is an int as stored; one past the int range reads as a Number.
  if (!self->record.has(R::kColor)) return kNullObjectValue;
  return doubleToValue(env->core(), double(self->record.color));
}
void TextFormat_set_color(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  // Converted as an integer and not rounded to the nearest: 255.9 is stored as 255, where a size
  // would become 256.
  setOrClear(self->record, R::kColor, v, [&](ScriptValue x) { self->record.color = valueToInt32(x); });
}

// Display has no mask bit, so it is never tested as unset. A code outside the three names answers
// null.
String* TextFormat_get_display(TextFormatObject* self, MethodEnv* env) {
  static const char* const names[] = {"block", "inline", "none"};
  const int32_t d = self->record.display;
  return d >= 0 && d < 3 ? env->core()->internLatin1Chars(names[d]) : nullptr;
}
void TextFormat_set_display(TextFormatObject* self, String* value, MethodEnv* env) {
  // Null is an error here, while the other setters take it as a request to unset the property.
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "display");
  // An unknown word is not refused as it is for align. "table" is stored as 3, for which the
  // getter then answers null.
  self->record.display = value->equalsCString("inline") ? 1
                         : value->equalsCString("block") ? 0
                         : value->equalsCString("none")  ? 2
                                                         : 3;
}

String* TextFormat_get_font(TextFormatObject* self, MethodEnv* env) {
  return self->record.has(R::kFont) ? stringOf(env, self->record.font) : nullptr;
}
void TextFormat_set_font(TextFormatObject* self, String* value, MethodEnv*) {
  if (!value) {
    self->record.mask &= ~uint32_t(R::kFont);
    return;
  }
  // The bit is set even when cleaning leaves nothing, so such a font reads back as an empty string
  // and not as null.
  self->record.font = cleanFace(value);
  self->record.mask |= R::kFont;
}

ScriptValue TextFormat_get_indent(TextFormatObject* self, MethodEnv*) {
  return intOr(self->record, R::kIndent, self->record.indent);
}
void TextFormat_set_indent(TextFormatObject* self, ScriptValue v, MethodEnv*) { setInt(self, R::kIndent, &R::indent, v); }
ScriptValue TextFormat_get_italic(TextFormatObject* self, MethodEnv*) {
  return boolOr(self->record, R::kItalic, self->record.italic);
}
void TextFormat_set_italic(TextFormatObject* self, ScriptValue v, MethodEnv*) { setBool(self, R::kItalic, &R::italic, v); }
ScriptValue TextFormat_get_kerning(TextFormatObject* self, MethodEnv*) {
  return boolOr(self->record, R::kKerning, self->record.kerning);
}
// Null leaves kerning unset, which is not the same as false: unset reads as null, while false sets
// the bit and reads as false.
void TextFormat_set_kerning(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  setBool(self, R::kKerning, &R::kerning, v);
}
ScriptValue TextFormat_get_leading(TextFormatObject* self, MethodEnv*) {
  return intOr(self->record, R::kLeading, self->record.leading);
}
void TextFormat_set_leading(TextFormatObject* self, ScriptValue v, MethodEnv*) { setInt(self, R::kLeading, &R::leading, v); }
ScriptValue TextFormat_get_leftMargin(TextFormatObject* self, MethodEnv*) {
  return intOr(self->record, R::kLeftMargin, self->record.leftMargin);
}
void TextFormat_set_leftMargin(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  setInt(self, R::kLeftMargin, &R::leftMargin, v);
}
ScriptValue TextFormat_get_letterSpacing(TextFormatObject* self, MethodEnv* env) {
  return self->record.has(R::kLetterSpacing) ? doubleToValue(env->core(), self->record.letterSpacing) : kNullObjectValue;
}
void TextFormat_set_letterSpacing(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  // Kept as a fractional number without rounding, so 1.5 reads back as 1.5; this is why the getter
  // makes a Number and does not use intOr.
  setOrClear(self->record, R::kLetterSpacing, v, [&](ScriptValue x) { self->record.letterSpacing = valueToNumber(x); });
}
ScriptValue TextFormat_get_rightMargin(TextFormatObject* self, MethodEnv*) {
  return intOr(self->record, R::kRightMargin, self->record.rightMargin);
}
void TextFormat_set_rightMargin(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  setInt(self, R::kRightMargin, &R::rightMargin, v);
}
ScriptValue TextFormat_get_size(TextFormatObject* self, MethodEnv*) { return intOr(self->record, R::kSize, self->record.size); }
void TextFormat_set_size(TextFormatObject* self, ScriptValue v, MethodEnv*) { setInt(self, R::kSize, &R::size, v); }

// Builds a new array on each read. Script that changes an element changes only its own copy and
// must assign the array back to alter the format.
ArrayObject* TextFormat_get_tabStops(TextFormatObject* self, MethodEnv* env) {
  if (!self->record.has(R::kTabStops)) return nullptr;
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  // As in newTextFormatObject, argv holds just the receiver, so the array starts empty and grows
  // as the stops are written by index.
  auto* out = static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
  for (size_t i = 0; i < self->record.tabStops.size(); ++i)
    out->setByIndex(uint32_t(i), intToValue(self->record.tabStops[i]));
  return out;
}
void TextFormat_set_tabStops(TextFormatObject* self, ArrayObject* value, MethodEnv*) {
  if (!value) {
    self->record.mask &= ~uint32_t(R::kTabStops);
    return;
  }
  // The length is read once. A conversion below that runs script and resizes the array does not
  // change how many stops are taken.
  const uint32_t n = value->getLength();
  // An array this long is ignored without an error and the record stays as it was, which also
  // bounds the reserve below.
  if (n >= (1u << 30)) return;
  if (n == 0) {
    self->record.tabStops.clear();
    return;
  }
  // Conversions may run script; the record changes only once they are done.
  std::vector<int32_t> stops;
  stops.reserve(n);
  // Each element is converted on its own: 10.4, "20" and null become 10, 20 and 0. A null element
  // is therefore a stop at 0 and does not unset the property.
  for (uint32_t i = 0; i < n; ++i) stops.push_back(roundedInt(value->getByIndex(i)));
  self->record.tabStops = std::move(stops);
  self->record.mask |= R::kTabStops;
}

String* TextFormat_get_target(TextFormatObject* self, MethodEnv* env) {
  return self->record.has(R::kTarget) ? stringOf(env, self->record.target) : nullptr;
}
void TextFormat_set_target(TextFormatObject* self, String* value, MethodEnv*) {
  if (!value) {
    self->record.mask &= ~uint32_t(R::kTarget);
    return;
  }
  // Stored as given, without the cutting that font names get, so quotes, angle brackets and long
  // names are kept.
  self->record.target = utf8Of(value);
  self->record.mask |= R::kTarget;
}
ScriptValue TextFormat_get_underline(TextFormatObject* self, MethodEnv*) {
  return boolOr(self->record, R::kUnderline, self->record.underline);
}
void TextFormat_set_underline(TextFormatObject* self, ScriptValue v, MethodEnv*) {
  setBool(self, R::kUnderline, &R::underline, v);
}
String* TextFormat_get_url(TextFormatObject* self, MethodEnv* env) {
  // Testing the bit separates no link, which reads as null, from a link set to an empty string,
  // which reads as empty.
  return self->record.has(R::kUrl) ? stringOf(env, self->record.url) : nullptr;
}
void TextFormat_set_url(TextFormatObject* self, String* value, MethodEnv*) {
  if (!value) {
    self->record.mask &= ~uint32_t(R::kUrl);
    return;
  }
  // The text is converted and nothing else: spaces and letter case stay as the script wrote them,
  // and an empty string still sets the bit.
  self->record.url = utf8Of(value);
  self->record.mask |= R::kUrl;
}

}  // namespace qz::abc_apilib

#endif
