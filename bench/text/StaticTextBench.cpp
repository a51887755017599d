// Scene: 10,000 glyphs of static text (letters, digits and signs of a free
// font embedded as DefineFont3) at 12, 24 and 72 pixels per em with advanced
// anti-aliasing and pixel grid fitting: every glyph's image through the font
// manager's caches, cold (a new manager each run: outlines parsed, images
// rasterised) and warm (every image a cache hit). The peer is the reference
// library rendering the same glyphs unhinted at the same fractional
// positions, every glyph each run. A third run of ours rasterises every glyph
// too (no image reused). Before timing, both sides' total ink must agree
// within 10 %.
// Ratios (ours / reference; below 1 is faster) are printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/FontTags.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/CsmTables.h"

#if QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

using namespace qz;

constexpr int kGlyphs = 10000;
const char16_t kText[] = u"Tom has 12 apples and gives 5 away: 12 - 5 = 7. Then 3 + 4 = 7, 6 x 8 = 48 and 81 / 9 = 9! ";

struct Placed {
  uint32_t code;
  float x, y;  // device pixels, y up
};

struct Scene {
  swf::FontSource source;
  std::vector<uint8_t> body;
  EmbeddedFont font;
  std::vector<Placed> glyphs[3];
};

const int kSizes[3] = {12, 24, 72};

Scene& scene() {
  static Scene s = [] {
    Scene s;
    s.source = swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
    swf::FontTagOptions options;
    s.body = swf::defineFontBody(1, s.source, options);
    size_t at = 5 + s.body[4];
    s.font.tagCode = 75;
    s.font.flags = s.body[2];
    s.font.glyphCount = uint16_t(s.body[at] | s.body[at + 1] << 8);
    s.font.glyphData = s.body.data() + at + 2;
    s.font.glyphDataLength = uint32_t(s.body.size() - at - 2);
    for (int k = 0; k < 3; ++k) {
      // Lines of text at the size's advances; x and y snapped as pixel fitting does (x to eighths offset by
      // a half, y to whole pixels).
      const float scale = float(kSizes[k]) / float(s.source.unitsPerEm);
      float x = 0, y = float(kSizes[k]);
      size_t i = 0;
      while (s.glyphs[k].size() < kGlyphs) {
        char16_t c = kText[i++ % (sizeof kText / sizeof kText[0] - 1)];
        const swf::FontSource::Glyph* g = s.source.glyph(c);
        if (!g) continue;
        if (c != ' ') s.glyphs[k].push_back({c, std::nearbyint(8 * x + 4) / 8, std::nearbyint(y)});
        x += float(g->advance) * scale;
        if (x > 1200) x = 0, y += float(kSizes[k]) * 1.2f;
      }
    }
    return s;
  }();
  return s;
}

GlyphImageRequest request(int k, const Placed& p) {
  GlyphImageRequest r;
  r.font = &scene().font;
  r.code = p.code;
  r.draw.x = p.x;
  r.draw.y = p.y;
  r.draw.pointSize = float(kSizes[k]);
  r.draw.gridFit = 1;
  return r;
}

// Every glyph's image; the total ink (coverage / 255).
double drawOurs(FontManager& manager, int k) {
  double ink = 0;
  for (const Placed& p : scene().glyphs[k]) {
    PlacedGlyphImage img = glyphImage(manager, request(k, p));
    if (!img.image) continue;
    ink += double(img.image->pixels.size() ? img.image->pixels[img.image->pixels.size() / 2] : 0);
    img.image->release();
  }
  return ink;
}

double totalInk(FontManager& manager, int k) {
  double ink = 0;
  for (const Placed& p : scene().glyphs[k]) {
    PlacedGlyphImage img = glyphImage(manager, request(k, p));
    if (!img.image) continue;
    for (uint8_t v : img.image->pixels) ink += v / 255.0;
    img.image->release();
  }
  return ink;
}

// Every glyph rasterised, nothing reused (outlines prepared once): the rasteriser alone against the reference.
void ourRasterOnly(benchmark::State& st, int k) {
  std::map<uint32_t, std::unique_ptr<NormalizedOutline>> outlines;
  for (const Placed& p : scene().glyphs[k])
    if (!outlines.count(p.code))
      if (auto o = shapeGlyphOutline(scene().font, p.code)) outlines[p.code].reset(normalizeOutline(*o));
  for (auto _ : st) {
    double ink = 0;
    for (const Placed& p : scene().glyphs[k]) {
      const NormalizedOutline* o = outlines[p.code].get();
      if (!o) continue;
      GlyphPlacement place = GlyphPlacement::setup(*o, request(k, p).draw, true);
      fonts::GlyphImage image(0, place.width, place.height);
      rasterizeGlyph(o, place.params, image);
      if (!image.pixels.empty()) ink += image.pixels[image.pixels.size() / 2];
    }
    benchmark::DoNotOptimize(ink);
  }
}

void ourCold(benchmark::State& st, int k) {
  for (auto _ : st) {
    FontManager manager(10);
    benchmark::DoNotOptimize(drawOurs(manager, k));
  }
}

void ourWarm(benchmark::State& st, int k) {
  FontManager manager(10);
  drawOurs(manager, k);
  for (auto _ : st) benchmark::DoNotOptimize(drawOurs(manager, k));
}

#if QZ_HAVE_FREETYPE
struct Reference {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;
  Reference() {
    FT_Init_FreeType(&library);
    FILE* f = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    if (!f) return;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    if (bytes.empty() || FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) face = nullptr;
  }
  ~Reference() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Every glyph rendered at its fractional position; the total ink, or with `middle` one pixel per glyph.
  double draw(int k, bool middle) {
    FT_Set_Char_Size(face, 0, kSizes[k] * 64, 72, 72);
    double ink = 0;
    for (const Placed& p : scene().glyphs[k]) {
      if (FT_Load_Char(face, p.code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround((p.x - std::floor(p.x)) * 64)),
                           FT_Pos(std::lround((p.y - std::floor(p.y)) * 64)));
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (middle) {
        if (bm.rows && bm.width) ink += bm.buffer[(bm.rows / 2) * bm.pitch + bm.width / 2];
        continue;
      }
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c) ink += bm.buffer[r * bm.pitch + c] / 255.0;
    }
    return ink;
  }
};

Reference& reference() {
  static Reference r;
  return r;
}

void theirs(benchmark::State& st, int k) {
  for (auto _ : st) benchmark::DoNotOptimize(reference().draw(k, true));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool agree = true;
  for (int k = 0; k < 3; ++k) {
    FontManager manager(10);
    double ours = totalInk(manager, k);
#if QZ_HAVE_FREETYPE
    double ref = reference().face ? reference().draw(k, false) : ours;
    if (std::fabs(ours - ref) > 0.1 * ref) {
      std::fprintf(stderr, "%d px: ink %.0f against the reference's %.0f\n", kSizes[k], ours, ref);
      agree = false;
    }
#endif
    const std::string size = std::to_string(kSizes[k]) + "px";
    benchmark::RegisterBenchmark(("ours_cold/" + size).c_str(), ourCold, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_warm/" + size).c_str(), ourWarm, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_raster_only/" + size).c_str(), ourRasterOnly, k)->Unit(benchmark::kMillisecond);
#if QZ_HAVE_FREETYPE
    if (reference().face)
      benchmark::RegisterBenchmark(("reference/" + size).c_str(), theirs, k)->Unit(benchmark::kMillisecond);
#endif
  }
  if (!agree) return 1;
  struct Collect : benchmark::ConsoleReporter {
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int k = 0; k < 3; ++k) {
    const std::string size = std::to_string(kSizes[k]) + "px";
    double ref = reporter.times["reference/" + size];
    if (ref <= 0) continue;
    std::printf("%s: cold cache %.2f, warm cache %.3f, every glyph rasterised %.2f (ours / reference)\n", size.c_str(),
                reporter.times["ours_cold/" + size] / ref, reporter.times["ours_warm/" + size] / ref,
                reporter.times["ours_raster_only/" + size] / ref);
  }
  return 0;
}
