// The selection screen of a running bundle build: this build's option grid and its storage suffixes, the star
// totals, the game-kind dialog and its choice, the strip of app buttons of a multi-app bundle and its scrolling,
// and the pictures a child sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/BitmapButton.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/InfoView.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/SelectionView.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/StageSurface.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

ScriptValue selValue(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }
double selNumber(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }
bool selFlag(AotBody& cx, ScriptValue o, const char* n) { return cx.toInt(getPublic(cx, o, n)) != 0; }
std::string selText(AotBody& cx, ScriptValue o) { return Utf8StringCopy(cx.toStr(getPublic(cx, o, "text"))).c_str(); }
ScriptValue selList(ArrayObject* a) { return objectToValue(static_cast<ScriptObject*>(a)); }

std::vector<DisplayObject*> optionButtons(as::SelectionView v) {
  return {v.mBtn1(),  v.mBtn2(),  v.mBtn3(),  v.mBtn4(),  v.mBtn5(),  v.mBtn6(),  v.mBtn7(),
          v.mBtn8(),  v.mBtn9(),  v.mBtn10(), v.mBtn11(), v.mBtn12(), v.mBtn13(), v.mBtn14(),
          v.mBtn15(), v.mBtn16(), v.mBtn17(), v.mBtn18(), v.mBtn19(), v.mBtn20()};
}

class SelectionScreenTest : public AppSuite {};

// A selection screen of a multi-app bundle of eight apps whose strip scrolls, shown in place of the build's own.
ScriptObject* scrollingSelection(AotBody& cx, ScriptObject* root) {
  as::Main main(root);
  as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
  main.mSelectionView().disableInteractivity();
  settings.MULTI_APP_BUNDLE(true);
  settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING(true);
  for (int n = 2; n <= 8; ++n) setPublic(cx, objectToValue(reinterpret_cast<ScriptObject*>(settings.raw())),
                                         ("APP" + std::to_string(n) + "_ENABLED").c_str(), cx.box(true));
  main.mGameEngine().setSelectedApp(1);
  as::SelectionView view = as::SelectionView::make(cx, main);
  setPublic(cx, main.mSelectionView().value(), "visible", cx.box(false));
  main.mMainView().disableInteractivity();
  callPublic(cx, objectToValue(root), "addChild", {view.value()});
  view.activate();
  return view.raw();
}

// Back to the build's own screen.
void leaveScrollingSelection(AotBody& cx, ScriptObject* root, as::SelectionView view) {
  view.disableInteractivity();
  callPublic(cx, objectToValue(root), "removeChild", {view.value()});
  as::Main main(root);
  as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
  settings.MULTI_APP_BUNDLE(false);
  settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING(false);
  main.mSelectionView().activate();
}

// This build: nine options, one per row, 5 apart, each with its seven storage suffixes; the first screen.
TEST_F(SelectionScreenTest, ThisBuildsGridOfNineOptionsWithTheirStorageSuffixes) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::SelectionView view = main.mSelectionView();
    ASSERT_TRUE(view.raw());
    EXPECT_EQ(main.mCurrentView(), main.VIEW_SELECTION());
    EXPECT_TRUE(selFlag(cx, view.value(), "visible"));
    EXPECT_FALSE(selFlag(cx, main.mMainView().value(), "visible"));
    EXPECT_EQ(view.mNumberOfButtons(), 9);
    std::vector<DisplayObject*> buttons = optionButtons(view);
    double y = 0;
    for (int n = 1; n <= 20; ++n) {
      if (n > 9) {
        EXPECT_EQ(buttons[n - 1], nullptr) << n;
        continue;
      }
      ScriptValue b = selValue(buttons[n - 1]);
      EXPECT_EQ(selNumber(cx, b, "x"), 0) << n;
      EXPECT_NEAR(selNumber(cx, b, "y"), y, 0.05) << n;
      EXPECT_NEAR(selNumber(cx, b, "width"), 1004, 0.5) << "1000 and the border's stroke";
      y += selNumber(cx, b, "height") + 5;
    }
    // The rows: a, b, c, d, c + 100, d + 100, d + 200 from the configuration's four numbers.
    const int rows[][4] = {{1, 2, 21, 22}, {3, 4, 23, 24},   {5, 6, 25, 26},   {7, 8, 27, 28},  {9, 10, 29, 30},
                           {11, 12, 31, 32}, {13, 14, 33, 34}, {15, 16, 35, 36}, {17, 18, 37, 38}};
    ScriptValue suffixes = selList(view.mButtonStorageSuffixes());
    for (int n = 0; n <= 20; ++n) {
      ScriptValue row = cx.at(suffixes, uint32_t(n));
      std::vector<int> expected(7, 0);
      if (n >= 1 && n <= 9) {
        const int* r = rows[n - 1];
        expected = {r[0], r[1], r[2], r[3], r[2] + 100, r[3] + 100, r[3] + 200};
      }
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(cx.toInt(cx.at(row, k)), expected[k]) << n << " " << k;
    }
    // The grid is centred on the design area.
    ScriptValue grid = selValue(view.mButtonsContainer());
    EXPECT_NEAR(selNumber(cx, grid, "x"), (1280 - selNumber(cx, grid, "width")) / 2, 0.05);
    EXPECT_NEAR(selNumber(cx, grid, "y"), (800 - selNumber(cx, grid, "height")) / 2, 0.05);
  })) << run_.lastError();
}

// Each option shows the stars won with it over every game kind; the kinds' own counts in the dialog.
TEST_F(SelectionScreenTest, StarTotalsFollowTheProgressOfEachOptionAndKind) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::SelectionView view = main.mSelectionView();
    as::GameEngine engine = main.mGameEngine();
    ScriptValue labels = selList(view.mStarStats());
    view.activate();
    for (int n = 1; n <= 9; ++n) {
      EXPECT_EQ(selText(cx, cx.at(labels, uint32_t(n))), "0") << n;
      EXPECT_EQ(selText(cx, cx.at(labels, uint32_t(n + 20))), "0") << n;
    }
    // Two stars with option 3 as a trainer (suffix 5), one as math shot (suffix 6).
    view.deactivate(5);
    engine.levelCompleted(0);
    engine.levelCompleted(0);
    view.deactivate(6);
    engine.levelCompleted(0);
    main.mMainView().deactivate();
    view.activate();
    EXPECT_EQ(main.mCurrentView(), main.VIEW_SELECTION());
    EXPECT_EQ(selText(cx, cx.at(labels, 3u)), "3");
    EXPECT_EQ(selText(cx, cx.at(labels, 23u)), "3");
    EXPECT_EQ(selText(cx, cx.at(labels, 2u)), "0");
    as::GameTypeSelectionDialog dialog = view.mGameTypeSelectionDialog();
    dialog.setButtonNumber(3);
    EXPECT_EQ(selText(cx, selValue(dialog.mStarsBtn0())), "2");
    EXPECT_EQ(selText(cx, selValue(dialog.mStarsBtn0Down())), "2");
    EXPECT_EQ(selText(cx, selValue(dialog.mStarsBtn1())), "1");
    EXPECT_EQ(selText(cx, selValue(dialog.mStarsBtn2())), "0");
    // Each option and kind keeps its progress across the others: back to option 3 as a trainer, its two stars.
    view.deactivate(5);
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 2);
    EXPECT_EQ(engine.isLevelUnlocked(1), 1);
    for (int suffix : {5, 6}) {
      view.deactivate(suffix);
      engine.resetGameProgress(true);
    }
    main.mMainView().deactivate();
    view.activate();
  })) << run_.lastError();
}

// The dialog with this build's six kinds: three rows of two on a panel 1100 x 700; each kind leaves for the level
// map with its own storage suffix of the option.
TEST_F(SelectionScreenTest, GameKindDialogLaysOutTheKindsAndEachKindOpensItsOwnProgress) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::SelectionView view = main.mSelectionView();
    as::GameTypeSelectionDialog dialog = view.mGameTypeSelectionDialog();
    view.activate();
    view.showGameTypeSelectionDialog(1);
    EXPECT_TRUE(selFlag(cx, selValue(view.mDialogOverlay()), "visible"));
    EXPECT_TRUE(selFlag(cx, dialog.value(), "visible"));
    EXPECT_FALSE(selFlag(cx, selValue(view.mBtn1()), "enabled")) << "the grid rests under the veil";
    EXPECT_NEAR(selNumber(cx, selValue(dialog.mImgPanel()), "height"), 705, 0.5) << "700 and the border";
    struct Place {
      DisplayObject* button;
      double x, y;
    };
    const double c = selNumber(cx, dialog.value(), "width") / 2, h = selNumber(cx, selValue(dialog.mBtn0Trainer()), "height");
    const double w = selNumber(cx, selValue(dialog.mBtn0Trainer()), "width");
    const Place places[] = {{dialog.mBtn0Trainer(), c - w - 13, 26},         {dialog.mBtn1MathShot(), c + 13, 26},
                            {dialog.mBtn2Gravity(), c - w - 13, 26 + h + 13}, {dialog.mBtn3TrickShot(), c + 13, 26 + h + 13},
                            {dialog.mBtn4AirShot(), c - w - 13, 26 + 2 * (h + 13)},
                            {dialog.mBtn5MathAttack(), c + 13, 26 + 2 * (h + 13)}};
    for (const Place& p : places) {
      EXPECT_TRUE(selFlag(cx, selValue(p.button), "visible"));
      EXPECT_NEAR(selNumber(cx, selValue(p.button), "x"), p.x, 0.05);
      EXPECT_NEAR(selNumber(cx, selValue(p.button), "y"), p.y, 0.05);
    }
    EXPECT_FALSE(selFlag(cx, selValue(dialog.mBtn00Drag_n_Drop()), "visible"));
    // Closing: the veil and dialog hidden, the grid listening again.
    dialog.onBtnCloseClick(nullptr);
    EXPECT_FALSE(selFlag(cx, dialog.value(), "visible"));
    EXPECT_FALSE(selFlag(cx, selValue(view.mDialogOverlay()), "visible"));
    EXPECT_TRUE(selFlag(cx, selValue(view.mBtn1()), "enabled"));
    // Each kind of option 1: its switch on, the option's tasks set, its suffix in use, the level map shown.
    struct Choice {
      void (as::GameTypeSelectionDialog::*click)(events::MouseEventObject*) const;
      int suffix;
      bool (as::AppSettingsClass::*kind)() const;
    };
    const Choice choices[] = {{&as::GameTypeSelectionDialog::onBtn0TrainerClick, 1, &as::AppSettingsClass::USE_MATH_TRAINER},
                              {&as::GameTypeSelectionDialog::onBtn1MathShotClick, 2, &as::AppSettingsClass::USE_MATH_SHOT},
                              {&as::GameTypeSelectionDialog::onBtn2GravityClick, 21, &as::AppSettingsClass::USE_MATH_GRAVITY},
                              {&as::GameTypeSelectionDialog::onBtn3TrickShotClick, 22, &as::AppSettingsClass::USE_MATH_TRICK_SHOT},
                              {&as::GameTypeSelectionDialog::onBtn4AirShotClick, 121, &as::AppSettingsClass::USE_MATH_AIR_SHOT},
                              {&as::GameTypeSelectionDialog::onBtn5MathAttackClick, 122, &as::AppSettingsClass::USE_MATH_ATTACK},
                              {&as::GameTypeSelectionDialog::onBtn00Drag_n_DropClick, 222, &as::AppSettingsClass::USE_DRAG_N_DROP}};
    for (const Choice& choice : choices) {
      main.mMainView().deactivate();
      view.activate();
      view.showGameTypeSelectionDialog(1);
      settings.GAME_MODE(-1);
      (dialog.*choice.click)(nullptr);
      EXPECT_EQ(settings.GAME_STORAGE_SUFFIX(), choice.suffix);
      EXPECT_TRUE((settings.*choice.kind)()) << choice.suffix;
      EXPECT_EQ(settings.GAME_MODE(), 60) << "option 1's tasks";
      EXPECT_FALSE(selFlag(cx, dialog.value(), "visible"));
      EXPECT_FALSE(selFlag(cx, view.value(), "visible"));
      EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
    }
    settings.enableTrainer();
    main.mMainView().deactivate();
    view.activate();
  })) << run_.lastError();
}

// The road by touch: option 3, the trainer, the level map of that option; the map's back button returns.
TEST_F(SelectionScreenTest, TouchesLeadFromAnOptionThroughTheDialogToTheLevelMapAndBack) {
  double optionY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::SelectionView view = main.mSelectionView();
    ScriptValue grid = selValue(view.mButtonsContainer());
    optionY = selNumber(cx, grid, "y") + selNumber(cx, selValue(view.mBtn3()), "y") + 30;
  })) << run_.lastError();
  run_.tap(640, optionY);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_TRUE(selFlag(cx, main.mSelectionView().mGameTypeSelectionDialog().value(), "visible"));
  })) << run_.lastError();
  double kindX = 0, kindY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::GameTypeSelectionDialog dialog = main.mSelectionView().mGameTypeSelectionDialog();
    ScriptValue trainer = selValue(dialog.mBtn0Trainer());
    kindX = selNumber(cx, dialog.value(), "x") + selNumber(cx, trainer, "x") + 200;
    kindY = selNumber(cx, dialog.value(), "y") + selNumber(cx, trainer, "y") + 100;
  })) << run_.lastError();
  run_.tap(kindX, kindY);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
    EXPECT_EQ(settings.GAME_STORAGE_SUFFIX(), 5);
    EXPECT_EQ(settings.GAME_MODE(), 62);
  })) << run_.lastError();
  run_.writeFrame("selection-road-level-map");
  run_.tap(180 + 48, 52 + 48);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_SELECTION());
    EXPECT_TRUE(selFlag(cx, main.mSelectionView().value(), "visible"));
  })) << run_.lastError();
}

// The titles as the font measures them: each title is as wide as harfbuzz shapes it at its size in the font the
// embedded font is made from (kerning off, as the shared format leaves it), with the star 8 units in from the right
// end. A title that fits stands centred at the title size; at 40 units "Multiply one-digit numbers by two-digit
// numbers" (951) and "... three-digit numbers" (984) are wider than the room the centred layout leaves left of the
// star count (its label starts at 915 of 1004), so they are set smaller and end 8 units before the count.
#ifdef QZ_HB_SHAPE
TEST_F(SelectionScreenTest, TitlesAreAsWideAsTheFontShapesThemAndStandClearOfTheStarCount) {
  struct Shaped {
    double width = -1;  ///< in units of the 40-unit title size
    int glyphs = 0;
  };
  // hb-shape at 2048 units an em (Andika's own), so its advances are the font's integers.
  auto shaped = [](const std::string& title) {
    // The title is UTF-8 ("×"): hb-shape reads its arguments in the locale's encoding, which a bare environment
    // leaves as ASCII.
    std::string command = std::string("LC_ALL=C.UTF-8 ") + QZ_HB_SHAPE + " --font-size=2048 --features=-kern --no-glyph-names --no-clusters '" +
                          QZ_APP_FONT_FILE + "' '" + title + "'";
    Shaped result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) return result;
    result.width = 0;
    for (size_t i = out.find('+'); i != std::string::npos; i = out.find('+', i + 1)) {
      result.width += std::atof(out.c_str() + i + 1) * 40 / 2048;
      ++result.glyphs;
    }
    return result;
  };
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::SelectionView view = as::Main(root).mSelectionView();
    std::vector<DisplayObject*> buttons = optionButtons(view);
    for (int n = 1; n <= 9; ++n) {
      ScriptValue face = getPublic(cx, selValue(buttons[n - 1]), "upState");
      ScriptValue title = callPublic(cx, face, "getChildAt", {cx.box(0)});
      ScriptValue star = callPublic(cx, face, "getChildAt", {cx.box(1)});
      ScriptValue count = callPublic(cx, face, "getChildAt", {cx.box(2)});
      std::string text = selText(cx, title);
      Shaped reference = shaped(text);
      ASSERT_GT(reference.glyphs, 0) << "hb-shape ran on " << text;
      double size = selNumber(cx, callPublic(cx, title, "getTextFormat", {}), "size");
      EXPECT_NEAR(selNumber(cx, title, "textWidth"), reference.width * size / 40, 0.05 * reference.glyphs) << text;
      EXPECT_NEAR(selNumber(cx, title, "width"), selNumber(cx, title, "textWidth") + 4, 0.05) << "two gutters";
      double right = selNumber(cx, title, "x") + selNumber(cx, title, "width");
      EXPECT_LE(right, selNumber(cx, count, "x") - 8 + 0.051) << text << " runs under the star count";
      if (reference.width + 4 <= 2 * (selNumber(cx, count, "x") - 8) - selNumber(cx, face, "width")) {
        EXPECT_EQ(size, 40) << text;
        // The field was centred with the width it is drawn with (one layout, through its advanced renderer);
        // its x stands on the twip grid.
        EXPECT_NEAR(selNumber(cx, title, "x") + selNumber(cx, title, "width") / 2, selNumber(cx, face, "width") / 2,
                    0.051);
      } else {
        EXPECT_LT(size, 40) << text;
        EXPECT_GE(size, 30) << text;
        EXPECT_GE(selNumber(cx, title, "x"), 8 - 0.051) << text;
      }
      EXPECT_NEAR(selNumber(cx, star, "x"), selNumber(cx, face, "width") - selNumber(cx, star, "width") - 8, 0.05);
    }
  })) << run_.lastError();
}
#endif

// A multi-app bundle: apps 1, 2, 3 and 5 on the right edge without gaps; the current app's button active; a tap
// on another app's button switches apps and stores the choice.
TEST_F(SelectionScreenTest, BundleStripLinesUpTheAppsAndSwitchesBetweenThem) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    settings.MULTI_APP_BUNDLE(true);
    settings.APP2_ENABLED(true);
    settings.APP3_ENABLED(true);
    settings.APP5_ENABLED(true);
    settings.APP4_ENABLED(false);  // the scrolling strip of the tests before may have turned it on
    settings.mAppConfig2(settings.mCurrentAppConfig());
    settings.mAppConfig3(settings.mCurrentAppConfig());
    settings.mAppConfig5(settings.mCurrentAppConfig());
    main.mGameEngine().setSelectedApp(1);
    settings.MULTI_APP_CURRENT_APP(1);
    as::SelectionView view = as::SelectionView::make(cx, main);
    std::vector<as::BitmapButton> strip = {view.mApp1BundleButton(), view.mApp2BundleButton(), view.mApp3BundleButton(),
                                           view.mApp4BundleButton(), view.mApp5BundleButton()};
    EXPECT_FALSE(strip[3].raw());
    double y = 0;
    for (int k : {0, 1, 2, 4}) {
      ASSERT_TRUE(strip[k].raw()) << k;
      EXPECT_NEAR(selNumber(cx, strip[k].value(), "y"), y, 0.05) << k;
      y += selNumber(cx, strip[k].value(), "height") - 2;
      EXPECT_EQ(strip[k].mIsActive(), k == 0);
    }
    ScriptValue container = selValue(view.mMultiAppButtonsContainer());
    double w = selNumber(cx, container, "width"), h = selNumber(cx, container, "height");
    EXPECT_NEAR(selNumber(cx, container, "x"), 1280 + 4 - w, 0.05);
    EXPECT_NEAR(selNumber(cx, container, "y"), (800 - h) / 2, 0.05);
    ScriptValue grid = selValue(view.mButtonsContainer());
    EXPECT_NEAR(selNumber(cx, grid, "x"), (1280 - selNumber(cx, grid, "width") - w + 10) / 2, 0.05);
    // Switching: the tapped app alone active, the choice stored, the grid rebuilt from its top.
    view.enableInteractivity();
    view.onApp5ButtonClick(nullptr);
    EXPECT_EQ(settings.MULTI_APP_CURRENT_APP(), 5);
    EXPECT_EQ(main.mGameEngine().getSelectedApp(), 5);
    for (int k : {0, 1, 2, 4}) EXPECT_EQ(strip[k].mIsActive(), k == 4) << k;
    EXPECT_EQ(view.mNumberOfButtons(), 9);
    EXPECT_EQ(selNumber(cx, selValue(view.mBtn1()), "y"), 0);
    // The current app's button again: nothing.
    view.onApp5ButtonClick(nullptr);
    EXPECT_TRUE(strip[4].mIsActive());
    view.disableInteractivity();
    main.mGameEngine().setSelectedApp(1);
    settings.MULTI_APP_CURRENT_APP(1);
    settings.SHARED_OBJECT_NAME(settings.CONFIG1_SHARED_OBJECT_NAME());
    main.mGameEngine().switchSharedObject();
    settings.MULTI_APP_BUNDLE(false);
  })) << run_.lastError();
}

// A scrolling strip dragged by a finger that is lifted outside the strip and its arrows: the touch ends there, and
// 17 ms later the app buttons take taps again (they stayed deaf before).
TEST_F(SelectionScreenTest, DragOfTheBundleStripLiftedOutsideItGivesTheClicksBack) {
  ScriptObject* made = nullptr;
  auto listening = [&](AotBody& cx, as::SelectionView view) {
    return cx.toInt(callPublic(cx, view.mApp2BundleButton().value(), "hasEventListener", {cx.box("click"_str)})) != 0;
  };
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    made = scrollingSelection(cx, root);
    EXPECT_TRUE(listening(cx, as::SelectionView(made)));
  })) << run_.lastError();
  run_.tick(2);
  double x = 0, y = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    as::SelectionView view(made);
    ScriptValue container = selValue(view.mMultiAppButtonsContainer());
    ScriptValue b = view.mApp2BundleButton().value();
    x = selNumber(cx, container, "x") + selNumber(cx, b, "x") + 100;
    y = selNumber(cx, container, "y") + selNumber(cx, b, "y") + 70;
  })) << run_.lastError();
  float sx, sy, ox, oy;
  run_.screenPoint(x, y, sx, sy);
  run_.screenPoint(640, 400, ox, oy);
  AppController& c = run_.controller();
  c.pointerDown(sx, sy);
  run_.tick();
  c.pointerMove(sx, sy + 30);
  run_.tick();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    as::SelectionView view(made);
    EXPECT_TRUE(view.mTouchScrollActive()) << "a drag";
    EXPECT_FALSE(listening(cx, view)) << "no tap while dragging";
  })) << run_.lastError();
  // Lifted over the option grid, away from the strip.
  c.pointerMove(ox, oy);
  run_.tick();
  c.pointerUp(ox, oy);
  run_.tick(3);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::SelectionView view(made);
    EXPECT_FALSE(view.mTouchDown());
    EXPECT_FALSE(view.mTouchScrollActive());
    EXPECT_TRUE(listening(cx, view)) << "the app buttons take taps again";
    leaveScrollingSelection(cx, root, view);
  })) << run_.lastError();
}

// Holding the upper arrow moves the strip down 8 units a timer tick up to y 400 and keeps it there; holding the
// lower arrow moves it up to 400 less its height and no further; letting go, or sliding off, stops it.
TEST_F(SelectionScreenTest, HeldArrowsScrollTheBundleStripToItsLimits) {
  ScriptObject* made = nullptr;
  double height = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    made = scrollingSelection(cx, root);
    as::SelectionView view(made);
    height = selNumber(cx, selValue(view.mMultiAppButtonsContainer()), "height");
    EXPECT_EQ(view.mScrollMaxY(), 400);
    EXPECT_EQ(view.mScrollMinY(), 400 - height);
  })) << run_.lastError();
  ASSERT_GT(height, 800) << "eight apps overflow the screen's height";
  // The strip's y and the ticks of the arrow's timer so far.
  auto state = [&](bool upper, double& y, int32_t& ticks) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
      as::SelectionView view(made);
      y = selNumber(cx, selValue(view.mMultiAppButtonsContainer()), "y");
      ScriptValue timer = objectToValue(reinterpret_cast<ScriptObject*>(upper ? view.mScrollDownTimer() : view.mScrollUpTimer()));
      ticks = cx.toInt(getPublic(cx, timer, "currentCount"));
    })) << run_.lastError();
  };
  auto arrow = [&](bool upper, PoolString type) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
      as::SelectionView view(made);
      ScriptValue button = selValue(upper ? view.mScrollBundlesUp() : view.mScrollBundlesDown());
      callPublic(cx, button, "dispatchEvent", {constructPublic(cx, "pryle.events.MouseEvent", {cx.box(type)})});
    })) << run_.lastError();
  };
  struct Hold {
    bool upper;
    double limit, step;
    PoolString release;
  };
  const Hold holds[] = {{true, 400, 8, "mouseUp"_str}, {false, 400 - height, -8, "mouseOut"_str}};
  for (const Hold& h : holds) {
    double y0 = 0, y = 0;
    int32_t t0 = 0, t = 0;
    state(h.upper, y0, t0);
    arrow(h.upper, "mouseDown"_str);
    int frames = 0;
    do {
      run_.tick();
      state(h.upper, y, t);
      double expected = y0 + h.step * (t - t0);
      expected = h.step > 0 ? std::min(expected, h.limit) : std::max(expected, h.limit);
      ASSERT_DOUBLE_EQ(y, expected) << (h.upper ? "upper" : "lower") << " arrow, tick " << t - t0;
    } while (y != h.limit && ++frames < 400);
    ASSERT_EQ(y, h.limit);
    run_.tick(5);
    state(h.upper, y, t);
    EXPECT_EQ(y, h.limit) << "held at the limit";
    arrow(h.upper, h.release);
    int32_t stopped = 0;
    state(h.upper, y, stopped);
    run_.tick(3);
    state(h.upper, y, t);
    EXPECT_EQ(t, stopped) << "let go: the timer stops";
  }
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    leaveScrollingSelection(cx, root, as::SelectionView(made));
  })) << run_.lastError();
}

// The screen and its dialog as a child sees them, at the design size and letterboxed.
TEST(SelectionPictureTest, SelectionScreenAndDialogAtTheDesignSizeAndLetterboxed) {
  for (auto [w, h] : {std::pair{1280, 800}, std::pair{1280, 960}, std::pair{1731, 800}}) {
    AppRun::Options options;
    options.width = w;
    options.height = h;
    AppRun run(options);
    ASSERT_TRUE(run.launched());
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    run.tick(2);
    EXPECT_FALSE(run.writeFrame("selection-" + size).empty());
    ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* root) {
      as::Main(root).mSelectionView().showGameTypeSelectionDialog(3);
    }));
    run.tick(2);
    EXPECT_FALSE(run.writeFrame("selection-dialog-" + size).empty());
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      main.mSelectionView().closeGameTypeSelectionDialog();
      main.mSelectionView().disableInteractivity();
      setPublic(cx, main.mSelectionView().value(), "visible", cx.box(false));
      settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(true);
      settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(true);
      main.mGameEngine().levelCompleted(0);
      main.mInfoView().activate();
    }));
    run.tick(2);
    EXPECT_FALSE(run.writeFrame("info-" + size).empty());
  }
}

// The first frame the stage presents after the launch is already the selection screen, not the empty stage: the
// root's first frame (the document class, which builds the screens) plays on the first tick.
TEST(SelectionPictureTest, TheFirstPresentedFrameIsTheSelectionScreen) {
  AppRun::Options options;
  options.warmTicks = 0;
  AppRun run(options);
  ASSERT_TRUE(run.launched());
  MainStage* stage = run.controller().mainStage();
  ASSERT_NE(stage, nullptr);
  ASSERT_EQ(stage->framesRendered(), 0);
  run.tick();
  ASSERT_EQ(stage->framesRendered(), 1) << "one tick presents one frame";
  const StageSurface& surface = run.controller().surface();
  const std::vector<uint32_t> first(surface.pixels(), surface.pixels() + size_t(surface.width()) * surface.height());
  EXPECT_FALSE(run.writeFrame("first-frame").empty());
  const size_t plain = size_t(std::count(first.begin(), first.end(), first.front()));
  EXPECT_LT(plain, first.size() * 9 / 10) << "the first frame is the stage's colour alone";
  // The screen holds still: the settled frame is the first one again.
  run.tick(3);
  const std::vector<uint32_t> settled(surface.pixels(), surface.pixels() + first.size());
  EXPECT_FALSE(run.writeFrame("settled-frame").empty());
  size_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += first[i] != settled[i];
  EXPECT_EQ(differing, 0u) << "pixels of the first frame that the selection screen's settled frame does not hold";
}

}  // namespace
}  // namespace qz
