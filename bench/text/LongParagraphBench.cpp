// One pasted paragraph of 100,000 units placed into lines in a 600-pixel
// word-wrapping field of one device font (DejaVu Sans, 12 pixels): seeded
// words from SWF 8 on and below it, and one unbroken run below SWF 7; one
// unbroken run of SWF 9 in a 6,000-pixel field (lines of about a thousand
// characters, each grown a character at a time); and 1,000 units of words
// of SWF 10 in a 5-pixel field, narrower than its average character. Each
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
constexpr int32_t kWideWidth = 6000, kNarrowWidth = 5, kNarrowUnits = 1000;

void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t heapSwitch(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }
EngineAllocator gHeap{&heapAllocate, &heapReallocate, &heapRelease, &heapSwitch, nullptr};

// `units` units: words of 1 to 9 letters and spaces, or one unbroken run of letters.
std::u16string paragraph(bool words, int32_t units) {
  std::mt19937 random(2027);
  std::u16string text;
  while (text.size() < size_t(units)) {
    const int letters = words ? 1 + int(random() % 9) : units;
    for (int i = 0; i < letters && text.size() < size_t(units); ++i) text.push_back(char16_t('a' + random() % 26));
    if (text.size() < size_t(units)) text.push_back(u' ');
  }
  return text;
}

struct LongParagraph {
  EngineStatus status = 0;
  DeviceTextServices services;
  TextFieldCore field;
  std::vector<CharRecord> records;
  LongParagraph(int32_t version, bool words, int32_t width = kWidth, int32_t units = kUnits) {
    services.engineFonts = FontCache::create(&gHeap, &status);
    field.swfVersion = version;
    field.flags = TextFieldCore::kMultiline | TextFieldCore::kReadOnly;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, version);
    field.setLayoutRect(SRECT{0, width, 0, 1 << 20});
    field.replaceAllUnits(paragraph(words, units));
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

enum class Scene { Words10, Words7, Unbroken6, WideUnbroken9, Narrow10 };

LongParagraph& scene(Scene which) {
  static LongParagraph words10(10, true), words7(7, true), unbroken6(6, false);
  static LongParagraph wideUnbroken9(9, false, kWideWidth), narrow10(10, true, kNarrowWidth, kNarrowUnits);
  switch (which) {
    case Scene::Words10: return words10;
    case Scene::Words7: return words7;
    case Scene::Unbroken6: return unbroken6;
    case Scene::WideUnbroken9: return wideUnbroken9;
    case Scene::Narrow10: return narrow10;
  }
  return words10;
}

void placeParagraph(benchmark::State& state, Scene which, bool before) {
  LongParagraph& s = scene(which);
  if (!s.agree()) {
    state.SkipWithError("the lines differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.place(before));
}

void BM_Words10Now(benchmark::State& state) { placeParagraph(state, Scene::Words10, false); }
void BM_Words10Before(benchmark::State& state) { placeParagraph(state, Scene::Words10, true); }
void BM_Words7Now(benchmark::State& state) { placeParagraph(state, Scene::Words7, false); }
void BM_Words7Before(benchmark::State& state) { placeParagraph(state, Scene::Words7, true); }
void BM_Unbroken6Now(benchmark::State& state) { placeParagraph(state, Scene::Unbroken6, false); }
void BM_Unbroken6Before(benchmark::State& state) { placeParagraph(state, Scene::Unbroken6, true); }
void BM_WideUnbroken9Now(benchmark::State& state) { placeParagraph(state, Scene::WideUnbroken9, false); }
void BM_WideUnbroken9Before(benchmark::State& state) { placeParagraph(state, Scene::WideUnbroken9, true); }
void BM_Narrow10Now(benchmark::State& state) { placeParagraph(state, Scene::Narrow10, false); }
void BM_Narrow10Before(benchmark::State& state) { placeParagraph(state, Scene::Narrow10, true); }
BENCHMARK(BM_Words10Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words10Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words7Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Words7Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unbroken6Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unbroken6Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WideUnbroken9Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WideUnbroken9Before)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Narrow10Now)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Narrow10Before)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* scene : {"Words10", "Words7", "Unbroken6", "WideUnbroken9", "Narrow10"}) {
    const double now = reporter.time(std::string("BM_") + scene + "Now");
    const double before = reporter.time(std::string("BM_") + scene + "Before");
    if (now > 0 && before > 0) std::printf("%s, now / before: %.4f\n", scene, now / before);
  }
  benchmark::Shutdown();
  return 0;
}
