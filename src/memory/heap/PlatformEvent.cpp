#include "memory/heap/PlatformEvent.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "memory/heap/PlatformServices.h"

namespace qz {

PlatformEvent::PlatformEvent(void* user) : user_(user) {
  pthread_cond_init(&cond_, nullptr);
  pthread_mutex_init(&mutex_, nullptr);
}

PlatformEvent::~PlatformEvent() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void PlatformEvent::signal() {
  pthread_mutex_lock(&mutex_);
  signalled_ = true;
  pthread_mutex_unlock(&mutex_);
  pthread_cond_signal(&cond_);
}

bool PlatformEvent::wait(uint32_t ms) {
  pthread_mutex_lock(&mutex_);
  if (ms == kInfinite) {
    while (!signalled_) pthread_cond_wait(&cond_, &mutex_);
    signalled_ = false;
    pthread_mutex_unlock(&mutex_);
    return false;
  }
  // The deadline is absolute on the wall clock, as the condition's default
  // clock expects.
  double deadlineMs = wallClockMillis() + double(ms);
  double seconds = std::floor(deadlineMs / 1000.0);
  timespec deadline{time_t(seconds), long((deadlineMs - seconds * 1000.0) * 1000000.0)};
  if (deadline.tv_nsec >= 1000000000L) deadline.tv_nsec = 999999999L;
  int rc = 0;
  while (!signalled_) {
    rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    if (rc != 0) break;
  }
  if (rc == ETIMEDOUT && !signalled_) {
    pthread_mutex_unlock(&mutex_);
    return true;
  }
  signalled_ = false;
  pthread_mutex_unlock(&mutex_);
  return false;
}

void PlatformEvent::reset() {
  // NOTE: under the mutex, so a reset never races a signal or a waiter.
  pthread_mutex_lock(&mutex_);
  signalled_ = false;
  pthread_mutex_unlock(&mutex_);
}

}  // namespace qz
