#include "render/gl/stage3d/GlContextScope.h"

namespace qz::gl {

namespace {
GpuUseGate* gInstalledGate = nullptr;
}  // namespace

void installGpuUseGate(GpuUseGate* gate) { gInstalledGate = gate; }
GpuUseGate* gpuUseGate() { return gInstalledGate; }

bool gpuWorkRefused() {
  GpuUseGate* gate = gInstalledGate;
  if (!gate || gate->gpuWorkAllowed()) return false;
  gate->refuseBackgroundUse();
  return true;
}

GlContextScope::GlContextScope(GlScopeContext& context, int32_t usage, const void* owner, int32_t expectedUsage,
                               const void* expectedOwner, int32_t force, bool consultGate) {
  // 1. No GPU work in the background. The flags are set before the gate
  // may throw, so the destructor of a half-made scope is never run on
  // anything held.
  notEntered_ = wasNotReady_ = true;
  if (consultGate && gpuWorkRefused()) return;
  // 2. The context and its lock.
  context_ = &context;
  wasNotReady_ = !context.readyForUse();
  lock_ = &context.usageLock();
  lock_->enter();
  // 3. Record this user, unless it keeps the previous one.
  int32_t previous = lock_->usage();
  const void* previousOwner = lock_->owner();
  if (expectedUsage == kAnyUsage || expectedUsage != previous) {
    if (usage != kKeepUsage) lock_->take(usage, owner);
  } else if (usage != kKeepUsage && expectedOwner != previousOwner) {
    lock_->take(usage, owner);
  }
  // 4. The caller's force holds only when nobody came in between.
  forced_ = (usage == previous && owner == previousOwner) ? force : 1;
  // 5. Activate.
  notEntered_ = wasNotReady_ || !context.activate(forced_);
}

GlContextScope::~GlContextScope() {
  if (!notEntered_ && context_) context_->deactivate();
  if (lock_) {
    lock_->leaveHold();
    lock_->unlock();
  }
  if (!wasNotReady_ && context_) context_->finish();
}

}  // namespace qz::gl
