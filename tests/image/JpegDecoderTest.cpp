/*
 * Checks the JPEG decoder against djpeg, against libjpeg's own output and against values worked
 * out by hand. Streams come from cjpeg, or from libjpeg directly for CMYK, grey limits and
 * separate tables, and some are then patched byte by byte. The helper jpegDecode runs open and
 * decodeInto on a stream and gathers the outcome, while tests about call order drive a decoder
 * themselves: open comes first, then an optional header read or a new source, then the decode. The
 * last tests call the deblocking filter directly on small planes.
 */
#include "image/JpegDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <jpeglib.h>

#include "support/image/JpegFixtures.h"

namespace qz {
namespace {

// A smooth picture with some detail, odd-sized so blocks and scales do not
// divide it evenly.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, bool grey) {
  std::vector<uint32_t> s;
  // The fixed seed makes repeated calls with the same arguments give the same picture, so a
  // failure can be reproduced.
  std::mt19937 rng(42);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t noise = rng() % 24;
      // Red and green share one noise draw, and the remainder wraps bright values round to dark:
      // at x = 60 of 61 the ramp gives 250, and noise 23 makes 273, stored as 17. That puts hard
      // edges into the otherwise smooth ramps.
      const uint32_t r = (x * 255 / w + noise) % 256, g = (y * 255 / h + noise) % 256, b = ((x ^ y) * 7) % 256;
      if (grey)
        s.push_back((r + g + b) / 3);
      else
        s.insert(s.end(), {r, g, b});
    }
  return test::makePnm(w, h, grey ? 1 : 3, 255, s);
}

struct JpegDecoded {
  bool opened = false;
  bool abort = false;
  // Starts non-zero, so a stream that open refuses can't be taken for a decoded one; a test that
  // asserts rc == 0 thereby also covers open.
  int32_t rc = 1;
  ArgbImage image;
  uint32_t readerEnd = 0;
};

// Runs the whole open and decode sequence with a fresh decoder, so no tables or state carry over
// between calls. When open fails it returns early, leaving rc at 1, readerEnd at 0 and the image
// as constructed. The reader position is taken only after the decode, because the tests want to
// know where the decoder left it.
JpegDecoded jpegDecode(const std::vector<uint8_t>& jpeg, int scale = 1, uint16_t deblocking = 0) {
  JpegDecoded d;
  JpegByteReader reader{jpeg.data(), 0, uint32_t(jpeg.size())};
  JpegDecoder dec;
  d.opened = dec.open(&reader, &d.abort);
  if (!d.opened) return d;
  d.rc = dec.decodeInto(&d.image, &d.abort, deblocking, scale);
  d.readerEnd = reader.position;
  return d;
}

// ---- Against djpeg ------------------------------------------------------------

struct Fixture {
  const char* name;
  // Selects a one-component source picture. That is how greyProgressive becomes a grey file
  // although its options don't ask for one.
  bool grey;
  const char* options;
};
const Fixture kFixtures[] = {
    {"baseline420", false, "-quality 75"},
    {"sample444", false, "-quality 90 -sample 1x1"},
    {"sample422", false, "-sample 2x1"},
    {"progressive", false, "-progressive"},
    {"greyscale", true, "-grayscale"},
    {"greyProgressive", true, "-progressive"},
    {"restarts", false, "-restart 1"},
    {"arithmetic", false, "-arithmetic"},
    {"rgbColourSpace", false, "-rgb"},
    {"lowQuality", false, "-quality 5 -optimize"},
};

class JpegAgainstDjpeg : public ::testing::TestWithParam<std::tuple<Fixture, int>> {};

TEST_P(JpegAgainstDjpeg, DecodesAsDjpegAtEveryScale) {
  const auto& [fx, scale] = GetParam();
  // Neither 61 nor 47 is a multiple of 8, so partial blocks at the right and bottom edges are
  // exercised at full size and when scaled.
  const std::vector<uint8_t> jpeg = test::cjpeg(picture(61, 47, fx.grey), fx.options);
  ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
  const test::PamPicture ref = test::djpeg(jpeg, "-scale 1/" + std::to_string(scale));
  ASSERT_TRUE(ref.ok);
  const JpegDecoded d = jpegDecode(jpeg, scale);
  ASSERT_TRUE(d.opened);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.image.width, ref.width);
  ASSERT_EQ(d.image.height, ref.height);
  // The scaled width rounds up: 61 gives 61, 31, 16 and 8 at scales 1, 2, 4 and 8. This checks the
  // size without relying on djpeg.
  EXPECT_EQ(d.image.width, (61u + scale - 1) / scale);
  const std::vector<uint32_t> want = test::opaqueWords(ref);
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(d.image.pixels[i], want[i]) << "pixel " << i % ref.width << "," << i / ref.width;
  // The reader stands at the end: nothing follows the image.
  EXPECT_EQ(d.readerEnd, jpeg.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegAgainstDjpeg,
                         ::testing::Combine(::testing::ValuesIn(kFixtures), ::testing::Values(1, 2, 4, 8)),
                         [](const auto& info) {
                           // Test names must be unique and free of punctuation, hence forms such
                           // as baseline420_scale8.
                           return std::string(std::get<0>(info.param).name) + "_scale" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(JpegDecoder, CutStreamDecodesAsDjpegDoesWithoutError) {
  for (const char* options : {"", "-progressive"}) {
    const std::vector<uint8_t> full = test::cjpeg(picture(64, 64, false), options);
    ASSERT_FALSE(full.empty());
    // Keeps the first two thirds, so the entropy-coded data breaks off and there is no end marker.
    // The decoder has to fill in the rest exactly as djpeg does and still answer 0.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + long(full.size() * 2 / 3));
    const test::PamPicture ref = test::djpeg(cut, "");
    ASSERT_TRUE(ref.ok) << options;
    const JpegDecoded d = jpegDecode(cut);
    ASSERT_EQ(d.rc, 0) << options;
    EXPECT_EQ(d.image.pixels, test::opaqueWords(ref)) << options;
  }
}

// ---- Library output paths the tools do not cover --------------------------------

struct CompressOptions {
  // Callers fill these fields by position, as in {JCS_RGB, 3, false, true}, so reordering them
  // changes what the tests write.
  J_COLOR_SPACE in = JCS_RGB;
  int components = 3;
  bool tablesOnly = false;   ///< Write only the tables.
  bool abbreviated = false;  ///< Write the image without tables.
};

// A stream written with the library itself (CMYK, tables apart).
std::vector<uint8_t> jpegCompress(uint32_t w, uint32_t h, const std::vector<uint8_t>& samples, CompressOptions o) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before the compressor is created, since creation itself
  // can report errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size 0 makes jpeg_mem_dest allocate its own memory. The library stores the
  // final pointer and size here only when the stream is finished, so they are read after that
  // point.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = o.components;
  c.in_color_space = o.in;
  // The defaults derive the file's colour space from in_color_space, so that field must be set
  // before this call; the quality call then replaces the default quantisation tables.
  jpeg_set_defaults(&c);
  // The quality is the same for table streams and abbreviated images. Otherwise the shared tables
  // would not fit the images coded with them.
  jpeg_set_quality(&c, 85, TRUE);
  if (o.tablesOnly) {
    jpeg_write_tables(&c);
  } else {
    if (o.abbreviated) jpeg_suppress_tables(&c, TRUE);
    // Passing TRUE would mark the tables as unsent again and undo the suppression above, so an
    // abbreviated image passes FALSE.
    jpeg_start_compress(&c, o.abbreviated ? FALSE : TRUE);
    while (c.next_scanline < h) {
      // The library's row type isn't const, but compression only reads the samples. next_scanline
      // is advanced by the library, which is what ends the loop.
      JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * w * size_t(o.components));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
  }
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  // Destroying the compressor doesn't release the memory destination's buffer; it belongs to the
  // caller and is freed after the copy.
  std::free(out);
  return bytes;
}

std::vector<uint8_t> jpegRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(JpegDecoder, CmykBecomesOpaqueRgbByTheInkFormula) {
  const uint32_t w = 19, h = 13;
  const std::vector<uint8_t> cmyk = jpegRandomBytes(w * h * 4, 3);
  const std::vector<uint8_t> jpeg = jpegCompress(w, h, cmyk, {JCS_CMYK, 4});
  // The library's own CMYK output is the reference for the samples.
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), jpeg.size());
  jpeg_read_header(&c, TRUE);
  // libjpeg doesn't convert CMYK to RGB, so raw holds the four stored samples per pixel, after the
  // same lossy coding our decoder sees.
  ASSERT_EQ(c.out_color_space, JCS_CMYK);
  jpeg_start_decompress(&c);
  std::vector<uint8_t> raw(size_t(w) * h * 4);
  while (c.output_scanline < h) {
    JSAMPROW row = raw.data() + size_t(c.output_scanline) * w * 4;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);

  const JpegDecoded d = jpegDecode(jpeg);
  ASSERT_EQ(d.rc, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint32_t cc = raw[4 * i], m = raw[4 * i + 1], y = raw[4 * i + 2], k = raw[4 * i + 3];
    // Both spellings compute k times ink over 255 and agree for 8-bit samples. With k = 128 and
    // ink 200 the product is 25600: red gives (25600 * 257 + 256) >> 16 = 100, and the other form
    // (25600 + 100 + 1) >> 8 = 100. Two samples of 255 give 255, so high values mean little ink.
    const uint32_t want = 0xFF000000u | ((k * cc * 257 + 256) >> 16) << 16 | ((k * m + (k * m >> 8) + 1) >> 8) << 8 |
                          ((k * y + (k * y >> 8) + 1) >> 8);
    ASSERT_EQ(d.image.pixels[i], want) << i;
  }
}

TEST(JpegDecoder, SharedTablesServeEveryAbbreviatedImage) {
  const uint32_t w = 24, h = 16;
  const std::vector<uint8_t> tables = jpegCompress(w, h, {}, {JCS_RGB, 3, true});
  JpegByteReader tableReader{tables.data(), 0, uint32_t(tables.size())};
  JpegDecoder shared;
  // Starts true so that the check after open proves open clears the flag.
  bool abort = true;
  ASSERT_TRUE(shared.open(&tableReader, &abort));
  EXPECT_FALSE(abort);
  // Two images go through the same decoder, so the second shows that decoding the first didn't use
  // up or replace the tables.
  for (uint32_t seed : {1u, 2u}) {
    const std::vector<uint8_t> rgb = jpegRandomBytes(w * h * 3, seed);
    const std::vector<uint8_t> image = jpegCompress(w, h, rgb, {JCS_RGB, 3, false, true});
    const std::vector<uint8_t> whole = jpegCompress(w, h, rgb, {});
    ASSERT_LT(image.size(), whole.size()) << "the image stream should carry no tables";
    JpegByteReader reader{image.data(), 0, uint32_t(image.size())};
    // Only the source changes; open isn't called again, and the tables read earlier must remain in
    // force.
    shared.setSource(&reader);
    ArgbImage got;
    ASSERT_EQ(shared.decodeInto(&got, &abort, 0, 1), 0) << seed;
    EXPECT_EQ(got.pixels, jpegDecode(whole).image.pixels) << seed;
  }
}

TEST(JpegDecoder, SideLimitIs65500) {
  const std::vector<uint8_t> grey(65500 * 10, 128);
  std::vector<uint8_t> jpeg = jpegCompress(65500, 10, grey, {JCS_GRAYSCALE, 1});
  JpegDecoded ok = jpegDecode(jpeg, 1);
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.image.width, 65500u);
  // The same stream claiming one more column.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // In a baseline frame header the marker, length, precision and height take seven bytes, so
      // the width is at offsets 7 and 8. 65500 is 0xFFDC and becomes 0xFFDD.
      jpeg[i + 7] = uint8_t(65501 >> 8), jpeg[i + 8] = uint8_t(65501 & 0xFF);
      break;
    }
  const JpegDecoded wide = jpegDecode(jpeg, 1);
  // Either step may refuse the width, but a refusal by decodeInto must carry the too-big code.
  EXPECT_TRUE(!wide.opened || wide.rc == jpegImageTooBigCode()) << wide.rc;
  EXPECT_FALSE(wide.image.holdsPixels());
}

TEST(JpegDecoder, BadHuffmanTableAbortsTheContent) {
  std::vector<uint8_t> jpeg = test::cjpeg(picture(16, 16, true), "-grayscale");
  ASSERT_FALSE(jpeg.empty());
  // The first DHT's first code count grows past what the segment holds.
  for (size_t i = 0; i + 5 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      // Offset 5 skips the marker, the length and the table's class byte. All sixteen counts
      // become 255, which claims 4080 codes where a table can have at most 256.
      for (size_t k = 0; k < 16; ++k) jpeg[i + 5 + k] = 0xFF;
      break;
    }
  const JpegDecoded d = jpegDecode(jpeg);
  EXPECT_FALSE(d.opened && d.rc == 0);
  // This flag is what sets a bad Huffman table apart from the bad streams in the next test, which
  // fail but leave it false.
  EXPECT_TRUE(d.abort);
}

TEST(JpegDecoder, OtherBadStreamsFailWithoutAbort) {
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xD8}, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}}) {
    const JpegDecoded d = jpegDecode(bytes);
    EXPECT_FALSE(d.opened && d.rc == 0);
    EXPECT_FALSE(d.abort);
    EXPECT_FALSE(d.image.holdsPixels());
  }
}

TEST(JpegDecoder, ReaderStopsAfterTrailingApplicationSegments) {
  std::vector<uint8_t> jpeg = test::cjpeg(picture(16, 8, false), "");
  const size_t end = jpeg.size();
  // Two application segments, then the tag's alpha data.
  for (int b : {0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xEF, 0x00, 0x02, 0x41, 0x4C, 0x50, 0x48, 0x41}) jpeg.push_back(uint8_t(b));
  const JpegDecoded d = jpegDecode(jpeg);
  ASSERT_EQ(d.rc, 0);
  // The first segment takes 2 marker bytes plus its length of 4, the second 2 plus 2, so 10 bytes
  // are passed. The reader stops at 0x41, which starts no marker.
  EXPECT_EQ(d.readerEnd, end + 10);
  // A segment running past the end is not stepped over.
  jpeg.resize(end);
  // The length claims 64 bytes but only two follow it, so the reader must stay at the end of the
  // image.
  for (int b : {0xFF, 0xE2, 0x00, 0x40, 1, 2}) jpeg.push_back(uint8_t(b));
  EXPECT_EQ(jpegDecode(jpeg).readerEnd, end);
}

TEST(JpegDecoder, HeaderReadDescribesWithoutPixels) {
  const std::vector<uint8_t> jpeg = test::cjpeg(picture(33, 21, false), "");
  JpegByteReader reader{jpeg.data(), 0, uint32_t(jpeg.size())};
  JpegDecoder dec;
  bool abort = false;
  ASSERT_TRUE(dec.open(&reader, &abort));
  ArgbImage image;
  // Fills in the size only. The same image is then handed to decodeInto, which must accept it and
  // supply the pixels without another open.
  ASSERT_TRUE(dec.readHeaderInto(&image));
  EXPECT_EQ(image.width, 33u);
  EXPECT_EQ(image.height, 21u);
  EXPECT_FALSE(image.holdsPixels());
  // The decode after the header read uses it.
  EXPECT_EQ(dec.decodeInto(&image, &abort, 0, 1), 0);
  EXPECT_TRUE(image.holdsPixels());
}

TEST(JpegDecoder, AnImageOfAnotherSizeIsNotWrittenInto) {
  const std::vector<uint8_t> jpeg = test::cjpeg(picture(16, 16, false), "");
  JpegByteReader reader{jpeg.data(), 0, uint32_t(jpeg.size())};
  JpegDecoder dec;
  bool abort = false;
  ASSERT_TRUE(dec.open(&reader, &abort));
  ArgbImage small;
  ASSERT_TRUE(small.allocate(4, 4));
  // An image that already has pixels of the wrong size isn't reallocated; the mismatch is reported
  // with the out-of-memory code.
  EXPECT_EQ(dec.decodeInto(&small, &abort, 0, 1), jpegOutOfMemoryCode());
}

// ---- Deblocking ------------------------------------------------------------------

// A stream with the deblocking segment (APP14 "Pryle", 0, strength) after SOI.
std::vector<uint8_t> withSegment(std::vector<uint8_t> jpeg, uint16_t strength) {
  // The length 0x000B counts itself (2), the name (5), two zero bytes and the big-endian strength
  // (2), 11 in all, but not the marker.
  const std::vector<uint8_t> seg = {0xFF, 0xEE, 0x00, 0x0B, 'P', 'r', 'y', 'l', 'e', 0, 0, uint8_t(strength >> 8),
                                    uint8_t(strength)};
  // The start marker takes two bytes and must stay first, so the segment goes in right behind it.
  jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
  return jpeg;
}

TEST(JpegDecoder, SegmentGivesTheStrength) {
  // The two strength bytes differ, so reading them in the wrong order would give 0x8001 and fail.
  const std::vector<uint8_t> jpeg = withSegment(test::cjpeg(picture(16, 16, false), ""), 0x0180);
  JpegByteReader reader{jpeg.data(), 0, uint32_t(jpeg.size())};
  JpegDecoder dec;
  bool abort = false;
  ASSERT_TRUE(dec.open(&reader, &abort));
  EXPECT_TRUE(dec.hasDeblockingSegment());
  EXPECT_EQ(dec.segmentStrength(), 0x0180);
}

TEST(JpegDecoder, DeblockingLeavesASolidPictureSolid) {
  const std::vector<uint8_t> jpeg = test::cjpeg(test::makePnm(40, 24, 3, 255, std::vector<uint32_t>(40 * 24 * 3, 90)), "");
  const JpegDecoded plain = jpegDecode(jpeg);
  const JpegDecoded filtered = jpegDecode(jpeg, 1, 0x0100);
  ASSERT_EQ(filtered.rc, 0);
  EXPECT_EQ(filtered.image.pixels, plain.image.pixels);
}

TEST(JpegDecoder, DeblockingSmoothsBlockEdges) {
  const std::vector<uint8_t> jpeg = test::cjpeg(picture(64, 48, true), "-grayscale -quality 15");
  const JpegDecoded plain = jpegDecode(jpeg);
  // The strength argument is 0, so the filtering must come from the segment's strength.
  const JpegDecoded filtered = jpegDecode(withSegment(jpeg, 0x0200), 1, 0);
  ASSERT_EQ(filtered.rc, 0);
  // Steps across the vertical block edges shrink overall.
  auto edgeEnergy = [](const ArgbImage& im) {
    uint64_t sum = 0;
    for (uint32_t y = 0; y < im.height; ++y)
      for (uint32_t x = 8; x < im.width; x += 8) {
        // For a grey picture the low byte stands for the whole pixel. The pairs compared are
        // columns 7 and 8, 15 and 16, and so on.
        const int a = int(im.pixels[y * im.width + x - 1] & 0xFF), b = int(im.pixels[y * im.width + x] & 0xFF);
        sum += uint64_t(std::abs(a - b));
      }
    return sum;
  };
  EXPECT_LT(edgeEnergy(filtered.image), edgeEnergy(plain.image));
  // Rules out a pass in which the filter did nothing.
  EXPECT_NE(filtered.image.pixels, plain.image.pixels);
}

// The filter itself on padded planes: a row of one value per block.
struct Plane {
  uint32_t stride = 48, rows = 32;
  // Both buffers must hold stride times rows bytes; the filter gets work as a second plane of the
  // same size.
  std::vector<uint8_t> px = std::vector<uint8_t>(48 * 32), work = std::vector<uint8_t>(48 * 32);
  uint8_t& at(uint32_t x, uint32_t y) { return px[size_t(y) * stride + x]; }
};

TEST(DeblockPlane, SmallStepsAreEasedLargeOnesKept) {
  struct Row {
    int left, right;
    uint32_t strength;
    bool changes;
  };
  // The step meets a textured left block, so the window is not flat.
  for (const Row row : {Row{100, 104, 64, true}, Row{100, 250, 64, false}, Row{100, 104, 0, false}}) {
    Plane p;
    // The texture repeats 0, 5, 10, and column 15 has offset 0, so the step at the edge is exactly
    // left to right: 4 or 150.
    for (uint32_t y = 0; y < p.rows; ++y)
      for (uint32_t x = 0; x < p.stride; ++x) p.at(x, y) = uint8_t(x < 16 ? row.left + int(x % 3) * 5 : row.right);
    // The filter writes into px itself, so the comparison needs a copy taken beforehand.
    const std::vector<uint8_t> before = p.px;
    deblockPlane(p.px.data(), p.work.data(), p.stride, p.rows, row.strength);
    const bool changed = p.at(15, 12) != before[12 * p.stride + 15] || p.at(16, 12) != before[12 * p.stride + 16];
    EXPECT_EQ(changed, row.changes) << row.left << "->" << row.right << " strength " << row.strength;
  }
}

TEST(DeblockPlane, FlatAreasAreSmoothedEvenAtStrengthZero) {
  Plane p;
  for (uint32_t y = 0; y < p.rows; ++y)
    for (uint32_t x = 0; x < p.stride; ++x) p.at(x, y) = uint8_t(x < 16 ? 50 : 58);
  // With flat surroundings the smoothing applies whatever the strength, unlike the textured case
  // above, where strength 0 leaves the edge alone.
  deblockPlane(p.px.data(), p.work.data(), p.stride, p.rows, 0);
  // Six of seven pairs equal: the eight pixels around the edge are averaged.
  EXPECT_GT(p.at(15, 12), 50);
  EXPECT_LT(p.at(16, 12), 58);
  // Seven neighbouring pixels are summed with the centre counted twice, giving a weight of 8: 412
  // >> 3 = 51. Column 13 reaches only one pixel of the brighter side, column 16.
  EXPECT_EQ(p.at(13, 12), (50 + 50 + 50 + 2 * 50 + 50 + 50 + 58 + 4) >> 3);
  // The window of column 12 ends at column 15, so it sees nothing but 50 and keeps its value.
  EXPECT_EQ(p.at(12, 12), 50);
}

}  // namespace
}  // namespace qz
