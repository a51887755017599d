// The natives of pryle.system:System that control the process and the player.
#include <cstdlib>

#include "apilib/System.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

}  // namespace

// A worker only ends its own isolate; content ends the process only where
// the environment allows it, so a page's movie cannot close its host.
void System_static_exit(ClassClosure*, uint32_t code_, MethodEnv* env) {
  Player* player = playerOf(env);
  if (player && !player->isRootPlayer()) {
    player->requestExit();
    return;
  }
  if (std::getenv("PRYLE_ENABLE_EXIT")) std::exit(static_cast<int>(code_));
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::SecurityError, 2018);
}

void System_static_pause(ClassClosure*, MethodEnv* env) {
  if (Player* player = playerOf(env)) player->setPaused(true);
}

void System_static_resume(ClassClosure*, MethodEnv* env) {
  if (Player* player = playerOf(env)) player->setPaused(false);
}

}  // namespace qz::abc_apilib
