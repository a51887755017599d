// Class 5, Mouse: show (0) and hide (1) the pointer, answering 1 when it
// was visible before the call.
#include "player/Player.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

void legacyMouseNatives(LegacyNativeCall* call) {
  Player* player = call->runtime->player();
  if (!player || call->index > 1) return;
  const bool wasVisible = player->setMouseVisible(call->index == 0);
  call->result = legacyIntegerWord(wasVisible ? 1 : 0);
}

}  // namespace qz::legacy
