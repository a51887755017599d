// Triangle meshes of the drawing API on the GPU: what a mesh keeps of its
// batch (invalid indices, the 16-bit limit, uv forms), and its frames
// against the CPU rasteriser's perspective bitmap fills of the same
// triangles, projective t and culling included. The GPU draws at four
// times the size and is box-filtered to the CPU's sixteen samples a pixel.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RendererStage.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/GpuTriangleMesh.h"
#include "render/gl/mesh/Paint.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

TEST(GpuTriangleMesh, KeepsTheWholeTrianglesBeforeAnInvalidIndex) {
  const float positions[8] = {0, 0, 100, 0, 100, 100, 0, 100};
  const int32_t indices[6] = {0, 1, 2, 0, 2, 7};
  BitmapPaint fill;
  GpuTriangleBatch b{positions, 4, nullptr, 0, indices, 6, 0, &fill};
  auto m = GpuTriangleMesh::create(b);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->indices, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(m->vertexCount(), 4u);
  // Without uvs every vertex reads (0, 0) with w = 1; the paint keeps the fill's matrix.
  EXPECT_EQ(std::vector<float>(m->vertices.begin() + 5, m->vertices.begin() + 10),
            (std::vector<float>{100, 0, 0, 0, 1}));
  EXPECT_EQ(m->paint->matrix3D, 0);
  EXPECT_EQ(m->fillSlotCount(), 1u);
  EXPECT_EQ(m->lineSlotCount(), 0u);
  // Two uvs a vertex give w = 1; three carry it; the paint maps them directly.
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  b.uvs = uv;
  m = GpuTriangleMesh::create(b);
  EXPECT_EQ(std::vector<float>(m->vertices.begin() + 10, m->vertices.begin() + 15),
            (std::vector<float>{100, 100, 1, 1, 1}));
  EXPECT_EQ(m->paint->matrix3D, 1);
  EXPECT_EQ(m->paint->perVertexUvt, 1);
  const float uvt[12] = {0, 0, 1, 1, 0, 0.5f, 1, 1, 0.25f, 0, 1, 2};
  b.uvs = uvt, b.hasT = 1;
  m = GpuTriangleMesh::create(b);
  EXPECT_EQ(std::vector<float>(m->vertices.begin() + 10, m->vertices.begin() + 15),
            (std::vector<float>{100, 100, 1, 1, 0.25f}));
  // Three vertices and three indices: 20 bytes a vertex, 2 an index.
  b.vertexCount = 3, b.indexCount = 3;
  EXPECT_EQ(GpuTriangleMesh::create(b)->memorySize(), 66u);
  // Nothing to draw.
  EXPECT_EQ(GpuTriangleMesh::create(GpuTriangleBatch{positions, 0, nullptr, 0, nullptr, 0, 0, &fill}), nullptr);
  EXPECT_EQ(GpuTriangleMesh::create(GpuTriangleBatch{nullptr, 4, nullptr, 0, nullptr, 0, 0, &fill}), nullptr);
  EXPECT_EQ(GpuTriangleMesh::create(GpuTriangleBatch{positions, 4, nullptr, 0, nullptr, 0, 0, nullptr}), nullptr);
}

TEST(GpuTriangleMesh, ExpandsIndexedVerticesPastTheSixteenBitLimit) {
  std::vector<float> positions(70000 * 2);
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = float(i);
  const int32_t indices[7] = {69999, 5, 0, 1, 2, 3, -1};
  BitmapPaint fill;
  auto m = GpuTriangleMesh::create(GpuTriangleBatch{positions.data(), 70000, nullptr, 0, indices, 7, 0, &fill});
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->indices.empty());
  ASSERT_EQ(m->vertexCount(), 6u) << "one vertex per index, the broken last triangle left out";
  EXPECT_EQ(m->vertices[0], 2 * 69999.0f);
  EXPECT_EQ(m->vertices[5], 10.0f);
  EXPECT_EQ(m->vertices[25], 6.0f);
  // Without indices every vertex is drawn in order.
  auto all = GpuTriangleMesh::create(GpuTriangleBatch{positions.data(), 70000, nullptr, 0, nullptr, 0, 0, &fill});
  EXPECT_EQ(all->vertexCount(), 70000u);
}

constexpr int kTmW = 64, kTmH = 48, kTmSuper = 4;
constexpr int kTexSide = 16;

using TmFrame = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

// A 16 x 16 picture of four coloured quarters with a translucent band.
std::vector<uint32_t> texelWords() {
  std::vector<uint32_t> t(kTexSide * kTexSide);
  for (int y = 0; y < kTexSide; ++y)
    for (int x = 0; x < kTexSide; ++x) {
      const uint32_t quarter[4] = {0xFFE02020u, 0xFF20C040u, 0xFF2040E0u, 0xFFF0D020u};
      uint32_t c = quarter[(y >= 8) * 2 + (x >= 8)];
      if (y == 3 || y == 4) c = 0x80404040u;  // premultiplied grey at half alpha
      t[size_t(y) * kTexSide + size_t(x)] = c;
    }
  return t;
}

struct TmVertex {
  float x, y;     // pixels of the frame
  float u, v, t;  // bitmap units 0..1, projective t
};

class TriangleFrames : public rtest::RendererWorld {
 protected:
  void SetUp() override {
    openWorld(kTmW * kTmSuper, kTmH * kTmSuper);
    if (!worldReady()) return;
    words = texelWords();
    std::vector<uint8_t> rgba(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
      rgba[4 * i] = uint8_t(words[i] >> 16), rgba[4 * i + 1] = uint8_t(words[i] >> 8);
      rgba[4 * i + 2] = uint8_t(words[i]), rgba[4 * i + 3] = uint8_t(words[i] >> 24);
    }
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexSide, kTexSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    ref = std::make_unique<GlTextureRef>(tex, kTexSide, kTexSide, TextureSource::kTransparent);
  }
  void TearDown() override {
    if (tex) glDeleteTextures(1, &tex);
    closeWorld();
  }

  TmFrame gpuFrame(const std::vector<TmVertex>& vs, const std::vector<int32_t>& indices, int32_t culling,
                   bool withT) {
    std::vector<float> pos, uvs;
    for (const TmVertex& v : vs) {
      pos.push_back(v.x * 20), pos.push_back(v.y * 20);
      uvs.push_back(v.u), uvs.push_back(v.v);
      if (withT) uvs.push_back(v.t);
    }
    BitmapPaint fill;
    fill.texture = ref.get();
    fill.smooth = 1;
    fill.translucent = 1;
    auto mesh = GpuTriangleMesh::create(GpuTriangleBatch{pos.data(), int32_t(vs.size()), uvs.data(),
                                                         uint8_t(withT), indices.data(), int32_t(indices.size()),
                                                         culling, &fill});
    EXPECT_NE(mesh, nullptr);
    SRECT all{0, kTmW * kTmSuper, 0, kTmH * kTmSuper};
    EXPECT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0xFFFFFFFFu));
    TransformState ts;
    TransformState::setIdentity(ts, MatrixMode::Float);
    FixedMatrix::setScaleFloat(ts.matrix, float(kTmSuper) / 20.0f, float(kTmSuper) / 20.0f);
    EXPECT_TRUE(mesh->draw(renderer.get(), ts, nullptr));
    renderer->endRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const int w = kTmW * kTmSuper, h = kTmH * kTmSuper;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    TmFrame out(size_t(kTmW) * kTmH);
    for (int y = 0; y < kTmH; ++y)
      for (int x = 0; x < kTmW; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < kTmSuper; ++j)
          for (int i = 0; i < kTmSuper; ++i) {
            const uint8_t* p = &rgba[(size_t(y * kTmSuper + j) * size_t(w) + size_t(x * kTmSuper + i)) * 4];
            for (int k = 0; k < 4; ++k) sum[k] += p[k];
          }
        auto avg = [&](int k) { return uint32_t((sum[k] + 8) / 16); };
        out[size_t(y) * kTmW + size_t(x)] = avg(3) << 24 | avg(0) << 16 | avg(1) << 8 | avg(2);
      }
    return out;
  }

  // The CPU: one perspective bitmap fill a triangle, kept by the CPU
  // path's culling rule (its screen cross product times the culling < 0).
  TmFrame cpuFrame(const std::vector<TmVertex>& vs, const std::vector<int32_t>& indices, int32_t culling,
                   bool withT) {
    auto s = CpuBitmapSurface::create(kTmW, kTmH, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    ctx.paintBackground(0xFFFFFF, false);
    BitmapSource source{reinterpret_cast<const uint8_t*>(words.data()), kTexSide, kTexSide, kTexSide * 4};
    std::vector<FillStyle> fills;
    fills.reserve(indices.size() / 3);
    std::vector<std::vector<qz::EdgeRecord>> edges(indices.size() / 3);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const TmVertex &A = vs[size_t(indices[t])], &B = vs[size_t(indices[t + 1])], &C = vs[size_t(indices[t + 2])];
      const double cross = (B.x - A.x) * (C.y - B.y) - (B.y - A.y) * (C.x - B.x);
      if (culling != 0 && !(cross * culling < 0)) continue;
      FillStyle f;
      f.kind = FillStyle::Kind::PerspectiveBitmap;
      f.type = 0x40 | kBitmapClipped;
      double pixels[6], uvt[9];
      const TmVertex* corner[3] = {&A, &B, &C};
      for (int k = 0; k < 3; ++k) {
        const double w = withT ? corner[k]->t : 1.0;
        pixels[2 * k] = corner[k]->x, pixels[2 * k + 1] = corner[k]->y;
        uvt[3 * k] = corner[k]->u * w, uvt[3 * k + 1] = corner[k]->v * w, uvt[3 * k + 2] = w;
      }
      EXPECT_TRUE(preparePerspectiveBitmapFill(f, &source, pixels, uvt, true));
      fills.push_back(f);
      rastertest::appendEdges(edges[t / 3], {{A.x, A.y}, {B.x, B.y}, {C.x, C.y}}, 4, &fills.back(), kRuleEvenOdd);
      ctx.addEdges(rastertest::chain(edges[t / 3]));
    }
    ctx.paint();
    TmFrame out(size_t(kTmW) * kTmH);
    for (int y = 0; y < kTmH; ++y)
      for (int x = 0; x < kTmW; ++x) out[size_t(y) * kTmW + size_t(x)] = s->row32(y)[x];
    return out;
  }

  static std::pair<int, double> compare(const TmFrame& a, const TmFrame& b) {
    int worst = 0, far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int d = 0;
      for (int sh : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a[i] >> sh & 255) - int(b[i] >> sh & 255)));
      worst = std::max(worst, d);
      far += d > 8;
    }
    return {worst, double(far) / double(a.size())};
  }
  static void writeSideBySide(const TmFrame& cpu, const TmFrame& gpu, const std::string& name) {
    rastertest::writeSideBySidePng(cpu, gpu, kTmW, kTmH, "gpu_triangles_" + name);
  }

  GLuint tex = 0;
  std::unique_ptr<GlTextureRef> ref;
  std::vector<uint32_t> words;
};

struct TriangleCase {
  std::string name;
  bool withT;
  int32_t culling;
  bool flipY;
};

class TriangleScenes : public TriangleFrames, public ::testing::WithParamInterface<TriangleCase> {};

// A quad leaning away (its right side at half the depth), and a second
// triangle wound the other way on screen, so culling keeps one of the two.
TEST_P(TriangleScenes, MatchTheCpuFrameOfTheSameTriangles) {
  if (!worldReady()) return;
  const TriangleCase& c = GetParam();
  renderer->setFlipY(c.flipY);
  const std::vector<TmVertex> vs = {{6, 4, 0, 0, 1},    {40, 10, 1, 0, 0.5f}, {38, 34, 1, 1, 0.5f},
                                    {8, 42, 0, 1, 1},   {46, 8, 0, 0, 1},     {46, 40, 0, 1, 1},
                                    {60, 24, 1, 0.5f, 1}};
  // Quad (0 1 2, 0 2 3) clockwise on screen; (4 5 6) counter-clockwise.
  const std::vector<int32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  TmFrame gpu = gpuFrame(vs, indices, c.culling, c.withT);
  if (c.flipY) {
    // Flipped frames come bottom row first: put the rows back in order.
    TmFrame rows(gpu.size());
    for (int y = 0; y < kTmH; ++y)
      std::copy(gpu.begin() + ptrdiff_t((kTmH - 1 - y) * kTmW), gpu.begin() + ptrdiff_t((kTmH - y) * kTmW),
                rows.begin() + ptrdiff_t(y * kTmW));
    gpu = rows;
  }
  const TmFrame cpu = cpuFrame(vs, indices, c.culling, c.withT);
  writeSideBySide(cpu, gpu, c.name);
  auto [worst, far] = compare(cpu, gpu);
  std::printf("[ frame    ] %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name.c_str(), worst, 100 * far);
  // Bilinear reads differ at the quarters' boundaries and edges at the
  // sample positions; a wrong face culled or a wrong t shows whole areas.
  EXPECT_LE(worst, 32) << c.name;
  EXPECT_LE(far, 0.03) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Meshes, TriangleScenes,
                         ::testing::Values(TriangleCase{"affine", false, 0, false},
                                           TriangleCase{"projective", true, 0, false},
                                           TriangleCase{"cull_back", true, 1, false},
                                           TriangleCase{"cull_front", true, -1, false},
                                           TriangleCase{"cull_back_flipped", true, 1, true}),
                         [](const ::testing::TestParamInfo<TriangleCase>& i) { return i.param.name; });

}  // namespace
}  // namespace qz::gl
