/*
 * Implements a growable array of plain 4- or 8-byte values in one heap block, whose first
 * element-sized slot is a header. Operations that need room go through grow, which moves
 * everything to a new block, so pointers from elements() are good only until then. A new length is
 * written to the record and, encoded, to the block header, and most operations begin with the
 * guarded length(), which compares the two. Index arguments of splices and removals are not
 * range-checked; callers keep them within the length.
 */
#include "vm/containers/FixedLists.h"

#include <algorithm>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/platform/VmPlatform.h"
#include "vm/containers/ContainerGuards.h"

namespace qz {

namespace {
constexpr uint32_t kMinCapacity = 4;
constexpr int kExternalKind = 1;

FixedMalloc& fixedMalloc() { return *FixedMalloc::instance(); }
}  // namespace

template <class T>
FixedListBase<T>::FixedListBase(GC* gc, uint32_t count, const T* initial) : gc_(gc) {
  uint32_t c = std::max(count, kMinCapacity);
  // The limit keeps the byte size, header included, within 32 bits: for 4-byte elements
  // (0x3FFFFFFE + 1) * 4 = 0xFFFFFFFC.
  if (c > kMaxCapacity) abortContainerTooLarge(gc);
  data_ = takeBlock(c);
  if (!initial) return;
  std::memcpy(elements(), initial, size_t{count} * sizeof(T));
  // Without `initial` this is not reached: the list is empty and `count` only reserves room.
  setLengthChecked(count);
}

template <class T>
FixedListBase<T>::~FixedListBase() {
  // Reading length() checks the guard once more, so a damaged list ends the process here rather
  // than being wiped by a wrong length.
  if (data_) {
    if (gc_) reportContainerFreed(gc_, this);
    uint32_t length = this->length();
    std::memset(static_cast<void*>(elements()), 0, size_t{length} * sizeof(T));
    giveUpBlock(data_);
    *static_cast<unsigned char* volatile*>(&data_) = nullptr;
  }
  // Volatile: owners may still ask isDestroyed() of the dead record.
  *static_cast<GC* volatile*>(&gc_) = nullptr;
  *static_cast<volatile uint32_t*>(&length_) = 0;
}

template <class T>
unsigned char* FixedListBase<T>::takeBlock(uint64_t capacity) {
  // 1. Header (one element's size, holding the guard) and the elements.
  auto* block = static_cast<unsigned char*>(fixedMalloc().alloc((capacity + 1) * sizeof(T)));
  // 2. Charged to the collector's pacing.
  if (gc_) gc_->addExternalMemory(fixedMalloc().sizeOf(block), kExternalKind);
  // 3. Guard of the empty list.
  std::memset(block, 0, sizeof(T));
  *reinterpret_cast<uint32_t*>(block) = containerGuardCookie();
  return block;
}

template <class T>
void FixedListBase<T>::giveUpBlock(unsigned char* block) {
  // The charge is withdrawn before the free because sizeOf needs a live block; it equals what
  // takeBlock added.
  if (gc_) gc_->removeExternalMemory(fixedMalloc().sizeOf(block), kExternalKind);
  fixedMalloc().free(block);
}

template <class T>
uint32_t FixedListBase<T>::capacity() const {
  // One slot is the header: a usable size of 32 bytes gives 7 four-byte elements.
  return static_cast<uint32_t>(fixedMalloc().sizeOf(data_) / sizeof(T) - 1);
}

template <class T>
uint32_t FixedListBase<T>::length() const {
  if ((length_ ^ containerGuardCookie()) != guardWord()) abortOnCorruptionAlt();
  return length_;
}

template <class T>
void FixedListBase<T>::setLengthChecked(uint64_t n) {
  // `n` is 64 bits wide so that a sum such as length + count arrives here unwrapped and is
  // refused.
  if (n > kMaxLength) abortContainerTooLarge(gc_);
  length_ = static_cast<uint32_t>(n);
  guardWord() = length_ ^ containerGuardCookie();
}

template <class T>
void FixedListBase<T>::setLength(uint32_t n) {
  setLengthChecked(n);
}

template <class T>
void FixedListBase<T>::grow(uint32_t required) {
  // The block size must stay within 32 bits.
  constexpr uint64_t kSizeLimit = sizeof(T) == 8 ? 0xFFFFFFF0u : 0xFFFFFFF8u;
  // A quarter of headroom: required 100 takes 125.
  uint64_t c = uint64_t{required} + required / 4;
  if (c > 0xFFFFFFFFu || (c - 1) * sizeof(T) >= kSizeLimit) abortContainerTooLarge(gc_);
  unsigned char* block = takeBlock(c);
  uint32_t length = this->length();
  std::memcpy(block + sizeof(T), elements(), size_t{length} * sizeof(T));
  giveUpBlock(data_);
  data_ = block;
  // takeBlock wrote the guard of an empty list, while length_ is unchanged; without this line the
  // next length() would abort.
  guardWord() = length ^ containerGuardCookie();
  if (gc_) reportContainerStorageChanged(gc_, this);
}

template <class T>
void FixedListBase<T>::add(T v) {
  // The largest index is never below a length, so insertMany appends.
  insertMany(0xFFFFFFFFu, v, 1);
}

template <class T>
void FixedListBase<T>::insertMany(uint32_t index, T v, uint32_t count) {
  uint32_t length = this->length();
  // A sum beyond 32 bits is clamped, and grow then aborts on it instead of seeing a small wrapped
  // number.
  uint64_t required = std::min<uint64_t>(uint64_t{length} + count, 0xFFFFFFFFu);
  if (required > capacity()) grow(static_cast<uint32_t>(required));
  T* e = elements();
  if (index < length) {
    // With length 3, index 1 and count 2, elements 1 and 2 move to 3 and 4, and the loop below
    // fills 1 and 2.
    std::memmove(static_cast<void*>(e + index + count), e + index, size_t{length - index} * sizeof(T));
  } else {
    index = length;
  }
  for (uint32_t j = 0; j < count; ++j) e[index + j] = v;
  setLengthChecked(uint64_t{length} + count);
}

template <class T>
void FixedListBase<T>::splice(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const T* values) {
  spliceImpl(start, insertCount, deleteCount, nullptr, 0, values);
}

template <class T>
void FixedListBase<T>::spliceFrom(uint32_t start, uint32_t insertCount, uint32_t deleteCount,
                                  const FixedListBase& source, uint32_t sourceStart) {
  spliceImpl(start, insertCount, deleteCount, &source, sourceStart, nullptr);
}

// Replaces `d` elements at `s` by `k` new ones, with s + d at most the length. Equal counts
// overwrite in place. With neither `source` nor `values` the new elements are zero. `values` must
// not point into this list, since growth frees the old block.
template <class T>
void FixedListBase<T>::spliceImpl(uint32_t s, uint32_t k, uint32_t d, const FixedListBase* source,
                                  uint32_t sourceStart, const T* values) {
  uint32_t length = this->length();
  uint64_t newLength = uint64_t{length} + k - d;
  if (d < k) {
    uint64_t required = std::min<uint64_t>(newLength, 0xFFFFFFFFu);
    if (required > capacity()) grow(static_cast<uint32_t>(required));
    T* e = elements();
    // The tail shifts by k - d: with length 4, s 1, d 1, k 3, elements 1 to 3 go to 3 to 5, and
    // the moved copy of the deleted one at 3 is overwritten below.
    std::memmove(static_cast<void*>(e + s + (k - d)), e + s, size_t{length - s} * sizeof(T));
  } else if (k < d) {
    // The elements past the new end keep their old bits.
    T* e = elements();
    std::memset(static_cast<void*>(e + s + k), 0, size_t{d - k} * sizeof(T));
    std::memmove(static_cast<void*>(e + s + k), e + s + d, size_t{length - s - d} * sizeof(T));
  }
  // The source block is read after any growth (it may be this list's).
  if (source) values = source->elements() + sourceStart;
  T* e = elements();
  for (uint32_t j = 0; j < k; ++j) e[s + j] = values ? values[j] : T{};
  setLengthChecked(newLength);
}

template <class T>
void FixedListBase<T>::resize(uint32_t n) {
  uint32_t length = this->length();
  if (n == length) return;
  // Checked before the growth so a huge request never allocates first.
  if (n > kMaxLength) abortContainerTooLarge(gc_);
  if (n > capacity()) grow(n);
  uint32_t lo = std::min(length, n), hi = std::max(length, n);
  // Clears the range between both lengths either way: 5 to 8 zeroes new slots 5 to 7, which may
  // hold old bits; 8 to 5 zeroes the dropped ones.
  std::memset(static_cast<void*>(elements() + lo), 0, size_t{hi - lo} * sizeof(T));
  setLengthChecked(n);
}

template <class T>
void FixedListBase<T>::setCapacity(uint32_t n) {
  uint32_t c = std::max(n, kMinCapacity);
  if (capacity() == c) return;
  uint32_t length = this->length();
  if (c > kMaxCapacity) abortContainerTooLarge(gc_);
  unsigned char* block = takeBlock(c);
  // A capacity below the length truncates: 10 elements with n = 6 keep the first 6.
  uint32_t kept = std::min(length, c);
  std::memcpy(block + sizeof(T), elements(), size_t{kept} * sizeof(T));
  giveUpBlock(data_);
  data_ = block;
  setLengthChecked(kept);
  if (gc_) reportContainerStorageChanged(gc_, this);
}

template <class T>
void FixedListBase<T>::reverse() {
  uint32_t length = this->length();
  if (length < 2) return;
  std::reverse(elements(), elements() + length);
}

template <class T>
uint32_t FixedListBase<T>::indexOf(T v) const {
  uint32_t length = this->length();
  const T* e = elements();
  for (uint32_t i = 0; i < length; ++i) {
    if (e[i] == v) return i;  // IEEE equality for float and double
  }
  // Not found; no valid index can reach this value.
  return 0xFFFFFFFFu;
}

template <class T>
T FixedListBase<T>::removeAt(uint32_t index) {
  uint32_t length = this->length();
  T* e = elements();
  T v = e[index];
  e[index] = T{};
  if (index + 1 < length) {
    // The position at the new length keeps a copy of the former last element.
    std::memmove(static_cast<void*>(e + index), e + index + 1, size_t{length - 1 - index} * sizeof(T));
  }
  setLengthChecked(length - 1);
  return v;
}

template <class T>
T FixedListBase<T>::removeLast() {
  // The list must not be empty: length - 1 would wrap.
  uint32_t length = this->length();
  T* e = elements();
  T v = e[length - 1];
  e[length - 1] = T{};
  setLengthChecked(length - 1);
  return v;
}

template <class T>
void FixedListBase<T>::clear() {
  uint32_t length = this->length();
  if (length) {
    std::memset(static_cast<void*>(elements()), 0, size_t{length} * sizeof(T));
    setLengthChecked(0);
  }
  // Only on the owning thread (a list without a GC counts as owned by a
  // thread without a current GC).
  if (capacity() <= kMinCapacity || gc_ != GC::current()) return;
  unsigned char* block = takeBlock(kMinCapacity);
  giveUpBlock(data_);
  // The guard takeBlock wrote already fits, as the length is 0 by now.
  data_ = block;
  if (gc_) reportContainerStorageChanged(gc_, this);
}

// The member bodies are visible only here, so another element type needs an instantiation here and
// its extern declaration in the header.
template class FixedListBase<void*>;
template class FixedListBase<int32_t>;
template class FixedListBase<uint32_t>;
template class FixedListBase<float>;
template class FixedListBase<double>;

}  // namespace qz
