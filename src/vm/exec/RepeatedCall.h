#pragma once
// RepeatedCall: one function called many times in a row with one receiver
// and two arguments, as a sort's comparisons call it, for the number of its
// result.
//
// The first call goes the function's own way (it verifies the method and
// resolves its signature). From then on, when the function is a plain
// function object or a strong method closure over a native or compiled
// method of exactly two parameters, the receiver stays unboxed from the
// first call and each call unboxes the two arguments into an area and calls
// the method's unboxed entry: a Number, int or uint result comes back as a
// word and is never boxed. Anything else (byte code, other callables, other
// parameter counts) keeps the function's own call. The conversions, errors
// and their order are those of the function's call.
//
// The common cases of that (untyped or Number parameters, a number or untyped
// result, no closure) skip the planned call's switches over the signature,
// and untyped parameters are passed inline at the caller: a sort of a
// million elements calls the function some 26 million times, and those
// switches were a fifth of each comparison.
//
// Lives on the machine stack for the duration of the calls: it holds the
// signature only there, where the collector's stack scan keeps it.

#include <bit>
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class MethodClosure;

class RepeatedCall {
 public:
  /// Calls of `function` (a function value) with `receiver` as this.
  RepeatedCall(ScriptObject* function, ScriptValue receiver) : function_(function), receiver_(receiver) {}
  RepeatedCall(const RepeatedCall&) = delete;
  RepeatedCall& operator=(const RepeatedCall&) = delete;

  /// ToNumber of function(a, b). Runs script; may raise.
  [[gnu::always_inline]] double callForNumber(ScriptValue a, ScriptValue b) {
    // Untyped parameters take the words as they are.
    if (plain_ != Plain::None) {
      uint64_t words[3] = {receiverWord_, a, b};
      const uint64_t word = entry_(env_, 2, words);
      if (plain_ == Plain::Number) return std::bit_cast<double>(word);
      if (isIntValue(word)) return static_cast<double>(valueIntPayload(word));
      if (valueTag(word) == TAG_DOUBLE) return valueDouble(word);
      return numberOfValue(word);
    }
    return otherCall(a, b);
  }

 private:
  enum class Result : uint8_t { Number, Int, Uint, Value, Boxed };
  /// How a parameter of the direct call takes its argument.
  enum class Arg : uint8_t { Word, Number };
  /// The calls made inline: untyped parameters and a Number or untyped result.
  enum class Plain : uint8_t { None, Number, Value };
  double otherCall(ScriptValue a, ScriptValue b);
  double directCall(ScriptValue a, ScriptValue b);
  double plannedCall(ScriptValue a, ScriptValue b);
  double firstOrGeneralCall(ScriptValue a, ScriptValue b);
  void plan();
  static double numberOfValue(ScriptValue r);

  ScriptObject* function_;
  ScriptValue receiver_;
  bool planned_ = false;                 ///< plan() ran (after the first call)
  MethodEnv* env_ = nullptr;             ///< the function's environment, held by the function
  MethodSignature* signature_ = nullptr; ///< kept alive by this object's place on the stack
  uint64_t (*entry_)(MethodEnv*, int32_t, uint64_t*) = nullptr;  ///< the unboxed entry, null: general call
  MethodClosure* closure_ = nullptr;     ///< a method closure to mark used on each call
  uint64_t receiverWord_ = 0;            ///< the coerced receiver, unboxed
  Result result_ = Result::Value;
  Plain plain_ = Plain::None;            ///< the planned call made inline
  bool direct_ = false;                  ///< directCall makes the planned call
  Arg args_[2] = {Arg::Word, Arg::Word};
};

}  // namespace qz
