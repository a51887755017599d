#include "display/text/engine/LineDrawing.h"

#include <cstdint>

#include "render/api/GraphicsTarget.h"
#include "render/vector/VectorCommandList.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineProgram.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/GlyphScaler.h"
#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/ScanConverter.h"

namespace qz::textengine::api {

namespace {

// The outline maker of one font, hung on the font as its user data so that it goes with the font.
struct RenderRecord {
  EngineAllocator allocator{};
  GlyphScaler* scaler = nullptr;
  EngineGlyphOutline outline{};
};

void releaseRecord(void* data) {
  auto* r = static_cast<RenderRecord*>(data);
  engineRelease(&r->allocator, r->outline.buffer);
  destroyGlyphScaler(r->scaler);
  delete r;
}

// Null for a font whose user data belongs to someone else (an embedded font's character record).
RenderRecord* recordOf(EngineFont* font) {
  if (font == nullptr) return nullptr;
  if (font->userData != nullptr) return font->userDataRelease == &releaseRecord ? static_cast<RenderRecord*>(font->userData) : nullptr;
  auto* r = new RenderRecord;
  initEngineAllocator(&r->allocator);
  EngineStatus status = 0;
  r->scaler = createGlyphScaler(&r->allocator, &status, font, &r->allocator, kRenderGray, 0);
  if (r->scaler != nullptr) setOutlineMode(r->scaler, &status, kOutlineQuadratic);
  EngineFont::setUserData(font, r, &releaseRecord);
  return r->scaler != nullptr ? r : nullptr;
}

struct OutlineDrawer {
  LineSink sink{};
  VectorCommandList* list;
  VectorListOwner* node;
  uint32_t colour = 0;
  bool filling = false;

  static int32_t twips(int64_t fixed1616) { return int32_t(fixed1616 >> 16); }

  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t) {
    auto* d = static_cast<OutlineDrawer*>(s->context);
    RenderRecord* r = recordOf(font);
    if (r == nullptr) return;
    // 16.16 twips per em: size / 2048 pixels x 20; the font's y grows upwards, the line's downwards.
    const Fixed scale = Fixed(int64_t(pointSize) * 20 * 65536 / 2048);
    EngineStatus status = 0;
    getGlyphOutline(r->scaler, &status, glyphId, GlyphTransform{scale, 0, 0, -scale, 0, 0}, &r->outline);
    if (status != 0 || r->outline.wordCount == 0) return;
    const uint32_t colour = style != nullptr ? style->colour : 0xFF000000u;
    if (!d->filling || colour != d->colour) {
      if (d->filling) d->list->endFill(d->node);
      d->list->beginFill(d->node, int32_t(colour & 0xFFFFFF), false, float((colour >> 24) * 100.0 / 255.0));
      d->colour = colour;
      d->filling = true;
    }
    const int64_t ox = int64_t(x) * 20 * 65536 / 2048, oy = int64_t(y) * 20 * 65536 / 2048;
    const int32_t* w = r->outline.buffer;
    for (uint32_t i = 0; i < r->outline.wordCount;) {
      switch (w[i]) {
        case 1:
          d->list->moveTo(d->node, twips(w[i + 1] + ox), twips(w[i + 2] + oy));
          i += 3;
          break;
        case 2:
          d->list->lineTo(d->node, twips(w[i + 1] + ox), twips(w[i + 2] + oy));
          i += 3;
          break;
        case 3:
          d->list->curveTo(d->node, twips(w[i + 1] + ox), twips(w[i + 2] + oy), twips(w[i + 3] + ox),
                           twips(w[i + 4] + oy));
          i += 5;
          break;
        default:
          return;  // the quadratic mode writes nothing else
      }
    }
  }
};

}  // namespace

void drawLineOutlines(GraphicsTarget* target, const LineProgram* program) {
  VectorCommandList* list = target->graphicsList(true);
  VectorListOwner* owner = target->graphicsOwner();
  list->clear(owner);
  if (program == nullptr) return;
  OutlineDrawer d;
  d.list = list;
  d.node = owner;
  d.sink.glyph = &OutlineDrawer::glyph;
  d.sink.context = &d;
  {
    EngineLockScope engine;
    playLine(program, &d.sink);
  }
  if (d.filling) list->endFill(owner);
}

}  // namespace qz::textengine::api
