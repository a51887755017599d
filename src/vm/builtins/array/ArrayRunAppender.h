#pragma once
// ArrayRunAppender: values appended to the end of an array that is dense up
// to its length (a fresh result), gathered in a buffer and moved in a run at
// a time with the references they hold. Stored one by one through the
// array's general store, each value cost a few hundred instructions, about
// as much as finding a piece of a split or match.
//
// A local variable only: the buffer lies in the object, and the collector
// scans the native stack, so the values waiting in it stay alive; each
// holds a count as well, which the move hands to the array.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class ArrayRunAppender {
 public:
  explicit ArrayRunAppender(ArrayObject* array) : array_(array) {}
  ArrayRunAppender(const ArrayRunAppender&) = delete;
  ArrayRunAppender& operator=(const ArrayRunAppender&) = delete;
  /// Only an unwinding leaves values here: their counts are given back.
  ~ArrayRunAppender() {
    for (uint32_t i = 0; i < n_; ++i) release(values_[i]);
  }

  void add(ScriptValue value) {
    if (isCountedValue(value)) {
      uintptr_t word = static_cast<uintptr_t>(value & ~kTagMask);
      retainCountedRef(&word);
    }
    values_[n_++] = value;
    if (n_ == kRun) flush();
  }

  /// Moves the waiting values into the array; call before the array is read.
  void flush() {
    const uint32_t n = n_;
    n_ = 0;
    if (n == 0 || array_->pushAdopted(values_, n)) return;
    // An array not dense up to its length, or at the largest length: the
    // general store, then the counts back.
    for (uint32_t i = 0; i < n; ++i) {
      array_->setByIndex(array_->getLength(), values_[i]);
      release(values_[i]);
    }
  }

 private:
  static constexpr uint32_t kRun = 256;

  static void release(ScriptValue value) {
    if (!isCountedValue(value)) return;
    uintptr_t word = static_cast<uintptr_t>(value & ~kTagMask);
    releaseCountedRef(&word);
  }

  ArrayObject* array_;
  ScriptValue values_[kRun];
  uint32_t n_ = 0;
};

}  // namespace qz
