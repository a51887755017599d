// VP6 frames of FLV codecs 4 and 5, each after its 16-bit length, through
// one colour decoder (and, with alpha, a second decoder for the alpha
// stream behind each frame's 24-bit offset): the header, key frames that
// resize, inter frames with modes, vectors and both token codings, the
// reconstruction and the ARGB conversion of every picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/video/codecs/vp6/Vp6Decoder.h"
#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace {
// Key frames naming more than 64 x 64 macroblocks are skipped: they decode
// correctly but slowly.
bool tooLarge(const uint8_t* d, int32_t n) {
  if (n < 2 || (d[0] & 0x80)) return false;
  const bool offset = (d[0] & 1) || ((d[1] >> 1) & 3) == 0;
  // The size bytes follow the header (and the partition offset).
  const int32_t start = offset ? 4 : 2;
  if (n < start + 2) return false;
  return uint32_t(d[start]) * d[start + 1] > 64 * 64;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::media;
  if (size < 1 || size > (1u << 20)) return -1;
  const bool alpha = data[0] & 1;
  const int32_t shrink = (data[0] >> 1) & 15;
  data++;
  size--;
  Vp6Decoder* colour = Vp6Decoder::create();
  Vp6Decoder* transparency = alpha ? Vp6Decoder::create() : nullptr;
  std::vector<uint32_t> pixels;
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    const uint8_t* c = data;
    int32_t cn = int32_t(n);
    bool ok = true;
    if (alpha) {
      const int32_t offset = n >= 3 ? int32_t(data[0]) << 16 | int32_t(data[1]) << 8 | data[2] : -1;
      if (offset < 0 || int32_t(n) < offset + 3) {
        ok = false;
      } else {
        c = data + 3;
        cn = offset;
        const uint8_t* a = c + offset;
        const int32_t an = int32_t(n) - offset - 3;
        if (tooLarge(a, an) || tooLarge(c, cn)) {
          ok = false;
        } else {
          int32_t w = 0, h = 0;
          (void)transparency->peekDimensions(a, an, &w, &h);
          (void)transparency->decodeFrame(a, an);
          (void)transparency->finishFrame(nullptr, transparency->engine()->blockColumns() * 8 - shrink,
                                          transparency->engine()->blockRows() * 8 - shrink);
          ok = colour->attachAlpha(transparency) == kVp6Ok;
        }
      }
    } else if (tooLarge(c, cn)) {
      ok = false;
    }
    if (ok && colour->decodeFrame(c, cn) == kVp6Ok) {
      const int32_t w = colour->engine()->blockColumns() * 8 - shrink;
      const int32_t h = colour->engine()->blockRows() * 8 - shrink;
      pixels.assign(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0), 0);
      PixelTarget t;
      t.width = w;
      t.height = h;
      t.stride = w * 4;
      t.bottomUp = n & 1;
      t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
      (void)colour->finishFrame(pixels.empty() ? nullptr : &t, w, h);
    }
    data += n;
    size -= n;
  }
  Vp6Decoder::destroy(colour);
  Vp6Decoder::destroy(transparency);
  return 0;
}
