#pragma once
// One-call decompression of the LZMA streams inside ZTF files: 5 property
// bytes (the lc/lp/pb byte and a little-endian dictionary size) in front of
// raw LZMA data without a size field. The caller knows the decompressed size.

#include <cstddef>
#include <cstdint>

namespace qz {

/// Decompresses exactly `outSize` bytes into `out` from the stream of
/// `size` bytes at `stream` (properties included). False for a stream
/// shorter than the properties, bad properties, corrupt data, or data that
/// ends before `outSize` bytes.
[[nodiscard]] bool ztfLzmaDecompress(const uint8_t* stream, size_t size, uint8_t* out, size_t outSize);

}  // namespace qz
