// The guards of compiled code, through a typed block of its own
// (exec/guards): endless recursion raises Error 1023 where a handler can
// take it, errors no handler may take (and the out-of-memory abort) pass
// catch and finally blocks as they pass the interpreter's handlers, and an
// Error's stack trace names the compiled frames' positions.

#include <gtest/gtest.h>

#if __has_include("builtin_block.h") && __has_include("guards_block.h")
#define QZ_GUARDS_HAVE_BLOCKS 1
#include "builtin_block.h"
#include "builtin/Error.h"
#include "vm/exec/guards/GuardBodies.h"
#include "guards/guards_script.h"
#include "guards_block.h"
#endif

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "support/vm/TestCore.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

#ifndef QZ_GUARDS_HAVE_BLOCKS
TEST(CompiledGuardsTest, NeedsTheBuiltinBlock) { GTEST_SKIP() << "no builtin library block in this build"; }
#else

using abc_guards::as::guards_script;

std::string text(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }

/// How a call into the block ended.
struct Outcome {
  ScriptValue thrown = 0;  ///< the value that left the call, 0 when none
  uint32_t flags = 0;      ///< its record's flags
  bool aborted = false;    ///< the out-of-memory abort left the call
};

class CompiledGuardsTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    // What the embedding installs: frames name their methods.
    services_ = objectModelFrameServices();
    setMethodFrameServices(&services_);
    root_ = std::make_unique<CollectorRoot>(gc(), &toplevel_, sizeof toplevel_ + sizeof domainEnv_ + sizeof entry_);
    block_.record = &qz_aot_builtin_record;
    block_.nativeMethods = qz_aot_builtin_nativeMethods;
    block_.nativeClasses = qz_aot_builtin_nativeClasses;
    block_.packages = qz_aot_builtin_packages;
    block_.methodCount = static_cast<uint32_t>(abc_builtin::kMethodCount);
    block_.classCount = static_cast<uint32_t>(abc_builtin::kClassCount);
    VmCore::setBuiltinBlock(&block_);
    core()->setToplevelFactory(
        [](test::TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
    registerAotStubRecord(&qz_aot_guards_record);
    core()->initBuiltinPool(0);
    Outcome boot = run([&] {
      toplevel_ = core()->createToplevel(nullptr);
      DomainEnvironment* builtinEnv = toplevel_->builtinAbc()->domainEnvironment();
      domainEnv_ = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()), builtinEnv);
      entry_ = core()->loadAbc(qz_aot_guards_stub, kAotStubLength, toplevel_, domainEnv_, nullptr,
                               core()->embeddingApiVersion());
      global_ = entry_->ensureGlobal();
    });
    ASSERT_EQ(boot.thrown, 0u) << describe(boot.thrown);
    ASSERT_NE(global_, nullptr);
  }
  void TearDown() override {
    if (core()->lineRecords()) {
      LineRecordList::destroy(core()->lineRecords());
      core()->setLineRecords(nullptr);
    }
    root_.reset();
    unregisterAotStubRecord(&qz_aot_guards_record);
    aotForgetCore(&qz_aot_guards_record, core());
    aotForgetCore(&qz_aot_builtin_record, core());
    VmCore::setBuiltinBlock(nullptr);
    TestCoreFixture::TearDown();
    setMethodFrameServices(nullptr);
  }

  /// Runs `body` under a try frame, in a frame of the entry script as its
  /// compiled code would; how it ended. The core's frames are as before.
  template <class Body>
  Outcome run(Body&& body) {
    Outcome out;
    CallFrame* frameBefore = core()->currentCallFrame();
    TryFrame* tryBefore = core()->currentTryFrame();
    try {
      guardScript(
          core(), kTryFrameNative,
          [&] {
            if (entry_) {
              AotFrame frame(entry_);
              body();
            } else {
              body();
            }
          },
          [&](ThrownValue* record) {
            out.thrown = record->value();
            out.flags = record->flags();
          });
    } catch (const AbortUnwind&) {
      out.aborted = true;
    }
    EXPECT_EQ(core()->currentCallFrame(), frameBefore);
    EXPECT_EQ(core()->currentTryFrame(), tryBefore);
    return out;
  }
  guards_script global() const { return guards_script(global_); }
  int32_t errorIdOf(ScriptValue v) {
    if (!ErrorObject::ofValue(v)) return -1;
    return abc_builtin::Error_::get__errorID(valueObject(v));
  }
  std::string describe(ScriptValue v) {
    if (!v) return "nothing";
    if (isStringValue(v)) return text(valueString(v));
    if (!ErrorObject::ofValue(v)) return "<not an Error>";
    ScriptValue m = abc_builtin::Error_::get_message(valueObject(v));
    return std::to_string(errorIdOf(v)) + " " + (isStringValue(m) ? text(valueString(m)) : std::string("?"));
  }

  MethodFrameServices services_;
  VmCore::BuiltinBlock block_;
  Toplevel* toplevel_ = nullptr;
  DomainEnvironment* domainEnv_ = nullptr;
  ScriptEnv* entry_ = nullptr;
  /// Keeps the three above alive: the fixture is not on the scanned stack.
  std::unique_ptr<CollectorRoot> root_;
  ScriptObject* global_ = nullptr;  ///< the entry script's, held by its environment
};

// ---- endless recursion -------------------------------------------------------------

TEST_F(CompiledGuardsTest, EndlessRecursionRaisesStackOverflowThatTheCallerCatches) {
  // Typed calls into bodies without frames, and calls by name into bodies
  // that link theirs: both stop at the stack limit, as Error 1023 the
  // calling body's catch (e:Error) takes. A second overflow is caught too.
  int32_t typed = 0, typedAgain = 0, byName = 0;
  Outcome o = run([&] {
    typed = global().overflowCaught();
    typedAgain = global().overflowCaught();
    byName = global().overflowCaughtByName();
  });
  ASSERT_EQ(o.thrown, 0u) << describe(o.thrown);
  EXPECT_EQ(typed, 1023);
  EXPECT_EQ(typedAgain, 1023);
  EXPECT_EQ(byName, 1023);
  EXPECT_GE(core()->stackOverflows, 3);
}

TEST_F(CompiledGuardsTest, EndlessRecursionThroughPrivateMethodsRaisesStackOverflowToo) {
  // Private methods' bodies are taken in line into their typed calls: the calls a cycle keeps still stop at the
  // stack limit, twice in a row.
  int32_t caught = 0, caughtAgain = 0;
  Outcome o = run([&] {
    caught = global().privateOverflowCaught();
    caughtAgain = global().privateOverflowCaught();
  });
  ASSERT_EQ(o.thrown, 0u) << describe(o.thrown);
  EXPECT_EQ(caught, 1023);
  EXPECT_EQ(caughtAgain, 1023);
}

TEST_F(CompiledGuardsTest, OverflowAtALimitTheCoreDoesNotLowerIsRaisedToo) {
  // The error's own constructor is compiled code that checks the stack:
  // while the core builds the overflow error, the check lets it through.
  char here;
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 256 * 1024);
  int32_t caught = 0;
  Outcome o = run([&] { caught = global().overflowCaught(); });
  core()->setStackLimit(0);
  ASSERT_EQ(o.thrown, 0u) << describe(o.thrown);
  EXPECT_EQ(caught, 1023);
}

TEST_F(CompiledGuardsTest, UncaughtOverflowLeavesEveryCompiledFrame) {
  Outcome o = run([&] { global().down(0); });
  EXPECT_EQ(errorIdOf(o.thrown), 1023) << describe(o.thrown);
  EXPECT_EQ(o.flags & ThrownValue::kUncatchable, 0u);
}

// ---- errors no handler may take ------------------------------------------------------

/// One call of the block, the trail it leaves and how it ends.
struct UncatchableCase {
  const char* name;
  void (*call)(guards_script g, int32_t kind);
  int32_t kind;
  const char* trail;
  enum { kNothing, kCatchable, kUncatchable, kAbort } ends;
};

const UncatchableCase kUncatchableCases[] = {
    // A catchable error: catch and finally blocks run as usual.
    {"CatchTakesACatchableError", [](guards_script g, int32_t k) { g.catchAny(k); }, 0, "caught;",
     UncatchableCase::kNothing},
    {"FinallyRunsAndTheErrorGoesOn", [](guards_script g, int32_t k) { g.withFinally(k); }, 0, "finally;",
     UncatchableCase::kCatchable},
    {"FinallyRunsBeforeTheOuterCatch", [](guards_script g, int32_t k) { g.finallyInsideCatch(k); }, 0,
     "finally;outer;", UncatchableCase::kNothing},
    // An uncatchable error: no catch takes it, no finally block runs (it
    // is a catch of every value to the handler search, which skips it).
    {"CatchAnyDoesNotTakeAnUncatchableError", [](guards_script g, int32_t k) { g.catchAny(k); }, 1, "",
     UncatchableCase::kUncatchable},
    {"FinallyDoesNotRunForAnUncatchableError", [](guards_script g, int32_t k) { g.withFinally(k); }, 1, "",
     UncatchableCase::kUncatchable},
    {"UncatchablePassesFinallyAndOuterCatch", [](guards_script g, int32_t k) { g.finallyInsideCatch(k); }, 1, "",
     UncatchableCase::kUncatchable},
    // The out-of-memory abort is no script exception at all.
    {"CatchAnyDoesNotTakeTheAbort", [](guards_script g, int32_t k) { g.catchAny(k); }, 2, "", UncatchableCase::kAbort},
    {"FinallyDoesNotRunForTheAbort", [](guards_script g, int32_t k) { g.withFinally(k); }, 2, "",
     UncatchableCase::kAbort},
    {"TheAbortPassesFinallyAndOuterCatch", [](guards_script g, int32_t k) { g.finallyInsideCatch(k); }, 2, "",
     UncatchableCase::kAbort},
};

class CompiledUncatchableTest : public CompiledGuardsTest, public ::testing::WithParamInterface<UncatchableCase> {};

TEST_P(CompiledUncatchableTest, HandlersRunExactlyForCatchableErrors) {
  const UncatchableCase& c = GetParam();
  Outcome o = run([&] { c.call(global(), c.kind); });
  EXPECT_EQ(text(global().trail()), c.trail);
  switch (c.ends) {
    case UncatchableCase::kNothing:
      EXPECT_EQ(o.thrown, 0u) << describe(o.thrown);
      EXPECT_FALSE(o.aborted);
      break;
    case UncatchableCase::kCatchable:
    case UncatchableCase::kUncatchable:
      EXPECT_EQ(errorIdOf(o.thrown), 1503) << describe(o.thrown);
      EXPECT_EQ((o.flags & ThrownValue::kUncatchable) != 0, c.ends == UncatchableCase::kUncatchable);
      break;
    case UncatchableCase::kAbort:
      EXPECT_TRUE(o.aborted);
      EXPECT_EQ(o.thrown, 0u);
      break;
  }
  // The block still runs normally afterwards.
  Outcome again = run([&] { global().catchAny(0); });
  EXPECT_EQ(again.thrown, 0u) << describe(again.thrown);
  EXPECT_FALSE(again.aborted);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompiledUncatchableTest, ::testing::ValuesIn(kUncatchableCases),
                         [](const ::testing::TestParamInfo<UncatchableCase>& i) { return std::string(i.param.name); });

// ---- stack traces -------------------------------------------------------------------

TEST_F(CompiledGuardsTest, StackTraceNamesTheCompiledFramesPositionsWhenLinesAreKept) {
  core()->setLineRecords(LineRecordList::create(core()));
  String* trace = nullptr;
  Outcome o = run([&] { trace = global().outer(); });
  ASSERT_EQ(o.thrown, 0u) << describe(o.thrown);
  const abc_guards::GuardFrameLines& lines = abc_guards::guardFrameLines();
  ASSERT_GT(lines.outer, 0);
  ASSERT_GT(lines.middle, lines.outer);
  std::string got = text(trace);
  // Each compiled frame at the line where its body linked it; then the
  // frame this test linked for the entry script.
  std::string expected = "Error: deep\n\tat global/middle[GuardBodies.cpp:" + std::to_string(lines.middle) +
                         "]\n\tat global/outer[GuardBodies.cpp:" + std::to_string(lines.outer) +
                         "]\n\tat global$init[CompiledGuardsTest.cpp:";
  EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
}

TEST_F(CompiledGuardsTest, StackTraceWithoutLineRecordsNamesOnlyTheMethods) {
  String* trace = nullptr;
  Outcome o = run([&] { trace = global().outer(); });
  ASSERT_EQ(o.thrown, 0u) << describe(o.thrown);
  std::string got = text(trace);
  // As for interpreted frames: positions only where the core keeps lines.
  EXPECT_EQ(got, "Error: deep\n\tat global/middle\n\tat global/outer\n\tat global$init");
}

#endif

// The stack a thread's calls may use, and so the core's limit inside it, ends where the thread's stack ends.
// Under the race detector it is only the top part its record of the thread's calls covers (64K calls of 16
// bytes at least): an endless recursion must meet the limit before it runs past that record.
TEST(CompiledGuardsStackTest, TheThreadsStackAsTheCoreSeesItFitsEveryRecordOfItsCalls) {
  auto check = [] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    void* start = nullptr;
    size_t whole = 0;
    ASSERT_EQ(pthread_attr_getstack(&attr, &start, &whole), 0);
    pthread_attr_destroy(&attr);
    const uintptr_t high = reinterpret_cast<uintptr_t>(start) + whole;
    uintptr_t low = 0;
    size_t size = 0;
    ASSERT_TRUE(VmCore::threadStack(&low, &size));
    EXPECT_EQ(low + size, high);
#if defined(QZ_TSAN)
    EXPECT_LE(size, size_t{64 * 1024 * 16} - 2 * VmCore::kStackLimitHeadroom);
    EXPECT_EQ(size, std::min(whole, size_t{960 * 1024}));
#else
    EXPECT_EQ(size, whole);
#endif
    EXPECT_EQ(VmCore::threadStackLimit(), low + VmCore::kStackLimitHeadroom);
  };
  check();
  std::thread other(check);
  other.join();
}

}  // namespace
}  // namespace qz
