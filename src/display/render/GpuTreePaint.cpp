#include "display/render/GpuTreePaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "display/api/BitmapNode.h"
#include "display/api/NodeEffects.h"
#include "display/render/EdgeBuilder.h"
#include "display/render/HitTest.h"
#include "display/render/MorphInterpolation.h"
#include "display/render/Node3D.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/render/GpuTextPaint.h"
#include "display/render/NodeScale9.h"
#include "display/render/NodeSurface3D.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/GpuShapeImport.h"
#include "display/swf/TimelineVideo.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticText.h"
#include "render/gl/GlyphAtlas.h"
#include "render/raster/FillStyle.h"
#include "render/raster/GlyphRun.h"
#include "text/fonts/GlyphRaster.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/RenderTarget.h"
#include "memory/platform/DiagnosticLog.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/MeshCache.h"
#include "render/gl/mesh/GpuShapeSink.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "render/gl/mesh/ShapeRenderList.h"
#include "render/gl/video/GlVideoNodeTextures.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "render/vector/Scale9Mapping.h"
#include "render/vector/VectorCommandList.h"

namespace qz {

namespace {

// A text's glyphs as the atlas takes a run, in a list reused from call to call.
const std::vector<gl::RunGlyph>& runGlyphsOf(const StaticTextRenderData& text) {
  thread_local std::vector<gl::RunGlyph> glyphs;
  glyphs.clear();
  for (size_t k = 0; k < text.images.size(); ++k) {
    const GlyphEntry& e = text.run->glyphs[k];
    glyphs.push_back({static_cast<fonts::GlyphImage*>(text.images[k]),
                      SRECT{e.x0, e.x0 + e.image.width, e.y0, e.y0 + e.image.height}, e.argb});
  }
  return glyphs;
}

// As deep as the CPU paint goes.
constexpr int32_t kMaxGpuPaintDepth = 512;
// What a filtered surface leaves free of a texture's side for the frames its filters' passes draw around it.
constexpr int32_t kFilterPassRoom = 64;

void forgetRenderList(void* data, gl::MeshCacheEntry*) {
  static_cast<CharacterRecord*>(data)->definition.gpuList.list = nullptr;
}

bool isShapeDefinition(const CharacterRecord* c) {
  return c && (c->kind == CharacterKind::Shape || c->kind == CharacterKind::MorphShape) && c->body &&
         c->bodyLength != 0x7FFFFFFF && c->bodyLength >= 0;
}

bool isText(const DisplayNode* n) {
  const CharacterRecord* c = n->character();
  return c && (c->kind == CharacterKind::StaticText || c->kind == CharacterKind::EditText);
}

// Texts and text lines: what draws glyph images.
bool holdsGlyphs(const DisplayNode* n) { return isText(n) || n->hasFlag(nodeflag::kGlyphLine); }

// What a text line's render data holds for the GPU's textures: the picture of its system fonts' glyphs and its
// glyph images, each image held by the data.
struct LineTextures {
  const GlyphEntry* device = nullptr;
  struct Glyph {
    const GlyphEntry* entry;
    fonts::GlyphImage* image;
  };
  std::vector<Glyph> glyphs;
};

// A line's glyph images as the atlas takes a run, in a list reused from call to call.
const std::vector<gl::RunGlyph>& runGlyphsOf(const LineTextures& line) {
  thread_local std::vector<gl::RunGlyph> glyphs;
  glyphs.clear();
  for (const LineTextures::Glyph& g : line.glyphs) {
    const GlyphEntry& e = *g.entry;
    glyphs.push_back({g.image, SRECT{e.x0, e.x0 + e.image.width, e.y0, e.y0 + e.image.height}, e.argb});
  }
  return glyphs;
}

// False when the data holds anything else (colour or sub-pixel glyph images): those the CPU's paint draws.
bool lineTexturesOf(const StaticTextRenderData& d, LineTextures& out) {
  if (!d.run) return false;
  // Edges beyond the run's box are glyph outlines (a line's embedded glyphs in a cached surface): a picture of the
  // CPU's paint draws them.
  int32_t edges = 0;
  for (const EdgeRecord* e = d.edges(); e != nullptr && edges <= 2; e = e->next) ++edges;
  if (edges > 2) return false;
  const auto* devicePixels = reinterpret_cast<const uint8_t*>(d.devicePixels.data());
  size_t next = 0;
  for (const GlyphEntry& e : d.run->glyphs) {
    if (!d.devicePixels.empty() && e.image.data == devicePixels && e.image.format == GlyphImage::kColor) {
      out.device = &e;
      continue;
    }
    auto* image = next < d.images.size() ? static_cast<fonts::GlyphImage*>(d.images[next++]) : nullptr;
    if (e.image.format != GlyphImage::kCoverage || !image || image->format != 0 || image->width != e.image.width ||
        image->height != e.image.height || image->pixels.data() != e.image.data || e.image.stride != e.image.width)
      return false;
    out.glyphs.push_back({&e, image});
  }
  return next == d.images.size();
}

bool wideBounds(const SRECT& r) {
  constexpr int32_t kNarrow = 32767;
  return r.xmin < -kNarrow || r.xmax > kNarrow || r.ymin < -kNarrow || r.ymax > kNarrow;
}

// An identity state (target pixels, no colour) in `state`'s blend groups.
TransformState flatIn(const TransformState& state) {
  TransformState flat;
  TransformState::setIdentity(flat, MatrixMode::Float);
  flat.groupDepth = state.groupDepth;
  flat.groupLevel = state.groupLevel;
  for (int i = 0; i < kBlendGroupDepth; ++i) {
    flat.groupIds[i] = state.groupIds[i];
    flat.groupBlendModes[i] = state.groupBlendModes[i];
    flat.groupColorTransforms[i] = state.groupColorTransforms[i];
    flat.groupShaders[i] = state.groupShaders[i];
  }
  return flat;
}

// The state's blend groups with one more of `mode`.
void pushGroup(TransformState& s, int32_t mode, int32_t id) {
  if (s.groupDepth >= kBlendGroupDepth) return;
  s.groupIds[s.groupDepth] = id;
  s.groupBlendModes[s.groupDepth] = uint8_t(mode);
  s.groupColorTransforms[s.groupDepth] = nullptr;
  s.groupShaders[s.groupDepth] = nullptr;
  ++s.groupDepth;
}

// Whether a node below `node` (to the paint's depth) answers `test`.
template <class Test>
bool anyBelow(const DisplayNode* node, Test test) {
  std::vector<std::pair<const DisplayNode*, int32_t>> stack;
  for (const DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) stack.push_back({c, 1});
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (test(n)) return true;
    if (depth >= kMaxGpuPaintDepth) continue;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, depth + 1});
  }
  return false;
}

// Whether a node below `node` is in 3D.
bool holds3D(const DisplayNode* node) {
  return anyBelow(node, [](const DisplayNode* n) { return transform3DOf(n) != nullptr; });
}

// Whether a node below `node` is masked by a mask outside its subtree.
bool holdsMaskedFromOutside(const DisplayNode* node) {
  return anyBelow(node, [node](const DisplayNode* n) {
    const DisplayNode* mask = n->maskNode();
    return mask && !n->hasFlag(nodeflag::kIsMask) && !isDescendantOf(mask, node);
  });
}

// Whether what the mask or clip layer `n` (below `node`) cuts draws in `node`'s flat surface: below it, and not
// below `n` itself.
bool cutsInSurfaceOf(const DisplayNode* n, const DisplayNode* node) {
  const DisplayNode* cut = n->hasFlag(nodeflag::kIsMask) ? n->maskNode() : n->parent();
  if (!cut || n->isSelfOrAncestorOf(cut)) return false;
  return cut == node ? !n->hasFlag(nodeflag::kIsMask) : isDescendantOf(cut, node);
}

// Whether `n` or a node above it below `top`, of which it is a descendant, is in 3D.
bool inThreeDBelow(const DisplayNode* n, const DisplayNode* top) {
  if (!top || !isDescendantOf(n, top)) return false;
  int32_t depth = 0;
  for (const DisplayNode* a = n; a && a != top && depth <= kMaxGpuPaintDepth; a = a->parent(), ++depth)
    if (transform3DOf(a)) return true;
  return false;
}

}  // namespace

gl::MeshCacheEntry* GpuTreePainter::renderListFor(gl::GlDisplayListRenderer& renderer, DisplayNode* node) {
  CharacterRecord* c = node->character();
  if (!isShapeDefinition(c)) return nullptr;
  GpuListSlot& slot = c->definition.gpuList;
  gl::MeshCache& cache = renderer.meshCache();
  if (slot.list && slot.list->cache == &cache) return slot.list;
  // A list of another renderer's cache: this renderer makes its own.
  delete slot.list;
  slot.list = nullptr;
  if (slot.failed) return nullptr;
  const bool morph = c->kind == CharacterKind::MorphShape;
  const int32_t version = node->swfVersion();
  ShapeParseContext context;
  context.reader.attach(static_cast<const uint8_t*>(c->body), 0, c->bodyLength);
  context.movie = c->movie;
  context.withAlpha = morph || c->tagCode == 32 || c->tagCode == 83;
  context.nonZeroWinding = version >= 10 && (c->tagCode == 83 || c->tagCode == 84) && (c->definition.shapeFlags & 0x04);
  context.swfVersion = version;
  ShapeImport import;
  std::unique_ptr<gl::MeshCacheEntry> list;
  if (morph) {
    const bool wide = wideBounds(c->bounds) || wideBounds(c->definition.endBounds);
    list = importMorphShapeToGpu(import, &renderer.pathSink(), context, c->tagCode == 84, wide);
  } else {
    list = importShapeToGpu(import, &renderer.shapeBuilder(), context, c->tagCode == 83, wideBounds(c->bounds));
  }
  if (!list) {
    slot.failed = true;
    return nullptr;
  }
  list->evictCallback = &forgetRenderList;
  list->callbackData = c;
  slot.list = list.release();
  cache.insert(slot.list);
  return slot.list;
}

void GpuTreePainter::paint(DisplayNode* root, const TransformState& view, const SRECT* area) {
  drawn_ = 0;
  if (!root || !renderer_.currentTarget()) return;
  view_ = view;
  layerNode_ = nullptr;
  inPlaceOfSurface_ = 0;
  threeD_ = 0;
  frame_ = renderer_.currentTarget()->bounds;
  area_ = emptyRect();
  if (area && rect::hasArea(*area)) {
    // Pictures take whole pixels around their bounds and edges reach a
    // pixel past them: two pixels each way cover both.
    const int32_t s = std::max(renderer_.renderScale(), 1);
    area_ = *area;
    rect::multiplyByFactor(area_, s);
    rect::inset(area_, -2 * s);
  }
  TransformState state = view;
  state.matrix = concatMatrices(root->matrix(), view.matrix);
  if (!root->hasFlag(nodeflag::kVisible)) return;
  // Every glyph of the frame takes its place in the atlas first: a page
  // is never written once it was drawn in a frame, and the text draws in
  // its place among the shapes.
  reserveGlyphs(root, state, 0, true, false);
  renderer_.glyphAtlas().placeReserved();
  regions_.beginPass();
  paintNode(root, state, 0);
  regions_.endPass();
}

void GpuTreePainter::reserveGlyphs(DisplayNode* n, const TransformState& in, int32_t depth, bool culls, bool threeD,
                                   bool inSurface) {
  // A node in 3D draws through a picture of the CPU's paint: no glyph of it comes from the atlas.
  if (tree_ && transform3DOf(n)) return;
  threeD = threeD || transform3DOf(n);
  // What the paint leaves out needs no glyphs (one it draws after all, in
  // place of its missing surface, places them as it queues them).
  if (culls && subtreeOutsideArea(n, in, threeD)) return;
  TransformState state = in;
  NodeStageTree::layerDrawState(n, in, state);
  // A group composed in a layer takes the colour transform of its children, as paintNode does.
  const uint8_t mode = n->instance().blendMode;
  if (mode > 1 && n->firstChild() && state.colorTransform.flags) {
    TransformState grouped = state;
    pushGroup(grouped, mode, depth + 1);
    if (renderer_.blendNeedsLayer(&grouped, 0, false) || mode == 2) state.colorTransform = ColorTransformRecord{};
  }
  // A layer's own content draws into its surface too.
  NodeStageTree::SurfaceLayer surface;
  const bool ownSurface = NodeStageTree::surfaceLayer(n, surface);
  inSurface = inSurface || ownSurface;
  if (holdsGlyphs(n) && colorTransformShows(state.colorTransform) && !(culls && !threeD && outsideArea(n->deviceBounds()))) {
    Picture p;
    LineTextures line;
    if (!isText(n)) {
      const StaticTextRenderData* text = glyphLineData(n, state, inSurface);
      if (text && lineTexturesOf(*text, line)) {
        const std::vector<gl::RunGlyph>& run = runGlyphsOf(line);
        renderer_.glyphAtlas().reserveRun(text->serial, run.data(), run.size());
      }
    } else if (preparePicture(n, state, p) && p.text) {
      const std::vector<gl::RunGlyph>& run = runGlyphsOf(*p.text);
      renderer_.glyphAtlas().reserveRun(p.text->serial, run.data(), run.size());
    }
  }
  if (depth >= kMaxGpuPaintDepth) return;
  // Inside a surface the bounds are the surface's: nothing is left out.
  const bool childrenCull = culls && !ownSurface;
  for (DisplayNode* child = n->firstChild(); child; child = child->nextSibling()) {
    if (!child->hasFlag(nodeflag::kVisible) || child->hasFlag(nodeflag::kIsMask) || isClipLayer(child)) continue;
    // A leaf that is no text holds no glyphs: no state is made for it.
    if (!child->firstChild() && !holdsGlyphs(child)) continue;
    reserveGlyphs(child, childState(state, child), depth + 1, childrenCull, threeD, inSurface);
  }
}

bool GpuTreePainter::outsideArea(const SRECT& bounds) const {
  if (isEmptyRect(area_) || layerNode_ || inPlaceOfSurface_ || !rect::hasArea(bounds)) return false;
  return !rect::touches(bounds, area_);
}

bool GpuTreePainter::subtreeOutsideArea(DisplayNode* n, const TransformState& state, bool threeD) const {
  if (isEmptyRect(area_) || layerNode_ || inPlaceOfSurface_ || threeD) return false;
  // A surface composes within its filters' reach; a scroll rectangle
  // clips everything below it.
  if (NodeStageTree::SurfaceLayer L; NodeStageTree::surfaceLayer(n, L)) return outsideArea(L.filterRect);
  if (NodeStageTree::LayerBox box; NodeStageTree::layerBox(n, box) && box.scroll) {
    SRECT onTarget = emptyRect();
    FixedMatrix::transformRect(state.matrix, box.scrollRect, onTarget);
    return outsideArea(onTarget);
  }
  return false;
}

bool GpuTreePainter::openMask(DisplayNode* mask, const TransformState& state) {
  renderer_.beginMask(frame_);
  const int32_t before = drawn_;
  const FixedMatrix* outerView = maskView_;
  maskView_ = nullptr;
  const bool any = drawMaskShapes(mask, state, 0);
  maskView_ = outerView;
  drawn_ = before;
  renderer_.endMaskDefinition();
  return any;
}

void GpuTreePainter::paintNode(DisplayNode* n, const TransformState& in, int32_t depth) {
  // Counts the nodes with a 3D transform from the root down to this one.
  struct ThreeD {
    int32_t& count;
    bool own;
    ~ThreeD() {
      if (own) --count;
    }
  } threeD{threeD_, transform3DOf(n) != nullptr};
  if (threeD.own) ++threeD_;
  if (subtreeOutsideArea(n, in, threeD_ > 0)) {
    ++renderer_.stats().nodesSkipped;
    return;
  }
  // Erase and alpha act on the picture of a group around them; with none
  // they would cut the stage itself, where the CPU draws nothing of them.
  if (const uint8_t own = n->instance().blendMode; (own == 11 || own == 12) && groupsAbove_ == 0) return;
  // A masked node shows only inside its mask, placed where the mask is drawn.
  bool masked = false;
  if (DisplayNode* mask = n->maskNode(); mask && !n->hasFlag(nodeflag::kIsMask)) {
    TransformState ms = view_;
    // A mask inside the surface being drawn lies in that surface. In a 3D node's flat surface one from outside
    // the node drawn there lies beside the node's flat place (as their matrices on the stage put them apart),
    // turned with it, as the CPU's picture holds it.
    const bool inLayer = layerNode_ && mask != layerNode_ && isDescendantOf(mask, layerNode_);
    const bool besideLayer = !inLayer && flatSurface_ && layerNode_;
    FixedMatrix fromStage;
    bool placed = true;
    if (inLayer) {
      ms = layerState_;
      ms.matrix = concatMatrices(matrixBelow(mask, layerNode_), layerState_.matrix);
    } else if (besideLayer) {
      ms = layerState_;
      placed = FixedMatrix::invert(drawnConcatenatedMatrix(layerNode_), fromStage, layerOwn_.mode);
      if (placed) ms.matrix = concatMatrices(concatMatrices(drawnConcatenatedMatrix(mask), fromStage), layerOwn_);
    } else {
      ms.matrix = concatMatrices(drawnConcatenatedMatrix(mask), view_.matrix);
    }
    ms.colorTransform = ColorTransformRecord{};
    ms.groupDepth = 0;
    const bool wasScrolled = maskScrolled_;
    maskScrolled_ = !inLayer && !besideLayer;
    if (placed) {
      openMask(mask, ms);
    } else {
      // Nowhere to place it: it shows nothing of what it masks.
      renderer_.beginMask(frame_);
      renderer_.endMaskDefinition();
    }
    maskScrolled_ = wasScrolled;
    masked = true;
  }
  // In a 3D node's flat surface a node that only caches draws in place: its
  // layer is the tree's, placed for the stage, and caching shows nothing.
  const bool inPlaceOfLayer = flatSurface_ && n->layer();
  // There its filters, scroll rectangle and background apply as it lies in the surface.
  const NodeEffects* flatFx = flatSurface_ && tree_ ? tree_->effectsOf(n) : nullptr;
  if (flatFx && !(flatFx->flags & (NodeEffects::kFilters | NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground)))
    flatFx = nullptr;
  TransformState state = in;
  if (!inPlaceOfLayer) NodeStageTree::layerDrawState(n, in, state);
  const uint8_t mode = n->instance().blendMode;
  bool inPlace = false;
  // A cached or filtered subtree is drawn into its surface and composed
  // where the parent draws, inside the ancestors' blend groups and its own.
  if (NodeStageTree::SurfaceLayer probe; !inPlaceOfLayer && NodeStageTree::surfaceLayer(n, probe)) {
    TransformState composite = in;
    bool layered = false;
    if (mode > 1) {
      pushGroup(composite, mode, depth + 1);
      layered = renderer_.blendNeedsLayer(&composite, 0, false) && renderer_.pushLayer(nullptr);
      if (layered) composite.groupDepth = 0;
    }
    const bool drawn = drawSurface(n, state, composite, depth);
    if (layered) renderer_.popLayer(mode, nullptr);
    if (drawn) {
      if (masked) renderer_.popMask();
      return;
    }
    // No surface: the subtree draws here, as if it had no layer (its
    // nodes' bounds are the surface's, so none is left out).
    state = in;
    inPlace = true;
    ++inPlaceOfSurface_;
  }
  // A layer that caches nothing here draws inside its scroll rectangle, over its background (in 3D the box lies in
  // the node's plane, where its projection cuts and fills it).
  NodeStageTree::LayerBox box;
  bool scrolled = false;
  if (!inPlaceOfLayer && threeD_ == 0 && NodeStageTree::layerBox(n, box)) {
    if (box.scroll) {
      renderer_.beginMask(frame_);
      TransformState plain = in;
      plain.groupDepth = 0;
      if (renderer_.setupPaint(&plain, nullptr, 0, nullptr, nullptr, 0, nullptr))
        renderer_.drawRect(float(box.scrollRect.xmin), float(box.scrollRect.ymin), float(box.scrollRect.xmax),
                           float(box.scrollRect.ymax));
      renderer_.endMaskDefinition();
      scrolled = true;
    }
    if (box.background) {
      gl::SolidPaint fill;
      fill.setColor(0xFF000000u | box.rgb);
      TransformState where = in;
      SRECT r = box.scrollRect;
      if (!box.scroll) {
        // The layer's box on the target, in sub-pixels.
        TransformState::setIdentity(where, MatrixMode::Float);
        where.groupDepth = in.groupDepth;
        r = box.backgroundRect;
      }
      where.colorTransform = ColorTransformRecord{};
      if (!isEmptyRect(r) && renderer_.setupPaint(&where, nullptr, 0, &fill, nullptr, 0, nullptr))
        renderer_.drawRect(float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax));
    }
  }
  // A node in 3D shows its subtree through its projection, in its blend group.
  auto content = [&](const TransformState& s) {
    if (flatFx)
      drawFlatEffects(n, s, depth, *flatFx);
    else if (nodeByNode_ && !threeD.own && drawsAsOneFlatPart(n))
      drawFlatThenTurned(n, s, *nodeByNode_, FlatPart::Subtree);
    else if (!threeD.own || !drawProjected(n, s))
      paintContent(n, s, depth);
  };
  // The node's own group lies above its children while they draw.
  struct GroupAbove {
    int32_t& count;
    bool own;
    ~GroupAbove() {
      if (own) --count;
    }
  } groupAbove{groupsAbove_, mode > 1};
  if (groupAbove.own) ++groupsAbove_;
  if (mode > 1) {
    TransformState grouped = state;
    pushGroup(grouped, mode, depth + 1);
    // A group of a mode the blender cannot give, and a layer group whose
    // children blend with it alone, are composed off screen.
    const bool layer =
        renderer_.blendNeedsLayer(&grouped, 0, false) || (mode == 2 && n->firstChild() != nullptr);
    if (layer && renderer_.pushLayer(nullptr)) {
      // With children the group takes the colour transform and tints the result.
      const bool tints = n->firstChild() && state.colorTransform.flags;
      TransformState inner = state;
      inner.groupDepth = 0;
      if (tints) inner.colorTransform = ColorTransformRecord{};
      content(inner);
      renderer_.popLayer(mode, tints ? &state.colorTransform : nullptr);
    } else {
      content(grouped);
    }
  } else {
    content(state);
  }
  if (scrolled) renderer_.popMask();
  if (masked) renderer_.popMask();
  if (inPlace) --inPlaceOfSurface_;
}

bool GpuTreePainter::drawSurface(DisplayNode* n, const TransformState& inner, const TransformState& composite,
                                 int32_t depth) {
  NodeStageTree::SurfaceLayer L;
  if (!NodeStageTree::surfaceLayer(n, L)) return false;
  const int32_t s = std::max(renderer_.renderScale(), 1);
  // 1. The subtree into a surface of the layer's size, over the opaque
  //    background where it fills the surface.
  const bool fill = L.opaqueBackground && !L.offAxis;
  if (!renderer_.pushSurfaceLayer(L.width, L.height, fill ? 0xFF000000u | L.rgb : 0u)) return false;
  const SRECT outerFrame = frame_;
  const DisplayNode* outerNode = layerNode_;
  const TransformState outerState = layerState_;
  frame_ = renderer_.currentTarget()->bounds;
  TransformState content = inner;
  content.colorTransform = L.filters ? ColorTransformRecord{} : L.contentColor;
  const FixedMatrix outerView = layerView_;
  // Nodes in 3D below keep their place on the stage, seen in the surface.
  layerView_ = viewThroughSurface(placementView(), composite.matrix, content.matrix);
  layerNode_ = n;
  layerState_ = content;
  // A surface's content starts outside every group, as the CPU's layer paints it.
  const int32_t outerGroups = groupsAbove_;
  groupsAbove_ = 0;
  if (L.opaqueBackground && L.offAxis && !isEmptyRect(L.backgroundBox)) {
    // Turned, the background is the node's box under the children's
    // matrix (unscrolled), opaque, below them.
    TransformState where = content;
    FixedMatrix unscroll = L.unscroll;
    FixedMatrix::concat(unscroll, content.matrix, where.matrix);
    where.colorTransform = ColorTransformRecord{};
    where.groupDepth = 0;
    gl::SolidPaint paint;
    paint.setColor(0xFF000000u | L.rgb);
    const SRECT& b = L.backgroundBox;
    if (renderer_.setupPaint(&where, nullptr, 0, &paint, nullptr, 0, nullptr))
      renderer_.drawRect(float(b.xmin), float(b.ymin), float(b.xmax), float(b.ymax));
  }
  const int64_t began = regions_.now();
  regions_.enterSurface(L.surfaceRect.xmin, L.surfaceRect.ymin);
  paintContent(n, content, depth);
  regions_.leaveSurface();
  groupsAbove_ = outerGroups;
  layerNode_ = outerNode;
  layerState_ = outerState;
  layerView_ = outerView;
  frame_ = outerFrame;
  gl::GpuLayer* surface = renderer_.popSurfaceLayer();
  if (!surface) return true;
  // 2. Composed with the blend groups it is drawn in, the colour taken
  //    after the filters.
  TransformState where = flatIn(composite);
  where.colorTransform = L.compositeColor;
  if (L.filters) ColorTransformRecord::concat(where.colorTransform, L.contentColor);
  auto pixels = [s](int32_t v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
  const SRECT box{pixels(L.surfaceRect.xmin), pixels(L.surfaceRect.xmin) + L.width, pixels(L.surfaceRect.ymin),
                  pixels(L.surfaceRect.ymin) + L.height};
  const SRECT all{0, surface->width(), 0, surface->height()};
  const NodeEffects* fx = tree_ ? tree_->effectsOf(n) : nullptr;
  const bool filterList = fx && (fx->flags & NodeEffects::kFilters) && fx->filters.first();
  if (!L.filters || !filterList) {
    // Without its records (a painter given no tree) the surface shows unfiltered.
    if (renderer_.drawTexturedRect(surface, all, box, &where, 1)) renderer_.drawUnitQuad();
  } else {
    const float sx = float(L.stageScaleX), sy = float(L.stageScaleY);
    if (!renderer_.applyFilters(surface, all, box, fx->filters, &where, sx, sy)) {
      ++renderer_.stats().cpuFilterFallbacks;
      diagnosticLog(kDiagnosticRenderer, "GPU filters: %s cannot run on the GPU; filtered on the CPU",
                    fx->filters.first()->apiClassName());
      if (!filterOnCpu(n, *surface, box, where, L.stageScaleX, L.stageScaleY)) {
        // Rather than not at all, the subtree shows unfiltered.
        diagnosticLog(kDiagnosticRenderer, "GPU filters: %s failed on the CPU too; drawn unfiltered",
                      fx->filters.first()->apiClassName());
        if (renderer_.drawTexturedRect(surface, all, box, &where, 1)) renderer_.drawUnitQuad();
      }
    }
  }
  renderer_.releaseSurfaceLayer(surface);
  regions_.send(".rend.update.surface", n, L.filterRect, s, began);
  return true;
}

void GpuTreePainter::drawFlatEffects(DisplayNode* n, const TransformState& state, int32_t depth,
                                     const NodeEffects& fx) {
  if ((fx.flags & NodeEffects::kFilters) && fx.filters.first() && drawFlatFiltered(n, state, depth, fx)) return;
  drawFlatBoxed(n, state, depth, fx);
}

void GpuTreePainter::drawFlatBoxed(DisplayNode* n, const TransformState& state, int32_t depth, const NodeEffects& fx) {
  const bool scroll = (fx.flags & NodeEffects::kScrollRect) != 0;
  TransformState inner = state;
  if (scroll) {
    renderer_.beginMask(frame_);
    TransformState plain = state;
    plain.groupDepth = 0;
    if (renderer_.setupPaint(&plain, nullptr, 0, nullptr, nullptr, 0, nullptr))
      renderer_.drawRect(0, 0, float(fx.scrollWidth), float(fx.scrollHeight));
    renderer_.endMaskDefinition();
    FixedMatrix shift;
    FixedMatrix::setTranslation(-fx.scrollX, -fx.scrollY, shift, state.matrix.mode);
    inner.matrix = concatMatrices(shift, state.matrix);
  }
  if (fx.flags & NodeEffects::kOpaqueBackground) {
    gl::SolidPaint fill;
    fill.setColor(0xFF000000u | uint32_t(fx.red) << 16 | uint32_t(fx.green) << 8 | uint32_t(fx.blue));
    // Under a scroll rectangle its box, else the content's box on the surface.
    TransformState where = state;
    SRECT r{0, fx.scrollWidth, 0, fx.scrollHeight};
    if (!scroll) {
      where = flatIn(state);
      r = flatBounds(n, state.matrix, depth);
    }
    where.colorTransform = ColorTransformRecord{};
    if (!isEmptyRect(r) && r.xmin < r.xmax && r.ymin < r.ymax &&
        renderer_.setupPaint(&where, nullptr, 0, &fill, nullptr, 0, nullptr))
      renderer_.drawRect(float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax));
  }
  paintContent(n, inner, depth);
  if (scroll) renderer_.popMask();
}

bool GpuTreePainter::drawFlatFiltered(DisplayNode* n, const TransformState& state, int32_t depth,
                                      const NodeEffects& fx) {
  const int32_t s = std::max(renderer_.renderScale(), 1);
  SRECT b = emptyRect();
  if (fx.flags & NodeEffects::kScrollRect)
    FixedMatrix::transformRect(state.matrix, SRECT{0, fx.scrollWidth, 0, fx.scrollHeight}, b);
  else
    b = flatBounds(n, state.matrix, depth);
  if (isEmptyRect(b) || b.xmax <= b.xmin || b.ymax <= b.ymin) return true;  // nothing to filter
  auto down = [s](int32_t v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
  auto up = [s](int32_t v) { return v >= 0 ? (v + s - 1) / s : -(-v / s); };
  // Only what can reach the surface: its bounds grown by the filters' spread.
  const int32_t spread = flatSpread(n, depth);
  const SRECT px{std::max(down(b.xmin), frame_.xmin - spread), std::min(up(b.xmax) + 1, frame_.xmax + spread),
                 std::max(down(b.ymin), frame_.ymin - spread), std::min(up(b.ymax) + 1, frame_.ymax + spread)};
  const int32_t w = px.xmax - px.xmin, h = px.ymax - px.ymin;
  if (w <= 0 || h <= 0) return true;
  if (w > renderer_.maxTextureSize() || h > renderer_.maxTextureSize() || !renderer_.pushSurfaceLayer(w, h, 0))
    return false;
  const SRECT outerFrame = frame_;
  const DisplayNode* outerNode = layerNode_;
  const TransformState outerState = layerState_;
  frame_ = renderer_.currentTarget()->bounds;
  // Untinted: the colour transform goes over the filtered result.
  TransformState plain = state;
  plain.colorTransform = ColorTransformRecord{};
  plain.matrix.tx -= px.xmin * s;
  plain.matrix.ty -= px.ymin * s;
  plain.groupDepth = 0;
  // Masks inside it lie in this surface.
  const FixedMatrix outerOwn = layerOwn_;
  layerNode_ = n;
  layerState_ = plain;
  layerOwn_ = plain.matrix;
  // Masks in 3D inside it are projected into this surface, where the flat root's lies shifted.
  const double outerShift[2] = {surfaceShift_[0], surfaceShift_[1]};
  surfaceShift_[0] += double(px.xmin) * s, surfaceShift_[1] += double(px.ymin) * s;
  drawFlatBoxed(n, plain, depth, fx);
  surfaceShift_[0] = outerShift[0], surfaceShift_[1] = outerShift[1];
  layerNode_ = outerNode;
  layerState_ = outerState;
  layerOwn_ = outerOwn;
  frame_ = outerFrame;
  gl::GpuLayer* surface = renderer_.popSurfaceLayer();
  if (!surface) return true;
  TransformState where = flatIn(state);
  where.colorTransform = state.colorTransform;
  const SRECT all{0, w, 0, h};
  const float sx = float(flatPixel_[0]), sy = float(flatPixel_[1]);
  if (!renderer_.applyFilters(surface, all, px, fx.filters, &where, sx, sy)) {
    ++renderer_.stats().cpuFilterFallbacks;
    if (!filterOnCpu(n, *surface, px, where, sx, sy) && renderer_.drawTexturedRect(surface, all, px, &where, 1))
      renderer_.drawUnitQuad();
  }
  renderer_.releaseSurfaceLayer(surface);
  return true;
}

SRECT GpuTreePainter::flatBounds(const DisplayNode* n, const FixedMatrix& m, int32_t depth) const {
  SRECT out = emptyRect();
  if (const SRECT own = ownContentBounds(n); !isEmptyRect(own)) {
    SRECT mapped = emptyRect();
    FixedMatrix::transformRect(m, own, mapped);
    if (!isEmptyRect(mapped)) mergeRect(out, mapped);
  }
  if (depth >= kMaxGpuPaintDepth) return out;
  for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask) || isClipLayer(c)) continue;
    const FixedMatrix cm = concatMatrices(c->matrix(), m);
    const NodeEffects* fx = tree_ ? tree_->effectsOf(c) : nullptr;
    SRECT b = emptyRect();
    if (fx && (fx->flags & NodeEffects::kScrollRect))
      FixedMatrix::transformRect(cm, SRECT{0, fx->scrollWidth, 0, fx->scrollHeight}, b);
    else
      b = flatBounds(c, cm, depth + 1);
    if (!isEmptyRect(b)) mergeRect(out, b);
  }
  return out;
}

int32_t GpuTreePainter::flatSpread(const DisplayNode* n, int32_t depth) const {
  const NodeEffects* fx = tree_ ? tree_->effectsOf(n) : nullptr;
  int32_t own = 0;
  if (fx && (fx->flags & NodeEffects::kFilters) && fx->filters.first()) {
    SRECT probe{0, 0, 0, 0};
    for (auto& f : layerFiltersOf(fx->filters))
      if (!f->growBounds(probe, 1, flatPixel_[0], flatPixel_[1])) return 0;
    own = std::max({-probe.xmin, probe.xmax, -probe.ymin, probe.ymax, 0}) + 1;
  }
  int32_t below = 0;
  if (depth < kMaxGpuPaintDepth)
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling())
      if (c->hasFlag(nodeflag::kVisible) && !c->hasFlag(nodeflag::kIsMask) && !isClipLayer(c))
        below = std::max(below, flatSpread(c, depth + 1));
  return own + below;
}

bool GpuTreePainter::filterOnCpu(DisplayNode* n, gl::GpuLayer& surface, const SRECT& box, const TransformState& where,
                                 double scaleX, double scaleY) {
  const NodeEffects* fx = tree_ ? tree_->effectsOf(n) : nullptr;
  if (!fx) return false;
  const int32_t w = surface.width(), h = surface.height();
  if (!renderer_.readLayerPixels(surface, pixels_)) return false;
  auto cur = bitmap::MemoryBitmapSurface::create(w, h, bitmap::kFormatPremultiplied);
  if (!cur || !cur->lock(nullptr)) return false;
  for (int32_t y = 0; y < h; ++y) std::copy_n(pixels_.begin() + ptrdiff_t(y) * w, size_t(w), cur->row32(y));
  cur->unlock(false);
  // Each filter from the last one's whole output, as the CPU layer runs them.
  const filters::FilterScale scale{scaleX, scaleY};
  SRECT bounds{0, w, 0, h};
  int32_t ox = 0, oy = 0;
  for (filters::FilterRecord* r = fx->filters.first(); r; r = r->nextFilter) {
    SRECT grown;
    if (!r->filterRect(bounds, bounds, &grown, 1, scale)) return false;
    const int32_t gw = grown.xmax - grown.xmin, gh = grown.ymax - grown.ymin;
    if (gw <= 0 || gh <= 0 || gw > renderer_.maxTextureSize() || gh > renderer_.maxTextureSize()) return false;
    auto next = bitmap::MemoryBitmapSurface::create(gw, gh, bitmap::kFormatPremultiplied);
    if (!next || !r->apply(cur.get(), bounds, next.get(), grown, bounds, scale)) return false;
    ox += grown.xmin, oy += grown.ymin;
    bounds = SRECT{0, gw, 0, gh};
    cur = std::move(next);
  }
  const int32_t rw = bounds.xmax, rh = bounds.ymax;
  if (!cur->lock(nullptr)) return false;
  pixels_.resize(size_t(rw) * size_t(rh));
  for (int32_t y = 0; y < rh; ++y) std::copy_n(cur->row32(y), size_t(rw), pixels_.begin() + ptrdiff_t(y) * rw);
  cur->unlock(false);
  // A picture of this frame only: each run is a generation of its own.
  gl::TextureSource* texture =
      renderer_.bitmapTextures().storeKeyed(&fx->filters, ++cpuFiltered_, pixels_.data(), rw, rh, rw);
  if (!texture) return false;
  return drawPicture(texture, where, box.xmin + ox, box.ymin + oy, box.xmin + ox + rw, box.ymin + oy + rh,
                     &where.colorTransform);
}

bool GpuTreePainter::drawBitmapNode(const BitmapNodeSource& source, const TransformState& in) {
  bitmap::BitmapDataCore* core = source.core();
  if (!core || !core->hasPixels() || core->width() <= 0 || core->height() <= 0) return false;
  TransformState state = in;
  FixedMatrix& m = state.matrix;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return false;
  toFixedMode(m);
  // Snapped to whole device pixels as the CPU paint snaps it.
  const int32_t s = std::max(renderer_.renderScale(), 1);
  if (s > 1 && (source.pixelSnapping == BitmapNodeSource::kSnapAlways ||
                (source.pixelSnapping == BitmapNodeSource::kSnapAuto && bitmapMatrixIsPixelExact(m, s)))) {
    m.tx = int32_t(std::lround(double(m.tx) / s)) * s;
    m.ty = int32_t(std::lround(double(m.ty) / s)) * s;
  }
  gl::BitmapTextureEntry* texture = renderer_.bitmapTextures().textureFor(core);
  if (!texture) return false;
  const SRECT& ink = texture->inkBox();
  const int32_t w = core->width(), h = core->height();
  const ColorTransformRecord& ct = state.colorTransform;
  const int32_t mode = gl::GlDisplayListRenderer::effectiveBlendMode(&state, 0);
  // Transparent black adds nothing to a plain draw whose colour transform
  // adds nothing: only the box of the other texels is drawn (a board of
  // strokes is mostly empty), grown by what a sample and a pixel reach.
  SRECT texels{0, w, 0, h};
  const bool addsNothing =
      !ct.flags || (ct.alphaOffset <= 0 && ct.redOffset <= 0 && ct.greenOffset <= 0 && ct.blueOffset <= 0);
  if (renderer_.pixelSaving() && core->transparent() && addsNothing && mode <= 1 && !renderer_.isDrawingMask()) {
    if (isEmptyRect(ink)) return true;
    const double scale = 20.0 / 65536.0 / s *
                         std::min(std::hypot(double(m.a), double(m.b)), std::hypot(double(m.c), double(m.d)));
    const double reach = 1 + std::ceil(1.5 / std::max(scale, 1e-6));
    const int32_t margin = int32_t(std::min<double>(reach, std::max(w, h)));
    texels = SRECT{std::max(0, ink.xmin - margin), std::min(w, ink.xmax + margin), std::max(0, ink.ymin - margin),
                   std::min(h, ink.ymax + margin)};
  }
  gl::BitmapPaint paint;
  paint.texture = texture;
  paint.setMatrix(FloatMatrix{20, 0, 0, 20, 0, 0});  // a texel is 20 twips
  paint.smooth = source.smoothing ? 1 : 0;
  paint.translucent = core->transparent() ? 1 : 0;
  if (!renderer_.setupPaint(&state, nullptr, 0, &paint, nullptr, 0, nullptr)) return false;
  // Opaque texels drawn plainly replace what they cover: a clear of pixels
  // the bitmap covers wholly would be drawn over at once.
  const bool opaque = texture->allOpaque() && mode <= 1 && !(ct.flags && (ct.alphaMultiplier < 256 || ct.alphaOffset < 0));
  if (opaque && m.b == 0 && m.c == 0 && !renderer_.isDrawingMask()) {
    SRECT quad;
    FixedMatrix::transformRect(m, SRECT{0, w * 20, 0, h * 20}, quad);
    auto down = [s](int32_t v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    auto up = [s](int32_t v) { return v >= 0 ? (v + s - 1) / s : -(-v / s); };
    const SRECT covered{up(quad.xmin), down(quad.xmax), up(quad.ymin), down(quad.ymax)};
    if (covered.xmin < covered.xmax && covered.ymin < covered.ymax) renderer_.dropCoveredClear(covered);
  }
  return renderer_.drawRect(float(texels.xmin) * 20, float(texels.ymin) * 20, float(texels.xmax) * 20,
                            float(texels.ymax) * 20);
}

bool GpuTreePainter::drawTimelineVideo(DisplayNode* n, const TransformState& in) {
  TimelineVideoDecoder* decoder = timelineVideoDecoder(n);
  const CharacterRecord* c = n->character();
  updateTimelineVideo(n);
  if (decoder->pictureCleared()) return false;
  const SRECT& r = c->bounds;
  if (isEmptyRect(r) || r.xmax <= r.xmin || r.ymax <= r.ymin) return false;
  TransformState state = in;
  FixedMatrix& m = state.matrix;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return false;
  toFixedMode(m);
  gl::TextureSource* texture = nullptr;
  int32_t w = 0, h = 0;
  VideoPicture picture;
  if (decoder->currentPicture(picture)) {
    texture = renderer_.videoNodeTextures().textureFor(decoder, decoder->pictureSerial(), picture);
    w = picture.width, h = picture.height;
  } else if (std::shared_ptr<const CpuBitmapSurface> frame = decoder->currentBitmap();
             frame && frame->ensurePixels() && frame->width() > 0 && frame->height() > 0) {
    // Pictures decoded as RGB (screen video) are uploaded as such.
    gl::BitmapTextureCache& textures = renderer_.bitmapTextures();
    w = frame->width(), h = frame->height();
    texture = textures.keyedTexture(decoder, decoder->pictureSerial());
    if (!texture)
      texture = textures.storeKeyed(decoder, decoder->pictureSerial(), frame->row32(0), w, h, frame->stride() / 4);
  }
  if (!texture || w <= 0 || h <= 0) return false;
  gl::BitmapPaint paint;
  paint.texture = texture;
  // Texels onto the video's bounds, as the CPU paint stretches the frame.
  // The renderer maps a texture larger than its picture whole, then narrows
  // its coordinates to half a texel inside the picture: the scale undoes
  // that narrowing, so that every texel lands where the CPU puts it.
  double sx = double(w), sy = double(h);
  if (texture->flags(renderer_) & gl::TextureSource::kContentSmaller) {
    sx = double(texture->allocWidth()) * w / (w - 0.5);
    sy = double(texture->allocHeight()) * h / (h - 0.5);
  }
  paint.setMatrix(FloatMatrix{float((r.xmax - r.xmin) / sx), 0, 0, float((r.ymax - r.ymin) / sy), float(r.xmin),
                              float(r.ymin)});
  paint.smooth = (c->definition.videoFlags & 1) ? 1 : 0;
  paint.translucent = 0;
  if (!renderer_.setupPaint(&state, nullptr, 0, &paint, nullptr, 0, nullptr)) return false;
  return renderer_.drawRect(float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax));
}

namespace {

int32_t floorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// Whether a text's glyphs are all coverage images it holds (each entry of
// its run has its image at the same place in the text's holds): the atlas
// draws those.
const StaticTextRenderData* atlasText(const NodeRenderData* data) {
  const auto* t = dynamic_cast<const StaticTextRenderData*>(data);
  if (!t || !t->run || t->run->glyphs.empty() || t->images.size() != t->run->glyphs.size()) return nullptr;
  for (size_t k = 0; k < t->images.size(); ++k) {
    const GlyphEntry& e = t->run->glyphs[k];
    const auto* image = static_cast<const fonts::GlyphImage*>(t->images[k]);
    if (e.image.format != GlyphImage::kCoverage || !image || image->format != 0 || image->width != e.image.width ||
        image->height != e.image.height || image->pixels.data() != e.image.data || e.image.stride != e.image.width)
      return nullptr;
  }
  return t;
}

// Whether the node's content is a definition's meshes (else a picture of the CPU's paint).
bool drawnFromMeshes(const DisplayNode* n) {
  const VectorCommandList* g = n->graphicsIfAny();
  if (g && g->commandCount()) return false;
  return isShapeDefinition(n->character());
}

// Whether a drawing goes to the GPU as shapes exported from its commands.
// Left to pictures of the CPU's paint: a text line's glyphs and the borders
// and backgrounds of texts and videos, drawn with their content.
bool drawnAsGpuShape(const DisplayNode* n) {
  const VectorCommandList* g = n->graphicsIfAny();
  if (!g || !g->commandCount() || n->hasFlag(nodeflag::kGlyphLine)) return false;
  if (const CharacterRecord* c = n->character();
      c && (c->kind == CharacterKind::StaticText || c->kind == CharacterKind::EditText || c->kind == CharacterKind::Video))
    return false;
  return true;
}

bool drawnThroughPicture(const DisplayNode* n) {
  if (const VectorCommandList* g = n->graphicsIfAny(); g && g->commandCount()) return !drawnAsGpuShape(n);
  const CharacterRecord* c = n->character();
  if (!c) return false;
  return c->kind == CharacterKind::StaticText || c->kind == CharacterKind::EditText ||
         c->kind == CharacterKind::Video;
}

// Shapes under a scaling grid: the record the renderer maps their points
// with, and the state to draw them in, whose matrix is the grid's length
// matrix (a stroke keeps the width the CPU gives it, and a paint follows the
// shape from where that matrix would put it).
const gl::NineSliceRecord* throughGrid(const Scale9Mapping& s9, const TransformState& state,
                                       gl::NineSliceRecord& record, TransformState& gridded) {
  gl::nineSliceRecordOf(s9, record);
  gridded = state;
  gridded.matrix = s9.lengthMatrix();
  return &record;
}

// The same for a node's own grid or its parent's; null without one that applies.
const gl::NineSliceRecord* gridFor(const DisplayNode* n, const TransformState& state, gl::NineSliceRecord& record,
                                   TransformState& gridded) {
  if (!hasScale9Grid(n)) return nullptr;
  Scale9Mapping mapping;
  const Scale9Mapping* s9 = scale9ForNode(n, state.matrix, mapping);
  return s9 ? throughGrid(*s9, state, record, gridded) : nullptr;
}

// A transparent picture of w x h pixels that `context` paints into, compositing over it. The surface is
// the caller's, declared before the context, which must not outlive it.
bool pictureTarget(std::unique_ptr<CpuBitmapSurface>& surface, RenderContext& context, int32_t w, int32_t h,
                   int32_t scale) {
  surface = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  if (!surface) return false;
  surface->fill(0);
  context.setTarget(surface.get(), nullptr, scale);
  context.compositeOverTarget = true;
  context.alphaModesApply = true;
  return true;
}

// The picture's rows, packed for an upload.
void packRows(const CpuBitmapSurface& surface, int32_t w, int32_t h, std::vector<uint32_t>& out) {
  out.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::copy_n(surface.row32(y), size_t(w), out.begin() + ptrdiff_t(y) * w);
}

}  // namespace

bool GpuTreePainter::preparePicture(DisplayNode* n, const TransformState& state, Picture& out) {
  const int32_t s = std::max(renderer_.renderScale(), 1);
  // In a 3D node's flat surface the node lies where the surface's state puts it, not where it shows.
  SRECT bounds = flatSurface_ ? emptyRect() : n->deviceBounds();
  if (isEmptyRect(bounds)) {
    const SRECT own = ownContentBounds(n);
    if (isEmptyRect(own)) return false;
    FixedMatrix::transformRect(state.matrix, own, bounds);
  }
  // Whole pixels around the content, within the target.
  int32_t x0 = floorDiv(bounds.xmin, s) - 1, y0 = floorDiv(bounds.ymin, s) - 1;
  int32_t x1 = floorDiv(bounds.xmax, s) + 2, y1 = floorDiv(bounds.ymax, s) + 2;
  x0 = std::max(x0, frame_.xmin), y0 = std::max(y0, frame_.ymin);
  x1 = std::min(x1, frame_.xmax), y1 = std::min(y1, frame_.ymax);
  const int32_t w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0 || w > renderer_.maxTextureSize() || h > renderer_.maxTextureSize()) return false;
  // The picture is the render data's as long as the node keeps it, built
  // for the picture's origin (whole pixels, so sub-pixel placement is the CPU's).
  gl::BitmapTextureCache& textures = renderer_.bitmapTextures();
  TransformState shifted = state;
  shifted.matrix.tx -= x0 * s;
  shifted.matrix.ty -= y0 * s;
  shifted.groupDepth = 0;
  // The picture's generation: the render data it was painted from and where it lies.
  auto generationOf = [&](const NodeRenderData* data) {
    const uint64_t place = uint64_t(uint16_t(x0)) << 48 | uint64_t(uint16_t(y0)) << 32 |
                           uint64_t(uint16_t(w)) << 16 | uint64_t(uint16_t(h));
    return data->serial * 0x9E3779B97F4A7C15ull ^ place;
  };
  const NodeRenderData* kept = static_cast<const NodeRenderData*>(n->renderCache());
  if (kept && !editTextRenderDataCurrent(n, kept)) kept = nullptr;
  const void* key = n;
  gl::TextureSource* texture = kept ? textures.keyedTexture(key, generationOf(kept)) : nullptr;
  if (!texture) {
    n->setRenderCache(nullptr);
    Scale9Mapping grid;
    const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, shifted.matrix, grid) : nullptr;
    // A text field leaves its rectangles and outline glyphs to the GPU.
    // Inside a cached or filtered surface a text line draws its embedded glyphs as outlines.
    const uint32_t mode = n->character() && n->character()->kind == CharacterKind::EditText ? rendermode::kGpuText
                          : layerNode_ && n->hasFlag(nodeflag::kGlyphLine)                  ? rendermode::kIntoSurface
                                                                                            : 0;
    NodeRenderData* data = renderNode(n, shifted, s, mode, false, s9);
    if (!data) return false;
    std::unique_ptr<CpuBitmapSurface> surface;
    RenderContext context;
    if (!pictureTarget(surface, context, w, h, s)) return false;
    // Glyph images the atlas draws are left out of the picture.
    std::vector<EdgeRecord> rest;
    const EdgeRecord* edges = data->edges();
    if (atlasText(data)) {
      for (const EdgeRecord* e = edges; e; e = e->next)
        if (!e->fill0 || e->fill0->kind != FillStyle::Kind::GreyGlyphs) rest.push_back(*e);
      linkEdges(rest);
      edges = rest.empty() ? nullptr : rest.data();
    }
    if (edges && context.addEdges(edges)) {
      context.paint();
      packRows(*surface, w, h, pixels_);
      texture = textures.storeKeyed(key, generationOf(data), pixels_.data(), w, h, w);
    } else {
      // Nothing but atlas glyphs: an empty picture, remembered as such.
      texture = textures.storeKeyed(key, generationOf(data), nullptr, 0, 0, 0);
    }
    if (!texture) return false;
    kept = data;
  }
  const auto* text = dynamic_cast<const StaticTextRenderData*>(kept);
  out = Picture{texture, atlasText(kept), text && hasGpuTextParts(*text) ? text : nullptr, x0, y0, x1, y1};
  return true;
}

namespace {

// Whether a node of the subtree (the node included unless `below`) has
// filters, which may spread its pixels past its bounds.
bool filtersBelow(const NodeStageTree& tree, const DisplayNode* node, bool below = false) {
  std::vector<std::pair<const DisplayNode*, int32_t>> stack{{node, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    const NodeEffects* fx = n == node && below ? nullptr : tree.effectsOf(n);
    if (fx && (fx->flags & NodeEffects::kFilters) && fx->filters.first()) return true;
    if (depth >= kMaxGpuPaintDepth) continue;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, depth + 1});
  }
  return false;
}

// One more word of a picture's generation.
void mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0x100000001B3ull;
}

void mix(uint64_t& h, const FixedMatrix& m) {
  for (int32_t v : {m.a, m.b, m.c, m.d, m.tx, m.ty, int32_t(m.mode)}) mix(h, uint32_t(v));
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

bool GpuTreePainter::drawProjected(DisplayNode* n, const TransformState& state) {
  Transform3DState* t = transform3DOf(n);
  if (!t || !tree_ || renderer_.isDrawingMask()) return false;
  const int32_t s = std::max(renderer_.renderScale(), 1);
  // The topmost node in 3D lands where the scrolls above it move the flat content.
  // (Below it, drawn node by node, the nodes in 3D land where it does.)
  const FixedMatrix view = nodeByNode_              ? *nodeByNode_
                           : inThreeD(n->parent()) ? placementView()
                                                   : drawnProjectionView(n, state.matrix, placementView());
  // A subtree the GPU draws itself is drawn flat into a surface and turned there.
  if (colorTransformShows(state.colorTransform) && drawsFlatOnGpu(n) && drawFlatThenTurned(n, state, view)) return true;
  // In the surface of a 3D node it turns into, no other way is placed there.
  if (flatSurface_) return false;
  // One holding 3D nodes is drawn node by node: each flat part in the plane it lies in, each 3D node below in its
  // own, in list order.
  if (!nodeByNode_ && colorTransformShows(state.colorTransform) && drawsNodeByNodeOnGpu(n)) {
    nodeByNode_ = &view;
    drawNodeByNodeBackground(n, state, view);
    // Scrolled by its own rectangle, its content shows inside the box as it lies in its plane.
    const NodeEffects* fx = tree_->effectsOf(n);
    const bool cut = fx && (fx->flags & NodeEffects::kScrollRect);
    if (cut) {
      renderer_.beginMask(frame_);
      drawBoxPolygon(n, scrollBox(DrawnScroll{fx->scrollX, fx->scrollY, fx->scrollWidth, fx->scrollHeight}), state,
                     view, 0xFF000000u);
      renderer_.endMaskDefinition();
    }
    paintContent(n, state, 0);
    if (cut) renderer_.popMask();
    nodeByNode_ = nullptr;
    return true;
  }
  if (nodeByNode_) {
    // Below one drawn node by node, the caller draws its content after its background; scrolled by its own
    // rectangle, inside its box as it lies in its plane (within the cuts of those above).
    drawNodeByNodeBackground(n, state, *nodeByNode_);
    if (!scrollsNodeByNode(n)) return false;
    const NodeEffects* fx = tree_->effectsOf(n);
    renderer_.beginMask(frame_);
    drawBoxPolygon(n, scrollBox(DrawnScroll{fx->scrollX, fx->scrollY, fx->scrollWidth, fx->scrollHeight}), state,
                   *nodeByNode_, 0xFF000000u);
    renderer_.endMaskDefinition();
    paintContent(n, state, 0);
    renderer_.popMask();
    return true;
  }
  // The picture covers what the subtree shows through its projection, with
  // a pixel's reach around it (a cached or filtered node's picture: its
  // subtree with its own filters' spread); all of the target where filters
  // below may spread it further or nothing was found to show.
  int32_t x0 = frame_.xmin, y0 = frame_.ymin, x1 = frame_.xmax, y1 = frame_.ymax;
  const bool ownLayer =
      picturesOwnLayer(n, tree_->effectsLookup()) || picturesOwnBox(n, tree_->effectsLookup());
  const SRECT shown = ownLayer ? projectedBounds(n, drawableSubtree(n, tree_->effectsLookup(), DrawnInto::Surface,
                                                                   OwnEffects::Shown)->ownBounds())
                               : projectedSubtreeBounds(n, false);
  if (!isEmptyRect(shown) && !filtersBelow(*tree_, n, ownLayer)) {
    SRECT onTarget = emptyRect();
    FixedMatrix::transformRect(view, shown, onTarget);
    if (!isEmptyRect(onTarget)) {
      x0 = std::max(x0, floorDiv(onTarget.xmin, s) - 2), y0 = std::max(y0, floorDiv(onTarget.ymin, s) - 2);
      x1 = std::min(x1, floorDiv(onTarget.xmax, s) + 3), y1 = std::min(y1, floorDiv(onTarget.ymax, s) + 3);
    }
  }
  const int32_t w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return true;  // off the target
  if (w > renderer_.maxTextureSize() || h > renderer_.maxTextureSize()) return false;
  // The picture is kept while the subtree is as it was (its change serial)
  // and lies where it was, seen as it was.
  uint64_t generation = t->changeSerial;
  for (int32_t v : {x0, y0, w, h, s}) mix(generation, uint32_t(v));
  mix(generation, view);
  mix(generation, state.matrix);
  const Matrix3D toStage = concatenated3D(n);
  for (float f : toStage.m) mix(generation, bitsOf(f));
  const ProjectionRecord& p = projectionFor(n);
  for (float f : {p.focalLength, p.centreX, p.centreY, p.deviceCentreX, p.deviceCentreY, p.renderScale})
    mix(generation, bitsOf(f));
  const ColorTransformRecord& ct = state.colorTransform;
  for (int32_t v : {ct.flags, int32_t(ct.alphaMultiplier), int32_t(ct.alphaOffset), int32_t(ct.redMultiplier),
                    int32_t(ct.redOffset), int32_t(ct.greenMultiplier), int32_t(ct.greenOffset),
                    int32_t(ct.blueMultiplier), int32_t(ct.blueOffset)})
    mix(generation, uint32_t(v));
  gl::BitmapTextureCache& textures = renderer_.bitmapTextures();
  gl::TextureSource* texture = textures.keyedTexture(t, generation);
  if (!texture) {
    std::unique_ptr<CpuBitmapSurface> surface;
    RenderContext context;
    if (!pictureTarget(surface, context, w, h, s)) return false;
    // Painted by the CPU's own paint, the picture starting at its corner.
    FixedMatrix shiftedView = view;
    shiftedView.tx -= x0 * s;
    shiftedView.ty -= y0 * s;
    TransformState shifted = state;
    shifted.matrix.tx -= x0 * s;
    shifted.matrix.ty -= y0 * s;
    shifted.groupDepth = 0;
    // Content projected edge by edge keeps its edges for one view: this picture's.
    if (!drawsAsPicture(n, tree_->effectsLookup())) n->releaseRenderDataTree(false);
    if (!tree_->paintProjected(n, context, shiftedView, shifted)) return false;
    context.paint();
    packRows(*surface, w, h, pixels_);
    ++renderer_.stats().projectedPaints;
    texture = textures.storeKeyed(t, generation, pixels_.data(), w, h, w);
    if (!texture) return false;
  }
  // The paint above took the colour transform already.
  const ColorTransformRecord none{};
  if (!drawPicture(texture, state, x0, y0, x1, y1, &none)) return false;
  ++drawn_;
  return true;
}

bool GpuTreePainter::drawsNodeByNodeOnGpu(const DisplayNode* node) const {
  if (!tree_ || !transform3DOf(node) || !holds3D(node) || picturesOwnLayer(node, tree_->effectsLookup())) return false;
  // Its own effects, and those of the flat nodes below, are the CPU picture's.
  auto plain = [&](const DisplayNode* n) {
    const NodeEffects* fx = tree_->effectsOf(n);
    return !(fx && fx->flags) && !n->layer();
  };
  // A background of its own is a quad in its plane below its content; a scroll of its own (with or without a
  // background) cuts its content by its box there.
  if (!plain(node) && !fillsOwnBoxNodeByNode(node, tree_->effectsLookup()) && !scrollsNodeByNode(node)) return false;
  std::vector<std::pair<const DisplayNode*, int32_t>> stack;
  for (const DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) stack.push_back({c, 1});
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    // A node masked from outside is masked on the stage (inside a flat part's surface, beside its flat place).
    if (transform3DOf(n)) {
      if (!drawsFlatOnGpu(n) && !drawsNodeByNodeOnGpu(n)) return false;
      continue;
    }
    // A flat node showing its own effects is one flat part, its effects and those below it in its surface.
    // 3D nodes below it turn into its surface, each in its own plane (the projection taken in its space).
    if (picturesOwnEffects(n, tree_->effectsLookup())) {
      if (!belowFlatOnGpu(n)) return false;
      continue;
    }
    if (!plain(n) || depth >= kMaxGpuPaintDepth) return false;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, depth + 1});
  }
  return true;
}

bool GpuTreePainter::drawsAsOneFlatPart(const DisplayNode* node) const {
  // One showing its own effects holds them, its 3D nodes turned into its surface, as the CPU's picture does.
  if (picturesOwnEffects(node, tree_->effectsLookup())) return true;
  // A node below masked from outside is masked on the stage, as the CPU draws the subtree node by node; unless it
  // reaches behind the viewer, where the CPU's picture holds such masks too.
  return !holds3D(node) && (!holdsMaskedFromOutside(node) || picturesCutPart(node, tree_->effectsLookup()));
}

bool GpuTreePainter::scrollsNodeByNode(const DisplayNode* node) const {
  const NodeEffects* fx = tree_ ? tree_->effectsOf(node) : nullptr;
  return fx && (fx->flags & NodeEffects::kScrollRect) &&
         !(fx->flags & ~(NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground)) && transform3DOf(node) &&
         holds3D(node);
}

void GpuTreePainter::drawNodeByNodeBackground(DisplayNode* n, const TransformState& state, const FixedMatrix& view) {
  const NodeEffects* fx = tree_->effectsOf(n);
  if (!fx) return;
  // Scrolled, the background fills the scroll's box.
  SRECT box = nodeByNodeBackgroundBox(n, tree_->effectsLookup());
  if (scrollsNodeByNode(n))
    box = fx->flags & NodeEffects::kOpaqueBackground
              ? scrollBox(DrawnScroll{fx->scrollX, fx->scrollY, fx->scrollWidth, fx->scrollHeight})
              : emptyRect();
  drawBoxPolygon(n, box, state, view,
                 0xFF000000u | uint32_t(fx->red) << 16 | uint32_t(fx->green) << 8 | uint32_t(fx->blue));
}

void GpuTreePainter::drawBoxPolygon(DisplayNode* n, const SRECT& box, const TransformState& state,
                                    const FixedMatrix& view, uint32_t argb) {
  // The part of the box in front of the near plane.
  ProjectedPolygon q;
  if (isEmptyRect(box) ||
      !projectSurfacePolygon(stagePlacement(n, view), box, std::max(renderer_.renderScale(), 1),
                             renderer_.maxTextureSize(), q, false) ||
      q.count < 3)
    return;
  int32_t x[ProjectedPolygon::kMaxVertices], y[ProjectedPolygon::kMaxVertices];
  bool wide = false;
  for (int32_t i = 0; i < q.count; ++i) {
    x[i] = int32_t(std::lround(std::clamp(q.x[i], -1073741823.0, 1073741823.0)));
    y[i] = int32_t(std::lround(std::clamp(q.y[i], -1073741823.0, 1073741823.0)));
    wide = wide || x[i] < -32767 || x[i] > 32767 || y[i] < -32767 || y[i] > 32767;
  }
  gl::ShapeBuilder builder;
  builder.setWideCoordinates(wide);
  builder.begin(1, 0);
  // Even-odd: the polygon is inside however the turn orders its corners.
  builder.setFill0(1, true);
  builder.setFill1(0, true);
  builder.moveTo(x[0], y[0]);
  for (int32_t i = 1; i <= q.count; ++i) builder.lineTo(x[i % q.count], y[i % q.count]);
  std::unique_ptr<gl::ShapeMesh> mesh = builder.finish();
  if (!mesh || mesh->isEmpty()) return;
  TransformState flat = flatIn(state);
  gl::SolidPaint fill;
  fill.setColor(argb);
  mesh->drawWith(&renderer_, flat, nullptr, &fill);
}

bool GpuTreePainter::drawsFlatOnGpu(const DisplayNode* node) const {
  if (!tree_ || !transform3DOf(node)) return false;
  // Cached or filtered (scrolled by its own rectangle or not), its 3D nodes below are turned into its surface,
  // each in its own plane.
  return (picturesOwnLayer(node, tree_->effectsLookup()) || drawsAsProjectedSurface(node)) &&
         belowFlatOnGpu(node);
}

bool GpuTreePainter::belowFlatOnGpu(const DisplayNode* node) const {
  struct Item {
    const DisplayNode* n;
    int32_t depth;
    bool masking;  ///< It or a node above it below `node` masks.
    bool cutsInside;  ///< That mask or clip layer cuts what draws in this surface.
  };
  std::vector<Item> stack{{node, 0, false, false}};
  while (!stack.empty()) {
    auto [n, depth, masking, cutsInside] = stack.back();
    stack.pop_back();
    if (n != node) {
      if (!masking && (n->hasFlag(nodeflag::kIsMask) || isClipLayer(n))) cutsInside = cutsInSurfaceOf(n, node);
      masking = masking || n->hasFlag(nodeflag::kIsMask) || isClipLayer(n);
      if (transform3DOf(n)) {
        // A mask or clip layer in 3D marks its outline as the projection shows it in this surface (or in the
        // surface of a filtered node here; beside the flat place of a 3D node turned into it, flat, as the CPU's
        // picture of that node holds it).
        if (masking) {
          if (!cutsInside) return false;
          continue;
        }
        // (Its own picture, turned into this one's surface, holds the masks from outside it beside its flat
        // place, as the CPU's does.)
        if (!drawsFlatOnGpu(n)) return false;
        continue;
      }
      // The node's own effects and mask are drawn around its quad. Effects below it apply in the surface, where
      // caching alone shows nothing; so do masks from outside it, placed there beside its flat place.
      const NodeEffects* fx = tree_->effectsOf(n);
      constexpr uint8_t kFlat = NodeEffects::kCacheAsBitmap | NodeEffects::kFilters | NodeEffects::kScrollRect |
                                NodeEffects::kOpaqueBackground;
      if ((fx && (fx->flags & ~kFlat)) || (n->layer() && !(fx && fx->flags))) return false;
      // (A mask of nodes outside it marks the stencil where they draw, through the projection on the target.)
    }
    if (depth >= kMaxGpuPaintDepth) return false;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling())
      stack.push_back({c, depth + 1, masking, cutsInside});
  }
  return true;
}

SurfacePlacement GpuTreePainter::placementOf(const DisplayNode* n, const FixedMatrix& view) const {
  if (!flatRoot_) return stagePlacement(n, view);
  // In a surface a 3D node flattens into, the projection is taken in that node's space, as on the stage in the
  // stage's.
  SurfacePlacement p;
  p.toSpace = localMatrix3D(n);
  int32_t depth = 0;
  for (const DisplayNode* a = n->parent(); a && a != flatRoot_ && depth <= kMaxGpuPaintDepth; a = a->parent(), ++depth)
    Matrix3D::multiply(p.toSpace, p.toSpace, localMatrix3D(a));
  p.projection = &projectionFor(n);
  std::copy(flatRootView_, flatRootView_ + 6, p.view);
  return p;
}

SRECT GpuTreePainter::flatPartBox(DisplayNode* n, FlatPart part, const NodeEffects* fx) const {
  if (part == FlatPart::Own) return ownContentBounds(n);
  std::unique_ptr<bitmap::DrawableSubtree> subtree =
      drawableSubtree(n, tree_->effectsLookup(), DrawnInto::Surface, fx ? OwnEffects::Shown : OwnEffects::LeftOut);
  return subtree ? subtree->ownBounds() : emptyRect();
}

const NodeEffects* GpuTreePainter::ownPicturedEffects(const DisplayNode* n, FlatPart part) const {
  if (part == FlatPart::Own) return nullptr;
  if (part == FlatPart::Subtree) return picturesOwnEffects(n, tree_->effectsLookup()) ? tree_->effectsOf(n) : nullptr;
  return picturesOwnBox(n, tree_->effectsLookup()) || picturesOwnLayer(n, tree_->effectsLookup())
             ? tree_->effectsOf(n)
             : nullptr;
}

bool GpuTreePainter::drawFlatThenTurned(DisplayNode* n, const TransformState& state, const FixedMatrix& view,
                                        FlatPart part) {
  // A flat node's surface is kept while the nearest 3D node above it is unchanged.
  Transform3DState* t = nullptr;
  for (const DisplayNode* a = n; a && !t; a = a->parent()) t = transform3DOf(a);
  if (!t || (part == FlatPart::Node && !transform3DOf(n))) return false;
  const void* key = part == FlatPart::Node ? static_cast<const void*>(t) : static_cast<const void*>(n);
  const int32_t s = std::max(renderer_.renderScale(), 1);
  // Cached or scrolled by its own rectangle, the node's surface shows its own box: its scroll box if it has one
  // (its content moved by the scroll), over its background if it has one.
  const NodeEffects* fx = ownPicturedEffects(n, part);
  const bool scrolled = fx && (fx->flags & NodeEffects::kScrollRect);
  const bool filtered = fx && (fx->flags & NodeEffects::kFilters) && fx->filters.first();
  const SRECT box = flatPartBox(n, part, fx);
  const uint32_t background =
      fx && (fx->flags & NodeEffects::kOpaqueBackground)
          ? 0xFF000000u | uint32_t(fx->red) << 16 | uint32_t(fx->green) << 8 | uint32_t(fx->blue)
          : 0u;
  // What the quad shows (the whole subtree, or the node's own content), as the CPU's picture shows it.
  std::vector<DisplayNode*> stack{n};
  while (!stack.empty()) {
    DisplayNode* d = stack.back();
    stack.pop_back();
    d->setFlags(nodeflag::kDrawn);
    if (part != FlatPart::Own)
      for (DisplayNode* c = d->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  }
  if (isEmptyRect(box) || box.xmax <= box.xmin || box.ymax <= box.ymin) return true;
  // The part of the box in front of the near plane; seen edge on or wholly behind the viewer, nothing shows.
  // A node's own drawing lies where its own scroll moves its content.
  SurfacePlacement placement = placementOf(n, view);
  if (part == FlatPart::Own && !flatRoot_) placement.toSpace = contentConcatenated3D(n);
  // Filtered, the filters' passes draw frames around the surface's picture (a shadow's keep frame and mask border
  // add 34 pixels): the surface leaves them room within a texture's side, or they could not run over it.
  const int32_t side = std::max(renderer_.maxTextureSize() - (filtered ? kFilterPassRoom : 0), 1);
  ProjectedPolygon q;
  if (!projectSurfacePolygon(placement, box, s, side, q, false) || q.count < 3) return true;
  // The box's twips to the surface's sub-pixels.
  const double kx = double(q.width) * s / (double(box.xmax) - box.xmin);
  const double ky = double(q.height) * s / (double(box.ymax) - box.ymin);
  const int32_t tx = int32_t(std::lround(-box.xmin * kx)), ty = int32_t(std::lround(-box.ymin * ky));
  // The surface is kept while the subtree is as it was and shows as large.
  uint64_t generation = t->changeSerial;
  for (int32_t v : {q.width, q.height, s, box.xmin, box.xmax, box.ymin, box.ymax, scrolled ? fx->scrollX : 0,
                    scrolled ? fx->scrollY : 0, int32_t(background), int32_t(renderer_.flipY()), int32_t(part)})
    mix(generation, uint32_t(v));
  // Filtered, the box is grown by the filters' reach: the content and its background lie in the box it grows from.
  SRECT inner = box;
  if (filtered) {
    inner = scrolled ? SRECT{0, fx->scrollWidth, 0, fx->scrollHeight}
                     : drawableSubtree(n, tree_->effectsLookup(), DrawnInto::Surface, OwnEffects::LeftOut)->ownBounds();
    if (isEmptyRect(inner) || inner.xmax <= inner.xmin || inner.ymax <= inner.ymin) return true;
  }
  gl::GpuLayer* surface = renderer_.keptSurfaceLayer(key, generation);
  if (!surface) {
    if (!renderer_.pushSurfaceLayer(q.width, q.height, filtered ? 0u : background)) return false;
    const SRECT outerFrame = frame_;
    const DisplayNode* outerNode = layerNode_;
    const TransformState outerState = layerState_;
    const int32_t outerDrawn = drawn_;
    frame_ = renderer_.currentTarget()->bounds;
    // Flat and untinted: the node's colour transform tints the quad.
    TransformState content;
    TransformState::setIdentity(content, MatrixMode::Float);
    FixedMatrix::set(content.matrix, scrolled ? tx - int32_t(std::lround(fx->scrollX * kx)) : tx,
                     scrolled ? ty - int32_t(std::lround(fx->scrollY * ky)) : ty, kx, 0, 0, ky);
    // The content's own box in the surface's pixels (its background, its scroll's cut).
    const SRECT own{int32_t(std::lround((kx * inner.xmin + tx) / s)), int32_t(std::lround((kx * inner.xmax + tx) / s)),
                    int32_t(std::lround((ky * inner.ymin + ty) / s)), int32_t(std::lround((ky * inner.ymax + ty) / s))};
    if (filtered && background) {
      gl::SolidPaint fill;
      fill.setColor(background);
      TransformState flat;
      TransformState::setIdentity(flat, MatrixMode::Float);
      if (renderer_.setupPaint(&flat, nullptr, 0, &fill, nullptr, 0, nullptr))
        renderer_.drawRect(float(own.xmin * s), float(own.ymin * s), float(own.xmax * s), float(own.ymax * s));
    }
    if (filtered && scrolled) renderer_.pushClip(own, true);
    const FixedMatrix outerOwn = layerOwn_;
    layerNode_ = n;
    layerState_ = content;
    // Its own twips in the surface, before its own scroll moves its content.
    FixedMatrix::set(layerOwn_, tx, ty, kx, 0, 0, ky);
    // (Turned into another's flat surface, the nodes after it draw in that one again.)
    const bool outerFlat = flatSurface_;
    flatSurface_ = true;
    // Flat inside: the nodes below are drawn into the surface, not node by node; 3D nodes below turn into it.
    const FixedMatrix* outerByNode = nodeByNode_;
    nodeByNode_ = nullptr;
    const DisplayNode* outerRoot = flatRoot_;
    double outerRootView[6];
    std::copy(flatRootView_, flatRootView_ + 6, outerRootView);
    flatRoot_ = n;
    FixedMatrix::toDoubles(flatRootView_, content.matrix);
    const double outerShift[2] = {surfaceShift_[0], surfaceShift_[1]};
    surfaceShift_[0] = surfaceShift_[1] = 0;
    // Filters below run a stage's pixel (as the target shows it) a filter's pixel; in a surface the node turns
    // into, as they run there.
    const double outerPixel[2] = {flatPixel_[0], flatPixel_[1]};
    if (!outerRoot) {
      double v[6];
      FixedMatrix::toDoubles(v, view);
      flatPixel_[0] = std::hypot(v[0], v[1]) * 20 / s, flatPixel_[1] = std::hypot(v[2], v[3]) * 20 / s;
      for (double& f : flatPixel_)
        if (!std::isfinite(f) || f <= 0) f = 1;
    }
    // Pictures of texts and other content the CPU paints are made for the surface's state.
    if (part == FlatPart::Own) {
      n->releaseRenderData(false);
      drawOwn(n, content);
    } else {
      n->releaseRenderDataTree(false);
      paintContent(n, content, 0);
    }
    flatPixel_[0] = outerPixel[0], flatPixel_[1] = outerPixel[1];
    nodeByNode_ = outerByNode;
    flatRoot_ = outerRoot;
    std::copy(outerRootView, outerRootView + 6, flatRootView_);
    surfaceShift_[0] = outerShift[0], surfaceShift_[1] = outerShift[1];
    flatSurface_ = outerFlat;
    layerNode_ = outerNode;
    layerState_ = outerState;
    layerOwn_ = outerOwn;
    frame_ = outerFrame;
    drawn_ = outerDrawn;
    if (filtered && scrolled) {
      renderer_.flushBatch();
      renderer_.popClip();
    }
    surface = renderer_.popSurfaceLayer();
    if (!surface) return false;
    if (filtered) {
      // The filters run on the GPU over the flat content, as large as the surface shows a node's pixel; one the
      // GPU cannot run leaves the node to the CPU's picture.
      gl::GpuLayer* flat = surface;
      const SRECT all{0, q.width, 0, q.height};
      TransformState plain;
      TransformState::setIdentity(plain, MatrixMode::Float);
      bool ran = renderer_.pushSurfaceLayer(q.width, q.height, 0);
      if (ran) {
        ran = renderer_.applyFilters(flat, all, all, fx->filters, &plain, float(kx * 20 / s), float(ky * 20 / s));
        surface = renderer_.popSurfaceLayer();
        if (!ran && surface) renderer_.releaseSurfaceLayer(surface);
      }
      renderer_.releaseSurfaceLayer(flat);
      if (!ran || !surface) return false;
    }
    renderer_.keepSurfaceLayer(key, generation, surface);
    ++renderer_.stats().projectedSurfaces;
  }
  // Texture coordinates across the box: where its sides lie in the surface,
  // the lookups held between its first texel's centre and its last's, as
  // the CPU clamps its picture (the texture's texels past the drawn ones
  // hold nothing of it); rows mirrored when the renderer draws y flipped.
  // NOTE: squeezing the box onto those centres instead magnified the
  // picture by a texel about its middle.
  const double aw = surface->allocWidth(), ah = surface->allocHeight();
  const double cw = surface->contentWidth(), ch = surface->contentHeight();
  if (aw <= 0 || ah <= 0 || cw <= 0 || ch <= 0) return false;
  auto texelX = [&](double x) { return (kx * x + tx) / s; };
  auto texelY = [&](double y) { return (ky * y + ty) / s; };
  const float clampBox[4] = {float(0.5 / aw), float(0.5 / ah), float((cw - 0.5) / aw), float((ch - 0.5) / ah)};
  const double u0 = texelX(box.xmin) / aw, du = (texelX(box.xmax) - texelX(box.xmin)) / aw;
  const double py0 = texelY(box.ymin), py1 = texelY(box.ymax);
  const double v0 = renderer_.flipY() ? (ch - py0) / ah : py0 / ah;
  const double dv = renderer_.flipY() ? (py0 - py1) / ah : (py1 - py0) / ah;
  // U t, V t and t are planes over the target's sub-pixels (from the box's
  // u t, v t and t); the sampler divides by t. Column-major.
  float m[16] = {};
  const double* P = q.planes;
  for (int j = 0; j < 3; ++j) {
    const int at = j == 2 ? 12 : 4 * j;
    m[at] = float(u0 * P[6 + j] + du * P[j]);
    m[at + 1] = float(v0 * P[6 + j] + dv * P[3 + j]);
    m[at + 2] = float(P[6 + j]);
  }
  m[15] = 1;
  float points[2 * ProjectedPolygon::kMaxVertices];
  for (int32_t i = 0; i < q.count; ++i) points[2 * i] = float(q.x[i]), points[2 * i + 1] = float(q.y[i]);
  TransformState where = flatIn(state);
  where.colorTransform = state.colorTransform;
  if (!renderer_.drawTexturedPolygon(surface, where, q.count, points, m, clampBox)) return false;
  ++drawn_;
  return true;
}

bool GpuTreePainter::drawThroughPicture(DisplayNode* n, const TransformState& state) {
  Picture p;
  if (!preparePicture(n, state, p)) return false;
  const int32_t s = std::max(renderer_.renderScale(), 1);
  const int32_t x0 = p.x0, y0 = p.y0, x1 = p.x1, y1 = p.y1;
  // A mask marks the picture's box (glyphs and all).
  if (renderer_.isDrawingMask()) {
    TransformState flat;
    TransformState::setIdentity(flat, MatrixMode::Float);
    if (!renderer_.setupPaint(&flat, nullptr, 0, nullptr, nullptr, 0, nullptr)) return false;
    return renderer_.drawRect(float(x0 * s), float(y0 * s), float(x1 * s), float(y1 * s));
  }
  // The field's rectangles and outline glyphs lie under what the picture and the atlas hold; a field
  // that scrolls sideways shows its lines inside its text rectangle.
  SRECT clip;
  const bool clipped = p.parts && gpuTextClip(*p.parts, x0, y0, s, &clip);
  // Atlas glyphs are cut to the clip as they are queued (they keep their
  // batch); what else lies inside it draws under a scissor.
  const bool scissored = clipped && (p.parts->gpuRects.size() > p.parts->gpuClipFrom ||
                                     !p.parts->gpuOutlines.empty() || p.texture->allocWidth() > 0);
  if (clipped) drawGpuTextParts(renderer_, *p.parts, state, x0, y0, GpuTextPart::kBeforeClip);
  if (scissored) renderer_.pushClip(clip, true);
  const bool parts =
      p.parts && drawGpuTextParts(renderer_, *p.parts, state, x0, y0, clipped ? GpuTextPart::kInsideClip : GpuTextPart::kAll);
  const bool pictured = p.texture->allocWidth() > 0 && drawPicture(p.texture, state, x0, y0, x1, y1);
  if (p.text) queueGlyphs(*p.text, x0, y0, clipped ? &clip : nullptr);
  if (scissored) {
    renderer_.flushBatch();
    renderer_.popClip();
  }
  return !(p.texture->allocWidth() > 0 && !pictured && !parts);
}

void GpuTreePainter::queueGlyphs(const StaticTextRenderData& text, int32_t x0, int32_t y0, const SRECT* clip) {
  gl::GlyphAtlasCache& atlas = renderer_.glyphAtlas();
  atlas.setPixelScale(float(std::max(renderer_.renderScale(), 1)));
  // Glyphs beyond the atlas's side are not drawn (none of a readable size is).
  const std::vector<gl::RunGlyph>& run = runGlyphsOf(text);
  atlas.queueRun(text.serial, run.data(), run.size(), x0, y0, clip);
  // One batch a page for this text and the texts drawn right after it, in
  // their place among the shapes.
  renderer_.deferDraw(&atlas);
}

const StaticTextRenderData* GpuTreePainter::glyphLineData(DisplayNode* n, const TransformState& state,
                                                          bool inSurface) {
  StaticTextRenderData::PlacedFor placed;
  FixedMatrix::toDoubles(placed.matrix, state.matrix);
  placed.color = state.colorTransform;
  const uint32_t mode = inSurface ? rendermode::kIntoSurface : 0;
  auto* kept = static_cast<NodeRenderData*>(n->renderCache());
  if (kept && !glyphLineDataCurrent(n, kept, mode, nullptr)) kept = nullptr;
  auto* text = dynamic_cast<StaticTextRenderData*>(kept);
  if (kept && !text) return nullptr;  // its outlines
  if (text && !text->geometryOnly) {
    if (text->gpuLine && *text->gpuLine == placed) return text;
    // A picture's data that textures cannot draw stays the picture's: no data is made again for it every frame.
    LineTextures parts;
    if (!text->gpuLine && !lineTexturesOf(*text, parts)) return nullptr;
  }
  n->setRenderCache(nullptr);
  auto* made = dynamic_cast<StaticTextRenderData*>(renderNode(n, state, std::max(renderer_.renderScale(), 1), mode, false));
  if (made) made->gpuLine = placed;
  return made;
}

bool GpuTreePainter::drawGlyphLine(DisplayNode* n, const TransformState& state) {
  // Inside a cached or filtered surface the line's embedded glyphs are outlines.
  const StaticTextRenderData* text = glyphLineData(n, state, layerNode_ != nullptr);
  LineTextures parts;
  if (!text || !lineTexturesOf(*text, parts)) return false;
  if (parts.device) {
    const GlyphEntry& e = *parts.device;
    const int32_t w = e.image.width, h = e.image.height;
    if (w > renderer_.maxTextureSize() || h > renderer_.maxTextureSize()) return false;
    // Uploaded once for each picture the line paints (a new render data), drawn texel for pixel.
    gl::BitmapTextureCache& textures = renderer_.bitmapTextures();
    gl::TextureSource* texture = textures.keyedTexture(n, text->serial);
    if (!texture) texture = textures.storeKeyed(n, text->serial, text->devicePixels.data(), w, h, w);
    if (!texture || !drawPicture(texture, state, e.x0, e.y0, e.x0 + w, e.y0 + h)) return false;
  }
  if (parts.glyphs.empty()) return true;
  gl::GlyphAtlasCache& atlas = renderer_.glyphAtlas();
  atlas.setPixelScale(float(std::max(renderer_.renderScale(), 1)));
  const std::vector<gl::RunGlyph>& run = runGlyphsOf(parts);
  atlas.queueRun(text->serial, run.data(), run.size(), 0, 0);
  renderer_.deferDraw(&atlas);
  return true;
}

bool GpuTreePainter::drawPicture(gl::TextureSource* texture, const TransformState& state, int32_t x0, int32_t y0,
                                 int32_t x1, int32_t y1, const ColorTransformRecord* tint) {
  const int32_t s = std::max(renderer_.renderScale(), 1);
  // Texels are target pixels: drawn unsmoothed over the same pixels.
  TransformState flat = flatIn(state);
  if (tint) flat.colorTransform = *tint;
  gl::BitmapPaint paint;
  paint.texture = texture;
  paint.setMatrix(FloatMatrix{float(s), 0, 0, float(s), float(x0 * s), float(y0 * s)});
  paint.smooth = 0;
  paint.translucent = 1;
  if (!renderer_.setupPaint(&flat, nullptr, 0, &paint, nullptr, 0, nullptr)) return false;
  return renderer_.drawRect(float(x0 * s), float(y0 * s), float(x1 * s), float(y1 * s));
}

bool GpuTreePainter::drawOwn(DisplayNode* n, const TransformState& state) {
  if (const BitmapNodeSource* bitmap = bitmapNodeSource(n)) {
    if (!drawBitmapNode(*bitmap, state)) return false;
    ++drawn_;
    return true;
  }
  // A text line draws from textures; what they cannot draw goes through a picture of the CPU's paint.
  if (n->hasFlag(nodeflag::kGlyphLine) && !renderer_.isDrawingMask() && drawGlyphLine(n, state)) {
    ++drawn_;
    return true;
  }
  if (drawnAsGpuShape(n)) {
    Scale9Mapping mapping;
    const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, state.matrix, mapping) : nullptr;
    if (!n->renderGraphicsGpu(*n->graphicsIfAny(), &renderer_, state, s9)) return false;
    ++drawn_;
    return true;
  }
  if (timelineVideoDecoder(n)) {
    if (!drawTimelineVideo(n, state)) return false;
    ++drawn_;
    return true;
  }
  if (drawnThroughPicture(n)) {
    if (!drawThroughPicture(n, state)) return false;
    ++drawn_;
    return true;
  }
  CharacterRecord* c = n->character();
  if (!drawnFromMeshes(n)) return false;
  // A matrix that flattens an axis draws nothing from SWF 8 on.
  const FixedMatrix& m = state.matrix;
  if ((n->swfVersion() >= 8 || !n->timeline()) && ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0))) return false;
  gl::MeshCacheEntry* list = renderListFor(renderer_, n);
  if (!list) return false;
  gl::NineSliceRecord record;
  TransformState gridded;
  const gl::NineSliceRecord* s9 = gridFor(n, state, record, gridded);
  const TransformState& drawState = s9 ? gridded : state;
  bool ok;
  if (c->kind == CharacterKind::MorphShape)
    ok = static_cast<gl::MorphShapeRenderList*>(list)->draw(&renderer_, drawState, s9,
                                                            float(n->instance().ratio) / 65536.0f);
  else {
    auto* shapes = static_cast<gl::ShapeRenderList*>(list);
    ok = shapes->draw(&renderer_, drawState, s9);
    // A definition without edges draws nothing (a clip layer of it clips nothing).
    bool any = false;
    for (size_t i = 0; i < shapes->meshCount() && !any; ++i) any = !shapes->mesh(i)->isEmpty();
    ok = ok && any;
  }
  if (ok) ++drawn_;
  return ok;
}

void GpuTreePainter::paintContent(DisplayNode* n, const TransformState& state, int32_t depth) {
  const int64_t start = regions_.now();
  bool drawn = true;
  // The node's own content, unless it lies outside the area drawn (as the
  // CPU paint leaves it, it stays marked as drawn by an earlier frame).
  if (!threeD_ && outsideArea(n->deviceBounds())) {
    ++renderer_.stats().nodesSkipped;
    drawn = false;
  } else if (nodeByNode_ && inThreeD(n)) {
    // Drawn node by node, the node's own content lies in its plane.
    if (colorTransformShows(state.colorTransform)) drawFlatThenTurned(n, state, *nodeByNode_, FlatPart::Own);
    n->setFlags(nodeflag::kDrawn);
  } else {
    if (colorTransformShows(state.colorTransform)) drawOwn(n, state);
    n->setFlags(nodeflag::kDrawn);
  }
  // Clip layers mask the siblings up to their clip depth; one inside
  // another nests. Each entry: the clip depth, the clip layer whose bracket
  // telemetry reports (null: none) and when it began.
  struct Bracket {
    int32_t depth;
    DisplayNode* shown;
    int64_t start;
  };
  std::vector<Bracket> clips;
  const int32_t scale = std::max(renderer_.renderScale(), 1);
  auto closeBracket = [&] {
    renderer_.popMask();
    if (const Bracket& b = clips.back(); b.shown)
      regions_.send(".rend.update.object.clipbracket", b.shown, b.shown->deviceBounds(), scale, b.start);
    clips.pop_back();
  };
  for (DisplayNode* c = depth < kMaxGpuPaintDepth ? n->firstChild() : nullptr; c; c = c->nextSibling()) {
    while (!clips.empty() && (c->depth() <= 0 || c->depth() > clips.back().depth)) closeBracket();
    if (isClipLayer(c)) {
      // A clip layer without content clips nothing.
      TransformState cs = childState(state, c);
      cs.colorTransform = ColorTransformRecord{};
      const int64_t began = regions_.now();
      // One outside the area drawn draws nothing: telemetry hears of it only where it does.
      DisplayNode* shown = regions_.on() && (threeD_ || !outsideArea(c->deviceBounds())) ? c : nullptr;
      if (openMask(c, cs))
        clips.push_back(Bracket{int32_t(c->instance().clipDepth), shown, began});
      else
        renderer_.popMask();
      continue;
    }
    // Masks shape what others show; they are not drawn.
    if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask)) continue;
    // A plain leaf outside the area is left out before its state is made.
    if (!c->firstChild() && !c->layer() && !c->maskNode() && !threeD_ && !transform3DOf(c) &&
        outsideArea(c->deviceBounds())) {
      ++renderer_.stats().nodesSkipped;
      continue;
    }
    paintNode(c, childState(state, c), depth + 1);
  }
  while (!clips.empty()) closeBracket();
  // The node's region spans its subtree's draw; a layer drawn into its own surface has the surface's region.
  if (regions_.on() && n != layerNode_ && (drawn || isEmptyRect(n->deviceBounds())))
    regions_.send(hasScale9Grid(n) && hasScale9Grid(n->parent()) ? ".rend.update.object.scale9"
                                                                  : ".rend.update.object",
                  n, n->deviceBounds(), scale, start);
}

bool GpuTreePainter::drawProjectedMask(DisplayNode* n, const TransformState& state) {
  // Its edges are made for this target's view.
  n->releaseRenderData(false);
  const FixedMatrix view = maskScrolled_ ? scrolledProjectionView(n, placementView())
                           : maskView_    ? *maskView_
                                          : placementView();
  NodeRenderData* data = renderProjectedContent(n, view, state, std::max(renderer_.renderScale(), 1));
  return markEdges(data ? data->edges() : nullptr);
}

bool GpuTreePainter::drawProjectedMaskInSurface(DisplayNode* n, const TransformState& state) {
  // Its edges are made for this surface.
  n->releaseRenderData(false);
  SurfacePlacement placement = placementOf(n, view_.matrix);
  if (!placement.projection) return false;
  placement.view[4] -= surfaceShift_[0], placement.view[5] -= surfaceShift_[1];
  TransformState affine = state;
  if (!projectionStandIn(ownContentBounds(n), &mapThroughPlacement, &placement, &affine.matrix)) return false;
  NodeRenderData* data =
      renderProjectedNode(n, affine, std::max(renderer_.renderScale(), 1), &mapThroughPlacement, &placement);
  return markEdges(data ? data->edges() : nullptr);
}

bool GpuTreePainter::markEdges(const EdgeRecord* edges) {
  if (!edges) return false;
  // The content's fills in the target's sub-pixels, each by its own rule:
  // what the stencil marks is where any of them lies.
  std::vector<const FillStyle*> fills;
  auto indexOf = [&fills](const FillStyle* f) {
    if (!f) return 0;
    auto at = std::find(fills.begin(), fills.end(), f);
    if (at == fills.end()) at = fills.insert(at, f);
    return int32_t(at - fills.begin()) + 1;
  };
  bool wide = false;
  for (const EdgeRecord* e = edges; e; e = e->next) {
    indexOf(e->fill0), indexOf(e->fill1);
    for (int32_t v : {e->x0, e->y0, e->cx, e->cy, e->x1, e->y1}) wide = wide || v < -32767 || v > 32767;
  }
  gl::ShapeBuilder builder;
  builder.setWideCoordinates(wide);
  builder.begin(uint32_t(fills.size()), 0);
  for (const EdgeRecord* e = edges; e; e = e->next) {
    const bool evenOdd = e->rule != kRuleNonZero;
    builder.setFill0(indexOf(e->fill0), evenOdd);
    builder.setFill1(e->rule == kRuleTwoFill ? indexOf(e->fill1) : 0, evenOdd);
    // A non-zero edge winds the way it was drawn, not the way the rasteriser keeps it.
    if (e->rule == kRuleNonZero && e->direction < 0) {
      builder.moveTo(e->x1, e->y1);
      if (e->straight)
        builder.lineTo(e->x0, e->y0);
      else
        builder.curveTo(e->cx, e->cy, e->x0, e->y0);
      continue;
    }
    builder.moveTo(e->x0, e->y0);
    if (e->straight)
      builder.lineTo(e->x1, e->y1);
    else
      builder.curveTo(e->cx, e->cy, e->x1, e->y1);
  }
  std::unique_ptr<gl::ShapeMesh> mesh = builder.finish();
  if (!mesh || mesh->isEmpty()) return false;
  TransformState flat;
  TransformState::setIdentity(flat, MatrixMode::Float);
  gl::SolidPaint marks;
  marks.setColor(0xFF000000u);
  return mesh->drawWith(&renderer_, flat, nullptr, &marks);
}

bool GpuTreePainter::drawMaskShapes(DisplayNode* n, const TransformState& state, int32_t depth) {
  // Marked from inside a surface, a mask's topmost node in 3D lands where the scrolls its view lacks move it.
  struct MaskView {
    const FixedMatrix*& slot;
    const FixedMatrix* outer;
    FixedMatrix view;
    ~MaskView() { slot = outer; }
  } placed{maskView_, maskView_, {}};
  if (!maskScrolled_ && transform3DOf(n) && !inThreeD(n->parent()) && hasScrolledAncestor(n)) {
    placed.view = drawnProjectionView(n, state.matrix, placementView());
    maskView_ = &placed.view;
  }
  // A mask in 3D marks its outline as the projection shows it: on the target, or in a 3D node's flat surface
  // through the projection taken there (a flat one there, as it lies there).
  bool any = !tree_ || !inThreeD(n)          ? drawOwn(n, state)
             : !flatSurface_                 ? drawProjectedMask(n, state)
             : inThreeDBelow(n, flatRoot_)   ? drawProjectedMaskInSurface(n, state)
                                             : drawOwn(n, state);
  n->setFlags(nodeflag::kDrawn);
  if (depth >= kMaxGpuPaintDepth) return any;
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    TransformState cs = childState(state, c);
    cs.colorTransform = ColorTransformRecord{};
    any = drawMaskShapes(c, cs, depth + 1) || any;
  }
  return any;
}

bool DisplayNode::renderGraphicsGpu(VectorCommandList& list, gl::GlDisplayListRenderer* renderer,
                                    const TransformState& state, const Scale9Mapping* scale9) {
  if (!renderer) return false;
  GpuShapeList* shapes = list.gpuShapeFor(*renderer, swfVersion());
  if (!shapes) return false;
  if (!scale9) return gl::drawGpuShapeList(*shapes, *renderer, state, nullptr);
  // The shape stays as built: the renderer maps its points through the grid.
  gl::NineSliceRecord record;
  TransformState gridded;
  const gl::NineSliceRecord* s9 = throughGrid(*scale9, state, record, gridded);
  return gl::drawGpuShapeList(*shapes, *renderer, gridded, s9);
}

GpuFrameResult drawGpuStageFrame(PlayerStage& stage, NodeStageTree& tree, gl::GlDisplayListRenderer& renderer,
                                 gl::RenderTargetState* target, bool force, int32_t* shapes, SRECT* drawn,
                                 const uint32_t* clearColour) {
  if (shapes) *shapes = 0;
  if (drawn) *drawn = emptyRect();
  RenderTargetRecord& record = stage.renderRecord();
  // Without a CPU surface the stage's record tracks the target's area.
  if (!record.target && target) {
    record.dirtyTracking = 1;
    record.fullBounds = SRECT{0, target->width() * stage.renderScale(), 0, target->height() * stage.renderScale()};
  }
  tree.noteChanges(stage);
  stage.calculate();
  const bool changed = record.dirtyCount > 0;
  // The dirty rectangles' union in target pixels (sub-pixels rounded
  // outwards), as the CPU's driver unions them for a renderer.
  SRECT area = emptyRect();
  const int32_t s = std::max(1, stage.renderScale());
  auto down = [s](int32_t v) { return int32_t(v >= 0 ? v / s : -((-int64_t(v) + s - 1) / s)); };
  auto up = [s](int32_t v) { return int32_t(v >= 0 ? (int64_t(v) + s - 1) / s : -(-int64_t(v) / s)); };
  for (int32_t i = 0; i < record.dirtyCount; ++i) {
    const SRECT& r = record.dirtyRects[i];
    if (isEmptyRect(r)) continue;
    const SRECT p{down(r.xmin), up(r.xmax), down(r.ymin), up(r.ymax)};
    if (isEmptyRect(area))
      area = p;
    else
      rect::unionWith(area, area, p);
  }
  record.clearDirty();
  if (!target) return GpuFrameResult::kFailed;
  // Another quality samples every pixel anew (and the screen's target is
  // made again for it): the whole target is drawn.
  const bool rescaled = renderer.renderScale() != stage.renderScale();
  force = force || rescaled;
  if (!changed && !force) return GpuFrameResult::kUnchanged;
  const SRECT all{0, target->width(), 0, target->height()};
  SRECT frame = all;
  if (!force) {
    rect::intersect(frame, area, all);
    if (!rect::hasArea(frame)) return GpuFrameResult::kUnchanged;
  }
  // Positions arrive in the stage's sub-pixels.
  if (rescaled) renderer.setRenderScale(stage.renderScale());
  // Outside the frame's area the target keeps what the last frame drew.
  const uint32_t clear = clearColour ? *clearColour : stage.transparent ? 0u : stage.backgroundColor;
  if (!renderer.beginRenderRects(target, &frame, 1, clear))
    return GpuFrameResult::kFailed;
  if (drawn) *drawn = frame;
  GpuTreePainter painter(renderer, &tree);
  ++stage.renderDepth;
  painter.paint(tree.root(), stage.rootTransform, &frame);
  --stage.renderDepth;
  // The letterbox around a full-screen source rectangle shows no stage:
  // opaque black, over the planes beneath too.
  for (int32_t i = 0; i < std::min(stage.letterboxBarCount, 2); ++i)
    renderer.clear(&stage.letterboxBars[i], 0xFF000000u);
  renderer.endRender();
  renderer.bitmapTextures().endFrame();
  renderer.videoNodeTextures().endFrame();
  renderer.endFrameKeptSurfaces();
  renderer.glyphAtlas().frameReset();
  if (shapes) *shapes = painter.shapesDrawn();
  return GpuFrameResult::kDrawn;
}

}  // namespace qz
