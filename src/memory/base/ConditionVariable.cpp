#include "memory/base/ConditionVariable.h"

#include <cerrno>
#include <ctime>

#include "memory/heap/Locks.h"
#include "memory/heap/PlatformServices.h"

namespace qz {

ConditionVariable::ConditionVariable() {
  pthread_mutex_init(&gate_, nullptr);
  initMonotonicCondition(&cond_);
}

ConditionVariable::~ConditionVariable() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&gate_);
}

bool conditionWait(ConditionVariable& condition, UnwindableLock& lock, uint32_t ms) {
  // The gate is taken before the lock is let go: a signaller that changed
  // the state under the lock can only signal once this thread waits.
  pthread_mutex_lock(&condition.gate_);
  // Give the hold back as well as the mutex: whoever takes the lock while
  // we wait must count and register it with its own frame.
  lock.leaveHold();
  lock.unlock();
  int rc = 0;
  if (ms == kConditionWaitForever) {
    rc = pthread_cond_wait(&condition.cond_, &condition.gate_);
  } else {
    const timespec deadline = monotonicDeadlineAfter(ms);
    rc = pthread_cond_timedwait(&condition.cond_, &condition.gate_, &deadline);
  }
  pthread_mutex_unlock(&condition.gate_);
  // Taken again before the gate would be wrong: a signaller holding the
  // lock and waiting for the gate would deadlock with us.
  lock.enter();
  return rc != ETIMEDOUT;
}

void conditionSignal(ConditionVariable& condition) {
  pthread_mutex_lock(&condition.gate_);
  pthread_cond_signal(&condition.cond_);
  pthread_mutex_unlock(&condition.gate_);
}

void conditionBroadcast(ConditionVariable& condition) {
  pthread_mutex_lock(&condition.gate_);
  pthread_cond_broadcast(&condition.cond_);
  pthread_mutex_unlock(&condition.gate_);
}

}  // namespace qz
