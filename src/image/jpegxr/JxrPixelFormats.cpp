/*
 * Translates between row numbers, format properties and 16-byte GUIDs by means of one constant
 * table. A row's place in the table is its public number, so the row order is part of the
 * interface. Going from number to GUID joins the shared prefix to the row's last byte; going back
 * compares the prefix and then searches for the last byte. Nothing here changes at run time, so
 * the functions may be called in any order and the row pointers they return stay valid.
 */
#include "image/jpegxr/JxrPixelFormats.h"

#include <cstring>

namespace qz {

namespace {

// Every GUID shares these 15 bytes; the 16th tells the formats apart.
constexpr uint8_t kGuidPrefix[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                     0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};

// Short names that keep a table row on one line. They are uint8_t like the fields they fill, so
// the braces need no narrowing conversion.
constexpr uint8_t Y = kJxrYOnly, Y420 = kJxrYuv420, Y422 = kJxrYuv422, Y444 = kJxrYuv444, CMYK = kJxrCmyk,
                  CMYKD = kJxrCmykDirect, NC = kJxrNComponent, RGB = kJxrRgb, RGBE = kJxrRgbe;
// No alias exists for kJxrBd1Black1, because no row uses it: the decoder turns depth 15 into 0
// before comparing it with the expected depth.
constexpr uint8_t B1 = kJxrBd1White1, B8 = kJxrBd8, B16 = kJxrBd16, B16S = kJxrBd16S, B16F = kJxrBd16F,
                  B32S = kJxrBd32S, B32F = kJxrBd32F, B5 = kJxrBd5, B10 = kJxrBd10, B565 = kJxrBd565;

// The columns follow JxrPixelFormat: name, last GUID byte, colour format, bit depth, channels with
// alpha counted, alpha flag. 40bppCMYKAlpha therefore has 5 channels, while 32bppBGR has 3, since
// its padding byte is no channel. Inserting or moving a row renumbers those after it. One row too
// many fails to compile, but one too few compiles and leaves a zeroed last row with a null name,
// so change kJxrPixelFormatCount together with the table.
constexpr JxrPixelFormat kFormats[kJxrPixelFormatCount] = {
    {"24bppRGB", 0x0D, RGB, B8, 3, false},
    {"24bppBGR", 0x0C, RGB, B8, 3, false},
    {"32bppBGR", 0x0E, RGB, B8, 3, false},
    {"48bppRGB", 0x15, RGB, B16, 3, false},
    {"48bppRGBFixedPoint", 0x12, RGB, B16S, 3, false},
    {"48bppRGBHalf", 0x3B, RGB, B16F, 3, false},
    {"96bppRGBFixedPoint", 0x18, RGB, B32S, 3, false},
    {"64bppRGBFixedPoint", 0x40, RGB, B16S, 3, false},
    {"64bppRGBHalf", 0x42, RGB, B16F, 3, false},
    {"128bppRGBFixedPoint", 0x41, RGB, B32S, 3, false},
    {"128bppRGBFloat", 0x1B, RGB, B32F, 3, false},
    {"32bppBGRA", 0x0F, RGB, B8, 4, true},
    {"64bppRGBA", 0x16, RGB, B16, 4, true},
    {"64bppRGBAFixedPoint", 0x1D, RGB, B16S, 4, true},
    {"64bppRGBAHalf", 0x3A, RGB, B16F, 4, true},
    {"128bppRGBAFixedPoint", 0x1E, RGB, B32S, 4, true},
    {"128bppRGBAFloat", 0x19, RGB, B32F, 4, true},
    {"32bppPBGRA", 0x10, RGB, B8, 4, true},
    {"64bppPRGBA", 0x17, RGB, B16, 4, true},
    {"128bppPRGBAFloat", 0x1A, RGB, B32F, 4, true},
    {"32bppCMYK", 0x1C, CMYK, B8, 4, false},
    {"40bppCMYKAlpha", 0x2C, CMYK, B8, 5, true},
    {"64bppCMYK", 0x1F, CMYK, B16, 4, false},
    {"80bppCMYKAlpha", 0x2D, CMYK, B16, 5, true},
    {"24bpp3Channels", 0x20, NC, B8, 3, false},
    {"32bpp4Channels", 0x21, NC, B8, 4, false},
    {"40bpp5Channels", 0x22, NC, B8, 5, false},
    {"48bpp6Channels", 0x23, NC, B8, 6, false},
    {"56bpp7Channels", 0x24, NC, B8, 7, false},
    {"64bpp8Channels", 0x25, NC, B8, 8, false},
    {"32bpp3ChannelsAlpha", 0x2E, NC, B8, 4, true},
    {"40bpp4ChannelsAlpha", 0x2F, NC, B8, 5, true},
    {"48bpp5ChannelsAlpha", 0x30, NC, B8, 6, true},
    {"56bpp6ChannelsAlpha", 0x31, NC, B8, 7, true},
    {"64bpp7ChannelsAlpha", 0x32, NC, B8, 8, true},
    {"72bpp8ChannelsAlpha", 0x33, NC, B8, 9, true},
    {"48bpp3Channels", 0x26, NC, B16, 3, false},
    {"64bpp4Channels", 0x27, NC, B16, 4, false},
    {"80bpp5Channels", 0x28, NC, B16, 5, false},
    {"96bpp6Channels", 0x29, NC, B16, 6, false},
    {"112bpp7Channels", 0x2A, NC, B16, 7, false},
    {"128bpp8Channels", 0x2B, NC, B16, 8, false},
    {"64bpp3ChannelsAlpha", 0x34, NC, B16, 4, true},
    {"80bpp4ChannelsAlpha", 0x35, NC, B16, 5, true},
    {"96bpp5ChannelsAlpha", 0x36, NC, B16, 6, true},
    {"112bpp6ChannelsAlpha", 0x37, NC, B16, 7, true},
    {"128bpp7ChannelsAlpha", 0x38, NC, B16, 8, true},
    {"144bpp8ChannelsAlpha", 0x39, NC, B16, 9, true},
    {"8bppGray", 0x08, Y, B8, 1, false},
    {"16bppGray", 0x0B, Y, B16, 1, false},
    {"16bppGrayFixedPoint", 0x13, Y, B16S, 1, false},
    {"16bppGrayHalf", 0x3E, Y, B16F, 1, false},
    {"32bppGrayFixedPoint", 0x3F, Y, B32S, 1, false},
    {"32bppGrayFloat", 0x11, Y, B32F, 1, false},
    {"BlackWhite", 0x05, Y, B1, 1, false},
    {"16bppBGR555", 0x09, RGB, B5, 3, false},
    {"16bppBGR565", 0x0A, RGB, B565, 3, false},
    {"32bppBGR101010", 0x14, RGB, B10, 3, false},
    {"32bppRGBE", 0x3D, RGBE, B8, 3, false},
    {"32bppCMYKDIRECT", 0x54, CMYKD, B8, 4, false},
    {"64bppCMYKDIRECT", 0x55, CMYKD, B16, 4, false},
    {"40bppCMYKDIRECTAlpha", 0x56, CMYKD, B8, 5, true},
    {"80bppCMYKDIRECTAlpha", 0x43, CMYKD, B16, 5, true},
    {"12bppYCC420", 0x44, Y420, B8, 3, false},
    {"16bppYCC422", 0x45, Y422, B8, 3, false},
    {"20bppYCC422", 0x46, Y422, B10, 3, false},
    {"32bppYCC422", 0x47, Y422, B16, 3, false},
    {"24bppYCC444", 0x48, Y444, B8, 3, false},
    {"30bppYCC444", 0x49, Y444, B10, 3, false},
    {"48bppYCC444", 0x4A, Y444, B16, 3, false},
    {"48bppYCC444FixedPoint", 0x4B, Y444, B16S, 3, false},
    {"20bppYCC420Alpha", 0x4C, Y420, B8, 4, true},
    {"24bppYCC422Alpha", 0x4D, Y422, B8, 4, true},
    {"30bppYCC422Alpha", 0x4E, Y422, B10, 4, true},
    {"48bppYCC422Alpha", 0x4F, Y422, B16, 4, true},
    {"32bppYCC444Alpha", 0x50, Y444, B8, 4, true},
    {"40bppYCC444Alpha", 0x51, Y444, B10, 4, true},
    {"64bppYCC444Alpha", 0x52, Y444, B16, 4, true},
    {"64bppYCC444AlphaFixedPoint", 0x53, Y444, B16S, 4, true},
};

}  // namespace

// The index is signed and checked at both ends, so kJxrNoPixelFormat (80) from a failed lookup can
// be passed straight in and gives null.
const JxrPixelFormat* jxrPixelFormat(int index) {
  return index >= 0 && index < kJxrPixelFormatCount ? &kFormats[index] : nullptr;
}

// On failure `out` is left untouched, so the caller has to look at the result before using the
// bytes.
bool jxrPixelFormatGuid(int index, uint8_t out[16]) {
  const JxrPixelFormat* f = jxrPixelFormat(index);
  if (!f) return false;
  std::memcpy(out, kGuidPrefix, 15);
  // Row 0, for example, gives the 15 prefix bytes followed by 0x0D.
  out[15] = f->lastByte;
  return true;
}

// A linear search is enough for 79 rows. The last bytes in the table are all different, so at most
// one row can match: 0x0F finds row 11, 32bppBGRA.
int jxrPixelFormatFromGuid(const uint8_t guid[16]) {
  // Without this test a foreign GUID that happens to end in a listed byte would be taken for a
  // pixel format.
  if (std::memcmp(guid, kGuidPrefix, 15) != 0) return kJxrNoPixelFormat;
  for (int i = 0; i < kJxrPixelFormatCount; ++i)
    if (kFormats[i].lastByte == guid[15]) return i;
  return kJxrNoPixelFormat;
}

}  // namespace qz
