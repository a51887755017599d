// TrueType glyph loading: whole fonts against the reference library's unhinted outlines, size setup,
// composite placement, and damaged glyph data failing with its own status.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "support/text/TtCompositeFont.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"
#include "text/fonts/engine/internal/TtFont.h"
#include "text/fonts/engine/internal/TtGlyph.h"
#include "text/fonts/engine/internal/TtOutline.h"

namespace qz {
namespace {

using test::BytesWriter;
using test::SfntBuilder;
using test::TestEngineAllocator;

constexpr Fixed ttFx(int32_t v) { return v * kFixedOne; }

// A segment in 26.6 (points converted back from 16.16).
struct Seg {
  int32_t kind;
  std::vector<int32_t> v;
  bool operator==(const Seg&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Seg& s) {
    os << s.kind << ":";
    for (int32_t v : s.v) os << " " << v;
    return os;
  }
};

std::string ttDescribe(const std::vector<Seg>& segs) {
  std::string s;
  for (const Seg& g : segs) {
    s += std::to_string(g.kind) + ":";
    for (int32_t v : g.v) s += " " + std::to_string(v);
    s += "\n";
  }
  return s;
}

struct RecordingSink : OutlineSink {
  std::vector<Seg> segs;
  EngineStatus ownStatus = 0;
  RecordingSink() {
    auto add = [](OutlineSink* self, const PathSegment& p) {
      auto* me = static_cast<RecordingSink*>(self);
      Seg s{p.kind, {}};
      if (p.kind == kSegmentQuad)
        s.v = {p.p1.x >> 10, p.p1.y >> 10, p.p2.x >> 10, p.p2.y >> 10};
      else
        s.v = {p.p1.x >> 10, p.p1.y >> 10};
      me->segs.push_back(s);
    };
    moveTo = add, lineTo = add, quadTo = add, cubicTo = add;
    status = &ownStatus;
    box = kEmptyOutlineBox;
    momentum = 0;
  }
};

struct OpenTt {
  TestEngineAllocator alloc;
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  TtFontInfo info{};
  TtGlyphOptions options{};
  EngineStatus status = 0;
  int32_t openCode = -1;
  bool opened = false;

  bool open(std::vector<uint8_t> data, int32_t renderMode = 0) {
    bytes = std::move(data);
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    if (provider == nullptr) return false;
    font = EngineFont::create(alloc, &status, provider, 0, nullptr);
    if (font == nullptr) return false;
    configureTtOptions(&options, renderMode);
    options.optionWord = 0x180;
    openCode = openTrueTypeFont(&info, alloc, font);
    opened = openCode == 0;
    return opened;
  }
  bool openFile(const std::string& path) { return open(test::readFileBytes(path)); }
  int32_t size(int32_t ppem) { return setupTrueTypeSize(&info, &options, ttFx(ppem), 0, 0, ttFx(ppem)); }
  // Loads and emits at the origin; the code of the first failing step.
  int32_t outline(uint32_t glyph, std::vector<Seg>* out, bool hinted = false, FixedPoint* advance = nullptr) {
    int32_t code = loadTrueTypeGlyph(&info, &options, glyph, hinted);
    if (code != 0) return code;
    RecordingSink sink;
    TtFinishRequest request{0, 0, false, false, hinted, ttFx(12), 1, 1, false, 0, 0, 0, nullptr};
    FixedPoint adv{};
    code = finishTrueTypeGlyph(&info, &options, request, hinted, &sink, &adv);
    if (out != nullptr) *out = sink.segs;
    if (advance != nullptr) *advance = adv;
    return code;
  }
  ~OpenTt() {
    if (opened || info.block != nullptr) closeTrueTypeFont(&info);
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
};

// ---- whole fonts against the reference ----

#if QZ_HAVE_FREETYPE

// Glyphs through each font (every other one at 12 pixels, sparser above) at three sizes: the points, their on-curve
// flags and the contour ends after finishing (origin at phantom point 1). Our power-of-two scaling rounds exact halves
// of negative coordinates up where the reference rounds them away from zero, so a scaled value may differ by 1/64 and
// a component point (its own point plus its offset) by 2/64; most coordinates are exact.
TEST(TtReferenceTest, UnhintedPointsOfWholeFontsEqualTheReference) {
  const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"};
  for (const char* path : fonts) {
    OpenTt tt;
    ASSERT_TRUE(tt.openFile(path)) << path << " " << tt.openCode;
    test::ReferenceFace ref(tt.bytes);
    ASSERT_TRUE(ref.ok()) << path;
    FT_Face face = ref.face;
    // 201 pixels: an odd size past 128 whose shift-method products leave 32 bits.
    for (int32_t ppem : {12, 24, 72, 201}) {
      ASSERT_EQ(tt.size(ppem), 0);
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
      int64_t exact = 0, coordinates = 0;
      const uint32_t count = tt.info.maxp.numGlyphs;
      const uint32_t step = ppem == 12 ? 2 : (ppem == 24 ? 5 : 13);  // strides through the fonts, for time
      for (uint32_t g = 0; g < count; g += step) {
        FixedPoint advance{};
        std::vector<Seg> segs;
        ASSERT_EQ(tt.outline(g, &segs, false, &advance), 0) << path << " glyph " << g;
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = face->glyph->outline;
        EXPECT_NEAR(advance.x >> 10, face->glyph->advance.x, 1) << path << " glyph " << g;
        if (o.n_points == 0) {
          EXPECT_TRUE(segs.empty()) << path << " glyph " << g;
          continue;
        }
        const TtZone& z = tt.info.glyphZone;
        ASSERT_EQ(uint32_t(o.n_points), tt.info.pointCount) << path << " glyph " << g;
        ASSERT_EQ(o.n_contours, z.contourCount) << path << " glyph " << g;
        for (int32_t c = 0; c < o.n_contours; ++c) ASSERT_EQ(o.contours[c], z.contourEnds[c]) << path << " glyph " << g;
        for (int32_t i = 0; i < o.n_points; ++i) {
          ASSERT_EQ(o.tags[i] & 1, z.onCurve[i] & 1) << path << " glyph " << g << " point " << i;
          const int32_t dx = (z.curX[i] >> 10) - int32_t(o.points[i].x),
                        dy = (z.curY[i] >> 10) - int32_t(o.points[i].y);
          ASSERT_LE(std::abs(dx), 2) << path << " ppem " << ppem << " glyph " << g << " point " << i;
          ASSERT_LE(std::abs(dy), 2) << path << " ppem " << ppem << " glyph " << g << " point " << i;
          exact += (dx == 0) + (dy == 0);
          coordinates += 2;
        }
      }
      EXPECT_GT(exact * 100, coordinates * 95) << path << " ppem " << ppem;
    }
  }
}

// Hinted in mono mode: the reference's original instruction set (interpreter version 35) with mono
// targets. Every glyph loads with whole-pixel advances; the points and advances agree with the
// reference's for most glyphs (all of printable ASCII in DejaVu Sans from 17 pixels).
TEST(TtReferenceTest, HintedMonoPointsAgreeWithTheReference) {
  const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"};
  for (const char* path : fonts) {
    OpenTt tt;
    ASSERT_TRUE(tt.openFile(path)) << path << " " << tt.openCode;
    test::ReferenceFace ref(tt.bytes, TT_INTERPRETER_VERSION_35);
    ASSERT_TRUE(ref.ok()) << path;
    FT_Face face = ref.face;
    for (int32_t ppem : {12, 17, 32}) {
      ASSERT_EQ(tt.size(ppem), 0);
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
      int32_t same = 0, compared = 0;
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t g = FT_Get_Char_Index(face, ch);
        FixedPoint advance{};
        std::vector<Seg> segs;
        ASSERT_EQ(tt.outline(g, &segs, true, &advance), 0) << path << " glyph " << g;
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = face->glyph->outline;
        EXPECT_EQ(advance.x % (64 * 1024), 0) << path << " glyph " << g;
        ASSERT_EQ(uint32_t(o.n_points), tt.info.pointCount);
        bool equal = advance.x >> 10 == face->glyph->advance.x;
        for (int32_t i = 0; i < o.n_points; ++i) {
          equal &=
              (tt.info.glyphZone.curX[i] >> 10) == o.points[i].x && (tt.info.glyphZone.curY[i] >> 10) == o.points[i].y;
        }
        same += equal;
        ++compared;
      }
      EXPECT_GT(same * 10, compared * 8) << path << " ppem " << ppem << ": " << same << " of " << compared;
    }
  }
}

// The control value program's results are cached in two slots (the doubled-scale retry uses the second):
// returning to the first slot's size restores them without running the program, and the glyph hints
// exactly as the first time.
TEST(TtReferenceTest, ReturningToASizeRestoresItsControlValues) {
  OpenTt tt;
  ASSERT_TRUE(tt.openFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
  const uint32_t glyph = tt.font->asciiGlyphs['g' - 32];
  auto points = [&](int32_t ppem, uint8_t slot) {
    tt.info.cvtSlot = slot;
    EXPECT_EQ(tt.size(ppem), 0);
    std::vector<Seg> segs;
    EXPECT_EQ(tt.outline(glyph, &segs, true), 0);
    return segs;
  };
  const auto first = points(12, 0);
  EXPECT_NE(points(24, 1), first);
  const int64_t allocations = tt.alloc.allocations();
  EXPECT_EQ(points(12, 0), first);
  EXPECT_EQ(tt.alloc.allocations(), allocations);  // restored, not run and saved again
  markCvtCacheDirty(&tt.info);
  EXPECT_EQ(points(12, 0), first);
  EXPECT_GT(tt.alloc.allocations(), allocations);
}

// Composites of a hinted font's own glyphs with transformed components, appended to the font so that both
// engines open the same bytes.
struct TransformedComposites {
  std::vector<uint8_t> bytes;
  uint32_t first = 0;  // index of the first appended glyph
  std::vector<const char*> names;
};

TransformedComposites makeTransformedComposites() {
  const auto base = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(base);
  TransformedComposites t;
  if (!ref.ok()) return t;
  auto g = [&](char c) { return uint32_t(FT_Get_Char_Index(ref.face, FT_ULong(c))); };
  t.first = uint32_t(ref.face->num_glyphs);
  constexpr int32_t one = 16384;
  const std::vector<std::pair<const char*, std::vector<test::TtComponentSpec>>> cases = {
      {"scaled", {{g('o'), 100, 700, {one * 3 / 5}}}},
      {"stretched", {{g('H'), 0, 0, {one * 4 / 5, one * 6 / 5}}}},
      {"skewed", {{g('a'), 0, 0, {one, 0, one / 5, one}}}},
      {"quarter turn", {{g('g'), 1200, 0, {0, one, -one, 0}}}},
      {"swapped and mirrored", {{g('b'), 0, 1300, {0, -one, -one, 0}}}},
      {"plain beside scaled", {{g('H'), 0, 0, {}}, {g('o'), 1500, 0, {one / 2}, 0x4}}},
      {"nested scales", {{t.first, 0, 0, {one * 3 / 4}}}},
      {"nested quarter turns", {{t.first + 3, 0, 0, {0, one, -one, 0}}}},
  };
  std::vector<std::vector<test::TtComponentSpec>> specs;
  for (const auto& [name, parts] : cases) t.names.push_back(name), specs.push_back(parts);
  t.bytes = test::appendCompositeGlyphs(base, specs);
  return t;
}

// The largest distance, in 26.6 per axis, between our loaded points and the reference's outline.
int32_t worstPointDistance(const TtZone& z, const FT_Outline& o) {
  int32_t worst = 0;
  for (int32_t i = 0; i < o.n_points; ++i) {
    worst = std::max(worst, std::abs((z.curX[i] >> 10) - int32_t(o.points[i].x)));
    worst = std::max(worst, std::abs((z.curY[i] >> 10) - int32_t(o.points[i].y)));
  }
  return worst;
}

// Unhinted, every transformed component lands where the reference puts it, nested ones included.
TEST(TtReferenceTest, TransformedComponentsUnhintedEqualTheReference) {
  const TransformedComposites t = makeTransformedComposites();
  ASSERT_FALSE(t.bytes.empty());
  OpenTt tt;
  ASSERT_TRUE(tt.open(t.bytes)) << tt.openCode;
  test::ReferenceFace ref(tt.bytes);
  ASSERT_TRUE(ref.ok());
  for (int32_t ppem : {11, 20, 37}) {
    ASSERT_EQ(tt.size(ppem), 0);
    FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
    for (uint32_t k = 0; k < t.names.size(); ++k) {
      const uint32_t glyph = t.first + k;
      std::vector<Seg> segs;
      ASSERT_EQ(tt.outline(glyph, &segs, false), 0) << t.names[k];
      ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      const FT_Outline& o = ref.face->glyph->outline;
      ASSERT_EQ(uint32_t(o.n_points), tt.info.pointCount) << t.names[k];
      EXPECT_LE(worstPointDistance(tt.info.glyphZone, o), 2) << t.names[k] << " ppem " << ppem;
    }
  }
}

// Hinted in mono mode, a component with a transform is hinted at the size's own scale and its hinted points go
// through the transform, as the reference does: scaled, stretched, skewed, turned and nested components, and a
// real composite of a scaled component, agree with the reference to 1/64 pixel (the points make one extra trip
// through font units).
TEST(TtReferenceTest, TransformedComponentsHintedEqualTheReference) {
  const TransformedComposites t = makeTransformedComposites();
  ASSERT_FALSE(t.bytes.empty());
  std::vector<uint32_t> appended;
  for (uint32_t k = 0; k < t.names.size(); ++k) appended.push_back(t.first + k);
  const std::vector<uint8_t> mono = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
  ASSERT_FALSE(mono.empty());
  for (const auto& [bytes, glyphs] : {std::pair{t.bytes, appended}, std::pair{mono, std::vector<uint32_t>{}}}) {
    OpenTt tt;
    ASSERT_TRUE(tt.open(bytes)) << tt.openCode;
    test::ReferenceFace ref(tt.bytes, TT_INTERPRETER_VERSION_35);
    ASSERT_TRUE(ref.ok());
    // The real font's d with caron places its stem glyph with x and y scales.
    const std::vector<uint32_t> list = glyphs.empty() ? std::vector<uint32_t>{FT_Get_Char_Index(ref.face, 0x10F)}
                                                      : glyphs;
    for (int32_t ppem : {11, 20, 37}) {
      ASSERT_EQ(tt.size(ppem), 0);
      FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
      for (uint32_t glyph : list) {
        std::vector<Seg> hinted, plain;
        ASSERT_EQ(tt.outline(glyph, &hinted, true), 0) << glyph;
        ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = ref.face->glyph->outline;
        ASSERT_EQ(uint32_t(o.n_points), tt.info.pointCount) << glyph;
        EXPECT_LE(worstPointDistance(tt.info.glyphZone, o), 1) << "glyph " << glyph << " ppem " << ppem;
        ASSERT_EQ(tt.outline(glyph, &plain, false), 0);
        EXPECT_NE(hinted, plain) << "glyph " << glyph << " ppem " << ppem;
      }
    }
  }
}

// Seeded byte flips in the appended composite records (flags, offsets, transforms, nesting) load cleanly,
// hinted and not, with a status or without, in mono and gray modes.
TEST(TtReferenceTest, DamagedTransformedCompositesLoadCleanly) {
  const TransformedComposites t = makeTransformedComposites();
  ASSERT_FALSE(t.bytes.empty());
  OpenTt base;
  ASSERT_TRUE(base.open(t.bytes));
  uint32_t start = 0, length = 0;
  ASSERT_EQ(locateTrueTypeGlyph(&base.info, t.first, &start, &length), 0);
  const uint32_t glyf = uint32_t(base.info.spans[kTtGlyf].pointer - base.bytes.data());
  const uint32_t from = glyf + start, span = base.info.lengths[kTtGlyf] - start;
  uint32_t seed = 777;
  for (int32_t round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = t.bytes;
    for (int32_t i = 0; i < 3; ++i) {
      seed = seed * 1103515245u + 12345u;
      damaged[from + (seed >> 8) % span] ^= uint8_t(1u << (seed % 8));
    }
    OpenTt tt;
    ASSERT_TRUE(tt.open(damaged, round % 2));
    ASSERT_EQ(tt.size(15), 0);
    for (uint32_t k = 0; k < t.names.size(); ++k) {
      std::vector<Seg> segs;
      tt.outline(t.first + k, &segs, true);
      tt.outline(t.first + k, &segs, false);
    }
  }
}

// Gray and LCD hinting runs at sizes stretched by the oversampling factor. At stretched sizes in mono mode the
// points agree with the reference's classic interpreter at the same pixel sizes: most glyphs to 1/64 pixel,
// the rest within a pixel (projection products rounded one by one, IUP's exact division, and DELTA pairs that
// follow a pair for a larger size skipped, where the reference applies every pair).
TEST(TtReferenceTest, StretchedSizesHintLikeTheReference) {
  for (const char* path :
       {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"}) {
    OpenTt tt;
    ASSERT_TRUE(tt.openFile(path));
    test::ReferenceFace ref(tt.bytes, TT_INTERPRETER_VERSION_35);
    ASSERT_TRUE(ref.ok());
    for (auto [sx, sy] : {std::pair{96, 12}, std::pair{17, 51}, std::pair{30, 20}}) {
      ASSERT_EQ(setupTrueTypeSize(&tt.info, &tt.options, ttFx(sx), 0, 0, ttFx(sy)), 0);
      FT_Set_Pixel_Sizes(ref.face, FT_UInt(sx), FT_UInt(sy));
      int32_t same = 0, glyphs = 0;
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t g = FT_Get_Char_Index(ref.face, ch);
        ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, g, true), 0);
        ASSERT_EQ(FT_Load_Glyph(ref.face, g, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = ref.face->glyph->outline;
        const TtZone& z = tt.info.glyphZone;
        int32_t worst = 0;
        for (int32_t i = 0; i < o.n_points; ++i) {
          worst = std::max({worst, std::abs(z.curX[i] - int32_t(o.points[i].x)),
                            std::abs(z.curY[i] - int32_t(o.points[i].y))});
        }
        EXPECT_LE(worst, 64) << path << " " << sx << "x" << sy << " " << char(ch);
        same += worst <= 1;
        ++glyphs;
      }
      EXPECT_GE(same * 10, glyphs * 8) << path << " " << sx << "x" << sy;
    }
  }
}

// Gray and LCD hinted outlines against the reference's default interpreter with the matching targets. Ours
// hints the oversampled axis on a fine grid and fits it back towards the unhinted outline, so x stays within
// 1/8 pixel of the reference's (which leaves x nearly unhinted) for nearly all points (98% and more); y is
// hinted on the pixel grid and equals the reference's for most points. The y that differ are the reference's
// own compatibility rules and vertices where diagonal strokes meet, which the stretched size moves along
// their strokes. Advances are rounded to the oversampled fraction only: within 1/64 pixel of the unrounded one.
TEST(TtReferenceTest, GrayAndLcdHintedOutlinesAgreeWithTheReference) {
  for (int32_t mode : {1, 2}) {
    OpenTt tt;
    ASSERT_TRUE(tt.open(test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), mode));
    tt.options.optionWord = 0;  // the density retry is the glyph scaler's
    test::ReferenceFace ref(tt.bytes);
    ASSERT_TRUE(ref.ok());
    for (int32_t ppem : {11, 17, 24}) {
      ASSERT_EQ(tt.size(ppem), 0);
      FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
      int64_t points = 0, sameY = 0, closeX = 0;
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t g = FT_Get_Char_Index(ref.face, ch);
        std::vector<Seg> segs;
        FixedPoint advance{};
        ASSERT_EQ(tt.outline(g, &segs, true, &advance), 0) << char(ch);
        const FT_Int32 target = mode == 1 ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_LCD;
        ASSERT_EQ(FT_Load_Glyph(ref.face, g, target | FT_LOAD_NO_BITMAP), 0);
        EXPECT_NEAR(advance.x >> 10, (ref.face->glyph->linearHoriAdvance + 512) >> 10, 1) << char(ch);
        const FT_Outline& o = ref.face->glyph->outline;
        ASSERT_EQ(uint32_t(o.n_points), tt.info.pointCount);
        for (int32_t i = 0; i < o.n_points; ++i) {
          sameY += (tt.info.glyphZone.curY[i] >> 10) == o.points[i].y;
          closeX += std::abs((tt.info.glyphZone.curX[i] >> 10) - o.points[i].x) <= 8;
          ++points;
        }
      }
      EXPECT_GE(sameY * 100, points * 95) << "mode " << mode << " ppem " << ppem;
      EXPECT_GE(closeX * 100, points * 95) << "mode " << mode << " ppem " << ppem;
    }
  }
}

// A control value program that inhibits grid-fitting on stretched sizes (as the one of Liberation Sans does)
// switches hinting off in gray mode, whose sizes are always stretched: the outline is the unhinted one, as the
// reference draws it unhinted, and the fit leaves it unchanged.
TEST(TtReferenceTest, StretchInhibitedFontsDrawUnhintedInGray) {
  OpenTt tt;
  ASSERT_TRUE(
      tt.open(test::readFileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), 1));
  tt.options.optionWord = 0;
  test::ReferenceFace ref(tt.bytes);
  ASSERT_TRUE(ref.ok());
  ASSERT_EQ(tt.size(17), 0);
  FT_Set_Pixel_Sizes(ref.face, 0, 17);
  for (char ch : std::string("aHgQ&")) {
    const uint32_t g = FT_Get_Char_Index(ref.face, FT_ULong(ch));
    std::vector<Seg> hinted, plain;
    ASSERT_EQ(tt.outline(g, &hinted, true), 0);
    EXPECT_TRUE(tt.options.status & kTtStatusHintingOff);
    ASSERT_EQ(FT_Load_Glyph(ref.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    EXPECT_LE(worstPointDistance(tt.info.glyphZone, ref.face->glyph->outline), 2) << ch;
    ASSERT_EQ(tt.outline(g, &plain, false), 0);
    EXPECT_EQ(hinted, plain) << ch;
  }
}

// Hinted gray coverage through the glyph scaler against the reference's hinted rendering, per size over a
// handful of glyphs: close to it, and far closer than to the reference's unhinted rendering (y is hinted). A
// font whose hinting is inhibited at stretched sizes (Liberation Serif) is drawn unhinted and matches the
// reference's unhinted rendering instead.
TEST(TtReferenceTest, HintedGrayCoverageIsCloseToTheReference) {
  struct Font {
    const char* path;
    bool hintedInGray;
  };
  for (const Font& f : {Font{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true},
                        Font{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", false}}) {
    TestEngineAllocator alloc;
    EngineStatus status = 0;
    const auto bytes = test::readFileBytes(f.path);
    MemoryFontProvider* provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    ASSERT_NE(provider, nullptr);
    EngineFont* font = EngineFont::create(alloc, &status, provider, 0, nullptr);
    ASSERT_NE(font, nullptr);
    GlyphScaler* scaler = createGlyphScaler(alloc, &status, font, alloc, kRenderGray, kRenderHinting);
    ASSERT_NE(scaler, nullptr);
    test::ReferenceFace ref(bytes);
    ASSERT_TRUE(ref.ok());
    EngineGlyphBitmap bitmap{};
    for (int32_t ppem : {11, 17, 24}) {
      FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(ppem));
      int64_t hinted = 0, unhinted = 0, hintedPixels = 0, unhintedPixels = 0;
      for (char ch : std::string("aeHgQ&Rsxo")) {
        const uint32_t g = FT_Get_Char_Index(ref.face, FT_ULong(ch));
        status = 0;
        getGlyphBitmap(scaler, &status, g, GlyphTransform{ttFx(ppem), 0, 0, ttFx(ppem), 0, 0}, &bitmap);
        ASSERT_EQ(status, 0) << ch;
        ASSERT_EQ(FT_Load_Glyph(ref.face, g, FT_LOAD_TARGET_NORMAL | FT_LOAD_RENDER), 0);
        const test::CoverageDifference d = test::compareCoverage(bitmap, *ref.face->glyph);
        ASSERT_EQ(FT_Load_Glyph(ref.face, g, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const test::CoverageDifference u = test::compareCoverage(bitmap, *ref.face->glyph);
        hinted += d.sum, unhinted += u.sum, hintedPixels += d.pixels, unhintedPixels += u.pixels;
      }
      const double meanHinted = double(hinted) / double(hintedPixels);
      const double meanUnhinted = double(unhinted) / double(unhintedPixels);
      if (f.hintedInGray) {
        EXPECT_LT(meanHinted, 9.0) << f.path << " ppem " << ppem;
        EXPECT_LT(2 * meanHinted, meanUnhinted) << f.path << " ppem " << ppem;
      } else {
        EXPECT_LT(meanUnhinted, 4.0) << f.path << " ppem " << ppem;
      }
    }
    alloc.get()->release(alloc.get(), bitmap.buffer);
    destroyGlyphScaler(scaler);
    EngineFont::destroy(font);
    provider->release();
  }
}

// The vertical advance of each glyph, phantom point 4 below phantom point 3 (from the vertical metrics, or
// ascender minus descender in a font without them), against the reference's unhinted vertical advance, in a
// font of each kind at three sizes.
TEST(TtReferenceTest, VerticalAdvancesEqualTheReference) {
  const char* fonts[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",  // vertical metrics
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  for (const char* path : fonts) {
    OpenTt tt;
    ASSERT_TRUE(tt.openFile(path)) << path << " " << tt.openCode;
    test::ReferenceFace ref(tt.bytes);
    ASSERT_TRUE(ref.ok()) << path;
    FT_Face face = ref.face;
    for (int32_t ppem : {12, 24, 72}) {
      ASSERT_EQ(tt.size(ppem), 0);
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
      const uint32_t count = tt.info.maxp.numGlyphs;
      int32_t compared = 0;
      for (uint32_t g = 0; g < count; g += 1 + count / 200) {
        ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, g, false), 0) << path << " glyph " << g;
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_VERTICAL_LAYOUT), 0);
        const double ours = tt.info.vAdvanceY / 64.0, theirs = face->glyph->linearVertAdvance / 65536.0;
        EXPECT_NEAR(ours, theirs, 1.0 / 32) << path << " ppem " << ppem << " glyph " << g;
        EXPECT_EQ(tt.info.vAdvanceX, 0) << path << " glyph " << g;
        ++compared;
      }
      EXPECT_GT(compared, 100) << path;
    }
  }
}

#endif

// ---- hand-made fonts ----

struct GlyphSpec {
  std::vector<uint8_t> bytes;  // the glyf record; empty for an empty glyph
};

BytesWriter simpleGlyph(int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax) {
  // One triangle (0,0) (100,0) (50,100), all on curve, with 16-bit deltas.
  BytesWriter w;
  w.s16(1).s16(xMin).s16(yMin).s16(xMax).s16(yMax);
  w.u16(2).u16(0);             // end point, no instructions
  w.u8(1).u8(1).u8(1);         // flags: on curve, long deltas
  w.s16(0).s16(100).s16(-50);  // x
  w.s16(0).s16(0).s16(100);    // y
  return w;
}

struct FontParts {
  std::vector<std::vector<uint8_t>> glyphs;
  uint32_t unitsPerEm = 1000;
  bool longLoca = false;
  uint32_t maxPoints = 16, maxContours = 4, maxCompositePoints = 32, maxCompositeContours = 8;
  uint32_t maxComponentElements = 2, maxComponentDepth = 1;
  uint32_t headFlags = 3;
  std::vector<uint32_t> locaOverride;  // raw loca entries when set
  int32_t glyfCut = -1;                // glyf length after cutting
};

std::vector<uint8_t> buildFont(const FontParts& p) {
  std::vector<uint8_t> glyf;
  std::vector<uint32_t> offsets;
  for (const auto& g : p.glyphs) {
    offsets.push_back(uint32_t(glyf.size()));
    glyf.insert(glyf.end(), g.begin(), g.end());
    while (glyf.size() % (p.longLoca ? 4 : 2)) glyf.push_back(0);
  }
  offsets.push_back(uint32_t(glyf.size()));
  if (!p.locaOverride.empty()) offsets = p.locaOverride;
  if (p.glyfCut >= 0) glyf.resize(size_t(p.glyfCut));
  BytesWriter loca;
  for (uint32_t o : offsets) p.longLoca ? loca.u32(o) : loca.u16(o / 2);
  const uint32_t n = uint32_t(p.glyphs.size());
  BytesWriter maxp;
  maxp.u32(0x00010000u).u16(n).u16(p.maxPoints).u16(p.maxContours).u16(p.maxCompositePoints);
  maxp.u16(p.maxCompositeContours).u16(2).u16(4).u16(4).u16(4).u16(0).u16(64).u16(0);
  maxp.u16(p.maxComponentElements).u16(p.maxComponentDepth);
  BytesWriter hmtx;
  for (uint32_t i = 0; i < n; ++i) hmtx.u16(500 + i).s16(10);
  auto head = test::makeHeadTable(p.unitsPerEm);
  head[16] = uint8_t(p.headFlags >> 8), head[17] = uint8_t(p.headFlags);
  head[51] = p.longLoca ? 1 : 0;
  return SfntBuilder()
      .table("head", head)
      .table("hhea", test::makeHheaTable(800, -200, 0, n))
      .table("hmtx", hmtx.bytes())
      .table("maxp", maxp.bytes())
      .table("cmap", test::makeCmapTable(65, 65))
      .table("loca", loca.bytes())
      .table("glyf", glyf)
      .build();
}

// A composite of one component per entry: glyph, flags, dx, dy (byte arguments unless they do not fit).
BytesWriter compositeGlyph(std::vector<std::array<int32_t, 4>> parts, std::vector<int32_t> transform = {}) {
  BytesWriter w;
  w.s16(-1).s16(0).s16(0).s16(100).s16(100);
  for (size_t i = 0; i < parts.size(); ++i) {
    uint32_t flags = uint32_t(parts[i][1]) | 0x1;  // word arguments
    if (i + 1 < parts.size()) flags |= 0x20;
    if (i == 0 && transform.size() == 1) flags |= 0x8;
    if (i == 0 && transform.size() == 4) flags |= 0x80;
    w.u16(flags).u16(uint32_t(parts[i][0])).s16(parts[i][2]).s16(parts[i][3]);
    if (i == 0) {
      for (int32_t t : transform) w.s16(t);
    }
  }
  return w;
}

TEST(TtSizeTest, RenderModesGiveTheirFactors) {
  struct Case {
    int32_t mode, rendering, x, y;
  };
  for (const Case& c : {Case{0, kTtModeMono, 1, 1}, Case{1, kTtModeGray, 8, 1}, Case{2, kTtModeGray, 6, 1}}) {
    TtGlyphOptions o{};
    ASSERT_EQ(configureTtOptions(&o, c.mode), 0);
    EXPECT_EQ(o.renderingMode, c.rendering);
    EXPECT_EQ(o.xFactor, c.x);
    EXPECT_EQ(o.yFactor, c.y);
  }
  TtGlyphOptions bad{};
  bad.subdivision = 5, bad.divisor = 1, bad.verticalDivisor = 1;
  EXPECT_EQ(configureTtOptions(&bad, 7), kTtLoadBadConfiguration);
}

TEST(TtSizeTest, ScalersRoundHalvesByTheirMethod) {
  // 1000 units at 3 pixels: the divide method; 2048 units at 12: the shift method.
  const TtScaler divide = makeTtScaler(ttFx(3), 1000);
  const TtScaler shift = makeTtScaler(ttFx(1), 128);  // one unit = 0.5 in 26.6
  EXPECT_EQ(shift.method, 1);
  EXPECT_EQ(ttScale(shift, -3), -1);  // -1.5 rounds up with the shift
  EXPECT_EQ(divide.method, 2);
  EXPECT_EQ(ttScale(divide, 1000), 192);
}

TEST(TtSizeTest, UnitsPerEmLimitsAndIntegerPpem) {
  for (uint32_t upem : {15u, 16u, 16384u, 16385u}) {
    FontParts p;
    p.unitsPerEm = upem;
    p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes()};
    OpenTt tt;
    tt.open(buildFont(p));
    const bool ok = upem >= 16 && upem <= 16384;
    EXPECT_EQ(tt.openCode, ok ? 0 : ttGlyphCode(TtGlyphError::BadUnitsPerEm)) << upem;
  }
  FontParts p;
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes()};
  p.headFlags = 3 | 8;
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(setupTrueTypeSize(&tt.info, &tt.options, ttFx(12) + ttFx(1) / 2, 0, 0, ttFx(12) + ttFx(1) / 2), 0);
  EXPECT_EQ(tt.info.scaleY, ttFx(13));
  EXPECT_EQ(tt.info.size.ppem, 13);
}

TEST(TtSizeTest, GlyphBlockAboveItsLimitCannotBeOpened) {
  FontParts p;
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes()};
  p.maxPoints = 0xFFF0;
  OpenTt tt;
  tt.open(buildFont(p));
  EXPECT_EQ(tt.openCode, ttGlyphCode(TtGlyphError::BadFontData));
  FontParts q = p;
  q.maxPoints = 0xFFF8;
  OpenTt tt2;
  tt2.open(buildFont(q));
  EXPECT_EQ(tt2.openCode, ttGlyphCode(TtGlyphError::BadFontData));
}

// Glyph 0 at 1000 units per em and 1000 pixels per em: 26.6 values are font units times 64.
TEST(TtGlyphTest, EmptyGlyphsAndSimpleOutline) {
  FontParts p;
  BytesWriter zeroContours;
  zeroContours.s16(0).s16(0).s16(0).s16(0).s16(0);
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes(), {}, zeroContours.bytes()};
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(tt.size(1000), 0);
  std::vector<Seg> segs;
  FixedPoint advance{};
  ASSERT_EQ(tt.outline(0, &segs, false, &advance), 0);
  // Phantom point 1 (xMin - lsb = -10 units) becomes the origin.
  EXPECT_EQ(segs, (std::vector<Seg>{{kSegmentMove, {640, 0}},
                                    {kSegmentLine, {7040, 0}},
                                    {kSegmentLine, {3840, 6400}},
                                    {kSegmentLine, {640, 0}}}));
  EXPECT_EQ(advance.x, 500 * 64 * 1024);
  for (uint32_t g : {1u, 2u}) {
    ASSERT_EQ(tt.outline(g, &segs, false, &advance), 0) << g;
    EXPECT_TRUE(segs.empty());
    EXPECT_EQ(advance.x, int32_t(500 + g) * 64 * 1024);
  }
}

TEST(TtGlyphTest, ContoursStartingOffCurve) {
  // Contour 1: two off-curve points; contour 2: off-curve start, on-curve end.
  BytesWriter w;
  w.s16(2).s16(0).s16(0).s16(100).s16(100);
  w.u16(1).u16(4).u16(0);
  w.u8(0).u8(0).u8(0).u8(1).u8(1);  // flags: off, off, off, on, on; 16-bit deltas
  // Points (0, 0) (100, 100) | (0, 100) (100, 0) (100, 100) as deltas.
  for (int32_t x : {0, 100, -100, 100, 0}) w.s16(x);
  for (int32_t y : {0, 100, 0, -100, 100}) w.s16(y);
  FontParts p;
  p.glyphs = {w.bytes()};
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(tt.size(1000), 0);
  std::vector<Seg> segs;
  ASSERT_EQ(tt.outline(0, &segs), 0);
  const int32_t o = 640;  // the origin shift by the side bearing
  EXPECT_EQ(segs, (std::vector<Seg>{{kSegmentMove, {3200 + o, 3200}},
                                    {kSegmentQuad, {0 + o, 0, 3200 + o, 3200}},
                                    {kSegmentQuad, {6400 + o, 6400, 3200 + o, 3200}},
                                    {kSegmentMove, {6400 + o, 6400}},
                                    {kSegmentQuad, {0 + o, 6400, 6400 + o, 0}},
                                    {kSegmentLine, {6400 + o, 6400}}}))
      << ttDescribe(segs);
}

TEST(TtGlyphTest, CompositePlacementAndMirroring) {
  FontParts p;
  // 1: offset (10, 20) rounded; 2: mirrored by xx = -1; 3: point-matched with the child point = maxPoints.
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes(), compositeGlyph({{0, 0x2, 10, 20}}).bytes(),
              compositeGlyph({{0, 0x2, 0, 0}}, {-16384, 0, 0, 16384}).bytes(),
              compositeGlyph({{0, 0x2, 0, 0}, {0, 0x0, 1, 16}}).bytes()};
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(tt.size(1000), 0);
  ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 1, false), 0);
  EXPECT_EQ(tt.info.glyphZone.curX[1], 6400 + 640);
  EXPECT_EQ(tt.info.glyphZone.curY[2], 6400 + 1280);
  ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 2, false), 0);
  EXPECT_EQ(tt.info.glyphZone.curX[1], -6400);
  EXPECT_EQ(tt.info.glyphZone.contourFlags[0] & 1, 1);
  EXPECT_TRUE(tt.info.nodes[1].plain);
  ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 3, false), 0);
  ASSERT_EQ(tt.info.pointCount, 6u);
  // Child point 16 (= maxPoints) is taken as 0: the second triangle's point 0 lands on the first's point 1.
  EXPECT_EQ(tt.info.glyphZone.curX[3], 6400);
  EXPECT_EQ(tt.info.glyphZone.curY[3], 0);
  EXPECT_EQ(tt.info.glyphZone.contourStarts[1], 3);
  EXPECT_EQ(tt.info.glyphZone.contourEnds[1], 5);
}

// An empty component after components that used every point the limits allow still has room for its
// single point and its phantoms.
// When a glyph program starts, phantom point 1 lies on a whole pixel and the advance (phantom 2 - phantom 1) is
// the scaled advance rounded to a whole pixel in mono mode and to the oversampling factor's fraction of one in
// gray (8) and LCD (6) modes, in the zone's own oversampled units. The program stores both.
TEST(TtGlyphTest, PhantomsAtProgramStartFollowTheRenderMode) {
  BytesWriter w;
  w.s16(1).s16(0).s16(0).s16(100).s16(100);
  w.u16(2);
  // PUSHB 0 4 3; MD[1] (phantom 2 - phantom 1); WS; PUSHB 1 3; GC[0] (phantom 1); WS.
  w.u16(10).u8(0xB2).u8(0).u8(4).u8(3).u8(0x4A).u8(0x42).u8(0xB1).u8(1).u8(3).u8(0x46).u8(0x42);
  w.u8(1).u8(1).u8(1);
  w.s16(0).s16(100).s16(-50);
  w.s16(0).s16(0).s16(100);
  FontParts parts;
  parts.glyphs = {w.bytes()};  // advance 500 of 1000 units, side bearing 10
  for (int32_t mode : {0, 1, 2}) {
    OpenTt tt;
    ASSERT_TRUE(tt.open(buildFont(parts), mode));
    const Fixed ppem = ttFx(10) + 0xB333;  // 10.7 pixels
    ASSERT_EQ(setupTrueTypeSize(&tt.info, &tt.options, ppem, 0, 0, ppem), 0);
    ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 0, true), 0);
    const int32_t f = tt.options.xFactor;
    const int32_t exact = int32_t(int64_t{ppem} * f * 500 / 1000 >> 10);  // 26.6 in the zone's units
    const int32_t advance = tt.info.storage[0], origin = tt.info.storage[1];
    EXPECT_EQ(origin % 64, 0) << mode;
    // A multiple of 64 / f, truncated when that is not whole (LCD).
    EXPECT_LT((64 - (advance * f) % 64) % 64, f) << mode << " " << advance;
    EXPECT_LE(std::abs(advance - exact), 32 / f + 1) << mode;
  }
}

// The scan type a glyph reports is the one its program set when dropout control applies at the size (scan
// control bit 8 with the size's pixels per em at or below the low byte or the low byte 0xFF, bit 9 on a rotated
// or skewed size, bit 10 on any size that is not a plain scale), and 2 otherwise or when no program ran.
TEST(TtGlyphTest, ReportedScanTypeFollowsTheDropoutConditions) {
  auto withProgram = [](uint32_t control, uint32_t type) {
    BytesWriter w;
    w.s16(1).s16(0).s16(0).s16(100).s16(100);
    w.u16(2);                                               // end point
    w.u16(7).u8(0xB9).u16(type).u16(control).u8(0x85).u8(0x8D);  // PUSHW[1] type control; SCANCTRL; SCANTYPE
    w.u8(1).u8(1).u8(1);
    w.s16(0).s16(100).s16(-50);
    w.s16(0).s16(0).s16(100);
    return w.bytes();
  };
  struct Case {
    uint32_t control, type;
    Fixed a, b, c, d;
    bool hinted;
    uint16_t expected;
  };
  const Fixed p = ttFx(20);
  const Case cases[] = {
      {0x1FF, 5, p, 0, 0, p, true, 5},          // bit 8, any size
      {0x10A, 4, p, 0, 0, p, true, 2},          // bit 8, 20 pixels above the limit of 10
      {0x114, 4, p, 0, 0, p, true, 4},          // bit 8, 20 pixels at the limit
      {0x200, 1, p, 0, 0, p, true, 2},          // bit 9, upright
      {0x200, 1, p, p / 2, -p / 2, p, true, 1},  // bit 9, skewed
      {0x400, 1, 2 * p, 0, 0, p, true, 1},      // bit 10, stretched
      {0x400, 1, p, 0, 0, p, true, 2},          // bit 10, plain scale
      {0x1FF, 5, p, 0, 0, p, false, 2},         // no program ran
  };
  for (const Case& c : cases) {
    FontParts parts;
    parts.glyphs = {withProgram(c.control, c.type)};
    OpenTt tt;
    ASSERT_TRUE(tt.open(buildFont(parts)));
    ASSERT_EQ(setupTrueTypeSize(&tt.info, &tt.options, c.a, c.b, c.c, c.d), 0);
    ASSERT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 0, c.hinted), 0);
    EXPECT_EQ(tt.info.scanType, c.expected) << std::hex << c.control << " hinted " << c.hinted;
  }
}

TEST(TtGlyphTest, EmptyComponentAtThePointLimit) {
  FontParts p;
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes(), {}, compositeGlyph({{0, 0x2, 0, 0}, {1, 0x2, 5, 5}}).bytes()};
  p.maxPoints = 3, p.maxCompositePoints = 3;
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(tt.size(20), 0);
  EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 2, false), 0);
  EXPECT_EQ(tt.info.pointCount, 4u);
}

TEST(TtGlyphTest, NestingLimits) {
  FontParts p;
  // 1 -> 0; 2 -> 1 -> 0; 3 -> 3 (a loop).
  p.glyphs = {simpleGlyph(0, 0, 100, 100).bytes(), compositeGlyph({{0, 0x2, 0, 0}}).bytes(),
              compositeGlyph({{1, 0x2, 0, 0}}).bytes(), compositeGlyph({{3, 0x2, 0, 0}}).bytes()};
  p.maxComponentDepth = 0;  // one level is still allowed
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  ASSERT_EQ(tt.size(20), 0);
  EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 1, false), 0);
  EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 2, false), ttGlyphCode(TtGlyphError::ComponentTooDeep));
  EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 3, false), ttGlyphCode(TtGlyphError::ComponentTooDeep));
  EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 4, false), ttGlyphCode(TtGlyphError::GlyphIndexTooLarge));
  // Too many components in one composite.
  FontParts q;
  q.glyphs = {simpleGlyph(0, 0, 100, 100).bytes(),
              compositeGlyph({{0, 0x2, 0, 0}, {0, 0x2, 0, 0}, {0, 0x2, 0, 0}, {0, 0x2, 0, 0}}).bytes()};
  OpenTt tt2;
  ASSERT_TRUE(tt2.open(buildFont(q)));
  ASSERT_EQ(tt2.size(20), 0);
  EXPECT_EQ(loadTrueTypeGlyph(&tt2.info, &tt2.options, 1, false), ttGlyphCode(TtGlyphError::ComponentTooDeep));
}

TEST(TtGlyphTest, DamagedGlyphsFailWithTheirStatus) {
  auto glyphWith = [](auto edit) {
    BytesWriter w = simpleGlyph(0, 0, 100, 100);
    auto b = w.bytes();
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> glyph;
    int32_t expected;
  };
  const Case cases[] = {
      {"contour count -2", glyphWith([](auto& b) { b[0] = 0xFF, b[1] = 0xFE; }), 0x1407},
      {"inverted box", glyphWith([](auto& b) { b[6] = 0xFF; }), 0x1400},
      {"zero contours, longer than a header", glyphWith([](auto& b) { b[1] = 0; }), 0x1403},
      {"too many contours", glyphWith([](auto& b) { b[1] = 5; }), 0x1403},
      {"end points not increasing", glyphWith([](auto& b) { b[0] = 0, b[1] = 2, b[10] = 0, b[11] = 2; }), 0x1401},
      {"beyond the point limit", glyphWith([](auto& b) { b[11] = 40; }), 0x1401},
      {"instructions past the end", glyphWith([](auto& b) { b[12] = 0x10; }), 0x140D},
      {"repeat on the last point", glyphWith([](auto& b) { b[16] = 9; }), 0x1401},
      {"repeat past the last point", glyphWith([](auto& b) { b[14] = 9, b[15] = 5; }), 0x140D},
      {"deltas cut", glyphWith([](auto& b) { b.resize(24); }), 0x140D},
      {"header cut", glyphWith([](auto& b) { b.resize(8); }), 0x140D},
      // y deltas 32767 then 1: the second point lies past the 16-bit coordinate range.
      {"y past 16 bits", glyphWith([](auto& b) { b[23] = 0x7F, b[24] = 0xFF, b[25] = 0, b[26] = 1; }), 0x1401},
      {"x past 16 bits downwards", glyphWith([](auto& b) { b[17] = 0x80, b[18] = 0, b[19] = 0xFF, b[20] = 0xFF; }),
       0x1401},
      // y deltas 32767, 0, -100 and x -32768 first: the ends of the range are coordinates.
      {"coordinates at the 16-bit ends", glyphWith([](auto& b) {
         b[17] = 0x80, b[18] = 0, b[23] = 0x7F, b[24] = 0xFF, b[25] = 0, b[26] = 0, b[27] = 0xFF, b[28] = 0x9C;
       }),
       0},
  };
  for (const Case& c : cases) {
    FontParts p;
    p.glyphs = {c.glyph};
    OpenTt tt;
    ASSERT_TRUE(tt.open(buildFont(p))) << c.name;
    ASSERT_EQ(tt.size(20), 0);
    EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 0, false), c.expected) << c.name;
  }
}

TEST(TtGlyphTest, GlyphLocations) {
  const auto g = simpleGlyph(0, 0, 100, 100).bytes();  // 24 bytes
  // Short offsets past the end of glyf, and a decreasing pair.
  for (const auto& loca : {std::vector<uint32_t>{0, 48, 48}, std::vector<uint32_t>{24, 0, 48}}) {
    FontParts p;
    p.glyphs = {g, g};
    p.locaOverride = loca;
    p.glyfCut = 40;
    OpenTt tt;
    ASSERT_TRUE(tt.open(buildFont(p)));
    ASSERT_EQ(tt.size(20), 0);
    EXPECT_EQ(loadTrueTypeGlyph(&tt.info, &tt.options, 0, false), ttGlyphCode(TtGlyphError::TableTooShort));
  }
  // Long offsets: a smaller next entry takes the next larger one as the end; an end past glyf is cut.
  FontParts p;
  p.glyphs = {g, g, g};
  p.longLoca = true;
  p.locaOverride = {24, 0, 48, 72};
  OpenTt tt;
  ASSERT_TRUE(tt.open(buildFont(p)));
  uint32_t offset = 0, length = 0;
  EXPECT_EQ(locateTrueTypeGlyph(&tt.info, 0, &offset, &length), 0);
  EXPECT_EQ(offset, 24u);
  EXPECT_EQ(length, 24u);
  p.locaOverride = {24, 0, 0, 0};
  OpenTt tt2;
  ASSERT_TRUE(tt2.open(buildFont(p)));
  EXPECT_EQ(locateTrueTypeGlyph(&tt2.info, 0, &offset, &length), 0);
  EXPECT_EQ(length, 3u * 32u - 24u);  // to the end of glyf (three 29-byte glyphs padded to 32)
  EXPECT_EQ(locateTrueTypeGlyph(&tt2.info, 3, &offset, &length), ttGlyphCode(TtGlyphError::TableTooShort));
}

// Every cut of a real font's glyf table and seeded byte flips load cleanly, with a status or not.
TEST(TtGlyphTest, DamagedRealGlyphDataNeverReadsOutside) {
  const auto bytes = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  OpenTt base;
  ASSERT_TRUE(base.open(bytes));
  const uint8_t* glyf = base.info.spans[kTtGlyf].pointer;
  const uint32_t glyfOffset = uint32_t(glyf - base.bytes.data());
  const uint32_t glyfLength = base.info.lengths[kTtGlyf];
  uint32_t seed = 12345;
  for (int32_t round = 0; round < 3; ++round) {
    std::vector<uint8_t> damaged = bytes;
    for (int32_t i = 0; i < 400; ++i) {
      seed = seed * 1103515245u + 12345u;
      damaged[glyfOffset + (seed >> 8) % glyfLength] ^= uint8_t(1u << (seed % 8));
    }
    // Odd rounds also damage the font and control value programs.
    for (int32_t table : {int32_t(kTtFpgm), int32_t(kTtPrep)}) {
      const uint32_t length = base.info.lengths[table];
      const uint32_t at = uint32_t(base.info.spans[table].pointer - base.bytes.data());
      for (int32_t i = 0; round % 2 == 1 && length > 0 && i < 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        damaged[at + (seed >> 8) % length] ^= uint8_t(1u << (seed % 8));
      }
    }
    OpenTt tt;
    ASSERT_TRUE(tt.open(damaged));
    ASSERT_EQ(tt.size(17), 0);
    // Odd rounds hint, so damaged glyph programs run too.
    for (uint32_t g = 0; g < tt.info.maxp.numGlyphs; g += 6) {
      std::vector<Seg> segs;
      tt.outline(g, &segs, round % 2 == 1);
    }
  }
}

}  // namespace
}  // namespace qz
