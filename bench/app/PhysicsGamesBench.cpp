// A frame of the physics games with every body in flight, headless at 1280 x 800: the layer's step (world step,
// contact rules, pictures following their bodies, the opponent) alone, with the CPU render of what changed (a frame
// as played), and with the whole stage painted. The counter gives the slowest frame of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/AI.h"
#include "app/FlyingTarget.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxCart.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/Sling.h"
#include "app/SlingTrickShot.h"
#include "app/physics/PhysicsWorld.h"
#include "app_block.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/VmCore.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;
using namespace qz::abc_app;

struct PgRegistration {
  PgRegistration() { registerAotStubRecord(&qz_aot_app_record); }
} pgRegistration;

HostOptions pgOptions() {
  HostOptions o;
  o.bundle = QZ_APP_BUNDLE_DIR;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  return o;
}

// Runs `work` inside the player with a frame of the application block; false when a script error escaped it.
bool pgEnter(AppController& app, const std::function<void(AotBody&, as::Main)>& work) {
  auto* main = static_cast<ScriptObject*>(app.mainStage()->rootNode()->scriptObject());
  bool finished = false;
  bool ran = runEntered([&] {
    GCEnterScope enter(app.player()->collector());
    guardScript(
        main->core(), kTryFrameNative,
        [&] {
          AotBody cx(main->dispatchTable()->initEnv());
          work(cx, as::Main(main));
          finished = true;
        },
        [](ThrownValue*) {});
  });
  return ran && finished;
}

// The level map's way into a level of the game `enable` selects.
void pgStart(AotBody& cx, as::Main main, void (*enable)(as::AppSettingsClass)) {
  as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
  enable(settings);
  as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig())).onBundleBtn1Click();
  as::GameView gv = main.mGameView();
  gv.mTaskManager().step2Start(settings.GAME_MODE(), main.mGameEngine().getGameTaskType());
  gv.activate(5);
}

size_t pgBirds(uint32_t world) {
  size_t n = 0;
  for (uint32_t b : physics::GameWorld::of(world)->birds) n += b != 0;
  return n;
}

// How a timed frame is made: the layer's step alone (the frame listener called directly, nothing drawn), a frame
// as the child sees it (the tick: the step, then the areas that changed painted) or a frame painted whole.
enum class PgFrame { Step, Tick, Full };

// Times frames; `keepBusy` runs untimed before each frame and tops the scene up.
void pgFrames(benchmark::State& state, AppController& app, const std::function<void(AotBody&, as::Main)>& keepBusy,
              const std::function<void(AotBody&, as::Main)>& step) {
  MainStage* stage = app.mainStage();
  PgFrame kind = PgFrame(state.range(0));
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pgEnter(app, keepBusy);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (kind == PgFrame::Step) {
      pgEnter(app, step);
    } else {
      int32_t before = stage->framesRendered();
      if (kind == PgFrame::Full) stage->playerStage().invalidateAll();
      while (stage->framesRendered() == before) app.tick();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    slowest = std::max(slowest, ms);
    benchmark::DoNotOptimize(app.surface().pixel(640, 400));
  }
  state.counters["slowest_ms"] = slowest;
}

// The base game: three carts driving, armed, the flying target drifting in and nine birds in the air.
void BM_BaseGameFrame(benchmark::State& state) {
  AppController app(pgOptions(), true, [](const std::string&) {});
  if (!app.launch()) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 5; ++i) app.tick();
  bool ok = pgEnter(app, [](AotBody& cx, as::Main main) {
    pgStart(cx, main, [](as::AppSettingsClass s) { s.enableMathShot(); });
    as::Physx p = main.mGameView().mPhysx();
    as::AI ai = p.mAI();
    ai.mEvaluationCompleted(true);
    ai.mCartLaunchTriggerX(ai.mCartStartPosition() - 150);
    ai.mCurrentDefence(4);
    p.mFlyingTarget().launch();
  });
  if (!ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (int i = 0; i < 120; ++i) app.tick();  // warm-up: the carts leave one after another
  pgFrames(
      state, app,
      [](AotBody&, as::Main main) {
        as::Physx p = main.mGameView().mPhysx();
        for (size_t n = pgBirds(p.mWorld()); n < 9; ++n) p.mSling().createBird(5 + 0.3 * n, 15, 5 + 0.2 * n, -8);
      },
      [](AotBody&, as::Main main) { main.mGameView().mPhysx().updateWorld(nullptr); });
}
BENCHMARK(BM_BaseGameFrame)->ArgName("step_tick_full")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The air-shot game: the target crossing and nine birds of a twice-split shot.
void BM_AirShotFrame(benchmark::State& state) {
  AppController app(pgOptions(), true, [](const std::string&) {});
  if (!app.launch()) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 5; ++i) app.tick();
  if (!pgEnter(app, [](AotBody& cx, as::Main main) {
        pgStart(cx, main, [](as::AppSettingsClass s) { s.enableAirShot(); });
      })) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (int i = 0; i < 60; ++i) app.tick();
  pgFrames(
      state, app,
      [](AotBody&, as::Main main) {
        as::PhysxAirShot p = main.mGameView().mPhysxAirShot();
        if (pgBirds(p.mWorld()) >= 3) return;
        p.mLastFiredBirdIndex(int32_t(p.createBird(640.0 / 30, 600.0 / 30, 0.5, -6)));
        p.mSplitUseCount(0);
        p.onSplitWheelNButtonClick();
        p.onSplitWheelNWButtonClick();
      },
      [](AotBody&, as::Main main) { main.mGameView().mPhysxAirShot().updateWorld(nullptr); });
}
BENCHMARK(BM_AirShotFrame)->ArgName("step_tick_full")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The math-attack game: a wave of three in view and nine birds in the air.
void BM_MathAttackFrame(benchmark::State& state) {
  AppController app(pgOptions(), true, [](const std::string&) {});
  if (!app.launch()) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 5; ++i) app.tick();
  if (!pgEnter(app, [](AotBody& cx, as::Main main) {
        pgStart(cx, main, [](as::AppSettingsClass s) { s.enableMathAttack(); });
        as::PhysxMathAttack p = main.mGameView().mPhysxMathAttack();
        p.mAI().mCurrentYSpeed(2);
      })) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (int i = 0; i < 60; ++i) app.tick();
  pgFrames(
      state, app,
      [](AotBody&, as::Main main) {
        as::PhysxMathAttack p = main.mGameView().mPhysxMathAttack();
        if (pgBirds(p.mWorld()) >= 3) return;
        p.mLastFiredBirdIndex(int32_t(p.createBird(640.0 / 30, 600.0 / 30, -0.5, -6)));
        p.mSplitUseCount(0);
        p.onSplitWheelNButtonClick();
        p.onSplitWheelNOButtonClick();
      },
      [](AotBody&, as::Main main) { main.mGameView().mPhysxMathAttack().updateWorld(nullptr); });
}
BENCHMARK(BM_MathAttackFrame)->ArgName("step_tick_full")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The trick-shot game: a level of twelve bars (the hardest) and a bird bouncing among them; a bird that leaves is
// replaced, a hit's level built again.
void BM_TrickShotFrame(benchmark::State& state) {
  AppController app(pgOptions(), true, [](const std::string&) {});
  if (!app.launch()) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 5; ++i) app.tick();
  // After a hit the child answers the next task: the screen builds the next level of the hardest difficulty.
  auto busy = [](AotBody&, as::Main main) {
    as::PhysxTrickShot p = main.mGameView().mPhysxTrickShot();
    main.mGameView().mProgressBar().mProgress(10);
    if (!p.mLevelCreated()) main.mGameView().answerAccepted(true);
    p.mSlingTrickShot().mShotsFiredAfterReload(0);
    if (p.mBird() == 0) p.mSlingTrickShot().createBird(640.0 / 30, 440.0 / 30, -7, -12);
  };
  if (!pgEnter(app, [&](AotBody& cx, as::Main main) {
        main.mGameEngine().mFirstTrickShotCompleted(true);
        pgStart(cx, main, [](as::AppSettingsClass s) { s.enableTrickShot(); });
        main.mGameView().mPhysxTrickShot().destroyCurrentLevel();
        busy(cx, main);
      })) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (int i = 0; i < 60; ++i) app.tick();
  pgFrames(state, app, busy, [](AotBody&, as::Main main) { main.mGameView().mPhysxTrickShot().updateWorld(nullptr); });
  pgEnter(app, [&](AotBody&, as::Main main) {
    state.counters["bars"] = main.mGameView().mPhysxTrickShot().mNumActiveBars();
  });
}
BENCHMARK(BM_TrickShotFrame)->ArgName("step_tick_full")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
