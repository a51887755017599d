// The conservative stack scan against the dead stack: what the collector's
// own earlier work and the caller's returned calls left below the caller's
// frame keeps nothing alive, while everything a live frame holds survives.
// None of these tests clears the stack itself.
#include <gtest/gtest.h>

#include <cstdint>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestNode;

class StackScanTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // The tests drive cycles by steps or by collections from frames of their choosing: a hunt's collection would
    // run from another frame, whose stale words are not the ones the test lays over.
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  }
};

// How a test drives the collector while the chain is reachable and after it
// was dropped.
enum class Drive { Collections, Steps };

constexpr int kChain = 200;

// A chain of nodes reached through `holder`'s left links: marking it scans
// the nodes inline, many frames deep, each frame holding a node's address.
[[gnu::noinline]] void makeChain(GC* gc, TestNode** holder) {
  TestNode* head = TestNode::make(gc, 0);
  TestNode* n = head;
  for (int i = 1; i < kChain; ++i) {
    TestNode* next = TestNode::make(gc, i);
    n->left.set(gc, n, next);
    n = next;
  }
  *holder = head;
}

// Collection work until `cycles` more cycles have ended, in steps of a
// marking slice of one item (each try to finish scans the whole stack).
void stepCycles(GC* gc, uint64_t cycles) {
  gcSetSliceItemLimitForTesting(gc, 1);
  uint64_t end = gc->stats().cycles + cycles;
  for (int i = 0; i < 1000000 && gc->stats().cycles < end; ++i) gc->collectionWork();
  gcSetSliceItemLimitForTesting(gc, 0);
}

void drive(GC* gc, Drive how, int times) {
  for (int i = 0; i < times; ++i) {
    if (how == Drive::Collections) gc->collect(true, true);
    else stepCycles(gc, 1);
  }
}

// How the chain is traced while it lives, and how it is collected after.
struct DeadStackCase {
  const char* name;
  Drive whileLive;
  Drive afterDrop;
};

class DeadStackTest : public StackScanTest, public ::testing::WithParamInterface<DeadStackCase> {};

TEST_P(DeadStackTest, WhatTheCollectorTracedDiesOnceDropped) {
#if defined(QZ_GC_STALE_CHECK)
  GTEST_SKIP() << "the stale check's record of each allocation leaves the object's address in the frames below";
#endif
  TestNode* holder = nullptr;
  CollectorRoot root(gc(), &holder, sizeof holder);
  makeChain(gc(), &holder);
  // Cycles that trace the chain while it lives: their frames leave its
  // nodes' addresses in the stack below this one.
  drive(gc(), GetParam().whileLive, 3);
  ASSERT_EQ(counters().destroyed, 0u);
  holder = nullptr;
  // The next whole cycle frees all of it: the scan's own frames lie over
  // those words.
  drive(gc(), GetParam().afterDrop, 1);
  EXPECT_EQ(counters().destroyed, uint64_t{kChain});
  EXPECT_EQ(counters().badCanary, 0u);
}

INSTANTIATE_TEST_SUITE_P(Drives, DeadStackTest,
                         ::testing::Values(DeadStackCase{"Collections", Drive::Collections, Drive::Collections},
                                           DeadStackCase{"Steps", Drive::Steps, Drive::Steps},
                                           DeadStackCase{"StepsThenCollection", Drive::Steps, Drive::Collections}),
                         [](const auto& info) { return info.param.name; });

// A node a returned call made and held in its locals, and whose address
// that call passed through several frames, dies at the first collection.
[[gnu::noinline]] GCWeakRef* makeAndForget(GC* gc, int depth) {
  if (depth > 0) return makeAndForget(gc, depth - 1);
  TestNode* volatile n = TestNode::make(gc, 1);
  return gc->weakRefFor(n);
}

TEST_F(StackScanTest, WhatAReturnedCallLeftInItsFramesDiesAtTheNextCollection) {
  for (Drive how : {Drive::Collections, Drive::Steps}) {
    SCOPED_TRACE(how == Drive::Collections ? "collections" : "steps");
    GCWeakRef* gone = makeAndForget(gc(), 8);
    CollectorRoot weakRoot(gc(), &gone, sizeof gone);
    drive(gc(), how, 1);
    EXPECT_EQ(gone->get(), nullptr);
  }
}

// The scans start at the caller's frames: a node only a live local of the
// frame that asks for the work holds, and one held by an object only such a
// local holds, survive every kind of work.
TEST_F(StackScanTest, WhatALiveFrameHoldsSurvivesEveryKindOfWork) {
  TestNode* volatile local = TestNode::make(gc(), 1);
  local->left.set(gc(), local, TestNode::make(gc(), 2));
  for (Drive how : {Drive::Collections, Drive::Steps}) drive(gc(), how, 2);
  gc()->reap(true);
  // Allocation triggered work, stepping at every one.
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Step);
  for (int i = 0; i < 2000; ++i) TestNode::make(gc(), 100 + i);
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::FinishTries);
  for (int i = 0; i < 500; ++i) TestNode::make(gc(), 100 + i);
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  TestNode* n = local;
  ASSERT_EQ(n->canary, test::kTestCanary);
  ASSERT_NE(n->left.get(), nullptr);
  EXPECT_EQ(n->left->canary, test::kTestCanary);
  EXPECT_EQ(n->left->id, 2u);
  EXPECT_EQ(counters().badCanary, 0u);
}

}  // namespace
}  // namespace qz
