/*
 * Tests the pass that replaces selected ZEKL instructions with equivalent sequences. A table pairs
 * an input listing and a set of rewrite bits with the expected listing, and both are assembled so
 * that the comparison is made on bytes. The rewriter needs the summary of its input and updates it
 * as well. Separate tests cover the zeroing of conditional varyings, failure when scratch
 * registers run out, and the choice of swizzles.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gpu3d/ZeklRewriter.h"
#include "support/gpu3d/ZeklAssembler.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

struct RewriteRow {
  const char* name;
  // Rewrites to request; asking for one that the input does not need must leave the program alone.
  uint64_t bits;
  const char* input;
  const char* expected;  ///< Null: no change.
};

// Expansions build their values in scratch registers from r0 up. Equality is made from two ordered
// tests: for 2 and 2 both sge give 1 and min gives 1, while for 1 and 2 they give 0 and 1, so min
// gives 0. The square root is rsq of rcp: 4 becomes 0.25, and rsq of that is 2. In the constant
// k0, x is 0 and y is 1, which supplies both limits for sat. An aliased matrix goes through
// scratch because writing t0 directly would destroy a source still being read.
const RewriteRow kRewrites[] = {
    {"nothing to do", kZeklDivide | kZeklSaturate, "vertex\n mov o0, a0", nullptr},
    {"matrix by rows", kZeklSplitMatrices, "vertex\n m44 o0, a0, c0",
     "vertex\n dp4 r0.x, a0, c0\n dp4 r0.y, a0, c1\n dp4 r0.z, a0, c2\n dp4 r0.w, a0, c3\n mov o0, r0"},
    {"m33 by rows in xyz form", kZeklSplitMatrices, "vertex\n mov o0, a0\n m33 t0.xyz, a1, c4",
     "vertex\n mov o0, a0\n dp3 r0.x, a1.xyzz, c4.xyzz\n dp3 r0.y, a1.xyzz, c5.xyzz\n dp3 r0.z, a1.xyzz, c6.xyzz\n"
     " mov t0.xyz, r0.xyzz"},
    {"partial m44 by rows", kZeklMatrixPartial, "vertex\n mov o0, a0\n m44 t0.xy, a1, c0",
     "vertex\n mov o0, a0\n dp4 r0.x, a1, c0\n dp4 r0.y, a1, c1\n dp4 r0.z, a1, c2\n dp4 r0.w, a1, c3\n"
     " mov t0.xy, r0"},
    {"complete m44 with the partial bit", kZeklMatrixPartial, "vertex\n m44 o0, a0, c0", nullptr},
    {"matrix into its own source", kZeklMatrixAliased, "vertex\n mov t0, a0\n m44 t0, t0, c0\n mov o0, t0",
     "vertex\n mov t0, a0\n m44 r0, t0, c0\n mov t0, r0\n mov o0, t0"},
    {"seq from two sge", kZeklEqualityTests, "vertex\n seq t0, a0, a1\n mov o0, t0",
     "vertex\n sge r0, a0, a1\n sge r1, a1, a0\n min t0, r0, r1\n mov o0, t0"},
    {"sne from two slt", kZeklEqualityTests, "vertex\n sne t0, a0, a1\n mov o0, t0",
     "vertex\n slt r0, a0, a1\n slt r1, a1, a0\n max t0, r0, r1\n mov o0, t0"},
    {"sat through the internal constants", kZeklSaturate, "vertex\n sat t0, a0\n mov o0, t0",
     "vertex\n mov r0, k0.yyyy\n min r0, a0, r0\n max t0, r0, k0.xxxx\n mov o0, t0"},
    {"neg as a subtraction", kZeklNegate, "vertex\n neg o0, a0", "vertex\n sub o0, k0.xxxx, a0"},
    {"div as rcp and mul", kZeklDivide, "vertex\n div o0, a0, a1", "vertex\n rcp r0, a1\n mul o0, a0, r0"},
    {"sqt as rcp and rsq", kZeklSquareRoot, "vertex\n sqt t0.xy, a0\n mov o0, a0",
     "vertex\n rcp r0.xy, a0\n rsq t0.xy, r0\n mov o0, a0"},
    {"rcp one component at a time", kZeklSplitComponents, "vertex\n rcp t0.xz, a0.yxwz\n mov o0, a0",
     "vertex\n rcp t0.x, a0.yyyy\n rcp t0.z, a0.wwww\n mov o0, a0"},
    {"scalar rcp not split", kZeklSplitComponents, "vertex\n rcp t0, a0.x\n mov o0, a0", nullptr},
    {"pow into a non-temporary", kZeklNonTemporaryResult, "vertex\n pow o0, a0, a1",
     "vertex\n pow r0, a0, a1\n mov o0, r0"},
    {"nrm expanded", kZeklExpandNormalize, "vertex\n mov o0, a0\n nrm t0.xyz, a1",
     "vertex\n mov o0, a0\n dp3 r0.x, a1.xyzz, a1.xyzz\n rsq r0.x, r0.xxxx\n mul t0.xyz, r0.xxxx, a1"},
    {"nrm into its source", kZeklNormalizeAliased, "vertex\n mov t0, a0\n nrm t0.xyz, t0\n mov o0, t0",
     "vertex\n mov t0, a0\n nrm r0.xyz, t0\n mov t0.xyz, r0.xyzz\n mov o0, t0"},
    {"crs with a swizzled source", kZeklCrossSwizzle, "vertex\n mov o0, a0\n crs t0.xyz, a0.yzxw, a1",
     "vertex\n mov o0, a0\n mov r0, a0.yzxw\n crs t0.xyz, r0, a1"},
    {"kil of a moved value", kZeklKill, "fragment\n mov t0, v0\n kil t0.y\n mov o0, t0",
     "fragment\n mov t0, v0\n mov r0, t0.yyyy\n kil r0.xxxx\n mov o0, t0"},
    {"output written by a computation", kZeklComputedOutput, "vertex\n add o0, a0, c0",
     "vertex\n add r0, a0, c0\n mov o0, r0"},
    {"depth from a vector", kZeklDepthWrite, "fragment 2\n mov o0, v0\n mov d0.x, v0",
     "fragment 2\n mov o0, v0\n mov r0.x, v0\n mov d0.x, r0.xxxx"},
    {"two attribute sources", kZeklTwoAttributes, "vertex\n add o0, a0, a1", "vertex\n mov r0, a0\n add o0, r0, a1"},
    {"two varyings", kZeklTwoVaryings, "fragment\n add o0, v0, v1", "fragment\n mov r0, v0\n add o0, r0, v1"},
    {"two constants in a condition", kZeklTwoConstants,
     "vertex 2\n mov o0, a0\n ife c0.x, c1.x\n mov t0, a0\n eif",
     "vertex 2\n mov o0, a0\n mov r0, c0.x\n ife r0.xxxx, c1.x\n mov t0, a0\n eif"},
    {"indirect first source", kZeklIndirectFirst, "vertex\n add o0, c[a0.x+2], a1",
     "vertex\n mov r0, c[a0.x+2]\n add o0, r0, a1"},
    {"indirect through the address register", kZeklAddressRegister,
     "vertex\n mov t0, c[a0.y+2]\n add t1, t0, c[a0.y+3]\n mov t1.x, a1\n mov o0, c[t1.x]",
     "vertex\n mov x0.x, a0.yyyy\n mov t0, c[x0.x+2]\n add t1, t0, c[x0.x+3]\n mov t1.x, a1\n"
     " mov x0.x, t1.xxxx\n mov o0, c[x0.x]"},
    {"non-canonical swizzle reduced", kZeklCanonicalSwizzles, "vertex\n mov t0.x, a0.yxzw\n mov o0, a0",
     "vertex\n mov t0.x, a0.yyyy\n mov o0, a0"},
    {"non-canonical swizzle gathered", kZeklCanonicalSwizzles, "vertex\n mov t0, a0.yxzw\n mov o0, t0",
     "vertex\n mov r0.x, a0.yyyy\n mov r0.y, a0.xxxx\n mov r0.z, a0.zzzz\n mov r0.w, a0.wwww\n mov t0, r0\n"
     " mov o0, t0"},
    {"texture into a partial mask", kZeklTexturePartialMask, "fragment\n tex t0.xy, v0, s0<2d>\n mov o0, t0.xy",
     "fragment\n tex r0, v0, s0<2d>\n mov t0.xy, r0\n mov o0, t0.xy"},
    {"swizzled texture coordinate", kZeklTextureSwizzle, "fragment\n tex t0, v0.yx, s0<2d>\n mov o0, t0",
     "fragment\n mov r0, v0.yx\n tex t0, r0, s0<2d>\n mov o0, t0"},
    {"luminance format", kZeklLuminance, "fragment\n tex t0, v0, s0<format=1>\n mov o0, t0",
     "fragment\n tex r0, v0, s0<format=1,flags=8>\n mov r0.w, k0.yyyy\n mov t0, r0\n mov o0, t0"},
    {"one-channel format filled", kZeklSmallFormats, "fragment\n tex t0, v0, s0<format=4>\n mov o0, t0",
     "fragment\n tex t0, v0, s0<format=4,flags=8>\n mov t0.yz, k0.xxxx\n mov o0, t0"},
};

class ZeklRewriteTable : public ::testing::TestWithParam<RewriteRow> {};

TEST_P(ZeklRewriteTable, RewritesToTheExpectedTokens) {
  const RewriteRow& row = GetParam();
  const std::vector<uint8_t> input = assembleZekl(row.input);
  ZeklValidationError silent;
  // The input has to pass strict validation first, so a mistake in a table row is not taken for a
  // rewriter failure.
  ASSERT_TRUE(validateZeklProgram(input.data(), input.size(), ZeklMode::Strict, 5, silent, nullptr))
      << "the input must be valid";
  ZeklProgramSummary summary;
  summarizeZeklProgram(input.data(), input.size(), summary);
  std::vector<uint8_t> result;
  ASSERT_TRUE(rewriteZeklProgram(input.data(), input.size(), row.bits, result, summary));
  // The call also returns true when nothing had to change; an empty result is the signal for that,
  // and the caller goes on using its input.
  if (row.expected == nullptr) {
    EXPECT_TRUE(result.empty());
  } else {
    EXPECT_EQ(result, assembleZekl(row.expected));
    // Rewritten programs may contain r and x0 registers and k0, none of which occur in the table's
    // inputs, and they are validated in relaxed mode.
    EXPECT_TRUE(validateZeklProgram(result.data(), result.size(), ZeklMode::Relaxed, 5, silent, nullptr));
  }
}

// Turns each character outside letters and digits into an underscore to form a valid gtest name,
// so row names must still differ after that.
std::string rewriteName(const ::testing::TestParamInfo<RewriteRow>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ZeklRewriteTable, ::testing::ValuesIn(kRewrites), rewriteName);

// The zeroing happens with no rewrite bits set. The complete write of v2 sits inside a condition
// and the earlier one covers only xy, so some path leaves zw unwritten. A single move of zero to
// the whole register at the start covers every path.
TEST(ZeklRewriter, ConditionalVaryingGetsOneInitialZero) {
  const std::vector<uint8_t> input =
      assembleZekl("vertex 2\n mov o0, a0\n mov v2.xy, a0\n ife a0.x, a1.x\n mov v2, a1\n eif");
  ZeklProgramSummary summary;
  summarizeZeklProgram(input.data(), input.size(), summary);
  // All four components count as conditional, although xy was already written before the block.
  ASSERT_EQ(summary.conditionalVaryings[2], 0xF);
  std::vector<uint8_t> result;
  ASSERT_TRUE(rewriteZeklProgram(input.data(), input.size(), 0, result, summary));
  EXPECT_EQ(result, assembleZekl("vertex 2\n mov v2, k0.xxxx\n mov o0, a0\n mov v2.xy, a0\n ife a0.x, a1.x\n"
                                 " mov v2, a1\n eif"));
  // The summary is updated along with the program, so the varying is no longer reported as
  // conditional.
  EXPECT_EQ(summary.conditionalVaryings[2], 0);
}

TEST(ZeklRewriter, FailsWhenARewriteIsInvalidOrScratchRunsOut) {
  // A computed output from nrm would need a full mask, which nrm may not write.
  std::vector<uint8_t> input = assembleZekl("vertex\n mov o0, a0\n nrm o0.xyz, a1");
  ZeklProgramSummary summary;
  summarizeZeklProgram(input.data(), input.size(), summary);
  // Filled beforehand to show that a failed call empties the result and leaves no stale bytes.
  std::vector<uint8_t> result{1, 2, 3};
  EXPECT_FALSE(rewriteZeklProgram(input.data(), input.size(), kZeklComputedOutput, result, summary));
  EXPECT_TRUE(result.empty());
  input = assembleZekl("vertex\n div o0, a0, a1");
  // The last argument is the first scratch register to use. Starting at 26 fails in the first pass
  // that needs one.
  EXPECT_FALSE(rewriteZeklProgram(input.data(), input.size(), kZeklDivide, result, summary, 26));
  // A change in the last pass fails too: the pass after it would need scratch 26.
  EXPECT_FALSE(rewriteZeklProgram(input.data(), input.size(), kZeklDivide, result, summary, 25));
  // Starting at 24 works: the div takes r24, and the pass after it still has 25 available.
  EXPECT_TRUE(rewriteZeklProgram(input.data(), input.size(), kZeklDivide, result, summary, 24));
  EXPECT_EQ(result, assembleZekl("vertex\n rcp r24, a1\n mul o0, a0, r24"));
}

// The arguments are a write mask and a swizzle with two bits per component, x lowest. Only
// components in the mask must agree with the chosen form, the others are free. 0x39 reads yzwx,
// but with only x written the y in its lowest bits is all that counts, which gives yyyy, 0x55.
TEST(ZeklRewriter, CanonicalSwizzles) {
  EXPECT_EQ(canonicalZeklSwizzle(0x1, 0x39), 0x55);  // .y in x: yyyy
  EXPECT_EQ(canonicalZeklSwizzle(0xF, 0xE4), 0xE4);
  // 0x09 reads yzxx; with z and w unwritten, yzxw (0xC9) agrees on the first two.
  EXPECT_EQ(canonicalZeklSwizzle(0x3, 0x09), 0xC9);  // yz in xy: yzxw
  EXPECT_EQ(canonicalZeklSwizzle(0xF, 0x1E), 0x1E);  // no canonical agrees: unchanged
}

}  // namespace
}  // namespace qz::gpu3d
