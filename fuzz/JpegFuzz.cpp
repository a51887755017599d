// JPEG through the system library: open, header read, decode at a scale with
// or without deblocking, and the reader's place after the stream.
#include <cstddef>
#include <cstdint>

#include "image/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return -1;
  const int scale = 1 << (data[0] & 3);
  const uint16_t deblocking = (data[0] & 4) ? 0x0100 : 0;
  ++data, --size;
  qz::JpegByteReader reader{data, 0, static_cast<uint32_t>(size)};
  qz::JpegDecoder decoder;
  bool abort = false;
  if (!decoder.open(&reader, &abort)) return 0;
  qz::ArgbImage image;
  if (!decoder.readHeaderInto(&image)) return 0;
  // Large pictures only cost time.
  if (uint64_t(image.width) * image.height > (uint64_t(1) << 20)) return 0;
  (void)decoder.decodeInto(&image, &abort, deblocking, scale);
  if (reader.position > reader.end) __builtin_trap();
  return 0;
}
