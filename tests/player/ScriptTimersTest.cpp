// Timers that call script functions, on the virtual clock.
#include "player/ScriptTimers.h"

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodClosure.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// Trace.setLevel as the timers' function: its effect is read back with
// Trace.getLevel.
class ScriptTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.player().clock = 1000;
    world.movie.interval = 50;  // 20 frames a second
    inPlayer(world.player(), [&] {
      core = test::vmCoreOf(world.player());
      top = core->makeToplevelForDomain(nullptr);
      trace = top->apiClasses()->get(abc_apilib::kClass_Trace);
    });
  }
  ScriptValue method(const char* name) {
    return top->getPublicProperty(objectToValue(trace), core->internLatin1Chars(name));
  }
  int32_t level(int32_t target) {
    int32_t answer = -1;
    inPlayer(world.player(), [&] {
      Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("getLevel"));
      ScriptValue argv[2] = {objectToValue(trace), intToValue(target)};
      answer = valueToInt32(top->callProperty(objectToValue(trace), &m, 1, argv, top->dispatchTableOf(argv[0])));
    });
    return answer;
  }
  ScriptValue callMethod(ScriptValue receiver, const char* name) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    ScriptValue argv[1] = {receiver};
    return top->callProperty(receiver, &m, 0, argv, top->dispatchTableOf(receiver));
  }
  /// A started Timer of `delay` ms, held by nothing but what it started;
  /// `weak` is set to a weak reference to it.
  void startTimer(double delay, GCWeakRef** weak) {
    [&]() __attribute__((noinline)) {
      ClassClosure* cls = top->apiClasses()->get(abc_apilib::kClass_Timer);
      ScriptValue argv[2] = {objectToValue(cls), doubleToValue(core, delay)};
      ScriptValue timer = cls->construct(1, argv);
      callMethod(timer, "start");
      *weak = world.player().collector()->weakRefFor(valueObject(timer));
    }();
  }
  /// Two keep-alive passes with nothing called between them let go of every
  /// closure; then a full collection that does not scan the stack.
  void ageAndCollect() {
    auto* closures = dynamic_cast<MethodClosureClass*>(
        top->builtinClassIfPresent(static_cast<int32_t>(BuiltinClass::MethodClosure)));
    ASSERT_NE(closures, nullptr);
    closures->ageKeepAliveList();
    closures->ageKeepAliveList();
    world.player().collector()->collect(false);
  }
  /// Ticks every 10 ms until the clock reaches `until`.
  void runUntil(int32_t until) {
    while (world.player().clock < until) {
      world.player().clock += 10;
      world.player().intervalTimers().runTimers(world.player());
    }
  }

  PlayerWorld world;
  GCWeakRef* weak[2] = {};  ///< Rooted: a test's weak references outlive their collections.
  CollectorRoot weakRoot{world.player().collector(), weak, sizeof weak};
  PlayerVmCore* core = nullptr;
  // The toplevel and the class live in the fixture, memory the collector does not scan: rooted.
  struct Held {
    PlayerToplevel* top = nullptr;
    ClassClosure* trace = nullptr;
  } held;
  CollectorRoot heldRoot{world.player().collector(), &held, sizeof held};
  PlayerToplevel*& top = held.top;
  ClassClosure*& trace = held.trace;
};

TEST_F(ScriptTimersTest, AOneShotCallsItsFunctionOnceWhenDue) {
  int32_t id = 0;
  inPlayer(world.player(), [&] {
    ScriptValue args[2] = {intToValue(3), intToValue(1)};  // setLevel(3, FILE)
    id = addScriptTimer(world.player(), false, nullptr, 100, method("setLevel"), objectToValue(trace), args, 2);
  });
  ASSERT_NE(id, 0);
  inPlayer(world.player(), [&] { runUntil(1090); });
  EXPECT_EQ(level(1), 0);  // not yet due
  inPlayer(world.player(), [&] { runUntil(1110); });
  EXPECT_EQ(level(1), 3);
  EXPECT_EQ(world.player().intervalTimers().find(id), nullptr);  // fired once, then swept
}

// The timer is the only holder of its function and its arguments (a string
// made for it): collections between firings must keep them.
TEST_F(ScriptTimersTest, TheFunctionAndArgumentsLiveAsLongAsTheTimer) {
  int32_t id = 0;
  inPlayer(world.player(), [&] {
    ScriptValue args[2] = {stringToValue(core->newStringFromCString("7")), intToValue(1)};
    id = addScriptTimer(world.player(), true, nullptr, 50, method("setLevel"), objectToValue(trace), args, 2);
  });
  ASSERT_NE(id, 0);
  for (int i = 0; i < 3; ++i) {
    inPlayer(world.player(), [&] {
      world.player().collector()->collect(false);
      runUntil(world.player().clock + 50);
    });
  }
  EXPECT_EQ(level(1), 7);
  auto* timer = static_cast<ScriptCallbackTimer*>(world.player().intervalTimers().find(id));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->firings(), 3u);
  EXPECT_TRUE(world.player().intervalTimers().cancelTimer(id));
}

// The closure a running timer calls is held by the timer alone once the
// keep-alive list lets go of it: the timer goes on firing across collections.
// A stopped timer holds nothing, and its Timer object is collected.
TEST_F(ScriptTimersTest, ARunningTimerKeepsItsClosureAndAStoppedOneIsCollected) {
  inPlayer(world.player(), [&] {
    startTimer(20, &weak[0]);
    startTimer(20, &weak[1]);
  });
  for (int i = 0; i < 3; ++i) {
    inPlayer(world.player(), [&] {
      ageAndCollect();
      runUntil(world.player().clock + 20);
    });
  }
  inPlayer(world.player(), [&] {
    ASSERT_NE(weak[0]->get(), nullptr);
    ASSERT_NE(weak[1]->get(), nullptr);
    ScriptValue running = objectToValue(static_cast<ScriptObject*>(weak[0]->get()));
    EXPECT_GE(valueToInt32(top->getPublicProperty(running, core->internLatin1Chars("currentCount"))), 2);
    callMethod(objectToValue(static_cast<ScriptObject*>(weak[1]->get())), "stop");
    ageAndCollect();
    runUntil(world.player().clock + 20);
    ageAndCollect();
  });
  EXPECT_NE(weak[0]->get(), nullptr) << "a running Timer lives";
  EXPECT_EQ(weak[1]->get(), nullptr) << "a stopped Timer is collected";
  EXPECT_EQ(world.player().intervalTimers().size(), 1u);
}

// The frame step ages the root content's list: a stopped Timer, held by
// nothing but its closure in the list, is collected after two frames, while
// the running Timer's closure, held by its timer, goes on.
TEST_F(ScriptTimersTest, EachFrameAgesTheRootContentsKeepAliveList) {
  inPlayer(world.player(), [&] {
    SecurityContextRegistry& registry = world.player().securityRegistry();
    SecurityContext* root = registry.contextForUrl("app:/main.swf", 11, true);
    registry.setRootContext(root);
    root->exactRecord()->script().set(top, nullptr);
    world.player().setTimerHooks(&world.player().intervalTimers());  // the frames run the timers
    startTimer(20, &weak[0]);
    startTimer(20, &weak[1]);
    callMethod(objectToValue(static_cast<ScriptObject*>(weak[1]->get())), "stop");
  });
  world.start();
  world.run(4, 50);
  inPlayer(world.player(), [&] { world.player().collector()->collect(false); });
  EXPECT_EQ(weak[1]->get(), nullptr) << "the stopped Timer's closure left the list, and the Timer was collected";
  ASSERT_NE(weak[0]->get(), nullptr);
  inPlayer(world.player(), [&] {
    ScriptValue running = objectToValue(static_cast<ScriptObject*>(weak[0]->get()));
    EXPECT_GE(valueToInt32(top->getPublicProperty(running, core->internLatin1Chars("currentCount"))), 2);
  });
}

}  // namespace
}  // namespace qz
