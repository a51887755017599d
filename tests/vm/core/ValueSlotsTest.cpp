// Counted stores into value slots: counts, the null forms and the marking barrier.
#include "vm/core/ValueSlots.h"

#include <gtest/gtest.h>

#include <memory>

#include "memory/gc/GC.h"
#include "support/GcSchedule.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;

// Every test works on one collector block of eight value slots. The block is reached through
// `container_`, a member that `root_` registers with the collector, so it stays reachable while a
// test runs collections.
class ValueSlotsTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // Zero fill makes each slot start as the word 0, which carries no count, so a first store has
    // nothing to release.
    container_ = static_cast<ScriptValue*>(gc()->alloc(8 * kSlots, ZeroFill | HoldsPointers));
    // The root covers the pointer member itself, not the 64 bytes it points to; the collector
    // reaches the block through that pointer.
    root_ = std::make_unique<CollectorRoot>(gc(), &container_, sizeof container_);
  }
  void TearDown() override {
    // The root was built on `gc()`, so it goes before the base fixture is torn down, the reverse
    // of SetUp.
    root_.reset();
    TestGCFixture::TearDown();
  }
  // Works only because the object's address has its low bits clear; the tag is ORed into them
  // without moving the pointer.
  static ScriptValue tagged(TestCounted* o, uint32_t tag) { return reinterpret_cast<ScriptValue>(o) | tag; }

  static constexpr int kSlots = 8;
  ScriptValue* container_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(ValueSlotsTest, CountedTagsAreRetainedAndReleased) {
  // Tags 1, 2 and 3 all hold a count; the tag bits are stripped before counting.
  for (uint32_t tag : {TAG_OBJECT, TAG_STRING, TAG_NAMESPACE}) {
    // A fresh object has count 0: the locals here add nothing, so every count below comes from a
    // slot.
    TestCounted* a = TestCounted::make(gc(), 1);
    TestCounted* b = TestCounted::make(gc(), 2);
    ScriptValue* slot = container_;
    storeValueInit(gc(), container_, slot, tagged(a, tag));
    EXPECT_EQ(a->refCount(), 1u) << tag;
    // Overwriting moves the count: `a` drops from 1 to 0 while `b` rises from 0 to 1. Reading `a`
    // afterwards relies on an object with count 0 not being freed on the spot.
    storeValueWithBarrier(gc(), container_, slot, tagged(b, tag));
    EXPECT_EQ(a->refCount(), 0u) << tag;
    EXPECT_EQ(b->refCount(), 1u) << tag;
    EXPECT_EQ(*slot, tagged(b, tag));
    clearValueField(slot);
    EXPECT_EQ(*slot, 0u);
    EXPECT_EQ(b->refCount(), 0u) << tag;
  }
}

TEST_F(ValueSlotsTest, StoringTheSameValueAgainKeepsOneCount) {
  TestCounted* a = TestCounted::make(gc(), 1);
  storeValueInit(gc(), container_, container_, tagged(a, TAG_OBJECT));
  // The retain of the new value and the release of the old one hit the same object and cancel out,
  // so the count is neither 2 nor 0.
  storeValueWithBarrier(gc(), container_, container_, tagged(a, TAG_OBJECT));
  EXPECT_EQ(a->refCount(), 1u);
}

TEST_F(ValueSlotsTest, InitDoesNotReleaseTheOldValue) {
  TestCounted* a = TestCounted::make(gc(), 1);
  storeValueInit(gc(), container_, container_, tagged(a, TAG_OBJECT));
  storeValueInit(gc(), container_, container_, intToValue(3));
  // No slot refers to `a` any more, yet its count is still 1. The init form is therefore only for
  // slots whose old word holds no count.
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(container_[0], intToValue(3));
}

TEST_F(ValueSlotsTest, UncountedWordsPassUntouched) {
  // Null forms, undefined, booleans and integers never reach the counts.
  const ScriptValue words[] = {0, kNullObjectValue, kNullStringValue, kNullNamespaceValue, kUndefinedValue,
                               kFalseValue, kTrueValue, intToValue(-7)};
  for (ScriptValue w : words) {
    storeValueWithBarrier(gc(), container_, container_, w);
    EXPECT_EQ(container_[0], w);
    // Clearing writes the plain word 0 even where the slot held a tagged null, so each round
    // starts from the same state.
    clearValueField(container_);
    EXPECT_EQ(container_[0], 0u);
  }
}

TEST_F(ValueSlotsTest, RangesReleaseToZeroOrToNull) {
  TestCounted* a = TestCounted::make(gc(), 1);
  for (int i = 0; i < 4; ++i) storeValueInit(gc(), container_, container_ + i, tagged(a, TAG_OBJECT));
  container_[4] = intToValue(9);
  EXPECT_EQ(a->refCount(), 4u);
  // Slots 0 and 1 give back one count each, 4 - 2 = 2, and become 0.
  releaseValueRange(container_, 2);
  EXPECT_EQ(a->refCount(), 2u);
  EXPECT_EQ(container_[0], 0u);
  EXPECT_EQ(container_[1], 0u);
  // Slots 2 and 3 drop the last two counts. Slot 4 holds the integer 9, which has no count to
  // release, but it is overwritten with the null object all the same.
  releaseValueRangeToNull(container_ + 2, 3);
  EXPECT_EQ(a->refCount(), 0u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(container_[i], kNullObjectValue);
}

// A range laid out at once counts as the stores one by one would: each counted word retained once, the
// others stored as they are; while marking, a pointer in it passes the barrier and the container is queued.
TEST_F(ValueSlotsTest, ARangeStoreCountsAndPassesTheBarrierAsSingleStoresDo) {
  TestCounted* a = TestCounted::make(gc(), 1);
  TestCounted* b = TestCounted::make(gc(), 2);
  const ScriptValue words[] = {tagged(a, TAG_OBJECT), 0, intToValue(3), tagged(a, TAG_STRING), kNullObjectValue,
                               tagged(b, TAG_NAMESPACE)};
  constexpr uint32_t n = sizeof words / sizeof words[0];
  storeValueRangeInit(gc(), container_, container_, words, n);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(container_[i], words[i]) << i;
  // `a` occurs twice under different tags, and each occurrence counts.
  EXPECT_EQ(a->refCount(), 2u);
  EXPECT_EQ(b->refCount(), 1u);
  releaseValueRange(container_, n);
  EXPECT_EQ(a->refCount(), 0u);
  EXPECT_EQ(b->refCount(), 0u);

  test::keepBudgetedCollections(gc());
  gc()->collectionWork();
  // The slice of work above must leave marking unfinished; outside marking the requeue counter
  // would say nothing about the barrier.
  ASSERT_TRUE(gc()->isMarking());
  const uint64_t before = stats().barrierRequeues;
  TestCounted* fresh = TestCounted::make(gc(), 7);
  const ScriptValue marked[] = {intToValue(5), tagged(fresh, TAG_OBJECT)};
  storeValueRangeInit(gc(), container_, container_, marked, 2);
  // The range holds one integer and one pointer, and the container is requeued once.
  EXPECT_EQ(stats().barrierRequeues, before + 1);
  EXPECT_EQ(fresh->refCount(), 1u);
  GCWeakRef* weak = gc()->weakRefFor(fresh);
  // Roots the weak reference itself, so that it can still be read after the collection; it does
  // not keep `fresh` alive.
  CollectorRoot weakRoot(gc(), &weak, sizeof weak);
  // Drops the local pointer, leaving the container's slot as the reference under test.
  fresh = nullptr;
  gc()->collect(false, true);
  EXPECT_NE(weak->get(), nullptr) << "the marker saw what the range stored";
  releaseValueRange(container_, 2);
}

TEST_F(ValueSlotsTest, PointerTagsPassTheMarkingBarrier) {
  // A black container that receives a pointer value is queued again; an
  // integer needs no barrier.
  test::keepBudgetedCollections(gc());
  gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking());
  uint64_t before = stats().barrierRequeues;
  storeValueWithBarrier(gc(), container_, container_ + 1, intToValue(5));
  // The integer store leaves the counter alone, so the later increase of one belongs to the
  // pointer store.
  EXPECT_EQ(stats().barrierRequeues, before);
  TestCounted* fresh = TestCounted::make(gc(), 7);
  storeValueWithBarrier(gc(), container_, container_, tagged(fresh, TAG_OBJECT));
  EXPECT_EQ(stats().barrierRequeues, before + 1);
  GCWeakRef* weak = gc()->weakRefFor(fresh);
  CollectorRoot weakRoot(gc(), &weak, sizeof weak);
  fresh = nullptr;
  gc()->collect(false, true);
  EXPECT_NE(weak->get(), nullptr);
  clearValueField(container_);
}

}  // namespace
}  // namespace qz
