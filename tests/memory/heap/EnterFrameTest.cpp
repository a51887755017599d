/*
 * Exercises the entry frames that tie a thread to a heap: how nested entries chain, how objects
 * registered with a frame are linked and unwound, and how an abort passes through frames on
 * another thread. The fixture's heap already holds a registered frame on the test thread, so
 * whatever a test enters there is nested. TraceObject adds one letter per unwind to a string,
 * which lets a test compare both the order and the number of unwinds with a literal.
 */
#include "memory/heap/EnterFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using test::TestHeap;

// Appends its name to a shared trace when unwound.
class TraceObject : public AbortUnwindObject {
 public:
  TraceObject(std::string* trace, char name, bool unregisterSelf = false)
      : trace_(trace), name_(name), unregisterSelf_(unregisterSelf) {}
  void unwind() override {
    *trace_ += name_;
    // Unlinking itself while the frame is walking its objects checks that the walk survives a list
    // changed under it. The null test covers an object its frame has already let go.
    if (unregisterSelf_ && registeredFrame()) registeredFrame()->unregisterObject(this);
  }

 private:
  std::string* trace_;
  char name_;
  bool unregisterSelf_;
};

class EnterFrameTest : public test::TestHeapFixture {};

TEST_F(EnterFrameTest, NestedEntryDoesNotRegister) {
  EnterFrame& outer = testHeap().frame();
  EXPECT_TRUE(outer.isRegistered());
  EXPECT_EQ(EnterFrame::current(), &outer);
  EXPECT_EQ(heap().enteredFrameCount(), 1);
  bool ran = runEntered([&] {
    EXPECT_EQ(heap().enteredFrameCount(), 1);
    EXPECT_EQ(EnterFrame::current(), &outer);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(EnterFrame::current(), &outer);
  EXPECT_EQ(heap().enteredFrameCount(), 1);
  {
    HeapEntry nested;
    ASSERT_TRUE(nested.entered());
    EXPECT_FALSE(nested.frame().isRegistered());
    // A nested frame is only chained to the outer one. Its own heap pointer stays null, so the
    // heap cannot be read from it.
    EXPECT_EQ(nested.frame().previous(), &outer);
    EXPECT_EQ(nested.frame().heap(), nullptr);
  }
  EXPECT_TRUE(outer.isRegistered());
}

TEST_F(EnterFrameTest, ObjectsAreListedOnceAndOnlyTheirFrameUnlinksThem) {
  std::string trace;
  TraceObject a(&trace, 'a');
  EnterFrame& frame = testHeap().frame();
  frame.registerObject(&a);
  // Registering twice, or registering null, must leave the list as it was.
  frame.registerObject(&a);
  frame.registerObject(nullptr);
  EXPECT_EQ(frame.firstObject(), &a);
  EXPECT_EQ(a.registeredFrame(), &frame);

  HeapEntry nested;  // another (unregistered) frame
  // Only the frame that holds the object may unlink it, so this call through another frame must
  // have no effect.
  nested.frame().unregisterObject(&a);
  EXPECT_EQ(a.registeredFrame(), &frame);
  nested.frame().registerObject(&a);  // already registered with a frame
  EXPECT_EQ(nested.frame().firstObject(), nullptr);

  frame.unregisterObject(&a);
  EXPECT_EQ(frame.firstObject(), nullptr);
  EXPECT_EQ(a.registeredFrame(), nullptr);
}

TEST_F(EnterFrameTest, UnwindsRunNewestFirstEachOnce) {
  std::string trace;
  TraceObject a(&trace, 'a'), b(&trace, 'b', /*unregisterSelf=*/true), c(&trace, 'c');
  EnterFrame& frame = testHeap().frame();
  frame.registerObject(&a);
  frame.registerObject(&b);
  frame.registerObject(&c);
  frame.unregisterObject(&b);  // unlink from the middle
  frame.registerObject(&b);    // now the newest
  frame.runUnwinds();
  // The list reads c, b, a after three registrations, c, a once b is unlinked, and b, c, a when b
  // returns at the front.
  EXPECT_EQ(trace, "bca");
  EXPECT_EQ(frame.firstObject(), nullptr);
  for (auto* o : {&a, &b, &c}) EXPECT_EQ(o->registeredFrame(), nullptr);
}

TEST_F(EnterFrameTest, AbortUnwindsToTheOutermostFrameOfAnotherThread) {
  std::string trace;
  bool outer = true;
  bool afterInner = false;
  std::thread worker([&] {
    outer = runEntered([&] {
      TraceObject first(&trace, '1');
      EnterFrame::current()->registerObject(&first);
      bool inner = runEntered([&] {
        TraceObject second(&trace, '2');
        EnterFrame::current()->registerObject(&second);
        PageHeap::instance()->abortOutOfMemory();
      });
      afterInner = true;  // never: the nested frame lets the abort through
      (void)inner;
    });
  });
  worker.join();
  EXPECT_FALSE(outer);
  EXPECT_FALSE(afterInner);
  // The inner frame's object unwinds before the outer one's, and each does so once.
  EXPECT_EQ(trace, "21");
  EXPECT_EQ(heap().status(), MemoryStatus::Aborted);
  // This thread still has its frame, so it is not refused.
  EXPECT_FALSE(isHeapUnavailable());
  bool refused = false;
  // A new thread has no frame, so the aborted heap is refused to it.
  std::thread([&] { refused = isHeapUnavailable(); }).join();
  EXPECT_TRUE(refused);
}

TEST_F(EnterFrameTest, UnregisteringTheCollectorClearsTheFramesGC) {
  GC* gc = reinterpret_cast<GC*>(&heap());  // any address; never used as a GC
  heap().registerCollector(gc);
  testHeap().frame().setGC(gc);
  int seen = 0;
  heap().forEachCollector([](GC*, void* count) { ++*static_cast<int*>(count); }, &seen);
  EXPECT_EQ(seen, 1);
  heap().unregisterCollector(gc);
  // Without this reset the frame would keep pointing at a collector the heap no longer knows.
  EXPECT_EQ(testHeap().frame().gc(), nullptr);
}

}  // namespace
}  // namespace qz
