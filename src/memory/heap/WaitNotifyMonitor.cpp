/*
 * Wraps a pthread mutex and condition so that callers can lock, test their own shared state, and
 * wait until another thread changes it and notifies.
 */
#include "memory/heap/WaitNotifyMonitor.h"

#include "memory/heap/PlatformServices.h"

#include <cerrno>
#include <ctime>

namespace qz {

WaitNotifyMonitor::WaitNotifyMonitor() {
  pthread_mutexattr_t mattr;
  pthread_mutexattr_init(&mattr);
  pthread_mutexattr_settype(&mattr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &mattr);
  pthread_mutexattr_destroy(&mattr);

  initMonotonicCondition(&cond_);
}

WaitNotifyMonitor::~WaitNotifyMonitor() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void WaitNotifyMonitor::lock() { pthread_mutex_lock(&mutex_); }

void WaitNotifyMonitor::unlock() { pthread_mutex_unlock(&mutex_); }

// May return without a notify, so callers recheck their state in a loop.
void WaitNotifyMonitor::wait() { pthread_cond_wait(&cond_, &mutex_); }

// The deadline is computed anew per call: waitFor(100) woken after 40 ms and repeated with 100 can
// last 140 ms in total. False does not prove a notify happened.
bool WaitNotifyMonitor::waitFor(uint32_t ms) {
  const timespec deadline = monotonicDeadlineAfter(ms);
  return pthread_cond_timedwait(&cond_, &mutex_, &deadline) == ETIMEDOUT;
}

void WaitNotifyMonitor::notify() { pthread_cond_signal(&cond_); }

void WaitNotifyMonitor::notifyAll() { pthread_cond_broadcast(&cond_); }

}  // namespace qz
