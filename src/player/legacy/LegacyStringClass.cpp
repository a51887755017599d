// The AS1/AS2 String class: case conversion, searches, the index clamping
// of slice, substring and substr, the two split rules and fromCharCode.
#include "player/legacy/LegacyStringClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace lstring {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A position argument: NaN gives 0, the rest is truncated and kept in int32.
int32_t position(double d) {
  if (std::isnan(d)) return 0;
  // Converting a double outside the int32 range is undefined in C++, so both ends are caught
  // first: 1e10 and infinity give 2147483647. Within the range the fraction is dropped, and -0.5
  // gives 0.
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(d);
}

LegacyValue stringValue(LegacyRuntime& rt, const std::u16string& units) { return rt.string(legacyUtf8Of(units)); }

void caseConvert(std::u16string& s, bool upper) {
  size_t i = 0;
  // ASCII letters through the table until the first unit outside 1-127.
  for (; i < s.size() && s[i] >= 1 && s[i] <= 127; ++i) {
    char16_t& c = s[i];
    if (upper && c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (!upper && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  // Once a unit outside the ASCII range turns up, the rest goes through the Unicode functions,
  // later ASCII letters included. Each unit is replaced by one unit, so the length never changes.
  for (; i < s.size(); ++i) s[i] = upper ? unicodeToUpper(s[i]) : unicodeToLower(s[i]);
}

// slice's and substr's clamp of one position.
int32_t clampFromEnd(int64_t p, int32_t length) {
  // A negative position counts back from the end. For length 5, -2 gives 3, -9 gives 0 and 8 gives
  // 5. The sum is made in 64 bits so that it cannot overflow.
  if (p < 0) p = std::max<int64_t>(int64_t(length) + p, 0);
  return int32_t(std::min<int64_t>(p, length));
}

std::u16string range(const std::u16string& s, int32_t begin, int32_t end) {
  // An empty or reversed range ends here. Otherwise begin must lie within the text, because substr
  // throws for a start past the end; the callers clamp for that.
  if (end <= begin) return {};
  return s.substr(size_t(begin), size_t(end - begin));
}

LegacyObject* split(LegacyNativeCall* call, const std::u16string& text) {
  LegacyRuntime& rt = *call->runtime;
  LegacyObject* out = rt.newArray();
  const bool hasSeparator = call->argc >= 1 && legacyHeld(call->args[0]) != kLegacyUndefined;
  const bool hasLimit = call->argc >= 2 && legacyHeld(call->args[1]) != kLegacyUndefined;
  const double limitNumber = hasLimit ? rt.toNumber(call->args[1]) : 0;
  // The limit is compared as a double and never truncated: 2.5 lets three parts in, a negative
  // limit none, and NaN never counts as full.
  auto full = [&] { return hasLimit && double(out->getLength()) >= limitNumber; };
  auto add = [&](const std::u16string& part) {
    if (!full()) out->appendElement(stringValue(rt, part));
  };
  // The old rule needs a calling movie below SWF 6; a call without one follows the new rule
  // whatever the version.
  const bool oldRule = call->callingMovie && legacyCallSwfVersion(call) < 6;
  if (oldRule) {
    // Under the old rule a missing separator means a comma, and an empty one leaves the text
    // whole.
    const std::u16string separator = hasSeparator ? legacyUtf16Of(rt.toText(call->args[0])) : u",";
    if (separator.empty()) {
      add(text);
      return out;
    }
    // One character only: a longer separator never matches.
    size_t from = 0;
    for (size_t i = 0; i < text.size() && !full(); ++i) {
      if (separator.size() == 1 && text[i] == separator[0]) {
        add(text.substr(from, i - from));
        from = i + 1;
      }
    }
    // The rest after the last separator, possibly empty: "a," gives "a" and "". When the limit has
    // ended the loop, add drops this part.
    add(text.substr(from));
    return out;
  }
  const std::u16string separator = hasSeparator ? legacyUtf16Of(rt.toText(call->args[0])) : std::u16string();
  if (text.empty()) {
    // An empty text split by an empty separator gives an empty array. With any other separator, or
    // with none, it gives one empty element.
    if (!(hasSeparator && separator.empty())) add(text);
    return out;
  }
  if (!hasSeparator) {
    add(text);
    return out;
  }
  if (separator.empty()) {
    // One element for each UTF-16 unit, so a surrogate pair is divided between two elements.
    for (size_t i = 0; i < text.size() && !full(); ++i) add(text.substr(i, 1));
    return out;
  }
  size_t from = 0;
  // The separator is not empty here, so each match moves the search forward. For "a--b" and "--"
  // the match at 1 adds "a", the search goes on from 3, and "b" is added as the rest.
  while (!full()) {
    const size_t at = text.find(separator, from);
    if (at == std::u16string::npos) {
      add(text.substr(from));
      break;
    }
    add(text.substr(from, at - from));
    from = at + separator.size();
  }
  return out;
}

LegacyValue fromCharCode(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  std::u16string units;
  // Only the low 16 bits of a code count: 65601 is 65536 + 65 and gives "A".
  for (int32_t i = 0; i < call->argc; ++i) units.push_back(char16_t(uint32_t(rt.toInt(call->args[i])) & 0xFFFF));
  if (legacyCallSwfVersion(call) >= 6) return stringValue(rt, units);
  // Below SWF 6 the codes are bytes of the system code page, large codes two of them.
  std::string bytes;
  for (char16_t u : units) {
    // The high byte goes first: 0x8140 becomes the bytes 0x81 and 0x40.
    if (u >= 256) bytes.push_back(char(u >> 8));
    bytes.push_back(char(u & 0xFF));
  }
  // The text ends at the first zero byte, so the codes 65, 0, 66 give just "A".
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  if (bytes.empty()) return rt.string(std::string());
  char16_t* decoded = codePageBytesToUnits(reinterpret_cast<const uint8_t*>(bytes.data()), 0, int32_t(bytes.size()));
  std::u16string text(decoded ? decoded : u"");
  // The decoded units belong to this function and are copied into the string before being freed; a
  // null result gives an empty text.
  runtimeFree(decoded);
  return stringValue(rt, text);
}

void construct(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const std::string text = call->argc >= 1 ? rt.toText(call->args[0]) : std::string();
  // A plain call converts and returns a string value; only a call through new goes on to fill in
  // the this object.
  if (!call->construct) {
    call->result = rt.string(text);
    return;
  }
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!self || self->inSharedObjectData()) return;
  // Only a bare object or one that is already a String may be turned into one. Others, and objects
  // in shared-object data, are left as they are without an error.
  if (!self->isBareObject() && self->kind() != LegacyKind::kString) return;
  self->setNativeText(text.c_str());
  self->setKind(LegacyKind::kString);
  // Counted in UTF-16 units, not in bytes of the stored text: "é" has length 1 although it takes
  // two bytes in UTF-8.
  self->setMemberByCString("length", rt.integer(int64_t(legacyUtf16Of(text).size())),
                           LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
}

// Converts the object arguments in place, in an order fixed for each method, before the method
// reads them. Split shows why this matters: its separator is converted before its limit, although
// split itself reads the limit first. Missing arguments are skipped, so argc stays as it was.
void precoerce(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  auto str = [&](int32_t i) {
    if (i < call->argc) rt.objectToStringInPlace(&call->args[i]);
  };
  auto num = [&](int32_t i) {
    if (i < call->argc) rt.objectToNumberInPlace(&call->args[i]);
  };
  switch (call->index) {
    case 0: str(0); break;
    case 5: case 6: num(0); break;
    case 7: for (int32_t i = 0; i < call->argc; ++i) str(i); break;
    case 8: case 9: str(0); num(1); break;
    case 10: case 11: case 13: num(0); num(1); break;
    case 12: str(0); num(1); break;
    case 14: for (int32_t i = 0; i < call->argc; ++i) num(i); break;
    default: break;
  }
}

}  // namespace

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  // Runs before the this value is turned into text, so the conversions of the arguments come
  // first.
  precoerce(call);
  const uint64_t index = call->index;
  if (index == 0) {
    construct(call);
    return;
  }
  if (index == 14) {
    call->result = fromCharCode(call);
    return;
  }
  if (index > 13) return;
  if (index == 2) {
    LegacyObject* self = legacyObjectOf(call->thisValue);
    // This method does not convert its this value: anything but a String object with stored text
    // leaves the result untouched. The extension may be read only after hasOwnExtension has
    // confirmed it.
    if (!self || self->kind() != LegacyKind::kString || !self->hasOwnExtension() || !self->extension().hasNativeText) {
      return;
    }
    call->result = rt.string(self->extension().nativeText);
    return;
  }
  std::u16string text = legacyUtf16Of(rt.toText(call->thisValue));
  const int32_t length = int32_t(text.size());
  auto arg = [&](int32_t i) { return rt.toNumber(call->args[i]); };
  switch (index) {
    case 1:
      call->result = stringValue(rt, text);
      return;
    case 3:
    case 4:
      caseConvert(text, index == 3);
      call->result = stringValue(rt, text);
      return;
    case 5: {
      const int32_t at = call->argc >= 1 ? position(arg(0)) : 0;
      // A position outside the text gives an empty string, and a missing one means 0.
      call->result = stringValue(rt, at >= 0 && at < length ? text.substr(size_t(at), 1) : std::u16string());
      return;
    }
    case 6: {
      if (text.empty()) {
        // An empty text answers 0 below SWF 6 and NaN from 6 on. For a text with content, a
        // position outside it gives NaN in every version.
        call->result = rt.number(legacyCallSwfVersion(call) >= 6 ? kNaN : 0);
        return;
      }
      const int32_t at = call->argc >= 1 ? position(arg(0)) : 0;
      call->result = rt.number(at >= 0 && at < length ? double(text[size_t(at)]) : kNaN);
      return;
    }
    case 7:
      for (int32_t i = 0; i < call->argc; ++i) text += legacyUtf16Of(rt.toText(call->args[i]));
      call->result = stringValue(rt, text);
      return;
    case 8:
    case 9: {
      if (call->argc < 1) {
        call->result = rt.integer(-1);
        return;
      }
      const std::u16string search = legacyUtf16Of(rt.toText(call->args[0]));
      // The last start at which the search text still fits. It is negative when the search is
      // longer than the text; then neither loop runs and the answer is -1. For "banana" and "an"
      // it is 4: the forward search finds 1, the backward one starts at 4 and finds 3.
      const int64_t last = int64_t(length) - int64_t(search.size());
      int64_t found = -1;
      if (index == 8) {
        // A negative start counts as 0. An empty search matches at the start itself, as long as
        // that is not past the end of the text.
        const int64_t from = std::max<int64_t>(call->argc >= 2 ? position(arg(1)) : 0, 0);
        for (int64_t p = from; p <= last && found < 0; ++p) {
          if (text.compare(size_t(p), search.size(), search) == 0) found = p;
        }
      } else {
        // A start beyond the last fitting place is pulled back to it, but a negative one is kept,
        // so nothing is found.
        const int64_t from = std::min<int64_t>(call->argc >= 2 ? position(arg(1)) : last, last);
        for (int64_t p = from; p >= 0 && found < 0; --p) {
          if (text.compare(size_t(p), search.size(), search) == 0) found = p;
        }
      }
      call->result = rt.integer(found);
      return;
    }
    case 10: {
      const int32_t begin = clampFromEnd(call->argc >= 1 ? position(arg(0)) : 0, length);
      // The end is raised to begin when it lies before it, so the positions are never swapped: for
      // "hello", (-3, -1) gives 2 to 4, "ll", and (3, 1) gives an empty string.
      const int32_t end = std::max(clampFromEnd(call->argc >= 2 ? position(arg(1)) : length, length), begin);
      call->result = stringValue(rt, range(text, begin, end));
      return;
    }
    case 11: {
      int32_t begin = std::max(call->argc >= 1 ? position(arg(0)) : 0, 0);
      int32_t end = std::clamp(call->argc >= 2 ? position(arg(1)) : length, 0, length);
      // Tested before the swap, so the order matters: for "hello", (5, 2) gives an empty string,
      // while (4, 2) is swapped to 2 to 4 and gives "ll".
      if (begin >= length) {
        call->result = rt.string(std::string());
        return;
      }
      if (end < begin) std::swap(begin, end);
      call->result = stringValue(rt, range(text, begin, end));
      return;
    }
    case 12:
      call->result = rt.fromObject(split(call, text));
      return;
    case 13: {
      const int32_t begin = clampFromEnd(call->argc >= 1 ? position(arg(0)) : 0, length);
      const int64_t count = call->argc >= 2 ? position(arg(1)) : length;
      // The inner maximum keeps a negative sum from being read as a position from the end. For
      // "hello" with (1, -3) the sum is -2; it becomes 0, the outer maximum raises it to 1, and
      // the result is empty. Without it the end would be 3 and the result "el".
      const int32_t end = std::max(clampFromEnd(std::max<int64_t>(int64_t(begin) + count, 0), length), begin);
      call->result = stringValue(rt, range(text, begin, end));
      return;
    }
    default:
      return;
  }
}

}  // namespace lstring

int32_t legacyCallSwfVersion(LegacyNativeCall* call) {
  LegacyClipHost* host = call->runtime->clipHost();
  // The calling movie's own version comes first, then the player's, and the runtime's only when
  // there is no player.
  if (call->callingMovie && host) return host->swfVersion(static_cast<SwfContent*>(call->callingMovie));
  if (Player* player = call->runtime->player()) return player->effectiveSwfVersion();
  return call->runtime->version().executingVersion;
}

void legacyStringDispatcher(LegacyNativeCall* call) { lstring::dispatch(call); }

void ensureLegacyStringNatives() {
  static std::once_flag once;
  // The registration happens once in the process, however many runtimes install the class.
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyStringClassId, &legacyStringDispatcher); });
}

// Turns the global placeholder `name` into the native class of (id, index 0)
// and gives its prototype `methods`; answers the class (null: no global).
LegacyObject* legacyAdoptGlobalClass(LegacyRuntime& rt, const char* name, int32_t classId,
                                     LegacyNativeDispatcher dispatcher, const LegacyNativeMethod* methods,
                                     size_t count, uint32_t constructIndex) {
  LegacyObject* global = rt.global();
  if (!global) return nullptr;
  // Every global starts with a placeholder that objects are linked to; it
  // becomes the class, so objects made before keep their prototype.
  LegacySlot* held = global->findMemberByCString(name);
  LegacyObject* cls = held ? legacyObjectOf(held->value) : nullptr;
  // Already adopted: the class is returned as it is, and its methods are not set again.
  if (cls && cls->nativeFunction() == dispatcher) return cls;
  LegacyObject* proto = nullptr;
  if (cls && cls->nativeFunction() == &legacyEmptyDispatcher) {
    LegacySlot* p = cls->findMemberByCString("prototype");
    proto = p ? legacyObjectOf(p->value) : nullptr;
  }
  // Reached when the global is missing, is no placeholder, or has no prototype object. A new class
  // with its own prototype then replaces whatever the name held.
  if (!proto) {
    LegacyValue made = kLegacyUndefined;
    makeLegacyNativeFunction(rt, classId, constructIndex, true, &made);
    cls = legacyObjectOf(made);
    LegacySlot* p = cls ? cls->findMemberByCString("prototype") : nullptr;
    proto = p ? legacyObjectOf(p->value) : nullptr;
    if (!proto) return nullptr;
  }
  // A newly made class is not yet stored in the global object, so this reference holds it while
  // the method functions are created.
  LegacyObjectRef keep(cls);
  cls->setNativeFunction(dispatcher);
  // The native data holds the construct index itself as a number, so it must not be followed as a
  // pointer.
  cls->setNativeData(reinterpret_cast<void*>(uintptr_t(constructIndex)));
  for (size_t i = 0; i < count; ++i) {
    LegacyValue f = kLegacyUndefined;
    makeLegacyNativeFunction(rt, classId, methods[i].index, false, &f);
    proto->setMemberByCString(methods[i].name, f, LegacyAttribute::kDontEnum);
  }
  global->setMemberByCString(name, rt.fromObject(cls), LegacyAttribute::kDontEnum);
  return cls;
}

void installLegacyStringClass(LegacyRuntime& rt) {
  ensureLegacyStringNatives();
  // The numbers are the method indices that both dispatch and precoerce switch on, so a change
  // here must be made in those two as well.
  static const LegacyNativeMethod kMethods[] = {
      {"valueOf", 2},  {"toString", 1},  {"toUpperCase", 3}, {"toLowerCase", 4}, {"charAt", 5},
      {"charCodeAt", 6}, {"concat", 7},  {"indexOf", 8},     {"lastIndexOf", 9}, {"slice", 10},
      {"substring", 11}, {"split", 12},  {"substr", 13},
  };
  LegacyObject* cls = legacyAdoptGlobalClass(rt, "String", kLegacyStringClassId, &legacyStringDispatcher, kMethods,
                                             sizeof kMethods / sizeof *kMethods);
  if (!cls) return;
  LegacyValue f = kLegacyUndefined;
  // Set on the class and not on the prototype, because it builds its text from the arguments alone
  // and does not use a this value.
  makeLegacyNativeFunction(rt, kLegacyStringClassId, 14, false, &f);
  cls->setMemberByCString("fromCharCode", f, LegacyAttribute::kDontEnum);
}

}  // namespace qz::legacy
