// The application headless at 1280 x 800 on the virtual clock: from the
// controller's creation to the first presented frame of its first screen,
// and one frame of that screen afterwards (logic and CPU render).
// FIXME: the first screen is the background until the screens exist; the
// level map's frame joins when it does.
#include <benchmark/benchmark.h>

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

void BM_AppStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    qz::AppController app(appOptions(), true, [](const std::string&) {});
    if (!app.launch() || !tickToFirstFrame(app)) {
      state.SkipWithError("the application did not start");
      break;
    }
    benchmark::DoNotOptimize(app.surface().pixel(640, 400));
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
