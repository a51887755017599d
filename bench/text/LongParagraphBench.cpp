// One pasted paragraph of 100,000 units placed into lines in a 600-pixel
// word-wrapping field of one device font (DejaVu Sans, 12 pixels): seeded
// words from SWF 8 on and below it, and one unbroken run below SWF 7. Each
// step puts the whole paragraph back into one line and places it; the peer
// places it with the passes as they were before they kept the rest of the
// paragraph between lines (the line placement test's reference). Both must
// give the same lines before timing. Ratios (now / before; below 1 is
// faster) are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RunTimesReporter.h"
#include "support/text/LinePlacementReference.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/FontCache.h"

namespace {

using namespace qz;

constexpr int32_t kUnits = 100000;
constexpr int32_t kWidth = 600;  // pixels

void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t heapSwitch(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }
EngineAllocator gHeap{&heapAllocate, &heapReallocate, &heapRelease, &heapSwitch, nullptr};

// 100,000 units: words of 1 to 9 letters and spaces, or one unbroken run of letters.
std::u16string paragraph(bool words) {
  std::mt19937 random(2027);
  std::u16string text;
  while (text.size() < size_t(kUnits)) {
    const int letters = words ? 1 + int(random() % 9) : kUnits;
    for (int i = 0; i < letters && text.size() < size_t(kUnits); ++i) text.push_back(char16_t('a' + random() % 26));
    if (text.size() < size_t(kUnits)) text.push_back(u' ');
  }
  return text;
}

struct LongParagraph {
  EngineStatus status = 0;
  DeviceTextServices services;
  TextFieldCore field;
  std::vector<CharRecord> records;
  LongParagraph(int32_t version, bool words) {
    services.engineFonts = FontCache::create(&gHeap, &status);
    field.swfVersion = version;
    field.flags = TextFieldCore::kMultiline | TextFieldCore::kReadOnly;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, version);
    field.setLayoutRect(SRECT{0, kWidth, 0, 1 << 20});
    field.replaceAllUnits(paragraph(words));
    for (const auto& line : field.lines) records.insert(records.end(), line->chars.begin(), line->chars.end());
    field.flags |= TextFieldCore::kWordWrap;
  }
  // The paragraph back in one line, as a paste leaves it, and placed; the number of lines.
  int32_t place(bool before) {
    field.removeLines(0, field.lineCount() - 1);
    field.insertLine(0)->insert(0, records.data(), int32_t(records.size()));
    if (before) test::placement_reference::relayoutFrom(field, 0, 0);
    else field.relayoutFrom(0, 0);
    return field.lineCount();
  }
  std::vector<int32_t> counts() const {
    std::vector<int32_t> out;
    for (const auto& line : field.lines) out.push_back(line->count());
    return out;
  }
  // Both passes cut the paragraph at the same places.
  bool agree() {
    place(true);
    const std::vector<int32_t> was = counts();
    place(false);
    const bool same = was == counts() && was.size() > 100;
    if (!same) std::fprintf(stderr, "the lines differ: %zu before, %zu now\n", was.size(), counts().size());
    return same;
  }
};

LongParagraph& scene(int32_t version, bool words) {
  static LongParagraph words10(10, true), words7(7, true), unbroken6(6, false);
  return !words ? unbroken6 : version >= 8 ? words10 : words7;
}

void placeParagraph(benchmark::State& state, int32_t version, bool words, bool before) {
  LongParagraph& s = scene(version, words);
  if (!s.agree()) {
    state.SkipWithError("the lines differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.place(before));
}

void BM_Words10Now(benchmark::State& state) { placeParagraph(state, 10, true, false); }
void BM_Words10Before(benchmark::State& state) { placeParagraph(state, 10, true, true); }
void BM_Words7Now(benchmark::State& state) { placeParagraph(state, 7, true, false); }
void BM_Words7Before(benchmark::State& state) { placeParagraph(state, 7, true, true); }
void BM_Unbroken6Now(benchmark::State& state) { placeParagraph(state, 6, false, false); }
void BM_Unbroken6Before(benchmark::State& state) { placeParagraph(state, 6, false, true); }
BENCHMARK(BM_Words10Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words10Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words7Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words7Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unbroken6Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unbroken6Before)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* scene : {"Words10", "Words7", "Unbroken6"}) {
    const double now = reporter.time(std::string("BM_") + scene + "Now");
    const double before = reporter.time(std::string("BM_") + scene + "Before");
    if (now > 0 && before > 0) std::printf("%s, now / before: %.4f\n", scene, now / before);
  }
  benchmark::Shutdown();
  return 0;
}
