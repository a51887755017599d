// Try frames: what a guarded region restores on both paths, and nesting.
#include <gtest/gtest.h>

#include "memory/heap/EnterFrame.h"
#include "support/vm/TestCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

// Drives try frames by hand through begin() and end(), and through guardScript(), which runs a
// body and passes a thrown value to a handler. The tests enter call frames or stack nodes inside
// the guarded region, leave them entered, and compare the core's current pointers with those from
// before it. Frames link through the core, so nested ones end innermost first.
class TryFrameTest : public test::TestCoreFixture {};

TEST_F(TryFrameTest, EndingAFrameThatNeverBeganChangesNothing) {
  TryFrame outer;
  outer.begin(core());
  TryFrame never;
  // Without a begin() there is nothing to unlink, so outer has to stay current.
  never.end();
  EXPECT_EQ(core()->currentTryFrame(), &outer);
  outer.end();
  EXPECT_EQ(core()->currentTryFrame(), nullptr);
}

TEST_F(TryFrameTest, BeginSavesStateAndEndRestoresIt) {
  CallFrame before;
  before.enter(core());
  TryFrame frame;
  frame.begin(core());
  EXPECT_EQ(frame.kind, kTryFrameMethod);
  EXPECT_EQ(frame.previous, nullptr);
  EXPECT_EQ(frame.savedCallFrame, &before);
  EXPECT_EQ(core()->currentTryFrame(), &frame);
  // Never exited by hand: end() alone has to bring the core back to before.
  CallFrame inside;
  inside.enter(core());
  frame.end();
  EXPECT_EQ(core()->currentTryFrame(), nullptr);
  EXPECT_EQ(core()->currentCallFrame(), &before);
  before.exit(core());
}

TEST_F(TryFrameTest, CatchRestoresTheStateOfItsBeginning) {
  CallFrame base;
  base.enter(core());
  StackTraceNode baseNode;
  baseNode.enterMethod(core(), nullptr, nullptr, nullptr, nullptr, nullptr);
  TryFrame outer;
  outer.begin(core());
  ScratchMark mark;
  // A zero-byte request serves only to read the scratch top, which the handler reads again the
  // same way.
  gc()->scratchAlloc(0, &mark);
  void* scratchBefore = mark.top;

  ScriptValue seen = 0;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        // The body changes every piece of state a frame saves.
        CallFrame inner;
        // The body leaves inner and innerNode entered. Both are its locals, so a core pointer
        // still naming them after the catch would dangle.
        inner.enter(core());
        StackTraceNode innerNode;
        innerNode.enterMethod(core(), nullptr, nullptr, nullptr, nullptr, nullptr);
        gc()->scratchAlloc(5000, nullptr);  // a new scratch segment
        core()->throwValue(intToValue(9));
      },
      [&](ThrownValue* record) {
        seen = record->value();
        // The guard's own frame is already unlinked when the handler runs, which is why a throw
        // from a handler goes outward.
        EXPECT_EQ(core()->currentTryFrame(), &outer);
        EXPECT_EQ(core()->currentCallFrame(), &base);
        EXPECT_EQ(core()->currentStackNode(), &baseNode);
        ScratchMark now;
        gc()->scratchAlloc(0, &now);
        EXPECT_EQ(now.top, scratchBefore);
      });
  EXPECT_EQ(seen, intToValue(9));
  auto* tc = core();
  EXPECT_EQ(tc->catches, 1);
  EXPECT_EQ(tc->lastCatchKind, kTryFrameNative);
  outer.end();
  EXPECT_TRUE(baseNode.exit());
  base.exit(core());
}

TEST_F(TryFrameTest, HandlerThatThrowsReachesTheNextOuterFrame) {
  std::vector<int> order;
  ScriptValue outerSaw = 0;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        guardScript(
            core(), kTryFrameNative,
            [&] {
              order.push_back(1);
              core()->throwValue(intToValue(1));
            },
            [&](ThrownValue* record) {
              order.push_back(2);
              EXPECT_EQ(record->value(), intToValue(1));
              // If the inner frame were still linked, it would catch this value itself and 2 would
              // be recorded again.
              core()->throwValue(intToValue(2));
            });
        order.push_back(99);  // never reached
      },
      [&](ThrownValue* record) {
        order.push_back(3);
        outerSaw = record->value();
      });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(outerSaw, intToValue(2));
  EXPECT_EQ(core()->currentTryFrame(), nullptr);
}

TEST_F(TryFrameTest, OutermostFrameRunsTheStackLimitHookOnce) {
  struct LimitCore : test::TestVmCore {
    using TestVmCore::TestVmCore;
    void setStackLimitFromCurrentThread() override { ++limits; }
    int limits = 0;
  };
  // A second core on the same GC for this check; the fixture's is restored after.
  auto* c = new LimitCore(gc());
  // The inner guard begins while the outer frame is current, so the count stays at 1 instead of
  // reaching 2.
  guardScript(
      c, kTryFrameNative, [&] { guardScript(c, kTryFrameNative, [] {}, [](ThrownValue*) {}); }, [](ThrownValue*) {});
  EXPECT_EQ(c->limits, 1);
  delete c;
  // Keeps the GC from holding the core just deleted as its client.
  gc()->setClient(core());
}

TEST_F(TryFrameTest, ForeignExceptionUnlinksTheFrameOnItsWay) {
  CallFrame base;
  base.enter(core());
  bool handled = false;
  EXPECT_THROW(guardScript(
                   core(), kTryFrameNative,
                   [&] {
                     CallFrame inner;
                     inner.enter(core());
                     // A plain C++ exception, not a script value: it must pass the handler by, yet
                     // still unlink the frame and drop inner.
                     throw AbortUnwind{};
                   },
                   [&](ThrownValue*) { handled = true; }),
               AbortUnwind);
  EXPECT_FALSE(handled);
  EXPECT_EQ(core()->currentTryFrame(), nullptr);
  EXPECT_EQ(core()->currentCallFrame(), &base);
  base.exit(core());
}

TEST_F(TryFrameTest, ThrownRecordCarriesTheStackOfNodes) {
  StackTraceNode node;
  // The method pointer is a made-up address, good only for comparing; nothing may dereference it.
  node.enterMethod(core(), nullptr, reinterpret_cast<MethodInfo*>(uintptr_t{0x7000}), nullptr, nullptr, nullptr);
  node.setLine(17);
  StackTrace* trace = nullptr;
  guardScript(
      core(), kTryFrameNative, [&] { core()->throwValue(intToValue(1)); },
      [&](ThrownValue* record) { trace = record->stackTrace(); });
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->depth(), 1);
  EXPECT_EQ(trace->element(0).line, 17);
  EXPECT_EQ(trace->element(0).method, reinterpret_cast<MethodInfo*>(uintptr_t{0x7000}));
  node.exit();
}

TEST_F(TryFrameTest, NoStackTraceWithoutNodesWhenTracesAreOff) {
  // Starts non-null so the final check also proves that the handler ran and stored a null trace.
  StackTrace* trace = reinterpret_cast<StackTrace*>(uintptr_t{1});
  guardScript(
      core(), kTryFrameNative, [&] { core()->throwValue(intToValue(1)); },
      [&](ThrownValue* record) { trace = record->stackTrace(); });
  EXPECT_EQ(trace, nullptr);
}

}  // namespace
}  // namespace qz
