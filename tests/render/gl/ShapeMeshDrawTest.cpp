// Shape meshes drawn through the renderer: when they flatten again, what
// they upload, what an override paint draws, and the uniform values their
// paints set.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "RendererStage.h"
#include "render/gl/GlBufferObject.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "render/vector/Scale9Mapping.h"

namespace qz::gl {
namespace {

// The record a grid draws with places every point where the CPU's grid
// mapping does: the owner's own grid (stretched 3 x 2 under a parent that
// scales to device units), and a shape child's, whose matrix joins it.
TEST(NineSliceRecordTest, MapsPointsAsTheGridMappingDoes) {
  FixedMatrix own, outer, child;
  FixedMatrix::set(own, 200, 100, 3, 0, 0, 2);
  FixedMatrix::set(outer, 37, -12, 0.2, 0, 0, 0.2);
  FixedMatrix::set(child, -40, 30, 1.5, 0, 0, 0.5);
  Scale9Mapping owner;
  ASSERT_TRUE(owner.build(SRECT{300, 700, 300, 500}, SRECT{100, 900, 100, 700}, own, outer));
  const Scale9Mapping shape = owner.forChild(child);
  const FloatPoint points[] = {{100, 100}, {299, 450}, {300, 300}, {301, 301}, {500, 400}, {699, 499},
                               {700, 500}, {880, 690}, {-50, 800}, {1200, 250}, {450, 650}, {150, 620}};
  const Scale9Mapping* both[] = {&owner, &shape};
  for (const Scale9Mapping* m : both) {
    NineSliceRecord record;
    nineSliceRecordOf(*m, record);
    for (const FloatPoint& p : points) {
      double x, y;
      m->mapPoint(p.x, p.y, x, y);
      const FloatPoint q = nineSliceMapped(record, p);
      // Cell translations are whole twips: a tenth of a device unit at most.
      EXPECT_NEAR(q.x, x, 0.15) << p.x << "," << p.y;
      EXPECT_NEAR(q.y, y, 0.15) << p.x << "," << p.y;
    }
  }
}

class MeshDrawFixture : public rtest::RendererWorld {
 protected:
  static constexpr int W = 64, H = 64;
  void SetUp() override {
    openWorld(W, H);
    if (!worldReady()) return;
    SRECT all{0, W, 0, H};
    ASSERT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
  }
  void TearDown() override {
    if (stage && stage->context) {
      if (renderer->isFrameOpen()) renderer->endRender();
      mesh.reset();
    }
    closeWorld();
  }
  // A filled square of 40 px (800 twips) with a curved side, optionally
  // with a stroke along it.
  void makeMesh(bool stroked) {
    mesh = std::make_unique<ShapeMesh>();
    mesh->prepareStyles(1, stroked ? 1 : 0);
    FillRecord* fill = mesh->fillRecordFor(1, false);
    StrokeRecord* line = stroked ? mesh->strokeRecordFor(1) : nullptr;
    const EdgeRecord edges[4] = {{0, 0, 800, 0, 400, 0, kEdgeStraight, 0, 0},
                                 {800, 0, 800, 800, 1200, 400, 0, 0, 0},
                                 {800, 800, 0, 800, 400, 800, kEdgeStraight, 0, 0},
                                 {0, 800, 0, 0, 0, 400, kEdgeStraight, 0, 0}};
    for (const EdgeRecord& e : edges) ASSERT_TRUE(addEdgeToMesh(*mesh, e, fill, nullptr, line, false));
    mesh->triangulateFills();
    auto* paint = new SolidPaint();
    paint->setColor(0xFF808080u);
    mesh->setFillPaint(1, paint);
    if (stroked) {
      auto* style = new StrokeStyle();
      auto* ink = new SolidPaint();
      ink->setColor(0xFF000000u);
      style->setPaint(ink);
      style->setWidth(80);
      mesh->setStrokeStyle(1, style);
    }
  }
  static TransformState scaled(float s) {
    TransformState ts;
    TransformState::setIdentity(ts, MatrixMode::Float);
    FixedMatrix::setScaleFloat(ts.matrix, s / 20, s / 20);
    return ts;
  }

  std::unique_ptr<ShapeMesh> mesh;
};

TEST_F(MeshDrawFixture, FlattensAgainOnlyWhenTheScaleMovesFourfold) {
  makeMesh(false);
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  int32_t first = mesh->lastTolerance;
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1.5f), nullptr));
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1.0f / 1.5f), nullptr));
  EXPECT_EQ(mesh->lastTolerance, first);
  // Five times larger: a tolerance 25 times smaller.
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(5), nullptr));
  EXPECT_LT(mesh->lastTolerance, first / 4);
  // A matrix without extent flattens at the coarsest tolerance.
  ShapeMesh& m = *mesh;
  TransformState none = scaled(0);
  ASSERT_TRUE(m.draw(renderer.get(), none, nullptr));
  EXPECT_EQ(m.lastTolerance, 1 << 24);
}

TEST_F(MeshDrawFixture, FillsDrawFromBuffersAndGlyphMeshesHaveNoNormals) {
  makeMesh(false);
  // Unbatched, each fill is a draw of its own from the buffers.
  renderer->setBatching(false);
  uint64_t draws = renderer->stats().drawCalls;
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  ASSERT_NE(mesh->vertexBuffer(), nullptr);
  EXPECT_EQ(size_t(mesh->vertexBuffer()->count()), mesh->positions.size() / 2);
  EXPECT_EQ(mesh->normalBuffer(), nullptr);
  EXPECT_EQ(renderer->stats().drawCalls, draws + 1);
  renderer->endRender();
  glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
  uint8_t p[4];
  glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[3], 0xFF);
  // Client arrays draw the same without buffers.
  mesh->useClientArrays();
  EXPECT_EQ(mesh->vertexBuffer(), nullptr);
  SRECT all{0, W, 0, H};
  ASSERT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  EXPECT_EQ(mesh->vertexBuffer(), nullptr);
  renderer->endRender();
  glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
  glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ(p[0], 0x80);
}

TEST_F(MeshDrawFixture, BuffersAreMadeAgainAfterTheRendererLetsItsGlObjectsGo) {
  makeMesh(false);
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  ASSERT_TRUE(mesh->vertexBuffer()->isValid());
  renderer->endRender();
  renderer->releaseGpuResources();
  EXPECT_FALSE(mesh->vertexBuffer()->isValid());
  EXPECT_EQ(renderer->cachedPrograms(), 0u);
  SRECT all{0, W, 0, H};
  ASSERT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  ASSERT_NE(mesh->vertexBuffer(), nullptr);
  EXPECT_TRUE(mesh->vertexBuffer()->isValid());
  renderer->endRender();
  glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
  uint8_t p[4];
  glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshDrawFixture, OverridePaintFillsAndSuppressesStrokes) {
  makeMesh(true);
  SolidPaint white;
  white.setColor(0xFFFFFFFFu);
  uint64_t draws = renderer->stats().drawCalls;
  ASSERT_TRUE(mesh->drawWith(renderer.get(), scaled(1), nullptr, &white));
  EXPECT_EQ(renderer->stats().drawCalls, draws + 1);  // the fill only
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  EXPECT_GT(renderer->stats().drawCalls, draws + 2);  // fill, stroke, caps
  // Only a stroke, under an override paint: nothing to draw, success.
  ShapeMesh strokeOnly;
  strokeOnly.prepareStyles(0, 1);
  StrokeRecord* line = strokeOnly.strokeRecordFor(1);
  ASSERT_TRUE(addEdgeToMesh(strokeOnly, EdgeRecord{0, 0, 400, 400, 200, 200, kEdgeStraight, 0, 0}, nullptr,
                            nullptr, line, false));
  auto* style = new StrokeStyle();
  style->setPaint(new SolidPaint());
  style->setWidth(40);
  strokeOnly.setStrokeStyle(1, style);
  draws = renderer->stats().drawCalls;
  EXPECT_TRUE(strokeOnly.drawWith(renderer.get(), scaled(1), nullptr, &white));
  EXPECT_EQ(renderer->stats().drawCalls, draws);
}

TEST_F(MeshDrawFixture, StrokesAtTheScaleAreLinesAndWiderAreTriangles) {
  makeMesh(true);
  // 80 twips at 1/20 is 4 px: wider than 1, triangles.
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(1), nullptr));
  EXPECT_FALSE(mesh->strokeRecords[1]->triangleIndices.empty());
  EXPECT_TRUE(mesh->strokeRecords[1]->hairlineIndices.empty());
  // At half the size, 2 px: still triangles, whose joins and caps show.
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(0.5f), nullptr));
  EXPECT_TRUE(mesh->strokeRecords[1]->hairlineIndices.empty());
  // At a quarter, exactly 1 px: lines.
  ASSERT_TRUE(mesh->draw(renderer.get(), scaled(0.25f), nullptr));
  EXPECT_FALSE(mesh->strokeRecords[1]->hairlineIndices.empty());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A run of solid fills with more vertices than 16-bit indices reach splits
// into draws of at most 65,535 vertices, each fill whole in one of them;
// overlapping translucent fills come out as drawn one by one.
TEST_F(MeshDrawFixture, FillRunsPastSixteenBitIndicesSplitIntoWholeFills) {
  renderer->endRender();
  // Polygons of 250 corners (each a vertex of its own) around 40 centres.
  constexpr int kCorners = 250, kShapes = 300;
  std::vector<std::unique_ptr<ShapeMesh>> meshes;
  for (int i = 0; i < kShapes; ++i) {
    auto m = std::make_unique<ShapeMesh>();
    m->prepareStyles(1, 0);
    FillRecord* fill = m->fillRecordFor(1, false);
    const double cx = 200 + 90 * (i % 8), cy = 200 + 110 * (i / 8 % 5), r = 140 + 7 * (i % 11);
    auto corner = [&](int k) {
      const double a = 2 * M_PI * k / kCorners;
      return std::pair<int32_t, int32_t>{int32_t(std::lround(cx + r * std::cos(a))),
                                         int32_t(std::lround(cy + r * 0.8 * std::sin(a)))};
    };
    for (int k = 0; k < kCorners; ++k) {
      auto [x0, y0] = corner(k);
      auto [x1, y1] = corner(k + 1);
      ASSERT_TRUE(addEdgeToMesh(*m, EdgeRecord{x0, y0, x1, y1, (x0 + x1) / 2, (y0 + y1) / 2, kEdgeStraight, 0, 0},
                                fill, nullptr, nullptr, false));
    }
    m->triangulateFills();
    auto* paint = new SolidPaint();
    paint->setColor((i % 3 ? 0x60000000u : 0xFF000000u) | uint32_t(i * 2654435761u & 0xFFFFFFu));
    m->setFillPaint(1, paint);
    meshes.push_back(std::move(m));
  }
  auto drawAll = [&](bool batching, uint64_t& draws) {
    renderer->setBatching(batching);
    SRECT all{0, W, 0, H};
    EXPECT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0xFFFFFFFFu));
    const uint64_t draws0 = renderer->stats().drawCalls;
    for (auto& m : meshes) EXPECT_TRUE(m->draw(renderer.get(), scaled(1), nullptr));
    renderer->endRender();
    draws = renderer->stats().drawCalls - draws0;
    return framePixels(W, H);
  };
  uint64_t alone = 0, split = 0;
  const std::vector<uint32_t> reference = drawAll(false, alone);
  size_t vertices = 0, perBatch = 0, batches = 1;
  for (auto& m : meshes) {
    const size_t n = m->positions.size() / 2;
    vertices += n;
    if (perBatch + n > 65535) ++batches, perBatch = 0;
    perBatch += n;
  }
  ASSERT_GT(vertices, 65535u);
  EXPECT_EQ(alone, uint64_t(kShapes));
  const std::vector<uint32_t> batched = drawAll(true, split);
  renderer->setBatching(true);
  EXPECT_EQ(split, uint64_t(batches)) << vertices << " vertices";
  int differ = 0, worst = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((reference[i] >> s) & 255) - int((batched[i] >> s) & 255)));
    differ += d > 0;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worst, 1) << differ << " pixels differ";
  EXPECT_NE(reference[size_t(H / 2) * W + W / 2], 0xFFFFFFFFu) << "the fills cover the middle";
}

// Uniform values read back from the current program.
class UniformFixture : public MeshDrawFixture {
 protected:
  std::vector<float> uniform(const char* name, int n) {
    std::vector<float> v(size_t(n), -99.0f);
    GLint loc = glGetUniformLocation(renderer->currentProgram()->program(), name);
    if (loc >= 0) glGetUniformfv(renderer->currentProgram()->program(), loc, v.data());
    return v;
  }
};

TEST_F(UniformFixture, ColourTransformsPickTheirProgramAndValues) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texel[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  GlTextureRef ref(tex, 1, 1, 0);
  BitmapPaint paint;
  paint.texture = &ref;
  TransformState ts = scaled(1);
  // Red multiplier 255: not alpha-only.
  ts.colorTransform.flags = 1;
  ts.colorTransform.redMultiplier = 255;
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_NEAR(uniform("u_ct_scale", 4)[0], 255.0f / 256, 1e-6);
  // Alpha offset 255: a bias of 255 / 256.
  ts.colorTransform = ColorTransformRecord{};
  ts.colorTransform.flags = 2;
  ts.colorTransform.alphaOffset = 255;
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_FLOAT_EQ(uniform("u_ct_bias", 4)[3], 0.99609375f);
  uint64_t programs = renderer->cachedPrograms();
  // An alpha multiplier of 300 is not alpha-only either: same program.
  ts.colorTransform = ColorTransformRecord{};
  ts.colorTransform.flags = 1;
  ts.colorTransform.alphaMultiplier = 300;
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_EQ(renderer->cachedPrograms(), programs);
  // Half alpha alone: the u_alpha_scale variant.
  ts.colorTransform.alphaMultiplier = 128;
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_EQ(renderer->cachedPrograms(), programs + 1);
  EXPECT_FLOAT_EQ(uniform("u_alpha_scale", 1)[0], 0.5f);
  glDeleteTextures(1, &tex);
}

TEST_F(UniformFixture, BitmapTextureMatrixIsCachedInThePaint) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texels[16] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  GlTextureRef ref(tex, 2, 2, 0);
  BitmapPaint paint;
  paint.texture = &ref;
  paint.setMatrix(FloatMatrix{20, 0, 0, 20, 100, 200});  // a texel is 20 twips
  TransformState ts = scaled(1);
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_TRUE(paint.textureMatrixValid);
  std::vector<float> m = uniform("u_textureMatrix", 16);
  // Shape twips (100 + 40 u, 200 + 40 v) map to texture coordinates (u, v).
  EXPECT_FLOAT_EQ(m[0], 1.0f / 40);
  EXPECT_FLOAT_EQ(m[12], -100.0f / 40);
  EXPECT_FLOAT_EQ(m[13], -200.0f / 40);
  paint.matrix.tx = 0;  // not seen while the cached matrix is valid
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  EXPECT_FLOAT_EQ(uniform("u_textureMatrix", 16)[12], -100.0f / 40);
  glDeleteTextures(1, &tex);
}

TEST_F(UniformFixture, HairlinesKeepAtLeastOnePixel) {
  SolidPaint ink;
  ink.setColor(0xFF000000u);
  StrokeStyle style;
  style.setWidth(20);
  TransformState ts = scaled(0.1f);
  ASSERT_TRUE(renderer->setupPaint(&ts, nullptr, 2, &ink, &style, 0, nullptr));
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_FLOAT_EQ(width, 1.0f);
}

}  // namespace
}  // namespace qz::gl
