#include "display/text/engine/LineDrawing.h"

#include <cstdint>

#include "display/swf/ShapeParser.h"
#include "display/text/EngineFontCharacters.h"
#include "render/api/GraphicsTarget.h"
#include "render/driver/Geometry.h"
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

  void fill(uint32_t c) {
    if (filling && c == colour) return;
    if (filling) list->endFill(node);
    list->beginFill(node, int32_t(c & 0xFFFFFF), false, float((c >> 24) * 100.0 / 255.0));
    colour = c;
    filling = true;
  }

  // The record's outline at the size in pixels per em, y down, walked in twips from the pen position (twips).
  static void embeddedGlyph(OutlineDrawer* d, const CharacterRecord* record, uint32_t glyphId, uint32_t pointSize,
                            uint32_t colour, int32_t penX, int32_t penY) {
    FixedMatrix perEm;
    perEm.a = perEm.d = int32_t(int64_t(pointSize) * 65536 / 2048);
    struct Walk {
      OutlineDrawer* d;
      uint32_t colour;
      int32_t penX, penY;
      bool open = false;
      DevicePoint last{0, 0};
      static void step(void* context, OutlineStep step, const ShapeEdge& e) {
        auto* w = static_cast<Walk*>(context);
        if (step == OutlineStep::Move) {
          w->open = false;
          return;
        }
        VectorCommandList* list = w->d->list;
        VectorListOwner* node = w->d->node;
        if (!w->open || e.start.x != w->last.x || e.start.y != w->last.y) {
          w->d->fill(w->colour);
          list->moveTo(node, e.start.x + w->penX, e.start.y + w->penY);
          w->open = true;
        }
        if (e.straight != 0)
          list->lineTo(node, e.anchor.x + w->penX, e.anchor.y + w->penY);
        else
          list->curveTo(node, e.control.x + w->penX, e.control.y + w->penY, e.anchor.x + w->penX, e.anchor.y + w->penY);
        w->last = e.anchor;
      }
    } walk{d, colour, penX, penY};
    walkGlyphOutline(record, glyphId, perEm, &Walk::step, &walk);
  }

  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t) {
    auto* d = static_cast<OutlineDrawer*>(s->context);
    const uint32_t colour = style != nullptr ? style->colour : 0xFF000000u;
    const int64_t ox = int64_t(x) * 20 * 65536 / 2048, oy = int64_t(y) * 20 * 65536 / 2048;
    // An embedded font's user data is its movie's character record, which draws its outlines itself.
    if (font != nullptr && font->userData != nullptr && font->userDataRelease == nullptr) {
      embeddedGlyph(d, static_cast<const CharacterRecord*>(font->userData), glyphId, pointSize, colour,
                    int32_t(ox >> 16), int32_t(oy >> 16));
      return;
    }
    // The engine lock covers only the engine's own outlines: an embedded font's record takes it itself, and the
    // lock is not reentrant.
    EngineLockScope engine;
    RenderRecord* r = recordOf(font);
    if (r == nullptr) return;
    // 16.16 twips per em: size / 2048 pixels x 20; the font's y grows upwards, the line's downwards.
    const Fixed scale = Fixed(int64_t(pointSize) * 20 * 65536 / 2048);
    EngineStatus status = 0;
    getGlyphOutline(r->scaler, &status, glyphId, GlyphTransform{scale, 0, 0, -scale, 0, 0}, &r->outline);
    if (status != 0 || r->outline.wordCount == 0) return;
    d->fill(colour);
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
  playLine(program, &d.sink);
  if (d.filling) list->endFill(owner);
}

}  // namespace qz::textengine::api
