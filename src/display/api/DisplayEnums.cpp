// The constant classes of pryle.display (display_enums.as): their script
// defines them; their constructors do what Object's does, nothing. The
// class initialisers the block writes store the constants.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "apilib/ActionScriptVersion.h"
#include "apilib/BlendMode.h"
#include "apilib/ColorCorrection.h"
#include "apilib/ColorCorrectionSupport.h"
#include "apilib/FocusDirection.h"
#include "apilib/PixelSnapping.h"
#include "apilib/SWFVersion.h"
#include "apilib/StageAlign.h"
#include "apilib/StageAspectRatio.h"
#include "apilib/StageDisplayState.h"
#include "apilib/StageOrientation.h"
#include "apilib/StageQuality.h"
#include "apilib/StageScaleMode.h"
#include "apilib/display_enums_script.h"
#include "apilib_block.h"
#include "player/api/ApiScripts.h"
#include "vm/exec/AotFrame.h"

namespace qz::abc_apilib {

void display_enums_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  const int32_t classes[] = {kClass_BlendMode,         kClass_PixelSnapping,     kClass_StageAlign,
                             kClass_StageAspectRatio,  kClass_StageOrientation,  kClass_StageQuality,
                             kClass_StageScaleMode,    kClass_StageDisplayState, kClass_ColorCorrection,
                             kClass_ColorCorrectionSupport, kClass_SWFVersion,  kClass_ActionScriptVersion,
                             kClass_FocusDirection};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self, env, c, slot++, {object});
}

void BlendMode_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void PixelSnapping_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageAlign_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageAspectRatio_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageOrientation_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageQuality_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageScaleMode_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void StageDisplayState_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ColorCorrection_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ColorCorrectionSupport_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void SWFVersion_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ActionScriptVersion_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void FocusDirection_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_apilib

#endif  // the API block
