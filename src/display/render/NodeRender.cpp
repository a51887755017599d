#include "display/render/NodeRender.h"

#include <algorithm>

#include "display/render/EdgeBuilder.h"
#include "display/render/MorphInterpolation.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/GradientFill.h"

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

}  // namespace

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
  CharacterRecord* c = node->character();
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
