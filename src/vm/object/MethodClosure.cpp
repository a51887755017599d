// Method closures: creation and reuse per (environment, receiver), calls,
// weak copies and the keep-alive list.
#include "vm/object/MethodClosure.h"

#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/text/TextWriter.h"

namespace qz {

namespace {

// The Function class's class method that makes the empty function.
constexpr uint32_t kEmptyFunctionMethod = 5;

// Through the services of the core the Toplevel belongs to.
ClassClosure* builtinClassOf(const VmCore* core, Toplevel* toplevel, BuiltinClass c) {
  const ClassRuntimeServices* s = toplevel ? core->classRuntimeServices() : nullptr;
  return (s && s->builtinClass) ? s->builtinClass(toplevel, builtinClassIndex(c)) : nullptr;
}

// The closure a weak table entry still leads to, or null.
MethodClosure* liveClosureOf(ScriptValue weakForm) {
  if (valueTag(weakForm) != TAG_DOUBLE || weakForm <= 7) return nullptr;
  auto* cell = reinterpret_cast<GCWeakRef*>(weakForm & ~kTagMask);
  auto* object = static_cast<ScriptObject*>(cell->get());
  return object ? MethodClosure::ofValue(object->toValue()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// MethodClosure

MethodClosure::MethodClosure(DispatchTable* table, MethodEnv* env, ScriptValue receiver)
    : FunctionObject(table, env) {
  storeValueInit(gc(), this, &receiver_, receiver);
}

MethodClosure::MethodClosure(DispatchTable* table, WeakCopy, MethodClosure* strong)
    : FunctionObject(table, nullptr) {
  GC* g = gc();
  GC::storePointer(g, this, &weakEnv_, g->weakRefFor(strong->boundEnv()));
  GC::storePointer(g, this, &weakReceiver_, g->weakRefFor(valueObject(strong->receiver_)));
  setDelegate(strong->delegate());
}

MethodClosure::~MethodClosure() {
  weakEnv_ = nullptr;
  weakReceiver_ = nullptr;
  clearValueField(&receiver_);
}

bool MethodClosure::trace(GC* gc, size_t cursor) {
  bool more = FunctionObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeValue(receiver_);
    if (weakEnv_) gc->shadeObject(weakEnv_);
    if (weakReceiver_) gc->shadeObject(weakReceiver_);
  }
  return more;
}

MethodClosure* MethodClosure::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  FunctionObject* f = valueObject(value)->asFunctionObject();
  return f ? dynamic_cast<MethodClosure*>(f) : nullptr;
}

ScriptValue MethodClosure::receiver() {
  if (!isWeak()) return receiver_;
  auto* object = static_cast<ScriptObject*>(weakReceiver_->get());
  return object ? object->toValue() : kNullObjectValue;
}

MethodEnv* MethodClosure::boundEnv() {
  if (!isWeak()) return FunctionObject::methodEnv();
  return static_cast<MethodEnv*>(weakEnv_->get());
}

bool MethodClosure::isUsable() {
  if (!isWeak()) return true;
  // NOTE: the environment counts too: a copy that lost it cannot be called.
  return weakReceiver_->get() != nullptr && weakEnv_->get() != nullptr;
}

MethodClosure* MethodClosure::makeWeak() {
  if (isWeak() || !isObjectValue(receiver_) || !boundEnv()) return this;
  return ClassClosure::allocate<MethodClosure>(dispatchTable(), WeakCopy::Yes, this);
}

bool MethodClosure::equals(MethodClosure* other) {
  if (!other) return false;
  return boundEnv() == other->boundEnv() && receiverForComparison() == other->receiverForComparison();
}

uint64_t MethodClosure::hashCode() {
  return (receiver() >> 3) | (reinterpret_cast<uint64_t>(boundEnv()) << 8);
}

ScriptValue MethodClosure::call(int32_t argc, ScriptValue* argv) {
  markUsed();
  MethodEnv* env = boundEnv();
  // A weak copy outlived its method: report it instead of calling through null.
  if (!env) throwError(this, ErrorId::NotAFunction, traits() ? traits()->name() : nullptr);
  argv[0] = receiver();
  return classInvokeEnv(this, env, argc, argv);
}

ScriptValue MethodClosure::construct(int32_t, ScriptValue*) {
  MethodEnv* env = boundEnv();
  MethodInfo* m = env ? classMethodOfEnv(this, env) : nullptr;
  throwError(this, ErrorId::MethodNotConstructor, m ? m->cachedName() : nullptr);
}

void MethodClosure::debugPrint(TextWriter& writer) {
  writer.write("MC{");
  writer.writeValue(receiverForPrinting());
  writer.writeChar(' ');
  MethodEnv* env = boundEnv();
  MethodInfo* m = env ? classMethodOfEnv(this, env) : nullptr;
  if (m) writer.write(m);
  writer.write("}@");
  writer.writeHexLower(toValue());
}

// ---------------------------------------------------------------------------
// MethodClosureClass

ClassClosure* MethodClosureClass::create(DispatchTable* classTable) {
  return allocate<MethodClosureClass>(classTable);
}

MethodClosureClass::MethodClosureClass(DispatchTable* classTable)
    : ClassClosure(classTable), keepAlive_(gc(), kKeepAliveCapacity) {
  // The prototype is the Function class's empty function, as for every function.
  ScriptObject* proto = nullptr;
  if (ClassClosure* fn = builtinClassOf(core(), toplevel(), BuiltinClass::Function)) {
    DispatchTable* t = fn->dispatchTable();
    if (MethodEnv* env = t && t->methodCount() > kEmptyFunctionMethod ? t->methodEnv(kEmptyFunctionMethod) : nullptr) {
      ScriptValue argv[1] = {fn->toValue()};
      ScriptValue v = classInvokeEnv(this, env, 0, argv);
      if (isObjectValue(v)) proto = valueObject(v);
    }
  }
  if (proto) {
    setPrototype(proto);
  } else {
    createPrototypeObject();
  }
  // The core's environments make their closures through their Toplevel's
  // class from now on.
  VmCore* c = core();
  const MethodEnvServices* cur = c->methodEnvServices();
  if (!cur || cur->newMethodClosure != &MethodClosureClass::newClosure) {
    MethodEnvServices& own = ownMethodEnvServices(c);
    own.newMethodClosure = &MethodClosureClass::newClosure;
    setMethodEnvServices(c, &own);
  }
}

// The keep-alive list (a member) goes first, then the class-closure part.
MethodClosureClass::~MethodClosureClass() = default;

bool MethodClosureClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) keepAlive_.trace(gc);
  return more;
}

ScriptValue MethodClosureClass::construct(int32_t, ScriptValue*) { return kNullObjectValue; }

ScriptValue MethodClosureClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

MethodClosure* MethodClosureClass::create(MethodEnv* env, ScriptValue receiver) {
  // 1. The environment's table maps receivers to weak references.
  WeakKeyTable* table = env->methodClosureTable();
  // 2. A live closure is reused; the oldest entry is moved to the back.
  if (MethodClosure* existing = liveClosureOf(table->get(receiver))) {
    uint32_t n = keepAlive_.length();
    if (n > 1 && keepAlive_.at(0) == existing->toValue()) {
      ScriptValue keep = existing->toValue();
      keepAlive_.add(keep);  // add first: removeAt releases the entry
      keepAlive_.removeAt(0);
    }
    return existing;
  }
  // 3. A new closure over the instance table.
  DispatchTable* ivt = instanceTable();
  auto* closure = ClassClosure::allocate<MethodClosure>(ivt, env, receiver);
  closure->setPrototype(prototype());
  closure->setDelegate(prototype());
  // 4. Registered in the keep-alive list and the environment's table.
  registerClosure(closure);
  table->add(receiver, weakFormOf(gc(), closure->toValue()), toplevel());
  return closure;
}

void MethodClosureClass::registerClosure(MethodClosure* closure) {
  if (keepAlive_.length() >= kKeepAliveCapacity) keepAlive_.removeAt(0);
  keepAlive_.add(closure->toValue());
}

void MethodClosureClass::ageKeepAliveList() {
  uint32_t i = 0;
  while (i < keepAlive_.length()) {
    MethodClosure* c = MethodClosure::ofValue(keepAlive_.at(i));
    bool used = c && c->used();
    if (c) c->clearUsed();
    if (used) {
      ++i;
    } else {
      keepAlive_.removeAt(i);
    }
  }
}

MethodClosureClass* MethodClosureClass::of(MethodEnv* env) {
  if (!env) return nullptr;
  return dynamic_cast<MethodClosureClass*>(builtinClassOf(env->core(), env->toplevel(), BuiltinClass::MethodClosure));
}

ScriptObject* MethodClosureClass::newClosure(MethodEnv* env, ScriptValue receiver) {
  MethodClosureClass* cls = of(env);
  if (!cls) throwError(env->core(), ErrorId::CorruptAbc);
  return cls->create(env, receiver);
}

}  // namespace qz
