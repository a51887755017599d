// Filters applied to bitmaps, predicted filter rectangles, and encoding and
// decoding: PNG and JPEG written here are read back by Pillow, images
// Pillow writes (PNG, GIF, JPEG) are decoded here, and every argument error
// of encode and decode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "PythonRef.h"
#include "support/image/JxrFixtures.h"
#include "render/bitmap/BitmapCodecs.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/ShaderFilter.h"

namespace qz::bitmap {
namespace {

// The defaults give a fully transparent bitmap. The returned CoreRef holds the core for the length
// of a test, and callers hand `.get()` to the functions under test.
CoreRef blankCodecCore(int32_t w, int32_t h, bool transparent = true, uint32_t fill = 0) {
  return CoreRef(BitmapDataCore::createBlank(w, h, transparent, fill, 13));
}

TEST(BitmapCodecsTest, ApplyFilterAndGenerateFilterRect) {
  auto src = blankCodecCore(20, 20, true, 0);
  ScriptRect square{5, 5, 10, 10};
  // The square covers 5 to 15 both ways, which leaves a transparent margin of 5 that the blur can
  // spread into.
  ASSERT_TRUE(fillRect(src.get(), &square, 0xFFFFFFFF).ok());
  auto dst = blankCodecCore(40, 40, true, 0);
  filters::BlurFilterRecord blur;
  ScriptRect all{0, 0, 20, 20};
  ScriptPoint at{10, 10};
  // This call and the next differ only in the filter pointer, so the message can come from nothing
  // but the null filter.
  EXPECT_EQ(applyFilter(dst.get(), src.get(), &all, &at, nullptr).message(), "Parameter filterObject must be non-null.");
  ASSERT_TRUE(applyFilter(dst.get(), src.get(), &all, &at, &blur).ok());
  // The source rectangle's top-left lands at the point: the square (5 to 15)
  // moves by 10, the blur spreading 2 around it.
  EXPECT_EQ(dst->getPixel32(20, 20), 0xFFFFFFFFu) << "the square's centre";
  EXPECT_GT(dst->getPixel32(14, 20) >> 24, 0u) << "blurred one pixel past its edge";
  // The moved square starts at column 15 and the blur reaches 2 further, to 13. Column 12 is
  // therefore the first that cannot be touched, while column 14 above must be.
  EXPECT_EQ(dst->getPixel32(12, 20), 0u);
  // This pixel lies where the square stood in the source. It would be painted if the destination
  // point were ignored.
  EXPECT_EQ(dst->getPixel32(5, 5), 0u);
  filters::ShaderFilterRecord noProgram;
  // A shader filter record with no program set is refused with its own number and not drawn as a
  // plain copy.
  EXPECT_EQ(applyFilter(dst.get(), src.get(), &all, &at, &noProgram).number(), 2077);

  SRECT out;
  ScriptRect larger{-50, -50, 500, 500};
  ASSERT_TRUE(generateFilterRect(src.get(), &larger, &blur, &out).ok());
  // The requested -50 to 450 is first cut to the bitmap's 0 to 20, then widened by 2 on each side.
  // Growing before clipping would give another result. SRECT lists xmin, xmax, ymin, ymax.
  EXPECT_EQ(out, (SRECT{-2, 22, -2, 22})) << "the bitmap-clipped rectangle grows";
  EXPECT_EQ(generateFilterRect(src.get(), nullptr, &blur, &out).message(), "Parameter sourceRect must be non-null.");
}

// Every filter that grows puts the source rectangle's top-left at the point:
// the result's alpha centre is the square's, and what it draws stays inside
// the predicted rectangle moved to the point.
TEST(BitmapCodecsTest, ApplyFilterPlacesTheSourceAtThePoint) {
  auto src = blankCodecCore(20, 20, true, 0);
  // The square is centred in the source at (10, 10), so a symmetric filter leaves its alpha centre
  // there and any shift comes from the placement alone.
  ScriptRect square{8, 8, 4, 4};
  ASSERT_TRUE(fillRect(src.get(), &square, 0xFF2060C0).ok());
  auto map = blankCodecCore(20, 20, false, 0xFF808080);
  map->setPixel32(0, 0, 0xFFFF8080);  // reach without moving the square
  filters::BlurFilterRecord blur;
  blur.blurX = blur.blurY = 8;
  filters::GlowFilterRecord glow;
  filters::BevelFilterRecord bevel, fullBevel;
  bevel.inner = false;
  fullBevel.inner = false;
  fullBevel.fullBevel = true;
  filters::DropShadowFilterRecord shadow;
  // At distance 0 the shadow lies directly under the square. An offset shadow would pull the alpha
  // centre away from 24 and 16 and fail the check below for a reason unrelated to placement.
  shadow.distance = 0;
  filters::DropShadowFilterRecord innerShadow;
  innerShadow.inner = true;
  innerShadow.distance = 0;
  filters::ConvolutionFilterRecord box;
  ASSERT_TRUE(box.resizeMatrix(3, 3));
  for (int i = 0; i < 9; i++) box.matrix[size_t(i)] = 1;
  // Nine weights of 1 over a divisor of 9 make a plain average. The kernel is symmetric, so it
  // widens the square without moving its centre.
  box.divisor = 9;
  filters::DisplacementMapFilterRecord displace;
  displace.setMapBitmap(map.get());
  // Component 1 is red, so both axes read the channel in which only the map's corner pixel differs
  // from the neutral 0x80.
  displace.componentX = displace.componentY = 1;
  // A displacement is (component - 128) * scale / 256: red 0xFF gives 127 * 10 / 256, about 5
  // pixels, and red 0x80 gives 0, so the square itself stays where it is.
  displace.scaleX = displace.scaleY = 10;
  displace.mode = filters::kModeColor;
  // `grows` tells whether the predicted rectangle must reach left of the source. The inner shadow
  // draws only inside the shape, so no growth is demanded of it.
  struct Case { const char* name; filters::FilterRecord* filter; bool grows; } cases[] = {
      {"blur", &blur, true},           {"glow", &glow, true},
      {"outer bevel", &bevel, true},   {"full bevel", &fullBevel, true},
      {"drop shadow", &shadow, true},  {"inner shadow", &innerShadow, false},
      {"convolution", &box, true},     {"displacement map", &displace, true},
  };
  ScriptRect all{0, 0, 20, 20};
  // The two coordinates differ so that swapped axes would show in the centre check.
  ScriptPoint at{14, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each filter gets a fresh destination, since pixels left by an earlier one would be counted
    // in the sums and bounds.
    auto dst = blankCodecCore(48, 40, true, 0);
    ASSERT_TRUE(applyFilter(dst.get(), src.get(), &all, &at, c.filter).ok());
    SRECT predicted;
    ASSERT_TRUE(generateFilterRect(src.get(), &all, c.filter, &predicted).ok());
    if (c.grows) {
      // Without growth the case would prove little: a placement that wrongly used the grown
      // rectangle's corner would then look the same as the right one.
      ASSERT_LT(predicted.xmin, 0) << "the filter grows";
    }
    double sum = 0, sx = 0, sy = 0;
    // The bounds start inside out, with each minimum at the far edge and each maximum at 0, so the
    // first pixel drawn sets all four.
    SRECT drawn{48, 0, 40, 0};
    for (int32_t y = 0; y < 40; y++)
      for (int32_t x = 0; x < 48; x++) {
        uint32_t a = dst->getPixel32(x, y) >> 24;
        if (!a) continue;
        sum += a;
        // Pixel centres are weighted, hence the half. Columns 22 to 25 with equal alpha average to
        // 24.0 this way, and to 23.5 without it.
        sx += a * (x + 0.5);
        sy += a * (y + 0.5);
        drawn = SRECT{std::min(drawn.xmin, x), std::max(drawn.xmax, x + 1), std::min(drawn.ymin, y),
                      std::max(drawn.ymax, y + 1)};
      }
    // An empty result stops here, before the divisions by the sum.
    ASSERT_GT(sum, 0);
    // The square stands at 8 to 12 of the source: 22 to 26 across, 14 to 18 down.
    EXPECT_NEAR(sx / sum, 24.0, 0.75);
    EXPECT_NEAR(sy / sum, 16.0, 0.75);
    // The prediction is relative to the source, whose rectangle starts at (0, 0), so adding the
    // point (14, 6) brings it into destination coordinates. A predicted xmin of -4, for example,
    // allows drawing from column 10 on.
    EXPECT_GE(drawn.xmin, predicted.xmin + 14);
    EXPECT_LE(drawn.xmax, predicted.xmax + 14);
    EXPECT_GE(drawn.ymin, predicted.ymin + 6);
    EXPECT_LE(drawn.ymax, predicted.ymax + 6);
    // The blurred result is also left as a PNG in the working directory for viewing. The encode
    // must succeed, but a file that cannot be opened does not fail the test.
    if (c.filter == &blur) {
      EncoderOptions png{EncoderOptions::Kind::Png};
      PixelBytes out;
      ScriptRect whole{0, 0, 48, 40};
      ASSERT_TRUE(encode(dst.get(), &whole, &png, &out).ok());
      if (FILE* f = std::fopen("apply_filter_blur_placement.png", "wb")) {
        std::fwrite(out.bytes.data(), 1, out.bytes.size(), f);
        std::fclose(f);
      }
    }
  }
}

TEST(BitmapCodecsTest, EncodeArgumentErrors) {
  auto b = blankCodecCore(8, 8);
  PixelBytes out;
  ScriptRect all{0, 0, 8, 8}, outside{20, 20, 4, 4};
  EncoderOptions png{EncoderOptions::Kind::Png};
  EncoderOptions other;
  EncoderOptions jpeg{EncoderOptions::Kind::Jpeg};
  EncoderOptions xr{EncoderOptions::Kind::JpegXr};
  // The statuses are computed while the array is initialised, so all four encodes have run before
  // the loop looks at the first one. Each call has a single bad argument, which ties the number to
  // that argument.
  struct Case { BitmapStatus st; int number; } cases[] = {
      {encode(b.get(), nullptr, &png, &out), 2007},
      {encode(b.get(), &all, nullptr, &out), 2007},
      {encode(b.get(), &outside, &png, &out), 2006},
      {encode(b.get(), &all, &other, &out), 2004},
  };
  for (const Case& c : cases) EXPECT_EQ(c.st.number(), c.number) << c.st.message();
  // 101 is the first quality above the range and 100 the last inside it, so the pair pins the
  // upper limit.
  jpeg.quality = 101;
  EXPECT_EQ(encode(b.get(), &all, &jpeg, &out).number(), 2006);
  jpeg.quality = 100;
  EXPECT_TRUE(encode(b.get(), &all, &jpeg, &out).ok());
  xr.colorSpace = "4:1:1";
  EXPECT_EQ(encode(b.get(), &all, &xr, &out).number(), 2004);
  // A null colour space is told apart from an unknown name: it has the non-null message, where
  // "4:1:1" gave 2004.
  xr.colorSpace = nullptr;
  EXPECT_EQ(encode(b.get(), &all, &xr, &out).message(), "Parameter colorspace must be non-null.");
  // Each bad field is put right before the next is broken, so every refusal has just one possible
  // cause.
  xr.colorSpace = "4:2:0";
  xr.quantization = 101;
  EXPECT_EQ(encode(b.get(), &all, &xr, &out).number(), 2006);
  xr.quantization = 100;
  // 256 is refused as an argument with 2006. The 16 tried below passes that check and fails only
  // once the codec runs, with 3699.
  xr.trimFlexBits = 256;
  EXPECT_EQ(encode(b.get(), &all, &xr, &out).number(), 2006);
  // Trim values the codec refuses (above 15) fail the encode of an opaque
  // bitmap; a transparent one encodes without trimming.
  xr.trimFlexBits = 16;
  // The 8 x 8 rectangle overhangs this 4 x 4 bitmap. That is no argument error: only a rectangle
  // wholly outside, as in the table above, gives 2006.
  CoreRef opaque = blankCodecCore(4, 4, false, 0xFF336699);
  BitmapStatus refused = encode(opaque.get(), &all, &xr, &out);
  EXPECT_EQ(refused.number(), 3699);
  EXPECT_EQ(refused.message(), "Requested Operation failed to complete");
  EXPECT_TRUE(encode(b.get(), &all, &xr, &out).ok());
}

// JPEG XR files written here, decoded by the reference decoder (JxrDecApp,
// Debian's libjxr-tools): lossless files give back the stored words exactly
// (premultiplied BGRA with alpha, BGR without), lossy ones come close; the
// rectangle sets the picture's size and origin.
TEST(BitmapCodecsTest, JpegXrFilesReadBackInTheReferenceDecoder) {
  // The comparison needs the external decoder, so a machine without it skips the test and does not
  // fail it.
  if (test::findTool("JxrDecApp").empty()) GTEST_SKIP() << "JxrDecApp (libjxr-tools) not installed";
  constexpr int32_t kW = 45, kH = 29;
  // Builds a premultiplied word from a gradient. At (10, 20) alpha is 155 and the straight colours
  // are 50, 180 and 200, which scale to 30, 109 and 121: 0x9B1E6D79. Over the 32 rows filled,
  // alpha runs from 255 down to 100 and never reaches 0.
  auto texel = [](int32_t x, int32_t y) {
    uint32_t a = uint32_t(255 - 5 * y), r = uint32_t(5 * x), g = uint32_t(9 * y), b = uint32_t((x * y) & 255);
    return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
  };
  struct Case {
    bool transparent;
    const char* space;
    uint32_t quantization;
    double mean;  ///< Mean channel difference allowed; 0 for lossy: the reference encoder's at the same settings.
  };
  const Case cases[] = {{false, "4:4:4", 0, 0}, {true, "auto", 0, 0}, {false, "4:2:0", 10, 0}, {true, "4:2:2", 30, 8}};
  for (const Case& c : cases) {
    // The bitmap is larger than the encoded rectangle on every side: 3 columns left, 2 right, 2
    // rows above and 1 below. An encoder that ignored the origin would therefore return different
    // pixels.
    CoreRef b = blankCodecCore(kW + 5, kH + 3, c.transparent, 0xFF000000);
    for (int32_t y = 0; y < kH + 3; y++)
      for (int32_t x = 0; x < kW + 5; x++) b->row(y)[x] = c.transparent ? texel(x, y) : texel(x, y) | 0xFF000000u;
    ScriptRect r{3, 2, kW, kH};
    EncoderOptions xr{EncoderOptions::Kind::JpegXr};
    xr.colorSpace = c.space;
    xr.quantization = c.quantization;
    PixelBytes out;
    ASSERT_TRUE(encode(b.get(), &r, &xr, &out).ok()) << c.space;
    const std::vector<uint8_t> decoded = test::decodeWithJxrDecApp(out.bytes);
    const size_t n = c.transparent ? 4 : 3;
    // The decoded bytes carry no header, so the size check is what proves the picture has the
    // rectangle's dimensions and the expected channel count.
    ASSERT_EQ(decoded.size(), size_t(kW) * kH * n) << c.space << " " << c.quantization;
    double sum = 0;
    int worst = 0;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        const uint32_t word = b->row(y + 2)[x + 3];
        // The decoded bytes are compared in the order red, green, blue, alpha. With n = 3 the loop
        // stops before alpha.
        const int want[4] = {int((word >> 16) & 255), int((word >> 8) & 255), int(word & 255), int(word >> 24)};
        for (size_t k = 0; k < n; k++) {
          const int d = std::abs(int(decoded[(size_t(y) * kW + size_t(x)) * n + k]) - want[k]);
          sum += d;
          worst = std::max(worst, d);
        }
      }
    const double mean = sum / double(decoded.size());
    const std::string what = std::string(c.space) + " q" + std::to_string(c.quantization);
    if (c.quantization == 0) {
      // Lossless cases are judged by the worst channel, since a mean could hide a single wrong
      // value.
      EXPECT_EQ(worst, 0) << what;
      continue;
    }
    EXPECT_GT(worst, 0) << what << ": a lossy file is not lossless";
    double allowed = c.mean;
    // A lossy case with no fixed limit is measured against the reference encoder, so the bound
    // follows what that encoder loses on this picture.
    if (allowed == 0) {
      // The reference encoder with the same settings (BGR, 4:2:0, no
      // overlap, spatial order, quantiser 2q) on the same pixels.
      std::vector<uint8_t> bgr;
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) {
          const uint32_t word = b->row(y + 2)[x + 3];
          // The low byte of a word is blue, so taking bytes from the bottom up gives the blue,
          // green, red order a 24-bit BMP stores.
          bgr.insert(bgr.end(), {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)});
        }
      test::TempDir dir;
      ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), kW, kH, 24, bgr));
      ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("ref.jxr") +
                                     " -c 0 -d 1 -l 0 -f -q " + std::to_string(2 * c.quantization)));
      const std::vector<uint8_t> theirs = test::decodeWithJxrDecApp(test::readFile(dir.file("ref.jxr")));
      ASSERT_EQ(theirs.size(), decoded.size());
      double theirSum = 0;
      // `theirs` runs red, green, blue while `bgr` is reversed, so the index is mirrored within
      // each pixel: i = 3, the red of pixel 1, reads bgr[5].
      for (size_t i = 0; i < theirs.size(); i++) theirSum += std::abs(int(theirs[i]) - int(bgr[i / 3 * 3 + 2 - i % 3]));
      // Half a level of slack on the mean lets the two encoders round differently.
      allowed = theirSum / double(theirs.size()) + 0.5;
    }
    EXPECT_LE(mean, allowed) << what;
  }
}

// PNG and JPEG written here, read back by Pillow.
TEST(BitmapCodecsTest, EncodedImagesReadBackInPillow) {
  auto b = blankCodecCore(6, 4, true, 0);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) b->setPixel32(x, y, (x * y % 2 ? 0xFF000000u : 0x80000000u) | uint32_t(x * 40) << 16 | uint32_t(y * 60));
  PixelBytes out;
  // The ten marker bytes show that encode writes from the position on and leaves what lies before
  // it alone.
  out.bytes.assign(10, 0xEE);
  out.position = 10;
  EncoderOptions png{EncoderOptions::Kind::Png};
  // Column 0 is left out, so decoded column x is compared with bitmap column x + 1 below.
  ScriptRect r{1, 0, 5, 4};
  ASSERT_TRUE(encode(b.get(), &r, &png, &out).ok());
  EXPECT_EQ(out.bytes[0], 0xEE) << "written from position 10";
  EXPECT_EQ(out.bytes[10], 0x89);
  std::vector<uint8_t> file(out.bytes.begin() + 10, out.bytes.end());
  auto rgba = testing::runPython(R"PY(
import sys, io
from PIL import Image
img = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert("RGBA")
sys.stdout.buffer.write(bytes([img.width, img.height]) + img.tobytes())
)PY", file);
  // Two size bytes come first, then 5 x 4 pixels of four bytes.
  ASSERT_EQ(rgba.size(), 2u + 5 * 4 * 4);
  EXPECT_EQ(rgba[0], 5);
  EXPECT_EQ(rgba[1], 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) {
      uint32_t want = b->getPixel32(x + 1, y);
      const uint8_t* p = &rgba[2 + size_t(y * 5 + x) * 4];
      // The encoder's own unpremultiply may round a channel one step apart.
      EXPECT_EQ(p[3], want >> 24) << x << "," << y;
      EXPECT_NEAR(p[0], (want >> 16) & 255, (want >> 24) == 255 ? 0 : 1) << x << "," << y;
      EXPECT_NEAR(p[1], (want >> 8) & 255, (want >> 24) == 255 ? 0 : 1) << x << "," << y;
      EXPECT_NEAR(p[2], want & 255, (want >> 24) == 255 ? 0 : 1) << x << "," << y;
    }

  auto opaque = blankCodecCore(32, 16, false, 0xFF3080C0);
  PixelBytes jpg;
  EncoderOptions jpeg{EncoderOptions::Kind::Jpeg};
  // A flat colour at high quality keeps the JPEG loss within the 3 levels allowed below.
  jpeg.quality = 95;
  ScriptRect whole{0, 0, 32, 16};
  ASSERT_TRUE(encode(opaque.get(), &whole, &jpeg, &jpg).ok());
  auto rgb = testing::runPython(R"PY(
import sys, io
from PIL import Image
img = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert("RGB")
sys.stdout.buffer.write(bytes([img.width, img.height]) + bytes(img.getpixel((10, 8))))
)PY", jpg.bytes);
  ASSERT_EQ(rgb.size(), 5u);
  EXPECT_EQ(rgb[0], 32);
  EXPECT_EQ(rgb[1], 16);
  EXPECT_NEAR(rgb[2], 0x30, 3);
  EXPECT_NEAR(rgb[3], 0x80, 3);
  EXPECT_NEAR(rgb[4], 0xC0, 3);
}

// Images Pillow writes, decoded here.
TEST(BitmapCodecsTest, DecodesWhatPillowWrites) {
  // Each file is preceded by its length as four little-endian bytes, so one output stream can
  // carry all three.
  auto files = testing::runPython(R"PY(
import sys, io, struct
from PIL import Image
out = b""
img = Image.new("RGBA", (3, 2))
img.putdata([(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (10, 20, 30, 255), (200, 100, 50, 64), (1, 2, 3, 255)])
for fmt in ("PNG", "GIF", "JPEG"):
    b = io.BytesIO()
    im = img if fmt == "PNG" else img.convert("RGB")
    if fmt == "GIF":
        im = im.convert("P", palette=Image.ADAPTIVE)
    im.save(b, fmt, quality=95) if fmt == "JPEG" else im.save(b, fmt)
    data = b.getvalue()
    out += struct.pack("<I", len(data)) + data
sys.stdout.buffer.write(out)
)PY", {});
  size_t at = 0;
  std::vector<std::vector<uint8_t>> parts;
  while (at + 4 <= files.size()) {
    uint32_t n;
    // Copied, not read through a cast pointer, because the length prefix of a later file can start
    // at any offset.
    std::memcpy(&n, &files[at], 4);
    parts.emplace_back(files.begin() + long(at + 4), files.begin() + long(at + 4 + n));
    at += 4 + n;
  }
  ASSERT_EQ(parts.size(), 3u);
  // The straight ARGB form of the script's pixels: (200, 100, 50, 64) becomes 0x40C86432. The
  // third pixel has alpha 0, so its blue is lost in premultiplied storage and 0 is expected.
  const uint32_t want[6] = {0xFFFF0000, 0x8000FF00, 0x00000000, 0xFF0A141E, 0x40C86432, 0xFF010203};
  for (size_t i = 0; i < 3; i++) {
    PixelBytes data;
    data.bytes = parts[i];
    CoreRef img;
    ASSERT_TRUE(decode(&data, &img).ok());
    ASSERT_TRUE(img) << "format " << i;
    EXPECT_EQ(img->width(), 3);
    EXPECT_EQ(img->height(), 2);
    // This holds for all three formats, so even a JPEG, which has no alpha, decodes into a bitmap
    // marked transparent.
    EXPECT_TRUE(img->transparent());
    // A successful decode leaves the position at the end of the data.
    EXPECT_EQ(data.position, data.bytes.size());
    if (i == 0) {
      for (int k = 0; k < 6; k++) {
        // The PNG decoder premultiplies with its own rounding: within a step.
        uint32_t stored = scalePixel(want[k] | 0xFF000000u, want[k] >> 24), got = img->row(k / 3)[k % 3];
        for (int sh = 0; sh < 32; sh += 8)
          EXPECT_NEAR(double((got >> sh) & 255), double((stored >> sh) & 255), 1) << "PNG pixel " << k;
      }
    } else {
      EXPECT_EQ(img->getPixel32(0, 0) >> 24, 0xFFu) << "GIF and JPEG are opaque here";
      // JPEG's chroma subsampling mixes the neighbours of a 3 x 2 picture.
      if (i == 1) {
        // Six colours fit a GIF palette without loss, so the fourth pixel must match exactly.
        EXPECT_EQ(img->getPixel32(0, 1), 0xFF0A141Eu);
      }
    }
  }
  PixelBytes moved;
  moved.bytes = parts[0];
  // The data is a complete PNG, so the refusal with 2030 comes from the position alone.
  moved.position = 5;
  CoreRef none;
  EXPECT_EQ(decode(&moved, &none).number(), 2030);
  PixelBytes empty, junk;
  // Empty and unrecognised data are not errors: the status is ok and the result stays null.
  junk.bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(decode(&empty, &none).ok());
  EXPECT_FALSE(none);
  ASSERT_TRUE(decode(&junk, &none).ok());
  EXPECT_FALSE(none);
  PixelBytes cut;
  // A PNG's signature and header chunk take 33 bytes, so a cut at 40 leaves a valid header with no
  // complete image data after it.
  cut.bytes.assign(parts[0].begin(), parts[0].begin() + 40);
  ASSERT_TRUE(decode(&cut, &none).ok());
  EXPECT_FALSE(none) << "a broken PNG gives null, not an error";
  EXPECT_EQ(decode(nullptr, &none).message(), "Parameter data must be non-null.");
}

}  // namespace
}  // namespace qz::bitmap
