// What a child hears: the application's mixed sound, as the headless host's device plays it on the virtual clock,
// kept in memory while a child's road is played by touches and answers; each event that sounds is found in the mix
// at a level a child hears, nothing reaches full scale, and no sound is cut short by the next one. The mix is
// written out as WAV beside the test's other output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/GameView.h"
#include "app/InfoView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/ProgressBar.h"
#include "app/SelectionView.h"
#include "app/StartGameButton.h"
#include "app/ThirdGradeManager.h"
#include "app/YouLost.h"
#include "app/YouWon.h"
#include "host/ios/AppController.h"
#include "app/shell/SoundTap.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using soundtap::Sound;
using soundtap::TapDevice;
using soundtap::soundsOf;

using namespace abc_app;  // the block's literals

ScriptValue shValue(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }

class SoundsHeardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<AppRun>();
    ASSERT_TRUE(run_->launched());
    auto tap = std::make_unique<TapDevice>();
    tap_ = tap.get();
    run_->controller().setAudioDevice(std::move(tap));
  }
  void TearDown() override {
    if (const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR"); dir && *dir && tap_)
      tap_->writeWav(std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
    run_.reset();
  }
  // Plays `n` frames, the sound with them.
  void play(int n) {
    for (int i = 0; i < n; ++i) {
      run_->tick();
      tap_->advance(run_->controller().tickPeriodMs());
    }
  }
  double now() const { return tap_->seconds(); }
  // A touch on the middle of a display object; answers the second it went down.
  double touch(const std::function<DisplayObject*(as::Main)>& target, int settle = 6) {
    double x = 0, y = 0;
    EXPECT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      DisplayObject* o = target(main);
      ASSERT_NE(o, nullptr);
      ScriptValue box = callPublic(cx, shValue(o), "getBounds", {main.value()});
      x = cx.toNumber(getPublic(cx, box, "x")) + cx.toNumber(getPublic(cx, box, "width")) / 2;
      y = cx.toNumber(getPublic(cx, box, "y")) + cx.toNumber(getPublic(cx, box, "height")) / 2;
    })) << run_->lastError();
    const double at = now();
    float sx = 0, sy = 0;
    run_->screenPoint(x, y, sx, sy);
    run_->controller().pointerDown(sx, sy);
    play(1);
    run_->controller().pointerUp(sx, sy);
    play(settle);
    return at;
  }
  // A pointer event at a stage point, then one frame.
  void pointerAt(void (AppController::*what)(float, float), double x, double y) {
    float sx = 0, sy = 0;
    run_->screenPoint(x, y, sx, sy);
    (run_->controller().*what)(sx, sy);
    play(1);
  }
  // The first option, a game of its dialog, then that game's first level.
  void openFirstLevel(const std::function<DisplayObject*(as::Main)>& game) {
    touch([](as::Main m) { return m.mSelectionView().mBtn1(); }, 20);
    touch(game, 20);
    touch([](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 20);
  }
  void connectAnswers() {
    ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = as::Main(main).mGameView();
      ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
      ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
      channel_ = valueObject(ch);
      gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel_.get()));
      cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
              false);
    })) << run_->lastError();
  }
  // The recogniser's answer for the shown task (right, or one more when `wrong`); answers the second it came.
  double answer(bool wrong = false) {
    double at = 0;
    EXPECT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = as::Main(main).mGameView();
      as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
      double expected = m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND  ? m.mNumOperand2()
                        : m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND ? m.mNumOperand1()
                                                                                          : m.mNumResult();
      std::string digits = std::to_string(int64_t(expected) + (wrong ? 1 : 0));
      ScriptValue a = cx.newArray();
      cx.setAt(a, 0, 0);
      for (uint32_t i = 1; i <= 6; ++i) cx.setAt(a, i, i <= digits.size() ? int32_t(digits[i - 1] - '0') : -1);
      cx.setAt(a, 7, -1);
      cx.setAt(a, 8, -1);
      callPublic(cx, objectToValue(channel_), "send", {a});
    })) << run_->lastError();
    at = now();
    play(3);
    return at;
  }
  std::unique_ptr<AppRun> run_;
  TapDevice* tap_ = nullptr;
  Rooted<ScriptObject*> channel_;  ///< Also the screen's, which may let go of it.
};

// An event that should sound: when it happened, the shortest the sound is heard for; or that it stays silent.
struct Expected {
  std::string what;
  double at;
  double lasts;  // 0: no sound starts after it
};

using soundtap::kHeard;
using soundtap::kLatency;

void expectHeard(const TapDevice& tap, const std::vector<Expected>& events) {
  std::vector<Sound> sounds = soundsOf(tap);
  for (const Sound& s : sounds) std::printf("sound %7.3f s to %7.3f s, peak %5.1f dBFS\n", s.from, s.to, s.peak);
  for (const Expected& e : events) {
    const Sound* found = nullptr;
    for (const Sound& s : sounds)
      if (s.from >= e.at && s.from <= e.at + kLatency) found = &s;
    if (e.lasts == 0) {
      EXPECT_EQ(found, nullptr) << e.what << " at " << e.at << " s is silent";
      continue;
    }
    ASSERT_NE(found, nullptr) << e.what << " at " << e.at << " s sounds";
    EXPECT_GE(found->peak, kHeard) << e.what;
    EXPECT_GE(soundtap::speakerShare(tap, found->from, found->to), soundtap::kSpeakerShare)
        << e.what << ": most of it in notes too low for a tablet's speaker";
    EXPECT_GE(found->to - found->from, e.lasts) << e.what << ": heard to its end, not cut short";
  }
  size_t clipped = 0;
  for (int16_t v : tap.samples()) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0u) << "samples at full scale";
}

TEST_F(SoundsHeardTest, ATrainerLevelClicksAtEveryTouchAndPlaysTheWonSoundAtItsEnd) {
  std::vector<Expected> events;
  play(30);
  events.push_back({"tap: first option", touch([](as::Main m) { return m.mSelectionView().mBtn1(); }, 20), 0.015});
  events.push_back(
      {"tap: trainer", touch([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn0Trainer(); }, 20),
       0.015});
  events.push_back({"tap: level 1", touch([](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 20), 0.015});
  connectAnswers();
  // The trainer grades by colour, without a sound.
  events.push_back({"a wrong answer", answer(true), 0});
  play(30);
  for (int task = 0; task < 10; ++task) {
    events.push_back({"right answer " + std::to_string(task + 1), answer(), 0});
    play(task < 9 ? 124 : 117);
  }
  // The won sound comes with the panel at the pause's end; the child taps back while it plays: the back button's
  // click sounds over it, the jingle plays on to its end, and the two together stay under full scale.
  events.push_back({"the won panel", now(), 0.6});
  play(10);
  touch([](as::Main m) { return m.mGameView().mBtnBack(); }, 60);
  // With a star the map offers the info screen; its reset button throws the progress away with the trash sound.
  touch([](as::Main m) { return m.mMainView().mBtn_Info(); }, 30);
  events.push_back({"the progress thrown away", touch([](as::Main m) { return m.mInfoView().mBtnReset(); }, 60), 0.1});
  expectHeard(*tap_, events);
}

TEST_F(SoundsHeardTest, AMathShotLevelLostSoundsItsExplosionAndTheLostSound) {
  std::vector<Expected> events;
  play(30);
  touch([](as::Main m) { return m.mSelectionView().mBtn1(); }, 20);
  touch([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn1MathShot(); }, 20);
  events.push_back({"tap: level 1", touch([](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 20), 0.015});
  connectAnswers();
  answer();
  bool over = false;
  double end = 0;
  for (int i = 0; i < 6000 && !over; ++i) {
    end = now();
    play(1);
    ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* main) {
      over = callPublic(cx, shValue(as::Main(main).mGameView().mPhysx()), "hasEventListener",
                        {cx.box(cx.str("enterFrame"_str))}) != kTrueValue;
    }));
  }
  ASSERT_TRUE(over) << "no cart reached the base";
  // The base blows up in the frame before the game stops; the lost panel and its sound 2 s later.
  events.push_back({"the cart at the base: explosion", end - 0.05, 0.25});
  play(117);
  events.push_back({"the lost panel", now(), 0.45});
  play(90);
  expectHeard(*tap_, events);
}

// The math-shot game's own sounds, each at the moment it is earned: the whoosh of a bird pulled from the sling by
// touch and let go, the split of its button, a sound where the birds land, the clock offered after the third right
// answer, the time warp when the clock is tapped and its end 1200 frames later.
TEST_F(SoundsHeardTest, AMathShotGameSoundsItsLaunchSplitLandingAndTimeWarp) {
  std::vector<Expected> events;
  play(30);
  openFirstLevel([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn1MathShot(); });
  connectAnswers();
  auto shoot = [&](bool split) {
    // Down on the bird, pulled back, let go.
    pointerAt(&AppController::pointerDown, 150, 650);
    for (int i = 1; i <= 4; ++i) pointerAt(&AppController::pointerMove, 150 - 80.0 * i / 4, 650 + 70.0 * i / 4);
    const double released = now();
    pointerAt(&AppController::pointerUp, 70, 720);
    events.push_back({"the bird let go", released, 0.08});
    play(8);
    if (split) {
      ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* main) {
        EXPECT_TRUE(getPublic(cx, shValue(as::Main(main).mGameView().mBtnSplitBird()), "visible") == kTrueValue)
            << "the split button offered";
      }));
      play(12);
      events.push_back({"the split button", touch([](as::Main m) { return m.mGameView().mBtnSplitBird(); }, 2), 0.15});
    }
    // Where the birds come down: a poof on the floor or a cart's explosion, within 3 s.
    const double flying = now();
    play(180);
    bool landed = false;
    for (const Sound& s : soundsOf(*tap_)) {
      if (s.from <= flying + 0.2 || s.from >= now()) continue;
      landed = true;
      EXPECT_GE(s.peak, kHeard);
      EXPECT_GE(soundtap::speakerShare(*tap_, s.from, s.to), soundtap::kSpeakerShare)
          << "the landing at " << s.from << " s: most of it in notes too low for a tablet's speaker";
    }
    EXPECT_TRUE(landed) << "a sound where the bird shot at " << released << " s came down";
  };
  // The split is offered from the second bird on.
  answer();
  shoot(false);
  answer();
  shoot(true);
  // The third right answer offers the clock, with its sound.
  events.push_back({"the clock offered", answer(), 0.2});
  play(60);
  events.push_back({"the clock tapped", touch([](as::Main m) { return m.mGameView().mBtnClock(); }, 20), 0.3});
  play(1200 - 21);  // the warp counts the frames from the tap
  events.push_back({"the time warp's end", now() - 0.1, 0.2});
  play(60);
  expectHeard(*tap_, events);
}

// The trick-shot game's guided first shot, by touches: the bar turned to the asked angle, the bird pulled and let go
// with its whoosh, a pong where it bounces off the bar, the explosion of the hit in the cup.
TEST_F(SoundsHeardTest, ATrickShotSoundsItsLaunchBounceAndHit) {
  std::vector<Expected> events;
  play(30);
  openFirstLevel([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn3TrickShot(); });
  connectAnswers();
  answer();
  play(30);
  // The bar at (100, 600) turned from -45 to 57 degrees: it snaps to the 55 the level asks for.
  const double pi = 3.14159265358979;
  auto round = [&](double deg, double r, double& x, double& y) {
    x = 100 + r * std::cos(deg * pi / 180);
    y = 600 + r * std::sin(deg * pi / 180);
  };
  double x = 0, y = 0;
  round(-45, 40, x, y);
  pointerAt(&AppController::pointerDown, x, y);
  for (int i = 1; i <= 6; ++i) {
    round(-45 + 102.0 * i / 6, 60, x, y);
    pointerAt(&AppController::pointerMove, x, y);
  }
  pointerAt(&AppController::pointerUp, x, y);
  play(10);
  // The bird pulled along the model path's line and let go.
  const double bx = 640 - 40 * std::cos(2.5), by = 640 + 40 * std::sin(2.5);
  pointerAt(&AppController::pointerDown, bx, by);
  for (int i = 1; i <= 6; ++i) pointerAt(&AppController::pointerMove, bx + (739 - bx) * i / 6, by + (687 - by) * i / 6);
  events.push_back({"the bird let go", now(), 0.08});
  pointerAt(&AppController::pointerUp, 739, 687);
  // Off the bar and into the cup, some 350 frames.
  int32_t progress = 0;
  for (int i = 0; i < 700 && progress == 0; ++i) {
    play(1);
    ASSERT_TRUE(run_->enter([&](AotBody&, ScriptObject* main) { progress = as::Main(main).mGameView().mProgressBar().mProgress(); }));
  }
  ASSERT_EQ(progress, 1) << "the guided shot ends in the cup";
  play(30);
  expectHeard(*tap_, events);
  // After the whoosh: the bounce and the hit.
  int after = 0;
  for (const Sound& s : soundsOf(*tap_))
    if (s.from > events[0].at + 0.6) {
      ++after;
      EXPECT_GE(s.peak, kHeard);
      EXPECT_GE(soundtap::speakerShare(*tap_, s.from, s.to), soundtap::kSpeakerShare) << "the sound at " << s.from << " s";
    }
  EXPECT_GE(after, 2) << "a pong off the bar and the explosion in the cup";
}

// The air-shot game's split wheel by touches: the bird let go, fanned into three and then nine; the nine come down
// together, and their sounds together still stay under full scale.
TEST_F(SoundsHeardTest, AnAirShotSplitIntoNineStaysUnderFullScale) {
  std::vector<Expected> events;
  play(30);
  openFirstLevel([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn4AirShot(); });
  connectAnswers();
  answer();
  play(30);
  pointerAt(&AppController::pointerDown, 640, 655);
  pointerAt(&AppController::pointerMove, 590, 640);
  pointerAt(&AppController::pointerMove, 540, 625);
  events.push_back({"the bird let go", now(), 0.08});
  pointerAt(&AppController::pointerUp, 540, 625);
  play(6);
  // The split sounds and the landings run into one another: what is asked of them is the level.
  touch([](as::Main m) { return m.mGameView().mBtnSplitBirdO(); }, 10);
  touch([](as::Main m) { return m.mGameView().mBtnSplitBirdS(); }, 10);
  ASSERT_TRUE(run_->enter([&](AotBody&, ScriptObject* main) {
    EXPECT_EQ(as::Main(main).mGameView().mPhysxAirShot().mSplitUseCount(), 2) << "fanned twice";
  })) << run_->lastError();
  play(300);
  expectHeard(*tap_, events);
  double loudest = -200;
  for (const Sound& s : soundsOf(*tap_)) loudest = std::max(loudest, s.peak);
  std::printf("the loudest moment: %.2f dBFS\n", loudest);
}

}  // namespace
}  // namespace qz
