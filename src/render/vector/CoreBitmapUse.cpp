/*
 * Ties a vector bitmap fill to its core: each use registers as a user of the core for as long as
 * it lives, passes change notices on to its node, and describes the pixels through a cached record
 * refreshed on demand.
 */
#include "render/vector/CoreBitmapUse.h"

#include "render/bitmap/BitmapDataCore.h"
#include "render/raster/BitmapFill.h"

namespace qz {

namespace {

// A bitmap fill's hold on its BitmapData's pixels: a reference to the core,
// whose changes redraw the node.
class CoreBitmapUse final : public VectorBitmapUse, public bitmap::BitmapDataUser {
 public:
  CoreBitmapUse(bitmap::BitmapDataCore* core, VectorListOwner* node) : core_(core), node_(node) {
    core_->addUser(this);
  }
  ~CoreBitmapUse() override { core_->removeUser(this); }
  // The copy registers itself through the constructor, so original and copy each remove only their
  // own registration.
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner* node) const override {
    return std::make_unique<CoreBitmapUse>(core_, node);
  }
  // The result points into this object, and a later call may rewrite it in place; it is null while
  // the core has no pixels.
  const BitmapSource* pixels() const override {
    if (!core_->hasPixels()) return nullptr;
    const auto* first = reinterpret_cast<const uint8_t*>(core_->readRow(0));
    // The same pixels keep their transparency scan until the core changes.
    if (first != source_.pixels || core_->generation() != generation_ || core_->width() != source_.width ||
        core_->height() != source_.height) {
      // The stride is turned from pixels into bytes: 100 pixels become 400.
      source_ = BitmapSource{first, core_->width(), core_->height(), core_->stridePixels() * 4};
      if (!core_->transparent()) source_.translucent = 0;
      generation_ = core_->generation();
    }
    return &source_;
  }
  bool hasAlpha() const override { return core_->transparent(); }
  bitmap::BitmapDataCore* core() const override { return core_; }
  void bitmapDataChanged(const SRECT&) override {
    // A null node ignores changes. The cached record is left alone here, since pixels() compares
    // generations itself.
    if (node_) node_->drawingChanged();
  }

 private:
  bitmap::BitmapDataCore* core_;
  VectorListOwner* node_;
  mutable BitmapSource source_;
  mutable uint32_t generation_ = 0;
};

}  // namespace

std::unique_ptr<VectorBitmapUse> makeCoreBitmapUse(bitmap::BitmapDataCore* core, VectorListOwner* node) {
  return std::make_unique<CoreBitmapUse>(core, node);
}

}  // namespace qz
