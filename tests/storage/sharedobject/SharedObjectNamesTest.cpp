// The text rules of shared-object paths, from tables.

#include <gtest/gtest.h>

#include <string>

#include "storage/sharedobject/SharedObjectNames.h"

namespace qz {
namespace {

// Checks the pure text functions behind shared-object paths: which names are accepted and how they
// are rewritten, how components are joined and compared, and how long or non-ASCII names become
// file names. No file is touched and the table rows are independent, so a new rule can be covered
// by adding a row.
TEST(SharedObjectNamesTest, ValidNamesAndTheirPathComponents) {
  struct Case {
    const char* name;
    const char* normalized;  ///< null: refused
  };
  // Leading "/" and "./" go first, and a slash still left then earns the "#": "/./a/b" becomes
  // "a/b", then "#a/b". Two dots are refused only as a whole component, so "a..b" passes.
  const Case cases[] = {
      {"progress", "progress"},
      {"a/b", "#a/b"},
      {"./a", "a"},
      {"/a", "a"},
      {"/./a/b", "#a/b"},
      {"a..b", "a..b"},
      {"a/.b", "#a/.b"},
      {"gameProgress_2", "gameProgress_2"},
      {"", nullptr},
      {"a:b", nullptr},
      {"a b", nullptr},
      {"a#b", nullptr},
      {"a//b", nullptr},
      {"../a", nullptr},
      {"a/../b", nullptr},
      {"a\tb", nullptr},
      {"a~b", nullptr},
      {"a&b", nullptr},
      {"a\\b", nullptr},
      {"a;b", nullptr},
      {"a\"b", nullptr},
      {"a'b", nullptr},
      {"a,b", nullptr},
      {"a<b", nullptr},
      {"a>b", nullptr},
      {"a?b", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidSharedObjectName(c.name), c.normalized != nullptr) << c.name;
    // Refused names are never normalized, and a string must not be compared with a null pointer.
    if (c.normalized) {
      EXPECT_EQ(normalizeSharedObjectName(c.name), c.normalized) << c.name;
    }
  }
  EXPECT_TRUE(isValidSharedObjectName("caf\xC3\xA9"));
}

TEST(SharedObjectNamesTest, PathTextsJoinAndCompareByComponents) {
  struct Join {
    const char* path;
    const char* text;
    const char* joined;
  };
  // A missing slash is added, but extra ones aren't collapsed: "//b" and "///b" each lose one.
  const Join joins[] = {
      {"", "#SharedObjects", "/#SharedObjects"},
      {"/#SharedObjects", "Main.swf", "/#SharedObjects/Main.swf"},
      {"/a/", "b", "/a/b"},
      {"/a", "//b", "/a/b"},
      {"/a", "///b", "/a//b"},
  };
  for (const Join& j : joins) {
    std::string path = j.path;
    appendPathComponent(path, j.text);
    EXPECT_EQ(path, j.joined) << j.path << " + " << j.text;
  }
  struct Prefix {
    const char* path;
    const char* prefix;
    bool is;
  };
  // Case and the prefix's outer slashes don't matter, but components must match whole, so "/gam"
  // is no prefix of "/games".
  const Prefix prefixes[] = {
      {"/games/Main.swf", "/", true},          {"/games/Main.swf", "/games", true},
      {"/games/Main.swf", "/GAMES/", true},    {"/games/Main.swf", "games/main.swf", true},
      {"/games/Main.swf", "/gam", false},      {"/games/Main.swf", "/other", false},
      {"/games", "/games/Main.swf", false},    {"", "/", false},
      {"/games", "", false},
  };
  for (const Prefix& p : prefixes) EXPECT_EQ(isPathPrefix(p.path, p.prefix), p.is) << p.path << " / " << p.prefix;
}

TEST(SharedObjectNamesTest, FileNamesEscapeSplitAndHash) {
  // Each high byte becomes its two hex digits with "#" between them: C3 gives "C#3".
  EXPECT_EQ(escapeHighBytes("caf\xC3\xA9/x"), "cafC#3A#9/x");
  // 31 bytes is the longest component left whole; at 32 the last 31 stay together and the rest
  // moves in front.
  const std::string c31(31, 'a'), c32 = "b" + std::string(31, 'a');
  EXPECT_EQ(splitLongComponents("/d/" + c31 + "/x.sol"), "/d/" + c31 + "/x.sol");
  EXPECT_EQ(splitLongComponents("/d/" + c32), "/d/b#/" + c31);
  std::string c70;
  for (int i = 0; i < 70; ++i) c70 += static_cast<char>('A' + i % 26);
  // Cut from the end: the last piece has 31 bytes, those before it at most 30 plus "#", so 70 = 9
  // + 30 + 31.
  EXPECT_EQ(splitLongComponents(c70 + "/y"),
            c70.substr(0, 9) + "#/" + c70.substr(9, 30) + "#/" + c70.substr(39) + "/y");
  const std::string c61(61, 'z');
  // 61 = 30 + 31 fills both pieces exactly, with no empty piece in front.
  EXPECT_EQ(splitLongComponents(c61), std::string(30, 'z') + "#/" + std::string(31, 'z'));
  EXPECT_EQ(longNameHash("abc"), "##000190A3000628E3");
  EXPECT_EQ(longNameHash("ABC"), "##000190A3000628E3");
  EXPECT_NE(longNameHash("abd"), longNameHash("abc"));
}

}  // namespace
}  // namespace qz
