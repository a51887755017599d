#include "display/text/EditTextRender.h"
#include "display/text/EditTextFields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/text/TextFieldInput.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/TextFieldInput.h"
#include "display/text/FontViews.h"
#include "display/text/GpuDeviceText.h"
#include "display/text/StaticText.h"
#include "display/text/StaticTextImages.h"
#include "display/text/TextFieldImages.h"
#include "platform/coregraphics/CGContext.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "text/fields/EditTextDefinition.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/FontCache.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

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
  SwfContent* movie = own ? own->movie : field.measuringMovie;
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

// The device-text services of text fields: a font cache and fallback
// lists of the engine's own over the C heap, so that they outlive every
// player and every runtime heap (tests make and end those one after
// another); they are kept for the process. A character the field's font
// lacks is measured and drawn with the first font of its script's list.
void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t heapSwitch(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }

DeviceTextServices& deviceServices() {
  static DeviceTextServices* services = [] {
    static EngineAllocator allocator{&heapAllocate, &heapReallocate, &heapRelease, &heapSwitch, nullptr};
    auto* s = new DeviceTextServices();
    EngineStatus status = 0;
    s->engineFonts = FontCache::create(&allocator, &status);
    EngineStatus listed = 0;
    s->fallbacks = FallbackRegistry::create(&allocator, &listed, nullptr);
    if (s->fallbacks) registerFallbackFonts(&listed, s->fallbacks);
    return s;
  }();
  return *services;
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
    s.gridFit = g.gridFit;
    s.snapped = g.snapped;
    glyphs.push_back(s);
  }
  void fillRect(const SRECT& r, uint32_t color) override { add(r, color); }
  void strokeRect(const SRECT& r, uint32_t color) override {
    add(SRECT{r.xmin, r.xmax, r.ymin, r.ymin + hair_}, color);
    add(SRECT{r.xmin, r.xmax, r.ymax - hair_, r.ymax}, color);
    add(SRECT{r.xmin, r.xmin + hair_, r.ymin, r.ymax}, color);
    add(SRECT{r.xmax - hair_, r.xmax, r.ymin, r.ymax}, color);
  }
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) override {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    add(SRECT{x1, std::max(x2, x1 + hair_), y1, std::max(y2, y1 + hair_)}, color);
  }
  void clipText(const SRECT& rect) override {
    clip = rect;
    clipped = true;
    clipFrom = rects.size();
  }

  std::vector<StaticGlyph> glyphs;
  std::vector<PlacedTextRect> rects;
  // The text rectangle what came after it shows in (field twips), and the first rectangle inside it.
  bool clipped = false;
  SRECT clip{0, 0, 0, 0};
  size_t clipFrom = 0;

 private:
  void add(SRECT r, uint32_t color) {
    if (clipped) {
      r = SRECT{std::max(r.xmin, clip.xmin), std::min(r.xmax, clip.xmax), std::max(r.ymin, clip.ymin),
                std::min(r.ymax, clip.ymax)};
      if (r.xmin >= r.xmax || r.ymin >= r.ymax) return;
    }
    rects.push_back({r, color});
  }

  int32_t hair_;  ///< One device pixel in field twips.
};

// A field's advanced renderer: where grid fitting puts the glyphs of its
// embedded fonts on the device it was last drawn on, placed as the glyph
// images are (the pen to an eighth of a pixel at pixel fitting).
class FieldTextRenderer final : public AdvancedTextRenderer {
 public:
  int32_t gridFit() const override {
    // Rotated text is never fitted.
    return std::fabs(setup.rotation) < 0.001f ? int32_t(setup.gridFit) : 0;
  }
  void setGridFit(int32_t fit) override { setup.gridFit = decltype(setup.gridFit)(fit); }
  bool drawGlyph(EmbeddedFont& font, uint32_t code, int32_t size, double penX, double* reference, double* fitted,
                 double* offsetTwips) override {
    if (!setup.manager || !(setup.device[0] > 0)) return false;
    const double at = setup.device[0] * penX + setup.device[4];
    if (!std::isfinite(at) || std::fabs(at) > 1e7) return false;
    GlyphImageRequest r;
    r.font = &font;
    r.code = code;
    r.playerVersion = setup.playerVersion;
    r.movieVersion = setup.movieVersion;
    GlyphDrawParams& d = r.draw;
    d.x = std::rint(8 * float(at)) / 8;
    d.y = 0;
    d.pointSize = std::rint(float(size) / 5) / 4;
    d.xScale = setup.xScale;
    d.yScale = setup.yScale;
    d.displayMode = setup.displayMode;
    d.gridFit = setup.movieVersion > 9 && isHanOrHiragana(code) ? 3 : 1;
    GlyphFit g;
    if (!glyphFit(*setup.manager, r, &g)) return false;
    *reference = g.reference;
    *fitted = g.fitted;
    *offsetTwips = g.offset / setup.device[0];
    return true;
  }
  /// Before a drawing of the field's node through `state` at `renderScale`
  /// (`forGpu`: advanced anti-aliasing forced for the GPU renderer;
  /// `images`: where the node's glyph images go, null when its glyphs are
  /// no images): the field's renderer is set up there, and layouts until
  /// the next drawing measure there. True when that laid the field out again.
  static bool beginNode(TextFieldCore& field, const TransformState& state, int32_t renderScale, bool forGpu,
                        const StaticImageSetup* images);

  StaticImageSetup setup;  ///< Of the field's last drawing (or layout before one).
  // Where the field was last drawn: layouts between drawings measure there.
  bool drawn = false;
  bool drawnForGpu = false;  ///< With advanced anti-aliasing forced for the GPU renderer.
  FixedMatrix drawnMatrix;
  int32_t drawnScale = 1;
};

// A field drawn by the GPU renderer draws its embedded glyphs with advanced
// anti-aliasing whatever its settings say, for the pass (the glyph images
// go through the renderer's atlas); the flag is the node's as before after.
class ForcedAdvancedScope {
 public:
  ForcedAdvancedScope(DisplayNode* node, bool on) : node_(on ? node : nullptr) {
    if (!node_) return;
    was_ = node_->instance().instanceFlags & kForcedAdvancedAntiAlias;
    node_->writableInstance().instanceFlags |= kForcedAdvancedAntiAlias;
  }
  ~ForcedAdvancedScope() {
    if (node_) node_->writableInstance().instanceFlags = (node_->instance().instanceFlags & ~kForcedAdvancedAntiAlias) | was_;
  }
  ForcedAdvancedScope(const ForcedAdvancedScope&) = delete;
  ForcedAdvancedScope& operator=(const ForcedAdvancedScope&) = delete;

 private:
  DisplayNode* node_;
  uint32_t was_ = 0;
};

// The field lays out through an advanced renderer while it draws its glyphs
// as images (content of version 8 on, lines below 256 device pixels), from
// its first layout on. Taking one up, dropping it, or a new scale or grid
// fit under pixel fitting lays the whole field out again (true then).
bool updateAdvancedRenderer(TextFieldCore& field, const StaticImageSetup* images) {
  auto* advanced = static_cast<FieldTextRenderer*>(field.advancedRenderer.get());
  bool use = images && images->playerVersion >= 8;
  if (use) {
    int64_t tallest = 0;
    for (int32_t i = std::max(field.scrollLine, 0); i < field.lineCount(); ++i)
      tallest = std::max<int64_t>(tallest, field.lineMetrics(i).height);
    use = double(images->yScale) * double(tallest) <= 5120;
  }
  const bool was = field.useAdvancedRenderer && advanced;
  const int32_t before = was ? advanced->gridFit() : 0;
  const float oldX = was ? advanced->setup.xScale : 0, oldY = was ? advanced->setup.yScale : 0;
  if (!advanced) {
    auto made = std::make_unique<FieldTextRenderer>();
    advanced = made.get();
    field.advancedRenderer = std::move(made);
  }
  if (use) advanced->setup = *images;
  field.useAdvancedRenderer = use;
  const int32_t after = use ? advanced->gridFit() : 0;
  const bool rescaled = use && (advanced->setup.xScale != oldX || advanced->setup.yScale != oldY);
  if (was != use || before != after || (after == 1 && rescaled)) {
    field.invalidateMetrics();
    field.relayoutFrom(0, 0);
    field.boundsValid = false;
    return true;
  }
  return false;
}

// Before a layout of a placed field: its renderer for the node's settings
// where it was last drawn (before its first drawing, where its matrices
// put it on the stage), so that what script measures is what is drawn.
thread_local bool takingUp = false;

bool FieldTextRenderer::beginNode(TextFieldCore& field, const TransformState& state, int32_t renderScale, bool forGpu,
                                  const StaticImageSetup* images) {
  if (!field.advancedRenderer) field.advancedRenderer = std::make_unique<FieldTextRenderer>();
  auto* advanced = static_cast<FieldTextRenderer*>(field.advancedRenderer.get());
  advanced->drawn = true;
  advanced->drawnForGpu = forGpu;
  advanced->drawnMatrix = state.matrix;
  advanced->drawnScale = renderScale;
  takingUp = true;
  const bool relaid = updateAdvancedRenderer(field, images);
  takingUp = false;
  return relaid;
}

bool takeUpAdvancedRenderer(TextFieldCore& field) {
  DisplayNode* node = field.node;
  if (takingUp || !node || !node->character() || !field.usesEmbeddedFonts()) return false;
  auto* advanced = static_cast<FieldTextRenderer*>(field.advancedRenderer.get());
  TransformState state;
  int32_t scale = 1;
  if (advanced && advanced->drawn) {
    state.matrix = advanced->drawnMatrix;
    scale = advanced->drawnScale;
  } else {
    double m[6];
    FixedMatrix::toDoubles(m, concatenatedMatrix(node));
    state.matrix.mode = MatrixMode::Float;
    FixedMatrix::set(state.matrix, int32_t(std::lround(std::clamp(m[4] / 20, -1e9, 1e9))),
                     int32_t(std::lround(std::clamp(m[5] / 20, -1e9, 1e9))), m[0] / 20, m[1] / 20, m[2] / 20,
                     m[3] / 20);
  }
  StaticImageSetup images;
  // Measured as the field was last drawn: forced to advanced anti-aliasing when the GPU drew it.
  ForcedAdvancedScope forced(node, advanced && advanced->drawn && advanced->drawnForGpu);
  const bool ok = staticImageSetup(node, node->character(), state, scale, &images);
  takingUp = true;
  const bool relaid = updateAdvancedRenderer(field, ok ? &images : nullptr);
  takingUp = false;
  return relaid;
}

// Device pictures larger than this are not drawn.
constexpr int64_t kMaxDevicePixels = 1 << 22;

// The rows of the field's layout that the first scroll rectangle up its
// ancestors shows, for culling its lines. The walk ends without rows at the
// stage, or at a node whose subtree is kept in a surface (cached as bitmap
// or filtered), which would not draw the field again when other rows came
// to show; and where the way there turns the field.
bool visibleLayoutRows(const DisplayNode* node, const TextFieldCore& field, int32_t* top, int32_t* bottom) {
  constexpr uint8_t kKeptInSurface = NodeEffects::kCacheAsBitmap | NodeEffects::kFilters;
  if (!node || (nodeEffects(node) && (nodeEffects(node)->flags & kKeptInSurface))) return false;
  // The field's twips onto the space an ancestor draws its children in.
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  for (const DisplayNode* n = node; n; n = n->parent()) {
    double m[6];
    FixedMatrix::toDoubles(m, n->matrix());
    const double na = m[0] * a + m[2] * b, nb = m[1] * a + m[3] * b, nc = m[0] * c + m[2] * d,
                 nd = m[1] * c + m[3] * d, ntx = m[0] * tx + m[2] * ty + m[4], nty = m[1] * tx + m[3] * ty + m[5];
    a = na, b = nb, c = nc, d = nd, tx = ntx, ty = nty;
    const DisplayNode* p = n->parent();
    if (!p || !p->parent()) return false;
    const NodeEffects* fx = nodeEffects(p);
    if (!fx) continue;
    if (fx->flags & kKeptInSurface) return false;
    if (!(fx->flags & NodeEffects::kScrollRect)) continue;
    if (std::fabs(b) > 1e-9 || std::fabs(c) > 1e-9 || std::fabs(d) < 1e-9) return false;
    // The children show from scrollY to scrollY + height of their parent's space.
    double y0 = (fx->scrollY - ty) / d, y1 = (double(fx->scrollY) + fx->scrollHeight - ty) / d;
    if (!field.usesEmbeddedFonts()) {
      // Device layouts are in pixels through the field's device matrix.
      double dm[6];
      FixedMatrix::toDoubles(dm, field.deviceMatrix);
      if (std::fabs(dm[1]) > 1e-9 || std::fabs(dm[2]) > 1e-9) return false;
      y0 = dm[3] * y0 + dm[5], y1 = dm[3] * y1 + dm[5];
    }
    if (!std::isfinite(y0) || !std::isfinite(y1)) return false;
    *top = int32_t(std::clamp(std::floor(std::min(y0, y1)), -1e9, 1e9));
    *bottom = int32_t(std::clamp(std::ceil(std::max(y0, y1)), -1e9, 1e9));
    return true;
  }
  return false;
}

// Culls the drawing pass of `target` to the rows that show (not for a pass that reads geometry); the data
// keeps them, to be drawn again when others show.
void cullToVisibleRows(const DisplayNode* node, const TextFieldCore& field, TextDrawTarget& target,
                       StaticTextRenderData& data) {
  if (data.geometryOnly || !visibleLayoutRows(node, field, &target.visibleTop, &target.visibleBottom)) return;
  target.culled = data.culled = true;
  data.culledTop = target.visibleTop;
  data.culledBottom = target.visibleBottom;
}

// What a device-font field's drawing pass gives the GPU renderer's text drawer.
class DeviceRunCollector final : public DeviceRunSink {
 public:
  void run(const ECharFormat& format, const CharRecord* records, int32_t count, uint32_t color, int32_t x,
           int32_t y) override {
    if (count <= 0) return;
    GpuDeviceText::Run r;
    r.format = format;
    r.records.assign(records, records + count);
    r.color = color;
    r.x = x;
    r.y = y;
    r.clip = clip_;
    out.runs.push_back(std::move(r));
  }
  void fillRect(float x0, float y0, float x1, float y1, uint32_t color) override {
    out.rects.push_back({x0, y0, x1, y1, color});
  }
  void clip(const SRECT& clip) override { clip_ = clip; }

  GpuDeviceText out;

 private:
  SRECT clip_{0, 0, 0, 0};
};

}  // namespace

bool devicePictureArea(const double box[4], const double m[6], double margin, double area[4]) {
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const double x : {box[0], box[2]})
    for (const double y : {box[1], box[3]}) {
      const double dx = m[0] * x + m[2] * y + m[4], dy = m[1] * x + m[3] * y + m[5];
      left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, dy), bottom = std::max(bottom, dy);
    }
  area[0] = std::floor(left) - margin, area[1] = std::floor(top) - margin;
  area[2] = std::ceil(right) + 1, area[3] = std::ceil(bottom) + 1;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(area[i])) return false;
  const double w = area[2] - area[0], h = area[3] - area[1];
  return std::fabs(area[0]) <= 1e7 && std::fabs(area[1]) <= 1e7 && w >= 1 && h >= 1 &&
         w * h <= double(kMaxDevicePixels);
}

std::unique_ptr<SurfaceGraphicsContext> openDevicePicture(bitmap::BitmapSurface* surface) {
  if (!surface || !surface->lock(nullptr)) return nullptr;
  surface->clearRect(nullptr);
  std::unique_ptr<SurfaceGraphicsContext> graphics = SurfaceGraphicsContext::create(surface);
  if (graphics && graphics->context()) return graphics;
  surface->unlock(false);
  return nullptr;
}

std::vector<uint32_t> closeDevicePicture(bitmap::BitmapSurface* surface) {
  const int32_t w = surface->width(), h = surface->height();
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::copy(surface->row32(y), surface->row32(y) + w, pixels.begin() + int64_t(y) * w);
  surface->unlock(false);
  return pixels;
}

namespace {

// A device-font field drawn by the platform's text into a picture of its
// bounds on the device pixels (with `gpu` the field leaves its runs and
// rectangles to the GPU renderer instead), placed as one colour image
// (so it keeps its place among the other content). An upright field lays
// out on the picture's pixels; a turned, skewed or mirrored one lays out
// upright at the lengths its axes have on the device, and the context's
// transform turns what it draws (outlines, background and border) onto the
// picture.
bool renderDeviceTextField(DisplayNode* node, TextFieldCore& field, const TransformState& state, int32_t renderScale,
                     StaticTextRenderData& data, bool gpu, bool cull) {
  for (const DisplayNode* n = node; n; n = n->parent())
    if ((n->flags() & nodeflag::kIsMask) || n->instance().clipDepth != 0) return false;
  double m[6];
  FixedMatrix::toDoubles(m, state.matrix);
  for (double& v : m) v /= renderScale;
  const bool upright = m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0;
  const SRECT& b = field.bounds;
  if (b.xmin >= b.xmax || b.ymin >= b.ymax) return false;
  // The border's strips lie a unit right of and below its layout's edges: on the device that is right
  // and down for an upright field, any way for a turned or mirrored one.
  const double box[4] = {double(b.xmin), double(b.ymin), double(b.xmax), double(b.ymax)};
  double area[4];
  if (!devicePictureArea(box, m, upright ? 0 : 1, area)) return false;
  const double x0 = area[0], y0 = area[1], w = area[2] - area[0], h = area[3] - area[1];
  // The lengths of the field's axes on the device: the scales its text is laid out at.
  const double sx = upright ? m[0] : std::hypot(m[0], m[1]), sy = upright ? m[3] : std::hypot(m[2], m[3]);
  if (!(sx > 1e-6 && sy > 1e-6) || std::fabs(m[0] * m[3] - m[1] * m[2]) < 1e-12) return false;
  // The field's twips onto the layout: upright, moved to the picture's corner.
  FixedMatrix device;
  device.mode = MatrixMode::Float;
  if (upright) FixedMatrix::set(device, int32_t(std::lround(m[4] - x0)), int32_t(std::lround(m[5] - y0)), sx, 0, 0, sy);
  else FixedMatrix::set(device, 0, 0, sx, 0, 0, sy);
  if (device.a != field.deviceMatrix.a || device.d != field.deviceMatrix.d || !field.deviceMatrix.isFloat()) {
    field.deviceMatrix = device;
    field.invalidateMetrics();
    field.textRect = SRECT{TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty};
    field.boundsValid = false;
  } else {
    field.deviceMatrix = device;
  }
  field.colorTransform = state.colorTransform;
  field.updateLayout();
  // Layout pixels p (y down) reach the picture at t p + (m4 - x0, m5 - y0), where t is the field's
  // matrix over the layout's scales.
  const double t00 = m[0] / sx, t10 = m[1] / sx, t01 = m[2] / sy, t11 = m[3] / sy;
  if (gpu) {
    DeviceRunCollector collect;
    TextDrawTarget target;
    target.deviceRuns = &collect;
    if (upright && cull) cullToVisibleRows(node, field, target, data);
    field.drawTextField(&target);
    auto text = std::make_unique<GpuDeviceText>(std::move(collect.out));
    text->field = node->instance().textField;
    text->swfVersion = field.governingSwfVersion();
    text->x0 = int32_t(x0);
    text->y0 = int32_t(y0);
    if (!upright) {
      text->turned = true;
      const double turn[6] = {t00, t10, t01, t11, m[4], m[5]};
      std::copy(turn, turn + 6, text->toPicture);
    }
    data.gpuDevice = std::move(text);
    return true;
  }
  auto surface = bitmap::MemoryBitmapSurface::create(int32_t(w), int32_t(h), bitmap::kFormatPremultiplied);
  {
    std::unique_ptr<SurfaceGraphicsContext> graphics = openDevicePicture(surface.get());
    if (!graphics) return false;
    if (!upright) {
      // The context's user space has its y axis up.
      const double ox = m[4] - x0, oy = m[5] - y0;
      CGContextConcatCTM(graphics->context(), {t00, -t10, -t01, t11, t01 * h + ox, h - t11 * h - oy});
    }
    TextDrawTarget target;
    target.graphics = graphics.get();
    target.clip = graphics->clip();
    if (upright && cull) cullToVisibleRows(node, field, target, data);
    field.drawTextField(&target);
  }
  placeDeviceImage(data, int32_t(x0), int32_t(y0), int32_t(w), int32_t(h), closeDevicePicture(surface.get()),
                   renderScale);
  return true;
}

}  // namespace

void installEditTextHooks() {
  static const bool installed = [] {
    TextRunRenderer::setEmbeddedFontLookup(&lookupFont);
    TextFieldCore::takeUpAdvancedRenderer = &takeUpAdvancedRenderer;
    installTextFieldIme();
    installTextFieldVariables();
    return true;
  }();
  (void)installed;
}

void ensureFieldRenderer(TextFieldCore& field) {
  installEditTextHooks();
  if (!field.renderer) field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &deviceServices());
  installImageHost(field);
}

void legacyTextExtent(SwfContent* movie, const ECharFormat& format, std::string_view text, double* width,
                      double* height) {
  *width = *height = 0;
  if (!movie) return;
  installEditTextHooks();
  TextFieldCore field;
  field.swfVersion = movie->swfVersion();
  const int32_t v = field.governingSwfVersion();
  field.makeMeasuring(movie, format, false, false);
  // Embedded fonts when the movie has the format's font with outlines.
  const EmbeddedFontRef font = lookupFont(field, format, v);
  const bool embedded = font.font && font.font->glyphCount > 0;
  // The renderers here keep float matrices: from SWF 8 on the field's is one too.
  field.makeMeasuring(movie, format, embedded, v >= 8);
  ensureFieldRenderer(field);
  field.setText(text, false);
  // Layout units: twips with embedded fonts, else device pixels (the 1/20 matrix).
  const double unit = embedded ? 20 : 1;
  *width = field.textWidth() / unit;
  *height = field.textHeight() / unit;
}

void refreshAdvancedRenderer(TextFieldCore& field) { takeUpAdvancedRenderer(field); }

void updateFieldBounds(const DisplayNode* node) {
  // Script can nest nodes without limit: the walk keeps its own stack.
  std::vector<const DisplayNode*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    const DisplayNode* n = stack.back();
    stack.pop_back();
    if (TextFieldCore* field = n->textField(); field && field->autoSize != 0 && !field->boundsValid) {
      ensureFieldRenderer(*field);
      field->updateLayout();
    }
    for (const DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  }
}

namespace {

// The line-break language of a field's font: a DefineFont2 or DefineFont3
// carries it beside its flags (below SWF 6 only its Shift-JIS flag says
// Japanese), a DefineFont in its DefineFontInfo2 record (an older info
// record only by that flag); 1 when nothing says.
int32_t fontLanguageCode(const CharacterRecord& font, const FontDefinition* def, int32_t swfVersion) {
  if (!def) return 1;
  if (font.tagCode == kDefineFont) {
    if (!def->infoView || def->infoLength <= 0) return 1;
    const int32_t flags = 1 + def->infoView[0];  // after the name
    if (flags > def->infoLength) return 1;
    if (def->infoTagCode == 62) return flags + 1 < def->infoLength ? def->infoView[flags + 1] : 0;
    return flags < def->infoLength && (def->infoView[flags] & 0x40) ? 2 : 1;
  }
  if (!def->tagView || def->tagLength < 2) return 1;
  if (swfVersion < 6) return (def->tagView[0] & 0x40) ? 2 : 1;
  return def->tagView[1];
}

// The font of the font class an ActionScript 3 movie's edit text names: the
// font character the class is bound to, found in the movie's domain. None
// when the lookup fails; a script error it raises is caught.
const CharacterRecord* fontOfClass(SwfContent* movie, const std::string& name) {
  if (!movie || name.empty() || !movie->usesActionScript3()) return nullptr;
  Player* player = movie->playerLink() ? movie->playerLink()->scriptPlayer() : nullptr;
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  if (!core) return nullptr;
  const CharacterRecord* font = nullptr;
  guardScript(
      core, kTryFrameNative,
      [&] {
        // The movie's toplevel may be made here, before its first script.
        auto* top = dynamic_cast<PlayerToplevel*>(core->toplevelForMovie(movie));
        MovieScriptContext* context = top ? core->movieScriptContext(movie) : nullptr;
        if (!context) return;
        ScriptValue definition = core->definitionByName(top, context->domainEnvironment(), name);
        auto* cls = isObjectValue(definition) && !isNullValue(definition)
                        ? dynamic_cast<ClassClosure*>(valueObject(definition))
                        : nullptr;
        if (!cls) return;
        font = asFont(dynamic_cast<const CharacterRecord*>(
            top->findSymbolCharacter(cls->instanceTraits(), int32_t(CharacterKind::Font))));
      },
      [](ThrownValue*) {});
  return font;
}

}  // namespace

void formatFromDefinition(TextFieldCore& field, const CharacterRecord* character, const EditTextDefinition& d) {
  ECharFormat& f = field.newTextFormat;
  const int32_t v = field.governingSwfVersion();
  const uint32_t color = (d.flags & TextFieldCore::kHasTextColor) ? d.textColor : 0xFF000000;
  SwfContent* movie = character ? character->movie : nullptr;
  const bool byId = (d.flags & TextFieldCore::kHasFont) && d.fontId != 0;
  const bool byClass = !(d.flags & TextFieldCore::kHasFont) && (d.flags & TextFieldCore::kHasFontClass);
  const CharacterRecord* font = !movie   ? nullptr
                                : byId    ? asFont(movie->findCharacter(d.fontId))
                                : byClass ? fontOfClass(movie, d.fontClass)
                                          : nullptr;
  if (!font) {
    f.init("Times New Roman", (byId || byClass) ? -int32_t(d.fontHeight) : -240, 0, color, v);
    return;
  }
  const FontDefinition* def = font->definition.font;
  field.languageCode = fontLanguageCode(*font, def, v);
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

bool editTextRenderDataCurrent(const DisplayNode* node, const NodeRenderData* data) {
  const auto* text = dynamic_cast<const StaticTextRenderData*>(data);
  if (!text || !text->culled) return true;
  const TextFieldCore* field = node ? node->textField() : nullptr;
  int32_t top = 0, bottom = 0;
  return field && visibleLayoutRows(node, *field, &top, &bottom) && top == text->culledTop &&
         bottom == text->culledBottom;
}

NodeRenderData* renderEditText(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode) {
  TextFieldCore* field = node ? node->textField() : nullptr;
  CharacterRecord* c = node ? node->character() : nullptr;
  if (!field || !c || renderScale < 1) return nullptr;
  ensureFieldRenderer(*field);
  auto data = std::make_unique<StaticTextRenderData>();
  data->geometryOnly = (mode & rendermode::kGeometryOnly) != 0;
  // A draw into a bitmap is not seen through the stage's scroll rectangles.
  const bool cull = (mode & rendermode::kWholeText) == 0;
  if (!field->usesEmbeddedFonts()) {
    const bool gpu = (mode & rendermode::kGpuText) != 0;
    if (data->geometryOnly || !renderDeviceTextField(node, *field, state, renderScale, *data, gpu, cull)) return nullptr;
    NodeRenderData* out = data.get();
    const bool any = out->edges() || data->gpuDevice;
    node->setRenderCache(std::move(data));
    return any ? out : nullptr;
  }
  field->colorTransform = state.colorTransform;
  const bool gpu = (mode & rendermode::kGpuText) != 0 && !data->geometryOnly;
  StaticImageSetup images;
  bool useImages = !data->geometryOnly && staticImageSetup(node, c, state, renderScale, &images);
  // Text the GPU draws that does not use advanced anti-aliasing takes it up for the pass.
  std::optional<ForcedAdvancedScope> forced;
  if (gpu && !useImages) {
    forced.emplace(node, true);
    useImages = staticImageSetup(node, c, state, renderScale, &images);
  }
  // A pass for geometry only keeps the renderer of the last drawing.
  if (!data->geometryOnly)
    FieldTextRenderer::beginNode(*field, state, renderScale, forced.has_value(), useImages ? &images : nullptr);
  // Files take their size when their Loader's content arrives (textFieldImageLoaded, with "change");
  // content that came another way is taken here.
  if (field->refreshImages()) field->updateLayout();
  field->updateLayout();
  double m[6];
  FixedMatrix::toDoubles(m, state.matrix);
  const double pixelTwips = renderScale / std::max(1e-9, std::hypot(m[1], m[3]));
  CollectingSink sink(pixelTwips);
  TextDrawTarget target;
  target.glyphs = &sink;
  if (cull && m[1] == 0 && m[2] == 0) cullToVisibleRows(node, *field, target, *data);
  field->drawTextField(&target);
  // The text rectangle of a field that scrolls sideways on the device (upright fields).
  std::optional<SRECT> clipSub, clipPixels;
  if (sink.clipped && m[1] == 0 && m[2] == 0) {
    auto at = [](double v) { return int32_t(std::clamp(std::lround(v), -0x40000000L, 0x40000000L)); };
    const int32_t ax = at(m[0] * sink.clip.xmin + m[4]), bx = at(m[0] * sink.clip.xmax + m[4]);
    const int32_t ay = at(m[3] * sink.clip.ymin + m[5]), by = at(m[3] * sink.clip.ymax + m[5]);
    clipSub = SRECT{std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
    auto down = [&](int32_t v) { return v >= 0 ? v / renderScale : -((-v + renderScale - 1) / renderScale); };
    clipPixels = SRECT{down(clipSub->xmin), -down(-clipSub->xmax), down(clipSub->ymin), -down(-clipSub->ymax)};
  }
  if (gpu) {
    // The GPU renderer fills the rectangles, draws outline glyphs and clips itself.
    data->gpuRects = std::move(sink.rects);
    sink.rects.clear();
    if (clipSub) {
      data->gpuClip = *clipSub;
      data->gpuClipFrom = sink.clipFrom;
    }
    if (!useImages) {
      for (const StaticGlyph& g : sink.glyphs)
        if (g.font) data->gpuOutlines.push_back(g);
      sink.glyphs.clear();
    }
  }
  buildPlacedGlyphEdges(sink.glyphs, sink.rects, state, field->governingSwfVersion(), *data,
                        useImages ? &images : nullptr, renderScale, !gpu && clipPixels ? &*clipPixels : nullptr);
  NodeRenderData* out = data.get();
  node->setRenderCache(std::move(data));
  const auto* text = static_cast<const StaticTextRenderData*>(out);
  return out->edges() || !text->gpuRects.empty() || !text->gpuOutlines.empty() ? out : nullptr;
}

DeviceTextServices& deviceTextServices() { return deviceServices(); }

}  // namespace qz
