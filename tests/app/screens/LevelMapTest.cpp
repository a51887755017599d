// The level map of a running application: the grid of level buttons in both modes, unlocking by stars, the info
// button, the option row's places and choice, and the pictures a child sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/InfoView.h"
#include "app/LocalizationButton.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/OptionButtonManager.h"
#include "app/StartGameButton.h"
#include "app/BitmapButton.h"
#include "app/screens/LevelMapState.h"
#include "support/app/AppSuite.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

ScriptValue valueOf(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }
double mapNumber(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }
bool mapFlag(AotBody& cx, ScriptValue o, const char* n) { return cx.toInt(getPublic(cx, o, n)) != 0; }
std::string mapText(AotBody& cx, ScriptValue o) { return Utf8StringCopy(cx.toStr(getPublic(cx, o, "text"))).c_str(); }

using levelmap::levelsOf;
using levelmap::mapState;

class LevelMapTest : public AppSuite {};

// Cells of 216 by 192 from (140, 20); in bundle mode the way back takes the first cell and level 14 does not exist.
TEST_F(LevelMapTest, LevelsFillTheGridOfFiveColumnsAndThreeRowsInBothModes) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    ASSERT_TRUE(settings.BUNDLE_MODE()) << "this build is a bundle";
    for (bool bundle : {true, false}) {
      settings.BUNDLE_MODE(bundle);
      as::MainView map = as::MainView::make(cx, main);
      std::vector<as::StartGameButton> levels = levelsOf(map);
      for (int index = 0; index < 15; ++index) {
        if (bundle && index == 13) {
          EXPECT_FALSE(levels[13].raw());
          EXPECT_EQ(map.mBtn_14(), nullptr);
          continue;
        }
        int cell = index == 14 ? 14 : bundle ? index + 1 : index;
        ASSERT_TRUE(levels[index].raw()) << index;
        EXPECT_EQ(levels[index].mButtonIndex(), uint32_t(index));
        EXPECT_EQ(mapNumber(cx, levels[index].value(), "x"), 140 + 216 * (cell % 5)) << bundle << " " << index;
        EXPECT_EQ(mapNumber(cx, levels[index].value(), "y"), 20 + 192 * (cell / 5)) << bundle << " " << index;
      }
      if (bundle) {
        // Centred in the first cell on level 1's picture: (176 - 96) / 2 and (160 - 96) / 2 in.
        EXPECT_EQ(mapNumber(cx, valueOf(map.mBtn_BackToSelection()), "x"), 180);
        EXPECT_EQ(mapNumber(cx, valueOf(map.mBtn_BackToSelection()), "y"), 52);
      } else {
        EXPECT_EQ(map.mBtn_BackToSelection(), nullptr);
      }
      EXPECT_EQ(mapNumber(cx, valueOf(map.mBtn_Info()), "x"), 1046);
      EXPECT_EQ(mapNumber(cx, valueOf(map.mBtn_Info()), "y"), 693);
      EXPECT_FALSE(mapFlag(cx, map.value(), "visible")) << "built hidden";
    }
    settings.BUNDLE_MODE(true);
  }));
}

// Stars earned through the progress store open the next level; the star level waits for its predecessor's star
// and 32 stars over the map (this build's number), then shows the empty star until it is won itself.
TEST_F(LevelMapTest, StarsOpenTheNextLevelAndEnoughStarsOpenTheStarLevel) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::MainView map = main.mMainView();
    as::GameEngine engine = main.mGameEngine();
    engine.resetGameProgress(true);
    map.updateGameButtons();
    EXPECT_EQ(mapState(cx, map), "0LLLLLLLLLLLL-L");
    engine.levelCompleted(0);
    EXPECT_EQ(mapState(cx, map), "10LLLLLLLLLLL-L");
    engine.levelCompleted(0);
    engine.levelCompleted(0);
    engine.levelCompleted(0);
    EXPECT_EQ(mapState(cx, map), "30LLLLLLLLLLL-L") << "three stars at most";
    // Every level of the map with a star: 15 stars, short of 32.
    for (uint32_t level = 1; level <= 12; ++level) engine.levelCompleted(level);
    EXPECT_EQ(mapState(cx, map), "3111111111111-C");
    as::StartGameButton star = map.mBtn_Star_1_Container();
    EXPECT_EQ(mapText(cx, valueOf(star.mStarStats())), "15 / 32");
    // The counter and its star sit side by side under the button, centred.
    double statsX = mapNumber(cx, valueOf(star.mStarStats()), "x");
    double statsWidth = mapNumber(cx, valueOf(star.mStarStats()), "width");
    // Positions are kept in twentieths of a pixel.
    EXPECT_NEAR(statsX, 176 / 2.0 - (48 + statsWidth) / 2 - 4, 0.05);
    // Each of the two positions stands on the twip grid: a twip apart at most.
    EXPECT_NEAR(mapNumber(cx, valueOf(star.mSingleStar()), "x"), statsX + statsWidth + 6, 0.051);
    EXPECT_EQ(mapNumber(cx, valueOf(star.mSingleStar()), "y"), 160);
    for (int round = 0; round < 2; ++round) {
      for (uint32_t level = 1; level <= 12; ++level) engine.levelCompleted(level);
    }
    EXPECT_EQ(mapState(cx, map), "3333333333333-S");
    ScriptValue button = valueOf(star.mButton());
    EXPECT_TRUE(getPublic(cx, button, "upState") == valueOf(star.mStarBtnNotCompleted()));
    engine.levelCompleted(14);
    EXPECT_TRUE(getPublic(cx, button, "upState") == valueOf(star.mStarBtnCompleted()));
    EXPECT_TRUE(getPublic(cx, button, "downState") == valueOf(star.mStarBtnCompletedH()));
    // Erased: level 1 open, the rest locked again, the counter hidden.
    engine.resetGameProgress(true);
    map.updateGameButtons();
    EXPECT_EQ(mapState(cx, map), "0LLLLLLLLLLLL-L");
  }));
}

// Outside bundle mode the star level follows level 14; in bundle mode level 13 (index 12), and level 14 is not
// consulted.
TEST_F(LevelMapTest, StarLevelFollowsLevelFourteenOutsideBundleMode) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::GameEngine engine = main.mGameEngine();
    engine.resetGameProgress(true);
    settings.BUNDLE_MODE(false);
    as::MainView map = as::MainView::make(cx, main);
    for (uint32_t level = 0; level <= 12; ++level) engine.levelCompleted(level);
    map.updateGameButtons();
    EXPECT_EQ(mapState(cx, map), "11111111111110L") << "no star on level 14 yet";
    engine.levelCompleted(13);
    map.updateGameButtons();
    EXPECT_EQ(mapState(cx, map), "11111111111111C");
    settings.BUNDLE_MODE(true);
    engine.resetGameProgress(true);
    main.mMainView().updateGameButtons();
  }));
}

// The info button shows when the info screen has something to offer; the info button leads there and back,
// each way out of a screen playing its click.
TEST_F(LevelMapTest, InfoButtonAppearsWithTheFirstStarAndLeadsToTheInfoScreenAndBack) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    main.mGameEngine().resetGameProgress(true);
    settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(false);
    settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(false);
    main.mMainView().activate();
    EXPECT_FALSE(mapFlag(cx, valueOf(main.mMainView().mBtn_Info()), "visible"));
    main.mGameEngine().levelCompleted(0);
    main.mMainView().activate();
    EXPECT_TRUE(mapFlag(cx, valueOf(main.mMainView().mBtn_Info()), "visible"));
    EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
  }));
  run_.tick(2);
  run_.tap(1046 + 48, 693 + 48);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_INFO());
    EXPECT_FALSE(mapFlag(cx, main.mMainView().value(), "visible"));
    EXPECT_TRUE(mapFlag(cx, main.mInfoView().value(), "visible"));
    EXPECT_FALSE(mapFlag(cx, valueOf(main.mMainView().mBtn_1()), "enabled")) << "the map's buttons rest";
  }));
  // A tap where level 1 lies reaches nothing of the map while the info screen is shown; the back button returns.
  run_.tap(356 + 88, 20 + 80);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_INFO());
    DisplayObject* back = main.mInfoView().mBtnBack();
    EXPECT_EQ(mapNumber(cx, valueOf(back), "x"), 5);
    EXPECT_EQ(mapNumber(cx, valueOf(back), "y"), 5);
    EXPECT_TRUE(mapFlag(cx, valueOf(back), "visible"));
  })) << run_.lastError();
  run_.tap(5 + 48, 5 + 48);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
    EXPECT_TRUE(mapFlag(cx, main.mMainView().value(), "visible"));
    EXPECT_FALSE(mapFlag(cx, main.mInfoView().value(), "visible"));
    EXPECT_TRUE(mapFlag(cx, valueOf(main.mMainView().mBtn_1()), "enabled"));
    main.mGameEngine().resetGameProgress(true);
    main.mMainView().updateGameButtons();
  }));
}

// Buttons whose switch is clear leave no gap; the type row moves up when the range row is hidden.
TEST_F(LevelMapTest, OptionRowPlacesTheButtonsInUse) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::OptionButtonManager row = main.mMainView().mOptionButtonManager();
    std::vector<as::BitmapButton> ranges = {row.mBtnRange1(), row.mBtnRange2(), row.mBtnRange3(),
                                            row.mBtnRange4(), row.mBtnRange5(), row.mBtnRange6()};
    std::vector<as::BitmapButton> types = {row.mBtnTaskType1(), row.mBtnTaskType2(), row.mBtnTaskType3(),
                                           row.mBtnTaskType4()};
    auto placed = [&](const std::vector<as::BitmapButton>& buttons) {
      std::string s;
      for (as::BitmapButton b : buttons) {
        if (!mapFlag(cx, b.value(), "visible")) {
          s += "- ";
          continue;
        }
        s += std::to_string(int(mapNumber(cx, b.value(), "x"))) + "," + std::to_string(int(mapNumber(cx, b.value(), "y"))) + " ";
      }
      return s;
    };
    settings.setRanges(true, true, false, true, false, false);
    settings.setTaskTypes(true, true, false, false);
    settings.HIDE_TASK_RANGE_BUTTONS(false);
    settings.HIDE_TASK_TYPE_BUTTONS(false);
    row.showAndPositionButtons();
    double w = mapNumber(cx, ranges[0].value(), "width");
    auto at = [&](double k) { return std::to_string(int(140 + k * (w + 30))); };
    EXPECT_EQ(placed(ranges), "140,600 " + at(1) + ",600 - " + at(2) + ",600 - - ");
    EXPECT_EQ(placed(types), "140,700 " + at(1) + ",700 - - ");
    settings.HIDE_TASK_RANGE_BUTTONS(true);
    row.showAndPositionButtons();
    EXPECT_EQ(placed(ranges), "- - - - - - ");
    EXPECT_EQ(placed(types), "140,600 " + at(1) + ",600 - - ");
    // The state after the task settings are reset: no option button at all.
    settings.initTaskTypesAndRanges();
    row.showAndPositionButtons();
    EXPECT_EQ(placed(ranges) + placed(types), "- - - - - - - - - - ");
  }));
}

// Choosing a range marks it and shows that range's progress; the current one again changes nothing.
TEST_F(LevelMapTest, OptionRowChoiceMarksTheRangeAndShowsItsProgress) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::GameEngine engine = main.mGameEngine();
    as::MainView map = main.mMainView();
    as::OptionButtonManager row = map.mOptionButtonManager();
    settings.setRanges(true, true, true, false, false, false);
    settings.setTaskTypes(true, true, false, false);
    engine.inializeForBundle();
    engine.resetGameProgress(true);
    row.processRangeButtonClick(0);
    row.processTypeButtonClick(0);
    row.updateOptionButtons(false);
    engine.levelCompleted(0);
    EXPECT_EQ(mapState(cx, map), "10LLLLLLLLLLL-L");
    std::vector<as::BitmapButton> ranges = {row.mBtnRange1(), row.mBtnRange2(), row.mBtnRange3()};
    auto marks = [&] {
      std::string s;
      for (as::BitmapButton b : ranges) s += b.mIsActive() ? 'A' : b.mIsEnabled() ? 'e' : '?';
      return s;
    };
    EXPECT_EQ(marks(), "Aee");
    row.onBtnRange3Click(nullptr);
    EXPECT_EQ(engine.getGameTaskRange(), 2);
    EXPECT_EQ(marks(), "eeA");
    EXPECT_EQ(mapState(cx, map), "0LLLLLLLLLLLL-L") << "range 3 has no progress";
    row.processRangeButtonClick(2);
    EXPECT_EQ(marks(), "eeA");
    row.onBtnRange1Click(nullptr);
    EXPECT_EQ(marks(), "Aee");
    EXPECT_EQ(mapState(cx, map), "10LLLLLLLLLLL-L");
    engine.resetGameProgress(true);
    settings.initTaskTypesAndRanges();
    map.updateGameButtons();
  }));
}

// The notation switches of the info screen: touching flips the setting in Main and in the store, the half of the
// current notation shows; the info screen places them by the build's switches.
TEST_F(LevelMapTest, NotationSwitchesFlipTheSettingAndTheInfoScreenPlacesThem) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::InfoView info = main.mInfoView();
    struct Row {
      as::LocalizationButton button;
      int32_t (as::Main::*setting)() const;
    };
    const Row rows[] = {{info.mBtnMathLocalization(), &as::Main::mMathLocalization},
                        {info.mBtnDecimalLocalization(), &as::Main::mDecimalLocalization}};
    for (const Row& row : rows) {
      as::LocalizationButton b = row.button;
      b.updateImages();
      EXPECT_EQ(cx.toInt(getPublic(cx, b.value(), "numChildren")), 2);
      int32_t before = (main.*row.setting)();
      for (int flip = 0; flip < 2; ++flip) {
        int32_t value = (main.*row.setting)();
        EXPECT_EQ(mapFlag(cx, valueOf(b.mLeftSelected()), "visible"), value == 1);
        EXPECT_EQ(mapFlag(cx, valueOf(b.mRightSelected()), "visible"), value != 1);
        b.switchLocalization();
        EXPECT_EQ((main.*row.setting)(), value == 1 ? 2 : 1);
      }
      EXPECT_EQ((main.*row.setting)(), before);
    }
    // Both switches configured: rows at 287 and 448; only the decimal one: it alone, at 448.
    settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(true);
    settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(true);
    info.activate();
    EXPECT_EQ(mapNumber(cx, info.mBtnMathLocalization().value(), "y"), 287);
    EXPECT_EQ(mapNumber(cx, info.mBtnDecimalLocalization().value(), "y"), 448);
    info.deactivate();
    settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(false);
    info.activate();
    EXPECT_FALSE(mapFlag(cx, info.mBtnMathLocalization().value(), "visible"));
    EXPECT_TRUE(mapFlag(cx, info.mBtnDecimalLocalization().value(), "visible"));
    EXPECT_EQ(mapNumber(cx, info.mBtnDecimalLocalization().value(), "y"), 448);
    EXPECT_NEAR(mapNumber(cx, info.mBtnDecimalLocalization().value(), "x"),
                640 - mapNumber(cx, info.mBtnDecimalLocalization().value(), "width") / 2, 0.05);
    info.deactivate();
    settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(false);
  })) << run_.lastError();
}

// The map as a child sees it, at the design size and letterboxed: written out and looked at.
TEST(LevelMapPictureTest, LevelMapAtTheDesignSizeAndLetterboxed) {
  for (auto [w, h] : {std::pair{1280, 800}, std::pair{1280, 960}, std::pair{1731, 800}}) {
    AppRun::Options options;
    options.width = w;
    options.height = h;
    AppRun run(options);
    ASSERT_TRUE(run.launched());
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      // Some progress: three levels won, the star level's counter shown.
      settings.setRanges(true, true, true, false, false, false);
      settings.setTaskTypes(true, true, false, false);
      for (int k = 0; k < 3; ++k) main.mGameEngine().levelCompleted(0);
      main.mGameEngine().levelCompleted(1);
      main.mGameEngine().levelCompleted(1);
      main.mGameEngine().levelCompleted(2);
      main.mMainView().mOptionButtonManager().updateButtons();
      main.mMainView().mOptionButtonManager().updateOptionButtons(false);
      main.mMainView().activate();
    }));
    run.tick(2);
    EXPECT_FALSE(run.writeFrame("level-map-" + std::to_string(w) + "x" + std::to_string(h)).empty());
  }
}

}  // namespace
}  // namespace qz
