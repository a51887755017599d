#pragma once
// The VM sampler: per VM core, CPU samples (the call stack for every
// millisecond script runs), allocation samples for new objects and deletion
// samples for freed ones, appended to one preallocated buffer in a compact
// binary form and decoded only when a script iterates them. A 1 ms tick
// thread only raises a flag; samples are written on the core's thread at its
// sample points, so no lock is needed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/gc/Rooted.h"
#include "memory/platform/Sampler.h"

namespace qz {
class VmCore;
class String;
class ClassClosure;
class ScriptObject;
struct GCWeakRef;
}  // namespace qz

namespace qz::diagnostics {

/// Address-keyed open-addressing table: index (key << 29 ^ key >> 3) masked,
/// probes 1, 2, 3 ..., removed entries become tombstones that insertions
/// reuse, grows at three quarters full and shrinks below a fifth (never
/// below 16 slots).
class AddressTable {
 public:
  explicit AddressTable(size_t capacity = 1024);
  /// The value for `key`, or null when absent.
  const uint64_t* find(uint64_t key) const;
  void insert(uint64_t key, uint64_t value);
  /// True when the key was there.
  bool remove(uint64_t key);
  void clear();
  size_t size() const { return live_; }
  size_t capacity() const { return slots_.size(); }

 private:
  static constexpr uint64_t kEmpty = 0;
  static constexpr uint64_t kTombstone = 1;
  struct Slot {
    uint64_t key = kEmpty;
    uint64_t value = 0;
  };
  size_t indexOf(uint64_t key) const { return size_t((key << 29) ^ (key >> 3)) & (slots_.size() - 1); }
  void rebuild(size_t capacity);

  std::vector<Slot> slots_;
  size_t live_ = 0;
  size_t used_ = 0;  ///< live entries and tombstones
};

/// One decoded sampler record.
struct SampleRecord {
  struct Frame {
    uint64_t method = 0;  ///< MethodInfo*, 0 for a label frame, 1 for a bare script entry
    uint32_t line = 0;
    uint64_t name = 0;    ///< text id of the label or the method's name (0: none)
    uint64_t file = 0;    ///< text id of the source file (0: none)
  };
  uint64_t time = 0;  ///< microseconds
  uint32_t kind = 0;
  std::vector<Frame> frames;  ///< innermost first
  uint64_t id = 0;
  uint64_t object = 0;  ///< 0 once the object is gone
  uint64_t type = 0;    ///< 3 for a plain allocation, else the ClassClosure*
  uint64_t size = 0;
};

class VmSampler final : public Sampler {
 public:
  static constexpr uint32_t kCpuSample = 0x55555555u;
  static constexpr uint32_t kAllocation = 0xEEEEEEEEu;
  static constexpr uint32_t kTypedAllocation = 0xAAAAAAAAu;
  static constexpr uint32_t kDeletion = 0xDDDDDDDDu;
  static constexpr uint64_t kPlainType = 3;
  static constexpr size_t kDefaultBuffer = size_t(256) << 20;
  static constexpr size_t kSmallestBuffer = size_t(1) << 20;

  /// Microseconds of a monotonic clock.
  using Clock = uint64_t (*)(void* data);

  /// A sampler of `core`, enabled and with its labels registered, then
  /// enabled as `enabled` says; installed as the creating thread's memory
  /// sampler when that has none. `bufferLimit` is the first buffer size tried.
  VmSampler(VmCore* core, bool enabled, size_t bufferLimit = kDefaultBuffer);
  ~VmSampler() override;

  /// The core's sampler when it is one of these, else null.
  static VmSampler* of(VmCore* core);
  /// The core's sampler, made (owned by the core) on first use with the
  /// player's AS3Sampling setting.
  static VmSampler* ensure(VmCore* core);

  // Sampler
  void recordAllocation(const void* p, size_t size) override;
  void recordFree(const void* p, size_t size) override;
  void recordNewObject(void* object, uintptr_t type) override;
  void takePendingSamples() override;

  void startSampling();
  void stopSampling();
  void pauseSampling();
  void clearSamples();
  void setRecordInternalAllocations(bool on) { recordInternal_ = on; }
  bool recordsInternalAllocations() const { return recordInternal_; }
  bool enabled() const { return enabled_; }
  bool isSampling() const { return sampling(); }
  uint32_t sampleCount() const { return count_; }
  uint64_t generation() const { return generation_; }
  const uint8_t* bufferBase() const { return buffer_; }
  size_t bufferSize() const { return bufferSize_; }

  /// The registered label string, or null (no pseudo-frame) when the label
  /// was not registered; a pending tick is taken first when one is found.
  String* lookupFrameLabel(const char* label);

  /// Decodes the record at `*cursor` and moves the cursor past it; false at
  /// the write position or on a malformed record.
  bool readRecord(const uint8_t** cursor, SampleRecord* out) const;
  /// The object of the typed allocation `id` while it lives, else null.
  ScriptObject* liveObject(uint64_t id);
  /// The text of a frame's text id ("" for 0 or an unknown id).
  const std::string& text(uint64_t id) const;

  /// Tests: a clock of their own (null: the monotonic clock), and ticks only
  /// from markSampleDue (no tick thread).
  void setClock(Clock clock, void* data) {
    clock_ = clock;
    clockData_ = data;
  }
  void setManualTicks(bool on) { manualTicks_ = on; }
  uint64_t now() const;
  /// The core: its call stack is what samples record.
  VmCore* core() const { return core_; }

 private:
  bool spaceFor(size_t bytes);
  bool scriptRunning() const;
  /// Appends the header and the current stack; answers the record's start.
  uint8_t* writeHeader(uint64_t time, uint32_t kind, bool withStack);
  void collectStack(std::vector<SampleRecord::Frame>* frames);
  uint64_t textId(const std::string& text);
  uint64_t methodNameId(void* method);
  void startTicks();
  void stopTicks();
  bool recordAllocationNow(const void* p, size_t size);

  VmCore* core_;
  bool enabled_ = true;
  bool recordInternal_ = false;
  bool manualTicks_ = false;
  bool busy_ = false;  ///< a record is being written: reports it causes are dropped
  uint64_t nextId_ = 1;
  uint64_t generation_ = 0;
  uint8_t* buffer_ = nullptr;  ///< malloc'ed
  size_t bufferSize_ = 0;
  size_t bufferLimit_;
  uint8_t* cursor_ = nullptr;
  uint8_t* lastRecord_ = nullptr;
  uint64_t sampleClock_ = 0;
  uint32_t count_ = 0;
  AddressTable allocations_;
  AddressTable typedObjects_;  ///< object address -> offset of its object word
  RootedList<String*> labels_;
  std::unordered_map<std::string, String*> labelByName_;
  RootedList<ClassClosure*> types_;  ///< the types named by samples, kept alive
  RootedList<GCWeakRef*> weakObjects_;  ///< the typed allocations' objects, held weakly
  std::unordered_map<uint64_t, size_t> weakIndex_;  ///< allocation id -> its place in weakObjects_
  std::unordered_set<uintptr_t> typeSeen_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint64_t> textIds_;
  std::unordered_map<void*, uint64_t> methodNames_;
  std::vector<SampleRecord::Frame> scratch_;
  std::thread tick_;
  std::atomic<bool> ticking_{false};
  Clock clock_ = nullptr;
  void* clockData_ = nullptr;
};

}  // namespace qz::diagnostics
