#pragma once
// JPEG XR codestream reading: the image header, the plane headers with their
// quantisers, the index table and the profile bytes, and the tile loop that
// hands each tile packet on. The entry point is JxrImage::decode.

#include <cstdint>

namespace qz {

class JxrImage;
class JxrBitReader;

/// Quantiser bytes of one tile, kept for the tile loop.
struct JxrTileRecord {
  uint8_t dc[16];
  uint8_t lowpass[16][16];   ///< [component][set]
  uint8_t highpass[16][16];  ///< [component][set]
  uint8_t lowpassCount, highpassCount;
  uint8_t useDcQp, useLpQp;
};

/// VLW_ESC: 0-250 start a 16-bit value, 251 a 32-bit one, 252 a 64-bit
/// one; 253-255 stand for 0.
int64_t readVlwEsc(JxrBitReader& reader);
/// PROFILE_LEVEL_INFO records until the last one or the end of the data;
/// answers the bytes consumed.
int32_t readProfileLevelInfo(JxrImage& image, JxrBitReader& reader);
/// IMAGE_PLANE_HEADER into `image` (the primary's or the alpha state);
/// 0 or -5 (latched).
int32_t readPlaneHeader(JxrImage& image, JxrBitReader& reader, bool isAlpha);
/// A macroblock's quantiser index for a band with `count` sets (2-16).
uint32_t readQpIndex(JxrBitReader& reader, uint32_t count);

}  // namespace qz
