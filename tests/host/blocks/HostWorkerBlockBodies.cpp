// Compiled bodies of the host tests' worker block (blocks/*.as), written as
// a compiler would produce them.
#include "HostWorkerBlock.h"
#include "hostworker/Doc.h"
#include "hostworker/classes_script.h"
#include "hostworker/main_script.h"
#include "hostworker_block.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {
std::function<void(PlayerVmCore*)>& hostWorkerEntry() {
  // Built on the first call and returned by reference, so what a test assigns here is what
  // main_init later reads; it stays empty until then.
  static std::function<void(PlayerVmCore*)> entry;
  return entry;
}
std::function<void(ScriptObject*)>& hostWorkerDocument() {
  static std::function<void(ScriptObject*)> document;
  return document;
}
}  // namespace qz::test

namespace qz::abc_hostworker {

namespace {

const Multiname* nameAt(MethodEnv* env, uint32_t index) { return env->abc()->pool()->precomputedMultiname(index); }

// The same index serves twice: it picks the cell that caches which global object defines the name,
// then the multiname used to read the value from that object.
ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), nameAt(env, name));
}

// The value must hold a class object, as the pointer is used without a check.
ClassClosure* classOf(ScriptValue v) { return valueObject(v)->asClassClosure(); }

}  // namespace

void classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue sprite = lex(frame, kName_Sprite);
  defineApiClass(self, env, kClass_Doc, 0, {classOf(object), classOf(sprite)});
}

void main_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  using namespace main_script_;
  // Counted before the hook runs, so an entry that reads runs during the first run sees 1, not 0.
  set_runs(self, get_runs(self) + 1);
  // Calling an empty std::function throws, hence the test first.
  if (auto& entry = test::hostWorkerEntry()) entry(static_cast<PlayerVmCore*>(env->core()));
}

void Doc_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  // The count leaves out the receiver: argv[0] is self, so no arguments means 0 with a one-element
  // array.
  baseInit->call(0, argv);
  // Comes last so the hook gets an object whose base constructor has returned.
  if (auto& document = test::hostWorkerDocument()) document(self);
}

}  // namespace qz::abc_hostworker
