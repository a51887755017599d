// Listener registry and dispatch through the display list's phases, run as
// script runs them: the tests' players take the event tests' block as their
// API block (EventsTestBlock.cmake).

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaseLines.h"
#include "EventsTestWorld.h"
#include "display/events/EventHost.h"
#include "display/events/internal/ListenerRegistry.h"
#include "display/events/InputRecords.h"
#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"
#include "evtest_block.h"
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
#include "vm/object/MethodClosure.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using events::EventObject;
using test::inPlayer;

class EventDispatchTest : public test::EventsWorld {};

TEST_F(EventDispatchTest, EventPrintsClonesAndKeepsItsFlags) {
  run([&] {
    ScriptValue e = event("x");
    EXPECT_EQ(text(call(e, "toString")), "[Event type=\"x\" bubbles=false cancelable=false eventPhase=2]");
    // preventDefault does nothing on an event that cannot be cancelled.
    call(e, "preventDefault");
    EXPECT_FALSE(valueToBoolean(call(e, "isDefaultPrevented")));
    ScriptValue c = event("y", true, true);
    call(c, "preventDefault");
    EXPECT_TRUE(valueToBoolean(call(c, "isDefaultPrevented")));
    // stopImmediatePropagation leaves the other flag alone.
    call(c, "stopImmediatePropagation");
    EXPECT_TRUE(EventObject::ofValue(c)->stopImmediatePropagation);
    EXPECT_FALSE(EventObject::ofValue(c)->stopPropagation);
    // A subclass without a clone of its own clones into a plain Event.
    ScriptValue tagged = make(abc_evtest::kClass_Tagged, {s("z"), s("tag")});
    ScriptValue copy = call(tagged, "clone");
    EXPECT_EQ(EventObject::ofValue(copy)->dispatchTable(), EventObject::ofValue(event("q"))->dispatchTable());
    EXPECT_EQ(text(call(copy, "toString")), "[Event type=\"z\" bubbles=false cancelable=false eventPhase=2]");
    // formatToString reads any property through script, strings quoted.
    EXPECT_EQ(text(call(tagged, "formatToString", {s("Tagged"), s("tag"), s("bubbles")})),
              "[Tagged tag=\"tag\" bubbles=false]");
    EXPECT_EQ(text(get(objectToValue(cls(abc_evtest::kClass_Event)), "ENTER_FRAME")), "enterFrame");
    EXPECT_EQ(valueToNumber(get(objectToValue(cls(abc_evtest::kClass_EventPhase)), "BUBBLING_PHASE")), 3);
  });
}

TEST_F(EventDispatchTest, NullArgumentsRaiseTheirErrors) {
  struct Case {
    const char* what;
    int id;
  };
  const Case cases[] = {{"addType", 2007}, {"addListener", 2007}, {"dispatchNull", 1009}, {"hasNull", 2007}};
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    for (const Case& c : cases) {
      int id = 0;
      guardScript(
          core_, kTryFrameNative,
          [&] {
            std::string w = c.what;
            if (w == "addType") call(d, "addEventListener", {kNullObjectValue, listener(0)});
            if (w == "addListener") call(d, "addEventListener", {s("t"), kNullObjectValue});
            if (w == "dispatchNull") call(d, "dispatchEvent", {kNullObjectValue});
            if (w == "hasNull") call(d, "hasEventListener", {kNullObjectValue});
          },
          [&](ThrownValue* t) { id = test::describeThrown(core_, t->value()).id; });
      EXPECT_EQ(id, c.id) << c.what;
    }
  });
}

TEST_F(EventDispatchTest, OneRegistrationPerListenerTypeAndPhase) {
  run([&] {
    std::vector<int> calls;
    test::setListenerHook([&](int id, ScriptObject*, EventObject*) { calls.push_back(id); });
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    ScriptValue probe = make(abc_evtest::kClass_Probe, {s("p")});
    // The same closure twice, and again at another priority: one record, at the first priority.
    add(d, "t", get(probe, "handle"), false, 0);
    add(d, "t", get(probe, "handle"), false, 5);
    add(d, "t", listener(1), false, 1);
    dispatch(d, event("t"));
    EXPECT_EQ(calls, (std::vector<int>{1, -1}));
    // Capture and bubble are two registrations; a non-display target only runs the bubble one.
    add(d, "t", listener(2), true);
    calls.clear();
    dispatch(d, event("t"));
    EXPECT_EQ(calls, (std::vector<int>{1, -1}));
    // Removing with the other phase does nothing; with a closure read afresh it removes.
    call(d, "removeEventListener", {s("t"), get(probe, "handle"), booleanToValue(true)});
    EXPECT_TRUE(valueToBoolean(call(d, "hasEventListener", {s("t")})));
    call(d, "removeEventListener", {s("t"), get(probe, "handle")});
    call(d, "removeEventListener", {s("t"), listener(1)});
    calls.clear();
    dispatch(d, event("t"));
    EXPECT_TRUE(calls.empty());
    // The capture registration still counts for hasEventListener.
    EXPECT_TRUE(valueToBoolean(call(d, "hasEventListener", {s("t")})));
    call(d, "removeEventListener", {s("t"), listener(2), booleanToValue(true)});
    EXPECT_FALSE(valueToBoolean(call(d, "hasEventListener", {s("t")})));
  });
}

TEST_F(EventDispatchTest, ManyListenersOfOneListGoThroughTheIndexAndStayUnique) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    std::vector<ScriptValue> probes;
    for (int i = 0; i < 60; ++i) {
      ScriptValue p = make(abc_evtest::kClass_Probe, {s("p")});
      add(d, "t", get(p, "handle"));
      add(d, "t", get(p, "handle"));
      probes.push_back(p);  // NOTE: the dispatcher's records keep the closures' receivers alive
    }
    auto* list = EventObject::ofValue(event("x")) ? events::EventDispatcherObject::ofValue(d)->listenerList(
                                                        core_->internString(str("t")), false, 0, false)
                                                  : nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->length(), 60u);
    EXPECT_TRUE(list->hasIndex());
    int calls = 0;
    test::setListenerHook([&](int, ScriptObject*, EventObject*) { ++calls; });
    dispatch(d, event("t"));
    EXPECT_EQ(calls, 60);
  });
}

TEST_F(EventDispatchTest, ChangesDuringDispatchFollowTheSnapshotRules) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    std::vector<int> calls;
    // Listener 0 adds 3 at a lower priority (runs now), 4 at its own priority
    // (a list of two is copied: waits) and 5 at a higher priority (waits), and
    // removes 1, which the copy still calls.
    test::setListenerHook([&](int id, ScriptObject*, EventObject*) {
      calls.push_back(id);
      if (id == 0) {
        add(d, "t", listener(3), false, -1);
        add(d, "t", listener(4), false, 0);
        add(d, "t", listener(5), false, 9);
        call(d, "removeEventListener", {s("t"), listener(1)});
      }
    });
    add(d, "t", listener(0));
    add(d, "t", listener(1));
    dispatch(d, event("t"));
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 3}));
    calls.clear();
    test::setListenerHook([&](int id, ScriptObject*, EventObject*) { calls.push_back(id); });
    dispatch(d, event("t"));
    EXPECT_EQ(calls, (std::vector<int>{5, 0, 4, 3}));
  });
}

TEST_F(EventDispatchTest, AListenerAddedToAListOfOneRunsInTheSameDispatch) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    std::vector<int> calls;
    test::setListenerHook([&](int id, ScriptObject*, EventObject*) {
      calls.push_back(id);
      if (id == 0) add(d, "t", listener(1));
    });
    add(d, "t", listener(0));
    dispatch(d, event("t"));
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  });
}

TEST_F(EventDispatchTest, AThrowingListenerIsReportedAndTheNextOneRuns) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    std::vector<int> calls;
    test::setListenerHook([&](int id, ScriptObject*, EventObject*) {
      calls.push_back(id);
      if (id == 0) core_->throwValue(s("boom"));
    });
    add(d, "t", listener(0), false, 1);
    add(d, "t", listener(1));
    EXPECT_TRUE(dispatch(d, event("t")));
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    EXPECT_EQ(host.thrown, 1);
  });
}

TEST_F(EventDispatchTest, AnEventDispatchedTwiceTravelsAsItsClone) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    std::vector<EventObject*> seen;
    test::setListenerHook([&](int, ScriptObject*, EventObject* e) { seen.push_back(e); });
    add(d, "t", listener(0));
    ScriptValue e = event("t");
    dispatch(d, e);
    dispatch(d, e);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], EventObject::ofValue(e));
    EXPECT_NE(seen[1], EventObject::ofValue(e));
    // The target of a dispatcher built with an aggregation target is that target.
    ScriptValue outer = make(abc_evtest::kClass_EventDispatcher, {});
    ScriptValue inner = make(abc_evtest::kClass_EventDispatcher, {outer});
    add(inner, "t", listener(0));
    ScriptValue e2 = event("t");
    dispatch(inner, e2);
    EXPECT_EQ(get(e2, "target"), outer);
  });
}

TEST_F(EventDispatchTest, WeakListenersDieWithTheirReceiver) {
  int calls = 0;
  run([&] {
    test::setListenerHook([&](int, ScriptObject*, EventObject*) { ++calls; });
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    // The probe is made in a frame of its own, so no stack word of ours keeps it.
    [&]() __attribute__((noinline)) {
      ScriptValue p = make(abc_evtest::kClass_Probe, {s("gone")});
      add(d, "t", get(p, "handle"), false, 0, true);
    }();
    EXPECT_TRUE(valueToBoolean(call(d, "hasEventListener", {s("t")})));
    // Strong listeners are not affected.
    ScriptValue kept = make(abc_evtest::kClass_Probe, {s("kept")});
    add(d, "u", get(kept, "handle"));
    // The closure class keeps recently used closures (and so their receivers) for a frame or two.
    auto* closures = static_cast<MethodClosureClass*>(top_->builtinClass(builtinClassIndex(BuiltinClass::MethodClosure)));
    closures->ageKeepAliveList();
    closures->ageKeepAliveList();
    core_->gc()->collect();
    core_->gc()->collect();
    EXPECT_FALSE(valueToBoolean(call(d, "hasEventListener", {s("t")})));
    EXPECT_TRUE(valueToBoolean(call(d, "hasEventListener", {s("u")})));
    dispatch(d, event("t"));
    dispatch(d, event("u"));
    EXPECT_EQ(calls, 1);
  });
}

// While the collector runs its presweep hooks, what is not marked is about to
// die: nothing is dispatched then, neither by the player nor by script.
TEST_F(EventDispatchTest, NothingIsDispatchedFromThePresweepHooks) {
  int calls = 0;
  run([&] {
    test::setListenerHook([&](int, ScriptObject*, EventObject*) { ++calls; });
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    add(d, "t", listener(0));
    auto* target = events::EventDispatcherObject::ofValue(d);
    struct Hook : GCEventListener {
      Hook(GC* gc, events::EventDispatcherObject* t, EventObject* e) : GCEventListener(gc), target(t), event(e) {}
      void presweep() override {
        ++runs;
        prevented = target->dispatchSimpleEvent(target->core()->internLatin1Chars("t"), false, true);
        result = target->dispatchEventFunction(event);
      }
      events::EventDispatcherObject* target;
      EventObject* event;
      int runs = 0;
      bool prevented = true, result = false;
    };
    ScriptValue e = event("t");
    Hook hook(core_->gc(), target, EventObject::ofValue(e));
    core_->gc()->collect();
    EXPECT_GE(hook.runs, 1);
    EXPECT_FALSE(hook.prevented);
    EXPECT_TRUE(hook.result);
    EXPECT_EQ(calls, 0);
    // The same event afterwards is heard.
    dispatch(d, e);
    EXPECT_EQ(calls, 1);
  });
}

// Security cuts: an event does not travel into an ancestor of content that
// cannot script the target's (nor the other way); on the stage a listener of
// other content hears events of deeper targets only when it may reach them;
// unloading content takes its listeners away.
TEST_F(EventDispatchTest, SecurityContextsCutThePathAndTheStagesListeners) {
  run([&] {
    ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, kTrueValue});
    ScriptValue mid = make(abc_evtest::kClass_Node, {s("mid"), stage});
    ScriptValue leaf = make(abc_evtest::kClass_Node, {s("leaf"), mid});
    std::string log;
    test::setListenerHook([&](int id, ScriptObject*, EventObject* e) {
      log += std::to_string(id) + "@" + labelOf(e->currentTarget()) + " ";
    });
    host.contentOf = {{valueObject(stage), 1}, {valueObject(mid), 1}, {valueObject(leaf), 1}};
    host.currentContent = 1;
    add(stage, "t", listener(0), true);
    add(mid, "t", listener(1), true);
    host.currentContent = 2;  // other content listens on the stage
    add(stage, "t", listener(2), true);
    add(stage, "t", listener(3));
    host.currentContent = 1;
    // Content 2 may not script content 1.
    host.blocked = {{2, 1}};
    dispatch(leaf, event("t", true));
    EXPECT_EQ(log, "0@stage 1@mid ");
    log.clear();
    // The stage's own events it hears.
    dispatch(stage, event("t"));
    EXPECT_EQ(log, "0@stage 2@stage 3@stage ");
    log.clear();
    // The middle node's content and the leaf's cannot reach each other: the path ends at the leaf.
    host.contentOf[valueObject(mid)] = 3;
    host.blocked = {{1, 3}};
    add(leaf, "t", listener(4));
    dispatch(leaf, event("t", true));
    EXPECT_EQ(log, "4@leaf ");
    log.clear();
    // Content 2 unloaded: its listeners go, the others stay.
    host.blocked.clear();
    host.contentOf[valueObject(mid)] = 1;
    events::EventDispatcherObject::ofValue(stage)->removeListenersOfContext(host.context(2));
    dispatch(leaf, event("t", true));
    EXPECT_EQ(log, "0@stage 1@mid 4@leaf ");
  });
}

TEST_F(EventDispatchTest, EnterFrameListenersJoinTheBroadcastOnceForDisplayObjects) {
  run([&] {
    ScriptValue node = make(abc_evtest::kClass_Node, {s("n")});
    ScriptValue plain = make(abc_evtest::kClass_EventDispatcher, {});
    add(plain, "enterFrame", listener(0));
    EXPECT_TRUE(host.broadcasts.empty());
    add(node, "enterFrame", listener(0));
    add(node, "enterFrame", listener(1));
    call(node, "removeEventListener", {s("enterFrame"), listener(0)});
    EXPECT_EQ(host.broadcasts, (std::vector<std::string>{"join0"}));
    call(node, "removeEventListener", {s("enterFrame"), listener(1)});
    EXPECT_EQ(host.broadcasts, (std::vector<std::string>{"join0", "leave0"}));
    // Touch listeners are counted for the input routing.
    add(node, "touchBegin", listener(2));
    add(node, "touchBegin", listener(2), true);
    EXPECT_EQ(events::EventDispatcherObject::ofValue(node)->count(events::ListenerCount::Touch), 2);
  });
}

TEST_F(EventDispatchTest, RecursionPastTheLimitRaisesOnceUntilADispatchCompletes) {
  host.limit = 3;
  run([&] {
    ScriptValue node = make(abc_evtest::kClass_Node, {s("n")});
    int depth = 0, errors = 0, deepest = 0;
    test::setListenerHook([&](int, ScriptObject*, EventObject*) {
      ++depth;
      deepest = std::max(deepest, depth);
      test::Thrown t;
      // Each nested dispatch runs inside a frame of its own: the 2094 stops there.
      guardScript(core_, kTryFrameNative, [&] { dispatch(node, event("t")); },
                  [&](ThrownValue*) { ++errors; });
      --depth;
    });
    add(node, "t", listener(0));
    dispatch(node, event("t"));
    EXPECT_EQ(deepest, 3);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(events::EventDispatcherObject::ofValue(node)->dispatchDepth(), 0);
  });
}

TEST_F(EventDispatchTest, PlayerEventsAreBuiltOnlyForListenersAndStayAtTheirTarget) {
  run([&] {
    ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, kTrueValue});
    ScriptValue leaf = make(abc_evtest::kClass_Node, {s("leaf"), stage});
    auto* leafObject = events::EventDispatcherObject::ofValue(leaf);
    std::string log;
    test::setListenerHook([&](int id, ScriptObject*, EventObject* e) {
      log += "L" + std::to_string(id) + "@" + labelOf(e->currentTarget()) + ":" + std::to_string(e->eventPhase) + " ";
      if (id == 2) core_->throwValue(s("boom"));
    });
    // Nobody listens: no event object is made at all.
    host.classLookups = 0;
    EXPECT_FALSE(leafObject->dispatchSimpleEvent(str("t"), true, false));
    leafObject->dispatchAtTarget(str("enterFrame"));
    EXPECT_EQ(host.classLookups, 0);
    // The ancestor's listener makes the leaf's enterFrame worth building,
    // but only the leaf's own listeners hear it.
    add(stage, "enterFrame", listener(0));
    leafObject->dispatchAtTarget(str("enterFrame"));
    EXPECT_EQ(log, "");
    add(leaf, "enterFrame", listener(1));
    leafObject->dispatchAtTarget(str("enterFrame"));
    EXPECT_EQ(log, "L1@leaf:2 ");
    // A simple event goes through the phases; a listener's error stays with the host.
    log.clear();
    add(stage, "t", listener(2), true);
    add(leaf, "t", listener(3));
    EXPECT_FALSE(leafObject->dispatchSimpleEvent(str("t"), true, false));
    EXPECT_EQ(log, "L2@stage:1 L3@leaf:2 ");
    EXPECT_EQ(host.thrown, 1);
  });
}

// ---- the sequence tables ---------------------------------------------------------------------------

struct SequenceCase {
  std::string name;
  std::vector<std::vector<std::string>> listens;
  std::vector<std::string> dispatch;
  std::string expect;
  std::string result;
};

std::vector<SequenceCase> readSequences(const std::string& path) {
  std::vector<SequenceCase> cases;
  forEachCaseLine(path, [&](const CaseLine& l) {
    const std::string& key = l.key;
    const std::string& rest = l.rest;
    const std::vector<std::string>& fields = l.fields;
    if (key == "case") cases.push_back({rest, {}, {}, {}, {}});
    else if (key == "listen") cases.back().listens.push_back(fields);
    else if (key == "dispatch") cases.back().dispatch = fields;
    else if (key == "expect") cases.back().expect = rest;
    else if (key == "result") cases.back().result = rest;
  });
  return cases;
}

// A sampler that records nothing: the core's having one is what counts.
struct QuietSampler : Sampler {
  void recordAllocation(const void*, size_t) override {}
  void recordFree(const void*, size_t) override {}
};

// While the core's sampler samples, every listener added is logged too
// (and stays logged once the log exists); removing a listener takes it out.
TEST_F(EventDispatchTest, ListenersAddedWhileTheSamplerSamplesAreLogged) {
  QuietSampler sampler;
  run([&] {
    ScriptValue node = make(abc_evtest::kClass_Node, {s("n")});
    auto* d = events::EventDispatcherObject::ofValue(node);
    add(node, "a", listener(0));
    core_->setSampler(&sampler);
    add(node, "b", listener(1));
    EXPECT_EQ(d->loggedListenerCount(), 0u);
    core_->setSampling(true);
    add(node, "c", listener(2), true);
    add(node, "c", listener(3));
    add(node, "c", listener(3));  // already there: neither added nor logged again
    EXPECT_EQ(d->loggedListenerCount(), 2u);
    core_->setSampling(false);
    add(node, "d", listener(4));
    EXPECT_EQ(d->loggedListenerCount(), 3u);
    call(node, "removeEventListener", {s("c"), listener(3)});
    EXPECT_EQ(d->loggedListenerCount(), 2u);
    for (uint32_t i = 0; i < d->loggedListenerCount(); ++i) EXPECT_NE(d->loggedListener(i), nullptr);
    core_->setSampler(nullptr);
  });
}

// With a sampler the keyboard, focus and text dispatches run inside a
// pseudo frame the sampler's stacks name; without one they add none.
TEST_F(EventDispatchTest, InputDispatchesRunInsideTheSamplersPseudoFrames) {
  QuietSampler sampler;
  run([&] {
    ScriptValue node = make(abc_evtest::kClass_Node, {s("n")});
    auto* d = events::EventDispatcherObject::ofValue(node);
    for (const char* t : {"keyDown", "focusIn", "textInput"}) add(node, t, listener(0));
    std::vector<std::string> frames;
    test::setListenerHook([&](int, ScriptObject*, EventObject*) {
      std::string names;
      for (StackTraceNode* n = core_->currentStackNode(); n; n = n->previous()) {
        if (n->name()) names += test::textOf(n->name());
      }
      frames.push_back(names);
    });
    auto dispatchAll = [&] {
      d->dispatchKeyboardEvent(str("keyDown"), true, false, 65, 65, 0, events::KeyModifiers{}, nullptr);
      d->dispatchFocusEvent(str("focusIn"), false, false, nullptr, false, 0, nullptr);
      d->dispatchTextEvent(str("textInput"), true, true, str("a"), nullptr, nullptr);
    };
    dispatchAll();
    core_->setSampler(&sampler);
    dispatchAll();
    core_->setSampler(nullptr);
    const std::vector<std::string> expected = {"", "", "", "[keyboardEvent]", "[focusEvent]", "[textEvent]"};
    EXPECT_EQ(frames, expected);
  });
}

TEST_F(EventDispatchTest, SequenceTables) {
  std::vector<SequenceCase> cases = readSequences(QZ_EVENTS_DATA "/dispatch_sequences.txt");
  ASSERT_GE(cases.size(), 8u);
  run([&] {
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, booleanToValue(true)});
      ScriptValue root = make(abc_evtest::kClass_Node, {s("root"), stage});
      ScriptValue mid = make(abc_evtest::kClass_Node, {s("mid"), root});
      ScriptValue leaf = make(abc_evtest::kClass_Node, {s("leaf"), mid});
      // The application object: off the display list, it hears keyboard events only.
      ScriptValue app = make(abc_evtest::kClass_Node, {s("app")});
      host.application = events::EventDispatcherObject::ofValue(app);
      std::map<std::string, ScriptValue> nodes = {
          {"stage", stage}, {"root", root}, {"mid", mid}, {"leaf", leaf}, {"app", app}};
      std::map<std::pair<int, std::string>, std::string> actions;
      for (const auto& l : c.listens) {
        int id = std::stoi(l[4]);
        add(nodes.at(l[0]), l[1].c_str(), listener(id), l[2] == "capture", std::stoi(l[3]));
        if (l.size() > 5) actions[{id, l[0]}] = l[5];
      }
      std::string log;
      test::setListenerHook([&](int id, ScriptObject*, EventObject* e) {
        std::string at = labelOf(e->currentTarget());
        if (!log.empty()) log += " ";
        log += "L" + std::to_string(id) + "@" + at + ":" + std::to_string(e->eventPhase);
        auto it = actions.find({id, at});
        if (it == actions.end()) return;
        if (it->second == "stop") e->stopPropagation = true;
        if (it->second == "stopNow") e->stopImmediatePropagation = true;
        if (it->second == "prevent") e->preventDefault();
      });
      const auto& d = c.dispatch;
      auto flag = [&](const char* word) { return std::find(d.begin() + 3, d.end(), word) != d.end(); };
      bool cancelable = flag("cancelable");
      ScriptValue e = flag("keyboard") ? make(abc_evtest::kClass_KeyboardEvent,
                                              {s(d[1].c_str()), booleanToValue(d[2] == "true"),
                                               booleanToValue(cancelable)})
                                       : event(d[1].c_str(), d[2] == "true", cancelable);
      bool result = dispatch(nodes.at(d[0]), e);
      host.application = nullptr;
      EXPECT_EQ(log, c.expect);
      EXPECT_EQ(result ? "true" : "false", c.result);
      // The target is the node dispatched to, whatever the phase it ended in.
      EXPECT_EQ(get(e, "target"), nodes.at(d[0]));
    }
  }
  });
}

}  // namespace
}  // namespace qz
