/*
 * Gives the platform factory's base answers and holds two process-wide slots, one for the
 * microphone provider and one for the permission manager maker. Other code fills the slots through
 * the setters; until then the lookups answer null. Operations that need a real platform answer
 * null or false, the device providers forward to the installed defaults, and the printing and
 * pointer services are new objects that the caller must delete.
 */
#include "player/platform/PlatformFactory.h"

#include "player/platform/CameraProvider.h"
#include "player/platform/CapabilitiesServices.h"
#include "player/platform/CursorService.h"
#include "player/platform/MicrophoneProvider.h"
#include "player/platform/PermissionManagerMaker.h"

namespace qz {
namespace {
// Both slots are constant-initialized, so a setter run from another file's static initializer is
// not overwritten later.
MicrophoneProvider* gMicrophoneProvider = nullptr;
PermissionManagerMaker gPermissionManagerMaker = nullptr;
}  // namespace

void setPermissionManagerMaker(PermissionManagerMaker maker) { gPermissionManagerMaker = maker; }
ScriptObject* makePermissionManager(MethodEnv* env, int32_t kind) {
  // Calling a null function pointer is undefined, so callers get null until a maker is installed.
  return gPermissionManagerMaker ? gPermissionManagerMaker(env, kind) : nullptr;
}

// Replaces the pointer without deleting the previous provider, which stays its installer's to
// free.
void setDefaultMicrophoneProvider(MicrophoneProvider* provider) { gMicrophoneProvider = provider; }
MicrophoneProvider* defaultMicrophoneProvider() { return gMicrophoneProvider; }

NativeWindow* PlatformFactory::createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) { return nullptr; }
WindowDisplay* PlatformFactory::createWindowDisplay(PlatformInterface*, void*) { return nullptr; }
StageServices* PlatformFactory::createStageServices(void*, Toplevel*) { return nullptr; }
StageServices* PlatformFactory::createToplevelStageServices(Toplevel*) { return nullptr; }
CameraProvider* PlatformFactory::cameraProvider() { return defaultCameraProvider(); }
void* PlatformFactory::displayListQuery() { return nullptr; }
CapabilitiesServices* PlatformFactory::printingProvider() { return new CapabilitiesServices(); }
PlatformServiceObject* PlatformFactory::createServiceObject(int32_t) { return nullptr; }
PlatformServiceObject* PlatformFactory::createPlayerServiceObject(int32_t) { return nullptr; }
// Looked up on each call, so a provider installed after the factory was built is still found.
MicrophoneProvider* PlatformFactory::microphoneProvider() { return defaultMicrophoneProvider(); }
// The argument is the player the service answers for.
CursorService* PlatformFactory::pointerProvider(void* argument) {
  // The cast from void* is unchecked: the argument must have started as a Player*, not as a
  // pointer to some other type.
  return argument ? new CursorService(static_cast<Player*>(argument)) : nullptr;
}
PlatformProvider* PlatformFactory::workerDomainProvider() { return nullptr; }
PlatformProvider* PlatformFactory::workerProvider() { return nullptr; }
PlatformProvider* PlatformFactory::cameraUiProvider(void*, void*) { return nullptr; }
bool PlatformFactory::datagramSocketSupport() { return false; }
NativeDragState* PlatformFactory::createNativeDragState() { return nullptr; }
// A null record and a record with a null service both give false.
bool PlatformFactory::hasWorkerService(const WorkerServiceRecord* record) { return record && record->service; }

}  // namespace qz
