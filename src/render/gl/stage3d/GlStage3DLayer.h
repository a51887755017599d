#pragma once
// The Stage3D layer of the direct mode: the 3D device draws through it on
// the display context's GL, and its presented frames are shown beneath the
// CPU-rendered stage. A present composes the whole drawable at once: the
// clear, the device's colour texture over the layer's stage rectangle, the
// stage's back buffer blended over it, and the drawable's present. While
// the layer presents, the display's own present does nothing.
//
// The device may also draw straight into the display's framebuffer, the
// layer's own: its back buffer then lies over the stage rectangle, each
// frame's preparation clears the bands around it, and a present draws the
// stage over what the device drew and presents the drawable.
//
// Every GL sequence of the device runs in a GlContextScope on the display's
// usage lock (usage 5, the device as owner), so the device learns when the
// display or anyone else used the GL in between.
//
// Given the context the display draws with, the layer also offers texture
// upload workers a context of its share group, and (when asked) lets the
// device lend that context to its submission worker: the worker then runs
// the device's scopes, and the player's thread, whose every GL use begins
// by making the context current, takes it back first (eagl's loans). Else
// player thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "render/driver/Stage3DDeviceInterface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlContextScope.h"

namespace qz::gl {

class ShareGroupUploadContext;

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
  /// The drawable is cleared and the video planes drawn in it, ready for
  /// the device's first frame.
  void attachDevice(const void* device);
  /// The display the layer draws through from now on (null: none, the
  /// layer draws nothing). The host makes its display anew at a new size:
  /// the layer goes over to the new one, which the device's GL objects (on
  /// the same context) serve as they served the last; the primary layer is
  /// drawn beneath it, its next frame prepared as after a present.
  void setDisplay(GlDirectDisplayContext* display);
  GlDirectDisplayContext* display() const { return display_; }
  void detachDevice();
  /// The context the display draws with (not owned; it outlives the layer): upload workers get a context of
  /// its share group, and with `threadedSubmission` the device may lend it to its submission worker. Before the
  /// device is made.
  void setContext(eagl::Context* context, bool threadedSubmission);

  // The device's side.
  bool acquire(bool& forced) override;
  bool acquireQueued(bool& forced) override;
  bool workAllowed() override;
  gpu3d::UploadContext3D* uploadContext() override;
  eagl::Context* movableContext() override { return threaded_ ? context_ : nullptr; }
  void releaseAcquire() override;
  int apiLevel() const override;
  bool needsPowerOfTwo() const override;
  bool present(const gpu3d::Stage3DFrame& frame) override;
  bool presentsDirectly() const override { return true; }
  /// The update hook: the display presents through the layer exactly while
  /// the rectangle has an area.
  void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override;

  // The layer's framebuffer: the display's.
  bool hasFramebuffer() const override { return true; }
  /// The display presents through the layer when the depth choice is the one its framebuffer was made with.
  bool configureFramebuffer(int32_t width, int32_t height, int32_t antialias, bool depth) override;
  /// Asks the drawable for the level's samples (0, 2 or 4), taken after its next present.
  bool setSamples(int32_t antialias) override;
  bool bindFramebuffer() override;
  int32_t originX() const override { return stageRect_.xmin; }
  int32_t originY() const override;
  bool hasExtension(const char* name) const override;
  bool layerValue() const override { return disabled(); }
  /// Only into 32-bit surfaces, in a scope of the layer's own (usage 4).
  bool drawToBitmapData(gpu3d::Stage3DRenderTargets& targets, bitmap::BitmapSurface& surface) override;
  /// The frame preparation (the scopes' activation): with the framebuffer in use and a frame presented since
  /// the last one, the bands around the stage rectangle are cleared.
  bool makeCurrent(bool changed);
  /// Whether the device configured the layer's framebuffer as its back buffer.
  bool framebufferInUse() const { return framebufferInUse_; }

  // The display's side: the last presented frame over the stage rectangle.
  bool drawPlane() override;
  /// While the device's back buffer is the layer's framebuffer.
  bool drawsIntoDrawable() const override { return framebufferInUse_; }

  // The scope's side.
  bool readyForUse() override;
  GlUsageLock& usageLock() override { return display_ ? display_->usageLock() : ownLock_; }
  bool activate(int32_t forced) override;
  void deactivate() override {}
  void finish() override {}

  /// The layer does nothing while set (a lost GL): upload workers are refused too. Any thread.
  void setDisabled(bool disabled);
  bool disabled() const { return disabled_.load(); }
  /// Upload workers' runs through the layer's upload context so far.
  int uploadRuns() const;
  /// Scopes the device entered on its submission worker so far.
  int workerScopes() const { return workerScopes_.load(); }
  const GlRect& stageRect() const { return stageRect_; }
  bool presentedSinceClear() const { return presentedSinceClear_.load(); }
  /// Presents made (for tests).
  int32_t presents() const { return presents_; }

 private:
  GlDirectDisplayContext* display_;
  int32_t secondary_;
  /// The scopes' lock while the layer has no display.
  GlUsageLock ownLock_;
  /// What the device asked of the display's drawable, asked of the next display too.
  int32_t requestedSamples_ = -1;
  bool antialias_ = false;
  const void* device_ = nullptr;
  eagl::Context* context_ = nullptr;
  bool threaded_ = false;
  std::unique_ptr<ShareGroupUploadContext> upload_;
  std::atomic<bool> disabled_{false};
  // What follows is written at every acquire, on the submission worker too: on lines of its own, apart from what
  // the player's thread reads whenever it queues a record (the layer's table pointer, `disabled_`).
  alignas(64) std::atomic<int> workerScopes_{0};
  GlRect stageRect_;
  gpu3d::Stage3DFrame frame_;
  /// Cleared by a scope's activation, which may run on the submission worker.
  std::atomic<bool> presentedSinceClear_{false};
  int32_t presents_ = 0;
  bool framebufferInUse_ = false;
  /// The last frame preparation set GL state behind the device's cache.
  bool prepared_ = false;
  /// The scopes of acquires not yet released, innermost last.
  static constexpr int kMaxScopes = 4;
  std::optional<GlContextScope> scopes_[kMaxScopes];
  int32_t scopeCount_ = 0;
  bool enter(bool& forced, bool consultGate);
};

}  // namespace qz::gl
