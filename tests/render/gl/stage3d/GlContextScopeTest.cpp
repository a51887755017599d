#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "render/gl/stage3d/GlContextScope.h"

namespace qz::gl {
namespace {

// A GL surface owner that records what the scope asks of it.
class ScopeProbe : public GlScopeContext {
 public:
  bool readyForUse() override { return ready; }
  GlUsageLock& usageLock() override { return lock; }
  bool activate(int32_t forced) override {
    trace += "activate(" + std::to_string(forced) + ")";
    lastForced = forced;
    return activates;
  }
  void deactivate() override { trace += "deactivate"; }
  void finish() override { trace += "finish"; }

  GlUsageLock lock;
  bool ready = true;
  bool activates = true;
  int32_t lastForced = -1;
  std::string trace;
};

class ScopeGate : public GpuUseGate {
 public:
  bool gpuWorkAllowed() override { return allowed; }
  void refuseBackgroundUse() override {
    ++refusals;
    if (throws) throw std::runtime_error("Error #3768");
  }
  bool allowed = true;
  bool throws = false;
  int refusals = 0;
};

class GlContextScopeFixture : public ::testing::Test {
 protected:
  void SetUp() override { installGpuUseGate(&gate); }
  void TearDown() override { installGpuUseGate(nullptr); }
  ScopeProbe context;
  ScopeGate gate;
  int owner = 0, other = 0;
};

TEST_F(GlContextScopeFixture, EntersRecordsAndUndoesInOrder) {
  {
    GlContextScope scope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0);
    EXPECT_TRUE(scope.usable());
    EXPECT_EQ(context.lock.usage(), 5);
    EXPECT_EQ(context.lock.owner(), &owner);
    // The lock is held by this thread (recursive): entering again works.
    context.lock.lock();
    context.lock.unlock();
  }
  EXPECT_EQ(context.trace, "activate(1)deactivatefinish");
}

// The force flag holds only when the same owner comes back with the same
// usage; anyone in between makes the next entry forced.
struct ForceRow {
  const char* name;
  int32_t previousUsage;
  bool previousIsOwner;
  int32_t usage;
  int32_t expectedUsage;
  bool expectOwnerIsOwner;
  int32_t wantUsage;     ///< The lock's usage afterwards.
  bool wantOwnerIsOwner;
  int32_t wantForced;
};

class ScopeForce : public GlContextScopeFixture, public ::testing::WithParamInterface<ForceRow> {};

TEST_P(ScopeForce, ForcedOnlyWhenSomeoneCameInBetween) {
  const ForceRow& row = GetParam();
  context.lock.take(row.previousUsage, row.previousIsOwner ? static_cast<const void*>(&owner) : &other);
  {
    GlContextScope scope(context, row.usage, &owner, row.expectedUsage, row.expectOwnerIsOwner ? &owner : &other, 0);
    EXPECT_EQ(scope.forced(), row.wantForced) << row.name;
    EXPECT_EQ(context.lastForced, row.wantForced) << row.name;
  }
  EXPECT_EQ(context.lock.usage(), row.wantUsage) << row.name;
  EXPECT_EQ(context.lock.owner() == &owner, row.wantOwnerIsOwner) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScopeForce,
    ::testing::Values(
        // Same owner, same usage, expected as it was: the caller's force (0).
        ForceRow{"same_owner_same_usage", 5, true, 5, 5, true, 5, true, 0},
        // Another owner used it with the same usage: taken over, forced.
        ForceRow{"other_owner", 5, false, 5, 5, true, 5, true, 1},
        // Another usage came in between: forced.
        ForceRow{"other_usage", 4, true, 5, 5, true, 5, true, 1},
        // Any previous usage accepted: always taken.
        ForceRow{"any_usage", 5, true, 5, GlContextScope::kAnyUsage, true, 5, true, 0},
        // Keep: the record stays the other's; never the same usage, so forced.
        ForceRow{"keep_usage", 4, false, GlContextScope::kKeepUsage, GlContextScope::kAnyUsage, true, 4, false, 1}),
    [](const ::testing::TestParamInfo<ForceRow>& info) { return std::string(info.param.name); });

TEST_F(GlContextScopeFixture, NotReadyTakesTheLockButNeverActivates) {
  context.ready = false;
  {
    GlContextScope scope(context, 6, &owner, GlContextScope::kAnyUsage, nullptr, 0);
    EXPECT_FALSE(scope.usable());
    EXPECT_TRUE(scope.wasNotReady());
    EXPECT_TRUE(scope.notEntered());
    EXPECT_EQ(context.lock.usage(), 6);
  }
  // Neither deactivated nor finished; the lock was given back.
  EXPECT_EQ(context.trace, "");
  EXPECT_EQ(context.lock.holdCount(), 0u);
}

TEST_F(GlContextScopeFixture, FailedActivationIsNotDeactivated) {
  context.activates = false;
  {
    GlContextScope scope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0);
    EXPECT_FALSE(scope.usable());
    EXPECT_FALSE(scope.wasNotReady());
  }
  EXPECT_EQ(context.trace, "activate(1)finish");
}

TEST_F(GlContextScopeFixture, BackgroundIsRefusedWithoutTouchingTheSurface) {
  gate.allowed = false;
  {
    GlContextScope scope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0);
    EXPECT_FALSE(scope.usable());
    EXPECT_TRUE(scope.notEntered());
  }
  EXPECT_EQ(gate.refusals, 1);
  EXPECT_EQ(context.trace, "");
  EXPECT_EQ(context.lock.usage(), GlUsageLock::kInitialUsage);
  // A script error raised by the refusal leaves nothing held either.
  gate.throws = true;
  EXPECT_THROW(GlContextScope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0), std::runtime_error);
  EXPECT_EQ(context.trace, "");
  EXPECT_EQ(context.lock.holdCount(), 0u);
  // Back in the foreground.
  gate.allowed = true;
  GlContextScope scope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0);
  EXPECT_TRUE(scope.usable());
}

TEST_F(GlContextScopeFixture, WithoutAGateWorkIsAllowed) {
  installGpuUseGate(nullptr);
  GlContextScope scope(context, 5, &owner, GlContextScope::kAnyUsage, nullptr, 0);
  EXPECT_TRUE(scope.usable());
}

}  // namespace
}  // namespace qz::gl
