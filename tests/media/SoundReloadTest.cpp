// New data for a Sound whose channels still play it.

#include <gtest/gtest.h>

#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "player/PlayerHooks.h"
#include "support/player/PlayerVm.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_Sound;

// Plays a script Sound through the mixer's player hooks and checks both what its channel reports
// and the samples the capture collects. The test moves playback on with capture.pump and hands out
// completions with frame(), so it decides the order of mixing, reloading and events.
class SoundReloadTest : public ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    world.player().setAudioHooks(&media::mixerPlayerHooks());
  }
  void TearDown() override {
    // The hooks hear of the closing player while it still exists, then the shared output closes;
    // the base teardown comes last because this call needs world.player().
    inPlayer(world.player(), [&] { media::mixerPlayerHooks().playerClosing(world.player()); });
    media::closeProcessAudioOutput();
    ApiPlayerTest::TearDown();
  }
  void frame() { inPlayer(world.player(), [&] { media::mixerPlayerHooks().dispatchCompletions(world.player()); }); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }

  media::testing::PcmCapture capture;
};

// New samples for a Sound that plays: its channels stop first (the old
// bytes are freed; a mix reading them would read freed memory), without a
// "soundComplete", and the next play plays the new samples.
TEST_F(SoundReloadTest, NewSamplesForAPlayingSoundStopItsChannelsFirst) {
  inPlayer(world.player(), [&] {
    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    auto samplesOf = [&](int count, int value) {
      ScriptValue bytes = ba->construct(0, argv);
      ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
      for (int i = 0; i < count; ++i) in.writeShort(value);
      // Writing leaves the position at the end, 2 x count bytes in; back at 0, the load starts
      // from the first sample.
      in.setPosition(0);
      return bytes;
    };
    ScriptValue sound = make(kClass_Sound);
    call(sound, "loadPCMFromByteArray", {samplesOf(44100, 1000), num(44100), s("short"), kFalseValue, num(44100)});
    ScriptValue channel = call(sound, "play");
    ASSERT_FALSE(isNullValue(channel));
    int completions = 0;
    call(channel, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++completions; })});
    // 9216 is well short of the 44100 samples loaded, so the channel is still mid-sound when the
    // new data comes.
    capture.pump(7 * 1024 + 2048);
    call(sound, "loadPCMFromByteArray", {samplesOf(4096, 5000), num(4096), s("short"), kFalseValue, num(44100)});
    double stoppedAt = number(channel, "position");
    capture.pump(8 * 1024);
    EXPECT_EQ(number(channel, "position"), stoppedAt) << "the old channel no longer plays";
    // A completion still waiting would reach the listener here, so the 0 below covers queued
    // events too.
    frame();
    EXPECT_EQ(completions, 0);
    // Output of the first play goes, so the count below comes from the second play alone.
    capture.played.clear();
    ASSERT_FALSE(isNullValue(call(sound, "play")));
    capture.pump(16 * 1024);
    std::vector<int16_t> out = capture.samples();
    size_t heard = 0;
    for (int16_t v : out) heard += v == 5000;
    EXPECT_EQ(heard, size_t(2 * (4096 - 31))) << "the new samples on both sides, the first 31 frames the filter's delay";
  });
}

}  // namespace
}  // namespace qz::test
