// A stream's appended bytes through its append input: the FLV header probe,
// tags cut from pieces of any size and re-based after a "resetSeek" or a
// "resetBegin" half-way, the end of a sequence; every tag handed on is
// classified and its re-based time checked against the last one handed on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/AppendInput.h"

namespace {

class CountingSink final : public qz::media::AppendInputSink {
 public:
  qz::media::AppendInput* input = nullptr;
  void enqueueTag(std::unique_ptr<qz::media::RtmpMessage> m) override {
    // A handed-on tag carries the time the input says it handed on last
    // (a stamp past 2^31 ms is read as negative and counted as 0).
    if (input && m->timestamp() < 0x80000000u && m->timestamp() != input->lastTimestamp()) std::abort();
    volatile int64_t sink = int64_t(m->channel()) + m->isAvcSequenceHeader() + m->isKeyframe() + m->dataSize();
    (void)sink;
  }
  uint32_t streamId() const override { return 1; }
  void markEnded() override {}
  void seekPoint(double seconds, double position) override {
    volatile double s = seconds + position;
    (void)s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  const size_t piece = (data[0] & 0x1F) + 1;
  const bool resetHalfWay = (data[0] & 0x40) != 0;
  const bool resetBegin = (data[0] & 0x20) != 0;
  const bool endSequence = (data[0] & 0x80) != 0;
  data++;
  size--;
  CountingSink sink;
  qz::media::AppendInput input(&sink);
  sink.input = &input;
  bool reset = false;
  for (size_t at = 0; at < size; at += piece) {
    if (resetHalfWay && !reset && at >= size / 2) {
      input.reset(resetBegin);
      reset = true;
    }
    input.feed(data + at, std::min(piece, size - at));
  }
  if (endSequence) input.endSequence();
  return 0;
}
