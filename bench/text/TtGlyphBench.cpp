// Scene: the printable ASCII glyphs of two TrueType fonts rendered to gray coverage through the glyph
// scaler at 12, 24 and 72 pixels per em, unhinted and hinted, and a CJK range when a CJK TrueType font is
// installed (none of the packaged fonts is one today). Ours against the reference rasteriser on the same
// glyphs in the same run; the ratios (ours / reference, below 1 is faster) are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"

#if QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

using namespace qz;

struct FontFile {
  const char* name;
  const char* path;
  uint32_t first, count;
};

const FontFile kFonts[] = {
    {"sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 33, 94},
    {"serif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 33, 94},
    {"cjk", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0x4E00, 200},  // fonts-wqy-microhei
};

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, nullptr, nullptr};

struct Scene {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> glyphs;
};

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct OurScaler {
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  GlyphScaler* scaler = nullptr;
  EngineGlyphBitmap bitmap{};

  OurScaler(const Scene& scene, bool hinted) {
    provider = MemoryFontProvider::create(&gAllocator, &status, scene.bytes.data(), scene.bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
    if (font != nullptr) {
      scaler = createGlyphScaler(&gAllocator, &status, font, &gAllocator, kRenderGray, hinted ? kRenderHinting : 0);
    }
  }
  ~OurScaler() {
    destroyGlyphScaler(scaler);
    std::free(bitmap.buffer);
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
  bool ok() const { return scaler != nullptr && status == 0; }
  int64_t render(const std::vector<uint32_t>& glyphs, int ppem) {
    int64_t coverage = 0;
    const GlyphTransform t{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0};
    for (uint32_t g : glyphs) {
      getGlyphBitmap(scaler, &status, g, t, &bitmap);
      coverage += int64_t(bitmap.width) * bitmap.height;
    }
    return coverage;
  }
};

void runOurs(benchmark::State& st, const Scene* scene, int ppem, bool hinted) {
  OurScaler r(*scene, hinted);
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
void runReference(benchmark::State& st, const Scene* scene, int ppem, bool hinted) {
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

// Glyph ids by character through our own character map.
std::vector<uint32_t> glyphsFor(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t count) {
  std::vector<uint32_t> glyphs;
  EngineStatus status = 0;
  MemoryFontProvider* provider =
      MemoryFontProvider::create(&gAllocator, &status, bytes.data(), bytes.size(), 0, nullptr);
  EngineFont* font = provider != nullptr ? EngineFont::create(&gAllocator, &status, provider, 0, nullptr) : nullptr;
  if (font != nullptr) {
    for (uint32_t c = first; c < first + count; ++c) {
      const uint32_t g = c >= 32 && c < 128 ? font->asciiGlyphs[c - 32] : 0;
      if (g != 0) glyphs.push_back(g);
    }
    if (glyphs.empty()) {  // beyond ASCII: a run of ids stands in for the range
      for (uint32_t g = 1; g <= count && g < font->glyphCount; ++g) glyphs.push_back(g);
    }
  }
  EngineFont::destroy(font);
  if (provider != nullptr) provider->release();
  return glyphs;
}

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<Scene> scenes;
  for (const FontFile& f : kFonts) {
    auto bytes = readFile(f.path);
    if (bytes.empty()) {
      std::fprintf(stderr, "no %s: the %s scene is left out\n", f.path, f.name);
      continue;
    }
    auto glyphs = glyphsFor(bytes, f.first, f.count);
    scenes.push_back({f.name, std::move(bytes), std::move(glyphs)});
  }
  std::vector<std::string> keys;
  for (const Scene& scene : scenes) {
    for (int ppem : {12, 24, 72}) {
      for (bool hinted : {false, true}) {
        const std::string key = scene.name + "/" + std::to_string(ppem) + (hinted ? "/hinted" : "/unhinted");
        keys.push_back(key);
        benchmark::RegisterBenchmark((key + "/ours").c_str(), runOurs, &scene, ppem, hinted)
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
  std::printf("\nours / reference (time per scene):\n");
  for (const std::string& key : keys) {
    auto ours = reporter.times.find(key + "/ours"), ref = reporter.times.find(key + "/reference");
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0) {
      std::printf("  %-20s %.2f\n", key.c_str(), ours->second / ref->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
