#include "player/platform/PlatformFactory.h"

#include "player/platform/CapabilitiesServices.h"
#include "player/platform/CursorService.h"

namespace qz {

NativeWindow* PlatformFactory::createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) { return nullptr; }
WindowDisplay* PlatformFactory::createWindowDisplay(PlatformInterface*, void*) { return nullptr; }
StageServices* PlatformFactory::createStageServices(void*, Toplevel*) { return nullptr; }
StageServices* PlatformFactory::createToplevelStageServices(Toplevel*) { return nullptr; }
PlatformProvider* PlatformFactory::cameraProvider() { return nullptr; }
void* PlatformFactory::displayListQuery() { return nullptr; }
CapabilitiesServices* PlatformFactory::printingProvider() { return new CapabilitiesServices(); }
PlatformServiceObject* PlatformFactory::createServiceObject(int32_t) { return nullptr; }
PlatformServiceObject* PlatformFactory::createPlayerServiceObject(int32_t) { return nullptr; }
PlatformProvider* PlatformFactory::microphoneProvider() { return nullptr; }
// The argument is the player the service answers for.
CursorService* PlatformFactory::pointerProvider(void* argument) {
  return argument ? new CursorService(static_cast<Player*>(argument)) : nullptr;
}
PlatformProvider* PlatformFactory::workerDomainProvider() { return nullptr; }
PlatformProvider* PlatformFactory::workerProvider() { return nullptr; }
PlatformProvider* PlatformFactory::cameraUiProvider(void*, void*) { return nullptr; }
bool PlatformFactory::datagramSocketSupport() { return false; }
NativeDragState* PlatformFactory::createNativeDragState() { return nullptr; }
bool PlatformFactory::hasWorkerService(const WorkerServiceRecord* record) { return record && record->service; }

}  // namespace qz
