#include <gtest/gtest.h>

#include "host/ios/HostUtilities.h"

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

TEST(HostUtilitiesTest, LinesInStringKeepsOnlyNonEmptyLines) {
  EXPECT_EQ(linesInString("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(linesInString(""), std::vector<std::string>{});
  EXPECT_EQ(linesInString("\n\n"), std::vector<std::string>{});
  EXPECT_EQ(linesInString("one"), std::vector<std::string>{"one"});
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

}  // namespace
}  // namespace qz
