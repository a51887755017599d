#include "display/text/EditTextRender.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/NodeRender.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/FontViews.h"
#include "display/text/StaticText.h"
#include "display/text/StaticTextImages.h"
#include "text/fields/EditTextDefinition.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/engine/EngineContext.h"

namespace qz {

namespace {

constexpr uint16_t kDefineFont = 10;
constexpr uint16_t kDefineFont4 = 91;

const CharacterRecord* asFont(const CharacterRecord* c) {
  return c && c->kind == CharacterKind::Font && c->tagCode != kDefineFont4 ? c : nullptr;
}

// The font a format names: exported under the face, else found by name and
// style in the field's movie (and what it imports).
EmbeddedFontRef lookupFont(const TextFieldCore& field, const ECharFormat& format, int32_t swfVersion) {
  const DisplayNode* node = field.node;
  const CharacterRecord* own = node ? node->character() : nullptr;
  SwfContent* movie = own ? own->movie : nullptr;
  if (!movie) return {};
  const PryleString& face = format.font->faceFor(swfVersion);
  if (face.length() <= 0) return {};
  const std::string name(face.text(), size_t(face.length()));
  const CharacterRecord* font = asFont(movie->findCharacterByName(name.c_str()));
  if (!font) font = asFont(movie->findFont(name.c_str(), uint8_t(format.flags & 3), FontTable::Classic));
  if (!font) return {};
  FontView* view = fontView(font);
  if (!view) return {};
  return EmbeddedFontRef{&view->font, font};
}

// The device-text services over the process's font engine: the engine's
// cache and fallbacks. A new engine context (after a teardown) gets services
// of its own; fields made before keep theirs, whose fonts were the old
// context's.
// NOTE: a field that outlives the engine context it measured with would
// read freed fonts; the host ends the context only after its players.
DeviceTextServices& deviceServices() {
  static std::vector<std::unique_ptr<DeviceTextServices>> generations;
  static const FontEngineContext* current = nullptr;
  FontEngineContext* context = fontEngineContext(nullptr);
  if (generations.empty() || context != current) {
    auto s = std::make_unique<DeviceTextServices>();
    if (context) {
      s->engineFonts = context->fontCache;
      s->fallbacks = context->fallbackRegistry;
    }
    current = context;
    generations.push_back(std::move(s));
  }
  return *generations.back();
}

// What the drawing pass of an embedded-font field leaves: glyphs and rectangles in field twips.
class CollectingSink final : public TextGlyphSink {
 public:
  explicit CollectingSink(double pixelTwips) : hair_(std::max(1, int32_t(std::lround(pixelTwips)))) {}
  void glyph(const Glyph& g) override {
    StaticGlyph s;
    s.font = static_cast<const CharacterRecord*>(g.font);
    s.em = g.embedded ? g.embedded->shapeUnitsPerEm() : 1024;
    s.color = g.color;
    s.x = g.x;
    s.y = g.y;
    s.height = g.size;
    s.index = g.index;
    glyphs.push_back(s);
  }
  void fillRect(const SRECT& r, uint32_t color) override { rects.push_back({r, color}); }
  void strokeRect(const SRECT& r, uint32_t color) override {
    rects.push_back({SRECT{r.xmin, r.xmax, r.ymin, r.ymin + hair_}, color});
    rects.push_back({SRECT{r.xmin, r.xmax, r.ymax - hair_, r.ymax}, color});
    rects.push_back({SRECT{r.xmin, r.xmin + hair_, r.ymin, r.ymax}, color});
    rects.push_back({SRECT{r.xmax - hair_, r.xmax, r.ymin, r.ymax}, color});
  }
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) override {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    rects.push_back({SRECT{x1, std::max(x2, x1 + hair_), y1, std::max(y2, y1 + hair_)}, color});
  }

  std::vector<StaticGlyph> glyphs;
  std::vector<PlacedTextRect> rects;

 private:
  int32_t hair_;  ///< One device pixel in field twips.
};

}  // namespace

void installEditTextHooks() {
  static const bool installed = [] {
    TextRunRenderer::setEmbeddedFontLookup(&lookupFont);
    return true;
  }();
  (void)installed;
}

void ensureFieldRenderer(TextFieldCore& field) {
  installEditTextHooks();
  if (!field.renderer) field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &deviceServices());
}

void formatFromDefinition(TextFieldCore& field, const CharacterRecord* character, const EditTextDefinition& d) {
  ECharFormat& f = field.newTextFormat;
  const int32_t v = field.governingSwfVersion();
  const uint32_t color = (d.flags & TextFieldCore::kHasTextColor) ? d.textColor : 0xFF000000;
  SwfContent* movie = character ? character->movie : nullptr;
  const CharacterRecord* font =
      (d.flags & TextFieldCore::kHasFont) && d.fontId != 0 && movie ? asFont(movie->findCharacter(d.fontId)) : nullptr;
  if (!font) {
    // FIXME: a font class of an ActionScript 3 movie is looked up once fonts registered by class reach fields.
    f.init("Times New Roman", (d.flags & TextFieldCore::kHasFont) ? -int32_t(d.fontHeight) : -240, 0, color, v);
    return;
  }
  const FontDefinition* def = font->definition.font;
  std::optional<std::string> name;
  uint32_t style = 0;
  const bool html = (field.flags & TextFieldCore::kHtml) != 0;
  if (def && font->tagCode == kDefineFont) {
    if (def->infoView) {
      name = lengthPrefixedName(def->infoView, def->infoLength);
      const int32_t at = 1 + (def->infoLength > 0 ? def->infoView[0] : 0);
      const uint8_t b = at < def->infoLength ? def->infoView[at] : 0;
      style = (html ? 0 : (b >> 1) & 3) | ((b & 0xF0) == 0x20 ? ECharFormat::kDoubleByte : 0);
    }
  } else if (def && def->tagView && def->tagLength >= 2) {
    name = lengthPrefixedName(def->tagView + 2, def->tagLength - 2);
    style = def->fontFlags & (html ? 0x40 : 0x43);
  }
  if (!name) {
    // A name cut short is damaged data.
    if (movie && movie->playerLink()) movie->playerLink()->abortContent();
    f.init("", -int32_t(d.fontHeight), 0, color, v);
    return;
  }
  f.init(name->c_str(), -int32_t(d.fontHeight), style, color, v);
}

NodeRenderData* renderEditText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode) {
  TextFieldCore* field = node ? node->textField() : nullptr;
  CharacterRecord* c = node ? node->character() : nullptr;
  if (!field || !c || renderScale < 1) return nullptr;
  ensureFieldRenderer(*field);
  auto data = std::make_unique<StaticTextRenderData>();
  data->geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  if (!field->usesEmbeddedFonts()) {
    // FIXME: device-font fields draw through the platform's text into a picture of their bounds.
    return nullptr;
  }
  field->updateLayout();
  double m[6];
  FixedMatrix::toDoubles(m, state.matrix);
  const double pixelTwips = renderScale / std::max(1e-9, std::hypot(m[1], m[3]));
  CollectingSink sink(pixelTwips);
  TextDrawTarget target;
  target.glyphs = &sink;
  field->drawTextField(&target);
  StaticImageSetup images;
  const bool useImages = !data->geometryOnly && staticImageSetup(node, c, state, renderScale, &images);
  buildPlacedGlyphEdges(sink.glyphs, sink.rects, state, field->governingSwfVersion(), *data,
                        useImages ? &images : nullptr, renderScale);
  NodeRenderData* out = data.get();
  node->setRenderCache(std::move(data));
  return out->edges() ? out : nullptr;
}

}  // namespace qz
