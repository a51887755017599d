#include "display/render/NodeBitmapDraw.h"

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "render/raster/RenderContext.h"

namespace qz {

namespace {

// Deeper script-made nodes are not drawn: the walk must not run out of stack.
constexpr int32_t kMaxDrawDepth = 512;

bool isClipLayer(const DisplayNode* n) { return n->instance().clipDepth != 0; }

class NodeSubtree final : public bitmap::DrawableSubtree {
 public:
  explicit NodeSubtree(DisplayNode* node) : node_(node) {}

  SRECT ownBounds() override { return boundsWalk(node_, FixedMatrix{}, false); }

  bool file(RenderContext& context, const TransformState& state) override {
    // Data cached for the stage's transform would draw at the stage's place.
    node_->releaseRenderDataTree(false);
    filed_ = false;
    // The node itself is drawn whether it is visible or not; its children
    // as the stage shows them.
    fileNode(node_, context, state, 0);
    return filed_;
  }

  void release() override { node_->releaseRenderDataTree(false); }

 private:
  void fileNode(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t depth) {
    if (colorTransformShows(state.colorTransform)) {
      if (NodeRenderData* data = renderNode(n, state, context.renderScale(), 0, false))
        filed_ |= context.addEdges(data->edges());
    }
    if (depth >= kMaxDrawDepth) return;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
      // Masks and clip layers shape what others show; they are not drawn.
      if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask) || isClipLayer(c)) continue;
      TransformState child = state;
      child.matrix = concatMatrices(c->matrix(), state.matrix);
      const ColorTransformRecord& own = c->instance().colorTransform;
      if (own.flags) ColorTransformRecord::concat(child.colorTransform, own);
      fileNode(c, context, child, depth + 1);
    }
  }

  DisplayNode* node_;
  bool filed_ = false;
};

std::unique_ptr<bitmap::DrawableSubtree> resolve(void* scriptObject) {
  DisplayNode* node = NodeScriptHooks::current().nodeOfScriptObject(scriptObject);
  return node ? drawableSubtree(node) : nullptr;
}

// The symbol's decoded pixels, shared with every core bound to it.
bitmap::SharedPixels symbolPixels(const void* scriptCharacter) {
  auto* record = dynamic_cast<const CharacterRecord*>(static_cast<const ScriptCharacter*>(scriptCharacter));
  const BitmapPixels* pixels = record ? bitmapPixelsOf(record) : nullptr;
  if (!pixels) return {};
  bitmap::SharedPixels out;
  out.owner = record->definition.decodedPixels;
  out.words = pixels->words.data();
  out.width = pixels->source.width;
  out.height = pixels->source.height;
  out.hasAlpha = pixels->hasAlpha;
  return out;
}

}  // namespace

std::unique_ptr<bitmap::DrawableSubtree> drawableSubtree(DisplayNode* node) {
  return node ? std::make_unique<NodeSubtree>(node) : nullptr;
}

void installBitmapDataResolvers() {
  bitmap::setSubtreeResolver(&resolve);
  bitmap::setSymbolPixelsResolver(&symbolPixels);
}

}  // namespace qz
