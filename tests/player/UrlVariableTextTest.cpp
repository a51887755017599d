// URL-encoded variables as the older script layer decodes them, by SWF
// version: a table of the rules' edges, and ordinary texts against python's
// own query parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "player/UrlVariableText.h"

namespace qz {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs decoded(const std::string& text, int32_t version, bool stopAtHash = false, bool detect = false) {
  UrlVariableRules rules;
  rules.version = version;
  rules.stopAtHash = stopAtHash;
  rules.detectCodepage = detect;
  return decodeUrlVariableText(text, rules);
}

TEST(UrlVariableTextTest, EachVersionsRules) {
  const struct {
    const char* text;
    int32_t version;
    bool stopAtHash;
    Pairs pairs;
  } rows[] = {
      {"a=1&b=two+words", 10, false, {{"a", "1"}, {"b", "two words"}}},
      {"c=%C3%A9t%C3%A9", 10, false, {{"c", "\xC3\xA9t\xC3\xA9"}}},
      {"n=x%00y", 9, false, {{"n", "x%00y"}}},  // a NUL stays escaped from SWF 9 on
      {"n=x%00y", 8, false, {{"n", "x"}}},      // before, it ends the value
      {"n=%4g&m=%", 10, false, {{"n", "g"}, {"m", ""}}},  // a short escape goes with its digit
      {"n=\xC3+", 6, false, {{"n", "\xC3+"}}},  // a UTF-8 lead byte takes its sequence whole
      {"n=%E9t%E9", 5, false, {{"n", "\xC3\xA9t\xC3\xA9"}}},  // before SWF 6: the system code page
      {"n=\xE9+", 5, false, {{"n", "\xC3\xA9 "}}},
      {"a=1#b=2", 10, true, {{"a", "1"}}},
      {"a=1#b=2", 10, false, {{"a", "1#b=2"}}},
      {"=x&y&&z=", 10, false, {{"y", ""}, {"z", ""}}},
      {"a=1&a=2", 10, false, {{"a", "1"}, {"a", "2"}}},
      {"x=1&useCodepage=true&n=%E9", 10, false, {{"x", "1"}, {"useCodepage", "true"}, {"n", "\xC3\xA9"}}},
  };
  for (const auto& row : rows) EXPECT_EQ(decoded(row.text, row.version, row.stopAtHash), row.pairs) << row.text;
  // Looking for the code page only in a text with escapes.
  EXPECT_EQ(decoded("useCodepage=true&n=\xC3\xA9", 10, false, true),
            (Pairs{{"useCodepage", "true"}, {"n", "\xC3\xA9"}}));
  EXPECT_EQ(decoded("useCodepage=true&n=\xC3\xA9", 10, false, false),
            (Pairs{{"useCodepage", "true"}, {"n", "\xC3\x83\xC2\xA9"}}));
}

TEST(UrlVariableTextTest, CharactersKeptAndUtf8Runs) {
  auto one = [](const std::string& text, bool keepPlus, bool decodeUtf8, size_t* next = nullptr) {
    std::string out;
    size_t at = decodeUrlChar(text, 0, &out, 10, false, false, keepPlus, decodeUtf8);
    if (next) *next = at;
    return out;
  };
  EXPECT_EQ(one("+", false, false), " ");
  EXPECT_EQ(one("+", true, false), "+");
  for (const char* kept : {"%25", "%26", "%2B", "%3D"}) EXPECT_EQ(one(kept, true, false), kept);
  EXPECT_EQ(one("%26", false, false), "&");
  size_t next = 0;
  EXPECT_EQ(one("%C3%A9%26x", true, true, &next), "\xC3\xA9");
  EXPECT_EQ(next, 6u) << "the run stops before an escape kept with the plus";
  EXPECT_EQ(one("%C3%A9%26x", false, true, &next), "\xC3\xA9&");
  EXPECT_EQ(next, 9u);
  std::string out;
  EXPECT_EQ(decodeUrlChar("%00", 0, &out, 8, false, true, false, false), 3u);
  EXPECT_EQ(out, "%00") << "kept escaped when asked";
}

TEST(UrlVariableTextTest, ClickTags) {
  for (const char* yes : {"clickTAG=http://a.example/", "a=1&clicktag=2", "a=1;ClickTag"}) EXPECT_TRUE(namesClickTag(yes)) << yes;
  for (const char* no : {"myclicktag=1", "a=clicktag", "click", ""}) EXPECT_FALSE(namesClickTag(no)) << no;
}

// Ordinary texts decode as python's urllib.parse.parse_qsl does (blank
// values kept).
TEST(UrlVariableTextTest, OrdinaryTextsAgreeWithPython) {
  const std::vector<std::string> texts = {
      "a=1&b=two+words", "name=J%C3%BCrgen&city=K%C3%B6ln", "x=%26%3D%2B&y=a%20b", "empty=&k=v", "u=%E2%82%AC+1",
  };
  for (const std::string& text : texts) {
    std::string command = "python3 -c \"import sys,urllib.parse\nfor k,v in urllib.parse.parse_qsl(sys.argv[1], "
                          "keep_blank_values=True): sys.stdout.buffer.write((k+'\\\\x01'+v+'\\\\x02').encode())\" '" + text + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[256];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    ASSERT_FALSE(out.empty()) << text;
    std::string ours;
    for (const auto& [k, v] : decoded(text, 10)) ours += k + "\x01" + v + "\x02";
    EXPECT_EQ(ours, out) << text;
  }
}

}  // namespace
}  // namespace qz
