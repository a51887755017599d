#pragma once
// The native control of one StageText and the soft keyboard it raises.
// The control is an editor of its own over the stage view (text, caret,
// selection, composition), fed with key, compose and commit input lines;
// the keyboard stands for the device's system keyboard: shown when an
// editor starts editing, it tells every editor of its show and hide as the
// device's notifications would.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ios/StageTextRestrict.h"
#include "memory/base/ScreenRecord.h"

namespace qz {
struct ScriptedInput;
}

namespace qz::host {

class IosPlatformStageText;
class StageTextControl;

/// A rectangle in stage-view points.
struct PointRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PointRect&, const PointRect&) = default;
};

/// What hears the keyboard's show and hide: each StageText control and the
/// stage view's text-field editor.
class KeyboardObserver {
 public:
  virtual ~KeyboardObserver() = default;
  virtual void keyboardDidShow(const PointRect& frame) = 0;
  virtual void keyboardWillHide() = 0;
  virtual void keyboardDidHide(bool reorienting) = 0;
};

/// The system keyboard of the stand-in: one per stage view.
class SoftKeyboard {
 public:
  /// `viewWidth` x `viewHeight` points; the keyboard covers the bottom
  /// `height` points when shown.
  SoftKeyboard(double viewWidth, double viewHeight, double height, double screenScale);

  bool isShown() const { return shown_; }
  /// The keyboard's frame in stage-view points (zero when hidden).
  PointRect frame() const;
  double screenScale() const { return scale_; }
  double viewHeight() const { return viewHeight_; }

  /// Controls observe the keyboard from their creation to their end.
  void observe(KeyboardObserver* observer);
  void unobserve(KeyboardObserver* observer);
  /// A control became first responder: the keyboard shows when hidden.
  void requestShow();
  /// No control is first responder any more: the keyboard starts to hide
  /// (will-hide to every control), then is hidden (did-hide).
  void willHide();
  void didHide();
  /// The stage view is turning: the next hide happens while re-orienting.
  void setReorienting(bool on) { reorienting_ = on; }
  bool isReorienting() const { return reorienting_; }

 private:
  std::vector<KeyboardObserver*> observers_;
  double viewWidth_, viewHeight_, height_, scale_;
  bool shown_ = false, hiding_ = false, reorienting_ = false;
};

/// What the control reads of the running content and the stage.
struct StageTextEnvironment {
  bool fullScreenNonInteractive = false;  ///< the stage is full screen without interactive input
  /// The running content's behaviour flags, read as each edit asks (null:
  /// clear): select-all, strict-length and always-deactivate.
  std::function<bool()> selectAllFlag, strictLengthFlag, alwaysDeactivateFlag;
  bool panningEnabled = true;             ///< softKeyboardBehavior is not "none"
  /// The stage view's controller pans so that `text` shows inside
  /// `visible` (stage-view points); null: nothing pans.
  std::function<void(const PointRect& text, const PointRect& visible)> scrollRectIntoView;
  double viewWidth = 0;  ///< the stage view's width in points (its height is the keyboard's view height)
};

/// Clear-button modes: "never" 0, "whileEditing" 1, "unlessEditing" 2,
/// "always" 3; anything else is 1.
int32_t convertToViewModeEnum(std::string_view mode);

class StageTextControl final : public KeyboardObserver {
 public:
  StageTextControl(IosPlatformStageText& owner, bool multiline, SoftKeyboard& keyboard,
                   const StageTextEnvironment& environment);
  ~StageTextControl() override;
  StageTextControl(const StageTextControl&) = delete;
  StageTextControl& operator=(const StageTextControl&) = delete;

  bool multiline() const { return multiline_; }
  const std::u16string& text() const { return text_; }
  /// A single-line control never keeps a tab: each becomes a space.
  void setText(std::u16string_view text);

  bool editable() const;
  void setEditable(bool on);
  void setDisableInteraction(bool on);
  bool border() const { return border_; }
  void setBorder(bool on) { border_ = on; }
  uint32_t borderColor() const { return borderColor_; }
  void setBorderColor(uint32_t argb) { borderColor_ = argb; }
  bool displayAsPassword() const { return password_; }
  void setDisplayAsPassword(bool on) { password_ = on; }
  int32_t clearButtonMode() const { return clearButtonMode_; }
  void setClearButton(std::string_view mode);
  bool visible() const { return visible_; }
  void setVisible(bool on) { visible_ = on; }
  void setRestrictMap(std::unique_ptr<RestrictMap> map) { restrictMap_ = std::move(map); }
  const RestrictMap* restrictMap() const { return restrictMap_.get(); }

  /// Multiline: the selection's ends; single line: -1.
  int32_t selectionStartIndex() const;
  int32_t selectionEndIndex() const;
  void setSelection(int32_t from, int32_t to);
  /// The caret and anchor whatever the kind (the editor's own).
  int32_t caret() const { return caret_; }
  int32_t anchor() const { return anchor_; }

  /// The frame given by the platform object, in stage-view points.
  void updateViewPort(const PointRect& frame) { frame_ = convertRectFromGlobal(frame); }
  /// Where the control is on the stage view (stage-view points).
  PointRect frame() const { return convertRectToGlobal(frame_); }
  /// Its frame inside its parent: the clipping view while clipped, else
  /// the stage view.
  const PointRect& localFrame() const { return frame_; }
  /// Moves the control into a clipping view of `rect` (stage-view points),
  /// made once and re-framed after, keeping it where it is on screen.
  void clipToRect(const PointRect& rect);
  /// Back onto the stage view where it is on screen; the clipping view goes.
  void removeClip();
  /// The clipping view's frame (stage-view points), when there is one.
  const std::optional<PointRect>& clipRect() const { return clip_; }
  /// What of the control shows on the stage view (stage-view points): its
  /// frame, cut to the clipping view while there is one; empty (zero width
  /// or height) when the clip leaves nothing of it.
  PointRect shownRect() const;
  /// From and to stage-view points: by the clipping view's origin (none:
  /// unchanged).
  PointRect convertRectFromGlobal(const PointRect& r) const;
  PointRect convertRectToGlobal(const PointRect& r) const;
  void setAttached(bool on);
  bool attached() const { return attached_; }

  bool isFirstResponder() const { return firstResponder_; }
  /// Starts editing (a tap on the control or assignFocus); false when the
  /// control may not edit or "softKeyboardActivating" was cancelled.
  bool beginEditing();
  void endEditing();

  // What the user types while the control edits.
  /// Typed or committed text replaces the selection, through the filter.
  bool insertText(std::u16string_view text);
  /// The input method's composition so far (empty: abandoned); shown at
  /// the caret, not part of the text until committed.
  void compose(std::u16string_view text, int32_t cursor, int32_t length);
  const std::u16string& composition() const { return composition_; }
  /// Backspace: the selection, else the unit before the caret.
  bool deleteBackward();
  /// Arrow keys: the caret moves, the anchor with it unless extending.
  void moveCaret(int32_t delta, bool extend);
  /// Return: a new line in a multiline control, else the key events and
  /// the end of editing unless a listener cancelled them.
  bool pressReturn();

  // The keyboard's notifications.
  void keyboardDidShow(const PointRect& frame) override;
  void keyboardWillHide() override;
  void keyboardDidHide(bool reorienting) override;
  bool willDispatchSoftKeyboardDeactivateEvent() const { return dispatchDeactivate_; }

 private:
  bool replaceSelection(std::u16string_view replacement);

  IosPlatformStageText& owner_;
  SoftKeyboard& keyboard_;
  const StageTextEnvironment& env_;
  std::unique_ptr<RestrictMap> restrictMap_;
  std::u16string text_, composition_;
  PointRect frame_;
  std::optional<PointRect> clip_;
  int32_t caret_ = 0, anchor_ = 0;
  int32_t clearButtonMode_ = 1;
  int32_t deactivateTrigger_ = 0;
  uint32_t borderColor_ = 0xff808080;
  bool multiline_, editable_ = true, border_ = false, password_ = false, visible_ = true;
  bool disableInteraction_ = false, attached_ = false, firstResponder_ = false;
  bool dispatchDeactivate_ = true, orientationChanging_ = false;
};

/// One replayed or window input line for the editing control: Backspace
/// (42), Return (40), the arrows (80 left, 79 right; with Shift held they
/// extend the selection), compositions and commits (typed text comes as a
/// commit, as the window's text input sends it). Answers whether the line
/// was the control's.
bool feedStageTextInput(StageTextControl& control, const ScriptedInput& line, bool shiftHeld);

}  // namespace qz::host
