// Glyph images of embedded fonts through the font manager's caches: shared
// between texts at the same place and size, apart for other fractional
// positions, refused above 1023 pixels, and DefineFont4 glyphs through the
// font engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "swf/FontTags.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "support/text/ReferenceFace.h"

namespace qz {
namespace {

const std::string kFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

struct DejaVuFont {
  DejaVuFont() {
    swf::FontSource source = swf::readFontSource(kFonts + "DejaVuSans.glyphs");
    body = swf::defineFontBody(1, source, swf::FontTagOptions{});
    size_t at = 5 + body[4];
    font.tagCode = EmbeddedFont::kDefineFont3;
    font.flags = body[2];
    font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
    font.glyphData = body.data() + at + 2;
    font.glyphDataLength = uint32_t(body.size() - at - 2);
  }
  std::vector<uint8_t> body;
  EmbeddedFont font;
};

GlyphImageRequest request(EmbeddedFont* font, uint32_t code, float x, float y, float size) {
  GlyphImageRequest r;
  r.font = font;
  r.code = code;
  r.draw.x = x;
  r.draw.y = y;
  r.draw.pointSize = size;
  r.draw.gridFit = 1;
  return r;
}

int ink(const fonts::GlyphImage* image) {
  int sum = 0;
  for (uint8_t v : image->pixels) sum += v > 128;
  return sum;
}

TEST(AdvancedTextTest, TextsAtTheSamePlaceShareOneImage) {
  DejaVuFont f;
  FontManager manager(10);
  PlacedGlyphImage a = glyphImage(manager, request(&f.font, '7', 10.25f, 20, 24));
  PlacedGlyphImage b = glyphImage(manager, request(&f.font, '7', 30.25f, 50, 24));  // whole pixels apart
  ASSERT_NE(a.image, nullptr);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(a.image->references(), 3);  // the cache and both texts
  EXPECT_EQ(b.x0 - a.x0, 20);
  EXPECT_EQ(b.y0 - a.y0, 30);
  EXPECT_GT(ink(a.image), 20);
  EXPECT_EQ(manager.imageCache().entryCount(), 1u);
  EXPECT_EQ(manager.outlineCache().entryCount(), 1u);
  // Another fraction of a pixel, another image; the outline is shared.
  PlacedGlyphImage c = glyphImage(manager, request(&f.font, '7', 10.75f, 20, 24));
  ASSERT_NE(c.image, nullptr);
  EXPECT_NE(c.image, a.image);
  EXPECT_EQ(manager.imageCache().entryCount(), 2u);
  EXPECT_EQ(manager.outlineCache().entryCount(), 1u);
  for (PlacedGlyphImage* p : {&a, &b, &c}) p->image->release();
  EXPECT_EQ(c.image->references(), 1);
  // A code the font lacks has no image.
  EXPECT_EQ(glyphImage(manager, request(&f.font, 0x4E00, 0, 0, 24)).image, nullptr);
}

TEST(AdvancedTextTest, ImagesAboveTheLargestSideAreRefused) {
  DejaVuFont f;
  FontManager manager(10);
  // Images cover the unit square of the outline: 1.4 times the glyph's larger side.
  GlyphImageRequest fits = request(&f.font, '|', 0, 0, 600);
  fits.draw.gridFit = 0;
  PlacedGlyphImage p = glyphImage(manager, fits);
  ASSERT_NE(p.image, nullptr);
  EXPECT_LE(p.image->height, fonts::GlyphImage::kMaxSide);
  EXPECT_GT(p.image->height, 700);
  p.image->release();
  GlyphImageRequest tooTall = request(&f.font, '|', 0, 0, 1200);
  tooTall.draw.gridFit = 0;
  EXPECT_EQ(glyphImage(manager, tooTall).image, nullptr);
  manager.purgeCaches(0);
}

void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gHeap{&heapAllocate, &heapReallocate, &heapRelease, nullptr, nullptr};

// A DefineFont4 font over a font file's bytes through the font engine; `face` is null when they do not open.
struct EngineHeros {
  explicit EngineHeros(const std::string& file) : otf(swf::readFileBytes(file)) {
    EngineStatus status = 0;
    provider = MemoryFontProvider::create(&gHeap, &status, otf.data(), otf.size(), 0, nullptr);
    face = provider ? EngineFont::create(&gHeap, &status, provider, 0, nullptr) : nullptr;
    font.tagCode = EmbeddedFont::kDefineFont4;
    font.flags = EmbeddedFont::kWideCodes;
    font.glyphData = otf.data();
    font.glyphDataLength = uint32_t(otf.size());
    font.engineFont = face;
  }
  ~EngineHeros() {
    EngineFont::destroy(face);
    if (provider) provider->release();
  }
  std::vector<uint8_t> otf;
  MemoryFontProvider* provider = nullptr;
  EngineFont* face = nullptr;
  EmbeddedFont font;
};

TEST(AdvancedTextTest, DefineFont4GlyphsThroughTheEngine) {
  EngineHeros heros(kFonts + "TeXGyreHeros-Regular.otf");
  ASSERT_NE(heros.face, nullptr);
  EmbeddedFont& font = heros.font;
  {
    FontManager manager(10);
    PlacedGlyphImage a = glyphImage(manager, request(&font, 'A', 5, 5, 24));
    ASSERT_NE(a.image, nullptr);
    EXPECT_GT(ink(a.image), 30);
    // The unit square around the glyph: 1.4 times its larger side (about 17 pixels here).
    EXPECT_GT(a.image->width, 20);
    EXPECT_LT(a.image->width, 30);
    a.image->release();
  }
}

// A grid-fitted DefineFont4 glyph takes its outline from the engine at its
// own size on the device (scale times points); an unfitted one at 1024
// pixels per em. The outline cache tells which size was asked.
TEST(AdvancedTextTest, GridFittedDefineFont4GlyphsTakeTheirOwnSize) {
  EngineHeros heros(kFonts + "TeXGyreHeros-Regular.otf");
  ASSERT_NE(heros.face, nullptr);
  EmbeddedFont& font = heros.font;
  struct Case {
    const char* name;
    uint32_t gridFit;
    float yScale, points, size;  // size: the engine's pixels per em
  };
  for (const Case& c : {Case{"pixel", 1, 1, 24, 24}, Case{"subPixelScaled", 2, 2, 12, 24}, Case{"none", 0, 1, 24, 1024},
                        Case{"tooLarge", 1, 4, 600, 1024}}) {
    SCOPED_TRACE(c.name);
    FontManager manager(10);
    GlyphImageRequest r = request(&font, 'A', 5, 5, c.points);
    r.draw.gridFit = c.gridFit;
    r.draw.yScale = c.yScale;
    r.draw.xScale = c.yScale;
    PlacedGlyphImage a = glyphImage(manager, r);
    if (a.image) a.image->release();
    const FontKey& k = font.key();
    const uint32_t key[FontManager::kOutlineKeyWords] = {k.words[0], k.words[1], k.words[2], k.words[3], k.words[4],
                                                         'A', uint32_t(c.size * 65536)};
    EXPECT_NE(manager.outlineCache().find(key, false, 0).value, nullptr);
  }
}


#if QZ_HAVE_FREETYPE
namespace {
// The bottom-left pixel and the size of the pixels at least half covered (y up, as images are placed).
struct InkBox {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
InkBox inkOf(const PlacedGlyphImage& p) {
  InkBox b{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  for (int32_t row = 0; row < p.image->height; ++row)
    for (int32_t col = 0; col < p.image->width; ++col) {
      if (p.image->pixels[size_t(row) * p.image->width + size_t(col)] < 128) continue;
      const int32_t x = p.x0 + col, y = p.y0 + p.image->height - 1 - row;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
  return b;
}
}  // namespace

// A shaped line names its glyphs by id: the outline cache keeps them apart from character codes, the same glyph
// named either way gives the same pixels, and a glyph that no character code names (reached by id alone) is drawn
// where the reference library's unhinted rendering of it inks.
TEST(AdvancedTextTest, DefineFont4GlyphsByGlyphId) {
  // The whole font of Debian's package, with its ligatures and small capitals.
  EngineHeros heros("/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf");
  ASSERT_NE(heros.face, nullptr);
  test::ReferenceFace ref(heros.otf);
  ASSERT_TRUE(ref.ok());
  EmbeddedFont& font = heros.font;
  font.keyByFace(7);
  // The first glyph past .notdef that no character code maps to.
  std::vector<bool> encoded(size_t(ref.face->num_glyphs), false);
  FT_UInt index = 0;
  for (FT_ULong c = FT_Get_First_Char(ref.face, &index); index != 0; c = FT_Get_Next_Char(ref.face, c, &index))
    encoded[index] = true;
  uint32_t unencoded = 0;
  for (uint32_t g = 1; g < encoded.size() && unencoded == 0; ++g)
    if (!encoded[g] && FT_Load_Glyph(ref.face, g, FT_LOAD_NO_SCALE) == 0 && ref.face->glyph->outline.n_points > 0)
      unencoded = g;
  ASSERT_NE(unencoded, 0u) << "the font encodes every glyph";
  {
    FontManager manager(10);
    for (uint32_t code : {uint32_t('A'), uint32_t('g'), uint32_t('8')}) {
      SCOPED_TRACE(code);
      GlyphImageRequest byId = request(&font, uint32_t(glyphIndexForCode(font, code)), 5.25f, 5, 24);
      byId.name = GlyphName::GlyphId;
      PlacedGlyphImage a = glyphImage(manager, request(&font, code, 5.25f, 5, 24));
      PlacedGlyphImage b = glyphImage(manager, byId);
      ASSERT_TRUE(a.image && b.image);
      EXPECT_NE(a.image, b.image) << "a glyph id is no character code";
      EXPECT_EQ(a.image->pixels, b.image->pixels);
      EXPECT_EQ(a.x0, b.x0);
      EXPECT_EQ(a.y0, b.y0);
      a.image->release();
      b.image->release();
    }
    EXPECT_EQ(manager.outlineCache().entryCount(), 6u);
    // The unencoded glyph at 48 pixels per em, unfitted, its pen at (20, 20): the reference's ink box within a pixel.
    GlyphImageRequest r = request(&font, unencoded, 20, 20, 48);
    r.name = GlyphName::GlyphId;
    r.draw.gridFit = 0;
    PlacedGlyphImage p = glyphImage(manager, r);
    ASSERT_NE(p.image, nullptr);
    const InkBox box = inkOf(p);
    FT_Set_Pixel_Sizes(ref.face, 0, 48);
    ASSERT_EQ(FT_Load_Glyph(ref.face, unencoded, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = ref.face->glyph->bitmap;
    InkBox want{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    for (uint32_t row = 0; row < bitmap.rows; ++row)
      for (uint32_t col = 0; col < bitmap.width; ++col) {
        if (bitmap.buffer[row * uint32_t(bitmap.pitch) + col] < 128) continue;
        const int32_t x = 20 + ref.face->glyph->bitmap_left + int32_t(col);
        const int32_t y = 20 + ref.face->glyph->bitmap_top - 1 - int32_t(row);
        want.x0 = std::min(want.x0, x), want.x1 = std::max(want.x1, x);
        want.y0 = std::min(want.y0, y), want.y1 = std::max(want.y1, y);
      }
    ASSERT_GE(want.x1, want.x0) << "the reference draws nothing";
    EXPECT_NEAR(box.x0, want.x0, 1);
    EXPECT_NEAR(box.x1, want.x1, 1);
    EXPECT_NEAR(box.y0, want.y0, 1);
    EXPECT_NEAR(box.y1, want.y1, 1);
    p.image->release();
    // Ids past the face's last glyph, and ids of shape-record fonts, have no outline.
    GlyphImageRequest beyond = request(&font, 0xFFFF, 0, 0, 24);
    beyond.name = GlyphName::GlyphId;
    EXPECT_EQ(glyphImage(manager, beyond).image, nullptr);
    DejaVuFont shapes;
    GlyphImageRequest shapeId = request(&shapes.font, 5, 0, 0, 24);
    shapeId.name = GlyphName::GlyphId;
    EXPECT_EQ(glyphImage(manager, shapeId).image, nullptr);
  }
}
#endif

}  // namespace
}  // namespace qz
