#pragma once
// GIF fixtures for the decoder tests: files written by giflib's encoder, the
// first image as giflib's decoder reads it, and a small LZW writer of our own
// for streams that giflib never writes (no clear code when the table is full,
// truncations, corrupt codes).

#include <cstdint>
#include <vector>

#include "image/ImageBuffers.h"

namespace qz::test {

/// True when the tests were built with giflib as a reference.
bool haveGiflib();

/// One GIF with a single image (or two, for `secondImage`).
struct GifPicture {
  uint16_t screenWidth = 0, screenHeight = 0;
  uint8_t background = 0;
  std::vector<uint32_t> globalColors;  ///< 0xRRGGBB; empty: no global table.
  bool graphicControl = false;         ///< Write a graphic control extension.
  int transparentIndex = -1;           ///< -1: transparency bit clear.
  uint16_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> localColors;   ///< 0xRRGGBB; empty: no local table.
  bool interlaced = false;
  std::vector<uint8_t> pixels;         ///< width * height indices, rows from the top.
  bool secondImage = false;            ///< Append a second, different image.
};

/// Writes the picture with giflib's encoder (colour tables must have 2^n entries).
std::vector<uint8_t> encodeWithGiflib(const GifPicture& picture);

/// What the first image should leave in a screen-sized palette image, composed
/// from giflib's decode: background everywhere, the image's indices masked to
/// its palette, clipped to the screen; palette with the transparent entry zero.
struct ReferenceScreen {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  PaletteBlock palette;
  bool hasAlpha = false;
};
ReferenceScreen decodeWithGiflib(const std::vector<uint8_t>& file);

enum class LzwClear { WhenFull, Never };
/// LZW codes for `indices` (each below 1 << minCodeSize), starting with a
/// clear code and ending with the end code, packed least significant bit
/// first. With LzwClear::Never the coder keeps coding with 12-bit codes once
/// the table holds 4096 entries.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, LzwClear clear);
/// Packs arbitrary codes (each `width` bits) the same way, for corrupt streams.
std::vector<uint8_t> packCodes(const std::vector<std::pair<int, int>>& codesAndWidths);
/// Splits bytes into data sub-blocks of at most 255 bytes plus the terminator.
std::vector<uint8_t> toSubBlocks(const std::vector<uint8_t>& bytes);

/// Byte-level GIF assembler for crafted files.
struct GifBuilder {
  std::vector<uint8_t> bytes;
  GifBuilder& header(uint16_t w, uint16_t h, const std::vector<uint32_t>& globalColors,
                     uint8_t background = 0);
  GifBuilder& graphicControl(int transparentIndex);  ///< -1: transparency bit clear
  GifBuilder& imageDescriptor(uint16_t left, uint16_t top, uint16_t w, uint16_t h,
                              bool interlaced = false,
                              const std::vector<uint32_t>& localColors = {});
  GifBuilder& imageData(int minCodeSize, const std::vector<uint8_t>& codeBytes);
  GifBuilder& raw(std::initializer_list<uint8_t> b);
  GifBuilder& trailer() { return raw({0x3B}); }
};

}  // namespace qz::test
