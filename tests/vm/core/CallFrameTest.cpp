// Call-frame walks, interrupts and the stack guard.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "memory/heap/Safepoint.h"
#include "support/vm/TestCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

// Fake method environments: a small record the services read.
struct FakeEnv {
  // The fields of this record are what kFakeServices hands back, unchanged, when asked about an
  // environment.
  MethodInfo* method;
  bool library;
  // May be null, in which case the frame offers no script context.
  CodeContext* context;
  Namespace* xmlNamespace;
  int32_t apiVersion;
};

// The address never belongs to a real MethodEnv, so these casts work only while the environment is
// read through the service table.
FakeEnv* fake(MethodEnv* env) { return reinterpret_cast<FakeEnv*>(env); }
MethodEnv* asEnv(FakeEnv* env) { return reinterpret_cast<MethodEnv*>(env); }

// Lives as long as the program, so the pointer installed by SetUp stays valid. coreOf is not set
// here; the one test that needs it adds it to a copy.
const MethodFrameServices kFakeServices = [] {
  MethodFrameServices s;
  s.methodOf = [](MethodEnv* e) { return fake(e)->method; };
  s.isLibraryCode = [](MethodEnv* e) { return fake(e)->library; };
  s.codeContextOf = [](MethodEnv* e) { return fake(e)->context; };
  s.defaultXmlNamespaceOf = [](MethodEnv* e) { return fake(e)->xmlNamespace; };
  s.apiVersionOf = [](MethodEnv* e) { return fake(e)->apiVersion; };
  return s;
}();

// behaviorFlags is left to each test: without it, the core's default flags answer.
struct FakeContext : CodeContext {
  explicit FakeContext(int32_t v) : version(v) {}
  int32_t apiVersion() const override { return version; }
  int32_t version;
};

// Made-up addresses that serve as identities to compare, so nothing may dereference them. They are
// 16 bytes apart: method(1) is 0x20010 and method(2) is 0x20020.
MethodInfo* method(uintptr_t n) { return reinterpret_cast<MethodInfo*>(0x20000 + n * 16); }
Namespace* ns(uintptr_t n) { return reinterpret_cast<Namespace*>(0x30000 + n * 16); }

class CallFrameTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the calls below need core().
    TestCoreFixture::SetUp();
    setMethodFrameServices(&kFakeServices);
    core()->initBuiltinPool(0);
  }
  void TearDown() override {
    // The service table is set without naming a core, so it is cleared here rather than left
    // pointing at the fakes.
    setMethodFrameServices(nullptr);
    TestCoreFixture::TearDown();
  }
};

TEST_F(CallFrameTest, WithoutFramesTheDefaultsAnswer) {
  EXPECT_EQ(core()->currentBehaviorFlags(), core()->defaultBehaviorFlags()->bits());
  // The second argument is the answer when no frame supplies a namespace.
  EXPECT_EQ(currentDefaultXmlNamespace(core(), ns(0)), ns(0));
  EXPECT_EQ(innermostScriptContext(core()), nullptr);
  EXPECT_TRUE(core()->hasNoScriptFrames());
  // Starts true, so the check below passes only if the call itself clears it.
  bool found = true;
  frameApiVersion(core(), &found);
  EXPECT_FALSE(found);
}

TEST_F(CallFrameTest, LibraryFramesAreInvisibleToTheScriptContext) {
  FakeContext appContext(7);
  appContext.behaviorFlags = core()->createBehaviorFlags(5);
  // The two environments differ in each field, and the context's version 7 differs from both of
  // theirs, so each result shows which record answered.
  FakeEnv app{method(1), false, &appContext, ns(1), 11};
  FakeEnv api{method(2), true, nullptr, ns(2), 99};
  CallFrame appFrame;
  appFrame.setMethodEnv(asEnv(&app));
  appFrame.enter(core());
  CallFrame empty;  // no context: passed over
  empty.enter(core());
  CallFrame apiFrame;
  apiFrame.setMethodEnv(asEnv(&api));
  apiFrame.enter(core());

  EXPECT_EQ(innermostScriptContext(core()), &appContext);
  EXPECT_EQ(core()->currentBehaviorFlags(), 0x05FFDFu);
  bool found = false;
  // The version is the method environment's 11: the frame's context says 7 but is not asked, and
  // the library's 99 is passed over.
  EXPECT_EQ(frameApiVersion(core(), &found), 11);
  EXPECT_TRUE(found);
  // The default XML namespace comes from the innermost method frame, library or not.
  EXPECT_EQ(currentDefaultXmlNamespace(core(), ns(0)), ns(2));
  EXPECT_FALSE(core()->hasNoScriptFrames());

  // Frames leave in the reverse order of entry, since each one links to the frame below it.
  apiFrame.exit(core());
  empty.exit(core());
  appFrame.exit(core());
  EXPECT_EQ(core()->currentCallFrame(), nullptr);
}

TEST_F(CallFrameTest, CodeContextFrameAnswersFirst) {
  FakeContext hostContext(3);
  FakeEnv app{method(1), false, nullptr, ns(1), 11};
  CallFrame appFrame;
  appFrame.setMethodEnv(asEnv(&app));
  appFrame.enter(core());
  CallFrame host;
  // This frame has a code context and no method environment, so it answers from the context and
  // from the namespace set on the frame itself.
  host.setCodeContext(&hostContext);
  host.setDefaultXmlNamespace(ns(5));
  host.enter(core());
  EXPECT_EQ(innermostScriptContext(core()), &hostContext);
  // A context without its own record falls back to the core's default.
  EXPECT_EQ(core()->currentBehaviorFlags(), core()->defaultBehaviorFlags()->bits());
  bool found = false;
  // The context's own version, 3, wins over the 11 of the method frame below it.
  EXPECT_EQ(frameApiVersion(core(), &found), 3);
  EXPECT_EQ(currentDefaultXmlNamespace(core(), ns(0)), ns(5));
  host.exit(core());
  appFrame.exit(core());
}

// Each level of a deep library recursion (a vector that joins itself) asks
// for the API version: the frames passed over keep the answer, so the walks
// cost in all a multiple of the depth, not its square.
int gLibraryChecks = 0;

TEST_F(CallFrameTest, DeepLibraryFramesFindTheApiVersionWithoutWalkingTheStackAgain) {
  MethodFrameServices counting = kFakeServices;
  // The lambda captures nothing, so the count is kept in a global.
  counting.isLibraryCode = [](MethodEnv* e) {
    ++gLibraryChecks;
    return fake(e)->library;
  };
  setMethodFrameServices(&counting);
  gLibraryChecks = 0;
  FakeEnv lib{method(2), true, nullptr, ns(2), 99};
  auto version = [&] {
    bool found = false;
    int32_t v = frameApiVersion(core(), &found);
    // Maps "no answer" to -1, which no environment or context in this test uses as its version.
    return found ? v : -1;
  };
  constexpr int kDepth = 2000;
  // Sized once and never resized, because entered frames are linked by address and must not move.
  std::vector<CallFrame> frames(kDepth);
  // Library frames alone: no answer, however often asked.
  frames[0].setMethodEnv(asEnv(&lib));
  frames[0].enter(core());
  EXPECT_EQ(version(), -1);
  EXPECT_EQ(version(), -1);
  frames[0].exit(core());

  FakeEnv app{method(1), false, nullptr, ns(1), 11};
  CallFrame appFrame;
  appFrame.setMethodEnv(asEnv(&app));
  appFrame.enter(core());
  // Drops the checks made by the first part, so the bound below covers only the deep recursion.
  gLibraryChecks = 0;
  for (CallFrame& f : frames) {
    f.setMethodEnv(asEnv(&lib));
    f.enter(core());
    ASSERT_EQ(version(), 11);
  }
  // The bound is 4000 checks for 2000 levels. Walking down to the application frame from each
  // level would take about 2000 * 2001 / 2, or two million.
  EXPECT_LE(gLibraryChecks, 2 * kDepth);

  // Half unwound, a host context linked, and library frames entered again
  // over it: they answer for the host, not from what they kept before.
  for (int i = kDepth - 1; i >= kDepth / 2; --i) frames[static_cast<size_t>(i)].exit(core());
  FakeContext host(3);
  CallFrame hostFrame;
  hostFrame.setCodeContext(&host);
  hostFrame.enter(core());
  for (int i = kDepth / 2; i < kDepth; ++i) {
    // The same CallFrame objects are entered a second time, after having found 11 on their first
    // entry. Entering must discard that answer, or the walk would miss the host frame now below
    // them.
    frames[static_cast<size_t>(i)].enter(core());
    ASSERT_EQ(version(), 3) << i;
  }
  for (int i = kDepth - 1; i >= kDepth / 2; --i) frames[static_cast<size_t>(i)].exit(core());
  hostFrame.exit(core());
  // The innermost frame is now frames[999], a library frame still above the application, so 11 is
  // right again.
  EXPECT_EQ(version(), 11);
  for (int i = kDepth / 2 - 1; i >= 0; --i) frames[static_cast<size_t>(i)].exit(core());
  appFrame.exit(core());
  EXPECT_EQ(version(), -1);
  // counting is a local, so the installed pointer to it is replaced before it goes out of scope.
  setMethodFrameServices(&kFakeServices);
}

TEST_F(CallFrameTest, ListFrameMethodsReportsOverflowAsCapacityPlusOne) {
  FakeEnv envs[3] = {{method(1), false, nullptr, nullptr, 0},
                     {method(2), true, nullptr, nullptr, 0},
                     {method(3), false, nullptr, nullptr, 0}};
  CallFrame frames[3];
  for (int i = 0; i < 3; ++i) {
    frames[i].setMethodEnv(asEnv(&envs[i]));
    frames[i].enter(core());
  }
  MethodInfo* out[3] = {};
  // Three frames do not fit in two slots: the two innermost are written, library frame included,
  // and the result is 2 + 1.
  EXPECT_EQ(listFrameMethods(core(), out, 2), 3);
  EXPECT_EQ(out[0], method(3));
  EXPECT_EQ(out[1], method(2));
  // With room for three the result is also 3, so a caller has to compare it with the capacity it
  // passed to tell a full list from an overflow.
  EXPECT_EQ(listFrameMethods(core(), out, 3), 3);
  EXPECT_EQ(out[2], method(1));
  for (int i = 2; i >= 0; --i) frames[i].exit(core());
}

TEST_F(CallFrameTest, StackTracesFromFramesOnlyWithTheBehaviourBit) {
  FakeEnv env{method(4), false, nullptr, nullptr, 0};
  CallFrame f;
  f.setMethodEnv(asEnv(&env));
  f.enter(core());
  FakeContext withTraces(1);
  withTraces.behaviorFlags = BehaviorFlags::make(gc());
  // Set after the frame was entered, which works because the environment is read when the trace is
  // taken.
  env.context = &withTraces;
  // The fresh flags lack the stack-trace bit, so no trace is made even though a method frame is
  // present.
  EXPECT_EQ(core()->captureStackTrace(), nullptr);
  withTraces.behaviorFlags->add(kBehaviorStackTraces);
  StackTrace* t = core()->captureStackTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->depth(), 1);
  EXPECT_EQ(t->element(0).method, method(4));
  f.exit(core());
}

TEST_F(CallFrameTest, LineRecordsFollowTheCurrentFrameAndFeedStackTraces) {
  LineRecordList* list = LineRecordList::create(core());
  core()->setLineRecords(list);  // owned by the core from here
  FakeContext traces(1);
  traces.behaviorFlags = BehaviorFlags::make(gc());
  traces.behaviorFlags->add(kBehaviorStackTraces);
  FakeEnv outerEnv{method(1), false, &traces, nullptr, 0};
  FakeEnv innerEnv{method(2), false, &traces, nullptr, 0};
  CallFrame outer;
  outer.setMethodEnv(asEnv(&outerEnv));
  outer.enter(core());
  LineRecord::setLine(list, 10);
  {
    CallFrame inner;
    inner.setMethodEnv(asEnv(&innerEnv));
    inner.enter(core());
    LineRecord::setLine(list, 20);
    EXPECT_EQ(LineRecord::current(list)->frame, &inner);
    StackTrace* t = core()->captureStackTrace();
    ASSERT_NE(t, nullptr);
    // The trace runs from the innermost frame outward, and each element takes its line from the
    // record of its own frame.
    ASSERT_EQ(t->depth(), 2);
    EXPECT_EQ(t->element(0).method, method(2));
    EXPECT_EQ(t->element(0).line, 20);
    EXPECT_EQ(t->element(1).method, method(1));
    EXPECT_EQ(t->element(1).line, 10);
    // The frame leaves the chain before its storage goes out of scope.
    inner.exit(core());
  }
  // Back in the outer frame: the returned frame's record is dropped.
  LineRecord* r = LineRecord::current(list);
  EXPECT_EQ(r->frame, &outer);
  EXPECT_EQ(r->line, 10);
  // Only one record is left: the outer frame's is first and nothing follows it.
  EXPECT_EQ(list->first, r);
  EXPECT_EQ(r->next, nullptr);
  outer.exit(core());
}

TEST_F(CallFrameTest, EntryGuardRestoresTheCallStackNodeOnAnAbort) {
  StackTraceNode outer;
  outer.enterMethod(core(), nullptr, method(1), nullptr, nullptr, nullptr);
  EnterFrame* frame = EnterFrame::current();
  ASSERT_NE(frame, nullptr);
  // The head of the entry frame's list of objects to unwind; finding it unchanged at the end shows
  // that both guards took themselves off the list.
  AbortUnwindObject* before = frame->firstObject();
  {
    CallStateGuard guard(core());
    EXPECT_EQ(guard.registeredFrame(), frame);
    StackTraceNode inner;  // an abort skips its exit
    inner.enterMethod(core(), nullptr, method(2), nullptr, nullptr, nullptr);
    guard.unwind();  // what the frame's unwinding runs for it
    EXPECT_EQ(core()->currentStackNode(), &outer);
    // unwind() has already unregistered the guard, so its destructor finds nothing left to remove.
    EXPECT_EQ(guard.registeredFrame(), nullptr);
  }
  {
    // The ordinary way out: no abort happens, and the guard's destructor does the unregistering.
    CallStateGuard guard(core());
    EXPECT_EQ(guard.registeredFrame(), frame);
  }
  EXPECT_EQ(frame->firstObject(), before);
  outer.exit();
}

TEST_F(CallFrameTest, RegExpContextChecksTheStackOfItsCore) {
  checkStackLimitForThread();  // no context: nothing
  MethodFrameServices s = kFakeServices;
  // The service lambda captures nothing, so it reads the core from a static.
  static VmCore* sCore = nullptr;
  sCore = core();
  // The check starts from the thread's method environment alone, and this service is how it gets
  // from there to the core that holds the limit.
  s.coreOf = [](MethodEnv*) { return sCore; };
  setMethodFrameServices(&s);
  FakeEnv env{method(1), false, nullptr, nullptr, 0};
  setThreadVmContext(asEnv(&env));
  EXPECT_EQ(threadVmContext(), asEnv(&env));
  core()->setStackLimit(~uintptr_t{0} - 64);
  bool threw = false;
  guardScript(core(), kTryFrameNative, [] { checkStackLimitForThread(); }, [&](ThrownValue*) { threw = true; });
  EXPECT_TRUE(threw);
  core()->setStackLimit(0);
  // The context and the service table both point at locals of this test, so both are taken back
  // before it returns.
  setThreadVmContext(nullptr);
  setMethodFrameServices(&kFakeServices);
}

// --- Interrupts ---------------------------------------------------------------

class InterruptTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    // Errors arrive as their numbers.
    core()->setErrorMaker([](VmCore*, ClassClosure*, int32_t, const char*, int32_t id) { return intToValue(id); });
  }
  // The error number the body raised, 0 when it returned.
  template <class Body>
  int32_t raised(Body body) {
    int32_t id = 0;
    // The handler runs only on a throw and unpacks the integer that the error maker supplied in
    // place of an error object.
    guardScript(
        core(), kTryFrameNative, body, [&](ThrownValue* record) { id = static_cast<int32_t>(valueIntPayload(record->value())); });
    return id;
  }
};

TEST_F(InterruptTest, DeliveredReasonReachesTheEmbedding) {
  core()->requestInterrupt(VmCore::kInterruptScriptTimeout);
  EXPECT_EQ(core()->interruptState(), 1);
  // With true as the second argument the pending reason is raised as an error and the state goes
  // back to 0; lastInterruptReason still holds the reason afterwards.
  EXPECT_EQ(raised([&] { core()->handleInterrupt(nullptr, true); }), errorNumber(ErrorId::ScriptTimeout));
  EXPECT_EQ(core()->interruptState(), 0);
  EXPECT_EQ(core()->lastInterruptReason, 1);
}

TEST_F(InterruptTest, UndeliveredReasonIsKeptPending) {
  core()->requestInterrupt(VmCore::kInterruptTerminate);
  // With false nothing is raised. The request leaves the interrupt state and moves to
  // pendingInterrupt(), and the delivered count stays at 0.
  EXPECT_EQ(raised([&] { core()->handleInterrupt(nullptr, false); }), 0);
  EXPECT_EQ(core()->interruptState(), 0);
  EXPECT_EQ(core()->pendingInterrupt(), 2);
  EXPECT_EQ(core()->interruptsDelivered, 0);
}

TEST_F(InterruptTest, RequestDuringSafepointIsDeliveredRightAfterIt) {
  // Puts the core in the safepoint state directly, without a manager or a second thread.
  core()->interruptWord()->store(VmCore::kInterruptSafepoint);
  // The word is already taken by the safepoint, so the request is kept as pending instead of
  // overwriting it.
  core()->requestInterrupt(VmCore::kInterruptScriptTimeout);
  EXPECT_EQ(core()->interruptState(), VmCore::kInterruptSafepoint);
  EXPECT_EQ(core()->pendingInterrupt(), 1);
  // A single call both leaves the safepoint state and raises the pending timeout.
  EXPECT_EQ(raised([&] { core()->handleInterrupt(nullptr, true); }), errorNumber(ErrorId::ScriptTimeout));
  EXPECT_EQ(core()->pendingInterrupt(), 0);
  EXPECT_EQ(core()->interruptState(), 0);
}

// A worker-style safepoint: another isolate's thread runs a task while the
// core's thread is stopped at its poll; a timeout requested by the task is
// delivered at the next poll.
TEST_F(InterruptTest, SafepointIsServedAtThePollAndATimeoutFromTheTaskFollows) {
  SafepointManager manager;
  SafepointRecord mine;
  // Sharing the core's interrupt word is what lets a safepoint request show up at the core's poll.
  mine.interruptWord = core()->interruptWord();
  mine.isolate = 1;
  manager.enterContext(&mine);

  struct Task : SafepointTask {
    void run() override {
      // Records whether the core's thread was already stopped when the task started; the result is
      // checked after the join.
      ranAtSafepoint = record->atSafepoint.load() == 1;
      core->requestInterrupt(VmCore::kInterruptScriptTimeout);
    }
    SafepointRecord* record = nullptr;
    VmCore* core = nullptr;
    bool ranAtSafepoint = false;
  } task;
  // The task is filled in before the requester starts, so that thread never sees it half set.
  task.record = &mine;
  task.core = core();

  std::thread requester([&] {
    SafepointRecord other;
    other.isolate = 2;
    manager.enterContext(&other);
    manager.requestSafepointTask(&task);
    manager.leaveContext(&other);
  });
  int32_t id = 0;
  // Polls return 0 until the request arrives and the task has asked for its timeout. The bound
  // ends the loop if no error ever comes.
  for (int i = 0; i < 100000000 && id == 0; ++i) {
    id = raised([&] { core()->handleInterrupt(nullptr, true); });
    // Yields on every 64th round, to give the requester a chance to run.
    if ((i & 63) == 0) std::this_thread::yield();
  }
  // Joining first makes the task's writes visible here, and the record stays entered until the
  // requester is done with the manager.
  requester.join();
  manager.leaveContext(&mine);
  EXPECT_TRUE(task.ranAtSafepoint);
  EXPECT_EQ(id, errorNumber(ErrorId::ScriptTimeout));
}

TEST_F(InterruptTest, ClearWithdrawsARequest) {
  core()->requestInterrupt(VmCore::kInterruptTerminate);
  core()->clearInterrupt();
  EXPECT_EQ(raised([&] { core()->handleInterrupt(nullptr, true); }), 0);
}

TEST_F(InterruptTest, RequestFromAnotherThreadIsSeenAtThePoll) {
  std::thread watchdog([c = core()] { c->requestInterrupt(VmCore::kInterruptScriptTimeout); });
  // Joined before the poll, so the request is certain to be in place and a single poll is enough.
  watchdog.join();
  EXPECT_EQ(raised([&] { core()->handleInterrupt(nullptr, true); }), errorNumber(ErrorId::ScriptTimeout));
}

TEST_F(InterruptTest, StackGuardRaisesStackOverflowInsteadOfOverflowing) {
  // A limit above every address of this stack: the next check fails.
  core()->setStackLimit(~uintptr_t{0} - 64);
  EXPECT_EQ(core()->stackLimit(), ~uintptr_t{0} - 64);
  EXPECT_EQ(raised([&] { core()->checkStackLimit(nullptr); }), errorNumber(ErrorId::StackOverflow));
  // The overflow is counted as well as raised.
  EXPECT_EQ(core()->stackOverflows, 1);
  core()->setStackLimit(0);
  // No stack address lies below a limit of 0, so the same check now passes.
  EXPECT_EQ(raised([&] { core()->checkStackLimit(nullptr); }), 0);
}

TEST_F(InterruptTest, FailedStackCheckServesAPendingInterruptFirst) {
  core()->setStackLimit(~uintptr_t{0} - 64);
  core()->requestInterrupt(VmCore::kInterruptScriptTimeout);
  // The check fails on the limit, but the waiting timeout is what gets raised and no overflow is
  // counted.
  EXPECT_EQ(raised([&] { core()->checkStackLimit(nullptr); }), errorNumber(ErrorId::ScriptTimeout));
  EXPECT_EQ(core()->stackOverflows, 0);
  core()->setStackLimit(0);
}

TEST_F(InterruptTest, EffectiveLimitFollowsOnlyWithoutInterrupt) {
  core()->requestInterrupt(VmCore::kInterruptScriptTimeout);
  // While an interrupt is requested, only the real limit takes the new value; the effective limit
  // that the checks read does not follow.
  core()->setStackLimit(0x1000);
  EXPECT_EQ(core()->realStackLimit(), 0x1000u);
  EXPECT_EQ(core()->stackLimit(), 0u);
  core()->clearInterrupt();
  // A value different from the earlier 0x1000 shows that this call, made after the interrupt was
  // cleared, reached the effective limit.
  core()->setStackLimit(0x2000);
  EXPECT_EQ(core()->stackLimit(), 0x2000u);
  core()->setStackLimit(0);
}

}  // namespace
}  // namespace qz
