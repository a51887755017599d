// Mutex and Condition: their objects, natives and message-item hooks.
#include "vm/isolate/ConcurrentClasses.h"

#include <atomic>
#include <cmath>

#include "builtin/Condition.h"
#include "builtin/Mutex.h"
#include "builtin/memory_intrinsics_script.h"
#include "builtin_block.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/isolate/Isolate.h"
#include "vm/isolate/MessageItem.h"
#include "vm/isolate/WorkerErrors.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// The new object gets its class's instance table and prototype but no core. core() stays null
// until a script constructor or objectForCore calls setCore.
template <class T>
ScriptObject* createInstance(ClassClosure* cls) {
  return ClassClosure::allocate<T>(cls->instanceTable(), cls->prototype());
}

Isolate* callingIsolate(MethodEnv* env) { return Isolate::ofCore(env->core()); }

/// A blocked lock or wait that did not end normally: the pending script
/// timeout, or "Worker has terminated".
[[noreturn]] void raiseInterruption(MethodEnv* env, WaitOutcome outcome) {
  // A script timeout goes to the core's interrupt handler first. If that call returns, the
  // termination error below is raised, so control does not go back to the caller.
  if (outcome == WaitOutcome::ScriptTimeout) env->core()->handleInterrupt(env, true);
  throwWorkerTerminated(env);
}

// A kind other than Mutex or Condition gives null, which lets objectForCoreHooked try the next
// layer's pair. New objects are entered in the table, so a core that arrives twice while its
// object lives gives the same object both times.
ScriptValue objectForCore(Toplevel* toplevel, MessageItem::Kind kind, AtomicRefCounted* core) {
  // The object this Toplevel already has, else a new one made without
  // running a script constructor.
  if (ScriptObject* known = findSharedObject(toplevel, core)) return objectToValue(known);
  if (kind == MessageItem::Kind::Mutex) {
    auto* m = static_cast<MutexObject*>(MutexObject::create(toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Mutex))));
    m->setCore(static_cast<MutexCore*>(core));
    return objectToValue(rememberSharedObject(toplevel, core, m));
  }
  if (kind == MessageItem::Kind::Condition) {
    auto* c = static_cast<ConditionObject*>(
        ConditionObject::create(toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Condition))));
    c->setCore(static_cast<ConditionCore*>(core));
    return objectToValue(rememberSharedObject(toplevel, core, c));
  }
  return kNullObjectValue;
}

// The kind is written before the core is read, so a Mutex whose core is null is still claimed and
// travels as null. For other objects both casts fail and the kind keeps the caller's value, which
// tells coreOfObjectHooked to go on searching.
AtomicRefCounted* coreOfObject(Toplevel*, ScriptValue value, MessageItem::Kind* kind) {
  ScriptObject* o = valueObject(value);
  if (auto* m = dynamic_cast<MutexObject*>(o)) {
    *kind = MessageItem::Kind::Mutex;
    return m->core();
  }
  if (auto* c = dynamic_cast<ConditionObject*>(o)) {
    *kind = MessageItem::Kind::Condition;
    return c->core();
  }
  return nullptr;
}

// Initialising this constant is what registers the pair, during static initialisation; nothing
// reads its value.
const bool gHooks = [] {
  MessageItemHooks h;
  h.objectForCore = &objectForCore;
  h.coreOfObject = &coreOfObject;
  setMessageItemHooks(h);
  return true;
}();

}  // namespace

// ---- objects ----

ScriptObject* MutexObject::create(ClassClosure* cls) { return createInstance<MutexObject>(cls); }

MutexObject::MutexObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

// A dying object gives back its thread's holds one at a time: a hold count of 3 takes three unlock
// calls. Otherwise other isolates sharing the core could wait for a lock that no script object is
// left to release. When another thread owns the core, the loop is skipped and just the reference
// is dropped.
MutexObject::~MutexObject() {
  if (!core_) return;
  while (core_->holdCount() > 0 && core_->ownedByCurrentThread()) core_->unlock();
  core_->release();
  core_ = nullptr;
}

// The new core is counted before the old one is released, so passing the core already held cannot
// drop its last reference in between.
void MutexObject::setCore(MutexCore* core) {
  if (core) core->addRef();
  if (core_) core_->release();
  core_ = core;
}

ClassClosure* MutexClass::create(DispatchTable* classTable) { return allocate<MutexClass>(classTable); }

MutexClass::MutexClass(DispatchTable* classTable) : ClassClosure(classTable, &MutexObject::create) {
  createPrototypeObject();
}

MutexClass::~MutexClass() = default;

// Dead entries are dropped lazily, on the next lookup of their key. The key is a bare address: a
// mutex or condition object counts its core, so the address can be reused only after that object
// has died, and the emptied cell then reads as no entry.
ScriptObject* MutexClass::findShared(const void* core) {
  auto it = shared_.find(core);
  if (it == shared_.end()) return nullptr;
  auto* object = static_cast<ScriptObject*>(it->second->get());
  if (!object) shared_.erase(it);  // its object died
  return object;
}

// The first live entry wins, so the answer may be a different object from the one passed in;
// objectForCore hands out the answer for that reason.
ScriptObject* MutexClass::rememberShared(const void* core, ScriptObject* object) {
  if (ScriptObject* known = findShared(core)) return known;
  shared_[core] = gc()->weakRefFor(object);
  // A table already traced in this cycle is traced again, cells included.
  GC::barrierAt(gc(), &barrierField_);
  return object;
}

ScriptObject* MutexClass::findCopied(uint64_t sequence) {
  auto it = copied_.find(sequence);
  if (it == copied_.end()) return nullptr;
  auto* object = static_cast<ScriptObject*>(it->second->get());
  if (!object) copied_.erase(it);
  return object;
}

ScriptObject* MutexClass::rememberCopied(uint64_t sequence, ScriptObject* object) {
  if (ScriptObject* known = findCopied(sequence)) return known;
  // operator[] also overwrites a dead entry, though findCopied has just erased it if there was
  // one. The barrier call below is needed for the same reason as in rememberShared.
  copied_[sequence] = gc()->weakRefFor(object);
  GC::barrierAt(gc(), &barrierField_);
  return object;
}

// Shades the weak cells, not the objects they refer to: the cells are collected as well and must
// live as long as their map entries, while the objects stay free to die. The maps are walked at
// cursor 0 alone, and the base class decides whether more slices follow.
bool MutexClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) {
    for (auto& entry : shared_) gc->shadeObject(entry.second);
    for (auto& entry : copied_) gc->shadeObject(entry.second);
  }
  return more;
}

namespace {
// The Mutex class object keeps the table for every shared kind, so conditions and copied objects
// are found through it too.
MutexClass* tableOf(Toplevel* toplevel) {
  return static_cast<MutexClass*>(toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Mutex)));
}
}  // namespace

ScriptObject* findSharedObject(Toplevel* toplevel, const void* core) { return tableOf(toplevel)->findShared(core); }

ScriptObject* rememberSharedObject(Toplevel* toplevel, const void* core, ScriptObject* object) {
  return tableOf(toplevel)->rememberShared(core, object);
}

ScriptObject* findCopiedObject(Toplevel* toplevel, uint64_t sequence) {
  return tableOf(toplevel)->findCopied(sequence);
}

ScriptObject* rememberCopiedObject(Toplevel* toplevel, uint64_t sequence, ScriptObject* object) {
  return tableOf(toplevel)->rememberCopied(sequence, object);
}

ScriptObject* ConditionObject::create(ClassClosure* cls) { return createInstance<ConditionObject>(cls); }

ConditionObject::ConditionObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

// The counted core is released, but the Mutex object is merely forgotten: it belongs to the
// collector and must not be touched from here.
ConditionObject::~ConditionObject() {
  if (core_) core_->release();
  core_ = nullptr;
  mutex_ = nullptr;
}

void ConditionObject::setCore(ConditionCore* core) {
  if (core) core->addRef();
  if (core_) core_->release();
  core_ = core;
}

// The store goes through the write barrier because get_mutex can set this field long after
// construction, when a running collection may already have traced this condition.
void ConditionObject::setMutexObject(MutexObject* mutex) {
  GC::storePointer(gc(), this, reinterpret_cast<void**>(&mutex_), mutex);
}

// Keeps the Mutex object alive as long as its condition, so reading the mutex property gives the
// same object each time.
bool ConditionObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0 && mutex_) gc->shadeObject(mutex_);
  return more;
}

ClassClosure* ConditionClass::create(DispatchTable* classTable) { return allocate<ConditionClass>(classTable); }

ConditionClass::ConditionClass(DispatchTable* classTable) : ClassClosure(classTable, &ConditionObject::create) {
  createPrototypeObject();
}

}  // namespace qz

// ---- natives ----

namespace qz {

// With 10 in memory, expected 10 and value 20, it stores 20 and answers 10. With 12 in memory, it
// stores nothing and answers 12.
int32_t domainCompareAndSwap32(Toplevel* toplevel, DomainEnvironment* domain, uint32_t address, int32_t expected,
                               int32_t value) {
  uint8_t* base = domain ? domain->domainMemoryBase() : nullptr;
  const uint32_t size = domain ? domain->domainMemorySize() : 0;
  // The size test must come before the subtraction, which would wrap for sizes below 4. With size
  // 8, address 4 is the last one accepted and 8 is rejected. A missing domain counts as size 0 and
  // takes the same error.
  if (address % 4 != 0 || !base || size < 4 || address > size - 4)
    throwError(toplevel, BuiltinClass::RangeError, ErrorId::InvalidRange);
  // The answer is what the exchange itself found: a value read before it
  // could claim a swap that another thread's write had just defeated.
  int32_t found = expected;
  // A failed exchange writes the word it saw into found; a successful one leaves found equal to
  // expected.
  __atomic_compare_exchange_n(reinterpret_cast<int32_t*>(base + address), &found, value, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return found;
}

}  // namespace qz

namespace qz::abc_builtin {

using namespace as;

// public function Mutex(): the core, shared with the isolates the mutex is sent to.
void Mutex_ctor(Mutex self, MethodEnv* env) {
  MutexCore* core = new MutexCore();
  self->setCore(core);
  // A core that failed to initialise raises here, before the object is entered in the table.
  if (!core->initialised()) {
    AotBody cx(env);
    throwError(env, ErrorId::MutexInitFailed);
  }
  // Thanks to this entry, a mutex that is sent away and comes back to this Toplevel arrives as
  // this very object.
  rememberSharedObject(env->toplevel(), core, self);
}

bool Mutex_static_get_isSupported(::qz::MutexClass*, MethodEnv*) { return true; }

// The calling isolate is passed along so that the blocked wait can be interrupted. Every outcome
// but Done means the lock was not obtained normally and ends in an error.
void Mutex_lock(MutexObject* self, MethodEnv* env) {
  const WaitOutcome r = self->core()->lock(callingIsolate(env));
  if (r != WaitOutcome::Done) {
    AotFrame frame(env);
    raiseInterruption(env, r);
  }
}

bool Mutex_tryLock(MutexObject* self, MethodEnv*) { return self->core()->tryLock(); }

void Mutex_unlock(MutexObject* self, MethodEnv* env) {
  // A false answer from the core becomes a script error, so unlocking without holding the lock is
  // reported instead of ignored.
  if (!self->core()->unlock()) {
    AotFrame frame(env);
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::UnlockWithoutLock);
  }
}

// public function Condition(mutex:Mutex): waits on the mutex's core.
void Condition_ctor(Condition self, Mutex mutex_, MethodEnv* env) {
  if (!mutex_.raw()) {
    AotBody cx(env);
    throwError(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, "mutex");
  }
  self->setMutexObject(mutex_);
  // The condition is built on the mutex's core, not on its script object, so isolates that receive
  // the condition share the same native mutex.
  self->setCore(new ConditionCore(mutex_->core()));
  rememberSharedObject(env->toplevel(), self->core(), self);
}

bool Condition_static_get_isSupported(::qz::ConditionClass*, MethodEnv*) { return true; }

// A condition that came from another isolate has just its core. The first read finds or makes this
// Toplevel's Mutex for the core's mutex and stores it, so later reads skip the lookup.
MutexObject* Condition_get_mutex(ConditionObject* self, MethodEnv* env) {
  if (!self->mutexObject()) {
    ScriptValue m = objectForCore(env->toplevel(), MessageItem::Kind::Mutex, self->core()->mutex());
    self->setMutexObject(static_cast<MutexObject*>(valueObject(m)));
  }
  return self->mutexObject();
}

bool Condition_wait(ConditionObject* self, double timeout, MethodEnv* env) {
  // Of the negative values only -1, meaning no time limit, is accepted; -0.5 raises. NaN gets past
  // this test because comparing it with less-than is false.
  if (timeout < 0 && timeout != -1) {
    AotFrame frame(env);
    throwError(env, BuiltinClass::ArgumentError, ErrorId::InvalidConditionTimeout,
               ErrorArg::valueOf(doubleToValue(env->core(), timeout)));
  }
  MutexCore* mutex = self->core()->mutex();
  // The calling thread must hold the mutex before it waits. The argument check comes first, so a
  // bad timeout is reported even when the lock is not held.
  if (!mutex->ownedByCurrentThread()) {
    AotFrame frame(env);
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::ConditionWaitNotOwner);
  }
  int32_t ms = -1;
  if (timeout != -1) {
    // Rounding up keeps a short wait from becoming zero: 0.2 gives 1 ms. NaN gives 0, and values
    // from 2147483647 up, infinity included, are clamped because converting them to int32_t would
    // be undefined.
    const double up = std::isnan(timeout) ? 0 : std::ceil(timeout);
    ms = up >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(up);
  }
  const WaitOutcome r = self->core()->wait(callingIsolate(env), ms);
  if (r == WaitOutcome::Interrupted || r == WaitOutcome::ScriptTimeout) {
    AotFrame frame(env);
    raiseInterruption(env, r);
  }
  // Interruptions have been raised above, so true means the time ran out and false that the wait
  // ended normally.
  return r == WaitOutcome::TimedOut;
}

// Ownership is tested on the condition's own mutex core, so holding some other mutex does not
// satisfy it.
void Condition_notify(ConditionObject* self, MethodEnv* env) {
  if (!self->core()->mutex()->ownedByCurrentThread()) {
    AotFrame frame(env);
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::ConditionNotifyNotOwner);
  }
  self->core()->notify();
}

void Condition_notifyAll(ConditionObject* self, MethodEnv* env) {
  if (!self->core()->mutex()->ownedByCurrentThread()) {
    AotFrame frame(env);
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::ConditionNotifyAllNotOwner);
  }
  self->core()->notifyAll();
}

// ---- the memory intrinsics of pryle.intrinsics.memory ----

int32_t memory_intrinsics_casi32(ScriptObject*, int32_t addr, int32_t expectedVal, int32_t newVal, MethodEnv* env) {
  AotFrame frame(env);
  // The domain memory of the calling script's domain.
  MethodEnv* caller = innermostScriptMethod(env->core());
  // Without a calling script method the native's own environment is used. A missing abc passes a
  // null domain, which raises the RangeError. A negative address turns into a large unsigned one
  // and fails there too: -4 becomes 4294967292.
  LoadedAbc* abc = (caller ? caller : env)->abc();
  return domainCompareAndSwap32(env->toplevel(), abc ? abc->domainEnvironment() : nullptr, uint32_t(addr),
                                expectedVal, newVal);
}

// Orders this thread's memory accesses before and after the call, plain ones to shared domain
// memory included; it touches no data itself.
void memory_intrinsics_mfence(ScriptObject*, MethodEnv*) { std::atomic_thread_fence(std::memory_order_seq_cst); }

// The script declares only its natives.
void memory_intrinsics_init(as::memory_intrinsics_script, MethodEnv*) {}

}  // namespace qz::abc_builtin
