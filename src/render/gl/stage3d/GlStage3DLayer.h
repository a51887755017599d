#pragma once
// The Stage3D layer of the direct mode: the 3D device draws through it on
// the display context's GL, and its presented frames are shown beneath the
// CPU-rendered stage. A present composes the whole drawable at once: the
// clear, the device's colour texture over the layer's stage rectangle, the
// stage's back buffer blended over it, and the drawable's present. While
// the layer presents, the display's own present does nothing.
//
// Every GL sequence of the device runs in a GlContextScope on the display's
// usage lock (usage 5, the device as owner), so the device learns when the
// display or anyone else used the GL in between. Player thread only.

#include <cstdint>
#include <optional>

#include "gpu3d/Stage3DDeviceInterface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlContextScope.h"

namespace qz::gl {

class GlStage3DLayer final : public gpu3d::Stage3DDeviceInterface, public GlDirectPlane, public GlScopeContext {
 public:
  /// Usage codes of the display's lock.
  static constexpr int32_t kUsagePresent = 4;
  static constexpr int32_t kUsageDevice = 5;

  /// `secondary` 0 makes the primary layer, which registers with `display`
  /// (drawn beneath the stage) until it goes.
  explicit GlStage3DLayer(GlDirectDisplayContext* display, int32_t secondary = 0);
  ~GlStage3DLayer() override;
  GlStage3DLayer(const GlStage3DLayer&) = delete;
  GlStage3DLayer& operator=(const GlStage3DLayer&) = delete;

  /// The device that draws through the layer (compared, never called).
  void attachDevice(const void* device);
  void detachDevice();

  // The device's side.
  bool acquire(bool& forced) override;
  void releaseAcquire() override;
  int apiLevel() const override;
  bool needsPowerOfTwo() const override;
  bool present(const gpu3d::Stage3DFrame& frame) override;
  bool presentsDirectly() const override { return true; }
  /// The update hook: the display presents through the layer exactly while
  /// the rectangle has an area.
  void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override;

  // The display's side: the last presented frame over the stage rectangle.
  bool drawPlane() override;

  // The scope's side.
  bool readyForUse() override;
  GlUsageLock& usageLock() override { return display_->usageLock(); }
  bool activate(int32_t forced) override;
  void deactivate() override {}
  void finish() override {}

  /// The layer does nothing while set.
  bool disabled = false;
  const GlRect& stageRect() const { return stageRect_; }
  bool presentedSinceClear() const { return presentedSinceClear_; }
  /// Presents made (for tests).
  int32_t presents() const { return presents_; }

 private:
  GlDirectDisplayContext* display_;
  int32_t secondary_;
  const void* device_ = nullptr;
  GlRect stageRect_;
  gpu3d::Stage3DFrame frame_;
  bool presentedSinceClear_ = false;
  int32_t presents_ = 0;
  /// The scopes of acquires not yet released, innermost last.
  static constexpr int kMaxScopes = 4;
  std::optional<GlContextScope> scopes_[kMaxScopes];
  int32_t scopeCount_ = 0;
};

}  // namespace qz::gl
