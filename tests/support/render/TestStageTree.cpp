/*
 * Stands in for a stage's content with flat-coloured polygons. move and setColor mark a node and
 * ask the stage for an update; update then reports the affected areas and stores the bounds that
 * walkNodeAreas hands out later. paint feeds edges for the nodes that touch a dirty rect, and
 * cairoJob writes the same scene as text for comparison.
 */
#include "support/render/TestStageTree.h"

#include <cstdio>
#include <sstream>

#include "render/raster/RenderContext.h"
#include "support/render/RasterTestSupport.h"

namespace qz::rastertest {

namespace {

// The node's own matrix applies first and the root's second; swapping them would scale the node's
// offset wrongly.
SPOINT mapPoint(const FixedMatrix& node, const FixedMatrix& root, const SPOINT& p) {
  SPOINT q, r;
  FixedMatrix::transformPoint(node, p, q);
  FixedMatrix::transformPoint(root, q, r);
  return r;
}

}  // namespace

TestNode& TestStageTree::addRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
  return addPolygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, argb);
}

TestNode& TestStageTree::addPolygon(std::vector<SPOINT> twips, uint32_t argb) {
  auto n = std::make_unique<TestNode>();
  n->twips = std::move(twips);
  n->argb = argb;
  n->fill = solidFill(argb);
  // Nodes are held by pointer, so a returned reference stays valid when later nodes make the
  // vector grow.
  nodes.push_back(std::move(n));
  return *nodes.back();
}

void TestStageTree::move(PlayerStage& stage, size_t index, int32_t dx, int32_t dy) {
  nodes[index]->matrix.tx += dx;
  nodes[index]->matrix.ty += dy;
  nodes[index]->changed = true;
  stage.markNeedsUpdate();
}

void TestStageTree::setColor(PlayerStage& stage, size_t index, uint32_t argb) {
  nodes[index]->argb = argb;
  nodes[index]->fill = solidFill(argb);
  // A new colour leaves the bounds as they were, so this mark is what makes update invalidate the
  // node.
  nodes[index]->changed = true;
  stage.markNeedsUpdate();
}

SRECT TestStageTree::boundsOf(const TestNode& n, const FixedMatrix& root) const {
  SRECT r = emptyRect();
  if (n.hidden) return r;
  for (const SPOINT& p : n.twips) {
    SPOINT q = mapPoint(n.matrix, root, p);
    // While the rect is still empty the point replaces it, so the empty rect's own values don't
    // enter the minimum and maximum.
    if (isEmptyRect(r)) r = SRECT{q.x, q.x, q.y, q.y};
    r.xmin = std::min(r.xmin, q.x);
    r.xmax = std::max(r.xmax, q.x);
    r.ymin = std::min(r.ymin, q.y);
    r.ymax = std::max(r.ymax, q.y);
  }
  return r;
}

void TestStageTree::update(PlayerStage& stage, const TransformState& root) {
  updates++;
  for (auto& n : nodes) {
    SRECT b = boundsOf(*n, root.matrix);
    // A changed root matrix shows up here as different bounds, even when the node itself is
    // unmarked.
    if (!n->changed && b == n->lastBounds) continue;
    // The old area is invalidated as well as the new one, so that what the node uncovers is
    // redrawn. A node that has just been hidden has empty new bounds and reports the old area
    // alone.
    if (!isEmptyRect(n->lastBounds)) stage.invalidateRect(n->lastBounds);
    if (!isEmptyRect(b)) stage.invalidateRect(b);
    n->lastBounds = b;
    n->changed = false;
  }
}

void TestStageTree::paint(PlayerStage&, RenderContext& context, const TransformState& root) {
  paints++;
  for (auto& n : nodes) {
    // Fewer than three points enclose no area.
    if (n->hidden || n->twips.size() < 3) continue;
    if (!context.intersectsDirtyRects(boundsOf(*n, root.matrix))) continue;
    std::vector<EdgeRecord> edges(n->twips.size());
    for (size_t i = 0; i < n->twips.size(); i++) {
      SPOINT a = mapPoint(n->matrix, root.matrix, n->twips[i]);
      SPOINT b = mapPoint(n->matrix, root.matrix, n->twips[(i + 1) % n->twips.size()]);
      EdgeRecord& e = edges[i];
      e.fill0 = &n->fill;
      e.rule = kRuleEvenOdd;
      e.x0 = a.x, e.y0 = a.y, e.x1 = b.x, e.y1 = b.y;
      e.cx = (a.x + b.x) / 2, e.cy = (a.y + b.y) / 2;
    }
    context.addEdges(chain(edges));
  }
}

void TestStageTree::walkNodeAreas(NodeAreaSink& sink) {
  NodeAreaFacts root;
  root.noBounds = true;
  // The tree is one root at depth 0 with the nodes at depth 1; a sink that declines the root gets
  // no nodes.
  if (!sink.node(0, root)) return;
  for (auto& n : nodes) {
    NodeAreaFacts f;
    // These are the bounds of the last update, so a move made since then is not in them yet.
    f.bounds = n->lastBounds;
    f.noBounds = isEmptyRect(n->lastBounds);
    sink.node(1, f);
  }
}

std::string TestStageTree::cairoJob(int32_t w, int32_t h, const FixedMatrix& root, int32_t s,
                                    uint32_t background) const {
  std::ostringstream job;
  job << "cairo " << w << " " << h << " evenodd\n";
  char colour[16];
  std::snprintf(colour, sizeof colour, "#%08X", background);
  // The background is written as the first path, a rectangle over the whole image, so the nodes
  // come after it in list order.
  job << colour << " M 0 0 L " << w << " 0 L " << w << " " << h << " L 0 " << h << " Z\n";
  for (const auto& n : nodes) {
    if (n->hidden) continue;
    std::snprintf(colour, sizeof colour, "#%08X", n->argb);
    job << colour;
    for (size_t i = 0; i < n->twips.size(); i++) {
      SPOINT q = mapPoint(n->matrix, root, n->twips[i]);
      // Divides the mapped units back into pixels: with s = 20, an x of 30 is written as 1.5.
      job << (i ? " L " : " M ") << double(q.x) / s << " " << double(q.y) / s;
    }
    job << " Z\n";
  }
  return job.str();
}

}  // namespace qz::rastertest
