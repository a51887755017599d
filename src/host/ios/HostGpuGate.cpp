/*
 * Ties GPU permission to the application's background state and reports a refused use to the
 * running script as an error.
 */
#include "host/ios/HostGpuGate.h"

#include "host/ios/AppController.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"

namespace qz::host {

HostGpuGate::HostGpuGate(AppController& app) : app_(app), previous_(gl::gpuUseGate()) { gl::installGpuUseGate(this); }

HostGpuGate::~HostGpuGate() {
  // If another gate was installed later, it stays: putting previous_ back would drop it.
  if (gl::gpuUseGate() == this) gl::installGpuUseGate(previous_);
}

bool HostGpuGate::gpuWorkAllowed() { return !app_.inBackground(); }

void HostGpuGate::refuseBackgroundUse() {
  Player* player = app_.player();
  if (!player || !player->vmCore()) return;
  auto* top = dynamic_cast<PlayerToplevel*>(player->vmCore()->runningToplevel());
  if (top) top->throwPlayerError(BuiltinClass::Error, 3768);
}

}  // namespace qz::host
