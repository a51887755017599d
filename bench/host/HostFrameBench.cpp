// Headless frames of the host: the sample at 1024x768, and an idle tick
// (no content frame due); and the ticks from input to the frame that shows
// it. All run the same controller on the virtual clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "SampleContent.h"
#include "host/ios/AppController.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "swf/SwfWriter.h"

namespace {

std::string writeTemp(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/qzhostbench-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) {
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) path[0] = 0;
    ::close(fd);
  }
  return path;
}

// One frame at 1 frame per second: 59 of 60 ticks have no frame due.
std::vector<uint8_t> slowSwf() {
  qz::swf::TagStream t;
  t.fileAttributes(qz::swf::kAttrActionScript3);
  t.setBackgroundColor({200, 220, 240, 255});
  t.showFrame();
  t.end();
  qz::swf::SwfFile f;
  f.frameRate = 1 << 8;
  return f.write(t);
}

void runTicks(benchmark::State& state, const std::vector<uint8_t>& swf, int w, int h) {
  std::string path = writeTemp(swf);
  qz::HostOptions o;
  o.bundle = path;
  o.headless = true;
  o.width = w;
  o.height = h;
  {
    qz::AppController app(o, true, [](const std::string&) {});
    if (!app.launch()) {
      state.SkipWithError("launch failed");
    } else {
      for (int i = 0; i < 60; ++i) app.tick();  // warm-up
      int32_t before = app.player()->framesPlayed();
      for (auto _ : state) {
        app.tick();
        benchmark::DoNotOptimize(app.surface().pixel(w - 1, h - 1));
      }
      state.counters["frames_per_tick"] =
          benchmark::Counter(double(app.player()->framesPlayed() - before) / double(state.iterations()));
      state.counters["ticks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
  }
  unlink(path.c_str());
}

void BM_SampleTick1024x768(benchmark::State& state) {
  runTicks(state, qz::content::buildSampleSwf(true), 1024, 768);
}
BENCHMARK(BM_SampleTick1024x768);

// The whole sample painted again every frame: the stage invalidated before each.
void BM_SampleFullRepaint1024x768(benchmark::State& state) {
  std::string path = writeTemp(qz::content::buildSampleSwf(true));
  qz::HostOptions o;
  o.bundle = path;
  o.headless = true;
  o.width = 1024;
  o.height = 768;
  {
    qz::AppController app(o, true, [](const std::string&) {});
    if (!app.launch()) {
      state.SkipWithError("launch failed");
    } else {
      for (int i = 0; i < 60; ++i) app.tick();
      qz::MainStage* stage = app.mainStage();
      for (auto _ : state) {
        int32_t before = stage->framesRendered();
        stage->playerStage().invalidateAll();
        while (stage->framesRendered() == before) app.tick();
        benchmark::DoNotOptimize(app.surface().pixel(512, 384));
      }
    }
  }
  unlink(path.c_str());
}
BENCHMARK(BM_SampleFullRepaint1024x768);

// Input to frame: display-link ticks from a press on the sample's button
// until the frame shows it pressed, and from the release until the frame
// shows it released (the pointer stays over it). The figures are the
// counters; the time is one press and release.
void BM_InputToFrameLatency(benchmark::State& state) {
  std::string path = writeTemp(qz::content::buildSampleSwf(true));
  qz::HostOptions o;
  o.bundle = path;
  o.headless = true;
  {
    qz::AppController app(o, true, [](const std::string&) {});
    const float x = qz::content::kButtonX + qz::content::kButtonW / 2.0f;
    const float y = qz::content::kButtonY + qz::content::kButtonH / 2.0f;
    if (!app.launch()) {
      state.SkipWithError("launch failed");
    } else {
      for (int i = 0; i < 60; ++i) app.tick();
      // Ticks until the button's middle pixel differs from `from` (at most a second).
      auto ticksUntilChanged = [&](uint32_t from) {
        int64_t n = 0;
        while (app.surface().pixel(int(x), int(y)) == from && n < 60) {
          app.tick();
          ++n;
        }
        return n;
      };
      int64_t pressTicks = 0, releaseTicks = 0;
      for (auto _ : state) {
        uint32_t up = app.surface().pixel(int(x), int(y));
        app.pointerDown(x, y);
        int64_t n = ticksUntilChanged(up);
        uint32_t down = app.surface().pixel(int(x), int(y));
        app.pointerUp(x, y);
        int64_t m = ticksUntilChanged(down);
        if (n >= 60 || m >= 60) {
          state.SkipWithError("the button does not answer the pointer");
          break;
        }
        pressTicks += n;
        releaseTicks += m;
      }
      double iters = double(std::max<int64_t>(1, int64_t(state.iterations())));
      state.counters["press_ticks"] = benchmark::Counter(double(pressTicks) / iters);
      state.counters["release_ticks"] = benchmark::Counter(double(releaseTicks) / iters);
    }
  }
  unlink(path.c_str());
}
BENCHMARK(BM_InputToFrameLatency);

void BM_IdleTick(benchmark::State& state) { runTicks(state, slowSwf(), 1024, 768); }
BENCHMARK(BM_IdleTick);

}  // namespace

BENCHMARK_MAIN();
