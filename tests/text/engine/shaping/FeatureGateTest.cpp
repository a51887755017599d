// Feature selection from the glyphs' typographic settings: a feature acts
// only where every glyph of a match asks for it, checked against hb-shape
// with the same feature on the same character range.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::OpenFont;

// Glyph ids from the shaper are compared with those of hb-shape for the same text, feature and
// character range. hbGlyphs runs the external tool and parses its output; the parameterised test
// fills a run, sets the feature on some entries, analyses, shapes and compares. A missing font or
// tool skips the case instead of failing it.
constexpr const char* kAndika = "/usr/share/fonts/truetype/andika/Andika-Regular.ttf";

// An empty result means the tool could not run or printed nothing, and the caller skips on it.
// Each UTF-16 unit is sent as a code point of its own, so the text must not contain surrogate
// pairs.
std::vector<uint32_t> hbGlyphs(const char* font, std::u16string_view text, const std::string& features) {
  std::ostringstream command;
  command << "hb-shape --no-glyph-names --no-positions --no-clusters --features=" << features << " -u ";
  for (size_t i = 0; i < text.size(); ++i) command << (i ? "," : "") << "U+" << std::hex << uint32_t(text[i]);
  command << " " << font << " 2>/dev/null";
  std::vector<uint32_t> out;
  FILE* pipe = popen(command.str().c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text8;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text8.append(buffer, n);
  pclose(pipe);
  // "[12|34|56]"
  unsigned value = 0;
  bool inNumber = false;
  // A number is stored when the first non-digit after it arrives: in "[12|34]" the bar stores 12
  // and the bracket stores 34.
  for (char c : text8) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + unsigned(c - '0');
      inNumber = true;
    } else if (inNumber) {
      out.push_back(value);
      value = 0;
      inNumber = false;
    }
  }
  return out;
}

struct CaseRange {
  const char* name;
  std::u16string text;
  uint32_t caseFeature;  ///< Written on [first, end).
  int32_t first, end;
  std::string hbFeatures;
};

class CaseFeatureGate : public ::testing::Test, public ::testing::WithParamInterface<CaseRange> {
 protected:
  qz::test::TestEngineAllocator allocator;
};

TEST_P(CaseFeatureGate, ActsOnlyOnTheGlyphsThatAskForIt) {
  const CaseRange& c = GetParam();
  OpenFont font(allocator, kAndika);
  if (!font.get()) GTEST_SKIP() << "no " << kAndika;
  std::vector<uint32_t> reference = hbGlyphs(kAndika, c.text, c.hbFeatures);
  if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing";
  // If the feature changed nothing in this font, the comparison below would pass even with the
  // feature ignored. Without a feature both lists would be equal, so the check is left out.
  if (c.caseFeature != 0) {
    ASSERT_NE(reference, hbGlyphs(kAndika, c.text, "-calt")) << "the feature changes glyphs";
  }
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, 0);
  ASSERT_NE(run, nullptr);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(c.text.data()), 0, static_cast<int32_t>(c.text.size()),
                       decodeUtf16, 0);
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font.get();
    run->entries[i].pointSize = unitsPerEm(font.get());
    // Entries still match characters one to one before shaping, so the character range can be used
    // as entry indices. The value sits two bits up: 4 is stored as 16, and 3 as 12.
    if (i >= c.first && i < c.end) run->entries[i].flags2 |= c.caseFeature << 2;
  }
  analyseParagraphs(run, 0, run->count);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  ASSERT_EQ(run->error, 0u);
  std::vector<uint32_t> ours;
  for (int32_t i = 0; i < run->count; ++i) ours.push_back(run->entries[i].glyph);
  EXPECT_EQ(ours, reference);
  GlyphRun::destroy(run);
}

// Both sides use half-open ranges: "smcp[2:9]" matches first 2 and end 9. Value 4 is paired with
// smcp and 3 with c2sc.
INSTANTIATE_TEST_SUITE_P(
    Andika, CaseFeatureGate,
    ::testing::Values(CaseRange{"NoCase", u"Small caps", 0, 0, 0, "-calt"},
                      CaseRange{"SmallCapsInTheMiddle", u"Small caps here", 4, 2, 9, "smcp[2:9]"},
                      CaseRange{"SmallCapsEverywhere", u"abc XYZ", 4, 0, 7, "smcp"},
                      CaseRange{"CapitalsToSmallCaps", u"ABC def GHI", 3, 0, 5, "c2sc[0:5]"}),
    [](const ::testing::TestParamInfo<CaseRange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::textengine
