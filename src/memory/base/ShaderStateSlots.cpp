#include "memory/base/ShaderStateSlots.h"

#include <atomic>
#include <new>

#include "memory/base/internal/ShaderAlloc.h"
#include "memory/base/internal/ShaderSlotLayout.h"

namespace qz {

namespace {

// Written once by the first creation; atomic because states of a set are
// read by the rasteriser's workers.
std::atomic<const ShaderStateTable*> gBaseTable{nullptr};

constexpr uint64_t kTooLargeBlock = 0xFFFFFFFFu;

ShaderInterpreterState* buildInBlock(void* block, ShaderContext* context,
                                     const ShaderProgram& program,
                                     const ShaderParameters& parameters) {
  const uintptr_t at =
      shader_layout::statePlacement(reinterpret_cast<uintptr_t>(block), program.registerCount);
  return new (reinterpret_cast<void*>(at)) ShaderInterpreterState(context, program, parameters);
}

}  // namespace

const ShaderStateTable* shaderBaseTable() noexcept {
  return gBaseTable.load(std::memory_order_acquire);
}

ShaderInterpreterState* createStateSlots(ShaderContext* context, const ShaderProgram& program,
                                         const ShaderParameters& parameters,
                                         ShaderWorkers workers) {
  const int count = workers == ShaderWorkers::Yes ? kShaderStateSetSize : 1;
  const uint64_t size =
      shader_layout::blockBytes(program.registerCount, sizeof(ShaderInterpreterState));
  ShaderInterpreterState* first = nullptr;
  for (int i = 0; i < count; ++i) {
    // 1. The base table is the table a freshly built state carries.
    if (!gBaseTable.load(std::memory_order_acquire)) {
      if (size >= kTooLargeBlock) shader_alloc::abortTooLarge();
      void* probeBlock = shader_alloc::alloc(static_cast<size_t>(size));
      ShaderInterpreterState* probe = buildInBlock(probeBlock, context, program, parameters);
      gBaseTable.store(probe->table(), std::memory_order_release);
      probe->destroy();
      shader_alloc::free(probeBlock);
    }
    // 2. The state's own block, registers in front of the state.
    if (size >= kTooLargeBlock) shader_alloc::abortTooLarge();
    void* block = shader_alloc::alloc(static_cast<size_t>(size));
    ShaderInterpreterState* state = buildInBlock(block, context, program, parameters);
    state->setBlock(block);
    // 3. The first state holds the set.
    if (!first) first = state;
    first->setStateAt(i, state);
  }
  return first;
}

void releaseStateSlots(ShaderInterpreterState* first) {
  if (!first) return;
  // Downwards: the first state holds the table and goes last.
  for (int i = kShaderStateSetSize - 1; i >= 0; --i) {
    ShaderInterpreterState* state = first->stateAt(i);
    if (!state) continue;
    state->restoreSavedTable();
    void* block = state->block();
    state->destroy();
    if (block) shader_alloc::free(block);
  }
}

}  // namespace qz
