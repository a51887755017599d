#include "display/render/NodeRender.h"

#include <algorithm>
#include <cmath>

#include "display/api/BitmapNode.h"
#include "display/render/EdgeBuilder.h"
#include "display/render/MorphInterpolation.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticText.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/GradientFill.h"
// Static text draws through the text side once it is there.

namespace qz {

NodeRenderData::NodeRenderData() = default;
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

// Gradient and bitmap fills learn where they lie on the target: their own
// matrix, the node's transform, then sub-pixels to pixels. Each fill also
// gets its order in the shape, lines above fills.
void prepareFills(std::vector<EdgeRecord>& edges, const FixedMatrix& toSub, int32_t renderScale, int32_t swfVersion,
                  bool geometryOnly) {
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
      compose(own, node, toPixels);
      if (f->kind == FillStyle::Kind::Gradient) {
        prepareGradientFill(*f, toPixels);
      } else if (f->kind == FillStyle::Kind::Bitmap) {
        const BitmapPixels* px = bitmapPixelsOf(static_cast<const CharacterRecord*>(f->bitmap));
        f->transparent = px && px->hasAlpha;
        if (!px || !prepareBitmapFill(*f, &px->source, toPixels, swfVersion >= 8)) {
          // No pixels: the fill keeps its plain colour.
          f->kind = FillStyle::Kind::Solid;
        }
      }
    }
  }
}

void abortMovieOf(const CharacterRecord* c) {
  if (c->movie && c->movie->playerLink()) c->movie->playerLink()->abortContent();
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
    owned->bitmapPixels = BitmapSource{reinterpret_cast<const uint8_t*>(core->row(0)), core->width(), core->height(),
                                       core->stridePixels() * 4};
    // Texels to device pixels: 20 twips a texel, the node's matrix, sub-pixels to pixels.
    double v[6];
    FixedMatrix::toDoubles(v, m);
    double toPixels[6] = {20 * v[0] / s, 20 * v[1] / s, 20 * v[2] / s, 20 * v[3] / s, v[4] / s, v[5] / s};
    if (exact) toPixels[0] = toPixels[3] = 1, toPixels[1] = toPixels[2] = 0;
    if (!prepareBitmapFill(fill, &owned->bitmapPixels, toPixels, true)) return nullptr;
  }
  // The bounds' corners through the matrix, one closed loop.
  SRECT r{0, core->width() * 20, 0, core->height() * 20};
  SPOINT corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}};
  for (SPOINT& c : corners) FixedMatrix::transformPoint(m, c, c);
  VectorEdgeBuilder edges(owned->edgeList(), version);
  edges.leftFill = &fill;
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

}  // namespace

bool bitmapMatrixIsPixelExact(const FixedMatrix& m, int32_t renderScale) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  constexpr double kSlack = 0.000152587890625;
  double want = renderScale / 20.0;
  return v[1] == 0 && v[2] == 0 && v[0] > 0 && v[3] > 0 && std::fabs(v[0] - want) <= kSlack &&
         std::fabs(v[3] - want) <= kSlack;
}

NodeRenderData* renderNode(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                           bool fillsOnly) {
  bool geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  auto* data = static_cast<NodeRenderData*>(node->renderCache());
  // Data built for geometry only is built again for a paint.
  if (data && data->geometryOnly && !geometryOnly) {
    node->setRenderCache(nullptr);
    data = nullptr;
  }
  if (data) return data->edges() ? data : nullptr;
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
  EdgeBuildOptions options;
  options.swfVersion = version;
  options.renderScale = renderScale;
  options.fillsOnly = fillsOnly;
  const auto* body = static_cast<const uint8_t*>(c->body);
  bool ok = true;
  if (c->kind == CharacterKind::Shape) {
    auto parser = std::make_unique<ShapeParser>(c->movie, body, 0, c->bodyLength, m);
    parser->withAlpha = c->tagCode == 32 || c->tagCode == 83;
    parser->lineStyle2 = c->tagCode == 83;
    parser->colorTransform = state.colorTransform;
    parser->renderScale = renderScale;
    parser->swfVersion = version;
    options.winding = version >= 10 && c->tagCode == 83 && (c->definition.shapeFlags & 0x04) != 0;
    parser->windingRule = options.winding;
    ok = !parser->reader().hasError() && buildShapeEdges(*parser, true, options, owned->edgeList());
    owned->parsers.push_back(std::move(parser));
  } else {
    int32_t ratio = node->instance().ratio;
    auto start = std::make_unique<ShapeParser>(c->movie, body, 0, c->bodyLength, m);
    // The end edges lie at the offset counted from the end of its field.
    int64_t offset = int32_t(start->reader().readU32());
    int64_t endAt = 4 + offset;
    if (start->reader().hasError() || offset < 0 || endAt > c->bodyLength) {
      abortMovieOf(c);
      return nullptr;
    }
    for (ShapeParser* p : {start.get()}) {
      p->withAlpha = true;
      p->lineStyle2 = c->tagCode == 84;
      p->colorTransform = state.colorTransform;
      p->renderScale = renderScale;
      p->swfVersion = version;
      p->ratio = ratio;
    }
    auto end = std::make_unique<ShapeParser>(c->movie, body, int32_t(endAt), c->bodyLength, m);
    end->withAlpha = true;
    options.winding = version >= 10 && c->tagCode == 84 && (c->definition.shapeFlags & 0x04) != 0;
    if (c->movie && c->movie->playerLink() && c->movie->playerLink()->isContentAborted()) return nullptr;
    ok = start->readMorphStyles(int32_t(endAt));
    end->readGlyphHeader();
    ok = ok && !start->reader().hasError() && buildMorphEdges(*start, *end, ratio, options, owned->edgeList());
    owned->parsers.push_back(std::move(start));
    owned->parsers.push_back(std::move(end));
  }
  if (!ok) abortMovieOf(c);
  prepareFills(owned->edgeList(), state.matrix, renderScale, version, geometryOnly);
  linkEdges(owned->edgeList());
  data = owned.get();
  node->setRenderCache(std::move(owned));
  return data->edges() ? data : nullptr;
}

}  // namespace qz
