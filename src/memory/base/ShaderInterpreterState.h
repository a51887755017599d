#pragma once
// The CPU pixel-shader interpreter's per-thread state, as far as the memory
// layer builds and tears it down. The interpreter itself lives with the
// bitmap and shader code, which extends this class.

#include <cstddef>
#include <cstdint>

namespace qz {

class ShaderContext;  // Owned by the shader code; only passed through here.
class ShaderInterpreterState;

/// Operation table of an interpreter state. It is an explicit table rather
/// than a C++ vtable because the interpreter swaps the table of a live state
/// (installBaseTable) and release must put the displaced one back.
struct ShaderStateTable {
  /// First entry: the destructor. Frees what the state owns, never the
  /// block that holds the state.
  void (*destroy)(ShaderInterpreterState& state);
};

/// A program's header kind that asks the state for its own copy of the
/// instructions.
inline constexpr int32_t kShaderKindCopiesInstructions = -127;
/// Size of one instruction in a program's instruction stream.
inline constexpr size_t kShaderInstructionBytes = 20;
/// Size of one register of the register file.
inline constexpr size_t kShaderRegisterBytes = 16;
/// States in a set: the drawing thread's and one per rasteriser worker.
inline constexpr int kShaderStateSetSize = 17;
inline constexpr int kShaderInputSlots = 16;
inline constexpr int kShaderParameterBlocks = 4;

/// What the state reads of a program. Owned by the caller; must outlive
/// every state made from it.
struct ShaderProgram {
  int32_t kind = 0;                        ///< Header kind field.
  uint32_t registerCount = 0;              ///< Registers of 16 bytes the program uses.
  const uint8_t* instructions = nullptr;   ///< kShaderInstructionBytes each.
  uint32_t instructionCount = 0;
};

/// One parameter block: a view of values owned by the caller.
struct ShaderParameterBlock {
  const float* values = nullptr;
  uint32_t count = 0;
};

struct ShaderParameters {
  ShaderParameterBlock blocks[kShaderParameterBlocks];
};

/// One image input of the program and its sampling origin.
struct ShaderInputSlot {
  float x = -0.5f;
  float y = -0.5f;
};

/// An interpreter state, built in place inside a block whose front holds the
/// register file. Invariants: `table()` is never null; the register file
/// (registerCount registers) is 16-byte aligned and ends below the state
/// inside the block; only the first state of a set fills `stateAt`.
class ShaderInterpreterState {
 public:
  /// Builds the state at `this` and zeroes the register file in front of
  /// it; the caller placed it so that room for the registers exists.
  ShaderInterpreterState(ShaderContext* context, const ShaderProgram& program,
                         const ShaderParameters& parameters);
  ShaderInterpreterState(const ShaderInterpreterState&) = delete;
  ShaderInterpreterState& operator=(const ShaderInterpreterState&) = delete;

  /// The table every state is built with.
  static const ShaderStateTable kOwnTable;

  const ShaderStateTable* table() const noexcept { return table_; }
  /// Installs the table of a derived state kind.
  void setTable(const ShaderStateTable* table) noexcept { table_ = table; }
  /// Runs the destructor entry of the current table.
  void destroy() { table_->destroy(*this); }

  /// Installs the process-wide base table, keeping the displaced table so
  /// that release destroys the state through it. Only after a set exists.
  void installBaseTable() noexcept;
  const ShaderStateTable* savedTable() const noexcept { return savedTable_; }
  /// Puts the displaced table back (release path); no-op when none.
  void restoreSavedTable() noexcept;

  void* block() const noexcept { return block_; }
  void setBlock(void* block) noexcept { block_ = block; }

  /// Entry i (0..16) of a set's table; null on states other than the first.
  ShaderInterpreterState* stateAt(int i) const noexcept { return stateTable_[i]; }
  void setStateAt(int i, ShaderInterpreterState* state) noexcept { stateTable_[i] = state; }

  uint32_t registerCount() const noexcept { return registerSlots_ - 1; }
  /// Start of the 16-byte aligned register file in front of the state.
  uint8_t* registers() noexcept;

  ShaderContext* context() const noexcept { return context_; }
  const ShaderProgram* program() const noexcept { return program_; }
  const ShaderInputSlot& input(int i) const noexcept { return inputs_[i]; }
  const ShaderParameterBlock& parameterBlock(int i) const noexcept { return parameters_[i]; }
  /// The state's own copy of the instructions, or null when the program
  /// kind does not ask for one.
  const uint8_t* instructionCopy() const noexcept { return instructionCopy_; }

 protected:
  /// Ends the state's own resources; run through the table only.
  ~ShaderInterpreterState();
  static void destroyOwn(ShaderInterpreterState& state);

  /// Interpreter scratch buffer, runtime-allocated by the interpreter; freed
  /// by the destructor.
  void* scratch_ = nullptr;

 private:
  const ShaderStateTable* table_;                        ///< Current operations.
  void* block_ = nullptr;                                ///< Allocation holding the state; freed by its owner.
  ShaderInterpreterState* stateTable_[kShaderStateSetSize] = {};  ///< Set members (first state only).
  const ShaderStateTable* savedTable_ = nullptr;         ///< Table displaced by installBaseTable.
  ShaderContext* context_;                               ///< Not owned.
  const ShaderProgram* program_;                         ///< Not owned.
  ShaderInputSlot inputs_[kShaderInputSlots];
  ShaderParameterBlock parameters_[kShaderParameterBlocks];
  uint8_t* instructionCopy_ = nullptr;                   ///< Owned (runtime allocator).
  uint32_t registerSlots_;                               ///< Register count + 1.
};

/// The table recorded by the first `createStateSlots`; null before.
const ShaderStateTable* shaderBaseTable() noexcept;

}  // namespace qz
