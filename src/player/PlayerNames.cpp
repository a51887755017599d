// The legacy layer's conversions to interned name strings that need no
// legacy object: names of numbers, of C text and of VM strings.
#include "memory/base/CodePages.h"
#include "memory/heap/FixedMalloc.h"
#include "player/NumberText.h"
#include "player/Player.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRules.h"
#include "player/legacy/LegacyRuntime.h"
#include "vm/core/String.h"

namespace qz {

legacy::LegacyString* Player::nameOfNumber(double value) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return nullptr;
  char text[kLegacyNumberTextCapacity];
  formatLegacyNumber(value, text);
  return rt->names().intern(text);
}

legacy::LegacyString* Player::nameOfCString(const char* text, int32_t swfVersion) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return nullptr;
  if (!text || !*text) return rt->names().empty();
  // Older movies write their names in the system code page.
  if (swfVersion < 6) {
    char* decoded = codePageToUtf8(text, kEncodingSystemNative, NativeCodePage::WindowsLatin1);
    const std::string utf8 = decoded ? decoded : "";
    runtimeFree(decoded);
    return rt->names().intern(utf8, true);
  }
  return rt->names().intern(text);
}

legacy::LegacyString* Player::nameOfString(String* s) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return nullptr;
  if (!s) return rt->names().empty();
  Utf8StringCopy utf8(s);
  return rt->names().intern(utf8.c_str());
}

uint64_t Player::nameOfValue(uint64_t value) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return legacy::kLegacyUndefined;
  const legacy::LegacyValue held = legacy::legacyHeld(value);
  switch (legacy::legacyWordKind(held)) {
    case legacy::LegacyTag::kName:
      return held;
    case legacy::kLegacyUndefined:
      return rt->name(legacy::legacyUndefinedText(rt->version()));
    // The booleans name themselves in words in every version.
    case legacy::kLegacyFalse:
      return rt->name(held == legacy::kLegacyTrue ? "true" : "false");
    default:
      // Objects through their toString: member names and shown text are
      // one conversion in this layer.
      return rt->name(rt->toText(held));
  }
}

uint64_t Player::displayNameOfValue(uint64_t value) { return nameOfValue(value); }

}  // namespace qz
