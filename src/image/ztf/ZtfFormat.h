#pragma once
// The ZTF texture container: one image or a cube map of six faces with a
// chain of mip levels, held as pixels (raw or JPEG XR coded) or as GPU
// blocks of several families at once (DXT, PVRTC, ETC1 and, from version 3,
// ETC2), raw or split into separately coded streams. Container fields are
// big-endian; block data keeps the byte order of its GPU format.
//
// This header holds the header check and the size rules that the decoder
// and its users share.

#include <cstddef>
#include <cstdint>

namespace qz {

/// Format codes (bits 0-6 of the format byte; bit 7 marks a cube map).
enum ZtfFormatCode : uint32_t {
  kZtfRgbJxr = 0,
  kZtfRgbaJxr = 1,
  kZtfBlocksCoded = 2,
  kZtfBlocksRaw = 3,
  kZtfBlocksAlphaCoded = 4,
  kZtfBlocksAlphaRaw = 5,
  kZtfRgba4444Jxr = 6,
  kZtfRgba4444Raw = 7,
  kZtfRgb565Jxr = 8,
  kZtfRgb565Raw = 9,
  kZtfYCoCgCoded = 10,
  kZtfYCoCgRaw = 11,
  kZtfEtc2ModesCoded = 12,
  kZtfEtc2ModesAlphaCoded = 13,
};

constexpr uint32_t kZtfCubeBit = 0x80;
/// The API version a player reports unless its descriptor lowers it.
constexpr int32_t kZtfDefaultApiVersion = 82;

/// Whether the alpha-block codes 4 and 5 are accepted (bitmaps accept them,
/// texture uploads may not).
enum class ZtfCodes45 { Refused, Allowed };

/// What a header check is allowed to accept.
struct ZtfHeaderRules {
  int32_t apiVersion = kZtfDefaultApiVersion;
  uint8_t presetVersion = 0;  ///< Version of an old-layout file, which carries none.
  bool wantsEtc2 = false;     ///< ETC2 output needs a version 3 file.
  ZtfCodes45 codes45 = ZtfCodes45::Allowed;
};

/// A header that passed the check.
struct ZtfHeader {
  uint8_t version = 0;
  uint32_t formatByte = 0;  ///< As read, cube bit included.
  uint32_t log2Width = 0, log2Height = 0;
  int32_t levelCount = 0;
  uint64_t payloadLength = 0;
  size_t levelDataOffset = 0;  ///< Where the first face's first level starts.
  bool alpha = false;
  bool etc2Format = false;  ///< Codes 12 and 13.

  uint32_t code() const { return formatByte & 0x7F; }
  bool cubeMap() const { return (formatByte & kZtfCubeBit) != 0; }
  uint32_t faceCount() const { return cubeMap() ? 6 : 1; }
  /// Bytes of a stream length field: 3 in version 0 files, else 4.
  uint32_t lengthFieldBytes() const { return version == 0 ? 3 : 4; }
  uint32_t levelWidth(int level) const;
  uint32_t levelHeight(int level) const;
};

/// True for the codes whose levels hold GPU blocks (2-5, 10-13).
bool ztfIsBlockCode(uint32_t code);

/// Checks a header and fills `out`; false on the first rule that fails.
/// Reads only within [data, data + length).
[[nodiscard]] bool readZtfHeader(const uint8_t* data, size_t length, const ZtfHeaderRules& rules, ZtfHeader* out);

/// Blocks across and down of a DXT, ETC1 or ETC2 level: max(w/4, 1) by max(h/4, 1).
inline uint32_t ztfRowBlocks(uint32_t size) { return size / 4 > 0 ? size / 4 : 1; }
/// Blocks across or down of a PVRTC level: max(size, 8) / 4.
inline uint32_t ztfPvrtcBlocks(uint32_t size) { return (size > 8 ? size : 8) / 4; }

}  // namespace qz
