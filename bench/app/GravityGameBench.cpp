// A frame of the gravity game headless at 1280 x 800 with everything in flight that can fly: the largest layout
// (up to five planets and the target) and the bird swinging through the atmospheres, relaunched (untimed) when its
// shot ends. A frame is the layer's update (the world's step, the planets' pull, the pictures following their
// bodies) and the stage painted on the CPU. The peer is the same screen's frame with the game's layer empty.
// Counters: the median frame in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/PhysxGravity.h"
#include "app/ProgressBar.h"
#include "app/SlingGravity.h"
#include "app/physics/PhysicsWorld.h"
#include "app_block.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"

namespace {
using namespace qz;
using namespace qz::abc_app;

struct AppBlockRegistration {
  AppBlockRegistration() { registerAotStubRecord(&qz_aot_app_record); }
} registration;

HostOptions appOptions() {
  HostOptions o;
  o.bundle = QZ_APP_BUNDLE_DIR;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  return o;
}

struct GravityScene {
  AppController app{appOptions(), true, [](const std::string&) {}};
  ScriptObject* root = nullptr;

  bool enter(const std::function<void(AotBody&, as::PhysxGravity)>& work) {
    return runEntered([&] {
      GCEnterScope scope(app.player()->collector());
      AotBody cx(root->dispatchTable()->initEnv());
      work(cx, as::Main(root).mGameView().mPhysxGravity());
    });
  }
  // The gravity game on the exercise screen at its largest layout; `planets` false leaves the layer empty.
  bool start(bool planets) {
    if (!app.launch()) return false;
    for (int i = 0; i < 3; ++i) app.tick();
    root = static_cast<ScriptObject*>(app.mainStage()->rootNode()->scriptObject());
    if (!root) return false;
    return enter([&](AotBody& cx, as::PhysxGravity) {
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      settings.enableGravityShot();
      as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig())).onBundleBtn1Click();
      as::Main main(root);
      as::GameView gv = main.mGameView();
      main.mGameEngine().mFirstGravityCompleted(true);
      gv.mTaskManager().step2Start(settings.GAME_MODE(), main.mGameEngine().getGameTaskType());
      gv.activate(0);
      as::PhysxGravity layer = gv.mPhysxGravity();
      layer.destroyCurrentLevel();
      if (planets) {
        gv.mProgressBar().mProgress(8);
        layer.createLevel();
      } else {
        layer.mLevelCreated(true);
        layer.createLevel();
      }
      layer.mSlingGravity().reloadBird();
      cx.set(layer, "alpha"_name, 1);
    });
  }
  // A bird launched up and to the right from the sling when none flies.
  void launchIfLanded() {
    enter([&](AotBody&, as::PhysxGravity layer) {
      if (physics::GameWorld::of(layer.mWorld())->body(layer.mBird())) return;
      layer.mSlingGravity().createBird(180 / 30.0, 620 / 30.0, 7.5, -6.5);
    });
  }
};

void runFrames(benchmark::State& state, bool planets) {
  GravityScene scene;
  if (!scene.start(planets)) {
    state.SkipWithError("the application did not start");
    return;
  }
  MainStage* stage = scene.app.mainStage();
  for (int i = 0; i < 60; ++i) scene.app.tick();  // warm-up, untimed
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    if (planets) scene.launchIfLanded();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    int32_t before = stage->framesRendered();
    stage->playerStage().invalidateAll();
    while (stage->framesRendered() == before) scene.app.tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(scene.app.surface().pixel(640, 400));
  }
  if (!ms.empty()) {
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
  }
}

void BM_GravityFrameInFlight(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_GravityFrameInFlight)->Unit(benchmark::kMillisecond);

void BM_GravityFrameEmptyLayer(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_GravityFrameEmptyLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
