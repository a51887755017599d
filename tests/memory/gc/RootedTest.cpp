// Holders of collected objects outside the stack: what they hold outlives the reaps (also the one at an outermost
// leave, which scans no stack) and the collections, as their lists grow and move; once let go of it dies.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

class RootedTest : public test::TestGCFixture {
 protected:
  // Reaps and collects without the thread's stack: only the holders' roots keep anything.
  void reapAndCollect() {
    gc()->reap(false);
    gc()->collect(false);
    gc()->reap(false);
  }
};

TEST_F(RootedTest, AHeldCountedObjectOfNoCountOutlivesReapsAndCollections) {
  auto held = std::make_unique<Rooted<TestCounted*>>();
  *held = TestCounted::make(gc(), 1);
  ASSERT_EQ(held->get()->refCount(), 0u);
  EXPECT_EQ(held->gc(), gc()) << "bound to the collector the store ran in";
  for (int round = 0; round < 3; ++round) reapAndCollect();
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(held->get()->canary, test::kTestCanary);
  held->clear();
  reapAndCollect();
  EXPECT_EQ(counters().destroyed, 1u) << "let go of, it dies";
}

// The same for a plain collected object (marked, never counted) and for a tagged word naming a counted one.
TEST_F(RootedTest, APlainObjectAndATaggedWordAreHeldAlike) {
  auto node = std::make_unique<Rooted<TestNode*>>(gc(), TestNode::make(gc(), 7));
  auto word = std::make_unique<Rooted<uint64_t>>();
  *word = reinterpret_cast<uint64_t>(TestCounted::make(gc(), 8)) | 1;  // tag 1, as an object value
  for (int round = 0; round < 3; ++round) reapAndCollect();
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ((*node)->id, 7u);
  EXPECT_EQ(reinterpret_cast<TestCounted*>(word->get() & ~uint64_t{7})->id, 8u);
  *word = 6;  // an integer word names nothing
  node->clear();
  reapAndCollect();
  EXPECT_EQ(counters().destroyed, 2u);
}

// A list holds every word it was given as its storage grows, moves into another holder and shrinks; what it no
// longer holds dies.
TEST_F(RootedTest, AListHoldsItsWordsAsItGrowsMovesAndShrinks) {
  constexpr uint64_t kItems = 300;
  auto make = [&] {
    RootedList<TestCounted*> list;
    for (uint64_t i = 0; i < kItems; ++i) {
      list.push_back(TestCounted::make(gc(), i));
      if (i % 37 == 0) reapAndCollect();
    }
    return list;
  };
  auto list = std::make_unique<RootedList<TestCounted*>>(make());
  reapAndCollect();
  ASSERT_EQ(list->size(), kItems);
  EXPECT_EQ(counters().destroyed, 0u);
  for (uint64_t i = 0; i < kItems; ++i) ASSERT_EQ((*list)[i]->id, i);
  auto moved = std::make_unique<RootedList<TestCounted*>>(std::move(*list));
  list.reset();
  reapAndCollect();
  EXPECT_EQ(counters().destroyed, 0u) << "the list moved with its root";
  moved->pop_back();
  moved->resize(100);
  reapAndCollect();
  EXPECT_EQ(counters().destroyed, kItems - 100);
  EXPECT_EQ(moved->back()->id, 99u);
  moved->clear();
  reapAndCollect();
  EXPECT_EQ(counters().destroyed, kItems);
  EXPECT_EQ(counters().badCanary, 0u);
}

// A holder outlives the collector its word belonged to: the collector's end detaches the root.
TEST(RootedEnd, AHolderOutlivesItsCollector) {
  Rooted<TestCounted*> held;
  RootedList<TestCounted*> list;
  {
    test::TestGC world;
    held = TestCounted::make(world.gc(), 1);
    list.push_back(TestCounted::make(world.gc(), 2));
    EXPECT_EQ(held.gc(), world.gc());
  }
  EXPECT_EQ(held.gc(), nullptr);
  EXPECT_EQ(list.gc(), nullptr);
}

#if defined(QZ_ROOTED_CHECKS)
// Checked builds refuse a word that is no live object of the collector: an inner pointer, another collector's
// object. Either would be seen by neither this collector's marking nor its reaps.
TEST(RootedDeathTest, AWordThatIsNoObjectOfTheCollectorIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        test::TestGC world;
        Rooted<uint64_t> held;
        held = reinterpret_cast<uint64_t>(TestCounted::make(world.gc(), 1)) + 16 + 1;
      },
      "points inside an object");
  EXPECT_DEATH(
      {
        test::TestGC other;
        TestCounted* foreign = TestCounted::make(other.gc(), 1);
        test::TestGC world;  // entered last: the current collector
        RootedList<TestCounted*> list;
        list.push_back(foreign);
      },
      "names no object");
}
#endif

}  // namespace
}  // namespace qz
