// Compiled bodies of the loader tests' content block (blocks/classes.as),
// written as a compiler would produce them.
#include <initializer_list>
#include <memory>

#include "loadertest/Failing.h"
#include "loadertest/Projected.h"
#include "loadertest/classes_script.h"
#include "loadertest_block.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_loadertest {

namespace {

// Builds the test block's two display classes and runs their constructors. The script initializer
// looks up Object and Sprite by name, passes them on as scopes, with Sprite also as the base
// class, and leaves the two new closures in slots 0 and 1 of the script object. Both constructors
// run the base initializer before their own step: one then throws, the other gives its display
// node a projection.
ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), env->abc()->pool()->precomputedMultiname(name));
}

}  // namespace

void classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue scopes[3] = {objectToValue(self), lex(frame, kName_Object), lex(frame, kName_Sprite)};
  // The innermost scope, Sprite, is also the base of both classes. The cast is unchecked, so the
  // name must resolve to a class.
  auto* base = static_cast<ClassClosure*>(valueObject(scopes[2]));
  ClassClosure* cls = aotNewClass(env, kClass_Failing, scopes, base, 0, 3, scopes);
  self->setSlotValue(0, objectToValue(cls));
  ClassClosure* projected = aotNewClass(env, kClass_Projected, scopes, base, 0, 3, scopes);
  self->setSlotValue(1, objectToValue(projected));
}

// super(), then throw new Error(..., 1065).
void Failing_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // The base initializer comes from the dispatch table, without a lookup by name. Its argument
  // count is 0 because argv[0] holds the receiver, which is not counted.
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
  ClassClosure::throwErrorWithId(env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Error)), 1065);
}

// super(), then transform.perspectiveProjection = new PerspectiveProjection():
// the default record, looking at (250, 250) over 500 x 500 pixels.
void Projected_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
  // An object that has no node is left without a projection.
  if (DisplayNode* node = self->node()) setOwnProjection(node, std::make_shared<ProjectionRecord>());
}

}  // namespace qz::abc_loadertest
