/*
 * Turns a drawing's loose edges back into ordered outlines. exportGraphicsData has the edges
 * built, the exporter copies them into a working list, and reconstruct goes through the fills from
 * the lowest depth up, joining edges end to end. An edge side that has been written is cleared,
 * and this clearing is what moves the work forward and ends it. The style pointers handed out
 * point into the built data, which therefore stays with the result.
 */
#include "render/vector/GraphicsDataExport.h"

#include <algorithm>
#include <list>
#include <unordered_map>

namespace qz {

namespace {

struct ExportEdge {
  SPOINT p0, c, p1;
  bool isLine = true;
  const FillStyle* fill0 = nullptr;
  const FillStyle* fill1 = nullptr;
  int32_t width = 0;  ///< The stroke's width; 0 for fill edges.
  bool stroke = false;
};

class Exporter {
 public:
  Exporter(GraphicsDataExport& out, const FixedMatrix& matrix) : out_(out), matrix_(matrix) {}

  void collect(const GraphicsRenderData& data) {
    std::unordered_map<const FillStyle*, int32_t> widths;
    for (const auto& [fill, width] : data.strokes) widths[fill] = std::max(width, 1);
    for (const EdgeRecord& e : data.edges) {
      ExportEdge x;
      x.p0 = SPOINT{e.x0, e.y0};
      x.c = SPOINT{e.cx, e.cy};
      x.p1 = SPOINT{e.x1, e.y1};
      // A curve whose control lies at its chord's midpoint is a line.
      const int64_t mx = (int64_t(e.x0) + e.x1) / 2, my = (int64_t(e.y0) + e.y1) / 2;
      // The tolerance is 2 units on each axis: from (0,0) to (100,0), a control at (51,2) makes a
      // line and one at (50,3) stays a curve.
      x.isLine = e.straight || (std::llabs(mx - e.cx) <= 2 && std::llabs(my - e.cy) <= 2);
      x.fill0 = e.fill0;
      x.fill1 = e.fill1;
      if (auto it = widths.find(e.fill0); it != widths.end()) {
        x.stroke = true;
        x.width = it->second;
      }
      work_.push_back(x);
    }
    // The oldest fill first among equal depths, the drawing's order otherwise.
    for (auto it = data.fills.rbegin(); it != data.fills.rend(); ++it) order_.push_back(&*it);
    // Depths stop rising at 65535, so equal depths do occur and the sort has to be stable.
    std::stable_sort(order_.begin(), order_.end(),
                     [](const FillStyle* a, const FillStyle* b) { return a->depth < b->depth; });
  }

  void reconstruct() {
    for (const FillStyle* f : order_) {
      auto e = firstWith(f);
      if (e == work_.end()) continue;
      const bool stroke = e->stroke;
      out_.fills.push_back(f);
      out_.matrices.push_back(matrix_);
      out_.points.push_back(SPOINT{GraphicsDataExport::kSeparator, GraphicsDataExport::kSeparator});
      out_.points.push_back(
          SPOINT{stroke ? GraphicsDataExport::kStrokeRun : GraphicsDataExport::kFillRun, stroke ? e->width : 0});
      while (e != work_.end()) {
        if (stroke) e = runStart(f, e);
        out_.commands.push_back(GraphicsDataExport::kMoveTo);
        out_.points.push_back(e->p0);
        while (e != work_.end()) {
          if (e->isLine) {
            out_.commands.push_back(GraphicsDataExport::kLineTo);
          } else {
            out_.commands.push_back(GraphicsDataExport::kCurveTo);
            out_.points.push_back(e->c);
          }
          out_.points.push_back(e->p1);
          e->fill0 = nullptr;
          // Copied out first, since the scan in next() may erase this edge once both its sides are
          // cleared.
          const SPOINT end = e->p1;
          e = next(f, &end, false, stroke);
        }
        // Another run of the same fill starts with a move.
        e = firstWith(f);
      }
    }
  }

 private:
  using Iter = std::list<ExportEdge>::iterator;

  // Brings `f` to side 0, so callers mark the edge as used by clearing fill0 alone. The other fill
  // moves to side 1 and can still claim the edge later.
  static bool takes(ExportEdge& e, const FillStyle* f) {
    if (e.fill0 == f) return true;
    if (e.fill1 != f) return false;
    std::swap(e.fill0, e.fill1);
    return true;
  }

  Iter firstWith(const FillStyle* f) { return next(f, nullptr, false, false); }

  // The next edge of `f` that continues at `p` (any edge of `f` without
  // one): forwards from its start, backwards to its end. Fill edges may be
  // taken reversed; stroke edges keep their direction.
  Iter next(const FillStyle* f, const SPOINT* p, bool backwards, bool stroke) {
    for (auto it = work_.begin(); it != work_.end();) {
      ExportEdge& e = *it;
      // Spent edges are erased on forward scans only: runStart holds iterators to edges it has
      // cleared for the moment, and erasing those would leave the iterators dangling.
      if (!backwards && !e.fill0 && !e.fill1) {
        it = work_.erase(it);
        continue;
      }
      if (e.fill0 != f && e.fill1 != f) {
        ++it;
        continue;
      }
      bool match = !p;
      if (p) {
        const SPOINT& near = backwards ? e.p1 : e.p0;
        const SPOINT& far = backwards ? e.p0 : e.p1;
        if (near == *p) {
          match = true;
        } else if (!stroke && far == *p) {
          std::swap(e.p0, e.p1);
          match = true;
        }
      }
      if (match && takes(e, f)) return it;
      ++it;
    }
    return work_.end();
  }

  // A stroke run found in its middle is read from its true beginning.
  Iter runStart(const FillStyle* f, Iter e) {
    std::vector<Iter> passed;
    Iter first = e;
    // Clearing each edge it passes ends the search on a closed stroke: it comes round to `e`
    // itself, finds nothing further and starts there. The marks are put back afterwards so the run
    // can still be written.
    for (;;) {
      const SPOINT start = first->p0;
      Iter before = next(f, &start, true, true);
      if (before == work_.end()) break;
      before->fill0 = nullptr;
      passed.push_back(before);
      first = before;
    }
    for (Iter it : passed) it->fill0 = f;
    return first;
  }

  GraphicsDataExport& out_;
  FixedMatrix matrix_;
  std::list<ExportEdge> work_;
  std::vector<const FillStyle*> order_;
};

}  // namespace

void exportGraphicsData(const VectorCommandList& list, const FixedMatrix& matrix,
                        const ColorTransformRecord& colorTransform, int32_t swfVersion, GraphicsDataExport& out) {
  GraphicsWalk walk;
  walk.matrix = matrix;
  walk.renderScale = 1;
  walk.colorTransform = colorTransform;
  // Only geometry is wanted, so gradients and bitmaps are not prepared for painting.
  walk.geometryOnly = true;
  walk.strokePassAll = true;
  walk.swfVersion = swfVersion;
  // A deque keeps its earlier elements in place as it grows at the end, so pointers already in
  // out.fills stay valid.
  out.built.emplace_back();
  GraphicsRenderData& data = out.built.back();
  buildGraphicsEdges(list, walk, data);
  Exporter exporter(out, matrix);
  exporter.collect(data);
  exporter.reconstruct();
}

}  // namespace qz
