// BitmapData copying, composing and queries: argument errors in their
// order, clipping at every edge, copies within one bitmap in every
// direction, banded copies equal to plain ones, and each operation's worked
// values. The flood fill is checked against a breadth-first reference,
// including a region that needs more pending runs than a fixed stack holds.

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "render/bitmap/BitmapOps.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::bitmap {
namespace {

CoreRef blankOpsCore(int32_t w, int32_t h, bool transparent = true, uint32_t fill = 0) {
  return CoreRef(BitmapDataCore::createBlank(w, h, transparent, fill, 13));
}

/// Straight pixels from a seeded generator (alpha spread over all values).
void randomize(BitmapDataCore* c, uint32_t seed) {
  // The words are taken as straight colours and stored premultiplied, so low alphas lose colour
  // detail. Tests therefore compare with stored words or with values read back, not with the
  // generator's output.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < c->height(); y++)
    for (int32_t x = 0; x < c->width(); x++) c->setPixel32(x, y, rng());
}

// Returns the stored premultiplied words in row order, so comparing two results compares whole
// bitmaps exactly, without the rounding of a conversion to straight colours.
std::vector<uint32_t> opsWords(const BitmapDataCore* c) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < c->height(); y++) v.insert(v.end(), c->row(y), c->row(y) + c->width());
  return v;
}

TEST(BitmapOpsTest, SourceOperationsCheckArgumentsInOrder) {
  auto d = blankOpsCore(4, 4), s = blankOpsCore(4, 4), gone = blankOpsCore(4, 4);
  // A disposed bitmap is still a valid pointer to pass; the operations must recognise it and
  // answer with error 2015.
  gone->dispose();
  ScriptRect r{0, 0, 4, 4};
  ScriptPoint p{0, 0};
  int32_t code = 0;
  CoreRef diff;
  // The calls run in list order while the array is built. The copyPixels rows supply one more good
  // argument at a time, which shows the order of the checks: destination disposed, source null,
  // rectangle null, point null, source disposed, alpha bitmap disposed. The third row passes a
  // disposed source together with a null rectangle and gets the rectangle error, so null checks
  // come before that disposal check.
  struct Case { BitmapStatus st; int number; const char* text; } cases[] = {
      {copyPixels(gone.get(), nullptr, nullptr, nullptr), 2015, "Invalid BitmapData."},
      {copyPixels(d.get(), nullptr, nullptr, nullptr), 2007, "Parameter sourceBitmapData must be non-null."},
      {copyPixels(d.get(), gone.get(), nullptr, &p), 2007, "Parameter sourceRect must be non-null."},
      {copyPixels(d.get(), gone.get(), &r, nullptr), 2007, "Parameter destPoint must be non-null."},
      {copyPixels(d.get(), gone.get(), &r, &p), 2015, "Invalid BitmapData."},
      {copyPixels(d.get(), s.get(), &r, &p, gone.get()), 2015, "Invalid BitmapData."},
      {merge(d.get(), s.get(), nullptr, &p, 1, 1, 1, 1), 2007, "Parameter sourceRect must be non-null."},
      {copyChannel(d.get(), s.get(), &r, nullptr, 1, 1), 2007, "Parameter destPoint must be non-null."},
      {colorTransform(d.get(), &r, nullptr), 2007, "Parameter colorTransform must be non-null."},
      {compare(d.get(), nullptr, &code, &diff), 2007, "Parameter otherBitmapData must be non-null."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.st.number(), c.number) << c.text;
    EXPECT_EQ(c.st.message(), c.text);
  }
  uint32_t n;
  EXPECT_EQ(threshold(d.get(), s.get(), &r, &p, nullptr, 0, 0, 0, false, &n).message(),
            "Parameter operationStr must be non-null.");
  // "=<" is not an operator the call knows. It gets the type error 2005, where a null operator
  // above gets the null message.
  BitmapStatus bad = threshold(d.get(), s.get(), &r, &p, "=<", 0, 0, 0, false, &n);
  EXPECT_EQ(bad.number(), 2005);
  EXPECT_EQ(bad.message(), "Parameter 0 is of the incorrect type. Should be type Operation.");
}

TEST(BitmapOpsTest, ClipCopyRectsKeepsBothRectanglesTheSameSize) {
  // A cut on one side has to move the other rectangle too. In the second case the source starts at
  // (-2, -1), so the target starts 2 columns and 1 row later. In the third, x = -3 cuts 3 source
  // columns on the left and y = 5 leaves room for 5 rows. The extreme point would overflow 32-bit
  // sums, and the last rectangle has no width; both report that nothing is left to copy.
  struct Case { SRECT src; SPOINT at; bool ok; SRECT s, d; } cases[] = {
      {{0, 4, 0, 4}, {0, 0}, true, {0, 4, 0, 4}, {0, 4, 0, 4}},
      {{-2, 4, -1, 4}, {0, 0}, true, {0, 4, 0, 4}, {2, 6, 1, 5}},
      {{0, 10, 0, 10}, {-3, 5}, true, {3, 10, 0, 5}, {0, 7, 5, 10}},
      {{0, 4, 0, 4}, {20, 0}, false, {}, {}},
      {{0, 4, 0, 4}, {INT32_MAX, INT32_MIN}, false, {}, {}},
      {{3, 3, 0, 4}, {0, 0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SRECT s{}, d{};
    EXPECT_EQ(clipCopyRects(c.src, c.at, 10, 10, 10, 10, &s, &d), c.ok);
    // When nothing is left, the contents of the two output rectangles are not part of the contract
    // tested here.
    if (!c.ok) continue;
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(d, c.d);
  }
}

TEST(BitmapOpsTest, CopyPixelsReplacesMergesAndUsesAnAlphaBitmap) {
  auto src = blankOpsCore(2, 1, true, 0);
  // Straight half-transparent red, stored as 0x80800000.
  src->setPixel32(0, 0, 0x80FF0000);
  src->setPixel32(1, 0, 0xFF00FF00);
  ScriptRect r{0, 0, 2, 1};
  ScriptPoint p{0, 0};
  auto dst = blankOpsCore(2, 1, true, 0xFF0000FF);
  ASSERT_TRUE(copyPixels(dst.get(), src.get(), &r, &p).ok());
  EXPECT_EQ(dst->row(0)[0], src->row(0)[0]) << "rows move unchanged";
  auto merged = blankOpsCore(2, 1, true, 0xFF0000FF);
  ASSERT_TRUE(copyPixels(merged.get(), src.get(), &r, &p, nullptr, nullptr, true).ok());
  // The stored red 0x80800000 plus blue scaled by 255 - 128 = 127, which is 0x7F00007F, gives
  // 0xFF80007F.
  EXPECT_EQ(merged->row(0)[0], 0xFF80007Fu) << "half red over blue";
  auto opaque = blankOpsCore(2, 1, false, 0xFF0000FF);
  ASSERT_TRUE(copyPixels(opaque.get(), src.get(), &r, &p).ok());
  // The stored 0x80800000 has to be turned back into full red before alpha is forced to 255;
  // copying the word as it is would leave a darker red.
  EXPECT_EQ(opaque->row(0)[0], 0xFFFF0000u) << "an opaque destination keeps the straight colour";
  auto mask = blankOpsCore(2, 1, true, 0);
  // The mask is clear at x = 0 and has alpha 0x80 at x = 1. Its colour is black, so the results
  // show that alpha alone is used.
  mask->setPixel32(1, 0, 0x80000000);
  auto masked = blankOpsCore(2, 1, true, 0);
  ASSERT_TRUE(copyPixels(masked.get(), src.get(), &r, &p, mask.get(), &p).ok());
  EXPECT_EQ(masked->row(0)[0], 0u) << "alpha bitmap 0 there";
  EXPECT_EQ(masked->row(0)[1], scalePixel(0xFF00FF00, 0x80));
  // Shifts the place where the mask is read by one: target pixel 0 takes mask pixel 1, and target
  // pixel 1 would take mask pixel 2, which does not exist.
  ScriptPoint off{1, 0};
  auto shifted = blankOpsCore(2, 1, true, 0);
  ASSERT_TRUE(copyPixels(shifted.get(), src.get(), &r, &p, mask.get(), &off).ok());
  EXPECT_EQ(shifted->row(0)[0], scalePixel(src->row(0)[0], 0x80)) << "alphaPoint picks the mask pixel";
  EXPECT_EQ(shifted->row(0)[1], 0u) << "outside the mask counts 0";
}

// A copy within one bitmap equals a copy from a snapshot, in all eight
// directions, with and without banding.
TEST(BitmapOpsTest, CopiesWithinOneBitmapReadBeforeTheyWrite) {
  for (int size : {16, 400}) {
    for (int dx = -1; dx <= 1; dx++) {
      for (int dy = -1; dy <= 1; dy++) {
        auto b = blankOpsCore(size, size, true);
        // The nine combinations of dx and dy give nine different seeds for a size, so each pass
        // has its own picture.
        randomize(b.get(), uint32_t(size + dx * 3 + dy));
        // The snapshot is never written, so a copy from it into want cannot read pixels it has
        // already changed. That makes want the reference for the overlapping copy.
        CoreRef snap(BitmapDataCore::clone(*b));
        auto want = CoreRef(BitmapDataCore::clone(*b));
        int q = size / 4;
        ScriptRect r{double(q), double(q), double(2 * q), double(2 * q)};
        // Shifts of 3 and 5 are smaller than the copied square, so source and target overlap. At
        // size 16 the square covers 4 to 12, and a vertical shift of 5 moves it to -1 or to 17, so
        // one row is clipped as well.
        ScriptPoint at{double(q + dx * 3), double(q + dy * 5)};
        ASSERT_TRUE(copyPixels(want.get(), snap.get(), &r, &at).ok());
        ASSERT_TRUE(copyPixels(b.get(), b.get(), &r, &at).ok());
        ASSERT_EQ(opsWords(b.get()), opsWords(want.get())) << size << " " << dx << "," << dy;
      }
    }
  }
}

// Over 65536 pixels the copy runs in bands: the result is the plain one.
TEST(BitmapOpsTest, BandedCopiesEqualThePixelByPixelRule) {
  // 600 x 300 is 180000 pixels, well above the limit named above.
  auto src = blankOpsCore(600, 300, true);
  randomize(src.get(), 7);
  auto dst = blankOpsCore(600, 300, false, 0xFF336699);
  ScriptRect r{0, 0, 600, 300};
  ScriptPoint p{0, 0};
  ASSERT_TRUE(copyPixels(dst.get(), src.get(), &r, &p, nullptr, nullptr, true).ok());
  // Steps of 7 and 5 sample rows and columns spread over the whole height and width, so the checks
  // fall in different bands without comparing all 180000 pixels.
  for (int32_t y = 0; y < 300; y += 7) {
    for (int32_t x = 0; x < 600; x += 5) {
      uint32_t s = src->row(y)[x], d = 0xFF336699;
      uint32_t over = (s >> 24) == 255 ? s : s + scalePixel(d, 255 - (s >> 24));
      // The destination is opaque, so the composited word is stored as a straight colour with
      // alpha 255.
      ASSERT_EQ(dst->row(y)[x], unpremultiplyPixel(over) | 0xFF000000u) << x << "," << y;
    }
  }
}

TEST(BitmapOpsTest, ChannelsMergeAndPaletteMaps) {
  ScriptRect r{0, 0, 1, 1};
  ScriptPoint p{0, 0};
  auto src = blankOpsCore(1, 1, true);
  src->setPixel32(0, 0, 0xC0408020);
  auto opaque = blankOpsCore(1, 1, false, 0xFF112233);
  ASSERT_TRUE(copyChannel(opaque.get(), src.get(), &r, &p, kRed, kAlpha).ok());
  // The copy still reports success; an opaque bitmap keeps alpha 255 and its three colours.
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFF112233u) << "alpha of an opaque bitmap has no effect";
  ASSERT_TRUE(copyChannel(opaque.get(), src.get(), &r, &p, kRed, kBlue).ok());
  // Reads the colour back instead of using the literal 0xC0408020, because storing it
  // premultiplied and converting it again may round a channel.
  uint32_t srcStraight = src->getPixel32(0, 0);
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFF112200u | (srcStraight >> 16 & 255));
  // Channels are single bits, and 3 sets two of them, so it matches none. Green is still written,
  // with 0, which replaces the earlier 0x22.
  ASSERT_TRUE(copyChannel(opaque.get(), src.get(), &r, &p, 3, kGreen).ok());
  EXPECT_EQ(opaque->getPixel32(0, 0) >> 8 & 255, 0u) << "an unknown source channel gives 0";

  auto all = blankOpsCore(1, 1, false, 0xFF000000);
  auto from = blankOpsCore(1, 1, false, 0xFF804020);
  // Multipliers run from 0 to 256: 256 takes the source whole, 0 keeps the destination.
  ASSERT_TRUE(merge(all.get(), from.get(), &r, &p, 256, 256, 256, 256).ok());
  EXPECT_EQ(all->getPixel32(0, 0), 0xFF804020u);
  auto none = blankOpsCore(1, 1, false, 0xFF010203);
  ASSERT_TRUE(merge(none.get(), from.get(), &r, &p, 0, 0, 0, 0).ok());
  EXPECT_EQ(none->getPixel32(0, 0), 0xFF010203u);
  auto half = blankOpsCore(1, 1, true, 0x00000000);
  ASSERT_TRUE(merge(half.get(), from.get(), &r, &p, 128, 128, 128, 128).ok());
  // 255 x 128 / 256 is 127.5, cut down to 0x7F.
  EXPECT_EQ(half->getPixel32(0, 0) >> 24, 0x7Fu);

  // A null table leaves its channel as it is, so with a red table of zeros the green, blue and
  // alpha of the source come through unchanged.
  std::vector<int32_t> zeros(256, 0);
  auto mapped = blankOpsCore(1, 1, true);
  ASSERT_TRUE(paletteMap(mapped.get(), src.get(), &r, &p, &zeros, nullptr, nullptr, nullptr).ok());
  EXPECT_EQ(mapped->getPixel32(0, 0), srcStraight & 0xFF00FFFFu);
  std::vector<int32_t> shortRed{0x00FF0000};  // missing elements count 0
  // The table has one element, for red 0. The red of this source is near 0x40, past its end, and
  // so maps to 0 and not to the element that is there.
  ASSERT_TRUE(paletteMap(mapped.get(), src.get(), &r, &p, &shortRed, nullptr, nullptr, nullptr).ok());
  EXPECT_EQ(mapped->getPixel32(0, 0) >> 16 & 255, 0u);
  // The sum wraps: a red table entry may carry into alpha.
  std::vector<int32_t> carry(256, 0x01000000);
  auto wrap = blankOpsCore(1, 1, false, 0);
  ASSERT_TRUE(paletteMap(wrap.get(), src.get(), &r, &p, &carry, nullptr, nullptr, nullptr).ok());
  // The red entries carry no red bits, so red ends as 0 while green and blue come through. What
  // they add to alpha is hidden by the opaque destination, which stores 255.
  EXPECT_EQ(wrap->getPixel32(0, 0), 0xFF000000u | (srcStraight & 0xFFFF));
}

TEST(BitmapOpsTest, ThresholdSelectsByMaskedWordAndCounts) {
  auto src = blankOpsCore(4, 1, true);
  src->setPixel32(0, 0, 0x7FFFFFFF);
  src->setPixel32(1, 0, 0x80FFFFFF);
  src->setPixel32(2, 0, 0xFF000000);
  src->setPixel32(3, 0, 0x00000000);
  ScriptRect r{0, 0, 4, 1};
  ScriptPoint p{0, 0};
  auto dst = blankOpsCore(4, 1, true, 0xFF0000FF);
  uint32_t n = 0;
  // The mask keeps the alpha byte, so the four values compared are 0x7F000000, 0x80000000,
  // 0xFF000000 and 0, and two of them pass. The comparison must be unsigned: as a signed number
  // 0x80000000 is the smallest value, and all four would pass.
  ASSERT_TRUE(threshold(dst.get(), src.get(), &r, &p, ">=", 0x80000000, 0xFFFF0000, 0xFF000000, false, &n).ok());
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(dst->getPixel32(0, 0), 0xFF0000FFu) << "copySource false leaves others";
  EXPECT_EQ(dst->getPixel32(1, 0), 0xFFFF0000u);
  EXPECT_EQ(dst->getPixel32(2, 0), 0xFFFF0000u);
  // The masked word is 0 for the last pixel alone, which takes the new colour. With copySource on,
  // the other three are overwritten with the source.
  ASSERT_TRUE(threshold(dst.get(), src.get(), &r, &p, "==", 0, 0x80FF0000, 0xFF000000, true, &n).ok());
  EXPECT_EQ(n, 1u) << "alpha only";
  EXPECT_EQ(dst->row(0)[3], scalePixel(0xFFFF0000, 0x80)) << "the colour is stored premultiplied";
  EXPECT_EQ(dst->row(0)[0], src->row(0)[0]) << "copySource copies the stored word";
}

TEST(BitmapOpsTest, CompareCodesAndDifferences) {
  auto a = blankOpsCore(10, 10, true, 0xFF000000);
  // 9 is none of the expected codes, so a call that left the output untouched would fail the first
  // check.
  int32_t code = 9;
  CoreRef diff;
  auto taller = blankOpsCore(10, 11), wider = blankOpsCore(11, 10), gone = blankOpsCore(10, 10);
  gone->dispose();
  // Sizes that differ and a disposed other bitmap are answers, not errors: the status is ok and
  // the code tells them apart, -4 for the height, -3 for the width and -2 for the disposed one.
  ASSERT_TRUE(compare(a.get(), taller.get(), &code, &diff).ok());
  EXPECT_EQ(code, -4);
  ASSERT_TRUE(compare(a.get(), wider.get(), &code, &diff).ok());
  EXPECT_EQ(code, -3);
  ASSERT_TRUE(compare(a.get(), gone.get(), &code, &diff).ok());
  EXPECT_EQ(code, -2);
  auto same = blankOpsCore(10, 10, true, 0xFF000000);
  ASSERT_TRUE(compare(a.get(), same.get(), &code, &diff).ok());
  EXPECT_EQ(code, 0);
  same->setPixel32(3, 4, 0x80000000);  // only alpha differs
  same->setPixel32(5, 5, 0xFF102030);
  ASSERT_TRUE(compare(a.get(), same.get(), &code, &diff).ok());
  ASSERT_EQ(code, 1);
  // The null test comes first, so a missing difference bitmap fails the check instead of being
  // dereferenced. The bitmap has to be transparent because the alpha differences below are kept in
  // its alpha byte.
  ASSERT_TRUE(diff && diff->transparent());
  // The colours are equal, so the pixel is white with the alpha difference 0xFF - 0x80 = 0x7F.
  EXPECT_EQ(diff->getPixel32(3, 4), 0x7FFFFFFFu);
  // Where the colours differ the alpha is 255, and 0 - 0x10 wraps to 0xF0, 0 - 0x20 to 0xE0 and 0
  // - 0x30 to 0xD0.
  EXPECT_EQ(diff->getPixel32(5, 5), 0xFFF0E0D0u) << "this minus other, per channel, wrapped";
  EXPECT_EQ(diff->getPixel32(0, 0), 0u);
}

/// The region a 4-connected fill from (x, y) must change, found breadth first.
std::vector<uint8_t> bfsRegion(const BitmapDataCore* c, int32_t x, int32_t y) {
  int32_t w = c->width(), h = c->height();
  // Widened to size_t before multiplying, so the product is not computed in 32-bit int.
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  // Pixels are compared by stored word. The start must lie inside the bitmap, since it is read
  // here without a check.
  uint32_t old = c->row(y)[x];
  std::deque<std::pair<int32_t, int32_t>> q{{x, y}};
  // Pixels are marked when they enter the queue, not when they leave it, so a pixel reached from
  // two neighbours is queued once.
  seen[size_t(y) * w + x] = 1;
  while (!q.empty()) {
    auto [px, py] = q.front();
    q.pop_front();
    const int32_t nx[] = {px - 1, px + 1, px, px}, ny[] = {py, py, py - 1, py + 1};
    for (int i = 0; i < 4; i++) {
      // The bounds test has to come before the row access below.
      if (nx[i] < 0 || ny[i] < 0 || nx[i] >= w || ny[i] >= h) continue;
      size_t k = size_t(ny[i]) * w + nx[i];
      if (!seen[k] && c->row(ny[i])[nx[i]] == old) {
        seen[k] = 1;
        q.emplace_back(nx[i], ny[i]);
      }
    }
  }
  return seen;
}

// Fills a bitmap and checks both halves of the result: the region holds the colour, and the pixels
// outside it keep their old words. The start must be inside the bitmap. The bitmap must be opaque,
// because the expected word has alpha forced to 255. A failed ASSERT leaves this helper but not
// the test that called it.
void expectFillMatches(BitmapDataCore* c, int32_t x, int32_t y, uint32_t colour, FloodFillStats* stats) {
  // The region has to be worked out on the picture from before the fill, since filling replaces
  // the colour that defines it.
  CoreRef before(BitmapDataCore::clone(*c));
  auto region = bfsRegion(before.get(), x, y);
  ASSERT_TRUE(floodFill(c, x, y, colour, stats).ok());
  uint32_t word = colour | 0xFF000000u;
  for (int32_t py = 0; py < c->height(); py++)
    for (int32_t px = 0; px < c->width(); px++) {
      uint32_t want = region[size_t(py) * c->width() + px] ? word : before->row(py)[px];
      ASSERT_EQ(c->row(py)[px], want) << px << "," << py;
    }
}

TEST(BitmapOpsTest, FloodFillFillsExactlyTheConnectedRegion) {
  // Checkerboard: only the centre.
  auto board = blankOpsCore(3, 3, false);
  // Squares with an even x + y are black. The centre and the four corners are black but meet just
  // at their corners, which a 4-connected fill does not cross.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) board->setPixel32(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
  expectFillMatches(board.get(), 1, 1, 0xFF00FF00, nullptr);
  EXPECT_EQ(board->getPixel32(0, 0), 0xFF000000u);
  // Already the fill colour: nothing.
  auto same = blankOpsCore(2, 2, false, 0xFF00FF00);
  ASSERT_TRUE(floodFill(same.get(), 0, 0, 0xFF00FF00).ok());
  ASSERT_TRUE(floodFill(same.get(), -1, 0, 0xFF0000FF).ok()) << "outside: nothing";
  // A one-pixel-wide line fills end to end.
  auto line = blankOpsCore(1, 50, false, 0xFF000000);
  // Starting in the middle makes the fill run both up and down.
  expectFillMatches(line.get(), 0, 25, 0xFFFFFFFF, nullptr);
  // Random mazes against the breadth-first region.
  for (uint32_t seed = 1; seed <= 6; seed++) {
    auto maze = blankOpsCore(97, 83, false, 0xFF000000);
    std::mt19937 rng(seed);
    for (int y = 0; y < 83; y++)
      for (int x = 0; x < 97; x++)
        if (rng() % 100 < 38) maze->setPixel32(x, y, 0xFFFFFFFF);
    // The start may have been drawn as a wall; opening it makes every maze start on a black pixel.
    maze->setPixel32(40, 40, 0xFF000000);
    expectFillMatches(maze.get(), 40, 40, 0xFFFF0000, nullptr);
  }
}

// A comb of 20000 one-pixel teeth above an open row needs 20000 pending
// runs at once: more than a fixed 16000-entry stack, which stopped early
// and left teeth unfilled. Every tooth is filled.
TEST(BitmapOpsTest, FloodFillDoesNotStopWhenManyRunsArePending) {
  const int32_t w = 40000, h = 4;
  auto comb = blankOpsCore(w, h, false, 0xFF000000);
  // White walls in the odd columns of rows 0 to 2 leave the 20000 even columns as teeth, joined by
  // the open row 3 from which the fill starts.
  for (int32_t y = 0; y < h - 1; y++)
    for (int32_t x = 1; x < w; x += 2) comb->setPixel32(x, y, 0xFFFFFFFF);
  FloodFillStats stats;
  expectFillMatches(comb.get(), 0, h - 1, 0xFF00FF00, &stats);
  EXPECT_GT(stats.peakSegments, 16000u);
  // Column 39998 is the last even one, so this is the top of the tooth furthest from the start.
  EXPECT_EQ(comb->getPixel32(w - 2, 0), 0xFF00FF00u);
}

TEST(BitmapOpsTest, HitTestPointsRectanglesAndBitmaps) {
  auto opaque = blankOpsCore(10, 10, false);
  auto clear = blankOpsCore(10, 10, true, 0);
  // The single pixel that is not clear; the cases for this bitmap turn on whether (2, 3) is
  // reached and how its alpha compares with the threshold.
  clear->setPixel32(2, 3, 0x80FFFFFF);
  ScriptPoint origin{0, 0};
  auto at = [](double x, double y) {
    HitTestTarget t;
    t.kind = HitTestTarget::Kind::Point;
    t.point = {x, y};
    return t;
  };
  auto box = [](double x, double y, double w, double h) {
    HitTestTarget t;
    t.kind = HitTestTarget::Kind::Rectangle;
    t.rect = {x, y, w, h};
    return t;
  };
  auto bmp = [](BitmapDataCore* c) {
    HitTestTarget t;
    t.kind = HitTestTarget::Kind::Bitmap;
    t.bitmap = c;
    return t;
  };
  // The first point is held by value, so its address stays valid for the call in the loop.
  struct Case { BitmapDataCore* core; ScriptPoint first; uint32_t t1; HitTestTarget second; bool want; const char* name; };
  ScriptPoint p5{5, 5};
  // The threshold is an alpha moved to the top byte and compared with the whole straight word, so
  // 0x80 still accepts a white pixel of alpha 0x80. With the bitmap placed at (5, 5), the point
  // (7, 8) falls on pixel (2, 3). The box of 3 x 4 covers columns 0 to 2 and rows 0 to 3 and just
  // includes it; the next box begins at column 3.
  Case cases[] = {
      {opaque.get(), origin, 0, at(10, 10), true, "opaque: the far corner counts"},
      {opaque.get(), origin, 0, at(11, 10), false, "past the corner"},
      {clear.get(), origin, 0x7F, at(2, 3), true, "alpha 0x80 above 0x7F"},
      {clear.get(), origin, 0x80, at(2, 3), true, "the whole straight word 0x80FFFFFF is above 0x80000000"},
      {clear.get(), origin, 0x81, at(2, 3), false, "not above 0x81000000"},
      {clear.get(), p5, 0, at(7, 8), true, "placed at the first point"},
      {clear.get(), origin, 0x40, box(0, 0, 3, 4), true, "rectangle holds the pixel"},
      {clear.get(), origin, 0x40, box(3, 3, 4, 4), false, "rectangle misses it"},
      {opaque.get(), origin, 0, box(10, 10, 1, 1), false, "only touching"},
      {opaque.get(), origin, 0, bmp(opaque.get()), true, "opaque pair overlap"},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that reports ok without writing hit
    // fails.
    bool hit = !c.want;
    ScriptPoint second{0, 0};
    ASSERT_TRUE(hitTest(c.core, &c.first, c.t1, c.second, &second, 1, &hit).ok()) << c.name;
    EXPECT_EQ(hit, c.want) << c.name;
  }
  bool hit = false;
  ScriptPoint far{10, 10}, near{-2, -3};
  ASSERT_TRUE(hitTest(opaque.get(), &origin, 0, bmp(opaque.get()), &far, 1, &hit).ok());
  EXPECT_TRUE(hit) << "opaque bitmaps touching at a corner overlap";
  ASSERT_TRUE(hitTest(clear.get(), &origin, 0x10, bmp(opaque.get()), &far, 1, &hit).ok());
  EXPECT_FALSE(hit) << "a transparent bitmap needs an overlapping pixel";
  // Placed at (-2, -3), the opaque bitmap covers columns -2 to 7 and rows -3 to 6, which takes in
  // the pixel at (2, 3).
  ASSERT_TRUE(hitTest(clear.get(), &origin, 0x10, bmp(opaque.get()), &near, 1, &hit).ok());
  EXPECT_TRUE(hit);
  // The second point is required for a bitmap target; the calls below with other targets pass null
  // for it and get other errors.
  EXPECT_EQ(hitTest(clear.get(), &origin, 0, bmp(opaque.get()), nullptr, 1, &hit).message(),
            "Parameter secondBitmapDataPoint must be non-null.");
  ScriptPoint huge{2147483647.0, 0};
  EXPECT_EQ(hitTest(clear.get(), &huge, 0, at(0, 0), nullptr, 1, &hit).message(),
            "The value specified for argument firstPoint is invalid.");
  // A target left as constructed names no kind to test against and is refused.
  EXPECT_EQ(hitTest(clear.get(), &origin, 0, HitTestTarget{}, nullptr, 1, &hit).number(), 2005);
}

TEST(BitmapOpsTest, ColorBoundsHistogramsAndColourTransforms) {
  auto b = blankOpsCore(6, 5, true, 0);
  SRECT out;
  bool found = false;
  ASSERT_TRUE(getColorBoundsRect(b.get(), 0xFFFFFFFF, 0xFFFF0000, true, &out, &found).ok());
  // found is true even without a match; the empty rectangle is what says that no pixel matched.
  EXPECT_TRUE(found);
  EXPECT_EQ(out, (SRECT{0, 0, 0, 0})) << "no match";
  b->setPixel32(0, 0, 0xFFFF0000);
  ASSERT_TRUE(getColorBoundsRect(b.get(), 0xFFFFFFFF, 0xFFFF0000, true, &out, &found).ok());
  // Right and bottom are exclusive, so one pixel at (0, 0) gives 0 to 1 both ways.
  EXPECT_EQ(out, (SRECT{0, 1, 0, 1}));
  b->setPixel32(4, 3, 0xFFFF0000);
  b->setPixel32(2, 1, 0xFFFF0000);
  ASSERT_TRUE(getColorBoundsRect(b.get(), 0xFFFFFFFF, 0xFFFF0000, true, &out, &found).ok());
  // The pixels at (0, 0), (4, 3) and (2, 1) span columns 0 to 4 and rows 0 to 3; the inner one
  // does not move an edge.
  EXPECT_EQ(out, (SRECT{0, 5, 0, 4}));
  ASSERT_TRUE(getColorBoundsRect(b.get(), 0xFF000000, 0, false, &out, &found).ok());
  EXPECT_EQ(out, (SRECT{0, 5, 0, 4})) << "findColor false: alpha not 0";
  auto o = blankOpsCore(3, 3, false, 0xFF123456);
  ASSERT_TRUE(getColorBoundsRect(o.get(), 0x00FFFFFF, 0x00123456, true, &out, &found).ok());
  EXPECT_EQ(out, (SRECT{0, 3, 0, 3})) << "opaque: alpha 255 added to mask and colour";

  auto h = blankOpsCore(2, 1, false, 0xFF102030);
  std::array<std::array<double, 256>, 4> hist;
  // A null rectangle counts the whole bitmap. The tables come in the order red, green, blue,
  // alpha, so both opaque pixels land in hist[3][255].
  ASSERT_TRUE(histogram(h.get(), nullptr, hist).ok());
  EXPECT_EQ(hist[3][255], 2);
  EXPECT_EQ(hist[0][0x10], 2);
  EXPECT_EQ(hist[2][0x30], 2);

  // Colour transforms: the straight pixel through the 8.8 record, stored again.
  auto c = blankOpsCore(3, 2, true);
  randomize(c.get(), 3);
  CoreRef before(BitmapDataCore::clone(*c));
  // Multipliers are stored in 8.8 form, 0.5 x 256 = 128 and 1.25 x 256 = 320, while an offset such
  // as 300 is kept even though it is above 255.
  ColorTransformRecord ct = colorTransformFromScript(0.5, 1.25, 1, 0.75, 10, -20, 300, 0);
  EXPECT_EQ(ct.redMultiplier, 128);
  EXPECT_EQ(ct.greenMultiplier, 320);
  EXPECT_EQ(ct.blueOffset, 300);
  EXPECT_EQ(ct.flags, 3);
  // The rectangle reaches past the 3 x 2 bitmap and is clipped to columns 1 and 2 of both rows,
  // leaving column 0 as the untouched part.
  ScriptRect r{1, 0, 5, 5};
  ASSERT_TRUE(colorTransform(c.get(), &r, &ct).ok());
  for (int y = 0; y < 2; y++) {
    EXPECT_EQ(c->row(y)[0], before->row(y)[0]) << "outside the rectangle";
    for (int x = 1; x < 3; x++) {
      uint32_t want = ColorTransformRecord::applyToColor(ct, unpremultiplyPixel(before->row(y)[x]));
      // Setting alpha to 255 and then scaling by the real alpha premultiplies the straight colour:
      // 0x80FF0000 becomes 0xFFFF0000, and scaled by 0x80 that is 0x80800000.
      EXPECT_EQ(c->row(y)[x], scalePixel(want | 0xFF000000, want >> 24));
    }
  }
}

TEST(BitmapOpsTest, ScrollReportsTheWholeBitmap) {
  auto narrow = blankOpsCore(1, 3, false, 0xFF000000);
  narrow->setPixel32(0, 1, 0xFFFFFFFF);
  // Moving by the full width leaves no overlap to copy, which is a success and not an error.
  ASSERT_TRUE(scroll(narrow.get(), 1, 0).ok());
  EXPECT_EQ(narrow->getPixel32(0, 1), 0xFFFFFFFFu) << "1 pixel wide: nothing moves";
  ASSERT_TRUE(scroll(narrow.get(), 0, 1).ok());
  // The white pixel moves from row 1 to row 2, so a positive second argument scrolls down.
  EXPECT_EQ(narrow->getPixel32(0, 2), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qz::bitmap
