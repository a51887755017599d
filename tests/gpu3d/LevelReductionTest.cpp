// Box-filter halving of cube levels larger than the GPU stores, in every
// layout the GL stores, against a reference filter; halves against the
// processor's own conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu3d/LevelReduction.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define QZ_HAVE_F16C_REFERENCE 1
#endif

namespace qz::gpu3d {
namespace {

#if defined(QZ_HAVE_F16C_REFERENCE)
bool hardwareHalves() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 29)) != 0;
}
__attribute__((target("f16c"))) float hwHalfToFloat(uint16_t h) {
  return _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(h)));
}
__attribute__((target("f16c"))) uint16_t hwFloatToHalf(float f) {
  return uint16_t(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_NEAREST_INT), 0));
}
#else
bool hardwareHalves() { return false; }
float hwHalfToFloat(uint16_t) { return 0; }
uint16_t hwFloatToHalf(float) { return 0; }
#endif

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

TEST(LevelReductionTest, HalfConversionsMatchTheProcessor) {
  if (!hardwareHalves()) GTEST_SKIP() << "no F16C instructions for the reference";
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const float want = hwHalfToFloat(uint16_t(h)), got = halfToFloat(uint16_t(h));
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << std::hex << h;
    else ASSERT_EQ(bitsOf(got), bitsOf(want)) << std::hex << h;
  }
  // Every half, the ties between neighbours (round to even), the floats either side of them, and random floats.
  std::vector<float> probes;
  for (uint32_t h = 0; h < 0x7C00; ++h) {
    const float here = hwHalfToFloat(uint16_t(h)), next = hwHalfToFloat(uint16_t(h + 1));
    const float tie = float((double(here) + double(next)) / 2);
    for (float f : {here, tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1e9f)}) probes.push_back(f), probes.push_back(-f);
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 200000; ++k) probes.push_back(floatOf(uint32_t(rng())));
  for (float f : {65504.0f, 65519.0f, 65520.0f, 1e30f, 5.96e-8f, 2.98e-8f, 2.99e-8f, 1e-30f}) probes.push_back(f);
  for (float f : probes) {
    const uint16_t want = hwFloatToHalf(f), got = floatToHalf(f);
    if (std::isnan(f)) EXPECT_TRUE((got & 0x7C00) == 0x7C00 && (got & 0x3FF) != 0) << std::hex << bitsOf(f);
    else ASSERT_EQ(got, want) << std::hex << bitsOf(f) << " " << f;
  }
}

// The reference: each 2 x 2 block's channels decoded one by one, their exact mean rounded (8-bit and packed fields
// to nearest, halves by the processor's own conversion).
std::vector<uint8_t> referenceHalf(int layout, const std::vector<uint8_t>& in, uint32_t w, uint32_t h) {
  const uint32_t hw = w / 2, hh = h / 2;
  const int bytes = layout == 1 ? 4 : layout == 2 ? 8 : 2;
  std::vector<uint8_t> out(size_t(hw) * hh * size_t(bytes));
  auto at = [&](uint32_t x, uint32_t y) { return &in[(size_t(y) * w + x) * size_t(bytes)]; };
  for (uint32_t y = 0; y < hh; ++y)
    for (uint32_t x = 0; x < hw; ++x) {
      const uint8_t* p[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
      uint8_t* o = &out[(size_t(y) * hw + x) * size_t(bytes)];
      if (layout == 1) {
        for (int c = 0; c < 4; ++c) o[c] = uint8_t(std::lround((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4.0 + 1e-9));
      } else if (layout == 2) {
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          for (const uint8_t* q : p) sum += hwHalfToFloat(uint16_t(q[2 * c] | q[2 * c + 1] << 8));
          const uint16_t v = hwFloatToHalf(float(sum / 4));
          o[2 * c] = uint8_t(v), o[2 * c + 1] = uint8_t(v >> 8);
        }
      } else {
        // 565: red 11-15, green 5-10, blue 0-4; 4444: alpha 12-15, red 8-11, green 4-7, blue 0-3.
        const std::vector<std::pair<int, int>> fields = layout == 9
                                                            ? std::vector<std::pair<int, int>>{{11, 5}, {5, 6}, {0, 5}}
                                                            : std::vector<std::pair<int, int>>{{12, 4}, {8, 4}, {4, 4}, {0, 4}};
        uint32_t v = 0;
        for (auto [shift, width] : fields) {
          double sum = 0;
          for (const uint8_t* q : p) sum += (uint32_t(q[0] | q[1] << 8) >> shift) & ((1u << width) - 1);
          v |= uint32_t(std::lround(sum / 4 + 1e-9)) << shift;
        }
        o[0] = uint8_t(v), o[1] = uint8_t(v >> 8);
      }
    }
  return out;
}

TEST(LevelReductionTest, HalvingMatchesAReferenceBoxFilter) {
  if (!hardwareHalves()) GTEST_SKIP() << "no F16C instructions for the reference";
  struct Case {
    const char* name;
    int layout;
    int bytes;
  };
  const Case cases[] = {{"bgra", 1, 4}, {"bgrPacked565", 9, 2}, {"bgraPacked4444", 10, 2}, {"rgbaHalfFloat", 2, 8}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reducibleLayoutBytes(c.layout), c.bytes);
    uint32_t w = 16, h = 16;
    std::vector<uint8_t> image(size_t(w) * h * size_t(c.bytes));
    if (c.layout == 2) {
      // Halves in [0.25, 4): their float sums are exact, so only the mean's rounding is tested.
      for (size_t k = 0; k < image.size(); k += 2) {
        const uint16_t v = hwFloatToHalf(0.25f + 3.75f * float(rng() % 100000) / 100000.0f);
        image[k] = uint8_t(v), image[k + 1] = uint8_t(v >> 8);
      }
    } else {
      for (uint8_t& b : image) b = uint8_t(rng());
    }
    std::vector<uint8_t> want = image;
    // Three halvings in a row, each against the reference of the one before.
    for (uint32_t size = 8; size >= 2; size /= 2) {
      want = referenceHalf(c.layout, want, w, h);
      ASSERT_TRUE(halveLevel(c.layout, image, w, h));
      EXPECT_EQ(w, size);
      EXPECT_EQ(h, size);
      ASSERT_EQ(image.size(), want.size());
      EXPECT_EQ(image, want) << size;
    }
  }
  // Compressed layouts are not halved and stay as they are.
  std::vector<uint8_t> blocks(64, 1);
  uint32_t w = 8, h = 8;
  for (int layout : {6, 8, 12, 13}) {
    EXPECT_EQ(reducibleLayoutBytes(layout), 0);
    EXPECT_FALSE(halveLevel(layout, blocks, w, h));
    EXPECT_EQ(w, 8u);
  }
}

}  // namespace
}  // namespace qz::gpu3d
