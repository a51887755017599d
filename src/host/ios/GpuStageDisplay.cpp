#include "host/ios/GpuStageDisplay.h"

#include <algorithm>

#include "host/ios/GlContexts.h"
#include "host/ios/StageSurface.h"
#include "platform/eagl/EaglContext.h"
#include "render/driver/PlayerStage.h"
#include "render/gl/GlGpuDisplayContext.h"

namespace qz::host {

GpuStageDisplay::GpuStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale)
    : contexts_(contexts), surface_(surface), renderScale_(std::max(1, renderScale)),
      layer_(surface->width(), surface->height()) {
  layer_.setOpaque(true);
}

GpuStageDisplay::~GpuStageDisplay() {
  // The context's GL objects go while it is current.
  if (display_ && contexts_->makeMainCurrent()) display_.reset();
  display_.reset();
  GlContexts::yieldCurrent();
}

std::unique_ptr<GpuStageDisplay> GpuStageDisplay::open(GlContexts* contexts, StageSurface* surface,
                                                       int32_t renderScale, std::string& error) {
  error.clear();
  if (!contexts || !surface || contexts->mainApi() < 2) {
    error = "rendering mode 3 unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU";
    return nullptr;
  }
  std::unique_ptr<GpuStageDisplay> d(new GpuStageDisplay(contexts, surface, renderScale));
  const bool made = contexts->makeMainCurrent() && d->ensureDisplay(error);
  GlContexts::yieldCurrent();
  if (!made) {
    if (error.empty()) error = "rendering mode 3 unavailable (the OpenGL ES context cannot be made current): rendering on the CPU";
    return nullptr;
  }
  return d;
}

std::unique_ptr<gl::GLPlatform> GpuStageDisplay::createPlatformGl() { return std::make_unique<gl::EAGLPlatform>(this); }

bool GpuStageDisplay::fillDisplayConfiguration(gl::DisplayConfiguration& out) {
  out.view = &layer_;
  out.pixelWidth = layer_.width();
  out.pixelHeight = layer_.height();
  out.enabled = 1;
  out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
  return true;
}

eagl::Context* GpuStageDisplay::glContext() { return contexts_->mainContext(); }

bool GpuStageDisplay::ensureDisplay(std::string& error) {
  const int32_t w = surface_->width(), h = surface_->height();
  if (display_ && layer_.width() == w && layer_.height() == h) return true;
  // A new size: a new drawable and display context, and a whole frame.
  display_.reset();
  layer_.setSize(w, h);
  display_ = gl::openGlDisplayContext(3, this, w, h, error);
  needsWholeFrame_ = true;
  return display_ != nullptr;
}

bool GpuStageDisplay::fail(const char* why) {
  if (why) error_ = why;
  if (onFailure) onFailure("rendering mode 3 stopped (" + error_ + "): rendering on the CPU");
  return false;
}

bool GpuStageDisplay::drawFrame(PlayerStage& stage, NodeStageTree& tree) {
  error_.clear();
  if (!contexts_->makeMainCurrent()) return fail("the OpenGL ES context cannot be made current");
  struct Yield {
    ~Yield() { GlContexts::yieldCurrent(); }
  } yield;
  if (!ensureDisplay(error_)) return fail(nullptr);
  auto* gpu = static_cast<gl::GlGpuDisplayContext*>(display_.get());
  gpu->beginFrame();
  gl::GlDisplayListRenderer* renderer = gpu->renderer();
  if (!renderer) return fail("the GPU renderer could not be made");
  // Every drawn frame is whole (the drawable keeps nothing between
  // presents); an unchanged stage leaves the surface showing the last one.
  const GpuFrameResult result = drawGpuStageFrame(stage, tree, *renderer, gpu->backBuffer(), needsWholeFrame_, &shapes_);
  if (result == GpuFrameResult::kFailed) return fail("the frame could not be opened on the GPU");
  if (result == GpuFrameResult::kUnchanged) return true;
  needsWholeFrame_ = false;
  if (!gpu->present()) return fail("the frame could not be presented");
  const std::vector<uint32_t>& shown = layer_.presentedFrame();
  const int32_t w = layer_.presentedWidth(), h = layer_.presentedHeight();
  if (w == surface_->width() && h == surface_->height() && shown.size() >= size_t(w) * size_t(h))
    std::copy_n(shown.begin(), size_t(w) * size_t(h), surface_->pixels());
  ++frames_;
  return true;
}

}  // namespace qz::host
