// The Date and TimeZone classes through the real builtin library: the
// constructor by argument count, Date called as a function, the statics,
// the set methods' argument rules, the accessors, the prototype functions'
// receiver checks, TimeZone's statics and errors, and Date.localTimeZone.
// The process zone is America/New_York for every test (five hours west in
// winter), set through TZ and restored after.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "memory/platform/VmPlatform.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/date/TimeZoneClass.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/text/TextWriter.h"

namespace qz {
namespace {

// 10957 days of 86400000 ms after the 1970 epoch: thirty years, seven of them leap years.
constexpr double kJan1st2000Utc = 946684800000.0;
constexpr double kFiveHours = 5 * 3600000.0;

// Every expected local time below depends on this fixture's zone. SetUp fixes TZ before the base
// world starts, and TearDown puts the process back as it was, so neither the zone nor an override
// carries over into the next test.
class DateClassTest : public test::BuiltinWorld {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Kept apart from the text, so that a TZ that was unset is removed again in TearDown instead
    // of being set to an empty string.
    hadTz_ = old != nullptr;
    // The text is copied because setenv below may invalidate the pointer getenv returned.
    if (old) oldTz_ = old;
    setenv("TZ", "America/New_York", 1);
    // The C library's zone data follows a changed TZ only once it is read again.
    tzset();
    BuiltinWorld::SetUp();
  }
  void TearDown() override {
    // Drops any zone a test assigned to Date.localTimeZone, even if that test ended before
    // clearing it. Done while the world still exists.
    setLocalTimeZoneOverride(nullptr);
    BuiltinWorld::TearDown();
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  ScriptValue date(Args args) { return construct(BuiltinClass::Date, args); }
  double timeOf(ScriptValue d) { return number(callAs3(d, "getTime")); }
  ScriptValue dateClass() const { return classValue(BuiltinClass::Date); }
  ScriptValue zoneClass() const { return classValue(BuiltinClass::TimeZone); }
  ScriptValue undef() const { return kUndefinedValue; }
  ScriptValue null() const { return kNullObjectValue; }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

struct StringStream : OutputStream {
  std::string text;
  void writeText(const char* t) override { text += t; }
  void writeBytes(const char* bytes, size_t length) override { text.append(bytes, length); }
};

// NaN compares unequal to itself, so EXPECT_EQ could never pass for it.
void expectNaN(double v) { EXPECT_TRUE(std::isnan(v)) << v; }

TEST_F(DateClassTest, ConstructorWithOneArgument) {
  // Null converts to the number 0 and gives the epoch, while undefined converts to NaN and gives
  // an invalid date.
  EXPECT_EQ(timeOf(date({null()})), 0);
  expectNaN(timeOf(date({undef()})));
  expectNaN(timeOf(date({s("")})));
  // A time value may lie at most 8.64e15 ms from the epoch. The sum is still below 2^53, so the
  // extra millisecond is not lost to rounding.
  expectNaN(timeOf(date({num(8.64e15 + 1)})));
  EXPECT_EQ(timeOf(date({num(1.9)})), 1);
  EXPECT_EQ(timeOf(date({s("Jan 2 2000 UTC")})), kJan1st2000Utc + 86400000);
  // A Date converts through valueOf.
  ScriptValue d = date({num(123456)});
  EXPECT_EQ(timeOf(date({d})), 123456);
  // The clock is read before the Date is made, so the Date can't be earlier. The one-minute bound
  // leaves room for a slow run.
  const double before = currentTimeMillisDouble();
  const double now = timeOf(date({}));
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 60000);
}

TEST_F(DateClassTest, ConstructorWithCalendarFields) {
  // Calendar fields are local: midnight in New York on January 1 is 05:00 UTC, hence the added
  // five hours.
  EXPECT_EQ(timeOf(date({num(2000), num(0)})), kJan1st2000Utc + kFiveHours);
  // Small years count from 1900: 99 gives 1999, and in the next check -1 gives 1899.
  EXPECT_EQ(number(callAs3(date({num(99), num(0)}), "getFullYear")), 1999);
  EXPECT_EQ(number(callAs3(date({num(-1), num(0)}), "getFullYear")), 1899);
  EXPECT_GT(timeOf(date({num(300000), num(0)})), 8.64e15);  // kept, not invalid
  // Arguments past the seventh are ignored, and no count error is raised.
  ScriptValue eight = date({num(2000), num(0), num(1), num(0), num(0), num(0), num(0), s("not a number")});
  // The eighth argument would turn the result into NaN if it were converted and used.
  EXPECT_EQ(timeOf(eight), kJan1st2000Utc + kFiveHours);
  expectNaN(timeOf(date({num(2000), s("x")})));
}

TEST_F(DateClassTest, CalledAsAFunctionGivesText) {
  ScriptValue v = callFunction(dateClass(), undef(), {num(0)});
  EXPECT_TRUE(isStringValue(v));
  // The argument 0 is not checked for in the text. The pattern stops after "-0", so it matches
  // GMT-0500 in winter and GMT-0400 in summer, whatever day the test runs.
  EXPECT_NE(text(v).find(" GMT-0"), std::string::npos) << text(v);
}

TEST_F(DateClassTest, StaticsParseAndUtc) {
  EXPECT_EQ(number(call(dateClass(), "UTC", {num(2000), num(0)})), kJan1st2000Utc);
  EXPECT_EQ(number(call(dateClass(), "UTC", {num(2000), num(0), num(1), num(0), num(0), num(0), num(0), num(99)})),
            kJan1st2000Utc);
  EXPECT_GT(number(call(dateClass(), "UTC", {num(300000), num(0)})), 8.64e15);
  // Unlike the constructor, which takes a single number as a time value, UTC with one argument
  // raises the argument count error.
  EXPECT_EQ(thrown([&] { call(dateClass(), "UTC", {num(2000)}); }).id, 1063);
  expectNaN(number(call(dateClass(), "parse", {undef()})));
  // Text without a zone is read as local time, so the result is one day plus the five-hour offset
  // after the constant.
  EXPECT_EQ(number(call(dateClass(), "parse", {s("Jan 2 2000")})), kJan1st2000Utc + 86400000 + kFiveHours);
  EXPECT_EQ(number(get(dateClass(), "length")), 7);
}

TEST_F(DateClassTest, SetMethodsCountTheArgumentsPassed) {
  ScriptValue d = date({num(2000), num(0), num(1), num(12)});
  // Hour 25 rolls over: January 1 becomes January 2 at 01:00 local, which is one day, one hour and
  // the zone offset past the constant.
  EXPECT_EQ(number(callAs3(d, "setHours", {num(25)})), kJan1st2000Utc + 86400000 + 3600000 + kFiveHours);
  ScriptValue m = date({num(2000), num(0), num(1)});
  expectNaN(number(callAs3(m, "setMinutes", {num(1), s("x")})));
  // The NaN is stored in the object as well as returned.
  expectNaN(timeOf(m));
  // The second argument lands in the hours slot before being ignored.
  ScriptValue dd = date({num(2000), num(0), num(1)});
  expectNaN(number(callAs3(dd, "setDate", {num(5), s("x")})));
  // With no argument a set method rebuilds the value from its own fields.
  ScriptValue same = date({num(2000), num(5), num(15), num(10)});
  const double before = timeOf(same);
  EXPECT_EQ(number(callAs3(same, "setMonth")), before);
  // The date was built with zero seconds and milliseconds, so setting them to 30 and 500 adds
  // exactly 30500.
  EXPECT_EQ(number(callAs3(same, "setUTCSeconds", {num(30), num(500)})), before + 30500);
}

TEST_F(DateClassTest, SetMethodsOnAnInvalidDate) {
  ScriptValue d = date({s("")});
  // Setting the year revives an invalid date, with the other fields as January 1, 00:00 local. The
  // month and hour setters below leave it invalid.
  EXPECT_EQ(number(callAs3(d, "setFullYear", {num(2000)})), kJan1st2000Utc + kFiveHours);
  ScriptValue e = date({s("")});
  expectNaN(number(callAs3(e, "setMonth", {num(1)})));
  expectNaN(number(callAs3(e, "setHours", {num(1)})));
  expectNaN(timeOf(e));
}

TEST_F(DateClassTest, SetTimeClips) {
  ScriptValue d = date({num(5)});
  expectNaN(number(callAs3(d, "setTime", {s("x")})));
  double zero = number(callAs3(d, "setTime", {num(-0.0)}));
  EXPECT_EQ(zero, 0);
  // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked separately to show that
  // negative zero became positive.
  EXPECT_FALSE(std::signbit(timeOf(d)));
  expectNaN(number(callAs3(d, "setTime", {num(8.64e15 + 1)})));
}

TEST_F(DateClassTest, AccessorsAndTexts) {
  ScriptValue d = date({num(kJan1st2000Utc)});
  EXPECT_EQ(number(get(d, "timezoneOffset")), 300);  // west of UTC is positive
  // Midnight UTC on January 1, 2000 is 19:00 on December 31, 1999 in New York, so the local and
  // UTC years differ.
  EXPECT_EQ(number(get(d, "fullYear")), 1999);
  EXPECT_EQ(number(get(d, "fullYearUTC")), 2000);
  EXPECT_EQ(number(get(d, "dayUTC")), 6);
  EXPECT_EQ(number(get(d, "hours")), 19);
  set(d, "hoursUTC", num(3));
  EXPECT_EQ(number(get(d, "time")), kJan1st2000Utc + 3 * 3600000);
  set(d, "time", num(0));
  EXPECT_EQ(text(callAs3(d, "toString")), "Wed Dec 31 19:00:00 GMT-0500 1969");
  EXPECT_EQ(text(callAs3(d, "toUTCString")), "Thu Jan 1 00:00:00 1970 UTC");
  EXPECT_EQ(text(callAs3(d, "toLocaleTimeString")), "07:00:00 PM");
  // toJSON ignores its argument and gives the same text as toString.
  EXPECT_EQ(text(call(d, "toJSON", {s("anything")})), text(callAs3(d, "toString")));
  EXPECT_EQ(text(call(d, "toString")), "Wed Dec 31 19:00:00 GMT-0500 1969");
  EXPECT_EQ(number(call(d, "valueOf")), 0);
  // The day of the week can be read but not assigned.
  EXPECT_TRUE(thrown([&] { set(d, "day", num(1)); }).thrown);
  EXPECT_EQ(text(callAs3(date({s("")}), "toDateString")), "Invalid Date");
}

TEST_F(DateClassTest, PrototypeFunctionsCheckTheirReceiver) {
  ScriptValue proto = get(dateClass(), "prototype");
  ScriptValue getTime = get(proto, "getTime");
  ScriptValue plain = construct(BuiltinClass::Object);
  EXPECT_EQ(thrown([&] { callFunction(getTime, plain); }).id, 1034);
  // A primitive receiver fails with the same error as an object that isn't a Date.
  EXPECT_EQ(thrown([&] { callFunction(get(proto, "setFullYear"), num(1), {num(2000)}); }).id, 1034);
  ScriptValue d = date({num(7)});
  EXPECT_EQ(number(callFunction(getTime, d)), 7);
  // The set functions pass the whole argument list on.
  EXPECT_EQ(number(callFunction(get(proto, "setUTCHours"), d, {num(1), num(2), num(3), num(4)})),
            3600000 + 120000 + 3000 + 4);
  expectNaN(number(callFunction(get(proto, "setUTCDate"), d, {num(5), s("x")})));
  // The prototype is itself an invalid date; its functions are hidden from for-in.
  EXPECT_EQ(text(call(proto, "toString")), "Invalid Date");
  EXPECT_FALSE(valueToBoolean(call(proto, "propertyIsEnumerable", {s("getTime")})));
}

TEST_F(DateClassTest, NewDateObjectAndDebugText) {
  // The constructor turns this same number into NaN; newDateObject does no range check.
  DateObject* d = newDateObject(top(), 8.64e15 + 1);  // held exactly as given
  EXPECT_EQ(d->timeValue(), 8.64e15 + 1);
  d->setTimeValue(0);
  EXPECT_EQ(timeOf(d->toValue()), 0);
  EXPECT_EQ(DateObject::ofValue(d->toValue()), d);
  EXPECT_EQ(DateObject::ofValue(construct(BuiltinClass::Object)), nullptr);
  StringStream out;
  TextWriter writer(&out);
  d->debugPrint(writer);
  char address[32];
  // The expected address is the whole script value word in hexadecimal, taken from toValue()
  // rather than from the pointer d.
  std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(d->toValue()));
  EXPECT_EQ(out.text, std::string("<Wed Dec 31 19:00:00 GMT-0500 1969>@") + address);
}

TEST_F(DateClassTest, TimeZoneStatics) {
  EXPECT_EQ(get(zoneClass(), "getTimeZone"), get(zoneClass(), "getTimeZone"));
  // An unknown name gives null and raises no error.
  EXPECT_TRUE(isNullValue(call(zoneClass(), "getTimeZone", {s("Nowhere/Special")})));
  EXPECT_TRUE(isNullValue(call(zoneClass(), "getTimeZone", {s("../../etc/passwd")})));
  // A null name selects the system zone, which here is the one SetUp put in TZ.
  ScriptValue system = call(zoneClass(), "getTimeZone", {kNullStringValue});
  EXPECT_EQ(text(get(system, "displayName")), "America/New_York");
  ScriptValue tokyo = call(zoneClass(), "getTimeZone", {s("Asia/Tokyo")});
  EXPECT_EQ(text(get(tokyo, "displayName")), "Asia/Tokyo");
  EXPECT_FALSE(valueToBoolean(get(tokyo, "usesDaylightSavings")));
  EXPECT_EQ(number(get(tokyo, "rawOffset")), 9 * 3600000);
  EXPECT_EQ(number(get(tokyo, "daylightSavingsOffset")), 0);
  EXPECT_EQ(number(call(tokyo, "getOffset", {date({num(0)})})), 9 * 3600000);
  BuiltinWorld::Thrown t = thrown([&] { call(tokyo, "getOffset", {null()}); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 2007);
  // A TimeZone made with new has no zone.
  ScriptValue bare = construct(BuiltinClass::TimeZone);
  EXPECT_TRUE(isNullValue(get(bare, "displayName")));
  EXPECT_EQ(number(get(bare, "rawOffset")), 0);
  EXPECT_EQ(number(call(bare, "getOffset", {date({num(0)})})), 0);
}

TEST_F(DateClassTest, AvailableNamesAreCachedAndSortedWithoutCase) {
  ScriptValue names = get(zoneClass(), "availableTimeZoneNames");
  EXPECT_EQ(get(zoneClass(), "availableTimeZoneNames"), names);
  const double n = number(get(names, "length"));
  // Stops the test on a short list, since the order check in the loop would pass trivially on an
  // empty one.
  ASSERT_GT(n, 300);
  std::string previous;
  bool sawBerlin = false;
  for (uint32_t i = 0; i < uint32_t(n); ++i) {
    std::string name = text(get(names, std::to_string(i).c_str()));
    std::string lower;
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LE(previous, lower) << name;
    previous = lower;
    sawBerlin |= name == "Europe/Berlin";
  }
  EXPECT_TRUE(sawBerlin);
}

TEST_F(DateClassTest, LocalTimeZoneOverridesEveryDate) {
  EXPECT_TRUE(isNullValue(get(dateClass(), "localTimeZone")));
  ScriptValue tokyo = call(zoneClass(), "getTimeZone", {s("Asia/Tokyo")});
  set(dateClass(), "localTimeZone", tokyo);
  EXPECT_EQ(get(dateClass(), "localTimeZone"), tokyo);
  ScriptValue d = date({num(0)});
  EXPECT_EQ(text(callAs3(d, "toString")), "Thu Jan 1 09:00:00 GMT+0900 1970");
  // Tokyo is east of UTC, so the sign is negative: 9 hours of 60 minutes.
  EXPECT_EQ(number(get(d, "timezoneOffset")), -540);
  // Midnight in Tokyo comes nine hours before midnight UTC, so the offset is subtracted.
  EXPECT_EQ(timeOf(date({num(2000), num(0)})), kJan1st2000Utc - 9 * 3600000);
  set(dateClass(), "localTimeZone", null());
  EXPECT_TRUE(isNullValue(get(dateClass(), "localTimeZone")));
  // The date was made while the Tokyo zone was set, yet prints in New York time: it holds only a
  // time value, and the zone is applied when the text is made.
  EXPECT_EQ(text(callAs3(d, "toString")), "Wed Dec 31 19:00:00 GMT-0500 1969");
}

}  // namespace
}  // namespace qz
