// The natives of pryle.system:System that control the process and the player.
#include <cstdlib>

#include "apilib/System.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

}  // namespace

void System_static_exit(ClassClosure*, uint32_t code_, MethodEnv*) { std::exit(static_cast<int>(code_)); }

void System_static_pause(ClassClosure*, MethodEnv* env) {
  if (Player* player = playerOf(env)) player->setPaused(true);
}

void System_static_resume(ClassClosure*, MethodEnv* env) {
  if (Player* player = playerOf(env)) player->setPaused(false);
}

}  // namespace qz::abc_apilib
