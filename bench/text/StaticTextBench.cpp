// Scene: 10,000 glyphs of static text (letters, digits and signs of a free
// font embedded as DefineFont3) at 12, 24 and 72 pixels per em with advanced
// anti-aliasing and pixel grid fitting: every glyph's image through the font
// manager's caches, cold (a new manager each run: outlines parsed, images
// rasterised) and warm (every image a cache hit). The peer is the reference
// library rendering the same glyphs unhinted at the same fractional
// positions, every glyph each run: loading each glyph, and its rendering step
// alone (outlines loaded once, as ours are). A third run of ours rasterises
// every glyph too (no image reused). Before timing, both sides' total ink must
// agree within 10 %, and each placed glyph's ink within half of the larger.
// Ratios (ours / reference; below 1 is faster) are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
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
    for (Prepared& pr : prepared) {
      for (auto& [code, outline] : pr.outlines) FT_Outline_Done(library, &outline);
      if (pr.scratch.points) FT_Outline_Done(library, &pr.scratch);
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // One placed glyph's ink (the size set).
  double glyphInk(const Placed& p) {
    if (FT_Load_Char(face, p.code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
    FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround((p.x - std::floor(p.x)) * 64)),
                         FT_Pos(std::lround((p.y - std::floor(p.y)) * 64)));
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return 0;
    const FT_Bitmap& bm = face->glyph->bitmap;
    double ink = 0;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) ink += bm.buffer[r * bm.pitch + c] / 255.0;
    return ink;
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

  // The rendering step alone, as ours is measured: each glyph's unhinted outline loaded once at the size, then
  // every placed glyph copied, moved to its fractional position and rendered into a fresh zeroed bitmap.
  struct Prepared {
    std::map<uint32_t, FT_Outline> outlines;
    FT_Outline scratch{};
    std::vector<unsigned char> pixels;
  };
  Prepared prepared[3];
  void prepare(int k) {
    Prepared& pr = prepared[k];
    if (!pr.outlines.empty()) return;
    FT_Set_Char_Size(face, 0, kSizes[k] * 64, 72, 72);
    FT_UShort points = 0;
    FT_Short contours = 0;
    for (const Placed& p : scene().glyphs[k]) {
      if (pr.outlines.count(p.code) || FT_Load_Char(face, p.code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      const FT_Outline& src = face->glyph->outline;
      FT_Outline copy{};
      if (FT_Outline_New(library, FT_UInt(src.n_points), src.n_contours, &copy) != 0) continue;
      FT_Outline_Copy(&src, &copy);
      pr.outlines[p.code] = copy;
      points = std::max<FT_UShort>(points, FT_UShort(src.n_points));
      contours = std::max<FT_Short>(contours, src.n_contours);
    }
    FT_Outline_New(library, points, contours, &pr.scratch);
  }
  double renderOnly(int k, bool middle) {
    Prepared& pr = prepared[k];
    double ink = 0;
    for (const Placed& p : scene().glyphs[k]) {
      auto it = pr.outlines.find(p.code);
      if (it == pr.outlines.end()) continue;
      FT_Outline& o = pr.scratch;
      o.n_points = it->second.n_points;
      o.n_contours = it->second.n_contours;
      FT_Outline_Copy(&it->second, &o);
      FT_Outline_Translate(&o, FT_Pos(std::lround((p.x - std::floor(p.x)) * 64)),
                           FT_Pos(std::lround((p.y - std::floor(p.y)) * 64)));
      FT_BBox box;
      FT_Outline_Get_CBox(&o, &box);
      const FT_Pos x0 = box.xMin & -64, y0 = box.yMin & -64, x1 = (box.xMax + 63) & -64, y1 = (box.yMax + 63) & -64;
      FT_Bitmap bm{};
      bm.width = unsigned((x1 - x0) >> 6);
      bm.rows = unsigned((y1 - y0) >> 6);
      bm.pitch = int(bm.width);
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      bm.num_grays = 256;
      pr.pixels.assign(size_t(bm.width) * bm.rows, 0);
      bm.buffer = pr.pixels.data();
      FT_Outline_Translate(&o, -x0, -y0);
      if (!bm.width || !bm.rows || FT_Outline_Get_Bitmap(library, &o, &bm) != 0) continue;
      if (middle) {
        ink += bm.buffer[(bm.rows / 2) * bm.pitch + bm.width / 2];
        continue;
      }
      for (unsigned char v : pr.pixels) ink += v / 255.0;
    }
    return ink;
  }
};

Reference& reference() {
  static Reference r;
  return r;
}

// One glyph's ink against the reference's: grid fitting moves a small glyph's stems by up to a pixel (the colon
// at 12 px differs by 0.24); a glyph missing on one side differs by 1.
constexpr double kGlyphInkTolerance = 0.5;

// The largest difference of one placed glyph's ink from the reference's, over the larger of the two (0 the same,
// 1 a glyph missing on one side): a glyph left out shows however little of the scene's ink it holds.
double worstGlyphInk(FontManager& manager, int k, uint32_t* worstCode) {
  FT_Set_Char_Size(reference().face, 0, kSizes[k] * 64, 72, 72);
  double worst = 0;
  for (const Placed& p : scene().glyphs[k]) {
    double ours = 0;
    PlacedGlyphImage img = glyphImage(manager, request(k, p));
    if (img.image) {
      for (uint8_t v : img.image->pixels) ours += v / 255.0;
      img.image->release();
    }
    const double theirs = reference().glyphInk(p);
    const double d = std::max(ours, theirs) > 0 ? std::fabs(ours - theirs) / std::max(ours, theirs) : 0;
    if (d > worst) worst = d, *worstCode = p.code;
  }
  return worst;
}

void theirs(benchmark::State& st, int k) {
  for (auto _ : st) benchmark::DoNotOptimize(reference().draw(k, true));
}

void theirsRenderOnly(benchmark::State& st, int k) {
  reference().prepare(k);
  for (auto _ : st) benchmark::DoNotOptimize(reference().renderOnly(k, true));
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
    uint32_t code = 0;
    const double glyph = reference().face ? worstGlyphInk(manager, k, &code) : 0;
    std::printf("%d px: ink %.0f, the reference's %.0f; largest difference of one glyph's ink %.3f (U+%04X)\n",
                kSizes[k], ours, ref, glyph, code);
    if (std::fabs(ours - ref) > 0.1 * ref || glyph > kGlyphInkTolerance) {
      std::fprintf(stderr, "%d px: our glyphs' ink differs from the reference's\n", kSizes[k]);
      agree = false;
    }
    if (reference().face) {
      reference().prepare(k);
      double renderOnly = reference().renderOnly(k, false);
      if (std::fabs(renderOnly - ref) > 0.001 * ref) {
        std::fprintf(stderr, "%d px: the reference's rendering alone gives ink %.0f, loaded each time %.0f\n",
                     kSizes[k], renderOnly, ref);
        agree = false;
      }
    }
#endif
    const std::string size = std::to_string(kSizes[k]) + "px";
    benchmark::RegisterBenchmark(("ours_cold/" + size).c_str(), ourCold, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_warm/" + size).c_str(), ourWarm, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_raster_only/" + size).c_str(), ourRasterOnly, k)->Unit(benchmark::kMillisecond);
#if QZ_HAVE_FREETYPE
    if (reference().face) {
      benchmark::RegisterBenchmark(("reference/" + size).c_str(), theirs, k)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("reference_render_only/" + size).c_str(), theirsRenderOnly, k)
          ->Unit(benchmark::kMillisecond);
    }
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
    double refRender = reporter.times["reference_render_only/" + size];
    std::printf("%s: cold cache %.2f, warm cache %.3f, every glyph rasterised %.2f (ours / reference: FreeType "
                "loading each glyph); every glyph rasterised %.2f (ours / FreeType's rendering alone)\n",
                size.c_str(), reporter.times["ours_cold/" + size] / ref, reporter.times["ours_warm/" + size] / ref,
                reporter.times["ours_raster_only/" + size] / ref,
                refRender > 0 ? reporter.times["ours_raster_only/" + size] / refRender : 0.0);
  }
  return 0;
}
