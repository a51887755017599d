// DefineFont4 characters and wrapped engine faces: glyph lookup, outlines
// walked as edges in twips and coverage bitmaps, against the reference
// library reading the same font file; records without font data draw
// nothing, and records of one face share one font id.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/render/EdgeBuilder.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/FillStyle.h"
#include "render/raster/RenderContext.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/ScanConverter.h"

#if QZ_HAVE_FREETYPE
#include FT_BBOX_H
#endif

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const std::string kEngineCharFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

// Font 1 "Heros" with its data; font 2 "Empty" without.
struct Font4Movie {
  Font4Movie() : otf(swf::readFileBytes(kEngineCharFonts + "TeXGyreHeros-Regular.otf")) {
    swf.tags.tag(91, swf::defineFont4Body(1, "Heros", otf));
    swf.tags.tag(91, swf::defineFont4Body(2, "Empty", {}, false));
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  std::vector<uint8_t> otf;
  SwfBuilder swf{10};
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

FixedMatrix scale(int32_t pixelsPerEm) {
  FixedMatrix m;
  m.a = m.d = pixelsPerEm << 16;
  return m;
}

TEST(EngineFontCharactersTest, RecordsWithoutFontDataHaveNoFace) {
  Font4Movie m;
  ASSERT_TRUE(m.ok);
  const CharacterRecord* empty = m.movie.findCharacter(2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(characterFontFace(empty), nullptr);
  EXPECT_EQ(characterFontScaler(empty), nullptr);
  EXPECT_EQ(characterGlyphIndex(empty, 'A'), 0xFFFFu);
  EXPECT_FALSE(loadGlyphOutline(empty, 1, scale(1024)));
  ShapeEdge e;
  EXPECT_EQ(nextOutlineSegment(empty, nullptr, &e), OutlineStep::End);
  EXPECT_EQ(renderGlyphBitmap(empty, 1, scale(12), 0, false), nullptr);
  // Other characters are no engine fonts.
  EXPECT_EQ(characterFontFace(nullptr), nullptr);
}

#if QZ_HAVE_FREETYPE
TEST(EngineFontCharactersTest, GlyphsOutlinesAndBitmapsMatchTheReference) {
  Font4Movie m;
  ASSERT_TRUE(m.ok);
  const CharacterRecord* heros = m.movie.findCharacter(1);
  ASSERT_NE(characterFontFace(heros), nullptr);
  test::ReferenceFace ref(m.otf);
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(characterUnitsPerEm(heros), uint32_t(ref.face->units_per_EM));
  for (char16_t c : std::u16string(u"AL1?")) {
    const uint32_t glyph = characterGlyphIndex(heros, c);
    EXPECT_EQ(glyph, FT_Get_Char_Index(ref.face, c)) << char(c);
    // The outline at 1024 pixels per em, as edges in twips (y down).
    ASSERT_TRUE(loadGlyphOutline(heros, glyph, scale(1024)));
    ShapeEdge e;
    int moves = 0, edges = 0;
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    OutlineStep step;
    while ((step = nextOutlineSegment(heros, nullptr, &e)) != OutlineStep::End) {
      if (step == OutlineStep::Move) {
        ++moves;
        continue;
      }
      ++edges;
      // The points on the outline (curves of the font's cubics come as quadratics, whose controls differ).
      for (const DevicePoint& p : {e.start, e.anchor}) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
      if (e.straight) {
        EXPECT_EQ(e.control.x, int32_t((int64_t(e.start.x) + e.anchor.x) >> 1));
        EXPECT_EQ(e.control.y, int32_t((int64_t(e.start.y) + e.anchor.y) >> 1));
      }
    }
    ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(moves, ref.face->glyph->outline.n_contours) << char(c);
    EXPECT_GT(edges, moves);
    FT_BBox box;
    FT_Outline_Get_BBox(&ref.face->glyph->outline, &box);
    const double twips = 1024.0 * 20 / ref.face->units_per_EM;
    // Straight glyphs exactly (to rounding); curved ones to where their curves turn (a curve's
    // extreme may lie between the points that approximate it).
    const double slack = c == u'?' ? 0.01 * 20480 : 3;
    EXPECT_NEAR(x0, box.xMin * twips, slack) << char(c);
    EXPECT_NEAR(x1, box.xMax * twips, slack) << char(c);
    EXPECT_NEAR(y0, -box.yMax * twips, slack) << char(c);
    EXPECT_NEAR(y1, -box.yMin * twips, slack) << char(c);
    // A matrix moves every point.
    FixedMatrix shift;
    shift.tx = 1000;
    shift.ty = -500;
    ASSERT_TRUE(loadGlyphOutline(heros, glyph, scale(1024)));
    ASSERT_EQ(nextOutlineSegment(heros, &shift, &e), OutlineStep::Move);
    ASSERT_EQ(nextOutlineSegment(heros, &shift, &e), OutlineStep::Edge);
    EXPECT_GE(e.start.x, x0 + 1000 - 1);
    EXPECT_LE(e.start.y, y1 - 500 + 1);
    // Coverage at 24 pixels per em against the reference's, unhinted.
    const EngineGlyphBitmap* bitmap = renderGlyphBitmap(heros, glyph, scale(24), 0, false);
    ASSERT_NE(bitmap, nullptr);
    FT_Set_Pixel_Sizes(ref.face, 0, 24);
    ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const test::CoverageDifference d = test::compareCoverage(*bitmap, *ref.face->glyph);
    EXPECT_LT(double(d.sum) / double(std::max<int64_t>(d.pixels, 1)), 4.0) << char(c);
    EXPECT_LE(d.worst, 80) << char(c);
  }
}

// A glyph drawn as filled edges covers what the reference library fills for
// the same unhinted outline at the same place.
TEST(EngineFontCharactersTest, GlyphsDrawAsFilledEdgesWhereTheReferenceFillsThem) {
  Font4Movie m;
  ASSERT_TRUE(m.ok);
  const CharacterRecord* heros = m.movie.findCharacter(1);
  test::ReferenceFace ref(m.otf);
  ASSERT_TRUE(ref.ok());
  constexpr int32_t kW = 128, kH = 128, kScale = 4, kPpem = 80, kLeft = 16, kBaseline = 100;
  ASSERT_EQ(FT_Set_Pixel_Sizes(ref.face, 0, kPpem), 0);
  // Twips of the 1024-pixel outline to quarter pixels at 80 pixels per em (1/64).
  FixedMatrix place;
  place.a = place.d = 0x10000 * kPpem * kScale / (1024 * 20);
  place.tx = kLeft * kScale;
  place.ty = kBaseline * kScale;
  FillStyle fill;
  fill.kind = FillStyle::Kind::Solid;
  fill.color = ColorChannels{0, 0, 0, 255};
  fill.globalIndex = fill.depth = 1;
  for (char16_t c : std::u16string(u"AOg&")) {
    SCOPED_TRACE(char(c));
    const uint32_t glyph = characterGlyphIndex(heros, c);
    std::vector<EdgeRecord> edges;
    ASSERT_TRUE(drawEngineGlyph(heros, glyph, place, &fill, 10, edges));
    ASSERT_FALSE(edges.empty());
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    ASSERT_TRUE(ctx.addEdges(linkEdges(edges)));
    ctx.paint();
    rastertest::writePng(*surface, std::string("engine_glyph_edges_") + char(c));
    // The reference: the unhinted outline moved to the same origin, filled into a canvas whose rows run down.
    ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_Outline_Translate(&ref.face->glyph->outline, kLeft * 64, (kH - kBaseline) * 64);
    const std::vector<uint8_t> canvas = test::fillOutline(ref.library, &ref.face->glyph->outline, kW, kH);
    ASSERT_FALSE(canvas.empty());
    double ours = 0, theirs = 0, difference = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const int a = int(surface->row32(y)[x] >> 24), b = canvas[size_t(y) * kW + x];
        ours += a, theirs += b, difference += std::abs(a - b);
      }
    }
    EXPECT_GT(theirs, 255.0 * 200);
    EXPECT_NEAR(ours, theirs, theirs * 0.02);
    EXPECT_LT(difference / theirs, 0.06);
  }
  // No face, no edges.
  std::vector<EdgeRecord> none;
  EXPECT_FALSE(drawEngineGlyph(m.movie.findCharacter(2), 1, place, &fill, 10, none));
  EXPECT_TRUE(none.empty());
}
#endif

// A movie's DefineFont4 face names its record, so the face's holders find
// the movie that defined it; faces handed in keep what their owners gave them.
TEST(EngineFontCharactersTest, AMoviesFaceNamesItsRecordAndMovie) {
  Font4Movie m;
  ASSERT_TRUE(m.ok);
  const CharacterRecord* heros = m.movie.findCharacter(1);
  EngineFont* face = characterFontFace(heros);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(EngineFont::userDataOf(face), heros);
  EXPECT_EQ(fontOwner(face), static_cast<void*>(&m.movie));
  std::unique_ptr<CharacterRecord> wrapped = wrapEngineFont(face);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(fontOwner(characterFontFace(wrapped.get())), static_cast<void*>(&m.movie));
}

TEST(EngineFontCharactersTest, WrappedFacesShareTheirFontId) {
  Font4Movie m;
  ASSERT_TRUE(m.ok);
  EngineFont* face = characterFontFace(m.movie.findCharacter(1));
  ASSERT_NE(face, nullptr);
  std::unique_ptr<CharacterRecord> a = wrapEngineFont(face), b = wrapEngineFont(face);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kind, CharacterKind::Font);
  EXPECT_EQ(a->tagCode, 91);
  EXPECT_EQ(a->definition.font->glyphCount, 1);
  EXPECT_EQ(a->definition.font->fontFlags, 4);
  EXPECT_EQ(characterFontId(a.get()), characterFontId(b.get()));
  EXPECT_EQ(characterFontId(a.get()), characterFontId(m.movie.findCharacter(1)));
  EXPECT_LE(characterFontId(a.get()), 0xFFFFFFu);
  EXPECT_EQ(characterFontFace(a.get()), face);
  EXPECT_EQ(characterGlyphIndex(a.get(), 'A'), characterGlyphIndex(m.movie.findCharacter(1), 'A'));
  EXPECT_EQ(wrapEngineFont(nullptr), nullptr);
  // The wrapped record does not own the face: the movie's record still works after it goes.
  a.reset();
  b.reset();
  EXPECT_NE(characterGlyphIndex(m.movie.findCharacter(1), 'A'), 0xFFFFu);
}

// The engine's built-in font is wrapped as a record of ours through the
// installed hooks, and goes with the engine's context at teardown.
class EngineContextTest : public test::TestGCFixture {};  // the context's memory is the page heap's

TEST_F(EngineContextTest, TheBuiltInFontIsARecordUntilTheContextGoes) {
  installEngineFontHooks();
  FontEngineContext* context = fontEngineContext(nullptr);
  ASSERT_NE(context, nullptr);
  EngineFont* builtin = builtinFont(context);
  ASSERT_NE(builtin, nullptr);
  auto* record = static_cast<const CharacterRecord*>(context->builtinCharacter);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, CharacterKind::Font);
  EXPECT_EQ(characterFontFace(record), builtin);
  EXPECT_EQ(characterGlyphIndex(record, 'A'), 0xFFFFu);  // every character maps to the empty box, glyph 0
  EXPECT_EQ(fontOwner(builtin), nullptr);                // no movie defined it
  destroyFontEngineContext();
  FontEngineContext* fresh = fontEngineContext(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->builtinCharacter, nullptr);
  destroyFontEngineContext();
}

}  // namespace
}  // namespace qz
