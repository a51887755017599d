// The player's script strings: the host side of player strings (its
// collector, its empty string, its legacy name table), the strings made
// from C text, the pre-made ones and the clip property names.
#include "player/PlayerScriptStrings.h"

#include "memory/base/PlayerString.h"
#include "player/Player.h"
#include "player/support/IntegerNameCache.h"
#include "player/support/LegacyNameTable.h"
#include "player/support/PlayerGcListener.h"

namespace qz {

static_assert(kScriptStringCount <= 64, "Player::scriptStrings_ holds 64");

const char* scriptStringText(ScriptStringId id) {
  static const char* const kTexts[] = {
#define QZ_SCRIPT_STRING_TEXT(id, text) text,
      QZ_PLAYER_SCRIPT_STRINGS(QZ_SCRIPT_STRING_TEXT)
#undef QZ_SCRIPT_STRING_TEXT
  };
  const int i = static_cast<int>(id);
  return i >= 0 && i < kScriptStringCount ? kTexts[i] : nullptr;
}

PlayerString* Player::internLegacyName(PlayerString* name) {
  if (!name || !nameTable_) return name;
  // Content before SWF 6 compares names without letter case.
  return nameTable_->intern(name, effectiveSwfVersion() < 6);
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
  nameTable_ = std::make_unique<LegacyNameTable>();
  if (gcListener_) gcListener_->setNameTable(nameTable_.get());
  for (int i = 0; i < kScriptStringCount; ++i)
    scriptStrings_[i] = internLegacyName(scriptStringFromCString(scriptStringText(static_cast<ScriptStringId>(i))));
  for (int i = 0; i < 22; ++i) clipPropertyNames_[i] = internLegacyName(scriptStringFromCString(kClipPropertyNames[i]));
}

PlayerString* Player::scriptString(ScriptStringId id) const {
  const int i = static_cast<int>(id);
  return i >= 0 && i < kScriptStringCount ? scriptStrings_[i] : nullptr;
}

int32_t Player::clipPropertyIndex(PlayerString* name) {
  if (!name) return 0;
  // The names are all lower case: content before SWF 7 ignores the case.
  PlayerString* key = effectiveSwfVersion() < 7 ? PlayerString::toLowerCase(name) : name;
  for (int i = 0; i < 22; ++i) {
    if (clipPropertyNames_[i] && playerStringEquals(key, clipPropertyNames_[i])) return i + 1;
  }
  return 0;
}

void Player::pruneDeadEntries() {
  if (nameTable_) nameTable_->pruneUnmarked();
  if (integerNames_) integerNames_->pruneUnmarked();
  if (weakCallbacks_) weakCallbacks_->pruneUnmarked();
}

}  // namespace qz
