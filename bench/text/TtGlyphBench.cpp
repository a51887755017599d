// Scene: the printable ASCII glyphs of two TrueType fonts rendered to gray coverage through the glyph
// scaler at 12, 24 and 72 pixels per em, unhinted and hinted, and a CJK range when a CJK TrueType font is
// installed (none of the packaged fonts is one today). Ours against the reference rasteriser on the same
// glyphs in the same run; the ratios (ours / reference, below 1 is faster) are printed at the end.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlyphBenchSupport.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace {

using namespace qz;
using namespace qz::glyphbench;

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
  return runScenes<OurScaler>(argc, argv, scenes);
}
