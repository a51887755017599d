#include "display/render/NodeSurface3D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/driver/Geometry.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/FillStyle.h"
#include "render/raster/RenderContext.h"

namespace qz {

namespace {

// Larger surfaces are not made: a node seen from very near shows blurred
// rather than taking all memory.
constexpr int32_t kMaxSurfaceSide = 2048;

// Deeper subtrees are not searched for 3D nodes (the paint stops there too).
constexpr int32_t kMaxWalkDepth = 512;

// What a 3D node keeps of its picture between frames, and what the
// rasteriser reads of it until the frame is painted.
struct ProjectedSurface {
  bitmap::BitmapDataCore* core = nullptr;  ///< One reference.
  BitmapSource source;
  SRECT bounds = emptyRect();  ///< The subtree's own twips the surface covers.
  FillStyle fill;
  EdgeRecord edges[ProjectedPolygon::kMaxVertices] = {};
  ProjectedSurface() = default;
  ProjectedSurface(const ProjectedSurface&) = delete;
  ProjectedSurface& operator=(const ProjectedSurface&) = delete;
  ~ProjectedSurface() {
    if (core) core->removeUser(nullptr);
  }
};

template <class Visit>
void forSubtree(const DisplayNode* node, Visit&& visit) {
  std::vector<std::pair<const DisplayNode*, int32_t>> stack{{node, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (!visit(n)) return;
    if (depth >= kMaxWalkDepth) continue;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, depth + 1});
  }
}

int32_t subPixel(double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1073741823.0, 1073741823.0)); }

// Renders the subtree flat into a new surface of `width` x `height` pixels
// over `bounds`; null when none could be made.
std::shared_ptr<ProjectedSurface> renderSurface(DisplayNode* node, bitmap::DrawableSubtree& subtree,
                                                const SRECT& bounds, int32_t width, int32_t height) {
  auto out = std::make_shared<ProjectedSurface>();
  out->core = bitmap::BitmapDataCore::createBlank(width, height, true, 0, node->swfVersion());
  if (!out->core || !out->core->hasPixels()) return nullptr;
  const double sx = double(width) / (double(bounds.xmax) - bounds.xmin);
  const double sy = double(height) / (double(bounds.ymax) - bounds.ymin);
  bitmap::DrawMatrix m;
  m.a = sx * 20, m.d = sy * 20, m.tx = -bounds.xmin * sx, m.ty = -bounds.ymin * sy;
  if (!bitmap::drawSubtree(out->core, subtree, &m, nullptr, nullptr, nullptr, true, "high", nullptr, nullptr).ok())
    return nullptr;
  out->source = BitmapSource{reinterpret_cast<const uint8_t*>(out->core->row(0)), out->core->width(),
                             out->core->height(), out->core->stridePixels() * 4};
  out->bounds = bounds;
  return out;
}

// Points nearer the viewer than this (twips in front of the eye) are behind the near plane.
double nearPlaneDepth(double focal) { return focal / 20; }

// Whether a corner of `box`, taken to the stage by `toStage`, lies behind the near plane.
bool boxReachesBehind(const SRECT& box, const Matrix3D& toStage, const ProjectionRecord& p) {
  const double f = p.focalTwips();
  if (!(f > 0)) return false;
  const float* e = toStage.m;
  for (int32_t x : {box.xmin, box.xmax})
    for (int32_t y : {box.ymin, box.ymax})
      if (!(double(x) * e[2] + double(y) * e[6] + e[14] + f >= nearPlaneDepth(f))) return true;
  return false;
}

}  // namespace

bool drawsAsProjectedSurface(const DisplayNode* node) {
  if (!node || !transform3DOf(node)) return false;
  bool below = false;
  forSubtree(node, [&](const DisplayNode* n) {
    below = n != node && transform3DOf(n);
    return !below;
  });
  return !below;
}

bool picturesOwnLayer(const DisplayNode* node, SurfaceEffectsLookup effects) {
  const NodeEffects* fx = effects && node ? effects(node) : nullptr;
  return fx && (fx->flags & (NodeEffects::kCacheAsBitmap | NodeEffects::kFilters)) && transform3DOf(node);
}

bool picturesOwnBox(const DisplayNode* node, SurfaceEffectsLookup effects) {
  const NodeEffects* fx = effects && node ? effects(node) : nullptr;
  return fx && (fx->flags & (NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground)) &&
         drawsAsProjectedSurface(node) &&
         !picturesOwnLayer(node, effects);
}

bool picturesOwnEffects(const DisplayNode* node, SurfaceEffectsLookup effects) {
  constexpr uint8_t kOwn =
      NodeEffects::kCacheAsBitmap | NodeEffects::kFilters | NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground;
  const NodeEffects* fx = effects && node ? effects(node) : nullptr;
  if (!fx || !(fx->flags & kOwn) || transform3DOf(node)) return false;
  int32_t depth = 0;
  for (const DisplayNode* a = node->parent(); a && depth < kMaxWalkDepth; a = a->parent(), ++depth) {
    if (transform3DOf(a)) return !drawsAsProjectedSurface(a) && !picturesOwnLayer(a, effects);
    // Inside another's picture its effects are that picture's.
    if (const NodeEffects* above = effects(a); above && (above->flags & kOwn)) return false;
  }
  return false;
}

bool picturesCutPart(const DisplayNode* node, SurfaceEffectsLookup effects) {
  return cutPartOf(node, effects) == CutPart::kCut;
}

CutPart cutPartOf(const DisplayNode* node, SurfaceEffectsLookup effects) {
  if (!node || transform3DOf(node)) return CutPart::kNone;
  constexpr uint8_t kOwn =
      NodeEffects::kCacheAsBitmap | NodeEffects::kFilters | NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground;
  const DisplayNode* top = nullptr;
  int32_t depth = 0;
  for (const DisplayNode* a = node->parent(); a && depth < kMaxWalkDepth; a = a->parent(), ++depth) {
    if (transform3DOf(a)) {
      if (drawsAsProjectedSurface(a) || picturesOwnLayer(a, effects)) return CutPart::kNone;
      top = a;
      break;
    }
    // Inside another's picture it is that picture's.
    if (const NodeEffects* above = effects ? effects(a) : nullptr; above && (above->flags & kOwn)) return CutPart::kNone;
  }
  if (!top) return CutPart::kNone;
  bool flat = true;
  forSubtree(node, [&](const DisplayNode* n) {
    flat = !transform3DOf(n);
    return flat;
  });
  if (!flat) return CutPart::kNone;
  // The flat nodes below lie in the same plane, inside its box: none of them reaches further behind.
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  const SRECT box = shownBoundsWalk(node, identity, false);
  if (isEmptyRect(box)) return CutPart::kNoneBelow;
  return boxReachesBehind(box, concatenated3D(node), projectionFor(node)) ? CutPart::kCut : CutPart::kNoneBelow;
}

bool fillsOwnBoxNodeByNode(const DisplayNode* node, SurfaceEffectsLookup effects) {
  const NodeEffects* fx = effects && node ? effects(node) : nullptr;
  return fx && (fx->flags & NodeEffects::kOpaqueBackground) && !(fx->flags & NodeEffects::kScrollRect) &&
         transform3DOf(node) && !drawsAsProjectedSurface(node) && !picturesOwnLayer(node, effects);
}

SRECT nodeByNodeBackgroundBox(DisplayNode* node, SurfaceEffectsLookup effects) {
  if (!fillsOwnBoxNodeByNode(node, effects)) return emptyRect();
  std::unique_ptr<bitmap::DrawableSubtree> subtree = drawableSubtree(node, effects, DrawnInto::Surface, OwnEffects::LeftOut);
  const SRECT box = subtree ? subtree->ownBounds() : emptyRect();
  return isEmptyRect(box) || box.xmax <= box.xmin || box.ymax <= box.ymin ? emptyRect() : box;
}

bool fileNodeByNodeBackground(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                              int32_t clip, int32_t group, SurfaceEffectsLookup effects) {
  Transform3DState* s = transform3DOf(node);
  const SRECT box = nodeByNodeBackgroundBox(node, effects);
  if (!s || isEmptyRect(box)) return false;
  auto quad = std::make_shared<ProjectedBoxEdges>();
  const NodeEffects* fx = effects(node);
  quad->fill.kind = FillStyle::Kind::Solid;
  quad->fill.color = ColorChannels{fx->blue, fx->green, fx->red, 255};
  if (projectedBoxEdges(placement, box, context.renderScale(), *quad) <= 0) return false;
  context.addEdges(quad->edges, clip, group);
  s->background = quad;
  return true;
}

bool drawsAsPicture(const DisplayNode* node, SurfaceEffectsLookup effects) {
  return drawsAsProjectedSurface(node) || picturesOwnLayer(node, effects) || picturesOwnEffects(node, effects);
}

void markSurfaceStale(const DisplayNode* node) {
  bool nearest = true;
  int32_t depth = 0;
  for (const DisplayNode* n = node; n && depth < kMaxWalkDepth; n = n->parent(), ++depth) {
    if (Transform3DState* s = transform3DOf(n)) {
      if (nearest) s->surfaceStale = true;
      nearest = false;
      s->changeSerial = nextChangeSerial();
    }
  }
}

FixedMatrix viewThroughSurface(const FixedMatrix& stageView, const FixedMatrix& onTarget, const FixedMatrix& inSurface) {
  double v[6], o[6], c[6];
  FixedMatrix::toDoubles(v, stageView);
  FixedMatrix::toDoubles(o, onTarget);
  FixedMatrix::toDoubles(c, inSurface);
  const double det = o[0] * o[3] - o[1] * o[2];
  if (det == 0 || !std::isfinite(det)) return stageView;
  // The node's twips from the target's sub-pixels.
  const double i[6] = {o[3] / det, -o[1] / det, -o[2] / det, o[0] / det, (o[2] * o[5] - o[3] * o[4]) / det,
                       (o[1] * o[4] - o[0] * o[5]) / det};
  // a then b, each x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5.
  auto then = [](const double a[6], const double b[6], double out[6]) {
    const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                         a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    std::copy(r, r + 6, out);
  };
  double m[6];
  then(v, i, m);
  then(m, c, m);
  FixedMatrix out;
  FixedMatrix::setIdentity(out, MatrixMode::Float);
  FixedMatrix::set(out, int32_t(std::lround(std::clamp(m[4], -1073741823.0, 1073741823.0))),
                   int32_t(std::lround(std::clamp(m[5], -1073741823.0, 1073741823.0))), m[0], m[1], m[2], m[3]);
  return out;
}

bool mapThroughPlacement(const void* placement, double x, double y, double* dx, double* dy) {
  const auto* p = static_cast<const SurfacePlacement*>(placement);
  const float* e = p->toSpace.m;
  const double X = x * e[0] + y * e[4] + e[12], Y = x * e[1] + y * e[5] + e[13], Z = x * e[2] + y * e[6] + e[14];
  double sx, sy;
  if (!projectStagePoint(*p->projection, X, Y, Z, &sx, &sy)) return false;
  const double* v = p->view;
  *dx = v[0] * sx + v[2] * sy + v[4];
  *dy = v[1] * sx + v[3] * sy + v[5];
  return std::isfinite(*dx) && std::isfinite(*dy);
}

SurfacePlacement stagePlacement(const DisplayNode* node, const FixedMatrix& view) {
  SurfacePlacement p;
  p.toSpace = concatenated3D(node);
  p.projection = &projectionFor(node);
  FixedMatrix::toDoubles(p.view, view);
  return p;
}

namespace {

// Past this many sub-pixels from the target's origin a polygon is cut: the
// rasteriser's edges hold coordinates below 32768.
constexpr double kGuardBand = 32000;

// A polygon vertex: stage twips (x, y, z) and the box's (u, v) while in 3D,
// device sub-pixels (x, y) after the projection.
struct PolygonVertex {
  double x, y, z, u, v;
};

// Sutherland-Hodgman against one side: keeps the vertices whose `side`
// value is at least 0, adding where an edge crosses; the cut point takes
// `at` (the clipped coordinate's limit) as `set` writes it.
template <class Side, class Set>
int32_t clipPolygon(const PolygonVertex* in, int32_t n, PolygonVertex* out, Side side, Set set) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const PolygonVertex& a = in[i];
    const PolygonVertex& b = in[(i + 1) % n];
    const double da = side(a), db = side(b);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) {
      const double t = da / (da - db);
      PolygonVertex c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
                      a.v + (b.v - a.v) * t};
      set(c);
      out[m++] = c;
    }
  }
  return m;
}

}  // namespace

bool projectSurfacePolygon(const SurfacePlacement& placement, const SRECT& box, int32_t renderScale, int32_t maxSide,
                           ProjectedPolygon& out, bool guardBand) {
  out = ProjectedPolygon{};
  if (!placement.projection || isEmptyRect(box) || box.xmax <= box.xmin || box.ymax <= box.ymin) return false;
  const ProjectionRecord& p = *placement.projection;
  const double f = p.focalTwips();
  if (!(f > 0) || !std::isfinite(f)) return false;
  const double cx = p.centreTwipsX(), cy = p.centreTwipsY(), nearDepth = nearPlaneDepth(f);
  const float* e = placement.toSpace.m;
  const double xs[4] = {double(box.xmin), double(box.xmax), double(box.xmax), double(box.xmin)};
  const double ys[4] = {double(box.ymin), double(box.ymin), double(box.ymax), double(box.ymax)};
  const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  // The corners in the stage's 3D twips; z is the depth from the eye.
  PolygonVertex a[ProjectedPolygon::kMaxVertices], b[ProjectedPolygon::kMaxVertices];
  bool behind = false;
  for (int i = 0; i < 4; ++i) {
    a[i] = PolygonVertex{xs[i] * e[0] + ys[i] * e[4] + e[12], xs[i] * e[1] + ys[i] * e[5] + e[13],
                         xs[i] * e[2] + ys[i] * e[6] + e[14] + f, us[i], vs[i]};
    if (!std::isfinite(a[i].x) || !std::isfinite(a[i].y) || !std::isfinite(a[i].z)) return false;
    behind = behind || !(a[i].z >= nearDepth);
  }
  int32_t n = 4;
  if (behind) {
    n = clipPolygon(a, n, b, [&](const PolygonVertex& q) { return q.z - nearDepth; },
                    [&](PolygonVertex& q) { q.z = nearDepth; });
    std::copy(b, b + n, a);
    out.cut = true;
  }
  if (n < 3) return true;  // wholly behind the viewer: nothing shows
  // Onto the device: the projection, then the view; t = focal length over depth.
  const double* view = placement.view;
  double t[ProjectedPolygon::kMaxVertices];
  for (int32_t i = 0; i < n; ++i) {
    const double d = std::max(a[i].z, nearDepth);
    const double sx = cx + f * (a[i].x - cx) / d, sy = cy + f * (a[i].y - cy) / d;
    t[i] = f / d;
    a[i].x = view[0] * sx + view[2] * sy + view[4];
    a[i].y = view[1] * sx + view[3] * sy + view[5];
    if (!std::isfinite(a[i].x) || !std::isfinite(a[i].y)) return false;
  }
  // The planes through the three vertices spread widest: exact over the
  // whole polygon, as the box is flat.
  int32_t k[3] = {0, 1, 2};
  double best = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      for (int32_t l = j + 1; l < n; ++l) {
        const double area = std::abs((a[j].x - a[i].x) * (a[l].y - a[i].y) - (a[l].x - a[i].x) * (a[j].y - a[i].y));
        if (area > best) best = area, k[0] = i, k[1] = j, k[2] = l;
      }
  if (!(best > 0) || !std::isfinite(best)) return false;
  const double x0 = a[k[0]].x, y0 = a[k[0]].y;
  const double dx1 = a[k[1]].x - x0, dy1 = a[k[1]].y - y0, dx2 = a[k[2]].x - x0, dy2 = a[k[2]].y - y0;
  const double det = dx1 * dy2 - dx2 * dy1;
  for (int row = 0; row < 3; ++row) {
    double g[3];
    for (int j = 0; j < 3; ++j) {
      const int32_t c = k[j];
      g[j] = row == 0 ? a[c].u * t[c] : row == 1 ? a[c].v * t[c] : t[c];
    }
    const double ga = ((g[1] - g[0]) * dy2 - (g[2] - g[0]) * dy1) / det;
    const double gb = (dx1 * (g[2] - g[0]) - dx2 * (g[1] - g[0])) / det;
    out.planes[3 * row] = ga, out.planes[3 * row + 1] = gb, out.planes[3 * row + 2] = g[0] - ga * x0 - gb * y0;
  }
  for (int j = 0; j < 3; ++j) {
    const int32_t c = k[j];
    out.px[j] = a[c].x, out.py[j] = a[c].y;
    out.uvt[3 * j] = a[c].u * t[c], out.uvt[3 * j + 1] = a[c].v * t[c], out.uvt[3 * j + 2] = t[c];
  }
  // The surface's size: the quad's, or along the sides the cut kept.
  const double scale = renderScale > 0 ? renderScale : 1;
  const double most = double(std::max(maxSide, 1));
  // (With no such side kept, any side across the box stands in: it shows the box at least as large.)
  double w = 0, h = 0, wAny = 0, hAny = 0;
  for (int32_t i = 0; i < n; ++i) {
    const PolygonVertex& p0 = a[i];
    const PolygonVertex& p1 = a[(i + 1) % n];
    const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const double du = std::abs(p1.u - p0.u), dv = std::abs(p1.v - p0.v);
    if (p0.v == p1.v && du > 0) w = std::max(w, length / du);
    if (p0.u == p1.u && dv > 0) h = std::max(h, length / dv);
    if (du > 1e-9) wAny = std::max(wAny, length / du);
    if (dv > 1e-9) hAny = std::max(hAny, length / dv);
  }
  if (!(w > 0)) w = wAny;
  if (!(h > 0)) h = hAny;
  auto side = [&](double v) { return int32_t(std::clamp(std::ceil((v > 0 ? v : most * scale) / scale), 1.0, most)); };
  out.width = side(w), out.height = side(h);
  // On the device, inside the guard band.
  const auto guard = [&](int axis, double sign) {
    n = clipPolygon(a, n, b, [&](const PolygonVertex& q) { return kGuardBand - sign * (axis ? q.y : q.x); },
                    [&](PolygonVertex& q) { (axis ? q.y : q.x) = sign * kGuardBand; });
    std::copy(b, b + n, a);
  };
  for (int axis : {0, 1})
    for (double sign : {-1.0, 1.0}) {
      if (!guardBand) break;
      bool outside = false;
      for (int32_t i = 0; i < n; ++i) outside = outside || sign * (axis ? a[i].y : a[i].x) > kGuardBand;
      if (outside) {
        guard(axis, sign);
        out.cut = true;
      }
    }
  if (n < 3) return true;
  out.count = n;
  for (int32_t i = 0; i < n; ++i) out.x[i] = a[i].x, out.y[i] = a[i].y;
  return true;
}

int32_t projectedBoxEdges(const SurfacePlacement& placement, const SRECT& box, int32_t renderScale,
                          ProjectedBoxEdges& out) {
  ProjectedPolygon poly;
  if (!projectSurfacePolygon(placement, box, renderScale, kMaxSurfaceSide, poly) || poly.count < 3) return 0;
  SPOINT corners[ProjectedPolygon::kMaxVertices];
  for (int32_t i = 0; i < poly.count; ++i) corners[i] = SPOINT{subPixel(poly.x[i]), subPixel(poly.y[i])};
  return buildPolygonEdges(corners, poly.count, &out.fill, out.edges);
}

namespace {

// Files the picture `subtree` paints of `node` where `placement` puts it,
// kept by `s` (in the slot of `part`'s node when `part`, else as the 3D
// node's own surface); `whole`: the picture shows the node's subtree, else
// its own content alone.
bool filePicture(DisplayNode* node, Transform3DState* s, bool part, bool whole, bitmap::DrawableSubtree& pictured,
                 RenderContext& context, const SurfacePlacement& placement, const TransformState& state, int32_t clip,
                 int32_t group, bool drawAll) {
  bitmap::DrawableSubtree* subtree = &pictured;
  const SRECT bounds = subtree->ownBounds();
  auto markDrawn = [&] {
    if (!whole) return node->setFlags(nodeflag::kDrawn);
    forSubtree(node, [](const DisplayNode* n) {
      const_cast<DisplayNode*>(n)->setFlags(nodeflag::kDrawn);
      return true;
    });
  };
  if (isEmptyRect(bounds) || bounds.xmax <= bounds.xmin || bounds.ymax <= bounds.ymin) {
    markDrawn();
    return true;
  }
  // 1. The polygon on the device: the box's corners, cut where it reaches behind the viewer.
  ProjectedPolygon q;
  if (!projectSurfacePolygon(placement, bounds, context.renderScale(), kMaxSurfaceSide, q)) {
    // Seen edge on, the node shows nothing.
    markDrawn();
    return true;
  }
  if (q.count < 3) {
    markDrawn();
    return true;
  }
  SRECT box = emptyRect();
  for (int32_t i = 0; i < q.count; ++i) {
    const int32_t x = subPixel(q.x[i]), y = subPixel(q.y[i]);
    mergeRect(box, SRECT{x, x, y, y});
  }
  if (!drawAll && !context.intersectsDirtyRects(box)) return true;
  // 2. The surface, as many pixels each way as the longer side shows.
  const double scale = context.renderScale() > 0 ? context.renderScale() : 1;
  const int32_t width = q.width, height = q.height;
  // A part's picture holds while nothing below the 3D node changed; those of another serial are stale.
  Transform3DState::PartSurface* slot = nullptr;
  if (part) {
    auto& parts = s->partSurfaces;
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [&](const Transform3DState::PartSurface& p) { return p.serial != s->changeSerial; }),
                parts.end());
    for (auto& p : parts)
      if (p.node == node) slot = &p;
    if (!slot) {
      parts.push_back({node, s->changeSerial, nullptr});
      slot = &parts.back();
    }
  }
  auto* cached = static_cast<ProjectedSurface*>(part ? slot->surface.get() : s->surface.get());
  if (!cached || (!part && s->surfaceStale) || cached->core->width() != width || cached->core->height() != height ||
      !(cached->bounds == bounds)) {
    std::shared_ptr<ProjectedSurface> made = renderSurface(node, *subtree, bounds, width, height);
    if (!made) return false;
    if (part) {
      slot->surface = made;
    } else {
      s->surface = made;
      s->surfaceStale = false;
    }
    cached = made.get();
  }
  // 3. Texels by the perspective: u t, v t and t are planes over the device.
  FillStyle& fill = cached->fill;
  fill = FillStyle{};
  fill.kind = FillStyle::Kind::PerspectiveBitmap;
  fill.type = 0x40 | kBitmapClipped;
  fill.colorTransform = state.colorTransform;
  const double pixels[6] = {q.px[0] / scale, q.py[0] / scale, q.px[1] / scale, q.py[1] / scale, q.px[2] / scale,
                            q.py[2] / scale};
  markDrawn();
  // Seen edge on, the node shows nothing.
  if (!preparePerspectiveBitmapFill(fill, &cached->source, pixels, q.uvt, node->swfVersion() >= 8)) return true;
  SPOINT corners[ProjectedPolygon::kMaxVertices];
  for (int32_t i = 0; i < q.count; ++i) corners[i] = SPOINT{subPixel(q.x[i]), subPixel(q.y[i])};
  if (buildPolygonEdges(corners, q.count, &fill, cached->edges) > 0) context.addEdges(cached->edges, clip, group);
  return true;
}

}  // namespace

bool fileProjectedSurface(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                          const TransformState& state, int32_t clip, int32_t group, SurfaceEffectsLookup effects,
                          bool drawAll) {
  // A flat node's picture is kept by the nearest 3D node above it.
  Transform3DState* s = transform3DOf(node);
  const bool part = !s && (picturesOwnEffects(node, effects) || picturesCutPart(node, effects));
  for (const DisplayNode* a = node->parent(); part && a && !s; a = a->parent()) s = transform3DOf(a);
  if (!s) return false;
  const OwnEffects own = part || picturesOwnLayer(node, effects) || picturesOwnBox(node, effects)
                             ? OwnEffects::Shown
                             : OwnEffects::LeftOut;
  std::unique_ptr<bitmap::DrawableSubtree> subtree = drawableSubtree(node, effects, DrawnInto::Surface, own);
  if (!subtree) return false;
  return filePicture(node, s, part, true, *subtree, context, placement, state, clip, group, drawAll);
}

bool ownContentReachesBehind(const DisplayNode* node) {
  if (!node || !inThreeD(node)) return false;
  const SRECT box = ownContentBounds(node);
  if (isEmptyRect(box)) return false;
  return boxReachesBehind(box, contentConcatenated3D(node), projectionFor(node));
}

bool fileProjectedOwnContent(DisplayNode* node, RenderContext& context, const FixedMatrix& view,
                             const TransformState& state, int32_t clip, int32_t group, SurfaceEffectsLookup effects,
                             bool drawAll) {
  // Kept by the node's nearest 3D node (its own, for a 3D node), in a part's slot under the node.
  Transform3DState* s = nullptr;
  for (const DisplayNode* a = node; a && !s; a = a->parent()) s = transform3DOf(a);
  if (!s) return false;
  std::unique_ptr<bitmap::DrawableSubtree> own = drawableOwnContent(node, effects);
  if (!own) return false;
  SurfacePlacement placement = stagePlacement(node, view);
  // Its content lies where its own scroll moves it.
  placement.toSpace = contentConcatenated3D(node);
  return filePicture(node, s, true, false, *own, context, placement, state, clip, group, drawAll);
}
}  // namespace qz
