#pragma once
// Reconstruction of decoded JPEG XR macroblocks: DC and lowpass prediction
// in the decoder's direction, dequantisation, both stages of the inverse
// core transform, the inverse colour transforms and the formatting of
// samples into the callback buffer.

#include <cstdint>

#include "image/jpegxr/internal/JxrOutput.h"

namespace qz {

/// Restored DC and lowpass values of the neighbours of a macroblock, per
/// component ([0] DC, [1, 15] lowpass; the predictor values are 0, 1, 2, 3,
/// 4, 8 and 12). Null outside the tile.
struct JxrPredictorNeighbours {
  const int32_t* left;
  const int32_t* top;
  const int32_t* topLeft;
};

enum : int32_t { kJxrDcFromLeft = 0, kJxrDcFromTop = 1, kJxrDcNone = 2, kJxrDcFromBoth = 3 };

/// DC mode of a macroblock from its neighbours' restored DC values: none
/// without neighbours, the only neighbour at a tile edge, else from the
/// gradients around the top-left corner (component 0 weighted by 8, 4 or 2
/// for YUV420, YUV422 and the other formats with chroma, plus components 1
/// and 2; YONLY and NCOMPONENT use component 0 alone).
int32_t jxrDcMode(const JxrPredictorNeighbours* nb, uint32_t internalFormat, uint32_t components);

/// Adds the DC and lowpass predictions to decoded values of full-resolution
/// components (records in the record layout); the lowpass follows a
/// one-sided DC mode when that neighbour's lowpass quantiser index is the
/// same (`sameLeft`, `sameTop`). Subsampled chroma (components 1 and 2 of
/// YUV420 and YUV422) takes the DC alone, the average rounded up. Answers
/// the DC mode.
int32_t jxrRestoreDcLowpass(int32_t* const* records, const JxrPredictorNeighbours* nb, uint32_t internalFormat,
                            uint32_t components, bool sameLeft, bool sameTop);

/// The lowpass prediction of subsampled chroma (components 1 and 2 of
/// YUV420 and YUV422; nothing for other formats) for the DC mode that
/// jxrRestoreDcLowpass answered: from the left value 2 (YUV420) or 2, 4, 6
/// (YUV422), from the top value 1 from the upper neighbour's 1 (YUV420) or
/// 5 (YUV422).
void jxrRestoreChromaLowpass(int32_t* const* records, const JxrPredictorNeighbours* nb, uint32_t internalFormat,
                             int32_t mode, bool sameLeft, bool sameTop);

/// Multiplies DC, lowpass and highpass values of a full-resolution record
/// by their quantiser steps (saturating).
void jxrDequantizeMacroblock(int32_t* record, int32_t dcStep, int32_t lowpassStep, int32_t highpassStep);

/// Both inverse stages of a full-resolution component's record into 16 x 16
/// raster samples, without overlap filtering. `scaled` doubles the block DC
/// values of components other than the first.
void jxrInverseMacroblock(const int32_t* record, int32_t* raster, bool firstComponent, bool scaled);

/// Inverse colour transforms: Y, U, V into R, G, B; the four YUVK values
/// into C, M, Y, K.
/// Inline: it runs per pixel, and a loop over a macroblock vectorises.
inline void jxrYuvToRgb(int32_t* c0, int32_t* c1, int32_t* c2) {
  // Modulo 2^32 like the transforms; halving is an arithmetic shift.
  const uint32_t y = uint32_t(*c0), u = uint32_t(*c1), v = uint32_t(*c2);
  const uint32_t t = 0u - u;
  const uint32_t g = y - uint32_t(int32_t(t) >> 1);
  const uint32_t r = t + g + uint32_t(int32_t(0u - v) >> 1);
  *c0 = int32_t(r);
  *c1 = int32_t(g);
  *c2 = int32_t(v + r);
}
void jxrYuvkToCmyk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3);

/// Formats one macroblock of reconstructed planes into the interleaved
/// callback layout: pixel p takes slots stride * p + first ... for its
/// `components` values. `planes` are 16 x 16 raster samples per component,
/// already colour-converted. `cmyk` applies the halved offsets of YUVK planes
/// written as CMYK. Answers 0, or -5 for a depth without integer formatting.
int32_t jxrFormatMacroblock(int32_t* const* planes, uint32_t components, const JxrFormatParams& params, bool cmyk,
                            int32_t* out, uint32_t stride, uint32_t first);

/// A chroma sample window around one macroblock's subsampled chroma: the
/// `wide` x `high` samples at (x0, y0) of a chroma plane of `width` x
/// `height` (row stride `stride`) with a one-sample border, (wide + 2) x
/// (high + 2) values. Samples beyond the plane repeat its edge sample.
void jxrChromaWindow(const int32_t* plane, uint32_t stride, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                     uint32_t wide, uint32_t high, int32_t* window);

/// Upsamples a YUV420 macroblock's chroma window (10 x 10 from
/// jxrChromaWindow) to 16 x 16: vertically with `centringY`, then
/// horizontally with `centringX`, each line through interpolateChromaLine.
void upsampleChroma420(const int32_t window[100], uint32_t centringX, uint32_t centringY, int32_t out[256]);
/// The same for YUV422 (a 10 x 18 window), horizontally only.
void upsampleChroma422(const int32_t window[180], uint32_t centringX, int32_t out[256]);

/// Gathers one macroblock's planes into the callback buffer. Interleaved
/// (`planar` false): pixel p's `components` values at slots n * p ..., then
/// the alpha sample when `alpha` is given, n being the components plus one
/// with alpha. Planar: component c at 256 c ..., `chromaSlots` (256, 128 or
/// 64) of them for components 1 and 2, then the alpha plane's 256.
void jxrGatherMacroblock(int32_t* const* planes, uint32_t components, const int32_t* alpha, bool planar,
                         uint32_t chromaSlots, int32_t* out);

}  // namespace qz
