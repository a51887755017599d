// Mutex and condition cores under real threads: exclusion (a shadow count),
// arrival order, tryLock never overtaking, recursion, timeouts, wake-up
// order and termination of a blocked isolate.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "vm/isolate/IsolateFixtures.h"
#include "vm/isolate/MutexCore.h"

namespace qz {
namespace {

using test::AggregateHolder;

// Gives each test n isolates that are never started; test threads pass them to lock and wait to
// say on whose behalf they block. By convention here the main thread uses index 0 when it locks.
// The vector is declared after the holder, so its references go first and the holder's shutdown
// then ends the isolates.
struct World {
  AggregateHolder h;
  std::vector<Counted<Isolate>> isolates;
  explicit World(int n) {
    for (int i = 0; i < n; ++i) isolates.push_back(h.aggregate->newIsolate(h.primordial.get()));
  }
  Isolate* at(int i) { return isolates[i].get(); }
};

TEST(MutexCoreTest, LockedSectionsNeverOverlap) {
  World w(4);
  Counted<MutexCore> m(new MutexCore());
  ASSERT_TRUE(m->initialised());
  constexpr int kRounds = 2000;
  int64_t shadow = 0;  // plain: only correct when the sections exclude each other
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(m->lock(w.at(t)), WaitOutcome::Done);
        // fetch_add answers the count before the addition, so anything but 0 means another thread
        // is inside the section at the same moment.
        EXPECT_EQ(inside.fetch_add(1), 0);
        ++shadow;
        inside.fetch_sub(1);
        ASSERT_TRUE(m->unlock());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shadow, 4 * kRounds);
}

TEST(MutexCoreTest, LockersGetTheMutexInTheOrderTheyQueued) {
  World w(4);
  Counted<MutexCore> m(new MutexCore());
  // The main thread holds the mutex while the others start, which forces each of them into the
  // queue instead of letting it lock at once.
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 1; t <= 3; ++t) {
    threads.emplace_back([&, t] {
      ASSERT_EQ(m->lock(w.at(t)), WaitOutcome::Done);
      {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(t);
      }
      m->unlock();
    });
    // The next one queues only after this one waits.
    while (m->monitor().waiterCount() < t) std::this_thread::yield();
  }
  // tryLock never overtakes the queue, not even for the owner.
  EXPECT_FALSE(m->tryLock());
  // This one release starts a chain: thread 1 gets the mutex, and its own unlock passes it to
  // thread 2, then to thread 3.
  m->unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // Succeeds only now, because after the joins nobody owns the mutex and nobody is queued.
  EXPECT_TRUE(m->tryLock());
  EXPECT_TRUE(m->unlock());
}

TEST(MutexCoreTest, RecursiveHoldsAndForeignUnlock) {
  World w(2);
  Counted<MutexCore> m(new MutexCore());
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  // The owner may take it again through tryLock since the queue is empty, which raises the hold
  // count to 2.
  ASSERT_TRUE(m->tryLock());
  EXPECT_EQ(m->holdCount(), 2);
  std::thread other([&] {
    // Ownership belongs to the thread. A refused unlock must leave the count at 2, so the owner
    // below needs exactly two unlocks and its third is refused.
    EXPECT_FALSE(m->unlock());
    EXPECT_FALSE(m->tryLock());
  });
  other.join();
  EXPECT_TRUE(m->unlock());
  EXPECT_TRUE(m->unlock());
  EXPECT_FALSE(m->unlock());
  EXPECT_FALSE(m->ownedByCurrentThread());
}

TEST(MutexCoreTest, TimedWaitsRestoreTheHoldCount) {
  World w(1);
  Counted<MutexCore> m(new MutexCore());
  Counted<ConditionCore> c(new ConditionCore(m.get()));
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  const int64_t before = monotonicMs();
  // A timeout of 0 gives up without a notify, whereas -1 in the later tests waits without a limit.
  // The mutex is held twice here, and both holds must be back after the waits.
  EXPECT_EQ(c->wait(w.at(0), 0), WaitOutcome::TimedOut);
  EXPECT_EQ(c->wait(w.at(0), 2), WaitOutcome::TimedOut);
  // Only a lower bound is checked, because the scheduler may delay the wake-up by any amount.
  EXPECT_GE(monotonicMs() - before, 2);
  EXPECT_TRUE(m->ownedByCurrentThread());
  EXPECT_EQ(m->holdCount(), 2);
  m->unlock();
  m->unlock();
}

TEST(MutexCoreTest, NotifyWakesWaitersInTheOrderTheyCame) {
  World w(4);
  Counted<MutexCore> m(new MutexCore());
  Counted<ConditionCore> c(new ConditionCore(m.get()));
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 1; t <= 3; ++t) {
    threads.emplace_back([&, t] {
      ASSERT_EQ(m->lock(w.at(t)), WaitOutcome::Done);
      // Waiting gives up the mutex; otherwise the next thread could not lock it and would never
      // join the condition's queue.
      EXPECT_EQ(c->wait(w.at(t), -1), WaitOutcome::Done);
      {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(t);
      }
      m->unlock();
    });
    while (c->monitor().waiterCount() < t) std::this_thread::yield();
  }
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
    c->notify();
    m->unlock();
    // Wait until the woken thread has recorded itself before the next notify. With two threads
    // awake at once, the recorded order could differ from the wake-up order. The guard is dropped
    // on each pass so that the thread can get in.
    for (;;) {
      std::lock_guard<std::mutex> g(orderLock);
      if (order.size() == static_cast<size_t>(n)) break;
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MutexCoreTest, NotifyAllWakesEveryWaiter) {
  World w(4);
  Counted<MutexCore> m(new MutexCore());
  Counted<ConditionCore> c(new ConditionCore(m.get()));
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= 3; ++t) {
    threads.emplace_back([&, t] {
      ASSERT_EQ(m->lock(w.at(t)), WaitOutcome::Done);
      EXPECT_EQ(c->wait(w.at(t), -1), WaitOutcome::Done);
      woken.fetch_add(1);
      m->unlock();
    });
  }
  while (c->monitor().waiterCount() < 3) std::this_thread::yield();
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  // All three are woken together but must each retake the mutex before wait returns, so every
  // thread has to unlock for the next one to finish.
  c->notifyAll();
  m->unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 3);
}

TEST(MutexCoreTest, TerminatingABlockedIsolateEndsItsLockAndItsWait) {
  World w(3);
  Counted<MutexCore> m(new MutexCore());
  Counted<ConditionCore> c(new ConditionCore(m.get()));
  ASSERT_EQ(m->lock(w.at(0)), WaitOutcome::Done);
  std::thread locker([&] { EXPECT_EQ(m->lock(w.at(1)), WaitOutcome::Interrupted); });
  while (m->monitor().waiterCount() < 1) std::this_thread::yield();
  w.h.aggregate->stateTransition(w.at(1), IsolateState::Terminated);
  w.at(1)->releaseIsolate();
  locker.join();
  // The interrupted lock took nothing: the main thread still has its single hold. It must let go
  // next, because the waiter below needs the mutex before it can wait.
  EXPECT_EQ(m->holdCount(), 1);
  m->unlock();

  std::thread waiter([&] {
    ASSERT_EQ(m->lock(w.at(2)), WaitOutcome::Done);
    EXPECT_EQ(c->wait(w.at(2), -1), WaitOutcome::Interrupted);
    // Unlike a notified or timed-out wait, an interrupted one returns without the mutex, so this
    // thread must not unlock it.
    EXPECT_FALSE(m->ownedByCurrentThread());
  });
  while (c->monitor().waiterCount() < 1) std::this_thread::yield();
  w.h.aggregate->stateTransition(w.at(2), IsolateState::Terminated);
  w.at(2)->releaseIsolate();
  waiter.join();
  EXPECT_TRUE(m->tryLock());  // free again
  m->unlock();
}

}  // namespace
}  // namespace qz
