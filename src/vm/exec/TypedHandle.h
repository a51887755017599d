#pragma once
// What the generated typed handles of a block stand on (see
// tools/abcgen/README.md, "Typed bodies"). A handle is one object pointer
// in a trivially copyable struct: passed and returned in a register like the
// pointer itself. Its field accessors are a load or store at the slot's byte
// offset, learnt from the object's Traits at the first access of the class
// and kept in the class's layout record; its method calls go through the
// dispatch id the generator fixed.
//
// Checks: with QZ_TYPED_CHECKS (debug and sanitizer builds) every wrap of a
// raw pointer and every slot access compares the object's Traits with the
// handle's class and the slot's offset, and ends the process with a message
// naming both on a mismatch. Release builds compile to the plain access.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "vm/object/DispatchTable.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/core/VmFwd.h"
#include "vm/exec/SlotAccess.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

#if !defined(NDEBUG) || defined(QZ_SANITIZE)
#define QZ_TYPED_CHECKS 1
#else
#define QZ_TYPED_CHECKS 0
#endif

namespace qz {

struct AotAbcInfo;

/// The slot layout of one declared class (or activation), as its typed
/// accessors see it: generated per class as a constant, its offsets filled
/// on first use (so an access reads the offsets' array directly). Offsets of a
/// class's own slots are the same in every subclass and every core (the
/// layout depends only on the declarations and the native sizes).
struct TypedLayout {
  const char* package;                ///< the class's package ("" top level); null for an activation
  const char* name;                   ///< the class's simple name (for checks and messages)
  uint32_t firstSlot;                 ///< slot index of the first own slot
  uint32_t slotCount;                 ///< own slots
  /// Byte offsets of the own slots; 0 until learnt. Words, so that an access adds the offset as loaded.
  std::atomic<uintptr_t>* offsets;
};

/// A method's dispatch id as the generator fixed it (one row per typed
/// method of a class, its class object or a script's global).
struct TypedDispatchId {
  const char* name;   ///< the member's name
  uint8_t setter;     ///< 1: the setter of an accessor pair (its id is the getter's plus one)
  uint32_t id;
};

/// The offset of own slot `own` read from `object`'s Traits and stored into
/// the layout (out of line: once per class and slot).
uintptr_t typedLearnSlotOffset(ScriptObject* object, const TypedLayout& layout, uint32_t own);
/// Ends the process unless `object` is an instance of the layout's class
/// (its Traits or a base has the class's name); null passes.
void typedCheckClass(ScriptObject* object, const TypedLayout& layout);
/// Ends the process unless `object` is the class object of the layout's
/// class itself (not of a subclass: statics are not inherited); null passes.
void typedCheckClassObject(ScriptObject* object, const TypedLayout& layout);
/// Ends the process unless `object` implements the layout's interface; null passes.
void typedCheckInterface(ScriptObject* object, const TypedLayout& layout);
/// Ends the process unless own slot `own` of `object` lies at `offset`.
void typedCheckSlot(ScriptObject* object, const TypedLayout& layout, uint32_t own, uintptr_t offset);
/// TypeError 1009 in the running compiled method (a typed access through a
/// null handle). Needs a linked frame of a method of the running core.
[[noreturn]] void aotThrowNullReceiver();

/// Byte offset of own slot `own` of `layout` in `object` (non-null).
inline uintptr_t typedSlotOffset(ScriptObject* object, const TypedLayout& layout, uint32_t own) {
  uintptr_t offset = layout.offsets[own].load(std::memory_order_relaxed);
  if (offset == 0) [[unlikely]] offset = typedLearnSlotOffset(object, layout, own);
#if QZ_TYPED_CHECKS
  typedCheckSlot(object, layout, own, offset);
#endif
  return offset;
}

/// Own slot `own` of the layout's class, as C++ type T (the forms of SlotAccess.h).
template <class T>
inline T typedGet(ScriptObject* object, const TypedLayout& layout, uint32_t own) {
  return slotLoadAt<T>(reinterpret_cast<const char*>(object) + typedSlotOffset(object, layout, own));
}

/// Stores into own slot `own`; references through the write barrier.
template <class T>
inline void typedSet(ScriptObject* object, const TypedLayout& layout, uint32_t own, T value) {
  slotStoreAt<T>(object, reinterpret_cast<char*>(object) + typedSlotOffset(object, layout, own), value);
}

/// A field's value as getSlotValue gives it, from the value the field's typed accessor read: what the reader
/// of a getter that only returns a field answers. Number and float fields have none (they may allocate).
inline ScriptValue typedFieldValue(ScriptValue v) { return v; }
inline ScriptValue typedFieldValue(int32_t v) { return intToValue(v); }
inline ScriptValue typedFieldValue(uint32_t v) { return uintToValue(v); }
inline ScriptValue typedFieldValue(bool v) { return v ? kTrueValue : kFalseValue; }
inline ScriptValue typedFieldValue(String* s) { return reinterpret_cast<ScriptValue>(s) | TAG_STRING; }
inline ScriptValue typedFieldValue(Namespace* ns) { return reinterpret_cast<ScriptValue>(ns) | TAG_NAMESPACE; }
/// Any other reference: an object, null included (a template, so that a class declared but not defined here
/// is not taken for a flag).
template <class T>
inline ScriptValue typedFieldValue(T* object) {
  return reinterpret_cast<ScriptValue>(object) | TAG_OBJECT;
}
void typedFieldValue(double) = delete;
void typedFieldValue(float) = delete;

/// The environment at dispatch id `id` of `object`'s table (a fixed id:
/// no range test in release builds). Typed calls are the compiled code's
/// way into bodies that link no frame, so the stack is checked here: a
/// recursion through them raises Error 1023 instead of overflowing.
inline MethodEnv* typedMethodEnv(ScriptObject* object, uint32_t id) {
  DispatchTable* table = object->dispatchTable();
  MethodEnv* env = table->methodEnvAt(id);
  table->traits()->core()->checkStackLimit(env);
  return env;
}
/// The environment of the method at `id` in the base class of the method
/// `caller` runs: what super.m() calls. The stack is checked as for any
/// typed call (a super call is one more frame that links none of its own).
inline MethodEnv* typedSuperMethodEnv(MethodEnv* caller, uint32_t id) {
  MethodEnv* env = caller->dispatchTable()->base()->methodEnvAt(id);
  caller->dispatchTable()->traits()->core()->checkStackLimit(env);
  return env;
}
/// The base class's constructor environment for super(...) in the
/// constructor `caller` runs, the stack checked.
inline MethodEnv* typedSuperInitEnv(MethodEnv* caller) {
  MethodEnv* env = caller->dispatchTable()->base()->initEnv();
  caller->dispatchTable()->traits()->core()->checkStackLimit(env);
  return env;
}
/// The native form of the method `env` runs, as type Fn.
template <class Fn>
inline Fn typedNativeForm(MethodEnv* env) {
  return reinterpret_cast<Fn>(env->method()->nativeForm().function);
}
/// The machine stack's position, for the typed call's check against the core's limit: read from the stack
/// pointer, so that the call's common path keeps no frame (a local's address would give it one). At most the
/// address of any local of the caller, so the check is never the laxer.
[[gnu::always_inline]] inline uintptr_t typedStackPosition() {
#if defined(__x86_64__)
  uintptr_t sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#elif defined(__aarch64__)
  uintptr_t sp;
  asm("mov %0, sp" : "=r"(sp));
  return sp;
#else
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}
/// The call of a typed call that found the stack near its limit: the core raises Error 1023 or, having served
/// an interrupt, returns, and the call goes on. Apart, so that the common call keeps no saved registers.
template <class Fn, class... A>
[[gnu::noinline]] auto typedCallNearLimit(VmCore* core, Fn fn, MethodEnv* env, A... args) {
  core->checkStackLimit(env);
  return fn(args..., env);
}
/// A typed handle's call of the method at dispatch id `id` of `object`'s table: `fn` (the method's native form
/// when the generator binds it statically) with `args` and the environment, the stack checked as
/// typedMethodEnv checks it. Both ways on are tail calls: the call makes no frame of its own.
template <class Fn, class... A>
[[gnu::always_inline]] inline auto typedCallWith(Fn fn, ScriptObject* object, uint32_t id, A... args) {
  DispatchTable* table = object->dispatchTable();
  MethodEnv* env = table->methodEnvAt(id);
  VmCore* core = table->traits()->core();
  if (typedStackPosition() + 8 < core->stackLimit()) [[unlikely]] return typedCallNearLimit(core, fn, env, args...);
  return fn(args..., env);
}
/// The same through the native form of the method the environment runs, as type Fn.
template <class Fn, class... A>
[[gnu::always_inline]] inline auto typedCall(ScriptObject* object, uint32_t id, A... args) {
  DispatchTable* table = object->dispatchTable();
  MethodEnv* env = table->methodEnvAt(id);
  VmCore* core = table->traits()->core();
  const Fn fn = typedNativeForm<Fn>(env);
  if (typedStackPosition() + 8 < core->stackLimit()) [[unlikely]] return typedCallNearLimit(core, fn, env, args...);
  return fn(args..., env);
}
/// The environment implementing interface method `methodIndex` of block
/// `record` for `object` (non-null), found by interface dispatch. Runs on
/// the core's thread inside a compiled method's frame.
MethodEnv* typedInterfaceEnv(ScriptObject* object, AotAbcInfo* record, int32_t methodIndex);

/// Tag of the constructors that skip the class check (bases of a checked one).
struct HandleUnchecked {};

/// The common part of every typed handle: an object pointer, maybe null.
class ObjectHandle {
 public:
  using Unchecked = HandleUnchecked;
  ObjectHandle() = default;
  ObjectHandle(ScriptObject* object, HandleUnchecked) : p_(object) {}
  /// The object (null allowed); handles pass where a ScriptObject* is taken.
  operator ScriptObject*() const { return p_; }
  ScriptObject* raw() const { return p_; }
  /// The object as a value: the null object for a null handle.
  ScriptValue value() const { return p_ ? objectToValue(p_) : kNullObjectValue; }

 protected:
  /// The object, raising TypeError 1009 when null.
  ScriptObject* ref() const {
    if (!p_) [[unlikely]] aotThrowNullReceiver();
    return p_;
  }
  ScriptObject* p_ = nullptr;
};
static_assert(std::is_trivially_copyable_v<ObjectHandle> && sizeof(ObjectHandle) == sizeof(void*),
              "a handle is passed like the pointer it holds");
/// A field holding a handle: its object (see typedFieldValue above).
inline ScriptValue typedFieldValue(const ObjectHandle& h) { return reinterpret_cast<ScriptValue>(h.raw()) | TAG_OBJECT; }

/// The method environment a helper that needs no frame takes: a MethodEnv*
/// or the running body's AotBody.
struct EnvOf {
  EnvOf(MethodEnv* e) : env(e) {}
  template <class Frame>
    requires requires(const Frame& f) {
      { f.env() } -> std::convertible_to<MethodEnv*>;
    }
  EnvOf(const Frame& f) : env(f.env()) {}
  operator MethodEnv*() const { return env; }
  MethodEnv* env;
};

/// `function ...` in a method: a closure of compiled method `methodIndex` of
/// `env`'s block over the method's scopes, `receiver` (this or the global)
/// and then `activation` when given.
FunctionObject* typedClosure(MethodEnv* env, int32_t methodIndex, ScriptValue receiver, ScriptObject* activation);

/// The activation object of a method (named slots, no class to check).
class ActivationHandle : public ObjectHandle {
 public:
  using ObjectHandle::ObjectHandle;
  /// `function ...` made over this activation: a closure of compiled method
  /// `methodIndex` seeing `receiver` (this or the global), then the activation.
  FunctionObject* closure(EnvOf env, int32_t methodIndex, ScriptValue receiver) const {
    return typedClosure(env, methodIndex, receiver, p_);
  }
  FunctionObject* closure(EnvOf env, int32_t methodIndex, ScriptObject* receiver) const {
    return typedClosure(env, methodIndex, receiver ? objectToValue(receiver) : kNullObjectValue, p_);
  }
};

/// The innermost scope `env`'s closure was made over: the activation of the
/// method that made it (checked in debug builds to be an object).
ScriptObject* typedCapturedScope(MethodEnv* env);

}  // namespace qz
