// Compiled bodies of the display tests' content block (blocks/*.as),
// written as a compiler would produce them.
#include <initializer_list>

#include "DisplayTestBlock.h"
#include "displaytest/Doc.h"
#include "displaytest/Plain.h"
#include "displaytest/classes_script.h"
#include "displaytest/main_script.h"
#include "displaytest_block.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"

namespace qz::test {
// The count lives for the whole process and nothing in these bodies resets it; the reference lets
// a caller do so.
int& displayTestBlockEntryRuns() {
  static int runs = 0;
  return runs;
}
}  // namespace qz::test

namespace qz::abc_displaytest {

namespace {

// Finds the object that defines the name, going through the name's cell in the block, then reads
// the property from that object. The environment comes from the frame, so callers open an AotFrame
// first.
ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), env->abc()->pool()->precomputedMultiname(name));
}

// The chain runs outermost to innermost and its last entry doubles as the base class. It needs one
// to three entries: empty, the script object itself would be cast to a class; more would overrun
// scopes.
ClassClosure* defineClass(ScriptObject* self, MethodEnv* env, int32_t classIndex, uint32_t slot,
                          std::initializer_list<ScriptValue> chain) {
  ScriptValue scopes[4] = {objectToValue(self)};
  int32_t count = 1;
  for (ScriptValue c : chain) scopes[count++] = c;
  // For Doc, scopes is {self, Object, Sprite} and count 3, so the base is scopes[2], Sprite.
  auto* base = static_cast<ClassClosure*>(valueObject(scopes[count - 1]));
  ClassClosure* cls = aotNewClass(env, classIndex, scopes, base, 0, count, scopes);
  self->setSlotValue(slot, objectToValue(cls));
  return cls;
}

}  // namespace

void classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue sprite = lex(frame, kName_Sprite);
  defineClass(self, env, kClass_Doc, 0, {object, sprite});
  defineClass(self, env, kClass_Plain, 1, {object});
}

void main_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  using namespace main_script_;
  // Counts twice: in the script object's own property and in the counter that tests read from C++.
  set_runs(self, get_runs(self) + 1);
  ++test::displayTestBlockEntryRuns();
}

void Doc_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  // The receiver sits in argv[0] and is not counted, hence the argument count of 0.
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
}

void Plain_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_displaytest
