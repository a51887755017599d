// The video encoding settings and the constant classes of video and the
// media pipeline, as scripts see them: the clamps of the setters, the
// profile and level checks with their errors, and every constant.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

// Drives the settings objects the way a script would and compares what they report with tables of
// expected values. Each test enters the player through test::inPlayer, makes an object or fetches
// a class by its index, calls a setter by its script name and reads the properties back by name.
// The small helpers turn C++ values into script values and back. Where a table tests a setter, one
// object serves all its rows, so a row sees the state of the row before unless the loop overwrites
// or resets it.
class VideoSettingsTest : public test::ApiMessagesTest {
 protected:
  // Takes a double so that a row can pass a fraction or NaN; the whole-number setters get their
  // arguments through intToValue.
  ScriptValue num(double d) { return doubleToValue(core, d); }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  // Gives the error as "Name: message" text, and an empty string when the body throws nothing,
  // which is how the accepted rows compare.
  std::string named(const std::function<void()>& body) { return thrown(body, Form::NameAndMessage); }
  // The class object itself and not an instance, because the constants are read from the class.
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

// A new VideoStreamSettings leaves every value to the source (-1) and
// names Sorenson; a new H264VideoStreamSettings starts at baseline 2.1.
TEST_F(VideoSettingsTest, NewSettingsLeaveEveryValueToTheSource) {
  test::inPlayer(world.player(), [&] {
    ScriptValue v = make(abc_apilib::kClass_VideoStreamSettings);
    for (const char* name : {"width", "height", "fps", "bandwidth", "quality", "keyFrameInterval"})
      EXPECT_EQ(number(v, name), -1) << name;
    EXPECT_EQ(text(get(v, "codec")), "Sorenson");
    ScriptValue h = make(abc_apilib::kClass_H264VideoStreamSettings);
    EXPECT_EQ(text(get(h, "codec")), "H264Avc");
    EXPECT_EQ(text(get(h, "profile")), "baseline");
    EXPECT_EQ(text(get(h, "level")), "2.1");
    EXPECT_EQ(number(h, "width"), -1);
    EXPECT_EQ(number(h, "keyFrameInterval"), -1);
  });
}

TEST_F(VideoSettingsTest, TheSettersClampToTheirRanges) {
  test::inPlayer(world.player(), [&] {
    ScriptValue v = make(abc_apilib::kClass_VideoStreamSettings);
    struct Mode {
      // Exactly -1 passes through; anything else is clamped, width and height to 1..1920 and fps
      // to 0..60. So -2 becomes 1 and 4000 becomes 1920, while an fps of -0.5 becomes 0 and does
      // not count as -1.
      double width, height, fps;
      double wantWidth, wantHeight, wantFps;
    } modes[] = {{0, -5, NAN, 1, 1, 0},          {4000, -1, 100, 1920, -1, 60}, {-1, 1920, -1, -1, 1920, -1},
                 {320, 240, -0.5, 320, 240, 0},  {1, 2, 29.97, 1, 2, 29.97},    {-2, 1921, 60, 1, 1920, 60}};
    for (const Mode& m : modes) {
      call(v, "setMode", {num(m.width), num(m.height), num(m.fps)});
      EXPECT_EQ(number(v, "width"), m.wantWidth) << m.width;
      EXPECT_EQ(number(v, "height"), m.wantHeight) << m.height;
      // An exact comparison: 29.97 must come back as the same double, which a detour through
      // single precision would break. NaN equals nothing, so the first row passes only if the
      // setter really stored 0.
      EXPECT_EQ(number(v, "fps"), m.wantFps) << m.fps;
    }
    struct Quality {
      // Quality is held to 0..100, while bandwidth only has a floor of 0: 2000000000 is kept. -1
      // stays -1 in both, but -2 becomes 0.
      int32_t bandwidth, quality, wantBandwidth, wantQuality;
    } qualities[] = {{-7, 250, 0, 100}, {-1, -1, -1, -1}, {0, -2, 0, 0}, {2000000000, 100, 2000000000, 100}, {5, 0, 5, 0}};
    for (const Quality& q : qualities) {
      call(v, "setQuality", {intToValue(q.bandwidth), intToValue(q.quality)});
      EXPECT_EQ(number(v, "bandwidth"), q.wantBandwidth) << q.bandwidth;
      EXPECT_EQ(number(v, "quality"), q.wantQuality) << q.quality;
    }
    struct Interval {
      // The range is 1..300 besides -1: 0 and -5 become 1, 1000 becomes 300, and 300 itself stays.
      int32_t set, want;
    } intervals[] = {{0, 1}, {1000, 300}, {-1, -1}, {-5, 1}, {48, 48}, {300, 300}};
    for (const Interval& k : intervals) {
      call(v, "setKeyFrameInterval", {intToValue(k.set)});
      EXPECT_EQ(number(v, "keyFrameInterval"), k.want) << k.set;
    }
  });
}

// The profile in any case; the level "1b" in any case, the others exactly
// as the constants write them; both kept as passed.
TEST_F(VideoSettingsTest, ProfileAndLevelAreCheckedAndKeptAsPassed) {
  test::inPlayer(world.player(), [&] {
    ScriptValue h = make(abc_apilib::kClass_H264VideoStreamSettings);
    struct Row {
      // A refused row has just one bad argument, so its error shows which parameter was checked
      // but not which check runs first. Levels compare as text and not as numbers: "3" is
      // accepted, "3.0" and "2.1 " with its trailing space are not.
      const char* profile;
      const char* level;
      const char* error;  // empty: accepted
    } rows[] = {
        {"MAIN", "1B", ""},
        {"Baseline", "5.1", ""},
        {"main", "1", ""},
        {"main", "3.0", "ArgumentError: Error #2008: Parameter level must be one of the accepted values."},
        {"high", "3", "ArgumentError: Error #2008: Parameter profile must be one of the accepted values."},
        {"main", "2.1 ", "ArgumentError: Error #2008: Parameter level must be one of the accepted values."},
        {nullptr, "3", "TypeError: Error #1009: Cannot access a property or method of a null object reference."},
        {"main", nullptr, "TypeError: Error #1009: Cannot access a property or method of a null object reference."},
    };
    for (const Row& r : rows) {
      // The null rows need their own word here, since a std::string must not be built from a null
      // pointer.
      SCOPED_TRACE(std::string(r.profile ? r.profile : "null") + " " + (r.level ? r.level : "null"));
      // Back to a known accepted pair before each row; otherwise values left by an earlier row
      // could hide a refused call that changed something.
      call(h, "setProfileLevel", {s("baseline"), s("2.1")});
      ScriptValue profile = r.profile ? s(r.profile) : kNullObjectValue;
      ScriptValue level = r.level ? s(r.level) : kNullObjectValue;
      EXPECT_EQ(named([&] { call(h, "setProfileLevel", {profile, level}); }), r.error);
      // A refused call must change neither property. For "main" with "3.0" the profile alone is
      // fine, yet it must still read "baseline", so nothing may be stored before both checks pass.
      // An accepted "MAIN" reads back as "MAIN", not in lower case.
      EXPECT_EQ(text(get(h, "profile")), *r.error ? "baseline" : r.profile);
      EXPECT_EQ(text(get(h, "level")), *r.error ? "2.1" : r.level);
    }
  });
}

TEST_F(VideoSettingsTest, ConstantClassesHoldTheirValues) {
  test::inPlayer(world.player(), [&] {
    const struct {
      // Needed beside the name to tell rows apart: UNAVAILABLE occurs in three classes, with the
      // same text in each.
      int32_t cls;
      const char* name;
      const char* value;
    } rows[] = {
        {abc_apilib::kClass_VideoCodec, "H264AVC", "H264Avc"},
        {abc_apilib::kClass_VideoCodec, "SORENSON", "Sorenson"},
        {abc_apilib::kClass_VideoCodec, "VP6", "VP6"},
        {abc_apilib::kClass_H264Profile, "BASELINE", "baseline"},
        {abc_apilib::kClass_H264Profile, "MAIN", "main"},
        {abc_apilib::kClass_VideoStatus, "UNAVAILABLE", "unavailable"},
        {abc_apilib::kClass_VideoStatus, "SOFTWARE", "software"},
        {abc_apilib::kClass_VideoStatus, "ACCELERATED", "accelerated"},
        {abc_apilib::kClass_StageVideoAvailability, "AVAILABLE", "available"},
        {abc_apilib::kClass_StageVideoAvailability, "UNAVAILABLE", "unavailable"},
        {abc_apilib::kClass_StageVideoAvailabilityReason, "NO_ERROR", "noError"},
        {abc_apilib::kClass_StageVideoAvailabilityReason, "WMODE_INCOMPATIBLE", "wModeIncompatible"},
        {abc_apilib::kClass_StageVideoAvailabilityReason, "USER_DISABLED", "userDisabled"},
        {abc_apilib::kClass_StageVideoAvailabilityReason, "DRIVER_TOO_OLD", "driverTooOld"},
        {abc_apilib::kClass_StageVideoAvailabilityReason, "UNAVAILABLE", "unavailable"},
        {abc_apilib::kClass_H264Level, "LEVEL_1", "1"},
        {abc_apilib::kClass_H264Level, "LEVEL_1B", "1b"},
        {abc_apilib::kClass_H264Level, "LEVEL_1_1", "1.1"},
        {abc_apilib::kClass_H264Level, "LEVEL_1_2", "1.2"},
        {abc_apilib::kClass_H264Level, "LEVEL_1_3", "1.3"},
        {abc_apilib::kClass_H264Level, "LEVEL_2", "2"},
        {abc_apilib::kClass_H264Level, "LEVEL_2_1", "2.1"},
        {abc_apilib::kClass_H264Level, "LEVEL_2_2", "2.2"},
        {abc_apilib::kClass_H264Level, "LEVEL_3", "3"},
        {abc_apilib::kClass_H264Level, "LEVEL_3_1", "3.1"},
        {abc_apilib::kClass_H264Level, "LEVEL_3_2", "3.2"},
        {abc_apilib::kClass_H264Level, "LEVEL_4", "4"},
        {abc_apilib::kClass_H264Level, "LEVEL_4_1", "4.1"},
        {abc_apilib::kClass_H264Level, "LEVEL_4_2", "4.2"},
        {abc_apilib::kClass_H264Level, "LEVEL_5", "5"},
        {abc_apilib::kClass_H264Level, "LEVEL_5_1", "5.1"},
    };
    for (const auto& r : rows) EXPECT_EQ(text(get(classOf(r.cls), r.name)), r.value) << r.name;
    // These constants are numbers, so they have a table of their own. The values are not
    // consecutive, going from 2 to 16, so a row's position cannot stand in for its value.
    const struct {
      const char* name;
      uint32_t value;
    } states[] = {{"INVALID", 0}, {"READY", 1}, {"PROCESSING", 2}, {"PAUSED", 16}, {"PLAYING", 32}, {"SEEKING", 48}};
    for (const auto& st : states) {
      ScriptValue v = get(classOf(abc_apilib::kClass_States), st.name);
      EXPECT_EQ(valueToNumber(v), double(st.value)) << st.name;
    }
    // An instance of a constant class is an empty object.
    EXPECT_TRUE(isObjectValue(make(abc_apilib::kClass_VideoCodec)));
  });
}

}  // namespace
}  // namespace qz
