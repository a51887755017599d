// The recogniser on one core: a message of six areas (a six-digit number of
// the held-out writing) read from area list to answer, and one area alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/recogniser/MessageJson.h"
#include "app/recogniser/Recogniser.h"

namespace {

using namespace qz::recogniser;

struct Scene {
  Recogniser recogniser;
  std::vector<Area> sixAreas;
  bool ok = false;
};

Scene& scene() {
  static Scene s = [] {
    Scene s;
    std::ifstream model(defaultModelPath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(model)), {});
    std::ifstream in(QZ_HELDOUT_DIR "/whole.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::vector<Area>> messages;
    if (!s.recogniser.loadModel(bytes.data(), bytes.size()) || !readMessages(text, messages, nullptr)) return s;
    for (auto& m : messages) {
      if (m.size() == 6) {
        s.sixAreas = std::move(m);
        s.ok = true;
        break;
      }
    }
    return s;
  }();
  return s;
}

void BM_RecogniseSixAreas(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no model or no six-area message in the held-out writing");
    return;
  }
  benchmark::DoNotOptimize(s.recogniser.recognise(s.sixAreas));  // untimed first answer
  for (auto _ : state) benchmark::DoNotOptimize(s.recogniser.recognise(s.sixAreas));
}
BENCHMARK(BM_RecogniseSixAreas)->Unit(benchmark::kMicrosecond);

void BM_RecogniseOneArea(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no model or no six-area message in the held-out writing");
    return;
  }
  std::vector<Area> one(s.sixAreas.begin(), s.sixAreas.begin() + 1);
  benchmark::DoNotOptimize(s.recogniser.recognise(one));
  for (auto _ : state) benchmark::DoNotOptimize(s.recogniser.recognise(one));
}
BENCHMARK(BM_RecogniseOneArea)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
