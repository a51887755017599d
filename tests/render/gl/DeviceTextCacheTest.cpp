// The device-text texture cache: a run renders once and draws again from
// its texture in any colour, a clipped run is reused only for its clip, the
// least recently drawn runs go when the area is full, a context loss
// renders runs again, and a turned field's run is drawn through its turn.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "RendererStage.h"
#include "render/gl/DeviceTextCache.h"

namespace qz::gl {
namespace {

// Each character a solid 6-pixel cell from the ascent to the baseline.
class BoxText : public DeviceTextSource {
 public:
  Font currentFont() override { return {"Boxes", 0, 12, 10, 3}; }
  int32_t measure(const std::u16string& text) override { return 6 * int32_t(text.size()); }
  void drawWhite(uint32_t* px, int32_t w, int32_t h, int32_t x, int32_t y, const std::u16string& text) override {
    for (size_t i = 0; i < text.size(); ++i)
      for (int32_t yy = y - 10; yy < y; ++yy)
        for (int32_t xx = x + 6 * int32_t(i); xx < x + 6 * int32_t(i) + 5; ++xx)
          if (xx >= 0 && yy >= 0 && xx < w && yy < h) px[size_t(yy) * w + xx] = 0xFFFFFFFFu;
  }
};

class DeviceTextFixture : public rtest::RendererWorld {
 protected:
  static constexpr int W = 64, H = 32;
  void SetUp() override {
    openWorld(W, H);
    if (!worldReady()) return;
    cache = std::make_unique<DeviceTextCache>(renderer.get(), &text, 50, 24);
  }
  void TearDown() override {
    if (stage && stage->context) {
      cache.reset();
    }
    closeWorld();
  }
  bool begin() {
    SRECT all{0, W, 0, H};
    return renderer->beginRenderRects(frame.get(), &all, 1, 0xFF000000u);
  }
  uint32_t pixel(int x, int y) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  void draw(const std::u16string& s, int x, int y, uint32_t argb, SRECT visible = {0, W, 0, H}) {
    cache->drawText(x, y, s, argb, ColorTransformRecord{}, SRECT{0, W, 0, H}, visible);
  }

  BoxText text;
  std::unique_ptr<DeviceTextCache> cache;
};

TEST_F(DeviceTextFixture, ARunRendersOnceAndDrawsInAnyColour) {
  ASSERT_TRUE(begin());
  draw(u"ab", 4, 14, 0xFFFF0000u);
  draw(u"ab", 20, 28, 0xFF00FF00u);
  renderer->endRender();
  EXPECT_EQ(cache->renders(), 1u);
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(pixel(6, 8), 0xFFFF0000u);    // in the first cell, first draw
  EXPECT_EQ(pixel(5 + 6, 8), 0xFFFF0000u);  // the second cell
  EXPECT_EQ(pixel(9, 8), 0xFF000000u);    // the gap between cells
  EXPECT_EQ(pixel(22, 22), 0xFF00FF00u);  // the second draw
  EXPECT_EQ(pixel(6, 16), 0xFF000000u);   // below the baseline
}

TEST_F(DeviceTextFixture, AClippedRunIsReusedOnlyForItsClip) {
  ASSERT_TRUE(begin());
  const std::u16string wide = u"abcdefghij";  // 1 + 60 + 3 wide, more than the 50-pixel scratch
  draw(wide, 0, 14, 0xFFFFFFFFu, {0, 30, 0, 20});
  draw(wide, 0, 14, 0xFFFFFFFFu, {0, 30, 0, 20});
  EXPECT_EQ(cache->renders(), 1u);
  EXPECT_TRUE(cache->entries().front().clipped);
  draw(wide, 0, 14, 0xFFFFFFFFu, {24, 60, 0, 20});
  renderer->endRender();
  EXPECT_EQ(cache->renders(), 2u);
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(pixel(50, 8), 0xFFFFFFFFu);
}

TEST_F(DeviceTextFixture, FullCacheLetsTheLeastRecentlyDrawnGo) {
  ASSERT_TRUE(begin());
  // Each run is 1 + 6 + 3 = 10 x 22 = 220 px of the 1200 available: five fit.
  for (char16_t c : std::u16string(u"abcde")) draw(std::u16string(1, c), 2, 14, 0xFFFFFFFFu);
  EXPECT_EQ(cache->entryCount(), 5u);
  draw(u"a", 2, 14, 0xFFFFFFFFu);  // "a" drawn again: "b" is now the oldest
  draw(u"f", 2, 14, 0xFFFFFFFFu);
  renderer->endRender();
  EXPECT_EQ(cache->entryCount(), 5u);
  EXPECT_LE(cache->totalArea(), 1200);
  std::vector<std::u16string> kept;
  for (const DeviceTextEntry& e : cache->entries()) kept.push_back(e.text);
  EXPECT_EQ(kept, (std::vector<std::u16string>{u"f", u"a", u"e", u"d", u"c"}));
}

// A quarter turn clockwise: the layout's x runs down the target, its y
// leftwards; the clip and the position are the layout's.
TEST_F(DeviceTextFixture, ATurnedRunIsDrawnThroughItsTurn) {
  ASSERT_TRUE(begin());
  DeviceTextTurn turn;
  turn.matrix.mode = MatrixMode::Float;
  FixedMatrix::set(turn.matrix, 30, 4, 0, 1, -1, 0);
  const SRECT layout{-100, 100, -100, 100};
  cache->drawText(0, 10, u"ab", 0xFFFF0000u, ColorTransformRecord{}, layout, layout, &turn);
  // "a" covers layout x 0..5, y 0..10: the target's x 20..30, y 4..9; "b" y 10..15.
  cache->drawText(0, 10, u"ab", 0xFF00FF00u, ColorTransformRecord{}, SRECT{0, 5, -100, 100}, layout, &turn);
  renderer->endRender();
  EXPECT_EQ(cache->renders(), 1u);
  EXPECT_EQ(pixel(25, 6), 0xFF00FF00u);   // "a", drawn again in green inside the clip
  EXPECT_EQ(pixel(21, 8), 0xFF00FF00u);
  EXPECT_EQ(pixel(25, 9), 0xFF000000u);   // the gap between the cells
  EXPECT_EQ(pixel(25, 12), 0xFFFF0000u);  // "b", outside the second draw's clip
  EXPECT_EQ(pixel(18, 6), 0xFF000000u);   // above the layout's top
  EXPECT_EQ(pixel(31, 6), 0xFF000000u);   // below its baseline
  EXPECT_EQ(pixel(25, 2), 0xFF000000u);   // left of the run's start
}

TEST_F(DeviceTextFixture, AContextLossRendersTheRunAgain) {
  ASSERT_TRUE(begin());
  draw(u"ab", 4, 14, 0xFFFFFFFFu);
  renderer->endRender();
  renderer->releaseGpuResources();
  EXPECT_EQ(cache->entryCount(), 0u);
  ASSERT_TRUE(begin());
  draw(u"ab", 4, 14, 0xFFFFFFFFu);
  renderer->endRender();
  EXPECT_EQ(cache->renders(), 2u);
  EXPECT_EQ(pixel(6, 8), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qz::gl
