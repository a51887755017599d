#include "image/jpegxr/JxrTransforms.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace qz {
namespace {

// Sample values span the coefficient range of 16-bit images and small ones.
std::array<int32_t, 4> randomValues(std::mt19937& rng) {
  std::array<int32_t, 4> v;
  const int32_t range = (rng() & 1) ? (1 << 20) : 300;
  for (auto& x : v) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
  return v;
}

TEST(JxrTransforms, PairStepsRoundTrip) {
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    const auto v = randomValues(rng);
    auto w = v;
    liftPairForward(&w[0], &w[1]);
    liftPairInverse(&w[0], &w[1]);
    ASSERT_EQ(w, v);
    overlapScaleForward(&w[0], &w[1]);
    overlapScaleInverse(&w[0], &w[1]);
    ASSERT_EQ(w, v);
    overlapRotateForward(&w[2], &w[3]);
    overlapRotateInverse(&w[2], &w[3]);
    ASSERT_EQ(w, v);
  }
}

TEST(JxrTransforms, FourValueStepsRoundTrip) {
  std::mt19937 rng(43);
  for (int i = 0; i < 20000; ++i) {
    const auto v = randomValues(rng);
    auto w = v;
    overlapEdge4Forward(&w[0], &w[1], &w[2], &w[3]);
    overlapEdge4Inverse(&w[0], &w[1], &w[2], &w[3]);
    ASSERT_EQ(w, v);
    overlap2x2Forward(&w[0], &w[1], &w[2], &w[3]);
    overlap2x2Inverse(&w[0], &w[1], &w[2], &w[3]);
    ASSERT_EQ(w, v);
    hadamard2x2(&w[0], &w[1], &w[2], &w[3]);
    hadamard2x2(&w[0], &w[1], &w[2], &w[3]);
    ASSERT_EQ(w, v) << "hadamard2x2 is its own inverse";
  }
}

TEST(JxrTransforms, KnownValues) {
  int32_t x = 3, y = 5;
  liftPairForward(&x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 2);
  liftPairInverse(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 5);
  int32_t p = 0, q = 0;
  overlapRotateForward(&p, &q);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(q, 0);
  int32_t a = 1, b = 2;
  swapValues(&a, &b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // Negative values shift arithmetically: -3 >> 1 is -2.
  int32_t n = -3, m = 0;
  liftPairInverse(&m, &n);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(n, -2);
}

}  // namespace
}  // namespace qz
