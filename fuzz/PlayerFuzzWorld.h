#pragma once
// The player targets' world: the tests' player world with a toplevel of the
// API library, made once per process (making one per input would cost more
// than the input). Each input runs inside test::inPlayer.

#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::fuzz {

struct PlayerFuzzWorld {
  test::PlayerWorld world;
  PlayerVmCore* core = nullptr;
  PlayerToplevel* top = nullptr;

  PlayerFuzzWorld() {
    test::inPlayer(world.player(), [&] {
      core = test::vmCoreOf(world.player());
      top = core->makeToplevelForDomain(nullptr);
    });
  }
  /// The process's world, made on first use; it lives as long as the process.
  static PlayerFuzzWorld& get() {
    static PlayerFuzzWorld* w = new PlayerFuzzWorld;
    return *w;
  }
};

}  // namespace qz::fuzz
