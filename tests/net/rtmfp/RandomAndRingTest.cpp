// Random sources and 256-bit ring values: the generator's first steps, the
// device source with and without a device, and ring arithmetic against
// Python's integers on seeded random values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Uint256.h"

namespace qz::net::rtmfp {
namespace {

// Checks the random sources and the 256-bit ring numbers that peer placement can be computed with.
// The generator is stepped against its multiply-and-modulo formula, and the device source is tried
// with working, absent, empty and null devices. The ring tests go through two hex helpers, so each
// value crosses the byte conversions on its way in or out. The large arithmetic test writes its
// operands to a file, lets a Python script compute the answers, and compares them row by row in
// the order in which the pairs were made.
TEST(RandomSourceTest, MinimalStandardSteps) {
  MinStdRandom r;
  r.seed(1);
  EXPECT_EQ(r.next(), 16807u);
  EXPECT_EQ(r.next(), 282475249u);
  EXPECT_EQ(r.next(), 1622650073u);
  // Zero is a fixed point of a pure multiplication, so a generator seeded with it stays there.
  r.seed(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.next(), 0u);
  // Against the plain formula over many states in range.
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; ++i) {
    // States run from 1 to 0x7ffffffd, which leaves out the fixed point 0. The product with 16807
    // stays below 2^46, so the expected value is computed in 64 bits without overflow.
    uint64_t s = 1 + rng() % 0x7ffffffdu;
    r.seed(s);
    EXPECT_EQ(r.next(), s * 16807u % 0x7fffffffu) << s;
  }
  // Seeded with its address, it comes down into range within a few steps.
  MinStdRandom own;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = own.next();
  EXPECT_LE(v, MinStdRandom::maximum());
}

TEST(RandomSourceTest, DeviceFillsAndMissingDevicesFailEveryFill) {
  RandomSource source;
  uint8_t a[64] = {};
  uint8_t b[64] = {};
  ASSERT_TRUE(source.fill(a, sizeof a));
  ASSERT_TRUE(source.fill(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // An empty request succeeds on a working source even with a null buffer. Without a usable device
  // the same request fails, as checked below.
  EXPECT_TRUE(source.fill(nullptr, 0));
  auto* missing = new DevRandom("/nonexistent/urandom", "/nonexistent/random");
  EXPECT_FALSE(missing->isUsable());
  RandomSource none(missing);
  // The source is still used after this release, so the test relies on it holding its own
  // reference to the device.
  missing->release();
  EXPECT_FALSE(none.fill(a, 16));
  EXPECT_FALSE(none.fill(a, 0));
  // A device that answers short (an empty file) fails without a retry.
  auto* empty = new DevRandom("/dev/null", nullptr);
  // Usable here means that the device could be opened, not that it yields bytes: /dev/null opens
  // but every read ends at once. A request for zero bytes therefore still succeeds.
  EXPECT_TRUE(empty->isUsable());
  EXPECT_FALSE(empty->fill(a, 4));
  EXPECT_TRUE(empty->fill(a, 0));
  empty->release();
  RandomSource nothing(nullptr);
  EXPECT_FALSE(nothing.fill(a, 1));
}

// Reads the most significant digit first and pads on the left, so "14" sets the last byte to 0x14.
// The text may have at most 64 digits, since the padding length is an unsigned subtraction.
Uint256 fromHex(const std::string& hex) {
  uint8_t bytes[32] = {};
  std::string padded = std::string(64 - hex.size(), '0') + hex;
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(std::stoi(padded.substr(2 * static_cast<size_t>(i), 2), nullptr, 16));
  Uint256 v;
  v.fromBytes(bytes);
  return v;
}

std::string toHex(const Uint256& v) {
  uint8_t bytes[32];
  v.toBytes(bytes);
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    // Two digits per byte keep the leading zeros, so the text is 64 characters long and can be
    // compared directly with Python's %064x.
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

TEST(Uint256Test, EdgeValues) {
  Uint256 max;
  max.setMax();
  Uint256 one;
  one.setOne();
  Uint256 zero;
  Uint256 half;
  half.setHalf();
  Uint256 out;
  Uint256::add(max, one, out);
  EXPECT_TRUE(out.isZero());
  Uint256::subtract(zero, one, out);
  EXPECT_TRUE(Uint256::equals(out, max));
  // The distance is the shorter way round: 0 - (2^256 - 1) wraps to 1. At exactly half the ring
  // both ways are 2^255 long, so half comes back unchanged.
  Uint256::ringDistance(zero, max, out);
  EXPECT_TRUE(Uint256::equals(out, one));
  Uint256::ringDistance(zero, half, out);
  EXPECT_TRUE(Uint256::equals(out, half));
  out.fromFraction(0.5);
  EXPECT_TRUE(Uint256::equals(out, half));
  EXPECT_EQ(half.toFraction(), 0.5);
  // 1.0 would be 2^256, one more than the largest value, so it is clamped to the maximum; negative
  // fractions are clamped to zero.
  out.fromFraction(1.0);
  EXPECT_TRUE(Uint256::equals(out, max));
  out.fromFraction(-3);
  EXPECT_TRUE(out.isZero());
  out.fromFraction(0.25);
  EXPECT_EQ(toHex(out), "4" + std::string(63, '0'));
  // The test is (q - p) >= (r - p) modulo 2^256, so equal points count as not closer.
  EXPECT_TRUE(Uint256::isNotCloserClockwise(half, one, one));
  Uint256 p = fromHex("a");
  Uint256 q = fromHex("5");
  Uint256 r = fromHex("14");
  // From 10 clockwise to 5 is 2^256 - 5 steps, but to 20 only 10, so q is not closer than r.
  // Swapping them turns the answer round.
  EXPECT_TRUE(Uint256::isNotCloserClockwise(p, q, r));
  EXPECT_FALSE(Uint256::isNotCloserClockwise(p, r, q));
  Uint256::shiftRightOne(one, out);
  EXPECT_TRUE(out.isZero());
  Uint256::shiftRightOne(half, out);
  EXPECT_EQ(toHex(out), "4" + std::string(63, '0'));
  Uint256 copy(max);
  EXPECT_TRUE(Uint256::equals(copy, max));
  EXPECT_TRUE(Uint256::differs(copy, one));
  EXPECT_TRUE(Uint256::isLess(one, max));
  EXPECT_FALSE(Uint256::isLess(max, max));
  // Outputs may alias inputs.
  Uint256 x = fromHex("ffffffff");
  Uint256::add(x, x, x);
  EXPECT_EQ(toHex(x), std::string(55, '0') + "1fffffffe");
}

// Seeded random pairs through Python's integers: sum, difference, negation,
// halving, ring distance, comparisons and fractions.
TEST(Uint256Test, ArithmeticAgreesWithPythonIntegers) {
  std::mt19937_64 rng(256);
  std::vector<std::pair<Uint256, Uint256>> pairs;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    uint8_t a[32];
    uint8_t b[32];
    for (int k = 0; k < 32; ++k) {
      a[k] = static_cast<uint8_t>(rng());
      b[k] = static_cast<uint8_t>(rng());
    }
    // Words of all ones and zeros carry and borrow across words.
    if (i % 5 == 0) std::memset(a + 4, 0xff, 24);
    if (i % 7 == 0) std::memset(b, 0, 28);
    Uint256 x;
    Uint256 y;
    x.fromBytes(a);
    y.fromBytes(b);
    pairs.emplace_back(x, y);
    input += toHex(x) + " " + toHex(y) + "\n";
  }
  // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
  char dir[] = "/tmp/qz_rtmfp_ringXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/pairs.txt";
  std::string script = std::string(dir) + "/ring.py";
  FILE* f = std::fopen(in.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(input.c_str(), f);
  // Closing flushes the pairs to disk before Python opens the file.
  std::fclose(f);
  f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "import sys\n"
      "M = 1 << 256\n"
      "h = lambda v: '%064x' % v\n"
      "for line in open(sys.argv[1]):\n"
      "    a, b = (int(t, 16) for t in line.split())\n"
      "    d = (a - b) % M\n"
      "    d = M - d if d >> 255 else d\n"
      "    print(h((a + b) % M), h((a - b) % M), h((M - a) % M), h(a >> 1), h(d),\n"
      "          int(a < b), int((b - a) % M >= (a - b) % M), repr(a / M))\n",
      f);
  std::fclose(f);
  FILE* pipe = popen(("python3 " + script + " " + in).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  size_t row = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    ASSERT_LT(row, pairs.size());
    // Each buffer holds 64 hex digits and the terminator, matching the %64s width limits below.
    char sum[65], diff[65], neg[65], half[65], dist[65];
    int less = 0;
    int notCloser = 0;
    double fraction = 0;
    ASSERT_EQ(std::sscanf(line, "%64s %64s %64s %64s %64s %d %d %lf", sum, diff, neg, half, dist, &less, &notCloser,
                          &fraction),
              8);
    const Uint256& a = pairs[row].first;
    const Uint256& b = pairs[row].second;
    Uint256 out;
    Uint256::add(a, b, out);
    EXPECT_EQ(toHex(out), sum) << row;
    Uint256::subtract(a, b, out);
    EXPECT_EQ(toHex(out), diff) << row;
    Uint256::negate(a, out);
    EXPECT_EQ(toHex(out), neg) << row;
    Uint256::shiftRightOne(a, out);
    EXPECT_EQ(toHex(out), half) << row;
    Uint256::ringDistance(a, b, out);
    EXPECT_EQ(toHex(out), dist) << row;
    EXPECT_EQ(Uint256::isLess(a, b), less == 1) << row;
    // p = a, q = b, r = 2a - b (mirror of b): (b - a) >= (a - b).
    Uint256 mirror;
    // The mirror is a + (a - b), so it lies as far clockwise from a as a lies from b. With a = 10
    // and b = 4 it is 16, and 2^256 - 6 >= 6 makes the answer true.
    Uint256::subtract(a, b, mirror);
    Uint256::add(a, mirror, mirror);
    EXPECT_EQ(Uint256::isNotCloserClockwise(a, b, mirror), notCloser == 1) << row;
    EXPECT_DOUBLE_EQ(a.toFraction(), fraction) << row;
    ++row;
  }
  // pclose waits for Python and returns its exit status, so a script that fails is noticed; the
  // row count then catches output that ends early.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(row, pairs.size());
  std::remove(in.c_str());
  std::remove(script.c_str());
  rmdir(dir);
}

TEST(Uint256Test, FractionsRoundTripWithinADouble) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 1000; ++i) {
    double x = unit(rng);
    Uint256 v;
    v.fromFraction(x);
    // A double has 53 significant bits, which fit into the 256-bit value for these fractions, so
    // the round trip is compared exactly and not within a tolerance.
    EXPECT_EQ(v.toFraction(), x) << x;
  }
}

}  // namespace
}  // namespace qz::net::rtmfp
