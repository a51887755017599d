/*
 * Models a text control and the on-screen keyboard that several controls share. beginEditing makes
 * a control first responder and raises the keyboard, whose calls to its observers lead to the
 * activation, panning and deactivation reports. Typed and deleted text comes down to
 * replaceSelection, which checks length and permitted characters before it changes anything;
 * setText goes round that check. text_, caret_ and anchor_ count UTF-16 units, and the selection
 * lies between caret_ and anchor_ in either order.
 */
#include "host/ios/StageTextControl.h"

#include <algorithm>
#include <cmath>

#include "host/ios/InputScript.h"
#include "host/ios/StageTextPlatform.h"
#include "text/fields/TextFieldCore.h"

namespace qz::host {

SoftKeyboard::SoftKeyboard(double viewWidth, double viewHeight, double height, double screenScale)
    : viewWidth_(viewWidth), viewHeight_(viewHeight), height_(height), scale_(screenScale) {}

PointRect SoftKeyboard::frame() const {
  if (!shown_) return {};
  // The keyboard sits at the bottom edge: in a view 480 high, one of 216 starts at y = 264.
  return PointRect{0, viewHeight_ - height_, viewWidth_, height_};
}

void SoftKeyboard::observe(KeyboardObserver* observer) { observers_.push_back(observer); }

void SoftKeyboard::unobserve(KeyboardObserver* observer) { std::erase(observers_, observer); }

void SoftKeyboard::requestShow() {
  if (shown_) return;
  // Set before the observers are told, so that frame() below is not empty and a nested requestShow
  // returns at once.
  shown_ = true;
  // A copy: an observer may end (and leave the list) while it hears this.
  std::vector<KeyboardObserver*> list = observers_;
  PointRect f = frame();
  for (KeyboardObserver* c : list)
    if (std::find(observers_.begin(), observers_.end(), c) != observers_.end()) c->keyboardDidShow(f);
}

void SoftKeyboard::willHide() {
  if (!shown_ || hiding_) return;
  // Keeps a second willHide silent until didHide has cleared the flag.
  hiding_ = true;
  std::vector<KeyboardObserver*> list = observers_;
  for (KeyboardObserver* c : list)
    if (std::find(observers_.begin(), observers_.end(), c) != observers_.end()) c->keyboardWillHide();
}

void SoftKeyboard::didHide() {
  if (!shown_) return;
  // Cleared before the observers are told, so one that starts editing from its callback finds the
  // keyboard down and can raise it again.
  shown_ = hiding_ = false;
  std::vector<KeyboardObserver*> list = observers_;
  for (KeyboardObserver* c : list)
    if (std::find(observers_.begin(), observers_.end(), c) != observers_.end()) c->keyboardDidHide(reorienting_);
}

int32_t convertToViewModeEnum(std::string_view mode) {
  if (mode == "never") return 0;
  if (mode == "whileEditing") return 1;
  if (mode == "unlessEditing") return 2;
  if (mode == "always") return 3;
  // An unknown word counts as "whileEditing".
  return 1;
}

StageTextControl::StageTextControl(IosPlatformStageText& owner, bool multiline, SoftKeyboard& keyboard,
                                   const StageTextEnvironment& environment)
    : owner_(owner), keyboard_(keyboard), env_(environment), multiline_(multiline) {
  keyboard_.observe(this);
}

StageTextControl::~StageTextControl() {
  // Leaving the list first means the hide below reaches the other observers alone, and the owner
  // gets no report from a control that is ending.
  keyboard_.unobserve(this);
  if (firstResponder_) {
    firstResponder_ = false;
    keyboard_.willHide();
    keyboard_.didHide();
  }
}

void StageTextControl::setText(std::u16string_view text) {
  text_.assign(text);
  // One space for one tab, so the length and the indices stay the same.
  if (!multiline_) std::replace(text_.begin(), text_.end(), u'\t', u' ');
  composition_.clear();
  caret_ = anchor_ = int32_t(text_.size());
}

bool StageTextControl::editable() const {
  if (disableInteraction_ || env_.fullScreenNonInteractive) return false;
  return editable_;
}

void StageTextControl::setEditable(bool on) {
  editable_ = on;
  // The clear button does not come back until its mode is set again.
  if (!multiline_ && !on) clearButtonMode_ = 0;
  if (!on) endEditing();
}

void StageTextControl::setDisableInteraction(bool on) {
  disableInteraction_ = on;
  if (on) endEditing();
}

void StageTextControl::setClearButton(std::string_view mode) {
  if (multiline_) return;
  clearButtonMode_ = editable_ ? convertToViewModeEnum(mode) : 0;
}

// Only a multiline control tells its selection; a single-line one answers -1 for both ends.
int32_t StageTextControl::selectionStartIndex() const { return multiline_ ? std::min(caret_, anchor_) : -1; }

int32_t StageTextControl::selectionEndIndex() const { return multiline_ ? std::max(caret_, anchor_) : -1; }

void StageTextControl::setSelection(int32_t from, int32_t to) {
  int32_t n = int32_t(text_.size());
  // A negative index counts as beyond the end.
  auto clamp = [n](int32_t i) { return i < 0 || i > n ? n : i; };
  from = clamp(from), to = clamp(to);
  if (from > to) std::swap(from, to);
  if (multiline_) {
    anchor_ = from, caret_ = to;
    return;
  }
  // A single-line control ignores a range unless the flag is on and the range covers the whole of
  // a text that is not empty.
  if (env_.selectAllFlag && env_.selectAllFlag() && from == 0 && to == n && n > 0) anchor_ = 0, caret_ = n;
}

PointRect StageTextControl::convertRectFromGlobal(const PointRect& r) const {
  if (!clip_) return r;
  return PointRect{r.x - clip_->x, r.y - clip_->y, r.width, r.height};
}

PointRect StageTextControl::convertRectToGlobal(const PointRect& r) const {
  if (!clip_) return r;
  return PointRect{r.x + clip_->x, r.y + clip_->y, r.width, r.height};
}

void StageTextControl::clipToRect(const PointRect& rect) {
  // The global frame is read before the clip changes and converted by the new one, so the control
  // stays in place. A frame at (50, 80) under a clip at (20, 30) is stored as (30, 50).
  const PointRect global = frame();
  clip_ = rect;
  frame_ = convertRectFromGlobal(global);
}

PointRect StageTextControl::shownRect() const {
  const PointRect f = frame();
  if (!clip_) return f;
  const double x0 = std::max(f.x, clip_->x), y0 = std::max(f.y, clip_->y);
  const double x1 = std::min(f.x + f.width, clip_->x + clip_->width);
  const double y1 = std::min(f.y + f.height, clip_->y + clip_->height);
  // Without an overlap the result has no size, instead of a negative one.
  if (x1 <= x0 || y1 <= y0) return PointRect{x0, y0, 0, 0};
  return PointRect{x0, y0, x1 - x0, y1 - y0};
}

void StageTextControl::removeClip() {
  // Read while the clip still stands, since frame_ is counted from the clip's corner until then.
  const PointRect global = frame();
  clip_.reset();
  frame_ = global;
}

void StageTextControl::setAttached(bool on) {
  if (attached_ == on) return;
  attached_ = on;
  if (!on) endEditing();
}

bool StageTextControl::beginEditing() {
  if (firstResponder_) return true;
  if (env_.fullScreenNonInteractive || !editable() || !attached_) return false;
  // Only a keyboard not yet up is announced, and the announcement may be refused.
  if (!keyboard_.isShown() && owner_.reportActivating()) return false;
  // Read again after the activating report and before requestShow, which would make it true in
  // every case.
  bool wasShown = keyboard_.isShown();
  // Comes before the keyboard is raised, because keyboardDidShow does nothing for a control that
  // is not first responder.
  firstResponder_ = true;
  owner_.reportFocus(true);
  // A keyboard already up (another control had it) is reported to this one alone.
  if (!wasShown)
    keyboard_.requestShow();
  else if (firstResponder_)
    keyboardDidShow(keyboard_.frame());
  return true;
}

void StageTextControl::endEditing() {
  if (!firstResponder_) return;
  // The keyboard starts to hide while the control is still first responder,
  // which is what makes its hide due as a deactivation.
  keyboard_.willHide();
  firstResponder_ = false;
  composition_.clear();
  owner_.reportFocus(false);
  // Last, after the focus report: keyboardDidHide goes by dispatchDeactivate_, which willHide set
  // while this control was still first responder.
  keyboard_.didHide();
}

bool StageTextControl::replaceSelection(std::u16string_view replacement) {
  int32_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
  // With "hello", caret 1 and anchor 4, typing "a" gives an edit of length 5 that replaces 3
  // units; the text becomes "hao" and the caret 2. A refused edit changes no text and sends no
  // change report.
  StageTextEdit edit{int64_t(text_.size()), to - from, replacement};
  const bool strict = env_.strictLengthFlag && env_.strictLengthFlag();
  if (!stageTextShouldChange(edit, owner_.maxChars(), strict, restrictMap_.get())) return false;
  text_.replace(size_t(from), size_t(to - from), replacement);
  if (!multiline_) std::replace(text_.begin(), text_.end(), u'\t', u' ');
  caret_ = anchor_ = from + int32_t(replacement.size());
  owner_.reportChange();
  return true;
}

bool StageTextControl::insertText(std::u16string_view text) {
  if (!firstResponder_) return false;
  // An empty commit still ends the composition, though it counts as no edit.
  composition_.clear();
  if (text.empty()) return false;
  return replaceSelection(text);
}

void StageTextControl::compose(std::u16string_view text, int32_t cursor, int32_t length) {
  if (!firstResponder_) return;
  (void)cursor, (void)length;
  // The composition is kept apart from text_ and reports no change; the commit that follows brings
  // the text in through insertText.
  composition_.assign(text);
}

bool StageTextControl::deleteBackward() {
  if (!firstResponder_) return false;
  if (caret_ == anchor_) {
    if (caret_ == 0) return false;
    // A surrogate pair goes as one character.
    int32_t back = 1;
    // The masks find a low half (DC00 to DFFF) after a high half (D800 to DBFF): behind D83D DE00
    // the step is 2, so no lone half is left.
    if (caret_ >= 2 && (text_[size_t(caret_ - 1)] & 0xfc00) == 0xdc00 && (text_[size_t(caret_ - 2)] & 0xfc00) == 0xd800)
      back = 2;
    // Selects the character before the caret, so that replaceSelection removes it like any other
    // selection.
    anchor_ = caret_ - back;
  }
  return replaceSelection(u"");
}

void StageTextControl::moveCaret(int32_t delta, bool extend) {
  if (!firstResponder_) return;
  int32_t n = int32_t(text_.size());
  if (!extend && caret_ != anchor_) {
    // Without `extend`, a selection collapses to one edge and the caret does not step further:
    // from 2 to 6, left gives 2 and right gives 6.
    caret_ = anchor_ = delta < 0 ? std::min(caret_, anchor_) : std::max(caret_, anchor_);
    return;
  }
  caret_ = std::clamp(caret_ + delta, 0, n);
  if (!extend) anchor_ = caret_;
}

bool StageTextControl::pressReturn() {
  if (!firstResponder_) return false;
  if (multiline_) return insertText(u"\n");
  if (owner_.reportReturnKey()) return false;  // a listener keeps the keyboard up
  // Set before endEditing, within which keyboardDidHide reads the trigger and puts it back to 0.
  deactivateTrigger_ = 1;
  endEditing();
  return true;
}

void StageTextControl::keyboardDidShow(const PointRect& frame) {
  if (!firstResponder_) return;
  double s = keyboard_.screenScale();
  int32_t si = int32_t(s);
  // Points lose their fraction before the multiplication, and the scale its own. A keyboard of 320
  // x 216 at y = 264 with scale 2 gives x 0 to 640 and y 528 to 960.
  SRECT r{int32_t(std::trunc(frame.x)) * si, int32_t(std::trunc(frame.x + frame.width)) * si,
          int32_t(std::trunc(frame.y)) * si, int32_t(std::trunc(frame.y + frame.height)) * si};
  if (r.xmax < r.xmin || r.ymax < r.ymin) r = SRECT{0x7ffffff, 0x7ffffff, 0x7ffffff, 0x7ffffff};
  if (orientationChanging_) {
    orientationChanging_ = false;
    // After a hide that was part of a turn, the activating report is sent again; its answer is not
    // used, as the keyboard is already up.
    owner_.reportActivating();
  }
  // The stage pans so that the control shows above the keyboard.
  if (env_.panningEnabled && env_.scrollRectIntoView) {
    const double visible = keyboard_.viewHeight() - frame.height;
    PointRect text = this->frame();
    // A text taller than the free part could not fit above the keyboard, so its height is capped:
    // 480 - 216 leaves 264.
    text.height = std::min(text.height, visible);
    env_.scrollRectIntoView(text, PointRect{0, 0, env_.viewWidth, visible});
  }
  owner_.reportActivate(r);
}

// Assigned in both cases, so a control without focus also drops a value left from before.
void StageTextControl::keyboardWillHide() { dispatchDeactivate_ = firstResponder_; }

void StageTextControl::keyboardDidHide(bool reorienting) {
  // With this flag on, a control that was not first responder reports a deactivation too.
  if (env_.alwaysDeactivateFlag && env_.alwaysDeactivateFlag()) dispatchDeactivate_ = true;
  if (!dispatchDeactivate_) return;
  int32_t trigger = deactivateTrigger_;
  // Cleared before the report, so that editing started and ended from within it does not see the
  // old trigger.
  deactivateTrigger_ = 0;
  owner_.reportDeactivate(trigger);
  // A pan undone: the view's bounds into themselves.
  if (env_.panningEnabled && env_.scrollRectIntoView) {
    const PointRect bounds{0, 0, env_.viewWidth, keyboard_.viewHeight()};
    env_.scrollRectIntoView(bounds, bounds);
  }
  // Remembered for the next keyboardDidShow, which then reports activating again.
  orientationChanging_ = reorienting;
}

bool feedStageTextInput(StageTextControl& control, const ScriptedInput& line, bool shiftHeld) {
  if (!control.isFirstResponder()) return false;
  switch (line.kind) {
    case ScriptedInput::Kind::KeyDown:
      switch (line.usage) {
        // True says that the line was taken, whatever the control did with it: a delete at the
        // start of the text changes nothing and still counts.
        case 40: control.pressReturn(); return true;
        case 42: control.deleteBackward(); return true;
        case 79: control.moveCaret(1, shiftHeld); return true;
        case 80: control.moveCaret(-1, shiftHeld); return true;
        // A key's own text is typed by the commit that follows it.
        default: return false;
      }
    case ScriptedInput::Kind::Compose:
      control.compose(unitsOfUtf8(line.characters), line.cursor, line.length);
      return true;
    case ScriptedInput::Kind::Commit: control.insertText(unitsOfUtf8(line.characters)); return true;
    default: return false;
  }
}

}  // namespace qz::host
