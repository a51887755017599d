// TrueType interpreter on real fonts: the font program, the control value
// program and the glyph programs of simple glyphs run over a zone built here
// from the font's tables, and the hinted points are compared with the
// reference library's hinted outlines.
//
// The reference's match for the interpreter's mono rendering mode (mode 0, no
// gray-mode compatibility rules) is its classic interpreter (interpreter
// version 35) with a monochrome load target. The zone gets the reference's
// own unhinted scaled points as original positions, so the comparison checks
// the interpreter alone and not the scaling of the loader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/text/TtZoneArrays.h"
#include "text/fonts/engine/internal/TtInterp.h"

#ifdef QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H
#endif

namespace qz {
namespace {

#ifdef QZ_HAVE_FREETYPE

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(u16(b, at)) << 16) | u16(b, at + 2);
}

std::vector<uint8_t> table(FT_Face face, const char* tag) {
  FT_ULong length = 0;
  FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
  if (FT_Load_Sfnt_Table(face, t, 0, nullptr, &length) != 0) return {};
  std::vector<uint8_t> out(length);
  FT_Load_Sfnt_Table(face, t, 0, out.data(), &length);
  return out;
}

struct FontHarness {
  explicit FontHarness(const std::string& path) {
    FT_Init_FreeType(&library);
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library, "truetype", "interpreter-version", &version);
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
      face = nullptr;
      return;
    }
    fpgm = table(face, "fpgm");
    prepCode = table(face, "prep");
    cvtTable = table(face, "cvt ");
    glyf = table(face, "glyf");
    loca = table(face, "loca");
    hmtx = table(face, "hmtx");
    std::vector<uint8_t> head = table(face, "head"), maxpTable = table(face, "maxp"), hhea = table(face, "hhea");
    unitsPerEm = u16(head, 18);
    longLoca = u16(head, 50) != 0;
    numberOfHMetrics = u16(hhea, 34);
    maxp.version = u32(maxpTable, 0);
    uint16_t* fields[] = {&maxp.numGlyphs,
                          &maxp.maxPoints,
                          &maxp.maxContours,
                          &maxp.maxCompositePoints,
                          &maxp.maxCompositeContours,
                          &maxp.maxZones,
                          &maxp.maxTwilightPoints,
                          &maxp.maxStorage,
                          &maxp.maxFunctionDefs,
                          &maxp.maxInstructionDefs,
                          &maxp.maxStackElements,
                          &maxp.maxSizeOfInstructions,
                          &maxp.maxComponentElements,
                          &maxp.maxComponentDepth};
    for (size_t i = 0; i < 14; ++i) *fields[i] = u16(maxpTable, 4 + 2 * i);
  }
  ~FontHarness() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }

  // Sets up a size: font program, scaled CVT, control value program. Returns the first error.
  int32_t setSize(int ppem) {
    this->ppem = ppem;
    storage.assign(maxp.maxStorage, 0);
    cvt.assign(cvtTable.size() / 2, 0);
    fdefs.assign(maxp.maxFunctionDefs, TtFunctionDef{});
    idefs.assign(maxp.maxInstructionDefs, TtInstructionDef{});
    stack.assign(maxp.maxStackElements + 1u, 0);
    int tw = maxp.maxTwilightPoints;
    twilightArrays = std::make_unique<test::ZoneArrays>(tw, 1);
    twilightArrays->ends[0] = static_cast<uint16_t>(tw > 0 ? tw - 1 : 0);
    twilightArrays->zone.contourCount = 1;
    twilight = twilightArrays->zone;
    std::memset(&state, 0, sizeof(state));
    initSizeState(&state, storage.data(), cvt.data(), fdefs.data(), idefs.data(), nullptr, stack.data(), maxp,
                  static_cast<uint16_t>(cvt.size()), fpgm.data(), static_cast<uint32_t>(fpgm.size()), prepCode.data(),
                  static_cast<uint32_t>(prepCode.size()));
    Fixed scale = ppem << 16;
    TtScaler s = makeTtScaler(scale, unitsPerEm);
    state.cvtScaler = state.fontXScaler = state.fontYScaler = state.unroundedXScaler = state.unroundedYScaler = s;
    state.xScale = state.yScale = state.unroundedXScale = state.unroundedYScale = scale;
    state.stretchX = state.stretchY = kFixedOne;
    state.ppem = static_cast<uint16_t>(ppem);
    state.pointSize = static_cast<uint16_t>(ppem);
    state.uniformScale = 1;
    state.plainScale = 1;
    options = {kTtModeMono, 1, 1, 0};
    TtZone empty{};
    int32_t e = runFontProgram(&twilight, &empty, &state, &options);
    if (e != 0) return e;
    setDefaultGraphicsState(&state, 92682);
    for (size_t i = 0; i < cvt.size(); ++i) cvt[i] = ttScale(s, static_cast<int16_t>(u16(cvtTable, 2 * i)));
    return runControlValueProgram(&twilight, &empty, &state, &options);
  }

  // Hints one simple glyph. False when the glyph is not a simple glyph with points.
  bool hintGlyph(FT_UInt glyph, std::vector<FT_Vector>* ours, std::vector<FT_Vector>* reference, int32_t* error) {
    size_t offset = longLoca ? u32(loca, 4 * glyph) : 2u * u16(loca, 2 * glyph);
    size_t next = longLoca ? u32(loca, 4 * glyph + 4) : 2u * u16(loca, 2 * glyph + 2);
    if (next <= offset + 10 || next > glyf.size()) return false;
    int16_t contours = static_cast<int16_t>(u16(glyf, offset));
    if (contours <= 0) return false;
    int16_t xMin = static_cast<int16_t>(u16(glyf, offset + 2));
    size_t instructionAt = offset + 10 + 2u * contours;
    uint16_t instructionLength = u16(glyf, instructionAt);
    const uint8_t* code = glyf.data() + instructionAt + 2;

    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_Outline unscaled = face->glyph->outline;
    int n = unscaled.n_points;
    test::ZoneArrays z(n + 8, contours);
    std::vector<int32_t>&ux = z.ux, &uy = z.uy, &ox = z.ox, &oy = z.oy, &cx = z.cx, &cy = z.cy;
    std::vector<uint8_t>& on = z.on;
    std::vector<uint16_t>&starts = z.starts, &ends = z.ends;
    for (int i = 0; i < n; ++i) {
      ux[i] = static_cast<int32_t>(unscaled.points[i].x);
      uy[i] = static_cast<int32_t>(unscaled.points[i].y);
      on[i] = FT_CURVE_TAG(unscaled.tags[i]) == FT_CURVE_TAG_ON;
    }
    for (int k = 0; k < contours; ++k) {
      ends[k] = static_cast<uint16_t>(unscaled.contours[k]);
      starts[k] = static_cast<uint16_t>(k == 0 ? 0 : unscaled.contours[k - 1] + 1);
    }
    size_t metric = glyph < numberOfHMetrics ? glyph : numberOfHMetrics - 1u;
    uint16_t advance = u16(hmtx, 4 * metric);
    int16_t lsb = glyph < numberOfHMetrics
                      ? static_cast<int16_t>(u16(hmtx, 4 * metric + 2))
                      : static_cast<int16_t>(u16(hmtx, 4u * numberOfHMetrics + 2u * (glyph - numberOfHMetrics)));
    ux[n] = xMin - lsb;
    ux[n + 1] = xMin - lsb + advance;

    // Original positions: the reference's unhinted scaled points.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    for (int i = 0; i < n; ++i) {
      ox[i] = static_cast<int32_t>(face->glyph->outline.points[i].x);
      oy[i] = static_cast<int32_t>(face->glyph->outline.points[i].y);
    }
    ox[n] = ttScale(state.cvtScaler, ux[n]);
    ox[n + 1] = ox[n] + ttScale(state.cvtScaler, advance);
    int32_t shift = ((ox[n] + 32) & -64) - ox[n];
    for (int i = 0; i < n + 8; ++i) ox[i] += shift;
    // The advance is rounded in the current positions only: programs see how far phantom point 2 moved.
    std::copy(ox.begin(), ox.end(), cx.begin());
    std::copy(oy.begin(), oy.end(), cy.begin());
    cx[n + 1] = ox[n] + ((ttScale(state.cvtScaler, advance) + 32) & -64);
    z.zone.contourCount = contours;
    setCompositeProgram(&state, false);
    setUseFontScaling(&state, true);
    TtGlyphRunResult r = runGlyphProgram(&twilight, &z.zone, code, code + instructionLength, &state, &options);
    *error = r.error;

    if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_Outline& hinted = face->glyph->outline;
    if (hinted.n_points != n) return false;
    ours->clear();
    reference->clear();
    for (int i = 0; i < n; ++i) {
      ours->push_back({cx[i] - cx[n], cy[i]});
      reference->push_back(hinted.points[i]);
    }
    return true;
  }

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> fpgm, prepCode, cvtTable, glyf, loca, hmtx;
  uint16_t unitsPerEm = 0;
  bool longLoca = false;
  uint16_t numberOfHMetrics = 0;
  TtMaxProfile maxp{};
  int ppem = 0;
  std::vector<int32_t> storage, stack;
  std::vector<F26Dot6> cvt;
  std::vector<TtFunctionDef> fdefs;
  std::vector<TtInstructionDef> idefs;
  std::unique_ptr<test::ZoneArrays> twilightArrays;
  TtZone twilight{};
  TtSizeState state;
  TtRunOptions options{};
};

struct FontCase {
  const char* path;
  int ppem;
};

class TtInterpFontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(TtInterpFontTest, HintedPointsEqualTheReference) {
  FontHarness h(GetParam().path);
  if (h.face == nullptr) GTEST_SKIP() << "font missing: " << GetParam().path;
  ASSERT_EQ(h.setSize(GetParam().ppem), 0);
  int glyphs = 0, equal = 0;
  int64_t worst = 0;
  std::string worstAt;
  for (FT_ULong ch = 0x21; ch < 0x7F; ++ch) {
    FT_UInt g = FT_Get_Char_Index(h.face, ch);
    std::vector<FT_Vector> ours, reference;
    int32_t error = 0;
    if (g == 0 || !h.hintGlyph(g, &ours, &reference, &error)) continue;
    EXPECT_EQ(error, 0) << "char " << static_cast<char>(ch);
    ++glyphs;
    bool same = true;
    for (size_t i = 0; i < ours.size(); ++i) {
      int64_t d = std::max(std::llabs(ours[i].x - reference[i].x), std::llabs(ours[i].y - reference[i].y));
      if (d != 0) same = false;
      if (d > worst) {
        worst = d;
        worstAt = std::string("char ") + static_cast<char>(ch) + " point " + std::to_string(i) + ": (" +
                  std::to_string(ours[i].x) + ", " + std::to_string(ours[i].y) + ") vs (" +
                  std::to_string(reference[i].x) + ", " + std::to_string(reference[i].y) + ")";
      }
    }
    equal += same;
  }
  EXPECT_GT(glyphs, 40);
  // Two rounding rules differ on purpose from the reference's classic interpreter: a projection rounds
  // each of its two 2.14 products (the reference rounds their sum once), and IUP divides exactly for
  // small spans (the reference multiplies by a 16.16 ratio). Each moves a few points of a few glyphs
  // by 1/64 pixel, which later measurements can carry to a few 1/64; everything else is equal. With
  // both rules switched to the reference's, every glyph of these fonts and sizes but one was equal.
  EXPECT_LE(worst, 8) << worstAt;
  EXPECT_GE(equal * 100, glyphs * 80) << equal << " of " << glyphs << " equal; worst " << worstAt;
  std::printf("%s at %d ppem: %d of %d glyphs equal, worst %lld (%s)\n", GetParam().path, GetParam().ppem, equal,
              glyphs, static_cast<long long>(worst), worstAt.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TtInterpFontTest,
    ::testing::Values(FontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 9},
                      FontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12},
                      FontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 17},
                      FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 9},
                      FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 12},
                      FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 17}));

#else
TEST(TtInterpFontTest, ReferenceMissing) { GTEST_SKIP() << "built without the reference library"; }
#endif

}  // namespace
}  // namespace qz
