/*
 * Keeps the stage's view matrix, background, dirty areas and device text, and paints them into the
 * render target record. updateViewMatrix() fits the frame into the view and calls relayout() when
 * something changed. render() then runs calculate(), which updates the tree and works out the node
 * areas, paints each dirty rectangle through paintRects(), and files it in the presented list.
 * collectDirtyRects() hands that list out. Within paintRects() the layers go in from the bottom
 * up: background, stage video, 3D, display tree, overlays.
 */
#include "render/driver/PlayerStage.h"

#include <algorithm>
#include <cmath>

#include "memory/platform/Telemetry.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/DisplaySurface.h"
#include "render/driver/RectOps.h"
#include "render/layers/PixelTransfer.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

namespace qz {

PlayerStage::PlayerStage(StageHost* host) : host_(host ? host : &defaultHost_), record_(new RenderTargetRecord(this)) {
  TransformState::setIdentity(rootTransform, MatrixMode::Fixed16);
}

PlayerStage::~PlayerStage() {
  textFocus.reset();
  if (displayContext_) displayContext_ = nullptr;
  record_->release();
}

void PlayerStage::setRenderer(DisplaySurface* surface) {
  displaySurface_ = surface;
  record_->setTarget(surface ? surface->screenSurface() : nullptr, true);
}

// Null while drawing in software even when a surface is set, so callers must handle null.
DisplaySurface* PlayerStage::renderer() const { return drawingInSoftware() ? nullptr : displaySurface_; }

void PlayerStage::setBackgroundColor(uint32_t argb, int32_t priority) {
  // A priority of -1 applies the colour and leaves the stored priority alone. Otherwise the call
  // must beat the stored one: with 2 stored, another 2 is ignored and 3 is taken.
  if (priority != -1 && backgroundPriority >= priority) return;
  if (argb != backgroundColor) {
    record_->invalidateAll();
    backgroundColor = argb;
  }
  if (priority != -1) backgroundPriority = priority;
}

namespace {

// 16.16 quotient n / d: (n << 17) / d halved with the odd bit added, saturated.
int32_t fixedRatio(int64_t n, int64_t d) {
  // One extra bit is kept for rounding: 2 / 3 gives 262144 / 3 = 87381, then 43690 + 1 = 43691.
  // The divisor must not be 0; the caller raises both sides to at least 16.
  int64_t q = (n << 17) / d;
  q = (q >> 1) + (q & 1);
  return int32_t(std::min<int64_t>(q, 0x7fffffff));
}

int32_t truncToInt(double v) {
  // NaN would pass through the clamp and make the cast undefined, so non-finite values leave
  // first.
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// Builds the matrix from frame twips to view sub-pixels, where p is the power of two of the render
// scale (2 gives 4 sub-pixels per pixel). The low four bits of flags pick the scaling: 0 takes the
// smaller axis scale, 1 the larger, 3 a fixed scale from viewScale, and other values keep the axes
// separate. The higher bits pick the anchor. A frame 11000 twips wide in a view of 1100 at p = 0
// scales by 0.1, or 6554 in 16.16.
void PlayerStage::updateViewMatrix(const SRECT& frame, const SRECT& viewIn, int32_t p, uint32_t flags) {
  p = std::clamp(p, 0, 4);
  const int32_t s = 1 << p;
  RenderContext& ctx = record_->context;
  // A locked layout still goes through when the render scale changes, since the matrix depends on
  // it.
  if (layoutLocked && ctx.renderScale() == s) return;
  float product = contentScale[2];
  if (displayContext_ && displayContext_->isFullScreen() && displayContext_->forcedStageSize.width > 0) product = 1.0f;

  SRECT view = viewIn;
  // A view with no extent is replaced by the frame's own size in pixels: 11000 twips become 550.
  if (isEmptyRect(view) || view.xmax == view.xmin || view.ymax == view.ymin)
    view = SRECT{frame.xmin / 20, frame.xmax / 20, frame.ymin / 20, frame.ymax / 20};
  const int64_t vx0 = int64_t(view.xmin) << p, vx1 = int64_t(view.xmax) << p;
  const int64_t vy0 = int64_t(view.ymin) << p, vy1 = int64_t(view.ymax) << p;
  const uint32_t mode = flags & 0xf;
  const MatrixMode numberMode = host_->numberMode();
  const bool floatMode = numberMode == MatrixMode::Float;

  const int64_t W = vx1 - vx0, H = vy1 - vy0;
  const int64_t fw = int64_t(frame.xmax) - frame.xmin, fh = int64_t(frame.ymax) - frame.ymin;
  bool aspectClose = false;
  if (mode == 0 && W >= 1 && H >= 1 && fw >= 1 && fh >= 1) {
    // Predicts the view's short side from its long side and the frame's proportions. A result less
    // than 2 sub-pixels off counts as the same shape, and each axis keeps its own scale. For a
    // frame of 11000 x 4000 and a view of 1100 x 401 the prediction is 400, so the view is filled
    // exactly instead of leaving a strip one unit high.
    double L = double(W > H ? W : H), fL = double(W > H ? fw : fh), fS = double(W > H ? fh : fw);
    double S = double(W > H ? H : W);
    aspectClose = std::fabs(std::trunc(float(L / fL * fS)) - S) < 2;
  }

  // Scales: floats, or 16.16 integers.
  double sxf = 0, syf = 0;
  int32_t sxi = 0, syi = 0;
  // The floor of 16 rules out a division by zero and a zero scale when the view or the frame has
  // collapsed.
  const int64_t wn = std::max<int64_t>(W, 16), hn = std::max<int64_t>(H, 16);
  const int64_t wd = std::max<int64_t>(fw, 16), hd = std::max<int64_t>(fh, 16);
  if (floatMode) {
    sxf = float(double(wn) / double(wd));
    syf = float(double(hn) / double(hd));
  } else {
    sxi = fixedRatio(wn, wd);
    syi = fixedRatio(hn, hd);
  }
  if (mode == 3) {
    if (floatMode) {
      sxf = syf = float(double(viewScale) * s * product / 20.0);
    } else {
      // Same value as the float branch, in integers: viewScale 1 at p = 2 with a product of 1
      // gives 65536 << 2 = 262144, and 262144 / 20 = 13107, about 0.2 sub-pixels per twip.
      int64_t v = int64_t(truncToInt(double(viewScale) * 65536.0)) << p;
      int64_t scaled = int64_t(std::nearbyint(double(v) * product));
      sxi = syi = int32_t(std::clamp<int64_t>(scaled / 20, 0, 0x7fffffff));
    }
  } else if (mode == 1) {
    sxf = syf = std::max(sxf, syf);
    sxi = syi = std::max(sxi, syi);
  } else if (mode == 0 && !aspectClose) {
    sxf = syf = std::min(sxf, syf);
    sxi = syi = std::min(sxi, syi);
  }

  // Anchors.
  int64_t frameX, viewX, frameY, viewY;
  // Picks one point of the frame and the view point it must land on. 0x100 overrides the edge bits
  // on both axes; with no bit set for an axis the two centres are matched.
  if (flags & 0x100) {
    frameX = frame.xmin, viewX = -vx0;
  } else if (flags & 0x10) {
    frameX = frame.xmin, viewX = vx0;
  } else if (flags & 0x20) {
    frameX = frame.xmax, viewX = vx1;
  } else {
    frameX = (int64_t(frame.xmin) + frame.xmax) >> 1, viewX = (vx0 + vx1) >> 1;
  }
  if (flags & 0x100) {
    frameY = frame.ymin, viewY = -vy0;
  } else if (flags & 0x40) {
    frameY = frame.ymin, viewY = vy0;
  } else if (flags & 0x80) {
    frameY = frame.ymax, viewY = vy1;
  } else {
    frameY = (int64_t(frame.ymin) + frame.ymax) >> 1, viewY = (vy0 + vy1) >> 1;
  }
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  int32_t tx, ty;
  FixedMatrix m;
  if (floatMode) {
    // Solves scale * frameX + tx = viewX. Centring a frame of 0..8000 in a view of 0..1000 at
    // scale 0.1 gives 500 - 400 = 100, an equal margin on both sides.
    tx = clamp32(viewX - truncToInt(sxf * double(frameX)));
    ty = clamp32(viewY - truncToInt(syf * double(frameY)));
    FixedMatrix::setScaleFloat(m, float(sxf), float(syf));
  } else {
    tx = clamp32(viewX - round16(int64_t(sxi) * frameX));
    ty = clamp32(viewY - round16(int64_t(syi) * frameY));
    FixedMatrix::setIdentity(m, MatrixMode::Fixed16);
    m.a = sxi;
    m.d = syi;
  }
  // Rounds the translation down to a whole pixel, s being a power of two: with s = 4, 103 becomes
  // 100 and -3 becomes -4.
  tx &= -s;
  ty &= -s;
  m.tx = tx;
  m.ty = ty;

  int32_t q = (p != 0 && !qualityFlagA) ? 1 : 0;
  if (qualityFlagB) q += 4;
  // Bitmap fills filed from now on sample as the quality allows.
  ctx.qualityFlags = uint32_t(q);
  const bool lightChanged = ctx.linearLight != linearLight;
  ctx.linearLight = linearLight;

  // Elements of different modes cannot be compared bit for bit, so a copy is converted; the
  // conversions work in place and must not touch the stored matrix.
  FixedMatrix current = rootTransform.matrix;
  if (current.isFloat() != floatMode) {
    if (floatMode) FixedMatrix::toFloat(current);
    else FixedMatrix::toFixed(current);
  }
  bool same = current.a == m.a && current.b == m.b && current.c == m.c && current.d == m.d && current.tx == tx &&
              current.ty == ty && ctx.renderScale() == s && qualityBits == q && !lightChanged;
  if (same) return;
  if (ctx.renderScale() != s) {
    ctx.setRenderScale(s);
    if (displayContext_) displayContext_->renderScaleChanged();
  }
  rootTransform.matrix = m;
  qualityBits = q;
  // Comes last, so that bounds and invalidation are worked out with the new matrix, render scale
  // and quality in place.
  relayout();
}

void PlayerStage::relayout() {
  record_->updateFullBounds();
  record_->invalidateAll();
  markNeedsUpdate();
  if (displayContext_) {
    displayContext_->markStageChanged(true);
    displayContext_->refreshContext3D();
  }
}

// The presented list is not reset here: rectangles filed by render() stay in it, and those still
// dirty are added before overlaps are resolved.
int32_t PlayerStage::collectDirtyRects(SRECT out[kMaxPresented]) {
  calculate();
  const int32_t s = renderScale();
  for (int i = 0; i < record_->dirtyCount; i++) {
    SRECT r = record_->dirtyRects[i];
    if (s != 1 && !isEmptyRect(r)) rect::scaleByFactor(r, s);
    addPresentedRect(r);
  }
  dirtylist::resolveOverlaps(presentedCount, presentedRects, presentedAreas);
  for (int i = 0; i < presentedCount; i++) out[i] = presentedRects[i];
  return presentedCount;
}

void PlayerStage::addPresentedRect(const SRECT& r) {
  // A full list first merges a pair to free a slot; if none came free, the rectangle is dropped
  // rather than written past the end. Areas share their index with the rectangles, so both arrays
  // must change together.
  if (presentedCount == kMaxPresented) dirtylist::mergeBestPair(true, presentedCount, presentedRects, presentedAreas);
  if (presentedCount > kMaxPresented - 1) return;
  if (isEmptyRect(r)) return;
  SRECT visible = emptyRect();
  if (displayContext_) displayContext_->presentedBounds(visible);
  SRECT c = r;
  // Empty presented bounds mean no limit, so the rectangle is then kept unclipped.
  if (!isEmptyRect(visible)) rect::intersect(c, r, visible);
  if (isEmptyRect(c) || c.xmin > c.xmax || c.ymin > c.ymax) return;
  presentedRects[presentedCount] = c;
  presentedAreas[presentedCount] = rect::area(c);
  presentedCount++;
}

// The tree update has to come before the dirty union is read, because updating may invalidate more
// of the stage.
void PlayerStage::calculate() {
  TelemetrySpan span(".rend.calc", currentCollectorTelemetrySession());
  if (needsUpdatePass) {
    // Cleared first: the pass may ask for another one.
    needsUpdatePass = 0;
    if (tree_) tree_->update(*this, rootTransform);
  }
  const SRECT& full = record_->fullBounds;
  // With practically the whole stage dirty, one area says it all and the tree walk is spared.
  if (rect::nearlyEqual(record_->dirtyUnion, full, 1)) {
    nodeAreas.assign(1, (full.xmin > full.xmax || full.ymin > full.ymax) ? emptyRect() : full);
  } else {
    buildNodeAreas(full);
  }
}

namespace {

// Gathers the areas of the visited nodes that touch the stage bounds. Once overflow is set the
// collected list is incomplete, and the caller must discard it.
class NodeAreaCollector : public NodeAreaSink {
 public:
  NodeAreaCollector(std::vector<SRECT>& areas, const SRECT& bounds, int32_t scale)
      : areas_(areas), bounds_(bounds), scale_(scale) {}

  bool node(int32_t depth, const NodeAreaFacts& f) override {
    if (overflow) return false;
    if (areas_.size() >= size_t(PlayerStage::kMaxNodeAreas)) {
      overflow = true;
      return false;
    }
    // A node with its own surface is represented by that surface's rectangle alone, and its
    // ordinary bounds are not read.
    if (f.ownSurface) {
      const SRECT& r = f.surfaceRect;
      if (valid(r) && rect::touches(r, bounds_)) areas_.push_back(r);
      return false;
    }
    if (depth > 0 && !f.noBounds) {
      SRECT r = f.bounds;
      rect::inset(r, -scale_);
      if (valid(r) && rect::touches(r, bounds_)) {
        // Only the latest area is tried, which keeps the list short at little cost; areas that
        // touch others further back are joined after the walk.
        if (!areas_.empty() && rect::touches(areas_.back(), r)) rect::unionWith(areas_.back(), areas_.back(), r);
        else areas_.push_back(r);
      }
    }
    return true;
  }

  bool overflow = false;

 private:
  static bool valid(const SRECT& r) { return !isEmptyRect(r) && r.xmin <= r.xmax && r.ymin <= r.ymax; }
  std::vector<SRECT>& areas_;
  SRECT bounds_;
  int32_t scale_;
};

}  // namespace

// Leaves an empty list when areas cannot be told apart: no surface, another presentation mode, or
// an overflow. A walk that found nothing leaves one empty rectangle instead, so the two results
// stay distinct.
void PlayerStage::buildNodeAreas(const SRECT& bounds) {
  nodeAreas.clear();
  DisplaySurface* surface = displaySurface_;
  if (!surface || surface->presentationMode(bounds, 1) != 1) return;
  NodeAreaCollector collect(nodeAreas, record_->fullBounds, renderScale());
  // Stage video changes outside any node: everything is presented.
  const StageContext3D* c3 = displayContext_ ? displayContext_->context3D(0) : nullptr;
  collect.overflow = displayContext_ && (displayContext_->stageVideoCount() > 0 ||
                                         (c3 && c3->active() && !c3->presentedByGpu()));
  if (tree_ && !collect.overflow) tree_->walkNodeAreas(collect);
  if (nodeAreas.empty()) nodeAreas.push_back(emptyRect());
  if (collect.overflow) {
    nodeAreas.clear();
    return;
  }
  // Join touching areas until none touch.
  size_t i = 0;
  // After a merge the scan restarts at 0, because the grown rectangle may now touch one already
  // passed. The absorbed area is emptied rather than erased, and each merge leaves one fewer
  // non-empty area, so the loop ends.
  while (i < nodeAreas.size()) {
    bool merged = false;
    if (!isEmptyRect(nodeAreas[i])) {
      for (size_t j = i + 1; j < nodeAreas.size(); j++) {
        if (isEmptyRect(nodeAreas[j]) || !rect::touches(nodeAreas[i], nodeAreas[j])) continue;
        rect::unionWith(nodeAreas[i], nodeAreas[i], nodeAreas[j]);
        nodeAreas[j] = emptyRect();
        merged = true;
        break;
      }
    }
    i = merged ? 0 : i + 1;
  }
  const int32_t s = renderScale();
  if (s != 1)
    for (SRECT& r : nodeAreas) rect::scaleByFactor(r, s);
}

void PlayerStage::render() {
  rendering = 1;
  calculate();
  const int32_t s = renderScale();
  DisplaySurface* surface = renderer();
  // A refused frame paints nothing, so the whole stage is invalidated for a later render() to
  // catch up.
  if (surface && !surface->acceptsFrame(s)) {
    record_->invalidateAll();
    rendering = 0;
    return;
  }
  SRECT kept[RenderTargetRecord::kMaxDirty + 1];
  int32_t n = 0;
  if (record_->dirtyCount > 0 && record_->target) {
    // Overlaps are resolved first because the rectangles are painted one by one, and a shared part
    // would be painted twice.
    record_->resolveOverlaps();
    for (int i = 0; i < record_->dirtyCount && n < 4; i++) {
      SRECT r = record_->dirtyRects[i];
      if (s != 1) rect::scaleByFactor(r, s);
      if (rect::hasArea(r)) kept[n++] = r;
    }
  }
  for (int i = 0; i < n; i++) {
    // Passing one rectangle at a time keeps the painted bounds tight; two far corners in one call
    // would take in everything between them.
    paintRects(&kept[i], 1);
    addPresentedRect(kept[i]);
    if (host_->contentAborted()) break;
  }
  record_->clearDirty();
  if (surface) surface->frameRendered();
  rendering = 0;
}

// The context's stage videos, the bottom one first: each one's current
// frame over its viewport, then the planes a decoder delivered, placed from
// the viewport's origin. A video the GPU draws beneath the stage keeps its
// hole in the background clear.
void PlayerStage::addStageVideoLayers(RenderContext& ctx) {
  for (int32_t i = 0; displayContext_ && i < displayContext_->stageVideoCount(); i++)
    addStageVideoLayer(ctx, *displayContext_->stageVideoAt(i));
}

// Queues up to 1 + kMaxPlanes layers for one video. A layer whose pixels cannot be had still takes
// its place, with a null bitmap.
void PlayerStage::addStageVideoLayer(RenderContext& ctx, const StageVideo& plane) {
  const StageVideo* v = &plane;
  if (!v->visible || !rect::hasArea(v->viewport)) return;
  if (v->surface && !v->cpuSurface()) return;
  constexpr int kLayers = 1 + SoftwareVideoSurface::kMaxPlanes;
  RenderContext::BitmapRect rects[kLayers];
  BitmapSource sources[kLayers];
  const BitmapSource* bitmaps[kLayers] = {};
  // The bitmap list points into sources, so each layer writes its own slot, and the array must
  // live until addBitmapRects() below.
  auto sourceOf = [&sources](int i, const CpuBitmapSurface* b) -> const BitmapSource* {
    if (!b || !b->ensurePixels()) return nullptr;
    sources[i] = BitmapSource{b->pixels(), b->width(), b->height(), b->stride()};
    return &sources[i];
  };
  int n = 0;
  const CpuBitmapSurface* frame = v->current.get();
  rects[n] = {v->viewport, frame ? v->sourceRect(frame->width(), frame->height()) : emptyRect()};
  bitmaps[n] = sourceOf(n, frame);
  n++;
  SRECT dst[SoftwareVideoSurface::kMaxPlanes], src[SoftwareVideoSurface::kMaxPlanes];
  const SoftwareVideoSurface* cpu = v->cpuSurface();
  const int32_t planes = cpu ? std::min(cpu->planes(dst, src), SoftwareVideoSurface::kMaxPlanes) : 0;
  for (int32_t i = 0; i < planes && v->delivered; i++) {
    const SRECT& d = dst[i];
    const int32_t x = v->viewport.xmin, y = v->viewport.ymin;
    // Plane rectangles are relative to the viewport: with its origin at x = 100, a plane at 10..20
    // lands at 110..120.
    rects[n] = {SRECT{d.xmin + x, d.xmax + x, d.ymin + y, d.ymax + y}, src[i]};
    bitmaps[n] = sourceOf(n, v->delivered.get());
    n++;
  }
  ctx.addBitmapRects(rects, bitmaps, n, true);
}

// The first 3D context's back buffer where it shows, when the CPU composites it.
void PlayerStage::addStage3DLayer(RenderContext& ctx) {
  const StageContext3D* c = displayContext_ ? displayContext_->context3D(0) : nullptr;
  if (!c || !c->active() || c->presentedByGpu()) return;
  const CpuBitmapSurface* b = c->backBuffer();
  if (!b || !b->ensurePixels()) return;
  const BitmapSource source{b->pixels(), b->width(), b->height(), b->stride(), b->format() == kPixelRgb555};
  const BitmapSource* bitmaps[1] = {&source};
  // SRECT takes both x edges before the y edges, so the source is 0..width, then 0..height.
  const RenderContext::BitmapRect rect{displayContext_->context3DRect(), SRECT{0, b->width(), 0, b->height()}};
  ctx.addBitmapRects(&rect, bitmaps, 1, false);
}

void PlayerStage::registerDeviceText(DeviceScaleText* text) {
  if (!text) return;
  // Removing it first keeps a text in one list, once. The lists hold plain pointers, so a text
  // must be unregistered before it is destroyed.
  unregisterDeviceText(text);
  text->needsLayout = true;
  pendingDeviceText_.push_back(text);
}

void PlayerStage::unregisterDeviceText(DeviceScaleText* text) {
  for (std::vector<DeviceScaleText*>* list : {&deviceText_, &pendingDeviceText_})
    list->erase(std::remove(list->begin(), list->end(), text), list->end());
}

void PlayerStage::refreshDeviceText(RenderContext& context, const TransformState& transform) {
  // The device scale times the render scale: the root matrix's twips to sub-pixels.
  double m[6];
  FixedMatrix::toDoubles(m, transform.matrix);
  const double x = std::hypot(m[0], m[1]) * 20, y = std::hypot(m[2], m[3]) * 20;
  // The comparison is exact: the slightest change of scale on either axis sends all laid-out texts
  // back to the pending list. With the scale unchanged, only newly registered texts are laid out.
  if (x != deviceScaleX_ || y != deviceScaleY_) {
    for (DeviceScaleText* t : deviceText_) t->needsLayout = true;
    pendingDeviceText_.insert(pendingDeviceText_.end(), deviceText_.begin(), deviceText_.end());
    deviceText_.clear();
    deviceScaleX_ = x;
    deviceScaleY_ = y;
  }
  if (pendingDeviceText_.empty()) return;
  renderDepth++;
  // A relayout may register or unregister texts: take the list first.
  std::vector<DeviceScaleText*> pending;
  pending.swap(pendingDeviceText_);
  for (DeviceScaleText* t : pending) {
    t->relayout(context, transform);
    t->needsLayout = false;
    deviceText_.push_back(t);
  }
  renderDepth--;
}

// Paints the union of the given rectangles into the target. Layers are first queued in the
// context, and ctx.paint() near the end draws them, so what they point at must live until then.
void PlayerStage::paintRects(const SRECT* rects, int32_t n) {
  DisplaySurface* surface = renderer();
  if (surface) surface->lock().lock(SurfaceLock::kPainting);
  // Unlocks on every way out, including the early returns for a missing target and for aborted
  // content.
  struct Unlock {
    DisplaySurface* s;
    ~Unlock() {
      if (s) s->lock().unlock();
    }
  } unlock{surface};

  TelemetrySession* telemetry = currentCollectorTelemetrySession();
  if (telemetry && !telemetry->isActive()) telemetry = nullptr;
  const int64_t start = telemetry ? telemetry->currentTime() : 0;

  SRECT bounds = emptyRect();
  for (int i = 0; i < n; i++)
    if (rect::hasArea(rects[i])) rect::unionWith(bounds, bounds, rects[i]);
  CpuBitmapSurface* target = record_->target;
  if (isEmptyRect(bounds) || !target || !target->ensurePixels()) return;

  RenderContext& ctx = record_->context;
  ctx.setTarget(target, &bounds, 0);
  ctx.reset();
  ctx.setDirtyRects(rects, n);
  ctx.compositeOverTarget = true;
  TransformState identity;
  TransformState::setIdentity(identity, host_->numberMode());
  refreshDeviceText(ctx, rootTransform);

  const uint32_t bg = transparent ? 0 : backgroundColor;
  // Stage video lies below the display list: its rectangles are cut out of
  // the background and painted from its frames.
  SRECT videoRects[DisplayContext::kMaxStageVideoRects];
  int32_t videoCount = 0;
  if (displayContext_) {
    displayContext_->updateStageVideoFrames();
    // Videos beyond kMaxStageVideoRects get no hole in the background; the bound protects the
    // fixed array.
    for (int32_t i = 0; i < displayContext_->stageVideoCount() && videoCount < DisplayContext::kMaxStageVideoRects; i++) {
      const StageVideo* v = displayContext_->stageVideoAt(i);
      if (v->visible && rect::hasArea(v->viewport)) videoRects[videoCount++] = v->viewport;
    }
    // What the GPU presents below the stage shows through it.
    const StageContext3D* c3 = displayContext_->context3D(0);
    if (c3 && c3->active() && c3->presentedByGpu() && videoCount < DisplayContext::kMaxStageVideoRects)
      videoRects[videoCount++] = displayContext_->context3DRect();
  }
  // Transparent stages are cleared to 0 and coloured ones painted around the video holes. For a
  // colour of 0 the clear is skipped when the surface says it does not need one.
  if (transparent) {
    fillSurfaceRect(target, bounds, 0);
  } else if (bg != 0) {
    ctx.paintBackground(bg & 0xFFFFFF, false, videoRects, videoCount);
  } else if (!surface || surface->clearsEmptyBackground()) {
    fillSurfaceRect(target, bounds, 0);
  }
  ctx.releaseRectFills();
  addStageVideoLayers(ctx);
  addStage3DLayer(ctx);

  renderDepth++;
  if (tree_) tree_->paint(*this, ctx, rootTransform);
  renderDepth--;
  // Aborted content drops what was queued without painting it.
  if (host_->contentAborted()) {
    ctx.reset();
    return;
  }

  // Redraw regions: bands of one pixel along the inside of the painted area.
  FillStyle regionFill;
  // The edges point at each other and at regionFill, so both are declared outside the block below
  // to outlive ctx.paint().
  EdgeRecord bands[8];
  if (host_->showRedrawRegions()) {
    const int32_t s = ctx.renderScale();
    const SRECT& a = ctx.clipSub();
    uint32_t c = redrawRegionColor;
    uint32_t alpha = c >> 24;
    // Premultiplies a channel by alpha with rounding: 100 at alpha 128 gives (12800 + 127) / 255 =
    // 50.
    auto pre = [alpha](uint32_t v) { return uint16_t((v * alpha + 127) / 255); };
    regionFill.kind = FillStyle::Kind::Solid;
    regionFill.color = ColorChannels{pre(c & 0xff), pre((c >> 8) & 0xff), pre((c >> 16) & 0xff), uint16_t(alpha)};
    // The top and bottom bands take the full width, and the side bands are shortened by s at both
    // ends. No corner is covered twice, which would show with a translucent colour.
    const SRECT sides[4] = {{a.xmin, a.xmax, a.ymin, a.ymin + s},
                            {a.xmin, a.xmax, a.ymax - s, a.ymax},
                            {a.xmin, a.xmin + s, a.ymin + s, a.ymax - s},
                            {a.xmax - s, a.xmax, a.ymin + s, a.ymax - s}};
    for (int k = 0; k < 4; k++) {
      for (int e = 0; e < 2; e++) {
        // A band is two vertical edges of opposite direction, so the non-zero rule fills the span
        // between them. The control point sits halfway along the edge, which keeps it straight.
        EdgeRecord& r = bands[k * 2 + e];
        r = EdgeRecord{};
        r.fill0 = &regionFill;
        r.rule = kRuleNonZero;
        r.direction = e == 0 ? 1 : -1;
        r.x0 = r.x1 = r.cx = e == 0 ? sides[k].xmin : sides[k].xmax;
        r.y0 = sides[k].ymin;
        r.y1 = sides[k].ymax;
        r.cy = (r.y0 + r.y1) / 2;
        r.next = e == 0 ? &bands[k * 2 + 1] : nullptr;
      }
      // When the area is too small for the side bands, their edges meet or cross, and the band is
      // left out.
      if (sides[k].ymax > sides[k].ymin && sides[k].xmax > sides[k].xmin) ctx.addEdges(&bands[k * 2]);
    }
  }
  // The mode marker: a red square near the corner says the CPU painted.
  FillStyle markerFill;
  if (host_->showsModeMarker()) {
    markerFill.kind = FillStyle::Kind::Solid;
    markerFill.color = ColorChannels{0, 0, 255, 255};
    ctx.addPixelRect(SRECT{3, 11, 3, 11}, &markerFill);
  }
  ctx.paint();
  // Checked again because the session may have stopped being active since the start time was
  // taken.
  if (telemetry && telemetry->isActive()) telemetry->sendAreaSpan(".rend.update", start, ctx.clip(), 0);
  ctx.reset();
}

}  // namespace qz
