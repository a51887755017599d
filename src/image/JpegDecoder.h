#pragma once
// JPEG through the system's JPEG library: a memory source that never starves
// the library, the 65500-pixel limit, premultiplied 32-bit output, DCT
// scaling for reduced decodes and the deblocking filter of the bitmap tags.

#include <cstdint>
#include <memory>

#include "image/ImageBuffers.h"

namespace qz {

/// The bytes a decoder reads: [data + position, data + end). The decoder
/// moves `position`; after a decode it stands on the first byte the JPEG
/// stream did not use (past trailing application segments).
struct JpegByteReader {
  const uint8_t* data = nullptr;
  uint32_t position = 0;
  uint32_t end = 0;
  bool error = false;

  /// Up to `n` bytes into `out`; the count copied.
  uint32_t readBytes(uint8_t* out, uint32_t n);
};

/// Codes the decoder answers (the negated library message codes it acts on).
int32_t jpegBadHuffmanTableCode();
int32_t jpegImageTooBigCode();
int32_t jpegOutOfMemoryCode();

/// One JPEG decompression. Used by one thread at a time. A decoder opened on
/// a tables-only stream keeps those tables for every image it decodes after
/// being pointed at them with setSource().
class JpegDecoder {
 public:
  /// Largest output width or height.
  static constexpr uint32_t kMaxSide = 65500;

  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  /// Reads the stream header from `reader` (tables-only streams allowed).
  /// False on any library error; `abortOut` is set for a bad Huffman table,
  /// which corrupts content rather than one image.
  [[nodiscard]] bool open(JpegByteReader* reader, bool* abortOut);
  /// Points the decoder at the next stream (shared tables stay).
  void setSource(JpegByteReader* reader);
  /// Reads the image header and describes `image` (size, no pixels).
  [[nodiscard]] bool readHeaderInto(ArgbImage* image);
  uint32_t imageWidth() const;
  uint32_t imageHeight() const;
  /// Decodes at 1/`scale` (1, 2, 4 or 8) into `image`, allocating it at the
  /// output size when it holds no pixels. `deblocking` is the tag's 8.8
  /// strength, 0 for none. Answers 0 or a negative code; on a read error the
  /// image's pixels are dropped.
  int32_t decodeInto(ArgbImage* image, bool* abortOut, uint16_t deblocking, int scale);

  /// True when the last header carried the deblocking segment, and its strength.
  bool hasDeblockingSegment() const;
  uint16_t segmentStrength() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  ///< Owned library state, error and source managers.
};

/// The 2-pass deblocking filter over one padded plane (image at row 8,
/// column 8; `stride` bytes a row, `rows` rows; both multiples of 8). `work`
/// holds stride x rows bytes. Exposed for tests.
void deblockPlane(uint8_t* plane, uint8_t* work, uint32_t stride, uint32_t rows, uint32_t strength);

}  // namespace qz
