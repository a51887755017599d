// Frames of the application headless at 1280 x 800 while a child writes on the handwriting board: each frame the
// pointer moves on (host input, the player's mouse events, the board's dabs and its stroke-area manager's update)
// and the stage is painted; every 24 frames the stroke ends (the area list is saved and sent) and a new one starts,
// six digits to a board before it is cleared (untimed). The peer is the same application's frame without input.
// The same writing in rendering modes 3 and 4 (copies of the bundle asking for "gpu" and "direct") does the same
// warm-up, after which its frame is compared with the CPU's after the same steps before anything is timed.
// BM_OnePixelFrame* time a frame that changes one pixel in each mode: the GPU modes' fixed cost a frame;
// BM_BoardIdleFrame* the whole stage painted again in each mode; BM_SelectionScreenFrame* the same without the
// board (the selection screen alone).
// Counters: the median and the longest frame in milliseconds; in mode 3 also the renderer's draw calls, program
// switches and colour clears (run and left out under an opaque bitmap) a frame. BM_ExerciseStrokeFrame writes the same way on the
// exercise screen reached through the selection screen and the level map, with the recogniser answering.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <cmath>
#include <functional>
#include <vector>

#include "app/Board.h"
#include "app/Main.h"
#include "app_block.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/GpuStageDisplay.h"
#include "host/ios/StageSurface.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "render/gl/GlGpuDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"

namespace {

using namespace qz;

struct AppBlockRegistration {
  AppBlockRegistration() { registerAotStubRecord(&qz_aot_app_record); }
} registration;

// A copy of the bundle whose descriptors ask for `renderMode`, made once a mode.
std::string bundleFor(const std::string& renderMode) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::temp_directory_path() / ("qz-bench-bundle-" + renderMode + "-" + std::to_string(getpid()));
  static std::vector<std::string> made;
  if (std::find(made.begin(), made.end(), copy.string()) != made.end()) return copy.string();
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::copy(QZ_APP_BUNDLE_DIR, copy, fs::copy_options::recursive, ec);
  auto rewrite = [&](const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str();
    if (size_t at = t.find(from); at != std::string::npos) t.replace(at, from.size(), to);
    std::ofstream(file, std::ios::trunc) << t;
  };
  rewrite(copy / "Info.plist", "renderMode = cpu", "renderMode = " + renderMode);
  rewrite(copy / "META-INF/ZUL/application.xml", "<renderMode>cpu</renderMode>",
          "<renderMode>" + renderMode + "</renderMode>");
  made.push_back(copy.string());
  std::atexit([] {
    for (const std::string& m : made) {
      std::error_code e;
      fs::remove_all(m, e);
    }
  });
  return copy.string();
}

HostOptions appOptions(const std::string& renderMode = "cpu") {
  HostOptions o;
  o.bundle = renderMode == "cpu" ? std::string(QZ_APP_BUNDLE_DIR) : bundleFor(renderMode);
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  return o;
}

Multiname publicName(AotBody& cx, const char* text, const char* package = "") {
  VmCore* core = cx.core();
  Namespace* ns = core->uniqueNamespace(
      core->makeNamespace(core->internLatin1Chars(package), static_cast<uint32_t>(NamespaceKind::Public), 0));
  return Multiname(core->versionNamespace(ns, kApiMaxVersion), core->internLatin1Chars(text));
}
ScriptValue lexPublic(AotBody& cx, const char* package, const char* name) {
  Multiname n = publicName(cx, name, package);
  return aotGetProperty(cx, aotFindPropertyStrict(cx, &n, nullptr, 0, -1), &n);
}
ScriptValue getPublic(AotBody& cx, ScriptValue o, const char* name) {
  Multiname n = publicName(cx, name);
  return aotGetProperty(cx, o, &n);
}
void setPublic(AotBody& cx, ScriptValue o, const char* name, ScriptValue v) {
  Multiname n = publicName(cx, name);
  aotSetProperty(cx, o, &n, v);
}
ScriptValue callPublic(AotBody& cx, ScriptValue o, const char* name, std::vector<ScriptValue> args) {
  Multiname n = publicName(cx, name);
  args.insert(args.begin(), o);
  return aotCallProperty(cx, &n, int32_t(args.size()), args.data());
}
ScriptValue constructValue(AotBody& cx, ScriptValue cls) {
  ScriptValue argv[] = {cls};
  return aotConstructValue(cx, cls, 1, argv);
}

// The running application with a board on its stage at (-100, -100), as the exercise screen places it, over a
// stand-in for that screen: a channel to this worker and a task display that takes step6OnBoardPaint by push.
struct BoardScene {
  explicit BoardScene(const std::string& renderMode = "cpu", bool withBoard = true)
      : app(appOptions(renderMode), true, [](const std::string&) {}), withBoard(withBoard) {}
  AppController app;
  bool withBoard;
  ScriptObject* board = nullptr;
  ScriptValue channel = kUndefinedValue;

  bool enter(const std::function<void(AotBody&)>& work) {
    auto* root = static_cast<ScriptObject*>(app.mainStage()->rootNode()->scriptObject());
    return runEntered([&] {
      GCEnterScope scope(app.player()->collector());
      AotBody cx(root->dispatchTable()->initEnv());
      work(cx);
    });
  }
  bool start() {
    if (!app.launch()) return false;
    for (int i = 0; i < 3; ++i) app.tick();
    auto* root = static_cast<ScriptObject*>(app.mainStage()->rootNode()->scriptObject());
    if (!root) return false;
    if (!withBoard) return true;
    return enter([&](AotBody& cx) {
      ScriptValue view = constructValue(cx, lexPublic(cx, "pryle.display", "MovieClip"));
      ScriptValue renderer = cx.newArray();
      ScriptValue arrayPrototype = getPublic(cx, lexPublic(cx, "", "Array"), "prototype");
      setPublic(cx, renderer, "step6OnBoardPaint", getPublic(cx, arrayPrototype, "push"));
      setPublic(cx, view, "mTaskRenderer", renderer);
      ScriptValue worker = getPublic(cx, lexPublic(cx, "pryle.system", "Worker"), "current");
      setPublic(cx, view, "mMainToWorker", callPublic(cx, worker, "createMessageChannel", {worker}));
      abc_app::as::Board b =
          abc_app::as::Board::make(cx, abc_app::as::Main(root), static_cast<DisplayObject*>(valueObject(view)));
      setPublic(cx, cx.box(b), "x", cx.box(-100));
      setPublic(cx, cx.box(b), "y", cx.box(-100));
      callPublic(cx, objectToValue(root), "addChild", {cx.box(b)});
      b.setKeepAliveCoordiantes(10, 10);
      b.enablePainting();
      board = b.raw();
    });
  }
  // Drops what the board sent, as the recogniser would take it, and optionally clears the board.
  void drain(bool clear) {
    enter([&](AotBody& cx) {
      abc_app::as::Board b(board);
      ScriptValue c = getPublic(cx, cx.box(static_cast<ScriptObject*>(b.mGameView())), "mMainToWorker");
      while (cx.toInt(getPublic(cx, c, "messageAvailable")) != 0) {
        benchmark::DoNotOptimize(callPublic(cx, c, "receive", {}));
      }
      if (clear) b.resetBoard();
    });
  }
};

// Frame f of a digit's stroke at slot `digit`: a loop of about 90 x 150 px, 24 frames of ~14 px each.
void strokePoint(int digit, int f, float& x, float& y) {
  double t = f / 23.0 * 2 * M_PI;
  x = float(200 + 150 * digit + 45 * std::sin(t) + 2 * f);
  y = float(300 + 75 * (1 - std::cos(t * 0.5)) + 10 * std::sin(3 * t));
}

void report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

// The writing hand: each step moves the pointer on (the stroke's down, moves and up) and ticks once.
struct Writer {
  explicit Writer(BoardScene& s) : scene(s) {}
  // True when the step ended a stroke.
  bool step() {
    float x = 0, y = 0;
    int f = frame % 25;
    if (f < 24) {
      strokePoint(digit, f, x, y);
      if (f == 0) scene.app.pointerDown(x, y);
      else scene.app.pointerMove(x, y);
    } else {
      strokePoint(digit, 23, x, y);
      scene.app.pointerUp(x, y);
      digit = (digit + 1) % 6;
    }
    scene.app.tick();
    ++frame;
    return f == 24;
  }
  // Six digits, untimed: what every mode's run does before timing.
  void warmUp() {
    for (int i = 0; i < 150; ++i)
      if (step()) scene.drain(digit == 0);
  }
  BoardScene& scene;
  int frame = 0, digit = 0;
};

// A GPU mode's frame after the warm-up against the CPU's after the same
// steps: mode 4 composes the CPU's raster and must equal it; mode 3 draws
// on the GPU (edges sampled otherwise) and must agree within them.
bool framesAgree(BoardScene& scene, const std::string& renderMode, const std::function<void(BoardScene&)>& warmUp) {
  BoardScene reference("cpu", scene.withBoard);
  if (!reference.start()) return false;
  warmUp(reference);
  const StageSurface& a = scene.app.surface();
  const StageSurface& b = reference.app.surface();
  if (a.width() != b.width() || a.height() != b.height()) return false;
  int worst = 0;
  size_t far = 0;
  const size_t n = size_t(a.width()) * size_t(a.height());
  for (size_t i = 0; i < n; ++i) {
    int d = 0;
    for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(a.pixels()[i] >> shift & 255) - int(b.pixels()[i] >> shift & 255)));
    worst = std::max(worst, d);
    far += d > 8;
  }
  std::printf("%s frame against the CPU's after the warm-up: worst channel %d, %.3f%% of pixels more than 8 apart\n",
              renderMode.c_str(), worst, 100.0 * double(far) / double(n));
  return renderMode == "direct" ? worst == 0 : double(far) <= 0.005 * double(n);
}

// The scene started in `renderMode`; false, with the benchmark skipped, when it did not start or its mode's
// display could not be made (its frames would be the CPU's).
bool startIn(BoardScene& scene, const std::string& renderMode, benchmark::State& state) {
  if (!scene.start()) {
    state.SkipWithError("the application or its board did not start");
    return false;
  }
  if ((renderMode == "gpu" && !scene.app.gpuDisplay()) || (renderMode == "direct" && !scene.app.directDisplay())) {
    state.SkipWithError("no OpenGL ES 2 context: the frames would be the CPU's");
    return false;
  }
  return true;
}

void strokeFrames(benchmark::State& state, const std::string& renderMode) {
  BoardScene scene(renderMode);
  if (!startIn(scene, renderMode, state)) return;
  Writer writer(scene);
  writer.warmUp();
  if (renderMode != "cpu" && !framesAgree(scene, renderMode, [](BoardScene& r) { Writer(r).warmUp(); })) {
    state.SkipWithError("the frame differs from the CPU's");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ended = writer.step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (ended) {
      state.PauseTiming();
      scene.drain(writer.digit == 0);
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(scene.app.surface().pixel(640, 400));
  report(state, ms);
}
void BM_BoardStrokeFrame(benchmark::State& state) { strokeFrames(state, "cpu"); }
BENCHMARK(BM_BoardStrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(300);
// The same writing with the frames drawn in rendering mode 3 (a copy of the bundle asking for "gpu").
void BM_BoardStrokeFrameGpu(benchmark::State& state) { strokeFrames(state, "gpu"); }
BENCHMARK(BM_BoardStrokeFrameGpu)->Unit(benchmark::kMillisecond)->Iterations(300);
// And in rendering mode 4 ("direct"): the CPU's frames composed and presented on the GPU.
void BM_BoardStrokeFrameDirect(benchmark::State& state) { strokeFrames(state, "direct"); }
BENCHMARK(BM_BoardStrokeFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(300);

enum class Redraw { kOnePixel, kWhole };

// A frame the bench asks for by invalidating the stage, nothing moving: the
// tick, and a frame of that area drawn (mode 1 raster, mode 3 GL), composed
// and read back.
// Mode 3's renderer, when the scene draws on the GPU.
const gl::RendererStats* gpuStats(BoardScene& scene) {
  host::GpuStageDisplay* gpu = scene.app.gpuDisplay();
  auto* display = gpu ? static_cast<gl::GlGpuDisplayContext*>(gpu->displayContext()) : nullptr;
  gl::GlDisplayListRenderer* renderer = display ? display->existingRenderer() : nullptr;
  return renderer ? &renderer->stats() : nullptr;
}

void invalidatedFrames(benchmark::State& state, const std::string& renderMode, Redraw redraw, bool withBoard = true) {
  BoardScene scene(renderMode, withBoard);
  if (!startIn(scene, renderMode, state)) return;
  auto warmUp = [](BoardScene& b) {
    for (int i = 0; i < 30; ++i) b.app.tick();  // untimed
  };
  warmUp(scene);
  if (renderMode != "cpu" && !framesAgree(scene, renderMode, warmUp)) {
    state.SkipWithError("the frame differs from the CPU's");
    return;
  }
  MainStage* stage = scene.app.mainStage();
  const int32_t s = std::max(1, stage->playerStage().renderScale());
  std::vector<double> ms;
  int k = 0;
  const gl::RendererStats* stats = gpuStats(scene);
  const gl::RendererStats before = stats ? *stats : gl::RendererStats{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int32_t before = stage->framesRendered();
    if (redraw == Redraw::kWhole) {
      stage->playerStage().invalidateAll();
    } else {
      const int32_t x = 600 + (k++ % 8);
      stage->playerStage().invalidateRect(SRECT{x * s, (x + 1) * s, 700 * s, 701 * s});
    }
    while (stage->framesRendered() == before) scene.app.tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(scene.app.surface().pixel(640, 400));
  report(state, ms);
  if (stats && !ms.empty()) {
    const double n = double(ms.size());
    state.counters["draws"] = double(stats->drawCalls - before.drawCalls) / n;
    state.counters["programs"] = double(stats->programSwitches - before.programSwitches) / n;
    state.counters["clears"] = double(stats->clears - before.clears) / n;
    state.counters["clears_left_out"] = double(stats->clearsDropped - before.clearsDropped) / n;
  }
}
// What a frame costs that changes one pixel, in each mode: against the
// CPU's, the GPU modes' fixed cost a frame.
void BM_OnePixelFrame(benchmark::State& state) { invalidatedFrames(state, "cpu", Redraw::kOnePixel); }
BENCHMARK(BM_OnePixelFrame)->Unit(benchmark::kMillisecond)->Iterations(300);
void BM_OnePixelFrameGpu(benchmark::State& state) { invalidatedFrames(state, "gpu", Redraw::kOnePixel); }
BENCHMARK(BM_OnePixelFrameGpu)->Unit(benchmark::kMillisecond)->Iterations(300);
void BM_OnePixelFrameDirect(benchmark::State& state) { invalidatedFrames(state, "direct", Redraw::kOnePixel); }
BENCHMARK(BM_OnePixelFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(300);

// The peer: the same scene's whole stage painted again, in each mode (what a
// change of screen costs).
void BM_BoardIdleFrame(benchmark::State& state) { invalidatedFrames(state, "cpu", Redraw::kWhole); }
BENCHMARK(BM_BoardIdleFrame)->Unit(benchmark::kMillisecond)->Iterations(60);
void BM_BoardIdleFrameGpu(benchmark::State& state) { invalidatedFrames(state, "gpu", Redraw::kWhole); }
BENCHMARK(BM_BoardIdleFrameGpu)->Unit(benchmark::kMillisecond)->Iterations(60);
void BM_BoardIdleFrameDirect(benchmark::State& state) { invalidatedFrames(state, "direct", Redraw::kWhole); }
BENCHMARK(BM_BoardIdleFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(60);
// The selection screen alone, painted whole in each mode.
void BM_SelectionScreenFrame(benchmark::State& state) { invalidatedFrames(state, "cpu", Redraw::kWhole, false); }
BENCHMARK(BM_SelectionScreenFrame)->Unit(benchmark::kMillisecond)->Iterations(60);
void BM_SelectionScreenFrameGpu(benchmark::State& state) { invalidatedFrames(state, "gpu", Redraw::kWhole, false); }
BENCHMARK(BM_SelectionScreenFrameGpu)->Unit(benchmark::kMillisecond)->Iterations(60);
void BM_SelectionScreenFrameDirect(benchmark::State& state) {
  invalidatedFrames(state, "direct", Redraw::kWhole, false);
}
BENCHMARK(BM_SelectionScreenFrameDirect)->Unit(benchmark::kMillisecond)->Iterations(60);

// The same writing on the exercise screen itself, reached as a child reaches it through the host's pointer: the
// first trainer on the selection screen, the first game kind, level 1 on the level map. Every stroke's answer goes
// to the recogniser worker and is graded as it comes back, as in play.
void BM_ExerciseStrokeFrame(benchmark::State& state) {
  AppController app{appOptions(), true, [](const std::string&) {}};
  if (!app.launch()) {
    state.SkipWithError("the application did not start");
    return;
  }
  // Taps at design points (the screen is the design size): frame, x, y.
  const int taps[][3] = {{110, 640, 66}, {170, 350, 180}, {240, 444, 97}};
  for (int frame = 1; frame < 330; ++frame) {
    for (const auto& t : taps) {
      if (frame == t[0]) app.pointerDown(float(t[1]), float(t[2]));
      if (frame == t[0] + 2) app.pointerUp(float(t[1]), float(t[2]));
    }
    app.tick();
  }
  std::vector<double> ms;
  int frame = 0, digit = 0;
  for (auto _ : state) {
    float x = 0, y = 0;
    const int f = frame % 25;
    auto t0 = std::chrono::steady_clock::now();
    if (f < 24) {
      strokePoint(digit, f, x, y);
      x = x * 0.6f + 300, y = y * 0.8f + 160;  // the digit slots across the board under the task row
      if (f == 0) app.pointerDown(x, y);
      else app.pointerMove(x, y);
    } else {
      strokePoint(digit, 23, x, y);
      app.pointerUp(x * 0.6f + 300, y * 0.8f + 160);
      digit = (digit + 1) % 6;
    }
    app.tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frame;
  }
  benchmark::DoNotOptimize(app.surface().pixel(640, 400));
  report(state, ms);
}
BENCHMARK(BM_ExerciseStrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
