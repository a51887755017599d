// Scene: the printable ASCII glyphs of a CFF OpenType font and 200 CJK ideographs (U+4E00 on) of a
// CFF-based collection, rendered to gray coverage at 12, 24 and 72 pixels per em, unhinted and
// hinted. Ours against the reference rasteriser on the same glyphs in the same run; the ratios
// (ours / reference, below 1 is faster) are printed at the end. Before any timing the two coverages
// are compared pixel by pixel in the device frame, over the scene and glyph by glyph; when one case
// strays beyond its tolerance the program reports it and times nothing.

#include <algorithm>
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

// One glyph's gray coverage in device pixels, rows from the top, one value a pixel (0..255).
struct Coverage {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> values;
  int32_t at(int32_t x, int32_t y) const {  // y growing downwards
    const int32_t col = x - left, row = y - top;
    if (col < 0 || row < 0 || col >= width || row >= height) return 0;
    return values[size_t(row) * width + col];
  }
};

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
    converter.linesFirst = true;  // as the glyph scaler sets it
  }
  ~OurRasteriser() {
    destroyScanConverter(&converter);
    std::free(bitmap.buffer);
    closeCffFont(font);
    if (reader != nullptr) reader->release();
    if (provider != nullptr) provider->release();
  }
  bool ok() const { return font != nullptr && status == 0; }
  // One glyph's gray coverage, rows from the top (ours are stored from the lowest).
  Coverage coverage(uint32_t glyph, int ppem) {
    Coverage c;
    const GlyphTransform t{ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0};
    cffGlyphBitmap(&state, glyph, t, kRenderGray, &converter, &gAllocator, &bitmap);
    c.left = bitmap.left, c.top = -(bitmap.bottom + bitmap.height), c.width = bitmap.width, c.height = bitmap.height;
    c.values.resize(size_t(c.width) * c.height);
    for (int32_t row = 0; row < c.height; ++row) {
      const uint8_t* in = bitmap.buffer + size_t(c.height - 1 - row) * bitmap.stride;
      std::copy(in, in + c.width, c.values.begin() + ptrdiff_t(row) * c.width);
    }
    return c;
  }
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

#if QZ_HAVE_FREETYPE
Coverage referenceCoverage(FT_Face face, uint32_t glyph, bool hinted) {
  Coverage c;
  const FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | (hinted ? 0 : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, glyph, flags) != 0) return c;
  const FT_Bitmap& b = face->glyph->bitmap;
  c.left = face->glyph->bitmap_left, c.top = -face->glyph->bitmap_top;
  c.width = int32_t(b.width), c.height = int32_t(b.rows);
  c.values.resize(size_t(c.width) * c.height);
  for (int32_t row = 0; row < c.height; ++row) {
    const uint8_t* in = b.buffer + ptrdiff_t(row) * b.pitch;
    std::copy(in, in + c.width, c.values.begin() + ptrdiff_t(row) * c.width);
  }
  return c;
}

// How far our coverage lies from the reference: the summed absolute differences over the summed larger values,
// pixel by pixel in the device frame (0 the same, 1 disjoint), over the scene and for its worst glyph (a glyph
// missing or misplaced on one side is 1 there, however little of the scene's ink it holds).
struct Difference {
  double scene = 1, glyph = 1;
  uint32_t worst = 0;  ///< The glyph of the largest difference.
};

Difference coverageDifference(const Scene& scene, int ppem, bool hinted) {
  OurRasteriser ours(scene, hinted);
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  if (!ours.ok() || FT_New_Memory_Face(library, scene.bytes.data(), FT_Long(scene.bytes.size()), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return {};
  }
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  double differ = 0, ink = 0;
  Difference out{0, 0, 0};
  for (uint32_t g : scene.glyphs) {
    const Coverage a = ours.coverage(g, ppem), b = referenceCoverage(face, g, hinted);
    const int32_t x0 = std::min(a.left, b.left), y0 = std::min(a.top, b.top);
    const int32_t x1 = std::max(a.left + a.width, b.left + b.width), y1 = std::max(a.top + a.height, b.top + b.height);
    double glyphDiffer = 0, glyphInk = 0;
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t p = a.at(x, y), q = b.at(x, y);
        glyphDiffer += std::abs(p - q), glyphInk += std::max(p, q);
      }
    }
    differ += glyphDiffer, ink += glyphInk;
    const double d = glyphInk > 0 ? glyphDiffer / glyphInk : 0;
    if (d > out.glyph) out.glyph = d, out.worst = g;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (ours.status != 0) return {};
  out.scene = ink > 0 ? differ / ink : 0;
  return out;
}

// Outlines rasterised alike differ only by rounding; hinters by where they put edges, a pixel column
// here and there, which at 12 px is a good part of the ink. One glyph missing or a pixel off on one side
// differs by 1 or about half; the worst glyph differs by at most 0.06, hinted or not.
double tolerance(bool hinted) { return hinted ? 0.4 : 0.05; }
double glyphTolerance(bool hinted) { return hinted ? 0.3 : 0.2; }

// Every case of every scene checked before any is timed.
bool coverageAgrees(const std::vector<Scene>& scenes) {
  bool agree = true;
  std::printf("coverage difference from the reference (0 the same, 1 disjoint) over the scene, and its worst glyph:\n");
  for (const Scene& scene : scenes) {
    for (int ppem : {12, 24, 72}) {
      for (bool hinted : {false, true}) {
        const Difference d = coverageDifference(scene, ppem, hinted);
        const bool ok = d.scene <= tolerance(hinted) && d.glyph <= glyphTolerance(hinted);
        std::printf("  %s/%d/%s %.3f, %.3f (glyph %u)%s\n", scene.name.c_str(), ppem,
                    hinted ? "hinted" : "unhinted", d.scene, d.glyph, d.worst,
                    ok ? "" : "  coverage differs from the reference");
        agree = agree && ok;
      }
    }
  }
  return agree;
}
#endif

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
#if QZ_HAVE_FREETYPE
  if (!coverageAgrees(scenes)) return 1;
#endif
  return runScenes<OurRasteriser>(argc, argv, scenes);
}
