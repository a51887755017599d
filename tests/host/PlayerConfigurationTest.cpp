#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "host/ios/PlayerConfiguration.h"
#include "platform/foundation/UserDefaults.h"

namespace qz::host {
namespace {

using platform::UserDefaults;

TEST(UserDefaultsTest, KeyFileLinesAndTheTruthOfTheirValues) {
  UserDefaults d;
  std::string error;
  ASSERT_TRUE(d.parse("# switches\n  VQIsAccelerometerMuted = YES\r\n\nb=0\nc = true\nd=-007\ne = no\nf=\n", &error))
      << error;
  struct Case {
    const char* key;
    bool value;
  } cases[] = {{"VQIsAccelerometerMuted", true}, {"b", false}, {"c", true}, {"d", true},
               {"e", false}, {"f", false}, {"absent", false}};
  for (const Case& c : cases) EXPECT_EQ(d.boolForKey(c.key), c.value) << c.key;
  EXPECT_EQ(*d.stringForKey("d"), "-007");

  UserDefaults bad;
  EXPECT_FALSE(bad.parse("a = 1\njust words\nb = 2\n", &error));
  EXPECT_EQ(error, "line 2: not \"key = value\"");
  EXPECT_TRUE(bad.boolForKey("a")) << "the lines before the bad one are kept";
  EXPECT_FALSE(bad.parse(" = 1\n", &error));
}

TEST(UserDefaultsTest, AMissingFileIsEmptyAndAnUnreadableOneIsAnError) {
  UserDefaults d;
  std::string error;
  EXPECT_TRUE(d.load("/nonexistent-qz/defaults", &error));
  EXPECT_EQ(d.size(), 0u);
  char dir[] = "/tmp/qz_defaults_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  EXPECT_FALSE(d.load(dir, &error)) << "a folder is no defaults file";
  EXPECT_NE(error.find("defaults file"), std::string::npos) << error;
  std::string path = std::string(dir) + "/defaults";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("VQIsDeviceRotationMuted = 1\n", f);
  std::fclose(f);
  EXPECT_TRUE(d.load(path, &error)) << error;
  EXPECT_TRUE(PlayerConfiguration::isDeviceRotationMuted(d));
  EXPECT_FALSE(PlayerConfiguration::isAccelerometerMuted(d));
  EXPECT_FALSE(PlayerConfiguration::isCoreSurfaceEnabled(d));
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(PlayerConfigurationTest, RenderModesChooseTheEngine) {
  EXPECT_EQ(PlayerConfiguration::renderingEngineType("direct"), 4);
  EXPECT_EQ(PlayerConfiguration::renderingEngineType("gpu"), 3);
  for (const char* mode : {"cpu", "auto", "", "Direct"}) EXPECT_EQ(PlayerConfiguration::renderingEngineType(mode), 1);
  EXPECT_EQ(PlayerConfiguration::displayQuality(), 1);
  EXPECT_EQ(PlayerConfiguration::pixelFormat(), 2);
}

TEST(StageViewControllerTest, AnEditedTextIsCentredAboveTheKeyboardWithinLimits) {
  using Rect = StageViewController::Rect;
  const Rect visible{0, 0, 320, 260};  // a 480-high view, the keyboard over the lower 220
  struct Case {
    double textY, textHeight, translation;
  } cases[] = {
      {100, 30, 0},    // already visible: back to unshifted
      {300, 20, -180}, // near the bottom: centred in the visible part
      {400, 20, -220}, // centring would take 280: never more than 480 - 260
      {470, 10, -220},
      {-50, 20, 0},    // above the visible part: never down
  };
  for (const Case& c : cases) {
    StageViewController controller(480);
    controller.scrollRectIntoView({0, 300, 10, 20}, visible);  // some earlier shift
    controller.advanceTo(1.0);
    controller.scrollRectIntoView({0, c.textY, 100, c.textHeight}, visible);
    controller.advanceTo(2.0);
    EXPECT_EQ(controller.translationY(), c.translation) << c.textY;
  }
}

TEST(StageViewControllerTest, RequestsDuringAnAnimationGiveOneFollowUpToTheLastTarget) {
  StageViewController controller(480);
  const StageViewController::Rect visible{0, 0, 320, 260};
  controller.setNow(0);
  controller.scrollRectIntoView({0, 300, 10, 20}, visible);
  EXPECT_TRUE(controller.isTextFieldTransforming());
  controller.advanceTo(0.1);
  controller.scrollRectIntoView({0, 350, 10, 20}, visible);
  controller.scrollRectIntoView({0, 100, 10, 20}, visible);
  controller.scrollRectIntoView({0, 320, 10, 20}, visible);
  EXPECT_EQ(controller.animationsStarted(), 1);
  controller.advanceTo(0.25);
  EXPECT_EQ(controller.animationsStarted(), 2);
  EXPECT_EQ(controller.translationY(), -(320 - 120.0));
  controller.advanceTo(0.5);
  EXPECT_FALSE(controller.isTextFieldTransforming());
  EXPECT_EQ(controller.animationsStarted(), 2);

  controller.setStageWebViewScrolled(true);
  controller.scrollRectIntoView({0, 100, 10, 20}, visible);
  EXPECT_EQ(controller.translationY(), -200.0) << "the web view moves the stage itself";
}

}  // namespace
}  // namespace qz::host
