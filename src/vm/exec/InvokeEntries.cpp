#include "vm/exec/InvokeEntries.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/exec/DebuggerFrame.h"
#include "vm/exec/RepeatedCall.h"
#include "vm/core/ExecutionServices.h"
#include "vm/exec/NativeCallSupport.h"
#include "vm/runtime/StackTrace.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

// The method's call-stack node while it is verified, so that a VerifyError
// has a stack.
class MethodNodeScope {
 public:
  MethodNodeScope(VmCore* core, MethodEnv* env, MethodInfo* method) {
    node_.enterMethod(core, env, method, nullptr, nullptr, nullptr);
  }
  ~MethodNodeScope() { node_.exit(); }
  MethodNodeScope(const MethodNodeScope&) = delete;
  MethodNodeScope& operator=(const MethodNodeScope&) = delete;

 private:
  StackTraceNode node_;
};

/// A word area for one call: on the machine stack up to kStackAreaBytes,
/// else on the GC's scratch stack (a root), released on every path.
class CallArea {
 public:
  CallArea(VmCore* core, uint64_t bytes) {
    if (bytes > 0xFFFFFFFFu) core->gc()->heap()->abortTooLargeAllocation();
    if (bytes <= kStackAreaBytes) {
      words_ = stackWords_;
    } else {
      words_ = static_cast<uint64_t*>(core->gc()->scratchAlloc(static_cast<size_t>(bytes), &mark_));
    }
  }
  ~CallArea() {
    if (mark_.gc) mark_.gc->scratchRelease(mark_.top);
  }
  CallArea(const CallArea&) = delete;
  CallArea& operator=(const CallArea&) = delete;
  uint64_t* words() const { return words_; }

 private:
  uint64_t* words_;
  ScratchMark mark_;
  uint64_t stackWords_[kStackAreaBytes / 8];
};

/// A call-stack node for the duration of a scope (unlinked on unwinding too).
void checkCount(MethodEnv* env, MethodSignature* sig, int32_t argc) {
  if (argc < static_cast<int32_t>(sig->requiredCount()) ||
      (argc > static_cast<int32_t>(sig->paramCount()) && !sig->acceptsExtraArguments())) {
    env->argcError(argc);
  }
}

uint64_t areaBytes(MethodSignature* sig, int32_t argc) {
  uint64_t extras = argc > static_cast<int32_t>(sig->paramCount()) ? uint64_t(argc) - sig->paramCount() : 0;
  return uint64_t{sig->argAreaSize()} + 8 * extras;
}

// The call plan: each step reads the signature's plan byte of the value and
// converts in place what needs no call (no allocation, no script, no error);
// the rest takes the shared conversion by the declared type, which stays the
// reference the tests compare with.

/// The receiver's word (a receiver of the right type is never coerced).
[[gnu::always_inline]] inline uint64_t unboxReceiverByPlan(ScriptValue value, const MethodSignature* sig) {
  switch (sig->valuePlan(0)) {
    case ValuePlan::Any:
    case ValuePlan::Object:
      return value;
    case ValuePlan::String:
    case ValuePlan::Namespace:
    case ValuePlan::Reference:
      return value & ~kTagMask;
    default:
      return unboxReceiver(value, sig->receiverType());
  }
}

/// Argument `i` in its unboxed form when it converts in place (no call, no
/// script, no error): false leaves it to the shared conversion.
[[gnu::always_inline]] inline bool unboxInPlaceByPlan(const MethodSignature* sig, uint32_t i, ScriptValue v,
                                                      uint64_t* out) {
  switch (sig->valuePlan(i)) {
    case ValuePlan::Any:
      *out = v;
      return true;
    case ValuePlan::Object:
      *out = isUndefinedValue(v) ? kNullObjectValue : v;
      return true;
    case ValuePlan::Int:
      // An int word's low 32 bits, sign-extended: what the conversion gives.
      if (!isIntValue(v)) return false;
      *out = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(valueIntPayload(v))));
      return true;
    case ValuePlan::Uint:
      if (!isIntValue(v)) return false;
      *out = static_cast<uint32_t>(valueIntPayload(v));
      return true;
    case ValuePlan::Boolean:
      if (!isBooleanValue(v)) return false;
      *out = v == kTrueValue ? 1 : 0;
      return true;
    case ValuePlan::String:
      if (isStringValue(v)) *out = v & ~kTagMask;
      else if (isNullOrUndefined(v)) *out = 0;
      else return false;
      return true;
    case ValuePlan::Namespace:
      if (isNamespaceValue(v)) *out = v & ~kTagMask;
      else if (isNullOrUndefined(v)) *out = 0;
      else return false;
      return true;
    case ValuePlan::Reference:
      if (isObjectValue(v) && valueObject(v)->traits() == sig->paramType(i)) *out = v & ~kTagMask;
      else if (isNullOrUndefined(v)) *out = 0;
      else return false;
      return true;
    case ValuePlan::General:
      break;
  }
  return false;
}

/// Argument `i` coerced to its declared type, in its unboxed form.
[[gnu::always_inline]] inline uint64_t unboxArgumentByPlan(MethodEnv* env, const MethodSignature* sig, uint32_t i,
                                                           ScriptValue v) {
  uint64_t word;
  if (unboxInPlaceByPlan(sig, i, v, &word)) return word;
  return coerceAndUnboxArgument(env, v, sig->paramType(i));
}

/// An unboxed result as a ScriptValue; Number, float and the null type
/// take the shared boxing (a Number may allocate).
[[gnu::always_inline]] inline ScriptValue boxResultByPlan(VmCore* core, uint64_t word, const MethodSignature* sig) {
  switch (sig->resultPlan()) {
    case ValuePlan::Any:
    case ValuePlan::Object:
      return word;
    case ValuePlan::Int:
      return intToValue(static_cast<int32_t>(word));
    case ValuePlan::Uint:
      return uintToValue(static_cast<uint32_t>(word));
    case ValuePlan::Boolean:
      return static_cast<uint32_t>(word) != 0 ? kTrueValue : kFalseValue;
    case ValuePlan::String:
      return word | TAG_STRING;
    case ValuePlan::Namespace:
      return word | TAG_NAMESPACE;
    case ValuePlan::Reference:
      return word | TAG_OBJECT;
    case ValuePlan::General:
      break;
  }
  return boxUnboxedWord(core, word, sig->returnType());
}

/// Fills an unboxed area from a receiver and `argc` boxed arguments.
[[gnu::always_inline]] inline void fillArea(MethodEnv* env, MethodSignature* sig, ScriptValue receiver, int32_t argc,
                                            const ScriptValue* args, uint64_t* area) {
  uint32_t n = sig->paramCount();
  area[0] = unboxReceiverByPlan(receiver, sig);
  for (int32_t i = 1; i <= argc; ++i) {
    ScriptValue v = args[i - 1];
    area[i] = static_cast<uint32_t>(i) > n ? v : unboxArgumentByPlan(env, sig, static_cast<uint32_t>(i), v);
  }
}

// ---- planned boxed entries ----
// A native of up to kPlannedArity parameters gets, once its signature is
// known, a boxed entry compiled for its kinds: no loop over the signature and
// no per-argument switch in the call. Calls that do not pass exactly the
// declared parameters (defaults, extras, count errors) take invokeBoxedNative.

constexpr uint32_t kPlannedArity = 2;

/// What a planned entry does with the receiver and with one argument; ByPlan
/// reads the plan byte (the signature is read only then). A receiver that
/// needs converting (a primitive type) has no planned entry.
/// The framed steps are the same, for a native verified while a debugger is
/// attached: the entry enters the callee's call-stack node itself and calls
/// its thunk directly, instead of through the wrapping entry (one call less).
enum class ReceiverStep : uint8_t { Word, Strip, FramedWord, FramedStrip };
enum class ArgStep : uint8_t { Int, Word, Reference, ByPlan };
/// What it does with the result.
enum class ResultStep : uint8_t { Int, Word, Void, Boolean, Reference, ByPlan };

constexpr bool keepsReceiverWord(ReceiverStep v) { return v == ReceiverStep::Word || v == ReceiverStep::FramedWord; }
constexpr bool isFramed(ReceiverStep v) { return v == ReceiverStep::FramedWord || v == ReceiverStep::FramedStrip; }

bool receiverStepOf(ValuePlan plan, ReceiverStep* step) {
  switch (plan) {
    case ValuePlan::Any:
    case ValuePlan::Object:
      *step = ReceiverStep::Word;
      return true;
    case ValuePlan::String:
    case ValuePlan::Namespace:
    case ValuePlan::Reference:
      *step = ReceiverStep::Strip;
      return true;
    default:
      return false;
  }
}

ArgStep argStepOf(ValuePlan plan) {
  switch (plan) {
    case ValuePlan::Int: return ArgStep::Int;
    case ValuePlan::Any: return ArgStep::Word;
    case ValuePlan::Reference: return ArgStep::Reference;
    default: return ArgStep::ByPlan;
  }
}

ResultStep resultStepOf(const MethodSignature* sig) {
  switch (sig->resultPlan()) {
    case ValuePlan::Int: return ResultStep::Int;
    case ValuePlan::Any:
    case ValuePlan::Object: return ResultStep::Word;
    case ValuePlan::Boolean: return ResultStep::Boolean;
    case ValuePlan::Reference: return ResultStep::Reference;
    default:
      return builtinTypeOf(sig->returnType()) == BuiltinType::Void ? ResultStep::Void : ResultStep::ByPlan;
  }
}

/// Argument `i` in its unboxed form when it converts in place; see unboxInPlaceByPlan.
template <ArgStep S>
[[gnu::always_inline]] inline bool unboxInPlace(MethodInfo* m, uint32_t i, ScriptValue v, uint64_t* out) {
  if constexpr (S == ArgStep::Int) {
    if (!isIntValue(v)) [[unlikely]] return false;
    *out = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(valueIntPayload(v))));
    return true;
  } else if constexpr (S == ArgStep::Word) {
    *out = v;
    return true;
  } else if constexpr (S == ArgStep::Reference) {
    if (isObjectValue(v) && valueObject(v)->traits() == m->getSignature()->paramType(i)) [[likely]] {
      *out = v & ~kTagMask;
      return true;
    }
    if (!isNullOrUndefined(v)) return false;
    *out = 0;
    return true;
  } else {
    return unboxInPlaceByPlan(m->getSignature(), i, v, out);
  }
}

template <ResultStep R>
[[gnu::always_inline]] inline ScriptValue boxStep(MethodInfo* m, uint64_t word, const MethodSignature* sig) {
  if constexpr (R == ResultStep::Int) {
    return intToValue(static_cast<int32_t>(word));
  } else if constexpr (R == ResultStep::Word) {
    return word;
  } else if constexpr (R == ResultStep::Void) {
    return kUndefinedValue;
  } else if constexpr (R == ResultStep::Boolean) {
    return static_cast<uint32_t>(word) != 0 ? kTrueValue : kFalseValue;
  } else if constexpr (R == ResultStep::Reference) {
    return word | TAG_OBJECT;
  } else {
    return boxResultByPlan(m->core(), word, sig);
  }
}

/// The callee's call: through its entry, or for a framed step in the
/// callee's call-stack node entered here around its thunk while nothing is
/// to be told (else through the wrapping entry, its unboxed entry since its
/// verification, which frames and tells).
template <ReceiverStep V>
[[gnu::always_inline]] inline uint64_t callPlanned(MethodEnv* env, MethodInfo* m, UnboxedEntry entry, int32_t n,
                                                   uint64_t* words) {
  if constexpr (isFramed(V)) {
    VmCore* core = m->knownCore();  // kept: framed entries are given only then
    if (!DebuggerFrame::wantsCalls(core)) [[likely]] {
      DebuggerFrame node(core, env, m, false);
      uint64_t word = m->nativeThunk()(env, n, words);
      node.returned();
      return word;
    }
  }
  return entry(env, n, words);
}

// NOTE: the planned steps only convert what converts in place; any argument
// that needs a call (a conversion that may run script or raise) sends the
// whole call, untouched, to invokeBoxedNative, which converts every argument
// in order. So the fast path makes one call, the callee's.
template <ReceiverStep V, ResultStep R, ArgStep... A, size_t... I>
[[gnu::always_inline]] inline ScriptValue plannedCallSteps(MethodEnv* env, MethodInfo* m, UnboxedEntry entry,
                                                           ScriptValue* argv, std::index_sequence<I...>) {
  constexpr int32_t n = sizeof...(A);
  uint64_t words[n + 1];
  words[0] = keepsReceiverWord(V) ? argv[0] : argv[0] & ~kTagMask;
  if (!(unboxInPlace<A>(m, static_cast<uint32_t>(I + 1), argv[I + 1], &words[I + 1]) && ...)) [[unlikely]] {
    return invokeBoxedNative(env, n, argv);
  }
  // A result boxed by its plan byte reads the signature before the call, as
  // the general entry does (the call may run script that lets the cache drop it).
  const MethodSignature* sig = R == ResultStep::ByPlan ? m->getSignature() : nullptr;
  return boxStep<R>(m, callPlanned<V>(env, m, entry, n, words), sig);
}

/// Parameter `i` (1-based): the passed argument converted in place, or its kept default word.
template <ArgStep S>
[[gnu::always_inline]] inline bool argumentOrDefault(MethodInfo* m, uint32_t i, int32_t argc, const ScriptValue* argv,
                                                     const uint64_t* defaults, uint32_t required, uint64_t* out) {
  if (static_cast<int32_t>(i) <= argc) return unboxInPlace<S>(m, i, argv[i], out);
  *out = defaults[i - 1 - required];
  return true;
}

// A call that does not pass exactly the declared parameters. One that leaves out trailing parameters that have
// defaults: the passed ones converted as above, the rest the signature's kept default words (what the bridge's
// own fill would copy), and the callee called with all of them. Extra arguments, a count below the required one,
// defaults not kept as words (the first call through the bridge keeps them), or a method that counts its
// arguments take invokeBoxedNative and its errors: the signature's ready word tells all of them at once.
template <ReceiverStep V, ResultStep R, ArgStep... A, size_t... I>
[[gnu::always_inline]] inline ScriptValue callWithDefaults(MethodEnv* env, MethodInfo* m, UnboxedEntry entry,
                                                           MethodSignature* sig, int32_t argc, ScriptValue* argv,
                                                           std::index_sequence<I...>) {
  constexpr uint32_t n = sizeof...(A);
  const uint32_t ready = sig->defaultsCallReady();
  const uint32_t required = ready & 0xffff;
  // required <= argc < n, as unsigned: a negative count wraps above.
  if ((ready >> 16) != n || static_cast<uint32_t>(argc) - required >= n - required) {
    return invokeBoxedNative(env, argc, argv);
  }
  const uint64_t* defaults = sig->defaultWords();
  uint64_t words[n + 1];
  words[0] = keepsReceiverWord(V) ? argv[0] : argv[0] & ~kTagMask;
  if (!(argumentOrDefault<A>(m, static_cast<uint32_t>(I + 1), argc, argv, defaults, required, &words[I + 1]) && ...)) {
    return invokeBoxedNative(env, argc, argv);
  }
  return boxStep<R>(m, callPlanned<V>(env, m, entry, n, words), R == ResultStep::ByPlan ? sig : nullptr);
}

// The same once the method's own word holds no signature (a collection or a flush let it go): found as the
// general call finds it. Apart, so that the common call makes no call before the callee's.
template <ReceiverStep V, ResultStep R, ArgStep... A, size_t... I>
[[gnu::noinline]] ScriptValue callWithDefaultsFindingSignature(MethodEnv* env, int32_t argc, ScriptValue* argv,
                                                               std::index_sequence<I...> seq) {
  MethodInfo* m = env->method();
  auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry());
  MethodSignature* sig = m->isResolved() ? m->getSignature() : resolvedSignatureOf(env);
  return callWithDefaults<V, R, A...>(env, m, entry, sig, argc, argv, seq);
}

// Out of line, and reached before the exact call's steps: in line it would give every planned entry's common
// call a frame of its own, and the exact call's frame would be made for it too.
template <ReceiverStep V, ResultStep R, ArgStep... A, size_t... I>
[[gnu::noinline]] ScriptValue plannedCallWithDefaults(MethodEnv* env, int32_t argc, ScriptValue* argv,
                                                      std::index_sequence<I...> seq) {
  MethodInfo* m = env->method();
  auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry());
  if (!entry) [[unlikely]] return invokeBoxedNative(env, argc, argv);
  MethodSignature* sig = m->isResolved() ? m->heldSignature() : nullptr;
  if (!sig) [[unlikely]] return callWithDefaultsFindingSignature<V, R, A...>(env, argc, argv, seq);
  return callWithDefaults<V, R, A...>(env, m, entry, sig, argc, argv, seq);
}

/// The call passing exactly the declared parameters.
template <ReceiverStep V, ResultStep R, ArgStep... A>
[[gnu::always_inline]] inline ScriptValue plannedExactCall(MethodEnv* env, ScriptValue* argv) {
  MethodInfo* m = env->method();
  auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry());
  // Installed once the signature is resolved, which stays so.
  if (!entry) [[unlikely]] return invokeBoxedNative(env, static_cast<int32_t>(sizeof...(A)), argv);
  return plannedCallSteps<V, R, A...>(env, m, entry, argv, std::make_index_sequence<sizeof...(A)>{});
}

// Out of line where parameters can be left out and the exact steps need saved registers (a reference or a
// by-plan step): in one body with the count's test, those registers and the frame were made before the test,
// and every call leaving parameters out made and undid them. The count stays in its register, unused: the entry
// then reaches this body by one jump (no clone without it).
#if defined(__GNUC__) && !defined(__clang__)
#define QZ_KEEP_PARAMETERS [[gnu::noclone]]
#else
#define QZ_KEEP_PARAMETERS
#endif
template <ReceiverStep V, ResultStep R, ArgStep... A>
[[gnu::noinline]] QZ_KEEP_PARAMETERS ScriptValue plannedExactCallApart(MethodEnv* env, int32_t /*argc*/,
                                                                      ScriptValue* argv) {
  return plannedExactCall<V, R, A...>(env, argv);
}

template <ReceiverStep V, ResultStep R, ArgStep... A>
ScriptValue plannedBoxedCall(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  if constexpr (sizeof...(A) > 0) {
    // In place conversions only: the exact steps keep to scratch registers, so they stay in this body, the
    // frame is made after the count's test, and the common call saves the jump to a body apart.
    constexpr bool kExactInPlace = ((A == ArgStep::Int || A == ArgStep::Word) && ...) && R != ResultStep::ByPlan;
    if (argc != static_cast<int32_t>(sizeof...(A))) [[unlikely]] {
      return plannedCallWithDefaults<V, R, A...>(env, argc, argv, std::make_index_sequence<sizeof...(A)>{});
    }
    if constexpr (kExactInPlace) {
      return plannedExactCall<V, R, A...>(env, argv);
    } else {
      return plannedExactCallApart<V, R, A...>(env, argc, argv);
    }
  } else {
    if (argc != 0) [[unlikely]] return invokeBoxedNative(env, argc, argv);
    return plannedExactCall<V, R>(env, argv);
  }
}

/// The planned entry of `sig`'s kinds, its first `sizeof...(A)` parameters chosen.
template <ReceiverStep V, ResultStep R, ArgStep... A>
MethodInvoker plannedEntryFrom(const MethodSignature* sig) {
  constexpr uint32_t k = sizeof...(A);
  if constexpr (k == kPlannedArity) {
    return &plannedBoxedCall<V, R, A...>;
  } else {
    if (sig->paramCount() == k) return &plannedBoxedCall<V, R, A...>;
    switch (argStepOf(sig->valuePlan(k + 1))) {
      case ArgStep::Int: return plannedEntryFrom<V, R, A..., ArgStep::Int>(sig);
      case ArgStep::Word: return plannedEntryFrom<V, R, A..., ArgStep::Word>(sig);
      case ArgStep::Reference: return plannedEntryFrom<V, R, A..., ArgStep::Reference>(sig);
      case ArgStep::ByPlan: break;
    }
    return plannedEntryFrom<V, R, A..., ArgStep::ByPlan>(sig);
  }
}

template <ReceiverStep V>
MethodInvoker plannedEntryOfResult(const MethodSignature* sig) {
  switch (resultStepOf(sig)) {
    case ResultStep::Int: return plannedEntryFrom<V, ResultStep::Int>(sig);
    case ResultStep::Word: return plannedEntryFrom<V, ResultStep::Word>(sig);
    case ResultStep::Void: return plannedEntryFrom<V, ResultStep::Void>(sig);
    case ResultStep::Boolean: return plannedEntryFrom<V, ResultStep::Boolean>(sig);
    case ResultStep::Reference: return plannedEntryFrom<V, ResultStep::Reference>(sig);
    case ResultStep::ByPlan: break;
  }
  return plannedEntryFrom<V, ResultStep::ByPlan>(sig);
}

/// Whether `e` is one of the planned entries with the steps chosen so far.
template <ReceiverStep V, ResultStep R, ArgStep... A>
bool isPlannedEntry(MethodInvoker e) {
  if (e == &plannedBoxedCall<V, R, A...>) return true;
  if constexpr (sizeof...(A) < kPlannedArity) {
    return isPlannedEntry<V, R, A..., ArgStep::Int>(e) || isPlannedEntry<V, R, A..., ArgStep::Word>(e) ||
           isPlannedEntry<V, R, A..., ArgStep::Reference>(e) || isPlannedEntry<V, R, A..., ArgStep::ByPlan>(e);
  } else {
    return false;
  }
}

template <ReceiverStep V>
bool isPlannedEntryOfReceiver(MethodInvoker e) {
  return isPlannedEntry<V, ResultStep::Int>(e) || isPlannedEntry<V, ResultStep::Word>(e) ||
         isPlannedEntry<V, ResultStep::Void>(e) || isPlannedEntry<V, ResultStep::Boolean>(e) ||
         isPlannedEntry<V, ResultStep::Reference>(e) || isPlannedEntry<V, ResultStep::ByPlan>(e);
}

MethodInvoker boxedEntryOf(MethodEnv* env) {
  MethodInfo* m = env->method();
  if (!m->boxedEntry() && !m->isResolved()) m->resolveSignature(env->toplevel());
  MethodInvoker entry = m->boxedEntry();
  if (!entry) throwError(env->core(), ErrorId::CorruptAbc);
  return entry;
}

/// Unboxed call of a method that has only a boxed entry (byte code): box the
/// area by the signature, call, unbox the result by the return type.
uint64_t callBoxedFromArea(MethodEnv* env, int32_t argc, uint64_t* area) {
  MethodSignature* sig = resolvedSignatureOf(env);
  VmCore* core = env->core();
  CallArea boxed(core, 8 * (uint64_t(argc < 0 ? 0 : argc) + 1));
  ScriptValue* argv = boxed.words();
  uint32_t n = sig->paramCount();
  argv[0] = boxUnboxedWord(core, area[0], sig->receiverType());
  for (int32_t i = 1; i <= argc; ++i) {
    argv[i] = static_cast<uint32_t>(i) <= n ? boxUnboxedWord(core, area[i], sig->paramType(i)) : area[i];
  }
  ScriptValue result = boxedEntryOf(env)(env, argc, argv);
  return coerceAndUnboxArgument(env, result, sig->returnType());
}

void verifyOnFirstCall(MethodEnv* env) {
  MethodInfo* m = env->method();
  VmCore* core = env->core();
  MethodNodeScope node(core, env, m);
  AotExecutionManager* manager = AotExecutionManager::of(core);
  if (!manager) throwError(core, ErrorId::CorruptAbc);
  manager->verifyMethod(m, env->toplevel(), env->abc());
  // A method left without an unboxed entry (byte code) keeps the
  // environment on its first-call entry, which knows the boxed way.
  void* entry = m->unboxedEntry();
  env->setEntry(entry ? entry : reinterpret_cast<void*>(&environmentFirstCall));
}

uint64_t callUnboxedAfterVerify(MethodEnv* env, int32_t argc, uint64_t* area) {
  verifyOnFirstCall(env);
  if (auto entry = reinterpret_cast<UnboxedEntry>(env->method()->unboxedEntry())) return entry(env, argc, area);
  return callBoxedFromArea(env, argc, area);
}

}  // namespace

MethodSignature* resolvedSignatureOf(MethodEnv* env) {
  MethodInfo* m = env->method();
  if (!m->isResolved()) m->resolveSignature(env->toplevel());
  return m->getSignature();
}

// ---- first-call entries ----------------------------------------------------------------

uint64_t verifyThenCallUnboxed(MethodEnv* env, int32_t argc, uint64_t* area) {
  return callUnboxedAfterVerify(env, argc, area);
}

uint64_t verifyThenCallUnboxedDouble(MethodEnv* env, int32_t argc, uint64_t* area) {
  return callUnboxedAfterVerify(env, argc, area);
}

ScriptValue verifyThenCallBoxed(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  verifyOnFirstCall(env);
  return boxedEntryOf(env)(env, argc, argv);
}

uint64_t environmentFirstCall(MethodEnv* env, int32_t argc, uint64_t* area) {
  MethodInfo* m = env->method();
  if (!m->unboxedEntry() && !m->isResolved()) m->resolveSignature(env->toplevel());
  auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry());
  if (!entry) return callBoxedFromArea(env, argc, area);
  env->setEntry(reinterpret_cast<void*>(entry));
  return entry(env, argc, area);
}

// ---- final entries ---------------------------------------------------------------------

// Set once a framed entry was given (a debugger was attached): only then
// does the entry test look for them.
static std::atomic<bool> gFramedEntriesGiven{false};

BoxedEntry boxedNativeEntryFor(const MethodSignature* sig, bool framed) {
  ReceiverStep receiver;
  if (sig->paramCount() > kPlannedArity || !receiverStepOf(sig->valuePlan(0), &receiver)) return &invokeBoxedNative;
  if (framed) {
    gFramedEntriesGiven.store(true, std::memory_order_relaxed);
    if (receiver == ReceiverStep::Word) return plannedEntryOfResult<ReceiverStep::FramedWord>(sig);
    return plannedEntryOfResult<ReceiverStep::FramedStrip>(sig);
  }
  if (receiver == ReceiverStep::Word) return plannedEntryOfResult<ReceiverStep::Word>(sig);
  return plannedEntryOfResult<ReceiverStep::Strip>(sig);
}

namespace {

NativeKind kindOfType(ValuePlan plan, const Traits* type) {
  switch (plan) {
    case ValuePlan::Any: return NativeKind::Any;
    case ValuePlan::Int: return NativeKind::Int;
    case ValuePlan::Uint: return NativeKind::Uint;
    case ValuePlan::Boolean: return NativeKind::Boolean;
    case ValuePlan::String: return NativeKind::String;
    case ValuePlan::Namespace: return NativeKind::Namespace;
    case ValuePlan::General:
      return builtinTypeOf(type) == BuiltinType::Number ? NativeKind::Number : NativeKind::None;
    default: return NativeKind::None;
  }
}

}  // namespace

uint64_t boxedCallKindsOf(const MethodSignature* sig) {
  const uint32_t n = sig->paramCount();
  if (n > kBoxedCallMaxParams || sig->optionalCount() != 0) return 0;
  NativeKind receiver;
  switch (sig->valuePlan(0)) {
    case ValuePlan::Any:
    case ValuePlan::Object: receiver = NativeKind::Any; break;
    case ValuePlan::String:
    case ValuePlan::Namespace:
    case ValuePlan::Reference: receiver = NativeKind::Reference; break;
    default: return 0;
  }
  NativeKind result;
  if (builtinTypeOf(sig->returnType()) == BuiltinType::Void) {
    result = NativeKind::Void;
  } else if (sig->resultPlan() == ValuePlan::Object) {
    result = NativeKind::Any;
  } else if (sig->resultPlan() == ValuePlan::Reference) {
    result = NativeKind::Reference;
  } else {
    result = kindOfType(sig->resultPlan(), sig->returnType());
  }
  if (result == NativeKind::None) return 0;
  uint64_t kinds = boxedCallKinds(receiver, result, n);
  for (uint32_t i = 0; i < n; ++i) {
    const NativeKind k = kindOfType(sig->valuePlan(i + 1), sig->paramType(i + 1));
    if (k == NativeKind::None) return 0;
    kinds |= boxedCallParamKind(i, k);
  }
  return kinds;
}

BoxedEntry finalBoxedEntryOf(const MethodInfo* m, const MethodSignature* sig, bool debugging) {
  const NativeBoxedCall* direct = m->boxedCall();
  if (direct && !debugging && direct->kinds == boxedCallKindsOf(sig)) return direct->entry;
  // While a debugger is attached the compiled entry enters the callee's node
  // itself, reading the core the method keeps.
  return boxedNativeEntryFor(sig, debugging && m->knownCore());
}

bool isBoxedNativeEntry(BoxedEntry e) {
  if (e == &invokeBoxedNative || isPlannedEntryOfReceiver<ReceiverStep::Word>(e) ||
      isPlannedEntryOfReceiver<ReceiverStep::Strip>(e))
    return true;
  return gFramedEntriesGiven.load(std::memory_order_relaxed) &&
         (isPlannedEntryOfReceiver<ReceiverStep::FramedWord>(e) || isPlannedEntryOfReceiver<ReceiverStep::FramedStrip>(e));
}

ScriptValue invokeBoxedNative(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  // 1. Signature and count. The method keeps its core and (while cached)
  //    its signature in words of its own: no weak read, no call.
  MethodInfo* m = env->method();
  MethodSignature* sig = m->isResolved() ? m->getSignature() : resolvedSignatureOf(env);
  checkCount(env, sig, argc);
  // NOTE: the common call (no extra arguments, a small area, a native entry)
  // fills a plain stack array and boxes inline: no area object, no calls
  // besides the callee's. Same steps, same order, same errors as below.
  if (argc <= static_cast<int32_t>(sig->paramCount()) && sig->argAreaSize() <= kStackAreaBytes) {
    if (auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry())) {
      uint64_t words[kStackAreaBytes / 8];
      fillArea(env, sig, argv[0], argc, argv + 1, words);
      uint64_t word = entry(env, argc, words);
      return boxResultByPlan(m->core(), word, sig);
    }
  }
  // 2. The area: stack or scratch stack.
  CallArea area(m->core(), areaBytes(sig, argc));
  // 3. Receiver, coerced declared arguments, extras as they are.
  fillArea(env, sig, argv[0], argc, argv + 1, area.words());
  // 4. Call and box.
  return callUnboxedAndBox(env, argc, area.words(), sig);
}

// A call told to the debugger, or of a method whose core its declarer gives.
static __attribute__((noinline)) uint64_t callThunkTellingDebugger(MethodEnv* env, int32_t argc, uint64_t* area) {
  MethodInfo* m = env->method();
  DebuggerFrame node(m->core(), env, m);
  uint64_t result = m->nativeThunk()(env, argc, area);
  node.returned();
  return result;
}

// Every compiled call while a debugger is attached: in the common case
// nothing but the callee is called before it, so the arguments stay in their
// registers and the entry saves none of its own.
static inline __attribute__((always_inline)) uint64_t callThunkInFrame(MethodEnv* env, int32_t argc,
                                                                        uint64_t* area) {
  MethodInfo* m = env->method();
  VmCore* core = m->knownCore();
  if (__builtin_expect(!core || DebuggerFrame::wantsCalls(core), 0)) return callThunkTellingDebugger(env, argc, area);
  DebuggerFrame node(core, env, m, false);
  uint64_t result = m->nativeThunk()(env, argc, area);
  node.returned();
  return result;
}

uint64_t callNativeInFrame(MethodEnv* env, int32_t argc, uint64_t* area) { return callThunkInFrame(env, argc, area); }

uint64_t callNativeInFrameDouble(MethodEnv* env, int32_t argc, uint64_t* area) {
  return callThunkInFrame(env, argc, area);
}

ScriptValue callUnboxedAndBox(MethodEnv* env, int32_t argc, uint64_t* area, MethodSignature* sig) {
  auto entry = reinterpret_cast<UnboxedEntry>(env->method()->unboxedEntry());
  uint64_t word = entry ? entry(env, argc, area) : callBoxedFromArea(env, argc, area);
  return boxResultByPlan(env->method()->core(), word, sig);
}

uint64_t callEnvironmentUnboxed(MethodEnv* env, int32_t argc, uint64_t* area) {
  if (auto entry = reinterpret_cast<UnboxedEntry>(env->entry())) return entry(env, argc, area);
  return environmentFirstCall(env, argc, area);
}

// ---- the manager's general calls ---------------------------------------------------------

ScriptValue AotExecutionManager::invokeWithArgs(MethodEnv* env, ScriptValue receiver, int32_t argc,
                                                const ScriptValue* argv) {
  // 1. No arguments: the boxed entry with the receiver alone.
  if (argc == 0) {
    ScriptValue one[1] = {receiver};
    return boxedEntryOf(env)(env, 0, one);
  }
  if (argc < 0) core_->gc()->heap()->abortTooLargeAllocation();
  MethodInfo* m = env->method();
  // 2. Bound with a native-method record: straight to the unboxed area.
  if (m->hasExtraFlag(kMethodNativeBound) && m->nativeThunk()) {
    MethodSignature* sig = resolvedSignatureOf(env);
    checkCount(env, sig, argc);
    CallArea area(core_, areaBytes(sig, argc));
    fillArea(env, sig, receiver, argc, argv, area.words());
    return callUnboxedAndBox(env, argc, area.words(), sig);
  }
  // 3. Otherwise a boxed vector with the receiver first.
  CallArea vector(core_, 8 * (uint64_t(argc) + 1));
  ScriptValue* words = vector.words();
  words[0] = receiver;
  std::memcpy(words + 1, argv, sizeof(ScriptValue) * static_cast<size_t>(argc));
  return boxedEntryOf(env)(env, argc, words);
}

ScriptValue AotExecutionManager::invokeWithArray(MethodEnv* env, ScriptValue receiver, ScriptObject* array) {
  uint32_t length = array ? array->readLength() : 0;
  if (length > 0x7FFFFFFFu) core_->gc()->heap()->abortTooLargeAllocation();
  CallArea values(core_, 8 * uint64_t{length});
  for (uint32_t i = 0; i < length; ++i) values.words()[i] = array->getByIndex(i);
  return invokeWithArgs(env, receiver, static_cast<int32_t>(length), values.words());
}

// Defaults of the core's interface, for managers without unboxed entries.
ScriptValue ExecutionManager::invokeWithArgs(MethodEnv* env, ScriptValue receiver, int32_t argc,
                                             const ScriptValue* argv) {
  VmCore* core = env->core();
  if (argc < 0) core->gc()->heap()->abortTooLargeAllocation();
  CallArea vector(core, 8 * (uint64_t(argc) + 1));
  ScriptValue* words = vector.words();
  words[0] = receiver;
  if (argc > 0) std::memcpy(words + 1, argv, sizeof(ScriptValue) * static_cast<size_t>(argc));
  return env->call(argc, words);
}

ScriptValue ExecutionManager::invokeWithArray(MethodEnv* env, ScriptValue receiver, ScriptObject* array) {
  VmCore* core = env->core();
  uint32_t length = array ? array->readLength() : 0;
  if (length > 0x7FFFFFFFu) core->gc()->heap()->abortTooLargeAllocation();
  CallArea values(core, 8 * uint64_t{length});
  for (uint32_t i = 0; i < length; ++i) values.words()[i] = array->getByIndex(i);
  return invokeWithArgs(env, receiver, static_cast<int32_t>(length), values.words());
}

// ---- repeated calls ----------------------------------------------------------------------

namespace {

// ToNumber of a call's result, without a call for the number kinds.
double numberOfResult(ScriptValue r) {
  if (isIntValue(r)) return static_cast<double>(valueIntPayload(r));
  if (valueTag(r) == TAG_DOUBLE) return valueDouble(r);
  return valueToNumber(r);
}

}  // namespace

double RepeatedCall::firstOrGeneralCall(ScriptValue a, ScriptValue b) {
  ScriptValue argv[3] = {receiver_, a, b};
  const double d = numberOfResult(function_->call(2, argv));
  if (!planned_) plan();
  return d;
}

// NOTE: only exact function objects and strong method closures: their call
// is the coerced (or bound) receiver and the environment's call, which is
// what the planned call makes. A subclass may call otherwise.
void RepeatedCall::plan() {
  planned_ = true;
  const std::type_info& type = typeid(*function_);
  FunctionObject* f = function_->asFunctionObject();
  if (!f) return;
  MethodClosure* closure = nullptr;
  if (type == typeid(MethodClosure)) {
    closure = static_cast<MethodClosure*>(f);
    if (closure->isWeak()) return;
  } else if (type != typeid(FunctionObject)) {
    return;
  }
  // An execution layer's own invoker sees every call.
  if (const ClassRuntimeServices* s = f->core()->classRuntimeServices(); s && s->invokeEnv) return;
  MethodEnv* env = f->methodEnv();
  MethodInfo* m = env ? env->method() : nullptr;
  // Verified by the first call: a native or compiled method keeps its final
  // entries from then on.
  if (!m || !m->isResolved() || !isBoxedNativeEntry(m->boxedEntry())) return;
  auto entry = reinterpret_cast<UnboxedEntry>(m->unboxedEntry());
  MethodSignature* sig = m->getSignature();
  if (!entry || !sig || sig->paramCount() != 2 || sig->argAreaSize() > kStackAreaBytes) return;
  // The receiver the first call used, coerced as it was (a closure's is its own).
  const ScriptValue receiver = f->coercedReceiver(receiver_);
  switch (sig->resultPlan()) {
    case ValuePlan::Int: result_ = Result::Int; break;
    case ValuePlan::Uint: result_ = Result::Uint; break;
    case ValuePlan::Any:
    case ValuePlan::Object: result_ = Result::Value; break;
    default: result_ = builtinTypeOf(sig->returnType()) == BuiltinType::Number ? Result::Number : Result::Boxed;
  }
  receiverWord_ = unboxReceiverByPlan(receiver, sig);
  env_ = env;
  signature_ = sig;
  closure_ = closure;
  entry_ = entry;
  // The inline call: parameters that take the word or a Number, a result
  // read without boxing, no closure to mark used.
  bool direct = !closure && result_ != Result::Boxed;
  for (uint32_t i = 1; i <= 2; ++i) {
    const ValuePlan p = sig->valuePlan(i);
    if (p == ValuePlan::Any) {
      args_[i - 1] = Arg::Word;
    } else if (p == ValuePlan::General && builtinTypeOf(sig->paramType(i)) == BuiltinType::Number) {
      args_[i - 1] = Arg::Number;
    } else {
      direct = false;
    }
  }
  direct_ = direct;
  if (direct && args_[0] == Arg::Word && args_[1] == Arg::Word) {
    if (result_ == Result::Number) plain_ = Plain::Number;
    if (result_ == Result::Value) plain_ = Plain::Value;
  }
}

double RepeatedCall::numberOfValue(ScriptValue r) { return valueToNumber(r); }

double RepeatedCall::otherCall(ScriptValue a, ScriptValue b) {
  if (direct_) return directCall(a, b);
  if (entry_) return plannedCall(a, b);
  return firstOrGeneralCall(a, b);
}

// A Number parameter: numbers convert in place, the rest by the shared coercion.
static uint64_t directArgument(MethodEnv* env, const MethodSignature* sig, bool number, uint32_t i, ScriptValue v) {
  if (!number) return v;
  if (valueTag(v) == TAG_DOUBLE) return std::bit_cast<uint64_t>(valueDouble(v));
  if (isIntValue(v)) return std::bit_cast<uint64_t>(static_cast<double>(valueIntPayload(v)));
  return unboxArgumentByPlan(env, sig, i, v);
}

double RepeatedCall::directCall(ScriptValue a, ScriptValue b) {
  // Left to right, as the general entry converts them.
  uint64_t words[3];
  words[0] = receiverWord_;
  words[1] = directArgument(env_, signature_, args_[0] == Arg::Number, 1, a);
  words[2] = directArgument(env_, signature_, args_[1] == Arg::Number, 2, b);
  const uint64_t word = entry_(env_, 2, words);
  switch (result_) {
    case Result::Number: return std::bit_cast<double>(word);
    case Result::Int: return static_cast<double>(static_cast<int32_t>(word));
    case Result::Uint: return static_cast<double>(static_cast<uint32_t>(word));
    default: break;
  }
  return numberOfResult(word);
}

double RepeatedCall::plannedCall(ScriptValue a, ScriptValue b) {
  if (closure_) closure_->markUsed();
  // Left to right, as the general entry converts them.
  uint64_t words[3];
  words[0] = receiverWord_;
  words[1] = unboxArgumentByPlan(env_, signature_, 1, a);
  words[2] = unboxArgumentByPlan(env_, signature_, 2, b);
  const uint64_t word = entry_(env_, 2, words);
  switch (result_) {
    case Result::Number: return std::bit_cast<double>(word);
    case Result::Int: return static_cast<double>(static_cast<int32_t>(word));
    case Result::Uint: return static_cast<double>(static_cast<uint32_t>(word));
    case Result::Value: return numberOfResult(word);
    case Result::Boxed: break;
  }
  return numberOfResult(boxResultByPlan(env_->method()->core(), word, signature_));
}

void DebuggerFrame::entered(VmDebugger* debugger) { debugger->onMethodEntry(node_.env_); }

void DebuggerFrame::exited(VmDebugger* debugger) { debugger->onMethodExit(node_.env_); }

}  // namespace qz
