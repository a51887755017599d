/*
 * Assembles small shader programs from text, runs them through the native limit counter and
 * compares the counted slots, registers, reads and versions with exact numbers. The tests about
 * limits go through one helper, which counts a program, checks the result against the limits and
 * collects the error number and message of a failure. Tests that need the native version, the
 * attribute usage or a refusal call the counter directly. The limits depend on the flag given to
 * the counter's constructor, so some programs are counted under both settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu3d/NativeLimitCounter.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/gpu3d/ZeklTesting.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

// What one run leaves behind. The errors and message stay empty when the program passes, and stats
// mean something only if counted is 1, so tests look at that first where a refusal would mislead.
struct Counted {
  int counted = 0;
  NativeShaderStatistics stats;
  bool passes = false;
  std::vector<int> errors;
  std::string message;
};

// Byte 6 of the assembled program tells its kind: it is handed to the counter and, compared with
// kZeklVertex, picks the vertex or fragment side of the check.
Counted count(const std::string& source, bool constrained) {
  const std::vector<uint8_t> program = assembleZekl(source);
  Counted c;
  NativeLimitCounter counter(constrained);
  ZeklProgramSummary usage;
  c.counted = counter.translateZekl(program[6], program.data(), program.size(), usage);
  c.stats = counter.statistics();
  test::RecordingOwner owner;
  ZeklValidationError record = test::recordFor(owner);
  // Set before the check runs. The tests expect exactly one number in errors, so check and
  // raiseZeklError must together record a failure once.
  record.deferred = true;
  c.passes = NativeLimitCounter::check(c.stats, record, program[6] == kZeklVertex);
  if (!c.passes) {
    raiseZeklError(record);
    c.message = zeklErrorMessage(record);
  }
  // The owner lives only in this call, so its numbers are copied out.
  c.errors = owner.numbers;
  return c;
}

// Nothing is put between the pieces, so head and line must bring their own newlines. With times
// 63, a one-move head and a one-move tail give 1 + 63 + 1 = 65 instructions.
std::string repeated(const char* head, const char* line, int times, const char* tail) {
  std::string s = head;
  for (int i = 0; i < times; ++i) s += line;
  return s + tail;
}

TEST(NativeLimitCounter, AluSlotsOfTheConstrainedProfile) {
  // 65 one-slot instructions: under the 96 instruction slots, over the 64 ALU slots.
  const std::string program = repeated("fragment\n mov t0, v0\n", " add t0, t0, v0\n", 63, " mov o0, t0\n");
  Counted c = count(program, true);
  ASSERT_EQ(c.counted, 1);
  EXPECT_EQ(c.stats.instructionSlots, 65);
  EXPECT_EQ(c.stats.aluSlots, 65);
  ASSERT_EQ(c.errors, std::vector<int>{3716});
  EXPECT_EQ(c.message, "Too many ALU instructions in native shader. Detected 65 but can only support 64 for fragment "
                       "program.");
  c = count(program, false);
  EXPECT_TRUE(c.passes);
  EXPECT_EQ(c.stats.aluLimit, 2048);
}

// Both programs share the two moves, so subtracting the plain counts leaves the cost of the cosine
// alone.
TEST(NativeLimitCounter, CosineOfOneComponentCostsThirteenSlots) {
  const Counted plain = count("fragment\n mov t0, v0\n mov o0, t0", true);
  const Counted cosine = count("fragment\n mov t0, v0\n cos t0.x, v0\n mov o0, t0", true);
  ASSERT_EQ(plain.counted, 1);
  ASSERT_EQ(cosine.counted, 1);
  EXPECT_EQ(cosine.stats.instructionSlots - plain.stats.instructionSlots, 13);
  EXPECT_EQ(cosine.stats.aluSlots - plain.stats.aluSlots, 13);
  // All four inline-constant rows are defined for the range reduction.
  EXPECT_EQ(cosine.stats.constants - plain.stats.constants, 4);
}

// The coordinates pass through t0, and that move alone makes a read dependent. Three reads sit
// exactly on the constrained limit and pass; the fourth fails. Only t1 reaches the output, yet the
// unused results still count.
TEST(NativeLimitCounter, DependentTextureReads) {
  const char* head = "fragment\n mov t0, v0\n";
  const char* reads[] = {" tex t1, t0, s0<2d>\n", " tex t2, t0, s0<2d>\n", " tex t3, t0, s0<2d>\n",
                         " tex t4, t0, s0<2d>\n"};
  std::string three = head;
  for (int i = 0; i < 3; ++i) three += reads[i];
  const std::string four = three + reads[3];
  Counted c = count(three + " mov o0, t1\n", true);
  EXPECT_EQ(c.stats.dependentReads, 3);
  EXPECT_TRUE(c.passes);
  c = count(four + " mov o0, t1\n", true);
  EXPECT_EQ(c.stats.dependentReads, 4);
  ASSERT_EQ(c.errors, std::vector<int>{3721});
  EXPECT_EQ(c.message, "Too many indirect texture reads in native shader. Detected 4 but can only support 3 for "
                       "fragment program.");
  EXPECT_TRUE(count(four + " mov o0, t1\n", false).passes);
  // Reads from interpolated coordinates are not dependent.
  c = count("fragment\n tex t1, v0, s0<2d>\n tex t2, v0, s0<2d>\n tex t3, v0, s0<2d>\n tex t4, v0, s0<2d>\n"
            " mov o0, t1\n", true);
  EXPECT_EQ(c.stats.dependentReads, 0);
  EXPECT_EQ(c.stats.textureSlots, 4);
}

// Only t0 is read again, but all twelve written registers count. The output's own temporary makes
// 13, one over the limit of 12, even without the constrained flag.
TEST(NativeLimitCounter, TemporariesStayTightOnTheBaselineProfile) {
  std::string program = "vertex 2\n";
  for (int i = 0; i < 12; ++i) program += " mov t" + std::to_string(i) + ", a0\n";
  program += " mov o0, t0\n";
  {
    const Counted c = count(program, false);
    ASSERT_EQ(c.counted, 1);
    EXPECT_EQ(c.stats.temporaries, 13);  // twelve and the output temporary
    ASSERT_EQ(c.errors, std::vector<int>{3719});
    EXPECT_EQ(c.message, "Too many temporary registers used in native shader. Detected 13 but can only support 12 "
                         "for vertex program.");
  }
}

TEST(NativeLimitCounter, VertexEpilogueAndVersions) {
  NativeLimitCounter counter(true);
  const std::vector<uint8_t> program = assembleZekl("vertex\n mov o0, a0");
  ZeklProgramSummary usage;
  ASSERT_EQ(counter.translateZekl(kZeklVertex, program.data(), program.size(), usage), 1);
  // The major version sits above bit 16 and the minor below: 2u << 16 is 2.0, and 2u << 16 | 1 is
  // 2.1, as the shift binds before the or.
  EXPECT_EQ(counter.nativeVersion(), 2u << 16);
  const NativeShaderStatistics& s = counter.statistics();
  EXPECT_EQ(s.instructionSlots, 2);  // the move and the position
  EXPECT_EQ(s.constants, 1);         // the position constant
  EXPECT_EQ(s.inputs, 1);
  EXPECT_EQ(s.temporaries, 1);
  EXPECT_EQ(s.vertexSlotLimit, 256);
  EXPECT_EQ(s.reserved8, 8);
  NativeLimitCounter baseline(false);
  ASSERT_EQ(baseline.translateZekl(kZeklVertex, program.data(), program.size(), usage), 1);
  EXPECT_EQ(baseline.nativeVersion(), 2u << 16 | 1);
  const std::vector<uint8_t> v2 = assembleZekl("vertex 2\n mov o0, a0");
  // The same counter takes a second program, and its version must follow the latest one: 3.0 after
  // 2.1.
  ASSERT_EQ(baseline.translateZekl(kZeklVertex, v2.data(), v2.size(), usage), 1);
  EXPECT_EQ(baseline.nativeVersion(), 3u << 16);
}

TEST(NativeLimitCounter, InstanceIndexTakesTheHighestFreeInput) {
  NativeLimitCounter counter(false);
  const std::vector<uint8_t> program = assembleZekl("vertex 3\n add o0, a0, i0");
  ZeklProgramSummary usage;
  ASSERT_EQ(counter.translateZekl(kZeklVertex, program.data(), program.size(), usage), 1);
  // a0 is one input and i0 the other, which makes the two counted below; i0 lands in entry 15 with
  // its four low bits set.
  EXPECT_EQ(usage.attributes[15], 0xF);
  EXPECT_EQ(counter.statistics().inputs, 2);
}

TEST(NativeLimitCounter, ProgramsItCannotModelAreNotCounted) {
  NativeLimitCounter counter(false);
  const std::vector<uint8_t> program = assembleZekl("vertex 4\n tld t0, a0, s0<2d>\n mov o0, t0");
  ZeklProgramSummary usage;
  // A refusal is a return of 0, where a counted program gives 1.
  EXPECT_EQ(counter.translateZekl(kZeklVertex, program.data(), program.size(), usage), 0);
}

}  // namespace
}  // namespace qz::gpu3d
