// Scene: the printable ASCII glyphs of a CFF OpenType font and 200 CJK ideographs (U+4E00 on) of a
// CFF-based collection, rendered to gray coverage at 12, 24 and 72 pixels per em, unhinted and
// hinted. Ours against the reference rasteriser on the same glyphs in the same run; the ratios
// (ours / reference, below 1 is faster) are printed at the end.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlyphBenchSupport.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/internal/CffFont.h"
#include "text/fonts/engine/internal/CffGlyphState.h"

namespace {

using namespace qz;
using namespace qz::glyphbench;

const char* kLatinFont = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";
const char* kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";  // fonts-noto-cjk

// Glyph ids by character through the reference's character map when it is there, else the first ids.
std::vector<uint32_t> glyphsFor(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t count) {
  std::vector<uint32_t> glyphs;
#if QZ_HAVE_FREETYPE
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  if (FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0) {
    for (uint32_t c = first; c < first + count; ++c) {
      const uint32_t g = FT_Get_Char_Index(face, c);
      if (g != 0) glyphs.push_back(g);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
#else
  (void)bytes;
  for (uint32_t g = 1; g <= count; ++g) glyphs.push_back(g);
#endif
  return glyphs;
}

struct OurRasteriser {
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  TableReader* reader = nullptr;
  CffFont* font = nullptr;
  CffGlyphState state;
  ScanConverter converter;
  EngineGlyphBitmap bitmap{};

  OurRasteriser(const Scene& scene, bool hinted) {
    provider = MemoryFontProvider::create(&gAllocator, &status, scene.bytes.data(), scene.bytes.size(), 0, nullptr);
    if (provider != nullptr) reader = provider->makeTableReader(&gAllocator, &status, 0, tableTag("CFF "));
    font = openCffFont(&gAllocator, &status, reader);
    initCffGlyphState(&state, &gAllocator, &status, font, 1000, 880 * kFixedOne, -120 * kFixedOne);
    state.renderFlags = hinted ? kRenderHinting : 0;
    initScanConverter(&converter, &gAllocator, &status);
  }
  ~OurRasteriser() {
    destroyScanConverter(&converter);
    std::free(bitmap.buffer);
    closeCffFont(font);
    if (reader != nullptr) reader->release();
    if (provider != nullptr) provider->release();
  }
  bool ok() const { return font != nullptr && status == 0; }
  int64_t render(const std::vector<uint32_t>& glyphs, int ppem) {
    int64_t coverage = 0;
    const GlyphTransform t{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0};
    for (uint32_t g : glyphs) {
      cffGlyphBitmap(&state, g, t, kRenderGray, &converter, &gAllocator, &bitmap);
      coverage += int64_t(bitmap.width) * bitmap.height;
    }
    return coverage;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Scene> scenes;
  if (auto bytes = readFile(kLatinFont); !bytes.empty()) {
    auto glyphs = glyphsFor(bytes, 33, 94);
    scenes.push_back({"ascii", std::move(bytes), std::move(glyphs)});
  } else {
    std::fprintf(stderr, "no %s: the ASCII scene is left out\n", kLatinFont);
  }
  if (auto bytes = readFile(kCjkFont); !bytes.empty()) {
    auto glyphs = glyphsFor(bytes, 0x4E00, 200);
    scenes.push_back({"cjk", std::move(bytes), std::move(glyphs)});
  } else {
    std::fprintf(stderr, "no %s (fonts-noto-cjk): the CJK scene is left out\n", kCjkFont);
  }
  return runScenes<OurRasteriser>(argc, argv, scenes);
}
