#include "host/ios/GpuStageDisplay.h"

#include "host/ios/GlContexts.h"
#include "host/ios/StageSurface.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/gl/GlGpuDisplayContext.h"

namespace qz::host {

GpuStageDisplay::GpuStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale)
    : StageGlDisplay(3, true, contexts, surface, renderScale) {}

std::unique_ptr<GpuStageDisplay> GpuStageDisplay::open(GlContexts* contexts, StageSurface* surface,
                                                       int32_t renderScale, std::string& error) {
  if (!surface) {
    error = "rendering mode 3 unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU";
    return nullptr;
  }
  std::unique_ptr<GpuStageDisplay> d(new GpuStageDisplay(contexts, surface, renderScale));
  if (!openFirst(*d, contexts, error)) return nullptr;
  return d;
}

bool GpuStageDisplay::stop(const char* why) {
  failed_ = true;
  return fail(why);
}

bool GpuStageDisplay::drawFrame(PlayerStage& stage, NodeStageTree& tree) {
  if (drawOnGpu(stage, tree)) return true;
  // The CPU draws this frame and the next: the stage videos go to it.
  if (DisplayContext* context = stage.displayContext()) handStageVideosToCpu(*context);
  return false;
}

bool GpuStageDisplay::drawOnGpu(PlayerStage& stage, NodeStageTree& tree) {
  error_.clear();
  // Inside the host's frame the main context is current already.
  MainContextScope current(contexts_);
  if (!current.current()) return stop("the OpenGL ES context cannot be made current");
  if (!ensureDisplay(error_)) return stop(nullptr);
  auto* gpu = static_cast<gl::GlGpuDisplayContext*>(display_.get());
  // The frame holds the display's lock from its first draw to the present:
  // no other GL user of the surface comes in between.
  ScopedCriticalSection hold(gpu->usageLock());
  gpu->beginFrame();
  gl::GlDisplayListRenderer* renderer = gpu->renderer();
  if (!renderer) return stop("the GPU renderer could not be made");
  background_ = stage.backgroundColor;
  transparent_ = stage.transparent;
  // The stage's videos take their current frames and places; a plane that
  // shows a new frame, moves, comes or goes redraws the whole frame, which
  // opens transparent over the planes.
  // A picture larger than the GL's textures would show nothing: the CPU
  // draws the stage, its videos with it.
  if (DisplayContext* context = stage.displayContext()) {
    context->updateStageVideoFrames();
    if (const std::string why = oversizedStageVideo(*context); !why.empty()) return stop(why.c_str());
  }
  std::vector<gl::GlRect> planes = gpu->planeAreas();
  const bool planesChanged = gpu->planesNeedRedraw() || planes != planeAreas_;
  planeAreas_ = std::move(planes);
  const uint32_t clear = gpu->frameClearColour(transparent_ ? 0u : background_);
  // The drawable keeps its pixels across presents here (a renderbuffer the
  // present only reads, multisample buffers it does not clear), so a frame
  // draws, resolves, reads back and copies only the area that changed; a
  // new drawable gets a whole frame.
  SRECT area = emptyRect();
  const GpuFrameResult result =
      drawGpuStageFrame(stage, tree, *renderer, gpu->backBuffer(), needsWholeFrame_ || planesChanged, &shapes_,
                        &area, &clear);
  if (result == GpuFrameResult::kFailed) return stop("the frame could not be opened on the GPU");
  if (result == GpuFrameResult::kUnchanged) return true;
  gpu->afterRender();
  needsWholeFrame_ = false;
  lastArea_ = area;
  if (platform_) platform_->setPresentArea(area.xmin, area.xmax, area.ymin, area.ymax);
  // As the stage's frame loop does: the present sets the GL state again.
  gpu->usageLock().take(4, nullptr);
  if (!gpu->present()) {
    needsWholeFrame_ = true;
    return stop("the frame could not be presented");
  }
  copyPresented(area);
  ++frames_;
  return true;
}

}  // namespace qz::host
