// The compiled bodies of pryle.display:ShaderJob (shaders/shader_job.as).
// start makes the checks of a job in order; the shader's program comes
// last, and no shader yields one, so a job never runs.
#include "apilib/Shader.h"
#include "apilib/ShaderJob.h"
#include "apilib/shader_job_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

// Stores a job's shader, target and size, and checks them only when the job is started. The
// constructor accepts whatever it is given, and start then raises the first error that applies.
// The final step of start raises too, so it does not return normally, and progress stays at 0.
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kNoByteCode = 2171;

// Either call throws, so the second is reached only when there is no argument to put into the
// message.
[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t id, const char* arg = nullptr) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  if (arg) top->throwPlayerError(cls, id, {env->core()->internLatin1Chars(arg)});
  top->throwPlayerError(cls, id);
}

bool isTarget(ScriptValue v) {
  if (BitmapDataObject::ofValue(v) || ByteArrayObject::ofValue(v)) return true;
  // The object and null tests must come first, because valueObject is meaningful only for an
  // object value. Of the vector types only the one holding doubles is accepted.
  return isObjectValue(v) && !isNullValue(v) && dynamic_cast<DoubleVectorObject*>(valueObject(v));
}

}  // namespace

void shader_job_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_ShaderJob, 0,
                 {builtinBaseClass(env, BuiltinClass::Object), apiBaseClass(env, kClass_EventDispatcher)});
}

void ShaderJob_ctor(events::EventDispatcherObject* self, ScriptObject* shader_, ScriptValue target_, int32_t width_,
                    int32_t height_, MethodEnv* env) {
  AotFrame frame(env);
  ShaderJob_::ShaderJob_initFields(self);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  // A null shader keeps the field's default, so its absence shows up in start and not here.
  if (shader_) ShaderJob_::set_shader(self, shader_);
  // The truth test skips null and undefined, but also values such as 0 and false. Any other value
  // is stored unchecked, and start decides whether it is a usable target.
  if (valueToBoolean(target_)) ShaderJob_::set_target(self, target_);
  ShaderJob_::set_width(self, width_);
  ShaderJob_::set_height(self, height_);
}

void ShaderJob_start(events::EventDispatcherObject* self, bool, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* shader = ShaderJob_::get_shader(self);
  // The order decides which error script sees: with both shader and target missing, the shader is
  // reported. A shader without data is reported before the target is looked at.
  if (!shader) raise(env, BuiltinClass::TypeError, kNullParameter, "shader");
  if (!Shader_::get__data(shader)) raise(env, BuiltinClass::ArgumentError, kNoByteCode);
  ScriptValue target = ShaderJob_::get_target(self);
  // A missing target raises a TypeError, while an object of an unsuitable class passes this test
  // and raises an ArgumentError below.
  if (!isObjectValue(target) || isNullValue(target)) raise(env, BuiltinClass::TypeError, kNullParameter, "target");
  if (!isTarget(target)) raise(env, BuiltinClass::ArgumentError, kInvalidParameter);
  // The shader's program: no shader byte code is compiled into one here.
  raise(env, BuiltinClass::ArgumentError, kNoByteCode);
}

void ShaderJob_cancel(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // Only sets the flag; no event is dispatched and the shader, target and size stay as they are.
  ShaderJob_::set__cancelled(self, true);
}

// No job has rows to do before it runs.
double ShaderJob_get_progress(events::EventDispatcherObject*, MethodEnv* env) {
  AotFrame frame(env);
  return 0;
}

}  // namespace qz::abc_apilib
