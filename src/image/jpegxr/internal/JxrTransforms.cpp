#include "image/jpegxr/internal/JxrTransforms.h"

namespace qz {

// The lifting steps are a few instructions each; the block and window
// filters only keep their values in registers when every step is inlined.
#define QZ_JXR_INLINE [[gnu::always_inline]] inline

namespace {

// Damaged files decode to arbitrary coefficients: every step wraps modulo
// 2^32 instead of overflowing, which leaves each result that fits as it was.
// Right shifts stay arithmetic.
using W = uint32_t;

// Arithmetic right shift of a wrapped value.
QZ_JXR_INLINE W sar(W v, int n) { return W(int32_t(v) >> n); }

// The public steps on plain values: loaded, stepped, stored.
template <void (*step)(W*, W*)>
QZ_JXR_INLINE void onPair(int32_t* x, int32_t* y) {
  W a = *x, b = *y;
  step(&a, &b);
  *x = a, *y = b;
}

template <void (*step)(W*, W*, W*, W*)>
QZ_JXR_INLINE void onFour(int32_t* x, int32_t* y, int32_t* z, int32_t* t) {
  W a = *x, b = *y, c = *z, d = *t;
  step(&a, &b, &c, &d);
  *x = a, *y = b, *z = c, *t = d;
}

template <int kRound>
QZ_JXR_INLINE void hadamardStep(W* a, W* b, W* c, W* d) {
  const W s = *a + *d, t = *b - *c;
  const W m = sar(s - t + kRound, 1);
  const W oldC = *c;
  *c = m - *d;
  *d = m - oldC;
  *a = s - *d;
  *b = *c + t;
}

QZ_JXR_INLINE void scaleInverse(W* p, W* q) {
  *p += *q;
  *q = sar(*p, 1) - *q;
  *p += sar(3 * *q, 3);
  *q -= sar(*p, 10);
  *q += sar(*p, 7);
  *q += sar(3 * *p, 4);
}

QZ_JXR_INLINE void scaleForward(W* p, W* q) {
  *q -= sar(3 * *p, 4);
  *q -= sar(*p, 7);
  *q += sar(*p, 10);
  *p -= sar(3 * *q, 3);
  *q = sar(*p, 1) - *q;
  *p -= *q;
}

QZ_JXR_INLINE void liftInverse(W* x, W* y) {
  *x -= sar(*y + 1, 1);
  *y += *x;
}

QZ_JXR_INLINE void liftForward(W* x, W* y) {
  *y -= *x;
  *x += sar(*y + 1, 1);
}

QZ_JXR_INLINE void rotateInverse(W* p, W* q) {
  *q += sar(*p + 2, 2);
  *p += sar(*q + 1, 1);
  *p += sar(*q, 5);
  *p += sar(*q, 9);
  *p += sar(*q, 13);
  *q += sar(*p + 2, 2);
}

QZ_JXR_INLINE void rotateForward(W* p, W* q) {
  *q -= sar(*p + 2, 2);
  *p -= sar(*q, 13);
  *p -= sar(*q, 9);
  *p -= sar(*q, 5);
  *p -= sar(*q + 1, 1);
  *q -= sar(*p + 2, 2);
}

// The butterfly frame around the edge rotation; `frameOut` undoes `frameIn`.
QZ_JXR_INLINE void frameIn(W* p, W* q, W* r, W* x) {
  *p += *x;
  *q += *r;
  *x -= sar(*p + 1, 1);
  *r -= sar(*q + 1, 1);
}

QZ_JXR_INLINE void frameOut(W* p, W* q, W* r, W* x) {
  *x += sar(*p + 1, 1);
  *r += sar(*q + 1, 1);
  *p -= *x;
  *q -= *r;
}

QZ_JXR_INLINE void edge4Inverse(W* p, W* q, W* r, W* x) {
  frameIn(p, q, r, x);
  rotateInverse(p, q);
  frameOut(p, q, r, x);
}

QZ_JXR_INLINE void edge4Forward(W* p, W* q, W* r, W* x) {
  frameIn(p, q, r, x);
  rotateForward(p, q);
  frameOut(p, q, r, x);
}

QZ_JXR_INLINE void corner2x2Inverse(W* p, W* q, W* r, W* s) {
  *p += *s;
  *q += *r;
  *s -= sar(*p + 1, 1);
  *r -= sar(*q + 1, 1);
  scaleInverse(p, s);
  scaleInverse(q, r);
  *p += sar(3 * *s + 4, 3);
  *q += sar(3 * *r + 4, 3);
  *s -= sar(*p, 1);
  *r -= sar(*q, 1);
  *p += *s;
  *q += *r;
  *s = -*s;
  *r = -*r;
  *r -= sar(*s + 1, 1);
  *s += sar(*r + 1, 1);
  *s += sar(*p + 1, 1);
  *r += sar(*q + 1, 1);
  *p -= *s;
  *q -= *r;
}

QZ_JXR_INLINE void corner2x2Forward(W* p, W* q, W* r, W* s) {
  *p += *s;
  *q += *r;
  *s -= sar(*p + 1, 1);
  *r -= sar(*q + 1, 1);
  *s -= sar(*r + 1, 1);
  *r += sar(*s + 1, 1);
  *s = -*s;
  *r = -*r;
  *p -= *s;
  *q -= *r;
  *s += sar(*p, 1);
  *r += sar(*q, 1);
  *p -= sar(3 * *s + 4, 3);
  *q -= sar(3 * *r + 4, 3);
  scaleForward(p, s);
  scaleForward(q, r);
  *s += sar(*p + 1, 1);
  *r += sar(*q + 1, 1);
  *p -= *s;
  *q -= *r;
}

}  // namespace

void liftPairInverse(int32_t* x, int32_t* y) { onPair<liftInverse>(x, y); }
void liftPairForward(int32_t* x, int32_t* y) { onPair<liftForward>(x, y); }
void hadamard2x2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) { onFour<hadamardStep<0>>(a, b, c, d); }
void overlapScaleInverse(int32_t* p, int32_t* q) { onPair<scaleInverse>(p, q); }
void overlapScaleForward(int32_t* p, int32_t* q) { onPair<scaleForward>(p, q); }
void overlapRotateInverse(int32_t* p, int32_t* q) { onPair<rotateInverse>(p, q); }
void overlapRotateForward(int32_t* p, int32_t* q) { onPair<rotateForward>(p, q); }
void overlapEdge4Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* x) { onFour<edge4Inverse>(p, q, r, x); }
void overlapEdge4Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* x) { onFour<edge4Forward>(p, q, r, x); }
void overlap2x2Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* s) { onFour<corner2x2Inverse>(p, q, r, s); }
void overlap2x2Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* s) { onFour<corner2x2Forward>(p, q, r, s); }

void swapValues(int32_t* p, int32_t* q) {
  const int32_t t = *p;
  *p = *q;
  *q = t;
}

void hadamard2x2Rounded(int32_t* a, int32_t* b, int32_t* c, int32_t* d) { onFour<hadamardStep<1>>(a, b, c, d); }

// The 16-value moves are unrolled so that the values stay in registers.
#define QZ_UNROLL16 _Pragma("GCC unroll 16")

namespace {

// The core transform runs on a working order of its own: slots 0-3 hold the
// even-even coefficients, 4-7 and 8-11 the two even-odd groups, 12-15 the
// odd-odd group; after the last butterflies slot k holds the sample of
// kSampleOfSlot[k].
constexpr uint8_t kCoefficientOfSlot[16] = {0, 2, 8, 10, 9, 1, 3, 11, 6, 12, 4, 14, 5, 13, 7, 15};
constexpr uint8_t kSampleOfSlot[16] = {0, 4, 1, 5, 12, 8, 13, 9, 3, 7, 2, 6, 15, 11, 14, 10};

// Inverse rotation of an even-odd group.
QZ_JXR_INLINE void oddInverse(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  b += d;
  a -= c;
  d -= sar(b, 1);
  c += sar(a + 1, 1);
  a -= sar(b * 3 + 4, 3);
  b += sar(a * 3 + 4, 3);
  c -= sar(d * 3 + 4, 3);
  d += sar(c * 3 + 4, 3);
  c -= sar(b + 1, 1);
  d = sar(a + 1, 1) - d;
  b += c;
  a -= d;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

QZ_JXR_INLINE void oddForward(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  a += d;
  b -= c;
  d = sar(a + 1, 1) - d;
  c += sar(b + 1, 1);
  d -= sar(c * 3 + 4, 3);
  c += sar(d * 3 + 4, 3);
  b -= sar(a * 3 + 4, 3);
  a += sar(b * 3 + 4, 3);
  c -= sar(a + 1, 1);
  d += sar(b, 1);
  a += c;
  b -= d;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

QZ_JXR_INLINE void oddOddInverse(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  d += a;
  c -= b;
  const W t1 = sar(d, 1), t2 = sar(c, 1);
  a -= t1;
  b += t2;
  a -= sar(b * 3 + 3, 3);
  b += sar(a * 3 + 3, 2);
  a -= sar(b * 3 + 4, 3);
  b -= t2;
  a += t1;
  c += b;
  d -= a;
  *pa = a, *pb = -b, *pc = -c, *pd = d;
}

QZ_JXR_INLINE void oddOddForward(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = -*pb, c = -*pc, d = *pd;
  d += a;
  c -= b;
  const W t1 = sar(d, 1), t2 = sar(c, 1);
  a -= t1;
  b += t2;
  a += sar(b * 3 + 4, 3);
  b -= sar(a * 3 + 3, 2);
  a += sar(b * 3 + 3, 3);
  b -= t2;
  a += t1;
  c += b;
  d -= a;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

// All but the last butterflies, which coreInverseStore does on the way out.
QZ_JXR_INLINE void coreInverseSlots(W* p) {
  hadamardStep<1>(p + 0, p + 1, p + 2, p + 3);
  oddInverse(p + 5, p + 4, p + 7, p + 6);
  oddInverse(p + 10, p + 8, p + 11, p + 9);
  oddOddInverse(p + 15, p + 13, p + 14, p + 12);
}

// The last butterflies straight into the samples: done on the slots in
// place, the compiler turned them into vector loads of values it had just
// stored one by one, and the loads stalled on the stores.
QZ_JXR_INLINE void coreInverseStore(W* p, int32_t* out) {
  QZ_UNROLL16 for (int k = 0; k < 4; ++k) {
    W a = p[k], b = p[k + 4], c = p[k + 8], d = p[k + 12];
    hadamardStep<0>(&a, &b, &c, &d);
    out[kSampleOfSlot[k]] = a;
    out[kSampleOfSlot[k + 4]] = b;
    out[kSampleOfSlot[k + 8]] = c;
    out[kSampleOfSlot[k + 12]] = d;
  }
}

}  // namespace

void coreTransform4x4Inverse(int32_t* block) {
  W p[16];
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) p[k] = block[kCoefficientOfSlot[k]];
  coreInverseSlots(p);
  coreInverseStore(p, block);
}

void coreTransform4x4InverseWithDc(const int32_t* dc, int offset, const int32_t* values, int32_t* out) {
  W p[16];
  p[0] = *dc;
  for (int k = 1; k < 16; ++k) p[k] = values[offset + kCoefficientOfSlot[k]];
  coreInverseSlots(p);
  coreInverseStore(p, out);
}

void coreTransform4x4Forward(int32_t* block) {
  W p[16];
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) p[k] = block[kSampleOfSlot[k]];
  for (int k = 0; k < 4; ++k) hadamardStep<0>(p + k, p + k + 4, p + k + 8, p + k + 12);
  oddOddForward(p + 15, p + 13, p + 14, p + 12);
  oddForward(p + 10, p + 8, p + 11, p + 9);
  oddForward(p + 5, p + 4, p + 7, p + 6);
  hadamardStep<1>(p + 0, p + 1, p + 2, p + 3);
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) block[kCoefficientOfSlot[k]] = p[k];
}

namespace {

// The overlap filter works on four quads of the window: the corner samples
// of the upper-left block at window positions 5, 1, 4, 0, of the upper-right
// one at 6, 2, 7, 3, the lower-left one at 9, 13, 8, 12 and the lower-right
// one at 10, 14, 11, 15.

QZ_JXR_INLINE void rotateHalfInverse(W* a, W* b) {
  *a -= sar(*b + 1, 1);
  *b += sar(*a + 1, 1);
}

QZ_JXR_INLINE void rotateHalfForward(W* a, W* b) {
  *b -= sar(*a + 1, 1);
  *a += sar(*b + 1, 1);
}

// Inverse rotation of the lower-right quad (both directions odd).
QZ_JXR_INLINE void overlapOddOddInverse(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  d += a;
  c -= b;
  const W t1 = sar(d, 1), t2 = sar(c, 1);
  a -= t1;
  b += t2;
  a -= sar(b * 3 + 6, 3);
  b += sar(a * 3 + 2, 2);
  a -= sar(b * 3 + 4, 3);
  b -= t2;
  a += t1;
  c += b;
  d -= a;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

QZ_JXR_INLINE void overlapOddOddForward(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  d += a;
  c -= b;
  const W t1 = sar(d, 1), t2 = sar(c, 1);
  a -= t1;
  b += t2;
  a += sar(b * 3 + 4, 3);
  b -= sar(a * 3 + 2, 2);
  a += sar(b * 3 + 6, 3);
  b -= t2;
  a += t1;
  c += b;
  d -= a;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

// The closing butterfly of the inverse filter, with its rescaling step.
QZ_JXR_INLINE void overlapButterflyInverse(W* pa, W* pb, W* pc, W* pd) {
  W a = *pa, b = *pb, c = *pc, d = *pd;
  b -= c;
  a += sar(d * 3 + 4, 3);
  d -= sar(b, 1);
  c = sar(a - b, 1) - c;
  *pa = a - c;
  *pb = d + b;
  *pc = d;
  *pd = c;
}

QZ_JXR_INLINE void overlapButterflyForward(W* pa, W* pb, W* pc, W* pd) {
  W d = *pc, c = *pd;
  W a = *pa + c, b = *pb - d;
  d += sar(b, 1);
  c = sar(a - b, 1) - c;
  a -= sar(d * 3 + 4, 3);
  b += c;
  *pa = a, *pb = b, *pc = c, *pd = d;
}

}  // namespace

// The filters run on a local copy with constant indices so that the values
// stay in registers. Groups of four (upper-left, lower-left, upper-right,
// lower-right quad) share a position within their quads.
#define QZ_JXR_GROUPS(step)   \
  step(&v[5], &v[9], &v[6], &v[10]); \
  step(&v[1], &v[13], &v[2], &v[14]); \
  step(&v[4], &v[8], &v[7], &v[11]); \
  step(&v[0], &v[12], &v[3], &v[15])

namespace {

QZ_JXR_INLINE void overlapInverseValues(W* v) {
  QZ_JXR_GROUPS(hadamardStep<0>);
  overlapOddOddInverse(&v[10], &v[14], &v[11], &v[15]);
  rotateHalfInverse(&v[7], &v[3]);
  rotateHalfInverse(&v[6], &v[2]);
  rotateHalfInverse(&v[13], &v[12]);
  rotateHalfInverse(&v[9], &v[8]);
  scaleInverse(&v[5], &v[10]);
  scaleInverse(&v[1], &v[14]);
  scaleInverse(&v[4], &v[11]);
  scaleInverse(&v[0], &v[15]);
  QZ_JXR_GROUPS(overlapButterflyInverse);
}

QZ_JXR_INLINE void overlapForwardValues(W* v) {
  QZ_JXR_GROUPS(overlapButterflyForward);
  scaleForward(&v[5], &v[10]);
  scaleForward(&v[1], &v[14]);
  scaleForward(&v[4], &v[11]);
  scaleForward(&v[0], &v[15]);
  rotateHalfForward(&v[9], &v[8]);
  rotateHalfForward(&v[13], &v[12]);
  rotateHalfForward(&v[6], &v[2]);
  rotateHalfForward(&v[7], &v[3]);
  overlapOddOddForward(&v[10], &v[14], &v[11], &v[15]);
  QZ_JXR_GROUPS(hadamardStep<0>);
}

// Window position k lies in block kBlockOf[k] (0 upper-left, 1 upper-right,
// 2 lower-left, 3 lower-right) at raster position kIndexIn[k].
constexpr uint8_t kBlockOf[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
constexpr uint8_t kIndexIn[16] = {10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5};

// Gather, filter, scatter. The filter is a template argument so that each
// instance inlines it and keeps its moves unrolled, as the hot loops need.
template <void (*filter)(W*)>
void filterWindow(int32_t* const window[16]) {
  W v[16];
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) v[k] = *window[k];
  filter(v);
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) *window[k] = v[k];
}

template <void (*filter)(W*)>
void filterBlocks(int32_t* const blocks[4]) {
  W v[16];
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) v[k] = blocks[kBlockOf[k]][kIndexIn[k]];
  filter(v);
  QZ_UNROLL16 for (int k = 0; k < 16; ++k) blocks[kBlockOf[k]][kIndexIn[k]] = v[k];
}

}  // namespace

void overlapFilter4x4Inverse(int32_t* const window[16]) { filterWindow<overlapInverseValues>(window); }

void overlapFilter4x4Forward(int32_t* const window[16]) { filterWindow<overlapForwardValues>(window); }

#if defined(__GNUC__) && !defined(__clang__)
namespace {

// The four quads go through the same steps, so each step runs on all four
// at once: lane i of A, B, C, D holds the values that overlapInverseValues
// passes together in its i-th call of a group (A the upper-left quad, B the
// lower-left, C the upper-right, D the lower-right).
// Unsigned lanes wrap like W; the shifts go through the signed type.
typedef uint32_t Quad __attribute__((vector_size(16)));
typedef int32_t SignedQuad __attribute__((vector_size(16)));

QZ_JXR_INLINE Quad shiftDown(Quad v, int n) { return Quad(SignedQuad(v) >> n); }

QZ_JXR_INLINE void hadamardQuads(Quad& a, Quad& b, Quad& c, Quad& d) {
  const Quad s = a + d, t = b - c;
  const Quad m = shiftDown(s - t, 1);
  const Quad oldC = c;
  c = m - d;
  d = m - oldC;
  a = s - d;
  b = c + t;
}

QZ_JXR_INLINE void scaleQuads(Quad& p, Quad& q) {
  p += q;
  q = shiftDown(p, 1) - q;
  p += shiftDown(3 * q, 3);
  q -= shiftDown(p, 10);
  q += shiftDown(p, 7);
  q += shiftDown(3 * p, 4);
}

QZ_JXR_INLINE void butterflyQuads(Quad& a, Quad& b, Quad& c, Quad& d) {
  b -= c;
  a += shiftDown(d * 3 + 4, 3);
  d -= shiftDown(b, 1);
  c = shiftDown(a - b, 1) - c;
  const Quad outA = a - c, outB = d + b;
  a = outA;
  b = outB;
  const Quad oldC = c;
  c = d;
  d = oldC;
}

// rotateHalfInverse on two pairs of lanes: `first` lanes take the a role,
// their partners (lane ^ shift) the b role.
template <int kShift>
QZ_JXR_INLINE void rotateHalfLanes(Quad& v, const Quad& firstMask) {
  constexpr Quad kSwap = {0 ^ kShift, 1 ^ kShift, 2 ^ kShift, 3 ^ kShift};
  v -= shiftDown(__builtin_shuffle(v, kSwap) + 1, 1) & firstMask;
  v += shiftDown(__builtin_shuffle(v, kSwap) + 1, 1) & ~firstMask;
}

}  // namespace

void overlapFilter4x4InverseBlocks(int32_t* upperLeft, int32_t* upperRight, int32_t* lowerLeft, int32_t* lowerRight) {
  // Window positions 5 1 4 0 / 9 13 8 12 / 6 2 7 3 / 10 14 11 15 as samples
  // of their blocks (see kIndexIn).
  Quad a = Quad(SignedQuad{upperLeft[15], upperLeft[11], upperLeft[14], upperLeft[10]});
  Quad b = Quad(SignedQuad{lowerLeft[3], lowerLeft[7], lowerLeft[2], lowerLeft[6]});
  Quad c = Quad(SignedQuad{upperRight[12], upperRight[8], upperRight[13], upperRight[9]});
  Quad d = Quad(SignedQuad{lowerRight[0], lowerRight[4], lowerRight[1], lowerRight[5]});
  hadamardQuads(a, b, c, d);
  {
    W v10 = d[0], v14 = d[1], v11 = d[2], v15 = d[3];
    overlapOddOddInverse(&v10, &v14, &v11, &v15);
    d = Quad{v10, v14, v11, v15};
  }
  // (7, 3) and (6, 2) in C; (13, 12) and (9, 8) in B.
  rotateHalfLanes<1>(c, Quad{~0u, 0, ~0u, 0});
  rotateHalfLanes<2>(b, Quad{~0u, ~0u, 0, 0});
  scaleQuads(a, d);
  butterflyQuads(a, b, c, d);
  const SignedQuad sa = SignedQuad(a), sb = SignedQuad(b), sc = SignedQuad(c), sd = SignedQuad(d);
  upperLeft[15] = sa[0], upperLeft[11] = sa[1], upperLeft[14] = sa[2], upperLeft[10] = sa[3];
  lowerLeft[3] = sb[0], lowerLeft[7] = sb[1], lowerLeft[2] = sb[2], lowerLeft[6] = sb[3];
  upperRight[12] = sc[0], upperRight[8] = sc[1], upperRight[13] = sc[2], upperRight[9] = sc[3];
  lowerRight[0] = sd[0], lowerRight[4] = sd[1], lowerRight[1] = sd[2], lowerRight[5] = sd[3];
}
#else
void overlapFilter4x4InverseBlocks(int32_t* upperLeft, int32_t* upperRight, int32_t* lowerLeft, int32_t* lowerRight) {
  int32_t* const blocks[4] = {upperLeft, upperRight, lowerLeft, lowerRight};
  filterBlocks<overlapInverseValues>(blocks);
}
#endif

void overlapFilter4x4ForwardBlocks(int32_t* upperLeft, int32_t* upperRight, int32_t* lowerLeft, int32_t* lowerRight) {
  int32_t* const blocks[4] = {upperLeft, upperRight, lowerLeft, lowerRight};
  filterBlocks<overlapForwardValues>(blocks);
}

#undef QZ_JXR_GROUPS
#undef QZ_UNROLL16
#undef QZ_JXR_INLINE

}  // namespace qz
