// FLV video samples through the decode pipeline's video adapters, each
// after its 16-bit length: H.263 (the Video object's deblocking mapped to the
// decoder, a picture size change made into a new decoder), screen video
// (the sizes of the tag header, the blocks copied into the output's bitmap)
// or VP6 (the crop byte, the alpha stream's offset and its second decoder),
// every frame taken and given back to a real video output; a seek half-way.
#include <cstddef>
#include <cstdint>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/VideoCodecWrappers.h"
#include "media/video/netstream/NetStreamVideoOutput.h"

namespace {
// Whether a VP6 frame is a key frame naming more than 32 x 32 macroblocks.
bool largeVp6(const uint8_t* d, size_t n) {
  if (n < 2 || (d[0] & 0x80)) return false;
  // The size bytes follow the header (and the partition offset).
  const size_t start = (d[0] & 1) || ((d[1] >> 1) & 3) == 0 ? 4 : 2;
  if (n < start + 2) return false;
  return uint32_t(d[start]) * d[start + 1] > 32 * 32;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::media;
  if (size < 1 || size > (1u << 20)) return -1;
  // Bits 0-1: codec 2, 3, 6, 2; bits 2-4: the deblocking field; bit 5: seek half-way; bit 6: VP6 instead
  // (bit 7: with alpha).
  static constexpr int32_t kCodecs[4] = {2, 3, 6, 2};
  const int32_t codec = data[0] & 0x40 ? (data[0] & 0x80 ? 5 : 4) : kCodecs[data[0] & 3];
  const bool vp6 = codec == 4 || codec == 5;
  const uint32_t displayFlags = uint32_t((data[0] >> 2) & 7) << 1;
  const bool seek = (data[0] & 0x20) != 0;
  data++;
  size--;
  NetStreamVideoOutput output(nullptr, nullptr);
  VideoCodecWrapper* w = codec == 2 ? static_cast<VideoCodecWrapper*>(new H263CodecWrapper(nullptr))
                         : vp6      ? static_cast<VideoCodecWrapper*>(new Vp6CodecWrapper(nullptr))
                                    : new ScreenVideoCodecWrapper(nullptr);
  StreamFormat format;
  format.videoCodec = codec;
  format.mode = StreamFormat::kFramesInMemory;
  format.videoOutput = &output;
  DecoderOutputInfo info;
  if (w->open(format, info)) {
    (void)w->setDisplayFlags(displayFlags);
    const size_t half = size / 2;
    int32_t time = 0;
    while (size >= 2) {
      size_t n = size_t(data[0]) << 8 | data[1];
      data += 2;
      size -= 2;
      if (n > size) n = size;
      // Pictures beyond 512 x 512 cost the target time, not coverage.
      int32_t type = 0, pw = 0, ph = 0;
      bool small = true;
      if (codec == 2 && n > 1)
        small =
            H263Decoder::parseHeader(data + 1, int32_t(n - 1), &type, &pw, &ph) != 0 || int64_t(pw) * ph <= 512 * 512;
      if ((codec == 3 || codec == 6) && n >= 5)
        small = ((data[1] & 0xF) << 8 | data[2]) <= 512 && ((data[3] & 0xF) << 8 | data[4]) <= 512;
      if (codec == 4 && n > 2) small = !largeVp6(data + 2, n - 2);
      if (codec == 5 && n > 5) {
        const size_t offset = size_t(data[2]) << 16 | size_t(data[3]) << 8 | data[4];
        small = !largeVp6(data + 5, n - 5) && (offset > n - 5 || !largeVp6(data + 5 + offset, n - 5 - offset));
      }
      if (small) {
        if (MediaSample* s = MediaSample::withOwnPayload(MediaSample::kVideoData, time, int32_t(n))) {
          for (size_t i = 0; i < n; i++) s->payload[i] = data[i];
          s->headerLength = 1;
          if (!w->submitSample(s, 1)) s->release();
          DecodedVideoFrame f;
          if (w->getVideoFrame(time, f, true)) w->releaseVideoFrame(f);
        }
      }
      time += 40;
      data += n;
      size -= n;
      if (seek && size <= half && size + n + 2 > half) w->seek(time + 80);
    }
    w->endOfInput();
  }
  w->release();
  return 0;
}
