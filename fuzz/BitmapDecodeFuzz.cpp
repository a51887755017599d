// BitmapData.decode: any bytes, recognised by their signature as PNG, GIF
// or JPEG, measured from their header, decoded in full and copied into a new
// bitmap. Inputs whose headers claim more than 2^22 pixels are left out, so
// time goes into the parsers rather than into filling huge bitmaps.
#include <cstddef>
#include <cstdint>

#include "render/bitmap/BitmapCodecs.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 22;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// Whether some header in the bytes claims a larger image than the limit.
bool claimsHugeImage(const uint8_t* d, size_t n) {
  if (n >= 24 && d[0] == 0x89 && d[1] == 'P') return uint64_t(be32(d + 16)) * be32(d + 20) > kMaxPixels;
  if (n >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
    return uint64_t(d[6] | d[7] << 8) * uint64_t(d[8] | d[9] << 8) > kMaxPixels;
  // Every JPEG frame header (SOF0 to SOF15 but DHT, JPG and DAC).
  for (size_t i = 0; i + 9 <= n; ++i) {
    if (d[i] != 0xFF || (d[i + 1] & 0xF0) != 0xC0) continue;
    uint8_t m = d[i + 1];
    if (m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    if (uint64_t(be16(d + i + 5)) * be16(d + i + 7) > kMaxPixels) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18) || claimsHugeImage(data, size)) return -1;
  qz::bitmap::PixelBytes in;
  in.bytes.assign(data, data + size);
  qz::bitmap::CoreRef result;
  if (!qz::bitmap::decode(&in, &result).ok()) __builtin_trap();  // position 0: never an error
  if (result && (result->width() <= 0 || result->height() <= 0 || !result->transparent())) __builtin_trap();
  return 0;
}
