// Date arithmetic without a VM: calendar fields, composition, local time
// (the process zone through the C library and the override zone), the
// seven text forms and the parser, against node's values in
// date_fixtures.inc (generated under fixed process zones), and the zones of
// the system zone database.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/date/TimeZonePlatform.h"

namespace qz {
namespace {

#include "date_fixtures.inc"

// Sets the process zone for one test and restores the previous one.
class ScopedProcessZone {
 public:
  // TZ belongs to the whole process, so no other thread may be reading the environment while this
  // runs.
  explicit ScopedProcessZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    // The C library caches its zone rules; without this call a conversion could still use the
    // previous zone.
    tzset();
  }
  ~ScopedProcessZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from an empty one, which the C library can treat differently, so the
  // destructor can restore either.
  bool hadOld_ = false;
  std::string old_;
};

// Installs an override zone for one test and removes it after.
class ScopedOverride {
 public:
  // An unknown zone loads as null, which installs no override at all, so tests that depend on the
  // zone check zone() first.
  explicit ScopedOverride(const char* zone) : zone_(PlatformTimeZone::load(zone)) { setLocalTimeZoneOverride(zone_); }
  ~ScopedOverride() {
    // The override is removed before the reference is given up, so it never names a zone this
    // object has already released.
    setLocalTimeZoneOverride(nullptr);
    if (zone_) zone_->release();
  }
  PlatformTimeZone* zone() const { return zone_; }

 private:
  // Holds the reference that load returned; null when the load failed.
  PlatformTimeZone* zone_;
};

// Relies on the returned count and not on a terminator. Narrowing each unit to char is enough
// because the expected texts are ASCII.
std::string textOf(double t, int32_t kind) {
  char16_t units[kDateTextCapacity];
  int32_t n = formatDateUnits(t, kind, units);
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += char(units[i]);
  return out;
}

// Meant for ASCII text, as each char is widened on its own; a test with other characters builds
// its UTF-16 string directly.
double parse(const char* text) {
  std::u16string units;
  for (const char* p = text; *p; ++p) units += char16_t(*p);
  return parseDateUnits(units.data(), int32_t(units.size()));
}

// NaN is unequal to itself, so an expected NaN needs its own check.
void expectSameTime(double expected, double actual, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
  } else {
    EXPECT_EQ(expected, actual) << what;
  }
}

TEST(DateCalendarTest, ClipTruncatesAndBoundsTheRange) {
  // The limit is 100000000 days of 86400000 ms each, and the limit itself is still valid. One more
  // millisecond is exactly representable in a double, so the next line really tests the step
  // beyond it.
  EXPECT_EQ(dateTimeClip(8.64e15), 8.64e15);
  EXPECT_TRUE(std::isnan(dateTimeClip(8.64e15 + 1)));
  EXPECT_TRUE(std::isnan(dateTimeClip(-8.64e15 - 1)));
  EXPECT_TRUE(std::isnan(dateTimeClip(INFINITY)));
  EXPECT_TRUE(std::isnan(dateTimeClip(NAN)));
  // -0.0 compares equal to 0, so only the sign bit can show that the result is positive zero.
  EXPECT_FALSE(std::signbit(dateTimeClip(-0.0)));
  EXPECT_FALSE(std::signbit(dateTimeClip(-0.5)));
  EXPECT_EQ(dateTimeClip(1.9), 1);
  // Truncation goes toward zero; rounding down would give -2.
  EXPECT_EQ(dateTimeClip(-1.9), -1);
}

TEST(DateCalendarTest, MakeFunctionsGiveNaNForNonFiniteInput) {
  EXPECT_TRUE(std::isnan(makeTimeValue(NAN, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(makeTimeValue(0, 0, INFINITY, 0)));
  EXPECT_TRUE(std::isnan(makeDayNumber(2000, NAN, 1)));
  EXPECT_TRUE(std::isnan(makeDayNumber(-INFINITY, 0, 1)));
  EXPECT_TRUE(std::isnan(makeDateValue(1, NAN)));
  // 3600000 + 2 * 60000 + 3 * 1000 + 4 = 3723004.
  EXPECT_EQ(makeTimeValue(1, 2, 3, 4), 3723004);
  // Months count from 0 and days of the month from 1, so these arguments name the epoch day,
  // number 0.
  EXPECT_EQ(makeDayNumber(1970, 0, 1), 0);
  EXPECT_TRUE(std::isnan(composeDateValue(true, NAN, 0, 1, 0, 0, 0, 0)));
}

TEST(DateCalendarTest, LeapYearsFollowTheGregorianRule) {
  // Day 11016 times 86400000 ms, which is 29 February 2000: the year divides by 400, so it keeps
  // its leap day.
  EXPECT_EQ(yearFromTime(951782400000), 2000);
  EXPECT_EQ(monthFromTime(951782400000), 1);
  EXPECT_EQ(dateFromTime(951782400000), 29);
  // 1 March follows 28 February in 1900 and 2100.
  EXPECT_EQ(makeDayNumber(1900, 1, 29), makeDayNumber(1900, 2, 1));
  // An excess day runs on into the next month, so day 29 of a 28-day February equals 1 March.
  EXPECT_EQ(makeDayNumber(2100, 1, 29), makeDayNumber(2100, 2, 1));
  EXPECT_NE(makeDayNumber(2000, 1, 29), makeDayNumber(2000, 2, 1));
}

TEST(DateCalendarTest, UtcCompositionMatchesTheReference) {
  for (const UtcComposeCase& c : kUtcCompose) {
    const double* f = c.f;
    // The first argument selects UTC; the seven numbers are year, month, day, hours, minutes,
    // seconds and milliseconds.
    double t = composeDateValue(true, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    expectSameTime(c.t, t, "UTC(" + std::to_string(f[0]) + ", " + std::to_string(f[1]) + ", ...)");
  }
  // Beyond the clipped range the value stays as computed.
  EXPECT_GT(composeDateValue(true, 300000, 0, 1, 0, 0, 0, 0), 8.64e15);
}

TEST(DateCalendarTest, UtcFieldsOfEveryInstant) {
  // UTC fields do not depend on a zone, so the instants of the first zone serve without setting
  // TZ.
  for (size_t i = 0; i < kZones[0].instantCount; ++i) {
    const InstantCase& c = kZones[0].instants[i];
    SCOPED_TRACE(c.t);
    EXPECT_EQ(yearFromTime(c.t), c.utc[0]);
    EXPECT_EQ(monthFromTime(c.t), c.utc[1]);
    EXPECT_EQ(dateFromTime(c.t), c.utc[2]);
    EXPECT_EQ(weekDayFromTime(c.t), c.utc[3]);
    EXPECT_EQ(hoursFromTime(c.t), c.utc[4]);
    EXPECT_EQ(minutesFromTime(c.t), c.utc[5]);
    EXPECT_EQ(secondsFromTime(c.t), c.utc[6]);
    EXPECT_EQ(msFromTime(c.t), c.utc[7]);
    EXPECT_EQ(textOf(c.t, kDateTextUtc), c.text[kDateTextUtc]);
  }
}

// Local fields, offsets, text forms, local composition and parsing, with
// the process zone set through TZ.
class DateProcessZoneTest : public ::testing::TestWithParam<size_t> {};

TEST_P(DateProcessZoneTest, LocalTimeMatchesTheReference) {
  const ZoneFixture& z = kZones[GetParam()];
  // Must be set before the first conversion below and stays in force until the test returns.
  ScopedProcessZone zone(z.zone);
  for (size_t i = 0; i < z.instantCount; ++i) {
    const InstantCase& c = z.instants[i];
    // Instants without a local reference are skipped here; the zone database test still checks
    // their offsets.
    if (!c.hasLocal) continue;
    SCOPED_TRACE(std::string(z.zone) + " " + std::to_string(c.t));
    const double local = localTimeFromUtc(c.t);
    // The local value is the instant shifted by the offset, so the same field functions that read
    // UTC also read local time.
    EXPECT_EQ(yearFromTime(local), c.loc[0]);
    EXPECT_EQ(monthFromTime(local), c.loc[1]);
    EXPECT_EQ(dateFromTime(local), c.loc[2]);
    EXPECT_EQ(weekDayFromTime(local), c.loc[3]);
    EXPECT_EQ(hoursFromTime(local), c.loc[4]);
    EXPECT_EQ(minutesFromTime(local), c.loc[5]);
    // The sign is UTC minus local: zones east of Greenwich give negative minutes.
    EXPECT_EQ(localTimezoneOffsetMinutes(c.t), c.tzo);
    for (int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(textOf(c.t, kind), c.text[kind]) << "kind " << kind;
  }
}

TEST_P(DateProcessZoneTest, LocalCompositionMatchesTheReference) {
  const ZoneFixture& z = kZones[GetParam()];
  ScopedProcessZone zone(z.zone);
  for (size_t i = 0; i < z.localCount; ++i) {
    const double* f = z.local[i].f;
    // With false the fields are read as local time, so gaps and repeated hours of the zone affect
    // the result.
    double t = composeDateValue(false, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    expectSameTime(z.local[i].t, t,
                   std::string(z.zone) + " " + std::to_string(f[0]) + "-" + std::to_string(f[1]) + "-" +
                       std::to_string(f[2]) + " " + std::to_string(f[3]) + ":" + std::to_string(f[4]));
  }
}

TEST_P(DateProcessZoneTest, ParserMatchesTheReference) {
  const ZoneFixture& z = kZones[GetParam()];
  // A text that names no zone is read as local time, so the expected values hold only under this
  // zone.
  ScopedProcessZone zone(z.zone);
  for (size_t i = 0; i < z.parseCount; ++i) {
    expectSameTime(z.parse[i].t, parse(z.parse[i].text), std::string(z.zone) + " \"" + z.parse[i].text + "\"");
  }
}

TEST_P(DateProcessZoneTest, FullFormsParseBackToTheirValue) {
  const ZoneFixture& z = kZones[GetParam()];
  ScopedProcessZone zone(z.zone);
  for (size_t i = 0; i < z.instantCount; ++i) {
    const InstantCase& c = z.instants[i];
    // 8e12 ms is about 253 years, so the round trip covers roughly 1717 to 2223.
    if (!c.hasLocal || std::fabs(c.t) > 8e12) continue;
    // The text forms carry no milliseconds. Flooring also works before 1970: -1500 becomes -2000,
    // where truncation would give -1000.
    const double whole = std::floor(c.t / 1000) * 1000;
    for (int32_t kind : {kDateTextFull, kDateTextLocale, kDateTextUtc}) {
      std::string text = textOf(whole, kind);
      EXPECT_EQ(parse(text.c_str()), whole) << z.zone << " \"" << text << "\"";
    }
    // The date-only forms name local midnight; the time-only forms no date.
    const double midnight =
        composeDateValue(false, yearFromTime(localTimeFromUtc(whole)), monthFromTime(localTimeFromUtc(whole)),
                         dateFromTime(localTimeFromUtc(whole)), 0, 0, 0, 0);
    EXPECT_EQ(parse(textOf(whole, kDateTextDate).c_str()), midnight) << z.zone;
    EXPECT_EQ(parse(textOf(whole, kDateTextLocaleDate).c_str()), midnight) << z.zone;
    EXPECT_TRUE(std::isnan(parse(textOf(whole, kDateTextTime).c_str())));
    EXPECT_TRUE(std::isnan(parse(textOf(whole, kDateTextLocaleTime).c_str())));
  }
}

TEST_P(DateProcessZoneTest, ZoneDatabaseOffsetsMatchTheReference) {
  const ZoneFixture& z = kZones[GetParam()];
  PlatformTimeZone* zone = PlatformTimeZone::load(z.zone);
  // Stops here on a failed load, as the lines below use the pointer.
  ASSERT_NE(zone, nullptr) << z.zone;
  EXPECT_EQ(zone->name(), z.zone);
  for (size_t i = 0; i < z.instantCount; ++i) {
    // Offsets are milliseconds to add to UTC, the opposite sign of localTimezoneOffsetMinutes.
    EXPECT_EQ(zone->offsetAt(z.instants[i].t), z.instants[i].zoneMs) << z.zone << " " << z.instants[i].t;
  }
  zone->release();
}

// The override zone replaces the process zone for every conversion; local
// time is the zone's full offset at the instant.
TEST_P(DateProcessZoneTest, OverrideZoneGivesTheZonesLocalTime) {
  const ZoneFixture& z = kZones[GetParam()];
  // A process zone of UTC makes a conversion that bypasses the override stand out in any zone with
  // a nonzero offset.
  ScopedProcessZone process("UTC");
  ScopedOverride override(z.zone);
  ASSERT_NE(override.zone(), nullptr);
  for (size_t i = 0; i < z.instantCount; ++i) {
    const InstantCase& c = z.instants[i];
    SCOPED_TRACE(std::string(z.zone) + " " + std::to_string(c.t));
    const double local = localTimeFromUtc(c.t);
    EXPECT_EQ(local, c.t + c.zoneMs);
    if (c.hasLocal) {
      EXPECT_EQ(dateFromTime(local), c.loc[2]);
      EXPECT_EQ(hoursFromTime(local), c.loc[4]);
      // The texts must equal those produced under the process zone, so both sources of local time
      // share one set of references.
      for (int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(textOf(c.t, kind), c.text[kind]) << "kind " << kind;
    }
  }
}

// The parameter is an index into kZones, so a zone added to the fixtures gets its tests without a
// change here.
INSTANTIATE_TEST_SUITE_P(Zones, DateProcessZoneTest, ::testing::Range<size_t>(0, std::size(kZones)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = kZones[info.param].zone;
                           for (char& ch : name) {
                             // Test names may not contain a slash: "America/New_York" becomes
                             // "America_New_York".
                             if (ch == '/') ch = '_';
                           }
                           return name;
                         });

TEST(DateCalendarTest, SkippedLocalHourMapsOneHourLater) {
  ScopedProcessZone zone("America/New_York");
  // 2024-03-10: clocks go from 02:00 to 03:00.
  EXPECT_EQ(composeDateValue(false, 2024, 2, 10, 2, 30, 0, 0), composeDateValue(false, 2024, 2, 10, 3, 30, 0, 0));
  // Ties the result to an absolute instant, 03:30 at UTC-4 being 07:30 UTC; the comparison above
  // would also hold if both sides were wrong alike.
  EXPECT_EQ(composeDateValue(false, 2024, 2, 10, 3, 30, 0, 0), composeDateValue(true, 2024, 2, 10, 7, 30, 0, 0));
  // 2024-11-03: 01:30 happens twice; the standard-time reading is taken.
  EXPECT_EQ(composeDateValue(false, 2024, 10, 3, 1, 30, 0, 0), composeDateValue(true, 2024, 10, 3, 6, 30, 0, 0));
}

// Daylight saving of half an hour: local clocks move by 30 minutes, not by
// a whole hour.
TEST(DateCalendarTest, HalfHourDaylightSavingMovesClocksByItsOwnAmount) {
  // Standard time here is UTC+10:30 and daylight time UTC+11. The skipped 02:15, read with the
  // standard offset, is 15:45 UTC the day before, the same instant as 02:45 daylight time.
  ScopedProcessZone zone("Australia/Lord_Howe");
  const double summer = composeDateValue(true, 2024, 0, 15, 0, 0, 0, 0);
  const double winter = composeDateValue(true, 2024, 6, 15, 0, 0, 0, 0);
  // January is summer in the southern hemisphere, so this is the daylight value, 11 * 60 = 660
  // minutes east.
  EXPECT_EQ(localTimezoneOffsetMinutes(summer), -660);
  EXPECT_EQ(localTimezoneOffsetMinutes(winter), -630);
  EXPECT_EQ(textOf(summer, kDateTextTime), "11:00:00 GMT+1100");
  // 2024-10-06: 02:00 standard becomes 02:30 daylight time; 02:15 does not exist.
  EXPECT_EQ(composeDateValue(false, 2024, 9, 6, 2, 15, 0, 0), composeDateValue(false, 2024, 9, 6, 2, 45, 0, 0));
}

// The override differs from the process zone on a repeated hour. Taken as a UTC instant, 01:30
// lies before the change at 06:00 UTC, so the offset is -4 hours and the result 05:30 UTC; the
// process zone gives 06:30 for the same reading.
TEST(DateCalendarTest, OverrideLooksTheOffsetUpAtTheLocalReading) {
  ScopedProcessZone process("UTC");
  ScopedOverride override("America/New_York");
  // Read as an instant, 01:30 on 2024-11-03 is still in daylight time.
  EXPECT_EQ(utcFromLocalTime(composeDateValue(true, 2024, 10, 3, 1, 30, 0, 0)),
            composeDateValue(true, 2024, 10, 3, 5, 30, 0, 0));
  EXPECT_EQ(composeDateValue(false, 2024, 6, 1, 12, 0, 0, 0), composeDateValue(true, 2024, 6, 1, 16, 0, 0, 0));
  EXPECT_EQ(textOf(0, kDateTextFull), "Wed Dec 31 19:00:00 GMT-0500 1969");
}

TEST(DateCalendarTest, TextOfInvalidAndFarDates) {
  for (int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(textOf(NAN, kind), "Invalid Date");
  ScopedProcessZone zone("UTC");
  // The last and first valid instants; a negative year prints with its sign.
  EXPECT_EQ(textOf(8.64e15, kDateTextUtc), "Sat Sep 13 00:00:00 275760 UTC");
  EXPECT_EQ(textOf(-8.64e15, kDateTextFull), "Tue Apr 20 00:00:00 GMT+0000 -271821");
  // Kinds run from 0 to 6; any text for 7 would mean the formatter accepted an unknown kind.
  EXPECT_EQ(textOf(0, 7), "");
  // Unclipped values far beyond the range print within the buffer, or nothing.
  EXPECT_EQ(textOf(composeDateValue(true, 300000, 0, 1, 0, 0, 0, 0), kDateTextUtc), "Sat Jan 1 00:00:00 300000 UTC");
  // These values exceed what a 32-bit year can hold or come close to it. textOf formats into a
  // fixed stack array, so the text must stay below its capacity whatever the year.
  for (double far : {composeDateValue(true, -2147483000.0, 0, 1, 0, 0, 0, 0), 1e300, -1e300, 6.8e19, -6.8e19}) {
    std::string text = textOf(far, kDateTextFull);
    EXPECT_LT(text.size(), size_t(kDateTextCapacity)) << far;
  }
}

TEST(DateCalendarTest, ParserEdgeCases) {
  ScopedProcessZone zone("UTC");
  EXPECT_TRUE(std::isnan(parseDateUnits(nullptr, 0)));
  // After the repeated PM the 13 is still taken as the seconds, and 12 PM stays hour 12.
  EXPECT_EQ(parse("Jan 1 2000 12:30 PM PM 13"), composeDateValue(true, 2000, 0, 1, 12, 30, 13, 0));
  // Here the seconds are already given, so the same trailing number has no field left and the
  // whole text fails.
  EXPECT_TRUE(std::isnan(parse("Jan 1 2000 12:30:15 PM 13")));
  EXPECT_TRUE(std::isnan(parse("Jan 1 2000 12:30 7:15")));
  // Digits beyond any range still give a value or NaN, never a fault.
  const double big = parse("Jan 1 99999999999999999999999999999999999999");
  // Either result is accepted; the point is that the oversized number is handled without a crash.
  EXPECT_TRUE(std::isnan(big) || big > 0) << big;
  std::u16string wide = u"Jan 1 2000 \u00e9t";
  // A letter outside ASCII makes the whole text invalid, even after a complete date.
  EXPECT_TRUE(std::isnan(parseDateUnits(wide.data(), int32_t(wide.size()))));
}

TEST(DateZoneDatabaseTest, UnknownAndUnsafeNamesGiveNoZone) {
  // None of these names a zone: they are unknown, empty, absolute, climb out of the directory or
  // contain a control character, and the last two are tables stored beside the zone files.
  for (const char* name : {"Nowhere/Special", "", "../zoneinfo/UTC", "/etc/passwd", "Europe/../../../etc/passwd",
                           "Europe/Berlin\n", "iso3166.tab", "zone.tab"}) {
    PlatformTimeZone* z = PlatformTimeZone::load(name);
    EXPECT_EQ(z, nullptr) << name;
    // Reached only when the expectation above failed; it returns the reference so that the failure
    // does not also leak.
    if (z) z->release();
  }
}

TEST(DateZoneDatabaseTest, SampledOffsetsAndDaylightFlag) {
  PlatformTimeZone* utc = PlatformTimeZone::load("UTC");
  ASSERT_NE(utc, nullptr);
  EXPECT_FALSE(utc->usesDaylightSavings());
  EXPECT_EQ(utc->rawOffset(), 0);
  EXPECT_EQ(utc->daylightSavingsOffset(), 0);
  utc->release();
  PlatformTimeZone* tokyo = PlatformTimeZone::load("Asia/Tokyo");
  ASSERT_NE(tokyo, nullptr);
  // Japan observed daylight time around 1950, so the flag cannot simply mean that a zone ever had
  // it.
  EXPECT_FALSE(tokyo->usesDaylightSavings());
  EXPECT_EQ(tokyo->rawOffset(), 9 * 3600000);
  // Zones without daylight time report 0 here, not their standard offset.
  EXPECT_EQ(tokyo->daylightSavingsOffset(), 0);
  tokyo->release();
  PlatformTimeZone* berlin = PlatformTimeZone::load("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  EXPECT_TRUE(berlin->usesDaylightSavings());
  EXPECT_EQ(berlin->rawOffset(), 3600000);
  // This is the full offset during daylight time, 2 hours, and not the single hour added to
  // rawOffset.
  EXPECT_EQ(berlin->daylightSavingsOffset(), 7200000);
  // The epoch falls in winter, so the standard offset of one hour applies, and toUtc takes it off
  // again.
  EXPECT_EQ(berlin->toLocal(0), 3600000);
  EXPECT_EQ(berlin->toUtc(3600000), 0);
  berlin->release();
}

TEST(DateZoneDatabaseTest, SystemZoneFollowsTz) {
  ScopedProcessZone zone("Europe/Berlin");
  PlatformTimeZoneService* service = PlatformTimeZoneService::create();
  // A null name asks for the system zone, which TZ determines here.
  PlatformTimeZone* z = service->createZone(nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->name(), "Europe/Berlin");
  z->release();
  std::vector<std::string> names;
  service->knownNames(&names);
  EXPECT_GT(names.size(), 300u);
  bool sawBerlin = false;
  for (const std::string& n : names) {
    // Accumulates over the list, as the order of the names is not relied on.
    sawBerlin |= n == "Europe/Berlin";
    // rfind with start 0 matches at the beginning only, so a result of 0 means the name has this
    // prefix. Those directories repeat the same zones and must not be listed.
    EXPECT_NE(n.rfind("posix/", 0), 0u) << n;
    EXPECT_NE(n.rfind("right/", 0), 0u) << n;
  }
  EXPECT_TRUE(sawBerlin);
  delete service;
}

// The override is process-wide: worker threads convert while another
// thread replaces it. Each conversion sees one whole zone or none, and no
// zone is freed while in use.
TEST(DateZoneDatabaseTest, OverrideReplacementIsSafeAcrossThreads) {
  // Without an override the offset is then 0, one of the three values the readers accept. TZ
  // changes only while no reader runs: it is set before they start and restored after they are
  // joined.
  ScopedProcessZone process("UTC");
  PlatformTimeZone* tokyo = PlatformTimeZone::load("Asia/Tokyo");
  PlatformTimeZone* berlin = PlatformTimeZone::load("Europe/Berlin");
  ASSERT_TRUE(tokyo && berlin);
  std::vector<std::thread> readers;
  // Each reader counts in its own element, so no lock is needed; the totals are read after the
  // joins.
  std::vector<int> bad(4, 0);
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([r, &bad] {
      for (int i = 0; i < 20000; ++i) {
        double off = localTimeFromUtc(0);
        // Only UTC, Tokyo and Berlin offsets at the epoch are possible; anything else would come
        // from a half-replaced zone.
        if (off != 0 && off != 9 * 3600000.0 && off != 3600000.0) ++bad[size_t(r)];
      }
    });
  }
  // Cycles through none, Tokyo and Berlin, so installing, replacing and removing all happen while
  // the readers convert.
  for (int i = 0; i < 20000; ++i) setLocalTimeZoneOverride(i % 3 == 0 ? nullptr : (i % 3 == 1 ? tokyo : berlin));
  for (std::thread& t : readers) t.join();
  // The last pass, i = 19999, has remainder 1 and leaves Tokyo installed, so the override must be
  // cleared before the counts are checked.
  setLocalTimeZoneOverride(nullptr);
  for (int b : bad) EXPECT_EQ(b, 0);
  // Only the reference from load may remain: a higher count means the override or a reader kept
  // one, a lower one that too many were released.
  EXPECT_EQ(tokyo->refCount(), 1);
  EXPECT_EQ(berlin->refCount(), 1);
  tokyo->release();
  berlin->release();
}

}  // namespace
}  // namespace qz
