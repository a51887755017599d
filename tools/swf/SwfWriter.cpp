/*
 * Serialises shapes, images, buttons, text fields and other definitions into SWF tags, and the
 * tags into a complete file. ByteWriter is the base: it mixes little-endian bytes with bit fields
 * packed from the high bit down, and pads to a byte boundary before whole bytes are written. The
 * record writers measure their values first, write the bit width, then the fields. TagStream's
 * methods build a body in a ByteWriter of their own and pass it to tag, which adds the header and
 * appends it. Calls therefore take effect in the order made, and SwfFile::write finally puts the
 * file header before the collected bytes.
 */
#include "swf/SwfWriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace qz::swf {

// Smallest two's complement width that holds v, counting zero as 0 bits. -1 needs 1 bit, 1 needs 2
// (range -2 to 1), 127 needs 8 and 128 needs 9.
int signedBits(int64_t v) {
  if (v == 0) return 0;
  int n = 1;
  while (v < -(int64_t(1) << (n - 1)) || v > (int64_t(1) << (n - 1)) - 1) ++n;
  return n;
}

// Position of the highest set bit: 0 gives 0, 5 gives 3.
int unsignedBits(uint64_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// ---- ByteWriter ----------------------------------------------------------------------------

void ByteWriter::u8(uint32_t v) {
  // Padding a half-filled byte here aligns the wider integer writers too, since they all go
  // through u8.
  flushBits();
  out_.push_back(uint8_t(v));
}

void ByteWriter::u16(uint32_t v) {
  // Low byte first: 0x1234 is written as 34 12.
  u8(v & 0xFF);
  u8((v >> 8) & 0xFF);
}

void ByteWriter::u32(uint32_t v) {
  u16(v & 0xFFFF);
  u16(v >> 16);
}

void ByteWriter::bytes(const void* data, size_t n) {
  // Bits still pending belong before this data; without the flush they would come out after it.
  flushBits();
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void ByteWriter::string(std::string_view text) {
  bytes(text.data(), text.size());
  u8(0);
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes AC
// 02. The loop runs once even for zero, which takes one byte.
void ByteWriter::encodedU32(uint32_t v) {
  do {
    uint32_t group = v & 0x7F;
    v >>= 7;
    u8(v ? (group | 0x80) : group);
  } while (v);
}

void ByteWriter::ub(uint32_t v, int n) {
  if (n < 0 || n > 32) throw std::invalid_argument("bit field width");
  // Rejects a value that would lose high bits. A width of 0 accepts only 0 and writes nothing; at
  // width 32 each value fits, so the test is skipped.
  if (n < 32 && (uint64_t(v) >> n) != 0) throw std::invalid_argument("value does not fit its bit field");
  // Highest bit first. Fields continue in the same partial byte from call to call until it fills
  // or flushBits pads it.
  for (int i = n - 1; i >= 0; --i) {
    bitBuffer_ = (bitBuffer_ << 1) | ((v >> i) & 1);
    if (++bitCount_ == 8) {
      out_.push_back(uint8_t(bitBuffer_));
      bitBuffer_ = 0;
      bitCount_ = 0;
    }
  }
}

void ByteWriter::sb(int32_t v, int n) {
  if (signedBits(v) > n) throw std::invalid_argument("value does not fit its signed bit field");
  // Cuts the sign extension down to n bits, as ub would reject it: -2 in 3 bits is 110. Width 32
  // is handled apart because shifting a 32-bit value by 32 is undefined.
  ub(n == 32 ? uint32_t(v) : uint32_t(v) & ((uint32_t(1) << n) - 1), n);
}

void ByteWriter::flushBits() {
  if (bitCount_ == 0) return;
  // The pending bits move to the top of the byte and zeros fill the low end.
  out_.push_back(uint8_t(bitBuffer_ << (8 - bitCount_)));
  bitBuffer_ = 0;
  bitCount_ = 0;
}

const std::vector<uint8_t>& ByteWriter::data() {
  // The last partial byte must be padded before the buffer is handed out, so reading the data can
  // itself add a byte. The result refers to the writer's own buffer and must not outlive it.
  flushBits();
  return out_;
}

// ---- Records -------------------------------------------------------------------------------

namespace {
int maxSignedBits(std::initializer_list<int64_t> values) {
  int n = 0;
  for (int64_t v : values) n = std::max(n, signedBits(v));
  return n;
}
}  // namespace

void writeRect(ByteWriter& w, const Rect& r) {
  w.flushBits();
  // One width serves all four values. For 0, 100, 0, 50 it is 8, so the record takes 5 + 32 = 37
  // bits, padded to 5 bytes; an all-zero rectangle takes one byte. A value needing 32 bits makes
  // ub throw, as 32 does not fit the five-bit width.
  int n = maxSignedBits({r.xmin, r.xmax, r.ymin, r.ymax});
  w.ub(uint32_t(n), 5);
  w.sb(r.xmin, n);
  w.sb(r.xmax, n);
  w.sb(r.ymin, n);
  w.sb(r.ymax, n);
  w.flushBits();
}

// Scale and rotation are each led by a presence bit, while the translation has none and is written
// in any case. A matrix with neither part and no translation is 7 bits, padded to one byte.
void writeMatrix(ByteWriter& w, const Matrix& m) {
  w.flushBits();
  w.ub(m.hasScale, 1);
  if (m.hasScale) {
    int n = maxSignedBits({m.scaleX, m.scaleY});
    w.ub(uint32_t(n), 5);
    w.sb(m.scaleX, n);
    w.sb(m.scaleY, n);
  }
  w.ub(m.hasRotate, 1);
  if (m.hasRotate) {
    int n = maxSignedBits({m.skew0, m.skew1});
    w.ub(uint32_t(n), 5);
    w.sb(m.skew0, n);
    w.sb(m.skew1, n);
  }
  // A zero translation has width 0, so the two sb calls write nothing.
  int n = maxSignedBits({m.tx, m.ty});
  w.ub(uint32_t(n), 5);
  w.sb(m.tx, n);
  w.sb(m.ty, n);
  w.flushBits();
}

void writeColorTransform(ByteWriter& w, const ColorTransform& c, bool withAlpha) {
  w.flushBits();
  int terms = withAlpha ? 4 : 3;
  int n = 0;
  // The multiply and add terms share one width, so it is taken over both, but only over the parts
  // and channels that will be written.
  for (int i = 0; i < terms; ++i) {
    if (c.hasMult) n = std::max(n, signedBits(c.mult[i]));
    if (c.hasAdd) n = std::max(n, signedBits(c.add[i]));
  }
  // The width field has four bits, which limits terms to -16384 to 16383.
  if (n > 15) throw std::invalid_argument("colour transform term too large");
  // The add flag precedes the multiply flag, but the multiply terms come first in the data.
  w.ub(c.hasAdd, 1);
  w.ub(c.hasMult, 1);
  w.ub(uint32_t(n), 4);
  if (c.hasMult)
    for (int i = 0; i < terms; ++i) w.sb(c.mult[i], n);
  if (c.hasAdd)
    for (int i = 0; i < terms; ++i) w.sb(c.add[i], n);
  w.flushBits();
}

void writeColor(ByteWriter& w, const Rgba& c, bool withAlpha) {
  w.u8(c.r);
  w.u8(c.g);
  w.u8(c.b);
  if (withAlpha) w.u8(c.a);
}

// ---- Shapes --------------------------------------------------------------------------------

Shape& Shape::moveTo(int32_t x, int32_t y) {
  ShapeRecord r;
  // A move holds absolute coordinates, unlike the edges, which are relative.
  r.moveTo = std::make_pair(x, y);
  records.push_back(std::move(r));
  return *this;
}

Shape& Shape::styles(std::optional<uint32_t> fill0, std::optional<uint32_t> fill1, std::optional<uint32_t> line) {
  // Merge into a move just written, as encoders do.
  if (!records.empty() && records.back().kind == ShapeRecord::Kind::StyleChange && !records.back().newStyles &&
      !records.back().fill0 && !records.back().fill1 && !records.back().line) {
    // Only a record with no style set yet is reused, so a second styles call in a row appends a
    // record and does not overwrite the first.
    ShapeRecord& r = records.back();
    r.fill0 = fill0;
    r.fill1 = fill1;
    r.line = line;
    return *this;
  }
  ShapeRecord r;
  r.fill0 = fill0;
  r.fill1 = fill1;
  r.line = line;
  records.push_back(std::move(r));
  return *this;
}

Shape& Shape::lineBy(int32_t dx, int32_t dy) {
  ShapeRecord r;
  r.kind = ShapeRecord::Kind::Straight;
  r.dx = dx;
  r.dy = dy;
  records.push_back(std::move(r));
  return *this;
}

Shape& Shape::curveBy(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
  ShapeRecord r;
  r.kind = ShapeRecord::Kind::Curved;
  // dx and dy hold the control point relative to the current position; ax and ay hold the end
  // point relative to the control point.
  r.dx = cx;
  r.dy = cy;
  r.ax = ax;
  r.ay = ay;
  records.push_back(std::move(r));
  return *this;
}

Shape& Shape::newStyles(std::vector<FillStyle> newFills, std::vector<LineStyle> newLines) {
  ShapeRecord r;
  // Style indices in later records refer to these arrays and no longer to the shape's own.
  r.newStyles = true;
  r.fills = std::move(newFills);
  r.lines = std::move(newLines);
  records.push_back(std::move(r));
  return *this;
}

Shape Shape::rectangle(int32_t x, int32_t y, int32_t w, int32_t h, Rgba color) {
  Shape s;
  s.fills.push_back(FillStyle::solid(color));
  // Style indices start at 1, so 1 is the single fill added above. The four edges return to the
  // starting corner, so the outline closes itself.
  s.moveTo(x, y).styles({}, 1, {}).lineBy(w, 0).lineBy(0, h).lineBy(-w, 0).lineBy(0, -h);
  return s;
}

namespace {

void writeFillStyle(ByteWriter& w, const FillStyle& f, bool withAlpha) {
  w.u8(f.type);
  if (f.type == 0x00) {
    writeColor(w, f.color, withAlpha);
  } else if (f.type == 0x10 || f.type == 0x12 || f.type == 0x13) {
    writeMatrix(w, f.matrix);
    // The count has four bits and shares its byte with the two-bit spread and interpolation modes.
    if (f.gradient.size() > 15) throw std::invalid_argument("more than 15 gradient records");
    w.ub(f.spread, 2);
    w.ub(f.interpolation, 2);
    w.ub(uint32_t(f.gradient.size()), 4);
    for (const GradientRecord& g : f.gradient) {
      w.u8(g.ratio);
      writeColor(w, g.color, withAlpha);
    }
    // The focal point exists for this gradient type only and follows the gradient records.
    if (f.type == 0x13) w.s16(f.focal);
  } else if (f.type >= 0x40 && f.type <= 0x43) {
    w.u16(f.bitmapId);
    writeMatrix(w, f.matrix);
  } else {
    throw std::invalid_argument("unknown fill style type");
  }
}

void writeCount(ByteWriter& w, size_t n) {
  // 0xFF announces a 16-bit count, so 255 itself needs the long form: 254 is one byte FE, 255 is
  // FF FF 00, 300 is FF 2C 01.
  if (n >= 0xFF) {
    if (n > 0xFFFF) throw std::invalid_argument("too many styles");
    w.u8(0xFF);
    w.u16(uint32_t(n));
  } else {
    w.u8(uint32_t(n));
  }
}

void writeStyleArrays(ByteWriter& w, const std::vector<FillStyle>& fills, const std::vector<LineStyle>& lines,
                      int version) {
  // Colours carry alpha from version 3 on.
  bool withAlpha = version >= 3;
  writeCount(w, fills.size());
  for (const FillStyle& f : fills) writeFillStyle(w, f, withAlpha);
  writeCount(w, lines.size());
  for (const LineStyle& l : lines) {
    w.u16(l.width);
    if (version == 4) {
      // Bit 0x0008 says that a fill replaces the colour. It is derived from l.fill, whatever the
      // caller's flags say, so that it agrees with what is written below.
      uint16_t flags = uint16_t(l.fill ? (l.flags | 0x0008) : (l.flags & ~0x0008));
      w.u16(flags);
      // The miter limit is present only when the two join bits hold this value; writing it
      // otherwise would shift all that follows.
      if ((flags & 0x30) == 0x20) w.u16(l.miterLimit);
      if (l.fill)
        writeFillStyle(w, *l.fill, true);
      else
        writeColor(w, l.color, true);
    } else {
      writeColor(w, l.color, withAlpha);
    }
  }
}

// Bits for style indices: what the largest index needs.
int indexBits(size_t count) { return unsignedBits(count); }

// The index widths are passed by value and change along the way: a record with new styles replaces
// them for the records after it.
void writeRecords(ByteWriter& w, const std::vector<ShapeRecord>& records, int fillBits, int lineBits, int version) {
  for (const ShapeRecord& r : records) {
    if (r.kind == ShapeRecord::Kind::StyleChange) {
      // A leading 0 marks a non-edge record, and five presence flags follow. At least one must be
      // set, since six zero bits are the end record.
      w.ub(0, 1);
      w.ub(r.newStyles, 1);
      w.ub(r.line.has_value(), 1);
      w.ub(r.fill1.has_value(), 1);
      w.ub(r.fill0.has_value(), 1);
      w.ub(r.moveTo.has_value(), 1);
      if (r.moveTo) {
        // A move carries its own width, independent of the edges and of the style indices.
        int n = maxSignedBits({r.moveTo->first, r.moveTo->second});
        w.ub(uint32_t(n), 5);
        w.sb(r.moveTo->first, n);
        w.sb(r.moveTo->second, n);
      }
      // The values follow in the order move, fill0, fill1, line, the reverse of their flags.
      if (r.fill0) w.ub(*r.fill0, fillBits);
      if (r.fill1) w.ub(*r.fill1, fillBits);
      if (r.line) w.ub(*r.line, lineBits);
      if (r.newStyles) {
        // Style arrays start on a byte boundary. The indices above still use the old widths; the
        // new ones apply after the arrays.
        w.flushBits();
        writeStyleArrays(w, r.fills, r.lines, version);
        fillBits = indexBits(r.fills.size());
        lineBits = indexBits(r.lines.size());
        w.ub(uint32_t(fillBits), 4);
        w.ub(uint32_t(lineBits), 4);
      }
    } else if (r.kind == ShapeRecord::Kind::Straight) {
      // The width is stored minus 2 in four bits, so it runs from 2 to 17, and small deltas are
      // widened to 2 bits.
      int n = std::max(2, maxSignedBits({r.dx, r.dy}));
      if (n > 17) throw std::invalid_argument("edge delta beyond 17 bits");
      w.ub(1, 1);
      w.ub(1, 1);
      w.ub(uint32_t(n - 2), 4);
      // Only a slanted edge stores both deltas; a straight one stores an axis bit and one delta.
      // For dx = 100, dy = 0 the width is 8, stored as 6, then come the bits 0 and 0 and the 8-bit
      // delta.
      bool general = r.dx != 0 && r.dy != 0;
      w.ub(general, 1);
      if (general) {
        w.sb(r.dx, n);
        w.sb(r.dy, n);
      } else if (r.dx != 0 || r.dy == 0) {
        // An edge of zero length also lands here and is written as a horizontal one.
        w.ub(0, 1);
        w.sb(r.dx, n);
      } else {
        w.ub(1, 1);
        w.sb(r.dy, n);
      }
    } else {
      // All four deltas share one width, so the largest of them sets the cost of the record.
      int n = std::max(2, maxSignedBits({r.dx, r.dy, r.ax, r.ay}));
      if (n > 17) throw std::invalid_argument("edge delta beyond 17 bits");
      w.ub(1, 1);
      w.ub(0, 1);
      w.ub(uint32_t(n - 2), 4);
      w.sb(r.dx, n);
      w.sb(r.dy, n);
      w.sb(r.ax, n);
      w.sb(r.ay, n);
    }
  }
  w.ub(0, 6);  // end record
  w.flushBits();
}

// Follows the pen through the records and boxes the points it meets. Style changes without a move
// add nothing, and line widths are not counted.
Rect recordExtent(const Shape& shape) {
  // 64-bit sums keep long runs of deltas from overflowing while they are added up.
  int64_t x = 0, y = 0;
  int64_t xmin = INT64_MAX, xmax = INT64_MIN, ymin = INT64_MAX, ymax = INT64_MIN;
  auto add = [&](int64_t px, int64_t py) {
    xmin = std::min(xmin, px);
    xmax = std::max(xmax, px);
    ymin = std::min(ymin, py);
    ymax = std::max(ymax, py);
  };
  for (const ShapeRecord& r : shape.records) {
    if (r.kind == ShapeRecord::Kind::StyleChange) {
      if (r.moveTo) {
        x = r.moveTo->first;
        y = r.moveTo->second;
        add(x, y);
      }
    } else if (r.kind == ShapeRecord::Kind::Straight) {
      x += r.dx;
      y += r.dy;
      add(x, y);
    } else {
      // The control point is included, so the box encloses the curve but can be larger than it.
      add(x + r.dx, y + r.dy);
      x += r.dx + r.ax;
      y += r.dy + r.ay;
      add(x, y);
    }
  }
  // The limits are still crossed when no point was added; such a shape gets the default rectangle.
  if (xmin > xmax) return Rect{};
  return Rect{int32_t(xmin), int32_t(xmax), int32_t(ymin), int32_t(ymax)};
}

}  // namespace

void writeShapeWithStyle(ByteWriter& w, const Shape& shape, int version) {
  writeStyleArrays(w, shape.fills, shape.lines, version);
  // The widths come from the shape's own arrays, so the indices in its first records must lie
  // within those.
  int fillBits = indexBits(shape.fills.size());
  int lineBits = indexBits(shape.lines.size());
  w.ub(uint32_t(fillBits), 4);
  w.ub(uint32_t(lineBits), 4);
  writeRecords(w, shape.records, fillBits, lineBits, version);
}

void writeGlyphShape(ByteWriter& w, const Shape& shape) {
  // A glyph has no style arrays, just one fill bit and no line bits. Its records may therefore
  // select fill 0 or 1, and a line index other than 0 makes ub throw.
  w.ub(1, 4);
  w.ub(0, 4);
  writeRecords(w, shape.records, 1, 0, 1);
}

// ---- Tags ----------------------------------------------------------------------------------

TagStream& TagStream::tag(uint16_t code, const std::vector<uint8_t>& body, bool forceLong) {
  // The code shares a 16-bit word with a six-bit length, which leaves it ten bits.
  if (code > 1023) throw std::invalid_argument("tag code beyond 10 bits");
  ByteWriter w;
  // A length of 0x3F marks the long form, so 62 is the longest short body. Code 9 with 3 bytes
  // gives 9 << 6 | 3 = 0x0243, written as 43 02.
  if (body.size() < 0x3F && !forceLong) {
    w.u16(uint32_t(code) << 6 | uint32_t(body.size()));
  } else {
    if (body.size() > 0x7FFFFFFF) throw std::invalid_argument("tag body too long");
    w.u16(uint32_t(code) << 6 | 0x3F);
    w.u32(uint32_t(body.size()));
  }
  w.bytes(body);
  const std::vector<uint8_t>& out = w.data();
  bytes_.insert(bytes_.end(), out.begin(), out.end());
  // Code 1 is ShowFrame, so the count covers frames added through this method.
  if (code == 1) ++frames_;
  return *this;
}

TagStream& TagStream::raw(const std::vector<uint8_t>& bytes) {
  // The bytes are appended unparsed, so frames inside them are not counted.
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

TagStream& TagStream::fileAttributes(uint32_t flags) {
  ByteWriter w;
  w.u32(flags);
  return tag(69, w.data());
}

TagStream& TagStream::setBackgroundColor(Rgba c) {
  ByteWriter w;
  writeColor(w, c, false);
  return tag(9, w.data());
}

TagStream& TagStream::frameLabel(std::string_view name, bool anchor) {
  ByteWriter w;
  w.string(name);
  // The anchor flag is an extra byte after the name, and a plain label simply ends without it.
  if (anchor) w.u8(1);
  return tag(43, w.data());
}

TagStream& TagStream::defineShape(uint16_t id, const Shape& shape, int version, std::optional<Rect> bounds,
                                  std::optional<Rect> edgeBounds, uint8_t flags4) {
  static constexpr uint16_t kCodes[] = {2, 22, 32, 83};
  if (version < 1 || version > 4) throw std::invalid_argument("DefineShape version");
  // The computed bounds ignore line widths, so a shape with strokes needs its bounds passed in.
  Rect b = bounds ? *bounds : recordExtent(shape);
  ByteWriter w;
  w.u16(id);
  writeRect(w, b);
  if (version == 4) {
    // Without separate edge bounds, the shape bounds are written a second time.
    writeRect(w, edgeBounds ? *edgeBounds : b);
    w.u8(flags4);
  }
  // The version must match the tag code chosen below, since it decides the colour size and the
  // line style layout.
  writeShapeWithStyle(w, shape, version);
  return tag(kCodes[version - 1], w.data());
}

namespace {

// Start and end values go side by side, with alpha in each colour. Both ends share the type, the
// spread and the bitmap, so a fill cannot change its kind during the morph.
void writeMorphFill(ByteWriter& w, const MorphFillStyle& f) {
  w.u8(f.type);
  if (f.type == 0x00) {
    writeColor(w, f.startColor, true);
    writeColor(w, f.endColor, true);
  } else if (f.type == 0x10 || f.type == 0x12 || f.type == 0x13) {
    writeMatrix(w, f.startMatrix);
    writeMatrix(w, f.endMatrix);
    if (f.gradient.size() > 15) throw std::invalid_argument("more than 15 gradient records");
    w.ub(f.spread, 2);
    w.ub(f.interpolation, 2);
    w.ub(uint32_t(f.gradient.size()), 4);
    // Each stop is a pair, which keeps the number of stops equal at both ends.
    for (const auto& [a, b] : f.gradient) {
      w.u8(a.ratio);
      writeColor(w, a.color, true);
      w.u8(b.ratio);
      writeColor(w, b.color, true);
    }
    if (f.type == 0x13) {
      w.s16(f.startFocal);
      w.s16(f.endFocal);
    }
  } else if (f.type >= 0x40 && f.type <= 0x43) {
    w.u16(f.bitmapId);
    writeMatrix(w, f.startMatrix);
    writeMatrix(w, f.endMatrix);
  } else {
    throw std::invalid_argument("unknown fill style type");
  }
}

}  // namespace

TagStream& TagStream::defineMorphShape(uint16_t id, const MorphShape& shape, int version, std::optional<Rect> startBounds,
                                       std::optional<Rect> endBounds, uint8_t flags2) {
  if (version != 1 && version != 2) throw std::invalid_argument("DefineMorphShape version");
  Rect sb = startBounds ? *startBounds : recordExtent(shape.start);
  Rect eb = endBounds ? *endBounds : recordExtent(shape.end);
  ByteWriter w;
  w.u16(id);
  writeRect(w, sb);
  writeRect(w, eb);
  if (version == 2) {
    // Version 2 adds edge bounds, for which the shape bounds are repeated.
    writeRect(w, sb);
    writeRect(w, eb);
    w.u8(flags2);
  }
  // The styles and start edges, measured first for the offset to the end edges.
  ByteWriter styles;
  writeCount(styles, shape.fills.size());
  for (const MorphFillStyle& f : shape.fills) writeMorphFill(styles, f);
  writeCount(styles, shape.lines.size());
  for (const MorphLineStyle& l : shape.lines) {
    styles.u16(l.startWidth);
    styles.u16(l.endWidth);
    if (version == 2) {
      uint16_t flags = uint16_t(l.fill ? (l.flags | 0x0008) : (l.flags & ~0x0008));
      styles.u16(flags);
      if ((flags & 0x30) == 0x20) styles.u16(l.miterLimit);
      if (l.fill) {
        writeMorphFill(styles, *l.fill);
        // A filled line has no colours, so the two colour fields below must be left out.
        continue;
      }
    }
    writeColor(styles, l.startColor, true);
    writeColor(styles, l.endColor, true);
  }
  int fillBits = indexBits(shape.fills.size());
  int lineBits = indexBits(shape.lines.size());
  styles.ub(uint32_t(fillBits), 4);
  styles.ub(uint32_t(lineBits), 4);
  // Version 3 here makes any styles defined inside the records carry alpha.
  writeRecords(styles, shape.start.records, fillBits, lineBits, 3);
  ByteWriter endEdges;
  // The end edges have index widths of zero, because the styles come from the start shape. End
  // records should hold moves and edges only: any style index other than 0 makes ub throw.
  endEdges.ub(0, 4);
  endEdges.ub(0, 4);
  writeRecords(endEdges, shape.end.records, 0, 0, 3);
  // The offset lets a reader skip the styles and start edges. It is complete at this point because
  // writeRecords has already padded its last byte.
  w.u32(uint32_t(styles.size()));
  w.bytes(styles.data());
  w.bytes(endEdges.data());
  return tag(version == 1 ? 46 : 84, w.data());
}

TagStream& TagStream::defineSprite(uint16_t id, uint16_t frameCount, const TagStream& body) {
  ByteWriter w;
  w.u16(id);
  // The frame count is the caller's value and is not compared with the frames in the body.
  w.u16(frameCount);
  w.bytes(body.bytes());
  return tag(39, w.data());
}

TagStream& TagStream::placeObject(uint16_t id, uint16_t depth, const Matrix& m, std::optional<ColorTransform> cx) {
  ByteWriter w;
  w.u16(id);
  w.u16(depth);
  writeMatrix(w, m);
  // No flag announces the colour transform; a reader tells from the tag's length whether bytes
  // remain.
  if (cx) writeColorTransform(w, *cx, false);
  return tag(4, w.data());
}

TagStream& TagStream::placeObject4(const Place& p, const std::vector<uint8_t>& data) {
  Place three = p;
  three.version = 3;
  TagStream scratch;
  // Lets placeObject2 do the encoding into a temporary stream, then strips that tag's header to
  // reuse the body.
  scratch.placeObject2(three);
  // The PlaceObject3 body, then the data, under code 94.
  const std::vector<uint8_t>& b = scratch.bytes();
  // The low six bits of the first byte are the short length; 0x3F there means four length bytes
  // follow the two header bytes.
  size_t header = (b[0] & 0x3F) == 0x3F ? 6 : 2;
  std::vector<uint8_t> body(b.begin() + ptrdiff_t(header), b.end());
  body.insert(body.end(), data.begin(), data.end());
  return tag(94, body);
}

namespace {
void writeFilterList(ByteWriter& w, const std::vector<Filter>& filters) {
  if (filters.size() > 255) throw std::invalid_argument("filter count");
  w.u8(uint32_t(filters.size()));
  for (const Filter& f : filters) {
    w.u8(f.id);
    w.bytes(f.record);
  }
}
}  // namespace

TagStream& TagStream::defineButton(uint16_t id, int version, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                                   const std::vector<ButtonCondition>& conditions) {
  if (version != 1 && version != 2) throw std::invalid_argument("DefineButton version");
  ByteWriter w;
  w.u16(id);
  ByteWriter recs;
  for (const ButtonRecord& r : records) {
    recs.ub(0, 2);
    // Blend mode and filters exist only in version 2; in version 1 their flags stay 0 and the
    // values are dropped.
    recs.ub(version == 2 && r.blendMode ? 1 : 0, 1);
    recs.ub(version == 2 && r.filters ? 1 : 0, 1);
    // The states fill the low half of the byte. A zero byte ends the list, so a record should name
    // at least one state.
    recs.ub(r.states & 0x0F, 4);
    recs.u16(r.characterId);
    recs.u16(r.depth);
    writeMatrix(recs, r.matrix);
    if (version == 2) {
      writeColorTransform(recs, r.colorTransform, true);
      if (r.filters) writeFilterList(recs, *r.filters);
      if (r.blendMode) recs.u8(*r.blendMode);
    }
  }
  recs.u8(0);  // CharacterEndFlag
  if (version == 1) {
    w.bytes(recs.data());
    // Version 1 has room for one action block without a condition, so the first entry's actions
    // are used and its flags and the other entries are ignored.
    if (!conditions.empty()) w.bytes(conditions.front().actions);
    return tag(7, w.data());
  }
  w.u8(trackAsMenu ? 1 : 0);
  // ActionOffset counts from its own field: 2 + the records, or 0 without actions.
  w.u16(conditions.empty() ? 0 : uint32_t(2 + recs.size()));
  w.bytes(recs.data());
  for (size_t i = 0; i < conditions.size(); ++i) {
    const ButtonCondition& c = conditions[i];
    bool last = i + 1 == conditions.size();
    // The distance to the next entry includes this field and the flags, 2 + 2 bytes, so 10 bytes
    // of actions give 14. Zero marks the last entry.
    w.u16(last ? 0 : uint32_t(4 + c.actions.size()));
    w.u16(c.flags);
    w.bytes(c.actions);
  }
  return tag(34, w.data());
}

TagStream& TagStream::sceneAndFrameLabels(const std::vector<SceneEntry>& scenes,
                                          const std::vector<std::pair<uint32_t, std::string>>& labels) {
  ByteWriter w;
  w.encodedU32(uint32_t(scenes.size()));
  for (const SceneEntry& s : scenes) {
    w.encodedU32(s.frameOffset);
    w.string(s.name);
  }
  w.encodedU32(uint32_t(labels.size()));
  for (const auto& [frame, name] : labels) {
    w.encodedU32(frame);
    w.string(name);
  }
  return tag(86, w.data());
}

// Forces the long header whatever the size, as the other image tags below do.
TagStream& TagStream::jpegTables(const std::vector<uint8_t>& tables) { return tag(8, tables, true); }

TagStream& TagStream::defineBits(uint16_t id, const std::vector<uint8_t>& jpeg) {
  ByteWriter w;
  w.u16(id);
  w.bytes(jpeg);
  return tag(6, w.data(), true);
}

TagStream& TagStream::defineBitsJpeg(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>* alpha) {
  ByteWriter w;
  w.u16(id);
  // With alpha, the JPEG's length must come first, because the compressed alpha follows directly
  // and nothing else separates the two.
  if (alpha) w.u32(uint32_t(jpeg.size()));
  w.bytes(jpeg);
  if (alpha) w.bytes(zlibCompress(*alpha));
  return tag(alpha ? 35 : 21, w.data(), true);
}

Filter Filter::colorMatrix(const float (&m)[20]) {
  ByteWriter w;
  for (float v : m) {
    uint32_t bits;
    // Copies the float's bit pattern, as a cast would convert the number: 1.0 becomes 0x3F800000,
    // written as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    w.u32(bits);
  }
  return Filter{6, w.data()};
}

Filter Filter::blur(double x, double y, int passes) {
  if (passes < 1 || passes > 31) throw std::invalid_argument("blur passes");
  ByteWriter w;
  // Sizes are 16.16 fixed point: 1.5 becomes 98304, or 0x18000.
  w.s32(int32_t(std::lround(x * 65536)));
  w.s32(int32_t(std::lround(y * 65536)));
  // The pass count takes the upper five bits, hence the limit of 31; 3 passes give 24.
  w.u8(uint32_t(passes) << 3);
  return Filter{1, w.data()};
}

TagStream& TagStream::placeObject2(const Place& p) {
  if (p.version != 2 && p.version != 3) throw std::invalid_argument("PlaceObject version");
  ByteWriter w;
  // Each flag mirrors whether its optional is set, and the same optionals steer the writes below.
  // A new field needs both, or readers lose their place.
  uint8_t flags = uint8_t((p.clipDepth ? 0x40 : 0) | (p.name ? 0x20 : 0) | (p.ratio ? 0x10 : 0) |
                          (p.colorTransform ? 0x08 : 0) | (p.matrix ? 0x04 : 0) | (p.characterId ? 0x02 : 0) |
                          (p.move ? 0x01 : 0));
  w.u8(flags);
  // Version 2 has no second flag byte, so the fields it would announce are skipped and any values
  // set there are ignored.
  if (p.version == 3) {
    uint8_t flags2 = uint8_t((p.backgroundColor ? 0x40 : 0) | (p.visible ? 0x20 : 0) | (p.hasImage ? 0x10 : 0) |
                             (p.className ? 0x08 : 0) | (p.bitmapCache ? 0x04 : 0) | (p.blendMode ? 0x02 : 0) |
                             (p.filters ? 0x01 : 0));
    w.u8(flags2);
  }
  w.u16(p.depth);
  // The fields follow a fixed order that is not the order of the flag bits, as with the class
  // name, which precedes the character id.
  if (p.version == 3 && p.className) w.string(*p.className);
  if (p.characterId) w.u16(*p.characterId);
  if (p.matrix) writeMatrix(w, *p.matrix);
  if (p.colorTransform) writeColorTransform(w, *p.colorTransform, true);
  if (p.ratio) w.u16(*p.ratio);
  if (p.name) w.string(*p.name);
  if (p.clipDepth) w.u16(*p.clipDepth);
  if (p.version == 3) {
    if (p.filters) writeFilterList(w, *p.filters);
    if (p.blendMode) w.u8(*p.blendMode);
    if (p.bitmapCache) w.u8(*p.bitmapCache);
    if (p.visible) w.u8(*p.visible);
    if (p.backgroundColor) writeColor(w, *p.backgroundColor, true);
  }
  return tag(p.version == 2 ? 26 : 70, w.data());
}

TagStream& TagStream::removeObject(uint16_t id, uint16_t depth) {
  ByteWriter w;
  w.u16(id);
  w.u16(depth);
  return tag(5, w.data());
}

TagStream& TagStream::removeObject2(uint16_t depth) {
  ByteWriter w;
  w.u16(depth);
  return tag(28, w.data());
}

TagStream& TagStream::doAbc(const std::vector<uint8_t>& block) { return tag(72, block); }

TagStream& TagStream::doAbc2(uint32_t flags, std::string_view name, const std::vector<uint8_t>& block) {
  ByteWriter w;
  w.u32(flags);
  w.string(name);
  w.bytes(block);
  return tag(82, w.data());
}

namespace {
std::vector<uint8_t> idNameList(const std::vector<std::pair<uint16_t, std::string>>& entries) {
  // The count is a 16-bit field and would wrap for longer lists.
  if (entries.size() > 0xFFFF) throw std::invalid_argument("too many entries");
  ByteWriter w;
  w.u16(uint32_t(entries.size()));
  for (const auto& [id, name] : entries) {
    w.u16(id);
    w.string(name);
  }
  return w.data();
}
}  // namespace

TagStream& TagStream::symbolClass(const std::vector<std::pair<uint16_t, std::string>>& entries) {
  return tag(76, idNameList(entries));
}

TagStream& TagStream::exportAssets(const std::vector<std::pair<uint16_t, std::string>>& entries) {
  return tag(56, idNameList(entries));
}

TagStream& TagStream::defineBinaryData(uint16_t id, const std::vector<uint8_t>& data) {
  ByteWriter w;
  w.u16(id);
  // Four reserved bytes come between the id and the data.
  w.u32(0);
  w.bytes(data);
  return tag(87, w.data());
}

std::vector<uint8_t> defineEditTextBody(const EditText& e) {
  // Clears the bits that announce optional fields, 0x8000 + 0x2000 + 0x0080 + 0x0007, so that they
  // come from the fields themselves; the caller's other flags pass through.
  uint16_t flags = uint16_t(e.flags & ~0xA087u);
  if (e.fontId) flags |= 0x0001;
  if (e.maxLength) flags |= 0x0002;
  if (e.color) flags |= 0x0004;
  if (e.text) flags |= 0x0080;
  if (e.layout) flags |= 0x2000;
  if (e.fontClass) flags |= 0x8000;
  ByteWriter w;
  w.u16(e.id);
  writeRect(w, e.bounds);
  w.u16(flags);
  if (e.fontId) w.u16(*e.fontId);
  if (e.fontClass) w.string(*e.fontClass);
  // The height is written once, whether the font is given by id, by class or by both.
  if (e.fontId || e.fontClass) w.u16(e.fontHeight);
  if (e.color) writeColor(w, *e.color, true);
  if (e.maxLength) w.u16(*e.maxLength);
  if (e.layout) {
    w.u8(e.layout->align);
    w.u16(e.layout->leftMargin);
    w.u16(e.layout->rightMargin);
    w.s16(e.layout->indent);
    w.s16(e.layout->leading);
  }
  // The variable name has no flag and is written even when empty, as a single zero byte.
  w.string(e.variableName);
  if (e.text) w.string(*e.text);
  return w.data();
}

TagStream& TagStream::defineEditText(const EditText& e) { return tag(37, defineEditTextBody(e)); }

TagStream& TagStream::defineScalingGrid(uint16_t id, const Rect& grid) {
  ByteWriter w;
  w.u16(id);
  writeRect(w, grid);
  return tag(78, w.data());
}

TagStream& TagStream::defineBitsLossless(uint16_t id, int width, int height, const std::vector<uint32_t>& pixels,
                                         bool alpha) {
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || pixels.size() != size_t(width) * height)
    throw std::invalid_argument("bitmap size");
  std::vector<uint8_t> raw;
  raw.reserve(pixels.size() * 4);
  for (uint32_t p : pixels) {
    // ARGB byte order; DefineBitsLossless keeps a reserved first byte.
    raw.push_back(alpha ? uint8_t(p >> 24) : 0xFF);
    // Pixels are 0xAARRGGBB values, and the colours go out as given, without being multiplied by
    // alpha. Four bytes per pixel keep each row aligned without padding.
    raw.push_back(uint8_t(p >> 16));
    raw.push_back(uint8_t(p >> 8));
    raw.push_back(uint8_t(p));
  }
  ByteWriter w;
  w.u16(id);
  w.u8(uint32_t(LosslessFormat::Rgb32));
  w.u16(uint32_t(width));
  w.u16(uint32_t(height));
  w.bytes(zlibCompress(raw));
  return tag(alpha ? 36 : 20, w.data(), true);
}

TagStream& TagStream::defineBitsLosslessMapped(uint16_t id, int width, int height, const std::vector<uint8_t>& indices,
                                               const std::vector<Rgba>& table, bool alpha) {
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || indices.size() != size_t(width) * height ||
      table.empty() || table.size() > 256)
    throw std::invalid_argument("bitmap size");
  // The colour table and the rows form one buffer and are compressed together.
  std::vector<uint8_t> raw;
  for (const Rgba& c : table) {
    raw.push_back(c.r);
    raw.push_back(c.g);
    raw.push_back(c.b);
    if (alpha) raw.push_back(c.a);
  }
  // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8 and three zeros
  // per row.
  size_t stride = (size_t(width) + 3) & ~size_t(3);
  for (int y = 0; y < height; ++y) {
    raw.insert(raw.end(), indices.begin() + ptrdiff_t(y) * width, indices.begin() + ptrdiff_t(y + 1) * width);
    raw.resize(raw.size() + stride - size_t(width), 0);
  }
  ByteWriter w;
  w.u16(id);
  w.u8(uint32_t(LosslessFormat::ColorMapped8));
  w.u16(uint32_t(width));
  w.u16(uint32_t(height));
  // Stored as the count minus one so that 256 colours fit in a byte, which is why an empty table
  // is rejected above.
  w.u8(uint32_t(table.size() - 1));
  w.bytes(zlibCompress(raw));
  return tag(alpha ? 36 : 20, w.data(), true);
}

std::vector<uint8_t> abcPlaceholder(const uint8_t digest[20]) {
  // Four zero bytes, then the 20 digest bytes.
  std::vector<uint8_t> out(24, 0);
  std::memcpy(out.data() + 4, digest, 20);
  return out;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
  // sets size to the real length for the final resize.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

std::vector<uint8_t> SwfFile::write(const TagStream& tags, Compression c) const {
  ByteWriter body;
  writeRect(body, frame);
  // Rate and frame count come from this object's fields and are not taken from the tag stream.
  body.u16(frameRate);
  body.u16(frameCount);
  body.bytes(tags.bytes());
  const std::vector<uint8_t>& rest = body.data();
  // The length covers the whole uncompressed file with its 8 header bytes, even when the rest is
  // compressed: 100 bytes of content give 108.
  uint64_t length = 8 + uint64_t(rest.size());
  if (length > 0xFFFFFFFFu) throw std::invalid_argument("file too long");
  ByteWriter w;
  // The first letter tells a reader whether to inflate what follows the 8 header bytes, which
  // themselves stay uncompressed.
  w.u8(c == Compression::Zlib ? 'C' : 'F');
  w.u8('W');
  w.u8('S');
  w.u8(version);
  w.u32(uint32_t(length));
  if (c == Compression::Zlib)
    w.bytes(zlibCompress(rest));
  else
    w.bytes(rest);
  return w.data();
}

}  // namespace qz::swf
