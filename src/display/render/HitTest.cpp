#include "display/render/HitTest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/Node3D.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeScale9.h"
#include "display/swf/ButtonRecords.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "render/driver/Geometry.h"
#include "render/vector/Scale9Mapping.h"

namespace qz {

namespace {

// Nodes nested deeper than this are not searched: script can nest without
// limit, and a search must not run out of stack.
constexpr int kMaxSearchDepth = 512;

// Per-fill counters of crossings left of the point.
class FillCounter {
 public:
  void add(int32_t fill, int32_t by) {
    if (fill <= 0) return;
    if (size_t(fill) >= counts_.size()) counts_.resize(size_t(fill) + 1, 0);
    counts_[size_t(fill)] += by;
  }
  int32_t count(int32_t fill) const { return size_t(fill) < counts_.size() ? counts_[size_t(fill)] : 0; }
  bool inside(bool winding) const {
    for (int32_t c : counts_) {
      if (winding ? c != 0 : (c & 1) != 0) return true;
    }
    return false;
  }

 private:
  std::vector<int32_t> counts_;
};

// A shape's edges in its own twips with the fills on their two sides (0 for
// none), read once per character.
struct Outline {
  struct Edge {
    double x[3], y[3];  // start, control, anchor
    double ymin, ymax, xmin;
    int32_t fill0, fill1;
    bool straight;
  };
  std::vector<Edge> edges;
  bool winding = false;
};

std::shared_ptr<const Outline> readOutline(const CharacterRecord* shape) {
  auto out = std::make_shared<Outline>();
  ShapeParser parser(shape->movie, static_cast<const uint8_t*>(shape->body), 0, shape->bodyLength, FixedMatrix{});
  uint16_t code = shape->tagCode;
  parser.withAlpha = code == 32 || code == 83;
  parser.lineStyle2 = code == 83;
  parser.lenientIndices = true;
  out->winding = code == 83 && (shape->definition.shapeFlags & 0x04) != 0;
  if (!parser.readStyles()) return out;
  ShapeEdge e;
  // Damaged records end the outline with what was read.
  for (;;) {
    int r = parser.readRecord(&e);
    if (parser.reader().hasError() || r == ShapeParser::kEnd) break;
    if (r != ShapeParser::kEdge) continue;
    int32_t base = parser.styleBase();
    int32_t f0 = parser.fill0Index(), f1 = parser.fill1Index();
    if (f0 == f1) continue;  // the same fill on both sides changes nothing
    Outline::Edge o;
    o.x[0] = e.start.x, o.x[1] = e.control.x, o.x[2] = e.anchor.x;
    o.y[0] = e.start.y, o.y[1] = e.control.y, o.y[2] = e.anchor.y;
    o.ymin = std::min({o.y[0], o.y[1], o.y[2]});
    o.ymax = std::max({o.y[0], o.y[1], o.y[2]});
    o.xmin = std::min({o.x[0], o.x[1], o.x[2]});
    o.fill0 = f0 ? base + f0 : 0;
    o.fill1 = f1 ? base + f1 : 0;
    o.straight = e.straight != 0;
    out->edges.push_back(o);
  }
  return out;
}

const Outline& outlineOf(const CharacterRecord* shape) {
  auto& cached = const_cast<CharacterRecord*>(shape)->definition.hitOutline;
  if (!cached) cached = readOutline(shape);
  return *static_cast<const Outline*>(cached.get());
}

// The crossings of one y-monotone piece of the curve between t0 and t1
// with the ray left of p: +1 going down, -1 going up, 0 for none. Spans
// are half open (the lower y counts, the upper does not), so a vertex
// shared by two pieces is counted once.
int crossing(const double y[3], const double x[3], double t0, double t1, double px, double py) {
  auto at = [](const double v[3], double t) { return (1 - t) * (1 - t) * v[0] + 2 * t * (1 - t) * v[1] + t * t * v[2]; };
  double ya = at(y, t0), yb = at(y, t1);
  if (ya == yb) return 0;
  int dir = yb > ya ? 1 : -1;
  if (dir > 0 ? !(py >= ya && py < yb) : !(py >= yb && py < ya)) return 0;
  // Solve y(t) = py on [t0, t1].
  double A = y[0] - 2 * y[1] + y[2], B = 2 * (y[1] - y[0]), C = y[0] - py;
  double t;
  if (std::fabs(A) < 1e-12) {
    t = -C / B;
  } else {
    double disc = std::max(0.0, B * B - 4 * A * C);
    double s = std::sqrt(disc);
    // The stable pair of roots; take the one inside the piece.
    double q = -0.5 * (B + (B >= 0 ? s : -s));
    double r1 = q / A, r2 = q != 0 ? C / q : r1;
    double lo = t0 - 1e-9, hi = t1 + 1e-9;
    t = (r1 >= lo && r1 <= hi) ? r1 : r2;
  }
  t = std::min(std::max(t, t0), t1);
  return at(x, t) < px ? dir : 0;
}

// Adds the crossings of `e` to the counters of its two fills.
void countEdge(const Outline::Edge& e, double px, double py, FillCounter& counter) {
  // Quick rejections: the point's row outside the curve's hull, or every x right of the point.
  if (py < e.ymin || py >= e.ymax || e.xmin >= px) return;
  double split = 1;
  double den = e.y[0] - 2 * e.y[1] + e.y[2];
  if (!e.straight && den != 0) {
    double t = (e.y[0] - e.y[1]) / den;
    if (t > 0 && t < 1) split = t;
  }
  int d = crossing(e.y, e.x, 0, split, px, py);
  if (split < 1) d += crossing(e.y, e.x, split, 1, px, py);
  if (d == 0) return;
  // fill0 lies left of the edge's direction, fill1 right of it.
  counter.add(e.fill0, d);
  counter.add(e.fill1, -d);
}

// The nearest end point of the shape's edges to `p` (stage twips) through
// `m`; points on `p` itself are passed over. False when there are none.
bool nearestOutlineVertex(const CharacterRecord* shape, const FixedMatrix& m, SPOINT p, SPOINT& out) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  double best = -1;
  auto consider = [&](double x, double y) {
    double sx = v[0] * x + v[2] * y + v[4], sy = v[1] * x + v[3] * y + v[5];
    double dx = sx - p.x, dy = sy - p.y, d = dx * dx + dy * dy;
    if (d == 0 || !std::isfinite(d) || (best >= 0 && d >= best)) return;
    best = d;
    out = SPOINT{int32_t(std::lround(std::clamp(sx, -2e9, 2e9))), int32_t(std::lround(std::clamp(sy, -2e9, 2e9)))};
  };
  for (const Outline::Edge& e : outlineOf(shape).edges) {
    consider(e.x[0], e.y[0]);
    consider(e.x[2], e.y[2]);
  }
  return best >= 0;
}

uint8_t mouseFlagsOf(DisplayNode* node) {
  return node->scriptObject() ? NodeScriptHooks::current().mouseFlags(node) : uint8_t(mouseflag::kEnabled | mouseflag::kChildren);
}

bool visible(const DisplayNode* n) { return n->hasFlag(nodeflag::kVisible); }

bool isShapeTag(uint16_t code) { return code == 2 || code == 22 || code == 32 || code == 83; }

// The stage point of the test running now. Below a 3D node the test's
// point lies in that node's plane; a 3D node further down takes the view
// ray through the stage point onto its own plane.
thread_local const SPOINT* gStagePoint = nullptr;

class StagePointScope {
 public:
  explicit StagePointScope(SPOINT p) : saved_(gStagePoint), point_(p) { gStagePoint = &point_; }
  ~StagePointScope() { gStagePoint = saved_; }
  StagePointScope(const StagePointScope&) = delete;
  StagePointScope& operator=(const StagePointScope&) = delete;

 private:
  const SPOINT* saved_;
  SPOINT point_;
};

int32_t planeTwips(double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1073741823.0, 1073741823.0)); }

// `p` back through `m`; false for a singular matrix.
bool toOwnSpace(const FixedMatrix& m, SPOINT p, double* x, double* y) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  double det = v[0] * v[3] - v[1] * v[2];
  if (det == 0 || !std::isfinite(det)) return false;
  double dx = p.x - v[4], dy = p.y - v[5];
  *x = (v[3] * dx - v[2] * dy) / det, *y = (v[0] * dy - v[1] * dx) / det;
  return true;
}

// The scroll rectangle the frame drew a node with: its box (from the
// node's origin, in its own twips) clips what lies below the node, and the
// content is drawn moved back by the scroll position.
bool scrollOf(const DisplayNode* node, DrawnScroll* out) { return drawnScrollOf(node, out); }

// Whether the box holds `p`; `m` maps the node's space to the point's.
// Half open, as the rasteriser covers the box's pixels.
bool insideScrollBox(const DrawnScroll& s, const FixedMatrix& m, SPOINT p) {
  double x, y;
  if (!toOwnSpace(m, p, &x, &y)) return false;
  SRECT box = scrollBox(s);
  return x >= box.xmin && x < box.xmax && y >= box.ymin && y < box.ymax;
}

// The matrix the node's content and children are drawn with.
FixedMatrix scrolledMatrix(const DrawnScroll& s, const FixedMatrix& m) {
  FixedMatrix scroll;
  FixedMatrix::setTranslation(-s.x, -s.y, scroll, m.mode);
  return concatMatrices(scroll, m);
}

// Content is hit where it is drawn: nothing below a scrolled node outside
// its box, and inside it `m` (the node's space to the point's) becomes the
// matrix its content and children are drawn with. False when the box does
// not hold the point.
bool throughScroll(const DisplayNode* node, FixedMatrix* m, SPOINT p) {
  DrawnScroll s;
  if (!scrollOf(node, &s)) return true;
  if (!insideScrollBox(s, *m, p)) return false;
  *m = scrolledMatrix(s, *m);
  return true;
}

bool subtreeHit(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility, int depth,
                HitCandidate* candidate = nullptr);
bool contentHit(const DisplayNode* node, const FixedMatrix& m, SPOINT p, HitCandidate* candidate);

// The winding of a clip layer and its subtree at `p`: every edge with a
// fill on one side only adds its direction where it crosses the ray left
// of the point, whatever shape it belongs to.
int32_t clipWinding(const DisplayNode* clip, const FixedMatrix& parentToStage, SPOINT p, int depth) {
  struct Item {
    const DisplayNode* node;
    FixedMatrix m;
    int depth;
  };
  int32_t sum = 0;
  std::vector<Item> stack{{clip, concatMatrices(clip->matrix(), parentToStage), depth}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const CharacterRecord* c = it.node->character();
    if (c && c->kind == CharacterKind::Shape && isShapeTag(c->tagCode) && c->body && c->bodyLength > 0 &&
        c->bodyLength != 0x7FFFFFFF) {
      double v[6];
      FixedMatrix::toDoubles(v, it.m);
      double det = v[0] * v[3] - v[1] * v[2];
      if (det != 0 && std::isfinite(det)) {
        double dx = p.x - v[4], dy = p.y - v[5];
        double px = (v[3] * dx - v[2] * dy) / det, py = (v[0] * dy - v[1] * dx) / det;
        FillCounter one;
        for (const Outline::Edge& e : outlineOf(c).edges) {
          if ((e.fill0 != 0) == (e.fill1 != 0)) continue;
          FillCounter counter;
          Outline::Edge single = e;
          single.fill0 = 1;
          single.fill1 = 0;
          countEdge(single, px, py, counter);
          sum += counter.count(1);
        }
      }
    }
    if (it.depth >= kMaxSearchDepth) continue;
    for (const DisplayNode* k = it.node->firstChild(); k; k = k->nextSibling())
      stack.push_back({k, concatMatrices(k->matrix(), it.m), it.depth + 1});
  }
  return sum;
}

// Whether a clip layer holds the point: by its own content for content of
// SWF 5 and earlier, else by the winding of its whole subtree.
bool clipLayerContains(const DisplayNode* clip, const FixedMatrix& parentToStage, SPOINT p, int depth) {
  if (clip->swfVersion() <= 5) return hitTestContent(clip, concatMatrices(clip->matrix(), parentToStage), p);
  return clipWinding(clip, parentToStage, p, depth) != 0;
}

bool startInPlane(const DisplayNode* node, FixedMatrix* parentToStage, SPOINT* p);

// The mask of a masked node (not of a node that is itself a mask) must hold
// the point: the stage point, wherever the mask lies.
bool passesMask(const DisplayNode* node, SPOINT p, int depth) {
  if (node->hasFlag(nodeflag::kIsMask)) return true;
  const DisplayNode* mask = node->maskNode();
  if (!mask) return true;
  SPOINT at = gStagePoint ? *gStagePoint : p;
  FixedMatrix m;
  drawnParentMatrix(mask, at, false, &m);
  return startInPlane(mask, &m, &at) && subtreeHit(mask, m, at, true, depth + 1);
}

// The children of `node` in list order; a clip layer hides the siblings up
// to its clip depth where the point is outside it. Calls `visit` for each
// child the point may reach; stops when it answers true.
template <class Visit>
bool forReachableChildren(const DisplayNode* node, const FixedMatrix& m, SPOINT p, int depth, Visit&& visit) {
  const DisplayNode* c = node->firstChild();
  while (c) {
    uint16_t clipDepth = c->instance().clipDepth;
    if (clipDepth != 0) {
      // The clip's shape, whatever its visibility, decides for the siblings it clips.
      bool inside = clipLayerContains(c, m, p, depth + 1);
      const DisplayNode* next = c->nextSibling();
      if (!inside) {
        while (next && next->depth() > 0 && next->depth() <= clipDepth) next = next->nextSibling();
      }
      c = next;
      continue;
    }
    if (visit(c)) return true;
    c = c->nextSibling();
  }
  return false;
}


// The stage point as the projection of `node` sees it: the scrolls above
// its topmost node in 3D moved what it shows.
SPOINT unscrolledForPlane(const DisplayNode* node, SPOINT p) {
  double dx, dy;
  if (!threeDScrollShift(node, &dx, &dy)) return p;
  return SPOINT{planeTwips(p.x - dx), planeTwips(p.y - dy)};
}

// A 3D node is tested in its own plane: the stage point goes through the
// projection onto it, and its content and its children are tested there
// (`m` becomes the identity of the node's space). False when the point's
// ray misses the plane or meets it where nothing shows.
bool ontoPlane(const DisplayNode* node, FixedMatrix* m, SPOINT* p) {
  if (!transform3DOf(node)) return true;
  const SPOINT stage = unscrolledForPlane(node, gStagePoint ? *gStagePoint : *p);
  double x = 0, y = 0;
  if (!stagePointTo3DLocal(node, stage.x, stage.y, &x, &y, true)) return false;
  *p = SPOINT{planeTwips(x), planeTwips(y)};
  *m = FixedMatrix{};
  return true;
}

// Where a test of `node` from the stage starts: for a node below a 3D
// node, in the plane of the nearest one (the point on it, the matrix from
// the node's parent to it); else the stage point through `parentToStage`.
// False when the point's ray misses that plane or meets it where nothing shows.
bool startInPlane(const DisplayNode* node, FixedMatrix* parentToStage, SPOINT* p) {
  if (transform3DOf(node) || !inThreeD(node)) return true;
  const DisplayNode* plane = node->parent();
  FixedMatrix m;
  for (; plane && !transform3DOf(plane); plane = plane->parent()) m = concatMatrices(m, plane->matrix());
  if (!plane) return true;
  double x = 0, y = 0;
  const SPOINT stage = unscrolledForPlane(plane, *p);
  if (!stagePointTo3DLocal(plane, stage.x, stage.y, &x, &y, true)) return false;
  *p = SPOINT{planeTwips(x), planeTwips(y)};
  // The plane's own scroll moves what lies below it, inside its box.
  FixedMatrix inPlane;
  if (!throughScroll(plane, &inPlane, *p)) return false;
  *parentToStage = concatMatrices(m, inPlane);
  return true;
}

bool subtreeHit(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility, int depth,
                HitCandidate* candidate) {
  if (depth > kMaxSearchDepth) return false;
  if (!ignoreVisibility && !visible(node)) return false;
  if (!passesMask(node, p, depth)) return false;
  FixedMatrix m = concatMatrices(node->matrix(), parentToStage);
  if (!ontoPlane(node, &m, &p) || !throughScroll(node, &m, p)) return false;
  if (contentHit(node, m, p, candidate)) return true;
  return forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
    return subtreeHit(c, m, p, ignoreVisibility, depth + 1, candidate);
  });
}

// The content test; with a candidate, content near the point offers its
// nearest outline vertex (a small object's area grows to the radius around
// its centre, a large one's does not grow).
bool contentHit(const DisplayNode* node, const FixedMatrix& m, SPOINT p, HitCandidate* candidate) {
  bool hit = hitTestContent(node, m, p);
  if (hit || !candidate) return hit;
  SRECT own = contentBounds(node, true);
  if (isEmptyRect(own)) return false;
  SRECT r;
  FixedMatrix::transformRect(m, own, r);
  int64_t gx = std::max<int64_t>(0, candidate->radius - (int64_t(r.xmax) - r.xmin) / 2);
  int64_t gy = std::max<int64_t>(0, candidate->radius - (int64_t(r.ymax) - r.ymin) / 2);
  if (p.x < r.xmin - gx || p.x > r.xmax + gx || p.y < r.ymin - gy || p.y > r.ymax + gy) return false;
  const CharacterRecord* c = node->character();
  SPOINT q;
  if (c && c->kind == CharacterKind::Shape && isShapeTag(c->tagCode)) {
    if (nearestOutlineVertex(c, m, p, q)) candidate->offer(q);
  } else {
    // Content known by its bounds: the nearest point of the rectangle.
    candidate->offer(SPOINT{std::clamp(p.x, r.xmin, r.xmax), std::clamp(p.y, r.ymin, r.ymax)});
  }
  return false;
}

bool isContainerKind(int32_t kind) {
  return kind == int32_t(CharacterKind::Sprite) || kind == int32_t(CharacterKind::LoadedMovieRoot) ||
         kind == int32_t(CharacterKind::RootTimeline) || kind < 0;
}

DisplayNode* search(DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, int depth, uint8_t parentFlags,
                    HitRecord* record);

// ---- Subtree bounds for the target search ----
// A subtree whose content lies away from the point holds no target and no
// touch candidate: the search passes over it. The bounds are kept on the
// node in its own space and made again after a change (dropHitBounds).
// Whatever may be hit outside its content is "anywhere": buttons (their hit
// states and records lie elsewhere), sprites with a hit area, grids that
// stretch their content, 3D children (projected, not mapped), and content
// whose bounds may change without the node hearing of it (text, script
// bitmaps, video).

using HitBounds = DisplayNode::HitBounds;

// Levels one making of bounds goes down; below, a subtree counts as anywhere
// (its own bounds are made when the search gets there).
constexpr int kHitBoundsLevels = 48;
// Coordinates beyond this may saturate in the tests' fixed-point arithmetic.
constexpr double kHitBoundsLimit = double(1 << 29);

bool boundedContent(const DisplayNode* node) {
  int32_t kind = node->kind();
  bool known = isContainerKind(kind) || kind == int32_t(CharacterKind::Shape) ||
               kind == int32_t(CharacterKind::MorphShape) || kind == int32_t(CharacterKind::StaticText) ||
               kind == int32_t(CharacterKind::Bitmap);
  if (!known || hasScale9Grid(node)) return false;
  return !node->scriptObject() || !NodeScriptHooks::current().hitArea(const_cast<DisplayNode*>(node));
}

double magnitude(const SRECT& r) {
  return std::max({std::fabs(double(r.xmin)), std::fabs(double(r.xmax)), std::fabs(double(r.ymin)),
                   std::fabs(double(r.ymax))});
}

// `r` through `m` in doubles: the box of its corners, rounded outward.
bool mapBox(const FixedMatrix& m, const SRECT& r, double out[4]) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  out[0] = out[2] = HUGE_VAL;
  out[1] = out[3] = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    double x = (i & 1) ? r.xmax : r.xmin, y = (i & 2) ? r.ymax : r.ymin;
    double sx = v[0] * x + v[2] * y + v[4], sy = v[1] * x + v[3] * y + v[5];
    out[0] = std::min(out[0], sx);
    out[1] = std::max(out[1], sx);
    out[2] = std::min(out[2], sy);
    out[3] = std::max(out[3], sy);
  }
  return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]) && std::isfinite(out[3]);
}

const HitBounds& hitBoundsOf(const DisplayNode* node, int levels) {
  static const HitBounds kAnywhere{emptyRect(), 0, 0, HitBounds::kAnywhere};
  HitBounds& hb = node->hitBounds();
  if (hb.state != HitBounds::kUnknown) return hb;
  if (levels > kHitBoundsLevels) return kAnywhere;
  hb.state = HitBounds::kAnywhere;
  // Nothing below a scrolled node is hit outside its box.
  if (DrawnScroll s; scrollOf(node, &s)) {
    SRECT box = scrollBox(s);
    if (magnitude(box) > kHitBoundsLimit) return hb;
    hb.box = box.xmin == box.xmax || box.ymin == box.ymax ? emptyRect() : box;
    hb.reach = magnitude(box);
    hb.levels = 1;
    hb.state = HitBounds::kBounded;
    return hb;
  }
  if (!boundedContent(node)) return hb;
  SRECT box = contentBounds(node, true);
  double reach = isEmptyRect(box) ? 0 : magnitude(box), below = 0;
  int32_t height = 0;
  for (const DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) {
    if (transform3DOf(c)) return hb;
    const HitBounds& k = hitBoundsOf(c, levels + 1);
    if (k.state != HitBounds::kBounded) return hb;
    below = std::max(below, k.reach);
    height = std::max(height, k.levels);
    if (isEmptyRect(k.box)) continue;
    double d[4];
    if (!mapBox(c->matrix(), k.box, d)) return hb;
    if (std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3])}) > kHitBoundsLimit) return hb;
    mergeRect(box, SRECT{int32_t(std::floor(d[0])), int32_t(std::ceil(d[1])), int32_t(std::floor(d[2])),
                         int32_t(std::ceil(d[3]))});
    reach = std::max(reach, magnitude(box));
  }
  if (!isEmptyRect(box) && magnitude(box) > kHitBoundsLimit) return hb;
  hb.box = box;
  hb.reach = reach + below;
  hb.levels = height + 1;
  hb.state = HitBounds::kBounded;
  return hb;
}

// Whether nothing of the node's subtree can be hit at `p` (or offer a touch
// candidate within `radius` of it); `m` maps the node's own space to the
// point's. The margin covers the rounding of the matrices the tests
// concatenate level by level.
bool awayFromPoint(const DisplayNode* node, const FixedMatrix& m, SPOINT p, int32_t radius) {
  const HitBounds& hb = hitBoundsOf(node, 0);
  if (hb.state != HitBounds::kBounded) return false;
  if (isEmptyRect(hb.box)) return true;
  double d[4];
  if (!mapBox(m, hb.box, d)) return false;
  double stage = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3])}) +
                 std::fabs(double(m.tx)) + std::fabs(double(m.ty));
  double margin = 8 + 2.0 * hb.levels + hb.reach / 4096 + stage / 16384 + radius;
  return p.x < d[0] - margin || p.x > d[1] + margin || p.y < d[2] - margin || p.y > d[3] + margin;
}

// Set while the reference search runs: every child is searched bottom up.
thread_local bool gFullWalk = false;

// The topmost child target: later children lie above earlier ones. A
// search without a touch record has no other outcome than its target, so
// the children the point may reach are searched top down and the first
// target ends it; a touch record hears every child's candidate in order.
DisplayNode* searchChildren(DisplayNode* node, const FixedMatrix& m, SPOINT p, int depth, uint8_t flags,
                            HitRecord* record) {
  DisplayNode* found = nullptr;
  if (record || gFullWalk) {
    forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
      if (DisplayNode* t = search(const_cast<DisplayNode*>(c), m, p, depth + 1, flags, record)) found = t;
      return false;
    });
    return found;
  }
  constexpr size_t kInline = 64;
  const DisplayNode* inlineReach[kInline];
  std::vector<const DisplayNode*> more;
  size_t count = 0;
  forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
    if (count < kInline) {
      inlineReach[count] = c;
    } else {
      if (more.empty()) more.assign(inlineReach, inlineReach + kInline);
      more.push_back(c);
    }
    ++count;
    return false;
  });
  const DisplayNode* const* reach = count <= kInline ? inlineReach : more.data();
  for (size_t i = count; i-- > 0;) {
    if (DisplayNode* t = search(const_cast<DisplayNode*>(reach[i]), m, p, depth + 1, flags, nullptr)) return t;
  }
  return nullptr;
}

// `target` is hit when its subtree is; a miss offers the candidate nearest to the point.
bool hitOrOffer(DisplayNode* target, const DisplayNode* tested, const FixedMatrix& parentToStage, SPOINT p,
                bool ignoreVisibility, int depth, HitRecord* record) {
  if (!record) return subtreeHit(tested, parentToStage, p, ignoreVisibility, depth);
  HitCandidate c;
  c.point = p;
  c.radius = c.distance = record->maxRadius;
  if (subtreeHit(tested, parentToStage, p, ignoreVisibility, depth, &c)) return true;
  if (c.distance < c.radius) record->offer(target, c);
  return false;
}

// A button without a script object is hit through the records of its hit
// state, whatever state it shows: each record's character is tested as a
// node of its own (made for the test and torn down after it) through the
// record's matrix. Damaged records end the test with those read.
bool buttonRecordsHit(DisplayNode* button, const FixedMatrix& m, SPOINT p, HitRecord* record) {
  const CharacterRecord* character = button->character();
  std::vector<ButtonRecordEntry> records;
  readButtonRecords(character, records);
  SwfContent* movie = character ? character->movie : nullptr;
  for (const ButtonRecordEntry& r : records) {
    if (!(r.flags & ButtonRecordEntry::kHitTest)) continue;
    CharacterRecord* c = movie ? movie->findCharacter(r.characterId) : nullptr;
    if (!c || c == character) continue;
    DisplayNode* probe[1] = {DisplayNode::create(button->gc(), c)};
    CollectorRoot hold(button->gc(), probe, sizeof probe);
    probe[0]->setTimeline(button->timeline(), false);
    probe[0]->setDepth(button->depth() + r.depth);
    HitCandidate candidate;
    candidate.point = p;
    candidate.radius = candidate.distance = record ? record->maxRadius : 0;
    bool hit = contentHit(probe[0], concatMatrices(r.matrix, m), p, record ? &candidate : nullptr);
    probe[0]->tearDown();
    if (hit) return true;
    if (record && candidate.distance < candidate.radius) record->offer(button, candidate);
  }
  return false;
}

DisplayNode* search(DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, int depth, uint8_t parentFlags,
                    HitRecord* record) {
  int32_t kind = node->kind();
  // Shapes, bitmaps, static text and the rest are no targets themselves,
  // nor is anything below them: nothing to map or test.
  if (!gFullWalk && kind != int32_t(CharacterKind::Button) && kind != int32_t(CharacterKind::EditText) &&
      !isContainerKind(kind))
    return nullptr;
  if (depth > kMaxSearchDepth || !visible(node)) return nullptr;
  FixedMatrix m = concatMatrices(node->matrix(), parentToStage);
  // The node's own subtree test below maps a 3D node itself: it takes the stage point.
  const SPOINT stagePoint = p;
  if (!ontoPlane(node, &m, &p)) return nullptr;
  // A subtree away from the point is passed over before its mask is tested.
  if (!gFullWalk && isContainerKind(kind) && awayFromPoint(node, m, p, record ? record->maxRadius : 0)) return nullptr;
  if (!throughScroll(node, &m, p)) return nullptr;
  if (!passesMask(node, stagePoint, depth)) return nullptr;
  uint8_t flags = mouseFlagsOf(node);
  bool parentLetsIn = (parentFlags & mouseflag::kChildren) != 0;
  // A script button has no character; its hit state, like a timeline button's records, lies in the button's
  // space (it is not on the display list, so it has no place of its own to be tested at).
  bool button = kind == int32_t(CharacterKind::Button) ||
                (kind < 0 && node->scriptObject() && NodeScriptHooks::current().scriptButton(node));
  if (button) {
    if (!(flags & mouseflag::kEnabled) || !parentLetsIn) return nullptr;
    // The hit state decides, shown or not: a script button's hitTestState,
    // a timeline button's hit-state records.
    if (!node->scriptObject()) return buttonRecordsHit(node, m, p, record) ? node : nullptr;
    DisplayNode* hitState = NodeScriptHooks::current().hitArea(node);
    return hitState && hitOrOffer(node, hitState, m, p, true, depth + 1, record) ? node : nullptr;
  }
  if (kind == int32_t(CharacterKind::EditText)) {
    if (!(flags & mouseflag::kEnabled) || !parentLetsIn) return nullptr;
    return hitTestContent(node, m, p) ? node : nullptr;
  }
  if (isContainerKind(kind)) {
    if (!parentLetsIn) return nullptr;
    if (flags & mouseflag::kChildren) {
      if (DisplayNode* t = searchChildren(node, m, p, depth, flags, record)) return t;
    }
    if (!(flags & mouseflag::kEnabled)) return nullptr;
    // A sprite is the target when its content or a child's content is hit,
    // or, with a hit area, when that is.
    DisplayNode* area = node->scriptObject() ? NodeScriptHooks::current().hitArea(node) : nullptr;
    if (area) {
      SPOINT at = gStagePoint ? *gStagePoint : p;
      FixedMatrix toArea;
      drawnParentMatrix(area, at, false, &toArea);
      return startInPlane(area, &toArea, &at) && hitOrOffer(node, area, toArea, at, true, depth + 1, record) ? node
                                                                                                          : nullptr;
    }
    return hitOrOffer(node, node, parentToStage, stagePoint, false, depth, record) ? node : nullptr;
  }
  // Shapes, bitmaps, static text and the rest are no targets themselves.
  return nullptr;
}

}  // namespace

namespace {

bool hasOutline(const CharacterRecord* shape) {
  return shape && shape->kind == CharacterKind::Shape && shape->body && shape->bodyLength > 0 &&
         shape->bodyLength != 0x7FFFFFFF;
}

// Whether the shape's fills hold (px, py), in its own twips.
bool outlineContains(const CharacterRecord* shape, double px, double py) {
  const Outline& outline = outlineOf(shape);
  FillCounter counter;
  for (const Outline::Edge& e : outline.edges) countEdge(e, px, py, counter);
  return counter.inside(outline.winding);
}

}  // namespace

bool shapeContainsPoint(const CharacterRecord* shape, const FixedMatrix& m, SPOINT p) {
  if (!hasOutline(shape)) return false;
  // The point into the shape's own twips; a singular matrix hits nothing.
  double px, py;
  return toOwnSpace(m, p, &px, &py) && outlineContains(shape, px, py);
}

bool hitTestContent(const DisplayNode* node, const FixedMatrix& m, SPOINT p) {
  SRECT own = contentBounds(node, true);
  if (isEmptyRect(own)) return false;
  // Through a scaling grid the content lies where the grid stretched it.
  Scale9Mapping grid;
  const Scale9Mapping* s9 = hasScale9Grid(node) ? scale9ForNode(node, m, grid) : nullptr;
  SRECT mapped;
  if (s9) {
    mapped = s9->mapRect(own);
  } else {
    FixedMatrix::transformRect(m, own, mapped);
  }
  if (!rectContains(mapped, p)) return false;
  const CharacterRecord* c = node->character();
  if (c && c->kind == CharacterKind::Shape && isShapeTag(c->tagCode)) {
    if (!s9) return shapeContainsPoint(c, m, p);
    double px, py;
    return hasOutline(c) && s9->unmapPoint(p.x, p.y, px, py) && outlineContains(c, px, py);
  }
  return true;
}

bool hitTestSubtree(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility) {
  if (!node) return false;
  StagePointScope scope(p);
  FixedMatrix m = parentToStage;
  return startInPlane(node, &m, &p) && subtreeHit(node, m, p, ignoreVisibility, 0);
}

namespace {

bool collectWalk(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility, int depth,
                 std::vector<DisplayNode*>& out) {
  if (depth > kMaxSearchDepth) return false;
  if (!ignoreVisibility && !visible(node)) return false;
  if (!passesMask(node, p, depth)) return false;
  FixedMatrix m = concatMatrices(node->matrix(), parentToStage);
  if (!ontoPlane(node, &m, &p) || !throughScroll(node, &m, p)) return false;
  bool any = false;
  if (hitTestContent(node, m, p)) {
    out.push_back(const_cast<DisplayNode*>(node));
    any = true;
  }
  forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
    any |= collectWalk(c, m, p, ignoreVisibility, depth + 1, out);
    return false;
  });
  return any;
}

}  // namespace

bool collectHits(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility,
                 std::vector<DisplayNode*>& collect) {
  if (!node) return false;
  StagePointScope scope(p);
  FixedMatrix m = parentToStage;
  return startInPlane(node, &m, &p) && collectWalk(node, m, p, ignoreVisibility, 0, collect);
}

bool hasScrolledAncestor(const DisplayNode* node) {
  for (const DisplayNode* a = node ? node->parent() : nullptr; a; a = a->parent())
    if (DrawnScroll s; scrollOf(a, &s)) return true;
  return false;
}

bool drawnParentMatrix(const DisplayNode* node, SPOINT p, bool clipped, FixedMatrix* out) {
  std::vector<const DisplayNode*> chain;
  for (const DisplayNode* a = node ? node->parent() : nullptr; a; a = a->parent()) chain.push_back(a);
  FixedMatrix m;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    m = concatMatrices((*it)->matrix(), m);
    DrawnScroll s;
    if (!scrollOf(*it, &s)) continue;
    if (clipped && !insideScrollBox(s, m, p)) return false;
    m = scrolledMatrix(s, m);
  }
  *out = m;
  return true;
}

bool threeDScrollShift(const DisplayNode* node, double* dx, double* dy) {
  *dx = *dy = 0;
  const DisplayNode* top = nullptr;
  int depth = 0;
  for (const DisplayNode* a = node; a && depth <= kMaxSearchDepth; a = a->parent(), ++depth)
    if (transform3DOf(a)) top = a;
  if (!top || !hasScrolledAncestor(top)) return false;
  FixedMatrix drawn;
  if (!drawnParentMatrix(top, SPOINT{}, false, &drawn)) return false;
  const FixedMatrix plain = parentMatrix(top);
  *dx = double(drawn.tx) - double(plain.tx), *dy = double(drawn.ty) - double(plain.ty);
  return true;
}

FixedMatrix drawnConcatenatedMatrix(const DisplayNode* node) {
  if (!node) return FixedMatrix{};
  // Without a scrolled ancestor the plain product, rounded as it always was.
  if (!hasScrolledAncestor(node)) return concatenatedMatrix(node);
  FixedMatrix m;
  drawnParentMatrix(node, SPOINT{}, false, &m);
  return concatMatrices(node->matrix(), m);
}

bool hitTestPoint(const DisplayNode* node, SPOINT stagePoint, bool shapeFlag) {
  if (!node) return false;
  // In 3D: the box the projection shows of the node's subtree, where the
  // scrolls above it move it and inside their boxes.
  if (!shapeFlag && inThreeD(node)) {
    const DisplayNode* top = node;
    for (const DisplayNode* a = node->parent(); a; a = a->parent())
      if (transform3DOf(a)) top = a;
    FixedMatrix m;
    if (!drawnParentMatrix(top, stagePoint, true, &m)) return false;
    return rectContains(projectedSubtreeBounds(node, false), unscrolledForPlane(node, stagePoint));
  }
  FixedMatrix m;
  if (!drawnParentMatrix(node, stagePoint, true, &m)) return false;
  if (shapeFlag) return hitTestSubtree(node, m, stagePoint, false);
  return rectContains(shownBoundsWalk(node, concatMatrices(node->matrix(), m), false), stagePoint);
}

void HitCandidate::offer(SPOINT q) {
  int64_t dx = std::llabs(int64_t(q.x) - point.x), dy = std::llabs(int64_t(q.y) - point.y);
  if (dx >= distance || dy >= distance) return;
  int32_t length = fixedVectorLength(SPOINT{int32_t(dx), int32_t(dy)});
  if (length < distance) {
    distance = length;
    nearest = q;
  }
}

void HitRecord::init(SPOINT p, int32_t rx, int32_t ry, const SRECT& inside) {
  point = p;
  radiusX = rx;
  radiusY = ry;
  area = inside;
  maxRadius = distance = std::max(rx, ry);
  target = nullptr;
}

void HitRecord::offer(DisplayNode* node, const HitCandidate& c) {
  if (distance <= 0 || c.distance >= distance) return;
  if (c.nearest.x < area.xmin || c.nearest.x > area.xmax || c.nearest.y < area.ymin || c.nearest.y > area.ymax) return;
  target = node;
  candidatePoint = c.nearest;
  distance = c.distance;
}

DisplayNode* findInteractiveTarget(DisplayNode* stage, SPOINT stagePoint, HitRecord* record) {
  if (!stage || !visible(stage)) return nullptr;
  uint8_t flags = mouseFlagsOf(stage);
  if (!(flags & mouseflag::kChildren)) return nullptr;
  StagePointScope scope(stagePoint);
  return searchChildren(stage, concatenatedMatrix(stage), stagePoint, 0, flags, record);
}

DisplayNode* findInteractiveTargetByFullWalk(DisplayNode* stage, SPOINT stagePoint, HitRecord* record) {
  bool saved = gFullWalk;
  gFullWalk = true;
  DisplayNode* found = findInteractiveTarget(stage, stagePoint, record);
  gFullWalk = saved;
  return found;
}

namespace {

// Whether `a` is drawn after (above) `b`: a descendant is above its
// ancestor, otherwise the later of the two branches below their common ancestor.
bool drawnAbove(const DisplayNode* a, const DisplayNode* b) {
  if (isDescendantOf(a, b)) return a != b;
  if (isDescendantOf(b, a)) return false;
  std::vector<const DisplayNode*> pa, pb;
  for (const DisplayNode* n = a; n; n = n->parent()) pa.push_back(n);
  for (const DisplayNode* n = b; n; n = n->parent()) pb.push_back(n);
  size_t i = pa.size(), j = pb.size();
  while (i > 0 && j > 0 && pa[i - 1] == pb[j - 1]) --i, --j;
  if (i == 0 || j == 0 || i == pa.size()) return false;  // separate trees
  for (const DisplayNode* s = pb[j - 1]; s; s = s->nextSibling())
    if (s == pa[i - 1]) return true;
  return false;
}

int64_t areaOf(const SRECT& r) { return isEmptyRect(r) ? 0 : (int64_t(r.xmax) - r.xmin) * (int64_t(r.ymax) - r.ymin); }

}  // namespace

DisplayNode* touchTarget(DisplayNode* stage, SPOINT stagePoint, int32_t radiusX, int32_t radiusY, const SRECT& area,
                         int32_t closeEnough, int32_t swfVersion) {
  HitRecord record;
  record.init(stagePoint, radiusX, radiusY, area);
  DisplayNode* exact = findInteractiveTarget(stage, stagePoint, &record);
  DisplayNode* nearby = record.target;
  if (!exact || !nearby || nearby == exact) return exact ? exact : nearby;
  SRECT e = nodeBounds(exact, true, false), n = nodeBounds(nearby, true, false);
  bool inside = !isEmptyRect(n) && n.xmin >= e.xmin && n.xmax <= e.xmax && n.ymin >= e.ymin && n.ymax <= e.ymax;
  if (record.distance < closeEnough && areaOf(e) > 20 * areaOf(n) && inside &&
      (swfVersion <= 16 || !drawnAbove(exact, nearby)))
    return nearby;
  return exact;
}

}  // namespace qz
