#include "display/render/HitTest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"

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

uint8_t mouseFlagsOf(DisplayNode* node) {
  return node->scriptObject() ? NodeScriptHooks::current().mouseFlags(node) : uint8_t(mouseflag::kEnabled | mouseflag::kChildren);
}

bool visible(const DisplayNode* n) { return n->hasFlag(nodeflag::kVisible); }

bool isShapeTag(uint16_t code) { return code == 2 || code == 22 || code == 32 || code == 83; }

bool subtreeHit(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility, int depth);

// The mask of a masked node (not of a node that is itself a mask) must hold the point.
bool passesMask(const DisplayNode* node, SPOINT p, int depth) {
  if (node->hasFlag(nodeflag::kIsMask)) return true;
  const DisplayNode* mask = node->maskNode();
  if (!mask) return true;
  return subtreeHit(mask, parentMatrix(mask), p, true, depth + 1);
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
      bool inside = subtreeHit(c, m, p, true, depth + 1);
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

bool subtreeHit(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility, int depth) {
  if (depth > kMaxSearchDepth) return false;
  if (!ignoreVisibility && !visible(node)) return false;
  if (!passesMask(node, p, depth)) return false;
  FixedMatrix m = concatMatrices(node->matrix(), parentToStage);
  if (hitTestContent(node, m, p)) return true;
  return forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
    return subtreeHit(c, m, p, ignoreVisibility, depth + 1);
  });
}

bool isContainerKind(int32_t kind) {
  return kind == int32_t(CharacterKind::Sprite) || kind == int32_t(CharacterKind::LoadedMovieRoot) ||
         kind == int32_t(CharacterKind::RootTimeline) || kind < 0;
}

DisplayNode* search(DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, int depth, uint8_t parentFlags);

// The topmost child target: later children lie above earlier ones.
DisplayNode* searchChildren(DisplayNode* node, const FixedMatrix& m, SPOINT p, int depth, uint8_t flags) {
  DisplayNode* found = nullptr;
  forReachableChildren(node, m, p, depth, [&](const DisplayNode* c) {
    if (DisplayNode* t = search(const_cast<DisplayNode*>(c), m, p, depth + 1, flags)) found = t;
    return false;
  });
  return found;
}

DisplayNode* search(DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, int depth, uint8_t parentFlags) {
  if (depth > kMaxSearchDepth || !visible(node) || !passesMask(node, p, depth)) return nullptr;
  FixedMatrix m = concatMatrices(node->matrix(), parentToStage);
  int32_t kind = node->kind();
  uint8_t flags = mouseFlagsOf(node);
  bool parentLetsIn = (parentFlags & mouseflag::kChildren) != 0;
  if (kind == int32_t(CharacterKind::Button)) {
    if (!(flags & mouseflag::kEnabled) || !parentLetsIn) return nullptr;
    // The hit state decides, shown or not.
    // A script button needs its hitTestState; a timeline button is hit through the states it shows.
    if (!node->scriptObject()) return subtreeHit(node, parentToStage, p, false, depth) ? node : nullptr;
    DisplayNode* hitState = NodeScriptHooks::current().hitArea(node);
    return hitState && subtreeHit(hitState, m, p, true, depth + 1) ? node : nullptr;
  }
  if (kind == int32_t(CharacterKind::EditText)) {
    if (!(flags & mouseflag::kEnabled) || !parentLetsIn) return nullptr;
    return hitTestContent(node, m, p) ? node : nullptr;
  }
  if (isContainerKind(kind)) {
    if (!parentLetsIn) return nullptr;
    if (flags & mouseflag::kChildren) {
      if (DisplayNode* t = searchChildren(node, m, p, depth, flags)) return t;
    }
    if (!(flags & mouseflag::kEnabled)) return nullptr;
    // A sprite is the target when its content or a child's content is hit,
    // or, with a hit area, when that is.
    DisplayNode* area = node->scriptObject() ? NodeScriptHooks::current().hitArea(node) : nullptr;
    if (area) return subtreeHit(area, parentMatrix(area), p, true, depth + 1) ? node : nullptr;
    return subtreeHit(node, parentToStage, p, false, depth) ? node : nullptr;
  }
  // Shapes, bitmaps, static text and the rest are no targets themselves.
  return nullptr;
}

}  // namespace

bool shapeContainsPoint(const CharacterRecord* shape, const FixedMatrix& m, SPOINT p) {
  if (!shape || shape->kind != CharacterKind::Shape || !shape->body || shape->bodyLength <= 0 ||
      shape->bodyLength == 0x7FFFFFFF) {
    return false;
  }
  // The point into the shape's own twips; a singular matrix hits nothing.
  double v[6];
  FixedMatrix::toDoubles(v, m);
  double det = v[0] * v[3] - v[1] * v[2];
  if (det == 0 || !std::isfinite(det)) return false;
  double dx = p.x - v[4], dy = p.y - v[5];
  double px = (v[3] * dx - v[2] * dy) / det, py = (v[0] * dy - v[1] * dx) / det;
  const Outline& outline = outlineOf(shape);
  FillCounter counter;
  for (const Outline::Edge& e : outline.edges) countEdge(e, px, py, counter);
  return counter.inside(outline.winding);
}

bool hitTestContent(const DisplayNode* node, const FixedMatrix& m, SPOINT p) {
  SRECT own = contentBounds(node, true);
  if (isEmptyRect(own)) return false;
  SRECT mapped;
  FixedMatrix::transformRect(m, own, mapped);
  if (!rectContains(mapped, p)) return false;
  const CharacterRecord* c = node->character();
  if (c && c->kind == CharacterKind::Shape && isShapeTag(c->tagCode)) return shapeContainsPoint(c, m, p);
  return true;
}

bool hitTestSubtree(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility) {
  return node && subtreeHit(node, parentToStage, p, ignoreVisibility, 0);
}

bool hitTestPoint(const DisplayNode* node, SPOINT stagePoint, bool shapeFlag) {
  if (!node) return false;
  if (shapeFlag) return hitTestSubtree(node, parentMatrix(node), stagePoint, false);
  return rectContains(nodeBounds(node, true, false), stagePoint);
}

DisplayNode* findInteractiveTarget(DisplayNode* stage, SPOINT stagePoint) {
  if (!stage || !visible(stage)) return nullptr;
  uint8_t flags = mouseFlagsOf(stage);
  if (!(flags & mouseflag::kChildren)) return nullptr;
  return searchChildren(stage, concatenatedMatrix(stage), stagePoint, 0, flags);
}

}  // namespace qz
