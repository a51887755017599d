#include "display/render/GpuTextPaint.h"

#include <memory>
#include <vector>

#include "display/render/NodeGeometry.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/GpuShapeImport.h"
#include "display/text/StaticText.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/MeshCache.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz {

namespace {

// The GPU objects of one font's glyphs: a mesh per glyph drawn so far, kept
// in the font's render-list slot (fonts have no list of their own) and in
// the renderer's mesh cache, which may let the whole table go.
class GlyphMeshTable final : public gl::MeshCacheEntry {
 public:
  struct Slot {
    std::unique_ptr<gl::ShapeMesh> mesh;
    bool failed = false;  ///< The shape could not be built: skipped from now on.
  };
  std::vector<Slot> glyphs;  ///< By glyph index.
};

void forgetGlyphTable(void* data, gl::MeshCacheEntry*) {
  static_cast<CharacterRecord*>(data)->definition.gpuList.list = nullptr;
}

// The font's table for this renderer's cache, made when missing.
GlyphMeshTable* glyphTableFor(gl::GlDisplayListRenderer& renderer, const CharacterRecord* font) {
  // NOTE: the slot is the character's GPU cache, not its definition's contents.
  GpuListSlot& slot = const_cast<CharacterRecord*>(font)->definition.gpuList;
  gl::MeshCache& cache = renderer.meshCache();
  if (slot.list && slot.list->cache == &cache) {
    cache.touch(slot.list);
    return static_cast<GlyphMeshTable*>(slot.list);
  }
  // A table of another renderer's cache: this renderer makes its own.
  delete slot.list;
  auto table = std::make_unique<GlyphMeshTable>();
  table->evictCallback = &forgetGlyphTable;
  table->callbackData = const_cast<CharacterRecord*>(font);
  slot.list = table.release();
  cache.insert(slot.list);
  return static_cast<GlyphMeshTable*>(slot.list);
}

// Glyph `index` of `font` as a mesh in font units; null when it has no
// shape or the shape cannot be read.
gl::ShapeMesh* glyphMesh(gl::GlDisplayListRenderer& renderer, const CharacterRecord* font, uint32_t index) {
  const FontDefinition* def = font->definition.font;
  if (!def || index >= def->glyphCount || !font->body || font->bodyLength <= 0) return nullptr;
  GlyphMeshTable* table = glyphTableFor(renderer, font);
  if (table->glyphs.size() <= index) table->glyphs.resize(size_t(def->glyphCount));
  GlyphMeshTable::Slot& slot = table->glyphs[index];
  if (slot.mesh || slot.failed) return slot.mesh.get();
  const int64_t offset = glyphShapeOffset(font, index);
  ShapeParseContext context;
  if (offset > 0 && offset < font->bodyLength) {
    context.reader.attach(static_cast<const uint8_t*>(font->body), int32_t(offset), font->bodyLength);
    ShapeImport import;
    slot.mesh = importGlyphShape(import, &renderer.shapeBuilder(), context);
  }
  if (!slot.mesh || slot.mesh->isEmpty()) {
    slot.mesh.reset();
    slot.failed = true;
    return nullptr;
  }
  // The table is counted again with its new size (it may push older lists out, never itself).
  gl::MeshCache* cache = table->cache;
  if (cache) cache->unlink(table);
  table->size += uint32_t(slot.mesh->memorySize());
  if (cache) cache->insert(table);
  return slot.mesh.get();
}

}  // namespace

bool hasGpuTextParts(const StaticTextRenderData& text) {
  return !text.gpuRects.empty() || !text.gpuOutlines.empty();
}

bool drawGpuTextParts(gl::GlDisplayListRenderer& renderer, const StaticTextRenderData& text,
                      const TransformState& state) {
  bool any = false;
  // 1. The rectangles under the glyphs, in the order the field drew them.
  gl::SolidPaint paint;
  for (const PlacedTextRect& r : text.gpuRects) {
    if (r.rect.xmin >= r.rect.xmax || r.rect.ymin >= r.rect.ymax) continue;
    paint.setColor(r.color);
    if (!renderer.setupPaint(&state, nullptr, 0, &paint, nullptr, 0, nullptr)) continue;
    any = renderer.drawRect(float(r.rect.xmin), float(r.rect.ymin), float(r.rect.xmax), float(r.rect.ymax)) || any;
  }
  // 2. Outline glyphs: each glyph's mesh scaled from font units to its size at its pen.
  for (const StaticGlyph& g : text.gpuOutlines) {
    gl::ShapeMesh* mesh = g.font && g.em > 0 ? glyphMesh(renderer, g.font, g.index) : nullptr;
    if (!mesh) continue;
    const double s = double(g.height) / g.em;
    FixedMatrix glyph;
    glyph.mode = MatrixMode::Float;
    FixedMatrix::set(glyph, g.x, g.y, s, 0, 0, s);
    TransformState at = state;
    at.matrix = concatMatrices(glyph, state.matrix);
    paint.setColor(g.color);
    any = mesh->drawWith(&renderer, at, nullptr, &paint) || any;
  }
  return any;
}

}  // namespace qz
