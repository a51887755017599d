// Every program the GPU filters generate compiles and links on Mesa: a walk
// over the records' kinds and flags, the tap counts of the blur kernel, the
// convolution's options and sizes, the displacement map's channels and
// modes, and the final pass's colour transforms. A program that does not
// link fails its apply.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <functional>
#include <memory>
#include <vector>

#include "RendererStage.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl {
namespace {

using filters::FilterList;
using filters::FilterRecord;

constexpr int32_t kWalkSide = 16, kWalkFrame = 48;

class FilterProgramWalk : public rtest::RendererWorld {
 protected:
  void SetUp() override {
    openWorld(kWalkFrame, kWalkFrame);
    if (!worldReady()) return;
    std::vector<uint8_t> rgba(size_t(kWalkSide) * kWalkSide * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 37) & 255);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWalkSide, kWalkSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    picture = std::make_unique<GlTextureRef>(tex, kWalkSide, kWalkSide, TextureSource::kTransparent);
    map = bitmap::CoreRef(bitmap::BitmapDataCore::createBlank(kWalkSide, kWalkSide, true, 0x80A06040u, 13));
  }
  void TearDown() override {
    if (tex) glDeleteTextures(1, &tex);
    closeWorld();
  }
  // One record drawn; false when any of its programs failed.
  bool draws(std::unique_ptr<FilterRecord> record, const TransformState* state = nullptr) {
    FilterList list;
    list.append(std::move(record));
    SRECT all{0, kWalkFrame, 0, kWalkFrame};
    EXPECT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
    const bool ok = renderer->applyFilters(picture.get(), SRECT{0, kWalkSide, 0, kWalkSide},
                                           SRECT{16, 16 + kWalkSide, 16, 16 + kWalkSide}, list, state, 1, 1);
    renderer->endRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return ok;
  }

  GLuint tex = 0;
  std::unique_ptr<GlTextureRef> picture;
  bitmap::CoreRef map;
};

TEST_F(FilterProgramWalk, ShadowKindsAndFlagsLink) {
  if (!worldReady()) return;
  using Make = std::function<std::unique_ptr<filters::DropShadowFilterRecord>()>;
  const Make kinds[] = {
      [] { return std::make_unique<filters::DropShadowFilterRecord>(); },
      [] { return std::make_unique<filters::GlowFilterRecord>(); },
      [] { return std::make_unique<filters::BevelFilterRecord>(); },
      [] {
        auto g = std::make_unique<filters::GradientFilterRecord>(false);
        g->gradient.count = 2, g->gradient.ratios[1] = 255, g->gradient.colors[1] = 0xFFFF0000u;
        return g;
      },
      [] {
        auto g = std::make_unique<filters::GradientFilterRecord>(true);
        g->gradient.count = 2, g->gradient.ratios[1] = 255, g->gradient.colors[1] = 0xFF00FF00u;
        return g;
      },
  };
  for (const Make& make : kinds)
    for (int flags = 0; flags < 16; ++flags) {
      auto r = make();
      r->inner = flags & 1, r->knockout = flags & 2, r->compositeSource = flags & 4, r->fullBevel = flags & 8;
      const int32_t kind = r->filterKind();
      EXPECT_TRUE(draws(std::move(r))) << "kind " << kind << " flags " << flags;
    }
  // Every tap count of the blur passes (radius 0 to beyond a halving).
  for (double size : {1.0, 3.0, 6.0, 10.0, 14.0, 30.0}) {
    auto r = std::make_unique<filters::DropShadowFilterRecord>();
    r->blurX = size, r->blurY = size / 2, r->quality = 2;
    EXPECT_TRUE(draws(std::move(r))) << "blur " << size;
    auto b = std::make_unique<filters::BlurFilterRecord>();
    b->blurX = size, b->blurY = size, b->quality = 1;
    EXPECT_TRUE(draws(std::move(b))) << "blur " << size;
  }
}

TEST_F(FilterProgramWalk, ConvolutionOptionsAndSizesLink) {
  if (!worldReady()) return;
  for (auto [cols, rows] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{5, 7}, std::pair{6, 6}})
    for (int options = 0; options < 8; ++options) {
      auto r = std::make_unique<filters::ConvolutionFilterRecord>();
      ASSERT_TRUE(r->resizeMatrix(cols, rows));
      for (float& m : r->matrix) m = 1;
      r->bias = (options & 1) ? 10.0f : 0.0f, r->clamp = options & 2, r->preserveAlpha = options & 4;
      EXPECT_TRUE(draws(std::move(r))) << cols << "x" << rows << " options " << options;
    }
}

TEST_F(FilterProgramWalk, DisplacementChannelsAndModesLink) {
  if (!worldReady()) return;
  for (int32_t mode = 0; mode < 4; ++mode)
    // (8, 0) and (0, 1) are the pair whose raw channel values would share a key.
    for (int32_t cx : {0, 2, 8, 3})
      for (int32_t cy : {1, 0}) {
        auto r = std::make_unique<filters::DisplacementMapFilterRecord>();
        r->setMapBitmap(map.get());
        r->componentX = cx, r->componentY = cy, r->mode = mode, r->scaleX = r->scaleY = 6;
        EXPECT_TRUE(draws(std::move(r))) << "mode " << mode << " x " << cx << " y " << cy;
      }
}

TEST_F(FilterProgramWalk, FinalColourTransformsAndBlendModesLink) {
  if (!worldReady()) return;
  // The GL blends: no program reads the destination.
  renderer->capabilities().framebufferFetch = false;
  const uint64_t before = renderer->stats().programsLinked;
  for (bool alphaOnly : {true, false})
    for (int32_t mode : {1, 3, 9}) {
      TransformState ts;
      TransformState::setIdentity(ts, MatrixMode::Float);
      ts.colorTransform.alphaMultiplier = 200;
      if (!alphaOnly) ts.colorTransform.redOffset = 40;
      ColorTransformRecord::updateFlags(ts.colorTransform);
      ts.groupDepth = 1;
      ts.groupBlendModes[0] = uint8_t(mode);
      auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
      r->prepareMatrix();
      EXPECT_TRUE(draws(std::move(r), &ts)) << alphaOnly << " mode " << mode;
    }
  // The two transforms are two programs; blend modes share them where the GL blends.
  EXPECT_EQ(renderer->stats().programsLinked - before, 2u);
}

}  // namespace
}  // namespace qz::gl
