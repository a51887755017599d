/*
 * Checks the contract between conditionWait, conditionSignal, conditionBroadcast and the mutex
 * they work with. Each test shares one lock and one condition from the fixture between the test
 * thread and helper threads, and plain flags guarded by that lock carry the state. The two kinds
 * of wait answer in opposite senses: conditionWait gives true when woken and false on timeout,
 * while PlatformEvent::wait gives false when signalled and true on timeout.
 */
#include "memory/base/ConditionVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PlatformEvent.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Ceiling for waits that a signal should end, so a lost wakeup shows up as a failed expectation
// after ten seconds instead of a hang.
constexpr uint32_t kConditionSafetyMs = 10000;

class ConditionVariableTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    TestHeapFixture::SetUp();
    ASSERT_EQ(lock_.init(), 0);
  }
  PlatformMutex lock_;
  ConditionVariable condition_;
};

TEST_F(ConditionVariableTest, ZeroTimeoutAnswersFalseAtOnceAndKeepsTheLock) {
  ScopedCriticalSection guard(lock_);
  EXPECT_FALSE(conditionWait(condition_, lock_, 0));
  // Still ours: another thread cannot take it until we leave.
  PlatformEvent acquired;
  std::thread other([&] {
    ScopedCriticalSection inner(lock_);
    acquired.signal();
  });
  // True means the 30 ms ran out: the other thread is still blocked on the lock.
  EXPECT_TRUE(acquired.wait(30));
  // Must come before the join, since the other thread cannot finish until it gets the lock.
  guard.release();
  EXPECT_FALSE(acquired.wait(kConditionSafetyMs));
  other.join();
}

TEST_F(ConditionVariableTest, TimedWaitRunsOutWithoutSignal) {
  ScopedCriticalSection guard(lock_);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(conditionWait(condition_, lock_, 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

// The usual pattern: take the lock, test, wait, test again.
TEST_F(ConditionVariableTest, SignalUnderTheLockWakesATimedWaiter) {
  bool ready = false;
  std::thread producer([&] {
    ScopedCriticalSection guard(lock_);
    ready = true;
    conditionSignal(condition_);
  });
  {
    // If the producer ran first, ready is already true and the loop never waits, so a signal sent
    // with nobody waiting does no harm.
    ScopedCriticalSection guard(lock_);
    while (!ready) ASSERT_TRUE(conditionWait(condition_, lock_, kConditionSafetyMs));
  }
  producer.join();
}

TEST_F(ConditionVariableTest, SignalWithoutTheLockIsNotLost) {
  PlatformEvent waiting;
  bool woken = false;
  std::thread waiter([&] {
    ScopedCriticalSection guard(lock_);
    // Signalled with the lock still held, so the test thread can get the lock only once
    // conditionWait has let go of it.
    waiting.signal();
    woken = conditionWait(condition_, lock_, kConditionWaitForever);
  });
  ASSERT_FALSE(waiting.wait(kConditionSafetyMs));
  // Taking the lock once proves the waiter let go of it, i.e. is waiting.
  { ScopedCriticalSection guard(lock_); }
  conditionSignal(condition_);
  waiter.join();
  EXPECT_TRUE(woken);
}

// While a waiter inside the runtime waits, the lock is not counted as its
// hold: another thread that takes it registers it with its own frame, so an
// abort on that thread would release it.
TEST_F(ConditionVariableTest, WaiterGivesItsHoldBackWhileItWaits) {
  ASSERT_NE(EnterFrame::current(), nullptr);
  EnterFrame* waiterFrame = EnterFrame::current();
  bool ready = false;
  bool ownFrame = false;
  uint32_t otherHolds = 0;
  std::thread other([&] {
    EXPECT_TRUE(runEntered([&] {
      ScopedCriticalSection guard(lock_);
      otherHolds = lock_.holdCount();
      ownFrame = lock_.registeredFrame() == EnterFrame::current() && EnterFrame::current() != nullptr;
      ready = true;
      conditionSignal(condition_);
    }));
  });
  {
    ScopedCriticalSection guard(lock_);
    EXPECT_EQ(lock_.registeredFrame(), waiterFrame);
    while (!ready) ASSERT_TRUE(conditionWait(condition_, lock_, kConditionSafetyMs));
    // The wait must restore both the count and the frame it gave up, or the guard would release a
    // hold that is not registered.
    EXPECT_EQ(lock_.holdCount(), 1u);
    EXPECT_EQ(lock_.registeredFrame(), waiterFrame);
  }
  other.join();
  EXPECT_EQ(otherHolds, 1u);
  EXPECT_TRUE(ownFrame);
  EXPECT_EQ(lock_.holdCount(), 0u);
  EXPECT_EQ(lock_.registeredFrame(), nullptr);
}

TEST_F(ConditionVariableTest, BroadcastWakesEveryWaiter) {
  constexpr int kWaiters = 3;
  int waiting = 0;
  bool go = false;
  int done = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      ScopedCriticalSection guard(lock_);
      ++waiting;
      while (!go) EXPECT_TRUE(conditionWait(condition_, lock_, kConditionSafetyMs));
      ++done;
    });
  for (;;) {
    ScopedCriticalSection guard(lock_);
    if (waiting == kWaiters) {
      go = true;
      conditionBroadcast(condition_);
      break;
    }
    // Waiters need the lock to count themselves, so it is dropped before yielding.
    guard.release();
    std::this_thread::yield();
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(done, kWaiters);
}

}  // namespace
}  // namespace qz
