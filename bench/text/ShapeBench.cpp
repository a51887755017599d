// Shaping a paragraph with the engine's OpenType layout against the reference shaper, in the same run on the
// same text and font with the same features. Two scenes, each built from a fixed seed:
//  - "english": about 300 words of English in DejaVu Sans, ligatures (GSUB liga) then kerning (GPOS kern);
//  - "marks": Latin letters with one or two combining marks in DejaVu Sans, mark-to-base and mark-to-mark
//    attachment (GPOS mark, mkmk). The bases and marks have no precomposed form, so the reference's
//    normalisation leaves the sequence as it is.
// Both sides start from the same code points, decoded from the UTF-8 text before timing: ours maps them through
// the character map and takes advances from `hmtx`, runs GSUB, resets the advances of the substituted glyphs and
// runs GPOS, as the line composer does; the reference fills its buffer with them and shapes it.
// Before timing, the glyph ids, advances and offsets of both are compared once and every difference printed; a
// difference ends the program.
// After the table: the ratios ours / reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/text/VectorGlyphRun.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "EngineFontFile.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/OtLayout.h"

#if QZ_HAVE_HARFBUZZ
#include <hb.h>
#endif

namespace qz {
namespace {

// Both shapers read this one file: ours through Font, the reference from the same bytes in memory.
// Where it can't be loaded, main ends with exit code 0, so a machine without the font does not
// count as a failure.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gAllocator{mallocAllocate, mallocReallocate, mallocRelease, nullptr, nullptr};

// Feature tags are four-character strings, since tableTag4 reads f[0] to f[3] without looking at
// the length. An empty list makes OurShaper skip that table's pass altogether.
struct Scene {
  std::string name;
  std::string text;  ///< UTF-8.
  std::vector<const char*> gsubFeatures;
  std::vector<const char*> gposFeatures;
};

std::string englishParagraph() {
  static const char* const kWords[] = {
      "office",   "affluent", "efficient", "fluffy",   "waffle",   "traffic", "difficult", "coffee", "flow",
      "find",     "first",    "field",     "official", "offer",    "staff",   "shuffle",   "Wave",   "AVATAR",
      "Today",    "Yes",      "To",        "We",       "Type",     "You",     "Vacation",  "LT",     "Tower",
      "Yellow",   "Water",    "Average",   "the",      "of",       "and",     "a",         "to",     "in",
      "is",       "was",      "for",       "that",     "with",     "as",      "on",        "by",     "at",
      "river",    "morning",  "quietly",   "people",   "village",  "turned",  "evening",   "story",  "keeps",
      "workflow", "fifty",    "flight",    "afloat",   "overflow", "Paris,",  "Tokyo.",    "T.Y.",   "P.",
      "Vo",       "Wa",       "Te",        "Fa",       "Ly",       "yard",    "always",    "never",  "bright"};
  // The fixed seed repeats the text from run to run, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may pick other words from the same
  // seed.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  for (int i = 0; i < 300; ++i) {
    if (i > 0) text += ' ';
    text += kWords[pick(rng)];
  }
  return text;
}

// Writes one to three bytes, which covers code points up to 0xFFFF. For example 0x0301 takes the
// middle branch: 0xC0 | 0x0C gives 0xCC, then 0x80 | 0x01 gives 0x81.
void appendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// Bases and marks without a precomposed form; two marks of the same combining class keep their order.
std::string markParagraph() {
  static const char kBases[] = "bfqvx";
  static const uint32_t kMarks[] = {0x0301, 0x0300, 0x0302, 0x030C, 0x0304};
  std::mt19937 rng(20261218);
  // Both bounds are inclusive. sizeof(kBases) is 6 with the terminating zero, so 6 - 2 = 4 is the
  // index of 'x'; kMarks has no terminator and needs only - 1.
  std::uniform_int_distribution<size_t> base(0, sizeof(kBases) - 2), mark(0, std::size(kMarks) - 1);
  // A word has 2 to 7 bases with 1 or 2 marks each, so 4 to 21 code points. The draws share one
  // generator, and changing their order changes the whole text.
  std::uniform_int_distribution<int> marks(1, 2), length(2, 7);
  std::string text;
  for (int w = 0; w < 150; ++w) {
    if (w > 0) text += ' ';
    for (int n = length(rng); n > 0; --n) {
      text += kBases[base(rng)];
      for (int m = marks(rng); m > 0; --m) appendUtf8(&text, kMarks[mark(rng)]);
    }
  }
  return text;
}

// The inverse of appendUtf8: it expects complete, well-formed sequences of one to three bytes and
// checks neither continuation bytes nor the end of the text. 0xCC 0x81 becomes (0x0C << 6) | 0x01
// = 0x0301.
std::vector<uint32_t> codePoints(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    // Where char is signed, a lead byte such as 0xCC would be negative and pass the test for
    // ASCII, hence the cast before comparing.
    const uint8_t b = uint8_t(text[i]);
    if (b < 0x80) {
      out.push_back(b), i += 1;
    } else if (b < 0xE0) {
      out.push_back((uint32_t(b & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F)), i += 2;
    } else {
      out.push_back((uint32_t(b & 0x0F) << 12) | (uint32_t(uint8_t(text[i + 1]) & 0x3F) << 6) |
                    (uint8_t(text[i + 2]) & 0x3F));
      i += 3;
    }
  }
  return out;
}

// The `font` member is null when the file could not be used, which main checks before building any
// shaper. Shapers keep pointers into this object, so it has to outlive them.
struct Font : textbench::EngineFontFile {
  explicit Font(const char* path) : EngineFontFile(&gAllocator, path, 0) {}
};

// The common form in which the two results are compared, field by field. Vertical advances are not
// part of it.
struct Shaped {
  uint32_t glyph;
  int32_t xAdvance, xOffset, yOffset;
};

/// Our side: characters to glyphs, advances, GSUB, advances again, GPOS.
class OurShaper {
 public:
  OurShaper(Font* font, const Scene& scene) : font_(font), chars_(codePoints(scene.text)) {
    for (const char* f : scene.gsubFeatures) gsub_.push_back(tableTag4(f));
    for (const char* f : scene.gposFeatures) gpos_.push_back(tableTag4(f));
    run_.glyphs().reserve(chars_.size() + 16);
  }

  // Can be called repeatedly: each call clears the run and starts again from the decoded
  // characters. Returns the end of the glyph range after the last pass, which can differ from the
  // number of characters once ligatures have formed.
  int64_t shape() {
    EngineFont* f = font_->font;
    EngineStatus* status = run_.errorWord();
    // The error word is cleared first, so status() tells about the latest call only.
    run_.clearError();
    run_.glyphs().clear();
    for (uint32_t c : chars_) {
      const uint32_t g = glyphForChar(status, f, c);
      // A mark does not start a cluster, so it stays in that of the base before it.
      const uint32_t flags = isMark(g) ? 0 : ComposerGlyphRun::kClusterStart;
      run_.add(g, flags, int32_t(f->horizontalMetrics->advance(status, g)));
    }
    int32_t end = run_.count();
    // The end that GSUB returns becomes the range for GPOS, because substitution can change the
    // number of glyphs.
    if (!gsub_.empty()) {
      end = applyFeatures(f, tableTag("GSUB"), tableTag("latn"), tableTag("dflt"), gsub_.data(), int32_t(gsub_.size()),
                          &run_, 0, 0, end, nullptr, nullptr);
      // A substituted glyph still needs its own width: the advances set above belong to the glyphs
      // before GSUB. This has to come before GPOS, as a later reset would wipe out the kerning.
      // Without GSUB features the first advances stand.
      for (auto& g : run_.glyphs()) g.pos.xAdvance = int32_t(f->horizontalMetrics->advance(status, g.id));
    }
    if (!gpos_.empty()) {
      end = applyFeatures(f, tableTag("GPOS"), tableTag("latn"), tableTag("dflt"), gpos_.data(), int32_t(gpos_.size()),
                          &run_, 0, 0, end, nullptr, nullptr);
    }
    return end;
  }

  std::vector<Shaped> result() const {
    std::vector<Shaped> out;
    for (const auto& g : run_.glyphs()) out.push_back({g.id, g.pos.xAdvance, g.pos.xPlacement, g.pos.yPlacement});
    return out;
  }
  EngineStatus status() const { return run_.error(); }

 private:
  // Packs the first character into the highest byte, as OpenType tags are ordered: "liga" becomes
  // 0x6C696761.
  static uint32_t tableTag4(const char* f) {
    return (uint32_t(uint8_t(f[0])) << 24) | (uint32_t(uint8_t(f[1])) << 16) | (uint32_t(uint8_t(f[2])) << 8) |
           uint8_t(f[3]);
  }
  // The lookup gets a status word of its own, so a failure here does not show up in status().
  bool isMark(uint32_t g) {
    EngineStatus own = 0;
    return glyphClassOf(font_->font->gdefReader, font_->font->glyphClassCache, &own, g) == kGlyphClassMark;
  }

  Font* font_;
  std::vector<uint32_t> chars_;
  std::vector<uint32_t> gsub_, gpos_;
  test::VectorGlyphRun run_{&gAllocator};
};

#if QZ_HAVE_HARFBUZZ
/// The reference: the same text with only the scene's features on (every default feature off otherwise).
class ReferenceShaper {
 public:
  ReferenceShaper(const Font& font, const Scene& scene) : chars_(codePoints(scene.text)) {
    // Read-only mode without a destroy callback: the blob refers to the font's bytes instead of
    // owning them, so they must neither move nor be freed while this shaper lives.
    blob_ = hb_blob_create(reinterpret_cast<const char*>(font.bytes.data()), unsigned(font.bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face_ = hb_face_create(blob_, 0);
    // A new HarfBuzz font is scaled to the face's units per em, so its positions come out in font
    // units and compare directly with advances from `hmtx`.
    font_ = hb_font_create(face_);
    buffer_ = hb_buffer_create();
    // Each listed feature is passed explicitly, with value 0 unless the scene names it: for
    // "english", liga and kern get 1 and the other 16 get 0. A scene feature missing from this
    // list would not be switched on here, so a new one has to be added too.
    for (const char* tag : {"abvm", "blwm", "ccmp", "locl", "mark", "mkmk", "rlig", "calt", "clig", "curs", "dist",
                            "kern", "liga", "rclt", "rvrn", "frac", "numr", "dnom"}) {
      hb_feature_t f;
      hb_feature_from_string(tag, -1, &f);
      f.value = 0;
      for (const auto* list : {&scene.gsubFeatures, &scene.gposFeatures})
        for (const char* on : *list)
          if (std::string(on) == tag) f.value = 1;
      features_.push_back(f);
    }
  }
  ~ReferenceShaper() {
    hb_buffer_destroy(buffer_);
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }

  unsigned shape() {
    // Shaping turns the buffer's code points into glyphs, and clearing also resets direction,
    // script and language. That is why all of them are set again on each call.
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_codepoints(buffer_, chars_.data(), int(chars_.size()), 0, -1);
    hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer_, hb_language_from_string("en", -1));
    hb_shape(font_, buffer_, features_.data(), unsigned(features_.size()));
    return hb_buffer_get_length(buffer_);
  }

  std::vector<Shaped> result() const {
    unsigned n = 0;
    // After shaping, the `codepoint` field holds a glyph id. Both arrays belong to the buffer and
    // are valid only until it changes, so the values are copied out.
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    std::vector<Shaped> out;
    for (unsigned i = 0; i < n; ++i)
      out.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
    return out;
  }

 private:
  std::vector<uint32_t> chars_;
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
  hb_buffer_t* buffer_;
  std::vector<hb_feature_t> features_;
};

// Prints every position where the two results differ; gives the number of differences.
int compareOnce(Font* font, const Scene& scene) {
  OurShaper ours(font, scene);
  ReferenceShaper reference(*font, scene);
  ours.shape();
  reference.shape();
  const std::vector<Shaped> a = ours.result(), b = reference.result();
  int differences = 0;
  if (ours.status() != 0) {
    std::printf("%s: our layout reported status 0x%08X\n", scene.name.c_str(), uint32_t(ours.status()));
    ++differences;
  }
  if (a.size() != b.size()) {
    std::printf("%s: %zu glyphs ours, %zu reference\n", scene.name.c_str(), a.size(), b.size());
    ++differences;
  }
  // Only the common length is compared by index, so one extra glyph in the middle also makes the
  // glyphs after it count as different wherever they don't happen to match.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].glyph != b[i].glyph || a[i].xAdvance != b[i].xAdvance || a[i].xOffset != b[i].xOffset ||
        a[i].yOffset != b[i].yOffset) {
      // Printing stops once 20 differences are counted, a status or length mismatch included;
      // counting goes on, so the returned number is not capped.
      if (differences < 20) {
        std::printf("%s: glyph %zu ours (%u, adv %d, off %d,%d) reference (%u, adv %d, off %d,%d)\n",
                    scene.name.c_str(), i, a[i].glyph, a[i].xAdvance, a[i].xOffset, a[i].yOffset, b[i].glyph,
                    b[i].xAdvance, b[i].xOffset, b[i].yOffset);
      }
      ++differences;
    }
  }
  std::printf("%s: %zu glyphs, %d differences from the reference\n", scene.name.c_str(), a.size(), differences);
  return differences;
}

void runReference(benchmark::State& st, Font* font, const Scene* scene) {
  ReferenceShaper shaper(*font, *scene);
  shaper.shape();  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(shaper.shape());
  // Items are code points, not glyphs, so both sides' rates share one base even where ligatures
  // shorten the output.
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(codePoints(scene->text).size()));
}
#endif

void runOurs(benchmark::State& st, Font* font, const Scene* scene) {
  OurShaper shaper(font, *scene);
  shaper.shape();  // warm-up, untimed
  for (auto _ : st) benchmark::DoNotOptimize(shaper.shape());
  // An error marks the run as failed; RatioReporter then leaves it out and no ratio is printed for
  // the scene.
  if (shaper.status() != 0) st.SkipWithError("layout reported a failure");
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(codePoints(scene->text).size()));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps times by full benchmark name, a later run of the same name replacing the earlier one,
  // then lets the base class print the table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
        cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, cpuTimes;
};

}  // namespace
}  // namespace qz

int main(int argc, char** argv) {
  using namespace qz;
  Font font(kFontPath);
  if (font.font == nullptr) {
    std::fprintf(stderr, "no usable %s: nothing to measure\n", kFontPath);
    return 0;
  }
  // The registered benchmarks hold pointers to these scenes and to `font` until they run, so the
  // vector must not be resized after this point.
  const std::vector<Scene> scenes = {{"english", englishParagraph(), {"liga"}, {"kern"}},
                                     {"marks", markParagraph(), {}, {"mark", "mkmk"}}};
  for (const Scene& scene : scenes) {
#if QZ_HAVE_HARFBUZZ
    // Nothing runs until the loop is over, so a disagreement in the second scene also keeps the
    // first from being timed.
    if (compareOnce(&font, scene) != 0) {
      std::printf("%s: ours and the reference disagree; nothing timed\n", scene.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark((scene.name + "/reference").c_str(), runReference, &font, &scene)
        ->Unit(benchmark::kMicrosecond);
#endif
    benchmark::RegisterBenchmark((scene.name + "/ours").c_str(), runOurs, &font, &scene)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / reference (HarfBuzz; time per paragraph):\n");
  for (const Scene& scene : scenes) {
    // A row can be missing: filtered out on the command line, failed, or never registered because
    // HarfBuzz was not built in. The scene then gets no ratio. With 50 µs for ours and 100 µs for
    // the reference it prints 0.50; below 1 ours is faster.
    auto ours = reporter.times.find(scene.name + "/ours"), ref = reporter.times.find(scene.name + "/reference");
    if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0)
      std::printf("  %-10s %.2f (CPU time %.2f)\n", scene.name.c_str(), ours->second / ref->second,
                  reporter.cpuTimes[ours->first] / reporter.cpuTimes[ref->first]);
  }
  benchmark::Shutdown();
  return 0;
}
