// Device-font fields under turned, skewed, mirrored and unevenly scaled
// matrices: the field lays out upright at the lengths of its axes on the
// device, and its outlines are drawn through the rest of the matrix into the
// picture placed on the device pixels. Each picture is compared with the
// reference layout library drawing the same text in the same free font with
// cairo under the same matrix (unhinted outlines, grey anti-aliasing), and
// written as PNG beside its reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticText.h"
#include "render/raster/GlyphRun.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/GreyPng.h"
#include "text/fields/TextFieldCore.h"

#if QZ_HAVE_PANGO
#include <pango/pangocairo.h>
#endif

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

constexpr int32_t kCanvas = 360;  // device pixels each way
constexpr int32_t kSizeTwips = 480;

// A movie whose character 2 is a read-only device-font edit text of `width` twips.
struct DeviceFieldMovie {
  DeviceFieldMovie(int32_t width, bool border) : swf(10) {
    swf::EditText e;
    e.id = 2;
    e.bounds = swf::Rect{0, width, 0, 1000};
    e.flags = uint16_t(0x0008 | (border ? 0x0800 : 0));
    e.fontHeight = kSizeTwips;
    e.color = swf::Rgba{0, 0, 0, 255};
    e.text = "x";
    swf.tags.defineEditText(e);
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  SwfBuilder swf;
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

struct TurnCase {
  const char* name;
  double a, b, c, d;  ///< Twips to pixels, times 20.
  double tx, ty;      ///< Pixels.
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

// The field's pixel size: the length of its x axis on the device times the size, to the nearest pixel.
double turnedPixelSize(const TurnCase& c) { return std::nearbyint(kSizeTwips / 20.0 * std::hypot(c.a, c.b)); }

class RotatedDeviceFieldTest : public test::TestGCFixture, public ::testing::WithParamInterface<TurnCase> {
 protected:
  // The field's picture, placed on a clear canvas: its alpha row by row.
  std::vector<uint8_t> drawField(const TurnCase& c, const std::u16string& text, bool border, TextFieldCore** out,
                                 std::vector<uint32_t>* colours = nullptr, int32_t width = 5200) {
    movies_.push_back(std::make_unique<DeviceFieldMovie>(width, border));
    DeviceFieldMovie& m = *movies_.back();
    EXPECT_TRUE(m.ok);
    DisplayNode* node = DisplayNode::create(gc(), m.movie.findCharacter(2));
    EXPECT_TRUE(node->createTextField());
    TextFieldCore& field = *node->textField();
    field.newTextFormat.setFace("DejaVu Sans", 10);
    field.newTextFormat.size = -kSizeTwips;
    field.replaceAllUnits(text);
    *out = &field;
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Float);
    state.matrix.mode = MatrixMode::Float;
    FixedMatrix::set(state.matrix, int32_t(c.tx), int32_t(c.ty), c.a / 20, c.b / 20, c.c / 20, c.d / 20);
    std::vector<uint8_t> canvas(size_t(kCanvas) * kCanvas, 0);
  if (colours) colours->assign(canvas.size(), 0);
    auto* data = static_cast<StaticTextRenderData*>(renderEditText(node, state, 1, 0));
    if (!data || !data->run || data->run->glyphs.empty()) {
      ADD_FAILURE() << "no picture";
      return canvas;
    }
    const GlyphEntry& g = data->run->glyphs[0];
    const auto* pixels = reinterpret_cast<const uint32_t*>(g.image.data);
    for (int32_t y = 0; y < g.image.height; ++y)
      for (int32_t x = 0; x < g.image.width; ++x) {
        const int32_t cx = g.x0 + x, cy = g.y0 + y;
        if (cx < 0 || cy < 0 || cx >= kCanvas || cy >= kCanvas) continue;
        const uint32_t p = pixels[size_t(y) * size_t(g.image.width) + size_t(x)];
        canvas[size_t(cy) * kCanvas + size_t(cx)] = uint8_t(p >> 24);
        if (colours) (*colours)[size_t(cy) * kCanvas + size_t(cx)] = p;
      }
    return canvas;
  }

  std::vector<std::unique_ptr<DeviceFieldMovie>> movies_;
};

#if QZ_HAVE_PANGO
// The reference: the same line in DejaVu Sans at the field's pixel size, its
// baseline where the field puts its first line, laid out upright and drawn
// through the matrix over the field's axis lengths.
std::vector<uint8_t> referenceDrawing(const TurnCase& c, const std::string& text, double x, double baseline) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kCanvas, kCanvas);
  cairo_t* cr = cairo_create(surface);
  const double sx = std::hypot(c.a, c.b) / 20, sy = std::hypot(c.c, c.d) / 20;
  cairo_matrix_t m;
  cairo_matrix_init(&m, c.a / 20 / sx, c.b / 20 / sx, c.c / 20 / sy, c.d / 20 / sy, c.tx, c.ty);
  cairo_set_matrix(cr, &m);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Laid out upright, as the field is; only the drawing goes through the matrix.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* upright = cairo_create(scratch);
  PangoLayout* layout = pango_cairo_create_layout(upright);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, turnedPixelSize(c) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, x, baseline);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(size_t(kCanvas) * kCanvas);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kCanvas; ++y)
    for (int x2 = 0; x2 < kCanvas; ++x2) out[size_t(y) * kCanvas + size_t(x2)] = data[y * stride + x2];
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_font_options_destroy(options);
  cairo_destroy(upright);
  cairo_surface_destroy(scratch);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

struct InkStats {
  double sum = 0, cx = 0, cy = 0;
};
InkStats inkOf(const std::vector<uint8_t>& a) {
  InkStats s;
  for (int y = 0; y < kCanvas; ++y)
    for (int x = 0; x < kCanvas; ++x) {
      const double v = a[size_t(y) * kCanvas + size_t(x)] / 255.0;
      s.sum += v, s.cx += v * (x + 0.5), s.cy += v * (y + 0.5);
    }
  if (s.sum > 0) s.cx /= s.sum, s.cy /= s.sum;
  return s;
}

TEST_P(RotatedDeviceFieldTest, TheTextIsDrawnUnderTheFieldsMatrixAsTheReferenceDrawsIt) {
  const TurnCase& c = GetParam();
  const std::string text = "Seven plus five";
  TextFieldCore* field = nullptr;
  const std::vector<uint8_t> ours = drawField(c, std::u16string(text.begin(), text.end()), false, &field);
  ASSERT_NE(field, nullptr);
  // Laid out upright at the length of the field's x axis: pixel size and text rectangle.
  const double sx = std::hypot(c.a, c.b) / 20, sy = std::hypot(c.c, c.d) / 20;
  EXPECT_NEAR(field->textRect.xmin, std::lround(40 * sx), 1);
  EXPECT_NEAR(field->textRect.xmax, std::lround(5160 * sx), 1);
  EXPECT_NEAR(field->textRect.ymax - field->textRect.ymin, 920 * sy, 1.5);
  ASSERT_EQ(field->lineCount(), 1);
  const double baseline = field->textRect.ymin + field->lineMetrics(0).ascent;
  const std::vector<uint8_t> theirs = referenceDrawing(c, text, field->charX(0, 0), baseline);
  test::writeGreyPng(std::string("rotated_device_") + c.name + ".png", kCanvas, kCanvas, ours);
  test::writeGreyPng(std::string("rotated_device_") + c.name + "_reference.png", kCanvas, kCanvas, theirs);

  // Same ink, in the same place: the amount within 6 %, its centre within half a pixel,
  // and at most 12 % of the inked pixels far apart (the upright field, drawn as before,
  // shows 8 %: glyphs are placed to a quarter pixel here, exactly there).
  const InkStats a = inkOf(ours), b = inkOf(theirs);
  ASSERT_GT(b.sum, 200);
  EXPECT_NEAR(a.sum / b.sum, 1, 0.06);
  EXPECT_NEAR(a.cx, b.cx, 0.5);
  EXPECT_NEAR(a.cy, b.cy, 0.5);
  int32_t inked = 0, apart = 0;
  double difference = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    inked += theirs[i] > 128;
    apart += std::abs(int(ours[i]) - int(theirs[i])) > 160;
    difference += std::abs(int(ours[i]) - int(theirs[i]));
  }
  EXPECT_LT(apart, inked * 3 / 25) << "pixels far apart";
  EXPECT_LT(difference / 255, 0.35 * b.sum) << "summed difference";
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, RotatedDeviceFieldTest,
    ::testing::Values(TurnCase{"upright", 1, 0, 0, 1, 20, 60},
                      TurnCase{"turned_30", std::cos(0.5236), std::sin(0.5236), -std::sin(0.5236), std::cos(0.5236),
                               60, 20},
                      TurnCase{"quarter_turn", 0, 1, -1, 0, 120, 20},
                      TurnCase{"half_turn", -1, 0, 0, -1, 300, 200},
                      TurnCase{"skewed", 1, 0, 0.45, 1, 20, 60},
                      TurnCase{"mirrored", -1, 0, 0, 1, 300, 60},
                      TurnCase{"squeezed_and_turned", std::cos(-0.35), std::sin(-0.35), -0.7 * std::sin(-0.35),
                               0.7 * std::cos(-0.35), 30, 140}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });
#endif

// The border and background turn with the field: the border runs along the
// field's turned edges, and the layout keeps the field's own lengths.
TEST_F(RotatedDeviceFieldTest, TheBorderTurnsWithTheField) {
  const TurnCase quarter{"quarter_turn_border", 0, 1, -1, 0, 120, 20};
  TextFieldCore* field = nullptr;
  std::vector<uint32_t> colours;
  const std::vector<uint8_t> ours = drawField(quarter, u"Seven plus five", true, &field, &colours);
  test::writeGreyPng("rotated_device_quarter_turn_border.png", kCanvas, kCanvas, ours);
  std::vector<uint8_t> green;
  for (uint32_t p : colours) green.push_back(uint8_t(p >> 8));
  test::writeGreyPng("rotated_device_quarter_turn_border_green.png", kCanvas, kCanvas, green);
  ASSERT_NE(field, nullptr);
  // The field's bounds go to x 120 - 50 .. 120 and y 20 .. 20 + 260 on the device: a white
  // background inside a black border, and nothing outside.
  auto at = [&](int32_t x, int32_t y) { return colours[size_t(y) * kCanvas + size_t(x)]; };
  auto blackAcross = [&](int32_t x0, int32_t x1, int32_t y) {
    for (int32_t x = x0; x <= x1; ++x)
      if ((at(x, y) >> 24) > 200 && (at(x, y) & 0xFFFFFF) < 0x404040) return true;
    return false;
  };
  auto blackDown = [&](int32_t x, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
      if ((at(x, y) >> 24) > 200 && (at(x, y) & 0xFFFFFF) < 0x404040) return true;
    return false;
  };
  EXPECT_TRUE(blackAcross(118, 121, 150));  // the border along the field's top, now its right side
  EXPECT_TRUE(blackAcross(69, 72, 150));    // along its bottom
  EXPECT_TRUE(blackDown(75, 19, 22));       // along its left, now the top
  EXPECT_TRUE(blackDown(75, 278, 281));     // along its right, now the bottom
  EXPECT_EQ(at(74, 270), 0xFFFFFFFFu);      // the background, past the text
  EXPECT_EQ(at(140, 150), 0u);              // outside
  EXPECT_EQ(at(100, 300), 0u);
  EXPECT_EQ(field->textRect.xmax - field->textRect.xmin, 256);
}

// Text running past the end of a field that does not wrap stops at the
// field's turned text rectangle, not at the box around it.
TEST_F(RotatedDeviceFieldTest, TextPastTheFieldsEndIsClippedAtItsTurnedSides) {
  const double k = std::cos(0.5236), s = std::sin(0.5236);
  const TurnCase turned{"turned_30_clipped", k, s, -s, k, 60, 20};
  TextFieldCore* field = nullptr;
  const std::vector<uint8_t> ours = drawField(turned, u"Seven plus five plus nine", false, &field, nullptr, 2400);
  test::writeGreyPng("rotated_device_turned_30_clipped.png", kCanvas, kCanvas, ours);
  ASSERT_NE(field, nullptr);
  ASSERT_GT(field->textWidth(), 150);  // far wider than the field's 116 pixels of text
  // Each inked pixel's centre back in the field's twips: inside the text rectangle
  // (the bounds less 40 twips), give or take a pixel of anti-aliasing.
  int32_t inked = 0, outside = 0;
  for (int32_t y = 0; y < kCanvas; ++y)
    for (int32_t x = 0; x < kCanvas; ++x) {
      if (ours[size_t(y) * kCanvas + size_t(x)] < 32) continue;
      ++inked;
      const double dx = x + 0.5 - turned.tx, dy = y + 0.5 - turned.ty;
      const double fx = 20 * (k * dx + s * dy), fy = 20 * (-s * dx + k * dy);
      if (fx < 40 - 20 || fx > 2400 - 40 + 20 || fy < 40 - 20 || fy > 1000 - 40 + 20) ++outside;
    }
  EXPECT_GT(inked, 300);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace qz
