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
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/filters/ShaderFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "render/shaders/ShaderJobs.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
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

// The constant classes, ShaderData, ShaderInput, ShaderParameter, Shader and
// ShaderFilter are typed: the generator defines their scripts.
using namespace as;

void ShaderPrecision_ctor(ShaderPrecision, MethodEnv*) {}
void ShaderParameterType_ctor(ShaderParameterType, MethodEnv*) {}

// ---- ShaderData, ShaderInput, ShaderParameter ------------------------------------------------------

// public function ShaderData(byteCode:ByteArray) { _setByteCode(byteCode); }
void ShaderData_ctor(ShaderData self, ByteArrayObject* byteCode_, MethodEnv* env) {
  AotBody cx(env);
  self._setByteCode(byteCode_);
}

// Nothing of the byte code is recorded: no compiler to programs exists.
void ShaderData__setByteCode(ScriptObject*, ByteArrayObject* code_, MethodEnv* env) {
  if (!code_) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NullParameter, "byteCode"));
}

void ShaderInput_ctor(ShaderInput, MethodEnv*) {}

ScriptValue ShaderInput_get_input(ShaderInput self, MethodEnv*) { return self._input(); }

// A bitmap, a byte array or a Vector.<Number>; anything else is refused.
void ShaderInput_set_input(ShaderInput self, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  bool usable = BitmapDataObject::ofValue(value_) || ByteArrayObject::ofValue(value_) ||
                (isObjectValue(value_) && !isNullValue(value_) &&
                 dynamic_cast<DoubleVectorObject*>(valueObject(value_)));
  if (!usable) invalidParameter(env);
  self._input(value_);
}

int32_t ShaderInput_get_channels(ShaderInput self, MethodEnv*) { return self._channels(); }
int32_t ShaderInput_get_index(ShaderInput self, MethodEnv*) { return self._index(); }

void ShaderParameter_ctor(ShaderParameter, MethodEnv*) {}
String* ShaderParameter_get_type(ShaderParameter self, MethodEnv*) { return self._type(); }
int32_t ShaderParameter_get_index(ShaderParameter self, MethodEnv*) { return self._index(); }

// ---- Shader ----------------------------------------------------------------------------------------

// public function Shader(code:ByteArray = null) { if (code) byteCode = code; }
void Shader_ctor(Shader self, ByteArrayObject* code_, MethodEnv* env) {
  AotBody cx(env);
  if (code_) self.byteCode(code_);
}

// public function set byteCode(code:ByteArray):void { _data = new ShaderData(code); }
void Shader_set_byteCode(Shader self, ByteArrayObject* code_, MethodEnv* env) {
  AotBody cx(env);
  self._data(ShaderData::make(cx, code_));
}

ShaderData Shader_get_data(Shader self, MethodEnv*) { return self._data(); }
void Shader_set_data(Shader self, ShaderData value_, MethodEnv*) { self._data(value_); }

String* Shader_get_precisionHint(Shader self, MethodEnv* env) {
  AotBody cx(env);
  return self._precision() == 1 ? cx.str("fast"_str) : cx.str("full"_str);
}

void Shader_set_precisionHint(Shader self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  std::string t = value_ ? utf8String(value_) : std::string();
  if (t == "full")
    self._precision(0);
  else if (t == "fast")
    self._precision(1);
  else
    invalidParameter(env);
}

// ---- ShaderFilter ----------------------------------------------------------------------------------

// public function ShaderFilter(shader:Shader = null) { super(); if (shader) this.shader = shader; }
// The record is the native object's, made before the base's constructor sees it.
void ShaderFilter_ctor(ShaderFilter self, Shader shader_, MethodEnv* env) {
  AotBody cx(env);
  self->record = std::make_unique<ShaderFilterRecord>();
  BitmapFilter::constructSuper(env, self);
  if (shader_) self.shader(shader_);
}

ScriptObject* ShaderFilter_get_shader(BitmapFilterObject* self, MethodEnv*) { return ShaderFilter(self)._shader(); }

void ShaderFilter_set_shader(BitmapFilterObject* self, ScriptObject* value_, MethodEnv* env) {
  if (!value_) raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::NullParameter, "shader"));
  if (!Shader(value_)._data()) noByteCode(env);
  ShaderFilter(self)._shader(Shader(value_));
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
int32_t ShaderFilter_get_leftExtension(ShaderFilter self, MethodEnv*) { return shaderRecord(self).extension.xmin; }
int32_t ShaderFilter_get_topExtension(ShaderFilter self, MethodEnv*) { return shaderRecord(self).extension.ymin; }
int32_t ShaderFilter_get_rightExtension(ShaderFilter self, MethodEnv*) { return shaderRecord(self).extension.xmax; }
int32_t ShaderFilter_get_bottomExtension(ShaderFilter self, MethodEnv*) { return shaderRecord(self).extension.ymax; }

void ShaderFilter_set_leftExtension(ShaderFilter self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  SRECT e = shaderRecord(self).extension;
  e.xmin = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_topExtension(ShaderFilter self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  SRECT e = shaderRecord(self).extension;
  e.ymin = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_rightExtension(ShaderFilter self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  SRECT e = shaderRecord(self).extension;
  e.xmax = edgeOf(value_);
  setExtensions(env, self, e);
}
void ShaderFilter_set_bottomExtension(ShaderFilter self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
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
  abc_apilib::as::Shader shader = abc_apilib::as::ShaderFilter(self)._shader();
  ScriptObject* data = shader ? shader._data() : nullptr;
  if (!data) abc_apilib::noByteCode(env);
  std::shared_ptr<const shaders::ShaderProgram> program = shaders::programOfShaderData(data);
  if (!program) abc_apilib::invalidParameter(env);
  abc_apilib::shaderRecord(self).setShader(shader, std::move(program));
}

}  // namespace qz

#endif  // the API block
