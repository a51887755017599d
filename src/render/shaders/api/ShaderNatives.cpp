// The natives and compiled bodies of the shader classes (shaders.as):
// Shader, ShaderData, ShaderInput, ShaderParameter and ShaderFilter. Shader
// byte code is kept nowhere and compiled into no program, so a shader
// filter refuses every use that needs one unless a program source is
// installed (render/shaders/ShaderJobs.h).
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <string>

#include "apilib/BitmapFilter.h"
#include "apilib/Shader.h"
#include "apilib/ShaderData.h"
#include "apilib/ShaderFilter.h"
#include "apilib/ShaderInput.h"
#include "apilib/ShaderParameter.h"
#include "apilib/ShaderParameterType.h"
#include "apilib/ShaderPrecision.h"
#include "apilib/shader_filter_script.h"
#include "apilib/shaders_script.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/filters/ShaderFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "render/shaders/ShaderJobs.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using filters::ShaderFilterRecord;
using namespace qz::bitmapscript;

namespace {

constexpr int32_t kNoByteCode = 2171;

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

[[noreturn]] void invalidParameter(MethodEnv* env) {
  raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::InvalidParameter));
}

[[noreturn]] void noByteCode(MethodEnv* env) { topOf(env)->throwPlayerError(BuiltinClass::ArgumentError, kNoByteCode); }

ShaderFilterRecord& shaderRecord(BitmapFilterObject* self) { return static_cast<ShaderFilterRecord&>(*self->record); }

// An extension edge of a Rectangle: clamped and rounded to nearest, ties to even.
int32_t edgeOf(double v) {
  bitmap::ScriptRect r{v, 0, 0, 0};
  return bitmap::rectangleToSRECT(r).xmin;
}

void setExtensions(MethodEnv* env, BitmapFilterObject* self, const SRECT& e) {
  if (e.xmin < 0 || e.xmax < 0 || e.ymin < 0 || e.ymax < 0)
    raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::IndexOutOfBounds));
  shaderRecord(self).extension = e;
}

}  // namespace

void shaders_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  const int32_t classes[] = {kClass_ShaderPrecision, kClass_ShaderParameterType, kClass_ShaderData,
                             kClass_ShaderInput,     kClass_ShaderParameter,     kClass_Shader};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self, env, c, slot++, {object});
}

void shader_filter_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_ShaderFilter, 0, {object, apiBaseClass(env, kClass_BitmapFilter)});
}

void ShaderPrecision_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ShaderParameterType_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// ---- ShaderData, ShaderInput, ShaderParameter ------------------------------------------------------

void ShaderData_ctor(ScriptObject* self, ByteArrayObject* byteCode_, MethodEnv* env) {
  AotFrame frame(env);
  ShaderData__setByteCode(self, byteCode_, env);
}

// Nothing of the byte code is recorded: no compiler to programs exists.
void ShaderData__setByteCode(ScriptObject*, ByteArrayObject* code_, MethodEnv* env) {
  if (!code_) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NullParameter, "byteCode"));
}

void ShaderInput_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

ScriptValue ShaderInput_get_input(ScriptObject* self, MethodEnv*) { return ShaderInput_::get__input(self); }

void ShaderInput_set_input(ScriptObject* self, ScriptValue value_, MethodEnv* env) {
  bool usable = BitmapDataObject::ofValue(value_) || ByteArrayObject::ofValue(value_) ||
                (isObjectValue(value_) && !isNullValue(value_) &&
                 dynamic_cast<DoubleVectorObject*>(valueObject(value_)));
  if (!usable) invalidParameter(env);
  ShaderInput_::set__input(self, value_);
}

int32_t ShaderInput_get_channels(ScriptObject* self, MethodEnv*) { return ShaderInput_::get__channels(self); }
int32_t ShaderInput_get_index(ScriptObject* self, MethodEnv*) { return ShaderInput_::get__index(self); }

void ShaderParameter_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
String* ShaderParameter_get_type(ScriptObject* self, MethodEnv*) { return ShaderParameter_::get__type(self); }
int32_t ShaderParameter_get_index(ScriptObject* self, MethodEnv*) { return ShaderParameter_::get__index(self); }

// ---- Shader ----------------------------------------------------------------------------------------

void Shader_ctor(ScriptObject* self, ByteArrayObject* code_, MethodEnv* env) {
  AotFrame frame(env);
  if (code_) Shader_set_byteCode(self, code_, env);
}

void Shader_set_byteCode(ScriptObject* self, ByteArrayObject* code_, MethodEnv* env) {
  ClassClosure* cls = apiBaseClass(env, kClass_ShaderData);
  ScriptValue argv[2] = {objectToValue(cls), code_ ? objectToValue(code_) : kNullObjectValue};
  Shader_::set__data(self, valueObject(cls->construct(1, argv)));
}

ScriptObject* Shader_get_data(ScriptObject* self, MethodEnv*) { return Shader_::get__data(self); }
void Shader_set_data(ScriptObject* self, ScriptObject* value_, MethodEnv*) { Shader_::set__data(self, value_); }

String* Shader_get_precisionHint(ScriptObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(Shader_::get__precision(self) == 1 ? "fast" : "full");
}

void Shader_set_precisionHint(ScriptObject* self, String* value_, MethodEnv* env) {
  std::string t = value_ ? utf8String(value_) : std::string();
  if (t == "full")
    Shader_::set__precision(self, 0);
  else if (t == "fast")
    Shader_::set__precision(self, 1);
  else
    invalidParameter(env);
}

// ---- ShaderFilter ----------------------------------------------------------------------------------

void ShaderFilter_ctor(BitmapFilterObject* self, ScriptObject* shader_, MethodEnv* env) {
  AotFrame frame(env);
  self->record = std::make_unique<ShaderFilterRecord>();
  BitmapFilter_ctor(self, env);
  if (shader_) ShaderFilter_set_shader(self, shader_, env);
}

ScriptObject* ShaderFilter_get_shader(BitmapFilterObject* self, MethodEnv*) { return ShaderFilter_::get__shader(self); }

void ShaderFilter_set_shader(BitmapFilterObject* self, ScriptObject* value_, MethodEnv* env) {
  if (!value_) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NullParameter, "shader"));
  if (!Shader_::get__data(value_)) noByteCode(env);
  ShaderFilter_::set__shader(self, value_);
}

ScriptObject* ShaderFilter_get__extendBy(BitmapFilterObject* self, MethodEnv* env) {
  return newRectangle(env, shaderRecord(self).extension);
}

void ShaderFilter_set__extendBy(BitmapFilterObject* self, ScriptObject* value_, MethodEnv* env) {
  if (!value_) {
    shaderRecord(self).extension = SRECT{0, 0, 0, 0};
    return;
  }
  setExtensions(env, self, bitmap::rectangleToSRECT(rectOf(value_)));
}

// Each extension setter changes one edge, as a Rectangle's edge setters do.
int32_t ShaderFilter_get_leftExtension(BitmapFilterObject* self, MethodEnv*) { return shaderRecord(self).extension.xmin; }
int32_t ShaderFilter_get_topExtension(BitmapFilterObject* self, MethodEnv*) { return shaderRecord(self).extension.ymin; }
int32_t ShaderFilter_get_rightExtension(BitmapFilterObject* self, MethodEnv*) { return shaderRecord(self).extension.xmax; }
int32_t ShaderFilter_get_bottomExtension(BitmapFilterObject* self, MethodEnv*) {
  return shaderRecord(self).extension.ymax;
}

void ShaderFilter_set_leftExtension(BitmapFilterObject* self, int32_t value_, MethodEnv* env) {
  SRECT e = shaderRecord(self).extension;
  e.xmin = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_topExtension(BitmapFilterObject* self, int32_t value_, MethodEnv* env) {
  SRECT e = shaderRecord(self).extension;
  e.ymin = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_rightExtension(BitmapFilterObject* self, int32_t value_, MethodEnv* env) {
  SRECT e = shaderRecord(self).extension;
  e.xmax = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_bottomExtension(BitmapFilterObject* self, int32_t value_, MethodEnv* env) {
  SRECT e = shaderRecord(self).extension;
  e.ymax = edgeOf(value_);
  setExtensions(env, self, e);
}

}  // namespace qz::abc_apilib

namespace qz {

// A shader filter takes its shader's program into its record; no shader
// byte code is compiled into one here, so without a program source every
// use is refused.
void prepareShaderFilterForUse(BitmapFilterObject* self, MethodEnv* env) {
  ScriptObject* shader = abc_apilib::ShaderFilter_::get__shader(self);
  ScriptObject* data = shader ? abc_apilib::Shader_::get__data(shader) : nullptr;
  if (!data) abc_apilib::noByteCode(env);
  std::shared_ptr<const shaders::ShaderProgram> program = shaders::programOfShaderData(data);
  if (!program) abc_apilib::invalidParameter(env);
  abc_apilib::shaderRecord(self).setShader(shader, std::move(program));
}

}  // namespace qz

#endif  // the API block
