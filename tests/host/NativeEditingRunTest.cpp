// Native editing in a headless run of the sample bundle: an input text
// field that asks for the soft keyboard is edited by the stage view's
// editor, which the replayed typing, selection and Return reach, and each
// accepted edit is back in the field with its change event.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SampleBundleRun.h"
#include "SampleContent.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "host/ios/TextEditController.h"
#include "player/Player.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/CallFrame.h"

namespace qz {
namespace {

class NativeEditingRunTest : public test::SampleBundleRun {
 protected:
  NativeEditingRunTest() : SampleBundleRun("qznativeedit", "QZ_NATIVE_EDIT_KEEP") {}
  /// Launches the sample with `replay`, places a focused input field
  /// (multiline when asked, with `maxChars`) that asks for the soft keyboard.
  /// The field is held on the test's stack, where the collector sees it.
  void launchWithField(const std::string& replay, bool multiline, int32_t maxChars, const char* restrict,
                       ScriptValue* out) {
    options_.inputFile = dir_ + "/input.txt";
    std::ofstream(options_.inputFile) << replay;
    options_.frames = 12;
    app_ = std::make_unique<AppController>(options_, true, [](const std::string&) {});
    ASSERT_TRUE(app_->launch());
    for (int i = 0; i < 2; ++i) app_->tick();
    in([&] {
      DisplayObject* root = DisplayObject::ofNode(app_->mainStage()->rootNode());
      ASSERT_NE(root, nullptr);
      ScriptValue stage = objectToValue(app_->mainStage()->stageObject());
      calls.core = static_cast<PlayerVmCore*>(root->core());
      calls.top = static_cast<PlayerToplevel*>(root->toplevel());
      CallFrame frame;
      frame.setCodeContext(calls.core->movieScriptContext(app_->mainStage()->rootTimeline()));
      frame.enter(calls.core);
      ScriptValue field = *out = calls.make(abc_apilib::kClass_TextField);
      calls.set(field, "type", calls.s("input"));
      calls.set(field, "multiline", multiline ? kTrueValue : kFalseValue);
      calls.set(field, "maxChars", intToValue(maxChars));
      if (restrict) calls.set(field, "restrict", calls.s(restrict));
      calls.set(field, "width", intToValue(200));
      calls.call(objectToValue(root), "addChild", {field});
      calls.set(field, "needsSoftKeyboard", kTrueValue);
      calls.set(stage, "focus", field);
      calls.call(field, "addEventListener", {calls.s("change"), calls.listener([this](ScriptValue) {
                   log.push_back("change");
                 })});
      calls.call(stage, "addEventListener", {calls.s("keyDown"), calls.listener([this](ScriptValue e) {
                   log.push_back("keyDown " + calls.text(calls.get(e, "keyCode")));
                 })});
      for (const char* type : {"softKeyboardActivating", "softKeyboardActivate", "softKeyboardDeactivate"}) {
        std::string name = type;
        calls.call(field, "addEventListener", {calls.s(type), calls.listener([this, name](ScriptValue e) {
                     log.push_back(name + " " + calls.text(calls.get(e, "triggerType")));
                     if (name == "softKeyboardActivating" && cancelActivating) calls.call(e, "preventDefault", {});
                   })});
      }
      requested = valueToBoolean(calls.call(field, "requestSoftKeyboard", {}));
      frame.exit(calls.core);
    });
  }
  std::string fieldText(ScriptValue field) {
    std::string t;
    in([&] { t = calls.text(calls.get(field, "text")); });
    return t;
  }

  test::ApiCalls calls;
  std::vector<std::string> log;
  bool requested = false, cancelActivating = false;
};

TEST_F(NativeEditingRunTest, ReplayedTypingGoesThroughTheNativeEditor) {
  ScriptValue field = kNullObjectValue;
  launchWithField(
      "3 commit a\n"
      "4 commit b\n"
      "5 compose 1 0 \xe3\x81\x8b\n"
      "6 commit \xe5\xae\xb6\n"
      "7 keydown 225\n7 keydown 80\n7 keyup 80\n7 keyup 225\n"
      // The window sends a typed key with its text and then the text as a commit.
      "8 keydown 6 c\n8 commit c\n8 keyup 6 c\n",
      false, 0, nullptr, &field);
  ASSERT_TRUE(requested);
  ASSERT_NE(app_->textEditor(), nullptr);
  EXPECT_NE(app_->textEditor()->editedField(), nullptr);
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  EXPECT_EQ(fieldText(field), "abc");
  // The field keeps drawing its own text: nothing is drawn over it here.
  EXPECT_FALSE(app_->textEditor()->editedField()->flags & TextFieldCore::kHiddenForNativeInput);
  // The keys reach the content as they do without the editor, and each
  // typed text is typed once.
  EXPECT_EQ(log, (std::vector<std::string>{"softKeyboardActivating contentTriggered",
                                           "softKeyboardActivate contentTriggered", "change", "change", "change",
                                           "keyDown 16", "keyDown 67", "change"}));
  EXPECT_NE(app_->textEditor()->editedField(), nullptr);
}

TEST_F(NativeEditingRunTest, MaxCharsRestrictAndReturn) {
  ScriptValue field = kNullObjectValue;
  launchWithField(
      "3 commit a\n"
      "4 commit 1\n"    // refused by the restriction
      "5 commit bcd\n"  // refused whole: it would pass maxChars
      "6 commit b\n"
      "7 commit c\n"    // refused: the field is full
      "8 keydown 40\n8 keyup 40\n"
      "9 keydown 7 d\n9 commit d\n9 keyup 7 d\n",  // no session, no focus: only the stage hears it
      false, 2, "a-z", &field);
  ASSERT_TRUE(requested);
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  EXPECT_EQ(fieldText(field), "ab");
  EXPECT_EQ(log, (std::vector<std::string>{"softKeyboardActivating contentTriggered",
                                           "softKeyboardActivate contentTriggered", "change", "change",
                                           "keyDown 13", "softKeyboardDeactivate userTriggered", "keyDown 68"}));
  EXPECT_EQ(app_->textEditor()->editedField(), nullptr);
  EXPECT_EQ(app_->textEditor()->triggerType(), 1);
  EXPECT_EQ(app_->mainStage()->focus(), nullptr);
}

TEST_F(NativeEditingRunTest, ReturnInAMultilineFieldIsANewLine) {
  ScriptValue field = kNullObjectValue;
  launchWithField("3 commit x\n4 keydown 40\n4 keyup 40\n5 commit y\n", true, 0, nullptr, &field);
  ASSERT_TRUE(requested);
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  std::string t = fieldText(field);
  EXPECT_TRUE(t == "x\ny" || t == "x\ry") << t;
  EXPECT_NE(app_->textEditor()->editedField(), nullptr);
}

// Content that cancels "softKeyboardActivating" keeps the runtime's own
// editing: no native session, and the keys reach the content.
TEST_F(NativeEditingRunTest, CancelledActivatingLeavesTheRuntimesEditing) {
  ScriptValue field = kNullObjectValue;
  cancelActivating = true;
  launchWithField("3 keydown 4 a\n3 commit a\n3 keyup 4 a\n4 commit b\n", false, 0, nullptr, &field);
  EXPECT_EQ(app_->textEditor()->editedField(), nullptr);
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  EXPECT_EQ(fieldText(field), "ab");
  EXPECT_EQ(log, (std::vector<std::string>{"softKeyboardActivating contentTriggered", "keyDown 65", "change",
                                           "change"}));
}

// A field the content takes the focus from is no longer edited: what is
// typed after goes where the focus is, not into that field.
TEST_F(NativeEditingRunTest, AFieldThatLosesTheFocusIsNoLongerEdited) {
  ScriptValue field = kNullObjectValue;
  launchWithField("3 commit a\n", false, 0, nullptr, &field);
  ASSERT_NE(app_->textEditor()->editedField(), nullptr);
  in([&] { calls.set(objectToValue(app_->mainStage()->stageObject()), "focus", kNullObjectValue); });
  EXPECT_EQ(runHeadless(*app_, [](const std::string&) {}), kExitOk);
  EXPECT_EQ(fieldText(field), "");
  EXPECT_EQ(app_->textEditor()->editedField(), nullptr);
}

// While the input method composes, the view shows the native editor over
// the field: the field's text with the composition at the caret, drawn where
// the field is, the field's own text hidden beneath; the commit hands the
// drawing back to the field.
TEST_F(NativeEditingRunTest, TheCompositionShowsOverTheFieldWhileComposing) {
  ScriptValue field = kNullObjectValue;
  launchWithField("", false, 0, nullptr, &field);
  ASSERT_NE(app_->textEditor()->editedField(), nullptr);
  app_->textCommitted("ab");
  app_->tick();
  EXPECT_EQ(&app_->presented(), &app_->surface());  // nothing over the field
  app_->textComposition("WWWW", 4, 0);
  app_->tick();
  TextFieldCore* edited = app_->textEditor()->editedField();
  EXPECT_TRUE(edited->flags & TextFieldCore::kHiddenForNativeInput);
  const StageSurface& shown = app_->presented();
  ASSERT_NE(&shown, &app_->surface());
  // Dark text pixels over the field's top-left, where the stage itself has none now.
  int32_t over = 0, under = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      auto dark = [](uint32_t p) { return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 300; };
      over += dark(shown.pixel(x, y));
      under += dark(app_->surface().pixel(x, y));
    }
  std::string error;
  ASSERT_TRUE(shown.writePng(dir_ + "/composing.png", error)) << error;
  EXPECT_GT(over, under + 30) << dir_ << "/composing.png";
  EXPECT_EQ(fieldText(field), "ab");
  app_->textCommitted("\xe5\xae\xb6");
  app_->tick();
  EXPECT_FALSE(edited->flags & TextFieldCore::kHiddenForNativeInput);
  EXPECT_EQ(&app_->presented(), &app_->surface());
  EXPECT_EQ(fieldText(field), "ab\xe5\xae\xb6");
}

// The composition shown over the field is underlined along its characters,
// with the caret after it, in the field's text colour.
TEST_F(NativeEditingRunTest, TheCompositionIsUnderlinedWithTheCaretAfterIt) {
  ScriptValue field = kNullObjectValue;
  launchWithField("", false, 0, nullptr, &field);
  ASSERT_NE(app_->textEditor()->editedField(), nullptr);
  app_->textCommitted("ab");
  app_->textComposition("WWWW", 4, 0);
  app_->tick();
  const StageSurface& shown = app_->presented();
  ASSERT_NE(&shown, &app_->surface());
  std::string error;
  ASSERT_TRUE(shown.writePng(dir_ + "/underlined.png", error)) << error;
  auto dark = [&](int32_t x, int32_t y) {
    const uint32_t p = shown.pixel(x, y);
    return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 150;
  };
  // The longest dark row run (the underline: four characters wide) and where it ends.
  int32_t best = 0, bestY = -1, bestEnd = -1;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0, run = 0; x < 200; ++x) {
      run = dark(x, y) ? run + 1 : 0;
      if (run > best) best = run, bestY = y, bestEnd = x;
    }
  EXPECT_GE(best, 24) << dir_ << "/underlined.png";
  // The caret: a dark column at or just past the underline's end, above it.
  int32_t caret = 0;
  for (int32_t x = bestEnd; x <= bestEnd + 2 && bestY >= 0; ++x) {
    int32_t run = 0;
    for (int32_t y = bestY; y >= 0 && dark(x, y); --y) ++run;
    caret = std::max(caret, run);
  }
  EXPECT_GE(caret, 8) << dir_ << "/underlined.png";
}

}  // namespace
}  // namespace qz
