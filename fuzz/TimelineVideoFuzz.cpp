// The frame payloads of a SWF timeline's video (no FLV frame byte), each
// after its 16-bit length, through the decoder of a video node: the key
// frame test, the decode (the H.263 handle made again at each new size, the
// screen-video packet given its frame byte back), and the picture as the
// renderers read it, planes and 32-bit pixels.
#include <cstddef>
#include <cstdint>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/screen/ScreenVideoDecoder.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "media/video/decode/ScreenVideoNodeDecoder.h"
#include "render/driver/VideoSurface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::media;
  if (size < 1 || size > (1u << 20)) return -1;
  // Low two bits: 0 or 1 H.263, 2 screen video, 3 screen video 2.
  const int32_t kind = data[0] & 3;
  data++;
  size--;
  VideoDecoderBase* d = kind < 2 ? static_cast<VideoDecoderBase*>(new H263VideoDecoder(nullptr))
                                 : new ScreenVideoNodeDecoder(kind == 2 ? 3 : 6);
  d->addRef();
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    // Pictures beyond 256 x 256 cost the target time, not coverage.
    int32_t w = 0, h = 0;
    bool small = true;
    if (kind < 2)
      small = H263Decoder::parseHeader(data, int32_t(n), nullptr, &w, &h) != kH263Ok || int64_t(w) * h <= 256 * 256;
    else if (n >= 4)
      small = ((data[0] & 0xF) << 8 | data[1]) <= 256 && ((data[2] & 0xF) << 8 | data[3]) <= 256;
    if (small) {
      (void)d->isKeyFrame(nullptr, data, int32_t(n));
      if (d->decodeFrame(nullptr, data, int32_t(n)) && (n & 1)) {
        qz::VideoPicture picture;
        (void)d->currentPicture(picture);
        (void)d->currentBitmap();
      }
    }
    data += n;
    size -= n;
  }
  d->release();
  return 0;
}
