// Screen-video packets of FLV codecs 3 and 6, each after its 16-bit length,
// through one decoder: the grid kept or rebuilt, palettes, palettised and
// primed blocks, diff rows, the second image, the frame drawn.
#include <cstddef>
#include <cstdint>

#include "media/video/codecs/screen/ScreenVideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::media::ScreenVideoDecoder d;
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    // Pictures beyond 512 x 512 cost the target time, not coverage.
    if (n >= 5 && ((data[1] & 0xF) << 8 | data[2]) <= 512 && ((data[3] & 0xF) << 8 | data[4]) <= 512)
      (void)d.decode(data, int32_t(n), (n & 1) != 0);
    data += n;
    size -= n;
  }
  return 0;
}
