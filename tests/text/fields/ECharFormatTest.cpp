// Character formats: copies carry the cached metrics and every change resets
// them; names, targets and links keep their byte limits; the interning test
// ignores the case of link targets only, the font test ignores links.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/fields/ECharFormat.h"

namespace qz {
namespace {

ECharFormat withMetrics() {
  ECharFormat f;
  f.init("DejaVu Sans", -240, ECharFormat::kBold, 0xFF102030, 10);
  f.ascent = 11, f.descent = 3, f.halfHeight = 7;
  f.flags |= ECharFormat::kMetricsValid;
  return f;
}

TEST(ECharFormatTest, ACopyKeepsTheCachedMetricsAndAChangeResetsThem) {
  const ECharFormat a = withMetrics();
  ECharFormat b = a;
  EXPECT_EQ(b.ascent, 11);
  EXPECT_EQ(b.halfHeight, 7);
  EXPECT_TRUE(b.flags & ECharFormat::kMetricsValid);
  EXPECT_STREQ(b.font->name.text(), "DejaVu Sans");
  EXPECT_TRUE(ECharFormat::equals(a, b));
  // Each setter resets them.
  for (int which = 0; which < 3; ++which) {
    ECharFormat c = a;
    if (which == 0) c.setFace("Other", 10);
    if (which == 1) c.setUrl("http://example.org/", true);
    if (which == 2) c.setTarget("_blank");
    EXPECT_EQ(c.ascent, -1) << which;
    EXPECT_EQ(c.descent, -1) << which;
    EXPECT_EQ(c.halfHeight, -1) << which;
    EXPECT_FALSE(c.flags & ECharFormat::kMetricsValid) << which;
  }
  // Assignment to itself changes nothing.
  b = *&b;
  EXPECT_EQ(b.ascent, 11);
}

TEST(ECharFormatTest, NamesTargetsAndLinksKeepTheirByteLimits) {
  ECharFormat f;
  f.setFace(std::string(200, 'n').c_str(), 10);
  EXPECT_EQ(f.font->name.length(), 127);
  EXPECT_EQ(f.font->legacyName.length(), 0);
  f.setFace("Old Face", 5);  // content before SWF 6 fills the other slot only
  EXPECT_STREQ(f.font->legacyName.text(), "Old Face");
  EXPECT_EQ(f.font->name.length(), 0);
  f.setTarget(std::string(40, 't').c_str());
  EXPECT_EQ(std::strlen(f.target), 32u);
  const std::string url(300, 'u');
  f.setUrl(url.c_str(), false);
  EXPECT_EQ(f.url.length(), 128);
  f.setUrl(url.c_str(), true);
  EXPECT_EQ(f.url.length(), 300);
}

TEST(ECharFormatTest, InterningIgnoresTheCaseOfTargetsAndTheFontTestIgnoresLinks) {
  ECharFormat a = withMetrics(), b = withMetrics();
  a.setTarget("_Blank");
  b.setTarget("_bLANK");
  EXPECT_TRUE(ECharFormat::equals(a, b));
  a.setUrl("http://a.example/", true);
  b.setUrl("http://A.example/", true);
  EXPECT_FALSE(ECharFormat::equals(a, b));
  EXPECT_TRUE(ECharFormat::sameFont(a, b));
  // The metrics bit is no difference; the letter spacing and the colour are.
  b = a;
  b.flags ^= ECharFormat::kMetricsValid;
  EXPECT_TRUE(ECharFormat::equals(a, b));
  b.letterSpacing = 20;
  EXPECT_FALSE(ECharFormat::sameFont(a, b));
  b = a;
  b.color = 0xFF000000;
  EXPECT_FALSE(ECharFormat::equals(a, b));
  // init leaves the letter spacing and empties the link.
  b.letterSpacing = 40;
  b.init("Face", -200, 0, 0xFF000000, 10);
  EXPECT_EQ(b.letterSpacing, 40);
  EXPECT_EQ(b.url.length(), 0);
  EXPECT_EQ(b.target[0], 0);
}

}  // namespace
}  // namespace qz
