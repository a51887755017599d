// The displacement map filter against scipy.ndimage.map_coordinates
// (bilinear; "nearest" for clamp, "grid-wrap" for wrap, "constant" for
// colour), the worked values of each mode, growth from the map's largest
// offsets, and a map placed past 32 bits reported as a failure.

#include <gtest/gtest.h>

#include <random>

#include "../bitmap/PythonRef.h"
#include "FilterHelpers.h"
#include "render/bitmap/BitmapOps.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/DisplacementMapFilter.h"

namespace qz::filters {
namespace {

using bitmap::BitmapDataCore;
using bitmap::CoreRef;
using testing::surfaceOf;
using testing::wordsOf;

// The returned CoreRef owns the new map, so it has to outlive the filter calls that use it in a
// test. Its reference is the one still counted once the records are gone.
CoreRef mapOf(int32_t w, int32_t h, uint32_t fill) {
  return CoreRef(BitmapDataCore::createBlank(w, h, false, fill, 13));
}

// Names match by exact case, and "Clamp" falls back to wrap instead of being refused. The numbers
// matter too: the scipy script below tests for 0 as wrap and 1 as clamp.
TEST(DisplacementMapFilterTest, ModesByName) {
  EXPECT_EQ(modeFromString("clamp"), kModeClamp);
  EXPECT_EQ(modeFromString("color"), kModeColor);
  EXPECT_EQ(modeFromString("ignore"), kModeIgnore);
  EXPECT_EQ(modeFromString("wrap"), kModeWrap);
  EXPECT_EQ(modeFromString("Clamp"), kModeWrap);
  EXPECT_STREQ(modeName(3), "color");
  EXPECT_STREQ(modeName(7), "unknown");
}

// A channel value of 128 means no offset, since (128 - 128) * 50 / 256 is 0 at any scale. Every
// sample then falls on its own pixel, so the four modes must agree, with no rounding and no
// growth.
TEST(DisplacementMapFilterTest, NeutralMapLeavesTheImageInEveryMode) {
  auto map = mapOf(8, 8, 0xFF808080);
  std::mt19937 rng(2);
  std::vector<uint32_t> px(64);
  for (auto& p : px) p = bitmap::scalePixel(rng() | 0xFF000000u, rng() & 255);
  for (int32_t mode : {kModeWrap, kModeClamp, kModeIgnore, kModeColor}) {
    DisplacementMapFilterRecord r;
    r.setMapBitmap(map.get());
    // Components are chosen by number: 1 reads the map's red channel and 2 its green.
    r.componentX = 1;
    r.componentY = 2;
    r.scaleX = r.scaleY = 50;
    r.mode = mode;
    SRECT all{0, 8, 0, 8}, grown;
    ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
    EXPECT_EQ(grown, all) << "no growth";
    auto src = surfaceOf(8, 8, bitmap::kFormatPremultiplied, px);
    auto dst = surfaceOf(8, 8, bitmap::kFormatPremultiplied, {});
    ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
    EXPECT_EQ(wordsOf(dst.get()), px) << modeName(mode);
  }
  // The records are destroyed at the end of each loop pass, so a count above 1 would mean that one
  // of them kept its reference.
  EXPECT_EQ(map->refCount(), 1) << "each record let go of the map";
}

TEST(DisplacementMapFilterTest, WorkedOffsets) {
  // Red 255 with scaleX 256 moves the sample 127 pixels right.
  auto map = mapOf(1, 1, 0xFFFF8080);
  // The offset is (255 - 128) * 256 / 256 = 127 columns. Green is 128, so nothing moves
  // vertically.
  DisplacementMapFilterRecord r;
  r.setMapBitmap(map.get());
  r.componentX = 1;
  r.componentY = 2;
  r.scaleX = 256;
  r.mode = kModeClamp;
  std::vector<uint32_t> row(200);
  // Each pixel carries its own column in the blue channel, so an output word tells which column
  // was sampled: 7F in hex is 127.
  for (int i = 0; i < 200; i++) row[size_t(i)] = 0xFF000000u | uint32_t(i);
  auto src = surfaceOf(200, 1, bitmap::kFormatOpaque, row);
  auto dst = surfaceOf(200, 1, bitmap::kFormatOpaque, {});
  SRECT all{0, 200, 0, 1};
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  auto out = wordsOf(dst.get());
  EXPECT_EQ(out[0], 0xFF00007Fu) << "pixel 0 shows pixel 127";
  EXPECT_EQ(out[1], row[1]) << "outside the 1-pixel map the source shows through";

  // Wrap: -1 at column 0 samples the last column; ignore keeps the column.
  auto left = mapOf(1, 1, 0xFF7F8080);
  // Red is now 127, so the offset is (127 - 128) * 256 / 256 = -1 and column 0 samples just
  // outside the source, where wrap and ignore give different answers.
  DisplacementMapFilterRecord w;
  w.setMapBitmap(left.get());
  w.componentX = 1;
  w.scaleX = 256;
  w.mode = kModeWrap;
  ASSERT_TRUE(w.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  EXPECT_EQ(wordsOf(dst.get())[0], row[199]);
  w.mode = kModeIgnore;
  ASSERT_TRUE(w.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  EXPECT_EQ(wordsOf(dst.get())[0], row[0]);
}

TEST(DisplacementMapFilterTest, ColourModeGrowsAndShowsTheColour) {
  auto map = mapOf(6, 6, 0xFF808080);
  map->setPixel32(3, 3, 0xFFFF0080);  // red +127, green -128
  DisplacementMapFilterRecord r;
  r.setMapBitmap(map.get());
  r.componentX = 1;
  r.componentY = 2;
  r.scaleX = 8;
  r.scaleY = 4;
  r.mode = kModeColor;
  r.color = 0x80FF0000;
  SRECT all{0, 6, 0, 6}, grown;
  ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
  // filterRect has to search the map for its largest offsets before it can grow the rectangle, and
  // the record keeps what it found. The sizes are absolute: green 0 gives -128 and is kept as 128.
  EXPECT_TRUE(r.maxOffsetsKnown);
  EXPECT_EQ(r.maxOffsetX, 127);
  EXPECT_EQ(r.maxOffsetY, 128);
  // Growth is the same on opposite sides, although a single map pixel moves anything and it does
  // so in one direction.
  EXPECT_EQ(grown, (SRECT{-3, 9, -2, 8})) << "trunc(8 x 127 / 256) = 3, trunc(4 x 128 / 256) = 2";
  auto src = surfaceOf(6, 6, bitmap::kFormatPremultiplied, std::vector<uint32_t>(36, 0xFF00FF00));
  // 12 x 10 is the 6 x 6 source plus 3 columns and 2 rows on each side.
  auto dst = surfaceOf(12, 10, bitmap::kFormatPremultiplied, {});
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
  auto out = wordsOf(dst.get());
  EXPECT_EQ(out[0], bitmap::scalePixel(0xFFFF0000, 0x80)) << "the margin is the colour, premultiplied";
  EXPECT_EQ(out[size_t(2 * 12 + 3)], 0xFF00FF00u) << "source (0, 0) at (3, 2)";
  r.mode = kModeClamp;
  // The 2 x 2 rectangle grows by the same 3 and 2 to {-2, 6, -1, 5}, and cutting that to the
  // source gives {0, 6, 0, 5}.
  ASSERT_TRUE(r.filterRect(all, SRECT{1, 3, 1, 3}, &grown, 1, FilterScale{}));
  EXPECT_EQ(grown, (SRECT{0, 6, 0, 5})) << "other modes stay inside the source";
}

// The map placed where its rectangle passes 32 bits cannot be drawn: that
// is reported, not answered as a success with nothing drawn.
TEST(DisplacementMapFilterTest, AMapPastThirtyTwoBitsIsAFailure) {
  auto map = mapOf(4, 4, 0xFFFF8080);
  DisplacementMapFilterRecord r;
  r.setMapBitmap(map.get());
  r.componentX = 1;
  r.scaleX = 10;
  r.mode = kModeClamp;
  // One below the largest 32-bit integer: adding the map's width of 4 gives 2147483650, past the
  // limit of 2147483647.
  r.mapPointX = 2147483646;
  auto src = surfaceOf(8, 8, bitmap::kFormatPremultiplied, std::vector<uint32_t>(64, 0xFFFFFFFF));
  auto dst = surfaceOf(8, 8, bitmap::kFormatPremultiplied, {});
  SRECT all{0, 8, 0, 8};
  EXPECT_FALSE(r.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  // With the placement back at 0 and nothing else changed the same call succeeds, so the failure
  // came from the placement. The last call fails through scale instead: 4 columns times 2e9 is
  // 8e9.
  r.mapPointX = 0;
  EXPECT_TRUE(r.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  EXPECT_FALSE(r.apply(src.get(), all, dst.get(), all, all, FilterScale{2e9, 1})) << "a map scaled past any size";
}

TEST(DisplacementMapFilterTest, MatchesScipyMapCoordinates) {
  const int32_t w = 48, h = 40;
  std::mt19937 rng(4);
  std::vector<uint32_t> px(size_t(w) * h), mapPx(px.size());
  for (auto& p : px) p = bitmap::scalePixel(rng() | 0xFF000000u, 0x80 + (rng() & 127));
  auto map = mapOf(w, h, 0);
  // Red and green are random and drive the two offsets; blue stays 0 because neither component
  // reads it.
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) map->setPixel32(x, y, 0xFF000000u | (rng() & 0xFFFF00));
  // Ignore is left out because map_coordinates has no edge mode that falls back to the undisplaced
  // pixel; WorkedOffsets checks it by value.
  for (int32_t mode : {kModeClamp, kModeWrap, kModeColor}) {
    DisplacementMapFilterRecord r;
    r.setMapBitmap(map.get());
    r.componentX = 1;
    r.componentY = 2;
    // Fractional scales put samples between pixels, so the bilinear weights are tested: a red of 0
    // moves the sample by -128 * 9.5 / 256 = -4.75 columns. The negative vertical scale turns the
    // direction round.
    r.scaleX = 9.5f;
    r.scaleY = -6.25f;
    r.mode = mode;
    r.color = 0xC0204060;
    SRECT all{0, w, 0, h}, grown;
    ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
    auto src = surfaceOf(w, h, bitmap::kFormatPremultiplied, px);
    int32_t W = grown.xmax - grown.xmin, H = grown.ymax - grown.ymin;
    auto dst = surfaceOf(W, H, bitmap::kFormatPremultiplied, {});
    ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
    auto got = wordsOf(dst.get());
    std::vector<double> head{double(r.scaleX), double(r.scaleY), double(mode)};
    // Samples are blended on the stored, premultiplied channels, so the fill colour has to be
    // premultiplied before the script blends it with them.
    uint32_t pc = bitmap::scalePixel(r.color | 0xFF000000u, r.color >> 24);
    // Adds alpha, red, green and blue, making seven doubles or 56 bytes, the offset at which the
    // script starts reading pixels. The shift must be signed, or the loop would not end after 0.
    for (int sh = 24; sh >= 0; sh -= 8) head.push_back(double((pc >> sh) & 255));
    auto payload = bitmap::testing::asBytes(head);
    auto a = bitmap::testing::asBytes(px);
    std::vector<uint32_t> m(px.size());
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) m[size_t(y) * w + x] = map->row(y)[x];
    auto b = bitmap::testing::asBytes(m);
    payload.insert(payload.end(), a.begin(), a.end());
    payload.insert(payload.end(), b.begin(), b.end());
    auto out = bitmap::testing::runPython(R"PY(
import sys, numpy as np
from scipy import ndimage
raw = sys.stdin.buffer.read()
head = np.frombuffer(raw[:56], np.float64)
sx, sy, mode = head[0], head[1], int(head[2])
col = head[3:7]
n = 48 * 40
p = np.frombuffer(raw[56:56 + 4 * n], np.uint32).reshape(40, 48)
m = np.frombuffer(raw[56 + 4 * n:], np.uint32).reshape(40, 48)
dx = (((m >> 16) & 255).astype(np.float64) - 128) * sx / 256
dy = (((m >> 8) & 255).astype(np.float64) - 128) * sy / 256
yy, xx = np.mgrid[0:40, 0:48].astype(np.float64)
coords = [yy + dy, xx + dx]
res = []
for i, sh in enumerate((24, 16, 8, 0)):
    ch = ((p >> sh) & 255).astype(np.float64)
    if mode == 1:
        v = ndimage.map_coordinates(ch, coords, order=1, mode="nearest")
    elif mode == 0:
        v = ndimage.map_coordinates(ch, coords, order=1, mode="grid-wrap")
    else:
        v = ndimage.map_coordinates(ch, coords, order=1, mode="grid-constant", cval=col[i])
    res.append(v)
sys.stdout.buffer.write(np.stack(res).astype(np.float64).tobytes())
)PY", payload);
    auto ref = bitmap::testing::fromBytes<double>(out);
    ASSERT_EQ(ref.size(), 4 * px.size());
    // Source (0, 0) lies at (-xmin, -ymin) in the grown image; both are 0 when the rectangle did
    // not grow.
    int32_t ox = -grown.xmin, oy = -grown.ymin;
    int worst = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        uint32_t g = got[size_t(y + oy) * W + x + ox];
        for (int ch = 0; ch < 4; ch++) {
          // The reference has one plane per channel, alpha first, of the source's size without the
          // margin, so it is indexed by x and y without ox and oy.
          double want = ref[size_t(ch) * px.size() + size_t(y) * w + x];
          // The conversion to int drops the fraction, so a difference of 4.9 still counts as 4.
          worst = std::max(worst, int(std::fabs(double((g >> (24 - 8 * ch)) & 255) - want)));
        }
      }
    // 1/256-pixel offsets and truncated 8-bit weights: a few steps at most.
    EXPECT_LE(worst, 4) << modeName(mode);
  }
}

}  // namespace
}  // namespace qz::filters
