#include "display/render/NodeRender.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "display/api/BitmapNode.h"
#include "display/swf/TimelineVideo.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "display/render/EdgeBuilder.h"
#include "display/render/MorphInterpolation.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticText.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "render/raster/GradientFill.h"
#include "render/vector/Scale9Mapping.h"
// Static text draws through the text side once it is there.

namespace qz {

namespace {
std::atomic<uint64_t> renderDataSerials{0};
}

NodeRenderData::NodeRenderData() : serial(++renderDataSerials) {}
NodeRenderData::~NodeRenderData() = default;

bool colorTransformShows(const ColorTransformRecord& ct) {
  return ct.flags == 0 || ct.alphaMultiplier != 0 || ct.alphaOffset != 0;
}

SRECT ownContentBounds(const DisplayNode* node) { return contentBounds(node, true); }

namespace {

// a applied first, then b, as (a, b, c, d, tx, ty).
void compose(const double a[6], const double b[6], double out[6]) {
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

// Per fill index: shape twips to shape twips, applied after the fill's own matrix.
using FillCorrections = std::unordered_map<int32_t, std::array<double, 6>>;

// Gradient and bitmap fills learn where they lie on the target: their own
// matrix, the node's transform, then sub-pixels to pixels. Each fill also
// gets its order in the shape, lines above fills.
void prepareFills(std::vector<EdgeRecord>& edges, std::vector<std::shared_ptr<const BitmapPixels>>& holds,
                  const FixedMatrix& toSub, int32_t renderScale, int32_t swfVersion, bool geometryOnly,
                  const FillCorrections& corrections) {
  double node[6];
  FixedMatrix::toDoubles(node, toSub);
  for (double& v : node) v /= renderScale;
  std::vector<FillStyle*> seen;
  for (EdgeRecord& e : edges) {
    for (FillStyle* f : {e.fill0, e.fill1}) {
      if (!f || std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      seen.push_back(f);
      f->depth = f->globalIndex & 0xFFFF;
      if (geometryOnly) continue;
      double own[6], toPixels[6];
      FixedMatrix::toDoubles(own, f->matrix);
      if (auto it = corrections.find(f->globalIndex); it != corrections.end()) {
        double corrected[6];
        compose(own, it->second.data(), corrected);
        std::copy(corrected, corrected + 6, own);
      }
      compose(own, node, toPixels);
      if (f->kind == FillStyle::Kind::Gradient) {
        prepareGradientFill(*f, toPixels);
      } else if (f->kind == FillStyle::Kind::Bitmap) {
        std::shared_ptr<const BitmapPixels> px = holdBitmapPixels(static_cast<const CharacterRecord*>(f->bitmap));
        f->transparent = px && px->hasAlpha;
        if (!px || !prepareBitmapFill(*f, &px->source, toPixels, swfVersion >= 8)) {
          // No pixels: the fill keeps its plain colour.
          f->kind = FillStyle::Kind::Solid;
        } else if (std::find(holds.begin(), holds.end(), px) == holds.end()) {
          holds.push_back(std::move(px));
        }
      }
    }
  }
}

void abortMovieOf(const CharacterRecord* c) {
  if (c->movie && c->movie->playerLink()) c->movie->playerLink()->abortContent();
}

// The render data of a node that fills rectangle `r` (twips) through `m`
// with its one bitmap fill: the corners one closed loop, kept on the node.
NodeRenderData* keepRectFill(DisplayNode* node, std::unique_ptr<NodeRenderData> owned, const SRECT& r,
                             const FixedMatrix& m, int32_t version) {
  SPOINT corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}};
  for (SPOINT& c : corners) FixedMatrix::transformPoint(m, c, c);
  VectorEdgeBuilder edges(owned->edgeList(), version);
  edges.leftFill = owned->bitmapFill.get();
  for (int i = 0; i < 4; ++i) {
    const SPOINT& a = corners[i];
    const SPOINT& b = corners[(i + 1) % 4];
    CurveSegment seg;
    seg.x0 = a.x, seg.y0 = a.y, seg.x1 = b.x, seg.y1 = b.y;
    seg.cx = int32_t((int64_t(a.x) + b.x) / 2), seg.cy = int32_t((int64_t(a.y) + b.y) / 2);
    seg.straight = 1;
    edges.addCurve(seg);
  }
  linkEdges(owned->edgeList());
  NodeRenderData* data = owned.get();
  node->setRenderCache(std::move(owned));
  return data->edges() ? data : nullptr;
}

// A Bitmap node: its bitmap data's pixels fill the rectangle of its bounds
// (20 twips a pixel), clamped at the edges, smoothed when asked. A
// translation is snapped to whole device pixels when snapping is "always",
// or "auto" and the bitmap maps pixel for pixel.
NodeRenderData* renderBitmapNode(DisplayNode* node, const BitmapNodeSource& source, const TransformState& state,
                                 int32_t renderScale, bool geometryOnly) {
  const bitmap::BitmapDataCore* core = source.core();
  if (!core || !core->hasPixels() || core->width() <= 0 || core->height() <= 0) return nullptr;
  int32_t version = node->swfVersion();
  FixedMatrix m = state.matrix;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return nullptr;
  toFixedMode(m);
  int32_t s = std::max(renderScale, 1);
  bool exact = bitmapMatrixIsPixelExact(m, s);
  if (s > 1 && (source.pixelSnapping == BitmapNodeSource::kSnapAlways ||
                (source.pixelSnapping == BitmapNodeSource::kSnapAuto && exact))) {
    m.tx = int32_t(std::lround(double(m.tx) / s)) * s;
    m.ty = int32_t(std::lround(double(m.ty) / s)) * s;
  }
  auto owned = std::make_unique<NodeRenderData>();
  owned->geometryOnly = geometryOnly;
  owned->bitmapFill = std::make_unique<FillStyle>();
  FillStyle& fill = *owned->bitmapFill;
  fill.kind = FillStyle::Kind::Bitmap;
  fill.type = uint8_t(0x40 | kBitmapClipped | (source.smoothing ? 0 : kBitmapNotSmoothed));
  fill.colorTransform = state.colorTransform;
  const ColorTransformRecord& ct = state.colorTransform;
  fill.transparent = core->transparent() || ((ct.flags & 1) && ct.alphaMultiplier <= 255) ||
                     ((ct.flags & 2) && ct.alphaOffset < 0);
  if (!geometryOnly) {
    // Read where they are: a symbol's shared pixels stay shared (drawing
    // writes nothing), held here should the bitmap copy them later.
    owned->sharedPixels = core->sharedPixelsOwner();
    owned->bitmapPixels = BitmapSource{reinterpret_cast<const uint8_t*>(core->readRow(0)), core->width(),
                                       core->height(), core->stridePixels() * 4};
    // Texels to device pixels: 20 twips a texel, the node's matrix, sub-pixels to pixels.
    double v[6];
    FixedMatrix::toDoubles(v, m);
    double toPixels[6] = {20 * v[0] / s, 20 * v[1] / s, 20 * v[2] / s, 20 * v[3] / s, v[4] / s, v[5] / s};
    if (exact) toPixels[0] = toPixels[3] = 1, toPixels[1] = toPixels[2] = 0;
    if (!prepareBitmapFill(fill, &owned->bitmapPixels, toPixels, true)) return nullptr;
  }
  return keepRectFill(node, std::move(owned), SRECT{0, core->width() * 20, 0, core->height() * 20}, m, version);
}

// A Video node: the current frame of its video surface stretched over the
// video's bounds, unsmoothed unless the video asks for smoothing; nothing
// before the first frame.
NodeRenderData* renderVideoNode(DisplayNode* node, const CharacterRecord* c, const TransformState& state,
                                int32_t renderScale, bool geometryOnly) {
  auto* surface = static_cast<SoftwareVideoSurface*>(node->instance().videoSource);
  std::shared_ptr<const CpuBitmapSurface> frame = surface ? surface->fetchCurrentBitmap() : nullptr;
  // A timeline video decodes the frame its ratio names before it draws.
  if (TimelineVideoDecoder* decoder = timelineVideoDecoder(node)) {
    if (!geometryOnly) updateTimelineVideo(node);
    frame = decoder->pictureCleared() ? nullptr : decoder->currentBitmap();
  }
  const SRECT& r = c->bounds;
  if (!frame || !frame->ensurePixels() || frame->width() <= 0 || frame->height() <= 0 || isEmptyRect(r) ||
      r.xmax <= r.xmin || r.ymax <= r.ymin)
    return nullptr;
  FixedMatrix m = state.matrix;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return nullptr;
  toFixedMode(m);
  const int32_t s = std::max(renderScale, 1);
  auto owned = std::make_unique<NodeRenderData>();
  owned->geometryOnly = geometryOnly;
  owned->bitmapFill = std::make_unique<FillStyle>();
  FillStyle& fill = *owned->bitmapFill;
  fill.kind = FillStyle::Kind::Bitmap;
  const int32_t videoFlags = node->instance().videoFlags >= 0 ? node->instance().videoFlags : c->definition.videoFlags;
  fill.type = uint8_t(0x40 | kBitmapClipped | ((videoFlags & 1) ? 0 : kBitmapNotSmoothed));
  fill.colorTransform = state.colorTransform;
  if (!geometryOnly) {
    owned->videoFrame = frame;
    owned->bitmapPixels = BitmapSource{frame->pixels(), frame->width(), frame->height(), frame->stride()};
    // Texels to device pixels: the frame stretched over the bounds, then the node's matrix.
    const double sx = double(r.xmax - r.xmin) / frame->width(), sy = double(r.ymax - r.ymin) / frame->height();
    double v[6];
    FixedMatrix::toDoubles(v, m);
    const double toPixels[6] = {sx * v[0] / s, sx * v[1] / s, sy * v[2] / s, sy * v[3] / s,
                                (v[0] * r.xmin + v[2] * r.ymin + v[4]) / s, (v[1] * r.xmin + v[3] * r.ymin + v[5]) / s};
    if (!prepareBitmapFill(fill, &owned->bitmapPixels, toPixels, true)) return nullptr;
  }
  return keepRectFill(node, std::move(owned), r, m, node->swfVersion());
}

// A shape or morph shape's edges into `out` (its parsers kept there, as
// they own the fills). False when the records were damaged.
bool buildShape(DisplayNode* node, CharacterRecord* c, const FixedMatrix& m, const TransformState& state,
                int32_t renderScale, bool fillsOnly, const Scale9Mapping* scale9, NodeRenderData& out,
                bool keepFlat = false) {
  int32_t version = node->swfVersion();
  EdgeBuildOptions options;
  options.keepFlat = keepFlat;
  options.swfVersion = version;
  options.renderScale = renderScale;
  options.fillsOnly = fillsOnly;
  const auto* body = static_cast<const uint8_t*>(c->body);
  if (c->kind == CharacterKind::Shape) {
    auto parser = std::make_unique<ShapeParser>(c->movie, body, 0, c->bodyLength, m);
    parser->withAlpha = c->tagCode == 32 || c->tagCode == 83;
    parser->lineStyle2 = c->tagCode == 83;
    parser->colorTransform = state.colorTransform;
    parser->renderScale = renderScale;
    parser->swfVersion = version;
    parser->setScale9(scale9);
    options.winding = version >= 10 && c->tagCode == 83 && (c->definition.shapeFlags & 0x04) != 0;
    parser->windingRule = options.winding;
    bool ok = !parser->reader().hasError() && buildShapeEdges(*parser, true, options, out.edgeList());
    out.parsers.push_back(std::move(parser));
    return ok;
  }
  int32_t ratio = node->instance().ratio;
  auto start = std::make_unique<ShapeParser>(c->movie, body, 0, c->bodyLength, m);
  // The end edges lie at the offset counted from the end of its field.
  int64_t offset = int32_t(start->reader().readU32());
  int64_t endAt = 4 + offset;
  if (start->reader().hasError() || offset < 0 || endAt > c->bodyLength) return false;
  start->withAlpha = true;
  start->lineStyle2 = c->tagCode == 84;
  start->colorTransform = state.colorTransform;
  start->renderScale = renderScale;
  start->swfVersion = version;
  start->ratio = ratio;
  start->setScale9(scale9);
  auto end = std::make_unique<ShapeParser>(c->movie, body, int32_t(endAt), c->bodyLength, m);
  end->withAlpha = true;
  end->setScale9(scale9);
  options.winding = version >= 10 && c->tagCode == 84 && (c->definition.shapeFlags & 0x04) != 0;
  if (c->movie && c->movie->playerLink() && c->movie->playerLink()->isContentAborted()) return true;
  bool ok = start->readMorphStyles(int32_t(endAt));
  end->readGlyphHeader();
  ok = ok && !start->reader().hasError() && buildMorphEdges(*start, *end, ratio, options, out.edgeList());
  out.parsers.push_back(std::move(start));
  out.parsers.push_back(std::move(end));
  return ok;
}

// Per fill (by its index in the shape): the box of its edges' points taken
// back to shape twips by `toShape`; x0, y0, x1, y1.
std::unordered_map<int32_t, std::array<double, 4>> fillBoxes(const std::vector<EdgeRecord>& edges,
                                                            const double toShape[6]) {
  std::unordered_map<int32_t, std::array<double, 4>> boxes;
  for (const EdgeRecord& e : edges) {
    for (const FillStyle* f : {e.fill0, e.fill1}) {
      if (!f || (f->kind != FillStyle::Kind::Gradient && f->kind != FillStyle::Kind::Bitmap)) continue;
      auto [it, fresh] = boxes.try_emplace(f->globalIndex);
      std::array<double, 4>& b = it->second;
      const int32_t pts[3][2] = {{e.x0, e.y0}, {e.cx, e.cy}, {e.x1, e.y1}};
      for (int i = e.straight ? 1 : 0; i < 3; i++) {
        const int32_t k = e.straight ? (i == 1 ? 0 : 2) : i;
        const double x = toShape[0] * pts[k][0] + toShape[2] * pts[k][1] + toShape[4];
        const double y = toShape[1] * pts[k][0] + toShape[3] * pts[k][1] + toShape[5];
        if (fresh) {
          b = {x, y, x, y};
          fresh = false;
        } else {
          b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
        }
      }
    }
  }
  return boxes;
}

// Each gradient or bitmap fill of a shape drawn through a scaling grid is
// stretched from the box its edges had without the grid onto the box they
// have through it (both in shape twips).
FillCorrections fillCorrections(const std::vector<EdgeRecord>& plain, const std::vector<EdgeRecord>& mapped,
                                const FixedMatrix& toSub) {
  FillCorrections out;
  double m[6], inv[6];
  FixedMatrix::toDoubles(m, toSub);
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return out;
  inv[0] = m[3] / det, inv[1] = -m[1] / det, inv[2] = -m[2] / det, inv[3] = m[0] / det;
  inv[4] = -(inv[0] * m[4] + inv[2] * m[5]);
  inv[5] = -(inv[1] * m[4] + inv[3] * m[5]);
  const auto before = fillBoxes(plain, inv), after = fillBoxes(mapped, inv);
  for (const auto& [index, a] : before) {
    auto it = after.find(index);
    if (it == after.end()) continue;
    const std::array<double, 4>& b = it->second;
    const double w = a[2] - a[0], h = a[3] - a[1];
    if (!(w > 0) || !(h > 0)) continue;
    std::array<double, 6> r{};
    r[0] = (b[2] - b[0]) / w;
    r[3] = (b[3] - b[1]) / h;
    r[4] = b[0] - a[0] * r[0];
    r[5] = b[1] - a[1] * r[3];
    out[index] = r;
  }
  return out;
}

}  // namespace

bool bitmapMatrixIsPixelExact(const FixedMatrix& m, int32_t renderScale) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  constexpr double kSlack = 0.000152587890625;
  double want = renderScale / 20.0;
  return v[1] == 0 && v[2] == 0 && v[0] > 0 && v[3] > 0 && std::fabs(v[0] - want) <= kSlack &&
         std::fabs(v[3] - want) <= kSlack;
}

namespace {
// Set once before the first line is drawn and never changed: read without a lock.
std::atomic<const GlyphLineHooks*> gGlyphLineHooks{nullptr};
// Installed once, before the first Video is made: read without a lock.
std::atomic<VideoNodeRefresh> gVideoNodeRefresh{nullptr};
}  // namespace

void setGlyphLineHooks(const GlyphLineHooks& hooks) {
  static GlyphLineHooks installed;
  installed = hooks;
  gGlyphLineHooks.store(&installed);
}

void setVideoNodeRefresh(VideoNodeRefresh refresh) { gVideoNodeRefresh.store(refresh); }

bool glyphLineDataCurrent(const DisplayNode* node, const NodeRenderData* data, uint32_t mode, const SRECT* passClip) {
  const GlyphLineHooks* hooks = gGlyphLineHooks.load();
  if (!data || !node->hasFlag(nodeflag::kGlyphLine) || !hooks || !hooks->current) return true;
  return hooks->current(node, data, mode, passClip);
}

NodeRenderData* renderNode(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                           bool fillsOnly, const Scale9Mapping* scale9, const RenderContext* pass) {
  const SRECT* passClip = pass != nullptr ? &pass->clip() : nullptr;
  bool geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  auto* data = static_cast<NodeRenderData*>(node->renderCache());
  // Data built for geometry only is built again for a paint, and a text field's when other lines show.
  const bool field = node->character() && node->character()->kind == CharacterKind::EditText;
  if (data && ((data->geometryOnly && !geometryOnly) || (field && !editTextRenderDataCurrent(node, data)) ||
               (!geometryOnly && !glyphLineDataCurrent(node, data, mode, passClip)))) {
    node->setRenderCache(nullptr);
    data = nullptr;
  }
  if (data) return data->edges() ? data : nullptr;
  if (node->hasFlag(nodeflag::kGlyphLine) && !scale9 && !fillsOnly)
    if (const GlyphLineHooks* lines = gGlyphLineHooks.load(); lines && lines->render)
      if (NodeRenderData* own = lines->render(node, state, renderScale, mode, pass))
        return own->edges() ? own : nullptr;
  // Nodes with drawing commands draw those (sprites, roots, script shapes).
  if (const VectorCommandList* g = node->graphicsIfAny(); g && g->commandCount()) {
    auto owned = std::make_unique<NodeRenderData>();
    owned->geometryOnly = geometryOnly;
    owned->hasGraphics = true;
    GraphicsWalk walk;
    walk.matrix = state.matrix;
    walk.renderScale = renderScale;
    walk.colorTransform = state.colorTransform;
    walk.geometryOnly = geometryOnly;
    walk.fillsOnly = fillsOnly;
    walk.swfVersion = node->swfVersion();
    walk.scale9 = scale9;
    buildGraphicsEdges(*g, walk, owned->graphics);
    owned->graphics.chain();
    data = owned.get();
    node->setRenderCache(std::move(owned));
    return data->edges() ? data : nullptr;
  }
  if (const BitmapNodeSource* bitmap = bitmapNodeSource(node))
    return renderBitmapNode(node, *bitmap, state, renderScale, geometryOnly);
  CharacterRecord* c = node->character();
  if (c && c->kind == CharacterKind::StaticText) return renderStaticText(node, state, renderScale, mode, fillsOnly);
  if (c && c->kind == CharacterKind::EditText) return renderEditText(node, state, renderScale, mode);
  if (c && c->kind == CharacterKind::Video) {
    if (VideoNodeRefresh refresh = gVideoNodeRefresh.load()) refresh(node);
    return renderVideoNode(node, c, state, renderScale, geometryOnly);
  }
  if (!c || (c->kind != CharacterKind::Shape && c->kind != CharacterKind::MorphShape)) return nullptr;
  int32_t version = node->swfVersion();
  // A matrix that flattens an axis draws nothing from SWF 8 on.
  FixedMatrix m = state.matrix;
  if (version >= 8 || !node->timeline()) {
    if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return nullptr;
  }
  toFixedMode(m);
  auto owned = std::make_unique<NodeRenderData>();
  owned->geometryOnly = geometryOnly;
  if (!buildShape(node, c, m, state, renderScale, fillsOnly, scale9, *owned, (mode & rendermode::kKeepFlatEdges) != 0))
    abortMovieOf(c);
  if (c->movie && c->movie->playerLink() && c->movie->playerLink()->isContentAborted() && owned->parsers.empty())
    return nullptr;
  FillCorrections corrections;
  if (scale9 && !geometryOnly) {
    // The same shape without the grid tells each fill where it lay before
    // the grid stretched it.
    NodeRenderData plain;
    plain.geometryOnly = true;
    if (buildShape(node, c, m, state, renderScale, fillsOnly, nullptr, plain))
      corrections = fillCorrections(plain.edgeList(), owned->edgeList(), state.matrix);
  }
  prepareFills(owned->edgeList(), owned->bitmapHolds, state.matrix, renderScale, version, geometryOnly, corrections);
  linkEdges(owned->edgeList());
  data = owned.get();
  node->setRenderCache(std::move(owned));
  return data->edges() ? data : nullptr;
}

namespace {

// One edge through the projection: a line stays a line, a curve becomes
// lines between points of it (more for a longer one). False when a point
// is not shown: the edge is left out.
bool projectEdge(const EdgeRecord& e, const double inv[6], NodeProjection project, const void* context,
                 std::vector<EdgeRecord>& out) {
  auto toDevice = [&](double x, double y, double* dx, double* dy) {
    double lx = inv[0] * x + inv[2] * y + inv[4], ly = inv[1] * x + inv[3] * y + inv[5];
    return project(context, lx, ly, dx, dy);
  };
  int pieces = 1;
  if (!e.straight) {
    double len = std::abs(double(e.cx) - e.x0) + std::abs(double(e.cy) - e.y0) + std::abs(double(e.x1) - e.cx) +
                 std::abs(double(e.y1) - e.cy);
    pieces = std::clamp(int(len / 64) + 2, 2, 16);
  }
  double px = 0, py = 0;
  if (!toDevice(e.x0, e.y0, &px, &py)) return false;
  for (int k = 1; k <= pieces; ++k) {
    double t = double(k) / pieces, u = 1 - t;
    double x = e.straight ? e.x0 + (double(e.x1) - e.x0) * t : u * u * e.x0 + 2 * u * t * e.cx + t * t * e.x1;
    double y = e.straight ? e.y0 + (double(e.y1) - e.y0) * t : u * u * e.y0 + 2 * u * t * e.cy + t * t * e.y1;
    double qx, qy;
    if (!toDevice(x, y, &qx, &qy)) return false;
    auto sub = [](double v) { return int32_t(std::clamp(std::floor(v + 0.5), -1073741823.0, 1073741823.0)); };
    EdgeRecord r = e;
    r.next = nullptr;
    r.x0 = sub(px), r.y0 = sub(py), r.x1 = sub(qx), r.y1 = sub(qy);
    px = qx, py = qy;
    if (r.y0 == r.y1 && r.x0 == r.x1) continue;
    // Downwards again: the projection may turn a piece over. A level piece
    // is kept as drawn: the rasteriser skips it, but the GPU's mark of a
    // mask triangulates the outline, which it closes.
    if (r.y0 > r.y1) {
      std::swap(r.x0, r.x1);
      std::swap(r.y0, r.y1);
      r.direction = int8_t(-r.direction);
    }
    r.cx = int32_t((int64_t(r.x0) + r.x1) / 2), r.cy = int32_t((int64_t(r.y0) + r.y1) / 2);
    r.straight = 1;
    out.push_back(r);
  }
  return true;
}

// The 3x3 inverse of `m` (rows); false when singular.
bool invert3(const double m[9], double out[9]) {
  const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  if (det == 0 || !std::isfinite(det)) return false;
  out[0] = c0 / det, out[1] = (m[2] * m[7] - m[1] * m[8]) / det, out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  out[3] = c1 / det, out[4] = (m[0] * m[8] - m[2] * m[6]) / det, out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  out[6] = c2 / det, out[7] = (m[1] * m[6] - m[0] * m[7]) / det, out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return true;
}

// The homography (rows) taking the unit square's corners (0,0), (1,0),
// (1,1), (0,1) to the four points `q` (x, y pairs); false when they lie
// on a line.
bool squareToQuad(const double q[8], double h[9]) {
  const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double den = dx1 * dy2 - dx2 * dy1;
  if (den == 0 || !std::isfinite(den)) return false;
  const double g = (sx * dy2 - dx2 * sy) / den, k = (dx1 * sy - sx * dy1) / den;
  h[0] = x1 - x0 + g * x1, h[1] = x3 - x0 + k * x3, h[2] = x0;
  h[3] = y1 - y0 + g * y1, h[4] = y3 - y0 + k * y3, h[5] = y0;
  h[6] = g, h[7] = k, h[8] = 1;
  return true;
}

// Bitmap and gradient fills of content drawn through the projection sample
// their texels by the perspective instead of the affine stand-in they were
// prepared for (a gradient through a texture baked from it): `standIn` is the stand-in (node twips to sub-pixels), the
// projection is sampled at the corners of `bounds` (node twips).
void makeFillsPerspective(NodeRenderData& data, const std::vector<FillStyle*>& fills, const FixedMatrix& standIn,
                          const SRECT& bounds, int32_t renderScale, NodeProjection project, const void* context) {
  if (fills.empty() || isEmptyRect(bounds) || bounds.xmax <= bounds.xmin || bounds.ymax <= bounds.ymin) return;
  const double rs = renderScale > 0 ? renderScale : 1;
  // Device pixels to node twips: the square's corners to the projected ones, inverted, after the square.
  const double xs[4] = {double(bounds.xmin), double(bounds.xmax), double(bounds.xmax), double(bounds.xmin)};
  const double ys[4] = {double(bounds.ymin), double(bounds.ymin), double(bounds.ymax), double(bounds.ymax)};
  double q[8];
  for (int i = 0; i < 4; ++i) {
    if (!project(context, xs[i], ys[i], &q[2 * i], &q[2 * i + 1])) return;
    q[2 * i] /= rs, q[2 * i + 1] /= rs;
  }
  double h[9], hinv[9];
  if (!squareToQuad(q, h) || !invert3(h, hinv)) return;
  const double w = xs[1] - xs[0], hh = ys[2] - ys[1];
  const double square[9] = {w, 0, xs[0], 0, hh, ys[0], 0, 0, 1};  // the unit square to node twips
  double toLocal[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      toLocal[3 * r + c] = square[3 * r] * hinv[c] + square[3 * r + 1] * hinv[3 + c] + square[3 * r + 2] * hinv[6 + c];
  double a[6];
  FixedMatrix::toDoubles(a, standIn);
  for (double& v : a) v /= rs;
  // The centre of the content, where the planes' t must be positive.
  const double cx = (q[0] + q[2] + q[4] + q[6]) / 4, cy = (q[1] + q[3] + q[5] + q[7]) / 4;
  // A gradient's texture: as many texels each way as the content shows pixels.
  auto side = [](double p, double r) { return int32_t(std::clamp(std::ceil(std::max(p, r)), 2.0, 1024.0)); };
  const int32_t texW = side(std::hypot(q[2] - q[0], q[3] - q[1]), std::hypot(q[4] - q[6], q[5] - q[7]));
  const int32_t texH = side(std::hypot(q[6] - q[0], q[7] - q[1]), std::hypot(q[4] - q[2], q[5] - q[3]));
  for (FillStyle* f : fills) {
    double texel[9];
    const BitmapSource* texture = nullptr;  // a gradient's, baked
    bool textureOpaque = true;
    if (f->kind == FillStyle::Kind::Gradient && f->ramp) {
      // Baked over the content's bounds, each texel the gradient at its centre.
      const double* g = f->gradientInverse;
      const double G[6] = {g[0] * a[0] + g[2] * a[1], g[1] * a[0] + g[3] * a[1], g[0] * a[2] + g[2] * a[3],
                           g[1] * a[2] + g[3] * a[3], g[0] * a[4] + g[2] * a[5] + g[4], g[1] * a[4] + g[3] * a[5] + g[5]};
      const double sx = w / texW, sy = hh / texH, ox = xs[0] + 0.5 * sx, oy = ys[0] + 0.5 * sy;
      FillStyle baked = *f;
      baked.gradientDither = false;
      double* bg = baked.gradientInverse;
      bg[0] = G[0] * sx, bg[1] = G[1] * sx, bg[2] = G[2] * sy, bg[3] = G[3] * sy;
      bg[4] = G[0] * ox + G[2] * oy + G[4], bg[5] = G[1] * ox + G[3] * oy + G[5];
      std::vector<uint32_t>& texels = data.projectedTexels.emplace_back(size_t(texW) * size_t(texH));
      bool opaque = true;
      for (int32_t y = 0; y < texH; ++y)
        for (int32_t x = 0; x < texW; ++x) {
          const uint32_t p = packPixel(sampleGradient(baked, x, y));
          texels[size_t(y) * size_t(texW) + size_t(x)] = p;
          opaque = opaque && (p >> 24) == 255;
        }
      data.projectedTextures.push_back(BitmapSource{reinterpret_cast<const uint8_t*>(texels.data()), texW, texH, texW * 4});
      texture = &data.projectedTextures.back();
      textureOpaque = opaque;
      // Node twips to texels of the texture.
      const double t[9] = {1 / sx, 0, -xs[0] / sx, 0, 1 / sy, -ys[0] / sy, 0, 0, 1};
      std::copy(t, t + 9, texel);
    } else if (f->kind == FillStyle::Kind::Bitmap && f->bitmapSource && f->bitmapSource->width > 0 &&
               f->bitmapSource->height > 0) {
      // Node twips to texels: the fill's device-to-texel map after the stand-in.
      const double* g = f->bitmapInverse;
      const double m[9] = {g[0] * a[0] + g[2] * a[1], g[0] * a[2] + g[2] * a[3], g[0] * a[4] + g[2] * a[5] + g[4],
                           g[1] * a[0] + g[3] * a[1], g[1] * a[2] + g[3] * a[3], g[1] * a[4] + g[3] * a[5] + g[5],
                           0, 0, 1};
      std::copy(m, m + 9, texel);
    } else {
      continue;
    }
    const BitmapSource* b = texture ? texture : f->bitmapSource;
    double planes[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        planes[3 * r + c] =
            texel[3 * r] * toLocal[c] + texel[3 * r + 1] * toLocal[3 + c] + texel[3 * r + 2] * toLocal[6 + c];
    for (int c = 0; c < 3; ++c) planes[c] /= b->width, planes[3 + c] /= b->height;
    if (planes[6] * cx + planes[7] * cy + planes[8] < 0)
      for (double& v : planes) v = -v;
    bool finite = true;
    for (double v : planes) finite = finite && std::isfinite(v);
    if (!finite) continue;
    if (texture) {
      // The ramp holds the colours as shown: nothing more tints the texels.
      f->colorTransform = ColorTransformRecord{};
      f->bitmapSource = texture;
      f->bitmapPixelCentre = true;
      f->type = 0x40 | kBitmapClipped;
      f->transparent = !textureOpaque;
    }
    std::copy(planes, planes + 9, f->texturePlanes);
    f->kind = FillStyle::Kind::PerspectiveBitmap;
  }
}

void projectEdges(std::vector<EdgeRecord>& edges, const double inv[6], NodeProjection project, const void* context) {
  std::vector<EdgeRecord> out;
  out.reserve(edges.size() * 2);
  for (const EdgeRecord& e : edges) projectEdge(e, inv, project, context, out);
  edges.swap(out);
}

}  // namespace

NodeRenderData* renderProjectedNode(DisplayNode* node, const TransformState& affine, int32_t renderScale,
                                    NodeProjection project, const void* context) {
  if (auto* cached = static_cast<NodeRenderData*>(node->renderCache()); cached && !cached->projected) {
    node->setRenderCache(nullptr);
  }
  if (auto* cached = static_cast<NodeRenderData*>(node->renderCache())) return cached->edges() ? cached : nullptr;
  NodeRenderData* data = renderNode(node, affine, renderScale, rendermode::kKeepFlatEdges, false);
  auto* built = static_cast<NodeRenderData*>(node->renderCache());
  if (!built) return nullptr;
  built->projected = true;
  if (!data) return nullptr;
  double m[6], inv[6];
  FixedMatrix::toDoubles(m, affine.matrix);
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return nullptr;
  inv[0] = m[3] / det, inv[1] = -m[1] / det, inv[2] = -m[2] / det, inv[3] = m[0] / det;
  inv[4] = -(inv[0] * m[4] + inv[2] * m[5]);
  inv[5] = -(inv[1] * m[4] + inv[3] * m[5]);
  std::vector<EdgeRecord>& edges = built->hasGraphics ? built->graphics.edges : built->edgeList();
  std::vector<FillStyle*> fills;
  for (const EdgeRecord& e : edges)
    for (FillStyle* f : {e.fill0, e.fill1})
      if (f && (f->kind == FillStyle::Kind::Bitmap || f->kind == FillStyle::Kind::Gradient) &&
          std::find(fills.begin(), fills.end(), f) == fills.end())
        fills.push_back(f);
  makeFillsPerspective(*built, fills, affine.matrix, ownContentBounds(node), renderScale, project, context);
  if (built->hasGraphics) {
    projectEdges(built->graphics.edges, inv, project, context);
    built->graphics.chain();
  } else {
    projectEdges(built->edgeList(), inv, project, context);
    linkEdges(built->edgeList());
  }
  return built->edges() ? built : nullptr;
}

bool projectionStandIn(const SRECT& bounds, NodeProjection project, const void* context, FixedMatrix* out) {
  SRECT b = isEmptyRect(bounds) ? SRECT{0, 400, 0, 400} : bounds;
  double cx = (double(b.xmin) + b.xmax) / 2, cy = (double(b.ymin) + b.ymax) / 2;
  double hx = std::max(20.0, (double(b.xmax) - b.xmin) / 2), hy = std::max(20.0, (double(b.ymax) - b.ymin) / 2);
  double ox, oy, ax, ay, bx, by;
  if (!project(context, cx, cy, &ox, &oy) || !project(context, cx + hx, cy, &ax, &ay) ||
      !project(context, cx, cy + hy, &bx, &by))
    return false;
  double a = (ax - ox) / hx, bb = (ay - oy) / hx, c = (bx - ox) / hy, d = (by - oy) / hy;
  if (a * d - bb * c == 0) return false;
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  FixedMatrix::set(m, int32_t(std::lround(ox - a * cx - c * cy)), int32_t(std::lround(oy - bb * cx - d * cy)), a, bb,
                   c, d);
  *out = m;
  return true;
}

FixedMatrix matrixBelow(const DisplayNode* n, const DisplayNode* top) {
  FixedMatrix m = n->matrix();
  for (const DisplayNode* p = n->parent(); p && p != top; p = p->parent()) m = concatMatrices(m, p->matrix());
  return m;
}

TransformState childState(const TransformState& parent, const DisplayNode* node) {
  TransformState t = parent;
  t.matrix = concatMatrices(node->matrix(), parent.matrix);
  const ColorTransformRecord& own = node->instance().colorTransform;
  if (own.flags) ColorTransformRecord::concat(t.colorTransform, own);
  return t;
}

int32_t openBlendGroup(const DisplayNode* n, RenderContext& context, const TransformState*& state,
                       TransformState& untinted, int32_t group) {
  uint8_t mode = n->instance().blendMode;
  if (mode <= 1) return group;
  const TransformState& in = *state;
  bool tintsGroup = n->firstChild() && in.colorTransform.flags;
  BlendShader* shader = mode == kBlendShader ? n->instance().blendShader.get() : nullptr;
  group = context.newBlendGroup(mode, tintsGroup ? &in.colorTransform : nullptr, group, shader);
  if (tintsGroup) {
    untinted = in;
    untinted.colorTransform = ColorTransformRecord{};
    state = &untinted;
  }
  return group;
}

}  // namespace qz
