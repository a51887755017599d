/*
 * Records CPU samples, allocations and deletions as packed byte records in one malloc'ed buffer,
 * which readRecord() decodes one at a time. The tick thread only marks a sample as due;
 * takePendingSamples() writes it when called. The writers run with busy_ set and ask spaceFor()
 * for the whole record before they write at cursor_. When the buffer is full, spaceFor() ends the
 * sampling and frees it with all its records. AddressTable maps addresses to allocation ids, which
 * link a deletion to its allocation, and to places in the buffer.
 */
#include "diagnostics/sampler/VmSampler.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/runtime/StackTrace.h"

namespace qz::diagnostics {

namespace {

// Registered at creation, in this order; the second "[io]" is not added again.
constexpr const char* kRegisteredLabels[] = {
    "[swf]", "[update-screen]", "[render]", "[pre-render]", "[avm1]", "[abc-decode]", "[parse-query-string]",
    "[mouseEvent]", "[enter-frame]", "[vellop]", "[io]", "[focusEvent]", "[keyboardEvent]", "[textEvent]",
    "[openEvent]", "[progressEvent]", "[stageEvent]", "[fullScreenEvent]", "[fullScreenInteractiveAcceptedEvent]",
    "[enterFrameEvent]", "[activateEvent]", "[all-complete]", "[builtins]", "[playerglobal.abc]", "[execute-queued]",
    "[connectEvent]", "[io]",
};

constexpr size_t kHeaderBytes = 16;  // time, kind, depth (deletions: padding)
// A frame is method, line, 4 zero bytes, name id and file id. writeHeader(), the body writers and
// readRecord() must agree on these sizes: an allocation with 2 frames takes 16 + 64 + 32 = 112
// bytes.
constexpr size_t kFrameBytes = 32;
constexpr size_t kAllocationBody = 32;
constexpr size_t kDeletionBody = 16;

void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

uint64_t monotonicMicros() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Both separators count: `a/b\c.as` gives `c.as`. The result points into `path`, which must not be
// null.
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

}  // namespace

// ---------------------------------------------------------------------------
// AddressTable

AddressTable::AddressTable(size_t capacity) {
  // Rounded up to a power of two (100 becomes 128), because probing wraps with a mask of size - 1.
  size_t c = 16;
  while (c < capacity) c <<= 1;
  slots_.resize(c);
}

// The steps grow by one, which visits every slot of a power-of-two table once: from slot 5 of 16
// the probe goes 6, 8, 11, 15, 4. A tombstone does not end the search; an empty slot does. The
// result points into the table and is good only until an insert() or remove(), which may rebuild
// it.
const uint64_t* AddressTable::find(uint64_t key) const {
  // Keys up to kTombstone serve as slot marks, so they are never stored.
  if (key <= kTombstone) return nullptr;
  const size_t mask = slots_.size() - 1;
  size_t i = indexOf(key);
  for (size_t step = 1; step <= slots_.size(); ++step) {
    const Slot& s = slots_[i];
    if (s.key == kEmpty) return nullptr;
    if (s.key == key) return &s.value;
    i = (i + step) & mask;
  }
  return nullptr;
}

void AddressTable::insert(uint64_t key, uint64_t value) {
  if (key <= kTombstone) return;
  // Tombstones count towards the load, since they lengthen probes. With 16 slots the 12th used one
  // triggers a rebuild: to 32 when more than 8 would be live, otherwise at 16 again, which just
  // drops the tombstones.
  if (4 * (used_ + 1) >= 3 * slots_.size()) {
    size_t c = slots_.size();
    if (live_ + 1 > c / 2) c *= 2;
    else if (live_ + 1 < c / 5 && c > 16) c /= 2;
    rebuild(c);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = indexOf(key);
  Slot* reuse = nullptr;
  for (size_t step = 1; step <= slots_.size(); ++step) {
    Slot& s = slots_[i];
    if (s.key == key) {
      s.value = value;
      return;
    }
    // The first tombstone is only remembered: the key may still sit further along, and storing it
    // here at once would duplicate it.
    if (s.key == kTombstone && !reuse) reuse = &s;
    if (s.key == kEmpty) break;
    i = (i + step) & mask;
  }
  Slot* at = reuse ? reuse : &slots_[i];
  if (at->key == kEmpty) ++used_;
  at->key = key;
  at->value = value;
  ++live_;
}

bool AddressTable::remove(uint64_t key) {
  if (key <= kTombstone) return false;
  const size_t mask = slots_.size() - 1;
  size_t i = indexOf(key);
  for (size_t step = 1; step <= slots_.size(); ++step) {
    Slot& s = slots_[i];
    if (s.key == kEmpty) return false;
    if (s.key == key) {
      // Marked rather than emptied, or keys that probed past this slot could no longer be found.
      // used_ goes on counting it.
      s.key = kTombstone;
      --live_;
      if (slots_.size() > 16 && live_ < slots_.size() / 5) rebuild(std::max<size_t>(16, slots_.size() / 2));
      return true;
    }
    i = (i + step) & mask;
  }
  return false;
}

void AddressTable::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{});
  live_ = used_ = 0;
}

void AddressTable::rebuild(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(capacity, Slot{});
  live_ = used_ = 0;
  for (const Slot& s : old)
    if (s.key > kTombstone) insert(s.key, s.value);
}

// ---------------------------------------------------------------------------
// VmSampler

VmSampler::VmSampler(VmCore* core, bool enabled, size_t bufferLimit)
    : core_(core), bufferLimit_(std::max(bufferLimit, size_t(4096))), labels_(core->gc()), types_(core->gc()), weakObjects_(core->gc()) {
  // Enabled at construction, so the labels are registered.
  for (const char* label : kRegisteredLabels) {
    if (labelByName_.count(label)) continue;
    String* s = core->internLatin1Chars(label);
    labels_.push_back(s);
    labelByName_.emplace(label, s);
  }
  enabled_ = enabled;
  // Takes id 0, which methodNameId() gives a method without a name.
  texts_.emplace_back();
  if (!memorySamplerOf(core->gc())) setMemorySampler(this);
}

VmSampler::~VmSampler() {
  stopTicks();
  core_->setSampling(false);
  std::free(buffer_);
  buffer_ = nullptr;
  if (memorySamplerOf(core_->gc()) == this) forgetMemorySampler(core_->gc());
}

VmSampler* VmSampler::of(VmCore* core) { return core ? dynamic_cast<VmSampler*>(core->sampler()) : nullptr; }

VmSampler* VmSampler::ensure(VmCore* core) {
  if (!core) return nullptr;
  // Null when the core already has a sampler of another class.
  if (core->sampler()) return of(core);
  bool enabled = true;
  if (auto* pc = dynamic_cast<PlayerVmCore*>(core)) {
    if (pc->player() && pc->player()->globals()) enabled = pc->player()->globals()->config.as3Sampling;
  }
  auto* sampler = new VmSampler(core, enabled);
  core->adoptSampler(sampler);
  return sampler;
}

uint64_t VmSampler::now() const { return clock_ ? clock_(clockData_) : monotonicMicros(); }

void VmSampler::startTicks() {
  // The manual check comes first so that ticking_ stays false; a second call while the thread runs
  // does nothing.
  if (manualTicks_ || ticking_.exchange(true)) return;
  tick_ = std::thread([this] {
    while (ticking_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::microseconds(1000));
      markSampleDue();
    }
  });
}

void VmSampler::stopTicks() {
  if (!ticking_.exchange(false)) return;
  if (tick_.joinable()) tick_.join();
}

void VmSampler::startSampling() {
  if (!enabled_ || sampling()) return;
  // 1. The buffer: halve the size down to 1 MiB while it cannot be had.
  if (!buffer_) {
    for (size_t size = bufferLimit_;; size /= 2) {
      buffer_ = static_cast<uint8_t*>(std::malloc(size));
      if (buffer_) {
        bufferSize_ = size;
        break;
      }
      if (size <= kSmallestBuffer) break;
    }
    if (!buffer_) {
      enabled_ = false;
      return;
    }
    cursor_ = buffer_;
    lastRecord_ = nullptr;
  }
  // 2.
  setSampling(true);
  core_->setSampling(true);
  // Time spent paused must not count as elapsed, or the next sample would be repeated for each
  // millisecond of it.
  sampleClock_ = now();
  startTicks();
}

// Keeps the buffer, its records and the tick thread, so startSampling() goes on appending.
void VmSampler::pauseSampling() {
  setSampling(false);
  core_->setSampling(false);
}

// Keeps the buffer and allocations_, so an object recorded earlier can still get a deletion
// record. typedObjects_ must go, since its offsets would point into records written later.
void VmSampler::clearSamples() {
  cursor_ = buffer_;
  lastRecord_ = nullptr;
  typedObjects_.clear();
  weakObjects_.clear();
  weakIndex_.clear();
  count_ = 0;
  sampleClock_ = 0;
  ++generation_;
}

void VmSampler::stopSampling() {
  if (!enabled_) return;
  // Joined first, so that the thread cannot mark a sample after clearSampleDue() below.
  stopTicks();
  std::free(buffer_);
  buffer_ = nullptr;
  bufferSize_ = 0;
  cursor_ = lastRecord_ = nullptr;
  // The typed records are gone with the buffer: their places must not be written.
  typedObjects_.clear();
  weakObjects_.clear();
  weakIndex_.clear();
  types_.clear();
  typeSeen_.clear();
  setSampling(false);
  core_->setSampling(false);
  count_ = 0;
  sampleClock_ = 0;
  clearSampleDue();
  ++generation_;
}

// A false result means that sampling has stopped and there is no buffer, so the caller must write
// nothing more.
bool VmSampler::spaceFor(size_t bytes) {
  if (!buffer_ || buffer_ + bufferSize_ < cursor_ + bytes) {
    stopSampling();
    return false;
  }
  return true;
}

bool VmSampler::scriptRunning() const {
  for (CallFrame* f = core_->currentCallFrame(); f; f = f->previous)
    if (f->isMethod()) return true;
  return core_->currentStackNode() != nullptr;
}

uint64_t VmSampler::textId(const std::string& text) {
  auto it = textIds_.find(text);
  if (it != textIds_.end()) return it->second;
  uint64_t id = texts_.size();
  texts_.push_back(text);
  textIds_.emplace(text, id);
  return id;
}

const std::string& VmSampler::text(uint64_t id) const {
  static const std::string kNone;
  return id < texts_.size() ? texts_[id] : kNone;
}

uint64_t VmSampler::methodNameId(void* method) {
  auto it = methodNames_.find(method);
  if (it != methodNames_.end()) return it->second;
  String* name = static_cast<MethodInfo*>(method)->cachedName();
  uint64_t id = name ? textId(utf8String(name)) : 0;
  methodNames_.emplace(method, id);
  return id;
}

void VmSampler::collectStack(std::vector<SampleRecord::Frame>* frames) {
  // Method frames and pseudo-frames are two chains, each innermost first,
  // both on the machine stack, which grows downwards: merging them by
  // address interleaves them where one function's frame encloses the other's.
  struct Entry {
    uintptr_t at;
    SampleRecord::Frame frame;
  };
  std::vector<Entry> methods;
  std::vector<Entry> labels;
  const MethodFrameServices& services = methodFrameServices();
  for (CallFrame* f = core_->currentCallFrame(); f; f = f->previous) {
    if (!f->isMethod()) continue;
    MethodEnv* env = f->methodEnv();
    MethodInfo* m = services.methodOf ? services.methodOf(env) : env->method();
    if (!m) continue;
    SampleRecord::Frame fr;
    fr.method = reinterpret_cast<uintptr_t>(m);
    fr.name = methodNameId(m);
    if (f->whereFile && f->whereLine != 0) {
      fr.file = textId(baseName(f->whereFile));
      fr.line = uint32_t(f->whereLine);
    }
    methods.push_back({reinterpret_cast<uintptr_t>(f), fr});
  }
  for (StackTraceNode* n = core_->currentStackNode(); n; n = n->previous()) {
    if (!n->name()) continue;  // method nodes repeat the method frames
    SampleRecord::Frame fr;
    fr.method = 0;
    fr.name = textId(utf8String(n->name()));
    labels.push_back({reinterpret_cast<uintptr_t>(n), fr});
  }
  frames->clear();
  size_t i = 0, j = 0;
  while (i < methods.size() || j < labels.size()) {
    // The lower address is the inner frame: methods at 0x100 and 0x300 with a label at 0x200 come
    // out as method, label, method.
    const bool takeMethod = j == labels.size() || (i < methods.size() && methods[i].at < labels[j].at);
    frames->push_back(takeMethod ? methods[i++].frame : labels[j++].frame);
  }
}

// Checks no room: the caller must have had spaceFor() approve the header, frames and body
// together. cursor_ ends behind the frames, where the body, if the kind has one, must follow at
// once.
uint8_t* VmSampler::writeHeader(uint64_t time, uint32_t kind, bool withStack) {
  uint8_t* start = cursor_;
  put64(start, time);
  put32(start + 8, kind);
  put32(start + 12, withStack ? uint32_t(scratch_.size()) : 0);
  uint8_t* p = start + kHeaderBytes;
  if (withStack) {
    for (const SampleRecord::Frame& f : scratch_) {
      put64(p, f.method);
      put32(p + 8, f.line);
      put32(p + 12, 0);
      put64(p + 16, f.name);
      put64(p + 24, f.file);
      p += kFrameBytes;
    }
  }
  cursor_ = p;
  lastRecord_ = start;
  return start;
}

void VmSampler::takePendingSamples() {
  if (!sampling() || !sampleDue() || busy_) return;
  // Keeps the recording hooks out while the stack is collected, as they would write to the same
  // scratch_ and cursor_.
  busy_ = true;
  const uint64_t t = now();
  if (scriptRunning()) {
    // 1. One sample per whole millisecond elapsed, at least one.
    uint64_t elapsed = sampleClock_ && t > sampleClock_ ? (t - sampleClock_) / 1000 : 0;
    // With the clock at 10000 and t = 13400, elapsed is 3: the same stack is written three times,
    // stamped 11400, 12400 and 13400.
    uint64_t n = elapsed > 1 ? elapsed : 1;
    collectStack(&scratch_);
    // 2. Stamped 1 ms apart, the last now.
    for (uint64_t i = 0; i < n; ++i) {
      if (!spaceFor(kHeaderBytes + kFrameBytes * scratch_.size())) break;
      writeHeader(t - (n - 1 - i) * 1000, kCpuSample, true);
      ++count_;
    }
  }
  // 3. Also when nothing was written: the clock is realigned.
  clearSampleDue();
  // In that example the clock becomes 13000, so the odd 400 microseconds count towards the next
  // sample. After a full buffer it stays 0, as stopSampling() left it.
  if (sampling()) sampleClock_ = t - ((t - sampleClock_) % 1000);
  busy_ = false;
}

bool VmSampler::recordAllocationNow(const void* p, size_t size) {
  collectStack(&scratch_);
  if (!spaceFor(kHeaderBytes + kFrameBytes * scratch_.size() + kAllocationBody)) return false;
  uint8_t* at = writeHeader(now(), kAllocation, true);
  (void)at;
  const uint64_t id = nextId_++;
  // A reused address gets the new id in place of the old one.
  allocations_.insert(reinterpret_cast<uintptr_t>(p), id);
  put64(cursor_, id);
  put64(cursor_ + 8, reinterpret_cast<uintptr_t>(p));
  put64(cursor_ + 16, kPlainType);
  put64(cursor_ + 24, size);
  cursor_ += kAllocationBody;
  ++count_;
  return true;
}

void VmSampler::recordAllocation(const void* p, size_t size) {
  if (!sampling() || !recordInternal_ || busy_) return;
  busy_ = true;
  recordAllocationNow(p, size);
  busy_ = false;
}

// An allocation notice may already have written a plain record for this object; if that is the
// newest record it becomes the typed one, otherwise a plain record is written first and then
// converted. Either way the object adds one to count_.
void VmSampler::recordNewObject(void* object, uintptr_t type) {
  if (!sampling() || busy_ || !object) return;
  busy_ = true;
  const uint64_t address = reinterpret_cast<uintptr_t>(object);
  const size_t size = GC::sizeOf(object);
  // The allocation record of this object, or a new one.
  bool last = false;
  if (lastRecord_ && get32(lastRecord_ + 8) == kAllocation) {
    const uint8_t* body = lastRecord_ + kHeaderBytes + kFrameBytes * get32(lastRecord_ + 12);
    last = get64(body + 8) == address;
  }
  if (!last && !recordAllocationNow(object, size)) {
    busy_ = false;
    return;
  }
  // Rewritten in place as a typed allocation: now, with the current stack.
  collectStack(&scratch_);
  uint8_t* start = lastRecord_;
  const uint8_t* oldBody = start + kHeaderBytes + kFrameBytes * get32(start + 12);
  // Read before writeHeader() below overwrites the record; the id must stay, as allocations_
  // already holds it.
  const uint64_t id = get64(oldBody);
  cursor_ = start;
  // Asked again because the new stack may be deeper than the old one.
  if (!spaceFor(kHeaderBytes + kFrameBytes * scratch_.size() + kAllocationBody)) {
    busy_ = false;
    return;
  }
  writeHeader(now(), kTypedAllocation, true);
  put64(cursor_, id);
  put64(cursor_ + 8, address);
  put64(cursor_ + 16, type);
  put64(cursor_ + 24, size);
  // The offset of the address field, which recordFree() sets to 0.
  typedObjects_.insert(address, uint64_t(cursor_ + 8 - buffer_));
  cursor_ += kAllocationBody;
  if (type && typeSeen_.insert(type).second) types_.push_back(reinterpret_cast<ClassClosure*>(type));
  // Held weakly, for the sample's object while it lives.
  if (GC* gc = core_->gc()) {
    weakObjects_.push_back(gc->weakRefFor(object));
    weakIndex_[id] = weakObjects_.size() - 1;
  }
  busy_ = false;
}

ScriptObject* VmSampler::liveObject(uint64_t id) {
  auto it = weakIndex_.find(id);
  if (it == weakIndex_.end() || it->second >= weakObjects_.size()) return nullptr;
  GCWeakRef* ref = weakObjects_[it->second];
  return ref ? static_cast<ScriptObject*>(ref->get()) : nullptr;
}

void VmSampler::recordFree(const void* p, size_t size) {
  // sampling() is not asked here: while paused the tables must still forget the address, or its
  // old id would stick to whatever is placed there next.
  if (busy_) return;
  const uint64_t address = reinterpret_cast<uintptr_t>(p);
  const uint64_t* id = allocations_.find(address);
  if (!id) return;
  busy_ = true;
  const uint64_t allocationId = *id;
  if (sampling() && spaceFor(kHeaderBytes + kDeletionBody)) {
    writeHeader(now(), kDeletion, false);
    put64(cursor_, allocationId);
    put64(cursor_ + 8, size);
    cursor_ += kDeletionBody;
    ++count_;
  }
  // Looked up after spaceFor(), which may have cleared typedObjects_ and freed the buffer. The
  // record stays but its object address becomes 0, so it cannot be mistaken for a later object at
  // the same address.
  if (const uint64_t* place = typedObjects_.find(address)) {
    if (buffer_ && *place + 8 <= bufferSize_) put64(buffer_ + *place, 0);
    typedObjects_.remove(address);
  }
  allocations_.remove(address);
  busy_ = false;
}

String* VmSampler::lookupFrameLabel(const char* label) {
  if (!label) return nullptr;
  auto it = labelByName_.find(label);
  if (it == labelByName_.end()) return nullptr;
  // A due sample is taken before the caller gets the label, thus with the stack as it was until
  // now.
  if (sampleDue()) takePendingSamples();
  return it->second;
}

// Moves *cursor only on success; false means the end of the records, a record cut short or an
// unknown kind, and `out` may then be half filled.
bool VmSampler::readRecord(const uint8_t** cursor, SampleRecord* out) const {
  const uint8_t* p = *cursor;
  if (!buffer_ || p < buffer_ || p + kHeaderBytes > cursor_) return false;
  out->time = get64(p);
  out->kind = get32(p + 8);
  out->frames.clear();
  out->id = out->object = out->type = out->size = 0;
  p += kHeaderBytes;
  if (out->kind == kDeletion) {
    if (p + kDeletionBody > cursor_) return false;
    out->id = get64(p);
    out->size = get64(p + 8);
    *cursor = p + kDeletionBody;
    return true;
  }
  const uint32_t depth = get32(*cursor + 12);
  // Divided rather than multiplied: with 100 bytes left at most 3 frames fit, and no depth can
  // overflow the test.
  if (size_t(cursor_ - p) / kFrameBytes < depth) return false;
  for (uint32_t i = 0; i < depth; ++i, p += kFrameBytes) {
    SampleRecord::Frame f;
    f.method = get64(p);
    f.line = get32(p + 8);
    f.name = get64(p + 16);
    f.file = get64(p + 24);
    out->frames.push_back(f);
  }
  if (out->kind == kAllocation || out->kind == kTypedAllocation) {
    if (p + kAllocationBody > cursor_) return false;
    out->id = get64(p);
    out->object = get64(p + 8);
    out->type = get64(p + 16);
    out->size = get64(p + 24);
    p += kAllocationBody;
  } else if (out->kind != kCpuSample) {
    return false;
  }
  *cursor = p;
  return true;
}

}  // namespace qz::diagnostics
