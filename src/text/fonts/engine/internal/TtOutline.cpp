#include "text/fonts/engine/internal/TtOutline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "text/fonts/engine/internal/QuadraticContours.h"
#include "text/fonts/engine/internal/TtGlyph.h"

namespace qz {

namespace {

constexpr int32_t kPhantoms = 8;

// The extremes of the points on one axis (over none: 0).
struct AxisRange {
  F26Dot6 low, high;
};

// The extremes of v[0, n) (n > 0), in locals and plain comparisons, which the compiler vectorises.
AxisRange rangeOf(const F26Dot6* v, uint32_t n) {
  F26Dot6 low = v[0], high = v[0];
  for (uint32_t i = 0; i < n; ++i) {
    low = v[i] < low ? v[i] : low;
    high = v[i] > high ? v[i] : high;
  }
  return {low, high};
}

// Fits the hinted coordinates v back towards the unhinted u along one axis: a scale within 64/72..72/64
// and an offset within one pixel, by least squares. `unmoved`: the caller knows v equals u (nothing hinted).
// Returns the extremes of v after the fit.
AxisRange fitAxis(F26Dot6* v, const F26Dot6* u, uint32_t n, bool unmoved) {
  if (n == 0) return {0, 0};
  int64_t su = 0, sv = 0, suu = 0, suv = 0;
  F26Dot6 vmax = v[0], vmin = v[0];
  if (unmoved || std::memcmp(u, v, size_t{n} * sizeof(F26Dot6)) == 0) {
    // Points the hinting left where they were (every unhinted glyph): the mixed sums are the plain ones. The
    // fit of such points is the identity once the spread X = suu - su su / n reaches 4096, as then
    // X / (X >> 6) is 64, the scale stays 64 and the offset 0. X is at least half the range squared, so a
    // range of 91 is enough, and the sums are taken only below it.
    const AxisRange r = rangeOf(v, n);
    if (int64_t{r.high} - r.low >= 91) return r;
    for (uint32_t i = 0; i < n; ++i) {
      su += u[i];
      suu += int64_t{u[i]} * u[i];
    }
    vmax = r.high, vmin = r.low;
    sv = su, suv = suu;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      su += u[i], sv += v[i];
      suu += int64_t{u[i]} * u[i];
      suv += int64_t{u[i]} * v[i];
      if (v[i] > vmax) vmax = v[i];
      if (v[i] < vmin) vmin = v[i];
    }
  }
  const int64_t count = n;
  const int64_t c = (suv - su * sv / count) >> 6;
  const int64_t g0 = c != 0 ? (suu - su * su / count) / c : 64;
  const int64_t range = int64_t{vmax} - vmin;
  const int64_t f = range < 64 ? 64 : (range + 64) / (range >> 6);
  const int64_t limit = f < 72 ? f : 72;
  int64_t g;
  if (g0 > limit) {
    g = limit;
  } else {
    g = limit == 0 ? g0 : (g0 > 4096 / limit ? g0 : 4096 / limit);
  }
  int64_t h = (su - ((g * sv) >> 6)) / count;
  if (h < -64) h = -64;
  if (h > 64) h = 64;
  if (g == 64 && h == 0) return {vmin, vmax};  // the fit keeps every point, as unhinted glyphs mostly find
  // g lies in 4096 / 72..72 (limit is 64..72), so the fit is increasing: while no value wraps, the extremes
  // go to the extremes, and where |v| g stays inside 32 bits the products need no more.
  constexpr int64_t kNarrow = INT32_MAX / 72;
  if (std::max(-int64_t{vmin}, int64_t{vmax}) <= kNarrow) {
    const int32_t g32 = static_cast<int32_t>(g), h32 = static_cast<int32_t>(h);
    for (uint32_t i = 0; i < n; ++i) v[i] = ((v[i] * g32) >> 6) + h32;
    return {((vmin * g32) >> 6) + h32, ((vmax * g32) >> 6) + h32};
  }
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<F26Dot6>(((int64_t{v[i]} * g) >> 6) + h);
  return rangeOf(v, n);
}

}  // namespace

namespace {

struct Vertex {
  int32_t index;  // -1: implied midpoint
  Fixed x, y;     // coordinates before the walk moved anything
};

struct EmboldenState {
  Fixed ox, oy, pox, poy, ppox;
  bool steep, psteep, ppsteep;
  int32_t a, c;  // previous vertex and the one before (-1 implied or none)
};

int32_t signOf(Fixed v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

void vertexRule(TtZone* z, EmboldenState* e, int32_t b, bool moveCurrent) {
  const int32_t a = e->a;
  if (moveCurrent && b >= 0) {
    z->curX[b] += e->ox, z->curY[b] += e->oy;
    if (e->steep && e->pox != 0 && a >= 0) {
      z->curX[a] += e->ox - e->pox;
      e->pox = e->ox;
    }
  }
  if (a < 0) return;
  if (e->oy != 0 && e->poy != 0 && signOf(e->oy) != signOf(e->poy)) {
    z->curY[a] += e->oy - e->poy;
  } else if (e->poy == 0) {
    z->curY[a] += e->oy;
  }
  if (e->ox != 0 && e->pox != 0 && signOf(e->ox) != signOf(e->pox)) {
    if (!e->steep && !e->psteep) {
      z->curX[a] -= e->pox;
      e->pox = 0;
    }
    if (moveCurrent && b >= 0 && !e->steep) {
      z->curX[b] -= e->ox / 2;
      e->ox /= 2;
    }
    if (e->c >= 0 && !e->psteep && !e->ppsteep) z->curX[e->c] -= e->ppox / 2;
  } else if (e->pox == 0) {
    z->curX[a] += e->ox;
  }
}

void edgeOffsets(EmboldenState* e, Fixed dx, Fixed dy, Fixed x, Fixed y, bool truncateY, int32_t shift) {
  const int64_t adx = dx < 0 ? -int64_t{dx} : dx, ady = dy < 0 ? -int64_t{dy} : dy;
  const Fixed absY = y < 0 ? -y : y;
  e->ox = e->oy = 0;
  e->steep = false;
  if (adx > 2 * ady) {
    e->oy = dx >= 0 ? y + absY : absY - y;
  } else if (ady > 2 * adx) {
    e->ox = dy >= 0 ? x : -x;
    e->steep = ady > 8 * adx;
  } else {
    e->ox = dy >= 0 ? fixedMul(x, 45875) : fixedMul(x, -45874);
  }
  const Fixed pixel = kFixedOne >> shift;
  if (truncateY) e->oy = e->oy / pixel * pixel;
}

}  // namespace

void emboldenContours(TtZone* z, uint32_t n, Fixed x, Fixed y, bool truncateY, int64_t* momentum, int32_t shift) {
  for (int32_t c = 0; c < z->contourCount; ++c) {
    const uint32_t s = z->contourStarts[c], last = z->contourEnds[c];
    if (s >= last || last >= n) continue;
    const bool startOn = z->onCurve[s] & 1, endOn = z->onCurve[last] & 1;
    auto real = [&](uint32_t i) { return Vertex{int32_t(i), z->curX[i], z->curY[i]}; };
    auto mid = [&](uint32_t i, uint32_t j) {
      return Vertex{-1, static_cast<Fixed>((int64_t{z->curX[i]} + z->curX[j]) / 2),
                    static_cast<Fixed>((int64_t{z->curY[i]} + z->curY[j]) / 2)};
    };
    const Vertex first = startOn ? real(s) : endOn ? real(last) : mid(s, last);
    EmboldenState e{};
    e.a = e.c = -1;
    Vertex a = first;
    e.a = first.index;
    auto edge = [&](const Vertex& b) {
      if (b.x == a.x && b.y == a.y) return;
      if (momentum != nullptr) *momentum += int64_t{b.y - a.y} * a.x - int64_t{b.x - a.x} * a.y;
      edgeOffsets(&e, b.x - a.x, b.y - a.y, x, y, truncateY, shift);
      if (e.ox != 0 || e.oy != 0 || e.steep) vertexRule(z, &e, b.index, true);
      e.ppox = e.pox, e.pox = e.ox, e.poy = e.oy;
      e.ppsteep = e.psteep, e.psteep = e.steep;
      e.c = e.a, e.a = b.index;
      a = b;
    };
    const uint32_t from = startOn ? s + 1 : s;
    const uint32_t to = (!startOn && endOn) ? last - 1 : last;
    uint32_t previous = startOn ? s : last;
    for (uint32_t k = from; k <= to; ++k) {
      if (!(z->onCurve[k] & 1) && !(z->onCurve[previous] & 1)) edge(mid(previous, k));
      edge(real(k));
      previous = k;
    }
    // Closing edge, against the first vertex as it was before the walk.
    if (first.x == a.x && first.y == a.y) continue;
    if (momentum != nullptr) *momentum += int64_t{first.y - a.y} * a.x - int64_t{first.x - a.x} * a.y;
    edgeOffsets(&e, first.x - a.x, first.y - a.y, x, y, truncateY, shift);
    if (e.ox == 0 && e.oy == 0 && !e.steep) continue;
    if (!startOn) {
      vertexRule(z, &e, first.index, true);
      continue;
    }
    const int32_t f = first.index;
    if (e.steep && e.a >= 0) {
      z->curX[e.a] += e.ox - e.pox;
      z->curX[f] = first.x + e.ox;
      continue;
    }
    vertexRule(z, &e, f, false);
    const Fixed movedX = z->curX[f] - first.x, movedY = z->curY[f] - first.y;
    if (movedX == 0) {
      z->curX[f] += e.ox;
    } else if (e.ox != 0 && signOf(movedX) != signOf(e.ox)) {
      z->curX[f] -= movedX / 2;
    }
    if (movedY == 0) {
      z->curY[f] += e.oy;
    } else if (e.oy != 0 && signOf(movedY) != signOf(e.oy)) {
      z->curY[f] = first.y + e.oy;
    }
  }
}

namespace {

QuadraticContours contoursOf(const TtZone& zone, const Fixed* xs, const Fixed* ys) {
  return QuadraticContours{xs, ys, zone.onCurve, zone.contourStarts, zone.contourEnds, zone.contourCount, false};
}

}  // namespace

void emitTrueTypeContours(const TtZone& zone, const Fixed* xs, const Fixed* ys, OutlineSink* sink) {
  const SegmentHandler own[3] = {sink->moveTo, sink->lineTo, sink->quadTo};
  emitTrueTypeContours(zone, xs, ys, sink, own);
}

void emitTrueTypeContours(const TtZone& zone, const Fixed* xs, const Fixed* ys, OutlineSink* sink,
                          const SegmentHandler* moveLineQuad) {
  // The handlers are called straight, as emit() would pick them by kind. Each contour's records start
  // fresh; a line carries only its end.
  struct Handlers {
    SegmentHandler moveTo, lineTo, quadTo;
    OutlineSink* sink;
    PathSegment seg;
    void move(FixedPoint p) {
      seg = PathSegment{};
      seg.kind = kSegmentMove;
      seg.p1 = p;
      moveTo(sink, seg);
      seg.p0 = p;
    }
    void line(FixedPoint p) {
      seg.kind = kSegmentLine;
      seg.p1 = p;
      lineTo(sink, seg);
      seg.p0 = p;
    }
    void quad(FixedPoint control, FixedPoint p) {
      seg.kind = kSegmentQuad;
      seg.p1 = control;
      seg.p2 = p;
      quadTo(sink, seg);
      seg.p0 = p;
      seg.p2 = {};
    }
  };
  Handlers draw{moveLineQuad[0], moveLineQuad[1], moveLineQuad[2], sink, PathSegment{}};
  walkQuadraticContours(contoursOf(zone, xs, ys), draw);
}

namespace {

bool fitsFixed(int64_t v) { return static_cast<uint64_t>(v - INT32_MIN) <= UINT32_MAX; }

// Emits the finished contours of `z` (points [0, n)): through the request's unchecked handlers when every
// point lies in its unchecked box (the curves keep inside their points), else through the sink's own. `known`
// is the points' box where the caller has it.
void emitFinished(const TtZone& z, uint32_t n, const TtFinishRequest& request, OutlineSink* sink,
                  const OutlineBox* known = nullptr) {
  if (request.uncheckedBox != nullptr && n > 0) {
    OutlineBox points;
    if (known != nullptr) {
      points = *known;
    } else {
      points = kEmptyOutlineBox;
      for (uint32_t i = 0; i < n; ++i) addToBox(&points, FixedPoint{z.curX[i], z.curY[i]});
    }
    const OutlineBox& b = *request.uncheckedBox;
    if (points.xMin >= b.xMin && points.xMax <= b.xMax && points.yMin >= b.yMin && points.yMax <= b.yMax) {
      if (request.uncheckedContours != nullptr) {
        QuadraticContours contours = contoursOf(z, z.curX, z.curY);
        contours.near = int64_t{points.xMax} - points.xMin <= INT32_MAX && int64_t{points.yMax} - points.yMin <= INT32_MAX;
        request.uncheckedContours(sink, contours);
      } else {
        emitTrueTypeContours(z, z.curX, z.curY, sink, request.uncheckedHandlers);
      }
      return;
    }
  }
  if (request.ownContours != nullptr) {
    request.ownContours(sink, contoursOf(z, z.curX, z.curY));
  } else {
    emitTrueTypeContours(z, z.curX, z.curY, sink);
  }
}

// The advance (16.16) and the translation that takes phantom point 1 (26.6, already through the matrix and the
// oversampling) to the origin, rounded to whole pixels where the hinting asks; false when one passes 16.16.
struct PenPlacement {
  FixedPoint advance;
  int64_t tx, ty;
};

bool placePen(const TtZone& z, uint32_t n, const TtFinishRequest& request, bool hinted, bool mono, PenPlacement* pen) {
  const F26Dot6* px = z.curX + n;
  const F26Dot6* py = z.curY + n;
  const int64_t advanceX = (int64_t{px[1]} - px[0]) * 1024, advanceY = (int64_t{py[1]} - py[0]) * 1024;
  int64_t tx = int64_t{request.originX} - int64_t{px[0]} * 1024;
  int64_t ty = int64_t{request.originY} - int64_t{py[0]} * 1024;
  if (hinted) {
    const bool roundX = mono ? !(request.keepFractionX && request.keepFractionY) : !request.keepFractionX;
    const bool roundY = mono ? !(request.keepFractionX && request.keepFractionY) : !request.keepFractionY;
    if (roundX) tx = (tx + 0x8000) & ~int64_t{0xFFFF};
    if (roundY) ty = (ty + 0x8000) & ~int64_t{0xFFFF};
  }
  if (!fitsFixed(advanceX) || !fitsFixed(advanceY) || !fitsFixed(tx) || !fitsFixed(ty)) return false;
  pen->advance = {static_cast<Fixed>(advanceX), static_cast<Fixed>(advanceY)};
  pen->tx = tx, pen->ty = ty;
  return true;
}

// 26.6 to 16.16 (v * 1024, which the points' reach leaves room for) times the scale m, as fixedMul takes it. A
// scale of 2^k takes the product's rounding as a shift: (w 2^k + 2^15) >> 16 is (w + 2^(15 - k)) >> (16 - k),
// and no product of a 32-bit value with it reaches the saturation. Every way is monotonic in v, so the
// extremes of the points go to the extremes of the results.
struct PointScale {
  enum Kind { kOne, kShift, kProduct } kind;
  Fixed m;
  int32_t drop, bias;

  explicit PointScale(Fixed scale) : kind(kProduct), m(scale), drop(0), bias(0) {
    if (m == kFixedOne) {
      kind = kOne;
    } else if (m > 0 && m < kFixedOne && (m & (m - 1)) == 0) {
      // |v| * 1024 stays below 2^30, so the sum with the bias fits 32 bits.
      kind = kShift;
      drop = 16 - trailingZeros(static_cast<uint32_t>(m));
      bias = int32_t{1} << (drop - 1);
    }
  }
  Fixed operator()(F26Dot6 v) const {
    switch (kind) {
      case kOne:
        return v * 1024;
      case kShift:
        return (v * 1024 + bias) >> drop;
      default:
        return fixedMul(m, v * 1024);
    }
  }
};

// Applies `step` to v[0, n) in place, four values at a time where it can: at -O2 the compiler leaves a
// loop of unknown count scalar.
template <typename Step>
void eachOfFour(F26Dot6* v, uint32_t n, Step step) {
  using Four = int32_t __attribute__((vector_size(16)));
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Four f;
    std::memcpy(&f, v + i, sizeof f);
    f = step(f);
    std::memcpy(v + i, &f, sizeof f);
  }
  for (; i < n; ++i) v[i] = step(v[i]);
}

// v[i] through the scale, times `times`, plus t, in place; a loop per way, four at a time where it shifts.
void scaleAndMove(F26Dot6* v, uint32_t n, const PointScale& scale, int32_t times, Fixed t) {
  switch (scale.kind) {
    case PointScale::kOne:
      eachOfFour(v, n, [&](auto x) { return x * 1024 * times + t; });
      break;
    case PointScale::kShift: {
      const int32_t bias = scale.bias, drop = scale.drop;
      eachOfFour(v, n, [&](auto x) { return ((x * 1024 + bias) >> drop) * times + t; });
      break;
    }
    default:
      for (uint32_t i = 0; i < n; ++i) v[i] = fixedMul(scale.m, v[i] * 1024) * times + t;
      break;
  }
}

// The end of finishTrueTypeGlyph for a size without rotation or skew whose points keep every bit: 26.6 to
// 16.16, through the matrix's two scales, x times the oversampling, plus the pen's translation, in one pass
// over the points with each step as the general path takes it (fixedMul by 1.0 keeps a value, by 0 gives 0).
// The points' extremes `xs` and `ys` are checked against 16.16 instead of every point.
int32_t finishUpright(TtZone& z, uint32_t n, const TtFinishRequest& request, bool hinted, bool mono, Fixed mxx,
                      Fixed myy, AxisRange xs, AxisRange ys, OutlineSink* sink, FixedPoint* advance) {
  const int64_t oversample = request.oversampleX > 1 ? request.oversampleX : 1;
  for (uint32_t i = n; i < n + kPhantoms; ++i) {
    const int64_t x = int64_t{fixedMul(mxx, z.curX[i])} * oversample;
    if (!fitsFixed(x)) return kTtLoadOutOfRange;
    z.curX[i] = static_cast<Fixed>(x), z.curY[i] = fixedMul(myy, z.curY[i]);
  }
  PenPlacement pen;
  if (!placePen(z, n, request, hinted, mono, &pen)) return kTtLoadOutOfRange;
  const PointScale scaleX(mxx), scaleY(myy);
  if (n > 0) {
    for (const Fixed e : {scaleX(xs.low), scaleX(xs.high)}) {
      const int64_t x = int64_t{e} * oversample;
      if (!fitsFixed(x) || !fitsFixed(x + pen.tx)) return kTtLoadOutOfRange;
    }
    for (const Fixed e : {scaleY(ys.low), scaleY(ys.high)}) {
      if (!fitsFixed(int64_t{e} + pen.ty)) return kTtLoadOutOfRange;
    }
  }
  scaleAndMove(z.curX, n, scaleX, static_cast<int32_t>(oversample), static_cast<Fixed>(pen.tx));
  scaleAndMove(z.curY, n, scaleY, 1, static_cast<Fixed>(pen.ty));
  *advance = pen.advance;
  // The scales are monotonic: the extremes' images bound the points (checked to fit above).
  const int64_t xa = int64_t{scaleX(xs.low)} * oversample + pen.tx, xb = int64_t{scaleX(xs.high)} * oversample + pen.tx;
  const int64_t ya = int64_t{scaleY(ys.low)} + pen.ty, yb = int64_t{scaleY(ys.high)} + pen.ty;
  const OutlineBox box{Fixed(std::min(xa, xb)), Fixed(std::min(ya, yb)), Fixed(std::max(xa, xb)),
                       Fixed(std::max(ya, yb))};
  emitFinished(z, n, request, sink, &box);
  return 0;
}

}  // namespace

int32_t finishTrueTypeGlyph(TtFontInfo* info, TtGlyphOptions* options, const TtFinishRequest& request, bool hinted,
                            OutlineSink* sink, FixedPoint* advance) {
  TtZone& z = info->glyphZone;
  const uint32_t n = info->pointCount;
  if (z.contourCount == 0) {
    z.contourCount = 1;
    info->composite = false;
  }
  bool haveFit = false, alongX = false;
  AxisRange fitted{0, 0};
  if (options->renderingMode == kTtModeGray) {
    if ((options->optionWord & kTtOptionNeedsFineAxisHinting) && !(options->status & kTtStatusPhantomAxis) &&
        options->glyphHasInstructions) {
      return kTtLoadRetryUnhinted;
    }
    alongX = options->xFactor != 1;
    fitted = fitAxis(alongX ? z.curX : z.curY, alongX ? z.orgX : z.orgY, n, !hinted);
    haveFit = true;
    if ((options->optionWord & kTtOptionDensityTest) && request.ppemY <= 32 * kFixedOne && hinted &&
        request.hintingRequested) {
      const F26Dot6* v = alongX ? z.curX : z.curY;
      int64_t sum = 0;
      for (int32_t c = 0; c < z.contourCount; ++c) {
        const uint32_t s = z.contourStarts[c], e = z.contourEnds[c];
        if (e <= s || e >= n) continue;
        for (uint32_t i = s; i < e; ++i) {
          const int64_t d = int64_t{v[i + 1]} - v[i];
          sum += d < 0 ? -d : d;
        }
        const int64_t closing = int64_t{v[s]} - v[e];
        sum += closing < 0 ? -closing : closing;
      }
      const int64_t ppem = info->size.ppem == 0 ? 1 : info->size.ppem;
      int64_t o = ((sum / ppem) + 2) >> 2;
      if (o > 255) o = 255;
      options->status = (options->status & ~0xFFu) | static_cast<uint32_t>(o);
      int64_t t = (request.ppemY + 0x8000) >> 16;
      if (t < 6) t = 6;
      if (int64_t{options->optionWord & 0xFF} < o * 256 / (t * t)) return kTtLoadRetryDoubled;
    }
  }
  const uint32_t all = n + kPhantoms;
  // The points go to 16.16 while still oversampled (8 times wider in gray mode), where a glyph a few thousand
  // pixels wide would not fit. Such a glyph gives up low bits (`shift`) until the transform below has brought
  // it back to device scale; ordinary sizes keep every bit. The margin covers the darkening moves.
  // The fitted axis' extremes come from the fit.
  AxisRange xs{0, 0}, ys{0, 0};
  if (n > 0) {
    xs = haveFit && alongX ? fitted : rangeOf(z.curX, n);
    ys = haveFit && !alongX ? fitted : rangeOf(z.curY, n);
  }
  const int64_t reach = std::max({int64_t{0}, int64_t{xs.high}, int64_t{ys.high}, -int64_t{xs.low}, -int64_t{ys.low}});
  const int64_t moves =
      request.darken ? 4 * (std::abs(int64_t{request.darkenX}) + 2 * std::max(std::abs(int64_t{request.darkenYHinted}),
                                                                              std::abs(int64_t{request.darkenYOther})))
                     : 0;
  constexpr int64_t kReachLimit = int64_t{1} << 30;
  int32_t shift = 0;
  while (shift < 10 && ((reach << 10) >> shift) + (moves >> shift) >= kReachLimit) ++shift;
  if (((reach << 10) >> shift) + (moves >> shift) >= kReachLimit) return kTtLoadOutOfRange;
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  const bool transform = (info->condition & 0x2000) || options->renderingMode == kTtModeGray;
  const int32_t k = request.retryMultiplier > 1 ? request.retryMultiplier : 1;
  const Fixed mxx = transform ? info->outputXX / k : kFixedOne;
  const Fixed mxy = transform ? info->outputXY / k : 0;
  const Fixed myx = transform ? info->outputYX / k : 0;
  const Fixed myy = transform ? info->outputYY / k : kFixedOne;
  if (!request.darken && shift == 0 && mxy == 0 && myx == 0) {
    return finishUpright(z, n, request, hinted, options->renderingMode == kTtModeMono, mxx, myy, xs, ys, sink,
                         advance);
  }
  for (uint32_t i = 0; i < n; ++i) z.curX[i] *= 1024 >> shift, z.curY[i] *= 1024 >> shift;
  if (request.darken) {
    const bool hintedProgram = hinted && options->glyphHasInstructions && request.retryMultiplier == 1;
    emboldenContours(&z, n, request.darkenX >> shift,
                     (hintedProgram ? request.darkenYHinted : request.darkenYOther) >> shift, hintedProgram,
                     request.momentum, shift);
  }
  // Points (not the phantoms, which stay in 26.6) return to full precision here, and must fit 16.16.
  if (transform || shift != 0) {
    for (uint32_t i = 0; i < all; ++i) {
      const Fixed x = z.curX[i], y = z.curY[i];
      const int32_t back = i < n ? shift : 0;
      const int64_t nx = (int64_t{fixedMul(mxx, x)} + fixedMul(myx, y)) * (int64_t{1} << back);
      const int64_t ny = (int64_t{fixedMul(mxy, x)} + fixedMul(myy, y)) * (int64_t{1} << back);
      if (!fits(nx) || !fits(ny)) return kTtLoadOutOfRange;
      z.curX[i] = static_cast<Fixed>(nx), z.curY[i] = static_cast<Fixed>(ny);
    }
  }
  if (request.oversampleX > 1) {
    for (uint32_t i = 0; i < all; ++i) {
      const int64_t x = int64_t{z.curX[i]} * request.oversampleX;
      if (!fits(x)) return kTtLoadOutOfRange;
      z.curX[i] = static_cast<Fixed>(x);
    }
  }
  PenPlacement pen;
  if (!placePen(z, n, request, hinted, options->renderingMode == kTtModeMono, &pen)) return kTtLoadOutOfRange;
  if (pen.tx != 0 || pen.ty != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      const int64_t x = z.curX[i] + pen.tx, y = z.curY[i] + pen.ty;
      if (!fits(x) || !fits(y)) return kTtLoadOutOfRange;
      z.curX[i] = static_cast<Fixed>(x), z.curY[i] = static_cast<Fixed>(y);
    }
  }
  *advance = pen.advance;
  emitFinished(z, n, request, sink);
  return 0;
}

}  // namespace qz
