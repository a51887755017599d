// Scene: the printable ASCII glyphs of two TrueType fonts and a CFF-flavoured OpenType font rendered
// through the glyph scaler at 12, 24 and 72 pixels per em, unhinted and hinted, to gray, LCD and 1-bit
// coverage, and the first 200 glyphs of a CJK TrueType collection when one is installed. Ours against
// the reference rasteriser on the same glyphs in the same run, each loading, hinting and rasterising
// every glyph; before any timing the two coverages are compared over the scene and glyph by glyph
// (each glyph's coverage, and its ink where hinting or 1-bit thresholds move it), and a scene whose
// coverage strays beyond its tolerance is reported as an error instead of timed. The ratios (ours /
// reference, below 1 is faster) and the coverage differences are printed at the end.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlyphBenchSupport.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"

#if QZ_HAVE_FREETYPE
#include FT_LCD_FILTER_H
#endif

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
    {"cff", "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf", 33, 94},  // fonts-texgyre
    {"cjk", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0x4E00, 200},  // fonts-wqy-microhei
};

struct Mode {
  const char* name;
  int32_t ours;
};
const Mode kModes[] = {{"gray", kRenderGray}, {"lcd", kRenderLcd}, {"mono", kRenderMono}};

// One glyph's coverage in device pixels, rows from the top: gray and mono one value a pixel (0..255),
// LCD three.
struct Coverage {
  int32_t left = 0, top = 0, width = 0, height = 0, channels = 1;
  std::vector<uint8_t> values;
  int32_t at(int32_t x, int32_t y, int32_t c) const {  // x, y in device pixels, y growing downwards
    const int32_t col = x - left, row = y - top;
    if (col < 0 || row < 0 || col >= width || row >= height) return 0;
    return values[(size_t(row) * width + col) * channels + c];
  }
};

// Our coverage's difference from the reference, over the scene and for its worst glyph; -1 until checked.
struct Difference {
  double scene = -1, glyph = -1, ink = -1;
  uint32_t worst = 0, worstInk = 0;  ///< The glyphs of the largest differences.
};

struct OurScaler {
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  GlyphScaler* scaler = nullptr;
  EngineGlyphBitmap bitmap{};

  OurScaler(const Scene& scene, bool hinted, int32_t mode) {
    provider = MemoryFontProvider::create(&gAllocator, &status, scene.bytes.data(), scene.bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
    if (font != nullptr) {
      scaler = createGlyphScaler(&gAllocator, &status, font, &gAllocator, mode, hinted ? kRenderHinting : 0);
    }
  }
  ~OurScaler() {
    destroyGlyphScaler(scaler);
    std::free(bitmap.buffer);
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
  bool ok() const { return scaler != nullptr && status == 0; }
  static GlyphTransform transform(int ppem) { return {ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0}; }
  int64_t render(const std::vector<uint32_t>& glyphs, int ppem) {
    int64_t coverage = 0;
    const GlyphTransform t = transform(ppem);
    for (uint32_t g : glyphs) {
      getGlyphBitmap(scaler, &status, g, t, &bitmap);
      coverage += int64_t(bitmap.width) * bitmap.height;
    }
    return coverage;
  }
  Coverage coverage(uint32_t glyph, int ppem, int32_t mode) {
    Coverage c;
    getGlyphBitmap(scaler, &status, glyph, transform(ppem), &bitmap);
    c.left = bitmap.left, c.top = -(bitmap.bottom + bitmap.height), c.width = bitmap.width, c.height = bitmap.height;
    c.channels = mode == kRenderLcd ? 3 : 1;
    c.values.resize(size_t(c.width) * c.height * c.channels);
    for (int32_t row = 0; row < c.height; ++row) {  // our row 0 is the lowest
      const uint8_t* in = bitmap.buffer + size_t(c.height - 1 - row) * bitmap.stride;
      for (int32_t i = 0; i < c.width * c.channels; ++i) {
        c.values[size_t(row) * c.width * c.channels + i] =
            mode == kRenderMono ? ((in[i >> 3] >> (7 - (i & 7))) & 1) * 255 : in[i];
      }
    }
    return c;
  }
};

#if QZ_HAVE_FREETYPE
struct ReferenceScaler {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Int32 flags = 0;  // the load target picks the render mode

  ReferenceScaler(const Scene& scene, bool hinted, int32_t mode, int ppem) {
    FT_Init_FreeType(&library);
    FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
    if (FT_New_Memory_Face(library, scene.bytes.data(), FT_Long(scene.bytes.size()), 0, &face) != 0) face = nullptr;
    if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
    const FT_Int32 target =
        mode == kRenderMono ? FT_LOAD_TARGET_MONO : (mode == kRenderLcd ? FT_LOAD_TARGET_LCD : FT_LOAD_TARGET_NORMAL);
    flags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | target | (hinted ? 0 : FT_LOAD_NO_HINTING);
  }
  ~ReferenceScaler() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  bool ok() const { return face != nullptr; }
  int64_t render(const std::vector<uint32_t>& glyphs) {
    int64_t coverage = 0;
    for (uint32_t g : glyphs) {
      if (FT_Load_Glyph(face, g, flags) == 0) coverage += int64_t(face->glyph->bitmap.width) * face->glyph->bitmap.rows;
    }
    return coverage;
  }
  Coverage coverage(uint32_t glyph, int32_t mode) {
    Coverage c;
    if (FT_Load_Glyph(face, glyph, flags) != 0) return c;
    const FT_Bitmap& b = face->glyph->bitmap;
    c.channels = mode == kRenderLcd ? 3 : 1;
    c.left = face->glyph->bitmap_left, c.top = -face->glyph->bitmap_top;
    c.width = int32_t(b.width) / c.channels, c.height = int32_t(b.rows);
    c.values.resize(size_t(c.width) * c.height * c.channels);
    for (int32_t row = 0; row < c.height; ++row) {
      const uint8_t* in = b.buffer + ptrdiff_t(row) * b.pitch;
      for (int32_t i = 0; i < c.width * c.channels; ++i) {
        c.values[size_t(row) * c.width * c.channels + i] =
            mode == kRenderMono ? ((in[i >> 3] >> (7 - (i & 7))) & 1) * 255 : in[i];
      }
    }
    return c;
  }
};

// How far our coverage lies from the reference: the summed absolute differences over the summed larger values,
// pixel by pixel in the device frame (0 the same, 1 disjoint), over the scene and for its worst glyph (a glyph
// missing or misplaced on one side is 1 there, however little of the scene's ink it holds).
constexpr double kGlyphInkPixels = 8;

Difference coverageDifference(const Scene& scene, int ppem, bool hinted, int32_t mode) {
  OurScaler ours(scene, hinted, mode);
  ReferenceScaler reference(scene, hinted, mode, ppem);
  if (!ours.ok() || !reference.ok()) return {1, 1, 1, 0, 0};
  double differ = 0, ink = 0;
  Difference out{0, 0, 0, 0, 0};
  for (uint32_t g : scene.glyphs) {
    const Coverage a = ours.coverage(g, ppem, mode), b = reference.coverage(g, mode);
    const int32_t x0 = std::min(a.left, b.left), y0 = std::min(a.top, b.top);
    const int32_t x1 = std::max(a.left + a.width, b.left + b.width), y1 = std::max(a.top + a.height, b.top + b.height);
    double glyphDiffer = 0, glyphInk = 0, inkA = 0, inkB = 0;
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        for (int32_t ch = 0; ch < a.channels; ++ch) {
          const int32_t p = a.at(x, y, ch), q = b.at(x, y, ch);
          glyphDiffer += std::abs(p - q), glyphInk += std::max(p, q), inkA += p, inkB += q;
        }
      }
    }
    differ += glyphDiffer, ink += glyphInk;
    // Glyphs of a few pixels (a full stop at 12 px) may lie a pixel apart altogether.
    const double d = glyphInk >= kGlyphInkPixels * 255 ? glyphDiffer / glyphInk : 0;
    if (d > out.glyph) out.glyph = d, out.worst = g;
    const double inkDifference =
        std::max(inkA, inkB) >= kGlyphInkPixels * 255 ? std::fabs(inkA - inkB) / std::max(inkA, inkB) : 0;
    if (inkDifference > out.ink) out.ink = inkDifference, out.worstInk = g;
  }
  if (ours.status != 0) return {1, 1, 1, 0, 0};
  out.scene = ink > 0 ? differ / ink : 0;
  return out;
}

// The differences allowed: outlines rasterised alike differ only by rounding; 1-bit thresholds and
// hinters by where they put edges, a pixel column here and there, which at 12 px is a third of the ink.
double tolerance(bool hinted, int32_t mode) {
  if (hinted) return 0.4;
  return mode == kRenderMono ? 0.25 : 0.05;
}
// For one glyph of at least kGlyphInkPixels pixels of ink, where a glyph missing on one side is 1: unhinted grey
// and LCD coverage differs by rounding (at most 0.11); hinters and 1-bit thresholds move a small glyph's stems or
// the whole glyph by a pixel (up to 1 at 12 px), so there only the glyph's ink is held to the reference's (within
// kGlyphInkTolerance).
double glyphTolerance(bool hinted, int32_t mode) { return hinted || mode == kRenderMono ? 1.0 : 0.3; }
constexpr double kGlyphInkTolerance = 0.6;
bool withinTolerance(const Difference& d, bool hinted, int32_t mode) {
  return d.scene <= tolerance(hinted, mode) && d.glyph <= glyphTolerance(hinted, mode) && d.ink <= kGlyphInkTolerance;
}
#endif

struct Case {
  const Scene* scene;
  int ppem;
  bool hinted;
  int32_t mode;
  Difference difference;
};

void timeOurs(benchmark::State& st, Case* c) {
#if QZ_HAVE_FREETYPE
  if (c->difference.scene < 0) c->difference = coverageDifference(*c->scene, c->ppem, c->hinted, c->mode);
  if (!withinTolerance(c->difference, c->hinted, c->mode)) {
    st.SkipWithError("coverage differs from the reference");
    return;
  }
#endif
  OurScaler r(*c->scene, c->hinted, c->mode);
  if (!r.ok()) {
    st.SkipWithError("font did not open");
    return;
  }
  r.render(c->scene->glyphs, c->ppem);  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(r.render(c->scene->glyphs, c->ppem));
  if (r.status != 0) st.SkipWithError("a glyph failed");
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(c->scene->glyphs.size()));
}

#if QZ_HAVE_FREETYPE
void timeReference(benchmark::State& st, Case* c) {
  ReferenceScaler r(*c->scene, c->hinted, c->mode, c->ppem);
  if (!r.ok()) {
    st.SkipWithError("font did not open");
    return;
  }
  r.render(c->scene->glyphs);  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(r.render(c->scene->glyphs));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(c->scene->glyphs.size()));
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
  benchmark::Initialize(&argc, argv);
  std::vector<Case> cases;
  std::vector<std::string> keys;
  cases.reserve(scenes.size() * 18);
  for (const Scene& scene : scenes) {
    for (int ppem : {12, 24, 72}) {
      for (bool hinted : {false, true}) {
        for (const Mode& mode : kModes) {
          const std::string key =
              scene.name + "/" + std::to_string(ppem) + (hinted ? "/hinted/" : "/unhinted/") + mode.name;
          cases.push_back({&scene, ppem, hinted, mode.ours, {}});
          keys.push_back(key);
          benchmark::RegisterBenchmark((key + "/ours").c_str(), timeOurs, &cases.back())->Unit(benchmark::kMicrosecond);
#if QZ_HAVE_FREETYPE
          benchmark::RegisterBenchmark((key + "/reference").c_str(), timeReference, &cases.back())
              ->Unit(benchmark::kMicrosecond);
#endif
        }
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / reference (FreeType; time per scene), coverage difference from the reference over the scene and for "
              "its worst glyph, and the largest difference of one glyph's ink:\n");
  for (size_t k = 0; k < keys.size(); ++k) {
    auto ours = reporter.times.find(keys[k] + "/ours"), ref = reporter.times.find(keys[k] + "/reference");
    const Difference& d = cases[k].difference;
    if (d.scene < 0) continue;  // not run
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0) {
      std::printf("  %-26s %.2f  %.3f  %.3f (glyph %u), ink %.3f (glyph %u)\n", keys[k].c_str(),
                  ours->second / ref->second, d.scene, d.glyph, d.worst, d.ink, d.worstInk);
    } else {
      std::printf("  %-26s  -    %.3f  %.3f (glyph %u), ink %.3f (glyph %u)\n", keys[k].c_str(), d.scene, d.glyph,
                  d.worst, d.ink, d.worstInk);
    }
  }
  benchmark::Shutdown();
  return 0;
}
