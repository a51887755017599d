/*
 * Gives each decoder operation a default answer, so an implementation overrides just what it
 * supports, and keeps the atomic reference count that decides when the object is deleted.
 */
#include "media/video/decode/CodecWrapper.h"

namespace qz::media {

CodecWrapper::~CodecWrapper() = default;

void CodecWrapper::addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }

void CodecWrapper::release() {
  // The release half publishes this thread's writes and the acquire half lets the last holder see
  // them before the destructor runs. Taking a reference needs no such ordering, because the caller
  // already holds one.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Answers true but leaves the lists and counts as the caller set them, so zeroed counts mean no
// codec.
bool CodecWrapper::getCapabilities(NetStreamVideoOutput*, CodecCapabilities&) { return true; }
bool CodecWrapper::open(const StreamFormat&, DecoderOutputInfo&) { return false; }
bool CodecWrapper::submitSample(MediaSample*, int32_t) { return false; }
void CodecWrapper::getStatistics(DecoderStatistics&) {}
void CodecWrapper::endOfInput() {}
void CodecWrapper::finishVideo() {}
void CodecWrapper::setQueueLimit(int32_t) {}
bool CodecWrapper::reopen(const StreamFormat&, DecoderOutputInfo&) { return false; }
bool CodecWrapper::setDisplayFlags(uint32_t) { return false; }
void CodecWrapper::seek(int32_t) {}
bool CodecWrapper::stop(bool) { return false; }
bool CodecWrapper::resume() { return true; }
bool CodecWrapper::getVideoFrame(int32_t, DecodedVideoFrame&, bool) { return false; }
void CodecWrapper::releaseVideoFrame(DecodedVideoFrame&) {}
bool CodecWrapper::readAudio(PcmReadRequest&) { return false; }
int32_t CodecWrapper::playbackPosition(int32_t, int32_t) { return 0; }
void CodecWrapper::pause() {}
void CodecWrapper::setVolume(int32_t) {}
void CodecWrapper::detachDisplay() {}
void CodecWrapper::getVideoSize(int32_t&, int32_t&) {}
bool CodecWrapper::describe(PryleString&) { return false; }

}  // namespace qz::media
