/*
 * These tests check the platform layer against the real system: clocks, time zones, the tick
 * thread, environment and log output, stack bounds and random bytes. Several of them change
 * process-wide state, such as TZ or the log hook, and put it back before they end. Exact times
 * can't be predicted, so timing checks use brackets and upper limits. The stack checks rely on a
 * stack that grows towards lower addresses.
 */
#include "memory/platform/VmPlatform.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "memory/heap/MemProtect.h"

namespace qz {
namespace {

// ---- Clocks ---------------------------------------------------------------

TEST(VmClock, MillisAgreeWithTheSystemClock) {
  // The system clock is read before and after the calls, so a correct result must lie between the
  // two readings.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  int64_t millis = currentTimeMillis();
  double millisDouble = currentTimeMillisDouble();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_EQ(millisDouble, std::floor(millisDouble)) << "the double carries no fraction";
  // The double is read after the integer and before the closing reading, so the two can differ by
  // at most that span; one more millisecond is allowed.
  EXPECT_LE(std::fabs(millisDouble - double(millis)), 1.0 + double(after - before));
  EXPECT_NEAR(double(millis) / 1000.0, double(time(nullptr)), 2.0);
}

// Each row: a POSIX TZ setting, an instant (UTC seconds), and the expected
// daylight-saving offset there.
struct DstCase {
  const char* tz;
  int64_t utcSeconds;
  double expected;
};

constexpr int64_t kJuly2024 = 1721044800;    // 2024-07-15 12:00 UTC
constexpr int64_t kJanuary2024 = 1705320000; // 2024-01-15 12:00 UTC

// Serves both TEST_P and TEST_F. The TEST_F tests have no parameter and must not call GetParam.
class TimeZoneTest : public ::testing::TestWithParam<DstCase> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Remembered separately, because an unset TZ and an empty one are different settings.
    hadTz_ = old != nullptr;
    // Copied, since the pointer from getenv may become invalid once setenv changes the variable.
    if (old) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    // Makes the C library read the restored TZ; without it the zone of the last test could stay in
    // effect.
    tzset();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_P(TimeZoneTest, DaylightSavingOffset) {
  const DstCase& c = GetParam();
  useZone(c.tz);
  // The function takes milliseconds, so the seconds of the case are multiplied by 1000.
  EXPECT_EQ(daylightSavingOffsetMillis(double(c.utcSeconds) * 1000.0), c.expected);
}

// POSIX zone strings count hours west of Greenwich, so CET-1 is one hour ahead of UTC and EST5
// five hours behind. M3.5.0 means the last Sunday in March.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneTest,
    ::testing::Values(DstCase{"CET-1CEST,M3.5.0,M10.5.0/3", kJuly2024, 3600000.0},
                      DstCase{"CET-1CEST,M3.5.0,M10.5.0/3", kJanuary2024, 0.0},
                      DstCase{"EST5EDT,M3.2.0,M11.1.0", kJuly2024, 3600000.0},
                      DstCase{"UTC0", kJuly2024, 0.0},
                      DstCase{"UTC0", kJanuary2024, 0.0},
                      // Southern hemisphere: summer in January.
                      DstCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly2024, 0.0},
                      DstCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary2024, 3600000.0}));

TEST_F(TimeZoneTest, InstantsThatCannotBeBrokenDownGiveZero) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // NaN and values far outside the range of a calendar date must be caught before they are
  // converted to an integer time.
  EXPECT_EQ(daylightSavingOffsetMillis(std::nan("")), 0.0);
  EXPECT_EQ(daylightSavingOffsetMillis(1e300), 0.0);
  EXPECT_EQ(daylightSavingOffsetMillis(-1e300), 0.0);
}

TEST_F(TimeZoneTest, LocalOffsetIsTheStandardOffset) {
  useZone("UTC0");
  EXPECT_EQ(localTimeOffsetMillis(), 0.0);
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // One hour whatever the season: daylight saving is not part of this value, so the test gives the
  // same result all year.
  EXPECT_EQ(localTimeOffsetMillis(), 3600000.0);
  useZone("EST5EDT,M3.2.0,M11.1.0");
  // Five hours behind UTC: -5 * 3600 * 1000.
  EXPECT_EQ(localTimeOffsetMillis(), -18000000.0);
}

// ---- Tick thread ----------------------------------------------------------

class CountingTick : public TickCallback {
 public:
  // Called on the tick thread while the test reads the count, so both sides take the lock.
  void tick() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++ticks_;
    changed_.notify_all();
  }
  int ticks() {
    std::lock_guard<std::mutex> guard(lock_);
    return ticks_;
  }
  // Returns true as soon as the count reaches n, or false after ten seconds. The predicate also
  // covers ticks that came before the wait.
  bool waitFor(int n) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return ticks_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int ticks_ = 0;
};

TEST(TickThread, StoppedRightAfterStartingTicksAtMostOnce) {
  // A 50 ms interval: a loaded machine may hold the stopping thread back for
  // a few milliseconds, which must not count as a second tick.
  for (int round = 0; round < 20; ++round) {
    CountingTick callback;
    // The interval is in microseconds: 50000 is 50 ms.
    TickThread* thread = startTickThread(50000, &callback);
    ASSERT_NE(thread, nullptr);
    // Joins the thread, so the callback on this stack frame can't be called after it has gone.
    stopTickThread(thread);
    EXPECT_LE(callback.ticks(), 1);
  }
}

TEST(TickThread, TicksRepeatedlyUntilStopped) {
  CountingTick callback;
  TickThread* thread = startTickThread(1000, &callback);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(callback.waitFor(3));
  stopTickThread(thread);
  int afterStop = callback.ticks();
  EXPECT_GE(afterStop, 3);
  EXPECT_EQ(callback.ticks(), afterStop) << "no tick after the join";
}

TEST(TickThread, IntervalOfASecondSleepsInsteadOfSpinning) {
  // nanosleep refuses a nanosecond field of a second or more; the interval
  // must be split, or the thread would tick without sleeping.
  CountingTick callback;
  // One second is 1000000000 ns, just above the 999999999 that the nanosecond field may hold, so
  // it has to go into the seconds field.
  TickThread* thread = startTickThread(1000000, &callback);
  ASSERT_NE(thread, nullptr);
  stopTickThread(thread);
  EXPECT_LE(callback.ticks(), 1);
}

TEST(TickThread, RefusesBadArguments) {
  CountingTick callback;
  EXPECT_EQ(startTickThread(0, &callback), nullptr);
  EXPECT_EQ(startTickThread(-5, &callback), nullptr);
  EXPECT_EQ(startTickThread(1000, nullptr), nullptr);
  // Null is accepted, so the result of a refused start can be passed on unchecked.
  stopTickThread(nullptr);
}

// ---- System services ------------------------------------------------------

TEST(VmPlatform, EnvironmentValues) {
  setenv("QZ_VM_PLATFORM_TEST", "value", 1);
  ASSERT_NE(getEnvironmentValue("QZ_VM_PLATFORM_TEST"), nullptr);
  EXPECT_STREQ(getEnvironmentValue("QZ_VM_PLATFORM_TEST"), "value");
  unsetenv("QZ_VM_PLATFORM_TEST");
  EXPECT_EQ(getEnvironmentValue("QZ_VM_PLATFORM_TEST"), nullptr);
  EXPECT_EQ(getEnvironmentValue(nullptr), nullptr);
}

std::string gCaptured;
void captureHook(const char* text) { gCaptured += text; }

TEST(VmPlatform, LogOutputGoesToTheHookElseToStandardOutput) {
  gCaptured.clear();
  setLogOutputHook(captureHook);
  // The %s must come through unchanged, as there is no argument to fill it.
  logOutput("first %s line\n");
  setLogOutputHook(nullptr);
  EXPECT_EQ(gCaptured, "first %s line\n") << "the text is not a format";

  ::testing::internal::CaptureStdout();
  logOutput("to stdout\n");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout\n");
  // The hook was removed, so the second text must not have been added here.
  EXPECT_EQ(gCaptured, "first %s line\n");
}

TEST(VmPlatform, SystemAllocatorRoundTrip) {
  void* p = systemMalloc(100);
  ASSERT_NE(p, nullptr);
  systemFree(p);
  systemFree(nullptr);
}

// ---- Stack scanning -------------------------------------------------------

struct ScanProbe {
  // The scan looks for this value; the other two fields are its results.
  uintptr_t wanted;
  void* stackTop = nullptr;
  bool found = false;
};

// Reads every word from the reported top up to the stack base, across the frames of other
// functions. AddressSanitizer would report the guard zones between their locals, so its checks are
// off here.
QZ_NO_SANITIZE_ADDRESS void scanForWanted(void* stackTop, void* arg) {
  auto* probe = static_cast<ScanProbe*>(arg);
  probe->stackTop = stackTop;
  auto* p = static_cast<uintptr_t*>(stackTop);
  // The base is the high end of the stack and is not itself read.
  auto* end = static_cast<uintptr_t*>(threadStackBase());
  for (; p < end; ++p)
    if (*p == probe->wanted) probe->found = true;
}

TEST(VmPlatform, CallWithRegistersOnStackReportsAStackTopBelowTheCaller) {
  // Volatile keeps the value in memory, where the scan can find it, and not just in a register.
  volatile uintptr_t local = 0x5eed1234abcdULL;
  ScanProbe probe{local};
  callWithRegistersOnStack(scanForWanted, &probe);
  ASSERT_NE(probe.stackTop, nullptr);
  EXPECT_LT(reinterpret_cast<uintptr_t>(probe.stackTop), reinterpret_cast<uintptr_t>(&local));
  EXPECT_TRUE(probe.found) << "a value in the caller's frame lies in the scanned range";
}

TEST(VmPlatform, ThreadStackBaseLiesAboveLocals) {
  int local = 0;
  auto base = reinterpret_cast<uintptr_t>(threadStackBase());
  EXPECT_GT(base, reinterpret_cast<uintptr_t>(&local));
  // 64 << 20 is 64 MiB; a base farther away than that is taken to belong to some other memory
  // region.
  EXPECT_LT(base - reinterpret_cast<uintptr_t>(&local), uintptr_t(64) << 20);

  uintptr_t otherBase = 0;
  // Addresses are kept as integers, because the stack they point into may be gone by the time they
  // are compared.
  uintptr_t otherLocal = 0;
  pthread_t t;
  // A lambda converts to the plain function pointer pthread_create needs only if it captures
  // nothing, so the two targets travel through this struct.
  struct Args {
    uintptr_t* base;
    uintptr_t* local;
  } args{&otherBase, &otherLocal};
  ASSERT_EQ(pthread_create(
                &t, nullptr,
                [](void* a) -> void* {
                  auto* args = static_cast<Args*>(a);
                  int here = 0;
                  *args->local = reinterpret_cast<uintptr_t>(&here);
                  *args->base = reinterpret_cast<uintptr_t>(threadStackBase());
                  return nullptr;
                },
                &args),
            0);
  // Must come before the results are read, and keeps args alive for as long as the thread uses it.
  pthread_join(t, nullptr);
  EXPECT_GT(otherBase, otherLocal);
  // Each thread has to get the base of its own stack, not a value remembered from the first
  // caller.
  EXPECT_NE(otherBase, base);
}

// ---- Randomness and cookies -------------------------------------------------

TEST(VmRandom, ZeroBytesAlwaysSucceed) {
  // With a count of zero the buffer is never needed, so null is fine; with a count of 4 it is
  // refused.
  EXPECT_TRUE(readRandomBytes(nullptr, 0));
  unsigned char b;
  EXPECT_TRUE(readRandomBytes(&b, 0));
}

TEST(VmRandom, ReadsTheRequestedBytes) {
  unsigned char a[64] = {};
  unsigned char b[64] = {};
  ASSERT_TRUE(readRandomBytes(a, sizeof a));
  ASSERT_TRUE(readRandomBytes(b, sizeof b));
  // Two equal runs of 64 random bytes have a probability of 2^-512, so equality means that the
  // source repeats itself.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(reinterpret_cast<char*>(b), sizeof b));
  EXPECT_FALSE(readRandomBytes(nullptr, 4));
}

TEST(VmRandom, CookiesNeverChangeOnceRead) {
  uint32_t guard = guardCookie();
  uint64_t pointer = pointerCookie();
  // Called after the cookies were read, and twice: neither call may draw new values, or anything
  // already encoded with the old ones could no longer be checked.
  initRandomPool();
  initRandomPool();
  EXPECT_EQ(guardCookie(), guard);
  EXPECT_EQ(pointerCookie(), pointer);
  EXPECT_NE(pointer, 0u) << "64 random bits are zero with probability 2^-64";
}

}  // namespace
}  // namespace qz
