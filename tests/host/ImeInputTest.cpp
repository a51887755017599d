// The input method of the host's stage view over the sample bundle: a
// scripted IIMEClient that an "imeStartComposition" listener names hears
// the composition steps and the commit of a replay file, in their order, on
// the headless run's virtual clock; the client bridge's answers from
// clients that misbehave; and the IME classes of a device without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SampleBundleRun.h"
#include "SampleContent.h"
#include "display/events/ImeBridge.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/StageInput.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "memory/base/TextEncoding.h"
#include "player/Player.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"

namespace qz {
namespace {

using ime::imeOperationsOf;

class ImeInputTest : public test::SampleBundleRun {
 protected:
  ImeInputTest() : SampleBundleRun("qzime") {}

  /// Launches the sample and runs its first frames; `root` and `stage` are
  /// its root timeline's and its stage's script objects.
  void launch() {
    app_ = std::make_unique<AppController>(options_, true, [](const std::string&) {});
    ASSERT_TRUE(app_->launch());
    for (int i = 0; i < 2; ++i) app_->tick();
    app_->setCompositionCanceller([this] { log.push_back("cancelled"); });
    in([&] {
      root = DisplayObject::ofNode(app_->mainStage()->rootNode());
      ASSERT_NE(root, nullptr);
      stage = DisplayObject::ofValue(objectToValue(app_->mainStage()->stageObject()));
      ASSERT_NE(stage, nullptr);
      calls.core = static_cast<PlayerVmCore*>(root->core());
      calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    });
  }
  events::StageInput& sink() { return app_->mainStage()->input(); }

  ScriptValue method(test::ScriptMethod::Body body) { return calls.method(std::move(body)); }
  std::string text(ScriptValue v) {
    if (isNullValue(v)) return "null";
    return calls.text(v);
  }
  // The attribute ranges a composition step carried, as "start-end[s][c]" words.
  std::string ranges(ScriptValue v) {
    if (isNullValue(v)) return "null";
    std::string out;
    int32_t n = valueToInt32(calls.get(v, "length"));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue r = calls.get(v, std::to_string(i).c_str());
      out += (i ? "," : "") + text(calls.get(r, "relativeStart")) + "-" + text(calls.get(r, "relativeEnd")) +
             (valueToBoolean(calls.get(r, "selected")) ? "s" : "") + (valueToBoolean(calls.get(r, "converted")) ? "c" : "");
    }
    return out;
  }
  /// A plain object acting as an IIMEClient: its composition calls go to
  /// `log`; its properties answer what the edge cases set.
  ScriptValue makeClient() {
    ScriptValue client = calls.object();
    calls.set(client, "updateComposition", method([this](const std::vector<ScriptValue>& a) {
                log.push_back("update " + text(a[0]) + " " + ranges(a[1]) + " " + text(a[2]) + " " + text(a[3]));
                if (updateThrows) calls.top->throwPlayerError(BuiltinClass::Error, 2004);
                return kUndefinedValue;
              }));
    calls.set(client, "confirmComposition", method([this](const std::vector<ScriptValue>& a) {
                log.push_back("confirm " + text(a[0]) + " " + text(a[1]));
                if (onConfirm) onConfirm();
                return kUndefinedValue;
              }));
    return client;
  }
  /// Names a new client (made in the listener, held by nothing else) at
  /// every composition start heard at `target`, and logs the "textInput"
  /// events reaching it.
  void listenAt(DisplayObject* target) {
    in([&] {
      ScriptValue t = objectToValue(target);
      calls.call(t, "addEventListener", {calls.s("imeStartComposition"), calls.listener([this](ScriptValue e) {
                   log.push_back("start");
                   calls.set(e, "imeClient", makeClient());
                 })});
      calls.call(t, "addEventListener", {calls.s("textInput"), calls.listener([this](ScriptValue e) {
                   log.push_back("textInput " + text(calls.get(e, "text")));
                   if (onTextInput) onTextInput();
                 })});
    });
  }
  void writeReplay(const std::string& lines) {
    options_.inputFile = dir_ + "/input.txt";
    std::ofstream(options_.inputFile) << lines;
  }

  test::ApiCalls calls;
  DisplayObject* root = nullptr;
  DisplayObject* stage = nullptr;
  std::vector<std::string> log;
  bool updateThrows = false;
  std::function<void()> onConfirm, onTextInput;
};

// Each step of the replay reaches the client as the host reads it: the first
// asks for a client, the commit confirms and then carries the text as
// "textInput" and lets the client go, so the next composition asks again.
// Cursor and selection are counted in characters by the input method and in
// UTF-16 units by the client. A commit outside a composition is a typed key's.
TEST_F(ImeInputTest, AScriptedClientHearsTheReplayedCompositionInOrder) {
  writeReplay(
      "3 compose 1 0 k\n"
      "4 compose 1 1 \xF0\x9F\x98\x80\x61\n"  // an emoji (two units) then "a" selected
      "5 commit \xE6\xBC\xA2\n"
      "6 compose 0 0 x\n"
      "7 compose 0 0\n"
      "8 commit y\n");
  options_.frames = 9;
  launch();
  listenAt(stage);
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  const std::vector<std::string> expected = {
      "start",           "update k null 1 1",     "update \xF0\x9F\x98\x80\x61 null 2 3", "confirm \xE6\xBC\xA2 false",
      "textInput \xE6\xBC\xA2", "start",         "update x null 0 0",                   "update  null 0 0"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(app_->composing());
}

// The input method counts the cursor and the selection in characters; the
// client gets them in UTF-16 units, within the text composed.
TEST_F(ImeInputTest, CursorAndSelectionBecomeUnitsWithinTheText) {
  struct Row {
    const char* text;
    int32_t cursor, length;
    const char* heard;
  };
  const Row rows[] = {
      {"abc", 1, 1, "update abc null 1 2"},
      {"\xF0\x9F\x98\x80\x61", 1, 1, "update \xF0\x9F\x98\x80\x61 null 2 3"},  // past an emoji's two units
      {"a\xF0\x9F\x98\x80", 1, 5, "update a\xF0\x9F\x98\x80 null 1 3"},      // a selection beyond the end stops there
      {"ab", 9, 9, "update ab null 2 2"},
      {"ab", -3, -1, "update ab null 0 0"},
  };
  launch();
  listenAt(stage);
  for (const Row& row : rows) {
    log.clear();
    app_->textComposition(row.text, row.cursor, row.length);
    ASSERT_FALSE(log.empty()) << row.text;
    EXPECT_EQ(log.back(), row.heard);
  }
}

// The chosen client is held by the stage's display context, not only by the
// event that named it: it outlives a collection between two steps.
TEST_F(ImeInputTest, TheChosenClientOutlivesACollection) {
  launch();
  listenAt(stage);
  app_->textComposition("a", 1, 0);
  in([&] { app_->player()->collector()->collect(false); });
  app_->textComposition("ab", 2, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update a null 1 1", "update ab null 2 2"}));
  in([&] { EXPECT_NE(sink().imeClient(), nullptr); });
}

// Nobody names a client: the composition ends at the platform, once per
// step, and nothing reaches content.
TEST_F(ImeInputTest, WithoutAClientTheViewDropsTheComposition) {
  launch();
  app_->textComposition("a", 1, 0);
  EXPECT_EQ(log, std::vector<std::string>{"cancelled"});
  EXPECT_FALSE(app_->composing());
  app_->textCommitted("a");  // nothing under way any more
  EXPECT_EQ(log, std::vector<std::string>{"cancelled"});
}

// The composition goes to the object with the keyboard focus.
TEST_F(ImeInputTest, TheFocusedObjectComposes) {
  launch();
  listenAt(root);
  in([&] { calls.set(objectToValue(stage), "focus", objectToValue(root)); });
  app_->textComposition("q", 1, 0);
  app_->textCommitted("Q");
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update q null 1 1", "confirm Q false", "textInput Q"}));
}

// With nothing composed, committed text is typing: a replay types into the
// focused input field, its keys edit it, and each edit is a "change".
TEST_F(ImeInputTest, ReplayedTypingEditsTheFocusedTextField) {
  writeReplay(
      "3 commit 12+\n"
      "4 keydown 42\n"  // Backspace
      "4 keyup 42\n"
      "5 commit 3\n");
  options_.frames = 7;
  launch();
  ScriptValue field = kNullObjectValue;
  in([&] {
    // Made as the root movie's code.
    CallFrame frame;
    frame.setCodeContext(calls.core->movieScriptContext(app_->mainStage()->rootTimeline()));
    frame.enter(calls.core);
    field = calls.make(abc_apilib::kClass_TextField);
    calls.set(field, "type", calls.s("input"));
    calls.call(objectToValue(root), "addChild", {field});
    calls.set(objectToValue(stage), "focus", field);
    calls.call(field, "addEventListener", {calls.s("change"), calls.listener([this](ScriptValue) {
                 log.push_back("change");
               })});
    frame.exit(calls.core);
  });
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  std::string typed;
  in([&] { typed = calls.text(calls.get(field, "text")); });
  EXPECT_EQ(typed, "123");
  EXPECT_EQ(log, (std::vector<std::string>{"change", "change", "change"}));
}

// After each step the window learns where the client shows its composition
// range, when the client tells both; without a range it learns nothing.
TEST_F(ImeInputTest, TheWindowLearnsWhereTheCompositionShows) {
  launch();
  listenAt(stage);
  std::vector<std::string> placed;
  app_->setCompositionPlacer([&](const SRECT& r) {
    placed.push_back(std::to_string(r.xmin) + "," + std::to_string(r.ymin) + " " + std::to_string(r.xmax) + "," +
                     std::to_string(r.ymax));
  });
  app_->textComposition("a", 1, 0);
  EXPECT_TRUE(placed.empty());
  in([&] {
    ScriptValue client = objectToValue(sink().imeClient());
    calls.set(client, "compositionStartIndex", intToValue(0));
    calls.set(client, "compositionEndIndex", intToValue(2));
    calls.set(client, "getTextBounds", method([&](const std::vector<ScriptValue>& a) {
                log.push_back("bounds " + text(a[0]) + " " + text(a[1]));
                return calls.make(abc_apilib::kClass_Rectangle, {intToValue(30), intToValue(40), intToValue(16),
                                                                 intToValue(12)});
              }));
  });
  app_->textComposition("ab", 2, 0);
  EXPECT_EQ(placed, std::vector<std::string>{"30,40 46,52"});
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update a null 1 1", "update ab null 2 2", "bounds 0 2"}));
}

// The window's input method learns where the caret of the focused input
// field stands (view pixels), again whenever it moves, and only then.
TEST_F(ImeInputTest, TheWindowLearnsWhereTheCaretOfTheFocusedFieldIs) {
  writeReplay("3 commit 12\n");
  options_.frames = 6;
  launch();
  std::vector<SRECT> placed;
  app_->setCompositionPlacer([&](const SRECT& r) { placed.push_back(r); });
  ScriptValue field = kNullObjectValue;
  in([&] {
    CallFrame frame;
    frame.setCodeContext(calls.core->movieScriptContext(app_->mainStage()->rootTimeline()));
    frame.enter(calls.core);
    field = calls.make(abc_apilib::kClass_TextField);
    calls.set(field, "type", calls.s("input"));
    calls.set(field, "x", doubleToValue(calls.core, 40));
    calls.set(field, "y", doubleToValue(calls.core, 30));
    calls.call(objectToValue(root), "addChild", {field});
    calls.set(objectToValue(stage), "focus", field);
    frame.exit(calls.core);
  });
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  // Once on focus, once after the typing moved the caret right.
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].xmin, 42);
  EXPECT_EQ(placed[0].ymin, 32);
  EXPECT_GT(placed[1].xmin, placed[0].xmin);
  EXPECT_EQ(placed[1].ymin, placed[0].ymin);
  EXPECT_GT(placed[1].ymax, placed[1].ymin);
}

// The clauses the input method marks reach the client as attribute ranges;
// a client that throws keeps its error to itself and the sink is not left
// busy.
TEST_F(ImeInputTest, ClausesBecomeAttributeRangesAndAThrowingClientIsContained) {
  launch();
  listenAt(stage);
  in([&] {
    sink().compositionClauses() = {{0, 2, 1, 0}, {2, 3, 0, 1}};
    updateThrows = true;
    imeOperationsOf(stage).imeUpdateComposition(stage, u"abc", 0, 2);
    EXPECT_FALSE(sink().imeBusy());
  });
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update abc 0-2s,2-3c 0 2"}));
}

// The answers the bridge reads from a client, by the client's properties.
TEST_F(ImeInputTest, TheBridgeReadsTheClientsAnswers) {
  launch();
  listenAt(stage);
  in([&] {
    ime::InteractiveIme& ime = imeOperationsOf(stage);
    ime.imeUpdateComposition(stage, u"ab", 0, 0);
    ScriptValue client = objectToValue(sink().imeClient());
    ASSERT_TRUE(isObjectValue(client));
    // Composition range: empty when start equals end.
    int32_t a = 0, b = 0;
    calls.set(client, "compositionStartIndex", intToValue(4));
    calls.set(client, "compositionEndIndex", intToValue(4));
    EXPECT_FALSE(ime.imeCompositionRange(stage, &a, &b));
    calls.set(client, "compositionEndIndex", intToValue(6));
    EXPECT_TRUE(ime.imeCompositionRange(stage, &a, &b));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 6);
    // Vertical layout: anything but false, even no answer, counts as yes.
    EXPECT_TRUE(ime.imeVerticalLayout(stage));
    calls.set(client, "verticalTextLayout", kNullObjectValue);
    EXPECT_TRUE(ime.imeVerticalLayout(stage));
    calls.set(client, "verticalTextLayout", kFalseValue);
    EXPECT_FALSE(ime.imeVerticalLayout(stage));
    // Selection: the smaller end first.
    calls.set(client, "selectionAnchorIndex", intToValue(7));
    calls.set(client, "selectionActiveIndex", intToValue(3));
    bool present = false;
    EXPECT_TRUE(ime.imeSelection(stage, &a, &b, &present));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(present);
    // Text bounds: the rectangle's edges rounded to nearest, ties to even.
    SRECT r{};
    calls.set(client, "getTextBounds", method([&](const std::vector<ScriptValue>&) {
                return calls.make(abc_apilib::kClass_Rectangle, {doubleToValue(calls.core, 1.5), intToValue(2),
                                                                 intToValue(10), doubleToValue(calls.core, 4.5)});
              }));
    ASSERT_TRUE(ime.imeTextBounds(stage, 0, 2, &r));
    EXPECT_EQ(r.xmin, 2);
    EXPECT_EQ(r.xmax, 12);
    EXPECT_EQ(r.ymin, 2);
    EXPECT_EQ(r.ymax, 6);
    calls.set(client, "getTextBounds", method([](const std::vector<ScriptValue>&) { return kNullObjectValue; }));
    EXPECT_FALSE(ime.imeTextBounds(stage, 0, 2, &r));
    // selectRange reaches the client with its two ends.
    calls.set(client, "selectRange", method([&](const std::vector<ScriptValue>& args) {
                log.push_back("select " + text(args[0]) + " " + text(args[1]));
                return kUndefinedValue;
              }));
    ime.imeSelectRange(stage, 5, 1);
    // Text in a range: the client's text; an empty one lets the client go.
    std::u16string got;
    calls.set(client, "getTextInRange", method([&](const std::vector<ScriptValue>& args) {
                return calls.s(valueToInt32(args[0]) == 0 ? "ab" : "");
              }));
    EXPECT_TRUE(ime.imeTextInRange(stage, 0, 2, &got));
    EXPECT_EQ(got, u"ab");
    EXPECT_FALSE(ime.imeTextInRange(stage, 1, 1, &got));
    EXPECT_EQ(sink().imeClient(), nullptr);
  });
  // The next step asks for a client again.
  app_->textComposition("c", 1, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update ab null 0 0", "select 5 1", "start", "update c null 1 1"}));
}

// A client that throws where it is read gives the failure answers; without
// a client nothing is asked of anybody.
TEST_F(ImeInputTest, ErrorsOfTheClientGiveTheFailureAnswers) {
  launch();
  in([&] {
    ime::InteractiveIme& ime = imeOperationsOf(stage);
    int32_t a = 0, b = 0;
    bool present = true;
    SRECT r{};
    std::u16string got;
    EXPECT_FALSE(ime.imeCompositionRange(stage, &a, &b));
    EXPECT_FALSE(ime.imeVerticalLayout(stage));
    EXPECT_FALSE(ime.imeSelection(stage, &a, &b, &present));
    EXPECT_FALSE(present);
    EXPECT_FALSE(ime.imeTextBounds(stage, 0, 1, &r));
    EXPECT_FALSE(ime.imeTextInRange(stage, 0, 1, &got));
    EXPECT_FALSE(ime.wantsImeComposition(stage));
  });
  listenAt(stage);
  in([&] {
    ime::InteractiveIme& ime = imeOperationsOf(stage);
    EXPECT_TRUE(ime.wantsImeComposition(stage));
    ime.imeUpdateComposition(stage, u"a", 0, 0);
    ScriptValue client = objectToValue(sink().imeClient());
    ScriptValue thrower = method([&](const std::vector<ScriptValue>&) -> ScriptValue {
      calls.top->throwPlayerError(BuiltinClass::Error, 2004);
    });
    calls.set(client, "getTextBounds", thrower);
    calls.set(client, "getTextInRange", thrower);
    SRECT r{};
    std::u16string got;
    EXPECT_FALSE(ime.imeTextBounds(stage, 0, 1, &r));
    EXPECT_EQ(sink().imeClient(), valueObject(client));
    EXPECT_FALSE(ime.imeTextInRange(stage, 0, 1, &got));
    EXPECT_EQ(sink().imeClient(), nullptr);
    // A thrown confirmation carries no "textInput" and still lets go.
    ime.imeUpdateComposition(stage, u"b", 0, 0);
    calls.set(objectToValue(sink().imeClient()), "confirmComposition", thrower);
    ime.imeConfirmComposition(stage, u"B", true);
    EXPECT_EQ(sink().imeClient(), nullptr);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update a null 0 0", "start", "update b null 0 0"}));
}

// A "textInput" listener that confirms a composition raises no second
// "textInput", and one that inserts text raises no second of its own: an
// insert heard inside a confirmation's "textInput" is heard once.
TEST_F(ImeInputTest, TextInputIsNotReenteredFromItsListeners) {
  launch();
  listenAt(stage);
  onTextInput = [&] {
    imeOperationsOf(stage).imeConfirmComposition(stage, u"again", false);
    EXPECT_FALSE(imeOperationsOf(stage).imeInsertText(stage, u"more"));
  };
  app_->textComposition("a", 1, 0);
  app_->textCommitted("A");
  in([&] { EXPECT_FALSE(imeOperationsOf(stage).imeInsertText(stage, u"typed")); });
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update a null 1 1", "confirm A false", "textInput A",
                                           "textInput more", "textInput typed"}));
}

// The IME classes answer as on a device whose keyboard composes by itself.
TEST_F(ImeInputTest, TheImeClassesAnswerAsUnsupported) {
  launch();
  in([&] {
    ScriptValue ime = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_IME)));
    ScriptValue modes = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_IMEConversionMode)));
    EXPECT_FALSE(valueToBoolean(calls.get(ime, "isSupported")));
    calls.set(ime, "enabled", kTrueValue);
    EXPECT_FALSE(valueToBoolean(calls.get(ime, "enabled")));
    calls.set(ime, "conversionMode", calls.get(modes, "JAPANESE_HIRAGANA"));
    EXPECT_TRUE(isNullValue(calls.get(ime, "conversionMode")));
    calls.call(ime, "setCompositionString", {calls.s("x")});
    calls.call(ime, "doConversion");
    calls.call(ime, "compositionSelectionChanged", {intToValue(0), intToValue(1)});
    calls.call(ime, "compositionAbandoned");
    for (const char* name : {"ALPHANUMERIC_FULL", "ALPHANUMERIC_HALF", "CHINESE", "JAPANESE_HIRAGANA",
                             "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_HALF", "KOREAN", "UNKNOWN"}) {
      EXPECT_EQ(text(calls.get(modes, name)), name);
    }
    ScriptValue range = calls.make(abc_apilib::kClass_CompositionAttributeRange,
                                   {intToValue(2), intToValue(5), kTrueValue, kFalseValue});
    EXPECT_EQ(text(calls.get(range, "relativeStart")), "2");
    EXPECT_EQ(text(calls.get(range, "relativeEnd")), "5");
    EXPECT_EQ(calls.get(range, "selected"), kTrueValue);
    EXPECT_EQ(calls.get(range, "converted"), kFalseValue);
    // An IME object is an event dispatcher.
    ScriptValue made = calls.make(abc_apilib::kClass_IME);
    EXPECT_FALSE(valueToBoolean(calls.call(made, "hasEventListener", {calls.s("imeComposition")})));
  });
}

// The root player has one IME object, an event dispatcher of the IME class,
// made on first use.
TEST_F(ImeInputTest, SystemImeIsTheRootPlayersOneImeObject) {
  launch();
  in([&] {
    ScriptValue system = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_System)));
    ScriptValue ime = calls.get(system, "ime");
    ASSERT_TRUE(isObjectValue(ime));
    EXPECT_EQ(calls.get(system, "ime"), ime);
    ScriptValue cls = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_IME)));
    EXPECT_EQ(calls.top->instanceOf(ime, cls), kTrueValue);
    EXPECT_FALSE(valueToBoolean(calls.call(ime, "hasEventListener", {calls.s("imeComposition")})));
  });
}

TEST(ImeWorkerTest, AWorkersPlayerHasNoImeObject) {
  test::PlayerWorld world;
  Player* worker = world.makeWorkerPlayer();
  ASSERT_NE(worker, nullptr);
  ASSERT_FALSE(worker->isRootPlayer());
  test::inPlayer(*worker, [&] {
    test::ApiCalls calls;
    calls.core = test::vmCoreOf(*worker);
    calls.top = calls.core->makeToplevelForDomain(nullptr);
    ScriptValue system = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_System)));
    EXPECT_TRUE(isNullValue(calls.get(system, "ime")));
  });
  Player::destroy(worker);
}

}  // namespace
}  // namespace qz
