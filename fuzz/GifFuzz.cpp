// GIF: the header and the first image, validated only and decoded into a
// palette image of the logical screen.
#include <cstddef>
#include <cstdint>

#include "image/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  const int32_t length = static_cast<int32_t>(size);
  {
    qz::GifDecoder check(data, length, nullptr);
    if (!check.decode()) return 0;
  }
  qz::PaletteImage image;
  qz::GifDecoder decoder(data, length, &image);
  (void)decoder.decode();
  return 0;
}
