// The application headless at 1280 x 800 on the virtual clock: from the
// controller's creation to the first presented frame, which must already
// show the selection screen (the frame it settles on), and one frame of
// that screen afterwards (logic and CPU render).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app_block.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"

namespace {

qz::HostOptions appOptions() {
  qz::HostOptions o;
  o.bundle = QZ_APP_BUNDLE_DIR;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  return o;
}

struct AppBlockRegistration {
  AppBlockRegistration() { qz::registerAotStubRecord(&qz_aot_app_record); }
} registration;

// Ticks until the stage has presented a frame; false after a second of ticks.
bool tickToFirstFrame(qz::AppController& app) {
  for (int i = 0; i < 60; ++i) {
    if (app.mainStage() && app.mainStage()->framesRendered() > 0) return true;
    app.tick();
  }
  return app.mainStage() && app.mainStage()->framesRendered() > 0;
}

std::vector<uint32_t> framePixels(const qz::AppController& app) {
  const qz::StageSurface& s = app.surface();
  return std::vector<uint32_t>(s.pixels(), s.pixels() + size_t(s.width()) * size_t(s.height()));
}

void BM_AppStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto app = std::make_unique<qz::AppController>(appOptions(), true, [](const std::string&) {});
    if (!app->launch() || !tickToFirstFrame(*app)) {
      state.SkipWithError("the application did not start");
      break;
    }
    // Untimed: the first frame is the screen's settled picture, not a blank
    // stage; the teardown is no part of the start.
    state.PauseTiming();
    const std::vector<uint32_t> first = framePixels(*app);
    for (int i = 0; i < 3; ++i) app->tick();
    const bool same = first == framePixels(*app);
    app.reset();
    state.ResumeTiming();
    if (!same) {
      state.SkipWithError("the first presented frame is not the selection screen's picture");
      break;
    }
  }
}
BENCHMARK(BM_AppStartToFirstFrame)->Unit(benchmark::kMillisecond);

// One full frame of the first screen: the stage invalidated and painted again.
void BM_AppFirstScreenFrame(benchmark::State& state) {
  qz::AppController app(appOptions(), true, [](const std::string&) {});
  if (!app.launch() || !tickToFirstFrame(app)) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 60; ++i) app.tick();  // warm-up, untimed
  qz::MainStage* stage = app.mainStage();
  for (auto _ : state) {
    int32_t before = stage->framesRendered();
    stage->playerStage().invalidateAll();
    while (stage->framesRendered() == before) app.tick();
    benchmark::DoNotOptimize(app.surface().pixel(640, 400));
  }
}
BENCHMARK(BM_AppFirstScreenFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
