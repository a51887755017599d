// The class object of Function.
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinClassObjects.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

// The class's static createEmptyFunction, called through the class table
// (late bound, as the compiled constructor would call it); undefined while
// the class's methods are not linked yet. Runs script.
ScriptValue callCreateEmptyFunction(ClassClosure* cls) {
  VmCore* core = cls->core();
  // Library code: the name is marked with a late API version, which the
  // calling content's version need not reach.
  Multiname multiname(core->versionNamespace(core->publicNamespace(), kApiMaxVersion),
                      core->internLatin1Chars("createEmptyFunction"));
  Binding b = bindingOf(cls->traits(), &multiname);
  if (bindingKind(b) != BindingKind::Method) return kUndefinedValue;
  MethodEnv* env = cls->dispatchTable()->methodEnv(bindingId(b));
  if (!env) return kUndefinedValue;
  ScriptValue argv[1] = {objectToValue(cls)};
  return env->call(0, argv);
}

ClassClosure* registeredFunctionClass(Toplevel* toplevel) {
  const ClassRuntimeServices* s = toplevel ? toplevel->core()->classRuntimeServices() : nullptr;
  return (s && s->registeredClass) ? s->registeredClass(toplevel, RegisteredClass::Function) : nullptr;
}

DispatchTable* functionInstanceTable(Toplevel* toplevel) {
  ClassClosure* cls = registeredFunctionClass(toplevel);
  return cls ? cls->instanceTable() : nullptr;
}

ScriptObject* functionPrototype(Toplevel* toplevel) {
  ClassClosure* cls = registeredFunctionClass(toplevel);
  return cls ? cls->prototype() : nullptr;
}

// The core's environments make function objects through their Toplevel's
// Function class from now on: its instance table and prototype are
// installed, the rest kept.
void installFunctionServices(VmCore* core) {
  const MethodEnvServices* cur = core->methodEnvServices();
  if (cur && cur->functionInstanceTable == &functionInstanceTable && cur->functionPrototype == &functionPrototype)
    return;
  MethodEnvServices& own = ownMethodEnvServices(core);
  own.functionInstanceTable = &functionInstanceTable;
  own.functionPrototype = &functionPrototype;
  setMethodEnvServices(core, &own);
}

}  // namespace

ClassClosure* FunctionClass::create(DispatchTable* classTable) { return allocate<FunctionClass>(classTable); }

FunctionClass::FunctionClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Function);
  installFunctionServices(core());
  // The prototype is itself a function that does nothing, delegating to the
  // Object prototype. While the class's own methods cannot run yet a plain
  // object stands in (same delegate, not callable).
  ScriptValue empty = callCreateEmptyFunction(this);
  if (isObjectValue(empty)) {
    ScriptObject* proto = valueObject(empty);
    const ClassRuntimeServices* s = core()->classRuntimeServices();
    ClassClosure* objectClass =
        (s && s->registeredClass) ? s->registeredClass(toplevel(), RegisteredClass::Object) : nullptr;
    if (objectClass && objectClass->prototype()) proto->setDelegate(objectClass->prototype());
    setPrototype(proto);
  } else {
    createPrototypeObject();
  }
}

ScriptValue FunctionClass::construct(int32_t argc, ScriptValue*) {
  if (argc > 0) throwError(this, ErrorId::FunctionBodyNotSupported);
  ScriptValue f = callCreateEmptyFunction(this);
  if (!isObjectValue(f)) throwError(this, BuiltinClass::TypeError, ErrorId::CorruptAbc);
  return f;
}

}  // namespace qz
