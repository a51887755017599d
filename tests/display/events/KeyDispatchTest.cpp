// Keys to the focus or the stage, from the tables of key_sequences.txt, over
// the event tests' block: its nodes stand for display objects.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaseLines.h"
#include "EventsTestWorld.h"
#include "display/events/InputEvents.h"
#include "display/events/KeyDispatch.h"

namespace qz {
namespace {

using events::EventDispatcherObject;
using events::EventObject;
using events::KeyboardEventObject;
using events::KeyEventRecord;

struct KeyCase {
  std::string name;
  int32_t swf = 10;
  std::string focus = "none";
  bool drop = false;
  bool prevent = false;
  std::vector<std::pair<bool, std::vector<std::string>>> keys;  ///< down?, record words
  std::string expect;
  std::string out;
};

std::vector<KeyCase> readCases(const std::string& path) {
  std::vector<KeyCase> cases;
  forEachCaseLine(path, [&](const CaseLine& l) {
    const std::string& key = l.key;
    const std::string& rest = l.rest;
    const std::vector<std::string>& fields = l.fields;
    if (key == "case") {
      cases.push_back({});
      cases.back().name = rest;
    } else if (key == "swf") {
      cases.back().swf = std::stoi(rest);
    } else if (key == "focus") {
      cases.back().focus = rest;
    } else if (key == "drop") {
      cases.back().drop = true;
    } else if (key == "prevent") {
      cases.back().prevent = true;
    } else if (key == "down" || key == "up") {
      cases.back().keys.push_back({key == "down", fields});
    } else if (key == "expect") {
      cases.back().expect = rest;
    } else if (key == "out") {
      cases.back().out = rest;
    }
  });
  return cases;
}

KeyEventRecord recordOf(const std::vector<std::string>& w) {
  KeyEventRecord r;
  r.isKeyType = w[0] == "type";
  r.numericPad = w[0] == "pad";
  r.code = r.isKeyType ? static_cast<uint32_t>(std::stoul(w[1])) : static_cast<unsigned char>(w[1][0]);
  for (size_t i = 2; i < w.size(); ++i) {
    if (w[i] == "shift") r.shift = true;
    if (w[i] == "control") r.control = true;
    if (w[i] == "alt") r.alternate = true;
    if (w[i] == "command") r.command = true;
    if (w[i] == "at") r.location = static_cast<uint32_t>(std::stoul(w[++i]));
  }
  return r;
}

struct Targets : events::KeyTargets {
  EventDispatcherObject* focus = nullptr;
  EventDispatcherObject* stage = nullptr;
  bool drop = false;
  int32_t swf = 10;
  EventDispatcherObject* focusObject() override { return focus; }
  EventDispatcherObject* stageObject() override { return stage; }
  bool dropsInput() override { return drop; }
  int32_t swfVersion() override { return swf; }
};

class KeyDispatchTest : public test::EventsWorld {};

TEST_F(KeyDispatchTest, SequenceTables) {
  std::vector<KeyCase> cases = readCases(QZ_EVENTS_DATA "/key_sequences.txt");
  ASSERT_GE(cases.size(), 8u);
  run([&] {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.name);
      ScriptValue stage = make(abc_evtest::kClass_Node, {s("stage"), kNullObjectValue, booleanToValue(true)});
      ScriptValue root = make(abc_evtest::kClass_Node, {s("root"), stage});
      ScriptValue mid = make(abc_evtest::kClass_Node, {s("mid"), root});
      ScriptValue leaf = make(abc_evtest::kClass_Node, {s("leaf"), mid});
      ScriptValue plain = make(abc_evtest::kClass_EventDispatcher, {});
      std::map<std::string, ScriptValue> nodes = {{"leaf", leaf}, {"mid", mid}, {"plain", plain}};
      for (ScriptValue n : {leaf, mid, stage, plain}) {
        for (const char* type : {"keyDown", "keyUp"}) add(n, type, listener(n == stage ? 1 : 0));
      }
      std::string log;
      test::setListenerHook([&](int id, ScriptObject*, EventObject* e) {
        auto* k = dynamic_cast<KeyboardEventObject*>(e);
        ASSERT_NE(k, nullptr);
        if (!log.empty()) log += ", ";
        log += text(stringToValue(e->type())) + "@" + labelOf(e->currentTarget()) + ":" +
               std::to_string(e->eventPhase) + " " + std::to_string(k->charCode) + "/" + std::to_string(k->keyCode) +
               "/" + std::to_string(k->keyLocation);
        const std::pair<bool, const char*> flags[] = {{k->ctrlKey, "ctrl"},       {k->altKey, "alt"},
                                                      {k->shiftKey, "shift"},     {k->controlKey, "control"},
                                                      {k->commandKey, "command"}, {k->functionKey, "function"}};
        for (const auto& [on, name] : flags) {
          if (on) log += std::string(" ") + name;
        }
        if (id == 1 && c.prevent) e->preventDefault();
      });
      Targets targets;
      targets.stage = EventDispatcherObject::ofValue(stage);
      targets.focus = c.focus == "none" ? nullptr : EventDispatcherObject::ofValue(nodes.at(c.focus));
      targets.drop = c.drop;
      targets.swf = c.swf;
      events::KeyDispatch keys(targets);
      std::string outs;
      for (const auto& [down, words] : c.keys) {
        if (down) {
          uint8_t out = 7;
          keys.keyDown(recordOf(words), &out);
          outs += (outs.empty() ? "" : " ") + std::to_string(out);
        } else {
          keys.keyUp(recordOf(words));
        }
      }
      EXPECT_EQ(log, c.expect);
      EXPECT_EQ(outs, c.out);
      EXPECT_FALSE(keys.userInputActive());
    }
  });
}

}  // namespace
}  // namespace qz
