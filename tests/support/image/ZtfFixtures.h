#pragma once
// ZTF containers built in memory for the decoder tests: a header in either
// layout, then the streams of every face and level in file order, each a
// length field and its bytes. LZMA streams are made with the xz library's
// raw LZMA encoder (5 property bytes, then data without a size field).

#include <cstdint>
#include <vector>

namespace qz::test {

struct ZtfFileLayout {
  bool newLayout = true;
  uint8_t version = 2;  ///< Written in the new layout; decides the length width in both.
  uint8_t formatByte = 3;
  uint8_t log2Width = 2, log2Height = 2;
  uint8_t levels = 1;
  /// Every stream in file order; an empty one is written as length 0.
  std::vector<std::vector<uint8_t>> streams;
  /// When set, replaces the payload length the writer computes.
  int64_t payloadLength = -1;
};

/// The container's bytes.
std::vector<uint8_t> ztfFile(const ZtfFileLayout& layout);
/// An LZMA stream holding `raw`: 5 property bytes and the compressed data,
/// with or without the end marker.
std::vector<uint8_t> ztfLzmaStream(const std::vector<uint8_t>& raw, bool endMarker = false);

/// Source formats of jxrImageFile: the reference encoder's codes for them.
enum class JxrSource { Bgr24 = 0, Gray8 = 2, Bgra32 = 22, Bgr555 = 29, Bgr565 = 30 };

/// A lossless JPEG XR file made by the reference encoder (JxrEncApp) from
/// w by h pixels given top row first: B, G, R (Bgr24), one byte (Gray8) or
/// B, G, R, A (Bgra32). Bgr565 and Bgr555 pixels are 16-bit words
/// (little-endian byte pairs) with red in bits 15-11 (14-10), green in 10-5
/// (9-5) and blue in 4-0, pixel formats 16bppBGR565 and 16bppBGR555; the
/// command cannot read them, so the reference library's glue layer encodes
/// them (one-level overlap, spatial order).
/// Empty when the tool or library is missing or fails.
std::vector<uint8_t> jxrImageFile(JxrSource format, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels,
                                  const char* extraArgs = "");

}  // namespace qz::test
