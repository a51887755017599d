#pragma once
// The target of a variable, XML or movie load made from a clip: a level
// path, a clip path in slash form, or none. The load dispatchers turn the
// text content gives into this form before they queue the load.

#include <cstdint>
#include <optional>
#include <string>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

/// Bit of the load flags: the load goes into a clip, not onto a level.
constexpr uint32_t kLegacyLoadIntoClip = 0x40;

/// The normalised target of a load from `clip` (null: none): without
/// `flags` the target unchanged; a level path stays (into a level); "/"
/// is level 0, or the slash path of a higher level root, unless a lock
/// root that counts is set; other texts and no text name a clip whose
/// slash path it becomes; none when no clip is found.
std::optional<std::string> normalizeLoadTarget(LegacyRuntime& rt, std::optional<std::string> target, SwfContent* clip,
                                               uint32_t* flags);

}  // namespace qz::legacy
