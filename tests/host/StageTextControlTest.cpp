// A StageText's platform object and native control, driven as the host
// drives them: replayed key, compose and commit lines type into the
// control, the stand-in keyboard shows and hides, and every happening
// reaches the script-level object's callbacks in the order content sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/ios/InputScript.h"
#include "host/ios/StageTextPlatform.h"
#include "platform/coregraphics/CoreTextFonts.h"

namespace qz {
namespace {

using host::IosPlatformStageText;
using host::PointRect;
using host::SoftKeyboard;
using host::StageTextEnvironment;
using host::StageTextHost;
using host::StageTextStage;

// The script-level object's side: a log of what it heard, and answers.
struct StageTextLog final : host::StageTextCallbacks {
  // Entries stay in arrival order until take() empties the log, so one string comparison checks
  // both which callbacks came and their order.
  std::vector<std::string> events;
  // Both start out as consent; a test sets one to true to play a listener that cancels.
  bool cancelActivating = false, cancelKeyDown = false;
  SRECT lastKeyboard{};
  void onFocusChanged(bool gained) override { events.push_back(gained ? "focusIn" : "focusLost"); }
  void onTextChanged() override { events.push_back("change"); }
  bool onSoftKeyboardActivating() override {
    events.push_back("activating");
    return cancelActivating;
  }
  void onSoftKeyboardActivate(const SRECT& r) override {
    lastKeyboard = r;
    events.push_back("activate");
  }
  void onSoftKeyboardDeactivate(std::string_view trigger) override {
    events.push_back("deactivate " + std::string(trigger));
  }
  // The cancel flag is masked with down, so a key-up is reported but its answer is always false.
  bool onKeyEvent(const events::KeyEventRecord& record, bool down) override {
    events.push_back((down ? "keyDown " : "keyUp ") + std::to_string(record.code));
    return down && cancelKeyDown;
  }
  void onViewPortApplied() override { events.push_back("complete"); }
  // Joins the entries with commas and clears them, so an expectation covers just what happened
  // since the last take(). Two text changes give "change,change"; an empty log gives "".
  std::string take() {
    std::string all;
    for (auto& e : events) all += (all.empty() ? "" : ",") + e;
    events.clear();
    return all;
  }
};

// One StageText with its surroundings. The members are built in declaration order, not in the
// order of the initializer list, and object comes last because its constructor is given log, host,
// keyboard and env.
struct StageTextRig {
  // The keyboard is sized in points: 320 by 480 with 216 covered. At scale 2 its rectangle starts
  // at pixel (480 - 216) * 2 = 528 and ends at 960, 640 wide.
  explicit StageTextRig(bool multiline, double scale = 2.0)
      : keyboard(320, 480, 216, scale), object(log, hostSide(scale), keyboard, env, multiline) {}
  // Runs inside the initializer list, so the host has its scale and entry hook before the object's
  // constructor receives it. It may touch only members declared ahead of object. The hook captures
  // this, so a rig has to stay where it was built.
  const StageTextHost& hostSide(double scale) {
    host.screenScale = scale;
    // Either runs the work at once and returns true, or drops it and returns false. refuseEntry is
    // read at call time, which lets a test start refusing in the middle of a session.
    host.enter = [this](const std::function<void()>& work) {
      if (refuseEntry) return false;
      work();
      return true;
    };
    return host;
  }
  // Leaves a placed control and an empty log. The view port of 200 by 40 pixels at (20, 40)
  // becomes a frame of 100 by 20 points at (10, 20), because the default stage maps one to one and
  // the screen scale is 2.
  void attach() {
    object.addToStage(StageTextStage{});
    object.setViewPort(&stage, SRECT{20, 220, 40, 80});
    log.take();
  }
  // Feeds the lines back to back straight into the control. A parse error fails the test but
  // returns from this method alone; the calling test goes on.
  void replay(const char* script) {
    std::vector<ScriptedInput> lines;
    std::string error;
    ASSERT_TRUE(parseInputScript(script, lines, error)) << error;
    // Local to one call: a Shift still held at the end of one script is up again at the start of
    // the next.
    bool shift = false;
    for (const ScriptedInput& line : lines) {
      // Usage 225 is the left Shift key. The state changes before the line is fed, so the Shift
      // line itself already carries the new value, and an arrow line after it extends the
      // selection.
      if (line.usage == 225) shift = line.kind == ScriptedInput::Kind::KeyDown;
      host::feedStageTextInput(object.control(), line, shift);
    }
  }
  StageTextLog log;
  StageTextHost host;
  // Tests change this after construction and expect the object to answer differently, so it has to
  // outlive the object and be the same instance.
  StageTextEnvironment env;
  StageTextStage stage;
  // Set to true to make host.enter turn work away; text still reaches the control, but its reports
  // do not reach the log.
  bool refuseEntry = false;
  SoftKeyboard keyboard;
  IosPlatformStageText object;
};

TEST(StageTextControl, TypingSessionRaisesTheEventsInOrder) {
  StageTextRig rig(false);
  rig.attach();
  ASSERT_TRUE(rig.object.beginEditing());
  EXPECT_EQ(rig.log.take(), "activating,focusIn,activate");
  // The keyboard covers the bottom 216 of 480 points; the rectangle is in pixels.
  EXPECT_EQ(rig.log.lastKeyboard, (SRECT{0, 640, 528, 960}));
  rig.replay(
      "1 commit a\n"
      "2 commit b\n"
      "3 compose 1 0 \xe3\x81\x8b\n"
      "4 commit \xe5\xae\xb6\n"
      "5 keydown 42\n"
      "6 commit c\n");
  // The composed character is replaced by the one committed after it, Backspace (usage 42) removes
  // that, and "c" follows "ab".
  EXPECT_EQ(rig.object.text(), u"abc");
  // Four commits and one Backspace make five changes; the compose line adds none, since a
  // composition is not yet part of the text.
  EXPECT_EQ(rig.log.take(), "change,change,change,change,change");
  rig.replay("7 keydown 40\n");
  // Usage 40 is Return and 13 its key code. The single key-down line yields both key events, and
  // they come before the session ends, so a listener can still cancel it.
  EXPECT_EQ(rig.log.take(), "keyDown 13,keyUp 13,focusLost,deactivate userTriggered");
  EXPECT_FALSE(rig.keyboard.isShown());
  // The next session ends from content: its deactivation is content-triggered.
  ASSERT_TRUE(rig.object.beginEditing());
  rig.object.endEditing();
  EXPECT_EQ(rig.log.take(), "activating,focusIn,activate,focusLost,deactivate contentTriggered");
}

TEST(StageTextControl, CancelledActivatingKeepsTheKeyboardDown) {
  StageTextRig rig(false);
  rig.attach();
  rig.log.cancelActivating = true;
  EXPECT_FALSE(rig.object.beginEditing());
  EXPECT_FALSE(rig.keyboard.isShown());
  EXPECT_FALSE(rig.object.control().isFirstResponder());
  // Without first responder status the control takes no typing, so the text stays empty and no
  // "change" joins the log.
  rig.replay("1 commit a\n");
  EXPECT_EQ(rig.object.text(), u"");
  EXPECT_EQ(rig.log.take(), "activating");
}

TEST(StageTextControl, CancelledReturnKeepsEditing) {
  StageTextRig rig(false);
  rig.attach();
  rig.object.beginEditing();
  rig.log.take();
  rig.log.cancelKeyDown = true;
  rig.replay("1 keydown 40\n");
  // Cancelling the key-down does not suppress the key-up; what it prevents is the "focusLost" and
  // the deactivation that would follow.
  EXPECT_EQ(rig.log.take(), "keyDown 13,keyUp 13");
  EXPECT_TRUE(rig.keyboard.isShown());
  EXPECT_TRUE(rig.object.control().isFirstResponder());
}

TEST(StageTextControl, RestrictAndMaxCharsFilterTypedText) {
  StageTextRig rig(false);
  rig.attach();
  std::u16string noDigits = u"^0-9";
  rig.object.setRestrict(&noDigits);
  rig.object.setMaxChars(3);
  rig.object.beginEditing();
  // "a" and "b" pass and "7" fails the restrict set. "xyz" would make 2 + 3 = 5 units against a
  // limit of 3 and is refused whole, not cut to fit. "c" fills the third place, so "d" is refused.
  rig.replay("1 commit a\n2 commit 7\n3 commit b\n4 commit xyz\n5 commit c\n6 commit d\n");
  EXPECT_EQ(rig.object.text(), u"abc");
  // The getter returns the string as it was set, not a form rebuilt from the parsed set.
  EXPECT_EQ(rig.object.restrict(), noDigits);
  // Replacing a selected unit keeps the length and passes.
  rig.object.endEditing();
  rig.object.setSelection(0, 3);  // single line: ignored without the select-all behaviour
  rig.object.beginEditing();
  // The caret still stands after "c", so Shift with the left arrow (usage 80) selects that one
  // unit. Typing "d" gives 3 - 1 + 1 = 3 units, within the limit.
  rig.replay("1 keydown 225\n2 keydown 80\n3 keyup 225\n4 commit d\n");
  EXPECT_EQ(rig.object.text(), u"abd");
  // A null pointer removes the restriction altogether, unlike the empty string further down, which
  // is a set that lets nothing in.
  rig.object.setRestrict(nullptr);
  EXPECT_FALSE(rig.object.restrict().has_value());
  rig.replay("5 keydown 42\n6 commit 7\n");
  EXPECT_EQ(rig.object.text(), u"ab7");
  std::u16string none;
  rig.object.setRestrict(&none);
  // Backspace still works under the empty set because a deletion inserts no unit to check; "ab7"
  // becomes "ab", and the "a" after it is refused.
  rig.replay("7 keydown 42\n8 commit a\n");
  EXPECT_EQ(rig.object.text(), u"ab");
}

TEST(StageTextControl, MultilineSelectionAndNewLines) {
  StageTextRig rig(true);
  rig.attach();
  rig.object.setText(u"hello");
  // The -1 lands at the end of the text, 5, and the two ends come out in ascending order whatever
  // order they were given in.
  rig.object.setSelection(-1, 2);
  EXPECT_EQ(rig.object.selectionAnchor(), 2);
  EXPECT_EQ(rig.object.selectionActive(), 5);
  rig.object.beginEditing();
  // Return replaces the selected "llo" with a new line and "x" follows, leaving the caret at 4.
  // Two Shift+left steps move it to 2. The anchor is then reported as 2 and the active end as 4:
  // the lower end comes first, not the end where the selecting began.
  rig.replay("1 keydown 40\n2 commit x\n3 keydown 225\n4 keydown 80\n5 keydown 80\n");
  EXPECT_EQ(rig.object.text(), u"he\nx");
  EXPECT_EQ(rig.object.selectionAnchor(), 2);
  EXPECT_EQ(rig.object.selectionActive(), 4);
  // In a multiline control Return is text, so unlike the single-line case it does not end the
  // session.
  EXPECT_TRUE(rig.object.control().isFirstResponder());
  // Single-line StageText reports no selection and never keeps a tab.
  StageTextRig single(false);
  single.object.setText(u"a\tb");
  EXPECT_EQ(single.object.text(), u"a b");
  EXPECT_EQ(single.object.selectionAnchor(), -1);
  EXPECT_EQ(single.object.selectionActive(), -1);
}

TEST(StageTextControl, ViewPortIsMappedToPointsAndAppliedOnStageOnly) {
  StageTextRig rig(false);
  // The view port is remembered while there is no stage, and addToStage applies it, which is when
  // "complete" is heard.
  rig.object.setViewPort(&rig.stage, SRECT{0, 100, 0, 50});
  EXPECT_EQ(rig.log.take(), "");  // off the stage nothing is applied
  rig.object.addToStage(StageTextStage{});
  EXPECT_EQ(rig.log.take(), "complete");
  StageTextStage scaled{2, 2, 10, 20, 2};
  rig.object.setViewPort(&scaled, SRECT{20, 220, 40, 80});
  // The stage's scale and offset apply first, then the screen scale divides: x is (20 * 2 + 10) /
  // 2 = 25, y is (40 * 2 + 20) / 2 = 50, the width 200 * 2 / 2 = 200 and the height 40 * 2 / 2 =
  // 40.
  EXPECT_EQ(rig.object.control().frame(), (PointRect{25, 50, 200, 40}));
  // A view scale of 2 on a screen scale of 2 keeps a 24-pixel font at 24 points.
  rig.object.setFontSize(24);
  EXPECT_EQ(rig.object.pointSize(), 24);
  // Back on the default stage the view scale is 1, so the same font size becomes 24 / 2 = 12
  // points: a new view port also recomputes the font.
  rig.object.setViewPort(&rig.stage, SRECT{20, 220, 40, 80});
  EXPECT_EQ(rig.object.pointSize(), 12);
}

TEST(StageTextControl, EditingNeedsAStageAnEditableControlAndInteraction) {
  StageTextRig rig(false);
  EXPECT_FALSE(rig.object.beginEditing());  // not on a stage
  rig.attach();
  rig.object.setEditable(false);
  EXPECT_FALSE(rig.object.beginEditing());
  rig.object.setEditable(true);
  // This overrides editable() without touching the property itself: once it is cleared, editing
  // works again with no new setEditable call.
  rig.env.fullScreenNonInteractive = true;
  EXPECT_FALSE(rig.object.editable());
  EXPECT_FALSE(rig.object.beginEditing());
  rig.env.fullScreenNonInteractive = false;
  ASSERT_TRUE(rig.object.beginEditing());
  rig.object.setDisableInteraction(true);
  EXPECT_FALSE(rig.object.control().isFirstResponder());
  EXPECT_FALSE(rig.keyboard.isShown());
  // The refused attempts since attach() left no trace, not even "activating"; the log holds the
  // one session that began, ended by the disabled interaction as content's doing.
  EXPECT_EQ(rig.log.take(), "activating,focusIn,activate,focusLost,deactivate contentTriggered");
}

TEST(StageTextControl, ClearButtonModeAndEditable) {
  StageTextRig rig(false);
  rig.object.setClearButtonMode("always");
  EXPECT_EQ(rig.object.control().clearButtonMode(), 3);
  rig.object.setEditable(false);
  EXPECT_EQ(rig.object.control().clearButtonMode(), 0);
  rig.object.setEditable(true);
  // Read-only drops the clear button, and becoming editable again does not bring it back; the mode
  // has to be set anew.
  EXPECT_EQ(rig.object.control().clearButtonMode(), 0);
  // An unknown name is neither an error nor ignored: the control ends up with mode 1, not the 0 it
  // had.
  rig.object.setClearButtonMode("bogus");
  EXPECT_EQ(rig.object.control().clearButtonMode(), 1);
}

TEST(StageTextControl, RefusedEntryDropsReports) {
  StageTextRig rig(false);
  rig.attach();
  rig.object.beginEditing();
  rig.log.take();
  rig.refuseEntry = true;
  rig.replay("1 commit a\n");
  // The edit itself does not depend on entry to script: the text changes, and just the report of
  // it is lost.
  EXPECT_EQ(rig.object.text(), u"a");
  EXPECT_EQ(rig.log.take(), "");
}

TEST(StageTextControl, DeactivationNeedsAFirstResponderAtWillHide) {
  // Two controls on one keyboard: only the one editing hears its deactivation.
  StageTextRig rig(false);
  rig.attach();
  StageTextLog other;
  // Shares the keyboard, host and environment with the rig's object, so both are told of the same
  // hide while keeping separate logs.
  IosPlatformStageText second(other, rig.host, rig.keyboard, rig.env, false);
  second.addToStage(StageTextStage{});
  other.take();
  rig.object.beginEditing();
  rig.object.endEditing();
  EXPECT_EQ(other.take(), "");
  // Installed after both controls exist and still honoured. With it the second control hears the
  // deactivation although it never edited, hence with no "activating" or "focusLost" before it.
  rig.env.alwaysDeactivateFlag = [] { return true; };
  rig.object.beginEditing();
  rig.object.endEditing();
  EXPECT_EQ(other.take(), "deactivate contentTriggered");
}

// Taken off the stage while its keyboard's hide is due, the control clears
// the stage's keyboard rectangle only under the keyboard-rect flag.
TEST(StageTextControl, LeavingTheStageClearsTheKeyboardRectUnderItsFlag) {
  for (bool flag : {false, true}) {
    StageTextRig rig(false);
    if (flag) rig.host.keyboardRectFlag = [] { return true; };
    rig.attach();
    rig.object.beginEditing();
    // Announces the hide while the control is still first responder, so it leaves the stage with
    // that hide pending.
    rig.keyboard.willHide();
    // Starts as the opposite of the expected result, so the check also proves that removeFromStage
    // wrote to it in both rounds.
    bool cleared = !flag;
    rig.object.removeFromStage(true, &cleared);
    EXPECT_EQ(cleared, flag);
    rig.object.removeFromStage(false, &cleared);
    EXPECT_FALSE(cleared) << "no stage given";
  }
}

// Clipping keeps the control where it is on screen: its frame inside the
// clipping view is the screen frame less the view's origin; re-clipping
// re-frames the one view, a new view port lands where the stage says, and
// removing the clip puts the control back on the stage view unmoved.
TEST(StageTextControl, ClippingKeepsTheControlWhereItIsOnScreen) {
  StageTextRig rig(false);  // screen scale 2
  rig.attach();
  host::StageTextControl& control = rig.object.control();
  const PointRect shown{10, 20, 100, 20};
  ASSERT_EQ(control.frame(), shown);
  EXPECT_FALSE(control.clipRect().has_value());
  rig.object.clipToRect(SRECT{10, 210, 4, 104});  // device pixels
  ASSERT_TRUE(control.clipRect().has_value());
  // Pixels halve to points: 10 to 210 across and 4 to 104 down become 100 by 50 at (5, 2). The
  // frame inside the clip is then (10 - 5, 20 - 2) = (5, 18).
  EXPECT_EQ(*control.clipRect(), (PointRect{5, 2, 100, 50}));
  EXPECT_EQ(control.frame(), shown);
  EXPECT_EQ(control.localFrame(), (PointRect{5, 18, 100, 20}));
  rig.object.clipToRect(SRECT{0, 400, 20, 60});
  EXPECT_EQ(*control.clipRect(), (PointRect{0, 10, 200, 20}));
  EXPECT_EQ(control.frame(), shown);
  // Measured from the second clip's origin (0, 10), not from the first clip's: (10 - 0, 20 - 10).
  EXPECT_EQ(control.localFrame(), (PointRect{10, 10, 100, 20}));
  rig.object.setViewPort(&rig.stage, SRECT{40, 240, 60, 100});
  EXPECT_EQ(control.frame(), (PointRect{20, 30, 100, 20}));
  // The clip stays at (0, 10) while the control moves to (20, 30), which leaves (20, 20) inside
  // it.
  EXPECT_EQ(control.localFrame(), (PointRect{20, 20, 100, 20}));
  // The two conversions undo each other while a clip is in place, when local and screen
  // coordinates differ.
  EXPECT_EQ(control.convertRectToGlobal(control.convertRectFromGlobal(shown)), shown);
  rig.object.removeClip();
  EXPECT_FALSE(control.clipRect().has_value());
  EXPECT_EQ(control.frame(), (PointRect{20, 30, 100, 20}));
  EXPECT_EQ(control.localFrame(), control.frame());
  rig.object.removeClip();  // nothing to remove
  EXPECT_EQ(control.frame(), (PointRect{20, 30, 100, 20}));
}

// One row checks two independent mappings, an alignment index and a return key index, each with
// the control setting it must become.
struct StageTextPropertyRow {
  int32_t textAlign;
  host::ControlAlignment alignment;
  int32_t returnKey;
  host::ControlReturnKey key;
};

class StageTextPropertyMapping : public ::testing::TestWithParam<StageTextPropertyRow> {};

TEST_P(StageTextPropertyMapping, IndexesBecomeControlSettings) {
  StageTextRig rig(false);
  rig.object.setTextAlign(GetParam().textAlign);
  rig.object.setReturnKeyLabel(GetParam().returnKey);
  EXPECT_EQ(rig.object.controlAlignment(), GetParam().alignment);
  EXPECT_EQ(rig.object.controlReturnKey(), GetParam().key);
}

// Several alignment indexes share a setting: 0, 3 and 4 all give Left, 1 and 5 give Right. Return
// key 9 lies past the known labels and falls back to Default.
INSTANTIATE_TEST_SUITE_P(
    Rows, StageTextPropertyMapping,
    ::testing::Values(StageTextPropertyRow{0, host::ControlAlignment::Left, 0, host::ControlReturnKey::Default},
                      StageTextPropertyRow{1, host::ControlAlignment::Right, 1, host::ControlReturnKey::Done},
                      StageTextPropertyRow{2, host::ControlAlignment::Center, 2, host::ControlReturnKey::Go},
                      StageTextPropertyRow{3, host::ControlAlignment::Left, 3, host::ControlReturnKey::Next},
                      StageTextPropertyRow{4, host::ControlAlignment::Left, 4, host::ControlReturnKey::Search},
                      StageTextPropertyRow{5, host::ControlAlignment::Right, 9, host::ControlReturnKey::Default}));

TEST(StageTextControl, ContentTypeAndBackground) {
  StageTextRig rig(false);
  std::u16string name = u"name", bogus = u"colour";
  // An unrecognised name is not stored, so the getter reports no value.
  rig.object.setContentType(&bogus);
  EXPECT_FALSE(rig.object.contentType().has_value());
  rig.object.setContentType(&name);
  EXPECT_EQ(rig.object.contentType(), name);
  EXPECT_TRUE(rig.object.controlHasContentType());
  rig.object.setContentType(nullptr);
  EXPECT_FALSE(rig.object.controlHasContentType());
  // The colour is kept while the background is off, when the control is given 0, and takes effect
  // once the background is switched on.
  rig.object.setBackgroundColor(0xff112233);
  EXPECT_EQ(rig.object.controlBackgroundColor(), 0u);
  rig.object.setBackground(true);
  EXPECT_EQ(rig.object.controlBackgroundColor(), 0xff112233u);
  rig.object.setBackground(false);
  EXPECT_EQ(rig.object.controlBackgroundColor(), 0u);
}

// The font the control draws with: the family through the application's
// font table (an entry "base.ext" maps "ext" to "base"), the system font for
// none, generic device names as the faces they stand for.
TEST(StageTextControl, TheFontIsLookedUpAsTheControlDrawsIt) {
  // Built by hand instead of through the rig, so that the font table is filled before the object
  // exists.
  StageTextLog log;
  StageTextHost host;
  host.enter = [](const std::function<void()>& work) {
    work();
    return true;
  };
  host.appFonts = {"Pretty.ttf", "noextension", "Other.otf"};
  StageTextEnvironment env;
  SoftKeyboard keyboard(320, 480, 216, 1.0);
  IosPlatformStageText object(log, host, keyboard, env, false);
  struct Row {
    std::optional<std::u16string> family;
    std::u16string drawn;
  };
  // The table is keyed by extension, so "ttf" finds "Pretty", while "Pretty" itself is no key and
  // passes through as a family name. An absent and an empty family both give the system font, and
  // "_SANS" shows that capitals do not stop a device name from matching.
  const Row rows[] = {
      {std::nullopt, u"Helvetica"},       {u"", u"Helvetica"},     {u"_serif", u"Times New Roman"},
      {u"_typewriter", u"Courier New"},   {u"ttf", u"Pretty"},     {u"otf", u"Other"},
      {u"Pretty", u"Pretty"},             {u"Arial", u"Arial"},    {u"_SANS", u"Helvetica"},
  };
  for (const Row& r : rows) {
    object.setFontFamily(r.family);
    EXPECT_EQ(object.drawnFontName(), r.drawn);
  }
}

// The family's faces walked for the wanted style: the first whose name shows
// exactly that style; a family whose only bold face is Black gives that one.
TEST(StageTextControl, TheFaceWalkTakesTheFirstFaceOfExactlyTheWantedStyle) {
  struct Row {
    std::vector<std::string> faces;
    bool bold, italic;
    std::string face;
  };
  // Medium counts as bold and Oblique as italic. The match is exact both ways: a bold italic face
  // is passed over when just one of the two is wanted. Asking for neither style, or having no
  // faces, gives an empty name.
  const Row rows[] = {
      {{"Face-Regular", "Face-Black"}, true, false, "Face-Black"},
      {{"Face-BoldItalic", "Face-Bold"}, true, false, "Face-Bold"},
      {{"Face-Medium", "Face-Wide"}, true, false, "Face-Medium"},
      {{"Face-BoldOblique", "Face-Oblique"}, false, true, "Face-Oblique"},
      {{"Face-MediumItalic"}, true, false, ""},
      {{"Face-MediumItalic"}, false, true, ""},
      {{"Face-MediumItalic"}, true, true, "Face-MediumItalic"},
      {{"Face-Bold"}, false, false, ""},
      {{}, true, false, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(host::faceInStyle(r.faces, r.bold, r.italic), r.face) << r.faces.size() << r.bold << r.italic;
}

// fontconfig's own listing (fc-list) of a family's faces, as PostScript names.
std::vector<std::string> fcListFaces(const std::string& family) {
  // Stays empty if the pipe cannot be opened, the tool is absent or the family is not installed;
  // the caller treats all three as a family to skip.
  std::vector<std::string> out;
  // The single quotes keep a name with spaces, such as "DejaVu Sans", in one argument. Error
  // output is discarded so that a missing tool just yields no lines.
  const std::string command = "fc-list ':family=" + family + ":scalable=true' postscriptname 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::string l(line);
    const size_t at = l.find(":postscriptname=");
    if (at == std::string::npos) continue;
    // 16 is the length of ":postscriptname=", so what remains is the bare name and its line
    // ending.
    l = l.substr(at + 16);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out.push_back(l);
  }
  pclose(pipe);
  // Sorted because the listing's order carries no meaning here; the caller sorts its own list
  // likewise before comparing.
  std::sort(out.begin(), out.end());
  return out;
}

// The walk's list is the family's installed faces as fontconfig lists them,
// and a bold or italic StageText of the family names a face of that style.
TEST(StageTextControl, TheFamilysFacesAreFontconfigsAndTheWalkPicksAmongThem) {
  // Counts the families found, so that a machine with none of them reports a skip and not a pass
  // that tested nothing.
  int checked = 0;
  for (const char* family : {"DejaVu Sans", "Liberation Sans", "TeX Gyre Chorus", "Noto Sans"}) {
    const std::vector<std::string> listed = fcListFaces(family);
    if (listed.empty()) continue;
    ++checked;
    std::vector<std::string> ours = fontNamesForFamilyName(family);
    std::sort(ours.begin(), ours.end());
    // Compares whole sorted lists, so a face missing, added or listed a different number of times
    // fails.
    EXPECT_EQ(ours, listed) << family;
    StageTextLog log;
    StageTextHost host;
    StageTextEnvironment env;
    SoftKeyboard keyboard(320, 480, 216, 1.0);
    IosPlatformStageText object(log, host, keyboard, env, false);
    // Widens the name char by char to UTF-16 units, which is correct for the plain ASCII names in
    // this list.
    object.setFontFamily(std::u16string(family, family + std::char_traits<char>::length(family)));
    EXPECT_EQ(object.faceName(), object.fontName()) << "no style wanted";
    for (auto [bold, italic] : {std::pair{true, false}, {false, true}, {true, true}}) {
      // Both flags are set on each round, so the style of the round before does not linger in the
      // reused object.
      object.setBold(bold);
      object.setItalic(italic);
      const std::u16string& face = object.faceName();
      // Used just to learn whether the family has such a face. The name the object chose is then
      // checked on its own, against the installed list and the style words in it.
      const std::string wanted = host::faceInStyle(fontNamesForFamilyName(family), bold, italic);
      if (wanted.empty()) {
        EXPECT_EQ(face, object.fontName()) << family << " keeps its name";
        continue;
      }
      const std::string name(face.begin(), face.end());
      EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << family << ": " << name;
      // An equality, not a one-way check: a bold request must name a Bold or Medium face, and an
      // italic-only request must not.
      EXPECT_EQ(name.find("Bold") != std::string::npos || name.find("Medium") != std::string::npos, bold) << name;
      EXPECT_EQ(name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos, italic)
          << name;
    }
  }
  if (checked == 0) GTEST_SKIP() << "none of the families is installed";
}

}  // namespace
}  // namespace qz
