// The legacy layer's conversions to interned name strings that need no
// legacy object: names of numbers, of C text and of VM strings.
#include "memory/base/PlayerString.h"
#include "player/NumberText.h"
#include "player/Player.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRules.h"
#include "player/legacy/LegacyRuntime.h"
#include "vm/core/String.h"

namespace qz {

PlayerString* Player::nameOfNumber(double value) {
  if (!gc_) return nullptr;
  char16_t units[kLegacyNumberWideCapacity];
  legacyNumberToWideString(units, value);
  PlayerString* made = nullptr;
  makePlayerStringFromUtf16(&made, *this, units, 6);  // digits are UTF-16 text in every version
  return internLegacyName(made);
}

PlayerString* Player::nameOfCString(const char* text, int32_t swfVersion) {
  if (!gc_) return nullptr;
  if (!text || !*text) return emptyString_;
  PlayerString* made = nullptr;
  makePlayerStringFromCString(&made, *this, text, swfVersion);
  return internLegacyName(made);
}

PlayerString* Player::nameOfString(String* s) {
  if (!gc_) return nullptr;
  if (!s) return emptyString_;
  // Through UTF-8: the VM's text access is not the memory layer's to reach.
  Utf8StringCopy utf8(s);
  if (utf8.length() == 0) return emptyString_;
  PlayerString* made = nullptr;
  makePlayerStringFromCString(&made, *this, utf8.c_str(), 6);
  return internLegacyName(made);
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
