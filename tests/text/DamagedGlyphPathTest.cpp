// Damaged fonts through the whole glyph path, for a bounded number of
// deterministic mutations of real fonts: the font engine (faces, character
// map, metrics, kerning, layout tables, TrueType and CFF outlines and
// coverage, hinted and not) and the glyph data of embedded fonts (outlines,
// layout table). The sanitizer build turns any fault into a failure; the
// fuzz targets hunt longer with the same code.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The fuzz targets' bodies, each under a name of its own.
#define LLVMFuzzerTestOneInput fuzzFontEngineOne
#include "fuzz/FontFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzEmbeddedFontOne
#include "fuzz/EmbeddedFontFuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "swf/FontTags.h"

namespace qz {
namespace {

const std::string kDamagedFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One damage: flipped bytes, a cut, a run copied over another, or a table of large values.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& font, std::mt19937& rng) {
  std::vector<uint8_t> out = font;
  if (out.empty()) return out;
  auto at = [&](size_t n) { return size_t(rng() % n); };
  switch (rng() % 4) {
    case 0:
      for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i) out[at(out.size())] ^= uint8_t(1 + rng() % 255);
      break;
    case 1:
      out.resize(at(out.size()));
      break;
    case 2: {
      size_t from = at(out.size()), to = at(out.size()), n = 1 + at(64);
      for (size_t i = 0; i < n && from + i < out.size() && to + i < out.size(); ++i) out[to + i] = out[from + i];
      break;
    }
    default: {
      size_t start = at(out.size());
      for (size_t i = start; i < out.size() && i < start + 8; ++i) out[i] = i % 2 ? 0xFF : 0x7F;
      break;
    }
  }
  return out;
}

TEST(DamagedGlyphPathTest, EngineSurvivesDamagedFonts) {
  struct Font {
    const char* file;
    int mutations;
  };
  std::mt19937 rng(20261218);
  for (Font f : {Font{"DejaVuSans-Subset.ttf", 400}, Font{"TeXGyreHeros-Regular.otf", 400}}) {
    SCOPED_TRACE(f.file);
    std::vector<uint8_t> font = readAll(kDamagedFonts + f.file);
    ASSERT_FALSE(font.empty());
    for (int i = 0; i < f.mutations; ++i) {
      std::vector<uint8_t> damaged = mutate(font, rng);
      // Render mode, hinting and LCD flags, then the size and skew.
      damaged.insert(damaged.begin(), {uint8_t(rng() % 16), uint8_t(rng())});
      EXPECT_EQ(fuzzFontEngineOne(damaged.data(), damaged.size()), 0);
    }
  }
}

TEST(DamagedGlyphPathTest, EmbeddedGlyphDataSurvivesDamage) {
  swf::FontSource source = swf::readFontSource(kDamagedFonts + "DejaVuSans.glyphs");
  std::mt19937 rng(7);
  for (uint16_t tag : {uint16_t(48), uint16_t(75)}) {
    swf::FontTagOptions options;
    options.tagCode = tag;
    std::vector<uint8_t> body = swf::defineFontBody(1, source, options, {'0', '1', '2', '8', 'A', 'g', 'W'});
    size_t at = 5 + body[4];
    // The target's input: tag choice, flags, glyph count, glyph data.
    std::vector<uint8_t> input = {uint8_t(tag == 48 ? 1 : 2), body[2], body[at], body[at + 1]};
    input.insert(input.end(), body.begin() + long(at) + 2, body.end());
    EXPECT_EQ(fuzzEmbeddedFontOne(input.data(), input.size()), 0);
    for (int i = 0; i < 1000; ++i) {
      std::vector<uint8_t> damaged = mutate(input, rng);
      if (damaged.size() >= 4) damaged[0] = input[0];
      EXPECT_EQ(fuzzEmbeddedFontOne(damaged.data(), damaged.size()), 0);
    }
  }
}

}  // namespace
}  // namespace qz
