#include "display/render/NodeBitmapDraw.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/render/Node3D.h"
#include "display/render/NodeSurface3D.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRegions.h"
#include "display/render/NodeRender.h"
#include "display/render/NodeScale9.h"
#include "display/swf/SwfContent.h"
#include "security/SecurityContext.h"
#include "render/layers/PixelTransfer.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/FillStyle.h"
#include "render/raster/RenderContext.h"
#include "render/vector/Scale9Mapping.h"

namespace qz {

namespace {

// Deeper script-made nodes are not drawn: the walk must not run out of stack.
constexpr int32_t kMaxDrawDepth = 512;


// A filtered node of the subtree: its subtree rendered into a surface of
// its own, filtered, and filed as one bitmap quad. Alive until release().
struct FilteredPicture {
  std::unique_ptr<CpuBitmapSurface> surface;
  BitmapSource source;
  FillStyle fill;
  EdgeRecord edges[4] = {};
};

// A scroll rectangle's clip or an opaque background: one quad and its
// fill. Alive until release().
struct BoxQuad {
  FillStyle fill;
  EdgeRecord edges[4] = {};
};

class NodeSubtree final : public bitmap::DrawableSubtree {
 public:
  NodeSubtree(DisplayNode* node, DrawEffectsLookup effects, DrawnInto into, OwnEffects own, bool alone = false)
      : node_(node),
        effects_(effects),
        surfaces_(into == DrawnInto::Surface ? 1 : 0),
        own_(own),
        alone_(alone),
        intoBitmap_(into == DrawnInto::Bitmap) {}

  SRECT ownBounds() override {
    if (alone_) return ownContentBounds(node_);
    const NodeEffects* fx = own_ == OwnEffects::Shown && effects_ ? effects_(node_) : nullptr;
    SRECT b = fx && (fx->flags & NodeEffects::kScrollRect) ? SRECT{0, fx->scrollWidth, 0, fx->scrollHeight}
                                                            : drawBounds(node_, FixedMatrix{}, FixedMatrix{}, 0);
    // The node's own filters spread its pixels past its content, by as
    // many of its own pixels (20 twips each) as they reach.
    const filters::FilterList* list = fx ? filtersOf(node_) : nullptr;
    if (!list || isEmptyRect(b) || bitmap::rectEmpty(b)) return b;
    for (auto& f : layerFiltersOf(*list))
      if (!f->growBounds(b, 20, 1, 1)) return emptyRect();
    return b;
  }

  int32_t pixelSpread() override { return spreadBelow(node_, 0); }

  bool file(RenderContext& context, const TransformState& state) override {
    // Data cached for the stage's transform would draw at the stage's place.
    releaseDrawnData();
    filed_ = false;
    chains_.clear();
    pictures_.clear();
    boxes_.clear();
    releaseOutsideMasks();
    root_ = state;
    originX_ = originY_ = 0;
    // A draw into a bitmap tells telemetry where its objects went in the
    // bitmap; a 3D node's picture is filed inside a frame's pass.
    if (intoBitmap_) regions_.beginPass();
    // The node itself is drawn whether it is visible or not, without its
    // own mask and blend mode, and without its own filters, scroll
    // rectangle and background unless asked; its children as the stage
    // shows them.
    if (own_ == OwnEffects::Shown) {
      const filters::FilterList* list = filtersOf(node_);
      double scale[2];
      ownFilterScale(state.matrix, context.renderScale(), scale);
      if (!list || !fileFiltered(node_, *list, context, state, RenderContext::kNoClip, RenderContext::kNoGroup, 0,
                                 scale[0], scale[1]))
        fileBoxed(node_, context, state, RenderContext::kNoClip, RenderContext::kNoGroup, 0);
    } else {
      fileContent(node_, context, state, RenderContext::kNoClip, RenderContext::kNoGroup, 0);
    }
    // The frame that shows the changes still reports them as changed.
    regions_.endPass(NodeRegions::Marks::Kept);
    return filed_;
  }

  void release() override {
    chains_.clear();
    pictures_.clear();
    boxes_.clear();
    releaseDrawnData();
    releaseOutsideMasks();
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

  // The render data of the subtree, but for masks of nodes outside it: those keep the stage's, whose edges a frame
  // being filed may hold (this draws none of them).
  void releaseDrawnData() {
    std::vector<std::pair<DisplayNode*, int32_t>> stack{{node_, 0}};
    while (!stack.empty()) {
      auto [n, depth] = stack.back();
      stack.pop_back();
      if (n != node_ && n->hasFlag(nodeflag::kIsMask)) {
        const DisplayNode* masked = n->maskNode();
        if (masked && (masked == node_ || !isDescendantOf(masked, node_))) continue;
      }
      n->releaseRenderData(false);
      if (depth >= kMaxDrawDepth) continue;
      for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, depth + 1});
    }
  }

  void releaseOutsideMasks() {
    for (DisplayNode* m : outsideMasks_) m->releaseRenderDataTree(false);
    outsideMasks_.clear();
  }

  const filters::FilterList* filtersOf(const DisplayNode* n) const {
    const NodeEffects* fx = effects_ ? effects_(n) : nullptr;
    if (!fx || !(fx->flags & NodeEffects::kFilters) || !fx->filters.first()) return nullptr;
    return &fx->filters;
  }

  // Whether `n` or an ancestor below the drawn node is in 3D.
  bool inThreeDBelow(const DisplayNode* n) const {
    int32_t depth = 0;
    for (const DisplayNode* p = n; p && p != node_ && depth <= kMaxDrawDepth; p = p->parent(), ++depth)
      if (transform3DOf(p)) return true;
    return false;
  }

  // A node in 3D below the drawn one: its twips through the 3D matrices up to
  // the drawn node (whose own transform a draw leaves out), then through the
  // projection that applies to it, taken in the drawn node's space, then `view`.
  SurfacePlacement projectionOf(const DisplayNode* n, const FixedMatrix& view) const {
    SurfacePlacement p{localMatrix3D(n), &projectionFor(n), {}};
    int32_t depth = 0;
    for (const DisplayNode* a = n->parent(); a && a != node_ && depth <= kMaxDrawDepth; a = a->parent(), ++depth)
      Matrix3D::multiply(p.toSpace, p.toSpace, localMatrix3D(a));
    FixedMatrix::toDoubles(p.view, view);
    return p;
  }

  // The drawn node's twips to the current target's sub-pixels.
  FixedMatrix viewMatrix() const {
    FixedMatrix v = root_.matrix;
    v.tx -= originX_;
    v.ty -= originY_;
    return v;
  }

  // The view a node in 3D below the drawn one is projected through: the
  // projection places it by the plain matrices, so the scrolls between the
  // drawn node and its topmost node in 3D (a shift, all of them flat) come
  // after it, as in a frame.
  FixedMatrix projectionView(const DisplayNode* n) const {
    FixedMatrix v = viewMatrix();
    const DisplayNode* top = nullptr;
    int32_t depth = 0;
    for (const DisplayNode* p = n; p && p != node_ && depth <= kMaxDrawDepth; p = p->parent(), ++depth)
      if (transform3DOf(p)) top = p;
    // The drawn node's own scroll, shown, moves them back too, as it moves its flat content.
    double dx = 0, dy = 0;
    if (const NodeEffects* fx = ownScroll()) dx = -double(fx->scrollX), dy = -double(fx->scrollY);
    if (top && scrolledBetween(top, node_)) {
      const FixedMatrix drawn = drawnMatrixBelow(top, node_), plain = matrixBelow(top, node_);
      dx += double(drawn.tx) - double(plain.tx), dy += double(drawn.ty) - double(plain.ty);
    }
    if (!top || (dx == 0 && dy == 0)) return v;
    double m[6];
    FixedMatrix::toDoubles(m, v);
    v.tx = int32_t(std::lround(std::clamp(m[4] + m[0] * dx + m[2] * dy, -1073741823.0, 1073741823.0)));
    v.ty = int32_t(std::lround(std::clamp(m[5] + m[1] * dx + m[3] * dy, -1073741823.0, 1073741823.0)));
    return v;
  }

  // The box of `local` (a 3D node's twips) as its projection shows it
  // through `view`; empty when none of it shows.
  static SRECT projectedBox(const SurfacePlacement& p, const SRECT& local) {
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    const double xs[2] = {double(local.xmin), double(local.xmax)}, ys[2] = {double(local.ymin), double(local.ymax)};
    for (double x : xs)
      for (double y : ys) {
        double dx, dy;
        if (!mapThroughPlacement(&p, x, y, &dx, &dy)) continue;
        minX = std::min(minX, dx), maxX = std::max(maxX, dx);
        minY = std::min(minY, dy), maxY = std::max(maxY, dy);
      }
    if (minX > maxX) return emptyRect();
    auto edge = [](double v) { return int32_t(std::clamp(v, -1073741823.0, 1073741823.0)); };
    return SRECT{edge(std::floor(minX)), edge(std::ceil(maxX)), edge(std::floor(minY)), edge(std::ceil(maxY))};
  }

  // The bounds of what the subtree under `n` shows through `m` (`base`:
  // the drawn node's twips to the same space, for nodes in 3D): scroll
  // rectangles bound what they clip (their content moves inside them);
  // filters' spread is pixelSpread's.
  SRECT drawBounds(const DisplayNode* n, const FixedMatrix& m, const FixedMatrix& base, int32_t depth) {
    SRECT out = emptyRect();
    const SRECT own = ownContentBounds(n);
    if (!isEmptyRect(own)) {
      SRECT mapped;
      if (inThreeDBelow(n))
        mapped = projectedBox(projectionOf(n, base), own);
      else
        FixedMatrix::transformRect(m, own, mapped);
      if (!isEmptyRect(mapped)) mergeRect(out, mapped);
    }
    if (depth >= kMaxDrawDepth) return out;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
      if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask) || isClipLayer(c)) continue;
      const FixedMatrix cm = concatMatrices(c->matrix(), m);
      const NodeEffects* fx = effects_ ? effects_(c) : nullptr;
      SRECT b;
      if (fx && (fx->flags & NodeEffects::kScrollRect)) {
        FixedMatrix::transformRect(cm, SRECT{0, fx->scrollWidth, 0, fx->scrollHeight}, b);
      } else {
        b = drawBounds(c, cm, base, depth + 1);
      }
      if (!isEmptyRect(b)) mergeRect(out, b);
    }
    return out;
  }

  // How far, in pixels, the filters of the nodes below `n` spread their
  // content (nested filters add up).
  int32_t spreadBelow(const DisplayNode* n, int32_t depth) {
    int32_t most = 0;
    if (depth >= kMaxDrawDepth) return 0;
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
      if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask) || isClipLayer(c)) continue;
      int32_t own = 0;
      if (const filters::FilterList* list = filtersOf(c)) own = filterSpread(layerFiltersOf(*list));
      most = std::max(most, own + spreadBelow(c, depth + 1));
    }
    return most;
  }

  // The largest growth of a rectangle's edge through `chain`, plus one.
  static int32_t filterSpread(const std::vector<std::unique_ptr<LayerFilter>>& chain, double sx = 1, double sy = 1) {
    SRECT probe{0, 0, 0, 0};
    for (auto& f : chain)
      if (!f->growBounds(probe, 1, sx, sy)) return 0;
    return std::max({-probe.xmin, probe.xmax, -probe.ymin, probe.ymax, 0}) + 1;
  }

  void fileNode(DisplayNode* n, RenderContext& context, const TransformState& in, int32_t clip, int32_t group,
                int32_t depth) {
    // A masked node shows only inside its mask.
    if (DisplayNode* mask = n->maskNode(); mask && !n->hasFlag(nodeflag::kIsMask))
      clip = maskClip(mask, context, clip);
    const TransformState* state = &in;
    TransformState untinted;
    group = openBlendGroup(n, context, state, untinted, group);
    // A cached or filtered 3D node, or a flat node in 3D with effects of its own, holds them in its picture.
    if (picturesOwnLayer(n, effects_) || (n != node_ && picturesOwnEffects(n, effects_))) {
      fileContent(n, context, *state, clip, group, depth);
      return;
    }
    if (const filters::FilterList* list = filtersOf(n)) {
      if (fileFiltered(n, *list, context, *state, clip, group, depth)) return;
    }
    fileBoxed(n, context, *state, clip, group, depth);
  }

  // The node's scroll rectangle (its box clips the content, moved by the
  // scroll position) and opaque background (under the content), then the
  // content.
  void fileBoxed(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip, int32_t group,
                 int32_t depth) {
    const NodeEffects* fx = effects_ ? effects_(n) : nullptr;
    const uint8_t boxes = fx ? uint8_t(fx->flags & (NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground)) : 0;
    if (!boxes) {
      fileContent(n, context, state, clip, group, depth);
      return;
    }
    TransformState inner = state;
    SPOINT corners[4];
    bool haveBox = false;
    if (fx->flags & NodeEffects::kScrollRect) {
      const SPOINT box[4] = {{0, 0}, {fx->scrollWidth, 0}, {fx->scrollWidth, fx->scrollHeight}, {0, fx->scrollHeight}};
      for (int i = 0; i < 4; i++) FixedMatrix::transformPoint(state.matrix, box[i], corners[i]);
      haveBox = true;
      clip = context.newClip(clip);
      if (BoxQuad* q = quad(corners, FillStyle::Kind::ClipMask)) context.addClipEdges(clip, q->edges);
      FixedMatrix scroll;
      FixedMatrix::setTranslation(-fx->scrollX, -fx->scrollY, scroll, state.matrix.mode);
      inner.matrix = concatMatrices(scroll, state.matrix);
    }
    if (fx->flags & NodeEffects::kOpaqueBackground) {
      if (!haveBox) {
        // Without a box the background fills the content's bounds.
        SRECT b = drawBounds(n, state.matrix, viewMatrix(), depth);
        if (!isEmptyRect(b) && !bitmap::rectEmpty(b)) {
          corners[0] = {b.xmin, b.ymin}, corners[1] = {b.xmax, b.ymin};
          corners[2] = {b.xmax, b.ymax}, corners[3] = {b.xmin, b.ymax};
          haveBox = true;
        }
      }
      if (haveBox) {
        if (BoxQuad* q = quad(corners, FillStyle::Kind::Solid)) {
          q->fill.color = ColorChannels{fx->blue, fx->green, fx->red, 255};
          filed_ |= context.addEdges(q->edges, clip, group);
          chains_.push_back(q->edges);
        }
      }
    }
    fileContent(n, context, inner, clip, group, depth);
  }

  BoxQuad* quad(const SPOINT corners[4], FillStyle::Kind kind) {
    auto q = std::make_unique<BoxQuad>();
    q->fill.kind = kind;
    if (buildQuadEdges(corners, &q->fill, q->edges) <= 0) return nullptr;
    boxes_.push_back(std::move(q));
    return boxes_.back().get();
  }

  // The node's region spans its subtree's filing, in the target's sub-pixels.
  void fileContent(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip, int32_t group,
                   int32_t depth) {
    if (!regions_.on()) return fileContentOnly(n, context, state, clip, group, depth);
    const int64_t start = regions_.now();
    fileContentOnly(n, context, state, clip, group, depth);
    regions_.send(".rend.update.object", n, drawBounds(n, state.matrix, viewMatrix(), depth), context.renderScale(),
                  start);
  }

  void fileContentOnly(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip,
                       int32_t group, int32_t depth) {
    // A 3D node below the drawn one shows its subtree's picture, as in a frame.
    if (n != node_ && colorTransformShows(state.colorTransform) && drawsAsPicture(n, effects_)) {
      const SurfacePlacement placement = projectionOf(n, projectionView(n));
      if (fileProjectedSurface(n, context, placement, state, clip, group, effects_, true)) {
        filed_ = true;
        return;
      }
    }
    if (colorTransformShows(state.colorTransform)) {
      NodeRenderData* data = nullptr;
      if (inThreeDBelow(n)) {
        // Projected edge by edge, the fills through the projection's affine
        // stand-in, as a frame draws a node in 3D.
        const SurfacePlacement p = projectionOf(n, projectionView(n));
        TransformState affine = state;
        if (projectionStandIn(ownContentBounds(n), &mapThroughPlacement, &p, &affine.matrix))
          data = renderProjectedNode(n, affine, context.renderScale(), &mapThroughPlacement, &p);
      } else {
        // Scaling grids apply as on the stage, the drawn node placed by the draw's matrix.
        Scale9Mapping grid;
        const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, state.matrix, grid, node_) : nullptr;
        const uint32_t mode = rendermode::kWholeText | (surfaces_ > 0 ? rendermode::kIntoSurface : 0);
        data = renderNode(n, state, context.renderScale(), mode, false, s9, &context);
      }
      if (data) {
        // The data are the draw's own, dropped after it: their fills may change.
        if (smoothBitmaps) smoothFills(data->edges());
        filed_ |= context.addEdges(data->edges(), clip, group);
        chains_.push_back(data->edges());
      }
    }
    if (depth >= kMaxDrawDepth || (alone_ && n == node_)) return;
    // Clip layers open a clip for the siblings up to their clip depth; one
    // inside another nests. Each entry: the clip depth and the clip.
    std::vector<std::pair<int32_t, int32_t>> layers;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
      while (!layers.empty() && (c->depth() <= 0 || c->depth() > layers.back().first)) layers.pop_back();
      int32_t inside = layers.empty() ? clip : layers.back().second;
      if (isClipLayer(c)) {
        int32_t k = context.newClip(inside);
        if (addMaskEdges(c, context, childState(state, c), k, depth + 1))
          layers.emplace_back(int32_t(c->instance().clipDepth), k);
        continue;
      }
      // Masks shape what others show; they are not drawn.
      if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask)) continue;
      fileNode(c, context, childState(state, c), inside, group, depth + 1);
    }
  }

  // Widens `clip` by the subtree's shapes; true when any edge went in.
  bool addMaskEdges(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip,
                    int32_t depth) {
    bool any = false;
    NodeRenderData* data = nullptr;
    // A mask in 3D below the drawn node clips by its outline as the
    // projection shows it, as in a frame.
    if (n != node_ && isDescendantOf(n, node_) && inThreeDBelow(n)) {
      const SurfacePlacement p = projectionOf(n, projectionView(n));
      TransformState affine = state;
      if (projectionStandIn(ownContentBounds(n), &mapThroughPlacement, &p, &affine.matrix))
        data = renderProjectedNode(n, affine, context.renderScale(), &mapThroughPlacement, &p);
    } else {
      data = renderNode(n, state, context.renderScale(), rendermode::kGeometryOnly, false);
    }
    if (data) any = context.addClipEdges(clip, data->edges());
    if (depth >= kMaxDrawDepth) return any;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling())
      any |= addMaskEdges(c, context, childState(state, c), clip, depth + 1);
    return any;
  }

  // The node's scroll rectangle, or null.
  const NodeEffects* scrollOf(const DisplayNode* n) const {
    const NodeEffects* fx = effects_ ? effects_(n) : nullptr;
    return fx && (fx->flags & NodeEffects::kScrollRect) ? fx : nullptr;
  }

  // The drawn node's scroll rectangle when its own effects show, or null.
  const NodeEffects* ownScroll() const { return own_ == OwnEffects::Shown ? scrollOf(node_) : nullptr; }

  // Whether a node strictly between `n` and `top` (null: the stage) has a
  // scroll rectangle.
  bool scrolledBetween(const DisplayNode* n, const DisplayNode* top) const {
    int32_t depth = 0;
    for (const DisplayNode* p = n->parent(); p && p != top && depth <= kMaxDrawDepth; p = p->parent(), ++depth)
      if (scrollOf(p)) return true;
    return false;
  }

  // `n`'s space to `top`'s (null: the stage) as a frame draws it: each
  // scrolled node between them moves what lies below it back by its scroll
  // position. The plain product, rounded as it always was, without one.
  FixedMatrix drawnMatrixBelow(const DisplayNode* n, const DisplayNode* top) const {
    if (!scrolledBetween(n, top)) return top ? matrixBelow(n, top) : concatenatedMatrix(n);
    FixedMatrix m = n->matrix();
    int32_t depth = 0;
    for (const DisplayNode* p = n->parent(); p && p != top && depth <= kMaxDrawDepth; p = p->parent(), ++depth) {
      if (const NodeEffects* fx = scrollOf(p)) {
        FixedMatrix scroll;
        FixedMatrix::setTranslation(-fx->scrollX, -fx->scrollY, scroll, m.mode);
        m = concatMatrices(m, scroll);
      }
      m = concatMatrices(m, p->matrix());
    }
    return m;
  }

  // A clip of `mask`'s subtree inside `parentClip`, placed where the frame
  // draws the mask relative to the drawn node (outside the subtree: through
  // the inverse of where the frame draws the drawn node's own space).
  int32_t maskClip(DisplayNode* mask, RenderContext& context, int32_t parentClip) {
    TransformState state = root_;
    state.colorTransform = ColorTransformRecord{};
    bool placed = true;
    if (mask != node_ && isDescendantOf(mask, node_)) {
      // The drawn node's own scroll, shown, moves it with the content it masks.
      FixedMatrix below = drawnMatrixBelow(mask, node_);
      if (const NodeEffects* fx = ownScroll()) {
        FixedMatrix scroll;
        FixedMatrix::setTranslation(-fx->scrollX, -fx->scrollY, scroll, below.mode);
        below = concatMatrices(below, scroll);
      }
      state.matrix = concatMatrices(below, root_.matrix);
    } else {
      FixedMatrix inverse;
      placed = FixedMatrix::invert(drawnMatrixBelow(node_, nullptr), inverse, root_.matrix.mode);
      if (placed)
        state.matrix = concatMatrices(concatMatrices(drawnMatrixBelow(mask, nullptr), inverse), root_.matrix);
      // The mask's data were built for the frame's matrix and scale, and
      // those built here are the draw's: the frame builds its own again.
      mask->releaseRenderDataTree(false);
      outsideMasks_.push_back(mask);
    }
    // Inside a filtered picture the context's origin moved.
    state.matrix.tx -= originX_;
    state.matrix.ty -= originY_;
    int32_t k = context.newClip(parentClip);
    if (placed) addMaskEdges(mask, context, state, k, 0);
    return k;
  }

  // The drawn node's own pixels (20 of its twips) in target pixels along
  // each axis of `m` (its twips to the target's sub-pixels): the scale its
  // own filters draw at, so they spread as far over its content however
  // large the target shows it.
  static void ownFilterScale(const FixedMatrix& m, int32_t renderScale, double out[2]) {
    double e[6];
    FixedMatrix::toDoubles(e, m);
    const double s = std::max(renderScale, 1);
    out[0] = std::hypot(e[0], e[1]) * 20 / s;
    out[1] = std::hypot(e[2], e[3]) * 20 / s;
    for (int i = 0; i < 2; ++i)
      if (!std::isfinite(out[i]) || out[i] <= 0) out[i] = 1;
  }

  // Renders the subtree of `n` into a surface of its own, runs the filters
  // over it, then the colour transform, and files the result as a bitmap
  // quad. False when it cannot (nothing to show, no memory): the caller
  // draws the subtree unfiltered then. `sx`, `sy`: the scale the filters
  // draw at (the target's pixels per pixel of their own).
  bool fileFiltered(DisplayNode* n, const filters::FilterList& list, RenderContext& context,
                    const TransformState& state, int32_t clip, int32_t group, int32_t depth, double sx = 1,
                    double sy = 1) {
    const int32_t s = std::max(context.renderScale(), 1);
    SRECT b;
    const NodeEffects* fx = effects_ ? effects_(n) : nullptr;
    if (fx && (fx->flags & NodeEffects::kScrollRect))
      FixedMatrix::transformRect(state.matrix, SRECT{0, fx->scrollWidth, 0, fx->scrollHeight}, b);
    else
      b = drawBounds(n, state.matrix, viewMatrix(), depth);
    if (isEmptyRect(b) || bitmap::rectEmpty(b)) return true;  // nothing to filter
    auto chain = layerFiltersOf(list);
    // The content that can reach the clip: the clip grown by the filters'
    // spread (and that of filters inside) on every side.
    const int32_t spread = filterSpread(chain, sx, sy) + spreadBelow(n, depth);
    const SRECT& c = context.clip();
    SRECT px{floorDiv(b.xmin, s), ceilDiv(b.xmax, s) + 1, floorDiv(b.ymin, s), ceilDiv(b.ymax, s) + 1};
    px = bitmap::intersectRect(px, SRECT{c.xmin - spread, c.xmax + spread, c.ymin - spread, c.ymax + spread});
    if (bitmap::rectEmpty(px)) return true;
    const int32_t w = px.xmax - px.xmin, h = px.ymax - px.ymin;
    auto surface = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
    if (!surface || !surface->ensurePixels()) return false;
    fillSurfaceRect(surface.get(), SRECT{0, w, 0, h}, 0);
    // The subtree without the colour transform, which goes over the result.
    {
      RenderContext inner;
      inner.setTarget(surface.get(), nullptr, s);
      inner.compositeOverTarget = true;
      TransformState plain = state;
      plain.colorTransform = ColorTransformRecord{};
      plain.matrix.tx -= px.xmin * s;
      plain.matrix.ty -= px.ymin * s;
      const bool outerFiled = filed_;
      const int32_t ox = originX_, oy = originY_;
      originX_ += px.xmin * s, originY_ += px.ymin * s;
      filed_ = false;
      ++surfaces_;
      regions_.enterSurface(px.xmin * s, px.ymin * s);
      fileBoxed(n, inner, plain, RenderContext::kNoClip, RenderContext::kNoGroup, depth);
      regions_.leaveSurface();
      --surfaces_;
      if (filed_) inner.paint();
      filed_ = outerFiled;
      originX_ = ox, originY_ = oy;
    }
    SRECT S{0, w, 0, h};
    int32_t ox = px.xmin, oy = px.ymin;
    std::unique_ptr<CpuBitmapSurface> source = std::move(surface);
    for (auto& f : chain) {
      SRECT T = S;
      if (!f->growBounds(T, 1, sx, sy)) return false;
      const int32_t tw = T.xmax - T.xmin, th = T.ymax - T.ymin;
      auto out = CpuBitmapSurface::create(tw, th, kPixelPremultiplied32);
      if (!out || !out->ensurePixels()) return false;
      fillSurfaceRect(out.get(), SRECT{0, tw, 0, th}, 0);
      if (!f->apply(source.get(), S, out.get(), T, S, sx, sy)) return false;
      ox += T.xmin, oy += T.ymin;
      S = SRECT{0, tw, 0, th};
      source = std::move(out);
    }
    if (state.colorTransform.flags) applyColorTransform(source.get(), S, state.colorTransform);
    auto picture = std::make_unique<FilteredPicture>();
    FilteredPicture& p = *picture;
    p.source = BitmapSource{source->pixels(), S.xmax, S.ymax, source->stride()};
    p.fill.kind = FillStyle::Kind::Bitmap;
    p.fill.type = 0x40 | kBitmapClipped;
    const double toPixels[6] = {1, 0, 0, 1, double(ox), double(oy)};
    p.surface = std::move(source);
    if (!prepareBitmapFill(p.fill, &p.source, toPixels, true)) return true;
    p.fill.transparent = true;
    const SPOINT corners[4] = {{ox * s, oy * s}, {(ox + S.xmax) * s, oy * s}, {(ox + S.xmax) * s, (oy + S.ymax) * s},
                               {ox * s, (oy + S.ymax) * s}};
    if (buildQuadEdges(corners, &p.fill, p.edges) > 0) {
      filed_ |= context.addEdges(p.edges, clip, group);
      chains_.push_back(p.edges);
    }
    pictures_.push_back(std::move(picture));
    return true;
  }

  static void smoothFills(const EdgeRecord* chain) {
    for (const EdgeRecord* e = chain; e; e = e->next)
      for (FillStyle* f : {e->fill0, e->fill1})
        if (f && f->kind == FillStyle::Kind::Bitmap) f->type = uint8_t(f->type & ~kBitmapNotSmoothed);
  }

  static int32_t floorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
  static int32_t ceilDiv(int32_t v, int32_t d) { return -floorDiv(-v, d); }

  DisplayNode* node_;
  DrawEffectsLookup effects_;
  bool filed_ = false;
  TransformState root_;
  int32_t originX_ = 0, originY_ = 0;  ///< Sub-pixels the current context lies off the draw's.
  /// Above 0 while the nodes file into a cached or filtered surface (the draw's own for a 3D picture, a filtered
  /// node's picture).
  int32_t surfaces_ = 0;
  OwnEffects own_;
  bool alone_;  ///< The node's own content, without its children.
  bool intoBitmap_;
  NodeRegions regions_;  ///< Telemetry's regions of a draw into a bitmap.
  std::vector<const EdgeRecord*> chains_;  ///< Filed by the last file(), alive until release().
  std::vector<std::unique_ptr<FilteredPicture>> pictures_;
  std::vector<std::unique_ptr<BoxQuad>> boxes_;
  /// Masks outside the subtree whose data the last file() built; alive
  /// while the draw runs (a draw does not run script).
  std::vector<DisplayNode*> outsideMasks_;
};

std::unique_ptr<bitmap::DrawableSubtree> resolve(void* scriptObject) {
  DisplayNode* node = NodeScriptHooks::current().nodeOfScriptObject(scriptObject);
  return node ? drawableSubtree(node) : nullptr;
}

// The symbol's decoded pixels, shared with every core bound to it.
bitmap::SharedPixels symbolPixels(const void* scriptCharacter) {
  auto* record = dynamic_cast<const CharacterRecord*>(static_cast<const ScriptCharacter*>(scriptCharacter));
  std::shared_ptr<const BitmapPixels> pixels = record ? holdBitmapPixels(record) : nullptr;
  if (!pixels) return {};
  bitmap::SharedPixels out;
  out.words = pixels->words();
  out.width = pixels->source.width;
  out.height = pixels->source.height;
  out.hasAlpha = pixels->hasAlpha;
  out.owner = std::move(pixels);
  return out;
}

}  // namespace

std::unique_ptr<bitmap::DrawableSubtree> drawableSubtree(DisplayNode* node, DrawEffectsLookup effects, DrawnInto into,
                                                         OwnEffects own) {
  return node ? std::make_unique<NodeSubtree>(node, effects, into, own) : nullptr;
}

std::unique_ptr<bitmap::DrawableSubtree> drawableOwnContent(DisplayNode* node, DrawEffectsLookup effects) {
  return node ? std::make_unique<NodeSubtree>(node, effects, DrawnInto::Surface, OwnEffects::LeftOut, true) : nullptr;
}

void installBitmapDataResolvers() {
  bitmap::setSubtreeResolver(&resolve);
  bitmap::setSymbolPixelsResolver(&symbolPixels);
}

}  // namespace qz
