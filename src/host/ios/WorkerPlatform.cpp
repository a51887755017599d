#include "host/ios/WorkerPlatform.h"

#include "host/ios/PermissionManager.h"

namespace qz::host {

InertPlatformObject* InertPlatformObject::make(GC* gc) { return new (gc) InertPlatformObject(); }

int32_t WorkerPermissionStatus::status(int32_t) const { return kPermissionDenied; }

std::unique_ptr<WorkerPlatformWindow> WorkerPlatformFactory::createWindow(WindowServices services,
                                                                          PlatformWindow::ClosedCallback closed) const {
  return std::make_unique<WorkerPlatformWindow>(std::move(services), std::move(closed));
}

InertPlatformObject* WorkerPlatformFactory::createInertObject() const { return InertPlatformObject::make(collector_); }

}  // namespace qz::host
