// H.264 and AAC payloads of FLV tags, each after its 16-bit length, through
// the decoders the stream pipeline uses. Video: each payload a sample for
// the platform H.264 decoder as the engine offers it (the frames it hands
// out taken and given back, a refused sample offered again after a take),
// with a seek now and then (the session's flush) and an end of input (its
// finish). Audio: each payload a packet for the AAC decoder of the
// pipeline's decoder cache, its PCM read, a rewind now and then and the end
// of the stream last. First byte: bit 0 audio, bit 1 frame holders from a
// stream video output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/video/decode/H264CodecWrapper.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/heap/Locks.h"

namespace {

using namespace qz::media;

template <typename Each>
void payloads(const uint8_t* data, size_t size, Each each) {
  while (size >= 2) {
    size_t n = size_t(data[0]) << 8 | data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    each(data, n);
    data += n, size -= n;
  }
}

void video(const uint8_t* data, size_t size, bool withOutput) {
  qz::PlatformCriticalSection presentLock;
  NetStreamVideoOutput output(&presentLock, nullptr);
  CodecWrapper* d = createPlatformH264Decoder();
  StreamFormat format;
  format.videoCodec = 7;
  format.mode = StreamFormat::kFramesInMemory;
  format.videoOutput = withOutput ? &output : nullptr;
  DecoderOutputInfo info;
  d->open(format, info);
  auto take = [&] {
    DecodedVideoFrame f;
    while (d->getVideoFrame(0, f, true)) {
      const YuvFrameHolder::Planes& p = f.yuvHolder->planes();
      const int32_t h = f.yuvHolder->height();
      if (h > 0) {
        volatile uint8_t touch = p.y[(h - 1) * p.yStride + f.yuvHolder->width() - 1] ^ p.cb[0] ^ p.cr[0];
        (void)touch;
      }
      d->releaseVideoFrame(f);
    }
  };
  int32_t count = 0;
  payloads(data, size, [&](const uint8_t* p, size_t n) {
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kVideoData, count * 40, int32_t(n));
    if (!s) return;
    if (n) std::memcpy(s->payload, p, n);
    s->headerLength = 5;
    bool taken = d->submitSample(s, 1);
    if (!taken) {
      take();
      taken = d->submitSample(s, 1);
    }
    if (!taken) s->release();
    take();
    if (++count % 7 == 0) d->seek(count * 40 - 80);
    if (count % 11 == 0) {
      d->endOfInput();
      take();
    }
  });
  d->endOfInput();
  take();
  d->release();
}

void audio(const uint8_t* data, size_t size) {
  DecompressorCache cache;
  SoundDecompressor* d = cache.get(0xA0, true);
  if (!d) return;
  SoundBlock block;
  block.format = 0xAF;
  std::vector<int16_t> pcm(2 * 1024);
  int32_t count = 0;
  payloads(data, size, [&](const uint8_t* p, size_t n) {
    // The packet after the FLV sound byte, as the audio adapter hands it on.
    if (n < 1) return;
    block.data = p + 1;
    block.length = int32_t(n - 1);
    (void)d->setup(&block, count == 0, false);
    while (d->decompress(pcm.data(), 1024) > 0) {
    }
    if (++count % 9 == 0) d->rewind(&block);
  });
  SoundBlock end;
  end.format = block.format;
  end.complete = 1;
  (void)d->setup(&end, false, false);
  while (d->decompress(pcm.data(), 1024) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  if (mode & 1)
    audio(in.rest(), in.restSize());
  else
    video(in.rest(), in.restSize(), (mode & 2) != 0);
  return 0;
}
