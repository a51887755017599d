// Compiled bodies and natives of String.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtin/Array.h"
#include "builtin/String.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/regexp/RegExpClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/array/ArrayRunAppender.h"
#include "vm/object/FunctionObject.h"

namespace qz::abc_builtin {

using namespace as;

namespace {

// Behaviour flag: localeCompare with null or undefined compares with the
// texts "null" and "undefined".
constexpr uint32_t kLocaleCompareNullText = 0x2000;

// The Array class is looked up through `env`. `capacity` is passed on to createArray, and callers
// that don't know the size in advance pass 0.
ArrayObject* newArray(MethodEnv* env, uint32_t capacity) {
  return qz::ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), capacity);
}

// A null result means "not a RegExp", and covers both primitives and objects of other classes.
// Callers branch on it to choose between pattern matching and plain text search.
RegExpObject* asRegExp(ScriptValue v) {
  return isObjectValue(v) ? dynamic_cast<RegExpObject*>(valueObject(v)) : nullptr;
}

// The pattern as a RegExp: itself, or a new one over its text (no script
// constructor runs).
RegExpObject* toRegExp(MethodEnv* env, ScriptValue pattern) {
  // A RegExp argument is used as the same object, not a copy, so any state it holds is shared with
  // the script that passed it.
  if (RegExpObject* re = asRegExp(pattern)) return re;
  auto* cls = static_cast<qz::RegExpClass*>(builtins::builtinClassOf(env, BuiltinClass::RegExp));
  return cls->newFromSource(valueToString(env->core(), pattern));
}

// ToInteger: NaN 0, others truncated (infinities stay).
inline double toInteger(double d) { return std::isnan(d) ? 0.0 : std::trunc(d); }

// A position counted from the end when negative (at least 0), else at most `length`.
inline int32_t fromEnd(double d, int32_t length) {
  // Clamping happens in double, before the cast, so infinities and huge values never reach
  // int32_t. With length 10, -3 gives 7, -20 gives 0 and 99 gives 10. `d` must not be NaN, which
  // would pass both tests unclamped; callers with script numbers run toInteger first.
  if (d < 0) return static_cast<int32_t>(std::max(0.0, length + d));
  return static_cast<int32_t>(std::min(d, double(length)));
}

String* unitString(VmCore* core, char16_t unit) {
  // Units below 128 come from the core's charString; the rest get a new one-unit string.
  if (unit < 128) return core->charString(unit);
  return core->makeStringFromUtf16(&unit, 1);
}

// String(this): the prototype functions work on any receiver's text.
String* receiverText(AotBody& cx, ScriptValue self) { return valueToString(cx.env()->core(), self); }

// The pieces of a prefix or suffix test.
bool hasAt(String* self, String* s, int32_t at) {
  // There is no bounds check here. The caller must ensure that `at` is not negative and that `at`
  // plus the length of `s` stays within `self`. An empty `s` matches at once.
  for (int32_t i = 0; i < s->length(); ++i)
    if (self->charCodeAt(at + i) != s->charCodeAt(i)) return false;
  return true;
}

// How many times `unit` occurs in `s`.
uint32_t countUnit(String* s, char16_t unit) {
  const int32_t n = s->length();
  uint32_t count = 0;
  // The two storage widths are scanned separately. In 8-bit text a unit above 0xFF cannot occur,
  // so the count stays 0. That test is also needed because memchr compares only the low byte and
  // would otherwise report false matches.
  if (s->is16Bit()) {
    const char16_t* p = s->units16();
    for (int32_t i = 0; i < n; ++i) count += p[i] == unit;
  } else if (unit <= 0xFF) {
    const uint8_t* p = s->units8();
    const uint8_t* end = p + n;
    while ((p = static_cast<const uint8_t*>(std::memchr(p, unit, static_cast<size_t>(end - p))))) {
      ++count;
      // Stepping past the hit keeps memchr from finding it again. After a hit on the last unit,
      // `p` equals `end`, the remaining size is 0 and memchr returns null, which ends the loop.
      ++p;
    }
  }
  return count;
}

uint32_t splitLimit(ScriptValue limit) {
  // A missing limit becomes the largest uint32_t, which String_static__split treats as "no limit".
  if (isNullOrUndefined(limit)) return 0xFFFFFFFFu;
  return doubleToUint32(valueToNumber(limit));
}

}  // namespace

// ---- class initialiser and constructor ----------------------------------------------

void String_cinit(StringClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  // fromCharCode is set on the class object itself, while the functions in the table below go on
  // the prototype.
  FunctionObject* fromCharCode = builtins::newPrototypeFunction(env, self, kMethod_String_closure_fromCharCode);
  builtins::setPublic(env, objectToValue(self), "fromCharCode", objectToValue(fromCharCode));
  static constexpr struct {
    int32_t method;
    const char* name;
    const char* alias;
  } kPrototype[] = {
      {kMethod_String_closure_indexOf, "indexOf", nullptr},
      {kMethod_String_closure_lastIndexOf, "lastIndexOf", nullptr},
      {kMethod_String_closure_charAt, "charAt", nullptr},
      {kMethod_String_closure_charCodeAt, "charCodeAt", nullptr},
      {kMethod_String_closure_concat, "concat", nullptr},
      {kMethod_String_closure_localeCompare, "localeCompare", nullptr},
      {kMethod_String_closure_match, "match", nullptr},
      {kMethod_String_closure_replace, "replace", nullptr},
      {kMethod_String_closure_search, "search", nullptr},
      {kMethod_String_closure_slice, "slice", nullptr},
      {kMethod_String_closure_split, "split", nullptr},
      {kMethod_String_closure_substring, "substring", nullptr},
      {kMethod_String_closure_substr, "substr", nullptr},
      {kMethod_String_closure_startsWith, "startsWith", nullptr},
      {kMethod_String_closure_endsWith, "endsWith", nullptr},
      {kMethod_String_closure_toLowerCase, "toLocaleLowerCase", "toLowerCase"},
      {kMethod_String_closure_toUpperCase, "toLocaleUpperCase", "toUpperCase"},
      {kMethod_String_closure_toString, "toString", nullptr},
      {kMethod_String_closure_valueOf, "valueOf", nullptr},
  };
  // A row with an alias registers one method under two names, so toLocaleLowerCase and toLowerCase
  // run the same code, as do the two upper-case names.
  for (const auto& p : kPrototype) builtins::addPrototypeFunction(env, self, p.method, p.name, p.alias);
  // This follows the loop so that the functions just added are already on the prototype when it
  // runs.
  builtins::dontEnumPrototype(env, self->prototype());
}

// public function String(value = ""): the class object's construct and call convert the value.
void String_ctor(String*, ScriptValue, MethodEnv*) {}

int32_t String_get_length(String* self, MethodEnv*) { return self->length(); }

// ---- natives ----------------------------------------------------------------------------

String* String_static_fromCharCode(StringClass*, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  String* result = env->core()->emptyString();
  for (uint32_t i = 0; i < extraCount; ++i) {
    // Each argument is converted and appended before the next is looked at, so script conversions
    // run from left to right. With no arguments the result is the empty string.
    const int32_t c = valueToInt32(extra[i]);
    if (c < 256) {
      const uint8_t unit = static_cast<uint8_t>(c);
      result = String::appendUnits(result, nullptr, &unit, 1, false);
    } else if ((c & 0xFFFF0000) == 0) {
      const char16_t unit = static_cast<char16_t>(c);
      result = String::appendUnits(result, nullptr, &unit, 1, true);
    } else {
      // A code above 0xFFFF becomes a surrogate pair. Subtracting 64 after the shift equals
      // subtracting 0x10000 before it. For 0x1F600, the shift gives 125, minus 64 is 0x3D, so the
      // high unit is 0xD83D; the low ten bits are 0x200, so the low unit is 0xDE00.
      const char16_t pair[2] = {static_cast<char16_t>((((c >> 10) - 64) & 0x3FF) | 0xD800),
                                static_cast<char16_t>((c & 0x3FF) | 0xDC00)};
      result = String::appendUnits(result, nullptr, &pair[0], 1, true);
      result = String::appendUnits(result, nullptr, &pair[1], 1, true);
    }
  }
  return result;
}

ArrayObject* String_static__match(StringClass*, String* s, ScriptValue pattern, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue r = toRegExp(env, pattern)->match(s);
  // A result that is not an object, such as null, becomes a null array, so callers must expect
  // null as well as an array.
  return isObjectValue(r) ? static_cast<ArrayObject*>(valueObject(r)) : nullptr;
}

int32_t String_static__search(StringClass*, String* s, ScriptValue pattern, MethodEnv* env) {
  AotFrame frame(env);
  return toRegExp(env, pattern)->search(s);
}

String* String_static__replace(StringClass*, String* s, ScriptValue pattern, ScriptValue replacement,
                               MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  // A null subject is searched as the core's null text instead of being dereferenced.
  if (!s) s = core->nullStr;
  ScriptObject* function = nullptr;
  String* text = nullptr;
  // Exactly one of `function` and `text` is set here. A replacement that is not a function is
  // converted to text before the pattern is examined, so its conversion runs first and runs even
  // if nothing matches.
  if (isObjectValue(replacement) && valueObject(replacement)->asFunctionObject()) {
    function = valueObject(replacement);
  } else {
    text = valueToString(core, replacement);
  }
  // 1. A RegExp does the work.
  if (RegExpObject* re = asRegExp(pattern)) {
    return function ? re->replaceWithFunction(s, function) : re->replace(s, text);
  }
  // 2. Otherwise the first occurrence of the pattern's text, replaced as it is.
  String* p = valueToString(core, pattern);
  const int32_t i = s->indexOf(p, 0);
  // With no match the subject itself is returned and a replacement function is not called.
  if (i < 0) return s;
  if (function) {
    // Slot 0 is the receiver, undefined here, and is not included in the count of 3. The function
    // gets the matched text, its index and the whole subject, and its result is converted to text.
    ScriptValue argv[4] = {kUndefinedValue, stringToValue(p), uintToValue(uint32_t(i)), stringToValue(s)};
    text = valueToString(core, function->call(3, argv));
  }
  // The result is prefix, replacement and suffix. Replacing "b" with "X" in "abcabc" finds index 1
  // and joins "a", "X" and "cabc"; the second "b" is untouched.
  String* result = String::concatenate(s->substring(0, i), text);
  return String::concatenate(result, s->substring(i + p->length(), s->length()));
}

ArrayObject* String_static__split(StringClass*, String* s, ScriptValue delimiter, uint32_t limit, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  if (!s) s = core->nullStr;
  ArrayObject* result = newArray(env, 0);
  // A zero limit returns before the delimiter is examined, so no conversion of it runs.
  if (limit == 0) return result;
  // An empty subject gives one element, the empty text, whatever the delimiter is. Because this
  // comes before the empty-delimiter case, splitting "" by "" gives one element, not none.
  if (s->length() == 0) {
    result->setByIndex(0, stringToValue(s));
    return result;
  }
  if (RegExpObject* re = asRegExp(delimiter)) return re->split(s, limit);
  String* d = valueToString(core, delimiter);
  const int32_t length = s->length();
  // One element per unit.
  if (d->length() == 0) {
    // With an empty delimiter, "abc" and limit 2 give "a" and "b". Elements are UTF-16 units, so a
    // surrogate pair is split in two.
    const uint32_t n = std::min(uint32_t(length), limit);
    ArrayRunAppender run(result);
    for (uint32_t i = 0; i < n; ++i) run.add(stringToValue(s->substr(int32_t(i), 1)));
    run.flush();
    return result;
  }
  // The pieces between the delimiters; a trailing one leaves an empty piece.
  // With a one-unit delimiter they are counted first, so the array's
  // storage is made once at its size instead of regrown piece by piece.
  if (d->length() == 1) {
    // There is one more piece than there are delimiters: "a,b,,c" has three commas and so four
    // pieces, capped by the limit. The array must be swapped before the appender below is built,
    // since the appender is tied to the array it is given.
    uint32_t pieces = std::min(countUnit(s, d->charCodeAt(0)) + 1, limit);
    if (pieces > 1) result = newArray(env, pieces);
  }
  uint32_t count = 0;
  // 64 bits let the end of a piece plus the delimiter length exceed the int32_t range without
  // overflow. `b` is compared with `length` before it is cast back.
  int64_t b = 0;
  ArrayRunAppender run(result);
  // The largest uint32_t means unlimited, so the count is ignored in that case.
  while (limit == 0xFFFFFFFFu || count < limit) {
    // For "a,b," the pieces are "a" from 0 and "b" from 2, then `b` is 4, which is not past the
    // length, so one more round adds the empty last piece. When no delimiter is found, `end` is
    // the length and `b` moves beyond it, which ends the loop.
    const int32_t c = s->indexOf(d, int32_t(b));
    const int32_t end = c < 0 ? length : c;
    run.add(stringToValue(s->substring(int32_t(b), end)));
    ++count;
    b = int64_t(end) + d->length();
    if (b > length) break;
  }
  run.flush();
  return result;
}

// This integer form passes the start index on unchanged; the double form below brings it into
// range first.
int32_t String__indexOf(String* self, String* s, int32_t i, MethodEnv*) { return self->indexOf(s, i); }

int32_t String_indexOf(String* self, String* s, double i, MethodEnv*) {
  const int32_t length = self->length();
  int32_t start;
  // NaN and anything from -1 down start at 0, and values between -1 and 0 reach 0 through the
  // truncating cast. Testing the limits first means that only doubles within range are cast.
  if (std::isnan(i) || i <= -1) {
    start = 0;
  } else if (i >= length) {
    start = length;
  } else {
    start = static_cast<int32_t>(i);
  }
  return self->indexOf(s, start);
}

int32_t String__lastIndexOf(String* self, String* s, int32_t i, MethodEnv*) { return self->lastIndexOf(s, i); }

int32_t String_lastIndexOf(String* self, String* s, double i, MethodEnv*) {
  const int32_t length = self->length();
  int32_t start;
  // Unlike in String_indexOf, a negative start stays negative, as -1, and NaN means the end of the
  // text, so a search without a usable start covers the whole string.
  if (i <= -1) {
    start = -1;
  } else if (std::isnan(i) || i >= length) {
    start = length;
  } else {
    start = static_cast<int32_t>(i);
  }
  return self->lastIndexOf(s, start);
}

String* String_charAt(String* self, double i, MethodEnv* env) {
  VmCore* core = env->core();
  if (i <= -1) return core->emptyString();
  const int32_t length = self->length();
  // An index past the end, infinity included, is replaced by `length`, which the next test turns
  // into the empty string. NaN reads position 0, and that same test covers an empty `self`.
  const int32_t at = std::isnan(i) ? 0 : (i >= length ? length : static_cast<int32_t>(i));
  if (at >= length) return core->emptyString();
  return unitString(core, self->charCodeAt(at));
}

double String_charCodeAt(String* self, double i, MethodEnv*) {
  const double at = toInteger(i);
  // The raw index is tested against -1 because -0.5 truncates to zero and is valid. The NaN
  // returned for positions out of range is why the result type is double, not an integer.
  if (i <= -1 || at >= self->length()) return std::nan("");
  return self->charCodeAt(static_cast<int32_t>(at));
}

int32_t String_localeCompare(String* self, ScriptValue other, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  String* o;
  if (isNullOrUndefined(other)) {
    // Without the behaviour flag a null or undefined argument is not compared at all: the result
    // is 1 for an empty receiver and 0 for any other.
    if (!(core->currentBehaviorFlags() & kLocaleCompareNullText)) return self->length() == 0 ? 1 : 0;
    o = isUndefinedValue(other) ? core->undefinedStr : core->nullStr;
  } else {
    o = valueToString(core, other);
  }
  // The argument's text is the left operand here and `self` the right one; the sign of the result
  // depends on this order.
  return o->compareTo(self);
}

String* String__slice(String* self, int32_t start, int32_t end, MethodEnv*) { return self->slice(start, end); }

String* String_slice(String* self, double start, double end, MethodEnv*) {
  const int32_t length = self->length();
  // Both positions may count from the end: on "abcdef", slice(-3, -1) gives 3 and 5, so "de". The
  // maximum below makes a start beyond the end yield an empty string, where substring would swap
  // the two.
  const int32_t a = fromEnd(toInteger(start), length);
  const int32_t b = fromEnd(toInteger(end), length);
  return self->substring(a, std::max(a, b));
}

String* String__substring(String* self, int32_t start, int32_t end, MethodEnv*) {
  const int32_t length = self->length();
  // Clamping comes before the swap, so negative positions become 0 and are not counted from the
  // end. Positions 4 and 2 select the same text as 2 and 4.
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (start > end) std::swap(start, end);
  return self->substring(start, end);
}

String* String_substring(String* self, double start, double end, MethodEnv*) {
  const double length = self->length();
  // The work stays in double until both values lie between 0 and `length`, so infinite arguments
  // simply become one end of the text and the casts are within range.
  const double a = std::clamp(toInteger(start), 0.0, length);
  const double b = std::clamp(toInteger(end), 0.0, length);
  return self->substring(static_cast<int32_t>(std::min(a, b)), static_cast<int32_t>(std::max(a, b)));
}

namespace {

// substr's end: start + count, a negative sum counting from the end.
String* substrOf(String* self, int32_t start, double count) {
  const int32_t length = self->length();
  int32_t end = length;
  // The count 2147483647 means "to the end of the text". Adding in double avoids integer overflow
  // for other large counts. On "abcdef", start 1 and count -2 sum to -1, so the end is 5 and the
  // result is "bcde".
  if (count != 2147483647.0) end = fromEnd(double(start) + count, length);
  // An end before the start gives length 0: start 3 with count -1 ends at 2 and returns an empty
  // string.
  return self->substr(start, std::max(end, start) - start);
}

}  // namespace

String* String__substr(String* self, int32_t start, int32_t len, MethodEnv*) {
  return substrOf(self, fromEnd(start, self->length()), len);
}

String* String_substr(String* self, double start, double len, MethodEnv*) {
  return substrOf(self, fromEnd(toInteger(start), self->length()), toInteger(len));
}

bool String_startsWith(String* self, String* s, MethodEnv*) {
  // The length test also provides the bounds that hasAt relies on. A null argument matches
  // nothing, while an empty string matches.
  if (!s || s->length() > self->length()) return false;
  return hasAt(self, s, 0);
}

bool String_endsWith(String* self, String* s, MethodEnv*) {
  if (!s || s->length() > self->length()) return false;
  return hasAt(self, s, self->length() - s->length());
}

String* String_toLowerCase(String* self, MethodEnv*) { return self->toLowerCase(); }

String* String_toUpperCase(String* self, MethodEnv*) { return self->toUpperCase(); }

// ---- AS3 methods with compiled bodies ------------------------------------------------
// (String has no instance handle: its methods call each other as the C++ functions.)

String* String_valueOf(String* self, MethodEnv*) { return self; }

String* String_toString(String* self, MethodEnv*) { return self; }

String* String_toLocaleLowerCase(String* self, MethodEnv* env) { return String_toLowerCase(self, env); }

String* String_toLocaleUpperCase(String* self, MethodEnv* env) { return String_toUpperCase(self, env); }

// var s = this; for each (arg in args) s += String(arg); return s;
String* String_concat(String* self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  String* result = self;
  // The argument count is read once before the loop, so changes to the array during a conversion
  // do not alter the number of steps. With no arguments `self` is returned as it is.
  for (uint32_t i = 0, n = args->getLength(); i < n; ++i) result = cx.concat({result, args->getByIndex(i)});
  return result;
}

Array String_match(String* self, ScriptValue pattern_, MethodEnv* env) {
  AotBody cx(env);
  // The work is done by the class-level native, reached through the class object. The returned
  // Array wraps null when that native produces no array.
  return Array(String_class::of(cx)._match(self, pattern_));
}

String* String_replace(String* self, ScriptValue pattern_, ScriptValue replacement_, MethodEnv* env) {
  AotBody cx(env);
  return String_class::of(cx)._replace(self, pattern_, replacement_);
}

int32_t String_search(String* self, ScriptValue pattern_, MethodEnv* env) {
  AotBody cx(env);
  return String_class::of(cx)._search(self, pattern_);
}

Array String_split(String* self, ScriptValue delimiter_, ScriptValue limit_, MethodEnv* env) {
  AotBody cx(env);
  // splitLimit runs before the native is entered, so the limit is converted before the delimiter.
  return Array(String_class::of(cx)._split(self, delimiter_, splitLimit(limit_)));
}

// ---- the class object's fromCharCode and the prototype functions -------------------------

// One code at a time, each through the class's fromCharCode.
String* String_closure_fromCharCode(ScriptValue, ScriptObject* codes_, MethodEnv* env) {
  AotBody cx(env);
  Array codes(codes_);
  String_class cls = String_class::of(cx);
  const uint32_t n = codes->getLength();
  // A single code needs no joining, so the native's string is returned directly. An empty list
  // skips both paths and gives the empty string.
  if (n == 1) {
    const ScriptValue code = codes->getByIndex(0);
    return cls.fromCharCode(&code, 1);
  }
  String* result = env->core()->emptyString();
  for (uint32_t i = 0; i < n; ++i) {
    const ScriptValue code = codes->getByIndex(i);
    result = cx.concat({result, cls.fromCharCode(&code, 1)});
  }
  return result;
}

// The receiver is converted to text, then the method of the same name does the work. With the
// number 12345 as receiver, searching for "34" gives 2. The wrappers below follow the same
// pattern.
int32_t String_closure_indexOf(ScriptValue self, String* s_, double i_, MethodEnv* env) {
  AotBody cx(env);
  return String_indexOf(receiverText(cx, self), s_, i_, env);
}

int32_t String_closure_lastIndexOf(ScriptValue self, String* s_, double i_, MethodEnv* env) {
  AotBody cx(env);
  return String_lastIndexOf(receiverText(cx, self), s_, i_, env);
}

String* String_closure_charAt(ScriptValue self, double i_, MethodEnv* env) {
  AotBody cx(env);
  return String_charAt(receiverText(cx, self), i_, env);
}

double String_closure_charCodeAt(ScriptValue self, double i_, MethodEnv* env) {
  AotBody cx(env);
  return String_charCodeAt(receiverText(cx, self), i_, env);
}

String* String_closure_concat(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  // The argument array is passed on whole, and String_concat converts its elements after the
  // receiver has become text.
  return String_concat(receiverText(cx, self), args_, env);
}

int32_t String_closure_localeCompare(ScriptValue self, ScriptValue other_, MethodEnv* env) {
  AotBody cx(env);
  return String_localeCompare(receiverText(cx, self), other_, env);
}

Array String_closure_match(ScriptValue self, ScriptValue pattern_, MethodEnv* env) {
  AotBody cx(env);
  return String_match(receiverText(cx, self), pattern_, env);
}

String* String_closure_replace(ScriptValue self, ScriptValue pattern_, ScriptValue replacement_, MethodEnv* env) {
  AotBody cx(env);
  return String_replace(receiverText(cx, self), pattern_, replacement_, env);
}

int32_t String_closure_search(ScriptValue self, ScriptValue pattern_, MethodEnv* env) {
  AotBody cx(env);
  return String_search(receiverText(cx, self), pattern_, env);
}

String* String_closure_slice(ScriptValue self, double start_, double end_, MethodEnv* env) {
  AotBody cx(env);
  return String_slice(receiverText(cx, self), start_, end_, env);
}

Array String_closure_split(ScriptValue self, ScriptValue delimiter_, ScriptValue limit_, MethodEnv* env) {
  AotBody cx(env);
  // The conversion order seen by scripts is receiver, limit, then delimiter, because the
  // receiver's text is needed before String_split can start.
  return String_split(receiverText(cx, self), delimiter_, limit_, env);
}

String* String_closure_substring(ScriptValue self, double start_, double end_, MethodEnv* env) {
  AotBody cx(env);
  return String_substring(receiverText(cx, self), start_, end_, env);
}

String* String_closure_substr(ScriptValue self, double start_, double len_, MethodEnv* env) {
  AotBody cx(env);
  return String_substr(receiverText(cx, self), start_, len_, env);
}

bool String_closure_startsWith(ScriptValue self, String* s_, MethodEnv* env) {
  AotBody cx(env);
  return String_startsWith(receiverText(cx, self), s_, env);
}

bool String_closure_endsWith(ScriptValue self, String* s_, MethodEnv* env) {
  AotBody cx(env);
  return String_endsWith(receiverText(cx, self), s_, env);
}

// This body serves both toLowerCase and toLocaleLowerCase on the prototype, through the alias in
// String_cinit's table.
String* String_closure_toLowerCase(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return String_toLowerCase(receiverText(cx, self), env);
}

String* String_closure_toUpperCase(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return String_toUpperCase(receiverText(cx, self), env);
}

namespace {

// toString and valueOf: the prototype gives "", any other non-String fails.
String* checkedReceiver(AotBody& cx, ScriptValue self, const char* functionName) {
  // The prototype must be recognised before the string test, which would otherwise send it to the
  // error path.
  if (builtins::isClassPrototype(String_class::of(cx), self)) return cx.env()->core()->emptyString();
  // No conversion takes place here, unlike in receiverText: a receiver such as the number 5 is an
  // error, reported with `functionName`. Reading the string value below depends on this test.
  if (!isStringValue(self)) builtins::throwIncompatibleReceiver(cx.env(), functionName);
  return valueString(self);
}

}  // namespace

// Called on a string, this returns that same string; valueOf below differs only in the name
// reported on failure.
String* String_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return checkedReceiver(cx, self, "String.prototype.toString");
}

String* String_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return checkedReceiver(cx, self, "String.prototype.valueOf");
}

}  // namespace qz::abc_builtin
