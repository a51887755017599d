#pragma once
// The H.263 decoding engine behind H263Decoder: the bit reader, the
// variable-length code trees, the picture header and the frame store with
// its macroblock state, and the reconstruction steps (inverse transform,
// half-sample prediction, edge extension, deblocking of the output).

#include <cstdint>
#include <mutex>
#include <cstring>

namespace qz::media {

struct H263BitBuffer {
  enum Error : int32_t { kNone = 0, kNoRoom = 2, kDataEnded = 4, kInvalidCode = 12, kOutsideTable = 13 };

  int32_t bitCount = 0;
  uint32_t position = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t error = kNone;

  void attach(const uint8_t* bytes, int32_t byteLength) {
    data = bytes;
    length = byteLength;
    bitCount = byteLength * 8;
    position = 0;
    error = kNone;
  }
  int32_t remaining() const { return bitCount - int32_t(position); }
  /// The next 32 bits from the position; bits past the data read as zero.
  uint32_t peek32() const {
    const uint32_t byte = position >> 3;
    uint64_t v = 0;
    if (int64_t(byte) + 8 <= length) {
      std::memcpy(&v, data + byte, 8);
      v = __builtin_bswap64(v);
    } else {
      for (uint32_t i = 0; i < 8; i++) v = v << 8 | (int64_t(byte) + i < length ? data[byte + i] : 0);
    }
    return uint32_t((v << (position & 7)) >> 32);
  }
  /// Up to 25 bits; fewer left: error 4, 0, the position unchanged.
  uint32_t readBits(int32_t n) {
    if (remaining() < n) {
      error = kDataEnded;
      return 0;
    }
    const uint32_t v = n ? peek32() >> (32 - n) : 0;
    position += uint32_t(n);
    return v;
  }
  int32_t takeError() {
    const int32_t e = error;
    error = kNone;
    return e;
  }

  // Writing (the encoder): `bitCount` counts the bits written; the last
  // three bytes of the capacity are never used.
  uint8_t* out = nullptr;
  uint64_t pending = 0;
  int32_t pendingBits = 0;

  void attachForWriting(uint8_t* bytes, int32_t capacity) {
    out = bytes;
    length = capacity;
    bitCount = 0;
    position = 0;
    pending = 0;
    pendingBits = 0;
    error = kNone;
  }
  int32_t room() const { return int32_t(int64_t(length) * 8 - 24 - bitCount); }
  /// The `n` (at most 32) low bits of `value`, most significant first; no
  /// room: error 2 and nothing written.
  void writeBits(uint32_t value, int32_t n) {
    if (n > room()) {
      error = kNoRoom;
      return;
    }
    pending = (pending << n) | (uint64_t(value) & ((uint64_t(1) << n) - 1));
    pendingBits += n;
    bitCount += n;
    while (pendingBits >= 8) {
      pendingBits -= 8;
      out[position++] = uint8_t(pending >> pendingBits);
    }
  }
  /// Zero bits up to the next byte boundary.
  void alignToByte() {
    if (pendingBits) writeBits(0, 8 - pendingBits);
  }
};

/// A code tree as two levels of 256-entry tables: a code of up to 8 bits
/// fills every first-level entry it prefixes; a longer code's first byte
/// leads to a second-level table of its next 8 bits.
struct H263VlcTree {
  struct Entry {
    int16_t value;
    uint8_t length;  // total code length; 0: no code ends here
    uint8_t child;   // 1 + second-level table index; 0: none
  };
  Entry first[256];
  Entry (*second)[256];
  int32_t secondCount;
};

/// Decodes one code: error 12 (invalid) or 4 (past the data), nothing
/// consumed and `out` untouched, or consumes it and stores the value.
inline bool decodeVlc(H263BitBuffer& b, const H263VlcTree& t, int32_t& out) {
  const uint32_t w = b.peek32();
  const H263VlcTree::Entry* e = &t.first[w >> 24];
  if (e->child) e = &t.second[e->child - 1][(w >> 16) & 0xFF];
  if (e->length == 0) {
    b.error = H263BitBuffer::kInvalidCode;
    return false;
  }
  if (e->length > b.remaining()) {
    b.error = H263BitBuffer::kDataEnded;
    return false;
  }
  b.position += e->length;
  out = e->value;
  return true;
}

/// One code of the syntax's tables; a list holds consecutive values from 0.
struct H263Code {
  uint8_t length;
  uint16_t code;
};
enum H263CodeKind : int32_t { kH263McbpcIntra, kH263McbpcInter, kH263Cbpy, kH263MvdMagnitude, kH263Tcoef };
/// The list the trees are built from (the encoder's tables too); answers its length.
int32_t h263CodeList(H263CodeKind kind, const H263Code** codes);

/// The five shared trees, their run and level tables and the scan. The
/// coefficient tree's values carry the sign bit that follows each code:
/// index x 2 + sign, and 204 for the escape.
struct H263Tables {
  static constexpr int32_t kEscape = 204;
  H263VlcTree mcbpcIntra, mcbpcInter, cbpy, mvd, tcoef;
  uint8_t run[102];
  uint8_t level[102];
  uint8_t zigzag[64];
};
/// The lock every count of the codec's process-wide tables is taken under:
/// decoders and encoders are made and dropped on decode threads and on the
/// player's thread (the camera's encoder and loop-back decoder) at once.
std::mutex& h263TableLock();
/// Builds the trees on the first reference; null when memory ran out.
const H263Tables* acquireH263Tables();
/// Drops one reference; answers what remains.
int32_t releaseH263Tables();

struct H263PictureHeader {
  uint8_t temporalReference = 0;
  int32_t width = 0, height = 0;
  int32_t alignedWidth = 0, alignedHeight = 0;
  int32_t pictureType = 0;
  int64_t deblocking = 0;
  int32_t quantiser = 0;
  int32_t version = 0;
};

/// Start code, version and header; 0 or 12.
int32_t readH263PictureHeader(H263BitBuffer& b, H263PictureHeader& h);

struct H263Picture {
  uint8_t* plane[3] = {};      // first visible sample
  uint8_t* allocation[3] = {};
};

class H263DecodeEngine {
 public:
  static constexpr int32_t kBorder = 16;
  static constexpr int64_t kMaxSamples = 4096 * 4096;

  /// 0 and the engine, or 1.
  static int32_t create(int32_t width, int32_t height, H263DecodeEngine** out);
  static void destroy(H263DecodeEngine* e);

  /// 0, 12 or 49.
  static int32_t parseHeader(const uint8_t* data, int32_t length, int32_t* type, int32_t* width, int32_t* height);
  int32_t decodePicture(const uint8_t* data, int32_t length, const uint8_t** planes, int32_t* lumaStride,
                        int32_t* chromaStride);
  int32_t setDeblockingMode(int32_t mode) {
    deblockingMode_ = mode;
    return 0;
  }

  int32_t picturesDecoded() const { return picturesDecoded_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t lumaStride() const { return lumaStride_; }
  int32_t chromaStride() const { return chromaStride_; }
  const H263Picture& picture(int32_t i) const { return pictures_[i]; }
  int32_t currentIndex() const { return current_; }
  const int32_t* macroblockQuantisers() const { return quantisers_; }

 private:
  H263DecodeEngine() = default;
  ~H263DecodeEngine();

  void decodeIntraPicture(const H263PictureHeader& h, H263Picture& cur);
  int32_t decodeInterPicture(const H263PictureHeader& h, H263Picture& cur, const H263Picture& ref);
  void decodeMotionVectors(int32_t mb, int32_t mbx, bool firstRow, bool fourVectors);
  void predictMotionVector(int32_t mb, int32_t mbx, int32_t block, bool firstRow, int32_t& px, int32_t& py) const;
  void decodeIntraBlock(bool coded, int32_t version, int32_t quantiser, uint8_t* dst, int32_t stride);
  void decodeInterBlock(bool coded, int32_t version, int32_t quantiser, int16_t* dst, int32_t stride);
  bool readTransformCoefficient(int32_t version, int32_t& last, int32_t& run, int32_t& level);
  void predictInterMacroblock(int32_t mb, int32_t x, int32_t y, const H263Picture& ref, H263Picture& cur,
                              int32_t coded);
  void extendReferenceEdges(H263Picture& ref);
  void deblockPicture(const H263Picture& source, H263Picture& destination);

  const H263Tables* tables_ = nullptr;
  const int16_t* dequant_ = nullptr;
  int32_t alignedWidth_ = 0, alignedHeight_ = 0;
  int32_t mbWidth_ = 0, mbHeight_ = 0;
  int32_t macroblocks_ = 0;
  int32_t picturesDecoded_ = 0;
  H263BitBuffer reader_;
  int32_t width_ = 0, height_ = 0;
  uint16_t* types_ = nullptr;
  int32_t* quantisers_ = nullptr;
  int32_t* vectors_ = nullptr;
  int32_t current_ = 0;
  H263Picture pictures_[2];
  int32_t lumaStride_ = 0, chromaStride_ = 0;
  int32_t deblockingMode_ = 0;
  int16_t* residual_ = nullptr;
};

// Reconstruction steps, shared with tests.
void inverseDctIntraStore(const int32_t* coefficients, uint8_t* dst, int32_t stride);
void inverseDctToResidual(const int32_t* coefficients, int16_t* dst, int32_t stride);
void fillBlock(uint8_t* dst, int32_t stride, uint8_t value);
void extendPlaneEdges(uint8_t* plane, int32_t width, int32_t height, int32_t stride);
void filterEdgePixels(int32_t strength, uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d);
/// One chroma vector component from a luma one (one vector a macroblock).
int32_t chromaVector(int32_t v);
/// One chroma component from the sum of four luma ones.
int32_t chromaVectorOfSum(int32_t s);

inline int32_t medianOfThree(int32_t a, int32_t b, int32_t c) {
  const int32_t mx = a > b ? (a > c ? a : c) : (b > c ? b : c);
  const int32_t mn = a < b ? (a < c ? a : c) : (b < c ? b : c);
  return a + b + c - mx - mn;
}

/// The predicted vector of luma block `block` (0-3) of macroblock `mb`: the
/// median of its left, above and above-right candidates, the left one alone
/// on the picture's first row. `at(m, b, x, y)` reads block b's vector of
/// macroblock m. The decoder and the encoder share it, so both predict alike.
template <typename VectorAt>
void predictBlockVector(int32_t mb, int32_t mbx, int32_t perRow, int32_t block, bool firstRow, VectorAt at,
                        int32_t& px, int32_t& py) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  const bool hasLeft = mbx > 0, hasAboveRight = !firstRow && mbx < perRow - 1;
  const int32_t above = mb - perRow;
  switch (block) {
    case 0:
      if (hasLeft) at(mb - 1, 1, x1, y1);
      if (!firstRow) at(above, 2, x2, y2);
      if (hasAboveRight) at(above + 1, 2, x3, y3);
      break;
    case 1:
      at(mb, 0, x1, y1);
      if (!firstRow) at(above, 3, x2, y2);
      if (hasAboveRight) at(above + 1, 2, x3, y3);
      break;
    case 2:
      if (hasLeft) at(mb - 1, 3, x1, y1);
      at(mb, 0, x2, y2);
      at(mb, 1, x3, y3);
      break;
    default:
      at(mb, 2, x1, y1);
      at(mb, 0, x2, y2);
      at(mb, 1, x3, y3);
  }
  if (firstRow && block < 2) {
    x2 = x3 = x1;
    y2 = y3 = y1;
  }
  px = medianOfThree(x1, x2, x3);
  py = medianOfThree(y1, y2, y3);
}

}  // namespace qz::media
