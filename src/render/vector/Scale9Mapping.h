#pragma once
// A scaling grid's nine cells: the corners of the grid owner's content keep
// their own size, the edges stretch along one axis and the centre along
// both. A point goes through the inner matrix (identity for the owner, a
// shape child's own matrix for the child), then the cell it falls in, then
// the outer matrix (the owner's parent to device). Cells are axis-aligned
// scales with translation, one per column and row of the grid.

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz {

class Scale9Mapping {
 public:
  /// The cells for `grid` (the owner's twips) over its content `bounds`
  /// placed by the owner's own `matrix`, under `outer`. False when the grid
  /// cannot apply: degenerate, not inside the bounds by a twip on every
  /// side, or a matrix that rotates, mirrors or flattens.
  bool build(const SRECT& grid, const SRECT& bounds, const FixedMatrix& matrix, const FixedMatrix& outer);

  /// A copy for a shape child drawn through this grid: `childMatrix` joins
  /// the inner matrix (applied before it).
  Scale9Mapping forChild(const FixedMatrix& childMatrix) const;

  /// 0 to 8, row times 3 plus column; a point on a grid line belongs to
  /// the outer column or row.
  int32_t regionOf(double x, double y) const;
  /// Inner, cell, outer. The inner result is rounded to whole twips
  /// before its cell is chosen.
  void mapPoint(double x, double y, double& outX, double& outY) const;
  SPOINT mapPoint(const SPOINT& p) const;
  /// The point that maps onto (x, y): outer, cell and inner taken back.
  /// False when the outer or inner matrix is singular.
  bool unmapPoint(double x, double y, double& outX, double& outY) const;
  /// The box of the four mapped corners; empty stays empty.
  SRECT mapRect(const SRECT& r) const;
  /// Inner then outer, without the cells: strokes keep their width.
  const FixedMatrix& lengthMatrix() const { return length_; }
  int32_t scaleLength(int32_t n) const { return FixedMatrix::transformLength(length_, n); }
  const SRECT& grid() const { return grid_; }
  /// The three stages as float-mode matrices, for a renderer that maps
  /// points itself: the inner matrix, the cell of `region` (0 to 8, as
  /// regionOf numbers them) and the outer matrix. Translations round to
  /// whole units.
  void stageMatrices(FixedMatrix& inner, FixedMatrix cells[9], FixedMatrix& outer) const;

 private:
  struct Axis {
    double lo = 0, hi = 0;        ///< The grid lines.
    double scale[3] = {1, 1, 1};  ///< Per column (or row): out = in * scale + offset.
    double offset[3] = {0, 0, 0};
    int32_t cellOf(double v) const { return v <= lo ? 0 : v >= hi ? 2 : 1; }
    /// The cell whose destination holds v, and v taken back through it.
    double unmap(double v) const;
  };
  void setLength();

  SRECT grid_ = emptyRect();
  Axis x_, y_;
  double inner_[6] = {1, 0, 0, 1, 0, 0};
  double outer_[6] = {1, 0, 0, 1, 0, 0};
  FixedMatrix outerMatrix_;
  FixedMatrix length_;
};

}  // namespace qz
