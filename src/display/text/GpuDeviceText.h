#pragma once
// A device-font field drawn by the GPU renderer: what its drawing pass gave
// the renderer's text drawer, kept with the field's render data, in the
// device pixels of its layout. Each run is drawn from the renderer's
// device-text textures (rendered once through the field's own renderer in
// the run's format), each rectangle as a solid fill. A turned, skewed or
// mirrored field lays out upright; its textures and fills are then drawn
// as polygons through the field's turn.

#include <cstdint>
#include <memory>
#include <vector>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

struct GpuDeviceText {
  struct Run {
    ECharFormat format;
    std::vector<CharRecord> records;
    uint32_t color = 0xFF000000;  ///< Before the field's colour transform.
    int32_t x = 0, y = 0;         ///< Baseline start.
    SRECT clip{0, 0, 0, 0};       ///< Empty: no text clip.
  };
  struct Rect {
    float x0, y0, x1, y1;
    uint32_t color;
  };
  std::weak_ptr<TextFieldCore> field;  ///< Whose renderer draws the runs.
  int32_t swfVersion = 10;
  int32_t x0 = 0, y0 = 0;  ///< The layout's origin in the pixels of the picture it was drawn for.
  /// A field that is not upright: its layout pixels onto the picture's pixels (a, b, c, d, tx, ty),
  /// in place of x0 and y0.
  bool turned = false;
  double toPicture[6] = {1, 0, 0, 1, 0, 0};
  std::vector<Run> runs;
  std::vector<Rect> rects;  ///< Drawn before the runs, in order.
};

}  // namespace qz
