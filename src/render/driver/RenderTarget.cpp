/*
 * Collects the dirty area of a render target as a short list of rectangles and manages the
 * record's reference count and surface. addDirtyRect clips each rectangle to fullBounds and
 * appends it with its area, then mergeBestPair keeps the list at three or fewer. Attaching a
 * surface recomputes the bounds first and then marks the whole target dirty, because additions are
 * clipped to those bounds. resolveOverlaps is a separate step that cuts overlapping rectangles
 * into bands.
 */
#include "render/driver/RenderTarget.h"

#include <algorithm>

#include "render/driver/RectOps.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {

namespace dirtylist {

bool mergeBestPair(bool force, int32_t& count, SRECT* rects, int64_t* areas) {
  if (count < 2) return false;
  // Areas are 64-bit: sub-pixel rectangles of a large target at a high
  // render scale overflow 32 bits and would pick the wrong pair.
  int64_t best = force ? INT64_MAX : 0;
  // Starting best at 0 without force accepts just those pairs whose union is smaller than the two
  // areas together. Two 10 x 10 squares shifted by 5 along x have a union of 150 against 200, a
  // cost of -50, and merge; two squares side by side cost 0 and stay apart.
  int bi = -1, bj = -1;
  SRECT bestUnion = emptyRect();
  for (int i = 0; i < count; i++) {
    for (int j = i + 1; j < count; j++) {
      SRECT u;
      rect::unionWith(u, rects[i], rects[j]);
      int64_t cost = rect::area(u) - areas[i] - areas[j];
      if (cost < best) {
        best = cost;
        bi = i;
        bj = j;
        bestUnion = u;
      }
    }
  }
  if (bi < 0) return false;
  // The union takes the lower index and the entries behind the higher one move down, so rectangles
  // and areas stay parallel and without gaps.
  rects[bi] = bestUnion;
  areas[bi] = rect::area(bestUnion);
  for (int k = bj; k + 1 < count; k++) {
    rects[k] = rects[k + 1];
    areas[k] = areas[k + 1];
  }
  count--;
  return true;
}

void resolveOverlaps(int32_t& count, SRECT* rects, int64_t* areas) {
  // Every successful merge lowers count by one, so this loop ends.
  while (mergeBestPair(false, count, rects, areas)) {
  }
  for (int i = 0; i < count; i++) {
    for (int j = i + 1; j < count; j++) {
      SRECT& a = rects[i];
      SRECT& b = rects[j];
      if (isEmptyRect(a) || isEmptyRect(b)) continue;
      if (!(a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax)) continue;
      const SRECT& T = a.ymin < b.ymin ? a : b;   // tie: the second
      const SRECT& B = a.ymax >= b.ymax ? a : b;  // tie: the first
      int32_t minYmin = std::min(a.ymin, b.ymin), maxYmin = std::max(a.ymin, b.ymin);
      int32_t minYmax = std::min(a.ymax, b.ymax), maxYmax = std::max(a.ymax, b.ymax);
      // The pair is cut at its inner y edges into a top, a middle and a bottom band. Only two
      // slots are available, so the middle band joins whichever neighbour wastes less area.
      // Example: x 0..10, y 0..10 and x 8..20, y 5..15 give costs of -50 and -40, so the top band
      // x 0..10, y 0..5 stays alone and the other two become x 0..20, y 5..15.
      SRECT r1{T.xmin, T.xmax, minYmin, maxYmin};
      SRECT r2{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), maxYmin, minYmax};
      SRECT r3{B.xmin, B.xmax, minYmax, maxYmax};
      auto bandArea = [](const SRECT& r) { return (int64_t(r.xmax) - r.xmin) * (int64_t(r.ymax) - r.ymin); };
      SRECT u12, u23;
      rect::unionWith(u12, r1, r2);
      rect::unionWith(u23, r2, r3);
      int64_t s1 = bandArea(r1), s2 = bandArea(r2), s3 = bandArea(r3);
      int64_t cost1 = s1 + s2 - bandArea(u12);
      int64_t cost2 = s2 + s3 - bandArea(u23);
      if (cost1 <= cost2) {
        rects[i] = r1;
        rects[j] = u23;
      } else {
        rects[i] = u12;
        rects[j] = r3;
      }
    }
  }
}

}  // namespace dirtylist

RenderTargetRecord::RenderTargetRecord(PlayerStage* s) : stage(s) { updateFullBounds(); }

RenderTargetRecord::~RenderTargetRecord() {
  if (!borrowedTarget) delete target;
}

void RenderTargetRecord::release() {
  // The count starts at 1 for the creator, whose own release is therefore needed before the record
  // can go.
  if (--refCount_ == 0) delete this;
}

void RenderTargetRecord::assign(RenderTargetRecord*& slot, RenderTargetRecord* record) {
  if (slot == record) return;
  if (record) record->retain();
  // The new record is retained and stored before the old one is released, because that release may
  // run the old record's destructor.
  RenderTargetRecord* old = slot;
  slot = record;
  if (old) old->release();
}

void RenderTargetRecord::updateFullBounds() {
  int32_t w = 2000, h = 2000;
  // A target whose pixels cannot be provided gets the same 2000 x 2000 default as no target.
  if (target && target->ensurePixels()) {
    w = target->width();
    h = target->height();
  }
  fullBounds = SRECT{0, w, 0, h};
  rect::multiplyByFactor(fullBounds, context.renderScale());
}

void RenderTargetRecord::setTarget(CpuBitmapSurface* surface, bool borrowed) {
  // borrowedTarget still describes the old surface here, so this test must come before the flag is
  // overwritten. Attaching the same surface again keeps it and just updates who owns it.
  if (target != surface && !borrowedTarget) delete target;
  target = surface;
  targetFormat = surface ? surface->format() : kNoTargetFormat;
  borrowedTarget = borrowed ? 1 : 0;
  // Without a surface tracking is off, and the addDirtyRect call below leaves the list empty.
  dirtyTracking = surface ? 1 : 0;
  updateFullBounds();
  clearDirty();
  addDirtyRect(fullBounds, false);
}

void RenderTargetRecord::clearDirty() {
  dirtyCount = 0;
  dirtyUnion = emptyRect();
}

void RenderTargetRecord::invalidateAll() {
  clearDirty();
  addDirtyRect(fullBounds, false);
}

void RenderTargetRecord::addDirtyRect(SRECT r, bool expand) {
  if (!dirtyTracking || ignoreInvalidations) return;
  if (expand && !isEmptyRect(r)) {
    // A negative inset grows the rectangle. At a render scale of 4, two pixels are 8 sub-pixels on
    // each side.
    rect::inset(r, -2 * context.renderScale());
    if (isEmptyRect(r)) return;
  }
  if (isEmptyRect(r) || !rect::touches(r, fullBounds)) return;
  SRECT clipped;
  rect::intersect(clipped, r, fullBounds);
  if (isEmptyRect(clipped)) return;
  // The arrays have one slot more than kMaxDirty, so the fourth rectangle can be stored before a
  // merge is forced.
  dirtyRects[dirtyCount] = clipped;
  rect::unionWith(dirtyUnion, dirtyUnion, clipped);
  dirtyAreas[dirtyCount] = rect::area(clipped);
  dirtyCount++;
  dirtylist::mergeBestPair(dirtyCount == kMaxDirty + 1, dirtyCount, dirtyRects, dirtyAreas);
}

}  // namespace qz
