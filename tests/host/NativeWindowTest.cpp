/*
 * Checks how a window passes close, resize, activation and start-up steps between the script, the
 * screen and the runtime, without a real device. The fixture puts a recording script object on one
 * side and a fake screen window on the other, and supplies the runtime's answers as callbacks in
 * WindowServices. A normal close only queues work, so a test has to drain the queue before it can
 * expect the closing events. Most expectations compare recorded strings, which fixes the order of
 * steps as well as their presence. The worker's window gets the same script object and queue but
 * no screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/api/StageServices.h"
#include "host/ios/LaunchImage.h"
#include "host/ios/NativeWindow.h"
#include "host/ios/PermissionManager.h"
#include "host/ios/WorkerPlatform.h"
#include "memory/platform/CategoryLog.h"
#include "player/platform/CursorService.h"
#include "support/memory/TestGC.h"

namespace qz::host {
namespace {

// The script's NativeWindow: records what it hears; may cancel "closing".
struct ScriptLog : WindowScriptObject {
  std::vector<std::string> heard;
  bool cancelClosing = false;
  // The "?" suffix separates a question from an announcement: mayClose leaves "closing?" in the
  // log, while the close path leaves plain "closing". Returning true means the event was
  // cancelled, so an event that is not cancelable gets false whatever cancelClosing says.
  bool dispatchWindowEvent(const std::string& type, bool cancelable) override {
    heard.push_back(type + (cancelable ? "?" : ""));
    return cancelable && type == "closing" && cancelClosing;
  }
  // Writes the four numbers in the order received, before and then after, cut to integers. The
  // tests therefore pin the order x, y, width, height as well as the values.
  bool dispatchBoundsEvent(const double b[4], const double a[4]) override {
    std::string s = "resize";
    for (int i = 0; i < 4; ++i) s += " " + std::to_string(int(b[i]));
    s += " ->";
    for (int i = 0; i < 4; ++i) s += " " + std::to_string(int(a[i]));
    heard.push_back(s);
    return false;
  }
};

// The device's window as the code under test sees it. It starts 320 by 480 and not key; shown
// counts the calls that bring it forward, so a test can prove there was none.
struct Screen : ScreenWindow {
  bool key = false;
  int32_t w = 320, h = 480;
  bool stageView = false;
  int shown = 0;
  bool isKeyWindow() const override { return key; }
  void makeKeyAndVisible() override { key = true, ++shown; }
  int32_t width() const override { return w; }
  int32_t height() const override { return h; }
  void setFrame(int32_t width, int32_t height) override { w = width, h = height; }
  bool isStageView() const override { return stageView; }
};

class NativeWindowTest : public ::testing::Test {
 protected:
  // The callbacks read the fixture's members when they are called, not when the window is built. A
  // test can therefore change systemExit or runtimeOpen after makeWindow and the existing window
  // follows.
  WindowServices services() {
    WindowServices s;
    s.mainQueue = &queue;
    s.inSystemInitiatedExit = [this] { return systemExit; };
    s.enterRuntime = [this] { return runtimeOpen; };
    s.fullCollection = [this] { ++collections; };
    return s;
  }
  // The window gets plain pointers to the fixture's screen and script, which outlive it because
  // tests hold the window in a local variable or a temporary.
  std::unique_ptr<IosPlatformWindow> makeWindow() {
    auto w = std::make_unique<IosPlatformWindow>(services(), [this](PlatformWindow*) { ++closedCalls; });
    w->setScreenWindow(&screen);
    w->setScriptObject(&script);
    return w;
  }
  MainThreadQueue queue;
  Screen screen;
  ScriptLog script;
  bool systemExit = false, runtimeOpen = true;
  int collections = 0, closedCalls = 0;
};

TEST(WindowOptionsTest, NamesReadAndWriteThroughTheirTables) {
  WindowOptions o;
  EXPECT_STREQ(o.systemChromeName(), "standard");
  EXPECT_STREQ(o.typeName(), "normal");
  EXPECT_STREQ(o.renderModeName(), "auto");
  // Pointers to members let one loop cover three setter and getter pairs. The written and read
  // names are separate columns because they can differ: "modal" is accepted and reads back as
  // "lightweight".
  struct Case {
    bool (WindowOptions::*set)(const std::string&);
    const char* (WindowOptions::*get)() const;
    const char* written;
    const char* readBack;  // null: the write is refused (error 2004)
  } cases[] = {
      {&WindowOptions::setType, &WindowOptions::typeName, "modal", "lightweight"},
      {&WindowOptions::setType, &WindowOptions::typeName, "embedded", "embedded"},
      {&WindowOptions::setType, &WindowOptions::typeName, "Normal", nullptr},
      {&WindowOptions::setSystemChrome, &WindowOptions::systemChromeName, "none", "none"},
      {&WindowOptions::setSystemChrome, &WindowOptions::systemChromeName, "utility", "utility"},
      {&WindowOptions::setSystemChrome, &WindowOptions::systemChromeName, "", nullptr},
      {&WindowOptions::setRenderMode, &WindowOptions::renderModeName, "direct", "direct"},
      {&WindowOptions::setRenderMode, &WindowOptions::renderModeName, "gpu ", nullptr},
  };
  for (const Case& c : cases) {
    WindowOptions w;
    (w.*c.set)("utility");  // a known starting value for every field that has one
    // A getter may return null, and building a std::string from null is undefined, so null is
    // spelled out first. The value is kept because a refused write must change nothing: after
    // "Normal" is refused, the type name must equal what was read here.
    std::string before = (w.*c.get)() ? (w.*c.get)() : "null";
    bool ok = (w.*c.set)(c.written);
    EXPECT_EQ(ok, c.readBack != nullptr) << c.written;
    EXPECT_EQ(std::string((w.*c.get)() ? (w.*c.get)() : "null"), c.readBack ? c.readBack : before) << c.written;
  }
  // Numbers outside the tables are set directly, past the setters. Type and render mode then have
  // no name and give null, while the system chrome falls back to "standard".
  o.type = 9;
  o.renderMode = -1;
  o.systemChrome = 7;
  EXPECT_EQ(o.typeName(), nullptr);
  EXPECT_EQ(o.renderModeName(), nullptr);
  EXPECT_STREQ(o.systemChromeName(), "standard");
}

TEST_F(NativeWindowTest, ClosingComesOneTurnLaterAndOnlyOnce) {
  auto window = makeWindow();
  window->close();
  window->close();
  EXPECT_TRUE(window->isClosing());
  EXPECT_TRUE(script.heard.empty()) << "nothing before the next run-loop turn";
  // Two close calls led to one queued task, so the script hears a single "closing" and "close"
  // pair.
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(script.heard, (std::vector<std::string>{"closing", "close"}));
  EXPECT_TRUE(window->isClosed());
  EXPECT_EQ(closedCalls, 1);
  EXPECT_EQ(collections, 1);
  window->close();
  window->activate();
  window->setVisible(true);
  // Once closed, a further close queues nothing, and neither activation nor showing reaches the
  // script or the screen.
  EXPECT_EQ(queue.drain(), 0u);
  EXPECT_EQ(script.heard.size(), 2u) << "a closed window refuses activation";
  EXPECT_EQ(screen.shown, 0);
}

TEST_F(NativeWindowTest, TheSystemsExitClosesAtOnceAndAGoneWindowIsNotClosedLater) {
  systemExit = true;
  // The window is a temporary that dies at the end of this statement, and the queue is not
  // drained. The events can only be there if close ran them directly.
  makeWindow()->close();
  EXPECT_EQ(script.heard, (std::vector<std::string>{"closing", "close"}));
  systemExit = false;
  script.heard.clear();
  makeWindow()->close();  // destroyed before its turn comes
  // The queued task outlives its window and is still counted when it runs, but it must notice that
  // the window is gone and dispatch nothing.
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_TRUE(script.heard.empty());
  // A runtime that cannot be entered closes nothing.
  auto window = makeWindow();
  runtimeOpen = false;
  window->close();
  queue.drain();
  EXPECT_FALSE(window->isClosed());
}

TEST_F(NativeWindowTest, MayCloseAsksTheScriptWhichMayCancel) {
  auto window = makeWindow();
  EXPECT_TRUE(window->mayClose());
  script.cancelClosing = true;
  EXPECT_FALSE(window->mayClose());
  EXPECT_EQ(script.heard, (std::vector<std::string>{"closing?", "closing?"}));
  // With no script object there is nobody to ask, so the answer is yes.
  window->setScriptObject(nullptr);
  EXPECT_TRUE(window->mayClose());
}

TEST_F(NativeWindowTest, BoundsStartAtTheKeyWindowAndMoveWithoutChangingSize) {
  auto window = makeWindow();
  EXPECT_EQ(window->bounds(), (SRECT{0, 320, 0, 480}));
  window->setX(50);
  // SRECT lists its edges as left, right, top, bottom. Moving x to 50 shifts both side edges, so
  // the 320 width gives 50 and 370. Below, height 100 with y at -10 gives -10 and 90.
  EXPECT_EQ(window->bounds(), (SRECT{50, 370, 0, 480}));
  window->setHeight(100);
  window->setY(-10);
  EXPECT_EQ(window->bounds(), (SRECT{50, 370, -10, 90}));
  window->setSize(200, 100);
  EXPECT_EQ(screen.w, 200);
  screen.stageView = true;
  window->setSize(1, 1);
  EXPECT_EQ(screen.w, 200) << "the stage view keeps its frame";
  // The false is the script's own answer passed back. The edges are turned into position and size
  // on the way: 5, 25, 0, 40 is heard as 5 0 20 40.
  EXPECT_FALSE(window->notifyResize(SRECT{0, 10, 0, 20}, SRECT{5, 25, 0, 40}));
  EXPECT_EQ(script.heard.back(), "resize 0 0 10 20 -> 5 0 20 40");
}

TEST_F(NativeWindowTest, VisibilityAndActivationFollowTheDevicesOneWindow) {
  auto window = makeWindow();
  EXPECT_FALSE(window->isActive());
  window->setVisible(false);
  EXPECT_TRUE(screen.key) << "hiding still shows the device's window";
  EXPECT_TRUE(window->isActive());
  window->deactivateFromHost();
  window->setActivationSuppressed(true);
  // Suppressed, this activation is not announced. Only the repeat after suppression is lifted is
  // heard, which is why the log holds one "activate".
  window->activateFromHost();
  window->setActivationSuppressed(false);
  window->activateFromHost();
  EXPECT_EQ(script.heard, (std::vector<std::string>{"deactivate", "activate"}));
}

TEST_F(NativeWindowTest, AWorkersWindowHasNoScreen) {
  test::TestGC world;
  WorkerPlatformFactory factory(world.gc());
  EXPECT_EQ(factory.word(), 0);
  auto window = factory.createWindow(services());
  window->setScriptObject(&script);
  window->initWindow(nullptr);
  window->activate();
  window->setActive(true);
  window->setVisible(false);
  EXPECT_TRUE(window->isActive());
  EXPECT_TRUE(window->startMove());
  EXPECT_TRUE(window->startResize(0));
  EXPECT_FALSE(window->orderToFront());
  EXPECT_FALSE(window->isAlwaysInFront());
  // The title is the four-letter text, not a null pointer.
  EXPECT_EQ(window->title(), "NULL");
  double w = 0, h = 0;
  window->maxSize(&w, &h);
  EXPECT_EQ(w, 320.0);
  EXPECT_EQ(h, 480.0);
  EXPECT_EQ(window->bounds(), (SRECT{0, 0, 0, 0}));
  window->setSize(64, 48);
  window->setX(30);  // moves nothing: only the size is kept
  EXPECT_EQ(window->bounds(), (SRECT{0, 64, 0, 48}));
  window->setBounds(SRECT{10, 30, 5, 15});
  // Only the differences survive: 30 - 10 is 20 wide and 15 - 5 is 10 high, placed back at the
  // origin.
  EXPECT_EQ(window->bounds(), (SRECT{0, 20, 0, 10}));
  EXPECT_TRUE(script.heard.empty());
  window->close();
  queue.drain();
  // The script hears both closing events, yet this window never reports itself closed, unlike the
  // device's window.
  EXPECT_FALSE(window->isClosed());
  EXPECT_EQ(script.heard, (std::vector<std::string>{"closing", "close"}));

  for (int32_t kind : {1, 2, 4, 8, 22, 50}) EXPECT_EQ(factory.permissionStatus().status(kind), kPermissionDenied);
  InertPlatformObject* inert = factory.createInertObject();
  ASSERT_NE(inert, nullptr);
  EXPECT_EQ(inert->query(7), 0);
  EXPECT_EQ(factory.createNativeWindow(nullptr, nullptr, nullptr), nullptr);
  // Its stage services are the worker flavour, its pointer inert.
  std::unique_ptr<StageServices> stage(factory.createStageServices(nullptr, nullptr));
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->flavour(), StageServices::Flavour::Worker);
  EXPECT_EQ(factory.pointerProvider(nullptr), nullptr);
  int owner = 0;  // the service only keeps its player; the inert one never asks it
  std::unique_ptr<CursorService> cursor(factory.pointerProvider(&owner));
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(cursor->supportsCursor());
  EXPECT_FALSE(cursor->supportsNativeCursor());
  cursor->setCursor(nullptr, nullptr);
  // Its console texts are the device's.
  EXPECT_EQ(WorkerPlatformOperations().localizedText(58), "IDS_CONSOLE_PREFIX_WARNING");
}

// The launch screen's image goes to the standalone controller: detached
// from the launch screen, except with a launch storyboard on a later
// system, where the launch screen stays the window's root.
TEST_F(NativeWindowTest, InitWindowHandsTheLaunchImageToTheStandaloneController) {
  // One launch configuration and the exact trace of steps it must produce. "root" is missing only
  // where the launch screen stays the window's root: a storyboard, no full-screen requirement and
  // system 12.0. Changing either the full-screen flag or the version brings it back.
  struct Row {
    bool requiresFullScreen, storyboard;
    double system;
    const char* expected;
  };
  const Row rows[] = {
      {false, false, 12.0, "stage root image(window) | launch gives none"},
      {true, true, 12.0, "stage root image(window) | launch gives none"},
      {false, true, 12.0, "stage image | launch keeps it, not listening"},
      {false, true, 7.0, "stage root image(window) | launch gives none"},
  };
  struct NoDescriptor : LaunchDescriptor {
    std::string currentLaunchImage() const override { return "Default.png"; }
    std::string defaultImageForDeviceOrientation(int32_t) const override { return {}; }
    bool hasDefaultOrientation() const override { return false; }
    bool wantsLandscape() const override { return false; }
  } descriptor;
  for (const Row& row : rows) {
    LaunchImageController launch(&descriptor, LaunchServices{});
    // The launch controller needs its view loaded before initWindow, since that view is what is
    // handed over or kept.
    launch.loadView();
    launch.viewDidLoad();
    std::string steps;
    WindowServices s = services();
    s.launchController = &launch;
    s.requiresFullScreen = row.requiresFullScreen;
    s.hasLaunchStoryboard = row.storyboard;
    s.systemVersion = row.system;
    s.attachStageView = [&] { steps += "stage"; };
    s.makeControllerRoot = [&] { steps += " root"; };
    s.storeImageView = [&](std::shared_ptr<ImageView> v, bool intoWindow) {
      steps += std::string(" image") + (intoWindow ? "(window)" : "");
      EXPECT_EQ(v->image, "Default.png");
    };
    IosPlatformWindow w(s, nullptr);
    WindowOptions options;
    options.renderMode = 1;
    w.initWindow(&options);
    EXPECT_EQ(w.renderMode, 1);
    // A null view afterwards shows that the image was detached from the launch controller.
    steps += launch.view() ? " | launch keeps it" : " | launch gives none";
    if (launch.view()) steps += launch.listeningForRotation() ? ", listening" : ", not listening";
    EXPECT_EQ(steps, row.expected) << row.requiresFullScreen << row.storyboard << row.system;
  }
  // Without a launch screen only the stage is bound.
  std::string steps;
  WindowServices s = services();
  s.attachStageView = [&] { steps += "stage"; };
  s.makeControllerRoot = [&] { steps += " root"; };
  s.storeImageView = [&](std::shared_ptr<ImageView>, bool) { steps += " image"; };
  IosPlatformWindow(s, nullptr).initWindow(nullptr);
  EXPECT_EQ(steps, "stage root");
}

// The log sink is a lambda without captures, so it reaches the test's lines through this global.
// It is null outside the test, and the sink then drops what it gets.
std::vector<std::string>* gCategoryLines = nullptr;

TEST_F(NativeWindowTest, TheRootPlayersWindowLogsTheStartUpTimes) {
  std::vector<std::string> lines;
  gCategoryLines = &lines;
  setCategoryLogSink([](int category, const char* line) {
    if (gCategoryLines) gCategoryLines->push_back(std::to_string(category) + " " + line);
  });
  // The category mask is process-wide state, so it is saved here and put back with the sink before
  // the expectations, leaving later tests unaffected.
  uint32_t mask = logCategoryMask();
  WindowServices s = services();
  s.startupTime1 = 1767225600000ull;
  s.startupTime2 = 1767225600123ull;
  { IosPlatformWindow quiet(s, nullptr); }
  EXPECT_TRUE(lines.empty()) << "not the root player";
  // Both conditions are needed: the root player alone still logs nothing until category 3 is
  // enabled.
  s.rootPlayer = true;
  { IosPlatformWindow offCategory(s, nullptr); }
  EXPECT_TRUE(lines.empty()) << "the category is off";
  setLogCategoryEnabled(3, true);
  { IosPlatformWindow root(s, nullptr); }
  setLogCategoryMask(mask);
  setCategoryLogSink(nullptr);
  gCategoryLines = nullptr;
  EXPECT_EQ(lines, (std::vector<std::string>{"3 StartupTime1: 1767225600000\n", "3 StartupTime2: 1767225600123\n"}));
}

}  // namespace
}  // namespace qz::host
