/*
 * Checks the pure rules of interface rotation on plain values, with no window or device: which
 * orientations are offered, whether a proposed turn is taken, the geometry of one turn, the names,
 * and the launch image's turn. The first two tests fill an OrientationState and change it between
 * calls, so a later expectation there depends on the fields set before it. Orientations are the
 * codes 1 to 4 throughout, 1 and 2 being the portrait pair and 3 and 4 the landscape pair, while 0
 * stands for unknown.
 */
#include <gtest/gtest.h>

#include "host/ios/Rotation.h"

namespace qz::host {
namespace {

// The mask has bit n set for orientation n: portrait is 2 + 4 = 6, landscape 8 + 16 = 24, all four
// 30. A loaded stage that does not auto-orient offers its current orientation alone, so aspect 1
// at orientation 2 gives 1 << 2 = 4. With orientation 0 it falls back to the first of its family,
// 2 or 8. A pad whose stage is not loaded offers the whole family even without auto-orienting, and
// an aspect outside 1 to 3 offers nothing.
TEST(RotationTest, OrientationsOfferedByAspectRatioAndAutoOrients) {
  struct Case {
    int32_t aspect;
    bool autoOrients, loaded, pad;
    int32_t orientation, mask;
  } cases[] = {
      {1, true, true, false, 1, 6},   {1, false, true, false, 2, 4},  {1, false, true, false, 0, 2},
      {2, true, true, false, 3, 24},  {2, false, true, false, 4, 16}, {2, false, true, false, 0, 8},
      {3, true, true, false, 1, 30},  {3, false, true, false, 3, 8},  {3, false, true, false, 0, 2},
      {9, true, true, false, 1, 0},   {1, false, false, true, 3, 6},  {2, false, false, true, 1, 24},
      {3, false, false, true, 4, 16}, {7, true, false, true, 1, 0},
  };
  for (const Case& c : cases) {
    OrientationState s;
    s.aspectRatio = c.aspect;
    s.autoOrients = c.autoOrients;
    s.stageLoaded = c.loaded;
    s.padDevice = c.pad;
    s.orientation = c.orientation;
    EXPECT_EQ(supportedInterfaceOrientations(s), c.mask) << c.aspect << " " << c.autoOrients << " " << c.orientation;
  }
  // A pending status bar turn empties the mask by itself; no other field is set here.
  OrientationState turning;
  turning.willReorientStatusBar = true;
  EXPECT_EQ(supportedInterfaceOrientations(turning), 0);
}

TEST(RotationTest, AProposedTurnIsTakenOnlyWhereTheRulesAndTheContentAllow) {
  OrientationState s;
  s.stageLoaded = s.autoOrients = true;
  s.aspectRatio = 1;
  s.orientation = 1;
  int asked = 0;
  bool prevent = false;
  // Stands for the content's own say: returning true prevents the turn. The state stays at
  // orientation 1 throughout, so that is the `from` it must be given.
  auto changing = [&](int32_t from, int32_t to) {
    ++asked;
    EXPECT_EQ(from, 1);
    return prevent && to == 2;
  };
  EXPECT_FALSE(shouldAutorotateTo(s, 3, changing)) << "landscape in a portrait stage";
  EXPECT_TRUE(shouldAutorotateTo(s, 2, changing));
  EXPECT_EQ(asked, 0) << "newer content hears of the turn elsewhere";
  // At this API version the callback is asked and can veto; with the default version above it was
  // not called even for the accepted turn.
  s.apiVersion = 23;
  prevent = true;
  EXPECT_FALSE(shouldAutorotateTo(s, 2, changing)) << "older content cancelled it";
  EXPECT_EQ(asked, 1);
  // While a turn is under way even the current orientation is refused.
  s.reorienting = true;
  EXPECT_FALSE(shouldAutorotateTo(s, 1, changing));
  s.reorienting = false;
  s.systemVersion = 7.1;
  s.apiVersion = 20;
  EXPECT_TRUE(shouldAutorotateAsPerAspectRatio(s, 3)) << "old systems and content take any turn";

  // Without auto-orienting, a loaded stage accepts its present orientation and not even the other
  // one of the same family.
  OrientationState fixed;
  fixed.stageLoaded = true;
  fixed.orientation = 4;
  EXPECT_TRUE(shouldAutorotateTo(fixed, 4, {}));
  EXPECT_FALSE(shouldAutorotateTo(fixed, 3, {}));

  // With a default orientation the aspect picks one accepted answer: 3 for aspect 2, 1 for aspect
  // 1. Dropping the default refuses that too, until auto-orienting is set, which then takes 3
  // although the aspect is still 1.
  OrientationState launching;
  launching.hasDefaultOrientation = true;
  launching.aspectRatio = 2;
  EXPECT_TRUE(shouldAutorotateTo(launching, 3, {}));
  EXPECT_FALSE(shouldAutorotateTo(launching, 4, {})) << "not a pad, not auto-orienting";
  EXPECT_FALSE(shouldAutorotateTo(launching, 1, {}));
  launching.aspectRatio = 1;
  EXPECT_TRUE(shouldAutorotateTo(launching, 1, {}));
  launching.hasDefaultOrientation = false;
  EXPECT_FALSE(shouldAutorotateTo(launching, 1, {}));
  launching.autoOrients = true;
  EXPECT_TRUE(shouldAutorotateTo(launching, 3, {}));
}

// The wanted zeros are exact, and EXPECT_DOUBLE_EQ tolerates a few units in the last place. A
// cosine of 90 degrees computed as about 6e-17 would therefore fail against 0.
void expectTransform(const Affine2D& t, Affine2D want) {
  EXPECT_DOUBLE_EQ(t.a, want.a);
  EXPECT_DOUBLE_EQ(t.b, want.b);
  EXPECT_DOUBLE_EQ(t.c, want.c);
  EXPECT_DOUBLE_EQ(t.d, want.d);
  EXPECT_DOUBLE_EQ(t.tx, want.tx);
  EXPECT_DOUBLE_EQ(t.ty, want.ty);
}

TEST(RotationTest, OneRotationStep) {
  const ViewRect view{0, 0, 320, 480};
  const ViewRect none{};
  RotationContext quarter = makeRotationContext(view, {}, 1, 3, none, none, 0.3);
  EXPECT_EQ(quarter.rotationDelta, 90);
  EXPECT_DOUBLE_EQ(quarter.rotationTime, 0.3);
  EXPECT_DOUBLE_EQ(quarter.newBounds.width, 480);
  EXPECT_DOUBLE_EQ(quarter.newBounds.height, 320);
  expectTransform(quarter.newTransform, {0, 1, -1, 0, 0, 0});

  // Going from 4 to 1 keeps the long way round as its delta, but -270 and 90 degrees give the same
  // matrix.
  RotationContext back = makeRotationContext(view, {}, 4, 1, none, none, 0.3);
  EXPECT_EQ(back.rotationDelta, -270);
  expectTransform(back.newTransform, {0, 1, -1, 0, 0, 0});

  // The time given is that of a quarter turn, so a half turn takes 2 x 0.3, and width and height
  // are not swapped.
  RotationContext half = makeRotationContext(view, {}, 1, 2, none, none, 0.3);
  EXPECT_DOUBLE_EQ(half.rotationTime, 0.6);
  EXPECT_DOUBLE_EQ(half.newBounds.width, 320);
  expectTransform(half.newTransform, {-1, 0, 0, -1, 0, 0});

  RotationContext left = makeRotationContext(view, {}, 1, 4, none, none, 0.3);
  expectTransform(left.newTransform, {0, -1, 1, 0, 0, 0});

  // Status bars that take room: 20 high before, and beside the landscape view after.
  RotationContext withBars = makeRotationContext(view, {}, 1, 3, {0, 0, 320, 20}, {300, 0, 20, 480}, 0.3);
  // The old bar's 20 goes back to the long side, 480 + 20 = 500, and the new bar takes 20 from the
  // short one, 320 - 20 = 300. The shift of 10 on both axes is half a bar.
  EXPECT_DOUBLE_EQ(withBars.newBounds.width, 500);
  EXPECT_DOUBLE_EQ(withBars.newBounds.height, 300);
  expectTransform(withBars.newTransform, {0, 1, -1, 0, -10, -10});

  RotationContext still = makeRotationContext(view, {}, 3, 3, none, none, 0.3);
  EXPECT_DOUBLE_EQ(still.rotationTime, 0);
  EXPECT_DOUBLE_EQ(still.newBounds.height, 480);
}

// Device and interface names differ for codes 3 and 4 alone, where left and right are exchanged.
// Codes above 4 read "default", so a name does not always lead back to its code.
TEST(RotationTest, OrientationNamesOfTheInterfaceAndOfTheDevice) {
  struct Case {
    int32_t n;
    const char *interface, *device;
  } cases[] = {{0, "unknown", "unknown"},          {1, "default", "default"},
               {2, "upsideDown", "upsideDown"},    {3, "rotatedRight", "rotatedLeft"},
               {4, "rotatedLeft", "rotatedRight"}, {5, "default", "default"},
               {6, "default", "default"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(interfaceOrientationName(c.n), c.interface) << c.n;
    EXPECT_STREQ(deviceOrientationName(c.n), c.device) << c.n;
  }
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(interfaceOrientationFromName(interfaceOrientationName(n)), n);
  // Names are matched with their case, and an unmatched or null name gives 0.
  EXPECT_EQ(interfaceOrientationFromName("unknown"), 0);
  EXPECT_EQ(interfaceOrientationFromName("RotatedLeft"), 0);
  EXPECT_EQ(interfaceOrientationFromName(nullptr), 0);
  int32_t count = 0;
  const char* const* names = supportedOrientationNames(&count);
  ASSERT_EQ(count, 4);
  // "rotatedLeft" is code 4 yet sits at index 1, so the list must not be indexed by orientation
  // code.
  EXPECT_STREQ(names[1], "rotatedLeft");
}

// The order of the two orientations matters: (3, 1) gives 1 but (1, 3) gives 2. The flag changes
// the answer as well, turning the 1 for (3, 1) into 3. Equal orientations, or an unknown first
// one, give no turn.
TEST(RotationTest, TheLaunchImageTurnsWithTheInterface) {
  EXPECT_EQ(launchImageTurn(3, 1, false), 1);
  EXPECT_EQ(launchImageTurn(1, 3, false), 2);
  EXPECT_EQ(launchImageTurn(1, 4, false), 3);
  EXPECT_EQ(launchImageTurn(1, 1, false), 0);
  EXPECT_EQ(launchImageTurn(3, 1, true), 3);
  EXPECT_EQ(launchImageTurn(4, 2, true), 3);
  EXPECT_EQ(launchImageTurn(2, 2, true), 0);
  EXPECT_EQ(launchImageTurn(0, 2, true), 0);
}

}  // namespace
}  // namespace qz::host
