#include "player/ScriptTimers.h"

#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

ScriptCallbackTimer::ScriptCallbackTimer(bool repeating, Player* player, const void* owner, double interval,
                                         ScriptValue function, ScriptValue receiver, const ScriptValue* args,
                                         uint32_t argc)
    : PlayerTimer(repeating, player, owner, player->currentSecurityContext(), interval) {
  values_.reserve(2 + argc);
  values_.push_back(function);
  values_.push_back(receiver);
  for (uint32_t i = 0; i < argc; ++i) values_.push_back(args[i]);
  root_ = std::make_unique<CollectorRoot>(player->collector(), values_.data(), values_.size() * sizeof(ScriptValue));
  // Counted as well as rooted: a counted object of no count is freed at a
  // reap whatever roots say (a method closure, once its class's keep-alive
  // list lets go of it).
  for (ScriptValue& v : values_) {
    if (!isCountedValue(v)) continue;
    uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
    retainCountedRef(&word);
  }
}

ScriptCallbackTimer::~ScriptCallbackTimer() {
  for (ScriptValue& v : values_) {
    if (!isCountedValue(v)) continue;
    uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
    releaseCountedRef(&word);
  }
}

void ScriptCallbackTimer::fire() {
  PlayerVmCore* core = player()->vmCore();
  ScriptObject* fn = isObjectValue(values_[0]) ? valueObject(values_[0]) : nullptr;
  if (!core || !fn) {
    cancel();
    return;
  }
  ++firings_;
  // The call's own copy: the callee may write its argument array.
  std::vector<ScriptValue> argv(values_.begin() + 1, values_.end());
  CollectorRoot argvRoot(player()->collector(), argv.data(), argv.size() * sizeof(ScriptValue));
  guardScript(
      core, kTryFrameNative,
      [&] {
        PlayerVmCore::ScriptTimerScope timer(core);
        fn->call(static_cast<int32_t>(argv.size() - 1), argv.data());
      },
      [&](ThrownValue* exception) { core->handleUncaughtException(exception, fn, nullptr, nullptr); });
  if (!isRepeating()) cancel();
}

int32_t addScriptTimer(Player& player, bool repeating, const void* owner, double interval, ScriptValue function,
                       ScriptValue receiver, const ScriptValue* args, uint32_t argc) {
  if (!player.vmCore() || player.isClosed()) return 0;
  return player.intervalTimers().addTimer(
      std::make_unique<ScriptCallbackTimer>(repeating, &player, owner, interval, function, receiver, args, argc));
}

}  // namespace qz
