#include "memory/heap/Safepoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "memory/heap/PlatformEvent.h"
#include "memory/heap/PlatformServices.h"
#include "memory/heap/VmThread.h"

namespace qz {
namespace {

constexpr uint32_t kSafepointSafetyMs = 10000;
// Bounds every worker loop, so a broken request cannot hang the test.
constexpr uint64_t kMaxIterations = 200000000;

// Counts workers that have entered their context.
struct Latch {
  WaitNotifyMonitor monitor;
  int count = 0;
  void arrive() {
    monitor.lock();
    ++count;
    monitor.notifyAll();
    monitor.unlock();
  }
  bool waitFor(int n) {
    monitor.lock();
    bool ok = true;
    while (count < n && ok) ok = !monitor.waitFor(kSafepointSafetyMs);
    monitor.unlock();
    return ok;
  }
};

// A worker isolate's thread: polls its interrupt word like script code does
// and serves safepoint requests.
struct PollingWorker : Runnable {
  SafepointManager& manager;
  Latch& latch;
  std::atomic<bool>& stop;
  std::atomic<int32_t> interrupt{0};
  SafepointRecord record;
  std::atomic<uint64_t> progress{0};
  std::atomic<int> served{0};
  std::atomic<int> otherInterrupts{0};

  PollingWorker(SafepointManager& m, Latch& l, std::atomic<bool>& s, int isolate) : manager(m), latch(l), stop(s) {
    record.interruptWord = &interrupt;
    record.isolate = isolate;
  }
  void run() override {
    manager.enterContext(&record);
    latch.arrive();
    for (uint64_t i = 0; i < kMaxIterations && !stop.load(); ++i) {
      int32_t state = interrupt.exchange(0);
      if (state == kInterruptSafepoint) {
        ++served;
        serveSafepoint(&record);
      } else if (state != 0) {
        ++otherInterrupts;  // Delivered elsewhere in a real core.
      }
      progress.fetch_add(1);
      if (i % 64 == 0) yieldThread();
    }
    manager.leaveContext(&record);
  }
};

// Checks, while it runs, that no polling worker moves and that every
// listed record is at a safepoint.
struct CheckingTask : SafepointTask {
  std::vector<PollingWorker*> workers;
  std::vector<SafepointRecord*> records;
  int runs = 0;
  int violations = 0;
  void run() override {
    ++runs;
    std::vector<uint64_t> before;
    for (auto* w : workers) before.push_back(w->progress.load());
    for (auto* r : records)
      if (r->atSafepoint.load() != 1) ++violations;
    for (int i = 0; i < 200; ++i) yieldThread();
    for (size_t i = 0; i < workers.size(); ++i)
      if (workers[i]->progress.load() != before[i]) ++violations;
  }
};

class SafepointTest : public testing::Test {
 protected:
  void SetUp() override {
    self_.interruptWord = &selfInterrupt_;
    self_.isolate = 0;
    manager_.enterContext(&self_);
  }
  void TearDown() override {
    manager_.leaveContext(&self_);
    EXPECT_EQ(currentSafepointRecord(), nullptr);
  }

  SafepointManager manager_;
  SafepointRecord self_;
  std::atomic<int32_t> selfInterrupt_{0};
};

TEST_F(SafepointTest, RequestWithoutOtherIsolatesRunsAtOnce) {
  CheckingTask task;
  task.records = {&self_};
  manager_.requestSafepointTask(&task);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.violations, 0);
  EXPECT_EQ(self_.atSafepoint.load(), 0);
}

TEST_F(SafepointTest, TaskRunsWhileEveryWorkerWaitsAtASafepoint) {
  constexpr int kWorkers = 4;
  Latch latch;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<PollingWorker>> workers;
  std::vector<std::unique_ptr<VmThread>> threads;
  CheckingTask task;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<PollingWorker>(manager_, latch, stop, i + 1));
    threads.push_back(std::make_unique<VmThread>(workers.back().get()));
    task.workers.push_back(workers.back().get());
    task.records.push_back(&workers.back()->record);
  }
  for (auto& t : threads) ASSERT_TRUE(t->start());
  ASSERT_TRUE(latch.waitFor(kWorkers));

  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) manager_.requestSafepointTask(&task);

  stop = true;
  for (auto& t : threads) t->join();
  EXPECT_EQ(task.runs, kRequests);
  EXPECT_EQ(task.violations, 0);
  for (auto& w : workers) {
    EXPECT_GE(w->served.load(), 1);
    EXPECT_LE(w->served.load(), kRequests);
  }
}

// A thread blocked on a monitor, in a join, or on a lock the requester
// holds counts as stopped without answering.
TEST_F(SafepointTest, BlockedThreadsCountAsAtASafepoint) {
  Latch latch;
  WaitNotifyMonitor gate;
  bool open = false;
  WaitNotifyMonitor held;  // Held by the requester during the task.

  struct Blocked : Runnable {
    SafepointManager& manager;
    Latch& latch;
    SafepointRecord record;
    std::atomic<int32_t> interrupt{0};
    std::function<void()> block;
    Blocked(SafepointManager& m, Latch& l, int isolate) : manager(m), latch(l) {
      record.interruptWord = &interrupt;
      record.isolate = isolate;
    }
    void run() override {
      manager.enterContext(&record);
      latch.arrive();
      block();
      manager.leaveContext(&record);
    }
  };

  PlatformEvent finishJoined;
  struct Waits : Runnable {
    PlatformEvent& event;
    explicit Waits(PlatformEvent& e) : event(e) {}
    void run() override { (void)event.wait(kSafepointSafetyMs); }
  } joinedBody(finishJoined);
  VmThread joined(&joinedBody);
  ASSERT_TRUE(joined.start());

  Blocked onMonitor(manager_, latch, 1), inJoin(manager_, latch, 2), onLock(manager_, latch, 3);
  onMonitor.block = [&] {
    SafepointLockScope scope(gate);
    while (!open) safepointAwareWait(gate);
  };
  inJoin.block = [&] { joined.join(); };
  onLock.block = [&] {
    safepointAwareLock(held.mutex());
    held.unlock();
  };

  held.lock();
  VmThread a(&onMonitor), b(&inJoin), c(&onLock);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(c.start());
  ASSERT_TRUE(latch.waitFor(3));

  CheckingTask task;
  task.records = {&onMonitor.record, &inJoin.record, &onLock.record};
  manager_.requestSafepointTask(&task);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.violations, 0);

  held.unlock();
  {
    SafepointLockScope scope(gate);
    open = true;
    gate.notifyAll();
  }
  finishJoined.signal();
  a.join();
  b.join();
  c.join();
  joined.join();
}

// A worker busy with another interrupt is waited for, never skipped.
TEST_F(SafepointTest, RequesterStepsBackWhileAnotherInterruptIsPending) {
  Latch latch;
  std::atomic<bool> stop{false};
  PollingWorker worker(manager_, latch, stop, 1);
  worker.interrupt = 1;  // A script timeout is pending before the thread runs.
  VmThread thread(&worker);
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(latch.waitFor(1));

  CheckingTask task;
  task.workers = {&worker};
  task.records = {&worker.record};
  manager_.requestSafepointTask(&task);
  stop = true;
  thread.join();
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.violations, 0);
  EXPECT_EQ(worker.otherInterrupts.load(), 1);
}

// The requester's own pending interrupt other than a safepoint request is
// kept; a safepoint request aimed at it is withdrawn.
TEST_F(SafepointTest, RequesterKeepsItsOwnOtherInterrupt) {
  CheckingTask task;
  selfInterrupt_ = 2;
  manager_.requestSafepointTask(&task);
  EXPECT_EQ(selfInterrupt_.load(), 2);
  selfInterrupt_ = kInterruptSafepoint;
  manager_.requestSafepointTask(&task);
  EXPECT_EQ(selfInterrupt_.load(), 0);
  selfInterrupt_ = 0;
}

TEST_F(SafepointTest, NestedContextParksTheOuterRecord) {
  SafepointRecord inner;
  inner.isolate = 5;
  manager_.enterContext(&inner);
  EXPECT_EQ(currentSafepointRecord(), &inner);
  EXPECT_EQ(inner.previous, &self_);
  EXPECT_EQ(self_.atSafepoint.load(), 1);
  EXPECT_EQ(self_.stackAddress.load(), static_cast<void*>(&inner));
  manager_.leaveContext(&inner);
  EXPECT_EQ(currentSafepointRecord(), &self_);
  EXPECT_EQ(self_.atSafepoint.load(), 0);
  EXPECT_EQ(inner.manager.load(), nullptr);
}

}  // namespace
}  // namespace qz
