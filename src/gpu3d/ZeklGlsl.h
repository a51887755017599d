#pragma once
// ZEKL to GLSL ES text: declarations, one statement per instruction and the attribute and sampler bindings of
// one stage, in GLSL ES 1.00 (with extensions) or 3.00 by the GL API level and the ZEKL version.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu3d/ZeklSummary.h"

namespace qz::gpu3d {

struct ZeklGlslBinding {
  int index;         ///< Attribute location or texture unit.
  std::string name;
};

/// The GLSL text of a program's two stages as translation builds it; appended to, never cleared.
struct ZeklGlslBuilder {
  struct Stage {
    std::string declarations;
    std::string body;
    int state = 0;  ///< 3 once translated.
  };
  Stage stages[2];                          ///< Indexed by kZeklVertex / kZeklFragment.
  std::vector<ZeklGlslBinding> attributes;  ///< bindAttribute calls.
  std::vector<ZeklGlslBinding> samplers;    ///< Samplers of texture reads (list A).
  std::vector<ZeklGlslBinding> vertexSamplers;  ///< Samplers of vertex texture fetches (list B).
  bool constantArray = false;    ///< Constants are read through "vcarrr".
  bool severalTargets = false;   ///< The fragment program writes several render targets.
  bool normaliseWorkaround = false;

  /// The whole source of a stage: its declarations, then main() around its body.
  std::string source(int stage) const {
    return stages[stage].declarations + "void main() {\n" + stages[stage].body + "}";
  }
};

/// What the renderer's quirk table found for the GL device (the caller matches vendor and renderer strings).
struct ZeklGlslDevice {
  bool highPrecisionFragments = false;  ///< Fragment values in highp.
  bool killWorkaround = false;          ///< Kill through a flagged colour instead of discard.
  /// Normalise through a highp temporary in fragment programs; unset keeps the builder's flag.
  std::optional<bool> normaliseWorkaround;
};

/// `translateZeklForDevice`: appends one stage's GLSL to `builder`; 1 on success, 0 when lowering fails.
/// `usage` is the program's summary and becomes that of the lowered program.
int translateZeklForDevice(ZeklGlslBuilder& builder, int stage, const uint8_t* program, size_t length,
                           ZeklProgramSummary& usage, const ZeklGlslDevice& device, bool loweringOption,
                           int apiLevel);
/// `translateZekl`: no device quirks, no lowering option, API level 2.
int translateZekl(ZeklGlslBuilder& builder, int stage, const uint8_t* program, size_t length,
                  ZeklProgramSummary& usage);

}  // namespace qz::gpu3d
