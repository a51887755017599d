#include "media/video/decode/MediaSample.h"

#include <cstring>
#include <new>

#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

MediaSample* MediaSample::fromMessage(RtmpMessage* message) {
  if (!message) return nullptr;
  MediaSample* s = new (std::nothrow) MediaSample;
  if (!s) return nullptr;
  s->owner_ = message;
  s->kind = message->type();
  s->time = int32_t(message->timestamp());
  s->length = int32_t(message->dataSize());
  s->payload = message->payload();
  return s;
}

MediaSample* MediaSample::withOwnPayload(int32_t kind, int32_t time, int32_t length) {
  if (length < 0) return nullptr;
  MediaSample* s = new (std::nothrow) MediaSample;
  if (!s) return nullptr;
  // One byte at least, so that an empty sample still has a payload pointer.
  s->ownedPayload_.reset(new (std::nothrow) uint8_t[size_t(length) + 1]());
  if (!s->ownedPayload_) {
    delete s;
    return nullptr;
  }
  s->kind = kind;
  s->time = time;
  s->length = length;
  s->payload = s->ownedPayload_.get();
  return s;
}

MediaSample* MediaSample::gapMarker(int32_t time) {
  MediaSample* s = new (std::nothrow) MediaSample;
  if (!s) return nullptr;
  s->kind = kAudioGap;
  s->time = time;
  return s;
}

MediaSample* MediaSample::audioFormatChange(int32_t time, int32_t codec, const PcmFormat& format) {
  MediaSample* s = new (std::nothrow) MediaSample;
  if (!s) return nullptr;
  s->kind = kAudioFormatChange;
  s->time = time;
  s->newCodec = codec;
  s->newFormat = format;
  return s;
}

MediaSample* MediaSample::videoCodecChange(int32_t time, int32_t codec) {
  MediaSample* s = new (std::nothrow) MediaSample;
  if (!s) return nullptr;
  s->kind = kVideoCodecChange;
  s->time = time;
  s->newCodec = codec;
  s->frameClass = kConfiguration;
  return s;
}

MediaSample::~MediaSample() = default;

void MediaSample::release() {
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // NOTE: the payload of a message sample lies inside the message, so the
  // message goes with the sample; an own payload goes with the destructor.
  delete owner_;
  owner_ = nullptr;
  delete this;
}

int64_t MediaSample::presentationTime() const { return owner_ ? owner_->presentationTime() : int64_t(time); }

}  // namespace qz::media
