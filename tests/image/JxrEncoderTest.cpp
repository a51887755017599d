#include "image/jpegxr/internal/JxrEncoder.h"
#include "image/jpegxr/internal/JxrEncoderCoding.h"
#include "image/jpegxr/internal/JxrEncoderPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrReconstruct.h"
#include "image/jpegxr/internal/JxrTransforms.h"
#include "support/image/JxrFixtures.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

using test::ImagePtr;
using test::imageAndPlaneHeaders;
using test::inOurFraming;
using test::readVlw;

// An encoder's codec object configured as the bitmap road configures it,
// with the settings a case varies.
struct EncoderSettings {
  uint32_t width = 16, height = 16;
  uint32_t internalFormat = 3;  // YUV444
  uint32_t overlap = 0;
  uint32_t frequency = 0;
  uint32_t tileColumns = 1, tileRows = 1;
  std::vector<uint32_t> columnWidths, rowHeights;  // all but the last; empty for the even split
  uint32_t quantizer = 0;                          // 0: lossless
  uint32_t alpha = 0;
  uint32_t trim = 0;
  uint32_t bands = 0;
  bool independentModes = true;  // per-component bytes (the reference's choice); else the bitmap road's
  bool hardTiling = false;       // the reference encoder's; the bitmap road sets it
};

struct TileArrays {
  std::vector<uint32_t> columns, rows;
};

ImagePtr configure(const EncoderSettings& s, TileArrays* arrays) {
  uint8_t window[5] = {0, 0, 0, 0, 0};
  ImagePtr image(JxrImage::createForEncoding(s.width, s.height, window));
  if (!image) return image;
  image->setInternalColorFormat(s.internalFormat, s.internalFormat == 0 ? 1 : 3);
  image->setExternalColorFormat(s.internalFormat == 0 ? 0 : 7);
  image->setOutputBitDepth(1);
  image->setBandsPresent(s.bands);
  image->setTrimFlexBits(s.trim);
  image->setOverlapMode(s.overlap);
  image->setHardTiling(s.hardTiling ? 1 : 0);
  image->setFrequencyMode(s.frequency);
  image->setProfile(111);
  image->setLevel(255);
  image->setLongWords(1);
  image->setAlphaPlane(s.alpha);
  image->setTileColumns(s.tileColumns);
  image->setTileRows(s.tileRows);
  arrays->columns.assign(2 * s.tileColumns, 0);
  arrays->rows.assign(2 * s.tileRows, 0);
  for (size_t i = 0; i < s.columnWidths.size(); ++i) arrays->columns[i] = s.columnWidths[i];
  for (size_t i = 0; i < s.rowHeights.size(); ++i) arrays->rows[i] = s.rowHeights[i];
  if (!s.columnWidths.empty()) {
    uint32_t sum = 0;
    for (uint32_t v : s.columnWidths) sum += v;
    arrays->columns[s.tileColumns - 1] = (s.width + 15) / 16 - sum;
  }
  if (!s.rowHeights.empty()) {
    uint32_t sum = 0;
    for (uint32_t v : s.rowHeights) sum += v;
    arrays->rows[s.tileRows - 1] = (s.height + 15) / 16 - sum;
  }
  image->setTileColumnWidths(arrays->columns.data());
  image->setTileRowHeights(arrays->rows.data());
  if (s.quantizer == 0 && !s.independentModes) {
    image->setLosslessQuantizers();
  } else if (s.independentModes) {
    const uint8_t q[JxrImage::kMaxComponents] = {uint8_t(s.quantizer), uint8_t(s.quantizer), uint8_t(s.quantizer)};
    image->setQuantizers(q);
  } else {
    image->setUniformQuantizer(s.quantizer);
  }
  return image;
}

// Everything our encoder writes in front of the first tile.
Bytes ourHeaders(const EncoderSettings& s, int32_t* error = nullptr) {
  TileArrays arrays;
  ImagePtr image = configure(s, &arrays);
  if (!image) return {};
  JxrEncoderLayout layout;
  JxrBitWriter writer;
  int32_t rc = jxrDeriveEncoderLayout(*image, &layout);
  if (rc == 0) rc = jxrWriteCodestreamHeaders(*image, layout, writer);
  if (rc == 0) writer.flushAligned();
  if (error) *error = rc;
  if (rc != 0) return {};
  return Bytes(writer.bytes(), writer.bytes() + writer.size());
}

// ---- Headers against the reference encoder ---------------------------------------

struct ReferenceCase {
  const char* name;
  EncoderSettings settings;
  std::string args;  // the reference's options for the same settings
};

std::vector<ReferenceCase> referenceCases() {
  std::vector<ReferenceCase> cases;
  auto add = [&](const char* name, EncoderSettings s, std::string args) { cases.push_back({name, s, args}); };
  EncoderSettings s;
  s.width = 100, s.height = 50;
  add("Lossless", s, "-q 1 -l 0 -f -d 3");
  EncoderSettings q = s;
  q.quantizer = 30;
  add("Quantised", q, "-q 30 -l 0 -f -d 3");
  EncoderSettings o = s;
  o.overlap = 1;
  add("OverlapOne", o, "-q 1 -l 1 -f -d 3");
  EncoderSettings o2 = s;
  o2.overlap = 2;
  add("OverlapTwo", o2, "-q 1 -l 2 -f -d 3");
  EncoderSettings t = s;
  t.tileColumns = 2, t.tileRows = 2, t.columnWidths = {4}, t.rowHeights = {2};
  add("TwoByTwoTiles", t, "-q 1 -l 0 -f -d 3 -V 4 3 -H 2 2");
  EncoderSettings f = s;
  f.frequency = 1;
  add("FrequencyOrder", f, "-q 1 -l 0 -d 3");
  EncoderSettings odd = s;
  odd.width = 33, odd.height = 17;
  add("OddSize", odd, "-q 1 -l 0 -f -d 3");
  EncoderSettings y = s;
  y.internalFormat = 1;
  y.quantizer = 10;
  add("Yuv420", y, "-q 10 -l 0 -f -d 1");
  EncoderSettings a = s;
  a.width = 40, a.height = 20;
  a.alpha = 1;
  add("AlphaImagePlane", a, "-q 1 -l 0 -f -d 3");
  EncoderSettings y2 = s;
  y2.internalFormat = 2;
  y2.quantizer = 10;
  add("Yuv422", y2, "-q 10 -l 0 -f -d 2");
  EncoderSettings y0 = s;
  y0.internalFormat = 1;
  y0.quantizer = 20;
  y0.overlap = 2;
  add("Yuv420OverlapTwo", y0, "-q 20 -l 2 -f -d 1");
  EncoderSettings tr = s;
  tr.quantizer = 10;
  tr.trim = 3;
  add("TrimmedFlexbits", tr, "-q 10 -l 0 -f -d 3 -F 3");
  EncoderSettings nf = s;
  nf.bands = 1;
  nf.frequency = 1;
  add("NoFlexbits", nf, "-q 1 -l 0 -d 3 -s 1");
  EncoderSettings dc = s;
  dc.bands = 3;
  dc.frequency = 1;
  add("DcOnly", dc, "-q 1 -l 0 -d 3 -s 3");
  return cases;
}

class JxrEncoderHeaderTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JxrEncoderHeaderTest, MatchesTheReferenceEncoder) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const ReferenceCase& c = GetParam();
  const uint32_t w = c.settings.width, h = c.settings.height;
  std::mt19937 rng(7);
  const bool alpha = c.settings.alpha != 0;
  Bytes pixels(size_t(w) * h * (alpha ? 4 : 3));
  for (auto& p : pixels) p = uint8_t(rng());
  test::TempDir dir;
  ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), w, h, alpha ? 32 : 24, pixels));
  // Alpha as an image plane of the same codestream.
  const std::string format = alpha ? " -c 22 -a 3 " : " -c 0 ";
  ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + format + c.args));
  const Bytes file = test::readFile(dir.file("out.jxr"));
  JxrContainer* container = JxrContainer::create();
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->parse(file.data(), int32_t(file.size())), 0);
  const uint32_t offset = container->imageOffset(0), count = container->imageByteCount(0);
  JxrContainer::release(container);
  ASSERT_LE(uint64_t(offset) + count, file.size());
  const Bytes ours = ourHeaders(c.settings);
  ASSERT_FALSE(ours.empty());
  ASSERT_LE(ours.size(), count);
  const Bytes reference(file.begin() + offset, file.begin() + offset + ptrdiff_t(ours.size()));
  EXPECT_EQ(ours, reference);
  // Without an index table the first tile's start code follows at once.
  if (c.settings.tileColumns * c.settings.tileRows == 1 && !c.settings.frequency) {
    const uint8_t* next = file.data() + offset + ours.size();
    EXPECT_EQ(Bytes(next, next + 4), (Bytes{0, 0, 1, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, JxrEncoderHeaderTest, ::testing::ValuesIn(referenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The bitmap road's headers -------------------------------------------------------

TEST(JxrEncoderHeaders, OpaqueBitmapOfHundredByFifty) {
  EncoderSettings s;
  s.width = 100, s.height = 50;
  s.independentModes = false;
  s.hardTiling = true;
  const Bytes h = ourHeaders(s);
  ASSERT_GE(h.size(), 26u);
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 8), (Bytes{'W', 'M', 'P', 'H', 'O', 'T', 'O', 0}));
  EXPECT_EQ(h[8], 0x19);   // version 1, hard tiling, sub-version 1
  EXPECT_EQ(h[9], 0x00);   // no tiling, spatial, no index table, no overlap
  EXPECT_EQ(h[10], 0xC0);  // short header, long words, no window
  EXPECT_EQ(h[11], 0x71);  // RGB, 8 bits
  EXPECT_EQ(Bytes(h.begin() + 12, h.begin() + 16), (Bytes{0, 99, 0, 49}));
  // Lossless: SCALED 0; three components with SEPARATE modes and two zero bytes each.
  EXPECT_EQ(h[16], 0x60);
  EXPECT_EQ(h[17], 0x00);
  // DC: 1, mode 01, 16 zero bits; then 0, 1, mode 01, 16 zero bits; then 0, 1, 01, 16 zero bits.
  const Bytes planeRest = {0xA0, 0x00, 0x0A, 0x00, 0x00, 0xA0, 0x00, 0x00};
  EXPECT_EQ(Bytes(h.begin() + 18, h.begin() + 26), planeRest);
  EXPECT_EQ(Bytes(h.end() - 6, h.end()), (Bytes{0x00, 0x04, 111, 255, 0x00, 0x01}));
}

struct QuantiserCase {
  uint32_t option, byte;
};

TEST(JxrEncoderHeaders, QualityOptionsBecomeQuantiserBytes) {
  // The bitmap road's mapping of the quantization option.
  for (const QuantiserCase& c : {QuantiserCase{15, 30}, {16, 34}, {48, 66}, {49, 69}, {100, 120}}) {
    const uint32_t q = c.option < 16 ? 2 * c.option : c.option > 48 ? c.option + 20 : c.option + 18;
    EncoderSettings s;
    s.quantizer = q;
    s.independentModes = false;
    const Bytes h = ourHeaders(s);
    ASSERT_GE(h.size(), 20u);
    EXPECT_EQ(h[16], 0x70);  // SCALED
    // DC_FRAME_UNIFORM 1, mode 00, then the byte: bits 1 00 bbbbbbbb.
    EXPECT_EQ(uint32_t((h[18] & 0x1F) << 3 | h[19] >> 5), c.byte) << c.option;
  }
}

TEST(JxrEncoderHeaders, AlphaPlaneHeaderAndWideImages) {
  EncoderSettings s;
  s.alpha = 1;
  s.trim = 3;
  s.quantizer = 20;
  s.independentModes = false;
  const Bytes h = ourHeaders(s);
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h[10] & 0x11, 0x11);  // alpha plane; trim flag set by bands 0 and trim 3
  // Image plane: 16 bits of format and reserved, then DC 1 00 q, 0 1 00 q, 0 1 00 q: 3 + 2 x 4 + 24 bits,
  // padded to 5 bytes; then the alpha plane: format 0, SCALED 1, bands 0.
  EXPECT_EQ(h[16], 0x70);
  EXPECT_EQ(h[16 + 2 + 5], 0x10);
  // 65537 wide: no short header, sizes in 32 bits.
  EncoderSettings wide;
  wide.width = 65537;
  wide.height = 16;
  const Bytes hw = ourHeaders(wide);
  ASSERT_GE(hw.size(), 20u);
  EXPECT_EQ(hw[10] & 0x80, 0);
  EXPECT_EQ(Bytes(hw.begin() + 12, hw.begin() + 20), (Bytes{0, 1, 0, 0, 0, 0, 0, 15}));
}

TEST(JxrEncoderHeaders, RefusedSettings) {
  // An external YUV420 image with an odd height, and tiles narrower than allowed.
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(16, 15, window));
  ASSERT_TRUE(image);
  image->setInternalColorFormat(1, 3);
  image->setExternalColorFormat(1);
  JxrEncoderLayout layout;
  EXPECT_EQ(jxrDeriveEncoderLayout(*image, &layout), kJxrMalformed);
  EXPECT_EQ(image->error(), kJxrMalformed);

  EncoderSettings t;
  t.width = 32;
  t.tileColumns = 2;
  t.columnWidths = {2};  // leaves nothing for the last column
  int32_t rc = 0;
  EXPECT_TRUE(ourHeaders(t, &rc).empty());
  EXPECT_EQ(rc, kJxrMalformed);

  EncoderSettings bad;
  bad.trim = 16;  // the setter latches
  EXPECT_TRUE(ourHeaders(bad, &rc).empty());
  EXPECT_EQ(rc, kJxrMalformed);
}

TEST(JxrEncoderHeaders, QpIndexAndVlwCodes) {
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(16, 16, window));
  ASSERT_TRUE(image);
  JxrBitWriter w;
  ASSERT_EQ(writeQpIndex(*image, w, 2, 0), 0);   // 0
  ASSERT_EQ(writeQpIndex(*image, w, 3, 2), 0);   // 1 1
  ASSERT_EQ(writeQpIndex(*image, w, 16, 9), 0);  // 1 1000
  w.flushAligned();
  EXPECT_EQ(Bytes(w.bytes(), w.bytes() + w.size()), (Bytes{0x78}));
  JxrBitWriter v;
  jxrWriteVlwEsc(v, 0);
  jxrWriteVlwEsc(v, 0xFAFF);
  jxrWriteVlwEsc(v, 0xFB00);
  v.flushAligned();
  EXPECT_EQ(Bytes(v.bytes(), v.bytes() + v.size()), (Bytes{0, 0, 0xFA, 0xFF, 0xFB, 0, 0, 0xFB, 0}));
  EXPECT_EQ(writeQpIndex(*image, w, 17, 0), kJxrMalformed);
}

// ---- Pipeline steps ---------------------------------------------------------------------

TEST(JxrEncoderPipeline, PaddingRepeatsTheLastColumnAndRow) {
  // A 17 x 17 image: its second macroblock column holds one image column,
  // its second row one image row, and the corner macroblock one pixel.
  std::vector<int32_t> mb(256 * 3);
  for (uint32_t i = 0; i < 256; ++i) mb[3 * i] = int32_t(i), mb[3 * i + 1] = -int32_t(i), mb[3 * i + 2] = 7;
  std::vector<int32_t> right = mb, below = mb, corner = mb;
  jxrPadMacroblock(right.data(), 3, 1, 16);
  jxrPadMacroblock(below.data(), 3, 16, 1);
  jxrPadMacroblock(corner.data(), 3, 1, 1);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const size_t p = 3 * (16 * y + x);
      ASSERT_EQ(right[p], int32_t(16 * y)) << x << "," << y;
      ASSERT_EQ(below[p], int32_t(x)) << x << "," << y;
      ASSERT_EQ(corner[p], 0);
      ASSERT_EQ(corner[p + 1], 0);
      ASSERT_EQ(corner[p + 2], 7);
    }
  std::vector<int32_t> whole = mb;
  jxrPadMacroblock(whole.data(), 3, 16, 16);
  EXPECT_EQ(whole, mb);
}

TEST(JxrEncoderPipeline, OffsetScalingAndColourConversion) {
  EXPECT_EQ(jxrSampleOffset(1, 7), 128);
  EXPECT_EQ(jxrSampleOffset(10, 7), 32);
  EXPECT_EQ(jxrSampleOffset(2, 8), 0);
  // White with scaling: 127 x 8 = 1016 in every component, then Y = 1016, U = V = 0.
  int32_t white[3] = {255, 255, 255};
  jxrOffsetSamples(white, 3, 128, 3);
  EXPECT_EQ(white[0], 1016);
  rgbToYuv(&white[0], &white[1], &white[2]);
  EXPECT_EQ(white[0], 1016);
  EXPECT_EQ(white[1], 0);
  EXPECT_EQ(white[2], 0);
  // Pure red without scaling: R 127, G -128, B -128; V -255, U -128, Y -64.
  int32_t red[3] = {255, 0, 0};
  jxrOffsetSamples(red, 3, 128, 0);
  rgbToYuv(&red[0], &red[1], &red[2]);
  EXPECT_EQ(red[0], -64);
  EXPECT_EQ(red[1], -128);
  EXPECT_EQ(red[2], -255);
}

TEST(JxrEncoderPipeline, ColourConversionsAreInvertible) {
  // The decoder's inverse lifting (written out here from the same steps run
  // backwards) must restore every input.
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; ++i) {
    const int32_t r = int32_t(rng() % 2048) - 1024, g = int32_t(rng() % 2048) - 1024, b = int32_t(rng() % 2048) - 1024;
    int32_t y = r, u = g, v = b;
    rgbToYuv(&y, &u, &v);
    const int32_t t = -u;
    const int32_t g2 = y - (t >> 1);
    const int32_t r2 = t + g2 + ((-v) >> 1);  // t = R - G + ceil(V / 2)
    const int32_t b2 = v + r2;
    ASSERT_EQ(g2, g);
    ASSERT_EQ(r2, r);
    ASSERT_EQ(b2, b);
  }
}

TEST(JxrEncoderPipeline, DownsamplingMirrorsAtTheEdges) {
  const int32_t flat[16] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  int32_t out[8];
  downsampleChromaHorizontally(flat, 16, out);
  for (int32_t v : out) EXPECT_EQ(v, 10);
  int32_t ramp[16];
  for (int i = 0; i < 16; ++i) ramp[i] = 16 * i;
  downsampleChromaHorizontally(ramp, 16, out);
  // Inside, a ramp keeps its value at even positions; at the left edge the
  // mirror gives (2 x 32 + 4 x 16 x 2 + 0 + 8) >> 4 = 12.
  EXPECT_EQ(out[0], (2 * 32 + 8 * 16 + 8) >> 4);
  for (int m = 1; m < 7; ++m) EXPECT_EQ(out[m], 32 * m);
  EXPECT_EQ(out[7], (ramp[12] + 4 * ramp[13] + 6 * ramp[14] + 4 * ramp[15] + ramp[14] + 8) >> 4);
}

TEST(JxrEncoderPipeline, QuantiserRounding) {
  EXPECT_EQ(jxrQuantizeAc(10, 8), 1);
  EXPECT_EQ(jxrQuantizeAc(-10, 8), -1);
  EXPECT_EQ(jxrQuantizeAc(5, 8), 1);
  EXPECT_EQ(jxrQuantizeAc(4, 8), 0);
  EXPECT_EQ(jxrQuantizeDc(12, 8), 2);
  EXPECT_EQ(jxrQuantizeDc(11, 8), 1);
  EXPECT_EQ(jxrQuantizeDc(-12, 8), -2);
  for (int32_t x = -300; x <= 300; ++x) {
    ASSERT_EQ(jxrQuantizeDc(x, 1), x);
    ASSERT_EQ(jxrQuantizeAc(x, 1), x);
  }
}

TEST(JxrEncoderPipeline, BlockOrderAndPredictionModes) {
  int32_t raster[256], blocks[256];
  for (int i = 0; i < 256; ++i) raster[i] = i;
  toBlockOrder(raster, blocks);
  EXPECT_EQ(blocks[0], 0);
  EXPECT_EQ(blocks[4], 16);       // block 0, row 1
  EXPECT_EQ(blocks[16], 4);       // block 1 starts at column 4
  EXPECT_EQ(blocks[16 * 4], 64);  // block 4 starts at row 4
  EXPECT_EQ(blocks[255], 255);
  EXPECT_EQ(jxrDcPredictionMode(9, 2), kJxrPredictTop);
  EXPECT_EQ(jxrDcPredictionMode(8, 2), kJxrPredictBoth);
  EXPECT_EQ(jxrDcPredictionMode(2, 9), kJxrPredictLeft);
  EXPECT_EQ(jxrHighpassPredictionMode(2, 9), kJxrPredictLeft);
  EXPECT_EQ(jxrHighpassPredictionMode(9, 2), kJxrPredictTop);
  EXPECT_EQ(jxrHighpassPredictionMode(2, 8), kJxrPredictNone);
}

TEST(JxrEncoderPipeline, MacroblockTransformIsUndoneByTheDecodersInverse) {
  // Lossless settings: both stages of the forward transform, then the
  // decoder's inverse stages, give the samples back.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    int32_t raster[256], blocks[256], record[256];
    const int32_t range = round % 2 ? 256 : 16384;
    for (int32_t& v : raster) v = int32_t(rng() % uint32_t(2 * range)) - range;
    toBlockOrder(raster, blocks);
    jxrForwardMacroblock(blocks, record, true, round % 4 < 2);
    jxrQuantizeMacroblock(record, 1, 1, 1);
    int32_t dc[16];
    std::memcpy(dc, record, sizeof dc);
    coreTransform4x4Inverse(dc);
    for (int k = 0; k < 16; ++k) {
      int32_t b[16];
      b[0] = dc[k];
      std::memcpy(b + 1, record + 16 + 15 * k, 15 * sizeof(int32_t));
      coreTransform4x4Inverse(b);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(b[i], blocks[16 * k + i]) << round << " block " << k;
    }
  }
}

TEST(JxrEncoderPipeline, BlockPatternFollowsTheCodingOrderAndModelBits) {
  int32_t record[256] = {};
  record[16 + 15 * 2 + 4] = 5;    // raster block 2 is the fifth block coded
  record[16 + 15 * 13 + 0] = -3;  // raster block 13 the twelfth
  int32_t count = 0;
  EXPECT_EQ(jxrBlockPattern(record, 0, &count), (1u << 4) | (1u << 11));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(jxrBlockPattern(record, 2, &count), 1u << 4);  // 3 >> 2 is 0, 5 >> 2 is 1
  EXPECT_EQ(count, 1);
  EXPECT_EQ(jxrBlockPattern(record, 3, nullptr), 0u);
  record[0] = 100;  // DC and lowpass values never count
  record[15] = 100;
  EXPECT_EQ(jxrBlockPattern(record, 3, nullptr), 0u);
}

TEST(JxrEncoderPipeline, DcAndLowpassPredictionAsTheDecoderUndoesIt) {
  // Three components of a YUV444 plane; the decoder adds back what is
  // subtracted here.
  std::mt19937 rng(12);
  for (int round = 0; round < 500; ++round) {
    int32_t cur[3][16], left[3][16], top[3][16], topLeft[3][16];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) {
        cur[c][i] = int32_t(rng() % 200) - 100, left[c][i] = int32_t(rng() % 200) - 100;
        top[c][i] = int32_t(rng() % 200) - 100, topLeft[c][i] = int32_t(rng() % 200) - 100;
      }
    const int edge = round % 4;  // 0 inside, 1 first row, 2 first column, 3 tile start
    JxrDcNeighbours nb[3];
    for (int c = 0; c < 3; ++c) {
      nb[c].left = edge == 2 || edge == 3 ? nullptr : left[c];
      nb[c].top = edge == 1 || edge == 3 ? nullptr : top[c];
      nb[c].topLeft = edge == 0 ? topLeft[c] : nullptr;
    }
    int32_t work[3][16];
    std::memcpy(work, cur, sizeof work);
    int32_t* records[3] = {work[0], work[1], work[2]};
    bool same[2] = {round % 3 != 0, round % 5 != 0};
    const int mode = jxrPredictDcLowpass(records, nb, 3, 3, same);
    // The decoder's mode choice and reconstruction.
    int expectedMode = kJxrPredictNone;
    if (edge == 1) expectedMode = kJxrPredictLeft;
    if (edge == 2) expectedMode = kJxrPredictTop;
    if (edge == 0) {
      int64_t dt = 2 * std::abs(topLeft[0][0] - top[0][0]), dl = 2 * std::abs(topLeft[0][0] - left[0][0]);
      for (int c = 1; c < 3; ++c) dt += std::abs(topLeft[c][0] - top[c][0]), dl += std::abs(topLeft[c][0] - left[c][0]);
      expectedMode = dt > 4 * dl ? kJxrPredictTop : dl > 4 * dt ? kJxrPredictLeft : kJxrPredictBoth;
    }
    ASSERT_EQ(mode, expectedMode) << round;
    for (int c = 0; c < 3; ++c) {
      int32_t back[16];
      std::memcpy(back, work[c], sizeof back);
      if (mode == kJxrPredictTop) back[0] += top[c][0];
      if (mode == kJxrPredictLeft) back[0] += left[c][0];
      if (mode == kJxrPredictBoth) back[0] += (left[c][0] + top[c][0]) >> 1;
      if (mode == kJxrPredictTop && same[1]) back[1] += top[c][1], back[2] += top[c][2], back[3] += top[c][3];
      if (mode == kJxrPredictLeft && same[0]) back[4] += left[c][4], back[8] += left[c][8], back[12] += left[c][12];
      for (int i = 0; i < 16; ++i) ASSERT_EQ(back[i], cur[c][i]) << round << " " << c << " " << i;
    }
  }
}

// ---- Full-resolution row pipeline against a decoder written from the shared state --------

struct SourcePixels {
  uint32_t w, h, n;
  std::vector<int32_t> values;  // n per pixel, rows from the top
};

int fillMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* src = static_cast<const SourcePixels*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      for (uint32_t c = 0; c < src->n; ++c)
        samples[src->n * (16 * y + x) + c] =
            px < src->w && py < src->h ? src->values[src->n * (py * src->w + px) + c] : 0;
    }
  return 0;
}

void undoHighpassPrediction(int32_t* record, int mode) {
  auto hp = [&](int block, int position) -> int32_t& { return record[16 + 15 * block + position - 1]; };
  if (mode == kJxrPredictLeft) {
    for (int by = 0; by < 4; ++by)
      for (int bx = 1; bx < 4; ++bx)
        for (int p : {4, 8, 12}) hp(4 * by + bx, p) += hp(4 * by + bx - 1, p);
  } else if (mode == kJxrPredictTop) {
    for (int by = 1; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx)
        for (int p : {1, 2, 3}) hp(4 * by + bx, p) += hp(4 * (by - 1) + bx, p);
  }
}

struct PipelineCase {
  const char* name;
  uint32_t w, h;
  bool rgb;
  bool alpha;
  bool cmyk = false;
};

// The decoder's side of one plane: its own adaptive state and neighbours,
// undoing every prediction and transform of the rows it is handed.
struct PlaneDecoder {
  uint32_t n;  // components of the plane
  bool rgb;
  bool cmyk = false;
  uint32_t first;  // first value of the plane within a source pixel
  uint32_t columns;
  JxrAdaptiveState dec{};
  std::vector<int32_t> prevValues, curValues, prevPatterns, curPatterns;
  std::set<int> dcModes, hpModes;

  PlaneDecoder(uint32_t n_, bool rgb_, uint32_t first_, uint32_t columns_)
      : n(n_),
        rgb(rgb_),
        first(first_),
        columns(columns_),
        prevValues(size_t(columns_) * n_ * 16),
        curValues(prevValues.size()),
        prevPatterns(size_t(columns_) * n_, -1),
        curPatterns(prevPatterns.size(), -1) {}

  int32_t* at(std::vector<int32_t>& v, uint32_t column, uint32_t c) { return &v[(column * n + c) * 16]; }

  // Row r of the image, macroblock columns from firstCol on, inside a tile
  // whose first row is firstRow.
  void checkRow(uint32_t r, std::vector<JxrCodedMacroblock>& out, const SourcePixels& src, uint32_t firstCol = 0,
                uint32_t firstRow = 0) {
    ASSERT_LE(firstCol + out.size(), columns);
    for (uint32_t col = firstCol; col < firstCol + out.size(); ++col) {
      JxrCodedMacroblock& mb = out[col - firstCol];
      const bool hasLeft = col > firstCol, hasTop = r > firstRow;
      dcModes.insert(mb.dcMode);
      hpModes.insert(mb.highpassMode);
      if (!hasLeft && !hasTop) {
        resetModelBits(dec, kJxrBandHighpass);
        resetCbpPrediction(dec);
      }
      ASSERT_EQ(mb.highpassModelBits[0], dec.model[kJxrBandHighpass].bits[0]);
      int32_t counts[2] = {0, 0};
      for (uint32_t c = 0; c < n; ++c) {
        JxrCodedComponent& comp = mb.components[c];
        const int32_t left = hasLeft ? curPatterns[col * n + c - n] : -1;
        const int32_t top = hasTop ? prevPatterns[col * n + c] : -1;
        ASSERT_EQ(predictCbpFull(dec, comp.patternDifference, int(c), left, top), comp.pattern);
        curPatterns[col * n + c] = int32_t(comp.pattern);
        int32_t nonZero = 0;
        (void)jxrBlockPattern(comp.values, mb.highpassModelBits[c == 0 ? 0 : 1], &nonZero);
        counts[c == 0 ? 0 : 1] += nonZero;
        undoHighpassPrediction(comp.values, mb.highpassMode);
      }
      updateModelBits(dec, counts, kJxrBandHighpass, rgb ? 3 : cmyk ? 4 : 0, n);
      // DC and lowpass: the decoder's mode from its restored neighbours.
      int mode = kJxrPredictNone;
      if (!hasTop && hasLeft) mode = kJxrPredictLeft;
      if (hasTop && !hasLeft) mode = kJxrPredictTop;
      if (hasTop && hasLeft) {
        int64_t dt = 0, dl = 0;
        const bool chroma = rgb || cmyk;
        for (uint32_t c = 0; c < (chroma ? 3u : 1u); ++c) {
          const int64_t w = chroma && c == 0 ? 2 : 1;
          dt += w * std::abs(at(prevValues, col - 1, c)[0] - at(prevValues, col, c)[0]);
          dl += w * std::abs(at(prevValues, col - 1, c)[0] - at(curValues, col - 1, c)[0]);
        }
        mode = dt > 4 * dl ? kJxrPredictTop : dl > 4 * dt ? kJxrPredictLeft : kJxrPredictBoth;
      }
      ASSERT_EQ(mode, mb.dcMode);
      for (uint32_t c = 0; c < n; ++c) {
        int32_t* v = mb.components[c].values;
        const int32_t* L = hasLeft ? at(curValues, col - 1, c) : nullptr;
        const int32_t* T = hasTop ? at(prevValues, col, c) : nullptr;
        if (mode == kJxrPredictLeft) {
          v[0] += L[0];
          for (int i : {4, 8, 12}) v[i] += L[i];
        } else if (mode == kJxrPredictTop) {
          v[0] += T[0];
          for (int i : {1, 2, 3}) v[i] += T[i];
        } else if (mode == kJxrPredictBoth) {
          v[0] += (L[0] + T[0]) >> 1;
        }
        std::copy(v, v + 16, at(curValues, col, c));
      }
      // Inverse transforms and colour, then compare with the source.
      std::vector<int32_t> pixels(256 * size_t(n));
      for (uint32_t c = 0; c < n; ++c) {
        const int32_t* v = mb.components[c].values;
        int32_t dc[16];
        std::copy(v, v + 16, dc);
        coreTransform4x4Inverse(dc);
        for (int k = 0; k < 16; ++k) {
          int32_t b[16];
          b[0] = dc[k];
          std::copy(v + 16 + 15 * k, v + 31 + 15 * k, b + 1);
          coreTransform4x4Inverse(b);
          for (int i = 0; i < 16; ++i) pixels[n * (16 * ((k / 4) * 4 + i / 4) + (k % 4) * 4 + i % 4) + c] = b[i];
        }
      }
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
          const uint32_t px = 16 * col + x, py = 16 * r + y;
          if (px >= src.w || py >= src.h) continue;
          int32_t* p = &pixels[n * (16 * y + x)];
          int32_t offsets[4] = {128, 128, 128, 128};
          if (rgb) {
            const int32_t t = -p[1];
            const int32_t g = p[0] - (t >> 1);
            const int32_t red = t + g + ((-p[2]) >> 1);
            p[0] = red, p[1] = g, p[2] = p[2] + red;
          }
          if (cmyk) {
            // Undo the YUVK lifting, then the split offsets.
            const int32_t k = p[3] + (p[0] >> 1);
            const int32_t c1 = k - p[0] - (p[1] >> 1);
            const int32_t c0 = p[1] + c1 + (p[2] >> 1);
            p[0] = c0, p[1] = c1, p[2] = c0 - p[2], p[3] = k;
            offsets[0] = offsets[1] = offsets[2] = 64;
            offsets[3] = -64;
          }
          for (uint32_t c = 0; c < n; ++c)
            ASSERT_EQ(p[c] + offsets[c], src.values[src.n * (size_t(py) * src.w + px) + first + c])
                << px << "," << py << " c" << c + first;
        }
    }
    // This row becomes the row above for the tile's columns.
    const size_t from = size_t(firstCol) * n, to = (size_t(firstCol) + out.size()) * n;
    std::copy(curValues.begin() + ptrdiff_t(16 * from), curValues.begin() + ptrdiff_t(16 * to),
              prevValues.begin() + ptrdiff_t(16 * from));
    std::copy(curPatterns.begin() + ptrdiff_t(from), curPatterns.begin() + ptrdiff_t(to),
              prevPatterns.begin() + ptrdiff_t(from));
  }
};

class JxrRowPipelineTest : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(JxrRowPipelineTest, LosslessRowsDecodeBackToTheSource) {
  const PipelineCase& pc = GetParam();
  const uint32_t n = pc.cmyk ? 4 : pc.rgb ? 3 : 1, values = n + (pc.alpha ? 1 : 0);
  SourcePixels src{pc.w, pc.h, values, {}};
  std::mt19937 rng(21);
  src.values.resize(size_t(pc.w) * pc.h * values);
  for (uint32_t y = 0; y < pc.h; ++y)
    for (uint32_t x = 0; x < pc.w; ++x)
      for (uint32_t c = 0; c < values; ++c) {
        // Ramps across, ramps down and noise, macroblock by macroblock.
        const uint32_t kind = (x / 16 + y / 16 + (c >= n ? 1 : 0)) % 3;  // alpha shifted against colour
        const int32_t v = kind == 0   ? int32_t((x * 9 + c * 40) % 256)
                          : kind == 1 ? int32_t((y * 9 + c * 40) % 256)
                                      : int32_t(rng() % 256);
        src.values[values * (size_t(y) * pc.w + x) + c] = v;
      }
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(pc.w, pc.h, window));
  ASSERT_TRUE(image);
  image->setInternalColorFormat(pc.cmyk ? 4 : pc.rgb ? 3 : 0, n);
  image->setExternalColorFormat(pc.cmyk ? 4 : pc.rgb ? 7 : 0);
  image->setOutputBitDepth(1);
  image->setAlphaPlane(pc.alpha ? 1 : 0);
  image->setLosslessQuantizers();
  image->setUserData(&src);
  image->setSourceCallback(&fillMacroblock);
  JxrEncoderLayout layout;
  ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0);
  JxrImage* alpha = nullptr;
  if (pc.alpha) {
    alpha = test::greyAlphaState(*image);
    ASSERT_NE(alpha, nullptr);
  }
  JxrEncoderRows rows(*image, layout, alpha);
  ASSERT_EQ(image->error(), 0);
  const uint32_t columns = layout.paddedWidth / 16, mbRows = layout.paddedHeight / 16;
  PlaneDecoder imagePlane(n, pc.rgb, 0, columns), alphaPlane(1, false, n, columns);
  imagePlane.cmyk = pc.cmyk;
  std::vector<JxrCodedMacroblock> out, alphaOut;
  for (uint32_t r = 0; r < mbRows; ++r) {
    ASSERT_EQ(rows.encodeRow(r, &out, &alphaOut), 0);
    imagePlane.checkRow(r, out, src);
    if (HasFatalFailure()) return;
    if (pc.alpha) {
      alphaPlane.checkRow(r, alphaOut, src);
      if (HasFatalFailure()) return;
    }
  }
  if (pc.w >= 48 && pc.h >= 48) {
    EXPECT_GE(imagePlane.dcModes.size(), 3u);
    EXPECT_GE(imagePlane.hpModes.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Planes, JxrRowPipelineTest,
                         ::testing::Values(PipelineCase{"GreyOneMacroblock", 16, 16, false, false},
                                           PipelineCase{"GreyPartial", 37, 21, false, false},
                                           PipelineCase{"RgbFourByThree", 64, 48, true, false},
                                           PipelineCase{"RgbPartial", 33, 50, true, false},
                                           PipelineCase{"RgbWithAlpha", 48, 48, true, true},
                                           PipelineCase{"GreyWithAlphaPartial", 20, 35, false, true},
                                           PipelineCase{"CmykPartial", 40, 36, false, false, true},
                                           PipelineCase{"CmykWithAlpha", 32, 32, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxrRowPipeline, RefusedPlanes) {
  // Subsampled chroma only from RGB, and rows no wider than the plane
  // buffers take.
  struct Case {
    uint32_t width, internal, external;
  };
  for (const Case& k : {Case{32, 1, 1}, Case{32, 2, 3}, Case{(1u << 28) - 15, 0, 0}}) {
    uint8_t window[5] = {};
    ImagePtr image(JxrImage::createForEncoding(k.width, 16, window));
    ASSERT_TRUE(image);
    image->setInternalColorFormat(k.internal, k.internal == 0 ? 1 : 3);
    image->setExternalColorFormat(k.external);
    image->setOutputBitDepth(1);
    image->setLosslessQuantizers();
    JxrEncoderLayout layout;
    ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0) << k.width;
    JxrEncoderRows rows(*image, layout);
    EXPECT_EQ(image->error(), kJxrMalformed) << k.width;
    std::vector<JxrCodedMacroblock> out;
    EXPECT_EQ(rows.encodeRow(0, &out), kJxrMalformed);
  }
}

TEST(JxrRowPipeline, TilesPredictOnlyInsideThemselves) {
  // 72 x 56 RGB in 2 x 2 tiles (2 + 3 columns, 1 + 3 rows), coded tile by
  // tile; each tile decodes back on its own.
  const uint32_t w = 72, h = 56, n = 3;
  SourcePixels src{w, h, n, std::vector<int32_t>(size_t(w) * h * n)};
  std::mt19937 rng(41);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < n; ++c)
        src.values[n * (size_t(y) * w + x) + c] =
            (x / 16 + y / 16) % 2 ? int32_t((x * 7 + y * 3 + c * 50) % 256) : int32_t(rng() % 256);
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(w, h, window));
  ASSERT_TRUE(image);
  image->setInternalColorFormat(3, 3);
  image->setExternalColorFormat(7);
  image->setOutputBitDepth(1);
  image->setTileColumns(2);
  image->setTileRows(2);
  std::vector<uint32_t> columns = {2, 0, 0, 0}, rowsTable = {1, 0, 0, 0};
  image->setTileColumnWidths(columns.data());
  image->setTileRowHeights(rowsTable.data());
  image->setLosslessQuantizers();
  image->setUserData(&src);
  image->setSourceCallback(&fillMacroblock);
  JxrEncoderLayout layout;
  ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0);
  JxrEncoderRows rows(*image, layout);
  ASSERT_EQ(image->error(), 0);
  PlaneDecoder decoder(n, true, 0, layout.paddedWidth / 16);
  std::vector<JxrCodedMacroblock> out;
  for (uint32_t tr = 0; tr < 2; ++tr)
    for (uint32_t tc = 0; tc < 2; ++tc)
      for (uint32_t r = 0; r < layout.rowHeights[tr]; ++r) {
        ASSERT_EQ(rows.processMacroblockRow(tc, tr, r, &out), 0);
        ASSERT_EQ(out.size(), layout.columnWidths[tc]);
        decoder.checkRow(layout.rowStarts[tr] + r, out, src, layout.columnStarts[tc], layout.rowStarts[tr]);
        if (HasFatalFailure()) return;
      }
  EXPECT_NE(rows.processMacroblockRow(2, 0, 0, &out), 0);  // no third tile column
}

// ---- Overlap filters and subsampled chroma, decoded back -----------------------------

// The inverse of jxrOverlapForwardRegion, unit by unit: the units are
// disjoint, so their order does not matter.
void overlapInverseRegion(int32_t* v, uint32_t stride, uint32_t w, uint32_t h, uint32_t p) {
  auto at = [&](uint32_t x, uint32_t y) { return v + size_t(stride) * y + x; };
  for (uint32_t y = p; y < h; y += p)
    for (uint32_t x = p; x < w; x += p) {
      if (p == 4) {
        int32_t* win[16];
        for (uint32_t i = 0; i < 16; ++i) win[i] = at(x - 2 + i % 4, y - 2 + i / 4);
        overlapFilter4x4Inverse(win);
      } else {
        overlapEdge4Inverse(at(x - 1, y - 1), at(x, y - 1), at(x - 1, y), at(x, y));
      }
    }
  for (uint32_t k = 0; k < p / 2; ++k) {
    for (uint32_t x = p; x < w; x += p)
      for (uint32_t y : {k, h - 1 - k}) {
        if (p == 4) {
          overlap2x2Inverse(at(x - 2, y), at(x - 1, y), at(x, y), at(x + 1, y));
          continue;
        }
        // The corner values take their neighbours' changes.
        const int32_t left = *at(x - 1, y), right = *at(x, y);
        overlapRotateInverse(at(x - 1, y), at(x, y));
        if (x == p) *at(0, y) += *at(x - 1, y) - left;
        if (x + p == w) *at(w - 1, y) += *at(x, y) - right;
      }
    for (uint32_t y = p; y < h; y += p)
      for (uint32_t x : {k, w - 1 - k}) {
        if (p == 4)
          overlap2x2Inverse(at(x, y - 2), at(x, y - 1), at(x, y), at(x, y + 1));
        else
          overlapRotateInverse(at(x, y - 1), at(x, y));
      }
  }
  if (p == 4) {
    for (uint32_t y : {0u, h - 2})
      for (uint32_t x : {0u, w - 2}) overlap2x2Inverse(at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1));
  }
}

// ---- Forward steps against the reference library -------------------------------------

#if QZ_HAVE_JXRLIB
// The reference library's forward steps (black box): its two-, four-value
// and 2 x 2 overlap steps, and the halving 2 x 2 step of its encoder's
// subsampled chroma.
extern "C" void strPre2(int* a, int* b);
extern "C" void strPre2x2(int* a, int* b, int* c, int* d);
extern "C" void strPre4(int* a, int* b, int* c, int* d);
extern "C" void strDCT2x2dnEnc(int* a, int* b, int* c, int* d);

TEST(JxrEncoderTransforms, ForwardStepsMatchTheReference) {
  std::mt19937 rng(51);
  using Four = void (*)(int32_t*, int32_t*, int32_t*, int32_t*);
  struct Pair {
    const char* name;
    void (*theirs)(int*, int*, int*, int*);
    Four ours;
  };
  // NOTE: the library's 2 x 2 filter is our four-value edge step, and its
  // four-point edge filter our 2 x 2 step.
  const Pair pairs[] = {{"2x2", strPre2x2, overlapEdge4Forward}, {"four-point", strPre4, overlap2x2Forward}};
  for (int i = 0; i < 20000; ++i) {
    int32_t v[4], ours[4];
    const int32_t range = (i & 1) ? 100000 : 500;
    for (auto& x : v) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    for (const Pair& p : pairs) {
      std::memcpy(ours, v, sizeof v);
      p.theirs(&v[0], &v[1], &v[2], &v[3]);
      p.ours(&ours[0], &ours[1], &ours[2], &ours[3]);
      ASSERT_EQ(std::memcmp(v, ours, sizeof v), 0) << p.name << " case " << i;
    }
    std::memcpy(ours, v, sizeof v);
    strPre2(&v[0], &v[1]);
    overlapRotateForward(&ours[0], &ours[1]);
    ASSERT_EQ(std::memcmp(v, ours, sizeof v), 0) << "rotation case " << i;
  }
}

TEST(JxrEncoderTransforms, ScaledChromaSecondStageMatchesTheReference) {
  // The library halves and transforms four DC values in place; ours takes
  // them in block raster order and leaves DC, horizontal, vertical and
  // diagonal values, which is the library's result on the order 0, 2, 1, 3.
  std::mt19937 rng(52);
  for (int i = 0; i < 20000; ++i) {
    int32_t dc[4], theirs[4];
    const int32_t range = (i & 1) ? 1 << 20 : 300;
    for (auto& x : dc) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    std::memcpy(theirs, dc, sizeof dc);
    strDCT2x2dnEnc(&theirs[0], &theirs[2], &theirs[1], &theirs[3]);
    int32_t ours[4];
    std::memcpy(ours, dc, sizeof dc);
    jxrForwardChroma420Dc(ours, true);
    ASSERT_EQ(ours[0], theirs[0]) << i;
    ASSERT_EQ(ours[1], theirs[2]) << i;
    ASSERT_EQ(ours[2], theirs[1]) << i;
    ASSERT_EQ(ours[3], theirs[3]) << i;
    // YUV422: both halves the same way, then their DCs lifted together.
    int32_t tall[8], upper[4], lower[4];
    for (auto& x : tall) x = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    std::memcpy(upper, tall, sizeof upper);
    std::memcpy(lower, tall + 4, sizeof lower);
    strDCT2x2dnEnc(&upper[0], &upper[2], &upper[1], &upper[3]);
    strDCT2x2dnEnc(&lower[0], &lower[2], &lower[1], &lower[3]);
    jxrForwardChroma422Dc(tall, true);
    const int32_t difference = lower[0] - upper[0];
    EXPECT_EQ(tall[0], upper[0] + ((difference + 1) >> 1));
    EXPECT_EQ(tall[4], difference);
    EXPECT_EQ(tall[1], upper[2]);
    EXPECT_EQ(tall[2], upper[1]);
    EXPECT_EQ(tall[5], lower[2]);
    EXPECT_EQ(tall[6], lower[1]);
    EXPECT_EQ(tall[7], lower[3]);
  }
  // Unscaled, nothing is halved: a flat 2 x 2 of 8 gives DC 16 only.
  int32_t flat[4] = {8, 8, 8, 8};
  jxrForwardChroma420Dc(flat, false);
  EXPECT_EQ(std::vector<int32_t>(flat, flat + 4), (std::vector<int32_t>{16, 0, 0, 0}));
}
#endif

TEST(JxrEncoderTransforms, RegionOverlapFilterIsUndoneUnitByUnit) {
  // Period 4 on samples and full-resolution DC grids, period 2 on the DC
  // grids of subsampled chroma; sizes down to one unit beyond the edges.
  std::mt19937 rng(53);
  const uint32_t sizes[][3] = {{48, 32, 4}, {16, 8, 4}, {8, 8, 4}, {12, 4, 2}, {4, 2, 2}, {6, 8, 2}};
  for (const auto& sz : sizes) {
    const uint32_t w = sz[0], h = sz[1], p = sz[2], stride = w + 3;
    std::vector<int32_t> v(size_t(stride) * h), copy;
    for (auto& x : v) x = int32_t(rng() % 4001) - 2000;
    copy = v;
    jxrOverlapForwardRegion(v.data(), stride, w, h, p);
    EXPECT_NE(v, copy) << w << "x" << h;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = w; x < stride; ++x) ASSERT_EQ(v[size_t(y) * stride + x], copy[size_t(y) * stride + x]);
    // The corners of subsampled chroma grids change as the values beside them.
    if (p == 2) {
      for (uint32_t y : {0u, h - 1})
        for (uint32_t x : {0u, w - 1}) {
          const size_t corner = size_t(y) * stride + x, beside = x == 0 ? corner + 1 : corner - 1;
          EXPECT_EQ(v[corner] - copy[corner], v[beside] - copy[beside]) << w << "x" << h;
        }
    }
    overlapInverseRegion(v.data(), stride, w, h, p);
    EXPECT_EQ(v, copy) << w << "x" << h;
  }
}

struct KindShape {
  uint32_t w, h, bw, bh;
};

KindShape shapeOfKind(JxrComponentKind k) {
  if (k == JxrComponentKind::Chroma420) return {8, 8, 2, 2};
  if (k == JxrComponentKind::Chroma422) return {8, 16, 2, 4};
  return {16, 16, 4, 4};
}

void undoHighpassPredictionOf(int32_t* record, int mode, JxrComponentKind kind) {
  const KindShape s = shapeOfKind(kind);
  const int wide = int(s.bw), high = int(s.bh);
  auto hp = [&](int block, int position) -> int32_t& { return record[16 + 15 * block + position - 1]; };
  if (mode == kJxrPredictLeft) {
    for (int by = 0; by < high; ++by)
      for (int bx = 1; bx < wide; ++bx)
        for (int p : {4, 8, 12}) hp(wide * by + bx, p) += hp(wide * by + bx - 1, p);
  } else if (mode == kJxrPredictTop) {
    for (int by = 1; by < high; ++by)
      for (int bx = 0; bx < wide; ++bx)
        for (int p : {1, 2, 3}) hp(wide * by + bx, p) += hp(wide * (by - 1) + bx, p);
  }
}

// A decoder of one plane's coded macroblocks written from the shared state
// and the decoder's reconstruction routines: it undoes the predictions tile
// by tile, then both transform stages and their overlap filters over the
// whole plane.
struct OverlapPlaneDecoder {
  uint32_t n, internal, cols, rows;
  JxrAdaptiveState dec{};
  std::vector<std::vector<std::array<int32_t, 256>>> coeff;  // [component][macroblock]
  std::vector<std::vector<int32_t>> patterns;                // [component][macroblock]

  OverlapPlaneDecoder(uint32_t n_, uint32_t internal_, uint32_t cols_, uint32_t rows_)
      : n(n_), internal(internal_), cols(cols_), rows(rows_), coeff(n_), patterns(n_) {
    for (uint32_t c = 0; c < n; ++c) {
      coeff[c].resize(size_t(cols) * rows);
      patterns[c].assign(size_t(cols) * rows, -1);
    }
  }

  JxrComponentKind kind(uint32_t c) const {
    if ((internal != 1 && internal != 2) || c == 0 || c > 2) return JxrComponentKind::Full;
    return internal == 1 ? JxrComponentKind::Chroma420 : JxrComponentKind::Chroma422;
  }

  void macroblock(const JxrCodedMacroblock& mb, uint32_t col, uint32_t row, uint32_t firstCol, uint32_t firstRow) {
    const bool hasLeft = col > firstCol, hasTop = row > firstRow;
    const size_t at = size_t(row) * cols + col;
    if (!hasLeft && !hasTop) {
      resetModelBits(dec, kJxrBandHighpass);
      resetCbpPrediction(dec);
    }
    ASSERT_EQ(mb.components.size(), n);
    ASSERT_EQ(mb.highpassModelBits[0], dec.model[kJxrBandHighpass].bits[0]);
    ASSERT_EQ(mb.highpassModelBits[1], dec.model[kJxrBandHighpass].bits[1]);
    int32_t counts[2] = {0, 0};
    std::vector<std::array<int32_t, 256>> values(n);
    for (uint32_t c = 0; c < n; ++c) {
      const JxrCodedComponent& comp = mb.components[c];
      const int32_t left = hasLeft ? patterns[c][at - 1] : -1, top = hasTop ? patterns[c][at - cols] : -1;
      uint32_t pattern;
      if (kind(c) == JxrComponentKind::Chroma420) {
        pattern = predictCbpChroma420(dec, comp.patternDifference, left, top);
      } else if (kind(c) == JxrComponentKind::Chroma422) {
        pattern = predictCbpChroma422(dec, comp.patternDifference, left, top);
      } else {
        pattern = predictCbpFull(dec, comp.patternDifference, int(c), left, top);
      }
      ASSERT_EQ(pattern, comp.pattern) << col << "," << row << " c" << c;
      patterns[c][at] = int32_t(pattern);
      int32_t nonZero = 0;
      ASSERT_EQ(jxrBlockPattern(comp.values, mb.highpassModelBits[c == 0 ? 0 : 1], &nonZero, kind(c)), pattern);
      counts[c == 0 ? 0 : 1] += nonZero;
      std::copy(comp.values, comp.values + 256, values[c].begin());
      undoHighpassPredictionOf(values[c].data(), mb.highpassMode, kind(c));
    }
    ASSERT_EQ(updateModelBits(dec, counts, kJxrBandHighpass, internal, n), 0);
    // DC and lowpass through the decoder's routine; it adds the DC alone to
    // subsampled chroma, whose lowpass prediction is added here.
    JxrPredictorNeighbours nb[16];
    int32_t* records[16];
    for (uint32_t c = 0; c < n; ++c) {
      nb[c].left = hasLeft ? coeff[c][at - 1].data() : nullptr;
      nb[c].top = hasTop ? coeff[c][at - cols].data() : nullptr;
      nb[c].topLeft = hasLeft && hasTop ? coeff[c][at - cols - 1].data() : nullptr;
      records[c] = values[c].data();
    }
    const int32_t mode = jxrRestoreDcLowpass(records, nb, internal, n, true, true);
    ASSERT_EQ(mode, mb.dcMode);
    for (uint32_t c = 1; c < n && c < 3; ++c) {
      int32_t* r = records[c];
      if (kind(c) == JxrComponentKind::Chroma420) {
        if (mode == kJxrDcFromLeft) r[2] += nb[c].left[2];
        if (mode == kJxrDcFromTop) r[1] += nb[c].top[1];
      } else if (kind(c) == JxrComponentKind::Chroma422) {
        if (mode == kJxrDcFromLeft)
          for (int i : {2, 4, 6}) r[i] += nb[c].left[i];
        if (mode == kJxrDcFromTop) {
          // The lower half follows the upper one, itself the upper neighbour's lower half.
          r[1] += nb[c].top[5];
          r[5] += r[1];
          r[4] += nb[c].top[4];
        }
      }
    }
    for (uint32_t c = 0; c < n; ++c) coeff[c][at] = values[c];
  }

  // Component c at its own resolution, padded size; `regions` lists the
  // overlap regions in macroblocks {x, y, w, h}.
  // `quantizer` is the component's quantiser byte (unscaled steps).
  std::vector<int32_t> plane(uint32_t c, uint32_t overlap, const std::vector<std::array<uint32_t, 4>>& regions,
                             uint32_t quantizer = 0) {
    const KindShape s = shapeOfKind(kind(c));
    const uint32_t blocks = s.bw * s.bh, gw = cols * s.bw, pw = cols * s.w;
    std::vector<int32_t> grid(size_t(gw) * rows * s.bh), out(size_t(pw) * rows * s.h);
    const int luma = c == 0 ? 1 : 0;
    for (auto& record : coeff[c])
      jxrDequantizeMacroblock(record.data(), quantizerStep(quantizer, luma, false),
                              quantizerStep(quantizer, luma, false), quantizerStep(quantizer, 1, false));
    for (uint32_t my = 0; my < rows; ++my)
      for (uint32_t mx = 0; mx < cols; ++mx) {
        const auto& v = coeff[c][size_t(my) * cols + mx];
        int32_t dc[16];
        std::copy(v.begin(), v.begin() + blocks, dc);
        if (kind(c) == JxrComponentKind::Full) {
          coreTransform4x4Inverse(dc);
        } else if (kind(c) == JxrComponentKind::Chroma420) {
          hadamard2x2(&dc[0], &dc[1], &dc[2], &dc[3]);
          swapValues(&dc[1], &dc[2]);
        } else {
          liftPairInverse(&dc[0], &dc[4]);
          hadamard2x2(&dc[0], &dc[1], &dc[2], &dc[3]);
          hadamard2x2(&dc[4], &dc[5], &dc[6], &dc[7]);
          swapValues(&dc[1], &dc[2]);
          swapValues(&dc[5], &dc[6]);
        }
        for (uint32_t b = 0; b < blocks; ++b) grid[size_t(my * s.bh + b / s.bw) * gw + mx * s.bw + b % s.bw] = dc[b];
      }
    if (overlap == 2) {
      for (const auto& r : regions)
        overlapInverseRegion(&grid[size_t(r[1] * s.bh) * gw + r[0] * s.bw], gw, r[2] * s.bw, r[3] * s.bh,
                             kind(c) == JxrComponentKind::Full ? 4 : 2);
    }
    for (uint32_t my = 0; my < rows; ++my)
      for (uint32_t mx = 0; mx < cols; ++mx)
        for (uint32_t b = 0; b < blocks; ++b) {
          const uint32_t bx = mx * s.bw + b % s.bw, by = my * s.bh + b / s.bw;
          int32_t block[16];
          block[0] = grid[size_t(by) * gw + bx];
          const auto& v = coeff[c][size_t(my) * cols + mx];
          std::copy(v.begin() + 16 + 15 * b, v.begin() + 31 + 15 * b, block + 1);
          coreTransform4x4Inverse(block);
          for (uint32_t i = 0; i < 16; ++i) out[size_t(4 * by + i / 4) * pw + 4 * bx + i % 4] = block[i];
        }
    if (overlap >= 1) {
      for (const auto& r : regions)
        overlapInverseRegion(&out[size_t(r[1] * s.h) * pw + r[0] * s.w], pw, r[2] * s.w, r[3] * s.h, 4);
    }
    return out;
  }
};

struct OverlapCase {
  const char* name;
  uint32_t internal;  // 0 grey, 1 YUV420, 2 YUV422, 3 YUV444 (from RGB)
  uint32_t overlap;
  uint32_t w, h;
  uint32_t tileColumns, tileRows;  // the first column 2 macroblocks wide
  bool hard;
  bool alpha = false;
  uint32_t top = 0, left = 0;    // margins; w and h count them (the source covers them)
  uint32_t chromaQuantizer = 0;  // components 1 and 2 quantised with this byte, luma lossless
  uint32_t rowHeight = 1;        // of every tile row but the last
};

class JxrOverlapPipelineTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(JxrOverlapPipelineTest, PlanesDecodeBack) {
  const OverlapCase& oc = GetParam();
  const uint32_t n = oc.internal == 0 ? 1 : 3, values = n + (oc.alpha ? 1 : 0);
  SourcePixels src{oc.w, oc.h, values, std::vector<int32_t>(size_t(oc.w) * oc.h * values)};
  std::mt19937 rng(oc.internal * 10 + oc.overlap);
  for (uint32_t y = 0; y < oc.h; ++y)
    for (uint32_t x = 0; x < oc.w; ++x)
      for (uint32_t c = 0; c < values; ++c) {
        const uint32_t kind = (x / 8 + y / 8 + c) % 3;
        src.values[values * (size_t(y) * oc.w + x) + c] = kind == 0   ? int32_t((x * 13 + y * 5 + c * 70) % 256)
                                                          : kind == 1 ? int32_t(rng() % 256)
                                                                      : int32_t(c * 60);
      }
  // With margins the source callback fills them too: the encoder pads only
  // right of and below the image.
  uint8_t window[5] = {1, uint8_t(oc.top), uint8_t(oc.left), uint8_t((16 - oc.h % 16) % 16),
                       uint8_t((16 - oc.w % 16) % 16)};
  if (oc.top == 0 && oc.left == 0) window[0] = 0;
  ImagePtr image(JxrImage::createForEncoding(oc.w - oc.left, oc.h - oc.top, window));
  ASSERT_TRUE(image);
  image->setInternalColorFormat(oc.internal, n);
  image->setExternalColorFormat(oc.internal == 0 ? 0 : 7);
  image->setOutputBitDepth(1);
  image->setOverlapMode(oc.overlap);
  image->setHardTiling(oc.hard ? 1 : 0);
  image->setAlphaPlane(oc.alpha ? 1 : 0);
  image->setTileColumns(oc.tileColumns);
  image->setTileRows(oc.tileRows);
  std::vector<uint32_t> columnTable(2 * oc.tileColumns, 0), rowTable(2 * oc.tileRows, 0);
  if (oc.tileColumns > 1) columnTable[0] = 2;
  for (uint32_t i = 0; i + 1 < oc.tileRows; ++i) rowTable[i] = oc.rowHeight;
  image->setTileColumnWidths(columnTable.data());
  image->setTileRowHeights(rowTable.data());
  if (oc.chromaQuantizer != 0) {
    const uint8_t bytes[3] = {0, uint8_t(oc.chromaQuantizer), uint8_t(oc.chromaQuantizer)};
    image->setQuantizers(bytes);
  } else {
    image->setLosslessQuantizers();
  }
  image->setUserData(&src);
  image->setSourceCallback(&fillMacroblock);
  JxrEncoderLayout layout;
  ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0);
  EXPECT_EQ(layout.tiled(), oc.tileColumns * oc.tileRows > 1);
  EXPECT_EQ(layout.marginLeft, oc.left);
  // Without scaling the round trip is exact: the halving of scaled chroma
  // DC values drops their low bit (checked on its own against the reference).
  layout.scaled = false;
  JxrImage* alpha = nullptr;
  if (oc.alpha) {
    alpha = test::greyAlphaState(*image);
    ASSERT_NE(alpha, nullptr);
  }
  JxrEncoderRows rows(*image, layout, alpha);
  ASSERT_EQ(image->error(), 0);
  const uint32_t cols = layout.paddedWidth / 16, mbRows = layout.paddedHeight / 16;
  OverlapPlaneDecoder decoder(n, oc.internal, cols, mbRows), alphaDecoder(1, 0, cols, mbRows);
  std::vector<std::array<uint32_t, 4>> regions;
  std::vector<JxrCodedMacroblock> out, alphaOut;
  for (uint32_t tr = 0; tr < layout.rowStarts.size(); ++tr)
    for (uint32_t tc = 0; tc < layout.columnStarts.size(); ++tc) {
      const uint32_t x0 = layout.columnStarts[tc], y0 = layout.rowStarts[tr];
      regions.push_back({x0, y0, layout.columnWidths[tc], layout.rowHeights[tr]});
      // Every tile twice, as the packets of the frequency order run it: the
      // second run gives the same macroblocks.
      std::vector<std::vector<JxrCodedMacroblock>> first;
      for (int pass = 0; pass < 2; ++pass)
        for (uint32_t r = 0; r < layout.rowHeights[tr]; ++r) {
          ASSERT_EQ(rows.processMacroblockRow(tc, tr, r, &out, &alphaOut), 0);
          if (pass == 1) {
            for (uint32_t i = 0; i < out.size(); ++i)
              for (uint32_t c = 0; c < n; ++c)
                ASSERT_EQ(std::memcmp(out[i].components[c].values, first[r][i].components[c].values, 1024), 0);
            continue;
          }
          first.push_back(out);
          for (uint32_t i = 0; i < out.size(); ++i) {
            decoder.macroblock(out[i], x0 + i, y0 + r, x0, y0);
            if (oc.alpha) alphaDecoder.macroblock(alphaOut[i], x0 + i, y0 + r, x0, y0);
            if (HasFatalFailure()) return;
          }
        }
    }
  if (!oc.hard || oc.overlap == 0) regions = {{0, 0, cols, mbRows}};
  // What the encoder should have transformed: offset samples, RGB as YUV,
  // padded by repetition, chroma halved across (and down for YUV420).
  const uint32_t pw = layout.paddedWidth, ph = layout.paddedHeight;
  std::vector<std::vector<int32_t>> expected(values, std::vector<int32_t>(size_t(pw) * ph));
  for (uint32_t y = 0; y < ph; ++y)
    for (uint32_t x = 0; x < pw; ++x) {
      const int32_t* p = &src.values[values * (size_t(std::min(y, oc.h - 1)) * oc.w + std::min(x, oc.w - 1))];
      int32_t v[4];
      for (uint32_t c = 0; c < values; ++c) v[c] = p[c] - 128;
      if (n == 3) rgbToYuv(&v[0], &v[1], &v[2]);
      for (uint32_t c = 0; c < values; ++c) expected[c][size_t(y) * pw + x] = v[c];
    }
  for (uint32_t c = 1; c < 3 && (oc.internal == 1 || oc.internal == 2); ++c) {
    std::vector<int32_t> across(size_t(pw / 2) * ph);
    for (uint32_t y = 0; y < ph; ++y)
      downsampleChromaHorizontally(&expected[c][size_t(y) * pw], pw, &across[size_t(y) * pw / 2]);
    expected[c] = across;
    if (oc.internal == 1) {
      std::vector<int32_t> column(ph), down(ph / 2), both(size_t(pw / 2) * ph / 2);
      for (uint32_t x = 0; x < pw / 2; ++x) {
        for (uint32_t y = 0; y < ph; ++y) column[y] = across[size_t(y) * pw / 2 + x];
        downsampleChromaHorizontally(column.data(), ph, down.data());
        for (uint32_t y = 0; y < ph / 2; ++y) both[size_t(y) * pw / 2 + x] = down[y];
      }
      expected[c] = both;
    }
  }
  for (uint32_t c = 0; c < values; ++c) {
    const uint32_t q = c == 1 || c == 2 ? oc.chromaQuantizer : 0;
    const std::vector<int32_t> got =
        c < n ? decoder.plane(c, oc.overlap, regions, q) : alphaDecoder.plane(0, oc.overlap, regions);
    ASSERT_EQ(got.size(), expected[c].size()) << c;
    if (q == 0) {
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[c][i]) << "component " << c << " at " << i;
      continue;
    }
    // Quantised chroma comes back near its source, and not exactly.
    const int32_t step = quantizerStep(q, 0, false);
    int64_t sum = 0, worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int64_t e = std::abs(int64_t(got[i]) - expected[c][i]);
      sum += e, worst = std::max(worst, e);
    }
    EXPECT_GT(worst, 0) << c;
    EXPECT_LE(worst, 2 * step) << c;
    EXPECT_LT(double(sum) / double(got.size()), step / 2.0) << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, JxrOverlapPipelineTest,
    ::testing::Values(OverlapCase{"GreyOverlapOne", 0, 1, 37, 21, 1, 1, false},
                      OverlapCase{"GreyOverlapTwo", 0, 2, 37, 21, 1, 1, false},
                      OverlapCase{"Rgb444OverlapOneSoftTiles", 3, 1, 72, 56, 2, 2, false},
                      OverlapCase{"Rgb444OverlapTwoHardTiles", 3, 2, 72, 56, 2, 2, true},
                      OverlapCase{"Yuv420NoOverlap", 1, 0, 40, 24, 1, 1, false},
                      OverlapCase{"Yuv420OverlapOne", 1, 1, 40, 24, 1, 1, false},
                      OverlapCase{"Yuv420OverlapTwoHardTiles", 1, 2, 72, 56, 2, 2, true},
                      OverlapCase{"Yuv420OverlapTwoSoftTiles", 1, 2, 72, 56, 2, 2, false},
                      OverlapCase{"Yuv422NoOverlap", 2, 0, 40, 24, 1, 1, false},
                      OverlapCase{"Yuv422OverlapTwo", 2, 2, 48, 40, 1, 1, false},
                      OverlapCase{"Yuv422OverlapOneSoftTiles", 2, 1, 72, 56, 2, 2, false},
                      OverlapCase{"RgbAlphaOverlapTwoSoftTiles", 3, 2, 72, 56, 2, 2, false, true},
                      OverlapCase{"Yuv420AlphaOverlapOne", 1, 1, 40, 40, 1, 1, false, true},
                      OverlapCase{"Rgb444WindowOverlapTwo", 3, 2, 43, 37, 1, 1, false, false, 6, 4},
                      OverlapCase{"Yuv420WindowOverlapTwo", 1, 2, 50, 36, 1, 1, false, false, 4, 2},
                      OverlapCase{"Yuv420OverlapTwoThreeTileRows", 1, 2, 40, 88, 1, 3, false, false, 0, 0, 0, 2},
                      OverlapCase{"Yuv422OverlapOneThreeHardTileRows", 2, 1, 40, 88, 1, 3, true, false, 0, 0, 0, 2},
                      OverlapCase{"Rgb444QuantisedChroma", 3, 1, 48, 40, 1, 1, false, false, 0, 0, 40},
                      OverlapCase{"Yuv422QuantisedChroma", 2, 2, 48, 40, 1, 1, false, false, 0, 0, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Tile packet framing -----------------------------------------------------------------

// Stands in for the macroblock coders: one byte per macroblock, its DC mode
// and highpass mode, so the framing can be checked byte by byte.
int32_t stubMacroblockWriter(JxrImage&, JxrBitWriter& w, JxrBitWriter* flexbits, const JxrCodedMacroblock& mb,
                             JxrPacketBand band, uint32_t, uint32_t) {
  if (band == JxrPacketBand::Spatial) {
    w.putByte(uint8_t(mb.dcMode << 4 | mb.highpassMode));
  } else {
    w.putByte(uint8_t(0xB0 | int(band)));  // one byte per band packet
    if (flexbits) flexbits->putByte(0xF0);
  }
  return 0;
}

// A grey image from `src`, lossless, fed by fillMacroblock; `settings` adds
// what a case varies (before the quantisers, which depend on the bands).
template <class Settings>
ImagePtr stubGreyImage(SourcePixels& src, Settings settings) {
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(src.w, src.h, window));
  if (!image) return image;
  image->setInternalColorFormat(0, 1);
  image->setOutputBitDepth(1);
  settings(*image);
  image->setLosslessQuantizers();
  image->setUserData(&src);
  image->setSourceCallback(&fillMacroblock);
  return image;
}

// Encodes `image` through the stub coders into a fresh file; `out` gets the
// bytes the encode appended after the file header.
::testing::AssertionResult stubEncode(JxrImage& image, Bytes* out) {
  JxrContainer* container = JxrContainer::create();
  if (!container) return ::testing::AssertionFailure() << "no container";
  container->beginFile();
  const int32_t before = container->stream().size();
  const int32_t rc = jxrEncodeWith(image, *container, &stubMacroblockWriter);
  const JxrBitWriter& stream = container->stream();
  out->assign(stream.bytes() + before, stream.bytes() + stream.size());
  JxrContainer::release(container);
  if (rc != 0) return ::testing::AssertionFailure() << "encode returned " << rc;
  return ::testing::AssertionSuccess();
}


// Reads an index table of `count` two-byte entries at `*at`: its 00 01 start
// code, then the entries; `*at` moves past them.
::testing::AssertionResult readIndexTable(const Bytes& cs, uint32_t count, size_t* at, std::vector<uint32_t>* entries) {
  if (*at + 2 + 2 * size_t(count) > cs.size()) return ::testing::AssertionFailure() << "index table cut short";
  if (cs[*at] != 0x00 || cs[*at + 1] != 0x01) return ::testing::AssertionFailure() << "no index table start code";
  *at += 2;
  entries->clear();
  for (uint32_t i = 0; i < count; ++i, *at += 2) entries->push_back(uint32_t(cs[*at]) << 8 | cs[*at + 1]);
  return ::testing::AssertionSuccess();
}

TEST(JxrEncoder, SpatialTileFramingAndAppend) {
  SourcePixels src{40, 20, 1, std::vector<int32_t>(40 * 20, 77)};
  ImagePtr image = stubGreyImage(src, [](JxrImage& i) {
    i.setProfile(111);
    i.setLevel(255);
    i.setTrimFlexBits(5);
  });
  ASSERT_TRUE(image);
  Bytes written;
  ASSERT_TRUE(stubEncode(*image, &written));
  // Headers, then 00 00 01 00, TRIM_FLEXBITS 5 in four bits, and one byte per
  // macroblock (3 x 2) shifted by those four bits, padded with zeros.
  JxrEncoderLayout layout;
  JxrBitWriter headers;
  ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0);
  ASSERT_EQ(jxrWriteCodestreamHeaders(*image, layout, headers), 0);
  headers.flushAligned();
  const size_t h = size_t(headers.size());
  ASSERT_EQ(written.size(), h + 4 + 7);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + ptrdiff_t(h)), Bytes(headers.bytes(), headers.bytes() + h));
  EXPECT_EQ(Bytes(written.begin() + ptrdiff_t(h), written.begin() + ptrdiff_t(h) + 4), (Bytes{0, 0, 1, 0}));
  EXPECT_EQ(written[h + 4] >> 4, 5);
  // A flat image: the first macroblock predicts nothing, the rest of the
  // first row from the left, the first column from the top, the others from both.
  EXPECT_EQ(uint8_t(written[h + 4] << 4 | written[h + 5] >> 4), (kJxrPredictNone << 4) | kJxrPredictNone);
  EXPECT_EQ(uint8_t(written[h + 5] << 4 | written[h + 6] >> 4), (kJxrPredictLeft << 4) | kJxrPredictNone);
  EXPECT_EQ(uint8_t(written[h + 7] << 4 | written[h + 8] >> 4), (kJxrPredictTop << 4) | kJxrPredictNone);
  EXPECT_EQ(uint8_t(written[h + 8] << 4 | written[h + 9] >> 4), (kJxrPredictBoth << 4) | kJxrPredictNone);
  EXPECT_EQ(written.back() & 0x0F, 0);
}

TEST(JxrEncoder, TiledSpatialPacketsAndTheirIndexTable) {
  // 80 x 48 grey, tiles of 2 and 3 macroblock columns and 1 and 2 rows.
  SourcePixels src{80, 48, 1, std::vector<int32_t>(80 * 48, 50)};
  std::vector<uint32_t> columns = {2, 0, 0, 0}, rowsTable = {1, 0, 0, 0};
  ImagePtr image = stubGreyImage(src, [&](JxrImage& i) {
    i.setProfile(111);
    i.setLevel(255);
    i.setTileColumns(2);
    i.setTileRows(2);
    i.setTileColumnWidths(columns.data());
    i.setTileRowHeights(rowsTable.data());
  });
  ASSERT_TRUE(image);
  Bytes cs;
  ASSERT_TRUE(stubEncode(*image, &cs));
  // Headers up to the plane header, then 00 01 and four two-byte entries,
  // 00 04 and the profile record; then the packets.
  JxrEncoderLayout layout;
  Bytes headers;
  ASSERT_TRUE(imageAndPlaneHeaders(*image, &layout, &headers));
  ASSERT_TRUE(layout.indexTablePresent());
  size_t at = headers.size();
  ASSERT_EQ(Bytes(cs.begin(), cs.begin() + ptrdiff_t(at)), headers);
  std::vector<uint32_t> entries;
  ASSERT_TRUE(readIndexTable(cs, 4, &at, &entries));
  EXPECT_EQ(Bytes(cs.begin() + ptrdiff_t(at), cs.begin() + ptrdiff_t(at) + 6), (Bytes{0, 4, 111, 255, 0, 1}));
  at += 6;
  // Tile (column, row) macroblocks: 2 x 1, 3 x 1, 2 x 2, 3 x 2; one stub byte each.
  const uint32_t macroblocks[4] = {2, 3, 4, 6};
  uint32_t expected = 0;
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(entries[t], expected) << t;
    const size_t p = at + entries[t];
    ASSERT_LE(p + 4 + macroblocks[t], cs.size());
    EXPECT_EQ(Bytes(cs.begin() + ptrdiff_t(p), cs.begin() + ptrdiff_t(p) + 4), (Bytes{0, 0, 1, 0})) << t;
    // Every tile starts afresh: its first macroblock predicts nothing.
    EXPECT_EQ(cs[p + 4], (kJxrPredictNone << 4) | kJxrPredictNone) << t;
    if (macroblocks[t] > 1) {
      EXPECT_EQ(cs[p + 5] >> 4, kJxrPredictLeft) << t;
    }
    expected += 4 + macroblocks[t];
  }
  EXPECT_EQ(at + expected, cs.size());
}

struct FrequencyCase {
  uint32_t bands;
  uint32_t packetsPerTile;
};

TEST(JxrEncoder, FrequencyOrderPacketsPerBandAndTheirIndexTable) {
  for (const FrequencyCase& fc : {FrequencyCase{0, 4}, FrequencyCase{1, 3}, FrequencyCase{2, 2}, FrequencyCase{3, 1}}) {
    SCOPED_TRACE(fc.bands);
    // 48 x 16 grey in two tile columns (2 and 1 macroblocks).
    SourcePixels src{48, 16, 1, std::vector<int32_t>(48 * 16, 9)};
    std::vector<uint32_t> columns = {2, 0, 0, 0}, rowsTable = {0, 0};
    ImagePtr image = stubGreyImage(src, [&](JxrImage& i) {
      i.setBandsPresent(fc.bands);
      i.setFrequencyMode(1);
      i.setTrimFlexBits(fc.bands == 0 ? 6 : 0);
      i.setTileColumns(2);
      i.setTileColumnWidths(columns.data());
      i.setTileRowHeights(rowsTable.data());
    });
    ASSERT_TRUE(image);
    Bytes cs;
    ASSERT_TRUE(stubEncode(*image, &cs));
    JxrEncoderLayout layout;
    Bytes headers;
    ASSERT_TRUE(imageAndPlaneHeaders(*image, &layout, &headers));
    size_t at = headers.size();
    const uint32_t packets = 2 * fc.packetsPerTile;
    std::vector<uint32_t> entries;
    ASSERT_TRUE(readIndexTable(cs, packets, &at, &entries));
    at += 6;  // SUBSEQUENT_BYTES and the profile record
    const uint32_t macroblocks[2] = {2, 1};
    for (uint32_t p = 0; p < packets; ++p) {
      const size_t start = at + entries[p];
      ASSERT_LE(start + 4, cs.size());
      EXPECT_EQ(Bytes(cs.begin() + ptrdiff_t(start), cs.begin() + ptrdiff_t(start) + 4), (Bytes{0, 0, 1, 0})) << p;
      const uint32_t tile = p / fc.packetsPerTile, kind = p % fc.packetsPerTile;
      const size_t end = p + 1 < packets ? at + entries[p + 1] : cs.size();
      if (kind < 3) {
        // DC, lowpass, highpass: one stub byte per macroblock naming the band.
        ASSERT_EQ(end - start, 4 + macroblocks[tile]) << p;
        EXPECT_EQ(cs[start + 4], 0xB0 | (kind + 1)) << p;
      } else {
        // Flexbits: the trim in four bits, then the refinement bytes.
        ASSERT_EQ(end - start, 4 + macroblocks[tile] + 1) << p;
        EXPECT_EQ(cs[start + 4], 0x6F);
      }
    }
  }
}

TEST(JxrEncoder, EveryPipelineSettingRunsThroughThePackets) {
  // Colour, subsampled chroma, overlap, both tilings and orders through the
  // whole encode: every packet begins where its index entry says.
  struct Case {
    uint32_t internal, overlap, frequency, alpha;
    bool hard;
  };
  const Case cases[] = {{1, 2, 1, 0, false}, {2, 1, 0, 0, true}, {3, 2, 1, 1, false}, {1, 1, 0, 1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.internal * 100 + k.overlap * 10 + k.frequency);
    const uint32_t values = 3 + k.alpha;
    SourcePixels src{72, 40, values, std::vector<int32_t>(72 * 40 * size_t(values))};
    std::mt19937 rng(k.internal);
    for (auto& v : src.values) v = int32_t(rng() % 256);
    std::vector<uint32_t> columns = {2, 0, 0, 0}, rowsTable = {1, 0, 0, 0};
    ImagePtr image = stubGreyImage(src, [&](JxrImage& i) {
      i.setInternalColorFormat(k.internal, 3);
      i.setExternalColorFormat(7);
      i.setOverlapMode(k.overlap);
      i.setHardTiling(k.hard ? 1 : 0);
      i.setFrequencyMode(k.frequency);
      i.setAlphaPlane(k.alpha);
      i.setTileColumns(2);
      i.setTileRows(2);
      i.setTileColumnWidths(columns.data());
      i.setTileRowHeights(rowsTable.data());
    });
    ASSERT_TRUE(image);
    Bytes cs;
    ASSERT_TRUE(stubEncode(*image, &cs));
    JxrEncoderLayout layout;
    Bytes headers;
    ASSERT_TRUE(imageAndPlaneHeaders(*image, &layout, &headers));
    size_t at = headers.size();
    const uint32_t packets = 4 * (k.frequency ? 4 : 1);
    std::vector<uint32_t> entries;
    ASSERT_TRUE(readIndexTable(cs, packets, &at, &entries));
    at += 6;  // SUBSEQUENT_BYTES and the profile record
    for (uint32_t p = 0; p < packets; ++p) {
      const size_t start = at + entries[p];
      ASSERT_LE(start + 4, cs.size());
      EXPECT_EQ(Bytes(cs.begin() + ptrdiff_t(start), cs.begin() + ptrdiff_t(start) + 4), (Bytes{0, 0, 1, 0})) << p;
    }
  }
}

TEST(JxrEncoder, AlphaPlaneMacroblocksFollowTheImagePlanes) {
  // Grey with alpha, 32 x 16: per macroblock the image plane's byte, then the
  // alpha plane's, written through the alpha state.
  SourcePixels src{32, 16, 2, std::vector<int32_t>(32 * 16 * 2, 200)};
  ImagePtr image = stubGreyImage(src, [](JxrImage& i) { i.setAlphaPlane(1); });
  ASSERT_TRUE(image);
  static std::vector<JxrImage*> planes;
  planes.clear();
  auto recorder = [](JxrImage& plane, JxrBitWriter& w, JxrBitWriter*, const JxrCodedMacroblock& mb, JxrPacketBand,
                     uint32_t, uint32_t) -> int32_t {
    planes.push_back(&plane);
    w.putByte(uint8_t(mb.dcMode));
    return 0;
  };
  JxrContainer* container = JxrContainer::create();
  ASSERT_NE(container, nullptr);
  container->beginFile();
  ASSERT_EQ(jxrEncodeWith(*image, *container, recorder), 0);
  JxrContainer::release(container);
  ASSERT_EQ(planes.size(), 4u);
  EXPECT_EQ(planes[0], image.get());
  EXPECT_EQ(planes[1], image->alphaState());
  EXPECT_EQ(planes[2], image.get());
  EXPECT_EQ(planes[3], image->alphaState());
  EXPECT_EQ(image->alphaState()->componentCount(), 1u);
}

TEST(JxrEncoder, AnAppendThatFailsIsAnError) {
  // A container whose stream holds a parsed file is read-only: the append
  // writes nothing, and the encode must say so.
  SourcePixels src{16, 16, 1, std::vector<int32_t>(256, 3)};
  ImagePtr image = stubGreyImage(src, [](JxrImage&) {});
  ASSERT_TRUE(image);
  const Bytes file = test::ifdFile({{0xBC01, 1, 16, 0, test::pixelFormatGuid(0x08)}});
  JxrContainer* container = JxrContainer::create();
  ASSERT_NE(container, nullptr);
  (void)container->parse(file.data(), int32_t(file.size()));
  const int32_t before = container->stream().size();
  EXPECT_EQ(jxrEncodeWith(*image, *container, &stubMacroblockWriter), kJxrNoMemory);
  EXPECT_EQ(image->error(), kJxrNoMemory);
  EXPECT_EQ(container->stream().size(), before);
  JxrContainer::release(container);
  // Without macroblock coders the plain encode fails.
  uint8_t window[5] = {};
  ImagePtr other(JxrImage::createForEncoding(16, 16, window));
  JxrContainer* c2 = JxrContainer::create();
  EXPECT_NE(other->encode(*c2), 0);
  JxrContainer::release(c2);
}

// An image encodes once: a second encode answers -5 and leaves what the
// first wrote as it was, in either packet order.
TEST(JxrEncoder, ASecondEncodeIsRefusedAndAppendsNothing) {
  struct Case {
    uint32_t internalFormat, frequency, tileColumns, tileRows, alpha;
    uint32_t entries;  // tiles, times four packets in frequency order
  };
  for (const Case& k : {Case{0, 0, 1, 1, 0, 1}, Case{3, 1, 2, 2, 0, 16}, Case{3, 0, 2, 1, 1, 2}}) {
    EncoderSettings s;
    s.width = 48, s.height = 32;
    s.internalFormat = k.internalFormat;
    s.frequency = k.frequency;
    s.tileColumns = k.tileColumns, s.tileRows = k.tileRows;
    s.alpha = k.alpha;
    TileArrays arrays;
    ImagePtr image = configure(s, &arrays);
    ASSERT_NE(image, nullptr);
    const uint32_t n = (k.internalFormat == 0 ? 1 : 3) + k.alpha;
    SourcePixels src{s.width, s.height, n, std::vector<int32_t>(size_t(s.width) * s.height * n)};
    for (size_t i = 0; i < src.values.size(); ++i) src.values[i] = int32_t(i * 7 % 251);
    image->setUserData(&src);
    image->setSourceCallback(&fillMacroblock);
    test::ContainerPtr container(JxrContainer::create());
    ASSERT_NE(container, nullptr);
    container->beginFile();
    ASSERT_EQ(image->encode(*container), 0) << "case " << k.entries;
    EXPECT_EQ(image->indexEntryCount(), k.entries);
    if (k.frequency) {
      // The packet starts the table carries, from the first tile byte on.
      EXPECT_EQ(image->indexEntry(0), 0u);
      for (uint32_t i = 1; i < k.entries; ++i) EXPECT_GT(image->indexEntry(i), image->indexEntry(i - 1)) << i;
    }
    const JxrBitWriter& stream = container->stream();
    const Bytes first(stream.bytes(), stream.bytes() + stream.size());
    EXPECT_EQ(image->encode(*container), kJxrMalformed) << "case " << k.entries;
    EXPECT_EQ(image->error(), kJxrMalformed);
    EXPECT_EQ(Bytes(stream.bytes(), stream.bytes() + stream.size()), first) << "case " << k.entries;
  }
}



// Colour files: the encoder's colour conversion, chroma halving, the chroma
// second stage and its overlap forms (corners included) in every overlap
// mode give the reference encoder's codestream for files of every chroma
// format with every band: lossless and quantised, with trimmed and left-out
// flexbits; in the frequency order and with tiles as well (grey files and
// colour with an alpha image plane too), framed as our encoder frames
// packets, and the reference decoder reads ours.
TEST(JxrEncoder, ColourFilesAreTheReferenceEncoders) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  struct ColourCase {
    uint32_t internal, overlap, bands, quantizer = 0, trim = 0;
    bool steps = false;      // the grey steps picture below, else the noisy one
    bool frequency = false;  // else the spatial order
    // Macroblock columns of the first tile column and rows of the first tile
    // row (the rest form the second); 0: one tile that way.
    uint32_t firstColumns = 0, firstRows = 0;
    bool alpha = false;  // an alpha image plane, quantised as the colour
  };
  std::vector<ColourCase> cases;
  for (uint32_t internal : {1u, 2u, 3u})
    for (uint32_t overlap : {0u, 1u, 2u}) cases.push_back({internal, overlap, 3});
  // Lowpass of subsampled chroma: its pattern, interleaved levels, model bits
  // and prediction, lossless and quantised.
  for (uint32_t internal : {1u, 2u}) {
    for (uint32_t overlap : {0u, 1u, 2u}) cases.push_back({internal, overlap, 2});
    cases.push_back({internal, 1, 2, 6});
    cases.push_back({internal, 0, 2, 0, 0, true});
    // Every band: the joint highpass pattern with the chroma blocks under
    // each group, chroma blocks in plain order, and the highpass mode.
    for (uint32_t overlap : {0u, 1u, 2u}) cases.push_back({internal, overlap, 0});
    cases.push_back({internal, 1, 0, 4});
    cases.push_back({internal, 0, 1});
    cases.push_back({internal, 2, 0, 3, 2});
  }
  cases.insert(cases.end(), {{3, 0, 0}, {3, 1, 0}, {3, 2, 0}, {3, 0, 0, 20}, {3, 1, 0, 6}, {3, 2, 2},
                             {3, 1, 1}, {3, 0, 0, 10, 3}, {3, 2, 0, 4, 2}});
  // Frequency order (every band set, flexbits trimmed), tiles in both orders,
  // and chroma of every format in tiles, over the 3 x 2 macroblocks.
  for (uint32_t bands : {0u, 1u, 2u, 3u}) cases.push_back({3, 1, bands, 0, 0, false, true});
  cases.insert(cases.end(), {{3, 2, 0, 6, 2, false, true},
                             {3, 0, 0, 0, 0, false, false, 2, 1},
                             {3, 1, 1, 0, 0, false, true, 1, 1},
                             {3, 2, 0, 10, 3, false, true, 2, 0},
                             {3, 2, 2, 0, 0, false, false, 1, 1},
                             {1, 1, 2, 0, 0, false, true, 1, 1},
                             {2, 2, 3, 0, 0, false, false, 2, 1},
                             {2, 0, 2, 6, 0, false, true, 2, 1},
                             {1, 1, 0, 0, 0, false, true, 1, 1},
                             {2, 2, 1, 4, 0, false, false, 2, 1},
                             {2, 0, 0, 3, 2, false, true, 0, 1}});
  // A flat grey macroblock, then grey ones whose 4x4 blocks step: lowpass in
  // luma alone, so the lowpass pattern counters reach 4 and 0 at the fourth.
  cases.insert(cases.end(), {{3, 0, 2, 0, 0, true}, {3, 0, 0, 0, 0, true}});
  // An alpha image plane beside the colour: its packets' data is the
  // reference's in the frequency order and in tiles too, its flexbits
  // trimmed as the colour's.
  cases.insert(cases.end(), {{3, 1, 0, 0, 0, false, true, 0, 0, true},
                             {3, 2, 0, 6, 2, false, true, 0, 0, true},
                             {1, 1, 0, 4, 0, false, false, 1, 1, true},
                             {3, 0, 0, 10, 3, false, false, 0, 0, true},
                             {2, 1, 1, 0, 0, false, true, 2, 0, true}});
  // Grey (internal format 0) in the frequency order and in tiles.
  const size_t firstGrey = cases.size();
  cases.insert(cases.end(), {{0, 1, 0, 0, 0, false, true},
                             {0, 0, 1, 0, 0, false, true, 1, 1},
                             {0, 2, 0, 0, 0, false, false, 2, 1},
                             {0, 1, 2, 8, 0, false, true, 2, 0},
                             {0, 0, 3, 0, 0, false, true, 1, 1}});
  struct Picture {
    uint32_t w, h;
    SourcePixels src;
    Bytes bmp;
  };
  auto picture = [](uint32_t w, uint32_t h, auto&& value) {
    Picture p{w, h, SourcePixels{w, h, 3, std::vector<int32_t>(size_t(w) * h * 3)}, Bytes(size_t(w) * h * 3)};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          const int32_t v = value(x, y, c);
          p.src.values[(size_t(y) * w + x) * 3 + c] = v;
          p.bmp[(size_t(y) * w + x) * 3 + 2 - c] = uint8_t(v);  // the BMP takes B, G, R
        }
    return p;
  };
  std::mt19937 rng(61);
  Picture noisy = picture(48, 32, [&](uint32_t x, uint32_t y, uint32_t c) {
    return int32_t((x * (3 + c) + y * (5 - c) + c * 70 + (rng() & 31)) & 255);
  });
  Picture steps = picture(80, 16, [](uint32_t x, uint32_t y, uint32_t) {
    const uint32_t m = x / 16;
    return int32_t(m == 0 ? 128 : 128 + x % 16 / 4 * 5 + y % 16 / 4 * 3 * m);
  });
  // The noisy picture with an alpha channel of its own.
  Picture withAlpha{noisy.w, noisy.h, SourcePixels{noisy.w, noisy.h, 4, {}}, {}};
  for (size_t i = 0; i < size_t(noisy.w) * noisy.h; ++i) {
    const int32_t a = int32_t((i % noisy.w * 9 + i / noisy.w * 4 + (rng() & 15)) & 255);
    for (uint32_t c = 0; c < 3; ++c) withAlpha.src.values.push_back(noisy.src.values[3 * i + c]);
    withAlpha.src.values.push_back(a);
    for (uint32_t c = 0; c < 3; ++c) withAlpha.bmp.push_back(noisy.bmp[3 * i + c]);  // B, G, R
    withAlpha.bmp.push_back(uint8_t(a));
  }
  // The noisy picture's middle component as a grey picture.
  Picture grey{noisy.w, noisy.h, SourcePixels{noisy.w, noisy.h, 1, {}}, {}};
  for (size_t i = 1; i < noisy.src.values.size(); i += 3) {
    grey.src.values.push_back(noisy.src.values[i]);
    grey.bmp.push_back(uint8_t(noisy.src.values[i]));
  }
  auto codestream = [](const Bytes& file) {
    Bytes out;
    JxrContainer* c = JxrContainer::create();
    if (c && c->parse(file.data(), int32_t(file.size())) == 0 && c->ifdCount() > 0 &&
        uint64_t(c->imageOffset(0)) + c->imageByteCount(0) <= file.size())
      out.assign(file.begin() + c->imageOffset(0), file.begin() + c->imageOffset(0) + c->imageByteCount(0));
    JxrContainer::release(c);
    return out;
  };
  int32_t bgrRow = -1, greyRow = -1, bgraRow = -1;
  for (int i = 0; i < kJxrPixelFormatCount; ++i) {
    if (std::strcmp(jxrPixelFormat(i)->name, "24bppBGR") == 0) bgrRow = i;
    if (std::strcmp(jxrPixelFormat(i)->name, "32bppBGRA") == 0) bgraRow = i;
    if (std::strcmp(jxrPixelFormat(i)->name, "8bppGray") == 0) greyRow = i;
  }
  ASSERT_GE(bgrRow, 0);
  ASSERT_GE(greyRow, 0);
  ASSERT_GE(bgraRow, 0);
  const std::string decoder = test::findTool("JxrDecApp");
  for (size_t c = 0; c < cases.size(); ++c) {
    const ColourCase& k = cases[c];
    const bool isGrey = c >= firstGrey;
    Picture& p = isGrey ? grey : k.alpha ? withAlpha : k.steps ? steps : noisy;
    const uint32_t w = p.w, h = p.h, mbColumns = (w + 15) / 16, mbRows = (h + 15) / 16;
    // The reference's frequency order is sequential (-p): tile after tile,
    // each tile's packets in band order, as ours.
    std::string args = std::string(isGrey ? " -c 2" : k.alpha ? " -c 22 -a 3" : " -c 0") + (k.frequency ? " -p" : " -f") +
                       " -q " + std::to_string(k.quantizer ? k.quantizer : 1) + " -s " + std::to_string(k.bands) +
                       " -d " + std::to_string(k.internal) + " -l " + std::to_string(k.overlap);
    if (k.trim) args += " -F " + std::to_string(k.trim);
    if (k.alpha) args += " -Q " + std::to_string(k.quantizer ? k.quantizer : 1);
    if (k.firstColumns) args += " -V " + std::to_string(k.firstColumns) + " " + std::to_string(mbColumns - k.firstColumns);
    if (k.firstRows) args += " -H " + std::to_string(k.firstRows) + " " + std::to_string(mbRows - k.firstRows);
    test::TempDir dir;
    ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), w, h, isGrey ? 8 : k.alpha ? 32 : 24, p.bmp));
    ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + args));
    const Bytes theirs = codestream(test::readFile(dir.file("out.jxr")));
    ASSERT_FALSE(theirs.empty()) << args;

    EncoderSettings s;
    s.width = w, s.height = h;
    s.internalFormat = k.internal;
    s.overlap = k.overlap;
    s.bands = k.bands;
    s.quantizer = k.quantizer;
    s.trim = k.trim;
    s.frequency = k.frequency ? 1 : 0;
    s.alpha = k.alpha ? 1 : 0;
    if (k.firstColumns) s.tileColumns = 2, s.columnWidths = {k.firstColumns};
    if (k.firstRows) s.tileRows = 2, s.rowHeights = {k.firstRows};
    TileArrays arrays;
    ImagePtr image = configure(s, &arrays);
    ASSERT_NE(image, nullptr);
    image->setUserData(&p.src);
    image->setSourceCallback(&fillMacroblock);
    JxrContainer* container = JxrContainer::create();
    ASSERT_NE(container, nullptr);
    container->beginFile();
    container->beginIfd();
    container->setPixelFormat(isGrey ? greyRow : k.alpha ? bgraRow : bgrRow);
    container->setImageSize(w, h);
    container->setSeparateAlpha(false);
    container->setSpareFlag(0);
    container->writeIfd();
    const int32_t rc = image->encode(*container);
    container->finish();
    const JxrBitWriter& stream = container->stream();
    const Bytes file(stream.bytes(), stream.bytes() + stream.size());
    JxrContainer::release(container);
    ASSERT_EQ(rc, 0) << args;
    // With an index table, the reference's bytes once its own framing is
    // rewritten as ours.
    Bytes expected = theirs;
    const bool indexTable = k.frequency || k.firstColumns || k.firstRows;
    if (indexTable) {
      TileArrays headerArrays;
      ImagePtr fresh = configure(s, &headerArrays);
      ASSERT_NE(fresh, nullptr);
      JxrEncoderLayout layout;
      Bytes headers;
      ASSERT_TRUE(imageAndPlaneHeaders(*fresh, &layout, &headers)) << args;
      ASSERT_TRUE(layout.indexTablePresent()) << args;
      ASSERT_TRUE(inOurFraming(theirs, headers.size(), layout, &expected)) << args;
    }
    // Our codestream's byte count takes in the container's padding to an
    // even size, so it may end with one more zero byte: the coded bytes compare.
    Bytes ours = codestream(file);
    if (ours.size() == expected.size() + 1 && ours.back() == 0) ours.pop_back();
    EXPECT_EQ(ours, expected) << args;
    if (!indexTable) continue;
    // The reference decoder reads our file as it reads its own.
    if (decoder.empty()) continue;
    {
      FILE* f = std::fopen(dir.file("ours.jxr").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
      std::fclose(f);
    }
    const std::string format = isGrey ? " -c 2" : k.alpha ? " -c 22" : " -c 0";
    for (const char* name : {"ours", "out"}) {
      const std::string cmd = decoder + " -i " + dir.path + "/" + name + ".jxr -o " + dir.path + "/" + name +
                              ".bmp" + format + " >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The pixels compare; the headers differ in the resolution our file leaves out.
    auto bmpPixels = [](const Bytes& bmp) {
      const size_t offset = bmp.size() >= 14 ? size_t(bmp[10] | bmp[11] << 8 | bmp[12] << 16) : bmp.size();
      return Bytes(bmp.begin() + ptrdiff_t(std::min(offset, bmp.size())), bmp.end());
    };
    const Bytes decodedTheirs = bmpPixels(test::readFile(dir.file("out.bmp")));
    EXPECT_FALSE(decodedTheirs.empty()) << args;
    EXPECT_EQ(bmpPixels(test::readFile(dir.file("ours.bmp"))), decodedTheirs) << args;
  }
}

// 32-bit fixed-point samples near the ends of their range give sums that
// do not fit: the colour steps, quantiser, downsampling and predictions wrap
// modulo 2^32 (nothing for the sanitizer to report) and the decoder's
// wrapping steps give every value back.
TEST(JxrEncoderPipeline, ExtremeValuesWrapAsTheDecoderUndoesThem) {
  const int32_t ends[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30), 0, -1};
  // Colour conversions against the decoder's inverse steps.
  for (int32_t a : ends)
    for (int32_t b : ends)
      for (int32_t c : ends) {
        int32_t v[4] = {a, b, c, a};
        rgbToYuv(&v[0], &v[1], &v[2]);
        jxrYuvToRgb(&v[0], &v[1], &v[2]);
        ASSERT_EQ(v[0], a);
        ASSERT_EQ(v[1], b);
        ASSERT_EQ(v[2], c);
        int32_t k[4] = {a, b, c, b};
        cmykToYuvk(&k[0], &k[1], &k[2], &k[3]);
        jxrYuvkToCmyk(&k[0], &k[1], &k[2], &k[3]);
        ASSERT_EQ(k[0], a);
        ASSERT_EQ(k[1], b);
        ASSERT_EQ(k[2], c);
        ASSERT_EQ(k[3], b);
      }
  // Lossless quantisation keeps -2^31; halving keeps a flat line.
  EXPECT_EQ(jxrQuantizeDc(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(jxrQuantizeAc(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(jxrQuantizeAc(INT32_MAX, 1), INT32_MAX);
  int32_t line[8], half[4];
  std::fill(line, line + 8, INT32_MAX);
  downsampleChromaHorizontally(line, 8, half);
  for (int32_t h : half) EXPECT_EQ(h, INT32_MAX);
  // Highpass prediction of every block shape, undone by wrapping sums.
  std::mt19937 rng(31);
  for (JxrComponentKind kind : {JxrComponentKind::Full, JxrComponentKind::Chroma422, JxrComponentKind::Chroma420})
    for (int mode : {kJxrPredictLeft, kJxrPredictTop}) {
      int32_t record[256], work[256];
      for (int32_t& v : record) v = ends[rng() % 8];
      std::memcpy(work, record, sizeof work);
      jxrPredictHighpass(work, mode, kind);
      const KindShape sh = shapeOfKind(kind);
      const int wide = int(sh.bw), high = int(sh.bh);
      auto hp = [&](int block, int position) -> int32_t& { return work[16 + 15 * block + position - 1]; };
      if (mode == kJxrPredictLeft) {
        for (int by = 0; by < high; ++by)
          for (int bx = 1; bx < wide; ++bx)
            for (int p : {4, 8, 12}) hp(wide * by + bx, p) = wrappedSum(hp(wide * by + bx, p), hp(wide * by + bx - 1, p));
      } else {
        for (int by = 1; by < high; ++by)
          for (int bx = 0; bx < wide; ++bx)
            for (int p : {1, 2, 3}) hp(wide * by + bx, p) = wrappedSum(hp(wide * by + bx, p), hp(wide * (by - 1) + bx, p));
      }
      for (int i = 0; i < 256; ++i) ASSERT_EQ(work[i], record[i]) << int(kind) << " mode " << mode << " " << i;
    }
  // DC and lowpass prediction (YUV444) in each mode, undone by wrapping sums.
  for (int round = 0; round < 60; ++round) {
    int32_t cur[3][16], left[3][16], top[3][16], topLeft[3][16];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) {
        cur[c][i] = ends[rng() % 8], left[c][i] = ends[rng() % 8];
        top[c][i] = ends[rng() % 8], topLeft[c][i] = ends[rng() % 8];
      }
    const int edge = round % 3;  // 0 inside, 1 first row, 2 first column
    JxrDcNeighbours nb[3];
    for (int c = 0; c < 3; ++c) {
      nb[c].left = edge == 2 ? nullptr : left[c];
      nb[c].top = edge == 1 ? nullptr : top[c];
      nb[c].topLeft = edge == 0 ? topLeft[c] : nullptr;
    }
    int32_t work[3][16];
    std::memcpy(work, cur, sizeof work);
    int32_t* records[3] = {work[0], work[1], work[2]};
    const bool same[2] = {true, true};
    const int mode = jxrPredictDcLowpass(records, nb, 3, 3, same);
    for (int c = 0; c < 3; ++c) {
      int32_t* back = work[c];
      if (mode == kJxrPredictLeft)
        for (int i : {0, 4, 8, 12}) back[i] = wrappedSum(back[i], left[c][i]);
      if (mode == kJxrPredictTop)
        for (int i : {0, 1, 2, 3}) back[i] = wrappedSum(back[i], top[c][i]);
      if (mode == kJxrPredictBoth) back[0] = wrappedSum(back[0], int32_t((int64_t(left[c][0]) + top[c][0]) >> 1));
      for (int i = 0; i < 16; ++i) ASSERT_EQ(back[i], cur[c][i]) << round << " " << c << " " << i;
    }
  }
}

// ---- Coding parts without codes of their own ---------------------------------------------

Bytes writerBytes(JxrBitWriter& w) {
  w.flushAligned();
  return Bytes(w.bytes(), w.bytes() + w.size());
}

TEST(JxrEncoderCoding, FlexbitsOfSmallCases) {
  int32_t hp[15] = {};
  hp[3] = 5;  // position 4, the first in flexbits order
  JxrBitWriter w;
  writeFlexbits(w, hp, 2, 1);  // bit 1 of 5 is 0; the high part 1 carries the sign
  // 15 one-bit fields, all 0.
  EXPECT_EQ(w.byteCount() * 8 + uint64_t(w.pendingBitCount()), 15u);
  EXPECT_EQ(writerBytes(w), (Bytes{0, 0}));
  JxrBitWriter none;
  writeFlexbits(none, hp, 15, 15);
  writeFlexbits(none, hp, 3, 7);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.pendingBitCount(), 0);
}

TEST(JxrEncoderCoding, SplitByModelBitsKeepsTheWholeWordRange) {
  // Wrapped transforms can leave any word, INT32_MIN included: its high part
  // keeps its sign instead of overflowing (a level that large then finds no
  // escape, and the encoder answers -5).
  const int32_t values[4] = {INT32_MIN, INT32_MAX, -1, 0};
  int32_t high[4];
  EXPECT_EQ(splitByModelBits(values, 4, 0, high), 3);
  EXPECT_EQ(high[0], INT32_MIN);
  EXPECT_EQ(high[1], INT32_MAX);
  EXPECT_EQ(high[2], -1);
  EXPECT_EQ(splitByModelBits(values, 4, 4, high), 2);
  EXPECT_EQ(high[0], -(1 << 27));
  EXPECT_EQ(high[1], (1 << 27) - 1);
  EXPECT_EQ(high[2], 0);
}

TEST(JxrEncoderCoding, RefinementAndFlexbitsReadBackAsTheDecoderReadsThem) {
  static constexpr int kFlexOrder[15] = {3, 7, 11, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
  std::mt19937 rng(31);
  for (int round = 0; round < 400; ++round) {
    const uint32_t bits = rng() % 9, trim = rng() % 10;
    int32_t values[15], high[15];
    for (int32_t& v : values) v = rng() % 3 ? int32_t(rng() % 2000) - 1000 : 0;
    splitByModelBits(values, 15, bits, high);
    JxrBitWriter w;
    writeFlexbits(w, values, bits, trim);
    for (int32_t v : values) writeRefinementBits(w, v, bits);
    const Bytes bytes = writerBytes(w);
    JxrBitReader r(bytes.data(), int32_t(bytes.size()));
    // Flexbits: the decoder's refinement of each stored coefficient.
    int32_t flex[15];
    for (int i = 0; i < 15; ++i) flex[i] = high[i] * (1 << bits);
    if (trim < bits) {
      for (int i : kFlexOrder) {
        const int32_t b = int32_t(r.readBits(int(bits - trim)));
        if (flex[i] > 0)
          flex[i] += b << trim;
        else if (flex[i] < 0)
          flex[i] -= b << trim;
        else if (b != 0)
          flex[i] = r.readBit() ? -(b << trim) : (b << trim);
      }
    }
    for (int i = 0; i < 15; ++i) {
      const int32_t m = values[i] < 0 ? -values[i] : values[i];
      const int32_t kept = trim < bits ? (m >> trim) << trim : (m >> bits) << bits;
      ASSERT_EQ(flex[i], values[i] < 0 ? -kept : kept) << round << " " << i;
    }
    // Refinement: high part shifted up plus the low bits, a sign for a refined zero.
    for (int i = 0; i < 15; ++i) {
      int32_t v = high[i];
      if (bits > 0) {
        const int32_t low = int32_t(r.readBits(int(bits)));
        const int32_t m = (v < 0 ? -v : v) * (1 << bits) + low;
        if (v == 0 && low != 0)
          v = r.readBit() ? -m : m;
        else
          v = v < 0 ? -m : m;
      }
      ASSERT_EQ(v, values[i]) << round << " " << i;
    }
    EXPECT_FALSE(r.overran());
  }
}

TEST(JxrEncoderCoding, ScanMovesLikeTheDecodersPlacement) {
  std::mt19937 rng(32);
  JxrAdaptiveState enc{}, dec{};
  resetHighpassScans(enc);
  resetHighpassScans(dec);
  for (int block = 0; block < 500; ++block) {
    if (block % 16 == 0) resetHighpassScanTotals(enc), resetHighpassScanTotals(dec);
    int32_t values[15];
    for (int i = 0; i < 15; ++i) values[i] = rng() % (2 + i) == 0 ? int32_t(rng() % 9) - 4 : 0;
    JxrRunLevel pairs[16];
    const int count = jxrScanRunLevels(enc.highpassHorizontal, values, pairs);
    // The decoder: skip the run, place at the scan's position, update.
    int32_t placed[15] = {};
    int k = -1;
    for (int p = 0; p < count; ++p) {
      k += pairs[p].run + 1;
      ASSERT_LT(k, 15);
      placed[dec.highpassHorizontal.order[k] - 1] = pairs[p].level;
      updateScanOrder(dec.highpassHorizontal, k);
    }
    for (int i = 0; i < 15; ++i) ASSERT_EQ(placed[i], values[i]) << block;
    for (int i = 0; i < 15; ++i) ASSERT_EQ(enc.highpassHorizontal.order[i], dec.highpassHorizontal.order[i]);
  }
  // The order did move away from its start.
  JxrAdaptiveState fresh{};
  resetHighpassScans(fresh);
  bool moved = false;
  for (int i = 0; i < 15; ++i) moved |= fresh.highpassHorizontal.order[i] != enc.highpassHorizontal.order[i];
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace qz
