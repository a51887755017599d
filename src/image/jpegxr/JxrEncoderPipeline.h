#pragma once
// The per-sample and per-macroblock steps of the JPEG XR encoder's row
// pipeline that the standard leaves to an encoder: edge padding of fetched
// macroblocks, sample offset and scaling, forward colour conversion, chroma
// downsampling, the quantiser's rounding and the prediction-mode choices.
// The row pipeline strings them together with the forward transforms.

#include <cstdint>
#include <vector>

namespace qz {

/// Value subtracted from every fetched sample for an OUTPUT_BITDEPTH; 0
/// for RGBE (external colour format 8) and for depths without an offset.
int32_t jxrSampleOffset(uint32_t bitDepth, uint32_t externalColorFormat);

/// Pads a fetched macroblock of 16 x 16 pixels (`valuesPerPixel` values
/// each, raster order) whose first `validColumns` columns and `validRows`
/// rows lie inside the image: columns to the right repeat the last valid
/// column, rows below repeat the last valid row (their right part included).
void jxrPadMacroblock(int32_t* samples, uint32_t valuesPerPixel, uint32_t validColumns, uint32_t validRows);

/// (s - offset) << shift for `count` values.
void jxrOffsetSamples(int32_t* samples, uint32_t count, int32_t offset, uint32_t shift);

/// Forward colour conversion of one sample: R, G, B in; Y, U, V out.
void jxrRgbToYuv(int32_t* c0, int32_t* c1, int32_t* c2);
/// Forward conversion of C, M, Y, K into the four YUVK components.
void jxrCmykToYuvk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3);

/// The 1-4-6-4-1 halving filter over a line of `n` samples (n even, at
/// least 4) into n / 2, mirrored at both ends: x[-1] = x[1], x[-2] = x[2],
/// x[n] = x[n - 2].
void jxrDownsampleLine(const int32_t* line, uint32_t n, int32_t* out);

/// The encoder's rounding: DC to the nearest step, lowpass and highpass a
/// little toward zero. `step` must be at least 1.
int32_t jxrQuantizeDc(int32_t x, int32_t step);
int32_t jxrQuantizeAc(int32_t x, int32_t step);

/// 16 x 16 raster samples into sixteen 4 x 4 blocks of 16 values, blocks in
/// raster order.
void jxrToBlockOrder(const int32_t* raster, int32_t* blocks);

/// Both stages of the forward core transform of one full-resolution
/// (16-block) component of a macroblock, without overlap filtering: each
/// 4 x 4 block of `blocks` (block order) is transformed; the record gets the
/// macroblock's DC coefficient in [0], its 15 lowpass coefficients in
/// [1, 15] and each block's 15 highpass coefficients in [16 + 15 k, 30 + 15 k].
/// Components other than the first (`firstComponent` false) have their block
/// DC values halved (rounded down) before the second stage when `scaled`.
void jxrForwardMacroblock(const int32_t* blocks, int32_t* record, bool firstComponent, bool scaled);
/// Quantises a record from jxrForwardMacroblock with the three steps (each
/// at least 1).
void jxrQuantizeMacroblock(int32_t* record, int32_t dcStep, int32_t lowpassStep, int32_t highpassStep);

enum JxrPredictionMode : int { kJxrPredictLeft = 0, kJxrPredictTop = 1, kJxrPredictNone = 2, kJxrPredictBoth = 3 };

/// DC prediction mode from the differences of the top-left, top and left
/// DC values (already weighted and summed over the components).
int jxrDcPredictionMode(int64_t topDifference, int64_t leftDifference);
/// Highpass prediction mode from the first-row (R) and first-column (C)
/// lowpass magnitudes: left when 4R < C, top when 4C < R, else none.
int jxrHighpassPredictionMode(int64_t rowMagnitude, int64_t columnMagnitude);

/// The coded block pattern of a full-resolution component's record: bit i
/// is set when block order[i] (blocks taken in the coding order 0, 1, 4, 5,
/// 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15) has a highpass coefficient whose
/// magnitude shifted right by `modelBits` is not 0. `nonZero` (may be null)
/// receives the number of such coefficients.
uint32_t jxrBlockPattern(const int32_t* record, uint32_t modelBits, int32_t* nonZero);

/// Quantised, unpredicted DC and lowpass values of the macroblocks around
/// one being predicted, per full-resolution component: [0] DC, [1..15]
/// lowpass. Null for a neighbour outside the tile.
struct JxrDcNeighbours {
  const int32_t* left;
  const int32_t* top;
  const int32_t* topLeft;
};

/// DC and lowpass prediction of the full-resolution components of one
/// macroblock (YONLY, YUV444, YUVK, NCOMPONENT planes): chooses the DC mode
/// from the neighbours' DC values (components 0 to 2 weighted for formats
/// with chroma), subtracts the DC prediction and, when the lowpass mode
/// follows, the neighbour's first row or column of lowpass values. Records
/// are modified in place; answers the DC mode.
int jxrPredictDcLowpass(int32_t* const* records, const JxrDcNeighbours* neighbours, uint32_t components,
                        bool chromaFormat, bool sameLowpassIndex[2]);

class JxrImage;
struct JxrEncoderLayout;

/// Highpass prediction inside one full-resolution component of a
/// macroblock (record layout of jxrForwardMacroblock): from the left block,
/// coefficients 4, 8 and 12 lose the left neighbour's; from the block above,
/// coefficients 1, 2 and 3 lose the upper neighbour's. Blocks on the
/// macroblock's left column (top row) are not predicted.
void jxrPredictHighpass(int32_t* record, int mode);

/// One component of a macroblock ready for coding: quantised and predicted
/// values in the record layout, and its coded block pattern.
struct JxrCodedComponent {
  int32_t values[256];
  uint32_t pattern;            ///< Coded block pattern, coding order.
  uint32_t patternDifference;  ///< What MB_CBPHP codes for it.
};

/// A macroblock ready for coding.
struct JxrCodedMacroblock {
  int dcMode;
  int highpassMode;
  uint32_t highpassModelBits[2];  ///< Luma, chroma; in force for this macroblock.
  std::vector<JxrCodedComponent> components;
};

/// The encoder's row pipeline for planes of full-resolution components
/// (YONLY, YUV444, YUVK, NCOMPONENT) without overlap filtering, tile by tile:
/// fetches each macroblock row through the source callback, pads, offsets
/// and converts it, transforms, quantises and predicts it, and moves each
/// plane's highpass model bits and pattern prediction as the decoder will.
/// With an alpha plane the source delivers alpha as the last value of each
/// pixel, and the alpha plane (one component, the image's first quantisers)
/// is processed from the same fetch.
class JxrFullResolutionRows {
 public:
  /// `alpha` is the alpha plane's state (YONLY), or null. Latches -5 in
  /// `image` for settings it does not handle.
  JxrFullResolutionRows(JxrImage& image, const JxrEncoderLayout& layout, JxrImage* alpha = nullptr);
  /// Row `row` (0, 1, ... in order), one entry per macroblock column;
  /// `alphaOut` receives the alpha plane's row when there is one.
  /// 0 or the latched error.
  int32_t encodeRow(uint32_t row, std::vector<JxrCodedMacroblock>* out,
                    std::vector<JxrCodedMacroblock>* alphaOut = nullptr);
  /// Row `rowInTile` of tile (`tileColumn`, `tileRow`), one entry per
  /// macroblock column of the tile. Tiles are coded one after another, each
  /// from its first row; prediction never reaches outside the tile, and the
  /// adaptive state restarts at its first macroblock.
  int32_t encodeTileRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile, std::vector<JxrCodedMacroblock>* out,
                        std::vector<JxrCodedMacroblock>* alphaOut = nullptr);

 private:
  /// One plane's share of the pipeline.
  struct Plane {
    JxrImage* state = nullptr;
    uint32_t components = 0;
    uint32_t firstValue = 0;  ///< Its first value within a fetched pixel.
    bool rgb = false;         ///< RGB source converted to YUV444.
    bool cmyk = false;        ///< CMYK source converted to YUVK.
    bool chroma = false;      ///< Components 1 and 2 weigh in the DC mode.
    int32_t steps[16][3] = {};
    std::vector<int32_t> previous, current;                ///< Unpredicted DC and lowpass, 16 per component and column.
    std::vector<int32_t> previousPatterns, currentPatterns;  ///< Per component and column.
  };

  void setUpPlane(Plane& plane, JxrImage& state, const JxrEncoderLayout& layout, uint32_t components,
                  uint32_t firstValue, bool alphaPlane);
  /// Macroblock (col, row) of the image; (firstCol, firstRow) is its tile's first.
  int32_t encodePlaneMacroblock(Plane& plane, uint32_t row, uint32_t col, uint32_t firstRow, uint32_t firstCol,
                                int32_t* samples, JxrCodedMacroblock* mb);

  JxrImage& image_;
  uint32_t width_, height_, columns_;
  uint32_t valuesPerPixel_;
  int32_t offset_;
  uint32_t shift_;
  bool cmykOffsets_ = false;  ///< C, M, Y less half the offset, K plus half.
  std::vector<uint32_t> columnStarts_, columnWidths_, rowStarts_, rowHeights_;
  Plane imagePlane_;
  Plane alphaPlane_;
  bool hasAlpha_ = false;
};

}  // namespace qz
