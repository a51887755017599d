// The attachment lists of media objects: one node per timeline, each owner
// slot cleared and each handle released as its node goes.
#include "player/support/AttachmentList.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

struct CountedTimeline {
  int references = 1;
};

struct CountedTimelineTraits {
  static void retain(CountedTimeline* t) { ++t->references; }
  static void release(CountedTimeline* t) { --t->references; }
};

using TimelineAttachments = AttachmentList<CountedTimeline, CountedTimelineTraits>;

TEST(AttachmentListTest, EachTimelineOnceAndItsSlotClearedWhenItGoes) {
  CountedTimeline a, b;
  int media = 0;
  void* slotA = &media;
  void* slotB = &media;
  {
    TimelineAttachments list;
    EXPECT_TRUE(list.add(&a, &slotA));
    EXPECT_FALSE(list.add(&a, &slotA));  // already listed: nothing changes
    EXPECT_TRUE(list.add(&b, &slotB));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(a.references, 2);
    EXPECT_TRUE(list.remove(&a));
    EXPECT_FALSE(list.remove(&a));
    EXPECT_EQ(slotA, nullptr);
    EXPECT_EQ(a.references, 1);
    EXPECT_EQ(slotB, &media);
    EXPECT_TRUE(list.contains(&b));
  }
  // The list's end clears what it still held.
  EXPECT_EQ(slotB, nullptr);
  EXPECT_EQ(b.references, 1);
}

TEST(AttachmentListTest, ClearEmptiesAndTheKeyVariantCountsNothing) {
  CountedTimeline a, b;
  void* slots[2] = {&a, &b};
  TimelineAttachments list;
  list.add(&a, &slots[0]);
  list.add(&b, &slots[1]);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_EQ(a.references + b.references, 2);
  int key = 0;
  void* keySlot = &key;
  KeyAttachmentList keys;
  EXPECT_TRUE(keys.add(&key, &keySlot));
  EXPECT_FALSE(keys.add(&key, nullptr));
  EXPECT_TRUE(keys.remove(&key));
  EXPECT_EQ(keySlot, nullptr);
  EXPECT_TRUE(keys.add(&key, nullptr));  // a node without an owner slot
}

}  // namespace
}  // namespace qz
