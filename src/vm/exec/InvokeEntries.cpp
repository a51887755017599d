#include "vm/exec/InvokeEntries.h"

#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/exec/DebuggerFrame.h"
#include "vm/core/ExecutionServices.h"
#include "vm/exec/NativeCallSupport.h"
#include "vm/runtime/StackTrace.h"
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

/// unboxReceiver with the commonest receivers (a class instance, Object, an
/// untyped receiver) taken inline; the primitive kinds keep the shared call.
[[gnu::always_inline]] inline uint64_t unboxReceiverInline(ScriptValue value, Traits* receiverType) {
  switch (builtinTypeOf(receiverType)) {
    case BuiltinType::None:
    case BuiltinType::Object:
    case BuiltinType::Void:
      return value;
    case BuiltinType::Boolean:
    case BuiltinType::Float:
    case BuiltinType::Int:
    case BuiltinType::Uint:
    case BuiltinType::Number:
      return unboxReceiver(value, receiverType);
    default:
      return value & ~kTagMask;
  }
}

/// boxUnboxedWord with the results that need no allocation taken inline;
/// Number, uint and float keep the shared call (they may allocate).
[[gnu::always_inline]] inline ScriptValue boxUnboxedWordInline(VmCore* core, uint64_t word, Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::None:
    case BuiltinType::Object:
      return word;
    case BuiltinType::Void:
      return kUndefinedValue;
    case BuiltinType::Boolean:
      return static_cast<uint32_t>(word) != 0 ? kTrueValue : kFalseValue;
    case BuiltinType::Int:
      return intToValue(static_cast<int32_t>(word));
    default:
      return boxUnboxedWord(core, word, type);
  }
}

/// Fills an unboxed area from a receiver and `argc` boxed arguments.
[[gnu::always_inline]] inline void fillArea(MethodEnv* env, MethodSignature* sig, ScriptValue receiver, int32_t argc, const ScriptValue* args,
              uint64_t* area) {
  uint32_t n = sig->paramCount();
  area[0] = unboxReceiverInline(receiver, sig->receiverType());
  for (int32_t i = 1; i <= argc; ++i) {
    ScriptValue v = args[i - 1];
    if (static_cast<uint32_t>(i) > n) {
      area[i] = v;
      continue;
    }
    // An int for an int parameter is its own unboxed word (what the general
    // coercion gives it): the commonest argument takes no call, and the
    // signature's bits spare it the read of the declared type.
    if (isIntValue(v) && i < 32 && (sig->intParamBits() >> i & 1u) != 0) {
      const int64_t payload = valueIntPayload(v);
      if (payload == static_cast<int32_t>(payload)) {
        area[i] = static_cast<uint64_t>(payload);
        continue;
      }
    }
    Traits* declared = sig->paramType(i);
    if (isIntValue(v) && declared && declared->builtinType() == BuiltinType::Int) {
      const int64_t payload = valueIntPayload(v);
      if (payload == static_cast<int32_t>(payload)) {
        area[i] = static_cast<uint64_t>(payload);
        continue;
      }
    }
    area[i] = coerceAndUnboxArgument(env, v, declared);
  }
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
      return boxUnboxedWordInline(env->method()->core(), word, sig->returnType());
    }
  }
  // 2. The area: stack or scratch stack.
  CallArea area(m->core(), areaBytes(sig, argc));
  // 3. Receiver, coerced declared arguments, extras as they are.
  fillArea(env, sig, argv[0], argc, argv + 1, area.words());
  // 4. Call and box.
  return callUnboxedAndBox(env, argc, area.words(), sig);
}

static uint64_t callThunkInFrame(MethodEnv* env, int32_t argc, uint64_t* area) {
  MethodInfo* m = env->method();
  DebuggerFrame node(env->core(), env, m);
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
  return boxUnboxedWordInline(env->method()->core(), word, sig->returnType());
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

DebuggerFrame::DebuggerFrame(VmCore* core, MethodEnv* env, MethodInfo* method) : core_(core), env_(env) {
  node_.enterMethod(core, env, method, nullptr, nullptr, nullptr);
  env->countInvocation();
  if (VmDebugger* debugger = core->debugger()) debugger->onMethodEntry(env);
}

void DebuggerFrame::returned() {
  if (VmDebugger* debugger = core_->debugger()) debugger->onMethodExit(env_);
}

}  // namespace qz
