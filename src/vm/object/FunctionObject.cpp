// Function objects: call, construct and the receiver rule.
#include "vm/object/FunctionObject.h"

#include "vm/object/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"

namespace qz {

namespace {

}  // namespace

FunctionObject* FunctionObject::create(DispatchTable* table, MethodEnv* env) {
  return allocate<FunctionObject>(table, env);
}

FunctionObject::FunctionObject(DispatchTable* table, MethodEnv* env) : ClassClosure(table) {
  // Fresh (white) memory: no marking barrier needed, but keep the one store form.
  env_.set(gc(), this, env);
}

FunctionObject::~FunctionObject() { env_.setAt(nullptr); }

bool FunctionObject::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(env_.get());
  return more;
}

ScriptValue FunctionObject::call(int32_t argc, ScriptValue* argv) { return callEntry_(this, argc, argv); }

ScriptValue FunctionObject::callEntry(FunctionObject* self, int32_t argc, ScriptValue* argv) {
  argv[0] = self->coercedReceiver(argv[0]);
  return classInvokeEnv(self, self->env_.get(), argc, argv);
}

ScriptValue FunctionObject::construct(int32_t argc, ScriptValue* argv) {
  // 1. A plain instance whose delegate is the function's prototype.
  DispatchTable* ivt = instanceTable();
  ScriptObject* instance = ivt ? ivt->instanceCreator()(this) : nullptr;
  ScriptValue instanceValue = instance ? instance->toValue() : kNullObjectValue;
  argv[0] = instanceValue;
  // 2. The call.
  ScriptValue result = classInvokeEnv(this, env_.get(), argc, argv);
  // 3. An object or a null result is the value of the new expression.
  if (isObjectValue(result) || isNullValue(result)) return result;
  return instanceValue;
}

String* FunctionObject::toString() {
  VmCore* c = core();
  MethodInfo* m = classMethodOfEnv(this, env_.get());
  String* open = c->internLatin1Chars("[object Function-", 17);
  String* id = c->decimalStringOfInt(m ? m->methodIndex() : -1);
  return c->joinStrings(c->joinStrings(open, id), c->charString(']'));
}

ScriptValue FunctionObject::coercedReceiver(ScriptValue thisArg) {
  MethodEnv* env = env_.get();
  // 1. null and undefined: the global object of the function's scope.
  if (thisArg < kFalseValue) {
    ScopeChain* scope = classScopeOfEnv(this, env);
    return (scope && scope->size() > 0) ? scope->scope(0) : thisArg;
  }
  // 2. A typed receiver is coerced.
  MethodInfo* m = classMethodOfEnv(this, env);
  MethodSignature* sig = m ? m->getSignature() : nullptr;
  Traits* receiverType = sig ? sig->receiverType() : nullptr;
  if (!receiverType || valueIsType(thisArg, receiverType)) return thisArg;
  const ClassRuntimeServices* s = core()->classRuntimeServices();
  if (s && s->coerce) return s->coerce(toplevel(), thisArg, receiverType);
  return thisArg;
}

}  // namespace qz
