// FLV audio packets through the decode pipeline's audio adapter, as the
// engine's audio thread feeds them: offered one by one, read in requests of
// one size until taken, a packet of another header byte announced by a
// format change first; a seek half-way when asked, the end drained. A
// sample that is neither taken nor leads to any sound is a stall.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/MediaSample.h"

namespace {

using qz::media::AudioCodecWrapper;
using qz::media::MediaSample;

bool readOnce(AudioCodecWrapper& w, std::vector<uint8_t>& out) {
  qz::media::PcmReadRequest r{out.data(), int32_t(out.size()), 0, 0};
  const bool got = w.readAudio(r);
  if (r.produced < 0 || r.produced > int32_t(out.size()) || got != (r.produced > 0)) std::abort();
  return r.produced > 0;
}

void offer(AudioCodecWrapper& w, MediaSample* s, std::vector<uint8_t>& out) {
  int idle = 0;
  while (!w.submitSample(s, 1)) {
    if (readOnce(w, out)) {
      idle = 0;
    } else if (++idle > 3) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return -1;
  const uint8_t flags = data[0];
  uint8_t header = data[1];
  data += 2;
  size -= 2;
  qz::media::DecodeEventSink sink;
  AudioCodecWrapper w(nullptr);
  qz::media::StreamFormat format;
  format.audioCodec = header & 0xF0;
  format.mode = qz::media::StreamFormat::kFramesInMemory;
  format.eventSink = &sink;
  qz::media::DecoderOutputInfo info;
  info.format = qz::media::decodeAudioHeader(header);
  if (!w.open(format, info)) return 0;
  std::vector<uint8_t> out(64 + size_t(flags & 0x3F) * 97);
  int32_t time = 0;
  size_t tags = 0;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t n = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    at += 2;
    if (n == 0) continue;
    if (data[at] != header) {
      header = data[at];
      format.audioCodec = header & 0xF0;
      info.format = qz::media::decodeAudioHeader(header);
      // A codec without decoder takes nothing more.
      if (!w.reopen(format, info)) return 0;
      MediaSample* change = MediaSample::audioFormatChange(time, format.audioCodec, info.format);
      if (change) offer(w, change, out);
    }
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, time, int32_t(n));
    if (!s) return 0;
    std::memcpy(s->payload, data + at, n);
    s->headerLength = 1;
    at += n;
    time += 23;
    offer(w, s, out);
    if ((flags & 0x40) && ++tags == 4) w.seek(time);
  }
  w.endOfInput();
  int idle = 0;
  while (idle < 3) idle = readOnce(w, out) ? 0 : idle + 1;
  return 0;
}
