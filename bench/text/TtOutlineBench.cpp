// Scene: the glyphs of TtGlyphBench (printable ASCII of two TrueType fonts and a CFF-flavoured OpenType
// font, the first 200 glyphs of a CJK collection when one is installed) loaded, hinted or not, and turned
// into outlines at 12, 24 and 72 pixels per em, with no rasterising: the glyph path before the scan
// converter. Ours (the glyph scaler's outlines, gray-mode hinting) against the reference library loading
// the same glyphs into outlines (no bitmap, the same hinting flag) in the same run. Before any timing the
// advances and control boxes of both are compared glyph by glyph, and a scene where they stray beyond
// the tolerance is reported as an error instead of timed. The ratios (ours / reference, below 1 is
// faster) and the largest differences are printed at the end.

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

// A glyph's pen advance and the box of its outline's points, in pixels, y up.
struct Shape {
  double advance = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool empty = true;
};

struct OurOutliner {
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  GlyphScaler* scaler = nullptr;
  EngineGlyphOutline outline{};

  OurOutliner(const Scene& scene, bool hinted) {
    provider = MemoryFontProvider::create(&gAllocator, &status, scene.bytes.data(), scene.bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
    if (font != nullptr) {
      scaler = createGlyphScaler(&gAllocator, &status, font, &gAllocator, kRenderGray, hinted ? kRenderHinting : 0);
    }
    if (scaler != nullptr) setOutlineMode(scaler, &status, kOutlineNative);
  }
  ~OurOutliner() {
    destroyGlyphScaler(scaler);
    std::free(outline.buffer);
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
  bool ok() const { return scaler != nullptr && status == 0; }
  static GlyphTransform transform(int ppem) { return {ppem * kFixedOne, 0, 0, ppem * kFixedOne, 0, 0}; }
  // The summed advances and segment counts: a value that depends on every glyph's outline.
  int64_t outlines(const std::vector<uint32_t>& glyphs, int ppem) {
    int64_t sum = 0;
    const GlyphTransform t = transform(ppem);
    for (uint32_t g : glyphs) {
      getGlyphOutline(scaler, &status, g, t, &outline);
      sum += outline.advanceX + outline.wordCount;
    }
    return sum;
  }
  Shape shape(uint32_t glyph, int ppem) {
    getGlyphOutline(scaler, &status, glyph, transform(ppem), &outline);
    Shape s;
    s.advance = outline.advanceX / 65536.0;
    s.empty = outline.lineCount + outline.quadCount + outline.cubicCount == 0;
    s.xMin = outline.xMin / 65536.0, s.yMin = outline.yMin / 65536.0;
    s.xMax = outline.xMax / 65536.0, s.yMax = outline.yMax / 65536.0;
    return s;
  }
};

#if QZ_HAVE_FREETYPE
struct ReferenceOutliner {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Int32 flags = 0;

  ReferenceOutliner(const Scene& scene, bool hinted, int ppem) {
    FT_Init_FreeType(&library);
    if (FT_New_Memory_Face(library, scene.bytes.data(), FT_Long(scene.bytes.size()), 0, &face) != 0) face = nullptr;
    if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
    flags = FT_LOAD_NO_BITMAP | (hinted ? 0 : FT_LOAD_NO_HINTING);
  }
  ~ReferenceOutliner() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  bool ok() const { return face != nullptr; }
  int64_t outlines(const std::vector<uint32_t>& glyphs) {
    int64_t sum = 0;
    for (uint32_t g : glyphs) {
      if (FT_Load_Glyph(face, g, flags) == 0) sum += face->glyph->advance.x + face->glyph->outline.n_points;
    }
    return sum;
  }
  Shape shape(uint32_t glyph) {
    Shape s;
    if (FT_Load_Glyph(face, glyph, flags) != 0) return s;
    const FT_Outline& o = face->glyph->outline;
    s.advance = face->glyph->advance.x / 64.0;
    s.empty = o.n_points == 0;
    // The box of the contours that draw: ours leaves out contours of a single point (anchors), which draw
    // nothing.
    s.empty = true;
    int32_t first = 0;
    for (int32_t c = 0; c < o.n_contours; first = o.contours[c++] + 1) {
      if (o.contours[c] <= first) continue;
      for (int32_t i = first; i <= o.contours[c]; ++i) {
        const double x = o.points[i].x / 64.0, y = o.points[i].y / 64.0;
        if (s.empty) s.xMin = s.xMax = x, s.yMin = s.yMax = y, s.empty = false;
        s.xMin = std::min(s.xMin, x), s.xMax = std::max(s.xMax, x);
        s.yMin = std::min(s.yMin, y), s.yMax = std::max(s.yMax, y);
      }
    }
    return s;
  }
};

// The largest difference of advance and of a box edge over the scene, in pixels; a glyph empty on one side
// only counts as a whole em.
struct Difference {
  double advance = 0, box = 0;
};

Difference shapeDifference(const Scene& scene, int ppem, bool hinted) {
  OurOutliner ours(scene, hinted);
  ReferenceOutliner reference(scene, hinted, ppem);
  Difference d;
  if (!ours.ok() || !reference.ok()) return {1e9, 1e9};
  for (uint32_t g : scene.glyphs) {
    const Shape a = ours.shape(g, ppem), b = reference.shape(g);
    d.advance = std::max(d.advance, std::fabs(a.advance - b.advance));
    if (a.empty != b.empty) {
      d.box = std::max(d.box, double(ppem));
    } else if (!a.empty) {
      for (double e : {a.xMin - b.xMin, a.yMin - b.yMin, a.xMax - b.xMax, a.yMax - b.yMax}) {
        d.box = std::max(d.box, std::fabs(e));
      }
    }
  }
  if (ours.status != 0) return {1e9, 1e9};
  return d;
}

// Unhinted outlines differ by the rounding of their units (26.6 against 16.16); hinted ones by where each
// hinter puts edges and whether it rounds the advance, within a pixel or two.
bool withinTolerance(const Difference& d, bool hinted) {
  if (hinted) return d.advance <= 1.0 && d.box <= 2.0;
  return d.advance <= 1.0 / 32 && d.box <= 1.0 / 32;
}
#endif

struct Case {
  const Scene* scene;
  int ppem;
  bool hinted;
  bool checked;
#if QZ_HAVE_FREETYPE
  Difference difference{};
#endif
};

void timeOurs(benchmark::State& st, Case* c) {
#if QZ_HAVE_FREETYPE
  if (!c->checked) c->difference = shapeDifference(*c->scene, c->ppem, c->hinted), c->checked = true;
  if (!withinTolerance(c->difference, c->hinted)) {
    st.SkipWithError("outlines differ from the reference");
    return;
  }
#endif
  OurOutliner r(*c->scene, c->hinted);
  if (!r.ok()) {
    st.SkipWithError("font did not open");
    return;
  }
  r.outlines(c->scene->glyphs, c->ppem);  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(r.outlines(c->scene->glyphs, c->ppem));
  if (r.status != 0) st.SkipWithError("a glyph failed");
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(c->scene->glyphs.size()));
}

#if QZ_HAVE_FREETYPE
void timeReference(benchmark::State& st, Case* c) {
  ReferenceOutliner r(*c->scene, c->hinted, c->ppem);
  if (!r.ok()) {
    st.SkipWithError("font did not open");
    return;
  }
  r.outlines(c->scene->glyphs);  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(r.outlines(c->scene->glyphs));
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
  cases.reserve(scenes.size() * 6);
  for (const Scene& scene : scenes) {
    for (int ppem : {12, 24, 72}) {
      for (bool hinted : {false, true}) {
        const std::string key = scene.name + "/" + std::to_string(ppem) + (hinted ? "/hinted" : "/unhinted");
        Case c{};
        c.scene = &scene, c.ppem = ppem, c.hinted = hinted;
        cases.push_back(c);
        keys.push_back(key);
        benchmark::RegisterBenchmark((key + "/ours").c_str(), timeOurs, &cases.back())->Unit(benchmark::kMicrosecond);
#if QZ_HAVE_FREETYPE
        benchmark::RegisterBenchmark((key + "/reference").c_str(), timeReference, &cases.back())
            ->Unit(benchmark::kMicrosecond);
#endif
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / reference (FreeType; time per scene), largest advance and box differences in pixels:\n");
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!cases[k].checked) continue;  // not run
    auto ours = reporter.times.find(keys[k] + "/ours"), ref = reporter.times.find(keys[k] + "/reference");
#if QZ_HAVE_FREETYPE
    const Difference& d = cases[k].difference;
#else
    const struct { double advance, box; } d{0, 0};
#endif
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0) {
      std::printf("  %-20s %.2f  %.3f %.3f\n", keys[k].c_str(), ours->second / ref->second, d.advance, d.box);
    } else {
      std::printf("  %-20s  -    %.3f %.3f\n", keys[k].c_str(), d.advance, d.box);
    }
  }
  benchmark::Shutdown();
  return 0;
}
