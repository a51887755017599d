// The enhanced microphone's modes and options as scripts see them: the five
// mode constants, the defaults, and the setters that keep only the values
// they know.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

class MicrophoneOptionsTest : public test::ApiMessagesTest {
 protected:
  // Wraps the class object itself, not an instance, so that `get` can read constants held on the
  // class.
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(MicrophoneOptionsTest, ModesAreTheFiveStrings) {
  test::inPlayer(world.player(), [&] {
    ScriptValue modes = classOf(abc_apilib::kClass_MicrophoneEnhancedMode);
    EXPECT_EQ(text(get(modes, "FULL_DUPLEX")), "fullDuplex");
    EXPECT_EQ(text(get(modes, "HALF_DUPLEX")), "halfDuplex");
    EXPECT_EQ(text(get(modes, "HEADSET")), "headset");
    EXPECT_EQ(text(get(modes, "SPEAKER_MUTE")), "speakerMute");
    EXPECT_EQ(text(get(modes, "OFF")), "off");
  });
}

TEST_F(MicrophoneOptionsTest, OptionsKeepOnlyTheValuesTheyKnow) {
  test::inPlayer(world.player(), [&] {
    ScriptValue o = make(abc_apilib::kClass_MicrophoneEnhancedOptions);
    EXPECT_EQ(text(get(o, "mode")), "fullDuplex");
    EXPECT_EQ(valueToNumber(get(o, "echoPath")), 128);
    EXPECT_TRUE(valueToBoolean(get(o, "nonLinearProcessing")));
    EXPECT_FALSE(valueToBoolean(get(o, "autoGain")));
    EXPECT_EQ(valueToNumber(get(o, "isVoiceDetected")), -1);
    // The rows run in order on one object, so `want` is what the mode reads after that row and
    // depends on the rows before it. "loud" comes first and must leave the default; "HEADSET"
    // follows "headset", so it must not move the mode off the lower-case string.
    struct Mode {
      const char* set;
      const char* want;
    } modes[] = {{"loud", "fullDuplex"}, {"headset", "headset"}, {"HEADSET", "headset"}, {"off", "off"},
                 {"speakerMute", "speakerMute"}, {"halfDuplex", "halfDuplex"}};
    for (const Mode& m : modes) {
      set(o, "mode", s(m.set));
      EXPECT_EQ(text(get(o, "mode")), m.want) << m.set;
    }
    // Starting from 128, the path reads 128, 256, 256, 128, 128: 100, 0 and 512 leave it alone.
    for (int32_t path : {100, 256, 0, 128, 512}) {
      // Read before the set, since a refused value must leave the last accepted one, not the
      // default: 0 arrives while the path is 256 and has to leave 256.
      const double before = valueToNumber(get(o, "echoPath"));
      set(o, "echoPath", intToValue(path));
      EXPECT_EQ(valueToNumber(get(o, "echoPath")), path == 128 || path == 256 ? path : before) << path;
    }
    set(o, "nonLinearProcessing", booleanToValue(false));
    EXPECT_FALSE(valueToBoolean(get(o, "nonLinearProcessing")));
    set(o, "autoGain", booleanToValue(true));
    // Unlike `nonLinearProcessing`, this option still reads false after a script sets it to true.
    EXPECT_FALSE(valueToBoolean(get(o, "autoGain")));
    set(o, "isVoiceDetected", intToValue(7));
    // No list of known values applies here: 7 replaces the initial -1 as given.
    EXPECT_EQ(valueToNumber(get(o, "isVoiceDetected")), 7);
  });
}

}  // namespace
}  // namespace qz
