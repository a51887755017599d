// Every word the drag-and-drop build speaks, in German and in English: the sound player of a drag-and-drop build
// made with each language plays its nineteen words one after the other into the host's device on the virtual clock,
// then the spoken sums of an addition and of a subtraction. Each word is heard whole (from its start to the end of
// its recording, its end reported only then), loud enough and under full scale, on a tablet's speaker, and each
// German word is its own recording. The mix of each language is written out as WAV beside the test's other output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Main.h"
#include "app/SoundManager.h"
#include "app/shell/SoundTap.h"
#include "support/app/AppRun.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals
using soundtap::Sound;
using soundtap::TapDevice;

// One word as it was played: its index, when it was asked for and when its end was reported, its recording's length.
struct Word {
  int32_t index;
  double asked, ended, length;
};

class SpokenWordsTest : public ::testing::Test {
 protected:
  // A drag-and-drop build whose sound player speaks `language`.
  void launch(int32_t language) {
    run_ = std::make_unique<AppRun>(AppRun::Options{.product = AppRun::Product::DragAndDrop});
    ASSERT_TRUE(run_->launched());
    auto tap = std::make_unique<TapDevice>();
    tap_ = tap.get();
    run_->controller().setAudioDevice(std::move(tap));
    ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      settings.DRAG_N_DROP_LANGUAGE(language);
      as::Main(root).mSoundManager(as::SoundManager::make(cx));
    })) << run_->lastError();
    play(30);
  }
  void play(int n) {
    for (int i = 0; i < n; ++i) {
      run_->tick();
      tap_->advance(run_->controller().tickPeriodMs());
    }
  }
  double now() const { return tap_->seconds(); }
  bool playing() {
    bool on = false;
    EXPECT_TRUE(run_->enter([&](AotBody&, ScriptObject* root) { on = as::Main(root).mSoundManager().mIsSoundPlaying(); }));
    return on;
  }
  // Each word alone, 0.5 s of quiet after each.
  std::vector<Word> speakEveryWord() {
    std::vector<Word> words;
    for (int32_t i = 0; i <= 18; ++i) {
      Word w{i, now(), 0, 0};
      EXPECT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
        as::SoundManager player = as::Main(root).mSoundManager();
        ScriptValue list = objectToValue(static_cast<ScriptObject*>(player.mSoundArray()));
        w.length = cx.toNumber(getPublic(cx, cx.at(list, uint32_t(i)), "length")) / 1000;
        player.playSound(i, false);
      })) << run_->lastError();
      EXPECT_TRUE(playing()) << "word " << i << " starts";
      for (int f = 0; f < 300 && playing(); ++f) play(1);
      w.ended = now();
      words.push_back(w);
      play(30);
    }
    return words;
  }
  std::unique_ptr<AppRun> run_;
  TapDevice* tap_ = nullptr;
};

TEST_F(SpokenWordsTest, EveryWordOfBothLanguagesIsHeardWholeAndEachLanguageHasItsOwnRecordings) {
  // Per language, each word's samples as heard.
  std::vector<std::vector<std::vector<int16_t>>> heardWords;
  for (int32_t language : {as::AppSettings::GERMAN_LANGUAGE, as::AppSettings::ENGLISH_LANGUAGE}) {
    const std::string name = language == as::AppSettings::GERMAN_LANGUAGE ? "german" : "english";
    SCOPED_TRACE(name);
    launch(language);
    std::vector<Word> words = speakEveryWord();
    // The spoken sums of an addition and a subtraction level, word after word: 3 plus 4 equals 7, 7 minus 4 equals 3.
    struct Sum {
      int32_t mode, a, b, c, sign;
      double asked, ended;
    };
    std::vector<Sum> sums = {{215, 3, 4, 7, 11, 0, 0}, {218, 7, 4, 3, 0, 0, 0}};
    for (Sum& sum : sums) {
      sum.asked = now();
      ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
        as::AppSettingsClass::of(cx).GAME_MODE(sum.mode);
        as::Main(root).mSoundManager().playComplexSuccessSound(sum.a, sum.b, sum.c);
      })) << run_->lastError();
      for (int f = 0; f < 600; ++f) {
        int32_t progress = 0;
        ASSERT_TRUE(run_->enter([&](AotBody&, ScriptObject* root) {
          progress = as::Main(root).mSoundManager().mComplexSoundProgress();
        }));
        if (progress == 0 && !playing()) break;
        play(1);
      }
      sum.ended = now();
      play(30);
    }

    // A word has pauses inside it under 0.15 s; the 0.5 s between words parts them.
    const std::vector<Sound> sounds = soundtap::soundsOf(*tap_, 0.15);
    std::vector<std::vector<int16_t>> heard;
    for (const Word& w : words) {
      SCOPED_TRACE("word " + std::to_string(w.index));
      std::vector<const Sound*> in;
      for (const Sound& s : sounds)
        if (s.from >= w.asked && s.from < w.ended + soundtap::kLatency) in.push_back(&s);
      ASSERT_EQ(in.size(), 1u) << "one word heard";
      const Sound& s = *in[0];
      const size_t ch = tap_->channels(), from = size_t(s.from * tap_->rate()) * ch, to = size_t(s.to * tap_->rate()) * ch;
      heard.emplace_back(tap_->samples().begin() + std::ptrdiff_t(from), tap_->samples().begin() + std::ptrdiff_t(to));
      // The recording holds 0.05 s of quiet before the word and 0.1 s after it.
      EXPECT_GE(w.length, 0.4) << "a whole word";
      EXPECT_GE(w.ended - w.asked, w.length - 0.02) << "its end is reported after its whole length";
      EXPECT_GE(s.to - s.from, w.length - 0.3) << "heard to its end";
      EXPECT_LE(s.to - s.from, w.length) << "heard once";
      EXPECT_GE(s.peak, soundtap::kHeard);
      EXPECT_LE(s.peak, -6.0) << "a word leaves room for an effect at once";
      EXPECT_GE(soundtap::speakerShare(*tap_, s.from, s.to), soundtap::kSpeakerShare) << "on a tablet's speaker";
    }
    // Each sum is its five words in a row, each to its end.
    for (const Sum& sum : sums) {
      SCOPED_TRACE("sum of mode " + std::to_string(sum.mode));
      double length = 0;
      for (int32_t i : {sum.a, sum.sign, sum.b, 12, sum.c}) length += words[size_t(i)].length;
      EXPECT_GE(sum.ended - sum.asked, length - 0.05) << "the spoken sum";
      double spoken = 0;
      for (const Sound& s : sounds)
        if (s.from >= sum.asked && s.from < sum.ended + soundtap::kLatency) spoken += s.to - s.from;
      EXPECT_GE(spoken, length - 5 * 0.3) << "the spoken sum heard";
    }
    size_t clipped = 0;
    for (int16_t v : tap_->samples()) clipped += v == 32767 || v == -32768;
    EXPECT_EQ(clipped, 0u) << "samples at full scale";
    if (const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR"); dir && *dir) tap_->writeWav(std::string(dir) + "/words-" + name + ".wav");
    heardWords.push_back(std::move(heard));
    run_.reset();
  }
  // Each German word is its own recording, not the English one.
  ASSERT_EQ(heardWords.size(), 2u);
  ASSERT_EQ(heardWords[0].size(), heardWords[1].size());
  for (size_t i = 0; i < heardWords[0].size(); ++i) EXPECT_NE(heardWords[0][i], heardWords[1][i]) << "word " << i;
}

}  // namespace
}  // namespace qz
