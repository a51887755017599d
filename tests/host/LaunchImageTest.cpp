/*
 * Takes a LaunchImageController through loading, rotation, handover and destruction, with
 * callbacks that record what it asks for. Loading shows the default image and reports the
 * descriptor's start orientation, if it has one. After that the first valid rotation picks the
 * image and ends the listening; destruction ends it too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ios/LaunchImage.h"

namespace qz::host {
namespace {

// Orientations from 3 up get the landscape image and lower ones the portrait image, so a test can
// tell from the name which one was asked for.
struct Descriptor : LaunchDescriptor {
  bool defaultOrientation = false, landscape = false;
  std::string currentLaunchImage() const override { return "Default.png"; }
  std::string defaultImageForDeviceOrientation(int32_t o) const override {
    return o >= 3 ? "Default-Landscape.png" : "Default-Portrait.png";
  }
  bool hasDefaultOrientation() const override { return defaultOrientation; }
  bool wantsLandscape() const override { return landscape; }
};

class LaunchImageTest : public ::testing::Test {
 protected:
  // The callbacks hold the fixture's `this`. Controllers are locals of the test bodies and so are
  // gone before the fixture is.
  LaunchServices services() {
    LaunchServices s;
    s.storeLaunchOrientation = [this](int32_t o) { launchOrientations.push_back(o); };
    s.setStatusBarOrientation = [this](int32_t o) { statusBar = o; };
    // Keeps a balance, so a second start would show as 2 and a missing stop as 1.
    s.generateDeviceOrientationNotifications = [this](bool on) { notices += on ? 1 : -1; };
    s.keyWindowBounds = [] { return ViewRect{0, 0, 480, 320}; };
    return s;
  }
  Descriptor descriptor;
  std::vector<int32_t> launchOrientations;
  int32_t statusBar = 0;
  int notices = 0;  // generating device-orientation notices while above 0
};

TEST_F(LaunchImageTest, OnlyTheFirstValidDeviceOrientationCounts) {
  LaunchImageController c(&descriptor, services());
  c.loadView();
  c.viewDidLoad();
  ASSERT_TRUE(c.view());
  EXPECT_EQ(c.view()->image, "Default.png");
  EXPECT_TRUE(launchOrientations.empty()) << "no start orientation in the descriptor";
  EXPECT_EQ(notices, 1);
  // Unknown, face up and face down change nothing.
  for (int32_t d : {0, 5, 6, -1, 7}) c.deviceDidRotate(d);
  EXPECT_TRUE(launchOrientations.empty());
  EXPECT_TRUE(c.listeningForRotation());
  c.deviceDidRotate(3);
  EXPECT_EQ(launchOrientations, std::vector<int32_t>{3});
  EXPECT_EQ(statusBar, 3);
  EXPECT_EQ(c.view()->image, "Default-Landscape.png");
  // The width comes from keyWindowBounds above.
  EXPECT_EQ(c.view()->frame.width, 480);
  EXPECT_FALSE(c.listeningForRotation());
  EXPECT_EQ(notices, 0);
  c.deviceDidRotate(1);  // a later reading is not heard
  EXPECT_EQ(launchOrientations, std::vector<int32_t>{3});
}

TEST_F(LaunchImageTest, TheDescriptorsStartOrientationIsReportedOnLoad) {
  struct Row {
    bool hasDefault, landscape;
    std::vector<int32_t> reported;
  };
  for (const Row& row : {Row{true, true, {3}}, Row{true, false, {1}}, Row{false, true, {}}}) {
    // The rows share the fixture's list, so an earlier report has to be removed first.
    launchOrientations.clear();
    descriptor.defaultOrientation = row.hasDefault;
    descriptor.landscape = row.landscape;
    LaunchImageController c(&descriptor, services());
    c.loadView();
    EXPECT_EQ(launchOrientations, row.reported) << row.hasDefault << row.landscape;
  }
}

TEST_F(LaunchImageTest, TheImageViewIsHandedOverOnceOrDroppedWhenTheStageLoads) {
  LaunchImageController c(&descriptor, services());
  c.loadView();
  // Set by hand, so that the null check below shows detaching clears it.
  c.view()->superview = &c;
  std::shared_ptr<ImageView> taken = c.detachImageView();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->superview, nullptr);
  EXPECT_EQ(c.detachImageView(), nullptr) << "a second time";

  LaunchImageController d(&descriptor, services());
  d.loadView();
  // A weak pointer doesn't keep the view alive, so its expiry proves that the controller let go of
  // the last reference.
  std::weak_ptr<ImageView> held = d.view();
  d.stageLoaded();
  EXPECT_TRUE(d.hasLaunchCompleted());
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(d.detachImageView(), nullptr) << "after the stage loaded";
}

TEST_F(LaunchImageTest, DestructionStopsTheNotices) {
  {
    // The inner block ends the controller's life before the final check.
    LaunchImageController c(&descriptor, services());
    c.loadView();
    c.viewDidLoad();
    c.viewDidLoad();
    EXPECT_EQ(notices, 1) << "started once";
  }
  EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace qz::host
