#pragma once
// The engine object between a script-level StageText and its native
// control: it keeps every StageText property in its own form, turns the
// properties into the control's settings, maps the view port from stage
// pixels to stage-view points, and carries the control's happenings back
// into the runtime through the host's entry, as StageTextCallbacks calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/events/InputRecords.h"
#include "host/ios/StageTextControl.h"
#include "memory/base/ScreenRecord.h"

namespace qz::host {

/// What the script-level StageText hears of its control.
class StageTextCallbacks {
 public:
  virtual ~StageTextCallbacks() = default;
  virtual void onFocusChanged(bool gained) = 0;
  virtual void onTextChanged() = 0;
  /// Answers whether a listener cancelled "softKeyboardActivating".
  virtual bool onSoftKeyboardActivating() = 0;
  /// The keyboard's rectangle in device pixels.
  virtual void onSoftKeyboardActivate(const SRECT& keyboard) = 0;
  virtual void onSoftKeyboardDeactivate(std::string_view trigger) = 0;
  /// Answers whether the key event was cancelled.
  virtual bool onKeyEvent(const events::KeyEventRecord& record, bool down) = 0;
  virtual void onViewPortApplied() = 0;
};

/// What the platform object needs of the host.
struct StageTextHost {
  /// Runs `work` inside the host's entry into the runtime; false (and
  /// `work` not run) when the player shuts down or the runtime is already
  /// entered on this thread.
  std::function<bool(const std::function<void()>& work)> enter;
  double screenScale = 1.0;
  int32_t apiVersion = 82;
  bool keyboardRectFlag = false;  ///< the keyboard-rect behaviour
};

/// The stage as the view port's mapping reads it: its device matrix in
/// pixels (scale and translation) and its vertical device scale.
struct StageTextStage {
  double scaleX = 1, scaleY = 1, translateX = 0, translateY = 0;
  double deviceScaleY = 1;
};

/// The property record; colours are ARGB.
struct StageTextProperties {
  static constexpr uint32_t kAutoCorrect = 1u << 2, kBorder = 1u << 3, kBackground = 1u << 4, kBold = 1u << 5,
                            kItalic = 1u << 6, kVisible = 1u << 7;
  uint32_t styleFlags = 0;
  int32_t maxChars = 0;
  int32_t softKeyboardType = 0, autoCapitalize = 0, returnKeyLabel = 0;
  uint32_t backgroundColor = 0xffffffff, borderColor = 0xff000000, textColor = 0xff000000;
  int32_t textAlign = 4;  ///< "start"
  std::optional<std::u16string> fontFamily, locale, contentType;
};

/// The control's settings the properties become.
enum class ControlAlignment : uint8_t { Left, Center, Right };
enum class ControlReturnKey : uint8_t { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

class PlatformStageText {
 public:
  static constexpr int32_t kUnset = 0x7ffffff;

  PlatformStageText(StageTextCallbacks& callbacks, const StageTextHost& host, SoftKeyboard& keyboard,
                    const StageTextEnvironment& environment, bool multiline);
  ~PlatformStageText();
  PlatformStageText(const PlatformStageText&) = delete;
  PlatformStageText& operator=(const PlatformStageText&) = delete;

  StageTextControl& control() { return *control_; }
  const StageTextProperties& properties() const { return props_; }

  void setDisableInteraction(bool on) { control_->setDisableInteraction(on); }
  void setText(std::u16string_view text) { control_->setText(text); }
  std::u16string text() const { return control_->text(); }
  void setClearButtonMode(std::string_view mode) { control_->setClearButton(mode); }
  void setFontFamily(std::optional<std::u16string> family);
  void setFontSize(int32_t pixels);
  int32_t fontSize() const { return fontSize_; }
  void setColor(uint32_t argb);
  void setBold(bool on);
  void setItalic(bool on);
  bool bold() const { return props_.styleFlags & StageTextProperties::kBold; }
  bool italic() const { return props_.styleFlags & StageTextProperties::kItalic; }
  void setDisplayAsPassword(bool on) { control_->setDisplayAsPassword(on); }
  bool displayAsPassword() const { return control_->displayAsPassword(); }
  void setBackground(bool on);
  bool background() const { return props_.styleFlags & StageTextProperties::kBackground; }
  void setBackgroundColor(uint32_t argb);
  void setBorder(bool on);
  bool border() const { return props_.styleFlags & StageTextProperties::kBorder; }
  void setBorderColor(uint32_t argb);
  void setMaxChars(int32_t n) { props_.maxChars = n; }
  int32_t maxChars() const { return props_.maxChars; }
  /// Null allows everything; "" allows nothing.
  void setRestrict(const std::u16string* restrict);
  std::optional<std::u16string> restrict() const;
  void setReturnKeyLabel(int32_t index);
  int32_t returnKeyLabel() const { return props_.returnKeyLabel; }
  void setTextAlign(int32_t index);
  int32_t textAlign() const { return props_.textAlign; }
  void setSoftKeyboardType(int32_t index) { props_.softKeyboardType = index; }
  int32_t softKeyboardType() const { return props_.softKeyboardType; }
  void setAutoCapitalize(int32_t index) { props_.autoCapitalize = index; }
  int32_t autoCapitalize() const { return props_.autoCapitalize; }
  void setLocale(std::u16string locale) { props_.locale = std::move(locale); }
  const std::optional<std::u16string>& locale() const { return props_.locale; }
  void setContentType(const std::u16string* type);
  const std::optional<std::u16string>& contentType() const { return props_.contentType; }
  void setMouseFocusChangeCancelled(bool on) { mouseFocusChangeCancelled_ = on; }
  bool mouseFocusChangeCancelled() const { return mouseFocusChangeCancelled_; }
  void addToStage(const StageTextStage& stage);
  /// `softKeyboardRectCleared` is set when the stage's keyboard rectangle
  /// is to be emptied.
  void removeFromStage(bool hasStage, bool* softKeyboardRectCleared);
  bool editable() const { return control_->editable(); }
  void setEditable(bool on) { control_->setEditable(on); }
  void setAutoCorrect(bool on);
  bool autoCorrect() const { return props_.styleFlags & StageTextProperties::kAutoCorrect; }
  void setVisible(bool on);
  bool visible() const { return props_.styleFlags & StageTextProperties::kVisible; }
  /// The view port in stage pixels; without a stage it is only stored.
  void setViewPort(const StageTextStage* stage, const SRECT& pixels);
  const SRECT& viewPort() const { return viewPort_; }
  bool beginEditing() { return control_->beginEditing(); }
  void endEditing() { control_->endEditing(); }
  void setSelection(int32_t from, int32_t to) { control_->setSelection(from, to); }
  int32_t selectionAnchor() const { return control_->selectionStartIndex(); }
  int32_t selectionActive() const { return control_->selectionEndIndex(); }
  bool supported() const { return true; }

  // The control's settings.
  ControlAlignment controlAlignment() const;
  ControlReturnKey controlReturnKey() const;
  /// The font's size in points: trunc(trunc(size / screen scale) x view scale + 0.5).
  int32_t pointSize() const { return pointSize_; }
  double viewScale() const { return viewScale_; }
  bool controlHasContentType() const { return controlContentType_; }
  uint32_t controlBackgroundColor() const { return controlBackground_; }

  // Reports of the control, each through the host's entry.
  void reportFocus(bool gained);
  void reportChange();
  bool reportActivating();
  void reportActivate(const SRECT& keyboard);
  void reportDeactivate(int32_t trigger);
  bool reportReturnKey();

 private:
  void refreshFont();

  StageTextCallbacks& callbacks_;
  const StageTextHost& host_;
  std::unique_ptr<StageTextControl> control_;
  StageTextProperties props_;
  std::optional<std::u16string> restrictText_;
  SRECT viewPort_{kUnset, kUnset, kUnset, kUnset};
  bool attached_ = false, mouseFocusChangeCancelled_ = false, controlContentType_ = false;
  StageTextStage stage_;
  int32_t fontSize_ = 12, pointSize_ = 12;
  uint32_t controlBackground_ = 0;
  double viewScale_ = 1.0;
};

}  // namespace qz::host
