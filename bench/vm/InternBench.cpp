// String interning: entering N distinct property-like names into a fresh
// core's intern table, and finding them again, against a
// std::unordered_set<std::u16string> doing insert and find of the same texts
// in the same run. The texts come from one seeded generator, rewound for
// every scene. Before timing, both tables must hold every text once and
// find it again (ours: one string per text, with its characters).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace {

constexpr int kNames = 20000;

// Names like those of scripts: a few letters, sometimes a digit suffix.
const std::vector<std::string>& sceneTexts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 rng(20261216);
    std::unordered_set<std::string> seen;
    std::vector<std::string> v;
    while (v.size() < kNames) {
      std::string t;
      const int n = 3 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + rng() % 26));
      if (rng() % 4 == 0) t += std::to_string(rng() % 1000);
      if (seen.insert(t).second) v.push_back(t);
    }
    return v;
  }();
  return texts;
}

const std::vector<std::u16string>& sceneTexts16() {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> v;
    for (const std::string& t : sceneTexts()) v.emplace_back(t.begin(), t.end());
    return v;
  }();
  return texts;
}

// NOTE: until the core makes its string tables and sweeps them itself, the
// benchmark's core does (a second sweep pass per collection is harmless).
class BenchCore : public qz::VmCore {
 public:
  explicit BenchCore(qz::GC* gc) : VmCore(gc, 0), sweeper_(gc, this) {
    if (!emptyStr) {
      initStringTables();
      ownTables_ = true;
    }
  }
  ~BenchCore() override {
    if (ownTables_) destroyStringTables();
  }
  qz::Toplevel* makeToplevel(qz::LoadedAbc*) override { return nullptr; }
  int32_t embeddingApiVersion() override { return 0; }
  [[noreturn]] void interrupt(qz::MethodEnv*, int32_t) override { std::abort(); }
  [[noreturn]] void stackOverflow(qz::MethodEnv*) override { std::abort(); }

 private:
  struct Sweeper : qz::GCEventListener {
    Sweeper(qz::GC* gc, qz::VmCore* core) : GCEventListener(gc), core(core) {}
    void presweep() override { core->sweepStringTables(); }
    qz::VmCore* core;
  };
  Sweeper sweeper_;
  bool ownTables_ = false;
};

// One page heap, GC and core for the whole program.
struct World {
  World() {
    qz::initMemorySystemGlobals();
    qz::PageHeapConfig hc = qz::PageHeapConfig::defaultsWithoutEnvironment();
    hc.initialSize = 4096;
    qz::PageHeap::create(hc);
    entry = std::make_unique<qz::HeapEntry>();
    gc = std::make_unique<qz::GC>(qz::PageHeap::instance());
    scope = std::make_unique<qz::GCEnterScope>(gc.get());
  }
  std::unique_ptr<qz::HeapEntry> entry;
  std::unique_ptr<qz::GC> gc;
  std::unique_ptr<qz::GCEnterScope> scope;
};

World& world() {
  static World w;
  return w;
}

// Interning N new names into a fresh core (table growth included).
void BM_InternDistinct(benchmark::State& state) {
  const auto& texts = sceneTexts();
  qz::GC* gc = world().gc.get();
  for (auto _ : state) {
    state.PauseTiming();
    auto* core = new BenchCore(gc);
    state.ResumeTiming();
    for (const std::string& t : texts)
      benchmark::DoNotOptimize(core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())));
    state.PauseTiming();
    delete core;
    gc->collect();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

// Interning existing names again: by characters, and as new String objects
// (the form property access takes after a concatenation).
void BM_InternExistingChars(benchmark::State& state) {
  const auto& texts = sceneTexts();
  // The world first: a core's allocation comes before its constructor's arguments, and needs the memory system.
  qz::GC* gc = world().gc.get();
  auto* core = new BenchCore(gc);
  std::vector<qz::String*> keep;
  keep.reserve(texts.size());
  // The names stay alive as script objects would keep them (stack-like: reaps see it too).
  qz::CollectorRoot root(world().gc.get(), keep.data(), texts.size() * sizeof(void*), qz::CollectorRoot::kStackLike);
  for (const std::string& t : texts) keep.push_back(core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())));
  for (auto _ : state)
    for (const std::string& t : texts)
      benchmark::DoNotOptimize(core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())));
  state.SetItemsProcessed(state.iterations() * kNames);
  benchmark::DoNotOptimize(keep.data());
  delete core;
}

void BM_InternExistingString(benchmark::State& state) {
  const auto& texts = sceneTexts();
  qz::GC* gc = world().gc.get();
  auto* core = new BenchCore(gc);
  std::vector<qz::String*> keep, probes;
  keep.reserve(texts.size());
  probes.reserve(texts.size());
  qz::CollectorRoot keepRoot(world().gc.get(), keep.data(), texts.size() * sizeof(void*), qz::CollectorRoot::kStackLike);
  qz::CollectorRoot probeRoot(world().gc.get(), probes.data(), texts.size() * sizeof(void*),
                              qz::CollectorRoot::kStackLike);
  for (const std::string& t : texts) {
    keep.push_back(core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())));
    probes.push_back(qz::String::create(world().gc.get(), t.data(), static_cast<int32_t>(t.size()),
                                        qz::StringWidth::Bits8, true));
  }
  for (auto _ : state)
    for (qz::String* p : probes) benchmark::DoNotOptimize(core->uniqueString(p));
  state.SetItemsProcessed(state.iterations() * kNames);
  benchmark::DoNotOptimize(keep.data());
  delete core;
}

// The peer: a set of 16-bit strings, insert of new texts and find of existing ones.
void BM_UnorderedSetInsert(benchmark::State& state) {
  const auto& texts = sceneTexts16();
  for (auto _ : state) {
    auto* set = new std::unordered_set<std::u16string>;
    for (const std::u16string& t : texts) benchmark::DoNotOptimize(set->insert(t));
    // Freed untimed, as our core is.
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_UnorderedSetFind(benchmark::State& state) {
  const auto& texts = sceneTexts16();
  std::unordered_set<std::u16string> set(texts.begin(), texts.end());
  for (auto _ : state)
    for (const std::u16string& t : texts) benchmark::DoNotOptimize(set.find(t));
  state.SetItemsProcessed(state.iterations() * kNames);
}

BENCHMARK(BM_InternDistinct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedSetInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InternExistingChars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InternExistingString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedSetFind)->Unit(benchmark::kMicrosecond);

// Before timing: both tables hold each text once and find it again. Ours gives one string per distinct text, with
// that text's characters, and the same string for the text again, by characters and by a String of it; the set
// holds every text and finds each. False with a line when either does not.
bool tablesAgree() {
  const auto& texts = sceneTexts();
  qz::GC* gc = world().gc.get();
  auto* core = new BenchCore(gc);
  std::vector<qz::String*> keep;
  keep.reserve(texts.size());
  qz::CollectorRoot root(gc, keep.data(), texts.size() * sizeof(void*), qz::CollectorRoot::kStackLike);
  bool ours = true;
  for (const std::string& t : texts) keep.push_back(core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())));
  std::unordered_set<qz::String*> distinct(keep.begin(), keep.end());
  ours = distinct.size() == texts.size();
  for (size_t i = 0; ours && i < texts.size(); ++i) {
    const std::string& t = texts[i];
    qz::String* s = keep[i];
    ours = s->length() == int32_t(t.size());
    for (int32_t k = 0; ours && k < s->length(); ++k) ours = s->charCodeAt(k) == uint8_t(t[size_t(k)]);
    ours = ours && core->internLatin1Chars(t.data(), static_cast<int32_t>(t.size())) == s &&
           core->uniqueString(qz::String::create(gc, t.data(), static_cast<int32_t>(t.size()), qz::StringWidth::Bits8,
                                                 true)) == s;
  }
  delete core;
  const auto& texts16 = sceneTexts16();
  std::unordered_set<std::u16string> set(texts16.begin(), texts16.end());
  bool peer = set.size() == texts16.size();
  for (const std::u16string& t : texts16) peer = peer && set.find(t) != set.end();
  std::printf("%zu distinct texts: our table %s, the set %s\n", texts.size(), ours ? "agrees" : "DIFFERS",
              peer ? "agrees" : "DIFFERS");
  if (!ours || !peer) std::printf("a table lost or doubled a text; nothing timed\n");
  return ours && peer;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!tablesAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
