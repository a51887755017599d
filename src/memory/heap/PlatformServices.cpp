/*
 * Answers the runtime's questions about processors, CPU time, resident memory and clocks, and
 * wraps its sleeps, atomic counters and thread keys. The processor count starts from the affinity
 * mask, is capped by the control group's quota and is then cached by cpuCount, by which
 * processCpuSeconds divides. The two millisecond clocks share one base time and differ past 2^31
 * ms: one holds at the top, the other wraps. Deadlines from monotonicDeadlineAfter belong with
 * conditions set up by initMonotonicCondition, because both must run on the same clock.
 */
#include "memory/heap/PlatformServices.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>

namespace qz {
namespace {

int64_t monotonicNowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Taken at static initialisation so every caller shares one base.
const int64_t gMonotonicBase = monotonicNowMillis();

}  // namespace

int cpuQuotaFromCgroupMax(const char* text) {
  if (!text) return 0;
  long long quota = 0, period = 0;
  if (std::sscanf(text, "%lld %lld", &quota, &period) != 2) return 0;  // "max ..." reads no quota
  if (quota <= 0 || period <= 0) return 0;
  // Adding period - 1 rounds up, so part of a processor counts as a whole one: 150000 over 100000
  // gives 249999 / 100000 = 2, and 50000 gives 1.
  return int((quota + period - 1) / period);
}

namespace {

// The quota of the control group this process is in (cgroup v2 "cpu.max",
// else v1's cfs files); 0 when none is set.
int cgroupCpuQuota() {
  char buf[128] = {};
  if (FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Once the v2 file opens its answer stands, even a 0 for no limit; the v1 files are then not
    // consulted.
    return cpuQuotaFromCgroupMax(buf);
  }
  long long quota = 0, period = 0;
  FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r");
  FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r");
  const bool read = q && p && std::fscanf(q, "%lld", &quota) == 1 && std::fscanf(p, "%lld", &period) == 1;
  if (q) std::fclose(q);
  if (p) std::fclose(p);
  // cgroup v1 reports a quota of -1 when there is no limit, which ends here as 0.
  if (!read || quota <= 0 || period <= 0) return 0;
  return int((quota + period - 1) / period);
}

}  // namespace

int usableCpuCount() {
  int n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call leaves n at 0, and the count of online processors below takes over.
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    n = online < 1 ? 1 : int(online);
  }
  const int quota = cgroupCpuQuota();
  // The quota can only lower the count: 8 CPUs with a quota of 2 give 2, while a quota of 16
  // leaves 8.
  if (quota > 0 && quota < n) n = quota;
  return n;
}

int cpuCount() {
  static const int count = usableCpuCount();
  return count;
}

double cpuSecondsPerProcessor(int64_t cpuMicros, int processors) {
  if (processors < 1) processors = 1;
  return double(cpuMicros) * (1e-6 / double(processors));
}

double processCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // The seconds are summed in 64 bits before the multiplication, so a long CPU time does not
  // overflow.
  int64_t micros = (int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return cpuSecondsPerProcessor(micros, cpuCount());
}

double processResidentBytes() {
  // The second figure of statm is the resident page count.
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (read != 2) return 0;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void sleepMilliseconds(uint32_t ms) {
  // 2500 ms splits into 2 s and 500000000 ns, since nanosleep refuses a nanosecond part of a full
  // second. It writes the unslept rest back into ts, which the loop then sleeps.
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // Resume after a signal so the caller sleeps the whole time.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void initMonotonicCondition(pthread_cond_t* cond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attr);
  pthread_condattr_destroy(&attr);
}

timespec monotonicDeadlineAfter(uint32_t ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += long(ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 0.7 s plus 600 ms becomes one
  // more second and 0.3 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

void sleepOnCondition(uint32_t ms) {
  pthread_mutexattr_t mattr;
  pthread_mutexattr_init(&mattr);
  pthread_mutexattr_settype(&mattr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &mattr);
  pthread_mutexattr_destroy(&mattr);

  pthread_cond_t cond;
  initMonotonicCondition(&cond);

  // Fixed once before the loop, so a spurious wake-up does not lengthen the sleep.
  const timespec deadline = monotonicDeadlineAfter(ms);
  pthread_mutex_lock(&mutex);
  // Nobody signals this condition: only the deadline ends the wait.
  while (pthread_cond_timedwait(&cond, &mutex, &deadline) != ETIMEDOUT) {
  }
  pthread_mutex_unlock(&mutex);
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

void yieldThread() { sched_yield(); }

int32_t atomicIncrement32(int32_t* address) {
  return std::atomic_ref<int32_t>(*address).fetch_add(1) + 1;
}

int32_t atomicDecrement32(int32_t* address) {
  return std::atomic_ref<int32_t>(*address).fetch_sub(1) - 1;
}

bool createThreadKey(pthread_key_t* key) { return key && pthread_key_create(key, nullptr) == 0; }

void deleteThreadKey(pthread_key_t key) { pthread_key_delete(key); }

void setActivityMode(int) {}

// Holds at its largest value rather than wrapping: callers compare times by
// subtraction, and a clock that jumps back to 0 stops every pending deadline.
int32_t monotonicMillisSince(int64_t nowMillis, int64_t baseMillis) {
  if (nowMillis <= baseMillis) return 0;
  int64_t ms = nowMillis - baseMillis;
  return ms > int64_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
}

int32_t monotonicMillis() { return monotonicMillisSince(monotonicNowMillis(), gMonotonicBase); }

int32_t wrappedMillisSince(int64_t nowMillis, int64_t baseMillis) {
  if (nowMillis <= baseMillis) return 0;
  // Keeps the low 31 bits, so the result is never negative: 2^31 + 5 ms elapsed gives 5.
  return int32_t((nowMillis - baseMillis) & 0x7FFFFFFF);
}

int32_t playerClockMillis() { return wrappedMillisSince(monotonicNowMillis(), gMonotonicBase); }

double wallClockMillis() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) * 1000.0 + double(tv.tv_usec) / 1000.0;
}

}  // namespace qz
