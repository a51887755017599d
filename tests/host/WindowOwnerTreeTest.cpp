// The window owner tree on a platform that makes more than one window: a
// window made with an owner joins its owner's list and takes its owner's
// always-in-front; owned windows close with their owner, and a window that
// closes leaves its owner's list. The device itself refuses a second window,
// so the fixture forgets the core's first window before it makes the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apilib_block.h"
#include "display/api/StageWorld.h"
#include "host/ios/PermissionManager.h"
#include "host/ios/NativeWindow.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"
#include "services/windows/WindowClasses.h"
#include "support/swf/SwfBuilder.h"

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

// A platform of many windows: each construction gets a window of its own.
struct ManyWindowsFactory : PlatformFactory {
  std::vector<std::unique_ptr<host::IosPlatformWindow>> windows;
  host::MainThreadQueue* queue = nullptr;
  OwnerTreeScreen* screen = nullptr;
  NativeWindow* createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) override {
    host::WindowServices s;
    s.mainQueue = queue;
    s.enterRuntime = [] { return true; };
    windows.push_back(std::make_unique<host::IosPlatformWindow>(std::move(s), nullptr));
    windows.back()->setScreenWindow(screen);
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
    made->screen = &screen;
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

  test::StageWorld stage;
  host::MainThreadQueue queue;
  OwnerTreeScreen screen;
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

}  // namespace
}  // namespace qz
