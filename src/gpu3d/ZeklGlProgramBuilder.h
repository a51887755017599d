#pragma once
// The GL program builder that fills its stages by translating ZEKL programs.

#include <cstddef>
#include <cstdint>

#include "gpu3d/ZeklGlsl.h"
#include "render/gl/GlslProgramBuilder.h"

namespace qz::gpu3d {

class ZeklGlProgramBuilder : public gl::GlslProgramBuilder {
 public:
  ZeklGlslDevice device;        ///< Quirks the renderer found for the current GL device.
  bool loweringOption = false;  ///< Splits companion-plane sampler reads.
  int apiLevel = 2;             ///< GL API level of the context the program links in.

  /// Translates one stage; `usage` is the program's `ZeklProgramSummary` and becomes the lowered program's.
  /// 1 on success, 0 when lowering fails (the stage is marked translated either way).
  int translateZekl(int stage, const uint8_t* bytes, size_t length, void* usage) override;
};

}  // namespace qz::gpu3d
