// Timer, TimerEvent and the player's broadcasts through the events code, in
// the player's own API block, on the virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "ApiPlayerTest.h"
#include "apilib_classes.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "player/FrameBroadcasts.h"
#include "player/PlayerTimers.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::textOf;

// Runs timers against a virtual clock and checks what listeners hear. Script objects are made and
// called inside inPlayer blocks; runFor then moves the clock and runs the due timers between those
// blocks. Listeners append text to the shared log, which a test compares with the expected
// sequence, so both the events and their order are checked. A script value used in a later block
// is kept in a local with a CollectorRoot over it.
class TimerTest : public test::ApiPlayerTest {
 protected:
  // The clock is set before the base SetUp, so whatever that creates already sees 1000 as the
  // current time.
  void SetUp() override {
    world.player().clock = 1000;
    ApiPlayerTest::SetUp();
  }

  /// A listener writing "type count" for each event of a Timer.
  ScriptValue logger() {
    // The count is read while the event is being handled, so "timer 2" records the timer's state
    // at that moment and not its state when the test ends.
    return listener([this](ScriptValue e) {
      log.push_back(text(get(e, "type")) + " " + text(get(get(e, "target"), "currentCount")));
    });
  }
  /// Ticks the player's timers every 10 ms for `ms`.
  void runFor(int32_t ms) {
    // The end is relative to the current clock, so successive calls add up. The clock moves in
    // whole steps of 10: an `ms` of 95 would advance it by 100, and 0 runs no pass at all.
    int32_t until = world.player().clock + ms;
    inPlayer(world.player(), [&] {
      while (world.player().clock < until) {
        // The clock moves before the timers run, so the last pass happens at the end time itself.
        // From 1000, runFor(100) makes passes at 1010 to 1100, and a 50 ms timer fires at 1050 and
        // 1100.
        world.player().clock += 10;
        world.player().intervalTimers().runTimers(world.player());
      }
    });
  }

  // Shared by all listeners of one test. Tests that loop over rows clear it for each row, because
  // the fixture and its player stay the same.
  std::vector<std::string> log;
};

TEST_F(TimerTest, FiresTimerEventsAndCompletesAfterItsRepeatCount) {
  struct Row {
    const char* name;
    double delay;
    int32_t repeat;
    int32_t runMs;
    std::vector<std::string> events;
    // Expected value after runMs has passed and before the test calls stop.
    bool running;
  };
  // Run times end between periods, so no row depends on a tick at the exact end. In the first, 450
  // ms has room for four periods of 100, but the repeat count ends it at three; the unbounded row
  // gets three from 350 ms.
  const Row rows[] = {
      {"three then complete", 100, 3, 450, {"timer 1", "timer 2", "timer 3", "timerComplete 3"}, false},
      {"unbounded", 100, 0, 350, {"timer 1", "timer 2", "timer 3"}, true},
      {"not yet due", 100, 1, 90, {}, true},
      {"one", 50, 1, 200, {"timer 1", "timerComplete 1"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log.clear();
    ScriptValue timer = 0;
    inPlayer(world.player(), [&] {
      timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, row.delay), intToValue(row.repeat)});
      // One function listens for both types, so a single log shows that timerComplete comes after
      // the last timer event.
      ScriptValue l = logger();
      call(timer, "addEventListener", {s("timer"), l});
      call(timer, "addEventListener", {s("timerComplete"), l});
      EXPECT_FALSE(valueToBoolean(get(timer, "running")));
      call(timer, "start");
    });
    // The local is used again after the run. A timer that has completed is no longer running, so
    // this root is what keeps it alive for the check of `running`.
    CollectorRoot held(world.player().collector(), &timer, sizeof timer);
    runFor(row.runMs);
    EXPECT_EQ(log, row.events);
    inPlayer(world.player(), [&] {
      EXPECT_EQ(valueToBoolean(get(timer, "running")), row.running);
      // The unbounded and not-yet-due timers are still running here. Left alone, they would fire
      // during the next row and write into its log.
      call(timer, "stop");
    });
  }
}

TEST_F(TimerTest, StartingTwiceKeepsOneRecordAndARestartTakesTheCurrentDelay) {
  ScriptValue timer = 0;
  inPlayer(world.player(), [&] {
    timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 100)});
    call(timer, "addEventListener", {s("timer"), logger()});
    call(timer, "start");
    call(timer, "start");
    // The second start added no record; two records would make each period fire twice.
    EXPECT_EQ(world.player().intervalTimers().size(), 1u);
    call(timer, "stop");
    set(timer, "delay", doubleToValue(core, 30));
    call(timer, "start");
  });
  CollectorRoot held(world.player().collector(), &timer, sizeof timer);
  // Restarted at 1000 with a delay of 30, the timer fires at 1030 and is next due at 1060, so
  // stopping at 1040 gives exactly one event. The old delay of 100 would give none.
  runFor(40);
  EXPECT_EQ(log, (std::vector<std::string>{"timer 1"}));
  // A delay set while running starts the period over, keeping the count.
  inPlayer(world.player(), [&] { set(timer, "delay", doubleToValue(core, 200)); });
  // The new delay was set at 1040, so the next event is due at 1240. This run ends at 1230, still
  // one event; the following 20 ms pass 1240 and bring the second.
  runFor(190);
  EXPECT_EQ(log.size(), 1u);
  runFor(20);
  EXPECT_EQ(log, (std::vector<std::string>{"timer 1", "timer 2"}));
  inPlayer(world.player(), [&] {
    call(timer, "reset");
    EXPECT_FALSE(valueToBoolean(get(timer, "running")));
    EXPECT_EQ(valueToInt32(get(timer, "currentCount")), 0);
  });
}

// A count lowered to (or below) the intervals already run stops the timer at
// once, with no timerComplete; a count still ahead, or 0, leaves it running.
TEST_F(TimerTest, SettingARepeatCountAlreadyReachedStopsARunningTimer) {
  struct Row {
    int32_t newCount;
    bool running;
  };
  // Two intervals have run when the new count is set: 1 is below that, 2 equals it, 3 is one
  // ahead, and 0 means no limit.
  const Row rows[] = {{1, false}, {2, false}, {3, true}, {0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.newCount);
    log.clear();
    ScriptValue timer = 0;
    inPlayer(world.player(), [&] {
      timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 50), intToValue(5)});
      call(timer, "addEventListener", {s("timer"), logger()});
      call(timer, "addEventListener", {s("timerComplete"), logger()});
      call(timer, "start");
    });
    CollectorRoot held(world.player().collector(), &timer, sizeof timer);
    // Two periods of 50 ms, which leaves currentCount at 2 with the original limit of 5 not
    // reached.
    runFor(100);
    inPlayer(world.player(), [&] {
      set(timer, "repeatCount", intToValue(row.newCount));
      EXPECT_EQ(valueToBoolean(get(timer, "running")), row.running);
      EXPECT_EQ(valueToInt32(get(timer, "repeatCount")), row.newCount);
    });
    // Time for one more period. A timer that was stopped adds nothing, while the rows with 3 and 0
    // log their third event.
    runFor(50);
    std::vector<std::string> expected{"timer 1", "timer 2"};
    if (row.newCount == 3) expected.insert(expected.end(), {"timer 3", "timerComplete 3"});
    if (row.newCount == 0) expected.push_back("timer 3");
    EXPECT_EQ(log, expected);
    // The row with count 0 is still running and would otherwise fire into the next row's log.
    inPlayer(world.player(), [&] { call(timer, "stop"); });
  }
}

// The running record holds the timer: a collection with no other reference
// to it does not stop it.
TEST_F(TimerTest, ARunningTimerNobodyReferencesKeepsFiring) {
  inPlayer(world.player(), [&] {
    // The local ends with this block and has no CollectorRoot on purpose: a root would keep the
    // timer alive and the test would prove nothing.
    ScriptValue timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 50), intToValue(2)});
    call(timer, "addEventListener", {s("timer"), logger()});
    call(timer, "start");
  });
  for (int i = 0; i < 2; ++i) {
    // Collects once before the first event and once between the two, so the timer must survive
    // both while waiting for its next period.
    inPlayer(world.player(), [&] { world.player().collector()->collect(false); });
    runFor(50);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"timer 1", "timer 2"}));
}

TEST_F(TimerTest, AListenersErrorIsReportedAndTheTimerGoesOn) {
  ScriptValue timer = 0;
  inPlayer(world.player(), [&] {
    timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 50)});
    call(timer, "addEventListener", {s("timer"), listener([this](ScriptValue) {
                                      // Logged before the throw, so the log shows that the
                                      // listener was entered on both ticks even though it never
                                      // returns normally.
                                      log.push_back("heard");
                                      core->throwErrorOfBuiltinClass(static_cast<int32_t>(BuiltinClass::Error), 2014);
                                    })});
    call(timer, "start");
  });
  CollectorRoot held(world.player().collector(), &timer, sizeof timer);
  // Lines traced during setup are left out of the count; only what the two failing ticks add
  // matters.
  size_t before = world.player().traceLines.size();
  runFor(100);
  EXPECT_EQ(log, (std::vector<std::string>{"heard", "heard"}));
  // An assertion that ends the test, because back() on an empty list is undefined.
  ASSERT_GE(world.player().traceLines.size(), before + 2);
  EXPECT_NE(world.player().traceLines.back().find("2014"), std::string::npos);
  inPlayer(world.player(), [&] { EXPECT_TRUE(valueToBoolean(get(timer, "running"))); });
}

TEST_F(TimerTest, DelaysOutOfRangeRaiseError2066) {
  // NaN needs its own case: each ordered comparison with it is false, so a plain test for a
  // negative delay would let it through.
  const double bad[] = {-1, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (double d : bad) {
    SCOPED_TRACE(d);
    test::Thrown t = test::thrownIn(world.player(), [&] { make(abc_apilib::kClass_Timer, {doubleToValue(core, d)}); });
    EXPECT_EQ(t.className, "RangeError");
    EXPECT_EQ(t.id, 2066);
    // The timer is built with a valid delay of 10 first, so the error comes from the setter and
    // not from the constructor.
    t = test::thrownIn(world.player(), [&] {
      ScriptValue timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 10)});
      set(timer, "delay", doubleToValue(core, d));
    });
    EXPECT_EQ(t.id, 2066);
  }
  // Zero is the lowest accepted delay, the boundary next to the rejected -1.
  EXPECT_FALSE(test::thrownIn(world.player(), [&] { make(abc_apilib::kClass_Timer, {doubleToValue(core, 0)}); }).thrown);
}

// updateAfterEvent asks for a screen update; the timer's dispatch clears the request once the event is handled.
TEST_F(TimerTest, UpdateAfterEventIsARequestTheDispatchClears) {
  bool seen = false;
  events::EventHost* host = events::EventHost::of(core);
  inPlayer(world.player(), [&] {
    ScriptValue timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 10), intToValue(1)});
    call(timer, "addEventListener", {s("timer"), listener([&](ScriptValue e) {
                                      call(e, "updateAfterEvent");
                                      // Read inside the listener, right after the request, because
                                      // the flag is cleared once the dispatch has handled the
                                      // event.
                                      seen = host->updateAfterEventRequested(core);
                                    })});
    call(timer, "start");
  });
  runFor(20);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(host->updateAfterEventRequested(core));
}

TEST_F(TimerTest, TheEventClassesPrintAndCloneAsTheirFamily) {
  struct Row {
    int32_t cls;
    RootedList<ScriptValue> args;  // the collector sees no std::vector: its boxed number died
    const char* printed;
  };
  inPlayer(world.player(), [&] {
    // Built inside the player block because the arguments are script strings and numbers created
    // there.
    const Row rows[] = {
        {abc_apilib::kClass_TimerEvent, {s("timer")}, "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]"},
        {abc_apilib::kClass_ThrottleEvent,
         {s("throttle"), kFalseValue, kTrueValue, s("pause"), doubleToValue(core, 2.5)},
         "[ThrottleEvent type=\"throttle\" bubbles=false cancelable=true eventPhase=2 state=\"pause\" targetFrameRate=2.5]"},
        {abc_apilib::kClass_ActivityEvent,
         {s("activity"), kTrueValue, kFalseValue, kTrueValue},
         "[ActivityEvent type=\"activity\" bubbles=true cancelable=false eventPhase=2 activating=true]"},
        {abc_apilib::kClass_FullScreenEvent,
         {s("fullScreen"), kFalseValue, kFalseValue, kTrueValue, kTrueValue},
         "[FullScreenEvent type=\"fullScreen\" bubbles=false cancelable=false eventPhase=2 fullScreen=true "
         "interactive=true]"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.printed);
      ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(row.cls));
      // Slot 0 holds the class itself and the arguments start at slot 1, while the count passed to
      // construct leaves slot 0 out. Eight slots allow seven arguments; the longest row uses five.
      ScriptValue argv[8] = {objectToValue(c)};
      for (size_t i = 0; i < row.args.size(); ++i) argv[i + 1] = row.args[i];
      ScriptValue e = c->construct(static_cast<int32_t>(row.args.size()), argv);
      EXPECT_EQ(text(call(e, "toString")), row.printed);
      ScriptValue copy = call(e, "clone");
      EXPECT_EQ(text(call(copy, "toString")), row.printed);
      // Equal text alone could come from another class, so the copy's traits must be the very ones
      // this class gives its instances.
      EXPECT_EQ(valueObject(copy)->traits(), c->instanceTraits());
    }
    // A full-screen event is never activating, nor is its copy.
    ScriptValue f = make(abc_apilib::kClass_FullScreenEvent, {s("fullScreen")});
    set(f, "activating", kTrueValue);
    EXPECT_FALSE(valueToBoolean(get(call(f, "clone"), "activating")));
  });
}

// The player core's lists get the dispatchers that listen for activate,
// deactivate and throttle, and its broadcasts reach them as events.
TEST_F(TimerTest, ActivateAndThrottleListenersJoinThePlayersBroadcasts) {
  ScriptValue d = 0;
  inPlayer(world.player(), [&] {
    d = make(abc_apilib::kClass_EventDispatcher, {});
    // Kept in a variable because removeEventListener below needs the same function that was added.
    ScriptValue l = listener([this](ScriptValue e) { log.push_back(text(call(e, "toString"))); });
    for (const char* type : {"activate", "deactivate", "throttle"}) call(d, "addEventListener", {s(type), l});
    call(d, "addEventListener", {s("activate"), listener([](ScriptValue) {})});  // counted once
    // The flag picks the list: true for activate, false for deactivate. The size counts
    // dispatchers, so two activate listeners on `d` still give 1.
    EXPECT_EQ(core->activateListeners(true).size(), 1u);
    EXPECT_EQ(core->throttleListeners().size(), 1u);
    core->broadcastActivateEvent(true);
    core->broadcastActivateEvent(false);
    core->broadcastThrottleEvent(str("throttle"), 4);
    call(d, "removeEventListener", {s("deactivate"), l});
    EXPECT_EQ(core->activateListeners(false).size(), 0u);
    // Nobody listens for deactivate any more, so this broadcast adds no line and the log stays at
    // three entries.
    core->broadcastActivateEvent(false);
  });
  CollectorRoot held(world.player().collector(), &d, sizeof d);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[Event type=\"activate\" bubbles=false cancelable=false eventPhase=2]",
                     "[Event type=\"deactivate\" bubbles=false cancelable=false eventPhase=2]",
                     "[ThrottleEvent type=\"throttle\" bubbles=false cancelable=false eventPhase=2 state=\"throttle\" "
                     "targetFrameRate=4]"}));
  // Aborted content hears nothing.
  inPlayer(world.player(), [&] {
    // `d` still listens for activate, so the silence that follows comes from the aborted state and
    // not from a missing listener.
    world.player().setContentAborted(true);
    core->broadcastActivateEvent(true);
  });
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace qz
