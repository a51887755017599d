#include <gtest/gtest.h>

#include <string>

#include "host/ios/ImageOrientation.h"

namespace qz::host {
namespace {

// A 3 by 2 image of letters:  a b c
//                             d e f
PixelImage letters() {
  PixelImage image;
  image.width = 3;
  image.height = 2;
  for (char c : std::string("abcdef")) image.pixels.push_back(uint32_t(c));
  return image;
}

std::string rows(const PixelImage& image) {
  std::string s;
  for (int32_t y = 0; y < image.height; ++y) {
    if (y) s += '/';
    for (int32_t x = 0; x < image.width; ++x) s += char(image.pixels[size_t(y * image.width + x)]);
  }
  return s;
}

TEST(ImageOrientationTest, EachOrientationIsDrawnUpright) {
  // Down is half a turn, left a quarter turn counter-clockwise, right a
  // quarter turn clockwise; each mirrored one is its plain result flipped
  // left to right.
  struct Case {
    int32_t orientation;
    const char* upright;
  } cases[] = {
      {0, "abc/def"}, {1, "fed/cba"}, {2, "cf/be/ad"}, {3, "da/eb/fc"},
      {4, "cba/fed"}, {5, "def/abc"}, {6, "fc/eb/da"}, {7, "ad/be/cf"},
  };
  for (const Case& c : cases) {
    PixelImage out;
    ASSERT_TRUE(imageRotatedToOrientation(letters(), c.orientation, &out)) << c.orientation;
    EXPECT_EQ(rows(out), c.upright) << "orientation " << c.orientation;
  }
}

TEST(ImageOrientationTest, SidesSwapForQuarterTurnsAndUnknownOrientationsGiveNothing) {
  PixelImage image;
  image.width = 100;
  image.height = 50;
  image.pixels.assign(5000, 7);
  PixelImage out;
  ASSERT_TRUE(imageRotatedToOrientation(image, 3, &out));
  EXPECT_EQ(out.width, 50);
  EXPECT_EQ(out.height, 100);
  EXPECT_EQ(out.pixels.size(), 5000u);
  out.width = -1;
  EXPECT_FALSE(imageRotatedToOrientation(image, 8, &out));
  EXPECT_FALSE(imageRotatedToOrientation(image, -1, &out));
  EXPECT_EQ(out.width, -1) << "left untouched";
  PixelImage empty;
  ASSERT_TRUE(imageRotatedToOrientation(empty, 5, &out));
  EXPECT_TRUE(out.pixels.empty());
}

}  // namespace
}  // namespace qz::host
