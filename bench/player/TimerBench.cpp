// Timer dispatch: full passes of a player's timer list with 10,000 interval
// timers, every one due in every pass, on a virtual clock. No peer exists;
// the figure is the cost per timer of the pass (due check, rescheduling,
// the virtual fire) around work that does next to nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <new>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "BenchPlayer.h"
#include "player/PlayerTimers.h"

namespace {

using namespace qz;

using bench::BenchPlayer;
using bench::constructBench;

class CountingTimer : public PlayerTimer {
 public:
  CountingTimer(Player* player, int64_t* sum, int32_t weight)
      : PlayerTimer(true, player, nullptr, nullptr, 1), sum_(sum), weight_(weight) {}
  void fire() override { *sum_ += weight_; }

 private:
  int64_t* sum_;
  int32_t weight_;
};

void BM_TimerDispatch10000(benchmark::State& state) {
  PlayerGlobals globals;
  globals.heapOwner = true;
  globals.ownsPlayerCollectors = true;
  setUpPlayerSettings(&globals);
  auto* player = static_cast<BenchPlayer*>(
      PlayerHost::createPlayer(&globals, nullptr, nullptr, PlayerFactory{sizeof(BenchPlayer), constructBench}));
  player->setLimitFramerate(false);
  int64_t sum = 0;
  constexpr int kTimers = 10000;
  for (int i = 0; i < kTimers; ++i) {
    player->intervalTimers().addTimer(std::make_unique<CountingTimer>(player, &sum, i & 7));
  }
  // Warm-up pass, then every pass fires every timer (the clock moves one interval).
  player->clock += 1;
  player->intervalTimers().runTimers(*player);
  int64_t before = sum;
  int64_t passes = 0;
  for (auto _ : state) {
    player->clock += 1;
    player->intervalTimers().runTimers(*player);
    ++passes;
  }
  benchmark::DoNotOptimize(sum);
  // Every timer fired in every pass.
  int64_t perPass = 0;
  for (int i = 0; i < kTimers; ++i) perPass += i & 7;
  if (sum - before != perPass * passes) state.SkipWithError("a pass did not fire every timer");
  state.SetItemsProcessed(passes * kTimers);
  Player::destroy(player);
  tearDownSettingsMemory(&globals);
}
BENCHMARK(BM_TimerDispatch10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
