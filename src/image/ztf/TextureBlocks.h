#pragma once
// CPU decompression of GPU texture blocks (DXT1, DXT5, ETC1, ETC2 with EAC
// alpha, PVRTC 4 bpp) into 32-bit pixels, for levels that no GPU format can
// take as they are and for compressed textures shown as bitmaps.
//
// Output of every routine: w by h pixels, rows of w pixels from the top, each
// pixel four bytes B, G, R, A. Blocks are read only within [blocks, blocks +
// size): a routine whose blocks do not fit in `size` writes nothing and
// answers false.

#include <cstddef>
#include <cstdint>

namespace qz {

/// Which half of a two-pass decompression a call is: the colour pass writes
/// all four bytes, the alpha pass only A (set to the decoded green).
enum class BlockPass { Colour, Alpha };

/// ETC2 with or without the EAC alpha block in front of each colour block.
enum class Etc2Alpha { None, Eac };

/// Bytes of DXT or ETC blocks a w by h level needs: max(w/4,1) * max(h/4,1)
/// blocks of `blockBytes`.
size_t rowOrderBlockBytes(uint32_t w, uint32_t h, uint32_t blockBytes);
/// Index of PVRTC block (x, y) in a grid of bw by bh blocks stored twiddled:
/// the bits of y and x interleaved (y in the even bits) up to the shorter
/// side, the longer coordinate's remaining bits above them.
uint32_t pvrtcTwiddleIndex(uint32_t x, uint32_t y, uint32_t bw, uint32_t bh);
/// Bytes of PVRTC 4 bpp blocks a w by h level needs (grid max(w,8)/4 by max(h,8)/4).
size_t pvrtcBlockBytes(uint32_t w, uint32_t h);

[[nodiscard]] bool decompressDxt1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h);
[[nodiscard]] bool decompressDxt5Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h);
[[nodiscard]] bool decompressEtc1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                                        BlockPass pass);
/// Without alpha only B, G, R are written (A keeps what the buffer held);
/// with EAC alpha each 16-byte block gives A first, then B, G, R.
[[nodiscard]] bool decompressEtc2Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                                        Etc2Alpha alpha);
[[nodiscard]] bool decompressPvrtcBlocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                                         BlockPass pass);
/// Turns w by h decoded luma and chroma pixels into colour in place.
void convertYCoCgPixels(uint8_t* pixels, uint32_t w, uint32_t h);

}  // namespace qz
