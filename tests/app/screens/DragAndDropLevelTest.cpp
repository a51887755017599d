// A whole level of the drag-and-drop build played as a child plays it, by touches from the selection screen: a
// wrong card dropped on the question mark glides home, every right card glides into place and is praised by a
// spoken word or the spoken sum, and after the last task the star sounds and the level map shows the level's star
// with the next level open, as the next start with the same data does. The sound is heard as the host's device
// plays it: each card touched speaks its number, each praise is heard, no word is cut short by the next, and
// nothing reaches full scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/DigitSprite.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropOperand.h"
#include "app/DragAndDropTaskView.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/ProgressBar.h"
#include "app/SelectionView.h"
#include "app/StartGameButton.h"
#include "app/screens/LevelMapState.h"
#include "app/shell/SoundTap.h"
#include "host/ios/AppController.h"
#include "support/app/AppRun.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals
using soundtap::Sound;
using soundtap::TapDevice;

ScriptValue dlValue(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }
double dlNumber(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }
bool dlFlag(AotBody& cx, ScriptValue o, const char* n) { return getPublic(cx, o, n) == kTrueValue; }

class DragAndDropLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qz-dnd-level-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    data_ = dir;
  }
  void TearDown() override {
    run_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  void launch() {
    run_ = std::make_unique<AppRun>(AppRun::Options{.product = AppRun::Product::DragAndDrop}, data_);
    ASSERT_TRUE(run_->launched());
    auto tap = std::make_unique<TapDevice>();
    tap_ = tap.get();
    run_->controller().setAudioDevice(std::move(tap));
  }
  void play(int n) {
    for (int i = 0; i < n; ++i) {
      run_->tick();
      tap_->advance(run_->controller().tickPeriodMs());
    }
  }
  double now() const { return tap_->seconds(); }
  void pointer(char what, double x, double y) {
    float sx = 0, sy = 0;
    run_->screenPoint(x, y, sx, sy);
    if (what == 'd') run_->controller().pointerDown(sx, sy);
    if (what == 'm') run_->controller().pointerMove(sx, sy);
    if (what == 'u') run_->controller().pointerUp(sx, sy);
    play(1);
  }
  void touch(const std::function<DisplayObject*(as::Main)>& target, int settle = 12) {
    double x = 0, y = 0;
    ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      DisplayObject* o = target(main);
      ASSERT_NE(o, nullptr);
      ScriptValue box = callPublic(cx, dlValue(o), "getBounds", {main.value()});
      x = dlNumber(cx, box, "x") + dlNumber(cx, box, "width") / 2;
      y = dlNumber(cx, box, "y") + dlNumber(cx, box, "height") / 2;
    })) << run_->lastError();
    pointer('d', x, y);
    pointer('u', x, y);
    play(settle);
  }
  std::string map() {
    std::string s;
    EXPECT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) { s = levelmap::mapState(cx, as::Main(root).mMainView()); }));
    return s;
  }
  // Until the screen takes cards (the task faded in), at most 15 s.
  void waitForTask() {
    for (int i = 0; i < 900; ++i) {
      bool ready = false;
      ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
        as::DragAndDropTaskView view = as::Main(root).mDragAndDropView();
        ready = dlFlag(cx, view.value(), "visible") && dlFlag(cx, dlValue(view.mBtnBack()), "enabled") &&
                dlNumber(cx, view.mOperand1().value(), "alpha") >= 1;
      }));
      if (ready) return;
      play(1);
    }
    FAIL() << "no task came";
  }
  // Carries card `n` from its middle onto the hidden place in 12 moves; answers the second it was touched.
  double carry(int n) {
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    EXPECT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
      as::DragAndDropTaskView view = as::Main(root).mDragAndDropView();
      ScriptValue piece = cx.at(objectToValue(static_cast<ScriptObject*>(view.mDigitSpriteArray())), uint32_t(n - 1));
      ScriptValue place = kNullObjectValue;
      for (as::DragAndDropOperand p : {view.mOperand1(), view.mOperand2(), view.mResult()})
        if (p.mCurrentValue() == as::DragAndDropOperand::QUESTION) place = p.value();
      ASSERT_NE(place, kNullObjectValue);
      const double w = dlNumber(cx, piece, "width") / 2, h = dlNumber(cx, piece, "height") / 2;
      fromX = dlNumber(cx, piece, "x") + w;
      fromY = dlNumber(cx, piece, "y") + h;
      toX = dlNumber(cx, place, "x") + w;
      toY = dlNumber(cx, place, "y") + h;
    })) << run_->lastError();
    const double at = now();
    pointer('d', fromX, fromY);
    for (int i = 1; i <= 12; ++i) pointer('m', fromX + (toX - fromX) * i / 12, fromY + (toY - fromY) * i / 12);
    pointer('u', toX, toY);
    return at;
  }
  std::unique_ptr<AppRun> run_;
  TapDevice* tap_ = nullptr;
  std::string data_;
};

TEST_F(DragAndDropLevelTest, AWholeLevelIsPlayedPraisedAndKeptWithEveryWordHeard) {
  launch();
  play(30);
  touch([](as::Main m) { return m.mSelectionView().mBtn1(); });
  touch([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn00Drag_n_Drop(); });
  EXPECT_EQ(map().substr(0, 2), "0L");
  touch([](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); });
  int32_t tasks = 0;
  ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_DRAG_N_DROP());
    EXPECT_EQ(as::AppSettingsClass::of(cx).DRAG_N_DROP_LANGUAGE(), as::AppSettings::ENGLISH_LANGUAGE);
    tasks = main.mDragAndDropView().mProgressBar().mNumOfTasks();
  })) << run_->lastError();
  ASSERT_EQ(tasks, 6) << "level 1 without stars";
  std::vector<double> touched;  // when a card was touched: its number is spoken
  std::vector<double> drops;    // when a right card was let go on the question mark
  for (int32_t task = 0; task < tasks; ++task) {
    SCOPED_TRACE("task " + std::to_string(task + 1));
    waitForTask();
    int right = 0;
    ASSERT_TRUE(run_->enter([&](AotBody&, ScriptObject* root) {
      right = as::Main(root).mDragAndDropView().mGameEngine().mCurrentTaskRightAnswer();
    }));
    ASSERT_GE(right, 1);
    if (task == 0) {
      // A wrong card on the question mark glides home within its second and counts for nothing.
      const int wrong = right == 10 ? 1 : right + 1;
      double homeX = 0, homeY = 0;
      ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
        as::DigitSprite card = as::DigitSprite::cast(
            cx, cx.at(objectToValue(static_cast<ScriptObject*>(as::Main(root).mDragAndDropView().mDigitSpriteArray())),
                      uint32_t(wrong - 1)));
        homeX = dlNumber(cx, card.value(), "x");
        homeY = dlNumber(cx, card.value(), "y");
      }));
      touched.push_back(carry(wrong));
      play(70);
      ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
        as::DragAndDropTaskView view = as::Main(root).mDragAndDropView();
        ScriptValue card = cx.at(objectToValue(static_cast<ScriptObject*>(view.mDigitSpriteArray())), uint32_t(wrong - 1));
        EXPECT_NEAR(dlNumber(cx, card, "x"), homeX, 0.5);
        EXPECT_NEAR(dlNumber(cx, card, "y"), homeY, 0.5);
        EXPECT_EQ(view.mProgressBar().mProgress(), 0);
      }));
    }
    touched.push_back(carry(right));
    drops.push_back(now());
    // The glide, the pause, the praise and the pause after it: the mark turns green.
    int32_t progress = task;
    for (int i = 0; i < 900 && progress == task; ++i) {
      play(1);
      ASSERT_TRUE(run_->enter([&](AotBody&, ScriptObject* root) {
        progress = as::Main(root).mDragAndDropView().mProgressBar().mProgress();
      }));
    }
    ASSERT_EQ(progress, task + 1) << "the right card counted";
  }
  const double levelEnd = now();
  play(60);
  ASSERT_TRUE(run_->enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
    EXPECT_FALSE(dlFlag(cx, main.mDragAndDropView().value(), "visible"));
    EXPECT_EQ(main.mGameEngine().getLevelNumberOfStars(0), 1);
  }));
  EXPECT_EQ(map().substr(0, 3), "10L");
  EXPECT_FALSE(run_->writeFrame("dnd-level-map-after-level-1").empty());
  EXPECT_EQ(run_->log().find("the praise did not end"), std::string::npos) << "every praise ended by itself";

  // What was heard. Speech has pauses inside a word and 0.15 s between the words of a spoken sum: a pause under
  // 0.15 s parts no sounds here.
  std::vector<Sound> sounds = soundtap::soundsOf(*tap_, 0.15);
  for (const Sound& s : sounds) std::printf("sound %7.3f s to %7.3f s, peak %5.1f dBFS\n", s.from, s.to, s.peak);
  auto startsIn = [&](double from, double to) {
    for (const Sound& s : sounds)
      if (s.from >= from && s.from <= to) return &s;
    return static_cast<const Sound*>(nullptr);
  };
  for (double t : touched) {
    const Sound* s = startsIn(t, t + soundtap::kLatency);
    ASSERT_NE(s, nullptr) << "the card touched at " << t << " s speaks its number";
    EXPECT_GE(s->peak, soundtap::kHeard);
    EXPECT_GE(s->to - s->from, 0.3) << "the number touched at " << t << " s is heard to its end";
    EXPECT_GE(soundtap::speakerShare(*tap_, s->from, s->to), soundtap::kSpeakerShare) << "on a tablet's speaker";
  }
  // Each right card is praised after its glide and pause, by a word or the spoken sum, heard to its end.
  for (double drop : drops) {
    const Sound* s = startsIn(drop + 0.8, drop + 2.0);
    ASSERT_NE(s, nullptr) << "the praise of the card dropped at " << drop << " s";
    EXPECT_GE(s->peak, soundtap::kHeard);
    EXPECT_GE(s->to - s->from, 0.3) << "the praise of the card dropped at " << drop << " s is heard to its end";
    EXPECT_GE(soundtap::speakerShare(*tap_, s->from, s->to), soundtap::kSpeakerShare) << "on a tablet's speaker";
  }
  // The star as the map opens.
  EXPECT_NE(startsIn(levelEnd - 0.1, levelEnd + soundtap::kLatency), nullptr) << "the star";
  size_t clipped = 0;
  for (int16_t v : tap_->samples()) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0u) << "samples at full scale";
  if (const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR"); dir && *dir) tap_->writeWav(std::string(dir) + "/dnd-level-1.wav");

  // The next start with the same data, after this one has ended.
  run_.reset();
  launch();
  touch([](as::Main m) { return m.mSelectionView().mBtn1(); });
  touch([](as::Main m) { return m.mSelectionView().mGameTypeSelectionDialog().mBtn00Drag_n_Drop(); });
  EXPECT_EQ(map().substr(0, 3), "10L");
}

}  // namespace
}  // namespace qz
