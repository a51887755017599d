#pragma once
// Integer lifting steps of the JPEG XR transforms. Every routine works in
// place on signed 32-bit values with arithmetic shifts; each forward form is
// undone exactly by its inverse form.
// FIXME: the 4x4 core transform and the 4x4 overlap filter built from these
// steps come with the decoder's reconstruction and the encoder's pipeline.

#include <cstdint>

namespace qz {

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

}  // namespace qz
