// The player's small script services: the redraw-region display (class
// 1021), the host page query (2198) and the text command (1066).
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

void legacyRedrawRegionNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  // Another method, a missing argument or a runtime without a player makes the call do nothing.
  if (call->index != 1 || call->argc < 1 || !player) return;
  const bool on = rt.toBoolean(call->args[0]);
  // The top byte is forced to FF, so 0x00FF00 becomes 0xFF00FF00. Without a second argument the
  // color is 0xFFFF0000.
  const uint32_t color = call->argc > 1 ? uint32_t(rt.toInt(call->args[1])) | 0xFF000000u : 0xFFFF0000u;
  player->showRedrawRegions(on, color);
}

void legacyHostPageNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (call->index != 101 || !player) return;
  // The hook may be unset, which counts as not being application content; the result then stays
  // untouched.
  if (!rt.currentIsApplicationContent || !rt.currentIsApplicationContent()) return;
  SecurityContext* page = nullptr;
  // Only the status decides: 0 gives true, and the context is not used.
  call->result = legacyBooleanWord(player->hostPageSecurityContext(&page, false) == 0);
}

void legacyTextCommandNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (call->index != 0 || call->argc != 1 || !player) return;
  // Converted before the trust check, so the conversion happens even for content whose command is
  // then refused.
  rt.objectToStringInPlace(&call->args[0]);
  const std::string text = rt.toText(call->args[0]);
  // Untrusted content only hears the player's warning.
  if (!player->isLocalAccessTrusted(rt.currentContext())) {
    (void)player->logSecurityMessage(2, 101, PolicyLog::No);
    return;
  }
  player->platform().textCommand(text);
}

}  // namespace qz::legacy
