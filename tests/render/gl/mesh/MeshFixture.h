#pragma once
// Shared by the GPU mesh tests: paths given in pixels turned into a mesh's
// edges (with the stroke joins and cap flags a shape builder records), the
// cairo references of tests/render/gl/mesh/mesh_ref.py, exact coverage of
// triangles and PNG pictures of triangulations.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl::meshtest {

inline constexpr double kTwips = 20.0;  // per pixel

/// One step of a path in pixels: 'M' move, 'L' line, 'Q' quadratic curve
/// (control cx, cy), 'Z' close.
struct Step {
  char op;
  double x = 0, y = 0, cx = 0, cy = 0;
};
using Path = std::vector<Step>;

/// cairo's "M x y L ... Q ... Z" of a path, one subpath per line.
inline std::string pathText(const Path& path) {
  std::ostringstream s;
  for (const Step& p : path) {
    if (p.op == 'M' && s.tellp() > 0) s << "\n";
    if (p.op == 'Z')
      s << "Z ";
    else if (p.op == 'Q')
      s << "Q " << p.cx << " " << p.cy << " " << p.x << " " << p.y << " ";
    else
      s << p.op << " " << p.x << " " << p.y << " ";
  }
  return s.str();
}

/// Records pen movements into a mesh as the shape builder does: one fill
/// record and an optional stroke record; joins at corners, cap flags at
/// subpath ends. Coordinates in twips.
class PathRecorder {
 public:
  PathRecorder(ShapeMesh& mesh, FillRecord* fill, StrokeRecord* line) : mesh_(mesh), fill_(fill), line_(line) {}
  void moveTo(int32_t x, int32_t y) {
    endSubpath();
    penX_ = startX_ = x, penY_ = startY_ = y;
    flags_ = kEdgeStartCap;
  }
  void lineTo(int32_t x, int32_t y) {
    if (x == penX_ && y == penY_) return;
    begin(x, y);
    pendLine_ = true;
    pendSX_ = penX_, pendSY_ = penY_, pendPX_ = penX_, pendPY_ = penY_;
    penX_ = x, penY_ = y;
  }
  void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    if ((cx == penX_ && cy == penY_) || (cx == x && cy == y)) return lineTo(x, y);
    begin(cx, cy);
    pendLine_ = false;
    pendSX_ = penX_, pendSY_ = penY_, pendPX_ = cx, pendPY_ = cy;
    penX_ = x, penY_ = y;
  }
  void finish() { endSubpath(); }

  /// A path in pixels at `scale`, closing every subpath (fills) or only
  /// where it says Z (strokes).
  void add(const Path& path, double scale, bool closeAll) {
    double k = kTwips * scale;
    auto t = [&](double v) { return int32_t(std::lround(v * k)); };
    for (const Step& s : path) {
      if (s.op == 'M') {
        if (closeAll && !noPending_) lineTo(startX_, startY_);
        moveTo(t(s.x), t(s.y));
      } else if (s.op == 'L') {
        lineTo(t(s.x), t(s.y));
      } else if (s.op == 'Q') {
        curveTo(t(s.cx), t(s.cy), t(s.x), t(s.y));
      } else {
        lineTo(startX_, startY_);
      }
    }
    if (closeAll && !noPending_) lineTo(startX_, startY_);
    finish();
  }

 private:
  // A new segment whose first point after the pen is (nx, ny).
  void begin(int32_t nx, int32_t ny) {
    flush();
    if (noPending_)
      firstX_ = nx, firstY_ = ny;
    else if (line_)
      line_->addJoin(pendPX_, pendPY_, penX_, penY_, nx, ny);
    noPending_ = false;
  }
  void flush() {
    if (noPending_) return;
    EdgeRecord e{pendSX_, pendSY_, penX_, penY_, pendPX_, pendPY_, uint16_t(flags_ | (pendLine_ ? kEdgeStraight : 0)),
                 0, 0};
    addEdgeToMesh(mesh_, e, fill_, nullptr, line_, false);
    flags_ = 0;
  }
  void endSubpath() {
    if (noPending_) return;
    if (line_) {
      if (penX_ == startX_ && penY_ == startY_) {
        flags_ = 0;
        for (auto it = line_->edges.rbegin(); it != line_->edges.rend(); ++it) {
          EdgeRecord& e = mesh_.edges[*it];
          if (e.flags & kEdgeStartCap) {
            e.flags &= uint16_t(~kEdgeStartCap);
            break;
          }
        }
        line_->addJoin(pendPX_, pendPY_, penX_, penY_, firstX_, firstY_);
      } else {
        flags_ |= kEdgeEndCap;
      }
    }
    flush();
    flags_ = kEdgeStartCap;
    noPending_ = true;
  }

  ShapeMesh& mesh_;
  FillRecord* fill_;
  StrokeRecord* line_;
  int32_t penX_ = 0, penY_ = 0, startX_ = 0, startY_ = 0, firstX_ = 0, firstY_ = 0;
  int32_t pendSX_ = 0, pendSY_ = 0, pendPX_ = 0, pendPY_ = 0;
  bool pendLine_ = true, noPending_ = true;
  uint16_t flags_ = kEdgeStartCap;
};

/// A path in pixels through the shape builder, as fill 1 (every subpath
/// closed) or line 1 (closed only where it says Z): the mesh it finishes.
enum class Role { Fill, Line };
inline std::unique_ptr<ShapeMesh> buildPath(ShapeBuilder& builder, const Path& path, Role role, bool evenOdd = false) {
  builder.begin(role == Role::Fill ? 1 : 0, role == Role::Line ? 1 : 0);
  if (role == Role::Fill)
    builder.setFill1(1, evenOdd);
  else
    builder.setLine(1);
  auto t = [](double v) { return int32_t(std::lround(v * kTwips)); };
  int32_t sx = 0, sy = 0, px = 0, py = 0;
  bool open = false;
  auto close = [&] {
    if (open && (px != sx || py != sy)) builder.lineTo(sx, sy);
    open = false;
  };
  for (const Step& s : path) {
    if (s.op == 'M') {
      if (role == Role::Fill) close();
      sx = px = t(s.x), sy = py = t(s.y);
      builder.moveTo(px, py);
      continue;
    }
    open = true;
    if (s.op == 'Z') {
      builder.lineTo(sx, sy);
      px = sx, py = sy;
    } else if (s.op == 'Q') {
      builder.curveTo(t(s.cx), t(s.cy), px = t(s.x), py = t(s.y));
    } else {
      builder.lineTo(px = t(s.x), py = t(s.y));
    }
  }
  if (role == Role::Fill) close();
  return builder.finish();
}

/// A triangle cut to a pixel. Fixed storage, since a coverage takes a clip per pixel of every triangle and the
/// unoptimised build paid an allocation for each: a cut at most doubles the corners, so four cuts of three corners
/// leave at most 48 (seven, but for rounding).
struct CoveragePolygon {
  struct Corner {
    double x, y;
  };
  Corner at[48];
  int count = 0;
};

/// The part of `poly` on one side of the vertical line x = `at` (`vertical`) or the horizontal line y = `at`, the side
/// of the larger coordinates if `keepGreater`, into `out`.
inline void clipToPixelSide(const CoveragePolygon& poly, CoveragePolygon& out, bool vertical, double at,
                            bool keepGreater) {
  using Corner = CoveragePolygon::Corner;
  auto inside = [&](const Corner& p) {
    const double v = vertical ? p.x : p.y;
    return keepGreater ? v >= at : v <= at;
  };
  auto cut = [&](const Corner& a, const Corner& b) {
    return vertical ? Corner{at, a.y + (b.y - a.y) * (at - a.x) / (b.x - a.x)}
                    : Corner{a.x + (b.x - a.x) * (at - a.y) / (b.y - a.y), at};
  };
  out.count = 0;
  for (int i = 0; i < poly.count; ++i) {
    const Corner cur = poly.at[i], prev = poly.at[(i + poly.count - 1) % poly.count];
    if (inside(cur)) {
      if (!inside(prev)) out.at[out.count++] = cut(prev, cur);
      out.at[out.count++] = cur;
    } else if (inside(prev)) {
      out.at[out.count++] = cut(prev, cur);
    }
  }
}

/// Pixel coverage of triangles, exactly: each triangle's area inside each
/// pixel, summed (not clamped, so overlaps show as values above 1).
inline std::vector<double> triangleCoverage(const std::vector<float>& pos, const std::vector<uint16_t>& tris,
                                            int w, int h, double scale) {
  std::vector<double> cov(size_t(w) * size_t(h), 0.0);
  double k = scale / kTwips;
  CoveragePolygon tri, cut, cutAgain;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    tri.count = 0;
    for (int i = 0; i < 3; ++i) tri.at[tri.count++] = {pos[2 * tris[t + i]] * k, pos[2 * tris[t + i] + 1] * k};
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (int i = 0; i < 3; ++i) {
      const CoveragePolygon::Corner& p = tri.at[i];
      minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    for (int py = std::max(0, int(std::floor(miny))); py < std::min(h, int(std::ceil(maxy)) + 1); ++py)
      for (int px = std::max(0, int(std::floor(minx))); px < std::min(w, int(std::ceil(maxx)) + 1); ++px) {
        clipToPixelSide(tri, cut, true, px, true);
        if (cut.count != 0) clipToPixelSide(cut, cutAgain, true, px + 1, false);
        if (cut.count == 0 || cutAgain.count == 0) continue;
        clipToPixelSide(cutAgain, cut, false, py, true);
        if (cut.count != 0) clipToPixelSide(cut, cutAgain, false, py + 1, false);
        if (cut.count == 0 || cutAgain.count < 3) continue;
        const CoveragePolygon& poly = cutAgain;
        double a = 0;
        for (int i = 0; i < poly.count; ++i) {
          const CoveragePolygon::Corner p0 = poly.at[(i + poly.count - 1) % poly.count], p1 = poly.at[i];
          a += p0.x * p1.y - p1.x * p0.y;
        }
        cov[size_t(py) * size_t(w) + size_t(px)] += std::fabs(a) / 2;
      }
  }
  return cov;
}

/// Coverage of the union of triangles given in pixels (x, y per vertex, three
/// vertices per triangle), from 16 x 16 samples a pixel.
inline std::vector<double> unionCoverage(const std::vector<double>& tri, int w, int h) {
  std::vector<double> cov(size_t(w) * size_t(h), 0.0);
  std::vector<uint8_t> hit(size_t(w) * size_t(h) * 256, 0);
  for (size_t t = 0; t + 5 < tri.size(); t += 6) {
    double x0 = tri[t], y0 = tri[t + 1], x1 = tri[t + 2], y1 = tri[t + 3], x2 = tri[t + 4], y2 = tri[t + 5];
    double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (area == 0) continue;
    int sx0 = std::max(0, int(std::floor(std::min({x0, x1, x2}) * 16))),
        sx1 = std::min(w * 16 - 1, int(std::ceil(std::max({x0, x1, x2}) * 16)));
    int sy0 = std::max(0, int(std::floor(std::min({y0, y1, y2}) * 16))),
        sy1 = std::min(h * 16 - 1, int(std::ceil(std::max({y0, y1, y2}) * 16)));
    for (int sy = sy0; sy <= sy1; ++sy)
      for (int sx = sx0; sx <= sx1; ++sx) {
        double px = (sx + 0.5) / 16, py = (sy + 0.5) / 16;
        double e0 = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
        double e1 = (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
        double e2 = (x0 - x2) * (py - y2) - (y0 - y2) * (px - x2);
        bool in = area > 0 ? (e0 >= 0 && e1 >= 0 && e2 >= 0) : (e0 <= 0 && e1 <= 0 && e2 <= 0);
        if (in) hit[(size_t(sy / 16) * size_t(w) + size_t(sx / 16)) * 256 + size_t(sy % 16) * 16 + size_t(sx % 16)] = 1;
      }
  }
  for (size_t p = 0; p < cov.size(); ++p) {
    int n = 0;
    for (int s = 0; s < 256; ++s) n += hit[p * 256 + size_t(s)];
    cov[p] = n / 256.0;
  }
  return cov;
}

/// Runs mesh_ref.py with `job`; the numbers it prints.
inline std::vector<double> runMeshReference(const std::string& job) {
  char name[] = "/tmp/qz_mesh_refXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  {
    std::ofstream f(name);
    f << job;
  }
  std::string cmd = std::string("/usr/bin/python3 ") + QZ_MESH_REF + " < " + name;
  std::vector<double> values;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    double v;
    while (fscanf(p, "%lf", &v) == 1) values.push_back(v);
    pclose(p);
  }
  std::remove(name);
  ::close(fd);
  return values;
}

/// Draws triangles (pixels, six numbers each) into `file` under the test's
/// working folder, to look at.
inline void writeTrianglesPng(const std::vector<double>& tri, int w, int h, const std::string& file) {
  std::ostringstream job;
  job << "png " << w << " " << h << " " << file << "\n";
  for (size_t t = 0; t + 5 < tri.size(); t += 6) {
    for (int i = 0; i < 6; ++i) job << tri[t + size_t(i)] << " ";
    job << "\n";
  }
  runMeshReference(job.str());
}

}  // namespace qz::gl::meshtest
