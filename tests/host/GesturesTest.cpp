/*
 * Drives a GestureTracker with scripted touches, each given a finger id, a position and a time in
 * seconds, and checks the records it reports. The tests pass the time in themselves, so the timed
 * cases do not depend on how fast the machine runs. The fixture's callback turns a record into a
 * short text and appends it to a list, so a whole gesture is compared as one sequence, its order
 * included. The last test covers the next step, where a host record becomes the one the display
 * list's events use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/ios/AppController.h"
#include "host/ios/Gestures.h"

namespace qz::host {
namespace {

// Records as short texts: type without its prefix, phase, then the values
// that kind carries.
class GesturesTest : public ::testing::Test {
 protected:
  // The callback writes to heard, which is declared after the tracker and so is built later and
  // destroyed earlier. It may therefore run only between the two, during touch or timer calls.
  GestureTracker tracker{480.0f, [this](const GestureRecord& r) { heard.push_back(text(r)); }};
  std::vector<std::string> heard;

  static std::string text(const GestureRecord& r) {
    char b[160];
    // Drops the seven letters of "gesture", so "gestureZoom" becomes "Zoom"; a type shorter than
    // that would make substr throw. In the texts phase 2 begins a gesture, 1 updates it, 4 ends
    // it, and 8 is a gesture complete in one record.
    std::string kind = r.type.substr(7);
    if (kind == "Zoom") {
      std::snprintf(b, sizeof b, "Zoom %d %.3f", r.phase, double(r.scaleX));
    } else if (kind == "Rotate") {
      std::snprintf(b, sizeof b, "Rotate %d %.3f", r.phase, double(r.rotation));
    } else if (kind == "Pan") {
      std::snprintf(b, sizeof b, "Pan %d %g,%g", r.phase, double(r.offsetX), double(r.offsetY));
    } else if (kind == "Swipe") {
      std::snprintf(b, sizeof b, "Swipe %d %g,%g v%g at %d,%d", r.phase, double(r.offsetX), double(r.offsetY),
                    r.velocity, r.x, r.y);
    } else {
      std::snprintf(b, sizeof b, "%s %d at %d,%d t%d c%d", kind.c_str(), r.phase, r.x, r.y, r.transform,
                    r.continuation);
    }
    return b;
  }
};

TEST(GestureGeometryTest, AngleOfALineIsMeasuredFromTheVertical) {
  EXPECT_FLOAT_EQ(angleOfLine({0, 100}, {10, 100}, 480), 90.0f);
  EXPECT_FLOAT_EQ(angleOfLine({10, 100}, {0, 100}, 480), -90.0f);
  EXPECT_FLOAT_EQ(angleOfLine({0, 100}, {0, 50}, 480), 0.0f) << "upwards on the screen";
}

TEST_F(GesturesTest, APinchIsAZoomThatBeginsUpdatesAndEnds) {
  tracker.touchBegan(1, {100, 200}, 0);
  tracker.touchBegan(2, {200, 200}, 0);
  tracker.touchMoved(1, {75, 200}, 0.1);   // 25 points: the gesture starts, 25 further apart
  // The update carries one plus the change of the ratio to the starting distance, 1 + (1.5 - 1.25)
  // = 1.250, not the quotient 1.5 / 1.25 = 1.200.
  tracker.touchMoved(2, {225, 200}, 0.2);  // 150 apart: 1.5 against 1.25 before
  tracker.touchEnded(1, {75, 200}, 0.3);
  EXPECT_EQ(heard, (std::vector<std::string>{"Zoom 2 1.250", "Zoom 1 1.250", "Zoom 4 1.000"}));
}

TEST_F(GesturesTest, FingersThatBeganOnOnePointGiveNoEndlessZoom) {
  tracker.touchBegan(1, {100, 100}, 0);
  tracker.touchBegan(2, {100, 100}, 0);
  // The starting distance is 0, so a plain division would give infinity, which snprintf prints as
  // "inf"; the zoom has to begin at 1.000 instead.
  tracker.touchMoved(1, {70, 100}, 0.1);  // 30 apart from nothing: no ratio to take
  tracker.touchMoved(2, {130, 100}, 0.2);
  tracker.touchEnded(1, {70, 100}, 0.3);
  ASSERT_FALSE(heard.empty());
  for (const std::string& h : heard) {
    EXPECT_EQ(h.find("inf"), std::string::npos) << h;
    EXPECT_EQ(h.find("nan"), std::string::npos) << h;
  }
  EXPECT_EQ(heard.front(), "Zoom 2 1.000");
}

TEST_F(GesturesTest, FingersMovingTogetherPanAndStayAPan) {
  tracker.touchBegan(1, {0, 200}, 0);
  tracker.touchBegan(2, {400, 200}, 0);
  tracker.touchMoved(1, {0, 221}, 0.1);    // 21 down, a 3 degree turn
  // Finger 2 catches up by the same 21 points, so the fingers' travels are not added up. Later
  // updates carry just the new step: 300 - 221 gives 79.
  tracker.touchMoved(2, {400, 221}, 0.2);  // no change of the pan
  tracker.touchMoved(2, {400, 300}, 0.3);  // would turn: still a pan
  tracker.touchMoved(1, {-100, 221}, 0.4); // would pinch: still a pan
  tracker.touchEnded(2, {400, 300}, 0.5);
  EXPECT_EQ(heard, (std::vector<std::string>{"Pan 2 0,21", "Pan 1 0,79", "Pan 1 -100,0", "Pan 4 0,0"}));
}

TEST_F(GesturesTest, OnlyTurnsAboveSixDegreesRotateAndTheyDoSoWhileZooming) {
  tracker.touchBegan(1, {0, 200}, 0);
  tracker.touchBegan(2, {400, 200}, 0);
  // The line from finger 1 to finger 2 pointed right, at 90 degrees. With finger 1 lowered by 50
  // over a width of 400 it points to 82.875, hence the turn of -7.125.
  tracker.touchMoved(1, {0, 250}, 0.1);    // about 7.1 degrees
  tracker.touchMoved(2, {420, 200}, 0.2);  // and 23 points further apart
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], "Rotate 2 -7.125");
  EXPECT_EQ(heard[1].substr(0, 7), "Zoom 2 ");
  EXPECT_EQ(heard[2].substr(0, 9), "Rotate 1 ");
  tracker.touchEnded(1, {0, 250}, 0.3);
  tracker.touchEnded(2, {420, 200}, 0.3);

  heard.clear();
  tracker.touchBegan(3, {0, 200}, 1);
  tracker.touchBegan(4, {400, 200}, 1);
  tracker.touchMoved(3, {0, 230}, 1.1);  // about 4.3 degrees, but 30 points of travel
  for (const std::string& h : heard) EXPECT_EQ(h.find("Rotate"), std::string::npos) << h;
}

TEST_F(GesturesTest, ASwipeIsOneShotAndNeedsSixtyFourPoints) {
  tracker.touchBegan(1, {100, 100}, 10.0);
  // The straight distance here is about 70.7 points (63 across, 32 down), so the limit of 64 holds
  // for travel along one axis, not for the diagonal.
  tracker.touchMoved(1, {163, 132}, 10.1);
  EXPECT_TRUE(heard.empty()) << "63 points is no swipe";
  // 64 points in 0.2 seconds give the velocity 320. The position reported is where the touch
  // began, and the further moves of this touch add no second swipe.
  tracker.touchMoved(1, {164, 132}, 10.2);
  tracker.touchMoved(1, {300, 100}, 10.3);
  tracker.touchEnded(1, {300, 100}, 10.4);
  EXPECT_EQ(heard, (std::vector<std::string>{"Swipe 8 1,0 v320 at 100,100"}));
  heard.clear();
  tracker.touchBegan(2, {100, 300}, 11.0);
  // No time has passed since the touch began, so the velocity is reported as 0 rather than divided
  // by zero.
  tracker.touchMoved(2, {90, 200}, 11.0);  // upwards, at the same instant
  EXPECT_EQ(heard, (std::vector<std::string>{"Swipe 8 0,-1 v0 at 100,300"}));
}

TEST_F(GesturesTest, ATwoFingerTapNeedsItsFingersLiftedWithinHalfASecond) {
  tracker.touchBegan(1, {100, 100}, 0);
  tracker.touchBegan(2, {200, 301}, 0.1);
  tracker.touchEnded(1, {100, 100}, 0.2);
  // This is 0.6 seconds after the first finger landed but 0.5 after the second, so the limit does
  // not run from the first landing. The tap lies midway between the fingers, with y = 200.5 cut to
  // 200.
  tracker.touchEnded(2, {200, 301}, 0.6);
  EXPECT_EQ(heard, (std::vector<std::string>{"TwoFingerTap 8 at 150,200 t0 c0"}));
  heard.clear();
  tracker.touchBegan(1, {100, 100}, 1.0);
  tracker.touchBegan(2, {200, 300}, 1.1);
  tracker.touchEnded(1, {100, 100}, 1.2);
  tracker.advanceTo(1.7);  // the timer runs out
  tracker.touchEnded(2, {200, 300}, 1.75);
  EXPECT_TRUE(heard.empty());
}

TEST_F(GesturesTest, OutsideGestureModeNothingReachesThePlayer) {
  tracker.setInputMode(1);
  // In gesture mode this drag of 100 points would be a swipe, and the two short touches after it a
  // two-finger tap.
  tracker.touchBegan(1, {100, 100}, 0);
  tracker.touchMoved(1, {200, 100}, 0.1);
  tracker.touchEnded(1, {200, 100}, 0.2);
  tracker.touchBegan(2, {100, 100}, 1);
  tracker.touchBegan(3, {200, 100}, 1);
  tracker.touchEnded(2, {100, 100}, 1.1);
  tracker.touchEnded(3, {200, 100}, 1.2);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(GestureTracker::supportedGestures().size(), 5u);
}

}  // namespace
}  // namespace qz::host

namespace qz {
namespace {

TEST(DisplayGestureRecordTest, KindByNameAndEveryStepButTheFirstContinues) {
  struct Row {
    const char* type;
    uint8_t phase;
    events::GestureKind kind;
    bool continuing;
  };
  const Row rows[] = {
      {"gestureZoom", host::kGestureBegin, events::GestureKind::Zoom, false},
      {"gestureZoom", host::kGestureUpdate, events::GestureKind::Zoom, true},
      {"gesturePan", host::kGestureEnd, events::GestureKind::Pan, true},
      {"gestureRotate", host::kGestureUpdate, events::GestureKind::Rotate, true},
      {"gestureTwoFingerTap", host::kGestureAll, events::GestureKind::TwoFingerTap, false},
      {"gestureSwipe", host::kGestureAll, events::GestureKind::Swipe, false},
  };
  for (const Row& row : rows) {
    host::GestureRecord g;
    g.type = row.type;
    g.phase = row.phase;
    g.x = 10;
    g.y = -3;
    // The conversion multiplies positions by 20, points to twips, and keeps the sign: 10 becomes
    // 200 and -3 becomes -60. A one-shot record counts as a first step, so it is not continuing.
    events::GestureRecord r = displayGestureRecord(g);
    EXPECT_EQ(r.kind, row.kind) << row.type;
    EXPECT_EQ(r.continuing, row.continuing) << row.type << " " << int(row.phase);
    EXPECT_EQ(r.phase, row.phase);
    EXPECT_EQ(r.x, 200);
    EXPECT_EQ(r.y, -60);
  }
}

}  // namespace
}  // namespace qz
