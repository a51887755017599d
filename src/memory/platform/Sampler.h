#pragma once
// Hooks of the memory sampler: the telemetry and profiling layer implements
// Sampler and installs one per collector; the memory system only reports
// allocations and frees to the sampler of the calling thread's current
// collector. With no sampler installed anywhere a report is one relaxed
// atomic load.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qz {

class GC;

/// A memory sampler. The record operations run on the thread that
/// allocates or frees; an implementation shared by threads makes them safe.
class Sampler {
 public:
  Sampler() = default;
  virtual ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  /// An allocation of `size` bytes at `p`.
  virtual void recordAllocation(const void* p, size_t size) = 0;
  /// The release of `size` bytes at `p`.
  virtual void recordFree(const void* p, size_t size) = 0;
  /// A new script object of the sampler's collector; `type` is the word of
  /// its class (0 when the caller has none).
  virtual void recordNewObject(void* object, uintptr_t type = 0);
  /// Records one sample (called by takePendingSamples).
  virtual void recordSample();

  /// Reports to the sampler of the calling thread's current collector, if
  /// any. Any thread.
  static void notifyAlloc(const void* p, size_t size) {
    if (installedCount_.load(std::memory_order_relaxed) != 0) notifyAllocSlow(p, size);
  }
  static void notifyFree(const void* p, size_t size) {
    if (installedCount_.load(std::memory_order_relaxed) != 0) notifyFreeSlow(p, size);
  }

  /// When sampling is on and a sample is due: one sample per millisecond
  /// elapsed since the last one (at least one), then the sample clock is
  /// realigned. Called by the sampler's own thread.
  virtual void takePendingSamples();

  void setSampling(bool on) noexcept { sampling_.store(on, std::memory_order_release); }
  bool sampling() const noexcept { return sampling_.load(std::memory_order_acquire); }
  /// Set from the tick thread; cleared when the samples are taken.
  void markSampleDue() noexcept { sampleDue_.store(true, std::memory_order_release); }
  bool sampleDue() const noexcept { return sampleDue_.load(std::memory_order_acquire); }

  /// True while some collector has a sampler installed.
  static bool anyInstalled() noexcept { return installedCount_.load(std::memory_order_relaxed) != 0; }

 protected:
  void clearSampleDue() noexcept { sampleDue_.store(false, std::memory_order_release); }

 private:
  friend void setMemorySampler(Sampler* sampler);
  friend void forgetMemorySampler(const GC* gc);
  static void notifyAllocSlow(const void* p, size_t size);
  static void notifyFreeSlow(const void* p, size_t size);

  std::atomic<bool> sampling_{false};
  std::atomic<bool> sampleDue_{false};
  int32_t lastSampleMillis_ = -1;  ///< Sample clock; -1 before the first sample.

  static std::atomic<int> installedCount_;  ///< Collectors with a sampler.
};

/// The sampler installed in the calling thread's current collector, or
/// null (also without a page heap, a frame or a current collector).
Sampler* currentMemorySampler();

/// Installs `sampler` in the calling thread's current collector when that
/// has none; null clears it. Does nothing without a current collector.
void setMemorySampler(Sampler* sampler);

/// The sampler installed in `gc`, or null.
Sampler* memorySamplerOf(const GC* gc);

/// Drops `gc`'s sampler; a collector calls it before it goes away.
void forgetMemorySampler(const GC* gc);

}  // namespace qz
