/*
 * Lets threads block on a monitor so that terminating one isolate wakes its waiter without ending
 * the waits of others. A scope publishes the monitor on its isolate, locks it and queues a node. A
 * broadcast marks the listed nodes, and the woken threads clear their marks and sleep again unless
 * their own isolate was interrupted. Plain notifications first wait until the outstanding marks
 * are gone.
 */
#include "vm/isolate/WaitMonitor.h"

#include <time.h>

#include "vm/core/VmCore.h"
#include "vm/isolate/Isolate.h"

namespace qz {

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying; 2 s and 345678901 ns give 2345, the fraction being cut off.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WaitMonitor::append(WaiterNode* node) {
  node->next = nullptr;
  node->marked = 0;
  if (tail_) tail_->next = node; else head_ = node;
  tail_ = node;
}

void WaitMonitor::unlink(WaiterNode* node) {
  WaiterNode* prev = nullptr;
  for (WaiterNode* n = head_; n; prev = n, n = n->next) {
    if (n != node) continue;
    if (prev) prev->next = n->next; else head_ = n->next;
    if (tail_ == n) tail_ = prev;
    n->next = nullptr;
    return;
  }
}

// The timed wait gives up the mutex for a moment, which marked waiters need in order to wake and
// lower the count.
void WaitMonitor::drainMarks() {
  while (interruptNotifies_ != 0) (void)monitor_.waitFor(0);
}

void WaitMonitor::notify() {
  lock();
  drainMarks();
  monitor_.notify();
  unlock();
}

void WaitMonitor::notifyAll() {
  lock();
  drainMarks();
  monitor_.notifyAll();
  unlock();
}

void WaitMonitor::interruptBroadcast() {
  lock();
  while (interruptNotifies_ != 0) (void)monitor_.waitFor(1);
  const int32_t waiting = waiters_.load(std::memory_order_seq_cst);
  if (waiting >= 1) {
    interruptNotifies_ = 0;
    // Only nodes of threads blocked in a wait are listed while we hold the
    // lock, so every mark is consumed by exactly one waiter.
    for (WaiterNode* n = head_; n; n = n->next) {
      n->marked = 1;
      ++interruptNotifies_;
    }
    monitor_.notifyAll();
  }
  unlock();
}

InterruptibleWait::InterruptibleWait(WaiterNode* node, WaitMonitor& monitor, Isolate* isolate)
    : node_(node), monitor_(monitor), isolate_(isolate) {
  if (isolate_) {
    safepointAwareLock(isolate_->interruptLock().mutex());
    isolate_->setWaitMonitor(&monitor_);
    // Locked before the interrupt lock is released, leaving no gap between publishing the monitor
    // and holding it.
    monitor_.lock();
    isolate_->interruptLock().unlock();
  } else {
    monitor_.lock();
  }
  monitor_.append(node_);
}

InterruptibleWait::~InterruptibleWait() {
  if (node_->marked) {  // a mark not consumed by a wait round
    node_->marked = 0;
    --monitor_.interruptNotifies_;
  }
  monitor_.unlink(node_);
  // Released before the interrupt lock is taken: holding both here would reverse the constructor's
  // lock order and could deadlock.
  monitor_.unlock();
  if (isolate_) {
    safepointAwareLock(isolate_->interruptLock().mutex());
    isolate_->setWaitMonitor(nullptr);
    isolate_->interruptLock().unlock();
  }
}

bool InterruptibleWait::checkInterrupted() const {
  if (!isolate_) return false;
  if (isolate_->interrupted()) return true;
  VmCore* core = isolate_->core();
  return core && (core->interruptState() == VmCore::kInterruptScriptTimeout ||
                  core->pendingInterrupt() == VmCore::kInterruptScriptTimeout);
}

void InterruptibleWait::wait(int32_t ms) {
  timedOut_ = false;
  if (checkInterrupted()) {
    interrupted_ = true;
    return;
  }
  monitor_.waiters_.fetch_add(1, std::memory_order_seq_cst);
  // Fixed once so that foreign broadcasts do not extend the wait: with 50 ms, one arriving after
  // 20 ms leaves 30.
  const int64_t deadline = ms >= 0 ? monotonicMs() + ms : 0;
  for (bool first = true;; first = false) {
    if (ms < 0) {
      safepointAwareWait(monitor_.platform());
    } else {
      const int64_t left = deadline - monotonicMs();
      if (left > 0) {
        timedOut_ = safepointAwareWaitFor(monitor_.platform(), static_cast<uint32_t>(left));
      } else if (first) {
        // A zero wait still enters the platform wait once, giving up the lock so that others can
        // proceed.
        timedOut_ = safepointAwareWaitFor(monitor_.platform(), 0);
      } else {
        timedOut_ = true;
      }
    }
    interrupted_ = checkInterrupted();
    // An unmarked wake-up ends the wait whatever its cause, so callers must test their own
    // condition again in a loop.
    if (!node_->marked) break;
    // An interrupt broadcast reached us: sleep on unless it was ours.
    node_->marked = 0;
    --monitor_.interruptNotifies_;
    if (interrupted_ || timedOut_) break;
  }
  monitor_.waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace qz
