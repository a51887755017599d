/*
 * Records timestamped byte counts in a fixed ring and turns them into rates on demand. addBytes
 * and addMarker store through write, while addSample fills the first 256 slots itself and keeps
 * its own time range. The rate functions scan slots in slot order, which stops being time order
 * once the ring has wrapped, so they track the smallest and largest times as they go. A time of 0
 * marks a slot that currentRate and averageRate skip.
 */
#include "media/video/decode/ByteRateMeter.h"

#include <algorithm>

#include "memory/heap/PlatformServices.h"

namespace qz::media {

void ByteRateMeter::write(uint32_t now, uint64_t bytes, uint16_t kind) {
  // Counting comes first, so the first entry lands in slot 1 and slot 0 is first filled by the
  // 512th write.
  ++count_;
  ring_[count_ % kRingEntries] = Entry{now, bytes, kind};
}

void ByteRateMeter::addBytes(uint64_t bytes, uint8_t flag) {
  if (!owner_) return;
  lastFlag_ = flag;
  const uint32_t now = owner_->meterClockMillis();
  totalBytes_ += double(bytes);
  write(now, bytes, kData);
}

void ByteRateMeter::addMarker(uint16_t kind) {
  if (!owner_) return;
  const uint32_t now = owner_->meterClockMillis();
  // With count_ at 510 the marker would land in slot 511, so an empty data entry takes that slot
  // and the pause start goes to slot 0.
  if (kind == kPauseStart && (count_ + 1) % kRingEntries == kRingEntries - 1) {
    // A pause start never takes the last slot: averageRate's walk in slot
    // order must meet it before a resume that follows it in slot 0.
    write(now, 0, kData);
  }
  write(now, 0, kind);
}

void ByteRateMeter::addSample(uint64_t bytes, uint32_t timeMs, uint8_t flag) {
  lastFlag_ = flag;
  totalBytes_ += double(bytes);
  if (firstTime_ == -1 && owner_) firstTime_ = int32_t(owner_->meterClockMillis());
  if (samples_ == 0) {
    smallestTime_ = largestTime_ = timeMs;
  } else {
    smallestTime_ = std::min(smallestTime_, timeMs);
    largestTime_ = std::max(largestTime_, timeMs);
  }
  // The slot comes from the count before it is raised, so samples start at slot 0, where
  // sampleRate starts reading.
  Entry& e = ring_[count_ % kSampleEntries];
  e.timeMs = timeMs;
  e.bytes = bytes;
  ++count_;
  cpuSum_ += processCpuSeconds();
  if (owner_) memorySum_ += owner_->meterMemoryPages() * 4096.0;
  ++samples_;
}

double ByteRateMeter::currentRate() const {
  if (!owner_) return 0;
  const uint32_t now = owner_->meterClockMillis();
  double sum = 0;
  bool any = false;
  uint32_t smallest = 0;
  uint32_t largest = 0;
  for (const Entry& e : ring_) {
    if (e.timeMs == 0 || e.kind == kPauseStart || e.kind == kResume) continue;
    // Unsigned subtraction keeps the age right when the clock wraps; an entry stamped later than
    // now gets a huge age and is skipped below.
    const uint32_t age = now - e.timeMs;
    if (age >= 2000) continue;
    if (!any) {
      smallest = largest = e.timeMs;
      any = true;
    } else {
      smallest = std::min(smallest, e.timeMs);
      largest = std::max(largest, e.timeMs);
    }
    // Full weight up to 1000 ms, then a linear fall to nothing at 2000 ms: 1000 bytes aged 1500 ms
    // count as 500.
    sum += age <= 1000 ? double(e.bytes) : double(e.bytes) * (1.0 - (double(age) - 1000.0) / 1000.0);
  }
  if (sum <= 0) return 0;
  // At least the last second, so a lone recent entry is not taken for a burst.
  const uint32_t start = now - smallest < 1000 ? now - 1000 : smallest;
  const uint32_t end = std::max(largest, now);
  uint32_t span = end - start;
  if (span == 0) span = 1000;
  return sum * 1000.0 / double(span);
}

double ByteRateMeter::averageRate() const {
  bool any = false;
  uint32_t smallest = 0;
  uint32_t largest = 0;
  double sum = 0;
  int64_t paused = 0;
  uint32_t pauseStart = 0;  // open pause, 0: none
  uint32_t resumed = 0;     // a resume met before its pause (the ring wrapped)
  for (const Entry& e : ring_) {
    if (e.timeMs == 0) continue;
    const uint32_t t = e.timeMs;
    if (!any) {
      smallest = largest = t;
      any = true;
    } else {
      smallest = std::min(smallest, t);
      largest = std::max(largest, t);
    }
    sum += double(e.bytes);
    if (e.kind == kResume) {
      if (pauseStart != 0) {
        paused += t >= pauseStart ? t - pauseStart : 0;
        pauseStart = 0;
      } else {
        resumed = t;
      }
    } else if (e.kind == kPauseStart) {
      // After a wrap a resume can sit in a lower slot than its pause: a resume at 9000 in slot 3
      // and a pause start at 7000 in slot 500 still give 2000 ms paused.
      if (resumed > t) {
        paused += resumed - t;
      } else {
        pauseStart = t;
      }
      resumed = 0;
    }
  }
  if (sum <= 0) return 0;
  const int64_t span = int64_t(largest) - int64_t(smallest) - paused;
  // With a single time, or pauses that use up the whole span, there is nothing to divide by, so
  // the two-second rate answers instead.
  if (largest == smallest || span <= 0) return currentRate();
  return sum * 1000.0 / double(span);
}

double ByteRateMeter::sampleRate() const {
  const uint32_t n = std::min<uint32_t>(count_, kSampleEntries);
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += double(ring_[i].bytes);
  if (sum <= 0) return 0;
  const uint32_t span = largestTime_ - smallestTime_;
  return sum * 1000.0 / double(span == 0 ? 1000 : span);
}

void ByteRateMeter::clear() {
  // The assignment below replaces the whole object, which also puts firstTime_ back to -1, so the
  // owner has to be carried across.
  ByteRateMeterOwner* owner = owner_;
  *this = ByteRateMeter(owner);
}

}  // namespace qz::media
