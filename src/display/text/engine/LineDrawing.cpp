#include "display/text/engine/LineDrawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display/swf/ShapeParser.h"
#include "memory/platform/Telemetry.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/render/EdgeBuilder.h"
#include "display/render/NodeRender.h"
#include "display/text/EditTextRender.h"
#include "display/text/EngineFontCharacters.h"
#include "display/text/StaticText.h"
#include "display/text/StaticTextImages.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/CsmTables.h"
#include "text/fonts/EmbeddedFont.h"
#include "display/text/engine/TextLineObject.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "text/engine/Paragraph.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/EngineGlyphImages.h"
#include "render/api/GraphicsTarget.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/RenderCacheManager.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "render/raster/RenderContext.h"
#include "render/raster/GlyphRun.h"
#include "render/driver/Geometry.h"
#include "render/vector/GraphicsEdges.h"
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

// An embedded font's user data is its movie's character record; a face of the engine's own has a render record.
const CharacterRecord* fontCharacterOf(const EngineFont* font) {
  return font != nullptr && font->userData != nullptr && font->userDataRelease == nullptr
             ? static_cast<const CharacterRecord*>(font->userData)
             : nullptr;
}

namespace {

uint64_t nextRecordSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The outline maker of one font, hung on the font as its user data so that it goes with the font.
struct RenderRecord {
  uint64_t serial = nextRecordSerial();  ///< One number per record made, never reused: what glyph images key it by.
  EngineAllocator allocator{};
  GlyphScaler* scaler = nullptr;
  EngineGlyphOutline outline{};
  EmbeddedFont view;  ///< The face as advanced anti-aliasing reads it.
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
  r->view.tagCode = EmbeddedFont::kDefineFont4;
  r->view.flags = EmbeddedFont::kWideCodes;
  r->view.engineFont = font;
  r->view.keyByFace(r->serial);
  EngineFont::setUserData(font, r, &releaseRecord);
  return r->scaler != nullptr ? r : nullptr;
}

// A face asked for in italic that has none leans its glyphs: x grows by a fifth of the height above the baseline.
// The horizontal shear for `perEm` (16.16), 0 for other faces.
Fixed italicShear(const EngineFont* font, Fixed perEm) {
  return font != nullptr && syntheticItalicOf(font) != 0 ? Fixed(std::lround(0.2 * perEm)) : 0;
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
  bool embeddedOnly = false;  ///< The glyphs of system fonts are left out.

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
  static void embeddedGlyph(OutlineDrawer* d, const CharacterRecord* record, const EngineFont* font,
                            uint32_t glyphId, uint32_t pointSize, uint32_t colour, const GlyphPlace& at) {
    FixedMatrix perEm;
    perEm.a = perEm.d = int32_t(int64_t(pointSize) * 65536 / 2048);
    perEm.c = italicShear(font, perEm.a);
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
    if (d->embeddedOnly && isSystemFont(font)) return;
    const uint32_t colour = style != nullptr ? style->colour : 0xFF000000u;
    // The walk's positions are y up, 1/2048 pixel; the node's are twips, y down.
    const RotatedPoint p = d->frame.map(x, y);
    const GlyphPlace at{int64_t(p.x) * 20 * 65536 / 2048, -int64_t(p.y) * 20 * 65536 / 2048,
                        addRotation(d->frame.rotation(), rotation)};
    // An embedded font's character record draws its outlines itself.
    if (const CharacterRecord* record = fontCharacterOf(font)) {
      embeddedGlyph(d, record, font, glyphId, pointSize, colour, at);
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
    getGlyphOutline(r->scaler, &status, glyphId, GlyphTransform{scale, 0, italicShear(font, scale), -scale, 0, 0},
                    &r->outline);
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

namespace {

// The glyphs of `program` as filled outlines appended to `list` (its owner `owner`), those of system fonts left out
// with `embeddedOnly`.
void addLineOutlines(VectorCommandList* list, VectorListOwner* owner, const LineProgram* program, int32_t rotation,
                     bool embeddedOnly) {
  if (program == nullptr) return;
  OutlineDrawer d;
  d.embeddedOnly = embeddedOnly;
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

}  // namespace

void drawLineOutlines(GraphicsTarget* target, const LineProgram* program, int32_t rotation) {
  VectorCommandList* list = target->graphicsList(true);
  VectorListOwner* owner = target->graphicsOwner();
  list->clear(owner);
  addLineOutlines(list, owner, program, rotation, false);
}

namespace {

// One glyph of a line on its way to the device: its font, size, colour and quarter turns (anticlockwise), and its
// pen in the line's pixels (y up, 1/2048 pixel).
struct LineGlyph {
  EngineFont* font;
  uint32_t pointSize, colour;
  int32_t rotation;
  int32_t x, y;
  uint16_t glyph;
  bool device;  ///< A system font's: the platform draws it.
};

struct GlyphCollector {
  LineSink sink{};
  LineFrame frame;
  std::vector<LineGlyph> glyphs;
  uint32_t largestEmbedded = 0;
  int32_t deviceGlyphs = 0;
  bool turnedEmbedded = false;
  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t rotation) {
    auto* c = static_cast<GlyphCollector*>(s->context);
    if (glyphId > 0xFFFF) return;
    const RotatedPoint p = c->frame.map(x, y);
    const bool device = isSystemFont(font);
    const int32_t turns = addRotation(c->frame.rotation(), rotation);
    c->glyphs.push_back({font, pointSize, style != nullptr ? style->colour : 0xFF000000u, turns, p.x, p.y,
                         uint16_t(glyphId), device});
    if (device) {
      ++c->deviceGlyphs;
      return;
    }
    c->largestEmbedded = std::max(c->largestEmbedded, pointSize);
    c->turnedEmbedded |= turns != 0;
  }
  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t, int32_t) {
    static_cast<GlyphCollector*>(s->context)->frame.enter(x, y, rotation);
    return 0;
  }
  static void endEmbedded(LineSink* s, int64_t) { static_cast<GlyphCollector*>(s->context)->frame.leave(); }
};

// Glyphs up to this many device pixels per em come from the glyph image cache; larger ones are drawn as outlines.
constexpr double kLargestImage = 100;
// The same for advanced anti-aliasing, whose distance fields stay sharp when large (a glyph whose image would
// pass 1023 pixels on a side is drawn as an outline all the same).
constexpr double kLargestAdvanced = 2000;


// Visits the runs of `glyphs` of system fonts (`device`) or embedded ones: ranges [first, end) in a row that share
// a font, size, colour and rotation.
template <typename Visit>
void forEachRun(const std::vector<LineGlyph>& glyphs, bool device, Visit visit) {
  for (size_t first = 0; first < glyphs.size();) {
    const LineGlyph& g = glyphs[first];
    size_t end = first + 1;
    while (end < glyphs.size() && glyphs[end].font == g.font && glyphs[end].pointSize == g.pointSize &&
           glyphs[end].colour == g.colour && glyphs[end].rotation == g.rotation && glyphs[end].device == g.device)
      ++end;
    if (g.device == device) visit(first, end);
    first = end;
  }
}

// The embedded glyphs as glyph images of the font manager's cache, placed through `t` (twips to device pixels,
// scales only), into `data`'s run.
void addEmbeddedImages(const std::vector<LineGlyph>& glyphs, const double t[6], const TransformState& state,
                       FontManager& manager, StaticTextRenderData& data) {
  std::vector<EngineRunGlyph> pens;
  forEachRun(glyphs, false, [&](size_t first, size_t end) {
    const LineGlyph& g = glyphs[first];
    pens.clear();
    for (size_t i = first; i < end; ++i) {
      EngineRunGlyph pen;
      pen.x = glyphs[i].x, pen.y = -glyphs[i].y;  // the run's space is y down
      pen.glyph = glyphs[i].glyph;
      pens.push_back(pen);
    }
    GlyphScaler* scaler = nullptr;
    EngineAllocator* allocator = nullptr;
    // Images are keyed by the face's own number: a font made later at the same address is another font.
    uint64_t serial = 0;
    FontKey key;
    key.words[0] = 3;  // a face of the font engine
    if (const CharacterRecord* record = fontCharacterOf(g.font)) {
      // An embedded font: the movie's character record renders its glyphs.
      scaler = characterFontScaler(record);
      allocator = characterFontAllocator();
      serial = characterFaceSerial(record);
      key.words[3] = 1;
    } else {
      EngineLockScope engine;
      if (RenderRecord* r = recordOf(g.font)) scaler = r->scaler, allocator = &r->allocator, serial = r->serial;
    }
    if (scaler == nullptr || serial == 0) return;
    key.words[1] = uint32_t(serial), key.words[2] = uint32_t(serial >> 32);
    EngineRunStyle style;
    style.matrix[0] = t[0] * 20, style.matrix[3] = t[3] * 20;
    style.matrix[4] = t[4], style.matrix[5] = t[5];
    const double perEm = g.pointSize / 2048.0 * 20;
    style.size[0] = Fixed(std::lround(perEm * t[0] * 65536));
    style.size[3] = Fixed(std::lround(perEm * t[3] * 65536));
    style.size[2] = italicShear(g.font, style.size[0]);
    style.playerVersion = manager.swfVersion();
    style.color = g.colour;
    const uint32_t colour = state.colorTransform.flags
                                ? ColorTransformRecord::applyToColor(state.colorTransform, g.colour)
                                : g.colour;
    for (const EngineGlyphItem& item :
         FontEngineGlyphRenderer::drawRun(manager, scaler, allocator, key, pens.data(), pens.size(), style, g.font)) {
      if (item.image == nullptr) continue;
      data.images.push_back(item.image);
      qz::GlyphEntry entry;
      entry.x0 = item.x0;
      entry.y0 = item.y0;
      entry.argb = colour;
      entry.image.format = item.colored ? qz::GlyphImage::kColor : qz::GlyphImage::kCoverage;
      entry.image.width = item.image->width;
      entry.image.height = item.image->height;
      entry.image.stride = item.image->width * (item.colored ? 4 : 1);
      entry.image.data = item.image->pixels.data();
      data.run->glyphs.push_back(entry);
    }
  });
}

// The embedded glyphs drawn with advanced anti-aliasing: distance-field images of their outlines, which the font
// manager's caches keep by glyph id, placed through `t` (twips to device pixels, scales and a rotation), into
// `data`'s run. False when a glyph is too large for an image (the line then draws its outlines).
bool addAdvancedImages(const std::vector<LineGlyph>& glyphs, const double t[6], const TransformState& state,
                       FontManager& manager, StaticTextRenderData& data) {
  StaticImageSetup setup;
  setup.manager = &manager;
  std::copy(t, t + 6, setup.device);
  setup.xScale = float(std::hypot(t[0], t[1]) * 20);
  setup.yScale = float(std::hypot(t[2], t[3]) * 20);
  // Anticlockwise on the screen, as the runs' quarter turns are.
  const double turned = -std::atan2(t[1], t[0]);
  // A line has no text settings of its own: the manager's grid fit, its table by the font's kind.
  setup.gridFit = uint32_t(CsmTextSettings{}.effectiveGridFit(manager.defaultGridFit));
  setup.displayMode = manager.displayMode == 1 ? 1 : 0;
  setup.playerVersion = setup.movieVersion = manager.swfVersion();
  CsmFontFacts facts;
  facts.engineFont = true;
  const CsmTable* table = resolveCsmTable(nullptr, manager.globalTables(), facts);
  bool fits = true;
  forEachRun(glyphs, false, [&](size_t first, size_t end) {
    const LineGlyph& g = glyphs[first];
    if (!fits) return;
    // The pass's colour transform may add alpha to a transparent run: only what it leaves transparent is skipped.
    const uint32_t colour = state.colorTransform.flags
                                ? ColorTransformRecord::applyToColor(state.colorTransform, g.colour)
                                : g.colour;
    if ((colour >> 24) == 0) return;
    EmbeddedFont* font = nullptr;
    if (const CharacterRecord* record = fontCharacterOf(g.font)) {
      font = characterEngineView(record);
    } else {
      EngineLockScope engine;
      if (RenderRecord* r = recordOf(g.font)) font = &r->view;
    }
    if (font == nullptr) return;
    // A run turned by quarter turns (anticlockwise) turns its glyphs' images: their own x axis runs up the device
    // for a quarter turn, so the line's y scale is theirs along it.
    StaticImageSetup run = setup;
    run.rotation = float(turned + g.rotation * 1.5707963267948966);
    if (g.rotation & 1) std::swap(run.xScale, run.yScale);
    // Sub-pixel images only stand upright.
    if (std::fabs(run.rotation) > 0.001f) run.displayMode = 0;
    AdvancedGlyph a;
    a.font = font;
    a.table = table;
    a.name = GlyphName::GlyphId;
    a.height = int32_t(std::lround(g.pointSize * 20.0 / 2048));
    for (size_t i = first; i < end && fits; ++i) {
      a.code = glyphs[i].glyph;
      // The walk's pens are y up in 1/2048 pixel; the text's twips y down.
      a.x = glyphs[i].x * 20.0 / 2048;
      a.y = -glyphs[i].y * 20.0 / 2048;
      StaticGlyphPixels px;
      const StaticGlyphPath path = advancedGlyphPixels(run, a, colour, &px);
      if (path == StaticGlyphPath::Image) addGlyphImage(data, px, colour);
      fits = path != StaticGlyphPath::Outline;
    }
  });
  return fits;
}

// What a line's node keeps of its paints, hung on the node and released with its render data: the glyphs of
// system fonts as the platform drew them for the last paint (kept while the line is painted at the same size), and
// what that paint's render data serves.
struct LinePaintBlock final : NodeCacheBlock {
  // The device-text surface's owner record with the render cache of the passes that paint the line (category 13):
  // the cache counts its bytes and gives the surface back when the line has not painted it for a while. The line
  // shows on from its render data's copy of the pixels; its next paint makes a surface again.
  class SurfaceItem final : public RenderCacheItem {
   public:
    SurfaceItem(std::shared_ptr<RenderCacheManager> manager, LinePaintBlock& owner)
        : RenderCacheItem(*manager, kCategory), manager_(std::move(manager)), owner_(owner) {}
    ~SurfaceItem() override { removeFromCache(); }
    static constexpr int32_t kCategory = 13;
    int64_t byteSize() const override { return owner_.surface ? owner_.surface->byteSize() : 0; }
    bool canEvict() const override { return !owner_.surface || owner_.surface->lockCount() == 0; }
    void evict() override {
      owner_.surface.reset();
      removeFromCache();
    }
    const RenderCacheManager* manager() const { return manager_.get(); }

   private:
    std::shared_ptr<RenderCacheManager> manager_;  ///< Kept alive: the node may outlive the stage that painted it.
    LinePaintBlock& owner_;
  };
  std::unique_ptr<bitmap::BitmapSurface> surface;
  std::unique_ptr<SurfaceItem> surfaceItem;  ///< Null while no cache accounts the surface.
  uint64_t paintSerial = 0;  ///< The render data the last paint made (0: none).
  bool embeddedImages = false;  ///< That paint drew embedded glyphs as images.
  bool embeddedOutlines = false;  ///< That paint drew embedded glyphs as outlines beside its device-text picture.
  /// Its device-text picture covers only `drawn` of `whole` (device pixels: left, top, right, bottom), the part
  /// of the line the pass drew.
  bool clipped = false;
  double whole[4] = {}, drawn[4] = {};
  /// The last pass left the line to its outlines because it drew into a cached or filtered surface, or because
  /// the picture of its system fonts' glyphs was too large for a pass without a clip.
  bool outlinesForSurface = false, outlinesForNoClip = false;
};

// The device pixels a picture over `box` (twips: left, top, right, bottom) takes through `t` (twips to device
// pixels), one pixel wider on each side, as devicePictureArea gives them but with no bound on its size: the pass
// cuts it. False when it is not finite.
bool inkArea(const double box[4], const double t[6], double area[4]) {
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const double x : {box[0], box[2]})
    for (const double y : {box[1], box[3]}) {
      const double dx = t[0] * x + t[2] * y + t[4], dy = t[1] * x + t[3] * y + t[5];
      left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, dy), bottom = std::max(bottom, dy);
    }
  area[0] = std::floor(left) - 1, area[1] = std::floor(top) - 1;
  area[2] = std::ceil(right) + 1, area[3] = std::ceil(bottom) + 1;
  return std::all_of(area, area + 4, [](double v) { return std::isfinite(v); });
}

// The most pixels a device-text picture takes, as for text fields.
constexpr double kLargestPicture = 1 << 22;

LinePaintBlock* paintBlockOf(const DisplayNode* node) {
  for (NodeCacheBlock* b = node->cacheChain(DisplayNode::Cache::Blocks); b != nullptr; b = b->next)
    if (auto* found = dynamic_cast<LinePaintBlock*>(b)) return found;
  return nullptr;
}

LinePaintBlock* ensurePaintBlock(DisplayNode* node) {
  LinePaintBlock* block = paintBlockOf(node);
  if (block == nullptr) {
    block = new LinePaintBlock;
    node->addCacheBlock(DisplayNode::Cache::Blocks, block);
  }
  return block;
}

// The glyphs of system fonts drawn by the platform into the line's device-text surface over the line's ink on the
// device (one pixel wider on each side) as far as it meets `passClip` (device pixels), and that picture as one
// colour image of `data`'s run. The surface is the line's last one when it has the same size, accounted with
// `cache` when there is one. False when the area cannot be drawn; true with no picture when the pass draws none of
// it.
bool addDeviceText(const TextLineObject* line, const std::vector<LineGlyph>& glyphs,
                   const TransformState& state, int32_t renderScale, const SRECT* passClip,
                   const std::shared_ptr<RenderCacheManager>& cache, LinePaintBlock& block, StaticTextRenderData& data) {
  const InkExtent& ink = line->ink;
  if (ink.empty) return true;
  double t[6];
  FixedMatrix::toDoubles(t, state.matrix);
  for (double& v : t) v /= renderScale;  // twips to device pixels
  if (std::fabs(t[0] * t[3] - t[1] * t[2]) < 1e-12) return false;
  // The ink in twips, y down.
  const double box[4] = {ink.x0 * 20.0 / 2048, ink.y0 * 20.0 / 2048, ink.x1 * 20.0 / 2048, ink.y1 * 20.0 / 2048};
  double area[4];
  block.clipped = false;
  if (passClip == nullptr) {
    if (!devicePictureArea(box, t, 1, area)) return false;
  } else {
    // A line larger than the target is drawn only as far as the pass shows it.
    double whole[4];
    if (!inkArea(box, t, whole)) return false;
    area[0] = std::max(whole[0], double(passClip->xmin)), area[1] = std::max(whole[1], double(passClip->ymin));
    area[2] = std::min(whole[2], double(passClip->xmax)), area[3] = std::min(whole[3], double(passClip->ymax));
    if (isEmptyRect(*passClip) || area[2] <= area[0] || area[3] <= area[1]) area[0] = area[1] = area[2] = area[3] = 0;
    block.clipped = !std::equal(area, area + 4, whole);
    std::copy(whole, whole + 4, block.whole);
    std::copy(area, area + 4, block.drawn);
    if (area[2] <= area[0]) return true;  // the pass draws none of it
    if (std::fabs(area[0]) > 1e7 || std::fabs(area[1]) > 1e7 ||
        (area[2] - area[0]) * (area[3] - area[1]) > double(kLargestPicture))
      return false;
  }
  const double x0 = area[0], y0 = area[1], w = area[2] - area[0], h = area[3] - area[1];
  std::unique_ptr<bitmap::BitmapSurface>& surface = block.surface;
  if (!surface || surface->width() != int32_t(w) || surface->height() != int32_t(h)) {
    surface = bitmap::MemoryBitmapSurface::create(int32_t(w), int32_t(h), bitmap::kFormatPremultiplied);
    block.surfaceItem.reset();
  }
  if (!surface) return false;
  // Accounted (again, with its new size) where the pass keeps what it paints, and marked used by this paint.
  if (cache != nullptr) {
    if (!block.surfaceItem || block.surfaceItem->manager() != cache.get())
      block.surfaceItem = std::make_unique<LinePaintBlock::SurfaceItem>(cache, block);
    if (!block.surfaceItem->listed()) block.surfaceItem->addToCache();
    block.surfaceItem->touch();
  }
  {
    std::unique_ptr<SurfaceGraphicsContext> graphics = openDevicePicture(surface.get());
    if (!graphics) return false;
    DeviceTextRunRenderer renderer(nullptr, &deviceTextServices());
    TextDrawTarget target;
    target.graphics = graphics.get();
    target.clip = graphics->clip();
    renderer.begin(&target);
    std::vector<int32_t> entries;
    forEachRun(glyphs, true, [&](size_t first, size_t end) {
      const LineGlyph& g = glyphs[first];
      entries.clear();
      for (size_t i = first; i < end; ++i) entries.insert(entries.end(), {glyphs[i].x, glyphs[i].y, glyphs[i].glyph});
      EngineGlyphBatch batch;
      batch.font = g.font;
      batch.size = int32_t(g.pointSize);
      batch.color = g.colour;
      batch.colorTransform = &state.colorTransform;
      batch.rotation = (4 - g.rotation) & 3;  // the platform turns clockwise
      batch.entries = entries.data();
      batch.count = end - first;
      // The line's twips to the surface's sub-pixels.
      double m[6];
      FixedMatrix::toDoubles(m, state.matrix);
      m[4] -= x0 * renderScale, m[5] -= y0 * renderScale;
      std::copy(m, m + 6, batch.lineMatrix);
      batch.renderScale = renderScale;
      renderer.drawEngineGlyphRun(batch);
    });
    renderer.end();
  }
  data.devicePixels = closeDevicePicture(surface.get());
  qz::GlyphEntry entry;
  entry.x0 = int32_t(x0);
  entry.y0 = int32_t(y0);
  entry.image.format = qz::GlyphImage::kColor;
  entry.image.width = int32_t(w);
  entry.image.height = int32_t(h);
  entry.image.stride = int32_t(w) * 4;
  entry.image.data = reinterpret_cast<const uint8_t*>(data.devicePixels.data());
  data.run->glyphs.push_back(entry);
  return true;
}

// A paint of a line: the glyphs of system fonts through the platform into the line's device-text surface, embedded
// glyphs from the glyph image cache. Null (the line draws its outlines) for a pass for geometry (hit tests, masks)
// or a projection, a mask or clip layer at or above the node, embedded glyphs drawn into a cached or filtered
// surface, placed by more than scales and a move (advanced anti-aliasing also takes a rotation) or larger than the
// images' limit, and turned glyphs of the font engine's upright images.
NodeRenderData* paintLineGlyphs(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                                const RenderContext* pass) {
  const SRECT* passClip = pass != nullptr ? &pass->clip() : nullptr;
  if ((mode & (rendermode::kGeometryOnly | rendermode::kGpuText | rendermode::kKeepFlatEdges)) != 0 ||
      renderScale < 1)
    return nullptr;
  auto* line = dynamic_cast<TextLineObject*>(DisplayObject::ofNode(node));
  if (line == nullptr || line->program == nullptr) return nullptr;
  for (const DisplayNode* n = node; n; n = n->parent())
    if ((n->flags() & nodeflag::kIsMask) || n->instance().clipDepth != 0) return nullptr;
  GlyphCollector c;
  c.frame = LineFrame(line->lineRotation);
  c.sink.glyph = &GlyphCollector::glyph;
  c.sink.beginEmbedded = &GlyphCollector::beginEmbedded;
  c.sink.endEmbedded = &GlyphCollector::endEmbedded;
  c.sink.context = &c;
  playLine(line->program, &c.sink);
  if (c.glyphs.empty()) return nullptr;
  // The drawing commands stay what bounds and hit tests read. Made first: making them releases the node's render
  // data and what hangs on it.
  node->graphicsIfAny();
  LinePaintBlock& block = *ensurePaintBlock(node);
  block.paintSerial = 0;
  block.outlinesForNoClip = false;
  // A cached or filtered surface may be shown scaled or filtered later: glyph images fitted to the device pixels
  // of this pass would show their pixels, outlines do not. The glyphs of system fonts keep their picture.
  const bool outlinesHere = c.largestEmbedded > 0 && (mode & rendermode::kIntoSurface) != 0;
  block.outlinesForSurface = outlinesHere && c.deviceGlyphs == 0;
  if (block.outlinesForSurface) return nullptr;
  double t[6];
  FixedMatrix::toDoubles(t, state.matrix);
  for (double& v : t) v /= renderScale;  // twips to device pixels
  // With the line's glyph-path option its embedded glyphs take advanced anti-aliasing, else the engine's images.
  const bool advanced = line->glyphPaths;
  if (c.largestEmbedded > 0 && !outlinesHere) {
    const bool upright = t[1] == 0 && t[2] == 0 && t[0] > 0 && t[3] > 0 && std::isfinite(t[4]) && std::isfinite(t[5]);
    // Distance fields also take a rotation of the line on the device; skews and mirrors draw outlines.
    const double sx = std::hypot(t[0], t[1]), sy = std::hypot(t[2], t[3]), det = t[0] * t[3] - t[1] * t[2];
    const bool rotated = std::isfinite(det) && det > 0 && std::fabs(t[0] * t[2] + t[1] * t[3]) <= 1e-3 * sx * sy &&
                         std::isfinite(t[4]) && std::isfinite(t[5]);
    // Pixels per em on the device: size / 2048 line pixels, 20 twips each, through the larger axis scale.
    const double perEm = c.largestEmbedded / 2048.0 * 20 * std::max(sx, sy);
    // The font engine's images stand upright; distance fields turn with their glyphs.
    if (!(advanced ? rotated : upright && !c.turnedEmbedded) || perEm > (advanced ? kLargestAdvanced : kLargestImage))
      return nullptr;
  }
  auto data = std::make_unique<StaticTextRenderData>();
  data->run = std::make_unique<qz::GlyphRun>();
  block.clipped = false;
  if (c.deviceGlyphs > 0 && !addDeviceText(line, c.glyphs, state, renderScale, passClip,
                                           pass != nullptr ? pass->cacheManager : nullptr, block, *data)) {
    block.outlinesForNoClip = passClip == nullptr;
    return nullptr;
  }
  if (c.largestEmbedded > 0 && !outlinesHere) {
    PlayerVmCore* core = PlayerVmCore::of(line->core());
    FontManager& manager = playerFontManager(core != nullptr ? core->player() : nullptr);
    if (!advanced)
      addEmbeddedImages(c.glyphs, t, state, manager, *data);
    else if (!addAdvancedImages(c.glyphs, t, state, manager, *data))
      return nullptr;
  }
  fileGlyphImages(*data, renderScale);
  if (outlinesHere) {
    // The embedded glyphs' outlines beside the picture, through the pass's matrix and colour transform; their
    // fills are numbered after the picture's.
    VectorCommandList list(nullptr);
    addLineOutlines(&list, nullptr, line->program, line->lineRotation, true);
    GraphicsWalk walk;
    walk.matrix = state.matrix;
    walk.renderScale = renderScale;
    walk.colorTransform = state.colorTransform;
    walk.fillsOnly = true;
    walk.swfVersion = node->swfVersion();
    buildGraphicsEdges(list, walk, data->graphics);
    const int32_t first = int32_t(data->fills.size());
    for (FillStyle& f : data->graphics.fills) f.depth = std::min<int64_t>(f.depth + first, 0xffff);
    data->edgeList().insert(data->edgeList().end(), data->graphics.edges.begin(), data->graphics.edges.end());
    linkEdges(data->edgeList());
  }
  block.paintSerial = data->serial;
  block.embeddedImages = c.largestEmbedded > 0 && !outlinesHere;
  block.embeddedOutlines = outlinesHere;
  NodeRenderData* out = data.get();
  node->setRenderCache(std::move(data));
  return out;
}

// Whether the line's kept render data serves a pass: a paint's glyph images serve no pass into a cached or filtered
// surface, and one whose device-text picture the pass clip cut serves only passes that draw no more of the line;
// outlines kept for a surface give way to images outside one, and those kept for a picture too large to draw whole
// to a pass whose clip cuts it.
bool lineDataCurrent(const DisplayNode* node, const NodeRenderData* data, uint32_t mode, const SRECT* passClip) {
  const LinePaintBlock* block = paintBlockOf(node);
  if (block == nullptr) return true;
  const bool intoSurface = (mode & rendermode::kIntoSurface) != 0;
  if (data->serial != block->paintSerial)
    return !(block->outlinesForSurface && !intoSurface) && !(block->outlinesForNoClip && passClip != nullptr);
  if (intoSurface ? block->embeddedImages : block->embeddedOutlines) return false;
  if (!block->clipped) return true;
  if (passClip == nullptr) return false;
  if (isEmptyRect(*passClip)) return true;
  // What the pass needs of the line lies inside what the picture holds.
  const double need[4] = {std::max(block->whole[0], double(passClip->xmin)),
                          std::max(block->whole[1], double(passClip->ymin)),
                          std::min(block->whole[2], double(passClip->xmax)),
                          std::min(block->whole[3], double(passClip->ymax))};
  if (need[2] <= need[0] || need[3] <= need[1]) return true;
  return need[0] >= block->drawn[0] && need[1] >= block->drawn[1] && need[2] <= block->drawn[2] &&
         need[3] <= block->drawn[3];
}

// The line's paint, measured as a span of the render pass with the line's device bounds while a telemetry session
// captures display objects.
NodeRenderData* renderLineGlyphs(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                                 const RenderContext* pass) {
  TelemetrySession* telemetry = currentCollectorTelemetrySession();
  if (telemetry == nullptr || !telemetry->isActive() || !telemetry->capturesDisplayObjects())
    return paintLineGlyphs(node, state, renderScale, mode, pass);
  const int64_t start = telemetry->currentTime();
  NodeRenderData* data = paintLineGlyphs(node, state, renderScale, mode, pass);
  // The region names the line's instance and its class; its device bounds are in sub-pixels of the render scale.
  std::string symbol;
  if (auto* object = static_cast<ScriptObject*>(node->scriptObject()); object && object->traits() &&
                                                                       object->traits()->name())
    symbol = utf8String(object->traits()->name());
  telemetry->sendNodeRegionSpan(".rend.update.object.text", start, node->deviceBounds(), std::max(renderScale, 1),
                                node->name().empty() ? nullptr : node->name().c_str(),
                                symbol.empty() ? nullptr : symbol.c_str(), node->hasFlag(nodeflag::kModified));
  return data;
}

}  // namespace

const bitmap::BitmapSurface* deviceTextSurfaceOf(const DisplayNode* node) {
  const LinePaintBlock* block = node != nullptr ? paintBlockOf(node) : nullptr;
  return block != nullptr ? block->surface.get() : nullptr;
}

size_t lineNodeMemorySize(const DisplayNode* node) {
  if (node == nullptr) return 0;
  size_t size = sizeof(DisplayNode);
  if (const bitmap::BitmapSurface* surface = deviceTextSurfaceOf(node)) size += size_t(surface->byteSize());
  if (const auto* data = dynamic_cast<const StaticTextRenderData*>(node->renderCache()))
    size += data->devicePixels.capacity() * sizeof(uint32_t);
  return size;
}

void markGlyphLine(DisplayNode* node) {
  static const bool installed = [] {
    GlyphLineHooks hooks;
    hooks.render = &renderLineGlyphs;
    hooks.current = &lineDataCurrent;
    setGlyphLineHooks(hooks);
    return true;
  }();
  (void)installed;
  node->setFlags(nodeflag::kGlyphLine);
}

}  // namespace qz::textengine::api
