#pragma once
// The player's list of its running runtime threads.

#include <cstddef>

#include "memory/heap/Locks.h"

namespace qz {

class TSafeThread;

/// At most kCapacity threads, in the order they were added. Every access
/// takes the list's lock, so threads add and remove themselves while the
/// player reads the list.
class PlayerThreadList {
 public:
  static constexpr size_t kCapacity = 31;

  PlayerThreadList() = default;
  PlayerThreadList(const PlayerThreadList&) = delete;
  PlayerThreadList& operator=(const PlayerThreadList&) = delete;

  /// Appends `thread` unless the list is full (then false) or it is null.
  bool add(TSafeThread* thread);
  /// Removes the first occurrence of `thread`, moving later entries down.
  void remove(TSafeThread* thread);

  size_t count();
  bool contains(TSafeThread* thread);
  /// The entry at `index`, or null past the end.
  TSafeThread* at(size_t index);

 private:
  TMutex lock_;
  TSafeThread* threads_[kCapacity] = {};  ///< Not owned; guarded by lock_.
  size_t count_ = 0;                      ///< Guarded by lock_.
};

}  // namespace qz
