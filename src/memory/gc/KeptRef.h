#pragma once
// A native holder's reference to one counted collected object: rooted, so
// marking sees it, and counted, since the zero-count reap frees an object of
// no count whatever plain roots point at it. For records outside the heap
// (jobs, requests, timelines) that must keep what they name; a reference
// that lives only for a scope is better left on the stack. Set on the thread
// inside the collector; let go of anywhere else (a worker, or after the
// collector was left), the count stays and the sweep frees the object once
// nothing marks it.

#include "memory/gc/GC.h"

namespace qz {

template <class T>
class KeptRef {
 public:
  explicit KeptRef(GC* gc, T* value = nullptr) : root_(gc, &ptr_, sizeof ptr_) { set(value); }
  ~KeptRef() { set(nullptr); }
  KeptRef(const KeptRef&) = delete;
  KeptRef& operator=(const KeptRef&) = delete;

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  /// Reads as the pointer it holds, as the plain pointer it replaces did.
  operator T*() const { return ptr_; }  // NOLINT: implicit on purpose
  KeptRef& operator=(T* value) {
    set(value);
    return *this;
  }

  /// Keeps `value` (null lets go). The old object's count falls after the
  /// new one's rises, so keeping the same object again never frees it.
  /// Needs T complete: the count lives in its RefCountedObject part.
  void set(T* value) {
    if (value == ptr_) return;
    T* old = ptr_;
    ptr_ = value;
    if (value) {
      RefCountedObject* counted = value;
      retainCountedRef(&counted);
    }
    // A collector already gone has finalized every object with its pages.
    if (old && root_.gc() && GC::current() == root_.gc()) {
      RefCountedObject* counted = old;
      releaseCountedRef(&counted);
    }
  }

 private:
  T* ptr_ = nullptr;
  CollectorRoot root_;  ///< Over ptr_.
};

}  // namespace qz
