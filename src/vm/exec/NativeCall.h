#pragma once
// aotBridge<Fn>: the unboxed entry over a native-form function
//
//   R fn(Recv self, P1 p1, ..., Pn pn, [const ScriptValue* extra, uint32_t extraCount,] MethodEnv* env)
//
// It reads the argument area (slot 0 the receiver, slots 1..n the passed
// parameters unboxed, then extra ScriptValues) by Fn's parameter types,
// supplies the declared defaults of parameters not passed, builds the extra
// pair, raises ArgumentError 1063 on a count mismatch, calls Fn and returns
// its result as one word (void gives undefined).
//
// NOTE: the typed template stands in for a bridge that would compute a
// machine register assignment from the signature at run time; the compiler
// does that assignment here, once per method.
//
// aotBoxedCall<Fn>: the same function's boxed entry (env, argc, argv) for a
// native-method record, where every parameter converts in place (int, uint,
// Boolean, Number, String, Namespace, `*`): the arguments unboxed from argv
// and Fn called from the entry itself, so a boxed call makes one call instead
// of the planned entry's call of the bridge above. Any other count or an
// argument that needs a conversion goes on to invokeBoxedNative untouched.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vm/core/ScriptValue.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/VmFwd.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/exec/NativeCallSupport.h"

namespace qz {

namespace native_call {

/// An area word read as C++ type T.
template <class T>
inline T fromWord(uint64_t w) {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<uint32_t>(w) != 0;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(w);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<uint32_t>(w));
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(w));
  } else if constexpr (std::is_class_v<T>) {
    // A typed handle (vm/exec/TypedHandle.h): the object pointer it holds.
    return T(reinterpret_cast<ScriptObject*>(static_cast<uintptr_t>(w)), typename T::Unchecked{});
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "unsupported native-form parameter type");
    return static_cast<T>(w);
  }
}

/// A native-form result as an unboxed word.
template <class T>
inline uint64_t toWord(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? 1 : 0;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(v);
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(v);
  } else if constexpr (std::is_class_v<T>) {
    return reinterpret_cast<uintptr_t>(v.raw());
  } else if constexpr (std::is_signed_v<T>) {
    static_assert(std::is_integral_v<T>, "unsupported native-form result type");
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  } else {
    static_assert(std::is_integral_v<T>, "unsupported native-form result type");
    return static_cast<uint64_t>(v);
  }
}

template <class Args, size_t N, bool = (N >= 3)>
struct HasExtraPair : std::false_type {};
template <class Args, size_t N>
struct HasExtraPair<Args, N, true>
    : std::bool_constant<std::is_same_v<std::tuple_element_t<N - 3, Args>, const ScriptValue*> &&
                         std::is_same_v<std::tuple_element_t<N - 2, Args>, uint32_t>> {};

template <class R, class Recv, class... A>
struct ShapeOf {
  using Result = R;
  using Receiver = Recv;
  using Args = std::tuple<A...>;
  static constexpr size_t kTotal = sizeof...(A);
  static_assert(kTotal >= 1, "a native form ends with its MethodEnv*");
  static_assert(std::is_same_v<std::tuple_element_t<kTotal - 1, Args>, MethodEnv*>,
                "a native form ends with its MethodEnv*");
  static constexpr bool kHasExtra = HasExtraPair<Args, kTotal>::value;
  static constexpr uint32_t kDeclared = static_cast<uint32_t>(kTotal - 1 - (kHasExtra ? 2 : 0));
};

template <class F>
struct Shape;
template <class R, class Recv, class... A>
struct Shape<R (*)(Recv, A...)> : ShapeOf<R, Recv, A...> {};
template <class R, class Recv, class... A>
struct Shape<R (*)(Recv, A...) noexcept> : ShapeOf<R, Recv, A...> {};

/// The bridge of one native-form signature, over the function it is given.
/// Natives of a block rarely share a signature, but a block holds thousands
/// of them: one plain body per signature and a one-line stub per function
/// keeps the unoptimised, instrumented build of a block from compiling three
/// template bodies per native. Optimised, the body is forced into each stub,
/// so the call to the function stays direct.
template <class F, class S = Shape<F>, class Seq = std::make_index_sequence<S::kDeclared>>
struct Bridge;
template <class F, class S, size_t... I>
struct Bridge<F, S, std::index_sequence<I...>> {
  static constexpr uint32_t n = S::kDeclared;
  using Args = typename S::Args;
  using Recv = typename S::Receiver;

  // The call itself, over the area's words (or the filled ones).
#if defined(__OPTIMIZE__)
  [[gnu::always_inline]]
#endif
  static uint64_t invoke(F fn, MethodEnv* env, const uint64_t* src) {
    if constexpr (std::is_void_v<typename S::Result>) {
      fn(fromWord<Recv>(src[0]), fromWord<std::tuple_element_t<I, Args>>(src[I + 1])..., env);
      return kUndefinedValue;
    } else {
      return toWord(fn(fromWord<Recv>(src[0]), fromWord<std::tuple_element_t<I, Args>>(src[I + 1])..., env));
    }
  }

  // A call passing other than the declared count: the defaults filled in, or the count's error. One body per
  // signature, apart, so that a native's common call makes no room for the filled words and saves no registers.
#if defined(__GNUC__) && !defined(__clang__)
  [[gnu::noinline, gnu::noclone]]
#else
  [[gnu::noinline]]
#endif
  static uint64_t callOtherCount(F fn, MethodEnv* env, int32_t argc, uint64_t* area) {
    uint64_t filled[n + 1];
    const uint64_t* src = area;
    if (argc < static_cast<int32_t>(n)) {
      aotFillDefaults(env, argc, area, filled, n);
      src = filled;
    } else {
      aotCheckExtraArguments(env, argc);
    }
    return invoke(fn, env, src);
  }

#if defined(__OPTIMIZE__)
  [[gnu::always_inline]]
#endif
  static uint64_t call(F fn, MethodEnv* env, int32_t argc, uint64_t* area) {
    if constexpr (S::kHasExtra) {
      const uint64_t* src = area;
      uint64_t filled[n + 1];
      if (argc < static_cast<int32_t>(n)) [[unlikely]] {
        aotFillDefaults(env, argc, area, filled, n);
        src = filled;
      }
      AotExtraArguments extra;
      aotCollectExtraArguments(env, argc, area, n, &extra);
      if constexpr (std::is_void_v<typename S::Result>) {
        fn(fromWord<Recv>(src[0]), fromWord<std::tuple_element_t<I, Args>>(src[I + 1])..., extra.values, extra.count,
           env);
        return kUndefinedValue;
      } else {
        return toWord(fn(fromWord<Recv>(src[0]), fromWord<std::tuple_element_t<I, Args>>(src[I + 1])..., extra.values,
                         extra.count, env));
      }
    } else {
      if (argc != static_cast<int32_t>(n)) [[unlikely]] return callOtherCount(fn, env, argc, area);
      return invoke(fn, env, area);
    }
  }
};

/// The kind of a parameter or result of C++ type T; None where the direct boxed call has no in-place
/// conversion for it (float, other integers, the extra pair).
template <class T>
constexpr NativeKind kindOf() {
  if constexpr (std::is_void_v<T>) return NativeKind::Void;
  else if constexpr (std::is_same_v<T, ScriptValue>) return NativeKind::Any;
  else if constexpr (std::is_same_v<T, int32_t>) return NativeKind::Int;
  else if constexpr (std::is_same_v<T, uint32_t>) return NativeKind::Uint;
  else if constexpr (std::is_same_v<T, bool>) return NativeKind::Boolean;
  else if constexpr (std::is_same_v<T, double>) return NativeKind::Number;
  else if constexpr (std::is_same_v<T, String*>) return NativeKind::String;
  else if constexpr (std::is_same_v<T, Namespace*>) return NativeKind::Namespace;
  else if constexpr (std::is_pointer_v<T> || std::is_class_v<T>) return NativeKind::Reference;
  else return NativeKind::None;
}

/// Argument `v` as the word of kind K when it converts in place (the planned entries' steps,
/// InvokeEntries.cpp); false sends the call to the general entry. One body per kind, not per C++ type: a block
/// instantiates it for thousands of natives.
template <NativeKind K>
[[gnu::always_inline]] inline bool wordInPlace(ScriptValue v, uint64_t* out) {
  if constexpr (K == NativeKind::Any) {
    *out = v;
    return true;
  } else if constexpr (K == NativeKind::Int || K == NativeKind::Uint) {
    // An int word's low 32 bits: what the conversion gives (read back by fromWord as the parameter's type).
    if (!isIntValue(v)) return false;
    *out = static_cast<uint64_t>(valueIntPayload(v));
    return true;
  } else if constexpr (K == NativeKind::Boolean) {
    if (!isBooleanValue(v)) return false;
    *out = v == kTrueValue ? 1 : 0;
    return true;
  } else if constexpr (K == NativeKind::Number) {
    if (isIntValue(v)) *out = std::bit_cast<uint64_t>(static_cast<double>(valueIntPayload(v)));
    else if (valueTag(v) == TAG_DOUBLE) *out = std::bit_cast<uint64_t>(valueDouble(v));
    else return false;
    return true;
  } else {
    static_assert(K == NativeKind::String || K == NativeKind::Namespace, "no in-place conversion");
    if (K == NativeKind::String ? isStringValue(v) : isNamespaceValue(v)) *out = v & ~kTagMask;
    else if (isNullOrUndefined(v)) *out = 0;
    else return false;
    return true;
  }
}

/// A native-form result (as toWord gives it) as a value, as its declared type (of the same kind) boxes it.
template <NativeKind K>
[[gnu::always_inline]] inline ScriptValue boxWord(MethodEnv* env, uint64_t w) {
  if constexpr (K == NativeKind::Any) return w;
  else if constexpr (K == NativeKind::Int) return intToValue(static_cast<int32_t>(w));
  else if constexpr (K == NativeKind::Uint) return uintToValue(static_cast<uint32_t>(w));
  else if constexpr (K == NativeKind::Boolean) return w != 0 ? kTrueValue : kFalseValue;
  else if constexpr (K == NativeKind::Number) return aotNumberValue(env, std::bit_cast<double>(w));
  else if constexpr (K == NativeKind::String) return w | TAG_STRING;
  else if constexpr (K == NativeKind::Namespace) return w | TAG_NAMESPACE;
  else return w | TAG_OBJECT;
}

/// The direct boxed call of one native-form signature, over the function it is given (one body per
/// signature, forced into each function's stub when optimised, as Bridge is).
template <class F, class S = Shape<F>, class Seq = std::make_index_sequence<S::kDeclared>>
struct BoxedBridge;
template <class F, class S, size_t... I>
struct BoxedBridge<F, S, std::index_sequence<I...>> {
  static constexpr uint32_t n = S::kDeclared;
  using Args = typename S::Args;
  using Recv = typename S::Receiver;
  static constexpr NativeKind kReceiver = std::is_same_v<Recv, ScriptValue> ? NativeKind::Any
                                          : (std::is_pointer_v<Recv> || std::is_class_v<Recv>) ? NativeKind::Reference
                                                                                                : NativeKind::None;
  static constexpr NativeKind kResult = kindOf<typename S::Result>();
  static constexpr bool takesInPlace(NativeKind k) {
    return k == NativeKind::Any || k == NativeKind::Int || k == NativeKind::Uint || k == NativeKind::Boolean ||
           k == NativeKind::Number || k == NativeKind::String || k == NativeKind::Namespace;
  }
  static constexpr bool kSupported = !S::kHasExtra && n <= kBoxedCallMaxParams && kReceiver != NativeKind::None &&
                                     kResult != NativeKind::None &&
                                     (takesInPlace(kindOf<std::tuple_element_t<I, Args>>()) && ...);
  static constexpr uint64_t kKinds =
      (boxedCallKinds(kReceiver, kResult, n) | ... | boxedCallParamKind(I, kindOf<std::tuple_element_t<I, Args>>()));

#if defined(__OPTIMIZE__)
  [[gnu::always_inline]]
#endif
  static ScriptValue call(F fn, MethodEnv* env, int32_t argc, ScriptValue* argv) {
    // Any other count (defaults, extras, the count's error) and any argument that needs a conversion take the
    // general entry, untouched, which converts every argument in order.
    if (argc != static_cast<int32_t>(n)) [[unlikely]] return invokeBoxedNative(env, argc, argv);
    // The words as the bridge's area holds them, read back by the same fromWord.
    [[maybe_unused]] uint64_t words[n + 1];
    if (!(wordInPlace<kindOf<std::tuple_element_t<I, Args>>()>(argv[I + 1], &words[I]) && ...)) [[unlikely]] {
      return invokeBoxedNative(env, argc, argv);
    }
    const uint64_t self = kReceiver == NativeKind::Any ? argv[0] : argv[0] & ~kTagMask;
    if constexpr (std::is_void_v<typename S::Result>) {
      fn(fromWord<Recv>(self), fromWord<std::tuple_element_t<I, Args>>(words[I])..., env);
      return kUndefinedValue;
    } else {
      return boxWord<kResult>(env, toWord(fn(fromWord<Recv>(self), fromWord<std::tuple_element_t<I, Args>>(words[I])...,
                                              env)));
    }
  }
};

}  // namespace native_call

template <auto Fn>
uint64_t aotBridge(MethodEnv* env, int32_t argc, uint64_t* area) {
  return native_call::Bridge<decltype(Fn)>::call(Fn, env, argc, area);
}

template <auto Fn>
ScriptValue aotBoxedBridge(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  return native_call::BoxedBridge<decltype(Fn)>::call(Fn, env, argc, argv);
}

namespace native_call {
template <auto Fn>
inline constexpr NativeBoxedCall kBoxedCall{&aotBoxedBridge<Fn>, BoxedBridge<decltype(Fn)>::kKinds};
template <auto Fn>
consteval const NativeBoxedCall* boxedCallOf() {
  if constexpr (BoxedBridge<decltype(Fn)>::kSupported) return &kBoxedCall<Fn>;
  else return nullptr;
}
}  // namespace native_call

/// The native-method record's boxed call of Fn (NativeBoxedCall), or null where its C++ signature has a type
/// without an in-place conversion.
template <auto Fn>
inline constexpr const NativeBoxedCall* aotBoxedCall = native_call::boxedCallOf<Fn>();

}  // namespace qz
