// Engine status words, arithmetic, element arrays, font data providers,
// table readers, and the owners of embedded fonts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/TableReader.h"
#include "text/fonts/engine/ElementArray.h"

namespace qz {
namespace {

using test::BytesWriter;
using test::SfntBuilder;
using test::TestEngineAllocator;

// Converts by truncation toward zero, so a value that is no multiple of 1/65536 loses its
// remainder. The values passed in this file, such as 1.5 or -2.0, are exact in 16.16.
constexpr Fixed coreFx(double v) { return static_cast<Fixed>(v * 65536.0); }

// A status packs three fields: the kind in the low byte, the module in the next byte and a further
// number above them. engineStatusCode(0x10, 60, 1) gives 0x103C01, since 60 is 0x3C. A status that
// is already set is not overwritten, which is why the tests below put it back to 0 before they
// provoke the next failure.
TEST(EngineStatusTest, FirstFailureIsKept) {
  EngineStatus status = 0;
  setEngineStatus(&status, 0x02230501);
  setEngineStatus(&status, 3, kModuleFont, kEngineBadFontData);
  EXPECT_EQ(status, 0x02230501);
  EXPECT_EQ(engineStatusKind(status), 1u);
  EXPECT_EQ(engineStatusCode(0x10, 60, 1), 0x103C01);
}

// ---- 16.16 and friends: edge cases, then seeded cases against a plain wide-integer reference ----

TEST(EngineMathTest, FixedPointEdgeCases) {
  EXPECT_EQ(fixedMul(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(fixedMul(coreFx(1.5), coreFx(-2.0)), coreFx(-3.0));
  EXPECT_EQ(fixedMul(INT32_MIN, 0x7FFFFFFF), INT32_MIN);
  // Division by zero saturates by the sign of the numerator instead of trapping.
  EXPECT_EQ(fixedDiv(1, 0), 0x7FFFFFFF);
  EXPECT_EQ(fixedDiv(-1, 0), INT32_MIN);
  // 65536 / 3 is 21845.33, which rounds down to 21845.
  EXPECT_EQ(fixedDiv(coreFx(1.0), coreFx(3.0)), 21845);
  EXPECT_EQ(fixedDiv(0x7FFFFFFF, 1), 0x7FFFFFFF);
  EXPECT_EQ(fixedDiv(-0x7FFFFFFF, 1), INT32_MIN);
  // fracMul takes a 2.30 factor, here about 2^30 / 1000, so 1000.0 times it comes back as 1.0 in
  // 16.16, which is 65536.
  EXPECT_EQ(fracMul(coreFx(1000.0), 1073742), 65536);
  EXPECT_EQ(floorToThree(-1), -3);
  EXPECT_EQ(ceilToThree(4), 6);
  EXPECT_EQ(floorToThree(6), 6);
  EXPECT_EQ(ceilToThree(-4), -3);
  EXPECT_EQ(floorToThree(INT32_MIN), INT32_MIN);  // the multiple below is out of range
  // INT32_MAX is one above a multiple of three, so the next multiple, 2147483649, does not fit and
  // the result saturates.
  EXPECT_EQ(ceilToThree(INT32_MAX), 0x7FFFFFFF);
  EXPECT_EQ(mulDiv(7, 3, 0), 0x7FFFFFFF);
  EXPECT_EQ(mulDiv(-7, 3, 0), INT32_MIN);
  EXPECT_EQ(fracSqrt(kFractOne), kFractOne);
  // A negative input has no root and is reported as INT32_MIN, the same value that negative
  // overflow gives elsewhere.
  EXPECT_EQ(fracSqrt(-1), INT32_MIN);
  // sqrt64 returns the plain integer root of the raw 64-bit value, so a 32.32 input yields a 16.16
  // root: 4.0 becomes 2.0.
  EXPECT_EQ(sqrt64(int64_t{4} << 32), 2 << 16);
  EXPECT_EQ(sqrt64(INT64_MAX), 0x7FFFFFFF);
  EXPECT_EQ(sqrt64(-5), INT32_MIN);
  EXPECT_EQ(divide64(int64_t{1} << 62, 1), 0x7FFFFFFF);
  EXPECT_EQ(divide64(-(int64_t{1} << 62), 1), INT32_MIN);
  // The 64-bit and 32-bit forms differ only on negative halves here: -2.5 becomes -3 from mulDiv64
  // but -2 from mulDiv. Swapping one for the other would shift such results by one.
  EXPECT_EQ(mulDiv64(5, 1, 2), 3);  // ties away from zero
  EXPECT_EQ(mulDiv64(-5, 1, 2), -3);
  EXPECT_EQ(mulDiv(-5, 1, 2), -2);  // ties towards plus infinity
  EXPECT_EQ(mulDiv(5, 1, 2), 3);
  // The product -6 is split into a signed high word and an unsigned low word, so the sign lives in
  // high alone and low holds 0xFFFFFFFA.
  Int64Words w = mul64(-2, 3);
  EXPECT_EQ(w.high, -1);
  EXPECT_EQ(w.low, 0xFFFFFFFAu);
  EXPECT_EQ(mul2Dot14(16384, 300), 300);
  EXPECT_EQ(mulShort2Dot14(16384, 100), 100);
  EXPECT_EQ(mul26Dot6(64, 64), 64);
  EXPECT_EQ(mul26Dot6(100000, -128), -200000);
  EXPECT_EQ(div26Dot6(128, 64), 128);
  EXPECT_EQ(div26Dot6(-128, 64), -128);
  EXPECT_EQ(div26Dot6(1 << 30, 1), 0x7FFFFFFF);
  EXPECT_EQ(div26Dot6(5, 0), 0x7FFFFFFF);
  EXPECT_EQ(div2Dot14(1, 2), 8192);
  // A zero divisor gives 0 in div2Dot14, unlike fixedDiv and div26Dot6, which saturate.
  EXPECT_EQ(div2Dot14(5, 0), 0);
  EXPECT_EQ(div2Dot14(1, -1), -16384);
  EXPECT_EQ(maxAbs(-7, 3), 7u);
  // The result is unsigned because the magnitude of INT32_MIN, 2^31, does not fit in int32_t.
  EXPECT_EQ(maxAbs(INT32_MIN, 3), 0x80000000u);
  EXPECT_EQ(log2Exact(1024), 10);
  // A value that is not a power of two gives -1 rather than a rounded logarithm.
  EXPECT_EQ(log2Exact(1000), -1);
  EXPECT_EQ(trailingZeros(8), 3);
}

// A plain reference of the shared rounding: exact rational arithmetic in 128 bits.
int32_t referenceRoundedDivide(__int128 n, __int128 d) {
  // A zero numerator counts as positive here, so 0 / 0 gives 0x7FFFFFFF.
  if (d == 0) return n < 0 ? INT32_MIN : 0x7FFFFFFF;
  bool negative = (n < 0) != (d < 0) && n != 0;
  __int128 an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
  __int128 half = ad / 2;
  // The smaller bias stops a negative half from moving away from zero: 5 / 2 is (5 + 1) / 2 = 3,
  // while -5 / 2 is -((5 + 0) / 2) = -2. With a divisor of 1 the bias is already 0, and taking one
  // more would turn -7 into -6.
  if (negative && half > 0) half -= 1;
  __int128 q = (an + half) / ad;
  if (negative) q = -q;
  // The range is checked while q is still 128 bits wide; narrowing first would wrap a large
  // quotient into a plausible value.
  if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

TEST(EngineMathTest, SeededCasesMatchWideReference) {
  // The fixed seed makes every run draw the same values, so a failing case can be repeated.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-(1 << 20), 1 << 20);
  for (int i = 0; i < 20000; ++i) {
    // The low three bits of i choose the range of a, b and c independently, so each run of eight
    // iterations covers all eight mixes. Full-range values mostly exercise saturation, while those
    // within 2^20 of zero reach the rounding more often.
    int32_t a = (i & 1) ? any(rng) : small(rng);
    int32_t b = (i & 2) ? any(rng) : small(rng);
    int32_t c = (i & 4) ? any(rng) : small(rng);
    ASSERT_EQ(fixedDiv(a, b), referenceRoundedDivide(static_cast<__int128>(a) * 65536, b)) << a << " " << b;
    ASSERT_EQ(mulDiv(a, b, c), referenceRoundedDivide(static_cast<__int128>(a) * b, c)) << a << " " << b << " " << c;
    ASSERT_EQ(div2048(a, b), referenceRoundedDivide(static_cast<__int128>(a) * 2048, b));
    ASSERT_EQ(fracDiv(a, b), referenceRoundedDivide(static_cast<__int128>(a) << 30, b));
    __int128 p = static_cast<__int128>(a) * b;
    // The limit 2^47 is 2^31 before the shift by 16, the first result too large for int32_t.
    // Inside the limits, adding 32768 before the shift rounds halves upward: a product of 32768
    // gives 1, and -32768 gives 0.
    int32_t expectMul = p >= (__int128{1} << 47)    ? 0x7FFFFFFF
                        : p <= -(__int128{1} << 47) ? INT32_MIN
                                                    : static_cast<int32_t>((p + 32768) >> 16);
    ASSERT_EQ(fixedMul(a, b), expectMul);
    if (a >= 0) {
      // For a 2.30 input the raw root is sqrt(a / 2^30) * 2^30, which equals sqrt(a * 2^30). The
      // tolerance is the half unit of rounding plus a little for the error of the double.
      double root = std::sqrt(static_cast<double>(a) * 1073741824.0);
      ASSERT_NEAR(fracSqrt(a), root, 0.5001);
    }
  }
}

// Rounding to nearest turns at r^2 + r: below or at it the root is r, above it r + 1. These are the values
// where a root taken through floating point would land on the wrong side.
TEST(EngineMathTest, SquareRootsTurnBetweenSquares) {
  std::mt19937_64 rng(11);
  // 46340 and 46341 lie on either side of the square root of 2^31. 94906265 and 94906266 do so for
  // 2^53, beyond which a double no longer holds every integer. The largest entry is 2^31 - 2, so
  // that r + 1 still fits in the result.
  std::vector<int64_t> roots = {1, 2, 3, 46340, 46341, 65535, 65536, 94906265, 94906266, (int64_t{1} << 26) + 3,
                                (int64_t{1} << 31) - 2};
  // The remainder runs from 0 to 2^31 - 3, so the drawn roots lie between 1 and 2^31 - 2, the same
  // ceiling as in the fixed list.
  for (int i = 0; i < 20000; ++i) roots.push_back(1 + int64_t(rng() % ((uint64_t{1} << 31) - 2)));
  for (int64_t r : roots) {
    const int64_t square = r * r;
    ASSERT_EQ(sqrt64(square), r) << r;
    // For r = 1 the value below the square is 0, whose root is 0 and not r.
    if (r > 1) {
      ASSERT_EQ(sqrt64(square - 1), r) << r;
    }
    // The turning point (r + 0.5)^2 is r^2 + r + 0.25, which lies between two integers, so no tie
    // can occur. For r = 3, 12 has the root 3.46 and gives 3, while 13 has 3.61 and gives 4.
    ASSERT_EQ(sqrt64(square + r), r) << r;
    ASSERT_EQ(sqrt64(square + r + 1), r + 1) << r;
  }
  EXPECT_EQ(sqrt64(0), 0);
  EXPECT_EQ(sqrt64((int64_t{1} << 62) - 1), 0x7FFFFFFF);  // the root rounds to 2^31: saturated
}

TEST(EngineMathTest, TwentyOneElevenAndRotation) {
  EXPECT_EQ(mul2048(5 * 2048, 7), 35);
  EXPECT_EQ(mul2048(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(div2048(3, 2), 3072);
  EXPECT_EQ(div2048(-1, 0), INT32_MIN);
  // Both factors are plain integers here; the 2048 in the name does not alter the quotient for
  // these inputs.
  EXPECT_EQ(mulDiv2048(3, 5, 1 << 22), mulDiv(3, 5, 1 << 22));
  // 1481 * 1000 / 2048 is 723.14 and -558 * 1000 / 2048 is -272.46, so both go to the nearest
  // integer.
  EXPECT_EQ(scaleFrom2048(1481, 1000), 723);
  EXPECT_EQ(scaleFrom2048(-558, 1000), -272);
  // Rotation 1 turns the offset (5, 0) into (0, 5) before adding it to the point, while rotation 4
  // adds it unturned.
  RotatedPoint p = offsetByRotation(10, 10, 1, 5, 0);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 15);
  p = offsetByRotation(10, 10, 4, 5, 0);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 10);
  // Rotations add modulo 4: 3 + 2 wraps to 1.
  EXPECT_EQ(addRotation(3, 2), 1);
  int32_t a = 1, b = 2, c = 3, d = 4;
  // Two half turns must restore the four values, which rules out an update that reads a value it
  // has already overwritten.
  rotateQuad(2, &a, &b, &c, &d);
  rotateQuad(2, &a, &b, &c, &d);
  EXPECT_EQ((std::array<int32_t, 4>{a, b, c, d}), (std::array<int32_t, 4>{1, 2, 3, 4}));
  // A quarter turn moves the second pair to the front negated, and the old first pair lands behind
  // it in reversed order: (1, 2, 3, 4) becomes (-3, -4, 2, 1).
  rotateQuad(1, &a, &b, &c, &d);
  EXPECT_EQ((std::array<int32_t, 4>{a, b, c, d}), (std::array<int32_t, 4>{-3, -4, 2, 1}));
}

TEST(EngineMathTest, ByteStrings) {
  const char ab[] = {'a', 'b', 0, 'c'};
  // The length ends at the first zero byte or at the bound, whichever comes first, and a null
  // string has length 0.
  EXPECT_EQ(boundedLength(ab, 4), 2u);
  EXPECT_EQ(boundedLength(ab, 1), 1u);
  EXPECT_EQ(boundedLength(nullptr, 4), 0u);
  // The second string is the prefix, so the order of arguments matters: "zh_HK" matches "zh", but
  // "zh" is too short to match "zh_HK".
  EXPECT_EQ(comparePrefix("zh_HK", 5, "zh", 2), 0);
  EXPECT_EQ(comparePrefix("zh", 2, "zh_HK", 5), -1);
  EXPECT_NE(comparePrefix("ja", 2, "zh", 2), 0);
  char out[9];
  // Failures have distinct codes: -2 when the source does not fit the buffer, here 10 bytes into
  // 9, and -1 for a null destination.
  EXPECT_EQ(boundedCopy(out, 9, "0123456789", 10), -2);
  EXPECT_EQ(boundedCopy(nullptr, 9, "0", 1), -1);
  EXPECT_EQ(boundedCopy(out, 9, "0123", 4), 0);
  EXPECT_EQ(std::memcmp(out, "0123", 4), 0);
}

TEST(EngineMathTest, Matrices) {
  EngineMatrix identity{kFixedOne, 0, 0, kFixedOne};
  EXPECT_TRUE(isIdentityMatrix(identity));
  EXPECT_TRUE(isUniformPositiveScale(identity));
  EXPECT_EQ(quarterTurnClass(identity), 0);
  EXPECT_EQ(quarterTurnClass(EngineMatrix{0, -kFixedOne, kFixedOne, 0}), 1);
  EXPECT_EQ(quarterTurnClass(EngineMatrix{-kFixedOne, 0, 0, -kFixedOne}), 2);
  EXPECT_EQ(quarterTurnClass(EngineMatrix{0, kFixedOne, -kFixedOne, 0}), 3);
  // Class 4 stands for a matrix that is no multiple of a quarter turn. The smallest skew is
  // enough; here one entry is only 5 / 65536.
  EXPECT_EQ(quarterTurnClass(EngineMatrix{kFixedOne, 5, 0, kFixedOne}), 4);
  EXPECT_TRUE(isAxisFlipOnly(EngineMatrix{-kFixedOne, 0, 0, kFixedOne}));
  EXPECT_TRUE(hasRotationOrSkew(EngineMatrix{kFixedOne, 5, 0, kFixedOne}));
  // A pure exchange of axes, with both diagonal entries zero, does not count as rotation or skew;
  // an off-diagonal entry beside a nonzero diagonal does.
  EXPECT_FALSE(hasRotationOrSkew(EngineMatrix{0, 5, 5, 0}));
  EXPECT_TRUE(isNearDiagonal(100, -120, 0, 1000));
  EXPECT_FALSE(isNearDiagonal(100, 200, 0, 1000));

  // A 1/1000 font matrix times a 12-point scale gives 12/1000 per unit.
  FontMatrix fm{1073742, 0, 0, 1073742, 0, 0};
  EngineMatrix2x3 out{};
  concatFontMatrix(&out, fm, EngineMatrix{coreFx(12), 0, 0, coreFx(12)});
  // 12 / 1000 in 16.16 is 786.43. The tolerance of one leaves room for the rounded 1/1000 in the
  // font matrix.
  EXPECT_NEAR(out.xx, 786, 1);
  EXPECT_EQ(out.xy, 0);

  // Entries from a damaged font matrix saturate instead of overflowing.
  FontMatrix huge{kFractOne, kFractOne, kFractOne, kFractOne, kFractOne, kFractOne};
  concatFontMatrix(&out, huge, EngineMatrix{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
  EXPECT_EQ(out.xx, 0x7FFFFFFF);
  EngineMatrix2x3 block{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
  // Each result sums two products of about twice the maximum, so it is far out of range. The
  // negative second row must saturate at the other end, which shows that the sign survives the
  // overflow.
  multiply2x2by2x3(EngineMatrix{coreFx(2), coreFx(2), coreFx(-2), coreFx(-2)}, &block);
  EXPECT_EQ(block.xx, 0x7FFFFFFF);
  EXPECT_EQ(block.yy, INT32_MIN);

  Fixed xs[2] = {coreFx(1), coreFx(2)}, ys[2] = {coreFx(3), coreFx(-1)};
  transformPoints(2, xs, ys, EngineMatrix{coreFx(2), 0, 0, coreFx(2)}, kFixedOne, kFixedOne, kFixedOne, kFixedOne);
  EXPECT_EQ(xs[0], coreFx(2));
  EXPECT_EQ(ys[1], coreFx(-2));
  // Points are transformed in place, so this call starts from the doubled values. A zero in the
  // first trailing factor clears x and y alike, even under the identity matrix.
  transformPoints(2, xs, ys, identity, 0, kFixedOne, kFixedOne, kFixedOne);
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(ys[1], 0);

  EngineMatrix m = identity;
  // Each axis is scaled by size times resolution over 72: 12 * 144 / 72 = 24 across and 12 * 72 /
  // 72 = 12 down.
  scaleForResolution(coreFx(12), 144, 72, &m);
  EXPECT_EQ(m.xx, coreFx(24));
  EXPECT_EQ(m.yy, coreFx(12));

  // The other entries of the last row and column are zero, so there is no perspective to fold in
  // and the top left entry must come back unchanged, while the corner goes from 16384 to 1.
  EngineMatrix3x3 p{{{coreFx(1), 0, 0}, {0, coreFx(1), 0}, {0, 0, 1 << 14}}};
  foldPerspective(&p);
  EXPECT_EQ(p.m[2][2], 1);
  EXPECT_EQ(p.m[0][0], coreFx(1));
}

// ---- element arrays ----

TEST(ElementArrayTest, GrowsInsertsRemovesAndReportsBadIndices) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  ElementArray array;
  // The array keeps the pointer to status, since the later calls take no status argument and still
  // report through it. Status must therefore outlive the array.
  initArray(&array, allocator, &status, sizeof(int32_t));
  EXPECT_EQ(itemAt(&array, 0), nullptr);
  EXPECT_EQ(engineStatusKind(status), 2u);
  status = 0;
  for (int32_t i = 0; i < 25; ++i) pushItem(&array, &i);
  EXPECT_EQ(itemCount(&array), 25u);
  // Capacity runs ahead of the count: 25 pushes leave room for 30 items.
  EXPECT_EQ(array.allocatedCount, 30u);
  int32_t v = -1;
  // The array now reads -1, 0, 1 up to 24. Removing index 5 drops the value 4, so from index 5 on
  // the values equal their indices again and the count is back to 25.
  insertItemAt(&array, 0, &v);
  removeItemAt(&array, 5);
  EXPECT_EQ(*static_cast<int32_t*>(itemAt(&array, 0)), -1);
  EXPECT_EQ(*static_cast<int32_t*>(itemAt(&array, 5)), 5);
  EXPECT_EQ(*static_cast<int32_t*>(itemAt(&array, 24)), 24);
  EXPECT_EQ(status, 0);
  // With 25 items, 25 is the last index at which an insertion could append; 26 would leave a gap.
  // Removal is stricter, and 25 is already out of range for it.
  insertItemAt(&array, 26, &v);
  EXPECT_EQ(engineStatusKind(status), 2u);
  status = 0;
  removeItemAt(&array, 25);
  EXPECT_EQ(engineStatusKind(status), 2u);
  status = 0;
  // From here the next allocation fails. A count of 1000 exceeds the capacity of 30 and forces
  // growth, and the failed growth must leave the old count and contents in place.
  allocator.failAfter(0);
  setItemCount(&array, 1000);
  EXPECT_EQ(engineStatusKind(status), 1u);
  EXPECT_EQ(itemCount(&array), 25u);
  EXPECT_EQ(*static_cast<int32_t*>(itemsOf(&array)), -1);
  freeArray(&array);
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// ---- providers and readers ----

std::vector<uint8_t> twoTableFont() {
  BytesWriter abcd;
  abcd.u32(0x01020304u).u32(0xFFFEFDFCu);
  return SfntBuilder().table("abcd", abcd.bytes()).table("zero", {}).build();
}

TEST(FontDataTest, ReadsTablesWithBoundsChecks) {
  TestEngineAllocator allocator;
  std::vector<uint8_t> font = twoTableFont();
  EngineStatus status = 0;
  uint32_t faces = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, font.data(), font.size(), 0, &faces);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(faces, 1u);
  EXPECT_TRUE(provider->hasTable(&status, 0, tableTag("abcd")));
  EXPECT_EQ(provider->tableLength(&status, 0, tableTag("abcd")), 8u);
  // An absent table is an ordinary answer: the reader is null and the status stays 0, so callers
  // have to test the pointer.
  EXPECT_EQ(provider->makeTableReader(allocator, &status, 0, tableTag("none")), nullptr);
  EXPECT_EQ(status, 0);

  TableReader* reader = provider->makeTableReader(allocator, &status, 0, tableTag("abcd"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->length(), 8u);
  EXPECT_EQ(reader->data, nullptr);  // length() does not load
  EXPECT_EQ(reader->readU8(&status, 0), 1u);
  EXPECT_EQ(reader->readS8(&status, 4), -1);
  EXPECT_EQ(reader->readU16(&status, 1), 0x0203u);
  EXPECT_EQ(reader->readS16(&status, 6), static_cast<int16_t>(0xFDFC));
  EXPECT_EQ(reader->readU24(&status, 1), 0x020304u);
  EXPECT_EQ(reader->readU32(&status, 0), 0x01020304u);
  EXPECT_EQ(reader->readS32(&status, 4), static_cast<int32_t>(0xFFFEFDFCu));
  EXPECT_EQ(reader->readU16(&status, 6), 0xFDFCu);
  EXPECT_EQ(status, 0);
  // Offset 7 is inside the table, but the second byte would be at 8, one past the end. A failed
  // read returns 0, so only the status tells it from a stored zero.
  EXPECT_EQ(reader->readU16(&status, 7), 0u);
  EXPECT_EQ(engineStatusKind(status), 6u);
  EXPECT_EQ((status >> 8) & 0xFF, kModuleTableReader);
  status = 0;
  // In 32 bits 0xFFFFFFFE + 4 wraps to 2, so a check that compares the sum with the length would
  // let this read through.
  EXPECT_EQ(reader->readU32(&status, 0xFFFFFFFEu), 0u);  // no wrap-around
  EXPECT_EQ(engineStatusKind(status), 6u);
  status = 0;

  // Spans: offset at the end maps nothing without a status; one past it fails.
  TableSpan span{};
  // A length of -1 asks for everything from the offset to the end of the table.
  span.length = -1;
  span.offset = 8;
  reader->lockSpan(&status, &span);
  EXPECT_EQ(span.length, 0);
  EXPECT_EQ(span.pointer, nullptr);
  EXPECT_EQ(status, 0);
  span.length = -1;
  span.offset = 9;
  reader->lockSpan(&status, &span);
  EXPECT_EQ(engineStatusKind(status), 6u);
  status = 0;
  // A request that is too long is cut to what is left: 8 - 2 = 6 bytes. The empty and the failed
  // span before it took no lock, so the count is now 1.
  span.length = 100;
  span.offset = 2;
  reader->lockSpan(&status, &span);
  EXPECT_EQ(span.length, 6);
  EXPECT_EQ(span.pointer[0], 3);
  EXPECT_EQ(reader->lockCount, 1);
  span.length = 2;
  span.offset = 0;
  // Locking again through a span that is still locked replaces its lock instead of adding one, so
  // a single unlock brings the count to 0.
  reader->lockSpan(&status, &span);
  EXPECT_EQ(reader->lockCount, 1);
  reader->unlockSpan(&span);
  EXPECT_EQ(reader->lockCount, 0);

  // Purge forgets the data; the next read loads it again.
  reader->purge();
  EXPECT_EQ(reader->data, nullptr);
  EXPECT_EQ(reader->readU8(&status, 1), 2u);

  // A table that is present but empty gets a reader of length 0, unlike an absent one, which gets
  // null.
  TableReader* zero = provider->makeTableReader(allocator, &status, 0, tableTag("zero"));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->length(), 0u);
  zero->release();
  reader->release();
  provider->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(FontDataTest, DamagedDirectories) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  // A collection of no faces.
  BytesWriter ttc;
  ttc.tag("ttcf").u32(0x00010000u).u32(0);
  std::vector<uint8_t> bytes = ttc.bytes();
  EXPECT_EQ(MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 0, nullptr), nullptr);
  EXPECT_EQ(engineStatusKind(status), 7u);

  // A table whose offset is the buffer length, and one that runs one byte past the end.
  for (int damage = 0; damage < 2; ++damage) {
    std::vector<uint8_t> font = twoTableFont();
    size_t record = 12;  // "abcd" sorts first
    // The table is 8 bytes long, so starting 7 bytes before the end makes it run over by exactly
    // one.
    uint32_t offset = damage == 0 ? static_cast<uint32_t>(font.size()) : static_cast<uint32_t>(font.size()) - 7;
    font[record + 8] = static_cast<uint8_t>(offset >> 24);
    font[record + 9] = static_cast<uint8_t>(offset >> 16);
    font[record + 10] = static_cast<uint8_t>(offset >> 8);
    font[record + 11] = static_cast<uint8_t>(offset);
    status = 0;
    MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, font.data(), font.size(), 0, nullptr);
    // Table offsets are not checked at creation, so the provider exists and the damage shows only
    // when the table is fetched.
    ASSERT_NE(provider, nullptr);
    uint32_t length = 0;
    EXPECT_EQ(provider->tableData(&status, 0, tableTag("abcd"), &length), nullptr);
    EXPECT_EQ(engineStatusKind(status), 7u);
    status = 0;
    TableReader* reader = provider->makeTableReader(allocator, &status, 0, tableTag("abcd"));
    ASSERT_NE(reader, nullptr);
    // The same damage has kind 7 when fetched from the provider but kind 6 through a reader, which
    // reports a failed fetch as a read outside the table.
    EXPECT_EQ(reader->readU8(&status, 0), 0u);
    EXPECT_EQ(engineStatusKind(status), 6u);
    reader->release();
    provider->release();
  }

  // A directory claiming many tables in a short buffer fails cleanly.
  BytesWriter shortDir;
  shortDir.u32(0x00010000u).u16(0xFFFF).u16(0).u16(0).u16(0);
  bytes = shortDir.bytes();
  status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 0, nullptr);
  // The 12-byte header is complete, so creation succeeds; the lookup fails once it needs records
  // that lie beyond the buffer.
  ASSERT_NE(provider, nullptr);
  EXPECT_FALSE(provider->hasTable(&status, 0, tableTag("head")));
  EXPECT_EQ(engineStatusKind(status), 6u);
  provider->release();

  // A buffer too short for any header.
  status = 0;
  EXPECT_EQ(MemoryFontProvider::create(allocator, &status, bytes.data(), 2, 0, nullptr), nullptr);
  EXPECT_NE(status, 0);
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// A provider whose table fetch fails with a given status.
class FailingProvider final : public FontDataProvider {
 public:
  explicit FailingProvider(EngineStatus failure) : failure_(failure) {}
  const uint8_t* tableData(EngineStatus* status, uint32_t, uint32_t, uint32_t*) override {
    setEngineStatus(status, failure_);
    return nullptr;
  }
  // Together with the length of 8 below, this claims the table exists, so the failure comes from
  // the fetch and not from an absent table.
  bool hasTable(EngineStatus*, uint32_t, uint32_t) override { return true; }
  uint32_t tableLength(EngineStatus*, uint32_t, uint32_t) override { return 8; }
  void purge() override {}
  // The tests keep these providers on the stack, so there is nothing to free.
  void release() override {}

 private:
  EngineStatus failure_;
};

TEST(FontDataTest, FailedFetchesReadAsOutsideExceptMemory) {
  TestEngineAllocator allocator;
  // The low byte is the kind: 0x10 here and 1, the allocation failure kind, in the next one. The
  // reader swaps the first for its own kind 6 but passes the second on unchanged, so running out
  // of memory is not mistaken for damaged data.
  FailingProvider lost(0x303C10);
  FailingProvider noMemory(0x563C01);
  EngineStatus status = 0;
  TableReader* reader = lost.makeTableReader(allocator, &status, 0, tableTag("glyf"));
  EXPECT_EQ(reader->readU16(&status, 0), 0u);
  EXPECT_EQ(engineStatusKind(status), 6u);
  EXPECT_EQ((status >> 8) & 0xFF, kModuleTableReader);
  reader->release();
  status = 0;
  reader = noMemory.makeTableReader(allocator, &status, 0, tableTag("glyf"));
  TableSpan span{};
  span.length = -1;
  reader->lockSpan(&status, &span);
  EXPECT_EQ(status, 0x563C01);
  EXPECT_EQ(span.length, 0);
  EXPECT_EQ(reader->lockCount, 0);
  reader->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(FontDataTest, DuplicateTagsAndCollections) {
  // Two records with the same tag: the first in directory order wins.
  BytesWriter w;
  w.u32(0x00010000u).u16(2).u16(0).u16(0).u16(0);
  // The header takes 12 bytes and the two records 16 each, so the data starts at 44 and the second
  // table at 46.
  w.tag("dupl").u32(0).u32(44).u32(2);
  w.tag("dupl").u32(0).u32(46).u32(2);
  w.u16(0x1111).u16(0x2222);
  std::vector<uint8_t> font = w.bytes();
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, font.data(), font.size(), 0, nullptr);
  ASSERT_NE(provider, nullptr);
  TableReader* reader = provider->makeTableReader(allocator, &status, 0, tableTag("dupl"));
  EXPECT_EQ(reader->readU16(&status, 0), 0x1111u);
  reader->release();
  provider->release();

  // A one-face collection wrapping the same directory: offsets count from the buffer's start.
  BytesWriter c;
  c.tag("ttcf").u32(0x00010000u).u32(1).u32(16);
  std::vector<uint8_t> ttc = c.bytes();
  std::vector<uint8_t> inner = w.bytes();
  // Move the table offsets by the 16-byte collection header.
  for (size_t record : {size_t{12}, size_t{28}}) inner[record + 11] = static_cast<uint8_t>(inner[record + 11] + 16);
  ttc.insert(ttc.end(), inner.begin(), inner.end());
  uint32_t faces = 0;
  provider = MemoryFontProvider::create(allocator, &status, ttc.data(), ttc.size(), 0, &faces);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(faces, 1u);
  EXPECT_EQ(provider->isCollection, 1u);
  reader = provider->makeTableReader(allocator, &status, 0, tableTag("dupl"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->readU16(&status, 0), 0x1111u);
  EXPECT_EQ(status, 0);
  reader->release();
  provider->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(FontDataTest, MemoryReadersAndVerticalOrigin) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  EXPECT_EQ(makeMemoryTableReader(allocator, &status, nullptr, -1), nullptr);
  EXPECT_EQ(engineStatusKind(status), 3u);
  status = 0;
  BytesWriter vorg;
  // The header holds the version, the default origin 880 and a count of three. The glyph and
  // origin pairs that follow are in ascending glyph order.
  vorg.u16(1).u16(0).s16(880).u16(3);
  vorg.u16(2).s16(700).u16(5).s16(-10).u16(9).s16(650);
  std::vector<uint8_t> bytes = vorg.bytes();
  TableReader* reader = makeMemoryTableReader(allocator, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(verticalOrigin(reader, &status, 5), -10);
  EXPECT_EQ(verticalOrigin(reader, &status, 9), 650);
  EXPECT_EQ(verticalOrigin(reader, &status, 2), 700);
  // Glyph 3 has no record, so it gets the default origin without a failure.
  EXPECT_EQ(verticalOrigin(reader, &status, 3), 880);
  EXPECT_EQ(status, 0);
  reader->purge();  // nothing to forget
  EXPECT_EQ(reader->readU16(&status, 0), 1u);
  reader->release();
  EXPECT_EQ(verticalOrigin(nullptr, &status, 3), 0);
  EXPECT_EQ(engineStatusKind(status), 3u);
  // A record count beyond the table's end gives the default origin with a kind-6 status.
  bytes[7] = 200;
  status = 0;
  reader = makeMemoryTableReader(allocator, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
  // Byte 7 is the low byte of the record count. Glyph 300 lies above every stored glyph, so the
  // search moves on past the 20 bytes of the table.
  EXPECT_EQ(verticalOrigin(reader, &status, 300), 880);
  EXPECT_EQ(engineStatusKind(status), 6u);
  // Another major version is bad data; the default origin still comes back.
  bytes[7] = 3;
  bytes[1] = 2;
  status = 0;
  // The reader made before these edits already sees them, because it reads the caller's buffer
  // directly. The buffer must stay alive as long as the reader.
  EXPECT_EQ(verticalOrigin(reader, &status, 5), 880);
  EXPECT_EQ(engineStatusKind(status), 7u);
  reader->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// The stream entry points reach the same tables and report the same failures as the readers they wrap.
TEST(FontDataTest, TableStreamsForwardToTheReaders) {
  TestEngineAllocator allocator;
  std::vector<uint8_t> font = twoTableFont();
  EngineStatus status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, font.data(), font.size(), 0, nullptr);
  ASSERT_NE(provider, nullptr);
  TableReader* stream = openTableStream(allocator, &status, provider, 0, tableTag("abcd"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(streamReadU16(stream, &status, 2), 0x0304u);
  EXPECT_EQ(streamReadU32(stream, &status, 4), 0xFFFEFDFCu);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(streamReadU32(stream, &status, 5), 0u);
  EXPECT_EQ(engineStatusKind(status), 6u);
  status = 0;
  // Both calls return null, but only the null provider sets a status; an absent table leaves it at
  // 0.
  EXPECT_EQ(openTableStream(allocator, &status, provider, 0, tableTag("none")), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(openTableStream(allocator, &status, nullptr, 0, tableTag("abcd")), nullptr);
  EXPECT_EQ(engineStatusKind(status), 3u);
  // An absent table's null stream: reads fail with kind 3, release ignores it.
  status = 0;
  EXPECT_EQ(streamReadU16(nullptr, &status, 0), 0u);
  EXPECT_EQ(engineStatusKind(status), 3u);
  releaseTableStream(nullptr);

  const uint8_t words[] = {0x12, 0x34, 0x56, 0x78};
  status = 0;
  TableReader* table16 = openTable16Reader(allocator, &status, words, 4);
  ASSERT_NE(table16, nullptr);
  // The offset counts bytes, not 16-bit words, so 2 reaches the second word, and 3 fails because
  // its second byte is past the end.
  EXPECT_EQ(streamReadU16(table16, &status, 2), 0x5678u);
  EXPECT_EQ(streamReadU16(table16, &status, 3), 0u);
  EXPECT_EQ(engineStatusKind(status), 6u);
  status = 0;
  EXPECT_EQ(openTable16Reader(allocator, &status, words, -1), nullptr);
  EXPECT_EQ(engineStatusKind(status), 3u);
  releaseTableStream(table16);
  releaseTableStream(stream);
  provider->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// Stands in for the VM's collected-pointer list: the same indexOf / add pair.
struct OwnerList {
  uint32_t indexOf(const void* p) const {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == p) return static_cast<uint32_t>(i);
    }
    // The all-ones value marks a pointer that is not in the list, so it can't be taken for a valid
    // index such as 0.
    return 0xFFFFFFFFu;
  }
  void add(void* p) { items.push_back(p); }
  std::vector<void*> items;
};

// The embedded-font layer's record, reduced to its owner.
struct OwnedCharacter {
  void* owner;
};
const FontCharacterHooks kOwnerHooks = {
    nullptr, nullptr, [](void* character) -> void* { return static_cast<OwnedCharacter*>(character)->owner; }};

TEST(FontOwnerTest, EmbeddedFontsNoteTheirOwnerOnce) {
  TestEngineAllocator allocator;
  size_t length = 0;
  const uint8_t* bytes = builtinFontData(&length);
  struct Face {
    MemoryFontProvider* provider;
    EngineFont* font;
  };
  // Returns a font together with its provider, because the two are released separately at the end
  // of the test.
  auto open = [&](int32_t isSystem) {
    EngineStatus status = 0;
    Face face{MemoryFontProvider::create(allocator, &status, bytes, length, isSystem, nullptr), nullptr};
    face.font = EngineFont::create(allocator, &status, face.provider, 0, nullptr);
    EXPECT_EQ(status, 0);
    return face;
  };
  Face embedded = open(0), other = open(0), device = open(1), bare = open(0);
  ASSERT_NE(embedded.font, nullptr);
  ASSERT_NE(other.font, nullptr);
  ASSERT_NE(device.font, nullptr);
  ASSERT_NE(bare.font, nullptr);
  // Only the addresses of these two matter; they serve as owner identities.
  int movieA = 0, movieB = 0;
  // The device record does have an owner, so an empty list for that font shows that the system
  // flag excludes it and not a null owner.
  OwnedCharacter a{&movieA}, b{&movieB}, deviceRecord{&movieA}, orphan{nullptr};
  EngineFont::setUserData(embedded.font, &a, nullptr);
  EngineFont::setUserData(other.font, &b, nullptr);
  EngineFont::setUserData(device.font, &deviceRecord, nullptr);

  OwnerList list;
  noteFontOwner(&list, embedded.font);  // no hooks yet: the record cannot be read
  EXPECT_TRUE(list.items.empty());

  setFontCharacterHooks(&kOwnerHooks);
  struct Case {
    const char* what;
    EngineFont* font;
    std::vector<void*> after;
  };
  // The cases share one list and run in order, so each expected value is the list accumulated so
  // far. Reordering the rows would break them.
  const Case cases[] = {
      {"null font", nullptr, {}},
      {"system font", device.font, {}},
      {"no user data", bare.font, {}},
      {"embedded", embedded.font, {&movieA}},
      {"embedded again", embedded.font, {&movieA}},
      {"second owner", other.font, {&movieA, &movieB}},
      {"first owner again", embedded.font, {&movieA, &movieB}},
  };
  for (const Case& c : cases) {
    noteFontOwner(&list, c.font);
    EXPECT_EQ(list.items, c.after) << c.what;
  }
  EngineFont::setUserData(other.font, &orphan, nullptr);
  OwnerList fresh;
  noteFontOwner(&fresh, other.font);  // a record without an owner adds nothing
  EXPECT_TRUE(fresh.items.empty());
  // The hooks are shared state outside this test, so they are cleared before other tests run.
  setFontCharacterHooks(nullptr);

  for (Face face : {embedded, other, device, bare}) {
    // The font was built on its provider, so it is destroyed before the provider is released.
    EngineFont::destroy(face.font);
    face.provider->release();
  }
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

}  // namespace
}  // namespace qz
