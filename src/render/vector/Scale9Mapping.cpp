/*
 * Maps points through a per-axis table of three bands that sits between an inner and an outer
 * matrix. build works out each band's scale and offset and resets the inner matrix, forChild
 * copies the result with one more matrix in front, and mapPoint and unmapPoint run the stages
 * forwards and backwards. The length matrix is a cached product of inner and outer, so setLength
 * has to follow a change to either. When build returns false the object is unchanged.
 */
#include "render/vector/Scale9Mapping.h"

#include <algorithm>
#include <cmath>

namespace qz {

namespace {

// (a, b, c, d, tx, ty): x' = a x + c y + tx, y' = b x + d y + ty.
void applyTo(const double m[6], double x, double y, double& ox, double& oy) {
  ox = m[0] * x + m[2] * y + m[4];
  oy = m[1] * x + m[3] * y + m[5];
}

// `first` applied first, then `then`.
void product(const double first[6], const double then[6], double out[6]) {
  // Built in a temporary so that out may be the same array as either input.
  double r[6];
  r[0] = then[0] * first[0] + then[2] * first[1];
  r[1] = then[1] * first[0] + then[3] * first[1];
  r[2] = then[0] * first[2] + then[2] * first[3];
  r[3] = then[1] * first[2] + then[3] * first[3];
  r[4] = then[0] * first[4] + then[2] * first[5] + then[4];
  r[5] = then[1] * first[4] + then[3] * first[5] + then[5];
  std::copy(r, r + 6, out);
}

// b and c within 2^-12 of zero (16 units of 16.16), a and d positive.
bool axisAlignedPositive(const FixedMatrix& m) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  constexpr double kSkew = 1.0 / 4096;
  return std::fabs(v[1]) <= kSkew && std::fabs(v[2]) <= kSkew && v[0] > 0 && v[3] > 0;
}

// The inverse of (a, b, c, d, tx, ty); false when singular.
bool invert(const double m[6], double out[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return false;
  out[0] = m[3] / det, out[1] = -m[1] / det, out[2] = -m[2] / det, out[3] = m[0] / det;
  out[4] = -(out[0] * m[4] + out[2] * m[5]);
  out[5] = -(out[1] * m[4] + out[3] * m[5]);
  return true;
}

// NaN becomes 0, and clamping comes before the cast because converting an out-of-range double to
// int32_t is undefined.
int32_t saturate(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::nearbyint(std::clamp(v, -2147483520.0, 2147483520.0)));
}

}  // namespace

bool Scale9Mapping::build(const SRECT& grid, const SRECT& bounds, const FixedMatrix& matrix,
                          const FixedMatrix& outer) {
  if (isEmptyRect(grid) || isEmptyRect(bounds)) return false;
  if (grid.xmin >= grid.xmax || grid.ymin >= grid.ymax) return false;
  if (!axisAlignedPositive(matrix)) return false;
  // Margins of content around the grid, in the owner's twips.
  const int64_t left = int64_t(grid.xmin) - bounds.xmin, right = int64_t(bounds.xmax) - grid.xmax;
  const int64_t top = int64_t(grid.ymin) - bounds.ymin, bottom = int64_t(bounds.ymax) - grid.ymax;
  // With the grid itself non-empty, margins of at least one twip keep every source band wider than
  // zero, so the division in axis has a non-zero divisor.
  if (left < 1 || right < 1 || top < 1 || bottom < 1) return false;
  // The skew is dropped: only the scales and the translation place the cells.
  double m[6];
  FixedMatrix::toDoubles(m, matrix);
  // The destination lines in the parent's twips: the margins keep their
  // local size; when they do not fit, they shrink together and the middle
  // is gone.
  auto axis = [](Axis& out, int64_t b0, int64_t g0, int64_t g1, int64_t b1, double scale, double offset,
                 int64_t lo, int64_t hi) {
    const int64_t d0 = int64_t(std::llround(b0 * scale + offset));
    const int64_t d3 = int64_t(std::llround(b1 * scale + offset));
    // Bounds 0 to 100 with grid 20 to 80 at scale 2 land on 0, 20, 180 and 200: band scales 1,
    // 2.67 and 1. At scale 0.2 the margins would cross (20 and 0), so both lines move to 10 and
    // the middle scale is 0.
    int64_t d1 = d0 + lo, d2 = d3 - hi;
    if (d1 >= d2) {
      const int64_t t = ((d3 - d0) << 16) / (lo + hi + 1);
      d1 = d0 + ((t * lo + 0x8000) >> 16);
      d2 = d3 - ((t * hi + 0x8000) >> 16);
    }
    const int64_t src[4] = {b0, g0, g1, b1}, dst[4] = {d0, d1, d2, d3};
    for (int i = 0; i < 3; i++) {
      out.scale[i] = double(dst[i + 1] - dst[i]) / double(src[i + 1] - src[i]);
      // Anchors each band at its first line, so neighbouring bands agree where they meet.
      out.offset[i] = double(dst[i]) - double(src[i]) * out.scale[i];
    }
    out.lo = double(g0);
    out.hi = double(g1);
  };
  axis(x_, bounds.xmin, grid.xmin, grid.xmax, bounds.xmax, m[0], m[4], left, right);
  axis(y_, bounds.ymin, grid.ymin, grid.ymax, bounds.ymax, m[3], m[5], top, bottom);
  grid_ = grid;
  outerMatrix_ = outer;
  FixedMatrix::toDoubles(outer_, outer);
  std::fill(inner_, inner_ + 6, 0.0);
  inner_[0] = inner_[3] = 1;
  setLength();
  return true;
}

Scale9Mapping Scale9Mapping::forChild(const FixedMatrix& childMatrix) const {
  Scale9Mapping out = *this;
  double child[6];
  FixedMatrix::toDoubles(child, childMatrix);
  product(child, inner_, out.inner_);
  // Until this runs, the copy still holds the length matrix of the old inner matrix.
  out.setLength();
  return out;
}

// The owner's own matrix lives only in the cells, so its scale does not reach stroke widths.
void Scale9Mapping::setLength() {
  double l[6];
  product(inner_, outer_, l);
  length_.mode = outerMatrix_.mode;
  FixedMatrix::set(length_, saturate(l[4]), saturate(l[5]), l[0], l[1], l[2], l[3]);
}

void Scale9Mapping::stageMatrices(FixedMatrix& inner, FixedMatrix cells[9], FixedMatrix& outer) const {
  auto floatMatrix = [](FixedMatrix& out, const double m[6]) {
    out.mode = MatrixMode::Float;
    FixedMatrix::set(out, saturate(m[4]), saturate(m[5]), m[0], m[1], m[2], m[3]);
  };
  floatMatrix(inner, inner_);
  floatMatrix(outer, outer_);
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) {
      const double cell[6] = {x_.scale[col], 0, 0, y_.scale[row], x_.offset[col], y_.offset[row]};
      floatMatrix(cells[3 * row + col], cell);
    }
}

int32_t Scale9Mapping::regionOf(double x, double y) const { return y_.cellOf(y) * 3 + x_.cellOf(x); }

void Scale9Mapping::mapPoint(double x, double y, double& outX, double& outY) const {
  double ix, iy;
  applyTo(inner_, x, y, ix, iy);
  // Rounding only picks the cell; the unrounded position is what gets scaled. An inner x of
  // 20.0000001 beside a first grid line at 20 thus counts as on the line and stays in the outer
  // column.
  const int32_t col = x_.cellOf(std::nearbyint(ix)), row = y_.cellOf(std::nearbyint(iy));
  const double cx = ix * x_.scale[col] + x_.offset[col];
  const double cy = iy * y_.scale[row] + y_.offset[row];
  applyTo(outer_, cx, cy, outX, outY);
}

double Scale9Mapping::Axis::unmap(double v) const {
  // The destination lines are where the grid lines and the bounds land.
  const double l1 = lo * scale[0] + offset[0], l2 = hi * scale[2] + offset[2];
  const int32_t c = v <= l1 ? 0 : v >= l2 ? 2 : 1;
  // A collapsed band sends all its positions to one value, so there is no quotient to take; a grid
  // line or the middle of the grid stands in.
  if (scale[c] == 0) return c == 0 ? lo : c == 2 ? hi : (lo + hi) / 2;
  return (v - offset[c]) / scale[c];
}

bool Scale9Mapping::unmapPoint(double x, double y, double& outX, double& outY) const {
  double outerInv[6], innerInv[6];
  // Both inverses are checked before outX and outY are written.
  if (!invert(outer_, outerInv) || !invert(inner_, innerInv)) return false;
  double cx, cy;
  applyTo(outerInv, x, y, cx, cy);
  applyTo(innerInv, x_.unmap(cx), y_.unmap(cy), outX, outY);
  return true;
}

SPOINT Scale9Mapping::mapPoint(const SPOINT& p) const {
  double x, y;
  mapPoint(double(p.x), double(p.y), x, y);
  return SPOINT{saturate(x), saturate(y)};
}

SRECT Scale9Mapping::mapRect(const SRECT& r) const {
  if (isEmptyRect(r)) return r;
  const SPOINT corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmin, r.ymax}, {r.xmax, r.ymax}};
  SRECT out = emptyRect();
  for (const SPOINT& c : corners) {
    const SPOINT p = mapPoint(c);
    // The first corner seeds the box, so the empty value takes no part in the min and max.
    if (isEmptyRect(out)) {
      out = SRECT{p.x, p.x, p.y, p.y};
    } else {
      out.xmin = std::min(out.xmin, p.x), out.xmax = std::max(out.xmax, p.x);
      out.ymin = std::min(out.ymin, p.y), out.ymax = std::max(out.ymax, p.y);
    }
  }
  return out;
}

}  // namespace qz
