// Version rules and primitive conversions of the legacy script layer.
#include "player/legacy/LegacyRules.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "memory/base/LegacyNumberText.h"
#include "player/legacy/LegacyValue.h"

namespace qz::legacy {

namespace {

// Decides which members a script sees and how primitive values convert, from the version state the
// caller passes in. The functions keep no state of their own, so the same input gives the same
// answer. Failed conversions take their result from legacyDefaultNumber, and below SWF 7 rules the
// boolean test of text runs through the text-to-number path, so a change in either reaches further
// than its own function.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The position is the event's index, so entries must not move. The empty text at 17 holds a place
// that keeps onConstruct at 18, an index legacyEventHandlerCounts accepts; the search skips it.
constexpr const char* kEventHandlerNames[] = {
    "onLoad",      "onEnterFrame",     "onUnload",      "onMouseMove",    "onMouseDown",    "onMouseUp",
    "onKeyDown",   "onKeyUp",          "onData",        "onInitialize",   "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",  "onRollOut",     "onDragOver",     "onDragOut",      "",
    "onConstruct", "onChanged",        "onScroller",    "onLoadStart",    "onLoadComplete", "onLoadError",
    "onLoadProgress", "onLoadInit",
};

bool sameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

bool isOctalTail(const char* p) {
  for (; *p; ++p) {
    if (*p < '0' || *p > '7') return false;
  }
  return true;
}

}  // namespace

bool legacyDoubleAsInteger(double d, int32_t* out) {
  // Negated so that NaN, which fails both comparisons, is refused along with out-of-range values
  // before the cast. Negative zero passes and comes out as integer 0.
  if (!(d >= double(kLegacyIntegerMin) && d <= double(kLegacyIntegerMax))) return false;
  const double t = std::trunc(d);
  if (t != d) return false;
  *out = int32_t(t);
  return true;
}

bool legacyMemberVisible(uint32_t attributes, const LegacyVersionState& state) {
  using namespace LegacyAttribute;
  if (!(attributes & kVersionBits)) return true;
  if (!state.inActionContext) return !(attributes & kUpToVersion5);
  const int32_t v = state.executingVersion;
  // Each of these bits is a lower limit, and one failed limit hides the member: 0x1080 read by SWF
  // 7 code passes the Version6 test but fails Version8.
  if ((attributes & kVersion10) && v < 10) return false;
  if ((attributes & kVersion9) && v < 9) return false;
  if ((attributes & kVersion8) && v < 8) return false;
  if ((attributes & kVersion7) && v < 7) return false;
  if ((attributes & kVersion6) && v < 6) return false;
  if ((attributes & kUpToVersion5) && v >= 6) return false;
  return true;
}

bool legacyMemberVisibleExact(uint32_t attributes, const LegacyVersionState& state) {
  using namespace LegacyAttribute;
  return legacyMemberVisible(attributes & (kVersion8 | kVersion9 | kVersion10), state);
}

uint32_t legacyStoredAttributes(uint32_t slot, uint32_t flags, int32_t v) {
  using namespace LegacyAttribute;
  // Without this, a SWF 7 store over a Version8 member would stay hidden from the code that made
  // it. Slot 0x1080 written with flags 0 by SWF 7 code becomes 0x80.
  auto drop = [&](uint32_t bit, bool when) {
    if (when && !(flags & bit)) slot &= ~bit;
  };
  drop(kVersion6, v <= 5);
  drop(kVersion7, v <= 5);
  drop(kVersion8, v < 8);
  drop(kVersion9, v < 9);
  drop(kVersion10, v <= 9);
  return slot;
}

int32_t legacyEventHandlerIndex(const char* name) {
  if (!name || !*name) return -1;
  for (int32_t i = 0; i < int32_t(sizeof kEventHandlerNames / sizeof *kEventHandlerNames); ++i) {
    if (*kEventHandlerNames[i] && sameIgnoringCase(name, kEventHandlerNames[i])) return i;
  }
  return -1;
}

double legacyDefaultNumber(const LegacyVersionState& state, bool force) {
  return state.preFive && !force ? 0.0 : kNaN;
}

double legacyUndefinedToNumber(const LegacyVersionState& state, bool force) {
  const double d = legacyDefaultNumber(state, force);
  // Forced, the answer is NaN in every version. Otherwise rules below SWF 7 give 0, and later ones
  // the default.
  if (force) return d;
  return state.rootCaseSensitive ? d : 0.0;
}

double legacyTextToNumber(const char* text, const LegacyVersionState& state, bool force) {
  const double d = legacyDefaultNumber(state, force);
  if (!text) text = "";
  auto decimal = [&] {
    double out = 0;
    // Trailing characters are tied to the default: where failure means 0, "12abc" reads as 12;
    // where it means NaN, "12abc" is refused and gives NaN.
    const TrailingText trailing = std::isnan(d) ? TrailingText::Refused : TrailingText::Allowed;
    return parseDecimalCString(text, &out, trailing) ? out : d;
  };
  if (state.inActionContext && state.executingVersion < 6) return decimal();
  // The radix forms look at the text as it stands: after one optional sign.
  const char* body = text + ((*text == '+' || *text == '-') ? 1 : 0);
  int32_t value = 0;
  if (body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    // From the third character of the text on, so a sign leaves the "x" in
    // the way and the text is no number.
    return parseIntegerInRadix(text + 2, &value, 16, TrailingText::Refused) ? double(value) : kNaN;
  }
  // "010" gives 8, while "08" and "010.5" hold a character that is no octal digit and are read as
  // decimal, 8 and 10.5.
  if (body[0] == '0' && isOctalTail(body + 1)) {
    return parseIntegerInRadix(text, &value, 8, TrailingText::Refused) ? double(value) : kNaN;
  }
  return decimal();
}

int32_t legacyNumberToInt(double value) {
  if (!std::isfinite(value)) return 0;
  double t = std::trunc(value);
  // Brings the magnitude below 2^32 so that the later cast is in range. 4294967297 becomes 1,
  // 2147483648 wraps to -2147483648, and -1 is raised to 4294967295 and comes back as -1.
  if (std::fabs(t) > 4294967295.0) t = std::fmod(t, 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return int32_t(uint32_t(uint64_t(t) & 0xFFFFFFFFu));
}

bool legacyNumberToBoolean(double value) { return value != 0 && !std::isnan(value); }

bool legacyTextToBoolean(const char* text, const LegacyVersionState& state) {
  // "0" is therefore true from SWF 7 on and false before, where "abc" is false too, as neither NaN
  // nor 0 counts as true.
  if (state.rootCaseSensitive) return text && *text;
  return legacyNumberToBoolean(legacyTextToNumber(text, state, false));
}

const char* legacyBooleanText(bool value, const LegacyVersionState& state) {
  if (state.preFive) return value ? "1" : "0";
  return value ? "true" : "false";
}

const char* legacyUndefinedText(const LegacyVersionState& state) {
  return state.rootCaseSensitive ? "undefined" : "";
}

bool legacyLeadingInteger(const char* name, int32_t* out) {
  return name && parseIntegerInRadix(name, out, 10, TrailingText::Allowed);
}

}  // namespace qz::legacy
