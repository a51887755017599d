#pragma once
// Small platform services around the runtime's threads: processor count,
// process CPU time, sleeping, yielding, atomic counters, thread-local keys
// and the host clocks the thread code measures its waits with.

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace qz {

/// Number of processors this process may run on, at least 1: the CPUs of
/// its affinity mask, lowered to its control group's CPU quota where one is
/// set (so `taskset` and container limits size every worker pool). Read once
/// and cached; callable from any thread.
int cpuCount();

/// The same count worked out now, uncached (for a process whose affinity
/// changed, and for tests).
int usableCpuCount();

/// Processors a control group's quota allows: the text of a cgroup v2
/// "cpu.max" file ("max 100000" or "150000 100000"), rounded up; 0 when the
/// text sets no limit or cannot be read.
int cpuQuotaFromCgroupMax(const char* text);

/// CPU seconds of the process per processor: (user + system time) divided
/// by cpuCount(). 0 when the usage cannot be read.
double processCpuSeconds();

/// Bytes of the process's memory resident now: its resident page count times
/// the system page size. 0 when the count cannot be read.
double processResidentBytes();

/// The arithmetic of processCpuSeconds, for a given usage in microseconds
/// and processor count (a count below 1 counts as 1).
double cpuSecondsPerProcessor(int64_t cpuMicros, int processors);

/// Sleeps the calling thread for `ms` milliseconds.
void sleepMilliseconds(uint32_t ms);

/// Sleeps like sleepMilliseconds, as a relative timed wait on a private
/// mutex and condition (nobody can wake it early).
void sleepOnCondition(uint32_t ms);

/// Initialises `cond` on the monotonic clock, so timed waits do not jump
/// with the wall clock. Pair with monotonicDeadlineAfter.
void initMonotonicCondition(pthread_cond_t* cond);

/// The monotonic-clock instant `ms` milliseconds from now, as the absolute
/// deadline of a timed wait on a condition made by initMonotonicCondition.
timespec monotonicDeadlineAfter(uint32_t ms);

/// Gives up the processor.
void yieldThread();

/// Atomic +1 / -1 on a 32-bit counter; each returns the new value.
int32_t atomicIncrement32(int32_t* address);
int32_t atomicDecrement32(int32_t* address);

/// Creates a thread-local key into `key`; false when the system refuses.
[[nodiscard]] bool createThreadKey(pthread_key_t* key);
void deleteThreadKey(pthread_key_t key);

/// The player core reports its activity mode (0, 1 or 2) here. It has no
/// effect on this platform.
void setActivityMode(int mode);

/// Milliseconds since the process base time on the monotonic clock. Holds
/// at INT32_MAX instead of wrapping, for waits that add a timeout to it.
int32_t monotonicMillis();

/// The arithmetic of monotonicMillis, for tests: now minus base, 0 before the
/// base, INT32_MAX from 2^31 ms on.
int32_t monotonicMillisSince(int64_t nowMillis, int64_t baseMillis);

/// The player's clock: the same milliseconds wrapped below 2^31 (back to 0
/// after about 24.8 days), which the player unwraps (Player::clockMillis).
int32_t playerClockMillis();

/// The arithmetic of playerClockMillis, for tests: now minus base modulo
/// 2^31, 0 before the base.
int32_t wrappedMillisSince(int64_t nowMillis, int64_t baseMillis);

/// Milliseconds since 1 January 1970 on the wall clock.
double wallClockMillis();

}  // namespace qz
