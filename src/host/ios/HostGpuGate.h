#pragma once
// The host's answer to whether GPU work is allowed now: not while the
// application runs in the background. Installed for the GL context scopes
// while its controller lives.

#include "render/gl/stage3d/GlContextScope.h"

namespace qz {

class AppController;

namespace host {

class HostGpuGate : public gl::GpuUseGate {
 public:
  /// Installs itself as the process's gate.
  explicit HostGpuGate(AppController& app);
  /// Uninstalls itself when it is still the installed gate.
  ~HostGpuGate() override;
  HostGpuGate(const HostGpuGate&) = delete;
  HostGpuGate& operator=(const HostGpuGate&) = delete;

  bool gpuWorkAllowed() override;
  /// Error 3768 in the running script of the controller's player; may
  /// throw a script exception. Nothing when no script runs.
  void refuseBackgroundUse() override;

 private:
  AppController& app_;
  gl::GpuUseGate* previous_;  ///< The gate installed before this one.
};

}  // namespace host
}  // namespace qz
