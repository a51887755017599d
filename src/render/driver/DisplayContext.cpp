/*
 * Brings a stage's picture to the screen: chooses and rebuilds the surface a view supplies, has
 * the stage render into it and presents the dirty rectangles. A frame enters at renderFrame, which
 * brings the surface up to date before collecting rectangles, then runs through paintDirtyRects,
 * paintRect and ensureSurface to present. The surface and the stage's renderer pointer are
 * switched together under surfaceLock_. The context also owns the stage videos and 3D contexts,
 * and relays full-screen, orientation and soft keyboard changes to the host.
 */
#include "render/driver/DisplayContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "memory/base/FlagScope.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {

std::unique_ptr<DisplaySurface> BufferStageView::createSurface(DisplayContext* context, int32_t type, int32_t,
                                                               SurfaceSize size, SurfaceSize) {
  // This view makes type 0 alone. A null for another type sends DisplayContext::createSurface on
  // to its next candidate.
  if (type != 0) return nullptr;
  auto surface = std::make_unique<SoftwareScreenSurface>(context, size, buffer_, screenFormat_);
  // Ownership goes to the caller; surface_ only lets setBuffer reach the surface later.
  surface_ = surface.get();
  return surface;
}

void BufferStageView::setBuffer(PresentBuffer buffer) {
  buffer_ = buffer;
  // The surface may already be gone; the context owns it.
  if (surface_) surface_->setPresentBuffer(buffer);
}

// A null host is replaced by the built-in default, so most code here calls host_ without a test.
DisplayContext::DisplayContext(PlayerStage* stage, std::unique_ptr<StageView> view, DisplayContextHost* host)
    : stage_(stage), host_(host ? host : &defaultHost_), view_(std::move(view)) {
  if (stage_) stage_->setDisplayContext(this);
}

StageVideo::StageVideo() = default;
StageVideo::~StageVideo() = default;

SoftwareVideoSurface* StageVideo::cpuSurface() const {
  return surface && surface->surfaceKind() == VideoSurface::kSoftwareKind
             ? static_cast<SoftwareVideoSurface*>(surface.get())
             : nullptr;
}

// The order matters: 3D contexts are disposed while the surface still exists, the surface goes
// before the view that made it, and the stage forgets this context last because releaseSurface
// still clears the stage's renderer.
DisplayContext::~DisplayContext() {
  for (auto& c : contexts3D_)
    if (c) c->dispose();
  releaseStageVideos();
  releaseSurface();
  view_.reset();
  if (stage_) stage_->setDisplayContext(nullptr);
}

void DisplayContext::setView(std::unique_ptr<StageView> view) { view_ = std::move(view); }

bool DisplayContext::createSurface(const SRECT& bounds) {
  SurfaceSize size{bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin};
  if (!view_ || isEmptyRect(bounds) || size.width <= 0 || size.height <= 0) return false;
  const bool full = view_->isFullScreen();
  if (full && fullScreenSize.width > 0 && fullScreenSize.height > 0) size = fullScreenSize;
  int32_t types[2] = {0, 0};
  int32_t count = 1;
  // Type 1 is tried first when the mode asks for it, with type 0 as the second candidate. In
  // automatic mode that takes preferGpu or a full-screen view; an ordinary window without the
  // preference tries type 0 alone.
  if (gpuAllowed && (renderMode_ == kRenderGpu || renderMode_ == kRenderDirect ||
                     (renderMode_ == kRenderAuto && (preferGpu || full)))) {
    types[0] = 1;
    count = 2;
  }
  // The view is told direct mode for GPU mode and for automatic mode with the GPU preferred. Other
  // modes pass unchanged, and both candidates get the same value.
  const int32_t mode =
      (renderMode_ == kRenderGpu || (renderMode_ == kRenderAuto && preferGpu)) ? kRenderDirect : renderMode_;
  for (int32_t i = 0; i < count; i++) {
    char line[96];
    std::snprintf(line, sizeof line, "Creating display context type %d mode %d size %dx%d", int(types[i]), int(mode),
                  int(size.width), int(size.height));
    host_->log(line);
    std::unique_ptr<DisplaySurface> surface = view_->createSurface(this, types[i], mode, size, fullScreenSize);
    // Only a null surface moves on to the next type. One that exists but cannot supply pixels ends
    // the attempt.
    if (!surface) continue;
    CpuBitmapSurface* screen = surface->screenSurface();
    if (!screen || !screen->ensurePixels()) return false;
    attachSurface(std::move(surface));
    return true;
  }
  return false;
}

// The host is called after the inner block has let go of surfaceLock_, so its layout work does not
// run under the lock.
void DisplayContext::attachSurface(std::unique_ptr<DisplaySurface> surface) {
  {
    ScopedCriticalSection hold(surfaceLock_);
    surface_ = std::move(surface);
    if (stage_) stage_->setRenderer(surface_.get());
    if (surface_) rendererChanges_++;
  }
  host_->onViewResize();
}

void DisplayContext::releaseSurface() {
  // The surface is moved out under the lock but destroyed after it, so the lock is held only for
  // the switch. Marking the whole stage dirty makes the next surface start with a full repaint.
  std::unique_ptr<DisplaySurface> old;
  {
    ScopedCriticalSection hold(surfaceLock_);
    old = std::move(surface_);
    if (stage_) {
      stage_->setRenderer(nullptr);
      stage_->invalidateAll();
    }
  }
  old.reset();
}

// Checks the surface at hand, rebuilds it if its size no longer fits, creates one if none is left
// and renders if asked. False tells the caller to present nothing now, even though a surface may
// exist.
bool DisplayContext::ensureSurface(bool render) {
  if (!enabled_ || !stage_ || !view_ || host_->closing() || host_->contentAborted()) return false;
  SRECT bounds = emptyRect();
  view_->surfaceBounds(bounds);
  if (surface_) {
    CpuBitmapSurface* screen = surface_->screenSurface();
    if (!screen || !screen->ensurePixels()) {
      releaseSurface();
    } else {
      if (isEmptyRect(bounds) || bounds.xmax - bounds.xmin < 1 || bounds.ymax - bounds.ymin < 1) return false;
      SurfaceSize size{bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin};
      if (view_->isFullScreen() && fullScreenSize.width > 0) size = fullScreenSize;
      size = surfaceSizeFor(size);
      if (surface_->needsRebuild(size)) {
        bool ok;
        {
          ScopedCriticalSection hold(surfaceLock_);
          ok = surface_->rebuild(size);
          if (ok) {
            // The rebuild has met any request made through renderScaleChanged, so that request is
            // withdrawn.
            surface_->requestRebuild(false, false);
            stage_->setRenderer(surface_.get());
          }
        }
        if (ok) {
          stage_->invalidateAll();
          host_->onViewResize();
        } else {
          releaseSurface();
        }
      }
    }
  }
  // Also reached after a release above, so a surface that was lost or failed to rebuild is
  // replaced within the same call.
  if (!surface_ && !createSurface(bounds)) return false;
  if (!view_->mayRender()) return false;
  if (render) stage_->render();
  return view_->presentFinished();
}

SurfaceSize DisplayContext::surfaceSizeFor(SurfaceSize size) const {
  SRECT source;
  if (!surface_ || !fullScreenSource(source)) return size;
  // The player cut the rectangle's sides; a side beyond that cut is not grown to.
  constexpr int64_t kLongest = 2880;
  // Each side grows to the source rectangle's but never shrinks, and the source counts for at most
  // 2880. A 1920 x 1080 size with a 4000 x 1000 source becomes 2880 x 1080. The 64-bit subtraction
  // cannot overflow.
  const int64_t w = int64_t(source.xmax) - source.xmin, h = int64_t(source.ymax) - source.ymin;
  size.width = int32_t(std::max<int64_t>(size.width, std::min(w, kLongest)));
  size.height = int32_t(std::max<int64_t>(size.height, std::min(h, kLongest)));
  return size;
}

void DisplayContext::renderFrame() {
  if (!stage_ || host_->suspended()) return;
  // The view makes and paints its first frame itself, so the dirty-rectangle path starts with the
  // frame after it.
  if (view_ && view_->isFirstFrame()) {
    view_->createAndRender();
    return;
  }
  host_->dispatchRenderEvent();
  // The stage video's rectangle is painted again each frame; so is each
  // one a renderer shows as a plane of its own (its picture changes beneath
  // the stage).
  for (int32_t i = 0; i < stageVideoCount(); i++) {
    const StageVideo* v = stageVideoAt(i);
    if (!v->visible || !rect::hasArea(v->viewport) || (i > 0 && (!v->surface || v->cpuSurface()))) continue;
    // Works on a copy, since scaling in place would change the entry's own viewport on each frame.
    SRECT r = v->viewport;
    rect::multiplyByFactor(r, stage_->renderScale());
    stage_->invalidateRect(r);
  }
  // The first frame, one after a failed creation, or a view that changed
  // size: the stage collects nothing for a missing or stale target, so the
  // surface comes first (a new one marks the whole stage dirty).
  bool stale = !surface_;
  if (surface_ && view_) {
    SRECT b = emptyRect();
    view_->surfaceBounds(b);
    if (!isEmptyRect(b)) stale = surface_->needsRebuild(surfaceSizeFor(SurfaceSize{b.xmax - b.xmin, b.ymax - b.ymin}));
  }
  // Only creates or rebuilds here; rendering waits for paintRect, once the dirty rectangles are
  // known.
  if (stale) ensureSurface(false);
  SRECT rects[PlayerStage::kMaxPresented];
  int32_t n = stage_->collectDirtyRects(rects);
  if (n > 0) paintDirtyRects(n, rects);
  stage_->resetPresented();
}

void DisplayContext::paintDirtyRects(int32_t count, const SRECT* rectsIn) {
  SRECT rects[PlayerStage::kMaxPresented];
  count = std::min<int32_t>(count, PlayerStage::kMaxPresented);
  for (int32_t i = 0; i < count; i++) rects[i] = rectsIn[i];
  // paintRect renders the stage on each call, so several rectangles are merged to render once. As
  // xmin, xmax, ymin, ymax, {0,10,0,10} and {90,100,0,10} become {0,100,0,10}.
  if (stage_->renderer() && count > 1) {
    SRECT u = emptyRect();
    for (int32_t i = 0; i < count; i++) rect::unionWith(u, u, rects[i]);
    rects[0] = u;
    count = 1;
  }
  if (view_) view_->beginFrame();
  // A surface that loses its last frame has nothing valid outside the dirty area, so the whole
  // stage must be drawn again.
  if (surface_ && !surface_->keepsPreviousFrame()) stage_->invalidateAll();
  bool painted = false;
  // The |= runs paintRect for every rectangle, where a short-circuiting || would stop at the first
  // success. Presenting is left to the single call below.
  for (int32_t i = 0; i < count; i++) painted |= paintRect(rects[i], false);
  if (painted) present();
  // What was collected is done with. The stage's own dirty list stays: a
  // frame the renderer refused left everything dirty for the next one.
  stage_->resetPresented();
}

bool DisplayContext::paintRect(SRECT r, bool presentAfter) {
  if (presentAfter && surface_ && !surface_->keepsPreviousFrame()) stage_->invalidateAll();
  bool painted = false;
  if (ensureSurface(true)) {
    // ensureSurface may have replaced the surface, so the screen is fetched only now and the
    // rectangle cut to its present size. On an 800 x 800 screen, x from -5 to 50 becomes 0 to 50.
    CpuBitmapSurface* screen = surface_ ? surface_->screenSurface() : nullptr;
    if (screen && !isEmptyRect(r)) {
      SRECT c;
      rect::intersect(c, r, SRECT{0, screen->width(), 0, screen->height()});
      if (rect::hasArea(c)) {
        surface_->presentRect(c.xmin, c.ymin, c.xmax - c.xmin, c.ymax - c.ymin);
        painted = true;
      }
    }
  } else if (!surface_ && view_) {
    // The view paints by itself only when there is no surface at all. If a surface exists and the
    // frame was merely held back, nothing is drawn.
    view_->paintWithoutSurface(r);
  }
  if (presentAfter) present();
  return painted;
}

void DisplayContext::present() {
  if (!surface_) return;
  CpuBitmapSurface* screen = surface_->screenSurface();
  if (screen && screen->ensurePixels()) surface_->presentFrame();
}

// Hands the stage's dirty rectangles to the view, scaled on copies, then clears the record so that
// each is passed on once.
void DisplayContext::invalidateView() {
  if (!stage_ || !view_) return;
  RenderTargetRecord& record = stage_->renderRecord();
  for (int32_t i = 0; i < record.dirtyCount; i++) {
    SRECT r = record.dirtyRects[i];
    rect::scaleByFactor(r, stage_->renderScale());
    view_->invalidateRect(r);
  }
  record.clearDirty();
}

std::unique_ptr<CpuBitmapSurface> DisplayContext::createBitmapSurface(int32_t width, int32_t height, int32_t format,
                                                                      uint32_t flags) {
  if (surface_) return surface_->createBitmapSurface(width, height, format, flags);
  // Without a surface, flag bit 0x100 decides whether a CPU bitmap is made or the caller gets
  // null.
  if (!(flags & 0x100)) return nullptr;
  return format == kPixelRgb555 ? CpuBitmapSurface::createRgb555(width, height)
                                : CpuBitmapSurface::create(width, height, format);
}

StageVideo* DisplayContext::addStageVideo(std::unique_ptr<VideoSurface> surface, const SRECT& viewport,
                                          const void* key, const void* owner) {
  auto v = std::make_unique<StageVideo>();
  v->surface = std::move(surface);
  v->viewport = viewport;
  v->key = key;
  v->owner = owner;
  stageVideos_.push_back(std::move(v));
  if (stage_) stage_->invalidateAll();
  // Entries are allocated one by one, so this pointer survives growth and reordering of the
  // vector. It ends with removeStageVideo or releaseStageVideos.
  return stageVideos_.back().get();
}

StageVideo* DisplayContext::stageVideoAt(int32_t n) const {
  return n >= 0 && n < int32_t(stageVideos_.size()) ? stageVideos_[size_t(n)].get() : nullptr;
}

StageVideo* DisplayContext::findStageVideo(const void* key) const {
  for (const auto& v : stageVideos_)
    if (v->key == key) return v.get();
  return nullptr;
}

StageVideo* DisplayContext::findStageVideoByOwner(const void* owner) const {
  for (const auto& v : stageVideos_)
    if (v->owner == owner) return v.get();
  return nullptr;
}

void DisplayContext::removeStageVideo(StageVideo* entry) {
  for (size_t i = 0; i < stageVideos_.size(); i++) {
    if (stageVideos_[i].get() != entry) continue;
    // What it covered shows the stage again.
    if (stage_ && entry->visible && rect::hasArea(entry->viewport)) {
      SRECT r = entry->viewport;
      rect::multiplyByFactor(r, stage_->renderScale());
      stage_->invalidateRect(r);
    }
    // The plane is named by the entry's position, so it is removed before the erase shifts the
    // later entries down.
    if (surface_) surface_->removeVideoPlane(0, int32_t(i));
    stageVideos_.erase(stageVideos_.begin() + std::ptrdiff_t(i));
    return;
  }
}

void DisplayContext::releaseStageVideos() { stageVideos_.clear(); }

// Listed entries come first and the rest keep their order behind them. A moved entry leaves a null
// behind, so a repeated or unknown pointer matches nothing: A, B, C ordered by C, A, C gives C, A,
// B.
void DisplayContext::orderStageVideos(const std::vector<StageVideo*>& order) {
  std::vector<std::unique_ptr<StageVideo>> sorted;
  for (StageVideo* entry : order) {
    for (auto& v : stageVideos_) {
      if (v.get() != entry) continue;
      sorted.push_back(std::move(v));
      break;
    }
  }
  for (auto& v : stageVideos_)
    if (v) sorted.push_back(std::move(v));
  stageVideos_ = std::move(sorted);
  if (stage_) stage_->invalidateAll();
}

// The picture's centre moved by the pan within what the zoom leaves over;
// zoom below 1 shows all, above 8 as 8.
SRECT StageVideo::sourceRect(int32_t width, int32_t height) const {
  SRECT out;
  int32_t* ends[2][2] = {{&out.xmin, &out.xmax}, {&out.ymin, &out.ymax}};
  const int32_t size[2] = {width, height};
  for (int axis = 0; axis < 2; axis++) {
    const float c = float(size[axis]) / 2, h = float(size[axis]) / 2;
    const float z = zoom[axis];
    const float s = z < 1 ? 1.0f : z > 8 ? 0.125f : 1.0f / z;
    const float p = std::clamp(pan[axis], -1.0f, 1.0f);
    // Width 640, zoom 2 and pan 1 give c = h = 320, s = 0.5 and o = 160, so the source runs from
    // 320 to 640. At zoom 1, o is 0 and pan has no effect.
    const float o = h * (1 - s) * p;
    *ends[axis][0] = int32_t(c + o - h * s);
    *ends[axis][1] = int32_t(c + o + h * s);
  }
  return out;
}

StageContext3D* DisplayContext::context3D(int32_t index) const {
  return index >= 0 && index < kContext3DSlots ? contexts3D_[index].get() : nullptr;
}

void DisplayContext::setContext3D(int32_t index, std::unique_ptr<StageContext3D> context) {
  if (index < 0 || index >= kContext3DSlots) return;
  // The old context is told to dispose before its owner is replaced. Passing null empties the
  // slot.
  if (contexts3D_[index] && contexts3D_[index] != context) contexts3D_[index]->dispose();
  contexts3D_[index] = std::move(context);
  if (stage_) stage_->invalidateAll();
}

void DisplayContext::refreshContext3D() {
  if (surface_ && contexts3D_[0]) contexts3D_[0]->refresh();
}

void DisplayContext::presentContext3D() {
  if (!surface_) return;
  for (const auto& c : contexts3D_)
    if (c) c->present();
}

SRECT DisplayContext::context3DRect() const {
  const StageContext3D* c = contexts3D_[0].get();
  if (!c) return emptyRect();
  SRECT r = c->viewport();
  const int32_t fw = forcedStageSize.width, fh = forcedStageSize.height;
  SRECT view = emptyRect();
  viewBounds(view);
  // Scaling applies only in full screen with a forced stage size. With 800 x 600 forced on a 1600
  // x 900 view, sx is 2 and sy 1.5, so a 400 x 300 viewport at the origin becomes 800 x 450.
  if (!fullScreen_ || fw <= 0 || fh <= 0 || !rect::hasArea(view) || !rect::hasArea(r)) return r;
  const double sx = double(view.xmax - view.xmin) / fw, sy = double(view.ymax - view.ymin) / fh;
  // The limits leave room for later arithmetic: the widest span, 0x7ffffffe, still fits an int32.
  auto at = [](double v) { return int32_t(std::clamp(std::lround(v), -0x3fffffffL, 0x3fffffffL)); };
  return SRECT{at(r.xmin * sx), at(r.xmax * sx), at(r.ymin * sy), at(r.ymax * sy)};
}

void StageView::stageVideoArea(int32_t& offsetX, int32_t& offsetY, SRECT& area) {
  offsetX = offsetY = 0;
  area = emptyRect();
  surfaceBounds(area);
}

VideoDisplayState DisplayContext::videoDisplayState() const {
  VideoDisplayState d;
  // A view without bounds clips nothing.
  const SRECT unbounded{-0x3FFFFFF, 0x3FFFFFF, -0x3FFFFFF, 0x3FFFFFF};
  viewBounds(d.viewBounds);
  if (!rect::hasArea(d.viewBounds)) d.viewBounds = unbounded;
  if (view_) view_->stageVideoArea(d.offsetX, d.offsetY, d.area);
  // Without an area from the view, the view bounds stand in, so they must be settled first.
  if (!rect::hasArea(d.area)) d.area = d.viewBounds;
  d.fullScreen = fullScreen_;
  SRECT source = emptyRect();
  if (fullScreen_ && host_ && host_->fullScreenSourceRect(source)) d.fullScreenSource = source;
  d.stageRenderer = view_ && view_->rendersDisplayList();
  return d;
}

void DisplayContext::updateStageVideoFrames() {
  // Taken once, so every video in this pass sees the same display state.
  const VideoDisplayState display = videoDisplayState();
  int32_t order = 0;
  for (const auto& v : stageVideos_) {
    if (!v->surface) continue;
    VideoSurface& s = *v->surface;
    const bool shows = v->visible && rect::hasArea(v->viewport);
    s.setViewport(v->viewport);
    s.setZoomAndPan(v->zoom[0], v->zoom[1], v->pan[0], v->pan[1]);
    // Only videos that show use up an order number: visible, hidden, visible gives 0, -1, 1.
    s.setZOrder(shows ? order++ : -1);
    s.setDisplayState(display);
    // Comes after the setters so that the geometry is worked out from this pass's values, and
    // before the bitmaps of a CPU surface are fetched.
    s.updateGeometry(false);
    if (SoftwareVideoSurface* cpu = v->cpuSurface()) {
      v->current = cpu->fetchCurrentBitmap();
      v->delivered = cpu->fetchDeliveredBitmap();
    }
  }
}

std::unique_ptr<VideoSurface> StageView::createVideoSurface() { return nullptr; }

// Asks the surface first, then the view. The software surface at the end needs neither, so the
// caller gets a video surface even before anything is on screen.
std::unique_ptr<VideoSurface> DisplayContext::createVideoSurface() {
  if (surface_)
    if (std::unique_ptr<VideoSurface> s = surface_->createVideoSurface()) return s;
  if (view_)
    if (std::unique_ptr<VideoSurface> s = view_->createVideoSurface()) return s;
  return createSoftwareVideoSurface();
}

std::unique_ptr<SoftwareVideoSurface> DisplayContext::createSoftwareVideoSurface() {
  return std::make_unique<SoftwareVideoSurface>(stage_ ? stage_->renderContext().workerPool : nullptr);
}

void DisplayContext::markStageChanged(bool invalidate) {
  stageChanged_ = true;
  if (invalidate && stage_) stage_->invalidateAll();
}

void DisplayContext::renderScaleChanged() {
  // Only a surface with a GPU context is asked to rebuild for a new scale.
  if (surface_ && surface_->gpuContext()) surface_->requestRebuild(true, true);
}

void DisplayContext::viewBounds(SRECT& out) const {
  out = emptyRect();
  if (view_) view_->viewBounds(out);
}

void DisplayContext::presentedBounds(SRECT& out) const {
  SRECT source;
  if (!surface_ || !fullScreenSource(source)) return viewBounds(out);
  // Starting from an empty size leaves just the capped source: 4000 x 1000 gives 2880 x 1000.
  const SurfaceSize s = surfaceSizeFor(SurfaceSize{});
  out = SRECT{0, s.width, 0, s.height};
}

bool DisplayContext::dispatchOrientationChanging(int32_t before, int32_t after) {
  if (!host_ || host_->closing()) return false;
  return host_->dispatchOrientationEvent(true, before, after);
}

bool DisplayContext::dispatchOrientationChange(int32_t before, int32_t after) {
  if (!host_ || host_->closing()) return false;
  (void)host_->dispatchOrientationEvent(false, before, after);
  return false;  // not cancelable
}

void DisplayContext::setFullScreen(bool on, bool interactive) {
  // An entry the host forbids is turned into a request to leave, which still reaches the view.
  if (on && !host_->allowsFullScreen()) on = false;
  bool now = on;
  if (view_) {
    // Restored, not cleared: the view may end inside an outer change.
    bool accepted;
    {
      FlagScope busy(busy_, true);
      accepted = view_->setFullScreen(on, interactive);
    }
    // Only a refused entry changes the outcome. When leaving, the state becomes windowed whatever
    // the view answers.
    if (on && !accepted) now = false;
  } else {
    now = false;
  }
  fullScreenInteractive_ = now && interactive;
  // If the view already reported the change through onFullScreenChanged during the call, the
  // states match and the host is not told of a resize twice.
  if (now != fullScreen_) {
    fullScreen_ = now;
    host_->onViewResize();
  }
}

// Script gets the event even when the state was already the same; only the layout step depends on
// a change.
void DisplayContext::onFullScreenChanged(bool on, bool interactive) {
  if (host_->closing()) return;
  const bool changed = fullScreen_ != on;
  fullScreen_ = on;
  fullScreenInteractive_ = on && interactive;
  // The stage lays itself out for the new state before script hears it.
  if (changed) host_->onViewResize();
  host_->dispatchFullScreenEvent(on, interactive);
}

bool DisplayContext::onSoftKeyboard(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool userInitiated) {
  const char* trigger = userInitiated ? "userTriggered" : "contentTriggered";
  if (kind == 0 && softKeyboardTarget_ && host_->acceptsSoftKeyboardEvents(softKeyboardTarget_)) {
    // The target is copied and cleared before the event goes out, so a handler that sets a new
    // target or comes back here does not meet the old one.
    void* target = softKeyboardTarget_;
    softKeyboardRect_ = emptyRect();
    softKeyboardTarget_ = nullptr;
    return host_->dispatchSoftKeyboardEvent(target, "softKeyboardDeactivate", trigger, false);
  }
  if (kind == 1) {
    // The rectangle is stored before the event, so a handler that asks for it gets the new area. A
    // size without extent counts as no keyboard.
    softKeyboardRect_ = width > 0 && height > 0 ? SRECT{x, x + width, y, y + height} : emptyRect();
    return host_->dispatchSoftKeyboardEvent(nullptr, "softKeyboardActivate", trigger, false);
  }
  if (kind == 2) {
    softKeyboardRect_ = emptyRect();
    return host_->dispatchSoftKeyboardEvent(nullptr, "softKeyboardActivating", trigger, true);
  }
  return false;
}

void DisplayContext::showSoftKeyboardForTextField(void* field) {
  // The tests run left to right, so the view is asked to show the keyboard only for an editable
  // field. The area is passed on only once the view has agreed.
  if (!field || !host_->textFieldEditable(field) || !view_ || !view_->showSoftKeyboard(true)) return;
  SRECT bounds = emptyRect(), caret = emptyRect();
  host_->textFieldKeyboardArea(field, &bounds, &caret);
  host_->setSoftKeyboardArea(bounds, caret);
}

bool DisplayContext::onSoftKeyboardHidden() {
  softKeyboardRect_ = emptyRect();
  return host_->dispatchSoftKeyboardEvent(nullptr, "softKeyboardDeactivate", "userTriggered", false);
}

void DisplayContext::setRenderMode(int32_t mode) {
  if (mode == renderMode_) return;
  renderMode_ = mode;
  // The surface was made for the old mode, so it is dropped and the next ensureSurface chooses
  // again. The early return above spares it when the mode stays the same.
  releaseSurface();
}

}  // namespace qz
