// Characters found by class name through the root's application domain on
// a main stage: a StartSound2 tag naming the class a DefineSound is
// exported as plays that sound (heard through a test PCM device, written
// as WAV, sample for sample the source), and a PlaceObject3 class name
// places the character exported as that class. A name no class answers to
// starts and places nothing; the placing reports its error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/String.h"

namespace qz::media {
namespace {

using qz::test::StageWorld;

constexpr uint16_t kSound = 5;
constexpr uint16_t kClip = 7;
constexpr int kClassSoundSamples = 3000;

int16_t classSoundSample(int i) { return int16_t(std::lround(6000 * std::sin(i * 0.037) + 1500 * std::sin(i * 0.61))); }

// DefineSound: raw little-endian PCM, 22050 Hz, 16-bit, mono.
std::vector<uint8_t> classSoundBody() {
  std::vector<uint8_t> b = {uint8_t(kSound), 0, 0x3A, uint8_t(kClassSoundSamples & 0xff), uint8_t(kClassSoundSamples >> 8),
                            0, 0};
  for (int i = 0; i < kClassSoundSamples; ++i) {
    const auto v = uint16_t(classSoundSample(i));
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}

// StartSound2: the class name, then a SOUNDINFO without options.
std::vector<uint8_t> startSound2Body(const std::string& className) {
  std::vector<uint8_t> b(className.begin(), className.end());
  b.push_back(0);
  b.push_back(0);
  return b;
}

// A 120 x 90 stage that exports its sound as pryle.media.Sound and an empty
// sprite as pryle.display.Sprite in its second frame; the third starts the
// sound named `soundClass` and places the clip named `clipClass` at depth 1.
test::SwfBuilder content(const std::string& soundClass, const std::string& clipClass) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.tag(14, classSoundBody());
  swf.tags.defineSprite(kClip, 1, swf::TagStream().showFrame().end());
  // The stage's first frame is played before the world gives the root its
  // domain: the classes are bound as the second frame ends.
  swf.tags.showFrame();
  swf.tags.symbolClass({{kSound, "pryle.media.Sound"}, {kClip, "pryle.display.Sprite"}});
  swf.tags.showFrame();
  swf.tags.tag(89, startSound2Body(soundClass));
  swf.tags.placeObject2({.version = 3, .depth = 1, .className = clipClass.c_str()});
  swf.tags.showFrame();
  return swf;
}

class ClassSoundsTest : public ::testing::Test {
 protected:
  void TearDown() override { closeProcessAudioOutput(); }

  struct Played {
    std::vector<int16_t> samples;  ///< Stereo, 44100 Hz.
    DisplayNode* placed = nullptr;
    std::vector<std::string> trace;
  };

  // Plays the content's first frame on a main stage with the mixer's hooks
  // and pumps the device for longer than the sound lasts.
  Played play(const std::string& soundClass, const std::string& clipClass, const char* wav) {
    Played out;
    StageWorld w(content(soundClass, clipClass));
    w.world.player().setAudioHooks(&mixerPlayerHooks());
    w.tick();
    for (int i = 0; i < 6 && w.stage->rootTimeline()->currentFrame() < 2; ++i) w.world.run(1, 100);
    EXPECT_EQ(w.stage->rootTimeline()->currentFrame(), 2);
    capture.pump(16 * 1024 + 2 * kClassSoundSamples);
    EXPECT_TRUE(capture.writeWav(wav));
    out.samples = capture.samples();
    out.placed = w.stage->rootNode()->childAtDepth(1);
    if (out.placed) {
      EXPECT_EQ(out.placed->character()->id, kClip);
    }
    out.trace = w.world.player().traceLines;
    test::inPlayer(w.world.player(), [&] { mixerPlayerHooks().playerClosing(w.world.player()); });
    return out;
  }

  testing::PcmCapture capture;
};

// Each source sample is the second of the two output frames it becomes
// (22050 Hz into 44100 Hz stereo; the first is interpolated), on both
// sides, from where the sound starts; silence follows.
TEST_F(ClassSoundsTest, StartSound2PlaysTheSoundOfItsClass) {
  const Played p = play("pryle.media.Sound", "pryle.display.Sprite", "class_sound.wav");
  ASSERT_NE(p.placed, nullptr) << "the sprite's class placed its character";
  const std::vector<int16_t>& out = p.samples;
  ASSERT_GT(out.size(), size_t(4 * kClassSoundSamples));
  size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_LT(first, out.size()) << "nothing was heard";
  // The first source sample is 0, so the first sound heard is the
  // interpolated frame before the second sample's: two frames after the start.
  const size_t start = (first / 2 - 2) * 2;
  ASSERT_LE(start + size_t(4 * kClassSoundSamples), out.size());
  size_t mismatched = 0;
  for (int i = 0; i < kClassSoundSamples; ++i) {
    for (int k = 2; k < 4; ++k) mismatched += out[start + size_t(i) * 4 + k] != classSoundSample(i);
  }
  EXPECT_EQ(mismatched, 0u) << "from sample " << start;
  for (size_t i = start + size_t(4 * kClassSoundSamples) + 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_TRUE(p.trace.empty()) << p.trace.front();
}

TEST_F(ClassSoundsTest, ANameNoClassAnswersToStartsAndPlacesNothing) {
  const Played p = play("sounds.Missing", "clips.Missing", "class_sound_missing.wav");
  for (int16_t s : p.samples) ASSERT_EQ(s, 0);
  EXPECT_EQ(p.placed, nullptr);
  // The sound's lookup is silent; the placing reports what it could not find.
  ASSERT_EQ(p.trace.size(), 1u);
  EXPECT_EQ(p.trace[0], "ReferenceError: Error #1014");
}

}  // namespace
}  // namespace qz::media
