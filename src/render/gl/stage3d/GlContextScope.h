#pragma once
// GL work outside the display context's own frame (the 3D device, the
// Stage3D layer) runs inside a GlContextScope: on entry it refuses GPU
// work while the application runs in the background, takes the display
// surface's usage lock with a usage code and activates the GL surface
// owner; on exit it undoes what it did. The usage lock records who used
// the surface's GL last, so an owner can tell whether another user came in
// between and its cached GL state must be set again.

#include <cstdint>

#include "memory/heap/Locks.h"

namespace qz::gl {

/// The mutex of one display surface with the last GL user and its usage
/// code (0 set-up or release, 4 rendering and presenting, 5 3D drawing,
/// 6 3D resource work, 10 teardown, 14 describing the renderer; 9 before
/// the first user).
class GlUsageLock : public TMutex {
 public:
  static constexpr int32_t kInitialUsage = 9;
  int32_t usage() const { return usage_; }
  const void* owner() const { return owner_; }
  /// Under the lock only.
  void take(int32_t usage, const void* owner) {
    usage_ = usage;
    owner_ = owner;
  }

 private:
  int32_t usage_ = kInitialUsage;
  const void* owner_ = nullptr;  ///< Compared, never dereferenced.
};

/// The GL surface owner a scope works on.
class GlScopeContext {
 public:
  virtual ~GlScopeContext() = default;
  /// True when the context can be used now.
  virtual bool readyForUse() = 0;
  virtual GlUsageLock& usageLock() = 0;
  /// Makes the GL current and prepares for work; `forced` is 1 when
  /// another user or usage came in between since this one. False when it
  /// cannot.
  virtual bool activate(int32_t forced) = 0;
  virtual void deactivate() = 0;
  virtual void finish() = 0;
};

/// Whether the application may use the GPU now. The host installs its
/// application's answer; without one GPU work is always allowed.
class GpuUseGate {
 public:
  virtual ~GpuUseGate() = default;
  /// False while the application runs in the background.
  virtual bool gpuWorkAllowed() = 0;
  /// Tells running script of the refusal (error 3768 in its VM, which may
  /// throw a script exception out of this call); nothing when no script runs.
  virtual void refuseBackgroundUse() = 0;
};

/// Process-wide; the host's, or null. Main thread only.
void installGpuUseGate(GpuUseGate* gate);
GpuUseGate* gpuUseGate();
/// True when the installed gate refuses GPU work now; it has then told
/// running script (which may throw out of this call).
bool gpuWorkRefused();

class GlContextScope {
 public:
  /// Usage that keeps the lock's usage and owner as they are.
  static constexpr int32_t kKeepUsage = 21;
  /// Expected usage that accepts any previous usage.
  static constexpr int32_t kAnyUsage = 22;

  /// Enters on `context` (see the class comment). When GPU work is refused
  /// the gate may raise a script error out of the constructor; the scope
  /// then holds nothing. Off the player's thread the gate is not asked
  /// (`consultGate` false): whoever handed the work over asked it.
  GlContextScope(GlScopeContext& context, int32_t usage, const void* owner, int32_t expectedUsage,
                 const void* expectedOwner, int32_t force, bool consultGate = true);
  ~GlContextScope();
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;

  /// The caller may do GL work only when this answers true.
  bool usable() const { return !notEntered_ && !wasNotReady_; }
  bool notEntered() const { return notEntered_; }
  bool wasNotReady() const { return wasNotReady_; }
  int32_t forced() const { return forced_; }

 private:
  GlScopeContext* context_ = nullptr;
  bool notEntered_ = true;
  bool wasNotReady_ = true;
  GlUsageLock* lock_ = nullptr;  ///< Held from entry to exit, or null.
  int32_t forced_ = 0;
};

}  // namespace qz::gl
