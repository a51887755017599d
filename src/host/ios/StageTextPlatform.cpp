/*
 * Applies the properties of a script-level StageText to its native control and carries the
 * control's happenings back to the script side. The setters here let the base class store the
 * value first, then derive the control's setting from it; several end in refreshFont, which
 * rebuilds font names and point size together. A view port change maps stage pixels to view points
 * and can also resize the font through the view scale. Reports all go through enter, which drops
 * them when the host refuses or the script object is gone.
 */
#include "host/ios/StageTextPlatform.h"

#include <algorithm>
#include <cmath>

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fonts/DeviceFonts.h"

namespace qz::host {

IosPlatformStageText::IosPlatformStageText(StageTextCallbacks& callbacks, const StageTextHost& host,
                                           SoftKeyboard& keyboard, const StageTextEnvironment& environment,
                                           bool multiline)
    : PlatformStageText(callbacks), host_(host),
      control_(std::make_unique<StageTextControl>(*this, multiline, keyboard, environment)) {
  refreshFont();
}

IosPlatformStageText::~IosPlatformStageText() {
  // Runs before the members are destroyed, so control_ still exists while the host forgets this
  // object.
  if (host_.released) host_.released(this);
}

std::u16string IosPlatformStageText::shownText() const {
  std::u16string shown = control_->text();
  const std::u16string& composing = control_->composition();
  // The composition is not part of the text yet, so it is spliced into a copy: "abcd" with the
  // caret at 2 and "xy" composing gives "abxycd". The clamp keeps the insert position inside the
  // text.
  if (!composing.empty()) shown.insert(size_t(std::clamp(control_->caret(), 0, int32_t(shown.size()))), composing);
  return shown;
}

// Locates the composition inside what shownText returns, so both must clamp the caret alike; for
// "abxycd" above it gives start 2 and length 2. With nothing composing the outputs are left
// untouched.
bool IosPlatformStageText::compositionRange(int32_t* start, int32_t* length) const {
  const std::u16string& composing = control_->composition();
  if (composing.empty()) return false;
  *start = std::clamp(control_->caret(), 0, int32_t(control_->text().size()));
  *length = int32_t(composing.size());
  return true;
}

// True means the host ran the entry, not that a callback was reached: work is skipped without a
// sign when the script object is gone. Callers that need an answer therefore preset a default.
bool IosPlatformStageText::enter(const std::function<void(StageTextCallbacks&)>& work) {
  if (!host_.enter) return false;
  return host_.enter([&] {
    // The script object may have let go of this object meanwhile.
    if (StageTextCallbacks* cb = callbacks()) work(*cb);
  });
}

namespace {

// This desktop's system font, as its device-font name.
constexpr std::u16string_view kSystemFont = u"_sans";

std::u16string unitsOf(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool namesAny(const std::string& name, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

}  // namespace

// Both traits must match exactly: asking for bold alone passes over "X-BoldItalic" and takes
// "X-Bold". The order of faces decides between several matches.
std::string faceInStyle(const std::vector<std::string>& faces, bool bold, bool italic) {
  if (!bold && !italic) return {};
  for (const std::string& face : faces) {
    const bool isBold = namesAny(face, {"Bold", "Wide", "Medium", "Black"});
    const bool isItalic = namesAny(face, {"Italic", "Oblique"});
    if (isBold == bold && isItalic == italic) return face;
  }
  return {};
}

void IosPlatformStageText::refreshFont() {
  // 1. The family through the application's font table (an entry "base.ext" maps "ext" to "base"); none is the
  //    system font.
  std::u16string name = props_.fontFamily ? *props_.fontFamily : std::u16string();
  if (!name.empty()) {
    for (const std::string& entry : host_.appFonts) {
      // The split is at the first dot, entries without one are skipped, and the first entry that
      // matches wins.
      const size_t dot = entry.find('.');
      if (dot == std::string::npos) continue;
      if (unitsOf(std::string_view(entry).substr(dot + 1)) == name) {
        name = unitsOf(std::string_view(entry).substr(0, dot));
        break;
      }
    }
  }
  if (name.empty()) name = kSystemFont;
  // 2. Generic device-font names become the faces they stand for (the bold and italic faces are the text
  //    field's to choose).
  std::string ascii;
  bool isAscii = true;
  // The narrowed copy is meaningful only if every unit is below 0x80; otherwise isAscii stays
  // false and the generic-name mapping and face search are skipped.
  for (char16_t c : name) isAscii = isAscii && c < 0x80, ascii += char(c);
  if (isAscii) name = unitsOf(mapGenericFontName(ascii, GenericNames::TextFields));
  // 3. The family's faces walked for the one in the wanted style (the field that draws the control picks its
  //    own faces by weight and slant, from the family).
  faceName_ = name;
  if (isAscii && (bold() || italic())) {
    const std::string face =
        faceInStyle(fontNamesForFamilyName(std::string(name.begin(), name.end())), bold(), italic());
    if (!face.empty()) faceName_ = unitsOf(face);
  }
  fontName_ = std::move(name);
  // 4. The point size at the view's scale.
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  // The size is cut to whole points before scaling, then rounded: 25 pixels at screen scale 2 and
  // view scale 1.3 give 12, then 15.6, then 16.
  pointSize_ = int32_t(std::trunc(std::trunc(double(fontSize_) / s) * viewScale_ + 0.5));
}

void IosPlatformStageText::setFontFamily(std::optional<std::u16string> family) {
  PlatformStageText::setFontFamily(std::move(family));
  refreshFont();
}

void IosPlatformStageText::setFontSize(int32_t pixels) {
  PlatformStageText::setFontSize(pixels);
  refreshFont();
}

void IosPlatformStageText::setColor(uint32_t argb) {
  PlatformStageText::setColor(argb);
  refreshFont();
}

void IosPlatformStageText::setBold(bool on) {
  PlatformStageText::setBold(on);
  refreshFont();
}

void IosPlatformStageText::setItalic(bool on) {
  PlatformStageText::setItalic(on);
  refreshFont();
}

void IosPlatformStageText::setBackground(bool on) {
  PlatformStageText::setBackground(on);
  // Zero stands for no background. The colour itself stays in the base's properties, so switching
  // the background on again restores it.
  controlBackground_ = on ? props_.backgroundColor : 0;
}

void IosPlatformStageText::setBackgroundColor(uint32_t argb) {
  PlatformStageText::setBackgroundColor(argb);
  if (background()) controlBackground_ = argb;
}

void IosPlatformStageText::setBorder(bool on) {
  PlatformStageText::setBorder(on);
  control_->setBorder(on);
}

void IosPlatformStageText::setBorderColor(uint32_t argb) {
  PlatformStageText::setBorderColor(argb);
  control_->setBorderColor(argb);
}

void IosPlatformStageText::setRestrict(const std::u16string* restrict) {
  PlatformStageText::setRestrict(restrict);
  // A map is made even for a null restrict; the second argument keeps null apart from an empty
  // string, which both arrive as empty views.
  control_->setRestrictMap(
      std::make_unique<RestrictMap>(restrict ? std::u16string_view(*restrict) : std::u16string_view(), bool(restrict)));
}

ControlReturnKey IosPlatformStageText::controlReturnKey() const {
  switch (props_.returnKeyLabel) {
    case 1: return ControlReturnKey::Done;
    case 2: return ControlReturnKey::Go;
    case 3: return ControlReturnKey::Next;
    case 4: return ControlReturnKey::Search;
    default: return ControlReturnKey::Default;
  }
}

ControlAlignment IosPlatformStageText::controlAlignment() const {
  switch (props_.textAlign) {
    case 1:
    case 5: return ControlAlignment::Right;
    case 2: return ControlAlignment::Center;
    default: return ControlAlignment::Left;
  }
}

void IosPlatformStageText::setContentType(const std::u16string* type) {
  PlatformStageText::setContentType(type);
  controlContentType_ = props_.contentType.has_value();
}

void IosPlatformStageText::setVisible(bool on) {
  PlatformStageText::setVisible(on);
  control_->setVisible(on);
}

void IosPlatformStageText::addToStage(ScriptObject* stage) {
  std::optional<StageTextStage> mapping = host_.stageOf && stage ? host_.stageOf(stage) : std::nullopt;
  addToStage(mapping.value_or(StageTextStage{}));
}

// attached_ has to be set before setViewPort, which otherwise only stores the rectangle. Passing
// viewPort_ back in applies a view port that was given while the control was off the stage.
void IosPlatformStageText::addToStage(const StageTextStage& stage) {
  control_->setAttached(true);
  attached_ = true;
  setViewPort(&stage, viewPort_);
}

bool IosPlatformStageText::removeFromStage(ScriptObject* stage) {
  bool cleared = false;
  removeFromStage(stage != nullptr, &cleared);
  return cleared;
}

void IosPlatformStageText::removeFromStage(bool hasStage, bool* softKeyboardRectCleared) {
  // The answer is taken before the control is detached. It needs a stage, the content's flag and a
  // control that would still dispatch its deactivate event.
  if (softKeyboardRectCleared)
    *softKeyboardRectCleared = hasStage && host_.keyboardRectFlag && host_.keyboardRectFlag() &&
                               control_->willDispatchSoftKeyboardDeactivateEvent();
  attached_ = false;
  control_->setAttached(false);
}

void IosPlatformStageText::setViewPort(ScriptObject* stage, const SRECT& pixels) {
  std::optional<StageTextStage> mapping = host_.stageOf && stage ? host_.stageOf(stage) : std::nullopt;
  setViewPort(mapping ? &*mapping : nullptr, pixels);
}

// The rectangle is stored first, so it survives when there is no stage or the control is not
// attached.
void IosPlatformStageText::setViewPort(const StageTextStage* stage, const SRECT& pixels) {
  viewPort_ = pixels;
  if (!stage || !attached_) return;
  stage_ = *stage;
  double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  if (pixels.xmin != kUnset) {
    // Stage matrix first, then the screen scale: with scaleX 2, translateX 10 and screen scale 2,
    // xmin 0 and xmax 100 become 10 and 210 pixels, hence x 5 and width 100 points.
    double x0 = stage->translateX + stage->scaleX * pixels.xmin, x1 = stage->translateX + stage->scaleX * pixels.xmax;
    double y0 = stage->translateY + stage->scaleY * pixels.ymin, y1 = stage->translateY + stage->scaleY * pixels.ymax;
    // A negative scale mirrors the edges; swapping them keeps width and height from going
    // negative.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    control_->updateViewPort(PointRect{x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s});
  }
  // The view scale enters the point size, so the font is rebuilt only when that scale changes.
  if (stage->deviceScaleY != viewScale_) {
    viewScale_ = stage->deviceScaleY;
    refreshFont();
  }
  enter([&](StageTextCallbacks& cb) { cb.onViewPortApplied(); });
}

// Takes device pixels, so only the screen scale applies here, not the stage matrix that
// setViewPort uses.
void IosPlatformStageText::clipToRect(const SRECT& pixels) {
  const double s = host_.screenScale > 0 ? host_.screenScale : 1.0;
  control_->clipToRect(PointRect{pixels.xmin / s, pixels.ymin / s, (pixels.xmax - pixels.xmin) / s,
                                 (pixels.ymax - pixels.ymin) / s});
}

void IosPlatformStageText::reportFocus(bool gained) {
  enter([&](StageTextCallbacks& cb) { cb.onFocusChanged(gained); });
}

void IosPlatformStageText::reportChange() {
  enter([&](StageTextCallbacks& cb) { cb.onTextChanged(); });
}

// When the report cannot be delivered the answer stays false, so activation counts as not
// cancelled.
bool IosPlatformStageText::reportActivating() {
  bool cancelled = false;
  enter([&](StageTextCallbacks& cb) { cancelled = cb.onSoftKeyboardActivating(); });
  return cancelled;
}

void IosPlatformStageText::reportActivate(const SRECT& keyboard) {
  enter([&](StageTextCallbacks& cb) { cb.onSoftKeyboardActivate(keyboard); });
}

void IosPlatformStageText::reportDeactivate(int32_t trigger) {
  enter([&](StageTextCallbacks& cb) {
    cb.onSoftKeyboardDeactivate(trigger == 1 ? "userTriggered" : "contentTriggered");
  });
}

bool IosPlatformStageText::reportReturnKey() {
  bool cancelled = false;
  enter([&](StageTextCallbacks& cb) {
    events::KeyEventRecord record;
    record.code = 13;
    record.isKeyType = true;
    bool down = cb.onKeyEvent(record, true);
    // The key-up is sent even when the key-down was cancelled; either one cancelled makes the
    // result true.
    bool up = cb.onKeyEvent(record, false);
    cancelled = down || up;
  });
  return cancelled;
}

}  // namespace qz::host
