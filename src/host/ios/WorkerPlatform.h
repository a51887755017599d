#pragma once
// What a worker's player gets from its platform: it runs on the worker's
// thread and never shows anything, so its window has no screen, every
// device permission is refused and its other platform objects are inert.

#include <cstdint>
#include <memory>

#include "host/ios/NativeWindow.h"
#include "memory/gc/GC.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"

namespace qz::host {

/// A platform object with no behaviour: counted, collected, answers 0.
class InertPlatformObject final : public RefCountedObject {
 public:
  static InertPlatformObject* make(GC* gc);
  int32_t query(int32_t) const { return 0; }
  void perform(int32_t) {}
};

/// A worker player's platform answers: those of a machine without a window,
/// with the device's console texts.
class WorkerPlatformOperations final : public HeadlessPlatform {
 public:
  std::string localizedText(int32_t id) override;
};

/// The permission status object of a worker: always "denied".
class WorkerPermissionStatus {
 public:
  int32_t status(int32_t kind) const;
};

class WorkerPlatformFactory final : public PlatformFactory {
 public:
  /// `collector` is the worker player's own collector.
  explicit WorkerPlatformFactory(GC* collector) : collector_(collector) {}

  /// The worker player's window (made as the device window, then given
  /// the worker window's answers).
  std::unique_ptr<WorkerPlatformWindow> createWindow(WindowServices services,
                                                     PlatformWindow::ClosedCallback closed = {}) const;
  const WorkerPermissionStatus& permissionStatus() const { return permissions_; }
  /// A new inert object on the worker's collector (count 0: the holder counts it).
  InertPlatformObject* createInertObject() const;

  /// A worker's stage has no screen: the worker flavour of its services;
  /// its pointer is inert.
  StageServices* createStageServices(void* stageObject, Toplevel* toplevel) override;
  StageServices* createToplevelStageServices(Toplevel* toplevel) override;
  CursorService* pointerProvider(void* argument) override;

  GC* collector() const { return collector_; }
  int32_t word() const { return word_; }

 private:
  GC* collector_;
  WorkerPermissionStatus permissions_;
  int32_t word_ = 0;
};

}  // namespace qz::host
