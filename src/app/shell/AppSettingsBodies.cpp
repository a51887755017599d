// Compiled bodies of AppSettings: the operations that set the configuration keys.
#include "app/AppSettings.h"
#include "app/GameManagerLoader.h"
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
// Every selector is written on each call, so the kind chosen before is switched off without a
// reset. With Kind::Gravity only USE_MATH_GRAVITY ends up true. A new kind needs an enumerator and
// a line of its own here, otherwise it could stay on beside another.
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

// Builds a new object on each call, so the sky's transform and the main view buttons' transform
// are never the same instance. Alpha is fixed at multiplier 1 and offset 0.
ScriptValue newColorTransform(AotBody& cx, double redMult, double greenMult, double blueMult, double redOffset,
                              double greenOffset, double blueOffset) {
  return cx.construct(cx.lex("pryle.geom::ColorTransform"_name), redMult, greenMult, blueMult, 1.0, redOffset,
                      greenOffset, blueOffset, 0.0);
}
}  // namespace

void AppSettings_static_enableTrainer(ClassClosure* self, MethodEnv*) {
  selectKind(AppSettingsClass(self), Kind::Trainer, true);
}
// The one selector that turns the global background off; the six others turn it on.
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

// Stores the values only: nothing is checked and no task manager is loaded. A caller that needs
// the matching manager at once goes through activateGameTypeBundle.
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

// The game type and mode, then the task manager of the new type.
void AppSettings_static_activateGameTypeBundle(ClassClosure* self, int32_t gameType_, int32_t mode_,
                                               bool showMathLocalization_, bool useDivisionMathLocalization_,
                                               bool showDecimalLocalization_, bool useMultiBoardInput_,
                                               MethodEnv* env) {
  // The settings have to be written before load(), which takes no arguments and so cannot be told
  // the new type and mode by this call.
  AppSettingsClass(self).activateGameType(gameType_, mode_, showMathLocalization_, useDivisionMathLocalization_,
                                          showDecimalLocalization_, useMultiBoardInput_);
  AotBody cx(env);
  GameManagerLoaderClass::of(cx).load();
}

// No range or type buttons, their sizes back to the defaults of a reset.
void AppSettings_static_initTaskTypesAndRanges(ClassClosure* self, MethodEnv*) {
  // Run this before building a new set of buttons. The add operations use the counts as the next
  // free slot, so flags and counts must be cleared together: with a type count left at 4, the next
  // added type would get no slot. Titles, font sizes and integer values are not cleared; they stay
  // in the slots that are switched off.
  AppSettingsClass s(self);
  s.RENDER_SIMPLE_RANGES(false);
  s.RENDER_SIMPLE_TYPES(false);
  s.NUMBER_OF_RANGES(0);
  s.NUMBER_OF_TASK_TYPES(0);
  s.USE_RANGE_1(false);
  s.USE_RANGE_2(false);
  s.USE_RANGE_3(false);
  s.USE_RANGE_4(false);
  s.USE_RANGE_5(false);
  s.USE_RANGE_6(false);
  s.USE_TASK_TYPE_1(false);
  s.USE_TASK_TYPE_2(false);
  s.USE_TASK_TYPE_3(false);
  s.USE_TASK_TYPE_4(false);
  // Both groups stay hidden until a set or add operation for that group shows it again.
  s.HIDE_TASK_RANGE_BUTTONS(true);
  s.HIDE_TASK_TYPE_BUTTONS(true);
  s.RANGE_BUTTON_AUTO_WIDTH(false);
  s.TYPE_BUTTON_AUTO_WIDTH(false);
  s.RANGE_BUTTON_X_GAP(30);
  s.TYPE_BUTTON_X_GAP(30);
  // Overwrites widths given through setRangeButtonSize and setTypeButtonSize, so those calls
  // belong after this one.
  s.RANGE_BUTTON_WIDTH(138);
  s.TYPE_BUTTON_WIDTH(172);
  s.RANGE_BUTTON_HEIGHT(80);
  s.TYPE_BUTTON_HEIGHT(80);
  s.RANGE_BUTTON_LEFT_RIGHT_PADDING(20);
  s.TYPE_BUTTON_LEFT_RIGHT_PADDING(20);
}

// Writes all six flags, so ranges from an earlier call do not linger. RENDER_SIMPLE_RANGES is left
// alone: after titled ranges it stays true unless initTaskTypesAndRanges has run in between.
void AppSettings_static_setRanges(ClassClosure* self, bool range1_, bool range2_, bool range3_, bool range4_,
                                  bool range5_, bool range6_, MethodEnv*) {
  AppSettingsClass s(self);
  s.USE_RANGE_1(range1_);
  s.USE_RANGE_2(range2_);
  s.USE_RANGE_3(range3_);
  s.USE_RANGE_4(range4_);
  s.USE_RANGE_5(range5_);
  s.USE_RANGE_6(range6_);
  // Each true counts as 1: ranges 1, 2 and 4 give 3. The add operations would then take slot index
  // 3, which is range 4 again, so adding on top of this is sound only when the ranges in use run
  // from the first without a gap.
  s.NUMBER_OF_RANGES(int32_t(range1_) + range2_ + range3_ + range4_ + range5_ + range6_);
  s.HIDE_TASK_RANGE_BUTTONS(false);
}

// The counterpart of setRanges for the four task types, with the same rule about gaps: types 1 and
// 3 give a count of 2, and the next added type would land on slot index 2, type 3.
void AppSettings_static_setTaskTypes(ClassClosure* self, bool type1_, bool type2_, bool type3_, bool type4_,
                                     MethodEnv*) {
  AppSettingsClass s(self);
  s.USE_TASK_TYPE_1(type1_);
  s.USE_TASK_TYPE_2(type2_);
  s.USE_TASK_TYPE_3(type3_);
  s.USE_TASK_TYPE_4(type4_);
  s.NUMBER_OF_TASK_TYPES(int32_t(type1_) + type2_ + type3_ + type4_);
  s.HIDE_TASK_TYPE_BUTTONS(false);
}

namespace {
// Slot k (0-based) of the titled type buttons: switched on with its title and font size.
void setTypeSlot(AppSettingsClass s, int32_t k, String* title, double fontSize) {
  // Slot k maps to the keys numbered k + 1. An index outside 0 to 3 writes nothing, which is what
  // lets the caller's count run past the last slot.
  switch (k) {
    case 0: s.USE_TASK_TYPE_1(true); s.TYPE_1_TITLE(title); s.TYPE_1_FONT_SIZE(fontSize); break;
    case 1: s.USE_TASK_TYPE_2(true); s.TYPE_2_TITLE(title); s.TYPE_2_FONT_SIZE(fontSize); break;
    case 2: s.USE_TASK_TYPE_3(true); s.TYPE_3_TITLE(title); s.TYPE_3_FONT_SIZE(fontSize); break;
    case 3: s.USE_TASK_TYPE_4(true); s.TYPE_4_TITLE(title); s.TYPE_4_FONT_SIZE(fontSize); break;
    default: break;
  }
}
// Slot k (0-based) of the titled range buttons; the int value only for integer ranges.
void setRangeSlot(AppSettingsClass s, int32_t k, String* title, double fontSize, const int32_t* intValue) {
  // With a null `intValue` the slot keeps whatever integer an earlier range left there. The
  // pointer is read during the call and not stored, so the caller may pass the address of a
  // parameter.
  switch (k) {
    case 0: s.USE_RANGE_1(true); s.RANGE_1_TITLE(title); s.RANGE_1_FONT_SIZE(fontSize); if (intValue) s.RANGE_1_INT_VALUE(*intValue); break;
    case 1: s.USE_RANGE_2(true); s.RANGE_2_TITLE(title); s.RANGE_2_FONT_SIZE(fontSize); if (intValue) s.RANGE_2_INT_VALUE(*intValue); break;
    case 2: s.USE_RANGE_3(true); s.RANGE_3_TITLE(title); s.RANGE_3_FONT_SIZE(fontSize); if (intValue) s.RANGE_3_INT_VALUE(*intValue); break;
    case 3: s.USE_RANGE_4(true); s.RANGE_4_TITLE(title); s.RANGE_4_FONT_SIZE(fontSize); if (intValue) s.RANGE_4_INT_VALUE(*intValue); break;
    case 4: s.USE_RANGE_5(true); s.RANGE_5_TITLE(title); s.RANGE_5_FONT_SIZE(fontSize); if (intValue) s.RANGE_5_INT_VALUE(*intValue); break;
    case 5: s.USE_RANGE_6(true); s.RANGE_6_TITLE(title); s.RANGE_6_FONT_SIZE(fontSize); if (intValue) s.RANGE_6_INT_VALUE(*intValue); break;
    default: break;
  }
}
}  // namespace

// One titled type button more; a fifth and later only counts.
void AppSettings_static_addSimpleTaskType(ClassClosure* self, String* title_, double fontSize_, MethodEnv*) {
  AppSettingsClass s(self);
  s.HIDE_TASK_TYPE_BUTTONS(false);
  s.RENDER_SIMPLE_TYPES(true);
  // The count is read as the slot index before it is raised: the first call after a reset fills
  // slot 0 and leaves the count at 1, the fourth fills slot 3. Raising it first would skip the
  // first button.
  setTypeSlot(s, s.NUMBER_OF_TASK_TYPES(), title_, fontSize_);
  s.NUMBER_OF_TASK_TYPES(s.NUMBER_OF_TASK_TYPES() + 1);
}

// Shares its slots and its count with addSimpleIntRange, so the two kinds of range can be mixed
// and appear in call order. The sixth call fills the last slot; further ones only raise the count.
void AppSettings_static_addDecimalRange(ClassClosure* self, String* title_, double fontSize_, MethodEnv*) {
  AppSettingsClass s(self);
  s.HIDE_TASK_RANGE_BUTTONS(false);
  s.RENDER_SIMPLE_RANGES(true);
  setRangeSlot(s, s.NUMBER_OF_RANGES(), title_, fontSize_, nullptr);
  s.NUMBER_OF_RANGES(s.NUMBER_OF_RANGES() + 1);
}

// The title with its first "%" replaced by the value.
void AppSettings_static_addSimpleIntRange(ClassClosure* self, String* title_, double fontSize_, int32_t intValue_,
                                          MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.HIDE_TASK_RANGE_BUTTONS(false);
  s.RENDER_SIMPLE_RANGES(true);
  // The number is turned into text first and then put in place of the mark: "1 - %" with 20
  // becomes "1 - 20". A title without "%" passes through unchanged, while the slot below still
  // receives the integer itself.
  String* title = cx.toStr(cx.call(cx.box(title_), "replace"_name, "%"_str, cx.box(cx.concat({intValue_}))));
  setRangeSlot(s, s.NUMBER_OF_RANGES(), title, fontSize_, &intValue_);
  s.NUMBER_OF_RANGES(s.NUMBER_OF_RANGES() + 1);
}

// Zero means keep the present width. Other values, negative ones included, are stored as they
// come, and the height is not touched.
void AppSettings_static_setRangeButtonSize(ClassClosure* self, double w_, MethodEnv*) {
  if (w_ != 0) AppSettingsClass(self).RANGE_BUTTON_WIDTH(w_);
}
void AppSettings_static_setTypeButtonSize(ClassClosure* self, double w_, MethodEnv*) {
  if (w_ != 0) AppSettingsClass(self).TYPE_BUTTON_WIDTH(w_);
}

// There is no counterpart that leaves bundle mode. The star threshold is overwritten on each call,
// whatever it held before.
void AppSettings_static_enableBundleMode(ClassClosure* self, MethodEnv*) {
  AppSettingsClass s(self);
  s.BUNDLE_MODE(true);
  s.NUMBER_OF_STARS_TO_UNLOCK_STAR_BUTTON(32);
}

// Copies the design's promo colour at the time of the call, so that colour has to be set
// beforehand; a later change to it does not reach PROMO_IMAGE_BG_COLOR.
void AppSettings_static_enablePromoImageMode(ClassClosure* self, MethodEnv*) {
  AppSettingsClass s(self);
  s.PROMO_IMAGE_MODE(true);
  s.PROMO_IMAGE_BG_COLOR(s.DESIGN_PROMO_IMAGE_BG_COLOR());
}

// A null path is handled like an empty one; the pointer is tested before its length is read.
void AppSettings_static_enableScreenShots(ClassClosure* self, String* savePath_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.ENABLE_SCREEN_SHOTS(true);
  // NOTE: the empty path keeps its meaning, the build's default folder; the folder is a name relative to the
  // application's storage, resolved where the pictures are written.
  s.SCREEN_SHOT_PATH(savePath_ && savePath_->length() ? savePath_ : cx.str("App Screenshots/"_str));
}

// Spreads three colours over ten keys: the background also becomes the button text, and the button
// colour also fills the multi-app, sling, split and border keys. Every one of them is overwritten,
// so single exceptions are set after this call. The operations that derive colours from the
// background or the buttons also belong after it.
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

namespace {
// Each of red, green and blue: (channel + offset) x multiplier, held to 0 ... 255 and truncated.
uint32_t passChannels(uint32_t color, double redMult, double greenMult, double blueMult, double redOffset,
                      double greenOffset, double blueOffset) {
  auto channel = [](uint32_t c, double mult, double offset) {
    double v = (double(c) + offset) * mult;
    // The offset is added before the multiplication: 200 with offset 20 and multiplier 1.1 gives
    // 242. The limits are applied while the value is still a double: 250 would reach 297 and is
    // held to 255, and 10 with offset -30 gives -22 and is held to 0. Unlimited, a channel would
    // spill into its neighbour when the three are joined.
    return v < 0 ? 0u : v > 255 ? 255u : uint32_t(aotDoubleToInt32(v));
  };
  // Bits above the lowest 24 are masked away, so an alpha byte in `color` does not survive.
  return channel((color >> 16) & 0xFF, redMult, redOffset) << 16 |
         channel((color >> 8) & 0xFF, greenMult, greenOffset) << 8 | channel(color & 0xFF, blueMult, blueOffset);
}
// Two thirds of each channel, truncated: the border of the bundle's side buttons.
uint32_t sideBorder(uint32_t color) {
  // Doubling before the division keeps the rounding loss below one step: 200 gives 133, where
  // dividing first would give 132. As a whole colour, 0xFF8A5C becomes 0xAA5C3D.
  auto channel = [](uint32_t c) { return (c + c) / 3; };
  return channel((color >> 16) & 0xFF) << 16 | channel((color >> 8) & 0xFF) << 8 | channel(color & 0xFF);
}
}  // namespace

void AppSettings_static_setAuxiliaryButtonColor(ClassClosure* self, double redMult_, double greenMult_,
                                                double blueMult_, double redOffset_, double greenOffset_,
                                                double blueOffset_, MethodEnv*) {
  AppSettingsClass s(self);
  // Derived from the main background as it is now, and not updated when that changes. With
  // background 0xFFF8EE, multipliers of 1 and offsets of -10 the result is 0xF5EEE4.
  s.DESIGN_AUXILIARY_BUTTON_COLOR(
      passChannels(s.DESIGN_MAIN_BG_COLOR(), redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

void AppSettings_static_setAuxiliaryButtonDownColor(ClassClosure* self, double redMult_, double greenMult_,
                                                    double blueMult_, double redOffset_, double greenOffset_,
                                                    double blueOffset_, MethodEnv*) {
  AppSettingsClass s(self);
  // The source is the normal button colour, not the background used for the resting state and not
  // the pressed button colour. It must be set before this call.
  s.DESIGN_AUXILIARY_BUTTON_DOWN_COLOR(
      passChannels(s.DESIGN_BUTTON_COLOR(), redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

// The first application of a bundle gets its button; the side buttons' borders follow the button colours.
void AppSettings_static_enableMultiAppBundle(ClassClosure* self, String* mainAppButtonTitle_, double fontSize_,
                                             double fontLeading_, double titleXAdjustment_, bool enableScrolling_,
                                             MethodEnv*) {
  // Application 1 is described here and has no switch of its own in this operation; the others are
  // turned on one at a time through enableAdditionalApp.
  AppSettingsClass s(self);
  s.MULTI_APP_BUNDLE(true);
  s.APP1_BUTTON_TITLE(mainAppButtonTitle_);
  s.APP1_BUTTON_FONT_SIZE(fontSize_);
  s.APP1_BUTTON_FONT_LEADING(fontLeading_);
  s.APP1_BUTTON_TITLE_X_ADJUSTMENT(titleXAdjustment_);
  s.ENABLE_MULTI_APP_BUNDLE_SCROLLING(enableScrolling_);
  // Written only when scrolling is on. A later call with scrolling off leaves the margin at -2
  // instead of restoring the earlier value.
  if (enableScrolling_) s.MULTI_APP_BUTTON_MARGIN(-2);
  // Both borders are computed once from the current button colours, so the colours have to be
  // final before the bundle is enabled.
  s.DESIGN_SIDE_BUTTON_BORDER(sideBorder(s.DESIGN_BUTTON_COLOR()));
  s.DESIGN_SIDE_BUTTON_ACTIVE_BORDER(sideBorder(s.DESIGN_BUTTON_DOWN_COLOR()));
}

// Applications 2 to 21 of a bundle; any other number changes nothing.
void AppSettings_static_enableAdditionalApp(ClassClosure* self, int32_t appNumber_, String* buttonTitle_,
                                            double fontSize_, double fontLeading_, double titleXAdjustment_,
                                            MethodEnv*) {
  AppSettingsClass s(self);
// Each application has keys of its own whose names contain its number, so the number must be
// pasted in at compile time and cannot be a loop variable. QZ_ENABLE_APP(7) writes the APP7_ keys.
// The macro supplies its own break, so the cases do not run into each other.
#define QZ_ENABLE_APP(n)                               \
  case n:                                              \
    s.APP##n##_ENABLED(true);                          \
    s.APP##n##_BUTTON_TITLE(buttonTitle_);             \
    s.APP##n##_BUTTON_FONT_SIZE(fontSize_);            \
    s.APP##n##_BUTTON_FONT_LEADING(fontLeading_);      \
    s.APP##n##_BUTTON_TITLE_X_ADJUSTMENT(titleXAdjustment_); \
    break;
  // Number 1 also falls to the default branch, since enableMultiAppBundle fills its keys.
  switch (appNumber_) {
    QZ_ENABLE_APP(2) QZ_ENABLE_APP(3) QZ_ENABLE_APP(4) QZ_ENABLE_APP(5) QZ_ENABLE_APP(6) QZ_ENABLE_APP(7)
    QZ_ENABLE_APP(8) QZ_ENABLE_APP(9) QZ_ENABLE_APP(10) QZ_ENABLE_APP(11) QZ_ENABLE_APP(12) QZ_ENABLE_APP(13)
    QZ_ENABLE_APP(14) QZ_ENABLE_APP(15) QZ_ENABLE_APP(16) QZ_ENABLE_APP(17) QZ_ENABLE_APP(18) QZ_ENABLE_APP(19)
    QZ_ENABLE_APP(20) QZ_ENABLE_APP(21)
    default: break;
  }
#undef QZ_ENABLE_APP
}

// Switch and colour are set together, so the custom border never comes on with a colour from an
// earlier use.
void AppSettings_static_enableCustomAuxiliaryButtonBorderColor(ClassClosure* self, uint32_t newColor_, MethodEnv*) {
  AppSettingsClass s(self);
  s.DESIGN_AUXILIARY_BUTTON_ENABLE_CUSTOM_BORDER_COLOR(true);
  s.DESIGN_AUXILIARY_BUTTON_CUSTOM_BORDER_COLOR(newColor_);
}

// The display object is handed over as it is, with no null test, and the switch is turned on in
// either case. The caller has to pass a finished object.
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
  // The key is addressed by name at run time, so the spelling here has to match the property
  // exactly as declared; a rename must cover both places. A second call replaces the earlier
  // transform as a whole.
  cx.set(self, "DEISGN_SKY_BG_COLOR_TRANSFORM"_name,
         newColorTransform(cx, redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

void AppSettings_static_enableColorTranformOfMainViewButtons(ClassClosure* self, double redMult_, double greenMult_,
                                                             double blueMult_, double redOffset_, double greenOffset_,
                                                             double blueOffset_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  s.DESIGN_ENABLE_COLOR_TRANSFORM_OF_MAIN_VIEW_BUTTONS(true);
  // Kept under a property separate from the sky's, so the two tints can be set in either order and
  // changed independently.
  cx.set(self, "DEISGN_MAIN_VIEW_COLOR_TRANSFORM"_name,
         newColorTransform(cx, redMult_, greenMult_, blueMult_, redOffset_, greenOffset_, blueOffset_));
}

// The recogniser worker from the embedded copy; started by the exercise screen.
void AppSettings_static_loadVC(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  ScriptValue bytes = cx.construct(objectToValue(AssetFactoryClass::of(cx).VectorCollector()));
  // Unpacks the bytes in place, so it must come before createWorker, which receives the same
  // object. COMPRESS_METHOD has to match the way the embedded copy was packed.
  cx.call(bytes, "uncompress"_name, s.COMPRESS_METHOD());
  ScriptValue domain = cx.get(cx.lex("pryle.system::WorkerDomain"_name), "current"_name);
  ScriptValue worker = cx.call(domain, "createWorker"_name, bytes, false);
  // The worker is only stored on the running application, which must therefore already be set in
  // mApp. Each call creates another worker and replaces the stored one.
  cx.set(objectToValue(s.mApp()), "mVCWorker"_name, worker);
}

}  // namespace qz::abc_app
