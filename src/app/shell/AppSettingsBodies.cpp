// Compiled bodies of AppSettings: the operations that set the configuration keys.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/Main.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

// No instance is ever made; the entry has run Object's constructor.
void AppSettings_ctor(AppSettings, MethodEnv*) {}

namespace {
// The game-kind selectors: one kind on, the six others off.
enum class Kind { Shot, Trainer, Gravity, TrickShot, Attack, AirShot, DragAndDrop };
void selectKind(AppSettingsClass s, Kind k, bool globalBackground) {
  s.USE_MATH_SHOT(k == Kind::Shot);
  s.USE_MATH_TRAINER(k == Kind::Trainer);
  s.USE_MATH_GRAVITY(k == Kind::Gravity);
  s.USE_MATH_TRICK_SHOT(k == Kind::TrickShot);
  s.USE_MATH_ATTACK(k == Kind::Attack);
  s.USE_MATH_AIR_SHOT(k == Kind::AirShot);
  s.USE_DRAG_N_DROP(k == Kind::DragAndDrop);
  s.USE_GLOBAL_BACKGROUND(globalBackground);
}

ScriptValue newColorTransform(AotBody& cx, double redMult, double greenMult, double blueMult, double redOffset,
                              double greenOffset, double blueOffset) {
  return cx.construct(cx.lex("pryle.geom::ColorTransform"_name), redMult, greenMult, blueMult, 1.0, redOffset,
                      greenOffset, blueOffset, 0.0);
}
}  // namespace

void AppSettings_static_enableTrainer(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::Trainer, true);
}
void AppSettings_static_enableMathShot(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::Shot, false);
}
void AppSettings_static_enableGravityShot(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::Gravity, true);
}
void AppSettings_static_enableTrickShot(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::TrickShot, true);
}
void AppSettings_static_enableAirShot(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::AirShot, true);
}
void AppSettings_static_enableMathAttack(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::Attack, true);
}
void AppSettings_static_enableDragAndDrop(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::DragAndDrop, true);
}

void AppSettings_static_activateGameType(ClassClosure* self, int32_t type_, int32_t mode_, bool showMathLocalization_,
                                         bool useDivisionMathLocalization_, bool showDecimalLocalization_,
                                         bool useMultiBoardInput_, MethodEnv*) {
  AppSettingsClass s(self);
  s.ACTIVE_GAME_TYPE(type_);
  s.GAME_MODE(mode_);
  s.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(showMathLocalization_);
  s.SHOW_DIVISION_MATH_LOCALIZATION(useDivisionMathLocalization_);
  s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(showDecimalLocalization_);
  s.USE_MULTI_BOARD_INPUT(useMultiBoardInput_);
}

void AppSettings_static_enableBundleMode(ClassClosure* self, MethodEnv*) {
  AppSettingsClass s(self);
  s.BUNDLE_MODE(true);
  s.NUMBER_OF_STARS_TO_UNLOCK_STAR_BUTTON(32);
}

void AppSettings_static_enablePromoImageMode(ClassClosure* self, MethodEnv*) {
  AppSettingsClass s(self);
  s.PROMO_IMAGE_MODE(true);
  s.PROMO_IMAGE_BG_COLOR(s.DESIGN_PROMO_IMAGE_BG_COLOR());
}

void AppSettings_static_enableScreenShots(ClassClosure* self, String* savePath_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.ENABLE_SCREEN_SHOTS(true);
  // NOTE: the empty path keeps its meaning, the build's default folder; the folder is a name relative to the
  // application's storage, resolved where the pictures are written.
  s.SCREEN_SHOT_PATH(savePath_ && savePath_->length() ? savePath_ : cx.str("App Screenshots/"_str));
}

void AppSettings_static_setBackgroundAndMainButtonColors(ClassClosure* self, uint32_t bg_, uint32_t button_,
                                                         uint32_t buttonDown_, MethodEnv*) {
  AppSettingsClass s(self);
  s.DESIGN_MAIN_BG_COLOR(bg_);
  s.DESIGN_BUTTON_TEXT_COLOR(bg_);
  s.DESIGN_BUTTON_COLOR(button_);
  s.DESIGN_MULTIAPP_BUTTON_COLOR(button_);
  s.DESIGN_BUTTON_BORDER_COLOR(button_);
  s.DESIGN_NEW_SLING_COLOR(button_);
  s.DESIGN_SPLIT_BUTTON_COLOR(button_);
  s.DESIGN_SPLIT_BUTTON_BORDER_COLOR(button_);
  s.DESIGN_BUTTON_DOWN_COLOR(buttonDown_);
  s.DESIGN_BUTTON_DOWN_BORDER_COLOR(buttonDown_);
}

void AppSettings_static_enableCustomAuxiliaryButtonBorderColor(ClassClosure* self, uint32_t newColor_, MethodEnv*) {
  AppSettingsClass s(self);
  s.DESIGN_AUXILIARY_BUTTON_ENABLE_CUSTOM_BORDER_COLOR(true);
  s.DESIGN_AUXILIARY_BUTTON_CUSTOM_BORDER_COLOR(newColor_);
}

void AppSettings_static_activateCustomBitmapBackground(ClassClosure* self, DisplayObject* bg_, MethodEnv*) {
  AppSettingsClass s(self);
  s.DESIGN_USE_CUTOM_BITMAP_BACKGROUND(true);
  s.DESIGN_CUSTOM_BITMAP_BACKGROUND(bg_);
}

void AppSettings_static_enableColorTranformOfSkyBackground(ClassClosure* self, double redMult_, double greenMult_,
                                                           double blueMult_, double redOffset_, double greenOffset_,
                                                           double blueOffset_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.DESIGN_ENABLE_COLOR_TRANSFORM_OF_SKY_BG(true);
  cx.set(self, "DEISGN_SKY_BG_COLOR_TRANSFORM"_name,
         newColorTransform(cx, redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

void AppSettings_static_enableColorTranformOfMainViewButtons(ClassClosure* self, double redMult_, double greenMult_,
                                                             double blueMult_, double redOffset_, double greenOffset_,
                                                             double blueOffset_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.DESIGN_ENABLE_COLOR_TRANSFORM_OF_MAIN_VIEW_BUTTONS(true);
  cx.set(self, "DEISGN_MAIN_VIEW_COLOR_TRANSFORM"_name,
         newColorTransform(cx, redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

// Every pixel takes the colour and keeps its alpha, as a setPixel per pixel would.
// NOTE: one colour transform (multipliers 0, offsets the colour) does that in one call
// instead of a script call per pixel; the pictures are up to 1880 pixels wide.
void AppSettings_static_updateColor(ClassClosure*, DisplayObject* bitmap_, uint32_t color_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue data = cx.get(bitmap_, "bitmapData"_name);
  ScriptValue area = cx.get(data, "rect"_name);
  ScriptValue paint = cx.construct(cx.lex("pryle.geom::ColorTransform"_name), 0.0, 0.0, 0.0, 1.0,
                                   double((color_ >> 16) & 0xFF), double((color_ >> 8) & 0xFF),
                                   double(color_ & 0xFF), 0.0);
  cx.call(data, "lock"_name);
  cx.call(data, "colorTransform"_name, area, paint);
  cx.call(data, "unlock"_name);
}

// The recogniser worker from the embedded copy; started by the exercise screen.
void AppSettings_static_loadVC(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  ScriptValue bytes = cx.construct(objectToValue(AssetFactoryClass::of(cx).VectorCollector()));
  cx.call(bytes, "uncompress"_name, s.COMPRESS_METHOD());
  ScriptValue domain = cx.get(cx.lex("pryle.system::WorkerDomain"_name), "current"_name);
  ScriptValue worker = cx.call(domain, "createWorker"_name, bytes, false);
  cx.set(objectToValue(s.mApp()), "mVCWorker"_name, worker);
}

}  // namespace qz::abc_app
