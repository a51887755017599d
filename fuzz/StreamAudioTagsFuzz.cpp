// A stream's audio tags through the stream decoder into an output that
// plays what it is given: header changes, transcoded telephony tags, the
// jitter buffer's pull, drops and catch-up, tag sound transforms, the end.
// With bit 3 the output is the host's queue output on a device that the
// virtual clock plays after each tag (nodes cut to its buffers, held while
// paused, pulled for jitter formats).
// Input: a flags byte (bit 0 no transcoding, bit 1 every format through the
// jitter buffer, bit 2 the output refuses data, bit 3 the queue output), then tags, each a 16-bit
// little-endian length, a byte (1: the tag ends with a sound transform) and
// the payload (the audio header byte first; empty: the end of the stream).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/ios/AudioOutput.h"
#include "host/ios/StreamOutputFactory.h"
#include "media/codecs/StreamAudioDecoder.h"

namespace {

class PlayingOutput final : public qz::media::StreamAudioOutput {
 public:
  explicit PlayingOutput(bool refuse) : refuse_(refuse) {}
  bool open() override { return !refuse_; }
  void flush() override {}
  void close() override {}
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  bool isPaused() const override { return paused_; }
  void queueBuffer(qz::media::PcmNode* node) override { node->owner->nodeDone(node); }

 private:
  bool refuse_;
  bool paused_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const uint8_t flags = data[0];
  uint32_t now = 0;
  const bool queued = (flags & 8) != 0;
  qz::VirtualStreamDevices devices;  // outlives the decoder's output
  qz::media::StreamAudioDecoder decoder(queued ? nullptr : std::make_unique<PlayingOutput>((flags & 4) != 0),
                                        [&now] { return now; });
  if (queued) decoder.setOutput(qz::makeQueueStreamOutput(decoder, devices.make()));
  decoder.setTranscode((flags & 1) == 0);
  decoder.setJitterMode((flags & 2) != 0);
  size_t at = 1;
  uint32_t timestamp = 0;
  while (at + 3 <= size) {
    size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
    bool transform = data[at + 2] == 1;
    at += 3;
    length = std::min(length, size - at);
    qz::media::StreamAudioTag tag;
    tag.timestamp = timestamp;
    tag.streamId = transform ? 0xFFFFFF : 0;
    tag.payload.assign(data + at, data + at + length);
    at += length;
    decoder.pushTag(tag);
    if (queued) {
      devices.advance(23);
    } else if (decoder.usesJitterBuffer()) {
      // The output's pull, as its device thread would make it: each node given back.
      for (int i = 0; i < 3; ++i) {
        qz::media::PcmNode* node = decoder.allocateNode(4096 * 4 + 2960);
        decoder.fillNodeFromJitter(node);
        decoder.nodeDone(node);
      }
    }
    (void)decoder.currentTime();
    timestamp += 20;
    now += 23;
  }
  decoder.flush(true);
  return 0;
}
