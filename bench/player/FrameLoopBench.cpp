// Ticks of a Player on a virtual clock: an idle player (no frame due),
// the same with a VM core, whose ticks run inside its isolate's safepoint
// record (the idle tick without a core is its peer), one producing a frame
// every tick with no script, and one whose frame scripts make 1,000 calls
// each frame. No outside peer exists; the figures say what the tick itself
// costs around the work of the subsystems.
#include <benchmark/benchmark.h>

#include <new>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "BenchPlayer.h"

namespace {

using namespace qz;

using bench::BenchPlayer;
using bench::constructBench;

struct Movie : PlayerMovie {
  double frameInterval() const override { return 1000.0 / 60; }
  int32_t currentFrame() const override { return frame; }
  void advanceFrame(Player&) override { ++frame; }
  int32_t frame = 0;
};

// Frame scripts that call a small function `calls` times.
struct Scripts : PlayerScriptHooks, PlayerStageHooks {
  void broadcastEnterFrame(Player&) override {}
  void runFrameScripts(Player&) override {
    for (int i = 0; i < calls; ++i) {
      sum += step(i);
      benchmark::DoNotOptimize(sum);
    }
  }
  void render(Player&) override {}
  static __attribute__((noinline)) int64_t step(int i) { return i * 3 + 1; }
  int calls = 0;
  int64_t sum = 0;
};

struct World {
  World() {
    globals.heapOwner = true;
    globals.ownsPlayerCollectors = true;
    setUpPlayerSettings(&globals);
    player = static_cast<BenchPlayer*>(
        PlayerHost::createPlayer(&globals, nullptr, nullptr, PlayerFactory{sizeof(BenchPlayer), constructBench}));
    player->addMovie(&movie);
    player->addStage(&scripts);
    player->setScriptHooks(&scripts);
    player->setPlaying(true);
    player->startFrameClock();
  }
  ~World() {
    Player::destroy(player);
    tearDownSettingsMemory(&globals);
  }
  PlayerGlobals globals;
  Movie movie;
  Scripts scripts;
  BenchPlayer* player = nullptr;
};

void BM_IdleTick(benchmark::State& state) {
  World world;
  for (auto _ : state) world.player->doPlay();  // the clock stands still: no frame is due
  if (world.movie.frame != 0) state.SkipWithError("a frame ran");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleTick);

void BM_IdleTickInIsolate(benchmark::State& state) {
  World world;
  runEntered([&] {
    GCEnterScope enter(world.player->collector());
    world.player->ensureVmCore(false);
  });
  if (!world.player->vmCore() || world.player->vmCore()->isolateId() == 0) state.SkipWithError("no isolate");
  for (auto _ : state) world.player->doPlay();
  if (world.movie.frame != 0) state.SkipWithError("a frame ran");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleTickInIsolate);

void BM_FrameTick(benchmark::State& state) {
  World world;
  world.scripts.calls = static_cast<int>(state.range(0));
  for (auto _ : state) {
    world.player->clock += 17;
    world.player->doPlay();
  }
  if (world.movie.frame != static_cast<int32_t>(state.iterations())) state.SkipWithError("a frame was missed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameTick)->Arg(0)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
