// Class 2401: the player's secure cross-domain cache, for application
// content only: its size on disk (207) and a trim to its limit (206).
#include "player/AssetCache.h"
#include "player/Player.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

void legacyCrossDomainCacheNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player || !rt.currentIsApplicationContent || !rt.currentIsApplicationContent()) return;
  if (call->index == 207) {
    call->result = rt.number(double(player->assetCache().currentSize()));
  } else if (call->index == 206) {
    player->assetCache().enforceLimit();
  }
}

}  // namespace qz::legacy
