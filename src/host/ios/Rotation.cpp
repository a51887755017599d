/*
 * Decides which interface orientations the stage may show and works out the geometry of turning
 * from one to another, with name lookups and the launch image's turn beside it. The functions keep
 * no state between calls; the caller holds the OrientationState and passes it in.
 * supportedInterfaceOrientations() answers with a bit mask, shouldAutorotateTo() judges a single
 * proposal, and makeRotationContext() turns a change into bounds, transforms and a duration.
 */
#include "host/ios/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qz::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Orientations 1 to 4 give 2, 4, 8 and 16, so below 6 is both portraits, 24 both landscapes and 30
// all four. Anything else gives 0, which stands for no known orientation.
int32_t maskOf(int32_t o) { return o >= 1 && o <= 4 ? 1 << o : 0; }

int32_t angleOf(int32_t o) {
  switch (o) {
    case 2: return 180;
    case 3: return 90;
    case 4: return 270;
    default: return 0;
  }
}

// The bounding box of `r` turned about the origin: exact for quarter turns.
ViewRect rotatedRect(const ViewRect& r, int32_t degrees) {
  // Starting from the identity, 90 degrees maps (x, y) to (-y, x): {0, 0, 20, 480} becomes {-480,
  // 0, 480, 20}.
  Affine2D t = Affine2D().rotated(degrees);
  double xs[4], ys[4];
  const double px[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
  const double py[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
  for (int i = 0; i < 4; ++i) {
    xs[i] = t.a * px[i] + t.c * py[i];
    ys[i] = t.b * px[i] + t.d * py[i];
  }
  double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // Quarter turns of whole numbers stay whole; drop the rounding dust.
  auto clean = [](double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
  return {clean(x0), clean(y0), clean(x1 - x0), clean(y1 - y0)};
}

}  // namespace

Affine2D Affine2D::rotated(double degrees) const {
  double r = degrees * kPi / 180.0;
  double cs = std::cos(r), sn = std::sin(r);
  // Exact values at quarter turns.
  if (std::fmod(degrees, 90.0) == 0) {
    cs = std::round(cs);
    sn = std::round(sn);
  }
  // tx and ty pass through unchanged, so the turn is about the transform's own origin.
  return {cs * a + sn * c, cs * b + sn * d, -sn * a + cs * c, -sn * b + cs * d, tx, ty};
}

Affine2D Affine2D::translated(double x, double y) const {
  return {a, b, c, d, tx + x * a + y * c, ty + x * b + y * d};
}

int32_t supportedInterfaceOrientations(const OrientationState& s) {
  if (s.willReorientStatusBar) return 0;
  const int32_t current = maskOf(s.orientation);
  // Before the stage loads, a pad with a fixed aspect ratio gets both orientations of that ratio
  // whatever autoOrients says; ratio 3 goes on to the switch.
  if (!s.stageLoaded && s.padDevice) {
    if (s.aspectRatio == 1) return 6;
    if (s.aspectRatio == 2) return 24;
    if (s.aspectRatio != 3) return 0;
  }
  // Without autoOrients the mask is pinned to the current orientation; 2 (portrait) or 8
  // (landscape right) stands in when that is unknown.
  switch (s.aspectRatio) {
    case 1: return s.autoOrients ? 6 : current ? current : 2;
    case 2: return s.autoOrients ? 24 : current ? current : 8;
    case 3: return s.autoOrients ? 30 : current ? current : 2;
    default: return 0;
  }
}

bool shouldAutorotateAsPerAspectRatio(const OrientationState& s, int32_t o) {
  if (s.systemVersion < 8.0 && s.apiVersion <= 20) return true;
  if ((o == 3 || o == 4) && s.aspectRatio == 1) return false;
  if ((o == 1 || o == 2) && s.aspectRatio == 2) return false;
  return true;
}

bool shouldAutorotateTo(const OrientationState& s, int32_t o,
                        const std::function<bool(int32_t, int32_t)>& orientationChanging) {
  if (s.stageLoaded && s.autoOrients) {
    if (s.reorienting || !shouldAutorotateAsPerAspectRatio(s, o)) return false;
    // The content is asked last, once the other tests have passed, and not at all when the
    // orientation would stay the same.
    if (s.apiVersion <= 23 && o != s.orientation && orientationChanging && orientationChanging(s.orientation, o)) {
      return false;
    }
    return true;
  }
  if (s.stageLoaded) return o == s.orientation;
  if (s.hasDefaultOrientation) {
    // Off a pad and without autoOrients, 2 and 4 are refused first, so ratio 2 can take just 3 and
    // the other ratios just 1.
    if (!s.padDevice && !s.autoOrients && (o == 2 || o == 4)) return false;
    if (o == 3 || o == 4) return s.aspectRatio == 2;
    if (o == 1 || o == 2) return s.aspectRatio != 2;
    return false;
  }
  return s.autoOrients;
}

RotationContext makeRotationContext(const ViewRect& view, const Affine2D& transform, int32_t before, int32_t after,
                                    ViewRect beforeBar, ViewRect afterBar, double barSeconds) {
  RotationContext r;
  r.beforeOrientation = before;
  r.afterOrientation = after;
  // The difference is not normalised: 1 to 4 gives 270 and 4 to 1 gives -270, so the tests below
  // accept both signs of each turn.
  r.rotationDelta = angleOf(after) - angleOf(before);
  const int32_t delta = r.rotationDelta;
  const bool quarter = delta == 90 || delta == -90 || delta == 270 || delta == -270;
  const bool half = delta == 180 || delta == -180;
  r.rotationTime = quarter ? barSeconds : half ? 2 * barSeconds : 0;
  // Each bar is turned by its own orientation's angle, so that height is the bar's thickness on
  // both sides of the change.
  beforeBar = rotatedRect(beforeBar, angleOf(before));
  afterBar = rotatedRect(afterBar, angleOf(after));
  const double hb = beforeBar.height, ha = afterBar.height;
  if (quarter) {
    // The old bar is added back, the sides swap and the new bar is taken off: a 320 x 460 view
    // with 20-point bars becomes 480 x 300.
    r.newBounds = {view.x, view.y, view.height + hb, view.width - ha};
  } else if (half || delta == 0) {
    r.newBounds = view;
  }
  r.oldTransform = transform;
  double angle = 0, x = 0, y = 0;
  if (delta == 90 || delta == -270) {
    angle = 90, x = -0.5 * hb, y = 0.5 * ha;
  } else if (delta == 270 || delta == -90) {
    angle = -90, x = 0.5 * hb, y = 0.5 * ha;
  } else if (half) {
    angle = delta, y = ha;
  }
  // The offset is applied in the turned axes: from the identity, 90 degrees with 20-point bars
  // passes (-10, 10) and yields tx = -10, ty = -10.
  r.newTransform = transform.rotated(angle).translated(x, y);
  return r;
}

const char* interfaceOrientationName(int32_t o) {
  switch (o) {
    case 0: return "unknown";
    case 2: return "upsideDown";
    case 3: return "rotatedRight";
    case 4: return "rotatedLeft";
    default: return "default";
  }
}

const char* deviceOrientationName(int32_t o) {
  switch (o) {
    case 3: return "rotatedLeft";
    case 4: return "rotatedRight";
    default: return interfaceOrientationName(o);
  }
}

int32_t interfaceOrientationFromName(const char* name) {
  if (!name) return 0;
  static const char* const kNames[] = {"default", "upsideDown", "rotatedRight", "rotatedLeft"};
  // The table index plus one is the orientation, so the order of kNames must follow the numbering.
  for (int32_t i = 0; i < 4; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) return i + 1;
  }
  return 0;
}

const char* const* supportedOrientationNames(int32_t* count) {
  // This order differs from the orientation numbers, so an index here must not be used as one.
  static const char* const kSupported[] = {"default", "rotatedLeft", "rotatedRight", "upsideDown"};
  *count = 4;
  return kSupported;
}

int32_t launchImageTurn(int32_t current, int32_t target, bool pad) {
  if (!pad) {
    if (current == 3) return 1;
    return target >= 2 && target <= 4 ? target - 1 : 0;
  }
  // Rows are the current orientation and columns the target, both less one: from 3 to 1 reads
  // kPad[2][0], which is 3. The range check below must come before the lookup.
  static constexpr int32_t kPad[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 0, 1}, {2, 3, 1, 0}};
  if (current < 1 || current > 4 || target < 1 || target > 4) return 0;
  return kPad[current - 1][target - 1];
}

}  // namespace qz::host
