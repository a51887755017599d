#include "display/render/NodeBitmapDraw.h"

#include <functional>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/swf/SwfContent.h"
#include "player/security/SecurityContext.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/FillStyle.h"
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
    chains_.clear();
    // The node itself is drawn whether it is visible or not; its children
    // as the stage shows them.
    fileNode(node_, context, state, 0);
    return filed_;
  }

  void release() override {
    chains_.clear();
    node_->releaseRenderDataTree(false);
  }

  bool readableBy(bitmap::DrawReader& reader) override { return readable(node_, reader, 0); }

  bool readsPixels(const void* begin, const void* end) override {
    auto inside = [&](const FillStyle* f) {
      if (!f || f->kind != FillStyle::Kind::Bitmap || !f->bitmapSource) return false;
      const void* p = f->bitmapSource->pixels;
      return std::less_equal<const void*>()(begin, p) && std::less<const void*>()(p, end);
    };
    for (const EdgeRecord* chain : chains_)
      for (const EdgeRecord* e = chain; e; e = e->next)
        if (inside(e->fill0) || inside(e->fill1)) return true;
    return false;
  }

 private:
  // The security context of the movie that defined a node (its timeline's,
  // else its character's); null for nodes scripts made, which carry none.
  static SecurityContext* contentContext(const DisplayNode* n, const SecurityContextRegistry* registry) {
    SwfContent* movie = n->timeline() ? n->timeline() : n->character() ? n->character()->movie : nullptr;
    if (!movie || !registry) return nullptr;
    return registry->contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion());
  }

  // Every node of the subtree, shown or not, is content the draw may reveal.
  bool readable(DisplayNode* n, bitmap::DrawReader& reader, int32_t depth) {
    SecurityContext* s = contentContext(n, reader.registry);
    if (s && s != reader.context && !reader.context->canAccess(s)) {
      reader.code = 2;
      reader.url = s->url().empty() ? "unknown URL" : s->url();
      return false;
    }
    if (depth >= kMaxDrawDepth) return true;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling())
      if (!readable(c, reader, depth + 1)) return false;
    return true;
  }

  void fileNode(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t depth) {
    if (colorTransformShows(state.colorTransform)) {
      if (NodeRenderData* data = renderNode(n, state, context.renderScale(), 0, false)) {
        filed_ |= context.addEdges(data->edges());
        chains_.push_back(data->edges());
      }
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
  std::vector<const EdgeRecord*> chains_;  ///< Filed by the last file(), alive until release().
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
