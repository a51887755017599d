// Frames of the GPU renderer against the CPU rasteriser's frames of the
// same shapes: solid fills under both rules, translucent overlaps, a mask,
// blend groups, and strokes against cairo. The GPU draws without
// anti-aliasing, so it draws at four times the size and is box-filtered to
// sixteen samples a pixel, as the CPU's scale 4 samples. The worst scenes
// are written as PNG side by side (CPU left, GPU right).
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/swf/GpuShapeImport.h"
#include "mesh/MeshFixture.h"
#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/Paint.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "render/raster/GradientFill.h"
#include "support/render/RasterTestSupport.h"
#include "swf/SwfWriter.h"

namespace qz::gl {
namespace {

constexpr int kFrameW = 64, kFrameH = 48, kSuper = 4;

// One shape of a scene: a closed path in pixels, its colour and rule.
struct SceneShape {
  meshtest::Path path;
  uint32_t argb;
  bool evenOdd = false;
  uint8_t blendMode = 1;  // drawn in a group of this mode when above 1
};

meshtest::Path circle(double cx, double cy, double r) {
  meshtest::Path p{{'M', cx + r, cy}};
  const double k = r / std::cos(M_PI / 8);
  for (int i = 1; i <= 8; ++i) {
    double a = i * M_PI / 4, m = a - M_PI / 8;
    p.push_back({'Q', cx + r * std::cos(a), cy + r * std::sin(a), cx + k * std::cos(m), cy + k * std::sin(m)});
  }
  return p;
}
meshtest::Path box(double x0, double y0, double x1, double y1) {
  return {{'M', x0, y0}, {'L', x1, y0}, {'L', x1, y1}, {'L', x0, y1}};
}
meshtest::Path star(double cx, double cy, double r) {
  meshtest::Path p;
  for (int i = 0; i < 5; ++i) {
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    p.push_back({i ? 'L' : 'M', cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}
meshtest::Path operator+(meshtest::Path a, const meshtest::Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The CPU form of a path: one closed subpath per 'M'.
std::vector<rastertest::Path> cpuPaths(const meshtest::Path& p) {
  std::vector<rastertest::Path> out;
  for (const meshtest::Step& s : p) {
    if (s.op == 'M') out.emplace_back();
    if (s.op == 'M' || s.op == 'L') out.back().push_back({s.x, s.y});
    if (s.op == 'Q') out.back().push_back({s.x, s.y, true, s.cx, s.cy});
  }
  // The rasteriser closes each path itself; a closing point equal to the
  // first is dropped so no empty edge is filed.
  return out;
}

using Frame = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

class GpuFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = std::make_unique<rtest::RendererStage>(2, kFrameW * kSuper, kFrameH * kSuper);
    if (!stage->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    display = std::make_unique<GlDisplayContext>(stage.get(), kFrameW * kSuper, kFrameH * kSuper, 2);
    ASSERT_NE(display->platformGl(), nullptr);
    renderer = std::make_unique<GlDisplayListRenderer>(display.get());
    ASSERT_TRUE(renderer->initialize());
    renderer->setRenderScale(1);
    target = std::make_unique<GpuLayer>(display->platformGl());
    target->renderTarget().setPlain(true);
    target->setSize(kFrameW * kSuper, kFrameH * kSuper);
  }
  void TearDown() override {
    if (!stage || !stage->context) return;
    meshes.clear();
    renderer.reset();
    target->releaseGpuData();
    display.reset();
    stage.reset();
  }

  ShapeMesh* meshOf(const meshtest::Path& path, bool evenOdd, Paint* paint) {
    meshes.push_back(meshtest::buildPath(renderer->shapeBuilder(), path, meshtest::Role::Fill, evenOdd));
    ShapeMesh& m = *meshes.back();
    m.setFillPaint(1, paint);
    return &m;
  }
  static TransformState superState() {
    TransformState ts;
    TransformState::setIdentity(ts, MatrixMode::Float);
    // Twips to the four-times pixels.
    FixedMatrix::setScaleFloat(ts.matrix, float(kSuper) / 20.0f, float(kSuper) / 20.0f);
    return ts;
  }
  // The GPU frame, box-filtered to the frame's size.
  Frame readFrame() {
    const int w = kFrameW * kSuper, h = kFrameH * kSuper;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target->renderTarget().framebuffer());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    Frame out(size_t(kFrameW) * kFrameH);
    for (int y = 0; y < kFrameH; ++y)
      for (int x = 0; x < kFrameW; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < kSuper; ++j)
          for (int i = 0; i < kSuper; ++i) {
            const uint8_t* p = &rgba[(size_t(y * kSuper + j) * size_t(w) + size_t(x * kSuper + i)) * 4];
            for (int k = 0; k < 4; ++k) sum[k] += p[k];
          }
        auto avg = [&](int k) { return uint32_t((sum[k] + kSuper * kSuper / 2) / (kSuper * kSuper)); };
        out[size_t(y) * kFrameW + size_t(x)] = avg(3) << 24 | avg(0) << 16 | avg(1) << 8 | avg(2);
      }
    return out;
  }
  // The scene on the GPU: a background, then the shapes in order; shapes
  // of a mode the blender approximates go through a layer.
  Frame gpuFrame(uint32_t background, const std::vector<SceneShape>& shapes, const meshtest::Path* mask = nullptr) {
    SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
    EXPECT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, background));
    std::vector<std::unique_ptr<SolidPaint>> unused;
    TransformState ts = superState();
    if (mask) {
      renderer->beginMask(all);
      ShapeMesh* m = meshOf(*mask, false, new SolidPaint());
      EXPECT_TRUE(m->draw(renderer.get(), ts, nullptr));
      renderer->endMaskDefinition();
    }
    for (const SceneShape& s : shapes) {
      auto* paint = new SolidPaint();
      paint->setColor(s.argb);
      ShapeMesh* m = meshOf(s.path, s.evenOdd, paint);
      TransformState state = ts;
      if (s.blendMode > 1) {
        state.groupDepth = 1;
        state.groupBlendModes[0] = s.blendMode;
      }
      if (renderer->blendNeedsLayer(&state, 0, false)) {
        EXPECT_TRUE(renderer->pushLayer(nullptr));
        EXPECT_TRUE(m->draw(renderer.get(), ts, nullptr));
        EXPECT_TRUE(renderer->popLayer(s.blendMode));
      } else {
        EXPECT_TRUE(m->draw(renderer.get(), state, nullptr));
      }
    }
    if (mask) renderer->popMask();
    renderer->endRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return readFrame();
  }
  // The same scene on the CPU at scale 4.
  static Frame cpuFrame(uint32_t background, const std::vector<SceneShape>& shapes,
                        const meshtest::Path* mask = nullptr) {
    auto s = CpuBitmapSurface::create(kFrameW, kFrameH, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    ctx.alphaModesApply = true;
    std::vector<FillStyle> fills;
    fills.reserve(shapes.size() + 2);
    std::vector<std::vector<qz::EdgeRecord>> edges(shapes.size() + 2);
    fills.push_back(rastertest::solidFill(background));
    rastertest::appendEdges(edges[0], {{0, 0}, {kFrameW, 0}, {kFrameW, kFrameH}, {0, kFrameH}}, 4, &fills.back(),
                            kRuleNonZero);
    ctx.addEdges(rastertest::chain(edges[0]));
    int32_t clip = RenderContext::kNoClip;
    if (mask) {
      clip = ctx.newClip();
      fills.push_back(FillStyle{});
      fills.back().kind = FillStyle::Kind::ClipMask;
      for (const rastertest::Path& p : cpuPaths(*mask))
        rastertest::appendEdges(edges[1], p, 4, &fills.back(), kRuleNonZero);
      ctx.addClipEdges(clip, rastertest::chain(edges[1]));
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
      const SceneShape& sh = shapes[i];
      fills.push_back(rastertest::solidFill(sh.argb));
      for (const rastertest::Path& p : cpuPaths(sh.path))
        rastertest::appendEdges(edges[i + 2], p, 4, &fills.back(), sh.evenOdd ? kRuleEvenOdd : kRuleNonZero);
      int32_t group = sh.blendMode > 1 ? ctx.newBlendGroup(sh.blendMode) : RenderContext::kNoGroup;
      ctx.addEdges(rastertest::chain(edges[i + 2]), clip, group);
    }
    ctx.paint();
    Frame out(size_t(kFrameW) * kFrameH);
    for (int y = 0; y < kFrameH; ++y)
      for (int x = 0; x < kFrameW; ++x) out[size_t(y) * kFrameW + size_t(x)] = s->row32(y)[x];
    return out;
  }
  // Worst channel difference and the share of pixels more than 8 apart.
  static std::pair<int, double> compare(const Frame& a, const Frame& b) {
    int worst = 0, far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int d = 0;
      for (int s : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a[i] >> s & 255) - int(b[i] >> s & 255)));
      worst = std::max(worst, d);
      far += d > 8;
    }
    return {worst, double(far) / double(a.size())};
  }
  static void writeSideBySide(const Frame& cpu, const Frame& gpu, const std::string& name) {
    rastertest::writeSideBySidePng(cpu, gpu, kFrameW, kFrameH, "gpu_frame_" + name);
  }

  std::unique_ptr<rtest::RendererStage> stage;
  std::unique_ptr<GlDisplayContext> display;
  std::unique_ptr<GlDisplayListRenderer> renderer;
  std::unique_ptr<GpuLayer> target;
  std::vector<std::unique_ptr<ShapeMesh>> meshes;
};

struct FrameCase {
  const char* name;
  uint32_t background;
  std::vector<SceneShape> shapes;
  bool masked = false;
  // Edges differ by the two sample grids (the GPU samples pixel centres of
  // the four-times frame, the CPU its own sub-pixel rows); inside shapes
  // both agree to rounding. Worst channel difference and share of pixels
  // more than 8 apart, per scene.
  int worst = 32;
  double farShare = 0.045;
};

std::vector<FrameCase> frameCases() {
  meshtest::Path ring = circle(32, 24, 20) + circle(32, 24, 9);
  return {
      {"solidStarNonZero", 0xFFFFFFFFu, {{star(32, 24, 22), 0xFF2050C0u, false}}},
      {"solidStarEvenOdd", 0xFFFFFFFFu, {{star(32, 24, 22), 0xFFC02050u, true}}},
      {"ringEvenOdd", 0xFF101010u, {{ring, 0xFFF0C020u, true}}},
      {"translucentOverlap",
       0xFFFFFFFFu,
       {{circle(24, 24, 16), 0x80E04000u}, {circle(40, 24, 16), 0x9000C080u}, {box(4, 4, 60, 12), 0x40000000u}}},
      {"mask", 0xFFFFFFFFu, {{box(0, 0, 64, 48), 0xFF3060C0u}, {star(32, 24, 30), 0xFFF0E020u}}, true},
      {"multiply", 0xFFFFFFFFu, {{box(0, 0, 64, 24), 0xFF3060C0u}, {circle(32, 24, 18), 0xFFF0A040u, false, kBlendMultiply}}},
      {"add", 0xFF000000u, {{box(0, 0, 64, 24), 0xFF3060C0u}, {circle(32, 24, 18), 0xC0F0A040u, false, kBlendAdd}}},
      {"subtract",
       0xFFFFFFFFu,
       {{box(0, 0, 64, 24), 0xFF3060C0u}, {circle(32, 24, 18), 0xFF40A0F0u, false, kBlendSubtract}}},
      {"erase", 0xFFFFFFFFu, {{box(0, 0, 64, 24), 0xFF3060C0u}, {circle(32, 24, 18), 0xFF000000u, false, kBlendErase}}},
      {"alpha", 0xFFFFFFFFu, {{box(0, 0, 64, 24), 0xFF3060C0u}, {circle(32, 24, 18), 0x80000000u, false, kBlendAlpha}}},
  };
}

class GpuFrameScenes : public GpuFrames, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(GpuFrameScenes, MatchTheCpuFrameOfTheSameShapes) {
  const FrameCase& c = GetParam();
  meshtest::Path mask = circle(32, 24, 18);
  Frame gpu = gpuFrame(c.background, c.shapes, c.masked ? &mask : nullptr);
  Frame cpu = cpuFrame(c.background, c.shapes, c.masked ? &mask : nullptr);
  auto [worst, far] = compare(cpu, gpu);
  writeSideBySide(cpu, gpu, c.name);
  EXPECT_LE(worst, c.worst) << c.name;
  EXPECT_LE(far, c.farShare) << c.name;
  // Away from edges the two agree to rounding: the centre pixel.
  size_t mid = size_t(kFrameH / 2) * kFrameW + kFrameW / 2;
  for (int s : {24, 16, 8, 0}) EXPECT_NEAR(int(cpu[mid] >> s & 255), int(gpu[mid] >> s & 255), 3) << c.name;
  std::printf("[ frame    ] %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
}

// The scenes' shapes written as DefineShape3 definitions by the SWF writer
// and read back by the GPU import: the imported meshes draw the CPU frame
// of the same shapes.
std::vector<uint8_t> swfShapeOf(const SceneShape& shape) {
  swf::Shape s;
  const uint32_t c = shape.argb;
  s.fills.push_back(swf::FillStyle::solid({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)}));
  auto t = [](double v) { return int32_t(std::lround(v * meshtest::kTwips)); };
  int32_t px = 0, py = 0, sx = 0, sy = 0;
  bool first = true;
  auto close = [&] {
    if (px != sx || py != sy) s.lineBy(sx - px, sy - py);
    px = sx, py = sy;
  };
  for (const meshtest::Step& step : shape.path) {
    if (step.op == 'M') {
      if (!first) close();
      sx = px = t(step.x), sy = py = t(step.y);
      s.moveTo(px, py);
      if (first) s.styles({}, 1, {});
      first = false;
    } else if (step.op == 'Q') {
      int32_t cx = t(step.cx), cy = t(step.cy), ax = t(step.x), ay = t(step.y);
      s.curveBy(cx - px, cy - py, ax - cx, ay - cy);
      px = ax, py = ay;
    } else if (step.op == 'L') {
      int32_t x = t(step.x), y = t(step.y);
      s.lineBy(x - px, y - py);
      px = x, py = y;
    }
  }
  close();
  swf::ByteWriter w;
  swf::writeShapeWithStyle(w, s, 3);
  return w.data();
}

class ImportedFrameScenes : public GpuFrameScenes {};

TEST_P(ImportedFrameScenes, MatchTheCpuFrameWhenImportedFromShapeDefinitions) {
  const FrameCase& c = GetParam();
  SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
  ASSERT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, c.background));
  std::vector<std::unique_ptr<ShapeRenderList>> lists;
  for (const SceneShape& s : c.shapes) {
    std::vector<uint8_t> bytes = swfShapeOf(s);
    ShapeParseContext context;
    context.reader.attach(bytes.data(), 0, int32_t(bytes.size()));
    context.withAlpha = true;
    context.nonZeroWinding = !s.evenOdd;
    ShapeImport import;
    lists.push_back(importShapeToGpu(import, &renderer->shapeBuilder(), context, false, false));
    ASSERT_NE(lists.back(), nullptr) << c.name;
    EXPECT_TRUE(lists.back()->draw(renderer.get(), superState(), nullptr)) << c.name;
  }
  renderer->endRender();
  Frame gpu = readFrame();
  Frame cpu = cpuFrame(c.background, c.shapes);
  auto [worst, far] = compare(cpu, gpu);
  writeSideBySide(cpu, gpu, std::string("imported_") + c.name);
  EXPECT_LE(worst, c.worst) << c.name;
  EXPECT_LE(far, c.farShare) << c.name;
  std::printf("[ frame    ] imported %-11s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuFrameScenes, ::testing::ValuesIn(frameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Masks and blend modes belong to the display list, not to a definition.
std::vector<FrameCase> definitionCases() {
  std::vector<FrameCase> out;
  for (FrameCase& c : frameCases())
    if (!c.masked && std::all_of(c.shapes.begin(), c.shapes.end(), [](const SceneShape& s) { return s.blendMode <= 1; }))
      out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Definitions, ImportedFrameScenes, ::testing::ValuesIn(definitionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every blend mode against the CPU's, on both ways the GPU reads the
// destination: the shader's framebuffer fetch, and (without one) a copy of
// the target under the layer. The destination varies under the blended
// shape: two colours, a translucent band, and the background, which the
// second scene makes translucent, so that a mode's alpha terms count too.
struct BlendFrameCase {
  const char* name;
  uint8_t mode;
  bool fetch;
  bool translucentBackground;
  bool flipped = false;  ///< Drawn bottom-up, as into the drawable.
};

std::string blendFrameName(const BlendFrameCase& c) {
  return std::string(c.name) + (c.translucentBackground ? "OverTranslucent" : "") + (c.fetch ? "Fetched" : "Copied") +
         (c.flipped ? "Flipped" : "");
}

std::vector<SceneShape> blendShapes(uint8_t mode) {
  return {{box(0, 0, 64, 24), 0xFF3060C0u},
          {box(0, 24, 40, 48), 0xFFE8D060u},
          {box(0, 30, 40, 40), 0x80C04020u},
          {circle(32, 24, 18), 0xC0F0A040u, false, mode},
          {box(44, 4, 60, 44), 0xFF103080u, false, mode}};
}

class GpuBlendFrames : public GpuFrames, public ::testing::WithParamInterface<BlendFrameCase> {};

TEST_P(GpuBlendFrames, EveryModeMatchesTheCpu) {
  if (IsSkipped()) return;
  const BlendFrameCase& c = GetParam();
  if (c.fetch && !renderer->capabilities().framebufferFetch) GTEST_SKIP() << "no framebuffer fetch here";
  renderer->capabilities().framebufferFetch = c.fetch;
  const uint32_t background = c.translucentBackground ? 0x60FFFFFFu : 0xFFFFFFFFu;
  const std::vector<SceneShape> shapes = blendShapes(c.mode);
  renderer->setFlipY(c.flipped);
  // The GPU clears to the premultiplied colour the CPU's fill gives.
  Frame gpu = gpuFrame(c.translucentBackground ? 0x60606060u : background, shapes);
  if (c.flipped)
    for (int y = 0; y < kFrameH / 2; ++y)
      std::swap_ranges(gpu.begin() + y * kFrameW, gpu.begin() + (y + 1) * kFrameW, gpu.end() - (y + 1) * kFrameW);
  Frame cpu = cpuFrame(background, shapes);
  auto [worst, far] = compare(cpu, gpu);
  const std::string name = blendFrameName(c);
  writeSideBySide(cpu, gpu, "blend_" + name);
  std::printf("[ frame    ] %-34s worst %3d, %.1f%% of pixels more than 8 apart\n", name.c_str(), worst, 100 * far);
  // Edges differ by the sample grids, as in the scenes above; inside each
  // part of the destination the blend agrees to rounding.
  EXPECT_LE(worst, 16) << name;
  EXPECT_LE(far, 0.015) << name;
  for (auto [x, y] : {std::pair{32, 12}, {32, 34}, {20, 36}, {52, 10}, {52, 36}, {8, 4}}) {
    const size_t i = size_t(y) * kFrameW + size_t(x);
    for (int s : {24, 16, 8, 0})
      EXPECT_NEAR(int(cpu[i] >> s & 255), int(gpu[i] >> s & 255), 3)
          << name << " at " << x << "," << y << std::hex << " cpu " << cpu[i] << " gpu " << gpu[i];
  }
}

std::vector<BlendFrameCase> blendFrameCases() {
  static const char* const names[] = {"",         "normal", "layer", "multiply", "screen", "lighten", "darken",
                                      "difference", "add",   "subtract", "invert", "alpha", "erase",
                                      "overlay",  "hardlight"};
  std::vector<BlendFrameCase> out;
  for (bool fetch : {true, false})
    for (bool translucent : {false, true})
      for (uint8_t mode = 1; mode <= 14; ++mode) out.push_back({names[mode], mode, fetch, translucent});
  // The copy of a target drawn bottom-up is taken where its rows lie.
  for (uint8_t mode : {uint8_t(5), uint8_t(13)}) out.push_back({names[mode], mode, false, true, true});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, GpuBlendFrames, ::testing::ValuesIn(blendFrameCases()),
                         [](const auto& info) { return blendFrameName(info.param); });

// Strokes against cairo's stroke of the same path, in black on
// transparent: the alpha of each pixel is the coverage.
struct StrokeFrameCase {
  const char* name;
  meshtest::Path path;
  double width;  // pixels
  int32_t join, cap;
  const char *joinName, *capName;
};

class GpuStrokeFrames : public GpuFrames, public ::testing::WithParamInterface<StrokeFrameCase> {};

TEST_P(GpuStrokeFrames, MatchCairoStrokes) {
  const StrokeFrameCase& c = GetParam();
  meshes.push_back(meshtest::buildPath(renderer->shapeBuilder(), c.path, meshtest::Role::Line));
  ShapeMesh& m = *meshes.back();
  auto* style = new StrokeStyle;
  auto* paint = new SolidPaint;
  paint->setColor(0xFF000000u);
  style->setPaint(paint);
  style->setWidth(uint32_t(std::lround(c.width * meshtest::kTwips)));
  style->join = c.join;
  style->startCap = style->endCap = c.cap;
  style->miterLimit = 4;
  m.setStrokeStyle(1, style);
  SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
  ASSERT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, 0));
  EXPECT_TRUE(m.draw(renderer.get(), superState(), nullptr));
  renderer->endRender();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Frame gpu = readFrame();
  std::string job = "stroke " + std::to_string(kFrameW) + " " + std::to_string(kFrameH) + " " +
                    std::to_string(c.width) + " " + c.joinName + " " + c.capName + " 4\n" + meshtest::pathText(c.path) +
                    "\n";
  std::vector<double> cairo = meshtest::runMeshReference(job);
  ASSERT_EQ(cairo.size(), gpu.size()) << "the cairo reference did not run";
  Frame ref(gpu.size());
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint32_t(std::lround(cairo[i])) << 24;
  auto [worst, far] = compare(ref, gpu);
  writeSideBySide(ref, gpu, std::string("stroke_") + c.name);
  // Round parts are polygons within the flattening tolerance; the GPU
  // samples 16 times a pixel, cairo 15 rows.
  EXPECT_LE(worst, 64) << c.name;
  EXPECT_LE(far, 0.08) << c.name;
  std::printf("[ frame    ] stroke %-13s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, GpuStrokeFrames,
    ::testing::Values(
        StrokeFrameCase{"zigzagRound", {{'M', 6, 40}, {'L', 20, 8}, {'L', 34, 40}, {'L', 48, 8}, {'L', 58, 40}}, 5,
                        kJoinRound, kCapRound, "round", "round"},
        StrokeFrameCase{"rectMiter", box(10, 8, 54, 40) + meshtest::Path{{'Z'}}, 6, kJoinMiter, kCapNone, "miter",
                        "none"},
        StrokeFrameCase{"curveSquare", {{'M', 6, 40}, {'Q', 58, 40, 32, 4}}, 4, kJoinBevel, kCapSquare, "bevel",
                        "square"}),
    [](const auto& info) { return std::string(info.param.name); });

// A linear and a radial gradient and a repeated, smoothed bitmap, on the
// GPU and on the CPU.
TEST_F(GpuFrames, GradientAndBitmapFillsMatchTheCpu) {
  const double cx = 32, cy = 24, r = 20;
  const uint32_t stops[2] = {0xFFFF2000u, 0xFF0040FFu};
  const uint8_t ratios[2] = {0, 255};
  // An 8 x 8 bitmap of smooth colours, premultiplied words, some translucent.
  std::vector<uint32_t> texels(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t a = y < 4 ? 255 : 160, red = uint32_t(x * 32) * a / 255, green = uint32_t(y * 32) * a / 255;
      texels[size_t(y * 8 + x)] = a << 24 | red << 16 | green << 8 | (96 * a / 255);
    }
  struct Fill {
    const char* name;
    int kind;  // 0 linear, 1 radial, 2 bitmap
  };
  for (Fill f : {Fill{"linearGradient", 0}, Fill{"radialGradient", 1}, Fill{"bitmapRepeat", 2}}) {
    meshtest::Path shape = box(6, 4, 58, 44);
    // The GPU: a mesh with a gradient or bitmap paint.
    GLuint tex = 0;
    std::unique_ptr<GlTextureRef> ref;
    Paint* paint = nullptr;
    if (f.kind < 2) {
      auto* g = new GradientPaint(f.kind);
      g->setStops(2, stops, ratios);
      int32_t k = int32_t(std::lround(20 * r / 16384 * 65536));
      g->setMatrix(k, 0, 0, k, int32_t(20 * cx), int32_t(20 * cy));
      paint = g;
    } else {
      glGenTextures(1, &tex);
      glBindTexture(GL_TEXTURE_2D, tex);
      // Words stored little-endian are B, G, R, A bytes: red and blue come swapped.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      ref = std::make_unique<GlTextureRef>(tex, 8, 8, TextureSource::kSwapRedBlue | TextureSource::kTransparent);
      auto* b = new BitmapPaint();
      b->texture = ref.get();
      b->repeat = 1;
      b->smooth = 1;
      b->translucent = 1;
      b->setMatrix(FloatMatrix{3 * 20, 0, 0, 3 * 20, 6 * 20, 4 * 20});
      paint = b;
    }
    SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
    ASSERT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, 0xFFFFFFFFu));
    ShapeMesh* m = meshOf(shape, false, paint);
    EXPECT_TRUE(m->draw(renderer.get(), superState(), nullptr)) << f.name;
    renderer->endRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << f.name;
    Frame gpu = readFrame();
    // The CPU: the same fill on the same box over white.
    auto s = CpuBitmapSurface::create(kFrameW, kFrameH, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    ctx.paintBackground(0xFFFFFF, false);
    FillStyle fill;
    BitmapSource source{reinterpret_cast<const uint8_t*>(texels.data()), 8, 8, 32};
    if (f.kind < 2) {
      fill.kind = FillStyle::Kind::Gradient;
      fill.type = f.kind == 0 ? 0x10 : 0x12;
      fill.recordCount = 2;
      fill.ratios[0] = ratios[0], fill.ratios[1] = ratios[1];
      fill.colors[0] = stops[0], fill.colors[1] = stops[1];
      const double k = r / 16384, toPixels[6] = {k, 0, 0, k, cx - 0.5, cy - 0.5};  // pixel centres
      ASSERT_TRUE(prepareGradientFill(fill, toPixels));
    } else {
      fill.kind = FillStyle::Kind::Bitmap;
      fill.type = 0x40;  // repeated, smoothed
      const double toPixels[6] = {3, 0, 0, 3, 6, 4};
      ASSERT_TRUE(prepareBitmapFill(fill, &source, toPixels, true));
    }
    std::vector<qz::EdgeRecord> edges;
    rastertest::appendEdges(edges, {{6, 4}, {58, 4}, {58, 44}, {6, 44}}, 4, &fill, kRuleNonZero);
    ctx.addEdges(rastertest::chain(edges));
    ctx.paint();
    Frame cpu(size_t(kFrameW) * kFrameH);
    for (int y = 0; y < kFrameH; ++y)
      for (int x = 0; x < kFrameW; ++x) cpu[size_t(y) * kFrameW + size_t(x)] = s->row32(y)[x];
    auto [worst, far] = compare(cpu, gpu);
    writeSideBySide(cpu, gpu, f.name);
    std::printf("[ frame    ] %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", f.name, worst, 100 * far);
    // The CPU samples a gradient at each pixel's top-left corner, the GPU
    // inside it; the CPU's gradient is moved half a pixel so both sample the
    // same points, and the renderer's cached ramp then leaves only rounding.
    // Bitmaps differ by the sampling at the texel boundaries of the bilinear
    // interpolation.
    if (f.kind < 2) {
      EXPECT_LE(worst, 4) << f.name;
      EXPECT_EQ(far, 0.0) << f.name;
    } else {
      EXPECT_LE(worst, 16) << f.name;
      EXPECT_LE(far, 0.15) << f.name;
    }
    if (tex) glDeleteTextures(1, &tex);
  }
}

// Shapes under a scaling grid: the vertex program picks each vertex's cell
// and maps it through the cell's matrix. A 40 x 40 px drawing whose grid
// is its middle 20 px is stretched to 60 px wide: corners keep their size.
TEST_F(GpuFrames, NineSliceCellsStretchOnlyTheMiddle) {
  auto fixedScale = [](FixedMatrix& m, float sx, float sy, float tx, float ty) {
    FixedMatrix::setIdentity(m, MatrixMode::Float);
    FixedMatrix::setScaleFloat(m, sx, sy);
    m.tx = int32_t(tx), m.ty = int32_t(ty);
  };
  NineSliceRecord s9;
  s9.inner = SRECT{200, 600, 200, 600};  // twips
  FixedMatrix::setIdentity(s9.composite, MatrixMode::Float);
  // Columns: x, 2x - 200, x + 400; rows unchanged.
  const float sx[3] = {1, 2, 1}, ox[3] = {0, -200, 400};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) fixedScale(s9.slices[3 * row + col], sx[col], 1, ox[col], 0);
  // Twips to the four-times pixels, placed at (2, 4) px.
  fixedScale(s9.toRoot, float(kSuper) / 20, float(kSuper) / 20, 2 * kSuper, 4 * kSuper);
  struct Piece {
    meshtest::Path path;
    uint32_t argb;
  };
  const std::vector<Piece> pieces = {{box(1, 1, 39, 39), 0xFF3060C0u},
                                     {box(3, 3, 8, 8), 0xFFF0E020u},     // top-left cell
                                     {box(15, 15, 25, 25), 0xFFE04000u},  // centre cell
                                     {box(32, 30, 37, 37), 0xFF00C080u}}; // bottom-right cell
  SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
  ASSERT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, 0xFFFFFFFFu));
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  for (const Piece& p : pieces) {
    auto* paint = new SolidPaint();
    paint->setColor(p.argb);
    EXPECT_TRUE(meshOf(p.path, false, paint)->draw(renderer.get(), ts, &s9));
  }
  renderer->endRender();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Frame gpu = readFrame();
  // The CPU: every corner mapped through its cell, then filled.
  auto mapX = [&](double x) {
    double t = x * 20;
    int col = t < 200 ? 0 : t < 600 ? 1 : 2;
    return (t * sx[col] + ox[col]) / 20 + 2;
  };
  std::vector<SceneShape> mapped;
  for (const Piece& p : pieces) {
    meshtest::Path q = p.path;
    for (meshtest::Step& st : q) st.x = mapX(st.x), st.y = st.y + 4;
    mapped.push_back({q, p.argb});
  }
  Frame cpu = cpuFrame(0xFFFFFFFFu, mapped);
  auto [worst, far] = compare(cpu, gpu);
  writeSideBySide(cpu, gpu, "nineSlice");
  std::printf("[ frame    ] %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", "nineSlice", worst, 100 * far);
  // Edges on whole pixels: the two agree to rounding.
  EXPECT_LE(worst, 4);
  EXPECT_EQ(far, 0.0);
}

// A gradient under a scaling grid follows the stretched shape: the
// stretched box shows the same part of the ramp as the plain one.
TEST_F(GpuFrames, NineSliceGradientsFollowTheStretchedShape) {
  NineSliceRecord s9;
  s9.inner = SRECT{200, 600, 200, 600};
  FixedMatrix::setIdentity(s9.composite, MatrixMode::Float);
  const float sx[3] = {1, 2, 1}, ox[3] = {0, -200, 400};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      FixedMatrix& m = s9.slices[3 * row + col];
      FixedMatrix::setIdentity(m, MatrixMode::Float);
      FixedMatrix::setScaleFloat(m, sx[col], 1);
      m.tx = int32_t(ox[col]);
    }
  FixedMatrix::setIdentity(s9.toRoot, MatrixMode::Float);
  FixedMatrix::setScaleFloat(s9.toRoot, float(kSuper) / 20, float(kSuper) / 20);
  s9.toRoot.tx = 2 * kSuper, s9.toRoot.ty = 4 * kSuper;
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  ts.matrix = s9.toRoot;  // the plain placement
  auto gradientBox = [&](const NineSliceRecord* grid) {
    auto* g = new GradientPaint(0);
    const uint32_t stops[2] = {0xFFFF0000u, 0xFF0000FFu};
    const uint8_t ratios[2] = {0, 255};
    g->setStops(2, stops, ratios);
    // The ramp spans 0..80 px of the drawing: the box shows only part of it.
    int32_t k = int32_t(std::lround(20.0 * 40 / 16384 * 65536));
    g->setMatrix(k, 0, 0, k, 20 * 40, 20 * 20);
    SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
    EXPECT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, 0xFFFFFFFFu));
    EXPECT_TRUE(meshOf(box(6, 8, 34, 32), false, g)->draw(renderer.get(), ts, grid));
    renderer->endRender();
    return readFrame();
  };
  Frame plain = gradientBox(nullptr);
  Frame stretched = gradientBox(&s9);
  writeSideBySide(plain, stretched, "nineSliceGradient");
  // Plain box: x 8..36 on the frame; stretched: 8..56.
  const int y = 20;
  for (double t : {0.02, 0.25, 0.5, 0.75, 0.98}) {
    int xp = int(8 + t * 28), xs = int(8 + t * 48);
    uint32_t a = plain[size_t(y) * kFrameW + size_t(xp)], b = stretched[size_t(y) * kFrameW + size_t(xs)];
    for (int sh : {16, 8, 0}) EXPECT_NEAR(int(a >> sh & 255), int(b >> sh & 255), 8) << t << " shift " << sh;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The render scale multiplies world units: a frame drawn at scale 2 with
// the matrix scaled by 2 is the frame drawn at scale 1.
TEST_F(GpuFrames, RenderScaleTwoDrawsTheSameFrame) {
  auto frameAt = [&](int32_t scale) {
    renderer->setRenderScale(scale);
    meshes.clear();
    SRECT all{0, kFrameW * kSuper, 0, kFrameH * kSuper};
    EXPECT_TRUE(renderer->beginRenderRects(target.get(), &all, 1, 0xFFFFFFFFu));
    TransformState ts = superState();
    FixedMatrix::setScaleFloat(ts.matrix, float(kSuper * scale) / 20, float(kSuper * scale) / 20);
    auto* fillPaint = new SolidPaint();
    fillPaint->setColor(0xFF2050C0u);
    EXPECT_TRUE(meshOf(star(32, 24, 20), false, fillPaint)->draw(renderer.get(), ts, nullptr));
    // A stroke and a mask in the same frame.
    meshes.push_back(meshtest::buildPath(renderer->shapeBuilder(), {{'M', 6, 40}, {'L', 32, 6}, {'L', 58, 40}}, meshtest::Role::Line));
    ShapeMesh& m = *meshes.back();
    auto* style = new StrokeStyle;
    auto* ink = new SolidPaint;
    ink->setColor(0xFF000000u);
    style->setPaint(ink);
    style->setWidth(60);
    style->join = kJoinRound;
    m.setStrokeStyle(1, style);
    EXPECT_TRUE(m.draw(renderer.get(), ts, nullptr));
    renderer->pushClip(SRECT{0, 20 * kSuper, 0, 20 * kSuper});
    renderer->fillRect(SRECT{4 * kSuper, 12 * kSuper, 4 * kSuper, 12 * kSuper}, 0xFFFF0000u);
    renderer->popClip();
    renderer->endRender();
    return readFrame();
  };
  Frame one = frameAt(1), two = frameAt(2);
  auto [worst, far] = compare(one, two);
  writeSideBySide(one, two, "renderScale");
  std::printf("[ frame    ] %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", "renderScale", worst, 100 * far);
  // The flattening tolerance follows the scale: the same triangles.
  EXPECT_LE(worst, 2);
  EXPECT_EQ(far, 0.0);
  renderer->setRenderScale(1);
}

}  // namespace
}  // namespace qz::gl
