// The reusable display classes on a running application's stage: the progress bar's marks and centring, the
// bitmap sprite's placement and the bitmap button's two states.
#include <gtest/gtest.h>

#include "app/BitmapButton.h"
#include "app/BitmapSprite.h"
#include "app/Main.h"
#include "app/ProgressBar.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

ScriptValue newBitmap(AotBody& cx, int w, int h, bool smoothing = false) {
  ScriptValue data = constructPublic(cx, "pryle.display.BitmapData",
                                     {cx.box(w), cx.box(h), cx.box(false), cx.box(uint32_t(0xFF336699))});
  return constructPublic(cx, "pryle.display.Bitmap", {data, cx.box("auto"_str), cx.box(smoothing)});
}
ScriptValue newSprite(AotBody& cx) { return constructPublic(cx, "pryle.display.Sprite"); }
double num(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }
bool flag(AotBody& cx, ScriptValue o, const char* n) { return cx.toInt(getPublic(cx, o, n)) != 0; }
ScriptValue child(AotBody& cx, ScriptValue o, int i) { return callPublic(cx, o, "getChildAt", {cx.box(i)}); }
int children(AotBody& cx, ScriptValue o) { return cx.toInt(getPublic(cx, o, "numChildren")); }
DisplayObject* asDisplay(ScriptValue v) { return static_cast<DisplayObject*>(valueObject(v)); }

class ComponentsTest : public AppSuite {};

// Marks are 15 design pixels apart and the row is centred on the 1280 design width; the second row uses marks
// 60 pixels wide in place of the bundle's 28-pixel ones, which gives the worked example of 735 at 272.5.
TEST_F(ComponentsTest, ProgressBarCentresItsMarksAndTurnsThemGreenFromTheLeft) {
  struct Row {
    int tasks, markWidth;
    double width, x;
  };
  const Row rows[] = {{6, 28, 6 * 28 + 5 * 15, 640 - (6 * 28 + 5 * 15) / 2.0},
                      {10, 60, 735, 272.5},
                      {10, 28, 415, 432.5},
                      {30, 28, 1275, 2.5},
                      {1, 28, 28, 626}};
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    for (const Row& row : rows) {
      as::ProgressBar bar = as::ProgressBar::make(cx, 1280.0, 800.0);
      EXPECT_EQ(bar.mNumOfTasks(), 30);
      EXPECT_EQ(children(cx, bar.value()), 0) << "construction adds no mark";
      ScriptValue green = cx.box(static_cast<ScriptObject*>(bar.mGreenImages()));
      ScriptValue grey = cx.box(static_cast<ScriptObject*>(bar.mGreyImages()));
      if (row.markWidth != 28) {
        for (int i = 0; i < 30; ++i) {
          for (ScriptValue marks : {green, grey}) {
            ScriptValue mark = newBitmap(cx, row.markWidth, row.markWidth);
            setPublic(cx, mark, "x", cx.box(i * (row.markWidth + 15)));
            cx.setAt(marks, uint32_t(i), mark);
          }
        }
      }
      bar.initialize(row.tasks);
      EXPECT_EQ(children(cx, bar.value()), 2 * row.tasks);
      EXPECT_DOUBLE_EQ(num(cx, bar.value(), "width"), row.width) << row.tasks << " of " << row.markWidth;
      EXPECT_DOUBLE_EQ(num(cx, bar.value(), "x"), row.x) << row.tasks << " of " << row.markWidth;
      // Children alternate green, grey of one index; the two lie on top of each other.
      for (int i = 0; i < row.tasks; ++i) {
        EXPECT_TRUE(cx.at(green, uint32_t(i)) == child(cx, bar.value(), 2 * i));
        EXPECT_TRUE(cx.at(grey, uint32_t(i)) == child(cx, bar.value(), 2 * i + 1));
        EXPECT_EQ(num(cx, cx.at(green, uint32_t(i)), "x"), num(cx, cx.at(grey, uint32_t(i)), "x"));
        EXPECT_EQ(num(cx, cx.at(grey, uint32_t(i)), "x"), i * (row.markWidth + 15.0));
      }
    }
  }));
}

TEST_F(ComponentsTest, ProgressBarCountsAnswersAndStartsOverOnTheNextLevel) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    as::ProgressBar bar = as::ProgressBar::make(cx, 1280.0, 800.0);
    ScriptValue green = cx.box(static_cast<ScriptObject*>(bar.mGreenImages()));
      ScriptValue grey = cx.box(static_cast<ScriptObject*>(bar.mGreyImages()));
    auto greens = [&] {
      std::string s;
      for (int i = 0; i < bar.mNumOfTasks(); ++i) {
        bool g = flag(cx, cx.at(green, uint32_t(i)), "visible");
        EXPECT_NE(g, flag(cx, cx.at(grey, uint32_t(i)), "visible")) << i;
        s += g ? 'G' : '.';
      }
      return s;
    };
    bar.initialize(6);
    EXPECT_EQ(greens(), "......");
    for (int i = 0; i < 3; ++i) bar.questionAnswered();
    EXPECT_EQ(greens(), "GGG...");
    EXPECT_FALSE(bar.allTasksCompleted());
    for (int i = 0; i < 3; ++i) bar.questionAnswered();
    EXPECT_EQ(greens(), "GGGGGG");
    EXPECT_TRUE(bar.allTasksCompleted());
    // The next level: the same marks, all grey again.
    bar.initialize(6);
    EXPECT_EQ(bar.mProgress(), 0);
    EXPECT_EQ(greens(), "......");
    EXPECT_FALSE(bar.allTasksCompleted());
    // A level of no tasks is complete at once and shows nothing.
    bar.initialize(0);
    EXPECT_TRUE(bar.allTasksCompleted());
    EXPECT_EQ(children(cx, bar.value()), 0);
  }));
}

TEST_F(ComponentsTest, BitmapSpritePlacesItsPictureAndSmoothsItUnlessAskedNot) {
  struct Row {
    bool shift;
    double offsetY;
    bool smoothing, smoothedBefore;
    double x, y;
    bool smoothedAfter;
  };
  const Row rows[] = {
      {false, 0, true, false, 0, 0, true},
      {true, 10, true, false, -50, -10, true},
      {false, 7, true, false, 0, 7, true},
      {false, 0, false, false, 0, 0, false},
      {true, 0, false, true, -50, -20, true},
  };
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    for (const Row& row : rows) {
      ScriptValue picture = newBitmap(cx, 100, 40, row.smoothedBefore);
      as::BitmapSprite sprite = as::BitmapSprite::make(cx, asDisplay(picture), row.shift, row.offsetY, row.smoothing);
      ASSERT_EQ(children(cx, sprite.value()), 1);
      EXPECT_TRUE(child(cx, sprite.value(), 0) == picture);
      EXPECT_EQ(num(cx, picture, "x"), row.x);
      EXPECT_EQ(num(cx, picture, "y"), row.y);
      EXPECT_EQ(flag(cx, picture, "smoothing"), row.smoothedAfter);
    }
    // The defaults: top-left corner at the origin, smoothing on.
    ScriptValue picture = newBitmap(cx, 100, 40);
    as::BitmapSprite::make(cx, asDisplay(picture));
    EXPECT_EQ(num(cx, picture, "x"), 0);
    EXPECT_TRUE(flag(cx, picture, "smoothing"));
  }));
}

TEST_F(ComponentsTest, BitmapButtonShowsExactlyOnePictureAndKeepsItsStateOverNewPictures) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
    ScriptValue active = newSprite(cx), enabled = newSprite(cx);
    as::BitmapButton button = as::BitmapButton::make(cx, asDisplay(active), asDisplay(enabled));
    auto shows = [&](ScriptValue a, ScriptValue e) {
      ASSERT_EQ(children(cx, button.value()), 2);
      EXPECT_TRUE(child(cx, button.value(), 0) == a) << "the active picture lies below";
      EXPECT_TRUE(child(cx, button.value(), 1) == e);
      EXPECT_NE(button.mIsActive(), button.mIsEnabled());
      EXPECT_EQ(flag(cx, a, "visible"), button.mIsActive());
      EXPECT_EQ(flag(cx, e, "visible"), button.mIsEnabled());
    };
    EXPECT_TRUE(button.mIsEnabled());
    shows(active, enabled);
    button.setActive();
    button.setActive();
    EXPECT_TRUE(button.mIsActive());
    shows(active, enabled);
    // New pictures keep the state; the old ones leave the button.
    ScriptValue a2 = newSprite(cx), e2 = newSprite(cx);
    button.update(asDisplay(a2), asDisplay(e2));
    EXPECT_TRUE(button.mIsActive());
    shows(a2, e2);
    EXPECT_FALSE(cx.toInt(callPublic(cx, button.value(), "contains", {active})));
    button.setEnabled();
    ScriptValue a3 = newSprite(cx), e3 = newSprite(cx);
    button.update(asDisplay(a3), asDisplay(e3));
    EXPECT_TRUE(button.mIsEnabled());
    shows(a3, e3);
  }));
}

// A missing picture is the caller's error: the runtime's null-object error, and no picture drawn in its place.
TEST_F(ComponentsTest, BitmapButtonWithoutAPictureRaisesTheNullObjectError) {
  EXPECT_FALSE(run_.enter([&](AotBody& cx, ScriptObject*) {
    as::BitmapButton::make(cx, asDisplay(newSprite(cx)), nullptr);
  }));
  EXPECT_NE(run_.lastError().find("Error #1009"), std::string::npos) << run_.lastError();
}

// The bar as a child sees it: 6 of 10 tasks answered, written out and looked at.
TEST_F(ComponentsTest, ProgressBarOnTheStage) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::ProgressBar bar = as::ProgressBar::make(cx, 1280.0, 800.0);
    bar.initialize(10);
    for (int i = 0; i < 6; ++i) bar.questionAnswered();
    setPublic(cx, bar.value(), "y", cx.box(20));
    callPublic(cx, objectToValue(main), "addChild", {bar.value()});
  }));
  run_.tick(2);
  EXPECT_FALSE(run_.writeFrame("progress-bar-6-of-10").empty());
}

}  // namespace
}  // namespace qz
