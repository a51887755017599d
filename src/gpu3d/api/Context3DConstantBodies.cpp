// The constructors of the constant classes of pryle.display3D: nothing beyond the base's; the class
// initialisers store the declared constants.

#include "apilib/Context3DBlendFactor.h"
#include "apilib/Context3DClearMask.h"
#include "apilib/Context3DCompareMode.h"
#include "apilib/Context3DProfile.h"
#include "apilib/Context3DProgramType.h"
#include "apilib/Context3DRenderMode.h"
#include "apilib/Context3DStencilAction.h"
#include "apilib/Context3DTextureFormat.h"
#include "apilib/Context3DTriangleFace.h"
#include "apilib/Context3DVertexBufferFormat.h"
#include "apilib/Context3DWrapMode.h"
#include "apilib/Context3DTextureFilter.h"
#include "apilib/Context3DMipFilter.h"
#include "apilib/Context3DBufferUsage.h"
#include "apilib/Context3DFillMode.h"

namespace qz::abc_apilib {

using namespace as;

// public function Context3DBlendFactor() {}
void Context3DBlendFactor_ctor(Context3DBlendFactor, MethodEnv*) {}
// public function Context3DClearMask() {}
void Context3DClearMask_ctor(Context3DClearMask, MethodEnv*) {}
// public function Context3DCompareMode() {}
void Context3DCompareMode_ctor(Context3DCompareMode, MethodEnv*) {}
// public function Context3DProfile() {}
void Context3DProfile_ctor(Context3DProfile, MethodEnv*) {}
// public function Context3DProgramType() {}
void Context3DProgramType_ctor(Context3DProgramType, MethodEnv*) {}
// public function Context3DRenderMode() {}
void Context3DRenderMode_ctor(Context3DRenderMode, MethodEnv*) {}
// public function Context3DStencilAction() {}
void Context3DStencilAction_ctor(Context3DStencilAction, MethodEnv*) {}
// public function Context3DTextureFormat() {}
void Context3DTextureFormat_ctor(Context3DTextureFormat, MethodEnv*) {}
// public function Context3DTriangleFace() {}
void Context3DTriangleFace_ctor(Context3DTriangleFace, MethodEnv*) {}
// public function Context3DVertexBufferFormat() {}
void Context3DVertexBufferFormat_ctor(Context3DVertexBufferFormat, MethodEnv*) {}
// public function Context3DWrapMode() {}
void Context3DWrapMode_ctor(Context3DWrapMode, MethodEnv*) {}
// public function Context3DTextureFilter() {}
void Context3DTextureFilter_ctor(Context3DTextureFilter, MethodEnv*) {}
// public function Context3DMipFilter() {}
void Context3DMipFilter_ctor(Context3DMipFilter, MethodEnv*) {}
// public function Context3DBufferUsage() {}
void Context3DBufferUsage_ctor(Context3DBufferUsage, MethodEnv*) {}
// public function Context3DFillMode() {}
void Context3DFillMode_ctor(Context3DFillMode, MethodEnv*) {}

}  // namespace qz::abc_apilib
