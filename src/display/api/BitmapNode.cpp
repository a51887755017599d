#include "display/api/BitmapNode.h"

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

void BitmapNodeSource::bitmapDataChanged(const SRECT&) {
  if (node_) node_->invalidate(nodeflag::kChanged);
}

const BitmapNodeSource* bitmapNodeSource(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (!c || c->kind != CharacterKind::BitmapData || c->tagCode != 255) return nullptr;
  return static_cast<const BitmapNodeSource*>(c->body);
}

}  // namespace qz
