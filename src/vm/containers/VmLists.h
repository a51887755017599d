#pragma once
// The VM's growable sequences whose storage is one collected block:
// GcPointerList (collected objects), RcPointerList (counted objects),
// WeakPointerList (weak references) and ValueList (ScriptValues).
//
// A list record lives inside another object (or a stack frame); its block is
// allocated from the list's GC and traced exactly, 250 elements per step.
// Invariant: the block's `guard` always equals `length` XOR guardCookie();
// every guarded read compares the two and ends the process on a mismatch.
// After the lists' own operations the positions from the length to the
// capacity hold 0 (in a ValueList also the null word 1 its releases leave).
//
// Lists report no errors: a length of 2^27 or more, a capacity above 2^29 or
// an overflowing growth takes the too-large abort. Callers index elements
// directly below the length (elements()), and keep removeAt's index and
// setLength's length within bounds; the lists do not check them.
// A list is used on the thread that has entered its GC.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"

namespace qz {

/// Storage block of a VM list: header (virtual table, guard), then the
/// element words. Its capacity is never stored: it is the block's usable
/// size / 8 less the two header words.
class ListData : public FinalizableObject {
 public:
  static constexpr size_t kHeaderWords = 2;
  static constexpr size_t kTraceStep = 250;

  uint64_t* elements() { return reinterpret_cast<uint64_t*>(this) + kHeaderWords; }
  const uint64_t* elements() const { return reinterpret_cast<const uint64_t*>(this) + kHeaderWords; }
  /// Elements the block can hold.
  uint32_t capacity() const;

  uint32_t guard = 0;  ///< length XOR guardCookie(); written by the owning list

 protected:
  ListData() = default;
  /// Elements the collector should shade in step `cursor`: [*first, *end).
  bool stepRange(size_t cursor, uint32_t* first, uint32_t* end) const;
};

/// The list record shared by the four kinds. Not copyable: the block belongs
/// to exactly one record.
class VmListBase {
 public:
  VmListBase(const VmListBase&) = delete;
  VmListBase& operator=(const VmListBase&) = delete;

  /// Guarded length; a mismatch with the block's guard ends the process.
  uint32_t length() const;
  /// Element words; valid below length().
  uint64_t* elements() const { return data_->elements(); }
  uint32_t capacity() const { return data_->capacity(); }
  ListData* data() const { return data_; }
  /// Makes room for `required` elements (capacity required + required / 4).
  void grow(uint32_t required);
  /// The list's share of its owner's exact trace: shades the block.
  void trace(GC* gc) const { if (data_) gc->shadeObject(data_); }

  /// Length limit of every list: 2^27 and above takes the too-large abort.
  static constexpr uint32_t kMaxLength = (1u << 27) - 1;
  /// Largest capacity asked for at construction or in setCapacity.
  static constexpr uint32_t kMaxCapacity = 1u << 29;

 protected:
  enum class Kind : uint8_t { Pointer, Value };
  VmListBase(GC* gc, uint32_t count, Kind kind);
  ~VmListBase() = default;

  GC* gc() const { return GC::of(data_); }
  /// Rewrites length and guard; n of 2^27 or more takes the too-large abort.
  void setLengthChecked(uint64_t n);
  /// Opens room for k elements at index i (clamped to the length) and
  /// returns the index where they go; `*oldLength` receives the length,
  /// which is not yet changed.
  uint32_t openGap(uint32_t i, uint32_t k, uint32_t* oldLength);
  /// Closes position i (already cleared) by moving the later ones down.
  void closeAt(uint32_t i, uint32_t length);
  /// Replaces the block by an empty one of capacity 4 when that is allowed.
  void shrinkAfterClear();
  /// Gives the block up at destruction: guard reset, data null, length 0.
  void abandonBlock();
  /// A new block of capacity c with guard = cookie.
  ListData* newBlock(uint32_t c) const;
  /// Stores a new block into `data_` through the pointer barrier.
  void installBlock(ListData* block);

  ListData* data_ = nullptr;  ///< the storage block; owned by the collector
  uint32_t length_ = 0;       ///< plain length; its guarded twin is data_->guard
  Kind kind_;
};

/// Pointers to collected objects, stored with the pointer barrier.
class GcPointerList : public VmListBase {
 public:
  /// Capacity max(count, 4); with `initial` the first `count` pointers.
  GcPointerList(GC* gc, uint32_t count, void* const* initial = nullptr);
  ~GcPointerList();

  void* at(uint32_t i) const { return reinterpret_cast<void*>(elements()[i]); }
  /// Sets the length only (the caller keeps n within the capacity).
  void setLength(uint32_t n) { setLengthChecked(n); }
  void add(void* p);
  /// `count` copies of `p` at `index`; at or beyond the length appends.
  void insertMany(uint32_t index, void* p, uint32_t count);
  /// First / last position holding `p`, or 0xFFFFFFFF.
  uint32_t indexOf(const void* p) const;
  uint32_t lastIndexOf(const void* p) const;
  void* removeAt(uint32_t index);
  void* removeLast();
  /// Empties the list; a large block is swapped for a minimal one.
  void clear();
};

/// Pointers to reference-counted objects; each stored pointer holds a count.
class RcPointerList : public VmListBase {
 public:
  RcPointerList(GC* gc, uint32_t count, void* const* initial = nullptr);
  ~RcPointerList();

  void* at(uint32_t i) const { return reinterpret_cast<void*>(elements()[i]); }
  void setLength(uint32_t n) { setLengthChecked(n); }
  /// Appends; a null element is counted in the length but not written.
  void add(void* p);
  void insertMany(uint32_t index, void* p, uint32_t count);
  uint32_t indexOf(const void* p) const;
  /// Returns the element after its count was lowered: the caller's reference
  /// is not counted.
  void* removeAt(uint32_t index);
  void* removeLast();
  void clear();
  /// Releases every element (the destruction step).
  void releaseAll();
  bool isDestroyed() const { return data_ == nullptr; }
};

/// Weak references: elements are stored as GCWeakRef cells, so the list does
/// not keep its referents alive; a collected referent reads null.
class WeakPointerList : public VmListBase {
 public:
  WeakPointerList(GC* gc, uint32_t count, void* const* initial = nullptr);
  ~WeakPointerList();

  /// The referent at i, or null when empty or collected.
  void* at(uint32_t i) const;
  void add(void* p);
  /// Appends every live referent of `other` (collected ones as null).
  void addAll(const WeakPointerList& other);
  /// First position whose referent is `p`; null finds the first empty or
  /// collected entry.
  uint32_t indexOf(const void* p) const;
  void* removeAt(uint32_t index);
  void* removeLast();
  /// Drops the entries whose referents were collected, keeping the order of
  /// the rest; returns how many were dropped.
  uint32_t removeCollected();
  void clear();
  bool isDestroyed() const { return data_ == nullptr; }
};

/// ScriptValues, held with counted value stores.
class ValueList : public VmListBase {
 public:
  ValueList(GC* gc, uint32_t count, const ScriptValue* initial = nullptr);
  /// Marks the constructor below.
  enum AdoptValues { kAdopt };
  /// Length `count` (below kMaxLength), the values of `initial` moved in
  /// with the references they hold (no count changes); the block is
  /// barriered once, after the words are in.
  ValueList(GC* gc, uint32_t count, const ScriptValue* initial, AdoptValues);
  ~ValueList();

  ScriptValue at(uint32_t i) const { return elements()[i]; }
  void setLength(uint32_t n) { setLengthChecked(n); }
  /// Stores n into the length alone; the guard is not rewritten.
  void setLengthField(uint32_t n) { length_ = n; }
  void add(ScriptValue v);
  /// Appends `count` values moved in with the references they hold (no
  /// count changes), as the adopting constructor does; each value a marker
  /// must see is barriered as it would be by `add`. `reserve` is the
  /// capacity to grow to when they do not fit (at least the new length).
  void addAdopted(const ScriptValue* values, uint32_t count, uint32_t reserve);
  void addAll(const ValueList& other);
  void insertMany(uint32_t index, ScriptValue v, uint32_t count);
  /// `count` values from `values` at `index`; with null only the room is
  /// made (a gap inside the list reads 0).
  void insertValues(uint32_t index, const ScriptValue* values, uint32_t count);
  /// Replaces `deleteCount` values at `start` by `insertCount` values from
  /// `values` (0 each when null). The caller keeps start + deleteCount
  /// within the length.
  void splice(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const ScriptValue* values);
  /// The same with the values read from `source` from `sourceStart` on.
  void spliceFrom(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const ValueList& source,
                  uint32_t sourceStart);
  /// Length n; the values between the old and new length become null (1).
  void resize(uint32_t n);
  /// Moves into a block of capacity exactly max(n, 4), keeping the first
  /// min(length, capacity) values.
  void setCapacity(uint32_t n);
  void reverse();
  /// Returns the value after its release.
  ScriptValue removeAt(uint32_t index);
  ScriptValue removeLast();
  void clear();

 private:
  void spliceImpl(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const ValueList* source,
                  uint32_t sourceStart, const ScriptValue* values);
};

}  // namespace qz
