// Isolates and their aggregate: ids, the state machine with its active
// count, start on a real thread, exit requests, shutdown and shared
// properties.
#include <gtest/gtest.h>

#include <thread>

#include "vm/isolate/IsolateFixtures.h"
#include "vm/isolate/MessageItem.h"
#include "vm/isolate/WaitMonitor.h"

namespace qz {
namespace {

using test::AggregateHolder;
using test::BodyIsolate;
using test::Latch;

TEST(IsolateTest, IdsStartAtOneAndWrapToTheLowestFreeId) {
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  EXPECT_EQ(h.primordial->id(), 1);
  EXPECT_EQ(a.primordialId(), 1);
  Counted<Isolate> w = a.newIsolate(h.primordial.get());
  EXPECT_EQ(w->id(), 2);
  EXPECT_EQ(w->parentId(), 1);
  // Near the top: the largest id itself is never handed out, then free ids
  // are searched upwards from 1 (1 and 2 are taken).
  a.setNextIsolateIdForTesting(2147483646);
  EXPECT_EQ(a.newIsolate(h.primordial.get())->id(), 2147483646);
  EXPECT_EQ(a.newIsolate(h.primordial.get())->id(), 3);
  EXPECT_EQ(a.newIsolate(h.primordial.get())->id(), 4);
}

TEST(IsolateTest, AStartedWorkerRunsOnItsOwnThreadAndEndsTerminated) {
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  std::thread::id ran;
  h.aggregate->body = [&](BodyIsolate* self) {
    ran = std::this_thread::get_id();
    a.stateTransition(self, IsolateState::Running);
    a.isolateFinished(self);
  };
  Counted<Isolate> w = a.newIsolate(h.primordial.get());
  EXPECT_EQ(a.activeCount(), 2);
  EXPECT_EQ(a.isolateState(w.get()), IsolateState::New);
  ASSERT_TRUE(a.startIsolate(w.get()));
  a.isolateFinished(h.primordial.get());
  a.waitForIsolates();
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_EQ(a.isolateState(w.get()), IsolateState::Terminated);
  EXPECT_EQ(a.activeCount(), 0);
  std::vector<std::string> two;
  for (auto& line : h.aggregate->log()) {
    if (line.rfind("2 ", 0) == 0) two.push_back(line);
  }
  EXPECT_EQ(two, (std::vector<std::string>{"2 canstart", "2 starting", "2 running", "2 terminated"}));
}

TEST(IsolateTest, AWorkerToldToExitBeforeItsThreadRunsNeverRunsItsContent) {
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  bool ran = false;
  h.aggregate->body = [&](BodyIsolate*) { ran = true; };
  Counted<Isolate> w = a.newIsolate(h.primordial.get());
  // Still under the lock of startIsolate, so before the thread's first step.
  h.aggregate->onState = [&](Isolate* i, IsolateState s) {
    if (i == w.get() && s == IsolateState::CanStart) {
      EXPECT_EQ(a.requestIsolateExit(i->id(), nullptr), ExitRequest::Started);
    }
  };
  ASSERT_TRUE(a.startIsolate(w.get()));
  a.isolateFinished(h.primordial.get());
  a.waitForIsolates();
  EXPECT_FALSE(ran);
  EXPECT_EQ(a.isolateState(w.get()), IsolateState::Terminated);
  EXPECT_EQ(a.activeCount(), 0);
  // The holder's shutdown reports states too, after w is gone.
  h.aggregate->onState = nullptr;
}

TEST(IsolateTest, ARunThatCannotMakeItsPlayerStillEndsTheIsolate) {
  // The body returns at once, leaving the isolate "starting".
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  h.aggregate->body = [](BodyIsolate*) {};
  Counted<Isolate> w = a.newIsolate(h.primordial.get());
  ASSERT_TRUE(a.startIsolate(w.get()));
  a.isolateFinished(h.primordial.get());
  a.waitForIsolates();  // returns: the count reached 0
  EXPECT_EQ(a.isolateState(w.get()), IsolateState::Exception);
  EXPECT_EQ(a.activeCount(), 0);
}

TEST(IsolateTest, ExitRequestsByState) {
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  EXPECT_EQ(a.requestIsolateExit(99, nullptr), ExitRequest::Refused);
  Counted<Isolate> fresh = a.newIsolate(h.primordial.get());
  EXPECT_EQ(a.requestIsolateExit(fresh->id(), nullptr), ExitRequest::Refused);
  EXPECT_EQ(a.isolateState(fresh.get()), IsolateState::New);

  // A running worker that blocks until it is interrupted; its child loses
  // its parent when it exits.
  Latch running;
  h.aggregate->body = [&](BodyIsolate* self) {
    a.stateTransition(self, IsolateState::Running);
    running.open();
    {
      WaitMonitor m;
      WaiterNode node;
      InterruptibleWait wait(&node, m, self);
      while (!wait.interrupted()) wait.wait(-1);
    }
    // Outside the monitor: the aggregate lock comes first in the lock order.
    a.isolateFinished(self);
  };
  Counted<Isolate> w = a.newIsolate(h.primordial.get());
  Counted<Isolate> child = a.newIsolate(w.get());
  ASSERT_TRUE(a.startIsolate(w.get()));
  running.wait();
  EXPECT_EQ(a.requestIsolateExit(w->id(), nullptr), ExitRequest::Started);
  EXPECT_EQ(child->parentId(), 0);
  EXPECT_FALSE(a.isolateById(w->id()));  // out of the table
  a.shutdown();
  a.isolateFinished(h.primordial.get());
  a.waitForIsolates();
  EXPECT_EQ(a.isolateState(w.get()), IsolateState::Terminated);
  EXPECT_EQ(a.isolateState(child.get()), IsolateState::Terminated);
}

TEST(IsolateTest, ShutdownEndsWhatHasNotStartedAndRefusesNewIsolates) {
  AggregateHolder h;
  Aggregate& a = *h.aggregate;
  Counted<Isolate> w1 = a.newIsolate(h.primordial.get());
  Counted<Isolate> w2 = a.newIsolate(h.primordial.get());
  EXPECT_EQ(a.activeCount(), 3);
  a.shutdown();
  EXPECT_FALSE(a.newIsolate(h.primordial.get()));
  EXPECT_EQ(a.isolateState(w1.get()), IsolateState::Terminated);
  EXPECT_EQ(a.isolateState(w2.get()), IsolateState::Terminated);
  // A second final transition does not count the isolate out again.
  a.stateTransition(w1.get(), IsolateState::Terminated);
  EXPECT_EQ(a.activeCount(), 1);
}

TEST(IsolateTest, SharedPropertiesReplaceRemoveAndGoWithTheIsolate) {
  AggregateHolder h;
  Counted<Isolate> w = h.aggregate->newIsolate(h.primordial.get());
  w->setSharedProperty("k", std::make_unique<IntegerItem>(1));
  w->setSharedProperty("k", std::make_unique<IntegerItem>(2));
  w->setSharedProperty("k2", std::make_unique<BooleanItem>(true));
  EXPECT_EQ(w->sharedPropertyCount(), 2u);
  w->withSharedProperty("k", [](MessageItem* item) {
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<IntegerItem*>(item)->value(), 2);
  });
  w->setSharedProperty("k", nullptr);  // undefined removes
  w->withSharedProperty("k", [](MessageItem* item) { EXPECT_EQ(item, nullptr); });
  w->releaseIsolate();
  EXPECT_EQ(w->sharedPropertyCount(), 0u);
}

}  // namespace
}  // namespace qz
