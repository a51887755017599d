// The pixel-shader interpreter: headers and constants, a sample-and-store
// program copying its input, nearest and bilinear addressing at the edges,
// per-lane if/else, stores clamped to alpha, integer division, and records
// naming registers or slots outside the state stopping the run instead of
// reading or writing past it.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "render/filters/ShaderFilter.h"
#include "ShaderPrograms.h"
#include "render/shaders/ShaderInterpreter.h"

namespace qz::shaders {
namespace {

using test::program;
using test::programBytes;

// The parameters do not follow the field order: slot, mask and modifier come last so that most
// records can leave them out. Check the order here before adding an argument to a call.
ShaderRecord rec(uint8_t op, int32_t d, int32_t a = 0, int32_t b = 0, int32_t extra = 0, uint8_t slot = 0,
                 uint8_t mask = 0xF, uint8_t modifier = 0) {
  return ShaderRecord{op, modifier, mask, slot, d, a, b, extra};
}

// The float goes into extra as its bits. Integer constants are written with rec directly, their
// value in extra.
ShaderRecord constant(int32_t reg, float v) { return rec(kOpConstant, reg, 0, 0, std::bit_cast<int32_t>(v)); }

// The format word carries the row stride in bytes above its low eight bits: 7 pixels wide gives
// 28. The slot points into the caller's vector, which must therefore outlive the run and not be
// resized.
ImageSlot image8(std::vector<uint32_t>& px, int32_t w, int32_t h) {
  ImageSlot s;
  s.width = w;
  s.height = h;
  s.format = kImage8 | uint32_t(w * 4) << 8;
  s.data = reinterpret_cast<uint8_t*>(px.data());
  return s;
}

/// Copies slot 1 to the output: coordinates of the output, sample, store.
std::vector<ShaderRecord> copyProgram(uint8_t modifier = 0) {
  // Coordinates land in r1 and r2, the sample from slot 1 fills r3 to r6, and the store takes the
  // same four. A modifier of 1 makes the sampling bilinear.
  return {rec(kOpCoordX, 1, 0, 0, 0, 0), rec(kOpCoordY, 2, 0, 0, 0, 0), rec(kOpSample, 3, 1, 2, 0, 1, 0xF, modifier),
          rec(kOpStore, 3), rec(kOpEndGroup, 0)};
}

TEST(ShaderInterpreterTest, HeadersAndConstants) {
  std::vector<uint8_t> bad = programBytes({}, 4);
  bad[0] = 0x80;
  // A rejected program is still an object, only without code, so callers test hasCode. Creating a
  // state from it gives null.
  EXPECT_FALSE(ShaderProgram::fromBytes(bad.data(), bad.size())->hasCode());
  EXPECT_EQ(ShaderExecutionState::create(ShaderProgram::fromBytes(bad.data(), bad.size())), nullptr);
  std::vector<uint8_t> liar = programBytes({}, 4);
  liar[4] = 9;  // claims 9 records, holds 1
  EXPECT_FALSE(ShaderProgram::fromBytes(liar.data(), liar.size())->hasCode());
  std::vector<uint8_t> huge = programBytes({}, 0x7FFFFFFF);
  EXPECT_FALSE(ShaderProgram::fromBytes(huge.data(), huge.size())->hasCode()) << "no state that size";
  auto s = ShaderExecutionState::create(program({constant(5, 1.0f), rec(kOpEndGroup, 0)}));
  ASSERT_NE(s, nullptr);
  // The arguments are width, height and lanes per group. A constant fills its register in all four
  // lanes.
  EXPECT_TRUE(s->run(4, 1, 4));
  for (int l = 0; l < 4; l++) EXPECT_EQ(s->lane(5, l), 1.0f);
}

TEST(ShaderInterpreterTest, SampleAndStoreCopiesTheInput) {
  // At pixel centres bilinear weights fall wholly on one pixel, so both modes must give an exact
  // copy.
  for (uint8_t bilinear : {0, 1}) {
    std::vector<uint32_t> in(7 * 3), out(7 * 3, 0);
    // Each pixel differs from the others, so a shifted or swapped read shows up. The largest green
    // is 20 * 9 = 180, which fits its byte, and full alpha keeps the store's clamp from changing a
    // colour.
    for (size_t i = 0; i < in.size(); i++) in[i] = 0xFF000000u | uint32_t(i * 9) << 8 | uint32_t(i);
    auto s = ShaderExecutionState::create(program(copyProgram(bilinear)));
    s->slots[0] = image8(out, 7, 3);
    s->slots[0].startX = s->slots[0].startY = 0.5f;  // pixel centres
    s->slots[1] = image8(in, 7, 3);
    s->slotCount = 2;
    ASSERT_TRUE(s->run(4, 3, 4));
    // The last three columns with a narrower group, as callers do.
    s->slots[0].data += 16;
    // The data moved on by 16 bytes, four pixels, and the start by 4 to x = 4.5. The format word
    // keeps the stride of 28, so the next row is still found though the slot is now 3 wide.
    s->slots[0].width = 3;
    s->slots[0].startX += 4;
    ASSERT_TRUE(s->run(3, 3, 3));
    EXPECT_EQ(out, in) << (bilinear ? "bilinear" : "nearest");
  }
}

TEST(ShaderInterpreterTest, NearestSamplingClampsToTheEdges) {
  std::vector<uint32_t> in{0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}, out(2, 0);
  auto s = ShaderExecutionState::create(program({constant(1, -3.0f), constant(2, 9.0f), constant(3, 0.5f),
                                                 rec(kOpSample, 4, 1, 3, 0, 1), rec(kOpStore, 4), rec(kOpEndGroup, 0)}));
  s->slots[0] = image8(out, 1, 1);
  s->slots[1] = image8(in, 4, 1);
  s->slotCount = 2;
  ASSERT_TRUE(s->run(1, 1, 1));
  EXPECT_EQ(out[0], 0xFF000001u) << "x = -3 reads column 0";
  auto t = ShaderExecutionState::create(program({constant(2, 9.0f), constant(3, 0.5f), rec(kOpSample, 4, 2, 3, 0, 1),
                                                 rec(kOpStore, 4), rec(kOpEndGroup, 0)}));
  t->slots[0] = image8(out, 1, 1);
  t->slots[1] = image8(in, 4, 1);
  t->slotCount = 2;
  ASSERT_TRUE(t->run(1, 1, 1));
  EXPECT_EQ(out[0], 0xFF000004u) << "x = width + 5 reads the last column";
}

TEST(ShaderInterpreterTest, IfAndElseRunPerLane) {
  // r1 = x coordinate; r2 = floor(r1 / 2) * 2 == r1 - 0.5 ... use int parity instead:
  // r3 = int(x - 0.5) AND 1 == 0 (lanes 0 and 2), then r5 = 1.0 else r5 = 2.0.
  auto s = ShaderExecutionState::create(program({
      rec(kOpCoordX, 1, 0, 0, 0, 0), constant(2, 0.5f), rec(2, 1, 2, 1),  // r1 = r1 - 0.5
      rec(33, 3, 1),                                                        // r3 = int(r1)
      rec(kOpConstant, 4, 0, 0, 1), rec(54, 3, 4, 3),                       // r3 = r3 AND 1
      rec(kOpConstant, 6, 0, 0, 0), rec(56, 3, 6, 3),                       // r3 = (r3 == 0)
      constant(7, 1.0f), constant(8, 2.0f),
      rec(kOpIf, 3, 4), rec(0, 5, 7), rec(kOpElse, 0), rec(0, 5, 8), rec(kOpEndIf, 0),
      rec(kOpEndGroup, 0)}));
  std::vector<uint32_t> out(4);
  s->slots[0] = image8(out, 4, 1);
  s->slots[0].startX = 0.5f;
  s->slotCount = 1;
  // Traced by lane: x is 0.5, 1.5, 2.5, 3.5, then 0 to 3, its low bit 0, 1, 0, 1, and the test for
  // zero holds in lanes 0 and 2. Both branches write r5, so a branch that ignored the lane
  // condition would leave one value everywhere.
  ASSERT_TRUE(s->run(4, 1, 4));
  EXPECT_EQ(s->lane(5, 0), 1.0f);
  EXPECT_EQ(s->lane(5, 1), 2.0f);
  EXPECT_EQ(s->lane(5, 2), 1.0f);
  EXPECT_EQ(s->lane(5, 3), 2.0f);
}

TEST(ShaderInterpreterTest, StoresClampColourToAlphaAndIntegerDivisionIsSafe) {
  std::vector<uint32_t> out(1, 0);
  auto s = ShaderExecutionState::create(program({constant(1, 2.0f), constant(2, 0.0f), constant(3, 0.0f),
                                                 constant(4, 0.5f), rec(kOpStore, 1), rec(kOpEndGroup, 0)}));
  s->slots[0] = image8(out, 1, 1);
  s->slotCount = 1;
  ASSERT_TRUE(s->run(1, 1, 1));
  EXPECT_EQ(out[0], 0x80800000u) << "red 2.0 at alpha 0.5: both 128";
  // The first source is the right-hand operand, as in the subtraction of the test above: sources 2
  // and 1 mean r1 / r2, here 7 / 0. No image slot is needed because no record samples or stores.
  auto d = ShaderExecutionState::create(program({rec(kOpConstant, 1, 0, 0, 7), rec(kOpConstant, 2, 0, 0, 0),
                                                 rec(kOpConstant, 3, 0, 0, -1), rec(51, 4, 2, 1), rec(51, 5, 3, 1),
                                                 rec(kOpEndGroup, 0)}));
  ASSERT_TRUE(d->run(1, 1, 1));
  EXPECT_EQ(int32_t(d->laneBits(4, 0)), 0) << "7 / 0 gives 0";
  EXPECT_EQ(int32_t(d->laneBits(5, 0)), -7) << "7 / -1 negates";
}

// A record naming a register past the state, or a slot nobody set up,
// stops the run: nothing is read or written outside the state.
TEST(ShaderInterpreterTest, OutOfRangeRegistersAndSlotsStopTheRun) {
  // The programs get 15 registers, r0 to r14, and one slot. A store from r14 would need r14 to
  // r17, and slot 9 is within the slot array but not below slotCount, so both must be refused.
  struct Case { std::vector<ShaderRecord> body; const char* name; } cases[] = {
      {{rec(1, 100, 1, 2)}, "destination past the registers"},
      {{rec(1, 1, -1, 2)}, "negative source"},
      {{rec(kOpStore, 14)}, "store of d .. d + 3 past the end"},
      {{rec(kOpSample, 1, 2, 3, 0, 9)}, "slot never set up"},
      {{rec(kOpSample, 1, 2, 3, 0, 200)}, "slot past 16"},
      {{rec(kOpSelect, 1, 2, 3, 99)}, "select's false register"},
      {{rec(kOpConstant, 40, 0, 0, 1)}, "constant past the registers"},
      {{rec(kOpIf, 1, 0)}, "an if without a stack"},
  };
  for (auto& c : cases) {
    std::vector<uint32_t> out(4, 0xDEADBEEF);
    // The end record makes the program otherwise complete, so the one record before it is what
    // stops the run. The fill value in the output then shows that no pixel was stored.
    c.body.push_back(rec(kOpEndGroup, 0));
    auto s = ShaderExecutionState::create(program(c.body, 15));
    s->slots[0] = image8(out, 4, 1);
    s->slotCount = 1;
    EXPECT_FALSE(s->run(4, 1, 4)) << c.name;
    EXPECT_EQ(out[0], 0xDEADBEEFu) << c.name;
  }
  // Without an end-of-group record the group ends with the program.
  auto s = ShaderExecutionState::create(program({constant(1, 1.0f)}));
  EXPECT_TRUE(s->run(8, 2, 4));
  std::atomic<uint8_t> cancel{1};
  std::atomic<uint32_t> rows{0};
  s->cancel = &cancel;
  s->progress = &rows;
  // A cancelled run also returns true, so the result alone does not tell it from a finished one;
  // here the row count does.
  EXPECT_TRUE(s->run(8, 2, 4));
  EXPECT_EQ(rows.load(), 0u) << "cancelled before the first row";
}

TEST(ShaderFilterTest, GrowthBandsAndMissingPrograms) {
  filters::ShaderFilterRecord f;
  // SRECT lists both x edges, then both y edges, so this is left 2, right 3, top 4, bottom 5. The
  // source bounds 0..100 by 0..50 grow to -2..103 by -4..55.
  f.extension = SRECT{2, 3, 4, 5};
  SRECT out;
  ASSERT_TRUE(f.filterRect(SRECT{0, 100, 0, 50}, SRECT{10, 20, 10, 20}, &out, 1, filters::FilterScale{}));
  EXPECT_EQ(out, (SRECT{-2, 103, -4, 55})) << "from the source bounds, whatever the input";

  auto src = bitmap::MemoryBitmapSurface::create(6, 3, bitmap::kFormatPremultiplied);
  ASSERT_TRUE(src->lock(nullptr));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) src->row32(y)[x] = 0xFF000000u | uint32_t(y * 6 + x + 1);
  src->unlock(false);
  auto dst = bitmap::MemoryBitmapSurface::create(6, 3, bitmap::kFormatPremultiplied);
  // The fill gives the destination a known value, so a failed apply that drew anything would be
  // seen.
  ASSERT_TRUE(dst->fillRect(nullptr, 0x12345678));
  SRECT all{0, 6, 0, 3};
  filters::ShaderFilterRecord none;
  EXPECT_FALSE(none.apply(src.get(), all, dst.get(), all, all, filters::FilterScale{})) << "no program: a failure";
  ASSERT_TRUE(dst->lock(nullptr));
  EXPECT_EQ(dst->row32(0)[0], 0x12345678u) << "and nothing drawn";
  dst->unlock(true);

  // The copy program through the filter: 6 wide runs a 4-wide and a 2-wide pass.
  filters::ShaderFilterRecord copy;
  copy.program = program(copyProgram());
  ASSERT_TRUE(copy.apply(src.get(), all, dst.get(), all, all, filters::FilterScale{}));
  ASSERT_TRUE(dst->lock(nullptr));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(dst->row32(y)[x], 0xFF000000u | uint32_t(y * 6 + x + 1)) << x << "," << y;
  dst->unlock(true);
  // Sampling just outside the source reads the transparent border.
  filters::ShaderFilterRecord grown;
  grown.program = copy.program;
  // One column of growth on the left turns 0..6 into -1..6, hence a destination 7 wide. Its column
  // 0 is x = -1, outside the source, and column 1 is source column 0, which in row 1 holds 1 * 6 +
  // 0 + 1 = 7.
  grown.extension = SRECT{1, 0, 0, 0};
  auto wide = bitmap::MemoryBitmapSurface::create(7, 3, bitmap::kFormatPremultiplied);
  SRECT g;
  ASSERT_TRUE(grown.filterRect(all, all, &g, 1, filters::FilterScale{}));
  ASSERT_TRUE(grown.apply(src.get(), all, wide.get(), g, all, filters::FilterScale{}));
  ASSERT_TRUE(wide->lock(nullptr));
  EXPECT_EQ(wide->row32(1)[0], 0u);
  EXPECT_EQ(wide->row32(1)[1], 0xFF000007u);
  wide->unlock(true);
}

}  // namespace
}  // namespace qz::shaders
