// The player's legacy name table: one string per text, letter case by the
// content's version, growth by its fill rule, and entries whose strings
// died turned into tombstones before each sweep.
#include "player/support/LegacyNameTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/base/PlayerString.h"
#include "support/GcSchedule.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

class TablePruner final : public GCEventListener {
 public:
  TablePruner(GC* gc, LegacyNameTable* table) : GCEventListener(gc), table_(table) {}
  void presweep() override { table_->pruneUnmarked(); }

 private:
  LegacyNameTable* table_;
};

class LegacyNameTableTest : public test::TestGCFixture {
 protected:
  PlayerString* make(const std::string& ascii) {
    std::u16string units(ascii.begin(), ascii.end());
    return PlayerString::create(gc(), units.data(), int32_t(units.size()), StringOrigin::Utf16);
  }
  // Names nothing keeps: made in a frame of their own.
  __attribute__((noinline)) void internUnheld(LegacyNameTable& table, int from, int count) {
    for (int i = from; i < from + count; ++i) table.intern(make("loose" + std::to_string(i)), false);
  }
};

TEST_F(LegacyNameTableTest, OneStringPerTextWithTheCaseRuleOfTheContent) {
  LegacyNameTable table;
  PlayerString* held[3] = {make("onEnterFrame"), make("ONENTERFRAME"), make("onEnterFrame")};
  CollectorRoot root(gc(), held, sizeof held);
  EXPECT_EQ(table.intern(held[0], false), held[0]);
  EXPECT_EQ(table.intern(held[2], false), held[0]);
  EXPECT_EQ(table.intern(held[1], false), held[1]);  // SWF 6 and later: case counts
  EXPECT_EQ(table.count(), 2u);
  LegacyNameTable old;
  EXPECT_EQ(old.intern(held[1], true), held[1]);
  EXPECT_EQ(old.intern(held[0], true), held[1]);  // before SWF 6: it does not
  EXPECT_EQ(old.count(), 1u);
}

TEST_F(LegacyNameTableTest, TheTableDoublesOnlyWhenMoreThanHalfIsLive) {
  LegacyNameTable table;
  // Rooted before the first is made: each making may collect.
  std::vector<PlayerString*> names(900, nullptr);
  CollectorRoot root(gc(), names.data(), names.size() * sizeof(PlayerString*));
  for (int i = 0; i < 900; ++i) names[size_t(i)] = make("name" + std::to_string(i));
  // 4 x 1024 < 5 x (count + tombstones) + 5 first holds at 819 entries.
  for (int i = 0; i < 819; ++i) table.intern(names[size_t(i)], false);
  EXPECT_EQ(table.capacity(), 1024u);
  table.intern(names[819], false);
  EXPECT_EQ(table.capacity(), 2048u);
  EXPECT_EQ(table.count(), 820u);
  for (int i = 0; i < 820; ++i) EXPECT_EQ(table.intern(make("name" + std::to_string(i)), false), names[size_t(i)]);
  for (int i = 820; i < 900; ++i) EXPECT_EQ(table.intern(names[size_t(i)], false), names[size_t(i)]);
  EXPECT_EQ(table.count(), 900u);
}

TEST_F(LegacyNameTableTest, DeadNamesBecomeTombstonesAndAFullTableOfThemIsRebuiltAtItsSize) {
  test::keepBudgetedCollections(gc());
  LegacyNameTable table;
  TablePruner pruner(gc(), &table);
  PlayerString* kept[1] = {make("_root")};
  CollectorRoot root(gc(), kept, sizeof kept);
  table.intern(kept[0], false);
  internUnheld(table, 0, 818);  // 819 entries: one short of the rebuild
  EXPECT_EQ(table.capacity(), 1024u);
  gc()->collect();
  // The stack is scanned conservatively: a few stale words may keep a name.
  EXPECT_GE(table.tombstones(), 800u);
  EXPECT_EQ(table.count() + table.tombstones(), 819u);
  // The next lookup rebuilds: few live entries, so at the same size.
  EXPECT_EQ(table.intern(make("_root"), false), kept[0]);
  EXPECT_EQ(table.capacity(), 1024u);
  EXPECT_EQ(table.tombstones(), 0u);
  EXPECT_LT(table.count(), 20u);
}

}  // namespace
}  // namespace qz
