#pragma once
// On the two lowest profiles a ZEKL program must fit a shader-model 2/3 class GPU whatever GPU is present. The
// counter lowers the program, models it as that GPU's instruction stream (instruction slots, ALU and texture
// slots, registers, dependent texture reads) and reports the first limit exceeded as errors 3715-3721. The
// modelled stream is thrown away.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu3d/ZeklSummary.h"

namespace qz::gpu3d {

/// The counter's statistics, in this order of 18 words.
struct NativeShaderStatistics {
  int32_t instructionSlots = 0;
  int32_t fragmentSlotLimit = 0;
  int32_t vertexSlotLimit = 0;
  int32_t aluSlots = 0;
  int32_t aluLimit = 0;
  int32_t textureSlots = 0;
  int32_t textureLimit = 0;
  int32_t constants = 0;
  int32_t fragmentConstantLimit = 0;
  int32_t vertexConstantLimit = 0;
  int32_t temporaries = 0;
  int32_t temporaryLimit = 0;
  int32_t inputs = 0;
  int32_t inputLimit = 0;
  int32_t dependentReads = 0;
  int32_t dependentReadLimit = 0;
  int32_t reserved0 = 0;
  int32_t reserved8 = 8;
};

class NativeLimitCounter {
 public:
  /// `constrained`: profile 0 (baselineConstrained); otherwise profile 1 (baseline).
  explicit NativeLimitCounter(bool constrained) : constrained_(constrained) {}

  /// Counts one stage (kZeklVertex or kZeklFragment) of a validated program. Returns 1 when counted (the
  /// statistics and limits are valid), 0 when the program cannot be lowered or modelled (then no check is made).
  /// `usage` receives the summary of the lowered program.
  int translateZekl(uint8_t stage, const uint8_t* program, size_t length, ZeklProgramSummary& usage);

  /// True when every limit holds; otherwise reports the first one exceeded through `record` and returns false.
  static bool check(const NativeShaderStatistics& stats, ZeklValidationError& record, bool isVertex);

  const NativeShaderStatistics& statistics() const { return stats_; }
  /// major << 16 | minor of the modelled shader model.
  uint32_t nativeVersion() const { return nativeVersion_; }

  /// Lowering options of each stage, before the constrained profile's extra bit.
  static constexpr uint64_t kFragmentLowering = 0x1B31DD321Bull;
  static constexpr uint64_t kVertexLowering = 0x7B34370ull;

 private:
  bool constrained_;
  NativeShaderStatistics stats_;
  uint32_t nativeVersion_ = 0;
};

}  // namespace qz::gpu3d
