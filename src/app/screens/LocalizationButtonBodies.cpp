// Compiled bodies of LocalizationButton, the notation switch of the info screen.
#include "app/AppSettings.h"
#include "app/ButtonRenderer.h"
#include "app/GameEngine.h"
#include "app/LocalizationButton.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/OptionButtonManager.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


}  // namespace

// Shows one of two pictures, left lit or right lit, for the setting that mType selects, and flips
// that setting on request. The value itself lives in Main, not here, so both redrawing and
// flipping end in setVisibleImage, which reads it afresh. The type must be stored before the first
// updateImages, because rendering depends on it.
void LocalizationButton_ctor(LocalizationButton self, int32_t type_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mType(type_);
  self.updateImages();
}

// Pictures drawn anew, so that colours changed since take effect.
void LocalizationButton_updateImages(LocalizationButton self, MethodEnv* env) {
  AotBody cx(env);
  ButtonRendererClass renderer = ButtonRendererClass::of(cx);
  // Empties the whole child list; otherwise each redraw would stack two more pictures on the old
  // ones.
  cx.call(self, "removeChildren"_name, 0, 0x7FFFFFFF);
  self.mLeftSelected(renderer.renderLocalizationButton(ButtonRenderer::SWITCH_BUTTON_LEFT_ON, self.mType()));
  // Both pictures start hidden, so an unknown type, for which setVisibleImage returns early, shows
  // nothing.
  cx.set(shown(self.mLeftSelected()), "visible"_name, false);
  cx.call(self, "addChild"_name, shown(self.mLeftSelected()));
  self.mRightSelected(renderer.renderLocalizationButton(ButtonRenderer::SWITCH_BUTTON_RIGHT_ON, self.mType()));
  cx.set(shown(self.mRightSelected()), "visible"_name, false);
  cx.call(self, "addChild"_name, shown(self.mRightSelected()));
  self.setVisibleImage();
}

void LocalizationButton_setVisibleImage(LocalizationButton self, MethodEnv* env) {
  AotBody cx(env);
  Main app = AppSettingsClass::of(cx).mApp();
  int32_t value = 0;
  if (self.mType() == LocalizationButton::TYPE_DECIMAL_SIGN) value = app.mDecimalLocalization();
  else if (self.mType() == LocalizationButton::TYPE_MATH_SIGN) value = app.mMathLocalization();
  else return;
  // Exactly one picture shows: 1 lights the left, any other value the right.
  cx.set(shown(self.mLeftSelected()), "visible"_name, value == 1);
  cx.set(shown(self.mRightSelected()), "visible"_name, value != 1);
}

// Flips the setting (stored and saved by GameEngine), then the option row redraws its labels in the new notation.
void LocalizationButton_switchLocalization(LocalizationButton self, MethodEnv* env) {
  AotBody cx(env);
  Main app = AppSettingsClass::of(cx).mApp();
  if (self.mType() == LocalizationButton::TYPE_DECIMAL_SIGN) {
    // 1 becomes 2, and anything else becomes 1.
    app.mGameEngine().setDecimalLocalization(app.mDecimalLocalization() == 1 ? 2 : 1);
  } else if (self.mType() == LocalizationButton::TYPE_MATH_SIGN) {
    app.mGameEngine().setMathLocalization(app.mMathLocalization() == 1 ? 2 : 1);
  }
  // Must follow the engine call, as it reads the new value back from Main.
  self.setVisibleImage();
  app.mMainView().mOptionButtonManager().updateButtons();
}

}  // namespace qz::abc_app
