// The host's capture permissions over whole launches: asked once per kind,
// kept under the data root, refused by --deny.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "SampleContent.h"
#include "host/ios/AppController.h"
#include "host/ios/HostOptions.h"
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"

namespace qz {
namespace {

// Written out as numbers, so the tests pin the values that pass through the platform interface:
// kinds go in, statuses come out.
constexpr int32_t kPermMicrophone = 2, kPermCamera = 4;
constexpr int32_t kPermUnknown = 561, kPermGranted = 562, kPermDenied = 564;

// Each test gets its own temporary folder holding both the bundle and the data root, so answers
// remembered in one test cannot reach another.
class HostPermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qzhostperm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(dir_ + "/bundle", error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Goes through the real parser, so {"--deny", "camera"} takes the same path as on a command
  // line. The check is an EXPECT because ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  HostOptions options(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--headless", "--data-dir", dir_ + "/data"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_ + "/bundle");
    HostOptions o;
    std::string error;
    EXPECT_TRUE(parseHostOptions(args, o, error)) << error;
    return o;
  }

  std::string dir_;
};

// The inner block destroys the first controller before the second is made, so the grant can reach
// the second launch only through what was kept under the data root. The camera, never asked for,
// stays unknown in both.
TEST_F(HostPermissionTest, AskedOnceGrantedAndRememberedByTheNextRunWithTheSameDataRoot) {
  {
    AppController app(options({}), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    PlayerPlatformOperations& platform = app.player()->platform();
    EXPECT_EQ(platform.permissionStatus(kPermMicrophone), kPermUnknown);
    EXPECT_EQ(platform.permissionStatus(kPermCamera), kPermUnknown);
    EXPECT_EQ(platform.requestPermission(kPermMicrophone), kPermGranted);
    EXPECT_EQ(platform.permissionStatus(kPermMicrophone), kPermGranted);
    EXPECT_EQ(platform.permissionStatus(kPermCamera), kPermUnknown);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/data/device-permissions"));
  AppController app(options({}), true, [](const std::string&) {});
  ASSERT_TRUE(app.launch());
  EXPECT_EQ(app.player()->platform().permissionStatus(kPermMicrophone), kPermGranted) << "remembered";
  EXPECT_EQ(app.player()->platform().permissionStatus(kPermCamera), kPermUnknown);
}

TEST_F(HostPermissionTest, DenyRefusesTheNamedKindsForTheRun) {
  struct Row {
    const char* deny;
    int32_t camera, microphone;
  } rows[] = {{"camera", kPermDenied, kPermGranted},
              {"microphone", kPermGranted, kPermDenied},
              {"camera,microphone", kPermDenied, kPermDenied}};
  for (const Row& r : rows) {
    // Clears the answers of the row before. Row one grants the microphone and row two denies it,
    // so a remembered grant would blur what --deny does.
    std::filesystem::remove_all(dir_ + "/data");
    AppController app(options({"--deny", r.deny}), true, [](const std::string&) {});
    ASSERT_TRUE(app.launch()) << r.deny;
    PlayerPlatformOperations& platform = app.player()->platform();
    EXPECT_EQ(platform.requestPermission(kPermCamera), r.camera) << r.deny;
    EXPECT_EQ(platform.requestPermission(kPermMicrophone), r.microphone) << r.deny;
    // The status is read after the request, to show that a refusal is reported the same way by
    // both calls.
    EXPECT_EQ(platform.permissionStatus(kPermCamera), r.camera) << r.deny;
    EXPECT_EQ(platform.permissionStatus(kPermMicrophone), r.microphone) << r.deny;
  }
}

}  // namespace
}  // namespace qz
