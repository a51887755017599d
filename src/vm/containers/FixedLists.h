#pragma once
// Lists whose storage is FixedMalloc memory instead of a collected block:
// HeapPointerList (plain pointers the collector must not follow) and the
// unboxed number lists IntList, UintList, FloatList and DoubleList (the
// typed Vectors' elements, the ABC parser's numeric tables).
//
// Same design as the collected lists (VmLists.h): a record with a plain
// length, a block whose first word holds `guard` = length XOR guardCookie()
// (checked on every guarded read; a mismatch ends the process through
// abortOnCorruptionAlt), capacity taken from the block's usable size, growth
// by a quarter. Elements are plain values: no barrier, no counts, no trace.
// A block's usable size is charged to the record's GC (when it has one) as
// external memory of kind 1 for exactly as long as the list holds it.
// A list is used on the thread that owns its GC.

#include <cstdint>

namespace qz {

class GC;

/// The shared record and operations; `T` is the element type (4 or 8 bytes).
/// The kinds below expose the operations they have.
template <class T>
class FixedListBase {
 public:
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  FixedListBase(const FixedListBase&) = delete;
  FixedListBase& operator=(const FixedListBase&) = delete;

  /// Largest capacity accepted at construction and by setCapacity.
  static constexpr uint32_t kMaxCapacity = sizeof(T) == 4 ? 0x3FFFFFFEu : 0x1FFFFFFEu;
  static constexpr uint32_t kMaxLength = (1u << 27) - 1;

  /// Guarded length; a mismatch ends the process.
  uint32_t length() const;
  /// Element storage; valid below length().
  T* elements() const { return reinterpret_cast<T*>(data_ + sizeof(T)); }
  T at(uint32_t i) const { return elements()[i]; }
  uint32_t capacity() const;
  /// The GC charged with the block's bytes, or null.
  GC* gc() const { return gc_; }
  const void* data() const { return data_; }
  /// Sets the length only; elements untouched. 2^27 or more takes the
  /// too-large abort.
  void setLength(uint32_t n);
  /// Room for `required` elements.
  void grow(uint32_t required);
  /// Nothing to trace: the block is not a collected object.
  void trace(GC*) const {}

 protected:
  /// `gc` may be null (nothing is charged). Capacity max(count, 4); with
  /// `initial` the list starts with those `count` elements.
  FixedListBase(GC* gc, uint32_t count, const T* initial);
  ~FixedListBase();

  void add(T v);
  void insertMany(uint32_t index, T v, uint32_t count);
  void splice(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const T* values);
  void spliceFrom(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const FixedListBase& source,
                  uint32_t sourceStart);
  void resize(uint32_t n);
  void setCapacity(uint32_t n);
  void setLengthField(uint32_t n) { length_ = n; }
  void reverse();
  uint32_t indexOf(T v) const;
  T removeAt(uint32_t index);
  T removeLast();
  void clear();
  bool isDestroyed() const { return data_ == nullptr; }

 private:
  uint32_t& guardWord() const { return *reinterpret_cast<uint32_t*>(data_); }
  void setLengthChecked(uint64_t n);
  unsigned char* takeBlock(uint64_t capacity);
  void giveUpBlock(unsigned char* block);
  void spliceImpl(uint32_t s, uint32_t k, uint32_t d, const FixedListBase* source, uint32_t sourceStart,
                  const T* values);

  unsigned char* data_ = nullptr;  ///< the block; owned by this record
  GC* gc_ = nullptr;               ///< charged with the block's usable size; not owned
  uint32_t length_ = 0;            ///< plain length; the guarded twin is in the block
};

/// Plain pointers; the collector neither follows nor traces them.
class HeapPointerList : public FixedListBase<void*> {
 public:
  HeapPointerList(GC* gc, uint32_t count, void* const* initial = nullptr) : FixedListBase(gc, count, initial) {}
  using FixedListBase::add;
  using FixedListBase::clear;
  using FixedListBase::indexOf;
  using FixedListBase::insertMany;
  using FixedListBase::isDestroyed;
  using FixedListBase::removeAt;
  using FixedListBase::removeLast;
};

/// Operations of the number lists; Float and Double have no add.
#define QZ_FIXED_NUMBER_LIST_OPS        \
  using FixedListBase::insertMany;      \
  using FixedListBase::splice;          \
  using FixedListBase::spliceFrom;      \
  using FixedListBase::resize;          \
  using FixedListBase::setCapacity;     \
  using FixedListBase::setLengthField;  \
  using FixedListBase::reverse;         \
  using FixedListBase::indexOf;         \
  using FixedListBase::removeAt;        \
  using FixedListBase::removeLast;

class IntList : public FixedListBase<int32_t> {
 public:
  IntList(GC* gc, uint32_t count, const int32_t* initial = nullptr) : FixedListBase(gc, count, initial) {}
  using FixedListBase::add;
  QZ_FIXED_NUMBER_LIST_OPS
};

class UintList : public FixedListBase<uint32_t> {
 public:
  UintList(GC* gc, uint32_t count, const uint32_t* initial = nullptr) : FixedListBase(gc, count, initial) {}
  using FixedListBase::add;
  QZ_FIXED_NUMBER_LIST_OPS
};

/// indexOf compares as IEEE numbers: NaN is never found, 0 matches -0.
class FloatList : public FixedListBase<float> {
 public:
  FloatList(GC* gc, uint32_t count, const float* initial = nullptr) : FixedListBase(gc, count, initial) {}
  QZ_FIXED_NUMBER_LIST_OPS
};

class DoubleList : public FixedListBase<double> {
 public:
  DoubleList(GC* gc, uint32_t count, const double* initial = nullptr) : FixedListBase(gc, count, initial) {}
  QZ_FIXED_NUMBER_LIST_OPS
};

#undef QZ_FIXED_NUMBER_LIST_OPS

extern template class FixedListBase<void*>;
extern template class FixedListBase<int32_t>;
extern template class FixedListBase<uint32_t>;
extern template class FixedListBase<float>;
extern template class FixedListBase<double>;

}  // namespace qz
