#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/ios/AppController.h"
#include "host/ios/HostUtilities.h"
#include "security/CrossDomainPolicyManager.h"

namespace qz {
namespace {

TEST(HostUtilitiesTest, HexStringStopsAtWholeWordsInsteadOfEndingTheProcess) {
  EXPECT_EQ(hexString({0x1, uintptr_t(0xABCDEF0123456789ull)}), "00000001 23456789 ");
  EXPECT_EQ(hexString({}), "");
  // 14 words are 126 characters; a 15th would pass 127.
  std::vector<uintptr_t> many(40, 0xFF);
  std::string text = hexString(many);
  EXPECT_EQ(text.size(), 126u);
  EXPECT_LE(text.size(), kHexStringLimit);
  EXPECT_EQ(text.substr(0, 9), "000000ff ");
}

// The player's 32-bit clock wraps below 2^31 ms (the player joins its
// readings into a rising time) instead of stopping there after 24.8 days.
TEST(HostUtilitiesTest, ThePlayersClockWrapsBelowTwoToTheThirtyFirst) {
  HostClock clock(true);
  clock.advance(double(INT32_MAX) - 10.0);
  EXPECT_EQ(clock.playerMillis(), INT32_MAX - 10);
  clock.advance(20.0);
  EXPECT_EQ(clock.nowMillis(), int64_t(INT32_MAX) + 10);
  EXPECT_EQ(clock.playerMillis(), 9);
  clock.advance(double(INT32_MAX) + 1.0);  // a whole turn on, past 2^32
  EXPECT_EQ(clock.playerMillis(), 9);
}

TEST(HostUtilitiesTest, LinesInStringKeepsOnlyNonEmptyLines) {
  EXPECT_EQ(linesInString("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(linesInString(""), std::vector<std::string>{});
  EXPECT_EQ(linesInString("\n\n"), std::vector<std::string>{});
  EXPECT_EQ(linesInString("one"), std::vector<std::string>{"one"});
}

// A bundle file's lines whatever its producer's encoding: UTF-8 as written,
// UTF-16 as iconv writes it (with its mark); a file that is missing or no
// text has none.
TEST(HostUtilitiesTest, LinesInBundleFileReadsUtf8AndUtf16) {
  char pattern[] = "/tmp/qzlines-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string text = "3 + 4\n\n\xC3\xA9l\xC3\xA8ve\n";
  std::ofstream(dir + "/plain.txt", std::ios::binary) << text;
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t UTF-16 '" + dir + "/plain.txt' > '" + dir + "/wide.txt'").c_str()), 0);
  std::ofstream(dir + "/broken.txt", std::ios::binary) << "a\n\xFF\xC3\n";
  const std::vector<std::string> lines = {"3 + 4", "\xC3\xA9l\xC3\xA8ve"};
  EXPECT_EQ(linesInBundleFile(dir, "plain.txt"), lines);
  EXPECT_EQ(linesInBundleFile(dir, "wide.txt"), lines);
  EXPECT_EQ(linesInBundleFile(dir, "broken.txt"), std::vector<std::string>{});
  EXPECT_EQ(linesInBundleFile(dir, "missing.txt"), std::vector<std::string>{});
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(HostUtilitiesTest, ConsoleMessageNames) {
  struct Case {
    int id;
    const char* name;
  };
  const Case cases[] = {{0, "IDS_<?>"},   {102, "IDS_<?>"}, {-1, "IDS_<?>"},
                        {79, "IDS_<?>"},  {1, "IDS_CONSOLE_CASE"},
                        {78, "IDS_CONSOLE_META_POLICY_DEFAULT"}, {80, "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT"},
                        {101, "IDS_CONSOLE_USER_ACTION_REQUIRED"}};
  for (const Case& c : cases) EXPECT_STREQ(stringForLocalizedId(c.id), c.name) << c.id;
}

// The policy code's messages read on this device as the policy code names
// them where no player gives its texts.
TEST(HostUtilitiesTest, ThePolicyMessagesAreTheDevicesNames) {
  for (int id = 55; id <= 94; ++id) {
    if (std::string(policyConsoleMessage(id)) == "IDS_<?>") continue;
    EXPECT_STREQ(stringForLocalizedId(id), policyConsoleMessage(id)) << id;
  }
}

TEST(HostUtilitiesTest, OrientationNames) {
  EXPECT_STREQ(stringForDeviceOrientation(0), "UIDeviceOrientationUnknown");
  EXPECT_STREQ(stringForDeviceOrientation(3), "UIDeviceOrientationLandscapeLeft");
  EXPECT_STREQ(stringForDeviceOrientation(6), "UIDeviceOrientationFaceDown");
  EXPECT_STREQ(stringForDeviceOrientation(7), "UIDeviceOrientation<?>");
  EXPECT_STREQ(stringForDeviceOrientation(-1), "UIDeviceOrientation<?>");
  EXPECT_STREQ(stringForInterfaceOrientation(1), "UIInterfaceOrientationPortrait");
  EXPECT_STREQ(stringForInterfaceOrientation(3), "UIInterfaceOrientationLandscapeRight");
  EXPECT_STREQ(stringForInterfaceOrientation(4), "UIInterfaceOrientationLandscapeLeft");
  EXPECT_STREQ(stringForInterfaceOrientation(0), "UIInterfaceOrientation<?>");
  EXPECT_STREQ(stringForInterfaceOrientation(5), "UIInterfaceOrientation<?>");
}

// The display mode "high" asks for the full resolution; the first excluded
// device naming this machine turns the answer round: an entry with a comma
// only that machine string, one without every machine it begins. Nothing
// is excluded on a screen of scale 1.
TEST(HostUtilitiesTest, HighResolutionFollowsTheDisplayModeAndTheExcludedDevices) {
  struct Row {
    bool descriptor;
    const char* mode;
    const char* excluded;
    double scale;
    const char* machine;
    bool high;
  };
  const Row rows[] = {
      {false, "high", "", 2, "iPad3,1", false},
      {true, "standard", "", 2, "iPad3,1", false},
      {true, "high", "", 2, "iPad3,1", true},
      {true, "high", "iPad3", 2, "iPad3,4", false},
      {true, "high", "iPad3,1", 2, "iPad3,4", true},
      {true, "high", "  iPhone5  iPad3,4 ", 2, "iPad3,4", false},
      {true, "high", "iPad3", 1, "iPad3,4", true},
      {true, "standard", "iPad3", 2, "iPad3,4", true},
      {true, "high", "iPad", 2, "iPhone9,1", true},
  };
  for (const Row& r : rows) {
    const bool high = isHighResSupported(r.descriptor, r.mode, r.excluded, r.scale, r.machine);
    EXPECT_EQ(high, r.high) << r.mode << " [" << r.excluded << "] " << r.machine << " x" << r.scale;
    // The stage view draws at the screen's scale only then.
    EXPECT_EQ(stageViewScale(high, r.scale), r.high ? r.scale : 1.0);
  }
}

// A turn is told at once and recorded a moment later; a turn to the
// recorded orientation posts and schedules nothing.
TEST(HostUtilitiesTest, TheRecordedInterfaceOrientationChangesOnlyAfterTheTimer) {
  std::vector<std::string> posted;
  std::vector<std::function<void()>> timers;
  InterfaceOrientationRecord record([&](const char* n) { posted.push_back(n); },
                                    [&](std::function<void()> fn) { timers.push_back(std::move(fn)); });
  EXPECT_FALSE(record.orientationIsLandscape());
  // The record starts in portrait: a turn there is no turn.
  record.interfaceWillRotateToOrientation(1);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(timers.empty());
  record.interfaceWillRotateToOrientation(3);
  EXPECT_EQ(record.orientation(), 1) << "not before the timer";
  EXPECT_EQ(posted, (std::vector<std::string>{"CTUtilitiesInterfaceWillRotateNotification"}));
  ASSERT_EQ(timers.size(), 1u);
  timers[0]();
  EXPECT_EQ(record.orientation(), 3);
  EXPECT_TRUE(record.orientationIsLandscape());
  EXPECT_EQ(posted.back(), "CTUtilitiesInterfaceDidRotateNotification");
  record.interfaceWillRotateToOrientation(3);
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(timers.size(), 1u);
}

TEST(HostUtilitiesTest, TouchesOrderByTimestamp) {
  EXPECT_EQ(compareTouchTimestamps(2.5, 1.0), 1);
  EXPECT_EQ(compareTouchTimestamps(1.0, 2.5), -1);
  EXPECT_EQ(compareTouchTimestamps(1.0, 1.0), 0);
}

}  // namespace
}  // namespace qz
