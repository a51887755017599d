/*
 * Checks the player's error table and the messages built from it. The table's order and numbering
 * are verified first, then the lookup by number with its fallbacks, and last the filling of
 * placeholders from an argument array.
 */
#include "player/PlayerErrorMessages.h"

#include <gtest/gtest.h>

#include <string>

#include "vm/core/ErrorTable.h"

namespace qz {
namespace {

TEST(PlayerErrorMessagesTest, TableIsSortedAndCoversThePlayerRange) {
  const ErrorTable& table = playerErrorTable();
  // Also guards the reads of the first and last rows below, which need a table that isn't empty.
  ASSERT_GT(table.count, 400);
  EXPECT_EQ(table.rows[0].number, 2000);
  EXPECT_EQ(table.rows[table.count - 1].number, 3805);
  for (int32_t i = 0; i < table.count; ++i) {
    // A row's own index equals its position, so the same i reaches its text in languages[0].
    EXPECT_EQ(table.rows[i].row, i);
    if (i > 0) {
      // Strictly less, so a number that appears twice fails as well as one out of order.
      EXPECT_LT(table.rows[i - 1].number, table.rows[i].number);
    }
    ASSERT_NE(table.languages[0][i], nullptr);
    EXPECT_NE(table.languages[0][i][0], '\0') << table.rows[i].number;
  }
}

TEST(PlayerErrorMessagesTest, Messages) {
  struct Row {
    int32_t number;
    bool debugger;
    const char* message;
  };
  // No arguments are passed, so a placeholder leaves nothing behind, as the double space in the
  // text for 2007 shows. Without the debugger, or for a number with no text, only "Error #n"
  // remains.
  const Row rows[] = {
      {2000, true, "Error #2000: No active security context."},
      {2000, false, "Error #2000"},
      {2007, true, "Error #2007: Parameter  must be non-null."},  // from the VM's table
      {2108, true, "Error #2108: Scene  was not found."},          // the player's text wins
      {2040, true, "Error #2040"},                                 // between two entries
      {3805, true, "Error #3805: ZEKL validation failed: Vertex Texture Fetch is supported in Zekl version 4 and above."},
      {3806, false, "Error #3806"},
  };
  for (const Row& row : rows) EXPECT_EQ(playerErrorMessage(row.number, row.debugger), row.message) << row.number;
}

TEST(PlayerErrorMessagesTest, PlaceholdersTakeTheirArguments) {
  const std::string args[] = {"3", "5"};
  EXPECT_EQ(playerErrorMessage(2001, true, args, 2), "Error #2001: Too few arguments were specified; got 3, 5 expected.");
  // With a count of 1 the second placeholder becomes empty, although args[1] holds "5".
  EXPECT_EQ(playerErrorMessage(2001, true, args, 1), "Error #2001: Too few arguments were specified; got 3,  expected.");
  const std::string host[] = {"example.test", "843"};
  EXPECT_EQ(playerErrorMessage(2011, true, host, 2), "Error #2011: Socket connection failed to example.test:843.");
}

}  // namespace
}  // namespace qz
