// Compiled bodies of e2e.Rect and its script.

#include "AppBodies.h"
#include "e2eapp/Rect.h"
#include "e2eapp/Rect_script.h"
#include "e2eapp/Shape.h"
#include "e2eapp_block.h"
#include "vm/abc/DispatchTable.h"
#include "vm/object/ClassClosure.h"

namespace qz::abc_e2eapp {

using namespace body;
using namespace Rect_;

void Rect_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue shape = lex(frame, kName_Shape);
  ScriptValue scopes[3] = {global, object, shape};
  ClassClosure* cls =
      aotNewClass(env, kClass_Rect, scopes, static_cast<ClassClosure*>(valueObject(shape)), 0, 3, scopes);
  aotInitProperty(frame, global, nameAt(env, kName_Rect), objectToValue(cls));
}

void Rect_ctor(ScriptObject* self, double w_, double h_, MethodEnv* env) {
  AotFrame frame(env);
  Rect_initFields(self);  // h = 1, unit = "cm"
  // super("rect"): the base initialiser, statically bound
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  Shape_ctor(self, stringAt(env, kString_rect), baseInit);
  set_w(self, w_);
  set_h(self, h_);
}

double Rect_area(ScriptObject* self, MethodEnv* /*env*/) { return get_w(self) * get_h(self); }

String* Rect_get_kind(ScriptObject* /*self*/, MethodEnv* env) { return stringAt(env, kString_rect); }

String* Rect_describe(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // super.describe() + "!"
  ScriptValue argv[1] = {objectToValue(self)};
  ScriptValue base = aotCallSuper(frame, nameAt(env, kName_describe), 1, argv);
  return aotConcatStrings(env, aotCoerceToString(env, base), stringAt(env, kString_bang));
}

double Rect_get_width(ScriptObject* self, MethodEnv* /*env*/) { return get_w(self); }

void Rect_set_width(ScriptObject* self, double v_, MethodEnv* /*env*/) { set_w(self, v_); }

}  // namespace qz::abc_e2eapp
