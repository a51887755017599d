// The images of a text field of an older movie (no script object): a
// library image is the movie's character exported under the source's name,
// placed as a child of the field's node at its first free depth, named by
// the tag's id; the field's layout moves and sizes it like any image and
// masks it to the field's box.

#include <cstdint>
#include <memory>
#include <string>

#include "display/api/DisplayTree.h"
#include "display/legacy/LegacyClipOperations.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/TextFieldImages.h"
#include "render/vector/VectorCommandList.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// Depths at and past this are the player's own.
constexpr int32_t kImageDepthLimit = 0x7EFFFFFD;

class LegacyImageHost final : public EmbeddedImageHost {
 public:
  explicit LegacyImageHost(DisplayNode* field) : field_(field) {}

  // Older content names no allowed domains, so it shows what it asks for.
  bool allowsImageSource(const std::string&) override { return true; }

  void createImage(EmbeddedImage& image) override {
    const CharacterRecord* c = field_->character();
    SwfContent* movie = c ? c->movie : nullptr;
    auto* timeline = dynamic_cast<NodeTimeline*>(field_->timeline());
    DisplayList* list = timeline ? timeline->displayList() : nullptr;
    // FIXME: a file loads into an empty sprite by a queued URL action aimed
    // at the sprite's slash path, and the loaded movie takes its place; the
    // older layer's paths skip text fields (a sprite in one is "/pic"), so
    // no load reaches it and file images are not made yet.
    if (!movie || !list || image.isFile) return;
    CharacterRecord* symbol = movie->findCharacterByName(image.source.c_str());
    if (symbol && symbol->kind == CharacterKind::Alias) symbol = symbol->aliasTarget();
    if (!symbol || (symbol->kind != CharacterKind::Button && symbol->kind != CharacterKind::Sprite &&
                    symbol->kind != CharacterKind::LoadedMovieRoot)) {
      return;
    }
    int32_t depth = 0;
    for (DisplayNode* n = field_->firstChild(); n && n->depth() <= depth; n = n->nextSibling()) {
      if (n->depth() == depth) ++depth;
    }
    if (depth >= kImageDepthLimit) return;
    list->removeChildAtDepth(field_, depth);
    PlaceRecord record;
    record.character = symbol;
    record.depth = depth;
    record.placeFlags = PlaceRecord::kCreatedFromScript;
    record.name = image.hasId ? image.id.c_str() : nullptr;
    DisplayNode* node = list->placeObject(field_, record);
    if (!node) return;
    image.node = node;
    if (!image.hasId) image.id = node->name();
    sizeImageNode(image, node);
  }

  void removeImage(EmbeddedImage& image) override {
    removeHolder(image);
    DisplayNode* node = child(image.node);
    image.node = nullptr;
    auto* timeline = dynamic_cast<NodeTimeline*>(field_->timeline());
    if (node && timeline && timeline->displayList()) timeline->displayList()->removeTimelineNode(node);
  }

  void moveImage(EmbeddedImage& image, double x, double y) override {
    if (DisplayNode* node = child(image.node)) {
      displaytree::setX(node, x);
      displaytree::setY(node, y);
    }
  }

  // No file content arrives (see createImage).
  bool contentSize(EmbeddedImage&, int32_t*, int32_t*) override { return false; }

  void scaleImage(EmbeddedImage& image, double sx, double sy) override {
    if (DisplayNode* node = child(image.node)) {
      displaytree::setScaleX(node, sx);
      displaytree::setScaleY(node, sy);
    }
  }

  // The mask keeps the image inside the field: an empty sprite 10000 depths
  // above it with a white rectangle of the field's size, 3 pixels shorter
  // (the bottom edge's inset).
  void clipImage(EmbeddedImage& image) override {
    DisplayNode* node = child(image.node);
    const TextFieldCore* field = field_->textField();
    auto* timeline = dynamic_cast<NodeTimeline*>(field_->timeline());
    DisplayList* list = timeline ? timeline->displayList() : nullptr;
    if (!node || !field || !list) return;
    removeHolder(image);
    const CharacterRecord* c = field_->character();
    CharacterRecord* sprite = legacyEmptyClip(c ? c->movie : nullptr);
    const int32_t w = field->bounds.xmax - field->bounds.xmin, h = field->bounds.ymax - field->bounds.ymin - 60;
    const int32_t depth = node->depth();
    if (!sprite || w <= 0 || h <= 0 || depth > INT32_MAX - 10000) return;
    const std::string name = "clipper-o-Depth" + std::to_string(depth);
    list->removeChildAtDepth(field_, depth + 10000);
    PlaceRecord record;
    record.character = sprite;
    record.depth = depth + 10000;
    record.placeFlags = PlaceRecord::kCreatedFromScript;
    record.name = name.c_str();
    DisplayNode* mask = list->placeObject(field_, record);
    if (!mask) return;
    VectorCommandList& drawing = mask->graphics();
    VectorListOwner* owner = mask->graphicsOwner();
    drawing.beginFill(owner, 0xFFFFFF, false, 100);
    drawing.moveTo(owner, 0, 0);
    drawing.lineTo(owner, w, 0);
    drawing.lineTo(owner, w, h);
    drawing.lineTo(owner, 0, h);
    drawing.lineTo(owner, 0, 0);
    drawing.endFill(owner);
    displaytree::pairMask(node, mask);
    image.holder = mask;
  }

 private:
  void removeHolder(EmbeddedImage& image) {
    DisplayNode* holder = child(image.holder);
    image.holder = nullptr;
    if (DisplayNode* node = child(image.node)) displaytree::pairMask(node, nullptr);
    auto* timeline = dynamic_cast<NodeTimeline*>(field_->timeline());
    if (holder && timeline && timeline->displayList()) timeline->displayList()->removeTimelineNode(holder);
  }

  DisplayNode* child(const DisplayNode* node) const {
    for (DisplayNode* c = node ? field_->firstChild() : nullptr; c; c = c->nextSibling())
      if (c == node) return c;
    return nullptr;
  }

  DisplayNode* field_;  ///< Owns the field that owns this host.
};

}  // namespace

std::unique_ptr<EmbeddedImageHost> makeLegacyImageHost(DisplayNode* field) {
  return std::make_unique<LegacyImageHost>(field);
}

}  // namespace qz
