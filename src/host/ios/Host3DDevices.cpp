/*
 * Builds the GL device behind a Stage3D, on top of a layer that lends it the main context.
 * create3DDevice turns away requests it cannot serve, then prefers a layer made by the direct
 * display and otherwise makes a HostStage3DLayer. That layer counts nested acquires: the outermost
 * one opens a MainContextScope and the matching release closes it. Its usable_ flag stops new
 * acquires and is passed on to the upload context.
 */
#include "host/ios/Host3DDevices.h"

#include "gpu3d/GlDevice3D.h"
#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/stage3d/GlContextScope.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "render/gl/stage3d/ShareGroupUploadContext.h"

namespace qz::host {

namespace {

// The device owns its layer, which must outlive the device's own teardown:
// the layer is a base made before the device and destroyed after it.
struct HostLayerHolder {
  std::unique_ptr<gpu3d::Stage3DDeviceInterface> ownedLayer;
};

class HostGlDevice3D final : private HostLayerHolder, public gpu3d::GlDevice3D {
 public:
  // Bases are built in declaration order, so `l` is already empty when GlDevice3D is constructed:
  // the pointer has to come from ownedLayer.
  HostGlDevice3D(std::unique_ptr<gpu3d::Stage3DDeviceInterface> l, int32_t profile, int32_t appVersion)
      : HostLayerHolder{std::move(l)}, GlDevice3D(ownedLayer.get(), profile, appVersion) {}
};

constexpr int32_t kSoftwareRequest = 1;
constexpr int32_t kDirectEngine = 4;

}  // namespace

HostStage3DLayer::HostStage3DLayer(GlContexts* gl, bool threadedSubmission)
    : gl_(gl), threaded_(threadedSubmission) {}

HostStage3DLayer::~HostStage3DLayer() = default;

bool HostStage3DLayer::workAllowed() { return !gl::gpuWorkRefused() && usable_.load(); }

bool HostStage3DLayer::acquire(bool& forced) { return enter(forced, true); }

// The player's thread asked the gate when it queued the record.
bool HostStage3DLayer::acquireQueued(bool& forced) { return enter(forced, false); }

gpu3d::UploadContext3D* HostStage3DLayer::uploadContext() {
  if (!gl_ || !gl_->mainContext()) return nullptr;
  if (!upload_) {
    upload_ = std::make_unique<gl::ShareGroupUploadContext>(apiLevel());
    upload_->setGroup(gl_->mainContext());
  }
  // Passed on at each call, so an upload context first made after setUsable(false) starts out
  // refused too.
  upload_->setUsable(usable_.load());
  return upload_.get();
}

eagl::Context* HostStage3DLayer::movableContext() { return threaded_ && gl_ ? gl_->mainContext() : nullptr; }

void HostStage3DLayer::setUsable(bool usable) {
  usable_.store(usable);
  if (upload_) upload_->setUsable(usable);
}

int HostStage3DLayer::uploadRuns() const { return upload_ ? upload_->runs() : 0; }

// Each true needs one releaseAcquire, a false needs none. A scope that fails leaves depth_ at 0
// and used_ unset, so the next successful acquire still reports `forced`.
bool HostStage3DLayer::enter(bool& forced, bool consultGate) {
  forced = false;
  if (!gl_ || !usable_.load()) return false;
  if (consultGate && gl::gpuWorkRefused()) return false;
  if (depth_ == 0) {
    scope_.emplace(gl_);
    if (!scope_->current()) {
      scope_.reset();
      return false;
    }
    // Nothing else draws with the main context while the host composes on
    // the CPU: only the first use finds state the device did not set.
    forced = !used_;
    used_ = true;
  }
  depth_++;
  return true;
}

void HostStage3DLayer::releaseAcquire() {
  // After two nested acquires depth_ is 2: the first release leaves 1 and keeps the scope, the
  // second reaches 0 and ends it. A release at 0 does nothing.
  if (depth_ == 0 || --depth_ > 0) return;
  scope_.reset();
}

int HostStage3DLayer::apiLevel() const { return gl_ && gl_->mainApi() >= 3 ? 3 : 2; }

std::unique_ptr<gpu3d::Device3D> create3DDevice(GlContexts* gl, int32_t renderMode, int32_t profile,
                                                int32_t appVersion, std::string& why, DirectStageDisplay* direct,
                                                bool threadedSubmission) {
  why.clear();
  if (!gl || gl->engineType() != kDirectEngine || gl->mainApi() < 2) {
    why = "no 3D device: Stage3D needs the direct render mode over OpenGL ES 2 or 3";
    return nullptr;
  }
  if (renderMode == kSoftwareRequest) {
    why = "no 3D device: a software context was requested";
    return nullptr;
  }
  // A null layer from the display is no error: control falls through to the CPU-composed device
  // below.
  if (direct && direct->drawing()) {
    if (std::unique_ptr<gl::GlStage3DLayer> layer = direct->makeStage3DLayer()) {
      // Kept because `layer` is empty after the move, and attachDevice can only run once the
      // device exists.
      gl::GlStage3DLayer* l = layer.get();
      l->setContext(gl->mainContext(), threadedSubmission);
      auto device = std::make_unique<HostGlDevice3D>(std::move(layer), profile, appVersion);
      l->attachDevice(device.get());
      return device;
    }
  }
  return std::make_unique<HostGlDevice3D>(std::make_unique<HostStage3DLayer>(gl, threadedSubmission), profile,
                                          appVersion);
}

}  // namespace qz::host
