// The placement passes that cut a paragraph into lines, against the passes
// as they were before they kept the rest of a paragraph between lines
// (tests/support/text/LinePlacementReference.h): seeded paragraphs of words, unbroken
// runs, ideographs, tabs, mixed formats, indents and margins, images beside
// the lines, fields without width or rectangle, every version's
// rules, widths that grow with the text and widths that do not (negative
// advances, letter spacing and kerning), placed whole and again after edits;
// every line must start, end and measure as the reference's. Then the work
// of one long paragraph: the glyphs measured and the records read grow with
// its length, not with its length times its lines. Last, a pasted paragraph
// of a free font (DejaVu Sans) draws the same picture both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/EmbeddedRunRenderers.h"
#include "support/text/FormatKeepingRenderer.h"
#include "support/text/GreyPng.h"
#include "support/text/LinePlacementReference.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/engine/FontCache.h"

namespace qz {
// Its own namespace: the test files of this folder compile into one unit.
namespace line_placement_test {
namespace {

namespace ref = test::placement_reference;

// ---- A renderer of tabled widths -----------------------------------------------------------

// Device mode: each character's width from a seeded table, times the format's size in
// points over 12, plus the format's letter spacing; pairs inside a run kern; a run's sum
// is in quarter units, rounded down at its end (a run is not the sum of its halves).
// Widths that may shrink as a run grows (negative entries) make it a plain renderer;
// otherwise it answers as the platform's device renderer, whose widths only grow.
class TableRenderer final : public test::FormatKeepingRenderer {
 public:
  // `shrinking` 0: widths only grow; 1: some advances and pairs negative; 2: as many negative as positive;
  // 3: letters a to m wide, the others as wide backwards; 4: the platform's, whose letter spacing (from
  // SWF 8 on) may be negative.
  TableRenderer(TextFieldCore* field, uint32_t seed, int32_t shrinking)
      : FormatKeepingRenderer(field), shrinking_(shrinking != 0 && shrinking != 4), spacingFrom8_(shrinking == 4) {
    std::mt19937 random(seed);
    for (int32_t& w : quarters_)
      w = shrinking == 2 ? int32_t(random() % 91) - 45
          : shrinking_  ? int32_t(random() % 90) - 20
                        : int32_t(random() % 60) + 8;
    for (int32_t& k : pairs_) k = shrinking_ ? int32_t(random() % 13) - 6 : int32_t(random() % 4);
    if (shrinking == 3)
      for (uint32_t c = 0; c < kTable; ++c) {
        quarters_[c] = c >= 'a' % kTable && c <= 'm' % kTable ? 60 : -25;
        pairs_[c] = 0;
      }
  }
  Identity identity() const override { return shrinking_ ? Identity::Base : Identity::Device; }
  void drawLine(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {}
  int32_t measureDeviceRun(const CharRecord* records, int32_t count, int32_t v, double*, CGContext*) override {
    ++runs;
    glyphs += uint64_t(std::max(count, 0));
    const int32_t points = std::max(1, std::abs(format_.size) / 20);
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = records[i].code;
      sum += int64_t(quarters_[c % kTable]) * points / 12 + 4 * int64_t(spacing(v));
      if (i + 1 < count) sum += pairs_[(c * 7 + records[i + 1].code) % kTable];
    }
    return quarters(sum);
  }
  // Every start's width in one pass, each as measureDeviceRun answers it.
  bool measureDeviceRunStarts(const CharRecord* records, int32_t count, int32_t v, int32_t* widths) override {
    if (!starts) return false;
    ++runs;
    glyphs += uint64_t(std::max(count, 0));
    const int32_t points = std::max(1, std::abs(format_.size) / 20);
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = records[i].code;
      if (i > 0) sum += pairs_[(records[i - 1].code * 7 + c) % kTable];
      sum += int64_t(quarters_[c % kTable]) * points / 12 + 4 * int64_t(spacing(v));
      widths[i] = quarters(sum);
    }
    return true;
  }
  void drawDeviceRun(const CharRecord*, int32_t, uint32_t, int32_t, int32_t, int32_t) override {}
  void fillDeviceRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override {
    const int32_t points = std::max(1, std::abs(format_.size) / 20);
    *ascent = points + 2;
    *descent = points / 4;
    *tabUnit = points;
  }

  uint64_t runs = 0, glyphs = 0;  ///< Width queries and the characters they measured.
  bool starts = true;              ///< Every start of a run measured in one pass.

 private:
  static int32_t quarters(int64_t sum) { return int32_t(sum >= 0 ? sum / 4 : -((-sum + 3) / 4)); }
  int32_t spacing(int32_t v) const { return spacingFrom8_ && v < 8 ? 0 : format_.letterSpacing; }
  static constexpr uint32_t kTable = 97;
  bool shrinking_, spacingFrom8_;
  int32_t quarters_[kTable];
  int32_t pairs_[kTable];
};

// ---- The movie's font ----------------------------------------------------------------------

using test::PenFitting;

// A movie's font of the printable ASCII characters and a few ideographs (1024 units per em): empty
// outlines, seeded advances and kerning pairs, some of them as wide as their glyph backwards.
struct TableFont {
  std::vector<uint8_t> data;
  EmbeddedFont font;
  TableFont() {
    std::vector<uint16_t> codes;
    for (uint16_t c = 32; c < 127; ++c) codes.push_back(c);
    for (uint16_t c = 0x4E00; c < 0x4E00 + 400; c += 3) codes.push_back(c);
    const size_t n = codes.size();
    auto u16 = [this](uint32_t v) {
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(v >> 8));
    };
    const uint32_t table = uint32_t(n + 1) * 2;
    for (size_t i = 0; i <= n; ++i) u16(table + 2 * uint32_t(i));
    for (size_t i = 0; i < n; ++i) u16(0x0010);  // one fill bit, then the end record
    for (uint16_t c : codes) u16(c);
    u16(900);  // ascent
    u16(200);  // descent
    u16(0);    // leading
    std::mt19937 random(2027);
    for (size_t i = 0; i < n; ++i) u16(codes[i] == ' ' ? 280 : 250 + random() % 700);
    for (size_t i = 0; i < n; ++i) data.push_back(0);  // empty bounds
    std::vector<std::array<int32_t, 3>> pairs;
    for (int32_t i = 0; i < 600; ++i)
      pairs.push_back({int32_t('a' + random() % 26), int32_t('a' + random() % 26), int32_t(random() % 500) - 420});
    u16(uint32_t(pairs.size()));
    for (const auto& k : pairs) {
      u16(uint32_t(k[0]));
      u16(uint32_t(k[1]));
      u16(uint32_t(uint16_t(int16_t(k[2]))));
    }
    font.tagCode = EmbeddedFont::kDefineFont2;
    font.flags = EmbeddedFont::kHasLayout | EmbeddedFont::kWideCodes;
    font.glyphCount = uint16_t(n);
    font.glyphData = data.data();
    font.glyphDataLength = uint32_t(data.size());
  }
};

EmbeddedFontRef tableFont(const TextFieldCore&, const ECharFormat&, int32_t) {
  static TableFont font;
  return EmbeddedFontRef{&font.font, nullptr};
}

// ---- Paragraphs ----------------------------------------------------------------------------

struct TextShape {
  int32_t words = 0;        ///< Words; 0 for one unbroken run.
  int32_t runLength = 0;    ///< The unbroken run's length.
  int32_t maxLetters = 9;   ///< Letters of a word, 1 up to this.
  bool ideographs = false;  ///< Some words are ideographs.
  bool tabs = false;
  bool breaks = false;      ///< Carriage returns and line feeds between some words.
  bool hyphens = false;
  bool manySpaces = false;  ///< Spaces in twos and threes.
  int32_t formats = 1;      ///< Character formats the words take in turn (seeded).
  bool paragraphs = false;  ///< Paragraph formats with indents, margins and bullets.
  bool endsWithBreak = false;
  int32_t waves = 0;        ///< Letters a to m in every third block of this many characters, else n to z.
  int32_t images = 0;       ///< Images beside the lines, at seeded places (the first at the text's start).
};

struct PlacementCase {
  const char* name;
  int32_t version;
  int32_t width;
  uint32_t seed;
  TextShape shape;
  int32_t shrinking = 0;  ///< Widths not only growing (see TableRenderer).
  uint32_t extraFlags = 0;
  std::vector<int32_t> tabStops = {};
  bool eachStartAlone = false;  ///< The renderer measures every start of a run on its own.
  // The movie's font (layout units are twips): its kerning, the extra formats' letter spacing
  // (twips), and pixel fitting through the advanced renderer.
  struct Embedded {
    bool on = false, kerning = false;
    int32_t letterSpacing = 0;
    bool fitted = false;
  } embedded = {};
};

// A letter for position `at` of the text.
char16_t letterAt(std::mt19937& random, const TextShape& s, size_t at) {
  if (s.waves == 0) return char16_t('a' + random() % 26);
  return char16_t((at / size_t(s.waves)) % 3 == 1 ? 'a' + random() % 13 : 'n' + random() % 13);
}

std::u16string wordOf(std::mt19937& random, const TextShape& s, size_t at) {
  std::u16string w;
  const int32_t letters = 1 + int32_t(random() % uint32_t(s.maxLetters));
  const bool ideo = s.ideographs && random() % 4 == 0;
  for (int32_t i = 0; i < letters; ++i)
    w.push_back(ideo ? char16_t(0x4E00 + random() % 400) : letterAt(random, s, at + size_t(i)));
  if (s.hyphens && random() % 7 == 0) w += u"-" + std::u16string(1, char16_t('a' + random() % 26));
  return w;
}

// The records of a case's paragraph; formats from `formats` (interned in the field).
std::vector<CharRecord> recordsOf(const PlacementCase& c, const std::vector<uint16_t>& formats,
                                  const std::vector<uint16_t>& paragraphs) {
  std::mt19937 random(c.seed);
  std::vector<CharRecord> out;
  uint16_t format = formats[0], paragraph = paragraphs[0];
  auto put = [&](char16_t code) { out.push_back(CharRecord{code, format, paragraph}); };
  if (c.shape.words == 0) {
    for (int32_t i = 0; i < c.shape.runLength; ++i) {
      if (c.shape.formats > 1 && random() % 40 == 0) format = formats[random() % formats.size()];
      put(letterAt(random, c.shape, out.size()));
    }
  }
  for (int32_t w = 0; w < c.shape.words; ++w) {
    if (c.shape.formats > 1 && random() % 3 == 0) format = formats[random() % formats.size()];
    for (char16_t u : wordOf(random, c.shape, out.size())) put(u);
    if (w + 1 == c.shape.words) break;
    const uint32_t r = random() % 24;
    if (c.shape.breaks && r == 0) {
      put(random() % 2 ? u'\r' : u'\n');
      if (c.shape.paragraphs) paragraph = paragraphs[random() % paragraphs.size()];
    } else if (c.shape.tabs && r <= 2) {
      put(u'\t');
    } else {
      put(u' ');
      if (c.shape.manySpaces && r <= 4)
        for (uint32_t i = 0; i < 1 + r % 2; ++i) put(u' ');
    }
  }
  if (c.shape.endsWithBreak) put(u'\r');
  return out;
}

// A device field of the case's version and width, not wrapping until asked.
struct PlacedField {
  TextFieldCore core;
  TableRenderer* renderer;  ///< Null with the movie's font.
  bool embedded = false;
  ~PlacedField() {
    if (embedded) TextRunRenderer::setEmbeddedFontLookup(nullptr);
  }
  PlacedField(const PlacementCase& c) {
    core.swfVersion = c.version;
    core.flags = TextFieldCore::kMultiline | c.extraFlags;
    if (c.embedded.on) {
      embedded = true;
      TextRunRenderer::setEmbeddedFontLookup(&tableFont);
      core.flags |= TextFieldCore::kUseOutlines;
      core.renderer = std::make_unique<test::EmbeddedOnlyRenderer>(&core);
      renderer = nullptr;
      if (c.embedded.kerning) core.newTextFormat.flags |= ECharFormat::kKerning;
      if (c.embedded.fitted) {
        core.useAdvancedRenderer = true;
        core.advancedRenderer = std::make_unique<PenFitting>(1, -9.25, 4.5);
      }
    } else {
      core.renderer = std::make_unique<TableRenderer>(&core, c.seed * 31 + 7, c.shrinking);
      renderer = static_cast<TableRenderer*>(core.renderer.get());
      renderer->starts = !c.eachStartAlone;
    }
    core.defaultParagraph.tabStops = c.tabStops;
    core.newTextFormat.size = -240;
    // A width below 0 leaves the rectangle empty, as a field has it before its first layout.
    if (c.width >= 0) core.setLayoutRect(SRECT{7, 7 + c.width, 0, 100000});
    else core.textRect = SRECT{TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty};
    std::vector<uint16_t> formats{core.internCharFormat(core.newTextFormat)};
    for (int32_t i = 1; i < c.shape.formats; ++i) {
      ECharFormat f = core.newTextFormat;
      f.size = -20 * (8 + 5 * i);
      f.letterSpacing = c.embedded.on        ? c.embedded.letterSpacing * int32_t(i % 3)
                        : c.shrinking == 4   ? -6 * int32_t(i % 3)
                        : c.shrinking != 0   ? int32_t(i % 3) - 1
                                             : int32_t(i % 3);
      formats.push_back(core.internCharFormat(f));
    }
    std::vector<uint16_t> paragraphs{core.internParagraphFormat(core.defaultParagraph)};
    if (c.shape.paragraphs) {
      ParagraphFormat p = core.defaultParagraph;
      p.indent = 60;
      p.leftMargin = 40;
      paragraphs.push_back(core.internParagraphFormat(p));
      p.indent = -30;
      p.rightMargin = 100;
      p.blockIndent = 20;
      paragraphs.push_back(core.internParagraphFormat(p));
      p.bullet = true;
      p.indent = 0;
      paragraphs.push_back(core.internParagraphFormat(p));
    }
    core.replaceAllRecords(recordsOf(c, formats, paragraphs));
    std::mt19937 random(c.seed + 1000);
    for (int32_t i = 0; i < c.shape.images; ++i) {
      auto image = std::make_unique<EmbeddedImage>();
      image->atStart = i == 0;
      image->position = i == 0 ? 0 : int64_t(random() % uint64_t(std::max<int64_t>(core.textLength, 1)));
      image->width = 1 + int32_t(random() % 5);
      image->height = 1 + int32_t(random() % 4);
      image->hspace = image->vspace = int32_t(random() % 2);
      image->alignRight = random() % 2 == 0;
      core.images.push_back(std::move(image));
    }
    std::sort(core.images.begin() + (core.images.empty() ? 0 : 1), core.images.end(),
              [](const auto& a, const auto& b) { return a->position < b->position; });
    core.flags |= TextFieldCore::kWordWrap;
  }
};

struct PlacedLine {
  int64_t start;
  int32_t count;
  int32_t width;
  bool operator==(const PlacedLine&) const = default;
};

std::vector<PlacedLine> linesOf(TextFieldCore& f) {
  std::vector<PlacedLine> out;
  int64_t start = 0;
  for (int32_t i = 0; i < f.lineCount(); ++i) {
    const int32_t n = f.lines[size_t(i)]->count();
    out.push_back(PlacedLine{start, n, ref::measureSpan(f, i, 0, n, true, 0)});
    start += n;
  }
  return out;
}

std::u16string textOf(const TextFieldCore& f) {
  std::u16string out;
  for (const auto& line : f.lines)
    for (const CharRecord& r : line->chars) out.push_back(char16_t(r.code));
  return out;
}

void expectSameLines(PlacedField& reference, PlacedField& placed, const char* step) {
  SCOPED_TRACE(step);
  EXPECT_EQ(placed.core.imageMarginsLeft, reference.core.imageMarginsLeft);
  EXPECT_EQ(placed.core.imageMarginsRight, reference.core.imageMarginsRight);
  for (size_t i = 0; i < reference.core.images.size(); ++i) {
    EXPECT_EQ(placed.core.images[i]->flowTop, reference.core.images[i]->flowTop) << "image " << i;
    EXPECT_EQ(placed.core.images[i]->flowState, reference.core.images[i]->flowState) << "image " << i;
  }
  ASSERT_TRUE(textOf(placed.core) == textOf(reference.core));
  int64_t total = 0;
  for (const auto& line : placed.core.lines) total += line->count();
  EXPECT_EQ(total, placed.core.textLength);
  const std::vector<PlacedLine> want = linesOf(reference.core), got = linesOf(placed.core);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].start, want[i].start) << "line " << i;
    EXPECT_EQ(got[i].count, want[i].count) << "line " << i;
    EXPECT_EQ(got[i].width, want[i].width) << "line " << i;
    if (!(got[i] == want[i])) break;
  }
}

// Where the edits go: records inserted into a line and a line's records removed, the
// same in both fields.
void editLine(TextFieldCore& f, std::mt19937& random, bool insert) {
  const int32_t line = int32_t(random() % uint32_t(f.lineCount()));
  FieldLine& l = *f.lines[size_t(line)];
  const int32_t at = int32_t(random() % uint32_t(l.count() + 1));
  if (insert) {
    std::vector<CharRecord> add;
    const CharRecord like = l.count() ? l.chars[size_t(std::min(at, l.count() - 1))] : CharRecord{'a', 0, 0};
    const int32_t n = 1 + int32_t(random() % 40);
    for (int32_t i = 0; i < n; ++i)
      add.push_back(CharRecord{random() % 6 == 0 ? u' ' : char16_t('a' + random() % 26), like.charFormat,
                               like.paraFormat});
    l.insert(at, add.data(), int32_t(add.size()));
  } else {
    l.remove(at, 1 + int32_t(random() % 12));
    if (l.count() == 0 && f.lineCount() > 1) f.removeLines(line, line);
  }
}

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class LinePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(LinePlacementTest, LinesStartEndAndMeasureAsTheReferencePlacesThem) {
  const PlacementCase& c = GetParam();
  PlacedField reference(c), placed(c);
  ref::relayoutFrom(reference.core, 0, 0);
  placed.core.relayoutFrom(0, 0);
  expectSameLines(reference, placed, "whole");
  ASSERT_GT(placed.core.lineCount(), 1);
  if (c.shape.images > 0) {
    const std::vector<int32_t>& l = placed.core.imageMarginsLeft;
    const std::vector<int32_t>& r = placed.core.imageMarginsRight;
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](int32_t m) { return m > 0; }) ||
                std::any_of(r.begin(), r.end(), [](int32_t m) { return m > 0; }))
        << "no image narrows a line";
  }
  // Edits, each placed again from the line before the change, as typing does.
  std::mt19937 random(c.seed ^ 0x5eed);
  for (int32_t step = 0; step < 6; ++step) {
    const uint32_t line = random() % uint32_t(reference.core.lineCount());
    std::mt19937 same = random;
    editLine(reference.core, random, step % 2 == 0);
    editLine(placed.core, same, step % 2 == 0);
    const int32_t from = std::max(int32_t(line) - 1, 0);
    ref::relayoutFrom(reference.core, from, 0);
    placed.core.relayoutFrom(from, 0);
    expectSameLines(reference, placed, "edit");
    if (::testing::Test::HasFailure()) return;
  }
  // A narrower field places every line again.
  for (PlacedField* f : {&reference, &placed}) f->core.textRect.xmax -= std::max(c.width, 0) / 3;
  ref::relayoutFrom(reference.core, 0, 0);
  placed.core.relayoutFrom(0, 0);
  expectSameLines(reference, placed, "narrower");
}

const TextShape kWords{.words = 400};
const TextShape kUnbroken{.runLength = 3000};

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, LinePlacementTest,
    ::testing::Values(
        PlacementCase{"words10", 10, 300, 1, kWords},
        PlacementCase{"words9", 9, 300, 2, kWords},
        PlacementCase{"words8", 8, 300, 3, kWords},
        PlacementCase{"words7", 7, 300, 4, kWords},
        PlacementCase{"words6", 6, 300, 5, kWords},
        PlacementCase{"words5", 5, 300, 6, kWords},
        PlacementCase{"wordsEndingInABreak10", 10, 250, 7, {.words = 300, .endsWithBreak = true}},
        PlacementCase{"wordsEndingInABreak7", 7, 250, 8, {.words = 300, .endsWithBreak = true}},
        PlacementCase{"unbroken10", 10, 300, 9, kUnbroken},
        PlacementCase{"unbroken9", 9, 300, 10, kUnbroken},
        PlacementCase{"unbroken8", 8, 300, 11, kUnbroken},
        PlacementCase{"unbroken7", 7, 300, 12, kUnbroken},
        PlacementCase{"unbroken6", 6, 300, 13, kUnbroken},
        PlacementCase{"unbroken5", 5, 300, 14, kUnbroken},
        PlacementCase{"longWords10", 10, 200, 15, {.words = 120, .maxLetters = 60}},
        PlacementCase{"longWords9", 9, 200, 16, {.words = 120, .maxLetters = 60}},
        PlacementCase{"longWords7", 7, 200, 17, {.words = 120, .maxLetters = 60}},
        PlacementCase{"longWords5", 5, 200, 18, {.words = 120, .maxLetters = 60}},
        PlacementCase{"ideographs10", 10, 280, 19, {.words = 300, .ideographs = true}},
        PlacementCase{"ideographs7", 7, 280, 20, {.words = 300, .ideographs = true}},
        PlacementCase{"ideographs6", 6, 280, 21, {.words = 300, .ideographs = true}},
        PlacementCase{"breaksAndHyphens10", 10, 260, 22,
                      {.words = 500, .breaks = true, .hyphens = true, .manySpaces = true}},
        PlacementCase{"breaksAndHyphens8", 8, 260, 23,
                      {.words = 500, .breaks = true, .hyphens = true, .manySpaces = true}},
        PlacementCase{"breaksAndHyphens7", 7, 260, 24,
                      {.words = 500, .breaks = true, .hyphens = true, .manySpaces = true}},
        PlacementCase{"breaksAndHyphens5", 5, 260, 25,
                      {.words = 500, .breaks = true, .hyphens = true, .manySpaces = true}},
        PlacementCase{"tabs10", 10, 320, 26, {.words = 400, .tabs = true}},
        PlacementCase{"tabs7", 7, 320, 27, {.words = 400, .tabs = true}},
        PlacementCase{"tabStops10", 10, 320, 28, {.words = 400, .tabs = true}, 0, 0, {5, 12, 3}},
        PlacementCase{"tabStops6", 6, 320, 29, {.words = 400, .tabs = true}, 0, 0, {5, 12, 3}},
        PlacementCase{"formats10", 10, 300, 30, {.words = 400, .formats = 4}},
        PlacementCase{"formats9", 9, 300, 31, {.words = 400, .maxLetters = 30, .formats = 4}},
        PlacementCase{"formats7", 7, 300, 32, {.words = 400, .formats = 4}},
        PlacementCase{"formatsUnbroken7", 7, 300, 33, {.runLength = 2500, .formats = 3}},
        PlacementCase{"paragraphs10", 10, 300, 34, {.words = 500, .breaks = true, .paragraphs = true}},
        PlacementCase{"paragraphs7", 7, 300, 35, {.words = 500, .breaks = true, .paragraphs = true}},
        PlacementCase{"password10", 10, 300, 36, kWords, 0, TextFieldCore::kPassword},
        PlacementCase{"password7", 7, 300, 37, kWords, 0, TextFieldCore::kPassword},
        PlacementCase{"narrow10", 10, 9, 38, {.words = 80}},
        PlacementCase{"narrow7", 7, 9, 39, {.words = 80}},
        PlacementCase{"narrowUnbroken9", 9, 9, 40, {.runLength = 300}},
        // No width at all, or no rectangle yet: below SWF 8 every word takes a line.
        PlacementCase{"noWidth7", 7, 0, 60, {.words = 80}},
        PlacementCase{"noWidth5", 5, 0, 61, {.words = 80, .breaks = true}},
        PlacementCase{"noRectangle7", 7, -1, 62, {.words = 80}},
        PlacementCase{"noRectangle6", 6, -1, 63, {.words = 80, .maxLetters = 40, .formats = 3}},
        PlacementCase{"noRectangleShrinking7", 7, -1, 64, {.words = 80}, 1},
        PlacementCase{"noRectangle10", 10, -1, 65, {.words = 300, .breaks = true}},
        PlacementCase{"longLines7", 7, 4000, 66, {.words = 1500}},
        PlacementCase{"longLinesBreaks6", 6, 4000, 67, {.words = 1500, .tabs = true, .breaks = true}},
        // Images beside the lines narrow them while they pass.
        PlacementCase{"images10", 10, 300, 68, {.words = 500, .breaks = true, .images = 12}},
        PlacementCase{"images9", 9, 300, 69, {.runLength = 3000, .images = 10}},
        PlacementCase{"images7", 7, 300, 70, {.words = 500, .images = 12}},
        PlacementCase{"images6", 6, 300, 71, {.words = 500, .breaks = true, .formats = 3, .images = 12}},
        PlacementCase{"imagesShrinking7", 7, 300, 72, {.words = 500, .images = 8}, 1},
        PlacementCase{"shrinking10", 10, 300, 41, {.words = 400, .formats = 3}, 1},
        PlacementCase{"shrinking9", 9, 300, 42, {.runLength = 2500}, 1},
        PlacementCase{"shrinking8", 8, 300, 43, {.words = 400, .tabs = true}, 1},
        PlacementCase{"shrinking7", 7, 300, 44, {.words = 400, .formats = 3}, 1},
        PlacementCase{"shrinkingUnbroken7", 7, 300, 45, {.runLength = 2500}, 1},
        PlacementCase{"shrinkingUnbroken5", 5, 300, 46, {.runLength = 2500}, 1},
        PlacementCase{"shrinkingBreaks6", 6, 200, 47,
                      {.words = 500, .breaks = true, .hyphens = true, .paragraphs = true}, 1},
        // Widths that come back: the whole rest of a text may fit where a start of it did not.
        PlacementCase{"balanced10", 10, 300, 48, {.words = 600}, 1},
        PlacementCase{"balanced9", 9, 300, 49, {.runLength = 3000}, 2},
        PlacementCase{"balanced7", 7, 300, 50, {.words = 600}, 2},
        PlacementCase{"balancedUnbroken7", 7, 300, 51, {.runLength = 3000}, 2},
        PlacementCase{"balancedUnbroken5", 5, 200, 52, {.runLength = 3000, .formats = 3}, 2},
        PlacementCase{"balancedTabs6", 6, 300, 53, {.words = 600, .tabs = true}, 2},
        PlacementCase{"wavesUnbroken7", 7, 300, 54, {.runLength = 4000, .waves = 300}, 3},
        PlacementCase{"wavesUnbroken5", 5, 300, 55, {.runLength = 4000, .waves = 250}, 3},
        PlacementCase{"waves7", 7, 300, 56, {.words = 800, .maxLetters = 20, .waves = 120}, 3},
        PlacementCase{"waves6", 6, 300, 57, {.words = 800, .maxLetters = 20, .waves = 120}, 3},
        PlacementCase{"waves10", 10, 300, 58, {.words = 800, .waves = 200}, 3},
        PlacementCase{"wavesUnbroken9", 9, 300, 59, {.runLength = 4000, .waves = 300}, 3},
        // Lines of hundreds of characters without a break opportunity grow a character at a time.
        PlacementCase{"unbrokenLongLines10", 10, 4000, 73, {.runLength = 6000}},
        PlacementCase{"unbrokenLongLines9", 9, 4000, 74, {.runLength = 6000}},
        PlacementCase{"formatsLongLines9", 9, 4000, 75, {.runLength = 6000, .formats = 3}},
        PlacementCase{"shrinkingLongLines9", 9, 4000, 76, {.runLength = 6000}, 1},
        PlacementCase{"shrinkingFormatsLongLines10", 10, 4000, 77, {.runLength = 6000, .formats = 3}, 1},
        PlacementCase{"balancedLongLines10", 10, 4000, 78, {.runLength = 6000}, 2},
        PlacementCase{"wavesLongLines9", 9, 4000, 79, {.runLength = 6000, .waves = 500}, 3},
        PlacementCase{"passwordLongLines9", 9, 4000, 80, {.runLength = 6000}, 0, TextFieldCore::kPassword},
        PlacementCase{"aloneLongLines9", 9, 4000, 81, {.runLength = 6000}, 1, 0, {}, true},
        // Fields narrower than their average character guess the whole rest of the paragraph.
        PlacementCase{"narrow8", 8, 9, 82, {.words = 80}},
        PlacementCase{"narrowFormats9", 9, 9, 83, {.words = 80, .formats = 3}},
        PlacementCase{"narrowTabs10", 10, 9, 84, {.words = 80, .tabs = true}},
        PlacementCase{"narrowBreaks8", 8, 9, 85, {.words = 100, .breaks = true, .paragraphs = true}},
        PlacementCase{"narrowPassword10", 10, 9, 86, {.words = 80}, 0, TextFieldCore::kPassword},
        PlacementCase{"narrowLongWords9", 9, 12, 87, {.words = 40, .maxLetters = 30}},
        PlacementCase{"narrowShrinking10", 10, 9, 88, {.words = 80}, 1},
        PlacementCase{"narrowShrinkingFormats8", 8, 9, 89, {.words = 80, .formats = 3}, 1},
        PlacementCase{"narrowShrinkingLongWords9", 9, 6, 90, {.words = 60, .maxLetters = 25}, 1},
        PlacementCase{"narrowWaves10", 10, 9, 91, {.words = 100, .maxLetters = 20, .waves = 20}, 3},
        PlacementCase{"narrowUnbrokenShrinking9", 9, 9, 92, {.runLength = 300}, 1},
        PlacementCase{"narrowAlone10", 10, 9, 93, {.words = 80}, 1, 0, {}, true},
        PlacementCase{"aloneWords7", 7, 300, 94, {.words = 400, .formats = 3}, 1, 0, {}, true},
        PlacementCase{"aloneWords10", 10, 300, 95, {.words = 400, .tabs = true}, 0, 0, {}, true},
        // The platform's widths with a negative letter spacing: they shrink from SWF 8 on only.
        PlacementCase{"spacingLongLines9", 9, 4000, 96, {.runLength = 6000, .formats = 3}, 4},
        PlacementCase{"spacingNarrow10", 10, 9, 97, {.words = 120, .formats = 3}, 4},
        PlacementCase{"spacingNarrowUnbroken8", 8, 9, 98, {.runLength = 400, .formats = 3}, 4},
        PlacementCase{"spacingWords8", 8, 300, 99, {.words = 400, .formats = 3}, 4},
        PlacementCase{"spacingWords7", 7, 300, 100, {.words = 400, .formats = 3}, 4},
        PlacementCase{"spacingUnbroken6", 6, 300, 101, {.runLength = 3000, .formats = 3}, 4},
        // The movie's font: its pairs kern against the character after a start; fitted glyphs move.
        PlacementCase{"embeddedWords10", 10, 6000, 102, {.words = 400, .formats = 3}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedWords7", 7, 6000, 103, {.words = 400, .formats = 3}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedLongLines9", 9, 60000, 104, {.runLength = 6000}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedPlainLongLines10", 10, 60000, 105, {.runLength = 6000}, 0, 0, {}, false, {true}},
        PlacementCase{"embeddedUnbroken9", 9, 6000, 115, {.runLength = 8000}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedUnbroken10", 10, 3000, 116, {.runLength = 8000}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedTightLongLines9", 9, 60000, 106, {.runLength = 6000, .formats = 3}, 0, 0, {}, false,
                      {true, false, -60}},
        PlacementCase{"embeddedNarrow10", 10, 60, 107, {.words = 50}, 0, 0, {}, false, {true, true, 0}},
        PlacementCase{"embeddedNarrowPlain8", 8, 60, 108, {.words = 80, .formats = 3}, 0, 0, {}, false, {true}},
        PlacementCase{"embeddedPassword10", 10, 6000, 109, {.words = 400}, 0, TextFieldCore::kPassword, {}, false,
                      {true, true, 0}},
        PlacementCase{"embeddedIdeographs9", 9, 6000, 110, {.words = 300, .ideographs = true}, 0, 0, {}, false,
                      {true, true, 0}},
        PlacementCase{"fittedWords10", 10, 6000, 111, {.words = 400}, 0, 0, {}, false, {true, true, 0, true}},
        PlacementCase{"fittedLongLines9", 9, 60000, 112, {.runLength = 6000}, 0, 0, {}, false, {true, true, 0, true}},
        PlacementCase{"fittedWords7", 7, 6000, 113, {.words = 400, .formats = 3}, 0, 0, {}, false,
                      {true, false, 0, true}},
        PlacementCase{"fittedUnbroken6", 6, 6000, 114, {.runLength = 3000}, 0, 0, {}, false, {true, false, 0, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The work of one long paragraph --------------------------------------------------------

struct WorkCase {
  const char* name;
  int32_t version;
  TextShape shape;  ///< The shape of 10,000 units; the long paragraph is ten of it.
  int32_t width = 300;
  bool widens = false;    ///< The long paragraph's field is ten times as wide: its lines ten times as long.
  int32_t shrinking = 0;  ///< As the placement cases'.
  PlacementCase::Embedded embedded = {};  ///< With pixel fitting, the glyphs counted are those placed.
};

void PrintTo(const WorkCase& c, std::ostream* out) { *out << c.name; }

struct Work {
  uint64_t glyphs = 0, runs = 0, records = 0;
  int32_t lines = 0;
};

// One paragraph of `scale` times the shape's units, pasted into one line and placed.
Work placeParagraph(const WorkCase& w, int32_t scale) {
  PlacementCase c{w.name, w.version, w.widens ? w.width * scale : w.width, 77, w.shape, w.shrinking};
  c.embedded = w.embedded;
  c.shape.words *= scale;
  c.shape.runLength *= scale;
  PlacedField field(c);
  if (field.renderer) field.renderer->glyphs = field.renderer->runs = 0;
  auto* fitting = static_cast<PenFitting*>(field.core.advancedRenderer.get());
  if (fitting) fitting->calls = 0;
  field.core.placementWork = 0;
  field.core.relayoutFrom(0, 0);
  Work work{0, 0, field.core.placementWork, field.core.lineCount()};
  if (field.renderer) work.glyphs = field.renderer->glyphs, work.runs = field.renderer->runs;
  if (fitting) work.glyphs = fitting->calls;
  return work;
}

class LinePlacementWorkTest : public ::testing::TestWithParam<WorkCase> {};

// Ten times the text is about ten times the work: a pass that measured, scanned or copied
// the rest of the paragraph for each line, or measured a line from its start for each
// character it grows by, does about a hundred times.
TEST_P(LinePlacementWorkTest, TenTimesTheParagraphIsAboutTenTimesTheWork) {
  const WorkCase& c = GetParam();
  const Work small = placeParagraph(c, 1), large = placeParagraph(c, 10);
  if (c.widens) {
    ASSERT_GT(small.lines, 10);
    EXPECT_LT(large.lines, 2 * small.lines);
  } else {
    ASSERT_GT(small.lines, 100);
    EXPECT_GT(large.lines, 9 * small.lines);
  }
  EXPECT_LE(large.glyphs, 13 * small.glyphs) << small.glyphs << " glyphs measured, then " << large.glyphs;
  EXPECT_LE(large.runs, 13 * small.runs) << small.runs << " width queries, then " << large.runs;
  EXPECT_LE(large.records, 13 * small.records) << small.records << " records read, then " << large.records;
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, LinePlacementWorkTest,
    ::testing::Values(WorkCase{"words10", 10, {.words = 1700}}, WorkCase{"words8", 8, {.words = 1700}},
                      WorkCase{"unbroken9", 9, {.runLength = 10000}}, WorkCase{"unbroken8", 8, {.runLength = 10000}},
                      WorkCase{"words7", 7, {.words = 1700}}, WorkCase{"unbroken7", 7, {.runLength = 10000}},
                      WorkCase{"unbroken6", 6, {.runLength = 10000}},
                      WorkCase{"wordsEndingInABreak5", 5, {.words = 1700, .endsWithBreak = true}},
                      WorkCase{"formats7", 7, {.words = 1700, .formats = 3}},
                      WorkCase{"tabs10", 10, {.words = 1700, .tabs = true}},
                      WorkCase{"noRectangle7", 7, {.words = 1700}, -1},
                      // Lines ten times as long, without a break opportunity.
                      WorkCase{"longLinesUnbroken10", 10, {.runLength = 10000}, 3000, true},
                      WorkCase{"longLinesUnbroken9", 9, {.runLength = 10000}, 3000, true},
                      WorkCase{"longLinesFormats9", 9, {.runLength = 10000, .formats = 3}, 3000, true},
                      WorkCase{"longLinesShrinking9", 9, {.runLength = 10000}, 3000, true, 1},
                      WorkCase{"longLinesSpacing10", 10, {.runLength = 10000, .formats = 3}, 3000, true, 4},
                      WorkCase{"fittedLongLines9", 9, {.runLength = 10000}, 30000, true, 0, {true, true, 0, true}},
                      WorkCase{"fittedLongLines10", 10, {.runLength = 10000, .formats = 3}, 30000, true, 0,
                               {true, true, -20, true}},
                      // Fields narrower than their average character.
                      WorkCase{"narrowWords10", 10, {.words = 300}, 9},
                      WorkCase{"narrowWords8", 8, {.words = 300, .formats = 3}, 9},
                      WorkCase{"narrowTabs9", 9, {.words = 300, .tabs = true}, 9},
                      WorkCase{"narrowUnbroken9", 9, {.runLength = 2000}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A wrapped paragraph drawn -------------------------------------------------------------

// A drawn paragraph: seeded words or one unbroken run of letters, in a field `width` pixels wide.
struct DrawnCase {
  const char* name;
  int32_t version;
  bool words;
  int32_t units;
  int32_t width = 280, height = 1100;  // pixels
};

void PrintTo(const DrawnCase& c, std::ostream* out) { *out << c.name; }

// A word-wrapping device field of DejaVu Sans at 12 pixels, twips to pixels by 1/20, holding
// one paragraph in one line, as a paste leaves it.
struct DrawnParagraph {
  test::TestEngineAllocator alloc;
  EngineStatus status = 0;
  FontCache* cache = nullptr;
  DeviceTextServices services;
  TextFieldCore field;
  std::vector<CharRecord> records;
  int32_t width, height;

  explicit DrawnParagraph(const DrawnCase& c) : width(c.width + 4), height(c.height) {
    cache = FontCache::create(alloc, &status);
    services.engineFonts = cache;
    services.fallbackLanguage = "en";
    field.swfVersion = c.version;
    field.flags = TextFieldCore::kMultiline | TextFieldCore::kReadOnly;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, c.version);
    field.bounds = SRECT{0, width * 20, 0, height * 20};
    std::mt19937 random(90);
    std::u16string text;
    while (text.size() < size_t(c.units)) {
      const int letters = c.words ? 1 + int(random() % 9) : c.units;
      for (int i = 0; i < letters && text.size() < size_t(c.units); ++i) text.push_back(char16_t('a' + random() % 26));
      if (c.words) text += random() % 15 == 0 ? u", " : u" ";
    }
    text += c.words ? u"end" : u"END";
    // Set before the field has its rectangle, and wrapped once it has.
    field.replaceAllUnits(text);
    field.updateLayout();
    field.flags |= TextFieldCore::kWordWrap;
    for (const auto& line : field.lines) records.insert(records.end(), line->chars.begin(), line->chars.end());
  }
  ~DrawnParagraph() {
    field.renderer.reset();
    services.lastFormat.reset();
    FontCache::destroy(cache);
  }
  void place(bool reference) {
    field.removeLines(0, field.lineCount() - 1);
    field.insertLine(0)->insert(0, records.data(), int32_t(records.size()));
    if (reference) ref::relayoutFrom(field, 0, 0);
    else field.relayoutFrom(0, 0);
  }
  // The field drawn on a clear picture: its alpha, row by row.
  std::vector<uint8_t> draw() {
    auto surface = bitmap::MemoryBitmapSurface::create(width, height, bitmap::kFormatPremultiplied);
    std::vector<uint8_t> alpha;
    if (!surface || !surface->lock(nullptr)) return alpha;
    surface->clearRect(nullptr);
    {
      auto graphics = SurfaceGraphicsContext::create(surface.get());
      TextDrawTarget target;
      target.graphics = graphics.get();
      target.clip = graphics->clip();
      field.drawTextField(&target);
    }
    for (int32_t y = 0; y < surface->height(); ++y)
      for (int32_t x = 0; x < surface->width(); ++x) alpha.push_back(uint8_t(255 - (surface->row32(y)[x] >> 24)));
    surface->unlock(false);
    return alpha;
  }
};

class DrawnParagraphTest : public ::testing::TestWithParam<DrawnCase> {};

// The paragraph placed by the passes as they were and as they are draws the same picture
// (written out as line_placement_before_<case>.png and line_placement_now_<case>.png).
TEST_P(DrawnParagraphTest, ThePastedParagraphDrawsAsItDidBefore) {
  const DrawnCase& c = GetParam();
  DrawnParagraph p(c);
  if (!p.cache) GTEST_SKIP() << "no font cache";
  p.place(true);
  const int32_t lines = p.field.lineCount();
  const std::vector<uint8_t> before = p.draw();
  p.place(false);
  const std::vector<uint8_t> now = p.draw();
  const std::string suffix = std::string(c.name) + ".png";
  test::writeGreyPng("line_placement_before_" + suffix, p.width, p.height, before);
  test::writeGreyPng("line_placement_now_" + suffix, p.width, p.height, now);
  EXPECT_GT(lines, 30);
  EXPECT_EQ(p.field.lineCount(), lines);
  size_t inked = 0;
  for (uint8_t v : now) inked += v < 128;
  EXPECT_GT(inked, now.size() / 50);
  EXPECT_TRUE(now == before);
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, DrawnParagraphTest,
    ::testing::Values(DrawnCase{"words10", 10, true, 3000}, DrawnCase{"words8", 8, true, 3000},
                      DrawnCase{"words7", 7, true, 3000}, DrawnCase{"words6", 6, true, 3000},
                      // Lines without a break opportunity, grown a character at a time.
                      DrawnCase{"unbroken10", 10, false, 3000}, DrawnCase{"unbroken9", 9, false, 3000},
                      // Fields narrower than their average character.
                      DrawnCase{"narrow10", 10, true, 60, 5, 1100}, DrawnCase{"narrow8", 8, true, 60, 5, 1100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace line_placement_test
}  // namespace qz
