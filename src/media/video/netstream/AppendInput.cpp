/*
 * Turns appended bytes into tags on one continuous timeline. A feed queues its bytes and pumps
 * until the reader can give no more; each tag read has the timestamp offset taken off before it
 * reaches the sink. A reset drops the unread bytes and, if some were consumed since the previous
 * one, arms a new offset that the next tag works out from the last timestamp handed on.
 */
#include "media/video/netstream/AppendInput.h"

#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

namespace {
constexpr uint8_t kResetMarkerFlag = 0x01;
}

AppendInput::AppendInput(AppendInputSink* sink) : sink_(sink) {
  // The reader keeps the address of bytes_ and its callback captures this, so both hold only while
  // the object stays where it was built.
  reader_ = std::make_unique<FlvReader>(&bytes_, [this](double seconds, double position) {
    if (sink_) sink_->seekPoint(seconds, position);
  });
}

AppendInput::~AppendInput() = default;

void AppendInput::feed(const uint8_t* bytes, size_t length) {
  // 1.
  if (ended_ || busy_ || !sink_) return;
  busy_ = true;
  // 2. The queue keeps its own copy of what the reader has not consumed.
  if (length && bytes) bytes_.append(bytes, length);
  // 3.
  while (pumpOne()) {
  }
  busy_ = false;
}

bool AppendInput::pumpOne() {
  // 1.
  if (probeNeeded_) {
    bool enough = false, isFlv = false;
    reader_->probe(enough, isFlv);
    if (!enough) return false;
    if (!isFlv) {
      ended_ = true;
      return false;
    }
    current_ = reader_.get();
    probeNeeded_ = false;
  }
  if (!current_ || ended_) return false;
  // 2.
  std::unique_ptr<RtmpMessage> m = current_->nextTag();
  if (!m) return false;
  // 3. Timestamps are signed 32-bit differences here.
  if (resetPending_) {
    // With the last tag handed on at 5000 and the first new one at 60000, the offset becomes
    // 55000: that tag leaves at 5000, and one at 60040 leaves at 5040.
    timestampOffset_ = m->timestamp() - baseTimestamp_;
    resetPending_ = false;
  }
  // Read as signed, a tag at 54990 under offset 55000 gives -10 and is held at 0 instead of
  // wrapping to a huge time.
  int32_t t = int32_t(m->timestamp() - timestampOffset_);
  if (t < 0) t = 0;
  lastTimestamp_ = uint32_t(t);
  if (timestampOffset_ != 0) m->setTimestamp(uint32_t(t));
  // 4.
  if ((m->type() == uint8_t(TagType::kVideo) || m->type() == 41) && m->dataSize() >= 1) {
    lastVideoCodec_ = m->payload()[0] & 0x0F;
    lastVideoStreamId_ = m->streamId();
  }
  // 5.
  sink_->enqueueTag(std::move(m));
  return true;
}

void AppendInput::reset(bool begin) {
  if (!sink_) return;
  restart(begin);
  if (begin) probeNeeded_ = true;
}

void AppendInput::restart(bool begin) {
  (void)begin;
  // A second reset with nothing consumed in between keeps the base already recorded.
  if (bytes_.consumed() != consumedAtReset_) {
    resetPending_ = true;
    baseTimestamp_ = lastTimestamp_;
  }
  if (current_) current_->reset();
  // NOTE: bytes left over from before the reset (a tag header cut short)
  // belong to the old position; read on, they would be taken for the
  // first tag of the new bytes.
  bytes_.clear();
  consumedAtReset_ = bytes_.consumed();
  ended_ = false;
  std::unique_ptr<RtmpMessage> marker =
      RtmpMessage::create(uint8_t(TagType::kAudio), 0, lastTimestamp_, sink_->streamId());
  if (marker) marker->flags |= kResetMarkerFlag;
  enqueueMarker(std::move(marker));
}

void AppendInput::endSequence() {
  if (ended_ || !sink_) return;
  // 1.
  if (lastVideoCodec_ == uint8_t(VideoCodecId::kAvc)) {
    std::unique_ptr<RtmpMessage> eos =
        RtmpMessage::create(uint8_t(TagType::kVideo), 6, lastTimestamp_, lastVideoStreamId_);
    if (eos) {
      // Frame type 1 with codec 7, then packet type 2: classifySample reads these two bytes as an
      // AVC end of sequence.
      eos->payload()[0] = 0x17;
      eos->payload()[1] = 0x02;
    }
    enqueueMarker(std::move(eos));
  }
  // 2.
  enqueueMarker(RtmpMessage::create(uint8_t(TagType::kAudio), 0, lastTimestamp_, sink_->streamId()));
  // 3.
  if (current_) current_->reset();
  // 4.
  sink_->markEnded();
}

void AppendInput::enqueueMarker(std::unique_ptr<RtmpMessage> marker) {
  if (marker) sink_->enqueueTag(std::move(marker));
}

}  // namespace qz::media
