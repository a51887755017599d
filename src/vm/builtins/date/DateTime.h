#pragma once
// Time values and calendar arithmetic of Date, local time (the process zone
// through the C library, or the process-wide override zone that
// Date.localTimeZone installs), and the text forms and parser of Date.
// Everything but the override is a pure function of its arguments.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class PlatformTimeZone;

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kMsPerHour = 3600000.0;
inline constexpr double kMsPerMinute = 60000.0;
inline constexpr double kMsPerSecond = 1000.0;
inline constexpr double kMaxTimeValue = 8.64e15;

// ---- calendar ----------------------------------------------------------------------

/// NaN for NaN, infinities and |x| > 8.64e15, else x truncated (-0 gives +0).
double dateTimeClip(double x);
/// The wall clock in whole milliseconds.
void currentTimeValue(double* out);
/// The wall clock for a new date, behind the core's timer-jitter wait.
double currentTimeValueJittered(VmCore* core);

int32_t yearFromTime(double t);
int32_t monthFromTime(double t);    ///< 0..11
int32_t dateFromTime(double t);     ///< 1..31
int32_t weekDayFromTime(double t);  ///< 0..6, Sunday 0
double hoursFromTime(double t);
double minutesFromTime(double t);
double secondsFromTime(double t);
double msFromTime(double t);

double makeTimeValue(double hour, double minute, double second, double ms);
double makeDayNumber(double year, double month, double date);
double makeDateValue(double day, double time);
/// The constructor's and Date.UTC's arithmetic: years below 100 get 1900
/// added; local fields go through utcFromLocalTime. Not clipped.
double composeDateValue(bool utc, double year, double month, double date, double hours, double minutes, double seconds,
                        double ms);

// ---- local time ----------------------------------------------------------------------

double localTimeFromUtc(double t);
double utcFromLocalTime(double local);
/// (t - localTimeFromUtc(t)) / 60000: positive west of UTC.
double localTimezoneOffsetMinutes(double t);

/// Installs `zone` (counted) as the process-wide override, or none for
/// null. Returns the previous override; its count has been dropped, so the
/// pointer is for identity only. Safe from any thread.
PlatformTimeZone* setLocalTimeZoneOverride(PlatformTimeZone* zone);

// ---- text -----------------------------------------------------------------------------

/// toString, toDateString, toTimeString, toLocaleString,
/// toLocaleDateString, toLocaleTimeString, toUTCString.
enum DateTextKind : int32_t {
  kDateTextFull = 0,
  kDateTextDate = 1,
  kDateTextTime = 2,
  kDateTextLocale = 3,
  kDateTextLocaleDate = 4,
  kDateTextLocaleTime = 5,
  kDateTextUtc = 6,
};

/// The text form `kind` of `t` into `out` (at least kDateTextCapacity
/// units, NUL-terminated); returns the length. Kinds outside 0..6 give "".
inline constexpr int32_t kDateTextCapacity = 64;
int32_t formatDateUnits(double t, int32_t kind, char16_t* out);
String* formatDateText(VmCore* core, double t, int32_t kind);
/// The time value the text names, or NaN. Not clipped.
double parseDateUnits(const char16_t* units, int32_t length);
double parseDateString(String* text);

}  // namespace qz
