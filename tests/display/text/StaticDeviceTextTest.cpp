// Static text drawn with device fonts: a DefineText in a Shift-JIS DefineFont
// font named after an installed family is drawn by the platform's text
// drawer at the records' positions and sizes, stretched by the transform's
// horizontal scale; texts and fonts that cannot be drawn so (DefineText2,
// fonts without the Shift-JIS flag or not installed, rotated transforms)
// decline, and the answer is kept for the text and the font.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticDeviceText.h"
#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const char* const kStaticFamily = "Noto Sans CJK JP";
constexpr int32_t kW = 160, kH = 60;

void putStatic16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// DefineFont with one empty shape per glyph: the device draws the glyphs, not the outlines.
std::vector<uint8_t> defineFontBody(uint16_t id, size_t glyphs) {
  std::vector<uint8_t> b;
  putStatic16(b, id);
  for (size_t i = 0; i < glyphs; ++i) putStatic16(b, uint32_t(glyphs * 2 + i * 2));
  for (size_t i = 0; i < glyphs; ++i) {
    b.push_back(0x10);  // one fill bit, no line bits
    b.push_back(0x00);  // end of shape
  }
  return b;
}

std::vector<uint8_t> defineFontInfoBody(uint16_t id, const std::string& name, uint8_t flags,
                                        const std::vector<uint16_t>& codes) {
  std::vector<uint8_t> b;
  putStatic16(b, id);
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(flags);
  for (uint16_t c : codes) {
    if (flags & 0x01) putStatic16(b, c);
    else b.push_back(uint8_t(c));
  }
  return b;
}

// Glyphs 0, 1, 2 of the font: "あ", "い", "A" in Shift-JIS.
const std::vector<uint16_t> kCodes = {0x82A0, 0x82A2, 0x0041};

swf::TextRecord line(uint16_t fontId, int16_t x, int16_t y, uint16_t height) {
  swf::TextRecord r;
  r.fontId = fontId;
  r.color = swf::Rgba{20, 40, 200, 255};
  r.x = x;
  r.y = y;
  r.height = height;
  r.glyphs = {{0, 500}, {1, 500}, {2, 300}};
  return r;
}

struct DeviceMovie {
  // Font 1: the installed family with `flags`; font 3: a family nobody installed.
  explicit DeviceMovie(uint8_t flags = 0x11) {
    swf.tags.tag(10, defineFontBody(1, kCodes.size()));
    swf.tags.tag(13, defineFontInfoBody(1, kStaticFamily, flags, kCodes));
    swf.tags.tag(10, defineFontBody(3, kCodes.size()));
    swf.tags.tag(13, defineFontInfoBody(3, "Surely Not Installed", 0x11, kCodes));
    const swf::Rect bounds{0, 3000, -600, 1200};
    swf.tags.tag(11, swf::defineTextBody(2, bounds, {}, {line(1, 100, 500, 400)}, 1));
    swf.tags.tag(33, swf::defineTextBody(4, bounds, {}, {line(1, 100, 500, 400)}, 2));
    swf.tags.tag(11, swf::defineTextBody(5, bounds, {}, {line(3, 100, 500, 400)}, 1));
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  CharacterRecord* character(uint16_t id) { return movie.findCharacter(id); }

  SwfBuilder swf{8};
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

class StaticDeviceTextTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    if (!fontFamilyInstalled(kStaticFamily)) GTEST_SKIP() << kStaticFamily << " is not installed";
    surface_ = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    ASSERT_TRUE(surface_ && surface_->ensurePixels());
    surface_->fill(0xFFFFFFFF);
  }
  DisplayNode* node(DeviceMovie& m, uint16_t id) { return DisplayNode::create(gc(), m.character(id)); }
  CGBitmapContext context() {
    return CGBitmapContextCreate(surface_->row32(0), kW, kH, surface_->stride() / 4);
  }
  uint32_t pixel(int32_t x, int32_t y) const { return surface_->row32(y)[x]; }
  // Columns holding ink in rows [y0, y1) (non-white pixels).
  std::pair<int32_t, int32_t> inkColumns(int32_t x0, int32_t x1) const {
    int32_t first = -1, last = -1;
    for (int32_t x = x0; x < x1; ++x)
      for (int32_t y = 0; y < kH; ++y)
        if (pixel(x, y) != 0xFFFFFFFF) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }

  std::unique_ptr<CpuBitmapSurface> surface_;
};

// Twips to pixels, then `scaleX` wider.
void pixelMatrix(double out[6], double scaleX = 1) {
  out[0] = scaleX / 20, out[1] = 0, out[2] = 0, out[3] = 1.0 / 20, out[4] = 0, out[5] = 0;
}

TEST_F(StaticDeviceTextTest, DrawsEachGlyphWhereItsRecordPlacesIt) {
  DeviceMovie m;
  ASSERT_TRUE(m.ok);
  double matrix[6];
  pixelMatrix(matrix);
  CGBitmapContext c = context();
  ASSERT_TRUE(renderDeviceText(node(m, 2), matrix, c));
  rastertest::writePng(*surface_, "static_device_text");
  EXPECT_EQ(m.character(2)->definition.deviceTextState, kDeviceTextDrawable);
  EXPECT_EQ(m.character(1)->definition.font->deviceTextState, kDeviceTextDrawable);
  // The same characters drawn one by one by the platform at the pens the records give:
  // 5, 30 and 55 pixels on the baseline at 25, 20 pixels high.
  auto reference = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  reference->fill(0xFFFFFFFF);
  CGBitmapContext r = CGBitmapContextCreate(reference->row32(0), kW, kH, reference->stride() / 4);
  CTFontRef font = CTFontCreateWithName(kStaticFamily, 20);
  ASSERT_NE(font, nullptr);
  const char16_t* chars[3] = {u"あ", u"い", u"A"};
  const double pens[3] = {5, 30, 55};
  for (int i = 0; i < 3; ++i) CTLineDraw(font, chars[i], 1, 0xFF1428C8, r, pens[i], 25);
  CTFontRelease(font);
  rastertest::writePng(*reference, "static_device_text_reference");
  int32_t differing = 0, inked = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      differing += pixel(x, y) != reference->row32(y)[x];
      inked += pixel(x, y) != 0xFFFFFFFF;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 100);
  // Nothing right of the last glyph.
  EXPECT_LT(inkColumns(0, kW).second, 75);
}

TEST_F(StaticDeviceTextTest, AHorizontalScaleStretchesTheGlyphs) {
  DeviceMovie m;
  ASSERT_TRUE(m.ok);
  double matrix[6];
  pixelMatrix(matrix);
  CGBitmapContext c = context();
  ASSERT_TRUE(renderDeviceText(node(m, 2), matrix, c));
  const std::pair<int32_t, int32_t> plain = inkColumns(0, 28);  // "あ"
  surface_->fill(0xFFFFFFFF);
  pixelMatrix(matrix, 2);
  ASSERT_TRUE(renderDeviceText(node(m, 2), matrix, c));
  rastertest::writePng(*surface_, "static_device_text_wide");
  const std::pair<int32_t, int32_t> wide = inkColumns(0, 58);  // "あ", now from 10 pixels on
  ASSERT_GE(plain.first, 0);
  ASSERT_GE(wide.first, 0);
  const double ratio = double(wide.second - wide.first + 1) / double(plain.second - plain.first + 1);
  EXPECT_NEAR(ratio, 2, 0.2);
  EXPECT_NEAR(wide.first, 2 * plain.first, 2);
}

struct DeclineCase {
  const char* what;
  uint8_t fontFlags;
  uint16_t text;
  bool rotated;
  uint8_t textState;  ///< Kept for the text afterwards.
  uint8_t fontState;  ///< Kept for font 1.
};

class StaticDeviceTextDeclineTest : public StaticDeviceTextTest, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(StaticDeviceTextDeclineTest, FallsBackAndRemembers) {
  const DeclineCase& k = GetParam();
  DeviceMovie m(k.fontFlags);
  ASSERT_TRUE(m.ok);
  double matrix[6];
  pixelMatrix(matrix);
  if (k.rotated) matrix[1] = 0.01, matrix[2] = -0.01;
  CGBitmapContext c = context();
  EXPECT_FALSE(renderDeviceText(node(m, k.text), matrix, c)) << k.what;
  EXPECT_EQ(inkColumns(0, kW).first, -1) << k.what;
  EXPECT_EQ(m.character(k.text)->definition.deviceTextState, k.textState) << k.what;
  EXPECT_EQ(m.character(1)->definition.font->deviceTextState, k.fontState) << k.what;
  // Asked again, the answer stands without asking the font again.
  m.character(1)->definition.font->deviceTextState = kDeviceTextUnknown;
  EXPECT_FALSE(renderDeviceText(node(m, k.text), matrix, c)) << k.what;
  if (k.textState == kDeviceTextNotDrawable) {
    EXPECT_EQ(m.character(1)->definition.font->deviceTextState, kDeviceTextUnknown) << k.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaticDeviceTextDeclineTest,
    ::testing::Values(DeclineCase{"DefineText2", 0x11, 4, false, kDeviceTextUnknown, kDeviceTextUnknown},
                      DeclineCase{"no Shift-JIS flag", 0x01, 2, false, kDeviceTextNotDrawable, kDeviceTextNotDrawable},
                      DeclineCase{"small-text flag", 0x31, 2, false, kDeviceTextNotDrawable, kDeviceTextNotDrawable},
                      DeclineCase{"not installed", 0x11, 5, false, kDeviceTextNotDrawable, kDeviceTextUnknown},
                      DeclineCase{"rotated", 0x11, 2, true, kDeviceTextUnknown, kDeviceTextUnknown}),
    [](const ::testing::TestParamInfo<DeclineCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
      return name;
    });

// Font names of content before SWF 6 are in the font's own encoding: the
// Shift-JIS bytes of an installed family's name find it; from SWF 6 on the
// name is UTF-8 and the same bytes name nothing.
TEST(StaticDeviceTextNameTest, ShiftJisNamesOfOlderContentFindTheirFamily) {
  const char* const family = "\xe6\x96\x87\xe6\xb3\x89\xe9\xa9\x9b\xe5\xbe\xae\xe7\xb1\xb3\xe9\xbb\x91";
  if (!fontFamilyInstalled(family)) GTEST_SKIP() << "no family of that name";
  const std::string shiftJis = "\x95\xb6\x90\xf2\xe9\x83\x94\xf7\x95\xc4\xee\xec";
  std::unique_ptr<DeviceTextDrawer> drawer;
  EXPECT_FALSE(DeviceTextDrawer::setFont(drawer, 24, shiftJis, 0x10, true, 5));
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->family(), family);
  EXPECT_TRUE(DeviceTextDrawer::setFont(drawer, 24, shiftJis, 0x10, true, 6));
  EXPECT_EQ(drawer, nullptr);
}

}  // namespace
}  // namespace qz
