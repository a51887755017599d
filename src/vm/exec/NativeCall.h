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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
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

}  // namespace native_call

template <auto Fn>
uint64_t aotBridge(MethodEnv* env, int32_t argc, uint64_t* area) {
  return native_call::Bridge<decltype(Fn)>::call(Fn, env, argc, area);
}

}  // namespace qz
