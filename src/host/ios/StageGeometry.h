#pragma once
// The stage view's geometry between the view's points and the stage's
// pixels: the content's size against the view's bounds (the layer scaled
// to fit), the screen scale, and the mapping of a point while the stage
// shows a full-screen source rectangle scaled to the window; and the frame
// the controller's view takes then. Pure arithmetic: the view and the
// window state are handed in.

#include <cstdint>

#include "host/ios/Gestures.h"
#include "host/ios/Rotation.h"

namespace qz::host {

struct ViewSize {
  double width = 0, height = 0;
};

/// What the full-screen mapping reads of the player and the window.
struct FullScreenState {
  bool fullScreen = false;     ///< The player reports full screen.
  bool gpuScaling = false;     ///< The stage renders at a scale of its own (not 1).
  /// The stage's full-screen source rectangle, pixels; xmin 0x7FFFFFF: none.
  int32_t xmin = 0x7FFFFFF, xmax = 0, ymin = 0, ymax = 0;
  ViewSize keyWindow;          ///< The key window's bounds, points.
  bool landscapeStatusBar = false;  ///< Status-bar orientation 3 or 4.
  bool hasSource() const { return xmin != 0x7FFFFFF; }
};

class StageGeometry {
 public:
  /// `screenScale`: pixels a point.
  explicit StageGeometry(double screenScale = 1.0) : screenScale_(screenScale) {}

  /// The content's size: the layer's bounds, which the screen scale turns
  /// into that many times more pixels.
  void setContentSize(ViewSize size) { content_ = size; }
  ViewSize contentSize() const { return content_; }
  void setBounds(ViewSize points) { bounds_ = points; }
  ViewSize bounds() const { return bounds_; }
  double screenScale() const { return screenScale_; }

  /// Bounds over content, per axis; 1 on an axis without content.
  ViewSize scaleFactor() const;
  /// A point of the view (points) in stage pixels: times the screen scale,
  /// through the full-screen mapping, divided by the scale factor.
  ViewPoint scaledPoint(ViewPoint viewPoint, const FullScreenState& state) const;
  /// A point in pixels mapped for a full-screen source rectangle shown in
  /// the key window (unchanged without full screen, source rectangle, or
  /// when the stage scales itself).
  ViewPoint convertPointToPlayerPoint(ViewPoint pixels, const FullScreenState& state) const;
  /// The controller view's frame in full screen: `base` (the window's
  /// bounds, already in the stage view's transform) narrowed to the source
  /// rectangle's aspect and centred; below system version 8 in landscape
  /// the result lies on the other axis. `base` itself without a source.
  static ViewRect fullScreenRect(ViewRect base, bool stageViewFullScreen, const FullScreenState& state,
                                 double systemVersion);

 private:
  double screenScale_;
  ViewSize content_;
  ViewSize bounds_;
};

}  // namespace qz::host
