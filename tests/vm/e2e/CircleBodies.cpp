// Compiled bodies of e2e.Circle and its script.

#include "AppBodies.h"
#include "e2eapp/Circle.h"
#include "e2eapp/Circle_script.h"
#include "e2eapp_block.h"
#include "vm/abc/DispatchTable.h"
#include "vm/object/ClassClosure.h"

namespace qz::abc_e2eapp {

using namespace body;
using namespace Circle_;

void Circle_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue scopes[2] = {global, object};
  ClassClosure* cls =
      aotNewClass(env, kClass_Circle, scopes, static_cast<ClassClosure*>(valueObject(object)), 0, 2, scopes);
  aotInitProperty(frame, global, nameAt(env, kName_Circle), objectToValue(cls));
}

void Circle_ctor(ScriptObject* self, double r_, MethodEnv* env) {
  AotFrame frame(env);
  Circle_initFields(self);
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
  set_r(self, r_);
}

double Circle_area(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // Circle.SCALE * r * r, the constant read from the class object's slot
  ScriptObject* cls = valueObject(lex(frame, kName_Circle));
  return get_static_SCALE(cls) * get_r(self) * get_r(self);
}

String* Circle_get_kind(ScriptObject* /*self*/, MethodEnv* env) { return stringAt(env, kString_circle); }

}  // namespace qz::abc_e2eapp
