#include "host/ios/DirectStageDisplay.h"

#include <algorithm>
#include <cstring>

#include "host/ios/GlContexts.h"
#include "host/ios/StageSurface.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::host {

DirectStageDisplay::DirectStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale)
    : StageGlDisplay(4, true, contexts, surface, renderScale) {}

DirectStageDisplay::~DirectStageDisplay() = default;

std::unique_ptr<DirectStageDisplay> DirectStageDisplay::open(GlContexts* contexts, StageSurface* surface,
                                                             int32_t renderScale, std::string& error) {
  if (!surface) return nullptr;
  std::unique_ptr<DirectStageDisplay> d(new DirectStageDisplay(contexts, surface, renderScale));
  if (!openFirst(*d, contexts, error)) return nullptr;
  return d;
}

gl::GlDirectDisplayContext* DirectStageDisplay::direct() const {
  return static_cast<gl::GlDirectDisplayContext*>(display_.get());
}

bool DirectStageDisplay::stop(const char* why) {
  failed_ = true;
  return fail(why);
}

void DirectStageDisplay::rasterPainted(const CpuBitmapSurface& screen, const SRECT& rect) {
  if (failed_ || screen.format() == kPixelRgb555) return;
  MainContextScope current(contexts_);
  if (!current.current()) {
    stop("the OpenGL ES context cannot be made current");
    return;
  }
  if (!ensureDisplay(error_)) {
    stop(nullptr);
    return;
  }
  // The back buffer holds the whole screen, which a full-screen source
  // rectangle larger than the drawable makes larger than it (in tiles where
  // the GL's textures are smaller still).
  bool remade = false;
  if (!direct()->sizeBackBuffer(screen.width(), screen.height(), &remade)) {
    stop("the back buffer's textures cannot be made");
    return;
  }
  gl::GlDirectBackBuffer* back = direct()->backBuffer();
  // A back buffer made again is empty: the raster holds the whole frame.
  SRECT r;
  rect::intersect(r, remade ? SRECT{0, screen.width(), 0, screen.height()} : rect,
                  SRECT{0, std::min(back->width(), screen.width()), 0, std::min(back->height(), screen.height())});
  if (!rect::hasArea(r)) return;
  // The lock gives the rectangle's rows; its unlock uploads them.
  if (!back->lock(&r)) {
    stop("the back buffer cannot be locked");
    return;
  }
  for (int32_t y = r.ymin; y < r.ymax; ++y)
    std::memcpy(back->row32(y) + r.xmin, screen.row32(y) + r.xmin, size_t(r.xmax - r.xmin) * 4);
  back->unlock(false);
  painted_ = true;
  rect::unionWith(paintedArea_, paintedArea_, r);
}

void DirectStageDisplay::stageFrameEnded(const Scaled* scaled) {
  if (failed_ || !painted_) return;
  painted_ = false;
  MainContextScope current(contexts_);
  if (!current.current()) {
    stop("the OpenGL ES context cannot be made current");
    return;
  }
  gl::GlDirectDisplayContext* d = direct();
  const SRECT all{0, surface_->width(), 0, surface_->height()};
  SRECT area;
  rect::intersect(area, paintedArea_, all);
  paintedArea_ = emptyRect();
  // The drawable holds the last frame: with nothing beneath changed, the
  // painted area alone is composed and read back.
  // Drawn scaled, the whole frame is composed.
  if (scaled) {
    auto gr = [](const SRECT& r) { return gl::GlRect{r.xmin, r.xmax, r.ymin, r.ymax}; };
    gl::GlDirectPresentation p;
    p.source = gr(scaled->content);
    p.destination = gr(scaled->destination);
    for (int32_t i = 0; i < scaled->barCount; i++) p.bars.push_back(gr(scaled->bars[i]));
    d->setPresentation(p);
  }
  const bool partial = !scaled && !needsWholeFrame_ && rect::hasArea(area) && !d->mustComposeWhole();
  const gl::GlRect glArea{area.xmin, area.xmax, area.ymin, area.ymax};
  d->composeOnly(partial ? &glArea : nullptr);
  if (partial && platform_) platform_->setPresentArea(area.xmin, area.xmax, area.ymin, area.ymax);
  ScopedCriticalSection hold(d->usageLock());
  // As the stage's frame loop does: the present sets the GL state again.
  d->usageLock().take(4, nullptr);
  // While a Stage3D layer presents the frames, the display's own present
  // does nothing: the stage's change shows over the layer's last frame
  // through the layer's composition.
  const bool ok = d->stage3DPresents ? d->presentStage3DFrame() : d->present();
  if (!ok) {
    needsWholeFrame_ = true;
    stop("the frame could not be presented");
    return;
  }
  needsWholeFrame_ = false;
  lastArea_ = partial ? area : all;
  if (partial) {
    ++partialPresents_;
    rect::unionWith(presentedArea_, presentedArea_, area);
  }
  ++frames_;
}

void DirectStageDisplay::showPresented() {
  if (failed_ || layer_.presentCount() == presentsShown_) return;
  // Presents of areas alone read back only those; any other (a whole
  // frame, a Stage3D's) read back everything.
  const bool areasOnly = layer_.presentCount() - presentsShown_ == partialPresents_;
  presentsShown_ = layer_.presentCount();
  copyPresented(areasOnly ? presentedArea_ : SRECT{0, surface_->width(), 0, surface_->height()});
  partialPresents_ = 0;
  presentedArea_ = emptyRect();
}

std::unique_ptr<gl::GlStage3DLayer> DirectStageDisplay::makeStage3DLayer() {
  if (failed_ || !display_) return nullptr;
  return std::make_unique<gl::GlStage3DLayer>(direct());
}

void DirectScreenSurface::presentRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  SoftwareScreenSurface::presentRect(x, y, width, height);
  if (const CpuBitmapSurface* screen = screenSurface())
    display_->rasterPainted(*screen, SRECT{x, x + width, y, y + height});
}

std::unique_ptr<VideoSurface> DirectScreenSurface::createVideoSurface() {
  return display_->drawing() ? display_->createVideoSurface() : nullptr;
}

void DirectScreenSurface::presentFrame() {
  // A picture the GL's textures cannot hold is drawn by the CPU from the
  // next frame on.
  if (display_->drawing() && displayContext()) display_->handOversizedStageVideosToCpu(*displayContext());
  DirectStageDisplay::Scaled scaled;
  const bool through = sourcePresentation(scaled.content, scaled.destination, scaled.bars, scaled.barCount);
  SoftwareScreenSurface::presentFrame();
  display_->stageFrameEnded(through ? &scaled : nullptr);
  // Stopped (in this frame or before), the CPU's frames show the stage
  // videos from the next one on.
  if (!display_->drawing() && displayContext()) StageGlDisplay::handStageVideosToCpu(*displayContext());
}

}  // namespace qz::host
