/*
 * Answers printing and touch screen questions by finding the player behind the calling environment
 * and asking it afresh on each call, so nothing is cached here.
 */
#include "player/platform/CapabilitiesServices.h"

#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

}  // namespace

bool CapabilitiesServices::hasPrinting(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player) return false;
  const CapabilityValue v = capabilityValue(*player, "hasPrinting");
  // The kind is tested before the flag, so a value that is not Boolean answers false.
  return v.kind == CapabilityValue::Kind::Boolean && v.flag;
}

const char* CapabilitiesServices::touchscreenType(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // A missing player counts as 0 and so falls to the default case.
  switch (player ? player->platform().touchscreenType() : 0) {
    case 1: return "finger";
    case 2: return "stylus";
    default: return "none";
  }
}

}  // namespace qz
