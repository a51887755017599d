#include "display/render/GpuTextPaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/render/NodeGeometry.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/GpuShapeImport.h"
#include "display/text/GpuDeviceText.h"
#include "display/text/StaticText.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/gl/DeviceTextCache.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/MeshCache.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceTextRunRenderer.h"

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

// A solid rectangle (in the space `state` maps to the target) with the renderer's batch of fills when it
// may join it, else drawn alone.
bool fillRectangle(gl::GlDisplayListRenderer& renderer, const TransformState& state, gl::SolidPaint& paint,
                   float x0, float y0, float x1, float y1) {
  const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 1, 2, 3};
  if (renderer.batchSolidFill(&state, paint, positions, kIndices, 6)) return true;
  return renderer.setupPaint(&state, nullptr, 0, &paint, nullptr, 0, nullptr) && renderer.drawRect(x0, y0, x1, y1);
}

// A device-font run rendered through its field's renderer in the run's
// format: what the device-text textures ask when a run is not kept yet.
class FieldRunSource final : public gl::DeviceTextSource {
 public:
  FieldRunSource(TextFieldCore& field, const GpuDeviceText::Run& run, int32_t swfVersion)
      : field_(field), run_(run), version_(swfVersion) {}

  Font currentFont() override {
    TextRunRenderer& r = *field_.renderer;
    r.begin(nullptr);
    r.setFormat(run_.format, version_);
    Font f;
    const PryleString& face = run_.format.font->faceFor(version_);
    if (face.length() > 0) f.name.assign(face.text(), size_t(face.length()));
    // Letter spacing and kerning place the glyphs too: a run keeps its texture for them as well.
    if (run_.format.letterSpacing != 0 || (run_.format.flags & ECharFormat::kKerning))
      f.name += '\0' + std::to_string(run_.format.letterSpacing) + ((run_.format.flags & ECharFormat::kKerning) ? "k" : "");
    f.style = int32_t(run_.format.flags & 3);
    // The size on the device, to a 64th of a pixel.
    const auto* device = dynamic_cast<const DeviceTextRunRenderer*>(&r);
    f.size = device ? int32_t(std::lround(device->currentPixelSize() * 64)) : std::abs(run_.format.size);
    int32_t third = 0;
    r.formatMetrics(&f.ascent, &f.descent, &third);
    r.end();
    return f;
  }
  int32_t measure(const std::u16string&) override {
    TextRunRenderer& r = *field_.renderer;
    r.begin(nullptr);
    r.setFormat(run_.format, version_);
    const int32_t w = r.measureRun(run_.records.data(), int32_t(run_.records.size()), version_);
    r.end();
    return w;
  }
  void drawWhite(uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                 const std::u16string&) override {
    auto surface = bitmap::MemoryBitmapSurface::create(width, height, bitmap::kFormatPremultiplied);
    if (!surface || !surface->lock(nullptr)) return;
    surface->clearRect(nullptr);
    {
      std::unique_ptr<SurfaceGraphicsContext> graphics = SurfaceGraphicsContext::create(surface.get());
      if (graphics && graphics->context()) {
        TextDrawTarget target;
        target.graphics = graphics.get();
        target.clip = graphics->clip();
        // The run renders untransformed: its quads take the colour transform.
        const ColorTransformRecord saved = field_.colorTransform;
        field_.colorTransform = ColorTransformRecord{};
        TextRunRenderer& r = *field_.renderer;
        r.begin(&target);
        r.setFormat(run_.format, version_);
        r.drawRun(run_.records.data(), int32_t(run_.records.size()), 0xFFFFFFFF, version_, x, y);
        r.end();
        field_.colorTransform = saved;
      }
    }
    for (int32_t row = 0; row < height; ++row)
      std::copy_n(surface->row32(row), size_t(width), pixels + int64_t(row) * width);
    surface->unlock(false);
  }

 private:
  TextFieldCore& field_;
  const GpuDeviceText::Run& run_;
  int32_t version_;
};

SRECT offsetRect(const SRECT& r, int32_t dx, int32_t dy) {
  return SRECT{r.xmin + dx, r.xmax + dx, r.ymin + dy, r.ymax + dy};
}

// A turned field: its rectangles and run textures as polygons through its turn.
bool drawTurnedDeviceText(gl::GlDisplayListRenderer& renderer, const GpuDeviceText& text, TextFieldCore& field,
                          const TransformState& state, const gl::DeviceTextTurn& turn, int32_t scale);

// A turned field's layout pixels onto the target's units: the matrix takes
// whole units of translation, the rest moves the layout's positions.
gl::DeviceTextTurn turnOf(const GpuDeviceText& text, int32_t pictureX, int32_t pictureY, int32_t scale) {
  const double* t = text.toPicture;
  const double a = t[0] * scale, b = t[1] * scale, c = t[2] * scale, d = t[3] * scale;
  const double tx = (pictureX + t[4]) * scale, ty = (pictureY + t[5]) * scale;
  const double wholeX = std::round(std::clamp(tx, -1e9, 1e9)), wholeY = std::round(std::clamp(ty, -1e9, 1e9));
  gl::DeviceTextTurn turn;
  turn.matrix.mode = MatrixMode::Float;
  FixedMatrix::set(turn.matrix, int32_t(wholeX), int32_t(wholeY), a, b, c, d);
  // The layout offset whose image is the translation's remainder.
  const double det = a * d - b * c, rx = tx - wholeX, ry = ty - wholeY;
  if (std::fabs(det) > 1e-12) {
    turn.dx = float((d * rx - c * ry) / det);
    turn.dy = float((a * ry - b * rx) / det);
  }
  return turn;
}

// The layout pixels a turned field shows in `visible` (target pixels): the
// box around its corners taken back through the turn.
SRECT layoutVisible(const gl::DeviceTextTurn& turn, const SRECT& visible, int32_t scale) {
  double m[6];
  FixedMatrix::toDoubles(m, turn.matrix);
  const double det = m[0] * m[3] - m[1] * m[2];
  if (std::fabs(det) < 1e-12) return SRECT{0, 0, 0, 0};
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const double vx : {double(visible.xmin), double(visible.xmax)})
    for (const double vy : {double(visible.ymin), double(visible.ymax)}) {
      const double px = vx * scale - m[4], py = vy * scale - m[5];
      const double lx = (m[3] * px - m[2] * py) / det - turn.dx, ly = (m[0] * py - m[1] * px) / det - turn.dy;
      left = std::min(left, lx), right = std::max(right, lx), top = std::min(top, ly), bottom = std::max(bottom, ly);
    }
  auto at = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
  return SRECT{at(std::floor(left)), at(std::ceil(right)), at(std::floor(top)), at(std::ceil(bottom))};
}

// A device-font field: its rectangles as fills in target pixels, then its
// runs from the renderer's device-text textures; a turned field's through
// its turn.
bool drawDeviceText(gl::GlDisplayListRenderer& renderer, const GpuDeviceText& text, const TransformState& state,
                    int32_t pictureX, int32_t pictureY) {
  const std::shared_ptr<TextFieldCore> field = text.field.lock();
  if (!field || !field->renderer) return false;
  const int32_t s = std::max(renderer.renderScale(), 1);
  if (text.turned) return drawTurnedDeviceText(renderer, text, *field, state, turnOf(text, pictureX, pictureY, s), s);
  const int32_t ox = pictureX + text.x0, oy = pictureY + text.y0;
  bool any = false;
  // Target pixels, in the state's blend groups and colour transform.
  TransformState flat = state;
  FixedMatrix::setIdentity(flat.matrix, MatrixMode::Float);
  gl::SolidPaint paint;
  for (const GpuDeviceText::Rect& r : text.rects) {
    if (!(r.x0 < r.x1 && r.y0 < r.y1)) continue;
    paint.setColor(r.color);
    any = fillRectangle(renderer, flat, paint, (float(ox) + r.x0) * float(s), (float(oy) + r.y0) * float(s),
                        (float(ox) + r.x1) * float(s), (float(oy) + r.y1) * float(s)) ||
          any;
  }
  if (text.runs.empty()) return any;
  gl::RenderTargetState* target = renderer.currentTarget();
  const SRECT visible = target ? target->bounds : SRECT{0, 0, 0, 0};
  gl::DeviceTextCache& cache = renderer.deviceTextCache();
  cache.setPixelScale(float(s));
  std::u16string units;
  for (const GpuDeviceText::Run& run : text.runs) {
    units.clear();
    for (const CharRecord& c : run.records) units.push_back(char16_t(c.code));
    const bool clipped = run.clip.xmin < run.clip.xmax && run.clip.ymin < run.clip.ymax;
    const SRECT clip = clipped ? offsetRect(run.clip, ox, oy) : visible;
    FieldRunSource source(*field, run, text.swfVersion);
    cache.setSource(&source);
    cache.drawText(ox + run.x, oy + run.y, units, run.color, state.colorTransform, clip, visible);
    any = true;
  }
  cache.setSource(nullptr);
  return any;
}

bool drawTurnedDeviceText(gl::GlDisplayListRenderer& renderer, const GpuDeviceText& text, TextFieldCore& field,
                          const TransformState& state, const gl::DeviceTextTurn& turn, int32_t scale) {
  bool any = false;
  TransformState turned = state;
  turned.matrix = turn.matrix;
  gl::SolidPaint paint;
  for (const GpuDeviceText::Rect& r : text.rects) {
    if (!(r.x0 < r.x1 && r.y0 < r.y1)) continue;
    paint.setColor(r.color);
    any = fillRectangle(renderer, turned, paint, r.x0 + turn.dx, r.y0 + turn.dy, r.x1 + turn.dx, r.y1 + turn.dy) ||
          any;
  }
  if (text.runs.empty()) return any;
  gl::RenderTargetState* target = renderer.currentTarget();
  const SRECT visible = layoutVisible(turn, target ? target->bounds : SRECT{0, 0, 0, 0}, scale);
  gl::DeviceTextCache& cache = renderer.deviceTextCache();
  std::u16string units;
  for (const GpuDeviceText::Run& run : text.runs) {
    units.clear();
    for (const CharRecord& c : run.records) units.push_back(char16_t(c.code));
    const bool clipped = run.clip.xmin < run.clip.xmax && run.clip.ymin < run.clip.ymax;
    FieldRunSource source(field, run, text.swfVersion);
    cache.setSource(&source);
    cache.drawText(run.x, run.y, units, run.color, state.colorTransform, clipped ? run.clip : visible, visible, &turn);
    any = true;
  }
  cache.setSource(nullptr);
  return any;
}

// Whether rects[0] is a background the next four rectangles border as the field strokes its box (top,
// bottom, left, right, one colour, one width that leaves an inner box); that box in `inner`.
bool framedBy(const PlacedTextRect* rects, SRECT* inner) {
  const SRECT& o = rects[0].rect;
  const int32_t w = rects[1].rect.ymax - rects[1].rect.ymin;
  if (w <= 0 || 2 * w >= o.xmax - o.xmin || 2 * w >= o.ymax - o.ymin) return false;
  const SRECT sides[4] = {{o.xmin, o.xmax, o.ymin, o.ymin + w},
                          {o.xmin, o.xmax, o.ymax - w, o.ymax},
                          {o.xmin, o.xmin + w, o.ymin, o.ymax},
                          {o.xmax - w, o.xmax, o.ymin, o.ymax}};
  for (int k = 0; k < 4; ++k) {
    const SRECT& r = rects[1 + k].rect;
    const SRECT& e = sides[k];
    if (rects[1 + k].color != rects[1].color || r.xmin != e.xmin || r.xmax != e.xmax || r.ymin != e.ymin ||
        r.ymax != e.ymax)
      return false;
  }
  *inner = SRECT{o.xmin + w, o.xmax - w, o.ymin + w, o.ymax - w};
  return true;
}

}  // namespace

bool hasGpuTextParts(const StaticTextRenderData& text) {
  return !text.gpuRects.empty() || !text.gpuOutlines.empty() || text.gpuDevice;
}

bool gpuTextClip(const StaticTextRenderData& text, int32_t pictureX, int32_t pictureY, int32_t scale, SRECT* out) {
  const SRECT& c = text.gpuClip;
  if (text.gpuDevice || c.xmin >= c.xmax || c.ymin >= c.ymax || scale < 1) return false;
  auto down = [&](int32_t v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
  *out = SRECT{pictureX + down(c.xmin), pictureX - down(-c.xmax), pictureY + down(c.ymin), pictureY - down(-c.ymax)};
  return true;
}

bool drawGpuTextParts(gl::GlDisplayListRenderer& renderer, const StaticTextRenderData& text,
                      const TransformState& state, int32_t pictureX, int32_t pictureY, GpuTextPart part) {
  if (text.gpuDevice) return drawDeviceText(renderer, *text.gpuDevice, state, pictureX, pictureY);
  bool any = false;
  // 1. The rectangles under the glyphs, in the order the field drew them.
  const size_t split = std::min(text.gpuClipFrom, text.gpuRects.size());
  const size_t first = part == GpuTextPart::kInsideClip ? split : 0;
  const size_t last = part == GpuTextPart::kBeforeClip ? split : text.gpuRects.size();
  gl::SolidPaint paint;
  for (size_t i = first; i < last; ++i) {
    const PlacedTextRect& r = text.gpuRects[i];
    if (r.rect.xmin >= r.rect.xmax || r.rect.ymin >= r.rect.ymax) continue;
    if (SRECT inner; i + 4 < last && framedBy(text.gpuRects.data() + i, &inner)) {
      // A background under its border: one quad of the field's area, not five of which four are thin.
      const SRECT& o = r.rect;
      const float outer[4] = {float(o.xmin), float(o.ymin), float(o.xmax), float(o.ymax)};
      const float box[4] = {float(inner.xmin), float(inner.ymin), float(inner.xmax), float(inner.ymax)};
      if (renderer.batchFramedFill(&state, r.color, text.gpuRects[i + 1].color, outer, box)) {
        any = true;
        i += 4;
        continue;
      }
    }
    paint.setColor(r.color);
    any = fillRectangle(renderer, state, paint, float(r.rect.xmin), float(r.rect.ymin), float(r.rect.xmax),
                        float(r.rect.ymax)) ||
          any;
  }
  if (part == GpuTextPart::kBeforeClip) return any;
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
    if (g.snapped) {
      at.matrix.tx = snapGlyphToPixel(at.matrix.tx, renderer.renderScale());
      at.matrix.ty = snapGlyphToPixel(at.matrix.ty, renderer.renderScale());
    }
    paint.setColor(g.color);
    any = mesh->drawWith(&renderer, at, nullptr, &paint) || any;
  }
  return any;
}

}  // namespace qz
