// Embedded fonts: glyph outlines from DefineFont2/3 shape records against
// the reference library's outlines of the same free font, the code table,
// the layout table, the 16-bit zone floats, and the cache key that tells
// fonts apart (damaged data included).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/text/ReferenceFace.h"
#if QZ_HAVE_FREETYPE
#include FT_BBOX_H
#endif
#include "support/text/EmbeddedRunRenderers.h"
#include "swf/FontTags.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/FontDigest.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

namespace qz {
namespace {

const std::string kEmbeddedFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

struct Damage final : FontDataOwner {
  int reports = 0;
  void fontDataDamaged() override { ++reports; }
};

// A font tag's body with its glyph data viewed the way the movie keeps it.
struct TagFont {
  std::vector<uint8_t> body;
  EmbeddedFont font;
  Damage damage;

  TagFont(const TagFont&) = delete;
  TagFont(std::vector<uint8_t> tagBody, uint16_t tagCode) : body(std::move(tagBody)) {
    // id, flags, language, name, glyph count, then the glyph data.
    size_t nameLength = body[4];
    size_t at = 5 + nameLength;
    font.tagCode = tagCode;
    font.flags = body[2];
    font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
    font.glyphData = body.data() + at + 2;
    font.glyphDataLength = uint32_t(body.size() - at - 2);
    font.owner = &damage;
  }
};

const swf::FontSource& dejaVu() {
  static const swf::FontSource source = swf::readFontSource(kEmbeddedFonts + "DejaVuSans.glyphs");
  return source;
}

TagFont makeFont(uint16_t tagCode, bool wideCodes = true, std::vector<uint16_t> codes = {}) {
  swf::FontTagOptions options;
  options.tagCode = tagCode;
  options.wideCodes = wideCodes;
  return TagFont(swf::defineFontBody(1, dejaVu(), options, codes), tagCode);
}

TEST(EmbeddedFontTest, CodeTableFindsEveryGlyphOfARealFont) {
  TagFont f = makeFont(75);
  const auto& glyphs = dejaVu().glyphs;
  for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphIndexForCode(f.font, glyphs[i].code), int32_t(i));
  EXPECT_EQ(glyphIndexForCode(f.font, 0x4E00), -1);
  EXPECT_EQ(glyphIndexForCode(f.font, 0), -1);
  TagFont narrow = makeFont(75, false, {'0', '1', '7', 'A', 'z'});
  EXPECT_EQ(glyphIndexForCode(narrow.font, '0'), 0);
  EXPECT_EQ(glyphIndexForCode(narrow.font, 'z'), 4);
  EXPECT_EQ(glyphIndexForCode(narrow.font, 'B'), -1);
  TagFont small = makeFont(75, true, {32, 65, 66});
  EXPECT_EQ(glyphIndexForCode(small.font, 66), 2);
  EXPECT_EQ(glyphIndexForCode(small.font, 67), -1);
  EXPECT_EQ(small.damage.reports, 0);
}

#if QZ_HAVE_FREETYPE
// The reference's unscaled outline of a character as move/line/quad points
// in 1024 units per em.
struct RefPath {
  std::vector<GlyphElement> elements;
  double scale = 0;
};

RefPath referencePath(FT_Face face, uint32_t code) {
  RefPath path;
  path.scale = 1024.0 / face->units_per_EM;
  EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    auto* p = static_cast<RefPath*>(u);
    p->elements.push_back({GlyphElement::kMove, float(to->x * p->scale), float(to->y * p->scale), 0, 0});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* u) {
    auto* p = static_cast<RefPath*>(u);
    p->elements.push_back({GlyphElement::kLine, float(to->x * p->scale), float(to->y * p->scale), 0, 0});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* p = static_cast<RefPath*>(u);
    p->elements.push_back({GlyphElement::kQuad, float(to->x * p->scale), float(to->y * p->scale),
                           float(c->x * p->scale), float(c->y * p->scale)});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
  EXPECT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &path), 0);
  return path;
}

// Every glyph of both tags against the reference: the same points in the
// same order (closing lines aside), within the rounding of each tag's units.
TEST(EmbeddedFontTest, OutlinesMatchTheReferenceLibrary) {
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  for (uint16_t tag : {uint16_t(48), uint16_t(75)}) {
    TagFont f = makeFont(tag);
    // Half a unit of the tag's shapes (1/40 for DefineFont3, 1/2 for DefineFont2), plus the half font
    // unit (1/4 here) the reference drops from the on-curve points implied between two control points.
    const float tolerance = (tag == 75 ? 0.026f : 0.51f) + 0.25f;
    int compared = 0;
    for (const auto& g : dejaVu().glyphs) {
      SCOPED_TRACE(testing::Message() << "tag " << tag << " code " << g.code);
      RefPath expected = referencePath(ref.face, g.code);
      std::optional<GlyphOutline> outline = shapeGlyphOutline(f.font, g.code);
      if (expected.elements.size() < 2) {
        EXPECT_FALSE(outline.has_value());
        continue;
      }
      ASSERT_TRUE(outline.has_value());
      // Drop the reference's zero-length lines and ours' closing lines to compare the drawn points.
      std::vector<GlyphElement> ours, theirs;
      auto pushSkippingRepeats = [](std::vector<GlyphElement>& out, const GlyphElement& e) {
        if (e.kind != GlyphElement::kMove && !out.empty() && out.back().x == e.x && out.back().y == e.y &&
            e.kind == GlyphElement::kLine)
          return;
        out.push_back(e);
      };
      for (const auto& e : outline->elements) pushSkippingRepeats(ours, e);
      for (const auto& e : expected.elements) pushSkippingRepeats(theirs, e);
      size_t j = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        // Our contours end with a line back to their start; the reference's close implicitly.
        if (j >= theirs.size() || ours[i].kind != theirs[j].kind) {
          ASSERT_EQ(ours[i].kind, GlyphElement::kLine) << "at " << i;
          continue;
        }
        EXPECT_NEAR(ours[i].x, theirs[j].x, tolerance) << "at " << i;
        EXPECT_NEAR(ours[i].y, theirs[j].y, tolerance) << "at " << i;
        if (ours[i].kind == GlyphElement::kQuad) {
          EXPECT_NEAR(ours[i].cx, theirs[j].cx, tolerance);
          EXPECT_NEAR(ours[i].cy, theirs[j].cy, tolerance);
        }
        ++j;
      }
      EXPECT_EQ(j, theirs.size());
      // Bounds: the reference's points and control points that belong to an edge (a lone move draws nothing).
      float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
      auto merge = [&box](float x, float y) {
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
      };
      for (size_t k = 0; k < theirs.size(); ++k) {
        const GlyphElement& e = theirs[k];
        if (e.kind == GlyphElement::kMove) {
          if (k + 1 < theirs.size() && theirs[k + 1].kind != GlyphElement::kMove) merge(e.x, e.y);
          continue;
        }
        merge(e.x, e.y);
        if (e.kind == GlyphElement::kQuad) merge(e.cx, e.cy);
      }
      EXPECT_NEAR(outline->xMin, box[0], tolerance);
      EXPECT_NEAR(outline->yMin, box[1], tolerance);
      EXPECT_NEAR(outline->xMax, box[2], tolerance);
      EXPECT_NEAR(outline->yMax, box[3], tolerance);
      int moves = 0;
      for (const auto& e : theirs) moves += e.kind == GlyphElement::kMove;
      EXPECT_EQ(outline->contourCount, moves);
      ++compared;
    }
    EXPECT_GT(compared, 90);
    EXPECT_EQ(f.damage.reports, 0);
  }
}

TEST(EmbeddedFontTest, LayoutAdvancesAndKerningMatchTheReferenceLibrary) {
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  TagFont f = makeFont(75);
  std::optional<FontLayout> layout = readFontLayout(f.font);
  ASSERT_TRUE(layout.has_value());
  const double scale = 20480.0 / ref.face->units_per_EM;
  EXPECT_NEAR(layout->ascent, ref.face->ascender * scale, 0.5);
  EXPECT_NEAR(layout->descent, -ref.face->descender * scale, 0.5);
  const auto& glyphs = dejaVu().glyphs;
  ASSERT_EQ(layout->advances.size(), glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    ASSERT_EQ(FT_Load_Char(ref.face, glyphs[i].code, FT_LOAD_NO_SCALE), 0);
    EXPECT_NEAR(layout->advances[i], ref.face->glyph->advance.x * scale, 0.5) << glyphs[i].code;
  }
  ASSERT_FALSE(layout->kerning.empty());
  int pairs = 0;
  for (const auto& a : glyphs) {
    for (const auto& b : glyphs) {
      FT_Vector k{};
      FT_Get_Kerning(ref.face, FT_Get_Char_Index(ref.face, a.code), FT_Get_Char_Index(ref.face, b.code),
                     FT_KERNING_UNSCALED, &k);
      EXPECT_NEAR(layout->kerningFor(a.code, b.code), k.x * scale, 0.5) << a.code << " " << b.code;
      pairs += k.x != 0;
    }
  }
  EXPECT_EQ(pairs, int(layout->kerning.size()));
}
#endif

// A DefineFont3 glyph from hand-made shape records.
struct HandFont {
  std::vector<uint8_t> body;
  TagFont font() const { return TagFont(body, 75); }
};

HandFont handFont(std::vector<std::pair<uint16_t, swf::Shape>> glyphs) {
  swf::FontSource source;
  source.name = "Hand";
  source.unitsPerEm = 20480;
  for (auto& [code, shape] : glyphs) {
    // Replay the shape as source segments (absolute, y up).
    swf::FontSource::Glyph g;
    g.code = code;
    int32_t x = 0, y = 0;
    for (const auto& r : shape.records) {
      using K = swf::ShapeRecord::Kind;
      if (r.kind == K::StyleChange) {
        if (r.moveTo) x = r.moveTo->first, y = r.moveTo->second, g.segments.push_back({'M', 0, 0, double(x), double(-y)});
      } else if (r.kind == K::Straight) {
        x += r.dx, y += r.dy, g.segments.push_back({'L', 0, 0, double(x), double(-y)});
      } else {
        int32_t cx = x + r.dx, cy = y + r.dy;
        x = cx + r.ax, y = cy + r.ay;
        g.segments.push_back({'Q', double(cx), double(-cy), double(x), double(-y)});
      }
    }
    source.glyphs.push_back(g);
  }
  std::sort(source.glyphs.begin(), source.glyphs.end(), [](auto& a, auto& b) { return a.code < b.code; });
  swf::FontTagOptions options;
  options.layout = false;
  return HandFont{swf::defineFontBody(1, source, options)};
}

TEST(EmbeddedFontTest, ShapeRecordsBecomeOutlinesInEmUnits) {
  swf::Shape square;
  square.moveTo(0, 0).lineBy(20480, 0).lineBy(0, -20480).lineBy(-20480, 0).lineBy(0, 20480);
  swf::Shape closing = square;
  closing.moveTo(0, 0);  // a move back to the first point: dropped
  swf::Shape lone;
  lone.moveTo(100, 100);
  swf::Shape curve;
  curve.moveTo(0, 0).curveBy(2048, -4096, 2048, 4096).lineBy(-4096, 0);
  HandFont hand = handFont({{'a', square}, {'b', closing}, {'c', lone}, {'d', curve}});
  TagFont f = hand.font();
  std::optional<GlyphOutline> a = shapeGlyphOutline(f.font, 'a');
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->elements.size(), 5u);
  EXPECT_EQ(a->contourCount, 1);
  EXPECT_FLOAT_EQ(a->elements[1].x, 1024.0f);
  EXPECT_FLOAT_EQ(a->elements[2].y, 1024.0f);  // y up
  EXPECT_FLOAT_EQ(a->xMax, 1024.0f);
  EXPECT_FLOAT_EQ(a->yMax, 1024.0f);
  EXPECT_FLOAT_EQ(a->yMin, 0.0f);
  std::optional<GlyphOutline> b = shapeGlyphOutline(f.font, 'b');
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->elements.size(), a->elements.size());
  EXPECT_EQ(b->contourCount, 1);
  EXPECT_FALSE(shapeGlyphOutline(f.font, 'c').has_value());  // a single move
  std::optional<GlyphOutline> d = shapeGlyphOutline(f.font, 'd');
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->elements[1].kind, GlyphElement::kQuad);
  EXPECT_FLOAT_EQ(d->elements[1].cx, 102.4f);
  EXPECT_FLOAT_EQ(d->elements[1].cy, 204.8f);
  EXPECT_FLOAT_EQ(d->elements[1].x, 204.8f);
  EXPECT_FLOAT_EQ(d->elements[1].y, 0.0f);
  EXPECT_FALSE(shapeGlyphOutline(f.font, 'e').has_value());
  EXPECT_EQ(f.damage.reports, 0);
}

TEST(EmbeddedFontTest, ZoneFloats) {
  struct Case {
    uint16_t bits;
    float value;
  };
  for (Case c : {Case{0x4000, 0.0f}, Case{0x4200, 0.5f}, Case{0xC200, -0.5f}, Case{0x3E00, 0.25f},
                 Case{0x4600, 1.0f}, Case{0x3600, 1.0f / 16}}) {
    EXPECT_FLOAT_EQ(decodeZoneFloat(c.bits), c.value) << std::hex << c.bits;
    if (c.value != 0) {
      EXPECT_EQ(encodeZoneFloat(c.value), c.bits) << c.value;
    }
  }
  EXPECT_EQ(encodeZoneFloat(0.0f), 0);
  EXPECT_EQ(encodeZoneFloat(65536.0f), 0);   // exponent too large
  EXPECT_EQ(encodeZoneFloat(1e-9f), 0);      // too small
  EXPECT_FLOAT_EQ(decodeZoneFloat(encodeZoneFloat(-0.3125f)), -0.3125f);
}

// Damaged glyph data: reported, no outline, no crash; reads stay inside the data.
TEST(EmbeddedFontTest, DamagedGlyphDataIsReported) {
  TagFont good = makeFont(75, true, {'1', '2', '3'});
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>& data);  // over the glyph data
  };
  const Case cases[] = {
      {"code table beyond the data", [](std::vector<uint8_t>& d) { d[6] = 0xFF, d[7] = 0xFF; }},
      {"glyph offset beyond the code table", [](std::vector<uint8_t>& d) { d[0] = 0xF0, d[1] = 0x7F; }},
      {"shape cut short", [](std::vector<uint8_t>& d) {
         // Move the code table (and the view's end of the shapes) into the first shape.
         uint32_t first = uint32_t(d[0] | d[1] << 8);
         uint32_t codeAt = uint32_t(d[6] | d[7] << 8);
         std::vector<uint8_t> cut(d.begin(), d.begin() + first + 3);
         cut[6] = uint8_t(first + 3), cut[7] = uint8_t((first + 3) >> 8);
         cut.insert(cut.end(), d.begin() + codeAt, d.begin() + codeAt + 6);
         d = cut;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(good.font.glyphData, good.font.glyphData + good.font.glyphDataLength);
    c.damage(data);
    EmbeddedFont font = good.font;
    Damage damage;
    font.owner = &damage;
    font.glyphData = data.data();
    font.glyphDataLength = uint32_t(data.size());
    EXPECT_FALSE(shapeGlyphOutline(font, '1').has_value());
    EXPECT_EQ(damage.reports, 1);
  }
}

TEST(EmbeddedFontTest, KeysTellFontsApart) {
  TagFont a = makeFont(75, true, {'1', '2', '3'});
  TagFont same = makeFont(75, true, {'1', '2', '3'});  // another movie, the same bytes
  EXPECT_EQ(a.font.key(), same.font.key());
  EXPECT_EQ(a.font.key().words[0], 1u);
  // The same shape bytes under a DefineFont2 tag draw at another scale.
  TagFont asFont2(a.body, 48);
  EXPECT_FALSE(asFont2.font.key() == a.font.key());
  // The same shapes under other codes: the code names another glyph.
  TagFont other(a.body, 75);
  uint32_t codeAt = uint32_t(other.font.glyphData[6] | other.font.glyphData[7] << 8);
  other.body[size_t(other.font.glyphData - other.body.data()) + codeAt] = '0';
  EXPECT_FALSE(other.font.key() == a.font.key());
  // Damaged fonts: each its own key, the same on every call, reported every time.
  TagFont d1 = makeFont(75, true, {'1'});
  TagFont d2 = makeFont(75, true, {'1'});
  // The code-table offset (after the one glyph's offset) beyond the data.
  for (TagFont* d : {&d1, &d2}) d->body[d->font.glyphData - d->body.data() + 2] = 0xFF, d->body[d->font.glyphData - d->body.data() + 3] = 0xFF;
  FontKey k1 = d1.font.key();
  FontKey k2 = d2.font.key();
  EXPECT_EQ(k1.words[0], 2u);
  EXPECT_FALSE(k1 == k2);
  EXPECT_TRUE(d1.font.key() == k1);
  EXPECT_EQ(d1.damage.reports, 2);
  EXPECT_EQ(d2.damage.reports, 1);
}

TEST(EmbeddedFontTest, DigestVectors) {
  auto hex = [](const std::string& text) {
    Sha256 d;
    d.update(text.data(), text.size());
    auto out = d.finish();
    std::string s;
    for (uint8_t b : out) {
      static const char* digits = "0123456789abcdef";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s;
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- Every start of a run of the movie's font --------------------------------------------

using test::EmbeddedOnlyRenderer;
using test::PenFitting;

EmbeddedFont* gStartsFont = nullptr;

struct EmbeddedStartsCase {
  const char* name;
  int32_t version;
  bool kerning;
  int32_t letterSpacing;  // twips
  bool smallText;
  int32_t fit;            // -1: no advanced renderer
  bool masked;            // the glyphs are asterisks, the characters after them the text's
  char16_t follower = 0;  // every start's next character, else the text's
};

void PrintTo(const EmbeddedStartsCase& c, std::ostream* out) { *out << c.name; }

class EmbeddedRunStartsTest : public ::testing::TestWithParam<EmbeddedStartsCase> {};

// Every start of a run measured in one pass is as wide as that start measured on its own with
// the next character after it: kerning against it, letter spacing, small text on whole pixels,
// glyphs fitted where their pen falls, characters the font lacks.
TEST_P(EmbeddedRunStartsTest, EveryStartMeasuresAsItsOwnRun) {
  const EmbeddedStartsCase& c = GetParam();
  TagFont f = makeFont(75);
  if (c.smallText) f.font.flags |= 0x20;
  gStartsFont = &f.font;
  TextRunRenderer::setEmbeddedFontLookup(
      [](const TextFieldCore&, const ECharFormat&, int32_t) { return EmbeddedFontRef{gStartsFont, nullptr}; });
  TextFieldCore field;
  field.swfVersion = c.version;
  field.flags = TextFieldCore::kUseOutlines;
  field.renderer = std::make_unique<EmbeddedOnlyRenderer>(&field);
  ECharFormat format;
  format.init("DejaVu Sans", -230, c.kerning ? ECharFormat::kKerning : 0, 0xFF000000, c.version);
  format.letterSpacing = c.letterSpacing;
  PenFitting fitting(std::max(c.fit, 0));
  AdvancedTextRenderer* advanced = c.fit >= 0 ? &fitting : nullptr;
  const std::u16string text = u"AVAWAY To. LT Pa Wo Ty yo \u4e00 AV T. \u00e9A rT VA LY";
  std::vector<CharRecord> chars;
  for (char16_t u : text) chars.push_back(CharRecord{u, 0, 0});
  std::vector<CharRecord> glyphs = chars;
  if (c.masked)
    for (CharRecord& r : glyphs) r.code = '*';
  // The run is the text but its last character; that one follows the whole run.
  const int32_t n = int32_t(chars.size()) - 1;
  std::vector<CharRecord> after(chars.begin() + 1, chars.end());
  if (c.follower)
    for (CharRecord& a : after) a.code = c.follower;
  TextRunRenderer& r = *field.renderer;
  r.begin(nullptr);
  ASSERT_EQ(r.bracketMode(), TextRunRenderer::kEmbedded);
  r.setFormat(format, c.version);
  for (int32_t penX : {0, 137}) {
    std::vector<int32_t> starts(size_t(n), -1);
    ASSERT_TRUE(r.measureRunStarts(glyphs.data(), n, c.version, starts.data(), after.data(), n, advanced, penX));
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(starts[size_t(i)],
                r.measureRun(glyphs.data(), i + 1, c.version, &after[size_t(i)], nullptr, advanced, penX))
          << "start " << i << " from " << penX;
    EXPECT_GT(starts.back(), 0);
    // Without characters after it, the last start is the run as it ends a line.
    ASSERT_TRUE(r.measureRunStarts(glyphs.data(), n, c.version, starts.data(), after.data(), n - 1, advanced, penX));
    EXPECT_EQ(starts.back(), r.measureRun(glyphs.data(), n, c.version, nullptr, nullptr, advanced, penX));
  }
  r.end();
  field.renderer.reset();
  TextRunRenderer::setEmbeddedFontLookup(nullptr);
  gStartsFont = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmbeddedRunStartsTest,
    ::testing::Values(EmbeddedStartsCase{"plain7", 7, false, 0, false, -1, false},
                      EmbeddedStartsCase{"kerned10", 10, true, 0, false, -1, false},
                      EmbeddedStartsCase{"kernedTight9", 9, true, -60, false, -1, false},
                      EmbeddedStartsCase{"kernedSpacedSmall8", 8, true, 45, true, -1, false},
                      EmbeddedStartsCase{"smallText7", 7, true, 0, true, -1, false},
                      EmbeddedStartsCase{"fitted10", 10, true, -30, false, 1, false},
                      EmbeddedStartsCase{"fittedSmall9", 9, true, 20, true, 1, false},
                      EmbeddedStartsCase{"subPixel10", 10, true, 0, false, 2, false},
                      EmbeddedStartsCase{"maskedKerned10", 10, true, 0, false, -1, true},
                      EmbeddedStartsCase{"maskedFitted8", 8, true, -15, false, 1, true},
                      EmbeddedStartsCase{"otherFollowers10", 10, true, 0, false, -1, false, u'V'},
                      EmbeddedStartsCase{"otherFollowersFitted9", 9, true, 10, false, 1, false, u'A'}),
    [](const auto& info) { return std::string(info.param.name); });

#if QZ_HAVE_FREETYPE
void* embeddedHeapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* embeddedHeapReallocate(EngineAllocator*, void* block, size_t size) {
  return std::realloc(block, size == 0 ? 1 : size);
}
void embeddedHeapRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gEmbeddedHeap{&embeddedHeapAllocate, &embeddedHeapReallocate, &embeddedHeapRelease, nullptr, nullptr};

// DefineFont4: the font file (CFF outlines) through the font engine, against the reference library.
TEST(EmbeddedFontTest, DefineFont4GlyphsThroughTheEngine) {
  std::vector<uint8_t> otf = swf::readFileBytes(kEmbeddedFonts + "TeXGyreHeros-Regular.otf");
  EngineStatus status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(&gEmbeddedHeap, &status, otf.data(), otf.size(), 0, nullptr);
  ASSERT_NE(provider, nullptr);
  EngineFont* engineFont = EngineFont::create(&gEmbeddedHeap, &status, provider, 0, nullptr);
  ASSERT_NE(engineFont, nullptr);
  test::ReferenceFace ref(otf);
  ASSERT_TRUE(ref.ok());
  std::vector<uint8_t> body = swf::defineFont4Body(1, "Heros", otf);
  EmbeddedFont font;
  font.tagCode = EmbeddedFont::kDefineFont4;
  font.flags = EmbeddedFont::kWideCodes;
  font.glyphData = otf.data();
  font.glyphDataLength = uint32_t(otf.size());
  font.engineFont = engineFont;
  EXPECT_EQ(codeTableOffset(font), 0);
  EXPECT_EQ(font.key().words[0], 1u);
  const double scale = 1024.0 / ref.face->units_per_EM;
  for (uint32_t code : {uint32_t('A'), uint32_t('g'), uint32_t('8'), uint32_t('%')}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(glyphIndexForCode(font, code), int32_t(FT_Get_Char_Index(ref.face, code)));
    std::optional<GlyphOutline> outline = engineGlyphOutline(font, code, 1024, false);
    ASSERT_TRUE(outline.has_value());
    ASSERT_EQ(FT_Load_Char(ref.face, code, FT_LOAD_NO_SCALE), 0);
    FT_BBox box;
    FT_Outline_Get_BBox(&ref.face->glyph->outline, &box);
    // The exact box of the cubic outline against our quadratic one's control box: within 1 % of the em.
    EXPECT_NEAR(outline->xMin, box.xMin * scale, 10);
    EXPECT_NEAR(outline->yMin, box.yMin * scale, 10);
    EXPECT_NEAR(outline->xMax, box.xMax * scale, 10);
    EXPECT_NEAR(outline->yMax, box.yMax * scale, 10);
    EXPECT_EQ(outline->contourCount, ref.face->glyph->outline.n_contours);
    // Half the size: the same outline in em units.
    std::optional<GlyphOutline> small = engineGlyphOutline(font, code, 512, false);
    ASSERT_TRUE(small.has_value());
    EXPECT_NEAR(small->xMax, outline->xMax, 3);
  }
  // Synthetic italic leans the top to the right: a stem's top right corner moves by a fifth of its height.
  std::optional<GlyphOutline> upright = engineGlyphOutline(font, 'I', 1024, false);
  std::optional<GlyphOutline> italic = engineGlyphOutline(font, 'I', 1024, true);
  ASSERT_TRUE(upright && italic);
  EXPECT_NEAR(italic->xMax, upright->xMax + 0.2 * upright->yMax, 2);
  EXPECT_NEAR(italic->xMin, upright->xMin, 2);
  // A character the font lacks is its empty .notdef glyph.
  EXPECT_EQ(glyphIndexForCode(font, 0x4E00), 0);
  EXPECT_FALSE(engineGlyphOutline(font, 0x4E00, 1024, false).has_value());
  EXPECT_FALSE(engineGlyphOutline(font, 'A', 0, false).has_value());
  EngineFont::destroy(engineFont);
  provider->release();
}
#endif

}  // namespace
}  // namespace qz
