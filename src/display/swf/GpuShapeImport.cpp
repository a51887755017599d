/*
 * Turns shape, glyph and morph shape records into the meshes and render lists the GPU renderer
 * draws. A plain shape is read in parts: style arrays first, then edge records up to the end or to
 * new styles, with one mesh for each part. Glyphs use the same record reader without style arrays,
 * while a morph shape walks its start and end edges with two readers in step. The styles wait in
 * the ShapeImport until the finished mesh or morph source takes ownership of them. All readers
 * work on one forward stream, so every field must be consumed even when its value is not used.
 */
#include "display/swf/GpuShapeImport.h"

#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "render/gl/mesh/Paint.h"

namespace qz {

using gl::Paint;
using gl::StrokeStyle;

namespace {

constexpr uint32_t kMissingStaticBitmap = 0xffff0000u;  // opaque red
constexpr uint32_t kMissingMorphBitmap = 0xff0000ffu;   // opaque blue

// Wrapping addition, as the CPU shape parser's: edges of hostile records may run the pen past 32 bits.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// The sum is made in 64 bits so it cannot overflow. The shift rounds down: 3 and 6 give 4, -3 and
// 0 give -2.
int32_t midpoint(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) >> 1); }

// A style array's count: a byte, 0xFF escaping to a 16-bit count (in every
// shape version).
uint32_t readStyleCount(SwfReader& r) {
  // The bytes FF 2C 01 mean 300 styles.
  uint32_t n = r.readU8();
  if (n == 0xFF) n = r.readU16();
  return n;
}

void readFixedMatrix(SwfReader& r, int32_t out[6]) {
  FixedMatrix m;
  r.readMatrix(&m);
  gl::copyAsFixed(out, m);
}

// The bitmap record behind `id`, decoded, or null when it is missing, not
// a bitmap or holds no pixels.
const BitmapCharacter* bitmapFor(ShapeParseContext& c, uint16_t id, bool& hasAlpha) {
  CharacterRecord* rec = c.movie ? c.movie->findCharacter(id) : nullptr;
  if (!rec || rec->kind != CharacterKind::Bitmap) return nullptr;
  // The pixels are held only to find out whether they decode and have alpha; the hold ends on
  // return. The caller's hasAlpha is untouched when the answer is null.
  std::shared_ptr<const BitmapPixels> pixels = holdBitmapPixels(rec);
  if (!pixels) return nullptr;
  hasAlpha = pixels->hasAlpha;
  return bitmapCharacterOf(rec);
}

std::unique_ptr<Paint> readGradientFill(ShapeParseContext& c, uint8_t type) {
  SwfReader& r = c.reader;
  // Types 0x10, 0x12 and 0x13 (linear, radial, focal) become 0, 1 and 2.
  auto g = std::make_unique<gl::GradientPaint>(type == 0x10 ? 0 : type == 0x12 ? 1 : 2);
  int32_t m[6];
  readFixedMatrix(r, m);
  g->setMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
  // The byte packs spread (2 bits), interpolation (2 bits) and stop count (4 bits). 0x53 means
  // spread 1, interpolation 1 and three stops. Four bits give at most 15 stops, which fit the
  // arrays of 16.
  const uint8_t head = r.readU8();
  const uint32_t count = head & 0x0f;
  uint32_t colours[16];
  uint8_t ratios[16];
  for (uint32_t i = 0; i < count; ++i) {
    ratios[i] = r.readU8();
    colours[i] = r.readColor(c.withAlpha);
  }
  g->setStops(count, colours, ratios);
  const int32_t spread = head >> 6;
  // The paint numbers spreads 1 and 2 the other way round from the tag. The unassigned value 3
  // becomes 0.
  g->setSpread(spread == 1 ? 2 : spread == 2 ? 1 : 0);
  g->setLinearRgb(((head >> 4) & 3) == 1 ? 1 : 0);
  // Only a focal gradient has this field, and reading it for another type would shift every later
  // style. It is an 8.8 fixed-point value: 128 gives 32768 / 65535, about 0.5.
  if (type == 0x13) {
    const int16_t focal = r.readS16();
    g->setFocalRatio(r.hasError() ? 0.0f : float(double(int32_t(focal) * 256) / 65535.0));
  }
  return g;
}

// Returns null for an unknown type: its length is not known, so nothing after it could be read.
// Truncated data may still give a paint, so callers must check the reader's error as well.
std::unique_ptr<Paint> readFillStyle(ShapeParseContext& c) {
  SwfReader& r = c.reader;
  const uint8_t type = r.readU8();
  if (type == 0x00) {
    auto s = std::make_unique<gl::SolidPaint>();
    s->setColor(r.readColor(c.withAlpha));
    return s;
  }
  if (type == 0x10 || type == 0x12 || type == 0x13) return readGradientFill(c, type);
  if (type >= 0x40 && type <= 0x43) {
    const uint16_t id = r.readU16();
    int32_t m[6];
    readFixedMatrix(r, m);
    bool hasAlpha = false;
    const BitmapCharacter* bitmap = bitmapFor(c, id, hasAlpha);
    // The id and matrix are already consumed, so a missing bitmap costs only its own fill, which
    // turns solid red, and the styles after it still read correctly.
    if (!bitmap) {
      auto s = std::make_unique<gl::SolidPaint>();
      s->setColor(kMissingStaticBitmap);
      return s;
    }
    auto b = std::make_unique<gl::BitmapPaint>();
    b->bitmap = bitmap;
    b->translucent = hasAlpha ? 1 : 0;
    b->setMatrixFixed(m);
    // Types 0x40 and 0x42 repeat, 0x41 and 0x43 clip; 0x40 and 0x41 are smoothed, the other two
    // only when the context forces it.
    b->repeat = (type == 0x40 || type == 0x42) ? 1 : 0;
    b->smooth = (type == 0x40 || type == 0x41 || c.forceSmoothing) ? 1 : 0;
    return b;
  }
  return nullptr;
}

// The two LINESTYLE2 flag bytes and the miter factor.
void readLineStyle2Flags(SwfReader& r, StrokeStyle& s, bool& hasFill, bool keepScaleFlags) {
  const uint8_t first = r.readU8(), second = r.readU8();
  // A first byte of 0x68 means start cap 1, join 2 and a fill in place of a colour.
  s.startCap = first >> 6;
  s.join = (first >> 4) & 3;
  hasFill = (first & 0x08) != 0;
  if (keepScaleFlags) s.scaleFlags = first & 0x06;
  s.endCap = second & 3;
  // The miter factor is in the stream only for miter joins, so the join must be decoded before
  // this line.
  s.setMiterLimit(s.join == gl::kJoinMiter ? int32_t(r.readU16()) : 0);
}

std::unique_ptr<StrokeStyle> readLineStyle(ShapeParseContext& c, bool isLineStyle2) {
  SwfReader& r = c.reader;
  auto s = std::make_unique<StrokeStyle>();
  s->setWidth(r.readU16());
  bool hasFill = false;
  if (isLineStyle2) readLineStyle2Flags(r, *s, hasFill, true);
  // A line style holds either a fill style or a colour, never both. The older line style has no
  // flags and so always takes the colour.
  if (hasFill) {
    std::unique_ptr<Paint> fill = readFillStyle(c);
    if (!fill) return nullptr;
    s->setPaint(fill.release());
  } else {
    auto solid = new gl::SolidPaint();
    solid->setColor(r.readColor(c.withAlpha));
    s->setPaint(solid);
  }
  return s;
}

// Each part of a shape brings complete new style arrays and its indices start again at 1, so the
// former styles are cleared. A count may claim 65535 entries, but the error check after each one
// stops the loop when the data runs out.
bool readStyles(ShapeImport& im, ShapeParseContext& c, bool isLineStyle2) {
  im.fills.clear();
  im.lines.clear();
  const uint32_t fillCount = readStyleCount(c.reader);
  for (uint32_t i = 0; i < fillCount; ++i) {
    auto f = readFillStyle(c);
    if (!f || c.reader.hasError()) return false;
    im.fills.push_back(std::move(f));
  }
  const uint32_t lineCount = readStyleCount(c.reader);
  for (uint32_t i = 0; i < lineCount; ++i) {
    auto l = readLineStyle(c, isLineStyle2);
    if (!l || c.reader.hasError()) return false;
    im.lines.push_back(std::move(l));
  }
  return true;
}

// One part's records into the builder; its mesh (null without a builder).
std::unique_ptr<gl::ShapeMesh> readShapeRecords(ShapeImport& im, gl::ShapeBuilder& sink, SwfReader& r,
                                                bool wideCoordinates, uint32_t fillCount, uint32_t lineCount,
                                                bool& endReached) {
  sink.setWideCoordinates(wideCoordinates);
  r.alignToByte();
  const uint32_t b = r.readU8();
  // Widths in bits of the style indices in this part's records: 0x21 means two bits for a fill
  // index and one for a line index.
  const int fillBits = int(b >> 4), lineBits = int(b & 0x0f);
  sink.begin(fillCount, lineCount);
  sink.moveTo(0, 0);
  int32_t x = 0, y = 0;
  while (!r.hasError()) {
    // Takes the type bit and the next five bits together. For an edge these are the straight flag
    // and the coordinate width less 2: 0x35 is a straight edge with 7-bit deltas. For a style
    // change they are its five flags.
    const uint32_t kind = r.readUBits(6);
    if (kind >= 32) {
      const int n = int(kind & 0x0f) + 2;
      if ((kind & 0x10) == 0) {
        // The control point is relative to the pen and the anchor relative to the control point.
        const int32_t cdx = r.readSBits(n), cdy = r.readSBits(n), adx = r.readSBits(n), ady = r.readSBits(n);
        const int32_t cx = wrapAdd(x, cdx), cy = wrapAdd(y, cdy);
        x = wrapAdd(cx, adx), y = wrapAdd(cy, ady);
        // When both index widths are zero no style can be selected, so edges only move the pen and
        // nothing is sent to the builder.
        if (b != 0) sink.curveTo(cx, cy, x, y);
      } else {
        if (r.readBit()) {
          x = wrapAdd(x, r.readSBits(n));
          y = wrapAdd(y, r.readSBits(n));
        } else if (r.readBit()) {
          y = wrapAdd(y, r.readSBits(n));
        } else {
          x = wrapAdd(x, r.readSBits(n));
        }
        if (b != 0) sink.lineTo(x, y);
      }
      continue;
    }
    if (kind == 0) {
      r.returnUnusedBitBytes();
      endReached = true;
      return sink.finish();
    }
    // A move is absolute, not relative to the pen. It is held back here with the style indices
    // until the new styles flag has been tested.
    int32_t mx = x, my = y;
    if (kind & 1) {
      const int m = int(r.readUBits(5));
      mx = r.readSBits(m);
      my = r.readSBits(m);
    }
    // The fields must be read in this order. Index 0 means no fill or no line.
    const int32_t fill0 = (kind & 2) ? int32_t(r.readBitField(fillBits)) : 0;
    const int32_t fill1 = (kind & 4) ? int32_t(r.readBitField(fillBits)) : 0;
    const int32_t line = (kind & 8) ? int32_t(r.readBitField(lineBits)) : 0;
    // New styles end the part; this record's move and indices are dropped.
    if (kind & 0x10) break;
    if (kind & 2) sink.setFill0(fill0, im.fillFlag != 0);
    if (kind & 4) sink.setFill1(fill1, im.fillFlag != 0);
    if (kind & 8) sink.setLine(line);
    if (kind & 1) {
      x = mx, y = my;
      sink.moveTo(x, y);
    }
  }
  // Gives back the bytes the bit reader took but did not use, since the next style arrays are read
  // from here byte by byte.
  r.returnUnusedBitBytes();
  // Leaving on an error also counts as the end, so that no further part is looked for; the callers
  // see the error and discard the mesh.
  endReached = r.hasError();
  return sink.finish();
}

// Morph styles.

std::unique_ptr<Paint> readMorphFillStyle(ShapeParseContext& c) {
  SwfReader& r = c.reader;
  const uint8_t type = r.readU8();
  if (type == 0x00) {
    auto s = std::make_unique<gl::MorphSolidPaint>();
    // Morph colours always have alpha, whatever the context says for plain shapes.
    s->startColour = r.readColor(true);
    s->endColour = r.readColor(true);
    return s;
  }
  if (type == 0x10 || type == 0x12) {
    auto g = std::make_unique<gl::MorphGradientPaint>(type == 0x10 ? 0 : 1);
    readFixedMatrix(r, g->startMatrix.v);
    readFixedMatrix(r, g->endMatrix.v);
    const uint8_t head = r.readU8();
    // The caller sees the error and drops this paint; returning here only avoids reading stops
    // from a stream that has ended.
    if (r.hasError()) return g;
    const uint32_t count = head & 0x0f;
    uint32_t sc[16], ec[16];
    uint8_t sr[16], er[16];
    for (uint32_t i = 0; i < count; ++i) {
      // Each stop gives its start ratio and colour and then its end ratio and colour, so the four
      // arrays fill side by side.
      sr[i] = r.readU8();
      sc[i] = r.readColor(true);
      er[i] = r.readU8();
      ec[i] = r.readColor(true);
    }
    g->setMorphStops(count, sc, sr, ec, er);
    // The same renumbering as for plain gradients, except that with both bits set 0x40 wins and
    // gives 2.
    g->setSpread((head & 0x40) ? 2 : (head & 0x80) ? 1 : 0);
    return g;
  }
  if (type >= 0x40 && type <= 0x43) {
    const uint16_t id = r.readU16();
    int32_t start[6], end[6];
    readFixedMatrix(r, start);
    bool hasAlpha = false;
    const BitmapCharacter* bitmap = bitmapFor(c, id, hasAlpha);
    // The end matrix is read before the missing bitmap is dealt with, so the stream stands at the
    // next style in both cases.
    readFixedMatrix(r, end);
    if (!bitmap) {
      auto s = std::make_unique<gl::MorphSolidPaint>();
      s->startColour = s->endColour = kMissingMorphBitmap;
      return s;
    }
    auto b = std::make_unique<gl::MorphBitmapPaint>();
    b->bitmap = bitmap;
    b->translucent = hasAlpha ? 1 : 0;
    b->repeat = (type == 0x40 || type == 0x42) ? 1 : 0;
    b->smooth = (type == 0x40 || type == 0x41) ? 1 : 0;
    std::copy(start, start + 6, b->startMatrix.v);
    // Content of version 7 and lower keeps its start matrix at every ratio.
    std::copy(c.swfVersion <= 7 ? start : end, (c.swfVersion <= 7 ? start : end) + 6, b->endMatrix.v);
    b->setMatrixFixed(start);
    return b;
  }
  return nullptr;
}

std::unique_ptr<StrokeStyle> readMorphLineStyle(ShapeParseContext& c, bool isLineStyle2) {
  SwfReader& r = c.reader;
  auto s = std::make_unique<gl::MorphStrokeStyle>();
  s->startWidth = r.readU16();
  s->endWidth = r.readU16();
  // The stroke begins at the width of the start shape; both widths stay in the style for the
  // ratios between.
  s->setWidth(s->startWidth);
  bool hasFill = false;
  // The flags for scaling are read but not kept for morph strokes.
  if (isLineStyle2) readLineStyle2Flags(r, *s, hasFill, false);
  if (hasFill) {
    std::unique_ptr<Paint> fill = readMorphFillStyle(c);
    if (!fill) return nullptr;
    s->setPaint(fill.release());
  } else {
    auto solid = new gl::MorphSolidPaint();
    solid->startColour = r.readColor(true);
    solid->endColour = r.readColor(true);
    s->setPaint(solid);
  }
  return s;
}

// Runs once per shape and, unlike readStyles, does not clear the lists. They must be empty on
// entry, because their sizes and positions become the style counts and indices.
bool readMorphStyles(ShapeImport& im, ShapeParseContext& c, bool isLineStyle2) {
  const uint32_t fillCount = readStyleCount(c.reader);
  for (uint32_t i = 0; i < fillCount; ++i) {
    auto f = readMorphFillStyle(c);
    if (!f || c.reader.hasError()) return false;
    im.fills.push_back(std::move(f));
  }
  const uint32_t lineCount = readStyleCount(c.reader);
  for (uint32_t i = 0; i < lineCount; ++i) {
    auto l = readMorphLineStyle(c, isLineStyle2);
    if (!l || c.reader.hasError()) return false;
    im.lines.push_back(std::move(l));
  }
  return true;
}

struct MorphEdge {
  int32_t cx, cy, ax, ay;
  bool curved;
};

// Reads one edge whose type bit the caller has already taken, starting from the given pen
// position.
MorphEdge readMorphEdge(SwfReader& r, int32_t x, int32_t y) {
  const uint32_t e = r.readUBits(5);
  const int n = int(e & 0x0f) + 2;
  MorphEdge out{};
  if ((e & 0x10) == 0) {
    out.curved = true;
    out.cx = wrapAdd(x, r.readSBits(n));
    out.cy = wrapAdd(y, r.readSBits(n));
    out.ax = wrapAdd(out.cx, r.readSBits(n));
    out.ay = wrapAdd(out.cy, r.readSBits(n));
    return out;
  }
  out.ax = x, out.ay = y;
  if (r.readBit()) {
    out.ax = wrapAdd(out.ax, r.readSBits(n));
    out.ay = wrapAdd(out.ay, r.readSBits(n));
  } else if (r.readBit()) {
    out.ay = wrapAdd(out.ay, r.readSBits(n));
  } else {
    out.ax = wrapAdd(out.ax, r.readSBits(n));
  }
  // A straight edge gets its middle as control point, so that it can be paired with a curve in the
  // other stream. From (0, 0) to (100, 40) the control point is (50, 20).
  out.cx = midpoint(x, out.ax);
  out.cy = midpoint(y, out.ay);
  return out;
}

// A non-edge record of one stream: false when it ends the shape. `pen`
// takes a move; the style indices go to `styles` (null: read and dropped).
bool readMorphStyleChange(SwfReader& r, int fillBits, int lineBits, int32_t& px, int32_t& py, bool& movePending,
                          gl::MorphShapeRecorder* styles) {
  const uint32_t f = r.readUBits(5);
  // New styles end the shape just as an end record does, because a morph shape has a single set of
  // style arrays.
  if (f == 0 || (f & 0x10)) return false;
  if (f & 1) {
    const int m = int(r.readUBits(5));
    px = r.readSBits(m);
    py = r.readSBits(m);
    movePending = true;
  }
  // The index is read even when it is dropped; otherwise the bits after it would be misread.
  if (f & 2) {
    int32_t v = int32_t(r.readBitField(fillBits));
    if (styles) styles->setFill0(v);
  }
  if (f & 4) {
    int32_t v = int32_t(r.readBitField(fillBits));
    if (styles) styles->setFill1(v);
  }
  if (f & 8) {
    int32_t v = int32_t(r.readBitField(lineBits));
    if (styles) styles->setLine(v);
  }
  return true;
}

std::unique_ptr<gl::MorphShapeSource> readMorphShapeRecords(gl::MorphShapeRecorder& rec, SwfReader& start,
                                                            SwfReader& end, bool wideCoordinates, uint32_t fillCount,
                                                            uint32_t lineCount) {
  rec.setWideCoordinates(wideCoordinates);
  start.alignToByte();
  end.alignToByte();
  const uint32_t b = start.readU8();
  (void)end.readU8();
  // These widths, from the start stream, serve both streams. The end stream's own byte is only
  // stepped over.
  const int fillBits = int(b >> 4), lineBits = int(b & 0x0f);
  rec.begin(fillCount, lineCount);
  rec.moveTo(0, 0, 0, 0);
  int32_t sx = 0, sy = 0, ex = 0, ey = 0;
  bool movePending = false;
  // The type bit of the next record is always read ahead, one for each stream, and tells the loop
  // which stream still has style changes to work off.
  uint32_t startEdge = start.readBit(), endEdge = end.readBit();
  for (;;) {
    // Errors read as zero: a truncated stream ends here.
    while (!startEdge) {
      if (!readMorphStyleChange(start, fillBits, lineBits, sx, sy, movePending, &rec)) return rec.finish();
      startEdge = start.readBit();
    }
    // One end record is handled per round. The start stream keeps its edge bit meanwhile and
    // waits, so edges are read only when both streams have one ready.
    if (!endEdge) {
      if (!readMorphStyleChange(end, fillBits, lineBits, ex, ey, movePending, nullptr)) return rec.finish();
      endEdge = end.readBit();
      continue;
    }
    // A move in either stream starts a new contour in both, and the stream that did not move
    // contributes its current pen position.
    if (movePending) {
      rec.moveTo(sx, sy, ex, ey);
      movePending = false;
    }
    const MorphEdge s = readMorphEdge(start, sx, sy), e = readMorphEdge(end, ex, ey);
    if (b != 0) {
      // If just one of the two edges is curved, the pair is recorded as a curve, using the
      // midpoint control of the straight one.
      if (s.curved || e.curved)
        rec.curveTo(s.cx, s.cy, s.ax, s.ay, e.cx, e.cy, e.ax, e.ay);
      else
        rec.lineTo(s.ax, s.ay, e.ax, e.ay);
    }
    sx = s.ax, sy = s.ay, ex = e.ax, ey = e.ay;
    startEdge = start.readBit();
    endEdge = end.readBit();
  }
}

}  // namespace

std::unique_ptr<gl::ShapeRenderList> importShapeToGpu(ShapeImport& import, gl::ShapeBuilder* builder,
                                                      ShapeParseContext& context, bool isLineStyle2,
                                                      bool wideCoordinates) {
  if (!builder) return nullptr;
  import.fillFlag = context.nonZeroWinding ? 0 : 1;
  std::unique_ptr<gl::ShapeRenderList> list;
  for (;;) {
    // A failure in any part discards the whole shape, including the meshes already in the list.
    if (!readStyles(import, context, isLineStyle2)) return nullptr;
    bool endReached = false;
    auto mesh = readShapeRecords(import, *builder, context.reader, wideCoordinates, uint32_t(import.fills.size()),
                                 uint32_t(import.lines.size()), endReached);
    if (!mesh) return nullptr;
    // Style indices start at 1 because 0 means none, so the first fill goes to index 1. The mesh
    // takes ownership, and this must happen before it is moved into the list.
    for (size_t i = 0; i < import.fills.size(); ++i) mesh->setFillPaint(uint32_t(i + 1), import.fills[i].release());
    for (size_t i = 0; i < import.lines.size(); ++i) mesh->setStrokeStyle(uint32_t(i + 1), import.lines[i].release());
    if (!list) list = std::make_unique<gl::ShapeRenderList>();
    list->append(std::move(mesh));
    if (context.reader.hasError()) return nullptr;
    if (endReached) return list;
  }
}

// Glyph outlines have no style arrays: they are read with one fill, no lines and narrow
// coordinates, and with the same fill flag as shapes of non-zero winding.
std::unique_ptr<gl::ShapeMesh> importGlyphShape(ShapeImport& import, gl::ShapeBuilder* builder,
                                                ShapeParseContext& context) {
  if (!builder) return nullptr;
  import.fillFlag = 0;
  bool endReached = false;
  auto mesh = readShapeRecords(import, *builder, context.reader, false, 1, 0, endReached);
  if (context.reader.hasError()) return nullptr;
  return mesh;
}

std::unique_ptr<gl::MorphShapeRenderList> importMorphShapeToGpu(ShapeImport& import, gl::MorphShapeRecorder* recorder,
                                                                ShapeParseContext& context, bool isLineStyle2,
                                                                bool wideCoordinates) {
  if (!recorder) return nullptr;
  SwfReader& r = context.reader;
  // The offset counts from just after this field to the end edges. With the reader then at 40, an
  // offset of 200 puts them at 240.
  const uint32_t offset = r.readU32();
  import.fillFlag = 1;
  // The end edges: a second reader over the same bytes.
  SwfReader endReader;
  // Added in 64 bits, so that an offset near 2^32 fails the limit check and does not wrap to a
  // small position.
  const int64_t endStart = int64_t(r.position()) + int64_t(offset);
  const int32_t limit = r.readLimit();
  if (r.hasError() || endStart > limit) return nullptr;
  endReader.attach(r.data(), int32_t(endStart), limit);
  if (!readMorphStyles(import, context, isLineStyle2)) return nullptr;
  // The start edges follow the styles directly, so this call needs the reader exactly where
  // readMorphStyles left it.
  auto source = readMorphShapeRecords(*recorder, r, endReader, wideCoordinates, uint32_t(import.fills.size()),
                                      uint32_t(import.lines.size()));
  if (!source) return nullptr;
  for (size_t i = 0; i < import.fills.size(); ++i) source->setFillPaint(uint32_t(i + 1), import.fills[i].release());
  for (size_t i = 0; i < import.lines.size(); ++i) source->setStrokeStyle(uint32_t(i + 1), import.lines[i].release());
  return std::make_unique<gl::MorphShapeRenderList>(std::move(source));
}

}  // namespace qz
