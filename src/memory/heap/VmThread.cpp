#include "memory/heap/VmThread.h"

#include <atomic>
#include <cstdio>

#include "memory/heap/Safepoint.h"

namespace qz {
namespace {

std::atomic<int32_t> gThreadCounter{0};
thread_local VmThread* tCurrentThread = nullptr;

}  // namespace

VmThread::VmThread(Runnable* runnable) : runnable_(runnable ? runnable : this) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Thread-%d", int(gThreadCounter.fetch_add(1) + 1));
  name_ = buffer;
}

VmThread::~VmThread() {
  SafepointLockScope scope(monitor_);
  if (state_ != State::Created) {
    while (state_ != State::Finished || joiners_ != 0) safepointAwareWait(monitor_);
    reapLocked();
  }
}

void VmThread::reapLocked() {
  // The system thread still runs its exit (thread-local destructors, the
  // sanitizers' bookkeeping) after it says it has finished; waiting for it
  // here means no thread of ours is half torn down once join returns, for
  // instance while the leak check at process exit stops every thread.
  if (reaped_) return;
  reaped_ = true;
  if (pthread_equal(thread_, pthread_self())) {
    pthread_detach(thread_);
  } else {
    pthread_join(thread_, nullptr);
  }
}

VmThread* VmThread::current() { return tCurrentThread; }

VmThread::State VmThread::state() {
  SafepointLockScope scope(monitor_);
  return state_;
}

int32_t VmThread::joiners() {
  SafepointLockScope scope(monitor_);
  return joiners_;
}

bool VmThread::start() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, kStackSize) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  bool started = false;
  {
    SafepointLockScope scope(monitor_);
    if (state_ == State::Created && pthread_create(&thread_, &attr, &VmThread::threadEntry, this) == 0) {
      state_ = State::Started;
      started = true;
    }
  }
  pthread_attr_destroy(&attr);
  return started;
}

void VmThread::join() {
  SafepointLockScope scope(monitor_);
  if (state_ == State::Finished) return;
  ++joiners_;
  while (state_ != State::Finished) safepointAwareWait(monitor_);
  reapLocked();
  --joiners_;
  // The destructor may be waiting for the last joiner to leave.
  monitor_.notifyAll();
}

void* VmThread::threadEntry(void* arg) {
  auto* self = static_cast<VmThread*>(arg);
  tCurrentThread = self;
  // The starter holds the mutex until start() has recorded the state.
  self->monitor_.lock();
  self->monitor_.unlock();
  self->runnable_->run();
  {
    SafepointLockScope scope(self->monitor_);
    self->state_ = State::Finished;
    self->monitor_.notifyAll();
  }
  tCurrentThread = nullptr;
  return nullptr;
}

}  // namespace qz
