// Deferred reference counting: counts, the zero-count table and reaps.
#include <gtest/gtest.h>

#include "memory/gc/GC.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

class ZeroCountTableTest : public test::TestGCFixture {
 protected:
  // A node kept by a root, whose counted field holds references.
  TestNode* holder() {
    if (!holder_) {
      holder_ = TestNode::make(gc(), 0);
      root_ = std::make_unique<CollectorRoot>(gc(), &holder_, sizeof holder_);
    }
    return holder_;
  }
  TestNode* holder_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(ZeroCountTableTest, UnstoredObjectIsReapedUnlessAStackWordPinsIt) {
  TestCounted* pinned = TestCounted::make(gc(), 1);
  void* slot = pinned;  // a stack-like range points into it
  CollectorRoot stack(gc(), &slot, sizeof slot, CollectorRoot::kStackLike);
  TestCounted::make(gc(), 2);  // nothing points at this one
  EXPECT_TRUE(pinned->inZeroCountTable());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
  EXPECT_EQ(pinned->canary, test::kTestCanary);
  EXPECT_TRUE(pinned->inZeroCountTable()) << "a pinned object stays in the table";
  slot = static_cast<char*>(slot) + 20;  // interior words pin too
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
  slot = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 2u) << "freed once no stack word points into it";
}

TEST_F(ZeroCountTableTest, AnObjectMadeStickyAtZeroLeavesTheTableInsteadOfBeingReaped) {
  TestCounted* c = TestCounted::make(gc(), 1);
  ASSERT_TRUE(c->inZeroCountTable());
  c->makeSticky();
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(c->canary, test::kTestCanary);
  EXPECT_FALSE(c->inZeroCountTable());
  EXPECT_TRUE(c->isSticky());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
}

TEST_F(ZeroCountTableTest, AStackWordOfTheThreadPinsAZeroCountObject) {
  TestCounted* volatile local = TestCounted::make(gc(), 1);
  gc()->reap(true);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(local->canary, test::kTestCanary);
}

TEST_F(ZeroCountTableTest, RetainAfterReleaseTakesTheObjectOutOfTheTable) {
  TestCounted* c = TestCounted::make(gc(), 1);
  TestNode* h = holder();
  h->counted.set(gc(), h, c);
  EXPECT_EQ(c->refCount(), 1u);
  EXPECT_FALSE(c->inZeroCountTable());
  h->counted.clear();
  EXPECT_EQ(c->refCount(), 0u);
  EXPECT_TRUE(c->inZeroCountTable());
  h->counted.set(gc(), h, c);
  EXPECT_FALSE(c->inZeroCountTable());
  EXPECT_EQ(c->compositeWord() & 0x8FFFFF00u, 0u) << "index bits and bit 31 cleared";
  c = nullptr;
  gc()->reap(false);  // skips the nulled slot
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(h->counted->refCount(), 1u);
}

TEST_F(ZeroCountTableTest, StoringTheSameValueKeepsTheCount) {
  TestCounted* c = TestCounted::make(gc(), 1);
  TestNode* h = holder();
  h->counted.set(gc(), h, c);
  h->counted.set(gc(), h, c);
  h->counted.setAt(c);
  EXPECT_EQ(c->refCount(), 1u);
  EXPECT_FALSE(c->inZeroCountTable());
}

TEST_F(ZeroCountTableTest, ClearingATaggedNullOnlyStoresZero) {
  TestNode* h = holder();
  uintptr_t field = 5;  // a tagged null form
  clearCountedPointer(&field);
  EXPECT_EQ(field, 0u);
  EXPECT_FALSE(h->counted);
}

TEST_F(ZeroCountTableTest, A254thReferenceMakesTheCountSticky) {
  TestCounted* c = TestCounted::make(gc(), 1);
  std::vector<uintptr_t> slots(260, reinterpret_cast<uintptr_t>(c));
  for (int i = 0; i < 253; ++i) retainCountedRef(&slots[i]);
  EXPECT_EQ(c->refCount(), 253u);
  EXPECT_FALSE(c->isSticky());
  retainCountedRef(&slots[253]);
  EXPECT_TRUE(c->isSticky());
  for (int i = 0; i < 254; ++i) releaseCountedRef(&slots[i]);
  EXPECT_TRUE(c->isSticky());
  EXPECT_FALSE(c->inZeroCountTable());
  c = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u) << "sticky objects are left to the tracing collector";
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
}

TEST_F(ZeroCountTableTest, ReleasesDuringAReapJoinTheSamePass) {
  // A chain of counted objects: freeing the head releases the next, and so on.
  TestCounted* head = TestCounted::make(gc(), 1);
  TestCounted* cur = head;
  for (int i = 2; i <= 600; ++i) {
    TestCounted* next = TestCounted::make(gc(), static_cast<uint64_t>(i));
    cur->child.setAt(next);
    cur = next;
  }
  head = cur = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 600u);
  EXPECT_EQ(stats().reaped, 600u);
}

TEST_F(ZeroCountTableTest, APinFromAnEarlierReapDoesNotKeepAnObjectForever) {
  TestCounted* x = TestCounted::make(gc(), 1);
  TestCounted* y = TestCounted::make(gc(), 2);
  y->child.setAt(x);  // x counted once, y in the table
  void* slots[2] = {x, y};
  CollectorRoot stack(gc(), slots, sizeof slots, CollectorRoot::kStackLike);
  gc()->reap(false);  // both pinned by the stack-like range
  EXPECT_EQ(counters().destroyed, 0u);
  slots[0] = slots[1] = nullptr;
  x = y = nullptr;
  gc()->reap(false);  // y freed; its release of x happens during the reap
  EXPECT_EQ(counters().destroyed, 2u);
}

class DisabledReapingTest : public test::TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.refCountReaping = false;
    return c;
  }
};

TEST_F(DisabledReapingTest, ZeroCountObjectsAreFreedOnlyByTheSweep) {
  TestCounted* c = TestCounted::make(gc(), 1);
  EXPECT_FALSE(c->inZeroCountTable());
  c = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
}

}  // namespace
}  // namespace qz
