#pragma once
// Sets of unsigned 64-bit values (sequence numbers to acknowledge or check
// for replays, indices of fragments and objects peers hold or want) as
// sorted inclusive runs in an ObjectList, visited in ascending order by
// handles. `RangeSet`'s ranges never touch; `CountedRangeSet` counts how
// often each value was added, as runs of equal count that may touch.

#include <cstdint>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class Range : public RefObject {
 public:
  Range(uint64_t low, uint64_t high) : low_(low), high_(high) {}
  uint64_t low() const { return low_; }
  uint64_t high() const { return high_; }
  void setLow(uint64_t low) { low_ = low; }
  void setHigh(uint64_t high) { high_ = high; }
  /// When high >= low, widens the range to cover [low, high].
  void extend(uint64_t low, uint64_t high);
  /// [low, high] overlaps the range or is next to it.
  bool touches(uint64_t low, uint64_t high) const;

 private:
  uint64_t low_;
  uint64_t high_;  ///< Inclusive; low_ <= high_.
};

class CountedRange : public RefObject {
 public:
  CountedRange(uint64_t low, uint64_t high, int32_t count) : low_(low), high_(high), count_(count) {}
  uint64_t low() const { return low_; }
  uint64_t high() const { return high_; }
  int32_t count() const { return count_; }
  void setLow(uint64_t low) { low_ = low; }
  void setHigh(uint64_t high) { high_ = high; }
  void setCount(int32_t count) { count_ = count; }

 private:
  uint64_t low_;
  uint64_t high_;
  int32_t count_;
};

using RangeVisitFn = bool (*)(uint64_t low, uint64_t high, void* user);
using ValueVisitFn = bool (*)(uint64_t value, void* user);

class RangeSet : public RefObject {
 public:
  RangeSet();

  /// Every value of [low, high]; nothing when high < low. Scans from the
  /// end: values added in increasing order cost constant time each.
  void add(uint64_t low, uint64_t high);
  void addValue(uint64_t value) { add(value, value); }
  /// Scans from the front: removing at the bottom is cheap.
  void remove(uint64_t low, uint64_t high);
  void removeValue(uint64_t value) { remove(value, value); }
  bool contains(uint64_t value) const;
  /// 0 when empty.
  uint64_t lowest() const;
  uint64_t highest() const;
  /// Borrowed.
  Range* firstRange() const;
  Range* lastRange() const;
  bool isEmpty() const { return ranges_.isEmpty(); }
  int32_t rangeCount() const { return ranges_.count(); }
  /// Sum of the ranges' sizes; every value at once reports 2^64 - 1.
  uint64_t valueCount() const;
  void clear() { ranges_.clear(); }

  /// Null or the set itself: nothing.
  void unite(const RangeSet* other);
  /// The set itself: clears; null: nothing.
  void subtract(const RangeSet* other);
  /// Adds every value that is not in `other`.
  void addComplement(const RangeSet* other);
  /// Keeps the values also in `other`.
  void intersect(const RangeSet* other);

  /// Ascending while the callback returns true; the last result (true for
  /// an empty set).
  bool forEachRange(RangeVisitFn visit, void* user) const;
  /// Every value, ascending, while the callback returns true.
  void forEachValue(ValueVisitFn visit, void* user) const;

  /// The ranges, for walks by handle.
  const ObjectList& ranges() const { return ranges_; }

 private:
  Range* rangeAt(int32_t handle) const { return static_cast<Range*>(ranges_.itemAt(handle)); }
  ObjectList ranges_;
};

class CountedRangeSet : public RefObject {
 public:
  CountedRangeSet();

  /// One more for every value of [low, high].
  void add(uint64_t low, uint64_t high);
  void addAll(const RangeSet* set);
  void clear() { ranges_.clear(); }
  /// Appends to `out` CountedRange pieces that cover every range of `query`
  /// exactly, ascending, each with its count here (0 where none).
  void lookup(const RangeSet* query, ObjectList* out) const;
  const ObjectList& ranges() const { return ranges_; }

 private:
  CountedRange* rangeAt(int32_t handle) const { return static_cast<CountedRange*>(ranges_.itemAt(handle)); }
  ObjectList ranges_;
};

}  // namespace qz::net::rtmfp
