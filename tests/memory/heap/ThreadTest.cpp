/*
 * These tests run TSafeThread and PlayerThreadList on real system threads. Most of them start a
 * body that records what it saw, signals an event and then runs until a stop is requested; the
 * test waits for that event before it reads the recorded fields. PlatformEvent::wait answers true
 * when the time ran out, so a successful wait is checked with ASSERT_FALSE. stop answers the other
 * way round: true means that the body has ended. A body object is declared before its thread, so
 * it is destroyed after the thread that uses it.
 */
#include "memory/heap/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/MemProtect.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/PlayerThreadList.h"
#include "memory/platform/CategoryLog.h"
#include "support/memory/TestHeap.h"
#include "support/memory/ThreadExitProbe.h"

namespace qz {
namespace {

// An upper bound for waits that should succeed, not a delay: a wait returns as soon as its event
// is signalled.
constexpr uint32_t kThreadSafetyMs = 10000;

// A body that reports what it saw and runs until asked to stop.
struct Body {
  // Must be set before start, because run reads the stop request through it.
  TSafeThread* thread = nullptr;
  PlatformEvent started;
  PlatformEvent poke;  // Wakes the polling loop early; never required.
  std::atomic<int> runs{0};
  bool hadFrame = false;
  bool hadProtectList = false;
  // Linux keeps at most 15 characters and a terminator, so 32 bytes cannot cut the name a second
  // time.
  char systemName[32] = {};
  // Starts at a value that is no real policy, so a body that never asked the system is noticed.
  int policy = -1;
  bool listed = false;
  // Null skips the list check, for tests that start the thread without a list.
  PlayerThreadList* owner = nullptr;

  static void run(void* arg) {
    auto* self = static_cast<Body*>(arg);
    ++self->runs;
    self->hadFrame = EnterFrame::current() != nullptr;
    self->hadProtectList = MemProtectList::current() != nullptr;
    pthread_getname_np(pthread_self(), self->systemName, sizeof self->systemName);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &self->policy, &param);
    // Asked from inside the body, so the thread must already be in the list before its body runs.
    if (self->owner) self->listed = self->owner->contains(self->thread);
    // Signalled only after the plain fields above are written. The test reads them after its wait,
    // so they need no lock; a field written below this line would race with the test. The loop
    // that follows looks at the stop request at least every 5 ms.
    self->started.signal();
    while (!self->thread->stopRequested()) (void)self->poke.wait(5);
  }
};

class ThreadTest : public test::TestHeapFixture {};

TEST_F(ThreadTest, StartRunsTheBodyInsideTheEntryPatternAndStopEndsIt) {
  PlayerThreadList owner;
  TSafeThread thread(130);
  Body body;
  body.thread = &thread;
  body.owner = &owner;
  ASSERT_TRUE(thread.start(&Body::run, &body, ThreadPriorityMode::Normal, "AudioDecodeThread", &owner));
  ASSERT_FALSE(body.started.wait(kThreadSafetyMs));
  EXPECT_TRUE(thread.isRunning());
  EXPECT_TRUE(body.listed);
  EXPECT_TRUE(body.hadFrame);
  EXPECT_TRUE(body.hadProtectList);
  EXPECT_EQ(thread.id(), 130u);
  EXPECT_STREQ(thread.name(), "AudioDecodeThread");

  // A second start while it runs is refused.
  EXPECT_FALSE(thread.start(&Body::run, &body, ThreadPriorityMode::Normal, "Again", &owner));
  // The refused start must not have stored its name or added a second list entry.
  EXPECT_STREQ(thread.name(), "AudioDecodeThread");
  EXPECT_EQ(owner.count(), 1u);

  EXPECT_TRUE(thread.stop(kThreadSafetyMs));
  EXPECT_FALSE(thread.isRunning());
  EXPECT_FALSE(thread.stopRequested());  // Cleared when the body returned.
  EXPECT_FALSE(owner.contains(&thread));
  // Read after stop, so a body wrongly run by the refused start would be counted here too.
  EXPECT_EQ(body.runs.load(), 1);
}

// A finished body's system thread is waited for by the next start and by
// the destructor: none of ours is still exiting when the process ends.
TEST_F(ThreadTest, ANewStartAndTheDestructorWaitForTheEndedSystemThread) {
  // The body only arms the probe and returns without polling, so the system thread starts to exit
  // at once.
  struct Exits {
    test::ThreadExitProbe probe;
    static void run(void* arg) { static_cast<Exits*>(arg)->probe.arm(); }
  };
  // Both live outside the block, since the second probe is read after the destructor of the thread
  // has run.
  Exits first, second;
  {
    TSafeThread thread(131);
    ASSERT_TRUE(thread.start(&Exits::run, &first, ThreadPriorityMode::Normal, "first", nullptr));
    ASSERT_TRUE(thread.stop(kThreadSafetyMs));
    ASSERT_TRUE(thread.start(&Exits::run, &second, ThreadPriorityMode::Normal, "second", nullptr));
    // Checked after the second start rather than after stop: stop reports the end of the body, and
    // it is the next start that waits for the system thread.
    EXPECT_TRUE(first.probe.exited);
    ASSERT_TRUE(thread.stop(kThreadSafetyMs));
  }
  EXPECT_TRUE(second.probe.exited);
  EXPECT_FALSE(first.probe.detachedAtExit);
  EXPECT_FALSE(second.probe.detachedAtExit);
}

TEST_F(ThreadTest, StopOfAThreadNeverStartedReturnsAtOnce) {
  TSafeThread thread(1);
  // A zero timeout is enough, as there is no body to wait for. With a running body the same call
  // answers false.
  EXPECT_TRUE(thread.stop(0));
  EXPECT_FALSE(thread.isRunning());
}

TEST_F(ThreadTest, StopWithZeroTimeoutGivesUpWhileTheBodyRuns) {
  // Ignores stop requests and ends only on release, so the zero timeout is sure to run out first.
  struct Stubborn {
    PlatformEvent started, release;
    static void run(void* arg) {
      auto* self = static_cast<Stubborn*>(arg);
      self->started.signal();
      (void)self->release.wait(kThreadSafetyMs);
    }
  } body;
  TSafeThread thread(2);
  ASSERT_TRUE(thread.start(&Stubborn::run, &body, ThreadPriorityMode::Normal, "Stubborn", nullptr));
  ASSERT_FALSE(body.started.wait(kThreadSafetyMs));
  EXPECT_FALSE(thread.stop(0));
  EXPECT_TRUE(thread.isRunning());
  // Giving up does not withdraw the request; it stays set until the body returns.
  EXPECT_TRUE(thread.stopRequested());
  // Must come before the second stop, which would otherwise wait for a body that never looks at
  // the request.
  body.release.signal();
  EXPECT_TRUE(thread.stop(kThreadSafetyMs));
}

// The object keeps the whole name (up to 127 characters); the system keeps
// its first 15.
TEST_F(ThreadTest, LongNamesAreCutForTheSystemOnly) {
  std::string longName(200, 'n');
  // A repeating alphabet shows where the name was cut: 127 characters end at index 126, 126 % 26 =
  // 22, a 'w'; 15 characters end at index 14, an 'o'.
  for (size_t i = 0; i < longName.size(); ++i) longName[i] = char('a' + i % 26);
  TSafeThread thread(3);
  Body body;
  body.thread = &thread;
  ASSERT_TRUE(thread.start(&Body::run, &body, ThreadPriorityMode::Normal, longName.c_str(), nullptr));
  ASSERT_FALSE(body.started.wait(kThreadSafetyMs));
  EXPECT_EQ(std::string(thread.name()), longName.substr(0, 127));
  EXPECT_EQ(std::string(body.systemName), longName.substr(0, 15));
  EXPECT_TRUE(thread.stop(kThreadSafetyMs));
}

// Mode 2 is for the new thread: the thread that starts it keeps its policy.
TEST_F(ThreadTest, TimeCriticalModeNeverChangesTheStartingThread) {
  // Taken on the test thread, which is also the one that calls start. A start that applied the
  // mode to its caller would show up as a different policy or priority afterwards.
  int policyBefore = -1;
  sched_param paramBefore{};
  pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore);
  TSafeThread thread(140);
  Body body;
  body.thread = &thread;
  ASSERT_TRUE(thread.start(&Body::run, &body, ThreadPriorityMode::TimeCritical, "AudioPresentThread", nullptr));
  ASSERT_FALSE(body.started.wait(kThreadSafetyMs));
  EXPECT_TRUE(thread.stop(kThreadSafetyMs));

  int policyAfter = -1;
  sched_param paramAfter{};
  pthread_getschedparam(pthread_self(), &policyAfter, &paramAfter);
  EXPECT_EQ(policyAfter, policyBefore);
  EXPECT_EQ(paramAfter.sched_priority, paramBefore.sched_priority);
  // The new thread got the fixed-priority policy, or kept its own when the
  // system refused; either way it ran.
  EXPECT_TRUE(body.policy == SCHED_RR || body.policy == policyBefore) << body.policy;
  EXPECT_EQ(body.runs.load(), 1);
}

TEST_F(ThreadTest, CooperativeSuspendBlocksAtTheNextSuspendPointUntilResumed) {
  struct Suspendable {
    TSafeThread* thread = nullptr;
    PlatformEvent atPoint, passed;
    // Atomic because the test reads it while the body may still be running.
    std::atomic<bool> pastPoint{false};
    static void run(void* arg) {
      auto* self = static_cast<Suspendable*>(arg);
      self->atPoint.signal();
      self->thread->suspendPoint();
      self->pastPoint = true;
      self->passed.signal();
      while (!self->thread->stopRequested()) self->thread->suspendPoint();
    }
  } body;
  PlayerThreadList owner;
  TSafeThread thread(4);
  body.thread = &thread;
  // Requested before the thread exists, so start must keep a pending request and the body must
  // stop at its first suspend point.
  thread.requestSuspend();
  ASSERT_TRUE(thread.start(&Suspendable::run, &body, ThreadPriorityMode::Normal, "Suspendable", &owner));
  ASSERT_FALSE(body.atPoint.wait(kThreadSafetyMs));
  // Still held at the suspend point: nothing but resume lets it pass.
  for (int i = 0; i < 100; ++i) sched_yield();
  // The yields only give a wrongly released body time to show itself. A body that is really held
  // can't fail this check, however slow the machine.
  EXPECT_FALSE(body.pastPoint.load());
  // True means that the event is still unsignalled; with a zero timeout this is a plain look.
  EXPECT_TRUE(body.passed.wait(0));
  EXPECT_TRUE(owner.contains(&thread));
  thread.resume();
  ASSERT_FALSE(body.passed.wait(kThreadSafetyMs));
  EXPECT_TRUE(body.pastPoint.load());
  EXPECT_TRUE(thread.stop(kThreadSafetyMs));
  EXPECT_EQ(owner.count(), 0u);
}

TEST_F(ThreadTest, BodyDoesNotStartOnAnAbortedHeap) {
  // Puts the heap into the aborted state; the unwind is caught here, and the status outlasts it.
  EXPECT_THROW(heap().abortOutOfMemory(), AbortUnwind);
  ASSERT_EQ(heap().status(), MemoryStatus::Aborted);
  PlayerThreadList owner;
  TSafeThread thread(5);
  Body body;
  body.thread = &thread;
  // start still succeeds, since the system thread is created and the refusal happens on that
  // thread.
  ASSERT_TRUE(thread.start(&Body::run, &body, ThreadPriorityMode::Normal, "Refused", &owner));
  // The thread ends on its own: the entry pattern refuses the body.
  EXPECT_TRUE(thread.stop(kThreadSafetyMs));
  // Zero is only conclusive after stop has returned true; before that the body might just not have
  // run yet.
  EXPECT_EQ(body.runs.load(), 0);
  EXPECT_FALSE(owner.contains(&thread));
}

std::mutex gTraceMutex;
std::vector<std::string> gTraceLines;
// Runs on whichever thread writes the line, hence the mutex. The category goes in front of the
// text, so a line of category 2 is stored as "2:Thread Start: ...".
void collectTrace(int category, const char* line) {
  std::lock_guard<std::mutex> lock(gTraceMutex);
  gTraceLines.push_back(std::to_string(category) + ":" + line);
}

TEST_F(ThreadTest, TraceLinesGoToTheThreadCategory) {
  {
    // Released before the thread starts: collectTrace takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraceLines.clear();
  }
  setCategoryLogSink(&collectTrace);
  setLogCategoryEnabled(kLogCategoryThreads, true);
  {
    TSafeThread thread(6);
    Body body;
    body.thread = &thread;
    ASSERT_TRUE(thread.start(&Body::run, &body, ThreadPriorityMode::Normal, "Traced", nullptr));
    ASSERT_FALSE(body.started.wait(kThreadSafetyMs));
    // This body never calls suspendPoint, so the request and the resume only produce their trace
    // lines.
    thread.requestSuspend();
    thread.resume();
    EXPECT_TRUE(thread.stop(kThreadSafetyMs));
  }
  setLogCategoryEnabled(kLogCategoryThreads, false);
  setCategoryLogSink(nullptr);
  std::lock_guard<std::mutex> lock(gTraceMutex);
  // Listed in the order the lines must arrive. The size check also proves that stop and the
  // destructor wrote nothing, as the sink was still installed for both.
  std::vector<std::string> prefixes = {"2:Thread Start: id=", "2:Mark thread for suspending: id=",
                                       "2:TSafeThread ", "2:Thread Resumed: id="};
  ASSERT_EQ(gTraceLines.size(), prefixes.size());
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with the prefix.
  for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(gTraceLines[i].rfind(prefixes[i], 0), 0u) << gTraceLines[i];
  EXPECT_NE(gTraceLines[2].find(": Marked for suspending\n"), std::string::npos);
}

// ---- PlayerThreadList ---------------------------------------------------------

TEST_F(ThreadTest, ThreadListHoldsAtMost31AndKeepsOrderOnRemove) {
  PlayerThreadList list;
  // The list is given raw pointers; this vector owns the threads, and none of them is ever
  // started.
  std::vector<std::unique_ptr<TSafeThread>> threads;
  for (int i = 0; i < 32; ++i) threads.push_back(std::make_unique<TSafeThread>(i));
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(list.add(threads[i].get()));
  EXPECT_FALSE(list.add(threads[31].get()));
  EXPECT_EQ(list.count(), 31u);
  // Entries 4 to 30 move down by one: index 3 now holds threads[4], index 29 holds threads[30],
  // and index 30 is past the end and gives null.
  list.remove(threads[3].get());
  EXPECT_EQ(list.count(), 30u);
  EXPECT_EQ(list.at(2), threads[2].get());
  EXPECT_EQ(list.at(3), threads[4].get());
  EXPECT_EQ(list.at(29), threads[30].get());
  EXPECT_EQ(list.at(30), nullptr);
  list.remove(threads[31].get());  // Not listed: nothing changes.
  EXPECT_EQ(list.count(), 30u);
  // The freed place can be used again, and a new entry goes to the end.
  EXPECT_TRUE(list.add(threads[31].get()));
  EXPECT_EQ(list.at(30), threads[31].get());
}

}  // namespace
}  // namespace qz
