#pragma once
// The object through which the player core asks the platform for optional
// services. The platform player gives one at construction; a toplevel may
// carry its own. The base class answers what the core can answer itself
// and nothing where only a platform can; each service's subsystem gives
// the types below their members.

#include <cstdint>

namespace qz {

class NativeWindow;
class WindowDisplay;
class StageServices;
class CursorService;
class CameraProvider;
class CapabilitiesServices;
class NativeDragState;
class PlatformServiceObject;
class PlatformProvider;
class MicrophoneProvider;
class PlatformInterface;
class Toplevel;
class Player;

/// What a worker-service query reads: the service a record names.
struct WorkerServiceRecord {
  void* service = nullptr;
};

class PlatformFactory {
 public:
  PlatformFactory() = default;
  virtual ~PlatformFactory() = default;
  PlatformFactory(const PlatformFactory&) = delete;
  PlatformFactory& operator=(const PlatformFactory&) = delete;

  // Each operation may allocate; none runs script code.
  /// The window of a display object (platform only: none here).
  virtual NativeWindow* createNativeWindow(PlatformInterface* platform, WindowDisplay* display, NativeWindow* owner);
  /// The display object of a new window for the player's platform interface
  /// and a stage. FIXME: made in the core once the display list exists.
  virtual WindowDisplay* createWindowDisplay(PlatformInterface* platform, void* stage);
  /// Stage services from a stage object (a DisplayObject) and its
  /// toplevel, or from a toplevel alone: a new object the caller owns.
  /// The base makes none; the stage then takes its player's flavour.
  virtual StageServices* createStageServices(void* stageObject, Toplevel* toplevel);
  virtual StageServices* createToplevelStageServices(Toplevel* toplevel);
  /// Providers of the optional devices and workers. FIXME: the base
  /// providers come with their subsystems (sound and camera, workers);
  /// until then none.
  /// The cameras (the base: the camera subsystem's provider).
  virtual CameraProvider* cameraProvider();
  virtual void* displayListQuery();
  /// The Capabilities class's services: a new object the caller owns (the
  /// base answers with the player's own touch screen and printing).
  virtual CapabilitiesServices* printingProvider();
  virtual PlatformServiceObject* createServiceObject(int32_t kind);
  virtual PlatformServiceObject* createPlayerServiceObject(int32_t kind);
  /// The Microphone statics' provider: the one the sound subsystem
  /// installed (not owned; null: no microphone).
  virtual MicrophoneProvider* microphoneProvider();
  /// The Mouse class's service for `argument`, the player (a new object
  /// the caller owns; the base answers with the player's own cursor).
  virtual CursorService* pointerProvider(void* argument);
  virtual PlatformProvider* workerDomainProvider();
  virtual PlatformProvider* workerProvider();
  virtual PlatformProvider* cameraUiProvider(void* first, void* second);
  /// Datagram sockets and native drag state (platform only).
  virtual bool datagramSocketSupport();
  virtual NativeDragState* createNativeDragState();
  /// Two operations without a known role: 0.
  virtual int32_t unnamedOperation1() { return 0; }
  virtual int32_t unnamedOperation2() { return 0; }
  /// True when the record names a service.
  virtual bool hasWorkerService(const WorkerServiceRecord* record);
};

}  // namespace qz
