#include "memory/heap/Safepoint.h"

#include <atomic>

#include "memory/heap/PlatformServices.h"
#include "memory/platform/VmPlatform.h"

namespace qz {
namespace {

thread_local SafepointRecord* tCurrentRecord = nullptr;

// How long a requester that stepped back waits before it walks the list
// again. A thread that consumes its other interrupt need not broadcast, so
// the requester must not rely on being woken.
constexpr uint32_t kStepBackRetryMs = 5;

void markAtSafepoint(SafepointRecord* record, void* stackAddress) {
  record->stackAddress.store(stackAddress, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  record->atSafepoint.store(1, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Leaves the safepoint under the record's manager's mutex, so a requester
// that holds that mutex keeps the thread stopped until its task is done.
void leaveSafepoint(SafepointRecord* record) {
  SafepointManager* manager = record->manager.load();
  if (!manager) {
    record->atSafepoint.store(0, std::memory_order_seq_cst);
    return;
  }
  manager->monitor().lock();
  record->atSafepoint.store(0, std::memory_order_seq_cst);
  manager->monitor().notifyAll();
  manager->monitor().unlock();
}

struct BlockingLock {
  SafepointRecord* record;
  pthread_mutex_t* mutex;
};

void lockWithRegistersOnStack(void* stackTop, void* arg) {
  auto* op = static_cast<BlockingLock*>(arg);
  markAtSafepoint(op->record, stackTop);
  pthread_mutex_lock(op->mutex);
}

struct BlockingWait {
  SafepointRecord* record;
  WaitNotifyMonitor* monitor;
  uint32_t ms;
  bool timedOut;
};

void waitWithRegistersOnStack(void* stackTop, void* arg) {
  auto* op = static_cast<BlockingWait*>(arg);
  markAtSafepoint(op->record, stackTop);
  if (op->ms == 0xFFFFFFFFu) {
    op->monitor->wait();
    op->timedOut = false;
  } else {
    op->timedOut = op->monitor->waitFor(op->ms);
  }
}

void serveWithRegistersOnStack(void* stackTop, void* arg) {
  auto* record = static_cast<SafepointRecord*>(arg);
  markAtSafepoint(record, stackTop);
}

bool waitAtSafepoint(WaitNotifyMonitor& monitor, uint32_t ms) {
  SafepointRecord* record = tCurrentRecord;
  if (!record) {
    if (ms == 0xFFFFFFFFu) {
      monitor.wait();
      return false;
    }
    return monitor.waitFor(ms);
  }
  // A record that is already at a safepoint (the requester itself) stays
  // there; only a running record is marked and unmarked around the wait.
  if (record->atSafepoint.load() != 0) {
    if (ms == 0xFFFFFFFFu) {
      monitor.wait();
      return false;
    }
    return monitor.waitFor(ms);
  }
  BlockingWait op{record, &monitor, ms, false};
  callWithRegistersOnStack(waitWithRegistersOnStack, &op);
  leaveSafepoint(record);
  return op.timedOut;
}

}  // namespace

SafepointRecord* currentSafepointRecord() { return tCurrentRecord; }

void safepointAwareLock(pthread_mutex_t* mutex) {
  if (pthread_mutex_trylock(mutex) == 0) return;
  SafepointRecord* record = tCurrentRecord;
  if (!record || record->atSafepoint.load() != 0) {
    pthread_mutex_lock(mutex);
    return;
  }
  BlockingLock op{record, mutex};
  callWithRegistersOnStack(lockWithRegistersOnStack, &op);
  leaveSafepoint(record);
}

void safepointAwareWait(WaitNotifyMonitor& monitor) { waitAtSafepoint(monitor, 0xFFFFFFFFu); }

bool safepointAwareWaitFor(WaitNotifyMonitor& monitor, uint32_t ms) {
  if (ms == 0xFFFFFFFFu) ms = 0xFFFFFFFEu;
  return waitAtSafepoint(monitor, ms);
}

void serveSafepoint(SafepointRecord* record) {
  if (!record) return;
  callWithRegistersOnStack(serveWithRegistersOnStack, record);
  // The requester holds the manager's mutex until its task is done.
  leaveSafepoint(record);
}

SafepointManager::SafepointManager() : processors_(cpuCount()) {}

SafepointManager::~SafepointManager() = default;

void SafepointManager::enterContext(SafepointRecord* record) {
  // 1. The outer record waits at a safepoint until this one is left.
  SafepointRecord* outer = tCurrentRecord;
  if (outer) markAtSafepoint(outer, record);
  record->previous = outer;
  // 2. List the record.
  monitor_.lock();
  record->listPrev = nullptr;
  record->listNext = head_;
  if (head_) head_->listPrev = record;
  head_ = record;
  record->manager.store(this);
  monitor_.notifyAll();
  monitor_.unlock();
  // 3. Make it current.
  tCurrentRecord = record;
}

void SafepointManager::leaveContext(SafepointRecord* record) {
  // 1. Unlist it; blocking here counts as being at a safepoint.
  safepointAwareLock(monitor_.mutex());
  if (record->listPrev) record->listPrev->listNext = record->listNext;
  else if (head_ == record) head_ = record->listNext;
  if (record->listNext) record->listNext->listPrev = record->listPrev;
  record->listPrev = record->listNext = nullptr;
  record->manager.store(nullptr);
  monitor_.notifyAll();
  monitor_.unlock();
  // 2. The outer record runs again.
  SafepointRecord* outer = record->previous;
  tCurrentRecord = outer;
  if (outer) leaveSafepoint(outer);
}

void SafepointManager::requestSafepointTask(SafepointTask* task) {
  SafepointRecord* self = tCurrentRecord;
  safepointAwareLock(monitor_.mutex());
  for (;;) {
    // 1. The requester counts as stopped while it waits for the others.
    if (self) self->atSafepoint.store(1, std::memory_order_seq_cst);
    requester_ = self;
    // 2. Ask every running thread of another isolate to come.
    bool stepBack = false;
    for (SafepointRecord* r = head_; r; r = r->listNext) {
      if ((self && r->isolate == self->isolate) || r->atSafepoint.load() != 0 || !r->interruptWord) continue;
      int32_t expected = 0;
      if (r->interruptWord->compare_exchange_strong(expected, kInterruptSafepoint)) continue;
      if (expected == kInterruptSafepoint) continue;
      stepBack = true;  // Busy with another interrupt: let it be served first.
      break;
    }
    if (!stepBack) break;
    if (self) self->atSafepoint.store(0, std::memory_order_seq_cst);
    requester_ = nullptr;
    safepointAwareWaitFor(monitor_, kStepBackRetryMs);
  }
  // 3. Wait until every listed record is at a safepoint.
  uint32_t polls = 0;
  for (;;) {
    bool all = true;
    for (SafepointRecord* r = head_; r; r = r->listNext) {
      if (r->atSafepoint.load(std::memory_order_seq_cst) == 0) {
        all = false;
        break;
      }
    }
    if (all) break;
    ++polls;
    if (processors_ == 1 || polls % 128 == 0) yieldThread();
  }
  // 4. Run the task. Only a safepoint request aimed at the requester is
  // withdrawn; another pending interrupt of its own stays.
  if (self && self->interruptWord) {
    int32_t expected = kInterruptSafepoint;
    self->interruptWord->compare_exchange_strong(expected, 0);
  }
  task->run();
  if (self) self->atSafepoint.store(0, std::memory_order_seq_cst);
  requester_ = nullptr;
  monitor_.unlock();
}

}  // namespace qz
