/*
 * Keeps a display node's rendering in a bitmap layer and decides, pass by pass, what of it can be
 * reused. setContentBounds must run first, because updateLayer derives sizes, origins and the
 * placement matrix from its results and compares them with the values saved by the previous pass.
 * ensureSurfaces then provides the pixels, applyPendingScroll shifts them, and the layer reaches
 * its parent through a direct copy or as a bitmap-filled quad. Areas that changed travel to the
 * parent record as dirty rectangles. A nonzero dirtyTracking means the node is cached at present;
 * at zero its children draw straight into the parent.
 */
#include "render/layers/RenderRecord.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/RenderCacheManager.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/layers/PixelTransfer.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/FillStyle.h"

namespace qz {

// The limits grow with the version v. Up to 9 each side may reach 2880; up to 12 the area counts
// too, so 4096 x 4096 = 16777216 is refused and 4096 x 4095 passes. The product is taken in 64
// bits because later limits allow sides whose 32-bit product would overflow.
bool surfaceSizeAllowed(int32_t v, int32_t w, int32_t h) {
  if (w < 0 || h < 0) return false;
  if (v <= 9) return w <= 2880 && h <= 2880;
  if (v <= 12) return w < 8192 && h < 8192 && int64_t(w) * h < 16777216;
  return w < 107374183 && h < 107374183 && int64_t(w) * h < 536870912;
}

// Accounts one layer or filter surface with the render cache; evicting it
// drops the surface and keeps the phase for the next render.
class RenderRecord::SurfaceItem final : public RenderCacheItem {
 public:
  // The filter flag selects which of the owner's two surfaces the item measures, guards and frees.
  SurfaceItem(RenderCacheManager& m, int32_t category, RenderRecord& owner, bool filter)
      : RenderCacheItem(m, category), owner_(owner), filter_(filter) {}
  ~SurfaceItem() override { removeFromCache(); }
  // The last nonzero size is remembered, so the item goes on reporting the same figure after its
  // surface has gone, instead of dropping to 0.
  int64_t byteSize() const override {
    const CpuBitmapSurface* s = filter_ ? owner_.filterSurface_.get() : owner_.target;
    int64_t n = s ? s->byteSize() : 0;
    if (n) stored_ = n;
    return stored_;
  }
  bool canEvict() const override {
    // A surface can't be taken while the record is rendering or 3D bounds are pending; beyond that
    // each of the two surfaces has its own lock bit.
    if (owner_.rendering || (owner_.layerState & kLayer3DBoundsPending)) return false;
    return !(owner_.layerState & (filter_ ? kLayerFilterSurfaceLocked : kLayerSurfaceLocked));
  }
  void evict() override {
    owner_.phaseLocked = 1;
    if (filter_) {
      owner_.filterSurface_.reset();
    } else {
      // Deleting is right for an owned target: ensureSurfaces creates this item just after it has
      // stored its own surface and cleared borrowedTarget. The null pointer makes
      // surfaceNeedsRealloc ask for a new surface.
      delete owner_.target;
      owner_.target = nullptr;
    }
    // The surface is gone: the manager must neither count it nor free it
    // again (a later walk would report its bytes freed a second time).
    removeFromCache();
  }

 private:
  // The record owns its items and destroys them first, so the reference doesn't outlive it.
  RenderRecord& owner_;
  bool filter_;
  mutable int64_t stored_ = 0;
};

RenderRecord::RenderRecord(PlayerStage* stage, const RenderOptions* opts, bool gpuMode) : RenderTargetRecord(stage) {
  TransformState::setIdentity(contentTransform, numberMode);
  TransformState::setIdentity(compositeTransform, numberMode);
  TransformState::setIdentity(renderedTransform, numberMode);
  TransformState::setIdentity(compositedTransform, numberMode);
  FixedMatrix::setIdentity(placement, numberMode);
  FixedMatrix::setIdentity(scrollMatrix, numberMode);
  // Both copies start equal, so the first updateLayer sees no change of options.
  if (opts) options = prevOptions = *opts;
  layerState = gpuMode ? uint32_t(kLayerGpu) : 0u;
  if (stage) {
    context.setRenderScale(stage->renderScale());
    updateFullBounds();
  }
}

RenderRecord::~RenderRecord() {
  // The items read the record's surfaces to report sizes, so they leave the cache before the
  // surfaces go.
  layerItem_.reset();
  filterItem_.reset();
  filterSurface_.reset();
  RenderTargetRecord::assign(parent, nullptr);
}

// The power of two for the render scale: 16 gives 4, 8 gives 3, and halving covers 4, 2 and 1 as
// 2, 1 and 0. Shifting by it turns scaled coordinates into pixels.
int32_t RenderRecord::shift() const {
  int32_t s = context.renderScale();
  return s == 16 ? 4 : s == 8 ? 3 : s / 2;
}

// An opaque format is possible only if the background covers the whole surface. Filters and
// off-axis content can leave transparent pixels, and GPU layers take premultiplied pixels too. An
// opaque layer then follows its parent: 555 under a 555 parent or none, 32-bit otherwise.
int32_t RenderRecord::wantedFormat(const RenderTargetRecord* parentRecord, bool offAxis) const {
  if ((options.flags & kOptFilters) || !(options.flags & kOptOpaqueBackground) || offAxis || (layerState & kLayerGpu))
    return kPixelPremultiplied32;
  return parentRecord && parentRecord->targetFormat != 0 ? kPixelOpaque32 : kPixelRgb555;
}

// Besides answering, this may zero the allocation size, so that the next allocation starts from
// the layer size and not from an old larger one. A layer with no area needs no surface.
bool RenderRecord::surfaceNeedsRealloc(const RenderTargetRecord* parentRecord, bool offAxis, bool exact) {
  const int64_t W = layerWidth, H = layerHeight;
  if (W == 0 || H == 0) return false;
  if (!target || !target->ensurePixels()) {
    if (int64_t(allocWidth) * allocHeight * 3 > W * H * 4) allocWidth = allocHeight = 0;
    return true;
  }
  const int64_t w = target->width(), h = target->height();
  if (w < W || h < H) return true;
  // A larger surface is kept until its area exceeds 4/3 of the layer's, which avoids reallocating
  // on small changes. For a 100 x 100 layer, 115 x 115 stays (39675 against 40000) and 120 x 120
  // goes (43200).
  if (w * h * 3 > W * H * 4) {
    allocWidth = allocHeight = 0;
    return true;
  }
  // exact is set for GPU rendering, where spare room at the edges isn't accepted.
  if (exact && (w != W || h != H)) return true;
  return target->format() != wantedFormat(parentRecord, offAxis);
}

bool RenderRecord::filterSurfaceNeedsRealloc(bool) {
  const int64_t W = filterWidth, H = filterHeight;
  if (W == 0 || H == 0) return false;
  CpuBitmapSurface* f = filterSurface_.get();
  if (!f || !f->ensurePixels()) {
    if (int64_t(filterAllocWidth) * filterAllocHeight * 3 > W * H * 4) filterAllocWidth = filterAllocHeight = 0;
    return true;
  }
  const int64_t w = f->width(), h = f->height();
  // Unlike the layer surface, this one must match its size exactly; just the remembered dimension
  // that is now too large is reset.
  if (w != W || h != H || w * h * 3 > W * H * 4) {
    if (w > W) filterAllocWidth = 0;
    if (h > H) filterAllocHeight = 0;
    return true;
  }
  return f->format() != kPixelPremultiplied32;
}

// The cache item goes first because it reads target for its size. A borrowed target is merely
// forgotten, since somebody else owns it.
void RenderRecord::dropLayerSurface() {
  layerItem_.reset();
  if (!borrowedTarget) delete target;
  target = nullptr;
  layerState &= ~kLayerSurfaceLocked;
}

void RenderRecord::dropFilterSurface() {
  filterItem_.reset();
  filterSurface_.reset();
  layerState &= ~kLayerFilterSurfaceLocked;
}

namespace {

// The display context creates the surface if the stage has one; otherwise a plain CPU surface is
// made. Callers have to check both the pointer and its pixels.
std::unique_ptr<CpuBitmapSurface> makeSurface(PlayerStage* stage, int32_t w, int32_t h, int32_t format,
                                              uint32_t flags) {
  if (stage && stage->displayContext()) return stage->displayContext()->createBitmapSurface(w, h, format, flags | 0x100);
  return format == kPixelRgb555 ? CpuBitmapSurface::createRgb555(w, h) : CpuBitmapSurface::create(w, h, format);
}

}  // namespace

// Returns false without a parent stage or when the layer surface can't be made. A failed filter
// surface doesn't change the answer: filterSurface_ is then empty, so users of it must test for
// null.
bool RenderRecord::ensureSurfaces(RenderTargetRecord* parentRecord, int32_t, bool offAxis, bool wantLayer,
                                  bool wantFilter, uint32_t layerFlags, uint32_t filterFlags) {
  if (!parentRecord || !parentRecord->stage) return false;
  PlayerStage* st = parentRecord->stage;
  const bool gpu = st->renderer() && st->renderer()->gpuContext();
  if (wantLayer && surfaceNeedsRealloc(parentRecord, offAxis, gpu)) {
    if (gpu) {
      allocWidth = layerWidth;
      allocHeight = layerHeight;
    } else {
      // Sizes only grow here, so a layer that alternates between shapes settles on one surface:
      // 100 x 50 followed by 80 x 60 gives 100 x 60. surfaceNeedsRealloc has already zeroed the
      // old size if it was wasteful.
      allocWidth = std::max(allocWidth, layerWidth);
      allocHeight = std::max(allocHeight, layerHeight);
    }
    dropLayerSurface();
    // A format already chosen by updateLayer or dropMisfitSurfaces is kept.
    if (targetFormat == kNoTargetFormat) targetFormat = wantedFormat(parentRecord, offAxis);
    std::unique_ptr<CpuBitmapSurface> s = makeSurface(st, allocWidth, allocHeight, targetFormat, layerFlags);
    if (!s) {
      // Remembered so that cannotCache refuses the layer in later passes instead of trying the
      // allocation again.
      layerState |= kLayerCreateFailed;
      return false;
    }
    if (!s->ensurePixels()) return false;
    // From here the record owns the raw pointer, and borrowedTarget 0 is what tells
    // dropLayerSurface to delete it.
    target = s.release();
    borrowedTarget = 0;
    if (cache) {
      layerItem_ = std::make_unique<SurfaceItem>(*cache, 12, *this, false);
      layerItem_->addToCache();
      layerItem_->touch();
    }
    // A new surface holds none of the content yet, so older dirty rectangles are replaced by one
    // that covers everything.
    clearDirty();
    addDirtyRect(fullBounds, true);
  }
  if (wantFilter && filterSurfaceNeedsRealloc(gpu)) {
    filterAllocWidth = std::max(filterAllocWidth, filterWidth);
    filterAllocHeight = std::max(filterAllocHeight, filterHeight);
    dropFilterSurface();
    // The filter surface is always exactly the filter size and premultiplied.
    std::unique_ptr<CpuBitmapSurface> f = makeSurface(st, filterWidth, filterHeight, kPixelPremultiplied32, filterFlags);
    if (f && f->ensurePixels()) {
      filterSurface_ = std::move(f);
      if (cache) {
        filterItem_ = std::make_unique<SurfaceItem>(*cache, 5, *this, true);
        filterItem_->addToCache();
        filterItem_->touch();
      }
      // Makes the next updateLayer have the parent repaint the visible area, because the filter
      // output has to be produced again.
      layerState |= kLayerFiltersChanged;
    }
  }
  return true;
}

// Drops surfaces that no longer fit but allocates nothing; ensureSurfaces does that later.
// updateLayer treats a true answer as a reason to redraw the whole layer.
bool RenderRecord::dropMisfitSurfaces(const RenderTargetRecord* parentRecord, bool offAxis) {
  if (layerWidth <= 0 || layerHeight <= 0) return false;
  bool dropped = false;
  if (target && surfaceNeedsRealloc(parentRecord, offAxis, false)) {
    dropLayerSurface();
    // Must follow surfaceNeedsRealloc, which may have zeroed these values; the maximum then yields
    // the plain layer size.
    allocWidth = std::max(allocWidth, layerWidth);
    allocHeight = std::max(allocHeight, layerHeight);
    targetFormat = wantedFormat(parentRecord, offAxis);
    dropped = true;
  }
  if ((options.flags & kOptFilters) && filterSurface_ && filterSurfaceNeedsRealloc(false)) {
    dropFilterSurface();
    filterAllocWidth = std::max(filterAllocWidth, filterWidth);
    filterAllocHeight = std::max(filterAllocHeight, filterHeight);
    dropped = true;
  }
  return dropped;
}

void RenderRecord::releaseSurfaces(bool reset) {
  phaseLocked = 0;
  if (!borrowedTarget) dropLayerSurface();
  target = nullptr;
  dropFilterSurface();
  // A reset also forgets sizes and format, so that the next pass decides them from scratch.
  // Without it they survive and a new surface gets the same shape.
  if (reset) {
    layerWidth = layerHeight = allocWidth = allocHeight = -1;
    targetFormat = kNoTargetFormat;
    prevOptions = options;
    dirtyTracking = 0;
  }
}

// Uses the sizes from the current pass, so updateLayer sets them before it asks. A node with none
// of the three options has no reason to be cached, and one without a whole pixel has nothing to
// cache.
bool RenderRecord::cannotCache(int32_t swfVersion) const {
  if (!(options.flags & (kOptCacheAsBitmap | kOptFilters | kOpt3D))) return true;
  if (layerState & kLayerCreateFailed) return true;
  if (!surfaceSizeAllowed(swfVersion, layerWidth, layerHeight)) return true;
  if (!surfaceSizeAllowed(swfVersion, filterWidth, filterHeight)) return true;
  return layerWidth < 1 || layerHeight < 1;
}

void RenderRecord::offsetRects(int32_t dx, int32_t dy) {
  auto move = [dx, dy](SRECT& r) {
    // Empty rectangles keep their values, as their coordinates describe no place that could move.
    if (isEmptyRect(r)) return;
    r.xmin += dx, r.xmax += dx, r.ymin += dy, r.ymax += dy;
  };
  // Origins and rectangles describe the same position and must shift together, or the composite
  // would land beside the area reported as dirty.
  layerOriginX += dx, layerOriginY += dy;
  filterOriginX += dx, filterOriginY += dy;
  move(layerRect);
  move(filterRect);
  move(visibleRect);
}

void RenderRecord::stageScale(double& x, double& y) const {
  x = y = 1;
  if (!stage) return;
  const FixedMatrix& m = stage->rootTransform.matrix;
  const double s = stage->renderScale();
  // With a root scale of 1 and a render scale of 4 the filters get 20 / 4 = 5. Without a stage
  // both factors stay 1.
  x = std::abs(FixedMatrix::scaleX(m)) * 20 / s;
  y = std::abs(FixedMatrix::scaleY(m)) * 20 / s;
}

// Answers true whenever the question can't be settled: no stage, an empty filter rectangle or no
// view bounds. An unknown view thus never costs a layer its surface. It reads filterRect, which
// updateLayer refreshes beforehand.
bool RenderRecord::isOnView(const LayerNode& node, int32_t shift) const {
  if (!stage || isEmptyRect(filterRect)) return true;
  SRECT r = node.outermostActiveLayerRect();
  if (isEmptyRect(r)) r = filterRect;
  SRECT view = emptyRect();
  if (stage->displayContext()) stage->displayContext()->viewBounds(view);
  if (isEmptyRect(view)) return true;
  return r.xmax >= 0 && r.ymax >= 0 && view.xmax >= (r.xmin >> shift) && view.ymax >= (r.ymin >> shift);
}

// Picks the box the layer has to hold. A scroll rectangle replaces the node's own bounds, an
// off-axis opaque background uses the bounding box of its transformed shape, and otherwise bounds
// is taken as given. bounds is also an output: it receives the replaced box and the growth by the
// filters. False means that a filter refused to grow.
bool RenderRecord::setContentBounds(const FixedMatrix& M, SRECT& bounds, bool byCacheMatrix, int32_t swfVersion) {
  contentTransform.matrix = M;
  if (options.flags & kOptScrollRect) {
    const int32_t w = options.scrollWidth, h = options.scrollHeight;
    // The scroll size may be negative, so the smaller value is put first on each axis.
    scrollClip = SRECT{std::min(w, 0), std::max(w, 0), std::min(h, 0), std::max(h, 0)};
    FixedMatrix::transformRect(M, scrollClip, contentBounds);
    bounds = contentBounds;
  } else if ((options.flags & kOptOpaqueBackground) && FixedMatrix::isOffAxis(M)) {
    scrollClip = bounds;
    FixedMatrix::transformRect(M, scrollClip, contentBounds);
    bounds = contentBounds;
  } else {
    scrollClip = emptyRect();
    contentBounds = bounds;
  }
  const int32_t s = context.renderScale();
  if (!isEmptyRect(contentBounds)) {
    // Removing the translation makes the box independent of where the node stands, so a plain move
    // doesn't look like a change of content.
    contentBounds.xmin -= M.tx, contentBounds.xmax -= M.tx;
    contentBounds.ymin -= M.ty, contentBounds.ymax -= M.ty;
    if (byCacheMatrix) {
      rect::inset(contentBounds, -2 * s);
    } else {
      rect::alignOutward(contentBounds, s);
      // Up to version 8 the box gets s - 1 extra units, which updateLayer's rounding turns into
      // one more pixel: at s = 4 a width of 40 becomes 43, and (3 + 43) >> 2 is 11 instead of 10.
      if (swfVersion <= 8 && !isEmptyRect(contentBounds)) contentBounds.xmax += s - 1, contentBounds.ymax += s - 1;
    }
  }
  // Replaces the empty marker with zeros so that the size arithmetic in updateLayer gives 0.
  if (isEmptyRect(contentBounds)) contentBounds = SRECT{0, 0, 0, 0};
  // Moves the box's top-left corner to the surface's origin: an xmin of -40 gives a tx of 40.
  contentTransform.matrix.tx = -contentBounds.xmin;
  contentTransform.matrix.ty = -contentBounds.ymin;
  filterBounds = contentBounds;
  if (!filters.empty() && contentBounds.xmax != contentBounds.xmin && contentBounds.ymax != contentBounds.ymin) {
    double sx, sy;
    stageScale(sx, sy);
    for (auto& f : filters) {
      // Filters apply in order, each growing what the one before left, so their sequence affects
      // the result.
      if (!f->growBounds(bounds, s, sx, sy) || !f->growBounds(filterBounds, s, sx, sy)) return false;
    }
  }
  return true;
}

namespace {

bool isIdentityColor(const ColorTransformRecord& ct) { return ct == ColorTransformRecord{} || ct.flags == 0; }

}  // namespace

// Compares this pass with the last and returns true when the content has to be drawn: its pixels
// are outdated, a surface was dropped, or the node isn't cached. state is changed on the way out,
// so that children drawn with it land in the layer's own coordinates. The numbered steps depend on
// their order, because the saved values are overwritten near the end.
bool RenderRecord::updateLayer(LayerNode& node, RenderTargetRecord* parentRecord, TransformState& state,
                               bool visibleNow) {
  const FixedMatrix M = state.matrix;
  const ColorTransformRecord CT = state.colorTransform;
  const int32_t s = context.renderScale(), sh = shift();
  const bool opaqueBg = (options.flags & kOptOpaqueBackground) != 0;
  const bool hasFilters = !filters.empty() && (options.flags & kOptFilters);
  bool K = false;
  // 1.
  if (!parent) RenderTargetRecord::assign(parent, parentRecord);
  // Saved before they are recomputed, since the parent must also repaint the area the layer is
  // leaving.
  const SRECT oldLayerRect = layerRect, oldFilterRect = filterRect, oldVisibleRect = visibleRect;
  // 2, 3. An alpha-only fade goes to the composite: the surface keeps its pixels.
  TransformState::setIdentity(compositeTransform, numberMode);
  const bool alphaOnly = uint16_t(CT.alphaMultiplier) <= 256 && CT.redMultiplier == 256 && CT.greenMultiplier == 256 &&
                         CT.blueMultiplier == 256 && CT.alphaOffset == 0 && CT.redOffset == 0 &&
                         CT.greenOffset == 0 && CT.blueOffset == 0;
  // The fade stays in the content when there is an opaque background or the node both is a mask
  // and has one.
  if (alphaOnly && !opaqueBg && !(node.isMask() && node.hasMask())) {
    compositeTransform.colorTransform = CT;
    // With an identity here, step 10 finds no colour change during a fade, and the rendered pixels
    // stay usable.
    contentTransform.colorTransform = ColorTransformRecord{};
  } else {
    contentTransform.colorTransform = CT;
  }
  // 5. Sizes.
  layerWidth = int32_t((int64_t(s) - 1 + contentBounds.xmax - contentBounds.xmin) >> sh);
  // Sizes round up to whole pixels: at s = 4 an extent of 40 gives 43 >> 2 = 10 and one of 41
  // gives 44 >> 2 = 11.
  layerHeight = int32_t((int64_t(s) - 1 + contentBounds.ymax - contentBounds.ymin) >> sh);
  filterWidth = int32_t((int64_t(s) - 1 + filterBounds.xmax - filterBounds.xmin) >> sh);
  filterHeight = int32_t((int64_t(s) - 1 + filterBounds.ymax - filterBounds.ymin) >> sh);
  const int32_t rootScale = stage ? stage->renderScale() : s;
  fullBounds = SRECT{std::min(filterWidth, 0), std::max(filterWidth, 0), std::min(filterHeight, 0),
                     std::max(filterHeight, 0)};
  rect::multiplyByFactor(fullBounds, rootScale);
  // 6. Origin.
  const int32_t ox = int32_t((int64_t(contentBounds.xmin) + M.tx) >> sh);
  // The shift rounds towards minus infinity, so negative positions snap the same way as positive
  // ones: at s = 4, -5 >> 2 is -2, which puts the origin at -8.
  const int32_t oy = int32_t((int64_t(contentBounds.ymin) + M.ty) >> sh);
  layerOriginX = filterOriginX = ox << sh;
  layerOriginY = filterOriginY = oy << sh;
  double stx, sty;
  stageScale(stx, sty);
  if (hasFilters) {
    // A square of 100 pixels is sent through the filters at scale 1 to learn how far they push the
    // top-left corner. If they grow it by 4, xmin is -4 and the filter origin lies 4 pixels left
    // of the layer's.
    SRECT probe{0, 100, 0, 100};
    for (auto& f : filters)
      if (!f->growBounds(probe, 1, stx, sty)) return false;
    filterOriginX += probe.xmin << sh;
    filterOriginY += probe.ymin << sh;
  }
  // M with its translation replaced by the snapped origin. Its inverse supplies the placement
  // further down.
  FixedMatrix T = M;
  T.tx = layerOriginX;
  T.ty = layerOriginY;
  FixedMatrix::setIdentity(scrollMatrix, numberMode);
  if (options.flags & kOptScrollRect) {
    FixedMatrix linear = M;
    linear.tx = linear.ty = 0;
    SPOINT d;
    FixedMatrix::deltaTransformPoint(M, SPOINT{options.scrollX, options.scrollY}, d);
    // Clears the bits below one pixel, so scrolled content keeps its alignment with the surface:
    // at s = 4, 13 becomes 12 and -13 becomes -16.
    d.x &= -1 << sh;
    d.y &= -1 << sh;
    T.tx += d.x;
    T.ty += d.y;
    linear.tx = d.x;
    linear.ty = d.y;
    FixedMatrix inv;
    FixedMatrix::invert(linear, inv, numberMode);
    scrollMatrix.tx = inv.tx;
    scrollMatrix.ty = inv.ty;
  }
  {
    // Just the translation of the inverse is used, so scale and rotation stay with the node's
    // matrix. For an unscaled node at 103 whose origin snapped to 100, placement.tx is -100 and
    // drawing starts at 3 in the surface, which preserves the fraction of a pixel.
    FixedMatrix inv;
    FixedMatrix::invert(T, inv, numberMode);
    FixedMatrix::setIdentity(placement, numberMode);
    placement.tx = inv.tx;
    placement.ty = inv.ty;
  }
  layerRect = SRECT{ox, ox + layerWidth, oy, oy + layerHeight};
  rect::multiplyByFactor(layerRect, s);
  // The surface's corner in the parent's coordinates; propagateDirty uses it to carry dirty
  // rectangles from the layer to the parent.
  compositeTransform.matrix.tx = layerRect.xmin;
  compositeTransform.matrix.ty = layerRect.ymin;
  {
    const int32_t fx = filterOriginX >> sh, fy = filterOriginY >> sh;
    filterRect = SRECT{fx, fx + filterWidth, fy, fy + filterHeight};
    rect::multiplyByFactor(filterRect, s);
  }
  // 7. May the layer be cached?
  const int32_t version = node.swfVersion();
  bool surfacesDropped = false;
  const bool wasActive = dirtyTracking != 0;
  // Both tests rely on the rectangles and sizes computed above in this pass.
  if (!isOnView(node, sh) || cannotCache(version)) {
    // The bit limits the warning to one per refusal; it is cleared as soon as the layer can be
    // cached again.
    if (!(layerState & kLayerWarned)) {
      bool refused = hasFilters && !surfaceSizeAllowed(version, filterWidth, filterHeight);
      if (refused) {
        layerState |= kLayerWarned;
        if (warnings) {
          char w[16], h[16];
          std::snprintf(w, sizeof w, "%d", int(filterWidth));
          std::snprintf(h, sizeof h, "%d", int(filterHeight));
          warnings->warning(99, w, h);
        }
      }
    }
    dropLayerSurface();
    dropFilterSurface();
    // The parent still shows the old composite there and has to repaint it now that the children
    // draw directly.
    if (wasActive && parent) parent->addDirtyRect(oldVisibleRect, true);
    dirtyTracking = 0;
    // Without a surface there is no layer origin to subtract, so children keep the node's own
    // position and just the scroll offset remains.
    placement = scrollMatrix;
  } else {
    surfacesDropped = dropMisfitSurfaces(parentRecord, FixedMatrix::isOffAxis(M));
    layerState &= ~kLayerWarned;
    dirtyTracking = 1;
  }
  // 8.
  visibleRect = filterRect;
  const bool active = dirtyTracking != 0;
  const bool wasVisible = (layerState & kLayerWasVisible) != 0;
  // The old area goes to the parent stored by the last pass and the new area to the parent of this
  // one, because the node may have been moved to another parent.
  auto invalidateComposite = [&] {
    if (wasVisible && parent) parent->addDirtyRect(oldVisibleRect, true);
    if (visibleNow && parentRecord) parentRecord->addDirtyRect(visibleRect, true);
  };
  auto redraw = [&] {
    clearDirty();
    addDirtyRect(fullBounds, true);
    K = true;
  };
  // 9. What changed.
  if (active || opaqueBg) {
    if (rect::nearlyEqual(oldFilterRect, filterRect, 0) &&
        compositedTransform.colorTransform == compositeTransform.colorTransform) {
      FixedMatrix a = contentTransform.matrix, b = renderedTransform.matrix;
      // The layer stands where it was, but the content behind an opaque background has shifted, so
      // the composite still has to be refreshed.
      if (opaqueBg && !FixedMatrix::equalsInPlayerMode(a, b, 0, numberMode)) invalidateComposite();
    } else {
      // The layer moved or its fade changed. That alone costs a new composite; the surface's
      // pixels are redrawn just for the reasons tested next.
      invalidateComposite();
      const bool sizeChanged = isEmptyRect(oldLayerRect) ||
                               oldLayerRect.xmax - oldLayerRect.xmin != layerRect.xmax - layerRect.xmin ||
                               oldLayerRect.ymax - oldLayerRect.ymin != layerRect.ymax - layerRect.ymin;
      if (sizeChanged) {
        redraw();
      } else if (node.nodeFlags() & kNodeSubtreeChanged) {
        const int64_t tx0 = renderedTransform.matrix.tx, ty0 = renderedTransform.matrix.ty;
        // The content moved inside the layer: redraw. A layer that only moved keeps its pixels.
        const bool movedX = layerRect.xmin != oldLayerRect.xmin, movedY = layerRect.ymin != oldLayerRect.ymin;
        if ((M.tx == tx0 && movedX) || (M.ty == ty0 && movedY) ||
            std::llabs((M.tx + int64_t(oldLayerRect.xmin)) - (tx0 + layerRect.xmin)) > (2 << sh) ||
            std::llabs((M.ty + int64_t(oldLayerRect.ymin)) - (ty0 + layerRect.ymin)) > (2 << sh))
          redraw();
      }
    }
  }
  // 10. More reasons to re-render.
  {
    FixedMatrix a = contentTransform.matrix, b = renderedTransform.matrix;
    const uint32_t f = node.nodeFlags();
    const int32_t kind = node.characterKind();
    // This colour transform is already baked into the pixels, unlike the composite's, so a change
    // means rendering again.
    if (!(contentTransform.colorTransform == renderedTransform.colorTransform)) K = true;
    if (hasFilters != ((layerState & kLayerHadFilters) != 0) && !isIdentityColor(renderedTransform.colorTransform))
      K = true;
    if (!FixedMatrix::equalsInPlayerMode(a, b, 0, numberMode)) K = true;
    if (layerState & kLayerMustRender) {
      // The request holds for one pass, so it is cleared as it is honoured.
      layerState &= ~kLayerMustRender;
      K = true;
    }
    if ((f & (kNodeContentChanged | kNodeBitmapChanged)) && !(kind == 0 || kind == 6 || kind == 97)) K = true;
    if (options.flags != prevOptions.flags || options.background != prevOptions.background) K = true;
    const bool scrolled = options.scrollX != prevOptions.scrollX || options.scrollY != prevOptions.scrollY;
    // Off-axis content can't be scrolled by moving rows and columns of pixels, so it is rendered
    // again.
    if ((options.flags & kOptScrollRect) && FixedMatrix::isOffAxis(renderedTransform.matrix) && scrolled) K = true;
  }
  // 11. Whole-pixel scrolling moves the surface's pixels; only the strips it uncovers are redrawn.
  const bool scrolled = options.scrollX != prevOptions.scrollX || options.scrollY != prevOptions.scrollY;
  // Moving pixels makes sense only if they are still valid and exist, hence the tests for K and
  // for dropped surfaces.
  if (!K && !surfacesDropped && active && (options.flags & kOptScrollRect) && scrolled) {
    SPOINT o, n;
    FixedMatrix::deltaTransformPoint(M, SPOINT{prevOptions.scrollX, prevOptions.scrollY}, o);
    FixedMatrix::deltaTransformPoint(M, SPOINT{options.scrollX, options.scrollY}, n);
    // Each position is rounded before subtracting, to match the snapping in step 6. At sh = 2 a
    // scroll from 5 to 7 stays within pixel 1 and moves nothing, whereas shifting the difference
    // -2 would give -1.
    const int32_t dx = (o.x >> sh) - (n.x >> sh), dy = (o.y >> sh) - (n.y >> sh);
    if (dx || dy) {
      // The pixels aren't touched yet; shifts add up until applyPendingScroll carries them out in
      // one move.
      pendingScrollX += dx;
      pendingScrollY += dy;
      // Dirty rectangles mark content, and that content is about to move, so they move with it.
      for (int i = 0; i < dirtyCount; i++) {
        SRECT& r = dirtyRects[i];
        if (isEmptyRect(r)) continue;
        r.xmin += dx << sh, r.xmax += dx << sh, r.ymin += dy << sh, r.ymax += dy << sh;
      }
      node.offsetChildLayerRects(this, dx << sh, dy << sh);
      SRECT R{0, layerWidth, 0, layerHeight};
      rect::multiplyByFactor(R, s);
      // Content that moves right uncovers a strip on the left: with dx = 3 at s = 4 it spans 0 to
      // 12. The other three cases mirror this.
      if (dx > 0) addDirtyRect(SRECT{R.xmin, dx << sh, R.ymin, R.ymax}, false);
      if (dx < 0) addDirtyRect(SRECT{R.xmax + (dx << sh), R.xmax, R.ymin, R.ymax}, false);
      if (dy > 0) addDirtyRect(SRECT{R.xmin, R.xmax, R.ymin, dy << sh}, false);
      if (dy < 0) addDirtyRect(SRECT{R.xmin, R.xmax, R.ymax + (dy << sh), R.ymax}, false);
      const int32_t kind = node.characterKind();
      if (!(kind == 97 || kind == 6) || node.holdsOwnDrawing()) {
        addDirtyRect(R, false);
        K = node.scrollRedrawsWhole();
      }
      if (wasVisible && parent) parent->addDirtyRect(oldVisibleRect, false);
      if (visibleNow && parentRecord) parentRecord->addDirtyRect(visibleRect, false);
    }
  }
  // 12.
  const bool hadBg = (prevOptions.flags & kOptOpaqueBackground) != 0;
  // Rendering again makes the whole surface dirty and has the parent repaint both the old and the
  // new area. A background that has just been switched off counts as well, since the parent still
  // shows it.
  if ((K || surfacesDropped) && (active || opaqueBg || hadBg)) {
    redraw();
    if (wasVisible && parent) parent->addDirtyRect(oldVisibleRect, false);
    if (visibleNow && parentRecord) parentRecord->addDirtyRect(visibleRect, false);
  } else if (wasVisible != visibleNow) {
    // Visibility alone changed, so the parent is repainted while the layer's pixels remain valid.
    if (wasVisible && parent) parent->addDirtyRect(oldVisibleRect, false);
    if (visibleNow && parentRecord) parentRecord->addDirtyRect(visibleRect, false);
  }
  if ((layerState & kLayerFiltersChanged) && visibleNow && parentRecord) parentRecord->addDirtyRect(visibleRect, false);
  // 13. Bookkeeping.
  layerState = visibleNow ? (layerState | kLayerWasVisible) : (layerState & ~kLayerWasVisible);
  // From here on the old values are gone, so comparisons with the previous pass belong above this
  // point.
  renderedTransform = contentTransform;
  compositedTransform = compositeTransform;
  prevContentBounds = contentBounds;
  if (hasFilters) {
    targetFormat = kPixelPremultiplied32;
    layerState |= kLayerHadFilters;
  } else {
    targetFormat = wantedFormat(parentRecord, FixedMatrix::isOffAxis(contentTransform.matrix));
    layerState &= ~kLayerHadFilters;
  }
  RenderTargetRecord::assign(parent, parentRecord);
  prevOptions = options;
  // 14. The children draw through the placement.
  {
    // Combining the placement with the node's matrix shifts the children's drawing from the
    // parent's coordinates to the layer's surface.
    FixedMatrix p = placement, m = state.matrix, out;
    FixedMatrix::concat(p, m, out);
    state.matrix = out;
  }
  if (K) phaseLocked = 0;
  return K || surfacesDropped || !dirtyTracking;
}

// Translates changes inside the layer into areas of the parent. Filters spread a change beyond its
// own pixels, so the rectangle grows first, is then moved to the layer's place and finally cut to
// the visible area.
void RenderRecord::propagateDirty(RenderTargetRecord* parentRecord) {
  if (dirtyCount == 0 || !parentRecord) return;
  resolveOverlaps();
  double sx, sy;
  stageScale(sx, sy);
  const bool active = dirtyTracking != 0;
  for (int i = 0; i < dirtyCount; i++) {
    SRECT r = dirtyRects[i];
    if (!rect::hasArea(r)) continue;
    if (!filters.empty() && (options.flags & kOptFilters)) {
      bool ok = true;
      for (auto& f : filters) ok = ok && f->growBounds(r, parentRecord->context.renderScale(), sx, sy);
      // Without a known extent for the filtered change nothing more is reported, neither this
      // rectangle nor those after it.
      if (!ok) return;
    }
    SRECT mapped;
    FixedMatrix::transformRect(compositeTransform.matrix, r, mapped);
    rect::intersect(mapped, mapped, visibleRect);
    parentRecord->addDirtyRect(mapped, !active);
  }
}

// Turns a closed polygon into a linked list of straight edges in block, which needs room for n
// records. Horizontal sides are left out, so the count may be smaller: the rectangle (0,0),
// (10,0), (10,20), (0,20) yields two edges, the right one with direction 1 and the left one with
// -1.
int32_t buildPolygonEdges(const SPOINT* corners, int32_t n, FillStyle* fill, EdgeRecord* block) {
  // Clamping comes before the test for horizontal sides, so a side entirely above or below the
  // range collapses to one y and is dropped.
  auto clampCoord = [](int32_t v) { return v >= 32768 ? 32767 : v <= -32768 ? -32767 : v; };
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    SPOINT a{clampCoord(corners[i].x), clampCoord(corners[i].y)};
    SPOINT b{clampCoord(corners[(i + 1) % n].x), clampCoord(corners[(i + 1) % n].y)};
    if (a.y == b.y) continue;
    EdgeRecord& e = block[count];
    e = EdgeRecord{};
    int8_t dir = 1;
    if (a.y > b.y) {
      // Edges are stored top to bottom; direction preserves the original orientation that the
      // non-zero rule counts.
      std::swap(a, b);
      dir = -1;
    }
    e.x0 = a.x, e.y0 = a.y, e.x1 = b.x, e.y1 = b.y;
    // The control point of a straight edge is its midpoint.
    e.cx = int32_t((int64_t(a.x) + b.x) / 2), e.cy = int32_t((int64_t(a.y) + b.y) / 2);
    e.fill0 = fill;
    e.rule = kRuleNonZero;
    e.direction = dir;
    e.straight = 1;
    if (count > 0) block[count - 1].next = &e;
    ++count;
  }
  return count;
}

int32_t buildQuadEdges(const SPOINT corners[4], FillStyle* fill, EdgeRecord block[4]) {
  return buildPolygonEdges(corners, 4, fill, block);
}

// Must run before the dirty strips are drawn, because updateLayer has already placed them in
// coordinates after the scroll. The offsets are cleared even without a target, as a new surface is
// drawn in full anyway.
void RenderRecord::applyPendingScroll() {
  // The call takes the height before the width.
  if (target) scrollSurfacePixels(target, pendingScrollX, pendingScrollY, layerHeight, layerWidth);
  pendingScrollX = pendingScrollY = 0;
}

// Multiplies the layer in place by the mask's alpha, so calling it twice would apply the mask
// twice. If the mask has filters, their output is the mask. Pixels the mask doesn't cover end up
// transparent.
void RenderRecord::applyMaskSurface(RenderRecord& mask, bool maskInside) {
  if (!target || !target->ensurePixels() || bytesPerPixel(target->format()) != 4) return;
  const int32_t s = context.renderScale();
  const bool maskFilters = !mask.filters.empty() && (mask.options.flags & kOptFilters);
  CpuBitmapSurface* source = maskFilters ? mask.filterSurface_.get() : mask.target;
  // With maskInside the mask's origin is already relative to this layer; otherwise both origins
  // are in the parent's coordinates.
  const int32_t ox = maskInside ? 0 : layerOriginX / s, oy = maskInside ? 0 : layerOriginY / s;
  const SRECT A{ox, ox + layerWidth, oy, oy + layerHeight};
  const int32_t mx = mask.filterOriginX / s, my = mask.filterOriginY / s;
  const SRECT B{mx, mx + mask.filterWidth, my, my + mask.filterHeight};
  const SRECT whole{0, target->width(), 0, target->height()};
  SRECT I;
  rect::intersect(I, A, B);
  if (!source || !source->ensurePixels() || bytesPerPixel(source->format()) != 4 || !rect::hasArea(B) ||
      !rect::hasArea(I)) {
    // A mask without usable pixels or without overlap lets nothing through, so the whole layer
    // becomes transparent.
    fillSurfaceRect(target, whole, 0);
    return;
  }
  // Rows of the overlap, each clipped to both surfaces.
  const SRECT inLayer{I.xmin - ox, I.xmax - ox, I.ymin - oy, I.ymax - oy};
  for (int32_t y = I.ymin; y < I.ymax; y++) {
    const int32_t ly = y - oy, my2 = y - my;
    if (ly < 0 || ly >= target->height() || my2 < 0 || my2 >= source->height()) continue;
    int32_t lx0 = I.xmin - ox, mx0 = I.xmin - mx, count = I.xmax - I.xmin;
    // Zeroing lx0 comes last since both other steps use it: -3, 5 and 20 become 0, 8 and 17.
    if (lx0 < 0) count += lx0, mx0 -= lx0, lx0 = 0;
    if (mx0 < 0) count += mx0, lx0 -= mx0, mx0 = 0;
    count = std::min({count, target->width() - lx0, source->width() - mx0});
    if (count > 0) multiplyByMaskAlpha(target->row32(ly) + lx0, source->row32(my2) + mx0, count);
  }
  // Everything outside the overlap is cleared.
  fillSurfaceRect(target, SRECT{0, whole.xmax, 0, inLayer.ymin}, 0);
  fillSurfaceRect(target, SRECT{0, whole.xmax, inLayer.ymax, whole.ymax}, 0);
  // The strips above and below span the full width, so left and right need just the rows of the
  // overlap. Strips without area are accepted by the fill and change nothing.
  fillSurfaceRect(target, SRECT{0, inLayer.xmin, inLayer.ymin, inLayer.ymax}, 0);
  fillSurfaceRect(target, SRECT{inLayer.xmax, whole.xmax, inLayer.ymin, inLayer.ymax}, 0);
}

// A direct pixel copy can neither scale, rotate, recolour nor clip to a shape, so anything that
// needs one of these is refused here and left to a bitmap fill.
bool RenderRecord::canBlitToParent(const RenderContext& ctx, const TransformState& state, bool hasClip,
                                   bool byCacheMatrix) const {
  if (hasClip || state.groupDepth != 0) return false;
  const CpuBitmapSurface* parentTarget = ctx.target();
  const bool opaqueBg = (options.flags & kOptOpaqueBackground) != 0;
  // A layer without an opaque background isn't copied directly into a 555 surface.
  if (parentTarget && parentTarget->format() == kPixelRgb555 && !opaqueBg) return false;
  FixedMatrix a = contentTransform.matrix, m = state.matrix;
  // The composite alone decides the translation; compare the linear parts.
  a.tx = m.tx = 0;
  a.ty = m.ty = 0;
  if (!FixedMatrix::equalsInPlayerMode(a, m, 0, numberMode) || state.colorTransform.flags != 0) return false;
  if (!byCacheMatrix) {
    const int32_t s = ctx.renderScale();
    // The rectangle must measure exactly one context pixel per surface pixel. A width of 50 at the
    // layer's scale 4 is 200 units; a context with scale 2 expects 100 and so refuses.
    if (int64_t(s) * filterWidth != int64_t(filterRect.xmax) - filterRect.xmin ||
        int64_t(s) * filterHeight != int64_t(filterRect.ymax) - filterRect.ymin)
      return false;
  }
  return true;
}

// The fast path: surface pixels go to the parent one to one, blended source-over. An empty result
// of the clipping counts as done, so true doesn't mean that pixels were written.
bool RenderRecord::blitToParent(RenderContext& ctx, const SRECT* clip) {
  CpuBitmapSurface* parentTarget = ctx.target();
  const bool hasFilters = !filters.empty() && (options.flags & kOptFilters);
  CpuBitmapSurface* source = hasFilters ? filterSurface_.get() : target;
  if (!parentTarget || !source) return true;
  const int32_t s = ctx.renderScale();
  const int32_t ox = filterOriginX / s, oy = filterOriginY / s;
  SRECT D{ox, ox + filterWidth, oy, oy + filterHeight};
  if (clip) rect::intersect(D, D, *clip);
  if (!rect::hasArea(D)) return true;
  if (layerItem_) layerItem_->touch();
  // The clipped destination moved back by the origin: with ox = 10 and a clip that starts at 15,
  // reading starts at source column 5.
  const SRECT S{D.xmin - ox, D.xmax - ox, D.ymin - oy, D.ymax - oy};
  copySurfacePixels(BlitSource::of(source), parentTarget, S, SPOINT{D.xmin, D.ymin}, nullptr, nullptr, false);
  return true;
}

// The general path: a quad over the filter rectangle, filled with the surface as a bitmap. The
// fill, its source and the edges are members because the context receives pointers to them. They
// must stay alive and unchanged until it has drawn, and a second call overwrites them.
bool RenderRecord::paintSurfaceAsBitmap(RenderContext& ctx, int32_t clip, int32_t group) {
  const bool hasFilters = !filters.empty() && (options.flags & kOptFilters);
  CpuBitmapSurface* source = hasFilters ? filterSurface_.get() : target;
  const int32_t w = hasFilters ? filterWidth : layerWidth, h = hasFilters ? filterHeight : layerHeight;
  if (!source || !source->ensurePixels() || bytesPerPixel(source->format()) == 0 || w <= 0 || h <= 0) return false;
  if (!surfaceFill) surfaceFill = std::make_unique<FillStyle>();
  if (!surfaceSource_) surfaceSource_ = std::make_unique<BitmapSource>();
  *surfaceSource_ = BitmapSource{source->pixels(), std::min(w, source->width()), std::min(h, source->height()),
                                 source->stride(), source->format() == kPixelRgb555};
  FillStyle& f = *surfaceFill;
  f = FillStyle{};
  f.kind = FillStyle::Kind::Bitmap;
  f.type = 0x40 | kBitmapClipped;  // smoothed, clamped
  // This is where an alpha-only fade takes effect, without touching the surface's pixels.
  f.colorTransform = compositeTransform.colorTransform;
  const int32_t s = ctx.renderScale();
  // A surface pixel is a device pixel placed at the filter rectangle's corner.
  const double toPixels[6] = {1, 0, 0, 1, double(filterRect.xmin / s), double(filterRect.ymin / s)};
  if (!prepareBitmapFill(f, surfaceSource_.get(), toPixels, true)) return false;
  // Premultiplied surfaces can have see-through pixels, so the fill mustn't be treated as opaque.
  if (source->format() == kPixelPremultiplied32) f.transparent = true;
  const SPOINT corners[4] = {{filterRect.xmin, filterRect.ymin},
                             {filterRect.xmax, filterRect.ymin},
                             {filterRect.xmax, filterRect.ymax},
                             {filterRect.xmin, filterRect.ymax}};
  if (buildQuadEdges(corners, &f, surfaceEdges) > 0) ctx.addEdges(surfaceEdges, clip, group);
  return true;
}

void RenderRecord::drawBackground(const TransformState& state, RenderContext& ctx, bool useBox) {
  SPOINT corners[4];
  // An off-axis background is a rotated or skewed shape, so its four corners are transformed one
  // by one; a bounding rectangle would paint too much.
  if (useBox && FixedMatrix::isOffAxis(state.matrix) && !isEmptyRect(scrollClip)) {
    const SPOINT box[4] = {{scrollClip.xmin, scrollClip.ymin},
                           {scrollClip.xmax, scrollClip.ymin},
                           {scrollClip.xmax, scrollClip.ymax},
                           {scrollClip.xmin, scrollClip.ymax}};
    for (int i = 0; i < 4; i++) FixedMatrix::transformPoint(state.matrix, box[i], corners[i]);
  } else {
    const SRECT& a = useBox ? layerRect : fullBounds;
    if (isEmptyRect(a)) return;
    corners[0] = {a.xmin, a.ymin}, corners[1] = {a.xmax, a.ymin};
    corners[2] = {a.xmax, a.ymax}, corners[3] = {a.xmin, a.ymax};
  }
  if (!backgroundFill) backgroundFill = std::make_unique<FillStyle>();
  FillStyle& f = *backgroundFill;
  f = FillStyle{};
  f.kind = FillStyle::Kind::Solid;
  const uint32_t rgb = uint32_t(options.background);
  // The lowest byte goes to the first channel and alpha is fixed at 255: 0x112233 gives 0x33,
  // 0x22, 0x11, 255.
  f.color = ColorChannels{uint16_t(rgb & 0xff), uint16_t((rgb >> 8) & 0xff), uint16_t((rgb >> 16) & 0xff), 255};
  if (buildQuadEdges(corners, &f, backgroundEdges) > 0) ctx.addEdges(backgroundEdges);
}

bool RenderRecord::buildScrollClipEdges(const TransformState& state, RenderContext& ctx, bool buildOnly) {
  // Reset at once, so an early return leaves no old edges for hitTestClip to use.
  clipEdgeCount = 0;
  if (isEmptyRect(scrollClip)) return false;
  const SPOINT box[4] = {{scrollClip.xmin, scrollClip.ymin},
                         {scrollClip.xmax, scrollClip.ymin},
                         {scrollClip.xmax, scrollClip.ymax},
                         {scrollClip.xmin, scrollClip.ymax}};
  SPOINT corners[4];
  for (int i = 0; i < 4; i++) FixedMatrix::transformPoint(state.matrix, box[i], corners[i]);
  if (!clipFill) clipFill = std::make_unique<FillStyle>();
  *clipFill = FillStyle{};
  clipFill->kind = FillStyle::Kind::ClipMask;
  clipEdgeCount = buildQuadEdges(corners, clipFill.get(), clipEdges);
  if (clipEdgeCount == 0) return false;
  // With buildOnly the edges are kept for hit testing without being drawn.
  if (!buildOnly) ctx.addEdges(clipEdges);
  return true;
}

// Converts matrix and point to the layer's coordinates as well as testing them. A miss in the
// bounds test leaves both unchanged, but a later false has already altered them.
bool RenderRecord::hitTestClip(FixedMatrix& matrix, SPOINT& point, bool skipBoundsTest) const {
  if (!skipBoundsTest && (isEmptyRect(layerRect) || point.x < layerRect.xmin || point.x > layerRect.xmax ||
                          point.y < layerRect.ymin || point.y > layerRect.ymax))
    return false;
  FixedMatrix p = placement, m = matrix, out;
  FixedMatrix::concat(p, m, out);
  matrix = out;
  // Just a cached layer has an origin of its own to subtract; otherwise the point stays in the
  // parent's coordinates.
  if (dirtyTracking) {
    point.x -= layerOriginX;
    point.y -= layerOriginY;
  }
  // The polygon test is needed just for an off-axis scroll rectangle. It uses the edges left by
  // buildScrollClipEdges, and with none it reports a miss.
  if (!(options.flags & kOptScrollRect) || !FixedMatrix::isOffAxis(matrix)) return true;
  bool inside = false;
  for (int32_t i = 0; i < clipEdgeCount; i++) {
    const EdgeRecord& e = clipEdges[i];
    // The top end counts and the bottom end doesn't, so a ray through a shared corner isn't
    // counted twice.
    if (e.y0 == e.y1 || point.y < e.y0 || point.y >= e.y1) continue;
    // Where the edge crosses the point's row: from (0,0) to (10,20), y = 10 gives x = 5. A point
    // at x = 3 lies to its left, so the crossing flips the answer; an odd number of crossings
    // means inside.
    const double x = e.x0 + double(e.x1 - e.x0) * (point.y - e.y0) / double(e.y1 - e.y0);
    if (x >= point.x) inside = !inside;
  }
  return inside;
}

void RenderRecord::surfaceDrawState(const TransformState& in, TransformState& out) const {
  out = in;
  FixedMatrix p = placement, m = in.matrix, r;
  FixedMatrix::concat(p, m, r);
  out.matrix = r;
  // Drawing into the layer's own surface starts outside the parent's groups, so the nesting is
  // cleared while the rest of the state carries over.
  out.groupDepth = 0;
  out.groupLevel = 0;
}

}  // namespace qz
