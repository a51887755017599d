// Shape definitions written by the project's SWF writer, read by the GPU
// import into meshes, paints and morph recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "display/swf/GpuShapeImport.h"
#include "display/swf/SwfContent.h"
#include "render/gl/mesh/Paint.h"
#include "support/swf/SwfBuilder.h"
#include "swf/SwfWriter.h"

namespace qz::gpuimporttest {

using gl::ShapeMesh;

// Turns shapes built in memory into the bytes of a shape definition, reads them back with the GPU
// import and checks the meshes, paints, strokes and morph recordings that come out. Plain shapes
// pass through shapeBytes and importBytes; morph shapes pass through morphBody and a recorder,
// which keeps both ends of the shape until a mesh for some ratio is asked for. The version used to
// write a shape must also be used to import it, because it decides whether colours carry alpha and
// how line styles are laid out.
std::vector<uint8_t> shapeBytes(const swf::Shape& shape, int version) {
  swf::ByteWriter w;
  swf::writeShapeWithStyle(w, shape, version);
  return w.data();
}

// Keeps the import's input, builder and result together. Members are destroyed in reverse order,
// so the list goes first, then the builder that was used to make it, then the bytes.
struct Imported {
  std::vector<uint8_t> bytes;
  gl::ShapeBuilder builder;
  std::unique_ptr<gl::ShapeRenderList> list;
};

// The result lives on the heap so that the builder keeps its address when the function returns. A
// definition that cannot be read leaves the list null, and the caller has to check for that.
std::unique_ptr<Imported> importBytes(std::vector<uint8_t> bytes, int version = 3) {
  auto out = std::make_unique<Imported>();
  // The bytes move to their final place before the reader is attached, since the reader works on a
  // pointer to them.
  out->bytes = std::move(bytes);
  ShapeParseContext c;
  c.reader.attach(out->bytes.data(), 0, int32_t(out->bytes.size()));
  c.withAlpha = version >= 3;
  ShapeImport im;
  out->list = importShapeToGpu(im, &out->builder, c, version == 4, false);
  return out;
}

// A closed path from (0, 0) over (400, 0) and (0, 400) back to the start. The fill number counts
// from 1, and the styles themselves are left for the caller to add.
swf::Shape triangle(uint32_t fill) {
  swf::Shape s;
  s.moveTo(0, 0).styles({}, fill, {}).lineBy(400, 0).lineBy(-400, 400).lineBy(0, -400);
  return s;
}

TEST(GpuShapeImport, ARectangleBecomesOneMeshWithItsPaint) {
  auto r = importBytes(shapeBytes(swf::Shape::rectangle(20, 40, 400, 200, {255, 0, 0, 128}), 3));
  ASSERT_NE(r->list, nullptr);
  ASSERT_EQ(r->list->meshCount(), 1u);
  const ShapeMesh& m = *r->list->mesh(0);
  EXPECT_EQ(m.edges.size(), 4u);
  ASSERT_EQ(m.fillRecords.size(), 1u);
  EXPECT_EQ(m.fillRecords[0]->evenOdd, 1) << "shapes fill even-odd unless they ask for non-zero";
  // Slot 0 stands for no fill, so one style gives two slots and the first style is found at index
  // 1.
  ASSERT_EQ(m.fillSlotCount(), 2u);
  auto* paint = dynamic_cast<gl::SolidPaint*>(m.fillPaints[1]);
  ASSERT_NE(paint, nullptr);
  // Colours are packed with alpha in the top byte, then red, green and blue: alpha 128 becomes
  // 0x80.
  EXPECT_EQ(paint->colour, 0x80ff0000u);
  EXPECT_EQ(paint->translucent, 1);
  EXPECT_GT(r->list->size, 0u);
}

TEST(GpuShapeImport, ZeroStyleBitsGiveMovesButNoEdges) {
  // With no styles in the tables, the style numbers in the records take zero bits. The import must
  // still read the records in step and answer with an empty mesh, not with null.
  swf::Shape s;
  s.moveTo(100, 100).lineBy(400, 0).lineBy(0, 400);
  auto r = importBytes(shapeBytes(s, 1), 1);
  ASSERT_NE(r->list, nullptr);
  EXPECT_TRUE(r->list->mesh(0)->isEmpty());
}

TEST(GpuShapeImport, NewStylesEndThePartAndDropTheirMoveAndIndices) {
  swf::Shape s = triangle(1);
  s.fills.push_back(swf::FillStyle::solid({255, 0, 0, 255}));
  // One record carries a move, a fill choice and new style tables at once. The new tables start a
  // second part, and the move and the fill number in the same record do not carry over into it.
  swf::ShapeRecord change;
  change.moveTo = std::make_pair(1000, 1000);
  change.fill1 = 1;
  change.newStyles = true;
  change.fills = {swf::FillStyle::solid({0, 0, 255, 255})};
  s.records.push_back(change);
  s.lineBy(200, 0).lineBy(0, 200);
  auto r = importBytes(shapeBytes(s, 3));
  ASSERT_NE(r->list, nullptr);
  ASSERT_EQ(r->list->meshCount(), 2u);
  const ShapeMesh& second = *r->list->mesh(1);
  EXPECT_TRUE(second.fillRecords.empty()) << "no fill selected in the new part";
  ASSERT_FALSE(second.edges.empty());
  EXPECT_EQ(second.edges[0].x0, 0);
  EXPECT_EQ(second.edges[0].y0, 0) << "the pen starts again at the origin";
  // The new part numbers its styles from 1 again, so slot 1 is blue here and not the red of the
  // first part.
  auto* blue = dynamic_cast<gl::SolidPaint*>(second.fillPaints.at(1));
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->colour, 0xff0000ffu);
}

TEST(GpuShapeImport, AnEscapedCountReadsAllItsStyles) {
  swf::Shape s = triangle(257);
  for (int i = 0; i < 257; ++i) s.fills.push_back(swf::FillStyle::solid({uint8_t(i), 0, 0, 255}));
  std::vector<uint8_t> bytes = shapeBytes(s, 3);
  // A count byte of 0xFF says that the real count follows in 16 bits; 257 is 0x0101, which gives
  // the two bytes checked next.
  ASSERT_EQ(bytes[0], 0xFF);
  ASSERT_EQ(bytes[1], 0x01);
  ASSERT_EQ(bytes[2], 0x01);
  auto r = importBytes(bytes);
  ASSERT_NE(r->list, nullptr);
  const ShapeMesh& m = *r->list->mesh(0);
  // 257 styles and the empty slot 0.
  EXPECT_EQ(m.fillSlotCount(), 258u);
  ASSERT_EQ(m.fillRecords.size(), 1u);
  EXPECT_EQ(m.fillRecords[0]->styleIndex, 257);
}

// One gradient as written and as it should be stored. The spread is renumbered on the way: 1 is
// stored as 2, 2 as 1, and the reserved 3 as 0. The focal point is written in 8.8 fixed point.
struct GradientCase {
  const char* name;
  uint8_t type;
  uint8_t spread;  // as written
  int16_t focal;
  int32_t storedSpread;
  float focalRatio;
};

class GpuShapeGradients : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GpuShapeGradients, KeepKindSpreadStopsAndFocus) {
  const GradientCase& g = GetParam();
  swf::FillStyle f;
  f.type = g.type;
  f.spread = g.spread;
  f.focal = g.focal;
  // Fifteen stops are the most that the four-bit count can express. Their ratios rise by 17, so
  // the last one is 14 * 17 = 238.
  for (int i = 0; i < 15; ++i) f.gradient.push_back({uint8_t(i * 17), {uint8_t(i * 16), 0, 255, 255}});
  swf::Shape s = triangle(1);
  s.fills.push_back(f);
  auto r = importBytes(shapeBytes(s, 3));
  ASSERT_NE(r->list, nullptr);
  auto* paint = dynamic_cast<gl::GradientPaint*>(r->list->mesh(0)->fillPaints.at(1));
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->gradientKind, g.type == 0x10 ? 0 : g.type == 0x12 ? 1 : 2);
  EXPECT_EQ(paint->spread, g.storedSpread);
  EXPECT_EQ(paint->stopCount, 15u);
  EXPECT_EQ(paint->ratios[14], 238);
  EXPECT_FLOAT_EQ(paint->focalRatio, g.focalRatio);
}

// A focal point of 0x0100 means 1.0 but is stored as 0.9765625, which is 250/256, so the focus
// stays inside the circle's edge. The half, 0x0080, comes back as 32768/65535, just above 0.5. The
// names become parts of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fills, GpuShapeGradients,
                         ::testing::Values(GradientCase{"reflect", 0x10, 1, 0, 2, 0.0f},
                                           GradientCase{"repeat", 0x12, 2, 0, 1, 0.0f},
                                           GradientCase{"reserved", 0x12, 3, 0, 0, 0.0f},
                                           GradientCase{"focalOne", 0x13, 0, 0x0100, 0, 0.9765625f},
                                           GradientCase{"focalHalf", 0x13, 0, 0x0080, 0, float(128 * 256 / 65535.0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GpuShapeImport, LineStyle2KeepsCapsJoinsAndAFilledStroke) {
  swf::Shape s;
  swf::LineStyle l;
  l.width = 60;
  // Square start cap, miter join, a fill, no vertical scaling (first byte);
  // butt end cap (second byte).
  l.flags = uint16_t(0x0100 | 2 << 6 | 2 << 4 | 0x08 | 0x02);
  // The limit is 8.8 fixed point: 0x0280 is 640, and 640/256 is 2.5.
  l.miterLimit = 0x0280;
  l.fill = swf::FillStyle::solid({0, 255, 0, 255});
  s.lines.push_back(l);
  s.moveTo(0, 0).styles({}, {}, 1).lineBy(400, 0).lineBy(0, 400);
  auto r = importBytes(shapeBytes(s, 4), 4);
  ASSERT_NE(r->list, nullptr);
  const ShapeMesh& m = *r->list->mesh(0);
  ASSERT_EQ(m.lineSlotCount(), 2u);
  const gl::StrokeStyle* st = m.strokeStyles[1];
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->width, 60.0f);
  EXPECT_EQ(st->startCap, gl::kCapSquare);
  EXPECT_EQ(st->join, gl::kJoinMiter);
  EXPECT_EQ(st->endCap, gl::kCapNone);
  EXPECT_EQ(st->scaleFlags, 2);
  EXPECT_FLOAT_EQ(st->miterLimit, 2.5f);
  // The stroke takes its colour from the line's fill style, because the fill flag is set.
  auto* ink = dynamic_cast<gl::SolidPaint*>(st->paint);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(ink->colour, 0xff00ff00u);
  EXPECT_TRUE(m.hasStrokes());
}

TEST(GpuShapeImport, BadDefinitionsAnswerNull) {
  // An unknown fill type.
  swf::Shape ok = triangle(1);
  ok.fills.push_back(swf::FillStyle::solid({1, 2, 3, 255}));
  std::vector<uint8_t> good = shapeBytes(ok, 3);
  std::vector<uint8_t> bad = good;
  // Byte 0 is the number of fill styles and byte 1 the type of the first one. The untouched copy
  // is imported as well, to show that this byte alone makes the difference.
  bad[1] = 0x20;
  EXPECT_NE(importBytes(good)->list, nullptr);
  EXPECT_EQ(importBytes(bad)->list, nullptr);
  // Every truncation of a good definition.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    // Even a definition that lacks only its last byte is refused whole; no partly read shape comes
    // back.
    EXPECT_EQ(importBytes(cut)->list, nullptr) << "cut at " << n;
  }
}

TEST(GpuShapeImport, AMissingBitmapPaintsRed) {
  // importBytes sets no movie in the context, so the bitmap's id cannot be resolved. The import
  // still succeeds and puts opaque red in the bitmap's place.
  swf::FillStyle f;
  f.type = 0x41;
  f.bitmapId = 7;
  swf::Shape s = triangle(1);
  s.fills.push_back(f);
  auto r = importBytes(shapeBytes(s, 3));
  ASSERT_NE(r->list, nullptr);
  auto* paint = dynamic_cast<gl::SolidPaint*>(r->list->mesh(0)->fillPaints.at(1));
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->colour, 0xffff0000u);
}

TEST(GpuShapeImport, GlyphsFillNonZeroWithoutPaint) {
  swf::ByteWriter w;
  swf::Shape s = triangle(1);
  swf::writeGlyphShape(w, s);
  std::vector<uint8_t> bytes = w.data();
  ShapeParseContext c;
  c.reader.attach(bytes.data(), 0, int32_t(bytes.size()));
  ShapeImport im;
  gl::ShapeBuilder b;
  auto mesh = importGlyphShape(im, &b, c);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->fillRecords.size(), 1u);
  EXPECT_EQ(mesh->fillRecords[0]->evenOdd, 0);
  // A glyph definition has no style tables. The edges still select fill 1, so slot 1 exists but
  // holds no paint.
  EXPECT_EQ(mesh->fillPaints.at(1), nullptr);
}

// The body of a DefineMorphShape tag after its id and two bounds (the records' extents unless given).
std::vector<uint8_t> morphBody(const swf::MorphShape& shape, std::optional<swf::Rect> bounds = std::nullopt) {
  swf::TagStream t;
  t.defineMorphShape(1, shape, 1, bounds, bounds);
  std::vector<uint8_t> tag = t.bytes();
  SwfReader r;
  r.attach(tag.data(), 0, int32_t(tag.size()));
  // This check also does the reading: it moves the reader into the tag and sets the end used
  // below, so it cannot be left out.
  EXPECT_EQ(r.readTagHeader(int32_t(tag.size())), 46);
  r.readU16();
  SRECT b;
  // Bounds are packed in bits and have no fixed length, so both are read just to find where the
  // rest begins.
  r.readRect(&b);
  r.readRect(&b);
  return std::vector<uint8_t>(tag.begin() + r.position(), tag.begin() + r.end());
}

TEST(GpuShapeImport, AStraightEdgeMorphingIntoACurveIsRecordedAsACurvePair) {
  swf::MorphShape m;
  swf::MorphFillStyle f;
  f.startColor = {255, 0, 0, 255};
  f.endColor = {0, 0, 255, 255};
  m.fills.push_back(f);
  m.start.moveTo(0, 0).styles({}, 1, {}).lineBy(400, 0).lineBy(-400, 400).lineBy(0, -400);
  // The curve's second pair of numbers counts from its control point: (200, -200) and then (200,
  // 200) ends at (400, 0), the same corner the straight start edge reaches. The end shape selects
  // no styles, as those come from the start shape.
  m.end.moveTo(0, 0).curveBy(200, -200, 200, 200).lineBy(-400, 400).lineBy(0, -400);
  std::vector<uint8_t> bytes = morphBody(m);
  ShapeParseContext c;
  c.reader.attach(bytes.data(), 0, int32_t(bytes.size()));
  c.withAlpha = true;
  ShapeImport im;
  gl::ShapeBuilder b;
  gl::MorphShapeRecorder rec(&b);
  auto list = importMorphShapeToGpu(im, &rec, c, false, false);
  ASSERT_NE(list, nullptr);
  gl::MorphShapeSource& src = *list->source;
  // move (origin), fill 1, move, curve, line, line.
  ASSERT_GE(src.commands.size(), 4u);
  // Walks the command bytes to find where the first curve's numbers begin. The index is kept plus
  // one, so that 0 can mean that no curve was found.
  size_t curve = 0, coord = 0;
  for (size_t i = 0; i < src.commands.size(); ++i) {
    uint8_t code = src.commands[i];
    if (code == gl::MorphShapeSource::kCurve) {
      curve = coord + 1;
      break;
    }
    // A move or a line takes four coordinates, x and y for the start shape and then for the end
    // shape. Two moves come before the curve, so its numbers begin at index 8.
    if (code <= gl::MorphShapeSource::kLine) coord += 4;
    // Fill commands carry their style number in the bytes after them, one byte in the short form
    // and four in the long. These are stepped over so they are not taken for commands.
    if (code >= gl::MorphShapeSource::kFill0Short) i += code >= gl::MorphShapeSource::kFill0Long ? 4 : 1;
  }
  ASSERT_NE(curve, 0u) << "the first edge pair is a curve";
  // A curve pair holds eight numbers: control and anchor of the start shape, then control and
  // anchor of the end shape.
  const int32_t* v = &src.coordinates[curve - 1];
  EXPECT_EQ(v[0], 200);  // the straight start edge's midpoint
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 400);
  EXPECT_EQ(v[4], 200);  // the end curve's own control
  EXPECT_EQ(v[5], -200);
  EXPECT_EQ(v[6], 400);
  EXPECT_EQ(v[7], 0);
  ShapeMesh* half = src.meshFor(0.5f);
  ASSERT_NE(half, nullptr);
  EXPECT_FALSE(half->isEmpty());
  auto* paint = dynamic_cast<gl::MorphSolidPaint*>(half->fillPaints.at(1));
  ASSERT_NE(paint, nullptr);
  // The ratio 0.5 is 32768 in 65536ths.
  EXPECT_EQ(paint->colour, gl::lerpColor(0xffff0000u, 0xff0000ffu, 32768));
}

// Morph fill styles: a bitmap's end matrix (ignored by content of version 7
// and lower), a missing bitmap painted blue, and the spread of the stop
// byte's top bits (both set reads as reflect).
TEST(GpuShapeImport, MorphFillsKeepBitmapMatricesSpreadsAndPaintMissingBitmapsBlue) {
  test::SwfBuilder swf;
  swf.tags.defineBitsLossless(5, 1, 1, {0xFF00FF}, false);
  test::TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  // The movie has to be played before the import, because only a processed tag makes bitmap 5
  // known to it.
  ASSERT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);

  swf::MorphShape m;
  auto bitmapFill = [](uint16_t id) {
    swf::MorphFillStyle f;
    f.type = 0x41;
    f.bitmapId = id;
    f.startMatrix = swf::Matrix::translate(30, 40);
    f.endMatrix = swf::Matrix::translate(500, 600);
    return f;
  };
  m.fills.push_back(bitmapFill(5));
  m.fills.push_back(bitmapFill(99));
  for (uint8_t spread : {1, 2, 3}) {
    swf::MorphFillStyle g;
    g.type = 0x10;
    g.spread = spread;
    g.gradient = {{{0, {255, 0, 0, 255}}, {0, {0, 0, 255, 255}}}, {{255, {0, 255, 0, 255}}, {255, {0, 0, 0, 255}}}};
    m.fills.push_back(g);
  }
  m.start.moveTo(0, 0).styles({}, 1, {}).lineBy(400, 0).lineBy(-400, 400).lineBy(0, -400);
  m.end.moveTo(0, 0).lineBy(400, 0).lineBy(-400, 400).lineBy(0, -400);
  std::vector<uint8_t> bytes = morphBody(m);

  for (int32_t version : {7, 8}) {
    SCOPED_TRACE(version);
    ShapeParseContext c;
    c.reader.attach(bytes.data(), 0, int32_t(bytes.size()));
    c.movie = &movie;
    c.withAlpha = true;
    // The bytes are the same in both rounds; only this version decides whether the end matrix
    // counts.
    c.swfVersion = version;
    ShapeImport im;
    gl::ShapeBuilder b;
    gl::MorphShapeRecorder rec(&b);
    auto list = importMorphShapeToGpu(im, &rec, c, false, false);
    ASSERT_NE(list, nullptr);
    const std::vector<gl::Paint*>& paints = list->source->paints;
    // The empty slot 0, two bitmap fills and three gradients.
    ASSERT_EQ(paints.size(), 6u);
    auto* bitmap = dynamic_cast<gl::MorphBitmapPaint*>(paints[1]);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->startMatrix.v[4], 30);
    EXPECT_EQ(bitmap->endMatrix.v[4], version <= 7 ? 30 : 500);
    EXPECT_EQ(bitmap->endMatrix.v[5], version <= 7 ? 40 : 600);
    // At ratio 1 the paint shows its end matrix. For version 7 that equals the start matrix, so
    // the bitmap does not move during the morph.
    bitmap->setRatio(1.0f);
    EXPECT_FLOAT_EQ(bitmap->matrix.tx, version <= 7 ? 30.0f : 500.0f);
    auto* missing = dynamic_cast<gl::MorphSolidPaint*>(paints[2]);
    ASSERT_NE(missing, nullptr);
    // Both ends are the same blue, so the replacement keeps its colour at every ratio. Plain
    // shapes use red for a missing bitmap.
    EXPECT_EQ(missing->startColour, 0xff0000ffu);
    EXPECT_EQ(missing->endColour, 0xff0000ffu);
    const int32_t spreads[] = {2, 1, 2};  // reflect, repeat, reflect
    for (int i = 0; i < 3; ++i) {
      auto* g = dynamic_cast<gl::MorphGradientPaint*>(paints[3 + i]);
      ASSERT_NE(g, nullptr) << i;
      EXPECT_EQ(g->spread, spreads[i]) << "stop byte top bits " << i + 1;
      EXPECT_EQ(g->morphStopCount, 2u);
    }
  }
}

// Edges of hostile records may run the pen past 32 bits: the coordinates wrap, as the CPU shape parser reads
// them, and a straight morph edge's midpoint is taken without overflow.
TEST(GpuShapeImport, EdgesRunningThePenPast32BitsWrap) {
  constexpr int32_t kFar = (1 << 30) - 1;
  swf::Shape s;
  s.moveTo(kFar, 0);
  // After 16384 edges the pen is at 2147467263, still 16384 below the largest 32-bit value; the
  // last edge carries it over, and the curve then starts from the wrapped position.
  for (int i = 0; i < 16385; ++i) s.lineBy(65535, 0);  // past 2^31 after 16384 of them
  s.curveBy(65535, 65535, 65535, 65535);
  auto r = importBytes(shapeBytes(s, 3));
  EXPECT_NE(r->list, nullptr);

  swf::MorphShape m;
  swf::MorphFillStyle f;
  f.startColor = f.endColor = {255, 0, 0, 255};
  m.fills.push_back(f);
  m.start.moveTo(kFar, kFar).styles({}, 1, {}).lineBy(65535, 0).lineBy(0, 65535);
  m.end.moveTo(kFar, kFar).curveBy(65535, 0, 65535, 0).lineBy(0, 65535);
  std::vector<uint8_t> bytes = morphBody(m, swf::Rect{});  // the extents would not fit a bounds record
  ShapeParseContext c;
  c.reader.attach(bytes.data(), 0, int32_t(bytes.size()));
  c.withAlpha = true;
  ShapeImport im;
  gl::ShapeBuilder b;
  gl::MorphShapeRecorder rec(&b);
  auto list = importMorphShapeToGpu(im, &rec, c, false, false);
  ASSERT_NE(list, nullptr);
  const std::vector<int32_t>& v = list->source->coordinates;
  // Half of 65535 rounds down to 32767. Adding the edge's two ends before halving would give
  // 2147549181, which does not fit in 32 bits.
  EXPECT_NE(std::find(v.begin(), v.end(), kFar + 32767), v.end()) << "the straight start edge's midpoint";
  // The curve's two steps of 65535 add up to 131070.
  EXPECT_NE(std::find(v.begin(), v.end(), kFar + 131070), v.end()) << "the end curve's anchor";
}

}  // namespace qz::gpuimporttest
