// Shaping a paragraph through the text engine's driver (preparation, glyph
// mapping, the OpenType passes, default positions, scaling) against the
// reference shaper on the same text, font and features. Two scenes from
// fixed seeds: "english" (300 words of English) and "hebrew" (200 pointed
// and plain Hebrew words), both in DejaVu Sans. Paragraph analysis (bidi,
// clusters, scripts) is done outside the timed part for ours; the reference
// has no such step. Before timing, glyph ids, clusters and advances of both
// are compared and a difference ends the program.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

#if QZ_HAVE_HARFBUZZ
#include <hb.h>
#endif

namespace qz::textengine {
namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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

struct Font {
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  Font() {
    std::ifstream in(kFontPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) return;
    EngineStatus status = 0;
    provider = MemoryFontProvider::create(&gAllocator, &status, bytes.data(), bytes.size(), 1, nullptr);
    if (provider) font = EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
  }
  ~Font() {
    EngineFont::destroy(font);
    if (provider) provider->release();
  }
};

Font& theFont() {
  static Font font;
  return font;
}

struct Glyph {
  uint32_t id;
  int32_t cluster, advance;
  bool operator==(const Glyph&) const = default;
};

// The run as the natives hand it to the driver: characters, analysed.
GlyphRun* preparedRun(const std::u16string& text) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&gAllocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), decodeUtf16, 0);
  EngineFont* font = theFont().font;
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = unitsPerEm(font);
  }
  analyseParagraphs(run, 0, run->count);
  return run;
}

std::vector<Glyph> oursOnce(const std::u16string& text) {
  GlyphRun* run = preparedRun(text);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  std::vector<Glyph> out;
  for (int32_t i = 0; i < run->count; ++i)
    out.push_back({run->entries[i].glyph, int32_t(run->charMap[i].position & GlyphBits::kCharIndexMask),
                   run->entries[i].advance});
  GlyphRun::destroy(run);
  return out;
}

#if QZ_HAVE_HARFBUZZ
// Features outside the generic lists are turned off, as in the shaping tests.
struct Reference {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buffer;
  std::vector<hb_feature_t> features;
  Reference() {
    const Font& f = theFont();
    blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    buffer = hb_buffer_create();
    for (const char* tag : {"-calt", "-rclt", "-curs", "-dist", "-abvm", "-blwm"}) {
      hb_feature_t feature;
      hb_feature_from_string(tag, -1, &feature);
      features.push_back(feature);
    }
  }
  ~Reference() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  unsigned shape(const std::u16string& text) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, features.data(), unsigned(features.size()));
    return hb_buffer_get_length(buffer);
  }
  std::vector<Glyph> glyphs(const std::u16string& text) {
    unsigned n = shape(text);
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<Glyph> out;
    for (unsigned i = 0; i < n; ++i) out.push_back({info[i].codepoint, int32_t(info[i].cluster), pos[i].x_advance});
    if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer))) std::reverse(out.begin(), out.end());
    return out;
  }
};
#endif

void oursBench(benchmark::State& state, std::u16string text) {
  oursOnce(text);  // warm-up, untimed
  for (auto _ : state) {
    state.PauseTiming();
    GlyphRun* run = preparedRun(text);
    state.ResumeTiming();
    run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
    benchmark::DoNotOptimize(run->count);
    state.PauseTiming();
    GlyphRun::destroy(run);
    state.ResumeTiming();
  }
}

#if QZ_HAVE_HARFBUZZ
void referenceBench(benchmark::State& state, std::u16string text) {
  Reference reference;
  reference.shape(text);  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(reference.shape(text));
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
  const std::pair<const char*, std::u16string> scenes[] = {{"english", englishText()}, {"hebrew", hebrewText()}};
  for (const auto& [name, text] : scenes) {
#if QZ_HAVE_HARFBUZZ
    Reference reference;
    if (oursOnce(text) != reference.glyphs(text)) {
      std::fprintf(stderr, "%s: the shapers disagree\n", name);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string(name) + "/reference").c_str(), referenceBench, text);
#endif
    benchmark::RegisterBenchmark((std::string(name) + "/ours").c_str(), oursBench, text);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
