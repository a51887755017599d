// Uncaught errors, the script timeout and the stack overflow of the player's core.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::Thrown;

class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

std::atomic<int32_t> gClock{0};
int32_t readClock(void*) { return gClock.load(); }

class PlayerScriptErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.globals.config.scriptStuckTimeoutMs = 5000;
    core_ = test::vmCoreOf(player());
    ASSERT_NE(core_, nullptr);
    inPlayer(player(), [&] { top_ = core_->makeToplevelForDomain(nullptr); });
    ASSERT_NE(top_, nullptr);
    root_ = new CollectorRoot(player().collector(), &top_, sizeof(top_));
    core_->setTimerClock(&readClock, nullptr);
    gClock = 1000;
  }
  void TearDown() override {
    core_->setDebugger(nullptr);
    core_->setTimerClock(nullptr, nullptr);
    delete root_;
  }
  test::TestPlayer& player() { return world_.player(); }
  MethodEnv* env() { return top_->builtinClasses()->entryScript(); }
  ScriptObject* target() { return top_->apiClass(ApiClass::StackOverflowError); }

  /// Runs `body` in a script guard; its exception, if any, goes to
  /// `onCaught` with the record alive. True when it threw.
  bool caught(const std::function<void()>& body, const std::function<void(ThrownValue*)>& onCaught = nullptr) {
    bool threw = false;
    guardScript(
        core_, kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          threw = true;
          if (onCaught) onCaught(record);
        });
    return threw;
  }
  /// Raises `body`'s error and reports it as uncaught.
  void reportUncaught(const std::function<void()>& body) {
    inPlayer(player(), [&] {
      EXPECT_TRUE(caught(body, [&](ThrownValue* r) { core_->handleUncaughtException(r, target(), top_, nullptr); }));
    });
  }

  PlayerWorld world_;
  PlayerVmCore* core_ = nullptr;
  PlayerToplevel* top_ = nullptr;
  CollectorRoot* root_ = nullptr;
  QuietDebugger debugger_;
};

// ---- uncaught errors ----

TEST_F(PlayerScriptErrorsTest, WithoutADebuggerTheValuesTextAloneIsReported) {
  reportUncaught([&] { top_->checkArgumentCount(0, 1); });
  EXPECT_EQ(player().traceLines, std::vector<std::string>{"ArgumentError: Error #2001"});
  EXPECT_FALSE(player().checkContentAborted());
}

TEST_F(PlayerScriptErrorsTest, WithADebuggerTheMessageCarriesItsText) {
  core_->setDebugger(&debugger_);
  reportUncaught([&] { top_->checkArgumentCount(0, 1); });
  ASSERT_FALSE(player().traceLines.empty());
  EXPECT_EQ(player().traceLines[0], "ArgumentError: Error #2001: Too few arguments were specified; got 0, 1 expected.");
}

class RecordingErrorDispatch : public UncaughtErrorDispatch {
 public:
  bool dispatchUncaughtError(ScriptValue, ScriptObject*, Toplevel*, ScriptMovie*) override {
    ++calls;
    if (onDispatch) onDispatch();
    return cancel;
  }
  int calls = 0;
  bool cancel = false;
  std::function<void()> onDispatch;
};

TEST_F(PlayerScriptErrorsTest, ACancelledEventSuppressesTheReport) {
  RecordingErrorDispatch dispatch;
  dispatch.cancel = true;
  core_->setUncaughtErrorDispatch(&dispatch);
  // No listener: the event is not dispatched and the console has the line.
  reportUncaught([&] { top_->checkNullArgument(kNullObjectValue, "x"); });
  EXPECT_EQ(dispatch.calls, 0);
  EXPECT_EQ(player().traceLines.size(), 1u);
  core_->addUncaughtErrorListener();
  reportUncaught([&] { top_->checkNullArgument(kNullObjectValue, "x"); });
  EXPECT_EQ(dispatch.calls, 1);
  EXPECT_EQ(player().traceLines.size(), 1u);
  core_->removeUncaughtErrorListener();
  EXPECT_EQ(core_->uncaughtErrorListenerCount(), 0);
  core_->setUncaughtErrorDispatch(nullptr);
}

TEST_F(PlayerScriptErrorsTest, AListenerThatThrowsCausesNoSecondReport) {
  RecordingErrorDispatch dispatch;
  core_->addUncaughtErrorListener();
  core_->setUncaughtErrorDispatch(&dispatch);
  dispatch.onDispatch = [&] {
    // The listener's own error, reported while the first report runs, is dropped ...
    caught([&] { top_->checkNonNegative(-1, "y"); },
           [&](ThrownValue* r) { core_->handleUncaughtException(r, target(), top_, nullptr); });
    // ... and one it lets escape ends the dispatch only.
    top_->checkNonNegative(-2, "z");
  };
  reportUncaught([&] { top_->checkArgumentCount(0, 1); });
  EXPECT_EQ(dispatch.calls, 1);
  EXPECT_EQ(player().traceLines, std::vector<std::string>{"ArgumentError: Error #2001"});
  core_->setUncaughtErrorDispatch(nullptr);
}

TEST_F(PlayerScriptErrorsTest, AnUncaughtVerifyErrorAbortsTheContent) {
  reportUncaught([&] { throwError(top_, ErrorId::CorruptAbc); });
  EXPECT_TRUE(core_->verifyErrorSeen());
  EXPECT_TRUE(player().checkContentAborted());
  EXPECT_EQ(player().traceLines, std::vector<std::string>{"VerifyError: Error #1107"});
}

// ---- script timeout ----

TEST_F(PlayerScriptErrorsTest, AScriptThatKeepsRunningAfterTheFirstTimeoutIsEnded) {
  inPlayer(player(), [&] {
    PlayerVmCore::ScriptTimerScope scope(core_);
    PlayerVmCore::ScriptTimerScope inner(core_);  // only the outermost scope arms the timer
    EXPECT_TRUE(core_->scriptTimerRunning());
    gClock += 5000;
    core_->runWatchdogPass();
    EXPECT_EQ(core_->interruptState(), VmCore::kInterruptNone);  // not past the deadline yet
    gClock += 1;
    core_->runWatchdogPass();
    ASSERT_EQ(core_->interruptState(), VmCore::kInterruptScriptTimeout);
    // The poll delivers it: a catchable ScriptTimeoutError 1502, and the
    // timer runs again for one more period.
    Thrown first;
    ScriptValue firstValue = 0;
    bool firstUncatchable = true;
    EXPECT_TRUE(caught([&] { core_->handleInterrupt(env(), true); },
                       [&](ThrownValue* r) {
                         firstValue = r->value();
                         firstUncatchable = r->hasFlag(ThrownValue::kUncatchable);
                       }));
    first = test::describeThrown(core_, firstValue);
    EXPECT_EQ(first.className, "ScriptTimeoutError");
    EXPECT_EQ(first.id, 1502);
    EXPECT_FALSE(firstUncatchable);
    EXPECT_TRUE(core_->scriptTimerRunning());
    // Time held (a debugger halt, a player hold) does not count.
    core_->pauseScriptTimer();
    gClock += 60000;
    core_->resumeScriptTimer();
    core_->runWatchdogPass();
    EXPECT_EQ(core_->interruptState(), VmCore::kInterruptNone);
    gClock += 5001;
    core_->runWatchdogPass();
    ASSERT_EQ(core_->interruptState(), VmCore::kInterruptScriptTimeout);
    bool uncatchable = false;
    ScriptValue secondValue = 0;
    EXPECT_TRUE(caught([&] { core_->handleInterrupt(env(), true); },
                       [&](ThrownValue* r) {
                         uncatchable = r->hasFlag(ThrownValue::kUncatchable);
                         secondValue = r->value();
                         // An uncatchable error is not reported.
                         core_->handleUncaughtException(r, target(), top_, nullptr);
                       }));
    EXPECT_TRUE(uncatchable);
    Thrown second = test::describeThrown(core_, secondValue);
    EXPECT_EQ(second.className, "ScriptTimeoutError");
    EXPECT_EQ(second.id, 1503);
    EXPECT_FALSE(core_->scriptTimerRunning());
    EXPECT_TRUE(player().traceLines.empty());
  });
  EXPECT_FALSE(core_->scriptTimerRunning());
}

TEST_F(PlayerScriptErrorsTest, ATerminatedScriptsTimeoutErrorIsNotReported) {
  inPlayer(player(), [&] {
    bool uncatchable = false;
    EXPECT_TRUE(caught([&] { core_->handleScriptTimeout(top_, VmCore::kInterruptTerminate); },
                       [&](ThrownValue* r) { uncatchable = r->hasFlag(ThrownValue::kUncatchable); }));
    EXPECT_TRUE(uncatchable);
    EXPECT_TRUE(core_->scriptTerminated());
    // A catchable ScriptTimeoutError reaching the report afterwards stays silent.
    caught([&] { ClassClosure::throwErrorWithId(top_->apiClass(ApiClass::ScriptTimeoutError), 1502); },
           [&](ThrownValue* r) { core_->handleUncaughtException(r, target(), top_, nullptr); });
  });
  EXPECT_TRUE(player().traceLines.empty());
}

// ---- stack overflow ----

TEST_F(PlayerScriptErrorsTest, TheFourthOverflowWithoutRecoveryCannotBeCaught) {
  inPlayer(player(), [&] {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A stack base that puts the limit above this frame: every check overflows.
    core_->setStackBase(here - PlayerVmCore::kStackRoom / 2);
    // The values stay on this stack, where the collector sees them; they
    // are looked at once the stack has room again.
    ScriptValue values[4] = {};
    bool uncatchable[4] = {};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(caught([&] { core_->checkStackLimit(env()); },
                         [&](ThrownValue* r) {
                           uncatchable[i] = r->hasFlag(ThrownValue::kUncatchable);
                           values[i] = r->value();
                         }))
          << i;
    }
    EXPECT_EQ(core_->overflowCount(), 4);
    core_->setStackBase(here - 4 * PlayerVmCore::kStackRoom);
    for (int i = 0; i < 4; ++i) {
      Thrown t = test::describeThrown(core_, values[i]);
      EXPECT_EQ(t.className, "StackOverflowError") << i << " " << t.valueText;
      EXPECT_EQ(t.id, 1023) << i;
      EXPECT_EQ(uncatchable[i], i == 3) << i;  // the fourth
    }
    // Once a catch runs above the limit again, the count and the limit return.
    caught([&] { throwError(top_, ErrorId::CorruptAbc); });
    EXPECT_EQ(core_->overflowCount(), 0);
    EXPECT_EQ(core_->realStackLimit(), core_->stackLimitWord());
    caught([&] { core_->checkStackLimit(env()); });  // no overflow now
    EXPECT_EQ(core_->overflowCount(), 0);
  });
}

}  // namespace
}  // namespace qz
