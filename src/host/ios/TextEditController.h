#pragma once
// Native editing of the content's input text fields: when a focused input
// field asks for the soft keyboard, the stage view's editor is placed over
// the field with the field's text, and every edit the user makes in it
// (typed text, compositions, Backspace, Return) is filtered by the field's
// maximum length and restriction and copied back into the field, which
// raises its change event. The keyboard's show and hide become the
// stage's soft-keyboard events.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ios/PlatformView.h"
#include "host/ios/StageTextControl.h"
#include "memory/base/ScreenRecord.h"

namespace qz {
class TextFieldCore;
struct ScriptedInput;
}  // namespace qz

namespace qz::host {

/// What the editor needs of the runtime; every call but `enter` is made
/// inside `enter`.
struct TextEditHost {
  /// Runs `work` inside the host's entry into the runtime; false (not run)
  /// when the player shuts down or the runtime is entered already.
  std::function<bool(const std::function<void()>& work)> enter;
  /// The stage's focused display object's text field, or null.
  std::function<TextFieldCore*()> focusedField;
  /// "softKeyboardActivating" at the stage; answers whether it was cancelled.
  std::function<bool()> softKeyboardActivating;
  /// "softKeyboardActivate" with the keyboard's rectangle in device pixels.
  std::function<void(const SRECT& keyboard)> softKeyboardActivate;
  /// "softKeyboardDeactivate" with "contentTriggered" or "userTriggered".
  std::function<void(const char* trigger)> softKeyboardDeactivate;
  /// The field's "change" event (bubbling, not cancelable).
  std::function<void(TextFieldCore& field)> fieldChanged;
  /// Key down and up of Return to the stage, then the stage focus removed.
  std::function<void()> returnKey;
  /// The field's display node is drawn again.
  std::function<void(TextFieldCore& field)> redraw;
  /// The field's rectangle on the stage, in twips.
  std::function<SRECT(TextFieldCore& field)> globalBounds;
  bool fullScreenNonInteractive = false;
  bool environmentPreventingChange = false;  ///< the application is resigning
  /// The running content's select-all behaviour flag (null: clear).
  std::function<bool()> selectAllFlag;
  /// The field's text is hidden under the editor while it edits (the
  /// editor draws it); off, the field keeps drawing the copied-back text.
  bool hidesFieldText = true;
  /// Where the field draws its own text: the host draws the editor over
  /// the field while a composition is under way (the field's text is
  /// hidden meanwhile, so that the editor's shows alone).
  bool drawsComposition = false;
  int32_t apiVersion = 82;
  double screenScale = 1.0;
  /// Points per stage pixel (the stage view's bounds over its content size).
  double scaleX = 1.0, scaleY = 1.0;
  /// Pans the stage view so that `text` shows inside `visible` (stage-view
  /// points); null: the view never pans. Off when the descriptor's
  /// softKeyboardBehavior is "none".
  std::function<void(const PointRect& text, const PointRect& visible)> scrollRectIntoView;
  bool panningEnabled = true;
  /// The stage view's size in points.
  double viewWidth = 0, viewHeight = 0;
  /// Twice the product of the horizontal and of the vertical scales of the
  /// field's node and its ancestors below the stage's root (null: 2 and 2,
  /// a field shown at its own size).
  std::function<void(TextFieldCore& field, double* x, double* y)> gutterPoint;
};

/// The native editor over the field: its text and selection while a
/// session runs.
struct NativeFieldEditor {
  std::u16string text, composition;
  int32_t anchor = 0, caret = 0;
  bool multiline = false, password = false, visible = false;
  int32_t keyboardType = 0;  ///< the field's soft-keyboard type, 0 default … 7 decimal pad
  uint32_t color = 0xff000000;
  PointRect frame;
  bool clearButton = true;
  /// A multiline editor's text offsets inside its frame, points.
  double leftMargin = 0, topMargin = 0;
};

class TextEditController final : public TextEditor, public KeyboardObserver {
 public:
  TextEditController(const TextEditHost& host, SoftKeyboard& keyboard);
  ~TextEditController() override;
  TextEditController(const TextEditController&) = delete;
  TextEditController& operator=(const TextEditController&) = delete;

  // The platform view's requests.
  bool isKeyboardActive() const override { return keyboardActive_; }
  /// Pans the stage so that the edited field shows above the keyboard, or
  /// back to rest when no session edits with the keyboard up.
  void scrollEditTextIntoView();
  /// Whether a point of the stage view (points) falls on the shown keyboard.
  bool isTouchPointInsideSoftKeyboardViewArea(double x, double y) const;
  void showSoftKeyboard(bool show) override { (void)request(show); }
  bool requestSoftKeyboard(bool show) override { return request(show); }
  /// As showSoftKeyboard, answering false only in full screen without
  /// interactive input.
  bool request(bool show);
  void focusEditText(void*) override {}
  void editTextBoundsChanged(void* editText, const SRECT& globalBounds) override;
  bool editTextNeedsNewGlobalBounds(void* editText) override { return editText && editText == focused_; }
  void editTextSelectionChanged(void* editText) override;

  /// The edited field, or null.
  TextFieldCore* editedField() const { return session() ? focused_ : nullptr; }
  const NativeFieldEditor& editor() const { return editor_; }
  /// 0 content-triggered, 1 user-triggered: how the last session ended.
  int32_t triggerType() const { return triggerType_; }

  // What the user does in the native editor.
  bool insertText(std::u16string_view text);
  void compose(std::u16string_view text);
  bool deleteBackward();
  void moveCaret(int32_t delta, bool extend);
  bool pressReturn();
  /// A replayed or window input line; answers whether it was the editor's.
  bool feed(const ScriptedInput& line, bool shiftHeld);

  // The keyboard's notifications.
  void keyboardDidShow(const PointRect& frame) override;
  void keyboardWillHide() override;
  void keyboardDidHide(bool reorienting) override;

 private:
  bool session() const { return focused_ && !fieldRef_.expired(); }
  /// The edit filter: maxChars, then the field's restriction (CR and LF pass).
  bool shouldChange(int32_t replacedLength, std::u16string_view replacement);
  bool replaceSelection(std::u16string_view replacement);
  /// Takes the field's text when it changed since the editor last wrote it.
  void syncFromField();
  /// Copies the editor's text into the field; false while edits are refused.
  bool copyBack();
  void startSession();
  void endSession();
  void frameEditor(const SRECT& twips);
  /// The field's text hidden while the host draws the composing editor over it.
  void showComposition(bool on);

  const TextEditHost& host_;
  SoftKeyboard& keyboard_;
  NativeFieldEditor editor_;
  std::u16string lastCopied_;  ///< the field's text as the editor last saw or wrote it
  TextFieldCore* focused_ = nullptr;
  std::weak_ptr<TextFieldCore> fieldRef_;
  int32_t maxChars_ = 0, triggerType_ = 0;
  bool keyboardActive_ = false, controllerShouldPan_ = false, sessionEnded_ = true;
  bool firstResponder_ = false;
  /// The last hide happened while the view turned, and its copy that keeps
  /// the turn's hide and show from reaching content as a deactivation and
  /// a second activation.
  bool keyboardHideOnOrientationChange_ = false, isOrientationChanged_ = false;
  /// Pan back when the keyboard hides: off while a session is set up.
  bool hidingPanningEnabled_ = true;
  double keyboardHeight_ = 0;
};

}  // namespace qz::host
