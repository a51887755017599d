// Text fields of an embedded font drawn by both frame drivers over one
// stage: the CPU paint, then the GPU paint of the same tree, compared pixel
// by pixel. On the GPU the field's background, border, selection, caret and
// underlines are solid fills, its glyph images come from the atlas and its
// outline glyphs are meshes of their shapes: no picture of the CPU's paint
// is made for it.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "display/api/DisplayTree.h"
#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/StageTreeNodes.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/DeviceTextCache.h"
#include "render/gl/GlyphAtlas.h"
#include "render/gl/MeshCache.h"
#include "render/gl/RendererStage.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

namespace qz {
namespace gpufields {
namespace {

using swf::Matrix;
using Frame = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

constexpr int32_t kW = test::StageScene::kW, kH = test::StageScene::kH;
constexpr uint16_t kReadOnly = 0x0008, kMultiline = 0x0020, kBorder = 0x0800, kHtml = 0x0200;

const swf::FontSource& dejaVu() {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  return source;
}

// One field of the case's kind, placed on the stage.
struct FieldCase {
  const char* name;
  uint16_t flags;          ///< DefineEditText flags beside embedded fonts.
  const char* text;
  bool advanced;           ///< Advanced anti-aliasing in the movie's text settings.
  Matrix matrix;
  std::function<void(TextFieldCore&)> prepare;  ///< Selection, focus, colours.
  int worst;               ///< Worst channel difference allowed beyond a pixel (hairlines and
                           ///< outlines are sampled once a pixel on the GPU).
  double farShare;         ///< Share of pixels allowed more than 8 apart.
  bool outlines = false;   ///< Its glyphs are outlines on both drivers.
  bool tinted = false;     ///< Placed with a colour transform.
  bool device = false;     ///< Drawn with the platform's fonts (DejaVu Sans through fontconfig).
  /// Worst difference of the frames averaged over 3 x 3 pixels: the check of a turned field, whose fills
  /// step on the GPU where the CPU's edges are smooth.
  int smoothed = 255;
};

// `fontFlags` are added to the font's flags.
test::SwfBuilder movieOf(const FieldCase& c, uint8_t fontFlags = 0) {
  test::SwfBuilder swf(10);
  std::vector<uint8_t> font = swf::defineFontBody(1, dejaVu(), swf::FontTagOptions{});
  font[2] |= fontFlags;  // after the id
  swf.tags.tag(75, font);
  swf::EditText e;
  e.id = 2;
  e.bounds = swf::Rect{0, 2600, 0, (c.flags & kMultiline) ? 1000 : 520};
  e.flags = uint16_t((c.device ? 0 : 0x0100) | c.flags);
  if (!c.device) e.fontId = 1;
  e.fontHeight = 320;
  e.color = swf::Rgba{20, 40, 160, 255};
  e.text = c.text;
  swf.tags.defineEditText(e);
  // Advanced anti-aliasing with pixel grid fitting, or normal anti-aliasing.
  swf.tags.tag(74, std::vector<uint8_t>{2, 0, uint8_t(c.advanced ? 1 << 6 | 1 << 3 : 0), 0, 0, 0, 0, 0, 0, 0, 0, 0});
  swf::Place place{.depth = 1, .characterId = 2, .matrix = c.matrix};
  if (c.tinted) place.colorTransform = swf::ColorTransform{.hasMult = true, .mult = {256, 96, 160, 200}};
  swf.tags.placeObject2(place);
  swf.tags.showFrame();
  return swf;
}

Matrix at(int32_t x, int32_t y) { return Matrix::translate(x, y); }

std::vector<FieldCase> fieldCases() {
  auto focused = [](int64_t from, int64_t to) {
    return [=](TextFieldCore& f) {
      f.hasFocus = true;
      f.selectionStart = from;
      f.selectionEnd = to;
    };
  };
  std::vector<FieldCase> out;
  out.push_back({"backgroundBorder", kReadOnly | kBorder, "12+34=46", true, at(300, 300),
                 [](TextFieldCore& f) {
                   f.backgroundColor = 0xFFE8F0C0;
                   f.borderColor = 0xFFB02020;
                 },
                 24, 0.01});
  out.push_back({"selection", kReadOnly | kMultiline | kBorder, "7+8=15\r9-3=6", true, at(300, 200),
                 focused(2, 10), 24, 0.01});
  out.push_back({"caret", kMultiline, "5+5=10\r4+4=8", true, at(300, 200), focused(3, 3), 64, 0.01});
  out.push_back({"underline", kReadOnly | kHtml, "<u>12</u> + <u>30</u>", true, at(300, 300), nullptr, 64, 0.01});
  // Tinted by its placement: the rectangles and glyphs through the colour transform.
  out.push_back({"tinted", kReadOnly | kBorder, "12+34=46", true, at(300, 300), focused(0, 3), 24, 0.01, false,
                 true});
  // A skewed field: both drivers fill its glyphs' outlines.
  out.push_back({"skewedOutlines", kReadOnly | kBorder, "12+34=46", true,
                 Matrix{.hasRotate = true, .skew0 = 0, .skew1 = 0x4000, .tx = 300, .ty = 300},
                 nullptr, 64, 0.03, true});
  // Device fonts: the runs from the renderer's device-text textures, the rectangles as fills.
  out.push_back({"deviceBorder", kReadOnly | kBorder, "12+34=46", false, at(300, 300),
                 [](TextFieldCore& f) { f.backgroundColor = 0xFFE8F0C0; }, 24, 0.01, false, false, true});
  out.push_back({"deviceSelection", kReadOnly | kMultiline | kBorder, "7+8=15\r9-3=6", false, at(300, 200),
                 focused(2, 10), 24, 0.01, false, false, true});
  // The border's corner pixels, which the platform's strokes cover in part, are whole or empty on the GPU.
  out.push_back({"deviceTinted", kReadOnly | kBorder, "12+34=46", false, at(300, 300), focused(0, 3), 48, 0.01,
                 false, true, true});
  // Turned, mirrored and skewed device fields: the same textures and fills, as polygons through the
  // turn (a text or border a pixel out of place is 70 or more apart smoothed; half a pixel 43).
  out.push_back({"deviceTurned", kReadOnly | kBorder, "12+34=46", false,
                 Matrix{.hasScale = true, .scaleX = 56756, .scaleY = 56756, .hasRotate = true, .skew0 = 32768,
                        .skew1 = -32768, .tx = 600, .ty = 100},
                 [](TextFieldCore& f) { f.backgroundColor = 0xFFE8F0C0; }, 96, 0.08, false, false, true, 32});
  // Mirrored, the border's side right of the layout lies left on the device: the CPU's picture keeps it.
  out.push_back({"deviceMirrored", kReadOnly | kMultiline | kBorder, "7+8=15\r9-3=6", false,
                 Matrix{.hasScale = true, .scaleX = -0x10000, .scaleY = 0x10000, .tx = 2900, .ty = 200},
                 focused(2, 10), 24, 0.01, false, false, true, 32});
  out.push_back({"deviceSkewed", kReadOnly | kBorder, "12+34=46", false,
                 Matrix{.hasRotate = true, .skew0 = 0, .skew1 = 0x4000, .tx = 200, .ty = 300}, nullptr, 96, 0.08,
                 false, true, true, 32});
  // Turned and scrolled sideways: the text rectangle clips the runs in the layout, through the turn.
  out.push_back({"deviceTurnedScrolled", kReadOnly | kBorder, "12+34=46+12+34=46+12+34=46", false,
                 Matrix{.hasScale = true, .scaleX = 56756, .scaleY = 56756, .hasRotate = true, .skew0 = 32768,
                        .skew1 = -32768, .tx = 600, .ty = 100},
                 [](TextFieldCore& f) { f.hScroll = 20; }, 96, 0.08, false, false, true, 32});
  // A line longer than its field, scrolled sideways: it shows inside the text rectangle only.
  auto scrolled = [](TextFieldCore& f) { f.hScroll = 400; };
  out.push_back({"scrolledSideways", kReadOnly | kBorder, "12+34=46+12+34=46+12+34=46", true, at(300, 300), scrolled,
                 24, 0.01});
  out.push_back({"scrolledOutlines", kReadOnly | kBorder, "12+34=46+12+34=46+12+34=46", false, at(300, 300),
                 scrolled, 128, 0.03});
  // A field of normal anti-aliasing: the GPU draws its glyphs as images all the same.
  out.push_back({"normalAntiAlias", kReadOnly | kBorder, "12+34=46", false, at(300, 300), nullptr, 128, 0.03});
  return out;
}

class GpuTextFieldFrames : public gl::rtest::RendererWorld, public ::testing::WithParamInterface<FieldCase> {
 protected:
  void SetUp() override {
    gc_ = std::make_unique<test::TestGC>();
    openWorld(kW, kH);
  }
  void TearDown() override {
    closeWorld();
    gc_.reset();
  }

  // The GPU frame of the scene's stage, read as drawn.
  Frame gpuFrame(test::StageScene& scene) {
    EXPECT_EQ(drawGpuStageFrame(scene.stage(), scene.tree(), *renderer, frame.get(), true), GpuFrameResult::kDrawn);
    return framePixels(kW, kH);
  }
  static int difference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    return d;
  }
  // The share of pixels more than 8 apart, and the worst difference of
  // those the CPU has no pixel within 8 of nearby: the GPU samples each
  // pixel once, so an edge of a rectangle between pixels may move by one.
  static std::pair<int, double> compare(const Frame& cpu, const Frame& gpu) {
    int worst = 0, far = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t g = gpu[size_t(y) * kW + size_t(x)];
        int d = difference(cpu[size_t(y) * kW + size_t(x)], g);
        if (d <= 8) continue;
        ++far;
        for (int j = std::max(y - 1, 0); j <= std::min(y + 1, kH - 1); ++j)
          for (int i = std::max(x - 1, 0); i <= std::min(x + 1, kW - 1); ++i)
            d = std::min(d, difference(cpu[size_t(j) * kW + size_t(i)], g));
        worst = std::max(worst, d);
      }
    return {worst, double(far) / double(cpu.size())};
  }
  // The worst channel difference of the two frames each averaged over 3 x 3
  // pixels: where one driver's edge is smooth and the other's stepped (the
  // GPU fills without anti-aliasing) the averages stay close; text or a
  // border out of place by a pixel or more does not.
  static int smoothedWorst(const Frame& cpu, const Frame& gpu) {
    auto mean = [](const Frame& f, int x, int y, int shift) {
      int sum = 0;
      for (int j = y - 1; j <= y + 1; ++j)
        for (int i = x - 1; i <= x + 1; ++i) sum += int(f[size_t(j) * kW + size_t(i)] >> shift & 255);
      return sum / 9;
    };
    int worst = 0;
    for (int y = 1; y + 1 < kH; ++y)
      for (int x = 1; x + 1 < kW; ++x)
        for (int shift : {24, 16, 8, 0}) worst = std::max(worst, std::abs(mean(cpu, x, y, shift) - mean(gpu, x, y, shift)));
    return worst;
  }
  // How far the frame lies from the stage's background, summed over pixels and channels.
  static double ink(const Frame& f) {
    double sum = 0;
    for (uint32_t p : f) sum += difference(p, test::StageScene::kBackground);
    return sum;
  }
  static void writeSideBySide(const Frame& cpu, const Frame& gpu, const std::string& name) {
    rastertest::writeSideBySidePng(cpu, gpu, kW, kH, "gpu_field_" + name);
  }
  GC* gc() const { return gc_->gc(); }

  std::unique_ptr<test::TestGC> gc_;
};

TEST_P(GpuTextFieldFrames, DrawTheFrameTheCpuPaintDraws) {
  if (!worldReady()) return;
  const FieldCase& c = GetParam();
  test::SwfBuilder movie = movieOf(c);
  test::StageScene scene(gc(), movie);
  DisplayNode* node = scene.root()->childAtDepth(1);
  ASSERT_NE(node, nullptr);
  TextFieldCore* field = node->textField();
  ASSERT_NE(field, nullptr);
  if (c.device) {
    field->newTextFormat.setFace("DejaVu Sans", 10);
    field->newTextFormat.size = -320;
    const std::string bytes = c.text;
    field->replaceAllUnits(std::u16string(bytes.begin(), bytes.end()));
  }
  if (c.prepare) c.prepare(*field);
  node->invalidate();
  scene.frame();
  const Frame cpu = scene.pixels;
  gl::GlyphAtlasCache& atlas = renderer->glyphAtlas();
  const Frame gpu = gpuFrame(scene);
  auto [worst, far] = compare(cpu, gpu);
  writeSideBySide(cpu, gpu, c.name);
  const int smoothed = smoothedWorst(cpu, gpu);
  std::printf("[ frame    ] %-16s worst %3d beyond a pixel, %.1f%% of pixels more than 8 apart, %3d smoothed\n",
              c.name, worst, 100 * far, smoothed);
  EXPECT_LE(worst, c.worst);
  EXPECT_LE(far, c.farShare);
  EXPECT_LE(smoothed, c.smoothed);
  // As much ink on both: a hairline split between two pixels by one is whole on one pixel by the other.
  EXPECT_NEAR(ink(gpu) / ink(cpu), 1.0, c.outlines ? 0.08 : 0.05);
  // Nothing shows left or right of an upright field's border (from 15 to 15 + 130 pixels).
  const bool upright = !c.matrix.hasScale && !c.matrix.hasRotate;
  for (const Frame* f : {&cpu, &gpu})
    for (int y = 0; y < kH && upright; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x >= 14 && x <= 146) continue;
        ASSERT_EQ((*f)[size_t(y) * kW + size_t(x)], test::StageScene::kBackground)
            << (f == &cpu ? "cpu " : "gpu ") << x << "," << y;
      }
  // Nothing of the field went through a picture of the CPU's paint.
  EXPECT_EQ(renderer->bitmapTextures().totalBytes(), 0u);
  if (c.device) {
    EXPECT_EQ(atlas.glyphCount(), 0u);
    EXPECT_GE(renderer->deviceTextCache().entryCount(), 1u);
  } else if (c.outlines) {
    EXPECT_EQ(atlas.glyphCount(), 0u);
    EXPECT_GE(renderer->meshCache().entryCount(), 1u);
  } else {
    // Through the atlas: a line's glyphs of one colour as strips, a quad each.
    EXPECT_GE(atlas.glyphCount(), 1u);
    EXPECT_GE(atlas.quadsDrawn(), 1u);
    EXPECT_EQ(atlas.stripRunCount(), 1u);
  }
}

// A device-font run is rendered once into its texture: frames after it,
// and the same text in another colour, draw the texture again; new text is
// rendered.
TEST_F(GpuTextFieldFrames, DeviceRunsAreRenderedOnceAndKeptForTheirText) {
  if (!worldReady()) return;
  FieldCase c{"deviceRuns", kReadOnly, "12+34=46", false, at(300, 300), nullptr, 0, 0, false, false, true};
  test::SwfBuilder movie = movieOf(c);
  test::StageScene scene(gc(), movie);
  DisplayNode* node = scene.root()->childAtDepth(1);
  ASSERT_NE(node, nullptr);
  TextFieldCore& field = *node->textField();
  field.newTextFormat.setFace("DejaVu Sans", 10);
  field.newTextFormat.size = -320;
  auto setText = [&](const std::u16string& text, uint32_t color) {
    field.newTextFormat.color = color;
    field.replaceAllUnits(text);
    node->invalidate();
  };
  setText(u"12+34=46", 0xFF1428A0);
  gl::DeviceTextCache& cache = renderer->deviceTextCache();
  const Frame first = gpuFrame(scene);
  const uint32_t rendered = cache.renders();
  EXPECT_EQ(rendered, 1u);
  node->invalidate();
  EXPECT_EQ(compare(first, gpuFrame(scene)).first, 0);
  EXPECT_EQ(cache.renders(), rendered);
  // Another colour: the same texture in a red quad, as the CPU draws it.
  setText(u"12+34=46", 0xFFC01010);
  scene.frame();
  const Frame cpu = scene.pixels;
  const Frame red = gpuFrame(scene);
  EXPECT_EQ(cache.renders(), rendered);
  auto [worst, far] = compare(cpu, red);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, 0.01);
  // New text: rendered.
  setText(u"5+5=10", 0xFFC01010);
  gpuFrame(scene);
  EXPECT_EQ(cache.renders(), rendered + 1);
  EXPECT_EQ(cache.entryCount(), 2u);
  // Letter spacing places the glyphs apart: the same text spaced is rendered again, as the CPU draws it.
  field.newTextFormat.letterSpacing = 60;
  setText(u"5+5=10", 0xFFC01010);
  scene.frame();
  const Frame spacedCpu = scene.pixels;
  const Frame spaced = gpuFrame(scene);
  EXPECT_EQ(cache.renders(), rendered + 2);
  std::tie(worst, far) = compare(spacedCpu, spaced);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, 0.01);
}

// A mirrored device field's border: the side right of its layout lies left
// on the device, outside its upright box, and the CPU's picture of it keeps
// that side as well as the others.
TEST_F(GpuTextFieldFrames, AMirroredDeviceFieldShowsEveryBorderSide) {
  FieldCase c{"mirroredBorder", kReadOnly | kBorder, "12", false,
              Matrix{.hasScale = true, .scaleX = -0x10000, .scaleY = 0x10000, .tx = 2900, .ty = 200}, nullptr, 0, 0,
              false, false, true};
  test::SwfBuilder movie = movieOf(c);
  test::StageScene scene(gc(), movie);
  DisplayNode* node = scene.root()->childAtDepth(1);
  ASSERT_NE(node, nullptr);
  node->textField()->borderColor = 0xFF000000;
  node->invalidate();
  scene.frame();
  // The field's 130 x 26 pixels from x 145 leftwards, y 10 down; each border side one pixel wide.
  auto at = [&](int x, int y) { return scene.pixels[size_t(y) * kW + size_t(x)]; };
  EXPECT_EQ(at(14, 20), 0xFF000000u) << "left on the device";
  EXPECT_EQ(at(144, 20), 0xFF000000u) << "right on the device";
  EXPECT_EQ(at(80, 10), 0xFF000000u) << "top";
  EXPECT_EQ(at(80, 36), 0xFF000000u) << "bottom";
  EXPECT_EQ(at(13, 20), test::StageScene::kBackground);
  EXPECT_EQ(at(145, 20), test::StageScene::kBackground);
}

// Outline glyphs of a font for small text sit on whole pixels on the GPU
// too (the stage renders at twice its pixels): a skewed field placed half a
// pixel further right draws the same frame for one of two such steps, as
// the rounding takes each pen's half pixel back to the same pixel once.
// A font without the flag moves with every step.
TEST_F(GpuTextFieldFrames, SmallTextOutlinesSitOnWholePixels) {
  if (!worldReady()) return;
  constexpr uint8_t kSmallText = 0x20;
  for (const bool small : {true, false}) {
    SCOPED_TRACE(small ? "small text" : "plain");
    std::vector<Frame> frames;
    for (const int32_t tx : {290, 300, 310}) {
      FieldCase c{"smallText", kReadOnly, "12+34=46", false,
                  Matrix{.hasRotate = true, .skew0 = 0, .skew1 = 0x4000, .tx = tx, .ty = 300}, nullptr, 0, 0, true};
      test::SwfBuilder movie = movieOf(c, small ? kSmallText : 0);
      test::StageScene scene(gc(), movie);
      frames.push_back(gpuFrame(scene));
      EXPECT_GE(renderer->meshCache().entryCount(), 1u) << "outlines";
      EXPECT_GT(ink(frames.back()), 0);
    }
    EXPECT_EQ(frames[0] == frames[1] || frames[1] == frames[2], small);
  }
}

// A field's background under its border goes into the batch of fills as one quad whose pixels outside the
// inner box take the border's colour: the frame is the one the five rectangles draw one by one (batching off),
// upright, scaled, skewed and under a translucent background. A translucent border, which shows the
// background through it, stays five rectangles. A background of the stage's colour over nothing drawn is
// left out, its border drawn as the four rectangles (upright, scaled, mirrored, skewed).
TEST_F(GpuTextFieldFrames, ABorderedBackgroundIsOneQuadWithTheFrameOfItsRectangles) {
  if (!worldReady()) return;
  auto colours = [](uint32_t background, uint32_t border) {
    return [=](TextFieldCore& f) {
      f.backgroundColor = background;
      f.borderColor = border;
    };
  };
  struct Case {
    const char* name;
    Matrix matrix;
    bool tinted;
    uint32_t background, border;
    uint64_t fills;  ///< Fills the batch takes for the background and border.
    uint64_t onClear = 0;  ///< Backgrounds left out.
  };
  const Matrix scaled{.hasScale = true, .scaleX = 0x1A000, .scaleY = 0x13000, .tx = 310, .ty = 290};
  const Matrix skewed{.hasRotate = true, .skew0 = 0, .skew1 = 0x4000, .tx = 300, .ty = 300};
  const Matrix mirrored{.hasScale = true, .scaleX = -0x10000, .scaleY = 0x10000, .tx = 2900, .ty = 310};
  const Case cases[] = {
      {"upright", at(300, 300), false, 0xFFE8F0C0, 0xFFB02020, 1},
      // The tint takes the border's alpha down: it is drawn as rectangles over the background.
      {"tinted", at(300, 300), true, 0xFFE8F0C0, 0xFFB02020, 5},
      {"scaled", scaled, false, 0xFFE8F0C0, 0xFF2020B0, 1},
      {"skewed", skewed, false, 0xFFE8F0C0, 0xFF20B020, 1},
      {"translucentBackground", at(300, 300), false, 0x80E8F0C0, 0xFFB02020, 1},
      {"translucentBorder", at(300, 300), false, 0xFFE8F0C0, 0x80B02020, 5},
      {"stageColoured", at(300, 300), false, test::StageScene::kBackground, 0xFFB02020, 4, 1},
      {"stageColouredScaled", scaled, false, test::StageScene::kBackground, 0xFF2020B0, 4, 1},
      {"stageColouredMirrored", mirrored, false, test::StageScene::kBackground, 0xFF2020B0, 4, 1},
      {"stageColouredSkewed", skewed, false, test::StageScene::kBackground, 0xFF20B020, 4, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FieldCase c{k.name, kReadOnly | kBorder, "", true, k.matrix, colours(k.background, k.border), 0, 0};
    c.tinted = k.tinted;
    test::SwfBuilder movie = movieOf(c);
    test::StageScene scene(gc(), movie);
    DisplayNode* node = scene.root()->childAtDepth(1);
    ASSERT_NE(node, nullptr);
    c.prepare(*node->textField());
    node->invalidate();
    const uint64_t before = renderer->stats().batchedFills, onClear = renderer->stats().fillsOnClear;
    const Frame batched = gpuFrame(scene);
    EXPECT_EQ(renderer->stats().batchedFills - before, k.fills);
    EXPECT_EQ(renderer->stats().fillsOnClear - onClear, k.onClear);
    renderer->setBatching(false);
    const Frame alone = gpuFrame(scene);
    renderer->setBatching(true);
    EXPECT_GT(ink(alone), 0);
    int differing = 0;
    for (size_t i = 0; i < alone.size(); ++i) differing += alone[i] != batched[i];
    EXPECT_EQ(differing, 0);
    writeSideBySide(alone, batched, std::string("framed_") + k.name);
  }
}

// A field of the stage's colour over text or another field's background draws its whole background: the
// frame is the one the rectangles draw one by one, the text under it hidden. Apart from them its background
// is left out.
TEST_F(GpuTextFieldFrames, AStageColouredBackgroundOverSomethingDrawnIsFilled) {
  if (!worldReady()) return;
  struct Case {
    const char* name;
    bool lowerBorder;  ///< The field under it has a background and border, else its text alone.
    Matrix upper;
    uint64_t onClear;
  };
  const Case cases[] = {
      {"overText", false, at(600, 560), 0},
      {"overAField", true, at(600, 560), 0},
      {"apart", true, at(300, 1400), 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), swf::FontTagOptions{}));
    for (uint16_t id : {2, 3}) {
      swf::EditText e;
      e.id = id;
      e.bounds = swf::Rect{0, 2600, 0, 520};
      e.flags = uint16_t(0x0100 | kReadOnly | (id == 3 || k.lowerBorder ? kBorder : 0));
      e.fontId = 1;
      e.fontHeight = 320;
      e.color = swf::Rgba{20, 40, 160, 255};
      e.text = "12+34=46";
      swf.tags.defineEditText(e);
      swf.tags.tag(74, std::vector<uint8_t>{uint8_t(id), 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = at(300, 300)});
    swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = k.upper});
    swf.tags.showFrame();
    test::StageScene scene(gc(), swf);
    DisplayNode* upper = scene.root()->childAtDepth(2);
    ASSERT_NE(upper, nullptr);
    upper->textField()->backgroundColor = test::StageScene::kBackground;
    upper->textField()->borderColor = 0xFF2020B0;
    upper->invalidate();
    scene.frame();
    const Frame cpu = scene.pixels;
    const uint64_t onClear = renderer->stats().fillsOnClear;
    const Frame batched = gpuFrame(scene);
    EXPECT_EQ(renderer->stats().fillsOnClear - onClear, k.onClear);
    renderer->setBatching(false);
    const Frame alone = gpuFrame(scene);
    renderer->setBatching(true);
    int differing = 0;
    for (size_t i = 0; i < alone.size(); ++i) differing += alone[i] != batched[i];
    EXPECT_EQ(differing, 0);
    auto [worst, far] = compare(cpu, batched);
    EXPECT_LE(worst, 24);
    EXPECT_LE(far, 0.01);
    writeSideBySide(cpu, batched, std::string("stageColoured_") + k.name);
  }
}

// A multiline field under the movie's root, whose scroll rectangle shows
// its first lines: the frames cull the others. When the rectangle grows,
// the next frame of each driver shows every line, as a stage that had the
// large rectangle from the start draws it.
TEST_F(GpuTextFieldFrames, AScrollRectangleThatGrowsShowsTheLinesItCulled) {
  if (!worldReady()) return;
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "device fonts" : "embedded font");
    FieldCase c{"culled", kReadOnly | kMultiline, "1+1=2\r2+2=4\r3+3=6\r4+4=8", false, at(300, 100), nullptr,
                0, 0, false, false, device};
    auto sceneWith = [&](test::SwfBuilder& movie, int32_t scrollHeight) {
      auto scene = std::make_unique<test::StageScene>(gc(), movie);
      TextFieldCore* field = scene->root()->childAtDepth(1)->textField();
      if (device) {
        field->newTextFormat.setFace("DejaVu Sans", 10);
        field->newTextFormat.size = -320;
        field->replaceAllUnits(u"1+1=2\r2+2=4\r3+3=6\r4+4=8");
      }
      NodeEffects& fx = writableNodeEffects(scene->root());
      fx.flags |= NodeEffects::kScrollRect;
      fx.scrollWidth = kW * 20;
      fx.scrollHeight = scrollHeight;
      displaytree::touch(scene->root());
      scene->root()->childAtDepth(1)->invalidate();
      return scene;
    };
    test::SwfBuilder movie = movieOf(c), fresh = movieOf(c);
    // About 18 pixels a line from y 7: the first shows in 20 pixels, the second is culled.
    auto scene = sceneWith(movie, 20 * 20);
    scene->frame();
    const Frame cpuCulled = scene->pixels;
    const Frame gpuCulled = gpuFrame(*scene);
    NodeEffects& fx = writableNodeEffects(scene->root());
    fx.scrollHeight = kH * 20;
    fx.rebuild = true;
    displaytree::touch(scene->root());
    scene->frame();
    const Frame cpuGrown = scene->pixels;
    const Frame gpuGrown = gpuFrame(*scene);
    auto whole = sceneWith(fresh, kH * 20);
    whole->frame();
    const Frame cpuWhole = whole->pixels;
    const Frame gpuWhole = gpuFrame(*whole);
    writeSideBySide(cpuGrown, gpuGrown, device ? "culledDeviceGrown" : "culledGrown");
    EXPECT_LT(ink(cpuCulled), ink(cpuWhole) * 0.7);
    EXPECT_LT(ink(gpuCulled), ink(gpuWhole) * 0.7);
    EXPECT_EQ(compare(cpuWhole, cpuGrown).first, 0);
    EXPECT_EQ(compare(gpuWhole, gpuGrown).first, 0);
    EXPECT_NEAR(ink(cpuGrown) / ink(cpuWhole), 1.0, 1e-9);
    EXPECT_NEAR(ink(gpuGrown) / ink(gpuWhole), 1.0, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, GpuTextFieldFrames, ::testing::ValuesIn(fieldCases()),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gpufields
}  // namespace qz
