#pragma once
// The host's engine object between a script-level StageText and its native
// control: over the properties the base keeps (api/stagetext), it turns the
// properties into the control's settings, maps the view port from stage
// pixels to stage-view points, and carries the control's happenings back
// into the runtime through the host's entry, as StageTextCallbacks calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/stagetext/StageTextLink.h"
#include "display/events/InputRecords.h"
#include "host/ios/StageTextControl.h"
#include "memory/base/ScreenRecord.h"

namespace qz::host {

/// What the script-level StageText hears of its control (api/stagetext).
using stagetext::StageTextCallbacks;
using stagetext::StageTextProperties;

/// The stage as the view port's mapping reads it: its device matrix in
/// pixels (scale and translation) and its vertical device scale.
struct StageTextStage {
  double scaleX = 1, scaleY = 1, translateX = 0, translateY = 0;
  double deviceScaleY = 1;
};

/// What the platform object needs of the host.
struct StageTextHost {
  /// Runs `work` inside the host's entry into the runtime; false (and
  /// `work` not run) when the player shuts down.
  std::function<bool(const std::function<void()>& work)> enter;
  double screenScale = 1.0;
  int32_t apiVersion = 82;
  /// The running content's keyboard-rect behaviour flag (null: clear).
  std::function<bool()> keyboardRectFlag;
  /// The mapping of a script Stage the control is shown on (none: the
  /// stage is not the view's).
  std::function<std::optional<StageTextStage>(ScriptObject* stage)> stageOf;
  /// The application's font files ("UIAppFonts" entries, "name.extension").
  std::vector<std::string> appFonts;
  /// Told as each platform object goes.
  std::function<void(class IosPlatformStageText*)> released;
};

/// The first of `faces` whose name shows exactly the wanted style (bold: it
/// names "Bold", "Wide", "Medium" or "Black"; italic: "Italic" or
/// "Oblique"; neither wanted is not a style); empty when none does.
std::string faceInStyle(const std::vector<std::string>& faces, bool bold, bool italic);

/// The control's settings the properties become.
enum class ControlAlignment : uint8_t { Left, Center, Right };
enum class ControlReturnKey : uint8_t { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

/// The platform object of a StageText on this host: the base keeps the
/// properties, this one applies them to the native control.
class IosPlatformStageText final : public stagetext::PlatformStageText {
 public:
  IosPlatformStageText(StageTextCallbacks& callbacks, const StageTextHost& host, SoftKeyboard& keyboard,
                       const StageTextEnvironment& environment, bool multiline);
  ~IosPlatformStageText() override;

  StageTextControl& control() { return *control_; }

  void setDisableInteraction(bool on) override { control_->setDisableInteraction(on); }
  void setText(std::u16string_view text) override { control_->setText(text); }
  std::u16string text() const override { return control_->text(); }
  std::u16string shownText() const override;
  bool compositionRange(int32_t* start, int32_t* length) const override;
  void setClearButtonMode(std::string_view mode) override { control_->setClearButton(mode); }
  void setFontFamily(std::optional<std::u16string> family) override;
  void setFontSize(int32_t pixels) override;
  void setColor(uint32_t argb) override;
  void setBold(bool on) override;
  void setItalic(bool on) override;
  void setDisplayAsPassword(bool on) override { control_->setDisplayAsPassword(on); }
  bool displayAsPassword() const override { return control_->displayAsPassword(); }
  void setBackground(bool on) override;
  void setBackgroundColor(uint32_t argb) override;
  void setBorder(bool on) override;
  void setBorderColor(uint32_t argb) override;
  void setRestrict(const std::u16string* restrict) override;
  void setContentType(const std::u16string* type) override;
  /// The control onto the view of the stage's player.
  void addToStage(ScriptObject* stage) override;
  void addToStage(const StageTextStage& stage);
  bool removeFromStage(ScriptObject* stage) override;
  /// `softKeyboardRectCleared` is set when the stage's keyboard rectangle
  /// is to be emptied.
  void removeFromStage(bool hasStage, bool* softKeyboardRectCleared);
  bool editable() const override { return control_->editable(); }
  void setEditable(bool on) override { control_->setEditable(on); }
  void setVisible(bool on) override;
  void setViewPort(ScriptObject* stage, const SRECT& pixels) override;
  /// The view port in stage pixels; without a stage it is only stored.
  void setViewPort(const StageTextStage* stage, const SRECT& pixels);
  /// The control clipped to `pixels` (device pixels, in points by the
  /// screen scale), or unclipped.
  void clipToRect(const SRECT& pixels);
  void removeClip() { control_->removeClip(); }
  bool beginEditing() override { return control_->beginEditing(); }
  void endEditing() override { control_->endEditing(); }
  void setSelection(int32_t from, int32_t to) override { control_->setSelection(from, to); }
  int32_t selectionAnchor() const override { return control_->selectionStartIndex(); }
  int32_t selectionActive() const override { return control_->selectionEndIndex(); }
  bool supported() const override { return true; }

  // The control's settings.
  ControlAlignment controlAlignment() const;
  ControlReturnKey controlReturnKey() const;
  /// The font's size in points: trunc(trunc(size / screen scale) x view scale + 0.5).
  int32_t pointSize() const override { return pointSize_; }
  double viewScale() const override { return viewScale_; }
  /// The font the control draws with: the family looked up in the
  /// application's font table, the system font for none, generic device
  /// names mapped.
  const std::u16string& fontName() const { return fontName_; }
  std::u16string drawnFontName() const override { return fontName_; }
  /// The face the control's font is: the family's face in the wanted bold
  /// and italic style, or the family itself when none shows that style.
  const std::u16string& faceName() const { return faceName_; }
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
  bool enter(const std::function<void(StageTextCallbacks&)>& work);

  const StageTextHost& host_;
  std::unique_ptr<StageTextControl> control_;
  bool attached_ = false, controlContentType_ = false;
  StageTextStage stage_;
  int32_t pointSize_ = 12;
  std::u16string fontName_, faceName_;
  uint32_t controlBackground_ = 0;
  double viewScale_ = 1.0;
};

}  // namespace qz::host
