// PNG: the header read, then the decode into premultiplied pixels under both
// gamma curves. First input byte: bit 0 the content version; bit 1 rewrites
// every chunk's CRC first, so that mutated headers, filters and palettes
// reach the decoder instead of stopping at the checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/PngDecoder.h"

namespace {

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void fixChunkCrcs(std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = get32(png.data() + at);
    if (length > png.size() - at - 12) return;
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), png.data() + at + 4, length + 4));
    uint8_t* out = png.data() + at + 8 + length;
    out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8), out[3] = uint8_t(crc);
    at += 12 + size_t{length};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const int32_t version = (data[0] & 1) ? 13 : 12;
  std::vector<uint8_t> fixed;
  if (data[0] & 2) {
    fixed.assign(data + 1, data + size);
    fixChunkCrcs(fixed);
  }
  ++data, --size;
  if (!fixed.empty()) data = fixed.data();
  const int32_t length = static_cast<int32_t>(size);
  {
    qz::PngDecoder header(data, length, nullptr, version);
    if (!header.readHeader()) return 0;
    // Large pictures only cost time; the header read above has seen their sizes.
    if (int64_t(header.width()) * header.height() > (int64_t(1) << 22)) return 0;
  }
  qz::ArgbImage image;
  qz::PngDecoder decoder(data, length, &image, version);
  if (decoder.readHeader()) (void)decoder.decode();
  return 0;
}
