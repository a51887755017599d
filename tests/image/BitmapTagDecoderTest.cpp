/*
 * Builds SWF bitmap tag bodies byte by byte, runs them through the tag decoder and compares the
 * returned description and pixels with expected values. Lossless bodies are compared with the raw
 * bytes that went into the deflate stream, JPEG bodies with what djpeg makes of the same stream.
 * The two body builders and decodeTag carry most tests; a case that needs a damaged or unusual
 * body builds a regular one and then overwrites its offset bytes or cuts its end. The last test
 * decodes prefixes of four tags, both in full and header only.
 */
#include "image/BitmapTagDecoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"
#include "support/image/ByteFixtures.h"
#include "support/image/GifFixtures.h"
#include "support/image/JpegFixtures.h"
#include "support/image/JxrFixtures.h"
#include "support/image/OutsideSwfFixtures.h"
#include "support/image/PngFixtures.h"

namespace qz {
namespace {

using test::deflate;
using test::putLe;

// A lossless tag body: id, format, size, table size, then `stream`.
std::vector<uint8_t> losslessBody(uint8_t format, uint16_t w, uint16_t h, int tableSize,
                                  const std::vector<uint8_t>& stream) {
  // The id is fixed at 7 and is not checked by the tests. The pixel bytes are appended as given,
  // so a caller can pass a stream that is cut or not zlib at all.
  std::vector<uint8_t> b;
  putLe(b, 7, 2);
  b.push_back(format);
  putLe(b, w, 2);
  putLe(b, h, 2);
  // A negative table size leaves the byte out, as the 15-bit and 32-bit formats have none. The
  // byte holds the entry count less one: 255 announces 256 entries, 1 announces two.
  if (tableSize >= 0) b.push_back(uint8_t(tableSize));
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// A JPEG tag body: id, (offset), (deblocking), image, alpha.
std::vector<uint8_t> jpegBody(uint16_t tag, const std::vector<uint8_t>& image, const std::vector<uint8_t>& alpha,
                              uint16_t deblocking = 0) {
  std::vector<uint8_t> b;
  putLe(b, 1, 2);
  // The offset counts from the byte after itself to the alpha stream, so in a JPEG4 it includes
  // the two deblocking bytes: an image of 600 bytes gives 600 in a JPEG3 and 602 in a JPEG4. A
  // JPEG2 has no offset, and its image starts right after the id.
  if (tag != kDefineBitsJpeg2) putLe(b, uint32_t(image.size() + (tag == kDefineBitsJpeg4 ? 2 : 0)), 4);
  if (tag == kDefineBitsJpeg4) putLe(b, deblocking, 2);
  b.insert(b.end(), image.begin(), image.end());
  b.insert(b.end(), alpha.begin(), alpha.end());
  return b;
}

// Sets no shared tables, so a DefineBits tag decoded through here has none to use. The version 13
// has to match the one given to PngDecoder where a test compares the two results.
BitmapTagImage decodeTag(uint16_t tag, const std::vector<uint8_t>& body, bool headerOnly = false) {
  BitmapTagOptions o;
  o.headerOnly = headerOnly;
  o.swfVersion = 13;
  return decodeBitmapTag(tag, body.data(), uint32_t(body.size()), o);
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failure can be repeated.
std::vector<uint8_t> tagDecoderRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A signature counts only when it is complete, and whatever matches none is taken as JPEG. That
// includes seven of the eight PNG bytes, "GIF88a" and an empty input, for which data() may be null
// with a length of 0.
TEST(BitmapTagSignatures, PickTheDecoder) {
  struct Row {
    std::vector<uint8_t> bytes;
    BitmapImageType type;
  };
  const std::vector<Row> rows = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, BitmapImageType::kPng},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, BitmapImageType::kJpeg},  // too short for PNG
      {{'G', 'I', 'F', '8', '9', 'a'}, BitmapImageType::kGif},
      {{'G', 'I', 'F', '8', '7', 'a', 1}, BitmapImageType::kGif},
      {{'G', 'I', 'F', '8', '8', 'a'}, BitmapImageType::kJpeg},
      {{0x49, 0x49, 0xBC, 0x01}, BitmapImageType::kJpegXr},
      {{'Z', 'T', 'F'}, BitmapImageType::kZtf},
      {{'Z', 'T'}, BitmapImageType::kJpeg},
      {{0xFF, 0xD8, 0xFF}, BitmapImageType::kJpeg},
      {{}, BitmapImageType::kJpeg},
  };
  for (const Row& r : rows)
    EXPECT_EQ(imageTypeOf(r.bytes.data(), int32_t(r.bytes.size())), r.type) << r.bytes.size();
}

// ---- Lossless tags -------------------------------------------------------------

TEST(BitmapTagLossless, PaletteOfTwoHundredFiftySixEntriesAndACutStream) {
  // Index rows are padded to a multiple of 4 bytes, so 5 pixels take 8 bytes and the six rows take
  // 48.
  const uint16_t w = 5, h = 6;  // rows of 8 bytes
  std::vector<uint8_t> raw;
  // Three bytes an entry, 768 in all. Entry 255 is 255, 0 and 765 cut to 8 bits, which is 0xFD;
  // with opaque alpha that gives the 0xFFFF00FD expected below.
  for (int i = 0; i < 256; ++i) raw.insert(raw.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  // The padding columns are random too. As the decoded bytes are compared whole, this also checks
  // that padding is kept as stored.
  const std::vector<uint8_t> indexes = tagDecoderRandomBytes(size_t(8) * h, 4);
  raw.insert(raw.end(), indexes.begin(), indexes.end());
  std::vector<uint8_t> z = deflate(raw);
  // Whole stream first.
  BitmapTagImage full = decodeTag(kDefineBitsLossless, losslessBody(3, w, h, 255, z));
  ASSERT_FALSE(full.failed);
  ASSERT_TRUE(full.lossless.holdsPixels());
  EXPECT_EQ(full.lossless.rowBytes, 8u);
  EXPECT_EQ(full.lossless.palette.count, 256u);
  EXPECT_EQ(full.lossless.palette.entries[255], 0xFFFF00FDu);
  EXPECT_FALSE(full.hasAlpha);
  EXPECT_EQ(full.lossless.bytes, indexes);
  // A stream cut after the table and two rows: the rest are index 0.
  z_stream s{};
  deflateInit(&s, 9);
  std::vector<uint8_t> part(4096);
  s.next_in = raw.data();
  // The 768 table bytes and two rows of 8 go in; the other four rows never reach the compressor.
  s.avail_in = uInt(768 + 16);
  s.next_out = part.data();
  s.avail_out = uInt(part.size());
  // A sync flush writes out what was taken in so far but no end-of-stream mark. The decoder thus
  // gets 784 good bytes and then simply runs out, which is a different case from damaged data.
  deflate(&s, Z_SYNC_FLUSH);
  part.resize(part.size() - s.avail_out);
  deflateEnd(&s);
  BitmapTagImage cut = decodeTag(kDefineBitsLossless, losslessBody(3, w, h, 255, part));
  ASSERT_FALSE(cut.failed);
  // Bytes 0 to 15 are the two rows that were sent, 16 to 47 must be zero. A cut inside the pixels
  // is no failure, while one inside the colour table is, as BadTagsFail shows.
  for (size_t i = 0; i < indexes.size(); ++i) ASSERT_EQ(cut.lossless.bytes[i], i < 16 ? indexes[i] : 0) << i;
}

TEST(BitmapTagLossless, ThirtyTwoBitKeepsTheStoredBytes) {
  const uint16_t w = 3, h = 2;
  // Random pixels often have a colour above their alpha. They must come back unchanged, so this
  // also shows that colours are not lowered to alpha here, as they are for a JPEG3.
  const std::vector<uint8_t> argb = tagDecoderRandomBytes(size_t(w) * h * 4, 8);
  BitmapTagImage t = decodeTag(kDefineBitsLossless2, losslessBody(5, w, h, -1, deflate(argb)));
  ASSERT_FALSE(t.failed);
  EXPECT_TRUE(t.hasAlpha);
  EXPECT_TRUE(t.lossless.hasAlpha);
  // Single bytes are compared, not words, so the order expected here is that of a little-endian
  // machine.
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint8_t* s = argb.data() + 4 * i;
    const uint8_t* d = t.lossless.bytes.data() + 4 * i;
    // Stored A, R, G, B; held as the native word, bytes B, G, R, A.
    EXPECT_EQ(d[0], s[3]);
    EXPECT_EQ(d[1], s[2]);
    EXPECT_EQ(d[2], s[1]);
    EXPECT_EQ(d[3], s[0]);
  }
  // DefineBitsLossless: opaque description.
  EXPECT_FALSE(decodeTag(kDefineBitsLossless, losslessBody(5, w, h, -1, deflate(argb))).hasAlpha);
}

TEST(BitmapTagLossless, FiveFiveFiveWordsBecomeNative) {
  const uint16_t w = 3, h = 1;  // rows of 8 bytes: three words and padding
  // The words are stored high byte first: 0x7C 0x00 is 0x7C00, full red, followed by full green
  // and full blue. Three words take 6 bytes, and two zero bytes pad the row to 8.
  const std::vector<uint8_t> raw = {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0, 0};
  BitmapTagImage t = decodeTag(kDefineBitsLossless, losslessBody(4, w, h, -1, deflate(raw)));
  ASSERT_TRUE(t.lossless.holdsPixels());
  EXPECT_EQ(t.lossless.rowBytes, 8u);
  uint16_t words[3];
  // Copied out because the pixels are held as bytes; reading them through a uint16_t pointer would
  // break the aliasing rules.
  std::memcpy(words, t.lossless.bytes.data(), 6);
  EXPECT_EQ(words[0], 0x7C00);
  EXPECT_EQ(words[1], 0x03E0);
  EXPECT_EQ(words[2], 0x001F);
}

TEST(BitmapTagLossless, PaletteWithAlphaInLossless2) {
  // In this tag a table entry has four bytes, R, G, B, A. The first, 10, 20, 30, 40, becomes
  // 0x280A141E with alpha 40 (0x28) on top. Its colours are all below its alpha, so they would
  // look the same if lowered.
  std::vector<uint8_t> raw = {10, 20, 30, 40, 1, 2, 3, 255};
  raw.insert(raw.end(), {1, 0, 1, 0});  // one row of 2 indexes, padded to 4
  BitmapTagImage t = decodeTag(kDefineBitsLossless2, losslessBody(3, 2, 1, 1, deflate(raw)));
  ASSERT_TRUE(t.lossless.holdsPixels());
  EXPECT_EQ(t.lossless.palette.entries[0], 0x280A141Eu);
  EXPECT_EQ(t.lossless.palette.entries[1], 0xFF010203u);
}

TEST(BitmapTagLossless, BadTagsFail) {
  // These 64 bytes are just enough for 4 x 4 pixels of 32 bits, so the unknown format 7 alone
  // makes the first case fail. In the last case the table size 200 announces 201 entries, 603
  // bytes, and the stream yields 6.
  const std::vector<uint8_t> rows(64, 1);
  EXPECT_TRUE(decodeTag(kDefineBitsLossless, losslessBody(7, 4, 4, -1, deflate(rows))).failed);
  // Garbage where the zlib stream should be.
  EXPECT_TRUE(decodeTag(kDefineBitsLossless, losslessBody(5, 4, 4, -1, {0x78, 0x9C, 0xFF, 0xFF, 0xFF})).failed);
  // A colour table cut short.
  EXPECT_TRUE(decodeTag(kDefineBitsLossless, losslessBody(3, 4, 4, 200, deflate({1, 2, 3, 4, 5, 6}))).failed);
}

TEST(BitmapTagLossless, HugeSizesAreDescribedButNotAllocated) {
  // 65535 x 65535 of 32-bit pixels from a tiny stream: refused, not failed.
  BitmapTagImage t = decodeTag(kDefineBitsLossless2, losslessBody(5, 0xFFFF, 0xFFFF, -1, deflate({1, 2, 3, 4})));
  // The pixels would take about 17 GB. A refusal for size leaves failed unset and keeps the
  // dimensions, so callers must ask holdsPixels() before touching the pixels.
  EXPECT_FALSE(t.failed);
  EXPECT_FALSE(t.holdsPixels());
  EXPECT_EQ(t.width, 0xFFFFu);
  // A zero area has no pixels either.
  EXPECT_FALSE(decodeTag(kDefineBitsLossless, losslessBody(5, 0, 9, -1, deflate({}))).holdsPixels());
}

TEST(BitmapTagLossless, HeaderOnlyDescribes) {
  // The stream is empty, so each value checked here has to come from the fixed fields and the tag
  // code. Alpha is reported because the tag is a DefineBitsLossless2, without a look at the table.
  BitmapTagImage t = decodeTag(kDefineBitsLossless2, losslessBody(3, 9, 4, 15, {}), true);
  EXPECT_FALSE(t.failed);
  EXPECT_EQ(t.format, 3);
  EXPECT_EQ(t.width, 9u);
  EXPECT_EQ(t.height, 4u);
  EXPECT_TRUE(t.hasAlpha);
  EXPECT_FALSE(t.holdsPixels());
}

// ---- JPEG tags -------------------------------------------------------------------

std::vector<uint8_t> smallJpeg(uint32_t w, uint32_t h) {
  // A smooth gradient, red growing by 20 a column and green by 30 a row over a constant blue of
  // 200. At the sizes used here, at most 12 x 8, neither product reaches 256, so nothing wraps.
  std::vector<uint32_t> s;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.insert(s.end(), {(x * 20) % 256, (y * 30) % 256, 200});
  return test::cjpeg(test::makePnm(w, h, 3, 255, s), "-quality 90");
}

TEST(BitmapTagJpeg, Jpeg3AlphaLowersColoursAndAShortStreamEndsTransparent) {
  const uint32_t w = 12, h = 6;
  const std::vector<uint8_t> jpeg = smallJpeg(w, h);
  // The reference is djpeg with its default settings, and the comparison is exact, so the decoder
  // has to match libjpeg's rounding as well.
  const std::vector<uint32_t> plain = test::opaqueWords(test::djpeg(jpeg, ""));
  ASSERT_EQ(plain.size(), size_t(w) * h);
  const std::vector<uint8_t> alpha = tagDecoderRandomBytes(size_t(w) * h, 3);
  // First a full alpha plane of 72 bytes, then 29, which ends five pixels into the third row.
  for (const size_t given : {size_t(w) * h, size_t(w) * 2 + 5}) {
    BitmapTagImage t = decodeTag(kDefineBitsJpeg3, jpegBody(kDefineBitsJpeg3, jpeg,
                                                            deflate({alpha.begin(), alpha.begin() + long(given)})));
    ASSERT_FALSE(t.failed) << given;
    EXPECT_TRUE(t.hasAlpha);
    for (size_t i = 0; i < plain.size(); ++i) {
      const uint32_t a = i < given ? alpha[i] : 0;
      uint32_t want = a << 24;
      // Each colour becomes the smaller of itself and alpha; it is not multiplied. With alpha 120,
      // a red of 200 turns into 120 and a green of 90 stays. Where the alpha ran out a is 0, so
      // the whole word is 0.
      for (int s = 16; s >= 0; s -= 8) want |= std::min((plain[i] >> s) & 0xFF, a) << s;
      ASSERT_EQ(t.argb.pixels[i], want) << "pixel " << i << " of " << given;
    }
  }
}

TEST(BitmapTagJpeg, Jpeg4WithoutAlphaBytesStaysOpaque) {
  const std::vector<uint8_t> jpeg = smallJpeg(8, 8);
  // The offset points exactly at the end of the body, so zero alpha bytes are left. The tag then
  // counts as opaque, although a JPEG4 can carry alpha.
  BitmapTagImage t = decodeTag(kDefineBitsJpeg4, jpegBody(kDefineBitsJpeg4, jpeg, {}, 0));
  ASSERT_FALSE(t.failed);
  EXPECT_FALSE(t.hasAlpha);
  EXPECT_EQ(t.argb.pixels, test::opaqueWords(test::djpeg(jpeg, "")));
  EXPECT_FALSE(decodeTag(kDefineBitsJpeg4, jpegBody(kDefineBitsJpeg4, jpeg, {}, 0), true).hasAlpha);
  // With alpha bytes it has alpha, in the header read too.
  const std::vector<uint8_t> alpha = deflate(std::vector<uint8_t>(64, 128));
  // One alpha byte of 128 for each of the 64 pixels. The deblocking field must come back as the
  // raw 16-bit value that was stored.
  BitmapTagImage withAlpha = decodeTag(kDefineBitsJpeg4, jpegBody(kDefineBitsJpeg4, jpeg, alpha, 0x100));
  EXPECT_TRUE(withAlpha.hasAlpha);
  EXPECT_EQ(withAlpha.deblocking, 0x100);
  EXPECT_EQ(withAlpha.argb.pixels[0] >> 24, 128u);
  EXPECT_TRUE(decodeTag(kDefineBitsJpeg4, jpegBody(kDefineBitsJpeg4, jpeg, alpha), true).hasAlpha);
}

TEST(BitmapTagJpeg, NegativeOffsetAbortsTheContent) {
  std::vector<uint8_t> body = jpegBody(kDefineBitsJpeg3, smallJpeg(8, 8), {});
  // The offset fills bytes 2 to 5, lowest first, so this sets its sign bit. A negative offset does
  // more than fail the tag: abortContent is raised as well.
  body[5] = 0x80;  // offset's top byte
  BitmapTagImage t = decodeTag(kDefineBitsJpeg3, body);
  EXPECT_TRUE(t.failed);
  EXPECT_TRUE(t.abortContent);
}

TEST(BitmapTagJpeg, OffsetPastTheTagReadsNothingOutside) {
  std::vector<uint8_t> body = jpegBody(kDefineBitsJpeg3, smallJpeg(8, 8), {});
  // This makes the offset 0x00FFFFFF, about 16.7 million: positive, but far past the end of the
  // body. Unlike a negative one it must not abort the content.
  body[2] = 0xFF, body[3] = 0xFF, body[4] = 0xFF, body[5] = 0x00;
  // Asks for an allocation that ends with the last byte, so that a memory checker can notice a
  // read past it.
  body.shrink_to_fit();
  BitmapTagImage t = decodeTag(kDefineBitsJpeg3, body);
  EXPECT_FALSE(t.abortContent);
}

TEST(BitmapTagJpeg, Jpeg2HoldingPngOrGifDecodesThem) {
  std::vector<uint32_t> s;
  for (int i = 0; i < 6 * 4 * 3; ++i) s.push_back(uint32_t(i * 11 % 256));
  const std::vector<uint8_t> png = test::pnmToPng(test::makePnm(6, 4, 3, 255, s), "-force");
  BitmapTagImage t = decodeTag(kDefineBitsJpeg2, jpegBody(kDefineBitsJpeg2, png, {}));
  EXPECT_EQ(t.type, BitmapImageType::kPng);
  ASSERT_FALSE(t.failed);
  ArgbImage direct;
  // The same bytes are decoded without the tag around them, with the version decodeTag uses, so
  // the two pixel arrays have to be equal.
  PngDecoder d(png.data(), int32_t(png.size()), &direct, 13);
  ASSERT_TRUE(d.readHeader() && d.decode());
  EXPECT_EQ(t.argb.pixels, direct.pixels);

  const std::vector<uint8_t> gif = test::GifBuilder{}
                                       .header(2, 2, {0xFF0000, 0x00FF00})
                                       .imageDescriptor(0, 0, 2, 2)
                                       .imageData(2, test::lzwEncode({0, 1, 1, 0}, 2, test::LzwClear::WhenFull))
                                       .trailer()
                                       .bytes;
  // A header read does not settle whether a GIF has transparency. It reports alpha and marks the
  // answer provisional; the full decode below clears both.
  BitmapTagImage header = decodeTag(kDefineBitsJpeg2, jpegBody(kDefineBitsJpeg2, gif, {}), true);
  EXPECT_EQ(header.type, BitmapImageType::kGif);
  EXPECT_EQ(header.format, 3);
  EXPECT_TRUE(header.hasAlpha);
  EXPECT_TRUE(header.alphaProvisional);
  BitmapTagImage full = decodeTag(kDefineBitsJpeg2, jpegBody(kDefineBitsJpeg2, gif, {}));
  ASSERT_FALSE(full.failed);
  EXPECT_FALSE(full.hasAlpha);
  EXPECT_FALSE(full.alphaProvisional);
  // A GIF comes back as palette indexes in indexed, not as colour words in argb.
  EXPECT_EQ(full.indexed.pixels, (std::vector<uint8_t>{0, 1, 1, 0}));
}

TEST(BitmapTagJpeg, DefineBitsNeedsTheSharedTables) {
  const std::vector<uint8_t> jpeg = smallJpeg(8, 8);
  // Built with the JPEG2 layout because a DefineBits also has its image right after the id. It
  // fails although this stream carries its own tables: without sharedTables the tag is refused.
  EXPECT_TRUE(decodeTag(kDefineBits, jpegBody(kDefineBitsJpeg2, jpeg, {})).failed);
  // A decoder opened on a full stream's tables decodes a DefineBits of it.
  JpegByteReader tables{jpeg.data(), 0, uint32_t(jpeg.size())};
  JpegDecoder shared;
  bool abort = false;
  ASSERT_TRUE(shared.open(&tables, &abort));
  ArgbImage throwAway;
  // The full stream is decoded once through the shared decoder before it is lent out. Despite its
  // name, throwAway is used again as the expected picture at the end.
  ASSERT_EQ(shared.decodeInto(&throwAway, &abort, 0, 1), 0);
  BitmapTagOptions o;
  // Only the address is stored, so the shared decoder has to outlive the call that uses these
  // options.
  o.sharedTables = &shared;
  const std::vector<uint8_t> body = jpegBody(kDefineBitsJpeg2, jpeg, {});
  BitmapTagImage t = decodeBitmapTag(kDefineBits, body.data(), uint32_t(body.size()), o);
  ASSERT_FALSE(t.failed);
  EXPECT_EQ(t.argb.pixels, throwAway.pixels);
}

// Every prefix of every kind of tag: failures, never a read outside.
// An outside writer's files: its Graphics2D export writes the picture as a
// DefineBitsJPEG3 whose alpha offset is 0, the JPEG stream and an alpha
// stream following; its tag stream writes it as a DefineBitsJPEG2. Both
// decode as libjpeg's djpeg decodes the JPEG stream, whole and at half size.
TEST(BitmapTagJpeg, AnOutsideWritersJpegTagsDecodeAsDjpegDoes) {
  test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string error;
  ASSERT_TRUE(test::writeOutsideJpegSwfs(dir.path, error)) << error;
  struct Row {
    const char* file;
    uint16_t code;
    size_t jpegAt;  // where the JPEG stream starts in the body
  } rows[] = {{"graphics.swf", kDefineBitsJpeg3, 6}, {"jpeg2.swf", kDefineBitsJpeg2, 2}};
  for (const Row& row : rows) {
    const std::vector<uint8_t> file = test::readFile(dir.path + "/" + row.file);
    std::vector<uint8_t> body;
    // If several tags have this code the last one is kept. If there is none the body stays empty,
    // and the assertion on its size stops the test.
    for (const test::OutsideSwfTag& t : test::swfTags(file))
      if (t.code == row.code) body = t.body;
    ASSERT_GT(body.size(), row.jpegAt) << row.file << ": no tag " << row.code;
    if (row.code == kDefineBitsJpeg3) {
      // Guards what this test rests on: if the offset were not zero, the case of an unmarked alpha
      // stream would no longer be covered.
      ASSERT_EQ(body[2] | body[3] | body[4] | body[5], 0) << "the writer now gives the alpha offset";
    }
    // For the JPEG3 this still has the alpha stream at its end. That does not disturb djpeg, which
    // stops at the JPEG's end marker.
    const std::vector<uint8_t> jpeg(body.begin() + long(row.jpegAt), body.end());
    const std::vector<uint32_t> want = test::opaqueWords(test::djpeg(jpeg, ""));
    ASSERT_EQ(want.size(), size_t(40 * 30)) << row.file;
    const BitmapTagImage header = decodeTag(row.code, body, true);
    EXPECT_FALSE(header.failed) << row.file;
    EXPECT_EQ(header.width, 40u) << row.file;
    EXPECT_EQ(header.height, 30u) << row.file;
    const BitmapTagImage t = decodeTag(row.code, body);
    ASSERT_FALSE(t.failed) << row.file;
    ASSERT_EQ(t.argb.pixels.size(), want.size()) << row.file;
    // The JPEG3's alpha stream holds 255 for every pixel.
    EXPECT_EQ(t.hasAlpha, row.code == kDefineBitsJpeg3) << row.file;
    // Equal words also for the JPEG3, since an alpha of 255 lowers no colour.
    EXPECT_EQ(t.argb.pixels, want) << row.file;
    const test::PamPicture halfRef = test::djpeg(jpeg, "-scale 1/2");
    ArgbImage half;
    ASSERT_TRUE(decodeBitmapTagReduced(row.code, body.data(), uint32_t(body.size()), 2, &half)) << row.file;
    EXPECT_EQ(half.width, halfRef.width) << row.file;
    EXPECT_EQ(half.pixels, test::opaqueWords(halfRef)) << row.file;
  }
}

// An offset of 0 before a stream with no alpha after it stays opaque; one
// before garbage keeps the colours opaque too (the alpha stream fails).
TEST(BitmapTagJpeg, Jpeg3WithoutAnOffsetReadsTheAlphaThatFollows) {
  const uint32_t w = 12, h = 6;
  const std::vector<uint8_t> jpeg = smallJpeg(w, h);
  const std::vector<uint32_t> plain = test::opaqueWords(test::djpeg(jpeg, ""));
  const std::vector<uint8_t> alpha = tagDecoderRandomBytes(size_t(w) * h, 5);
  // Clears the offset that jpegBody wrote, so the decoder has to find the end of the JPEG by
  // itself to reach what follows.
  auto unmarked = [&](const std::vector<uint8_t>& after) {
    std::vector<uint8_t> body = jpegBody(kDefineBitsJpeg3, jpeg, after);
    body[2] = body[3] = body[4] = body[5] = 0;
    return body;
  };
  BitmapTagImage t = decodeTag(kDefineBitsJpeg3, unmarked(deflate(alpha)));
  ASSERT_FALSE(t.failed);
  EXPECT_TRUE(t.hasAlpha);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(t.argb.pixels[i] >> 24, alpha[i]) << i;
  // With an offset of 0 the header cannot tell whether alpha follows, so the answer is only
  // provisional.
  EXPECT_TRUE(decodeTag(kDefineBitsJpeg3, unmarked(deflate(alpha)), true).alphaProvisional);
  for (const std::vector<uint8_t>& after : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}}) {
    BitmapTagImage o = decodeTag(kDefineBitsJpeg3, unmarked(after));
    ASSERT_FALSE(o.failed) << after.size();
    EXPECT_EQ(o.argb.pixels, plain) << after.size();
  }
}

TEST(BitmapTag, EveryTruncationIsSafe) {
  const std::vector<uint8_t> jpeg = smallJpeg(9, 7);
  std::vector<uint8_t> raw;
  // Four table entries of three bytes, then three rows of 8 index bytes, for an image of 5 x 3.
  // The index 2 lies within the table.
  for (int i = 0; i < 4; ++i) raw.insert(raw.end(), {1, 2, 3});
  raw.resize(raw.size() + 8 * 3, 2);
  const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tags = {
      {kDefineBitsLossless, losslessBody(3, 5, 3, 3, deflate(raw))},
      {kDefineBitsLossless2, losslessBody(5, 3, 3, -1, deflate(tagDecoderRandomBytes(36, 1)))},
      {kDefineBitsJpeg3, jpegBody(kDefineBitsJpeg3, jpeg, deflate(tagDecoderRandomBytes(63, 2)))},
      {kDefineBitsJpeg4, jpegBody(kDefineBitsJpeg4, jpeg, deflate(tagDecoderRandomBytes(63, 2)), 0x80)},
  };
  for (const auto& [tag, body] : tags) {
    const BitmapTagImage whole = decodeTag(tag, body);
    ASSERT_FALSE(whole.failed) << tag;
    EXPECT_TRUE(whole.holdsPixels()) << tag;
    // The first 64 bytes hold the fixed fields, where one byte more or less changes what is read,
    // so each length is tried there. From 64 on the step is 7, which keeps the run short.
    for (size_t n = 0; n <= body.size(); n += (n < 64 ? 1 : 7)) {
      std::vector<uint8_t> cut(body.begin(), body.begin() + long(n));
      cut.shrink_to_fit();
      // A prefix fails, or describes no image (a size cut off reads as
      // zero) and holds no pixels, or describes the whole tag's image.
      for (bool headerOnly : {false, true}) {
        const BitmapTagImage r = decodeTag(tag, cut, headerOnly);
        if (r.failed) continue;
        // In a lossless body the width is at bytes 3 and 4 and the height at 5 and 6. A cut after
        // 5 bytes therefore leaves a width but a height of 0.
        if (r.width == 0 || r.height == 0) {
          EXPECT_FALSE(r.holdsPixels()) << tag << " cut at " << n;
          continue;
        }
        EXPECT_EQ(r.width, whole.width) << tag << " cut at " << n;
        EXPECT_EQ(r.height, whole.height) << tag << " cut at " << n;
      }
    }
  }
}

}  // namespace
}  // namespace qz
