// Layer records: surface sizes with the CPU high-water mark, formats by
// parent and options, size limits by content version, counted
// assignment, and the per-frame geometry deciding what is redrawn and what
// is only re-composited.

#include <gtest/gtest.h>

#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/RenderCacheManager.h"
#include "render/layers/PixelTransfer.h"
#include "render/raster/RenderContext.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {
namespace {

// Checks layer records in isolation and through whole frames. Rectangles and origins are in
// sub-pixels (pixels times the render scale), surface sizes and pending scrolls are in pixels, and
// the scroll options are in twips, 20 to a pixel. LayerFixture runs frames against a stage, and
// its tests read the result of updateLayer and the dirty lists of the record and the stage to tell
// a redraw from a mere re-composite. placedLayer skips those frames and hands over a record that
// already has a surface, for the blitting, masking and scrolling tests.
TEST(RenderRecordTest, InsetAndAlignOutward) {
  SRECT r{10, 11, 10, 11};
  rect::inset(r, -2);
  EXPECT_EQ(r, (SRECT{8, 13, 8, 13}));
  rect::inset(r, 3);
  EXPECT_TRUE(isEmptyRect(r));
  SRECT a{-5, 5, 3, 9};
  rect::alignOutward(a, 4);
  EXPECT_EQ(a, (SRECT{-8, 8, 0, 12}));
}

TEST(RenderRecordTest, SurfaceSizeLimitsFollowTheContentVersion) {
  struct Case {
    int32_t version, w, h;
    bool allowed;
  };
  // From version 10 on both a side and the area can refuse a size. At version 12, 8192 x 10 fails
  // by its side and 4096 x 4096 by its 16777216 pixels, while 8191 x 2048 with 16775168 passes.
  // Version 13 takes 400 million pixels but not 600 million.
  const Case cases[] = {
      {9, 3000, 100, false}, {10, 3000, 100, true},  {9, 2880, 2880, true},    {12, 8191, 2048, true},
      {12, 8192, 10, false}, {12, 4096, 4096, false}, {13, 20000, 20000, true}, {13, 30000, 20000, false},
      {20, -1, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(surfaceSizeAllowed(c.version, c.w, c.h), c.allowed) << c.version << " " << c.w;
  RenderOptions cached;
  cached.flags = kOptCacheAsBitmap;
  RenderRecord r(nullptr, &cached);
  // The filter size is kept equal to the layer size, so the same numbers apply whichever of them
  // is looked at.
  r.layerWidth = r.filterWidth = 3000;
  r.layerHeight = r.filterHeight = 100;
  EXPECT_TRUE(r.cannotCache(9));
  EXPECT_FALSE(r.cannotCache(10));
  r.options.flags = kOptOpaqueBackground;  // no caching option
  // The size is still fine for version 10, so the refusal comes from the options alone.
  EXPECT_TRUE(r.cannotCache(10));
}

TEST(RenderRecordTest, CpuLayerSurfacesGrowToAHighWaterMark) {
  PlayerStage stage;
  RenderOptions opts;
  opts.flags = kOptCacheAsBitmap;
  RenderRecord parent(&stage, nullptr);
  // The wanted surface format is worked out from the parent's format, so it has to be set before
  // surfaces are asked for.
  parent.targetFormat = kPixelPremultiplied32;
  parent.stage = &stage;
  RenderRecord r(&stage, &opts);
  struct Step {
    int32_t w, h;
    bool realloc;
    int32_t surfaceW, surfaceH;
  };
  // Each axis grows by itself: 120 x 90 after 100 x 100 gives 120 x 100. The smaller 100 x 90 fits
  // and keeps that surface, but 80 x 80 is so much smaller that it is replaced at its exact size,
  // which lowers the mark.
  const Step steps[] = {{100, 100, true, 100, 100}, {120, 90, true, 120, 100}, {100, 90, false, 120, 100},
                        {80, 80, true, 80, 80}};
  for (const Step& st : steps) {
    r.layerWidth = st.w;
    r.layerHeight = st.h;
    // The question is asked before ensureSurfaces, which would make the surface fit and so change
    // the answer.
    EXPECT_EQ(r.surfaceNeedsRealloc(&parent, false, false), st.realloc) << st.w << "x" << st.h;
    ASSERT_TRUE(r.ensureSurfaces(&parent, 97, false, true, false, 0x4101, 0x2101));
    ASSERT_NE(r.target, nullptr);
    EXPECT_EQ(r.target->width(), st.surfaceW) << st.w << "x" << st.h;
    EXPECT_EQ(r.target->height(), st.surfaceH) << st.w << "x" << st.h;
  }
  // A wanted size of zero never asks for a surface.
  r.layerWidth = 0;
  EXPECT_FALSE(r.surfaceNeedsRealloc(&parent, false, false));
}

TEST(RenderRecordTest, SurfaceFormatsFollowTheParentAndTheOptions) {
  RenderTargetRecord parent16(nullptr), parent32(nullptr);
  parent16.targetFormat = kPixelRgb555;
  parent32.targetFormat = kPixelPremultiplied32;
  RenderOptions opaque;
  // The opaque background is what lets a layer do without alpha, and so take a 555 or an opaque
  // 32-bit surface.
  opaque.flags = kOptCacheAsBitmap | kOptOpaqueBackground;
  opaque.background = 0x123456;
  RenderRecord r(nullptr, &opaque);
  EXPECT_EQ(r.wantedFormat(&parent16, false), kPixelRgb555);
  EXPECT_EQ(r.wantedFormat(&parent32, false), kPixelOpaque32);
  EXPECT_EQ(r.wantedFormat(&parent32, true), kPixelPremultiplied32);  // rotated: transparent corners
  r.options.flags |= kOptFilters;
  // With filters the layer needs alpha in its surface, even below a 555 parent and with an opaque
  // background.
  EXPECT_EQ(r.wantedFormat(&parent16, false), kPixelPremultiplied32);
  // With the third argument true, the opaque background no longer selects the opaque format,
  // although nothing is rotated and no filter is set.
  RenderRecord gpu(nullptr, &opaque, true);
  EXPECT_EQ(gpu.wantedFormat(&parent32, false), kPixelPremultiplied32);
}

TEST(RenderRecordTest, CountedAssignment) {
  auto* a = new RenderTargetRecord(nullptr);
  RenderTargetRecord* slot = nullptr;
  // A new record starts with a count of one for its creator, and the slot adds a second.
  RenderTargetRecord::assign(slot, a);
  EXPECT_EQ(a->refCount(), 2);
  // Assigning the record a slot already holds must leave the count alone.
  RenderTargetRecord::assign(slot, a);
  EXPECT_EQ(a->refCount(), 2);
  RenderTargetRecord::assign(slot, nullptr);
  EXPECT_EQ(a->refCount(), 1);
  // Gives up the creator's count, the last one left after the slot was emptied.
  a->release();
}

TEST(RenderRecordTest, EvictedSurfacesLeaveTheCacheAndLockThePhase) {
  PlayerStage stage;
  RenderCacheManager cache;
  RenderOptions opts;
  opts.flags = kOptCacheAsBitmap;
  RenderRecord parent(&stage, nullptr);
  parent.targetFormat = kPixelPremultiplied32;
  {
    // The record lives in an inner block so that it is destroyed before the cache, whose totals
    // are read afterwards.
    RenderRecord r(&stage, &opts);
    r.cache = &cache;
    r.layerWidth = 50;
    r.layerHeight = 40;
    ASSERT_TRUE(r.ensureSurfaces(&parent, 97, false, true, false, 0, 0));
    EXPECT_EQ(cache.categoryItems(12), 1);
    EXPECT_EQ(cache.categoryBytes(12), 50 * 40 * 4);
    r.rendering = 1;
    // Evicting now would take the surface away from under the code drawing into it, so nothing is
    // freed.
    EXPECT_EQ(cache.evictBytes(1), 0);  // not while it renders
    r.rendering = 0;
    // One byte is asked for but surfaces go whole: the result is the freed size, 50 * 40 * 4 =
    // 8000 bytes.
    EXPECT_EQ(cache.evictBytes(1), 50 * 40 * 4);
    EXPECT_EQ(r.target, nullptr);
    EXPECT_EQ(r.phaseLocked, 1);
    // The size has not changed, but with the surface gone a new one is needed, and making it
    // enters the record in the cache again.
    EXPECT_TRUE(r.surfaceNeedsRealloc(&parent, false, false));
    ASSERT_TRUE(r.ensureSurfaces(&parent, 97, false, true, false, 0, 0));
    EXPECT_EQ(cache.categoryItems(12), 1);
  }
  // Destroying the record has to take its entry out of the cache, which would otherwise go on
  // counting a surface that no longer exists.
  EXPECT_EQ(cache.categoryItems(12), 0);
  EXPECT_EQ(cache.totalBytes(), 0);
}

// Stands in for the content below a layer. It answers the questions updateLayer asks and notes the
// shifts meant for child layers, so that a test can compare them.
struct FakeNode : LayerNode {
  uint32_t nodeFlags() const override { return flags; }
  int32_t characterKind() const override { return kind; }
  void offsetChildLayerRects(RenderTargetRecord*, int32_t dx, int32_t dy) override { offsets.push_back({dx, dy}); }
  uint32_t flags = 0;
  int32_t kind = 97;
  std::vector<SPOINT> offsets;
};

// One layer of content 40 x 30 pixels at render scale 2, under a stage of
// 200 x 200 pixels. Each frame runs the bounds step and the update.
struct LayerFixture {
  explicit LayerFixture(int32_t optionFlags, int32_t background = -1) {
    screen = CpuBitmapSurface::create(200, 200, kPixelPremultiplied32);
    // Scale 2 is set before the record is made, and every sub-pixel number in the frame tests is
    // twice a pixel number.
    stage.renderContext().setRenderScale(2);
    stage.renderRecord().setTarget(screen.get(), true);
    RenderOptions o;
    o.flags = optionFlags;
    o.background = background;
    o.scrollWidth = 800;  // 40 x 30 pixels, in twips
    o.scrollHeight = 600;
    record = std::make_unique<RenderRecord>(&stage, &o);
  }
  // M places the layer's content (twips) at (x, y) pixels; scale 2 / 20 sub-pixels per twip.
  bool frame(int32_t xPixels, int32_t yPixels, int16_t alpha = 256) {
    stage.renderRecord().clearDirty();
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    // One twip is 2 / 20 = 0.1 sub-pixel, written in 16.16 fixed point. The 800 twips of width
    // thus span about 80 sub-pixels, or 40 pixels.
    state.matrix.a = state.matrix.d = 0x10000 / 10;
    state.matrix.tx = xPixels * 2;
    state.matrix.ty = yPixels * 2;
    state.colorTransform.alphaMultiplier = alpha;
    ColorTransformRecord::updateFlags(state.colorTransform);
    SRECT bounds{0, 80, 0, 60};  // the subtree's bounds in sub-pixels relative to M
    bounds.xmin += state.matrix.tx, bounds.xmax += state.matrix.tx;
    bounds.ymin += state.matrix.ty, bounds.ymax += state.matrix.ty;
    // The bounds go in before updateLayer, which works out the layer's size and place from them.
    record->setContentBounds(state.matrix, bounds, false, 10);
    // The record's own list is emptied just before the update, so that dirtyCount afterwards
    // speaks of this frame alone.
    record->clearDirty();
    bool redraw = record->updateLayer(node, &stage.renderRecord(), state, true);
    // Flags put on the node count for one frame only.
    node.flags = 0;
    return redraw;
  }
  // A nonzero count means that some part of the layer's own surface has to be drawn again, as
  // opposed to the surface being placed again in the stage.
  bool surfaceRedrawn() const { return record->dirtyCount > 0; }
  // Members are destroyed from last to first: the record goes before the stage it points to, and
  // the stage before the screen it draws on.
  std::unique_ptr<CpuBitmapSurface> screen;
  PlayerStage stage;
  std::unique_ptr<RenderRecord> record;
  FakeNode node;
};

TEST(RenderRecordTest, TheFirstFramePlacesAndRedrawsTheLayer) {
  LayerFixture f(kOptCacheAsBitmap);
  EXPECT_TRUE(f.frame(10, 20));
  EXPECT_EQ(f.record->layerWidth, 40);
  EXPECT_EQ(f.record->layerHeight, 30);
  // Pixel (10, 20) is sub-pixel (20, 40), and the 40 x 30 pixels add 80 and 60.
  EXPECT_EQ(f.record->layerRect, (SRECT{20, 100, 40, 100}));
  EXPECT_EQ(f.record->dirtyTracking, 1);
  EXPECT_TRUE(f.surfaceRedrawn());
  EXPECT_GT(f.stage.renderRecord().dirtyCount, 0);
}

TEST(RenderRecordTest, AMovedLayerIsOnlyReComposited) {
  LayerFixture f(kOptCacheAsBitmap);
  f.frame(10, 20);
  // Only the translation differs, by a whole 10 pixels, so the pixels in the surface can be used
  // again.
  EXPECT_FALSE(f.frame(20, 20));
  EXPECT_FALSE(f.surfaceRedrawn());
  EXPECT_EQ(f.record->layerRect, (SRECT{40, 120, 40, 100}));
  // Old and new places are dirty in the stage.
  const RenderTargetRecord& st = f.stage.renderRecord();
  ASSERT_GT(st.dirtyCount, 0);
  // The stage must repaint from the old left edge at 20 to the new right edge at 120, or a copy of
  // the layer would stay behind.
  EXPECT_LE(st.dirtyUnion.xmin, 20);
  EXPECT_GE(st.dirtyUnion.xmax, 120);
  // Nothing changed: nothing dirty anywhere.
  EXPECT_FALSE(f.frame(20, 20));
  EXPECT_FALSE(f.surfaceRedrawn());
  EXPECT_EQ(f.stage.renderRecord().dirtyCount, 0);
}

TEST(RenderRecordTest, AnAlphaFadeReCompositesButAnOpaqueBackgroundRedraws) {
  LayerFixture plain(kOptCacheAsBitmap);
  plain.frame(10, 20);
  EXPECT_FALSE(plain.frame(10, 20, 128));
  EXPECT_FALSE(plain.surfaceRedrawn());
  // The fade is held back from the content and applied when the surface is put on the stage, so
  // the surface itself stays valid.
  EXPECT_EQ(plain.record->compositeTransform.colorTransform.alphaMultiplier, 128);
  EXPECT_GT(plain.stage.renderRecord().dirtyCount, 0);

  LayerFixture opaque(kOptCacheAsBitmap | kOptOpaqueBackground, 0xFFFFFF);
  opaque.frame(10, 20);
  EXPECT_TRUE(opaque.frame(10, 20, 128));
  EXPECT_TRUE(opaque.surfaceRedrawn());
  // With an opaque background the alpha goes into the content's transform instead. The pixels in
  // the surface depend on it, and a change means drawing them again.
  EXPECT_EQ(opaque.record->contentTransform.colorTransform.alphaMultiplier, 128);
}

TEST(RenderRecordTest, ScrollingByWholePixelsMovesThePixelsAndRedrawsTheStrip) {
  LayerFixture f(kOptCacheAsBitmap | kOptScrollRect);
  f.frame(10, 20);
  f.record->options.scrollX = 60;  // 3 pixels to the right
  EXPECT_FALSE(f.frame(10, 20));
  // Scrolling 60 twips, or 3 pixels, to the right moves the existing pixels 3 to the left. This
  // number is in pixels, unlike the rectangles below.
  EXPECT_EQ(f.record->pendingScrollX, -3);
  EXPECT_EQ(f.record->pendingScrollY, 0);
  ASSERT_EQ(f.record->dirtyCount, 1);
  // The strip along the right edge, in sub-pixels of the surface.
  EXPECT_EQ(f.record->dirtyRects[0], (SRECT{74, 80, 0, 60}));
  ASSERT_EQ(f.node.offsets.size(), 1u);
  // Child layers are placed in sub-pixels, so the same scroll reaches them as -6.
  EXPECT_EQ(f.node.offsets[0], (SPOINT{-6, 0}));
}

TEST(RenderRecordTest, ALayersDirtyAreaReachesItsParentAtItsPlace) {
  LayerFixture f(kOptCacheAsBitmap);
  f.frame(10, 20);
  f.frame(10, 20);
  f.stage.renderRecord().clearDirty();
  f.record->clearDirty();
  // The rectangle is relative to the layer's own corner, not to the stage.
  f.record->addDirtyRect(SRECT{4, 8, 6, 10}, false);
  f.record->propagateDirty(&f.stage.renderRecord());
  ASSERT_EQ(f.stage.renderRecord().dirtyCount, 1);
  // Moved by the layer's place (20, 40); the layer is active: no margin.
  EXPECT_EQ(f.stage.renderRecord().dirtyRects[0], (SRECT{24, 28, 46, 50}));
}

// A record with a layer surface of w x h pixels of a fixed pattern, placed
// at (x, y) pixels in its parent at render scale s.
std::unique_ptr<RenderRecord> placedLayer(int32_t w, int32_t h, int32_t x, int32_t y, int32_t s) {
  RenderOptions o;
  o.flags = kOptCacheAsBitmap;
  auto r = std::make_unique<RenderRecord>(nullptr, &o);
  r->context.setRenderScale(s);
  // Equal layer and filter boxes mean that no filter margin surrounds the content.
  r->layerWidth = r->filterWidth = w;
  r->layerHeight = r->filterHeight = h;
  r->layerOriginX = r->filterOriginX = x * s;
  r->layerOriginY = r->filterOriginY = y * s;
  r->filterRect = r->layerRect = SRECT{x * s, (x + w) * s, y * s, (y + h) * s};
  auto surface = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) {
      // Alpha is either 255 or between 40 and 239, so both opaque and translucent pixels come up.
      uint32_t a = (i * 37 + j * 11) % 3 == 0 ? 255 : uint32_t(40 + (i * 13 + j * 7) % 200);
      // c is a scaled by at most 255 / 255 and so never exceeds it. Red c, green a / 2 and blue a
      // - c therefore stay valid premultiplied channels.
      uint32_t c = a * uint32_t((i * 29 + j) % 256) / 255;
      surface->row32(j)[i] = a << 24 | c << 16 | (a / 2) << 8 | (a - c);
    }
  // The unique_ptr gives up the surface here, and from now on the record holds the only pointer to
  // it.
  r->target = surface.release();
  r->dirtyTracking = 1;
  return r;
}

TEST(RenderRecordTest, BlittingAndBitmapCompositingAgree) {
  // The layer's place is multiplied by the scale, so it covers the same pixels both times.
  for (int32_t s : {1, 4}) {
    auto layer = placedLayer(23, 17, 30, 25, s);
    auto a = CpuBitmapSurface::create(100, 80, kPixelPremultiplied32), b = CpuBitmapSurface::create(100, 80, kPixelPremultiplied32);
    a->fill(0xFF336699);
    b->fill(0xFF336699);
    RenderContext ca, cb;
    ca.setTarget(a.get(), nullptr, s);
    cb.setTarget(b.get(), nullptr, s);
    TransformState identity;
    TransformState::setIdentity(identity, MatrixMode::Fixed16);
    EXPECT_TRUE(layer->canBlitToParent(ca, identity, false, false));
    EXPECT_FALSE(layer->canBlitToParent(ca, identity, true, false));  // a clip
    ASSERT_TRUE(layer->blitToParent(ca, nullptr));
    // Blending over the target keeps the fill in b visible through translucent layer pixels, as
    // the blit does in a.
    cb.compositeOverTarget = true;
    ASSERT_TRUE(layer->paintSurfaceAsBitmap(cb));
    // The blit has already written into a, while the bitmap route needs this paint before b can be
    // read.
    cb.paint();
    int worst = 0;
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 100; x++)
        for (int k = 0; k < 32; k += 8)
          worst = std::max(worst, std::abs(int((a->row32(y)[x] >> k) & 255) - int((b->row32(y)[x] >> k) & 255)));
    // The two routes round their products separately, so a channel may differ by one step.
    EXPECT_LE(worst, 1) << "scale " << s;
    EXPECT_EQ(a->row32(10)[10], 0xFF336699u);  // outside the layer
  }
}

TEST(RenderRecordTest, BlittingStaysInsideTheClip) {
  auto layer = placedLayer(20, 20, 10, 10, 2);
  auto t = CpuBitmapSurface::create(50, 50, kPixelPremultiplied32);
  t->fill(0);
  RenderContext c;
  c.setTarget(t.get(), nullptr, 2);
  // The clip is in target pixels, although the context has a scale of 2.
  const SRECT clip{15, 18, 0, 50};
  ASSERT_TRUE(layer->blitToParent(c, &clip));
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 50; x++)
      if (x < 15 || x >= 18 || y < 10 || y >= 30) {
        ASSERT_EQ(t->row32(y)[x], 0u) << x << "," << y;
      }
}

TEST(RenderRecordTest, AMaskSurfaceMultipliesTheOverlapAndClearsTheRest) {
  auto layer = placedLayer(10, 10, 0, 0, 1);
  layer->target->fill(0xFF804020);
  // The mask spans 5 to 10 and the layer ends at 9, so they share 5 to 9 on each axis.
  auto mask = placedLayer(6, 6, 5, 5, 1);
  mask->target->fill(0x80000000);
  layer->applyMaskSurface(*mask, false);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      bool inside = x >= 5 && y >= 5;
      // Half alpha takes 0xFF804020 to 0x7F402010. Where there is no mask pixel the mask counts as
      // alpha 0, which clears.
      ASSERT_EQ(layer->target->row32(y)[x], inside ? 0x7F402010u : 0u) << x << "," << y;
    }
  // A mask that misses the layer clears it all.
  auto far = placedLayer(4, 4, 50, 50, 1);
  layer->target->fill(0xFFFFFFFF);
  layer->applyMaskSurface(*far, false);
  EXPECT_EQ(layer->target->row32(3)[3], 0u);
}

TEST(RenderRecordTest, APendingScrollMovesTheSurfaceOnce) {
  auto layer = placedLayer(8, 6, 0, 0, 1);
  const uint32_t before = layer->target->row32(2)[1];
  layer->pendingScrollX = 3;
  layer->pendingScrollY = 1;
  layer->applyPendingScroll();
  // The pixel from column 1, row 2 is now 3 further right and 1 further down.
  EXPECT_EQ(layer->target->row32(3)[4], before);
  // Both amounts return to zero, so that another call does not move the pixels a second time.
  EXPECT_EQ(layer->pendingScrollX, 0);
  EXPECT_EQ(layer->pendingScrollY, 0);
}

TEST(RenderRecordTest, QuadEdgesSkipHorizontalSidesAndClamp) {
  FillStyle f;
  // A quad has at most four edges, so the caller's block must have room for four.
  EdgeRecord block[4];
  const SPOINT box[4] = {{10, 20}, {90, 20}, {90, 60}, {10, 60}};
  // A level side never crosses a scan line and gets no edge, which leaves the right and left
  // sides.
  ASSERT_EQ(buildQuadEdges(box, &f, block), 2);
  EXPECT_EQ(block[0].x0, 90);
  EXPECT_EQ(block[0].y0, 20);
  EXPECT_EQ(block[0].y1, 60);
  EXPECT_EQ(block[0].direction, 1);
  EXPECT_EQ(block[1].y0, 20);  // ordered top to bottom
  // The left side runs upwards from 60 to 20. It is stored top first, and the direction of -1
  // keeps its original sense.
  EXPECT_EQ(block[1].direction, -1);
  EXPECT_EQ(block[0].next, &block[1]);
  EXPECT_EQ(block[1].next, nullptr);
  // No side of this one is level, so four edges come back, with their far ends held to 32767.
  const SPOINT huge[4] = {{-100000, -5}, {100000, 7}, {100000, 100000}, {-100000, 9}};
  ASSERT_EQ(buildQuadEdges(huge, &f, block), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_LE(std::abs(block[i].x0), 32767);
    EXPECT_LE(std::abs(block[i].y1), 32767);
  }
  const SPOINT flat[4] = {{0, 5}, {10, 5}, {20, 5}, {30, 5}};
  EXPECT_EQ(buildQuadEdges(flat, &f, block), 0);
}

TEST(RenderRecordTest, TheOpaqueBackgroundFillsTheLayerBox) {
  RenderOptions o;
  o.flags = kOptCacheAsBitmap | kOptOpaqueBackground;
  o.background = 0x20C040;
  RenderRecord r(nullptr, &o);
  // The box is in sub-pixels, so each limit is halved to get pixels.
  r.layerRect = SRECT{8, 24, 4, 12};  // pixels 4..12 x 2..6 at scale 2
  auto t = CpuBitmapSurface::create(20, 10, kPixelPremultiplied32);
  t->fill(0);
  RenderContext c;
  c.setTarget(t.get(), nullptr, 2);
  c.compositeOverTarget = true;
  TransformState identity;
  TransformState::setIdentity(identity, MatrixMode::Fixed16);
  // The option holds the colour without alpha. The fill supplies the full alpha seen in the
  // result.
  r.drawBackground(identity, c, true);
  c.paint();
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) {
      bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      ASSERT_EQ(t->row32(y)[x], inside ? 0xFF20C040u : 0u) << x << "," << y;
    }
}

TEST(RenderRecordTest, HitsOnARotatedScrollRectLayerFollowItsClipEdges) {
  RenderOptions o;
  o.flags = kOptCacheAsBitmap | kOptScrollRect;
  o.scrollWidth = 200;
  o.scrollHeight = 200;
  RenderRecord r(nullptr, &o);
  r.scrollClip = SRECT{0, 200, 0, 200};
  // Made much larger than the clip, so that the clip edges alone decide the cases in the loop.
  r.layerRect = SRECT{-1000, 1000, -1000, 1000};
  // Turned by 45 degrees: the box becomes a diamond around (0, 0)..(0, 283).
  TransformState state;
  TransformState::setIdentity(state, MatrixMode::Fixed16);
  FixedMatrix::setRotationFixed(45 << 16, state.matrix);
  RenderContext c;
  ASSERT_TRUE(r.buildScrollClipEdges(state, c, true));
  // Turned by 45 degrees the box has no level side left, so none of its four edges is dropped.
  EXPECT_EQ(r.clipEdgeCount, 4);
  struct Case {
    SPOINT p;
    bool inside;
  };
  // The side corners lie 200 / 1.414 = 141 away from the axis. At height 140 the diamond reaches
  // 140 to each side, so -60 is inside and 150 outside; at height 10 it is only 10 wide on each
  // side.
  for (Case k : {Case{{0, 140}, true}, Case{{150, 140}, false}, Case{{-60, 140}, true}, Case{{0, 300}, false},
                 Case{{0, 10}, true}}) {
    // Matrix and point are copied afresh, so one case cannot alter the input of the next.
    FixedMatrix m = state.matrix;
    SPOINT p = k.p;
    EXPECT_EQ(r.hitTestClip(m, p, false), k.inside) << k.p.x << "," << k.p.y;
  }
  // Outside the layer's rectangle: refused before any clip test.
  FixedMatrix m = state.matrix;
  SPOINT far{5000, 0};
  EXPECT_FALSE(r.hitTestClip(m, far, false));
}

}  // namespace
}  // namespace qz
