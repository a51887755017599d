// Calendar arithmetic, local time and the override zone of Date.
#include "vm/builtins/date/DateTime.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

#include "memory/platform/VmPlatform.h"
#include "vm/builtins/date/TimeZonePlatform.h"
#include "vm/core/Clock.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotSupport.h"

namespace qz {

namespace {

// A wait longer than this would stall content; bounds beyond it are misconfigured.
constexpr uint64_t kMaxJitterMicros = 1000;

constexpr uint16_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Truncation toward zero; NaN gives +0, zeros and infinities pass.
double toInteger(double x) {
  if (std::isnan(x)) return 0.0;
  if (std::isinf(x) || x == 0) return x;
  return std::trunc(x);
}

bool isLeapYear(int32_t y) { return !(y % 4 != 0 || (y % 100 == 0 && y % 400 != 0)); }

double dayFromYear(double y) {
  return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
double timeFromYear(double y) { return dayFromYear(y) * kMsPerDay; }
double dayOf(double t) { return std::floor(t / kMsPerDay); }

// Non-negative remainder of a floor division.
double positiveMod(double a, double m) {
  double r = std::fmod(a, m);
  return r < 0 ? r + m : r;
}

// ---- the override zone ----
// Process-wide: every VM on every thread reads it. Readers take their own
// count under the lock, so a replacement on another thread cannot destroy
// the zone while a conversion still uses it.
// The atomic lets conversions skip the lock while no override is set.
std::mutex gOverrideLock;
std::atomic<PlatformTimeZone*> gOverride{nullptr};

PlatformTimeZone* acquireOverride() {
  if (!gOverride.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> hold(gOverrideLock);
  PlatformTimeZone* zone = gOverride.load(std::memory_order_relaxed);
  if (zone) zone->retain();
  return zone;
}

struct OverrideRef {
  PlatformTimeZone* zone = acquireOverride();
  ~OverrideRef() {
    if (zone) zone->release();
  }
};

// ---- the process zone through the C library ----

// The zone's UTC offset and daylight-saving state at `x` ms; false when the
// instant cannot be broken down.
bool localBreakdown(double x, long* gmtoff, bool* dst) {
  double seconds = std::trunc(x / 1000.0);
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) return false;
  time_t t = time_t(seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  *gmtoff = local.tm_gmtoff;
  *dst = local.tm_isdst > 0;
  return true;
}

// What daylight saving adds to the standard offset at `x`: the zone's own
// amount (half an hour in some zones), 0 outside daylight saving.
double daylightSavingAdjustment(double x, double standard) {
  long gmtoff = 0;
  bool dst = false;
  if (!localBreakdown(x, &gmtoff, &dst) || !dst) return 0;
  double d = double(gmtoff) * 1000.0 - standard;
  return d > 0 ? d : 0;
}

}  // namespace

// ---- calendar ----------------------------------------------------------------------

double dateTimeClip(double x) {
  if (std::isnan(x) || std::isinf(x) || std::fabs(x) > kMaxTimeValue) return NAN;
  return toInteger(x) + 0.0;
}

void currentTimeValue(double* out) { *out = currentTimeMillisDouble(); }

double currentTimeValueJittered(VmCore* core) {
  const AotPoolServices& services = aotPoolServices();
  uint64_t bound = services.timingJitterMicros && core ? services.timingJitterMicros(core) : 0;
  if (bound > kMaxJitterMicros) bound = kMaxJitterMicros;
  double now = 0;
  if (bound == 0) {
    currentTimeValue(&now);
    return now;
  }
  uint64_t draw = 0, rest = 0;
  randomTicksBelow(bound, &draw, &rest);
  spinWaitTicks(draw);
  currentTimeValue(&now);
  spinWaitTicks(rest);
  return now;
}

int32_t yearFromTime(double t) {
  if (!std::isfinite(t)) return 0;
  const double d = dayOf(t);
  // 64-bit arithmetic: the bounds of far unclipped values reach the int32
  // limits, and the year wraps there as an int32 would.
  int64_t lo, hi;
  if (t >= 0) {
    lo = int64_t(doubleToInt32Saturating(std::floor(d / 366))) + 1970;
    hi = int64_t(doubleToInt32Saturating(std::ceil(d / 365))) + 1970;
  } else {
    lo = int64_t(doubleToInt32Saturating(std::floor(d / 365))) + 1970;
    hi = int64_t(doubleToInt32Saturating(std::ceil(d / 366))) + 1970;
  }
  if (lo >= hi) return int32_t(lo);
  while (lo < hi) {
    const int64_t mid = int64_t(0.5 * double(lo + hi));
    if (timeFromYear(double(mid)) <= t) {
      lo = mid + 1;
      if (timeFromYear(double(lo)) > t) return int32_t(mid);
    } else {
      hi = mid - 1;
    }
  }
  return int32_t(lo);
}

int32_t monthFromTime(double t) {
  const int32_t y = yearFromTime(t);
  const double k = dayOf(t) - dayFromYear(y);
  const uint16_t* table = kMonthStart[isLeapYear(y) ? 1 : 0];
  for (int32_t i = 0; i < 11; ++i) {
    if (k < table[i + 1]) return i;
  }
  return 11;
}

int32_t dateFromTime(double t) {
  const int32_t y = yearFromTime(t);
  const double k = dayOf(t) - dayFromYear(y);
  return doubleToInt32Saturating(k - kMonthStart[isLeapYear(y) ? 1 : 0][monthFromTime(t)] + 1);
}

int32_t weekDayFromTime(double t) { return std::isfinite(t) ? int32_t(positiveMod(dayOf(t) + 4, 7)) : 0; }

double hoursFromTime(double t) { return positiveMod(std::floor((t + 0.5) / kMsPerHour), 24); }
double minutesFromTime(double t) { return positiveMod(std::floor(t / kMsPerMinute), 60); }
double secondsFromTime(double t) { return positiveMod(std::floor(t / kMsPerSecond), 60); }
double msFromTime(double t) {
  double r = std::trunc(std::fmod(t, 1000.0));
  return r < 0 ? r + 1000 : r + 0.0;
}

double makeTimeValue(double hour, double minute, double second, double ms) {
  if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(ms)) return NAN;
  return toInteger(ms) +
         std::fma(toInteger(second), 1000.0, std::fma(toInteger(hour), kMsPerHour, toInteger(minute) * kMsPerMinute));
}

double makeDayNumber(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
  const double y = toInteger(year);
  const double m = toInteger(month);
  const double dt = toInteger(date);
  const int32_t mn = int32_t(std::floor(positiveMod(m, 12)));
  if (mn < 0 || mn >= 12) return NAN;
  const int32_t ym = doubleToInt32Saturating(y + std::floor(m / 12));
  return dayFromYear(ym) + kMonthStart[isLeapYear(ym) ? 1 : 0][mn] + dt - 1;
}

double makeDateValue(double day, double time) {
  if (!std::isfinite(day) || !std::isfinite(time)) return NAN;
  return toInteger(day) * kMsPerDay + toInteger(time);
}

double composeDateValue(bool utc, double year, double month, double date, double hours, double minutes, double seconds,
                        double ms) {
  if (year < 100) year += 1900;
  double t = makeDateValue(makeDayNumber(year, month, date), makeTimeValue(hours, minutes, seconds, ms));
  return utc ? t : utcFromLocalTime(t);
}

// ---- local time ----------------------------------------------------------------------

double localTimeFromUtc(double t) {
  if (std::isnan(t)) return t;
  OverrideRef zone;
  if (zone.zone) return zone.zone->toLocal(t);
  const double standard = localTimeOffsetMillis();
  return t + standard + daylightSavingAdjustment(t, standard);
}

double utcFromLocalTime(double local) {
  if (std::isnan(local)) return local;
  OverrideRef zone;
  if (zone.zone) return zone.zone->toUtc(local);
  const double standard = localTimeOffsetMillis();
  double u = local - standard;
  const double d = daylightSavingAdjustment(u, standard);
  // Inside the hour that local clocks skip when daylight saving starts: one
  // step later.
  if (d != 0 && daylightSavingAdjustment(u - d, standard) == 0) u = (local + d) - standard;
  return u - d;
}

double localTimezoneOffsetMinutes(double t) { return (t - localTimeFromUtc(t)) / kMsPerMinute; }

PlatformTimeZone* setLocalTimeZoneOverride(PlatformTimeZone* zone) {
  if (zone) zone->retain();
  PlatformTimeZone* previous;
  {
    std::lock_guard<std::mutex> hold(gOverrideLock);
    previous = gOverride.exchange(zone, std::memory_order_acq_rel);
  }
  if (previous) previous->release();
  return previous;
}

}  // namespace qz
