#pragma once
// A bitmap fill's hold on a bitmap core's pixels: a reference to the core,
// whose changes redraw the drawing's node. The Graphics class and the older
// movies' clip drawing make their bitmap fills with it.

#include <memory>

#include "render/vector/VectorCommandList.h"

namespace qz::bitmap {
class BitmapDataCore;
}

namespace qz {

/// A use of `core`'s pixels by the drawing of `node` (one reference to the core).
std::unique_ptr<VectorBitmapUse> makeCoreBitmapUse(bitmap::BitmapDataCore* core, VectorListOwner* node);

}  // namespace qz
