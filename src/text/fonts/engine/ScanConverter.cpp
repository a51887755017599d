#include "text/fonts/engine/ScanConverter.h"

#include <algorithm>
#include <cstring>

namespace qz {

namespace {

constexpr uint32_t kLocationFlatten = 1;
constexpr uint32_t kLocationRange = 2;
constexpr uint32_t kLocationBuffer = 3;
constexpr uint32_t kLocationBounds = 4;

constexpr int64_t kOne = 0x10000;
constexpr int64_t kColumnBias = 0x10000;

ScanConverter* converterOf(OutlineSink* sink) { return static_cast<ScanConverter*>(sink); }

// Right shifts of signed values are arithmetic, so they round toward minus infinity.
int64_t floorPixel(int64_t v) { return v >> 16; }
int64_t ceilPixel(int64_t v) { return -((-v) >> 16); }
int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// a + d * num / den, rounded to nearest; den > 0, |d * num| < 2^63.
int64_t lerp(int64_t a, int64_t d, int64_t num, int64_t den) {
  const int64_t p = d * num;
  const int64_t q = p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
  return a + q;
}

// Appends the piece s -> e, clamped into its cell; the caller has made room.
[[gnu::always_inline]] inline void addPiece(ElementArray* a, FixedPoint s, FixedPoint e) {
  if (s.y == e.y) return;
  const int64_t col = floorPixel((int64_t(s.x) + e.x) >> 1);
  const int64_t row = floorPixel((int64_t(s.y) + e.y) >> 1);
  const int64_t left = col * kOne, bottom = row * kOne;
  auto offsetIn = [](int64_t v, int64_t lo) {
    v -= lo;
    return v < 0 ? 0 : (v > kOne ? kOne : v);
  };
  const bool up = e.y > s.y;
  const FixedPoint lo = up ? s : e, hi = up ? e : s;
  const int64_t yLow = offsetIn(lo.y, bottom), yHigh = offsetIn(hi.y, bottom);
  if (yLow == yHigh) return;
  ScanPiece* piece = static_cast<ScanPiece*>(itemsOf(a)) + a->count++;
  // Columns of 16.16 coordinates lie in [-2^15, 2^15).
  piece->order = (uint64_t(col + kColumnBias) << 34) | (uint64_t(yLow) << 17) | uint64_t(offsetIn(lo.x, left));
  piece->row = int16_t(row);
  piece->yHighLessOne = uint16_t(yHigh - 1);
  piece->xHighUp = (uint32_t(offsetIn(hi.x, left)) << 1) | (up ? 1u : 0u);
}

// Cuts the edge a -> p at every pixel column and row boundary it crosses.
void addEdge(ScanConverter* conv, FixedPoint a, FixedPoint p) {
  if (a.y == p.y) return;  // horizontal edges carry no area
  const int64_t dx = int64_t(p.x) - a.x, dy = int64_t(p.y) - a.y;
  if (abs64(dx) > INT32_MAX || abs64(dy) > INT32_MAX) {
    setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
    return;
  }
  const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  const int64_t adx = abs64(dx), ady = abs64(dy);
  // Room for every piece first: the edge crosses at most adx / 2^16 + 1 column and ady / 2^16 + 1 row
  // boundaries. Doubling growth, and the array keeps its memory between glyphs.
  ElementArray* pieces = &conv->pieces;
  const uint64_t need = uint64_t(pieces->count) + uint64_t(adx >> 16) + uint64_t(ady >> 16) + 3;
  if (need > pieces->allocatedCount) {
    const uint64_t doubled = uint64_t(pieces->allocatedCount) * 2;
    const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>({need, doubled, 64}), UINT32_MAX);
    if (need > UINT32_MAX) {
      setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
      return;
    }
    if (!growArray(pieces, uint32_t(grown))) return;
  }
  // Next boundaries strictly beyond the start in the edge's direction.
  int64_t bx = dx > 0 ? (floorPixel(a.x) + 1) * kOne : (ceilPixel(a.x) - 1) * kOne;
  int64_t by = dy > 0 ? (floorPixel(a.y) + 1) * kOne : (ceilPixel(a.y) - 1) * kOne;
  // The edge meets column boundary k at y = a.y + sy * floor((ady * distX + adx / 2) / adx), which is
  // lerp's rounding; quotient and remainder step by whole pixels instead of dividing at every boundary.
  // Likewise for the rows. Each stepper starts at its first use: short edges cross few boundaries.
  struct Stepper {
    int64_t quotient, remainder, stepQuotient, stepRemainder, divisor;
    bool ready;
    void start(int64_t along, int64_t dist, int64_t across) {
      const int64_t n = across * dist + along / 2;
      quotient = n / along, remainder = n % along;
      stepQuotient = (across * kOne) / along, stepRemainder = (across * kOne) % along;
      divisor = along;
      ready = true;
    }
    void advance() {
      quotient += stepQuotient;
      remainder += stepRemainder;
      if (remainder >= divisor) remainder -= divisor, ++quotient;
    }
  };
  Stepper atX{0, 0, 0, 0, 1, false}, atY{0, 0, 0, 0, 1, false};
  FixedPoint from = a;
  for (;;) {
    const int64_t distX = adx == 0 ? -1 : (bx - a.x) * sx;  // distance along x to the boundary
    const int64_t distY = (by - a.y) * sy;
    const bool xInside = adx != 0 && distX < adx;
    const bool yInside = distY < ady;
    if (!xInside && !yInside) break;
    FixedPoint q;
    // Compare distX / adx with distY / ady without dividing.
    int cmp = 0;
    if (xInside && yInside) {
      const int64_t l = distX * ady, r = distY * adx;
      cmp = l < r ? -1 : (l > r ? 1 : 0);
    } else {
      cmp = xInside ? -1 : 1;
    }
    if (cmp <= 0) {
      if (!atX.ready) {
        atX.start(adx, distX, ady);
      } else {
        atX.advance();
      }
    }
    if (cmp >= 0) {
      if (!atY.ready) {
        atY.start(ady, distY, adx);
      } else {
        atY.advance();
      }
    }
    if (cmp < 0) {
      q = {Fixed(bx), Fixed(a.y + sy * atX.quotient)};
      bx += sx * kOne;
    } else if (cmp > 0) {
      q = {Fixed(a.x + sx * atY.quotient), Fixed(by)};
      by += sy * kOne;
    } else {
      q = {Fixed(bx), Fixed(by)};
      bx += sx * kOne;
      by += sy * kOne;
    }
    addPiece(pieces, from, q);
    from = q;
  }
  addPiece(pieces, from, p);
}

void closeContour(ScanConverter* conv) {
  if (conv->contourOpen && !(conv->last == conv->contourStart)) {
    addToBox(&conv->box, conv->contourStart);
    addEdge(conv, conv->last, conv->contourStart);
    conv->last = conv->contourStart;
  }
  conv->contourOpen = false;
}

void scanMove(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  closeContour(conv);
  conv->contourStart = conv->last = s.p1;
}

void scanLine(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  addToBox(&conv->box, s.p1);
  addEdge(conv, conv->last, s.p1);
  conv->last = s.p1;
  conv->contourOpen = true;
}

void scanCubic(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  PathSegment c = s;
  c.p0 = conv->last;
  if (!flattenCubic(sink, scanLine, c)) {
    setEngineStatus(sink->status, kLocationFlatten, kModuleScanConverter, kEngineInvalidGlyph);
  }
}

void scanQuad(OutlineSink* sink, const PathSegment& s) {
  PathSegment q = s;
  q.p0 = converterOf(sink)->last;
  scanCubic(sink, raiseQuadratic(q));
}

uint8_t coverageByte(int64_t area) {
  if (area <= 0) return 0;
  if (area >= kOne) return 255;
  return uint8_t((area - area / 256 + 128) >> 8);
}

struct WindingStep {
  Fixed y;
  int32_t winding;
};

// A piece unpacked into 16.16 device coordinates, for cells the sweep visits with several pieces.
struct CellPiece {
  Fixed xLow, yLow, xHigh, yHigh;
  int32_t direction;
};

struct ActivePiece {
  const CellPiece* piece;
  int64_t xu, xv;
};

int64_t xAt(const CellPiece& p, int64_t y) {
  if (y <= p.yLow) return p.xLow;
  if (y >= p.yHigh) return p.xHigh;
  return lerp(p.xLow, int64_t(p.xHigh) - p.xLow, y - p.yLow, int64_t(p.yHigh) - p.yLow);
}

// Sort keys of a row's pieces: column and lower end above, the piece's index in the row below. Pieces
// with the same lower end in one cell may come in any order: the sweep orders them by x.
constexpr int kKeyIndexBits = 30;
constexpr uint64_t kKeyIndexMask = (uint64_t{1} << kKeyIndexBits) - 1;

// Rows hold few keys, and those of one edge arrive in column order: insertion sort below a few dozen.
void sortKeys(uint64_t* k, uint32_t n) {
  if (n > 24) {
    std::sort(k, k + n);
    return;
  }
  for (uint32_t i = 1; i < n; ++i) {
    const uint64_t x = k[i];
    uint32_t j = i;
    while (j > 0 && k[j - 1] > x) {
      k[j] = k[j - 1];
      --j;
    }
    k[j] = x;
  }
}

CellPiece unpack(const ScanPiece& p, int64_t left, int64_t bottom) {
  return CellPiece{Fixed(left + int64_t(p.order & 0x1FFFF)), Fixed(bottom + int64_t((p.order >> 17) & 0x1FFFF)),
                   Fixed(left + int64_t(p.xHighUp >> 1)), Fixed(bottom + int64_t(p.yHighLessOne) + 1),
                   (p.xHighUp & 1) != 0 ? 1 : -1};
}

struct CellResult {
  int64_t area;    // 16.16 pixel area of the cell
  int64_t inside;  // 16.16 height of the cell's right edge that lies inside
};

// Sweeps one cell from the row's bottom to its top. `windingIn` holds the winding of the cell's left
// edge, `windingOut` receives that of its right edge. `cellPieces[0, end)` are the cell's pieces, sorted
// by their lower ends.
CellResult sweepCell(ScanConverter* conv, const CellPiece* cellPieces, uint32_t end, int64_t column, int64_t row) {
  const uint32_t begin = 0;
  const int64_t bottom = row * kOne, top = bottom + kOne, right = (column + 1) * kOne;
  ElementArray* in = &conv->windingIn;
  ElementArray* out = &conv->windingOut;
  clearArray(out);
  const WindingStep* steps = static_cast<const WindingStep*>(itemsOf(in));
  const uint32_t stepCount = itemCount(in);
  auto pushStep = [&](int64_t y, int32_t w) {
    const uint32_t n = out->count;
    if (n > 0 && static_cast<WindingStep*>(itemsOf(out))[n - 1].winding == w) return;
    if (n == out->allocatedCount && !growArray(out, n < 16 ? 16 : (n > UINT32_MAX / 2 ? UINT32_MAX : n * 2))) return;
    static_cast<WindingStep*>(itemsOf(out))[out->count++] = WindingStep{Fixed(y), w};
  };

  // Most cells hold one piece: no sorting and no crossings, just the left edge's winding steps
  // around the piece's span. Each step splits into the parts below, along and above the piece; the
  // right edge gets at most two steps more than the left.
  if (end - begin == 1) {
    const CellPiece& p = cellPieces[0];
    const uint32_t room = stepCount + 2;
    if (out->allocatedCount < room && !growArray(out, room < 16 ? 16 : room)) return {0, 0};
    WindingStep* o = static_cast<WindingStep*>(itemsOf(out));
    uint32_t m = 0;
    auto push = [&](int64_t y, int32_t w) {
      if (m == 0 || o[m - 1].winding != w) o[m++] = WindingStep{Fixed(y), w};
    };
    const int64_t yl = p.yLow, yh = p.yHigh;
    int64_t area = 0, inside = 0;
    for (uint32_t k = 0; k < stepCount; ++k) {
      const int64_t lo = k == 0 ? bottom : steps[k].y;
      const int64_t hi = k + 1 < stepCount ? steps[k + 1].y : top;
      const int32_t w = steps[k].winding;
      if (hi <= lo) continue;
      // [a, b) runs along the piece; below and above it the left winding carries on.
      const int64_t a = lo > yl ? lo : yl, b = hi < yh ? hi : yh;
      if (a > lo) {
        const int64_t h = (hi < a ? hi : a) - lo;
        if (w != 0) area += kOne * h, inside += h;
        push(lo, w);
      }
      if (b > a) {
        const int32_t wn = w + p.direction;
        const int64_t toRight = right - ((xAt(p, a) + xAt(p, b)) >> 1);
        const int64_t across = w == 0 ? toRight : (wn == 0 ? kOne - toRight : kOne);
        area += across * (b - a);
        if (wn != 0) inside += b - a;
        push(a, wn);
      }
      const int64_t above = lo > yh ? lo : yh;
      if (hi > above) {
        if (w != 0) area += kOne * (hi - above), inside += hi - above;
        push(above, w);
      }
    }
    out->count = m;
    return {(area + 0x8000) >> 16, inside};
  }

  if (conv->active.allocatedCount < end - begin && !growArray(&conv->active, end - begin)) return {0, 0};
  ActivePiece* act = static_cast<ActivePiece*>(itemsOf(&conv->active));
  uint32_t n = 0;
  uint32_t stepIndex = 0;
  int64_t area = 0;  // 32.32
  int64_t inside = 0;
  int64_t u = bottom;
  uint32_t next = begin;
  while (u < top && *conv->status == 0) {
    // A piece's x at u is known from the interval below it, except for pieces entering here.
    while (next != end && cellPieces[next].yLow <= u) {
      act[n] = ActivePiece{&cellPieces[next], xAt(cellPieces[next], u), 0};
      ++n, ++next;
    }
    while (stepIndex + 1 < stepCount && steps[stepIndex + 1].y <= u) ++stepIndex;
    const int32_t leftWinding = stepCount > 0 ? steps[stepIndex].winding : 0;
    int64_t v = top;
    if (stepIndex + 1 < stepCount) v = std::min<int64_t>(v, steps[stepIndex + 1].y);
    if (next != end) v = std::min<int64_t>(v, cellPieces[next].yLow);
    for (uint32_t i = 0; i < n; ++i) v = std::min<int64_t>(v, act[i].piece->yHigh);
    for (uint32_t i = 0; i < n; ++i) act[i].xv = xAt(*act[i].piece, v);
    // Insertion sort: cells hold few pieces.
    for (uint32_t i = 1; i < n; ++i) {
      const ActivePiece a = act[i];
      uint32_t j = i;
      while (j > 0 && (act[j - 1].xu > a.xu || (act[j - 1].xu == a.xu && act[j - 1].xv > a.xv))) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    // Shorten the interval to the lowest crossing of two neighbours, so the order holds throughout.
    for (int round = 0; round < 8 && n > 1; ++round) {
      // The tolerance is at least 4: its division waits until a pair is out of order by more.
      int64_t tolerance = 0;
      int64_t crossing = v;
      for (uint32_t i = 0; i + 1 < n; ++i) {
        if (act[i].xv <= act[i + 1].xv + 4) continue;
        if (tolerance == 0) tolerance = v - u >= kOne / 4 ? 4 : (v - u <= 3 ? kOne / 4 : kOne / (v - u));
        if (act[i].xv > act[i + 1].xv + tolerance) {
          const int64_t du = act[i + 1].xu - act[i].xu, dv = act[i + 1].xv - act[i].xv;
          int64_t y = u + ((v - u) * du) / (du - dv);
          if (y <= u) y = u + 1;
          crossing = std::min(crossing, y);
        }
      }
      if (crossing == v) break;
      v = crossing;
      for (uint32_t i = 0; i < n; ++i) act[i].xv = xAt(*act[i].piece, v);
    }
    // Covered width under the nonzero rule; linear in y inside the interval, so the midpoint is exact.
    int32_t w = leftWinding;
    int64_t width = w != 0 ? kOne : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t wn = w + act[i].piece->direction;
      const int64_t toRight = right - ((act[i].xu + act[i].xv) >> 1);
      if (w == 0 && wn != 0) width += toRight;
      if (w != 0 && wn == 0) width -= toRight;
      w = wn;
    }
    area += width * (v - u);
    if (w != 0) inside += v - u;
    pushStep(u, w);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (act[i].piece->yHigh > v) act[kept++] = ActivePiece{act[i].piece, act[i].xv, 0};
    }
    n = kept;
    u = v;
  }
  return {(area + 0x8000) >> 16, inside};
}

}  // namespace

void initScanConverter(ScanConverter* conv, EngineAllocator* allocator, EngineStatus* status) {
  std::memset(static_cast<void*>(conv), 0, sizeof(*conv));
  conv->allocator = allocator;
  conv->status = status != nullptr ? status : &conv->ownStatus;
  conv->moveTo = scanMove;
  conv->lineTo = scanLine;
  conv->quadTo = scanQuad;
  conv->cubicTo = scanCubic;
  initArray(&conv->pieces, allocator, conv->status, sizeof(ScanPiece));
  initArray(&conv->active, allocator, conv->status, sizeof(ActivePiece));
  initArray(&conv->windingIn, allocator, conv->status, sizeof(WindingStep));
  initArray(&conv->windingOut, allocator, conv->status, sizeof(WindingStep));
  initArray(&conv->order, allocator, conv->status, sizeof(ScanPiece));
  initArray(&conv->cell, allocator, conv->status, sizeof(CellPiece));
  initArray(&conv->keys, allocator, conv->status, sizeof(uint64_t));
  initArray(&conv->rowStarts, allocator, conv->status, sizeof(uint32_t));
  resetConverter(conv);
}

void destroyScanConverter(ScanConverter* conv) {
  freeArray(&conv->pieces);
  freeArray(&conv->active);
  freeArray(&conv->windingIn);
  freeArray(&conv->windingOut);
  freeArray(&conv->order);
  freeArray(&conv->cell);
  freeArray(&conv->keys);
  freeArray(&conv->rowStarts);
}

void resetConverter(ScanConverter* conv) {
  clearArray(&conv->pieces);
  conv->box = kEmptyOutlineBox;
  conv->momentum = 0;
  conv->x0 = conv->y0 = conv->x1 = conv->y1 = 0;
  conv->last = conv->contourStart = FixedPoint{0, 0};
  conv->contourOpen = false;
}

void finishConverter(ScanConverter* conv) {
  closeContour(conv);
  const OutlineBox& b = conv->box;
  if (b.xMin > b.xMax || b.yMin > b.yMax) {
    conv->x0 = conv->y0 = conv->x1 = conv->y1 = 0;
    return;
  }
  conv->x0 = int32_t(floorPixel(b.xMin));
  conv->y0 = int32_t(floorPixel(b.yMin));
  conv->x1 = int32_t(ceilPixel(b.xMax));
  conv->y1 = int32_t(ceilPixel(b.yMax));
}

uint64_t coverageBytes(const ScanConverter* conv) {
  if (*conv->status != 0) return 0;
  return uint64_t(int64_t(conv->y1) - conv->y0) * uint64_t(int64_t(conv->x1) - conv->x0);
}

void padForLcd(ScanConverter* conv, int32_t mode, int32_t flags) {
  if (mode != kRenderLcd || conv->x0 >= conv->x1) return;
  const int32_t reach = (flags & kRenderLightLcdFilter) != 0 ? 1 : 2;
  conv->x0 = floorToThree(conv->x0 - reach);
  conv->x1 = ceilToThree(conv->x1 + reach);
}

void renderCoverage(ScanConverter* conv, EngineGlyphBitmap* bitmap) {
  if (*conv->status != 0) return;
  const int64_t width = int64_t(conv->x1) - conv->x0, height = int64_t(conv->y1) - conv->y0;
  if (width > INT32_MAX || height > INT32_MAX) {
    setEngineStatus(conv->status, kLocationBounds, kModuleScanConverter, kEngineValueOutOfRange);
    return;
  }
  const uint64_t bytes = coverageBytes(conv);
  if (bytes > 0 && (bitmap->buffer == nullptr || bitmap->capacity < bytes)) {
    setEngineStatus(conv->status, kLocationBuffer, kModuleScanConverter, kEngineInvalidGlyph);
    return;
  }
  bitmap->width = bitmap->stride = int32_t(width);
  bitmap->height = int32_t(height);
  bitmap->left = conv->x0;
  bitmap->bottom = conv->y0;
  if (bytes == 0) return;

  // Group the pieces by row (counting sort), then order each row by column and lower end.
  const ScanPiece* pieces = static_cast<const ScanPiece*>(itemsOf(&conv->pieces));
  const uint32_t count = itemCount(&conv->pieces);
  const uint32_t rows = uint32_t(height);
  setItemCount(&conv->order, count);  // the pieces again, grouped by row: later reads are sequential
  setItemCount(&conv->rowStarts, rows + 1);
  setItemCount(&conv->keys, count);
  if (*conv->status != 0) return;
  uint64_t* keys = static_cast<uint64_t*>(itemsOf(&conv->keys));
  ScanPiece* order = static_cast<ScanPiece*>(itemsOf(&conv->order));
  uint32_t* starts = static_cast<uint32_t*>(itemsOf(&conv->rowStarts));
  std::memset(starts, 0, (size_t(rows) + 1) * sizeof(uint32_t));
  for (uint32_t k = 0; k < count; ++k) {
    const int64_t r = int64_t(pieces[k].row) - conv->y0;
    if (r >= 0 && r < rows) ++starts[r + 1];
  }
  for (uint32_t r = 0; r < rows; ++r) starts[r + 1] += starts[r];
  // Scatter with a moving cursor per row, then shift the cursors back to the row starts.
  for (uint32_t k = 0; k < count; ++k) {
    const int64_t r = int64_t(pieces[k].row) - conv->y0;
    if (r >= 0 && r < rows) order[starts[r]++] = pieces[k];
  }
  for (uint32_t r = rows; r > 0; --r) starts[r] = starts[r - 1];
  starts[0] = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* out = bitmap->buffer + size_t(r) * size_t(width);
    const uint32_t rowBegin = starts[r], rowEnd = starts[r + 1];
    if (rowBegin == rowEnd) {
      std::memset(out, 0, size_t(width));
      continue;
    }
    const uint32_t n = rowEnd - rowBegin;
    if (n > kKeyIndexMask) {  // far beyond any glyph; keeps the index inside its bits
      setEngineStatus(conv->status, kLocationBounds, kModuleScanConverter, kEngineValueOutOfRange);
      return;
    }
    const ScanPiece* rowPieces = order + rowBegin;
    for (uint32_t k = 0; k < n; ++k) keys[k] = ((rowPieces[k].order >> 17) << kKeyIndexBits) | k;
    sortKeys(keys, n);
    const int64_t row = conv->y0 + int64_t(r);
    const int64_t bottom = row * kOne;
    if (conv->windingIn.allocatedCount == 0 && !growArray(&conv->windingIn, 16)) return;
    static_cast<WindingStep*>(itemsOf(&conv->windingIn))[0] = WindingStep{Fixed(bottom), 0};
    conv->windingIn.count = 1;
    int64_t column = conv->x0;
    uint8_t carry = 0;
    for (uint32_t i = 0; i < n;) {
      const uint64_t key = keys[i] >> (kKeyIndexBits + 17);
      uint32_t j = i + 1;
      while (j < n && (keys[j] >> (kKeyIndexBits + 17)) == key) ++j;
      const int64_t cell = int64_t(key) - kColumnBias;
      if (cell >= conv->x0 && cell < conv->x1) {
        if (cell > column) std::memset(out + (column - conv->x0), carry, size_t(cell - column));
        const int64_t left = cell * kOne;
        CellResult c;
        if (j - i == 1) {
          const CellPiece p = unpack(rowPieces[keys[i] & kKeyIndexMask], left, bottom);
          c = sweepCell(conv, &p, 1, cell, row);
        } else {
          setItemCount(&conv->cell, j - i);
          if (*conv->status != 0) return;
          CellPiece* cellPieces = static_cast<CellPiece*>(itemsOf(&conv->cell));
          for (uint32_t k = i; k < j; ++k) cellPieces[k - i] = unpack(rowPieces[keys[k] & kKeyIndexMask], left, bottom);
          c = sweepCell(conv, cellPieces, j - i, cell, row);
        }
        if (*conv->status != 0) return;
        out[cell - conv->x0] = coverageByte(c.area);
        carry = coverageByte(c.inside);
        std::swap(conv->windingIn, conv->windingOut);
        column = cell + 1;
      }
      i = j;
    }
    if (column < conv->x1) std::memset(out + (column - conv->x0), carry, size_t(conv->x1 - column));
  }
}

namespace {

template <typename Filter>
void filterRows(EngineGlyphBitmap* bitmap, Filter filter) {
  const int32_t n = bitmap->stride;
  for (int32_t r = 0; r < bitmap->height; ++r) {
    uint8_t* row = bitmap->buffer + size_t(r) * size_t(n);
    int32_t window[5] = {0, 0, 0, 0, 0};  // x[j-2] .. x[j+2], originals
    for (int k = 0; k < 3; ++k) window[2 + k] = k < n ? row[k] : 0;
    for (int32_t j = 0; j < n; ++j) {
      row[j] = uint8_t(filter(window));
      for (int k = 0; k < 4; ++k) window[k] = window[k + 1];
      window[4] = j + 3 < n ? row[j + 3] : 0;
    }
  }
}

}  // namespace

void lcdFilter(EngineGlyphBitmap* bitmap) {
  filterRows(bitmap, [](const int32_t* x) { return (x[0] + 11 * x[1] + 12 * x[2] + 11 * x[3] + x[4] + 18) / 36; });
}

void lcdFilterLight(EngineGlyphBitmap* bitmap) {
  filterRows(bitmap, [](const int32_t* x) { return (2 * x[1] + 2 * x[2] + 2 * x[3] + 3) / 6; });
}

void toMono(int32_t threshold, EngineGlyphBitmap* bitmap) {
  const int32_t width = bitmap->width, stride = bitmap->stride;
  const int32_t packed = (width + 7) / 8;
  // In place: a packed row never reaches past the coverage bytes still to be read.
  for (int32_t r = 0; r < bitmap->height; ++r) {
    const uint8_t* in = bitmap->buffer + size_t(r) * size_t(stride);
    uint8_t* out = bitmap->buffer + size_t(r) * size_t(packed);
    for (int32_t k = 0; k < packed; ++k) {
      uint8_t bits = 0;
      for (int32_t b = 0; b < 8; ++b) {
        const int32_t x = k * 8 + b;
        if (x < width && in[x] >= threshold) bits |= uint8_t(0x80 >> b);
      }
      out[k] = bits;
    }
  }
  bitmap->stride = packed;
}

}  // namespace qz
