/*
 * Carries points of the view into stage pixels and works out the frame of a full-screen view.
 * scaledPoint is the whole path of a point: times the screen scale, through
 * convertPointToPlayerPoint, then divided by scaleFactor. Both full-screen mappings fit the source
 * rectangle by the smaller of the two axis ratios and hand their input back when the source is
 * missing or has no area.
 */
#include "host/ios/StageGeometry.h"

#include <algorithm>
#include <cmath>

namespace qz::host {

ViewSize StageGeometry::scaleFactor() const {
  return ViewSize{content_.width > 0 ? bounds_.width / content_.width : 1.0,
                  content_.height > 0 ? bounds_.height / content_.height : 1.0};
}

ViewPoint StageGeometry::convertPointToPlayerPoint(ViewPoint p, const FullScreenState& state) const {
  // 1. and 2.
  if (!state.fullScreen || state.gpuScaling || !state.hasSource()) return p;
  const double w = double(state.xmax) - state.xmin, h = double(state.ymax) - state.ymin;
  if (w <= 0 || h <= 0) return p;
  // 3. The window in pixels, turned with a landscape status bar.
  double width = state.keyWindow.width * screenScale_, height = state.keyWindow.height * screenScale_;
  if (state.landscapeStatusBar) std::swap(width, height);
  // 4. and 5.
  const double s = std::min(width / w, height / h);
  // An empty window gives zero here, which must not become a divisor; a NaN fails this form of the
  // test too.
  if (!(s > 0)) return p;
  // With a window of 640 x 960 pixels and a source of 1280 x 720, s is min(0.5, 1.33) = 0.5, so
  // pixel (100, 50) becomes (200, 100).
  return ViewPoint{std::rint(float(p.x / s)), std::rint(float(p.y / s))};
}

ViewPoint StageGeometry::scaledPoint(ViewPoint viewPoint, const FullScreenState& state) const {
  ViewPoint pixels{float(viewPoint.x * screenScale_), float(viewPoint.y * screenScale_)};
  pixels = convertPointToPlayerPoint(pixels, state);
  const ViewSize f = scaleFactor();
  return ViewPoint{float(pixels.x / f.width), float(pixels.y / f.height)};
}

ViewRect StageGeometry::fullScreenRect(ViewRect r, bool stageViewFullScreen, const FullScreenState& state,
                                       double systemVersion) {
  if (!stageViewFullScreen || !state.hasSource()) return r;
  const double W = state.keyWindow.width, H = state.keyWindow.height;
  const double w = double(state.xmax) - state.xmin, h = double(state.ymax) - state.ymin;
  if (w <= 0 || h <= 0) return r;
  const double rx = W / w, ry = H / h;
  const bool otherAxis = systemVersion < 8.0 && state.landscapeStatusBar;
  // The width is the tighter axis: it stays whole and the height shrinks. A 320 x 480 window with
  // a 640 x 480 source has ratios 0.5 and 1, so P is 240 and y moves by (480 - 240) / 2 = 120.
  if (rx < ry) {
    const double P = std::rint(float(h * rx));
    if (otherAxis) return ViewRect{r.x + (H - P) / 2, r.y, P, r.height};
    return ViewRect{r.x, r.y + (H - P) / 2, r.width, P};
  }
  const double M = std::rint(float(w * ry));
  if (otherAxis) return ViewRect{r.x, r.y + (W - M) / 2, r.width, M};
  return ViewRect{r.x + (W - M) / 2, r.y, M, r.height};
}

}  // namespace qz::host
