/*
 * Loads a TrueType glyph's outline into the font's shared point arrays, scaled and optionally
 * hinted. A component tree is walked with a stack of nodes instead of recursion: a node's header
 * and metrics are fetched, its points are decoded or assembled from its components, and the result
 * is folded into the node one level up. The nodes share one set of arrays, a component starting
 * where its parent's points so far end, so folding it in moves no memory. Coordinates are 26.6
 * pixels in a node marked plain and font units x 64 otherwise. The size must be set first, and a
 * pending control value program runs before the glyph is hinted.
 */
#include "text/fonts/engine/internal/TtGlyph.h"

#include <cstdint>
#include <cstring>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/internal/TtFont.h"

namespace qz {

namespace {

// Bits of a component record's first word. They decide how long the record is, how its two
// arguments are read and how the component is placed in its parent.
enum ComponentFlags : uint16_t {
  kArgsAreWords = 0x1,
  kArgsAreXY = 0x2,
  kRoundXYToGrid = 0x4,
  kHaveScale = 0x8,
  kMoreComponents = 0x20,
  kHaveXYScale = 0x40,
  kHaveTwoByTwo = 0x80,
  kHaveInstructions = 0x100,
  kUseMyMetrics = 0x200,
  kScaledOffset = 0x800,
  kUnscaledOffset = 0x1000,
};

// Extra points kept behind the outline of a node: the horizontal pair, the vertical pair and four
// more side points. Array ranges that cover a node's phantoms run to its point count plus 8.
constexpr int32_t kPhantoms = 8;

// Font tables are big-endian, and reading byte by byte works at odd addresses and on hosts of
// either byte order.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t* p) { return (uint32_t{u16(p)} << 16) | u16(p + 2); }

constexpr int32_t code(TtGlyphError e) { return ttGlyphCode(e); }

// Rounds to the nearest multiple of 64, a half going up: 95 gives 64, 96 gives 128, -32 gives 0
// and -33 gives -64.
F26Dot6 roundPixel(F26Dot6 v) { return (v + 32) & -64; }

// Font units x 64 to 26.6 with a scaler.
F26Dot6 fromFontUnits64(const TtScaler& scaler, int32_t v) {
  // The input carries 6 extra fraction bits, so the scaled value does too. Adding 32 before the
  // shift rounds them off to the nearest unit.
  const F26Dot6 r = ttScale(scaler, v);
  return (r + 32) >> 6;
}

// 26.6 back to font units x 64: a division by the scaler's ratio over 64, done in one rounded step.
int32_t toFontUnits64(const TtScaler& scaler, F26Dot6 v) {
  // The factor 2^22 is 64 in 16.16, so with a ratio of 65536 a value of 10 becomes 640. A zero
  // ratio gives 0 instead of a division by zero.
  return scaler.ratio == 0 ? 0 : mulDiv(v, 1 << 22, scaler.ratio);
}

// State passed through one load. `hinted` is the caller's wish, which hintsNode combines with the
// state of the size. The two limits take the larger of the simple and composite maximum, since a
// simple glyph may be decoded as part of a composite.
struct Loader {
  TtFontInfo* info;
  TtGlyphOptions* options;
  TtSizeState* size;
  bool hinted;
  uint32_t pointLimit;    // max(maxPoints, maxCompositePoints)
  uint32_t contourLimit;  // max(maxContours, maxCompositeContours)
};

// Points a node's zone into the shared arrays at its start indexes without copying. pointStart and
// contourStart must be set before this call, which is why it follows readComponent for a
// component.
void bindZone(Loader* l, TtGlyphNode* node) {
  TtZone& all = l->info->glyphZone;
  TtZone& z = node->zone;
  const uint32_t p = node->pointStart, c = node->contourStart;
  z.curX = all.curX + p, z.curY = all.curY + p, z.orgX = all.orgX + p, z.orgY = all.orgY + p;
  z.unscaledX = all.unscaledX + p, z.unscaledY = all.unscaledY + p;
  z.onCurve = all.onCurve + p, z.touch = all.touch + p;
  z.contourStarts = all.contourStarts + c, z.contourEnds = all.contourEnds + c, z.contourFlags = all.contourFlags + c;
  z.contourCount = 0;
  // The zone's point count is the room left from this start, held to 16 bits and 0 if the start is
  // past the capacity. The number of points in the glyph is kept in node->pointCount.
  const uint32_t room = l->info->pointCapacity > p ? l->info->pointCapacity - p : 0;
  z.pointCount = static_cast<uint16_t>(room > 0xFFFF ? 0xFFFF : room);
}

// Header, box and metrics of a node's glyph.
int32_t fetch(Loader* l, TtGlyphNode* node) {
  uint32_t offset = 0, length = 0;
  int32_t error = locateTrueTypeGlyph(l->info, node->glyph, &offset, &length);
  if (error != 0) return error;
  node->xMin = node->yMin = 0;
  node->xMax = node->yMax = 0;
  node->composite = false;
  node->data = node->cursor = node->end = nullptr;
  int32_t contours = 0;
  // A glyph of length 0, such as a space, keeps a null data pointer and an all-zero box, but its
  // metrics are still read below.
  if (length != 0) {
    // The header is 10 bytes: the contour count and four box values, 2 bytes each.
    if (length < 10) return code(TtGlyphError::GlyphDataTruncated);
    const uint8_t* glyf = l->info->spans[kTtGlyf].pointer;
    if (glyf == nullptr) return code(TtGlyphError::TableReadFailed);
    node->data = glyf + offset;
    node->end = node->data + length;
    contours = s16(node->data);
    // A count of -1 marks a composite, and lower values are rejected.
    if (contours < -1) return code(TtGlyphError::BadContourCount);
    node->xMin = s16(node->data + 2), node->yMin = s16(node->data + 4);
    node->xMax = s16(node->data + 6), node->yMax = s16(node->data + 8);
    if (node->xMax < node->xMin || node->yMax < node->yMin) return code(TtGlyphError::BadFontData);
    node->cursor = node->data + 10;
    node->composite = contours == -1;
    node->moreComponents = node->composite;
    // No contours and nothing after the header is treated like a glyph without data. No contours
    // with more bytes behind them keeps its data and fails later in parseSimple.
    if (contours == 0 && length == 10) node->data = nullptr;  // empty
  }
  EngineStatus status = 0;
  EngineFont* font = l->info->font;
  node->advanceWidth = static_cast<uint16_t>(advanceWidth(&status, font, node->glyph));
  node->lsb = static_cast<int16_t>(leftSideBearing(&status, font, node->glyph));
  if (hasVerticalMetrics(font)) {
    node->advanceHeight = static_cast<uint16_t>(advanceHeight(&status, font, node->glyph));
    node->tsb = static_cast<int16_t>(topSideBearing(&status, font, node->glyph));
  } else {
    // Without vertical metrics the ascender serves as the vertical origin. With ascender 1900,
    // descender -500 and yMax 1400, the height is 2400 and the bearing 500, so setPhantoms puts
    // the top point at 1400 + 500 = 1900.
    node->advanceHeight = static_cast<uint16_t>(l->info->ascender - l->info->descender);
    node->tsb = static_cast<int16_t>(l->info->ascender - node->yMax);
  }
  if (status != 0) return code(TtGlyphError::TableReadFailed);
  return 0;
}

// Phantom points in font units at zone index `at`.
void setPhantoms(TtGlyphNode* node, uint32_t at) {
  TtZone& z = node->zone;
  const int32_t h = node->xMin - node->lsb;
  const int32_t v = node->yMax + node->tsb;
  // Indexes 0 and 1 are the horizontal origin and advance, 2 and 3 the vertical ones. With xMin
  // 50, a left bearing of 30 and an advance of 600, the first two lie at x 20 and 620.
  const int32_t xs[kPhantoms] = {h, h + node->advanceWidth, 0, 0, h, node->xMin, 0, 0};
  const int32_t ys[kPhantoms] = {0, 0, v, v - node->advanceHeight, 0, 0, v, node->yMax};
  for (int32_t i = 0; i < kPhantoms; ++i) {
    z.unscaledX[at + i] = xs[i], z.unscaledY[at + i] = ys[i];
    z.onCurve[at + i] = 1;
  }
}

// `count` coordinates of a glyph and its phantoms scaled into `org` and copied into `cur`, as ttScaleArray
// scales them. They stay below 2^17 in magnitude (16-bit points, phantoms that add an advance to a side
// bearing), so for most sizes the scaler's shift method keeps its product and rounding inside 32 bits, and
// takes 32-bit products, four at a time: the compiler at -O2 leaves the plain loop scalar (its count is not
// known, and the three arrays could overlap as far as it can tell).
void scaleGlyphCoordinates(const TtScaler& s, const int32_t* in, F26Dot6* org, F26Dot6* cur, uint32_t count) {
  // The test bounds the largest product plus rounding term. With n = 16383 the product reaches
  // 2147352576, leaving 131071 for half of d. Larger scales, and scalers with another method, take
  // ttScaleArray below.
  if (s.method == 1 && (int64_t{1} << 17) * s.n + s.d / 2 <= INT32_MAX) {
    using Four = int32_t __attribute__((vector_size(16)));
    const int32_t n = s.n, half = s.d / 2, shift = s.shift;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      Four v;
      // memcpy loads and stores the four lanes without requiring 16-byte alignment of the arrays.
      std::memcpy(&v, in + i, sizeof v);
      v = (v * n + half) >> shift;
      std::memcpy(org + i, &v, sizeof v);
      std::memcpy(cur + i, &v, sizeof v);
    }
    // Up to three coordinates remain after the groups of four and get the same arithmetic.
    for (; i < count; ++i) org[i] = cur[i] = (in[i] * n + half) >> shift;
    return;
  }
  ttScaleArray(s, in, org, count);
  std::memcpy(cur, org, count * sizeof(F26Dot6));
}

// Scales unscaled coordinates [from, to) into the original ones (plain) or keeps them as font units x 64.
void scaleRange(Loader* l, TtGlyphNode* node, uint32_t from, uint32_t to) {
  TtZone& z = node->zone;
  if (to <= from) return;
  const uint32_t count = to - from;
  if (node->plain) {
    ttScaleArray(l->size->fontXScaler, z.unscaledX + from, z.orgX + from, count);
    ttScaleArray(l->size->fontYScaler, z.unscaledY + from, z.orgY + from, count);
  } else {
    // The factor 64 leaves 6 fraction bits for the transforms applied later in place, before the
    // values are scaled to pixels.
    for (uint32_t i = from; i < to; ++i) z.orgX[i] = z.unscaledX[i] * 64, z.orgY[i] = z.unscaledY[i] * 64;
  }
  std::memcpy(z.curX + from, z.orgX + from, count * sizeof(F26Dot6));
  std::memcpy(z.curY + from, z.orgY + from, count * sizeof(F26Dot6));
}

// Decodes a simple glyph into unscaled coordinates. The data is a run of packed streams (contour
// ends, instructions, flags, x deltas, y deltas) whose start is known once the one before has been
// read, so the order of the steps is fixed.
int32_t parseSimple(Loader* l, TtGlyphNode* node) {
  TtZone& z = node->zone;
  if (node->data == nullptr) {  // empty glyph: one on-curve point at the origin
    z.unscaledX[0] = z.unscaledY[0] = 0;
    z.onCurve[0] = 1;
    z.contourStarts[0] = z.contourEnds[0] = 0;
    z.contourFlags[0] = 0;
    node->contourCount = 1, node->pointCount = 1;
    node->instructionLength = 0;
    return 0;
  }
  const int32_t n = s16(node->data);
  const TtMaxProfile& m = l->info->maxp;
  if (n < 1 || n > m.maxContours || node->contourStart + n > l->contourLimit) return code(TtGlyphError::BadContourData);
  const uint8_t* p = node->cursor;
  // Two bytes for each contour end plus two for the instruction length that follows.
  if (node->end - p < 2 * n + 2) return code(TtGlyphError::GlyphDataTruncated);
  int32_t previous = -1;
  for (int32_t i = 0; i < n; ++i, p += 2) {
    const int32_t e = u16(p);
    // Ends must rise strictly, so a contour has at least one point: ends 3 and 7 give contours 0
    // to 3 and 4 to 7. The last end is checked against the point limit after the loop, before
    // flags or coordinates are stored.
    if (e <= previous || (i > 0 && previous >= m.maxPoints)) return code(TtGlyphError::BadPointData);
    z.contourStarts[i] = static_cast<uint16_t>(previous + 1);
    z.contourEnds[i] = static_cast<uint16_t>(e);
    z.contourFlags[i] = 0;
    previous = e;
  }
  const uint32_t points = static_cast<uint32_t>(previous) + 1;
  if (node->pointStart + points > l->pointLimit) return code(TtGlyphError::BadPointData);
  node->instructionLength = u16(p);
  p += 2;
  if (static_cast<uint32_t>(node->end - p) < node->instructionLength) return code(TtGlyphError::GlyphDataTruncated);
  node->instructions = p;
  p += node->instructionLength;
  // Flags, with repeats; the raw flags stay in the on-curve array until the y deltas are read.
  uint8_t* flags = z.onCurve;
  for (uint32_t i = 0; i < points;) {
    if (p >= node->end) return code(TtGlyphError::GlyphDataTruncated);
    const uint8_t f = *p++;
    flags[i++] = f;
    // Bit 8 says the next byte counts further copies of this flag: a repeat of 3 makes the flag
    // cover 4 points. The repeat must fit in the points left, or memset would run past this
    // glyph's points.
    if (f & 8) {
      if (i == points) return code(TtGlyphError::BadPointData);
      if (p >= node->end) return code(TtGlyphError::GlyphDataTruncated);
      uint32_t repeat = *p++;
      if (repeat > points - i) return code(TtGlyphError::GlyphDataTruncated);
      std::memset(flags + i, f, repeat);
      i += repeat;
    }
  }
  // The touch flags are left to the glyph program's run, which clears them first.
  for (int32_t axis = 0; axis < 2; ++axis) {
    const uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
    int32_t* out = axis == 0 ? z.unscaledX : z.unscaledY;
    int32_t v = 0;
    for (uint32_t i = 0; i < points; ++i) {
      const uint8_t f = flags[i];
      // With the short bit the delta is one unsigned byte and the same bit is its sign, so a byte
      // of 10 with that bit clear means -10. Without the short bit, the same bit means no change
      // and takes no data, and otherwise a signed 16-bit delta follows.
      if (f & shortBit) {
        if (p >= node->end) return code(TtGlyphError::GlyphDataTruncated);
        v += (f & sameBit) ? *p : -int32_t{*p};
        ++p;
      } else if (!(f & sameBit)) {
        if (node->end - p < 2) return code(TtGlyphError::GlyphDataTruncated);
        v += s16(p);
        p += 2;
      }
      // Coordinates are 16-bit values: deltas summing past that range are damage, and such a glyph reaches
      // tens of thousands of units beyond its box, which would render into bitmaps of millions of pixels.
      if (v < INT16_MIN || v > INT16_MAX) return code(TtGlyphError::BadPointData);
      out[i] = v;
      if (axis == 1) flags[i] = f & 1;
    }
  }
  node->pointCount = points;
  node->contourCount = static_cast<uint32_t>(n);
  return 0;
}

// Advance rounding at phantom `ph`: phantom 2 = phantom 1 + the advance, phantom 4 = phantom 3 + the vertical
// advance, rounded to the pixel (in gray and LCD modes to a fraction of it, by the axis' oversampling factor).
void roundAdvances(Loader* l, TtGlyphNode* node, uint32_t ph) {
  TtZone& z = node->zone;
  const bool fine = l->options->renderingMode == kTtModeGray;
  const int64_t fx = fine && l->options->xFactor > 0 ? l->options->xFactor : 1;
  const int64_t fy = fine && l->options->yFactor > 0 ? l->options->yFactor : 1;
  // Rounds to the nearest 1/f of a pixel. For v = 100 and f = 4, 400 + 32 is cut to 384, and 384 /
  // 4 = 96, one and a half pixels.
  auto round = [](int64_t v, int64_t f) { return static_cast<F26Dot6>(((v * f + 32) & -64) / f); };
  const int32_t upem = static_cast<int32_t>(l->info->unitsPerEm);
  // The advance is computed afresh from the em scale, not from the scaled phantom. A 16.16 scale
  // of 12 (786432) with an advance of 1000 in an em of 2000 gives 393216, and the shift by 10
  // turns it into 384, or 6 pixels in 26.6.
  const int64_t advance = (int64_t{l->info->scaleX} * node->advanceWidth / upem + 512) >> 10;
  z.curX[ph + 1] = z.curX[ph] + round(advance, fx);
  // Phantom 3 is rounded before phantom 4 is set, because phantom 4 is measured from it. The
  // height is negated below as the vertical advance runs downward.
  z.curY[ph + 2] = round(z.curY[ph + 2], fy);
  const int64_t vAdvance = (int64_t{l->info->scaleY} * -int32_t{node->advanceHeight} / upem + 512) >> 10;
  z.curY[ph + 3] = z.curY[ph + 2] + round(vAdvance, fy);
}

// The scan type a glyph reports: the one its program chose when dropout control applies at this size, else 2.
uint16_t reportedScanType(const Loader* l, uint16_t scanType, uint16_t scanControl) {
  // The low byte of the condition word is compared with the low byte of the scan control, where
  // 0xFF stands for no limit. A scan control of 0x112 has limit 18, so it applies at 12 pixels per
  // em and gives way to type 2 at 20.
  const uint32_t condition = l->info->condition;
  const uint32_t ppem = condition & 0xFF, limit = scanControl & 0xFF;
  const bool applies = ((scanControl & 0x100) && (ppem <= limit || limit == 0xFF)) ||
                       ((scanControl & 0x200) && (condition & 0x400)) ||
                       ((scanControl & 0x400) && (condition & 0x1000));
  return applies ? scanType : 2;
}

// Runs the node's instructions over its points and phantoms. The interpreter gets a copy of the
// zone that carries the real contour count, but the copied pointers lead to the same arrays, so
// moved points land in the node.
int32_t runProgram(Loader* l, TtGlyphNode* node, bool composite) {
  TtZone& z = node->zone;
  std::memset(z.touch, 0, node->pointCount + kPhantoms);
  setCompositeProgram(l->size, composite);
  TtZone view = z;
  view.contourCount = static_cast<int16_t>(node->contourCount);
  TtRunOptions run{l->options->renderingMode, l->options->xFactor, l->options->yFactor, l->options->status};
  const TtGlyphRunResult r = runGlyphProgram(&l->info->twilight, &view, node->instructions,
                                             node->instructions + node->instructionLength, l->size, &run);
  // The status is handed back before the error test, so that what the run recorded survives a
  // failure.
  l->options->status = run.status;
  if (r.error != 0) return r.error;
  // A composite keeps the type merged from its components in place unless its own program changed
  // the scan settings.
  if (!composite || r.scanChanged) node->scanType = reportedScanType(l, r.scanType, r.scanControl);
  return 0;
}

// Hinting needs the caller's request, a size whose control value program has not failed, and
// instructions left enabled in the size state.
bool hintsNode(const Loader* l) { return l->hinted && l->info->sizeHinted && instructionsEnabled(*l->size); }

// Hinted coordinates of a node that is not plain go back to font units x 64, where its transform applies.
void currentToFontUnits(Loader* l, TtGlyphNode* node, uint32_t count) {
  TtZone& z = node->zone;
  for (uint32_t i = 0; i < count; ++i) {
    z.curX[i] = toFontUnits64(l->size->fontXScaler, z.curX[i]);
    z.curY[i] = toFontUnits64(l->size->fontYScaler, z.curY[i]);
  }
}

// Brings a simple glyph to the state place expects: points and phantoms in the node's own units,
// with a scan type set. Phantoms are added before scaling so that they go through the same steps
// as the outline.
int32_t finishSimple(Loader* l, TtGlyphNode* node) {
  int32_t error = parseSimple(l, node);
  if (error != 0) return error;
  setPhantoms(node, node->pointCount);
  const uint32_t ph = node->pointCount, all = ph + kPhantoms;
  TtZone& z = node->zone;
  const bool hints = hintsNode(l);
  // A node that is not plain stays in font units x 64 when unhinted. When hinted it is scaled to
  // pixels first, since its program works there, and converted back after the run.
  if (!hints && !node->plain) {
    scaleRange(l, node, 0, all);
  } else {
    scaleGlyphCoordinates(l->size->fontXScaler, z.unscaledX, z.orgX, z.curX, all);
    scaleGlyphCoordinates(l->size->fontYScaler, z.unscaledY, z.orgY, z.curY, all);
  }
  if (hints) {
    // Moves the whole glyph so that its origin falls on a pixel edge: an origin at 70 shifts
    // everything by -6. Originals and current points move together, so the program does not see
    // this as a displacement.
    const F26Dot6 shift = roundPixel(z.orgX[ph]) - z.orgX[ph];
    if (shift != 0) {
      for (uint32_t i = 0; i < all; ++i) z.orgX[i] += shift;
      std::memcpy(z.curX, z.orgX, all * sizeof(F26Dot6));
    }
    // Changes current phantoms and leaves the originals, so the program can still measure the
    // unrounded advance.
    roundAdvances(l, node, ph);
    if (node->instructionLength > 0) {
      setUseFontScaling(l->size, node->plain);
      error = runProgram(l, node, false);
      // Restored before the error test, so that a failed program does not leave the setting
      // changed for later glyphs.
      setUseFontScaling(l->size, true);
      if (error != 0) return error;
      l->options->glyphHasInstructions = 1;
    }
    if (!node->plain) currentToFontUnits(l, node, all);
  }
  if (node->scanType == 0xFFFF) {
    // No program ran: the settings it would have started from.
    const uint32_t word = l->size->defaultState.scanWord;
    node->scanType = reportedScanType(l, static_cast<uint16_t>(word >> 16), static_cast<uint16_t>(word & 0xFFFF));
  }
  // A negative determinant mirrors the outline and reverses its contours' direction. Scales of -1
  // and 1 flip the flag, while -1 and -1 is a half turn and leaves it. Because the flag is
  // toggled, mirrorings at two levels cancel out.
  if (node->hasTransform && int64_t{node->txx} * node->tyy < int64_t{node->txy} * node->tyx) {
    for (uint32_t c = 0; c < node->contourCount; ++c) node->zone.contourFlags[c] ^= 1;
  }
  return 0;
}

// Reads the next component record of the parent, moves the parent's cursor past it and sets up the
// child's node. The child's glyph itself is not fetched here.
int32_t readComponent(Loader* l, TtGlyphNode* parent, TtGlyphNode* child) {
  const uint8_t* p = parent->cursor;
  if (parent->end - p < 4) return code(TtGlyphError::GlyphDataTruncated);
  const uint16_t flags = u16(p);
  // The record's full size is checked before its arguments are read: word arguments with a
  // two-by-two matrix need 4 + 4 + 8 = 16 bytes. If several scale bits are set, the largest size
  // is demanded, which covers whichever form is read below.
  const uint32_t need = 4 + ((flags & kArgsAreWords) ? 4 : 2) +
                        ((flags & kHaveTwoByTwo)  ? 8
                         : (flags & kHaveXYScale) ? 4
                         : (flags & kHaveScale)   ? 2
                                                  : 0);
  if (static_cast<uint32_t>(parent->end - p) < need) return code(TtGlyphError::GlyphDataTruncated);
  // The node is reused for successive components, so clearing it resets the counts, saved metrics
  // and flags of the one before.
  std::memset(static_cast<void*>(child), 0, sizeof(*child));
  child->flags = flags;
  child->glyph = u16(p + 2);
  p += 4;
  int32_t a1, a2;
  if (flags & kArgsAreWords) {
    // Offsets are signed and point numbers unsigned, so the same bytes widen differently.
    a1 = (flags & kArgsAreXY) ? s16(p) : u16(p);
    a2 = (flags & kArgsAreXY) ? s16(p + 2) : u16(p + 2);
    p += 4;
  } else {
    a1 = (flags & kArgsAreXY) ? static_cast<int8_t>(p[0]) : p[0];
    a2 = (flags & kArgsAreXY) ? static_cast<int8_t>(p[1]) : p[1];
    p += 2;
  }
  if (flags & kArgsAreXY) {
    child->dx = a1, child->dy = a2;
  } else {
    const uint32_t maxPoints = l->info->maxp.maxPoints;
    // A point number beyond the profile's maximum falls back to point 0. place checks it again
    // against the real point counts.
    child->parentPoint = static_cast<uint16_t>(static_cast<uint32_t>(a1) >= maxPoints ? 0 : a1);
    child->childPoint = static_cast<uint16_t>(static_cast<uint32_t>(a2) >= maxPoints ? 0 : a2);
  }
  child->txx = child->tyy = kFixedOne;
  if (flags & kHaveScale) {
    // Scales are stored with 14 fraction bits, and times 4 gives 16.16: 0x4000 becomes 65536, or
    // 1.0.
    child->txx = child->tyy = s16(p) * 4;
    p += 2;
  } else if (flags & kHaveXYScale) {
    child->txx = s16(p) * 4, child->tyy = s16(p + 2) * 4;
    p += 4;
  } else if (flags & kHaveTwoByTwo) {
    child->txx = s16(p) * 4, child->txy = s16(p + 2) * 4, child->tyx = s16(p + 4) * 4, child->tyy = s16(p + 6) * 4;
    p += 8;
  }
  child->hasTransform = (flags & (kHaveScale | kHaveXYScale | kHaveTwoByTwo)) != 0;
  parent->cursor = p;
  parent->anyInstructions |= (flags & kHaveInstructions) != 0;
  parent->moreComponents = (flags & kMoreComponents) != 0;
  // Inherited state.
  child->depth = static_cast<uint16_t>(parent->depth + 1);
  child->plain = parent->plain;
  child->axx = parent->axx, child->axy = parent->axy, child->ayx = parent->ayx, child->ayy = parent->ayy;
  if (child->hasTransform) {
    // The accumulated matrix applies the child's transform first and then the parent's.
    const Fixed xx = fixedMul(child->txx, parent->axx) + fixedMul(child->txy, parent->ayx);
    const Fixed xy = fixedMul(child->txx, parent->axy) + fixedMul(child->txy, parent->ayy);
    const Fixed yx = fixedMul(child->tyx, parent->axx) + fixedMul(child->tyy, parent->ayx);
    const Fixed yy = fixedMul(child->tyx, parent->axy) + fixedMul(child->tyy, parent->ayy);
    child->axx = xx, child->axy = xy, child->ayx = yx, child->ayy = yy;
    // A pure mirror keeps distances, so such a component can stay in pixels. Another transform,
    // such as a scale of 0.5, makes the child not plain, and components below it inherit that.
    const bool signOnly = (child->txx == kFixedOne || child->txx == -kFixedOne) &&
                          (child->tyy == kFixedOne || child->tyy == -kFixedOne) && child->txy == 0 && child->tyx == 0;
    if (!signOnly) child->plain = false;
  }
  child->scanType = 0xFFFF;
  // The child begins right behind the points and contours gathered so far, which lets place adopt
  // them where they lie.
  child->pointStart = parent->pointStart + parent->pointCount;
  child->contourStart = parent->contourStart + parent->contourCount;
  return 0;
}

// Fits a finished component into its parent: transform, change of units, offset, then merging of
// metrics, scan type and contours. The transform precedes the offset, so point matching works on
// transformed coordinates.
int32_t place(Loader* l, TtGlyphNode* parent, TtGlyphNode* child) {
  TtZone& cz = child->zone;
  const uint32_t all = child->pointCount + kPhantoms;
  if (child->hasTransform) {
    for (uint32_t i = 0; i < all; ++i) {
      // Both old values are read first because each result needs both of them.
      const F26Dot6 x = cz.curX[i], y = cz.curY[i];
      cz.curX[i] = fixedMul(child->txx, x) + fixedMul(child->tyx, y);
      cz.curY[i] = fixedMul(child->txy, x) + fixedMul(child->tyy, y);
    }
  }
  // A plain parent holds pixels, so the child is scaled now that its transform is done. Marking it
  // plain also keeps the offset below in pixels.
  if (!child->plain && parent->plain) {
    for (uint32_t i = 0; i < all; ++i) {
      cz.curX[i] = fromFontUnits64(l->size->fontXScaler, cz.curX[i]);
      cz.curY[i] = fromFontUnits64(l->size->fontYScaler, cz.curY[i]);
    }
    child->plain = true;
  }
  F26Dot6 ox = 0, oy = 0;
  if (child->flags & kArgsAreXY) {
    // A child still not plain here has a parent that is not plain either: its offset is rounded in pixels
    // and then goes back to the font units x 64 both are held in.
    const TtScaler& xs = l->size->fontXScaler;
    const TtScaler& ys = l->size->fontYScaler;
    ox = ttScale(xs, child->dx);
    oy = ttScale(ys, child->dy);
    // The offset is scaled when the scaled bit is set alone; with both bits set it stays unscaled.
    // Under a uniform scale of 0.5 an offset of 128 becomes 64.
    const bool scaled = (child->flags & kScaledOffset) != 0 && (child->flags & kUnscaledOffset) == 0;
    if (scaled && child->hasTransform) {
      const Fixed sx = static_cast<Fixed>(maxAbs(child->txx, child->txy));
      const Fixed sy = static_cast<Fixed>(maxAbs(child->tyx, child->tyy));
      if (sx != kFixedOne) ox = fixedMul(ox, sx);
      if (sy != kFixedOne) oy = fixedMul(oy, sy);
    }
    // Grid rounding is part of hinting: an unhinted outline keeps the exact offset.
    if ((child->flags & kRoundXYToGrid) && l->hinted && l->info->sizeHinted) ox = roundPixel(ox), oy = roundPixel(oy);
    if (!child->plain) ox = toFontUnits64(xs, ox), oy = toFontUnits64(ys, oy);
  } else {
    // Moves the child so that its chosen point falls on the parent's: a parent x of 300 and a
    // child x of 120 give an offset of 180. Numbers outside the real outlines fall back to point
    // 0.
    const uint32_t pp = child->parentPoint < parent->pointCount ? child->parentPoint : 0;
    const uint32_t cp = child->childPoint < child->pointCount ? child->childPoint : 0;
    ox = parent->zone.curX[pp] - cz.curX[cp];
    oy = parent->zone.curY[pp] - cz.curY[cp];
  }
  if (ox != 0 || oy != 0) {
    // The phantoms are left out, so a component's offset does not shift the metrics it may lend to
    // the parent.
    for (uint32_t i = 0; i < child->pointCount; ++i) cz.curX[i] += ox, cz.curY[i] += oy;
  }
  if (child->flags & kUseMyMetrics) {
    // The phantoms are saved because the next component, or the parent's own phantoms, will
    // overwrite their place in the shared arrays. If several components carry this bit, the last
    // one wins.
    parent->useMyMetricsSeen = true;
    const uint32_t ph = child->pointCount;
    parent->savedPhantom[0] = cz.curX[ph], parent->savedPhantom[1] = cz.curY[ph];
    parent->savedPhantom[2] = cz.curX[ph + 1], parent->savedPhantom[3] = cz.curY[ph + 1];
  }
  if (child->scanType != 0xFFFF) {
    // The first component's type is taken as it is. Later ones clear low bits they lack: 5 merged
    // with 1 stays 5, while 5 merged with 2 becomes 5 & 6 = 4.
    parent->scanType = parent->scanType == 0xFFFF
                           ? child->scanType
                           : static_cast<uint16_t>(parent->scanType & ((child->scanType & 3) | 4));
  }
  const uint32_t shift = parent->pointCount;
  TtZone& pz = parent->zone;
  for (uint32_t c = 0; c < child->contourCount; ++c) {
    // Contour bounds count from the node's own first point. Behind 10 parent points, a child
    // contour 0 to 3 becomes 10 to 13. The points are already in position, so just these indexes
    // are rewritten.
    const uint32_t start = uint32_t{cz.contourStarts[c]} + shift, end = uint32_t{cz.contourEnds[c]} + shift;
    if (end > l->info->maxp.maxCompositePoints || end > 0x7FFF) return code(TtGlyphError::BadPointData);
    pz.contourStarts[parent->contourCount + c] = static_cast<uint16_t>(start);
    pz.contourEnds[parent->contourCount + c] = static_cast<uint16_t>(end);
  }
  const uint32_t contours = parent->contourCount + child->contourCount;
  if (contours > l->info->maxp.maxCompositeContours || contours > 0x7FFF) return code(TtGlyphError::BadContourData);
  // Raising the two counts is what makes the points and contours the parent's. readComponent
  // places the next child from them, so this comes after the bounds are stored.
  parent->contourCount = contours;
  parent->pointCount += child->pointCount;
  child->contourCount = 0;
  return 0;
}

int32_t finishComposite(Loader* l, TtGlyphNode* node) {
  // The composite's own instructions follow its last record.
  node->instructionLength = 0;
  // The length word is read if a component announced instructions and at least 2 bytes remain;
  // otherwise the composite has no program.
  if (node->anyInstructions && node->end - node->cursor >= 2) {
    const uint32_t length = u16(node->cursor);
    if (static_cast<uint32_t>(node->end - node->cursor - 2) < length) return code(TtGlyphError::GlyphDataTruncated);
    node->instructionLength = length;
    node->instructions = node->cursor + 2;
  }
  TtZone& z = node->zone;
  if (node->contourCount > 0) {
    const uint32_t ph = node->pointCount;
    setPhantoms(node, ph);
    if (!hintsNode(l)) {
      // Without hinting the assembled points are already in this node's units, so they just become
      // the originals, and the phantoms alone need scaling.
      for (uint32_t i = 0; i < ph; ++i) z.orgX[i] = z.curX[i], z.orgY[i] = z.curY[i];
      scaleRange(l, node, ph, ph + kPhantoms);
    } else {
      // The assembled points of a node that is not plain are in font units x 64: into its own space first, so
      // that the originals the program measures are in the same units as the current points.
      for (uint32_t i = 0; !node->plain && i < ph; ++i) {
        z.curX[i] = fromFontUnits64(l->size->fontXScaler, z.curX[i]);
        z.curY[i] = fromFontUnits64(l->size->fontYScaler, z.curY[i]);
      }
      for (uint32_t i = 0; i < ph; ++i) z.orgX[i] = z.curX[i], z.orgY[i] = z.curY[i];
      for (uint32_t i = ph; i < ph + kPhantoms; ++i) {
        z.orgX[i] = ttScale(l->size->fontXScaler, z.unscaledX[i]);
        z.orgY[i] = ttScale(l->size->fontYScaler, z.unscaledY[i]);
      }
      // Just the first two phantoms are moved to the pixel grid. The outline stays where its
      // components were placed, unlike a simple glyph, which shifts as a whole.
      const F26Dot6 shift = roundPixel(z.orgX[ph]) - z.orgX[ph];
      z.orgX[ph] += shift, z.orgX[ph + 1] += shift;
      for (uint32_t i = ph; i < ph + kPhantoms; ++i) z.curX[i] = z.orgX[i], z.curY[i] = z.orgY[i];
      roundAdvances(l, node, ph);
      if (node->instructionLength > 0) {
        setUseFontScaling(l->size, node->plain);
        const int32_t error = runProgram(l, node, true);
        setUseFontScaling(l->size, true);
        if (error != 0) return error;
        l->options->glyphHasInstructions = 1;
      }
      if (!node->plain) currentToFontUnits(l, node, ph + kPhantoms);
    }
    // Replaces the advance found above, including what rounding and the program did to it. It must
    // follow the conversion back to font units, because the saved values are already in this
    // node's units and would otherwise be converted twice.
    if (node->useMyMetricsSeen) {
      z.curX[ph] = node->savedPhantom[0], z.curY[ph] = node->savedPhantom[1];
      z.curX[ph + 1] = node->savedPhantom[2], z.curY[ph + 1] = node->savedPhantom[3];
    }
  }
  if (node->hasTransform && int64_t{node->txx} * node->tyy < int64_t{node->txy} * node->tyx) {
    for (uint32_t c = 0; c < node->contourCount; ++c) z.contourFlags[c] ^= 1;
  }
  return 0;
}

// Runs the font's control value program from a fresh start: default graphics state, newly scaled
// control values and cleared twilight points, so results of an earlier size do not leak in.
int32_t runControlValueProgram(Loader* l) {
  TtFontInfo* info = l->info;
  TtSizeState* s = l->size;
  setDefaultGraphicsState(s, 92682);
  const uint8_t* cvt = info->spans[kTtCvt].pointer;
  for (uint32_t i = 0; i < info->cvtLength; ++i) info->cvt[i] = ttScale(s->cvtScaler, s16(cvt + 2 * i));
  TtZone& t = info->twilight;
  const uint32_t n = info->maxp.maxTwilightPoints;
  std::memset(t.curX, 0, n * sizeof(F26Dot6)), std::memset(t.curY, 0, n * sizeof(F26Dot6));
  std::memset(t.orgX, 0, n * sizeof(F26Dot6)), std::memset(t.orgY, 0, n * sizeof(F26Dot6));
  std::memset(t.unscaledX, 0, n * sizeof(int32_t)), std::memset(t.unscaledY, 0, n * sizeof(int32_t));
  std::memset(t.onCurve, 0, n), std::memset(t.touch, 0, n);
  // The twilight points form one contour from 0 to n - 1, or no contour if the profile has none.
  t.contourCount = n > 0 ? 1 : 0;
  t.contourStarts[0] = 0;
  t.contourEnds[0] = static_cast<uint16_t>(n > 0 ? n - 1 : 0);
  TtRunOptions run{l->options->renderingMode, l->options->xFactor, l->options->yFactor, l->options->status};
  // The program gets the glyph zone as a copy with no contours, since no outline is loaded at this
  // point.
  TtZone glyph = info->glyphZone;
  glyph.contourCount = 0;
  // The qualified name selects the four-argument function declared in qz itself, not this wrapper
  // of the same name.
  const int32_t error = qz::runControlValueProgram(&info->twilight, &glyph, s, &run);
  l->options->status = run.status;
  return error;
}

// The control value program's results of a slot: storage, CVT, both graphics states and the twilight
// points, saved after a run and restored while the slot stays clean.
int32_t cachedControlValueProgram(Loader* l) {
  TtFontInfo* info = l->info;
  TtSizeState* s = l->size;
  TtZone& t = info->twilight;
  const size_t storage = size_t{info->maxp.maxStorage} * sizeof(int32_t);
  const size_t cvt = size_t{info->cvtLength} * sizeof(F26Dot6);
  const size_t twilight = size_t{info->maxp.maxTwilightPoints} * sizeof(F26Dot6);
  // Must equal the sum of the sizes in `parts`: the save loop writes them one after another with
  // no other bound, so a new part has to be counted here as well.
  const size_t bytes = storage + cvt + 2 * sizeof(TtGraphicsState) + 6 * twilight;
  const uint32_t slot = info->cvtSlot & 1;
  struct Part {
    void* data;
    size_t size;
  };
  // The order here is the layout of the saved block, and both the restore and the save loop walk
  // it.
  const Part parts[] = {{info->storage, storage},
                        {info->cvt, cvt},
                        {&s->defaultState, sizeof(TtGraphicsState)},
                        {&s->currentState, sizeof(TtGraphicsState)},
                        {t.curX, twilight},
                        {t.curY, twilight},
                        {t.orgX, twilight},
                        {t.orgY, twilight},
                        {t.unscaledX, twilight},
                        {t.unscaledY, twilight}};
  // Settings under which saved results may be reused. The two factors share one word: 3 and 1 give
  // 3 * 65536 + 1 = 196609.
  const int32_t key[6] = {info->xx,
                          info->xy,
                          info->yx,
                          info->yy,
                          int32_t(uint32_t{l->options->xFactor} << 16 | l->options->yFactor),
                          l->options->renderingMode};
  if (info->cvtCache[slot] != nullptr && !info->cvtCacheDirty[slot] &&
      std::memcmp(key, info->cvtCacheKey[slot], sizeof(key)) == 0) {
    const uint8_t* from = static_cast<const uint8_t*>(info->cvtCache[slot]);
    for (const Part& p : parts) {
      // Empty parts are skipped because memcpy does not allow a null pointer even for a size of 0.
      if (p.size > 0) std::memcpy(p.data, from, p.size);
      from += p.size;
    }
    // The error is cached with the results, so a program that failed is not run again for the same
    // settings.
    return info->cvtCacheError[slot];
  }
  const int32_t error = runControlValueProgram(l);
  engineRelease(info->allocator, info->cvtCache[slot]);
  info->cvtCache[slot] = engineAllocate(info->allocator, bytes);
  // The old block is already released and the slot now holds null, so later calls run the program
  // again. The caller treats this code like a failed program and turns hinting off for the size.
  if (info->cvtCache[slot] == nullptr) return kTtLoadMemory;
  uint8_t* to = static_cast<uint8_t*>(info->cvtCache[slot]);
  for (const Part& p : parts) {
    if (p.size > 0) std::memcpy(to, p.data, p.size);
    to += p.size;
  }
  // The slot is marked clean once its contents are complete.
  info->cvtCacheDirty[slot] = false;
  std::memcpy(info->cvtCacheKey[slot], key, sizeof(key));
  info->cvtCacheError[slot] = error;
  return error;
}

}  // namespace

// Finds a glyph's byte range in the glyf table from two neighbouring loca entries. A length of 0
// means the glyph has no outline, and fetch accepts that.
int32_t locateTrueTypeGlyph(const TtFontInfo* info, uint32_t glyph, uint32_t* offset, uint32_t* length) {
  const uint8_t* loca = info->spans[kTtLoca].pointer;
  const uint64_t locaLength = info->lengths[kTtLoca];
  const uint64_t glyfLength = info->lengths[kTtGlyf];
  *offset = *length = 0;
  if (loca == nullptr) return code(TtGlyphError::TableReadFailed);
  if (info->indexToLocFormat != 0) {
    // The entry after the glyph's own is read too, hence 8 bytes from its start. The sum is 64-bit
    // so that a large index cannot wrap around.
    if (uint64_t{glyph} * 4 + 8 > locaLength) return code(TtGlyphError::TableTooShort);
    const uint32_t start = u32(loca + 4 * glyph);
    uint32_t next = u32(loca + 4 * glyph + 4);
    uint64_t size = 0;
    if (next >= start) {
      size = next - start;
    } else {
      bool found = false;
      // When the next entry lies before the start, the first later entry that does not is taken as
      // the end. A start of 500 followed by 300, 450 and 620 gives a size of 120. If none is
      // found, the rest of the table is used.
      for (uint64_t i = uint64_t{glyph} + 2; i <= info->maxp.numGlyphs && i * 4 + 4 <= locaLength; ++i) {
        next = u32(loca + 4 * i);
        if (next >= start) {
          size = next - start, found = true;
          break;
        }
      }
      if (!found) size = start < glyfLength ? glyfLength - start : 0;
    }
    // The range is cut at the table's end: a start of 900 with size 200 in a table of 1000 bytes
    // leaves 100. A start at or past the end makes the glyph empty.
    if (start < glyfLength) {
      if (start + size > glyfLength) size = glyfLength - start;
    } else {
      size = 0;
    }
    *offset = start, *length = static_cast<uint32_t>(size);
    return 0;
  }
  if (uint64_t{glyph} * 2 + 4 > locaLength) return code(TtGlyphError::TableTooShort);
  // Short entries store half the offset, so 50 means byte 100. In this form a falling or overlong
  // range is an error and is not repaired.
  const uint32_t start = 2u * u16(loca + 2 * glyph), end = 2u * u16(loca + 2 * glyph + 2);
  if (end < start || end > glyfLength) return code(TtGlyphError::TableTooShort);
  *offset = start, *length = end - start;
  return 0;
}

namespace {

int32_t loadGlyphTree(TtFontInfo* info, TtGlyphOptions* options, uint32_t glyph, bool hinted) {
  if ((info->stage & kTtStageSized) == 0) return code(TtGlyphError::WrongStage);
  if (glyph >= info->maxp.numGlyphs) return code(TtGlyphError::GlyphIndexTooLarge);
  const TtMaxProfile& m = info->maxp;
  Loader l{info,
           options,
           &info->size,
           hinted,
           m.maxPoints > m.maxCompositePoints ? m.maxPoints : m.maxCompositePoints,
           m.maxContours > m.maxCompositeContours ? m.maxContours : m.maxCompositeContours};
  options->status &= ~uint32_t{kTtStatusPhantomAxis};
  options->glyphHasInstructions = 0;
  if (hinted && info->sizeHinted && info->cvtProgramPending) {
    // Cleared before the run, so the program is tried once for each time it becomes pending. A
    // failure clears sizeHinted, and glyphs of this size then load unhinted.
    info->cvtProgramPending = false;
    if (cachedControlValueProgram(&l) != 0) {
      info->sizeHinted = false;
      options->status = (options->status & ~uint32_t{kTtStatusPhantomAxis}) | kTtStatusHintingOff;
    }
  }
  // Cleared here and set again at the very end, so an error in between leaves the font without a
  // loaded glyph.
  info->stage &= ~uint32_t{kTtStageLoaded};
  TtGlyphNode* nodes = info->nodes;
  std::memset(static_cast<void*>(&nodes[0]), 0, sizeof(TtGlyphNode));
  nodes[0].glyph = glyph;
  // The root is held in pixels with an identity matrix and no transform of its own.
  nodes[0].plain = true;
  nodes[0].axx = nodes[0].ayy = kFixedOne;
  nodes[0].scanType = 0xFFFF;
  nodes[0].txx = nodes[0].tyy = kFixedOne;
  nodes[0].flags = kArgsAreXY;
  bindZone(&l, &nodes[0]);
  int32_t error = fetch(&l, &nodes[0]);
  if (error != 0) return error;
  // Fonts may state too small a maximum, so at least one level of components and three components
  // for each composite are accepted.
  const uint32_t maxDepth = m.maxComponentDepth > 1 ? m.maxComponentDepth : 1;
  const uint32_t maxComponents = m.maxComponentElements > 3 ? m.maxComponentElements : 3;
  uint32_t level = 0;
  for (;;) {
    TtGlyphNode* node = &nodes[level];
    // Goes down while a composite has unread records; otherwise the node is finished and placed
    // into its parent. For a composite of two simple glyphs the level goes 0, 1, 0, 1, 0, and then
    // the composite itself is finished.
    if (node->composite && node->moreComponents) {
      // The level is checked before nodes[level + 1] is touched, which also stops a glyph that
      // contains itself.
      if (node->depth >= maxDepth || level + 1 >= info->levelCount || node->componentCount >= maxComponents) {
        return code(TtGlyphError::ComponentTooDeep);
      }
      TtGlyphNode* child = &nodes[level + 1];
      error = readComponent(&l, node, child);
      if (error != 0) return error;
      ++node->componentCount;
      bindZone(&l, child);
      error = fetch(&l, child);
      if (error != 0) return error;
      ++level;
      continue;
    }
    error = node->composite ? finishComposite(&l, node) : finishSimple(&l, node);
    if (error != 0) return error;
    node->zone.contourCount = static_cast<int16_t>(node->contourCount);
    if (level == 0) break;
    error = place(&l, &nodes[level - 1], node);
    if (error != 0) return error;
    --level;
  }
  TtGlyphNode& root = nodes[0];
  info->glyph = glyph;
  info->pointCount = root.pointCount;
  info->composite = root.composite;
  info->scanType = root.scanType;
  const TtZone& z = root.zone;
  const uint32_t ph = root.pointCount;
  info->glyphZone.contourCount = static_cast<int16_t>(root.contourCount);
  // Advances are differences of current phantoms, so they include rounding and moves by a program.
  // The vertical pair is subtracted the other way round, making a downward advance positive: 1216
  // and -64 give 1280, or 20 pixels.
  info->advanceX = z.curX[ph + 1] - z.curX[ph];
  info->advanceY = z.curY[ph] - z.curY[ph + 1];
  info->vAdvanceX = z.curX[ph + 2] - z.curX[ph + 3];
  info->vAdvanceY = z.curY[ph + 2] - z.curY[ph + 3];
  info->stage |= kTtStageLoaded;
  return 0;
}

}  // namespace

int32_t loadTrueTypeGlyph(TtFontInfo* info, TtGlyphOptions* options, uint32_t glyph, bool hinted) {
  // Checked before the options are touched, so this error leaves them as they were.
  if (info == nullptr) return code(TtGlyphError::NoFontInfo);
  const int32_t error = loadGlyphTree(info, options, glyph, hinted);
  // A failed load tells nothing about the axes its moves measured.
  if (error != 0) options->status &= ~uint32_t{kTtStatusPhantomAxis};
  return error;
}

}  // namespace qz
