// The software decoders' YUV-to-RGB conversion: whole pictures against
// ffmpeg's swscale conversion of the same planes (BT.601, video range, the
// matrix and range of the H.263 decoder), within 1 in every channel; the
// table's edge values, alpha, the renderer's span and pixel reads and the
// 16-bit layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/SoftwareDecoderHandle.h"

namespace qz::media {
namespace {

/// A handle over planes the test owns.
class PlaneHandle : public SoftwareDecoderHandle {
 public:
  PlaneHandle(int32_t w, int32_t h, int32_t colorSpace = 0, bool fullRange = false) {
    width_ = w;
    height_ = h;
    converter_ = YuvToRgbConverter::create(colorSpace, fullRange);
    y.resize(size_t(w) * h);
    cw = (w + 1) / 2;
    ch = (h + 1) / 2;
    u.resize(size_t(cw) * ch);
    v.resize(size_t(cw) * ch);
  }
  void publish(bool withAlpha = false) {
    planes_.y = y.data();
    planes_.u = u.data();
    planes_.v = v.data();
    planes_.yStride = width_;
    planes_.chromaStride = cw;
    if (withAlpha) {
      a.resize(y.size());
      alpha_ = a.data();
      alphaStride_ = width_;
    }
  }
  std::vector<uint8_t> y, u, v, a;
  int32_t cw = 0, ch = 0;
};

std::vector<uint32_t> convertAll(const PlaneHandle& h, bool bottomUp = false) {
  std::vector<uint32_t> out(size_t(h.width()) * h.height(), 0x12345678);
  PixelTarget t;
  t.width = h.width();
  t.height = h.height();
  t.stride = h.width() * 4;
  t.bottomUp = bottomUp;
  t.pixels = reinterpret_cast<uint8_t*>(out.data());
  EXPECT_EQ(h.convertToArgb(&t), 0);
  return out;
}

TEST(YuvConversionTest, PicturesAgreeWithSwscaleWithinOne) {
  VideoFixtures fx;
  // Pictures ffmpeg makes (colour bars, a test card with its colour ramps, a
  // fractal) at even and odd sizes. Planes of arbitrary bytes are no fair
  // test: far outside the colours YUV can carry swscale wraps around where
  // the handle clamps.
  struct Source {
    const char* graph;
    int w, h;
  } sources[] = {{"smptehdbars", 64, 48}, {"testsrc2", 96, 64}, {"rgbtestsrc", 37, 23}, {"mandelbrot", 51, 29}};
  for (const Source& src : sources) {
    const int w = src.w, h = src.h;
    PlaneHandle p(w, h);
    const std::string made = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i " + std::string(src.graph) + "=size=" + made +
                       " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + fx.path("src.yuv")));
    const std::vector<uint8_t> planes = fx.read("src.yuv");
    ASSERT_EQ(planes.size(), p.y.size() + p.u.size() + p.v.size());
    std::copy(planes.begin(), planes.begin() + long(p.y.size()), p.y.begin());
    std::copy(planes.begin() + long(p.y.size()), planes.begin() + long(p.y.size() + p.u.size()), p.u.begin());
    std::copy(planes.begin() + long(p.y.size() + p.u.size()), planes.end(), p.v.begin());
    p.publish();
    // The chroma handed over at full size, each sample for the pixels that
    // share it: swscale then converts pixel by pixel, as the handle does,
    // instead of interpolating 4:2:0 chroma.
    std::vector<uint8_t> file(p.y);
    for (const std::vector<uint8_t>* plane : {&p.u, &p.v})
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) file.push_back((*plane)[size_t(y / 2) * p.cw + x / 2]);
    fx.write("in.yuv", file);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s " + size + " -i " + fx.path("in.yuv") +
                       " -f rawvideo -pix_fmt bgra " + fx.path("out.bgra")));
    const std::vector<uint8_t> ref = fx.read("out.bgra");
    ASSERT_EQ(ref.size(), size_t(w) * h * 4);
    const std::vector<uint32_t> ours = convertAll(p);
    int worst = 0, worstOutside = 0;
    std::string where;
    for (size_t i = 0; i < ours.size(); i++) {
      const uint32_t o = ours[i];
      const size_t ci = size_t(i / size_t(w) / 2) * p.cw + (i % size_t(w)) / 2;
      // The table holds luma to 16..235 and chroma to 16..240, swscale not:
      // a sample beyond them may differ by a step of the clamped value.
      const bool outside = p.y[i] < 16 || p.y[i] > 235 || p.u[ci] < 16 || p.u[ci] > 240 || p.v[ci] < 16 || p.v[ci] > 240;
      const int d[3] = {std::abs(int(o & 0xFF) - ref[i * 4]), std::abs(int((o >> 8) & 0xFF) - ref[i * 4 + 1]),
                        std::abs(int((o >> 16) & 0xFF) - ref[i * 4 + 2])};
      if (outside) {
        worstOutside = std::max({worstOutside, d[0], d[1], d[2]});
        continue;
      }
      if (std::max({d[0], d[1], d[2]}) > worst) {
        worst = std::max({d[0], d[1], d[2]});
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        where = std::to_string(x) + "," + std::to_string(y) + " yuv " + std::to_string(p.y[i]) + " " +
                std::to_string(p.u[size_t(y / 2) * p.cw + x / 2]) + " " + std::to_string(p.v[size_t(y / 2) * p.cw + x / 2]);
      }
      ASSERT_EQ(o >> 24, 0xFFu);
    }
    EXPECT_LE(worst, 1) << src.graph << " " << size << " at " << where;
    EXPECT_LE(worstOutside, 3) << src.graph;
  }
}

// Whole rows go eight pixels a step where the luma table is arithmetic:
// every pixel equals its own conversion, in every colour space and range.
TEST(YuvConversionTest, RowsEqualPixelByPixelConversion) {
  for (int32_t cs = 0; cs < 5; cs++)
    for (bool full : {false, true}) {
      PlaneHandle p(37, 9, cs, full);
      uint32_t seed = uint32_t(cs * 2 + full + 1);
      auto next = [&seed] { return seed = seed * 1664525 + 1013904223, uint8_t(seed >> 24); };
      for (uint8_t& v : p.y) v = next();
      for (uint8_t& v : p.u) v = next();
      for (uint8_t& v : p.v) v = next();
      p.publish();
      const std::vector<uint32_t> rows = convertAll(p);
      for (int y = 0; y < 9; y++)
        for (int x = 0; x < 37; x++) {
          const size_t c = size_t(y / 2) * p.cw + x / 2;
          ASSERT_EQ(rows[size_t(y) * 37 + x], p.converter()->convert(p.y[size_t(y) * 37 + x], p.u[c], p.v[c]))
              << cs << " " << full << " at " << x << "," << y;
        }
      int32_t a, cc, d;
      EXPECT_TRUE(p.converter()->lumaAffine(a, cc, d)) << cs << " " << full;
    }
}

TEST(YuvConversionTest, TableEdges) {
  struct Row {
    int32_t colorSpace;
    bool full;
    uint8_t y, cb, cr;
    uint32_t argb;
  } rows[] = {{0, false, 16, 128, 128, 0xFF000000u},  {0, false, 235, 128, 128, 0xFFFFFFFFu},
              {0, false, 0, 128, 128, 0xFF000000u},   {0, true, 0, 128, 128, 0xFF101010u},
              {0, true, 16, 128, 128, 0xFF101010u},   {1, false, 255, 128, 128, 0xFFFFFFFFu},
              };
  for (const Row& r : rows) {
    YuvToRgbConverter* c = YuvToRgbConverter::create(r.colorSpace, r.full);
    EXPECT_EQ(c->convert(r.y, r.cb, r.cr), r.argb) << int(r.y) << " " << r.full;
    YuvToRgbConverter::destroy(c);
  }
  YuvToRgbConverter* c = YuvToRgbConverter::create(0, false);
  EXPECT_EQ(c->coefficients()[0], 16);
  EXPECT_EQ(c->coefficients()[1], 149);  // 255/219 x 128
  EXPECT_EQ(c->coefficients()[2], 102);  // 1.402 x 255/224 x 64
  c->setColorSpace(0, false);
  EXPECT_EQ(c->colorSpace(), 0);
  c->setColorSpace(1, true);
  EXPECT_TRUE(c->fullRange());
  YuvToRgbConverter::destroy(c);
}

TEST(YuvConversionTest, OddSizesBottomUpAndAlpha) {
  PlaneHandle p(5, 3);
  for (size_t i = 0; i < p.y.size(); i++) p.y[i] = uint8_t(20 + 40 * i % 200);
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  p.v.back() = 200;
  p.publish();
  const std::vector<uint32_t> down = convertAll(p), up = convertAll(p, true);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      uint32_t px;
      p.readArgbPixel(x, y, &px);
      EXPECT_EQ(down[size_t(y) * 5 + x], px) << x << "," << y;
      EXPECT_EQ(up[size_t(2 - y) * 5 + x], px);
    }
  p.publish(true);
  p.y[0] = 235;
  p.a[0] = 128;
  p.a[1] = 0;
  p.a[2] = 255;
  uint32_t px;
  p.readArgbPixel(0, 0, &px);
  EXPECT_EQ(px, 0x80808080u);
  p.readArgbPixel(1, 0, &px);
  EXPECT_EQ(px, 0u);
}

TEST(YuvConversionTest, SpansPixelsAndSixteenBitReads) {
  PlaneHandle p(8, 4);
  std::fill(p.y.begin(), p.y.end(), 235);
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  uint32_t span[8];
  p.readArgbSpan(0, 0, 2, span);
  EXPECT_EQ(span[0], 0xFF000000u);  // no picture yet
  p.publish();
  p.y[3] = 16;
  p.readArgbSpan(3 << 16, 0, 5, span);
  EXPECT_EQ(span[0], 0xFF000000u);
  EXPECT_EQ(span[1], 0xFFFFFFFFu);
  p.readArgbSpan(4 << 16, 0, 5, span);  // past the right edge
  for (int i = 0; i < 5; i++) EXPECT_EQ(span[i], 0xFF000000u);
  uint32_t px = 1;
  p.readArgbPixel(8, 0, &px);
  EXPECT_EQ(px, 0xFF000000u);
  uint16_t s16[3];
  p.readRgb16Pixel(0, 0, &s16[0], kRgb555);
  p.readRgb16Pixel(0, 0, &s16[1], kRgb565);
  EXPECT_EQ(s16[0], 0x7FFF);
  EXPECT_EQ(s16[1], 0xFFDF);
  p.readRgb16Span(6 << 16, 1, 3, s16, kRgb565);
  EXPECT_EQ(s16[0], 0);
  PixelTarget bad;
  bad.format = 2;
  EXPECT_EQ(p.convertToArgb(&bad), SoftwareDecoderHandle::kBadTargetFormat);
  EXPECT_EQ(p.convertToArgb(nullptr), 0);
}

// Camera pictures to 4:2:0: BT.601 video range against the formula in
// doubles (within 1: the tables round each term), the 2 x 2 means, odd
// sizes counting their last column and row twice, the padding, both pixel
// sizes and row orders.
TEST(YuvConversionTest, RgbPicturesToPlanes) {
  const int w = 5, h = 3, aw = 16, ah = 16;
  std::vector<uint8_t> rgb(size_t(w) * h * 4);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t((i * 73 + 11) % 256);
  std::vector<uint8_t> y(aw * ah), cb(aw * ah / 4), cr(aw * ah / 4);
  PixelTarget src;
  src.format = PixelTarget::kArgb32;
  src.width = w;
  src.height = h;
  src.stride = w * 4;
  src.pixels = rgb.data();
  ASSERT_TRUE(convertRgbToYuv420(src, aw, ah, y.data(), cb.data(), cr.data()));
  auto at = [&](int x, int row) { return rgb.data() + (std::min(row, h - 1) * w + std::min(x, w - 1)) * 4; };
  for (int row = 0; row < 4; row++)
    for (int x = 0; x < 6; x++) {
      const uint8_t* p = at(x, row);
      const double expect = 16 + (65.738 * p[2] + 129.057 * p[1] + 25.064 * p[0]) / 256;
      EXPECT_LE(std::fabs(y[row * aw + x] - expect), 1.0) << x << "," << row;
    }
  EXPECT_EQ(y[0 * aw + 5], y[0 * aw + 4]);  // the odd column twice
  EXPECT_EQ(y[3 * aw + 2], y[2 * aw + 2]);  // the odd row twice
  EXPECT_EQ(y[1 * aw + 15], y[1 * aw + 5]);
  EXPECT_EQ(y[15 * aw + 3], y[3 * aw + 3]);
  // The last chroma column: the mean of its column's two pixels.
  const uint8_t* a = at(4, 0);
  const uint8_t* b = at(4, 1);
  const double r = (a[2] + b[2]) / 2, g = (a[1] + b[1]) / 2, bl = (a[0] + b[0]) / 2;
  EXPECT_LE(std::fabs(cb[2] - (128 + (-37.945 * r - 74.494 * g + 112.439 * bl) / 256)), 1.0);
  EXPECT_LE(std::fabs(cr[2] - (128 + (112.439 * r - 94.154 * g - 18.285 * bl) / 256)), 1.0);
  EXPECT_EQ(cb[7], cb[2]);
  EXPECT_EQ(cr[7 * 8 + 1], cr[1 * 8 + 1]);

  // White and black, 24-bit and bottom-up.
  std::vector<uint8_t> bw = {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  PixelTarget s24;
  s24.format = kRgb24;
  s24.width = 2;
  s24.height = 2;
  s24.stride = 6;
  s24.bottomUp = 1;
  s24.pixels = bw.data();
  ASSERT_TRUE(convertRgbToYuv420(s24, 16, 16, y.data(), cb.data(), cr.data()));
  EXPECT_EQ(y[0], 16);  // the last row in memory is the first row
  EXPECT_EQ(y[1], 235);
  EXPECT_EQ(y[16], 235);
  EXPECT_EQ(cb[0], 128);
  EXPECT_EQ(cr[0], 128);
  s24.format = 1;
  EXPECT_FALSE(convertRgbToYuv420(s24, 16, 16, y.data(), cb.data(), cr.data()));
}

}  // namespace
}  // namespace qz::media
