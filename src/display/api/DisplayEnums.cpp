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
#include "apilib_block.h"

namespace qz::abc_apilib {
using namespace as;

void BlendMode_ctor(BlendMode, MethodEnv*) {}
void PixelSnapping_ctor(PixelSnapping, MethodEnv*) {}
void StageAlign_ctor(StageAlign, MethodEnv*) {}
void StageAspectRatio_ctor(StageAspectRatio, MethodEnv*) {}
void StageOrientation_ctor(StageOrientation, MethodEnv*) {}
void StageQuality_ctor(StageQuality, MethodEnv*) {}
void StageScaleMode_ctor(StageScaleMode, MethodEnv*) {}
void StageDisplayState_ctor(StageDisplayState, MethodEnv*) {}
void ColorCorrection_ctor(ColorCorrection, MethodEnv*) {}
void ColorCorrectionSupport_ctor(ColorCorrectionSupport, MethodEnv*) {}
void SWFVersion_ctor(SWFVersion, MethodEnv*) {}
void ActionScriptVersion_ctor(ActionScriptVersion, MethodEnv*) {}
void FocusDirection_ctor(FocusDirection, MethodEnv*) {}

}  // namespace qz::abc_apilib

#endif  // the API block
