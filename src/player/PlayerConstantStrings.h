#pragma once
// The player's table of fixed strings. The VM core interns each entry once;
// natives name them by index (PlayerVmCore::constantString), so a test of
// an event type is a comparison with an interned string.

#include <cstddef>

namespace qz {

inline constexpr size_t kPlayerConstantStringCount = 576;

/// ASCII texts by fixed index; several texts repeat under other indices.
extern const char* const PLAYER_CONSTANT_STRINGS[kPlayerConstantStringCount];

/// Indices the player core names.
enum PlayerConstantString : size_t {
  kStrEmpty = 0,
  kStrActivate = 1,
  kStrAdded = 7,
  kStrAddedToStage = 8,
  kStrComplete = 17,
  kStrDeactivate = 20,
  kStrEnterFrame = 22,
  kStrExitFrame = 23,
  kStrFrameConstructed = 27,
  kStrFrameLabel = 28,
  kStrInit = 32,
  kStrUncaughtError = 34,
  kStrRender = 96,
  kStrResize = 102,
  kStrSoundComplete = 110,
  kStrFullScreen = 147,
  kStrBlendModeFirst = 246,
  kStrBlendModeLast = 261,
  kStrAllComplete = 350,
  kStrThrottle = 504,
  kStrPause = 505,
  kStrResume = 506,
  kStrWebMessage = 575,
};

}  // namespace qz
