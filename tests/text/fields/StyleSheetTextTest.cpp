// The CSS subset of style sheets as text: selectors lower-cased, property
// names turned to their script spelling, values kept as written, syntax
// errors giving nothing; font-family lists and "#" colours.

#include <gtest/gtest.h>

#include <string>

#include "text/fields/StyleSheetText.h"

namespace qz {
namespace {

TEST(StyleSheetTextTest, RulesGiveTheirSelectorsTheirDeclarations) {
  const std::optional<CssStyles> a = parseCss("P { font-size : 12px; color:#FF0000 }\n/* c */ .red,A:link{color: red}");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->count("p"), 1u);
  const auto& p = a->at("p");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"fontSize", "12px"}));
  EXPECT_EQ(p[1], (std::pair<std::string, std::string>{"color", "#FF0000 "}));  // the space before "}" stays
  EXPECT_EQ(a->at(".red").at(0).second, "red");
  EXPECT_EQ(a->at("a:link").at(0).second, "red");
  // The same rule without spaces gives the same style; a later rule replaces an earlier one.
  const std::optional<CssStyles> b = parseCss("p{font-size:12px;color:#FF0000 }p{margin-left:4}");
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->at("p").size(), 1u);
  EXPECT_EQ(b->at("p")[0].first, "marginLeft");
  // A block opened at the very end; a final "}" missing after a ";".
  EXPECT_EQ(parseCss("h1 {")->at("h1").size(), 0u);
  EXPECT_EQ(parseCss("h1 {x:1;")->at("h1").size(), 1u);
  EXPECT_TRUE(parseCss("")->empty());
}

TEST(StyleSheetTextTest, SyntaxErrorsGiveNothing) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + std::string("s") + std::to_string(i);
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += (i ? "," : "") + std::string("s") + std::to_string(i);
  for (const std::string& css : {seventeen + "{a:b}", std::string("p {a b}"), std::string("p {a:"),
                                 std::string("p {a: b"), std::string("p q {a:b}"), std::string("p")}) {
    SCOPED_TRACE(css);
    EXPECT_FALSE(parseCss(css).has_value());
  }
  EXPECT_EQ(parseCss(sixteen + "{a:b}")->size(), 16u);
}

TEST(StyleSheetTextTest, FontFamiliesAndColours) {
  EXPECT_EQ(parseCssFontFamily("Arial, sans-serif"), "Arial,_sans");
  EXPECT_EQ(parseCssFontFamily("Mono"), "_typewriter");
  EXPECT_EQ(parseCssFontFamily("\"Times New Roman\" , serif"), "Times New Roman,_serif");
  // Anything but white space after a quoted name drops it and ends the list.
  EXPECT_EQ(parseCssFontFamily("B, \"A\" x, C"), "B");
  EXPECT_FALSE(parseCssFontFamily("  ").has_value());
  EXPECT_EQ(parseCssColor("#ff0000"), 0xFF0000u);
  EXPECT_EQ(parseCssColor("#f00"), 0xF00u);
  EXPECT_EQ(parseCssColor("#FF0000  "), 0xFF0000u);
  EXPECT_EQ(parseCssColor("#FF0000;"), 0u);
  EXPECT_EQ(parseCssColor("#12345678"), 0u);
  EXPECT_EQ(parseCssColor("red"), 0u);
}

}  // namespace
}  // namespace qz
