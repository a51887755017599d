// Compiled bodies of this build's configuration.
#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/shell/AppConfigRows.h"

namespace qz::abc_app {
using namespace as;

// The build's design, in the order the keys copy each other.
void AppConfig_ctor(AppConfig self, MethodEnv* env) {
  // The base constructor runs first and the settings are filled after it.
  // AppConfigDragAndDrop_ctor chains to this class in the same way and then sets only its own
  // storage suffix, so a design change made here reaches that build too.
  AotBody cx(env);
  RangeAndTypeButtonRenderer::constructSuper(env, self);
  AppSettingsClass s = AppSettingsClass::of(cx);
  s.IS_IOS(true);
  // The casts check nothing, so CustomBackground has to name a class whose instances are display
  // objects. The settings receive the built instance, not the class.
  s.activateCustomBitmapBackground(
      static_cast<DisplayObject*>(valueObject(cx.construct(objectToValue(AppConfigClass::of(cx).CustomBackground())))));
  // The drag-and-drop build replaces this value with "_43" after its super constructor. A suffix
  // written any later than the constructor chain would override that choice.
  s.UNIQUE_SHARED_OBJECT_SUFFIX(cx.str("_25"_str));
  // Has to stay ahead of the copies below: it fills the background, button, border and pressed
  // colours that they read back. Button text and borders already follow from this call, so a
  // different colour for one of them must be set after it.
  s.setBackgroundAndMainButtonColors(0xFFF8EE, 0xFF8A5C, 0x35B0AB);
  // Three multipliers for red, green and blue come first, then the three offsets in the same
  // order. Alpha is not a parameter here or in the sky call.
  s.enableColorTranformOfMainViewButtons(1.1, 1.1, 1.1, 150, -30, -130);
  s.enableColorTranformOfSkyBackground(1.4, 1.5, 1.5, 70, -80, -140);
  s.DESIGN_AUXILIARY_BUTTON_TEXT_COLOR(0x939393);
  s.DESIGN_AUXILIARY_BUTTON_COLOR(0xF3EDE3);
  // Reads the border colour as it stands at this moment, 0xFF8A5C from the call above. The
  // auxiliary border holds a copy and would not follow a later change of the button border.
  s.enableCustomAuxiliaryButtonBorderColor(s.DESIGN_BUTTON_BORDER_COLOR());
  s.DESIGN_MULTIAPP_BUTTON_USE_REGULAR_BUTTON_BORDER_SETTINGS(false);
  s.DESIGN_AUXILIARY_BUTTON_DOWN_COLOR(0xECEBA7);
  s.DESIGN_REVERT_BACK_BUTTON_COLORS_IN_NOTEPAD(false);
  // From here the order counts: the border takes the button colour first, and the split button's
  // border then copies that border.
  s.DESIGN_BUTTON_BORDER_COLOR(s.DESIGN_BUTTON_COLOR());
  s.DESIGN_BUTTON_DOWN_BORDER_COLOR(s.DESIGN_BUTTON_DOWN_COLOR());
  s.DESIGN_SPLIT_BUTTON_COLOR(s.DESIGN_BUTTON_COLOR());
  s.DESIGN_SPLIT_BUTTON_BORDER_COLOR(s.DESIGN_BUTTON_BORDER_COLOR());
  s.DESIGN_INFO_VIEW_COPYRIGHT_TEXT_COLOR(0x939393);
  s.DESIGN_INFO_VIEW_USE_BUTTON_BORDER(false);
  s.DESIGN_INFO_VIEW_BORDER_THICKNESS(8);
  s.DESIGN_RAM_PAINT_COLOR(0xC63F2D);
  s.DESIGN_BUTTON_TEXT_COLOR(s.DESIGN_MAIN_BG_COLOR());
  s.DESIGN_MULTIAPP_BUTTON_COLOR(s.DESIGN_BUTTON_COLOR());
  s.DESIGN_NEW_SLING_COLOR(s.DESIGN_BUTTON_COLOR());
  s.DESIGN_ENABLE_MAIN_VIEW_BUTTONS_BG(true);
  s.DESIGN_ENABLE_MAIN_VIEW_BUTTONS_BG_COLOR(0xFFFFFF);
  s.DESIGN_ERROR_AND_WARNING_COLOR(0xC43034);
}

// The build's switches: development aids in debugger builds, and always the bundle.
void AppConfig_config(AppConfig, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  if (aotValueToBoolean(cx.get(cx.lex("pryle.system::Capabilities"_name), "isDebugger"_name))) {
    s.INCREMENT_PROGRESS_ON_RETURN_TO_MAIN(true);
    s.enableScreenShots(cx.str(""_str));
    s.GENERATE_RANDOM_PROGRESS(true);
  }
  // Stands outside the debugger test, so release builds get it as well. It also sets the star
  // count for the star button, so another threshold has to be written after this call.
  s.enableBundleMode();
}

// The grid's sizes are set before the first row is added. The rows carry no button number, so
// their order has to match the numbering of the onBundleBtn handlers.
void addBundleRows(AotBody& cx, DisplayObject* view_, std::initializer_list<BundleRow> rows) {
  ScriptValue view = cx.box(static_cast<ScriptObject*>(view_));
  cx.call(view, "setButtonVSpace"_name, 5);
  cx.call(view, "setButtonHeight"_name, 75);
  cx.call(view, "setMainButtonWidth"_name, 1000);
  cx.call(view, "setSideButtonWidth"_name, 200);
  cx.call(view, "setTitleFontSize"_name, 40);
  cx.call(view, "setStarCountFontSize"_name, 35);
  for (const BundleRow& r : rows) {
    cx.call(view, "addDialogButtonNextLine"_name, r.title, r.trainer, r.shot, r.gravity, r.trick, 0);
  }
}

// The selection screen's nine buttons: title and the four storage suffixes of each.
void AppConfig_addBundleButtons(AppConfig, DisplayObject* view_, MethodEnv* env) {
  AotBody cx(env);
  // Row n uses the suffixes 2n-1, 2n, 2n+19 and 2n+20; row 3 gives 5, 6, 25, 26. No suffix occurs
  // twice, which keeps the progress of the 36 combinations apart. Renumbering a row would connect
  // it to another row's stored progress.
  addBundleRows(cx, view_,
                {
                    {"Multiplication tables for 2, 3, 4, 5, 10"_str, 1, 2, 21, 22},
                    {"Multiplication tables for 6, 7, 8, 9"_str, 3, 4, 23, 24},
                    {"Multiplication tables up to 10×10"_str, 5, 6, 25, 26},
                    {"Multiplication tables up to 12×12"_str, 7, 8, 27, 28},
                    {"Multiply by a multiple of ten"_str, 9, 10, 29, 30},
                    {"Multiply one-digit numbers by two-digit numbers"_str, 11, 12, 31, 32},
                    {"Multiply one-digit numbers by three-digit numbers"_str, 13, 14, 33, 34},
                    {"Multiply three 1-digit numbers"_str, 15, 16, 35, 36},
                    {"Multiply numbers ending in zeroes"_str, 17, 18, 37, 38},
                });
}

namespace {
// The mode each of the nine buttons starts (buttons 5 and 9 start 68 and 64).
constexpr int32_t kBundleModes[] = {60, 61, 62, 63, 68, 65, 66, 67, 64};
// `button` counts from 1 and is not checked: the table has nine entries, so only 1 to 9 may be
// passed. Button 6 reads index 5 and starts mode 65.
void startBundleApp(AppConfig self, int32_t button) {
  // All nine buttons share game type 25 and the same four flags; the mode is the only difference
  // between them.
  self.onButtonClick(25, kBundleModes[button - 1], true, false, false, false);
}
}  // namespace

void AppConfig_onBundleBtn1Click(AppConfig self, MethodEnv*) { startBundleApp(self, 1); }
void AppConfig_onBundleBtn2Click(AppConfig self, MethodEnv*) { startBundleApp(self, 2); }
void AppConfig_onBundleBtn3Click(AppConfig self, MethodEnv*) { startBundleApp(self, 3); }
void AppConfig_onBundleBtn4Click(AppConfig self, MethodEnv*) { startBundleApp(self, 4); }
// Mode 68 belongs to the row "Multiply by a multiple of ten", and mode 64 to row 9, "Multiply
// numbers ending in zeroes". Moving either row means moving its entry in kBundleModes too.
void AppConfig_onBundleBtn5Click(AppConfig self, MethodEnv*) { startBundleApp(self, 5); }
void AppConfig_onBundleBtn6Click(AppConfig self, MethodEnv*) { startBundleApp(self, 6); }
void AppConfig_onBundleBtn7Click(AppConfig self, MethodEnv*) { startBundleApp(self, 7); }
void AppConfig_onBundleBtn8Click(AppConfig self, MethodEnv*) { startBundleApp(self, 8); }
void AppConfig_onBundleBtn9Click(AppConfig self, MethodEnv*) { startBundleApp(self, 9); }
// Buttons 10 to 20 start nothing in this build.
void AppConfig_onBundleBtn10Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn11Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn12Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn13Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn14Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn15Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn16Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn17Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn18Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn19Click(AppConfig, MethodEnv*) {}
void AppConfig_onBundleBtn20Click(AppConfig, MethodEnv*) {}

}  // namespace qz::abc_app
