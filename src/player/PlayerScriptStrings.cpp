// The player's script strings: the host side of player strings (its
// collector, its empty string), the strings made from C text, and the
// pre-made names, which the legacy layer's table holds.
#include "player/PlayerScriptStrings.h"

#include "memory/base/PlayerString.h"
#include "player/Player.h"
#include "player/support/IntegerNameCache.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/support/PlayerGcListener.h"

namespace qz {

const char* scriptStringText(ScriptStringId id) {
  static const char* const kTexts[] = {
#define QZ_SCRIPT_STRING_TEXT(id, text) text,
      QZ_PLAYER_SCRIPT_STRINGS(QZ_SCRIPT_STRING_TEXT)
#undef QZ_SCRIPT_STRING_TEXT
  };
  const int i = static_cast<int>(id);
  return i >= 0 && i < kScriptStringCount ? kTexts[i] : nullptr;
}

PlayerString* Player::scriptStringFromCString(const char* text) {
  if (!gc_) return nullptr;
  PlayerString* made = nullptr;
  makePlayerStringFromCString(&made, *this, text ? text : "", swfVersion_);
  return made;
}

void Player::makeScriptStrings() {
  if (!gc_) return;
  emptyString_ = PlayerString::create(gc_, nullptr, 0, StringOrigin::Utf16);
}

legacy::LegacyString* Player::scriptString(ScriptStringId id) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  return rt ? rt->scriptName(id) : nullptr;
}

void Player::pruneDeadEntries() {
  if (integerNames_) integerNames_->pruneUnmarked();
  if (weakCallbacks_) weakCallbacks_->pruneUnmarked();
}

}  // namespace qz
