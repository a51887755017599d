// The pointer's events, from the tables of pointer_sequences.txt, over the
// event tests' block: its nodes stand for display objects and the test's hit
// test answers the node each input names.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CaseLines.h"
#include "EventsTestWorld.h"
#include "display/events/PointerDispatch.h"
#include "display/events/PointerEvents.h"

namespace qz {
namespace {

using events::EventDispatcherObject;
using events::EventObject;
using events::MouseEventObject;
using events::PointerKind;

// One input of a case. `node` names the object under the pointer, but for a "clock" step it holds
// the new time as text. `hint` is handed on to the dispatch unchanged.
struct Step {
  std::string what;
  std::string node;
  int32_t hint;
};

// One table entry. `dbl` and `menu` name the nodes that answer true for doubleClickEnabled and
// trackAsMenu, `expect` is the whole event log as one string, and `out` lists the bytes that the
// "press" steps gave back.
struct PointerCase {
  std::string name;
  int32_t swf = 10;
  std::set<std::string> dbl, menu;
  bool prevent = false;
  std::vector<Step> steps;
  std::string expect;
  std::string out;
};

// A "case" line opens an entry and the lines after it fill that entry, so the first line of a
// table must be a "case". Keys that are not settings become steps in the order written; an unknown
// one is not noticed here but throws when the test looks up its kind.
std::vector<PointerCase> readPointerCases(const std::string& path) {
  // The hint of a step that gives none. "press a" gets 1, "press a 2" gets 2 from its second
  // field, and a key that is not listed, such as "move", gets 0.
  static const std::map<std::string, int32_t> kHints = {{"press", 1}, {"rpress", 1}, {"mpress", 1}, {"release", -1}};
  std::vector<PointerCase> cases;
  forEachCaseLine(path, [&](const CaseLine& l) {
    const std::string& key = l.key;
    const std::string& rest = l.rest;
    const std::vector<std::string>& f = l.fields;
    if (key == "case") {
      cases.push_back({});
      cases.back().name = rest;
      return;
    }
    PointerCase& c = cases.back();
    if (key == "swf") c.swf = std::stoi(rest);
    else if (key == "dbl") c.dbl.insert(rest);
    else if (key == "menu") c.menu.insert(rest);
    else if (key == "prevent") c.prevent = true;
    else if (key == "expect") c.expect = rest;
    else if (key == "out") c.out = rest;
    else if (key == "clock") c.steps.push_back({key, rest, 0});
    else {
      auto h = kHints.find(key);
      int32_t hint = f.size() > 1 ? std::stoi(f[1]) : h != kHints.end() ? h->second : 0;
      // A step without a node is aimed at "none", which is index 0 and so hits nothing.
      c.steps.push_back({key, f.empty() ? "none" : f[0], hint});
    }
  });
  return cases;
}

// Points are node numbers: x is the index of the node hit, 0 for none.
struct Host : events::PointerHost {
  // The index of a name here is the x that hits it, so entry 0 has to be "none". Each later name
  // needs an entry in `nodes`, or the hit test throws.
  std::vector<std::string> names;
  std::map<std::string, EventDispatcherObject*> nodes;
  std::set<std::string> dbl, menu;
  EventDispatcherObject* stage = nullptr;
  // Moves only by "clock" steps, so the time between two presses is exactly what a case says it
  // is.
  int32_t clock = 0;
  int32_t swf = 10;
  EventDispatcherObject* hitTest(int32_t x, int32_t, bool* swallowed) override {
    *swallowed = false;
    return x > 0 ? nodes.at(names[static_cast<size_t>(x)]) : nullptr;
  }
  EventDispatcherObject* stageRoot() override { return stage; }
  bool paused() override { return false; }
  int32_t clockMillis() override { return clock; }
  int32_t swfVersion() override { return swf; }
  bool doubleClickEnabled(EventDispatcherObject* o) override { return dbl.count(nameOf(o)) != 0; }
  bool trackAsMenu(EventDispatcherObject* o) override { return menu.count(nameOf(o)) != 0; }
  // Searches by address, as the map is keyed by name. The stage is not in the map and is compared
  // separately; an object that is neither gives "?", which matches no name in a case's sets unless
  // the table lists it.
  std::string nameOf(EventDispatcherObject* o) {
    for (const auto& [n, obj] : nodes) {
      if (obj == o) return n;
    }
    return o == stage ? "stage" : "?";
  }
};

class PointerDispatchTest : public test::EventsWorld {};

TEST_F(PointerDispatchTest, SequenceTables) {
  static const char* const kTypes[] = {"mouseMove", "mouseDown", "mouseUp", "click", "doubleClick", "releaseOutside",
                                       "mouseOver", "mouseOut", "rollOver", "rollOut", "rightMouseDown",
                                       "rightMouseUp", "rightClick", "contextMenu", "middleMouseDown", "middleMouseUp",
                                       "middleClick"};
  static const std::map<std::string, PointerKind> kKinds = {
      {"move", PointerKind::Move},          {"over", PointerKind::OverUpdate},
      {"press", PointerKind::Press},        {"release", PointerKind::Release},
      {"leave", PointerKind::Left},         {"dblclick", PointerKind::DoubleClick},
      {"rpress", PointerKind::RightPress},  {"rrelease", PointerKind::RightRelease},
      {"mpress", PointerKind::MiddlePress}, {"mrelease", PointerKind::MiddleRelease}};
  std::vector<PointerCase> cases = readPointerCases(QZ_EVENTS_DATA "/pointer_sequences.txt");
  // Guards against a table that was cut short or not read: with no cases the loop below would pass
  // without testing anything.
  ASSERT_GE(cases.size(), 15u);
  run([&] {
    for (const PointerCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The tree is stage > root, with a > a1 and b > b1 below root. It is made anew for each
      // case, so listeners and state do not pass from one case to the next.
      ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, booleanToValue(true)});
      ScriptValue root = make(abc_evtest::kClass_Node, {s("root"), stage});
      ScriptValue a = make(abc_evtest::kClass_Node, {s("a"), root});
      ScriptValue a1 = make(abc_evtest::kClass_Node, {s("a1"), a});
      ScriptValue b = make(abc_evtest::kClass_Node, {s("b"), root});
      ScriptValue b1 = make(abc_evtest::kClass_Node, {s("b1"), b});
      Host host;
      host.names = {"none", "root", "a", "a1", "b", "b1"};
      for (ScriptValue n : {root, a, a1, b, b1}) host.nodes[text(get(n, "label"))] = EventDispatcherObject::ofValue(n);
      host.stage = EventDispatcherObject::ofValue(stage);
      host.dbl = c.dbl;
      host.menu = c.menu;
      host.swf = c.swf;
      // All nodes listen for all types, so an event that should not have been sent shows up in the
      // log as surely as a missing one.
      for (ScriptValue n : {stage, root, a, a1, b, b1}) {
        for (const char* type : kTypes) add(n, type, listener(0));
      }
      std::string log;
      test::setListenerHook([&](int, ScriptObject*, EventObject* e) {
        // The same event also reaches listeners on the ancestors while it bubbles. Taking the
        // target phase alone writes one entry for each event and node it was sent to.
        if (e->eventPhase != events::kAtTarget) return;
        auto* m = dynamic_cast<MouseEventObject*>(e);
        ASSERT_NE(m, nullptr);
        if (!log.empty()) log += ", ";
        // An entry is type@node, then ":n" for a click count other than 0 and "<node" for a
        // related object. A mouseDown at a with count 1 is written as "mouseDown@a:1".
        log += text(stringToValue(e->type())) + "@" + labelOf(e->currentTarget());
        if (m->clickCount != 0) log += ":" + std::to_string(m->clickCount);
        if (m->relatedObject()) log += "<" + labelOf(m->relatedObject());
        if (c.prevent) e->preventDefault();
      });
      // A new dispatch for each case, so what it remembers of earlier inputs, such as the node
      // last under the pointer, starts empty.
      events::PointerDispatch pointer(core_->gc(), host);
      std::string outs;
      for (const Step& step : c.steps) {
        // Sets the time and sends nothing.
        if (step.what == "clock") {
          host.clock = std::stoi(step.node);
          continue;
        }
        // A name that is not found leaves x at 0, so it acts like "none".
        int32_t x = 0;
        for (size_t i = 0; i < host.names.size(); ++i) {
          if (host.names[i] == step.node) x = static_cast<int32_t>(i);
        }
        // Starts at a marker value, so a press whose dispatch writes no answer shows as 7 in the
        // list.
        uint8_t out = 7;
        pointer.dispatch(kKinds.at(step.what), x, 0, step.hint, &out);
        // Right and middle presses are left out. The answers are joined by spaces, so two presses
        // answering 0 and 1 give "0 1".
        if (step.what == "press") outs += (outs.empty() ? "" : " ") + std::to_string(out);
      }
      EXPECT_EQ(log, c.expect);
      EXPECT_EQ(outs, c.out);
    }
  });
}

// Content that may not access the other's gets the related object withheld,
// with isRelatedObjectInaccessible; the local point is the view point, and
// a move with movement values carries them.
TEST_F(PointerDispatchTest, InaccessibleRelatedObjectsAreWithheld) {
  run([&] {
    ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, booleanToValue(true)});
    ScriptValue a = make(abc_evtest::kClass_Node, {s("a"), stage});
    ScriptValue b = make(abc_evtest::kClass_Node, {s("b"), stage});
    Host host;
    // x 1 hits a and x 2 hits b, and the same x comes back as localX in the log.
    host.names = {"none", "a", "b"};
    host.nodes = {{"a", EventDispatcherObject::ofValue(a)}, {"b", EventDispatcherObject::ofValue(b)}};
    host.stage = EventDispatcherObject::ofValue(stage);
    for (ScriptValue n : {a, b}) {
      for (const char* type : {"mouseOut", "mouseOver", "mouseMove"}) add(n, type, listener(0));
    }
    std::vector<std::string> log;
    // Writes type@node, the related object or "-", " withheld" if the flag is set, then localX and
    // movementX.
    test::setListenerHook([&](int, ScriptObject*, EventObject* e) {
      auto* m = dynamic_cast<MouseEventObject*>(e);
      if (!m || e->eventPhase != events::kAtTarget) return;
      log.push_back(text(stringToValue(e->type())) + "@" + labelOf(e->currentTarget()) + " " +
                    labelOf(m->relatedObject()) + (m->isRelatedObjectInaccessible ? " withheld" : "") + " " +
                    std::to_string(static_cast<int>(m->localX)) + " " + std::to_string(static_cast<int>(m->movementX)));
    });
    // This is the host of the test world, not the local variable of the same name that the pointer
    // dispatch is given. The rule on access is asked of the world's host.
    this->host.walled.insert(EventDispatcherObject::ofValue(b));
    events::PointerDispatch pointer(core_->gc(), host);
    // The first move has no node to leave, so mouseOver has no related object and nothing is
    // withheld.
    pointer.dispatch(PointerKind::Move, 1, 0, 0);
    // Going from a to b crosses the wall, and both sides lose the related object: mouseOut would
    // name b and mouseOver would name a. The movement of 40 is on mouseMove alone; the two events
    // that follow from it have 0.
    pointer.dispatch(PointerKind::MoveWithMovement, 2, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"mouseMove@a - 1 0", "mouseOver@a - 1 0", "mouseMove@b - 2 40",
                                             "mouseOut@a - withheld 2 0", "mouseOver@b - withheld 2 0"}));
  });
}

}  // namespace
}  // namespace qz
