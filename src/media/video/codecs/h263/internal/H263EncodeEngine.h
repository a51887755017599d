#pragma once
// The H.263 encoding engine behind H263Encoder: the coding tools (forward
// transform, quantisation with local reconstruction, the writing of headers,
// vectors and coefficients), the rate control, and the picture loop with its
// motion estimation, mode decisions and intra refresh. Every picture it
// writes decodes with H263DecodeEngine to the engine's own reconstruction.

#include <cstdint>
#include <random>

#include "media/video/codecs/h263/internal/H263Engine.h"

namespace qz::media {

// ---- code tables of the writer

struct H263VlcCodeTable {
  struct Entry {
    int16_t value;
    int32_t code;
    int16_t length;  // 0: the value has no code
  };
  int16_t firstValue = 0;
  int16_t count = 0;
  Entry* entries = nullptr;

  /// The value's code; outside the table or without a code: error 13, nothing written.
  static void write(int32_t value, const H263VlcCodeTable& table, H263BitBuffer& buffer) {
    const uint32_t i = uint32_t(value - table.firstValue);
    if (i >= uint32_t(table.count) || table.entries[i].length == 0) {
      buffer.error = H263BitBuffer::kOutsideTable;
      return;
    }
    buffer.writeBits(uint32_t(table.entries[i].code), table.entries[i].length);
  }
};

/// MCBPC of I and of P pictures, CBPY, MVD (values -32 ... 32 half samples,
/// +32 without a code) and TCOEF (index 0 ... 101, 102 the escape; no sign).
struct H263EncoderCodeTables {
  H263VlcCodeTable mcbpcIntra, mcbpcInter, cbpy, mvd, tcoef;
};
/// Built on the first reference; null when memory ran out.
const H263EncoderCodeTables* acquireEncoderCodeTables();
void releaseEncoderCodeTables();

/// The process-wide table of forward quantisation, counted by its users:
/// entry q x 4096 + v + 2048 is the dead-zone level of coefficient v at quantiser q.
struct H263QuantTable {
  static void acquire();
  static void release();
  /// Null while no user holds it.
  static const int16_t* table();
};

/// TCOEF index + 1 (0: no code) by (run x 12 + |level|) and, for the last
/// coefficient, by (run x 3 + |level|).
struct H263CoefficientIndex {
  uint8_t notLast[27 * 12 + 13];
  uint8_t last[41 * 3 + 4];
};
void buildCoefficientIndex(const H263Tables& tables, H263CoefficientIndex& index);

// ---- rate control

class H263RateControl {
 public:
  void configure(uint32_t budget, int32_t macroblockCount, int32_t quality, int64_t intraQuantiserRule);
  void startPicture(const H263BitBuffer* writer, bool inter);
  /// May raise mode 0 to 1 (INTER+Q) and 3 to 4 (INTRA+Q) with a quantiser change.
  void beforeMacroblock(int32_t& mode);
  void revertQuantiserChange() { currentQuantiser_ -= lastChange_; }
  void afterMacroblock() {
    done_++;
    quantiserSum_ += currentQuantiser_;
  }
  void endRow();
  void endPicture();
  bool shouldSkipPicture();
  /// Limited to 1 ... 31; lowers the current quantiser to it.
  void setMaxQuantiser(int32_t maximum);

  int32_t currentQuantiser() const { return currentQuantiser_; }
  int32_t lastChange() const { return lastChange_; }
  int32_t bufferLevel() const { return bufferLevel_; }
  int32_t nextIntraQuantiser() const { return nextIntraQuantiser_; }
  int32_t averageQuantiser() const { return averageQuantiser_; }
  int32_t targetQuantiser() const { return targetQuantiser_; }
  int32_t maxQuantiser() const { return maxQuantiser_; }
  uint32_t target() const { return target_; }
  bool qualityMode() const { return budget_ == 0; }

  // For tests that set a state the loop would reach only after many pictures.
  void setStateForTest(int32_t current, int32_t targetQuantiser, int32_t bufferLevel) {
    currentQuantiser_ = current;
    targetQuantiser_ = targetQuantiser;
    bufferLevel_ = bufferLevel;
  }

 private:
  int32_t bufferLevel_ = 0;
  const H263BitBuffer* writer_ = nullptr;
  int32_t inter_ = 0;
  int32_t previousNotIntra_ = 1;
  int32_t currentQuantiser_ = 0;
  int32_t lastChange_ = 0;
  int64_t firstIntra_ = 1;
  uint32_t budget_ = 0;
  uint32_t target_ = 0;
  int32_t nextIntraQuantiser_ = 0;
  int32_t averageQuantiser_ = 0;
  int32_t targetQuantiser_ = 0;
  int32_t done_ = 0;
  int32_t macroblockCount_ = 0;
  int32_t quantiserSum_ = 0;
  int32_t quality_ = 0;
  int32_t maxQuantiser_ = 31;
  int64_t intraQuantiserRule_ = 0;
};

// ---- coding tools

/// Macroblock types of the syntax.
enum H263MacroblockType : int32_t {
  kH263MbInter = 0,
  kH263MbInterQ = 1,
  kH263MbInter4V = 2,
  kH263MbIntra = 3,
  kH263MbIntraQ = 4,
};

/// The encoder's own status codes beside those of the decoder.
enum H263EncodeStatus : int32_t {
  kH263NoRoom = 2,
  kH263BadSource = 6,
  kH263NoCode = 13,
  kH263BadDquant = 47,
  kH263BadVector = 48,
};

struct H263RunListEntry {
  int32_t level;
  uint8_t run;
  uint8_t last;
};

/// What the block coders share: the tables of one engine.
struct H263CodingContext {
  const H263Tables* tables = nullptr;
  const H263EncoderCodeTables* codes = nullptr;
  const int16_t* quant = nullptr;
  const int16_t* dequant = nullptr;
  const H263CoefficientIndex* index = nullptr;
};

/// Samples to H.263 DCT coefficients (the accurate integer transform, outputs / 8).
void forwardDct8x8(const int16_t* samples, int32_t* coefficients);
/// The decoder's inverse transform with int16 output.
void inverseDctToShorts(const int32_t* coefficients, int16_t* samples);

/// Levels in raster order; answers `blockBit` when AC levels remain, else 0.
int32_t encodeIntraBlock(const H263CodingContext& c, const uint8_t* source, int32_t sourceStride, uint8_t* destination,
                         int32_t stride, int32_t quantiser, int16_t* levels, int32_t blockBit);
/// `block` holds the prediction and becomes the reconstruction.
int32_t encodeInterBlock(const H263CodingContext& c, const uint8_t* source, int32_t sourceStride, uint8_t* block,
                         int32_t stride, int32_t quantiser, int16_t* levels, int32_t blockBit);
/// Six blocks (four luma, Cb, Cr) coded intra with the rate control's
/// quantiser, header (COD 0 in P pictures) and coefficients written.
int32_t encodeIntraMacroblock(const H263CodingContext& c, int32_t type, const uint8_t* const source[6],
                              uint8_t* const reconstruction[6], const int32_t sourceStrides[6],
                              const int32_t strides[6], const H263RateControl& rate, bool pPicture,
                              H263BitBuffer& buffer);

struct H263PictureInfo {
  int32_t temporalReference = -1;
  int32_t pictureType = 0;
  int32_t width = 0, height = 0;
  int32_t alignedWidth = 0, alignedHeight = 0;
  int32_t macroblockRows = 0, macroblockColumns = 0, macroblockCount = 0;
  int32_t lumaRowAdvance = 0, chromaRowAdvance = 0;
  int64_t deblocking = 0;
};

void writePictureHeader(const H263PictureInfo& info, H263BitBuffer& buffer, int32_t quantiser);
/// 0, or 47 for a DQUANT outside -2 ... 2 (0 excluded) in a type that carries one.
int32_t writeMacroblockHeader(const H263CodingContext& c, int32_t cod, int32_t pattern, bool pPicture, int32_t type,
                              H263BitBuffer& buffer, int32_t dquant);

/// The macroblock vector and the four block vectors, half samples relative
/// to the macroblock; coded inter macroblocks hold their vector in all four
/// block slots, intra and skipped ones zeros.
struct H263MotionRecord {
  int32_t v[10];
  int32_t blockX(int32_t b) const { return v[2 + 2 * b]; }
  int32_t blockY(int32_t b) const { return v[3 + 2 * b]; }
};

/// 0, or 48 when a difference lies outside -32 ... 31 even after the wrap.
int32_t writeMotionVectors(const H263CodingContext& c, const H263MotionRecord* records, bool fourVectors,
                           int32_t macroblock, int32_t perRow, bool firstRow, H263BitBuffer& buffer);
/// 0, or 44 for a type other than 0 ... 3.
int32_t writeMacroblockCoefficients(const H263CodingContext& c, int32_t pattern, const int16_t* const levels[6],
                                    int32_t type, H263BitBuffer& buffer);
/// Non-zero levels in zigzag order from `first`, with the zeros before each.
int32_t runLengthScan(const H263Tables& tables, int32_t first, const int16_t* levels, H263RunListEntry* list);
void writeCoefficient(const H263CodingContext& c, int32_t level, int32_t run, int32_t last, H263BitBuffer& buffer);

// ---- the picture loop

struct H263EncoderGeometry {
  static constexpr int32_t kLumaBorder = 32;
  static constexpr int32_t kChromaBorder = 16;
  int32_t lumaStride = 0, chromaStride = 0;
  int64_t lumaPlaneSize = 0, chromaPlaneSize = 0;
  int64_t lumaOffset = 0, chromaOffset = 0;
};

/// One reconstruction: the full-sample luma plane followed by its H, V and
/// HV half-sample planes, and the two chroma planes (pointers to the first
/// visible sample).
struct H263Reconstruction {
  uint8_t* luma[4] = {};
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  uint8_t* lumaBlock = nullptr;
  uint8_t* cbBlock = nullptr;
  uint8_t* crBlock = nullptr;
};

/// Input planes: aligned width (half for chroma) bytes a row, unpadded.
struct H263InputPlanes {
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
};

class H263EncodeEngine {
 public:
  /// Macroblock modes of the decision.
  static constexpr int16_t kModeInter = 0;
  static constexpr int16_t kModeInter4V = 2;
  static constexpr int16_t kModeIntra = 3;
  static constexpr int32_t kRefreshPeriod = 132;
  static constexpr int64_t kMaxSamples = 4096 * 4096;

  /// 0 and the engine, or 1. The quantisation tables must be held by the caller.
  static int32_t create(int32_t width, int32_t height, H263EncodeEngine** out);
  static void destroy(H263EncodeEngine* e);

  /// One picture into `output` (capacity in `*length` on entry); the
  /// similarity and type outputs may be null. A skipped picture answers 0
  /// with length 0.
  int32_t encodePicture(const H263InputPlanes& input, bool key, uint32_t bytesPerPicture, int32_t quality,
                        uint8_t* output, int32_t* length, int32_t* similarity, double framesPerSecond,
                        int32_t* pictureType);

  void setDisposableRun(int32_t n) { disposableRun_ = n; }
  void setCap(int64_t enabled, int32_t quality);
  void setZeroMotionOnly(int64_t on) { zeroMotion_ = on; }
  void setDeblocking(int64_t on) { info_.deblocking = on; }
  void setIntraQuantiserRule(int64_t rule) { intraQuantiserRule_ = rule; }
  int32_t disposableRun() const { return disposableRun_; }
  int64_t capEnabled() const { return capEnabled_; }
  int32_t capQuality() const { return capQuality_; }
  int64_t zeroMotionOnly() const { return zeroMotion_; }
  int64_t deblocking() const { return info_.deblocking; }
  int64_t intraQuantiserRule() const { return intraQuantiserRule_; }

  const H263PictureInfo& info() const { return info_; }
  H263RateControl& rateControl() { return rate_; }
  const H263RateControl& rateControl() const { return rate_; }
  int32_t picturesEncoded() const { return picturesEncoded_; }
  int32_t modeOf(int32_t mb) const { return modes_[mb]; }
  const H263MotionRecord& motionOf(int32_t mb) const { return motion_[mb]; }
  int32_t refreshCounter(int32_t mb) const { return refresh_[mb]; }
  void setRefreshCounter(int32_t mb, int32_t value) { refresh_[mb] = value; }
  /// The picture just coded (the current reconstruction until the next call).
  const H263Reconstruction& lastReconstruction() const { return recon_[lastCoded_]; }
  const H263EncoderGeometry& geometry() const { return geometry_; }
  /// Macroblocks coded intra and skipped in the last picture.
  int32_t intraCount() const { return intraCount_; }
  int32_t skippedCount() const { return skippedCount_; }

 private:
  H263EncodeEngine() = default;
  ~H263EncodeEngine();

  int32_t encodeIntraPicture(const H263InputPlanes& in, H263Reconstruction& cur);
  int32_t encodeInterPicture(const H263InputPlanes& in, H263Reconstruction& cur, const H263Reconstruction& ref);
  void prepareReference(H263Reconstruction& ref);
  void estimateMotion(const H263InputPlanes& in, const H263Reconstruction& ref);
  void predictMacroblock(int32_t mb, int32_t x, int32_t y, bool fourVectors, const H263Reconstruction& ref,
                         H263Reconstruction& cur) const;
  void randomiseRefresh();
  uint32_t zeroSad(const uint8_t* source, const uint8_t* reference) const;

  int32_t picturesEncoded_ = 0;
  H263PictureInfo info_;
  H263RateControl rate_;
  H263BitBuffer writer_;
  H263EncoderGeometry geometry_;
  int32_t current_ = 0;
  int32_t lastCoded_ = 0;
  H263Reconstruction recon_[2];
  int32_t* refresh_ = nullptr;
  H263MotionRecord* motion_ = nullptr;
  int16_t* modes_ = nullptr;
  uint32_t* sad0_ = nullptr;
  int64_t zeroMotion_ = 0;
  int32_t disposableRun_ = 0;
  int32_t disposableCounter_ = 0;
  int64_t capEnabled_ = 0;
  int32_t capQuality_ = 0;
  int64_t intraQuantiserRule_ = 1;
  int32_t intraCount_ = 0;
  int32_t skippedCount_ = 0;
  std::minstd_rand random_{0};
  H263CodingContext coding_;
  H263CoefficientIndex index_;
  bool holdsTables_ = false;
};

}  // namespace qz::media
