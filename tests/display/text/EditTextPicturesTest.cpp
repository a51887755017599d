// A set of text fields drawn into one picture for the eye (sizes from 8 to
// 72 pixels, HTML with styles and a link, password, bullets, a scrolled
// field, a device font), each checked against a plainer field that must
// draw the same pixels: a password field as its asterisks, a scrolled field
// as the lines it shows, a bulleted paragraph as the same text indented.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticText.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

constexpr int32_t kScale = 4;

const swf::FontSource& dejaVu() {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  return source;
}

// A movie of DejaVu Sans (font 1) and one edit text per entry (ids from 2), all SWF 10.
struct Fields {
  explicit Fields(const std::vector<swf::EditText>& edits) : swf(10) {
    swf::FontTagOptions options;
    swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), options));
    for (const swf::EditText& e : edits) swf.tags.defineEditText(e);
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  SwfBuilder swf;
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

swf::EditText edit(uint16_t id, const std::string& text, uint16_t height, int32_t width, int32_t tall,
                   uint16_t flags) {
  swf::EditText e;
  e.id = id;
  e.bounds = swf::Rect{0, width, 0, tall};
  e.flags = uint16_t(0x0100 | 0x0008 | flags);  // embedded fonts, read-only
  e.fontId = 1;
  e.fontHeight = height;
  e.color = swf::Rgba{20, 30, 90, 255};
  e.text = text;
  return e;
}

class EditTextPicturesTest : public test::TestGCFixture {
 protected:
  // The node's field drawn at (x, y) pixels onto `surface`.
  void draw(CpuBitmapSurface& surface, DisplayNode* node, int32_t x, int32_t y) {
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    state.matrix.a = state.matrix.d = 0x10000 * kScale / 20;
    state.matrix.tx = x * kScale;
    state.matrix.ty = y * kScale;
    node->setRenderCache(nullptr);
    NodeRenderData* data = renderEditText(node, state, kScale, 0);
    ASSERT_NE(data, nullptr);
    RenderContext ctx;
    ctx.setTarget(&surface, nullptr, kScale);
    EXPECT_TRUE(ctx.addEdges(data->edges()));
    ctx.paint();
  }
  DisplayNode* node(Fields& f, uint16_t id) {
    DisplayNode* n = DisplayNode::create(gc(), f.movie.findCharacter(id));
    EXPECT_TRUE(n->createTextField());
    return n;
  }
  static std::unique_ptr<CpuBitmapSurface> blank(int32_t w, int32_t h) {
    auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
    s->fill(0);
    return s;
  }
  static bool same(const CpuBitmapSurface& a, const CpuBitmapSurface& b) {
    for (int32_t y = 0; y < a.height(); ++y)
      for (int32_t x = 0; x < a.width(); ++x)
        if (a.row32(y)[x] != b.row32(y)[x]) return false;
    return true;
  }
};

TEST_F(EditTextPicturesTest, AFieldOfEachKindDrawsAsItsPlainerTwin) {
  constexpr uint16_t kHtml = 0x0200, kPassword = 0x0010, kMultiline = 0x0020, kWrap = 0x0040, kBorder = 0x0800;
  std::vector<swf::EditText> edits;
  const uint16_t sizes[] = {160, 240, 480, 960, 1440};
  for (size_t i = 0; i < 5; ++i) edits.push_back(edit(uint16_t(2 + i), "Aa 12+3", sizes[i], 4000, 1800, 0));
  edits.push_back(edit(7, "<p>Seven <b>plus</b> <i>five</i> is <a href=\"x\"><u>twelve</u></a></p>", 280, 5200, 800,
                       kHtml | kMultiline));
  edits.push_back(edit(8, "secret", 320, 3000, 700, kPassword | kBorder));
  edits.push_back(edit(9, "******", 320, 3000, 700, kBorder));
  edits.push_back(edit(10, "<li>one</li><li>two</li>", 280, 3000, 1300, kHtml | kMultiline));
  edits.push_back(edit(11, "<p>one</p><p>two</p>", 280, 3000, 1300, kHtml | kMultiline));
  edits.push_back(edit(12, "line 1\rline 2\rline 3\rline 4\rline 5", 280, 3000, 900, kMultiline | kWrap | kBorder));
  edits.push_back(edit(13, "line 3\rline 4\rline 5", 280, 3000, 900, kMultiline | kWrap | kBorder));
  Fields f(edits);
  ASSERT_TRUE(f.ok);
  // The picture for the eye.
  auto picture = blank(480, 320);
  int32_t y = 2;
  for (uint16_t id = 2; id <= 6; ++id) {
    draw(*picture, node(f, id), 2, y);
    y += int32_t(sizes[id - 2] / 20 * 1.3);
  }
  draw(*picture, node(f, 7), 220, 2);
  draw(*picture, node(f, 8), 300, 50);
  draw(*picture, node(f, 10), 300, 90);
  DisplayNode* scrolled = node(f, 12);
  scrolled->textField()->updateLayout();
  EXPECT_EQ(scrolled->textField()->setScrollLine(2), 3);  // the largest first line
  EXPECT_EQ(scrolled->textField()->scrollLine, 2);
  draw(*picture, scrolled, 320, 250);
  rastertest::writePng(*picture, "edittext_kinds");
  EXPECT_FALSE(f.player.aborted);
  // Each against its twin.
  struct Pair {
    const char* name;
    DisplayNode* a;
    DisplayNode* b;
  };
  DisplayNode* password = node(f, 8);
  DisplayNode* bullets = node(f, 10);
  DisplayNode* scrolledAgain = node(f, 12);
  scrolledAgain->textField()->updateLayout();
  scrolledAgain->textField()->setScrollLine(2);
  for (const Pair& p : {Pair{"password", password, node(f, 9)}, Pair{"scrolled", scrolledAgain, node(f, 13)}}) {
    SCOPED_TRACE(p.name);
    auto a = blank(160, 60), b = blank(160, 60);
    draw(*a, p.a, 0, 0);
    draw(*b, p.b, 0, 0);
    EXPECT_TRUE(same(*a, *b));
  }
  // A bulleted paragraph's text starts 36 points further right than the plain one's.
  auto a = blank(160, 70), b = blank(160, 70);
  draw(*a, bullets, 0, 0);
  draw(*b, node(f, 11), 0, 0);
  auto firstInk = [](const CpuBitmapSurface& s) {
    for (int32_t x = 0; x < s.width(); ++x)
      for (int32_t y = 0; y < s.height(); ++y)
        if ((s.row32(y)[x] >> 24) > 128) return x;
    return -1;
  };
  ASSERT_GE(firstInk(*b), 0);
  EXPECT_EQ(firstInk(*a) - firstInk(*b), 36) << firstInk(*a) << " " << firstInk(*b);
}

// A line longer than its field, scrolled sideways, shows inside its text
// rectangle only, glyphs cut at its sides; inside, it draws what a field
// wide enough for the whole line draws there.
TEST_F(EditTextPicturesTest, ALineScrolledSidewaysShowsInsideItsTextRectangle) {
  const std::string line = "12+34=46+12+34=46+12+34=46";
  Fields f({edit(2, line, 320, 2600, 520, 0), edit(3, line, 320, 9000, 520, 0)});
  ASSERT_TRUE(f.ok);
  DisplayNode* narrow = node(f, 2);
  DisplayNode* wide = node(f, 3);
  TextFieldCore& field = *narrow->textField();
  field.updateLayout();
  ASSERT_GT(field.maxHScroll(), 400);
  field.hScroll = 410;  // not a whole pixel: glyphs are cut inside
  auto a = blank(220, 40), b = blank(220, 40);
  draw(*a, narrow, 40, 4);
  draw(*b, wide, 40 - 410 / 20, 4);
  // The text rectangle: 2 pixels inside the field's 130 (at 40 + 2 .. 40 + 128).
  int32_t inkInside = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 220; ++x) {
      const uint32_t pa = a->row32(y)[x];
      if (x < 42 || x >= 168) {
        ASSERT_EQ(pa, 0u) << x << "," << y;
      } else if (x > 42 && x < 167) {
        // Inside, away from the cut pixels (the narrow field is half a pixel to the left).
        inkInside += (pa >> 24) > 128;
      }
    }
  EXPECT_GT(inkInside, 150);
  // The same glyphs: the wide field shifted by the scroll (half a pixel apart) has as much ink inside.
  int64_t sumA = 0, sumB = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 44; x < 166; ++x) sumA += a->row32(y)[x] >> 24, sumB += b->row32(y)[x] >> 24;
  EXPECT_NEAR(double(sumA) / double(sumB), 1.0, 0.05);
  rastertest::writePng(*a, "edittext_scrolled_sideways");
}

}  // namespace
}  // namespace qz
