#include "host/ios/StageTextPlatform.h"

#include <algorithm>
#include <cmath>

namespace qz::host {

PlatformStageText::PlatformStageText(StageTextCallbacks& callbacks, const StageTextHost& host,
                                     SoftKeyboard& keyboard, const StageTextEnvironment& environment,
                                     bool multiline)
    : callbacks_(callbacks), host_(host),
      control_(std::make_unique<StageTextControl>(*this, multiline, keyboard, environment)) {
  refreshFont();
}

PlatformStageText::~PlatformStageText() = default;

void PlatformStageText::refreshFont() {
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  pointSize_ = int32_t(std::trunc(std::trunc(double(fontSize_) / s) * viewScale_ + 0.5));
}

void PlatformStageText::setFontFamily(std::optional<std::u16string> family) {
  props_.fontFamily = std::move(family);
  refreshFont();
}

void PlatformStageText::setFontSize(int32_t pixels) {
  fontSize_ = pixels;
  refreshFont();
}

void PlatformStageText::setColor(uint32_t argb) {
  props_.textColor = argb;
  refreshFont();
}

void PlatformStageText::setBold(bool on) {
  props_.styleFlags = on ? props_.styleFlags | StageTextProperties::kBold : props_.styleFlags & ~StageTextProperties::kBold;
  refreshFont();
}

void PlatformStageText::setItalic(bool on) {
  props_.styleFlags =
      on ? props_.styleFlags | StageTextProperties::kItalic : props_.styleFlags & ~StageTextProperties::kItalic;
  refreshFont();
}

void PlatformStageText::setBackground(bool on) {
  props_.styleFlags =
      on ? props_.styleFlags | StageTextProperties::kBackground : props_.styleFlags & ~StageTextProperties::kBackground;
  controlBackground_ = on ? props_.backgroundColor : 0;
}

void PlatformStageText::setBackgroundColor(uint32_t argb) {
  props_.backgroundColor = argb;
  if (background()) controlBackground_ = argb;
}

void PlatformStageText::setBorder(bool on) {
  props_.styleFlags = on ? props_.styleFlags | StageTextProperties::kBorder : props_.styleFlags & ~StageTextProperties::kBorder;
  control_->setBorder(on);
}

void PlatformStageText::setBorderColor(uint32_t argb) {
  props_.borderColor = argb;
  control_->setBorderColor(argb);
}

void PlatformStageText::setRestrict(const std::u16string* restrict) {
  if (restrict)
    restrictText_ = *restrict;
  else
    restrictText_.reset();
  control_->setRestrictMap(
      std::make_unique<RestrictMap>(restrict ? std::u16string_view(*restrict) : std::u16string_view(), bool(restrict)));
}

std::optional<std::u16string> PlatformStageText::restrict() const { return restrictText_; }

void PlatformStageText::setReturnKeyLabel(int32_t index) { props_.returnKeyLabel = index; }

ControlReturnKey PlatformStageText::controlReturnKey() const {
  switch (props_.returnKeyLabel) {
    case 1: return ControlReturnKey::Done;
    case 2: return ControlReturnKey::Go;
    case 3: return ControlReturnKey::Next;
    case 4: return ControlReturnKey::Search;
    default: return ControlReturnKey::Default;
  }
}

void PlatformStageText::setTextAlign(int32_t index) { props_.textAlign = index; }

ControlAlignment PlatformStageText::controlAlignment() const {
  switch (props_.textAlign) {
    case 1:
    case 5: return ControlAlignment::Right;
    case 2: return ControlAlignment::Center;
    default: return ControlAlignment::Left;
  }
}

void PlatformStageText::setContentType(const std::u16string* type) {
  if (!type) {
    props_.contentType.reset();
    controlContentType_ = false;
    return;
  }
  if (props_.contentType && *props_.contentType == *type) return;
  static constexpr std::u16string_view kKnown[] = {u"name",         u"password", u"email_address", u"phone_number",
                                                   u"address",      u"otp_sms",  u"date_of_birth"};
  if (std::find(std::begin(kKnown), std::end(kKnown), std::u16string_view(*type)) == std::end(kKnown)) return;
  props_.contentType = *type;
  controlContentType_ = true;
}

void PlatformStageText::setAutoCorrect(bool on) {
  props_.styleFlags =
      on ? props_.styleFlags | StageTextProperties::kAutoCorrect : props_.styleFlags & ~StageTextProperties::kAutoCorrect;
}

void PlatformStageText::setVisible(bool on) {
  props_.styleFlags =
      on ? props_.styleFlags | StageTextProperties::kVisible : props_.styleFlags & ~StageTextProperties::kVisible;
  control_->setVisible(on);
}

void PlatformStageText::addToStage(const StageTextStage& stage) {
  control_->setAttached(true);
  attached_ = true;
  setViewPort(&stage, viewPort_);
}

void PlatformStageText::removeFromStage(bool hasStage, bool* softKeyboardRectCleared) {
  if (softKeyboardRectCleared)
    *softKeyboardRectCleared = hasStage && host_.keyboardRectFlag && control_->willDispatchSoftKeyboardDeactivateEvent();
  attached_ = false;
  control_->setAttached(false);
}

void PlatformStageText::setViewPort(const StageTextStage* stage, const SRECT& pixels) {
  viewPort_ = pixels;
  if (!stage || !attached_) return;
  stage_ = *stage;
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  if (pixels.xmin != kUnset) {
    double x0 = stage->translateX + stage->scaleX * pixels.xmin, x1 = stage->translateX + stage->scaleX * pixels.xmax;
    double y0 = stage->translateY + stage->scaleY * pixels.ymin, y1 = stage->translateY + stage->scaleY * pixels.ymax;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    control_->updateViewPort(PointRect{x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s});
  }
  if (stage->deviceScaleY != viewScale_) {
    viewScale_ = stage->deviceScaleY;
    refreshFont();
  }
  host_.enter([&] { callbacks_.onViewPortApplied(); });
}

void PlatformStageText::reportFocus(bool gained) {
  host_.enter([&] { callbacks_.onFocusChanged(gained); });
}

void PlatformStageText::reportChange() {
  host_.enter([&] { callbacks_.onTextChanged(); });
}

bool PlatformStageText::reportActivating() {
  bool cancelled = false;
  host_.enter([&] { cancelled = callbacks_.onSoftKeyboardActivating(); });
  return cancelled;
}

void PlatformStageText::reportActivate(const SRECT& keyboard) {
  host_.enter([&] { callbacks_.onSoftKeyboardActivate(keyboard); });
}

void PlatformStageText::reportDeactivate(int32_t trigger) {
  host_.enter([&] { callbacks_.onSoftKeyboardDeactivate(trigger == 1 ? "userTriggered" : "contentTriggered"); });
}

bool PlatformStageText::reportReturnKey() {
  bool cancelled = false;
  host_.enter([&] {
    events::KeyEventRecord record;
    record.code = 13;
    record.isKeyType = true;
    bool down = callbacks_.onKeyEvent(record, true);
    bool up = callbacks_.onKeyEvent(record, false);
    cancelled = down || up;
  });
  return cancelled;
}

}  // namespace qz::host
