#pragma once
// The per-sample and per-macroblock steps of the JPEG XR encoder's row
// pipeline that the standard leaves to an encoder: edge padding of fetched
// macroblocks, sample offset and scaling, forward colour conversion, chroma
// downsampling, the quantiser's rounding and the prediction-mode choices.
// The row pipeline strings them together with the forward transforms.

#include <cstdint>
#include <vector>

namespace qz {

/// How a component's samples sit in a macroblock.
enum class JxrComponentKind : uint8_t {
  Full,       ///< 16 x 16 samples, 16 blocks.
  Chroma422,  ///< 8 wide, 16 high: 8 blocks.
  Chroma420,  ///< 8 x 8: 4 blocks.
};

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
void rgbToYuv(int32_t* c0, int32_t* c1, int32_t* c2);
/// Forward conversion of C, M, Y, K into the four YUVK components.
void cmykToYuvk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3);

/// The 1-4-6-4-1 halving filter over a line of `n` samples (n even, at
/// least 4) into n / 2, mirrored at both ends: x[-1] = x[1], x[-2] = x[2],
/// x[n] = x[n - 2].
void downsampleChromaHorizontally(const int32_t* line, uint32_t n, int32_t* out);

/// The encoder's rounding: DC to the nearest step, lowpass and highpass a
/// little toward zero. `step` must be at least 1.
int32_t jxrQuantizeDc(int32_t x, int32_t step);
int32_t jxrQuantizeAc(int32_t x, int32_t step);

/// 16 x 16 raster samples into sixteen 4 x 4 blocks of 16 values, blocks in
/// raster order.
void toBlockOrder(const int32_t* raster, int32_t* blocks);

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

/// The coded block pattern of a component's record: bit i is set when
/// block order[i] has a highpass coefficient whose magnitude shifted right by
/// `modelBits` is not 0. Full-resolution blocks are taken in the coding
/// order 0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, subsampled
/// chroma blocks in raster order. `nonZero` (may be null) receives the number
/// of such coefficients.
uint32_t jxrBlockPattern(const int32_t* record, uint32_t modelBits, int32_t* nonZero,
                         JxrComponentKind kind = JxrComponentKind::Full);

/// Quantised, unpredicted DC and lowpass values of the macroblocks around
/// one being predicted, per full-resolution component: [0] DC, [1..15]
/// lowpass. Null for a neighbour outside the tile.
struct JxrDcNeighbours {
  const int32_t* left;
  const int32_t* top;
  const int32_t* topLeft;
};

/// DC and lowpass prediction of one macroblock of a plane of internal
/// format `internalFormat`: chooses the DC mode from the neighbours' DC
/// values (component 0 weighted by 8, 4 or 2 and components 1 and 2 added
/// for YUV420, YUV422 and the other formats with chroma), subtracts the DC
/// prediction (subsampled chroma rounds the average of both up) and, when
/// the lowpass mode follows, the neighbour's lowpass values: the first row
/// (1, 2, 3) from the top or the first column (4, 8, 12) from the left;
/// YUV420 chroma value 1 from the top and 2 from the left; YUV422 chroma
/// value 1 from the top neighbour's 5 and values 2, 4, 6 from the left.
/// Records are modified in place; answers the DC mode.
int jxrPredictDcLowpass(int32_t* const* records, const JxrDcNeighbours* neighbours, uint32_t internalFormat,
                        uint32_t components, const bool sameLowpassIndex[2]);

class JxrImage;
struct JxrEncoderLayout;

/// A macroblock's lowpass (highpass) quantiser set, (column, row) within
/// tile (tileColumn, tileRow): from the tile's index map when the band is
/// not frame-uniform, else (or without a map) 0.
uint32_t lowpassQpIndexOf(const JxrImage& image, const JxrEncoderLayout& layout, uint32_t tileColumn,
                          uint32_t tileRow, uint32_t column, uint32_t row);
uint32_t highpassQpIndexOf(const JxrImage& image, const JxrEncoderLayout& layout, uint32_t tileColumn,
                           uint32_t tileRow, uint32_t column, uint32_t row);

/// Highpass prediction inside one full-resolution component of a
/// macroblock (record layout of jxrForwardMacroblock): from the left block,
/// coefficients 4, 8 and 12 lose the left neighbour's; from the block above,
/// coefficients 1, 2 and 3 lose the upper neighbour's. Blocks on the
/// macroblock's left column (top row) are not predicted.
/// Subsampled chroma does the same over its 2 x 2 or 2 x 4 blocks.
void jxrPredictHighpass(int32_t* record, int mode, JxrComponentKind kind = JxrComponentKind::Full);

/// One component of a macroblock ready for coding: quantised and predicted
/// values in one layout for every kind of component: [0] the DC, [1, 15]
/// the lowpass values (the first 7 for YUV422 chroma, the first 3 for
/// YUV420 chroma, in the order the second stage leaves them), and block k's
/// 15 highpass values at [16 + 15 k, 30 + 15 k], blocks in raster order of
/// the component (4 x 4 blocks; 2 wide and 4 high for YUV422 chroma; 2 x 2
/// for YUV420 chroma).
struct JxrCodedComponent {
  int32_t values[256];
  uint32_t pattern;            ///< Coded block pattern: coding order (16 blocks), raster order (8 or 4).
  uint32_t patternDifference;  ///< What MB_CBPHP codes for it.
};

/// A macroblock ready for coding.
struct JxrCodedMacroblock {
  int dcMode;
  int highpassMode;
  uint32_t highpassModelBits[2];  ///< Luma, chroma; in force for this macroblock.
  std::vector<JxrCodedComponent> components;
};

/// Forward second stage of the block DC values of subsampled chroma (block
/// raster order in, DC then lowpass values out): with `scaled` halved
/// (rounded down) first; YUV420 swaps values 1 and 2 and takes the 2 x 2
/// Hadamard step; YUV422 does so on each half of four (values 1, 2 and 5, 6
/// swapped) and lifts the two half DCs into DC and value 4.
void jxrForwardChroma420Dc(int32_t dc[4], bool scaled);
void jxrForwardChroma422Dc(int32_t dc[8], bool scaled);

/// Forward overlap filtering of a whole region whose borders are image (or
/// hard tile) edges: `values` is `width` x `height` with row stride `stride`.
/// `period` 4: the 4 x 4 filter around every inner corner of 4 x 4 blocks,
/// the four-value filter across block edges on the two outer lines and on
/// the 2 x 2 samples of each region corner (samples at the first stage; the
/// DC grid of full-resolution components, corners every 4 values, at the
/// second). `period` 2: the 2 x 2 filter around inner corners and the
/// two-value rotation on the outer lines, corners untouched (the DC grid of
/// subsampled chroma). Sizes are multiples of the period.
void jxrOverlapForwardRegion(int32_t* values, uint32_t stride, uint32_t width, uint32_t height, uint32_t period);

/// The encoder's row pipeline, tile by tile: fetches macroblock rows
/// through the source callback, pads, offsets and converts them (RGB to
/// YUV444, YUV422 or YUV420 with chroma halving, CMYK to YUVK), runs both
/// forward transform stages with the overlap filters of OVERLAP_MODE (tile
/// edges count as image edges with hard tiling), quantises, predicts, and
/// moves each plane's highpass model bits and pattern prediction as the
/// decoder will. With an alpha plane the source delivers alpha as the last
/// value of each pixel, and the alpha plane (one component, the image's
/// first quantisers) is processed from the same fetch.
///
/// Memory: each component keeps four macroblock rows of the tile's width at
/// each stage (samples, block DC values, highpass values), the tile widened
/// by one macroblock each way when the overlap filters cross tile edges. A
/// tile started again (a later packet of the frequency order) or a tile row
/// starting inside the image recomputes from the row above rather than
/// keeping rows for it.
class JxrEncoderRows {
 public:
  /// `alpha` is the alpha plane's state (YONLY), or null. Latches -5 in
  /// `image` for settings it does not handle.
  JxrEncoderRows(JxrImage& image, const JxrEncoderLayout& layout, JxrImage* alpha = nullptr);
  ~JxrEncoderRows();
  JxrEncoderRows(const JxrEncoderRows&) = delete;
  JxrEncoderRows& operator=(const JxrEncoderRows&) = delete;
  /// Row `row` (0, 1, ... in order), one entry per macroblock column;
  /// `alphaOut` receives the alpha plane's row when there is one.
  /// 0 or the latched error.
  int32_t encodeRow(uint32_t row, std::vector<JxrCodedMacroblock>* out,
                    std::vector<JxrCodedMacroblock>* alphaOut = nullptr);
  /// Row `rowInTile` of tile (`tileColumn`, `tileRow`), one entry per
  /// macroblock column of the tile. Tiles are coded one after another, each
  /// from its first row (a packet may start a tile again); prediction never
  /// reaches outside the tile, and the adaptive state restarts at its first
  /// macroblock.
  int32_t processMacroblockRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile,
                               std::vector<JxrCodedMacroblock>* out,
                               std::vector<JxrCodedMacroblock>* alphaOut = nullptr);

 private:
  struct Transform;

  /// One plane's share of the prediction.
  struct Plane {
    JxrImage* state = nullptr;
    uint32_t components = 0;
    uint32_t internal = 0;                   ///< Its internal colour format.
    std::vector<int32_t> previous, current;  ///< Unpredicted DC and lowpass, 16 per component and column.
    std::vector<int32_t> previousPatterns, currentPatterns;  ///< Per component and column.
  };

  void setUp(const JxrEncoderLayout& layout, JxrImage* alpha);
  void setUpPlane(Plane& plane, JxrImage& state, uint32_t components, uint32_t internal);
  /// Predicts macroblock (col, row) of the image whose quantised values
  /// `mb` holds; (firstCol, firstRow) is its tile's first macroblock.
  int32_t predictMacroblock(Plane& plane, uint32_t row, uint32_t col, uint32_t firstRow, uint32_t firstCol,
                            JxrCodedMacroblock* mb);

  JxrImage& image_;
  const JxrEncoderLayout& layout_;
  std::vector<uint32_t> columnStarts_, columnWidths_, rowStarts_, rowHeights_;
  Plane imagePlane_;
  Plane alphaPlane_;
  bool hasAlpha_ = false;
  Transform* transform_ = nullptr;
  // The tile and row the transform last delivered, to know when to restart it.
  uint32_t lastTileColumn_ = ~0u, lastTileRow_ = ~0u, lastRow_ = ~0u;
};

}  // namespace qz
