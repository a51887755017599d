/*
 * Implements the pixel operations of a bitmap on its stored words. They share one path: validate
 * the arguments in a fixed order, convert script rectangles and points to integers, clip, work row
 * by row, then report a dirty rectangle. Where channels have a meaning of their own, a word is
 * unpacked to straight colour, changed and packed again for the destination's format; plain copies
 * and comparisons stay on stored words. Operations with a source clip through clipCopyRects and
 * report the unclipped placement, and the long copies and colour transforms are split into bands
 * of rows.
 */
#include "render/bitmap/BitmapOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/bitmap/BandRunner.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::bitmap {
namespace {

// This is 2^30 - 1, so the difference of any two edges, at most 2147483646, still fits in 32 bits.
constexpr double kEdgeLimit = 1073741823.0;

// NaN becomes 0 first, since clamp would let it through to the integer conversion. 2.5 rounds to 2
// and 3.5 to 4.
int32_t edge(double v) {
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, -kEdgeLimit, kEdgeLimit);
  return int32_t(std::nearbyint(v));  // the default rounding mode: nearest, ties to even
}

SRECT bounds(const BitmapDataCore* c) { return SRECT{0, c->width(), 0, c->height()}; }

/// The rectangle clamped to the bitmap; empty as {0,0,0,0}.
SRECT clampToBitmap(const BitmapDataCore* c, const ScriptRect& r) {
  SRECT s = intersectRect(rectangleToSRECT(r), bounds(c));
  return rectEmpty(s) ? SRECT{0, 0, 0, 0} : s;
}

// The bytes 11 22 33 44 read as 0x44332211 in little-endian order and as 0x11223344 otherwise.
// Each byte is widened before its shift so that the top one cannot reach a sign bit.
uint32_t readU32(const uint8_t* p, bool little) {
  return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

void writeU32(uint8_t* p, uint32_t v, bool little) {
  if (little) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
  } else {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
  }
}

/// Destination, null checks in order, then the source.
BitmapStatus validateSourceOp(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                              const ScriptPoint* destPoint) {
  // The order decides which error a script sees when several arguments are bad: a disposed source
  // is reported only after the rectangle and the point were found present.
  if (auto st = checkValid(dest); !st.ok()) return st;
  if (!source) return makeBitmapError(BitmapErrorId::NullParameter, "sourceBitmapData");
  if (!sourceRect) return makeBitmapError(BitmapErrorId::NullParameter, "sourceRect");
  if (!destPoint) return makeBitmapError(BitmapErrorId::NullParameter, "destPoint");
  return checkValid(source);
}

/// The rectangle of the source rectangle's size placed at the destination
/// point, corners ordered: what source operations report.
SRECT placedRect(const SRECT& src, SPOINT at) {
  // A negative width arrives as xmax below xmin. Columns 10..4 placed at 20 give 20 and 14,
  // reported as 14..20. The sums are made in 64 bits because the point may lie at the 32-bit
  // limits.
  int64_t x0 = at.x, x1 = int64_t(at.x) + (int64_t(src.xmax) - src.xmin);
  int64_t y0 = at.y, y1 = int64_t(at.y) + (int64_t(src.ymax) - src.ymin);
  auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return SRECT{c(std::min(x0, x1)), c(std::max(x0, x1)), c(std::min(y0, y1)), c(std::max(y0, y1))};
}

// A value that is not exactly one channel, such as two combined, reads as 0, and copyChannel then
// writes that 0.
uint8_t channelByte(uint32_t straight, uint32_t channel) {
  switch (channel) {
    case kRed: return uint8_t(straight >> 16);
    case kGreen: return uint8_t(straight >> 8);
    case kBlue: return uint8_t(straight);
    case kAlpha: return uint8_t(straight >> 24);
    default: return 0;
  }
}

/// Premultiplied `s` over premultiplied `d`.
inline uint32_t over(uint32_t s, uint32_t d) {
  // The two shortcuts skip the multiplication for opaque and clear sources. Otherwise the bytes
  // cannot carry into each other, as both words are premultiplied: 0x80800000 over 0xFF0000FF
  // scales the latter by 127 to 0x7F00007F and gives 0xFF80007F.
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0) return d;
  return s + scalePixel(d, 255 - sa);
}

/// Per-pixel work over two clipped rectangles of the same size.
template <class Fn>
void forEachPair(BitmapDataCore* dest, const SRECT& d, BitmapDataCore* source, const SRECT& s, Fn fn) {
  // Both words are read before the destination is written, so fn may combine them freely even when
  // the two rectangles are the same pixels.
  for (int32_t y = 0; y < d.ymax - d.ymin; y++) {
    uint32_t* dr = dest->row(d.ymin + y) + d.xmin;
    const uint32_t* sr = source->row(s.ymin + y) + s.xmin;
    for (int32_t x = 0; x < d.xmax - d.xmin; x++) dr[x] = fn(sr[x], dr[x]);
  }
}

// The numbers are positions in the kOps table of threshold, and the two must keep the same order.
// The comparison is unsigned, so alpha, the top byte, weighs most.
bool compareOp(int op, uint32_t a, uint32_t b) {
  switch (op) {
    case 0: return a < b;
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a <= b;
    case 5: return a >= b;
    default: return false;
  }
}

}  // namespace

SRECT rectangleToSRECT(const ScriptRect& r) {
  // The edges are rounded, not the size, so the width depends on the position: x = 0.4 with width
  // 0.4 covers 0..1, while x = 0.1 with width 0.3 is empty. A negative size gives a far edge below
  // the near one.
  return SRECT{edge(r.x), edge(r.x + r.width), edge(r.y), edge(r.y + r.height)};
}

// Points lose their fraction toward zero, unlike rectangles: -1.7 becomes -1. The limits are
// tested before the cast because converting a value outside the range is undefined.
SPOINT truncatePoint(const ScriptPoint& p) {
  auto t = [](double v) -> int32_t {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
  };
  return SPOINT{t(p.x), t(p.y)};
}

// Clips against the source first, then against the destination, and moves the source by what the
// second clip removed. Source columns 0..10 of a bitmap 8 wide, placed at -3 in one 4 wide: the
// source leaves 0..8, landing on -3..5, clipped to 0..4, so columns 3..7 are read. When nothing is
// left it returns false and leaves *s and *d unset.
bool clipCopyRects(const SRECT& sourceRect, SPOINT dest, int32_t sourceWidth, int32_t sourceHeight,
                   int32_t destWidth, int32_t destHeight, SRECT* s, SRECT* d) {
  // 64-bit throughout: script points and rectangles reach +-2^31.
  int64_t sx0 = std::max<int64_t>(sourceRect.xmin, 0), sx1 = std::min<int64_t>(sourceRect.xmax, sourceWidth);
  int64_t sy0 = std::max<int64_t>(sourceRect.ymin, 0), sy1 = std::min<int64_t>(sourceRect.ymax, sourceHeight);
  if (sx0 >= sx1 || sy0 >= sy1) return false;
  // Columns cut off before the source's left edge still take up room: a rectangle starting at -2
  // and placed at 5 begins at 7 in the destination.
  int64_t dx0 = int64_t(dest.x) + (sx0 - sourceRect.xmin), dy0 = int64_t(dest.y) + (sy0 - sourceRect.ymin);
  int64_t dx1 = dx0 + (sx1 - sx0), dy1 = dy0 + (sy1 - sy0);
  int64_t cx0 = std::max<int64_t>(dx0, 0), cx1 = std::min<int64_t>(dx1, destWidth);
  int64_t cy0 = std::max<int64_t>(dy0, 0), cy1 = std::min<int64_t>(dy1, destHeight);
  if (cx0 >= cx1 || cy0 >= cy1) return false;
  sx0 += cx0 - dx0;
  sy0 += cy0 - dy0;
  *s = SRECT{int32_t(sx0), int32_t(sx0 + (cx1 - cx0)), int32_t(sy0), int32_t(sy0 + (cy1 - cy0))};
  *d = SRECT{int32_t(cx0), int32_t(cx1), int32_t(cy0), int32_t(cy1)};
  return true;
}

// A null pointer and a bitmap without pixels give the same error, so callers may pass either.
BitmapStatus checkValid(const BitmapDataCore* core) {
  if (!core || !core->hasPixels()) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  return bitmapOk();
}

// Writes the clamped rectangle row by row from the array's position and moves the position past
// it, so consecutive calls append. All failures are found before the array is resized or written.
BitmapStatus copyPixelsToByteArray(BitmapDataCore* core, const ScriptRect* rect, PixelBytes* data) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  if (!data) return makeBitmapError(BitmapErrorId::NullParameter, "data");
  SRECT r = clampToBitmap(core, *rect);
  uint64_t n = 4ull * uint64_t(r.xmax - r.xmin) * uint64_t(r.ymax - r.ymin);
  // The position counts in 32 bits, so the end of the block has to fit as well as its size.
  if (uint64_t(data->position) + n > 0xFFFFFFFFull) return makeBitmapError(BitmapErrorId::OutOfMemory);
  if (!core->surface()->lock(nullptr)) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  // The array only grows: bytes already behind the written block are kept.
  if (data->bytes.size() < data->position + n) data->bytes.resize(data->position + n);
  uint8_t* out = data->bytes.data() + data->position;
  int32_t format = core->format();
  for (int32_t y = r.ymin; y < r.ymax; y++) {
    const uint32_t* row = core->row(y);
    // Transparent words are stored premultiplied and go out as straight colour; opaque words are
    // written as they are.
    for (int32_t x = r.xmin; x < r.xmax; x++, out += 4)
      writeU32(out, format == kFormatOpaque ? row[x] : unpremultiplyPixel(row[x]), data->littleEndian);
  }
  data->position += uint32_t(n);
  core->surface()->unlock(true);
  return bitmapOk();
}

// Reads one word per pixel until the rectangle is full or the array runs out. A short array is no
// reason to refuse: with 10 bytes for a 2 x 2 rectangle, two pixels are set, the position moves by
// 8 and EndOfFile is returned.
BitmapStatus setPixels(BitmapDataCore* core, const ScriptRect* rect, PixelBytes* input) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  if (!input) return makeBitmapError(BitmapErrorId::NullParameter, "inputByteArray");
  SRECT r = clampToBitmap(core, *rect);
  int32_t format = core->format();
  BitmapStatus result = bitmapOk();
  for (int32_t y = r.ymin; y < r.ymax && result.ok(); y++) {
    uint32_t* row = core->row(y);
    for (int32_t x = r.xmin; x < r.xmax; x++) {
      // A position beyond the end counts as nothing left, where a plain unsigned subtraction would
      // wrap to a huge number.
      uint64_t avail = input->bytes.size() > input->position ? input->bytes.size() - input->position : 0;
      if (avail < 4) {
        result = makeBitmapError(BitmapErrorId::EndOfFile);
        break;
      }
      row[x] = storedFromStraight(readU32(input->bytes.data() + input->position, input->littleEndian), format);
      input->position += 4;
    }
  }
  // Also runs after EndOfFile, because the pixels set before it have changed.
  if (!rectEmpty(r)) core->markDirty(r);
  return result;
}

// Replaces the contents of `out` with straight colours in row order; on an error the vector is
// left as it was.
BitmapStatus getVector(BitmapDataCore* core, const ScriptRect* rect, std::vector<uint32_t>& out) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  SRECT r = clampToBitmap(core, *rect);
  out.clear();
  out.reserve(size_t(r.xmax - r.xmin) * size_t(r.ymax - r.ymin));
  int32_t format = core->format();
  for (int32_t y = r.ymin; y < r.ymax; y++) {
    const uint32_t* row = core->row(y);
    for (int32_t x = r.xmin; x < r.xmax; x++) out.push_back(format == kFormatOpaque ? row[x] : unpremultiplyPixel(row[x]));
  }
  return bitmapOk();
}

BitmapStatus setVector(BitmapDataCore* core, const ScriptRect* rect, const std::vector<uint32_t>* input) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  // The name as the script class spells it.
  if (!input) return makeBitmapError(BitmapErrorId::NullParameter, "imputVector");
  SRECT r = clampToBitmap(core, *rect);
  // Only the part inside the bitmap needs values: columns 2..6 of one row in a bitmap 4 wide need
  // 2. Unlike setPixels, a short vector is refused before any pixel changes, and surplus values
  // are ignored.
  size_t need = size_t(r.xmax - r.xmin) * size_t(r.ymax - r.ymin);
  if (input->size() < need) return makeBitmapError(BitmapErrorId::IndexOutOfBounds);
  int32_t format = core->format();
  size_t i = 0;
  for (int32_t y = r.ymin; y < r.ymax; y++) {
    uint32_t* row = core->row(y);
    for (int32_t x = r.xmin; x < r.xmax; x++) row[x] = storedFromStraight((*input)[i++], format);
  }
  if (!rectEmpty(r)) core->markDirty(r);
  return bitmapOk();
}

// Copies with two options: a second bitmap whose alpha scales each source pixel, and blending over
// the destination instead of replacing it. Both work on premultiplied words, so scaling and adding
// are enough.
BitmapStatus copyPixels(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                        const ScriptPoint* destPoint, BitmapDataCore* alphaBitmap, const ScriptPoint* alphaPoint,
                        bool mergeAlpha) {
  if (auto st = validateSourceOp(dest, source, sourceRect, destPoint); !st.ok()) return st;
  SRECT srcRect = rectangleToSRECT(*sourceRect);
  SPOINT at = truncatePoint(*destPoint);
  BitmapDataCore* alpha = nullptr;
  if (alphaBitmap) {
    if (auto st = checkValid(alphaBitmap); !st.ok()) return st;
    // An opaque alpha bitmap must still be valid, but it is then ignored and the copy runs as if
    // none had been given.
    if (alphaBitmap->transparent()) alpha = alphaBitmap;
  }
  SPOINT ap = alphaPoint ? truncatePoint(*alphaPoint) : SPOINT{0, 0};
  SRECT s, d;
  if (clipCopyRects(srcRect, at, source->width(), source->height(), dest->width(), dest->height(), &s, &d)) {
    // Copying within one bitmap: rows would be overwritten before they are
    // read (and bands would race), so the source goes through a copy first.
    CoreRef temp;
    BitmapDataCore* from = source;
    // Copies within one bitmap between rectangles that don't meet need no temporary.
    if (source == dest && !rectEmpty(intersectRect(s, d))) {
      temp.reset(BitmapDataCore::createBlank(s.xmax - s.xmin, s.ymax - s.ymin, source->transparent(), 0, 13));
      if (!temp->hasPixels()) return bitmapOk();
      for (int32_t y = s.ymin; y < s.ymax; y++)
        std::memcpy(temp->row(y - s.ymin), source->row(y) + s.xmin, size_t(s.xmax - s.xmin) * 4);
      from = temp.get();
      s = SRECT{0, s.xmax - s.xmin, 0, s.ymax - s.ymin};
    }
    const bool replace = !mergeAlpha;
    const int32_t df = dest->format(), sf = from->format();
    const int32_t w = d.xmax - d.xmin;
    const SRECT sc = s, dc = d;
    auto band = [&](int32_t y0, int32_t y1) {
      for (int32_t y = y0; y < y1; y++) {
        uint32_t* dr = dest->row(dc.ymin + y) + dc.xmin;
        const uint32_t* sr = from->row(sc.ymin + y) + sc.xmin;
        // Whole rows can be moved only if no pixel needs scaling, blending or a change of format.
        if (replace && !alpha && df == sf) {
          std::memcpy(dr, sr, size_t(w) * 4);
          continue;
        }
        // The sum is made in 64 bits, as the alpha point may lie near INT32_MAX.
        int64_t ay = int64_t(ap.y) + y;
        for (int32_t x = 0; x < w; x++) {
          uint32_t v = sr[x];  // premultiplied (opaque words are valid premultiplied words)
          if (alpha) {
            int64_t ax = int64_t(ap.x) + x;
            // Outside the alpha bitmap the alpha counts as 0: such a pixel turns clear when
            // replacing and leaves the destination alone when merging.
            uint32_t a = (ax >= 0 && ay >= 0 && ax < alpha->width() && ay < alpha->height())
                             ? alpha->row(int32_t(ay))[ax] >> 24
                             : 0;
            v = scalePixel(v, a);
          }
          if (!replace) v = over(v, dr[x]);
          // An opaque destination has no place for alpha, so the colour is divided back to full
          // strength: a half-clear red is stored as full red, not as dark red.
          dr[x] = df == kFormatOpaque ? (unpremultiplyPixel(v) | 0xFF000000u) : v;
        }
      }
    };
    // Each band writes only its own destination rows, and the copy above keeps the source from
    // being one of them, so the bands may run in any order.
    runInBands(0, d.ymax - d.ymin, int64_t(w) * (d.ymax - d.ymin), kCopyBandPixels, band);
  }
  // Reported even when the clip left nothing to copy, and for the full placed size.
  dest->markDirty(placedRect(srcRect, at));
  return bitmapOk();
}

// Replaces one channel of each destination pixel by one channel of the source. Moving alpha 0x40
// into the red of 0xFF102030 gives 0xFF402030.
BitmapStatus copyChannel(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                         const ScriptPoint* destPoint, uint32_t sourceChannel, uint32_t destChannel) {
  if (auto st = validateSourceOp(dest, source, sourceRect, destPoint); !st.ok()) return st;
  SRECT srcRect = rectangleToSRECT(*sourceRect);
  SPOINT at = truncatePoint(*destPoint);
  SRECT s, d;
  if (clipCopyRects(srcRect, at, source->width(), source->height(), dest->width(), dest->height(), &s, &d)) {
    const int32_t sf = source->format(), df = dest->format();
    // -1 marks a destination channel that is not exactly one of the four; no byte is then
    // replaced.
    int shift = destChannel == kRed ? 16 : destChannel == kGreen ? 8 : destChannel == kBlue ? 0 : destChannel == kAlpha ? 24 : -1;
    // Same bitmap: read the channel values first so a channel moved within
    // one pixel is taken before it is replaced.
    forEachPair(dest, d, source, s, [&](uint32_t sp, uint32_t dp) {
      // The bytes are swapped in straight form, since in premultiplied form a new alpha would no
      // longer fit the colours beside it.
      uint32_t dv = straightFromStored(dp, df);
      if (shift >= 0) dv = (dv & ~(0xFFu << shift)) | uint32_t(channelByte(straightFromStored(sp, sf), sourceChannel)) << shift;
      return storedFromStraight(dv, df);
    });
  }
  dest->markDirty(placedRect(srcRect, at));
  return bitmapOk();
}

BitmapStatus merge(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                   const ScriptPoint* destPoint, uint32_t redMultiplier, uint32_t greenMultiplier,
                   uint32_t blueMultiplier, uint32_t alphaMultiplier) {
  if (auto st = validateSourceOp(dest, source, sourceRect, destPoint); !st.ok()) return st;
  SRECT srcRect = rectangleToSRECT(*sourceRect);
  SPOINT at = truncatePoint(*destPoint);
  SRECT s, d;
  if (clipCopyRects(srcRect, at, source->width(), source->height(), dest->width(), dest->height(), &s, &d)) {
    const int32_t sf = source->format(), df = dest->format();
    auto mix = [](uint32_t sv, uint32_t dv, uint32_t m) {
      // A multiplier of 256 takes the source alone and 0 the destination alone; 128 on 200 and 100
      // gives 150. Above 256 the destination's weight turns negative, and the result keeps its low
      // 8 bits: 512 on the same values gives 300, stored as 44.
      int64_t r = (int64_t(sv) * m + int64_t(dv) * (256 - int64_t(m))) >> 8;
      return uint32_t(r) & 0xFF;
    };
    forEachPair(dest, d, source, s, [&](uint32_t sp, uint32_t dp) {
      uint32_t a = straightFromStored(sp, sf), b = straightFromStored(dp, df);
      uint32_t r = mix(a >> 16 & 255, b >> 16 & 255, redMultiplier) << 16 |
                   mix(a >> 8 & 255, b >> 8 & 255, greenMultiplier) << 8 | mix(a & 255, b & 255, blueMultiplier);
      // An opaque destination stays opaque whatever the alpha multiplier.
      if (df == kFormatOpaque) return r | 0xFF000000u;
      return storedFromStraight(r | mix(a >> 24, b >> 24, alphaMultiplier) << 24, df);
    });
  }
  dest->markDirty(placedRect(srcRect, at));
  return bitmapOk();
}

BitmapStatus paletteMap(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                        const ScriptPoint* destPoint, const std::vector<int32_t>* red,
                        const std::vector<int32_t>* green, const std::vector<int32_t>* blue,
                        const std::vector<int32_t>* alpha) {
  if (auto st = validateSourceOp(dest, source, sourceRect, destPoint); !st.ok()) return st;
  SRECT srcRect = rectangleToSRECT(*sourceRect);
  SPOINT at = truncatePoint(*destPoint);
  // Tables of exactly 256 entries: missing elements count 0.
  auto table = [](const std::vector<int32_t>* v, std::array<uint32_t, 256>& t) {
    // A missing table returns false, and that channel then passes through in its own place.
    if (!v) return false;
    t.fill(0);
    for (size_t i = 0; i < std::min<size_t>(256, v->size()); i++) t[i] = uint32_t((*v)[i]);
    return true;
  };
  std::array<uint32_t, 256> rt, gt, bt, at4;
  bool hr = table(red, rt), hg = table(green, gt), hb = table(blue, bt), ha = table(alpha, at4);
  SRECT s, d;
  if (clipCopyRects(srcRect, at, source->width(), source->height(), dest->width(), dest->height(), &s, &d)) {
    const int32_t sf = source->format(), df = dest->format();
    forEachPair(dest, d, source, s, [&](uint32_t sp, uint32_t) {
      uint32_t v = straightFromStored(sp, sf);
      // An entry is a whole 32-bit word, not a byte, so a table can send a channel anywhere: a red
      // table holding 0..255 puts red into the blue byte.
      uint32_t r = hr ? rt[v >> 16 & 255] : v & 0xFF0000u;
      uint32_t g = hg ? gt[v >> 8 & 255] : v & 0xFF00u;
      uint32_t b = hb ? bt[v & 255] : v & 0xFFu;
      uint32_t a = ha ? at4[v >> 24] : v & 0xFF000000u;
      // The four words are added, not combined by OR, so entries that meet in one byte carry
      // upward: 0x80 from red and 0x90 from green make 0x110, which reaches the green byte.
      return storedFromStraight(r + g + b + a, df);
    });
  }
  dest->markDirty(placedRect(srcRect, at));
  return bitmapOk();
}

// Compares each source word with the threshold and writes the replacement colour where the test
// holds. Elsewhere the destination gets the source word if copySource is set and keeps its own
// otherwise. *count gets the number of replaced pixels.
BitmapStatus threshold(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                       const ScriptPoint* destPoint, const char* operation, uint32_t thresholdValue,
                       uint32_t colour, uint32_t mask, bool copySource, uint32_t* count) {
  *count = 0;
  if (auto st = checkValid(dest); !st.ok()) return st;
  if (!source) return makeBitmapError(BitmapErrorId::NullParameter, "sourceBitmapData");
  if (!sourceRect) return makeBitmapError(BitmapErrorId::NullParameter, "sourceRect");
  if (!destPoint) return makeBitmapError(BitmapErrorId::NullParameter, "destPoint");
  if (!operation) return makeBitmapError(BitmapErrorId::NullParameter, "operationStr");
  if (auto st = checkValid(source); !st.ok()) return st;
  static const char* const kOps[] = {"<", ">", "==", "!=", "<=", ">="};
  // The position found here is the number compareOp switches on; a string that matches none of the
  // six is refused.
  int op = -1;
  for (int i = 0; i < 6; i++)
    if (std::strcmp(operation, kOps[i]) == 0) op = i;
  if (op < 0) return makeBitmapError(BitmapErrorId::IncorrectType, "0", "Operation");
  SRECT srcRect = rectangleToSRECT(*sourceRect);
  SPOINT at = truncatePoint(*destPoint);
  // The replacement is premultiplied once here, as the loop writes it without conversion.
  uint32_t word = scalePixel(colour | 0xFF000000u, colour >> 24);
  uint32_t t = thresholdValue & mask;
  SRECT s, d;
  uint32_t n = 0;
  if (clipCopyRects(srcRect, at, source->width(), source->height(), dest->width(), dest->height(), &s, &d)) {
    // Same bitmap: each pixel is read before it is written and only once.
    forEachPair(dest, d, source, s, [&](uint32_t v, uint32_t dv) {
      // Both sides are masked, so a mask of 0x00FF0000 with "<" and 0x00800000 picks the words
      // whose stored red is below 128.
      if (compareOp(op, v & mask, t)) {
        n++;
        return word;
      }
      return copySource ? v : dv;
    });
  }
  *count = n;
  dest->markDirty(placedRect(srcRect, at));
  return bitmapOk();
}

ColorTransformRecord colorTransformFromScript(double redMultiplier, double greenMultiplier, double blueMultiplier,
                                              double alphaMultiplier, double redOffset, double greenOffset,
                                              double blueOffset, double alphaOffset) {
  // Truncated to an integer, kept in 16 bits (ToInt32 then the low half).
  auto i16 = [](double v) -> int16_t {
    if (!std::isfinite(v)) return 0;
    // The remainder is taken before the cast to 64 bits, which could not hold a huge double.
    double t = std::trunc(std::fmod(v, 4294967296.0));
    return int16_t(uint16_t(int64_t(t)));
  };
  ColorTransformRecord ct;
  // Multipliers are fixed point with 256 as 1: 0.5 becomes 128. Only 16 bits are kept, so 300
  // gives 76800 and is stored as 11264, and 128 gives 32768 and is stored as -32768.
  ct.alphaMultiplier = i16(alphaMultiplier * 256);
  ct.redMultiplier = i16(redMultiplier * 256);
  ct.greenMultiplier = i16(greenMultiplier * 256);
  ct.blueMultiplier = i16(blueMultiplier * 256);
  ct.alphaOffset = i16(alphaOffset);
  ct.redOffset = i16(redOffset);
  ct.greenOffset = i16(greenOffset);
  ct.blueOffset = i16(blueOffset);
  // The flags are derived from the fields, so this comes after all of them are set.
  ColorTransformRecord::updateFlags(ct);
  return ct;
}

BitmapStatus colorTransform(BitmapDataCore* core, const ScriptRect* rect, const ColorTransformRecord* transform) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  if (!transform) return makeBitmapError(BitmapErrorId::NullParameter, "colorTransform");
  ColorTransformRecord ct = *transform;
  // The flags are worked out anew on a local copy, so the result does not depend on those the
  // caller left in the record.
  ColorTransformRecord::updateFlags(ct);
  // Flags of 0 mean that the transform changes nothing, and the bitmap is then not reported dirty
  // either.
  if (ct.flags == 0) return bitmapOk();
  SRECT converted = rectangleToSRECT(*rect);
  SRECT r = intersectRect(converted, bounds(core));
  if (!rectEmpty(r)) {
    const int32_t format = core->format();
    auto band = [&](int32_t y0, int32_t y1) {
      // Pictures are mostly runs of one colour: the last pixel's answer is kept for the next.
      uint32_t lastIn = 0;
      // Starts the memory with the true answer for the word 0, so a first pixel of 0 is right
      // without a special case. Each band has its own pair, since shared ones would race.
      uint32_t lastOut = storedFromStraight(ColorTransformRecord::applyToColor(ct, straightFromStored(0, format)), format);
      for (int32_t y = y0; y < y1; y++) {
        uint32_t* row = core->row(y);
        for (int32_t x = r.xmin; x < r.xmax; x++) {
          const uint32_t in = row[x];
          if (in != lastIn) {
            lastIn = in;
            lastOut = storedFromStraight(ColorTransformRecord::applyToColor(ct, straightFromStored(in, format)), format);
          }
          row[x] = lastOut;
        }
      }
    };
    // Bands count in bitmap rows here, not from 0, because the work is done in place.
    runInBands(r.ymin, r.ymax, int64_t(r.xmax - r.xmin) * (r.ymax - r.ymin), kCopyBandPixels, band);
  }
  core->markDirty(converted);
  return bitmapOk();
}

BitmapStatus fillRect(BitmapDataCore* core, const ScriptRect* rect, uint32_t colour) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rect");
  SRECT r = rectangleToSRECT(*rect);
  const uint32_t word = storedFromStraight(colour, core->format());
  // Shown bitmaps redraw only what the fill changed: clearing a mostly clear layer is cheap to show.
  SRECT changed = r;
  // The comparison has to come before the fill, which would wipe out the difference. A bitmap that
  // is not shown skips the scan and reports the whole rectangle.
  if (core->isShown()) {
    changed = SRECT{0, 0, 0, 0};
    const SRECT c = intersectRect(r, bounds(core));
    for (int32_t y = c.ymin; !rectEmpty(c) && y < c.ymax; y++) {
      const uint32_t* row = core->readRow(y);
      int32_t a = c.xmin, b = c.xmax;
      while (a < b && row[a] == word) a++;
      // Below this line pixel a is known to differ, and that stops the backward scan without a
      // test of its bounds.
      if (a == b) continue;
      while (row[b - 1] == word) b--;
      // Rows come from top to bottom, so the first changed row fixes the top and each later one
      // only moves the bottom. Columns 10..19 changed in row 3 and 4..11 in row 5 give {4, 20, 3,
      // 6}.
      changed = rectEmpty(changed) ? SRECT{a, b, y, y + 1}
                                   : SRECT{std::min(changed.xmin, a), std::max(changed.xmax, b), changed.ymin, y + 1};
    }
  }
  (void)core->surface()->fillRect(&r, word);
  if (!rectEmpty(changed)) core->markDirty(changed);
  return bitmapOk();
}

// Fills the area of equal stored words joined to the start by its four sides. Each popped segment
// names a neighbouring row to search; the runs filled there are pushed as new segments, until the
// stack is empty.
BitmapStatus floodFill(BitmapDataCore* core, int32_t x, int32_t y, uint32_t colour, FloodFillStats* stats) {
  if (auto st = checkValid(core); !st.ok()) return st;
  const int32_t w = core->width(), h = core->height();
  if (x < 0 || y < 0 || x >= w || y >= h) return bitmapOk();
  const uint32_t fill = storedFromStraight(colour, core->format());
  const uint32_t old = core->row(y)[x];
  // Needed for the loop to end: filled pixels are told apart only by no longer being equal to
  // `old`.
  if (old == fill) return bitmapOk();
  // Scanline seed fill. The pending runs live on a stack that grows as
  // needed: a fixed stack that stops when full leaves regions half filled.
  struct Segment {
    // A run x1..x2 in row y that was already handled; the row to search next is y + dy, with dy 1
    // or -1.
    int32_t y, x1, x2, dy;
  };
  std::vector<Segment> stack;
  stack.reserve(1024);
  size_t peak = 0;
  auto push = [&](int32_t sy, int32_t x1, int32_t x2, int32_t dy) {
    // Rows outside the bitmap are dropped here, so the loop can use a popped row without testing
    // it.
    if (sy + dy >= 0 && sy + dy < h) {
      stack.push_back({sy, x1, x2, dy});
      peak = std::max(peak, stack.size());
    }
  };
  int32_t minX = x, maxX = x, minY = y, maxY = y;
  auto grow = [&](int32_t px, int32_t py) {
    minX = std::min(minX, px); maxX = std::max(maxX, px);
    minY = std::min(minY, py); maxY = std::max(maxY, py);
  };
  // Two entries cover both directions. The second is popped first and fills the start's own row,
  // coming from below; the first then goes on to the row beneath.
  push(y, x, x, 1);
  push(y + 1, x, x, -1);
  while (!stack.empty()) {
    Segment sg = stack.back();
    stack.pop_back();
    int32_t row = sg.y + sg.dy;
    uint32_t* p = core->row(row);
    int32_t xx = sg.x1;
    while (xx >= 0 && p[xx] == old) {
      p[xx] = fill;
      grow(xx, row);
      xx--;
    }
    // Declared ahead of the goto, because a jump into the loop may not pass over an initialised
    // declaration.
    int32_t l;
    // The pixel under the run's left end was not fillable, so the search for the next opening
    // under the run starts at once.
    if (xx >= sg.x1) goto skip;
    l = xx + 1;
    // The new run reaches past the left end of its parent, so the parent's row may have openings
    // there too. For a parent 5..8 and a run 3..10, columns 3..4 are sent back here and 9..10
    // further down.
    if (l < sg.x1) push(row, l, sg.x1 - 1, -sg.dy);
    xx = sg.x1 + 1;
    do {
      while (xx < w && p[xx] == old) {
        p[xx] = fill;
        grow(xx, row);
        xx++;
      }
      push(row, l, xx - 1, sg.dy);
      if (xx > sg.x2 + 1) push(row, sg.x2 + 1, xx - 1, -sg.dy);
    skip:
      // Steps over the pixel that ended the run and looks for the next one to fill, but only under
      // the parent, as nothing beyond it is joined through this segment.
      for (xx++; xx <= sg.x2 && p[xx] != old; xx++) {
      }
      l = xx;
    } while (xx <= sg.x2);
  }
  if (stats) stats->peakSegments = peak;
  // The box around all filled pixels, with far edges one past the last: filling only (4, 7)
  // reports {4, 5, 7, 8}.
  core->markDirty(SRECT{minX, maxX + 1, minY, maxY + 1});
  return bitmapOk();
}

BitmapStatus scroll(BitmapDataCore* core, int32_t x, int32_t y) {
  if (auto st = checkValid(core); !st.ok()) return st;
  core->surface()->scrollPixels(x, y);
  // The whole bitmap is reported, whatever the distance.
  core->markDirty(bounds(core));
  return bitmapOk();
}

// Sets *code to 0 for equal bitmaps, -2 when the other has no pixels, -3 or -4 for another width
// or height, and 1 together with a difference bitmap. Width is tested first, so it decides when
// both sizes differ.
BitmapStatus compare(BitmapDataCore* core, BitmapDataCore* other, int32_t* code, CoreRef* difference) {
  *code = 0;
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!other) return makeBitmapError(BitmapErrorId::NullParameter, "otherBitmapData");
  if (!other->hasPixels()) {
    *code = -2;
    return bitmapOk();
  }
  if (other->width() != core->width()) {
    *code = -3;
    return bitmapOk();
  }
  if (other->height() != core->height()) {
    *code = -4;
    return bitmapOk();
  }
  const int32_t w = core->width(), h = core->height(), fa = core->format(), fb = other->format();
  CoreRef out;
  for (int32_t y = 0; y < h; y++) {
    const uint32_t* ra = core->row(y);
    const uint32_t* rb = other->row(y);
    for (int32_t x = 0; x < w; x++) {
      // The top byte of an opaque word is set on both sides so that it cannot count as a
      // difference.
      uint32_t a = fa == kFormatOpaque ? ra[x] | 0xFF000000u : ra[x];
      uint32_t b = fb == kFormatOpaque ? rb[x] | 0xFF000000u : rb[x];
      if (a == b) continue;
      // Made at the first difference, so equal bitmaps allocate nothing. Equal pixels are never
      // written and stay clear.
      if (!out) {
        out.reset(BitmapDataCore::createBlank(w, h, true, 0, 13));
        if (!out->hasPixels()) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
      }
      uint32_t u = straightFromStored(a, fa), v = straightFromStored(b, fb);
      uint32_t diff;
      // Differing colours give an opaque pixel with each byte subtracted modulo 256: red 0x10
      // against 0x20 gives 0xF0. If only alpha differs, the pixel is white with the alpha
      // difference: 0x80 against 0x40 gives 0x40FFFFFF.
      if ((u & 0xFFFFFF) != (v & 0xFFFFFF))
        diff = 0xFF000000u | ((((u >> 16) - (v >> 16)) & 255) << 16) | ((((u >> 8) - (v >> 8)) & 255) << 8) |
               ((u - v) & 255);
      else
        diff = (((u >> 24) - (v >> 24)) & 255) << 24 | 0xFFFFFF;
      out->row(y)[x] = storedFromStraight(diff, kFormatPremultiplied);
    }
  }
  if (out) {
    *code = 1;
    *difference = std::move(out);
  }
  return bitmapOk();
}

namespace {
/// The bitmap's placed box [x, x + w] x [y, y + h]; false when an edge
/// overflows 32 bits.
bool placedBox(const BitmapDataCore* c, SPOINT p, int64_t box[4]) {
  // The order is left, right, top, bottom. Later steps subtract box[0] and box[2] to get back to
  // bitmap coordinates.
  box[0] = p.x;
  box[1] = int64_t(p.x) + c->width();
  box[2] = p.y;
  box[3] = int64_t(p.y) + c->height();
  return box[1] <= INT32_MAX && box[3] <= INT32_MAX;
}

/// Some stored word of `c` inside [x0, x1) x [y0, y1) (bitmap coordinates)
/// is at least `limit`.
bool anyAtLeast(const BitmapDataCore* c, int64_t x0, int64_t x1, int64_t y0, int64_t y1, uint32_t limit) {
  // Alpha is the top byte, so a word is at least t << 24 exactly when its alpha is at least t.
  // With a limit of 0 clear pixels pass as well.
  x0 = std::max<int64_t>(x0, 0); y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, c->width()); y1 = std::min<int64_t>(y1, c->height());
  for (int64_t y = y0; y < y1; y++) {
    const uint32_t* r = c->row(int32_t(y));
    for (int64_t x = x0; x < x1; x++)
      if (r[x] >= limit) return true;
  }
  return false;
}
}  // namespace

// Places the bitmap at firstPoint and tests it against a point, a rectangle or a second bitmap in
// the same space. An opaque bitmap counts as solid everywhere, so its pixels are not read.
BitmapStatus hitTest(BitmapDataCore* core, const ScriptPoint* firstPoint, uint32_t firstAlphaThreshold,
                     const HitTestTarget& second, const ScriptPoint* secondBitmapDataPoint,
                     uint32_t secondAlphaThreshold, bool* hit) {
  *hit = false;
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!firstPoint) return makeBitmapError(BitmapErrorId::NullParameter, "firstPoint");
  SPOINT fp = truncatePoint(*firstPoint);
  // More than 255 would lose bits in the shift by 24.
  uint32_t t1 = std::min<uint32_t>(firstAlphaThreshold, 255);
  int64_t a[4];
  if (!placedBox(core, fp, a)) return makeBitmapError(BitmapErrorId::InvalidArgumentValue, "firstPoint");
  const bool opaque = !core->transparent();
  switch (second.kind) {
    case HitTestTarget::Kind::Point: {
      SPOINT p = truncatePoint(second.point);
      // The far edges belong to the box for a point: a bitmap 10 wide at x = 5 accepts 5..15.
      if (p.x < a[0] || p.x > a[1] || p.y < a[2] || p.y > a[3]) return bitmapOk();
      if (opaque) {
        *hit = true;
      } else {
        uint32_t v = core->getPixel32(int32_t(p.x - a[0]), int32_t(p.y - a[2]));
        *hit = v > (t1 << 24);
      }
      return bitmapOk();
    }
    case HitTestTarget::Kind::Rectangle: {
      SRECT r = rectangleToSRECT(second.rect);
      int64_t x0 = std::max<int64_t>(r.xmin, a[0]), x1 = std::min<int64_t>(r.xmax, a[1]);
      int64_t y0 = std::max<int64_t>(r.ymin, a[2]), y1 = std::min<int64_t>(r.ymax, a[3]);
      // A rectangle needs a real overlap; touching an edge is not enough.
      if (x0 >= x1 || y0 >= y1) return bitmapOk();
      *hit = opaque || anyAtLeast(core, x0 - a[0], x1 - a[0], y0 - a[2], y1 - a[2], t1 << 24);
      return bitmapOk();
    }
    case HitTestTarget::Kind::Bitmap: {
      if (auto st = checkValid(second.bitmap); !st.ok()) return st;
      if (!secondBitmapDataPoint) return makeBitmapError(BitmapErrorId::NullParameter, "secondBitmapDataPoint");
      BitmapDataCore* other = second.bitmap;
      int64_t b[4];
      if (!placedBox(other, truncatePoint(*secondBitmapDataPoint), b))
        return makeBitmapError(BitmapErrorId::InvalidArgumentValue, "secondBitmapDataPoint");
      uint32_t t2 = std::min<uint32_t>(secondAlphaThreshold, 255);
      int64_t x0 = std::max(a[0], b[0]), x1 = std::min(a[1], b[1]);
      int64_t y0 = std::max(a[2], b[2]), y1 = std::min(a[3], b[3]);
      const bool otherOpaque = !other->transparent();
      if (opaque && otherOpaque) {
        *hit = x0 <= x1 && y0 <= y1;  // touching edges count
        return bitmapOk();
      }
      // Once pixels have to be read, a shared edge holds none, so the overlap must have an area.
      if (x0 >= x1 || y0 >= y1) return bitmapOk();
      for (int64_t y = y0; y < y1 && !*hit; y++) {
        if (y - a[2] >= core->height() || y - b[2] >= other->height()) break;
        const uint32_t* ra = core->row(int32_t(y - a[2]));
        const uint32_t* rb = other->row(int32_t(y - b[2]));
        for (int64_t x = x0; x < x1; x++) {
          if (x - a[0] >= core->width() || x - b[0] >= other->width()) break;
          // Both must be solid at the same place; the first such pixel ends the search.
          bool pa = opaque || ra[x - a[0]] >= (t1 << 24);
          bool pb = otherOpaque || rb[x - b[0]] >= (t2 << 24);
          if (pa && pb) {
            *hit = true;
            break;
          }
        }
      }
      return bitmapOk();
    }
    case HitTestTarget::Kind::Other: break;
  }
  return makeBitmapError(BitmapErrorId::IncorrectType, "0", "BitmapData");
}

BitmapStatus getColorBoundsRect(BitmapDataCore* core, uint32_t mask, uint32_t colour, bool findColor, SRECT* out,
                                bool* found) {
  *found = false;
  *out = SRECT{0, 0, 0, 0};
  if (auto st = checkValid(core); !st.ok()) return st;
  if (core->format() == kFormatOpaque) {
    // Opaque words are compared with alpha 255 on both sides, whatever alpha the caller gave.
    mask |= 0xFF000000u;
    colour |= 0xFF000000u;
  } else {
    // The pixels are compared as stored, so the colour sought is premultiplied as well.
    colour = scalePixel(colour | 0xFF000000u, colour >> 24);
  }
  const int32_t w = core->width(), h = core->height();
  // With findColor false the test is turned round, and the box encloses the pixels that do not
  // match.
  auto match = [&](uint32_t p) { return ((p & mask) == colour) == findColor; };
  // left starts past the last column and right before the first, so the first match sets both. top
  // stays -1 without a match, and *out is then the empty rectangle. Matches at (2, 1) and (5, 4)
  // give {2, 6, 1, 5}.
  int32_t top = -1, bottom = -1, left = w, right = -1;
  for (int32_t y = 0; y < h; y++) {
    const uint32_t* r = core->row(y);
    for (int32_t x = 0; x < w; x++) {
      if (!match(r[x])) continue;
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  *found = true;
  if (top >= 0) *out = SRECT{left, right + 1, top, bottom + 1};
  return bitmapOk();
}

BitmapStatus histogram(BitmapDataCore* core, const ScriptRect* rect, std::array<std::array<double, 256>, 4>& out) {
  // Cleared before the validity check, so a failed call leaves zeros and not old counts.
  for (auto& a : out) a.fill(0);
  if (auto st = checkValid(core); !st.ok()) return st;
  // Without a rectangle the whole bitmap is counted.
  SRECT r = rect ? intersectRect(rectangleToSRECT(*rect), bounds(core)) : bounds(core);
  const int32_t format = core->format();
  for (int32_t y = r.ymin; y < r.ymax; y++) {
    const uint32_t* row = core->row(y);
    for (int32_t x = r.xmin; x < r.xmax; x++) {
      // Counts straight values in the order red, green, blue, alpha. Each pixel adds one to each
      // of the four tables, so all four have the same sum.
      uint32_t v = straightFromStored(row[x], format);
      out[0][v >> 16 & 255]++;
      out[1][v >> 8 & 255]++;
      out[2][v & 255]++;
      out[3][v >> 24]++;
    }
  }
  return bitmapOk();
}

}  // namespace qz::bitmap
