#pragma once
// A display tree of our own for the stage tests: flat nodes in depth order,
// each a polygon in twips with a solid colour and a matrix. It does what
// the display list does for the stage: the update pass adds the old and new
// bounds of changed nodes, the paint files the polygons' edges.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/driver/PlayerStage.h"
#include "render/raster/FillStyle.h"

namespace qz::rastertest {

struct TestNode {
  std::vector<SPOINT> twips;  ///< Closed polygon.
  uint32_t argb = 0xFF000000;  ///< Straight alpha.
  FixedMatrix matrix;
  bool changed = true;
  bool hidden = false;
  SRECT lastBounds = emptyRect();  ///< Sub-pixels, as of the last update.
  FillStyle fill;
};

class TestStageTree : public StageTree {
 public:
  /// A rectangle node at (x, y) twips of w x h twips.
  TestNode& addRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
  TestNode& addPolygon(std::vector<SPOINT> twips, uint32_t argb);
  /// Moves a node by (dx, dy) twips and marks it (and the stage) changed.
  void move(PlayerStage& stage, size_t index, int32_t dx, int32_t dy);
  void setColor(PlayerStage& stage, size_t index, uint32_t argb);

  void update(PlayerStage& stage, const TransformState& root) override;
  void paint(PlayerStage& stage, RenderContext& context, const TransformState& root) override;
  void walkNodeAreas(NodeAreaSink& sink) override;

  /// The cairo job ("cairo W H evenodd" and one "#AARRGGBB M ... Z" line per
  /// node, in pixels) for the frame of a w x h view under `root` at scale s,
  /// over a background colour.
  std::string cairoJob(int32_t w, int32_t h, const FixedMatrix& root, int32_t s, uint32_t background) const;

  std::vector<std::unique_ptr<TestNode>> nodes;
  int32_t updates = 0;
  int32_t paints = 0;

 private:
  SRECT boundsOf(const TestNode& n, const FixedMatrix& root) const;
};

}  // namespace qz::rastertest
