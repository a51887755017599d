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
  MainContextScope current(contexts_);
  display_.reset();
}

std::unique_ptr<GpuStageDisplay> GpuStageDisplay::open(GlContexts* contexts, StageSurface* surface,
                                                       int32_t renderScale, std::string& error) {
  error.clear();
  if (!contexts || !surface || contexts->mainApi() < 2) {
    error = "rendering mode 3 unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU";
    return nullptr;
  }
  std::unique_ptr<GpuStageDisplay> d(new GpuStageDisplay(contexts, surface, renderScale));
  bool made;
  {
    MainContextScope current(contexts);
    made = current.current() && d->ensureDisplay(error);
  }
  if (!made) {
    if (error.empty()) error = "rendering mode 3 unavailable (the OpenGL ES context cannot be made current): rendering on the CPU";
    return nullptr;
  }
  return d;
}

std::unique_ptr<gl::GLPlatform> GpuStageDisplay::createPlatformGl() {
  auto platform = std::make_unique<gl::EAGLPlatform>(this);
  // The frames after the first draw only what changed over the last.
  platform->setKeepsFrames(true);
  platform_ = platform.get();
  return platform;
}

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
  platform_ = nullptr;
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
  // Inside the host's frame the main context is current already.
  MainContextScope current(contexts_);
  if (!current.current()) return fail("the OpenGL ES context cannot be made current");
  if (!ensureDisplay(error_)) return fail(nullptr);
  auto* gpu = static_cast<gl::GlGpuDisplayContext*>(display_.get());
  // The frame holds the display's lock from its first draw to the present:
  // no other GL user of the surface comes in between.
  ScopedCriticalSection hold(gpu->usageLock());
  gpu->beginFrame();
  gl::GlDisplayListRenderer* renderer = gpu->renderer();
  if (!renderer) return fail("the GPU renderer could not be made");
  // The drawable keeps its pixels across presents here (a renderbuffer the
  // present only reads, multisample buffers it does not clear), so a frame
  // draws, resolves, reads back and copies only the area that changed; a
  // new drawable gets a whole frame.
  SRECT area = emptyRect();
  const GpuFrameResult result =
      drawGpuStageFrame(stage, tree, *renderer, gpu->backBuffer(), needsWholeFrame_, &shapes_, &area);
  if (result == GpuFrameResult::kFailed) return fail("the frame could not be opened on the GPU");
  if (result == GpuFrameResult::kUnchanged) return true;
  needsWholeFrame_ = false;
  lastArea_ = area;
  if (platform_) platform_->setPresentArea(area.xmin, area.xmax, area.ymin, area.ymax);
  // As the stage's frame loop does: the present sets the GL state again.
  gpu->usageLock().take(4, nullptr);
  if (!gpu->present()) {
    needsWholeFrame_ = true;
    return fail("the frame could not be presented");
  }
  const std::vector<uint32_t>& shown = layer_.presentedFrame();
  const int32_t w = layer_.presentedWidth(), h = layer_.presentedHeight();
  if (w == surface_->width() && h == surface_->height() && shown.size() >= size_t(w) * size_t(h)) {
    const int32_t x0 = std::clamp(area.xmin, 0, w), x1 = std::clamp(area.xmax, x0, w);
    const int32_t y0 = std::clamp(area.ymin, 0, h), y1 = std::clamp(area.ymax, y0, h);
    for (int32_t y = y0; y < y1; ++y)
      std::copy_n(shown.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), size_t(x1 - x0),
                  surface_->pixels() + size_t(y) * size_t(w) + size_t(x0));
  }
  ++frames_;
  return true;
}

}  // namespace qz::host
