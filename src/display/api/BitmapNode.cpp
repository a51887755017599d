#include "display/api/BitmapNode.h"

#include <algorithm>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"

namespace qz {

BitmapNodeSource::BitmapNodeSource(bitmap::BitmapDataCore* core, DisplayNode* node)
    : core_(core), node_(node), registered_(true) {
  core_->addUser(this);
}

BitmapNodeSource::BitmapNodeSource(bitmap::CoreRef core, DisplayNode* node)
    : core_(core.release()), node_(node), registered_(false) {}

BitmapNodeSource::~BitmapNodeSource() {
  if (core_) core_->removeUser(registered_ ? this : nullptr);
}

void BitmapNodeSource::bitmapDataChanged(const SRECT& rect) {
  if (!node_) return;
  // Only the changed texels' part of the node is drawn again (20 twips a texel); without pixels, or without a
  // rectangle, the whole node.
  if (!core_ || !core_->hasPixels() || isEmptyRect(rect)) {
    node_->invalidate(nodeflag::kChanged);
    return;
  }
  const int32_t x0 = std::max(rect.xmin, 0), x1 = std::min(rect.xmax, core_->width());
  const int32_t y0 = std::max(rect.ymin, 0), y1 = std::min(rect.ymax, core_->height());
  if (x1 <= x0 || y1 <= y0) return;
  node_->invalidateArea(SRECT{x0 * 20, x1 * 20, y0 * 20, y1 * 20});
}

const BitmapNodeSource* bitmapNodeSource(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (!c || c->kind != CharacterKind::BitmapData || c->tagCode != 255) return nullptr;
  return static_cast<const BitmapNodeSource*>(c->body);
}

}  // namespace qz
