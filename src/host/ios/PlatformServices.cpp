#include "host/ios/PlatformServices.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace qz::host {

namespace {

std::atomic<uint64_t> timeBase{0};

uint64_t clockMicros(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Offset from UTC (s) and whether daylight saving is in force at `t`.
bool localOffset(time_t t, long& gmtoff, bool& dst) {
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  gmtoff = local.tm_gmtoff;
  dst = local.tm_isdst > 0;
  return true;
}

// The zone's standard offset near `t` (s): the offset of the nearest
// instant outside daylight saving, searched a month at a time for a year
// either side.
bool standardOffsetNear(time_t t, long& standard) {
  for (int months = 1; months <= 12; ++months) {
    for (int sign : {-1, 1}) {
      long off = 0;
      bool dst = false;
      if (localOffset(t + sign * time_t(months) * 30 * 86400, off, dst) && !dst) {
        standard = off;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void initTimeBase() {
  uint64_t expected = 0;
  timeBase.compare_exchange_strong(expected, clockMicros(CLOCK_MONOTONIC) | 1);
}

uint64_t mediaTimeMicros() { return clockMicros(CLOCK_MONOTONIC); }

int64_t monotonicMillis64() {
  initTimeBase();
  uint64_t base = timeBase.load(std::memory_order_acquire);
  uint64_t now = mediaTimeMicros();
  return now > base ? int64_t((now - base + 500) / 1000) : 0;
}

int32_t monotonicMillisAt(uint64_t nowMicros, uint64_t baseMicros) {
  if (nowMicros <= baseMicros) return 0;
  // Below 2^31: back to 0 after about 24.8 days; the player unwraps it.
  uint64_t ms = (nowMicros - baseMicros + 500) / 1000;
  return int32_t(ms & 0x7FFFFFFF);
}

int32_t monotonicMillis() {
  initTimeBase();
  return monotonicMillisAt(mediaTimeMicros(), timeBase.load(std::memory_order_acquire));
}

double wallClockMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec / 1000) / 1000.0;
}

uint32_t sixtiethTicks() { return uint32_t(clockMicros(CLOCK_BOOTTIME) * 60 / 1000000); }

double daylightSavingMillis(double utcMillis) {
  time_t t = time_t(utcMillis / 1000.0);
  long off = 0, standard = 0;
  bool dst = false;
  if (!localOffset(t, off, dst) || !dst) return 0;
  // A zone always in daylight saving has no standard instant to compare
  // with: one hour is the only answer left.
  if (!standardOffsetNear(t, standard)) return 3600000.0;
  return double(off - standard) * 1000.0;
}

double timeZoneOffsetMillis(double utcMillis) {
  time_t t = time_t(utcMillis / 1000.0);
  long off = 0;
  bool dst = false;
  if (!localOffset(t, off, dst)) return 0;
  return double(off) * 1000.0 - daylightSavingMillis(utcMillis);
}

bool randomBytes(void* buffer, size_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= size_t(n);
  }
  return true;
}

std::string fourCharCodeString(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((code >> shift) & 0xFF);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

bool threadStackBounds(uintptr_t& low, uintptr_t& high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* start = nullptr;
  size_t size = 0;
  bool known = pthread_attr_getstack(&attr, &start, &size) == 0 && start && size;
  pthread_attr_destroy(&attr);
  if (!known) return false;
  low = reinterpret_cast<uintptr_t>(start);
  high = low + size;
  return true;
}

}  // namespace qz::host
