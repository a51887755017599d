/*
 * Builds a recursive, first-come-first-served mutex and its condition from one OS mutex and wait
 * monitors. The OS lock is held once per owner while a separate counter tracks recursion, and a
 * monitor's waiter list decides who goes next. A condition wait gives up the whole mutex, queues
 * on its own monitor until it gets a permit, times out or is interrupted, and then rejoins the
 * mutex's queue unless it was interrupted.
 */
#include "vm/isolate/MutexCore.h"

#include "vm/core/VmCore.h"
#include "vm/isolate/Isolate.h"

namespace qz {

const void* currentThreadKey() {
  // The address identifies the thread: live threads have distinct copies, and it is never null, so
  // it cannot equal the owner value of a free mutex.
  static thread_local char key;
  return &key;
}

namespace {
WaitOutcome interruptionOf(Isolate* isolate) {
  VmCore* core = isolate ? isolate->core() : nullptr;
  // A script timeout counts whether already current or still pending; a null isolate or one
  // without a core gives Interrupted.
  if (core && (core->interruptState() == VmCore::kInterruptScriptTimeout ||
               core->pendingInterrupt() == VmCore::kInterruptScriptTimeout)) {
    return WaitOutcome::ScriptTimeout;
  }
  return WaitOutcome::Interrupted;
}
}  // namespace

MutexCore::MutexCore() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return;
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(&os_, &attr) == 0) {
    initialised_ = true;
  }
  pthread_mutexattr_destroy(&attr);
}

MutexCore::~MutexCore() {
  if (initialised_) pthread_mutex_destroy(&os_);
}

bool MutexCore::ownedByCurrentThread() const noexcept {
  return owner_.load(std::memory_order_acquire) == currentThreadKey();
}

void MutexCore::take() {
  if (holds_ == 0) owner_.store(currentThreadKey(), std::memory_order_release);
  ++holds_;
}

WaitOutcome MutexCore::acquireInScope(InterruptibleWait& scope, Isolate* isolate) {
  for (;;) {
    // The monitor's lock is held from the failed try until the wait blocks, and unlock needs it to
    // notify, so a release in between is not missed.
    if (scope.atHead() && pthread_mutex_trylock(&os_) == 0) return WaitOutcome::Done;
    scope.wait(-1);
    if (scope.interrupted()) return interruptionOf(isolate);
  }
}

WaitOutcome MutexCore::lock(Isolate* isolate) {
  if (!initialised_) return WaitOutcome::Interrupted;
  WaiterNode node;
  InterruptibleWait scope(&node, monitor_, isolate);
  if (!ownedByCurrentThread()) {
    const WaitOutcome r = acquireInScope(scope, isolate);
    if (r != WaitOutcome::Done) return r;
  }
  take();
  return WaitOutcome::Done;
}

bool MutexCore::tryLock() {
  if (!initialised_) return false;
  if (monitor_.waiterCount() > 0) return false;
  if (pthread_mutex_trylock(&os_) != 0) return false;
  // The owner's try succeeds because the OS mutex is recursive; the extra level is undone so that
  // one unlock at zero holds frees it.
  if (ownedByCurrentThread()) {
    // A recursive hold never takes the OS lock twice.
    pthread_mutex_unlock(&os_);
  }
  take();
  return true;
}

bool MutexCore::unlock() {
  if (!ownedByCurrentThread()) return false;
  if (--holds_ == 0) {
    owner_.store(nullptr, std::memory_order_release);
    // The OS lock goes first: a queue head woken before that could fail its try and sleep again
    // with no further wake-up.
    pthread_mutex_unlock(&os_);
    monitor_.notifyAll();
  }
  return true;
}

ConditionCore::ConditionCore(MutexCore* mutex) : mutex_(mutex) {}

WaitOutcome ConditionCore::wait(Isolate* isolate, int32_t ms) {
  MutexCore* m = mutex_.get();
  const int64_t holds = m->holds_;
  // Cleared while the OS lock is still held, since afterwards these fields belong to the next
  // owner.
  m->holds_ = 0;
  m->owner_.store(nullptr, std::memory_order_release);
  bool timedOut = false;
  {
    WaiterNode node;
    InterruptibleWait scope(&node, monitor_, isolate);
    ++listed_;
    // Runs before the scope unlocks the monitor, on break and return alike. Permits are capped to
    // the waiters left: with 2 listed and 2 permits, one timing out leaves 1 and 1.
    struct Unlist {
      ConditionCore* c;
      ~Unlist() {
        --c->listed_;
        if (c->permits_ > c->listed_) c->permits_ = c->listed_;
        // The next in line may hold a permit now.
        if (c->permits_ > 0) c->monitor_.platform().notifyAll();
      }
    } unlist{this};
    // This thread is already listed under the condition monitor's lock, so a notify by the next
    // owner counts it.
    pthread_mutex_unlock(&m->os_);
    m->monitor_.notifyAll();
    const int64_t deadline = ms >= 0 ? monotonicMs() + ms : 0;
    for (;;) {
      int32_t step = -1;
      if (ms >= 0) {
        const int64_t left = deadline - monotonicMs();
        step = left > 0 ? static_cast<int32_t>(left) : 0;
      }
      scope.wait(step);
      if (scope.interrupted()) return interruptionOf(isolate);
      // Wake-ups are handed out first come, first served.
      if (permits_ > 0 && scope.atHead()) {
        --permits_;
        break;
      }
      if (ms >= 0 && monotonicMs() >= deadline) {
        timedOut = true;
        break;
      }
    }
  }
  WaiterNode node;
  InterruptibleWait scope(&node, m->monitor_, isolate);
  const WaitOutcome r = m->acquireInScope(scope, isolate);
  if (r != WaitOutcome::Done) return r;
  // Set directly instead of through take, which would count one hold: a mutex held 3 times comes
  // back with 3.
  m->owner_.store(currentThreadKey(), std::memory_order_release);
  m->holds_ = holds;
  return timedOut ? WaitOutcome::TimedOut : WaitOutcome::Done;
}

void ConditionCore::notify() {
  monitor_.lock();
  monitor_.drainMarks();
  if (permits_ < listed_) ++permits_;
  monitor_.platform().notifyAll();
  monitor_.unlock();
}

void ConditionCore::notifyAll() {
  monitor_.lock();
  monitor_.drainMarks();
  permits_ = listed_;
  monitor_.platform().notifyAll();
  monitor_.unlock();
}

}  // namespace qz
