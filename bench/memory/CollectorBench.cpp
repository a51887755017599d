// Scene "churn", at three live-heap sizes (about 100 MB, 500 MB and 2 GB): a
// live set of small pointer-free objects of mixed sizes held in 1920-byte slot
// chunks, then twice as many allocations again (--churn=N: N times as many),
// each replacing a random live object, so that most allocations become
// garbage at a steady rate. The same
// seeded sequence runs on the collector (default configuration and pacing), on
// malloc/free and on the peer collector.
//
// Fairness: every side runs cold, in a process of its own forked for the run
// (no warm-up anywhere, nothing grown by an earlier run), and is timed from
// its first allocation to its last. The peer collector marks with one thread
// (GC_MARKERS=1) as ours does. Each side reports a checksum of the objects
// left in the slots (each object's number weighed by its slot's), and the
// three must agree.
//
// Printed at the end, per size: seconds of each side, throughput ratios (the
// other side's time over ours, so above 1 means ours is faster), ns per
// allocation, and our collector's pauses: every step of collection work an
// allocation ran (start of marking, marking slices, the finish, sweeping)
// with its median, 99th percentile and maximum, and the longest pause of
// any kind, in wall time and in the thread's CPU time (on a loaded machine a
// step that loses the CPU to another process lasts a scheduler quantum or
// more in wall time, whatever its work). Memory of each side: the process's
// peak resident size over the run (less what it held before, the sequence),
// and the peak heap (ours: the collector's pages; the peer's: its heap with
// what it gave back); for ours, where the pages go right after the run's
// last sweep (the live heap the pacing plans from, the dead awaiting their
// lazy sweep, free slots, block headers and page ends, the mark-bit arrays
// and the page heap's own table outside them) and the growth the pacing
// allows until the next sweep. Then, for each larger size, how
// each side's CPU time grew from the smallest size's against the growth of
// the live data, and our CPU time over malloc's at both sizes.
//
// With --stalls, every side also times each of its allocation calls (with
// malloc, the allocation and the free it replaces), so that a stall outside
// the collector's own pauses (the heap growing, a peer's whole collection)
// shows too: the longest call and how many took over 2 ms. The clock reads
// cost every side alike; the throughput figures of such a run carry them.
//
// With --limit=MB, our collector's page heap has that hard limit (the other
// sides have none): a live size near it holds the heap at the limit, where a
// page the heap cannot give without passing it runs a free-memory request.
//
// Last, the machine's noise floor: a fixed computation of about the length of
// a slice, timed the same way (--control=N times, 0 for none).
//
//   bench_memory_CollectorBench [--sizes=100,500,2000] [--control=10000] [--stalls] [--churn=2] [--limit=MB]
//                               [benchmark flags]
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"

namespace {

constexpr size_t kChunkSlots = 240;  // 1920-byte slot chunks stay small objects
constexpr uint32_t kSeed = 20261216;
size_t gChurnPerLive = 2;  // --churn


size_t drawSize(std::mt19937& rng) {
  uint32_t r = rng() % 100;
  return r < 70 ? 16 + rng() % 48 : r < 95 ? 64 + rng() % 192 : 256 + rng() % 768;
}

// The shared allocation sequence for a live heap of about `mb` megabytes.
struct Sequence {
  size_t live = 0;
  size_t churn = 0;
  std::vector<uint16_t> sizes;
  std::vector<uint32_t> slots;
  explicit Sequence(size_t mb) {
    std::mt19937 rng(kSeed);
    size_t target = mb << 20, bytes = 0;
    while (bytes < target) {
      sizes.push_back(static_cast<uint16_t>(drawSize(rng)));
      bytes += sizes.back();
    }
    live = sizes.size();
    churn = live * gChurnPerLive;
    for (size_t i = 0; i < churn; ++i) sizes.push_back(static_cast<uint16_t>(drawSize(rng)));
    slots.resize(churn);
    for (auto& s : slots) s = static_cast<uint32_t>(rng() % live);
  }
  size_t chunks() const { return (live + kChunkSlots - 1) / kChunkSlots; }
};

struct Result {
  double seconds = 0;
  double cpuSeconds = 0;  // the process's CPU time over the same stretch
  uint64_t allocations = 0;
  uint64_t checksum = 0;
  double heldMB = 0;
  double heapMB = 0;      // the side's heap at its peak (ours: the GC's pages; the peer's: its heap size)
  double residentMB = 0;  // the process's peak resident size over the run, less its size before the run
  // Ours: where the collector's memory goes right after the run's last
  // sweep, and the page heap's pages then (all, in use); the time its walks
  // took is not counted.
  double untimedSeconds = 0, untimedCpuSeconds = 0;
  qz::GCMemoryBreakdown breakdown;
  uint64_t heapPages = 0, heapPagesInUse = 0;
  uint64_t cycles = 0;
  uint64_t maxPause = 0;     // nanoseconds, any kind
  uint64_t maxPauseCpu = 0;  // the same in thread CPU time
  uint64_t maxFinish = 0;    // longest finish (final scan and sweep start)
  uint64_t maxCall = 0;      // --stalls: longest allocation call, nanoseconds
  uint64_t callsOver = 0;    // --stalls: calls over 2 ms
  uint64_t callsOverOutside = 0;  // --stalls, ours: of those, calls that ran no step of collection work
  uint64_t maxCallOutside = 0;    // --stalls, ours: the longest such call
  std::vector<uint64_t> pauses;     // every collection-work pause, nanoseconds
  std::vector<uint64_t> pausesCpu;  // the same in thread CPU time
  std::vector<uint8_t> kinds;       // the work each pause did (PauseKind)
};

// What a pause did, told from the collector's state before and after it.
enum PauseKind : uint8_t {
  kPreSweep, kMarkStart, kSlice, kFinishTry, kFinish, kSweepStep, kSweepEnd, kFull, kKinds
};
constexpr const char* kKindNames[kKinds] = {"sweep before marking", "start of marking", "marking slice",
                                            "finish that went back to slices", "finish", "sweep step",
                                            "last sweep step", "full collection"};

// Resident kilobytes of this process: now ("VmRSS") or at the peak ("VmHWM").
double residentKB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::strtod(line + n + 1, nullptr);
  std::fclose(f);
  return kb;
}

double cpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall and CPU time of one side's timed stretch.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
  double cpu0 = cpuNow();
  void stop(Result& r) const {
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() - r.untimedSeconds;
    r.cpuSeconds = cpuNow() - cpu0 - r.untimedCpuSeconds;
  }
};

bool gStalls = false;
size_t gLimitMB = 0;  // --limit: our collector's page heap has this hard limit

// Runs one allocation call, timed with --stalls.
template <class F> inline void* timedCall(Result& r, F&& call) {
  if (!gStalls) return call();
  auto t0 = std::chrono::steady_clock::now();
  void* p = call();
  auto took = uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  r.maxCall = std::max(r.maxCall, took);
  r.callsOver += took > 2000000;
  return p;
}

// --- Collector -------------------------------------------------------------

Result runCollector(const Sequence& seq) {
  Result r;
  qz::PageHeapConfig hc = qz::PageHeapConfig::defaultsWithoutEnvironment();
  hc.initialSize = 4096;
  if (gLimitMB) hc.hardLimit = gLimitMB * 256;
  qz::PageHeap::create(hc);
  {
    qz::HeapEntry entry;
    auto gc = std::make_unique<qz::GC>(qz::PageHeap::instance(), qz::GCConfig::defaults());
    qz::GCEnterScope scope(gc.get());
    void** top = nullptr;
    qz::CollectorRoot root(gc.get(), &top, sizeof top);
    uint64_t pauses = gc->stats().pauses;
    uint64_t cycles = gc->stats().cycles;
    uint64_t collections = qz::gcCollectionsForTesting(gc.get());
    r.pauses.reserve(1 << 16);
    r.pausesCpu.reserve(1 << 16);
    r.kinds.reserve(1 << 16);
    bool wasMarking = false, wasSweeping = false;
    uint64_t retries = 0;
    auto noteWork = [&] {
      if (gc->stats().pauses == pauses) {
        wasMarking = gc->isMarking();
        wasSweeping = gc->isSweeping();
        return;
      }
      pauses = gc->stats().pauses;
      PauseKind kind = qz::gcCollectionsForTesting(gc.get()) != collections ? kFull
                       : wasSweeping                                        ? (gc->isSweeping() ? kSweepStep : kSweepEnd)
                       : !wasMarking                                      ? (gc->isMarking() ? kMarkStart : kPreSweep)
                       : gc->isSweeping() || gc->stats().cycles != cycles ? kFinish
                       : gc->stats().finishRetries != retries             ? kFinishTry
                                                                          : kSlice;
      retries = gc->stats().finishRetries;
      collections = qz::gcCollectionsForTesting(gc.get());
      wasMarking = gc->isMarking();
      wasSweeping = gc->isSweeping();
      r.kinds.push_back(kind);
      r.pauses.push_back(gc->stats().lastPauseNanos);
      r.pausesCpu.push_back(gc->stats().lastPauseCpuNanos);
      if (gc->stats().cycles != cycles) {
        cycles = gc->stats().cycles;
        r.maxFinish = std::max(r.maxFinish, gc->stats().finalMarkNanos);
        // Where the memory goes right after this sweep; the walk is not timed.
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuNow();
        r.breakdown = qz::gcMemoryBreakdownForTesting(gc.get());
        r.heapPages = qz::PageHeap::instance()->heapSize();
        r.heapPagesInUse = qz::PageHeap::instance()->pagesInUse();
        r.untimedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.untimedCpuSeconds += cpuNow() - c0;
      }
    };
    auto place = [&](size_t slot, size_t size, uint64_t id) {
      uint64_t before = r.callsOver, maxBefore = r.maxCall, pausesBefore = gc->stats().pauses;
      auto* o = static_cast<uint64_t*>(timedCall(r, [&] { return gc->alloc(size, 0); }));
      // A long call that ran no collector step stalled elsewhere (the heap
      // growing, the lazy sweep of a block, the machine).
      if (r.callsOver != before && gc->stats().pauses == pausesBefore) {
        ++r.callsOverOutside;
        r.maxCallOutside = std::max(r.maxCallOutside, r.maxCall > maxBefore ? r.maxCall : uint64_t{0});
      }
      o[0] = id;
      void** chunk = static_cast<void**>(top[slot / kChunkSlots]);
      qz::GC::storePointer(gc.get(), chunk, &chunk[slot % kChunkSlots], o);
      noteWork();
    };
    Stopwatch watch;
    top = static_cast<void**>(gc->alloc(seq.chunks() * sizeof(void*), qz::HoldsPointers));
    for (size_t c = 0; c < seq.chunks(); ++c) {
      qz::GC::storePointer(gc.get(), top, &top[c], gc->alloc(kChunkSlots * sizeof(void*), qz::HoldsPointers));
      noteWork();
    }
    for (size_t i = 0; i < seq.live; ++i) place(i, seq.sizes[i], i);
    for (size_t i = 0; i < seq.churn; ++i) place(seq.slots[i], seq.sizes[seq.live + i], seq.live + i);
    watch.stop(r);
    for (size_t i = 0; i < seq.live; ++i)
      r.checksum += *static_cast<uint64_t*>(static_cast<void**>(top[i / kChunkSlots])[i % kChunkSlots]) * (i + 1);
    r.heldMB = gc->bytesHeld() / 1048576.0;

    r.heapMB = qz::gcPeakPagesHeldForTesting(gc.get()) * 4096 / 1048576.0;
    r.cycles = gc->stats().cycles;
    r.maxPause = gc->stats().maxPauseNanos;
    r.maxPauseCpu = gc->stats().maxPauseCpuNanos;
    benchmark::DoNotOptimize(top);
  }
  qz::PageHeap::destroyGlobal();
  return r;
}

// --- malloc/free -----------------------------------------------------------

Result runMalloc(const Sequence& seq) {
  Result r;
  std::vector<void*> slots(seq.live);
  Stopwatch watch;
  for (size_t i = 0; i < seq.live; ++i) {
    auto* o = static_cast<uint64_t*>(timedCall(r, [&] { return std::malloc(seq.sizes[i]); }));
    o[0] = i;
    slots[i] = o;
  }
  for (size_t i = 0; i < seq.churn; ++i) {
    auto* o = static_cast<uint64_t*>(timedCall(r, [&] {
      void* p = std::malloc(seq.sizes[seq.live + i]);
      std::free(slots[seq.slots[i]]);
      return p;
    }));
    o[0] = seq.live + i;
    slots[seq.slots[i]] = o;
  }
  watch.stop(r);
  for (size_t i = 0; i < slots.size(); ++i) r.checksum += *static_cast<uint64_t*>(slots[i]) * (i + 1);
  for (void* p : slots) std::free(p);
  return r;
}

// --- The peer collector -------------------------------------------------------------------

Result runPeer(const Sequence& seq) {
  Result r;
  setenv("GC_MARKERS", "1", 1);
  GC_INIT();
  static void** top;  // static data is a root of the peer collector
  Stopwatch watch;
  top = static_cast<void**>(GC_MALLOC(seq.chunks() * sizeof(void*)));
  for (size_t c = 0; c < seq.chunks(); ++c) top[c] = GC_MALLOC(kChunkSlots * sizeof(void*));
  auto place = [&](size_t slot, size_t size, uint64_t id) {
    auto* o = static_cast<uint64_t*>(timedCall(r, [&] { return GC_MALLOC_ATOMIC(size); }));
    o[0] = id;
    static_cast<void**>(top[slot / kChunkSlots])[slot % kChunkSlots] = o;
  };
  for (size_t i = 0; i < seq.live; ++i) place(i, seq.sizes[i], i);
  for (size_t i = 0; i < seq.churn; ++i) place(seq.slots[i], seq.sizes[seq.live + i], seq.live + i);
  watch.stop(r);
  for (size_t i = 0; i < seq.live; ++i)
    r.checksum += *static_cast<uint64_t*>(static_cast<void**>(top[i / kChunkSlots])[i % kChunkSlots]) * (i + 1);
  r.heldMB = GC_get_heap_size() / 1048576.0;
  r.heapMB = (GC_get_heap_size() + GC_get_unmapped_bytes()) / 1048576.0;  // its heap with what it unmapped: the peak
  r.cycles = GC_get_gc_no();
  top = nullptr;
  return r;
}

// --- One cold process per run --------------------------------------------------

bool writeAll(int fd, const void* p, size_t n) {
  auto* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
bool readAll(int fd, void* p, size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t got = read(fd, c, n);
    if (got <= 0) return false;
    c += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Runs `run` in a forked child; false when the child failed.
bool runCold(Result (*run)(const Sequence&), size_t mb, Result* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    Sequence seq(mb);
    double before = residentKB("VmRSS");
    Result r = run(seq);
    r.residentMB = (residentKB("VmHWM") - before) / 1024;
    r.allocations = seq.live + seq.churn;
    uint64_t n = r.pauses.size();
    bool ok = writeAll(fds[1], &r.seconds, sizeof r.seconds) && writeAll(fds[1], &r.cpuSeconds, sizeof r.cpuSeconds) &&
              writeAll(fds[1], &r.allocations, sizeof r.allocations) && writeAll(fds[1], &r.checksum, sizeof r.checksum) &&
              writeAll(fds[1], &r.heldMB, sizeof r.heldMB) &&
              writeAll(fds[1], &r.heapMB, sizeof r.heapMB) && writeAll(fds[1], &r.residentMB, sizeof r.residentMB) &&
              writeAll(fds[1], &r.breakdown, sizeof r.breakdown) &&
              writeAll(fds[1], &r.heapPages, sizeof r.heapPages) &&
              writeAll(fds[1], &r.heapPagesInUse, sizeof r.heapPagesInUse) &&
              writeAll(fds[1], &r.cycles, sizeof r.cycles) &&
              writeAll(fds[1], &r.maxPause, sizeof r.maxPause) &&
              writeAll(fds[1], &r.maxPauseCpu, sizeof r.maxPauseCpu) &&
              writeAll(fds[1], &r.maxFinish, sizeof r.maxFinish) && writeAll(fds[1], &r.maxCall, sizeof r.maxCall) &&
              writeAll(fds[1], &r.callsOver, sizeof r.callsOver) &&
              writeAll(fds[1], &r.callsOverOutside, sizeof r.callsOverOutside) &&
              writeAll(fds[1], &r.maxCallOutside, sizeof r.maxCallOutside) && writeAll(fds[1], &n, sizeof n) &&
              writeAll(fds[1], r.pauses.data(), n * sizeof(uint64_t)) &&
              writeAll(fds[1], r.pausesCpu.data(), n * sizeof(uint64_t)) && writeAll(fds[1], r.kinds.data(), n);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  uint64_t n = 0;
  bool ok = readAll(fds[0], &out->seconds, sizeof out->seconds) &&
            readAll(fds[0], &out->cpuSeconds, sizeof out->cpuSeconds) &&
            readAll(fds[0], &out->allocations, sizeof out->allocations) &&
            readAll(fds[0], &out->checksum, sizeof out->checksum) &&
            readAll(fds[0], &out->heldMB, sizeof out->heldMB) &&
            readAll(fds[0], &out->heapMB, sizeof out->heapMB) &&
            readAll(fds[0], &out->residentMB, sizeof out->residentMB) &&
            readAll(fds[0], &out->breakdown, sizeof out->breakdown) &&
            readAll(fds[0], &out->heapPages, sizeof out->heapPages) &&
            readAll(fds[0], &out->heapPagesInUse, sizeof out->heapPagesInUse) &&
            readAll(fds[0], &out->cycles, sizeof out->cycles) &&
            readAll(fds[0], &out->maxPause, sizeof out->maxPause) &&
            readAll(fds[0], &out->maxPauseCpu, sizeof out->maxPauseCpu) &&
            readAll(fds[0], &out->maxFinish, sizeof out->maxFinish) &&
            readAll(fds[0], &out->maxCall, sizeof out->maxCall) &&
            readAll(fds[0], &out->callsOver, sizeof out->callsOver) &&
            readAll(fds[0], &out->callsOverOutside, sizeof out->callsOverOutside) &&
            readAll(fds[0], &out->maxCallOutside, sizeof out->maxCallOutside) && readAll(fds[0], &n, sizeof n);
  if (ok) {
    out->pauses.resize(n);
    out->pausesCpu.resize(n);
    out->kinds.resize(n);
    ok = readAll(fds[0], out->pauses.data(), n * sizeof(uint64_t)) &&
         readAll(fds[0], out->pausesCpu.data(), n * sizeof(uint64_t)) && readAll(fds[0], out->kinds.data(), n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Side { kOurs, kMalloc, kPeer, kSides };
constexpr Result (*kRuns[kSides])(const Sequence&) = {runCollector, runMalloc, runPeer};
constexpr const char* kNames[kSides] = {"collector", "malloc", "peer"};

std::vector<size_t> gSizes = {100, 500, 2000};
size_t gControlUnits = 10000;
Result gResults[8][kSides];
bool gHave[8][kSides] = {};

void BM_Churn(benchmark::State& state, Side side) {
  size_t index = static_cast<size_t>(state.range(0));
  size_t mb = gSizes[index];
  for (auto _ : state) {
    Result r;
    if (!runCold(kRuns[side], mb, &r)) {
      state.SkipWithError("the run's process failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    gResults[index][side] = r;
    gHave[index][side] = true;
  }
  const Result& r = gResults[index][side];
  state.counters["allocs/s"] = benchmark::Counter(double(r.allocations) / r.seconds);
}

// The machine's own noise: a fixed computation of about half a millisecond,
// timed like a pause, many times over. On a loaded machine (or a virtual one
// whose host takes the CPU away unseen, which shows in thread CPU time too)
// some of these last far longer than their work; pauses of the collector
// that exceed 2 ms about as often as these do are the machine, not the work.
struct Control {
  std::vector<uint64_t> wall, cpu;
};
Control gControl;

uint64_t threadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void runControl(size_t units) {
  constexpr int kSteps = 200000;  // a dependent chain: no shortcut, same work every time
  uint64_t x = kSeed, first = 0;
  gControl.wall.reserve(units);
  gControl.cpu.reserve(units);
  for (size_t u = 0; u < units; ++u) {
    auto w0 = std::chrono::steady_clock::now();
    uint64_t c0 = threadCpuNanos();
    uint64_t v = x;
    for (int i = 0; i < kSteps; ++i) v = (v * 6364136223846793005ull + 1442695040888963407ull) ^ (v >> 29);
    benchmark::DoNotOptimize(v);
    uint64_t c1 = threadCpuNanos();
    gControl.wall.push_back(
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - w0).count()));
    gControl.cpu.push_back(c1 - c0);
    if (u == 0) first = v;
    else if (v != first) std::abort();  // the same work each time
  }
}

double percentile(const std::vector<uint64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(p * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)] / 1e6;
}

int printSummary() {
  int status = 0;
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("\nscene churn (%zu replacing allocations per live object), load average %.1f\n", gChurnPerLive,
              load[0]);
  if (gLimitMB) std::printf("our page heap's hard limit %zu MB\n", gLimitMB);
  std::printf("%-8s %8s %8s %8s %8s %8s %8s %7s %7s %8s %8s %8s %8s %9s %8s\n", "live MB", "ours s", "malloc s",
              "peer s", "vs peer", "vs mallc", "ns/alloc", "cycles", "pauses", "median", "p99", "max ms",
              "finish", "held MB", "peer MB");
  for (size_t i = 0; i < gSizes.size(); ++i) {
    if (!gHave[i][kOurs]) continue;
    const Result& c = gResults[i][kOurs];
    const Result& m = gResults[i][kMalloc];
    const Result& b = gResults[i][kPeer];
    for (int s = 1; s < kSides; ++s)
      if (gHave[i][s] && gResults[i][s].checksum != c.checksum) {
        std::printf("checksum of %s differs at %zu MB: %llu against %llu\n", kNames[s], gSizes[i],
                    (unsigned long long)gResults[i][s].checksum, (unsigned long long)c.checksum);
        status = 1;
      }
    std::vector<uint64_t> p = c.pauses;
    std::sort(p.begin(), p.end());
    std::printf("%-8zu %8.2f %8.2f %8.2f %8.2f %8.2f %8.1f %7llu %7zu %8.3f %8.3f %8.3f %8.3f %9.0f %8.0f\n",
                gSizes[i], c.seconds, m.seconds, b.seconds, gHave[i][kPeer] ? b.seconds / c.seconds : 0.0,
                gHave[i][kMalloc] ? m.seconds / c.seconds : 0.0, c.seconds * 1e9 / double(c.allocations),
                (unsigned long long)c.cycles, p.size(), percentile(p, 0.5), percentile(p, 0.99),
                p.empty() ? 0.0 : p.back() / 1e6, c.maxFinish / 1e6, c.heldMB, b.heldMB);
    std::printf("         CPU seconds: ours %.2f, malloc %.2f, peer %.2f; vs peer %.2f, vs malloc %.2f\n", c.cpuSeconds,
                m.cpuSeconds, b.cpuSeconds, gHave[i][kPeer] ? b.cpuSeconds / c.cpuSeconds : 0.0,
                gHave[i][kMalloc] ? m.cpuSeconds / c.cpuSeconds : 0.0);
    const bool peer = gHave[i][kPeer] && b.residentMB > 0 && b.heapMB > 0;
    std::printf("         memory: peak resident over the run ours %.0f MB, malloc %.0f MB, peer %.0f MB, ours / peer"
                " %.2f; peak heap ours %.0f MB (pages), peer %.0f MB, ours / peer %.2f\n",
                c.residentMB, m.residentMB, b.residentMB, peer ? c.residentMB / b.residentMB : 0.0, c.heapMB,
                b.heapMB, peer ? c.heapMB / b.heapMB : 0.0);
    {
      // Ours right after the run's last sweep: the slots (the live heap the
      // pacing plans from, what died since and waits for its lazy sweep), the
      // rest of the blocks and what lies outside them; and the growth the
      // plan allows until the next sweep.
      const qz::GCMemoryBreakdown& d = c.breakdown;
      constexpr double kMB = 1048576.0;
      std::printf("         ours after a sweep, MB: pages %.0f (blocks %.0f, large %.0f) = slots %.0f (live %.0f,"
                  " dead awaiting the lazy sweep %.0f, other %.0f) + free slots %.0f + headers and page ends %.0f;"
                  " outside them bit arrays %.0f (%.0f pages), page heap %.0f (in use %.0f, its own %.0f);"
                  " load %.3f allows %.0f more\n",
                  d.pagesHeld * 4096 / kMB, d.blockPages * 4096 / kMB, d.largeBytes / kMB, d.slotBytes / kMB,
                  d.liveBytes / kMB, d.queuedDeadBytes / kMB,
                  (double(d.slotBytes) - d.liveBytes - double(d.queuedDeadBytes) + double(d.largeBytes)) / kMB,
                  d.freeSlotBytes / kMB, d.pageWasteBytes / kMB, d.bitArrayBytes / kMB, d.bitPoolPages * 4096 / kMB,
                  c.heapPages * 4096 / kMB, c.heapPagesInUse * 4096 / kMB,
                  (double(c.heapPagesInUse) - double(d.pagesHeld) - double(d.bitPoolPages)) * 4096 / kMB, d.loadFactor,
                  d.allowanceBytes / kMB);
    }
    std::vector<uint64_t> q = c.pausesCpu;
    std::sort(q.begin(), q.end());
    std::printf("         in thread CPU time: median %.3f, p99 %.3f, max %.3f ms; longest pause of any kind %.3f ms"
                " (%.3f ms CPU)\n",
                percentile(q, 0.5), percentile(q, 0.99), q.empty() ? 0.0 : q.back() / 1e6, c.maxPause / 1e6,
                c.maxPauseCpu / 1e6);
    // Descheduling shows as wall time well above CPU time; a work unit too
    // large shows in both.
    auto over2ms = [](const std::vector<uint64_t>& v) {
      return static_cast<size_t>(v.end() - std::upper_bound(v.begin(), v.end(), uint64_t{2000000}));
    };
    std::printf("         pauses over 2 ms: %zu in wall time, %zu in CPU time, of %zu\n", over2ms(p), over2ms(q),
                p.size());
    if (gStalls)
      std::printf("         longest allocation call: ours %.3f ms (%llu over 2 ms, %llu of them with no collector step,"
                  " the longest of those at least %.3f ms), malloc %.3f ms (%llu), peer %.3f ms (%llu)\n",
                  c.maxCall / 1e6, (unsigned long long)c.callsOver, (unsigned long long)c.callsOverOutside,
                  c.maxCallOutside / 1e6, m.maxCall / 1e6, (unsigned long long)m.callsOver, b.maxCall / 1e6,
                  (unsigned long long)b.callsOver);
    // By the work they did: where the long ones come from.
    for (int k = 0; k < kKinds; ++k) {
      size_t count = 0, over = 0, overCpu = 0;
      uint64_t longest = 0, longestCpu = 0;
      for (size_t j = 0; j < c.kinds.size(); ++j) {
        if (c.kinds[j] != k) continue;
        ++count;
        over += c.pauses[j] > 2000000;
        overCpu += c.pausesCpu[j] > 2000000;
        longest = std::max(longest, c.pauses[j]);
        longestCpu = std::max(longestCpu, c.pausesCpu[j]);
      }
      if (count)
        std::printf("           %-32s %7zu, max %7.3f ms (%7.3f CPU), over 2 ms %zu (%zu CPU)\n", kKindNames[k], count,
                    longest / 1e6, longestCpu / 1e6, over, overCpu);
    }
  }
  // How cost grows with the live heap: each side's CPU time against the
  // smallest size's, beside the growth of the live data (the allocations
  // grow with it), and our CPU time over malloc's (the same mutator work
  // without any collector) at both sizes.
  for (size_t i = 1; i < gSizes.size(); ++i) {
    if (!gHave[0][kOurs] || !gHave[i][kOurs]) continue;
    const Result* base = gResults[0];
    const Result* r = gResults[i];
    auto grown = [&](int s) { return gHave[0][s] && gHave[i][s] ? r[s].cpuSeconds / base[s].cpuSeconds : 0.0; };
    auto overMalloc = [&](size_t k) {
      return gHave[k][kMalloc] ? gResults[k][kOurs].cpuSeconds / gResults[k][kMalloc].cpuSeconds : 0.0;
    };
    std::printf("growth %zu MB over %zu MB: live data x%.2f; CPU time ours x%.2f, malloc x%.2f, peer x%.2f;"
                " ours over malloc's CPU time %.2f, against %.2f at %zu MB\n",
                gSizes[i], gSizes[0], double(r[kOurs].allocations) / double(base[kOurs].allocations), grown(kOurs),
                grown(kMalloc), grown(kPeer), overMalloc(i), overMalloc(0), gSizes[0]);
  }
  if (!gControl.wall.empty()) {
    std::vector<uint64_t> w = gControl.wall, q = gControl.cpu;
    std::sort(w.begin(), w.end());
    std::sort(q.begin(), q.end());
    auto over = [](const std::vector<uint64_t>& v) {
      return static_cast<size_t>(v.end() - std::upper_bound(v.begin(), v.end(), uint64_t{2000000}));
    };
    std::printf("machine noise, a fixed computation timed like a pause, %zu times: median %.3f, p99 %.3f, max %.3f ms;"
                " over 2 ms %zu in wall time, %zu in CPU time (CPU max %.3f ms)\n",
                w.size(), percentile(w, 0.5), percentile(w, 0.99), w.back() / 1e6, over(w), over(q), q.back() / 1e6);
  }
  return status;
}

void parseSizes(int* argc, char** argv) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      gSizes.clear();
      for (const char* p = argv[i] + 8; *p;) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end == p) break;
        if (v > 0) gSizes.push_back(v);
        p = *end == ',' ? end + 1 : end;
      }
      if (gSizes.size() > 8) gSizes.resize(8);
    } else if (std::strncmp(argv[i], "--churn=", 8) == 0) {
      gChurnPerLive = std::max<size_t>(1, std::strtoul(argv[i] + 8, nullptr, 10));
    } else if (std::strncmp(argv[i], "--limit=", 8) == 0) {
      gLimitMB = std::strtoul(argv[i] + 8, nullptr, 10);
    } else if (std::strcmp(argv[i], "--stalls") == 0) {
      gStalls = true;
    } else if (std::strncmp(argv[i], "--control=", 10) == 0) {
      gControlUnits = std::strtoul(argv[i] + 10, nullptr, 10);
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
}

}  // namespace

int main(int argc, char** argv) {
  qz::initMemorySystemGlobals();
  parseSizes(&argc, argv);
  for (size_t i = 0; i < gSizes.size(); ++i) {
    for (int s = 0; s < kSides; ++s) {
      char name[64];
      std::snprintf(name, sizeof name, "BM_Churn_%s/%zuMB", kNames[s], gSizes[i]);
      benchmark::RegisterBenchmark(name, BM_Churn, static_cast<Side>(s))
          ->Arg(static_cast<int64_t>(i))
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  runControl(gControlUnits);
  return printSummary();
}
