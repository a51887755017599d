// The script initialisers of the API library and the bodies of its plain
// classes. Each declaration file is one script that defines its classes on
// its global object, as compiled code would: newclass over the base chain,
// then the class in its slot.
#include <initializer_list>

#include "apilib/InvalidSWFError.h"
#include "apilib/ScriptTimeoutError.h"
#include "apilib/StackOverflowError.h"
#include "apilib/System.h"
#include "apilib/Endian.h"
#include "apilib/Trace.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ThrowError.h"

namespace qz {

void defineApiClass(ScriptObject* global, MethodEnv* env, int32_t classIndex, uint32_t slot,
                    std::initializer_list<ClassClosure*> bases) {
  constexpr size_t kMaxScopes = 16;  // the global and the deepest base chain of the block
  if (bases.size() + 1 > kMaxScopes) throwError(env, ErrorId::CorruptAbc);
  ScriptValue scope[kMaxScopes];
  int32_t count = 0;
  scope[count++] = objectToValue(global);
  for (ClassClosure* b : bases) scope[count++] = objectToValue(b);
  ClassClosure* base = bases.size() ? *(bases.end() - 1) : nullptr;
  ClassClosure* cls = aotNewClass(env, classIndex, scope, base, 0, count, scope);
  global->setSlotValue(slot, objectToValue(cls));
}

ClassClosure* builtinBaseClass(MethodEnv* env, BuiltinClass c) {
  return env->toplevel()->builtinClass(builtinClassIndex(c));
}

ClassClosure* apiBaseClass(MethodEnv* env, int32_t classIndex) {
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  ClassTable* table = top ? top->apiClasses() : nullptr;
  if (!table || classIndex < 0 || static_cast<uint32_t>(classIndex) >= table->count())
    throwError(env, ErrorId::CorruptAbc);
  return table->get(static_cast<uint32_t>(classIndex));
}

FunctionObject* boundBlockMethod(ScriptObject* self, int32_t methodIndex, MethodEnv* env) {
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == methodIndex) {
      return static_cast<FunctionObject*>(MethodClosureClass::newClosure(m, objectToValue(self)));
    }
  }
  return nullptr;
}

}  // namespace qz

namespace qz::abc_apilib {

using namespace as;

// public function System() {}
void System_ctor(System, MethodEnv*) {}

// The player's errors: the Error constructor with (message, id), nothing else.
// public function StackOverflowError(message:String = "", id:int = 0) { super(message, id); }
void StackOverflowError_ctor(StackOverflowError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw(), message_, id_);
}

// public function ScriptTimeoutError(message:String = "", id:int = 0) { super(message, id); }
void ScriptTimeoutError_ctor(ScriptTimeoutError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw(), message_, id_);
}

// public function InvalidSWFError(message:String = "", id:int = 0) { super(message, id); }
void InvalidSWFError_ctor(InvalidSWFError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw(), message_, id_);
}

void Endian_ctor(Endian, MethodEnv*) {}
void Trace_ctor(Trace, MethodEnv*) {}

}  // namespace qz::abc_apilib
