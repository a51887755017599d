/*
 * Checks the validator of Zekl vertex and fragment programs: program texts are assembled to bytes,
 * validated, and the verdict and error number compared with expected ones. A table of rows feeds
 * one parameterized test, which validates each row's program at its level and mode, with and
 * without an owner that collects raised numbers. The separate tests after it cover what a row has
 * no field for: the byte length, null data, message texts, deferred raising, the token limit and
 * the mapping from profile to level. A rejected row must raise exactly one number, so check order
 * is tested too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gpu3d/Zekl.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/gpu3d/ZeklTesting.h"

namespace qz::gpu3d {
namespace {

using test::assembleZekl;

// One case of the table. If a source breaks a rule more than once, the row still expects a single
// number: "temporary 7 at baselineConstrained" uses t7 out of bounds in two tokens and expects
// 3661 once.
struct Row {
  const char* name;
  // Validation level, 0 to 5 in these rows. It is separate from the version in the source: version
  // 2 is refused with 3725 at level 1 and accepted at level 2.
  int level;
  ZeklMode mode;
  // A nonzero value is the one number the owner must receive; zero also demands that the owner
  // receives none.
  int error;  ///< 0: accepted.
  // Program text, one token per line after a first line that gives the type and an optional
  // version, or overrides the header. Raw operands written with @, numbered types such as T8:0 and
  // opcodes such as op47 reach bit patterns that have no letter or name in these texts.
  const char* source;
};

// Some rules bind in both modes and some in one: rcp of a constant gives 3625 under S and passes
// under R, while add of two constants gives 3625 under both. A rule that depends on the mode needs
// a row for each.
constexpr ZeklMode S = ZeklMode::Strict;
constexpr ZeklMode R = ZeklMode::Relaxed;

// Vertex programs end their minimal prologue with a full position write; fragment programs with a colour write.
const Row kRows[] = {
    // Header.
    {"one mov", 1, S, 0, "vertex\n mov o0, a0"},
    {"version 0 takes the level's limits", 1, S, 0, "vertex 0\n mov o0, a0"},
    {"bad magic", 1, S, 3616, ".header magic=0xA1\n mov o0, a0"},
    {"version 5", 5, S, 3617, "vertex 5\n mov o0, a0"},
    {"bad marker", 1, S, 3618, ".header marker=0xA2\n mov o0, a0"},
    {"shader type 2", 1, S, 3619, ".header shader=2\n mov o0, a0"},
    {"version 2 under baseline", 1, S, 3725, "vertex 2\n mov o0, a0"},
    {"version 2 under standardConstrained", 2, S, 0, "vertex 2\n mov o0, a0"},
    {"version 3 under standard", 3, S, 3725, "vertex 3\n mov o0, a0"},
    {"version 3 under standardExtended", 4, S, 0, "vertex 3\n mov o0, a0"},
    {"version 4 under standardExtended", 4, S, 3725, "vertex 4\n mov o0, a0"},
    {"trailing partial token ignored", 1, S, 0, "vertex\n mov o0, a0\n .bytes 01 02 03 04 05"},

    // Opcodes.
    {"opcode 47", 1, S, 3620, "vertex\n op47 o0, a0"},
    {"opcode 36 not implemented", 1, S, 3621, "vertex\n op36 o0, a0"},
    {"sgn not implemented", 1, S, 3621, "vertex\n sgn o0, a0"},
    {"ted not implemented", 1, S, 3621, "fragment\n ted o0, v0"},
    {"kil in vertex program", 1, S, 3622, "vertex\n kil a0.x"},
    {"ddx in vertex program", 3, S, 3622, "vertex 2\n ddx o0, a0"},
    {"ife in version 1", 3, S, 3726, "vertex 1\n ife @0xFFFF, @0xFFFF"},
    {"ddx in version 1", 1, S, 3726, "fragment\n ddx o0, v0"},
    {"ddx in version 2", 3, S, 0, "fragment 2\n ddx o0, v0"},

    // Operands: unused, reserved bits, indirect fields.
    {"unused source 2 not zero", 1, S, 3636, "vertex\n mov o0, a0, a1"},
    {"reserved byte 7 bits", 1, S, 3654, "vertex\n mov o0, @0x01000000E4000000"},
    {"source type 17 strict", 1, S, 3654, "vertex\n mov o0, k0"},
    {"source type 16 strict", 1, S, 3654, "vertex\n mov o0, T16:0"},
    {"source type 17 relaxed", 5, R, 0, "vertex\n mov o0, k0.x"},
    {"source type 8", 1, S, 3655, "vertex\n mov o0, T8:0"},
    {"source type 8 relaxed", 1, R, 3655, "vertex\n mov o0, T8:0"},
    {"source type 32 relaxed", 1, R, 3654, "vertex\n mov o0, T32:0"},
    {"direct with offset", 1, S, 3643, "vertex\n mov o0, @0x0000000100E40003"},
    {"direct with index type", 1, S, 3643, "vertex\n mov o0, @0x00000201E4000000"},
    {"index component 4", 1, S, 3654, "vertex\n mov o0, @0x00040001E4000000"},

    // Indirect reads.
    {"indirect constant", 1, S, 0, "vertex\n mov o0, c[a0.x+4]"},
    {"indirect in fragment", 1, S, 3639, "fragment\n mov o0, c[v0.x]"},
    {"indirect into attribute", 1, S, 3640, "vertex\n mov o0, a[a0.x]"},
    {"indirect tex coordinate", 1, S, 3622, "vertex\n tex o0, c[a0.x], s0<2d>"},
    {"indirect through temporary", 1, S, 0, "vertex\n mov t0.x, a0\n mov o0, c[t0.x]"},
    {"indirect through unwritten temporary", 1, S, 3647, "vertex\n mov o0, c[t0.x]"},
    {"indirect through unwritten component", 1, S, 3648, "vertex\n mov t0.x, a0\n mov o0, c[t0.y]"},
    {"indirect through varying", 1, S, 3657, "vertex\n mov o0, c[v9.x]"},
    {"indirect through varying in bounds", 1, S, 3642, "vertex\n mov o0, c[v0.x]"},
    {"indirect index out of bounds", 1, S, 3658, "vertex\n mov o0, c[a8.x]"},
    {"instance id index in version 1", 1, S, 3789, "vertex\n mov o0, c[i0.x]"},
    {"instance id index in version 3", 4, S, 0, "vertex 3\n mov o0, c[i0.x]"},
    {"address register index relaxed", 5, R, 0, "vertex\n mov o0, c[x0.x]"},
    {"type 17 index relaxed", 5, R, 3642, "vertex\n mov o0, c[k0.x]"},
    {"two indirect constants", 1, S, 3625, "vertex\n add o0, c[a0.x], c[a1.x]"},
    {"both conditions indirect", 3, S, 3626, "vertex 2\n mov o0, a0\n ife c[a0.x], c[a1.x]\n mov t0, a0\n eif"},

    // Register bounds and read rules.
    {"temporary 7 at baselineConstrained", 0, S, 3661, "vertex\n mov t7, a0\n mov o0, t7"},
    {"temporary 7 at baseline", 1, S, 0, "vertex\n mov t7, a0\n mov o0, t7"},
    {"temporary 7 read unwritten at baseline", 1, S, 3647, "vertex\n mov o0, t7"},
    {"constant 128 in vertex", 1, S, 3659, "vertex\n mov o0, c128"},
    {"constant 28 in fragment", 1, S, 3659, "fragment\n mov o0, c28"},
    {"attribute 8", 1, S, 3658, "vertex\n mov o0, a8"},
    {"attribute 15 at standardExtended", 4, S, 0, "vertex 3\n mov o0, a15"},
    {"varying 8 at baseline", 1, S, 3657, "vertex\n mov o0, a0\n mov v8, a0"},
    {"vertex output 1", 1, S, 3660, "vertex\n mov o1, a0"},
    {"fragment output 1 at baseline", 1, S, 3660, "fragment\n mov o1, v0"},
    {"fragment output 3 at standard", 3, S, 0, "fragment 2\n mov o0, v0\n mov o3, v0"},
    {"attribute in fragment", 1, S, 3645, "fragment\n mov o0, a0"},
    {"read output", 1, S, 3646, "vertex\n mov o0, a0\n mov t0, o0"},
    {"read varying in vertex", 1, S, 3644, "vertex\n mov o0, v0"},
    {"instance id direct in version 1", 1, S, 0, "vertex\n mov o0, i0"},
    {"instance id in fragment", 1, S, 3788, "fragment\n mov o0, i0"},
    {"depth output read", 3, S, 3655, "fragment 2\n mov d0.x, v0\n mov o0, d0"},
    {"depth output read at baseline", 1, S, 3749, "fragment\n mov o0, d0"},
    {"depth output in vertex", 3, S, 3750, "vertex 2\n mov o0, a0\n mov d0.x, a0"},
    {"component read unwritten", 1, S, 3648, "vertex\n mov t0.xyz, a0\n mov o0, t0"},
    {"component read written", 1, S, 0, "vertex\n mov t0.xyz, a0\n mov o0, t0.xyzz"},
    {"relaxed fragment needs register only", 5, R, 0, "fragment\n mov t0.x, v0\n mov o0, t0"},
    {"relaxed vertex needs component", 5, R, 3648, "vertex\n mov t0.x, a0\n mov o0, t0"},
    {"matrix rows bounded", 1, S, 3659, "vertex\n m44 o0, a0, c125"},
    {"matrix rows in bounds", 1, S, 0, "vertex\n m44 o0, a0, c124"},
    {"matrix second operand swizzled", 1, S, 3689, "vertex\n m44 o0, a0, c0.xxxx"},
    {"matrix read tests first register", 1, S, 0, "vertex\n mov t0, a0\n m44 o0, a0, t0"},
    {"scalar condition swizzle", 3, S, 3703, "vertex 2\n mov o0, a0\n ife a0.xy, a1.x\n eif"},

    // Destinations.
    {"write attribute", 1, S, 3651, "vertex\n mov a0, a1"},
    {"write constant", 1, S, 3652, "vertex\n mov c0, a1"},
    {"write sampler", 1, S, 3649, "fragment\n mov s0, v0"},
    {"write instance id", 1, S, 3786, "vertex\n mov i0, a1"},
    {"write varying in fragment", 1, S, 3650, "fragment\n mov v0, v1"},
    {"fragment output mask xyz", 1, S, 3701, "fragment\n mov o0.xyz, v0"},
    {"fragment output twice", 1, S, 3744, "fragment\n mov o0, v0\n mov o0, v1"},
    {"vertex output in parts and twice", 1, S, 0, "vertex\n mov o0.xy, a0\n mov o0.zw, a0\n mov o0, a1"},
    {"depth mask xy", 3, S, 3756, "fragment 2\n mov o0, v0\n mov d0.xy, v0"},
    {"depth mask x", 3, S, 0, "fragment 2\n mov o0, v0\n mov d0.x, v0"},
    {"zero write mask", 1, S, 3653, "vertex\n mov t0, a0\n mov @0x02000000, a0\n mov o0, a0"},
    {"write mask above 15", 1, S, 3654, "vertex\n mov @0x02100000, a0"},
    {"destination type 8", 1, S, 3655, "vertex\n mov @0x08000F00, a0"},
    {"destination type 18 strict", 1, S, 3654, "vertex\n mov r0, a0"},
    {"destination type 18 relaxed", 5, R, 0, "vertex\n mov r0, a0\n mov o0, a0"},
    {"destination type 17 relaxed", 5, R, 3655, "vertex\n mov k0, a0"},
    {"nrm needs xyz", 1, S, 3628, "vertex\n mov o0, a0\n nrm t0, a0"},
    {"crs xyz", 1, S, 0, "vertex\n crs t0.xyz, a0, a1\n mov o0, a0"},
    {"m33 needs xyz", 1, S, 3628, "vertex\n m33 t0.xy, a0, c0\n mov o0, a0"},
    {"kil with destination", 1, S, 3627, "fragment\n mov t0, v0\n kil dst=t0, t0.x\n mov o0, v0"},

    // Constants as sources.
    {"rcp of a constant", 1, S, 3625, "vertex\n rcp t0, c0\n mov o0, a0"},
    {"rcp of a constant relaxed", 5, R, 0, "vertex\n rcp t0, c0\n mov o0, a0"},
    {"mov of a constant", 1, S, 0, "vertex\n mov o0, c0"},
    {"add of two constants", 1, S, 3625, "vertex\n add o0, c0, c1"},
    {"add of two constants relaxed", 5, R, 3625, "vertex\n add o0, c0, c1"},
    {"ife of two constants", 3, S, 0, "vertex 2\n mov o0, a0\n ife c0.x, c1.x\n mov t0, a0\n eif"},

    // Conditionals.
    {"ife then eif", 3, S, 3748, "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n eif"},
    {"els then eif", 3, S, 3748, "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n eif"},
    {"eif at depth 0", 3, S, 3623, "vertex 2\n mov o0, a0\n eif"},
    {"els at depth 0", 3, S, 3752, "vertex 2\n mov o0, a0\n els"},
    {"second els", 3, S, 3752,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n mov t0, a0\n els\n mov t0, a0\n eif"},
    {"open block at end", 3, S, 3739, "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0"},
    {"same condition sources", 3, S, 3758, "vertex 2\n mov o0, a0\n ife a0.x, a0.x\n mov t0, a0\n eif"},
    {"same compare sources", 3, S, 3758, "vertex 2\n sge t0, a0, a0\n mov o0, a0"},
    {"same compare sources at baseline", 1, S, 0, "vertex\n sge t0, a0, a0\n mov o0, a0"},
    {"fifth nested ife", 3, S, 3624,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n ife a0.x, a1.x\n ife a0.x, a1.x\n ife a0.x, a1.x\n ife a0.x, a1.x"},
    {"four nested blocks", 3, S, 0,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n ife a0.x, a1.x\n ife a0.x, a1.x\n ife a0.x, a1.x\n mov t0, a0\n"
     " eif\n mov t0, a0\n eif\n mov t0, a0\n eif\n mov t0, a0\n eif"},
    {"output inside block", 3, S, 3751, "vertex 2\n ife a0.x, a1.x\n mov o0, a0\n eif"},
    {"depth output inside block", 3, S, 3751, "fragment 2\n mov o0, v0\n ife v0.x, v1.x\n mov d0.x, v0\n eif"},
    {"ddx inside block", 3, S, 3742, "fragment 2\n mov o0, v0\n ife v0.x, v1.x\n ddx t0, v0\n eif"},
    {"tex inside block from temporary", 3, S, 3741,
     "fragment 2\n mov t0, v0\n ife v0.x, v1.x\n tex t1, t0, s0<2d>\n eif\n mov o0, v0"},
    {"tex inside block from varying", 3, S, 0,
     "fragment 2\n ife v0.x, v1.x\n tex t1, v0, s0<2d>\n eif\n mov o0, v0"},
    // Written state across branches.
    {"depth 1: if write readable in else", 3, S, 0,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n mov t1, t0\n eif"},
    {"depth 1: if write readable after eif with els", 3, S, 0,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n mov t1, a0\n eif\n mov t2, t0"},
    {"without els: block writes do not count after", 3, S, 3647,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t0, a0\n eif\n mov t2, t0"},
    {"nested: written in one branch does not count after", 3, S, 3647,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t5, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n mov t1, a0\n eif\n"
     " mov t2, t0\n eif"},
    {"nested: written in both branches counts after", 3, S, 0,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t5, a0\n ife a0.x, a1.x\n mov t0, a0\n els\n mov t0, a1\n eif\n"
     " mov t2, t0\n eif"},
    {"outer else write readable in nested if", 3, S, 0,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t5, a0\n els\n mov t3, a0\n ife a0.x, a1.x\n mov t1, t3\n"
     " eif\n eif"},
    {"outer else write unreadable in nested else", 3, S, 3647,
     "vertex 2\n mov o0, a0\n ife a0.x, a1.x\n mov t5, a0\n els\n mov t3, a0\n ife a0.x, a1.x\n mov t1, a0\n"
     " els\n mov t1, t3\n eif\n eif"},

    // Samplers.
    {"tex 2d", 1, S, 0, "fragment\n tex t0, v0, s0<2d,linear,miplinear,repeat>\n mov o0, t0"},
    {"tex sampler 8 at baseline", 1, S, 3656, "fragment\n tex t0, v0, s8<2d>\n mov o0, t0"},
    {"tex sampler 15 at standard", 3, S, 0, "fragment 2\n tex t0, v0, s15<2d>\n mov o0, t0"},
    {"sampler as source 1", 1, S, 3638, "fragment\n mov t0, s0<2d>\n mov o0, v0"},
    {"sampler position holding varying", 1, S, 3693, "fragment\n tex t0, v0, v1\n mov o0, t0"},
    {"sampler in vertex program", 1, S, 3622, "vertex\n tex t0, a0, s0<2d>"},
    {"cube needs clamp", 1, S, 3662, "fragment\n tex t0, v0, s0<cube,repeat>\n mov o0, t0"},
    {"cube clamp", 1, S, 0, "fragment\n tex t0, v0, s0<cube,clamp>\n mov o0, t0"},
    {"dimension 2", 1, S, 3664, "fragment\n tex t0, v0, s0<dim=2>\n mov o0, t0"},
    {"filter 6", 1, S, 3665, "fragment\n tex t0, v0, s0<filter=6>\n mov o0, t0"},
    {"anisotropic in fragment", 1, S, 0, "fragment\n tex t0, v0, s0<filter=3>\n mov o0, t0"},
    {"mipmap 3", 1, S, 3666, "fragment\n tex t0, v0, s0<mip=3>\n mov o0, t0"},
    {"wrapping 4", 1, S, 3667, "fragment\n tex t0, v0, s0<wrap=4>\n mov o0, t0"},
    {"special flag 4", 1, S, 0, "fragment\n tex t0, v0, s0<flags=4>\n mov o0, t0"},
    {"special flag 8 strict", 1, S, 3668, "fragment\n tex t0, v0, s0<flags=8>\n mov o0, t0"},
    {"special flag 8 relaxed", 5, R, 0, "fragment\n tex t0, v0, s0<flags=8>\n mov o0, t0"},
    {"special flag 1", 5, R, 3668, "fragment\n tex t0, v0, s0<flags=1>\n mov o0, t0"},
    {"format and bias unchecked", 1, S, 0, "fragment\n tex t0, v0, s0<format=9,bias=200,b24=7>\n mov o0, t0"},
    {"sampler reused with other wrapping", 1, S, 3696,
     "fragment\n tex t0, v0, s0<repeat>\n tex t1, v0, s0<clamp>\n mov o0, t0"},
    {"sampler reused with other special flags", 1, S, 0,
     "fragment\n tex t0, v0, s0<repeat>\n tex t1, v0, s0<repeat,flags=4>\n mov o0, t0"},
    {"sampler reused with other bias", 1, S, 3696,
     "fragment\n tex t0, v0, s0<bias=1>\n tex t1, v0, s0<bias=2>\n mov o0, t0"},
    {"tld version 4 under enhanced", 5, S, 0, "vertex 4\n tld t0, a0, s0<2d>\n mov o0, t0"},
    {"tld in fragment", 5, S, 3803, "fragment 4\n tld t0, v0, s0<2d>\n mov o0, t0"},
    {"tld version 3 under standardExtended", 4, S, 3637, "vertex 3\n tld t0, a0, s0<2d>\n mov o0, t0"},
    {"tld version 3 under enhanced", 5, S, 3805, "vertex 3\n tld t0, a0, s0<2d>\n mov o0, t0"},
    {"tld sampler 4", 5, S, 3656, "vertex 4\n tld t0, a0, s4<2d>\n mov o0, t0"},
    {"tld anisotropic", 5, S, 3804, "vertex 4\n tld t0, a0, s0<filter=2>\n mov o0, t0"},
    {"tld anisotropic with flag 4", 5, S, 0, "vertex 4\n tld t0, a0, s0<filter=2,flags=4>\n mov o0, t0"},
    {"tex indirect coordinate", 1, S, 3639, "fragment\n tex t0, c[v0.x], s0<2d>\n mov o0, t0"},
};

// Holds no state of its own; the base class hands the current Row to the test through GetParam,
// and each row gets a fresh fixture.
class ZeklValidatorTable : public ::testing::TestWithParam<Row> {};

// Runs the validator twice on the same bytes. The first call has an owner and shows whether the
// row's number is right; the second has none and must reach the same verdict, so reporting cannot
// influence validation.
TEST_P(ZeklValidatorTable, AcceptsOrRejectsWithItsError) {
  const Row& row = GetParam();
  const std::vector<uint8_t> program = assembleZekl(row.source);
  test::RecordingOwner owner;
  ZeklValidationError record = test::recordFor(owner);
  // Byte 6 of the program holds the shader type, and 1 means fragment. The size is tested first,
  // since reading program[6] needs at least 7 bytes. Any other type byte falls to vertex; the name
  // serves the message texts.
  const char* kind = program.size() > 6 && program[6] == 1 ? "fragment" : "vertex";
  const bool ok = validateZeklProgram(program.data(), program.size(), row.mode, row.level, record, kind);
  if (row.error == 0) {
    EXPECT_TRUE(ok) << "rejected with " << record.number << ": " << zeklErrorMessage(record);
    EXPECT_TRUE(owner.numbers.empty());
  } else {
    EXPECT_FALSE(ok);
    // ASSERT rather than EXPECT, because numbers[0] in the next check needs an element. A size of
    // 2 fails as well: validation has to stop at the first error instead of collecting them.
    ASSERT_EQ(owner.numbers.size(), 1u) << "accepted";
    EXPECT_EQ(owner.numbers[0], row.error) << zeklErrorMessage(record);
  }
  // Without an owner the verdict is the same and nothing is recorded.
  ZeklValidationError silent;
  EXPECT_EQ(validateZeklProgram(program.data(), program.size(), row.mode, row.level, silent, nullptr), ok);
  // Stays 0 for rejected rows too. "opcode 47" returns false here with number 0, so a caller
  // without an owner has the return value alone to go by and must not read 0 as acceptance.
  EXPECT_EQ(silent.number, 0);
}

// Builds the suffix googletest shows for a row. Such names may hold letters, digits and
// underscores and must be unique, so other characters become one underscore each and the index is
// appended. The first row, "one mov", becomes one_mov_0; a colon followed by a space gives two
// underscores.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) {
    // The cast matters where char is signed: isalnum is undefined for negative values other than
    // EOF.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  // The index counts from 0 in table order, so inserting a row renames the tests after it, and a
  // filter on a full name has to change too.
  return name + "_" + std::to_string(info.index);
}

// ValuesIn copies the rows; the copies stay valid because name and source point to string
// literals. The first test's full name is
// Programs/ZeklValidatorTable.AcceptsOrRejectsWithItsError/one_mov_0.
INSTANTIATE_TEST_SUITE_P(Programs, ZeklValidatorTable, ::testing::ValuesIn(kRows), rowName);

TEST(ZeklValidator, LengthBoundaryIs31Bytes) {
  std::vector<uint8_t> program = assembleZekl("vertex\n mov o0, a0");
  // Pins the size of the smallest program, a header and one token. If the assembler's output grew,
  // 30 below would no longer be one byte short, so the test stops here.
  ASSERT_EQ(program.size(), 31u);
  ZeklValidationError silent;
  EXPECT_TRUE(validateZeklProgram(program.data(), program.size(), S, 1, silent, nullptr));
  test::RecordingOwner owner;
  ZeklValidationError record = test::recordFor(owner);
  // One byte short of the full program. The buffer still holds all 31 bytes; the length argument
  // is what differs from the accepted call.
  EXPECT_FALSE(validateZeklProgram(program.data(), 30, S, 1, record, "vertex"));
  ASSERT_EQ(owner.numbers, std::vector<int>{3615});
  EXPECT_EQ(zeklErrorMessage(record), "ZEKL validation failed: Program size below minimum length for vertex program.");
  // Null data is refused whatever length comes with it. The 100 is above the minimum, so the
  // refusal cannot come from the length check, and the owner gets no second number.
  EXPECT_FALSE(validateZeklProgram(nullptr, 100, S, 1, record, "vertex"));
  EXPECT_EQ(owner.numbers.size(), 1u);
}

// Compares complete texts, so the arguments put into them are checked as well. Tokens and source
// operands count from 1: the second instruction is token 2, and the sampler of tex, written after
// the coordinate, is source operand 2.
TEST(ZeklValidator, MessagesCarryTheirArguments) {
  struct Case {
    const char* source;
    int level;
    // Given by hand to match the first word of the source, since the message prints this argument,
    // as in "of vertex program".
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"vertex 5\n mov o0, a0", 5, "vertex", "ZEKL validation failed: Bad ZEKL version for vertex program. Current version is 4."},
      {"vertex 2\n mov o0, a0", 1, "vertex",
       "The requested ZEKL version (2) is not valid under the Context3D profile. For example ZEKL version 2 requires "
       "standard profile."},
      {"vertex\n mov o0, a0\n op50 o0, a0", 1, "vertex",
       "ZEKL validation failed: Invalid opcode, value out of range: 50 at token 2 of vertex program."},
      {"vertex\n kil a0.x", 1, "vertex",
       "ZEKL validation failed: Opcode kil only allowed in fragment programs at token 1 of vertex program."},
      {"fragment\n mov o0, v0\n mov o0, a0", 1, "fragment",
       "ZEKL validation failed: Attribute registers can only be read in vertex programs for source operand 1 at token 2 "
       "of fragment program."},
      {"fragment\n tex t0, v0, s0<mip=7>", 1, "fragment",
       "ZEKL validation failed: Unknown mipmap mode in sampler: 7 for source operand 2 at token 1 of fragment program."},
      {"vertex\n rcp t0, c0", 1, "vertex",
       "ZEKL validation failed: Bad ZEKL source operands. Both are constants (this must be precomputed) at token 1 of "
       "vertex program."},
      {"vertex\n mov c0, a0", 1, "vertex",
       "ZEKL validation failed: Constant registers can not be written to for destination operand at token 1 of vertex "
       "program."},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> program = assembleZekl(c.source);
    test::RecordingOwner owner;
    ZeklValidationError record = test::recordFor(owner);
    // Has to be set before validation. With it the error stays in the record, where its message
    // can be read before anything is raised; the verdict is still false.
    record.deferred = true;
    EXPECT_FALSE(validateZeklProgram(program.data(), program.size(), S, c.level, record, c.kind));
    EXPECT_TRUE(owner.numbers.empty()) << "a deferred record raises nothing";
    EXPECT_EQ(zeklErrorMessage(record), c.message) << c.source;
    // Hands the stored error to the owner, which has received nothing until now.
    raiseZeklError(record);
    EXPECT_EQ(owner.numbers.size(), 1u);
  }
}

// Tests both sides of the limit: exactly maxTokens is accepted in strict mode, one more is refused
// with 3629, and relaxed mode accepts that longer program.
TEST(ZeklValidator, TokenLimitIsInclusiveAndStrictOnly) {
  for (int level : {1, 3}) {
    // Read from the limits table by level, so the test follows a change of the limit instead of
    // pinning its value.
    const uint32_t max = ZEKL_LIMITS[level].maxTokens;
    // The program's version rises with the level. Version 2 cannot serve for both, as level 1
    // refuses it with 3725.
    std::string text = level == 1 ? "vertex\n" : "vertex 2\n";
    // Repeating one instruction works because a vertex program may write o0 again, as the row
    // "vertex output in parts and twice" shows. In a fragment program the second write would give
    // 3744 and hide the limit.
    for (uint32_t i = 0; i < max; ++i) text += " mov o0, a0\n";
    std::vector<uint8_t> program = assembleZekl(text);
    ZeklValidationError silent;
    EXPECT_TRUE(validateZeklProgram(program.data(), program.size(), S, level, silent, nullptr));
    program = assembleZekl(text + " mov o0, a0\n");
    test::RecordingOwner owner;
    ZeklValidationError record = test::recordFor(owner);
    EXPECT_FALSE(validateZeklProgram(program.data(), program.size(), S, level, record, "vertex"));
    ASSERT_EQ(owner.numbers, std::vector<int>{3629});
    // The record carries the actual token count, not the limit. max is unsigned, so the sum is
    // cast to a signed value for the comparison.
    EXPECT_EQ(record.intArg, int32_t(max + 1));
    EXPECT_TRUE(validateZeklProgram(program.data(), program.size(), R, level, silent, nullptr));
  }
}

TEST(ZeklValidator, ValidationLevelsOfProfiles) {
  // Indexed by profile number. Profiles 1 and 2 share level 1, so from 2 on the level is one less
  // than the profile: profile 3 gives 2 and profile 6 gives 5.
  const int expected[] = {0, 1, 1, 2, 3, 4, 5};
  for (int profile = 0; profile < 7; ++profile) EXPECT_EQ(zeklValidationLevel(profile), expected[profile]);
  // Numbers outside 0 to 6 are expected to give level 1, not the lowest level 0; -1 and 7 are the
  // nearest on each side.
  EXPECT_EQ(zeklValidationLevel(-1), 1);
  EXPECT_EQ(zeklValidationLevel(7), 1);
}

// Two rules can refuse these destinations, and the number tells which came first: 3655 for the
// type bound, 3654 for the reserved bits. Type 16 gives 3655 and type 17 gives 3654, so swapping
// the two checks in the validator would show here.
TEST(ZeklValidator, DestinationTypesMeetBoundsBeforeReservedBits) {
  // In strict mode a destination of types 17-19 or 22 passes the bound and meets the reserved-bit rule; other
  // types at 16 and above fail the bound first.
  for (uint32_t type = 8; type < 32; ++type) {
    // The type sits in bits 24 and up, and 0x0F0000 is a full write mask, so neither a zero mask
    // nor one above 15 can cause the error. Type 17 gives 285212672 + 983040 = 286195712, written
    // in decimal after the @.
    const std::string text = "vertex\n mov @" + std::to_string((type << 24) | 0x0F0000u) + ", a0";
    const std::vector<uint8_t> program = assembleZekl(text);
    test::RecordingOwner owner;
    ZeklValidationError record = test::recordFor(owner);
    EXPECT_FALSE(validateZeklProgram(program.data(), program.size(), S, 1, record, "vertex"));
    // The row "destination type 18 strict" agrees, as mov to r0 gives 3654 there. The split holds
    // for strict mode; in relaxed mode the table expects 3655 for type 17 and acceptance for type
    // 18.
    const bool internal = type == 17 || type == 18 || type == 19 || type == 22;
    ASSERT_EQ(owner.numbers.size(), 1u);
    EXPECT_EQ(owner.numbers[0], internal ? 3654 : 3655) << "type " << type;
  }
}

}  // namespace
}  // namespace qz::gpu3d
