// What the glyph rendering benchmarks share: the scenes (a font's bytes and the glyphs to draw), the timed
// loops for ours and for the reference rasteriser, and the table of ratios (ours / reference) printed after
// the runs. Each program brings its own renderer type (constructed from a scene and a hinting flag, with
// ok(), status and render(glyphs, ppem)) and the fonts it reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "text/fonts/engine/EngineAllocator.h"

#if QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace qz::glyphbench {

inline void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
inline void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
inline void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
inline EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, nullptr, nullptr};

struct Scene {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> glyphs;
};

inline std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename Renderer>
void runOurs(benchmark::State& st, const Scene* scene, int ppem, bool hinted) {
  Renderer r(*scene, hinted);
  if (!r.ok()) {
    st.SkipWithError("font did not open");
    return;
  }
  r.render(scene->glyphs, ppem);  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(r.render(scene->glyphs, ppem));
  if (r.status != 0) st.SkipWithError("a glyph failed");
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(scene->glyphs.size()));
}

#if QZ_HAVE_FREETYPE
inline void runReference(benchmark::State& st, const Scene* scene, int ppem, bool hinted) {
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  if (FT_New_Memory_Face(library, scene->bytes.data(), FT_Long(scene->bytes.size()), 0, &face) != 0) {
    st.SkipWithError("font did not open");
    FT_Done_FreeType(library);
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  const FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | (hinted ? 0 : FT_LOAD_NO_HINTING);
  auto render = [&] {
    int64_t coverage = 0;
    for (uint32_t g : scene->glyphs) {
      if (FT_Load_Glyph(face, g, flags) == 0) coverage += int64_t(face->glyph->bitmap.width) * face->glyph->bitmap.rows;
    }
    return coverage;
  };
  render();
  for (auto _ : st) benchmark::DoNotOptimize(render());
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(scene->glyphs.size()));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
#endif

// Collects each run's time per glyph so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Every scene at 12, 24 and 72 pixels per em, unhinted and hinted, ours and the reference; then the ratios.
template <typename Renderer>
int runScenes(int argc, char** argv, const std::vector<Scene>& scenes) {
  std::vector<std::string> keys;
  for (const Scene& scene : scenes) {
    for (int ppem : {12, 24, 72}) {
      for (bool hinted : {false, true}) {
        const std::string key = scene.name + "/" + std::to_string(ppem) + (hinted ? "/hinted" : "/unhinted");
        keys.push_back(key);
        benchmark::RegisterBenchmark((key + "/ours").c_str(), runOurs<Renderer>, &scene, ppem, hinted)
            ->Unit(benchmark::kMicrosecond);
#if QZ_HAVE_FREETYPE
        benchmark::RegisterBenchmark((key + "/reference").c_str(), runReference, &scene, ppem, hinted)
            ->Unit(benchmark::kMicrosecond);
#endif
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / reference (FreeType; time per scene):\n");
  for (const std::string& key : keys) {
    auto ours = reporter.times.find(key + "/ours"), ref = reporter.times.find(key + "/reference");
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0) {
      std::printf("  %-20s %.2f\n", key.c_str(), ours->second / ref->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace qz::glyphbench
