/*
 * Checks how a device position and a window's state turn into a mask of allowed interface
 * orientations, how an observer keeps the current mask, and how a one-time alert guards itself. In
 * a mask, bit n stands for orientation n: 2 and 4 are the portraits, 8 and 16 the landscapes, 30
 * all four. The first two tests feed tables to pure functions, while the observer and the alert
 * carry state from call to call, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ios/DelegateOrientations.h"

namespace qz::host {
namespace {

TEST(DelegateOrientationsTest, DeviceOrientationsGiveTheMaskThatKeepsContentUpright) {
  const int32_t expected[] = {30, 2, 4, 8, 16, 30, 30, 30};
  // Positions 1 to 4 give 1 << device, so 3 gives 8. Unknown, face up, face down and out-of-range
  // values give 30, as there is no upright side to keep.
  for (int32_t device = 0; device <= 7; ++device) {
    EXPECT_EQ(interfaceOrientationMaskForDeviceOrientation(device), expected[device]) << device;
  }
  EXPECT_EQ(interfaceOrientationMaskForDeviceOrientation(-1), 30);
}

TEST(DelegateOrientationsTest, SupportedOrientationsOfAWindow) {
  struct Row {
    const char* what;
    WindowOrientationQuery q;
    int32_t mask;
  };
  // Each row edits a default query, so the fields it leaves out keep the struct's defaults.
  auto q = [](auto&& edit) {
    WindowOrientationQuery r;
    edit(r);
    return r;
  };
  const Row rows[] = {
      {"before system version 8", q([](auto& r) { r.systemVersion = 7.1; r.aspectRatioKey = "portrait"; }), 30},
      {"animation none: the current mask",
       q([](auto& r) { r.animationNone = true; r.currentSupported = 8; r.controllerAspectRatio = 1; }), 8},
      {"landscape, no window", q([](auto& r) { r.aspectRatioKey = "landscape"; r.hasWindow = false; }), 24},
      {"portrait, no window", q([](auto& r) { r.aspectRatioKey = "portrait"; r.hasWindow = false; }), 6},
      {"portrait with a landscape status bar adds landscape",
       q([](auto& r) { r.aspectRatioKey = "portrait"; r.statusBarOrientation = 3; }), 30},
      // The status bar's orientations join as bits: a sum would give 48 and 12.
      {"landscape with a landscape status bar", q([](auto& r) { r.aspectRatioKey = "landscape"; r.statusBarOrientation = 4; }), 24},
      {"portrait with a portrait status bar", q([](auto& r) { r.aspectRatioKey = "portrait"; r.statusBarOrientation = 2; }), 6},
      {"an unknown status bar", q([](auto& r) { r.aspectRatioKey = "portrait"; r.statusBarOrientation = 0; }), 30},
      {"the controller's portrait decides",
       q([](auto& r) { r.aspectRatioKey = "landscape"; r.statusBarOrientation = 3; r.controllerAspectRatio = 1; }), 6},
      {"the controller's landscape decides", q([](auto& r) { r.controllerAspectRatio = 2; }), 24},
      {"the controller's any", q([](auto& r) { r.aspectRatioKey = "portrait"; r.controllerAspectRatio = 3; }), 30},
  };
  // Portrait is 2 | 4 = 6 and landscape 8 | 16 = 24. A portrait window under status bar 3 gets 6 |
  // 24 = 30, unless the controller names a ratio, which then wins.
  for (const Row& row : rows) EXPECT_EQ(supportedInterfaceOrientationsForWindow(row.q), row.mask) << row.what;
}

TEST(DelegateOrientationsTest, TheObserverFollowsTheDeviceButNeverFaceUpOrDown) {
  int reevaluations = 0;
  // The callback counts requests to evaluate again, so a repeated or flat position must leave both
  // mask and count as they were.
  DeviceOrientationObserver o([&] { ++reevaluations; });
  EXPECT_EQ(o.currentSupportedOrientations(), 30);
  o.deviceOrientationChanged(3);
  EXPECT_EQ(o.currentSupportedOrientations(), 8);
  EXPECT_EQ(reevaluations, 1);
  o.deviceOrientationChanged(3);  // unchanged: nothing asked
  o.deviceOrientationChanged(5);  // face up
  o.deviceOrientationChanged(6);
  o.deviceOrientationChanged(0);
  EXPECT_EQ(o.currentSupportedOrientations(), 8);
  EXPECT_EQ(reevaluations, 1);
  o.deviceOrientationChanged(1);
  EXPECT_EQ(o.currentSupportedOrientations(), 2);
  EXPECT_EQ(reevaluations, 2);
}

TEST(DelegateOrientationsTest, TheUncompiledCodeAlertShowsOncePerProcess) {
  // The shown flag outlives a test, so it is cleared before the first call and again at the end.
  resetUncompiledCodeAlert();
  std::vector<std::string> log;
  auto sink = [&](const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(showUncompiledCodeAlert(sink));
  EXPECT_FALSE(showUncompiledCodeAlert(sink));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"Uncompiled ActionScript\""), std::string::npos);
  EXPECT_EQ(std::string(kUncompiledCodeMessage)
                .rfind("Your application is attempting to run uncompiled ActionScript, probably due to the use of an "
                       "embedded SWF. This is unsupported on iOS.",
                       0),
            0u);
  EXPECT_NE(log[0].find("[Continue]"), std::string::npos);
  resetUncompiledCodeAlert();
}

}  // namespace
}  // namespace qz::host
