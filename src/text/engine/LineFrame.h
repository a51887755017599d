#pragma once
// Where the positions of a line walk lie on the line. The walk reports a group's glyphs from the group's own origin
// and along the group's own direction; a frame follows the groups a sink enters and leaves and maps each position
// to the frame it started in. Positions are 1/2048 pixel with y up; rotation code r turns by r quarter turns
// anticlockwise (code 1, "rotate270", makes the text run upwards).

#include <cstdint>

#include "text/fonts/engine/EngineMath.h"

namespace qz::textengine {

class LineFrame {
 public:
  /// A frame turned by `rotation` (a line's rotation code, or 0 for the line's own direction).
  explicit LineFrame(int32_t rotation = 0) : current_{0, 0, rotation & 3} {}

  /// The point (x, y) of the group being walked, in the starting frame.
  RotatedPoint map(int32_t x, int32_t y) const {
    return offsetByRotation(current_.x, current_.y, current_.rotation, x, y);
  }
  /// The rotation in effect: the starting one plus every group's being walked.
  int32_t rotation() const { return current_.rotation; }

  /// A group starts at (x, y) of the current one, turned by `rotation` from it (beginEmbedded).
  void enter(int32_t x, int32_t y, int32_t rotation) {
    if (depth_ < kDepth) saved_[depth_] = current_;
    ++depth_;
    const RotatedPoint o = map(x, y);
    current_ = Origin{o.x, o.y, addRotation(current_.rotation, rotation)};
  }
  /// The group entered last ends (endEmbedded); unmatched calls are ignored.
  void leave() {
    if (depth_ == 0) return;
    --depth_;
    if (depth_ < kDepth) current_ = saved_[depth_];
  }

 private:
  struct Origin {
    int32_t x, y, rotation;
  };
  // As deep as a recorded line's replay keeps groups apart.
  static constexpr int32_t kDepth = 16;
  Origin current_;
  Origin saved_[kDepth] = {};
  int32_t depth_ = 0;
};

}  // namespace qz::textengine
