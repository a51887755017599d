#pragma once
// Integer lifting steps of the JPEG XR transforms. Every routine works in
// place on signed 32-bit values with arithmetic shifts, wrapping where a sum
// or product would not fit (damaged input); each forward form is undone
// exactly by its inverse form.
//
// Blocks of 16 values are in raster order (4 x row + column). For
// coefficients the row is the vertical frequency and the column the
// horizontal one; for samples they are the pixel's row and column.

#include <cstdint>

namespace qz {

/// Sum and difference modulo 2^32, for the predictions beside these steps.
inline int32_t wrappedSum(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrappedDifference(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

void liftPairInverse(int32_t* x, int32_t* y);
void liftPairForward(int32_t* x, int32_t* y);
/// Self-inverse 2x2 Hadamard step on four values.
void hadamard2x2(int32_t* a, int32_t* b, int32_t* c, int32_t* d);
void overlapScaleInverse(int32_t* p, int32_t* q);
void overlapScaleForward(int32_t* p, int32_t* q);
void overlapRotateInverse(int32_t* p, int32_t* q);
void overlapRotateForward(int32_t* p, int32_t* q);
/// Overlap filter of four values along an image or tile edge.
void overlapEdge4Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* x);
void overlapEdge4Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* x);
void overlap2x2Inverse(int32_t* p, int32_t* q, int32_t* r, int32_t* s);
void overlap2x2Forward(int32_t* p, int32_t* q, int32_t* r, int32_t* s);
void swapValues(int32_t* p, int32_t* q);
/// Overlap filter across the corner of four 4x4 blocks: the 16 values of
/// the 4x4 window centred on the corner, in raster order of the window
/// (rows 0-1 from the upper blocks, columns 0-1 from the left ones). The
/// second level filters the DC values of four macroblocks' corner blocks
/// with the same routine.
void overlapFilter4x4Inverse(int32_t* const window[16]);
/// Undone exactly by overlapFilter4x4Inverse.
void overlapFilter4x4Forward(int32_t* const window[16]);
/// The same filters on four whole 4x4 blocks of samples in raster order
/// (the window is their inner corner).
void overlapFilter4x4InverseBlocks(int32_t* upperLeft, int32_t* upperRight, int32_t* lowerLeft, int32_t* lowerRight);
void overlapFilter4x4ForwardBlocks(int32_t* upperLeft, int32_t* upperRight, int32_t* lowerLeft, int32_t* lowerRight);
/// hadamard2x2 rounding its halving upwards; also its own inverse.
void hadamard2x2Rounded(int32_t* a, int32_t* b, int32_t* c, int32_t* d);

/// Inverse 4x4 core transform: 16 coefficients in, 16 samples out, in place.
void coreTransform4x4Inverse(int32_t* block);
/// The same with the DC taken from `dc` and the 15 other coefficients from
/// values[offset + 1 ... offset + 15]; the samples go to `out`.
void coreTransform4x4InverseWithDc(const int32_t* dc, int offset, const int32_t* values, int32_t* out);
/// Forward 4x4 core transform: 16 samples in, 16 coefficients out, in place.
/// Undone exactly by coreTransform4x4Inverse.
void coreTransform4x4Forward(int32_t* block);

}  // namespace qz
