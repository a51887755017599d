#pragma once
// The root content of the stage video and stage 3D tests: a 120 x 90 stage
// with one red box at (10, 10)-(30, 30).

#include "support/swf/SwfBuilder.h"

namespace qz::test {

inline SwfBuilder stageLayerContent(int32_t swfVersion = 30) {
  SwfBuilder swf(swfVersion, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = swf::Matrix::translate(200, 200)});
  swf.tags.showFrame();
  return swf;
}

}  // namespace qz::test
