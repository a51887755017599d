// MP3 bytes that grow while they play: the first frame behind a leading
// tag, the samples counted as they come, and the buffering rule.
#include "media/sound/GrowingMp3Data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/codecs/Id3Reader.h"
#include "media/codecs/Mp3FrameHeader.h"
#include "media/sound/IosAudioOutput.h"
#include "memory/platform/Sampler.h"

namespace qz::media {

GrowingMp3Data::GrowingMp3Data() {
  block_.format = 0;
  block_.sampleCount = INT_MAX;
  block_.complete = 1;
  block_.dataMoved = 1;
}

GrowingMp3Data::~GrowingMp3Data() {
  if (data_.capacity() > 0) Sampler::notifyFree(data_.data(), data_.capacity());
}

void GrowingMp3Data::stopPlayers() {
  if (IosAudioOutput* out = existingAudioOutput()) out->stopBlock(&block_);
}

bool GrowingMp3Data::appendData(const uint8_t* bytes, size_t length) {
  if (length < 1) return false;
  bool id3Due = false;
  // The mixer may be decoding this buffer on the device's thread.
  IosAudioOutput* out = existingAudioOutput();
  std::unique_lock<std::recursive_mutex> lock;
  if (out) lock = std::unique_lock<std::recursive_mutex>(out->ownerLock());
  // 1. The buffer doubles; only an MP3 decoder follows data that moves.
  size_t used = data_.size();
  if (used + length > data_.capacity()) {
    if (block_.format != 0 && format::code(block_.format) != format::kMp3) stopPlayers();
    size_t capacity = std::max<size_t>(data_.capacity(), 1024);
    while (capacity < used + length) capacity *= 2;
    const uint8_t* old = data_.data();
    size_t oldCapacity = data_.capacity();
    data_.reserve(capacity);
    if (oldCapacity > 0) Sampler::notifyFree(old, oldCapacity);
    Sampler::notifyAlloc(data_.data(), data_.capacity());
  }
  // 2.
  data_.insert(data_.end(), bytes, bytes + length);
  used = data_.size();
  bufferingCountdown -= int32_t(std::min<size_t>(length, INT_MAX));
  block_.length = int32_t(std::min<size_t>(used - size_t(firstFrameOffset), INT_MAX));
  if (block_.data) block_.data = data_.data() + firstFrameOffset;
  // 4. The first frame, behind a tag that must have arrived whole.
  if (block_.format == 0 && used >= 13) {
    Id3Reader tag;
    int64_t size = tag.readHeader(data_.data(), int64_t(used));
    // size 0: the tag is still arriving, no frame is looked for yet.
    if (size > 0) {
      if (firstFrameOffset != int32_t(size)) frameSearchFrom_ = int32_t(size);
      firstFrameOffset = mp3ScanOffset = int32_t(size);
      mp3SamplesCounted = 0;
      mp3FirstFrameCounted = false;
      id3Due = tag.majorVersion() == 3 || tag.majorVersion() == 4;
    }
    if (size != 0) {
      media::Mp3FrameInfo info;
      int32_t at = std::max(frameSearchFrom_, firstFrameOffset);
      for (; int64_t(at) + 4 <= int64_t(used); ++at) {
        if (data_[size_t(at)] == 0xFF && parseMp3FrameHeader(data_.data() + at, info)) break;
      }
      frameSearchFrom_ = at;
      if (int64_t(at) + 4 <= int64_t(used)) {
        // The decompressor converts every rate to the mixer's 44.1 kHz stereo.
        mp3SampleRate = info.sampleRate;
        mp3SamplesPerFrame = info.samplesPerFrame;
        block_.format = (uint32_t(format::kMp3) << 4) | format::kOutput44Stereo16;
        block_.fromFile = 1;
        block_.data = data_.data() + firstFrameOffset;
        block_.length = int32_t(std::min<size_t>(used - size_t(firstFrameOffset), INT_MAX));
      }
    }
  }
  // 3. A channel that ran out waits until the data is bufferTime ahead of
  // where it stopped, tested once per kBufferingTestBytes. NOTE: tested after the
  // frame search, so that a first piece holding a bufferTime of sound lets
  // a waiting channel play at once rather than at the next piece.
  if (!block_.buffering) {
    bufferingCountdown = kBufferingTestBytes;
    bufferingTarget = lengthMs(contentVersion) + bufferTime;
  } else if (bufferingCountdown <= 0 && lengthMs(contentVersion) >= bufferingTarget) {
    block_.buffering = 0;
    bufferingCountdown = kBufferingTestBytes;
    bufferingTarget = lengthMs(contentVersion) + bufferTime;
  }
  return id3Due;
}

int64_t GrowingMp3Data::computeLength() {
  if (data_.empty()) return 0;
  const int64_t used = int64_t(data_.size());
  media::Mp3FrameInfo info;
  int64_t at = mp3ScanOffset;
  while (at <= used - 4) {
    if (parseMp3FrameHeader(data_.data() + at, info)) {
      if (!mp3FirstFrameCounted) {
        // An encoder's info frame is no sound; it decides once it is whole.
        const int64_t bytes = info.frameBits / 8;
        if (at + bytes > used && !block_.complete) break;
        mp3FirstFrameCounted = true;
        if (media::readMp3InfoFrame(data_.data() + at, used - at).bytes > 0) {
          at += bytes;
          continue;
        }
      }
      mp3SamplesCounted += info.samplesPerFrame;
      at += info.frameBits / 8;
    } else {
      ++at;
    }
  }
  mp3ScanOffset = int32_t(std::min<int64_t>(at, INT_MAX));
  if (mp3SampleRate == 44100 || mp3SampleRate <= 0) return mp3SamplesCounted;
  return std::llround(std::ceil(double(mp3SamplesCounted) * 44100.0 / mp3SampleRate));
}

bool GrowingMp3Data::completeLoad() {
  {
    IosAudioOutput* out = existingAudioOutput();
    std::unique_lock<std::recursive_mutex> lock;
    if (out) lock = std::unique_lock<std::recursive_mutex>(out->ownerLock());
    block_.complete = 1;
    // Nothing more arrives: a channel waiting for data plays out what there is.
    block_.buffering = 0;
    if (int64_t samples = computeLength(); samples > 0) {
      block_.sampleCount = uint32_t(std::min<int64_t>(samples, INT_MAX - 1));
    }
  }
  return data_.size() >= 128 && std::memcmp(data_.data() + data_.size() - 128, "TAG", 3) == 0;
}

double GrowingMp3Data::lengthMs(int32_t version) {
  const SoundBlock& b = block_;
  if (b.sampleCount != uint32_t(INT_MAX)) {
    if (mp3SampleRate > 0) return double(b.sampleCount) * 1000.0 / 44100.0;
    return double(int64_t(b.sampleCount) << format::rateShift(b.format)) / 44.1;
  }
  if (b.format == 0 || b.complete) return 0;
  double counted = double(computeLength());
  if (version >= 10 || mp3SampleRate <= 0) return counted / 44.1;
  // Older content timed the count by the file's own rate.
  return counted * 1000.0 / mp3SampleRate;
}

}  // namespace qz::media
