// H.263 pictures of FLV video: each picture's header parsed, the decoder
// made at the size the first one names (made again when a later one names
// another), every picture decoded and converted to ARGB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/video/codecs/h263/H263Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::media;
  if (size < 1 || size > (1u << 20)) return -1;
  const int32_t mode = data[0] & 3;
  data++;
  size--;
  H263DequantTable::acquire();
  H263Decoder* d = nullptr;
  std::vector<uint32_t> pixels;
  // Pictures follow one another, each after its 16-bit length.
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    int32_t type, w, h;
    if (H263Decoder::parseHeader(data, int32_t(n), &type, &w, &h) == kH263Ok && int64_t(w) * h <= 256 * 256 &&
        (!d || d->width() != w || d->height() != h)) {
      H263Decoder::destroy(d);
      d = H263Decoder::create(w, h);
      if (d) d->setOption({H263Decoder::kOptionDeblocking, mode});
      pixels.assign(size_t(w) * h, 0);
    }
    if (d) {
      PixelTarget t;
      t.width = d->width();
      t.height = d->height();
      t.stride = t.width * 4;
      t.bottomUp = n & 1;
      t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
      (void)d->decode(data, int32_t(n), &t);
    }
    data += n;
    size -= n;
  }
  H263Decoder::destroy(d);
  H263DequantTable::release();
  return 0;
}
