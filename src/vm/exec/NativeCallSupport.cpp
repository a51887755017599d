/*
 * Converts between ScriptValues and the unboxed words of an argument area, and settles calls whose
 * argument count differs from the declared one. Optional parameters not passed are filled from
 * words kept on the signature, or converted on each call where those cannot be kept; surplus
 * arguments are checked or gathered into a values and count pair. Coercion and boxing both switch
 * on the built-in kind of the declared type, so the two must agree on each kind's word form.
 * Counts and types are read only from a resolved signature.
 */
#include "vm/exec/NativeCallSupport.h"

#include <bit>

#include "memory/gc/GC.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

MethodSignature* resolvedSignature(MethodEnv* env) {
  MethodInfo* m = env->method();
  if (!m->isResolved()) m->resolveSignature(env->toplevel());
  return m->getSignature();
}

// Both descriptions are built before raising; without a toplevel the error is raised on the core
// instead.
[[noreturn]] void coercionFailed(MethodEnv* env, ScriptValue value, Traits* type) {
  VmCore* core = env->core();
  String* a = valueDescription(core, value);
  String* b = formatTraitsName(core, type);
  if (Toplevel* top = env->toplevel()) throwError(top, ErrorId::TypeCoercionFailed, a, b);
  throwError(core, ErrorId::TypeCoercionFailed, a, b);
}

// Kinds whose values must have exactly the declared Traits (no subtypes).
bool takesExactTraitsOnly(BuiltinType k) {
  switch (k) {
    case BuiltinType::Math:
    case BuiltinType::MethodClosure:
    case BuiltinType::QName:
    case BuiltinType::XML:
    case BuiltinType::XMLList:
    case BuiltinType::Vector:
    case BuiltinType::VectorDouble:
    case BuiltinType::VectorFloat:
    case BuiltinType::VectorInt:
    case BuiltinType::VectorUint:
      return true;
    default:
      return false;
  }
}

// Whether converting `value` to `declared` neither allocates nor fails, so that the word can be kept:
// the defaults a method record holds are constants, and all but these convert in place.
bool convertsInPlace(ScriptValue value, Traits* declared) {
  switch (builtinTypeOf(declared)) {
    case BuiltinType::None:
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Uint:
    case BuiltinType::Number:
    case BuiltinType::Float:
    case BuiltinType::Object:
    case BuiltinType::Void:
    case BuiltinType::Null:
      return true;
    case BuiltinType::String:
      // A number as the default of a String parameter would go through valueToString, so it makes
      // keepDefaultWords give up and the defaults are converted on each call.
      return isNullOrUndefined(value) || isStringValue(value);
    case BuiltinType::Namespace:
      return isNullOrUndefined(value) || isNamespaceValue(value);
    default:
      return isNullOrUndefined(value);
  }
}

// Converts the defaults once for the signature's lifetime; each call then copies them.
void keepDefaultWords(MethodEnv* env, MethodSignature* sig) {
  uint32_t count = sig->defaultCount();
  uint32_t required = sig->requiredCount();
  // aotFillDefaults indexes the kept words without checking their number, so they must cover every
  // optional parameter; 64 is the size of the buffer below.
  if (count != sig->optionalCount() || count > 64) {
    sig->keepDefaultWords(nullptr);
    return;
  }
  uint64_t words[64];
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue def = sig->optionalDefault(i);
    // Parameter types are numbered from 1: with 2 required parameters, default 0 belongs to
    // parameter 3.
    Traits* type = sig->paramType(required + i + 1);
    if (!convertsInPlace(def, type)) {
      sig->keepDefaultWords(nullptr);
      return;
    }
    words[i] = coerceAndUnboxArgument(env, def, type);
  }
  const MethodInfo* m = env->method();
  // These are the two flags that make aotCollectExtraArguments hand over all passed arguments.
  sig->keepDefaultWords(words, m->hasFlag(kMethodNeedArguments) || m->hasExtraFlag(kMethodAotMarked));
}

}  // namespace

void AotExtraArguments::release() {
  scratchGc->scratchRelease(scratchTop);
  // Marks the room as given back, so the destructor does not release it a second time.
  scratchGc = nullptr;
}

void aotCheckArgumentCount(MethodEnv* env, int32_t argc) {
  MethodSignature* sig = resolvedSignature(env);
  // The receiver is not counted in argc. With 1 required parameter of 3, argc 0 raises, 1 to 3
  // pass, and 4 passes only if the method accepts extras. The casts keep the comparison signed, so
  // a negative argc raises too.
  if (argc < static_cast<int32_t>(sig->requiredCount()) ||
      (argc > static_cast<int32_t>(sig->paramCount()) && !sig->acceptsExtraArguments())) {
    env->argcError(argc);
  }
}

void aotFillDefaults(MethodEnv* env, int32_t argc, const uint64_t* area, uint64_t* out, uint32_t declared) {
  MethodSignature* sig = resolvedSignature(env);
  uint32_t required = sig->requiredCount();
  if (argc < 0 || static_cast<uint32_t>(argc) < required) env->argcError(argc);
  // Copies argc + 1 words, because slot 0 holds the receiver; out needs room for declared + 1.
  for (int32_t i = 0; i <= argc; ++i) out[i] = area[i];
  if (!sig->defaultWordsTried()) keepDefaultWords(env, sig);
  // The native form's declared count is compared with the signature's, so that the index below
  // stays within the optional parameters.
  if (const uint64_t* words = sig->defaultWords(); words && declared <= sig->paramCount()) {
    // With required 1, declared 3 and argc 2, the one missing parameter is i = 2: out[3] takes
    // words[1].
    for (uint32_t i = static_cast<uint32_t>(argc); i < declared; ++i) out[i + 1] = words[i - required];
    return;
  }
  for (uint32_t i = static_cast<uint32_t>(argc); i < declared; ++i) {
    // Parameter i (0-based) is optional here: its default is number i - required.
    ScriptValue def = sig->optionalDefault(i - required);
    out[i + 1] = coerceAndUnboxArgument(env, def, sig->paramType(i + 1));
  }
}

// The area needs no rewriting here: the bridge reads only the declared slots, so accepted extras
// are simply dropped.
void aotCheckExtraArguments(MethodEnv* env, int32_t argc) { aotCheckArgumentCount(env, argc); }

void aotCollectExtraArguments(MethodEnv* env, int32_t argc, uint64_t* area, uint32_t declared,
                              AotExtraArguments* out) {
  MethodInfo* m = env->method();
  // A method the block's record marks is treated as one with an arguments object.
  if (!m->hasFlag(kMethodNeedArguments) && !m->hasExtraFlag(kMethodAotMarked)) {
    // Rest: the words beyond the declared parameters are ScriptValues already.
    if (argc > static_cast<int32_t>(declared)) {
      // With declared 2 and argc 5, count is 3 and values starts at area[3], after the receiver
      // and two parameters. The pair points into the caller's area and is valid only as long as
      // that is.
      out->count = static_cast<uint32_t>(argc) - declared;
      out->values = area + declared + 1;
    }
    return;
  }
  if (argc <= 0) return;
  uint32_t count = static_cast<uint32_t>(argc);
  ScriptValue* values = out->inlineValues;
  if (count > AotExtraArguments::kInline) {
    GC* gc = env->core()->gc();
    ScratchMark mark;
    values = static_cast<ScriptValue*>(gc->scratchAlloc(size_t{count} * sizeof(ScriptValue), &mark));
    // Recorded before the signature is resolved and the words are boxed, so that an exception from
    // either still releases the room.
    out->scratchGc = gc;
    out->scratchTop = mark.top;
  }
  MethodSignature* sig = resolvedSignature(env);
  VmCore* core = env->core();
  // Reads the area as passed, not the copy with defaults filled in, so parameters left out do not
  // appear among the values.
  for (uint32_t i = 1; i <= count; ++i) {
    values[i - 1] = i <= declared ? boxUnboxedWord(core, area[i], sig->paramType(i)) : area[i];
  }
  out->values = values;
  out->count = count;
}

uint64_t unboxReceiver(ScriptValue value, Traits* receiverType) {
  switch (builtinTypeOf(receiverType)) {
    case BuiltinType::Boolean:
      // A receiver of another type is not reported: the scalar cases here give a zero word for it.
      return value == kTrueValue ? 1 : 0;
    case BuiltinType::Float:
      return isFloatValue(value) ? std::bit_cast<uint32_t>(valueFloat(value)) : 0;
    case BuiltinType::Int:
    case BuiltinType::Uint: {
      int32_t i = isIntValue(value) ? static_cast<int32_t>(valueIntPayload(value))
                                    : (isDoubleValue(value) ? doubleToInt32Saturating(valueDouble(value)) : 0);
      return receiverType->builtinType() == BuiltinType::Int ? static_cast<uint64_t>(static_cast<int64_t>(i))
                                                             : static_cast<uint32_t>(i);
    }
    case BuiltinType::Number: {
      double d = isIntValue(value) ? static_cast<double>(valueIntPayload(value))
                                   : (isDoubleValue(value) ? valueDouble(value) : 0.0);
      return std::bit_cast<uint64_t>(d);
    }
    case BuiltinType::None:
    case BuiltinType::Object:
    case BuiltinType::Void:
      return value;
    default:
      // Clearing the tag bits leaves the address, which is 0 for a null receiver.
      return value & ~kTagMask;
  }
}

uint64_t coerceAndUnboxArgument(MethodEnv* env, ScriptValue value, Traits* declared) {
  BuiltinType kind = builtinTypeOf(declared);
  switch (kind) {
    case BuiltinType::None:
      return value;
    case BuiltinType::Boolean:
      return valueToBoolean(value) ? 1 : 0;
    case BuiltinType::Int:
      return static_cast<uint64_t>(static_cast<int64_t>(valueToInt32(value)));
    case BuiltinType::Uint:
      // Same 32 bits as for int, but zero-extended: -1 becomes 0xFFFFFFFF here, while the int case
      // sets all 64 bits.
      return static_cast<uint32_t>(valueToInt32(value));
    case BuiltinType::Number:
      return std::bit_cast<uint64_t>(valueToNumber(value));
    case BuiltinType::Float:
      // A float parameter always arrives as its 32-bit value, converted or not.
      return std::bit_cast<uint32_t>(valueToFloat(value));
    case BuiltinType::String:
      // Tested before valueToString, so null and undefined arrive as a null pointer and not as
      // text.
      if (isNullOrUndefined(value)) return 0;
      if (isStringValue(value)) return value & ~kTagMask;
      return reinterpret_cast<uintptr_t>(valueToString(env->core(), value));
    case BuiltinType::Object:
      return isUndefinedValue(value) ? kNullObjectValue : value;
    case BuiltinType::Void:
    case BuiltinType::Null:
      return 0;
    case BuiltinType::Namespace:
      if (isNullOrUndefined(value)) return 0;
      if (isNamespaceValue(value)) return value & ~kTagMask;
      // Does not return, so control cannot run on into the default case.
      coercionFailed(env, value, declared);
    default:
      break;
  }
  if (isNullOrUndefined(value)) return 0;
  if (isObjectValue(value)) {
    Traits* actual = valueObject(value)->traits();
    // An identical Traits pointer settles the common case without a subtype test, and is the only
    // match for the exact kinds.
    if (actual == declared) return value & ~kTagMask;
    if (!takesExactTraitsOnly(kind) && actual && actual->isSubtypeOf(declared)) return value & ~kTagMask;
  }
  // Reached by unrelated objects and also by primitives, such as an int passed for a class type.
  coercionFailed(env, value, declared);
}

ScriptValue aotNumberValue(MethodEnv* env, double d) { return doubleToValue(env->core(), d); }

ScriptValue boxUnboxedWord(VmCore* core, uint64_t word, Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::None:
    case BuiltinType::Object:
      return word;
    case BuiltinType::Void:
      // The unboxed form of void is 0, which is a null word: void is undefined.
      return kUndefinedValue;
    case BuiltinType::Boolean:
      // Only the low 32 bits count, as when fromWord reads a bool.
      return static_cast<uint32_t>(word) != 0 ? kTrueValue : kFalseValue;
    case BuiltinType::Int:
      return intToValue(static_cast<int32_t>(word));
    case BuiltinType::Uint:
      return uintToValue(static_cast<uint32_t>(word));
    case BuiltinType::Number:
      return doubleToValue(core, std::bit_cast<double>(word));
    case BuiltinType::Float:
      return newFloatValue(core->gc(), std::bit_cast<float>(static_cast<uint32_t>(word)));
    case BuiltinType::String:
      // The word is an untagged address, so or-ing adds the tag; a null address leaves the bare
      // tag, which keeps the null typed.
      return word | TAG_STRING;
    case BuiltinType::Namespace:
      return word | TAG_NAMESPACE;
    default:
      return word | TAG_OBJECT;
  }
}

}  // namespace qz
