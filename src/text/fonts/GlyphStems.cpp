// Stem hinting of ideographs at pixel grid fitting: the straight horizontal
// and vertical stems of a glyph already placed on the device get their edges
// on pixel boundaries, thin stems widened toward a pixel, and every other
// point follows its contour's moved points.

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/fonts/GlyphRaster.h"

namespace qz {

namespace {

constexpr float kFlat = 0.125f;           // a segment flatter than this is an edge
constexpr float kMaxStemShare = 0.0999908f;  // of the pixels per unit: the widest stem
constexpr float kLinkDistance = 4.0f;
constexpr float kOverlapSlack = 0.2f;

struct HintPoint {
  float x, y;
  float dx = 0, dy = 0;
  bool touchedX = false, touchedY = false;
  bool onCurve = true;
};

struct Contour {
  uint32_t first, count;
  bool closed = false;  ///< Its last point repeats the first, left out of `count`.
};

// An edge along one axis: its position across, its extent along, and its points.
struct Edge {
  float pos, lo, hi;
  bool low;  ///< Ink lies on the higher side (a stem's first edge).
  std::vector<uint32_t> points;
};

struct Stem {
  const Edge* first;
  const Edge* second;
  float target = 0;
};

// Edges of one axis (0: horizontal edges, positions in y; 1: vertical edges, in x).
std::vector<Edge> findEdges(const std::vector<HintPoint>& pts, const std::vector<Contour>& contours, bool ccw,
                            int axis) {
  std::vector<Edge> all;
  for (const Contour& c : contours) {
    std::vector<Edge> edges;
    // Segments between consecutive on-curve points with nothing off the line between them.
    for (uint32_t k = 0; k < c.count; ++k) {
      const uint32_t i = c.first + k, j = c.first + (k + 1) % c.count;
      if (!pts[i].onCurve || !pts[j].onCurve) continue;
      const float across0 = axis == 0 ? pts[i].y : pts[i].x, across1 = axis == 0 ? pts[j].y : pts[j].x;
      const float along0 = axis == 0 ? pts[i].x : pts[i].y, along1 = axis == 0 ? pts[j].x : pts[j].y;
      if (std::fabs(across1 - across0) >= kFlat || along0 == along1) continue;
      // Travelling counter-clockwise the ink is on the left: above a rightward
      // horizontal segment, left of an upward vertical one.
      const bool forward = along1 > along0;
      const bool low = axis == 0 ? forward == ccw : forward != ccw;
      Edge e{(across0 + across1) / 2, std::min(along0, along1), std::max(along0, along1), low, {i, j}};
      auto same = std::find_if(edges.begin(), edges.end(), [&](const Edge& o) {
        return o.low == e.low && std::fabs(o.pos - e.pos) < kFlat;
      });
      if (same != edges.end()) {
        same->lo = std::min(same->lo, e.lo), same->hi = std::max(same->hi, e.hi);
        same->points.insert(same->points.end(), e.points.begin(), e.points.end());
      } else {
        edges.push_back(std::move(e));
      }
    }
    all.insert(all.end(), std::make_move_iterator(edges.begin()), std::make_move_iterator(edges.end()));
  }
  return all;
}

std::vector<Stem> pairStems(const std::vector<Edge>& edges, float pixelsPerUnit) {
  std::vector<Stem> stems;
  const float widest = kMaxStemShare * pixelsPerUnit;
  for (const Edge& a : edges) {
    if (!a.low) continue;
    const Edge* best = nullptr;
    for (const Edge& b : edges) {
      if (b.low) continue;
      const float d = b.pos - a.pos;
      if (!(d > 0 && d <= widest)) continue;
      const float overlap = std::min(a.hi, b.hi) - std::max(a.lo, b.lo);
      if (overlap < std::max(a.hi - a.lo, b.hi - b.lo) / 32) continue;
      if (!best || d < best->pos - a.pos) best = &b;
    }
    if (!best) continue;
    // A second edge claimed twice stays with the nearer (higher) first edge.
    auto taken = std::find_if(stems.begin(), stems.end(), [&](const Stem& s) { return s.second == best; });
    if (taken != stems.end()) {
      if (taken->first->pos < a.pos) taken->first = &a;
      continue;
    }
    stems.push_back({&a, best});
  }
  std::sort(stems.begin(), stems.end(), [](const Stem& x, const Stem& y) { return x.first->pos < y.first->pos; });
  return stems;
}

// Moves `value` to `move` for the points of an edge along one axis.
void touch(std::vector<HintPoint>& pts, const Edge& e, float move, int axis) {
  for (uint32_t i : e.points) {
    if (axis == 0) pts[i].dy = move, pts[i].touchedY = true;
    else pts[i].dx = move, pts[i].touchedX = true;
  }
}

// The points of each contour that no edge moved follow the moved ones.
void interpolate(std::vector<HintPoint>& pts, const std::vector<Contour>& contours, int axis) {
  auto coord = [axis](const HintPoint& p) { return axis == 0 ? p.y : p.x; };
  auto move = [axis](HintPoint& p) -> float& { return axis == 0 ? p.dy : p.dx; };
  auto touched = [axis](const HintPoint& p) { return axis == 0 ? p.touchedY : p.touchedX; };
  for (const Contour& c : contours) {
    std::vector<uint32_t> fixed;
    for (uint32_t k = 0; k < c.count; ++k)
      if (touched(pts[c.first + k])) fixed.push_back(k);
    if (fixed.empty()) continue;
    for (size_t f = 0; f < fixed.size(); ++f) {
      const uint32_t from = fixed[f], to = fixed[(f + 1) % fixed.size()];
      HintPoint& a = pts[c.first + from];
      HintPoint& b = pts[c.first + to];
      const float ca = coord(a), cb = coord(b), ma = move(a), mb = move(b);
      for (uint32_t k = (from + 1) % c.count; k != to; k = (k + 1) % c.count) {
        HintPoint& p = pts[c.first + k];
        const float v = coord(p);
        const float lo = std::min(ca, cb), hi = std::max(ca, cb);
        if (ca == cb) move(p) = v == ca ? ma : (std::fabs(v - ca) <= std::fabs(v - cb) ? ma : mb);
        else if (v <= lo) move(p) = ca < cb ? ma : mb;
        else if (v >= hi) move(p) = ca > cb ? ma : mb;
        else move(p) = ma + (mb - ma) * (v - ca) / (cb - ca);
      }
    }
  }
}

}  // namespace

bool hintStems(std::vector<GlyphElement>& elements, float pixelsPerUnit) {
  // 1. Points and contours, control points off the curve.
  std::vector<HintPoint> pts;
  std::vector<Contour> contours;
  for (const GlyphElement& e : elements) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.cx) || !std::isfinite(e.cy)) return false;
    if (e.kind == GlyphElement::kMove || contours.empty()) contours.push_back({uint32_t(pts.size()), 0, false});
    if (e.kind == GlyphElement::kQuad) pts.push_back(HintPoint{e.cx, e.cy, 0, 0, false, false, false});
    pts.push_back(HintPoint{e.x, e.y});
    contours.back().count = uint32_t(pts.size()) - contours.back().first;
  }
  // A closed contour that ends where it starts counts its start once.
  for (Contour& c : contours) {
    if (c.count > 1 && pts[c.first].x == pts[c.first + c.count - 1].x && pts[c.first].y == pts[c.first + c.count - 1].y)
      --c.count, c.closed = true;
  }
  if (pts.empty()) return true;
  // The outline's orientation from its lowest point and that point's neighbours.
  bool ccw = true;
  {
    uint32_t lowest = 0;
    const Contour* home = &contours[0];
    for (const Contour& c : contours)
      for (uint32_t k = 0; k < c.count; ++k) {
        const HintPoint& p = pts[c.first + k];
        const HintPoint& l = pts[lowest];
        if (p.y < l.y || (p.y == l.y && p.x < l.x)) lowest = c.first + k, home = &c;
      }
    if (home->count < 3) return false;
    const uint32_t k = lowest - home->first;
    const HintPoint& prev = pts[home->first + (k + home->count - 1) % home->count];
    const HintPoint& next = pts[home->first + (k + 1) % home->count];
    const HintPoint& p = pts[lowest];
    const float cross = (p.x - prev.x) * (next.y - p.y) - (p.y - prev.y) * (next.x - p.x);
    const float tiny = 1.0f / 1024;
    ccw = cross > tiny || (std::fabs(cross) <= tiny && next.x > p.x);
  }
  const float C = std::clamp(pixelsPerUnit / 16 - 0.875f, 0.0f, 1.0f);
  for (int axis = 0; axis < 2; ++axis) {
    // 2. and 3. Edges and the stems they pair into.
    std::vector<Edge> edges = findEdges(pts, contours, ccw, axis);
    std::vector<Stem> stems = pairStems(edges, pixelsPerUnit);
    // 4. Rounded positions (edges on pixel boundaries, which lie half way
    // between the samples); linked neighbours keep a pixel between them.
    for (size_t i = 0; i < stems.size(); ++i) {
      Stem& s = stems[i];
      s.target = std::round(s.first->pos - 0.5f);
      for (size_t j = 0; j < i; ++j) {
        const Stem& o = stems[j];
        const float overlap = std::min(o.first->hi, s.first->hi) - std::max(o.first->lo, s.first->lo);
        if (overlap < -kOverlapSlack || s.target - o.target > kLinkDistance) continue;
        const float width = std::max(1.0f, std::round(o.second->pos - o.first->pos));
        if (s.target < o.target + width + 1) s.target = o.target + width + 1;
      }
    }
    // 5. Snapping: thin stems widen toward a pixel (fully from 30 pixels per unit, not at all up to 14).
    for (const Stem& s : stems) {
      const float w0 = s.second->pos - s.first->pos;
      float w1 = std::max(w0, 0.5f);
      if (w1 < 1) w1 = (1 - C) * w1 + C;
      const float D = s.target - s.first->pos + 0.5f;
      touch(pts, *s.first, D, axis);
      touch(pts, *s.second, D + (w1 - w0), axis);
    }
    // 6. Everything else follows.
    interpolate(pts, contours, axis);
  }
  // The repeated last point of a closed contour moves with its first.
  for (const Contour& c : contours) {
    if (!c.closed) continue;
    pts[c.first + c.count].dx = pts[c.first].dx;
    pts[c.first + c.count].dy = pts[c.first].dy;
  }
  // Back into the elements, in the order the points were taken.
  size_t at = 0;
  auto moved = [&](float& x, float& y) {
    const HintPoint& p = pts[at++];
    x = p.x + p.dx, y = p.y + p.dy;
  };
  for (GlyphElement& e : elements) {
    if (e.kind == GlyphElement::kQuad) moved(e.cx, e.cy);
    moved(e.x, e.y);
  }
  return true;
}

}  // namespace qz
