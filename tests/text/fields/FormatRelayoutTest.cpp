// A change inside a long field (a format on a range, replaced text, a typed
// character) lays the lines out again from the line before the change: the
// lines before it are the same lines, a format change leaves the paragraphs
// after its own alone, and the result is line for line and pixel for pixel
// the layout the whole field gets when it is placed again from its first
// line. Device text in a free font (DejaVu Sans), with paragraphs of
// different lengths.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/GreyPng.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/engine/FontCache.h"

namespace qz {
namespace {

constexpr int32_t kWidth = 280, kHeight = 720;  // pixels

// Paragraphs of seeded words, one ending in a carriage return, one empty.
std::u16string relayoutText() {
  std::mt19937 random(48);
  std::u16string text;
  const int counts[] = {70, 25, 0, 90, 40};
  for (int p = 0; p < 5; ++p) {
    for (int w = 0; w < counts[p]; ++w) {
      const int letters = 1 + int(random() % 10);
      for (int i = 0; i < letters; ++i) text.push_back(char16_t('a' + random() % 26));
      if (w + 1 < counts[p]) text += random() % 12 == 0 ? u", " : u" ";
    }
    if (p < 4) text += p == 1 ? u"\r" : u"\n";
  }
  return text;
}

// A word-wrapping device field of DejaVu Sans at 12 pixels, twips to pixels by 1/20.
struct RelayoutField {
  test::TestEngineAllocator alloc;
  EngineStatus status = 0;
  FontCache* cache = nullptr;
  DeviceTextServices services;
  TextFieldCore field;

  explicit RelayoutField(int32_t version) {
    cache = FontCache::create(alloc, &status);
    services.engineFonts = cache;
    services.fallbackLanguage = "en";
    field.swfVersion = version;
    field.flags = TextFieldCore::kWordWrap | TextFieldCore::kMultiline | TextFieldCore::kReadOnly;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, version);
    field.bounds = SRECT{0, (kWidth + 4) * 20, 0, kHeight * 20};
    field.replaceAllUnits(relayoutText());
    field.updateLayout();
  }
  ~RelayoutField() {
    field.renderer.reset();
    services.lastFormat.reset();
    FontCache::destroy(cache);
  }

  // The field drawn on a clear picture: its alpha, row by row.
  std::vector<uint8_t> draw() {
    auto surface = bitmap::MemoryBitmapSurface::create(kWidth + 4, kHeight, bitmap::kFormatPremultiplied);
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
      for (int32_t x = 0; x < surface->width(); ++x) alpha.push_back(uint8_t(surface->row32(y)[x] >> 24));
    surface->unlock(false);
    return alpha;
  }
};

std::u16string relayoutLineText(const FieldLine& line) {
  std::u16string s;
  for (const CharRecord& c : line.chars) s.push_back(char16_t(c.code));
  return s;
}

int64_t relayoutWordIndex(const std::u16string& text, int n) {
  int64_t at = 0;
  for (int w = 0; w < n; ++w) at = int64_t(text.find(u' ', size_t(at))) + 1;
  return at;
}

enum class RelayoutEdit { Format, Replace, Type };

struct RelayoutCase {
  const char* name;
  RelayoutEdit kind;
  int32_t version;
  int firstWord, words;  ///< The range, in words of the text.
  TextFormatRecord format;
  std::u16string text;  ///< Replaced or typed.
  bool keepsLaterParagraphs;
  bool atLineStart = false;  ///< `firstWord` is a line: its first word is the range.
};

void PrintTo(const RelayoutCase& c, std::ostream* os) { *os << c.name; }

TextFormatRecord boldFormat() {
  TextFormatRecord r;
  r.bold = true;
  r.mask = TextFormatRecord::kBold;
  return r;
}
TextFormatRecord sizedFormat(int32_t points) {
  TextFormatRecord r;
  r.size = points;
  r.mask = TextFormatRecord::kSize;
  return r;
}
TextFormatRecord spacedFormat(double pixels) {
  TextFormatRecord r;
  r.letterSpacing = pixels;
  r.mask = TextFormatRecord::kLetterSpacing;
  return r;
}
TextFormatRecord indentedFormat(int32_t pixels) {
  TextFormatRecord r;
  r.indent = pixels;
  r.blockIndent = pixels / 2;
  r.mask = TextFormatRecord::kIndent | TextFormatRecord::kBlockIndent;
  return r;
}

class FormatRelayoutTest : public ::testing::TestWithParam<RelayoutCase> {};

void applyRelayoutEdit(const RelayoutCase& c, TextFieldCore& f, int64_t begin, int64_t end) {
  switch (c.kind) {
    case RelayoutEdit::Format:
      c.format.applyToRange(f, begin, end, false);
      break;
    case RelayoutEdit::Replace:
      f.deleteRange(begin, end);
      f.selectionStart = f.selectionEnd = begin;
      f.insertChars(c.text.data(), int32_t(c.text.size()), false);
      break;
    case RelayoutEdit::Type:
      f.selectionStart = f.selectionEnd = begin;
      f.insertChars(c.text.data(), int32_t(c.text.size()), true);
      break;
  }
}

TEST_P(FormatRelayoutTest, TheChangeLaysOutFromTheLineBeforeItAsTheWholeFieldWould) {
  const RelayoutCase& c = GetParam();
  RelayoutField edited(c.version), whole(c.version);
  TextFieldCore& f = edited.field;
  ASSERT_GT(f.lineCount(), 20);
  const std::u16string text = relayoutText();
  int64_t begin = c.firstWord < 0 ? int64_t(text.size()) : relayoutWordIndex(text, c.firstWord);
  int64_t end = c.firstWord < 0 ? begin : relayoutWordIndex(text, c.firstWord + c.words);
  if (c.atLineStart) {
    begin = f.indexOf(c.firstWord, 0);
    end = int64_t(text.find(u' ', size_t(begin)));
  }
  const int32_t firstLine = f.lineOf(begin).first;
  const int32_t lastLine = f.lineOf(std::max(end - 1, begin)).first;
  std::vector<const FieldLine*> before;
  for (const auto& line : f.lines) before.push_back(line.get());
  int32_t paragraphEnd = lastLine;
  while (paragraphEnd < f.lineCount() - 1 && !f.lines[size_t(paragraphEnd)]->endsWithBreak()) ++paragraphEnd;
  const int32_t after = f.lineCount() - 1 - paragraphEnd;

  const int32_t lineBefore = firstLine > 0 ? f.lines[size_t(firstLine - 1)]->count() : 0;
  applyRelayoutEdit(c, f, begin, end);
  // A word made small enough goes back onto the line before.
  if (c.atLineStart) {
    EXPECT_GT(f.lines[size_t(firstLine - 1)]->count(), lineBefore);
  }
  // The whole field: the same change, then every line placed again from the first.
  applyRelayoutEdit(c, whole.field, begin, end);
  whole.field.invalidateMetrics();
  whole.field.relayoutFrom(0, 0);

  // Lines before the one before the change are the same lines.
  for (int32_t i = 0; i + 1 < firstLine; ++i) EXPECT_EQ(f.lines[size_t(i)].get(), before[size_t(i)]) << "line " << i;
  // A format change keeps the paragraphs after its own, when it kept the number of lines.
  if (c.keepsLaterParagraphs && f.lineCount() == int32_t(before.size())) {
    for (int32_t k = 1; k <= after; ++k)
      EXPECT_EQ(f.lines[f.lines.size() - size_t(k)].get(), before[before.size() - size_t(k)]) << "kept line " << k;
  }

  ASSERT_EQ(f.lineCount(), whole.field.lineCount());
  for (int32_t i = 0; i < f.lineCount(); ++i) {
    EXPECT_EQ(relayoutLineText(*f.lines[size_t(i)]), relayoutLineText(*whole.field.lines[size_t(i)])) << "line " << i;
    const FieldLineMetrics a = f.lineMetrics(i), b = whole.field.lineMetrics(i);
    EXPECT_EQ(a.ascent, b.ascent) << "line " << i;
    EXPECT_EQ(a.height, b.height) << "line " << i;
    EXPECT_EQ(f.charX(i, 0), whole.field.charX(i, 0)) << "line " << i;
  }
  EXPECT_EQ(f.textWidth(), whole.field.textWidth());
  EXPECT_EQ(f.textHeight(), whole.field.textHeight());

  const std::vector<uint8_t> ours = edited.draw(), theirs = whole.draw();
  ASSERT_FALSE(ours.empty());
  test::writeGreyPng(std::string("relayout_") + c.name + ".png", kWidth + 4, kHeight, ours);
  int32_t ink = 0, differ = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    ink += ours[i] > 128;
    differ += ours[i] != theirs[i];
  }
  EXPECT_GT(ink, 5000);
  EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, FormatRelayoutTest,
    ::testing::Values(
        RelayoutCase{"bold_word", RelayoutEdit::Format, 10, 30, 1, boldFormat(), {}, true},
        RelayoutCase{"bold_run_of_lines", RelayoutEdit::Format, 10, 20, 30, boldFormat(), {}, true},
        RelayoutCase{"small_word_moves_back", RelayoutEdit::Format, 10, 3, 1, sizedFormat(5), {}, true, true},
        RelayoutCase{"large_across_paragraphs", RelayoutEdit::Format, 10, 60, 20, sizedFormat(20), {}, true},
        RelayoutCase{"spaced_last_words", RelayoutEdit::Format, 10, 220, 5, spacedFormat(2), {}, true},
        RelayoutCase{"indent_third_paragraph", RelayoutEdit::Format, 10, 100, 3, indentedFormat(30), {}, true},
        RelayoutCase{"first_word", RelayoutEdit::Format, 10, 0, 1, sizedFormat(18), {}, true},
        RelayoutCase{"bold_word_swf7", RelayoutEdit::Format, 7, 30, 1, boldFormat(), {}, false},
        RelayoutCase{"large_word_swf6", RelayoutEdit::Format, 6, 75, 2, sizedFormat(16), {}, false},
        RelayoutCase{"replace_words", RelayoutEdit::Replace, 10, 40, 6, {}, u"one two", false},
        RelayoutCase{"replace_with_break", RelayoutEdit::Replace, 10, 12, 2, {}, u"cut\nhere", false},
        RelayoutCase{"replace_swf7", RelayoutEdit::Replace, 7, 40, 3, {}, u"longerwordsthanbefore", false},
        RelayoutCase{"type_in_middle", RelayoutEdit::Type, 10, 50, 0, {}, u"w", false},
        RelayoutCase{"type_at_end", RelayoutEdit::Type, 10, -1, 0, {}, u"x", false},
        RelayoutCase{"type_swf6", RelayoutEdit::Type, 6, 50, 0, {}, u"wide", false},
        RelayoutCase{"type_swf5", RelayoutEdit::Type, 5, 50, 0, {}, u"w", false}),
    [](const ::testing::TestParamInfo<RelayoutCase>& info) { return std::string(info.param.name); });

// Content older than SWF 6 re-measures only the lines up to the last changed one:
// the lines after it stay the lines they were.
TEST(FormatRelayoutLegacyTest, OldContentPlacesOnlyTheChangedLinesAgain) {
  RelayoutField d(5);
  TextFieldCore& f = d.field;
  const std::u16string text = relayoutText();
  const int64_t begin = relayoutWordIndex(text, 10), end = relayoutWordIndex(text, 11);
  const int32_t last = f.lineOf(end - 1).first;
  std::vector<const FieldLine*> before;
  for (const auto& line : f.lines) before.push_back(line.get());
  boldFormat().applyToRange(f, begin, end, false);
  ASSERT_EQ(f.lineCount(), int32_t(before.size()));
  for (size_t i = size_t(last) + 2; i < before.size(); ++i) EXPECT_EQ(f.lines[i].get(), before[i]) << "line " << i;
  const auto [line, offset] = f.lineOf(begin);
  EXPECT_TRUE(f.charFormat(f.lines[size_t(line)]->chars[size_t(offset)].charFormat).bold());
}

// Content older than SWF 7 wraps the lines of a deletion again by character
// positions: the lines before the one before it stay, every line of the
// paragraph ends before the right edge, and no character is lost.
TEST(FormatRelayoutLegacyTest, OldContentRewrapsADeletionByCharacterPositions) {
  for (const int32_t version : {5, 6}) {
    SCOPED_TRACE(version);
    RelayoutField d(version);
    TextFieldCore& f = d.field;
    std::u16string text = relayoutText();
    const int64_t begin = relayoutWordIndex(text, 40), end = relayoutWordIndex(text, 46);
    const int32_t first = f.lineOf(begin).first;
    std::vector<const FieldLine*> before;
    for (const auto& line : f.lines) before.push_back(line.get());
    f.deleteRange(begin, end);
    text.erase(size_t(begin), size_t(end - begin));
    for (int32_t i = 0; i + 1 < first; ++i) EXPECT_EQ(f.lines[size_t(i)].get(), before[size_t(i)]) << "line " << i;
    std::u16string all;
    for (const auto& line : f.lines) all += relayoutLineText(*line);
    EXPECT_EQ(all, text);
    const int32_t limit = f.textRect.xmax;
    for (int32_t i = std::max(first - 1, 0); i < f.lineCount(); ++i) {
      const FieldLine& line = *f.lines[size_t(i)];
      EXPECT_LT(int32_t(f.charX(i, line.count(), nullptr, true)), limit) << "line " << i;
      if (line.endsWithBreak()) break;
    }
  }
}

}  // namespace
}  // namespace qz
