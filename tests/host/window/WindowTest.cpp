// The windowed run under a real X server. Without a display named in the
// environment, each test runs itself again under an Xvfb of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "SampleContent.h"
#include "XServer.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "host/ios/StandaloneViewController.h"
#include "support/image/NetpbmRead.h"
#ifdef QZ_HOST_WINDOW
#include "host/ios/WindowHost.h"
#endif
#ifdef QZ_TEST_SDL
#include <SDL.h>

#include "apilib_classes.h"
#include "host/ios/AudioOutput.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "memory/base/HostScreenProvider.h"
#include "memory/heap/FixedMalloc.h"
#include "platform/sdl2/SdlWindow.h"
#include "player/Player.h"
#include "vm/core/CallFrame.h"
#endif

namespace qz {
namespace {

#ifdef QZ_HOST_WINDOW

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample bundle launched by an app controller on the real clock, shown
// by the window host.
struct Windowed {
  explicit Windowed(const std::string& bundle, int32_t width = 0, int32_t height = 0)
      : app(optionsFor(bundle, width, height), false, [this](const std::string& line) { log += line + "\n"; }) {}
  /// Launches and opens the window at the surface's size; false, with the
  /// failure recorded, when either fails.
  bool open() {
    if (!app.launch()) {
      ADD_FAILURE() << log;
      return false;
    }
    std::string error;
    if (!host.open(app.surface().width(), app.surface().height(), "test", error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }
  /// Points `calls` at the root content's script core and toplevel; call
  /// inside the player. False when the root has no display object yet.
  bool callsOfRoot(test::ApiCalls& calls) {
    DisplayObject* root = DisplayObject::ofNode(app.mainStage()->rootNode());
    if (root == nullptr) return false;
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    return true;
  }
  static HostOptions optionsFor(const std::string& bundle, int32_t width, int32_t height) {
    HostOptions o;
    o.bundle = bundle;
    o.width = width;
    o.height = height;
    return o;
  }
  std::string log;
  AppController app;
  WindowHost host;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzwindow-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bundle_ = dir_ + "/main.swf";
    std::vector<uint8_t> bytes = content::buildSampleSwf(true);
    std::ofstream(bundle_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Each test runs in a child process, under an X server of its own when
  // no display is named: true in that child, false (with the child's result
  // recorded) in the parent. The child checks leaks like every test, less
  // the one buffer a library of the window system keeps past exit
  // (suppressed by name).
  bool inWindowChild() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return test::inWindowChild(dir_, "ASAN_OPTIONS='" + std::string(asan ? asan : "") + "' " +
                                         "LSAN_OPTIONS='suppressions=" QZ_WINDOW_LSAN_SUPPRESSIONS
                                         ":print_suppressions=0' ");
  }

  /// Runs the host; `afterFrame` hears each frame the window shows.
  int run(std::vector<std::string> args, std::string& log, std::function<void(int64_t)> afterFrame = nullptr) {
    HostMainHooks hooks;
    hooks.log = [&](const std::string& line) { log += line + "\n"; };
    hooks.displayPresent = windowDisplayPresent;
    hooks.makeWindow = [&] {
      auto window = std::make_unique<WindowHost>();
      window->afterFrame = afterFrame;
      return window;
    };
    return hostMain(args, hooks);
  }

  std::string dir_, bundle_;
};

TEST_F(WindowTest, TheWindowShowsWhatTheHeadlessRunWrites) {
  if (!inWindowChild()) return;
  std::string windowLog, headlessLog;
  ASSERT_EQ(run({"--frames", "12", "--screenshot-at", "10", "--data-dir", dir_ + "/w", bundle_}, windowLog), kExitOk)
      << windowLog;
  EXPECT_EQ(windowLog.find("headless"), std::string::npos) << windowLog;
  ASSERT_EQ(run({"--headless", "--frames", "12", "--screenshot-at", "10", "--data-dir", dir_ + "/h", bundle_}, headlessLog),
            kExitOk)
      << headlessLog;
  std::string shown = readFile(dir_ + "/w/screenshots/frame-000010.png");
  std::string written = readFile(dir_ + "/h/screenshots/frame-000010.png");
  ASSERT_FALSE(shown.empty()) << windowLog;
  EXPECT_EQ(shown, written) << "the window's pixels differ from the headless frame";
}

// Pictures as RGB bytes.
using Rgb = test::NetpbmRgb;
using test::readPpmFrom;

// The pixels of an X window dump (xwd's file: a big-endian header, the
// colour map, then the rows in the server's byte order), as RGB bytes.
// netpbm's reader takes the dumps of the 32-bit direct-colour windows the
// window library opens here for another layout, so they are read here:
// each channel through its mask and, for a direct-colour visual, the map.
Rgb readXwd(const std::string& path) {
  Rgb r;
  const std::string d = readFile(path);
  auto u32 = [&](size_t at) {
    return at + 4 > d.size() ? 0u
                             : uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
                                   uint32_t(uint8_t(d[at + 2])) << 8 | uint32_t(uint8_t(d[at + 3]));
  };
  auto u16 = [&](size_t at) { return at + 2 > d.size() ? 0u : uint32_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]); };
  const uint32_t headerSize = u32(0), format = u32(8), width = u32(16), height = u32(20), byteOrder = u32(28);
  const uint32_t bitsPerPixel = u32(44), bytesPerLine = u32(48), visualClass = u32(52);
  const uint32_t masks[3] = {u32(56), u32(60), u32(64)};
  const uint32_t colours = u32(76);
  const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
  // Z pixmaps of 32-bit pixels only, whole.
  if (format != 2 || bitsPerPixel != 32 || width == 0 || width > 16384 || height == 0 || height > 16384 ||
      bytesPerLine < width * 4 || pixels + size_t(bytesPerLine) * height > d.size())
    return r;
  // A direct-colour visual maps each channel's value through its own column of the map.
  std::vector<uint32_t> map[3];
  if (visualClass == 5 && colours == 256) {
    for (auto& m : map) m.resize(256);
    for (uint32_t i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) map[c][i] = u16(headerSize + i * 12 + 4 + size_t(c) * 2) >> 8;
  }
  r.w = int(width);
  r.h = int(height);
  r.bytes.reserve(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = pixels + size_t(y) * bytesPerLine + size_t(x) * 4;
      const auto b = [&](int k) { return uint32_t(uint8_t(d[at + size_t(k)])); };
      const uint32_t p = byteOrder == 0 ? b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0) : b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
      for (int c = 0; c < 3; ++c) {
        const uint32_t value = masks[c] ? (p & masks[c]) >> __builtin_ctz(masks[c]) : 0;
        r.bytes += char(map[c].empty() ? value & 0xFF : map[c][value & 0xFF]);
      }
    }
  }
  return r;
}

// Rendering modes 3 and 4 draw in a window as they do headless: the mode
// starts and goes on (no fall back to the CPU), the window's frame is the
// headless one pixel for pixel, and so is what the X server shows, read
// with xwd past the window's own library.
class WindowRenderModeTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowRenderModeTest, TheGpuModeDrawsInTheWindowAsHeadless) {
  if (!inWindowChild()) return;
  const std::string name = GetParam();
  const std::string mode = name == "gpu" ? "3" : "4";
  const std::string folder = dir_ + "/" + name;
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::ofstream(folder + "/Info.plist") << "renderMode = " << name << "\n";
  std::ofstream(folder + "/main.swf", std::ios::binary) << readFile(bundle_);
  const std::string dump = dir_ + "/window.xwd";
  bool dumped = false;
  std::string windowLog, headlessLog;
  ASSERT_EQ(run({"--frames", "12", "--screenshot-at", "10", "--data-dir", dir_ + "/w", folder}, windowLog,
                [&](int64_t frame) {
                  if (frame == 10) dumped = std::system(("xwd -silent -name qzhost -out '" + dump + "'").c_str()) == 0;
                }),
            kExitOk)
      << windowLog;
  EXPECT_EQ(windowLog.find("headless"), std::string::npos) << windowLog;
  EXPECT_NE(windowLog.find("rendering mode " + mode + ": "), std::string::npos) << windowLog;
  EXPECT_EQ(windowLog.find("rendering mode " + mode + " stopped"), std::string::npos) << windowLog;
  ASSERT_EQ(run({"--headless", "--frames", "12", "--screenshot-at", "10", "--data-dir", dir_ + "/h", folder}, headlessLog),
            kExitOk)
      << headlessLog;
  EXPECT_EQ(headlessLog.find("rendering mode " + mode + " stopped"), std::string::npos) << headlessLog;
  const std::string shownPng = dir_ + "/w/screenshots/frame-000010.png";
  const std::string writtenPng = dir_ + "/h/screenshots/frame-000010.png";
  const Rgb shown = readPpmFrom("pngtopnm '" + shownPng + "' 2>/dev/null");
  const Rgb written = readPpmFrom("pngtopnm '" + writtenPng + "' 2>/dev/null");
  ASSERT_EQ(written.w, content::kSampleWidth) << headlessLog;
  ASSERT_EQ(written.h, content::kSampleHeight);
  EXPECT_EQ(shown.w, written.w) << windowLog;
  EXPECT_EQ(shown.h, written.h);
  EXPECT_TRUE(shown.bytes == written.bytes) << "the window's pixels differ from the headless frame";
  ASSERT_TRUE(dumped) << "xwd (package x11-apps) read nothing of the window";
  const Rgb server = readXwd(dump);
  ASSERT_EQ(server.w, written.w) << "the window's dump";
  ASSERT_EQ(server.h, written.h);
  ASSERT_EQ(server.bytes.size(), written.bytes.size());
  size_t differ = 0;
  for (size_t i = 0; i < server.bytes.size(); i += 3) differ += server.bytes.compare(i, 3, written.bytes, i, 3) != 0;
  EXPECT_EQ(differ, 0u) << "pixels of the X server's window unlike the headless frame";
  // QZ_WINDOW_SHOTS=<folder> keeps the X server's picture and the headless one to look at.
  if (const char* keep = std::getenv("QZ_WINDOW_SHOTS")) {
    const std::string ppm = dir_ + "/window.ppm";
    std::ofstream(ppm, std::ios::binary) << "P6\n" << server.w << " " << server.h << "\n255\n" << server.bytes;
    std::system(("pnmtopng '" + ppm + "' > '" + keep + "/window-" + name + ".png'").c_str());
    std::system(("cp '" + writtenPng + "' '" + keep + "/headless-" + name + ".png'").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowRenderModeTest, ::testing::Values("gpu", "direct"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(WindowTest, ClosingTheWindowEndsThroughTheExitPath) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  std::string& log = w.log;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 3) host.requestClose();
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(host.framesShown(), 3);
  EXPECT_NE(log.find("window closed"), std::string::npos) << log;
  // Three ticks at the display link's rate take about 50 ms, not zero.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  app.willTerminate();
  EXPECT_TRUE(app.terminated());
}

TEST_F(WindowTest, ADisplayThatCannotOpenFallsBackToHeadless) {
  if (!inWindowChild()) return;
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  setenv("DISPLAY", ":987", 1);  // no server there
  std::string log;
  int rc = run({"--frames", "3", "--screenshot-at", "3", "--data-dir", dir_, bundle_}, log);
  if (old) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  EXPECT_EQ(rc, kExitOk);
  EXPECT_NE(log.find("cannot open a window ("), std::string::npos) << log;
  EXPECT_NE(log.find("): running headless"), std::string::npos) << log;
  struct stat st {};
  EXPECT_EQ(stat((dir_ + "/screenshots/frame-000003.png").c_str(), &st), 0) << "the headless run made its frames";
}

#ifdef QZ_TEST_SDL
// While the window is open, the screen the Screen class describes is the
// desktop's display the window is on, as SDL itself reports it: its bounds,
// its usable area, its current rate and its largest mode; the window is the
// key window. Once the host ends, the headless screen answers again.
TEST_F(WindowTest, TheScreenIsTheDesktopDisplayTheWindowIsOn) {
  if (!inWindowChild()) return;
  {
    Windowed w(bundle_);
    ASSERT_TRUE(w.open());
    ASSERT_NE(&HostScreenSource::current(), &HeadlessScreenSource::shared());
    SDL_Rect bounds, usable;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0) << SDL_GetError();
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
    SDL_DisplayMode current, largest;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &current), 0);
    ASSERT_EQ(SDL_GetDisplayMode(0, 0, &largest), 0);

    HostScreenProvider* provider = HostScreenProvider::create();
    ScreenRecord* r = provider->mainScreen();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bounds, (SRECT{bounds.x, bounds.x + bounds.w, bounds.y, bounds.y + bounds.h}));
    EXPECT_EQ(r->visibleBounds, (SRECT{usable.x, usable.x + usable.w, usable.y, usable.y + usable.h}));
    EXPECT_EQ(r->safeArea, r->visibleBounds) << "a desktop window has no insets";
    EXPECT_EQ(r->refreshRate, current.refresh_rate > 0 ? current.refresh_rate : 60);
    EXPECT_EQ(r->modeWidth, largest.w);
    EXPECT_EQ(r->modeHeight, largest.h);
    EXPECT_GT(r->bounds.xmax - r->bounds.xmin, 0);
    runtimeFree(r);
    // A rectangle inside the window meets the screen; one far off the desktop meets none. The
    // child makes one window, SDL's first.
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    ScreenRecord** inside = provider->screensIntersecting(SRECT{x + 1, x + 2, y + 1, y + 2});
    ASSERT_NE(inside, nullptr);
    int found = 0;
    for (ScreenRecord** p = inside; *p; ++p) {
      ++found;
      runtimeFree(*p);
    }
    runtimeFree(inside);
    EXPECT_EQ(found, 1) << "the window at " << x << "," << y;
    ScreenRecord** far = provider->screensIntersecting(SRECT{-100000, -99990, -100000, -99990});
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far[0], nullptr);
    runtimeFree(far);
    delete provider;
  }
  EXPECT_EQ(&HostScreenSource::current(), &HeadlessScreenSource::shared());
}

// A game controller the window's library reports (a virtual one here)
// reaches content's GameInput objects with its buttons and sticks, and its
// removal is announced.
TEST_F(WindowTest, GameControllersOfTheWindowReachContent) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  std::string& log = w.log;
  test::ApiCalls calls;
  std::vector<std::string> heard;
  std::string buttonA, stickY;
  SDL_Joystick* joystick = nullptr;
  int deviceIndex = -1;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue input = calls.make(abc_apilib::kClass_GameInput);
        calls.set(objectToValue(DisplayObject::ofNode(app.mainStage()->rootNode())), "input", input);
        ScriptValue l = calls.listener([&](ScriptValue e) {
          heard.push_back(calls.text(calls.get(e, "type")));
          calls.set(calls.get(e, "device"), "enabled", kTrueValue);
        });
        for (const char* t : {"deviceAdded", "deviceRemoved"}) calls.call(input, "addEventListener", {calls.s(t), l});
      });
      deviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
      ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    } else if (frame == 6) {
      joystick = SDL_JoystickOpen(deviceIndex);
      ASSERT_NE(joystick, nullptr) << SDL_GetError();
      SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
      SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -16384);  // up, halfway
      SDL_JoystickUpdate();
    } else if (frame == 12) {
      test::inPlayer(*app.player(), [&] {
        ScriptValue cls = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_GameInput)));
        ASSERT_EQ(calls.text(calls.get(cls, "numDevices")), "1");
        ScriptValue device = calls.call(cls, "getDeviceAt", {intToValue(0)});
        buttonA = calls.text(calls.get(calls.call(device, "getControlAt", {intToValue(5)}), "value"));
        stickY = calls.text(calls.get(calls.call(device, "getControlAt", {intToValue(12)}), "value"));
      });
      SDL_JoystickClose(joystick);
      SDL_JoystickDetachVirtual(deviceIndex);
    } else if (frame == 18) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(heard, (std::vector<std::string>{"deviceAdded", "deviceRemoved"})) << log;
  EXPECT_EQ(buttonA, "1");
  // The stick pushed up halfway reads up as negative, as the device reports it.
  EXPECT_NEAR(std::atof(stickY.c_str()), -0.5, 0.001) << stickY;
  app.willTerminate();
}

// Content's Mouse.hide hides the window's pointer and Mouse.show brings it back.
TEST_F(WindowTest, MouseHideAndShowReachTheWindowsPointer) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  std::vector<int> shown;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2 || frame == 3) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue mouse = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_Mouse)));
        calls.call(mouse, frame == 2 ? "hide" : "show");
      });
      shown.push_back(SDL_ShowCursor(SDL_QUERY));
    } else if (frame == 4) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(shown, (std::vector<int>{SDL_DISABLE, SDL_ENABLE}));
  app.willTerminate();
}

// A quarter turn content asks for turns the window: a portrait window of
// a stage turned to landscape swaps its sides, and shows the stage's new
// frames at the new size.
TEST_F(WindowTest, AStageTurnedToLandscapeTurnsAPortraitWindow) {
  if (!inWindowChild()) return;
  Windowed w(bundle_, 200, 300);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  int before[2] = {0, 0}, after[2] = {0, 0}, drawn[2] = {0, 0};
  host.afterFrame = [&](int64_t frame) {
    host::StandaloneViewController* controller = app.rootController();
    if (before[0] == 0 && controller && controller->isStageLoaded() && !controller->isReorienting()) {
      SDL_GetWindowSize(window, &before[0], &before[1]);
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        DisplayObject* stage = DisplayObject::ofNode(app.mainStage()->stageNode());
        ASSERT_NE(stage, nullptr);
        calls.call(objectToValue(stage), "setOrientation", {calls.s("rotatedLeft")});
      });
    } else if (before[0] != 0 && after[0] == 0 && controller && !controller->isReorienting()) {
      after[0] = -1;  // one frame shown at the new size first
    } else if (after[0] == -1) {
      SDL_GetWindowSize(window, &after[0], &after[1]);
      (void)SDL_GetRendererOutputSize(SDL_GetRenderer(window), &drawn[0], &drawn[1]);
      host.requestClose();
    } else if (frame > 60) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(before[0], 200);
  EXPECT_EQ(before[1], 300);
  EXPECT_EQ(after[0], 300);
  EXPECT_EQ(after[1], 200);
  EXPECT_EQ(drawn[0], 300) << "the picture it draws into has turned with it";
  EXPECT_EQ(drawn[1], 200);
  app.willTerminate();
}

// Control, Alt and the left arrow turn the device a quarter to the left:
// a stage that turns itself turns with it, and the window lies across.
TEST_F(WindowTest, ControlAltAndAnArrowTurnTheDeviceAndTheWindowWithIt) {
  if (!inWindowChild()) return;
  Windowed w(bundle_, 200, 300);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  auto key = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    e.key.keysym.sym = SDLK_LEFT;
    e.key.keysym.mod = KMOD_LCTRL | KMOD_LALT;
    e.key.windowID = 1;
    SDL_PushEvent(&e);
  };
  int before[2] = {0, 0}, after[2] = {0, 0};
  int32_t turnedAt = 0;
  std::string device;
  host.afterFrame = [&](int64_t frame) {
    host::StandaloneViewController* controller = app.rootController();
    if (before[0] == 0 && controller && controller->isStageLoaded() && !controller->isReorienting()) {
      SDL_GetWindowSize(window, &before[0], &before[1]);
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        calls.set(objectToValue(app.mainStage()->stageObject()), "autoOrients", kTrueValue);
      });
      key(SDL_KEYDOWN);
      key(SDL_KEYUP);
      turnedAt = int32_t(frame);
    } else if (turnedAt != 0 && frame == turnedAt + 2) {
      SDL_GetWindowSize(window, &after[0], &after[1]);
      test::inPlayer(*app.player(), [&] {
        device = calls.text(calls.get(objectToValue(app.mainStage()->stageObject()), "deviceOrientation"));
      });
      host.requestClose();
    } else if (frame > 60) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(before[0], 200);
  EXPECT_EQ(before[1], 300);
  EXPECT_EQ(app.deviceOrientation(), 3);
  EXPECT_EQ(device, "rotatedLeft");
  ASSERT_NE(app.rootController(), nullptr);
  EXPECT_EQ(app.rootController()->orientation(), 3);
  EXPECT_EQ(after[0], 300);
  EXPECT_EQ(after[1], 200);
  app.willTerminate();
}

// Content's Mouse.cursor shapes the window's pointer: a hand for "button"
// and "hand", an I-beam for "ibeam", the desktop's own for "auto".
TEST_F(WindowTest, MouseCursorShapesTheWindowsPointer) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  using Shape = sdl::Window::CursorShape;
  std::vector<Shape> shapes;
  bool supported = false;
  const char* const names[] = {"hand", "ibeam", "button", "arrow", "auto"};
  host.afterFrame = [&](int64_t frame) {
    if (frame >= 2 && frame < 7) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue mouse = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_Mouse)));
        supported = valueToBoolean(calls.get(mouse, "supportsCursor"));
        calls.set(mouse, "cursor", calls.s(names[frame - 2]));
      });
      shapes.push_back(sdl::Window::cursorShape());
    } else if (frame == 7) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_TRUE(supported);
  EXPECT_EQ(shapes, (std::vector<Shape>{Shape::Hand, Shape::IBeam, Shape::Hand, Shape::Arrow, Shape::Default}));
  app.willTerminate();
}

// The window's input method reaches content: what it composes goes, with
// its cursor and selection, to the client a listener named, and its commit
// confirms the composition and arrives as "textInput". Typed text outside a
// composition does not. A composition longer than an editing event holds
// comes whole, and a commit that comes in pieces is one text.
TEST_F(WindowTest, TheWindowsInputMethodComposesForTheNamedClient) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  std::vector<std::string> heard;
  auto editing = [](const char* text, int start, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
    e.edit.start = start;
    e.edit.length = length;
    SDL_PushEvent(&e);
  };
  auto editingExt = [](const char* text, int start, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING_EXT;
    e.editExt.text = SDL_strdup(text);
    e.editExt.start = start;
    e.editExt.length = length;
    SDL_PushEvent(&e);
  };
  auto input = [](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
  };
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue stage = objectToValue(app.mainStage()->stageObject());
        calls.call(stage, "addEventListener", {calls.s("imeStartComposition"), calls.listener([&](ScriptValue e) {
                     ScriptValue client = calls.object();
                     calls.set(client, "updateComposition", calls.method([&](const std::vector<ScriptValue>& a) {
                                 heard.push_back("update " + calls.text(a[0]) + " " + calls.text(a[2]) + " " +
                                                 calls.text(a[3]));
                                 return kUndefinedValue;
                               }));
                     calls.set(client, "confirmComposition", calls.method([&](const std::vector<ScriptValue>& a) {
                                 heard.push_back("confirm " + calls.text(a[0]));
                                 return kUndefinedValue;
                               }));
                     calls.set(e, "imeClient", client);
                   })});
        calls.call(stage, "addEventListener", {calls.s("textInput"), calls.listener([&](ScriptValue e) {
                     heard.push_back("textInput " + calls.text(calls.get(e, "text")));
                   })});
      });
      input("t");  // typed, not composed
      editing("ka", 2, 0);
    } else if (frame == 3) {
      editing("kan", 1, 2);
    } else if (frame == 4) {
      editingExt("kanjiwokakutamenonagaimojiretsudesu", 0, 5);
    } else if (frame == 5) {
      input("KANJIWOKAKUTAMENONAGAIMOJI");
      input("RETSUDESU");
    } else if (frame == 7) {
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(heard, (std::vector<std::string>{"update ka 2 2", "update kan 1 3",
                                             "update kanjiwokakutamenonagaimojiretsudesu 0 5",
                                             "confirm KANJIWOKAKUTAMENONAGAIMOJIRETSUDESU",
                                             "textInput KANJIWOKAKUTAMENONAGAIMOJIRETSUDESU"}))
      << w.log;
  EXPECT_FALSE(app.composing());
  app.willTerminate();
}

// A StageText typed into through the window: the window's typed text, its
// input method's composition and Return reach the control that edits, in
// the events' order, and the X server shows the control's text (composing
// included) drawn over the stage where its view port lies.
TEST_F(WindowTest, AStageTextIsTypedIntoAndShownInTheWindow) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  std::vector<std::string> heard;
  ScriptObject* made = nullptr;  // held by the stage while on it
  std::string text;
  auto push = [](uint32_t type, const char* chars, SDL_Scancode key = SDL_SCANCODE_UNKNOWN) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) SDL_strlcpy(e.text.text, chars, sizeof e.text.text);
    if (type == SDL_TEXTEDITING) {
      SDL_strlcpy(e.edit.text, chars, sizeof e.edit.text);
      e.edit.start = int(SDL_strlen(chars));
    }
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
  };
  const std::string dump = dir_ + "/stagetext.xwd";
  bool dumped = false;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        CallFrame code;
        code.setCodeContext(calls.core->movieScriptContext(app.mainStage()->rootTimeline()));
        code.enter(calls.core);
        ScriptValue st = calls.make(abc_apilib::kClass_StageText);
        made = valueObject(st);
        for (const char* type : {"focusIn", "change", "softKeyboardActivate", "keyDown", "softKeyboardDeactivate"}) {
          std::string name = type;
          calls.call(st, "addEventListener", {calls.s(type), calls.listener([&heard, name](ScriptValue) {
                       heard.push_back(name);
                     })});
        }
        calls.set(st, "fontSize", intToValue(24));
        calls.set(st, "color", uintToValue(0x0000ff));
        calls.set(st, "viewPort", calls.make(abc_apilib::kClass_Rectangle,
                                             {doubleToValue(calls.core, 20), doubleToValue(calls.core, 40),
                                              doubleToValue(calls.core, 240), doubleToValue(calls.core, 40)}));
        calls.set(st, "stage", objectToValue(app.mainStage()->stageObject()));
        calls.call(st, "assignFocus");
        code.exit(calls.core);
      });
      push(SDL_TEXTINPUT, "Hi");
      push(SDL_TEXTEDITING, "WW");
    } else if (frame == 4) {
      dumped = std::system(("xwd -silent -name test -out '" + dump + "'").c_str()) == 0;
      push(SDL_TEXTINPUT, "WW");
      push(SDL_KEYDOWN, "", SDL_SCANCODE_RETURN);
      push(SDL_KEYUP, "", SDL_SCANCODE_RETURN);
    } else if (frame == 6) {
      test::inPlayer(*app.player(), [&] { text = calls.text(calls.get(objectToValue(made), "text")); });
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(text, "HiWW") << w.log;
  EXPECT_EQ(heard, (std::vector<std::string>{"focusIn", "softKeyboardActivate", "change", "change", "keyDown",
                                             "softKeyboardDeactivate"}))
      << w.log;
  ASSERT_TRUE(dumped) << "xwd (package x11-apps) read nothing of the window";
  const Rgb server = readXwd(dump);
  ASSERT_EQ(server.w, content::kSampleWidth);
  // Blue text pixels inside the view port (the composition makes it "HiWW").
  int blue = 0;
  for (int y = 40; y < 80; ++y)
    for (int x = 20; x < 260; ++x) {
      const size_t at = (size_t(y) * size_t(server.w) + size_t(x)) * 3;
      blue += uint8_t(server.bytes[at + 2]) > uint8_t(server.bytes[at]) + 80;
    }
  EXPECT_GT(blue, 60) << "the control's text in the X server's window";
  app.willTerminate();
}

// The X server's own keyboard, driven by xdotool (where installed), types
// into the StageText that edits: its key presses reach the window, whose
// typed text and Return go to the control.
TEST_F(WindowTest, XdotoolTypesIntoTheStageText) {
  if (!inWindowChild()) return;
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  ScriptObject* made = nullptr;  // held by the stage while on it
  std::string text;
  bool typed = false, returned = false;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        CallFrame code;
        code.setCodeContext(calls.core->movieScriptContext(app.mainStage()->rootTimeline()));
        code.enter(calls.core);
        ScriptValue st = calls.make(abc_apilib::kClass_StageText);
        made = valueObject(st);
        calls.call(st, "addEventListener", {calls.s("softKeyboardDeactivate"), calls.listener([&](ScriptValue) {
                     returned = true;
                   })});
        calls.set(st, "restrict", calls.s("a-z"));
        calls.set(st, "viewPort", calls.make(abc_apilib::kClass_Rectangle,
                                             {doubleToValue(calls.core, 20), doubleToValue(calls.core, 40),
                                              doubleToValue(calls.core, 240), doubleToValue(calls.core, 40)}));
        calls.set(st, "stage", objectToValue(app.mainStage()->stageObject()));
        calls.call(st, "assignFocus");
        code.exit(calls.core);
      });
      // The window has the keyboard's focus, then the keys go to it; xdotool returns once it sent them.
      typed = std::system("xdotool search --name '^test$' windowfocus --sync type --delay 1 'ab1c' >/dev/null 2>&1 && "
                          "xdotool key Return >/dev/null 2>&1") == 0;
      if (!typed) host.requestClose();
    } else if (frame > 2) {
      // The keys reach the window as its events come: until Return's deactivation, within a generous bound.
      test::inPlayer(*app.player(), [&] { text = calls.text(calls.get(objectToValue(made), "text")); });
      if (returned || frame > 3000) host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  ASSERT_TRUE(typed) << "xdotool could not type into the window";
  EXPECT_TRUE(returned) << w.log;
  EXPECT_EQ(text, "abc");  // the digit is outside the restrict set
  app.willTerminate();
}

// Content's maximize and restore reach the window manager, and the window
// reports its state back: "displayStateChange" follows the window's own
// report, not the request. A change the window manager makes itself (here
// a minimize as its iconify would report it) arrives as both events, the
// first not cancelable.
TEST_F(WindowTest, ContentMaximizesTheWindowAndHearsTheWindowManagersStates) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  std::vector<std::string> heard;
  ScriptValue nativeWindow = 0;
  auto windowEvent = [&](Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = event;
    SDL_PushEvent(&e);
  };
  auto state = [&] {
    std::string out;
    test::inPlayer(*app.player(), [&] { out = calls.text(calls.get(nativeWindow, "displayState")); });
    return out;
  };
  auto act = [&](const char* member) {
    test::inPlayer(*app.player(), [&] { calls.call(nativeWindow, member); });
  };
  bool sdlMaximized = false;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      test::inPlayer(*app.player(), [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue stage = objectToValue(app.mainStage()->stageObject());
        nativeWindow = calls.get(stage, "nativeWindow");
        ScriptValue listener = calls.listener([&](ScriptValue e) {
          heard.push_back(calls.text(calls.get(e, "type")) + " " + calls.text(calls.get(e, "beforeDisplayState")) +
                          ">" + calls.text(calls.get(e, "afterDisplayState")) +
                          (valueToBoolean(calls.get(e, "cancelable")) ? " cancelable" : ""));
        });
        for (const char* type : {"displayStateChanging", "displayStateChange"})
          calls.call(nativeWindow, "addEventListener", {calls.s(type), listener});
      });
      act("maximize");
      heard.push_back("reads " + state());
    } else if (frame == 4) {
      sdlMaximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
      heard.push_back("reads " + state());
      act("restore");
    } else if (frame == 6) {
      heard.push_back("reads " + state());
      windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    } else if (frame == 8) {
      heard.push_back("reads " + state());
      windowEvent(SDL_WINDOWEVENT_RESTORED);
    } else if (frame == 10) {
      heard.push_back("reads " + state());
      host.requestClose();
    }
  };
  // The window object stays the core's initial window: nothing more holds it.
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_TRUE(sdlMaximized);
  EXPECT_EQ(heard, (std::vector<std::string>{"displayStateChanging normal>maximized cancelable", "reads normal",
                                             "displayStateChange normal>maximized", "reads maximized",
                                             "displayStateChanging maximized>normal cancelable",
                                             "displayStateChange maximized>normal", "reads normal",
                                             "displayStateChanging normal>minimized",
                                             "displayStateChange normal>minimized", "reads minimized",
                                             "displayStateChanging minimized>normal",
                                             "displayStateChange minimized>normal", "reads normal"}))
      << w.log;
  app.willTerminate();
}

// System.setClipboard in a window writes the desktop's clipboard, which
// other programs read.
TEST_F(WindowTest, SetClipboardWritesTheDesktopsClipboard) {
  if (!inWindowChild()) return;
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  test::ApiCalls calls;
  const std::string utf8 = "9 \xC3\xB7 3 = 3";
  std::string desktop;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 2) {
      SDL_SetClipboardText("before");
      Player& player = *app.player();
      test::inPlayer(player, [&] {
        ASSERT_TRUE(w.callsOfRoot(calls));
        ScriptValue system = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_System)));
        player.enterUserInput();
        calls.call(system, "setClipboard",
                   {stringToValue(calls.core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(utf8.data()),
                                                                 int32_t(utf8.size())))});
        player.leaveUserInput();
      });
    } else if (frame == 3) {
      char* text = SDL_GetClipboardText();
      desktop = text ? text : "";
      SDL_free(text);
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(desktop, utf8) << w.log;
  app.willTerminate();
}

// Sound outputs that come and go change the route: a new one is taken for
// headphones, the outputs there at opening are not new, and only the
// output played on going away counts.
TEST_F(WindowTest, SoundOutputsThatComeAndGoChangeTheRoute) {
  if (!inWindowChild()) return;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Windowed w(bundle_);
  ASSERT_TRUE(w.open());
  AppController& app = w.app;
  WindowHost& host = w.host;
  std::string& log = w.log;
  resetAudioSession();
  std::vector<bool> headphones;
  auto push = [](Uint32 type, Uint32 which) {
    SDL_Event e{};
    e.type = type;
    e.adevice.which = which;
    e.adevice.iscapture = 0;
    SDL_PushEvent(&e);
  };
  host.afterFrame = [&](int64_t frame) {
    AudioDevice* device = app.audioDevice();
    if (frame == 1) {
      ASSERT_NE(device, nullptr);
      ASSERT_TRUE(device->start(PcmFormat{22050, 1, 16}, 4096, [](uint8_t*, uint32_t n) { return n; }));
      installRouteChangeListener();
    } else if (frame == 2) {
      push(SDL_AUDIODEVICEADDED, 0);  // there at opening
      push(SDL_AUDIODEVICEREMOVED, 9999);  // not the output played on
    } else if (frame == 4) {
      headphones.push_back(audioSession().headphonesConnected.load());
      push(SDL_AUDIODEVICEADDED, Uint32(SDL_GetNumAudioDevices(0)));  // one nobody had
    } else if (frame == 6) {
      headphones.push_back(audioSession().headphonesConnected.load());
      host.requestClose();
    }
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_EQ(headphones, (std::vector<bool>{false, true})) << log;
  EXPECT_NE(log.find("a new sound output is connected"), std::string::npos) << log;
  EXPECT_EQ(log.find("the sound output is gone"), std::string::npos) << log;
  app.willTerminate();
  resetAudioSession();
}
#endif

#else

TEST(WindowTest, NeedsTheWindowStandIn) { GTEST_SKIP() << "built without SDL2 (libsdl2-dev)"; }

#endif

}  // namespace
}  // namespace qz
