// Bidi levels of mixed-direction paragraphs: the text engine's resolution
// against fribidi's, on the same paragraphs from one fixed seed. 2,000
// paragraphs of Latin, Hebrew and Arabic words, digits, brackets and
// punctuation, each ending in a letter; automatic paragraph direction. Both
// sides start from code points and look the classes up themselves: ours
// over glyph runs filled once before timing, fribidi over UTF-32 arrays
// (class lookup, brackets, levels). Before timing, every level of every
// paragraph is compared (explicit formatting characters aside) and a
// difference stops the program. After the table: the ratio ours / fribidi.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"

#if QZ_HAVE_FRIBIDI
#include <fribidi.h>
#endif

namespace qz::textengine {
namespace {

void* benchAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* benchReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void benchRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t benchSwitch(EngineAllocator*, int32_t) { return 0; }
EngineAllocator gBenchAllocator{benchAllocate, benchReallocate, benchRelease, benchSwitch, nullptr};

std::vector<std::vector<uint32_t>> makeParagraphs() {
  std::mt19937 random(59);
  const std::vector<std::vector<uint32_t>> words = {
      {'t', 'h', 'e'}, {'w', 'o', 'r', 'l', 'd'}, {0x5E9, 0x5DC, 0x5D5, 0x5DD}, {0x5D0, 0x5D1}, {0x627, 0x644, 0x639, 0x631, 0x628},
      {0x643, 0x62A, 0x627, 0x628}, {'1', '2', '3'}, {'4', '.', '5'}, {'(', 'a', ')'}, {'[', 0x5D2, ']'}, {'-', '-'},
      {0x661, 0x662}, {'$', '9'}, {'!'}, {'"', 'q', '"'}};
  std::vector<std::vector<uint32_t>> paragraphs;
  for (int p = 0; p < 2000; ++p) {
    std::vector<uint32_t> text;
    size_t target = 40 + random() % 80;
    while (text.size() < target) {
      const auto& word = words[random() % words.size()];
      text.insert(text.end(), word.begin(), word.end());
      text.push_back(' ');
    }
    text.back() = (random() % 2) ? 'z' : 0x5EA;  // end in a letter: no trailing white space
    paragraphs.push_back(text);
  }
  return paragraphs;
}

std::vector<GlyphRun*> makeRuns(const std::vector<std::vector<uint32_t>>& paragraphs) {
  std::vector<GlyphRun*> runs;
  for (const auto& p : paragraphs) {
    std::vector<uint16_t> units(p.begin(), p.end());  // all within the BMP
    uint32_t error = 0;
    GlyphRun* run = GlyphRun::create(&gBenchAllocator, &error, -1);
    GlyphRun::appendText(run, units.data(), 0, static_cast<int32_t>(units.size()), decodeUtf16, 0);
    runs.push_back(run);
  }
  return runs;
}

void runOurs(benchmark::State& st, const std::vector<GlyphRun*>* runs) {
  for (auto _ : st)
    for (GlyphRun* run : *runs) {
      resolveBidiLevels(run, 0, run->count);
      benchmark::DoNotOptimize(run->entries[0].flags);
    }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(runs->size()));
}

#if QZ_HAVE_FRIBIDI
struct FribidiWork {
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
};

FriBidiLevel fribidiLevels(const std::vector<uint32_t>& p, FribidiWork& work) {
  auto n = static_cast<FriBidiStrIndex>(p.size());
  work.types.resize(p.size());
  work.brackets.resize(p.size());
  work.levels.resize(p.size());
  fribidi_get_bidi_types(p.data(), n, work.types.data());
  fribidi_get_bracket_types(p.data(), n, work.types.data(), work.brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  return fribidi_get_par_embedding_levels_ex(work.types.data(), work.brackets.data(), n, &direction,
                                             work.levels.data());
}

void runFribidi(benchmark::State& st, const std::vector<std::vector<uint32_t>>* paragraphs) {
  FribidiWork work;
  for (auto _ : st)
    for (const auto& p : *paragraphs) benchmark::DoNotOptimize(fribidiLevels(p, work));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(paragraphs->size()));
}

// Every level of every paragraph alike, or the program stops.
bool compareOnce(const std::vector<std::vector<uint32_t>>& paragraphs, const std::vector<GlyphRun*>& runs) {
  FribidiWork work;
  for (size_t k = 0; k < paragraphs.size(); ++k) {
    resolveBidiLevels(runs[k], 0, runs[k]->count);
    if (fribidiLevels(paragraphs[k], work) == 0) return false;
    for (size_t i = 0; i < paragraphs[k].size(); ++i)
      if (static_cast<int32_t>(entryLevel(runs[k], static_cast<int32_t>(i))) != work.levels[i]) {
        std::fprintf(stderr, "paragraph %zu differs at %zu: ours %u, fribidi %u\n", k, i,
                     entryLevel(runs[k], static_cast<int32_t>(i)), unsigned(work.levels[i]));
        return false;
      }
  }
  return true;
}
#endif

class BidiRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace qz::textengine

int main(int argc, char** argv) {
  using namespace qz::textengine;
  const auto paragraphs = makeParagraphs();
  const auto runs = makeRuns(paragraphs);
#if QZ_HAVE_FRIBIDI
  if (!compareOnce(paragraphs, runs)) return 1;
  benchmark::RegisterBenchmark("bidi/fribidi", runFribidi, &paragraphs)->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("bidi/ours", runOurs, &runs)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  BidiRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times.find("bidi/ours"), peer = reporter.times.find("bidi/fribidi");
  if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
    std::printf("\nours / fribidi (2,000 paragraphs): %.2f\n", ours->second / peer->second);
  for (GlyphRun* run : runs) GlyphRun::destroy(run);
  benchmark::Shutdown();
  return 0;
}
