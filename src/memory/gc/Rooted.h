#pragma once
// Holders of collected objects kept from C++ outside the stack: a fixture's member, a heap record's field, a list
// that grows. A plain pointer there is seen by neither the marking nor the zero-count reaps; a plain root is seen by
// the marking only, and a counted object of no count is freed at the next reap whatever a plain root says. These
// hold their words under a stack-like root, which both see: the marking scans it with the stack and every reap pins
// what it points into, also the reap at a collector's outermost leave, which scans no stack. Nothing is counted, so
// a holder may be let go of anywhere, after its collector was left or destroyed. NOTE: every reap walks every
// stack-like root; a long-lived runtime record holding one counted object is cheaper as a KeptRef (KeptRef.h), which
// counts it instead.
//
// T is one word: a pointer to a collected object, or a tagged value word (low 3 bits the tag; tags 1, 2, 3, 7 and 4
// but the word 4 point at collected memory, as the collector's shadeValue reads them). A store of a pointer binds
// the holder to the collector the calling thread has entered (GC::current()), which owns the object; in checked
// builds the store makes sure of it. Use these on the thread inside that collector.
//
//   Rooted<ScriptObject*> channel_;          // a fixture's member
//   channel_ = valueObject(ch);              // inside the player
//   RootedList<ScriptValue> lines;           // instead of a std::vector<ScriptValue>
//   lines.push_back(create(block, previous));

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "memory/gc/GC.h"

#if !defined(NDEBUG) || defined(QZ_GC_STALE_CHECK)
#define QZ_ROOTED_CHECKS 1
#endif

namespace qz {

/// Checked builds: aborts with a message when the word `w` names collected memory that is not a live object of
/// `gc` (an object of another collector, a freed one, an interior pointer). Defined with the collector.
void gcCheckHeldWord(GC* gc, uintptr_t w, bool tagged);
/// The stale-check build: aborts with the object's allocation site when the word `w` names a freed object.
void gcCheckNotFreedWord(uintptr_t w, bool tagged);

namespace rooted_detail {
template <class T>
constexpr bool kTagged = !std::is_pointer_v<T>;
template <class T>
uintptr_t wordOf(T v) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(v);
  else return static_cast<uintptr_t>(v);
}
/// True when the word may point at collected memory (for a tagged word: its tag says a pointer).
inline bool mayPoint(uintptr_t w, bool tagged) {
  if (w < 8) return false;
  if (!tagged) return true;
  const uintptr_t tag = w & 7;
  return tag == 1 || tag == 2 || tag == 3 || tag == 7 || (tag == 4 && w != 4);
}
}  // namespace rooted_detail

/// One word held for the marking and the reaps. Movable, not copyable (a copy would be a second holder the reader
/// may not expect: make one explicitly).
template <class T>
class Rooted {
  static_assert(sizeof(T) == sizeof(void*) && std::is_trivially_copyable_v<T>, "Rooted holds one word");

 public:
  Rooted() = default;
  /// Held from the start for `gc` (null: bound at the first store of a pointer).
  explicit Rooted(GC* gc, T value = T{}) {
    if (gc) bind(gc);
    set(value);
  }
  /// Binds as a store would.
  Rooted(T value) { set(value); }  // NOLINT: implicit on purpose, as the plain word it replaces
  Rooted(Rooted&& other) noexcept : value_(other.value_), root_(std::move(other.root_)) {
    other.value_ = T{};
    if (root_) root_->setRange(&value_, sizeof value_);
  }
  Rooted& operator=(Rooted&& other) noexcept {
    if (this != &other) {
      value_ = other.value_;
      root_ = std::move(other.root_);
      other.value_ = T{};
      if (root_) root_->setRange(&value_, sizeof value_);
    }
    return *this;
  }
  Rooted(const Rooted&) = delete;
  Rooted& operator=(const Rooted&) = delete;

  /// The held word; in the stale-check build a freed object's word aborts with its allocation site.
  T get() const {
#if defined(QZ_GC_STALE_CHECK)
    gcCheckNotFreedWord(rooted_detail::wordOf(value_), rooted_detail::kTagged<T>);
#endif
    return value_;
  }
  operator T() const { return get(); }  // NOLINT: implicit on purpose
  template <class U = T, class = std::enable_if_t<std::is_pointer_v<U>>>
  U operator->() const {
    return get();
  }
  Rooted& operator=(T value) {
    set(value);
    return *this;
  }
  /// Stores `value`, binding the holder to the current collector when it names collected memory.
  void set(T value) {
    const uintptr_t w = rooted_detail::wordOf(value);
    if (rooted_detail::mayPoint(w, rooted_detail::kTagged<T>)) {
      GC* gc = GC::current();
      if (!gc) std::abort();  // a collected object is stored only inside its collector
      if (!root_ || root_->gc() != gc) bind(gc);
#if defined(QZ_ROOTED_CHECKS)
      gcCheckHeldWord(gc, w, rooted_detail::kTagged<T>);
#endif
    }
    value_ = value;
  }
  /// Lets go of the value (the root stays for the next store).
  void clear() { value_ = T{}; }
  /// The collector the holder is bound to (null before the first store of a pointer, or once it was destroyed).
  GC* gc() const { return root_ ? root_->gc() : nullptr; }

 private:
  void bind(GC* gc) { root_ = std::make_unique<CollectorRoot>(gc, &value_, sizeof value_, CollectorRoot::kStackLike); }
  T value_{};
  /// Over value_; on the heap so that the holder moves as a plain value does.
  std::unique_ptr<CollectorRoot> root_;
};

/// A growing list of words held as Rooted holds one, in place of a std::vector of them; the root follows the
/// storage as it grows. All of them belong to one collector.
template <class T>
class RootedList {
  static_assert(sizeof(T) == sizeof(void*) && std::is_trivially_copyable_v<T>, "RootedList holds words");

 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  RootedList() = default;
  explicit RootedList(GC* gc) {
    if (gc) root_ = std::make_unique<CollectorRoot>(gc, nullptr, 0, CollectorRoot::kStackLike);
  }
  RootedList(std::initializer_list<T> items) {
    for (T v : items) push_back(v);
  }
  RootedList(RootedList&& other) noexcept : items_(std::move(other.items_)), root_(std::move(other.root_)) {
    other.items_.clear();
    follow();
  }
  RootedList& operator=(RootedList&& other) noexcept {
    if (this != &other) {
      items_ = std::move(other.items_);
      root_ = std::move(other.root_);
      other.items_.clear();
      follow();
    }
    return *this;
  }
  RootedList(const RootedList&) = delete;
  RootedList& operator=(const RootedList&) = delete;

  void push_back(T value) {
    check(value);
    items_.push_back(value);
    follow();
  }
  void pop_back() {
    items_.pop_back();
    follow();
  }
  void reserve(size_t n) {
    items_.reserve(n);
    follow();
  }
  /// Grows with null words or shrinks.
  void resize(size_t n) {
    items_.resize(n);
    follow();
  }
  void clear() {
    items_.clear();
    follow();
  }
  /// A word written through the reference is held from then on; checked builds check it at the next read through
  /// the list instead of at the store.
  T& operator[](size_t i) { return items_[i]; }
  T operator[](size_t i) const { return read(items_[i]); }
  T at(size_t i) const { return read(items_.at(i)); }
  T front() const { return read(items_.front()); }
  T back() const { return read(items_.back()); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T* data() const { return items_.data(); }
  T* data() { return items_.data(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  /// A plain copy of the words, for a call that takes a vector and returns before anything collects.
  const std::vector<T>& words() const { return items_; }
  GC* gc() const { return root_ ? root_->gc() : nullptr; }

 private:
  T read(T v) const {
#if defined(QZ_GC_STALE_CHECK)
    gcCheckNotFreedWord(rooted_detail::wordOf(v), rooted_detail::kTagged<T>);
#endif
    return v;
  }
  void check(T value) {
    const uintptr_t w = rooted_detail::wordOf(value);
    if (!rooted_detail::mayPoint(w, rooted_detail::kTagged<T>)) return;
    GC* gc = GC::current();
    if (!gc) std::abort();  // a collected object is stored only inside its collector
    if (!root_ || root_->gc() != gc) {
      // Words of another collector would go unseen by this one's marking and reaps.
      if (root_ && root_->gc() && !items_.empty()) std::abort();
      root_ = std::make_unique<CollectorRoot>(gc, nullptr, 0, CollectorRoot::kStackLike);
    }
#if defined(QZ_ROOTED_CHECKS)
    gcCheckHeldWord(gc, w, rooted_detail::kTagged<T>);
#endif
  }
  /// The root over the words in use, after every change of the storage or the size.
  void follow() {
    if (root_) root_->setRange(items_.data(), items_.size() * sizeof(T));
  }
  std::vector<T> items_;
  std::unique_ptr<CollectorRoot> root_;  ///< over items_' storage
};

}  // namespace qz
