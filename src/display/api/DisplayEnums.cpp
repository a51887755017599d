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

namespace qz::abc_apilib {

void BlendMode_ctor(as::BlendMode, MethodEnv*) {}
void PixelSnapping_ctor(as::PixelSnapping, MethodEnv*) {}
void StageAlign_ctor(as::StageAlign, MethodEnv*) {}
void StageAspectRatio_ctor(as::StageAspectRatio, MethodEnv*) {}
void StageOrientation_ctor(as::StageOrientation, MethodEnv*) {}
void StageQuality_ctor(as::StageQuality, MethodEnv*) {}
void StageScaleMode_ctor(as::StageScaleMode, MethodEnv*) {}
void StageDisplayState_ctor(as::StageDisplayState, MethodEnv*) {}
void ColorCorrection_ctor(as::ColorCorrection, MethodEnv*) {}
void ColorCorrectionSupport_ctor(as::ColorCorrectionSupport, MethodEnv*) {}
void SWFVersion_ctor(as::SWFVersion, MethodEnv*) {}
void ActionScriptVersion_ctor(as::ActionScriptVersion, MethodEnv*) {}
void FocusDirection_ctor(as::FocusDirection, MethodEnv*) {}

}  // namespace qz::abc_apilib

#endif  // the API block
