#include "text/fonts/GlyphRaster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

namespace {

constexpr float kFar = 1000.0f;
constexpr size_t kListedArea = 1024;

struct Point {
  float x, y;
};

float asFloat(uint32_t v) { return std::bit_cast<float>(v); }
uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }

// std::floor and std::ceil without the library's rounding sequence where the
// processor lacks a rounding instruction: values of 2^23 and above are whole
// already, and infinities and NaN stay what they are.
inline float floorOf(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  const float t = float(int32_t(v));
  return t > v ? t - 1 : t;
}
inline float ceilOf(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  const float t = float(int32_t(v));
  return t < v ? t + 1 : t;
}

// The same as int32_t(ceilOf(v)) and int32_t(floorOf(v)) for values an int32_t holds; no step past its ends.
inline int32_t ceilToInt(float v) {
  const int32_t i = int32_t(v);
  return i + (float(i) < v && i < INT32_MAX);
}
inline int32_t floorToInt(float v) {
  const int32_t i = int32_t(v);
  return i - (float(i) > v && i > INT32_MIN);
}

// v less a thousandth where |v - nearbyint(v)| < 1e-8: where v is a whole number or within 1e-8 of zero
// (elsewhere v and its nearest whole number differ by at least 2^-24). From 2^23 on every float is whole
// and the thousandth is lost in the rounding anyway.
inline float lowered(float v) {
  const float a = std::fabs(v);
  return a < 8388608.0f && (float(int32_t(v)) == v || a < 1e-8f) ? v - 0.001f : v;
}

#if defined(__SSE2__)
// The smaller of each pair of lanes (SSE2 has no such instruction).
inline __m128i min4(__m128i a, __m128i b) {
  const __m128i above = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(above, b), _mm_andnot_si128(above, a));
}
#endif

// Per row, the samples a distance may have been written to, or a crossing filed at, lie in [first, last)
// (absent where every sample is read anyway). Between glyphs every row's span is empty (first past
// last). A row keeps minus its last, so that both ends of a mark are minima: four rows side by side are
// then marked by two minima of pairs, not eight scalar tests.
struct Marks {
  int32_t* spans = nullptr;  ///< first and minus last of row r at 2r and 2r + 1; three rows of room after.

  static constexpr int32_t kNone = INT32_MAX;
  explicit operator bool() const { return spans != nullptr; }
  // Samples [from, to) of row r, from < to.
  void mark(int32_t r, int32_t from, int32_t to) const {
    int32_t* span = spans + 2 * size_t(r);
    span[0] = std::min(span[0], from);
    span[1] = std::min(span[1], -to);
  }
#if defined(__SSE2__)
  // Samples [from, to) of rows r..r+3 lane by lane; a lane with from kNone and to 0 marks nothing.
  void mark4(int32_t r, __m128i from, __m128i to) const {
    auto* at = reinterpret_cast<__m128i*>(spans + 2 * size_t(r));
    const __m128i back = _mm_sub_epi32(_mm_setzero_si128(), to);
    _mm_storeu_si128(at, min4(_mm_loadu_si128(at), _mm_unpacklo_epi32(from, back)));
    _mm_storeu_si128(at + 1, min4(_mm_loadu_si128(at + 1), _mm_unpackhi_epi32(from, back)));
  }
#endif
  // Row r's span, left empty again.
  void take(int32_t r, int32_t& first, int32_t& last) const {
    int32_t* span = spans + 2 * size_t(r);
    first = span[0], last = -span[1];
    span[0] = kNone, span[1] = 0;
  }
};

// The outline in sample units as closed polylines: quadratics flattened
// into about sqrt(5·deviation) lines.
void flatten(const NormalizedOutline& outline, const GlyphRasterParams& p, float sampleX, std::vector<Point>& points,
             std::vector<uint32_t>& contourStarts) {
  auto map = [&](float x, float y) {
    return Point{(p.a * x + p.c * y + p.tx) * sampleX, p.b * x + p.d * y + p.ty};
  };
  Point current{0, 0};
  bool open = false;
  for (const GlyphElement& e : outline.elements) {
    Point end = map(e.x, e.y);
    if (e.kind == GlyphElement::kMove || !open) {
      contourStarts.push_back(uint32_t(points.size()));
      if (e.kind != GlyphElement::kMove) points.push_back(current);
      open = true;
      if (e.kind == GlyphElement::kMove) {
        points.push_back(end);
        current = end;
        continue;
      }
    }
    if (e.kind == GlyphElement::kQuad) {
      Point c = map(e.cx, e.cy);
      // Deviation in pixels (x back from samples).
      float mx = (current.x + end.x) / 2, my = (current.y + end.y) / 2;
      // The root of the squares in double, rounded once to float: hypot's value without its call.
      const double ex = (c.x - mx) / sampleX, ey = c.y - my;
      float dev = float(std::sqrt(ex * ex + ey * ey));
      // Truncation is the floor here: the root is not negative (or not a number, converted the same).
      int k = int(std::sqrt(5.0f * dev));
      if (k == 1) {
        points.push_back({(current.x + 2 * c.x + end.x) / 4, (current.y + 2 * c.y + end.y) / 4});
      } else if (k >= 2) {
        float step = 1.0f / float(k + 1), t = step;
        for (int i = 0; i < k; ++i, t += step) {
          float u = 1 - t;
          points.push_back({u * u * current.x + 2 * t * u * c.x + t * t * end.x,
                            u * u * current.y + 2 * t * u * c.y + t * t * end.y});
        }
      }
    }
    points.push_back(end);
    current = end;
  }
}

#if defined(__SSE2__)
// floorOf(q) - 1 and ceilOf(q) + 1 of four lanes as bounds of a walk over samples [0, span] (`reach` is
// span + 2) give: the first kept at 0 or more, the last at span or less, the walk empty where the first
// passes the last. To that end the quotient is first held to [0, reach] (for the first) or [-2, reach] (for
// the last), where the conversion to int is exact and truncation is the floor, or the ceiling once the
// lost fraction is added back. Below that range the first is held at -1 (below 0 either way) and the last at
// -1 (empty either way), above it the first at span + 1 (empty either way) and the last at span + 3 (above
// span either way); a quotient that is not a number holds the bound where it is, as maxps and minps give
// their second operand for it.
inline __m128 firstOf4(__m128 q, __m128 reach) {
  const __m128 held = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), reach);
  return _mm_sub_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(held)), _mm_set1_ps(1.0f));
}
inline __m128 lastOf4(__m128 q, __m128 reach) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 held = _mm_max_ps(_mm_min_ps(q, reach), _mm_set1_ps(-2.0f));
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(held));
  return _mm_add_ps(_mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, held), one)), one);
}
// ceilToInt and floorToInt of four lanes (where a lane is out of an int32_t's range the conversion gives
// INT32_MIN, as it does one value at a time).
inline __m128i ceilToInt4(__m128 v) {
  const __m128i i = _mm_cvttps_epi32(v);
  return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(i), v)));
}
inline __m128i floorToInt4(__m128 v) {
  const __m128i i = _mm_cvttps_epi32(v);
  const __m128i above = _mm_andnot_si128(_mm_cmpeq_epi32(i, _mm_set1_epi32(INT32_MIN)),
                                         _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
  return _mm_add_epi32(i, above);
}
// The low 32 bits of the lanes' products.
inline __m128i times4(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
// Lanes [0, n) set.
inline __m128 firstLanes(int32_t n) {
  return _mm_castsi128_ps(_mm_cmplt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(n)));
}

// Points at..at+3 as their x and their y in lanes; past `count` the lanes are 0. Loads four points at
// once where the list holds them.
inline void loadPoints(const std::vector<Point>& pts, size_t at, uint32_t count, __m128& x, __m128& y) {
  static_assert(sizeof(Point) == 8);
  if (at + 4 <= pts.size()) {
    const __m128 a = _mm_loadu_ps(&pts[at].x), b = _mm_loadu_ps(&pts[at + 2].x);
    const __m128 keep = firstLanes(int32_t(count));
    x = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), keep);
    y = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), keep);
    return;
  }
  alignas(16) float xs[4] = {}, ys[4] = {};
  for (uint32_t k = 0; k < count; ++k) xs[k] = pts[at + k].x, ys[k] = pts[at + k].y;
  x = _mm_load_ps(xs), y = _mm_load_ps(ys);
}
#endif

#if defined(__SSE2__)
// Segments no taller than this many rows go four side by side, a row of each at a time.
constexpr int32_t kSideBySideRows = 6;

// Four rows side by side (those of `rows`), lane j along row rowOf[j] from column colOf[j] + lo: t and n
// stepped from the row's first sample, as the row alone would step them; each sample on the segment and
// within the band keeps the larger of its value and minus its distance. The four samples of a step are
// read, kept or raised and written back together, without a branch; a lane not in `rows` reads and
// writes `spare`, which no row reaches. Unless two lanes start at one sample (rows of different segments
// only: `Distinct` says they cannot, the rows being rowOf[0] and the three after it), which would lose one
// of its updates: then lane by lane.
template <bool Marking, bool Distinct>
inline void walkRows(int32_t rows, __m128i start, __m128i rowOf, __m128i colOf, __m128 t0, __m128 n0, __m128 lo,
                     __m128 hi, __m128 dt, __m128 dn, __m128 len, __m128 band, float* grid, float* spare, Marks marks) {
  const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
  const __m128i none = _mm_setzero_si128();
  const __m128i first = _mm_cvttps_epi32(lo), count = _mm_sub_epi32(_mm_cvttps_epi32(hi), first);
  __m128 t = _mm_add_ps(t0, _mm_mul_ps(_mm_cvtepi32_ps(first), dt));
  __m128 n = _mm_add_ps(n0, _mm_mul_ps(_mm_cvtepi32_ps(first), dn));
  // Each lane's first sample from the grid (`start` is its row's column 0); `spare` for a lane without
  // a row, whose values may be anything.
  const __m128i lanes = _mm_cmpgt_epi32(_mm_and_si128(_mm_set1_epi32(rows), _mm_set_epi32(8, 4, 2, 1)), none);
  const __m128i away = _mm_set1_epi32(int32_t(spare - grid));
  const __m128i from = _mm_or_si128(_mm_and_si128(lanes, _mm_add_epi32(start, first)), _mm_andnot_si128(lanes, away));
  alignas(16) int32_t firsts[4], counts[4], froms[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(firsts), first);
  _mm_store_si128(reinterpret_cast<__m128i*>(counts), _mm_and_si128(lanes, count));
  _mm_store_si128(reinterpret_cast<__m128i*>(froms), from);
  const int32_t most = std::max(std::max(counts[0], counts[1]), std::max(counts[2], counts[3]));
  float* const at[4] = {grid + froms[0], grid + froms[1], grid + froms[2], grid + froms[3]};
  if constexpr (Marking) {
    // Four marks without a branch: a lane without a row marks nothing (of row 0).
    const __m128i at = _mm_add_epi32(colOf, first);
    const __m128i after = _mm_sub_epi32(_mm_add_epi32(at, count), _mm_set1_epi32(-1));
    const __m128i markFrom =
        _mm_or_si128(_mm_and_si128(lanes, at), _mm_andnot_si128(lanes, _mm_set1_epi32(Marks::kNone)));
    const __m128i markTo = _mm_and_si128(lanes, after);
    if constexpr (Distinct) {
      // Rows rowOf[0]..rowOf[0]+3, one each.
      marks.mark4(_mm_cvtsi128_si32(rowOf), markFrom, markTo);
    } else {
      alignas(16) int32_t markRows[4], markFroms[4], markTos[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(markRows),
                      _mm_and_si128(lanes, rowOf));
      _mm_store_si128(reinterpret_cast<__m128i*>(markFroms), markFrom);
      _mm_store_si128(reinterpret_cast<__m128i*>(markTos), markTo);
      for (int32_t j = 0; j < 4; ++j) marks.mark(markRows[j], markFroms[j], markTos[j]);
    }
  }
  // Lanes starting at one sample: every pair is some lane and the next or the one after (a lane without a
  // row matches only another such).
  bool apart = true;
  if constexpr (!Distinct) {
    const __m128i next = _mm_cmpeq_epi32(from, _mm_shuffle_epi32(from, _MM_SHUFFLE(0, 3, 2, 1)));
    const __m128i after = _mm_cmpeq_epi32(from, _mm_shuffle_epi32(from, _MM_SHUFFLE(1, 0, 3, 2)));
    apart = _mm_movemask_epi8(_mm_and_si128(_mm_or_si128(next, after), lanes)) == 0;
  }
  if (apart) {
    // Samples left in each lane's row after this one: none ever for a lane without a row.
    const __m128i minusOne = _mm_set1_epi32(-1);
    __m128i left = _mm_or_si128(_mm_and_si128(lanes, count), _mm_andnot_si128(lanes, minusOne));
    for (int32_t k = 0; k <= most; ++k) {
      const __m128 d = _mm_andnot_ps(sign, n);
      const __m128 off = _mm_or_ps(_mm_cmplt_ps(t, zero), _mm_cmpgt_ps(t, len));
      const __m128 on = _mm_andnot_ps(off, _mm_cmple_ps(d, band));
      const __m128 take = _mm_and_ps(on, _mm_castsi128_ps(_mm_cmpgt_epi32(left, minusOne)));
      left = _mm_add_epi32(left, minusOne);
      const __m128 g = _mm_setr_ps(at[0][k], at[1][k], at[2][k], at[3][k]);
      // The larger of minus the distance and the value; the value where the lane takes nothing.
      const __m128 raised = _mm_max_ps(_mm_xor_ps(d, sign), g);
      const __m128 v = _mm_or_ps(_mm_and_ps(take, raised), _mm_andnot_ps(take, g));
      _mm_store_ss(at[0] + k, v);
      _mm_store_ss(at[1] + k, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
      _mm_store_ss(at[2] + k, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
      _mm_store_ss(at[3] + k, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
      t = _mm_add_ps(t, dt);
      n = _mm_add_ps(n, dn);
    }
    return;
  }
  for (int32_t k = 0; k <= most; ++k) {
    const __m128 d = _mm_andnot_ps(sign, n);
    const __m128 off = _mm_or_ps(_mm_cmplt_ps(t, zero), _mm_cmpgt_ps(t, len));
    const __m128 on = _mm_andnot_ps(off, _mm_cmple_ps(d, band));
    const __m128 inRow = _mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_set1_epi32(k - 1)));
    int32_t take = _mm_movemask_ps(_mm_and_ps(on, inRow)) & rows;
    if (take) {
      alignas(16) float minus[4];
      _mm_store_ps(minus, _mm_xor_ps(d, sign));
      do {
        const int32_t j = std::countr_zero(uint32_t(take));
        take &= take - 1;
        float& g = at[j][k];
        g = minus[j] > g ? minus[j] : g;
      } while (take);
    }
    t = _mm_add_ps(t, dt);
    n = _mm_add_ps(n, dn);
  }
}

// Every sample within `band` of a segment keeps the largest of its value and minus its distance; sample x
// steps are `sampleX` pixels. The samples looked at are marked in `marks` if given. Each segment as the
// scalar form below takes it: what a segment needs worked out four segments at a time, then its rows four
// at a time, lane by lane the same operations.
template <bool Marking>
void distanceToSegments(const std::vector<Point>& pts, const std::vector<uint32_t>& starts, float band, float sampleX,
                        int32_t w, int32_t h, float* grid, Marks marks) {
  // A row's walk reaches less than w samples past its last sample, so no more than w past the grid's
  // end; a lane without a row walks the room after that.
  float* const spare = grid + size_t(w) * h + w + 16;
  const __m128 vsx = _mm_set1_ps(sampleX), vinv = _mm_set1_ps(1.0f / sampleX), vband = _mm_set1_ps(band);
  const __m128 two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
  const __m128i none = _mm_setzero_si128(), vw = _mm_set1_epi32(w), vh = _mm_set1_epi32(h);
  auto atLeastZero = [&](__m128i v) { return _mm_and_si128(_mm_cmpgt_epi32(v, none), v); };
  auto atMost = [](__m128i v, __m128i limit) {
    const __m128i less = _mm_cmplt_epi32(v, limit);
    return _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, limit));
  };
  auto pick = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
  const __m128i rowSteps = _mm_set_epi32(3 * w, 2 * w, w, 0);
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    for (uint32_t i = from + 1; i < to; i += 4) {
      // Segments i - 1 → i, i → i + 1, ... in pixels.
      const uint32_t count = std::min(to - i, 4u);
      __m128 ax, ay, bx, by;
      loadPoints(pts, i - 1, count, ax, ay);
      loadPoints(pts, i, count, bx, by);
      const __m128 x0 = _mm_mul_ps(ax, vsx), y0 = ay;
      const __m128 x1 = _mm_mul_ps(bx, vsx), y1 = by;
      const __m128 dx = _mm_sub_ps(x1, x0), dy = _mm_sub_ps(y1, y0);
      const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
      const __m128 ux = _mm_div_ps(dx, len), uy = _mm_div_ps(dy, len);
      const __m128i row0 = atLeastZero(ceilToInt4(_mm_sub_ps(_mm_min_ps(y1, y0), vband)));
      const __m128i row1 = atMost(ceilToInt4(_mm_add_ps(_mm_max_ps(y1, y0), vband)), vh);
      const __m128i col0 = atLeastZero(ceilToInt4(_mm_mul_ps(_mm_sub_ps(_mm_min_ps(x1, x0), vband), vinv)));
      const __m128i col1 = atMost(ceilToInt4(_mm_mul_ps(_mm_add_ps(_mm_max_ps(x1, x0), vband), vinv)), vw);
      // Segments of no length, or with no sample (where a coordinate is not a number, too).
      const __m128i some = _mm_and_si128(_mm_cmplt_epi32(row0, row1), _mm_cmplt_epi32(col0, col1));
      const __m128 kept = _mm_andnot_ps(_mm_cmpeq_ps(len, zero), _mm_castsi128_ps(some));
      int32_t segments = _mm_movemask_ps(kept) & ((1 << count) - 1);
      if (!segments) continue;
      // Along a row: projection t and normal distance change linearly.
      const __m128 sx0 = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(col0), vsx), x0);
      const __m128 dt = _mm_mul_ps(vsx, ux), dn = _mm_mul_ps(vsx, uy);
      // Only the samples whose projection lies on the segment and whose distance is within the band, give
      // or take one for rounding; the tests decide. Of each pair of quotients the smaller is the one whose
      // bound the step's sign says, known for the whole segment.
      const __m128 tRising = _mm_cmpgt_ps(dt, zero), nRising = _mm_cmpgt_ps(dn, zero);
      const __m128 minusBand = _mm_xor_ps(vband, sign);
      const __m128 tFirst = pick(tRising, zero, len), tLast = pick(tRising, len, zero);
      const __m128 nFirst = pick(nRising, minusBand, vband), nLast = pick(nRising, vband, minusBand);
      const __m128 sx0ux = _mm_mul_ps(sx0, ux), sx0uy = _mm_mul_ps(sx0, uy);
      const __m128 span = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_sub_epi32(col1, col0), _mm_set1_epi32(1)));
      const __m128 dtZero = _mm_cmpeq_ps(dt, zero), dnZero = _mm_cmpeq_ps(dn, zero);
      const __m128i rowCount = _mm_sub_epi32(row1, row0);
      alignas(16) int32_t R0[4], C0[4], RC[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(R0), row0);
      _mm_store_si128(reinterpret_cast<__m128i*>(C0), col0);
      _mm_store_si128(reinterpret_cast<__m128i*>(RC), rowCount);
      int32_t tallest = 0;
      for (int32_t left = segments; left; left &= left - 1)
        tallest = std::max(tallest, RC[std::countr_zero(uint32_t(left))]);
      // Four rows' starts, bounds and lanes to walk. The bounds of the next four are worked out before the
      // walk of these, so that their divisions run during it rather than after its last, unforeseen step.
      struct Rows {
        __m128i index;
        __m128 t0, n0, lo, hi;
        int32_t rows;
      };
      // One row's bounds in each lane, as below one row at a time: lo and hi from the two quotients each,
      // where a step is 0 the start alone deciding.
      auto bounds = [&](__m128 t0, __m128 n0, __m128 tFirst, __m128 tLast, __m128 nFirst, __m128 nLast, __m128 dt,
                        __m128 dn, __m128 dtZero, __m128 dnZero, __m128 len, __m128 span, __m128& lo, __m128& hi) {
        lo = zero, hi = span;
        const __m128 reach = _mm_add_ps(span, two);
        const __m128 tLo = firstOf4(_mm_div_ps(_mm_sub_ps(tFirst, t0), dt), reach);
        const __m128 tHi = lastOf4(_mm_div_ps(_mm_sub_ps(tLast, t0), dt), reach);
        lo = pick(dtZero, lo, _mm_max_ps(tLo, lo)), hi = pick(dtZero, hi, _mm_min_ps(tHi, hi));
        const __m128 nLo = firstOf4(_mm_div_ps(_mm_sub_ps(nFirst, n0), dn), reach);
        const __m128 nHi = lastOf4(_mm_div_ps(_mm_sub_ps(nLast, n0), dn), reach);
        lo = pick(dnZero, lo, _mm_max_ps(nLo, lo)), hi = pick(dnZero, hi, _mm_min_ps(nHi, hi));
        const __m128 tOff = _mm_and_ps(dtZero, _mm_or_ps(_mm_cmplt_ps(t0, zero), _mm_cmpgt_ps(t0, len)));
        const __m128 nOff = _mm_and_ps(dnZero, _mm_or_ps(_mm_cmplt_ps(n0, minusBand), _mm_cmpgt_ps(n0, vband)));
        return _mm_movemask_ps(_mm_or_ps(_mm_or_ps(tOff, nOff), _mm_cmplt_ps(hi, lo))) ^ 15;
      };
      if (tallest <= kSideBySideRows) {
        // Short segments side by side: lane s takes row R0[s] + q of segment s.
        const __m128i start = _mm_add_epi32(times4(row0, vw), col0);
        auto rowsAt = [&](int32_t q) {
          Rows x;
          x.index = _mm_add_epi32(row0, _mm_set1_epi32(q));
          const __m128 ry = _mm_sub_ps(_mm_cvtepi32_ps(x.index), y0);
          x.t0 = _mm_add_ps(sx0ux, _mm_mul_ps(ry, uy)), x.n0 = _mm_sub_ps(sx0uy, _mm_mul_ps(ry, ux));
          x.rows = bounds(x.t0, x.n0, tFirst, tLast, nFirst, nLast, dt, dn, dtZero, dnZero, len, span, x.lo, x.hi);
          x.rows &= segments & _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(rowCount, _mm_set1_epi32(q))));
          return x;
        };
        Rows next = rowsAt(0);
        for (int32_t q = 0; q < tallest; ++q) {
          const Rows x = next;
          if (q + 1 < tallest) next = rowsAt(q + 1);
          if (!x.rows) continue;
          walkRows<Marking, false>(x.rows, _mm_add_epi32(start, _mm_set1_epi32(q * w)), x.index, col0, x.t0, x.n0,
                                   x.lo, x.hi, dt, dn, len, vband, grid, spare, marks);
        }
        continue;
      }
      // Else each segment's rows four at a time.
      alignas(16) float Y0[4], UX[4], UY[4], SX0UX[4], SX0UY[4], SPAN[4], DT[4], DN[4], LEN[4];
      alignas(16) float TFIRST[4], TLAST[4], NFIRST[4], NLAST[4];
      _mm_store_ps(Y0, y0), _mm_store_ps(UX, ux), _mm_store_ps(UY, uy), _mm_store_ps(LEN, len);
      _mm_store_ps(SX0UX, sx0ux), _mm_store_ps(SX0UY, sx0uy), _mm_store_ps(SPAN, span);
      _mm_store_ps(DT, dt), _mm_store_ps(DN, dn);
      _mm_store_ps(TFIRST, tFirst), _mm_store_ps(TLAST, tLast);
      _mm_store_ps(NFIRST, nFirst), _mm_store_ps(NLAST, nLast);
      do {
        const int32_t s = std::countr_zero(uint32_t(segments));
        segments &= segments - 1;
        const int32_t row0 = R0[s], row1 = R0[s] + RC[s];
        const __m128 vy0 = _mm_set1_ps(Y0[s]), vux = _mm_set1_ps(UX[s]), vuy = _mm_set1_ps(UY[s]);
        const __m128 vsx0ux = _mm_set1_ps(SX0UX[s]), vsx0uy = _mm_set1_ps(SX0UY[s]);
        const __m128 vdt = _mm_set1_ps(DT[s]), vdn = _mm_set1_ps(DN[s]), vlen = _mm_set1_ps(LEN[s]);
        const __m128 vtFirst = _mm_set1_ps(TFIRST[s]), vtLast = _mm_set1_ps(TLAST[s]);
        const __m128 vnFirst = _mm_set1_ps(NFIRST[s]), vnLast = _mm_set1_ps(NLAST[s]), vspan = _mm_set1_ps(SPAN[s]);
        const __m128 vdtZero = _mm_cmpeq_ps(vdt, zero), vdnZero = _mm_cmpeq_ps(vdn, zero);
        auto rowsAt = [&](int32_t r) {
          Rows x;
          x.index = _mm_add_epi32(_mm_set1_epi32(r), _mm_set_epi32(3, 2, 1, 0));
          const __m128 ry = _mm_sub_ps(_mm_cvtepi32_ps(x.index), vy0);
          x.t0 = _mm_add_ps(vsx0ux, _mm_mul_ps(ry, vuy)), x.n0 = _mm_sub_ps(vsx0uy, _mm_mul_ps(ry, vux));
          x.rows = bounds(x.t0, x.n0, vtFirst, vtLast, vnFirst, vnLast, vdt, vdn, vdtZero, vdnZero, vlen, vspan, x.lo,
                          x.hi);
          if (row1 - r < 4) x.rows &= (1 << (row1 - r)) - 1;
          return x;
        };
        Rows next = rowsAt(row0);
        for (int32_t r = row0; r < row1; r += 4) {
          const Rows x = next;
          if (r + 4 < row1) next = rowsAt(r + 4);
          if (!x.rows) continue;
          walkRows<Marking, true>(x.rows, _mm_add_epi32(_mm_set1_epi32(r * w + C0[s]), rowSteps), x.index,
                                  _mm_set1_epi32(C0[s]), x.t0, x.n0, x.lo, x.hi, vdt, vdn, vlen, vband, grid, spare,
                                  marks);
        }
      } while (segments);
    }
  }
}
#else
// Every sample within `band` of a segment keeps the largest of its value and
// minus its distance; sample x steps are `sampleX` pixels. The samples looked
// at are marked in `marks` if given.
template <bool Marking>
void distanceToSegments(const std::vector<Point>& pts, const std::vector<uint32_t>& starts, float band, float sampleX,
                        int32_t w, int32_t h, float* grid, Marks marks) {
  const float invSx = 1.0f / sampleX;
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    for (uint32_t i = from + 1; i < to; ++i) {
      // In pixels.
      float x0 = pts[i - 1].x * sampleX, y0 = pts[i - 1].y, x1 = pts[i].x * sampleX, y1 = pts[i].y;
      float dx = x1 - x0, dy = y1 - y0;
      float len = std::sqrt(dx * dx + dy * dy);
      if (len == 0) continue;
      float ux = dx / len, uy = dy / len;
      int32_t row0 = std::max(0, ceilToInt(std::min(y0, y1) - band));
      int32_t row1 = std::min(h, ceilToInt(std::max(y0, y1) + band));
      int32_t col0 = std::max(0, ceilToInt((std::min(x0, x1) - band) * invSx));
      int32_t col1 = std::min(w, ceilToInt((std::max(x0, x1) + band) * invSx));
      // No sample (and no column count to overflow where a coordinate is not a number).
      if (row0 >= row1 || col0 >= col1) continue;
      // Along a row: projection t and normal distance change linearly.
      const float sx0 = float(col0) * sampleX - x0;
      const float dt = sampleX * ux, dn = sampleX * uy;
      // Only the samples whose projection lies on the segment and whose
      // distance is within the band, give or take one for rounding; the
      // tests decide. Of each pair of quotients the smaller is the one
      // whose bound the step's sign says, known for the whole segment.
      const float tFirst = dt > 0 ? 0 : len, tLast = dt > 0 ? len : 0;
      const float nFirst = dn > 0 ? -band : band, nLast = dn > 0 ? band : -band;
      auto within = [](float& lo, float& hi, float start, float step, float a, float b, float first, float last) {
        if (step == 0) {
          if (start < a || start > b) hi = -1;
          return;
        }
        lo = std::max(lo, floorOf((first - start) / step) - 1);
        hi = std::min(hi, ceilOf((last - start) / step) + 1);
      };
      for (int32_t r = row0; r < row1; ++r) {
        float ry = float(r) - y0;
        float* row = grid + size_t(r) * w;
        const float t0 = sx0 * ux + ry * uy, n0 = sx0 * uy - ry * ux;
        float lo = 0, hi = float(col1 - col0 - 1);
        within(lo, hi, t0, dt, 0, len, tFirst, tLast);
        within(lo, hi, n0, dn, -band, band, nFirst, nLast);
        if (hi < lo) continue;
        const int32_t k0 = int32_t(lo), k1 = int32_t(hi);
        if constexpr (Marking) marks.mark(r, col0 + k0, col0 + k1 + 1);
        float t = t0 + float(k0) * dt, n = n0 + float(k0) * dn;
        for (int32_t col = col0 + k0; col <= col0 + k1; ++col, t += dt, n += dn) {
          if (t < 0 || t > len) continue;
          float d = std::fabs(n);
          if (d <= band && -d > row[col]) row[col] = -d;
        }
      }
    }
  }
}

#endif

template <bool Marking>
void distanceToVertices(const std::vector<Point>& pts, const std::vector<uint32_t>& starts, float band,
                        float sampleX, int32_t w, int32_t h, float* grid, Marks marks) {
  const float invSx = 1.0f / sampleX;
#if defined(__SSE2__)
  // Each vertex's block of samples four columns at a time, vertices in order (a later one compares with
  // what an earlier one wrote); the blocks' bounds four vertices at a time.
  const __m128 vband = _mm_set1_ps(band), vsx = _mm_set1_ps(sampleX), vinv = _mm_set1_ps(invSx);
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i vw = _mm_set1_epi32(w), vh = _mm_set1_epi32(h);
  const __m128 sign = _mm_set1_ps(-0.0f);
  auto clampLow = [&](__m128i v) { return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(v, zero), v), zero); };
  auto clampHigh = [](__m128i v, __m128i limit) {
    const __m128i less = _mm_cmplt_epi32(v, limit);
    return _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, limit));
  };
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    for (uint32_t i = from; i < to; i += 4) {
      const uint32_t count = std::min(to - i, 4u);
      __m128 xs4, py;
      loadPoints(pts, i, count, xs4, py);
      const __m128 px = _mm_mul_ps(xs4, vsx);
      alignas(16) float ys[4];
      _mm_store_ps(ys, py);
      alignas(16) int32_t row0[4], row1[4], col0[4], col1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(row0), clampLow(ceilToInt4(_mm_sub_ps(py, vband))));
      _mm_store_si128(reinterpret_cast<__m128i*>(row1),
                      clampHigh(_mm_add_epi32(floorToInt4(_mm_add_ps(py, vband)), one), vh));
      _mm_store_si128(reinterpret_cast<__m128i*>(col0), clampLow(ceilToInt4(_mm_mul_ps(_mm_sub_ps(px, vband), vinv))));
      _mm_store_si128(reinterpret_cast<__m128i*>(col1),
                      clampHigh(_mm_add_epi32(floorToInt4(_mm_mul_ps(_mm_add_ps(px, vband), vinv)), one), vw));
      alignas(16) float pxs[4], near2[4], near[4];
      _mm_store_ps(pxs, px);
      // The first sample of each block, which is most often all of it.
      {
        const __m128i column = _mm_load_si128(reinterpret_cast<const __m128i*>(col0));
        const __m128i rowIndex = _mm_load_si128(reinterpret_cast<const __m128i*>(row0));
        const __m128 rx = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(column), vsx), px);
        const __m128 ry = _mm_sub_ps(_mm_cvtepi32_ps(rowIndex), py);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry));
        _mm_store_ps(near2, d2);
        _mm_store_ps(near, _mm_xor_ps(_mm_sqrt_ps(d2), sign));
      }
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = i + k;
        if (at > from && pts[at].x == pts[at - 1].x && pts[at].y == pts[at - 1].y) continue;
        if (row1[k] - row0[k] == 1 && col1[k] - col0[k] == 1) {
          float& g = grid[size_t(row0[k]) * w + col0[k]];
          if (near2[k] < g * g) g = near[k];
          if constexpr (Marking) marks.mark(row0[k], col0[k], col1[k]);
          continue;
        }
        const __m128 vpx = _mm_set1_ps(pxs[k]);
        for (int32_t r = row0[k]; r < row1[k]; ++r) {
          float* row = grid + size_t(r) * w;
          const float ry = float(r) - ys[k];
          const __m128 ry2 = _mm_set1_ps(ry * ry);
          if (Marking && col0[k] < col1[k]) marks.mark(r, col0[k], col1[k]);
          for (int32_t col = col0[k]; col < col1[k]; col += 4) {
            const __m128 rx = _mm_sub_ps(
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(col), _mm_set_epi32(3, 2, 1, 0))), vsx), vpx);
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(rx, rx), ry2);
            const __m128 g = _mm_loadu_ps(row + col);
            const __m128 take = _mm_and_ps(_mm_cmplt_ps(d2, _mm_mul_ps(g, g)), firstLanes(col1[k] - col));
            const __m128 near = _mm_xor_ps(_mm_sqrt_ps(d2), sign);
            _mm_storeu_ps(row + col, _mm_or_ps(_mm_and_ps(take, near), _mm_andnot_ps(take, g)));
          }
        }
      }
    }
  }
#else
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    for (uint32_t i = from; i < to; ++i) {
      if (i > from && pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y) continue;
      float px = pts[i].x * sampleX, py = pts[i].y;
      int32_t row0 = std::max(0, ceilToInt(py - band)), row1 = std::min(h, floorToInt(py + band) + 1);
      int32_t col0 = std::max(0, ceilToInt((px - band) * invSx));
      int32_t col1 = std::min(w, floorToInt((px + band) * invSx) + 1);
      for (int32_t r = row0; r < row1; ++r) {
        float* row = grid + size_t(r) * w;
        float ry = float(r) - py;
        if (Marking && col0 < col1) marks.mark(r, col0, col1);
        for (int32_t col = col0; col < col1; ++col) {
          float rx = float(col) * sampleX - px;
          float d2 = rx * rx + ry * ry;
          if (d2 < row[col] * row[col]) row[col] = -std::sqrt(d2);
        }
      }
    }
  }
#endif
}

// Non-zero winding: each line's crossings of the sample rows, filed at the
// first sample to their right (marked in `marks` if given). `crossings` is
// all zero on entry; whoever reads it leaves it zero again.
#if defined(__SSE2__)
// lowered() of four lanes.
inline __m128 lowered4(__m128 v) {
  const __m128 a = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  const __m128 whole = _mm_cmpeq_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(v)), v);
  const __m128 near = _mm_and_ps(_mm_cmplt_ps(a, _mm_set1_ps(8388608.0f)),
                                 _mm_or_ps(whole, _mm_cmplt_ps(a, _mm_set1_ps(1e-8f))));
  const __m128 less = _mm_sub_ps(v, _mm_set1_ps(0.001f));
  return _mm_or_ps(_mm_and_ps(near, less), _mm_andnot_ps(near, v));
}

// Non-zero winding: each line's crossings of the sample rows, filed at the first sample to their right
// (marked in `marks` if given). `crossings` is all zero on entry; whoever reads it leaves it zero again.
// Four lines at a time; short ones side by side, a row of each at a time.
template <bool Marking>
void fileCrossings(const std::vector<Point>& pts, const std::vector<uint32_t>& starts, int32_t w, int32_t h,
                   uint8_t* crossings, Marks marks) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128i none = _mm_setzero_si128(), vh = _mm_set1_epi32(h), vw = _mm_set1_epi32(w);
  // The crossings of the lanes of `take` at rows r, columns col, rising lanes (`up`) counting one up and
  // the others one down: one at or past the image's right edge is dropped, one left of it counts for the
  // whole row. Without a branch: a lane filing nothing adds 0 to the first byte after the grid (which
  // stays 0) and marks nothing. `rowsFrom`: the rows are rowsFrom and the three after it, else -1.
  const __m128i nowhere = _mm_set1_epi32(w * h), never = _mm_set1_epi32(Marks::kNone);
  auto file4 = [&](__m128i take, __m128i r, __m128i col, __m128i up, int32_t rowsFrom) {
    take = _mm_and_si128(take, _mm_cmplt_epi32(col, vw));
    col = _mm_and_si128(col, _mm_cmpgt_epi32(col, none));
    const __m128i at = _mm_add_epi32(times4(r, vw), col);
    alignas(16) int32_t ats[4], deltas[4];
    const __m128i filed = _mm_or_si128(_mm_and_si128(take, at), _mm_andnot_si128(take, nowhere));
    const __m128i delta = _mm_or_si128(_mm_and_si128(up, _mm_set1_epi32(1)), _mm_andnot_si128(up, _mm_set1_epi32(255)));
    _mm_store_si128(reinterpret_cast<__m128i*>(ats), filed);
    _mm_store_si128(reinterpret_cast<__m128i*>(deltas), _mm_and_si128(take, delta));
    for (int32_t j = 0; j < 4; ++j) crossings[ats[j]] = uint8_t(crossings[ats[j]] + deltas[j]);
    if constexpr (Marking) {
      const __m128i first = _mm_or_si128(_mm_and_si128(take, col), _mm_andnot_si128(take, never));
      const __m128i after = _mm_and_si128(take, _mm_sub_epi32(col, _mm_set1_epi32(-1)));
      if (rowsFrom >= 0) {
        marks.mark4(rowsFrom, first, after);
      } else {
        alignas(16) int32_t rows[4], froms[4], tos[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm_and_si128(take, r));
        _mm_store_si128(reinterpret_cast<__m128i*>(froms), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(tos), after);
        for (int32_t j = 0; j < 4; ++j) marks.mark(rows[j], froms[j], tos[j]);
      }
    }
  };
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    // Each contour is closed back to its start.
    for (uint32_t i = from; i < to; i += 4) {
      const uint32_t count = std::min(to - i, 4u);
      __m128 x0, y0, x1, y1;
      loadPoints(pts, i, count, x0, y0);
      if (i + 4 < to) {
        loadPoints(pts, i + 1, 4, x1, y1);
      } else {
        alignas(16) float xs[4] = {}, ys[4] = {};
        for (uint32_t k = 0; k < count; ++k) {
          const Point& p = pts[i + k + 1 < to ? i + k + 1 : from];
          xs[k] = p.x, ys[k] = p.y;
        }
        x1 = _mm_load_ps(xs), y1 = _mm_load_ps(ys);
      }
      y0 = lowered4(y0), y1 = lowered4(y1);
      const __m128 crossing = _mm_and_ps(_mm_cmpneq_ps(y0, y1), firstLanes(int32_t(count)));
      int32_t lines = _mm_movemask_ps(crossing);
      if (!lines) continue;
      const __m128i rising = _mm_castps_si128(_mm_cmpgt_ps(y1, y0));
      const __m128i low = ceilToInt4(_mm_min_ps(y1, y0));
      const __m128i r0 = _mm_and_si128(low, _mm_cmpgt_epi32(low, none));
      __m128i r1 = ceilToInt4(_mm_max_ps(y1, y0));
      r1 = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(r1, vh), r1), _mm_andnot_si128(_mm_cmplt_epi32(r1, vh), vh));
      const __m128 slope = _mm_div_ps(_mm_sub_ps(x1, x0), _mm_sub_ps(y1, y0));
      // No rows where r1 <= r0 (the difference taken only where it cannot overflow).
      const __m128i rowCount = _mm_and_si128(_mm_cmpgt_epi32(r1, r0), _mm_sub_epi32(r1, r0));
      alignas(16) int32_t R0[4], RC[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(R0), r0);
      _mm_store_si128(reinterpret_cast<__m128i*>(RC), rowCount);
      int32_t tallest = 0;
      for (int32_t left = lines; left; left &= left - 1)
        tallest = std::max(tallest, RC[std::countr_zero(uint32_t(left))]);
      if (tallest <= kSideBySideRows) {
        for (int32_t q = 0; q < tallest; ++q) {
          const __m128i r = _mm_add_epi32(r0, _mm_set1_epi32(q));
          const __m128 x = _mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(r), y0), slope));
          file4(_mm_and_si128(_mm_castps_si128(crossing), _mm_cmpgt_epi32(rowCount, _mm_set1_epi32(q))), r,
                floorToInt4(_mm_add_ps(x, one)), rising, -1);
        }
        continue;
      }
      alignas(16) float X0[4], Y0[4], SLOPE[4];
      _mm_store_ps(X0, x0), _mm_store_ps(Y0, y0), _mm_store_ps(SLOPE, slope);
      alignas(16) int32_t UP[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(UP), rising);
      for (; lines; lines &= lines - 1) {
        const int32_t j = std::countr_zero(uint32_t(lines));
        const __m128i up = _mm_set1_epi32(UP[j]);
        const __m128 vx0 = _mm_set1_ps(X0[j]), base = _mm_set1_ps(Y0[j]), step = _mm_set1_ps(SLOPE[j]);
        const __m128i end = _mm_set1_epi32(R0[j] + RC[j]);
        for (int32_t r = R0[j], last = R0[j] + RC[j]; r < last; r += 4) {
          const __m128i rowIndex = _mm_add_epi32(_mm_set1_epi32(r), _mm_set_epi32(3, 2, 1, 0));
          const __m128 x = _mm_add_ps(vx0, _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(rowIndex), base), step));
          file4(_mm_cmplt_epi32(rowIndex, end), rowIndex, floorToInt4(_mm_add_ps(x, one)), up, r);
        }
      }
    }
  }
}
#else
template <bool Marking>
void fileCrossings(const std::vector<Point>& pts, const std::vector<uint32_t>& starts, int32_t w, int32_t h,
                   uint8_t* crossings, Marks marks) {
  for (size_t c = 0; c < starts.size(); ++c) {
    uint32_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : uint32_t(pts.size());
    // Each contour is closed back to its start; each point's y lowered once, for both its lines.
    if (from == to) continue;
    float next = lowered(pts[from].y);
    const float first = next;
    for (uint32_t i = from; i < to; ++i) {
      Point p0 = pts[i], p1 = pts[i + 1 < to ? i + 1 : from];
      const float y0 = next, y1 = i + 1 < to ? lowered(p1.y) : first;
      next = y1;
      if (y0 == y1) continue;
      uint8_t delta = y1 > y0 ? 1 : 255;
      float ylo = std::min(y0, y1), yhi = std::max(y0, y1);
      int32_t r0 = std::max(0, ceilToInt(ylo)), r1 = std::min(h, ceilToInt(yhi));
      float slope = (p1.x - p0.x) / (y1 - y0);
      auto file = [&](int32_t r, int32_t col) {
        if (col >= w) return;
        // A crossing left of the image counts for the whole row.
        col = std::max(col, 0);
        crossings[size_t(r) * w + col] += delta;
        if constexpr (Marking) marks.mark(r, col, col + 1);
      };
      for (int32_t r = r0; r < r1; ++r) file(r, floorToInt(p0.x + (float(r) - y0) * slope + 1));
    }
  }
}
#endif

// Samples where the running crossing sum is non-zero are inside: positive.
void applySigns(int32_t w, int32_t h, float* grid, uint8_t* crossings) {
  for (int32_t r = 0; r < h; ++r) {
    uint8_t sum = 0;
    float* row = grid + size_t(r) * w;
    uint8_t* cross = crossings + size_t(r) * w;
    for (int32_t col = 0; col < w; ++col) {
      sum = uint8_t(sum + cross[col]);
      if (sum) row[col] = -row[col];
    }
    std::memset(cross, 0, size_t(w));
  }
}

inline int32_t ramp(float v, float outside, float inside) {
  if (v < outside) return 0;
  if (v >= inside || inside == outside) return 255;
  return int32_t((v - outside) / (inside - outside) * 255.0f);
}

// Every sample at -kFar: a few by hand, the rest copied from them in doubling blocks.
void fillFar(float* grid, size_t n) {
  size_t done = std::min<size_t>(n, 16);
  std::fill(grid, grid + done, -kFar);
  for (; done < n; done *= 2) std::memcpy(grid + done, grid, std::min(done, n - done) * sizeof(float));
}

// Bytes [from, to) of a row set to v; short runs by two stores that may overlap.
inline void fillBytes(uint8_t* px, int32_t from, int32_t to, uint8_t v) {
  const int32_t n = to - from;
  if (n >= 16) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_set1_epi8(char(v));
    for (int32_t at = from; at < to - 16; at += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(px + at), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + to - 16), bytes);
#else
    std::memset(px + from, v, size_t(n));
#endif
  } else if (n >= 8) {
    const uint64_t word = 0x0101010101010101ull * v;
    std::memcpy(px + from, &word, 8);
    std::memcpy(px + to - 8, &word, 8);
  } else if (n >= 4) {
    const uint32_t word = 0x01010101u * v;
    std::memcpy(px + from, &word, 4);
    std::memcpy(px + to - 4, &word, 4);
  } else {
    for (; from < to; ++from) px[from] = v;
  }
}

#if defined(__SSE2__)
// ramp() of four lanes, as far as the packing of its lanes to bytes: a lane may be out of 0..255 where
// the byte saturates to ramp()'s value.
struct Ramp4 {
  __m128 out, in, span, equal, full;
  __m128i farInside, farOutside;  ///< What -kFar ramps to inside and outside, in every byte.
  // Cutoffs finite and apart (their difference too): the quotient alone decides. Below the outside
  // cutoff it is not above 0; from the inside cutoff on it is not below 1, rounding keeping the order of
  // the differences, so 255 and more; the lanes are held at 255 so that none passes an int's range.
  bool plain;
  Ramp4(float outside, float inside)
      : out(_mm_set1_ps(outside)),
        in(_mm_set1_ps(inside)),
        span(_mm_set1_ps(inside - outside)),
        equal(_mm_castsi128_ps(_mm_set1_epi32(inside == outside ? -1 : 0))),
        full(_mm_set1_ps(255.0f)),
        farInside(_mm_set1_epi8(char(ramp(kFar, outside, inside)))),
        farOutside(_mm_set1_epi8(char(ramp(-kFar, outside, inside)))),
        plain(std::isfinite(outside) && std::isfinite(inside) && inside > outside && std::isfinite(inside - outside)) {}
  __m128i operator()(__m128 v) const {
    if (plain) return _mm_cvttps_epi32(_mm_min_ps(full, _mm_mul_ps(_mm_div_ps(_mm_sub_ps(v, out), span), full)));
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, out));
    const __m128i top = _mm_castps_si128(_mm_or_ps(_mm_cmpge_ps(v, in), equal));
    const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_div_ps(_mm_sub_ps(v, out), span), full));
    return _mm_andnot_si128(below, _mm_or_si128(_mm_and_si128(top, _mm_set1_epi32(255)), _mm_andnot_si128(top, q)));
  }
};

// Coverage bytes of the sixteen samples from `row` and `cross` on, the crossing sum before them being
// `sum`: running sums of the crossings by doubling shifts, each sample's sign from its sum, then the
// ramp. Returns the sum after them.
inline uint8_t coverage16(const float* row, const uint8_t* cross, uint8_t sum, const Ramp4& ramp4, __m128i* bytes) {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cross));
  c = _mm_add_epi8(c, _mm_slli_si128(c, 1));
  c = _mm_add_epi8(c, _mm_slli_si128(c, 2));
  c = _mm_add_epi8(c, _mm_slli_si128(c, 4));
  c = _mm_add_epi8(c, _mm_slli_si128(c, 8));
  c = _mm_add_epi8(c, _mm_set1_epi8(char(sum)));
  // Inside (a non-zero sum): the sign bit of each lane's float.
  const __m128i outside = _mm_cmpeq_epi8(c, _mm_setzero_si128());
  const uint8_t after = uint8_t(_mm_extract_epi16(c, 7) >> 8);
  // Sixteen samples without a distance: the far value inside or out.
  const __m128 far = _mm_set1_ps(-kFar);
  auto farPair = [&](int32_t at) {
    return _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(row + at), far), _mm_cmpeq_ps(_mm_loadu_ps(row + at + 4), far));
  };
  const __m128 farLow = farPair(0), farHigh = farPair(8);
  const __m128 farLanes = _mm_and_ps(farLow, farHigh);
  if (_mm_movemask_ps(farLanes) == 15) {
    *bytes = _mm_or_si128(_mm_and_si128(outside, ramp4.farOutside), _mm_andnot_si128(outside, ramp4.farInside));
    return after;
  }
  const __m128i low = _mm_unpacklo_epi8(outside, outside), high = _mm_unpackhi_epi8(outside, outside);
  const __m128 sign = _mm_set1_ps(-0.0f);
  auto signed4 = [&](__m128i lanesOutside, int32_t at) {
    return ramp4(_mm_xor_ps(_mm_loadu_ps(row + at), _mm_andnot_ps(_mm_castsi128_ps(lanesOutside), sign)));
  };
  const __m128i r0 = signed4(_mm_unpacklo_epi16(low, low), 0), r1 = signed4(_mm_unpackhi_epi16(low, low), 4);
  const __m128i r2 = signed4(_mm_unpacklo_epi16(high, high), 8), r3 = signed4(_mm_unpackhi_epi16(high, high), 12);
  *bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
  return after;
}

// Coverage bytes of samples [col, last) of a row (col a multiple of sixteen), its crossing sum starting
// at 0; the grid and crossings put back. Returns the sum after them.
inline uint8_t coverRow(float* row, uint8_t* cross, uint8_t* px, int32_t col, int32_t last, int32_t w,
                        const uint8_t* end, const Ramp4& ramp4) {
  const __m128 far = _mm_set1_ps(-kFar);
  uint8_t sum = 0;
  for (; col < last; col += 16) {
    __m128i bytes;
    sum = coverage16(row + col, cross + col, sum, ramp4, &bytes);
    for (int32_t k = 0; k < 16; k += 4) _mm_storeu_ps(row + col + k, far);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cross + col), _mm_setzero_si128());
    // Bytes past the row's end go to the next image row, written later, unless they pass the image's end.
    if (px + col + 16 <= end) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(px + col), bytes);
    } else {
      // The first n of sixteen, in pieces of eight, four, two and one.
      alignas(16) uint8_t kept[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(kept), bytes);
      const int32_t n = std::min(w - col, 16);
      int32_t at = 0;
      if (n & 8) std::memcpy(px + col + at, kept + at, 8), at += 8;
      if (n & 4) std::memcpy(px + col + at, kept + at, 4), at += 4;
      if (n & 2) std::memcpy(px + col + at, kept + at, 2), at += 2;
      if (n & 1) px[col + at] = kept[at];
    }
  }
  return sum;
}

// Grey coverage sixteen samples at a time; samples no distance was written to are -1000, no crossing
// was filed at ramp as the rest. Rows are taken from the top, so that whatever a block reads past the
// end of its row belongs to a row already done (or to the room after the grid), left at -kFar and zero:
// each block puts back all sixteen. With marks, only the blocks of each row's span are read; the samples
// before it are outside and those after it take the sign its crossings leave.
void greyCoverage(float* grid, uint8_t* crossings, Marks marks, int32_t w, int32_t h, float out, float in,
                  fonts::GlyphImage& image) {
  const Ramp4 ramp4(out, in);
  const uint8_t farInside = uint8_t(ramp(kFar, out, in)), farOutside = uint8_t(ramp(-kFar, out, in));
  const uint8_t* const end = image.pixels.data() + image.pixels.size();
  for (int32_t r = h - 1; r >= 0; --r) {
    float* row = grid + size_t(r) * w;
    uint8_t* cross = crossings + size_t(r) * w;
    uint8_t* px = image.row8(h - 1 - r);
    if (!marks) {
      coverRow(row, cross, px, 0, w, w, end, ramp4);
      continue;
    }
    int32_t first, last;
    marks.take(r, first, last);
    if (first >= last) {
      fillBytes(px, 0, w, farOutside);
      continue;
    }
    const int32_t col = first & ~15, after = std::min(w, (last + 15) & ~15);
    fillBytes(px, 0, col, farOutside);
    const uint8_t sum = coverRow(row, cross, px, col, last, w, end, ramp4);
    if (after < w) fillBytes(px, after, w, sum ? farInside : farOutside);
  }
}
#else
// Grey coverage. Samples no distance was written to are ±1000 and ramp to one of two values. Small glyphs,
// nearly all edge, take every sample in turn. Larger ones take only the samples of each row's span in
// turn and fill the rest; the grid goes back to -kFar, the crossings to zero and the spans to empty as
// each row is read.
void greyCoverage(float* grid, uint8_t* crossings, Marks marks, int32_t w, int32_t h, float out, float in,
                  fonts::GlyphImage& image) {
  const uint8_t farInside = uint8_t(ramp(kFar, out, in)), farOutside = uint8_t(ramp(-kFar, out, in));
  if (!marks) {
    for (int32_t r = 0; r < h; ++r) {
      const float* row = grid + size_t(r) * w;
      uint8_t* cross = crossings + size_t(r) * w;
      uint8_t* px = image.row8(h - 1 - r);
      uint8_t sum = 0;
      for (int32_t col = 0; col < w; ++col) {
        sum = uint8_t(sum + cross[col]);
        const float v = row[col];
        if (v == -kFar)
          px[col] = sum ? farInside : farOutside;
        else
          px[col] = uint8_t(ramp(sum ? -v : v, out, in));
      }
      std::memset(cross, 0, size_t(w));
    }
    fillFar(grid, size_t(w) * h);
    return;
  }
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* cross = crossings + size_t(r) * w;
    float* row = grid + size_t(r) * w;
    uint8_t* px = image.row8(h - 1 - r);
    int32_t first, last;
    marks.take(r, first, last);
    if (first >= last) {
      fillBytes(px, 0, w, farOutside);
      continue;
    }
    fillBytes(px, 0, first, farOutside);
    uint8_t sum = 0;
    for (int32_t col = first; col < last; ++col) {
      sum = uint8_t(sum + cross[col]);
      cross[col] = 0;
      const float v = row[col];
      row[col] = -kFar;
      px[col] = uint8_t(ramp(sum ? -v : v, out, in));
    }
    fillBytes(px, last, w, sum ? farInside : farOutside);
  }
}
#endif


// Zone fitting of a placed glyph (summary flags: 0x10 X zone, 0x20 Y zone,
// 0x08 sub-pixel fitting): the X zone's edge and the Y zone's base moved to
// the pixel grid (a third of a pixel with sub-pixel fitting); the LCD phase.
int32_t fitZones(uint32_t flags, bool phaseInUse, bool halfPixel, float u, float v, float oy, float m, float l,
                 float H, float* bx, float* by) {
  auto correction = [halfPixel](float pos) {
    float c = halfPixel ? std::floor(pos) + 0.5f - pos : std::floor(pos) - pos + 0.495f;
    if (c <= -0.5f) c += 1;
    if (c > 0.5f) c -= 1;
    return c;
  };
  int32_t phase = 1;
  if (flags & 0x10) {
    float c = correction(m * u + *bx);
    if ((flags & 0x08) && phaseInUse) {
      if (c < -1.0f / 6) c += 1.0f / 3, phase = 2;
      else if (c >= 1.0f / 6) c -= 1.0f / 3, phase = 0;
    }
    *bx += c;
  }
  if (flags & 0x20) {
    *by += (H - l) * (v - oy);
    *by += correction(l * v + *by);
  }
  return phase;
}

}  // namespace

NormalizedOutline* normalizeOutline(const GlyphOutline& outline) {
  auto* n = new NormalizedOutline();
  float width = outline.xMax - outline.xMin, height = outline.yMax - outline.yMin;
  float e = 1.4f * std::max(width, height);
  if (e == 0) e = 1.4f;
  float s = 1.0f / e;
  n->code = outline.code;
  n->scale = s;
  n->emSize = GlyphOutline::kUnitsPerEm * s;
  n->xOffset = s * ((e - width) / 2 - outline.xMin);
  n->yOffset = s * ((e - height) / 2 - outline.yMin);
  n->xMin = outline.xMin * s + n->xOffset;
  n->yMin = outline.yMin * s + n->yOffset;
  n->xMax = outline.xMax * s + n->xOffset;
  n->yMax = outline.yMax * s + n->yOffset;
  n->zoneFlags = outline.zoneFlags;
  if (outline.zoneFlags & 1) {
    n->zones[0] = decodeZoneFloat(outline.zoneWords[0]);
    n->zones[2] = decodeZoneFloat(outline.zoneWords[2]);
  }
  if (outline.zoneFlags & 2) {
    n->zones[1] = decodeZoneFloat(outline.zoneWords[1]);
    n->zones[3] = decodeZoneFloat(outline.zoneWords[3]);
  }
  n->elements.reserve(outline.elements.size());
  for (GlyphElement el : outline.elements) {
    el.x = el.x * s + n->xOffset, el.y = el.y * s + n->yOffset;
    el.cx = el.cx * s + n->xOffset, el.cy = el.cy * s + n->yOffset;
    n->elements.push_back(el);
  }
  return n;
}

void rasterizeGlyph(const NormalizedOutline* outline, const GlyphRasterParams& p, fonts::GlyphImage& image) {
  if (image.width == 0 || image.height == 0) return;
  if (!outline) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return;
  }
  // Stem hinting works on the outline in image pixels: rasterise that with
  // an identity mapping. A glyph that cannot be hinted stays empty.
  if (p.hintingMode == 3) {
    thread_local NormalizedOutline hinted;
    hinted.elements = outline->elements;
    for (GlyphElement& e : hinted.elements) {
      const float x = e.x, y = e.y, cx = e.cx, cy = e.cy;
      e.x = p.a * x + p.c * y + p.tx, e.y = p.b * x + p.d * y + p.ty;
      e.cx = p.a * cx + p.c * cy + p.tx, e.cy = p.b * cx + p.d * cy + p.ty;
    }
    if (!hintStems(hinted.elements, p.pixelsPerEm)) {
      std::fill(image.pixels.begin(), image.pixels.end(), 0);
      return;
    }
    GlyphRasterParams identity = p;
    identity.a = 1, identity.b = 0, identity.c = 0, identity.d = 1, identity.tx = 0, identity.ty = 0;
    identity.hintingMode = 0;
    rasterizeGlyph(&hinted, identity, image);
    return;
  }
  // Sample rows run up from the image's bottom (y up); image rows run down.
  const bool lcd = p.layout == 1;
  const float sampleX = lcd ? 1.0f / 3.0f : 1.0f;
  const int32_t w = lcd ? image.width * 3 : image.width, h = image.height;
  thread_local std::vector<float> grid;
  thread_local std::vector<uint8_t> crossings;
  thread_local std::vector<Point> points;
  thread_local std::vector<uint32_t> starts;
  thread_local std::vector<int32_t> spans;
  // Between glyphs the grid holds -kFar everywhere and the crossings zero: each glyph puts back what it
  // wrote, so that a glyph clears only its own samples. Unless it stopped half way (out of memory).
  thread_local bool clean = true;
  const size_t samples = size_t(w) * h;
  if (!clean) {
    fillFar(grid.data(), grid.size());
    std::fill(crossings.begin(), crossings.end(), 0);
    for (size_t k = 0; k < spans.size(); k += 2) spans[k] = Marks::kNone, spans[k + 1] = 0;
    clean = true;
  }
  // Room for a block of four or sixteen read past the last sample, and for the walks of rows (each less
  // than w samples past its row) and of lanes without a row (w samples after the rows' room).
  if (grid.size() < samples + 2 * size_t(w) + 16) grid.resize(samples + 2 * size_t(w) + 16, -kFar);
  if (crossings.size() < samples + 16) crossings.resize(samples + 16, 0);
  clean = false;
  points.clear();
  starts.clear();
  flatten(*outline, p, 1.0f / sampleX, points, starts);
  const float band = std::max(std::fabs(p.outsideCutoff), std::fabs(p.insideCutoff));
  // Marking the samples looked at pays in grey images of more than a few hundred pixels.
  Marks listed;
  if (!lcd && samples >= kListedArea) {
    if (spans.size() < 2 * size_t(h + 3)) {
      const size_t had = spans.size();
      spans.resize(2 * size_t(h + 3));
      for (size_t k = had; k < spans.size(); k += 2) spans[k] = Marks::kNone, spans[k + 1] = 0;
    }
    listed.spans = spans.data();
  }
  if (listed) {
    distanceToSegments<true>(points, starts, band, sampleX, w, h, grid.data(), listed);
    distanceToVertices<true>(points, starts, band, sampleX, w, h, grid.data(), listed);
    fileCrossings<true>(points, starts, w, h, crossings.data(), listed);
  } else {
    distanceToSegments<false>(points, starts, band, sampleX, w, h, grid.data(), listed);
    distanceToVertices<false>(points, starts, band, sampleX, w, h, grid.data(), listed);
    fileCrossings<false>(points, starts, w, h, crossings.data(), listed);
  }
  const float out = p.outsideCutoff, in = p.insideCutoff;
  if (!lcd) {
    greyCoverage(grid.data(), crossings.data(), listed, w, h, out, in, image);
    clean = true;
    return;
  }
  applySigns(w, h, grid.data(), crossings.data());
  const int32_t limit = int32_t((1.0f - p.filterStrength) * 64.0f);
  for (int32_t r = 0; r < h; ++r) {
    const float* row = grid.data() + size_t(r) * w;
    uint32_t* px = image.row32(h - 1 - r);
    int32_t red = 0;
    for (int32_t i = 0; i < image.width; ++i) {
      const float s0 = row[3 * i], s1 = row[3 * i + 1], s2 = row[3 * i + 2];
      int32_t green = ramp(s0, out, in), blue = ramp(s1, out, in);
      if (!(red == 0 && s0 < out && s1 < out)) {
        int32_t r8 = red, g8 = green, b8 = blue;
        if (p.lcdFilter && !(r8 == g8 && g8 == b8)) {
          int32_t y = int32_t(0.299f * float(r8)) + int32_t(0.587f * float(g8)) + int32_t(0.114f * float(b8));
          int32_t dr = r8 - y, dg = g8 - y, db = b8 - y;
          int32_t sum = std::abs(dr) + std::abs(dg) + std::abs(db);
          if (sum > limit) {
            r8 = y + limit * dr / sum;
            g8 = y + limit * dg / sum;
            b8 = y + limit * db / sum;
          }
        }
        px[i] = 0xFF000000u | uint32_t(r8) << 16 | uint32_t(g8) << 8 | uint32_t(b8);
      } else {
        px[i] = 0;
      }
      red = ramp(s2, out, in);
    }
  }
  fillFar(grid.data(), samples);
  clean = true;
}

void encodeSkipRuns(fonts::GlyphImage& image) {
  if (image.format != 1) return;
  for (int32_t r = 0; r < image.height; ++r) {
    uint32_t* px = image.row32(r);
    uint32_t counter = 255;
    for (int32_t i = image.width - 1; i >= 0; --i) {
      if (px[i] >> 24) {
        px[i] &= 0x00FFFFFFu;
        counter = 0;
      } else {
        px[i] = (px[i] & 0x00FFFFFFu) | counter << 24;
        counter = std::min<uint32_t>(counter + 1, 255);
      }
    }
  }
}

void packSkipRuns(fonts::GlyphImage& image) {
  if (image.format != 1) return;
  for (int32_t r = 0; r < image.height; ++r) {
    uint32_t* px = image.row32(r);
    int32_t out = 0;
    for (int32_t i = 0; i < image.width; ++out) {
      const uint32_t word = px[i];
      px[out] = word;
      i += word >> 24 ? int32_t(word >> 24) + 1 : 1;
    }
    std::fill(px + out, px + image.width, 0u);
  }
}

GlyphPlacement GlyphPlacement::setup(const NormalizedOutline& o, const GlyphDrawParams& draw, bool halfPixel) {
  GlyphPlacement out;
  const float E = o.emSize;
  const float G = draw.dpi == 72 ? draw.pointSize / E : draw.pointSize * draw.dpi / 72 / E;
  const float H = G * draw.yScale, I = G * draw.xScale;
  const uint32_t e = draw.gridFit;
  const bool fitting = draw.rotation == 0 && (e == 1 || e == 2);
  const bool subPixel = e == 2;
  const bool phaseInUse = draw.displayMode == 1 || (fitting && subPixel && draw.displayMode == 0);
  float m = I, r = 0, t = 0, l = H, bx, by;
  float u = 0, v = 0;
  uint32_t flags = 0;
  if (draw.rotation == 0) {
    float ox = 0, q = 0;
    if (fitting) {
      if (o.zoneFlags & 1) u = o.zones[0] * E + o.xOffset, ox = o.zones[2] * E;
      if (o.zoneFlags & 2) v = o.zones[1] * E + o.yOffset, q = o.zones[3] * E;
      if (ox != 0) {
        float M = I * ox;
        float N = subPixel && phaseInUse ? std::trunc(3 * M + 0.5f) / 3 : std::trunc(M + 0.5f);
        m = N == 0 ? I : I * N / M;
      }
      if (q != 0) {
        float M = H * q;
        float N = std::trunc(M + 0.8f);
        l = N == 0 ? H : H * N / M;
      }
    }
    bx = draw.x - m * o.xOffset;
    by = draw.y - l * o.yOffset;
    if (halfPixel) bx -= 0.5f, by -= 0.5f;
    if (fitting) {
      flags |= 1;
      if (o.zoneFlags & 1) flags |= 0x10;
      if (o.zoneFlags & 2) flags |= 0x20;
      if (subPixel) flags |= 0x08;
      const float unfitted = bx;
      out.lcdPhase = fitZones(flags, phaseInUse, halfPixel, u, v, o.yOffset, m, l, H, &bx, &by);
      out.zoneShiftX = bx - unfitted;
    }
  } else {
    const float S = std::sin(draw.rotation), C = std::cos(draw.rotation);
    if (I == 0 || H == 0) {
      m = r = t = l = 0;
    } else {
      m = I * C, r = -H * S, t = I * S, l = H * C;
    }
    float px = -I * o.xOffset, py = -H * o.yOffset;
    bx = draw.x + px * C - py * S;
    by = draw.y + px * S + py * C;
    if (halfPixel) bx -= 0.5f, by -= 0.5f;
  }
  if (phaseInUse) flags |= 0x02;
  float xmin = std::min({0.0f, m, r, m + r}), xmax = std::max({0.0f, m, r, m + r});
  float ymin = std::min({0.0f, t, l, t + l}), ymax = std::max({0.0f, t, l, t + l});
  float wide = xmin == xmax ? 0 : std::trunc(xmax - xmin + (phaseInUse ? 5.0f / 3 : 1.0f));
  float tall = ymin == ymax ? 0 : std::trunc(ymax - ymin + 1.0f);
  out.width = uint16_t(std::clamp(wide, 0.0f, 65535.0f));
  out.height = uint16_t(std::clamp(tall, 0.0f, 65535.0f));
  out.x0 = int32_t(std::floor(bx + xmin + (phaseInUse ? 1.0f / 6 : 0.5f)));
  out.y0 = int32_t(std::floor(by + ymin + 0.5f));
  GlyphRasterParams& p = out.params;
  p.a = m, p.c = r, p.b = t, p.d = l;
  p.tx = bx - float(out.x0);
  p.ty = by - float(out.y0);
  p.layout = draw.displayMode;
  p.hintingMode = draw.rotation == 0 ? e : 0;
  if (p.hintingMode == 3) {
    p.tx -= draw.x - std::floor(draw.x + 0.5f);
    p.ty -= draw.y - std::floor(draw.y + 0.5f);
  }
  p.outsideCutoff = draw.outsideCutoff;
  p.insideCutoff = draw.insideCutoff;
  p.weight = draw.weight;
  p.lcdFilter = draw.lcdFilter;
  p.filterStrength = draw.filterStrength;
  p.pixelsPerEm = G;
  const float s = o.scale;
  const float words[11] = {u, v, o.xOffset, o.yOffset, m, l, H, I * s, H * s, m * s, l * s};
  out.summary[0] = flags;
  for (int i = 0; i < 11; ++i) out.summary[i + 1] = bitsOf(words[i]);
  return out;
}

GlyphPlacement::Reused GlyphPlacement::reuse(const GlyphDrawParams& draw, const uint32_t summary[12], bool halfPixel) {
  Reused out;
  const uint32_t flags = summary[0];
  const float u = asFloat(summary[1]), v = asFloat(summary[2]), ox = asFloat(summary[3]), oy = asFloat(summary[4]);
  const float m = asFloat(summary[5]), l = asFloat(summary[6]), H = asFloat(summary[7]);
  const float Is = asFloat(summary[8]), Hs = asFloat(summary[9]);
  const bool phaseInUse = (flags & 0x02) != 0;
  float bx, by, a = m, r = 0, t = 0, d = l;
  if (draw.rotation == 0) {
    bx = draw.x - m * ox;
    by = draw.y - l * oy;
    if (halfPixel) bx -= 0.5f, by -= 0.5f;
    out.lcdPhase = (flags & 1) ? fitZones(flags, phaseInUse, halfPixel, u, v, oy, m, l, H, &bx, &by) : 0;
  } else {
    // The scales again from what was kept: s = H·s / H, I = I·s / s.
    const float s = H != 0 ? Hs / H : 0;
    const float I = s != 0 ? Is / s : 0;
    const float S = std::sin(draw.rotation), C = std::cos(draw.rotation);
    if (I == 0 || H == 0) a = r = t = d = 0;
    else a = I * C, r = -H * S, t = I * S, d = H * C;
    const float px = -I * ox, py = -H * oy;
    bx = draw.x + px * C - py * S;
    by = draw.y + px * S + py * C;
    if (halfPixel) bx -= 0.5f, by -= 0.5f;
  }
  const float xmin = std::min({0.0f, a, r, a + r}), ymin = std::min({0.0f, t, d, t + d});
  out.x0 = int32_t(std::floor(bx + xmin + (phaseInUse ? 1.0f / 6 : 0.5f)));
  out.y0 = int32_t(std::floor(by + ymin + 0.5f));
  return out;
}

}  // namespace qz
