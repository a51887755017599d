#pragma once
// The font engine's justification rules made from a justifier's settings: what line composition justifies a
// TextBlock's lines with. A block's justifier is a private clone that scripts cannot change, so rules made from it
// stay valid for the block's life.

#include <cstdint>
#include <string>

#include "text/fonts/engine/EngineStatus.h"

namespace qz {
struct EngineAllocator;
struct SpaceRules;
struct EastAsianRules;
}  // namespace qz

namespace qz::textengine::api {

/// A justifier's settings, as the script classes keep them (codes of EngineCodes.h).
struct JustifierSettings {
  std::string locale;           ///< UTF-8.
  int32_t lineJustification = 0;
  // SpaceJustifier
  bool letterSpacing = false;
  double minimumSpacing = 0.5, optimumSpacing = 1, maximumSpacing = 1.5;
  // EastAsianJustifier
  int32_t justificationStyle = 0;
  bool composeTrailingIdeographicSpaces = false;
};

/// Spacing fractions of the normal space in the engine's 1/2048 units: the integer part of x * 2048 + 0.5.
int32_t spacingUnits(double fraction);

/// New rules, released by the caller (`release()`); null with `status` set when the engine refuses.
SpaceRules* makeSpaceRules(EngineAllocator* allocator, EngineStatus* status, const JustifierSettings& settings);
EastAsianRules* makeEastAsianRules(EngineAllocator* allocator, EngineStatus* status,
                                   const JustifierSettings& settings);

}  // namespace qz::textengine::api
