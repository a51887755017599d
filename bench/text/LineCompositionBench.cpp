// Laying out paragraphs into lines at a fixed width: the text engine
// (break analysis, paragraph analysis, shaping, then line composition line
// after line) against Pango laying out the same text in the same font, size
// and width. One scene from a fixed seed: "mixed" (paragraphs of English
// and Hebrew words with digits and punctuation, DejaVu Sans 16 px, 300 px
// lines, about 10,000 lines in all). Both sides start from the text and
// keep their default kerning and ligatures. Before timing, the line counts
// of both are compared and a difference over 2% ends the program; the
// composition alone is timed as a third figure.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "EngineFontFile.h"

#if QZ_HAVE_PANGO
#include <pango/pangoft2.h>
#endif

namespace qz::textengine {
namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kSizePx = 16, kWidthPx = 300, kParagraphs = 250, kWordsPerParagraph = 330;

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t noSwitches(EngineAllocator*, int32_t) { return 0; }
EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, noSwitches, nullptr};

std::vector<std::u16string> paragraphs() {
  const std::vector<std::u16string> words = {
      u"office", u"efficient", u"Wave", u"AVATAR", u"Today", u"the", u"of", u"and", u"a", u"river", u"morning,",
      u"quietly", u"people", u"Paris.", u"3.5", u"2026", u"(fifty)", u"well-known", u"\u05E9\u05DC\u05D5\u05DD",
      u"\u05E2\u05D5\u05DC\u05DD", u"\u05E1\u05E4\u05E8", u"\u05D9\u05D5\u05DD", u"\u05D8\u05D5\u05D1,"};
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::vector<std::u16string> out;
  for (int32_t p = 0; p < kParagraphs; ++p) {
    std::u16string text;
    for (int32_t i = 0; i < kWordsPerParagraph; ++i) {
      if (i > 0) text += u' ';
      text += words[pick(rng)];
    }
    out.push_back(text);
  }
  return out;
}

struct Font : textbench::EngineFontFile {
  Font() : EngineFontFile(&gAllocator, kFontPath, 1) {}
};

Font& theFont() {
  static Font font;
  return font;
}

LinePolicy* thePolicy() {
  static LinePolicy* policy = [] {
    uint32_t error = 0;
    return makeSpaceLinePolicy(&gAllocator, &error, 0, SpaceJustifierSettings{});
  }();
  return policy;
}

// The run as the natives prepare it: text, break and paragraph analysis, shaping.
GlyphRun* shapedRun(const std::u16string& text) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&gAllocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), decodeUtf16, 0);
  EngineFont* font = theFont().font;
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = kSizePx * 2048;
  }
  analyzeBreaks(run, 0, run->count, thePolicy());
  analyseParagraphs(run, 0, run->count);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  return run;
}

int32_t composeAll(GlyphRun* run) {
  int32_t lines = 0;
  for (int32_t start = 0; start < run->count; ++lines) {
    LineBreakResult r;
    fillLine(run, start, run->count, kWidthPx * 2048, 1, 0, thePolicy(), nullptr, nullptr, nullptr, &r);
    if (r.nextStart <= start) break;
    start = r.nextStart;
  }
  return lines;
}

int64_t oursOnce(const std::vector<std::u16string>& texts) {
  int64_t lines = 0;
  for (const std::u16string& t : texts) {
    GlyphRun* run = shapedRun(t);
    lines += composeAll(run);
    GlyphRun::destroy(run);
  }
  return lines;
}

#if QZ_HAVE_PANGO
struct Reference {
  PangoFontMap* map;
  PangoContext* context;
  PangoLayout* layout;
  std::vector<std::string> texts;
  explicit Reference(const std::vector<std::u16string>& paragraphs) {
    map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    context = pango_font_map_create_context(map);
    layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, kSizePx * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, kWidthPx * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    for (const std::u16string& p : paragraphs) {
      gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(p.data()), long(p.size()), nullptr, nullptr,
                                    nullptr);
      texts.emplace_back(utf8);
      g_free(utf8);
    }
  }
  ~Reference() {
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
  }
  int64_t layOut() {
    int64_t lines = 0;
    for (const std::string& t : texts) {
      pango_layout_set_text(layout, t.c_str(), int(t.size()));
      lines += pango_layout_get_line_count(layout);
    }
    return lines;
  }
};
#endif

void oursBench(benchmark::State& state, const std::vector<std::u16string>* texts) {
  oursOnce(*texts);  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(oursOnce(*texts));
}

// Composition alone, over runs shaped once.
void composeBench(benchmark::State& state, const std::vector<std::u16string>* texts) {
  std::vector<GlyphRun*> runs;
  for (const std::u16string& t : *texts) runs.push_back(shapedRun(t));
  for (GlyphRun* run : runs) composeAll(run);  // warm-up, untimed
  for (auto _ : state) {
    int64_t lines = 0;
    for (GlyphRun* run : runs) lines += composeAll(run);
    benchmark::DoNotOptimize(lines);
  }
  for (GlyphRun* run : runs) GlyphRun::destroy(run);
}

#if QZ_HAVE_PANGO
void referenceBench(benchmark::State& state, Reference* reference) {
  reference->layOut();  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(reference->layOut());
}
#endif

}  // namespace
}  // namespace qz::textengine

int main(int argc, char** argv) {
  using namespace qz::textengine;
  if (theFont().font == nullptr) {
    std::fprintf(stderr, "no %s\n", kFontPath);
    return 0;
  }
  static const std::vector<std::u16string> texts = paragraphs();
  const int64_t ours = oursOnce(texts);
#if QZ_HAVE_PANGO
  static Reference reference(texts);
  const int64_t theirs = reference.layOut();
  std::printf("mixed: %lld lines (engine), %lld lines (Pango)\n", static_cast<long long>(ours),
              static_cast<long long>(theirs));
  if (std::llabs(ours - theirs) * 50 > theirs) {
    std::fprintf(stderr, "line counts differ by more than 2%%\n");
    return 1;
  }
  benchmark::RegisterBenchmark("mixed/pango", referenceBench, &reference)->Unit(benchmark::kMillisecond);
#else
  std::printf("mixed: %lld lines (engine); Pango not available\n", static_cast<long long>(ours));
#endif
  benchmark::RegisterBenchmark("mixed/engine", oursBench, &texts)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mixed/engine_compose_only", composeBench, &texts)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
