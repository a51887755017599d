/*
 * Bridges script writes and the mixer. write sizes the ring from the largest write seen, converts
 * float pairs and moves writeIndex_; decompress copies frames out and moves readIndex_, adding
 * silence for missing frames until the ring is ended. configure restarts the counts but keeps the
 * held frames, so they play after the restart. All three take lock_.
 */
#include "media/codecs/SampleDataRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qz::media {

SampleDataRing::SampleDataRing() : ring_(size_t(kFrames) * 2, 0) {}

bool SampleDataRing::configure(SoundBlock* block) {
  (void)block;
  std::lock_guard<std::recursive_mutex> g(lock_);
  framesRead_ = 0;
  // Sets off the frames held over from before the restart, so that position() starts at 0.
  pendingBalance_ = availableLocked();
  ended_ = 0;
  return true;
}

// The caller holds lock_. Equal indices mean empty; with capacity_ 8192, readIndex_ 8000 and
// writeIndex_ 100 give -7900 + 8192 = 292.
int32_t SampleDataRing::availableLocked() const {
  if (capacity_ == kUnsized) return 0;
  int32_t n = writeIndex_ - readIndex_;
  return n < 0 ? n + capacity_ : n;
}

int32_t SampleDataRing::availableSamples() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return availableLocked();
}

int32_t SampleDataRing::capacity() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return capacity_;
}

int64_t SampleDataRing::position() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return framesRead_ + availableLocked() - std::max<int64_t>(pendingBalance_, 0);
}

bool SampleDataRing::wantsMore() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Strictly less, so that one more write of the largest size cannot bring writeIndex_ round to
  // readIndex_, which would read as empty.
  return !ended_ && availableLocked() < capacity_ - largestWrite_;
}

int32_t SampleDataRing::decompress(void* out, int32_t count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  int32_t available = availableLocked();
  if (ended_ && available == 0) return 0;
  int32_t n = std::max(count, 0);
  int32_t k = std::min(n, available);
  if (out) {
    auto* o = static_cast<int16_t*>(out);
    for (int32_t i = 0; i < k; ++i) {
      o[2 * i] = ring_[size_t(readIndex_) * 2];
      o[2 * i + 1] = ring_[size_t(readIndex_) * 2 + 1];
      if (++readIndex_ >= capacity_) readIndex_ = 0;
    }
    // NOTE: frames the script has not supplied yet play as silence; an
    // ended ring reports only what it gave, so that the mixer ends the
    // sound right after its last frame.
    if (!ended_) std::memset(o + 2 * k, 0, size_t(n - k) * 4);
  } else {
    readIndex_ = int32_t((int64_t(readIndex_) + k) % std::max(capacity_, 1));
  }
  if (ended_) n = k;
  framesRead_ += n;
  return n;
}

void SampleDataRing::write(const uint8_t* bytes, int32_t length, bool littleEndian, int32_t outputFrames) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // 1.
  largestWrite_ = std::max(largestWrite_, length / 8);
  // 2.
  double grown = std::pow(double(std::max(largestWrite_, 2048) - 2048), 1.1727);
  // A largest write of 2048 frames gives 4096, raised to an outputFrames of 8192; 8192 frames give
  // about 27715 + 16384, close to the kFrames limit.
  int64_t c = std::llround(grown) + 2 * int64_t(largestWrite_);
  c = std::clamp<int64_t>(std::max<int64_t>(c, outputFrames), 0, kFrames);
  // The unsized mark is larger than any real size, so it needs its own test; after that the
  // capacity only grows.
  if (capacity_ == kUnsized || capacity_ < c) {
    capacity_ = int32_t(c);
    writeIndex_ %= std::max(capacity_, 1);
    readIndex_ %= std::max(capacity_, 1);
  }
  // 3.
  auto readFloat = [&](int32_t at) {
    uint8_t b[4];
    // Bytes past the length read as 0, so a write shorter than one frame still makes a frame.
    for (int i = 0; i < 4; ++i) b[i] = at + i < length ? bytes[at + i] : 0;
    uint32_t u = littleEndian ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                              : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  auto toSample = [](float f) {
    double v = std::nearbyint(double(f) * 32768);
    // NaN fails this comparison and becomes silence; 1.0 scales to 32768 and is clamped to 32767.
    if (!(v == v)) return int16_t(0);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
  };
  int32_t frames = std::max(length / 8, 1);
  for (int32_t i = 0; i < frames; ++i) {
    ring_[size_t(writeIndex_) * 2] = toSample(readFloat(8 * i));
    ring_[size_t(writeIndex_) * 2 + 1] = toSample(readFloat(8 * i + 4));
    if (++writeIndex_ >= capacity_) writeIndex_ = 0;
    --pendingBalance_;
  }
}

}  // namespace qz::media
