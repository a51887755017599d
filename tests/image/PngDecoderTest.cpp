/*
 * Checks what PngDecoder makes of good, odd and damaged PNG files. Most tests go through
 * pngDecode(), which reads the header, copies its fields and decodes if the header was accepted.
 * Pictures that pnmtopng can write are compared with what netpbm reads from the same file; other
 * shapes come from rawPng(), whose caller supplies rows with the filter byte already in front. The
 * damage tests split a good file into chunks, change some and join them again: an edit to the data
 * goes back through makeChunk(), while a CRC test flips bits in the crc field directly. Expected
 * pixels are premultiplied words, 0xAARRGGBB.
 */
#include "image/PngDecoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>

#include "support/image/PngFixtures.h"

namespace qz {
namespace {

using test::PamPicture;
using test::PngChunk;

struct PngDecoded {
  // Two answers, so that a test can tell a refused header from a failed decode; ok stays false
  // when the header was refused.
  bool header = false;
  bool ok = false;
  ArgbImage image;
  // These are copied from the decoder whether or not it accepted the header, so check header
  // before relying on them.
  int32_t colourType = -1, bitDepth = -1;
  bool interlaced = false, hasAlpha = false;
};

// The decoder writes straight into d.image and is finished before d is returned. The default
// version 13 lies on the newer side of the gamma rule that GammaCurveFollowsTheContentVersion
// checks. An empty file is a valid argument: the truncation test starts with one.
PngDecoded pngDecode(const std::vector<uint8_t>& file, int32_t swfVersion = 13) {
  PngDecoded d;
  PngDecoder dec(file.data(), int32_t(file.size()), &d.image, swfVersion);
  d.header = dec.readHeader();
  d.colourType = dec.colourType();
  d.bitDepth = dec.bitDepth();
  d.interlaced = dec.interlaced();
  d.hasAlpha = dec.hasAlpha();
  if (d.header) d.ok = dec.decode();
  return d;
}

// The same seed gives the same samples on each run, so a failure can be repeated. maxval must stay
// below 0xFFFFFFFF, since adding 1 would wrap to 0 and the remainder would divide by zero.
std::vector<uint32_t> randomSamples(size_t n, uint32_t maxval, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> s(n);
  for (auto& v : s) v = rng() % (maxval + 1);
  return s;
}

// A raw PNG of our own for the shapes outside tools will not write: IHDR,
// the given chunks before the image data, IDAT of `filtered` rows, IEND.
std::vector<uint8_t> rawPng(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace,
                            const std::vector<uint8_t>& filtered, const std::vector<PngChunk>& before = {}) {
  // Nothing here compares w, h, depth or type with the size of the rows. That is what lets the
  // header tests claim 100000 x 100000 pixels with a single byte of image data.
  std::vector<uint8_t> ihdr;
  // PNG integers are big-endian: a width of 256 becomes the bytes 0, 0, 1, 0.
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  // The two fixed zeros are the compression and filter methods, at data offsets 10 and 11;
  // HeadersItRefuses overwrites them there.
  for (uint8_t b : {depth, type, uint8_t(0), uint8_t(0), interlace}) ihdr.push_back(b);
  std::vector<PngChunk> chunks = {test::makeChunk("IHDR", ihdr)};
  chunks.insert(chunks.end(), before.begin(), before.end());
  // bound goes into compress() as the room available and comes back as the size used, so the
  // resize below cuts off the unused tail.
  uLongf bound = compressBound(uLong(filtered.size()));
  std::vector<uint8_t> z(bound);
  compress(z.data(), &bound, filtered.data(), uLong(filtered.size()));
  z.resize(bound);
  chunks.push_back(test::makeChunk("IDAT", z));
  chunks.push_back(test::makeChunk("IEND", {}));
  return test::joinChunks(chunks);
}

// ---- Every colour type and depth against netpbm ----------------------------

struct PngFixture {
  // The name does more than label the test: one containing "Key", or equal to "paletteAlpha",
  // makes the test expect hasAlpha although the colour type has no alpha channel.
  const char* name;
  // What the IHDR must say once pnmtopng has made its choice. The depth is checked from 16 pixels
  // up.
  int colourType, bitDepth;
  // Builds the PNM, the pnmtopng options and an optional alpha PGM.
  std::vector<uint8_t> (*pnm)(uint32_t w, uint32_t h);
  // Passed to pnmtopng as written; the test appends -interlace for interlaced shapes.
  const char* options;
  // Null when the picture has no separate alpha; the test then hands pnmToPng an empty vector.
  std::vector<uint8_t> (*alpha)(uint32_t w, uint32_t h);
  uint32_t key = 0;  ///< The tRNS colour as 0xFFRRGGBB when the options set one.
};

// The seed depends on maxval alone, so two calls with the same size and maxval give the same
// samples. In greyAlpha8 each pixel's alpha therefore equals its grey value; greyAlpha16 draws its
// alpha with a seed of its own.
std::vector<uint8_t> grey(uint32_t w, uint32_t h, uint32_t maxval) {
  return test::makePnm(w, h, 1, maxval, randomSamples(size_t(w) * h, maxval, 7 + maxval));
}
std::vector<uint8_t> colour(uint32_t w, uint32_t h, uint32_t maxval) {
  return test::makePnm(w, h, 3, maxval, randomSamples(size_t(w) * h * 3, maxval, 11 + maxval));
}
// `count` distinct colours, so pnmtopng writes a palette of the matching depth.
std::vector<uint8_t> indexed(uint32_t w, uint32_t h, uint32_t count) {
  std::vector<uint32_t> s;
  std::mt19937 rng(count);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    // The first `count` pixels take each index once, so every colour appears when the picture has
    // at least that many pixels. A smaller one holds fewer colours: 5 x 3 pixels can show 15 of
    // the 200 in palette8, and the palette shrinks with them.
    const uint32_t c = i < count ? uint32_t(i) : rng() % count;
    // For counts up to 256 the last component, 255 - c, differs for each index, which keeps the
    // colours distinct even if the other two coincide.
    s.insert(s.end(), {c * 37 % 256, c * 91 % 256, 255 - c});
  }
  return test::makePnm(w, h, 3, 255, s);
}
// An alpha PGM of one alpha per distinct colour of indexed(…, 5).
std::vector<uint8_t> paletteAlpha(uint32_t w, uint32_t h) {
  std::vector<uint32_t> s;
  // The seed and the order of draws must match indexed() with a count of 5, so that c is the same
  // at each pixel in both pictures. If they drifted apart, one colour would carry several alphas
  // and the palette would no longer have one alpha per entry.
  std::mt19937 rng(5);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint32_t c = i < 5 ? uint32_t(i) : rng() % 5;
    const uint32_t alphas[5] = {0, 100, 200, 255, 255};
    s.push_back(alphas[c]);
  }
  return test::makePnm(w, h, 1, 255, s);
}

// The palette rows leave out -force because they need pnmtopng to turn an RGB picture into a
// palette; the others pass it to keep the type and depth of their input. A key is written with 8
// bits per channel whatever the depth: the 88 of greyKey4 is the 4-bit sample 8, since 8 * 17 =
// 136 = 0x88.
const PngFixture kPngFixtures[] = {
    {"grey1", 0, 1, [](uint32_t w, uint32_t h) { return grey(w, h, 1); }, "-force", nullptr},
    {"grey2", 0, 2, [](uint32_t w, uint32_t h) { return grey(w, h, 3); }, "-force", nullptr},
    {"grey4", 0, 4, [](uint32_t w, uint32_t h) { return grey(w, h, 15); }, "-force", nullptr},
    {"grey8", 0, 8, [](uint32_t w, uint32_t h) { return grey(w, h, 255); }, "-force", nullptr},
    {"grey16", 0, 16, [](uint32_t w, uint32_t h) { return grey(w, h, 65535); }, "-force", nullptr},
    {"palette1", 3, 1, [](uint32_t w, uint32_t h) { return indexed(w, h, 2); }, "", nullptr},
    {"palette2", 3, 2, [](uint32_t w, uint32_t h) { return indexed(w, h, 4); }, "", nullptr},
    {"palette4", 3, 4, [](uint32_t w, uint32_t h) { return indexed(w, h, 16); }, "", nullptr},
    {"palette8", 3, 8, [](uint32_t w, uint32_t h) { return indexed(w, h, 200); }, "", nullptr},
    {"rgb8", 2, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force", nullptr},
    {"rgb16", 2, 16, [](uint32_t w, uint32_t h) { return colour(w, h, 65535); }, "-force", nullptr},
    {"greyAlpha8", 4, 8, [](uint32_t w, uint32_t h) { return grey(w, h, 255); }, "-force",
     [](uint32_t w, uint32_t h) { return grey(w, h, 255); }},
    {"greyAlpha16", 4, 16, [](uint32_t w, uint32_t h) { return grey(w, h, 65535); }, "-force",
     [](uint32_t w, uint32_t h) { return test::makePnm(w, h, 1, 65535, randomSamples(size_t(w) * h, 65535, 3)); }},
    {"rgba8", 6, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force",
     [](uint32_t w, uint32_t h) { return grey(w, h, 255); }},
    {"rgba16", 6, 16, [](uint32_t w, uint32_t h) { return colour(w, h, 65535); }, "-force",
     [](uint32_t w, uint32_t h) { return test::makePnm(w, h, 1, 65535, randomSamples(size_t(w) * h, 65535, 5)); }},
    // Every row under one filter, for the pixel-wise forms of 3- and 4-byte pixels.
    {"rgbAverage", 2, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force -avg", nullptr},
    {"rgbPaeth", 2, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force -paeth", nullptr},
    {"rgbaAverage", 6, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force -avg",
     [](uint32_t w, uint32_t h) { return grey(w, h, 255); }},
    {"rgbaPaeth", 6, 8, [](uint32_t w, uint32_t h) { return colour(w, h, 255); }, "-force -paeth",
     [](uint32_t w, uint32_t h) { return grey(w, h, 255); }},
    // tRNS: colour keys of grey and RGB images, palette alphas.
    {"greyKey8", 0, 8, [](uint32_t w, uint32_t h) { return grey(w, h, 255); }, "-force -transparent=rgb:80/80/80",
     nullptr, 0xFF808080u},
    {"greyKey4", 0, 4, [](uint32_t w, uint32_t h) { return grey(w, h, 15); }, "-force -transparent=rgb:88/88/88",
     nullptr, 0xFF888888u},
    {"rgbKey8", 2, 8,
     [](uint32_t w, uint32_t h) {
       // Every third pixel is the key colour.
       std::vector<uint32_t> s = randomSamples(size_t(w) * h * 3, 255, 19);
       // The key has to be planted, because a random 24-bit colour would hit it about once in 16.7
       // million pixels. The grey keys can rely on chance, at one sample in 256 or in 16.
       for (size_t i = 0; i < size_t(w) * h; i += 3) s[3 * i] = 0x12, s[3 * i + 1] = 0x34, s[3 * i + 2] = 0x56;
       return test::makePnm(w, h, 3, 255, s);
     },
     "-force -transparent=rgb:12/34/56", nullptr, 0xFF123456u},
    {"paletteAlpha", 3, 4, [](uint32_t w, uint32_t h) { return indexed(w, h, 5); }, "", paletteAlpha},
};

// The small shapes reach the edges of the format. Interlaced, 1 x 1 fills just the first Adam7
// pass, and 5 x 3 leaves the third empty because that pass starts at row 4. At one bit per pixel,
// a row 9 wide needs a second byte with seven unused bits.
struct Shape {
  uint32_t w, h;
  bool interlace;
};
// The wide ones take several inflate windows, so rows straddle them.
const Shape kShapes[] = {{37, 23, false}, {37, 23, true}, {5, 3, true},     {1, 1, true},
                         {9, 1, false},   {700, 200, false}, {700, 200, true}};

class PngAgainstNetpbm : public ::testing::TestWithParam<std::tuple<PngFixture, Shape>> {};

TEST_P(PngAgainstNetpbm, DecodesAsNetpbmReadsIt) {
  const auto& [fx, shape] = GetParam();
  std::string options = fx.options;
  if (shape.interlace) options += " -interlace";
  const std::vector<uint8_t> png =
      test::pnmToPng(fx.pnm(shape.w, shape.h), options, fx.alpha ? fx.alpha(shape.w, shape.h) : std::vector<uint8_t>{});
  // The fixture is proved before the decoder sees it: the tool must have run, pngcheck must accept
  // the file and netpbm must read it. A problem with the tools is then not reported as a decoding
  // error.
  ASSERT_FALSE(png.empty()) << "pnmtopng failed";
  std::string report;
  ASSERT_TRUE(test::pngcheckAccepts(png, &report)) << report;
  const PamPicture ref = test::pngToPam(png);
  ASSERT_TRUE(ref.ok);

  const PngDecoded got = pngDecode(png);
  ASSERT_TRUE(got.header);
  // The fixture covers what its row claims (tiny palettes may shrink).
  EXPECT_EQ(got.colourType, fx.colourType);
  // Sixteen is the smallest size at which palette4 shows all its colours. It leaves out 5 x 3, 9 x
  // 1 and 1 x 1, whose palettes may fit a smaller depth.
  if (shape.w * shape.h >= 16) { EXPECT_EQ(got.bitDepth, fx.bitDepth); }
  EXPECT_EQ(got.interlaced, shape.interlace);
  ASSERT_TRUE(got.ok);
  // The size must match before the pixel loop, which indexes the decoded image by the length of
  // the reference.
  ASSERT_EQ(got.image.width, shape.w);
  ASSERT_EQ(got.image.height, shape.h);
  // Types 4 and 6 store an alpha channel; the other types can get transparency from a tRNS chunk
  // alone.
  EXPECT_EQ(got.hasAlpha, got.colourType >= 4 || std::string(fx.name).find("Key") != std::string::npos ||
                              std::string(fx.name) == "paletteAlpha");
  // pngtopam leaves colour keys opaque; the key makes them transparent black.
  std::vector<uint32_t> want = test::premultipliedFromPam(ref);
  // Comparing whole premultiplied words works because an opaque pixel is not changed by
  // premultiplying. A key of 0 means that the fixture has none.
  for (uint32_t& v : want) {
    if (fx.key && v == fx.key) v = 0;
  }
  // Small shapes are left out since a random grey picture of a few pixels may well miss its key.
  // The 851 pixels of 37 x 23 hold about three of a key that turns up once in 256.
  if (fx.key && shape.w * shape.h > 100) {
    EXPECT_GT(std::count(want.begin(), want.end(), 0u), 0) << "the fixture never uses its key";
  }
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(got.image.pixels[i], want[i]) << "pixel " << i % shape.w << "," << i / shape.w;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngAgainstNetpbm,
                         ::testing::Combine(::testing::ValuesIn(kPngFixtures), ::testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                           // gtest requires unique names made of letters, digits and underscores.
                           // The suffix separates shapes of equal size, such as the two of 37 x
                           // 23.
                           const Shape& s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(s.w) + "x" +
                                  std::to_string(s.h) + (s.interlace ? "_adam7" : "");
                         });

// ---- Cases named by hand -------------------------------------------------------

TEST(PngDecoder, OneBitGreySampleOneIsOpaqueWhite) {
  // The first byte of each row is its filter type. In the second, the single sample is the top bit
  // of 0x80 and the other seven bits are padding.
  const PngDecoded d = pngDecode(rawPng(1, 1, 1, 0, 0, {0, 0x80}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0xFFFFFFFFu);
  EXPECT_FALSE(d.image.hasAlpha);
}

TEST(PngDecoder, RgbaIsPremultipliedByShiftingOutEightBits) {
  const PngDecoded d = pngDecode(rawPng(1, 1, 8, 6, 0, {0, 200, 100, 50, 128}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0x80643219u);  // 100, 50, 25 at alpha 128
  EXPECT_TRUE(d.image.hasAlpha);
}

TEST(PngDecoder, PaletteWithThreeAlphasKeepsTheRestOpaque) {
  std::vector<uint8_t> plte;
  for (int i = 0; i < 6; ++i) plte.insert(plte.end(), {uint8_t(10 * i), uint8_t(20 * i), uint8_t(30 * i)});
  // Filter byte 0, then one pixel for each of the six palette entries.
  const std::vector<uint8_t> rows = {0, 0, 1, 2, 3, 4, 5};
  const PngDecoded d =
      pngDecode(rawPng(6, 1, 8, 3, 0, rows, {test::makeChunk("PLTE", plte), test::makeChunk("tRNS", {0, 128, 255})}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0u);
  EXPECT_EQ(d.image.pixels[1], 0x80050A0Fu);  // 10, 20, 30 at alpha 128
  // Entry 2 has a stored alpha of 255. Entries 3 to 5 lie past the three bytes of tRNS and must
  // come out opaque as well.
  EXPECT_EQ(d.image.pixels[2], 0xFF14283Cu);
  EXPECT_EQ(d.image.pixels[3], 0xFF1E3C5Au);
  EXPECT_EQ(d.image.pixels[5], 0xFF326496u);
  EXPECT_TRUE(d.image.hasAlpha);
}

TEST(PngDecoder, IndexBeyondThePaletteIsTransparentBlack) {
  // After the filter byte come index 0, the sole entry of this palette, and index 9, which lies
  // beyond it. The bad index costs one pixel and does not fail the decode.
  const PngDecoded d = pngDecode(rawPng(2, 1, 8, 3, 0, {0, 0, 9}, {test::makeChunk("PLTE", {1, 2, 3})}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0xFF010203u);
  EXPECT_EQ(d.image.pixels[1], 0u);
}

TEST(PngDecoder, ColourKeyIsComparedBeforeGamma) {
  // gAMA 1.0 gives a curve that changes colours; the key still matches the
  // stored colour.
  const std::vector<uint8_t> gama = {0x00, 0x01, 0x86, 0xA0};
  // For RGB images tRNS holds three 16-bit big-endian samples even at depth 8, here 100, 150 and
  // 200.
  const std::vector<uint8_t> trns = {0, 100, 0, 150, 0, 200};
  // The second pixel differs from the key by one step of blue, so the comparison must be exact in
  // that channel.
  const PngDecoded d = pngDecode(rawPng(2, 1, 8, 2, 0, {0, 100, 150, 200, 100, 150, 201},
                                  {test::makeChunk("gAMA", gama), test::makeChunk("tRNS", trns)}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0u);
  EXPECT_NE(d.image.pixels[1], 0u);
  EXPECT_NE(d.image.pixels[1], 0xFF6496C9u);  // the curve changed it
}

// gAMA's curve: power 1 / (g * 2.2); before version 13 over j / 256, from 13
// over j / 255 with powers near 1 taken as 1.
TEST(PngDecoder, GammaCurveFollowsTheContentVersion) {
  struct Row {
    uint32_t gama;
    int32_t version;
  };
  // 45455 gives a power of about 0.99999, the near-1 case that version 13 takes as 1. 100000 gives
  // about 0.45 and 22727 about 2, so the curve is tested in both directions.
  for (const Row row : {Row{45455, 12}, Row{45455, 13}, Row{100000, 12}, Row{100000, 13}, Row{22727, 20}}) {
    const std::vector<uint8_t> gama = {uint8_t(row.gama >> 24), uint8_t(row.gama >> 16), uint8_t(row.gama >> 8),
                                       uint8_t(row.gama)};
    std::vector<uint8_t> filtered = {0};
    // Pixel j stores sample j, so one row shows the whole curve.
    for (int j = 0; j < 256; ++j) filtered.push_back(uint8_t(j));
    const std::vector<uint8_t> png = rawPng(256, 1, 8, 0, 0, filtered, {test::makeChunk("gAMA", gama)});
    const PngDecoded d = pngDecode(png, row.version);
    ASSERT_TRUE(d.ok);
    double power = 1.0 / (row.gama / 100000.0 * 2.2);
    if (row.version >= 13 && std::fabs(power - 1.0) < 0.05) power = 1.0;
    for (int j = 0; j < 256; ++j) {
      const double base = row.version < 13 ? j / 256.0 : j / 255.0;
      // The result is truncated. Sample 255 under a power near 1 shows it: before version 13 it is
      // 255 * 255 / 256 = 254.004, so 254, while from 13 on the base is exactly 1 and the result
      // 255.
      const uint32_t g = uint32_t(255.0 * std::pow(base, power));
      ASSERT_EQ(d.image.pixels[size_t(j)], 0xFF000000u | g * 0x010101u) << row.gama << " v" << row.version << " j" << j;
    }
    if (row.gama == 45455) { EXPECT_EQ(d.image.pixels[255] & 0xFF, row.version < 13 ? 254u : 255u); }
  }
}

// ---- Damaged files ----------------------------------------------------------

std::vector<uint8_t> stripes(uint32_t w, uint32_t h, bool interlace) {
  // Every pixel is opaque, so a 0 word in a decoded picture can only be a missing pixel.
  // Compression level 0 stores the rows as they are, which makes a cut in the stream fall at a
  // matching place in the rows.
  std::vector<uint32_t> s;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.insert(s.end(), {(x * 7 + y) % 256, (y * 13) % 256, (x ^ y) % 256});
  return test::pnmToPng(test::makePnm(w, h, 3, 255, s), std::string("-force -compression=0") +
                                                            (interlace ? " -interlace" : ""));
}

// Rows before some row equal the reference, the rest are transparent black.
// Interlaced: every pixel is either the reference's or transparent black.
void expectPrefixThenTransparent(const PngDecoded& d, const std::vector<uint32_t>& want, uint32_t w, bool someRows) {
  // Later Adam7 passes are scattered over the picture, so a cut leaves no clean prefix. Each pixel
  // that differs must then be 0, and at least one must differ, or the damage had no effect.
  if (!someRows) {
    size_t cut = 0;
    for (size_t j = 0; j < want.size(); ++j) {
      if (d.image.pixels[j] == want[j]) continue;
      ASSERT_EQ(d.image.pixels[j], 0u) << "pixel " << j;
      ++cut;
    }
    EXPECT_GT(cut, 0u) << "nothing was cut";
    return;
  }
  // i stops at the first pixel that differs. It must lie at least one full row in, and everything
  // from there to the end must be 0.
  size_t i = 0;
  while (i < want.size() && d.image.pixels[i] == want[i]) ++i;
  if (someRows) { EXPECT_GE(i, w) << "not even the first row decoded"; }
  for (size_t j = i; j < want.size(); ++j) ASSERT_EQ(d.image.pixels[j], 0u) << "pixel " << j << " after the cut at " << i;
  EXPECT_LT(i, want.size()) << "nothing was cut";
}

TEST(PngDecoder, BadCrcEndsTheWalkAndKeepsWhatWasInflated) {
  const std::vector<uint8_t> png = test::recutImageData(stripes(40, 30, false), 400);
  const PamPicture ref = test::pngToPam(png);
  ASSERT_TRUE(ref.ok);
  std::vector<PngChunk> chunks = test::splitChunks(png);
  int idat = 0;
  // The count advances on IDAT chunks alone. Two good ones come before the spoiled third and
  // supply the rows that must survive. Going through makeChunk() here would replace the wrong CRC
  // with a fitting one.
  for (PngChunk& c : chunks)
    if (c.type == "IDAT" && ++idat == 3) c.crc ^= 1;
  const std::vector<uint8_t> bad = test::joinChunks(chunks);
  std::string report;
  EXPECT_FALSE(test::pngcheckAccepts(bad, &report));
  // An outside tool confirms that the file is refused for its CRC and not for some other slip in
  // the fixture.
  EXPECT_NE(report.find("CRC"), std::string::npos) << report;
  const PngDecoded d = pngDecode(bad);
  ASSERT_TRUE(d.ok);
  expectPrefixThenTransparent(d, test::premultipliedFromPam(ref), 40, true);
}

TEST(PngDecoder, BadCrcOnTheFirstImageDataDecodesNothing) {
  std::vector<PngChunk> chunks = test::splitChunks(stripes(8, 8, false));
  for (PngChunk& c : chunks)
    if (c.type == "IDAT") c.crc ^= 0x80000000u;
  const PngDecoded d = pngDecode(test::joinChunks(chunks));
  // With no usable image data the decode still answers true but leaves the target without pixels.
  // After a bad CRC further on, the target does hold pixels.
  EXPECT_TRUE(d.ok);
  EXPECT_FALSE(d.image.holdsPixels());
}

TEST(PngDecoder, CutImageDataSucceedsWithMissingRowsTransparent) {
  for (const bool interlace : {false, true}) {
    const std::vector<uint8_t> png = stripes(40, 30, interlace);
    const PamPicture ref = test::pngToPam(png);
    ASSERT_TRUE(ref.ok);
    std::vector<PngChunk> chunks = test::splitChunks(png);
    // makeChunk() gives the shortened data a matching length and CRC, so the decoder meets a
    // compressed stream that ends early and not a damaged chunk.
    for (PngChunk& c : chunks)
      if (c.type == "IDAT") c = test::makeChunk("IDAT", std::vector<uint8_t>(c.data.begin(), c.data.begin() + long(c.data.size() / 2)));
    const PngDecoded d = pngDecode(test::joinChunks(chunks));
    ASSERT_TRUE(d.ok) << interlace;
    expectPrefixThenTransparent(d, test::premultipliedFromPam(ref), 40, !interlace);
  }
}

TEST(PngDecoder, BadZlibDataFails) {
  std::vector<PngChunk> chunks = test::splitChunks(stripes(8, 8, false));
  for (PngChunk& c : chunks)
    if (c.type == "IDAT") {
      // 0x78 0x9C is a valid zlib header, so the error lies in the first block. Unlike a stream
      // that merely stops, invalid data must fail the decode.
      c.data[0] = 0x78, c.data[1] = 0x9C, c.data[2] = 0xFF;  // reserved block type
      c = test::makeChunk("IDAT", c.data);
    }
  EXPECT_FALSE(pngDecode(test::joinChunks(chunks)).ok);
}

TEST(PngDecoder, HeadersItRefuses) {
  struct Row {
    const char* why;
    uint32_t w, h;
    uint8_t depth, type, interlace;
  };
  // Dimensions above 0x7FFFFFFF turn negative as signed 32-bit numbers. The two huge rows are
  // positive but ask for too many output pixels: 100000 x 100000 is 10 billion, and 0x7FFFFFFF
  // words of four bytes take about 8 GB.
  const Row rows[] = {
      {"zero width", 0, 4, 8, 2, 0},          {"zero height", 4, 0, 8, 2, 0},
      {"negative width", 0x80000000u, 4, 8, 2, 0}, {"negative height", 4, 0xFFFFFFFFu, 8, 2, 0},
      {"huge", 100000, 100000, 8, 6, 0},      {"huge width", 0x7FFFFFFFu, 1, 1, 0, 0},
      {"palette 16", 4, 4, 16, 3, 0},         {"rgb 4", 4, 4, 4, 2, 0},
      {"grey 3", 4, 4, 3, 0, 0},              {"type 5", 4, 4, 8, 5, 0},
      {"type 7", 4, 4, 8, 7, 0},              {"interlace 2", 4, 4, 8, 2, 2},
  };
  for (const Row& r : rows) {
    const PngDecoded d = pngDecode(rawPng(r.w, r.h, r.depth, r.type, r.interlace, {0}));
    EXPECT_FALSE(d.header) << r.why;
    EXPECT_FALSE(d.image.holdsPixels()) << r.why;
  }
  // Compression and filter methods other than 0.
  std::vector<PngChunk> chunks = test::splitChunks(rawPng(1, 1, 8, 0, 0, {0, 0}));
  // Offsets within the IHDR data: width and height take 0 to 7, depth is 8 and type is 9.
  for (const int field : {10, 11}) {
    std::vector<PngChunk> c = chunks;
    c[0].data[size_t(field)] = 1;
    c[0] = test::makeChunk("IHDR", c[0].data);
    EXPECT_FALSE(pngDecode(test::joinChunks(c)).header) << field;
  }
  // IHDR of the wrong length, a bad signature, IHDR not first.
  std::vector<PngChunk> longHeader = chunks;
  longHeader[0].data.push_back(0);
  longHeader[0] = test::makeChunk("IHDR", longHeader[0].data);
  EXPECT_FALSE(pngDecode(test::joinChunks(longHeader)).header);
  std::vector<uint8_t> sig = test::joinChunks(chunks);
  // joinChunks() writes the eight signature bytes first, so index 1 is the 'P'.
  sig[1] = 'Q';
  EXPECT_FALSE(pngDecode(sig).header);
  std::vector<PngChunk> late = chunks;
  late.insert(late.begin(), test::makeChunk("tEXt", {'a', 0, 'b'}));
  EXPECT_FALSE(pngDecode(test::joinChunks(late)).header);
}

TEST(PngDecoder, MalformedAncillaryChunksFail) {
  // Filter byte 0, then samples 0 and 1. Both are valid indices into the two entries of plte, so
  // the rows themselves give no reason to fail.
  const std::vector<uint8_t> row = {0, 0, 1};
  const PngChunk plte = test::makeChunk("PLTE", {1, 2, 3, 4, 5, 6});
  struct Row {
    const char* why;
    uint8_t depth, type;
    std::vector<PngChunk> chunks;
  };
  // Each row breaks one rule. The 771 bytes of the long PLTE are 257 * 3, a proper multiple with
  // one entry too many.
  const std::vector<Row> rows = {
      {"PLTE not a multiple of 3", 8, 3, {test::makeChunk("PLTE", {1, 2, 3, 4})}},
      {"PLTE over 256 entries", 8, 3, {test::makeChunk("PLTE", std::vector<uint8_t>(771, 1))}},
      {"palette without PLTE", 8, 3, {}},
      {"palette tRNS over 256", 8, 3, {plte, test::makeChunk("tRNS", std::vector<uint8_t>(257, 1))}},
      {"grey tRNS of 4 bytes", 8, 0, {test::makeChunk("tRNS", {0, 1, 0, 1})}},
      {"rgb tRNS of 2 bytes", 8, 2, {test::makeChunk("tRNS", {0, 1})}},
      {"gAMA of 3 bytes", 8, 0, {test::makeChunk("gAMA", {0, 1, 2})}},
  };
  for (const Row& r : rows) {
    // Two RGB pixels need 1 + 2 * 3 = 7 bytes, against 3 for the types with one byte per pixel.
    const std::vector<uint8_t> filtered = r.type == 2 ? std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6} : row;
    const PngDecoded d = pngDecode(rawPng(2, 1, r.depth, r.type, 0, filtered, r.chunks));
    // The header must still be accepted: these chunks are judged by decode(), even though
    // readHeader() already looks past IHDR for tRNS.
    EXPECT_TRUE(d.header) << r.why;
    EXPECT_FALSE(d.ok) << r.why;
  }
}

TEST(PngDecoder, NoImageDataAnswersTrueWithoutPixels) {
  // Keeps the IHDR chunk alone, without IDAT or IEND. The true answer below does not promise
  // pixels, so a caller has to ask holdsPixels() as well.
  const std::vector<uint8_t> ihdrOnly = test::joinChunks({test::splitChunks(rawPng(3, 3, 8, 2, 0, {0}))[0]});
  const PngDecoded d = pngDecode(ihdrOnly);
  EXPECT_TRUE(d.ok);
  EXPECT_FALSE(d.image.holdsPixels());
}

TEST(PngDecoder, ATargetThatHoldsPixelsIsLeftAlone) {
  const std::vector<uint8_t> png = rawPng(1, 1, 8, 0, 0, {0, 77});
  ArgbImage image;
  ASSERT_TRUE(image.allocate(1, 1));
  // This value differs from the 0xFF4D4D4D that grey 77 would decode to, so a write by the decoder
  // would show.
  image.pixels[0] = 0x12345678u;
  PngDecoder dec(png.data(), int32_t(png.size()), &image, 13);
  ASSERT_TRUE(dec.readHeader());
  EXPECT_TRUE(dec.decode());
  EXPECT_EQ(image.pixels[0], 0x12345678u);
}

TEST(PngDecoder, HeaderReadFindsTransparencyAnywhere) {
  const std::vector<uint8_t> png =
      rawPng(1, 1, 8, 2, 0, {0, 1, 2, 3}, {test::makeChunk("tEXt", {'k', 0, 'v'}), test::makeChunk("tRNS", {0, 1, 0, 2, 0, 3})});
  // A null target is allowed for callers that want the header fields alone. tRNS comes after
  // another chunk here, so readHeader() has to walk on beyond IHDR to find it.
  PngDecoder dec(png.data(), int32_t(png.size()), nullptr, 13);
  ASSERT_TRUE(dec.readHeader());
  EXPECT_TRUE(dec.hasAlpha());
  EXPECT_EQ(dec.width(), 1);
  // Header reads only: decode without a target writes nothing and succeeds.
  EXPECT_TRUE(dec.decode());
}

TEST(PngDecoder, UnknownFilterLeavesTheRowAsStored) {
  // PNG defines filter types 0 to 4, and 9 is none of them. The stored bytes 40 and 50 come
  // through unchanged as 0x28 and 0x32.
  const PngDecoded d = pngDecode(rawPng(2, 1, 8, 0, 0, {9, 40, 50}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels[0], 0xFF282828u);
  EXPECT_EQ(d.image.pixels[1], 0xFF323232u);
}

// Every prefix of a real file: no read outside it, and never a crash.
TEST(PngDecoder, EveryTruncationFailsOrDecodesCleanly) {
  const std::vector<uint8_t> png = test::recutImageData(stripes(9, 7, true), 64);
  for (size_t n = 0; n < png.size(); ++n) {
    // Each prefix gets its own buffer trimmed to its size, so a read past the end leaves the
    // allocation, where a memory checker can notice it.
    std::vector<uint8_t> cut(png.begin(), png.begin() + long(n));
    cut.shrink_to_fit();
    PngDecoded d = pngDecode(cut);
    // 33 bytes are the signature (8) and a complete IHDR chunk: length 4, type 4, data 13, CRC 4.
    // Anything shorter cannot have a valid header.
    if (n < 33) { EXPECT_FALSE(d.header) << n; }
  }
}

TEST(PngSignature, RecognisesOnlyTheFullSignature) {
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(isPngSignature(sig, 8));
  EXPECT_FALSE(isPngSignature(sig, 7));
  EXPECT_FALSE(isPngSignature(nullptr, 8));
  uint8_t other[8];
  std::memcpy(other, sig, 8);
  // Changing just the last byte shows that all eight are compared.
  other[7] = 0;
  EXPECT_FALSE(isPngSignature(other, 8));
}

}  // namespace
}  // namespace qz
