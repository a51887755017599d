#include "display/render/NodeSurface3D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "display/render/NodeBitmapDraw.h"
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
  EdgeRecord edges[4] = {};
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

// One corner of the surface on the device: sub-pixels, and the corner's
// share of the perspective (focal length over depth).
struct DeviceCorner {
  double x = 0, y = 0, t = 0;
};

bool deviceCorner(const Matrix3D& toStage, const ProjectionRecord& p, const double view[6], double x, double y,
                  DeviceCorner* out) {
  const float* e = toStage.m;
  const double X = x * e[0] + y * e[4] + e[12], Y = x * e[1] + y * e[5] + e[13], Z = x * e[2] + y * e[6] + e[14];
  double sx, sy;
  if (!projectStagePoint(p, X, Y, Z, &sx, &sy)) return false;
  const double f = p.focalTwips();
  out->x = view[0] * sx + view[2] * sy + view[4];
  out->y = view[1] * sx + view[3] * sy + view[5];
  out->t = f / (Z + f);
  return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->t) && out->t > 0;
}

double distance(const DeviceCorner& a, const DeviceCorner& b) { return std::hypot(a.x - b.x, a.y - b.y); }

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

namespace {

// The quad of a 3D node's background drawn node by node, kept until its paint.
struct BackgroundQuad {
  FillStyle fill;
  EdgeRecord edges[4] = {};
};

}  // namespace

bool fileNodeByNodeBackground(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                              int32_t clip, int32_t group, SurfaceEffectsLookup effects) {
  Transform3DState* s = transform3DOf(node);
  const SRECT box = nodeByNodeBackgroundBox(node, effects);
  if (!s || isEmptyRect(box)) return false;
  ProjectedQuad q;
  if (!projectSurfaceQuad(placement, box, context.renderScale(), kMaxSurfaceSide, q)) return false;
  auto quad = std::make_shared<BackgroundQuad>();
  const NodeEffects* fx = effects(node);
  quad->fill.kind = FillStyle::Kind::Solid;
  quad->fill.color = ColorChannels{fx->blue, fx->green, fx->red, 255};
  const SPOINT corners[4] = {{subPixel(q.x[0]), subPixel(q.y[0])},
                             {subPixel(q.x[1]), subPixel(q.y[1])},
                             {subPixel(q.x[2]), subPixel(q.y[2])},
                             {subPixel(q.x[3]), subPixel(q.y[3])}};
  if (buildQuadEdges(corners, &quad->fill, quad->edges) <= 0) return false;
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

SurfacePlacement stagePlacement(const DisplayNode* node, const FixedMatrix& view) {
  SurfacePlacement p;
  p.toSpace = concatenated3D(node);
  p.projection = &projectionFor(node);
  FixedMatrix::toDoubles(p.view, view);
  return p;
}

bool projectSurfaceQuad(const SurfacePlacement& placement, const SRECT& box, int32_t renderScale, int32_t maxSide,
                        ProjectedQuad& out) {
  if (!placement.projection) return false;
  const double xs[4] = {double(box.xmin), double(box.xmax), double(box.xmax), double(box.xmin)};
  const double ys[4] = {double(box.ymin), double(box.ymin), double(box.ymax), double(box.ymax)};
  DeviceCorner c[4];
  for (int i = 0; i < 4; ++i) {
    if (!deviceCorner(placement.toSpace, *placement.projection, placement.view, xs[i], ys[i], &c[i])) return false;
    out.x[i] = c[i].x, out.y[i] = c[i].y, out.t[i] = c[i].t;
  }
  const double scale = renderScale > 0 ? renderScale : 1;
  auto side = [&](double a, double b) {
    return int32_t(std::clamp(std::ceil(std::max(a, b) / scale), 1.0, double(std::max(maxSide, 1))));
  };
  out.width = side(distance(c[0], c[1]), distance(c[3], c[2]));
  out.height = side(distance(c[0], c[3]), distance(c[1], c[2]));
  return true;
}

bool fileProjectedSurface(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                          const TransformState& state, int32_t clip, int32_t group, SurfaceEffectsLookup effects,
                          bool drawAll) {
  // A flat node's picture is kept by the nearest 3D node above it.
  Transform3DState* s = transform3DOf(node);
  const bool part = !s && picturesOwnEffects(node, effects);
  for (const DisplayNode* a = node->parent(); part && a && !s; a = a->parent()) s = transform3DOf(a);
  if (!s) return false;
  const OwnEffects own = part || picturesOwnLayer(node, effects) || picturesOwnBox(node, effects)
                             ? OwnEffects::Shown
                             : OwnEffects::LeftOut;
  std::unique_ptr<bitmap::DrawableSubtree> subtree = drawableSubtree(node, effects, DrawnInto::Surface, own);
  if (!subtree) return false;
  const SRECT bounds = subtree->ownBounds();
  auto markDrawn = [&] {
    forSubtree(node, [](const DisplayNode* n) {
      const_cast<DisplayNode*>(n)->setFlags(nodeflag::kDrawn);
      return true;
    });
  };
  if (isEmptyRect(bounds) || bounds.xmax <= bounds.xmin || bounds.ymax <= bounds.ymin) {
    markDrawn();
    return true;
  }
  // 1. The corners on the device: top left, top right, bottom right, bottom left.
  ProjectedQuad q;
  if (!projectSurfaceQuad(placement, bounds, context.renderScale(), kMaxSurfaceSide, q)) return false;
  DeviceCorner c[4];
  for (int i = 0; i < 4; ++i) c[i] = DeviceCorner{q.x[i], q.y[i], q.t[i]};
  SRECT box{subPixel(std::min({c[0].x, c[1].x, c[2].x, c[3].x})), subPixel(std::max({c[0].x, c[1].x, c[2].x, c[3].x})),
            subPixel(std::min({c[0].y, c[1].y, c[2].y, c[3].y})), subPixel(std::max({c[0].y, c[1].y, c[2].y, c[3].y}))};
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
  const double pixels[6] = {c[0].x / scale, c[0].y / scale, c[1].x / scale, c[1].y / scale, c[3].x / scale, c[3].y / scale};
  const double uvt[9] = {0, 0, c[0].t, c[1].t, 0, c[1].t, 0, c[3].t, c[3].t};
  markDrawn();
  // Seen edge on, the node shows nothing.
  if (!preparePerspectiveBitmapFill(fill, &cached->source, pixels, uvt, node->swfVersion() >= 8)) return true;
  const SPOINT corners[4] = {{subPixel(c[0].x), subPixel(c[0].y)},
                             {subPixel(c[1].x), subPixel(c[1].y)},
                             {subPixel(c[2].x), subPixel(c[2].y)},
                             {subPixel(c[3].x), subPixel(c[3].y)}};
  if (buildQuadEdges(corners, &fill, cached->edges) > 0) context.addEdges(cached->edges, clip, group);
  return true;
}

}  // namespace qz
