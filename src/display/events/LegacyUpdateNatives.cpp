// Class 9 of the older layer: updateAfterEvent, the same request the
// script API's updateAfterEvent makes; the pointer and key dispatch clear
// it after each event.
#include "display/events/EventHost.h"
#include "display/events/LegacyKeyNatives.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::events {

void legacyUpdateAfterEventNatives(legacy::LegacyNativeCall* call) {
  Player* player = call->runtime->player();
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  if (!core) return;
  EventHost::of(core)->setUpdateAfterEvent(core, true);
}

}  // namespace qz::events
