#include "memory/heap/Locks.h"

#include <sched.h>

#include "memory/heap/PageHeap.h"

namespace qz {

void SpinLock::lock() noexcept {
  for (uint32_t spins = 0;; ++spins) {
    if (tryLock()) return;
    if (spins >= 64) sched_yield();
  }
}

// ---- UnwindableLock ---------------------------------------------------------

bool UnwindableLock::enter() {
  lock();
  if (!PageHeap::instance()) return false;
  EnterFrame* frame = EnterFrame::current();
  if (!frame) return false;
  if (holdCount_++ == 0) frame->registerObject(this);
  return true;
}

void UnwindableLock::leaveHold() {
  if (holdCount_ == 0 || !PageHeap::instance()) return;
  EnterFrame* frame = EnterFrame::current();
  if (!frame) return;
  if (--holdCount_ == 0) frame->unregisterObject(this);
}

void UnwindableLock::unwind() {
  unwindEpoch_.fetch_add(1, std::memory_order_relaxed);
  while (holdCount_ > 0) {
    uint32_t before = holdCount_;
    leaveHold();
    if (holdCount_ == before) {
      // No frame to count against any more (heap gone): drop the holds
      // ourselves so the mutex still ends up free.
      --holdCount_;
      if (holdCount_ == 0 && registeredFrame()) registeredFrame()->unregisterObject(this);
    }
    unlock();
  }
}

UnwindableLock::~UnwindableLock() {
  if (holdCount_ > 0) {
    if (EnterFrame* frame = registeredFrame()) frame->unregisterObject(this);
    holdCount_ = 0;
  }
}

// ---- PlatformCriticalSection ------------------------------------------------

PlatformCriticalSection::~PlatformCriticalSection() { destroyMutex(); }

int PlatformCriticalSection::init() {
  if (initialised_) return 0;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc == 0) initialised_ = true;
  return rc;
}

void PlatformCriticalSection::lock() {
  if (initialised_) pthread_mutex_lock(&mutex_);
}

void PlatformCriticalSection::unlock() {
  if (initialised_) pthread_mutex_unlock(&mutex_);
}

bool PlatformCriticalSection::tryLock() { return !initialised_ || pthread_mutex_trylock(&mutex_) == 0; }

void PlatformCriticalSection::destroyMutex() {
  if (!initialised_) return;
  if (pthread_mutex_trylock(&mutex_) == 0) {
    pthread_mutex_unlock(&mutex_);
    pthread_mutex_destroy(&mutex_);
  }
  initialised_ = false;
}

TMutex::TMutex() { (void)init(); }
TMutex::~TMutex() { destroyMutex(); }
PlatformMutex::~PlatformMutex() { destroyMutex(); }

// ---- ScopedCriticalSection -----------------------------------------------------

ScopedCriticalSection::ScopedCriticalSection(UnwindableLock& lock) : ScopedCriticalSection(&lock) {}

ScopedCriticalSection::ScopedCriticalSection(UnwindableLock* lock) : lock_(lock) {
  if (!lock_) return;
  // The hold count belongs to the holder: read nothing of it before the lock is ours.
  counted_ = lock_->enter();
  epoch_ = lock_->unwindEpoch();
}

void ScopedCriticalSection::release() {
  UnwindableLock* lock = lock_;
  if (!lock) return;
  lock_ = nullptr;
  // An abort that unwound this hold has already unlocked it; releasing
  // again would unlock a mutex this thread no longer owns.
  if (counted_ && lock->unwindEpoch() != epoch_) return;
  lock->leaveHold();
  lock->unlock();
}

}  // namespace qz
