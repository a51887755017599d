/*
 * Checks the table of container pixel formats, first as data and then by its effect on decoding.
 * An expected copy of the names and GUID bytes is compared row by row, and lookups are run in both
 * directions. The later tests build a small codestream header, give an image the expectations of
 * one table row through setContainerInfo, and decode the header to see whether the two agree. A
 * row's index is its identity throughout, so table order is part of what is tested.
 */
#include "image/jpegxr/JxrPixelFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"

namespace qz {
namespace {

// Every row's name and the last byte of its GUID, in table order. The other
// fifteen bytes are shared by every format.
struct GuidRow {
  const char* name;
  uint8_t lastByte;
};

// The position in this list is the format index used by callers, so inserting or reordering rows
// changes what existing indices mean. Too many rows would not compile; too few would leave null
// names, which the name comparison reports.
constexpr GuidRow kRows[kJxrPixelFormatCount] = {
    {"24bppRGB", 0x0D}, {"24bppBGR", 0x0C}, {"32bppBGR", 0x0E}, {"48bppRGB", 0x15},
    {"48bppRGBFixedPoint", 0x12}, {"48bppRGBHalf", 0x3B}, {"96bppRGBFixedPoint", 0x18},
    {"64bppRGBFixedPoint", 0x40}, {"64bppRGBHalf", 0x42}, {"128bppRGBFixedPoint", 0x41},
    {"128bppRGBFloat", 0x1B}, {"32bppBGRA", 0x0F}, {"64bppRGBA", 0x16}, {"64bppRGBAFixedPoint", 0x1D},
    {"64bppRGBAHalf", 0x3A}, {"128bppRGBAFixedPoint", 0x1E}, {"128bppRGBAFloat", 0x19}, {"32bppPBGRA", 0x10},
    {"64bppPRGBA", 0x17}, {"128bppPRGBAFloat", 0x1A}, {"32bppCMYK", 0x1C}, {"40bppCMYKAlpha", 0x2C},
    {"64bppCMYK", 0x1F}, {"80bppCMYKAlpha", 0x2D}, {"24bpp3Channels", 0x20}, {"32bpp4Channels", 0x21},
    {"40bpp5Channels", 0x22}, {"48bpp6Channels", 0x23}, {"56bpp7Channels", 0x24}, {"64bpp8Channels", 0x25},
    {"32bpp3ChannelsAlpha", 0x2E}, {"40bpp4ChannelsAlpha", 0x2F}, {"48bpp5ChannelsAlpha", 0x30},
    {"56bpp6ChannelsAlpha", 0x31}, {"64bpp7ChannelsAlpha", 0x32}, {"72bpp8ChannelsAlpha", 0x33},
    {"48bpp3Channels", 0x26}, {"64bpp4Channels", 0x27}, {"80bpp5Channels", 0x28}, {"96bpp6Channels", 0x29},
    {"112bpp7Channels", 0x2A}, {"128bpp8Channels", 0x2B}, {"64bpp3ChannelsAlpha", 0x34},
    {"80bpp4ChannelsAlpha", 0x35}, {"96bpp5ChannelsAlpha", 0x36}, {"112bpp6ChannelsAlpha", 0x37},
    {"128bpp7ChannelsAlpha", 0x38}, {"144bpp8ChannelsAlpha", 0x39}, {"8bppGray", 0x08}, {"16bppGray", 0x0B},
    {"16bppGrayFixedPoint", 0x13}, {"16bppGrayHalf", 0x3E}, {"32bppGrayFixedPoint", 0x3F},
    {"32bppGrayFloat", 0x11}, {"BlackWhite", 0x05}, {"16bppBGR555", 0x09}, {"16bppBGR565", 0x0A},
    {"32bppBGR101010", 0x14}, {"32bppRGBE", 0x3D}, {"32bppCMYKDIRECT", 0x54}, {"64bppCMYKDIRECT", 0x55},
    {"40bppCMYKDIRECTAlpha", 0x56}, {"80bppCMYKDIRECTAlpha", 0x43}, {"12bppYCC420", 0x44},
    {"16bppYCC422", 0x45}, {"20bppYCC422", 0x46}, {"32bppYCC422", 0x47}, {"24bppYCC444", 0x48},
    {"30bppYCC444", 0x49}, {"48bppYCC444", 0x4A}, {"48bppYCC444FixedPoint", 0x4B}, {"20bppYCC420Alpha", 0x4C},
    {"24bppYCC422Alpha", 0x4D}, {"30bppYCC422Alpha", 0x4E}, {"48bppYCC422Alpha", 0x4F},
    {"32bppYCC444Alpha", 0x50}, {"40bppYCC444Alpha", 0x51}, {"64bppYCC444Alpha", 0x52},
    {"64bppYCC444AlphaFixedPoint", 0x53},
};

TEST(JxrPixelFormats, RowsHaveTheirNamesAndGuids) {
  const uint8_t prefix[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                              0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};
  // Collecting the last bytes in a set exposes duplicates: two rows with the same byte would leave
  // it smaller than the row count.
  std::set<uint8_t> lastBytes;
  for (int row = 0; row < kJxrPixelFormatCount; ++row) {
    const JxrPixelFormat* f = jxrPixelFormat(row);
    ASSERT_NE(f, nullptr) << row;
    EXPECT_STREQ(f->name, kRows[row].name) << "row " << row;
    EXPECT_EQ(f->lastByte, kRows[row].lastByte) << f->name;
    uint8_t guid[16];
    ASSERT_TRUE(jxrPixelFormatGuid(row, guid));
    EXPECT_EQ(std::memcmp(guid, prefix, 15), 0) << f->name;
    EXPECT_EQ(guid[15], kRows[row].lastByte) << f->name;
    lastBytes.insert(guid[15]);
  }
  EXPECT_EQ(lastBytes.size(), size_t(kJxrPixelFormatCount)) << "every GUID names one row";
}

// Index to GUID and back has to give the same index, which also fails if two rows share a GUID.
TEST(JxrPixelFormats, LookupByGuidFindsEveryRow) {
  for (int row = 0; row < kJxrPixelFormatCount; ++row) {
    uint8_t guid[16];
    ASSERT_TRUE(jxrPixelFormatGuid(row, guid));
    EXPECT_EQ(jxrPixelFormatFromGuid(guid), row);
  }
  uint8_t guid[16];
  ASSERT_TRUE(jxrPixelFormatGuid(0, guid));
  guid[15] = 0x07;  // 4bppGray: not among the formats
  EXPECT_EQ(jxrPixelFormatFromGuid(guid), kJxrNoPixelFormat);
  // The last byte is put back to that of row 0 and one bit of a shared byte is flipped. The lookup
  // must then fail, which shows that it compares more than the byte that tells rows apart.
  guid[15] = 0x0D;
  guid[3] ^= 1;
  EXPECT_EQ(jxrPixelFormatFromGuid(guid), kJxrNoPixelFormat);
  // Valid indices run from 0 to 78, so both neighbours of the range are refused.
  EXPECT_EQ(jxrPixelFormat(79), nullptr);
  EXPECT_EQ(jxrPixelFormat(-1), nullptr);
  EXPECT_FALSE(jxrPixelFormatGuid(79, guid));
}

TEST(JxrPixelFormats, ChannelRangesAndNotableRows) {
  // Four runs of six rows, starting at 24, 30, 36 and 42. Alpha counts as a channel: row 24 has 3
  // channels, and row 30, its counterpart with alpha, has 4.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(jxrPixelFormat(24 + k)->channels, 3 + k);
    EXPECT_EQ(jxrPixelFormat(30 + k)->channels, 4 + k);
    EXPECT_TRUE(jxrPixelFormat(30 + k)->alpha);
    EXPECT_EQ(jxrPixelFormat(36 + k)->bitDepth, kJxrBd16);
    EXPECT_EQ(jxrPixelFormat(42 + k)->channels, 4 + k);
  }
  EXPECT_EQ(jxrPixelFormat(58)->colorFormat, kJxrRgbe);
  EXPECT_EQ(jxrPixelFormat(58)->bitDepth, kJxrBd8);
  EXPECT_EQ(jxrPixelFormat(54)->bitDepth, kJxrBd1White1);
  EXPECT_TRUE(jxrPixelFormat(17)->alpha);
  EXPECT_FALSE(jxrPixelFormat(1)->alpha);
}

// ---- What a row expects of a codestream ---------------------------------------------

struct ExpectationCase {
  // Describes both sides of one comparison, the container's claims and the codestream's own
  // header, with the decode result they should produce together.
  const char* name;
  const char* format;     ///< The container's pixel format.
  uint8_t outputFormat;   ///< OUTPUT_CLR_FMT and OUTPUT_BITDEPTH of the codestream.
  bool alphaPlane;        ///< ALPHA_IMAGE_PLANE_FLAG of the codestream.
  bool separateAlpha;     ///< The container holds alpha in a codestream of its own.
  bool skipColourCheck;
  int32_t result;         ///< Of the header-only decode.
};

// The image header of a 16 by 16 codestream, short header, no tiling.
std::vector<uint8_t> imageHeader(uint8_t outputFormat, bool alphaPlane) {
  JxrBitWriter w;
  for (char c : {'W', 'M', 'P', 'H', 'O', 'T', 'O'}) w.putByte(uint8_t(c));
  w.putByte(0);
  // These three fields take 4 + 1 + 3 = 8 bits, so the bytes that follow start on a byte boundary.
  w.putBits(1, 4);
  w.putBit(0);
  w.putBits(1, 3);
  w.putByte(0x00);
  // The top bit selects the short header, in which sizes take 16 bits. The lowest bit announces an
  // interleaved alpha plane.
  w.putByte(uint8_t(0x80 | (alphaPlane ? 1 : 0)));
  w.putByte(outputFormat);
  // Width and height are stored minus one, so 15 stands for 16.
  w.putBits(15, 16);
  w.putBits(15, 16);
  // The writer is flushed before its bytes are copied out; the copy is needed because the writer
  // ends with this function.
  w.flushAligned();
  return std::vector<uint8_t>(w.bytes(), w.bytes() + w.size());
}

// Finds a row by name so that the cases do not depend on table positions. An unknown name gives
// -1, which the caller has to test before using it as an index.
int rowNamed(const char* name) {
  for (int row = 0; row < kJxrPixelFormatCount; ++row)
    if (std::strcmp(jxrPixelFormat(row)->name, name) == 0) return row;
  return -1;
}

class JxrPixelFormatExpectations : public ::testing::TestWithParam<ExpectationCase> {};

TEST_P(JxrPixelFormatExpectations, HeaderOnlyDecode) {
  const ExpectationCase& c = GetParam();
  const int row = rowNamed(c.format);
  ASSERT_GE(row, 0) << c.format;
  const auto bytes = imageHeader(c.outputFormat, c.alphaPlane);
  JxrImage* image = JxrImage::create();
  ASSERT_NE(image, nullptr);
  // Expectations must be in place before decoding, which compares the header with them. The size
  // given matches the header's 16 by 16, so a refusal comes from format or alpha.
  image->setContainerInfo(row, 16, 16, c.separateAlpha ? 1 : 0, 0, 0, c.skipColourCheck ? 1 : 0);
  // The bytes end with the header, so the last argument, 1, stops the decode there. A non-fatal
  // check is used so that a mismatch still reaches the release below.
  EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), c.result);
  JxrImage::release(image);
}

// In the output byte, 0x71 is colour format 7 with depth 1, 0x81 changes the colour format and
// 0x72 the depth. The RGBE rows show that a mismatch passes once the colour check is off. The
// PBGRA rows show that alpha must come from exactly one place: interleaved or separate passes,
// neither or both fails. BlackWhite also accepts depth code 15, although its row names the other
// one-bit depth.
INSTANTIATE_TEST_SUITE_P(
    Rows, JxrPixelFormatExpectations,
    ::testing::Values(ExpectationCase{"RgbeAsRgbe", "32bppRGBE", 0x81, false, false, false, 0},
                      ExpectationCase{"RgbeAsRgb", "32bppRGBE", 0x71, false, false, false, kJxrMalformed},
                      ExpectationCase{"RgbeAsRgbUnchecked", "32bppRGBE", 0x71, false, false, true, 0},
                      ExpectationCase{"BlackWhiteAsBlackOne", "BlackWhite", 0x0F, false, false, false, 0},
                      ExpectationCase{"BgrAt16Bits", "24bppBGR", 0x72, false, false, false, kJxrMalformed},
                      ExpectationCase{"PbgraInterleaved", "32bppPBGRA", 0x71, true, false, false, 0},
                      ExpectationCase{"PbgraWithoutAlphaPlane", "32bppPBGRA", 0x71, false, false, false,
                                      kJxrMalformed},
                      ExpectationCase{"PbgraSeparateAlpha", "32bppPBGRA", 0x71, false, true, false, 0},
                      ExpectationCase{"PbgraSeparateAndInterleaved", "32bppPBGRA", 0x71, true, true, false,
                                      kJxrMalformed},
                      ExpectationCase{"GreyAsRgb", "8bppGray", 0x71, false, false, false, kJxrMalformed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
