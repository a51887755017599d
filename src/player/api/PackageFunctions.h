#pragma once
// Fixed values of the player's package-level functions that callers outside
// the natives need.

#include <cstdint>

namespace qz {

/// The one argument for which watson answers true (for content of level 2
/// and above).
inline constexpr int32_t kWatsonQueryCode = 0x51A7E0C3;

}  // namespace qz
