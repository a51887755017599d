#pragma once
// Condition variables paired with the runtime's recursive locks.

#include <pthread.h>

#include <cstdint>

namespace qz {

class UnwindableLock;

/// Wait forever.
inline constexpr uint32_t kConditionWaitForever = 0xFFFFFFFFu;

/// A platform condition owned by the structure that embeds it. It is used
/// with one runtime lock (a PlatformMutex or PlatformCriticalSection) that
/// the waiter holds exactly once. A small private gate makes the release of
/// the lock and the start of the wait one step for signallers, so a signal
/// sent after the waiter let go of the lock always reaches it.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

 private:
  friend bool conditionWait(ConditionVariable&, UnwindableLock&, uint32_t);
  friend void conditionSignal(ConditionVariable&);
  friend void conditionBroadcast(ConditionVariable&);
  pthread_mutex_t gate_;  ///< Owned; held only around the wait hand-over.
  pthread_cond_t cond_;   ///< Owned; monotonic clock.
};

/// The caller holds `lock` (once). Releases it while waiting at most `ms`
/// milliseconds (kConditionWaitForever: no limit) and holds it again on
/// return. False only when the time ran out; a wake-up (also a spurious
/// one) answers true, so callers test their state again.
[[nodiscard]] bool conditionWait(ConditionVariable& condition, UnwindableLock& lock, uint32_t ms);

/// Wakes one waiter / every waiter. The lock need not be held.
void conditionSignal(ConditionVariable& condition);
void conditionBroadcast(ConditionVariable& condition);

}  // namespace qz
