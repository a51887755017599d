/*
 * Checks GifDecoder by building GIF files in memory, decoding them and comparing the indexed
 * image, palette and alpha flag with what is expected. Well-formed pictures are also decoded by
 * giflib as a second opinion, and those checks are skipped when that library is absent.
 * Hand-assembled files pin down single rules such as interlace order, index masking and sub-block
 * reading, while cut, malformed and randomly damaged files exercise the failure paths. Most tests
 * go through decode(), which gives the decoder an image to fill; passing a null image instead
 * makes it validate only. Random data comes from fixed seeds, so a failing case can be run again.
 */
#include "image/GifDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/image/GifFixtures.h"

namespace qz {
namespace {

using test::GifBuilder;
using test::GifPicture;
using test::LzwClear;

// Keeps the low 24 bits of each draw, giving 0xRRGGBB values without alpha; the decoder is
// expected to add 0xFF on top.
std::vector<uint32_t> colors(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> c(n);
  for (auto& v : c) v = rng() & 0xFFFFFF;
  return c;
}

// Draws a new index at each multiple of runLength and repeats the previous pixel in between: with
// runLength 3, pixels 0 to 2 share one value and pixel 3 draws again. Indexes run from 0 to
// maxIndex inclusive. runLength must not be 0, because it is a divisor. Neighbouring runs may draw
// the same value and so merge into a longer one.
std::vector<uint8_t> randomPixels(size_t n, int maxIndex, uint32_t seed, int runLength = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = (i % size_t(runLength) == 0 || i == 0) ? uint8_t(rng() % uint32_t(maxIndex + 1)) : p[i - 1];
  return p;
}

// Owns the image the decoder filled, so a test can look at it after the decoder is gone. The image
// is kept on failure too, which the truncation tests depend on.
struct Decoded {
  bool ok = false;
  PaletteImage image;
  uint16_t transparentIndex = 0;
};

// The result is declared before the decoder because the decoder holds a pointer to its image and
// has to be destroyed first. The transparent index is read after decode(), since the file's blocks
// have to be walked before it is known.
Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  GifDecoder dec(file.data(), int32_t(file.size()), &d.image);
  d.ok = dec.decode();
  d.transparentIndex = dec.transparentIndex();
  return d;
}

// The ASSERT lines need a void function and leave only this helper, so the calling test carries on
// after a failure here.
void expectMatchesReference(const std::vector<uint8_t>& file) {
  const test::ReferenceScreen ref = test::decodeWithGiflib(file);
  ASSERT_TRUE(ref.ok) << "giflib could not read the fixture";
  const Decoded got = decode(file);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.image.width, ref.width);
  EXPECT_EQ(got.image.height, ref.height);
  EXPECT_EQ(got.image.pixels, ref.pixels);
  EXPECT_EQ(got.image.palette.count, ref.palette.count);
  // Compares all 256 slots and not just the first count entries, so the unused tail of the palette
  // has to agree with the reference as well.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(got.image.palette.entries[i], ref.palette.entries[i]) << "palette entry " << i;
  EXPECT_EQ(got.image.hasAlpha, ref.hasAlpha);
}

// ---- Against giflib ---------------------------------------------------------

struct GifCase {
  // Becomes the suffix of the test name, so it must be unique within the list and hold only
  // characters gtest accepts in names.
  const char* name;
  GifPicture picture;
};

// Arguments run screen size, image position, image size, then the number of global colours. The
// callers pass a power of two for the colour count, which is what a GIF table can hold.
GifPicture makeSpec(uint16_t sw, uint16_t sh, uint16_t l, uint16_t t, uint16_t w, uint16_t h, size_t palette,
                 uint32_t seed, int runLength = 1) {
  GifPicture s;
  s.screenWidth = sw;
  s.screenHeight = sh;
  s.left = l;
  s.top = t;
  s.width = w;
  s.height = h;
  s.globalColors = colors(palette, seed);
  // The highest index is palette - 1, so every pixel has a colour. Using seed + 1 keeps the
  // indexes from repeating the random sequence that made the colours.
  s.pixels = randomPixels(size_t(w) * h, int(palette) - 1, seed + 1, runLength);
  return s;
}

std::vector<GifCase> gifCases() {
  std::vector<GifCase> cases;
  cases.push_back({"FullScreen4Colours", makeSpec(16, 9, 0, 0, 16, 9, 4, 1)});
  {
    // A 9x5 image at (3, 2) covers columns 3 to 11 and rows 2 to 6 of the 20x12 screen, leaving a
    // border on all four sides.
    GifPicture s = makeSpec(20, 12, 3, 2, 9, 5, 8, 2);
    s.background = 5;
    cases.push_back({"SmallerThanScreenShowsBackground", s});
  }
  // The 8x6 image starts at (6, 7) on a 10x10 screen, so only its first 4 columns and 3 rows are
  // visible; the other pixels must still be consumed from the code stream to keep the rows
  // aligned.
  cases.push_back({"ClippedAtScreenEdge", makeSpec(10, 10, 6, 7, 8, 6, 16, 3)});
  {
    GifPicture s = makeSpec(12, 12, 2, 2, 6, 6, 4, 4);
    s.background = 3;
    s.graphicControl = true;
    s.transparentIndex = 3;
    cases.push_back({"TransparentIndexEqualsBackground", s});
  }
  {
    GifPicture s = makeSpec(8, 8, 0, 0, 8, 8, 4, 5);
    s.graphicControl = true;
    cases.push_back({"GraphicControlWithoutTransparency", s});
  }
  {
    GifPicture s = makeSpec(9, 7, 0, 0, 9, 7, 4, 6);
    s.localColors = colors(16, 60);
    // The pixels are drawn again over 0 to 15. Indexes above 3 exist only in the local table, so
    // using the 4-colour global table by mistake would show.
    s.pixels = randomPixels(9 * 7, 15, 61);
    cases.push_back({"LocalTableReplacesGlobal", s});
  }
  {
    GifPicture s = makeSpec(9, 7, 0, 0, 9, 7, 2, 7);
    s.globalColors.clear();
    s.localColors = colors(2, 70);
    cases.push_back({"LocalTableOnly", s});
  }
  {
    // Ten rows split over the four passes as 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    GifPicture s = makeSpec(7, 10, 0, 0, 7, 10, 4, 8);
    s.interlaced = true;
    cases.push_back({"Interlaced10Rows", s});
  }
  // Each height is the smallest at which something new happens. Height 1 uses the first pass
  // alone, 2 adds row 1 from the last pass, 3 adds row 2 from the third, 5 adds row 4 from the
  // second, and 9 gives the first pass its second row. Below those heights a pass is empty and has
  // to be skipped.
  for (uint16_t h : {1, 2, 3, 5, 9}) {
    GifPicture s = makeSpec(5, 12, 0, 1, 5, h, 4, 9 + h);
    s.interlaced = true;
    // The name is a bare pointer, so it is chosen among literals, which live as long as the
    // program; text built in the loop would be gone by the time the test runs.
    cases.push_back({h == 1 ? "InterlacedHeight1" : h == 2 ? "InterlacedHeight2" : h == 3 ? "InterlacedHeight3"
                     : h == 5 ? "InterlacedHeight5" : "InterlacedHeight9", s});
  }
  {
    GifPicture s = makeSpec(6, 6, 0, 0, 6, 6, 2, 10);
    s.secondImage = true;
    cases.push_back({"OnlyFirstOfTwoImages", s});
  }
  // Large enough to fill the code table many times over.
  cases.push_back({"Random256Colours", makeSpec(300, 200, 0, 0, 300, 200, 256, 11)});
  // Runs of 97 pixels do not divide the 500-pixel rows, so long strings from the code table cross
  // row ends and must be split there.
  cases.push_back({"LongRuns", makeSpec(500, 120, 0, 0, 500, 120, 32, 12, 97)});
  return cases;
}

class GifAgainstGiflib : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifAgainstGiflib, FirstImageMatches) {
  if (!test::haveGiflib()) GTEST_SKIP() << "giflib (libgif-dev) not installed";
  const GifPicture& picture = GetParam().picture;
  const auto file = test::encodeWithGiflib(picture);
  expectMatchesReference(file);
  // The image's own pixels land where the descriptor says.
  const Decoded got = decode(file);
  // The palette count is a power of two, so count - 1 works as a bit mask: 16 entries give 0x0F.
  const uint8_t mask = uint8_t(got.image.palette.count - 1);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint32_t px = picture.left + x, py = picture.top + y;
      // Pixels past the right or bottom edge have no place on the screen. Without this skip, an x
      // past the edge would compare against the start of the next row.
      if (px >= picture.screenWidth || py >= picture.screenHeight) continue;
      ASSERT_EQ(got.image.pixels[size_t(py) * picture.screenWidth + px], picture.pixels[size_t(y) * picture.width + x] & mask)
          << "at " << px << "," << py;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GifAgainstGiflib, ::testing::ValuesIn(gifCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Rules of the decoder ---------------------------------------------------

TEST(GifDecoder, HeaderGivesScreenSizeAndPalette) {
  // Width 300 needs both bytes of its little-endian field, as the low byte alone would read 44.
  // Three colours are given but a table size of 4 is expected, the next power of two.
  const auto file = GifBuilder{}.header(300, 2, {0x102030, 0x405060, 0x708090}, 2).bytes;
  GifDecoder dec(file.data(), int32_t(file.size()), nullptr);
  ASSERT_TRUE(dec.readHeader());
  EXPECT_EQ(dec.screenWidth(), 300);
  EXPECT_EQ(dec.screenHeight(), 2);
  EXPECT_EQ(dec.background() & 0xFF, 2);
  EXPECT_EQ(dec.globalTableSize(), 4);
  EXPECT_EQ(dec.globalPalette().count, 4u);
  EXPECT_EQ(dec.globalPalette().entries[1], 0xFF405060u);
  EXPECT_EQ(dec.transparentIndex(), GifDecoder::kNoTransparency);
}

// The presence of a graphic control block must not by itself switch on alpha.
TEST(GifDecoder, GraphicControlWithoutTransparencyLeavesImageOpaque) {
  const auto file = GifBuilder{}
                        .header(2, 1, {0xFF0000, 0x00FF00})
                        .graphicControl(-1)
                        .imageDescriptor(0, 0, 2, 1)
                        .imageData(2, test::lzwEncode({0, 1}, 2, LzwClear::WhenFull))
                        .trailer()
                        .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.transparentIndex, GifDecoder::kNoTransparency);
  EXPECT_FALSE(d.image.hasAlpha);
  EXPECT_EQ(d.image.palette.entries[0], 0xFFFF0000u);
}

TEST(GifDecoder, CodesBeyondPaletteAreMasked) {
  // Four palette entries but a minimum code size of 3: index 6 shows entry 2.
  const auto file = GifBuilder{}
                        .header(3, 1, {1, 2, 3, 4})
                        .imageDescriptor(0, 0, 3, 1)
                        .imageData(3, test::lzwEncode({6, 7, 1}, 3, LzwClear::WhenFull))
                        .trailer()
                        .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  // The mask is 4 - 1 = 3, so 6, 7 and 1 become 2, 3 and 1.
  EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{2, 3, 1}));
  if (test::haveGiflib()) expectMatchesReference(file);
}

// 16384 random pixels without a clear code fill the 4096-entry table early. From then on the
// decoder must stop adding entries and keep reading 12-bit codes; growing the width to 13 would
// misread the rest.
TEST(GifDecoder, KeepsDecodingWith12BitCodesWhenTableIsFull) {
  const uint16_t w = 128, h = 128;
  const auto pixels = randomPixels(size_t(w) * h, 255, 99);
  const auto file = GifBuilder{}
                        .header(w, h, colors(256, 98))
                        .imageDescriptor(0, 0, w, h)
                        .imageData(8, test::lzwEncode(pixels, 8, LzwClear::Never))
                        .trailer()
                        .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels, pixels);
  if (test::haveGiflib()) expectMatchesReference(file);
}

TEST(GifDecoder, InterlacedRowsFollowFourPassOrder) {
  // A 1-pixel-wide image whose n-th decoded pixel has index n.
  std::vector<uint8_t> sequence(10);
  // Sixteen colours give a mask of 15, so the indexes 0 to 9 pass through unchanged and each one
  // tells its position in the stream.
  for (int i = 0; i < 10; ++i) sequence[size_t(i)] = uint8_t(i);
  const auto file = GifBuilder{}
                        .header(1, 10, colors(16, 3))
                        .imageDescriptor(0, 0, 1, 10, /*interlaced=*/true)
                        .imageData(4, test::lzwEncode(sequence, 4, LzwClear::WhenFull))
                        .trailer()
                        .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  // Entry n is the row that receives the n-th decoded pixel; the second pixel, for example, lands
  // on row 8.
  const int rowOrder[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(d.image.pixels[size_t(rowOrder[n])], n) << "row " << rowOrder[n];
  if (test::haveGiflib()) expectMatchesReference(file);
}

TEST(GifDecoder, ExtraPixelsBeyondTheImageAreDropped) {
  // Twelve pixels coded for a 2x2 image inside a 4x4 screen: rows below the
  // image keep the background.
  std::vector<uint8_t> many(12, 1);
  const auto file = GifBuilder{}
                        .header(4, 4, {0, 1, 2, 3}, 3)
                        .imageDescriptor(1, 1, 2, 2)
                        .imageData(2, test::lzwEncode(many, 2, LzwClear::WhenFull))
                        .trailer()
                        .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  // The image starts at 1 * 4 + 1 = 5, so its four pixels are elements 5, 6, 9 and 10. The eight
  // surplus pixels leave no trace.
  const std::vector<uint8_t> expected = {3, 3, 3, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 3, 3, 3};
  EXPECT_EQ(d.image.pixels, expected);
  if (test::haveGiflib()) expectMatchesReference(file);
}

TEST(GifDecoder, TerminatorWithoutEndCodeSucceeds) {
  // Pairs are code and bit width. With a minimum code size of 2, code 4 is clear and 5 would be
  // the end code; here the stream stops after the literals 1 and 2, and the file has no trailer
  // either.
  const auto codes = test::packCodes({{4, 3}, {1, 3}, {2, 3}});
  const auto file = GifBuilder{}.header(2, 1, {0, 1, 2, 3}).imageDescriptor(0, 0, 2, 1).imageData(2, codes).bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{1, 2}));
}

TEST(GifDecoder, ValidationWithoutImageWritesNothing) {
  const auto file = GifBuilder{}
                        .header(2, 2, {0, 1})
                        .imageDescriptor(0, 0, 2, 2)
                        .imageData(2, test::lzwEncode({0, 1, 1, 0}, 2, LzwClear::WhenFull))
                        .trailer()
                        .bytes;
  GifDecoder dec(file.data(), int32_t(file.size()), nullptr);
  // With no image to fill, the return value is the whole result.
  EXPECT_TRUE(dec.decode());
}

TEST(GifDecoder, SubBlockAndCodeReaders) {
  const std::vector<uint8_t> data = {2, 0xA5, 0x0F, 1, 0x03, 0, 3, 1};
  GifDecoder dec(data.data(), int32_t(data.size()), nullptr);
  // Codes of 5 bits span the two sub-blocks: 0xA5 0x0F 0x03, LSB first.
  EXPECT_EQ(dec.readCode(5), 0x05);
  // Three bits come from the top of 0xA5 (value 5) and two from the bottom of 0x0F (value 3,
  // shifted by 3): 5 + 24 = 29.
  EXPECT_EQ(dec.readCode(5), 0x1D);
  EXPECT_EQ(dec.readCode(5), 0x03);
  EXPECT_EQ(dec.readCode(9), 6);   // the last bit of 0x0F, then 0x03
  // The codes so far took 5 + 5 + 5 + 9 = 24 bits, exactly the three data bytes, so no leftover
  // bits hide the terminator.
  EXPECT_EQ(dec.readCode(8), -1);  // the block terminator
  EXPECT_EQ(dec.readCode(8), -2);  // a sub-block of 3 bytes with only 1 present
  // A sub-block length is one byte, so 255 bytes is the most a single read can deliver.
  uint8_t out[255];
  const std::vector<uint8_t> shortBlock = {5, 1, 2};
  GifDecoder dec2(shortBlock.data(), int32_t(shortBlock.size()), nullptr);
  // Five bytes are announced and two are there. This reader reports the shortage as -1, whereas
  // readCode() uses -1 for the terminator and -2 for missing data.
  EXPECT_EQ(dec2.readSubBlock(out), -1);
}

// ---- Bad input --------------------------------------------------------------

std::vector<uint8_t> goodFile() {
  return GifBuilder{}
      .header(5, 4, {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF})
      .graphicControl(1)
      .imageDescriptor(0, 0, 5, 4)
      .imageData(2, test::lzwEncode(randomPixels(20, 3, 5), 2, LzwClear::WhenFull))
      .trailer()
      .bytes;
}

struct BadCase {
  // FailsCleanly compares this name with two literals, so renaming HugeScreen or EmptyScreen means
  // changing that test too.
  const char* name;
  std::vector<uint8_t> file;
};

std::vector<BadCase> badCases() {
  std::vector<BadCase> c;
  auto good = goodFile();
  auto sig = good;
  sig[4] = '8';  // "GIF88a"
  c.push_back({"WrongSignature", sig});
  // The signature and screen descriptor take 13 bytes, so 12 is one short.
  c.push_back({"ShortHeader", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
  // The four-colour table fills bytes 13 to 24; a cut at 20 leaves 7 of its 12 bytes.
  c.push_back({"ShortGlobalTable", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
  c.push_back({"TrailerOnly", GifBuilder{}.header(2, 2, {0, 1}).trailer().bytes});
  c.push_back({"UnknownBlock", GifBuilder{}.header(2, 2, {0, 1}).raw({0x00}).bytes});
  c.push_back({"GraphicControlOf3Bytes", GifBuilder{}.header(2, 2, {0, 1}).raw({0x21, 0xF9, 3, 1, 0, 0, 0}).bytes});
  c.push_back({"ExtensionRunsOut", GifBuilder{}.header(2, 2, {0, 1}).raw({0x21, 0xFE, 5, 'a', 'b'}).bytes});
  // Flags 0x81 announce a local table with size field 1, meaning 2 << 1 = 4 entries or 12 bytes,
  // but only 3 bytes follow.
  c.push_back({"ShortLocalTable",
               GifBuilder{}.header(2, 2, {0, 1}).raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81, 1, 2, 3}).bytes});
  // The codes are consistent with size 9 (clear is 512, in 10 bits), so the refusal has to come
  // from the size itself.
  c.push_back({"MinCodeSize9", GifBuilder{}.header(2, 2, {0, 1}).imageDescriptor(0, 0, 2, 2)
                                   .imageData(9, test::packCodes({{512, 10}, {1, 10}})).trailer().bytes});
  // After the clear code 4 the table holds just the literals 0 to 3, so 7 has nothing to refer to.
  c.push_back({"FirstCodeNotInTable", GifBuilder{}.header(2, 2, {0, 1}).imageDescriptor(0, 0, 2, 2)
                                          .imageData(2, test::packCodes({{4, 3}, {7, 3}, {5, 3}})).trailer().bytes});
  // A code whose prefix chain loops: the string would grow past 4096 bytes.
  c.push_back({"CyclicString", GifBuilder{}.header(2, 2, {0, 1}).imageDescriptor(0, 0, 2, 2)
                                   .imageData(2, test::packCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}}))
                                   .trailer().bytes});
  c.push_back({"HugeScreen", GifBuilder{}.header(65535, 65535, {0, 1}).imageDescriptor(0, 0, 2, 2)
                                 .imageData(2, test::lzwEncode({0, 1, 1, 0}, 2, LzwClear::WhenFull)).trailer().bytes});
  c.push_back({"EmptyScreen", GifBuilder{}.header(0, 7, {0, 1}).imageDescriptor(0, 0, 2, 2)
                                  .imageData(2, test::lzwEncode({0, 1, 1, 0}, 2, LzwClear::WhenFull)).trailer().bytes});
  return c;
}

class GifBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(GifBadInput, FailsCleanly) {
  const auto& file = GetParam().file;
  EXPECT_FALSE(decode(file).ok);
  GifDecoder validator(file.data(), int32_t(file.size()), nullptr);
  // These two files have sound blocks and code streams; only the pixel buffer is impossible, with
  // 65535 x 65535 or zero pixels. A decoder without an image does not need that buffer and accepts
  // them.
  const bool sizeOnly = std::string(GetParam().name) == "HugeScreen" || std::string(GetParam().name) == "EmptyScreen";
  EXPECT_EQ(validator.decode(), sizeOnly) << "validation needs no pixels";
}

INSTANTIATE_TEST_SUITE_P(Files, GifBadInput, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifDecoder, EveryTruncationFailsWithinBounds) {
  const auto good = goodFile();
  ASSERT_TRUE(decode(good).ok);
  // Up to the block terminator of the image data every cut fails; without
  // only the trailer the image is complete.
  for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
    // Cuts keep from 0 up to size - 2 bytes; the longest one loses the trailer and the block
    // terminator before it.
    std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
    EXPECT_FALSE(decode(part).ok) << "cut at " << cut;
  }
  EXPECT_TRUE(decode(std::vector<uint8_t>(good.begin(), good.end() - 1)).ok);
}

TEST(GifDecoder, PixelsBeforeATruncationStay) {
  const uint16_t w = 64, h = 64;
  const auto pixels = randomPixels(size_t(w) * h, 15, 7, 5);
  auto file = GifBuilder{}.header(w, h, colors(16, 8)).imageDescriptor(0, 0, w, h)
                  .imageData(4, test::lzwEncode(pixels, 4, LzwClear::WhenFull)).bytes;
  // Half the file still contains the header, the palette and a good part of the code stream, so
  // decoding starts normally and then runs out.
  file.resize(file.size() / 2);
  const Decoded d = decode(file);
  EXPECT_FALSE(d.ok);
  ASSERT_TRUE(d.image.holdsPixels());
  // Only the first row is compared, because how far decoding gets depends on how well the pixels
  // compressed.
  for (size_t i = 0; i < size_t(w); ++i) EXPECT_EQ(d.image.pixels[i], pixels[i]);
}

TEST(GifDecoder, CorruptCodeStreamsNeverReadOrWriteOutOfBounds) {
  // Seeded garbage after a valid image descriptor; only safety is checked.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    GifBuilder b;
    b.header(uint16_t(1 + rng() % 40), uint16_t(1 + rng() % 40), colors(1u << (1 + rng() % 8), rng()));
    // Positions reach 49 and sizes 59 while the screen is at most 40 wide and high, so images may
    // lie partly or wholly outside it, or be empty.
    b.imageDescriptor(uint16_t(rng() % 50), uint16_t(rng() % 50), uint16_t(rng() % 60), uint16_t(rng() % 60),
                      (rng() & 1) != 0);
    std::vector<uint8_t> junk(rng() % 600);
    for (auto& v : junk) v = uint8_t(rng());
    // Minimum code sizes 0 to 9 include values outside the usable range.
    b.imageData(int(rng() % 10), junk);
    // Removes up to 19 bytes from half the files. Header, smallest table and descriptor already
    // take 29 bytes, so the new size cannot wrap below zero.
    if (rng() & 1) b.bytes.resize(b.bytes.size() - rng() % 20);
    Decoded d = decode(b.bytes);
    if (d.image.holdsPixels()) {
      EXPECT_EQ(d.image.pixels.size(), size_t(d.image.width) * d.image.height);
    }
  }
}

TEST(GifDecoder, DamagedGiflibFilesStayInBounds) {
  // Files giflib wrote (interlaced, local table, transparency, two images),
  // cut anywhere and with seeded bit flips anywhere, headers included: lying
  // sizes, descriptors past the screen and broken code streams decode or
  // fail, and never read or write outside their buffers.
  if (!test::haveGiflib()) GTEST_SKIP() << "giflib (libgif-dev) not installed";
  std::vector<std::vector<uint8_t>> files;
  {
    GifPicture s = makeSpec(23, 17, 2, 1, 19, 15, 16, 31, 3);
    s.interlaced = true;
    s.graphicControl = true;
    s.transparentIndex = 5;
    files.push_back(test::encodeWithGiflib(s));
  }
  {
    GifPicture s = makeSpec(40, 30, 0, 0, 40, 30, 4, 32);
    s.localColors = colors(256, 33);
    s.pixels = randomPixels(40 * 30, 255, 34, 2);
    s.secondImage = true;
    files.push_back(test::encodeWithGiflib(s));
  }
  std::mt19937 rng(77);
  for (const auto& good : files) {
    // The bit flips below take a remainder by the file size, which must not be zero.
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(decode(good).ok);
    for (size_t cut = 0; cut < good.size(); cut += 3) {
      // A new vector holds just the kept bytes, so a read past the cut leaves the buffer instead
      // of landing on the rest of the good file.
      const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
      (void)decode(part);
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bad = good;
      // Flips one to three random bits; picking the same bit twice restores it, so a round may
      // leave the file intact.
      for (int flips = 1 + int(rng() % 3); flips > 0; --flips) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
      const Decoded d = decode(bad);
      // Whether decoding succeeded is not checked, since a flip may hit a harmless byte. If there
      // are pixels, though, their number must fit the stated size.
      if (d.image.holdsPixels()) {
        EXPECT_EQ(d.image.pixels.size(), size_t(d.image.width) * d.image.height);
      }
      GifDecoder validator(bad.data(), int32_t(bad.size()), nullptr);
      (void)validator.decode();
    }
  }
}

}  // namespace
}  // namespace qz
