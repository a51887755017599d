// ZTF and JPEG XR images inside bitmap tags: the ZTF atlas and the JPEG XR
// reader's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "image/BitmapTagDecoder.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImageReader.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/ztf/ZtfDecoder.h"
#include "image/ztf/ZtfImageDecoder.h"
#include "support/image/JxrFixtures.h"
#include "support/image/ZtfFixtures.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

// The same length and seed give the same bytes, so a test can rebuild its input.
Bytes tagRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// A DefineBitsJPEG2 body around an image file.
Bytes jpeg2(const Bytes& image) {
  // The body opens with the 16-bit little-endian character id, here 1, and the image file follows
  // directly.
  Bytes b = {1, 0};
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// The tag code is the same for every body, so the image type a test sees was worked out from the
// bytes inside the tag.
BitmapTagImage tagsDecodeTag(const Bytes& body, bool headerOnly = false) {
  BitmapTagOptions o;
  o.headerOnly = headerOnly;
  return decodeBitmapTag(kDefineBitsJpeg2, body.data(), uint32_t(body.size()), o);
}

// Raw block streams of one level: DXT1, PVRTC and ETC1 parts.
std::vector<Bytes> rawBlockLevel(uint32_t w, uint32_t h, uint32_t seed) {
  // PVRTC has its own block count because its blocks are not counted like those of the other two;
  // DXT1 and ETC1 share n. Each block is 8 bytes in all three. The three streams use seeds seed to
  // seed + 2, so callers must space the seeds of different levels by at least 3.
  const uint32_t n = ztfRowBlocks(w) * ztfRowBlocks(h), np = ztfPvrtcBlocks(w) * ztfPvrtcBlocks(h);
  return {tagRandomBytes(8 * n, seed), tagRandomBytes(8 * np, seed + 1), tagRandomBytes(8 * n, seed + 2)};
}

// The level bytes of one family, decoded on their own.
Bytes familyLevel(const Bytes& file, int32_t kind, int level, int face = 0) {
  // The level bytes are copied out because the decoder that provides them ends with this function.
  // A failed decode gives an empty result, which cannot equal a non-empty atlas rectangle, so the
  // comparison fails visibly.
  ZtfDecoder d(file.data(), file.size());
  if (!d.decode(kind)) return {};
  const uint8_t* p = d.levelData(level, face);
  return Bytes(p, p + d.levelBytes(level));
}

// The w x h pixels at (x, y) of an atlas as bytes.
Bytes atlasRect(const ArgbImage& a, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Copies row by row, since the atlas is wider than the rectangle. There is no bounds check:
  // callers assert the atlas size first, so that x + w and y + h stay inside it.
  Bytes out;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(a.pixels.data() + size_t(y + r) * a.width + x);
    out.insert(out.end(), row, row + 4 * size_t(w));
  }
  return out;
}

TEST(ZtfImage, BlockFamiliesSideBySideWithLevelsBelow) {
  // 16x16, three levels, raw blocks: families at columns 0, 16 and 32;
  // level 1 at (family, 16), level 2 at (family + 8, 16); no alpha, so the
  // rest stays 0xFF.
  test::ZtfFileLayout s;
  s.formatByte = 3;
  // Sizes are stored as powers of two: 1 << 4 is 16.
  s.log2Width = s.log2Height = 4;
  s.levels = 3;
  // Streams go in level by level, with the three families inside each level, nine in all.
  for (uint32_t l = 0; l < 3; ++l)
    for (Bytes& b : rawBlockLevel(16 >> l, 16 >> l, 10 * l + 1)) s.streams.push_back(b);
  const Bytes file = test::ztfFile(s);
  const auto img = tagsDecodeTag(jpeg2(file));
  ASSERT_EQ(img.type, BitmapImageType::kZtf);
  ASSERT_FALSE(img.failed);
  // Three families of 16 columns make 48. The height is 16 for level 0 plus 8 for the strip with
  // the smaller levels.
  ASSERT_EQ(img.width, 48u);
  ASSERT_EQ(img.height, 24u);
  EXPECT_FALSE(img.hasAlpha);
  const int32_t kinds[3] = {kZtfPixelsFromDxt, kZtfPixelsFromPvrtc, kZtfPixelsFromEtc1};
  for (uint32_t f = 0; f < 3; ++f) {
    // The expected bytes come from decoding the same file directly, so this checks where each
    // level is placed and not whether the block decoders are right.
    EXPECT_EQ(atlasRect(img.argb, 16 * f, 0, 16, 16), familyLevel(file, kinds[f], 0)) << f;
    EXPECT_EQ(atlasRect(img.argb, 16 * f, 16, 8, 8), familyLevel(file, kinds[f], 1)) << f;
    EXPECT_EQ(atlasRect(img.argb, 16 * f + 8, 16, 4, 4), familyLevel(file, kinds[f], 2)) << f;
    // Level 2 ends at column 12 of its family, so columns 12 to 15 stay untouched over the 8 rows
    // of the strip: 4 bytes x 4 columns x 8 rows.
    EXPECT_EQ(atlasRect(img.argb, 16 * f + 12, 16, 4, 8), Bytes(4 * 4 * 8, 0xFF)) << "beside the levels";
  }
  // The header pass describes without pixels.
  const auto described = tagsDecodeTag(jpeg2(file), true);
  EXPECT_EQ(described.width, 48u);
  EXPECT_EQ(described.height, 24u);
  // The header pass leaves alpha open, although the full decode above settles on none.
  EXPECT_TRUE(described.alphaProvisional);
  EXPECT_FALSE(described.holdsPixels());
}

TEST(ZtfImage, PixelCodesWithoutAtlasCopyKeepTheirSize) {
  // RGB 5:6:5 raw: the right size, nothing copied.
  test::ZtfFileLayout s;
  s.formatByte = 9;
  s.log2Width = s.log2Height = 2;
  // One level of 4x4 pixels at 2 bytes each.
  s.streams = {tagRandomBytes(4 * 4 * 2, 3)};
  const auto img = tagsDecodeTag(jpeg2(test::ztfFile(s)));
  ASSERT_FALSE(img.failed);
  EXPECT_EQ(img.width, 4u);
  EXPECT_EQ(img.height, 6u);
  // The atlas keeps the usual half-height strip, so it has 4 x 6 = 24 pixels. They stay 0 here,
  // unlike the 0xFF fill in the block-family atlas.
  EXPECT_EQ(img.argb.pixels, std::vector<uint32_t>(24, 0));
}

TEST(ZtfImage, RgbaLevelsAndCubeFacesFromJpegXr) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // 64x64 RGBA, six levels (the reference encoder makes no 1x1 file): a
  // 64x96 atlas with level 1 at (0, 64), 2 at (32, 64), 3 at (48, 64).
  test::ZtfFileLayout s;
  s.formatByte = 1;
  s.log2Width = s.log2Height = 6;
  s.levels = 6;
  // Level widths run 64, 32, 16, 8, 4, 2, each stored as a complete JPEG XR file of its own.
  for (uint32_t l = 0; l < 6; ++l) {
    const uint32_t w = 64 >> l;
    const Bytes jxr = test::jxrImageFile(test::JxrSource::Bgra32, w, w, tagRandomBytes(size_t(w) * w * 4, 70 + l));
    ASSERT_FALSE(jxr.empty()) << "level " << l;
    s.streams.push_back(jxr);
  }
  const Bytes file = test::ztfFile(s);
  const auto img = tagsDecodeTag(jpeg2(file));
  ASSERT_FALSE(img.failed);
  ASSERT_EQ(img.width, 64u);
  ASSERT_EQ(img.height, 96u);
  EXPECT_TRUE(img.hasAlpha);
  EXPECT_EQ(atlasRect(img.argb, 0, 0, 64, 64), familyLevel(file, kZtfPixels, 0));
  // Each smaller level starts where the one before it ends: 0, then 0 + 32, 32 + 16, 48 + 8 and 56
  // + 4. The first element only fills the slot of level 0, which the loop does not visit.
  const uint32_t x[6] = {0, 0, 32, 48, 56, 60};
  for (int l = 1; l < 6; ++l) {
    const uint32_t w = 64u >> l;
    EXPECT_EQ(atlasRect(img.argb, x[l], 64, w, w), familyLevel(file, kZtfPixels, l)) << l;
  }
  // A cube map of 8x8 RGB faces: 32 by 36, face 3 at (8, 0), face 2 at (8, 16).
  test::ZtfFileLayout cube;
  // The top bit of the format byte marks a cube map; the low bits hold the pixel format, 0 for
  // RGB.
  cube.formatByte = 0 | 0x80;
  cube.log2Width = cube.log2Height = 3;
  for (uint32_t f = 0; f < 6; ++f) {
    const Bytes jxr = test::jxrImageFile(test::JxrSource::Bgr24, 8, 8, tagRandomBytes(8 * 8 * 3, 90 + f));
    ASSERT_FALSE(jxr.empty());
    cube.streams.push_back(jxr);
  }
  const Bytes cubeFile = test::ztfFile(cube);
  const auto c = tagsDecodeTag(jpeg2(cubeFile));
  ASSERT_FALSE(c.failed);
  ASSERT_EQ(c.width, 32u);
  // The cross is four faces wide and three high, 32 by 24, and the strip for smaller levels adds
  // half of 24 again, although this file has a single level.
  ASSERT_EQ(c.height, 36u);
  // Left corner of each face by its number in the file. The middle row reads 0, 5, 1, 4 from left
  // to right, with 3 above and 2 below face 5.
  const uint32_t at[6][2] = {{0, 8}, {16, 8}, {8, 16}, {8, 0}, {24, 8}, {8, 8}};
  for (int f = 0; f < 6; ++f)
    EXPECT_EQ(atlasRect(c.argb, at[f][0], at[f][1], 8, 8), familyLevel(cubeFile, kZtfPixels, 0, f)) << f;
  EXPECT_EQ(atlasRect(c.argb, 0, 0, 8, 8), Bytes(8 * 8 * 4, 0xFF)) << "outside the cross";
}

TEST(ZtfImage, RefusedFileDescribesNothing) {
  // The signature alone is enough for the type to be recognised; the zeros after it do not make a
  // usable header.
  Bytes bad = {'Z', 'T', 'F', 0, 0, 0};
  const auto img = tagsDecodeTag(jpeg2(bad));
  EXPECT_EQ(img.type, BitmapImageType::kZtf);
  EXPECT_EQ(img.width, 0u);
  EXPECT_FALSE(img.holdsPixels());
  EXPECT_FALSE(img.failed) << "a header that does not read is not a failed decode";
}

// ---- JPEG XR ---------------------------------------------------------------

Bytes pixels(uint32_t w, uint32_t h, int channels, uint32_t seed) {
  // Rows are packed without padding, channels interleaved.
  Bytes p(size_t(w) * h * channels);
  std::mt19937 rng(seed);
  for (auto& v : p) v = uint8_t(rng());
  return p;
}

// The reference encoder writes the end of the file as the alpha
// codestream's byte count; the true count, so the bounds test passes.
bool fixAlphaByteCount(Bytes& file) {
  // The directory offset is read from bytes 4 to 7, and le32 does no bounds check of its own.
  if (file.size() < 8) return false;
  auto le32 = [&](size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
  };
  const uint32_t ifd = le32(4);
  if (ifd + 2 > file.size()) return false;
  const uint32_t n = uint32_t(file[ifd]) | uint32_t(file[ifd + 1]) << 8;
  uint32_t offset = 0;
  size_t countAt = 0;
  // Entry i ends at ifd + 2 + 12 * (i + 1), which is the bound tested here, so an entry cut off by
  // the end of the file is not read.
  for (uint32_t i = 0; i < n && ifd + 14 + 12 * i <= file.size(); ++i) {
    // An entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value, so the value
    // sits at e + 8.
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = uint32_t(file[e]) | uint32_t(file[e + 1]) << 8;
    if (tag == 0xBCC2) offset = le32(e + 8);
    if (tag == 0xBCC3) countAt = e + 8;
  }
  // Zero means the entry was not found. An offset past the end has to be refused as well, or the
  // subtraction below would wrap.
  if (!offset || !countAt || offset > file.size()) return false;
  // Relies on the alpha codestream being the last thing in the file: starting at 1000 in a file of
  // 1500 bytes, it gets 500 instead of the written 1500.
  const uint32_t count = uint32_t(file.size()) - offset;
  for (int b = 0; b < 4; ++b) file[countAt + size_t(b)] = uint8_t(count >> (8 * b));
  return true;
}

TEST(JxrImageReader, OpaqueGreyAndAlphaFilesBecomePremultipliedPixels) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const uint32_t w = 37, h = 21;  // padded to 48 x 32 inside the codec
  struct Case {
    test::JxrSource source;
    int channels;
    const char* args;
  } cases[] = {{test::JxrSource::Bgr24, 3, ""},
               {test::JxrSource::Gray8, 1, ""},
               {test::JxrSource::Bgra32, 4, "-a 2"},   // separate alpha codestream
               {test::JxrSource::Bgra32, 4, "-a 3"}};  // alpha plane inside
  for (const Case& c : cases) {
    // Both alpha cases get seed 4 * 7 + 4 = 32 and thus the same source pixels, stored in two
    // different ways.
    const Bytes src = pixels(w, h, c.channels, uint32_t(c.channels) * 7 + uint32_t(std::strlen(c.args)));
    Bytes file = test::jxrImageFile(c.source, w, h, src, c.args);
    ASSERT_FALSE(file.empty()) << c.channels << c.args;
    std::unique_ptr<JxrContainer, test::ContainerDeleter> con(JxrContainer::create());
    ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
    // A zero offset means there is no second codestream; that is also the case when the alpha
    // plane is inside the main one.
    const bool separate = con->alphaOffset(0) != 0;
    if (separate) {
      // As written, the alpha codestream claims bytes past the file: refused.
      EXPECT_TRUE(tagsDecodeTag(jpeg2(file)).failed);
      ASSERT_TRUE(fixAlphaByteCount(file));
    }
    const auto img = tagsDecodeTag(jpeg2(file));
    ASSERT_EQ(img.type, BitmapImageType::kJpegXr);
    ASSERT_FALSE(img.failed) << c.args;
    ASSERT_EQ(img.argb.width, w);
    ASSERT_EQ(img.argb.height, h);
    EXPECT_EQ(img.hasAlpha, c.channels == 4) << c.args;
    for (uint32_t i = 0; i < w * h; ++i) {
      const uint8_t* s = &src[size_t(i) * c.channels];
      uint32_t want;
      if (c.channels == 1) {
        // Multiplying by 0x010101 copies the grey value into red, green and blue: 0x40 becomes
        // 0x404040.
        want = 0xFF000000u | uint32_t(s[0]) * 0x010101u;
      } else if (c.channels == 3) {
        want = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
      } else {
        const uint32_t a = s[3], r = s[2], g = s[1], b = s[0];
        if (separate) {
          // Premultiplies with rounding close to a division by 255, so 255 at alpha 255 stays 255.
          // The red formula looks different but gives the same values as the other two.
          want = a << 24 | ((r * a * 257 + 256) >> 16) << 16 | ((g * a + ((g * a) >> 8) + 1) >> 8) << 8 |
                 ((b * a + ((b * a) >> 8) + 1) >> 8);
        } else {
          // An inner alpha plane uses a plain shift, so 255 at alpha 255 becomes 65025 >> 8 = 254.
          // The two layouts therefore need separate expectations even for equal source pixels.
          want = a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
        }
      }
      ASSERT_EQ(img.argb.pixels[i], want) << c.args << " pixel " << i;
    }
    // The header pass.
    const auto described = tagsDecodeTag(jpeg2(file), true);
    EXPECT_EQ(described.width, w);
    // Only a separate alpha codestream leaves the alpha answer open after the header pass.
    EXPECT_EQ(described.alphaProvisional, separate);
    EXPECT_FALSE(described.holdsPixels());
  }
}

TEST(JxrImageReader, CodestreamPastTheDataFailsTheDecode) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  Bytes file = test::jxrImageFile(test::JxrSource::Bgr24, 16, 16, pixels(16, 16, 3, 4));
  ASSERT_FALSE(file.empty());
  std::unique_ptr<JxrContainer, test::ContainerDeleter> con(JxrContainer::create());
  ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
  // The end of the codestream is taken from the container before the file is shortened, so the cut
  // is sure to hit the codestream itself.
  const uint32_t end = con->imageOffset(0) + con->imageByteCount(0);
  ASSERT_LE(end, file.size());
  file.resize(end - 1);  // one byte short
  ArgbImage out;
  JxrImageReader reader(file.data(), int32_t(file.size()), &out);
  // The header has to read even though the codestream is incomplete; the missing byte is noticed
  // by decode().
  ASSERT_TRUE(reader.readHeader(nullptr));
  EXPECT_FALSE(reader.decode());
  // Every prefix fails or decodes within its bytes.
  const Bytes whole = test::jxrImageFile(test::JxrSource::Bgr24, 16, 16, pixels(16, 16, 3, 4));
  for (size_t n = 0; n < whole.size(); n += 7) {
    Bytes cut(whole.begin(), whole.begin() + long(n));
    ArgbImage img;
    JxrImageReader r(cut.data(), int32_t(cut.size()), &img);
    // decode() is called only after the header was read, the same order as above.
    if (r.readHeader(nullptr)) (void)r.decode();
  }
}

// Returns the bit pattern and not the rounded number: 0.5f gives 0x3F000000. Float samples travel
// through the converter's int32_t buffer in this form.
int32_t bitsOf(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

TEST(JxrImageReader, SampleConversionsByDepthAndFormat) {
  struct Case {
    const char* name;
    int32_t pixelFormat;
    uint32_t depth, components;
    std::vector<int32_t> in;
    std::vector<int32_t> want;  // the first samples after conversion
  };
  // Linear formats are taken to sRGB, which is why one half becomes 188. In the RGBE rows the last
  // value is a shared exponent: 128 / 256 * 2^(128 - 128) is 0.5, while exponent 136 gives 128 and
  // is clamped to 255. CMYK subtracts ink and black from 255, as in 255 - 10 - 40 = 205, and
  // leaves the fourth sample at 40.
  const Case cases[] = {
      {"BD16S one", 7, kJxrBd16S, 3, {8192, 0, -100}, {255, 0, 0}},
      {"RGBE half", 58, kJxrBd8, 3, {128, 0, 0, 128}, {188, 0, 0}},
      {"RGBE saturates", 58, kJxrBd8, 3, {128, 0, 0, 136}, {255, 0, 0}},
      {"565 reversed", 56, kJxrBd565, 3, {31, 63, 0}, {0, 255, 255}},
      {"555 reversed", 55, kJxrBd5, 3, {31, 0, 1}, {8, 0, 255}},
      {"BD16 high byte", 3, kJxrBd16, 3, {0xABCD, 0x00FF, 0x0100}, {0xAB, 0, 1}},
      {"white is zero", 54, kJxrBd1White1, 1, {0, 1}, {255, 0}},
      {"black is zero", 54, kJxrBd1Black1, 1, {0, 1}, {0, 255}},
      {"BD32F linear to sRGB", 10, kJxrBd32F, 3, {bitsOf(0.5f), bitsOf(1.5f), bitsOf(-1.0f)}, {188, 255, 0}},
      {"BD16F half", 5, kJxrBd16F, 3, {0x3C00, 0x3800, 0x7E00}, {255, 188, 0}},  // 1.0, 0.5, NaN
      {"CMYK", 20, kJxrBd8, 4, {10, 20, 30, 40}, {205, 195, 185, 40}},
  };
  for (const Case& c : cases) {
    // A macroblock is 16 x 16 = 256 pixels, and the buffer has room for five samples per pixel.
    // Conversion happens in place, so input and result share it.
    std::vector<int32_t> s(256 * 5, 0);
    std::copy(c.in.begin(), c.in.end(), s.begin());
    convertJxrMacroblock(c.pixelFormat, c.depth, 256 * c.components, c.components, 0, s.data(), false);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(s[i], c.want[i]) << c.name << " sample " << i;
  }
  // YCC 4:2:0, planar, every chroma sample shared by four pixels.
  std::vector<int32_t> ycc(256 * 3, 0);
  std::fill(ycc.begin(), ycc.begin() + 256, 100);
  std::fill(ycc.begin() + 256, ycc.end(), 127);
  convertJxrMacroblock(63, kJxrBd8, 768, 3, 0, ycc.data(), false);
  // With luma 100 and both chroma values 127, this works out to G = 100, R = 100 - 127 + 128 = 101
  // and B = 101 + 127 - 128 = 100.
  const int32_t G = 100 + ((127 - 127) >> 1), R = G - 127 - ((127 - 127) >> 1) + 128, B = R + 127 - 128;
  for (int p = 0; p < 256; ++p) {
    // The input was planar but the result is interleaved, three samples per pixel in the order R,
    // G, B.
    ASSERT_EQ(ycc[size_t(3 * p)], R);
    ASSERT_EQ(ycc[size_t(3 * p + 1)], G);
    ASSERT_EQ(ycc[size_t(3 * p + 2)], B);
  }
}

}  // namespace
}  // namespace qz
