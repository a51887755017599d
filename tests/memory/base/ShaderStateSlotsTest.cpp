/*
 * Checks how shader interpreter states are placed in memory, built singly or as a set, and
 * released. Layout arithmetic is tested first on plain numbers, then on real states, where
 * expectBuiltState() compares each one with the ProgramFixture it came from. The first state of a
 * set gives access to the others through stateAt(), and releasing it destroys them all. Swapped
 * function tables record which states are destroyed and in what order, and register counts at the
 * size limit must end in an abort.
 */
#include "memory/base/ShaderStateSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "memory/base/internal/ShaderSlotLayout.h"
#include "memory/heap/EnterFrame.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Every block address residue and a spread of register counts: the register
// file is aligned, in front of the state, and everything fits in the block.
TEST(ShaderSlotLayout, RegisterFileAlignedAndInsideBlockForEveryResidue) {
  const uint32_t counts[] = {0, 1, 2, 3, 7, 16, 255, 4096};
  for (uint32_t n : counts) {
    for (uintptr_t residue = 0; residue < 16; ++residue) {
      // Only a number for the arithmetic; no memory at this address is touched.
      const uintptr_t block = 0x10000 + residue;
      const uintptr_t state = shader_layout::statePlacement(block, n);
      const uintptr_t regs = shader_layout::registerFile(state, n);
      const uint64_t size = shader_layout::blockBytes(n, sizeof(ShaderInterpreterState));
      SCOPED_TRACE(testing::Message() << "n=" << n << " residue=" << residue);
      // The state sits 8 bytes past a 16-byte boundary, at the first such address that leaves 16 *
      // (n + 1) bytes in front. For n = 1 and residue 9 the earliest place is 0x10029, so the
      // state goes to 0x10038, using the full 15 bytes of slack checked below.
      EXPECT_EQ((state + 8) % 16, 0u);
      EXPECT_EQ(regs % 16, 0u);
      EXPECT_GE(regs, block);
      EXPECT_LE(regs + 16 * uint64_t{n}, state);
      EXPECT_GE(state, block + 16 * (uint64_t{n} + 1));
      EXPECT_LE(state - block - 16 * (uint64_t{n} + 1), 15u);
      EXPECT_LE(state + sizeof(ShaderInterpreterState), block + size);
    }
  }
}

// States keep pointers to program and into values, so the fixture must outlive them. It should not
// be copied either, since program.instructions points into its own code vector.
struct ProgramFixture {
  std::vector<uint8_t> code;
  ShaderProgram program;
  ShaderParameters parameters;
  float values[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};

  ProgramFixture(int32_t kind, uint32_t registers, uint32_t instructions) {
    code.resize(size_t{instructions} * kShaderInstructionBytes);
    // Multiplying by 7 makes any 256 consecutive bytes distinct, so a copy taken from a shifted
    // position would not compare equal.
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 1);
    program.kind = kind;
    program.registerCount = registers;
    program.instructions = code.data();
    program.instructionCount = instructions;
    for (int b = 0; b < kShaderParameterBlocks; ++b) parameters.blocks[b] = {values[b], 3};
  }
};

// A made-up address that is passed on and compared but has no object behind it.
ShaderContext* const kContext = reinterpret_cast<ShaderContext*>(uintptr_t{0x5000});

void expectBuiltState(ShaderInterpreterState* s, const ProgramFixture& f) {
  ASSERT_NE(s, nullptr);
  const uint32_t n = f.program.registerCount;
  EXPECT_EQ(s->registerCount(), n);
  EXPECT_EQ(s->context(), kContext);
  EXPECT_EQ(s->program(), &f.program);
  EXPECT_EQ(s->table(), &ShaderInterpreterState::kOwnTable);
  // Stays null until installBaseTable() stores the earlier table there.
  EXPECT_EQ(s->savedTable(), nullptr);
  // Register file: aligned, zeroed, in front of the state and inside its block.
  uint8_t* regs = s->registers();
  EXPECT_EQ(addr(regs) % 16, 0u);
  EXPECT_GE(addr(regs), addr(s->block()));
  EXPECT_LE(addr(regs) + 16 * n, addr(s));
  for (size_t i = 0; i < 16 * size_t{n}; ++i) ASSERT_EQ(regs[i], 0) << "register byte " << i;
  // Must come after the zero check, because it overwrites the whole register file.
  std::memset(regs, 0xAB, 16 * size_t{n});  // the sanitizer build checks the bounds
  for (int i = 0; i < kShaderInputSlots; ++i) {
    EXPECT_EQ(s->input(i).x, -0.5f);
    EXPECT_EQ(s->input(i).y, -0.5f);
  }
  for (int b = 0; b < kShaderParameterBlocks; ++b) {
    EXPECT_EQ(s->parameterBlock(b).values, f.values[b]);
    EXPECT_EQ(s->parameterBlock(b).count, 3u);
  }
}

class ShaderStateSlotsTest : public test::TestHeapFixture {};

class ShaderStateSlotsByRegisters : public ShaderStateSlotsTest,
                                    public testing::WithParamInterface<uint32_t> {};

TEST_P(ShaderStateSlotsByRegisters, SingleStateHoldsOnlyItself) {
  ProgramFixture f(0, GetParam(), 3);
  ShaderInterpreterState* s = createStateSlots(kContext, f.program, f.parameters, ShaderWorkers::No);
  expectBuiltState(s, f);
  EXPECT_EQ(s->stateAt(0), s);
  // Without workers only index 0 is filled, and it refers to the state itself.
  for (int i = 1; i < kShaderStateSetSize; ++i) EXPECT_EQ(s->stateAt(i), nullptr) << i;
  EXPECT_EQ(s->instructionCopy(), nullptr);
  EXPECT_EQ(shaderBaseTable(), &ShaderInterpreterState::kOwnTable);
  releaseStateSlots(s);
}

TEST_P(ShaderStateSlotsByRegisters, SetOfSeventeenDistinctStatesFirstIsEntryZero) {
  ProgramFixture f(kShaderKindCopiesInstructions, GetParam(), 5);
  ShaderInterpreterState* first =
      createStateSlots(kContext, f.program, f.parameters, ShaderWorkers::Yes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->stateAt(0), first);
  // Sets drop duplicates, so reaching the full set size at the end proves that no state or block
  // was handed out twice.
  std::set<ShaderInterpreterState*> states;
  std::set<void*> blocks;
  for (int i = 0; i < kShaderStateSetSize; ++i) {
    ShaderInterpreterState* s = first->stateAt(i);
    SCOPED_TRACE(i);
    expectBuiltState(s, f);
    states.insert(s);
    blocks.insert(s->block());
    // Each state has its own copy of the instructions.
    ASSERT_NE(s->instructionCopy(), nullptr);
    EXPECT_NE(s->instructionCopy(), f.code.data());
    EXPECT_EQ(std::memcmp(s->instructionCopy(), f.code.data(), f.code.size()), 0);
    // Only the first state holds the set. The others answer null even for index 0, unlike a state
    // created on its own, which returns itself there.
    if (i > 0) {
      for (int j = 0; j < kShaderStateSetSize; ++j) EXPECT_EQ(s->stateAt(j), nullptr);
    }
  }
  EXPECT_EQ(states.size(), size_t{kShaderStateSetSize});
  EXPECT_EQ(blocks.size(), size_t{kShaderStateSetSize});
  releaseStateSlots(first);
}

INSTANTIATE_TEST_SUITE_P(RegisterCounts, ShaderStateSlotsByRegisters,
                         testing::Values(0u, 1u, 2u, 5u, 64u, 1000u));

// A derived state kind: counts destructions through its own table.
std::vector<ShaderInterpreterState*> gDestroyedThroughDerived;
// Adds no data members, so states created as the base type can be used with its table. The address
// is noted before destroyOwn() runs and is later only compared, not dereferenced.
struct DerivedShaderState : ShaderInterpreterState {
  static void destroyDerived(ShaderInterpreterState& s) {
    gDestroyedThroughDerived.push_back(&s);
    destroyOwn(s);
  }
};
const ShaderStateTable kDerivedTable = {&DerivedShaderState::destroyDerived};

TEST_F(ShaderStateSlotsTest, ReleaseDestroysSwappedStatesThroughTheirEarlierTable) {
  ProgramFixture f(kShaderKindCopiesInstructions, 4, 2);
  ShaderInterpreterState* first =
      createStateSlots(kContext, f.program, f.parameters, ShaderWorkers::Yes);
  ASSERT_NE(first, nullptr);
  ShaderInterpreterState* swapped[] = {first->stateAt(0), first->stateAt(5), first->stateAt(16)};
  for (ShaderInterpreterState* s : swapped) {
    // After the swap, table() shows the base table and the derived one survives only in
    // savedTable(). Release has to go through the saved table, or the derived destruction would be
    // skipped.
    s->setTable(&kDerivedTable);
    s->installBaseTable();
    EXPECT_EQ(s->table(), shaderBaseTable());
    EXPECT_EQ(s->savedTable(), &kDerivedTable);
  }
  ShaderInterpreterState* plain = first->stateAt(7);
  plain->setTable(&kDerivedTable);  // never swapped: keeps its table
  // The list is global and may still hold entries from an earlier test.
  gDestroyedThroughDerived.clear();
  releaseStateSlots(first);
  // Downward order, the first state (holder of the set) last.
  const std::vector<ShaderInterpreterState*> expected = {swapped[2], plain, swapped[1], swapped[0]};
  EXPECT_EQ(gDestroyedThroughDerived, expected);
}

TEST_F(ShaderStateSlotsTest, ReleaseOfNullDoesNothing) {
  ProgramFixture f(kShaderKindCopiesInstructions, 2, 1);
  ShaderInterpreterState* first = createStateSlots(kContext, f.program, f.parameters, ShaderWorkers::Yes);
  ASSERT_NE(first, nullptr);
  // With the derived table on each state of the set, a wrongly destroyed one would leave an entry
  // in the list.
  for (int i = 0; i < kShaderStateSetSize; ++i) first->stateAt(i)->setTable(&kDerivedTable);
  gDestroyedThroughDerived.clear();
  releaseStateSlots(nullptr);
  // No state of the live set was destroyed, and the set is whole.
  EXPECT_TRUE(gDestroyedThroughDerived.empty());
  for (int i = 0; i < kShaderStateSetSize; ++i) {
    ASSERT_NE(first->stateAt(i), nullptr) << i;
    EXPECT_EQ(first->stateAt(i)->program(), &f.program) << i;
  }
  releaseStateSlots(first);
  EXPECT_EQ(gDestroyedThroughDerived.size(), size_t{kShaderStateSetSize});
}

// The smallest register count whose block reaches 2^32 - 1 bytes.
constexpr uint32_t smallestTooLargeCount() {
  // Starts from an estimate that allows 31 bytes of padding, then climbs one register at a time
  // until the block size reaches the limit. The result is the smallest such count only if the
  // estimate lies below the limit.
  uint64_t n = (0xFFFFFFFFull - 31 - sizeof(ShaderInterpreterState)) / 16;
  while (shader_layout::blockBytes(static_cast<uint32_t>(n), sizeof(ShaderInterpreterState)) <
         0xFFFFFFFFull) {
    ++n;
  }
  return static_cast<uint32_t>(n);
}
// Confirms at compile time that one register fewer still fits, so the tested count is exactly the
// boundary.
static_assert(shader_layout::blockBytes(smallestTooLargeCount() - 1,
                                        sizeof(ShaderInterpreterState)) < 0xFFFFFFFFull);

struct TooLargeCase {
  uint32_t registers;
  ShaderWorkers workers;
};

class TooLargeBlock : public ShaderStateSlotsTest,
                      public testing::WithParamInterface<TooLargeCase> {};

TEST_P(TooLargeBlock, TakesTheTooLargeAbortNotAShortBlock) {
  ProgramFixture f(0, GetParam().registers, 1);
  // The fixture only records the register count, so even 0xFFFFFFFF costs no memory here. Sixteen
  // bytes for each register would exceed 32 bits, and a truncated size would give a block too
  // small for its register file.
  EXPECT_THROW((void)createStateSlots(kContext, f.program, f.parameters, GetParam().workers),
               AbortUnwind);
}

// The boundary count runs with and without workers, so both ways of creating states must refuse
// it.
INSTANTIATE_TEST_SUITE_P(Counts, TooLargeBlock,
                         testing::Values(TooLargeCase{smallestTooLargeCount(), ShaderWorkers::No},
                                         TooLargeCase{smallestTooLargeCount(), ShaderWorkers::Yes},
                                         TooLargeCase{0xFFFFFFFFu, ShaderWorkers::No}));

}  // namespace
}  // namespace qz
