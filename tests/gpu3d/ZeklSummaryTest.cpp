/*
 * Tests the facts gathered from a ZEKL program and the linkage check for a vertex and fragment
 * pair. Summary tests assemble a listing and compare the component masks, counts, flags and
 * constant ranges recorded for it. Linkage tests pass two assembled programs to the pair check and
 * read the outcome from an error record tied to a recording owner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu3d/ZeklSummary.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/gpu3d/ZeklTesting.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

ZeklProgramSummary summaryOf(const char* source) {
  const std::vector<uint8_t> program = assembleZekl(source);
  ZeklProgramSummary s;
  summarizeZeklProgram(program.data(), program.size(), s);
  return s;
}

struct LinkRow {
  const char* name;
  const char* vertex;
  const char* fragment;
  int error;        ///< 0: links.
  const char* arg;  ///< %1 of kind-5 errors.
};

// A varying must be written in full even if the fragment program never reads it (3633), and
// reading a component that was not written gives 3632 instead. Fragment outputs have to be
// consecutive from 0, so 0 and 2 fail where 0 and 1 link. In the last row a fragment program sits
// in the vertex position.
const LinkRow kLinks[] = {
    {"plain pair", "vertex\n mov o0, a0\n mov v0, a1", "fragment\n mov o0, v0", 0, ""},
    {"partial varying never read", "vertex\n mov o0, a0\n mov v0.xy, a1", "fragment\n mov o0, c0", 3633, "0"},
    {"varying read but not written", "vertex\n mov o0, a0\n mov v0, a1", "fragment\n add o0, v0, v1", 3632, "1"},
    {"component read but not written", "vertex\n mov o0, a0\n mov v0.xyz, a1", "fragment\n mov o0, v0", 3632, "0"},
    {"outputs 0 and 2", "vertex 2\n mov o0, a0\n mov v0, a1", "fragment 2\n mov o0, v0\n mov o2, v0", 3775, ""},
    {"outputs 0 and 1", "vertex 2\n mov o0, a0\n mov v0, a1", "fragment 2\n mov o0, v0\n mov o1, v0", 0, ""},
    {"vertex output partial", "vertex\n mov o0.xyz, a0\n mov v0, a1", "fragment\n mov o0, v0", 3635, ""},
    {"fragment without output", "vertex\n mov o0, a0\n mov v0, a1", "fragment\n mov t0, v0", 3634, ""},
    {"versions differ", "vertex 1\n mov o0, a0\n mov v0, a1", "fragment 2\n mov o0, v0", 3757, ""},
    {"swapped programs", "fragment\n mov o0, v0", "fragment\n mov o0, v0", 3631, ""},
};

class ZeklLinkageTable : public ::testing::TestWithParam<LinkRow> {};

TEST_P(ZeklLinkageTable, LinksOrFailsWithItsError) {
  const LinkRow& row = GetParam();
  const std::vector<uint8_t> v = assembleZekl(row.vertex);
  const std::vector<uint8_t> f = assembleZekl(row.fragment);
  test::RecordingOwner owner;
  ZeklValidationError record = test::recordFor(owner);
  ZeklProgramPair pair;
  // The fragment program is passed before the vertex program.
  const bool ok = checkZeklProgramPair(pair, f.data(), f.size(), v.data(), v.size(), 3, record);
  if (row.error == 0) {
    EXPECT_TRUE(ok) << record.number << " " << zeklErrorMessage(record);
    EXPECT_TRUE(owner.numbers.empty());
  } else {
    EXPECT_FALSE(ok);
    // A failing pair must report exactly one error, even if more than one rule could apply.
    ASSERT_EQ(owner.numbers.size(), 1u);
    EXPECT_EQ(owner.numbers[0], row.error) << zeklErrorMessage(record);
    EXPECT_EQ(owner.last[0], row.arg);
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ZeklLinkageTable, ::testing::ValuesIn(kLinks));

TEST(ZeklLinkage, MessagesNameTheVarying) {
  const std::vector<uint8_t> v = assembleZekl("vertex\n mov o0, a0\n mov v0, a1");
  const std::vector<uint8_t> f = assembleZekl("fragment\n add o0, v0, v1");
  test::RecordingOwner owner;
  ZeklValidationError record = test::recordFor(owner);
  // A deferred error stays in the record: the message can still be built from it, but the owner is
  // not notified, as the empty list below confirms.
  record.deferred = true;
  ZeklProgramPair pair;
  EXPECT_FALSE(checkZeklProgramPair(pair, f.data(), f.size(), v.data(), v.size(), 1, record));
  EXPECT_EQ(zeklErrorMessage(record),
            "ZEKL linkage: Varying 1 is read in the fragment shader but not written to by the vertex shader.");
  EXPECT_TRUE(owner.numbers.empty());
}

// Masks use bit 0 for x up to bit 3 for w, so reading a1.zw gives 0xC. The m44 names only c4 but
// reads four rows, marking c4 to c7. Together with c0.x this makes two ranges, 0 with length 1 and
// 4 with length 4.
TEST(ZeklSummary, RecordsReadsWritesAndFeatures) {
  const ZeklProgramSummary s = summaryOf(
      "vertex 2\n m44 o0, a0, c4\n mov t1.xy, a1.zw\n sin t2, t1.xy\n sge t3, t2, c0.x\n mov v1, t3\n mov o0, i0");
  EXPECT_EQ(s.shaderType, 0);
  EXPECT_EQ(s.version, 2u);
  EXPECT_EQ(s.tokenCount, 6u);
  EXPECT_EQ(s.attributes[0], 0xF);
  EXPECT_EQ(s.attributes[1], 0xC);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(s.constants[i], 0xF) << i;
  EXPECT_EQ(s.constants[0], 0x1);
  EXPECT_EQ(s.constants[8], 0);
  EXPECT_EQ(s.temporaries[1], 0x3);
  EXPECT_EQ(s.outputs[0], 0xF);
  EXPECT_EQ(s.varyings[1], 0xF);
  // A count of varyings, not a highest index: v1 alone gives 1.
  EXPECT_EQ(s.varyingsUsed, 1u);
  EXPECT_TRUE(s.usesSinCos);
  EXPECT_TRUE(s.usesCompare);
  EXPECT_TRUE(s.readsInstanceId);
  EXPECT_FALSE(s.usesIndirect);
  ASSERT_EQ(s.constantRangeCount, 2u);
  EXPECT_EQ(s.constantRanges[0].first, 0);
  EXPECT_EQ(s.constantRanges[0].count, 1);
  EXPECT_EQ(s.constantRanges[1].first, 4);
  EXPECT_EQ(s.constantRanges[1].count, 4);
  EXPECT_EQ(highestFreeZeklAttribute(s), 15);
}

TEST(ZeklSummary, ConditionalVaryings) {
  // Written completely only inside a block: some path leaves it unwritten.
  ZeklProgramSummary s = summaryOf("vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov v0, a0\n eif");
  EXPECT_EQ(s.conditionalVaryings[0], 0xF);
  EXPECT_EQ(s.varyings[0], 0xF);
  // Written completely before the block too: no risk remains.
  s = summaryOf("vertex 2\n mov o0, a0\n mov v0, a0\n ife a0.x, a1.x\n mov v0, a1\n eif");
  EXPECT_EQ(s.conditionalVaryings[0], 0);
  EXPECT_EQ(s.varyings[0], 0xF);
}

// The index is known only at run time, so the whole set of 250 constants is reported as one range.
// The index register itself counts as a read of a0.x alone.
TEST(ZeklSummary, IndirectReadMarksEveryConstant) {
  const ZeklProgramSummary s = summaryOf("vertex\n mov o0, c[a0.x+2]");
  EXPECT_TRUE(s.usesIndirect);
  EXPECT_EQ(s.attributes[0], 0x1);
  ASSERT_EQ(s.constantRangeCount, 1u);
  EXPECT_EQ(s.constantRanges[0].first, 0);
  EXPECT_EQ(s.constantRanges[0].count, 250);
}

// c0, c3 and so on up to c33 are never adjacent, so each would need its own range, but only eight
// are kept. The first seven hold one constant each; the last stretches from c21 to c33, 13
// registers, including unused ones between them.
TEST(ZeklSummary, TwelveSeparatedConstantsMakeEightRanges) {
  std::string text = "vertex\n mov t0, a0\n";
  for (int i = 0; i < 12; ++i) text += " add t0, t0, c" + std::to_string(i * 3) + "\n";
  text += " mov o0, t0\n";
  const ZeklProgramSummary s = summaryOf(text.c_str());
  ASSERT_EQ(s.constantRangeCount, 8u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(s.constantRanges[i].first, i * 3);
    EXPECT_EQ(s.constantRanges[i].count, 1);
  }
  EXPECT_EQ(s.constantRanges[7].first, 21);
  EXPECT_EQ(s.constantRanges[7].count, 33 - 21 + 1);
}

// Texture reads are counted per instruction, so two reads of s2 give 2. The reads differ in their
// flags, and the one entry kept for s2 ends up with the 4 of the second. Here the compare flag
// comes from kil.
TEST(ZeklSummary, SamplersAndCounts) {
  const ZeklProgramSummary s = summaryOf(
      "fragment\n tex t0, v0, s2<repeat>\n tex t1, v0.xy, s2<repeat,flags=4>\n kil t0.x\n ddx t2, v0\n"
      " mov o0, t0");
  EXPECT_EQ(s.textureReads, 2u);
  EXPECT_EQ(s.killCount, 1u);
  EXPECT_TRUE(s.usesCompare);
  EXPECT_TRUE(s.usesDerivatives);
  EXPECT_EQ(s.fragmentSamplers[2], test::zeklSampler(2, 0, 0, 0, 1, 4));
  EXPECT_EQ(s.varyings[0], 0xF);
}

// Broadcasting repeats a two-bit component index four times: 1 becomes 01010101, or 0x55. With a0
// to a15 all read, no attribute is free and the search returns -1.
TEST(ZeklSummary, HelpersAndFullAttributes) {
  EXPECT_EQ(broadcastZeklComponent(0), 0x00);
  EXPECT_EQ(broadcastZeklComponent(1), 0x55);
  EXPECT_EQ(broadcastZeklComponent(3), 0xFF);
  std::string text = "vertex 3\n mov t0, a0\n";
  for (int i = 1; i < 16; ++i) text += " add t0, t0, a" + std::to_string(i) + "\n";
  text += " mov o0, t0\n";
  EXPECT_EQ(highestFreeZeklAttribute(summaryOf(text.c_str())), -1);
}

}  // namespace
}  // namespace qz::gpu3d
