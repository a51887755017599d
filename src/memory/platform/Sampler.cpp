/*
 * Keeps a locked table that pairs a collector with its sampler, and routes allocation and free
 * reports to the sampler of the calling thread's current collector. That collector comes from the
 * current EnterFrame, so a thread without a frame reports nothing. The atomic count follows the
 * table's size and changes under the same lock, which lets lookups return before locking while the
 * table is empty.
 */
#include "memory/platform/Sampler.h"

#include <mutex>
#include <vector>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/PlatformServices.h"

namespace qz {

std::atomic<int> Sampler::installedCount_{0};

namespace {

// The collector side keeps no field for its sampler: samplers are rare
// (profiling sessions), so a small table beats widening every collector.
struct SamplerEntry {
  const GC* gc;
  Sampler* sampler;
};

std::mutex& samplerTableLock() {
  static std::mutex lock;
  return lock;
}

std::vector<SamplerEntry>& samplerTable() {
  static std::vector<SamplerEntry> table;
  return table;
}

GC* currentCollector() {
  EnterFrame* frame = EnterFrame::current();
  return frame ? frame->gc() : nullptr;
}

}  // namespace

Sampler::~Sampler() = default;

void Sampler::recordNewObject(void*, uintptr_t) {}

void Sampler::recordSample() {}

void Sampler::notifyAllocSlow(const void* p, size_t size) {
  if (Sampler* s = currentMemorySampler()) s->recordAllocation(p, size);
}

void Sampler::notifyFreeSlow(const void* p, size_t size) {
  if (Sampler* s = currentMemorySampler()) s->recordFree(p, size);
}

void Sampler::takePendingSamples() {
  if (!sampling() || !sampleDue()) return;
  int32_t now = monotonicMillis();
  // The first batch counts as 1 because the clock starts at -1. Later, a last sample at 1000 and a
  // reading of 1005 give five recordSample calls; two readings in the same millisecond give 0,
  // raised to 1 below.
  int32_t elapsed = lastSampleMillis_ < 0 ? 1 : int32_t(uint32_t(now - lastSampleMillis_) & 0x7FFFFFFF);
  if (elapsed < 1) elapsed = 1;
  for (int32_t i = 0; i < elapsed; ++i) recordSample();
  lastSampleMillis_ = now;
  sampleDue_.store(false, std::memory_order_release);
}

Sampler* memorySamplerOf(const GC* gc) {
  if (!gc || !Sampler::anyInstalled()) return nullptr;
  // The mutex is not recursive, so a caller must not already hold the table lock.
  std::lock_guard<std::mutex> guard(samplerTableLock());
  for (const SamplerEntry& e : samplerTable())
    if (e.gc == gc) return e.sampler;
  return nullptr;
}

Sampler* currentMemorySampler() {
  if (!Sampler::anyInstalled()) return nullptr;
  return memorySamplerOf(currentCollector());
}

void setMemorySampler(Sampler* sampler) {
  GC* gc = currentCollector();
  if (!gc) return;
  std::lock_guard<std::mutex> guard(samplerTableLock());
  auto& table = samplerTable();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->gc != gc) continue;
    if (!sampler) {
      table.erase(it);
      Sampler::installedCount_.fetch_sub(1, std::memory_order_relaxed);
    }
    // An installed sampler is only ever replaced by clearing it first.
    return;
  }
  // Reached when the collector has no entry, so clearing twice leaves the count untouched.
  if (!sampler) return;
  table.push_back({gc, sampler});
  Sampler::installedCount_.fetch_add(1, std::memory_order_relaxed);
}

// Takes the collector as an argument, so it needs no current frame.
void forgetMemorySampler(const GC* gc) {
  if (!gc) return;
  std::lock_guard<std::mutex> guard(samplerTableLock());
  auto& table = samplerTable();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->gc == gc) {
      table.erase(it);
      Sampler::installedCount_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace qz
