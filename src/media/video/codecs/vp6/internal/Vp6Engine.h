#pragma once
// The VP6 decode engine: the frame layer (bit readers, header, frame store),
// the macroblock modes and vectors, the coefficient models and tokens, and
// the reconstruction. One engine decodes one stream (colour, or alpha luma).

#include <cstddef>
#include <cstdint>

namespace qz::media {

/// The boolean arithmetic decoder. Bytes at or past the end read as 0 and
/// are never touched. The value window holds up to 64 bits: its top byte is
/// compared with the range, `bitCount` more bits below it are valid.
struct Vp6BoolDecoder {
  uint32_t range = 255;
  uint64_t value = 0;
  int32_t bitCount = 0;
  int32_t position = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;

  void init(const uint8_t* d, int32_t n) {
    data = d;
    length = n < 0 ? 0 : n;
    range = 255;
    value = 0;
    bitCount = -8;
    position = 0;
    fill();
  }

  inline void fill() {
    int shift = 64 - 8 - (bitCount + 8);
    while (shift >= 0) {
      if (position >= length) {
        // Past the end: zeros for as long as anyone reads.
        bitCount += 0x4000;
        return;
      }
      bitCount += 8;
      value |= uint64_t(data[position++]) << shift;
      shift -= 8;
    }
  }

  inline int decodeSplit(uint32_t split) {
    if (bitCount < 0) fill();
    const uint64_t big = uint64_t(split) << 56;
    int bit;
    if (value >= big) {
      range -= split;
      value -= big;
      bit = 1;
    } else {
      range = split;
      bit = 0;
    }
    const int shift = __builtin_clz(range) - 24;
    range <<= shift;
    value <<= shift;
    bitCount -= shift;
    return bit;
  }

  /// `p` is the probability of a 0 bit in 256ths (1 … 255).
  inline int decode(uint32_t p) { return decodeSplit(1 + (((range - 1) * p) >> 8)); }
  inline int decodeHalf() { return decodeSplit((range + 1) >> 1); }

  uint32_t readBits(int n) {
    uint32_t v = 0;
    while (n-- > 0) v = v << 1 | uint32_t(decodeHalf());
    return v;
  }
};

/// The plain big-endian reader of the first header bytes.
struct Vp6RawReader {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t bitPos = 0;
  void init(const uint8_t* d, int32_t n) {
    data = d;
    length = n < 0 ? 0 : n;
    bitPos = 0;
  }
  uint32_t readBits(int n) {
    uint32_t v = 0;
    while (n-- > 0) {
      const int32_t byte = bitPos >> 3;
      const uint32_t bit = byte < length ? (data[byte] >> (7 - (bitPos & 7))) & 1u : 0u;
      v = v << 1 | bit;
      bitPos++;
    }
    return v;
  }
};

/// Raw bits of the Huffman-coded coefficients, most significant first.
struct Vp6HuffmanReader {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  uint64_t window = 0;
  int32_t bits = 0;  ///< Valid bits at the top of the window.
  int32_t position = 0;
  void init(const uint8_t* d, int32_t n) {
    data = d;
    length = n < 0 ? 0 : n;
    window = 0;
    bits = 0;
    position = 0;
  }
  inline void refill() {
    while (bits <= 56) {
      const uint64_t next = position < length ? data[position] : 0u;
      position++;
      window |= next << (56 - bits);
      bits += 8;
    }
  }
  inline uint32_t readBit() {
    if (bits < 1) refill();
    const uint32_t b = uint32_t(window >> 63);
    window <<= 1;
    bits--;
    return b;
  }
  inline uint32_t readBits(int n) {
    if (n == 0) return 0;
    if (bits < n) refill();
    const uint32_t v = uint32_t(window >> (64 - n));
    window <<= n;
    bits -= n;
    return v;
  }
};

/// One picture: luma plane with a 48-sample border, chroma planes with 24.
struct Vp6FrameBuffer {
  int32_t width = 0, height = 0;
  int32_t lumaStride = 0;
  int32_t chromaWidth = 0, chromaHeight = 0;
  int32_t chromaStride = 0;
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;  ///< Null when luma only.
  uint8_t* cr = nullptr;
  uint8_t* allocation = nullptr;
  int32_t border = 48;
};

/// Above and left context of one 8 x 8 block position.
struct Vp6ContextEntry {
  uint8_t nonzeroDc = 0;
  int16_t reference = 4;  ///< 0 intra, 1 previous, 2 golden, 4 none.
  int16_t dc = 0;
};

struct Vp6BlockContext {
  /// Raster order: the AC values dequantised as the tokens are read, the
  /// DC not (its prediction works on the plain value) until reconstruction.
  alignas(16) int16_t coefficients[64];
  alignas(16) int16_t residual[64];      ///< Raster order.
  const int16_t* dequant = nullptr;
  int32_t plane = 0;        ///< 0 luma, 1 Cb, 2 Cr.
  int32_t selector = 0;     ///< Transform selector.
  int32_t end = 64;         ///< Coefficient index after the last one coded (0: none).
  int32_t mode = 1;         ///< Macroblock mode, or the block's own in four-vector macroblocks.
  int16_t vx = 0, vy = 0;   ///< Quarter (luma) or eighth (chroma) samples.
};

struct Vp6FrameDescription {
  int32_t width = 0, height = 0, lumaStride = 0, chromaWidth = 0, chromaHeight = 0, chromaStride = 0;
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
};

class Vp6DecodeEngine {
 public:
  static Vp6DecodeEngine* create(int32_t width, int32_t height);
  static void destroy(Vp6DecodeEngine* engine);

  /// 0, or -1 when the header is rejected (pictures unchanged).
  int32_t decode(const uint8_t* data, int32_t length);
  /// Header only (a key frame of a new size resizes): 0 or -1.
  int32_t parseHeader(const uint8_t* data, int32_t length);
  Vp6FrameDescription getFrame() const;
  void releaseRetired();

  void setLumaOnly() { lumaOnly_ = true; }
  bool lumaOnly() const { return lumaOnly_; }
  int32_t blockColumns() const { return width_ / 8; }
  int32_t blockRows() const { return height_ / 8; }
  bool lastDecodeFailed = false;

  // ---- state shared by the parts of the decoder ----
  int32_t width_ = 0, height_ = 0;
  int32_t mbCols_ = 0, mbRows_ = 0;  ///< Coded macroblocks.
  int32_t gridCols_ = 0, gridRows_ = 0;  ///< With the border of 3 on each side.

  // Header.
  uint8_t subVersion_ = 0, profile_ = 0;
  int32_t quantiser_ = 0, previousQuantiser_ = -1;
  bool interFrame_ = false, goldenRefresh_ = false, separated_ = false, huffman_ = false;
  int32_t partitionOffset_ = 0;
  int32_t edgeFilter_ = 0;
  int32_t filterMode_ = 0;
  int32_t maxVectorCode_ = 0;
  int32_t varianceThreshold_ = 0;
  int32_t filterSelection_ = 16;
  bool sizeSet_ = false;

  Vp6BoolDecoder main_;
  Vp6BoolDecoder second_;
  Vp6BoolDecoder* coeffReader_ = &main_;
  Vp6HuffmanReader huff_;

  // Frame store: previous, current, golden; retired ones wait for finishFrame.
  Vp6FrameBuffer previous_, current_, golden_;
  Vp6FrameBuffer retired_[3];
  bool delivered_ = false;

  // Per-macroblock arrays over the bordered grid.
  uint8_t* mbMode_ = nullptr;
  int16_t* mbVector_ = nullptr;  ///< x, y pairs.
  int32_t neighbourOffset_[12] = {};

  // Mode model.
  uint8_t modeB_[3][10] = {}, modeA_[3][10] = {};
  uint8_t sameMode_[3][10] = {};
  uint8_t modeTree_[3][10][9] = {};
  int32_t previousMode_ = 0;
  // Vector model.
  uint8_t vecLong_[2] = {}, vecSign_[2] = {}, vecShort_[2][7] = {}, vecBits_[2][8] = {};
  // Candidates of the macroblock being decoded.
  int16_t nearest_[2] = {}, near_[2] = {};
  int32_t nearestIndex_ = 12;

  // Coefficient models.
  uint8_t dcModel_[2][11] = {};
  uint8_t dcContext_[2][3][5] = {};
  uint8_t acModel_[2][3][6][11] = {};
  uint8_t runModel_[2][14] = {};
  uint8_t bands_[64] = {};
  uint8_t scan_[64] = {};
  uint8_t selectorOf_[64] = {};
  uint8_t scanRaster_[64] = {};  ///< Raster position of each coefficient index.
  uint8_t scanHighest_[64] = {};  ///< Largest zigzag index among coefficient indices 0 … j.
  // Huffman trees: entries of 2 per internal node.
  uint16_t dcTree_[2][24] = {};
  uint16_t acTree_[3][2][4][24] = {};
  uint16_t runTree_[2][18] = {};
  int32_t zeroRunDc_[2] = {}, zeroRunAc_[2] = {};

  // Quantiser.
  alignas(16) int16_t lumaDequant_[64] = {};
  alignas(16) int16_t chromaDequant_[64] = {};

  // Contexts: above per block column (luma 2 per macroblock, chroma 1), left 4.
  Vp6ContextEntry* aboveY_ = nullptr;
  Vp6ContextEntry* aboveCb_ = nullptr;
  Vp6ContextEntry* aboveCr_ = nullptr;
  Vp6ContextEntry left_[4];
  int16_t lastDc_[3][3] = {};

  Vp6BlockContext blocks_[6];
  alignas(16) uint8_t work_[16 * 16] = {};

 private:
  Vp6DecodeEngine() = default;
  ~Vp6DecodeEngine();
  bool resize(int32_t width, int32_t height);
  bool allocateFrame(Vp6FrameBuffer& f);
  void freeFrame(Vp6FrameBuffer& f);
  int32_t readHeader(const uint8_t* data, int32_t length);
  void readFilterInfo(bool shiftThreshold);
  void setQuantiser(int32_t q);
  void decodeMacroblocks();
  bool lumaOnly_ = false;
  void* contextAllocation_ = nullptr;
};

/// Modes and vectors of inter macroblocks.
struct Vp6Modes {
  static void resetModels(Vp6DecodeEngine& e);
  static void updateModel(Vp6DecodeEngine& e);
  static void updateVectorModel(Vp6DecodeEngine& e);
  /// Always 1: vectors are not limited (beyond the reference borders the
  /// picture's edge goes on, as the streams' decoders read it). `row`, `col`
  /// on the bordered grid.
  static int32_t decodeMacroblock(Vp6DecodeEngine& e, int32_t row, int32_t col);
};

/// Coefficient models, tokens and DC prediction.
struct Vp6Coefficients {
  static void resetScan(Vp6DecodeEngine& e);
  static void updateModels(Vp6DecodeEngine& e, bool key);
  static void buildHuffmanTrees(Vp6DecodeEngine& e);
  static void resetFrameContexts(Vp6DecodeEngine& e);
  static void resetRowContexts(Vp6DecodeEngine& e);
  static void decodeTokens(Vp6DecodeEngine& e, int32_t mbCol);
  static void decodeHuffmanTokens(Vp6DecodeEngine& e, int32_t mbCol);
  static void predictDc(Vp6DecodeEngine& e, int32_t mbCol, int32_t reference);
};

/// Transform, prediction and reconstruction.
struct Vp6Reconstruct {
  /// Full inverse transform of dequantised raster input into `out`; clears `in`.
  static void inverseTransform(int16_t in[64], int16_t out[64]);
  static void reconstructMacroblock(Vp6DecodeEngine& e, int32_t mbRow, int32_t mbCol);
  /// The 8 x 8 prediction of the block at (x, y) of `plane` (0 luma, 1 Cb, 2 Cr) from `ref`, moved by the
  /// vector (quarter luma, eighth chroma samples), into `dst`.
  static void predictBlock(Vp6DecodeEngine& e, const Vp6FrameBuffer& ref, int32_t plane, int32_t x, int32_t y,
                           int32_t vx, int32_t vy, uint8_t* dst, int32_t dstStride);
  static void extendBorders(Vp6FrameBuffer& f, bool lumaOnly);
  static void copyPicture(const Vp6FrameBuffer& from, Vp6FrameBuffer& to, bool lumaOnly);
};

/// Reference picture of a mode: 0 intra, 1 previous, 2 golden.
inline int32_t vp6ModeReference(int32_t mode) {
  static constexpr int8_t kRef[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
  return mode >= 0 && mode < 10 ? kRef[mode] : 0;
}

// Tables.
extern const uint8_t kVp6Zigzag[64];
extern const uint8_t kVp6DcQuant[64];
extern const uint8_t kVp6AcQuant[64];
extern const uint8_t kVp6PredefinedModeStats[3][16][10][2];
extern const int16_t kVp6BicubicTaps[17][8][4];
extern const uint8_t kVp6AcUpdateProbs[3][2][6][11];
extern const uint8_t kVp6EdgeLimit[64];

}  // namespace qz::media
