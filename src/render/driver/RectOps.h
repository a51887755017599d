#pragma once
// Rectangle arithmetic shared by the stage, the render records and the
// pixel transfer code. An empty rectangle has every edge at kEmptyRectEdge
// (tests look at xmin only); a non-empty one may still be degenerate
// (xmax < xmin or ymax < ymin), which consumers skip.

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz::rect {

/// Empty when a or b is empty or they do not overlap; `out` may alias.
void intersect(SRECT& out, const SRECT& a, const SRECT& b);
/// b when a is empty, a when b is empty, else the covering rectangle.
void unionWith(SRECT& out, const SRECT& a, const SRECT& b);
/// Every edge moves inward by n (outward when negative); an inverted
/// result becomes empty.
void inset(SRECT& r, int32_t n);
/// n a power of two: mins round down, maxes round up to multiples of n.
void alignOutward(SRECT& r, int32_t n);
/// Grows r to hold (x, y); an empty r becomes the point.
void includePoint(SRECT& r, int32_t x, int32_t y);
/// Factors 2, 4, 8, 16 shift every edge right arithmetically; others leave it.
void scaleByFactor(SRECT& r, int32_t factor);
/// Every edge times factor unless empty.
void multiplyByFactor(SRECT& r, int32_t factor);
/// Both empty: true; one empty: false; else every edge within tolerance.
bool nearlyEqual(const SRECT& a, const SRECT& b, int32_t tolerance);
/// Width times height in 64 bits; 0 for empty or inverted rectangles.
int64_t area(const SRECT& r);
/// Non-empty with positive width and height.
inline bool hasArea(const SRECT& r) { return !isEmptyRect(r) && r.xmin < r.xmax && r.ymin < r.ymax; }
/// Edges may touch: a.xmin <= b.xmax, b.xmin <= a.xmax, likewise on y.
bool touches(const SRECT& a, const SRECT& b);

}  // namespace qz::rect
