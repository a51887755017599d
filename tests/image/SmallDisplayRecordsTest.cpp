// The small records the display side keeps in the image subsystem: their
// set-up leaves them empty, their tear-down frees exactly what they own.
#include <gtest/gtest.h>

#include <cstring>

#include "image/SmallDisplayRecords.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

class SmallDisplayRecordsTest : public test::TestGCFixture {};

TEST_F(SmallDisplayRecordsTest, TextFocusSnapshotResetFreesTheNameOnceAndEmpties) {
  TextFocusSnapshot empty;
  // Nothing has been allocated yet, so this covers a reset that has no name to free.
  empty.reset();
  EXPECT_TRUE(empty.isEmpty());

  TextFocusSnapshot full;
  // The record owns this block once it is assigned and reset frees it, so the test must not. Six
  // bytes hold five letters and the terminator.
  full.variableName = static_cast<char*>(runtimeAlloc(6));
  std::memcpy(full.variableName, "field", 6);
  full.depth = -16383;
  full.selectionBegin = 2;
  full.selectionEnd = 5;
  full.horizontalScroll = 40;
  full.verticalScroll = 3;
  full.flag = 0x81;
  EXPECT_FALSE(full.isEmpty());
  full.reset();  // a second free of the name would be reported by the sanitizer
  EXPECT_TRUE(full.isEmpty());
  // Without clearing the pointer, the reset above would leave a stale address for this one to free
  // again.
  full.reset();
  EXPECT_TRUE(full.isEmpty());
}

TEST_F(SmallDisplayRecordsTest, StaticTextSelectionStartsClearWithItsColour) {
  struct Case {
    uint32_t colour;
    uint32_t count;
  } cases[] = {{StaticTextSelection::kDefaultSelectColor, 0}, {0xFF336699u, 1}, {0xFF000000u, 70000}};
  for (const Case& c : cases) {
    // The counts cover an empty block, a single state and more than 16 bits can hold: 70000 cut to
    // 16 bits would come back as 4464.
    StaticTextSelection selection(c.colour, c.count);
    EXPECT_EQ(selection.selectColor, c.colour);
    EXPECT_EQ(selection.count, c.count);
    EXPECT_EQ(selection.selectedCount, 0);
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(selection.states[i], 0) << c.count << " at " << i;
    // The guard matters because a count of 0 minus 1 wraps to 0xFFFFFFFF and would index far
    // outside the block.
    if (c.count) selection.states[c.count - 1] = 1;  // the whole block is ours
  }
  EXPECT_EQ(static_cast<int32_t>(StaticTextSelection::kDefaultSelectColor), -256);
}

TEST_F(SmallDisplayRecordsTest, GrowableArrayResetFreesAndZeroes) {
  vectors::GrowableArray none;
  // The counts are set without allocating elements, so reset must zero them even when it has no
  // storage to release.
  none.capacity = 7;
  none.count = 3;
  none.reset();
  EXPECT_EQ(none.elements, nullptr);
  EXPECT_EQ(none.capacity, 0u);
  EXPECT_EQ(none.count, 0u);

  vectors::GrowableArray held;
  held.elements = runtimeAlloc(8 * sizeof(void*));
  held.capacity = 8;
  held.count = 2;
  held.reset();
  EXPECT_EQ(held.elements, nullptr);
  EXPECT_EQ(held.capacity, 0u);
  EXPECT_EQ(held.count, 0u);
}

TEST_F(SmallDisplayRecordsTest, FreshPathExportStateIsEmptyWithTheFillFlagSet) {
  PathExportState state(gc());
  EXPECT_EQ(state.fillStyles.length(), 0u);
  EXPECT_EQ(state.lineStyles.length(), 0u);
  EXPECT_GE(state.fillStyles.capacity(), 128u);
  EXPECT_GE(state.lineStyles.capacity(), 128u);
  EXPECT_EQ(state.fillStyles.gc(), gc());
  EXPECT_EQ(state.pathData, nullptr);
  EXPECT_EQ(state.currentFill, nullptr);
  EXPECT_EQ(state.currentLineStyle, nullptr);
  EXPECT_EQ(state.lineStyleFill, nullptr);
  EXPECT_EQ(state.state, 0);
  EXPECT_EQ(state.pending, 0);
  // The OR of the four coordinates is 0 only if each of them is 0.
  EXPECT_EQ(state.startX | state.startY | state.currentX | state.currentY, 0);
  EXPECT_EQ(state.fillFlag, 1);
}

TEST_F(SmallDisplayRecordsTest, ChildIndexCacheGoesBackThroughDeleteOrTheCollector) {
  // Taken before the cache exists, so equality after the delete shows that the list's storage went
  // back too, without a collection.
  const size_t before = gc()->bytesInUse();
  ChildIndexCache* cache = ChildIndexCache::make(gc());
  EXPECT_EQ(cache->children.gc(), gc());
  int nodes[5];
  for (int& n : nodes) cache->children.add(&n);
  EXPECT_EQ(cache->children.length(), 5u);
  EXPECT_EQ(cache->children.at(3), &nodes[3]);
  delete cache;
  EXPECT_EQ(gc()->bytesInUse(), before);

  const uint64_t finalized = stats().finalized;
  // No pointer to this cache is kept, so the collection below finds it unreachable and must
  // finalize exactly one object.
  ChildIndexCache::make(gc())->children.add(&nodes[0]);
  gc()->collect(false);
  EXPECT_EQ(stats().finalized, finalized + 1);
}

// Without a collector world: the abort tears down the heap it hit.
class StaticTextSelectionAbortTest : public test::TestHeapFixture {};

// The constructor leaves by exception, so no selection ever exists and no destructor runs on a
// half-built one.
TEST_F(StaticTextSelectionAbortTest, AllOnesCountTakesTheTooLargeAbort) {
  EXPECT_THROW(StaticTextSelection(StaticTextSelection::kDefaultSelectColor, 0xFFFFFFFFu), AbortUnwind);
}

}  // namespace
}  // namespace qz
