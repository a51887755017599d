// Word wrap of Thai, Lao, Khmer and Myanmar in a classic text field: those
// scripts put no spaces between words, so a wrapped line may end only where
// ICU's line iterator (python3-icu, the outside reference) finds a word's
// end. Each text is wrapped at many widths by every version's placement
// pass; every line must start on one of ICU's boundaries, and some inside a
// stretch of letters. Then a Thai paragraph of a real font drawn to PNG.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "render/bitmap/BitmapSurface.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/FormatKeepingRenderer.h"
#include "support/text/GreyPng.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/engine/FontCache.h"

namespace qz {
// Its own namespace: the test files of this folder compile into one unit.
namespace dictionary_wrap_test {
namespace {

// Device mode with an identity matrix: every character 10 units wide.
class EvenRenderer final : public test::FormatKeepingRenderer {
 public:
  explicit EvenRenderer(TextFieldCore* field) : FormatKeepingRenderer(field) {}
  int32_t measureDeviceRun(const CharRecord*, int32_t count, int32_t, double*, CGContext*) override {
    return 10 * count;
  }
  void drawLine(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {}
  void drawDeviceRun(const CharRecord*, int32_t, uint32_t, int32_t, int32_t, int32_t) override {}
  void fillDeviceRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override {
    *ascent = 16;
    *descent = 4;
    *tabUnit = 10;
  }
};

const char* kIcuScript = R"PY(
import icu, sys
it = icu.BreakIterator.createLineInstance(icu.Locale.getRoot())
for line in open(sys.argv[1], encoding='utf-8'):
    it.setText(''.join(chr(int(t, 16)) for t in line.split()))
    print(' '.join(str(b) for b in it))
)PY";

// ICU's line boundaries of each text, as offsets in UTF-16 units; empty without python3-icu.
std::vector<std::set<int32_t>> icuBoundaries(const std::vector<std::u16string>& texts) {
  char script[] = "/tmp/qz-dictwrap-py-XXXXXX", input[] = "/tmp/qz-dictwrap-in-XXXXXX";
  const int fs = mkstemp(script), fi = mkstemp(input);
  if (fs < 0 || fi < 0) return {};
  std::FILE* f = fdopen(fs, "w");
  std::fputs(kIcuScript, f);
  std::fclose(f);
  f = fdopen(fi, "w");
  for (const std::u16string& t : texts) {
    for (char16_t u : t) std::fprintf(f, "%X ", unsigned(u));  // all in the BMP
    std::fputs("\n", f);
  }
  std::fclose(f);
  std::string out;
  if (std::FILE* pipe = popen(("/usr/bin/python3 " + std::string(script) + " " + input + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  std::remove(script);
  std::remove(input);
  std::vector<std::set<int32_t>> bounds;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    bounds.emplace_back();
    for (int32_t b; in >> b;) bounds.back().insert(b);
  }
  if (bounds.size() != texts.size()) bounds.clear();
  return bounds;
}

const std::vector<std::u16string>& texts() {
  static const std::vector<std::u16string> all = {
      // Thai: "Thai is a language without spaces between words. Hello."
      u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
      u"\u0E17\u0E35\u0E48\u0E44\u0E21\u0E48\u0E21\u0E35\u0E01\u0E32\u0E23\u0E40\u0E27\u0E49\u0E19"
      u"\u0E27\u0E23\u0E23\u0E04\u0E23\u0E30\u0E2B\u0E27\u0E48\u0E32\u0E07\u0E04\u0E33 \u0E2A\u0E27"
      u"\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
      // Lao.
      u"\u0E9E\u0EB2\u0EAA\u0EB2\u0EA5\u0EB2\u0EA7\u0EC0\u0E9B\u0EB1\u0E99\u0E9E\u0EB2\u0EAA\u0EB2"
      u"\u0E97\u0EB5\u0EC8\u0E9A\u0ECD\u0EC8\u0EA1\u0EB5\u0E81\u0EB2\u0E99\u0E9E\u0EB2\u0EAA\u0EB2"
      u"\u0EA5\u0EB2\u0EA7",
      // Khmer.
      u"\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A\u1782\u17BA\u1787\u17B6\u179A\u1794"
      u"\u179F\u17CB\u1794\u17D2\u179A\u1791\u17C1\u179F\u1780\u1798\u17D2\u1796\u17BB\u1787\u17B6",
      // Myanmar.
      u"\u1019\u103C\u1014\u103A\u1019\u102C\u1018\u102C\u101E\u102C\u1005\u1000\u102C\u1038\u101E"
      u"\u100A\u103A\u1016\u103C\u1005\u103A\u101E\u100A\u103A\u1019\u103C\u1014\u103A\u1019\u102C",
      // Thai between Latin words.
      u"The word \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29"
      u"\u0E32\u0E17\u0E35\u0E48\u0E44\u0E21\u0E48\u0E21\u0E35 means something in Thai script "
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A again",
  };
  return all;
}

// Checks that each line of the field starts on one of ICU's boundaries, unless no boundary falls
// inside the line before it (a word longer than the line is cut where the line is full); returns
// how many lines start between two characters neither of which is a space. With `spaceMayLead` a
// line may start with the space after a word (the older rewrap breaks before a space after any
// character outside the simple scripts, as its pair rules do).
int32_t checkLineStarts(const TextFieldCore& field, const std::u16string& text, const std::set<int32_t>& bounds,
                        const std::string& label, bool spaceMayLead = false) {
  int32_t insideWords = 0, start = 0, previous = 0;
  std::string ends;
  for (int32_t i = 0; i < field.lineCount(); ++i) {
    if (i > 0) {
      const auto next = bounds.upper_bound(previous);
      const bool wordLongerThanLine = next == bounds.end() || *next > start;
      const bool leadingSpace = spaceMayLead && text[size_t(start)] == u' ' && bounds.count(start + 1);
      EXPECT_TRUE(bounds.count(start) || wordLongerThanLine || leadingSpace)
          << label << ": line " << i << " starts at " << start << "; lines end before" << ends;
      if (text[size_t(start - 1)] != u' ' && text[size_t(start)] != u' ') ++insideWords;
    }
    previous = start;
    start += field.lines[size_t(i)]->count();
    ends += " " + std::to_string(start);
  }
  EXPECT_EQ(start, int32_t(text.size())) << label;
  return insideWords;
}

struct Version {
  const char* name;
  int32_t swf;
};

class DictionaryWrapTest : public ::testing::TestWithParam<Version> {};

// Every line starts where ICU's line iterator breaks, and some start inside a stretch of letters.
TEST_P(DictionaryWrapTest, LinesEndOnlyBetweenWords) {
  const auto reference = icuBoundaries(texts());
  if (reference.empty()) GTEST_SKIP() << "python3-icu is not installed";
  for (size_t t = 0; t < texts().size(); ++t) {
    const std::u16string& text = texts()[t];
    int32_t insideWords = 0;
    for (int32_t width = 60; width <= 260; width += 20) {
      TextFieldCore field;
      field.swfVersion = GetParam().swf;
      field.flags = TextFieldCore::kWordWrap | TextFieldCore::kMultiline;
      field.renderer = std::make_unique<EvenRenderer>(&field);
      field.setLayoutRect(SRECT{0, width, 0, 4000});
      field.replaceAllUnits(text);
      ASSERT_GT(field.lineCount(), 1) << t << " at " << width;
      insideWords += checkLineStarts(field, text, reference[t],
                                     "text " + std::to_string(t) + " at width " + std::to_string(width));
    }
    EXPECT_GT(insideWords, 4) << "text " << t << " breaks only at spaces";
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, DictionaryWrapTest,
                         ::testing::Values(Version{"swf6", 6}, Version{"swf7", 7}, Version{"swf8", 8},
                                           Version{"swf10", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Content below SWF 7 wraps the line of an edit again by the older rewrap: its cuts fall between words too.
TEST(DictionaryWrapTest, AnEditedLineOfOldContentIsWrappedBetweenWords) {
  const auto reference = icuBoundaries(texts());
  if (reference.empty()) GTEST_SKIP() << "python3-icu is not installed";
  const std::u16string& text = texts()[0];
  for (int32_t width = 60; width <= 200; width += 20) {
    TextFieldCore field;
    field.swfVersion = 6;
    field.flags = TextFieldCore::kWordWrap | TextFieldCore::kMultiline;
    field.renderer = std::make_unique<EvenRenderer>(&field);
    field.setLayoutRect(SRECT{0, width, 0, 4000});
    // The whole text in one line, as an edit leaves it, wrapped again.
    field.replaceAllUnits(text);
    std::vector<CharRecord> records;
    for (const auto& line : field.lines) records.insert(records.end(), line->chars.begin(), line->chars.end());
    field.removeLines(0, field.lineCount() - 1);
    field.insertLine(0)->insert(0, records.data(), int32_t(records.size()));
    field.rewrapFrom(0);
    ASSERT_GT(field.lineCount(), 1) << width;
    EXPECT_GT(checkLineStarts(field, text, reference[0], "width " + std::to_string(width), true), 0) << width;
  }
}

// A Thai paragraph in a word-wrapping device field of a Thai font, drawn (dictionary_wrap_thai.png).
TEST(DictionaryWrapTest, AThaiParagraphDrawsInWholeWords) {
  const auto reference = icuBoundaries(texts());
  if (reference.empty()) GTEST_SKIP() << "python3-icu is not installed";
  test::TestEngineAllocator alloc;
  EngineStatus status = 0;
  FontCache* cache = FontCache::create(alloc, &status);
  if (!cache) GTEST_SKIP() << "no font cache";
  {
    DeviceTextServices services;
    services.engineFonts = cache;
    services.fallbackLanguage = "th";
    TextFieldCore field;
    const int32_t width = 164, height = 200;
    field.swfVersion = 10;
    field.flags = TextFieldCore::kMultiline | TextFieldCore::kReadOnly | TextFieldCore::kWordWrap;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("Noto Sans Thai", -360, 0, 0xFF000000, 10);
    field.bounds = SRECT{0, width * 20, 0, height * 20};
    const std::u16string& text = texts()[0];
    field.replaceAllUnits(text);
    field.updateLayout();
    EXPECT_GT(checkLineStarts(field, text, reference[0], "drawn"), 0);
    EXPECT_GT(field.lineCount(), 2);
    auto surface = bitmap::MemoryBitmapSurface::create(width, height, bitmap::kFormatPremultiplied);
    ASSERT_TRUE(surface && surface->lock(nullptr));
    surface->clearRect(nullptr);
    {
      auto graphics = SurfaceGraphicsContext::create(surface.get());
      TextDrawTarget target;
      target.graphics = graphics.get();
      target.clip = graphics->clip();
      field.drawTextField(&target);
    }
    std::vector<uint8_t> grey;
    size_t inked = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        grey.push_back(uint8_t(255 - (surface->row32(y)[x] >> 24)));
        inked += grey.back() < 128;
      }
    surface->unlock(false);
    test::writeGreyPng("dictionary_wrap_thai.png", width, height, grey);
    EXPECT_GT(inked, 200u);
    field.renderer.reset();
    services.lastFormat.reset();
  }
  FontCache::destroy(cache);
}

}  // namespace
}  // namespace dictionary_wrap_test
}  // namespace qz
