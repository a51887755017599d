#pragma once
// The player's cache of name strings for small non-negative integers (the
// member names of arrays in legacy scripts). Slots hold interned strings
// without keeping them alive: the collector-listener empties the slots of
// strings that died before each sweep.

#include <cstdint>

namespace qz {

class String;

/// Makes interned name strings from text (the player's name table).
class NameInterner {
 public:
  /// May allocate, and so collect.
  virtual String* internName(const char* text) = 0;

 protected:
  ~NameInterner() = default;
};

class IntegerNameCache {
 public:
  static constexpr int32_t kInitialCapacity = 100;
  static constexpr int32_t kLargestCached = 999999;

  /// `interner` is not owned and must outlive the cache.
  explicit IntegerNameCache(NameInterner* interner);
  ~IntegerNameCache();
  IntegerNameCache(const IntegerNameCache&) = delete;
  IntegerNameCache& operator=(const IntegerNameCache&) = delete;

  /// The interned decimal text of `n`. Negative n and n that the cache
  /// does not reach are made each time; the cache grows by a quarter for an
  /// n just past its end (up to kLargestCached). May collect.
  String* nameOfInteger(int32_t n);

  /// Empties every slot whose string is not marked. Inside a presweep hook.
  void pruneUnmarked();

  int32_t capacity() const { return capacity_; }
  /// The cached string of slot n, or null.
  String* cached(int32_t n) const { return n >= 0 && n < capacity_ ? slots_[n] : nullptr; }

 private:
  String* intern(int32_t n);

  NameInterner* interner_;  ///< Not owned.
  String** slots_;          ///< Owned (runtimeAlloc); weak references.
  int32_t capacity_;
};

}  // namespace qz
