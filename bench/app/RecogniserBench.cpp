// The recogniser on one core: a message of six areas (a six-digit number of
// the held-out writing) read from area list to answer, one area alone, and
// the writers' letters and mixes (each message of those sets in turn), which
// come near the letters' templates and are looked at twice.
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
  std::vector<std::vector<Area>> letters, mixes;
  bool ok = false;
};

std::vector<std::vector<Area>> messagesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<Area>> messages;
  if (!readMessages(text, messages, nullptr)) messages.clear();
  return messages;
}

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
    s.letters = messagesOf(QZ_WRITERS_DIR "/letters.json");
    s.mixes = messagesOf(QZ_WRITERS_DIR "/mixes.json");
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

// Each message of a set in turn, one per iteration.
void recogniseEach(benchmark::State& state, const std::vector<std::vector<Area>>& set) {
  Scene& s = scene();
  if (!s.ok || set.empty()) {
    state.SkipWithError("no model or no writers' held-out writing");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.recogniser.recognise(set[i]));
    i = (i + 1) % set.size();
  }
}
void BM_RecogniseALetter(benchmark::State& state) { recogniseEach(state, scene().letters); }
BENCHMARK(BM_RecogniseALetter)->Unit(benchmark::kMicrosecond);
void BM_RecogniseAMix(benchmark::State& state) { recogniseEach(state, scene().mixes); }
BENCHMARK(BM_RecogniseAMix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
