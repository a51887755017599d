// The player's lists under change: a stage-list walk ends at a change, a
// timeline-list walk sees removed entries as empty slots and the list
// closes up only after the walk and at 30% dead slots, a load-init walk
// goes on after a removed cell, and a timeline handle outlives its timeline.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/list/PlayerLists.h"
#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

class PlayerListsTest : public ::testing::Test {
 protected:
  SwfContent* timeline() {
    timelines_.push_back(std::make_unique<SwfContent>(&link_));
    return timelines_.back().get();
  }
  test::TestPlayerLink link_;
  std::vector<std::unique_ptr<SwfContent>> timelines_;
};

TEST_F(PlayerListsTest, AStageListWalkEndsWhenTheListChanges) {
  int s1 = 1, s2 = 2, s3 = 3;
  StageList<int> stages;
  stages.add(&s1);
  stages.add(&s2);
  {
    StageList<int>::Iterator walk(stages, true);
    EXPECT_EQ(walk.next(), &s2);  // newest first
    stages.add(&s3);
    EXPECT_EQ(walk.next(), nullptr);
    walk.reset();
    EXPECT_EQ(walk.next(), &s3);
    stages.remove(&s2);
    EXPECT_EQ(walk.next(), nullptr);
  }
  // An unregistered walk does not hear changes; a removal unlinks the cell.
  StageList<int>::Iterator plain(stages, false);
  EXPECT_EQ(plain.next(), &s3);
  EXPECT_EQ(plain.next(), &s1);
  EXPECT_EQ(plain.next(), nullptr);
}

TEST_F(PlayerListsTest, ATimelineRemovedDuringAWalkLeavesANullSlotUntilTheWalkEnds) {
  TimelineList list;
  std::vector<SwfContent*> t;
  for (int i = 0; i < 10; ++i) {
    t.push_back(timeline());
    list.add(t.back());
  }
  {
    TimelineList::Iterator walk(list);
    EXPECT_EQ(walk.next(), t[9]);
    list.remove(t[8]);
    list.remove(t[1]);
    list.remove(t[2]);
    EXPECT_EQ(list.length(), 10u);
    EXPECT_EQ(list.liveCount(), 7u);
    EXPECT_EQ(walk.next(), t[7]);  // the dead slot is passed over
    {
      TimelineList::Iterator nested(list);
      EXPECT_EQ(nested.next(), t[9]);
    }
    EXPECT_EQ(list.length(), 10u);  // the outer walk still runs
  }
  // 3 of 10 dead: closed up, slots renumbered in order.
  EXPECT_EQ(list.length(), 7u);
  for (size_t i = 0; i < list.length(); ++i) EXPECT_EQ(list.at(i)->listSlot(), int32_t(i));
  EXPECT_EQ(list.at(1), t[3]);
  EXPECT_EQ(t[8]->listSlot(), -1);
  // 2 of 7 dead (28%) stays as it is.
  list.remove(t[0]);
  list.remove(t[9]);
  EXPECT_EQ(list.length(), 7u);
  EXPECT_EQ(list.liveCount(), 5u);
  list.clear();
  EXPECT_EQ(list.length(), 0u);
  EXPECT_EQ(t[3]->listSlot(), -1);
}

TEST_F(PlayerListsTest, ALoadInitWalkGoesOnAfterARemovedCell) {
  MovieList list;
  SwfContent* a = timeline();
  SwfContent* b = timeline();
  SwfContent* c = timeline();
  list.push(a);
  list.push(b);
  list.push(c);  // c b a
  MovieList::Iterator walk(list);
  EXPECT_EQ(walk.next(), c);
  list.remove(walk.current());  // b, where the walk stands
  EXPECT_EQ(walk.next(), a);
  EXPECT_EQ(walk.next(), nullptr);
  EXPECT_EQ(list.head()->movie, c);
  EXPECT_EQ(list.head()->next->movie, a);
}

TEST_F(PlayerListsTest, AHandleOutlivesItsTimelineWithANullPointer) {
  auto t = std::make_unique<SwfContent>(&link_);
  TimelineHandle* h = t->timelineHandle();
  EXPECT_EQ(t->timelineHandle(), h);
  EXPECT_EQ(h->timeline, t.get());
  h->retain();
  t.reset();
  EXPECT_EQ(h->timeline, nullptr);
  EXPECT_EQ(h->refs, 1);
  TimelineHandle::release(h);  // the last reference frees it (ASan checks)
}

}  // namespace
}  // namespace qz
