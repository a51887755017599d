// The glyph atlas: its packer, its pages and batches, and glyphs drawn from
// it on Mesa with the coverage the CPU glyph rasteriser gave them; over many
// frames of changing text it keeps to its page budget.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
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

// A page holds a glyph's inked box only, and its quad covers no more: the
// box is the smallest around every pixel that is not 0. A blank glyph (a
// space) is taken and shows nothing, without a place or a draw.
TEST_F(AtlasFixture, PagesHoldOnlyTheInkedBoxAndBlankGlyphsNothing) {
  fonts::GlyphImage* ring = glyph(20, 30, 1);
  fonts::GlyphImage* blank = glyph(12, 16);
  std::fill(blank->pixels.begin(), blank->pixels.end(), uint8_t(0));
  int x0 = ring->width, x1 = -1, y0 = ring->height, y1 = -1;
  for (int y = 0; y < ring->height; ++y)
    for (int x = 0; x < ring->width; ++x)
      if (ring->row8(y)[x]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GT(x0, 0);  // the outline keeps off the image's edges
  ASSERT_TRUE(begin());
  EXPECT_TRUE(atlas->queueGlyph(blank, {0, 12, 0, 16}, 0xFFFFFFFFu));
  atlas->flush();
  EXPECT_EQ(atlas->drawCalls(), 0u);
  EXPECT_TRUE(atlas->pages().empty());
  EXPECT_TRUE(atlas->reserveGlyph(blank));
  atlas->placeReserved();
  EXPECT_TRUE(atlas->pages().empty());
  ASSERT_TRUE(atlas->queueGlyph(ring, {4, 24, 2, 32}, 0xFFFFFFFFu));
  atlas->flush();
  renderer->endRender();
  const GlyphEntry* e = atlas->entryFor(ring);
  ASSERT_TRUE(e && e->page);
  EXPECT_EQ(e->ink.x, x0);
  EXPECT_EQ(e->ink.y, y0);
  EXPECT_EQ(e->node.w, x1 - x0 + 1);
  EXPECT_EQ(e->node.h, y1 - y0 + 1);
  EXPECT_EQ(e->page->packer.usedWidth(), e->node.w);
  EXPECT_EQ(atlas->quadsDrawn(), 1u);
  EXPECT_EQ(atlas->pixelsDrawn(), uint64_t(e->node.w) * uint64_t(e->node.h));
}

// A glyph queued with a clip shows inside it what it shows unclipped, and
// nothing outside: the quads are cut as a scissor would cut them.
TEST_F(AtlasFixture, AClippedGlyphShowsWhatItsClipLetsThrough) {
  struct Placed {
    fonts::GlyphImage* g;
    int x, y;
  };
  std::vector<Placed> placed = {{glyph(20, 30, 1), 2, 3}, {glyph(33, 17, 1), 30, 20}, {glyph(16, 18, 2), 70, 26}};
  const SRECT clip{10, 60, 8, 30};
  ASSERT_TRUE(begin());
  for (const Placed& p : placed)
    ASSERT_TRUE(atlas->queueGlyph(p.g, {p.x, p.x + p.g->width, p.y, p.y + p.g->height}, 0xFFFFFFFFu, &clip));
  atlas->flush();
  renderer->endRender();
  EXPECT_EQ(atlas->drawCalls(), 1u);  // the third lies outside: its quad is left out
  EXPECT_EQ(atlas->pages().front()->quadCount(), 0u);
  // Each quad covers the part of its glyph's inked box inside the clip.
  uint64_t inside = 0;
  for (const Placed& p : placed) {
    const GlyphEntry* e = atlas->entryFor(p.g);
    if (!e) continue;
    const int x0 = std::max(p.x + e->ink.x, clip.xmin), x1 = std::min(p.x + e->ink.x + e->ink.w, clip.xmax);
    const int y0 = std::max(p.y + e->ink.y, clip.ymin), y1 = std::min(p.y + e->ink.y + e->ink.h, clip.ymax);
    if (x0 < x1 && y0 < y1) inside += uint64_t(x1 - x0) * uint64_t(y1 - y0);
  }
  EXPECT_EQ(atlas->quadsDrawn(), 2u);
  EXPECT_EQ(atlas->pixelsDrawn(), inside);
  std::vector<uint8_t> px = readRgba();
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int want = 0;
      const bool inside = x >= clip.xmin && x < clip.xmax && y >= clip.ymin && y < clip.ymax;
      for (const Placed& p : placed)
        if (inside && x >= p.x && x < p.x + p.g->width && y >= p.y && y < p.y + p.g->height)
          want = std::max(want, int(p.g->row8(y - p.y)[x - p.x]));
      worst = std::max(worst, std::abs(int(px[(size_t(y) * W + x) * 4 + 1]) - want));
    }
  EXPECT_LE(worst, 1);
}

// What is queued answers whether a box (in the batch's units: pixels
// times the pixel scale) may touch it, by cells of eight pixels: never a
// box far from every quad, always one over a quad; nothing once drawn.
TEST_F(AtlasFixture, QueuedQuadsAnswerWhetherABoxMayTouchThem) {
  fonts::GlyphImage* g = glyph(10, 10);
  ASSERT_TRUE(begin());
  EXPECT_FALSE(atlas->mayOverlap(0, 0, 4000, 4000));
  atlas->setPixelScale(2);
  atlas->queueGlyph(g, {40, 50, 16, 26}, 0xFFFFFFFFu);
  struct Box {
    float x0, y0, x1, y1;
    bool touches;
  };
  for (const Box& b : {Box{80, 32, 100, 52, true},      // over the quad
                       Box{-500, -500, 5000, 5000, true}, // around everything
                       Box{0, 0, 40, 20, false},        // above and to the left
                       Box{160, 30, 200, 60, false},    // two cells to the right
                       Box{80, 120, 100, 140, false}})  // below
    EXPECT_EQ(atlas->mayOverlap(b.x0, b.y0, b.x1, b.y1), b.touches) << b.x0 << "," << b.y0;
  atlas->flush();
  renderer->endRender();
  EXPECT_FALSE(atlas->mayOverlap(80, 32, 100, 52));
}

// A text's run draws as strips: neighbouring glyphs of one colour drawn
// texel for pixel compose into one image and one quad; a glyph of another
// colour, one scaled and a blank one break the strip. The frame is the one
// its glyphs queued alone draw (where inks overlap, within one for the
// blender's rounding), and the run's strips are made once while it is drawn.
TEST_F(AtlasFixture, ARunDrawsAsStripsThatShowWhatItsGlyphsShowAlone) {
  fonts::GlyphImage* blank = glyph(6, 10);
  std::fill(blank->pixels.begin(), blank->pixels.end(), uint8_t(0));
  const std::vector<RunGlyph> run = {
      {glyph(14, 20, 1), {2, 16, 4, 24}, 0xFFFFFFFFu},     {glyph(12, 16, 2), {13, 25, 8, 24}, 0xFFFFFFFFu},
      {blank, {25, 31, 6, 16}, 0xFFFFFFFFu},                {glyph(16, 18, 0), {30, 46, 6, 24}, 0xFFFFFFFFu},
      {glyph(12, 14, 1), {46, 58, 10, 24}, 0xFF2080F0u},    {glyph(10, 12, 2), {58, 78, 6, 30}, 0xFFFFFFFFu},
      {glyph(12, 20, 1), {78, 90, 4, 24}, 0x80FFFFFFu}};
  const SRECT clip{0, 88, 0, 40};
  auto frameOf = [&](bool asRun) {
    EXPECT_TRUE(begin());
    const uint64_t quads = atlas->quadsDrawn();
    if (asRun) {
      atlas->queueRun(7, run.data(), run.size(), 1, 2, &clip);
    } else {
      for (const RunGlyph& g : run) {
        const SRECT r{g.rect.xmin + 1, g.rect.xmax + 1, g.rect.ymin + 2, g.rect.ymax + 2};
        EXPECT_TRUE(atlas->queueGlyph(g.image, r, g.argb, &clip));
      }
    }
    atlas->flush();
    renderer->endRender();
    atlas->frameReset();
    return std::make_pair(readRgba(), atlas->quadsDrawn() - quads);
  };
  const auto [alone, glyphQuads] = frameOf(false);
  const auto [strips, stripQuads] = frameOf(true);
  // Three white glyphs (the blank one shows nothing), then one each.
  EXPECT_EQ(glyphQuads, 6u);
  EXPECT_EQ(stripQuads, 4u);
  int worst = 0;
  size_t lit = 0;
  for (size_t i = 0; i < alone.size(); ++i) {
    worst = std::max(worst, std::abs(int(alone[i]) - int(strips[i])));
    lit += alone[i] != 0;
  }
  EXPECT_GT(lit, 1000u);
  EXPECT_LE(worst, 1);
  std::vector<uint8_t> both(size_t(W) * H * 2);
  for (size_t i = 0; i < size_t(W) * H; ++i) both[i] = alone[4 * i + 1], both[size_t(W) * H + i] = strips[4 * i + 1];
  test::writeGreyPng("gl_glyph_atlas_strips.png", W, 2 * H, both);
  // Drawn again: the same strips, nothing uploaded.
  uint32_t uploads = 0;
  for (const auto& page : atlas->pages()) uploads += page->uploads;
  const auto [again, againQuads] = frameOf(true);
  uint32_t uploadsAgain = 0;
  for (const auto& page : atlas->pages()) uploadsAgain += page->uploads;
  EXPECT_EQ(uploadsAgain, uploads);
  EXPECT_EQ(again, strips);
  EXPECT_EQ(atlas->stripRunCount(), 1u);
  // The same key with other glyphs: strips of those.
  std::vector<RunGlyph> other(run.begin(), run.begin() + 2);
  ASSERT_TRUE(begin());
  atlas->queueRun(7, other.data(), other.size(), 1, 2, &clip);
  atlas->flush();
  renderer->endRender();
  const std::vector<uint8_t> two = readRgba();
  // The fourth glyph's place (x 31..47, y 8..26) stays black.
  int inkThere = 0, inkBefore = 0;
  for (int y = 8; y < 26; ++y)
    for (int x = 31; x < 47; ++x)
      inkThere += two[(size_t(y) * W + x) * 4 + 1], inkBefore += strips[(size_t(y) * W + x) * 4 + 1];
  EXPECT_GT(inkBefore, 0);
  EXPECT_EQ(inkThere, 0);
}

// A run is cut where a gap between glyphs, or a glyph much taller than its
// neighbours, would cost more shaded pixels than a quad of its own: three
// short glyphs, a tall one and two short ones, each group apart from the
// next, go as three quads that cover only their groups' inked boxes, and
// the frame is the one the glyphs queued alone draw.
TEST_F(AtlasFixture, ARunIsCutWhereAGapOrAHeightCostsMoreThanAQuad) {
  const std::vector<RunGlyph> run = {
      {glyph(10, 12, 1), {2, 12, 4, 16}, 0xFFFFFFFFu},  {glyph(10, 12, 0), {12, 22, 4, 16}, 0xFFFFFFFFu},
      {glyph(10, 12, 1), {22, 32, 4, 16}, 0xFFFFFFFFu}, {glyph(10, 40, 0), {44, 54, 4, 44}, 0xFFFFFFFFu},
      {glyph(10, 12, 2), {68, 78, 4, 16}, 0xFFFFFFFFu}, {glyph(10, 12, 1), {78, 88, 4, 16}, 0xFFFFFFFFu}};
  const size_t groups[][2] = {{0, 3}, {3, 4}, {4, 6}};
  // The groups' inked boxes, from the glyphs' own pixels.
  uint64_t inked = 0;
  for (const auto& g : groups) {
    int x0 = W, x1 = 0, y0 = H, y1 = 0;
    for (size_t k = g[0]; k < g[1]; ++k) {
      const fonts::GlyphImage& img = *run[k].image;
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
          if (img.pixels[size_t(y) * img.width + x]) {
            x0 = std::min(x0, run[k].rect.xmin + x), x1 = std::max(x1, run[k].rect.xmin + x + 1);
            y0 = std::min(y0, run[k].rect.ymin + y), y1 = std::max(y1, run[k].rect.ymin + y + 1);
          }
    }
    ASSERT_LT(x0, x1);
    inked += uint64_t(x1 - x0) * uint64_t(y1 - y0);
  }
  auto frameOf = [&](bool asRun) {
    EXPECT_TRUE(begin());
    if (asRun) {
      atlas->queueRun(3, run.data(), run.size(), 0, 0);
    } else {
      for (const RunGlyph& g : run) EXPECT_TRUE(atlas->queueGlyph(g.image, g.rect, g.argb));
    }
    atlas->flush();
    renderer->endRender();
    atlas->frameReset();
    return readRgba();
  };
  const std::vector<uint8_t> alone = frameOf(false);
  const uint64_t quads = atlas->quadsDrawn(), pixels = atlas->pixelsDrawn();
  const std::vector<uint8_t> cut = frameOf(true);
  EXPECT_EQ(atlas->quadsDrawn() - quads, 3u);
  EXPECT_EQ(atlas->pixelsDrawn() - pixels, inked);
  int worst = 0;
  for (size_t i = 0; i < alone.size(); ++i) worst = std::max(worst, std::abs(int(alone[i]) - int(cut[i])));
  EXPECT_LE(worst, 1);
}

// A run wider than a strip goes as several; strips of runs no longer drawn
// are let go, and with them every hold on the glyphs they were made from.
TEST_F(AtlasFixture, StripsStayNarrowAndGoWithTheirRuns) {
  std::vector<RunGlyph> run;
  for (int k = 0; k < 30; ++k) {
    fonts::GlyphImage* g = glyph(12, 16, k % 3);
    run.push_back({g, {12 * k, 12 * k + 12, 4, 20}, 0xFFFFFFFFu});
  }
  ASSERT_TRUE(begin());
  atlas->queueRun(1, run.data(), run.size(), 0, 0);
  atlas->flush();
  renderer->endRender();
  const uint64_t quads = atlas->quadsDrawn();
  EXPECT_GE(quads, 2u);
  EXPECT_LE(quads, 3u);
  for (const auto& page : atlas->pages())
    for (const GlyphEntry* e : page->glyphs) EXPECT_LE(e->ink.w, GlyphAtlasCache::kStripWidth);
  for (uint64_t f = 0; f <= 2 * GlyphAtlasCache::kStripFrames; ++f) atlas->frameReset();
  EXPECT_EQ(atlas->stripRunCount(), 0u);
  atlas->release();
  for (auto& g : glyphs) EXPECT_EQ(g->references(), 1);
}

// 1,000 frames of changing runs: each frame draws two runs made anew (a
// text changed) and one that stays. Strips of runs no longer drawn go, so
// their number stays within what the last frames drew, the pages within
// their budget, and nothing holds a glyph once the atlas lets go.
TEST_F(AtlasFixture, ThousandFramesOfChangingRunsKeepOnlyRecentStrips) {
  atlas->setPageBudget(3);
  std::mt19937 rng(9);
  std::vector<fonts::GlyphImage*> images;
  for (int k = 0; k < 40; ++k) images.push_back(glyph(6 + int(rng() % 10), 8 + int(rng() % 12), int(rng())));
  auto runOf = [&](int length) {
    std::vector<RunGlyph> run;
    int x = 0;
    for (int k = 0; k < length; ++k) {
      fonts::GlyphImage* g = images[rng() % images.size()];
      run.push_back({g, {x, x + g->width, 4, 4 + g->height}, 0xFF000000u});
      x += g->width - 1;
    }
    return run;
  };
  const std::vector<RunGlyph> kept = runOf(20);
  ASSERT_TRUE(begin());
  uint64_t key = 100;
  for (int frame = 0; frame < 1000; ++frame) {
    for (int k = 0; k < 2; ++k) {
      const std::vector<RunGlyph> run = runOf(4 + int(rng() % 30));
      atlas->queueRun(++key, run.data(), run.size(), 0, 0);
    }
    atlas->queueRun(1, kept.data(), kept.size(), 0, 0);
    atlas->flush();
    atlas->frameReset();
    ASSERT_LE(atlas->pages().size(), 3u) << "frame " << frame;
    ASSERT_LE(atlas->stripRunCount(), 2 * (2 * GlyphAtlasCache::kStripFrames + 1) + 1) << "frame " << frame;
  }
  renderer->endRender();
  EXPECT_GT(atlas->pagesEvicted(), 0u);
  atlas->release();
  EXPECT_EQ(atlas->stripRunCount(), 0u);
  for (auto& g : glyphs) EXPECT_EQ(g->references(), 1);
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
