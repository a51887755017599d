/*
 * Decodes a shape body bit by bit into fill styles, line styles and edges already in device units.
 * The consumer constructs the parser, sets its options and any scaling grid, reads the styles or
 * the glyph header, then calls readRecord until it returns kEnd. Those calls move a pen kept in
 * shape twips and change the current style indices, which fill() and line() look up in the current
 * arrays. New styles in mid shape replace the arrays, while ownFills_ keeps the earlier fills
 * alive until the parser goes. Bad data shows as the reader's error, which the style loops test
 * before each entry.
 */
#include "display/swf/ShapeParser.h"

#include "display/swf/BitmapPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/render/MorphInterpolation.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "render/vector/Scale9Mapping.h"

namespace qz {

namespace {

// Channels run blue, green, red, alpha, as setSolid stores them, so this is red at full alpha.
constexpr ColorChannels kOpaqueRed{0, 0, 255, 255};

uint8_t clampChannel(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Wrapping addition: coordinates of hostile records may run past 32 bits.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// A colour transform on one ARGB colour: offset + multiplier × c >> 8, clamped.
uint32_t applyTransform(const ColorTransformRecord& cx, uint32_t argb) {
  int32_t a = int32_t(argb >> 24), r = int32_t((argb >> 16) & 0xFF), g = int32_t((argb >> 8) & 0xFF),
          b = int32_t(argb & 0xFF);
  // A multiplier of 256 leaves a channel as it is. With multiplier 128 and offset 10, an alpha of
  // 200 gives 10 + (25600 >> 8) = 110.
  a = clampChannel(cx.alphaOffset + ((cx.alphaMultiplier * a) >> 8));
  r = clampChannel(cx.redOffset + ((cx.redMultiplier * r) >> 8));
  g = clampChannel(cx.greenOffset + ((cx.greenMultiplier * g) >> 8));
  b = clampChannel(cx.blueOffset + ((cx.blueMultiplier * b) >> 8));
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

}  // namespace

ShapeParser::ShapeParser(SwfContent* movie, const uint8_t* body, int32_t position, int32_t length,
                         const FixedMatrix& matrix)
    : movie_(movie), matrix_(matrix), widths_(matrix) {
  reader_.attach(body, position, length);
  // The pen starts at the shape's origin, so a first edge with no move before it starts at the
  // mapped origin rather than at device zero.
  lastPoint_ = toDevice(0, 0);
  // A bad start leaves the reader in error, so the style loops that follow read no entry. Without
  // a movie or a link that is the only sign of it.
  if (!body || position < 0 || position > length || reader_.hasError()) {
    reader_.setError();
    if (movie_ && movie_->playerLink()) movie_->playerLink()->setContentAborted(true);
  }
}

// Starts again from the plain matrix, so null drops an earlier grid. The device point goes back to
// the mapped origin while currentX_ and currentY_ stay, which is why this belongs before the first
// record.
void ShapeParser::setScale9(const Scale9Mapping* mapping) {
  scale9_ = mapping;
  widths_ = matrix_;
  if (mapping) {
    widths_ = mapping->lengthMatrix();
    // The width arithmetic divides by 65536, so a float matrix has to become 16.16 first.
    if (widths_.isFloat()) FixedMatrix::toFixed(widths_);
  }
  lastPoint_ = toDevice(0, 0);
}

DevicePoint ShapeParser::toDevice(int32_t x, int32_t y) const {
  if (scale9_) {
    const SPOINT p = scale9_->mapPoint(SPOINT{x, y});
    return DevicePoint{p.x, p.y};
  }
  // 16.16 scale and skew, rounded; translation in device units.
  int64_t dx = (int64_t(matrix_.a) * x + int64_t(matrix_.c) * y + 0x8000) >> 16;
  // Half a unit is added before the shift, so halves round up: at a scale of one half (0x8000) a
  // coordinate of 3 gives (98304 + 32768) >> 16 = 2.
  int64_t dy = (int64_t(matrix_.b) * x + int64_t(matrix_.d) * y + 0x8000) >> 16;
  // The sum is unsigned, so one past 32 bits wraps instead of overflowing a signed type. A
  // negative translation still comes out right in the low 32 bits.
  return DevicePoint{int32_t(uint32_t(uint64_t(dx) + uint32_t(matrix_.tx))),
                     int32_t(uint32_t(uint64_t(dy) + uint32_t(matrix_.ty)))};
}

uint16_t ShapeParser::scaleWidth(uint32_t width) const {
  // The length of the diagonal (w, w) through the matrix, over sqrt 2.
  double x = (double(widths_.a) * width + double(widths_.c) * width) / 65536.0;
  double y = (double(widths_.b) * width + double(widths_.d) * width) / 65536.0;
  // 46341 / 65536 is 1 / sqrt 2. At a uniform scale of 2 a width of 20 gives the diagonal (40,
  // 40), about 56.57 long, and so 40.
  double length = std::sqrt(x * x + y * y) * 46341.0 / 65536.0;
  // Nearest: truncating made a 2-pixel line 7 sub-pixels of 8 wide.
  uint32_t w = uint32_t(std::lround(std::min(length, 65535.0)));
  // A line that has a width stays visible however far it is scaled down; a width of 0 stays 0.
  if (width > 0 && w < 1) w = 1;
  return uint16_t(w);
}

FillStyle* ShapeParser::newFill() {
  // Each style has its own heap block, so its address holds while ownFills_ grows, and fills_ and
  // lines_ may keep raw pointers to it.
  ownFills_.push_back(std::make_unique<FillStyle>());
  return ownFills_.back().get();
}

FillStyle* ShapeParser::fill(int32_t index) const {
  // Index 0 means no fill and gives null, as an index past the array does, so callers must test
  // the result.
  return index > 0 && index < int32_t(fills_.size()) ? fills_[size_t(index)] : nullptr;
}

const LineEntry* ShapeParser::line(int32_t index) const {
  // This points into lines_ itself, so unlike a FillStyle pointer it does not outlive the next
  // style array, which refills the vector.
  return index > 0 && index < int32_t(lines_.size()) ? &lines_[size_t(index)] : nullptr;
}

void ShapeParser::readColorInto(FillStyle* fill, bool alpha) { setSolid(fill, reader_.readColor(alpha)); }

uint32_t ShapeParser::readCount(uint32_t floor) {
  uint32_t count = reader_.readU8();
  // With a floor of 255, 0xFF followed by 300 gives 300, and 0xFF followed by 5 gives 255.
  if (count == 0xFF) count = std::max<uint32_t>(reader_.readU16(), floor);
  return count;
}

// Stops stay unpremultiplied here, unlike the colour that setSolid stores.
void ShapeParser::applyTransformToGradient(FillStyle* f) {
  if (!colorTransform.flags) return;
  for (int i = 0; i < std::min<int>(f->recordCount, 16); ++i) f->colors[i] = applyTransform(colorTransform, f->colors[i]);
  // The flag is raised but not lowered, since a stop read with alpha may have set it already.
  if (colorTransform.alphaMultiplier < 256 || colorTransform.alphaOffset < 0) f->transparent = true;
}

void ShapeParser::setSolid(FillStyle* fill, uint32_t argb) {
  // The transform works on plain channels, so it has to come before the premultiplying.
  if (colorTransform.flags) argb = applyTransform(colorTransform, argb);
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  // Premultiplies without a division: alpha 127 turns a channel of 200 into (128 * 200) >> 8 =
  // 100. At alpha 255 the factor would be 256 / 256, so opaque colours can skip it.
  if (a <= 254) {
    r = ((a + 1) * r) >> 8;
    g = ((a + 1) * g) >> 8;
    b = ((a + 1) * b) >> 8;
  }
  fill->kind = FillStyle::Kind::Solid;
  fill->color = ColorChannels{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)};
  fill->transparent = a < 255;
}

int ShapeParser::readStyles() {
  // 1. The arrays start on a byte.
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  // 2. Fill count; 0xFF is followed by an extended count, never below 255.
  uint32_t count = readCount(255);
  // Slot 0 stands for no style, so the indices in the records, which count from 1, address the
  // arrays directly.
  fills_.assign(1, nullptr);
  lines_.assign(1, LineEntry{});
  // 3. The fills. NOTE: the arrays grow with the styles read: a count the
  // data cannot back never becomes an allocation.
  for (uint32_t i = 1; i <= count && !reader_.hasError(); ++i) {
    FillStyle* f = newFill();
    f->globalIndex = styleBase_ + int32_t(i);
    fills_.push_back(f);
    if (!readFillStyle(f) || reader_.hasError()) return 0;
  }
  // An error in the count itself skips the loop and returns 1, so callers need the reader's error
  // as well as the result.
  if (reader_.hasError()) return 1;
  // 4. Line count; 0xFF is followed by an extended count, never below 128.
  count = readCount(128);
  int32_t fillCount = this->fillCount();
  // 5. The lines.
  for (uint32_t i = 1; i <= count && !reader_.hasError(); ++i) {
    LineEntry entry;
    entry.fill = newFill();
    entry.fill->globalIndex = styleBase_ + fillCount + int32_t(i);
    uint32_t width = reader_.readU16();
    if (lineStyle2) {
      entry.flags = reader_.readU16();
      // Only this join form has a limit in the data, and it must be read here to keep the reader
      // in step. The limit is 8.8, so 256 is a floor of 1.0.
      if ((entry.flags & 0x30) == 0x20) entry.miterLimit = std::max<uint16_t>(reader_.readU16(), 256);
      bool noH = entry.flags & 0x04, noV = entry.flags & 0x02;
      if (noH || noV) {
        double x = std::fabs((double(widths_.a) + double(widths_.c)) * width / 65536.0);
        double y = std::fabs((double(widths_.b) + double(widths_.d)) * width / 65536.0);
        // A width that does not scale horizontally follows the vertical scale alone, and the other
        // way round. With both off only the stage scale counts: 20 twips at renderScale 4 give 20
        // * 4 / 20 = 4.
        double w = noH && noV ? double(width) * renderScale / 20.0 : noH ? y : x;
        // Unlike scaleWidth, this raises even a width of 0 to 1, and it cuts the fraction off
        // instead of rounding.
        entry.width = uint16_t(std::clamp(w, 1.0, 65535.0));
      } else {
        entry.width = scaleWidth(width);
      }
      if (entry.flags & 0x08) {
        if (!readFillStyle(entry.fill)) return 0;
      } else {
        // Colours in this record form carry alpha whatever withAlpha says.
        readColorInto(entry.fill, true);
      }
    } else {
      entry.width = scaleWidth(width);
      readColorInto(entry.fill, withAlpha);
    }
    lines_.push_back(entry);
  }
  // 6. The index widths.
  reader_.alignToByte();
  // Later style-change records read their indices with these widths, so new styles in mid shape
  // also change the bit layout of what follows.
  numFillBits_ = reader_.readUBits(4);
  numLineBits_ = reader_.readUBits(4);
  return 1;
}

// No style arrays are read, so the parser has only slot 0. A glyph record that names style 1 is
// therefore set to 0, and is an error unless lenientIndices is set.
void ShapeParser::readGlyphHeader() {
  reader_.alignToByte();
  numFillBits_ = reader_.readUBits(4);
  numLineBits_ = reader_.readUBits(4);
}

// The 0x10 bit is tested before 0x40, and type 0 is a solid colour. An unknown type or a read past
// the buffer still returns true with the reader in error, so callers test both.
bool ShapeParser::readFillStyle(FillStyle* f) {
  uint8_t type = reader_.readU8();
  f->type = type;
  if (type & 0x10) {
    // Gradients.
    if (!reader_.readMatrixChecked(&f->matrix)) return !reader_.hasError();
    uint8_t countByte = reader_.readU8();
    f->kind = FillStyle::Kind::Gradient;
    f->color = kOpaqueRed;
    f->recordCount = countByte & 0x0F;
    f->spreadInterpolation = uint8_t(countByte >> 4);
    for (int i = 0; i < f->recordCount; ++i) {
      f->ratios[i] = reader_.readU8();
      f->colors[i] = reader_.readColor(withAlpha);
      if ((f->colors[i] >> 24) < 255) f->transparent = true;
    }
    applyTransformToGradient(f);
    if (type == 0x13) {
      f->focal = reader_.readS16();
    } else {
      f->focal = 0;
      // A radial gradient with a non-zero spread mode is drawn as a focal one with its focus at 0:
      // a count byte of 0x42 gives spreadInterpolation 4, and 4 >> 2 = 1.
      if (type == 0x12 && (f->spreadInterpolation >> 2) != 0) f->type = 0x13;
    }
  } else if (type & 0x40) {
    // Bitmaps: a missing id or another kind stays solid red.
    uint16_t id = reader_.readU16();
    if (!reader_.readMatrixChecked(&f->matrix)) return !reader_.hasError();
    f->color = kOpaqueRed;
    f->kind = FillStyle::Kind::Solid;
    const CharacterRecord* bitmap = movie_ ? movie_->findCharacter(id) : nullptr;
    if (bitmap && bitmap->kind == CharacterKind::Bitmap) {
      f->kind = FillStyle::Kind::Bitmap;
      f->bitmap = bitmap;
      // Turns types 0x42 and 0x43 into 0x40 and 0x41, the smoothed forms.
      if (forceSmoothing) f->type = uint8_t(type & ~0x02);
      // No pixel is changed here, so the transform has to travel with the fill.
      f->colorTransform = colorTransform;
      // The bitmap is decoded now; a tag corrupt enough to stop the content stops the shape too.
      (void)holdBitmapPixels(bitmap);
      if (movie_->playerLink() && movie_->playerLink()->isContentAborted()) reader_.setError();
    }
  } else if (type == 0) {
    readColorInto(f, withAlpha);
  } else {
    reader_.setError();
  }
  if (reader_.position() > reader_.bufferLength()) reader_.setError();
  return true;
}

int ShapeParser::readMorphStyles(int32_t limit) {
  reader_.returnUnusedBitBytes();
  reader_.alignToByte();
  // The end edges begin at the limit, so a style that started there would take edge data for style
  // data.
  auto beforeLimit = [&] {
    if (reader_.position() < limit) return true;
    reader_.setError();
    return false;
  };
  uint32_t count = readCount(255);
  fills_.assign(1, nullptr);
  lines_.assign(1, LineEntry{});
  for (uint32_t i = 1; i <= count && !reader_.hasError(); ++i) {
    if (!beforeLimit()) return 0;
    FillStyle* f = newFill();
    f->globalIndex = styleBase_ + int32_t(i);
    fills_.push_back(f);
    if (!readMorphFillStyle(f) || reader_.hasError()) return 0;
  }
  if (reader_.hasError()) return 1;
  count = readCount(128);
  int32_t fillCount = this->fillCount();
  for (uint32_t i = 1; i <= count && !reader_.hasError(); ++i) {
    if (!beforeLimit()) return 0;
    LineEntry entry;
    entry.fill = newFill();
    entry.fill->globalIndex = styleBase_ + fillCount + int32_t(i);
    int32_t startWidth = reader_.readU16(), endWidth = reader_.readU16();
    // From 20 to 40 at ratio 0x8000 the shifted term is -10, which gives 20 + 10 = 30. A result
    // below zero becomes 0.
    uint32_t width =
        uint32_t(std::max<int64_t>(0, startWidth - ((int64_t(ratio) * (startWidth - endWidth) + 0x7FFF) >> 16)));
    bool filled = false;
    if (lineStyle2) {
      entry.flags = reader_.readU16();
      if ((entry.flags & 0x30) == 0x20) entry.miterLimit = std::max<uint16_t>(reader_.readU16(), 256);
      filled = entry.flags & 0x08;
    }
    if (filled) {
      if (!readMorphFillStyle(entry.fill)) return 0;
    } else {
      uint32_t a = reader_.readColor(true), b = reader_.readColor(true);
      setSolid(entry.fill, interpolateColor(a, b, ratio));
    }
    bool noH = entry.flags & 0x04, noV = entry.flags & 0x02;
    if (noH || noV) {
      double x = (double(widths_.a) + double(widths_.c)) * width / 65536.0;
      double y = (double(widths_.b) + double(widths_.d)) * width / 65536.0;
      double w = noH && noV ? double(width) * renderScale / 16.0 : noH ? std::fabs(y) : std::fabs(x);
      entry.width = uint16_t(std::clamp(w, 1.0, 65535.0));
      // A matrix that flattens either axis draws no such line.
      int64_t ex = (int64_t(widths_.a) + widths_.c) * 100, ey = (int64_t(widths_.b) + widths_.d) * 100;
      // The entry keeps its place, so later line indices still match, but its fill is null, which
      // a consumer must test.
      if (ex == 0 || ey == 0) entry.fill = nullptr;
    } else {
      entry.width = scaleWidth(width);
    }
    lines_.push_back(entry);
  }
  reader_.alignToByte();
  numFillBits_ = reader_.readUBits(4);
  numLineBits_ = reader_.readUBits(4);
  return 1;
}

bool ShapeParser::readMorphFillStyle(FillStyle* f) {
  uint8_t type = reader_.readU8();
  f->type = type;
  bool swf8 = swfVersion >= 8;
  if (type & 0x10) {
    FixedMatrix s, e;
    if (!reader_.readMatrixChecked(&s) || !reader_.readMatrixChecked(&e)) return !reader_.hasError();
    f->matrix = interpolateMatrix(s, e, ratio, swf8);
    uint8_t countByte = reader_.readU8();
    f->kind = FillStyle::Kind::Gradient;
    f->color = kOpaqueRed;
    f->recordCount = countByte & 0x0F;
    f->spreadInterpolation = uint8_t(countByte >> 4);
    for (int i = 0; i < f->recordCount; ++i) {
      int32_t r1 = reader_.readU8();
      uint32_t c1 = reader_.readColor(true);
      int32_t r2 = reader_.readU8();
      uint32_t c2 = reader_.readColor(true);
      f->ratios[i] = uint8_t(interpolateValue(r1, r2, ratio));
      f->colors[i] = interpolateColor(c1, c2, ratio);
      // One see-through end marks the fill as transparent at every ratio, even where the blended
      // stop is opaque.
      if ((c1 >> 24) < 255 || (c2 >> 24) < 255) f->transparent = true;
    }
    applyTransformToGradient(f);
    if (type == 0x13) {
      int32_t a = reader_.readS16(), b = reader_.readS16();
      f->focal = int16_t(interpolateValue(a, b, ratio));
    } else {
      f->focal = 0;
      if (type == 0x12 && (f->spreadInterpolation >> 2) != 0) f->type = 0x13;
    }
  } else if (type & 0x40) {
    uint16_t id = reader_.readU16();
    FixedMatrix s, e;
    if (!reader_.readMatrixChecked(&s) || !reader_.readMatrixChecked(&e)) return !reader_.hasError();
    // Before SWF 8 the ratio passed is 0, so a bitmap fill keeps its start matrix while gradient
    // matrices still interpolate.
    f->matrix = interpolateMatrix(s, e, swf8 ? ratio : 0, swf8);
    f->color = kOpaqueRed;
    f->kind = FillStyle::Kind::Solid;
    const CharacterRecord* bitmap = movie_ ? movie_->findCharacter(id) : nullptr;
    // Unlike readFillStyle, this does not decode the pixels yet.
    if (bitmap && bitmap->kind == CharacterKind::Bitmap) {
      f->kind = FillStyle::Kind::Bitmap;
      f->bitmap = bitmap;
      if (forceSmoothing) f->type = uint8_t(type & ~0x02);
      f->colorTransform = colorTransform;
    }
  } else if (type == 0) {
    uint32_t a = reader_.readColor(true), b = reader_.readColor(true);
    setSolid(f, interpolateColor(a, b, ratio));
  } else {
    reader_.setError();
  }
  if (reader_.position() > reader_.bufferLength()) reader_.setError();
  return true;
}

int ShapeParser::readRecord(ShapeEdge* edge) {
  if (reader_.readBit()) {
    // An edge.
    edge->start = lastPoint_;
    edge->straight = uint8_t(reader_.readBit());
    // The field holds the bit count less two, so its top value of 15 means deltas of 17 bits.
    int n = int(reader_.readUBits(4)) + 2;
    if (edge->straight) {
      // A set bit means that both deltas follow. Otherwise one more bit tells a vertical line,
      // when set, from a horizontal one.
      if (reader_.readBit()) {
        currentX_ = wrapAdd(currentX_, reader_.readSBits(n));
        currentY_ = wrapAdd(currentY_, reader_.readSBits(n));
      } else if (reader_.readBit()) {
        currentY_ = wrapAdd(currentY_, reader_.readSBits(n));
      } else {
        currentX_ = wrapAdd(currentX_, reader_.readSBits(n));
      }
      edge->anchor = toDevice(currentX_, currentY_);
      // With its control point at the midpoint a straight edge is also a valid curve, so both
      // kinds can go through the same path. The 64-bit sum cannot overflow.
      edge->control = DevicePoint{int32_t((int64_t(edge->start.x) + edge->anchor.x) >> 1),
                                  int32_t((int64_t(edge->start.y) + edge->anchor.y) >> 1)};
    } else {
      currentX_ = wrapAdd(currentX_, reader_.readSBits(n));
      currentY_ = wrapAdd(currentY_, reader_.readSBits(n));
      edge->control = toDevice(currentX_, currentY_);
      // The anchor is stored relative to the control point, so the pen moves twice for a curve.
      currentX_ = wrapAdd(currentX_, reader_.readSBits(n));
      currentY_ = wrapAdd(currentY_, reader_.readSBits(n));
      edge->anchor = toDevice(currentX_, currentY_);
    }
    // The next edge starts at this same rounded point, so joined edges leave no gap.
    lastPoint_ = edge->anchor;
    return kEdge;
  }
  int flags = int(reader_.readUBits(5));
  if (flags == 0) return kEnd;
  if (flags & kMoveTo) {
    int n = int(reader_.readUBits(5));
    // A move is measured from the shape's origin, not from the pen as edge deltas are.
    currentX_ = reader_.readSBits(n);
    currentY_ = reader_.readSBits(n);
    lastPoint_ = toDevice(currentX_, currentY_);
  }
  // The indices precede any new styles and use the old bit widths, yet the check below holds them
  // to the new arrays.
  if (flags & kFillStyle0) fill0Index_ = int32_t(reader_.readBitField(int(numFillBits_)));
  if (flags & kFillStyle1) fill1Index_ = int32_t(reader_.readBitField(int(numFillBits_)));
  if (flags & kLineStyle) lineIndex_ = int32_t(reader_.readBitField(int(numLineBits_)));
  if (flags & kNewStyles) {
    // Must run before readStyles empties the arrays these counts come from. After 3 fills and 2
    // lines the next fill gets globalIndex 6.
    styleBase_ += lineCount() + fillCount();
    if (!readStyles()) reader_.setError();
  }
  // Indices must name a style of the current arrays.
  auto check = [&](int32_t& index, int32_t count) {
    // The count itself is a valid index, since slot 0 is not counted. Indices kept from earlier
    // records are checked too, as new styles may have made the arrays shorter.
    if (index < 0 || index > count) {
      index = 0;
      if (!lenientIndices) reader_.setError();
    }
  };
  check(fill0Index_, fillCount());
  check(fill1Index_, fillCount());
  check(lineIndex_, lineCount());
  return flags;
}

}  // namespace qz
