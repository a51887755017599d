// Shape records: fill and line styles, edges in device coordinates, style
// indices, and style counts the data cannot back.

#include <gtest/gtest.h>

#include <vector>

#include "display/render/MorphInterpolation.h"
#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

// Serialises a shape with the project's SWF writer. The version has to match the flags set on the
// parser afterwards: versions 3 and 4 are read here with withAlpha set, and version 4 also with
// lineStyle2.
std::vector<uint8_t> shapeBytes(const swf::Shape& shape, int version) {
  swf::ByteWriter w;
  swf::writeShapeWithStyle(w, shape, version);
  return w.data();
}

// What one full parse produced. A result from readRecord that is neither kEnd nor kEdge lands in
// changes as its raw bit mask, so a test can check which parts one style change record carried.
struct Parsed {
  int styles = 0;
  std::vector<ShapeEdge> edges;
  std::vector<int> changes;
  bool ended = false;
  bool error = false;
};

// Runs a parser in the order the format demands, style arrays first and then records until the end
// record. If the styles already failed, the loop body does not run and ended stays false.
Parsed parseAll(ShapeParser& p) {
  Parsed out;
  out.styles = p.readStyles();
  // The cap turns a parser that neither ends nor fails into a failed expectation on ended instead
  // of a hang. The error test comes before each read, so the record that failed is still stored,
  // but nothing is read after it.
  for (int i = 0; i < 10000 && !p.reader().hasError(); ++i) {
    ShapeEdge e;
    int r = p.readRecord(&e);
    if (r == ShapeParser::kEnd) {
      out.ended = true;
      break;
    }
    if (r == ShapeParser::kEdge)
      out.edges.push_back(e);
    else
      out.changes.push_back(r);
  }
  // Read after the loop, so it covers a failure in the styles as well as one in the last record.
  out.error = p.reader().hasError();
  return out;
}

// The points come out already transformed. The corner (10, 20) doubled is (20, 40), and moved by
// (1000, -500) it is (1020, -460). The right side is (10 + 200) * 2 + 1000 = 1420 and the bottom
// (20 + 100) * 2 - 500 = -260.
TEST(ShapeParser, RectangleEdgesInDeviceSpace) {
  std::vector<uint8_t> bytes = shapeBytes(swf::Shape::rectangle(10, 20, 200, 100, swf::Rgba{255, 0, 0, 255}), 1);
  // Twice the size, moved by (1000, -500) device units.
  FixedMatrix m{0x20000, 0, 0, 0x20000, 1000, -500, MatrixMode::Fixed16};
  // A null content is enough here because a solid fill looks nothing up in a dictionary.
  ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), m);
  Parsed r = parseAll(p);
  ASSERT_EQ(r.styles, 1);
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.error);
  // One record both moves the pen and selects the fill, so the parser reports it once with both
  // bits set.
  EXPECT_EQ(r.changes, std::vector<int>{ShapeParser::kMoveTo | ShapeParser::kFillStyle1});
  ASSERT_EQ(r.edges.size(), 4u);
  EXPECT_EQ(r.edges[0].start, (DevicePoint{1020, -460}));
  EXPECT_EQ(r.edges[0].anchor, (DevicePoint{1420, -460}));
  // A straight edge still carries a control point, the middle of its ends: (1020 + 1420) / 2 =
  // 1220.
  EXPECT_EQ(r.edges[0].control, (DevicePoint{1220, -460}));
  EXPECT_EQ(r.edges[1].anchor, (DevicePoint{1420, -260}));
  // The fourth edge returns to the start point, which shows that the deltas add up without drift.
  EXPECT_EQ(r.edges[3].anchor, (DevicePoint{1020, -460}));
  EXPECT_TRUE(r.edges[2].straight);
  // Style indices count from 1, and 0 means that no style is selected.
  EXPECT_EQ(p.fill1Index(), 1);
  ASSERT_NE(p.fill(1), nullptr);
  EXPECT_EQ(p.fill(1)->color.red, 255);
  EXPECT_EQ(p.fill(1)->color.alpha, 255);
  EXPECT_FALSE(p.fill(1)->transparent);
}

// Each edge starts where the last one ended, and a curve's anchor is relative to its control
// point. From (0, -2) the control is (10, 18), then the anchor is (10 - 30, 18 + 40) = (-20, 58),
// and the last line adds 7 to x. The default matrix leaves the coordinates as they are.
TEST(ShapeParser, CurvesAndAxisEdges) {
  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(swf::Rgba{0, 0, 0, 255}));
  s.moveTo(0, 0).styles(1, {}, {}).lineBy(0, -2).curveBy(10, 20, -30, 40).lineBy(7, 0);
  std::vector<uint8_t> bytes = shapeBytes(s, 1);
  ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), FixedMatrix{});
  Parsed r = parseAll(p);
  ASSERT_EQ(r.edges.size(), 3u);
  EXPECT_EQ(r.edges[0].anchor, (DevicePoint{0, -2}));  // only y moves
  EXPECT_FALSE(r.edges[1].straight);
  EXPECT_EQ(r.edges[1].control, (DevicePoint{10, 18}));
  EXPECT_EQ(r.edges[1].anchor, (DevicePoint{-20, 58}));
  EXPECT_EQ(r.edges[2].anchor, (DevicePoint{-13, 58}));
}

TEST(ShapeParser, ColoursGradientsAndBitmaps) {
  SwfBuilder swf;
  // Bitmap 5 and shape 6 must be in the dictionary before the shape is parsed, because the bitmap
  // fills below are resolved by id while the styles are read. That is why the movie is first run
  // to its end.
  swf.tags.defineBitsLossless(5, 1, 1, {0xFF00FF}, false);
  swf.tags.defineShape(6, swf::Shape::rectangle(0, 0, 20, 20, swf::Rgba{}), 1);
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);

  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(swf::Rgba{255, 0, 0, 128}));
  s.fills.push_back(swf::FillStyle{.type = 0x12, .spread = 1, .gradient = {{0, swf::Rgba{1, 2, 3, 255}}}});
  s.fills.push_back(swf::FillStyle{.type = 0x41, .matrix = swf::Matrix::translate(3, 4), .bitmapId = 5});
  s.fills.push_back(swf::FillStyle{.type = 0x40, .bitmapId = 99});  // missing
  s.fills.push_back(swf::FillStyle{.type = 0x42, .bitmapId = 6});   // a shape, not a bitmap
  swf::FillStyle many{.type = 0x10};
  // Fifteen records with ratios from 0 to 14 * 17 = 238, so each still fits its byte.
  for (int i = 0; i < 15; ++i) many.gradient.push_back({uint8_t(i * 17), swf::Rgba{uint8_t(i), 0, 0, 255}});
  s.fills.push_back(many);
  std::vector<uint8_t> bytes = shapeBytes(s, 3);
  ShapeParser p(&movie, bytes.data(), 0, int32_t(bytes.size()), FixedMatrix{});
  // Both this flag and the colour transform have to be set before the styles are read. Version 3
  // colours take four bytes instead of three, and without the flag the reader would lose its place
  // after the first fill.
  p.withAlpha = true;
  p.colorTransform.flags = 1;
  p.colorTransform.redMultiplier = 128;  // halves red in the gradients
  Parsed r = parseAll(p);
  ASSERT_EQ(r.styles, 1);
  ASSERT_FALSE(r.error);
  // The two fills whose bitmap cannot be found still take a slot. Dropping them would shift the
  // index of the gradient after them, and edges select fills by index.
  ASSERT_EQ(p.fillCount(), 6);
  // Red 255 at alpha 128 (red halved first): (129 × 127) >> 8 = 63, transparent.
  EXPECT_EQ(p.fill(1)->color.red, 63);
  EXPECT_EQ(p.fill(1)->color.alpha, 128);
  EXPECT_TRUE(p.fill(1)->transparent);
  // A radial gradient with a spread other than pad becomes a focal one.
  EXPECT_EQ(p.fill(2)->kind, FillStyle::Kind::Gradient);
  EXPECT_EQ(p.fill(2)->type, 0x13);
  // A focal point of 0 lies in the centre, so the changed type still describes the same circles.
  EXPECT_EQ(p.fill(2)->focal, 0);
  EXPECT_EQ(p.fill(3)->kind, FillStyle::Kind::Bitmap);
  EXPECT_EQ(p.fill(3)->bitmap, movie.findCharacter(5));
  EXPECT_EQ(p.fill(3)->matrix.tx, 3);
  // A missing id and an id of the wrong kind both fall back to opaque solid red. The colour
  // transform is not applied to this fallback, or red would be about half of 255.
  for (int i : {4, 5}) {
    EXPECT_EQ(p.fill(i)->kind, FillStyle::Kind::Solid) << i;
    EXPECT_EQ(p.fill(i)->color.red, 255) << i;
    EXPECT_EQ(p.fill(i)->color.blue, 0) << i;
    EXPECT_EQ(p.fill(i)->color.alpha, 255) << i;
  }
  EXPECT_EQ(p.fill(6)->recordCount, 15);
  // Gradient colours are packed as alpha, red, green, blue. Red 14 * 128 / 256 is 7, and alpha is
  // left at 255.
  EXPECT_EQ(p.fill(6)->colors[14], 0xFF070000u);  // red 14 halved
}

// A bitmap fill decodes its bitmap while the style is read; a bitmap tag
// corrupt enough to stop the content (a JPEG whose alpha offset is
// negative) aborts the content and sets the shape's error flag.
TEST(ShapeParser, BitmapFillsDecodeTheirBitmapAndStopWhenItAbortsTheContent) {
  SwfBuilder swf;
  swf.tags.defineBitsLossless(5, 1, 1, {0xFF00FF}, false);
  // DefineBitsJPEG3: id 7, an alpha offset with its top bit set, a JPEG start.
  swf.tags.tag(35, {7, 0, 0, 0, 0, 0x80, 0xFF, 0xD8, 0xFF, 0xD9});
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
  // Reading the movie stores the broken bitmap without decoding it, so the abort seen further down
  // can come only from the fill that uses it.
  ASSERT_FALSE(player.aborted);
  // Builds a shape whose single fill names the given bitmap. It has no edges, so whatever happens
  // to the bitmap comes from reading the styles.
  auto fillOf = [&](uint16_t bitmapId) {
    swf::Shape s;
    s.fills.push_back(swf::FillStyle{.type = 0x41, .bitmapId = bitmapId});
    return shapeBytes(s, 3);
  };
  std::vector<uint8_t> good = fillOf(5);
  ShapeParser p(&movie, good.data(), 0, int32_t(good.size()), FixedMatrix{});
  Parsed r = parseAll(p);
  EXPECT_FALSE(r.error);
  EXPECT_NE(movie.findCharacter(5)->definition.decodedPixels, nullptr) << "decoded while the style was read";
  EXPECT_FALSE(player.aborted);

  // The same movie and player serve the broken fill, so this half has to come second. An abort
  // stays recorded in the player and would spoil the checks on the good bitmap.
  std::vector<uint8_t> bad = fillOf(7);
  ShapeParser q(&movie, bad.data(), 0, int32_t(bad.size()), FixedMatrix{});
  r = parseAll(q);
  EXPECT_TRUE(player.aborted);
  EXPECT_TRUE(r.error);
}

// Widths follow the matrix scale of 2 unless a style opts out. There are no fills, so the indices
// of the line fills can be checked on their own.
TEST(ShapeParser, LineStyles) {
  swf::Shape s;
  s.lines.push_back(swf::LineStyle{.width = 40, .color = swf::Rgba{0, 0, 255, 255}});
  s.lines.push_back(swf::LineStyle{.width = 20, .flags = 0x20, .miterLimit = 0x80});  // miter
  s.lines.push_back(swf::LineStyle{.width = 20, .flags = 0x06});                      // no scaling either way
  s.lines.push_back(swf::LineStyle{.width = 20, .fill = swf::FillStyle::solid(swf::Rgba{9, 9, 9, 255})});
  std::vector<uint8_t> bytes = shapeBytes(s, 4);
  FixedMatrix m{0x20000, 0, 0, 0x20000, 0, 0, MatrixMode::Fixed16};
  ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), m);
  // Version 4 writes alpha colours and the longer line style with flags, miter limit and fill.
  // Both switches must be on before reading, or the fields are taken at the wrong offsets.
  p.withAlpha = true;
  p.lineStyle2 = true;
  Parsed r = parseAll(p);
  ASSERT_EQ(r.styles, 1);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(p.lineCount(), 4);
  // (80, 80) has length 80 sqrt 2; over sqrt 2 that is 80.
  EXPECT_EQ(p.line(1)->width, 80);
  EXPECT_EQ(p.line(1)->fill->color.blue, 255);
  // The limit is 8.8 fixed point. The 0x80 in the data is 0.5, and it is raised to 0x100, which is
  // 1.0.
  EXPECT_EQ(p.line(2)->miterLimit, 0x100);
  // With both no-scale bits set the matrix is left out, which would have made the width 40. The
  // result is 20 * 4 / 20 = 4 device units.
  EXPECT_EQ(p.line(3)->width, 20 * 4 / 20);
  EXPECT_EQ(p.line(4)->fill->color.red, 9);
  // The fill inside a line style has a place in the shared numbering too. With no fills and no
  // earlier arrays, the fourth line gets 4.
  EXPECT_EQ(p.line(4)->fill->globalIndex, 4);
}

// Two fills need 2 bits per index, and 2 bits can also hold 3, so the data can name a style that
// does not exist.
TEST(ShapeParser, StyleIndicesMustNameAStyle) {
  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(swf::Rgba{}));
  s.fills.push_back(swf::FillStyle::solid(swf::Rgba{}));
  s.moveTo(0, 0).styles(3, {}, {}).lineBy(5, 5);  // fill 3 of 2
  std::vector<uint8_t> bytes = shapeBytes(s, 1);
  {
    ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), FixedMatrix{});
    Parsed r = parseAll(p);
    EXPECT_TRUE(r.error);
    // The index is not stored when it fails the check, so code that goes on to use the parser sees
    // no fill rather than an index out of range.
    EXPECT_EQ(p.fill0Index(), 0);
  }
  {
    ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), FixedMatrix{});
    // In lenient mode the same bad index counts as no fill and reading goes on, so the edge behind
    // it is still delivered.
    p.lenientIndices = true;
    Parsed r = parseAll(p);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(p.fill0Index(), 0);
    EXPECT_EQ(r.edges.size(), 1u);
  }
}

// A shape may replace its style arrays midway. Indices in later records count from 1 within the
// new arrays, while globalIndex keeps counting over all the arrays read so far.
TEST(ShapeParser, NewStylesMoveTheStyleBase) {
  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(swf::Rgba{}));
  s.lines.push_back(swf::LineStyle{});
  s.moveTo(0, 0).styles(1, {}, 1).lineBy(5, 0);
  // New arrays; the selections of the old ones are cleared in the same record.
  swf::ShapeRecord fresh;
  fresh.newStyles = true;
  fresh.fills = {swf::FillStyle::solid(swf::Rgba{1, 1, 1, 255}), swf::FillStyle::solid(swf::Rgba{2, 2, 2, 255})};
  fresh.fill0 = 0;
  fresh.line = 0;
  s.records.push_back(fresh);
  s.styles({}, 2, {}).lineBy(0, 5);
  std::vector<uint8_t> bytes = shapeBytes(s, 1);
  ShapeParser p(nullptr, bytes.data(), 0, int32_t(bytes.size()), FixedMatrix{});
  Parsed r = parseAll(p);
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(r.ended);
  // The first arrays held one fill and one line, so the new ones start at base 2. Fill 2 of the
  // new array therefore has the global index 2 + 2 = 4.
  EXPECT_EQ(p.styleBase(), 2);
  EXPECT_EQ(p.fillCount(), 2);
  EXPECT_EQ(p.lineCount(), 0);
  EXPECT_EQ(p.fill(2)->globalIndex, 4);
  EXPECT_EQ(p.fill(2)->color.red, 2);
  EXPECT_EQ(p.fill1Index(), 2);
  // One edge was drawn before the new styles and one after, so changing the arrays loses neither.
  EXPECT_EQ(r.edges.size(), 2u);
}

TEST(ShapeParser, CountsTheDataCannotBack) {
  // 0xFF with an extended count of 3 reads 255 fill styles, failing at the end.
  std::vector<uint8_t> small = {0xFF, 3, 0, 0x00, 1, 2, 3, 0x00, 4, 5, 6, 0x00, 7, 8, 9};
  ShapeParser a(nullptr, small.data(), 0, int32_t(small.size()), FixedMatrix{});
  EXPECT_EQ(a.readStyles(), 0);
  EXPECT_TRUE(a.reader().hasError());
  // Twelve bytes follow the count. At four bytes for a solid fill, a type and three colours, they
  // hold three fills, so at most a fourth has been started when the data ends.
  EXPECT_LE(a.ownedFillCount(), 4u);
  // 65535 fills claimed by four bytes: nothing near that is allocated.
  std::vector<uint8_t> lying = {0xFF, 0xFF, 0xFF, 0x00};
  ShapeParser b(nullptr, lying.data(), 0, int32_t(lying.size()), FixedMatrix{});
  EXPECT_EQ(b.readStyles(), 0);
  EXPECT_LE(b.ownedFillCount(), 2u);
  // Lines likewise.
  std::vector<uint8_t> lines = {0x00, 0xFF, 0xFF, 0xFF, 20, 0};
  // The first byte says there are no fills, then 65535 lines are claimed with just one width
  // behind them. A line style owns a fill, so the limit on owned fills also bounds the lines that
  // were allocated.
  ShapeParser c(nullptr, lines.data(), 0, int32_t(lines.size()), FixedMatrix{});
  (void)c.readStyles();
  EXPECT_TRUE(c.reader().hasError());
  EXPECT_LE(c.ownedFillCount(), 2u);
}

TEST(ShapeParser, BadStartAbortsTheContent) {
  TestPlayerLink player;
  SwfContent movie(&player);
  uint8_t bytes[4] = {};
  // The start offset 9 lies past the length 4. The constructor itself sets the error and aborts
  // the content, before any read is asked for.
  ShapeParser p(&movie, bytes, 9, 4, FixedMatrix{});
  EXPECT_TRUE(p.reader().hasError());
  EXPECT_TRUE(player.aborted);
}

// Ratios run from 0 to 0x10000, which stands for 1.0. Both ends must return their input exactly,
// and values between them are rounded: half of 0xFF is 127.5 and gives 0x80.
TEST(MorphInterpolation, RoundedByteAndMatrixForms) {
  EXPECT_EQ(interpolateColor(0x000000FF, 0x00000000, 0x8000), 0x00000080u);
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, 0), 0x11223344u);
  EXPECT_EQ(interpolateColor(0x11223344, 0x55667788, 0x10000), 0x55667788u);
  // A quarter of the way from 100 to 300 is 150, and from 0 to 1 it is 0.25, which rounds to 0.
  EXPECT_EQ(interpolateRect(SRECT{0, 100, -100, 0}, SRECT{100, 300, 100, 1}, 0x4000), (SRECT{25, 150, -50, 0}));
  // Far coordinates do not overflow.
  EXPECT_EQ(interpolateValue(-0x7000000, 0x7000000, 0x8000), 0);
  uint16_t a[4] = {0, 100, 65535, 10}, b[4] = {65535, 0, 0, 10}, out[4];
  interpolateWords(a, b, 0x8000, out);
  EXPECT_EQ(out[0], 32768);
  EXPECT_EQ(out[1], 50);
  // The midpoint 32767.5 goes up to 32768 whether the value rises or falls.
  EXPECT_EQ(out[2], 32768);
  EXPECT_EQ(out[3], 10);
  FixedMatrix s{0x10000, 0, 0, 0x10000, 0, 0, MatrixMode::Fixed16};
  FixedMatrix e{0x30000, 0x10000, 0, 0x10000, 100, -100, MatrixMode::Fixed16};
  FixedMatrix fixed = interpolateMatrix(s, e, 0x8000, false);
  // Halfway from 0x10000 to 0x30000 is 0x20000, and from 0 to 0x10000 it is 0x8000. The
  // translation is interpolated in the same way.
  EXPECT_EQ(fixed, (FixedMatrix{0x20000, 0x8000, 0, 0x10000, 50, -50, MatrixMode::Fixed16}));
  // The copies are needed because the floating form changes the matrices it is given. A caller
  // that shares its inputs has to expect the same.
  FixedMatrix fs = s, fe = e;
  FixedMatrix floating = interpolateMatrix(fs, fe, 0x4000, true);
  EXPECT_EQ(floating.mode, MatrixMode::Float);
  EXPECT_FLOAT_EQ(floating.floatA(), 1.5f);
  EXPECT_FLOAT_EQ(floating.floatB(), 0.25f);
  EXPECT_EQ(floating.tx, 25);
  EXPECT_EQ(fs.mode, MatrixMode::Float);  // the inputs are converted in place
}

TEST(ShapeParser, MorphStylesAtARatio) {
  // Every morph style stores a start and an end value. The parser blends them while reading, so a
  // parser object yields the styles of one ratio.
  swf::MorphShape m;
  m.fills.push_back(swf::MorphFillStyle{.startColor = swf::Rgba{200, 0, 0, 255}, .endColor = swf::Rgba{0, 0, 200, 255}});
  m.fills.push_back(swf::MorphFillStyle{.type = 0x10,
                                        .startMatrix = swf::Matrix::translate(0, 0),
                                        .endMatrix = swf::Matrix::translate(400, 0),
                                        .gradient = {{{0, swf::Rgba{0, 0, 0, 255}}, {100, swf::Rgba{0, 0, 0, 127}}}}});
  m.lines.push_back(swf::MorphLineStyle{.startWidth = 20, .endWidth = 60, .startColor = swf::Rgba{0, 0, 0, 255},
                                        .endColor = swf::Rgba{0, 0, 0, 255}});
  // The start edges carry the style selections, and the end edges give just the geometry.
  m.start.moveTo(0, 0).styles(1, {}, 1).lineBy(100, 0);
  m.end.moveTo(0, 0).lineBy(300, 0);
  SwfBuilder swf;
  swf.tags.defineMorphShape(1, m, 1);
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
  const CharacterRecord* r = movie.findCharacter(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, CharacterKind::MorphShape);
  const auto* body = static_cast<const uint8_t*>(r->body);
  // The body begins with a little-endian 32-bit offset to the end edges. It counts from the byte
  // after itself, hence 4 + offset where it is used.
  int32_t offset = body[0] | body[1] << 8 | body[2] << 16 | body[3] << 24;
  struct Row {
    int32_t ratio;
    uint16_t red, blue, width;
    int32_t gradientTx;
    uint8_t gradientRatio;
  };
  for (Row row : {Row{0, 200, 0, 20, 0, 0}, Row{0x8000, 100, 100, 40, 200, 50}, Row{0x10000, 0, 200, 60, 400, 100}}) {
    // Reading starts at 4, behind the offset field, and each ratio gets a fresh parser. The ratio
    // must be set before readMorphStyles, which blends as it goes.
    ShapeParser p(&movie, body, 4, r->bodyLength, FixedMatrix{});
    p.ratio = row.ratio;
    p.withAlpha = true;
    ASSERT_EQ(p.readMorphStyles(4 + offset), 1) << row.ratio;
    ASSERT_FALSE(p.reader().hasError());
    // At 0x8000, halfway, red falls from 200 to 100 while blue rises to 100, the width is (20 +
    // 60) / 2 = 40 and the gradient has moved by 200.
    EXPECT_EQ(p.fill(1)->color.red, row.red) << row.ratio;
    EXPECT_EQ(p.fill(1)->color.blue, row.blue) << row.ratio;
    EXPECT_EQ(p.fill(2)->matrix.tx, row.gradientTx) << row.ratio;
    EXPECT_EQ(p.fill(2)->ratios[0], row.gradientRatio) << row.ratio;
    // This holds at ratio 0 too, where the blended alpha is still 255: one end with alpha is
    // enough to mark the gradient transparent.
    EXPECT_TRUE(p.fill(2)->transparent);
    EXPECT_EQ(p.line(1)->width, row.width) << row.ratio;
    // The index widths that open the start edges are read along with the styles, so the records
    // can follow directly. Two fills need 2 bits and one line needs 1.
    EXPECT_EQ(p.numFillBits(), 2u);
    EXPECT_EQ(p.numLineBits(), 1u);
  }
  // Styles must start before the end edges.
  ShapeParser cut(&movie, body, 4, r->bodyLength, FixedMatrix{});
  // An end at 5 leaves one byte for the styles. The reader has to stop there instead of taking the
  // edges for styles.
  EXPECT_EQ(cut.readMorphStyles(5), 0);
  EXPECT_TRUE(cut.reader().hasError());
}

}  // namespace
}  // namespace qz
