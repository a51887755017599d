/*
 * Provides the reversible integer steps from which the transforms and overlap filters are built. A
 * lifting step changes one value by an amount computed from values it leaves alone, so the
 * opposite routine can recompute that same amount, rounding included, and take it off. This makes
 * the statement order and the rounding constants binding: a change in one direction needs its
 * mirror image in the other.
 */
#include "image/jpegxr/JxrTransforms.h"

namespace qz {

void liftPairInverse(int32_t* x, int32_t* y) {
  *x -= (*y + 1) >> 1;
  *y += *x;
}

// With x = 5 and y = 8 this gives y = 3 and x = 7; liftPairInverse then takes 2 from 7 and adds 5
// to 3, which restores 5 and 8.
void liftPairForward(int32_t* x, int32_t* y) {
  *y -= *x;
  *x += (*y + 1) >> 1;
}

// The values 5, 3, 2, 1 become 6, 2, 1, 0, and a second call brings 5, 3, 2, 1 back.
void hadamard2x2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  const int32_t s = *a + *d, t = *b - *c;
  const int32_t m = (s - t) >> 1;
  // Kept because c is overwritten before d is computed from its old value.
  const int32_t oldC = *c;
  *c = m - *d;
  *d = m - oldC;
  *a = s - *d;
  *b = *c + t;
}

void overlapScaleInverse(int32_t* p, int32_t* q) {
  *p += *q;
  *q = (*p >> 1) - *q;
  *p += (3 * *q) >> 3;
  *q -= *p >> 10;
  *q += *p >> 7;
  *q += (3 * *p) >> 4;
}

void overlapScaleForward(int32_t* p, int32_t* q) {
  *q -= (3 * *p) >> 4;
  *q -= *p >> 7;
  *q += *p >> 10;
  *p -= (3 * *q) >> 3;
  *q = (*p >> 1) - *q;
  *p -= *q;
}

void overlapRotateInverse(int32_t* p, int32_t* q) {
  *q += (*p + 2) >> 2;
  *p += (*q + 1) >> 1;
  *p += *q >> 5;
  *p += *q >> 9;
  *p += *q >> 13;
  *q += (*p + 2) >> 2;
}

void overlapRotateForward(int32_t* p, int32_t* q) {
  *q -= (*p + 2) >> 2;
  *p -= *q >> 13;
  *p -= *q >> 9;
  *p -= *q >> 5;
  *p -= (*q + 1) >> 1;
  *q -= (*p + 2) >> 2;
}

namespace {

// The butterfly frame around the edge rotation; `frameOut` undoes `frameIn`.
void frameIn(int32_t* p, int32_t* q, int32_t* r, int32_t* x) {
  *p += *x;
  *q += *r;
  *x -= (*p + 1) >> 1;
  *r -= (*q + 1) >> 1;
}

void frameOut(int32_t* p, int32_t* q, int32_t* r, int32_t* x) {
  *x += (*p + 1) >> 1;
  *r += (*q + 1) >> 1;
  *p -= *x;
  *q -= *r;
}

}  // namespace

void overlapEdge4Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* x) {
  frameIn(p, q, r, x);
  overlapRotateInverse(p, q);
  frameOut(p, q, r, x);
}

// The frame is the same in both directions; exchanging just the rotation in the middle is enough
// to invert the whole filter.
void overlapEdge4Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* x) {
  frameIn(p, q, r, x);
  overlapRotateForward(p, q);
  frameOut(p, q, r, x);
}

void overlap2x2Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* s) {
  *p += *s;
  *q += *r;
  *s -= (*p + 1) >> 1;
  *r -= (*q + 1) >> 1;
  overlapScaleInverse(p, s);
  overlapScaleInverse(q, r);
  *p += (3 * *s + 4) >> 3;
  *q += (3 * *r + 4) >> 3;
  *s -= *p >> 1;
  *r -= *q >> 1;
  *p += *s;
  *q += *r;
  *s = -*s;
  *r = -*r;
  *r -= (*s + 1) >> 1;
  *s += (*r + 1) >> 1;
  *s += (*p + 1) >> 1;
  *r += (*q + 1) >> 1;
  *p -= *s;
  *q -= *r;
}

void overlap2x2Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* s) {
  *p += *s;
  *q += *r;
  *s -= (*p + 1) >> 1;
  *r -= (*q + 1) >> 1;
  *s -= (*r + 1) >> 1;
  *r += (*s + 1) >> 1;
  *s = -*s;
  *r = -*r;
  *p -= *s;
  *q -= *r;
  *s += *p >> 1;
  *r += *q >> 1;
  *p -= (3 * *s + 4) >> 3;
  *q -= (3 * *r + 4) >> 3;
  overlapScaleForward(p, s);
  overlapScaleForward(q, r);
  *s += (*p + 1) >> 1;
  *r += (*q + 1) >> 1;
  *p -= *s;
  *q -= *r;
}

void swapValues(int32_t* p, int32_t* q) {
  const int32_t t = *p;
  *p = *q;
  *q = t;
}

}  // namespace qz
