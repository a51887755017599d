#include "display/text/engine/LineDrawing.h"

#include <cstdint>

#include "display/swf/ShapeParser.h"
#include "display/text/EngineFontCharacters.h"
#include "render/api/GraphicsTarget.h"
#include "render/driver/Geometry.h"
#include "render/vector/VectorCommandList.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineFrame.h"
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

// Where one glyph goes on the node: its origin in twips (y down) and the quarter turns of its outline.
struct GlyphPlace {
  int64_t x, y;  ///< 16.16 twips.
  int32_t rotation;
  /// An outline point (16.16 twips from the glyph's origin, y down) on the node, in 16.16 twips.
  void turn(int64_t* u, int64_t* v) const {
    const int64_t a = *u, b = *v;
    // Anticlockwise on the screen: in y down, a quarter turn takes (a, b) to (b, -a).
    switch (rotation & 3) {
      case 1: *u = b, *v = -a; break;
      case 2: *u = -a, *v = -b; break;
      case 3: *u = -b, *v = a; break;
      default: break;
    }
    *u += x, *v += y;
  }
};

struct OutlineDrawer {
  LineSink sink{};
  VectorCommandList* list;
  VectorListOwner* node;
  LineFrame frame;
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
  void moveTo(const GlyphPlace& at, int64_t u, int64_t v) {
    at.turn(&u, &v);
    list->moveTo(node, twips(u), twips(v));
  }
  void lineTo(const GlyphPlace& at, int64_t u, int64_t v) {
    at.turn(&u, &v);
    list->lineTo(node, twips(u), twips(v));
  }
  void curveTo(const GlyphPlace& at, int64_t cu, int64_t cv, int64_t u, int64_t v) {
    at.turn(&cu, &cv);
    at.turn(&u, &v);
    list->curveTo(node, twips(cu), twips(cv), twips(u), twips(v));
  }

  // The record's outline at the size in pixels per em, y down, in twips from the glyph's origin.
  static void embeddedGlyph(OutlineDrawer* d, const CharacterRecord* record, uint32_t glyphId, uint32_t pointSize,
                            uint32_t colour, const GlyphPlace& at) {
    FixedMatrix perEm;
    perEm.a = perEm.d = int32_t(int64_t(pointSize) * 65536 / 2048);
    struct Walk {
      OutlineDrawer* d;
      uint32_t colour;
      const GlyphPlace& at;
      bool open = false;
      DevicePoint last{0, 0};
      static void step(void* context, OutlineStep step, const ShapeEdge& e) {
        auto* w = static_cast<Walk*>(context);
        if (step == OutlineStep::Move) {
          w->open = false;
          return;
        }
        auto fixed = [](int32_t twips) { return int64_t(twips) * 65536; };
        if (!w->open || e.start.x != w->last.x || e.start.y != w->last.y) {
          w->d->fill(w->colour);
          w->d->moveTo(w->at, fixed(e.start.x), fixed(e.start.y));
          w->open = true;
        }
        if (e.straight != 0)
          w->d->lineTo(w->at, fixed(e.anchor.x), fixed(e.anchor.y));
        else
          w->d->curveTo(w->at, fixed(e.control.x), fixed(e.control.y), fixed(e.anchor.x), fixed(e.anchor.y));
        w->last = e.anchor;
      }
    } walk{d, colour, at};
    walkGlyphOutline(record, glyphId, perEm, &Walk::step, &walk);
  }

  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t rotation) {
    auto* d = static_cast<OutlineDrawer*>(s->context);
    const uint32_t colour = style != nullptr ? style->colour : 0xFF000000u;
    // The walk's positions are y up, 1/2048 pixel; the node's are twips, y down.
    const RotatedPoint p = d->frame.map(x, y);
    const GlyphPlace at{int64_t(p.x) * 20 * 65536 / 2048, -int64_t(p.y) * 20 * 65536 / 2048,
                        addRotation(d->frame.rotation(), rotation)};
    // An embedded font's user data is its movie's character record, which draws its outlines itself.
    if (font != nullptr && font->userData != nullptr && font->userDataRelease == nullptr) {
      embeddedGlyph(d, static_cast<const CharacterRecord*>(font->userData), glyphId, pointSize, colour, at);
      return;
    }
    // The engine lock covers only the engine's own outlines: an embedded font's record takes it itself, and the
    // lock is not reentrant.
    EngineLockScope engine;
    RenderRecord* r = recordOf(font);
    if (r == nullptr) return;
    // 16.16 twips per em: size / 2048 pixels x 20; the font's y grows upwards, the node's downwards.
    const Fixed scale = Fixed(int64_t(pointSize) * 20 * 65536 / 2048);
    EngineStatus status = 0;
    getGlyphOutline(r->scaler, &status, glyphId, GlyphTransform{scale, 0, 0, -scale, 0, 0}, &r->outline);
    if (status != 0 || r->outline.wordCount == 0) return;
    d->fill(colour);
    const int32_t* w = r->outline.buffer;
    for (uint32_t i = 0; i < r->outline.wordCount;) {
      switch (w[i]) {
        case 1:
          d->moveTo(at, w[i + 1], w[i + 2]);
          i += 3;
          break;
        case 2:
          d->lineTo(at, w[i + 1], w[i + 2]);
          i += 3;
          break;
        case 3:
          d->curveTo(at, w[i + 1], w[i + 2], w[i + 3], w[i + 4]);
          i += 5;
          break;
        default:
          return;  // the quadratic mode writes nothing else
      }
    }
  }

  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t, int32_t) {
    static_cast<OutlineDrawer*>(s->context)->frame.enter(x, y, rotation);
    return 0;
  }
  static void endEmbedded(LineSink* s, int64_t) { static_cast<OutlineDrawer*>(s->context)->frame.leave(); }
};

}  // namespace

void drawLineOutlines(GraphicsTarget* target, const LineProgram* program, int32_t rotation) {
  VectorCommandList* list = target->graphicsList(true);
  VectorListOwner* owner = target->graphicsOwner();
  list->clear(owner);
  if (program == nullptr) return;
  OutlineDrawer d;
  d.frame = LineFrame(rotation);
  d.list = list;
  d.node = owner;
  d.sink.glyph = &OutlineDrawer::glyph;
  d.sink.beginEmbedded = &OutlineDrawer::beginEmbedded;
  d.sink.endEmbedded = &OutlineDrawer::endEmbedded;
  d.sink.context = &d;
  playLine(program, &d.sink);
  if (d.filling) list->endFill(owner);
}

}  // namespace qz::textengine::api
