#pragma once
// The entry functions the execution manager installs in MethodInfo and
// MethodEnv entry words, and the boxed call paths built on them.
//
// Unboxed entries take (env, argc, area): area[0] the receiver, area[1..n]
// the passed declared parameters in their unboxed forms (NativeCallSupport.h),
// then the extra arguments as ScriptValues; they return one unboxed word (a
// Number result is the double's bit pattern, so the "Double" variants share
// the word convention and differ only in identity). Boxed entries take
// (env, argc, argv) with argv[0] the receiver.
//
// All of them run script and may raise; count and coercion errors are raised
// before the callee runs.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

using UnboxedEntry = uint64_t (*)(MethodEnv* env, int32_t argc, uint64_t* area);
/// A boxed entry (the form of MethodInfo's boxedEntry).
using BoxedEntry = ScriptValue (*)(MethodEnv* env, int32_t argc, ScriptValue* argv);

/// Argument areas up to this size live on the machine stack, larger ones on
/// the GC's scratch stack. Kept to what common calls need: every native call
/// of a recursion (a join of nested arrays) reserves it once per level.
inline constexpr uint32_t kStackAreaBytes = 128;

// ---- first-call entries ----
uint64_t verifyThenCallUnboxed(MethodEnv* env, int32_t argc, uint64_t* area);
uint64_t verifyThenCallUnboxedDouble(MethodEnv* env, int32_t argc, uint64_t* area);
ScriptValue verifyThenCallBoxed(MethodEnv* env, int32_t argc, ScriptValue* argv);
/// MethodEnv entry until the first call: takes the method's unboxedEntry.
uint64_t environmentFirstCall(MethodEnv* env, int32_t argc, uint64_t* area);

// ---- final entries of native and compiled methods ----
/// boxedEntry: count check, coercion and unboxing, unboxed call, boxing.
ScriptValue invokeBoxedNative(MethodEnv* env, int32_t argc, ScriptValue* argv);
/// The boxed entry of a native of signature `sig`: for up to two declared
/// parameters one compiled for their kinds (exact argument counts; any other
/// count goes on to invokeBoxedNative), else invokeBoxedNative itself.
/// `framed` (a native whose unboxed entry is callNativeInFrame): the
/// compiled one enters the callee's call-stack node itself.
BoxedEntry boxedNativeEntryFor(const MethodSignature* sig, bool framed = false);
/// Whether `entry` is one that boxedNativeEntryFor gives.
bool isBoxedNativeEntry(BoxedEntry entry);
/// The kinds word (NativeBoxedCall) of `sig`'s declared types, or 0 where a
/// direct boxed call cannot stand for its boxed entry (optional parameters,
/// types converted by a call).
uint64_t boxedCallKindsOf(const MethodSignature* sig);
/// The boxed entry of native `m` once its signature `sig` is known: the
/// record's direct boxed call where its kinds are the signature's and no
/// debugger counts native calls, else boxedNativeEntryFor (framed while one
/// is attached).
BoxedEntry finalBoxedEntryOf(const MethodInfo* m, const MethodSignature* sig, bool debugging);
/// unboxedEntry while a debugger is attached: the call inside a call-stack
/// node, counted.
uint64_t callNativeInFrame(MethodEnv* env, int32_t argc, uint64_t* area);
uint64_t callNativeInFrameDouble(MethodEnv* env, int32_t argc, uint64_t* area);

// ---- shared steps ----
/// Calls the method's unboxedEntry and boxes the word by the return type.
ScriptValue callUnboxedAndBox(MethodEnv* env, int32_t argc, uint64_t* area, MethodSignature* signature);
/// Calls `env` through its own entry word with an unboxed area (what
/// interface entries and the conflict stub do). A method without an unboxed
/// entry (byte code) is called through its boxed entry instead.
uint64_t callEnvironmentUnboxed(MethodEnv* env, int32_t argc, uint64_t* area);
/// The method's signature, resolving it first when needed. May raise.
MethodSignature* resolvedSignatureOf(MethodEnv* env);

}  // namespace qz
