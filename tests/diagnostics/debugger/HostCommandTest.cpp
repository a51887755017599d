// The host's text commands to a player's debugger: one tag names the
// command, letters in any case; commands without the attributes they need,
// and texts without a tag, do nothing.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/debugger/PlayerDebugger.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

struct Row {
  const char* command;
  int32_t qualityBefore;
  int32_t qualityAfter;
};

TEST(HostCommandTest, QualityCommandsInAnyCaseAndCommandsThatDoNothing) {
  test::PlayerWorld world;
  Player& player = world.player();
  PlayerDebugger debugger(player);
  const Row rows[] = {
      {"<SETQUALITY VALUE=\"LOW\"/>", 2, 0},
      {"<setQuality value='HIGH'/>", 0, 2},
      {"<Toggle ID=\"HighQuality\"/>", 2, 0},
      {"<TOGGLE id=\"HIGHQUALITY\"/>", 0, 2},
      {"<TOGGLE id=\"HIGHQUALITY\"/>", 1, 2},
      {"<TOGGLE/>", 2, 2},
      {"<SETQUALITY/>", 1, 1},
      {"no tag at all", 0, 0},
      {"", 1, 1},
      {"<SETVARIABLE NAME=\"a\" VALUE=\"1\"/>", 0, 0},
      {"<PRINT/>", 2, 2},
      {"<EXIT/>", 1, 1},
  };
  for (const Row& r : rows) {
    player.setQuality(Quality(r.qualityBefore));
    debugger.hostCommand(r.command);
    EXPECT_EQ(player.quality(), r.qualityAfter) << r.command;
    EXPECT_FALSE(debugger.isAttached()) << r.command;
  }
}

}  // namespace
}  // namespace qz
