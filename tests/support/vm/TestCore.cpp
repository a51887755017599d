#include "support/vm/TestCore.h"

#include "vm/core/ErrorTable.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/names/TryFrame.h"

namespace qz::test {

TestVmCore::TestVmCore(GC* gc, int32_t apiSeries) : VmCore(gc, apiSeries) {}

TestVmCore::~TestVmCore() = default;

Toplevel* TestVmCore::makeToplevel(LoadedAbc* abcEnv) {
  return toplevelFactory_ ? toplevelFactory_(this, abcEnv) : nullptr;
}

void TestVmCore::interrupt(MethodEnv* /*env*/, int32_t reason) {
  ++interruptsDelivered;
  lastInterruptReason = reason;
  if (reason == kInterruptTerminate) {
    throwErrorOfBuiltinClass(kErrorClassError, kErrorScriptTerminated);
  }
  throwErrorOfBuiltinClass(kErrorClassError, kErrorScriptTimeout);
}

void TestVmCore::stackOverflow(MethodEnv* /*env*/) {
  ++stackOverflows;
  throwErrorOfBuiltinClass(kErrorClassError, kErrorStackOverflow);
}

void TestVmCore::catchHook(int32_t kind) {
  ++catches;
  lastCatchKind = kind;
}

// ---- BEGIN execution manager ----
ExecutionManager* TestVmCore::createExecutionManager() { return createDefaultExecutionManager(this); }
// ---- END execution manager ----

void TestCoreFixture::SetUp() {
  testCounters() = TestGCCounters{};
  world_ = std::make_unique<TestGC>(gcConfig());
  core_ = new TestVmCore(world_->gc());
}

void TestCoreFixture::TearDown() {
  delete core_;
  core_ = nullptr;
  world_.reset();
}

}  // namespace qz::test
