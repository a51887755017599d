// Rendering a layer's surface, running its filters and compositing it into
// the parent target.

#include <algorithm>

#include "memory/platform/Telemetry.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/RectOps.h"
#include "render/filters/FilterRecord.h"
#include "render/layers/PixelTransfer.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {

namespace {

// The filters' surface type over a CPU surface's own pixels (no copy).
class CpuSurfaceWindow final : public bitmap::BitmapSurface {
 public:
  // The window borrows the surface's pixels, so the surface must outlive it. When the pixels
  // cannot be made, no window is set.
  explicit CpuSurfaceWindow(CpuBitmapSurface* s) : BitmapSurface(s->width(), s->height(), s->format(), 0) {
    if (s->ensurePixels()) setPixelWindow(s->pixels(), s->stride(), s->pixels() + s->byteSize());
  }
  bool hasPixels() const override { return rawPixels() != nullptr; }
};

class RecordFilter final : public LayerFilter {
 public:
  // Takes sole ownership of the record; layerFiltersOf passes a clone, so the layer's filters
  // don't depend on the lifetime of the list they came from.
  explicit RecordFilter(std::unique_ptr<filters::FilterRecord> record) : record_(std::move(record)) {}
  // The result goes through a local, so a refused filter leaves the caller's rectangle as it was.
  bool growBounds(SRECT& rect, int32_t renderScale, double sx, double sy) override {
    SRECT out;
    if (!record_->filterRect(rect, rect, &out, std::max(renderScale, 1), filters::FilterScale{sx, sy})) return false;
    rect = out;
    return true;
  }
  const char* className() const override { return record_->apiClassName(); }
  bool apply(CpuBitmapSurface* source, const SRECT& sourceRect, CpuBitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, double sx, double sy) override {
    if (!source || !dest || !source->ensurePixels() || !dest->ensurePixels()) return false;
    CpuSurfaceWindow s(source), d(dest);
    return record_->apply(&s, sourceRect, &d, destRect, sourceBounds, filters::FilterScale{sx, sy});
  }

 private:
  std::unique_ptr<filters::FilterRecord> record_;
};

// One run of a filter, measured as a ".rend.surface.filter" span that
// carries the filter's class name, while telemetry records.
class FilterSpan {
 public:
  // The name is kept as a bare pointer into the filter's answer, so the filter has to outlive the
  // span.
  explicit FilterSpan(const LayerFilter& filter) : name_(filter.className()) {
    TelemetrySession* s = currentCollectorTelemetrySession();
    if (s && s->isActive()) {
      session_ = s;
      start_ = s->currentTime();
    }
  }
  ~FilterSpan() {
    // Asked again because the session may have stopped while the filter ran.
    if (session_ && session_->isActive()) session_->sendTextSpan(".rend.surface.filter", start_, name_, false);
  }
  FilterSpan(const FilterSpan&) = delete;
  FilterSpan& operator=(const FilterSpan&) = delete;

 private:
  const char* name_;
  TelemetrySession* session_ = nullptr;
  int64_t start_ = 0;
};

// A record with no flags set counts as identity whatever its other fields hold.
bool isIdentity(const ColorTransformRecord& ct) { return ct == ColorTransformRecord{} || ct.flags == 0; }

// A dirty rectangle in sub-pixels as whole pixels covering it.
SRECT toPixels(const SRECT& r, int32_t s) {
  // Plain division rounds toward zero, which would cut off pixels left of or above the origin, so
  // negatives are rounded down separately. With s = 4, an xmin of -5 gives -((5 + 3) / 4) = -2,
  // and an xmax of 5 gives (5 + 3) / 4 = 2. The 64-bit argument keeps adding s - 1 from
  // overflowing.
  auto floorDiv = [s](int64_t v) { return int32_t(v >= 0 ? v / s : -((-v + s - 1) / s)); };
  return SRECT{floorDiv(r.xmin), floorDiv(int64_t(r.xmax) + s - 1), floorDiv(r.ymin), floorDiv(int64_t(r.ymax) + s - 1)};
}

}  // namespace

std::vector<std::unique_ptr<LayerFilter>> layerFiltersOf(const filters::FilterList& list) {
  std::vector<std::unique_ptr<LayerFilter>> out;
  for (const filters::FilterRecord* r = list.first(); r; r = r->nextFilter) out.push_back(std::make_unique<RecordFilter>(r->clone()));
  return out;
}

// Nests a new clip in parentClip and returns it even when no scroll edges could be built, in which
// case nothing is added to it here.
int32_t RenderRecord::addScrollClip(const TransformState& state, RenderContext& ctx, int32_t parentClip) {
  const int32_t clip = ctx.newClip(parentClip);
  if (buildScrollClipEdges(state, ctx, true)) ctx.addClipEdges(clip, clipEdges);
  return clip;
}

// Runs every filter over the whole layer, each reading the previous one's output. The last writes
// into filterSurface_, the others into temporaries. False can come after some filters have already
// run.
bool RenderRecord::runFilterChain(double sx, double sy) {
  CpuBitmapSurface* source = target;
  CpuBitmapSurface* out = filterSurface_.get();
  if (!source || !out || filters.empty() || layerWidth <= 0 || layerHeight <= 0) return false;
  SRECT S{0, layerWidth, 0, layerHeight};
  std::unique_ptr<CpuBitmapSurface> held;
  for (size_t i = 0; i < filters.size(); i++) {
    SRECT T = S;
    // T is S grown by the filter and may start below zero: S of 0..100 grown by 10 a side gives
    // -10..110, so w is 120.
    if (!filters[i]->growBounds(T, 1, sx, sy)) return false;
    const int32_t w = T.xmax - T.xmin, h = T.ymax - T.ymin;
    const bool last = i + 1 == filters.size();
    std::unique_ptr<CpuBitmapSurface> next;
    CpuBitmapSurface* dest = out;
    if (!last) {
      next = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
      if (!next || !next->ensurePixels()) return false;
      dest = next.get();
    }
    // Cleared first, so pixels from an earlier run don't stay where this filter writes nothing.
    fillSurfaceRect(dest, SRECT{0, dest->width(), 0, dest->height()}, 0);
    FilterSpan span(*filters[i]);
    if (!filters[i]->apply(source, S, dest, T, S, sx, sy)) return false;
    // The output counts from its own corner, so the next filter's source starts at 0 again:
    // -10..110 becomes 0..120.
    S = SRECT{0, w, 0, h};
    // This must come after apply, because source may point into the temporary released here. The
    // layer's own target is never held, so it is not freed.
    held = std::move(next);  // the previous temporary goes
    source = dest;
  }
  if (!isIdentity(contentTransform.colorTransform))
    applyColorTransform(out, SRECT{0, out->width(), 0, out->height()}, contentTransform.colorTransform);
  return true;
}

// Refilters just the dirty parts. It takes exactly one filter, as a chain would need the
// intermediate surfaces that runFilterChain throws away.
bool RenderRecord::runFilterOnDirtyRects(double sx, double sy) {
  CpuBitmapSurface* out = filterSurface_.get();
  if (!target || !out || filters.size() != 1) return false;
  LayerFilter& f = *filters[0];
  const SRECT box{0, layerWidth, 0, layerHeight};
  // Growing a sample rectangle at the origin shows how far the filter reaches left and up, which
  // is the offset between layer and filter surface coordinates.
  SRECT probe{0, 100, 0, 100};
  if (!f.growBounds(probe, 1, sx, sy)) return false;
  const int32_t s = context.renderScale();
  for (int i = 0; i < dirtyCount; i++) {
    SRECT r;
    rect::intersect(r, toPixels(dirtyRects[i], s), box);
    if (!rect::hasArea(r)) continue;
    SRECT d = r;
    if (!f.growBounds(d, 1, sx, sy)) return false;
    FilterSpan span(f);
    if (!f.apply(target, r, out, d, box, sx, sy)) return false;
    if (!isIdentity(contentTransform.colorTransform)) {
      // With a reach of 8, probe.xmin is -8; a dirty span of 20..40 grows to 12..48 and lies at
      // 20..56 in the filter surface.
      const SRECT moved{d.xmin - probe.xmin, d.xmax - probe.xmin, d.ymin - probe.ymin, d.ymax - probe.ymin};
      applyColorTransform(out, moved, contentTransform.colorTransform);
    }
  }
  return true;
}

// Brings the layer's surface up to date: paints the dirty rectangles, then refreshes the filtered
// copy. True means something was painted; false also covers a layer with nothing dirty.
bool RenderRecord::renderSurface(RenderContext& caller, const TransformState& state, LayerPainter& painter,
                                 int32_t characterKind) {
  if (!dirtyTracking || layerWidth <= 0 || layerHeight <= 0 || !(options.flags & (kOptCacheAsBitmap | kOptFilters | kOpt3D)))
    return false;
  const bool hasFilters = !filters.empty() && (options.flags & kOptFilters);
  const bool opaqueBg = (options.flags & kOptOpaqueBackground) != 0;
  const bool offAxis = FixedMatrix::isOffAxis(contentTransform.matrix);
  if (!ensureSurfaces(parent, characterKind, offAxis, true, hasFilters, 0, 0x2100) || !target) {
    if (!target) dirtyTracking = 0;
    return false;
  }
  rendering = 1;
  // What the subtree keeps for its paints into the surface is accounted where the caller's is.
  context.cacheManager = caller.cacheManager;
  // Remembered for the filter step below, since a scroll calls for the whole chain even when no
  // rectangle is painted.
  const bool scrolled = pendingScrollX != 0 || pendingScrollY != 0;
  if (scrolled) applyPendingScroll();
  const int32_t s = caller.renderScale();
  bool rendered = false;
  if (dirtyCount >= 1) {
    TransformState child = state;
    // With filters the content is painted untransformed, because the filter routines apply the
    // colour transform to their result; doing both would apply it twice.
    child.colorTransform = hasFilters ? ColorTransformRecord{} : contentTransform.colorTransform;
    // The sub-pixel phase stays what it was while an evicted surface is rebuilt.
    if (phaseLocked) {
      // Keeps the whole-pixel part of the new position and the old fraction; the masks need s to
      // be a power of two. With s = 4, tx = 13 and phaseX = 2 this gives 12 | 2 = 14.
      child.matrix.tx = (child.matrix.tx & -s) | (phaseX & (s - 1));
      child.matrix.ty = (child.matrix.ty & -s) | (phaseY & (s - 1));
    } else {
      phaseX = child.matrix.tx & (s - 1);
      phaseY = child.matrix.ty & (s - 1);
    }
    TransformState unscrolled = child;
    {
      // Takes the scroll back out of the matrix, for the scroll clip and the off-axis background,
      // which must not move with the scrolled content.
      FixedMatrix inv, out;
      FixedMatrix::invert(scrollMatrix, inv, numberMode);
      FixedMatrix::concat(inv, child.matrix, out);
      unscrolled.matrix = out;
    }
    // Limited by both sizes, as the surface need not match the layer's.
    const SRECT area{0, std::min(layerWidth, target->width()), 0, std::min(layerHeight, target->height())};
    for (int i = 0; i < dirtyCount; i++) {
      SRECT V;
      rect::intersect(V, toPixels(dirtyRects[i], s), area);
      if (!rect::hasArea(V)) continue;
      context.setTarget(target, &V, s);
      context.reset();
      int32_t clip = RenderContext::kNoClip;
      if ((options.flags & kOptScrollRect) && offAxis) clip = addScrollClip(unscrolled, context, clip);
      // An upright opaque background fills the rectangle itself, so no clearing is needed. An
      // off-axis one leaves corners uncovered, so the pixels are cleared and everything is
      // composited over them.
      if (opaqueBg && !offAxis) {
        context.compositeOverTarget = false;
        drawBackground(child, context, false);
      } else {
        fillSurfaceRect(target, V, 0);
        context.compositeOverTarget = true;
        if (opaqueBg) drawBackground(unscrolled, context, true);
      }
      painter.paintSubtree(context, child, clip);
      // Must finish before the next pass gives the context another clip rectangle.
      context.flush();
      rendered = true;
    }
  }
  if (hasFilters && filterSurface_ && ((layerState & kLayerFiltersChanged) || rendered || scrolled)) {
    double sx, sy;
    stageScale(sx, sy);
    // Changed filters or a scroll affect pixels outside the dirty rectangles, so the partial run
    // is left for a single unchanged filter.
    if ((layerState & kLayerFiltersChanged) || scrolled || dirtyCount == 0 || filters.size() > 1)
      runFilterChain(sx, sy);
    else
      runFilterOnDirtyRects(sx, sy);
  }
  // Comes after the filters, because runFilterOnDirtyRects still reads the dirty list.
  clearDirty();
  layerState &= ~kLayerFiltersChanged;
  rendering = 0;
  return rendered;
}

// Draws the finished surface into the parent's target, by direct blit where possible and otherwise
// as a bitmap paint. A layer outside the dirty area counts as done and returns true; false means
// it was not composited.
bool RenderRecord::compositeLayer(RenderContext& ctx, const TransformState& state, int32_t clip, int32_t group) {
  if (!dirtyTracking) return false;
  if (!ctx.intersectsDirtyRects(visibleRect) || layerWidth <= 0 || layerHeight <= 0) return true;
  rendering = 1;
  const bool opaqueBg = (options.flags & kOptOpaqueBackground) != 0;
  bool done = false;
  if (clip == RenderContext::kNoClip && group == RenderContext::kNoGroup &&
      isIdentity(compositeTransform.colorTransform) && canBlitToParent(ctx, state, false, false)) {
    // Whatever lies behind the layer goes to the target first; behind an
    // opaque layer covering the whole clip nothing can show.
    const SRECT& c = ctx.clipSub();
    // The clip has to lie inside the layer on all four sides; then the pending paints behind it
    // are dropped instead of drawn. If one edge sticks out, they are flushed first so that the
    // blit lands on top.
    if (opaqueBg && c.xmin >= visibleRect.xmin && c.xmax <= visibleRect.xmax && c.ymin >= visibleRect.ymin &&
        c.ymax <= visibleRect.ymax) {
      ctx.reset();
      ctx.compositeOverTarget = true;
    } else {
      ctx.flush();
    }
    const SRECT pixelClip = ctx.clip();
    done = blitToParent(ctx, &pixelClip);
  }
  // Also reached when the blit was tried and failed.
  if (!done) done = paintSurfaceAsBitmap(ctx, clip, group);
  rendering = 0;
  return done;
}

}  // namespace qz
