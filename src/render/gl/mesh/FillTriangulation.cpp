#include "render/gl/mesh/FillTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <queue>

#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

namespace {

int64_t curvatureTerm(const EdgeRecord& e) {
  return e.straight() ? 0 : int64_t(e.y0) + e.y1 - 2 * int64_t(e.cy);
}

// Steps 4 and 5 of the event order: slope, then curvature.
int compareDirection(int32_t pdx, int32_t pdy, const EdgeRecord& pe, int32_t ndx, int32_t ndy,
                     const EdgeRecord& ne) {
  auto norm = [](int64_t& dx, int64_t& dy) {
    if (dx == 0 && dy == 0) dy = 1;
    if (dx < 0) dx = -dx, dy = -dy;
  };
  int64_t px = pdx, py = pdy, nx = ndx, ny = ndy;
  norm(px, py);
  norm(nx, ny);
  __int128 l = (__int128)nx * py, r = (__int128)px * ny;
  if (l < r) return -1;
  if (l > r) return 1;
  if (l == 0 && r == 0 && py != ny) return py < ny ? -1 : 1;
  int64_t cp = curvatureTerm(pe), cn = curvatureTerm(ne);
  return cp < cn ? -1 : (cp > cn ? 1 : 0);
}

// The integer twip column of a sweep position. NOTE: rounded down, not
// towards zero: left of the origin truncation would end a slab after the
// event that closes it, past a crossing still to be handled.
int32_t column(float x) { return int32_t(std::floor(x)); }

// y of a monotone edge at a fractional x, in double: the order of two edges
// just after a crossing, which whole-twip queries cannot tell.
double edgeYAt(const EdgeRecord& e, double x) {
  if (x <= e.x0) return e.y0;
  if (x >= e.x1) return e.y1;
  if (e.straight()) return e.y0 + (x - e.x0) * (double(e.y1) - e.y0) / (double(e.x1) - e.x0);
  // x(t) = a t² + b t + x0 with t in [0, 1], monotone.
  double a = double(e.x0) - 2.0 * e.cx + e.x1, b = 2.0 * (double(e.cx) - e.x0), c = double(e.x0) - x;
  double t;
  if (std::fabs(a) < 1e-12) {
    t = b != 0 ? -c / b : 0;
  } else {
    double disc = std::max(0.0, b * b - 4 * a * c);
    double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    double t0 = q / a, t1 = q != 0 ? c / q : t0;
    t = (t0 >= -1e-9 && t0 <= 1 + 1e-9) ? t0 : t1;
  }
  t = std::clamp(t, 0.0, 1.0);
  double u = 1 - t;
  return u * u * e.y0 + 2 * t * u * e.cy + t * t * e.y1;
}

// How far behind the sweep position a crossing still counts as at it.
constexpr float kCrossingSlack = 0.01f;

struct ActiveEntry {
  int32_t yLeft, yRight, yMid, dx, dy;
  SweepEvent event;
  int32_t edge;
  double midF = 0, rightF = 0;  ///< yMid and yRight exactly, for the re-sort.
  int32_t crossedWith = -1;    ///< The edge it last swapped with at a crossing,
  float crossedAt = 0;         ///< and where.
};

class Sweep {
 public:
  Sweep(FillRecord& record, const std::vector<EdgeRecord>& edges) : record_(record), edges_(edges) {}
  void run();

 private:
  struct Later {
    const std::vector<EdgeRecord>* edges;
    bool operator()(const SweepEvent& a, const SweepEvent& b) const { return compareSweepEvents(b, a, *edges); }
  };
  void closeSlab(float eventX);
  void resort(float eventX);
  void emitTrapezoids(int32_t g, int32_t h);
  void link(size_t first);
  void testPair(size_t lower, size_t upper, bool atHorizon = true);
  int findEntry(int32_t edge) const;
  void insertStart(const SweepEvent& ev);
  bool abovePastCrossing(const SweepEvent& ev);
  /// y of edge A less that of edge B just past x: halfway to the first of
  /// their ends or crossings beyond it; 0 when there is no room.
  double gapPast(int32_t a, int32_t b, double x);
  const IntersectionSlot& intersections(int32_t a, int32_t b);

  FillRecord& record_;
  const std::vector<EdgeRecord>& edges_;
  std::priority_queue<SweepEvent, std::vector<SweepEvent>, Later> heap_{Later{&edges_}};
  std::vector<ActiveEntry> active_;
  float sweepX_ = 0;
  float horizon_ = 0;  ///< Crossings at or before it are behind the sweep.
  size_t prevSlabFirst_ = 0, prevSlabEnd_ = 0;  ///< The previous slab's trapezoids.
  /// Pairs swapped at a crossing at swappedAt_: each swaps there once. Three curves through one point,
  /// each pair judged by where it runs just after, may order the three in a ring that swapped forever.
  std::vector<std::pair<int32_t, int32_t>> swappedHere_;
  float swappedAt_ = 0;
};

const IntersectionSlot& Sweep::intersections(int32_t a, int32_t b) {
  if (b < a) std::swap(a, b);
  uint32_t h = (uint32_t(a) * 31u + uint32_t(b) * 17u) & 15u;
  IntersectionSlot& slot = record_.intersectionCache[h];
  if (slot.edgeA != a || slot.edgeB != b) {
    slot.edgeA = a, slot.edgeB = b;
    slot.count = intersectEdges(edges_[size_t(a)], edges_[size_t(b)], slot.points);
  }
  return slot;
}

void Sweep::testPair(size_t lower, size_t upper, bool atHorizon) {
  if (upper >= active_.size() || lower >= active_.size()) return;
  int32_t ea = active_[lower].edge, eb = active_[upper].edge;
  const IntersectionSlot& slot = intersections(ea, eb);
  // NOTE: a crossing at the sweep position is scheduled as well, and one a
  // hair behind it (crossings of nearly vertical curves come out a few
  // thousandths of a twip apart): where three edges meet in one point, the
  // second pair becomes neighbours only after the first pair's swap there.
  // The event itself swaps only pairs still in the order before the
  // crossing, so one found again after its swap is harmless.
  for (int32_t i = 0; i < slot.count; ++i) {
    const FPoint& p = slot.points[i];
    if (p.x > horizon_ || (atHorizon && p.x >= horizon_ - kCrossingSlack)) heap_.push(SweepEvent{p.x, int32_t(p.y), 0, -1, SweepEvent::kIntersection, ea, eb});
    if (p.x > horizon_) return;
  }
}

double Sweep::gapPast(int32_t a, int32_t b, double x) {
  const EdgeRecord& ea = edges_[size_t(a)];
  const EdgeRecord& eb = edges_[size_t(b)];
  double until = std::min(ea.x1, eb.x1);
  const IntersectionSlot& slot = intersections(a, b);
  for (int32_t k = 0; k < slot.count; ++k)
    if (double(slot.points[k].x) > x + 0.25 && double(slot.points[k].x) < until) until = slot.points[k].x;
  if (!(until > x)) return 0;
  double probe = (x + until) / 2;
  return edgeYAt(ea, probe) - edgeYAt(eb, probe);
}

bool Sweep::abovePastCrossing(const SweepEvent& ev) { return gapPast(ev.edgeA, ev.edgeB, ev.x) > 0; }

int Sweep::findEntry(int32_t edge) const {
  for (size_t i = 0; i < active_.size(); ++i)
    if (active_[i].edge == edge) return int(i);
  return -1;
}

void Sweep::insertStart(const SweepEvent& ev) {
  const EdgeRecord& ne = edges_[size_t(ev.edgeA)];
  // NOTE: by the entries' exact y at the start, not their whole-twip y: an
  // edge starting a fraction of a twip below another was otherwise placed
  // by its direction above it, and their crossing a little later then
  // swapped them into the wrong order for the rest of the sweep.
  double x = ev.x, y = ev.y;
  auto before = [&](const ActiveEntry& a) {
    double ay = edgeYAt(edges_[size_t(a.edge)], x);
    if (ay != y) return ay < y;
    // NOTE: edges through one point are ordered by where they run just
    // after it. Their start directions are chords a sixteenth along each,
    // and two curves leaving with one tangent have chords of different
    // lengths: the longer, flatter chord may belong to the curve that runs
    // below, which then crossed the other's trapezoids until the re-sort.
    if (double gap = gapPast(a.edge, ev.edgeA, x); gap != 0) return gap < 0;
    return compareDirection(a.dx, a.dy, edges_[size_t(a.edge)], ev.dx, ev.dy, ne) < 0;
  };
  size_t lo = 0, hi = active_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (before(active_[mid]))
      lo = mid + 1;
    else
      hi = mid;
  }
  ActiveEntry entry{ev.y, ev.y, ev.y, ev.dx, ev.dy, ev, ev.edgeA};
  entry.midF = entry.rightF = ev.y;
  active_.insert(active_.begin() + std::ptrdiff_t(lo), entry);
  if (lo > 0) testPair(lo - 1, lo);
  testPair(lo, lo + 1);
}

void Sweep::resort(float eventX) {
  // NOTE: two neighbours swap only when both the slab's middle and its right
  // side (exact, not truncated to twips) have them out of order. By the middle alone, a crossing just handled
  // inside a narrow slab (whose middle rounds to before it) would be swapped
  // back and the next edge inserted would miss its true neighbour; by the
  // right side alone, y truncated to twips would flip edges that meet only
  // after the slab and cross the whole slab's trapezoid. Crossings found here
  // are behind the slab's end; only later ones become events.
  horizon_ = eventX;
  // A pair swapped at a crossing inside this slab stays as the crossing left it.
  float slabStart = float(column(sweepX_));
  auto before = [&](const ActiveEntry& a, const ActiveEntry& b) {
    if (a.crossedWith == b.edge && b.crossedWith == a.edge && a.crossedAt >= slabStart) return false;
    return a.midF < b.midF && a.rightF < b.rightF;
  };
  size_t i = 0;
  while (i + 1 < active_.size()) {
    if (before(active_[i + 1], active_[i])) {
      std::swap(active_[i], active_[i + 1]);
      if (i > 0) testPair(i - 1, i);
      testPair(i + 1, i + 2);
      i = i > 0 ? i - 1 : i + 1;
    } else {
      ++i;
    }
  }
  horizon_ = sweepX_;
}

void Sweep::emitTrapezoids(int32_t g, int32_t h) {
  auto emit = [&](const ActiveEntry& open, const ActiveEntry& close) {
    Trapezoid t{g, open.yLeft, h, open.yRight, h, close.yRight, g, close.yLeft};
    t.secondEdge = close.edge;
    t.firstEdge = open.edge;
    record_.trapezoids.push_back(t);
  };
  if (record_.evenOdd) {
    for (size_t i = 0; i + 1 < active_.size(); i += 2) emit(active_[i], active_[i + 1]);
    return;
  }
  int w = 0;
  size_t open = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    int before = w;
    w += (edges_[size_t(active_[i].edge)].flags & kEdgeWinding) ? -1 : 1;
    if (before == 0 && w != 0) open = i;
    if (before != 0 && w == 0) emit(active_[open], active_[i]);
  }
}

void Sweep::link(size_t first) {
  auto continues = [&](int32_t earlier, int32_t later) {
    if (earlier == later) return true;
    const EdgeRecord& a = edges_[size_t(earlier)];
    const EdgeRecord& b = edges_[size_t(later)];
    return a.x1 == b.x0 && a.y1 == b.y0;
  };
  for (size_t n = first; n < record_.trapezoids.size(); ++n) {
    Trapezoid& t = record_.trapezoids[n];
    // 16-bit links: past that many trapezoids each one is its own chain.
    if (n >= kNoLink || t.yFirstLeft == t.ySecondLeft) continue;
    for (size_t p = prevSlabFirst_; p < prevSlabEnd_; ++p) {
      Trapezoid& q = record_.trapezoids[p];
      if (q.nextLink != kNoLink || q.yFirstRight != t.yFirstLeft || q.ySecondRight != t.ySecondLeft) continue;
      if (!continues(q.firstEdge, t.firstEdge) || !continues(q.secondEdge, t.secondEdge)) continue;
      q.nextLink = uint16_t(n);
      t.prevLink = uint16_t(p);
      break;
    }
  }
}

void Sweep::closeSlab(float eventX) {
  int32_t g = column(sweepX_), h = column(eventX);
  // a. The entries' y at the slab's middle and right side.
  int32_t mid = column((sweepX_ + eventX) / 2);
  for (ActiveEntry& a : active_) {
    const EdgeRecord& e = edges_[size_t(a.edge)];
    a.yLeft = a.yRight;
    a.yMid = curveYAtX(e, mid);
    a.yRight = curveYAndSlopeAtX(e, h, a.dx, a.dy);
    // NOTE: exactly, not by the halving of curveYAtX, whose x steps are
    // whole twips: near a shared start two edges could come out swapped.
    a.midF = edgeYAt(e, mid);
    a.rightF = edgeYAt(e, h);
  }
  // b. Crossings the events missed.
  resort(eventX);
  // c, d. Trapezoids, linked to the previous slab's.
  size_t first = record_.trapezoids.size();
  emitTrapezoids(g, h);
  link(first);
  prevSlabFirst_ = first;
  prevSlabEnd_ = record_.trapezoids.size();
}

void Sweep::run() {
  // 1, 2. Events of every edge.
  for (uint16_t index : record_.edges) {
    const EdgeRecord& e = edges_[index];
    int32_t sdx, sdy, edx, edy;
    if (e.straight()) {
      sdx = int32_t(uint32_t(e.x1) - uint32_t(e.x0)), sdy = int32_t(uint32_t(e.y1) - uint32_t(e.y0));
      edx = -sdx, edy = -sdy;
    } else {
      startDirectionOfCurve(e, sdx, sdy);
      edx = int32_t(uint32_t(e.x1) - uint32_t(e.cx)), edy = int32_t(uint32_t(e.y1) - uint32_t(e.cy));
    }
    heap_.push(SweepEvent{float(e.x0), e.y0, sdx, sdy, SweepEvent::kStart, index, -1});
    heap_.push(SweepEvent{float(e.x1), e.y1, edx, edy, SweepEvent::kEnd, index, -1});
  }
  if (heap_.empty()) return;
  sweepX_ = heap_.top().x;
  // Crossings are pushed only ahead of the sweep, so the loop ends; the
  // bound stops a pathological input instead of hanging on it.
  size_t budget = 1000000 + 64 * record_.edges.size() * 64;
  while (!heap_.empty() && budget-- > 0) {
    SweepEvent ev = heap_.top();
    heap_.pop();
    // 3. One crossing is handled once.
    if (ev.kind == SweepEvent::kIntersection) {
      while (!heap_.empty()) {
        const SweepEvent& d = heap_.top();
        bool samePair = (d.edgeA == ev.edgeA && d.edgeB == ev.edgeB) || (d.edgeA == ev.edgeB && d.edgeB == ev.edgeA);
        if (d.kind != ev.kind || !samePair || d.x != ev.x || d.y != ev.y || d.dx != ev.dx || d.dy != ev.dy) break;
        heap_.pop();
      }
    }
    // 4. A new integer column closes the slab behind it. Events never run
    //    backwards (crossings are scheduled only ahead of the sweep).
    if (ev.x < sweepX_) ev.x = sweepX_;
    if (column(ev.x) != column(sweepX_)) closeSlab(ev.x);
    // NOTE: the sweep position follows every event, not only slab ends: a
    // crossing tested again after its swap must not be found a second time.
    sweepX_ = horizon_ = ev.x;
    // 5. The event.
    if (ev.kind == SweepEvent::kEnd) {
      int i = findEntry(ev.edgeA);
      if (i < 0) continue;
      active_.erase(active_.begin() + i);
      if (i > 0 && size_t(i) < active_.size()) testPair(size_t(i - 1), size_t(i));
    } else if (ev.kind == SweepEvent::kIntersection) {
      int i = findEntry(ev.edgeA), j = findEntry(ev.edgeB);
      if (i < 0 || j < 0 || i == j) continue;
      // NOTE: the pair is taken in list order: the same crossing found with
      // the pair the other way round (after a re-sort) was discarded above.
      if (i > j) {
        std::swap(i, j);
        std::swap(ev.edgeA, ev.edgeB);
      }
      // The pair swaps only when, between this crossing and the next thing
      // that happens to either edge, the lower lies above the upper: a
      // crossing found again after its swap, a touch, or an order the
      // insertion already got right leaves the list alone.
      if (!abovePastCrossing(ev)) {
        // Still in order: their next crossing, if any, is still to come.
        if (j == i + 1) testPair(size_t(i), size_t(j), false);
        continue;
      }
      if (swappedHere_.empty() || swappedAt_ != ev.x) {
        swappedHere_.clear();
        swappedAt_ = ev.x;
      }
      const std::pair<int32_t, int32_t> pair = std::minmax(ev.edgeA, ev.edgeB);
      if (std::find(swappedHere_.begin(), swappedHere_.end(), pair) != swappedHere_.end()) continue;
      swappedHere_.push_back(pair);
      std::swap(active_[size_t(i)], active_[size_t(j)]);
      size_t ui = size_t(i), uj = size_t(j);
      active_[ui].crossedWith = active_[uj].edge, active_[ui].crossedAt = ev.x;
      active_[uj].crossedWith = active_[ui].edge, active_[uj].crossedAt = ev.x;
      if (i + 1 != j) testPair(ui, ui + 1);
      if (i > 0 && i != j + 1) testPair(ui - 1, ui);
      if (i != j + 1) testPair(uj, uj + 1);
      if (i + 1 != j) testPair(uj - 1, uj);
      testPair(ui, uj);
    } else {
      insertStart(ev);
    }
  }
}

bool pointAfter(float px, float py, float x, float y) { return px > x || (px == x && py > y); }

}  // namespace

bool compareSweepEvents(const SweepEvent& p, const SweepEvent& n, const std::vector<EdgeRecord>& edges) {
  if (p.x != n.x) return p.x < n.x;
  if (p.y != n.y) return p.y < n.y;
  if (p.kind != n.kind) return p.kind < n.kind;
  return compareDirection(p.dx, p.dy, edges[size_t(p.edgeA)], n.dx, n.dy, edges[size_t(n.edgeA)]) < 0;
}

void triangulateFill(FillRecord& record) {
  if (record.edges.empty() || !record.mesh) return;
  Sweep(record, record.mesh->edges).run();
  // 6. The topology is known; the edge list is no longer needed.
  std::vector<uint16_t>().swap(record.edges);
}

void emitFillCorners(FillRecord& record, std::vector<float>& positions, std::vector<float>* normals) {
  const std::vector<EdgeRecord>& edges = record.mesh->edges;
  auto put = [&](int32_t x, float y) {
    positions.push_back(float(x));
    positions.push_back(y);
    if (normals) normals->insert(normals->end(), {0.0f, 0.0f});
  };
  for (Trapezoid& t : record.trapezoids) {
    t.firstVertex = uint32_t(positions.size() / 2);
    const EdgeRecord& second = edges[size_t(t.secondEdge)];
    const EdgeRecord& first = edges[size_t(t.firstEdge)];
    if (t.prevLink == kNoLink) {
      put(t.xLeft, float(edgeYAt(second, t.xLeft)));
      put(t.xLeft, float(edgeYAt(first, t.xLeft)));
    }
    if (t.nextLink == kNoLink) {
      put(t.xRight, float(edgeYAt(second, t.xRight)));
      put(t.xRight, float(edgeYAt(first, t.xRight)));
    }
  }
}

namespace {

// When chain B (the first boundary, smaller y) starts (`head`) or ends
// above chain A, the two boundaries cross within the twip next to that end.
// Both chains then start or end at the crossing itself, and the points of
// either chain beyond it are dropped: kept, a steep boundary would run back
// past the crossing and the polygon would no longer be x-monotone.
void closeInvertedEnd(FillRecord& record, std::vector<uint16_t>& a, std::vector<uint16_t>& b, bool head) {
  if (a.size() < 2 || b.size() < 2) return;
  ShapeMesh& mesh = *record.mesh;
  std::vector<float>& pos = mesh.positions;
  auto x = [&](uint16_t v) { return double(pos[2 * size_t(v)]); };
  auto y = [&](uint16_t v) { return double(pos[2 * size_t(v) + 1]); };
  // Walks from the end inwards: k-th point from the end.
  auto at = [&](const std::vector<uint16_t>& c, size_t k) { return head ? c[k] : c[c.size() - 1 - k]; };
  if (!(y(at(b, 0)) > y(at(a, 0)))) return;
  if (pos.size() / 2 >= ShapeMesh::kMaxVertices) return;
  // A chain's y at x along its polyline (clamped to its ends).
  auto yOn = [&](const std::vector<uint16_t>& c, double px) {
    for (size_t k = 0; k + 1 < c.size(); ++k) {
      double x0 = x(c[k]), x1 = x(c[k + 1]);
      if (px <= x1 || k + 2 == c.size()) {
        if (x1 == x0) return y(c[k + 1]);
        double t = std::clamp((px - x0) / (x1 - x0), 0.0, 1.0);
        return y(c[k]) + t * (y(c[k + 1]) - y(c[k]));
      }
    }
    return y(c.back());
  };
  // The first place, from the end inwards, where B reaches A: between
  // consecutive vertices of either chain both are straight, so the gap
  // between them is linear there.
  size_t k = 0;
  bool found = false;
  double cx = 0, prevX = x(at(b, 0)), prevF = y(at(b, 0)) - yOn(a, prevX);
  for (; k + 1 < b.size() && !found; ++k) {
    double xs = x(at(b, k)), xe = x(at(b, k + 1));
    std::vector<double> stops;
    for (uint16_t p : a)
      if ((x(p) > std::min(xs, xe) && x(p) < std::max(xs, xe))) stops.push_back(x(p));
    std::sort(stops.begin(), stops.end());
    if (!head) std::reverse(stops.begin(), stops.end());
    stops.push_back(xe);
    for (double sx : stops) {
      double f = yOn(b, sx) - yOn(a, sx);
      if (f <= 0) {
        double t = prevF - f > 0 ? prevF / (prevF - f) : 1.0;
        cx = prevX + t * (sx - prevX);
        found = true;
        break;
      }
      prevX = sx, prevF = f;
    }
    if (found) break;
  }
  if (!found) return;
  double cy = yOn(a, cx);
  uint16_t v = uint16_t(pos.size() / 2);
  pos.push_back(float(cx));
  pos.push_back(float(cy));
  if (mesh.normals.size() == pos.size() - 2) mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f});
  // B's points up to the crossing go; so do A's beyond it.
  auto beyond = [&](uint16_t p) { return head ? x(p) < cx : x(p) > cx; };
  if (head) {
    b.erase(b.begin(), b.begin() + std::ptrdiff_t(k + 1));
    b.insert(b.begin(), v);
    size_t n = 0;
    while (n + 1 < a.size() && (n == 0 || beyond(a[n]))) ++n;
    a.erase(a.begin(), a.begin() + std::ptrdiff_t(n));
    a.insert(a.begin(), v);
  } else {
    b.erase(b.end() - std::ptrdiff_t(k + 1), b.end());
    b.push_back(v);
    size_t n = 0;
    while (n + 1 < a.size() && (n == 0 || beyond(a[a.size() - 1 - n]))) ++n;
    a.erase(a.end() - std::ptrdiff_t(n), a.end());
    a.push_back(v);
  }
}

}  // namespace

void buildFillIndices(FillRecord& record) {
  record.indices.clear();
  const ShapeMesh& mesh = *record.mesh;
  const std::vector<float>& pos = mesh.positions;
  auto px = [&](uint32_t v) { return pos[2 * size_t(v)]; };
  auto py = [&](uint32_t v) { return pos[2 * size_t(v) + 1]; };
  // The edge's flattened points after (x, y), in order.
  auto appendAfter = [&](std::vector<uint16_t>& chain, int32_t edge, float x, float y) {
    const EdgeRecord& e = mesh.edges[size_t(edge)];
    for (uint32_t k = 0; k < e.pointCount; ++k) {
      uint32_t v = e.firstVertex + k;
      if (pointAfter(px(v), py(v), x, y)) chain.push_back(uint16_t(v));
    }
  };
  std::vector<uint16_t> a, b;
  for (size_t head = 0; head < record.trapezoids.size(); ++head) {
    const Trapezoid& h = record.trapezoids[head];
    if (h.prevLink != kNoLink) continue;
    a.clear();
    b.clear();
    // 1. The two boundaries, edge by edge along the chain.
    a.push_back(uint16_t(h.firstVertex));
    b.push_back(uint16_t(h.firstVertex + 1));
    appendAfter(a, h.secondEdge, float(h.xLeft), float(h.ySecondLeft));
    appendAfter(b, h.firstEdge, float(h.xLeft), float(h.yFirstLeft));
    const Trapezoid* tail = &h;
    size_t guard = record.trapezoids.size();
    while (tail->nextLink != kNoLink && guard-- > 0) {
      const Trapezoid& next = record.trapezoids[tail->nextLink];
      if (next.secondEdge != tail->secondEdge)
        appendAfter(a, next.secondEdge, float(next.xLeft), float(next.ySecondLeft));
      if (next.firstEdge != tail->firstEdge) appendAfter(b, next.firstEdge, float(next.xLeft), float(next.yFirstLeft));
      tail = &next;
    }
    // 2. Trim at the tail's right corners and close with them.
    uint32_t corner = tail->firstVertex + (tail == &h ? 2 : 0);
    auto notBefore = [&](uint16_t v, uint32_t c) {
      return px(v) > px(c) || (px(v) == px(c) && py(v) >= py(c));
    };
    while (!a.empty() && a.size() > 1 && notBefore(a.back(), corner)) a.pop_back();
    while (!b.empty() && b.size() > 1 && notBefore(b.back(), corner + 1)) b.pop_back();
    a.push_back(uint16_t(corner));
    b.push_back(uint16_t(corner + 1));
    // 2b. Boundaries that cross within the twip next to a chain's end (the
    //     sweep handles a crossing at the twip before it) leave that end
    //     inverted; fanning from it would cover a sliver along the whole
    //     chain outside the fill. The end becomes the crossing itself.
    closeInvertedEnd(record, a, b, true);
    closeInvertedEnd(record, a, b, false);
    // 3. The monotone polygon.
    triangulateMonotone(a, b, pos, record.indices);
    // 4. Slivers between the exact corner and the polyline passing beside it.
    auto sliver = [&](int32_t edge, uint32_t k, bool whenLess) {
      const EdgeRecord& e = mesh.edges[size_t(edge)];
      if (!(tail->xRight < e.x1) || e.pointCount < 2) return;
      uint32_t p0 = e.firstVertex;
      for (uint32_t i = 0; i < e.pointCount; ++i)
        if (px(e.firstVertex + i) <= float(tail->xRight)) p0 = e.firstVertex + i;
      uint32_t p1 = p0 + 1;
      if (p1 >= e.firstVertex + e.pointCount) return;
      bool less = (px(p1) - px(k)) * (py(p0) - py(k)) < (py(p1) - py(k)) * (px(p0) - px(k));
      if (less == whenLess) record.indices.insert(record.indices.end(), {uint16_t(p0), uint16_t(k), uint16_t(p1)});
    };
    sliver(tail->firstEdge, corner + 1, true);
    sliver(tail->secondEdge, corner, false);
  }
}

namespace {

// A convex polygon (A forward, then B back) is cut by clipping every other
// corner, round after round: small triangles along its rim and a few large
// ones inside, where the sweep's fan gives long slivers across the whole
// polygon. A software GL rasterises a triangle block by block, so slivers
// cost it a block for a few pixels each. False (nothing added) when the
// polygon is not convex.
bool triangulateConvex(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                       const std::vector<float>& positions, std::vector<uint16_t>& out,
                       std::vector<uint16_t>& ring, std::vector<uint16_t>& next) {
  auto x = [&](uint16_t v) { return double(positions[2 * size_t(v)]); };
  auto y = [&](uint16_t v) { return double(positions[2 * size_t(v) + 1]); };
  ring.clear();
  auto add = [&](uint16_t v) {
    if (ring.empty() || x(ring.back()) != x(v) || y(ring.back()) != y(v)) ring.push_back(v);
  };
  for (uint16_t v : a) add(v);
  for (size_t i = b.size(); i-- > 0;) add(b[i]);
  while (ring.size() > 1 && x(ring.back()) == x(ring.front()) && y(ring.back()) == y(ring.front())) ring.pop_back();
  const size_t n = ring.size();
  if (n < 3) return false;
  // Every turn one way or straight on (never back), at least one of them a
  // turn, and the ring going right and back left once: convex and simple.
  int sign = 0, reversals = 0, lastDx = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t p = ring[i], q = ring[(i + 1) % n], r = ring[(i + 2) % n];
    const double ux = x(q) - x(p), uy = y(q) - y(p), vx = x(r) - x(q), vy = y(r) - y(q);
    const double c = ux * vy - uy * vx;
    if (c == 0 && ux * vx + uy * vy < 0) return false;
    if (ux != 0) {
      const int dx = ux > 0 ? 1 : -1;
      reversals += lastDx != 0 && dx != lastDx;
      lastDx = dx;
    }
    if (c == 0) continue;
    const int s = c > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  if (sign == 0 || reversals > 2) return false;
  while (ring.size() > 3) {
    next.clear();
    const size_t m = ring.size();
    for (size_t k = 0; k < m; k += 2) {
      next.push_back(ring[k]);
      if (k + 1 < m) out.insert(out.end(), {ring[k], ring[k + 1], ring[(k + 2) % m]});
    }
    ring.swap(next);
  }
  if (ring.size() == 3) out.insert(out.end(), {ring[0], ring[1], ring[2]});
  return true;
}

// A simple polygon that is not convex is cut the same way where it can be:
// each round clips the corners that are ears (turning the polygon's way, no
// corner that does not turn that way in or on their triangle), never two
// neighbours. False, with `out` as it was, for a polygon whose sides touch
// or cross, or one no round can cut further.
bool triangulateByEars(std::vector<uint16_t>& ring, const std::vector<float>& positions, std::vector<uint16_t>& out,
                       std::vector<uint16_t>& next) {
  const size_t n = ring.size();
  if (n < 4) return false;
  auto x = [&](uint16_t v) { return double(positions[2 * size_t(v)]); };
  auto y = [&](uint16_t v) { return double(positions[2 * size_t(v) + 1]); };
  auto cross = [&](uint16_t p, uint16_t q, uint16_t r) {
    return (x(q) - x(p)) * (y(r) - y(p)) - (y(q) - y(p)) * (x(r) - x(p));
  };
  double area = 0;
  for (size_t i = 0; i < n; ++i) area += cross(ring[0], ring[i], ring[(i + 1) % n]);
  if (area == 0) return false;
  const double sign = area > 0 ? 1 : -1;
  // Simple: no two sides that do not follow one another meet at all. Sides
  // sorted by their left ends meet only sides that start before they end.
  auto sidesMeet = [&](uint16_t p, uint16_t q, uint16_t r, uint16_t t) {
    const double d1 = cross(p, q, r), d2 = cross(p, q, t), d3 = cross(r, t, p), d4 = cross(r, t, q);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    auto on = [&](uint16_t u, uint16_t v, uint16_t w, double d) {
      return d == 0 && std::min(x(u), x(v)) <= x(w) && x(w) <= std::max(x(u), x(v)) && std::min(y(u), y(v)) <= y(w) &&
             y(w) <= std::max(y(u), y(v));
    };
    return on(p, q, r, d1) || on(p, q, t, d2) || on(r, t, p, d3) || on(r, t, q, d4);
  };
  thread_local std::vector<uint32_t> sides;
  sides.resize(n);
  for (size_t i = 0; i < n; ++i) sides[i] = uint32_t(i);
  auto left = [&](uint32_t i) { return std::min(x(ring[i]), x(ring[(i + 1) % n])); };
  auto right = [&](uint32_t i) { return std::max(x(ring[i]), x(ring[(i + 1) % n])); };
  std::sort(sides.begin(), sides.end(), [&](uint32_t i, uint32_t j) { return left(i) < left(j); });
  for (size_t s = 0; s < n; ++s) {
    const uint32_t i = sides[s];
    const double end = right(i);
    for (size_t t = s + 1; t < n && left(sides[t]) <= end; ++t) {
      const uint32_t j = sides[t];
      if ((i + 1) % n == j || (j + 1) % n == i) continue;
      if (sidesMeet(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) return false;
    }
  }
  // Only a corner that does not turn the polygon's way can lie in an ear of
  // a simple polygon.
  thread_local std::vector<uint16_t> blockers;
  const size_t start = out.size();
  while (ring.size() > 3) {
    const size_t m = ring.size();
    blockers.clear();
    for (size_t k = 0; k < m; ++k)
      if (cross(ring[(k + m - 1) % m], ring[k], ring[(k + 1) % m]) * sign <= 0) blockers.push_back(ring[k]);
    next.clear();
    bool clipped = false, lastClipped = false;
    for (size_t k = 0; k < m; ++k) {
      const uint16_t p = ring[(k + m - 1) % m], v = ring[k], q = ring[(k + 1) % m];
      // The first corner stays when the last one goes: they are neighbours.
      bool ear = !lastClipped && !(k == m - 1 && !next.empty() && next.front() != ring[0]) &&
                 cross(p, v, q) * sign > 0;
      for (size_t i = 0; ear && i < blockers.size(); ++i) {
        const uint16_t w = blockers[i];
        if (w == p || w == v || w == q) continue;
        ear = !(cross(p, v, w) * sign >= 0 && cross(v, q, w) * sign >= 0 && cross(q, p, w) * sign >= 0);
      }
      if (ear && m - (k + 1 - next.size()) >= 3) {
        out.insert(out.end(), {p, v, q});
        clipped = lastClipped = true;
      } else {
        next.push_back(v);
        lastClipped = false;
      }
    }
    if (!clipped) {
      out.resize(start);
      return false;
    }
    ring.swap(next);
  }
  if (ring.size() == 3) out.insert(out.end(), {ring[0], ring[1], ring[2]});
  return true;
}

}  // namespace

void triangulateMonotone(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                         const std::vector<float>& positions, std::vector<uint16_t>& out) {
  if (a.empty() || b.empty() || a.size() + b.size() < 3) return;
  {
    thread_local std::vector<uint16_t> ring, next;
    if (triangulateConvex(a, b, positions, out, ring, next) || triangulateByEars(ring, positions, out, next)) return;
  }
  out.reserve(out.size() + 3 * (a.size() + b.size()));
  struct V {
    int chain;  // 0 = A, 1 = B
    size_t pos;
    uint16_t index;
  };
  auto x = [&](uint16_t v) { return positions[2 * size_t(v)]; };
  auto y = [&](uint16_t v) { return positions[2 * size_t(v) + 1]; };
  auto last = [&](const V& v) { return v.pos + 1 == (v.chain == 0 ? a.size() : b.size()); };
  auto adjacent = [&](const V& u, const V& v) {
    if (u.chain == v.chain) return u.pos + 1 == v.pos || v.pos + 1 == u.pos;
    return (u.pos == 0 && v.pos == 0) || (last(u) && last(v));
  };
  auto cross = [](float px, float py, float qx, float qy) { return px * qy - py * qx; };
  std::vector<V> stack;
  size_t ia = 0, ib = 0;
  auto next = [&]() {
    bool fromA;
    if (ia == a.size())
      fromA = false;
    else if (ib == b.size())
      fromA = true;
    else if (x(a[ia]) != x(b[ib]))
      fromA = x(a[ia]) < x(b[ib]);
    else
      fromA = stack.size() > 1 && stack.back().chain == 0;
    return fromA ? V{0, ia, a[ia++]} : V{1, ib, b[ib++]};
  };
  stack.push_back(next());
  stack.push_back(next());
  size_t total = a.size() + b.size();
  for (size_t n = 2; n < total; ++n) {
    V v = next();
    if (stack.size() == 2 && stack[0].pos == 0 && stack[1].pos == 0 && stack[0].chain != stack[1].chain &&
        x(stack[0].index) == x(stack[1].index) && stack[0].chain != v.chain)
      std::swap(stack[0], stack[1]);
    bool toBottom = adjacent(v, stack.front()), toTop = adjacent(v, stack.back());
    auto fan = [&]() {
      for (size_t k = 0; k + 1 < stack.size(); ++k) out.insert(out.end(), {v.index, stack[k].index, stack[k + 1].index});
    };
    if (toBottom && toTop) {
      fan();
      stack.clear();
      break;
    }
    if (toBottom) {
      fan();
      V top = stack.back();
      stack.assign({top, v});
    } else if (toTop) {
      while (stack.size() >= 2) {
        const V& t = stack.back();
        const V& u = stack[stack.size() - 2];
        bool convex;
        if (v.chain == 1)
          convex = cross(x(t.index) - x(u.index), y(t.index) - y(u.index), x(v.index) - x(u.index),
                         y(v.index) - y(u.index)) >= 0;
        else
          convex = cross(x(t.index) - x(v.index), y(t.index) - y(v.index), x(u.index) - x(v.index),
                         y(u.index) - y(v.index)) >= 0;
        if (!convex) break;
        if (v.chain == 1)
          out.insert(out.end(), {v.index, u.index, t.index});
        else
          out.insert(out.end(), {u.index, v.index, t.index});
        stack.pop_back();
      }
      stack.push_back(v);
    } else {
      stack.push_back(v);
    }
  }
}

}  // namespace qz::gl
