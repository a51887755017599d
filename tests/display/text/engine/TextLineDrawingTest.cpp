// What a TextLine draws, through BitmapData.draw (the CPU renderer): a rotated group and a line turned by its
// block's lineRotation show the upright text's own pixels turned, where the line composed them; inline graphics
// follow baseline shifts and the groups they stand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeRender.h"
#include "display/text/StaticText.h"
#include "display/text/engine/LineDrawing.h"
#include "memory/platform/Telemetry.h"
#include "render/bitmap/RecordingTelemetry.h"
#include "display/text/engine/TextLineObject.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/RenderCacheManager.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/RenderContext.h"
#include "display/events/ApiPlayerTest.h"
#include "display/text/engine/ContentElements.h"
#include "display/text/engine/InkMeasures.h"
#include "support/text/GreyPng.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/Fallback.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Coverage of a drawn picture: one byte of alpha per pixel, row by row.
struct Coverage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> alpha;
  uint8_t at(int32_t x, int32_t y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[size_t(y) * size_t(width) + size_t(x)];
  }
  /// The smallest box holding every pixel at least half covered: left, top, right, bottom (inclusive); right < left
  /// when nothing is.
  std::vector<int32_t> inkBox() const {
    int32_t l = width, t = height, r = -1, b = -1;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (at(x, y) >= 0x80) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    return {l, t, r, b};
  }
  /// The picture turned by quarter turns anticlockwise on the screen.
  Coverage turned(int32_t quarters) const {
    Coverage out;
    out.width = (quarters & 1) != 0 ? height : width;
    out.height = (quarters & 1) != 0 ? width : height;
    out.alpha = test::turnedPicture(alpha, width, height, quarters);
    return out;
  }
};

class TextLineDrawingTest : public test::ApiMessagesTest {
 protected:
  ScriptValue n(double d) { return doubleToValue(core, d); }
  double number(ScriptValue v) { return valueToNumber(v); }
  ScriptValue format(double size = 24) {
    return make(kClass_ElementFormat, {make(kClass_FontDescription, {s("DejaVu Sans")}), n(size)});
  }
  ScriptValue elements(std::initializer_list<ScriptValue> items) { return test::contentElementVector(top, items); }
  ScriptValue group(std::initializer_list<ScriptValue> items) { return make(kClass_GroupElement, {elements(items)}); }
  ScriptValue lineOf(ScriptValue content, const char* lineRotation = "rotate0") {
    ScriptValue blk = make(kClass_TextBlock, {content});
    set(blk, "lineRotation", s(lineRotation));
    return call(blk, "createTextLine", {kNullValue, n(1000)});
  }
  /// The line drawn into a transparent size x size bitmap with its origin at (ox, oy), pixel by pixel (ARGB).
  std::vector<uint32_t> drawPixels(ScriptValue line, int32_t size, double ox, double oy) {
    Player& player = world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(size), intToValue(size), kTrueValue, intToValue(0)});
    call(bitmap, "draw", {line, make(kClass_Matrix, {n(1), n(0), n(0), n(1), n(ox), n(oy)})});
    std::vector<uint32_t> out(size_t(size) * size_t(size));
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x)
        out[size_t(y) * size_t(size) + size_t(x)] =
            uint32_t(valueToInt32(call(bitmap, "getPixel32", {intToValue(x), intToValue(y)})));
    return out;
  }
  /// The line drawn into a transparent size x size bitmap with its origin at (ox, oy).
  Coverage draw(ScriptValue line, int32_t size, double ox, double oy) {
    Player& player = world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(size), intToValue(size), kTrueValue, intToValue(0)});
    ScriptValue at = make(kClass_Matrix, {n(1), n(0), n(0), n(1), n(ox), n(oy)});
    call(bitmap, "draw", {line, at});
    Coverage c;
    c.width = c.height = size;
    c.alpha.resize(size_t(size) * size_t(size));
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x)
        c.alpha[size_t(y) * size_t(size) + size_t(x)] =
            uint8_t(uint32_t(valueToInt32(call(bitmap, "getPixel32", {intToValue(x), intToValue(y)}))) >> 24);
    return c;
  }
};

// The ink of `picture` against the ink of `reference`: their ink boxes are as large within two pixels, and over the
// reference's box the two differ by little once softened by a 3 x 3 box and laid over each other at the best offset
// of at most a pixel (glyph edges fall on other fractions of a pixel once turned: the difference stays near a
// quarter of the ink). A picture turned the wrong way, or not at all, differs by about all of it.
void expectSameInk(const Coverage& picture, const Coverage& reference, const char* what) {
  const std::vector<int32_t> a = picture.inkBox(), b = reference.inkBox();
  ASSERT_GE(a[2], a[0]) << what << ": nothing drawn";
  ASSERT_GE(b[2], b[0]) << what;
  // Glyph images and outlines cover edge pixels a little differently: a pixel more on a side.
  EXPECT_NEAR(a[2] - a[0], b[2] - b[0], 2) << what;
  EXPECT_NEAR(a[3] - a[1], b[3] - b[1], 2) << what;
  auto soft = [](const Coverage& c, int32_t x, int32_t y) {
    int32_t sum = 0;
    for (int32_t v = -1; v <= 1; ++v)
      for (int32_t u = -1; u <= 1; ++u) sum += c.at(x + u, y + v);
    return sum;
  };
  int64_t best = INT64_MAX, ink = 0;
  for (int32_t y = b[1] - 1; y <= b[3] + 1; ++y)
    for (int32_t x = b[0] - 1; x <= b[2] + 1; ++x) ink += soft(reference, x, y);
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      int64_t difference = 0;
      for (int32_t y = b[1] - 1; y <= b[3] + 1; ++y)
        for (int32_t x = b[0] - 1; x <= b[2] + 1; ++x)
          difference += std::abs(soft(picture, x - b[0] + a[0] + dx, y - b[1] + a[1] + dy) - soft(reference, x, y));
      best = std::min(best, difference);
    }
  EXPECT_LT(double(best), 0.4 * double(ink)) << what;
}

// A character the element's font lacks is drawn from the fallback font that has it: an ideograph in a DejaVu Sans
// element has the ink of the same ideograph in a Noto Sans CJK element, where it was a missing-glyph box.
TEST_F(TextLineDrawingTest, ACharacterTheFontLacksIsDrawnFromAFallbackFont) {
  // The engine's own lists name fonts this host lacks: the ideographs' block group gets one it has.
  FontEngineContext* engine = fontEngineContext(nullptr);
  ASSERT_NE(engine, nullptr);
  {
    EngineLockScope lock;
    EngineStatus status = 0;
    engine->fallbackRegistry->registerScriptFont(&status, 61, engine->fallbackRegistry->internLocale(&status, ""),
                                                 u"Noto Sans CJK JP");
    ASSERT_EQ(status, 0u);
  }
  inPlayer(world.player(), [&] {
    auto ideograph = [&](const char* font) {
      ScriptValue f = make(kClass_ElementFormat, {make(kClass_FontDescription, {s(font)}), n(40)});
      return lineOf(make(kClass_TextElement, {stringToValue(core->internUtf16Chars(u"\u6C34")), f}));
    };
    const Coverage fallback = draw(ideograph("DejaVu Sans"), 64, 8, 48), own = draw(ideograph("Noto Sans CJK JP"), 64, 8, 48);
    std::vector<uint8_t> sheet = fallback.alpha;
    sheet.insert(sheet.end(), own.alpha.begin(), own.alpha.end());
    test::writeGreyPng("line_fallback_ideograph.png", 64, 128, sheet);
    expectSameInk(fallback, own, "the fallback ideograph");
  });
  // Later tests get the engine's own lists again.
  destroyFontEngineContext();
}

// Sideways and upside down, a group shows the glyphs its text shows upright, turned as its rotation says
// ("rotate270" runs up the line, "rotate90" down it), in the room the line made for it between the text around it.
TEST_F(TextLineDrawingTest, ARotatedGroupIsDrawnTurnedInItsPlace) {
  inPlayer(world.player(), [&] {
    auto text = [&](const char* t, const char* rotation = "rotate0") {
      return make(kClass_TextElement, {s(t), format(), kNullValue, s(rotation)});
    };
    Coverage upright = draw(lineOf(text("Fj1")), 120, 20, 60);
    const double before = number(get(lineOf(text("xx")), "textWidth"));
    std::vector<uint8_t> sheet;
    for (auto [rotation, quarters] : {std::pair{"rotate270", 1}, std::pair{"rotate180", 2}, std::pair{"rotate90", 3}}) {
      ScriptValue line = lineOf(group({text("xx"), text("Fj1", rotation), text("yy")}));
      const double width = number(get(line, "textWidth"));
      Coverage drawn = draw(line, 160, 20, 80);
      for (uint8_t a : drawn.alpha) sheet.push_back(uint8_t(255 - a));
      // The group alone, cut out of the line between the ink of the text before and after it.
      const double groupEnd = width - number(get(lineOf(text("yy")), "textWidth"));
      Coverage cut = drawn;
      for (int32_t y = 0; y < cut.height; ++y)
        for (int32_t x = 0; x < cut.width; ++x)
          if (x < 20 + before || x >= 20 + groupEnd) cut.alpha[size_t(y) * size_t(cut.width) + size_t(x)] = 0;
      expectSameInk(cut, upright.turned(quarters), rotation);
      // Nothing of the group spills over the text before or after it.
      const std::vector<int32_t> all = drawn.inkBox(), group = cut.inkBox();
      Coverage outside = drawn;
      for (int32_t y = group[1]; y <= group[3]; ++y)
        for (int32_t x = group[0]; x <= group[2]; ++x) outside.alpha[size_t(y) * size_t(outside.width) + size_t(x)] = 0;
      int64_t spilled = 0;
      for (int32_t y = 0; y < drawn.height; ++y)
        for (int32_t x = int32_t(20 + before); x < int32_t(20 + groupEnd); ++x) spilled += outside.at(x, y) >= 0x80;
      EXPECT_EQ(spilled, 0) << rotation;
      EXPECT_LE(all[2], 20 + width + 1) << rotation;
    }
    test::writeGreyPng("line_rotated_groups.png", 160, 160 * 3, sheet);
  });
}

// A block's lineRotation turns each of its lines about the line's origin: the same pixels as the upright line,
// turned, on the side of the origin the rotation puts them.
TEST_F(TextLineDrawingTest, ALineTurnedByItsBlockShowsItsUprightPixelsTurned) {
  inPlayer(world.player(), [&] {
    auto text = [&] { return make(kClass_TextElement, {s("Fj1"), format()}); };
    Coverage upright = draw(lineOf(text()), 160, 80, 80);
    for (auto [rotation, quarters] : {std::pair{"rotate270", 1}, std::pair{"rotate180", 2}, std::pair{"rotate90", 3}}) {
      Coverage drawn = draw(lineOf(text(), rotation), 160, 80, 80);
      expectSameInk(drawn, upright.turned(quarters), rotation);
      const std::vector<int32_t> box = drawn.inkBox();
      switch (quarters) {
        case 1: EXPECT_LT(box[3], 80 + 2) << "runs up from the origin"; break;
        case 2: EXPECT_LT(box[2], 80 + 2) << "runs left of the origin"; break;
        case 3: EXPECT_GT(box[1], 80 - 2) << "runs down from the origin"; break;
        default: break;
      }
    }
  });
}

// A paint of the CPU renderer draws the glyphs of system fonts through the platform into one device-text surface,
// upright or turned, small or large; the surface is kept while the line is painted at the same size of it (moved
// by whole pixels) and made again at another, and released with the node's render data. Hit tests and masks take
// the outlines, and a line without glyphs makes no surface. Each paint is a span of the render pass.
TEST_F(TextLineDrawingTest, SystemFontGlyphsArePaintedThroughTheLinesDeviceSurface) {
  inPlayer(world.player(), [&] {
    // The pictures a paint of `line` at `scale`, moved by (dx, dy) pixels, draws; -1 when it draws outlines.
    auto paint = [&](ScriptValue line, double scale, int32_t dx = 0, int32_t dy = 0, uint32_t mode = 0) {
      DisplayNode* node = static_cast<DisplayObject*>(valueObject(line))->node();
      TransformState state;
      TransformState::setIdentity(state, MatrixMode::Fixed16);
      // Twips to device pixels (one sub-pixel a pixel).
      FixedMatrix::set(state.matrix, 200 + dx, 200 + dy, scale / 20, 0, 0, scale / 20);
      node->setRenderCache(nullptr);
      const auto* data = dynamic_cast<const StaticTextRenderData*>(renderNode(node, state, 1, mode, false));
      return data != nullptr && data->run ? int32_t(data->run->glyphs.size()) : -1;
    };
    auto text = [&](const char* lineRotation = "rotate0") {
      return lineOf(make(kClass_TextElement, {s("Fj1"), format()}), lineRotation);
    };
    auto surfaceOf = [&](ScriptValue line) {
      return textengine::api::deviceTextSurfaceOf(static_cast<DisplayObject*>(valueObject(line))->node());
    };
    // A telemetry session that captures display objects hears of each paint, with the line's place on the device;
    // one that does not hears nothing.
    static test::RecordingTelemetry* recording = nullptr;
    test::RecordingTelemetry session(true), plain(false);
    recording = &plain;
    setTelemetrySessionLookup([]() -> TelemetrySession* { return recording; });
    ScriptValue line = text();
    DisplayNode* node = static_cast<DisplayObject*>(valueObject(line))->node();
    node->setDeviceBounds(SRECT{200, 1400, 100, 700});
    EXPECT_EQ(paint(line, 1), 1);
    EXPECT_EQ(plain.names(), std::vector<std::string>{});
    recording = &session;
    node->setFlags(nodeflag::kModified);  // as the change pass marks a line that changed
    EXPECT_EQ(paint(line, 1), 1);
    node->clearFlags(nodeflag::kModified);
    setTelemetrySessionLookup(nullptr);
    ASSERT_EQ(session.names(), std::vector<std::string>{".rend.update.object.text"});
    EXPECT_EQ(session.sent[0].area, (SRECT{200, 1400, 100, 700}));
    EXPECT_LT(session.sent[0].start, session.sent[0].end);
    // The region names the line's class and its instance; its bounds are sub-pixels, one a pixel here.
    EXPECT_EQ(session.sent[0].symbol, "TextLine");
    EXPECT_EQ(session.sent[0].instance, node->name());
    EXPECT_EQ(session.sent[0].divisor, 1);
    EXPECT_TRUE(session.sent[0].modified);
    const void* surface = surfaceOf(line);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(paint(line, 1, 3, 7), 1);
    EXPECT_EQ(surfaceOf(line), surface) << "moved by whole pixels, the same size";
    EXPECT_EQ(paint(line, 6), 1);
    EXPECT_NE(surfaceOf(line), surface);
    EXPECT_EQ(paint(text("rotate90"), 1), 1);
    EXPECT_EQ(paint(line, 1, 0, 0, rendermode::kGeometryOnly), -1);
    // Released with the node's render data.
    static_cast<DisplayObject*>(valueObject(line))->node()->releaseRenderData(false);
    EXPECT_EQ(surfaceOf(line), nullptr);

    ScriptValue shape = make(kClass_Shape);
    ScriptValue graphicOnly = lineOf(make(kClass_GraphicElement, {shape, n(30), n(10), format()}));
    EXPECT_EQ(paint(graphicOnly, 1), -1);
    EXPECT_EQ(surfaceOf(graphicOnly), nullptr);
  });
}

// The device-text picture covers only what the pass draws of the line: a line far larger than the target (more
// pixels than a picture may have) is drawn through the platform in the part the clip shows, with the pixels the
// whole picture has there. The render data serves later passes that draw no more of the line; one that draws more
// paints again, and a pass with no clip (a draw into a bitmap) the whole line.
TEST_F(TextLineDrawingTest, TheDeviceTextPictureIsCutToThePassClip) {
  inPlayer(world.player(), [&] {
    ScriptValue line = lineOf(make(kClass_TextElement, {s("Fj1"), format()}));
    DisplayNode* node = static_cast<DisplayObject*>(valueObject(line))->node();
    // The line's twips to device pixels: `scale` pixels a line pixel, its origin at (ox, oy).
    // A pass's context over a target of 1024 x 1024 pixels, cut to `clip`.
    std::unique_ptr<CpuBitmapSurface> surface = CpuBitmapSurface::create(1024, 1024, kPixelPremultiplied32);
    ASSERT_TRUE(surface && surface->ensurePixels());
    RenderContext context;
    auto paint = [&](double scale, double ox, double oy, const SRECT* clip) {
      TransformState state;
      TransformState::setIdentity(state, MatrixMode::Fixed16);
      FixedMatrix::set(state.matrix, int32_t(ox), int32_t(oy), scale / 20, 0, 0, scale / 20);
      if (clip != nullptr) context.setTarget(surface.get(), clip, 1);
      return dynamic_cast<const StaticTextRenderData*>(
          renderNode(node, state, 1, 0, false, nullptr, clip != nullptr ? &context : nullptr));
    };
    auto entry = [](const StaticTextRenderData* d) { return d != nullptr && d->run ? &d->run->glyphs[0] : nullptr; };
    // 1. At 3 pixels a line pixel: the whole picture, and the same picture cut to a clip over its middle.
    node->setRenderCache(nullptr);
    const StaticTextRenderData* whole = paint(3, 300, 300, nullptr);
    ASSERT_NE(entry(whole), nullptr);
    const GlyphEntry w = *entry(whole);
    const std::vector<uint32_t> wholePixels = whole->devicePixels;
    const SRECT clip{w.x0 + 20, w.x0 + 90, w.y0 + 10, w.y0 + 50};
    node->setRenderCache(nullptr);
    const StaticTextRenderData* cut = paint(3, 300, 300, &clip);
    ASSERT_NE(entry(cut), nullptr);
    const GlyphEntry c = *entry(cut);
    EXPECT_EQ(c.x0, clip.xmin);
    EXPECT_EQ(c.y0, clip.ymin);
    EXPECT_EQ(c.image.width, 70);
    EXPECT_EQ(c.image.height, 40);
    int64_t ink = 0;
    for (int32_t y = 0; y < c.image.height; ++y)
      for (int32_t x = 0; x < c.image.width; ++x) {
        const uint32_t p = cut->devicePixels[size_t(y) * size_t(c.image.width) + size_t(x)];
        ink += p >> 24;
        ASSERT_EQ(p, wholePixels[size_t(y + 10) * size_t(w.image.width) + size_t(x + 20)]) << x << "," << y;
      }
    EXPECT_GT(ink, 0);
    const uint64_t serial = cut->serial;
    // 2. A pass inside the cut reuses it; one reaching past it, or with no clip, paints again.
    const SRECT inside{clip.xmin + 5, clip.xmax - 5, clip.ymin, clip.ymax};
    EXPECT_EQ(paint(3, 300, 300, &inside)->serial, serial);
    const SRECT past{clip.xmin, clip.xmax + 30, clip.ymin, clip.ymax};
    const StaticTextRenderData* wider = paint(3, 300, 300, &past);
    EXPECT_NE(wider->serial, serial);
    EXPECT_EQ(entry(wider)->image.width, 100);
    EXPECT_EQ(entry(paint(3, 300, 300, nullptr))->image.width, w.image.width);
    // 3. A longer line at 70 pixels a line pixel is some 10,000 pixels wide: past what one picture may hold, so
    // only the part a 200 x 100 target shows is drawn through the platform (it drew outlines before). The target is
    // put over a pixel deep inside the ink of the same line's whole picture at 3.
    ScriptValue longer = lineOf(make(kClass_TextElement, {s("Fj1 Fj1 Fj1"), format()}));
    node = static_cast<DisplayObject*>(valueObject(longer))->node();
    const StaticTextRenderData* small = paint(3, 300, 300, nullptr);
    ASSERT_NE(entry(small), nullptr);
    const GlyphEntry e = *entry(small);
    int32_t px = -1, py = -1;
    for (int32_t y = 2; y + 2 < e.image.height && px < 0; ++y)
      for (int32_t x = 2; x + 2 < e.image.width && px < 0; ++x) {
        bool deep = true;
        for (int32_t v = -2; v <= 2; ++v)
          for (int32_t u = -2; u <= 2; ++u)
            deep = deep && (small->devicePixels[size_t(y + v) * size_t(e.image.width) + size_t(x + u)] >> 24) == 0xFF;
        if (deep) px = x, py = y;
      }
    ASSERT_GE(px, 0);
    // That pixel's centre in line pixels, then on the target's middle.
    const double lx = (e.x0 + px + 0.5 - 300) / 3, ly = (e.y0 + py + 0.5 - 300) / 3;
    const double hx = 100 - 70 * lx, hy = 50 - 70 * ly;
    node->setRenderCache(nullptr);
    EXPECT_EQ(paint(70, hx, hy, nullptr), nullptr) << "without a clip: outlines";
    const SRECT target{0, 200, 0, 100};
    const StaticTextRenderData* huge = paint(70, hx, hy, &target);
    ASSERT_NE(entry(huge), nullptr);
    EXPECT_EQ(entry(huge)->image.width, 200);
    EXPECT_EQ(entry(huge)->image.height, 100);
    std::vector<uint8_t> picture;
    for (uint32_t p : huge->devicePixels) picture.push_back(uint8_t(255 - (p >> 24)));
    test::writeGreyPng("line_device_text_cut.png", 200, 100, picture);
    EXPECT_EQ(huge->devicePixels[size_t(50) * 200 + 100] >> 24, 0xFFu);
    // A pass that shows none of the line draws no picture.
    node->setRenderCache(nullptr);
    const SRECT away{900, 1000, 900, 1000};
    EXPECT_EQ(paint(3, 300, 300, &away), nullptr);
    const auto* none = dynamic_cast<const StaticTextRenderData*>(node->renderCache());
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->run->glyphs.empty());
    EXPECT_NE(paint(3, 300, 300, &clip), nullptr) << "a pass that shows it paints it";
  });
}

// The device-text surface has an owner record with the render cache of the pass that paints it (category 13): the
// cache counts its bytes, and gives it back when the line has not painted it for 300 frames or when the cache is
// emptied, while the line shows on from its render data; its next paint makes and accounts a surface again, and
// the record goes with the node's render data. The line's memory size counts what its node holds to draw it.
TEST_F(TextLineDrawingTest, TheDeviceTextSurfaceIsAccountedWithTheRenderCache) {
  inPlayer(world.player(), [&] {
    ScriptValue line = lineOf(make(kClass_TextElement, {s("Fj1"), format()}));
    auto* object = static_cast<textengine::api::TextLineObject*>(valueObject(line));
    DisplayNode* node = object->node();
    std::unique_ptr<CpuBitmapSurface> surface = CpuBitmapSurface::create(512, 512, kPixelPremultiplied32);
    ASSERT_TRUE(surface && surface->ensurePixels());
    auto cache = std::make_shared<RenderCacheManager>();
    RenderContext context;
    context.setTarget(surface.get(), nullptr, 1);
    context.cacheManager = cache;
    auto paint = [&](double scale) {
      TransformState state;
      TransformState::setIdentity(state, MatrixMode::Fixed16);
      FixedMatrix::set(state.matrix, 100, 200, scale / 20, 0, 0, scale / 20);
      return renderNode(node, state, 1, 0, false, nullptr, &context);
    };
    constexpr int32_t kText = 13;
    const size_t bare = object->memorySize();
    ASSERT_NE(paint(2), nullptr);
    const bitmap::BitmapSurface* first = textengine::api::deviceTextSurfaceOf(node);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache->categoryItems(kText), 1);
    EXPECT_EQ(cache->categoryBytes(kText), first->byteSize());
    // The surface and the render data's copy of its pixels.
    EXPECT_EQ(object->memorySize(), bare + size_t(first->byteSize()) +
                                        size_t(first->width()) * size_t(first->height()) * sizeof(uint32_t));
    // Painted at another size: one record, of the new surface.
    node->setRenderCache(nullptr);
    ASSERT_NE(paint(3), nullptr);
    const bitmap::BitmapSurface* second = textengine::api::deviceTextSurfaceOf(node);
    EXPECT_EQ(cache->categoryItems(kText), 1);
    EXPECT_EQ(cache->categoryBytes(kText), second->byteSize());
    // Unpainted for 300 frames: given back, the line still drawn from its render data.
    for (int32_t i = 0; i <= 300; ++i) cache->tick();
    EXPECT_EQ(textengine::api::deviceTextSurfaceOf(node), nullptr);
    EXPECT_EQ(cache->categoryItems(kText), 0);
    EXPECT_EQ(cache->categoryBytes(kText), 0);
    const auto* kept = dynamic_cast<const StaticTextRenderData*>(node->renderCache());
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->devicePixels.empty());
    // The next paint makes a surface again; emptying the cache gives it back at once.
    node->setRenderCache(nullptr);
    ASSERT_NE(paint(3), nullptr);
    EXPECT_NE(textengine::api::deviceTextSurfaceOf(node), nullptr);
    EXPECT_EQ(cache->categoryItems(kText), 1);
    EXPECT_GT(cache->evictOlderThan(0xFFFFFFFFu), 0);
    EXPECT_EQ(textengine::api::deviceTextSurfaceOf(node), nullptr);
    // A record made again leaves the cache with the node's render data, even when the cache's last holder is gone.
    node->setRenderCache(nullptr);
    ASSERT_NE(paint(3), nullptr);
    EXPECT_EQ(cache->categoryItems(kText), 1);
    node->releaseRenderData(false);
    EXPECT_EQ(cache->categoryItems(kText), 0);
    EXPECT_EQ(object->memorySize(), bare);
    ASSERT_NE(paint(3), nullptr);
    context.cacheManager = nullptr;
    cache.reset();
    node->releaseRenderData(false);
  });
}

// A system font asked for in italic that has no italic face of its own is leaned by the platform's glyph runs: the
// ink of its upright stems moves right by a fifth of a pixel for each pixel up, upright or in a line turned by its
// block; a face that is italic (or an upright request) is drawn as it is.
TEST_F(TextLineDrawingTest, SystemFontsAskedForInItalicWithoutAnItalicFaceAreLeaned) {
  inPlayer(world.player(), [&] {
    auto line = [&](const char* font, const char* posture, const char* lineRotation = "rotate0") {
      ScriptValue f = make(kClass_ElementFormat,
                           {make(kClass_FontDescription, {s(font), s("normal"), s(posture)}), n(48)});
      return lineOf(make(kClass_TextElement, {s("lll"), f}), lineRotation);
    };
    auto slant = [&](ScriptValue l, int32_t quarters = 0) {
      const Coverage c = draw(l, 160, 80, 80).turned(quarters);
      return test::inkSlant(c.alpha, c.width, c.height);
    };
    // This family has no italic face.
    EXPECT_NEAR(slant(line("WenQuanYi Micro Hei", "normal")), 0, 0.03);
    const Coverage leaned = draw(line("WenQuanYi Micro Hei", "italic", "rotate0"), 160, 80, 80);
    std::vector<uint8_t> picture;
    for (uint8_t a : leaned.alpha) picture.push_back(uint8_t(255 - a));
    test::writeGreyPng("line_system_font_leaned.png", leaned.width, leaned.height, picture);
    EXPECT_NEAR(test::inkSlant(leaned.alpha, leaned.width, leaned.height), 0.2, 0.04);
    // Turned a quarter clockwise by its block: leaned the same way along the line.
    EXPECT_NEAR(slant(line("WenQuanYi Micro Hei", "italic", "rotate90"), 1), 0.2, 0.04);
    // DejaVu Sans has an oblique face of its own, drawn as it is (its own slant, not leaned again).
    const double oblique = slant(line("DejaVu Sans", "italic"));
    EXPECT_GT(oblique, 0.12);
    EXPECT_LT(oblique, 0.26);
  });
}

// The atoms of a sideways group answer where the group shows them: their boxes lie in the group's room, one above
// the other in the order the group runs ("rotate270" upwards), and a point inside a box finds its atom. In a line
// turned by its block the boxes turn with it.
TEST_F(TextLineDrawingTest, AtomsOfATurnedGroupOrLineAreWhereTheyAreShown) {
  inPlayer(world.player(), [&] {
    auto text = [&](const char* t, const char* rotation = "rotate0") {
      return make(kClass_TextElement, {s(t), format(), kNullValue, s(rotation)});
    };
    auto box = [&](ScriptValue line, int32_t charIndex) {
      ScriptValue r = call(line, "getAtomBounds", {call(line, "getAtomIndexAtCharIndex", {intToValue(charIndex)})});
      return std::vector<double>{number(get(r, "x")), number(get(r, "y")), number(get(r, "width")),
                                 number(get(r, "height"))};
    };
    // Off the stage, the line's space is the stage's.
    ScriptValue line = lineOf(group({text("xx"), text("Fj1", "rotate270"), text("yy")}));
    const double before = number(get(lineOf(text("xx")), "textWidth"));
    const double groupEnd = number(get(line, "textWidth")) - number(get(lineOf(text("yy")), "textWidth"));
    double lastTop = 1e9;
    for (int32_t c = 2; c < 5; ++c) {
      const std::vector<double> b = box(line, c);
      EXPECT_GE(b[0], before - 0.01) << c;
      EXPECT_LE(b[0] + b[2], groupEnd + 0.01) << c;
      EXPECT_LE(b[1] + b[3], lastTop + 0.01) << c << " runs up";
      lastTop = b[1];
      const ScriptValue found =
          call(line, "getAtomIndexAtPoint", {n(b[0] + b[2] / 2), n(b[1] + b[3] / 2)});
      EXPECT_EQ(valueToInt32(found), valueToInt32(call(line, "getAtomIndexAtCharIndex", {intToValue(c)}))) << c;
    }
    // A line turned a quarter clockwise: its first atom's box lies below the origin, as wide as the line is tall.
    ScriptValue upright = lineOf(text("Fj1"));
    ScriptValue turned = lineOf(text("Fj1"), "rotate90");
    const std::vector<double> a = box(upright, 0), b = box(turned, 0);
    EXPECT_NEAR(b[2], a[3], 0.01);
    EXPECT_NEAR(b[3], a[2], 0.01);
    EXPECT_NEAR(b[1], a[0], 0.01);
  });
}

// A graphic element turned by its own textRotation is drawn turned in the room the line made for it: its box
// between the text before and after it, standing on the baseline, its start where the turn puts it ("rotate90"
// runs down the line, "rotate270" up it, as turned text does).
TEST_F(TextLineDrawingTest, ARotatedGraphicIsDrawnTurnedInItsRoom) {
  inPlayer(world.player(), [&] {
    // A 40 x 10 red bar whose first 8 pixels are blue.
    auto bar = [&](const char* rotation) {
      ScriptValue shape = make(kClass_Shape);
      ScriptValue g = get(shape, "graphics");
      call(g, "beginFill", {intToValue(0xFF0000)});
      call(g, "drawRect", {n(8), n(0), n(32), n(10)});
      call(g, "endFill");
      call(g, "beginFill", {intToValue(0x0000FF)});
      call(g, "drawRect", {n(0), n(0), n(8), n(10)});
      call(g, "endFill");
      return make(kClass_GraphicElement, {shape, n(40), n(10), format(), kNullValue, s(rotation)});
    };
    auto text = [&](const char* t) { return make(kClass_TextElement, {s(t), format()}); };
    const double before = number(get(lineOf(text("xx")), "textWidth"));
    constexpr int32_t kSize = 160, kX = 20, kY = 100;
    struct Row {
      const char* rotation;
      int32_t along, tall;   // the box's extent along the line and above the baseline
      int32_t blueX, blueY;  // where the blue end lies in the box: 0 first, 1 last, -1 all along
    };
    std::vector<uint8_t> sheet;
    for (const Row& row : {Row{"rotate0", 40, 10, 0, -1}, Row{"rotate90", 10, 40, -1, 0},
                           Row{"rotate180", 40, 10, 1, -1}, Row{"rotate270", 10, 40, -1, 1}}) {
      SCOPED_TRACE(row.rotation);
      const std::vector<uint32_t> px = drawPixels(lineOf(group({text("xx"), bar(row.rotation), text("yy")})), kSize,
                                                  kX, kY);
      // The boxes of the red and the blue pixels (at least half covered; the box stands on a fraction of a
      // pixel), and the pixels of text inside the graphic's room.
      int32_t l = kSize, t = kSize, r = -1, b = -1, bl = kSize, bt = kSize, br = -1, bb = -1, textInside = 0;
      const double x0 = kX + before;
      const int32_t y0 = kY - row.tall;
      for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
          const uint32_t p = px[size_t(y) * kSize + size_t(x)];
          const uint32_t a = p >> 24, red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
          const bool isRed = a >= 0x80 && red > 2 * (green + blue), isBlue = a >= 0x80 && blue > 2 * (green + red);
          if (isRed || isBlue) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
          if (isBlue) bl = std::min(bl, x), br = std::max(br, x), bt = std::min(bt, y), bb = std::max(bb, y);
          const bool inRoom = x >= x0 + 1 && x + 1 < x0 + row.along - 1 && y >= y0 + 1 && y < kY - 1;
          // Text is grey; the bar's pixels, purple where red meets blue, hold no green.
          const bool grey = std::max({red, green, blue}) - std::min({red, green, blue}) < 0x20;
          if (inRoom && a >= 0x80 && grey) ++textInside;
        }
      EXPECT_NEAR(l, x0, 1);
      EXPECT_NEAR(r + 1, x0 + row.along, 1);
      EXPECT_EQ(t, y0);
      EXPECT_EQ(b, kY - 1);
      EXPECT_EQ(textInside, 0);
      // The blue end: 8 pixels of the bar's 40, at the end the turn puts first.
      const double blueLeft = row.blueX == 1 ? x0 + row.along - 8 : x0;
      const double blueRight = row.blueX == 0 ? x0 + 8 : x0 + row.along;
      const int32_t blueTop = row.blueY == 1 ? kY - 8 : y0;
      const int32_t blueBottom = row.blueY == 0 ? y0 + 8 : kY;
      EXPECT_NEAR(bl, blueLeft, 1);
      EXPECT_NEAR(br + 1, blueRight, 1);
      EXPECT_EQ(bt, blueTop);
      EXPECT_EQ(bb + 1, blueBottom);
      // For the eye: text black, red mid grey, blue dark grey, on white.
      for (uint32_t p : px) {
        const uint32_t a = p >> 24;
        sheet.push_back(p == 0xFFFF0000u ? 150 : p == 0xFF0000FFu ? 60 : uint8_t(255 - a));
      }
    }
    test::writeGreyPng("line_rotated_graphics.png", kSize, kSize * 4, sheet);
  });
}

// An inline graphic stands on its own baseline: a baseline shift moves it down (and the line's descent with it),
// as it moves text; in a group turned a quarter it is turned with the group and stays in the group's room.
TEST_F(TextLineDrawingTest, InlineGraphicsFollowTheirBaselineAndTheirGroup) {
  inPlayer(world.player(), [&] {
    auto graphicIn = [&](ScriptValue fmt) {
      ScriptValue shape = make(kClass_Shape);
      ScriptValue g = get(shape, "graphics");
      call(g, "beginFill", {intToValue(0xFF0000)});
      call(g, "drawRect", {n(0), n(0), n(30), n(10)});
      call(g, "endFill");
      ScriptValue element = make(kClass_GraphicElement, {shape, n(30), n(10), fmt});
      return std::pair{element, shape};
    };
    auto [plain, plainShape] = graphicIn(format());
    ScriptValue line = lineOf(plain);
    const double plainY = number(get(get(plainShape, "parent"), "y"));
    EXPECT_NEAR(plainY, -10, 0.01);
    EXPECT_NEAR(number(get(line, "totalAscent")), 10, 0.01);
    ScriptValue shifted = format();
    set(shifted, "baselineShift", n(6));
    auto [low, lowShape] = graphicIn(shifted);
    line = lineOf(low);
    EXPECT_NEAR(number(get(get(lowShape, "parent"), "y")), plainY + 6, 0.01);
    EXPECT_NEAR(number(get(line, "totalDescent")), 6, 0.01);

    // Sideways in a group after some text: turned a quarter anticlockwise, between the text before and the
    // group's end.
    auto [inside, insideShape] = graphicIn(format());
    ScriptValue turned = make(kClass_GroupElement, {elements({inside}), format(), kNullValue, s("rotate270")});
    ScriptValue before = make(kClass_TextElement, {s("xx"), format()});
    line = lineOf(group({before, turned}));
    const double start = number(get(lineOf(make(kClass_TextElement, {s("xx"), format()})), "textWidth"));
    const double width = number(get(line, "textWidth"));
    ScriptValue holder = get(insideShape, "parent");
    EXPECT_NEAR(number(get(holder, "rotation")), -90, 0.01);
    ScriptValue bounds = call(insideShape, "getBounds", {line});
    EXPECT_NEAR(number(get(bounds, "width")), 10, 0.01);
    EXPECT_NEAR(number(get(bounds, "height")), 30, 0.01);
    EXPECT_GE(number(get(bounds, "x")), start - 0.01);
    EXPECT_LE(number(get(bounds, "x")) + 10, width + 0.01);
  });
}

}  // namespace
}  // namespace qz
