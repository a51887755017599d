/*
 * Checks the JPEG XR block transforms, the adaptive coding state and decoding of damaged input.
 * The transform tests send seeded random integers through a forward step and its inverse and
 * demand exact equality, with no tolerance for rounding; where the reference library is built in,
 * the inverses must also match it value for value after a change of element order. The adaptive
 * tests set up a JxrAdaptiveState, run updates on it and read its fields back, so many checks
 * depend on the state left by the lines before them. The last test encodes small bitmaps with an
 * external tool, then decodes the stream cut short and with altered bytes.
 */
#include "image/jpegxr/internal/JxrTransforms.h"

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "support/image/JxrFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if QZ_HAVE_JXRLIB
// The reference library's inverse block transform: coefficients and samples
// in the library's own working order (mapped below).
extern "C" void strIDCT4x4Stage1(int* block);
// C linkage leaves parameter types out of the symbol name, so a declaration here that disagrees
// with the library would still link and then fail at run time. Keep these in step with the library
// by hand.
extern "C" void strPost4x4Stage1_alternate(int* block, int offset, int quantizer, int highpassAbsent);
extern "C" void strPost4x4Stage2Split_alternate(int* upper, int* lower);
extern "C" void strPost2_alternate(int* a, int* b);
extern "C" void strPost2x2_alternate(int* a, int* b, int* c, int* d);
extern "C" void strPost4_alternate(int* a, int* b, int* c, int* d);
#endif

namespace qz {
namespace {

// Sample values span the coefficient range of 16-bit images and small ones.
std::array<int32_t, 4> randomValues(std::mt19937& rng) {
  std::array<int32_t, 4> v;
  const int32_t range = (rng() & 1) ? (1 << 20) : 300;
  // The remainder is taken unsigned, so it cannot be negative before the shift down: with range
  // 300, rng() % 601 gives 0 to 600 and the result runs from -300 to 300, both ends included.
  for (auto& x : v) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
  return v;
}

TEST(JxrTransforms, PairStepsRoundTrip) {
  // The standard fixes the output of mt19937 for a given seed, and the values are reduced with %
  // instead of a library distribution, so a failing case comes back on any platform.
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    const auto v = randomValues(rng);
    auto w = v;
    liftPairForward(&w[0], &w[1]);
    liftPairInverse(&w[0], &w[1]);
    ASSERT_EQ(w, v);
    // Each pair starts again from v, because the assertion before it has just shown that w was
    // restored. The scale steps use the first two values and the rotation the last two.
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
    // There is no separate inverse to call: applying the same step twice must give the input back,
    // including any rounding.
    hadamard2x2(&w[0], &w[1], &w[2], &w[3]);
    hadamard2x2(&w[0], &w[1], &w[2], &w[3]);
    ASSERT_EQ(w, v) << "hadamard2x2 is its own inverse";
  }
}

TEST(JxrTransforms, KnownValues) {
  int32_t x = 3, y = 5;
  // The pair (3, 5) becomes its mean, 4, and its difference, 5 - 3 = 2. The inverse has to recover
  // both inputs from those two numbers.
  liftPairForward(&x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 2);
  liftPairInverse(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 5);
  int32_t p = 0, q = 0;
  // A pair of zeros has to stay zero, or flat areas would pick up values from the step's rounding.
  overlapRotateForward(&p, &q);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(q, 0);
  int32_t a = 1, b = 2;
  swapValues(&a, &b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // Negative values shift arithmetically: -3 >> 1 is -2.
  int32_t n = -3, m = 0;
  // The results 1 and -2 differ by -3, the value passed in n, while their mean of -0.5 is
  // represented by the 0 passed in m. This pins the rounding direction for odd negative
  // differences.
  liftPairInverse(&m, &n);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(n, -2);
}

// ---- Core transform ------------------------------------------------------------

TEST(JxrTransforms, CoreTransformRoundTrip) {
  std::mt19937 rng(44);
  for (int i = 0; i < 20000; ++i) {
    int32_t block[16], copy[16];
    const int32_t range = (i & 1) ? (1 << 20) : 300;
    for (auto& x : block) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    std::memcpy(copy, block, sizeof block);
    coreTransform4x4Forward(block);
    coreTransform4x4Inverse(block);
    ASSERT_EQ(std::memcmp(block, copy, sizeof block), 0);
  }
  // A DC of 64 spreads as 16 into every sample.
  int32_t dc[16] = {64};
  coreTransform4x4Inverse(dc);
  for (int32_t v : dc) EXPECT_EQ(v, 16);
  int32_t values[20] = {}, out[16];
  const int32_t dcValue = 64;
  // Here the DC comes from its own variable and the result goes to a separate array. With the
  // other coefficients zero it must give the same 16 per sample as the in-place form above.
  coreTransform4x4InverseWithDc(&dcValue, 4, values, out);
  for (int32_t v : out) EXPECT_EQ(v, 16);
}

#if QZ_HAVE_JXRLIB
TEST(JxrTransforms, CoreTransformMatchesReference) {
  // The library's order: slot k holds coefficient kCoefficient[k] (raster,
  // row = vertical frequency) on input and sample kSample[k] on output.
  static constexpr int kCoefficient[16] = {0, 2, 8, 10, 9, 1, 3, 11, 6, 12, 4, 14, 5, 13, 7, 15};
  static constexpr int kSample[16] = {0, 4, 1, 5, 12, 8, 13, 9, 3, 7, 2, 6, 15, 11, 14, 10};
  std::mt19937 rng(45);
  for (int i = 0; i < 20000; ++i) {
    int32_t ours[16], theirs[16], expected[16];
    const int32_t range = (i & 1) ? (1 << 16) : 2000;
    for (auto& x : ours) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    // Slot 1, for example, takes ours[2], the coefficient in row 0, column 2. The copy has to come
    // before coreTransform4x4Inverse, which overwrites ours in place.
    for (int k = 0; k < 16; ++k) theirs[k] = ours[kCoefficient[k]];
    strIDCT4x4Stage1(theirs);
    // The output order differs from the input order, so a second table is needed: the library's
    // slot 1 is sample 4, at row 1, column 0.
    for (int k = 0; k < 16; ++k) expected[kSample[k]] = theirs[k];
    coreTransform4x4Inverse(ours);
    ASSERT_EQ(std::memcmp(ours, expected, sizeof ours), 0) << "case " << i;
  }
}
#endif

TEST(JxrTransforms, OverlapFilterRoundTrip) {
  std::mt19937 rng(46);
  for (int i = 0; i < 20000; ++i) {
    int32_t w[16], copy[16];
    int32_t* p[16];
    const int32_t range = (i & 1) ? (1 << 20) : 300;
    for (int k = 0; k < 16; ++k) {
      w[k] = int32_t(rng() % uint32_t(2 * range + 1)) - range;
      // The filter takes sixteen pointers instead of a block, so the window's samples may lie
      // anywhere in memory; here they are simply the raster order of w.
      p[k] = &w[k];
    }
    std::memcpy(copy, w, sizeof w);
    overlapFilter4x4Forward(p);
    overlapFilter4x4Inverse(p);
    ASSERT_EQ(std::memcmp(w, copy, sizeof w), 0);
  }
  // The whole-block form filters the inner corner of four blocks.
  for (int i = 0; i < 2000; ++i) {
    int32_t blocks[4][16], copy[4][16], w[16];
    int32_t* p[16];
    for (auto& block : blocks)
      for (auto& x : block) x = int32_t(rng() % 2001) - 1000;
    std::memcpy(copy, blocks, sizeof blocks);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        p[4 * r + c] = &w[4 * r + c];
        // Copies the 4x4 window around the point where the four blocks meet. Window (0, 0) is
        // block 0, row 2, column 2, index 10; window (1, 2) is block 1, row 3, column 0, index 12;
        // window (3, 3) is block 3, row 1, column 1, index 5.
        w[4 * r + c] = blocks[(r >= 2 ? 2 : 0) + (c >= 2 ? 1 : 0)][4 * ((r + 2) & 3) + ((c + 2) & 3)];
      }
    overlapFilter4x4Inverse(p);
    overlapFilter4x4InverseBlocks(blocks[0], blocks[1], blocks[2], blocks[3]);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(w[4 * r + c], blocks[(r >= 2 ? 2 : 0) + (c >= 2 ? 1 : 0)][4 * ((r + 2) & 3) + ((c + 2) & 3)]);
    overlapFilter4x4ForwardBlocks(blocks[0], blocks[1], blocks[2], blocks[3]);
    // Compares all 64 values, not just the 16 in the window, so samples away from the corner must
    // come through the two block calls unchanged as well.
    ASSERT_EQ(std::memcmp(blocks, copy, sizeof blocks), 0);
  }
}

#if QZ_HAVE_JXRLIB
TEST(JxrTransforms, OverlapFiltersMatchReference) {
  // The library filters a corner of four blocks laid out in its working
  // order: the upper-left block at 0, upper-right at 16, lower-left at 48,
  // lower-right at 64; slot k of a block holds the sample kSample[k].
  static constexpr int kSample[16] = {0, 4, 1, 5, 12, 8, 13, 9, 3, 7, 2, 6, 15, 11, 14, 10};
  // Four consecutive slots of a block make up its quarter of the window. For the upper-left block,
  // slots 12 to 15 hold samples 15, 11, 14 and 10, its lower-right 2x2 corner.
  static constexpr int kBase[4] = {0, 16, 48, 64}, kFirstSlot[4] = {12, 4, 8, 0};
  // Turns a block and slot into a window position by shifting the block two samples towards or
  // away from the centre. Block 0, slot 15 is sample 10, row 2, column 2, which lands at window
  // index 0; block 3, slot 0 is sample 0 and lands at index 10. It only holds for the slots chosen
  // by kFirstSlot; others fall outside the window.
  auto windowIndex = [](int block, int slot) {
    const int r = kSample[slot] / 4 + (block >= 2 ? 2 : -2), c = kSample[slot] % 4 + ((block & 1) ? 2 : -2);
    return 4 * r + c;
  };
  std::mt19937 rng(47);
  for (int i = 0; i < 20000; ++i) {
    int32_t w[16], buffer[160] = {};
    int32_t* p[16];
    const int32_t range = (i & 1) ? 100000 : 1000;
    for (int k = 0; k < 16; ++k) {
      w[k] = int32_t(rng() % uint32_t(2 * range + 1)) - range;
      p[k] = &w[k];
    }
    for (int b = 0; b < 4; ++b)
      for (int s = kFirstSlot[b]; s < kFirstSlot[b] + 4; ++s) buffer[16 + kBase[b] + s] = w[windowIndex(b, s)];
    // The library gets a pointer 16 entries into the buffer, matching the 16 added when the slots
    // were filled and when they are read back.
    strPost4x4Stage1_alternate(buffer + 16, 16, 0, 0);
    overlapFilter4x4Inverse(p);
    for (int b = 0; b < 4; ++b)
      for (int s = kFirstSlot[b]; s < kFirstSlot[b] + 4; ++s)
        ASSERT_EQ(w[windowIndex(b, s)], buffer[16 + kBase[b] + s]) << "case " << i;
  }
  // Between macroblocks the library filters DC values scattered over its
  // buffers with the same filter: kPlace[k] holds window position kWindow[k].
  static constexpr int kPlace[16] = {-96, -80, -32, -16, 32, 48, 96, 112, 1920, 1936, 1984, 2000, 2048, 2064, 2112, 2128};
  // The first eight places, around the upper pointer, hold window columns 0 and 1; the last eight,
  // around the lower pointer, hold columns 2 and 3. Offsets count from element 2048 for both
  // halves, so place 1920 is element 3968, 128 before the lower pointer at 4096.
  static constexpr int kWindow[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
  std::vector<int32_t> scattered(8192);
  for (int i = 0; i < 2000; ++i) {
    int32_t w[16];
    int32_t* p[16];
    std::fill(scattered.begin(), scattered.end(), 0);
    for (int k = 0; k < 16; ++k) {
      p[k] = &w[k];
      scattered[size_t(2048 + kPlace[k])] = w[kWindow[k]] = int32_t(rng() % 200001) - 100000;
    }
    strPost4x4Stage2Split_alternate(scattered.data() + 2048, scattered.data() + 4096);
    overlapFilter4x4Inverse(p);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(w[kWindow[k]], scattered[size_t(2048 + kPlace[k])]) << "case " << i;
  }
  // The two- and four-value steps are the library's too. NOTE: the four-value
  // edge step matches the library's 2x2 filter and the 2x2 step its
  // four-point edge filter.
  for (int i = 0; i < 20000; ++i) {
    int32_t v[4], ours[4];
    for (auto& x : v) x = int32_t(rng() % 200001) - 100000;
    std::memcpy(ours, v, sizeof v);
    // v and ours are not refilled between the three steps, so each step works on the output of the
    // one before. Comparing after every step shows which one first disagrees.
    strPost2_alternate(&v[0], &v[1]);
    overlapRotateInverse(&ours[0], &ours[1]);
    ASSERT_EQ(std::memcmp(v, ours, sizeof v), 0);
    strPost2x2_alternate(&v[0], &v[1], &v[2], &v[3]);
    overlapEdge4Inverse(&ours[0], &ours[1], &ours[2], &ours[3]);
    ASSERT_EQ(std::memcmp(v, ours, sizeof v), 0);
    strPost4_alternate(&v[0], &v[1], &v[2], &v[3]);
    overlap2x2Inverse(&ours[0], &ours[1], &ours[2], &ours[3]);
    ASSERT_EQ(std::memcmp(v, ours, sizeof v), 0);
  }
}
#endif

// ---- Adaptive coding state ----------------------------------------------------

TEST(JxrAdaptive, QuantizerSteps) {
  EXPECT_EQ(quantizerStep(0, 1, true), 1);
  EXPECT_EQ(quantizerStep(16, 1, true), 32);
  EXPECT_EQ(quantizerStep(16, 0, true), 16);
  // Indices 47 and 48 give the same step, so the values must not jump between these neighbours.
  EXPECT_EQ(quantizerStep(47, 0, false), 16);
  EXPECT_EQ(quantizerStep(48, 0, false), 16);
  EXPECT_EQ(quantizerStep(63, 1, false), 31);
  EXPECT_EQ(quantizerStep(5, 0, false), 2);
}

TEST(JxrAdaptive, TwoTableRecords) {
  JxrAdaptiveState s = {};
  // The first three fields are discriminant, second discriminant and table. From table 1, a
  // discriminant of -9 is enough to move down to table 0; the move clears the discriminant and
  // replaces the old deltaTable of 5.
  s.vlc[0] = {-9, 0, 1, 5, 0};
  adaptTwoTableRecord(s, 0);
  EXPECT_EQ(s.vlc[0].table, 0);
  EXPECT_EQ(s.vlc[0].discriminant, 0);
  EXPECT_EQ(s.vlc[0].deltaTable, 0);
  // The same -9 has no lower table to go to now, so it is kept instead of cleared, and further out
  // it is clamped to -64.
  s.vlc[0].discriminant = -9;
  adaptTwoTableRecord(s, 0);
  EXPECT_EQ(s.vlc[0].table, 0);
  EXPECT_EQ(s.vlc[0].discriminant, -9);
  s.vlc[0].discriminant = -70;
  adaptTwoTableRecord(s, 0);
  EXPECT_EQ(s.vlc[0].discriminant, -64);
  s.vlc[0].discriminant = 9;
  adaptTwoTableRecord(s, 0);
  EXPECT_EQ(s.vlc[0].table, 1);
  // The record is on table 1 after the previous step, the upper of the two, so 90 cannot move it
  // and is clamped to 64.
  s.vlc[0].discriminant = 90;
  adaptTwoTableRecord(s, 0);
  EXPECT_EQ(s.vlc[0].discriminant, 64);
}

TEST(JxrAdaptive, MultiTableRecords) {
  JxrAdaptiveState s = {};
  s.vlc[2] = {0, 20, 4, 3, 3};
  // The last argument is the highest table number. The record is already on table 4, so the
  // discriminant of 20 moves nothing and stays.
  adaptMultiTableRecord(s, 2, 4);
  EXPECT_EQ(s.vlc[2].table, 4);
  EXPECT_EQ(s.vlc[2].discriminant2, 20);
  // Moving from table 3 to the top table, 4, clears the second discriminant and sets both delta
  // tables to 3. In the middle of the range they differ: table 2 below gets 1 and 2.
  s.vlc[2] = {0, 20, 3, 2, 3};
  adaptMultiTableRecord(s, 2, 4);
  EXPECT_EQ(s.vlc[2].table, 4);
  EXPECT_EQ(s.vlc[2].deltaTable, 3);
  EXPECT_EQ(s.vlc[2].deltaTable2, 3);
  EXPECT_EQ(s.vlc[2].discriminant2, 0);
  s.vlc[2] = {-9, 0, 1, 0, 1};
  adaptMultiTableRecord(s, 2, 4);
  EXPECT_EQ(s.vlc[2].table, 0);
  EXPECT_EQ(s.vlc[2].deltaTable, 0);
  EXPECT_EQ(s.vlc[2].deltaTable2, 0);
  s.vlc[2] = {0, 9, 1, 0, 1};
  adaptMultiTableRecord(s, 2, 4);
  EXPECT_EQ(s.vlc[2].table, 2);
  EXPECT_EQ(s.vlc[2].deltaTable, 1);
  EXPECT_EQ(s.vlc[2].deltaTable2, 2);
  // Both discriminants ask for a move, but table 0 has nothing below it, so the -100 has no effect
  // and the 100 decides.
  s.vlc[2] = {-100, 100, 0, 0, 0};
  adaptMultiTableRecord(s, 2, 4);
  EXPECT_EQ(s.vlc[2].table, 1) << "the second discriminant moves it up";
  s.vlc[7] = {-100, -100, 0, 0, 0};
  adaptMultiTableRecord(s, 7, 3);
  EXPECT_EQ(s.vlc[7].discriminant, -64);
  EXPECT_EQ(s.vlc[7].discriminant2, -64);
}

TEST(JxrAdaptive, BandResets) {
  JxrAdaptiveState s;
  // Fills the state with a non-zero pattern, so that a field the resets forget shows up instead of
  // passing as an already cleared zero.
  std::memset(&s, 0x55, sizeof s);
  resetLowpassTables(s);
  resetHighpassTables(s);
  for (int k : {2, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19}) {
    EXPECT_EQ(s.vlc[k].table, 1) << k;
    EXPECT_EQ(s.vlc[k].deltaTable2, 1) << k;
    EXPECT_EQ(s.vlc[k].discriminant, 0) << k;
  }
  EXPECT_EQ(s.lowpassCbpCounters[0], 1);
  EXPECT_EQ(s.vlc[5].table, 0);
  EXPECT_EQ(absLevelRecord(kJxrBandDc, 1), 1);
  EXPECT_EQ(absLevelRecord(kJxrBandLowpass, 0), 3);
  EXPECT_EQ(absLevelRecord(kJxrBandHighpass, 1), 6);
  resetModelBits(s, kJxrBandDc);
  resetModelBits(s, kJxrBandHighpass);
  // The model index follows the band: DC uses entry 0 and highpass entry 2. Their starting widths
  // differ, 8 bits against 0.
  EXPECT_EQ(s.model[0].bits[1], 8u);
  EXPECT_EQ(s.model[2].bits[0], 0u);
  EXPECT_EQ(s.model[2].state[0], 0);
}

TEST(JxrAdaptive, ScanOrders) {
  JxrAdaptiveState s = {};
  resetHighpassScans(s);
  EXPECT_EQ(s.highpassVertical.order[0], 1);
  EXPECT_EQ(s.highpassHorizontal.order[0], 4);
  // Two hits at index 1 overtake index 0 (30 + 3 > 32).
  updateScanOrder(s.highpassHorizontal, 1);
  updateScanOrder(s.highpassHorizontal, 1);
  EXPECT_EQ(s.highpassHorizontal.order[0], 4);
  // The total at index 1 climbs from 30 to 32 in two hits, which only ties with index 0, so
  // order[0] is still 4. The third hit makes it 33 and the entries change places, totals included.
  updateScanOrder(s.highpassHorizontal, 1);
  EXPECT_EQ(s.highpassHorizontal.order[0], 1);
  EXPECT_EQ(s.highpassHorizontal.totals[0], 33);
  resetHighpassScanTotals(s);
  EXPECT_EQ(s.highpassHorizontal.order[0], 1) << "only the totals reset";
  EXPECT_EQ(s.highpassHorizontal.totals[0], 32);
}

TEST(JxrAdaptive, ModelBits) {
  JxrAdaptiveState s = {};
  resetModelBits(s, kJxrBandDc);
  const int32_t counts[2] = {1, 0};
  ASSERT_EQ(updateModelBits(s, counts, kJxrBandDc, 0, 1), 0);
  EXPECT_EQ(s.model[0].bits[0], 9u);
  EXPECT_EQ(s.model[0].state[0], 0);
  EXPECT_EQ(s.model[0].bits[1], 8u) << "YONLY leaves chroma alone";
  // Zero counts lower the bits after a few macroblocks, never below 0.
  resetModelBits(s, kJxrBandHighpass);
  const int32_t none[2] = {0, 0};
  // Highpass starts at 0 bits, so repeated empty updates can only push the state down, and it
  // stops at -8.
  for (int i = 0; i < 10; ++i) updateModelBits(s, none, kJxrBandHighpass, 3, 3);
  EXPECT_EQ(s.model[2].bits[0], 0u);
  EXPECT_EQ(s.model[2].state[0], -8);
  // Band 3 lies beyond highpass, the last band, and is refused with -1.
  EXPECT_EQ(updateModelBits(s, none, 3, 3, 3), -1);
}

TEST(JxrAdaptive, CodedBlockPatterns) {
  JxrAdaptiveState s = {};
  resetCbpPrediction(s);
  updateCbpModel(s, 0, 0);
  EXPECT_EQ(s.cbpCounter1[0], -7);
  EXPECT_EQ(s.cbpCounter2[0], 15);
  EXPECT_EQ(s.cbpMode[0], 1);
  // Mode 0 with no neighbours: bit 0 is flipped and propagated.
  resetCbpPrediction(s);
  // A neighbour of -1 means there is none, which is different from 0, a neighbour whose blocks are
  // all empty. The same zero difference therefore predicts 0xFFFF here and 0 once the left pattern
  // is 0.
  EXPECT_EQ(predictCbpFull(s, 0, 0, -1, -1), 0xFFFFu);
  resetCbpPrediction(s);
  EXPECT_EQ(predictCbpFull(s, 0, 0, 0, -1), 0u);
  // The encoder's difference inverts the prediction in every mode.
  std::mt19937 rng(7);
  for (int mode = 0; mode < 3; ++mode) {
    for (int i = 0; i < 200; ++i) {
      s.cbpMode[0] = s.cbpMode[1] = mode;
      const uint32_t pattern = rng() & 0xFFFF;
      // One draw in three gives -1, a missing left neighbour; the others give a 16-bit pattern.
      // The top neighbour is present throughout this loop.
      const int32_t left = int32_t(rng() % 3) - 1 < 0 ? -1 : int32_t(rng() & 0xFFFF);
      const int32_t top = int32_t(rng() & 0xFFFF);
      // The prediction works on a copy, so whatever it changes in the state cannot reach s, from
      // which the matching difference is taken.
      JxrAdaptiveState t = s;
      EXPECT_EQ(predictCbpFull(t, cbpDifferenceFull(s, pattern, 1, left, top), 1, left, top), pattern);
      t = s;
      // The patterns have one bit per 4x4 block: a 4:2:2 chroma macroblock has 8 blocks and a
      // 4:2:0 one has 4, hence the masks 0xFF and 0xF.
      EXPECT_EQ(predictCbpChroma422(t, cbpDifferenceChroma422(s, pattern & 0xFF, left, top), left, top),
                pattern & 0xFF);
      t = s;
      EXPECT_EQ(predictCbpChroma420(t, cbpDifferenceChroma420(s, pattern & 0xF, left, top), left, top),
                pattern & 0xF);
    }
  }
  updateLowpassCbpCounters(s, 0, 7);
  // True exactly when the counter is -8 or more, so this checks a lower bound and not a particular
  // value.
  EXPECT_EQ(s.lowpassCbpCounters[1], -8 < s.lowpassCbpCounters[1] ? s.lowpassCbpCounters[1] : -8);
}

TEST(JxrAdaptive, AdaptPoints) {
  JxrImage* image = JxrImage::create();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(isTileStart(*image, 0, 0, 0, 0));
  EXPECT_FALSE(isTileStart(*image, 0, 0, 1, 0));
  EXPECT_TRUE(isScanTotalsResetPoint(*image, 32));
  EXPECT_FALSE(isScanTotalsResetPoint(*image, 33));
  // This call must come after the other queries: it latches error -5 in the image, and isTileStart
  // then answers false for the very arguments that gave true above.
  EXPECT_FALSE(isTableAdaptPoint(*image, 0, 3)) << "no tile columns yet";
  EXPECT_EQ(image->error(), -5);
  EXPECT_FALSE(isTileStart(*image, 0, 0, 0, 0)) << "nothing while an error is latched";
  JxrImage::release(image);
}

// ---- Damaged files --------------------------------------------------------------

// Damaged tile data decodes to arbitrary coefficients; the transforms, the
// overlap filters and the output conversion must take them without signed
// overflow (the sanitizer build aborts on it), whatever status the decoder
// then answers.
TEST(JxrTransforms, DamagedFilesDecodeWithoutOverflow) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  struct Case {
    uint32_t w, h;
    int bmpBits;
    const char* args;
  };
  // Coarse quantisers scale damaged values up the most. The subsampled
  // colour files leave out the highpass band.
  const Case cases[] = {
      {32, 32, 8, "-c 2 -q 60 -l 2"},
      {48, 32, 8, "-c 2 -q 20 -l 1 -U 2 2 -f"},
      {48, 32, 24, "-c 0 -d 1 -s 3 -l 2 -q 40"},
      {32, 48, 24, "-c 0 -d 2 -s 3 -l 1 -f -q 20"},
      {32, 32, 32, "-c 22 -a 3 -d 3 -s 2 -l 2 -q 30"},
      {48, 32, 24, "-c 0 -d 3 -l 2 -q 40"},
      {32, 32, 24, "-c 0 -d 3 -l 1 -f -F 2 -q 1"},
  };
  std::mt19937 rng(2024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::TempDir dir;
    std::vector<uint8_t> pixels(size_t(c.w) * c.h * (c.bmpBits / 8));
    // Shifts bind tighter than ^, so this is (i * 37) ^ (i >> 5): for i = 32, 1184 ^ 1 = 1185,
    // stored as 161. The widths used make each row a multiple of four bytes, so no row padding is
    // needed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 ^ i >> 5);
    ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), c.w, c.h, c.bmpBits, pixels));
    ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + " " + c.args));
    const std::vector<uint8_t> file = test::readFile(dir.file("out.jxr"));
    std::unique_ptr<JxrContainer, void (*)(JxrContainer*)> container(JxrContainer::create(), &JxrContainer::release);
    ASSERT_TRUE(container && container->parse(file.data(), int32_t(file.size())) == 0);
    const uint32_t offset = container->imageOffset(0), count = container->imageByteCount(0);
    // The sum is formed in 64 bits, because a 32-bit sum could wrap round and pass the check
    // before the iterators below are built from it.
    ASSERT_LE(uint64_t(offset) + count, file.size());
    const std::vector<uint8_t> stream(file.begin() + offset, file.begin() + offset + count);
    int decoded = 0;
    // Builds a new image for each run, so an error latched by one damaged stream cannot affect the
    // next. The container details still come from the intact file; only the image stream is
    // damaged.
    auto decode = [&](const std::vector<uint8_t>& bytes) -> int32_t {
      std::unique_ptr<JxrImage, void (*)(JxrImage*)> image(JxrImage::create(), &JxrImage::release);
      // A positive value fails both kinds of check below, so a failed creation is not mistaken for
      // a decoder error, which is negative.
      if (!image) return 1;
      image->setContainerInfo(container->pixelFormatIndex(0), container->imageWidth(0), container->imageHeight(0),
                              container->alphaOffset(0) != 0, 0, 0, 0);
      image->setUserData(&decoded);
      // The lambda captures nothing and reaches the counter through the image's user data, which
      // is why that is set first.
      image->setMacroblockCallback([](JxrImage* i, uint32_t, uint32_t, int32_t*) {
        ++*static_cast<int*>(i->userData());
        return 0;
      });
      return image->decode(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), 0);
    };
    // The undamaged stream has to decode and deliver macroblocks first; otherwise the damaged runs
    // could all stop early and prove nothing about the transforms.
    ASSERT_EQ(decode(stream), 0);
    ASSERT_GT(decoded, 0);
    // Prefixes, in buffers of exactly their size.
    for (size_t n = 0; n < stream.size(); n += 1 + stream.size() / 40)
      EXPECT_LE(decode(std::vector<uint8_t>(stream.begin(), stream.begin() + n)), 0);
    // A few flipped bytes anywhere, most often in the tile data.
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> bad = stream;
      for (int flips = 1 + int(rng() % 4); flips > 0; --flips) {
        // Three draws in four pick a position from byte 16 onwards, the rest anywhere, so the
        // first bytes are hit less often. The stream must be longer than 16 bytes for the
        // remainder to be valid.
        const size_t at = (rng() & 3) ? 16 + rng() % (bad.size() - 16) : rng() % bad.size();
        // The mask is 1 to 255, never 0, so each flip really alters its byte.
        bad[at] ^= uint8_t(1 + rng() % 255);
      }
      // Zero and negative results both pass, since altered bytes may still form a decodable
      // stream. What matters is that the call returns without tripping the sanitizer.
      EXPECT_LE(decode(bad), 0);
    }
  }
}

}  // namespace
}  // namespace qz
