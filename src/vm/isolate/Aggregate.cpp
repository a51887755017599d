/*
 * Moves isolates from creation to join, with lock_ guarding states, counters and threads and
 * tableLock_ guarding the isolate map. State changes made here go through stateTransition, which
 * lowers active_ once per isolate and wakes waitForIsolates. A started isolate passes
 * startIsolate, then beginRun on its own thread, and ends in isolateFinished. Joins and
 * releaseIsolate calls run after the locks are dropped, because a thread that is ending still
 * needs lock_.
 */
#include "vm/isolate/Aggregate.h"

#include <atomic>
#include <vector>

#include "memory/heap/VmThread.h"
#include "memory/platform/DiagnosticLog.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

/// The thread of one isolate: runs Isolate::run, which takes over the
/// reference added for it.
class IsolateThread final : public VmThread {
 public:
  explicit IsolateThread(Isolate* isolate) : isolate_(isolate) {}
  void run() override { isolate_->run(); }

 private:
  // A plain pointer: startIsolate adds the reference before the thread starts and takes it back
  // itself if the start fails.
  Isolate* isolate_;
};

// Holds a monitor for one C++ scope. The monitors are recursive, so a method that holds lock_ can
// call another that takes it again, as startIsolate does with stateTransition.
class MonitorScope {
 public:
  explicit MonitorScope(WaitNotifyMonitor& m) : m_(m) { safepointAwareLock(m_.mutex()); }
  ~MonitorScope() { m_.unlock(); }
  MonitorScope(const MonitorScope&) = delete;
  MonitorScope& operator=(const MonitorScope&) = delete;

 private:
  WaitNotifyMonitor& m_;
};

}  // namespace

Aggregate::Aggregate() = default;

Aggregate::~Aggregate() {
  // Threads still listed were never joined by waitForIsolates.
  for (auto& [id, thread] : threads_) {
    // The last reference may go on an isolate's own thread, which cannot
    // wait for itself; that record is left to the process.
    if (thread.get() == VmThread::current()) {
      (void)thread.release();
      continue;
    }
    thread->join();
  }
}

// Ids count up from 1 until 2147483647 is reached, which is not handed out itself. From then on
// wrapped_ stays set and each candidate is checked against the table and the primordial id. With 1
// primordial and 2 free, the call after 2147483646 answers 2 and leaves nextId_ at 3.
int32_t Aggregate::newIsolateId() {
  MonitorScope g(lock_);
  constexpr int32_t kLast = 2147483647;
  if (!wrapped_ && nextId_ != kLast) return nextId_++;
  wrapped_ = true;
  if (nextId_ == kLast) nextId_ = 1;
  MonitorScope t(tableLock_);
  while (isolates_.count(nextId_) != 0 || nextId_ == primordialId_) {
    nextId_ = nextId_ == kLast - 1 ? 1 : nextId_ + 1;
  }
  const int32_t id = nextId_;
  nextId_ = id == kLast - 1 ? 1 : id + 1;
  return id;
}

// lock_ stays held from choosing the id to filling the table, so no other thread can be given the
// same id after the wrap, and shutdown sees the isolate either complete or not at all. If
// makeIsolate answers null, the id is used up but active_ is unchanged.
Counted<Isolate> Aggregate::newIsolate(Isolate* parent) {
  MonitorScope g(lock_);
  if (inShutdown_) return {};
  const int32_t id = newIsolateId();
  Counted<Isolate> isolate(makeIsolate(id, parent ? parent->id() : 0));
  if (!isolate) return {};
  {
    MonitorScope t(tableLock_);
    isolates_[id] = isolate;
  }
  ++active_;
  if (!parent) primordialId_ = id;
  return isolate;
}

// The reference is taken under the table lock, so the isolate outlives a removal of its table
// entry by another thread.
Counted<Isolate> Aggregate::isolateById(int32_t id) {
  MonitorScope t(tableLock_);
  auto it = isolates_.find(id);
  return it == isolates_.end() ? Counted<Isolate>() : it->second;
}

IsolateState Aggregate::isolateState(Isolate* isolate) {
  MonitorScope g(lock_);
  return isolate->state_;
}

int32_t Aggregate::activeCount() {
  MonitorScope g(lock_);
  return active_;
}

bool Aggregate::inShutdown() {
  MonitorScope g(lock_);
  return inShutdown_;
}

int32_t Aggregate::startedWorkerCount() {
  MonitorScope g(lock_);
  MonitorScope t(tableLock_);
  int32_t n = 0;
  for (auto& [id, isolate] : isolates_) {
    const IsolateState s = isolate->state_;
    if (id != primordialId_ && s >= IsolateState::CanStart && s <= IsolateState::Finishing) ++n;
  }
  return n;
}

// The answer is a snapshot: states may change as soon as the locks are dropped.
std::vector<int32_t> Aggregate::runningIsolates() {
  MonitorScope g(lock_);
  MonitorScope t(tableLock_);
  std::vector<int32_t> ids;
  for (auto& [id, isolate] : isolates_) {
    if (isolate->state_ == IsolateState::Running) ids.push_back(id);
  }
  return ids;
}

// Stores the state first, then applies its side effects, and calls stateChanged last, still under
// lock_. Code reached from there must respect the lock order.
void Aggregate::stateTransition(Isolate* isolate, IsolateState newState) {
  MonitorScope g(lock_);
  const IsolateState old = isolate->state_;
  isolate->state_ = newState;
  auto finish = [&] {
    // Only the first entry into a final state counts the isolate out.
    if (isolate->counted_) {
      // An isolate that goes to Exception and later to Terminated lowers active_ once, not twice,
      // so waitForIsolates does not return early.
      isolate->counted_ = false;
      --active_;
    }
    lock_.notifyAll();
  };
  switch (newState) {
    case IsolateState::Finishing:
      // A repeated request does not interrupt the isolate a second time.
      if (old != IsolateState::Finishing) {
        isolate->interruptWaits();
        isolate->interrupt();
      }
      break;
    case IsolateState::Terminated:
      isolate->interruptWaits();
      finish();
      break;
    case IsolateState::Failed:
      isolate->failed_.store(true, std::memory_order_release);
      finish();
      break;
    case IsolateState::Exception:
      isolate->interruptWaits();
      isolate->interrupt();
      finish();
      break;
    default:
      break;
  }
  isolate->stateChanged(newState);
}

// lock_ is held across the start, so the new thread blocks in beginRun until CanStart is stored
// and the thread is listed; otherwise Starting could be overwritten by CanStart. The caller needs
// its own reference, because the isolate is still used after the release on failure.
bool Aggregate::startIsolate(Isolate* isolate) {
  MonitorScope g(lock_);
  auto thread = std::make_unique<IsolateThread>(isolate);
  // Added before the start, since the thread may give it back before start returns.
  isolate->addRef();  // the thread's
  if (thread->start()) {
    stateTransition(isolate, IsolateState::CanStart);
    threads_[isolate->id()] = std::move(thread);
    return true;
  }
  isolate->release();
  stateTransition(isolate, IsolateState::Failed);
  return false;
}

bool Aggregate::beginRun(Isolate* isolate) {
  MonitorScope g(lock_);
  if (isolate->interrupted()) {
    stateTransition(isolate, IsolateState::Terminated);
    return false;
  }
  stateTransition(isolate, IsolateState::Starting);
  return true;
}

// With a null core this just clears the pointer; the registration is undone in detachCore.
void Aggregate::attachCore(Isolate* isolate, VmCore* core) {
  isolate->core_.store(core, std::memory_order_release);
  if (core) {
    core->setIsolateId(isolate->id());
    registerIsolateCore(core, isolate);
  }
}

// The isolate forgets its core here, under the lock, and not only when it
// finishes: the core is destroyed in between, and an exit request or a
// shutdown of another thread would otherwise interrupt a core that is gone.
void Aggregate::detachCore(Isolate* isolate) {
  MonitorScope g(lock_);
  VmCore* core = isolate->core();
  if (core) registerIsolateCore(core, nullptr);
  isolate->core_.store(nullptr, std::memory_order_release);
}

// Failed and Exception are kept as the final state. The move to Terminated can wake
// waitForIsolates while this thread still has work to do below, which is why that method also
// joins the threads.
void Aggregate::isolateFinished(Isolate* isolate) {
  {
    MonitorScope g(lock_);
    if (isolate->state_ != IsolateState::Failed && isolate->state_ != IsolateState::Exception) {
      stateTransition(isolate, IsolateState::Terminated);
    }
  }
  isolate->releaseIsolate();
  isolate->core_.store(nullptr, std::memory_order_release);
}

// An isolate that can still be ended moves to Finishing, leaves the table and has its core
// interrupted. The state is read again after the transition, so the later tests see Finishing.
// States past Starting lose their table entry even when the answer is Refused.
ExitRequest Aggregate::requestIsolateExit(int32_t id, VmCore* callerCore) {
  Counted<Isolate> isolate = isolateById(id);
  diagnosticLog(kDiagnosticWorkers, "Aggregate\t%p\tRequesting isolate exit\t%p", static_cast<void*>(this),
                static_cast<void*>(isolate.get()));
  // Destroying an isolate may join its thread, which needs lock_ to finish, so this reference must
  // outlive the inner scope.
  Counted<Isolate> removed;  // dropped after the locks
  {
    MonitorScope g(lock_);
    if (!isolate) return ExitRequest::Refused;
    IsolateState s = isolate->state_;
    if ((s == IsolateState::CanStart || s == IsolateState::Starting || s == IsolateState::Running) &&
        !isolate->interrupted()) {
      stateTransition(isolate.get(), IsolateState::Finishing);
    }
    s = isolate->state_;
    if (static_cast<int32_t>(s) >= static_cast<int32_t>(IsolateState::Starting)) {
      MonitorScope t(tableLock_);
      for (auto& [otherId, other] : isolates_) {
        // Children still in the table must not keep the id of a parent that is gone, as ids can be
        // reused after the wrap.
        if (other->parentId() == id) other->clearParent();
      }
      auto it = isolates_.find(id);
      if (it != isolates_.end()) {
        removed = std::move(it->second);
        isolates_.erase(it);
      }
    }
    if (s != IsolateState::Starting && s != IsolateState::Running && s != IsolateState::Finishing) {
      return ExitRequest::Refused;
    }
    VmCore* core = isolate->core();
    // The caller's own core is not interrupted here and releaseIsolate is skipped; the caller acts
    // on OwnExit.
    if (core && core == callerCore) return ExitRequest::OwnExit;
    if (core) {
      core->requestInterrupt(VmCore::kInterruptTerminate);
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }
  isolate->releaseIsolate();
  return ExitRequest::Started;
}

// Counted copies keep the isolates alive for the releaseIsolate calls made after the locks are
// dropped. Isolates already interrupted are copied too, but get no second transition. Those moved
// to Finishing remain in active_ until their run ends.
void Aggregate::shutdown() {
  std::vector<Counted<Isolate>> all;
  {
    MonitorScope g(lock_);
    inShutdown_ = true;
    MonitorScope t(tableLock_);
    for (auto& [id, isolate] : isolates_) {
      all.push_back(isolate);
      if (isolate->interrupted()) continue;
      const IsolateState s = isolate->state_;
      if (s == IsolateState::New || s == IsolateState::CanStart || s == IsolateState::None) {
        stateTransition(isolate.get(), IsolateState::Terminated);
      } else if (static_cast<int32_t>(s) >= static_cast<int32_t>(IsolateState::Starting) &&
                 static_cast<int32_t>(s) <= static_cast<int32_t>(IsolateState::Terminated)) {
        if (VmCore* core = isolate->core()) core->requestInterrupt(VmCore::kInterruptTerminate);
        if (!isolate->interrupted()) stateTransition(isolate.get(), IsolateState::Finishing);
      }
    }
  }
  for (auto& isolate : all) isolate->releaseIsolate();
}

// The wait tests active_ again after each wake-up, since every final transition notifies. Both
// maps are swapped out under the locks and emptied outside them. Threads are joined before the
// table's references go, so an isolate destroyed here finds no entry in forgetThread. The caller
// must not be on one of the listed threads, as a thread cannot join itself.
void Aggregate::waitForIsolates() {
  std::map<int32_t, Counted<Isolate>> table;
  std::map<int32_t, std::unique_ptr<VmThread>> threads;
  {
    MonitorScope g(lock_);
    while (active_ > 0) safepointAwareWait(lock_);
    {
      MonitorScope t(tableLock_);
      table.swap(isolates_);
    }
    threads.swap(threads_);
  }
  for (auto& [id, thread] : threads) thread->join();
  threads.clear();
  table.clear();
}

void Aggregate::forgetThread(int32_t id) {
  std::unique_ptr<VmThread> thread;
  {
    MonitorScope g(lock_);
    auto it = threads_.find(id);
    if (it == threads_.end()) return;
    if (it->second.get() == VmThread::current()) return;  // joined by waitForIsolates
    // Taking the entry out under the lock gives this call sole ownership, so no other thread joins
    // the same one.
    thread = std::move(it->second);
    threads_.erase(it);
  }
  thread->join();
}

// The table lock is held for the whole task, so the table stands still meanwhile. A task that
// takes lock_ without the caller already holding it would reverse the lock order.
void Aggregate::runSafepointTask(SafepointTask* task) {
  MonitorScope t(tableLock_);
  safepoints_.requestSafepointTask(task);
}

SafepointRecordScope::SafepointRecordScope(VmCore* core) {
  Isolate* isolate = Isolate::ofCore(core);
  if (isolate) enter(isolate, core->interruptWord());
}

SafepointRecordScope::SafepointRecordScope(Isolate* isolate, std::atomic<int32_t>* interruptWord) {
  if (isolate) enter(isolate, interruptWord);
}

// The manager is given the address of record_, so the scope object must stay in place until its
// destructor. The counted aggregate_ keeps the manager alive until then.
void SafepointRecordScope::enter(Isolate* isolate, std::atomic<int32_t>* interruptWord) {
  aggregate_ = isolate->aggregate();
  record_.isolate = isolate->id();
  record_.interruptWord = interruptWord;
  aggregate_->safepointManager().enterContext(&record_);
}

SafepointRecordScope::~SafepointRecordScope() {
  // aggregate_ is null when no isolate was given, and then no record was entered.
  if (aggregate_) aggregate_->safepointManager().leaveContext(&record_);
}

}  // namespace qz
