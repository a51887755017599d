// Drop shadow, glow, bevel and the gradient kinds: offsets and growth with
// their worked values, a hard shadow that is the object's silhouette moved
// and coloured, knockout, hidden objects, inner effects, bevel and ramp
// lookups, and banded results identical to one band.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "FilterHelpers.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/filters/DropShadowFilter.h"

namespace qz::filters {
namespace {

using testing::surfaceOf;
using testing::wordsOf;

/// A w x h transparent surface with an opaque rectangle of `colour`.
std::unique_ptr<bitmap::MemoryBitmapSurface> object(int32_t w, int32_t h, SRECT r, uint32_t colour) {
  // SRECT lists xmin, xmax, ymin, ymax with exclusive maxima: SRECT{2, 6, 1, 4} paints columns 2
  // to 5 of rows 1 to 3, 12 pixels. The colour is stored as it stands, so a translucent one must
  // already be premultiplied, and the rectangle must lie inside w x h because nothing here clips
  // it.
  std::vector<uint32_t> px(size_t(w) * h, 0);
  for (int32_t y = r.ymin; y < r.ymax; y++)
    for (int32_t x = r.xmin; x < r.xmax; x++) px[size_t(y) * w + x] = colour;
  return surfaceOf(w, h, bitmap::kFormatPremultiplied, px);
}

/// Filters the whole of `src` into a surface of the grown size.
std::vector<uint32_t> filtered(DropShadowFilterRecord& r, BitmapSurface* src, SRECT* grownOut = nullptr) {
  SRECT all{0, src->width(), 0, src->height()}, grown;
  // These are EXPECTs because gtest's fatal checks return without a value, which does not compile
  // in a function that returns a vector.
  EXPECT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
  // Pixel (0, 0) of dst stands for (grown.xmin, grown.ymin): source pixel (x, y) is found at (x -
  // grown.xmin, y - grown.ymin), and the returned words are indexed with the grown width.
  auto dst = surfaceOf(grown.xmax - grown.xmin, grown.ymax - grown.ymin, bitmap::kFormatPremultiplied, {});
  EXPECT_TRUE(r.apply(src, all, dst.get(), grown, all, FilterScale{}));
  if (grownOut) *grownOut = grown;
  return wordsOf(dst.get());
}

TEST(DropShadowFilterTest, OffsetsAndGrowth) {
  DropShadowFilterRecord shadow;
  // An offset is a whole part and a fraction in 1/256 pixel. 4 * cos 45° is about 2.828: ix is 2
  // and fx is 0.828 * 256, cut to 212.
  EffectOffset o = shadow.offset(FilterScale{}, false);
  EXPECT_EQ(o.ix, 2);
  EXPECT_EQ(o.iy, 2);
  EXPECT_EQ(o.fx, 212);
  EXPECT_EQ(o.fy, 212);
  SRECT g;
  ASSERT_TRUE(shadow.filterRect(SRECT{0, 100, 0, 100}, SRECT{0, 100, 0, 100}, &g, 1, FilterScale{}));
  // The offset moves the blurred area and the reach widens it: 0 + 2 - 2 = 0 on the near side, 100
  // + 2 + 2 = 104 on the far one. The tie at 2.5 rounds to the even 2.
  EXPECT_EQ(g, (SRECT{0, 104, 0, 104})) << "ex = rint(2.5) = 2";
  GlowFilterRecord glow;
  o = glow.offset(FilterScale{}, false);
  EXPECT_EQ(o.ix, 0);
  EXPECT_EQ(o.fx, 0) << "a glow samples the mask at the pixel itself";
  DropShadowFilterRecord back;
  back.angle = M_PI;
  back.distance = 2.5;
  // The record's angle is in radians, so this offset is -2.5 along x. The whole part is the floor,
  // which keeps the fraction positive: -3 + 128/256 = -2.5. Truncating to -2 would need a negative
  // fraction.
  o = back.offset(FilterScale{}, false);
  EXPECT_EQ(o.ix, -3);
  EXPECT_EQ(o.fx, 128);
  BevelFilterRecord bevel;
  ASSERT_TRUE(bevel.filterRect(SRECT{0, 50, 0, 50}, SRECT{0, 50, 0, 50}, &g, 1, FilterScale{}));
  EXPECT_EQ(g, (SRECT{0, 50, 0, 50})) << "inner never leaves the source";
  bevel.inner = false;
  ASSERT_TRUE(bevel.filterRect(SRECT{0, 50, 0, 50}, SRECT{0, 50, 0, 50}, &g, 1, FilterScale{}));
  EXPECT_EQ(g, (SRECT{-4, 54, -4, 54})) << "two-sided: reach plus |offset| on each side";
  // A distance whose offset cannot fit the 32-bit rectangle makes filterRect return false, so g
  // must not be read after it.
  shadow.distance = 1e12;
  EXPECT_FALSE(shadow.filterRect(SRECT{0, 10, 0, 10}, SRECT{0, 10, 0, 10}, &g, 1, FilterScale{})) << "overflow";
  shadow.distance = std::nan("");
  DropShadowFilterRecord nanCopy = shadow;
  // The flag is true here, unlike in the calls above; with it a NaN becomes a zero offset instead
  // of reaching an integer conversion, which C++ leaves undefined for NaN.
  o = nanCopy.offset(FilterScale{}, true);
  EXPECT_EQ(o.ix, 0) << "a NaN distance counts 0 when drawing";
}

// Quality 0: no blur, a whole-pixel offset: the shadow is the object's
// silhouette moved by the offset, in the shadow colour.
TEST(DropShadowFilterTest, HardShadowIsTheMovedSilhouette) {
  DropShadowFilterRecord r;
  r.quality = 0;
  r.distance = 3;
  r.angle = 0;
  // Half-transparent black is the same word premultiplied or not, since its colour channels are 0,
  // so the expected pixel can be compared with r.color's value directly.
  r.color = 0x80000000;
  r.compositeSource = false;  // hideObject
  auto src = object(10, 8, SRECT{2, 6, 1, 4}, 0xFFFFFFFF);
  SRECT grown;
  auto out = filtered(r, src.get(), &grown);
  EXPECT_EQ(grown, (SRECT{0, 13, 0, 8})) << "three to the right, no blur reach";
  int32_t W = grown.xmax - grown.xmin;
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < W; x++) {
      // The object covers columns 2 to 5 of rows 1 to 3; adding 3 gives columns 5 to 8, and the
      // rows stay because the angle is 0.
      bool under = x >= 5 && x < 9 && y >= 1 && y < 4;
      ASSERT_EQ(out[size_t(y) * W + x], under ? 0x80000000u : 0u) << x << "," << y;
    }
  // Neither this switch nor knockout changes the distance or the quality, so the grown size and W
  // from the first run still hold.
  r.compositeSource = true;
  out = filtered(r, src.get());
  // Column 2 lies in the object alone and column 7 in the shadow alone, so each shows one layer
  // unmixed.
  EXPECT_EQ(out[size_t(1) * W + 2], 0xFFFFFFFFu) << "the object drawn over its shadow";
  EXPECT_EQ(out[size_t(1) * W + 7], 0x80000000u);
  r.knockout = true;
  out = filtered(r, src.get());
  // Column 5 is covered by both object and shadow. It must come out clear, which shows that
  // knockout removes the shadow under the object too, while column 7, outside the object, keeps
  // it.
  EXPECT_EQ(out[size_t(1) * W + 5], 0u) << "knockout: the object's pixels are cut out";
  EXPECT_EQ(out[size_t(1) * W + 7], 0x80000000u);
}

TEST(DropShadowFilterTest, GlowsAreSymmetricAndInnerEffectsStayInside) {
  GlowFilterRecord glow;
  glow.color = 0xFF00FF00;
  auto src = object(20, 20, SRECT{6, 14, 6, 14}, 0xFFFF0000);
  SRECT grown;
  auto out = filtered(glow, src.get(), &grown);
  // c is the growth on the left edge. It also serves as the row shift, which holds because the
  // glow has no offset and grows alike on both axes.
  int32_t W = grown.xmax - grown.xmin, c = -grown.xmin;
  EXPECT_EQ(out[size_t(c + 10) * W + c + 10], 0xFFFF0000u) << "the object on top";
  // The object spans 6 to 13 on both axes, so 4 and 15 each lie two pixels outside an edge and
  // must receive the same blurred coverage.
  uint32_t left = out[size_t(c + 10) * W + c + 4], right = out[size_t(c + 10) * W + c + 15];
  uint32_t top = out[size_t(c + 4) * W + c + 10];
  EXPECT_EQ(left, right);
  EXPECT_EQ(left, top);
  EXPECT_GT(left >> 24, 0u);
  // The mask keeps red and blue. The object is pure red, so any red here would mean its own colour
  // had leaked into the glow.
  EXPECT_EQ(left & 0xFF00FFu, 0u) << "green only";

  GlowFilterRecord in;
  in.inner = true;
  in.color = 0xFF0000FF;
  SRECT ig;
  auto inner = filtered(in, src.get(), &ig);
  EXPECT_EQ(ig, (SRECT{0, 20, 0, 20}));
  EXPECT_EQ(inner[0], 0u) << "outside the object stays clear";
  // Column 6 is the object's first column and column 10 is near its middle. The object has no
  // blue, so the low byte measures the glow alone; the full alpha shows that the glow tints the
  // edge without thinning it.
  uint32_t edge = inner[size_t(10) * 20 + 6], centre = inner[size_t(10) * 20 + 10];
  EXPECT_EQ(edge >> 24, 0xFFu);
  EXPECT_GT(edge & 0xFF, centre & 0xFF) << "the inner glow is strongest at the edge";
}

TEST(DropShadowFilterTest, BevelAndGradientLookups) {
  // A flat opaque area: both bevel samples agree, v = 0.
  auto flat = object(30, 30, SRECT{0, 30, 0, 30}, 0xFF808080);
  BevelFilterRecord bevel;
  bevel.compositeSource = false;
  // The bevel is inner by default, so the result keeps the 30-pixel width used in the index. (15,
  // 15) is far enough from every edge that both samples see full coverage.
  auto out = filtered(bevel, flat.get());
  EXPECT_EQ(out[size_t(15) * 30 + 15], 0u) << "no effect colour at v = 0, object hidden";

  GradientFilterRecord gb(true);
  gb.gradient.count = 3;
  uint8_t ratios[] = {0, 128, 255};
  uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  std::copy(ratios, ratios + 3, gb.gradient.ratios);
  std::copy(colours, colours + 3, gb.gradient.colors);
  // The ramp is a separate table that drawing reads, so it is rebuilt after the stops are written.
  gb.rebuildRamp();
  gb.compositeSource = false;
  out = filtered(gb, flat.get());
  // A bevel's value is signed, and zero falls in the middle of the 256 entries, hence 128. A
  // glow's mask starts at 0 and runs up to 255, as the last case shows.
  EXPECT_EQ(out[size_t(15) * 30 + 15], gb.ramp.entries[128]) << "a gradient bevel over a flat area";
  EXPECT_EQ(gb.filterKind(), kGradientBevel);
  EXPECT_STREQ(gb.apiClassName(), "pryle.filters.GradientBevelFilter");

  GradientFilterRecord gg(false);
  // This copies the stops and not the ramp, so gg builds its own.
  gg.gradient = gb.gradient;
  gg.rebuildRamp();
  gg.inner = false;
  gg.knockout = true;
  // With no blur and no distance the mask is the object itself and nothing grows, so the mask is
  // full at the centre and 15 * 30 + 15 still addresses it.
  gg.quality = 0;
  gg.distance = 0;
  out = filtered(gg, flat.get());
  EXPECT_EQ(out[size_t(15) * 30 + 15], bitmap::scalePixel(gg.ramp.entries[255], 0)) << "knocked out inside";
  gg.knockout = false;
  gg.compositeSource = false;
  out = filtered(gg, flat.get());
  EXPECT_EQ(out[size_t(15) * 30 + 15], gg.ramp.entries[255]) << "a full mask at strength 256 selects entry 255";
  auto copy = gg.clone();
  EXPECT_TRUE(copy->equals(gg));
  // The ramp is left as it was, so this inequality comes from comparing the stops themselves, and
  // it shows that the clone holds its own copy of them.
  gg.gradient.colors[1] = 0xFF123456;
  EXPECT_FALSE(copy->equals(gg));
}

// Bands on workers write the same pixels as one band on the caller.
TEST(DropShadowFilterTest, BandedResultEqualsOneBand) {
  DropShadowFilterRecord r;
  r.blurX = 9;
  r.blurY = 5;
  r.quality = 2;
  r.color = 0xC0102030;
  auto src = object(120, 90, SRECT{20, 100, 15, 70}, 0xFF80FF40);
  SRECT all{0, 120, 0, 90}, grown;
  ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
  int32_t W = grown.xmax - grown.xmin, H = grown.ymax - grown.ymin;
  auto banded = surfaceOf(W, H, bitmap::kFormatPremultiplied, {});
  ASSERT_TRUE(r.apply(src.get(), all, banded.get(), grown, all, FilterScale{}));
  auto one = surfaceOf(W, H, bitmap::kFormatPremultiplied, {});
  // applyBand is called here without apply around it, so the test locks both surfaces itself and
  // unlocks them before their words are read.
  ASSERT_TRUE(src->lock(nullptr));
  ASSERT_TRUE(one->lock(nullptr));
  FilterScale scale;
  // The band pairs destination pixel (0, 0) with source position (grown.xmin, grown.ymin), which
  // may lie outside the object's surface. It keeps a pointer to scale, so scale must outlive the
  // call.
  FilterBand band{src.get(), SRECT{grown.xmin, grown.xmax, grown.ymin, grown.ymax}, one.get(), SRECT{0, W, 0, H},
                  all, &scale, nullptr, SRECT{grown.xmin, grown.xmax, grown.ymin, grown.ymax}};
  ASSERT_TRUE(r.applyBand(band));
  one->unlock(false);
  src->unlock(true);
  EXPECT_EQ(wordsOf(banded.get()), wordsOf(one.get()));
}

// A seeded frame large enough to be split into row bands over the render
// workers: each of the blurring kinds writes the same pixels banded as in
// one band on the caller, into a grown destination and, as a bitmap's
// applyFilter does, into a destination of the source's own size (the
// placement clipped at every edge, the corners included).
TEST(DropShadowFilterTest, BandsOfALargeFrameEqualOneBandForEveryKind) {
  const int32_t w = 480, h = 360;
  std::mt19937 rng(26);
  std::vector<uint32_t> px(size_t(w) * h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      // The product of sine and cosine lies between -1 and 1, so the alpha runs from 1 to 255: it
      // cannot wrap when made unsigned, and no pixel starts out fully clear.
      uint32_t a = uint32_t(128 + int(127 * std::sin(x * 0.03) * std::cos(y * 0.025)));
      // Noise in the low six bits of each channel, with a left-to-right rise in red from 0 to 254,
      // makes a misplaced row or column show up. Scaling by the alpha premultiplies the opaque
      // word.
      px[size_t(y) * w + x] = bitmap::scalePixel((rng() & 0x3F3F3F) | 0xFF000000u | (x * 255 / w) << 16, a);
    }
  auto src = surfaceOf(w, h, bitmap::kFormatPremultiplied, px);
  struct Row { const char* name; std::function<std::unique_ptr<DropShadowFilterRecord>()> make; };
  const Row rows[] = {
      {"drop shadow", [] { return std::make_unique<DropShadowFilterRecord>(); }},
      {"glow", [] { return std::make_unique<GlowFilterRecord>(); }},
      {"inner glow", [] { auto r = std::make_unique<GlowFilterRecord>(); r->inner = true; return r; }},
      {"bevel", [] { return std::make_unique<BevelFilterRecord>(); }},
  };
  SRECT all{0, w, 0, h};
  for (const Row& row : rows)
    for (int quality : {1, 3}) {
      // A fresh record for each quality, so nothing kept from one run can reach the next.
      auto r = row.make();
      r->blurX = 9;
      r->blurY = 7;
      r->quality = quality;
      r->distance = 6;
      SRECT grown;
      ASSERT_TRUE(r->filterRect(all, all, &grown, 1, FilterScale{}));
      int64_t ox = 0, oy = 0;
      r->placementShift(all, FilterScale{}, &ox, &oy);
      // The grown result, and the frame's own size with each pixel over its source pixel.
      const SRECT dests[] = {grown, SRECT{int32_t(-ox), int32_t(w - ox), int32_t(-oy), int32_t(h - oy)}};
      // In both pairs the source origin is the destination origin measured from grown's corner: 0
      // for the grown result. If ox were 2 and grown.xmin -3, the second pair would start at -2 in
      // dests and at 1 in sources.
      const SRECT sources[] = {all, SRECT{int32_t(-ox) - grown.xmin, int32_t(w - ox) - grown.xmin,
                                          int32_t(-oy) - grown.ymin, int32_t(h - oy) - grown.ymin}};
      for (int k = 0; k < 2; k++) {
        int32_t W = k == 0 ? grown.xmax - grown.xmin : w, H = k == 0 ? grown.ymax - grown.ymin : h;
        auto banded = surfaceOf(W, H, bitmap::kFormatPremultiplied, {});
        ASSERT_TRUE(r->apply(src.get(), sources[k], banded.get(), dests[k], all, FilterScale{}));
        // A disabled pool leaves the caller to do all rows. The count is read before the next
        // apply, which replaces it.
        if (!RenderWorkerPool::shared().disabled()) {
          EXPECT_GT(lastBandCount(), 1) << row.name;
        }
        // The same call with every worker claimed runs as one band on this thread.
        RenderWorker* held[RenderWorkerPool::kMaxWorkers];
        // Fewer than kMaxWorkers may be obtained; the first n entries of held are the ones to
        // release.
        int n = RenderWorkerPool::shared().acquireWorkers(RenderWorkerPool::kMaxWorkers, held, true);
        auto one = surfaceOf(W, H, bitmap::kFormatPremultiplied, {});
        bool applied = r->apply(src.get(), sources[k], one.get(), dests[k], all, FilterScale{});
        int bands = lastBandCount();
        // The workers are released before any ASSERT below, since a failing ASSERT returns from
        // the test and would leave them claimed.
        for (int i = 0; i < n; i++) {
          held[i]->post(kJobNone, nullptr);
          held[i]->wait();
        }
        ASSERT_TRUE(applied);
        EXPECT_EQ(bands, 1) << row.name;
        std::vector<uint32_t> a = wordsOf(banded.get()), b = wordsOf(one.get());
        // Both vectors hold W * H words, as mismatch needs with a single end given. The first
        // difference is turned back into a column and a row, and ADD_FAILURE lets the remaining
        // kinds run.
        auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
        if (x != a.end()) {
          size_t i = size_t(x - a.begin());
          ADD_FAILURE() << row.name << " quality " << quality << (k ? " same size" : " grown") << ": banded differs at "
                        << i % W << "," << i / W << std::hex << ": " << *x << " against " << *y;
        }
      }
    }
}

}  // namespace
}  // namespace qz::filters
