// FLV bytes appended to a stream in pieces: the header probe, then tags cut
// one by one (split headers, payloads of any claimed size, seek points),
// every tag classified; a reset half-way when the first byte asks.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/video/containers/FlvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const size_t piece = (data[0] & 0x7F) + 1;
  const bool resetHalfWay = (data[0] & 0x80) != 0;
  data++;
  size--;
  qz::media::AppendedByteQueue q;
  double sum = 0;
  qz::media::FlvReader reader(&q, [&sum](double s, double p) { sum += s + p; });
  bool probed = false;
  for (size_t at = 0; at < size; at += piece) {
    q.append(data + at, std::min(piece, size - at));
    if (!probed) {
      bool enough = false, isFlv = false;
      reader.probe(enough, isFlv);
      if (!enough) continue;
      if (!isFlv) return 0;
      probed = true;
    }
    if (resetHalfWay && at >= size / 2 && at < size / 2 + piece) reader.reset();
    while (std::unique_ptr<qz::media::RtmpMessage> m = reader.nextTag()) {
      volatile int64_t sink = int64_t(m->channel()) + m->isAvc() + m->isAvcSequenceHeader() + m->isKeyframe() +
                              m->isVideoInfoFrame() + m->isAacSequenceHeader() + m->presentationTime() +
                              m->isPlayableAudio() + m->containsName("onMetaData");
      (void)sink;
      std::unique_ptr<qz::media::RtmpMessage> copy = m->clone();
    }
  }
  return 0;
}
