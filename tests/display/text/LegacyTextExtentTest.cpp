// The text extent the older script layer measures below SWF 7: a measuring
// field of the movie lays the text out in the format's font, the movie's
// own when it has the face with outlines, else a device font in pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/LegacyExtentMovie.h"
#include "display/text/EditTextFields.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

namespace qz::textextent {
namespace {

using legacytest::dejaVuSource;
using ExtentMovie = legacytest::LegacyExtentMovie;

class LegacyTextExtentTest : public test::TestGCFixture {};

TEST_F(LegacyTextExtentTest, TheMoviesFontMeasuresAsAFieldShowingTheText) {
  const std::string text = "7 + 5 = 12\rand six more";
  ExtentMovie m(text);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = DisplayNode::create(gc(), m.movie.findCharacter(2));
  ASSERT_TRUE(node->createTextField());
  TextFieldCore* shown = node->textField();
  ASSERT_TRUE(shown->usesEmbeddedFonts());
  ECharFormat format;
  format.init(dejaVuSource().name.c_str(), -240, 0, 0xFF000000, 6);
  double width = 0, height = 0;
  legacyTextExtent(&m.movie, format, text, &width, &height);
  EXPECT_GT(width, 60);
  EXPECT_DOUBLE_EQ(width, shown->textWidth() / 20.0);
  EXPECT_DOUBLE_EQ(height, shown->textHeight() / 20.0);
  // Half the size, half the extent (the outlines scale; no hinting).
  ECharFormat half;
  half.init(dejaVuSource().name.c_str(), -120, 0, 0xFF000000, 6);
  double halfWidth = 0, halfHeight = 0;
  legacyTextExtent(&m.movie, half, text, &halfWidth, &halfHeight);
  EXPECT_NEAR(halfWidth, width / 2, 1);
  EXPECT_NEAR(halfHeight, height / 2, 1);
}

TEST_F(LegacyTextExtentTest, AFaceTheMovieLacksMeasuresWithADeviceFontInPixels) {
  ExtentMovie m("x");
  ASSERT_TRUE(m.ok);
  ECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000, 6);
  double shortWidth = 0, shortHeight = 0, longWidth = 0, longHeight = 0, twoHeight = 0, unused = 0;
  legacyTextExtent(&m.movie, format, "7 + 5", &shortWidth, &shortHeight);
  legacyTextExtent(&m.movie, format, "7 + 5 = 12", &longWidth, &longHeight);
  legacyTextExtent(&m.movie, format, "7 + 5\r7 + 5", &unused, &twoHeight);
  // A 12-pixel font: a line between 12 and 20 pixels tall, wider text wider.
  EXPECT_GT(shortWidth, 15);
  EXPECT_GT(longWidth, shortWidth + 10);
  EXPECT_EQ(longHeight, shortHeight);
  EXPECT_GE(shortHeight, 12);
  EXPECT_LE(shortHeight, 20);
  EXPECT_NEAR(twoHeight, 2 * shortHeight, 2);
  // No movie: nothing measured.
  legacyTextExtent(nullptr, format, "7", &shortWidth, &shortHeight);
  EXPECT_EQ(shortWidth, 0);
  EXPECT_EQ(shortHeight, 0);
}

}  // namespace
}  // namespace qz::textextent
