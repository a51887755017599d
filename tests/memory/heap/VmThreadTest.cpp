#include "memory/heap/VmThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "memory/heap/PlatformEvent.h"
#include "memory/heap/WaitNotifyMonitor.h"
#include "support/memory/ThreadExitProbe.h"

namespace qz {
namespace {

constexpr uint32_t kVmThreadSafetyMs = 10000;

struct Probe : Runnable {
  std::atomic<int> runs{0};
  size_t stackSize = 0;
  VmThread* current = nullptr;
  void run() override {
    ++runs;
    current = VmThread::current();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stackSize);
      pthread_attr_destroy(&attr);
    }
  }
};

int threadNumber(const VmThread& t) {
  EXPECT_EQ(t.name().rfind("Thread-", 0), 0u) << t.name();
  return std::atoi(t.name().c_str() + 7);
}

TEST(VmThreadTest, RunsTheRunnableOnA2MBStack) {
  Probe probe;
  VmThread thread(&probe);
  EXPECT_EQ(thread.state(), VmThread::State::Created);
  ASSERT_TRUE(thread.start());
  thread.join();
  EXPECT_EQ(thread.state(), VmThread::State::Finished);
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_EQ(probe.current, &thread);
  // The C library may hand over a cached stack of an earlier thread, up to
  // four times the size asked for.
  EXPECT_GE(probe.stackSize, VmThread::kStackSize);
  EXPECT_LE(probe.stackSize, 4 * VmThread::kStackSize);
  EXPECT_EQ(VmThread::current(), nullptr);
}

// The system thread is gone once join or the destructor returns: a
// thread of ours still exiting at process end breaks the leak check, which
// stops every thread.
TEST(VmThreadTest, JoinAndDestructionWaitUntilTheSystemThreadHasEnded) {
  struct Exits : Runnable {
    test::ThreadExitProbe probe;
    void run() override { probe.arm(); }
  };
  Exits joined;
  {
    VmThread thread(&joined);
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_TRUE(joined.probe.exited);
    thread.join();  // a second joiner returns at once
  }
  EXPECT_FALSE(joined.probe.detachedAtExit);
  Exits destroyed;
  {
    VmThread thread(&destroyed);
    ASSERT_TRUE(thread.start());
  }
  EXPECT_TRUE(destroyed.probe.exited);
  EXPECT_FALSE(destroyed.probe.detachedAtExit);
}

TEST(VmThreadTest, StartsOnlyOnce) {
  Probe probe;
  VmThread thread(&probe);
  ASSERT_TRUE(thread.start());
  EXPECT_FALSE(thread.start());
  thread.join();
  EXPECT_FALSE(thread.start());
  EXPECT_EQ(probe.runs.load(), 1);
}

TEST(VmThreadTest, NamesCountUpAcrossTheProcess) {
  VmThread a, b;
  EXPECT_EQ(threadNumber(b), threadNumber(a) + 1);
}

[[noreturn]] void exitWithFirstTwoNames() {
  VmThread first;
  VmThread second;
  std::exit(first.name() == "Thread-1" && second.name() == "Thread-2" ? 0 : 1);
}

TEST(VmThreadTest, FirstTwoThreadsOfAProcessAreThread1AndThread2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // A fresh process.
  EXPECT_EXIT(exitWithFirstTwoNames(), testing::ExitedWithCode(0), "");
}

TEST(VmThreadTest, SubclassRunsItsOwnRun) {
  struct Counting : VmThread {
    std::atomic<int> runs{0};
    void run() override { ++runs; }
  } thread;
  ASSERT_TRUE(thread.start());
  thread.join();
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(VmThreadTest, DestroyingAnUnstartedThreadDoesNotWait) {
  Probe probe;
  { VmThread thread(&probe); }
  EXPECT_EQ(probe.runs.load(), 0);
}

// Several joiners and the destructor all wait for the same end; the
// destructor also waits for the joiners to leave.
TEST(VmThreadTest, JoinersAndDestructorWaitForTheEnd) {
  struct Gated : Runnable {
    PlatformEvent release;
    std::atomic<bool> finished{false};
    void run() override {
      (void)release.wait(kVmThreadSafetyMs);
      finished = true;
    }
  } gated;
  std::vector<std::thread> joiners;
  std::atomic<int> joined{0};
  {
    VmThread thread(&gated);
    ASSERT_TRUE(thread.start());
    for (int i = 0; i < 3; ++i)
      joiners.emplace_back([&] {
        thread.join();
        EXPECT_TRUE(gated.finished.load());
        ++joined;
      });
    // Every joiner must be inside join before the scope may end.
    while (thread.joiners() < 3) std::this_thread::yield();
    gated.release.signal();
  }  // The destructor waits for the thread and for every joiner to leave.
  EXPECT_TRUE(gated.finished.load());
  for (auto& j : joiners) j.join();
  EXPECT_EQ(joined.load(), 3);
}

// ---- WaitNotifyMonitor --------------------------------------------------------

TEST(WaitNotifyMonitorTest, WaitForTimesOutWithoutNotify) {
  WaitNotifyMonitor monitor;
  monitor.lock();
  EXPECT_TRUE(monitor.waitFor(0));
  EXPECT_TRUE(monitor.waitFor(20));
  monitor.unlock();
}

TEST(WaitNotifyMonitorTest, NotifyWakesATimedWaiter) {
  WaitNotifyMonitor monitor;
  bool ready = false;
  bool timedOut = false;
  std::thread waiter([&] {
    monitor.lock();
    while (!ready) {
      if (monitor.waitFor(kVmThreadSafetyMs)) {
        timedOut = true;
        break;
      }
    }
    monitor.unlock();
  });
  monitor.lock();
  ready = true;
  monitor.notify();
  monitor.unlock();
  waiter.join();
  EXPECT_FALSE(timedOut);
}

TEST(WaitNotifyMonitorTest, NotifyAllWakesEveryWaiter) {
  WaitNotifyMonitor monitor;
  int waiting = 0;
  bool go = false;
  constexpr int kWaiters = 4;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      monitor.lock();
      ++waiting;
      monitor.notifyAll();  // Tell the test another waiter is in place.
      while (!go) monitor.wait();
      --waiting;
      monitor.unlock();
    });
  monitor.lock();
  while (waiting < kWaiters) ASSERT_FALSE(monitor.waitFor(kVmThreadSafetyMs));
  go = true;
  monitor.notifyAll();
  monitor.unlock();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(waiting, 0);
}

TEST(WaitNotifyMonitorTest, MutexIsRecursive) {
  WaitNotifyMonitor monitor;
  monitor.lock();
  monitor.lock();
  monitor.unlock();
  bool taken = true;
  std::thread([&] { taken = pthread_mutex_trylock(monitor.mutex()) == 0; }).join();
  EXPECT_FALSE(taken);
  monitor.unlock();
}

}  // namespace
}  // namespace qz
