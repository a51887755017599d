#pragma once
// A stream's byte-rate meter: a ring of timestamped byte counts with running
// totals, for bytes per second over the last two seconds, the average over
// the whole play without its pauses, and a per-sample average with CPU and
// memory sums. Not locked: its owner serialises the calls.

#include <cstdint>

namespace qz::media {

/// What a meter reads its clock and memory figures from (the stream that
/// owns it, through its player). A meter without one records nothing.
class ByteRateMeterOwner {
 public:
  virtual ~ByteRateMeterOwner() = default;
  /// The player's millisecond clock.
  virtual uint32_t meterClockMillis() = 0;
  /// The player's memory in 4096-byte pages.
  virtual double meterMemoryPages() = 0;
};

class ByteRateMeter {
 public:
  static constexpr int32_t kRingEntries = 512;
  /// Entries `sampleRate` reads (and `addSample` writes).
  static constexpr int32_t kSampleEntries = 256;
  enum Kind : uint16_t { kData = 0, kPauseStart = 31, kResume = 32 };
  struct Entry {
    uint32_t timeMs = 0;  ///< 0: unused.
    uint64_t bytes = 0;
    uint16_t kind = kData;
  };

  explicit ByteRateMeter(ByteRateMeterOwner* owner = nullptr) : owner_(owner) {}

  /// Records `bytes` now.
  void addBytes(uint64_t bytes, uint8_t flag);
  /// Records a pause start or a resume now.
  void addMarker(uint16_t kind);
  /// Records `bytes` at the given time, with the process's CPU seconds and
  /// the player's memory at this moment.
  void addSample(uint64_t bytes, uint32_t timeMs, uint8_t flag);

  /// Bytes per second over the last two seconds, the older second weighed
  /// down linearly with age; 0 without an owner.
  double currentRate() const;
  /// Bytes per second over the ring's span less its paused time.
  double averageRate() const;
  /// Bytes per second over the entries `addSample` wrote.
  double sampleRate() const;

  /// Forgets everything but the owner.
  void clear();

  uint32_t count() const { return count_; }
  double totalBytes() const { return totalBytes_; }
  const Entry& entry(int32_t slot) const { return ring_[slot]; }
  int32_t firstTime() const { return firstTime_; }
  /// The smallest and largest time `addSample` wrote.
  uint32_t smallestTime() const { return smallestTime_; }
  uint32_t largestTime() const { return largestTime_; }
  double cpuSecondsSum() const { return cpuSum_; }
  double memoryBytesSum() const { return memorySum_; }
  int32_t samples() const { return samples_; }
  uint8_t lastFlag() const { return lastFlag_; }

 private:
  void write(uint32_t now, uint64_t bytes, uint16_t kind);

  uint32_t count_ = 0;
  double totalBytes_ = 0;
  uint32_t smallestTime_ = 0;  ///< Kept by addSample.
  uint32_t largestTime_ = 0;
  int32_t firstTime_ = -1;
  double cpuSum_ = 0;
  double memorySum_ = 0;
  int32_t samples_ = 0;
  Entry ring_[kRingEntries];
  uint8_t lastFlag_ = 0;
  ByteRateMeterOwner* owner_;  ///< Not owned.
};

}  // namespace qz::media
