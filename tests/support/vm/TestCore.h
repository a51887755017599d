#pragma once
// Test support: a VM core on a test collector.
//
//   class MyTest : public qz::test::TestCoreFixture {};
//   TEST_F(MyTest, X) { qz::String* s = core()->newStringFromCString("a"); ... gc() ... }
//
// The core is a TestVmCore: the embedding's abstract operations done simply
// (a settable API version; an interrupt or a stack overflow throws the
// matching VM error as a script exception).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "memory/gc/GC.h"
#include "support/memory/TestGC.h"
#include "vm/core/VmCore.h"

namespace qz::test {

/// The concrete core of the tests. Allocated from FixedMalloc (VmCore's own
/// operator new); destroy it with delete before its GC goes.
class TestVmCore : public VmCore {
 public:
  explicit TestVmCore(GC* gc, int32_t apiSeries = 0);
  ~TestVmCore() override;

  /// Makes the toplevel through the factory set by the test (null without).
  Toplevel* makeToplevel(LoadedAbc* abcEnv) override;
  int32_t embeddingApiVersion() override { return apiVersion_; }
  /// Reason 1 throws Error 1502, reason 2 Error 1503, any other
  /// reason Error 1502 too.
  [[noreturn]] void interrupt(MethodEnv* env, int32_t reason) override;
  /// The player's limit: VmCore::threadStackLimit of the calling thread,
  /// unless the test set another one itself.
  void setStackLimitFromCurrentThread() override;
  /// Throws Error 1023 "Stack overflow occurred." with the limit lowered by
  /// kOverflowHandlerBytes, so that building the error does not overflow again.
  [[noreturn]] void stackOverflow(MethodEnv* env) override;
  /// Counts; a catch back above the thread's limit puts the limit back.
  void catchHook(int32_t kind) override;
  /// The execution layer's default manager (installed by initBuiltinPool).
  ExecutionManager* createExecutionManager() override;

  void setApiVersion(int32_t version) { apiVersion_ = version; }
  using ToplevelFactory = Toplevel* (*)(TestVmCore* core, LoadedAbc* abcEnv);
  void setToplevelFactory(ToplevelFactory factory) { toplevelFactory_ = factory; }

  /// Counters the hooks bump.
  int32_t interruptsDelivered = 0;
  int32_t lastInterruptReason = 0;
  int32_t stackOverflows = 0;
  int32_t catches = 0;
  int32_t lastCatchKind = -1;

 private:
  static constexpr uintptr_t kOverflowHandlerBytes = 8192;
  int32_t apiVersion_ = 0;
  ToplevelFactory toplevelFactory_ = nullptr;
  uintptr_t threadLimit_ = 0;  ///< the limit set from the thread; 0 before the first try frame
};

/// One page heap, entered GC and TestVmCore per test. Override gcConfig()
/// for another collector mode.
class TestCoreFixture : public ::testing::Test {
 protected:
  virtual GCConfig gcConfig() const { return GCConfig::defaults(); }
  void SetUp() override;
  void TearDown() override;

  GC* gc() const { return world_->gc(); }
  TestVmCore* core() const { return core_; }

 private:
  std::unique_ptr<TestGC> world_;
  TestVmCore* core_ = nullptr;
};

}  // namespace qz::test
