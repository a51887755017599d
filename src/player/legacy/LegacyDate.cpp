// The AS1/AS2 Date class: calendar arithmetic on doubles, local time
// through the system zone, the text forms and the dispatcher of class 103.
#include "player/legacy/LegacyDate.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "memory/base/NumericHelpers.h"
#include "memory/base/PryleString.h"
#include "memory/platform/VmPlatform.h"
#include "player/Player.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "vm/core/Clock.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace ldate {

// A date is one double of milliseconds since 1970 UTC, kept in the native-data bits of its object,
// with NaN for an invalid one. dispatch takes the method index of a call, gathers its arguments
// and shifts the stored value to local time unless the UTC form was asked for. getField then reads
// one calendar field, or setField builds a new value, which is shifted back to UTC, clipped and
// stored. The constructor shares the same helpers but stores its value without clipping, so
// readers check the range first. installLegacyDateClass registers the dispatcher and then puts the
// class on a runtime's global object.
void format(PryleString& text, int32_t form, double t);

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Row 1 is for leap years. The thirteenth entry lets a month's length be taken as table[m + 1] -
// table[m] for December too; February of a leap year gives 60 - 31 = 29.
const uint16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char kWeekdayNames[] = "SunMonTueWedThuFriSat";

// The zone's offsets at `t`: the whole offset from GMT and its daylight
// part (one hour whenever the zone observes it). Both 0 when the instant
// cannot be broken down.
void zoneOffsets(double t, double* whole, double* daylight) {
  *whole = 0;
  *daylight = 0;
  const double seconds = std::floor(t / 1000.0);
  // Written as a negated test so that NaN is turned away too: casting NaN or a value out of range
  // to time_t is undefined.
  if (!(seconds > -6.7e16 && seconds < 6.7e16)) return;
  const time_t at = time_t(seconds);
  tm local{};
  if (!localtime_r(&at, &local)) return;
  *whole = double(local.tm_gmtoff) * 1000.0;
  *daylight = local.tm_isdst > 0 ? 3600000.0 : 0.0;
}

// The zone's standard offset. With a whole offset of two hours in summer, one of them daylight,
// this gives one hour, and localTime adds the daylight hour back.
double localTza(double t) {
  double whole = 0, daylight = 0;
  zoneOffsets(t, &whole, &daylight);
  return whole - daylight;
}

double daylightSavingTa(double t) {
  double whole = 0, daylight = 0;
  zoneOffsets(t, &whole, &daylight);
  return daylight;
}

// Remainder that is never negative for a positive b, which fields before 1970 rely on: mod(-1, 7)
// is 6.
double mod(double a, double b) {
  const double r = safeFmod(a, b);
  return r < 0 ? r + b : r;
}

// Rounds down, not toward zero, so t = -1 belongs to day -1, the last day of 1969.
double day(double t) { return std::floor(t / kMsPerDay); }

// Day number of 1 January of year y. The three floors count the leap days since 1970: for 2000 it
// is 365 * 30 + 7 - 0 + 0 = 10957.
double dayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double timeFromYear(double y) { return dayFromYear(y) * kMsPerDay; }

bool isLeap(double y) { return safeFmod(y, 4) == 0 && (safeFmod(y, 100) != 0 || safeFmod(y, 400) == 0); }

// Binary search between bounds that come from treating all years as 366 or as 365 days long; the
// divisors swap for negative t so that lo stays the lower bound. For t at the start of 2000, day
// 10957 gives lo 1999 and hi 2001, and mid 2000 is returned at once. NaN fails the loop test and
// comes back as NaN.
double yearFromTime(double t) {
  const double d = day(t);
  double lo = (t < 0 ? std::floor(d / 365) : std::floor(d / 366)) + 1970;
  double hi = (t < 0 ? std::ceil(d / 366) : std::ceil(d / 365)) + 1970;
  while (lo < hi) {
    const double mid = truncTowardZero((lo + hi) / 2);
    if (t >= timeFromYear(mid)) {
      lo = mid + 1;
      // The year is found when t lies between the starts of mid and mid + 1; otherwise the search
      // goes on above mid.
      if (t < timeFromYear(mid + 1)) return mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

const uint16_t* tableOf(double year) { return kDaysBeforeMonth[isLeap(year) ? 1 : 0]; }

double dayWithinYear(double t, double year) { return day(t) - dayFromYear(year); }

// Compares the zero-based day of the year with the start of each following month. Day 59 is below
// 60 in a leap year, so it is February, but not below 59 in a common year, so it is March. NaN
// fails every comparison and ends as 11, so callers must test for NaN themselves.
double monthFromTime(double t) {
  const double year = yearFromTime(t);
  const double d = dayWithinYear(t, year);
  const uint16_t* table = tableOf(year);
  for (int m = 0; m <= 10; ++m) {
    if (d < table[m + 1]) return m;
  }
  return 11;
}

double dateFromTime(double t) {
  const double year = yearFromTime(t);
  const double month = monthFromTime(t);
  return dayWithinYear(t, year) - tableOf(year)[int(month)] + 1;
}

// Day 0 was a Thursday, which is 4 when Sunday is 0.
double weekDay(double t) { return mod(day(t) + 4, 7); }
double hoursOf(double t) { return mod(std::floor((t + 0.5) / 3600000.0), 24); }
double minutesOf(double t) { return mod(std::floor(t / 60000.0), 60); }
double secondsOf(double t) { return mod(std::floor(t / 1000.0), 60); }
double millisOf(double t) { return mod(t, 1000); }

double makeTime(double h, double m, double s, double ms) {
  return truncTowardZero(h) * 3600000.0 + truncTowardZero(m) * 60000.0 + truncTowardZero(s) * 1000.0 +
         truncTowardZero(ms);
}

// Months outside 0 to 11 carry into the year: month -1 becomes 11 of the year before, month 14
// becomes 2 of the year after. The day may lie outside its month as well: day 0 of March 2000
// gives 60 + 0 - 1 = 59 days into the year, 29 February.
double makeDay(double y, double m, double d) {
  y = truncTowardZero(y);
  m = truncTowardZero(m);
  d = truncTowardZero(d);
  const double mn = std::floor(mod(m, 12));
  // A NaN month must stop here, before it is cast to a table index.
  if (!(mn >= 0 && mn <= 11)) return kNaN;
  const double year = y + std::floor(m / 12);
  return dayFromYear(year) + tableOf(year)[int(mn)] + d - 1;
}

// The limit is 100 million days on either side of 1970. Adding 0.0 turns a negative zero, such as
// the truncation of -0.5, into plain zero.
double timeClip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return kNaN;
  return truncTowardZero(t) + 0.0;
}

double localTime(double t) { return t + localTza(t) + daylightSavingTa(t); }

// Whether the calendar can read `t`: the constructor stores any number, but
// the year search never ends for magnitudes far past the time range.
bool inTimeRange(double t) { return std::fabs(t) <= 8.64e15; }

// Undoes localTime in two steps: the standard offset is looked up as if the local value were UTC,
// the daylight part at the already shifted value. For noon in summer in a zone one hour ahead,
// 12:00 becomes 11:00 and then 10:00.
double utcOf(double local) {
  const double shifted = local - localTza(local);
  return shifted - daylightSavingTa(shifted);
}

// The seven number positions of a call and which of them were given.
struct DateArguments {
  double value[7];
  bool present[7];
  int32_t count = 0;  ///< present positions
};

// Reading stops at the first undefined argument, and the positions after it keep their defaults
// even if given. The defaults are day 1 and zeros when building a date, and NaN for setters, so
// that a missing value makes the result invalid.
void collectArguments(LegacyNativeCall* call, bool withDefaults, DateArguments* out) {
  for (int i = 0; i < 7; ++i) {
    out->value[i] = withDefaults ? (i == 2 ? 1.0 : 0.0) : kNaN;
    out->present[i] = false;
  }
  LegacyRuntime& rt = *call->runtime;
  for (int i = 0; i < 7 && i < call->argc; ++i) {
    if (legacyHeld(call->args[i]) == kLegacyUndefined) break;
    out->value[i] = rt.toNumber(call->args[i]);
    out->present[i] = true;
    out->count = i + 1;
  }
}

double makeDateFromPositions(const DateArguments& a) {
  double year = a.value[0];
  // Also applies to negative years: 99 becomes 1999 and -1 becomes 1899, while setYear in setField
  // shifts only 0 to 99.
  if (year < 100) year += 1900;
  return makeDay(year, a.value[1], a.value[2]) * kMsPerDay +
         makeTime(a.value[3], a.value[4], a.value[5], a.value[6]);
}

// Takes the version of the calling movie where there is one, then the player's, and last the
// runtime's own.
int32_t callSwfVersion(LegacyNativeCall* call) {
  LegacyClipHost* host = call->runtime->clipHost();
  if (call->callingMovie && host) return host->swfVersion(static_cast<SwfContent*>(call->callingMovie));
  if (Player* player = call->runtime->player()) return player->effectiveSwfVersion();
  return call->runtime->version().executingVersion;
}

double readClock(LegacyNativeCall* call) {
  Player* player = call->runtime->player();
  const int32_t jitter = player ? player->timerJitter() : 0;
  if (jitter <= 0) return currentTimeMillisDouble();
  // Busy-waits around the read hide the clock's exact phase from content.
  uint64_t draw = 0, rest = 0;
  randomTicksBelow(uint64_t(jitter), &draw, &rest);
  spinWaitTicks(draw);
  const double now = roundHalfUp(currentTimeMillisDouble());
  spinWaitTicks(rest);
  return now;
}

// A Date's time value lives in the bits of its native data, as the AMF
// bridge and the file reference's dates already keep it (0.0 is no data).
double timeOf(LegacyObject* o) {
  // Copies sizeof(double) bytes, so a pointer has to be as wide as a double here and in setTimeOf.
  double t = 0;
  void* bits = o->nativeData();
  std::memcpy(&t, &bits, sizeof t);
  return t;
}

void setTimeOf(LegacyObject* o, double t) {
  void* bits = nullptr;
  std::memcpy(&bits, &t, sizeof t);
  o->setNativeData(bits);
}

void storeNewDate(LegacyObject* o, double value) {
  // The value is stored as it is, even out of range. The kind is what dispatch checks before it
  // treats the native data as a time.
  setTimeOf(o, value);
  o->setKind(LegacyKind::kDate);
}

void construct(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  // Called without new, Date makes no object and gives the current time as text.
  if (!call->construct) {
    PryleString text;
    format(text, 3, readClock(call));
    call->result = rt.string(text.text() ? text.text() : "");
    return;
  }
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  // Only a bare object or an existing date may take a time value; the native data of other kinds
  // is left alone.
  if (!self || !(self->isBareObject() || self->kind() == LegacyKind::kDate)) return;
  DateArguments a;
  collectArguments(call, true, &a);
  double value;
  // The count is of arguments before the first undefined, so new Date(2000, undefined, 5) has a
  // count of 1 and means 2000 milliseconds, not the year 2000.
  if (a.count == 0) {
    value = readClock(call);
    // Without timer jitter the clock value may carry a fraction; from version 8 on it is rounded
    // to whole milliseconds.
    if (callSwfVersion(call) >= 8) value = std::floor(value + 0.5);
  } else if (a.count == 1) {
    value = a.value[0];
  } else {
    value = utcOf(makeDateFromPositions(a));
  }
  storeNewDate(self, value);
}

double getField(uint32_t method, double t) {
  switch (method) {
    case 0: return yearFromTime(t);
    case 1: return yearFromTime(t) - 1900;
    case 2: return monthFromTime(t);
    case 3: return dateFromTime(t);
    case 4: return weekDay(t);
    case 5: return hoursOf(t);
    case 6: return minutesOf(t);
    case 7: return secondsOf(t);
    default: return millisOf(t);
  }
}

// Setters 9-15 and 20 on t0 (local or UTC fields); the new value before
// the conversion back and the clip.
double setField(uint32_t method, double t0, const DateArguments& a, int32_t swfVersion) {
  // Optional arguments fall back to the field the date already has. The first argument is read
  // directly, so leaving it out yields NaN and an invalid date, except for the month.
  auto arg = [&](int i, double current) { return a.present[i] ? a.value[i] : current; };
  auto withinDay = [&](double dayNumber) {
    double rest = safeFmod(t0, kMsPerDay);
    // Before 1970 the remainder is negative: one hour before 1970 gives -3600000, which becomes
    // 82800000, or 23:00, from version 8 on. Older content keeps the negative remainder, counted
    // back from the start of the new day.
    if (rest < 0 && swfVersion >= 8) rest += kMsPerDay;
    return dayNumber * kMsPerDay + rest;
  };
  switch (method) {
    case 9:
    case 20: {
      double year = a.value[0];
      if (method == 20 && year >= 0 && year <= 99) year += 1900;
      return withinDay(makeDay(year, arg(1, monthFromTime(t0)), arg(2, dateFromTime(t0))));
    }
    case 10: {
      double month = a.value[0];
      if (std::isnan(month)) month = 0;
      const double year = yearFromTime(t0);
      double date = arg(1, dateFromTime(t0));
      // From version 7 on, a month set without a day keeps the date inside that month: 31 January
      // 2001 set to month 1 gives 28 February. Older content lets it run over to 3 March. The
      // check on month also keeps the table index in range.
      if (swfVersion >= 7 && !a.present[1] && month >= 0 && month <= 11 && date >= 1 && date <= 31) {
        const uint16_t* table = tableOf(year);
        const int m = int(month);
        const double days = table[m + 1] - table[m];
        if (date > days) date = days;
      }
      return withinDay(makeDay(year, month, date));
    }
    case 11:
      return withinDay(makeDay(yearFromTime(t0), monthFromTime(t0), a.value[0]));
    // The day part is added back whole, and hours past 23 carry over: hour 25 is 01:00 of the next
    // day.
    case 12:
      return makeTime(a.value[0], arg(1, minutesOf(t0)), arg(2, secondsOf(t0)), arg(3, millisOf(t0))) +
             day(t0) * kMsPerDay;
    case 13:
      return makeTime(hoursOf(t0), a.value[0], arg(1, secondsOf(t0)), arg(2, millisOf(t0))) + day(t0) * kMsPerDay;
    case 14:
      return makeTime(hoursOf(t0), minutesOf(t0), a.value[0], arg(1, millisOf(t0))) + day(t0) * kMsPerDay;
    default:
      return makeTime(hoursOf(t0), minutesOf(t0), secondsOf(t0), a.value[0]) + day(t0) * kMsPerDay;
  }
}

}  // namespace

void format(PryleString& text, int32_t form, double t) {
  if (form < 0 || form > 3) return;
  // Must come before any calendar call, because the year search needs a value in range.
  if (!inTimeRange(t)) t = kNaN;
  const double l = std::isnan(t) ? t : localTime(t);
  // monthFromTime answers 11 for NaN, which would pass the check below, so an invalid time is
  // marked with -1 instead.
  const double checkMonth = std::isnan(l) ? -1 : monthFromTime(l);
  const double checkDay = std::isnan(l) ? -1 : weekDay(l);
  if (!(checkMonth >= 0 && checkMonth <= 11) || !(checkDay >= 0 && checkDay <= 6)) {
    text.append("Invalid Date");
    return;
  }
  auto i32 = [](double d) { return int32_t(d); };
  switch (form) {
    case 0:
      text.appendFormat("%d-%2-%2-%2-%2-%2", i32(yearFromTime(t)), i32(monthFromTime(t)) + 1, i32(dateFromTime(t)),
                        i32(hoursOf(t)), i32(minutesOf(t)), i32(secondsOf(t)));
      return;
    case 1:
      text.appendFormat("%d-%2-%2", i32(yearFromTime(t)), i32(monthFromTime(t)) + 1, i32(dateFromTime(t)));
      return;
    case 2:
      text.appendFormat("%2:%2:%2", i32(hoursOf(t)), i32(minutesOf(t)), i32(secondsOf(t)));
      return;
    default: {
      // Whole minutes ahead of GMT. The sign is printed apart from the magnitude: -210 gives 3 and
      // 30, so the text reads GMT-0330.
      const int32_t offset = i32(truncTowardZero((l - t) / 60000.0));
      const int32_t magnitude = offset < 0 ? -offset : offset;
      // The names are three letters each in one string, so weekday 4 starts at character 12,
      // "Thu".
      text.appendFormat("%3 %3 %d %2:%2:%2 GMT%c%2%2 %d", kWeekdayNames + 3 * i32(weekDay(l)),
                        kMonthNames + 3 * i32(monthFromTime(l)), i32(dateFromTime(l)), i32(hoursOf(l)),
                        i32(minutesOf(l)), i32(secondsOf(l)), offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60,
                        i32(yearFromTime(l)));
      return;
    }
  }
}

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  // Handled before the kind check below, since the object under construction is usually not a date
  // yet.
  if (index == 256) {
    construct(call);
    return;
  }
  DateArguments a;
  if (index == 257) {
    collectArguments(call, true, &a);
    // The fields are taken as UTC, so there is no utcOf here, unlike in the constructor. With
    // fewer than two arguments the result is left untouched.
    if (a.count >= 2) call->result = rt.number(makeDateFromPositions(a));
    return;
  }
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!self || self->kind() != LegacyKind::kDate) return;
  collectArguments(call, false, &a);
  const bool utc = index >= 128;
  const uint64_t method = utc ? index - 128 : index;
  const double stored = timeOf(self);
  // getTime and the clipping indices see the stored value as it is.
  const double t = inTimeRange(stored) ? stored : kNaN;
  // Indices 144 to 146 clip the stored value in place and return it. They must be caught before
  // the switch, where methods 16 to 18 mean something else.
  if (utc && method >= 16 && method <= 18) {
    setTimeOf(self, timeClip(stored));
    call->result = rt.number(timeOf(self));
    return;
  }
  if (utc && method > 20) return;
  switch (method) {
    case 16:
      call->result = rt.number(stored);
      return;
    case 17:
      setTimeOf(self, timeClip(a.value[0]));
      call->result = rt.number(timeOf(self));
      return;
    case 18:
      // Positive west of Greenwich: a zone one hour ahead of UTC gives -60.
      call->result = rt.number(std::isnan(t) ? t : (t - localTime(t)) / 60000.0);
      return;
    case 19: {
      PryleString text;
      format(text, 3, t);
      call->result = rt.string(text.text() ? text.text() : "");
      return;
    }
    default:
      break;
  }
  if (method <= 8) {
    if (std::isnan(t)) {
      call->result = rt.number(t);
      return;
    }
    call->result = rt.number(getField(uint32_t(method), utc ? t : localTime(t)));
    return;
  }
  if ((method >= 9 && method <= 15) || method == 20) {
    // Fields are edited in the time the caller sees; only the non-UTC forms need the way back
    // through utcOf. Clipping comes last, so a result out of range is stored as NaN.
    const double t0 = utc ? t : localTime(t);
    double value = setField(uint32_t(method), t0, a, callSwfVersion(call));
    if (!utc) value = utcOf(value);
    setTimeOf(self, timeClip(value));
    call->result = rt.number(timeOf(self));
  }
}

}  // namespace ldate

double legacyDateLocalTime(double t) { return ldate::localTime(t); }
double legacyDateUtc(double local) { return ldate::utcOf(local); }
double legacyDateYearFromTime(double t) { return ldate::yearFromTime(t); }
void formatLegacyDate(PryleString& text, int32_t form, double t) { ldate::format(text, form, t); }
void legacyDateDispatcher(LegacyNativeCall* call) { ldate::dispatch(call); }

void ensureLegacyDateNatives() {
  static std::once_flag once;
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyDateClassId, &legacyDateDispatcher); });
}

void installLegacyDateClass(LegacyRuntime& rt) {
  ensureLegacyDateNatives();
  LegacyObject* global = rt.global();
  if (!global) return;
  // Every global starts with a placeholder "Date" that objects are linked
  // to; it becomes the class, so dates made before keep their prototype.
  LegacySlot* held = global->findMemberByCString("Date");
  LegacyObject* cls = held ? legacyObjectOf(held->value) : nullptr;
  // Already installed on this runtime, so a second call changes nothing.
  if (cls && cls->nativeFunction() == &legacyDateDispatcher) return;
  LegacyObject* proto = nullptr;
  if (cls && cls->nativeFunction() == &legacyEmptyDispatcher) {
    LegacySlot* p = cls->findMemberByCString("prototype");
    proto = p ? legacyObjectOf(p->value) : nullptr;
  }
  // No usable placeholder: a new constructor function is made, and its own prototype is the one to
  // fill.
  if (!proto) {
    LegacyValue made = kLegacyUndefined;
    makeLegacyNativeFunction(rt, kLegacyDateClassId, 256, true, &made);
    cls = legacyObjectOf(made);
    LegacySlot* p = cls ? cls->findMemberByCString("prototype") : nullptr;
    proto = p ? legacyObjectOf(p->value) : nullptr;
    if (!proto) return;
  }
  // Holds a reference to the class while its members are set, until the global holds it.
  LegacyObjectRef keep(cls);
  // A placeholder becomes the constructor in place: it needs both this dispatcher and the
  // constructor's index, 256, as its native data.
  cls->setNativeFunction(&legacyDateDispatcher);
  cls->setNativeData(reinterpret_cast<void*>(uintptr_t(256)));
  static const LegacyNativeMethod kMethods[] = {
      {"getFullYear", 0},         {"getYear", 1},           {"getMonth", 2},           {"getDate", 3},
      {"getDay", 4},              {"getHours", 5},          {"getMinutes", 6},         {"getSeconds", 7},
      {"getMilliseconds", 8},     {"setFullYear", 9},       {"setMonth", 10},          {"setDate", 11},
      {"setHours", 12},           {"setMinutes", 13},       {"setSeconds", 14},        {"setMilliseconds", 15},
      {"getTime", 16},            {"setTime", 17},          {"getTimezoneOffset", 18}, {"toString", 19},
      {"setYear", 20},            {"getUTCFullYear", 128},  {"getUTCYear", 129},       {"getUTCMonth", 130},
      {"getUTCDate", 131},        {"getUTCDay", 132},       {"getUTCHours", 133},      {"getUTCMinutes", 134},
      {"getUTCSeconds", 135},     {"getUTCMilliseconds", 136}, {"setUTCFullYear", 137}, {"setUTCMonth", 138},
      {"setUTCDate", 139},        {"setUTCHours", 140},     {"setUTCMinutes", 141},    {"setUTCSeconds", 142},
      {"setUTCMilliseconds", 143},
  };
  for (const LegacyNativeMethod& m : kMethods) {
    LegacyValue f = kLegacyUndefined;
    makeLegacyNativeFunction(rt, kLegacyDateClassId, m.index, false, &f);
    // Hidden from enumeration, so a for-in loop over a date does not list the methods.
    proto->setMemberByCString(m.name, f, LegacyAttribute::kDontEnum);
  }
  LegacyValue utc = kLegacyUndefined;
  makeLegacyNativeFunction(rt, kLegacyDateClassId, 257, false, &utc);
  cls->setMemberByCString("UTC", utc, LegacyAttribute::kDontEnum);
  global->setMemberByCString("Date", rt.fromObject(cls), LegacyAttribute::kDontEnum);
}

}  // namespace qz::legacy
