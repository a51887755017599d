#pragma once
// What links a script-level StageText to the control that shows it: the
// callbacks the control's happenings reach the script object through, the
// platform object every property goes to, and the hook the host fills with
// its maker of platform objects. Without a host the platform object keeps
// the properties and shows nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/events/InputRecords.h"
#include "memory/base/ScreenRecord.h"

namespace qz {
class Player;
class ScriptObject;
}  // namespace qz

namespace qz::stagetext {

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
  /// The StageTextImpl that stands for the control on the stage (null when none).
  virtual ScriptObject* proxyObject() { return nullptr; }
  /// The StageText script object itself (its drawing is asked of it).
  virtual ScriptObject* scriptObject() { return nullptr; }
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

/// The engine object of one StageText. This base keeps every property; a
/// host's control overrides what it shows. Stages are the script's Stage
/// objects; view ports are stage pixels {xmin, xmax, ymin, ymax}.
class PlatformStageText {
 public:
  static constexpr int32_t kUnset = 0x7ffffff;

  explicit PlatformStageText(StageTextCallbacks& callbacks) : callbacks_(&callbacks) {}
  virtual ~PlatformStageText() = default;
  PlatformStageText(const PlatformStageText&) = delete;
  PlatformStageText& operator=(const PlatformStageText&) = delete;

  /// From here on no report reaches the script object (it is going away).
  void detachCallbacks() { callbacks_ = nullptr; }
  /// The script object's side (null once detached).
  StageTextCallbacks* callbacks() const { return callbacks_; }

  const StageTextProperties& properties() const { return props_; }

  virtual void setDisableInteraction(bool) {}
  virtual void setText(std::u16string_view text) { text_.assign(text); }
  virtual std::u16string text() const { return text_; }
  /// What the control shows: its text with the composition under way at the caret.
  virtual std::u16string shownText() const { return text(); }
  /// Where the composition under way sits in `shownText` (first unit and
  /// length); false when none is.
  virtual bool compositionRange(int32_t* start, int32_t* length) const { return (void)start, (void)length, false; }
  virtual void setClearButtonMode(std::string_view) {}
  virtual void setFontFamily(std::optional<std::u16string> family) { props_.fontFamily = std::move(family); }
  const std::optional<std::u16string>& fontFamily() const { return props_.fontFamily; }
  /// The font the control draws with: here the family, or the system's sans-serif face for none.
  virtual std::u16string drawnFontName() const {
    return props_.fontFamily && !props_.fontFamily->empty() ? *props_.fontFamily : std::u16string(u"_sans");
  }
  virtual void setFontSize(int32_t pixels) { fontSize_ = pixels; }
  int32_t fontSize() const { return fontSize_; }
  virtual void setColor(uint32_t argb) { props_.textColor = argb; }
  uint32_t color() const { return props_.textColor; }
  virtual void setBold(bool on) { setStyle(StageTextProperties::kBold, on); }
  virtual void setItalic(bool on) { setStyle(StageTextProperties::kItalic, on); }
  bool bold() const { return style(StageTextProperties::kBold); }
  bool italic() const { return style(StageTextProperties::kItalic); }
  virtual void setDisplayAsPassword(bool on) { password_ = on; }
  virtual bool displayAsPassword() const { return password_; }
  virtual void setBackground(bool on) { setStyle(StageTextProperties::kBackground, on); }
  bool background() const { return style(StageTextProperties::kBackground); }
  virtual void setBackgroundColor(uint32_t argb) { props_.backgroundColor = argb; }
  virtual void setBorder(bool on) { setStyle(StageTextProperties::kBorder, on); }
  bool border() const { return style(StageTextProperties::kBorder); }
  virtual void setBorderColor(uint32_t argb) { props_.borderColor = argb; }
  void setMaxChars(int32_t n) { props_.maxChars = n; }
  int32_t maxChars() const { return props_.maxChars; }
  /// Null allows everything; "" allows nothing.
  virtual void setRestrict(const std::u16string* restrict);
  const std::optional<std::u16string>& restrict() const { return restrictText_; }
  void setReturnKeyLabel(int32_t index) { props_.returnKeyLabel = index; }
  int32_t returnKeyLabel() const { return props_.returnKeyLabel; }
  void setTextAlign(int32_t index) { props_.textAlign = index; }
  int32_t textAlign() const { return props_.textAlign; }
  void setSoftKeyboardType(int32_t index) { props_.softKeyboardType = index; }
  int32_t softKeyboardType() const { return props_.softKeyboardType; }
  void setAutoCapitalize(int32_t index) { props_.autoCapitalize = index; }
  int32_t autoCapitalize() const { return props_.autoCapitalize; }
  void setLocale(std::u16string locale) { props_.locale = std::move(locale); }
  const std::optional<std::u16string>& locale() const { return props_.locale; }
  /// Null clears; a text none of the content-type constants is ignored.
  virtual void setContentType(const std::u16string* type);
  const std::optional<std::u16string>& contentType() const { return props_.contentType; }
  void setMouseFocusChangeCancelled(bool on) { mouseFocusChangeCancelled_ = on; }
  bool mouseFocusChangeCancelled() const { return mouseFocusChangeCancelled_; }
  /// The control goes onto `stage`'s view; the view port is applied again.
  virtual void addToStage(ScriptObject* stage) { setViewPort(stage, viewPort_); }
  /// The control leaves the stage's view; answers whether the stage's
  /// keyboard rectangle is to be emptied.
  virtual bool removeFromStage(ScriptObject* stage) { return (void)stage, false; }
  virtual bool editable() const { return editable_; }
  virtual void setEditable(bool on) { editable_ = on; }
  virtual void setAutoCorrect(bool on) { setStyle(StageTextProperties::kAutoCorrect, on); }
  bool autoCorrect() const { return style(StageTextProperties::kAutoCorrect); }
  virtual void setVisible(bool on) { setStyle(StageTextProperties::kVisible, on); }
  bool visible() const { return style(StageTextProperties::kVisible); }
  /// Stores the view port; on a stage the control moves there and the
  /// script object hears "complete".
  virtual void setViewPort(ScriptObject* stage, const SRECT& pixels);
  const SRECT& viewPort() const { return viewPort_; }
  /// Starts editing; false when the control may not (or a listener refused).
  virtual bool beginEditing() { return false; }
  virtual void endEditing() {}
  virtual void setSelection(int32_t, int32_t) {}
  virtual int32_t selectionAnchor() const { return -1; }
  virtual int32_t selectionActive() const { return -1; }
  /// Whether a native control shows the text (false: the properties alone).
  virtual bool supported() const { return false; }
  /// The font's size in points as the control draws it.
  virtual int32_t pointSize() const { return fontSize_; }
  /// The view port's pixels per stage pixel as last applied.
  virtual double viewScale() const { return 1.0; }

 protected:
  bool style(uint32_t bit) const { return (props_.styleFlags & bit) != 0; }
  void setStyle(uint32_t bit, bool on) { props_.styleFlags = on ? props_.styleFlags | bit : props_.styleFlags & ~bit; }

  StageTextProperties props_;
  std::optional<std::u16string> restrictText_;
  SRECT viewPort_{kUnset, kUnset, kUnset, kUnset};
  int32_t fontSize_ = 12;

 private:
  StageTextCallbacks* callbacks_;
  std::u16string text_;
  bool editable_ = true, password_ = false, mouseFocusChangeCancelled_ = false;
};

/// The host's maker of platform objects.
class StageTextProvider {
 public:
  virtual ~StageTextProvider() = default;
  /// The platform object of a new StageText of `player`; null refuses it.
  virtual std::unique_ptr<PlatformStageText> create(StageTextCallbacks& callbacks, Player* player,
                                                    bool multiline) = 0;
};

/// The provider in use (null: none, and platform objects keep properties only).
StageTextProvider* stageTextProvider();
/// The host installs its provider (null removes it); it outlives every StageText.
void setStageTextProvider(StageTextProvider* provider);

}  // namespace qz::stagetext
