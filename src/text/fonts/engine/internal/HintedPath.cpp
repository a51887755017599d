/*
 * Turns the lines and curves of a glyph outline into hinted device-space segments and hands them
 * to a sink. Between beginPath and endPath, each element is shifted for darkening and then held
 * back in a one-element queue, because its end can be settled only once the start of the next is
 * known. pushElement makes that join and maps the points through hintPoint. Two hint maps matter
 * while drawing: the current one, rebuilt when the mask changes, and a copy from the contour's
 * start, used to close it. closePath, which moveTo also calls, flushes the queue.
 */
#include "text/fonts/engine/internal/HintedPath.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "text/fonts/engine/internal/CffGlyphState.h"

namespace qz {

namespace {

Fixed absFixed(Fixed v) { return v < 0 ? -v : v; }
Fixed addSat(Fixed a, Fixed b) {
  const int64_t s = int64_t(a) + b;
  return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : Fixed(s));
}
FixedPoint add(FixedPoint p, FixedPoint o) { return {addSat(p.x, o.x), addSat(p.y, o.y)}; }

// The sideways push of a segment, by its direction; also sums the winding momentum.
FixedPoint computeOffset(HintedPath* path, FixedPoint a, FixedPoint b) {
  if (!path->darken) return {0, 0};
  // Each term is the cross product of the two end points, so a closed contour sums to twice its
  // signed area and the sign tells its winding. It is taken before the reversal below, and not at
  // all without darkening.
  path->sink->momentum += ((int64_t(b.y) - a.y) * a.x - (int64_t(b.x) - a.x) * a.y) >> 16;
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  if (path->scaler->reverseWinding) dx = -dx, dy = -dy;
  const Fixed X = path->xOffset, Y = path->yOffset;
  // These are 0.7, -0.7, 0.3 and 1.7 in 16.16.
  constexpr Fixed k07 = 45875, kMinus07 = -45874, k03 = 19661, k17 = 111411;
  // A direction counts as horizontal or vertical when one side exceeds twice the other: (3, 1) is
  // not moved, (1, 3) moves by the full X and Y, (1, 1) by 0.7 X and 0.3 Y. Rightward segments
  // stay while leftward ones rise by 2Y, so a counterclockwise shape grows upwards from its bottom
  // edge.
  if (dx >= 0 && dy >= 0) {
    if (dx > 2 * dy) return {0, 0};
    if (dy > 2 * dx) return {X, Y};
    return {fixedMul(k07, X), fixedMul(k03, Y)};
  }
  if (dx >= 0) {  // dy < 0
    if (dx > -2 * dy) return {0, 0};
    if (-dy > 2 * dx) return {Fixed(-int64_t(X)), Y};
    return {fixedMul(kMinus07, X), fixedMul(k03, Y)};
  }
  if (dy >= 0) {  // dx < 0
    if (-dx > 2 * dy) return {0, addSat(Y, Y)};
    if (dy > -2 * dx) return {X, Y};
    return {fixedMul(k07, X), fixedMul(k17, Y)};
  }
  if (-dx > -2 * dy) return {0, addSat(Y, Y)};
  if (-dy > -2 * dx) return {Fixed(-int64_t(X)), Y};
  return {fixedMul(kMinus07, X), fixedMul(k17, Y)};
}

// The segment starts at currentDS, which is not advanced here; callers set it afterwards.
void emit(HintedPath* path, int32_t kind, FixedPoint p1, FixedPoint p2 = {}, FixedPoint p3 = {}) {
  PathSegment s{};
  s.kind = kind;
  s.p0 = path->currentDS;
  s.p1 = p1;
  s.p2 = p2;
  s.p3 = p3;
  path->sink->emit(s);
}

void doMoveTo(HintedPath* path, FixedPoint p) {
  // Drawing may begin without a moveTo; the map is then built from the stored start point.
  if (!path->currentMap.isValid) path->moveTo(path->start.x, path->start.y);
  const FixedPoint mapped = hintPoint(path, &path->currentMap, p.x, p.y);
  emit(path, kSegmentMove, mapped);
  path->currentDS = mapped;
  // Kept before hinting, since the closing join maps it again through firstMap.
  path->offsetStart0 = p;
}

// Reduces a difference to 1/32 with rounding before the cross products.
int64_t reduce(int64_t d) { return (d + 16) >> 5; }

// Emits the queued element, joined towards the next one that starts at n0 (moved to the mitre point when
// one is used) with second point n1.
void pushElement(HintedPath* path, FixedPoint* n0, FixedPoint n1, bool closing) {
  FixedPoint* q = path->queued;
  FixedPoint& end = path->queuedIsCubic ? q[3] : q[1];
  const FixedPoint before = path->queuedIsCubic ? q[2] : q[0];
  bool useIntersection = false;
  FixedPoint meet{};
  if (!(end == *n0)) {
    const int64_t d1x = reduce(int64_t(end.x) - before.x), d1y = reduce(int64_t(end.y) - before.y);
    const int64_t d2x = reduce(int64_t(n1.x) - n0->x), d2y = reduce(int64_t(n1.y) - n0->y);
    // Zero means parallel directions, which have no single meeting point; a plain joining line is
    // drawn then.
    const int64_t denominator = d1x * d2y - d1y * d2x;
    if (denominator != 0) {
      const int64_t wx = reduce(int64_t(n0->x) - before.x), wy = reduce(int64_t(n0->y) - before.y);
      const int64_t numerator = wx * d2y - wy * d2x;
      // `s` is the meeting point's place along the queued element's last leg, 0 at `before` and
      // 1.0 at `end`. For a leg (0, 0) to (10, 0) and a next one (12, 2) to (12, 10) it is 96 / 80
      // = 1.2, which gives (12, 0). The shift needs more than 64 bits, and the clamp must come
      // before narrowing to Fixed.
      __int128 s = (__int128(numerator) << 16) / denominator;
      if (s > INT32_MAX) s = INT32_MAX;
      if (s < INT32_MIN) s = INT32_MIN;
      meet.x = addSat(before.x, fixedMul(Fixed(s), Fixed(int64_t(end.x) - before.x)));
      meet.y = addSat(before.y, fixedMul(Fixed(s), Fixed(int64_t(end.y) - before.y)));
      const Fixed snap = path->snapThreshold;
      // Saturated mitre points lie far from damaged outlines' points: the
      // distances need 33 bits.
      auto near = [snap](Fixed a, Fixed b) { return std::llabs(int64_t(a) - b) < snap; };
      // Rounding can pull the point slightly off an exactly vertical or horizontal leg; this puts
      // it back on the line.
      if (before.x == end.x && near(meet.x, before.x)) meet.x = before.x;
      if (before.y == end.y && near(meet.y, before.y)) meet.y = before.y;
      if (n0->x == n1.x && near(meet.x, n1.x)) meet.x = n1.x;
      if (n0->y == n1.y && near(meet.y, n1.y)) meet.y = n1.y;
      const int64_t midX = (int64_t(end.x) + n0->x) / 2, midY = (int64_t(end.y) + n0->y) / 2;
      // Nearly parallel legs meet far away and would leave a spike, so the point must lie near the
      // middle of the gap on both axes.
      if (std::abs(meet.x - midX) <= path->miterLimit && std::abs(meet.y - midY) <= path->miterLimit) {
        useIntersection = true;
        // `end` refers into the queue, so this moves the element's own end point; a cubic's
        // control points stay.
        end = meet;
      }
    }
  }
  HintEdgeMap* map = (closing && !path->queuedIsCubic) ? &path->firstMap : &path->currentMap;
  if (path->queuedIsCubic) {
    const FixedPoint c1 = hintPoint(path, &path->currentMap, q[1].x, q[1].y);
    const FixedPoint c2 = hintPoint(path, &path->currentMap, q[2].x, q[2].y);
    const FixedPoint e = hintPoint(path, &path->currentMap, q[3].x, q[3].y);
    emit(path, kSegmentCubic, c1, c2, e);
    path->currentDS = e;
  } else {
    const FixedPoint e = hintPoint(path, map, q[1].x, q[1].y);
    if (!(e == path->currentDS)) {
      emit(path, kSegmentLine, e);
      path->currentDS = e;
    }
  }
  // When closing, the contour's first point has already been emitted and cannot move to the mitre,
  // so a line leads from there to the start.
  if (closing || !useIntersection) {
    // The closing join goes to the contour's start as it was mapped, so the contour ends where it began
    // also when the hint map changed on the way.
    const FixedPoint join = hintPoint(path, closing ? &path->firstMap : map, n0->x, n0->y);
    if (!(join == path->currentDS)) {
      emit(path, kSegmentLine, join);
      path->currentDS = join;
    }
    if (!useIntersection) return;
  }
  *n0 = meet;
}

// Steps 3 to 5 of lineTo and curveTo: the pending move, the queued element, then queue this one.
void queueElement(HintedPath* path, bool cubic, FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3,
                  bool newMap) {
  if (path->moveIsPending) {
    doMoveTo(path, p0);
    path->moveIsPending = false;
    path->pathIsOpen = true;
    path->offsetStart1 = p1;
  }
  // This may move p0 to the mitre point, so it has to run before p0 is stored in the queue.
  if (path->elemIsQueued) pushElement(path, &p0, p1, false);
  path->elemIsQueued = true;
  path->queuedIsCubic = cubic;
  path->queued[0] = p0;
  path->queued[1] = p1;
  path->queued[2] = p2;
  path->queued[3] = p3;
  // Rebuilt after the push, so that the previous element is still drawn with the hints it was
  // given under.
  if (newMap) buildHintEdgeMap(&path->currentMap, path->hStems, path->vStems, path->mask, false);
}

}  // namespace

void beginPath(HintedPath* path, const CffGlyphState* scaler, OutlineSink* sink, ElementArray* hStems,
               ElementArray* vStems, HintMask* mask, const BlueZones* blues, FixedPoint origin) {
  // Clears the fields laid out before currentMap, so the order of members in HintedPath matters;
  // the maps are set up separately below.
  std::memset(static_cast<void*>(path), 0, offsetof(HintedPath, currentMap));
  path->scaler = scaler;
  path->sink = sink;
  // With shared working memory the move list is reused and just emptied; otherwise the path owns
  // one, which endPath frees.
  if (scaler->work != nullptr) {
    path->moves = &scaler->work->hintMoves;
    clearArray(path->moves);
  } else {
    initArray(&path->hintMoves, scaler->allocator, scaler->status, sizeof(HintMove));
    path->moves = &path->hintMoves;
  }
  initHintEdgeMap(&path->initialMap, scaler, nullptr, path->moves, scaler->scaleY);
  initHintEdgeMap(&path->currentMap, scaler, &path->initialMap, path->moves, scaler->scaleY);
  initHintEdgeMap(&path->firstMap, scaler, &path->initialMap, path->moves, scaler->scaleY);
  path->scaleX = scaler->scaleX;
  path->scaleC = scaler->scaleC;
  path->scaleY = scaler->scaleY;
  path->origin = origin;
  path->darken = scaler->darkeningActive;
  path->xOffset = scaler->darkenX;
  path->yOffset = scaler->darkenY;
  const Fixed ax = absFixed(path->xOffset), ay = absFixed(path->yOffset);
  // Twice the larger offset.
  path->miterLimit = addSat(ax > ay ? ax : ay, ax > ay ? ax : ay);
  path->snapThreshold = 6554;  // 0.1
  path->hStems = hStems;
  path->vStems = vStems;
  path->mask = mask;
  path->blues = blues;
  path->moveIsPending = true;
}

// Draws nothing: an element still queued is lost unless closePath ran before.
void endPath(HintedPath* path) {
  if (path->moves == &path->hintMoves) freeArray(&path->hintMoves);
}

// Only y goes through the hint map. x is scaled and skewed by the unhinted y, then the r matrix
// and the origin are applied with saturating sums.
FixedPoint hintPoint(HintedPath* path, HintEdgeMap* map, Fixed x, Fixed y) {
  const CffGlyphState* s = path->scaler;
  const Fixed v = mapY(map, y);
  if (path->scaleC == 0 && s->r01 == 0 && s->r10 == 0) {
    // No skew and no turn: the products by 0 are 0 and those by 1.0 give their value back.
    const Fixed u = fixedMul(path->scaleX, x);
    return {addSat(s->r00 == kFixedOne ? u : fixedMul(s->r00, u), path->origin.x),
            addSat(s->r11 == kFixedOne ? v : fixedMul(s->r11, v), path->origin.y)};
  }
  const Fixed u = addSat(fixedMul(path->scaleX, x), fixedMul(path->scaleC, y));
  return {addSat(addSat(fixedMul(s->r00, u), fixedMul(s->r01, v)), path->origin.x),
          addSat(addSat(fixedMul(s->r10, u), fixedMul(s->r11, v)), path->origin.y)};
}

void HintedPath::moveTo(Fixed x, Fixed y) {
  // Must come first, because closing still needs the old start point and firstMap.
  closePath();
  start = currentCS = {x, y};
  moveIsPending = true;
  if (!currentMap.isValid || mask->isNew) buildHintEdgeMap(&currentMap, hStems, vStems, mask, false);
  // Copies the header and the edges in use; entries of firstMap past its count are stale.
  std::memcpy(static_cast<void*>(&firstMap), &currentMap,
              offsetof(HintEdgeMap, edges) + size_t(currentMap.count) * sizeof(HintEdge));
}

void HintedPath::lineTo(Fixed x, Fixed y) {
  const bool newMap = mask->isNew && !pathIsClosing;
  const FixedPoint to{x, y};
  // A line of no length is dropped, except when a new mask waits: queueing it triggers the rebuild
  // of the map.
  if (to == currentCS && !newMap) return;
  const FixedPoint o = computeOffset(this, currentCS, to);
  queueElement(this, false, add(currentCS, o), add(to, o), {}, {}, newMap);
  // Stored without the offset, so the next segment's direction comes from the original outline.
  currentCS = to;
}

// The first two points share the offset of the first leg and the last two that of the last leg,
// which keeps the tangents at both ends.
void HintedPath::curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  const bool newMap = mask->isNew && !pathIsClosing;
  const FixedPoint p1{x1, y1}, p2{x2, y2}, p3{x3, y3};
  const FixedPoint o1 = computeOffset(this, currentCS, p1);
  computeOffset(this, p1, p2);  // momentum only
  const FixedPoint o3 = computeOffset(this, p2, p3);
  queueElement(this, true, add(currentCS, o1), add(p1, o1), add(p2, o3), add(p3, o3), newMap);
  currentCS = p3;
}

void HintedPath::closePath() {
  if (!pathIsOpen) return;
  // Set before the closing line so that a waiting mask does not rebuild the map in the middle of
  // closing.
  pathIsClosing = true;
  lineTo(start.x, start.y);
  if (elemIsQueued) {
    FixedPoint n0 = offsetStart0;
    pushElement(this, &n0, offsetStart1, true);
  }
  // Drawing again without a moveTo thus begins a new contour with its own move.
  moveIsPending = true;
  pathIsOpen = false;
  pathIsClosing = false;
  elemIsQueued = false;
}

}  // namespace qz
