// The peer-to-peer library's keyed and range containers against the
// standard ones on the same seeded work: an IntMap (skip list) against a
// std::map for 100,000 keys set, looked up and removed, and a RangeSet
// against a std::set for a million sequence numbers arriving in order with
// a gap every 97 (what a receiver acknowledges). The results are compared
// before anything is timed; a difference ends the program.
//
//   bench_net_RtmfpContainersBench [--benchmark_filter=...]
//
// This machine (15 cores shared, load about 24, optimised gcc build, pinned to
// one core, 2027-01-03): the IntMap 209 ms against std::map's 58.7 ms (3.56:
// an entry object per key and a virtual key look-up per step); the range set
// 14.8 ms against std::set's 60.4 ms (0.24: an in-order value widens the last
// range, no node). The ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/SortedSet.h"

namespace {

using namespace qz::net::rtmfp;

constexpr int kKeys = 100000;
constexpr uint64_t kSequence = 1000000;

class Value : public RefObject {
 public:
  explicit Value(uint64_t v) : v_(v) {}
  uint64_t v_;
};

const std::vector<uint64_t>& keys() {
  static std::vector<uint64_t> k = [] {
    std::mt19937_64 random(101);
    std::vector<uint64_t> out(kKeys);
    for (uint64_t& x : out) x = random();
    return out;
  }();
  return k;
}

// Set every key, look every key up, remove every other one: the sum of what
// the look-ups found and the count left.
std::pair<uint64_t, size_t> oursMap(const std::vector<Value*>& values) {
  IntMap map;
  for (size_t i = 0; i < values.size(); ++i) map.set(values[i], keys()[i]);
  uint64_t sum = 0;
  for (uint64_t k : keys()) {
    if (auto* v = static_cast<Value*>(map.get(k))) sum += v->v_;
  }
  for (size_t i = 0; i < values.size(); i += 2) map.remove(keys()[i]);
  return {sum, static_cast<size_t>(map.count())};
}

std::pair<uint64_t, size_t> peerMap(const std::vector<Value*>& values) {
  std::map<uint64_t, Value*> map;
  for (size_t i = 0; i < values.size(); ++i) map[keys()[i]] = values[i];
  uint64_t sum = 0;
  for (uint64_t k : keys()) {
    auto it = map.find(k);
    if (it != map.end()) sum += it->second->v_;
  }
  for (size_t i = 0; i < values.size(); i += 2) map.erase(keys()[i]);
  return {sum, map.size()};
}

std::pair<uint64_t, uint64_t> oursRanges() {
  RangeSet set;
  for (uint64_t v = 0; v < kSequence; ++v) {
    if (v % 97 != 96) set.addValue(v);
  }
  return {set.valueCount(), static_cast<uint64_t>(set.rangeCount())};
}

std::pair<uint64_t, uint64_t> peerRanges() {
  std::set<uint64_t> set;
  for (uint64_t v = 0; v < kSequence; ++v) {
    if (v % 97 != 96) set.insert(set.end(), v);
  }
  uint64_t runs = 0;
  uint64_t last = 0;
  bool first = true;
  for (uint64_t v : set) {
    if (first || v != last + 1) ++runs;
    last = v;
    first = false;
  }
  return {set.size(), runs};
}

std::vector<Value*>& values() {
  static std::vector<Value*> v = [] {
    std::vector<Value*> out;
    for (int i = 0; i < kKeys; ++i) out.push_back(new Value(static_cast<uint64_t>(i) * 3 + 1));
    return out;
  }();
  return v;
}

void BM_IntMapOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oursMap(values()));
}
void BM_IntMapStdMap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(peerMap(values()));
}
void BM_RangeSetInOrderOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oursRanges());
}
void BM_RangeSetInOrderStdSet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(peerRanges());
}

BENCHMARK(BM_IntMapOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntMapStdMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSetInOrderOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSetInOrderStdSet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both sides' results first (the untimed run of each).
  if (oursMap(values()) != peerMap(values())) {
    std::fprintf(stderr, "IntMap and std::map differ\n");
    return 1;
  }
  if (oursRanges() != peerRanges()) {
    std::fprintf(stderr, "RangeSet and std::set differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Pair {
    const char *name, *ours, *peer;
  };
  for (Pair p : {Pair{"IntMap / std::map", "BM_IntMapOurs", "BM_IntMapStdMap"},
                 Pair{"RangeSet in order / std::set", "BM_RangeSetInOrderOurs", "BM_RangeSetInOrderStdSet"}}) {
    const double ours = reporter.time(p.ours), peer = reporter.time(p.peer);
    if (ours > 0 && peer > 0)
      std::printf("%s: %.2f (CPU time %.2f)\n", p.name, ours / peer, reporter.cpuTime(p.ours) / reporter.cpuTime(p.peer));
  }
  benchmark::Shutdown();
  return 0;
}
