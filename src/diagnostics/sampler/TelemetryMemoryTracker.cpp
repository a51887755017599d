/*
 * Turns the memory notices of the core and its collector into telemetry metrics. Creations and
 * resizes wait in events_ until flushEvents sends them in order, while deletions go out at once.
 * objects_ and internal_ map an address to its event's index while that event is buffered, and to
 * -1 once it has been sent; resizes and aliases depend on that mark. Call stacks are reduced to
 * ids, and their contents are sent separately. Until startObjectTraces succeeds, notices are
 * ignored.
 */
#include "diagnostics/sampler/TelemetryMemoryTracker.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "diagnostics/telemetry/TelemetryAmfWriter.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"
#include "vm/core/VmCore.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"

namespace qz::diagnostics {

namespace {

// The names stand in the order in which MemoryRecord writes its values. The count given to each
// schema must match, because writeMembers uses it to decide where to stop: 2 ends after the id, 4
// after the stack id, and 5 adds the type.
constexpr const char* kAllocationMembers[] = {"time", "id", "size", "stackid", "type"};
constinit const tlm::TelemetrySchema kAllocationSchema{".memory.objectAllocation", kAllocationMembers, 5};
constexpr const char* kReallocationMembers[] = {"time", "id", "size", "stackid"};
constinit const tlm::TelemetrySchema kReallocationSchema{".memory.reallocation", kReallocationMembers, 4};
constexpr const char* kDeallocationMembers[] = {"time", "id"};
constinit const tlm::TelemetrySchema kDeallocationSchema{".memory.deallocation", kDeallocationMembers, 2};

// The id is the address's 8 bytes written as a double's, not a number.
double addressWord(uint64_t address) { return std::bit_cast<double>(address); }

// One record class serves all three schemas. It keeps a reference to the schema and the bare type
// pointer, so both must outlive it; here each record is a local that is sent straight away.
class MemoryRecord final : public tlm::TelemetryRecord {
 public:
  MemoryRecord(const tlm::TelemetrySchema& schema, uint64_t time, uint64_t address, uint32_t size, uint32_t stack,
               const char* type)
      : schema_(schema), time_(time), address_(address), size_(size), stack_(stack), type_(type) {}
  const tlm::TelemetryTraits& traits() const override { return schema_; }
  void writeMembers(tlm::TelemetryAmfWriter& w) const override {
    w.writeUInt64(time_);
    w.writeDouble(addressWord(address_));
    if (schema_.memberCount() < 3) return;
    w.writeUInt(size_);
    w.writeUInt(stack_);
    if (schema_.memberCount() > 4) w.writeString(type_);
  }

 private:
  const tlm::TelemetrySchema& schema_;
  uint64_t time_, address_;
  uint32_t size_, stack_;
  const char* type_;
};

// Sends the buffered creations before the collector sweeps or reaps. recordFree reports deletions
// at once, so without this the deletion of an object could go out ahead of its creation.
class PhaseFlush final : public GCEventListener {
 public:
  PhaseFlush(GC* gc, TelemetryMemoryTracker& tracker) : GCEventListener(gc), tracker_(tracker) {}
  void presweep() override { tracker_.flushEvents(); }
  void prereap() override { tracker_.flushEvents(); }

 private:
  TelemetryMemoryTracker& tracker_;
};

}  // namespace

TelemetryMemoryTracker::TelemetryMemoryTracker(VmCore* core) : TelemetrySampler(core) {}

TelemetryMemoryTracker::~TelemetryMemoryTracker() {
  // The listener goes first, so that no collector phase can call into a tracker that is being
  // destroyed.
  phases_.reset();
  // Sampling stays on if the sampler is still running, since that needs it as well.
  if (objectTraces_ && !running()) core()->setSampling(false);
  // Another observer may have been registered before this one, and it must stay in place.
  if (memorySamplerOf(core()->gc()) == this) forgetMemorySampler(core()->gc());
}

bool TelemetryMemoryTracker::startObjectTraces() {
  // A second call changes nothing and returns true. Without a session it returns false and turns
  // nothing on.
  if (objectTraces_ || !session()) return objectTraces_;
  events_.reserve(kEvents);
  stackStore_.reserve(1024);
  objectTraces_ = true;
  // The memory observer of the thread inside the core's collector, when it has none.
  if (!memorySamplerOf(core()->gc())) setMemorySampler(this);
  // The core reports new objects only while it samples.
  core()->setSampling(true);
  if (GC* gc = core()->gc()) phases_ = std::make_unique<PhaseFlush>(gc, *this);
  return true;
}

// Sets only the filter: a block of exactly threshold bytes is reported and a smaller one is not.
// It has no effect until object traces are on.
void TelemetryMemoryTracker::startAllocationTraces(uint32_t threshold) {
  allocationTraces_ = true;
  threshold_ = threshold;
}

// Until endAccounting, allocations are added to the counter and make no events. A free is
// subtracted only if its block was counted in this window: allocating 100 and 40 and then freeing
// the 40 leaves the counter 100 higher. The counter must stay valid until then.
void TelemetryMemoryTracker::beginAccounting(int64_t* counter) {
  if (!objectTraces_) return;
  accounted_.clear();
  accounting_ = counter;
}

void TelemetryMemoryTracker::endAccounting() {
  if (!objectTraces_) return;
  accounted_.clear();
  accounting_ = nullptr;
}

// Equal call paths share one id, found by their list of method ids. 0 means that no stack could be
// captured.
uint32_t TelemetryMemoryTracker::stackId() {
  const uint32_t depth = captureCallStack();
  if (depth == 0) return 0;
  std::vector<uint32_t> key(depth);
  for (uint32_t i = 0; i < depth; ++i) key[i] = methodId(capturedStack()[i]);
  // Marks the cut in the last entry, which relies on a cut stack having the full kMaxDepth
  // entries.
  if (capturedStackCut()) key[kMaxDepth - 1] = kTruncated;
  auto it = stacks_.find(key);
  if (it != stacks_.end()) return it->second;
  // A full chunk's worth: what is unsent goes first.
  if (stackStore_.size() - stackSent_ + depth + 1 >= kChunkWords) {
    sendMethodNames();
    sendStacks();
  }
  const uint32_t id = nextStackId_++;
  // A stack is stored as its depth and then its method ids, so methods 7 and 9 take the words 2,
  // 7, 9. The id is not stored with it: ids rise by one for each stack appended, so the order must
  // not change.
  stackStore_.push_back(depth);
  stackStore_.insert(stackStore_.end(), key.begin(), key.end());
  stacks_.emplace(std::move(key), id);
  return id;
}

void TelemetryMemoryTracker::record(Kind kind, const char* type, uint64_t address, uint32_t size) {
  // Notices that arrive while the tracker is recording or sending are dropped, or its own
  // allocations would become events.
  if (!objectTraces_ || busy_ || flushingEvents_ || inFlush_) return;
  busy_ = true;
  // 1.
  if (events_.size() >= kEvents) {
    busy_ = false;
    flushEvents(false);
    busy_ = true;
  }
  // 2.
  Event e{};
  e.time = sessionTime();
  e.stackId = stackId();
  // 4.
  if (kind == kObject) objects_[address] = int64_t(events_.size());
  // 5.
  e.kind = kind;
  std::strncpy(e.type, type ? type : "[Unknown]", kTypeText);
  // strncpy adds no terminator when it cuts a long name, so it is written here.
  e.type[kTypeText] = 0;
  e.address = address;
  e.size = size;
  // The index noted in objects_ above is the place this event takes now, so nothing may be
  // appended in between.
  events_.push_back(e);
  busy_ = false;
}

void TelemetryMemoryTracker::recordNewObject(void* object, uintptr_t type) {
  if (!objectTraces_ || !object) return;
  std::string text = "[Unknown]";
  if (type) {
    auto* c = reinterpret_cast<ClassClosure*>(type);
    Traits* t = c->instanceTraits();
    // A class named Sprite gives "[object Sprite]". Without a class or a name the text stays
    // "[Unknown]".
    if (t && t->name()) text = "[object " + utf8String(t->name()) + "]";
  }
  record(kObject, text.c_str(), reinterpret_cast<uintptr_t>(object), uint32_t(GC::sizeOf(object)));
}

void TelemetryMemoryTracker::recordAllocation(const void* p, size_t size) {
  if (!objectTraces_ || busy_) return;
  const uint64_t address = reinterpret_cast<uintptr_t>(p);
  if (accounting_) {
    *accounting_ += int64_t(size);
    accounted_[address] = size;
    return;
  }
  if (!allocationTraces_ || size < threshold_) return;
  record(kInternal, "[Internal Object]", address, uint32_t(size));
  internal_[address] = int64_t(events_.size()) - 1;
}

void TelemetryMemoryTracker::recordFree(const void* p, size_t size) {
  if (!objectTraces_ || busy_) return;
  const uint64_t address = reinterpret_cast<uintptr_t>(p);
  auto object = objects_.find(address);
  auto inner = internal_.find(address);
  // 1.
  if (object == objects_.end() && inner == internal_.end()) {
    // An untracked address may still be the part some object reports through. Its alias goes, so
    // that a later block at the same address is not taken for that part.
    aliases_.erase(address);
    auto counted = accounted_.find(address);
    if (accounting_ && counted != accounted_.end()) {
      *accounting_ -= int64_t(counted->second);
      accounted_.erase(counted);
    }
    return;
  }
  // 2. A creation still buffered keeps the final size.
  busy_ = true;
  if (object != objects_.end()) {
    if (object->second >= 0) events_[size_t(object->second)].size = uint32_t(size);
    objects_.erase(object);
  }
  if (inner != internal_.end()) internal_.erase(inner);
  // Aliases that lead to the freed object go with it.
  std::erase_if(aliases_, [&](const auto& a) { return a.second == address; });
  MemoryRecord r(kDeallocationSchema, sessionTime(), address, 0, 0, nullptr);
  session()->sendMetric(".memory.deleteObject", r, false);
  busy_ = false;
}

void TelemetryMemoryTracker::recordResize(const void* object, size_t size) {
  if (!objectTraces_ || busy_) return;
  uint64_t address = reinterpret_cast<uintptr_t>(object);
  // The notice may name a part of the object, and the alias leads back to the address under which
  // the creation was sent. With a block of 64 bytes and a part of 1000, the update says 1064.
  const auto alias = aliases_.find(address);
  if (alias != aliases_.end()) address = alias->second;
  auto it = objects_.find(address);
  if (it == objects_.end() || it->second >= 0) {
    // Nothing sent to update: an alias of it goes.
    aliases_.erase(reinterpret_cast<uintptr_t>(object));
    return;
  }
  // A part's bytes come beside the object's own block.
  if (alias != aliases_.end()) size += GC::sizeOf(reinterpret_cast<const void*>(uintptr_t(it->first)));
  record(kResize, nullptr, it->first, uint32_t(size));
  flushEvents(false);
}

void TelemetryMemoryTracker::recordAlias(const void* address, const void* newAddress) {
  auto it = objects_.find(reinterpret_cast<uintptr_t>(address));
  // Only an object whose creation has been sent can have an alias, which is why flushEvents sets
  // the entry to -1 before it calls this.
  if (it == objects_.end() || it->second >= 0) return;
  aliases_[reinterpret_cast<uintptr_t>(newAddress)] = it->first;
}

void TelemetryMemoryTracker::sendStacks() {
  if (!session() || stackSent_ >= stackStore_.size()) return;
  session()->sendUIntArray(".memory.stackIdMap", stackStore_.data() + stackSent_,
                           uint32_t(stackStore_.size() - stackSent_));
  // The store keeps its words after sending; only those past this mark go out next time.
  stackSent_ = stackStore_.size();
}

void TelemetryMemoryTracker::flushEvents(bool fromFlush) {
  if (flushingEvents_ || !session()) return;
  flushingEvents_ = true;
  for (size_t i = 0; i < events_.size(); ++i) {
    // The reference stays good because flushingEvents_ makes record drop new events during the
    // loop.
    const Event& e = events_[i];
    if (e.kind == kResize) {
      MemoryRecord r(kReallocationSchema, e.time, e.address, e.size, e.stackId, nullptr);
      session()->sendMetric(".memory.updateObject", r, false);
      continue;
    }
    MemoryRecord r(kAllocationSchema, e.time, e.address, e.size, e.stackId, e.type);
    session()->sendMetric(".memory.newObject", r, false);
    auto& table = e.kind == kObject ? objects_ : internal_;
    auto it = table.find(e.address);
    // The entry may be gone, or may belong to a later event if the address was used again. If
    // events 2 and 5 share an address, event 2 leaves the entry alone and event 5 marks it as
    // sent.
    if (it != table.end() && it->second == int64_t(i)) {
      it->second = -1;
      // Its size notices from now on: through the part of it that holds the memory.
      if (e.kind == kObject)
        if (const void* part = sizeReporterOf(reinterpret_cast<void*>(uintptr_t(e.address))))
          recordAlias(reinterpret_cast<const void*>(uintptr_t(e.address)), part);
    }
  }
  events_.clear();
  if (!fromFlush) {
    sendMethodNames();
    sendStacks();
  }
  flushingEvents_ = false;
}

void TelemetryMemoryTracker::flush() {
  if (inFlush_) return;
  // While this is set, record drops notices and a nested flush returns at once. It is cleared
  // before flushEvents sends the buffer.
  inFlush_ = true;
  // The names first: the stacks refer to them.
  TelemetrySampler::flush();
  inFlush_ = false;
  flushEvents(false);
}

size_t TelemetryMemoryTracker::footprint() const {
  // An estimate: the vectors count by capacity, and each map entry as a flat 16 bytes.
  return TelemetrySampler::footprint() + stackStore_.capacity() * 4 + events_.capacity() * sizeof(Event) +
         16 * (objects_.size() + internal_.size() + stacks_.size() + accounted_.size() + aliases_.size());
}

}  // namespace qz::diagnostics
