// Premultiplied pixel helpers: the exact values the conversions promise,
// and scalePixel against Pillow's own premultiplication for every pair of
// channel and alpha.

#include <gtest/gtest.h>

#include <cstring>

#include "render/bitmap/PremultipliedPixels.h"
#include "PythonRef.h"

namespace qz::bitmap {
namespace {

TEST(PremultipliedPixelsTest, EdgeValues) {
  struct Case { uint32_t pixel, factor, want; const char* name; } scale[] = {
      {0x12345678, 0, 0, "factor 0 gives 0"},
      {0x12345678, 255, 0x12345678, "factor 255 keeps the pixel"},
      {0xFFFFFFFF, 128, 0x80808080, "white at 128"},
      {0xFFFFFFFF, 0x180, 0x80808080, "only the low 8 bits count"},
      {0xFF800000, 0x80, 0x80400000, "red 128 at half"},
  };
  for (const Case& c : scale) EXPECT_EQ(scalePixel(c.pixel, c.factor), c.want) << c.name;
  struct Un { uint32_t pixel, want; const char* name; } un[] = {
      {0, 0, "zero"},
      {0xFF123456, 0xFF123456, "opaque unchanged"},
      {0x80404040, 0x807F7F7F, "(64 x 510 + 127) >> 8 = 127: the table truncates"},
      {0x80808080, 0x80FFFFFF, "channels equal to alpha become 255"},
      {0x00123456, 0x00000000, "alpha 0 keeps only its alpha"},
  };
  for (const Un& c : un) EXPECT_EQ(unpremultiplyPixel(c.pixel), c.want) << c.name;
  EXPECT_EQ(reciprocalTable[0], 0u);
  EXPECT_EQ(reciprocalTable[1], 65280u);
  EXPECT_EQ(reciprocalTable[255], 256u);
}

// Both integer forms the rounding is written in agree with round-half-up
// for every product, and straight -> premultiplied -> straight never moves a
// channel by more than the table's truncation.
TEST(PremultipliedPixelsTest, RoundingAndRoundTripsHoldForEveryValue) {
  for (uint32_t c = 0; c < 256; c++) {
    for (uint32_t f = 1; f < 255; f++) {
      uint32_t want = (c * f * 2 + 255) / 510;  // floor(c*f/255 + 0.5)
      uint32_t got = scalePixel(c << 16, f) >> 16;
      ASSERT_EQ(got, want) << c << " " << f;
      uint32_t x = c * f;
      ASSERT_EQ((x * 257 + 32895) >> 16, want) << "the red-channel form";
    }
  }
  for (uint32_t a = 1; a < 256; a++) {
    for (uint32_t c = 0; c < 256; c++) {
      uint32_t straight = a << 24 | c << 16 | c << 8 | c;
      uint32_t back = unpremultiplyPixel(scalePixel(straight | 0xFF000000, a));
      ASSERT_EQ(back >> 24, a);
      // Low alphas keep few colour steps: the error is bounded by 255 / a.
      int err = std::abs(int(back & 255) - int(c));
      ASSERT_LE(err, int(255 / a) + 1) << "alpha " << a << " colour " << c;
    }
  }
}

// Pillow premultiplies RGBA into its "RGBa" mode with the same rounding.
TEST(PremultipliedPixelsTest, ScalePixelMatchesPillowPremultiplication) {
  std::vector<uint8_t> rgba;
  for (uint32_t a = 0; a < 256; a++)
    for (uint32_t c = 0; c < 256; c++) rgba.insert(rgba.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
  auto out = testing::runPython(R"PY(
import sys
from PIL import Image
data = sys.stdin.buffer.read()
img = Image.frombytes("RGBA", (256, 256), data)
sys.stdout.buffer.write(img.convert("RGBa").tobytes())
)PY", rgba);
  ASSERT_EQ(out.size(), rgba.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint32_t straight = uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2];
    uint32_t p = scalePixel(straight | 0xFF000000, straight >> 24);
    uint32_t want = uint32_t(out[i + 3]) << 24 | uint32_t(out[i]) << 16 | uint32_t(out[i + 1]) << 8 | out[i + 2];
    ASSERT_EQ(p, want) << std::hex << straight;
  }
}

}  // namespace
}  // namespace qz::bitmap
