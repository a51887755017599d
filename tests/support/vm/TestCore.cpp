/*
 * Turns interrupts and stack overflows into script exceptions while counting them, and gives each
 * test a fresh collector and core. The stack hooks share threadLimit_: one records it, an overflow
 * lowers the active limit below it, and a later catch restores it.
 */
#include "support/vm/TestCore.h"

#include "vm/core/ThrowError.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/TryFrame.h"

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
    // As the player's: no catch of the script may take a termination.
    try {
      throwError(this, ErrorId::ScriptTerminated);
    } catch (ScriptThrow&) {
      // The flag needs an existing thrown value, so it is set between the throw and the rethrow.
      if (ThrownValue* t = exception()) t->setFlags(t->flags() | ThrownValue::kUncatchable);
      throw;
    }
  }
  throwError(this, ErrorId::ScriptTimeout);
}

void TestVmCore::setStackLimitFromCurrentThread() {
  // A limit a test set by hand stays until the test clears it (sets 0).
  uintptr_t current = realStackLimit();
  // With threadLimit_ 0x10000, limits 0, 0x10000 and 0xE000 are refreshed; 0x20000 counts as
  // hand-set and stays.
  if (current != 0 && current != threadLimit_ && current != threadLimit_ - kOverflowHandlerBytes) return;
  threadLimit_ = threadStackLimit();
  setStackLimit(threadLimit_);
}

void TestVmCore::stackOverflow(MethodEnv* /*env*/) {
  ++stackOverflows;
  // The equality test keeps a repeated overflow from lowering the limit twice.
  if (threadLimit_ && realStackLimit() == threadLimit_) setStackLimit(threadLimit_ - kOverflowHandlerBytes);
  throwError(this, ErrorId::StackOverflow);
}

void TestVmCore::catchHook(int32_t kind) {
  ++catches;
  lastCatchKind = kind;
  // A catch still inside the extra 8192 bytes keeps the lowered limit; restoring it there would
  // overflow again at the next check.
  if (threadLimit_ && realStackLimit() == threadLimit_ - kOverflowHandlerBytes &&
      reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= threadLimit_) {
    setStackLimit(threadLimit_);
  }
}

ExecutionManager* TestVmCore::createExecutionManager() { return createDefaultExecutionManager(this); }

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
