// The window owner tree on a platform that makes more than one window: a
// window made with an owner joins its owner's list and takes its owner's
// always-in-front; owned windows close with their owner and hide while it is
// minimized, and a window that closes leaves its owner's list. The device
// itself refuses a second window, so the fixture forgets the core's first
// window before it makes the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apilib/NativeWindow.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "host/ios/NativeWindow.h"
#include "host/ios/PermissionManager.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"
#include "services/windows/WindowClasses.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_apilib;

struct OwnerTreeScreen : host::ScreenWindow {
  bool isKeyWindow() const override { return true; }
  void makeKeyAndVisible() override {}
  int32_t width() const override { return 100; }
  int32_t height() const override { return 80; }
  void setFrame(int32_t, int32_t) override {}
};

// A window of a desktop: it can be hidden and keeps its title.
struct DesktopWindow : host::IosPlatformWindow {
  using IosPlatformWindow::IosPlatformWindow;
  bool shown = true;
  std::string name = "NULL";
  bool isVisible() const override { return shown; }
  void setVisible(bool value) override { shown = value; }
  std::string title() const override { return name; }
  void setTitle(const std::string& value) override { name = value; }
};

// A platform of many windows: each construction gets a window of its own,
// with a screen window of its own.
struct ManyWindowsFactory : PlatformFactory {
  std::vector<std::unique_ptr<OwnerTreeScreen>> screens;
  std::vector<std::unique_ptr<DesktopWindow>> windows;
  host::MainThreadQueue* queue = nullptr;
  NativeWindow* createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) override {
    host::WindowServices s;
    s.mainQueue = queue;
    s.enterRuntime = [] { return true; };
    screens.push_back(std::make_unique<OwnerTreeScreen>());
    windows.push_back(std::make_unique<DesktopWindow>(std::move(s), nullptr));
    windows.back()->setScreenWindow(screens.back().get());
    return windows.back().get();
  }
};

test::SwfBuilder ownerTreeMovie() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 2000, 0, 1600};
  swf.tags.showFrame();
  return swf;
}

class WindowOwnerTreeTest : public ::testing::Test {
 protected:
  WindowOwnerTreeTest() : stage(ownerTreeMovie(), 100, 80) {
    auto made = std::make_unique<ManyWindowsFactory>();
    made->queue = &queue;
    factory = made.get();
    stage.world.player().setPlatformFactory(std::move(made));
    stage.tick();
  }
  ~WindowOwnerTreeTest() override {
    test::inPlayer(stage.world.player(), [&] {
      for (size_t i = 0; i < madeCount; ++i) releaseCountedRef(&made[i]);
    });
    for (auto& w : factory->windows) {
      if (auto* object = dynamic_cast<host::WindowObject*>(w->scriptObject())) object->detach();
    }
  }

  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* c = stage.top()->apiClasses()->get(uint32_t(index));
    ScriptValue argv[4] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  // A window owned by `owner` (none for null), made as if it were the first.
  ScriptValue window(ScriptValue owner) {
    PlayerVmCore::of(stage.core())->setInitialWindow(nullptr);
    ScriptValue options = make(kClass_NativeWindowInitOptions);
    if (!isNullValue(owner)) stage.set(options, "owner", owner);
    ScriptValue w = make(kClass_NativeWindow, {options});
    // Script variables would hold the windows; the test holds them itself.
    made[madeCount] = valueObject(w);
    retainCountedRef(&made[madeCount++]);
    return w;
  }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(stage.core(), v)); }
  int32_t ownedCount(ScriptValue w) { return valueToInt32(stage.get(stage.call(w, "listOwnedWindows"), "length")); }

  std::string shown(ScriptValue w) { return text(stage.get(w, "actualVisibility")); }
  bool listens(ScriptValue w, const char* type) {
    return valueToBoolean(stage.call(w, "hasEventListener", {stringToValue(stage.str(type))}));
  }

  test::StageWorld stage;
  host::MainThreadQueue queue;
  ManyWindowsFactory* factory = nullptr;
  ScriptObject* made[4] = {};
  size_t madeCount = 0;
};

TEST_F(WindowOwnerTreeTest, OwnedWindowsCloseWithTheirOwner) {
  ScriptValue owner = 0, a = 0, b = 0;
  CollectorRoot held(stage.world.player().collector(), &owner, sizeof owner);
  CollectorRoot heldA(stage.world.player().collector(), &a, sizeof a);
  CollectorRoot heldB(stage.world.player().collector(), &b, sizeof b);
  test::inPlayer(stage.world.player(), [&] {
    owner = window(kNullObjectValue);
    a = window(owner);
    b = window(owner);
    EXPECT_EQ(stage.get(a, "owner"), owner);
    EXPECT_EQ(ownedCount(owner), 2);
    EXPECT_EQ(text(stage.get(a, "alwaysInFront")), "true") << "the owner's value";
    EXPECT_EQ(text(stage.call(owner, "orderToFront")), "true") << "an owner orders its tree";
    stage.call(owner, "close");
  });
  EXPECT_EQ(queue.drain(), 1u) << "the owner's close";
  test::inPlayer(stage.world.player(), [&] {
    EXPECT_EQ(text(stage.get(owner, "closed")), "true");
    EXPECT_EQ(text(stage.get(a, "closed")), "false") << "owned windows close on the next turn";
  });
  EXPECT_EQ(queue.drain(), 2u) << "both owned windows";
  test::inPlayer(stage.world.player(), [&] {
    EXPECT_EQ(text(stage.get(a, "closed")), "true");
    EXPECT_EQ(text(stage.get(b, "closed")), "true");
    EXPECT_EQ(ownedCount(owner), 0) << "closed windows leave their owner's list";
  });
}

TEST_F(WindowOwnerTreeTest, AClosedOwnedWindowLeavesItsOwnerOpen) {
  ScriptValue owner = 0, a = 0, b = 0;
  CollectorRoot held(stage.world.player().collector(), &owner, sizeof owner);
  CollectorRoot heldA(stage.world.player().collector(), &a, sizeof a);
  CollectorRoot heldB(stage.world.player().collector(), &b, sizeof b);
  test::inPlayer(stage.world.player(), [&] {
    owner = window(kNullObjectValue);
    a = window(owner);
    b = window(owner);
    stage.call(a, "close");
  });
  EXPECT_EQ(queue.drain(), 1u);
  test::inPlayer(stage.world.player(), [&] {
    EXPECT_EQ(text(stage.get(owner, "closed")), "false");
    ScriptValue left = stage.call(owner, "listOwnedWindows");
    EXPECT_EQ(valueToInt32(stage.get(left, "length")), 1);
    EXPECT_EQ(stage.get(left, "0"), b) << "the other stays in order";
    // A window whose owner closed cannot be an owner's options any more.
    stage.call(owner, "close");
  });
  queue.drain();
  queue.drain();
  test::inPlayer(stage.world.player(), [&] {
    test::Thrown t = stage.thrown([&] { window(owner); });
    EXPECT_EQ(t.message.find("Owner windows cannot be closed") != std::string::npos, true) << t.message;
  });
}


// The owner's display state reaches its owned windows through the listeners
// the tree adds: minimized, it hides them; restored, it shows those not
// minimized themselves. An owned window the window system restores while its
// owner is minimized stays hidden.
TEST_F(WindowOwnerTreeTest, OwnedWindowsHideWhileTheirOwnerIsMinimized) {
  ScriptValue owner = 0, a = 0, b = 0;
  CollectorRoot held(stage.world.player().collector(), &owner, sizeof owner);
  CollectorRoot heldA(stage.world.player().collector(), &a, sizeof a);
  CollectorRoot heldB(stage.world.player().collector(), &b, sizeof b);
  test::inPlayer(stage.world.player(), [&] {
    owner = window(kNullObjectValue);
    a = window(owner);
    b = window(owner);
    for (ScriptValue w : {owner, a, b}) stage.set(w, "visible", kTrueValue);
    EXPECT_TRUE(listens(owner, "displayStateChange") && listens(a, "displayStateChange"));
    stage.call(a, "minimize");
    EXPECT_EQ(shown(a) + shown(b), "truetrue") << "a minimized window is still shown";
    stage.call(owner, "minimize");
    EXPECT_EQ(shown(a) + shown(b), "falsefalse");
    // a comes back by itself while its owner is minimized.
    factory->screens[1]->reportDisplayState(0);
    EXPECT_EQ(text(stage.get(a, "displayState")), "normal");
    EXPECT_EQ(shown(a), "false");
    stage.call(owner, "restore");
    EXPECT_EQ(shown(a) + shown(b), "truetrue");
    // Maximizing is no minimizing: nothing hides.
    stage.call(owner, "maximize");
    EXPECT_EQ(shown(a) + shown(b), "truetrue");
    // A window that stays minimized is minimized again when its owner comes back.
    stage.call(b, "minimize");
    stage.call(owner, "minimize");
    stage.call(owner, "restore");
    EXPECT_EQ(text(stage.get(b, "displayState")), "minimized");
    EXPECT_EQ(shown(a), "true");
    stage.call(b, "close");
  });
  queue.drain();
  test::inPlayer(stage.world.player(), [&] {
    // The closed window left the list and its state listener; its owner keeps its own while a is there.
    EXPECT_EQ(ownedCount(owner), 1);
    EXPECT_FALSE(listens(b, "displayStateChange"));
    EXPECT_TRUE(listens(owner, "close") && listens(owner, "displayStateChange"));
    stage.call(a, "close");
  });
  queue.drain();
  test::inPlayer(stage.world.player(), [&] {
    EXPECT_EQ(ownedCount(owner), 0);
    EXPECT_FALSE(listens(owner, "close") || listens(owner, "displayStateChange")) << "the last one took them";
  });
}

// The two trace aids: a list's titles after the prefix, and the platform's
// displayed windows (none on this platform).
TEST_F(WindowOwnerTreeTest, TheTraceAidsNameTheWindowsAfterThePrefix) {
  ScriptValue owner = 0, a = 0, b = 0;
  CollectorRoot held(stage.world.player().collector(), &owner, sizeof owner);
  CollectorRoot heldA(stage.world.player().collector(), &a, sizeof a);
  CollectorRoot heldB(stage.world.player().collector(), &b, sizeof b);
  test::inPlayer(stage.world.player(), [&] {
    owner = window(kNullObjectValue);
    a = window(owner);
    b = window(owner);
    stage.set(a, "title", stringToValue(stage.str("Sums")));
    stage.set(b, "title", stringToValue(stage.str("Stars")));
    abc_apilib::as::NativeWindow self(valueObject(owner));
    MethodEnv* env = valueObject(stage.get(owner, "close"))->asFunctionObject()->methodEnv();
    stage.world.player().traceLines.clear();
    NativeWindow__traceWindowList(self, valueObject(stage.call(owner, "listOwnedWindows")), stage.str("owned"), env);
    NativeWindow__traceWindowList(self, valueObject(stage.call(b, "listOwnedWindows")), stage.str("none"), env);
    NativeWindow__traceZOrderWindowList(self, stage.str("front to back"), env);
    EXPECT_EQ(stage.world.player().traceLines,
              (std::vector<std::string>{"owned | Sums | Stars", "none", "front to back"}));
  });
}
}  // namespace
}  // namespace qz
