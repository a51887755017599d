#include "vm/exec/ExecutionManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/vm/ExecTestWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/NativeCall.h"
#include "vm/runtime/StackTrace.h"

namespace qz::test {
namespace {

MethodInfo* gNodeMethodSeen = nullptr;
int gCalls = 0;

// Besides doubling its argument, it records the method of the current call-stack node, or null if
// there is none. That tells a test whether the native ran inside a frame of its own, and gCalls
// whether it ran at all.
int32_t twice(ScriptObject*, int32_t a, MethodEnv* env) {
  ++gCalls;
  StackTraceNode* node = env->core()->currentStackNode();
  gNodeMethodSeen = node ? node->method() : nullptr;
  return a * 2;
}

double half(ScriptObject*, double a, MethodEnv*) { return a / 2; }

// Brings an entry function to the untyped pointer form in which methods and environments hand out
// their entries, so the two can be compared.
void* word(UnboxedEntry e) { return reinterpret_cast<void*>(e); }

// Hears method entries and exits while it wants them; `want` tells the core.
class CallsDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
  void onMethodEntry(MethodEnv* env) override { entries.push_back(env); }
  void onMethodExit(MethodEnv* env) override { exits.push_back(env); }
  // The flag is set first, because the core is told only that it changed, not its new value. It
  // can be called in the middle of a running call, as beginsStep does.
  void want(VmCore* core, bool on) {
    setWantsCallEvents(on);
    core->debuggerCallEventsChanged();
  }
  std::vector<MethodEnv*> entries, exits;
};

// Points at a debugger local to the test. beginsStep goes through it without a check, so it must
// be set before that native is called.
CallsDebugger* gCallsDebugger = nullptr;
int32_t gDepthSeen = 0;

// A step begun inside the native: calls are told from now on.
int32_t beginsStep(ScriptObject*, int32_t a, MethodEnv* env) {
  StackTraceNode* node = env->core()->currentStackNode();
  gNodeMethodSeen = node ? node->method() : nullptr;
  gDepthSeen = node ? node->depth() : 0;
  gCallsDebugger->want(env->core(), true);
  return a + 1;
}

class ExecutionManagerTest : public ExecWorldFixture {
 protected:
  void SetUp() override {
    ExecWorldFixture::SetUp();
    gCalls = 0;
    gNodeMethodSeen = nullptr;
  }
};

TEST_F(ExecutionManagerTest, ConfigurationFromTheJitSetting) {
  struct Row {
    int32_t setting;
    int32_t jitMode;
  } rows[] = {{0, 2}, {2, 1}, {1, 0}, {3, 0}, {-1, 0}};
  // 0 gives mode 2 and 2 gives mode 1; the other settings tried, 1, 3 and -1, all give mode 0.
  for (const Row& r : rows) EXPECT_EQ(ExecConfig::jitModeFromSetting(r.setting), r.jitMode) << r.setting;
  ExecConfig d = ExecConfig::defaults();
  EXPECT_EQ(d.jitMode, 0);
  EXPECT_EQ(d.osrThreshold, 0u);
  EXPECT_TRUE(d.osrEnabled);
  EXPECT_FALSE(d.verifyAll);
  EXPECT_FALSE(d.verifyOnly);
}

TEST_F(ExecutionManagerTest, EntriesFollowTheMethodStates) {
  MethodInfo* m = native("twice", {kIntType}, kIntType, &aotBridge<&twice>);
  // Constructed, signature unresolved: the verify entries already (they
  // resolve the signature); the record gave the thunk.
  EXPECT_EQ(m->unboxedEntry(), word(&verifyThenCallUnboxed));
  EXPECT_EQ(m->boxedEntry(), &verifyThenCallBoxed);
  EXPECT_EQ(m->nativeThunk(), &aotBridge<&twice>);
  EXPECT_TRUE(m->hasExtraFlag(kMethodNativeBound));
  ASSERT_EQ(errorOf([&] { m->resolveSignature(nullptr); }), "");
  EXPECT_EQ(m->unboxedEntry(), word(&verifyThenCallUnboxed));
  EXPECT_EQ(m->boxedEntry(), &verifyThenCallBoxed);
  MethodEnv* env = envOf(m);
  // The environment has an entry of its own beside the method's. Both are replaced in the course
  // of the first call.
  EXPECT_EQ(env->entry(), word(&environmentFirstCall));
  // The first call installs the final entries.
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(21)}), intToValue(42));
  EXPECT_EQ(m->unboxedEntry(), word(m->nativeThunk()));
  EXPECT_TRUE(isBoxedNativeEntry(m->boxedEntry()));
  EXPECT_EQ(env->entry(), word(m->nativeThunk()));
  // The verify entry stood in a call-stack node; the native itself does not.
  EXPECT_EQ(gNodeMethodSeen, nullptr);
  EXPECT_EQ(core()->currentStackNode(), nullptr);
}

TEST_F(ExecutionManagerTest, NumberResultsGetTheDoubleVerifyEntry) {
  MethodInfo* m = native("half", {kNumberType}, kNumberType, &aotBridge<&half>);
  m->resolveSignature(nullptr);
  EXPECT_EQ(m->unboxedEntry(), word(&verifyThenCallUnboxedDouble));
  // The double entry is chosen by the result type, float as well as Number. This method only has
  // its signature resolved and is never called, so a bridge over a double function will do.
  MethodInfo* f = native("f", {kFloatType}, kFloatType, &aotBridge<&half>);
  f->resolveSignature(nullptr);
  EXPECT_EQ(f->unboxedEntry(), word(&verifyThenCallUnboxedDouble));
}

TEST_F(ExecutionManagerTest, TheEnvironmentsFirstUnboxedCallVerifiesAndKeepsTheThunk) {
  MethodInfo* m = native("twice", {kIntType}, kIntType, &aotBridge<&twice>);
  MethodEnv* env = envOf(m);
  // Signature still unresolved: the first call resolves it on the way.
  uint64_t area[2] = {reinterpret_cast<uint64_t>(foo), 5};
  // The count leaves out the receiver in area[0]. The first call goes through resolving and
  // verifying, the second straight to the thunk; gCalls of 2 shows that the native ran once for
  // each.
  EXPECT_EQ(callEnvironmentUnboxed(env, 1, area), 10u);
  EXPECT_EQ(env->entry(), word(m->nativeThunk()));
  EXPECT_EQ(m->unboxedEntry(), word(m->nativeThunk()));
  EXPECT_EQ(callEnvironmentUnboxed(env, 1, area), 10u);
  EXPECT_EQ(gCalls, 2);
}

TEST_F(ExecutionManagerTest, ByteCodeWithoutVerifierFailsCleanlyOnEveryCall) {
  MethodInfo* m = byteCode("g", {}, kIntType);
  EXPECT_FALSE(m->hasExtraFlag(kMethodNativeBound));
  EXPECT_FALSE(m->hasExtraFlag(kMethodOsrEnabled));
  m->resolveSignature(nullptr);
  MethodEnv* env = envOf(m);
  // A failed verification leaves the verifying entries installed, so the second call tries again
  // and raises the same error. The call-stack node entered for verifying must be gone after each
  // error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(errorIdOf([&] { callBoxed(env, {objectToValue(foo)}); }), "1107");
    EXPECT_TRUE(m->hasFlag(kMethodVerifyFailed));
    EXPECT_EQ(m->boxedEntry(), &verifyThenCallBoxed);
    EXPECT_EQ(m->unboxedEntry(), word(&verifyThenCallUnboxed));
    EXPECT_EQ(core()->currentStackNode(), nullptr);
  }
  uint64_t area[1] = {reinterpret_cast<uint64_t>(foo)};
  EXPECT_EQ(errorIdOf([&] { callEnvironmentUnboxed(env, 0, area); }), "1107");
}

TEST_F(ExecutionManagerTest, ANativeWithoutThunkIsRefusedAtItsFirstCall) {
  MethodInfo* m = native("empty", {}, kIntType, nullptr);
  // Making the method and its environment without a thunk raises nothing; the refusal comes with
  // the call.
  MethodEnv* env = envOf(m);
  EXPECT_EQ(errorIdOf([&] { callBoxed(env, {objectToValue(foo)}); }), "1107");
}

// A verifier that fails while gFailures is above 0, then hands out an
// interpreter entry that answers argc.
int gFailures = 0;
MethodInfo* gVerifiedInNode = nullptr;
// argv[0] is the receiver, so argv[argc] is the last argument, or the receiver when argc is 0. An
// int there comes back plus 100, so 7 gives 107; for anything else the answer is argc.
ScriptValue interpretStandIn(MethodEnv*, int32_t argc, ScriptValue* argv) {
  return isIntValue(argv[argc]) ? intToValue(static_cast<int32_t>(valueIntPayload(argv[argc])) + 100)
                                : intToValue(argc);
}
// Records whose call-stack node is current while verifying. The counter drops before the throw, so
// a gFailures of 1 fails exactly one attempt and the next succeeds.
MethodInvoker verifierStandIn(MethodInfo* m, Toplevel*, LoadedAbc*, bool, bool typed) {
  StackTraceNode* node = m->core()->currentStackNode();
  gVerifiedInNode = node ? node->method() : nullptr;
  if (gFailures > 0) {
    --gFailures;
    m->core()->throwErrorOfBuiltinClass(28, 1025);
  }
  EXPECT_TRUE(typed);
  return &interpretStandIn;
}

TEST_F(ExecutionManagerTest, AVerifierInstallsTheInterpreterAndClearsAnEarlierFailure) {
  manager->setByteCodeVerifier(&verifierStandIn);
  // Set before the method is made, because the first policy line is expected on the console right
  // after that, ahead of any call.
  core()->setVerboseFlags(kVerboseExecPolicy);
  gFailures = 1;
  MethodInfo* m = byteCode("g", {kIntType}, kIntType);
  EXPECT_NE(console.text_.find("execpolicy OSR=0 (" + std::to_string(m->methodIndex()) + ") "), std::string::npos)
      << console.text_;
  MethodEnv* env = envOf(m);
  EXPECT_EQ(errorIdOf([&] { callBoxed(env, {objectToValue(foo), intToValue(1)}); }), "1025");
  EXPECT_TRUE(m->hasFlag(kMethodVerifyFailed));
  EXPECT_EQ(gVerifiedInNode, m);
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(1)}), intToValue(101));
  EXPECT_FALSE(m->hasFlag(kMethodVerifyFailed));
  EXPECT_TRUE(m->hasFlag(kMethodVerified));
  EXPECT_EQ(m->unboxedEntry(), nullptr);
  EXPECT_EQ(m->boxedEntry(), &interpretStandIn);
  EXPECT_NE(console.text_.find("execpolicy interp "), std::string::npos);
  // Unboxed callers reach an interpreted method through its boxed entry.
  uint64_t area[2] = {reinterpret_cast<uint64_t>(foo), 7};
  // The raw 7 is boxed for the interpreter entry and its boxed answer unboxed again, giving a
  // plain 107.
  EXPECT_EQ(callEnvironmentUnboxed(env, 1, area), 107u);
  manager->setByteCodeVerifier(nullptr);
}

TEST_F(ExecutionManagerTest, WithADebuggerTheNativeRunsInACountedFrame) {
  // Attached before the first calls, because that is when the framed entries checked below are
  // installed in place of the bare thunk.
  attachDebugger();
  MethodInfo* m = native("twice", {kIntType}, kIntType, &aotBridge<&twice>);
  MethodInfo* h = native("half", {kNumberType}, kNumberType, &aotBridge<&half>);
  MethodEnv* env = envOf(m);
  MethodEnv* henv = envOf(h);
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(4)}), intToValue(8));
  EXPECT_EQ(m->unboxedEntry(), word(&callNativeInFrame));
  EXPECT_EQ(gNodeMethodSeen, m);
  EXPECT_EQ(core()->currentStackNode(), nullptr);
  EXPECT_EQ(valueToNumber(callBoxed(henv, {objectToValue(foo), intToValue(3)})), 1.5);
  EXPECT_EQ(h->unboxedEntry(), word(&callNativeInFrameDouble));
}

// A native verified while a debugger is attached runs in its own frame also
// when its boxed entry enters the node itself: the node is the current one
// (the outermost), each call counts once, a step begun inside the call hears
// its exit, and once calls are wanted the entry is told too.
TEST_F(ExecutionManagerTest, AFramedCallTellsTheExitOfAStepBegunInsideIt) {
  CallsDebugger debugger;
  gCallsDebugger = &debugger;
  debugger.want(core(), false);
  core()->setDebugger(&debugger);
  EXPECT_FALSE(core()->debuggerWantsCalls());
  MethodInfo* m = native("beginsStep", {kIntType}, kIntType, &aotBridge<&beginsStep>);
  MethodEnv* env = envOf(m);
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(4)}), intToValue(5));
  EXPECT_EQ(m->unboxedEntry(), word(&callNativeInFrame));
  EXPECT_EQ(gNodeMethodSeen, m);
  EXPECT_EQ(gDepthSeen, 1);
  // Calls were not wanted when this one began, so no entry was told. The native switched them on
  // before returning, so its exit was.
  EXPECT_TRUE(debugger.entries.empty());
  EXPECT_EQ(debugger.exits, std::vector<MethodEnv*>{env});
  EXPECT_TRUE(core()->debuggerWantsCalls());
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(6)}), intToValue(7));
  EXPECT_EQ(debugger.entries, std::vector<MethodEnv*>{env});
  EXPECT_EQ(debugger.exits, (std::vector<MethodEnv*>{env, env}));
  // Two calls were made. A higher count would mean that the boxed entry and the framed call had
  // both counted the same one.
  EXPECT_EQ(*m->invocationCounter(), 2u);
  EXPECT_EQ(core()->currentStackNode(), nullptr);
  // The debugger is a local of this test, so the core must let go of it before it goes out of
  // scope.
  core()->setDebugger(nullptr);
  EXPECT_FALSE(core()->debuggerWantsCalls());
}

TEST_F(ExecutionManagerTest, CountErrorsNameTheMethodAndTheCounts) {
  attachDebugger();
  MethodInfo* m = native("twice", {kIntType}, kIntType, &aotBridge<&twice>);
  MethodEnv* env = envOf(m);
  EXPECT_EQ(errorOf([&] { callBoxed(env, {objectToValue(foo)}); }),
            "Error #1063: Argument count mismatch on Foo/twice. Expected 1, got 0.");
  // The count is checked before the native runs, so a refused call has no effect of its own.
  EXPECT_EQ(gCalls, 0);
}

TEST_F(ExecutionManagerTest, InvokeWithArgsTakesEitherPath) {
  MethodInfo* m = native("twice", {kIntType}, kIntType, &aotBridge<&twice>);
  MethodEnv* env = envOf(m);
  ScriptValue args[1] = {doubleToValue(core(), 2.9)};
  // The receiver is passed apart from the arguments, so args[0] is the first parameter. 2.9 is
  // converted to the int 2, and twice that is 4.
  EXPECT_EQ(manager->invokeWithArgs(env, objectToValue(foo), 1, args), intToValue(4));
  EXPECT_EQ(errorIdOf([&] { manager->invokeWithArgs(env, objectToValue(foo), 0, nullptr); }), "1063");
  // A byte-code method goes through its boxed entry.
  manager->setByteCodeVerifier(&verifierStandIn);
  gFailures = 0;
  MethodEnv* benv = envOf(byteCode("g", {kIntType}, kIntType));
  ScriptValue two[2] = {kTrueValue, intToValue(9)};
  EXPECT_EQ(manager->invokeWithArgs(benv, objectToValue(foo), 2, two), intToValue(109));
  manager->setByteCodeVerifier(nullptr);
}

}  // namespace
}  // namespace qz::test
