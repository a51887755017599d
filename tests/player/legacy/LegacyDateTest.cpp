// The AS1/AS2 Date class through its dispatcher (class 103): a table of
// method numbers, argument conversions and results, and the local fields,
// zone offsets and texts of a few thousand times checked against Python's
// datetime with zoneinfo under fixed zones, transitions included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "memory/base/PryleString.h"
#include "memory/platform/VmPlatform.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyDate.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy::date_test {
namespace {

// Calls the Date natives mostly by method number, filling a native call record by hand, and
// compares the number, text or stored time that results with fixed values. A ZoneScope comes first
// in a test, since local fields follow the process zone, and a DateRig then supplies a runtime of
// a chosen SWF version and keeps the dates it makes alive. The time lies in a Date's native data
// as the bits of a double, which some tests read or write directly to get round the constructor.
// The later tests replace the wall clock, and the last one runs a Python script per zone and
// replays its tab-separated rows.
const double kNaN = std::nan("");

// The process zone for one test, put back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied into a string before setenv runs, because the pointer getenv returns may not survive
    // a change to the variable.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    // The C library may keep the zone it has already loaded, so it is told to read TZ again.
    tzset();
  }
  ~ZoneScope() {
    // An unset TZ and an empty one can mean different zones, so a variable that was absent is
    // removed and not set to an empty text.
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> saved_;
};

struct DateRig {
  explicit DateRig(int32_t swfVersion = 10) {
    ensureLegacyDateNatives();
    rt.setRootVersion(swfVersion);
  }
  // The arguments are taken by value, so the pointer in the call record stays valid until the
  // native returns. A null self becomes an undefined this, which is how the static UTC function
  // and Date called as a plain function are reached.
  LegacyValue call(LegacyObject* self, uint32_t index, std::vector<LegacyValue> args, bool construct = false) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = construct;
    c.thisValue = self ? rt.fromObject(self) : kLegacyUndefined;
    c.index = index;
    // The dispatcher is looked up by class id and writes its answer into the same record, from
    // which it is returned.
    legacyNativeDispatcher(kLegacyDateClassId)(&c);
    return c.result;
  }
  // A Date made by the constructor from number arguments.
  LegacyObject* make(std::vector<double> fields) {
    LegacyObject* o = rt.newObject();
    // The reference is held before the constructor runs, so a collection cannot take the object
    // while the test still uses the raw pointer.
    keep.emplace_back(o);
    std::vector<LegacyValue> args;
    for (double f : fields) args.push_back(rt.number(f));
    // Index 256 with the construct flag initialises the bare object in place, so the call's result
    // is not needed.
    call(o, 256, args, true);
    return o;
  }
  double num(LegacyObject* self, uint32_t index, std::vector<double> fields = {}) {
    std::vector<LegacyValue> args;
    for (double f : fields) args.push_back(rt.number(f));
    LegacyValue v = call(self, index, args);
    // An undefined result becomes -12345, a value no row expects from a real method, so that "no
    // answer" stays distinct from the NaN of an invalid date.
    return v == kLegacyUndefined ? -12345.0 : rt.toNumber(v);
  }
  std::string text(LegacyObject* self, uint32_t index = 19) { return rt.toText(call(self, index, {})); }
  LegacyRuntime rt;
  // Declared after rt and therefore destroyed before it: the references are released while the
  // runtime still exists.
  std::vector<LegacyObjectRef> keep;
};

// The time value in the bits of a Date's native data (the layer's one layout).
double timeBits(LegacyObject* d) {
  double t = 0;
  void* bits = d->nativeData();
  // The pointer is not an address here but eight bytes of a double, so they are copied as bytes; a
  // numeric conversion would change the value. This relies on a pointer being as wide as a double.
  std::memcpy(&t, &bits, sizeof t);
  return t;
}
// Writes the time with no clipping or truncation, so a test can start from 9e15 or 1.5, which
// setTime would alter.
void setTimeBits(LegacyObject* d, double t) {
  void* bits = nullptr;
  std::memcpy(&bits, &t, sizeof t);
  d->setNativeData(bits);
}

// NaN compares unequal to itself, so two NaNs are matched explicitly; an invalid date could not be
// expected otherwise.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// One method call on a Date of time value `start`: its result and the stored value after.
struct MethodRow {
  const char* what;
  int32_t swfVersion;
  double start;
  uint32_t index;
  std::vector<double> args;
  double result;
  // For the getters this equals start, which shows that reading changes nothing; for the setters
  // it equals result.
  double stored;
};

// The last day of a 31-day month in a leap year. Moving it to February gives 29 February
// (1078012800000) when the day is clamped, and 2 March (1078185600000) when the two surplus days
// roll over.
const double kJan31_2004 = 1075507200000.0;  // 2004-01-31T00:00:00Z

TEST(LegacyDateTest, MethodTableInUtc) {
  ZoneScope zone("UTC");
  const double t2005 = 1118918096789.0;  // 2005-06-16T10:34:56.789Z, a Thursday
  // Adding 128 to a local field method's index gives its UTC counterpart: 5 and 133 read the hour,
  // 12 and 140 set it. Indices 144 and 146 do not follow 16 and 18 in this way; both clip the
  // stored time. Months count from 0, so 5 is June.
  const std::vector<MethodRow> rows = {
      {"getFullYear", 10, t2005, 0, {}, 2005, t2005},
      {"two-digit year getter", 10, t2005, 1, {}, 105, t2005},
      {"getMonth", 10, t2005, 2, {}, 5, t2005},
      {"getDate", 10, t2005, 3, {}, 16, t2005},
      {"getDay", 10, t2005, 4, {}, 4, t2005},
      {"getHours", 10, t2005, 5, {}, 10, t2005},
      {"getMinutes", 10, t2005, 6, {}, 34, t2005},
      {"getSeconds", 10, t2005, 7, {}, 56, t2005},
      {"getMilliseconds", 10, t2005, 8, {}, 789, t2005},
      {"getUTCHours", 10, t2005, 133, {}, 10, t2005},
      {"getTime", 10, t2005, 16, {}, t2005, t2005},
      {"getTimezoneOffset", 10, t2005, 18, {}, 0, t2005},
      {"getter of an invalid date", 10, kNaN, 0, {}, kNaN, kNaN},
      {"offset of an invalid date", 10, kNaN, 18, {}, kNaN, kNaN},
      {"setTime", 10, t2005, 17, {0}, 0, 0},
      {"setTime clips past 8.64e15", 10, t2005, 17, {8.64e15 + 1}, kNaN, kNaN},
      {"setTime truncates", 10, t2005, 17, {-1.75}, -1, -1},
      {"setMonth(1) on 31 January clamps from SWF 7", 7, kJan31_2004, 10, {1}, 1078012800000.0, 1078012800000.0},
      {"setMonth(1) on 31 January rolls in SWF 6", 6, kJan31_2004, 10, {1}, 1078185600000.0, 1078185600000.0},
      {"setMonth with a given date does not clamp", 8, kJan31_2004, 10, {1, 31}, 1078185600000.0, 1078185600000.0},
      {"setMonth(NaN) sets January", 8, t2005, 10, {kNaN}, 1105871696789.0, 1105871696789.0},
      {"setHours(NaN) stores NaN", 8, t2005, 12, {kNaN}, kNaN, kNaN},
      {"setHours() stores NaN", 8, t2005, 12, {}, kNaN, kNaN},
      {"setHours keeps the other fields", 8, t2005, 12, {0}, 1118882096789.0, 1118882096789.0},
      {"setHours with minutes", 8, t2005, 140, {1, 2}, 1118883776789.0, 1118883776789.0},
      {"setMinutes", 8, t2005, 13, {0, 0, 0}, 1118916000000.0, 1118916000000.0},
      {"setSeconds", 8, t2005, 14, {1.9}, 1118918041789.0, 1118918041789.0},
      {"setMilliseconds", 8, t2005, 143, {1000}, 1118918097000.0, 1118918097000.0},
      {"setDate(0) is the last of May", 8, t2005, 11, {0}, 1117535696789.0, 1117535696789.0},
      {"setFullYear", 8, t2005, 9, {2000, 1, 29}, 951820496789.0, 951820496789.0},
      {"two-digit year setter 99", 8, t2005, 20, {99}, 929529296789.0, 929529296789.0},
      {"two-digit year setter 2001", 8, t2005, 148, {2001}, 992687696789.0, 992687696789.0},
      {"setFullYear(NaN)", 8, t2005, 9, {kNaN}, kNaN, kNaN},
      {"setFullYear on an invalid date", 8, kNaN, 9, {2000, 0, 1}, kNaN, kNaN},
      {"setTime on an invalid date", 8, kNaN, 17, {5}, 5, 5},
      {"index 144 clips and stores", 8, 1.5, 144, {}, 1, 1},
      {"index 146 clips an overlarge value", 8, 9e15, 146, {}, kNaN, kNaN},
      {"an unknown index does nothing", 8, t2005, 21, {1}, -12345.0, t2005},
      {"an unknown UTC index does nothing", 8, t2005, 149, {1}, -12345.0, t2005},
  };
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A new runtime for each row, because the SWF version belongs to the runtime and some rows
    // differ in nothing else.
    DateRig rig(row.swfVersion);
    LegacyObject* d = rig.make({0});
    // Values outside the clip are stored directly.
    setTimeBits(d, row.start);
    // The operand after the stream operator is evaluated on failure alone, so in a passing row the
    // method runs once and the stored value below is that of a single call.
    EXPECT_TRUE(same(rig.num(d, row.index, row.args), row.result)) << rig.num(d, row.index, row.args);
    EXPECT_TRUE(same(timeBits(d), row.stored));
  }
}

TEST(LegacyDateTest, DayBasedSettersKeepANegativeTimeOfDayOnlyBeforeSwf8) {
  ZoneScope zone("UTC");
  // 1969-12-31T12:00:00Z: t mod one day is -12 h.
  for (int32_t version : {7, 8}) {
    DateRig rig(version);
    LegacyObject* d = rig.make({-43200000.0});
    const double got = rig.num(d, 139, {31});
    // 31 December 1969 begins at -86400000. From version 8 the time of day is taken as +12 h, and
    // the sum is -43200000 again. In version 7 it stays at -12 h, and the result is -129600000,
    // one day earlier.
    EXPECT_EQ(got, version >= 8 ? -43200000.0 : -43200000.0 - 86400000.0) << version;
  }
}

TEST(LegacyDateTest, ConstructorUtcAndConversions) {
  ZoneScope zone("UTC");
  DateRig rig(8);
  // A year below 100 counts from 1900, negative years included.
  EXPECT_EQ(rig.num(nullptr, 257, {99, 0}), 915148800000.0);
  // 1900 - 5 is 1895, whose first day lies 27393 days before 1970.
  EXPECT_EQ(rig.num(nullptr, 257, {-5, 0}), -2366755200000.0);
  EXPECT_EQ(rig.num(nullptr, 257, {2000, 0, 1, 12, 30, 15, 250}), 946729815250.0);
  // UTC with only a year, or with an undefined second argument, stays undefined.
  EXPECT_EQ(rig.call(nullptr, 257, {rig.rt.number(2000)}), kLegacyUndefined);
  // The defined third argument does not help: the undefined month alone decides the result.
  EXPECT_EQ(rig.call(nullptr, 257, {rig.rt.number(2000), kLegacyUndefined, rig.rt.number(3)}), kLegacyUndefined);
  // Strings and booleans go through the number conversion.
  EXPECT_EQ(rig.rt.toNumber(rig.call(nullptr, 257, {rig.rt.string("2000"), rig.rt.string("1"), kLegacyTrue})),
            949363200000.0);
  // One argument is stored unchanged; 3 599 999.5 reads as hour 1, minute 59.
  LegacyObject* d = rig.make({3599999.5});
  // The half millisecond survives, unlike in setTime, which truncates its argument.
  EXPECT_EQ(rig.num(d, 16), 3599999.5);
  // The value is half a millisecond short of 01:00, and the hour already reads 1 while the minute
  // has not rolled over to 0.
  EXPECT_EQ(rig.num(d, 133), 1);
  EXPECT_EQ(rig.num(d, 134), 59);
  EXPECT_EQ(d->kind(), LegacyKind::kDate);
  // Two or more are local fields.
  LegacyObject* e = rig.make({2005, 0});
  // The missing day defaults to 1 and the missing time to midnight, giving 1 January 2005.
  EXPECT_EQ(rig.num(e, 16), 1104537600000.0);
  // Re-running the constructor replaces the block.
  std::vector<LegacyValue> again = {rig.rt.number(7)};
  rig.call(e, 256, again, true);
  EXPECT_EQ(rig.num(e, 16), 7);
  // Only bare objects and Dates are made Dates; methods on others do nothing.
  LegacyObject* array = rig.rt.newArray();
  // Objects taken straight from the runtime are not in the rig's keep list, so they need a
  // reference of their own.
  LegacyObjectRef keep(array);
  rig.call(array, 256, again, true);
  EXPECT_EQ(array->kind(), LegacyKind::kArray);
  EXPECT_EQ(rig.call(array, 16, {}), kLegacyUndefined);
  LegacyObject* plain = rig.rt.newObject();
  LegacyObjectRef keepPlain(plain);
  EXPECT_EQ(rig.call(plain, 0, {}), kLegacyUndefined);
  // Called as a function: the text of the current time.
  const std::string now = rig.rt.toText(rig.call(nullptr, 256, {}));
  // The real clock is read here, so the zone part is the one piece of the text that can be
  // foretold.
  EXPECT_NE(now.find(" GMT+0000 "), std::string::npos) << now;
  // An invalid date's text.
  LegacyObject* bad = rig.make({kNaN});
  EXPECT_EQ(rig.text(bad), "Invalid Date");
}

TEST(LegacyDateTest, TextsOfTheFourForms) {
  // Zone names of the Etc group carry the POSIX sign, the reverse of the usual one, so minus one
  // lies east of Greenwich.
  ZoneScope zone("Etc/GMT-1");  // one hour east, no daylight saving
  DateRig rig;
  LegacyObject* d = rig.make({0});
  EXPECT_EQ(rig.text(d), "Thu Jan 1 01:00:00 GMT+0100 1970");
  // Index 147 is 19 + 128, yet it gives the same local text and not a UTC one.
  EXPECT_EQ(rig.text(d, 147), "Thu Jan 1 01:00:00 GMT+0100 1970");
  // The offset is UTC minus local time in minutes, hence negative east of Greenwich.
  EXPECT_EQ(rig.num(d, 18), -60);
  const struct {
    int32_t form;
    const char* text;
  } forms[] = {{0, "2005-06-16-10-34-56"}, {1, "2005-06-16"}, {2, "10:34:56"}, {4, ""}};
  for (const auto& f : forms) {
    PryleString s;
    // The time is formatted as it stands, with no zone applied: 10:34:56 is its UTC reading,
    // although the process zone is an hour ahead.
    formatLegacyDate(s, f.form, 1118918096789.0);
    // The text pointer may be null for an empty result, and a std::string must not be built from
    // null.
    EXPECT_EQ(std::string(s.text() ? s.text() : ""), f.text) << f.form;
  }
  PryleString bad;
  formatLegacyDate(bad, 1, kNaN);
  EXPECT_EQ(std::string(bad.text()), "Invalid Date");
}

TEST(LegacyDateTest, InstalledClassReachesTheDispatcherThroughItsMembers) {
  ZoneScope zone("UTC");
  DateRig rig(8);
  // A date made before the class, as the AMF reader makes them: kind 8,
  // linked to the global placeholder, its time in the native data.
  LegacyObject* early = rig.rt.newObject();
  LegacyObjectRef keepEarly(early);
  early->setKind(LegacyKind::kDate);
  rig.rt.linkToGlobalClass(early, "Date");
  setTimeBits(early, 86400000.0);
  installLegacyDateClass(rig.rt);
  installLegacyDateClass(rig.rt);  // a second install changes nothing
  // 86400000 is 2 January 1970. The answer shows that an object linked by name before the class
  // existed finds the methods installed later.
  EXPECT_EQ(rig.rt.toNumber(rig.rt.callMethod(rig.rt.fromObject(early), "getUTCDate", nullptr, 0)), 2);

  LegacyValue cls = kLegacyUndefined;
  ASSERT_TRUE(rig.rt.getMemberByCString(rig.rt.global(), "Date", &cls));
  LegacyObject* d = rig.rt.newObject();
  LegacyObjectRef keep(d);
  LegacyValue proto = kLegacyUndefined;
  ASSERT_TRUE(rig.rt.getMemberByCString(legacyObjectOf(cls), "prototype", &proto));
  // The prototype is set by hand and the class then called with the construct flag, the two steps
  // that stand in for a script's "new Date(2005, 5, 16)".
  d->setPrototypeMember(proto);
  LegacyValue args[] = {rig.rt.number(2005), rig.rt.number(5), rig.rt.number(16)};
  rig.rt.callFunction(cls, rig.rt.fromObject(d), args, 3, true);
  const LegacyValue d2 = rig.rt.fromObject(d);
  EXPECT_EQ(rig.rt.toNumber(rig.rt.callMethod(d2, "getDate", nullptr, 0)), 16);
  EXPECT_EQ(rig.rt.toNumber(rig.rt.callMethod(d2, "getUTCYear", nullptr, 0)), 105);
  LegacyValue hour[] = {rig.rt.number(13)};
  rig.rt.callMethod(d2, "setUTCHours", hour, 1);
  EXPECT_EQ(rig.rt.toText(rig.rt.callMethod(d2, "toString", nullptr, 0)), "Thu Jun 16 13:00:00 GMT+0000 2005");
  // Midnight of 16 June, 1118880000000, plus 13 hours of 3600000 ms.
  EXPECT_EQ(timeBits(d), 1118926800000.0);
  LegacyValue utcArgs[] = {rig.rt.number(1970), rig.rt.number(0), rig.rt.number(2)};
  EXPECT_EQ(rig.rt.toNumber(rig.rt.callMethod(cls, "UTC", utcArgs, 3)), 86400000.0);
}

TEST(LegacyDateTest, DatesCrossTheAmfBridgeWithTheirTime) {
  ZoneScope zone("UTC");
  DateRig rig(8);
  LegacyAmfHostAdapter host(rig.rt);
  // A date the class made is what the bridge writes ...
  LegacyObject* made = rig.make({2005, 5, 16, 10, 34, 56, 789});
  // The date came from the constructor, so equal times show that class and bridge agree on where
  // the value is kept.
  EXPECT_EQ(host.wrap(made)->time(), 1118918096789.0);
  // ... and a date the bridge read answers the class's methods.
  LegacyAmfObject* read = host.newDate();
  read->setTime(951782400000.0);  // 2000-02-29
  // The AMF object is turned back into a runtime value, and the raw object behind it is passed to
  // the natives without ever meeting the constructor.
  LegacyObject* object = legacyObjectOf(host.fromAmf(LegacyAmfValue::ofObject(read)));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(rig.num(object, 131), 29);
  EXPECT_EQ(rig.num(object, 130), 1);
}

TEST(LegacyDateTest, ConstructorWithoutArgumentsReadsTheVirtualClock) {
  ZoneScope zone("UTC");
  struct Clock {
    static int64_t now(void*) { return 1118918096789; }
  };
  const WallClockOverride clock{&Clock::now, nullptr};
  setWallClockOverride(&clock);
  DateRig rig(8);
  LegacyObject* d = rig.make({});
  // Removed as soon as the date is made, so that later tests see the real clock; the check below
  // reads the stored time.
  setWallClockOverride(nullptr);
  EXPECT_EQ(rig.num(d, 16), 1118918096789.0);
}

TEST(LegacyDateTest, ClockReadUnderTimerJitterGivesTheClockRounded) {
  ZoneScope zone("UTC");
  struct Clock {
    static int64_t now(void*) { return 1118918096789; }
  };
  const WallClockOverride clock{&Clock::now, nullptr};
  test::PlayerWorld w;
  // 1000 microseconds are one millisecond and the clock returns whole milliseconds, so rounding to
  // that step must leave its value unchanged. The assertion that follows confirms that the setting
  // reached the player.
  w.globals.config.timerJitterMicroseconds = 1000;
  ASSERT_EQ(w.player().timerJitter(), 1000);
  DateRig rig(6);
  // The jitter setting belongs to the player, so the runtime has to be attached to it before the
  // clock is read.
  rig.rt.setPlayer(&w.player());
  setWallClockOverride(&clock);
  LegacyObject* d = rig.make({});
  // Date called as a function reads the clock itself, so this must also happen while the override
  // is in place.
  const std::string text = rig.rt.toText(rig.call(nullptr, 256, {}));
  setWallClockOverride(nullptr);
  rig.rt.setPlayer(nullptr);
  EXPECT_EQ(rig.num(d, 16), 1118918096789.0);
  EXPECT_EQ(text, "Thu Jun 16 10:34:56 GMT+0000 2005");
}

TEST(LegacyDateTest, ValuesBeyondTheTimeRangeReadAsInvalid) {
  ZoneScope zone("Europe/Berlin");
  DateRig rig(8);
  const double inf = std::numeric_limits<double>::infinity();
  // The one-argument constructor stores these unchanged; the calendar of
  // such values never ends its year search, so they read as invalid.
  for (double t : {1e300, -1e300, 1e20, 8.64e15 + 1, inf, -inf}) {
    SCOPED_TRACE(t);
    LegacyObject* d = rig.make({t});
    EXPECT_EQ(rig.num(d, 16), t);
    // Local and UTC getters are both covered, and the zone offset with them.
    for (uint32_t index : {0u, 2u, 3u, 4u, 5u, 8u, 18u, 128u, 133u}) EXPECT_TRUE(std::isnan(rig.num(d, index))) << index;
    EXPECT_EQ(rig.text(d), "Invalid Date");
    // A day setter cannot bring such a value back into range; it too gives NaN.
    EXPECT_TRUE(std::isnan(rig.num(d, 11, {1})));
  }
  // The edge itself still reads.
  LegacyObject* edge = rig.make({8.64e15});
  EXPECT_EQ(rig.num(edge, 128), 275760);
  // Local time is two hours past 8.64e15 here and still prints: the limit applies to the time
  // value, not to its local reading.
  EXPECT_EQ(rig.text(edge, 147), "Sat Sep 13 02:00:00 GMT+0200 275760");
}

// ---- Against Python's datetime and zoneinfo ------------------------------------------------------------

std::vector<std::vector<std::string>> pythonCases(const char* zone, int count, int seed) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const std::string path = testing::TempDir() + "legacy_date_cases_" + std::to_string(::getpid()) + ".txt";
  const std::string command = std::string("python3 '") + QZ_LEGACY_DATE_CASES + "' " + zone + " " +
                              std::to_string(count) + " " + std::to_string(seed) + " > '" + path + "'";
  // A fatal assertion needs a function returning void, so this one lets the code go on; the caller
  // then stops on too few rows.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    rows.push_back(fields);
  }
  std::remove(path.c_str());
  return rows;
}

class LegacyDateZoneTest : public testing::TestWithParam<const char*> {};

TEST_P(LegacyDateZoneTest, LocalFieldsOffsetsTextsAndLocalDatesMatchZoneinfo) {
  ZoneScope zone(GetParam());
  const auto rows = pythonCases(GetParam(), 1500, 104);
  // Stops the test when the script produced little or nothing, since the loop below would pass
  // over an empty list.
  ASSERT_GT(rows.size(), 2000u);
  DateRig rig(10);
  LegacyObject* d = rig.make({0});
  int getters = 0, made = 0, stable = 0, differing = 0, setters = 0, failures = 0;
  for (const auto& r : rows) {
    // Limits the output when a whole zone is wrong. The count is tested between rows, so one row
    // can still add several failures.
    if (failures > 10) break;
    // A G row holds the time, eight local fields in columns 2 to 9, the offset in 10 and the text
    // in 11.
    if (r[0] == "G" && r.size() == 12) {
      ++getters;
      const double t = std::stod(r[1]);
      rig.num(d, 17, {t});
      // Index 1, the two-digit year, is left out; the order must match the script's columns.
      const uint32_t getterIndices[] = {0, 2, 3, 4, 5, 6, 7, 8};
      for (int k = 0; k < 8; ++k) {
        const double want = std::stod(r[2 + k]);
        const double got = rig.num(d, getterIndices[k]);
        if (got != want) {
          ++failures;
          ADD_FAILURE() << "t=" << r[1] << " getter " << getterIndices[k] << " got " << got << " want " << want;
        }
      }
      const double offset = rig.num(d, 18);
      // An offset that includes seconds is a fraction of minutes, so it is compared with a
      // tolerance and not exactly.
      if (std::fabs(offset - std::stod(r[10])) > 1e-9) {
        ++failures;
        ADD_FAILURE() << "t=" << r[1] << " offset " << offset << " want " << r[10];
      }
      const std::string text = rig.text(d);
      if (text != r[11]) {
        ++failures;
        ADD_FAILURE() << "t=" << r[1] << " text " << text << " want " << r[11];
      }
    } else if (r[0] == "C" && r.size() == 11) {
      ++made;
      std::vector<double> f;
      for (int i = 1; i <= 7; ++i) f.push_back(std::stod(r[i]));
      LegacyObject* c = rig.make(f);
      const double got = rig.num(c, 16);
      const double part = std::stod(r[8]), python = std::stod(r[9]);
      // Drops the reference that make has just appended, so dates do not pile up over the rows;
      // the time has been read by then, and d stays at the front.
      rig.keep.pop_back();
      // Column 8 is the result expected of the class itself and must match near a transition too,
      // where column 9, zoneinfo's answer, may differ.
      if (got != part) {
        ++failures;
        ADD_FAILURE() << "local " << r[1] << "-" << r[2] << "-" << r[3] << " " << r[4] << ":" << r[5] << " got "
                      << got << " want " << part;
      }
      // Away from a transition the class's conversion is zoneinfo's; near
      // one it reads the zone at the local value taken as an instant.
      if (r[10] == "1") {
        ++stable;
        EXPECT_EQ(got, python) << r[1] << "-" << r[2] << "-" << r[3] << " " << r[4] << ":" << r[5];
      } else if (got != python) {
        // Counted for the report and not treated as a failure.
        ++differing;
      }
    } else if (r[0] == "S" && r.size() == 8) {
      // A local setter away from transitions lands where zoneinfo puts the
      // wall time it names.
      if (r[7] != "1") continue;
      ++setters;
      rig.num(d, 17, {std::stod(r[1])});
      std::vector<double> args = {std::stod(r[4]), std::stod(r[5])};
      // Both argument columns are always parsed, then cut to the count in column 3, because
      // passing a second argument can change what a setter does.
      args.resize(size_t(std::stoi(r[3])));
      const double got = rig.num(d, uint32_t(std::stoi(r[2])), args);
      if (got != std::stod(r[6])) {
        ++failures;
        ADD_FAILURE() << "t=" << r[1] << " setter " << r[2] << "(" << r[4] << ", " << r[5] << ") got " << got
                      << " want " << r[6];
      }
    }
  }
  // Rows of an unexpected type or width are skipped silently above; these minimums keep the test
  // from passing after checking too little.
  EXPECT_GT(getters, 1000);
  EXPECT_GT(setters, 500);
  EXPECT_GT(stable, 500);
  RecordProperty("differing_near_transitions", differing);
  std::printf("%s: %d times, %d local dates (%d away from transitions), %d differing from zoneinfo near one, %d "
              "local setters\n",
              GetParam(), getters, made, stable, differing, setters);
}

INSTANTIATE_TEST_SUITE_P(Zones, LegacyDateZoneTest,
                         testing::Values("America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "UTC"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             // Test names may hold letters, digits and underscores, so
                             // "Europe/Berlin" becomes "Europe_Berlin".
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qz::legacy::date_test
