// PNG: the header read, then the decode into premultiplied pixels under both
// gamma curves (the first input byte picks the content version).
#include <cstddef>
#include <cstdint>

#include "image/PngDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const int32_t version = (data[0] & 1) ? 13 : 12;
  ++data, --size;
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
