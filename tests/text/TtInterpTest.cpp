// TrueType interpreter: small programs run directly on a zone, with the
// expected stack results (stored through WS), storage, CVT and points, and the
// error and budget cases, each of which must stop cleanly with its code.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/text/TtZoneArrays.h"
#include "text/fonts/engine/internal/TtInterp.h"
#include "text/fonts/engine/internal/TtOpcodes.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t E(TtInterpError e) { return ttErrorCode(e); }

using test::ZoneArrays;

// A glyph zone of 24 points, a twilight zone of 8, and a size whose font units equal 26.6 units.
struct Harness {
  Harness() : glyph(24, 4), twilight(8, 4), stack(64), storage(16), cvt(10), fdefs(8), idefs(2) {
    maxp.maxStorage = 16;
    maxp.maxFunctionDefs = 8;
    maxp.maxInstructionDefs = 2;
    maxp.maxStackElements = 64;
    maxp.maxContours = 4;
    maxp.maxTwilightPoints = 8;
    std::memset(&state, 0, sizeof(state));
    initSizeState(&state, storage.data(), cvt.data(), fdefs.data(), idefs.data(), nullptr, stack.data(), maxp,
                  static_cast<uint16_t>(cvt.size()), nullptr, 0, nullptr, 0);
    setDefaultGraphicsState(&state, 92682);
    state.currentState = state.defaultState;
    setSize(12);
    twilight.zone.contourCount = 1;
    twilight.ends[0] = 7;
    for (auto& f : fdefs) f.program = kTtGlyphProgram;
  }
  // Units per em = 64 * ppem, so one font unit is one 26.6 unit.
  void setSize(int ppem) {
    state.ppem = static_cast<uint16_t>(ppem);
    state.pointSize = static_cast<uint16_t>(ppem);
    state.xScale = state.yScale = state.unroundedXScale = state.unroundedYScale = ppem << 16;
    TtScaler s = makeTtScaler(ppem << 16, static_cast<uint32_t>(64 * ppem));
    state.cvtScaler = state.fontXScaler = state.fontYScaler = state.unroundedXScaler = state.unroundedYScaler = s;
    state.stretchX = state.stretchY = 0x10000;
    state.uniformScale = 1;
  }
  int32_t fpgm(const Bytes& code) {
    fontProgram = code;
    state.fontProgram = fontProgram.empty() ? nullptr : fontProgram.data();
    state.fontProgramLength = static_cast<uint32_t>(fontProgram.size());
    return runFontProgram(&twilight.zone, &glyph.zone, &state, &options);
  }
  int32_t prep(const Bytes& code) {
    cvtProgram = code;
    state.cvtProgram = cvtProgram.empty() ? nullptr : cvtProgram.data();
    state.cvtProgramLength = static_cast<uint32_t>(cvtProgram.size());
    return runControlValueProgram(&twilight.zone, &glyph.zone, &state, &options);
  }
  int32_t run(const Bytes& code) {
    glyphCode = code;
    return runGlyphProgram(&twilight.zone, &glyph.zone, glyphCode.data(), glyphCode.data() + glyphCode.size(), &state,
                           &options)
        .error;
  }
  ZoneArrays glyph, twilight;
  std::vector<int32_t> stack, storage;
  std::vector<F26Dot6> cvt;
  std::vector<TtFunctionDef> fdefs;
  std::vector<TtInstructionDef> idefs;
  TtMaxProfile maxp{};
  TtSizeState state;
  TtRunOptions options{kTtModeMono, 1, 1, 0};
  Bytes fontProgram, cvtProgram, glyphCode;
};

// PUSHB/PUSHW for a list of values (words when any is outside 0..255).
Bytes push(std::initializer_list<int32_t> values) {
  bool words = false;
  for (int32_t v : values) words |= v < 0 || v > 255;
  Bytes out;
  out.push_back(words ? 0x41 : 0x40);
  out.push_back(static_cast<uint8_t>(values.size()));
  for (int32_t v : values) {
    if (words) out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- stack and arithmetic: storage[0] receives the top of the stack ----

struct StackCase {
  const char* name;
  Bytes code;  // runs after "PUSHB 0" (the storage index); ends with the result on top
  int32_t expected;
};

class TtStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(TtStackTest, ComputesTopOfStack) {
  Harness h;
  const StackCase& c = GetParam();
  Bytes code = cat({push({0}), c.code, {0x42}});
  ASSERT_EQ(h.run(code), 0) << c.name;
  EXPECT_EQ(h.storage[0], c.expected) << c.name;
}

const StackCase kStackCases[] = {
    {"add", cat({push({5, 7}), {0x60}}), 12},
    {"sub", cat({push({5, 7}), {0x61}}), -2},
    {"pushw sign-extends", cat({push({-3}), {}}), -3},
    {"mul 26.6", cat({push({128, 96}), {0x63}}), 192},
    {"div 26.6", cat({push({64, 128}), {0x62}}), 32},
    {"div truncates toward zero", cat({push({-1, 3}), {0x62}}), -21},
    {"div saturates", cat({push({0x2000, 0x4000}), {0x63}, push({0x4000}), {0x63}, push({1}), {0x62}}), 0x7FFFFFFF},
    {"dup", cat({push({9}), {0x20, 0x60}}), 18},
    {"swap", cat({push({1, 2}), {0x23, 0x61}}), 1},
    {"depth", {0x24}, 1},
    {"cindex 0 copies k", cat({push({7, 0}), {0x25, 0x60}}), 7},
    {"cindex 2", cat({push({7, 8, 2}), {0x25, 0x60, 0x60}}), 22},
    {"mindex 2", cat({push({7, 8, 2}), {0x26, 0x61}}), 1},
    {"mindex 0 leaves k", cat({push({7, 8, 0}), {0x26, 0x60, 0x60}}), 15},
    {"roll", cat({push({1, 2, 4}), {0x8A, 0x61, 0x61}}), -1},
    {"clear keeps nothing", cat({push({1, 2}), {0x22}, push({0, 5})}), 5},
    {"lt", cat({push({1, 2}), {0x50}}), 1},
    {"gteq", cat({push({1, 2}), {0x53}}), 0},
    {"eq", cat({push({2, 2}), {0x54}}), 1},
    {"and", cat({push({2, 0}), {0x5A}}), 0},
    {"or", cat({push({2, 0}), {0x5B}}), 1},
    {"not", cat({push({0}), {0x5C}}), 1},
    {"abs", cat({push({-70}), {0x64}}), 70},
    {"neg", cat({push({70}), {0x65}}), -70},
    {"floor", cat({push({-70}), {0x66}}), -128},
    {"ceiling", cat({push({70}), {0x67}}), 128},
    {"max", cat({push({-4, 3}), {0x8B}}), 3},
    {"min", cat({push({-4, 3}), {0x8C}}), -4},
    {"odd of 96 under round down", cat({{0x7D}, push({96}), {0x56}}), 0},
    {"even of 96 under round down", cat({{0x7D}, push({96}), {0x57}}), 1},
    {"round to grid", cat({push({-95}), {0x68}}), -64},
    {"round to half grid", cat({{0x19}, push({10}), {0x68}}), 32},
    {"round to double grid", cat({{0x3D}, push({50}), {0x68}}), 64},
    {"round up", cat({{0x7C}, push({1}), {0x68}}), 64},
    {"round down", cat({{0x7D}, push({127}), {0x68}}), 64},
    {"round off", cat({{0x7A}, push({37}), {0x68}}), 37},
    {"super round period 1 phase 0 threshold 1/2", cat({push({0x48}), {0x76}, push({95}), {0x68}}), 64},
    {"super round period 1/2", cat({push({0x08}), {0x76}, push({40}), {0x68}}), 32},
    {"super round 45", cat({push({0x48}), {0x77}, push({100}), {0x68}}), 91},
    {"if true", cat({push({1}), {0x58}, push({5}), {0x1B}, push({6}), {0x59}}), 5},
    {"if false", cat({push({0}), {0x58}, push({5}), {0x1B}, push({6}), {0x59}}), 6},
    {"nested if skipped", cat({push({0}), {0x58, 0x58, 0x1B, 0x59}, push({5}), {0x1B}, push({6}), {0x59}}), 6},
    {"jmpr forward", cat({push({4}), {0x1C}, push({1}), push({2})}), 2},
    {"jrof taken", cat({push({4, 0}), {0x79}, push({1}), push({2})}), 2},
    {"jrot not taken", cat({push({5, 0}), {0x78}, push({2})}), 2},
    {"getinfo version", cat({push({1}), {0x88}}), 37},
    {"mppem", {0x4B}, 12},
    {"mps", {0x4C}, 12},
    {"gpv after spvfs", cat({push({0x1000, 0}), {0x0A, 0x0C, 0x21}}), 0x1000},
    {"rcvt beyond the table below 256 reads 0", cat({push({200}), {0x45}}), 0},
    {"wcvtp then rcvt", cat({push({3, 77}), {0x44}, push({3}), {0x45}}), 77},
    {"wcvtf scales font units", cat({push({3, 640}), {0x70}, push({3}), {0x45}}), 640},
    {"ws then rs", cat({push({5, 33}), {0x42}, push({5}), {0x43}}), 33},
};

INSTANTIATE_TEST_SUITE_P(Table, TtStackTest, ::testing::ValuesIn(kStackCases));

// ---- errors: each stops the run with its code and never reads outside its arrays ----

struct ErrorCase {
  const char* name;
  Bytes code;
  int32_t error;
};

class TtErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TtErrorTest, StopsWithCode) {
  Harness h;
  const ErrorCase& c = GetParam();
  EXPECT_EQ(h.run(c.code), c.error) << c.name;
  EXPECT_TRUE(h.options.status & kTtStatusGlyphProgramError) << c.name;
}

const ErrorCase kErrorCases[] = {
    {"pop of empty stack", {0x21}, E(TtInterpError::StackUnderflow)},
    {"swap with one entry", cat({push({1}), {0x23}}), E(TtInterpError::StackUnderflow)},
    {"push past the stack end", cat({{0x40, 65}, Bytes(65, 1)}), E(TtInterpError::StackOverflow)},
    {"truncated npushw", {0x41, 3, 0, 1}, E(TtInterpError::TruncatedInstruction)},
    {"truncated pushb count", {0x40}, E(TtInterpError::TruncatedInstruction)},
    {"div by zero", cat({push({1, 0}), {0x62}}), E(TtInterpError::DivideByZero)},
    {"cindex outside the stack", cat({push({5}), {0x25}}), E(TtInterpError::BadStackIndex)},
    {"mindex negative", cat({push({-1}), {0x26}}), E(TtInterpError::BadStackIndex)},
    {"ws index past storage", cat({push({16, 1}), {0x42}}), E(TtInterpError::BadStorageIndex)},
    {"rs negative index", cat({push({-1}), {0x43}}), E(TtInterpError::BadStorageIndex)},
    {"rcvt 256", cat({push({256}), {0x45}}), E(TtInterpError::BadCvtIndex)},
    {"wcvtp past the table", cat({push({10, 1}), {0x44}}), E(TtInterpError::BadCvtIndex)},
    {"wcvtf negative", cat({push({-1, 1}), {0x70}}), E(TtInterpError::BadCvtIndex)},
    {"szp0 2", cat({push({2}), {0x13}}), E(TtInterpError::BadZone)},
    {"mdap point past the zone", cat({push({24}), {0x2E}}), E(TtInterpError::BadPointIndex)},
    {"mdap negative point", cat({push({-1}), {0x2F}}), E(TtInterpError::BadPointIndex)},
    {"miap cvt index past the table", cat({push({0, 10}), {0x3E}}), E(TtInterpError::BadCvtIndex)},
    {"mirp bad rp0", cat({push({30}), {0x10}, push({1, 0}), {0xE0}}), E(TtInterpError::BadPointIndex)},
    {"ip with rp2 outside", cat({push({99}), {0x12}, push({1}), {0x39}}), E(TtInterpError::BadPointIndex)},
    {"shc contour past count", cat({push({3}), {0x34}}), E(TtInterpError::BadContourIndex)},
    {"shz zone 2", cat({push({2}), {0x36}}), E(TtInterpError::BadZone)},
    {"deltap point outside", cat({push({0x30, 40, 1}), {0x5D}}), E(TtInterpError::BadPointIndex)},
    {"deltap short of pairs", cat({push({1, 2}), {0x5D}}), E(TtInterpError::StackUnderflow)},
    {"deltac cvt outside", cat({push({0x30, 11, 1}), {0x73}}), E(TtInterpError::BadCvtIndex)},
    {"jump before start", cat({push({-10}), {0x1C}}), E(TtInterpError::JumpBeforeStart)},
    {"if without eif", cat({push({0}), {0x58}}), E(TtInterpError::MissingEif)},
    {"else as the last byte", cat({push({0}), {0x58, 0x1B}}), E(TtInterpError::MissingEif)},
    {"call of a missing function", cat({push({3}), {0x2B}}), E(TtInterpError::UndefinedFunction)},
    {"call past the function table", cat({push({8}), {0x2B}}), E(TtInterpError::BadFunctionNumber)},
    {"loopcall negative function", cat({push({1, -1}), {0x2A}}), E(TtInterpError::BadFunctionNumber)},
    {"fdef in a glyph program", cat({push({0}), {0x2C, 0x2D}}), E(TtInterpError::FdefInGlyphProgram)},
    {"idef in a glyph program", cat({push({0x90}), {0x89, 0x2D}}), E(TtInterpError::IdefInGlyphProgram)},
    {"endf outside a body", {0x2D}, E(TtInterpError::UnknownInstruction)},
    {"nround", cat({push({1}), {0x6C}}), E(TtInterpError::UnknownInstruction)},
    {"fliprgoff", cat({push({1, 2}), {0x82}}), E(TtInterpError::UnknownInstruction)},
    {"sangw", {0x7E}, E(TtInterpError::UnknownInstruction)},
    {"aa", {0x7F}, E(TtInterpError::UnknownInstruction)},
    {"debug", {0x4F}, E(TtInterpError::UnknownInstruction)},
    {"undefined opcode", {0x8F}, E(TtInterpError::UnknownInstruction)},
};

INSTANTIATE_TEST_SUITE_P(Table, TtErrorTest, ::testing::ValuesIn(kErrorCases));

// The dispatch loop checks every instruction's stack against the opcode table before it runs: one entry
// short is an underflow, a full stack an overflow for the instructions that grow it, and exactly the table's
// entries never underflow (an instruction reading more than the table says would read below the stack).
TEST(TtInterpTest, OpcodeTableDrivesTheStackChecks) {
  auto pushed = [](int n) {
    return n > 0 ? cat({{0x40, static_cast<uint8_t>(n)}, Bytes(static_cast<size_t>(n), 1)}) : Bytes{};
  };
  for (int op = 0; op < 256; ++op) {
    const TtOpcodeInfo& info = ttOpcodeInfo(static_cast<uint8_t>(op));
    EXPECT_LE(info.first, op) << info.name;
    if (info.use == TtStackUse::Inline || info.use == TtStackUse::Refused || info.use == TtStackUse::Defined) continue;
    if (info.pops > 0) {
      Harness h;
      EXPECT_EQ(h.run(cat({pushed(info.pops - 1), {static_cast<uint8_t>(op)}})), E(TtInterpError::StackUnderflow))
          << info.name;
    }
    if (info.use == TtStackUse::Fixed) {
      Harness h;
      EXPECT_NE(h.run(cat({pushed(info.pops), {static_cast<uint8_t>(op)}})), E(TtInterpError::StackUnderflow))
          << info.name;
    }
    if (info.pushes > info.pops) {
      Harness h;
      EXPECT_EQ(h.run(cat({pushed(64), {static_cast<uint8_t>(op)}})), E(TtInterpError::StackOverflow)) << info.name;
    }
  }
}

TEST(TtInterpTest, FlipRangeOutsideZoneFails) {
  Harness h;
  EXPECT_EQ(h.run(cat({push({1, 30}), {0x81}})), E(TtInterpError::BadPointIndex));
  EXPECT_EQ(h.run(cat({push({1, 5}), {0x81}})), 0);
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(h.glyph.on[p] & 1, 1);
}

// ---- budgets ----

TEST(TtInterpTest, JumpLoopStopsAtTheJumpBudget) {
  Harness h;
  // PUSHW -0 ; JMPR back onto the push: an endless loop of two instructions.
  Bytes code = {0xB8, 0xFF, 0xFD, 0x1C};  // PUSHW[0] -3, JMPR -> offset 0
  EXPECT_EQ(h.run(code), E(TtInterpError::TooManyJumps));
}

TEST(TtInterpTest, InstructionBudgetStopsLongRuns) {
  Harness h;
  h.state.jumpBudget = 1 << 30;
  h.state.instructionBudget = 5000;
  Bytes code = {0xB8, 0xFF, 0xFD, 0x1C};
  EXPECT_EQ(h.run(code), E(TtInterpError::InstructionBudgetExhausted));
}

TEST(TtInterpTest, TenMillionInstructionsStopAtTheRealBudget) {
  Harness h;
  // FDEF 0: 50 x (PUSHB 1; POP). FDEF 1: LOOPCALL 0 a thousand times. The glyph loops over 1 a thousand times:
  // far more than the budget, with no jumps at all.
  Bytes body0;
  for (int i = 0; i < 50; ++i) body0.insert(body0.end(), {0xB0, 0x01, 0x21});
  Bytes fpgm = cat({push({0}), {0x2C}, body0, {0x2D}, push({1}), {0x2C}, push({1000, 0}), {0x2A, 0x2D}});
  ASSERT_EQ(h.fpgm(fpgm), 0);
  EXPECT_EQ(h.run(cat({push({1000, 1}), {0x2A}})), E(TtInterpError::InstructionBudgetExhausted));
}

TEST(TtInterpTest, SelfCallingFunctionStopsAtTheDepthBudget) {
  Harness h;
  // fpgm: FDEF 0 { PUSHB 0; CALL } ENDF
  ASSERT_EQ(h.fpgm(cat({push({0}), {0x2C}, push({0}), {0x2B, 0x2D}})), 0);
  EXPECT_EQ(h.run(cat({push({0}), {0x2B}})), E(TtInterpError::CallTooDeep));
}

TEST(TtInterpTest, DeepButFiniteRecursionRuns) {
  Harness h;
  // FDEF 0: counts storage[1] down from its value, calling itself while it is positive.
  Bytes body = cat({push({1, 1}),
                    {0x43},
                    push({1}),
                    {0x61, 0x42},
                    push({1}),
                    {0x43},
                    push({0}),
                    {0x52, 0x58},
                    push({0}),
                    {0x2B, 0x59}});
  ASSERT_EQ(h.fpgm(cat({push({0}), {0x2C}, body, {0x2D}})), 0);
  EXPECT_EQ(h.run(cat({push({1, 98}), {0x42}, push({0}), {0x2B}})), 0);
  EXPECT_EQ(h.storage[1], 0);
  EXPECT_EQ(h.run(cat({push({1, 99}), {0x42}, push({0}), {0x2B}})), 0);
  EXPECT_EQ(h.run(cat({push({1, 100}), {0x42}, push({0}), {0x2B}})), E(TtInterpError::CallTooDeep));
}

TEST(TtInterpTest, FontProgramAllowsOnlyDefinitionsAtTopLevel) {
  Harness h;
  EXPECT_EQ(h.fpgm(cat({push({1, 2}), {0x60}})), E(TtInterpError::FontProgramInstruction));
  EXPECT_TRUE(h.options.status & kTtStatusSetupProgramError);
  Harness g;
  EXPECT_EQ(g.fpgm(cat({push({0}), {0x2C}})), E(TtInterpError::MissingEndf));
}

TEST(TtInterpTest, InstructionDefinitionRunsForItsOpcode) {
  Harness h;
  // IDEF 0x8F { PUSHB 0, 5; WS } ENDF
  ASSERT_EQ(h.fpgm(cat({push({0x8F}), {0x89}, push({0, 5}), {0x42, 0x2D}})), 0);
  EXPECT_EQ(h.run({0x8F}), 0);
  EXPECT_EQ(h.storage[0], 5);
  EXPECT_EQ(h.run({0x90}), E(TtInterpError::UnknownInstruction));
  // Redefining replaces in place; a third opcode exceeds maxInstructionDefs (2).
  EXPECT_EQ(h.fpgm(cat({push({0x8F}), {0x89, 0x2D}, push({0x90}), {0x89, 0x2D}, push({0x8F}), {0x89, 0x2D}})), 0);
  EXPECT_EQ(h.state.instructionDefCount, 2);
  EXPECT_EQ(h.fpgm(cat({push({0x8F}), {0x89, 0x2D}, push({0x90}), {0x89, 0x2D}, push({0x91}), {0x89, 0x2D}})),
            E(TtInterpError::TooManyIdefs));
  EXPECT_EQ(h.fpgm(cat({push({256}), {0x89, 0x2D}})), E(TtInterpError::BadOpcode));
}

TEST(TtInterpTest, AdvanceWidthInstructionOnlyInGlyphPrograms) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {100, 0}, {100, 100}, {10, 0}, {650, 0}});
  h.glyph.ends[0] = 2;  // points 3 and 4 are the phantom points 1 and 2
  EXPECT_EQ(h.run(cat({push({0}), {0x28, 0x42}})), 0);
  EXPECT_EQ(h.storage[0], 640);
  EXPECT_EQ(h.prep({0x28}), E(TtInterpError::InstructionNotAllowed));
}

TEST(TtInterpTest, SmallPpemRunsNothing) {
  Harness h;
  h.setSize(1);
  EXPECT_EQ(h.run({0x21}), 0);
}

TEST(TtInterpTest, ControlValueProgramStateBecomesTheDefault) {
  Harness h;
  // SMD 96, SDB 12, RTHG: glyph programs start from them.
  ASSERT_EQ(h.prep(cat({push({96}), {0x1A}, push({12}), {0x5E, 0x19}})), 0);
  EXPECT_EQ(h.state.defaultState.minimumDistance, 96);
  EXPECT_EQ(h.state.defaultState.deltaBase, 12);
  EXPECT_EQ(h.state.defaultState.roundState, TtRoundState::ToHalfGrid);
  // Instruction control bit 1 keeps the old defaults.
  Harness g;
  ASSERT_EQ(g.prep(cat({push({2, 2}), {0x8E}, push({10}), {0x1A}})), 0);
  EXPECT_EQ(g.state.defaultState.minimumDistance, 64);
}

TEST(TtInterpTest, InstctrlInhibitsGridFitting) {
  Harness h;
  ASSERT_EQ(h.prep(cat({push({1, 1}), {0x8E}})), 0);
  EXPECT_FALSE(instructionsEnabled(h.state));
  EXPECT_TRUE(h.options.status & kTtStatusHintingOff);
  // Glyph programs no longer run.
  EXPECT_EQ(h.run({0x21}), 0);
  // A glyph program cannot change the flags.
  Harness g;
  EXPECT_EQ(g.run(cat({push({1, 1}), {0x8E}})), 0);
  EXPECT_TRUE(instructionsEnabled(g.state));
}

TEST(TtInterpTest, ScanControlIsReported) {
  Harness h;
  h.glyphCode = cat({push({0x1FF}), {0x85}, push({4}), {0x8D}});
  TtGlyphRunResult r = runGlyphProgram(&h.twilight.zone, &h.glyph.zone, h.glyphCode.data(),
                                       h.glyphCode.data() + h.glyphCode.size(), &h.state, &h.options);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.scanControl, 0x1FF);
  EXPECT_EQ(r.scanType, 4);
  EXPECT_TRUE(r.scanChanged);
}

TEST(TtInterpTest, SloopZeroPopsNothing) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {64, 0}, {64, 64}});
  // SLOOP 0, SHPIX with only the amount on the stack: nothing moves, the loop is 1 again.
  EXPECT_EQ(h.run(cat({push({0}), {0x17}, push({64}), {0x38}, push({1, 32}), {0x38}})), 0);
  EXPECT_EQ(h.glyph.cx[0], 0);
  EXPECT_EQ(h.glyph.cx[1], 96);
}

TEST(TtInterpTest, VectorsFromLinesAndDotProduct) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {0, 0}, {100, 100}});
  // SPVTL of coincident points gives the x axis.
  EXPECT_EQ(h.run(cat({push({0, 1}), {0x06, 0x0C}, push({0}), {0x23, 0x42}, push({1}), {0x23, 0x42}})), 0);
  EXPECT_EQ(h.storage[0], 0);  // y
  EXPECT_EQ(h.storage[1], 0x4000);
  // SPVTL[1] of a diagonal line: (-y, x) normalised.
  EXPECT_EQ(h.run(cat({push({2, 0}), {0x07, 0x0C}, push({0}), {0x23, 0x42}, push({1}), {0x23, 0x42}})), 0);
  EXPECT_EQ(h.storage[0], 11585);
  EXPECT_EQ(h.storage[1], -11585);
}

// ---- points ----

TEST(TtInterpTest, MdapRoundsAndTouches) {
  Harness h;
  h.glyph.setPoints({{100, 30}});
  EXPECT_EQ(h.run(cat({push({0}), {0x2F}})), 0);
  EXPECT_EQ(h.glyph.cx[0], 128);
  EXPECT_EQ(h.glyph.touch[0], kTtTouchedX);
}

TEST(TtInterpTest, MirpUsesTheOriginalDistanceBeyondTheCutIn) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {300, 0}, {0, 0}});
  h.cvt[1] = 100;  // far from 300: the cut-in (68) rejects it
  EXPECT_EQ(h.run(cat({push({1, 1}), {0xE4}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 320);
  h.glyph.setPoints({{0, 0}, {300, 0}, {0, 0}});
  h.cvt[1] = 270;  // within the cut-in
  EXPECT_EQ(h.run(cat({push({1, 1}), {0xE4}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 256);
}

TEST(TtInterpTest, MdrpKeepsTheMinimumDistance) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {10, 0}});
  EXPECT_EQ(h.run(cat({push({1}), {0xCC}})), 0);  // min distance + round
  EXPECT_EQ(h.glyph.cx[1], 64);
  h.glyph.setPoints({{0, 0}, {-10, 0}});
  EXPECT_EQ(h.run(cat({push({1}), {0xCC}})), 0);
  EXPECT_EQ(h.glyph.cx[1], -64);
}

TEST(TtInterpTest, MiapInTwilightSetsBothPositions) {
  Harness h;
  h.cvt[2] = 200;
  EXPECT_EQ(h.run(cat({push({0}), {0x13}, push({3, 2}), {0x3F}})), 0);
  EXPECT_EQ(h.twilight.ox[3], 200);
  EXPECT_EQ(h.twilight.cx[3], 192);
}

TEST(TtInterpTest, IupShiftsAContourWithOneTouchedPoint) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  EXPECT_EQ(h.run(cat({push({1, 20}), {0x38, 0x31}})), 0);
  EXPECT_EQ(h.glyph.cx[0], 20);
  EXPECT_EQ(h.glyph.cx[1], 120);
  EXPECT_EQ(h.glyph.cx[2], 120);
  EXPECT_EQ(h.glyph.cx[3], 20);
}

TEST(TtInterpTest, IupInterpolatesBetweenTouchedPoints) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}, {-50, 0}});
  // Touch 0 (moved by +10) and 4 (moved by +50): 1..3 interpolate, 5 lies outside and shifts with 0.
  EXPECT_EQ(h.run(cat({push({0, 10}), {0x38}, push({4, 50}), {0x38, 0x31}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 10 + (50 * 240 + 100) / 200);
  EXPECT_EQ(h.glyph.cx[2], 10 + (100 * 240 + 100) / 200);
  EXPECT_EQ(h.glyph.cx[3], 10 + (150 * 240 + 100) / 200);
  EXPECT_EQ(h.glyph.cx[5], -40);
}

TEST(TtInterpTest, IpWithCoincidentReferencesKeepsOriginalDistance) {
  Harness h;
  h.glyph.setPoints({{100, 0}, {100, 0}, {164, 0}});
  // rp1 = rp2 = point 0 moved to 128; point 2 stays 64 from it.
  EXPECT_EQ(h.run(cat({push({0, 28}), {0x38}, push({0}), {0x11}, push({1}), {0x12}, push({2}), {0x39}})), 0);
  EXPECT_EQ(h.glyph.cx[2], 128 + 64 - 28 + 28);
}

TEST(TtInterpTest, IsectOfParallelLinesTakesTheMidpoints) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {100, 0}, {0, 64}, {100, 64}, {7, 7}});
  // a0 = 0, a1 = 1 (zp1); b0 = 2, b1 = 3 (zp0); p = 4.
  EXPECT_EQ(h.run(cat({push({4, 0, 1, 2, 3}), {0x0F}})), 0);
  EXPECT_EQ(h.glyph.cx[4], 50);
  EXPECT_EQ(h.glyph.cy[4], 32);
  // Crossing lines: the diagonal from (0,0) to (100,100) and the horizontal at y = 64.
  h.glyph.setPoints({{0, 0}, {100, 100}, {0, 64}, {100, 64}, {7, 7}});
  EXPECT_EQ(h.run(cat({push({4, 0, 1, 2, 3}), {0x0F}})), 0);
  EXPECT_EQ(h.glyph.cx[4], 64);
  EXPECT_EQ(h.glyph.cy[4], 64);
}

TEST(TtInterpTest, DeltaSelectsPpemAndStep) {
  Harness h;
  h.glyph.setPoints({{0, 0}, {0, 0}});
  // ppem 12, base 9: high nibble 3; step selector 8 is +1 step = 64 >> 3 = 8.
  EXPECT_EQ(h.run(cat({push({0x38, 1, 1}), {0x5D}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 8);
  // Pairs out of ppem order: the one after a higher ppem is skipped.
  h.glyph.setPoints({{0, 0}, {0, 0}});
  EXPECT_EQ(h.run(cat({push({0x48, 1, 0x38, 1, 2}), {0x5D}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 0);
}

TEST(TtInterpTest, DeltaBinarySearchFindsTheMatchingRun) {
  // Many ascending pairs: only the ppem-12 ones apply, wherever they fall.
  for (int count = 1; count <= 20; ++count) {
    for (int at = 0; at < count; ++at) {
      Harness h;
      h.glyph.setPoints({{0, 0}, {0, 0}});
      Bytes code;
      std::vector<int32_t> values;
      for (int i = 0; i < count; ++i) {
        int32_t ppemNibble = i < at ? 1 : i == at ? 3 : 5;
        values.push_back((ppemNibble << 4) | 9);  // +2 steps
        values.push_back(1);
      }
      values.push_back(count);
      for (int32_t v : values) {
        code.push_back(0xB0);
        code.push_back(static_cast<uint8_t>(v));
      }
      code.push_back(0x5D);
      ASSERT_EQ(h.run(code), 0);
      EXPECT_EQ(h.glyph.cx[1], 16) << count << " " << at;
    }
  }
}

TEST(TtInterpTest, GrayModeDeltaRules) {
  Harness h;
  h.options = {kTtModeGray, 8, 1, 0};
  h.glyph.setPoints({{0, 0}, {0, 0}});
  // 1/8 pixel: ignored.
  EXPECT_EQ(h.run(cat({push({0x38, 1, 1}), {0x5D}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 0);
  // SDS 0: one pixel; on x (oversampled) ignored, on y applied.
  EXPECT_EQ(h.run(cat({push({0}), {0x5F}, push({0x38, 1, 1}), {0x5D}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 0);
  EXPECT_EQ(h.run(cat({{0x00}, push({0}), {0x5F}, push({0x38, 1, 1}), {0x5D}})), 0);
  EXPECT_EQ(h.glyph.cy[1], 64);
}

TEST(TtInterpTest, MirpAtTheRecognisedOffsetIsFrozenAtSmallSizes) {
  for (int ppem : {10, 11}) {
    Harness h;
    h.setSize(ppem);
    h.glyph.setPoints({{0, 0}, {300, 0}});
    h.cvt[1] = 290;
    // FDEF 0 of 231 bytes whose byte 177 is MIRP 0xE4 (pops cvt 1, point 1).
    Bytes body(231, 0x59);  // EIF is a no-op
    Bytes pushes = push({1, 1});
    std::copy(pushes.begin(), pushes.end(), body.begin() + 177 - static_cast<long>(pushes.size()));
    body[177] = 0xE4;
    ASSERT_EQ(h.fpgm(cat({push({0}), {0x2C}, body, {0x2D}})), 0);
    ASSERT_EQ(h.run(cat({push({0}), {0x2B}})), 0);
    EXPECT_EQ(h.glyph.cx[1], ppem <= 10 ? 300 : 320) << ppem;
  }
}

TEST(TtInterpTest, StretchedCvtRoundTrips) {
  Harness h;
  h.state.xScale = 20 << 16;
  h.state.yScale = 10 << 16;
  h.state.stretchX = 0x10000;
  h.state.stretchY = 0x8000;
  h.state.uniformScale = 0;
  // Along y: WCVTP 100 stores 200, RCVT reads 100.
  EXPECT_EQ(h.run(cat({{0x00}, push({0, 1, 100}), {0x44}, push({1}), {0x45, 0x42}})), 0);
  EXPECT_EQ(h.cvt[1], 200);
  EXPECT_EQ(h.storage[0], 100);
}

TEST(TtInterpTest, SpvfsDotProductClamp) {
  Harness h;
  // SPVFS (0x1000, 0): dot product with the x freedom vector stays 0x1000, so a move of d along x is 4d.
  h.glyph.setPoints({{0, 0}});
  EXPECT_EQ(h.run(cat({push({0x1000, 0}), {0x0A}, push({0, 16}), {0x48}})), 0);
  EXPECT_EQ(h.glyph.cx[0], 64);
  // SPVFS (0x100, 0): the dot product is clamped to 1.0.
  h.glyph.setPoints({{0, 0}});
  EXPECT_EQ(h.run(cat({push({0x100, 0}), {0x0A}, push({0, 16}), {0x48}})), 0);
  EXPECT_EQ(h.glyph.cx[0], 16);
}

// ---- gray-mode compatibility rules ----

// Runs `body` as function 0 (so that it is "the code being executed") from a glyph program in gray mode.
int32_t runAsFunction(Harness& h, const Bytes& body, const Bytes& before = {}) {
  EXPECT_EQ(h.fpgm(cat({push({0}), {0x2C}, body, {0x2D}})), 0);
  return h.run(cat({before, push({0}), {0x2B}}));
}

TEST(TtInterpTest, GrayShpixRecognisedCodeMovesNothing) {
  const Bytes still = {0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};  // MPPEM EQ IF SHPIX ELSE POP POP EIF
  for (int32_t mode : {kTtModeMono, kTtModeGray}) {
    Harness h;
    h.options = {mode, 8, 1, 0};
    h.glyph.setPoints({{0, 0}, {0, 0}});
    // Stack for the body: point 1, amount 64, then 12 12 so that MPPEM (12) EQ 12 holds.
    ASSERT_EQ(runAsFunction(h, still, cat({{0x00}, push({1, 64, 12})})), 0);
    EXPECT_EQ(h.glyph.cy[1], mode == kTtModeGray ? 0 : 64) << mode;
  }
}

TEST(TtInterpTest, GrayShpixYOnlyCodeKeepsSmallYMoves) {
  // MPPEM GTEQ SWAP MPPEM LTEQ AND IF SHPIX ELSE POP POP EIF: the body is matched byte for byte.
  const Bytes yOnly = {0x4B, 0x53, 0x23, 0x4B, 0x51, 0x5A, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};
  for (int32_t amount : {32, 96}) {
    Harness h;
    h.options = {kTtModeGray, 8, 1, 0};
    h.glyph.setPoints({{0, 0}, {0, 0}});
    // MPPEM(12) >= 0 -> 1; SWAP; MPPEM <= 100 -> 1; AND -> 1; IF SHPIX ...; needs point, amount, 0, 100.
    ASSERT_EQ(runAsFunction(h, yOnly, cat({{0x00}, push({1, amount, 0, 100})})), 0);
    EXPECT_EQ(h.glyph.cy[1], amount == 32 ? 32 : 0) << amount;
  }
}

TEST(TtInterpTest, GrayIfRuleTakesTheRecognisedConditionAsFalse) {
  const Bytes next = {0xBD, 0x00, 0x0C, 0xFF, 0xFB, 0x00, 0x08, 0xFF, 0xD6,
                      0x00, 0x02, 0xFF, 0xD6, 0x38, 0x38, 0x38, 0x59};
  for (int32_t mode : {kTtModeMono, kTtModeGray}) {
    Harness h;
    h.options = {mode, 8, 1, 0};
    Bytes code = cat({push({0, 1}), {0x58}, next, {0x21}, push({0, 7}), {0x42}});
    // Mono runs the pushes and the three SHPIX (point 2 by -42, 8 by -42, 12 by -5); gray skips them.
    EXPECT_EQ(h.run(code), 0);
    EXPECT_EQ(h.storage[0], 7);
    EXPECT_EQ(h.glyph.cx[2], mode == kTtModeGray ? 0 : -42) << mode;
    EXPECT_EQ(h.glyph.cx[12], mode == kTtModeGray ? 0 : -5) << mode;
  }
}

TEST(TtInterpTest, GrayRsRuleReadsZero) {
  for (int32_t mode : {kTtModeMono, kTtModeGray}) {
    Harness h;
    h.options = {mode, 8, 1, 0};
    // The harness storage has 16 entries; this rule needs index 22.
    std::vector<int32_t> storage(32, 5);
    h.state.storage = storage.data();
    h.state.maxp.maxStorage = 32;
    // Body: PUSHB 22; RS; IF ... EIF -- the begin pattern B0 16 43 58.
    Bytes body = {0xB0, 0x16, 0x43, 0x58, 0xB0, 0x00, 0xB0, 0x09, 0x42, 0x59};
    ASSERT_EQ(runAsFunction(h, body), 0);
    EXPECT_EQ(storage[0], mode == kTtModeGray ? 5 : 9) << mode;
    if (mode == kTtModeGray) {
      EXPECT_EQ(storage[8], 0);  // cleared at the start of gray glyph programs
    }
  }
}

TEST(TtInterpTest, GrayWcvtfRuleStopsTheControlValueProgram) {
  const Bytes tail = {0xB0, 0x00, 0x45, 0xB0, 0x0A, 0x8B, 0x1B, 0xB0, 0x00, 0x59, 0xB1,
                      0x21, 0x01, 0x88, 0x52, 0x58, 0xB0, 0x08, 0x63, 0x59, 0x42};
  for (int32_t mode : {kTtModeMono, kTtModeGray}) {
    Harness h;
    h.options = {mode, 8, 1, 0};
    int32_t e = h.prep(cat({push({0, 64}), {0x70}, tail}));
    if (mode == kTtModeGray) {
      EXPECT_EQ(e, E(TtInterpError::BadCvtIndex));
      EXPECT_TRUE(h.options.status & kTtStatusHintingOff);
    } else {
      EXPECT_NE(e, E(TtInterpError::BadCvtIndex));
      EXPECT_FALSE(h.options.status & kTtStatusHintingOff);
    }
  }
}

// Gray MIRP without the round bit on a fine axis replaces a CVT distance farther than the cut-in by the original
// one, except inside the one recognised function body (and never in mono mode).
TEST(TtInterpTest, GrayMirpRecognisedFunctionSkipsTheFineCutIn) {
  const Bytes body = {0x20, 0x20, 0xB0, 0x01, 0x60, 0x46, 0xB0, 0x40, 0x23, 0x42, 0x2F, 0xB0,
                      0x01, 0x60, 0x20, 0xB0, 0x64, 0xE0, 0x00, 0xB0, 0x03, 0xE0, 0x01};
  struct Case {
    int32_t mode;
    bool extraByte;  // one more byte: no longer the recognised body
    int32_t expectedX;
  };
  for (const Case& c : {Case{kTtModeGray, false, 200}, Case{kTtModeGray, true, 100}, Case{kTtModeMono, false, 200}}) {
    Harness h;
    h.options = {c.mode, 8, 1, 0};
    // The body writes storage 64 and reads CVT 100 and 3.
    std::vector<int32_t> storage(80, 0);
    std::vector<F26Dot6> cvt(128, 0);
    cvt[100] = 200;
    h.state.storage = storage.data();
    h.state.maxp.maxStorage = 80;
    h.state.cvt = cvt.data();
    h.state.cvtLength = 128;
    h.glyph.setPoints({{0, 0}, {0, 0}, {100, 0}});
    Bytes code = body;
    if (c.extraByte) code.push_back(0x59);
    // Point 1 is the reference; MIRP places point 2 along x at CVT 100 (200) or at its original 100.
    ASSERT_EQ(runAsFunction(h, code, push({1})), 0);
    EXPECT_EQ(h.glyph.cx[2], c.expectedX) << c.mode << " " << c.extraByte;
  }
}

TEST(TtInterpTest, GrayFineAxisRoundsToSixteenths) {
  Harness h;
  h.options = {kTtModeGray, 8, 1, 0};
  h.glyph.setPoints({{0, 0}, {37, 37}});
  // x is oversampled: MDAP[1] rounds x to 1/16 pixel; on y (factor 1) to whole pixels.
  EXPECT_EQ(h.run(cat({push({1}), {0x2F, 0x00}, push({1}), {0x2F}})), 0);
  EXPECT_EQ(h.glyph.cx[1], 36);
  EXPECT_EQ(h.glyph.cy[1], 64);
}

TEST(TtInterpTest, UnsampledAxisStatusBit) {
  struct Case {
    Bytes code;
    uint16_t xFactor;
    bool expected;
  };
  const Case cases[] = {
      {cat({push({1}), {0x2E}}), 8, false},         // MDAP on x, x oversampled
      {cat({{0x00}, push({1}), {0x2E}}), 8, true},  // MDAP on y, y not oversampled
      {cat({push({1}), {0x2E}}), 1, true},
      {cat({push({1}), {0xC0}}), 1, false},                    // MDRP from point 0: not a phantom
      {cat({push({3}), {0x10}, push({1}), {0xC0}}), 1, true},  // MDRP from phantom point 1
      {cat({push({4}), {0x10}, push({1}), {0x3C}}), 1, true},  // ALIGNRP from phantom point 2
  };
  for (const Case& c : cases) {
    Harness h;
    h.options = {kTtModeGray, c.xFactor, 1, 0};
    h.glyph.setPoints({{0, 0}, {10, 10}, {20, 0}, {0, 0}, {640, 0}});
    h.glyph.ends[0] = 2;
    ASSERT_EQ(h.run(c.code), 0);
    EXPECT_EQ((h.options.status & kTtStatusPhantomAxis) != 0, c.expected);
  }
}

TEST(TtInterpTest, MdOriginalDistanceToTwilightUsesScaledOriginals) {
  Harness h;
  h.glyph.setPoints({{100, 0}});
  h.glyph.ux[0] = 9999;  // font units must not be used against the twilight zone
  h.twilight.ox[2] = 30;
  // SZP1 0: p2 in the twilight zone, p1 in the glyph zone. MD[0] = org p1 - org p2.
  EXPECT_EQ(h.run(cat({push({0}), {0x14}, push({0, 0, 2}), {0x49, 0x42}})), 0);
  EXPECT_EQ(h.storage[0], 70);
}

TEST(TtInterpTest, ScalerMethods) {
  // 12 ppem at 2048 units: shift method; a product of -1.5 units becomes -1.
  TtScaler shift = makeTtScaler(12 << 16, 2048);
  EXPECT_EQ(shift.method, 1);
  EXPECT_EQ(ttScale(shift, 2048), 12 * 64);
  EXPECT_EQ(ttScale(shift, -4), -1);
  // 12 ppem at 1000 units: divide method; halves round away from zero.
  TtScaler divide = makeTtScaler(12 << 16, 1000);
  EXPECT_EQ(divide.method, 2);
  EXPECT_EQ(ttScale(divide, 1000), 12 * 64);
  EXPECT_EQ(ttScale(divide, 125), 96);
  // A large scale multiplies by the ratio.
  TtScaler large = makeTtScaler(3000 << 16, 1000);
  EXPECT_EQ(large.method, 0);
  EXPECT_EQ(ttScale(large, 1000), 3000 * 64);
}

// ---- robustness: random programs never fail other than by a listed code ----

TEST(TtInterpTest, RandomProgramsStopCleanly) {
  std::mt19937 rng(1234);
  const int32_t first = E(TtInterpError::UnknownInstruction), last = E(TtInterpError::TruncatedInstruction);
  for (int round = 0; round < 6000; ++round) {
    Harness h;
    h.glyph.setPoints({{0, 0}, {640, 0}, {640, 640}, {0, 640}, {0, 0}, {700, 0}});
    h.glyph.ends[0] = 3;
    h.state.instructionBudget = 20000;
    Bytes prog(1 + rng() % 40);
    for (auto& b : prog) b = static_cast<uint8_t>(rng());
    // Seed the stack with small values so that point instructions get past their checks.
    Bytes code = {0x40, 12};
    for (int i = 0; i < 12; ++i) code.push_back(static_cast<uint8_t>(rng() % 8));
    code.insert(code.end(), prog.begin(), prog.end());
    h.options.renderingMode = (round & 1) ? kTtModeGray : kTtModeMono;
    h.options.xFactor = (round & 1) ? 8 : 1;
    if (round % 3 == 0) {
      // Functions 0 to 3 with random bodies, and a random control value program on top of them.
      Bytes fpgm;
      for (int f = 0; f < 4; ++f) {
        fpgm.insert(fpgm.end(), {0xB0, static_cast<uint8_t>(f), 0x2C});
        for (int i = 0, n = 1 + static_cast<int>(rng() % 24); i < n; ++i) {
          uint8_t b = static_cast<uint8_t>(rng());
          fpgm.push_back(b == 0x2D ? 0x2B : b);
        }
        fpgm.push_back(0x2D);
      }
      int32_t fe = h.fpgm(fpgm);
      EXPECT_TRUE(fe == 0 || (fe >= first && fe <= last)) << std::hex << fe;
      Bytes prep = code;
      prep.push_back(static_cast<uint8_t>(0x2B));
      int32_t pe = h.prep(prep);
      EXPECT_TRUE(pe == 0 || (pe >= first && pe <= last)) << std::hex << pe;
    }
    int32_t e = h.run(code);
    EXPECT_TRUE(e == 0 || (e >= first && e <= last)) << std::hex << e;
    EXPECT_TRUE(e == 0 || (h.options.status & kTtStatusGlyphProgramError));
  }
}

}  // namespace
}  // namespace qz
