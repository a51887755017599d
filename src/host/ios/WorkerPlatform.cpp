/*
 * Supplies a worker's player with a platform that has no screen: WorkerPlatformFactory hands out
 * the window, the stage services, the pointer service and inert objects, while permission
 * questions get a fixed refusal and texts are looked up by id.
 */
#include "host/ios/WorkerPlatform.h"

#include "display/api/DisplayObject.h"
#include "display/api/StageServices.h"
#include "host/ios/HostUtilities.h"
#include "host/ios/PermissionManager.h"
#include "player/platform/CursorService.h"

namespace qz::host {

InertPlatformObject* InertPlatformObject::make(GC* gc) { return new (gc) InertPlatformObject(); }

std::string WorkerPlatformOperations::localizedText(int32_t id) { return stringForLocalizedId(id); }

int32_t WorkerPermissionStatus::status(int32_t) const { return kPermissionDenied; }

std::unique_ptr<WorkerPlatformWindow> WorkerPlatformFactory::createWindow(WindowServices services,
                                                                          PlatformWindow::ClosedCallback closed) const {
  return std::make_unique<WorkerPlatformWindow>(std::move(services), std::move(closed));
}

StageServices* WorkerPlatformFactory::createStageServices(void* stageObject, Toplevel*) {
  // release() gives up ownership, so the caller receives a raw pointer that it has to manage.
  return StageServices::makeWorker(static_cast<DisplayObject*>(stageObject)).release();
}

StageServices* WorkerPlatformFactory::createToplevelStageServices(Toplevel*) {
  return StageServices::makeWorker(nullptr).release();
}

CursorService* WorkerPlatformFactory::pointerProvider(void* argument) {
  // A null argument yields no cursor service; otherwise it has to be a Player pointer.
  return argument ? new InertCursorService(static_cast<Player*>(argument)) : nullptr;
}

InertPlatformObject* WorkerPlatformFactory::createInertObject() const { return InertPlatformObject::make(collector_); }

}  // namespace qz::host
