#pragma once
// GIF 87a / 89a reader: the header, and the first image decoded into an 8-bit
// palette image of the logical screen's size.

#include <cstdint>
#include <memory>

#include "image/ImageBuffers.h"

namespace qz {

/// Reads a GIF held in memory and decodes its first image. Animation is not
/// played; the transparency index of a preceding graphic control extension is
/// honoured; interlaced images are placed in the four-pass row order.
///
/// Invariant: every read stays within [data, data + size); the decoder never
/// writes outside the target image's pixels. Bad input answers false.
class GifDecoder {
 public:
  static constexpr uint16_t kNoTransparency = 0xFFFF;

  /// `data` stays the caller's and must outlive the decoder. `image` is where
  /// decode() writes the screen, or null to only validate the data.
  GifDecoder(const uint8_t* data, int32_t size, PaletteImage* image);
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  /// Reads the signature, the logical screen descriptor and the global colour
  /// table. Call once, before decode().
  [[nodiscard]] bool readHeader();
  /// Reads blocks after the header until the first image is decoded. Runs
  /// readHeader() first when it has not been called. Pixels written before a
  /// failure stay in the image.
  [[nodiscard]] bool decode();

  uint16_t screenWidth() const { return screenWidth_; }
  uint16_t screenHeight() const { return screenHeight_; }
  /// Background index in the low byte, pixel aspect byte in the high byte.
  uint16_t background() const { return background_; }
  uint16_t globalTableSize() const { return globalTableSize_; }
  /// kNoTransparency, or the index a graphic control extension made transparent.
  uint16_t transparentIndex() const { return transparentIndex_; }
  const PaletteBlock& globalPalette() const { return globalPalette_; }

  // Block readers, exposed for tests of the wire format.

  /// One data sub-block copied to `out` (255 bytes room; null skips it):
  /// its length, 0 for the block terminator, -1 when the data ends first.
  int readSubBlock(uint8_t* out);
  /// `count` three-byte entries into `palette` (count stored, the rest zero);
  /// false when the data ends before the last entry.
  [[nodiscard]] bool readColorTable(uint32_t count, PaletteBlock* palette);
  /// Next LZW code of `width` (1-12) bits, least significant bit first:
  /// -1 at the block terminator, -2 when the data ends.
  int readCode(int width);

 private:
  struct Work;

  bool decodeImage(uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                   const PaletteBlock& palette, bool interlaced);
  bool skipSubBlocks();

  uint32_t position_ = 0;        ///< Next byte to read.
  int32_t size_ = 0;             ///< Bytes of data.
  const uint8_t* data_;          ///< Not owned.
  PaletteImage* image_;          ///< Not owned; null for validation only.
  std::unique_ptr<Work> work_;   ///< Owned LZW tables and sub-block buffer.
  uint16_t screenWidth_ = 0;
  uint16_t screenHeight_ = 0;
  uint16_t background_ = 0;
  uint16_t globalTableSize_ = 0;
  uint16_t transparentIndex_ = kNoTransparency;
  bool headerRead_ = false;
  PaletteBlock globalPalette_;
};

}  // namespace qz
