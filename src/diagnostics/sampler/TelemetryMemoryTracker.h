#pragma once
// Telemetry memory tracking: the telemetry sampler plus an object tracker.
// Every new script object (and, with all-allocation traces, every collected
// allocation of at least the threshold) becomes an allocation event with its
// call stack; events are sent in batches as ".memory.newObject", a tracked
// object's deletion at once as ".memory.deleteObject", and each distinct call
// stack once, as a numbered record of ".memory.stackIdMap".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics/sampler/TelemetrySampler.h"
#include "memory/gc/GC.h"
#include "memory/platform/SamplerResize.h"

namespace qz::diagnostics {

class TelemetryMemoryTracker final : public TelemetrySampler, public SamplerSizeObserver {
 public:
  static constexpr uint32_t kEvents = 1000;
  static constexpr uint32_t kDefaultThreshold = 1024;
  static constexpr size_t kTypeText = 31;
  static constexpr uint32_t kChunkWords = 300001;

  explicit TelemetryMemoryTracker(VmCore* core);
  ~TelemetryMemoryTracker() override;

  /// Once: object traces on (the sampler must have been started).
  bool startObjectTraces();
  void startAllocationTraces(uint32_t threshold);
  bool objectTraces() const { return objectTraces_; }
  /// While a counter is set, collected allocations add to it and their
  /// frees subtract, and no allocation event is recorded.
  void beginAccounting(int64_t* counter);
  void endAccounting();

  // Sampler notices.
  void recordNewObject(void* object, uintptr_t type) override;
  void recordAllocation(const void* p, size_t size) override;
  void recordFree(const void* p, size_t size) override;
  /// A tracked object whose size changed: its size; or an address that
  /// stands for one: the bytes that part holds, beside the object's block.
  void recordResize(const void* object, size_t size) override;
  /// `newAddress` stands for the tracked object at `address` from now on
  /// (made when the object's creation is sent, for the part of it whose
  /// resize notices the VM reports).
  void recordAlias(const void* address, const void* newAddress);

  void flush() override;
  void flushEvents() { flushEvents(false); }
  size_t footprint() const;
  uint32_t bufferedEvents() const { return uint32_t(events_.size()); }

 private:
  enum Kind : uint32_t { kObject = 0, kResize = 1, kInternal = 2 };
  struct Event {
    Kind kind;
    char type[kTypeText + 1];
    uint64_t address;
    uint32_t size;
    uint32_t stackId;
    uint64_t time;
  };
  void record(Kind kind, const char* type, uint64_t address, uint32_t size);
  uint32_t stackId();
  void sendStacks();
  void flushEvents(bool fromFlush);

  bool objectTraces_ = false;
  bool allocationTraces_ = false;
  uint32_t threshold_ = kDefaultThreshold;
  bool busy_ = false;
  bool flushingEvents_ = false;
  bool inFlush_ = false;
  std::vector<Event> events_;
  /// Address -> index of its buffered creation event, or -1 once sent.
  std::unordered_map<uint64_t, int64_t> objects_;
  std::unordered_map<uint64_t, int64_t> internal_;
  std::map<std::vector<uint32_t>, uint32_t> stacks_;
  std::vector<uint32_t> stackStore_;  ///< {depth, ids...} records in id order
  size_t stackSent_ = 0;
  uint32_t nextStackId_ = 1;
  int64_t* accounting_ = nullptr;
  std::unordered_map<uint64_t, size_t> accounted_;
  std::unordered_map<uint64_t, uint64_t> aliases_;  ///< address -> the tracked address it stands for
  /// Flushes the events at the collector's phases, so that what was made goes before what it frees.
  std::unique_ptr<GCEventListener> phases_;
};

}  // namespace qz::diagnostics
