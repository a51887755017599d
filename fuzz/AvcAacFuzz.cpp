// The platform's H.264 and AAC decoders on FLV-style payloads, each after
// its 16-bit length: a video sequence header (an AVC configuration record)
// makes a session, NAL unit payloads are decoded and their pictures taken,
// now and then the session is flushed or finished; an audio sequence header
// (an AudioSpecificConfig) makes a converter, raw frames are decoded and
// their PCM read, and a reset comes now and then. First byte: bit 0 audio,
// bit 1 a fixed 44.1 kHz stereo output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/audiotoolbox/AacConverter.h"
#include "platform/videotoolbox/H264DecoderSession.h"

namespace {

using namespace qz::platform;

void video(const uint8_t* data, size_t size) {
  std::unique_ptr<H264DecoderSession> s;
  int32_t count = 0;
  H264Picture p;
  auto drain = [&] {
    for (int32_t rc; (rc = s->nextPicture(&p)) != kVideoDecodeNoPicture;) {
      if (rc == kVideoDecodeOk && p.height > 0) {
        volatile uint8_t touch = p.y[(p.height - 1) * p.yStride + p.width - 1] ^ p.cb[0] ^ p.cr[0];
        (void)touch;
      }
    }
  };
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    if (n >= 5 && data[1] == 0) {
      s = H264DecoderSession::create(data + 5, n - 5, nullptr);
    } else if (n >= 5 && s) {
      const int32_t cts = int32_t(data[2]) << 16 | int32_t(data[3]) << 8 | data[4];
      while (s->decode(data + 5, n - 5, count, count + cts) == kVideoDecodeBusy) drain();
      drain();
      if (++count % 7 == 0) s->flush();
      if (count % 11 == 0) {
        s->finish();
        drain();
      }
    }
    data += n, size -= n;
  }
  if (s) {
    s->finish();
    drain();
  }
}

void audio(const uint8_t* data, size_t size, bool fixed) {
  std::unique_ptr<AacConverter> c;
  std::vector<int16_t> pcm(2048 * 2);
  int32_t count = 0;
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    if (n >= 2 && data[1] == 0) {
      c = AacConverter::create(data + 2, n - 2, fixed ? 44100 : 0, fixed ? 2 : 0, nullptr);
    } else if (n >= 2 && c) {
      (void)c->decode(data + 2, n - 2);
      while (c->read(pcm.data(), 2048) > 0) {
      }
      if (++count % 9 == 0) c->reset();
    }
    data += n, size -= n;
  }
  if (c) {
    c->drain();
    while (c->read(pcm.data(), 2048) > 0) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  if (mode & 1)
    audio(in.rest(), in.restSize(), (mode & 2) != 0);
  else
    video(in.rest(), in.restSize());
  return 0;
}
