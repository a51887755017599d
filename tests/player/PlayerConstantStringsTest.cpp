/*
 * Pins the player's table of constant strings to the indices that other code may hold as plain
 * numbers. The named constants, and one bare index, are compared with their texts, then a text
 * that occurs more than once is checked at its separate places, and last the whole table is walked
 * for well-formed entries.
 */
#include "player/PlayerConstantStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qz {
namespace {

TEST(PlayerConstantStringsTest, FixedIndices) {
  struct Row {
    size_t index;
    const char* text;
  };
  const Row rows[] = {{kStrEmpty, ""},
                      {kStrActivate, "activate"},
                      {kStrAdded, "added"},
                      {kStrAddedToStage, "addedToStage"},
                      {kStrComplete, "complete"},
                      {kStrDeactivate, "deactivate"},
                      {kStrEnterFrame, "enterFrame"},
                      {kStrExitFrame, "exitFrame"},
                      {kStrFrameConstructed, "frameConstructed"},
                      {kStrFrameLabel, "frameLabel"},
                      {kStrInit, "init"},
                      {kStrUncaughtError, "uncaughtError"},
                      {kStrRender, "render"},
                      {kStrResize, "resize"},
                      {kStrSoundComplete, "soundComplete"},
                      {kStrFullScreen, "fullScreen"},
                      {kStrBlendModeFirst, "opaque"},
                      {kStrBlendModeLast, "shader"},
                      {kStrAllComplete, "allComplete"},
                      {504, "throttle"},
                      {kStrWebMessage, "webMessage"}};
  for (const Row& row : rows) EXPECT_STREQ(PLAYER_CONSTANT_STRINGS[row.index], row.text) << row.index;
}

TEST(PlayerConstantStringsTest, RepeatedTextsKeepTheirOwnIndices) {
  // Merging these equal texts into one entry would shift the indices after it, so the duplicates
  // have to stay.
  for (size_t i : {85u, 124u, 500u, 561u}) EXPECT_STREQ(PLAYER_CONSTANT_STRINGS[i], "unknown") << i;
}

TEST(PlayerConstantStringsTest, EveryEntryIsPrintableAscii) {
  for (size_t i = 0; i < kPlayerConstantStringCount; ++i) {
    // A null entry ends the test here, before the loop below would dereference it.
    ASSERT_NE(PLAYER_CONSTANT_STRINGS[i], nullptr) << i;
    for (const char* c = PLAYER_CONSTANT_STRINGS[i]; *c; ++c) {
      // A byte of 0x80 or more fails whether char is signed (negative, so below the space) or
      // unsigned (above 126).
      EXPECT_TRUE(*c >= ' ' && *c < 127) << i;
    }
    // Index 0 alone may hold the empty string, which is the entry kStrEmpty has to name.
    if (i != 0) {
      EXPECT_GT(std::strlen(PLAYER_CONSTANT_STRINGS[i]), 0u) << i;
    }
  }
}

}  // namespace
}  // namespace qz
