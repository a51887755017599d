#pragma once
// Where the pixels of a ZTF colour image go inside the GPU blocks: each
// pixel is merged (bitwise OR) into the block fields its family defines,
// over the bits the LZMA streams have already set.

#include <cstdint>

namespace qz {

/// Which colour image a pixel belongs to.
enum ZtfSubImage : int {
  kZtfSubPixels = 0,      ///< Pixel levels (codes 0, 1, 6, 8); not placed into blocks.
  kZtfSubDxt1 = 1,        ///< DXT1 end points (16bppBGR565).
  kZtfSubDxt5 = 2,        ///< DXT5 alpha end points (one component) or colour end points.
  kZtfSubEtc1 = 3,        ///< ETC1 base colours (16bppBGR555).
  kZtfSubPvrtc = 5,       ///< PVRTC colours, opaque.
  kZtfSubPvrtcAlpha = 6,  ///< PVRTC colours, opacity from the mode stream.
  kZtfSubEtc2 = 8,        ///< ETC2 colours of codes 2 and 12.
  kZtfSubEtc2Alpha = 9,   ///< ETC2 colours and EAC base alpha of codes 4, 10 and 13.
};

/// Little-endian 32-bit words, as the blocks and the texture header store them.
inline void ztfPutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t ztfGetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// ETC2 modes as the mode stream numbers them.
enum ZtfEtc2Mode : int { kZtfModeT = 0, kZtfModeH = 1, kZtfModeDifferential = 2, kZtfModePlanar = 3 };

/// Merges one pixel into `block`. `samples` holds `components` values of
/// component slots 0, 1, 2: R, G and B of the block fields are slots 2, 1
/// and 0. `bottom` tells the second half of a two-half image. For ETC2,
/// `etc2Mode` is the mode stream's entry when `modesStream` is set, and the
/// colour block starts `colourOffset` bytes into `block`.
void ztfPlaceBlockPixel(uint8_t* block, int subImage, bool bottom, int components, const int32_t* samples,
                        int etc2Mode, bool modesStream, uint32_t colourOffset);

}  // namespace qz
