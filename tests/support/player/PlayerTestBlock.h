#pragma once
// Test support: what the player tests' content block (tests/player/blocks)
// lets a test see and steer. Defined with the block's bodies.

#include <functional>
#include <string>
#include <vector>

namespace qz::test {

struct PlayerTestBlockHooks {
  int entryRuns = 0;          ///< Runs of the block's entry script.
  bool entryThrows = false;   ///< The entry script raises Error 1065.
  std::function<void()> onEntry;  ///< Runs inside the entry script.
  std::vector<std::string> ticks;  ///< Each call of playertest.tick: its arguments' texts joined by ",".
  bool tickThrows = false;         ///< playertest.tick raises Error 1065 after recording.
};

PlayerTestBlockHooks& playerTestBlockHooks();

}  // namespace qz::test
