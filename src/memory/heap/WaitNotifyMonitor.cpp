#include "memory/heap/WaitNotifyMonitor.h"

#include <cerrno>
#include <ctime>

namespace qz {

WaitNotifyMonitor::WaitNotifyMonitor() {
  pthread_mutexattr_t mattr;
  pthread_mutexattr_init(&mattr);
  pthread_mutexattr_settype(&mattr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &mattr);
  pthread_mutexattr_destroy(&mattr);

  pthread_condattr_t cattr;
  pthread_condattr_init(&cattr);
  pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &cattr);
  pthread_condattr_destroy(&cattr);
}

WaitNotifyMonitor::~WaitNotifyMonitor() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void WaitNotifyMonitor::lock() { pthread_mutex_lock(&mutex_); }

void WaitNotifyMonitor::unlock() { pthread_mutex_unlock(&mutex_); }

void WaitNotifyMonitor::wait() { pthread_cond_wait(&cond_, &mutex_); }

bool WaitNotifyMonitor::waitFor(uint32_t ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += long(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&cond_, &mutex_, &deadline) == ETIMEDOUT;
}

void WaitNotifyMonitor::notify() { pthread_cond_signal(&cond_); }

void WaitNotifyMonitor::notifyAll() { pthread_cond_broadcast(&cond_); }

}  // namespace qz
