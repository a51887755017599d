#pragma once
// The root of every object of the peer-to-peer library: a virtual table and a
// reference count. The library is single-threaded (every object lives on the
// thread that drives it), so the count is a plain integer.
//
// Ownership, which all library code follows:
// 1. A new object has a count of 1, held by whoever made it; it gives that
//    reference up with `release` (or `releaseRef`).
// 2. A container given `retainRef`/`releaseRef` as item callbacks takes its
//    own reference on insert and gives it back on removal, replacement or its
//    own destruction: create (1), insert (2), release the creator's (1).
// 3. `OwningList` takes over the reference the caller hands in.
// 4. Look-ups return borrowed pointers; keep one beyond the next change of
//    the container only after retaining it.
// 5. An object built in place inside another (a member) is destroyed with it
//    and never released.
// 6. An object that runs a callback which may drop the last outside
//    reference to it holds an extra reference for the call.

#include <cstdint>

namespace qz::net::rtmfp {

class RefObject {
 public:
  RefObject() = default;
  virtual ~RefObject() = default;

  /// Count + 1. `this` is live.
  void retain() { ++refCount_; }
  /// Count - 1; when it became exactly 0 the object is deleted and null is
  /// returned, otherwise the object. A count already at 0 or below only goes
  /// further down: nothing is freed twice.
  RefObject* release();
  int32_t refCount() const { return refCount_; }

 protected:
  /// A copy is a new object: its count starts at 1.
  RefObject(const RefObject&) {}
  RefObject& operator=(const RefObject&) { return *this; }

 private:
  int32_t refCount_ = 1;
};

/// Item callbacks of the containers (Object lists, sorted sets). A container
/// given none uses the identity: it does not manage its items' lifetimes.
using ItemRetainFn = RefObject* (*)(RefObject* item);
using ItemReleaseFn = void (*)(RefObject* item);

/// Null-tolerant retain: count + 1 unless null; returns its argument.
RefObject* retainRef(RefObject* object);
/// Null-tolerant release, with `release`'s result (null when it was freed).
RefObject* releaseRefObject(RefObject* object);
/// The same as an item release callback.
void releaseRef(RefObject* object);

/// Typed forms for callers that keep their own pointers.
template <typename T>
T* retained(T* object) {
  if (object) object->retain();
  return object;
}
/// Releases `*slot` (when not null) and stores null.
template <typename T>
void releaseAndClear(T*& slot) {
  T* object = slot;
  slot = nullptr;
  if (object) object->release();
}

}  // namespace qz::net::rtmfp
