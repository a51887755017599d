#pragma once
// The VM's tagged value: one 64-bit word whose low 3 bits are the tag.
//
//   tag 1 object, 2 string, 3 namespace (pointers, reference counted)
//   tag 4 the word 4 is undefined; otherwise a pointer to a boxed float,
//         valid only when the first byte of its 4 KB page is 1
//   tag 5 boolean (5 false, 13 true)
//   tag 6 integer: value * 8 + 6, kept within -2^53 <= v < 2^53
//   tag 7 pointer to a boxed double
//
// Every word below 4 is a null (1 object, 2 string, 3 namespace, 0 untyped);
// all nulls behave alike. These helpers are header-only and allocate nothing;
// conversions and slot stores live with the object model.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

using ScriptValue = uint64_t;

enum ValueTag : uint32_t {
  TAG_OBJECT = 1,
  TAG_STRING = 2,
  TAG_NAMESPACE = 3,
  TAG_SPECIAL = 4,
  TAG_BOOLEAN = 5,
  TAG_INT = 6,
  TAG_DOUBLE = 7,
};

constexpr ScriptValue kTagMask = 7;
constexpr ScriptValue kNullValue = 0;           ///< null of no kind
constexpr ScriptValue kNullObjectValue = 1;
constexpr ScriptValue kNullStringValue = 2;
constexpr ScriptValue kNullNamespaceValue = 3;
constexpr ScriptValue kUndefinedValue = 4;
constexpr ScriptValue kFalseValue = 5;
constexpr ScriptValue kTrueValue = 13;

/// Integers kept unboxed: -2^53 <= v < 2^53.
constexpr int64_t kMinIntValue = -(int64_t{1} << 53);
constexpr int64_t kMaxIntValueExclusive = int64_t{1} << 53;

inline uint32_t valueTag(ScriptValue v) { return static_cast<uint32_t>(v & kTagMask); }
inline bool isNullValue(ScriptValue v) { return v < 4; }
inline bool isUndefinedValue(ScriptValue v) { return v == kUndefinedValue; }
inline bool isNullOrUndefined(ScriptValue v) { return v <= kUndefinedValue; }
inline bool isIntValue(ScriptValue v) { return valueTag(v) == TAG_INT; }
inline bool isDoubleValue(ScriptValue v) { return valueTag(v) == TAG_DOUBLE; }
inline bool isBooleanValue(ScriptValue v) { return valueTag(v) == TAG_BOOLEAN; }
/// Non-null object, string or namespace.
inline bool isObjectValue(ScriptValue v) { return valueTag(v) == TAG_OBJECT && v >= 8; }
inline bool isStringValue(ScriptValue v) { return valueTag(v) == TAG_STRING && v >= 8; }
inline bool isNamespaceValue(ScriptValue v) { return valueTag(v) == TAG_NAMESPACE && v >= 8; }
/// Tags 1, 2 and 3 with a pointer: the referent is reference counted.
inline bool isCountedValue(ScriptValue v) { uint32_t t = valueTag(v); return t >= 1 && t <= 3 && v >= 8; }

/// A TAG_SPECIAL word other than 4 is a float only on a float-box page.
inline bool isFloatValue(ScriptValue v) {
  if (valueTag(v) != TAG_SPECIAL || v == kUndefinedValue) return false;
  return *reinterpret_cast<const uint8_t*>(v & ~ScriptValue{4095}) == 1;
}
inline bool isNumberValue(ScriptValue v) { return isIntValue(v) || isDoubleValue(v); }

inline void* valuePointer(ScriptValue v) { return reinterpret_cast<void*>(v & ~kTagMask); }
inline ScriptObject* valueObject(ScriptValue v) { return reinterpret_cast<ScriptObject*>(v & ~kTagMask); }
inline String* valueString(ScriptValue v) { return reinterpret_cast<String*>(v & ~kTagMask); }
inline Namespace* valueNamespace(ScriptValue v) { return reinterpret_cast<Namespace*>(v & ~kTagMask); }
inline double valueDouble(ScriptValue v) { return *reinterpret_cast<const double*>(v & ~kTagMask); }
inline float valueFloat(ScriptValue v) { return *reinterpret_cast<const float*>(v & ~kTagMask); }
inline int64_t valueIntPayload(ScriptValue v) { return static_cast<int64_t>(v) >> 3; }
inline bool valueBooleanPayload(ScriptValue v) { return (v >> 3) != 0; }

/// Asks the cache for the first line of what `v` points to (an object, a
/// string, a namespace, a boxed double); nothing for other words. For loops
/// that know which values they reach a few steps later.
/// NOTE: inline assembly where it is known: g++ 12 silently dropped
/// __builtin_prefetch under a test of the word in several such loops.
inline void prefetchReferent(ScriptValue v) {
  const uint32_t tag = valueTag(v);
  if (v < 8 || tag == TAG_SPECIAL || tag == TAG_BOOLEAN || tag == TAG_INT) return;
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(valuePointer(v)));
#else
  __builtin_prefetch(valuePointer(v));
#endif
}

inline ScriptValue objectToValue(const ScriptObject* o) { return reinterpret_cast<ScriptValue>(o) | TAG_OBJECT; }
inline ScriptValue stringToValue(const String* s) { return reinterpret_cast<ScriptValue>(s) | TAG_STRING; }
inline ScriptValue namespaceToValue(const Namespace* n) { return reinterpret_cast<ScriptValue>(n) | TAG_NAMESPACE; }
inline ScriptValue booleanToValue(bool b) { return b ? kTrueValue : kFalseValue; }
inline ScriptValue intToValue(int32_t i) { return (static_cast<ScriptValue>(static_cast<int64_t>(i)) << 3) | TAG_INT; }
inline ScriptValue uintToValue(uint32_t u) { return (static_cast<ScriptValue>(u) << 3) | TAG_INT; }
/// Caller guarantees kMinIntValue <= i < kMaxIntValueExclusive.
inline ScriptValue int53ToValue(int64_t i) { return (static_cast<ScriptValue>(i) << 3) | TAG_INT; }
inline bool fitsIntValue(int64_t i) { return i >= kMinIntValue && i < kMaxIntValueExclusive; }

}  // namespace qz
