// Shaping a paragraph through the text engine's driver (preparation, glyph
// mapping, the script shapers, the OpenType passes, default positions,
// scaling) against the reference shaper on the same text, font and
// features. Scenes from fixed seeds: "english" (300 words of English) and
// "hebrew" (200 pointed and plain Hebrew words) in DejaVu Sans, and one
// scene per complex script (200 words drawn from the shaping tests' word
// lists, in the script's Noto font; only words on which both shapers agree,
// as the word-list tests name the rules behind the others). Before timing,
// glyph ids, advances and offsets of both are compared (clusters too where no
// syllable is reordered) and a difference ends the program.
// Both timed calls do the same work from the same UTF-16 text: ours makes its
// run, appends the text, gives each entry its font, analyses the paragraph,
// shapes it and frees the run; the reference makes its buffer, fills it,
// guesses its properties, shapes it and frees the buffer. After the table:
// the ratios ours / reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RunTimesReporter.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineFont.h"
#include "EngineFontFile.h"
#include "text/fonts/engine/FontData.h"

#if QZ_HAVE_HARFBUZZ
#include <hb.h>
#endif

namespace qz::textengine {
namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kNotoFolder = "/usr/share/fonts/truetype/noto/";

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, nullptr, nullptr};

std::u16string paragraph(const std::vector<std::u16string>& words, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += u' ';
    text += words[pick(rng)];
  }
  return text;
}

std::u16string englishText() {
  return paragraph({u"office", u"affluent", u"efficient", u"fluffy", u"Wave", u"AVATAR", u"Today", u"Yes", u"To",
                    u"the", u"of", u"and", u"a", u"river", u"morning", u"quietly", u"people", u"Paris,", u"Tokyo.",
                    u"Vo", u"Wa", u"Te", u"fifty", u"flight"},
                   300, 20261229);
}

std::u16string hebrewText() {
  return paragraph({u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05E1\u05E4\u05E8",
                    u"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA", u"\u05D9\u05D5\u05DD",
                    u"\u05D8\u05D5\u05B9\u05D1"},
                   200, 20261230);
}

struct Font : textbench::EngineFontFile {
  explicit Font(const std::string& path = kFontPath) : EngineFontFile(&gAllocator, path.c_str(), 1) {}
};

Font& theFont() {
  static Font font;
  return font;
}

struct Glyph {
  uint32_t id;
  int32_t cluster, advance, xOffset, yOffset;
  bool operator==(const Glyph&) const = default;
};

/// One scene: its text, font and the reference's features.
struct Scene {
  std::string name;
  std::u16string text;
  const Font* font;
  std::vector<std::string> referenceFeatures;
  bool reorders;  ///< Syllables are reordered: clusters are not compared.
};

// The run as the natives hand it to the driver: characters, analysed.
GlyphRun* preparedRun(const Scene& scene) {
  const std::u16string& text = scene.text;
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&gAllocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), decodeUtf16, 0);
  EngineFont* font = scene.font->font;
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = unitsPerEm(font);
  }
  analyseParagraphs(run, 0, run->count);
  return run;
}

std::vector<Glyph> oursOnce(const Scene& scene) {
  GlyphRun* run = preparedRun(scene);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  std::vector<Glyph> out;
  for (int32_t i = 0; i < run->count; ++i)
    out.push_back({run->entries[i].glyph,
                   scene.reorders ? 0 : int32_t(run->charMap[i].position & GlyphBits::kCharIndexMask),
                   run->entries[i].advance, GlyphRun::xOffset(run, i), GlyphRun::yOffset(run, i)});
  GlyphRun::destroy(run);
  return out;
}

#if QZ_HAVE_HARFBUZZ
// Features outside the generic lists are turned off, as in the shaping tests.
struct Reference {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buffer;  // the comparison's; a timed call makes its own
  std::vector<hb_feature_t> features;
  bool reorders;
  explicit Reference(const Scene& scene) : reorders(scene.reorders) {
    const Font& f = *scene.font;
    blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    buffer = hb_buffer_create();
    for (const std::string& tag : scene.referenceFeatures) {
      hb_feature_t feature;
      hb_feature_from_string(tag.c_str(), -1, &feature);
      features.push_back(feature);
    }
  }
  ~Reference() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  void fill(hb_buffer_t* into, const std::u16string& text) {
    hb_buffer_set_cluster_level(into, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf16(into, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(into);
    hb_shape(font, into, features.data(), unsigned(features.size()));
  }
  // The timed work: a buffer of its own, filled, shaped and freed, as ours makes and frees its run.
  unsigned shapeOnce(const std::u16string& text) {
    hb_buffer_t* own = hb_buffer_create();
    fill(own, text);
    const unsigned n = hb_buffer_get_length(own);
    unsigned sum = n;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(own, nullptr);
    for (unsigned i = 0; i < n; ++i) sum += info[i].codepoint;
    hb_buffer_destroy(own);
    return sum;
  }
  std::vector<Glyph> glyphs(const std::u16string& text) {
    hb_buffer_clear_contents(buffer);
    fill(buffer, text);
    unsigned n = hb_buffer_get_length(buffer);
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<Glyph> out;
    for (unsigned i = 0; i < n; ++i)
      out.push_back({info[i].codepoint, reorders ? 0 : int32_t(info[i].cluster), pos[i].x_advance, pos[i].x_offset,
                     pos[i].y_offset});
    if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer))) std::reverse(out.begin(), out.end());
    return out;
  }
};
#endif

// The timed work: a run made from the text, analysed, shaped and freed; the glyph ids summed, as the reference's.
uint32_t shapeOnce(const Scene& scene) {
  GlyphRun* run = preparedRun(scene);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  uint32_t sum = uint32_t(run->count);
  for (int32_t i = 0; i < run->count; ++i) sum += run->entries[i].glyph;
  GlyphRun::destroy(run);
  return sum;
}

void oursBench(benchmark::State& state, const Scene* scene) {
  shapeOnce(*scene);  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(shapeOnce(*scene));
}

#if QZ_HAVE_HARFBUZZ
void referenceBench(benchmark::State& state, const Scene* scene) {
  Reference reference(*scene);
  reference.shapeOnce(scene->text);  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(reference.shapeOnce(scene->text));
}
#endif

std::u16string utf16Line(const std::string& line) {
  std::u16string out;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<uint8_t>(line[i]);
    const size_t n = b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t c = n == 3 ? b & 0x0Fu : n == 2 ? b & 0x1Fu : b;
    for (size_t k = 1; k < n && i + k < line.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(line[i + k]) & 0x3Fu);
    out += static_cast<char16_t>(c);
    i += n;
  }
  return out;
}

/// A complex-script scene: words of the list on which both shapers agree, drawn with a fixed seed.
struct ScriptScene {
  const char* name;
  const char* list;
  const char* font;
  std::vector<std::string> referenceFeatures;
  bool reorders;
};

Scene makeScriptScene(const ScriptScene& s, unsigned seed) {
  static std::vector<std::unique_ptr<Font>> fonts;
  fonts.push_back(std::make_unique<Font>(std::string(kNotoFolder) + s.font));
  Scene scene{s.name, u"", fonts.back().get(), s.referenceFeatures, s.reorders};
  if (scene.font->font == nullptr) return scene;
  std::ifstream in(std::string(QZ_BENCH_WORDS) + "/" + s.list + ".txt", std::ios::binary);
  std::vector<std::u16string> agreed;
#if QZ_HAVE_HARFBUZZ
  Reference reference(scene);
#endif
  size_t words = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    ++words;
    Scene word = scene;
    word.text = utf16Line(line);
#if QZ_HAVE_HARFBUZZ
    if (oursOnce(word) != reference.glyphs(word.text)) continue;
#endif
    agreed.push_back(word.text);
  }
  std::fprintf(stderr, "%s: %zu of %zu words shaped alike (glyph ids, advances, offsets%s)\n", s.name, agreed.size(),
               words, s.reorders ? "" : ", clusters");
  if (!agreed.empty()) scene.text = paragraph(agreed, 200, seed);
  return scene;
}

}  // namespace
}  // namespace qz::textengine

int main(int argc, char** argv) {
  using namespace qz::textengine;
  if (theFont().font == nullptr) {
    std::fprintf(stderr, "no %s\n", kFontPath);
    return 0;
  }
  // What the reference does that our shapers do not ask for, turned off as in the shaping tests.
  const std::vector<std::string> generic = {"-calt", "-rclt", "-curs", "-dist", "-abvm", "-blwm"};
  const std::vector<std::string> indic = {"-calt", "-rclt", "-curs"};
  static std::vector<Scene> scenes = {{"english", englishText(), &theFont(), generic, false},
                                      {"hebrew", hebrewText(), &theFont(), generic, false}};
  const ScriptScene scripts[] = {
      {"arabic", "arabic", "NotoNaskhArabic-Regular.ttf", {"-rclt", "-dist", "-abvm", "-blwm", "-stch"}, false},
      {"devanagari", "devanagari", "NotoSansDevanagari-Regular.ttf", indic, true},
      {"bengali", "bengali", "NotoSansBengali-Regular.ttf", indic, true},
      {"tamil", "tamil", "NotoSansTamil-Regular.ttf", indic, true},
      {"khmer", "khmer", "NotoSansKhmer-Regular.ttf", indic, true},
      {"thai", "thai", "NotoSansThai-Regular.ttf", generic, false},
      {"lao", "lao", "NotoSansLao-Regular.ttf", generic, false},
      {"tibetan", "tibetan", "NotoSerifTibetan-Regular.ttf", {"-calt", "-rclt", "-curs", "-dist"}, false},
  };
  unsigned seed = 20261231;
  for (const ScriptScene& s : scripts) {
    Scene scene = makeScriptScene(s, seed++);
    if (!scene.text.empty()) scenes.push_back(std::move(scene));
  }
  for (const Scene& scene : scenes) {
#if QZ_HAVE_HARFBUZZ
    Reference reference(scene);
    // The glyphs, then what the timed calls give (their glyph count and ids summed).
    if (oursOnce(scene) != reference.glyphs(scene.text) || shapeOnce(scene) != reference.shapeOnce(scene.text)) {
      std::fprintf(stderr, "%s: the shapers disagree\n", scene.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark((scene.name + "/reference").c_str(), referenceBench, &scene);
#endif
    benchmark::RegisterBenchmark((scene.name + "/ours").c_str(), oursBench, &scene);
  }
  benchmark::Initialize(&argc, argv);
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / reference (HarfBuzz; a paragraph from its UTF-16 text, preparation included):\n");
  for (const Scene& scene : scenes) {
    const double ours = reporter.time(scene.name + "/ours"), reference = reporter.time(scene.name + "/reference");
    const double oursCpu = reporter.cpuTime(scene.name + "/ours");
    const double referenceCpu = reporter.cpuTime(scene.name + "/reference");
    if (ours > 0 && reference > 0)
      std::printf("  %-10s %.2f (CPU time %.2f)\n", scene.name.c_str(), ours / reference, oursCpu / referenceCpu);
  }
  benchmark::Shutdown();
  return 0;
}
