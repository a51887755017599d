#pragma once
// What the Capabilities class asks of its platform rather than of the
// player's capabilities record: whether it prints, and the kind of touch
// screen. The platform factory's printing provider makes one for each
// Capabilities class object, which owns it; a platform may answer
// otherwise by making its own kind.
//
// Player's thread only.

#include "vm/core/VmFwd.h"

namespace qz {

class CapabilitiesServices {
 public:
  CapabilitiesServices() = default;
  virtual ~CapabilitiesServices() = default;
  CapabilitiesServices(const CapabilitiesServices&) = delete;
  CapabilitiesServices& operator=(const CapabilitiesServices&) = delete;

  /// The player's capability "hasPrinting" as the code of `env` reads it:
  /// only a true flag answers true.
  virtual bool hasPrinting(MethodEnv* env);
  /// "finger", "stylus" or "none" by the player's touch screen (1 finger,
  /// 2 stylus, anything else none); "none" outside a player.
  virtual const char* touchscreenType(MethodEnv* env);
};

}  // namespace qz
