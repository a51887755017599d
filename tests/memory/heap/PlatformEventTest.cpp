/*
 * Checks an auto-reset event and a set of small platform helpers for CPU counts, atomic counters,
 * thread keys, sleeps and clocks. Throughout, wait returns true when its time ran out and false
 * when a signal ended it, so EXPECT_FALSE on a wait means the signal arrived. Tests that need a
 * second thread pass control through events and join before reading shared results.
 */
#include "memory/heap/PlatformEvent.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "memory/heap/PlatformServices.h"

namespace qz {
namespace {

// A safety net only: every wait below ends by a signal long before it.
constexpr uint32_t kSafetyMs = 10000;

TEST(PlatformEventTest, SignalBeforeWaitIsTakenOnceThenWaitBlocksAgain) {
  PlatformEvent event;
  event.signal();
  EXPECT_FALSE(event.wait(0));  // Signalled: returns at once.
  EXPECT_TRUE(event.wait(0));   // Auto-reset: nothing left.
}

TEST(PlatformEventTest, ZeroTimeoutOnUnsignalledEventTimesOut) {
  PlatformEvent event;
  EXPECT_TRUE(event.wait(0));
}

TEST(PlatformEventTest, ShortTimeoutRunsOutWithoutSignal) {
  PlatformEvent event;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event.wait(30));
  // The bound sits 5 ms under the requested 30, so a wait that ends marginally early still passes
  // while one that returns at once fails.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(PlatformEventTest, ResetClearsAPendingSignal) {
  PlatformEvent event;
  event.signal();
  event.reset();
  EXPECT_TRUE(event.wait(0));
}

TEST(PlatformEventTest, SignalFromAnotherThreadWakesAnInfiniteWait) {
  PlatformEvent ready, go;
  std::thread t([&] {
    ready.signal();
    go.signal();
  });
  // Both signals may be sent before this thread waits at all, so the test also relies on each
  // event holding its signal until it is taken.
  EXPECT_FALSE(ready.wait(PlatformEvent::kInfinite));
  EXPECT_FALSE(go.wait(kSafetyMs));
  t.join();
}

TEST(PlatformEventTest, EachSignalWakesOneWaiter) {
  PlatformEvent event;
  PlatformEvent done;
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (!event.wait(kSafetyMs)) ++woken;
    done.signal();
  };
  std::thread a(waiter), b(waiter);
  event.signal();
  EXPECT_FALSE(done.wait(kSafetyMs));
  // Sent only after the first waiter has reported through done. Two signals back to back could
  // merge into one pending signal and leave the second waiter asleep.
  event.signal();
  EXPECT_FALSE(done.wait(kSafetyMs));
  a.join();
  b.join();
  // A waiter signals done after a timeout too, so this count is what tells real wake-ups from
  // expired waits.
  EXPECT_EQ(woken.load(), 2);
}

TEST(PlatformEventTest, UserPointerIsKept) {
  int owner = 0;
  PlatformEvent event(&owner);
  EXPECT_EQ(event.user(), &owner);
}

// ---- Platform services ------------------------------------------------------

TEST(PlatformServicesTest, CpuSecondsPerProcessor) {
  EXPECT_DOUBLE_EQ(cpuSecondsPerProcessor(2000000, 4), 0.5);
  EXPECT_DOUBLE_EQ(cpuSecondsPerProcessor(1500000, 1), 1.5);
  // The time is in microseconds: 2000000 over 4 processors is 2 s / 4 = 0.5 s. A processor count
  // of 0 is treated as 1 instead of dividing by it.
  EXPECT_DOUBLE_EQ(cpuSecondsPerProcessor(1000000, 0), 1.0);
}

TEST(PlatformServicesTest, CpuCountIsTheProcessorsThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_GE(cpuCount(), 1);
  EXPECT_LE(cpuCount(), CPU_COUNT(&set));
  EXPECT_EQ(cpuCount(), usableCpuCount());
  EXPECT_GE(processCpuSeconds(), 0.0);
}

// A pool sized under `taskset` must see the pinned CPUs, not the machine's:
// a child pinned to one CPU counts one.
TEST(PlatformServicesTest, CpuCountFollowsTheAffinityMask) {
  // The pinning happens in a child so that this process keeps its own mask for later tests. The
  // exit code carries the result: 0 for a count of one, 1 for another count, 2 if pinning failed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(usableCpuCount() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformServicesTest, CgroupQuotaText) {
  struct Row { const char* text; int cpus; };
  // Quota over period, rounded up: 150000 / 100000 = 1.5 gives 2. A result of 0 stands for no
  // usable limit, be it "max", unreadable text, a negative quota or a zero period.
  const Row rows[] = {
      {"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
      {"100000 100000", 1}, {"", 0}, {"garbage", 0}, {"-1 100000", 0}, {"100000 0", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(cpuQuotaFromCgroupMax(r.text), r.cpus) << r.text;
  EXPECT_EQ(cpuQuotaFromCgroupMax(nullptr), 0);
}

TEST(PlatformServicesTest, AtomicCountersReturnTheNewValue) {
  int32_t counter = 0;
  constexpr int kThreads = 4, kRounds = 10000;
  std::thread threads[kThreads];
  for (auto& t : threads)
    t = std::thread([&] {
      for (int i = 0; i < kRounds; ++i) atomicIncrement32(&counter);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(atomicDecrement32(&counter), kThreads * kRounds - 1);
  EXPECT_EQ(atomicIncrement32(&counter), kThreads * kRounds);
}

TEST(PlatformServicesTest, ThreadKeysAreThreadLocal) {
  pthread_key_t key;
  ASSERT_TRUE(createThreadKey(&key));
  int mine = 1;
  pthread_setspecific(key, &mine);
  // Starts non-null, so a null afterwards proves that the other thread ran and found no value
  // under the key.
  void* seen = &mine;
  std::thread([&] { seen = pthread_getspecific(key); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(pthread_getspecific(key), &mine);
  deleteThreadKey(key);
}

TEST(PlatformServicesTest, SleepsLastAtLeastTheirTime) {
  auto start = std::chrono::steady_clock::now();
  sleepMilliseconds(15);
  sleepOnCondition(15);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PlatformServicesTest, ClocksAdvance) {
  int32_t a = monotonicMillis();
  double wall = wallClockMillis();
  EXPECT_GE(a, 0);
  EXPECT_GT(wall, 1.5e12);  // After 2017.
  sleepMilliseconds(5);
  EXPECT_GE(monotonicMillis() - a, 4);
  yieldThread();
  setActivityMode(2);  // No effect here.
}

}  // namespace
}  // namespace qz
