/*
 * Turns the flattened edges of a stroke into index lists and adds its caps and joins, in two
 * stages. The first works on the mesh: it joins the doubled edge points into lines or quads, then,
 * for extruded strokes, appends round caps and joins to the mesh's own vertex arrays, so
 * flattening must come first and those arrays may grow. The second reads the mesh and writes
 * square caps and miter tips to separate arrays with their own index base. Most added vertices sit
 * exactly on a path point and get their shape from their normal alone.
 */
#include "render/gl/mesh/StrokeTessellation.h"

#include <algorithm>
#include <cmath>

#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

namespace {

struct V2 {
  float x, y;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a) { return {-a.x, -a.y}; }
V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float crossV(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
// A zero vector comes back unchanged, which avoids a division by zero for segments of no length.
V2 normalise(V2 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1 / l) : a;
}
V2 withLength(V2 a, float len) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? a * (len / l) : a;
}

// Appends vertices to the mesh's arrays; their indices are 16-bit, so past
// that the cap or join is left out rather than wrapping onto other vertices.
class Builder {
 public:
  Builder(ShapeMesh& mesh, std::vector<uint16_t>& tris) : mesh_(mesh), tris_(tris) {}
  bool room(size_t n) const { return mesh_.positions.size() / 2 + n <= 65535; }
  uint32_t vertex(V2 p, V2 n) {
    mesh_.positions.insert(mesh_.positions.end(), {p.x, p.y});
    mesh_.normals.insert(mesh_.normals.end(), {n.x, n.y});
    return uint32_t(mesh_.positions.size() / 2 - 1);
  }
  void tri(uint32_t a, uint32_t b, uint32_t c) { tris_.insert(tris_.end(), {uint16_t(a), uint16_t(b), uint16_t(c)}); }

  // Fans out the arc between two normals; each new vertex stays at `at` and differs only in its
  // normal. Depth k adds up to 2^k - 1 vertices, and running out of room just leaves the arc
  // coarser. The average halves the angle only for inputs of equal length: (1,0) and (0,1) give
  // (0.5,0.5), but the next step gives (0.75,0.25), about 18 degrees rather than 22.5.
  void subdivideArc(uint32_t a, uint32_t b, V2 nA, V2 nB, V2 at, int depth) {
    if (depth <= 0 || !room(1)) return;
    V2 mid = (nA + nB) * 0.5f;
    uint32_t v = vertex(at, mid);
    tri(a, b, v);
    subdivideArc(a, v, nA, mid, at, depth - 1);
    subdivideArc(b, v, nB, mid, at, depth - 1);
  }

  // `out` is `d` turned to point away from the path, so v0, v1 and v2 span a half disc that two
  // arcs then refine. `a` is the half width and `b` the squared tolerance. Halving an arc's angle
  // cuts its error to about a quarter, hence the division by 4: a = 20, b = 1 tries 5, 1.25 and
  // 0.3125 and stops at k = 3, seven more vertices per arc.
  void roundCap(V2 p, V2 d, float a, float b) {
    if ((d.x == 0 && d.y == 0) || !room(3)) return;
    V2 out{-d.y, d.x};
    uint32_t v0 = vertex(p, d), v1 = vertex(p, -d), v2 = vertex(p, out);
    tri(v0, v1, v2);
    if (a * a > b) {
      int k = 1;
      float s = a / 4;
      while (s * s > b && k < 16) s /= 4, ++k;
      subdivideArc(v0, v2, d, out, p, k);
      subdivideArc(v1, v2, -d, out, p, k);
    }
  }

 private:
  ShapeMesh& mesh_;
  std::vector<uint16_t>& tris_;
};

// The cap point of an edge at its start (start = true) or end in path
// order, and its direction D (left normal of the way into the path).
bool capAt(const EdgeRecord& e, bool start, V2& p, V2& d) {
  bool atX0 = start != e.reversed();
  V2 pt = atX0 ? V2{float(e.x0), float(e.y0)} : V2{float(e.x1), float(e.y1)};
  // The control point gives a curve's tangent at either end; a straight edge uses its other end.
  V2 q = !e.straight() ? V2{float(e.cx), float(e.cy)}
                       : (atX0 ? V2{float(e.x1), float(e.y1)} : V2{float(e.x0), float(e.y0)});
  p = pt;
  d = V2{pt.y - q.y, q.x - pt.x};
  return true;
}

struct Join {
  V2 c, r, s;
  float t;
};

Join joinAt(const std::vector<int32_t>& joins, size_t i) {
  V2 p0{float(joins[i]), float(joins[i + 1])}, c{float(joins[i + 2]), float(joins[i + 3])},
      p2{float(joins[i + 4]), float(joins[i + 5])};
  // Left normals of both segments, as long as the segments themselves. The sign of t gives the
  // turn: (0,0), (10,0), (10,10) yields r = (0,10), s = (-10,0), t = 100.
  V2 r{p0.y - c.y, c.x - p0.x}, s{c.y - p2.y, p2.x - c.x};
  return Join{c, r, s, r.x * s.y - r.y * s.x};
}

V2 mul(const float m[4], V2 v) { return {m[0] * v.x + m[2] * v.y, m[1] * v.x + m[3] * v.y}; }
V2 mulTransposed(const float m[4], V2 v) { return {m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y}; }

}  // namespace

void buildStrokeIndices(StrokeRecord& record, const StrokeStyle& geometry, bool rebuild, bool hairline,
                        float tolerance) {
  // 1. What is already built stays.
  if (rebuild) {
    record.hairlineIndices.clear();
    record.triangleIndices.clear();
  }
  std::vector<uint16_t>& list = hairline ? record.hairlineIndices : record.triangleIndices;
  // A filled list is kept, so repeated calls do not append the caps and joins again.
  if (record.edges.empty() || !list.empty() || !record.mesh) return;
  ShapeMesh& mesh = *record.mesh;
  // 2. The edges' lines or quads.
  for (uint16_t index : record.edges) {
    const EdgeRecord& e = mesh.edges[index];
    uint32_t n = e.pointCount, g0 = e.firstVertex;
    if (n < 2) continue;
    // The negated copies start n vertices after the first. With firstVertex 10 and n = 3, the
    // first quad is 10, 11, 13 and 11, 14, 13.
    for (uint32_t g = g0; g + 1 < g0 + n; ++g) {
      if (hairline)
        list.insert(list.end(), {uint16_t(g), uint16_t(g + 1)});
      else
        list.insert(list.end(), {uint16_t(g), uint16_t(g + 1), uint16_t(g + n), uint16_t(g + 1),
                                 uint16_t(g + n + 1), uint16_t(g + n)});
    }
  }
  if (hairline) return;
  Builder b(mesh, list);
  float half = geometry.width / 2;
  // 3. Round caps.
  for (uint16_t index : record.edges) {
    const EdgeRecord& e = mesh.edges[index];
    V2 p, d;
    if ((e.flags & kEdgeStartCap) && geometry.startCap == kCapRound && capAt(e, true, p, d))
      b.roundCap(p, d, half, tolerance);
    if ((e.flags & kEdgeEndCap) && geometry.endCap == kCapRound && capAt(e, false, p, d))
      b.roundCap(p, d, half, tolerance);
  }
  // 4. Joins.
  for (size_t i = 0; i + 6 <= record.joins.size(); i += 6) {
    Join j = joinAt(record.joins, i);
    V2 r = j.r, s = j.s;
    // For t > 0 the left normals face the inside of the turn. Negating moves them to the outer
    // side, where the gap is, and swapping keeps the same rotation from r to s that the midpoint
    // below relies on.
    if (j.t > 0) {
      V2 tmp = r;
      r = -s;
      s = -tmp;
    }
    // The path doubles back on itself, so no outer side exists; a round join becomes a half disc
    // beyond the turning point.
    if (std::fabs(j.t) < 0.0001f && dot(r, s) < 0) {
      if (geometry.join == kJoinRound) b.roundCap(j.c, j.s, half, tolerance);
      continue;
    }
    if (!b.room(3)) continue;
    uint32_t vc = b.vertex(j.c, {0, 0}), vr = b.vertex(j.c, r), vs = b.vertex(j.c, s);
    b.tri(vc, vr, vs);
    // The triangle above is already the bevel, and serves as the base of a miter tip too.
    if (geometry.join != kJoinRound || !(tolerance <= half * half)) continue;
    // Segment lengths must go, or the averaged normals would lean towards the longer segment.
    r = normalise(r);
    s = normalise(s);
    float d = dot(r, s);
    if (d < -0.01f) {
      int k = 0;
      for (float a = half; a * a > tolerance && k < 16; a /= 4) ++k;
      // Beyond a right angle r + s shrinks towards zero, so the middle normal comes from r - s
      // turned a quarter circle.
      V2 m{(r.y - s.y) / 2, (s.x - r.x) / 2};
      if (!b.room(1)) continue;
      uint32_t vm = b.vertex(j.c, m);
      b.tri(vr, vs, vm);
      b.subdivideArc(vr, vm, r, m, j.c, k);
      b.subdivideArc(vs, vm, s, m, j.c, k);
    } else {
      int k = 0;
      // Gentler turns need fewer steps: with half = 20 and tolerance 1, d = 0 gives k = 3 and d =
      // 0.9 gives k = 1.
      for (float f = (1 - d) * half; f * f > tolerance && k < 16; f /= 4) ++k;
      b.subdivideArc(vr, vs, r, s, j.c, k);
    }
  }
}

void addDeviceCapsAndJoins(const StrokeRecord& record, const StrokeStyle& geometry, const float drawMatrix[4],
                           const float drawInverse[4], float halfDevice, StrokeExtras& out,
                           const NineSliceRecord* nineSlice) {
  if (!record.mesh) return;
  // Under a grid a cap or a tip is laid out for the cell its point is in:
  // the vertex program takes its offset through that cell.
  float m[4] = {drawMatrix[0], drawMatrix[1], drawMatrix[2], drawMatrix[3]};
  float inverse[4] = {drawInverse[0], drawInverse[1], drawInverse[2], drawInverse[3]};
  auto cellAt = [&](V2 p) {
    if (!nineSlice) return;
    nineSliceCell2x2(*nineSlice, FloatPoint{p.x, p.y}, m);
    const float det = m[0] * m[3] - m[1] * m[2];
    // A collapsed cell has no inverse, and `m` is already overwritten, so both matrices are
    // restored from the draw.
    if (det == 0) {
      std::copy(drawMatrix, drawMatrix + 4, m);
      std::copy(drawInverse, drawInverse + 4, inverse);
      return;
    }
    inverse[0] = m[3] / det, inverse[1] = -m[1] / det, inverse[2] = -m[2] / det, inverse[3] = m[0] / det;
  };
  auto vertex = [&](V2 p, V2 n) {
    out.positions.insert(out.positions.end(), {p.x, p.y});
    out.normals.insert(out.normals.end(), {n.x, n.y});
    return uint16_t(out.positions.size() / 2 - 1);
  };
  auto tri = [&](uint16_t a, uint16_t b, uint16_t c) { out.indices.insert(out.indices.end(), {a, b, c}); };
  auto full = [&](size_t n) { return out.positions.size() / 2 + n > 65535; };
  // Square caps.
  for (uint16_t index : record.edges) {
    const EdgeRecord& e = record.mesh->edges[index];
    for (int end = 0; end < 2; ++end) {
      bool start = end == 0;
      if (!(e.flags & (start ? kEdgeStartCap : kEdgeEndCap))) continue;
      if ((start ? geometry.startCap : geometry.endCap) != kCapSquare || full(4)) continue;
      V2 p, d;
      capAt(e, start, p, d);
      cellAt(p);
      // The outward offset is measured in device space and mapped back, so the cap sticks out by
      // the half width under any invertible matrix.
      V2 v = withLength(mul(m, V2{-d.y, d.x}), halfDevice);
      V2 p2 = p + mul(inverse, v);
      uint16_t v0 = vertex(p, d);
      vertex(p, -d);
      vertex(p2, d);
      vertex(p2, -d);
      tri(v0, uint16_t(v0 + 1), uint16_t(v0 + 2));
      tri(uint16_t(v0 + 1), uint16_t(v0 + 2), uint16_t(v0 + 3));
    }
  }
  // Miter tips.
  if (geometry.join != kJoinMiter) return;
  for (size_t i = 0; i + 6 <= record.joins.size(); i += 6) {
    Join j = joinAt(record.joins, i);
    if (std::fabs(j.t) < 0.0001f || full(4)) continue;
    cellAt(j.c);
    V2 nIn = j.t <= 0 ? j.r : -j.s;
    V2 nOut = j.t <= 0 ? j.s : -j.r;
    uint16_t vIn = vertex(j.c, nIn), vOut = vertex(j.c, nOut);
    // Normals go through the transposed inverse to stay perpendicular to the mapped segments under
    // skew or uneven scale.
    V2 a = withLength(mulTransposed(inverse, nOut), halfDevice);
    V2 e = withLength(mulTransposed(inverse, nIn), halfDevice);
    V2 u = normalise(a + e);
    float inner = std::fabs(dot(u, a));
    if (inner == 0) continue;
    float ratio = halfDevice / inner;
    if (ratio > geometry.miterLimit) {
      float k = std::fabs(crossV(u, a));
      if (k == 0) continue;
      // Half the width of the miter where the limit cuts it. For a right angle, halfDevice 10 and
      // limit 1, the tip would be 14.14 out; cutting at 10 gives w = 4.14.
      float w = inner / k * (ratio - geometry.miterLimit) * halfDevice;
      V2 perp{-u.y, u.x};
      V2 base = u * (geometry.miterLimit * halfDevice);
      uint16_t c1 = vertex(j.c + mul(inverse, base + perp * w), {0, 0});
      uint16_t c2 = vertex(j.c + mul(inverse, base + perp * -w), {0, 0});
      tri(vIn, vOut, c1);
      // The second cut lies on the -perp side: the corner on that side closes the quad.
      tri(crossV(u, a) < 0 ? vOut : vIn, c1, c2);
    } else {
      // The position already includes the width, hence the zero normal.
      uint16_t tip = vertex(j.c + mul(inverse, u * (ratio * halfDevice)), {0, 0});
      tri(vIn, vOut, tip);
    }
  }
}

float strokeWidthScale(int32_t scaleFlags, const float m[4], int32_t renderScale) {
  float a = m[0], b = m[1], c = m[2], d = m[3];
  switch (scaleFlags & 6) {
    case 6: return float(renderScale) * 0.05f;
    case 4: return b + d;
    case 2: return a + c;
    // Length of the image of (1,1) over the square root of two; a uniform scale of 2 gives 2.
    default: return std::sqrt((a + c) * (a + c) + (b + d) * (b + d)) * 0.70710677f;
  }
}

}  // namespace qz::gl
