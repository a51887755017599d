// Text lines on a main stage drawn by both frame drivers: the CPU paint, then the GPU paint of the same tree,
// compared pixel by pixel. On the GPU a line's glyph images come from the glyph atlas and the picture of its system
// fonts' glyphs (its device-text surface) is a texture of its own, uploaded once for each picture the line paints:
// no picture of the CPU's paint of the line is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "display/render/GpuTreePaint.h"
#include "display/text/MovieCode.h"
#include "display/text/engine/CffFontMovie.h"
#include "display/text/engine/ContentElements.h"
#include "display/text/engine/TextLineObject.h"
#include "player/PlayerVmCore.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlyphAtlas.h"
#include "render/gl/RendererStage.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace gpulines {
namespace {

using namespace abc_apilib;
using Frame = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

constexpr int32_t kStageW = 240, kStageH = 100;

struct LineStage : test::StageWorld {
  LineStage() : StageWorld(test::cffFontMovie(test::kWholeHeros, kStageW, kStageH), kStageW, kStageH) {}
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue n(double v) { return doubleToValue(core(), v); }
  ScriptValue text(const char* t, const char* font, const char* lookup, uint32_t colour) {
    ScriptValue f = make(kClass_ElementFormat, {make(kClass_FontDescription, {s(font), s("normal"), s("normal"),
                                                                               s(lookup)}),
                                                n(22), intToValue(int32_t(colour))});
    return make(kClass_TextElement, {s(t), f});
  }
  ScriptValue device(const char* t, uint32_t colour = 0x203080) { return text(t, "DejaVu Sans", "device", colour); }
  ScriptValue cff(const char* t, uint32_t colour = 0x102010) { return text(t, "Heros", "embeddedCFF", colour); }
  /// A line of `content` placed on the root at (x, y), turned as `rotation` says.
  ScriptValue place(ScriptValue content, double x, double y, const char* rotation = "rotate0") {
    ScriptValue block = make(kClass_TextBlock, {content});
    set(block, "lineRotation", s(rotation));
    ScriptValue line = call(block, "createTextLine");
    set(line, "x", n(x));
    set(line, "y", n(y));
    call(object(stage->rootNode()), "addChild", {line});
    return line;
  }
};

class GpuTextLineFrames : public gl::rtest::RendererWorld {
 protected:
  void SetUp() override { openWorld(kStageW, kStageH); }
  void TearDown() override { closeWorld(); }
  Frame gpuFrame(LineStage& w) {
    EXPECT_EQ(drawGpuStageFrame(w.stage->playerStage(), w.stage->tree(), *renderer, frame.get(), true),
              GpuFrameResult::kDrawn);
    return framePixels(kStageW, kStageH);
  }
  static int apart(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    return d;
  }
};

// Lines in a system font, in the movie's CFF font (the font engine's images, ligatures and all; advanced
// anti-aliasing's, turned), and both in one line drawn half transparent: the GPU's frame is the CPU's within a few levels, from one texture a line with
// system fonts and the atlas's glyphs. A frame drawn again uploads nothing; a line moved paints a new picture.
TEST_F(GpuTextLineFrames, LinesDrawTheFrameTheCpuPaintDraws) {
  if (!worldReady()) return;
  LineStage w;
  w.tick();
  ScriptValue half = kNullValue;
  test::Thrown t = test::asMovie(w, [&] {
    auto mixed = [&] {
      return w.make(kClass_GroupElement,
                    {test::contentElementVector(w.top(), {w.cff("Mix "), w.device("ed 7", 0xA02020)})});
    };
    w.place(w.device("Device 12+3"), 8, 24);
    // The upright line with the font engine's images, the turned one with advanced anti-aliasing's.
    ScriptValue normal = w.place(w.cff("Heros fifl 25"), 8, 54);
    ScriptValue turned = w.place(w.cff("Up 9"), 226, 60, "rotate270");
    static_cast<textengine::api::TextLineObject*>(valueObject(normal))->glyphPaths = false;
    static_cast<textengine::api::TextLineObject*>(valueObject(turned))->glyphPaths = true;
    w.place(mixed(), 8, 86);
    half = w.place(mixed(), 130, 86);
    w.set(half, "alpha", w.n(0.6));
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  w.tick();
  const Frame cpu = w.pixels;
  gl::BitmapTextureCache& textures = renderer->bitmapTextures();
  const Frame gpu = gpuFrame(w);
  rastertest::writeSideBySidePng(cpu, gpu, kStageW, kStageH, "gpu_text_lines");
  int64_t far = 0, ink = 0;
  int worst = 0;
  for (size_t i = 0; i < cpu.size(); ++i) {
    const int d = apart(cpu[i], gpu[i]);
    worst = std::max(worst, d);
    far += d > 8;
    ink += apart(cpu[i], 0xFFFFFFFFu);
  }
  std::printf("[ frame    ] text lines: worst %d, %lld pixels more than 8 apart\n", worst, static_cast<long long>(far));
  ASSERT_GT(ink, 0);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, int64_t(cpu.size() / 200));
  // One texture for each line with system fonts (three), none for the line in the CFF font alone; every glyph of
  // the CFF font from the atlas, each line's as strips of its run (four lines hold such glyphs).
  EXPECT_EQ(textures.textureCount(), 3u);
  EXPECT_EQ(textures.uploads(), 3u);
  EXPECT_GE(renderer->glyphAtlas().stripRunCount(), 4u);
  EXPECT_GE(renderer->glyphAtlas().glyphCount(), 4u);
  // Drawn again unchanged: the same frame from the same textures.
  EXPECT_EQ(gpuFrame(w), gpu);
  EXPECT_EQ(textures.uploads(), 3u);
  // Moved: its picture painted again and uploaded once, where the CPU draws it.
  t = test::asMovie(w, [&] { w.set(half, "y", w.n(80)); });
  ASSERT_FALSE(t.thrown) << t.valueText;
  w.tick();
  const Frame movedCpu = w.pixels;
  const Frame moved = gpuFrame(w);
  EXPECT_EQ(textures.uploads(), 4u);
  worst = 0;
  for (size_t i = 0; i < cpu.size(); ++i) worst = std::max(worst, apart(movedCpu[i], moved[i]));
  EXPECT_LE(worst, 24);
  EXPECT_NE(moved, gpu);
  destroyFontEngineContext();
}

// Lines in a sprite cached as a bitmap and in one under a blur: on both drivers their embedded glyphs are outlines
// drawn into the sprite's surface (no glyph of theirs comes from the atlas), their system fonts' glyphs the
// platform's picture (a line of both kinds draws through a picture of the CPU's paint), and the GPU's frame is the
// CPU's within a few levels, the blurred sprite's half too: a blur of 2 at scale 1 is the CPU's box of two pixels
// (three taps on the GPU), not drawn unblurred.
TEST_F(GpuTextLineFrames, LinesInCachedOrFilteredSurfacesDrawTheirOutlines) {
  if (!worldReady()) return;
  LineStage w;
  w.tick();
  test::Thrown t = test::asMovie(w, [&] {
    const char* effects[] = {"cacheAsBitmap", "blur"};
    for (int32_t i = 0; i < 2; ++i) {
      ScriptValue holder = w.make(kClass_Sprite);
      if (i == 0) {
        w.set(holder, "cacheAsBitmap", kTrueValue);
      } else {
        ClassClosure* array = w.top()->builtinClass(builtinClassIndex(BuiltinClass::Array));
        ScriptValue argv[1] = {objectToValue(array)};
        ScriptValue list = array->construct(0, argv);
        w.call(list, "push", {w.make(kClass_BlurFilter, {w.n(2), w.n(2)})});
        w.set(holder, "filters", list);
      }
      w.call(w.object(w.stage->rootNode()), "addChild", {holder});
      SCOPED_TRACE(effects[i]);
      ScriptValue mixed =
          w.make(kClass_GroupElement, {test::contentElementVector(w.top(), {w.cff("Mix "), w.device("ed 7", 0xA02020)})});
      for (auto [content, y] : {std::pair{w.cff("Heros fifl 25"), 24.0}, std::pair{w.device("Device 7"), 46.0},
                                std::pair{mixed, 70.0}}) {
        ScriptValue line = w.call(w.make(kClass_TextBlock, {content}), "createTextLine");
        static_cast<textengine::api::TextLineObject*>(valueObject(line))->glyphPaths = true;
        w.set(line, "x", w.n(8 + 118 * i));
        w.set(line, "y", w.n(y));
        w.call(holder, "addChild", {line});
      }
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  w.tick();
  const Frame cpu = w.pixels;
  const Frame gpu = gpuFrame(w);
  rastertest::writeSideBySidePng(cpu, gpu, kStageW, kStageH, "gpu_text_lines_in_surfaces");
  int64_t far = 0, ink = 0;
  int worst = 0;
  for (int32_t y = 0; y < kStageH; ++y)
    for (int32_t x = 0; x < kStageW; ++x) {
      const size_t i = size_t(y) * kStageW + size_t(x);
      const int d = apart(cpu[i], gpu[i]);
      worst = std::max(worst, d);
      far += d > 8;
      ink += apart(cpu[i], 0xFFFFFFFFu);
    }
  std::printf("[ frame    ] lines in a cached and a blurred sprite: worst %d, %lld pixels more than 8 apart\n", worst,
              static_cast<long long>(far));
  ASSERT_GT(ink, 0);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, int64_t(kStageW * kStageH / 200));
  EXPECT_EQ(renderer->glyphAtlas().glyphCount(), 0u);
  destroyFontEngineContext();
}

}  // namespace
}  // namespace gpulines
}  // namespace qz
