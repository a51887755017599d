// The stage view's native editor of input text fields: a focused field's
// text goes into the editor, replayed keys and compositions edit it there,
// every accepted edit is copied back into the field with its change event,
// and the keyboard's show and hide raise the stage's soft-keyboard events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ios/InputScript.h"
#include "host/ios/TextEditController.h"
#include "text/fields/TextFieldCore.h"

namespace qz {
namespace {

using host::SoftKeyboard;
using host::TextEditController;
using host::TextEditHost;

struct TextEditRig {
  explicit TextEditRig(uint32_t flags = 0) : keyboard(320, 480, 216, 2.0) {
    field = std::make_shared<TextFieldCore>();
    field->swfVersion = 10;
    field->flags = flags;
    field->newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
    field->bounds = SRECT{0, 4000, 0, 400};
    host.screenScale = 2.0;
    host.enter = [this](const std::function<void()>& work) {
      if (refuse) return false;
      work();
      return true;
    };
    host.focusedField = [this] { return focused ? field.get() : nullptr; };
    host.softKeyboardActivating = [this] {
      log.push_back("activating");
      return cancelActivating;
    };
    host.softKeyboardActivate = [this](const SRECT& r) {
      keyboardRect = r;
      log.push_back("activate");
    };
    host.softKeyboardDeactivate = [this](const char* t) { log.push_back(std::string("deactivate ") + t); };
    host.fieldChanged = [this](TextFieldCore&) { log.push_back("change"); };
    host.returnKey = [this] {
      log.push_back("return");
      focused = false;
    };
    host.globalBounds = [](TextFieldCore& f) { return f.bounds; };
    controller = std::make_unique<TextEditController>(host, keyboard);
  }
  std::u16string fieldText() const { return field->textUtf16(0, field->textLength, u"\n"); }
  void replay(const char* script) {
    std::vector<ScriptedInput> lines;
    std::string error;
    ASSERT_TRUE(parseInputScript(script, lines, error)) << error;
    bool shift = false;
    for (const ScriptedInput& line : lines) {
      if (line.usage == 225) shift = line.kind == ScriptedInput::Kind::KeyDown;
      controller->feed(line, shift);
    }
  }
  std::string take() {
    std::string all;
    for (auto& e : log) all += (all.empty() ? "" : ",") + e;
    log.clear();
    return all;
  }
  SoftKeyboard keyboard;
  TextEditHost host;
  std::shared_ptr<TextFieldCore> field;
  std::unique_ptr<TextEditController> controller;
  std::vector<std::string> log;
  SRECT keyboardRect{};
  bool focused = true, cancelActivating = false, refuse = false;
};

TEST(TextEditController, TypingIsCopiedBackIntoTheField) {
  TextEditRig rig;
  rig.field->replaceAllUnits(u"ab");
  rig.field->setSelection(2, 2, TextFieldCore::CaretView::Quiet, false);
  ASSERT_TRUE(rig.controller->request(true));
  EXPECT_EQ(rig.take(), "activating,activate");
  EXPECT_EQ(rig.keyboardRect, (SRECT{0, 640, 528, 960}));
  EXPECT_EQ(rig.controller->editedField(), rig.field.get());
  EXPECT_TRUE(rig.field->flags & TextFieldCore::kHiddenForNativeInput);
  EXPECT_TRUE(rig.controller->isKeyboardActive());
  rig.replay(
      "1 commit c\n"
      "2 compose 1 0 \xe3\x81\x8b\n"
      "3 commit \xe5\xae\xb6\n"
      "4 keydown 225\n5 keydown 80\n6 keydown 80\n7 keyup 225\n"
      "8 commit d\n");
  EXPECT_EQ(rig.fieldText(), u"abd");
  EXPECT_EQ(rig.field->selectionEnd, 3);
  EXPECT_EQ(rig.take(), "change,change,change");
  // Return hands the field back, sends the key and ends the session as the user's.
  rig.replay("9 keydown 40\n");
  EXPECT_EQ(rig.take(), "return,deactivate userTriggered");
  EXPECT_FALSE(rig.field->flags & TextFieldCore::kHiddenForNativeInput);
  EXPECT_EQ(rig.controller->editedField(), nullptr);
  EXPECT_FALSE(rig.keyboard.isShown());
}

TEST(TextEditController, MaxCharsAndRestrictFilterEdits) {
  TextEditRig rig;
  rig.field->maxChars = 5;
  std::u16string noDigits = u"^0-9";
  rig.field->setRestrict(&noDigits);
  rig.field->replaceAllUnits(u"abcde");
  rig.field->setSelection(5, 5, TextFieldCore::CaretView::Quiet, false);
  rig.controller->request(true);
  rig.take();
  rig.replay("1 commit f\n");  // full: refused
  EXPECT_EQ(rig.fieldText(), u"abcde");
  rig.replay("2 keydown 225\n3 keydown 80\n4 keyup 225\n5 commit f\n");  // a replacement of one
  EXPECT_EQ(rig.fieldText(), u"abcdf");
  rig.replay("6 keydown 42\n7 commit 7\n");
  EXPECT_EQ(rig.fieldText(), u"abcd");
  EXPECT_EQ(rig.take(), "change,change");
}

TEST(TextEditController, MultilineReturnIsANewLineAndPasswordIsCarried) {
  TextEditRig rig(TextFieldCore::kMultiline | TextFieldCore::kPassword);
  rig.field->replaceAllUnits(u"x");
  rig.field->setSelection(1, 1, TextFieldCore::CaretView::Quiet, false);
  rig.controller->request(true);
  EXPECT_TRUE(rig.controller->editor().password);
  EXPECT_TRUE(rig.controller->editor().multiline);
  rig.replay("1 keydown 40\n2 commit y\n");
  EXPECT_EQ(rig.fieldText(), u"x\ny");
  EXPECT_NE(rig.controller->editedField(), nullptr);
  rig.controller->request(false);
  EXPECT_EQ(rig.take(), "activating,activate,change,change,deactivate contentTriggered");
}

TEST(TextEditController, CancelledActivatingLeavesNoEditedField) {
  TextEditRig rig;
  rig.cancelActivating = true;
  EXPECT_TRUE(rig.controller->request(true));
  EXPECT_EQ(rig.controller->editedField(), nullptr);
  EXPECT_FALSE(rig.keyboard.isShown());
  rig.replay("1 commit a\n");
  EXPECT_EQ(rig.fieldText(), u"");
  EXPECT_EQ(rig.take(), "activating");
}

TEST(TextEditController, NoFocusedFieldOrFullScreenWithoutInput) {
  TextEditRig rig;
  rig.focused = false;
  EXPECT_TRUE(rig.controller->request(true));
  EXPECT_EQ(rig.take(), "");
  rig.host.fullScreenNonInteractive = true;
  rig.focused = true;
  EXPECT_FALSE(rig.controller->request(true));
  EXPECT_EQ(rig.controller->editedField(), nullptr);
}

TEST(TextEditController, EditsAreRefusedWhileTheApplicationResigns) {
  TextEditRig rig;
  rig.controller->request(true);
  rig.take();
  rig.host.environmentPreventingChange = true;
  rig.replay("1 commit a\n");
  EXPECT_EQ(rig.fieldText(), u"");
  EXPECT_EQ(rig.take(), "");
}

TEST(TextEditController, NarrowSingleLineEditorHasNoClearButtonAndOldContentUsesPoints) {
  TextEditRig rig;
  rig.field->bounds = SRECT{0, 1400, 0, 400};  // 70 pixels: 35 points on a dense screen
  rig.controller->request(true);
  EXPECT_FALSE(rig.controller->editor().clearButton);
  rig.controller->request(false);
  rig.field->bounds = SRECT{0, 4000, 0, 400};
  rig.controller->request(true);
  EXPECT_TRUE(rig.controller->editor().clearButton);
  rig.controller->request(false);
  rig.host.apiVersion = 7;
  rig.field->bounds = SRECT{10, 200, 20, 60};
  rig.controller->request(true);
  // As points, halved for the screen scale, then the single-line offsets.
  EXPECT_DOUBLE_EQ(rig.controller->editor().frame.x, 5 + 1);
  EXPECT_DOUBLE_EQ(rig.controller->editor().frame.width, 95 - 1);
}

// Content that sets the field's text during a session keeps it: the next
// edit starts from the field's text, not from the editor's older copy.
TEST(TextEditController, ATextSetByContentMidSessionIsNotOverwritten) {
  TextEditRig rig;
  rig.field->replaceAllUnits(u"old");
  rig.field->setSelection(3, 3, TextFieldCore::CaretView::Quiet, false);
  rig.controller->request(true);
  rig.field->replaceAllUnits(u"new text");
  rig.field->setSelection(8, 8, TextFieldCore::CaretView::Quiet, false);
  rig.replay("1 commit a\n");
  EXPECT_EQ(rig.fieldText(), u"new texta");
  rig.field->replaceAllUnits(u"xy");
  rig.field->setSelection(2, 2, TextFieldCore::CaretView::Quiet, false);
  rig.replay("2 keydown 42\n");
  EXPECT_EQ(rig.fieldText(), u"x");
}

TEST(TextEditController, AFieldGoneMidSessionIsNotWrittenTo) {
  TextEditRig rig;
  rig.controller->request(true);
  rig.take();
  rig.field.reset();
  rig.replay("1 commit a\n");
  EXPECT_EQ(rig.controller->editedField(), nullptr);
  EXPECT_EQ(rig.take(), "");
}

// A field low in the view is panned above the keyboard when it shows, and
// the view comes back to rest when the keyboard hides after the session; a
// descriptor that asks for no panning keeps the view still.
TEST(TextEditController, TheStageViewPansTheEditedFieldAboveTheKeyboard) {
  for (bool panning : {true, false}) {
    TextEditRig rig;
    std::vector<std::string> pans;
    rig.host.panningEnabled = panning;
    rig.host.viewWidth = 320;
    rig.host.viewHeight = 480;
    rig.host.scrollRectIntoView = [&](const host::PointRect& text, const host::PointRect& visible) {
      pans.push_back(std::to_string(int(text.y)) + "+" + std::to_string(int(text.height)) + " in " +
                     std::to_string(int(visible.y)) + "+" + std::to_string(int(visible.height)));
    };
    // 20 pixels high at stage pixel 800: points 400 to 410 at the screen's scale of 2.
    rig.field->bounds = SRECT{0, 4000, 16000, 16400};
    ASSERT_TRUE(rig.controller->request(true));
    rig.replay("1 keydown 40\n");
    if (!panning) {
      EXPECT_TRUE(pans.empty());
      continue;
    }
    // Framing before the keyboard shows rests the view; with the keyboard's 216 points up, the editor's frame (a
    // fifth of a point higher than the field's on a dense screen) shows in the 264 points above; Return's hide
    // brings the view back.
    ASSERT_EQ(pans.size(), 3u);
    EXPECT_EQ(pans[0], "0+480 in 0+480");
    EXPECT_EQ(pans[1], "399+10 in 0+264");
    EXPECT_EQ(pans[2], "0+480 in 0+480");
  }
}

// A turn of the view hides the keyboard and shows it again: the session
// goes on, and content hears only "softKeyboardActivating" again, neither a
// deactivation nor a second activation.
TEST(TextEditController, ATurnsHideAndShowAreNoDeactivation) {
  TextEditRig rig;
  ASSERT_TRUE(rig.controller->request(true));
  EXPECT_EQ(rig.take(), "activating,activate");
  rig.keyboard.setReorienting(true);
  rig.keyboard.willHide();
  rig.keyboard.didHide();
  rig.keyboard.setReorienting(false);
  rig.keyboard.requestShow();
  EXPECT_EQ(rig.take(), "activating");
  EXPECT_EQ(rig.controller->editedField(), rig.field.get());
  // A later hide of no turn is a deactivation again.
  rig.replay("1 keydown 40\n");
  EXPECT_EQ(rig.take(), "return,deactivate userTriggered");
}

// The editor is framed over the text the field draws: a field scaled on the
// stage moves a single-line editor by its larger gutter, and a multiline
// editor keeps its text offsets for the screen's density, the gutter and
// the alignment.
TEST(TextEditController, TheEditorIsFramedOverTheFieldsText) {
  struct Row {
    uint32_t flags;
    double gutter;  // twice the field's scale on the stage
    int32_t align;
    double x, y, width, height, left, top;
  };
  // The field: 200 x 20 pixels at (0, 0), 100 x 10 points on a screen of scale 2.
  const Row rows[] = {
      {0, 2, 0, 1, -0.2, 99, 10.2, 0, 0},                             // at its own size
      {0, 4, 0, 2, 0.8, 98, 9.2, 0, 0},                               // scaled twice: a point further in
      {TextFieldCore::kMultiline, 2, 0, 0, 0, 100, 10, 0, 8.5},       // 7 - 3.5 x 2
      {TextFieldCore::kMultiline, 2, 2, 0, 0, 100, 10, -3, 8.5},      // centred
      {TextFieldCore::kMultiline, 2, 1, 0, 0, 100, 10, -4.5, 8.5},    // right
      {TextFieldCore::kMultiline, 4, 0, 0, 0, 100, 10, -8, 7.5},
  };
  for (const Row& r : rows) {
    TextEditRig rig(r.flags);
    rig.host.gutterPoint = [&](TextFieldCore&, double* x, double* y) { *x = *y = r.gutter; };
    rig.field->defaultParagraph.align = r.align;  // an empty field's one paragraph
    ASSERT_TRUE(rig.controller->request(true));
    const auto& e = rig.controller->editor();
    EXPECT_NEAR(e.frame.x, r.x, 1e-9) << r.flags << " " << r.gutter << " " << r.align;
    EXPECT_NEAR(e.frame.y, r.y, 1e-9);
    EXPECT_NEAR(e.frame.width, r.width, 1e-9);
    EXPECT_NEAR(e.frame.height, r.height, 1e-9);
    EXPECT_NEAR(e.leftMargin, r.left, 1e-9) << r.flags << " " << r.gutter << " " << r.align;
    EXPECT_NEAR(e.topMargin, r.top, 1e-9);
  }
}

}  // namespace
}  // namespace qz
