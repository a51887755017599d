#pragma once
// The non-template half of the typed bridge (NativeCall.h) and the value
// forms every entry shares: argument-count checks, declared defaults, the
// (values, count) pair of rest and arguments methods, and the conversions
// between ScriptValues and the unboxed slot words of an argument area.
//
// Unboxed word forms by declared type: Boolean 0/1; int sign-extended; uint
// zero-extended; Number the double's bits; float the float's bits in the low
// half; String, Namespace, classes and interfaces the address (0 for null);
// `*` and Object a ScriptValue (Object turns undefined into the null object);
// void and the null type 0.
//
// Everything here runs on the core's thread; the functions that convert may
// run script (valueOf / toString) and raise.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// The extra pair handed to a native form with a rest parameter or an
/// arguments object. Owns scratch-stack room when the values did not fit
/// inline; releases it on every path (including unwinding).
struct AotExtraArguments {
  const ScriptValue* values = nullptr;  ///< null when count is 0
  uint32_t count = 0;
  GC* scratchGc = nullptr;              ///< set while scratch room is held
  void* scratchTop = nullptr;
  static constexpr uint32_t kInline = 8;
  ScriptValue inlineValues[kInline];    ///< on the machine stack, so conservatively scanned

  AotExtraArguments() = default;
  AotExtraArguments(const AotExtraArguments&) = delete;
  AotExtraArguments& operator=(const AotExtraArguments&) = delete;
  ~AotExtraArguments() {
    if (scratchGc) release();
  }
  void release();
};

/// ArgumentError 1063 (name, required, got) unless `argc` fits the method's
/// signature. Resolves the signature when needed.
void aotCheckArgumentCount(MethodEnv* env, int32_t argc);

/// For an area holding fewer than `declared` parameters: checks the count
/// (1063 below the required count), copies the receiver and the passed words
/// of `area` into `out` and fills the rest of out[1..declared] with the
/// declared defaults converted to the parameter types. May run script.
void aotFillDefaults(MethodEnv* env, int32_t argc, const uint64_t* area, uint64_t* out, uint32_t declared);

/// For an area holding more than `declared` parameters and a native form
/// without an extra pair: 1063 unless the method accepts (and drops) them.
void aotCheckExtraArguments(MethodEnv* env, int32_t argc);

/// Fills `out` for a native form with an extra pair: with an arguments
/// object, every passed argument boxed (receiver excluded); otherwise the
/// words beyond the `declared` parameters (already ScriptValues).
void aotCollectExtraArguments(MethodEnv* env, int32_t argc, uint64_t* area, uint32_t declared,
                              AotExtraArguments* out);

/// The receiver's word for `receiverType` (no coercion: the caller passes a
/// receiver of the right type).
uint64_t unboxReceiver(ScriptValue value, Traits* receiverType);

/// `value` coerced to `declared` (null: the any type) in its unboxed form.
/// TypeError 1034 when it does not convert. May run script.
uint64_t coerceAndUnboxArgument(MethodEnv* env, ScriptValue value, Traits* declared);

/// An unboxed word of type `type` as a ScriptValue (may allocate a boxed
/// Number or float).
ScriptValue boxUnboxedWord(VmCore* core, uint64_t word, Traits* type);

/// A Number result as a value: an int word, else a new boxed double (allocates).
ScriptValue aotNumberValue(MethodEnv* env, double d);

}  // namespace qz
