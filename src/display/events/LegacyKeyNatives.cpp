// Class 800, Key, over the key dispatch of the player's main stage.
#include "display/events/LegacyKeyNatives.h"

#include <mutex>

#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "security/SecurityContext.h"

namespace qz::events {

namespace lkey {
namespace {

// Takes the first main stage among the player's stages, and gives null without one. The const_cast
// is needed because keyCode() stores its answer in the record, here the dispatch's own and not a
// copy.
KeyEventRecord* lastKeyEvent(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return const_cast<KeyEventRecord*>(&stage->input().keys().currentKeyEvent());
  }
  return nullptr;
}

}  // namespace
}  // namespace lkey

void legacyKeyNatives(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  // The argument is converted for every index, even those past 4, and its number is then
  // discarded; no index uses it.
  if (call->argc > 0) {
    rt.objectToNumberInPlace(&call->args[0]);
    (void)rt.toInt(call->args[0]);
  }
  const uint64_t index = call->index;
  if (index > 4) return;
  KeyEventRecord* key = lkey::lastKeyEvent(rt.player());
  // A key typed into another content's text field is not this caller's to read.
  const SecurityContext* current = rt.currentContext();
  // Refusal needs a key, its context and a current context; when one is absent the key is
  // answered.
  const bool refused = key && key->securityContext && current &&
                       !current->canAccess(static_cast<const SecurityContext*>(key->securityContext));
  switch (index) {
    case 0: call->result = legacy::legacyIntegerWord(refused || !key ? 0 : int32_t(key->charCode())); return;
    case 1: call->result = legacy::legacyIntegerWord(refused || !key ? 0 : key->keyCode()); return;
    case 2:
    case 3: call->result = legacy::kLegacyFalse; return;
    // Depends on the refusal alone, so it is true even when no key record was found, while indexes
    // 0 and 1 then give 0.
    case 4: call->result = refused ? legacy::kLegacyFalse : legacy::kLegacyTrue; return;
    default: return;
  }
}

void ensureLegacyInputNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    legacy::registerLegacyNativeDispatcher(800, &legacyKeyNatives);
    legacy::registerLegacyNativeDispatcher(9, &legacyUpdateAfterEventNatives);
  });
}

}  // namespace qz::events
