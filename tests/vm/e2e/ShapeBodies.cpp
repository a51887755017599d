// Compiled bodies of e2e.IShape and e2e.Shape, and of their scripts.

#include "AppBodies.h"
#include "e2eapp/IShape_script.h"
#include "e2eapp/Shape.h"
#include "e2eapp/Shape_script.h"
#include "e2eapp_block.h"
#include "vm/abc/DispatchTable.h"
#include "vm/object/ClassClosure.h"

namespace qz::abc_e2eapp {

using namespace body;
using namespace Shape_;

// ---- scripts: `newclass` into the script's global ---------------------------

void IShape_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue scopes[1] = {global};
  ClassClosure* cls = aotNewClass(env, kClass_IShape, scopes, nullptr, 0, 1, scopes);
  aotInitProperty(frame, global, nameAt(env, kName_IShape), objectToValue(cls));
}

void Shape_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue scopes[2] = {global, object};
  ClassClosure* base = static_cast<ClassClosure*>(valueObject(object));
  ClassClosure* cls = aotNewClass(env, kClass_Shape, scopes, base, 0, 2, scopes);
  aotInitProperty(frame, global, nameAt(env, kName_Shape), objectToValue(cls));
}

// ---- Shape -------------------------------------------------------------------

void Shape_ctor(ScriptObject* self, String* label_, MethodEnv* env) {
  AotFrame frame(env);
  Shape_initFields(self);
  // constructsuper: Object's initialiser
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
  set_label(self, label_);
  // Shape.created += 1, on the class object's static slot
  ScriptObject* cls = valueObject(lex(frame, kName_Shape));
  set_static_created(cls, get_static_created(cls) + 1);
}

double Shape_area(ScriptObject* /*self*/, MethodEnv* /*env*/) { return 0; }

String* Shape_get_kind(ScriptObject* /*self*/, MethodEnv* env) { return stringAt(env, kString_shape); }

String* Shape_describe(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // label + ":" + this.area(), area late-bound through the receiver's table
  uint32_t areaId = dispatchIdOf(env->dispatchTable()->traits(), env, kName_area);
  MethodEnv* area = aotMethodEnvOfValue(frame, areaId, objectToValue(self));
  double a = nativeFormOf<Shape_area_fn>(area)(self, area);
  String* text = aotConcatStrings(env, get_label(self), stringAt(env, kString_colon));
  return aotConcatStrings(env, text, numberText(env, a));
}

}  // namespace qz::abc_e2eapp
