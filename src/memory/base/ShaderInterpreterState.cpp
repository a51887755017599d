#include "memory/base/ShaderInterpreterState.h"

#include <cassert>
#include <cstring>
#include <new>

#include "memory/base/ShaderStateSlots.h"
#include "memory/base/internal/ShaderAlloc.h"
#include "memory/base/internal/ShaderSlotLayout.h"

namespace qz {

const ShaderStateTable ShaderInterpreterState::kOwnTable = {&ShaderInterpreterState::destroyOwn};

ShaderInterpreterState::ShaderInterpreterState(ShaderContext* context, const ShaderProgram& program,
                                               const ShaderParameters& parameters)
    : table_(&kOwnTable),
      context_(context),
      program_(&program),
      registerSlots_(program.registerCount + 1) {
  for (int i = 0; i < kShaderParameterBlocks; ++i) parameters_[i] = parameters.blocks[i];
  if (program.kind == kShaderKindCopiesInstructions && program.instructionCount > 0) {
    const size_t bytes = size_t{program.instructionCount} * kShaderInstructionBytes;
    instructionCopy_ = static_cast<uint8_t*>(shader_alloc::alloc(bytes));
    std::memcpy(instructionCopy_, program.instructions, bytes);
  }
  std::memset(registers(), 0, kShaderRegisterBytes * registerCount());
}

ShaderInterpreterState::~ShaderInterpreterState() {
  shader_alloc::free(instructionCopy_);
  instructionCopy_ = nullptr;
  shader_alloc::free(scratch_);
  scratch_ = nullptr;
}

void ShaderInterpreterState::destroyOwn(ShaderInterpreterState& state) {
  state.~ShaderInterpreterState();
}

uint8_t* ShaderInterpreterState::registers() noexcept {
  return reinterpret_cast<uint8_t*>(
      shader_layout::registerFile(reinterpret_cast<uintptr_t>(this), registerCount()));
}

void ShaderInterpreterState::installBaseTable() noexcept {
  const ShaderStateTable* base = shaderBaseTable();
  assert(base && "installBaseTable before any state set was created");
  if (!base) return;
  savedTable_ = table_;
  table_ = base;
}

void ShaderInterpreterState::restoreSavedTable() noexcept {
  if (savedTable_) table_ = savedTable_;
}

}  // namespace qz
