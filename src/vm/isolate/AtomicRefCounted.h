#pragma once
// Objects that several isolates hold at once (the aggregate, isolates,
// channel, mutex and condition cores) live outside every collector and are
// kept by atomic reference counts.

#include <atomic>
#include <cstdint>
#include <utility>

namespace qz {

class AtomicRefCounted {
 public:
  AtomicRefCounted() = default;
  AtomicRefCounted(const AtomicRefCounted&) = delete;
  AtomicRefCounted& operator=(const AtomicRefCounted&) = delete;

  /// Full barrier.
  void addRef() noexcept { count_.fetch_add(1, std::memory_order_seq_cst); }
  /// Full barrier; the release that brings the count to 0 destroys the object.
  void release() noexcept {
    if (count_.fetch_sub(1, std::memory_order_seq_cst) == 1) destroy();
  }
  int32_t refCount() const noexcept { return count_.load(std::memory_order_seq_cst); }

 protected:
  virtual ~AtomicRefCounted() = default;
  virtual void destroy() { delete this; }

 private:
  std::atomic<int32_t> count_{0};
};

/// A counted holder: storing a pointer references the new object before the
/// old one is released.
template <class T>
class Counted {
 public:
  Counted() = default;
  Counted(T* p) : p_(p) {  // NOLINT: implicit by design, like a pointer
    if (p_) p_->addRef();
  }
  Counted(const Counted& other) : Counted(other.p_) {}
  Counted(Counted&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~Counted() { reset(); }
  Counted& operator=(const Counted& other) {
    set(other.p_);
    return *this;
  }
  Counted& operator=(Counted&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Counted& operator=(T* p) {
    set(p);
    return *this;
  }

  void set(T* p) {
    if (p) p->addRef();
    T* old = std::exchange(p_, p);
    if (old) old->release();
  }
  void reset() { set(nullptr); }
  /// Takes over a reference the caller already holds (no addRef).
  static Counted adopt(T* p) {
    Counted c;
    c.p_ = p;
    return c;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace qz
