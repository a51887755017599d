#pragma once
// The host's 3D devices: a Stage3D's context request in the direct mode
// gets an OpenGL ES device over the player's main GL context. The host
// composes its frames on the CPU, so the device's presented frames are
// copied out by the Stage3D and drawn beneath the display list; the layer
// itself presents nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/driver/Stage3DDeviceInterface.h"
#include "host/ios/GlContexts.h"

namespace qz::gpu3d {
class Device3D;
}
namespace qz::gl {
class ShareGroupUploadContext;
}

namespace qz::host {

class DirectStageDisplay;

/// The layer over the main context: acquiring makes it current (refused
/// while the application runs in the background), releasing gives the
/// thread back the context that was current before. Inside the host's
/// frame the main context is current already and nothing switches. Upload
/// workers write through a context of the main context's share group;
/// with threaded submission the device lends the main context to its
/// worker, and every making-current of it on the player's thread (the
/// host's frame scope included) takes it back first.
class HostStage3DLayer final : public gpu3d::Stage3DDeviceInterface {
 public:
  explicit HostStage3DLayer(GlContexts* gl, bool threadedSubmission = false);
  ~HostStage3DLayer() override;
  bool acquire(bool& forced) override;
  bool acquireQueued(bool& forced) override;
  bool workAllowed() override;
  void releaseAcquire() override;
  int apiLevel() const override;
  gpu3d::UploadContext3D* uploadContext() override;
  eagl::Context* movableContext() override;
  /// A lost context: GL is refused from now on, upload workers' included. Any thread.
  void setUsable(bool usable);
  int uploadRuns() const;
  bool present(const gpu3d::Stage3DFrame&) override {
    presents_++;
    return true;
  }
  int32_t presents() const { return presents_; }

 private:
  bool enter(bool& forced, bool consultGate);
  GlContexts* gl_;
  bool threaded_;
  std::atomic<bool> usable_{true};
  std::unique_ptr<gl::ShareGroupUploadContext> upload_;
  // Written at every acquire, on the submission worker too: on lines of their own, apart from what the
  // player's thread reads whenever it queues a record (the layer's table pointer, `usable_`).
  alignas(64) int32_t depth_ = 0;
  std::optional<MainContextScope> scope_;  ///< From the outermost acquire to its release.
  bool used_ = false;
  int32_t presents_ = 0;
};

/// A device for a request in render mode `renderMode` with profile code
/// `profile` (-1: the device chooses), or null with the reason in `why`:
/// only the direct engine (type 4) over an OpenGL ES 2 or 3 context makes
/// one, and never for a software request. With the host's mode-4 display
/// the device draws through a layer of it, which shows the frames beneath
/// the stage; without it the host composes the frames on the CPU. With
/// `threadedSubmission` its clears and draws run on a worker thread.
std::unique_ptr<gpu3d::Device3D> create3DDevice(GlContexts* gl, int32_t renderMode, int32_t profile,
                                                int32_t appVersion, std::string& why,
                                                DirectStageDisplay* direct = nullptr,
                                                bool threadedSubmission = false);

}  // namespace qz::host
