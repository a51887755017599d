// Compiled bodies of the drag-and-drop build's configuration.
#include "app/AppConfigDragAndDrop.h"
#include "app/AppSettings.h"
#include "app/shell/AppConfigRows.h"

namespace qz::abc_app {
using namespace as;

// This build's design, with a progress store of its own: its options are other tasks under the same suffixes.
void AppConfigDragAndDrop_ctor(AppConfigDragAndDrop self, MethodEnv* env) {
  AotBody cx(env);
  AppConfig::constructSuper(env, self);
  AppSettingsClass::of(cx).UNIQUE_SHARED_OBJECT_SUFFIX(cx.str("_43"_str));
}

// The bundle, and the drag-and-drop screen with its spoken words (English, the settings' default). The
// drag-and-drop kind takes the trick shot's place in the game-kind dialog, which lays out six kinds.
void AppConfigDragAndDrop_config(AppConfigDragAndDrop self, MethodEnv* env) {
  AotBody cx(env);
  self.super_config(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  s.ENABLE_DRAG_N_DROP_MODE(true);
  s.WITH_SELECTION_BUTTON_FOR_DRAG_N_DROP(true);
  s.WITH_SELECTION_BUTTON_FOR_TRICK_SHOT(false);
}

// Six options, one a row: the task with the result, the second or the first number hidden.
void AppConfigDragAndDrop_addBundleButtons(AppConfigDragAndDrop, DisplayObject* view_, MethodEnv* env) {
  AotBody cx(env);
  addBundleRows(cx, view_,
                {
                    {"Adding up to 10: 3 + 4 = ?"_str, 1, 2, 21, 22},
                    {"Adding up to 10: 3 + ? = 7"_str, 3, 4, 23, 24},
                    {"Adding up to 10: ? + 4 = 7"_str, 5, 6, 25, 26},
                    {"Subtracting up to 10: 7 - 4 = ?"_str, 7, 8, 27, 28},
                    {"Subtracting up to 10: 7 - ? = 3"_str, 9, 10, 29, 30},
                    {"Subtracting up to 10: ? - 4 = 3"_str, 11, 12, 31, 32},
                });
}

namespace {
// Option n starts the remade mode 214 + n of the generic game type: 215 to 217 add, 218 to 220 subtract.
void startDragAndDropOption(AppConfigDragAndDrop self, int32_t n) {
  self.onButtonClick(AppSettings::GAME_TYPE_043_GENERIC_REMAKE, 214 + n, false, false, false, false);
}
}  // namespace

void AppConfigDragAndDrop_onBundleBtn1Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 1); }
void AppConfigDragAndDrop_onBundleBtn2Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 2); }
void AppConfigDragAndDrop_onBundleBtn3Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 3); }
void AppConfigDragAndDrop_onBundleBtn4Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 4); }
void AppConfigDragAndDrop_onBundleBtn5Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 5); }
void AppConfigDragAndDrop_onBundleBtn6Click(AppConfigDragAndDrop self, MethodEnv*) { startDragAndDropOption(self, 6); }
// Buttons 7 to 9 start nothing in this build.
void AppConfigDragAndDrop_onBundleBtn7Click(AppConfigDragAndDrop, MethodEnv*) {}
void AppConfigDragAndDrop_onBundleBtn8Click(AppConfigDragAndDrop, MethodEnv*) {}
void AppConfigDragAndDrop_onBundleBtn9Click(AppConfigDragAndDrop, MethodEnv*) {}

}  // namespace qz::abc_app
