/*
 * Checks that a lock counts its holds while the thread is inside an entry frame, and that an abort
 * gives those holds back. The first hold registers the lock with the frame and the last release
 * takes it off again, which is how an abort finds the locks it has to release. Hold counts are
 * only bookkeeping, so lockIsFreeForOthers() also has a second thread take the lock for real.
 */
#include "memory/heap/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using test::TestHeap;

// True when another thread can take the lock within the safety timeout
// (the lock is free); the prober stays blocked otherwise.
bool lockIsFreeForOthers(PlatformCriticalSection& lock) {
  // Shared ownership, because a detached prober can still use these after the function has
  // returned.
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto acquired = std::make_shared<bool>(false);
  std::thread prober([&lock, state, acquired] {
    lock.lock();
    lock.unlock();
    std::lock_guard<std::mutex> guard(state->first);
    *acquired = true;
    state->second.notify_all();
  });
  std::unique_lock<std::mutex> guard(state->first);
  // The predicate is tested before the first wait, so a notification sent earlier is not missed,
  // and a spurious wakeup does not count as success.
  bool ok = state->second.wait_for(guard, std::chrono::seconds(5), [&] { return *acquired; });
  guard.unlock();
  if (ok) {
    prober.join();
  } else {
    // Joining a prober that is still blocked would hang the test.
    prober.detach();
  }
  return ok;
}

TEST(LocksTest, HoldsAreCountedOnlyInsideAFrame) {
  TestHeap heap;
  PlatformCriticalSection lock;
  ASSERT_EQ(lock.init(), 0);
  lock.enter();
  lock.enter();
  EXPECT_EQ(lock.holdCount(), 2u);
  EXPECT_EQ(lock.registeredFrame(), &heap.frame());
  EXPECT_EQ(heap.frame().firstObject(), &lock);
  // leaveHold() and unlock() together undo one enter(). The count goes 2, 1, 0, and the
  // registration ends with the last hold.
  lock.leaveHold();
  lock.unlock();
  EXPECT_EQ(lock.holdCount(), 1u);
  lock.leaveHold();
  lock.unlock();
  EXPECT_EQ(lock.holdCount(), 0u);
  EXPECT_EQ(lock.registeredFrame(), nullptr);
  EXPECT_EQ(heap.frame().firstObject(), nullptr);

  // A thread without a frame locks without counting.
  std::thread([&] {
    ScopedCriticalSection guard(lock);
    EXPECT_EQ(lock.holdCount(), 0u);
    EXPECT_EQ(lock.registeredFrame(), nullptr);
  }).join();
  EXPECT_TRUE(lockIsFreeForOthers(lock));
}

TEST(LocksTest, LockWithFailedOrNoInitIgnoresLockAndUnlock) {
  PlatformCriticalSection lock;  // never initialised
  lock.lock();
  lock.unlock();
  // This unlock has no matching lock and must still be harmless.
  lock.unlock();
  EXPECT_FALSE(lock.isInitialised());
  TMutex mutex;
  // Unlike the plain section above, a TMutex is ready once constructed.
  EXPECT_TRUE(mutex.isInitialised());
  mutex.destroyMutex();
  EXPECT_FALSE(mutex.isInitialised());
}

TEST(LocksTest, AbortWithNestedFramesReleasesEveryHoldOnce) {
  // The limit of 400 is well below the 1000 pages requested later, so the abort is certain.
  TestHeap heap(TestHeap::config(/*hardLimit=*/400));
  TMutex lock;
  TMutex other;
  std::atomic<int> stage{0};
  bool outerResult = true;
  bool innerReturned = false;
  std::thread worker([&] {
    outerResult = runEntered([&] {
      // The abort passes over these guards while the frames also know about the locks. Each hold
      // must be given back once, not by both.
      ScopedCriticalSection first(lock);
      innerReturned = runEntered([&] {
        ScopedCriticalSection second(lock);
        ScopedCriticalSection third(other);
        lock.enter();  // a third hold without a guard: only the abort gives it back
        EXPECT_EQ(lock.holdCount(), 3u);
        stage = 1;
        (void)PageHeap::instance()->allocPages(1000, PageHeap::kExpand);
        stage = 2;  // never reached
      });
      stage = 3;  // never reached: the nested frame lets the abort pass
    });
  });
  worker.join();
  EXPECT_FALSE(outerResult);
  // Still false because the assignment never took place, not because the inner call returned
  // false.
  EXPECT_FALSE(innerReturned);
  EXPECT_EQ(stage.load(), 1);
  EXPECT_EQ(lock.holdCount(), 0u);
  EXPECT_EQ(lock.registeredFrame(), nullptr);
  EXPECT_EQ(other.holdCount(), 0u);
  // A count of 0 could hide a platform lock that is still held, so another thread has to take it.
  EXPECT_TRUE(lockIsFreeForOthers(lock));
  EXPECT_TRUE(lockIsFreeForOthers(other));
  ASSERT_NE(heap.heap(), nullptr);
  EXPECT_EQ(heap.heap()->status(), MemoryStatus::Aborted);
}

}  // namespace
}  // namespace qz
