#pragma once
// The interface orientation rules of the stage's root view controller:
// which orientations may be offered, whether a proposed one is taken, and
// one rotation step (transform, bounds, duration). Orientations: 1
// portrait, 2 upside down, 3 landscape right, 4 landscape left (0 unknown);
// a mask has bit 1 << orientation for each. Aspect ratios: 1 portrait,
// 2 landscape, 3 any.

#include <cstdint>
#include <functional>

namespace qz::host {

struct Affine2D {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  /// This transform rotated by `degrees`, as the rotation is applied first.
  Affine2D rotated(double degrees) const;
  /// This transform translated by (x, y), applied first.
  Affine2D translated(double x, double y) const;
};

struct ViewRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct OrientationState {
  int32_t orientation = 1;  ///< the stage's current orientation
  int32_t aspectRatio = 3;
  bool autoOrients = false;
  bool stageLoaded = false;
  bool padDevice = false;
  bool reorienting = false;
  bool willReorientStatusBar = false;
  bool hasDefaultOrientation = false;  ///< the descriptor names a start orientation
  int32_t apiVersion = 82;
  double systemVersion = 12.0;
};

/// The orientations that may be offered now.
int32_t supportedInterfaceOrientations(const OrientationState& s);
/// Whether the aspect ratio allows orientation `o`.
bool shouldAutorotateAsPerAspectRatio(const OrientationState& s, int32_t o);
/// Whether to turn to `o`. `orientationChanging(from, to)` asks the content
/// (older content only) and answers true when it prevented the turn.
bool shouldAutorotateTo(const OrientationState& s, int32_t o,
                        const std::function<bool(int32_t from, int32_t to)>& orientationChanging);

/// One rotation step of a view.
struct RotationContext {
  int32_t beforeOrientation = 0, afterOrientation = 0;
  int32_t rotationDelta = 0;  ///< degrees
  double rotationTime = 0;    ///< seconds
  ViewRect newBounds;
  Affine2D oldTransform, newTransform;
};
RotationContext makeRotationContext(const ViewRect& viewBounds, const Affine2D& viewTransform, int32_t before,
                                    int32_t after, ViewRect beforeStatusBar, ViewRect afterStatusBar,
                                    double statusBarAnimationSeconds);

/// The stage's names of orientations: of an interface orientation, of a
/// device orientation (whose left and right are the other way round; face
/// up and down read "default"), and the interface orientation of a name (0
/// for a name outside the table).
const char* interfaceOrientationName(int32_t orientation);
const char* deviceOrientationName(int32_t orientation);
int32_t interfaceOrientationFromName(const char* name);
/// "default", "rotatedLeft", "rotatedRight", "upsideDown".
const char* const* supportedOrientationNames(int32_t* count);

/// How the launch image turns (image orientation 0 up, 1 down, 2 left,
/// 3 right) when the interface goes from `current` to `target`.
int32_t launchImageTurn(int32_t current, int32_t target, bool padDevice);

}  // namespace qz::host
