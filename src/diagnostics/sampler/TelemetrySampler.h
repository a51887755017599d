#pragma once
// The telemetry sampler: when the profiling tool asks for detailed metrics, a
// 1 ms tick thread timestamps every tick, and at the VM's next sample point
// one sample is taken: the call stack as method ids and the times of the ticks
// since the previous sample. Samples are sent in batches as ".sampler.sample"
// metrics, with the names of newly seen methods (".sampler.methodNameMap") and
// the tick timing (median, average and maximum interval).

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <atomic>

#include "diagnostics/sampler/VmSampler.h"
#include "memory/platform/Sampler.h"

namespace qz {
class VmCore;
}

namespace qz::tlm {
class TelemetrySession;
}

namespace qz::diagnostics {

class TelemetrySampler : public Sampler {
 public:
  static constexpr uint32_t kMaxDepth = 128;
  static constexpr uint32_t kSlots = 1000;
  static constexpr uint32_t kTickTimes = 10000;
  static constexpr uint32_t kHistogram = 5000;
  static constexpr uint32_t kRing = 10000;
  static constexpr uint32_t kTruncated = 0xFFFFFFFFu;

  explicit TelemetrySampler(VmCore* core);
  ~TelemetrySampler() override;

  /// Starts sampling into `session`; nothing when it is null or running.
  void start(tlm::TelemetrySession* session);
  /// Sends into `session` without sampling (allocation traces alone);
  /// nothing while running.
  void attachSession(tlm::TelemetrySession* session) {
    if (!running_) session_ = session;
  }
  /// What a worker's poll runs after its ".player.workerpoll" (the
  /// telemetry connection's periodic update); empty clears it.
  void setPeriodicUpdate(std::function<void()> update) { periodicUpdate_ = std::move(update); }
  /// Stops and joins the tick thread and frees the buffer.
  void stop();
  /// At the VM's sample point after a tick requested one.
  void takeSample();
  /// Sends everything buffered.
  virtual void flush();
  size_t footprint() const;
  /// Fills the stack scratch with up to 128 methods, innermost first; the depth.
  uint32_t captureCallStack();
  bool running() const { return running_; }

  /// One tick (the tick thread's step; tests with manual ticks call it).
  void tick();
  /// Tests: no tick thread, ticks only from tick().
  void setManualTicks(bool on) { manualTicks_ = on; }

  // Sampler
  void recordAllocation(const void*, size_t) override {}
  void recordFree(const void*, size_t) override {}
  void takePendingSamples() override {
    if (sampleDue()) takeSample();
  }

 protected:
  VmCore* core() const { return core_; }
  tlm::TelemetrySession* session() const { return session_; }
  /// The id of `method`; a new one's name goes into the method-name map.
  uint32_t methodId(void* method);
  /// The captured stack (captureCallStack) and whether it was cut.
  void* const* capturedStack() const { return stack_; }
  bool capturedStackCut() const { return stackTruncated_; }
  /// Sends the method-name map when it holds names, and empties it.
  void sendMethodNames();
  uint64_t sessionTime() const;

 private:
  struct Slot {
    uint32_t ids[kMaxDepth];
    uint32_t depth;
    uint32_t ticks;
    uint64_t time;
  };
  struct Buffer {
    Slot slots[kSlots];
    uint32_t count = 0;
    uint64_t tickTimes[kTickTimes];
    uint32_t tickTimeCount = 0;
  };
  void poll();

  VmCore* core_;
  std::function<void()> periodicUpdate_;
  bool polling_ = false;
  tlm::TelemetrySession* session_ = nullptr;
  std::vector<uint8_t> methodNames_;  ///< "name" NUL for every method given an id
  AddressTable methodIds_{16};
  uint32_t nextMethodId_ = 1;
  void* stack_[kMaxDepth] = {};
  uint32_t stackDepth_ = 0;
  bool stackTruncated_ = false;
  Buffer* buffer_ = nullptr;
  mutable std::recursive_mutex lock_;
  uint32_t ticksSinceSample_ = 0;
  bool running_ = false;
  bool manualTicks_ = false;
  uint64_t lastMedian_ = 0;
  uint64_t lastFlushTime_ = 0;
  uint64_t ticksAtLastFlush_ = 0;
  // The tick record (written by the tick thread under the lock).
  uint64_t totalTicks_ = 0;
  uint64_t minInterval_ = 0;
  uint64_t maxInterval_ = 0;
  std::vector<uint64_t> histogram_;
  std::vector<uint64_t> ring_;
  uint32_t ringIndex_ = 0;
  std::thread tickThread_;
  std::atomic<bool> ticking_{false};
};

}  // namespace qz::diagnostics
