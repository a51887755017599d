/*
 * Runs an edit session over a text field: the field's text and selection are copied into an
 * editor, typing, deleting and caret moves are applied there, and the result is written back.
 * request() opens or closes the session for the focused field, while the keyboard's callbacks
 * report its showing and hiding to the content and move the view. An edit passes through
 * replaceSelection(), which takes in what the content changed meanwhile, asks shouldChange() and
 * ends in copyBack(). Calls into the content go through host_.enter() and may change focus or
 * state, so values needed afterwards are copied first and session() is tested before the focused
 * field is used.
 */
#include "host/ios/TextEditController.h"

#include <algorithm>
#include <cmath>

#include "host/ios/InputScript.h"
#include "text/fields/TextFieldCore.h"

namespace qz::host {

TextEditController::TextEditController(const TextEditHost& host, SoftKeyboard& keyboard)
    : host_(host), keyboard_(keyboard) {
  keyboard_.observe(this);
}

// Without this the keyboard would go on calling a destroyed controller.
TextEditController::~TextEditController() { keyboard_.unobserve(this); }

// False means that the full-screen mode forbids input; a request the content cancels, or one with
// nothing to do, still gives true.
bool TextEditController::request(bool show) {
  if (host_.fullScreenNonInteractive) return false;
  TextFieldCore* field = nullptr;
  host_.enter([&] { field = host_.focusedField ? host_.focusedField() : nullptr; });
  if (show == keyboardActive_ && field == focused_) return true;
  // A previous session ends without copying its text again.
  if (firstResponder_) {
    // Set ahead of endSession() so that a copyBack() reached from the keyboard's hiding already
    // does nothing.
    sessionEnded_ = true;
    endSession();
  }
  focused_ = field;
  fieldRef_.reset();
  bool cancelled = false;
  // The content's handler returns true to cancel; a host without one never cancels.
  if (show && field) host_.enter([&] { cancelled = host_.softKeyboardActivating && host_.softKeyboardActivating(); });
  if (!show || !field || cancelled) {
    focused_ = nullptr;
    return true;
  }
  // 0 makes the next hide "contentTriggered"; pressReturn() sets 1 for "userTriggered".
  triggerType_ = 0;
  // Off until the session stands, so a hide reported during the setup does not move the view.
  hidingPanningEnabled_ = false;
  fieldRef_ = field->weak_from_this();
  const bool multiline = field->flags & TextFieldCore::kMultiline;
  editor_.text = field->textUtf16(0, field->textLength, u"\n");
  // The baseline syncFromField() compares with to notice changes made by the content.
  lastCopied_ = editor_.text;
  editor_.composition.clear();
  editor_.multiline = multiline;
  editor_.password = field->flags & TextFieldCore::kPassword;
  editor_.keyboardType = field->softKeyboardType >= 1 && field->softKeyboardType <= 7 ? field->softKeyboardType : 0;
  maxChars_ = field->maxChars;
  int64_t n = int64_t(editor_.text.size());
  // The field's selection may run backwards or past the text. With 5 units and a selection from 9
  // to 2, the anchor becomes 2 and the caret 5.
  editor_.anchor = int32_t(std::clamp<int64_t>(std::min(field->selectionStart, field->selectionEnd), 0, n));
  editor_.caret = int32_t(std::clamp<int64_t>(std::max(field->selectionStart, field->selectionEnd), 0, n));
  const bool selectAll = host_.selectAllFlag && host_.selectAllFlag();
  // A single-line editor opens with a bare caret at the selection's end, unless the host's flag is
  // set and the whole of a non-empty text is selected. A multiline one keeps its range.
  if (!multiline && !(selectAll && editor_.anchor == 0 && editor_.caret == n && n > 0))
    editor_.anchor = editor_.caret;
  SRECT bounds{0, 0, 0, 0};
  if (host_.globalBounds) host_.enter([&] { bounds = host_.globalBounds(*field); });
  frameEditor(bounds);
  startSession();
  hidingPanningEnabled_ = true;
  return true;
}

// Places the editor in points, from the field's rectangle to the device's pixels and then divided
// by the screen scale, and corrects it so that the editor's text lies over the field's own.
void TextEditController::frameEditor(const SRECT& twips) {
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  PointRect r;
  if (host_.apiVersion < 8) {
    // Older content's rectangles are used as points as they stand.
    r = PointRect{double(twips.xmin), double(twips.ymin), double(twips.xmax - twips.xmin),
                  double(twips.ymax - twips.ymin)};
  } else {
    // The size is the difference of the scaled edges. With scaleX 2, xmin 200 and xmax 2200, x is
    // 20 and the width 200; a screen scale of 2 then makes them 10 and 100 points.
    double x = host_.scaleX * (twips.xmin / 20), y = host_.scaleY * (twips.ymin / 20);
    r = PointRect{x, y, host_.scaleX * (twips.xmax / 20) - x, host_.scaleY * (twips.ymax / 20) - y};
  }
  r = PointRect{r.x / s, r.y / s, r.width / s, r.height / s};
  const bool dense = s > 1;
  // The field's left margin (twips, through its horizontal device scale) in points.
  double m = 0;
  // A gutter of 2 is the neutral value: without a gutterPoint callback dx and dy come out as zero.
  double gx = 2, gy = 2;
  if (TextFieldCore* field = session() ? focused_ : nullptr) {
    double d[6];
    // A copy, so the conversion leaves the field's own matrix alone.
    FixedMatrix dm = field->deviceMatrix;
    if (!dm.isFloat()) FixedMatrix::toFloat(dm);
    FixedMatrix::toDoubles(d, dm);
    // The absolute value keeps the margin positive in a mirrored field, and a zero scale counts as
    // 1.
    const double hscale = d[0] != 0 ? std::fabs(d[0]) : 1.0;
    m = host_.scaleX * (field->paragraphFormat(0).leftMargin * hscale) / 20;
    if (host_.gutterPoint) host_.enter([&] { host_.gutterPoint(*field, &gx, &gy); });
  }
  // The text sits where the field draws it: its gutter scaled with the field, less its margin.
  const double dx = (2 - gx) / s, dy = (2 - gy) / s;
  if (editor_.multiline) {
    int32_t align = 0;
    if (TextFieldCore* field = session() ? focused_ : nullptr) align = field->paragraphFormat(0).align;
    const double a = align == 2 ? (dense ? -3 : 4) : align == 1 ? (dense ? -4.5 : 8) : 0;
    // On a dense screen with align 0, no margin and the gutter of 2, this is 7 + 0 + 0 - 0 - 3.5 *
    // 2 = 0.
    editor_.leftMargin = (dense ? 7 : 6) + a + dx - m / s - 3.5 * gx;
    editor_.topMargin = (dense ? 8.5 : 7) + dy;
  } else {
    double lx = (dense ? -1 : -2) + dx - m / s, ly = (dense ? 0.2 : -1) + dy;
    // What is taken from the position is added to the size, so the right and bottom edges stay
    // put: an lx of -1 moves the left edge one point right and narrows the frame by one.
    r = PointRect{r.x - lx, r.y - ly, r.width + lx, r.height + ly};
    // Judged by the corrected width: 80.5 with an lx of -1 is 79.5 and gets no button.
    editor_.clearButton = r.width >= 80;
  }
  editor_.frame = r;
  if (host_.panningEnabled) scrollEditTextIntoView();
}

void TextEditController::scrollEditTextIntoView() {
  if (!host_.scrollRectIntoView) return;
  const PointRect bounds{0, 0, host_.viewWidth, host_.viewHeight};
  const double visible = host_.viewHeight - keyboardHeight_;
  if (firstResponder_ && keyboardActive_ && session()) {
    PointRect text = editor_.frame;
    // A field taller than the space above the keyboard could not fit into it. With a view of 480
    // and a keyboard of 216, a height of 300 is cut to 264.
    text.height = std::min(text.height, visible);
    host_.scrollRectIntoView(text, PointRect{bounds.x, bounds.y, bounds.width, visible});
  } else {
    host_.scrollRectIntoView(bounds, bounds);  // back to rest
  }
}

void TextEditController::startSession() {
  sessionEnded_ = false;
  firstResponder_ = true;
  editor_.visible = true;
  if (session() && host_.hidesFieldText) {
    // The runtime stops drawing the field's text under the editor.
    focused_->flags |= TextFieldCore::kHiddenForNativeInput;
    if (host_.redraw) host_.enter([&] { host_.redraw(*focused_); });
  }
  keyboard_.requestShow();
  // With the keyboard already up there may be no new show callback, so it is called here for the
  // content to get its activation.
  if (keyboard_.isShown() && !keyboardActive_) keyboardDidShow(keyboard_.frame());
}

void TextEditController::endSession() {
  if (!firstResponder_) return;
  // Comes while focused_ is still set, because keyboardWillHide() notes from it whether the hide
  // concerns a field. didHide() follows once the session is fully taken down.
  keyboard_.willHide();
  firstResponder_ = false;
  sessionEnded_ = true;
  editor_.composition.clear();
  // Undoes the hiding whether startSession() or showComposition() set the flag; otherwise the
  // field would stay undrawn.
  if (session() && (focused_->flags & TextFieldCore::kHiddenForNativeInput)) {
    TextFieldCore* field = focused_;
    host_.enter([&] {
      field->flags &= ~TextFieldCore::kHiddenForNativeInput;
      if (host_.redraw) host_.redraw(*field);
    });
  }
  editor_.visible = false;
  focused_ = nullptr;
  keyboard_.didHide();
}

bool TextEditController::shouldChange(int32_t replacedLength, std::u16string_view replacement) {
  if (host_.environmentPreventingChange || !session()) return false;
  // Counts UTF-16 units of the text as it would become; 0 means no limit. With a limit of 10 and 9
  // units, replacing 2 by 3 gives 10 and passes.
  if (maxChars_ > 0 &&
      int64_t(editor_.text.size()) - replacedLength + int64_t(replacement.size()) > int64_t(maxChars_))
    return false;
  // Line breaks are not put to the field's restriction, though they count towards the length
  // above. A deletion or a lone line break leaves nothing to ask about and is allowed.
  std::u16string checked;
  for (char16_t u : replacement)
    if (u != u'\r' && u != u'\n') checked.push_back(u);
  bool allowed = true;
  if (!checked.empty()) host_.enter([&] { allowed = focused_->restrictAllows(checked); });
  return allowed;
}

void TextEditController::syncFromField() {
  if (!session()) return;
  TextFieldCore* field = focused_;
  std::u16string now;
  host_.enter([&] { now = field->textUtf16(0, field->textLength, u"\n"); });
  // Compared with what the field last gave back and not with the editor's text, since a difference
  // the field itself made on insertion is no change by the content.
  if (now == lastCopied_) return;
  // The content changed the field behind the editor: the editor takes the
  // field's text, so that the next copy does not put the old one back.
  editor_.text = now;
  lastCopied_ = std::move(now);
  int64_t n = int64_t(editor_.text.size());
  editor_.anchor = int32_t(std::clamp<int64_t>(std::min(field->selectionStart, field->selectionEnd), 0, n));
  editor_.caret = int32_t(std::clamp<int64_t>(std::max(field->selectionStart, field->selectionEnd), 0, n));
}

bool TextEditController::replaceSelection(std::u16string_view replacement) {
  // Must precede the range, as it may replace the text and move anchor and caret. After that,
  // putting X over units 1 to 3 of "abcd" gives "aXd" with the caret at 2.
  syncFromField();
  int32_t from = std::min(editor_.anchor, editor_.caret), to = std::max(editor_.anchor, editor_.caret);
  if (!shouldChange(to - from, replacement)) return false;
  editor_.text.replace(size_t(from), size_t(to - from), replacement);
  editor_.anchor = editor_.caret = from + int32_t(replacement.size());
  return copyBack();
}

// False just when the environment forbids changes; with no session left to copy to, it returns
// true and does nothing.
bool TextEditController::copyBack() {
  if (host_.environmentPreventingChange) return false;
  if (sessionEnded_ || !session()) return true;
  // Holds the field alive while the content's handlers run below.
  std::shared_ptr<TextFieldCore> field = fieldRef_.lock();
  // Taken before the field is touched: its selection changes can come back through
  // editTextSelectionChanged() and overwrite the editor's.
  int32_t anchor = editor_.anchor, caret = editor_.caret;
  host_.enter([&] {
    // Kept so that fieldChanged is called for a real difference and not for each rewriting of the
    // same text.
    std::u16string before = field->textUtf16(0, field->textLength, u"\n");
    field->replaceAllUnits(u"");
    field->setSelection(0, 0, TextFieldCore::CaretView::Quiet, false);
    field->insertChars(editor_.text.data(), int32_t(editor_.text.size()), true);
    if (host_.redraw && !(field->flags & TextFieldCore::kHiddenForNativeInput)) host_.redraw(*field);
    if (field->textUtf16(0, field->textLength, u"\n") != before && host_.fieldChanged) host_.fieldChanged(*field);
    // Set after fieldChanged, so the editor's selection wins over one the handler made.
    field->setSelection(anchor, caret, TextFieldCore::CaretView::Scroll, false);
    lastCopied_ = field->textUtf16(0, field->textLength, u"\n");
  });
  return true;
}

bool TextEditController::insertText(std::u16string_view text) {
  if (!firstResponder_) return false;
  editor_.composition.clear();
  // The field is made visible before the text goes in, because copyBack() does not redraw a hidden
  // one. An empty commit thus just ends the composition.
  showComposition(false);
  if (text.empty()) return false;
  return replaceSelection(text);
}

void TextEditController::compose(std::u16string_view text) {
  if (!firstResponder_) return;
  // Composed text stays out of the editor's text and the field until it is committed.
  editor_.composition.assign(text);
  showComposition(!editor_.composition.empty());
}

void TextEditController::showComposition(bool on) {
  // Only where the field draws its own text, and the host draws the editor over it while it composes.
  if (!session() || host_.hidesFieldText || !host_.drawsComposition) return;
  const bool hidden = (focused_->flags & TextFieldCore::kHiddenForNativeInput) != 0;
  if (hidden == on) return;
  TextFieldCore* field = focused_;
  host_.enter([&] {
    field->flags = on ? field->flags | TextFieldCore::kHiddenForNativeInput
                      : field->flags & ~TextFieldCore::kHiddenForNativeInput;
    if (host_.redraw) host_.redraw(*field);
  });
}

bool TextEditController::deleteBackward() {
  if (!firstResponder_) return false;
  syncFromField();
  if (editor_.anchor == editor_.caret) {
    if (editor_.caret == 0) return false;
    // A surrogate pair goes as one character: after "a" and D83D DE00 the caret is at 3, back is 2
    // and the anchor becomes 1.
    int32_t back = 1;
    const std::u16string& t = editor_.text;
    if (editor_.caret >= 2 && (t[size_t(editor_.caret - 1)] & 0xfc00) == 0xdc00 &&
        (t[size_t(editor_.caret - 2)] & 0xfc00) == 0xd800)
      back = 2;
    editor_.anchor = editor_.caret - back;
  }
  return replaceSelection(u"");
}

void TextEditController::moveCaret(int32_t delta, bool extend) {
  if (!firstResponder_) return;
  int32_t n = int32_t(editor_.text.size());
  // Moving without extending collapses a range to its edge and ignores the distance: with 2 to 5
  // selected, a step left lands on 2.
  if (!extend && editor_.caret != editor_.anchor) {
    editor_.caret = editor_.anchor =
        delta < 0 ? std::min(editor_.caret, editor_.anchor) : std::max(editor_.caret, editor_.anchor);
  } else {
    editor_.caret = std::clamp(editor_.caret + delta, 0, n);
    if (!extend) editor_.anchor = editor_.caret;
  }
  // The selection is mirrored into the field.
  if (session()) {
    TextFieldCore* field = focused_;
    host_.enter([&] { field->setSelection(editor_.anchor, editor_.caret, TextFieldCore::CaretView::Scroll, false); });
  }
}

bool TextEditController::pressReturn() {
  if (!firstResponder_) return false;
  if (editor_.multiline) return insertText(u"\n");
  // The content's return handler below must find the finished text in the field.
  copyBack();
  // The deactivation that follows is the user's, also when removing the
  // focus hides the keyboard from inside the key's handling.
  triggerType_ = 1;
  if (session()) {
    host_.enter([&] {
      if (host_.returnKey) host_.returnKey();
    });
  }
  // The field is handed back (drawn by the runtime again) before the
  // session lets go of it.
  endSession();
  fieldRef_.reset();
  return true;
}

// Tells whether the editor took the input, not whether it changed anything: deleting at the start
// of the text still returns true.
bool TextEditController::feed(const ScriptedInput& line, bool shiftHeld) {
  if (!firstResponder_) return false;
  switch (line.kind) {
    case ScriptedInput::Kind::KeyDown:
      // USB HID keyboard usages: 40 is Return, 42 Backspace, 79 the right arrow and 80 the left.
      switch (line.usage) {
        case 40: pressReturn(); return true;
        case 42: deleteBackward(); return true;
        case 79: moveCaret(1, shiftHeld); return true;
        case 80: moveCaret(-1, shiftHeld); return true;
        // A key's own text is typed by the commit that follows it.
        default: return false;
      }
    case ScriptedInput::Kind::Compose: compose(unitsOfUtf8(line.characters)); return true;
    case ScriptedInput::Kind::Commit: insertText(unitsOfUtf8(line.characters)); return true;
    default: return false;
  }
}

void TextEditController::editTextBoundsChanged(void* editText, const SRECT& globalBounds) {
  if (!session() || editText != focused_) return;
  frameEditor(globalBounds);
}

void TextEditController::editTextSelectionChanged(void* editText) {
  if (!session() || editText != focused_) return;
  TextFieldCore* field = focused_;
  int64_t n = int64_t(editor_.text.size());
  int64_t a = std::clamp<int64_t>(std::min(field->selectionStart, field->selectionEnd), 0, n);
  int64_t b = std::clamp<int64_t>(std::max(field->selectionStart, field->selectionEnd), 0, n);
  // A multiline editor follows each selection of the field. A single-line one follows nothing but
  // a selection of the whole text while the host's flag is set, and otherwise keeps its own caret.
  if (editor_.multiline) {
    editor_.anchor = int32_t(a), editor_.caret = int32_t(b);
  } else if (host_.selectAllFlag && host_.selectAllFlag() && a == 0 && b == n && n > 0) {
    editor_.anchor = 0, editor_.caret = int32_t(n);
  }
}

void TextEditController::keyboardDidShow(const PointRect& frame) {
  keyboardHeight_ = frame.height;
  keyboardActive_ = true;
  if (!focused_) return;
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  // In pixels, with the top edge cut to a whole point before scaling. At scale 2, a 320 by 216
  // keyboard in a view of 480 gives a right edge of 640, a top of 2 * 264 = 528 and a bottom of
  // 960.
  SRECT r{0, int32_t(s * frame.width), int32_t(s * std::trunc(keyboard_.viewHeight() - frame.height)), 0};
  r.ymax = r.ymin + int32_t(s * frame.height);
  // A keyboard shown again after a turn hid it: "softKeyboardActivating" again, and no second activation.
  isOrientationChanged_ = keyboardHideOnOrientationChange_;
  // Read and cleared before the content runs, since its handlers may hide the keyboard again and
  // set the flag anew.
  const bool reshown = keyboardHideOnOrientationChange_;
  keyboardHideOnOrientationChange_ = false;
  host_.enter([&] {
    // The answer is dropped: a showing after a turn cannot be cancelled.
    if (reshown && host_.softKeyboardActivating) (void)host_.softKeyboardActivating();
    if (!isOrientationChanged_ && host_.softKeyboardActivate) host_.softKeyboardActivate(r);
  });
  // The turn is over: the session's next hide is a deactivation again.
  isOrientationChanged_ = false;
  if (host_.panningEnabled) scrollEditTextIntoView();
}

bool TextEditController::isTouchPointInsideSoftKeyboardViewArea(double, double y) const {
  // The keyboard's strip is taken as the full width, so x plays no part: in a view of 480 with a
  // height of 216, y from 264 on is inside.
  return keyboardActive_ && y >= keyboard_.viewHeight() - keyboardHeight_;
}

void TextEditController::keyboardWillHide() { controllerShouldPan_ = focused_ != nullptr; }

void TextEditController::keyboardDidHide(bool reorienting) {
  keyboardActive_ = false;
  keyboardHeight_ = 0;
  if (!controllerShouldPan_) return;
  // Cleared so that one hide reports at most one deactivation.
  controllerShouldPan_ = false;
  const char* trigger = triggerType_ == 1 ? "userTriggered" : "contentTriggered";
  // A turn's hide and show reach content as neither a deactivation nor a second activation.
  if (!isOrientationChanged_ && !reorienting) {
    host_.enter([&] {
      if (host_.softKeyboardDeactivate) host_.softKeyboardDeactivate(trigger);
    });
  }
  isOrientationChanged_ = false;
  // keyboardActive_ is already false, so this brings the view back to rest.
  if (host_.panningEnabled && hidingPanningEnabled_) scrollEditTextIntoView();
  // A hide while the view turns is followed by a show of the turn's own.
  keyboardHideOnOrientationChange_ = isOrientationChanged_ = reorienting;
}

}  // namespace qz::host
