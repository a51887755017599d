#include "memory/heap/PlayerThreadList.h"

namespace qz {

bool PlayerThreadList::add(TSafeThread* thread) {
  if (!thread) return false;
  ScopedCriticalSection guard(lock_);
  if (count_ >= kCapacity) return false;
  threads_[count_++] = thread;
  return true;
}

void PlayerThreadList::remove(TSafeThread* thread) {
  ScopedCriticalSection guard(lock_);
  for (size_t i = 0; i < count_; ++i) {
    if (threads_[i] != thread) continue;
    for (size_t j = i + 1; j < count_; ++j) threads_[j - 1] = threads_[j];
    threads_[--count_] = nullptr;
    return;
  }
}

size_t PlayerThreadList::count() {
  ScopedCriticalSection guard(lock_);
  return count_;
}

bool PlayerThreadList::contains(TSafeThread* thread) {
  ScopedCriticalSection guard(lock_);
  for (size_t i = 0; i < count_; ++i) {
    if (threads_[i] == thread) return true;
  }
  return false;
}

TSafeThread* PlayerThreadList::at(size_t index) {
  ScopedCriticalSection guard(lock_);
  return index < count_ ? threads_[index] : nullptr;
}

}  // namespace qz
