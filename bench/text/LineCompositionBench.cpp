// Laying out paragraphs into lines at a fixed width: the text engine
// (break analysis, paragraph analysis, shaping, then line composition line
// after line) against Pango laying out the same text in the same font, size
// and width. One scene from a fixed seed: "mixed" (paragraphs of English
// and Hebrew words with digits and punctuation, DejaVu Sans 16 px, 300 px
// lines, about 10,000 lines in all). Both sides start from the text and
// keep their default kerning and ligatures. Before timing, the line counts
// of both and where each line starts are compared and a difference over 2%
// ends the program; the composition alone is timed as a third figure.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "EngineFontFile.h"
#include "MixedScene.h"


namespace qz::textengine {
namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
using textbench::kSizePx;
using textbench::kWidthPx;
using textbench::Reference;

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t noSwitches(EngineAllocator*, int32_t) { return 0; }
EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, noSwitches, nullptr};

struct Font : textbench::EngineFontFile {
  Font() : EngineFontFile(&gAllocator, kFontPath, 1) {}
};

Font& theFont() {
  static Font font;
  return font;
}

LinePolicy* thePolicy() {
  static LinePolicy* policy = [] {
    uint32_t error = 0;
    return makeSpaceLinePolicy(&gAllocator, &error, 0, SpaceJustifierSettings{});
  }();
  return policy;
}

// The run as the natives prepare it: text, break and paragraph analysis, shaping.
GlyphRun* shapedRun(const std::u16string& text) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&gAllocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), decodeUtf16, 0);
  EngineFont* font = theFont().font;
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = kSizePx * 2048;
  }
  analyzeBreaks(run, 0, run->count, thePolicy());
  analyseParagraphs(run, 0, run->count);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  return run;
}

// With `starts`, also the UTF-16 index where each line begins (untimed).
int32_t composeAll(GlyphRun* run, std::vector<int32_t>* starts = nullptr) {
  int32_t lines = 0;
  for (int32_t start = 0; start < run->count; ++lines) {
    if (starts) starts->push_back(int32_t(run->charMap[start].position & GlyphBits::kCharIndexMask));
    LineBreakResult r;
    fillLine(run, start, run->count, kWidthPx * 2048, 1, 0, thePolicy(), nullptr, nullptr, nullptr, &r);
    if (r.nextStart <= start) break;
    start = r.nextStart;
  }
  return lines;
}

int64_t oursOnce(const std::vector<std::u16string>& texts, std::vector<std::vector<int32_t>>* starts = nullptr) {
  int64_t lines = 0;
  for (const std::u16string& t : texts) {
    GlyphRun* run = shapedRun(t);
    lines += composeAll(run, starts ? &starts->emplace_back() : nullptr);
    GlyphRun::destroy(run);
  }
  return lines;
}



void oursBench(benchmark::State& state, const std::vector<std::u16string>* texts) {
  oursOnce(*texts);  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(oursOnce(*texts));
}

// Composition alone, over runs shaped once.
void composeBench(benchmark::State& state, const std::vector<std::u16string>* texts) {
  std::vector<GlyphRun*> runs;
  for (const std::u16string& t : *texts) runs.push_back(shapedRun(t));
  for (GlyphRun* run : runs) composeAll(run);  // warm-up, untimed
  for (auto _ : state) {
    int64_t lines = 0;
    for (GlyphRun* run : runs) lines += composeAll(run);
    benchmark::DoNotOptimize(lines);
  }
  for (GlyphRun* run : runs) GlyphRun::destroy(run);
}

#if QZ_HAVE_PANGO
void referenceBench(benchmark::State& state, Reference* reference) {
  reference->layOut();  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(reference->layOut());
}
#endif

}  // namespace
}  // namespace qz::textengine

int main(int argc, char** argv) {
  using namespace qz::textengine;
  if (theFont().font == nullptr) {
    std::fprintf(stderr, "no %s\n", kFontPath);
    return 0;
  }
  static const std::vector<std::u16string> texts = qz::textbench::paragraphs();
  const int64_t ours = oursOnce(texts);
#if QZ_HAVE_PANGO
  static Reference reference(texts);
  if (!qz::textbench::lineCountsAgree("engine", ours, reference.layOut())) return 1;
  std::vector<std::vector<int32_t>> starts;
  oursOnce(texts, &starts);
  if (!qz::textbench::lineStartsAgree(starts, reference.lineStarts())) return 1;
  benchmark::RegisterBenchmark("mixed/pango", referenceBench, &reference)->Unit(benchmark::kMillisecond);
#else
  std::printf("mixed: %lld lines (engine); Pango not available\n", static_cast<long long>(ours));
#endif
  benchmark::RegisterBenchmark("mixed/engine", oursBench, &texts)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mixed/engine_compose_only", composeBench, &texts)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
