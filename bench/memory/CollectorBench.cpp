// Scene "churn": a live set of about three million small pointer-free objects
// of mixed sizes (a few hundred MB) held in 1920-byte slot chunks, then ten
// million allocations that each replace a random live object, so most
// allocations become garbage. The same seeded sequence runs on the collector,
// on malloc/free and on the Boehm collector. The collector runs twice: with
// the default load table, and with a load of 1.5 at every heap size, close to
// the growth the Boehm collector allows between collections by default.
// Printed at the end: throughput ratios, and the collector's incremental
// slice pauses (median, maximum) and longest final mark-and-sweep pause.
//
// Figures of 2026-12-16 (Release, 8 cores shared with a load average near 60,
// so wall times are inflated several times): collector 0.32-0.66 M allocs/s,
// malloc 2.3-3.9 M/s, Boehm 1.8-4.4 M/s; collector/Boehm 0.06-0.24. Slices
// (fixed 1 ms) median 3.6-5.7 ms, max 75-670 ms; final mark and sweep up to
// 1.3 s. Marking dominates (the slot lookup's cache misses), and the load
// table's 1.125 above 300 MB makes many cycles.
//
// Later the same day (Release, load average near 13), default loads: before
// slices read the clock inside scans, median 4.4 ms and max 81 ms, collector
// about 22 s; with the clock read every few hundred words, median 1.03-1.09 ms
// and max 1.1-2.7 ms; with header and mark-byte prefetch in the range scan,
// collector 6.0-6.3 s against 9.1-9.3 s (Boehm 3.4-3.9 s, malloc 2.1-2.4 s)
// and longest final mark+sweep 0.30-0.32 s against 0.58-0.76 s.
#include <benchmark/benchmark.h>
#include <gc/gc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"

namespace {

constexpr size_t kLive = 3'000'000;
constexpr size_t kChurn = 10'000'000;
constexpr size_t kChunkSlots = 240;  // 1920-byte slot chunks stay small objects
constexpr uint32_t kSeed = 20261216;

// The shared allocation sequence: sizes skewed small, replaced slot indexes.
struct Sequence {
  std::vector<uint16_t> sizes;
  std::vector<uint32_t> slots;
  Sequence() {
    std::mt19937 rng(kSeed);
    sizes.resize(kLive + kChurn);
    slots.resize(kChurn);
    for (auto& s : sizes) {
      uint32_t r = rng() % 100;
      s = static_cast<uint16_t>(r < 70 ? 16 + rng() % 48 : r < 95 ? 64 + rng() % 192 : 256 + rng() % 768);
    }
    for (auto& s : slots) s = static_cast<uint32_t>(rng() % kLive);
  }
};
const Sequence& sequence() {
  static Sequence s;
  return s;
}

struct Result {
  double seconds = 0;
  std::vector<uint64_t> slices;  // nanoseconds
  uint64_t maxFinal = 0;
  size_t peakBytes = 0;
  uint64_t cycles = 0;
};
Result gResults[4];

// --- Collector -------------------------------------------------------------

Result runCollectorWithLoad(double load) {
  const Sequence& seq = sequence();
  Result r;
  qz::PageHeapConfig hc = qz::PageHeapConfig::defaultsWithoutEnvironment();
  hc.initialSize = 4096;
  if (load > 0)
    for (double& l : hc.loadFactors) l = load;
  qz::PageHeap::create(hc);
  {
    qz::HeapEntry entry;
    qz::GCConfig config;
    config.fixedSlices = true;  // 1 ms slices
    auto gc = std::make_unique<qz::GC>(qz::PageHeap::instance(), config);
    qz::GCEnterScope scope(gc.get());
    size_t nChunks = (kLive + kChunkSlots - 1) / kChunkSlots;
    void** top = static_cast<void**>(gc->alloc(nChunks * sizeof(void*), qz::HoldsPointers));
    qz::CollectorRoot root(gc.get(), &top, sizeof top);
    for (size_t c = 0; c < nChunks; ++c)
      qz::GC::storePointer(gc.get(), top, &top[c], gc->alloc(kChunkSlots * sizeof(void*), qz::HoldsPointers));
    uint64_t slices = gc->stats().slices;
    uint64_t cycles = gc->stats().cycles;
    auto place = [&](size_t slot, size_t size, uint64_t id) {
      auto* o = static_cast<uint64_t*>(gc->alloc(size, 0));
      o[0] = id;
      void** chunk = static_cast<void**>(top[slot / kChunkSlots]);
      qz::GC::storePointer(gc.get(), chunk, &chunk[slot % kChunkSlots], o);
      if (gc->stats().slices != slices) {
        slices = gc->stats().slices;
        r.slices.push_back(gc->stats().lastSliceNanos);
      }
      if (gc->stats().cycles != cycles) {
        cycles = gc->stats().cycles;
        r.maxFinal = std::max(r.maxFinal, gc->stats().finalMarkNanos);
      }
    };
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kLive; ++i) place(i, seq.sizes[i], i);
    for (size_t i = 0; i < kChurn; ++i) place(seq.slots[i], seq.sizes[kLive + i], kLive + i);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakBytes = gc->bytesHeld();
    r.cycles = gc->stats().cycles;
    benchmark::DoNotOptimize(top);
  }
  qz::PageHeap::destroyGlobal();
  return r;
}

Result runCollector() { return runCollectorWithLoad(0); }
Result runCollectorMatched() { return runCollectorWithLoad(1.5); }

// --- malloc/free -----------------------------------------------------------

Result runMalloc() {
  const Sequence& seq = sequence();
  Result r;
  std::vector<void*> slots(kLive);
  auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kLive; ++i) {
    auto* o = static_cast<uint64_t*>(std::malloc(seq.sizes[i]));
    o[0] = i;
    slots[i] = o;
  }
  for (size_t i = 0; i < kChurn; ++i) {
    auto* o = static_cast<uint64_t*>(std::malloc(seq.sizes[kLive + i]));
    o[0] = kLive + i;
    std::free(slots[seq.slots[i]]);
    slots[seq.slots[i]] = o;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (void* p : slots) std::free(p);
  return r;
}

// --- Boehm -------------------------------------------------------------------

Result runBoehm() {
  const Sequence& seq = sequence();
  Result r;
  size_t nChunks = (kLive + kChunkSlots - 1) / kChunkSlots;
  static void** top;  // static data is a Boehm root
  top = static_cast<void**>(GC_MALLOC(nChunks * sizeof(void*)));
  for (size_t c = 0; c < nChunks; ++c) top[c] = GC_MALLOC(kChunkSlots * sizeof(void*));
  auto t0 = std::chrono::steady_clock::now();
  auto place = [&](size_t slot, size_t size, uint64_t id) {
    auto* o = static_cast<uint64_t*>(GC_MALLOC_ATOMIC(size));
    o[0] = id;
    static_cast<void**>(top[slot / kChunkSlots])[slot % kChunkSlots] = o;
  };
  for (size_t i = 0; i < kLive; ++i) place(i, seq.sizes[i], i);
  for (size_t i = 0; i < kChurn; ++i) place(seq.slots[i], seq.sizes[kLive + i], kLive + i);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakBytes = GC_get_heap_size();
  top = nullptr;
  return r;
}

void report(benchmark::State& state, int which, Result (*run)()) {
  run();  // untimed first run: warms the sequence and the allocators
  for (auto _ : state) {
    Result r = run();
    state.SetIterationTime(r.seconds);
    gResults[which] = r;
  }
  state.counters["allocs/s"] = benchmark::Counter(double(kLive + kChurn) / gResults[which].seconds);
}

void BM_Collector(benchmark::State& state) { report(state, 0, runCollector); }
void BM_Malloc(benchmark::State& state) { report(state, 1, runMalloc); }
void BM_Boehm(benchmark::State& state) { report(state, 2, runBoehm); }
void BM_CollectorLoad15(benchmark::State& state) { report(state, 3, runCollectorMatched); }

BENCHMARK(BM_Collector)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boehm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorLoad15)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printCollector(const char* name, const Result& c, const Result& m, const Result& b) {
  std::vector<uint64_t> s = c.slices;
  std::sort(s.begin(), s.end());
  double median = s.empty() ? 0 : s[s.size() / 2] / 1e6;
  double max = s.empty() ? 0 : s.back() / 1e6;
  std::printf("%s: throughput vs malloc %.2f, vs boehm %.2f; %llu cycles, %zu slices, median %.3f ms, max %.3f ms;"
              " longest final mark+sweep %.2f ms; held %.0f MB\n",
              name, m.seconds / c.seconds, b.seconds / c.seconds, (unsigned long long)c.cycles, s.size(), median, max,
              c.maxFinal / 1e6, c.peakBytes / 1048576.0);
}

void printSummary() {
  const Result& m = gResults[1];
  const Result& b = gResults[2];
  if (m.seconds <= 0 || b.seconds <= 0) return;
  std::printf("\nscene churn: %zu live + %zu churn allocations\n", kLive, kChurn);
  if (gResults[0].seconds > 0) printCollector("collector (default loads)", gResults[0], m, b);
  if (gResults[3].seconds > 0) printCollector("collector (load 1.5)", gResults[3], m, b);
  std::printf("boehm: heap %.0f MB\n", b.peakBytes / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  GC_INIT();
  qz::initMemorySystemGlobals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
