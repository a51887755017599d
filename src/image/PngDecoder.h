#pragma once
// PNG reader: every colour type and bit depth, Adam7 interlace, tRNS
// transparency and gAMA, decoded into premultiplied 32-bit pixels.

#include <cstdint>

#include "image/ImageBuffers.h"

namespace qz {

/// Reads a PNG held in memory. Every chunk's CRC is checked; a mismatch ends
/// the chunk walk as IEND would, and what was inflated so far is decoded.
///
/// Invariant: every read stays within [data, data + size); sizes come from
/// the header only after imageSizeAllowed accepted them. Bad input answers
/// false and never ends the process.
class PngDecoder {
 public:
  /// Chunk types as big-endian four-letter words.
  static constexpr uint32_t kIHDR = 0x49484452, kPLTE = 0x504C5445, kIDAT = 0x49444154,
                            kIEND = 0x49454E44, kTRNS = 0x74524E53, kGAMA = 0x67414D41;

  /// `data` stays the caller's and must outlive the decoder. `image` is where
  /// decode() writes, or null for header reads. `swfVersion` is the running
  /// content's version, which picks the gAMA curve.
  PngDecoder(const uint8_t* data, int32_t size, ArgbImage* image, int32_t swfVersion);
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  /// Signature, IHDR and a walk over the other chunks for tRNS. Leaves the
  /// position after IHDR. False for anything this decoder does not accept.
  [[nodiscard]] bool readHeader();
  /// Decodes into the image after a successful readHeader(). An image that
  /// already holds pixels, or a file without image data, is left as it is.
  /// Pixels written before a failure stay.
  [[nodiscard]] bool decode();

  /// The next chunk: its length with the position at its data and the type in
  /// `type`, or -1 for IEND, a CRC mismatch or data that ends early.
  int32_t nextChunk(uint32_t* type);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t colourType() const { return colourType_; }
  int32_t bitDepth() const { return bitDepth_; }
  bool interlaced() const { return interlaced_; }
  /// Colour type 4 or 6, or a tRNS chunk seen.
  bool hasAlpha() const { return hasAlpha_; }
  /// The gAMA table, or null when the file has none (or decode() has not run).
  const uint8_t* gammaTable() const { return gamma_[255] != 0 ? gamma_ : nullptr; }

 private:
  struct Pass {
    uint32_t columns = 0, rows = 0, rowBytes = 0;  ///< rowBytes includes the filter byte.
  };
  Pass passGeometry(int pass) const;
  /// The window rows are inflated into: the row above, the row being
  /// filled and room for one inflate call.
  struct Staging {
    uint8_t* bytes = nullptr;
    uint64_t capacity = 0;
    uint64_t filled = 0;
  };
  bool readChunksAndInflate(Staging& st, uint64_t total, uint64_t* produced, bool* sawImageData);
  void buildGamma(uint32_t value);
  void convertRow(const uint8_t* row, uint32_t columns, uint32_t* out, uint32_t outStep);
  void startRows(uint8_t* buffer);
  void compact(Staging& st);
  void advanceRows(const uint8_t* limit);

  /// Where unfiltering stands in the window.
  struct RowCursor {
    bool active = false;  ///< A target was allocated for this decode.
    int pass = 0;
    uint32_t row = 0;
    uint8_t* at = nullptr;          ///< Filter byte of the next row.
    const uint8_t* prev = nullptr;  ///< The row above in the same pass.
  };
  RowCursor rows_;

  const uint8_t* data_;      ///< Not owned.
  uint32_t size_ = 0;
  uint32_t position_ = 0;    ///< Next byte to read.
  ArgbImage* image_;         ///< Not owned; null for header reads.
  int32_t swfVersion_ = 0;
  uint32_t afterHeader_ = 0;  ///< Position after IHDR.
  int32_t width_ = 0, height_ = 0, colourType_ = 0, bitDepth_ = 0;
  bool interlaced_ = false;
  bool hasAlpha_ = false;
  bool hasPalette_ = false;
  bool paletteMissing_ = false;  ///< A palette image's data came before PLTE.
  uint32_t bytesPerPixel_ = 1;  ///< Distance to the left neighbour when unfiltering.
  uint32_t colourKey_ = 0;      ///< 0, or 0xFF000000 | the tRNS colour of types 0 and 2.
  uint32_t palette_[256] = {};
  uint8_t gamma_[256] = {};     ///< Entry 255 is 0 while there is no curve.
};

/// True when the bytes start with the eight-byte PNG signature.
bool isPngSignature(const uint8_t* bytes, int32_t length);

}  // namespace qz
