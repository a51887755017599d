// The segmented mark stack: moving the barrier stack's segments keeps every
// item, and moving into an emptied stack does not pile up empty segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "memory/gc/internal/MarkStack.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

std::vector<uintptr_t> drainAll(MarkStack& s) {
  std::vector<uintptr_t> out;
  while (!s.empty()) {
    out.push_back(s.peek());
    s.pop(1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct MoveCase {
  size_t onMark;     // items already on the mark stack
  size_t onBarrier;  // items pushed on the barrier stack
  bool all;          // takeAll, else takeOlderSegments(9)
};

class MarkStackMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MarkStackMoveTest, EveryItemArrivesOnceAndTheRestStays) {
  const MoveCase c = GetParam();
  test::TestHeap heap;
  MarkStack mark(heap.heap(), 0);
  MarkStack barrier(heap.heap(), 0);
  std::vector<uintptr_t> expected;
  for (size_t i = 0; i < c.onMark; ++i) {
    uintptr_t w = (i + 1) * 8;
    ASSERT_TRUE(mark.pushObject(reinterpret_cast<void*>(w)));
    expected.push_back(w);
  }
  for (size_t i = 0; i < c.onBarrier; ++i) {
    uintptr_t w = (100000 + i) * 8;
    ASSERT_TRUE(barrier.pushObject(reinterpret_cast<void*>(w)));
    expected.push_back(w);
  }
  size_t olderBefore = barrier.olderSegments();
  bool moved = c.all ? mark.takeAll(barrier) : mark.takeOlderSegments(barrier, 9);
  EXPECT_EQ(moved, c.all || olderBefore >= 9);
  if (!c.all && moved) {
    EXPECT_EQ(barrier.olderSegments(), 0u);
    EXPECT_LE(barrier.count(), MarkStack::kItemsPerSegment) << "only the current segment stays";
  }
  EXPECT_EQ(mark.count() + barrier.count(), c.onMark + c.onBarrier);
  std::vector<uintptr_t> got = drainAll(mark);
  std::vector<uintptr_t> rest = drainAll(barrier);
  got.insert(got.end(), rest.begin(), rest.end());
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MarkStackMoveTest,
                         ::testing::Values(MoveCase{0, 0, true}, MoveCase{3, 509, true}, MoveCase{0, 5000, true},
                                           MoveCase{700, 5000, true}, MoveCase{0, 4000, false},
                                           MoveCase{10, 5100, false}, MoveCase{600, 9 * 510 + 7, false},
                                           MoveCase{0, 20000, false}));

TEST(MarkStack, MovingIntoAnEmptiedStackDoesNotPileUpSegments) {
  test::TestHeap heap;
  MarkStack mark(heap.heap(), 0);
  MarkStack barrier(heap.heap(), 0);
  size_t pages0 = heap.heap()->pagesInUse();
  for (int round = 0; round < 2000; ++round) {
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(barrier.pushObject(reinterpret_cast<void*>(uintptr_t(i + 1) * 8)));
    ASSERT_TRUE(round % 2 ? mark.takeAll(barrier) : mark.takeOlderSegments(barrier, 1));
    if (round % 2 == 0) {
      ASSERT_TRUE(mark.takeAll(barrier));
    }
    ASSERT_EQ(mark.count(), 600u);
    while (mark.count() > 0) mark.pop(1);  // empty as the marking leaves it, without settling
  }
  EXPECT_LE(heap.heap()->pagesInUse(), pages0 + 6) << "segments piled up under the emptied stack";
}

// Each slice moves the barrier stack's segment under the marking and drains it: the segment the drain emptied
// becomes the barrier stack's next one instead of a page taken from the heap and another given back.
TEST(MarkStack, TheSegmentADrainEmptiedServesTheNextMove) {
  test::TestHeap heap;
  MarkStack mark(heap.heap(), 0);
  MarkStack barrier(heap.heap(), 0);
  auto pageOfTop = [](MarkStack& s) {
    uintptr_t* last = nullptr;
    s.forEachWord([&](uintptr_t* p) {
      if (!last) last = p;
    });
    return reinterpret_cast<uintptr_t>(last) & ~uintptr_t{4095};
  };
  ASSERT_TRUE(barrier.pushObject(reinterpret_cast<void*>(uintptr_t{8})));
  const uintptr_t moved = pageOfTop(barrier);
  ASSERT_TRUE(mark.takeAll(barrier));
  EXPECT_EQ(drainAll(mark), std::vector<uintptr_t>{8});
  ASSERT_TRUE(barrier.pushObject(reinterpret_cast<void*>(uintptr_t{16})));
  ASSERT_TRUE(mark.takeAll(barrier));
  ASSERT_TRUE(barrier.pushObject(reinterpret_cast<void*>(uintptr_t{24})));
  EXPECT_EQ(pageOfTop(barrier), moved);
  EXPECT_EQ(drainAll(mark), std::vector<uintptr_t>{16});
  EXPECT_EQ(drainAll(barrier), std::vector<uintptr_t>{24});
}

}  // namespace
}  // namespace qz
