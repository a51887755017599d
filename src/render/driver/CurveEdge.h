#pragma once
// One quadratic segment of an outline, straight or curved, in integer
// coordinates. A straight segment carries its control point at the
// midpoint so every consumer can treat it as a degenerate curve.

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz {

struct CurveEdge {
  SPOINT p0;
  SPOINT c;
  SPOINT p1;
  uint8_t isLine = 0;

  static void setCurve(CurveEdge& e, const SPOINT& p0, const SPOINT& c, const SPOINT& p1);
  static void setCurveFromFloats(CurveEdge& e, const FloatPoint& p0, const FloatPoint& c, const FloatPoint& p1);
  static void setLine(CurveEdge& e, const SPOINT& p0, const SPOINT& p1);
  static void setLineFromFloats(CurveEdge& e, const FloatPoint& p0, const FloatPoint& p1);

  /// Box of the control polygon.
  static SRECT hullBounds(const CurveEdge& e);
  /// Box of the curve itself.
  static SRECT bounds(const CurveEdge& e);
  /// How far the control point stands off the chord's midpoint.
  static int32_t flatness(const CurveEdge& e);
  /// The control point stands far off a short chord.
  static bool isSharp(const CurveEdge& e);

  static void splitHalf(const CurveEdge& e, CurveEdge& first, CurveEdge& second);
  /// Split at t (16.16).
  static void splitAt(const CurveEdge& e, int32_t t, CurveEdge& first, CurveEdge& second);
  static void reversed(const CurveEdge& e, CurveEdge& out);
  static void reverse(CurveEdge& e);

  /// Crossings of the ray from `point` towards +x; sum over a closed
  /// outline, odd = inside under even-odd.
  static int rayCrossings(const CurveEdge& e, const SPOINT& point, int depth = 0);

  /// A curve from newP0 to newP1 keeping e's shape.
  static CurveEdge fitToEndpoints(const CurveEdge& e, const SPOINT& newP0, const SPOINT& newP1);
};

}  // namespace qz
