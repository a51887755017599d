// Compiled bodies of the player tests' content block (blocks/*.as), written
// as a compiler would produce them.
#include <initializer_list>
#include <string>

#include "playertest/Bytes.h"
#include "playertest/Doc.h"
#include "playertest/Plain.h"
#include "playertest/classes_script.h"
#include "playertest/main_script.h"
#include "playertest/tick_script.h"
#include "playertest_block.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "support/player/PlayerTestBlock.h"

namespace qz::test {
// The static is built on the first call and every caller gets the same object, so the flags a test
// sets here are the ones the script bodies below read, and counts and lines carry over until
// someone clears them.
PlayerTestBlockHooks& playerTestBlockHooks() {
  static PlayerTestBlockHooks hooks;
  return hooks;
}
}  // namespace qz::test

namespace qz::abc_playertest {

namespace {

// The index counts in the pool of env's own block, so a kName_ constant fits only an env of this
// block.
const Multiname* nameAt(MethodEnv* env, uint32_t index) { return env->abc()->pool()->precomputedMultiname(index); }

// Works in two steps: the name is resolved to the global object that defines it, through the
// block's cell for that name, and the value is then read from that global.
ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), nameAt(env, name));
}

ClassClosure* classOf(ScriptValue v) { return valueObject(v)->asClassClosure(); }

// The base comes from the running constructor's env, not from self's class, so an instance of a
// further subclass still moves up one level from here. The receiver sits in argv[0] and is not
// counted, hence 0 arguments.
void superConstruct(ScriptObject* self, MethodEnv* env) {
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
}

}  // namespace

void classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue sprite = lex(frame, kName_Sprite);
  // Bases are listed from Object down, the nearest last.
  defineApiClass(self, env, kClass_Doc, 0, {classOf(object), classOf(sprite)});
  defineApiClass(self, env, kClass_Plain, 1, {classOf(object)});
  ScriptValue byteArray = lex(frame, kName_ByteArray);
  defineApiClass(self, env, kClass_Bytes, 2, {classOf(object), classOf(byteArray)});
}

// The entry script counts its runs, and raises an Error when asked to.
void main_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  using namespace main_script_;
  // Both counts go up before the callback and the throw, so a run that fails is still counted.
  set_runs(self, get_runs(self) + 1);
  test::PlayerTestBlockHooks& hooks = test::playerTestBlockHooks();
  ++hooks.entryRuns;
  // Runs before entryThrows is read, so the callback can still decide whether this same run
  // throws.
  if (hooks.onEntry) hooks.onEntry();
  if (hooks.entryThrows) {
    ClassClosure* error = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Error));
    ClassClosure::throwErrorWithId(error, 1065);
  }
}

void tick_init(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

void tick_tick(ScriptObject*, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  std::string line;
  for (uint32_t i = 0; i < extraCount; ++i) {
    Utf8StringCopy text(valueToString(env->core(), extra[i]));
    // Arguments 1, 2 and "x" give "1,2,x"; no arguments give an empty line, which is still
    // recorded.
    line += (i ? "," : "") + std::string(text.c_str());
  }
  test::PlayerTestBlockHooks& hooks = test::playerTestBlockHooks();
  // Recorded ahead of the throw, so a failing tick leaves its line too.
  hooks.ticks.push_back(line);
  if (hooks.tickThrows) {
    ClassClosure* error = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Error));
    ClassClosure::throwErrorWithId(error, 1065);
  }
}

void Doc_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  superConstruct(self, env);
}

// Plain.made += 1
void Plain_ctor(ScriptObject*, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* plain = classOf(lex(frame, kName_Plain));
  // The count lives on the class object, not the instance: two constructions from 0 leave 2.
  Plain_::set_static_made(plain, Plain_::get_static_made(plain) + 1);
}

void Bytes_ctor(ByteArrayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  superConstruct(self, env);
}

}  // namespace qz::abc_playertest
