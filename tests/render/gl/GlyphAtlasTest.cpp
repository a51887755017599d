// The glyph atlas: its packer, its pages and batches, and glyphs drawn from
// it on Mesa with the coverage the CPU glyph rasteriser gave them; over many
// frames of changing text it keeps to its page budget.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "RendererStage.h"
#include "render/gl/GlyphAtlas.h"
#include "support/text/GreyPng.h"
#include "text/fonts/GlyphRaster.h"

namespace qz::gl {
namespace {

TEST(RectPacker, CutsKeepOnlyRemaindersOfEightOrMore) {
  RectPacker p(16);
  RectPacker::Rect r;
  // Excess 6 both ways: the square is used whole.
  ASSERT_TRUE(p.allocate(10, 10, r));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_TRUE(p.freeRects().empty());
  EXPECT_FALSE(p.allocate(1, 1, r));
  // A page: the smallest fitting rectangle is taken, largest kept first.
  p.reset(512);
  ASSERT_TRUE(p.allocate(100, 20, r));
  ASSERT_EQ(p.freeRects().size(), 2u);
  EXPECT_GE(p.freeRects().front().w * p.freeRects().front().h, p.freeRects().back().w * p.freeRects().back().h);
  ASSERT_TRUE(p.allocate(30, 20, r));
  EXPECT_EQ(r.y, 0);  // beside the first, in the strip it left
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(p.usedWidth(), 130);
  EXPECT_EQ(p.usedHeight(), 20);
  EXPECT_FALSE(p.allocate(513, 1, r));
}

// A glyph image from the CPU rasteriser: a ring or a bar, of any size.
std::unique_ptr<fonts::GlyphImage> atlasRasterGlyph(int w, int h, int seed) {
  auto* o = new NormalizedOutline();
  std::unique_ptr<NormalizedOutline> outline(o);
  const float x0 = 1.3f, y0 = 1.4f, x1 = float(w) - 1.2f, y1 = float(h) - 1.1f;
  auto rect = [&](float a, float b, float c, float d, bool cw) {
    o->elements.push_back({GlyphElement::kMove, a, b, 0, 0});
    if (cw) {
      o->elements.push_back({GlyphElement::kLine, a, d, 0, 0});
      o->elements.push_back({GlyphElement::kLine, c, d, 0, 0});
      o->elements.push_back({GlyphElement::kLine, c, b, 0, 0});
    } else {
      o->elements.push_back({GlyphElement::kLine, c, b, 0, 0});
      o->elements.push_back({GlyphElement::kLine, c, d, 0, 0});
      o->elements.push_back({GlyphElement::kLine, a, d, 0, 0});
    }
    o->elements.push_back({GlyphElement::kLine, a, b, 0, 0});
  };
  // Seed 2: a bar and a block in one corner, so a flip would show.
  if (seed == 2) {
    rect(x0, y0, x0 + 3, y1, false);
    rect(x1 - 6, y1 - 6, x1, y1, false);
    auto img = std::make_unique<fonts::GlyphImage>(0, uint16_t(w), uint16_t(h));
    rasterizeGlyph(o, GlyphRasterParams{}, *img);
    return img;
  }
  rect(x0, y0, x1, y1, false);
  if (seed % 2 && w > 8 && h > 8) rect(x0 + 3.4f, y0 + 2.6f, x1 - 3.1f, y1 - 2.7f, true);
  auto img = std::make_unique<fonts::GlyphImage>(0, uint16_t(w), uint16_t(h));
  GlyphRasterParams params;
  rasterizeGlyph(o, params, *img);
  return img;
}

class AtlasFixture : public rtest::RendererWorld {
 protected:
  static constexpr int W = 96, H = 48;
  void SetUp() override {
    openWorld(W, H);
    if (!worldReady()) return;
    atlas = std::make_unique<GlyphAtlasCache>(renderer.get());
  }
  void TearDown() override {
    if (stage && stage->context) {
      atlas.reset();
      glyphs.clear();
    }
    closeWorld();
  }
  bool begin() {
    SRECT all{0, W, 0, H};
    return renderer->beginRenderRects(frame.get(), &all, 1, 0xFF000000u);
  }
  std::vector<uint8_t> readRgba() {
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    std::vector<uint8_t> px(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  fonts::GlyphImage* glyph(int w, int h, int seed = 0) {
    glyphs.emplace_back(atlasRasterGlyph(w, h, seed).release());
    glyphs.back()->addReference();  // the test's own reference
    return glyphs.back().get();
  }
  struct Releaser {
    void operator()(fonts::GlyphImage* g) const { g->release(); }
  };

  std::unique_ptr<GlyphAtlasCache> atlas;
  std::vector<std::unique_ptr<fonts::GlyphImage, Releaser>> glyphs;
};

TEST_F(AtlasFixture, QueuesOnlyGlyphsItCanHoldAndPacksTallestFirst) {
  fonts::GlyphImage* tall = glyph(8, 600);
  EXPECT_FALSE(atlas->queueGlyph(tall, {0, 8, 0, 600}, 0xFFFFFFFFu));
  fonts::GlyphImage* small = glyph(12, 10);
  fonts::GlyphImage* big = glyph(10, 30);
  ASSERT_TRUE(begin());
  EXPECT_TRUE(atlas->queueGlyph(small, {0, 12, 0, 10}, 0xFFFFFFFFu));
  EXPECT_TRUE(atlas->queueGlyph(big, {20, 30, 0, 30}, 0xFFFFFFFFu));
  atlas->flush();
  renderer->endRender();
  ASSERT_EQ(atlas->pages().size(), 1u);
  EXPECT_EQ(atlas->entryFor(big)->node.y, 0);
  EXPECT_EQ(atlas->entryFor(big)->node.x, 0);
  EXPECT_EQ(atlas->glyphCount(), 2u);
  EXPECT_EQ(atlas->drawCalls(), 1u);
  EXPECT_EQ(small->references(), 2);  // the test's and the atlas's
  atlas->release();
  EXPECT_EQ(small->references(), 1);
}

TEST_F(AtlasFixture, DrawnPagesTakeNoNewGlyphsUntilTheNextFrameWhenSmallPagesMerge) {
  fonts::GlyphImage* a = glyph(10, 10);
  fonts::GlyphImage* b = glyph(10, 10, 1);
  fonts::GlyphImage* c = glyph(20, 12);
  ASSERT_TRUE(begin());
  atlas->queueGlyph(a, {0, 10, 0, 10}, 0xFFFFFFFFu);
  atlas->flush();
  atlas->queueGlyph(b, {10, 20, 0, 10}, 0xFFFFFFFFu);
  atlas->flush();
  ASSERT_EQ(atlas->pages().size(), 2u);
  EXPECT_NE(atlas->entryFor(a)->page, atlas->entryFor(b)->page);
  // Drawing a placed glyph again is fine on a drawn page.
  atlas->queueGlyph(a, {0, 10, 20, 30}, 0xFFFFFFFFu);
  atlas->flush();
  EXPECT_EQ(atlas->pages().size(), 2u);
  // Next frame the two small pages become one, uploaded again on its draw.
  atlas->frameReset();
  ASSERT_EQ(atlas->pages().size(), 1u);
  EXPECT_EQ(atlas->entryFor(a)->page, atlas->entryFor(b)->page);
  EXPECT_TRUE(atlas->entryFor(b)->needsUpload);
  const uint32_t before = atlas->pages().front()->uploads;
  atlas->queueGlyph(c, {30, 50, 0, 12}, 0xFFFFFFFFu);
  atlas->queueGlyph(b, {10, 20, 0, 10}, 0xFFFFFFFFu);
  atlas->flush();
  renderer->endRender();
  ASSERT_EQ(atlas->pages().size(), 1u);
  EXPECT_EQ(atlas->pages().front()->uploads, before + 3);
  EXPECT_EQ(atlas->glyphCount(), 3u);
}

TEST_F(AtlasFixture, AGrownPageUploadsEveryGlyphAgain) {
  fonts::GlyphImage* a = glyph(10, 10);
  fonts::GlyphImage* b = glyph(40, 30, 1);
  ASSERT_TRUE(begin());
  atlas->queueGlyph(a, {0, 10, 0, 10}, 0xFFFFFFFFu);
  atlas->flush();
  GlyphAtlasPage* page = atlas->pages().front().get();
  EXPECT_EQ(page->uploads, 1u);
  atlas->frameReset();
  atlas->queueGlyph(a, {0, 10, 0, 10}, 0xFFFFFFFFu);
  atlas->flush();
  EXPECT_EQ(page->uploads, 1u);  // nothing new
  atlas->frameReset();
  atlas->queueGlyph(b, {20, 60, 0, 30}, 0xFFFFFFFFu);
  atlas->flush();
  renderer->endRender();
  EXPECT_EQ(page->allocations, 2u);
  EXPECT_EQ(page->uploads, 3u);  // both, in the larger texture
}

// Glyphs of the CPU rasteriser drawn in white on black at whole pixels: the
// frame's pixels are the coverage bytes themselves (nearest sampling of an
// alpha texture, blended over black), within one for the blender's rounding.
TEST_F(AtlasFixture, DrawnCoverageEqualsTheCpuRasteriser) {
  struct Placed {
    fonts::GlyphImage* g;
    int x, y;
  };
  std::vector<Placed> placed = {{glyph(20, 30, 1), 2, 3}, {glyph(14, 14, 0), 30, 5}, {glyph(16, 18, 2), 30, 26},
                                {glyph(33, 17, 1), 50, 20}, {glyph(9, 40, 1), 86, 4}};
  ASSERT_TRUE(begin());
  for (const Placed& p : placed)
    ASSERT_TRUE(atlas->queueGlyph(p.g, {p.x, p.x + p.g->width, p.y, p.y + p.g->height}, 0xFFFFFFFFu));
  atlas->flush();
  renderer->endRender();
  EXPECT_EQ(atlas->drawCalls(), 1u);
  std::vector<uint8_t> px = readRgba();
  std::vector<uint8_t> want(size_t(W) * H, 0), got(size_t(W) * H);
  for (const Placed& p : placed)
    for (int y = 0; y < p.g->height; ++y)
      for (int x = 0; x < p.g->width; ++x) want[size_t(p.y + y) * W + p.x + x] = p.g->row8(y)[x];
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      got[size_t(y) * W + x] = px[(size_t(y) * W + x) * 4 + 1];
      worst = std::max(worst, std::abs(int(got[size_t(y) * W + x]) - int(want[size_t(y) * W + x])));
    }
  // Side by side for the eye: the CPU coverage above, the GPU frame below.
  std::vector<uint8_t> both(want);
  both.insert(both.end(), got.begin(), got.end());
  test::writeGreyPng("gl_glyph_atlas.png", W, 2 * H, both);
  EXPECT_LE(worst, 1);
}

// 1,000 frames of changing text: each frame lays out 60 glyphs drawn from a
// stream of new images (a new glyph every few draws), old glyphs let go by
// their owners. The atlas never has more pages than its budget, and what
// it evicts no longer holds a reference.
TEST_F(AtlasFixture, ThousandFramesOfChangingTextStayInBudget) {
  atlas->setPageBudget(3);
  std::mt19937 rng(5);
  std::vector<fonts::GlyphImage*> live;
  ASSERT_TRUE(begin());
  for (int frame = 0; frame < 1000; ++frame) {
    for (int k = 0; k < 8; ++k) {
      live.push_back(glyph(4 + int(rng() % 40), 4 + int(rng() % 40), int(rng())));
      if (live.size() > 200) live.erase(live.begin());
    }
    for (int k = 0; k < 60; ++k) {
      fonts::GlyphImage* g = live[rng() % live.size()];
      int x = int(rng() % 50), y = int(rng() % 8);
      atlas->queueGlyph(g, {x, x + g->width, y, y + g->height}, 0xFF000000u | rng());
    }
    atlas->flush();
    atlas->frameReset();
    ASSERT_LE(atlas->pages().size(), 3u) << "frame " << frame;
  }
  renderer->endRender();
  EXPECT_GT(atlas->pagesEvicted(), 0u);
  size_t held = 0;
  for (auto& g : glyphs) held += g->references() > 1;
  EXPECT_EQ(held, atlas->glyphCount());
}

}  // namespace
}  // namespace qz::gl
