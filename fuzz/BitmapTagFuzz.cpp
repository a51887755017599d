// SWF bitmap tags: the lossless tags and the JPEG tags with their alpha data
// and whatever image their signature names, described and decoded.
#include <cstddef>
#include <cstdint>

#include "image/BitmapTagDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return -1;
  static const uint16_t kTags[] = {qz::kDefineBitsLossless, qz::kDefineBitsLossless2, qz::kDefineBitsJpeg2,
                                   qz::kDefineBitsJpeg3, qz::kDefineBitsJpeg4, qz::kDefineBits};
  const uint16_t tag = kTags[(data[0] & 7) % 6];
  qz::BitmapTagOptions options;
  options.swfVersion = (data[0] & 8) ? 13 : 12;
  ++data, --size;
  options.headerOnly = true;
  const qz::BitmapTagImage header = qz::decodeBitmapTag(tag, data, uint32_t(size), options);
  // Large pictures only cost time.
  if (uint64_t(header.width) * header.height > (uint64_t(1) << 20)) return 0;
  options.headerOnly = false;
  (void)qz::decodeBitmapTag(tag, data, uint32_t(size), options);
  return 0;
}
