#pragma once
// A VP6 encoder for the decoder's tests: it writes frames that take the
// decoder through its paths (key and inter frames, boolean and Huffman
// tokens, every macroblock mode, sub-pixel vectors, the prediction edge
// filter, a resize, alpha) and keeps its own reconstruction of every frame,
// so a decoder's planes can be compared with it and with ffmpeg's. It aims at
// coverage, not at compression: modes, vectors and model updates are the
// test's choice, not a search's.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz::media::vp6test {

// ---- the boolean coder ---------------------------------------------------------------------------------------

/// The arithmetic coder whose output the decoder's boolean decoder reads. An
/// even bit (a header field, a sign) is a bit of probability 128.
class BoolEncoder {
 public:
  void put(bool bit, int prob) {
    uint32_t split = 1 + (((range_ - 1) * uint32_t(prob)) >> 8);
    if (bit) {
      low_ += split;
      range_ -= split;
    } else {
      range_ = split;
    }
    int shift = 0;
    while ((range_ << shift) < 128) ++shift;
    range_ <<= shift;
    count_ += shift;
    if (count_ >= 0) {
      int offset = shift - count_;
      if ((low_ << (offset - 1)) & 0x80000000u) carry();
      out_.push_back(uint8_t(low_ >> (24 - offset)));
      low_ <<= offset;
      shift = count_;
      low_ &= 0xffffff;
      count_ -= 8;
    }
    low_ <<= shift;
  }
  void bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 128);
  }
  /// A 7-bit model value v standing for 2v (1 for 0).
  void value7(int prob) { bits(uint32_t(prob >> 1), 7); }
  std::vector<uint8_t> finish() {
    for (int i = 0; i < 32; ++i) put(false, 128);
    return out_;
  }

 private:
  void carry() {
    for (size_t i = out_.size(); i-- > 0;) {
      if (out_[i] != 0xff) {
        ++out_[i];
        return;
      }
      out_[i] = 0;
    }
  }
  uint32_t low_ = 0, range_ = 255;
  int count_ = -24;
  std::vector<uint8_t> out_;
};

/// Raw bits, most significant first, for the Huffman-coded coefficients.
class RawBitWriter {
 public:
  void bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = uint8_t((acc_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        filled_ = 0;
      }
    }
  }
  std::vector<uint8_t> finish() {
    if (filled_) out_.push_back(uint8_t(acc_ << (8 - filled_)));
    for (int i = 0; i < 4; ++i) out_.push_back(0);
    return out_;
  }

 private:
  uint8_t acc_ = 0;
  int filled_ = 0;
  std::vector<uint8_t> out_;
};

// ---- constant tables -----------------------------------------------------------------------------------------

inline constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t kDcQuant[64] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
                                         40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
                                         25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
                                         16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
inline constexpr uint8_t kAcQuant[64] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
                                         50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
                                         32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                         16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
inline constexpr uint8_t kDcUpdate[2][11] = {{146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
                                             {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255}};
inline constexpr uint8_t kRunDefault[2][14] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254}};
inline constexpr uint8_t kRunUpdate[2][14] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255}};
inline constexpr uint8_t kBandUpdate[64] = {
    0,   132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, 124, 125, 132, 136, 114, 110,
    142, 135, 134, 123, 143, 126, 153, 183, 166, 161, 171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217,
    229, 241, 248, 243, 253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
inline constexpr uint8_t kBandDefault[64] = {0,  0,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  4,  4,  4,
                                             5,  5,  5,  5,  6,  6,  7,  7,  7,  7,  7,  8,  8,  9,  9,  9,
                                             9,  9,  9,  10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12,
                                             12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15};
/// The AC model's update probabilities by class, plane and group; rows not listed are all 255.
inline std::array<uint8_t, 396> acUpdateTable() {
  std::array<uint8_t, 396> t;
  t.fill(255);
  struct Row {
    int cls, plane, group;
    uint8_t p[11];
  };
  static const Row rows[] = {
      {0, 0, 0, {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255}},
      {0, 0, 1, {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255}},
      {0, 0, 2, {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255}},
      {0, 0, 3, {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255}},
      {0, 0, 4, {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255}},
      {0, 1, 0, {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255}},
      {0, 1, 1, {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255}},
      {1, 0, 0, {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255}},
      {1, 0, 1, {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255}},
      {1, 0, 2, {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255}},
      {1, 0, 3, {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255}},
      {1, 0, 4, {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255}},
      {1, 1, 0, {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255}},
      {1, 1, 1, {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255}},
      {1, 1, 2, {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {2, 0, 0, {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255}},
      {2, 0, 1, {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255}},
      {2, 0, 2, {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255}},
      {2, 0, 3, {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255}},
      {2, 0, 4, {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255}},
      {2, 1, 0, {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255}},
      {2, 1, 1, {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255}},
      {2, 1, 2, {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Row& r : rows)
    for (int n = 0; n < 11; ++n) t[size_t(((r.cls * 2 + r.plane) * 6 + r.group) * 11 + n)] = r.p[n];
  return t;
}
/// The DC context probabilities' (multiplier, offset) by node and context.
inline constexpr int kDcLinear[5][3][2] = {{{122, 133}, {133, 51}, {142, -16}},
                                           {{0, 1}, {0, 1}, {0, 1}},
                                           {{78, 171}, {169, 71}, {221, -30}},
                                           {{139, 117}, {214, 44}, {246, -3}},
                                           {{168, 79}, {210, 38}, {203, 17}}};
/// Categories 1 … 6: base, extra bits and their probabilities (highest bit first).
struct TokenCategory {
  int base, bits;
  uint8_t probs[11];
};
inline constexpr TokenCategory kCategories[6] = {
    {5, 1, {159}},
    {7, 2, {165, 145}},
    {11, 3, {173, 148, 140}},
    {19, 4, {176, 155, 140, 135}},
    {35, 5, {180, 157, 141, 134, 130}},
    {67, 11, {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}}};
inline int coefficientGroup(int k) {
  return k <= 1 ? 0 : k <= 4 ? 1 : k <= 10 ? 2 : k <= 21 ? 3 : k <= 36 ? 4 : 5;
}

// ---- pictures ------------------------------------------------------------------------------------------------

/// A 4:2:0 picture (visible samples only; chroma is half size, rounded up).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(cw() * ch())), v(size_t(cw() * ch())) {}
  int cw() const { return (width + 1) / 2; }
  int ch() const { return (height + 1) / 2; }
  /// Y, U and V one after the other, as ffmpeg's rawvideo yuv420p.
  std::vector<uint8_t> raw() const {
    std::vector<uint8_t> out(y);
    out.insert(out.end(), u.begin(), u.end());
    out.insert(out.end(), v.begin(), v.end());
    return out;
  }
};

/// A bordered plane as the decoder keeps it: `border` samples on every side.
struct BorderedPlane {
  int width = 0, height = 0, border = 0, stride = 0;
  std::vector<uint8_t> data;
  void allocate(int w, int h, int b) {
    width = w, height = h, border = b, stride = w + 2 * b;
    data.assign(size_t(stride * (h + 2 * b)), 0);
  }
  uint8_t& at(int x, int y) { return data[size_t((y + border) * stride + x + border)]; }
  uint8_t at(int x, int y) const { return data[size_t((y + border) * stride + x + border)]; }
  void extend() {
    for (int yy = 0; yy < height; ++yy) {
      for (int x = -border; x < 0; ++x) at(x, yy) = at(0, yy);
      for (int x = width; x < width + border; ++x) at(x, yy) = at(width - 1, yy);
    }
    for (int yy = -border; yy < 0; ++yy)
      std::copy_n(&at(-border, 0), stride, &at(-border, yy));
    for (int yy = height; yy < height + border; ++yy)
      std::copy_n(&at(-border, height - 1), stride, &at(-border, yy));
  }
};

struct FrameStore {
  BorderedPlane planes[3];
  void allocate(int w, int h) {
    planes[0].allocate(w, h, 48);
    planes[1].allocate(w / 2, h / 2, 24);
    planes[2].allocate(w / 2, h / 2, 24);
  }
  void extend() {
    for (BorderedPlane& p : planes) p.extend();
  }
  Picture visible(int w, int h) const {
    Picture out(w, h);
    for (int yy = 0; yy < h; ++yy)
      for (int x = 0; x < w; ++x) out.y[size_t(yy * w + x)] = planes[0].at(x, yy);
    for (int yy = 0; yy < out.ch(); ++yy)
      for (int x = 0; x < out.cw(); ++x) {
        out.u[size_t(yy * out.cw() + x)] = planes[1].at(x, yy);
        out.v[size_t(yy * out.cw() + x)] = planes[2].at(x, yy);
      }
    return out;
  }
};

// ---- transforms ----------------------------------------------------------------------------------------------

/// The decoder's inverse transform of dequantised coefficients in raster order.
inline void inverseTransform(const int16_t in[64], int16_t out[64]) {
  constexpr int C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;
  auto M = [](int c, int x) { return int((int64_t(c) * x) >> 16); };
  int16_t tmp[64];
  auto pass = [&](const int16_t* ip, int step, int16_t* op, bool last) {
    int x[8];
    bool any = false;
    for (int i = 0; i < 8; ++i) any |= (x[i] = ip[i * step]) != 0;
    if (!any) {
      for (int i = 0; i < 8; ++i) op[i * step] = 0;
      return;
    }
    int A = M(C1, x[1]) + M(C7, x[7]), B = M(C7, x[1]) - M(C1, x[7]);
    int C = M(C3, x[3]) + M(C5, x[5]), D = M(C3, x[5]) - M(C5, x[3]);
    int Ad = M(C4, A - C), Bd = M(C4, B - D), Cd = A + C, Dd = B + D;
    int E = M(C4, x[0] + x[4]), F = M(C4, x[0] - x[4]);
    int G = M(C2, x[2]) + M(C6, x[6]), H = M(C6, x[2]) - M(C2, x[6]);
    int Ed = E - G, Gd = E + G, Add = F + Ad, Bdd = Bd - H, Fd = F - Ad, Hd = Bd + H;
    int y[8] = {Gd + Cd, Add + Hd, Add - Hd, Ed + Dd, Ed - Dd, Fd + Bdd, Fd - Bdd, Gd - Cd};
    for (int i = 0; i < 8; ++i) op[i * step] = last ? int16_t((y[i] + 8) >> 4) : int16_t(y[i]);
  };
  for (int r = 0; r < 8; ++r) pass(in + r * 8, 1, tmp + r * 8, false);
  for (int c = 0; c < 8; ++c) pass(tmp + c, 8, out + c, true);
}

/// An orthonormal forward transform (double precision), in raster order.
inline void forwardTransform(const int src[64], double out[64]) {
  static double basis[8][8];
  static bool ready = false;
  if (!ready) {
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n)
        basis[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16);
    ready = true;
  }
  double tmp[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int n = 0; n < 8; ++n) s += basis[k][n] * src[r * 8 + n];
      tmp[r * 8 + k] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int n = 0; n < 8; ++n) s += basis[k][n] * tmp[n * 8 + c];
      out[k * 8 + c] = s;
    }
}

inline uint8_t clamp255(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// ---- the encoder ---------------------------------------------------------------------------------------------

/// What one frame exercises; the test sets these per frame.
struct FrameOptions {
  bool key = true;
  int quantiser = 32;
  int subVersion = 6;   // 0 … 8 on key frames
  int profile = 3;      // 0 simple (always a second partition), else filter header
  bool separated = false;
  bool huffman = false;
  // Model updates: every n-th update flag is sent as "changed" (0: none).
  int modelUpdateEvery = 0;
  bool customScan = false;
};

/// The coefficient models the decoder keeps.
struct CoefficientModels {
  uint8_t dc[2][11] = {};
  uint8_t dcContext[2][3][5] = {};
  uint8_t ac[3][2][6][11] = {};  // class, plane, group
  uint8_t run[2][14] = {};
  uint8_t band[64] = {};
  uint8_t scan[64] = {};
  uint8_t selector[64] = {};
};

/// One context entry above or left of a block.
struct DcContext {
  uint8_t nonzero = 0;
  int16_t reference = 4;
  int16_t dc = 0;
};

class Vp6TestEncoder {
 public:
  /// Encodes one frame of `source` (its size must be a multiple of 16) and returns its bytes; `reconstruction()`
  /// then holds the visible picture the decoder delivers.
  std::vector<uint8_t> encode(const Picture& source, const FrameOptions& o) {
    opt_ = o;
    if (o.key) {
      if (source.width != width_ || source.height != height_) {
        width_ = source.width, height_ = source.height;
        for (FrameStore& f : frames_) f.allocate(width_, height_);
      }
      subVersion_ = o.subVersion;
      profile_ = o.profile;
    }
    mbCols_ = width_ / 16, mbRows_ = height_ / 16;
    setQuantiser(o.quantiser);
    BoolEncoder main;
    BoolEncoder second;
    RawBitWriter huff;
    const bool secondPartition = o.separated || profile_ == 0;

    // Header fields coded by the boolean coder.
    if (o.key) {
      main.bits(0, 2);  // scaling mode
      if (profile_ != 0) {
        // Filter information: bilinear/bicubic choice is only used by inter frames.
        main.put(false, 128);
        main.put(true, 128);  // filter mode 1
        if (subVersion_ >= 8) main.bits(uint32_t(filterSelection_), 4);
      }
    } else {
      main.put(false, 128);  // golden refresh
    }
    main.put(o.huffman, 128);

    if (o.key) resetKeyModels();
    writeCoefficientModelUpdates(main, o.key);

    BoolEncoder& coeff = secondPartition ? second : main;
    resetFrameContexts();
    FrameStore& cur = frames_[0];
    for (int row = 0; row < mbRows_; ++row) {
      resetRowContexts();
      for (int col = 0; col < mbCols_; ++col) encodeIntraMacroblock(source, cur, row, col, coeff, huff);
    }
    cur.extend();
    recon_ = cur.visible(width_, height_);

    std::vector<uint8_t> mainBytes = main.finish();
    std::vector<uint8_t> secondBytes;
    if (secondPartition) secondBytes = o.huffman ? huff.finish() : second.finish();

    std::vector<uint8_t> out;
    out.push_back(uint8_t((o.key ? 0 : 0x80) | (o.quantiser << 1) | (o.separated ? 1 : 0)));
    if (o.key) out.push_back(uint8_t((subVersion_ << 3) | (profile_ << 1)));
    size_t offsetAt = out.size();
    if (secondPartition) out.insert(out.end(), {0, 0});
    if (o.key) out.insert(out.end(), {uint8_t(mbRows_), uint8_t(mbCols_), uint8_t(mbRows_), uint8_t(mbCols_)});
    out.insert(out.end(), mainBytes.begin(), mainBytes.end());
    if (secondPartition) {
      size_t offset = out.size();
      out[offsetAt] = uint8_t(offset >> 8);
      out[offsetAt + 1] = uint8_t(offset);
      out.insert(out.end(), secondBytes.begin(), secondBytes.end());
    }
    return out;
  }

  const Picture& reconstruction() const { return recon_; }

 private:
  void setQuantiser(int q) {
    dequant_[0] = int16_t(4 * kDcQuant[q]);
    for (int i = 1; i < 64; ++i) dequant_[i] = int16_t(4 * kAcQuant[q]);
  }

  void rebuildScan() {
    int n = 0;
    m_.scan[n++] = 0;
    for (int b = 0; b < 16; ++b)
      for (int i = 1; i < 64; ++i)
        if (m_.band[i] == b) m_.scan[n++] = uint8_t(i);
    for (int j = 0; j < 64; ++j) {
      int mx = 0;
      for (int i = 0; i <= j; ++i) mx = std::max<int>(mx, m_.scan[i]);
      m_.selector[j] = uint8_t(mx + (subVersion_ > 6 ? 1 : 0));
    }
  }

  void resetKeyModels() {
    std::copy_n(kBandDefault, 64, m_.band);
    rebuildScan();
    std::copy_n(&kRunDefault[0][0], 28, &m_.run[0][0]);
  }

  // A deterministic choice for the model updates.
  uint32_t nextRandom() {
    rng_ = rng_ * 1664525u + 1013904223u;
    return rng_ >> 8;
  }
  bool sendUpdate() { return opt_.modelUpdateEvery > 0 && (updateCounter_++ % opt_.modelUpdateEvery) == 0; }
  int randomProb() {
    int v = int(nextRandom() % 128);
    return v ? 2 * v : 1;
  }

  void writeCoefficientModelUpdates(BoolEncoder& e, bool key) {
    static const std::array<uint8_t, 396> acUpdate = acUpdateTable();
    uint8_t scratch[11];
    std::fill_n(scratch, 11, 128);
    for (int p = 0; p < 2; ++p)
      for (int n = 0; n < 11; ++n) {
        bool send = sendUpdate();
        e.put(send, kDcUpdate[p][n]);
        if (send) {
          int v = randomProb();
          e.value7(v);
          m_.dc[p][n] = scratch[n] = uint8_t(v);
        } else if (key) {
          m_.dc[p][n] = scratch[n];
        }
      }
    e.put(opt_.customScan, 128);
    if (opt_.customScan) {
      for (int i = 1; i < 64; ++i) {
        bool send = (nextRandom() % 3) == 0;
        e.put(send, kBandUpdate[i]);
        if (send) {
          int b = int(nextRandom() % 16);
          e.bits(uint32_t(b), 4);
          m_.band[i] = uint8_t(b);
        }
      }
      rebuildScan();
    }
    for (int r = 0; r < 2; ++r)
      for (int n = 0; n < 14; ++n) {
        bool send = sendUpdate();
        e.put(send, kRunUpdate[r][n]);
        if (send) {
          int v = randomProb();
          e.value7(v);
          m_.run[r][n] = uint8_t(v);
        }
      }
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < 2; ++p)
        for (int g = 0; g < 6; ++g)
          for (int n = 0; n < 11; ++n) {
            bool send = sendUpdate();
            e.put(send, acUpdate[size_t(((c * 2 + p) * 6 + g) * 11 + n)]);
            if (send) {
              int v = randomProb();
              e.value7(v);
              m_.ac[c][p][g][n] = scratch[n] = uint8_t(v);
            } else if (key) {
              m_.ac[c][p][g][n] = scratch[n];
            }
          }
    for (int p = 0; p < 2; ++p)
      for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 5; ++n)
          m_.dcContext[p][c][n] =
              uint8_t(std::clamp(((m_.dc[p][n] * kDcLinear[n][c][0] + 128) >> 8) + kDcLinear[n][c][1], 1, 255));
  }

  void resetFrameContexts() {
    for (auto& a : above_) a.assign(size_t(mbCols_ * 2 + 8), DcContext{});
    lastDc_[0][0] = lastDc_[0][1] = lastDc_[0][2] = 0;
    lastDc_[1][0] = 128, lastDc_[1][1] = lastDc_[1][2] = 0;
    lastDc_[2][0] = 128, lastDc_[2][1] = lastDc_[2][2] = 0;
  }
  void resetRowContexts() {
    for (DcContext& l : left_) l = DcContext{};
  }

  // ---- one macroblock ----

  struct Block {
    int plane, x, y;  // plane and top-left sample
    DcContext* above;
    DcContext* left;
  };
  std::array<Block, 6> blocksOf(int row, int col) {
    std::array<Block, 6> b;
    for (int i = 0; i < 4; ++i)
      b[size_t(i)] = {0, col * 16 + (i & 1) * 8, row * 16 + (i >> 1) * 8, &above_[0][size_t(4 + col * 2 + (i & 1))],
                      &left_[i >> 1]};
    b[4] = {1, col * 8, row * 8, &above_[1][size_t(4 + col)], &left_[2]};
    b[5] = {2, col * 8, row * 8, &above_[2][size_t(4 + col)], &left_[3]};
    return b;
  }

  static const std::vector<uint8_t>& planeOf(const Picture& p, int plane) {
    return plane == 0 ? p.y : plane == 1 ? p.u : p.v;
  }

  /// The quantised coefficients (zigzag order) of `residual` (raster order), kept within what the tokens and the
  /// decoder's 16-bit dequantised values hold.
  void quantise(const int residual[64], int16_t coeff[64]) {
    double f[64];
    forwardTransform(residual, f);
    for (int z = 0; z < 64; ++z) {
      double q = dequant_[z] / 4.0;
      int c = int(std::lround(f[kZigzag[z]] / q));
      int limit = std::min(2114, 32767 / dequant_[z]);
      coeff[z] = int16_t(std::clamp(c, -limit, limit));
    }
  }

  void encodeIntraMacroblock(const Picture& src, FrameStore& cur, int row, int col, BoolEncoder& coeffCoder,
                             RawBitWriter& huff) {
    std::array<Block, 6> blocks = blocksOf(row, col);
    int16_t coeffs[6][64];
    for (int b = 0; b < 6; ++b) {
      const Block& bl = blocks[size_t(b)];
      const std::vector<uint8_t>& plane = planeOf(src, bl.plane);
      int stride = bl.plane == 0 ? src.width : src.cw();
      int residual[64];
      for (int i = 0; i < 64; ++i)
        residual[i] = plane[size_t((bl.y + i / 8) * stride + bl.x + i % 8)] - 128;
      quantise(residual, coeffs[b]);
    }
    // DC prediction: the coded DC is the block's DC less its prediction, and must stay codable.
    int16_t coded[6][64];
    for (int b = 0; b < 6; ++b) {
      Block& bl = blocks[size_t(b)];
      int pred = dcPrediction(bl, 0);
      int limit = std::min(2114, 32767 / dequant_[0]);
      int dc = std::clamp<int>(coeffs[b][0], pred - 2114, pred + 2114);
      dc = std::clamp(dc, -limit, limit);
      coeffs[b][0] = int16_t(dc);
      std::copy_n(coeffs[b], 64, coded[b]);
      coded[b][0] = int16_t(dc - pred);
      storeDc(bl, 0, int16_t(dc));
    }
    int selectors[6];
    for (int b = 0; b < 6; ++b) {
      Block& bl = blocks[size_t(b)];
      int plane = bl.plane == 0 ? 0 : 1;
      selectors[b] = opt_.huffman ? 0 : writeTokens(coeffCoder, coded[b], plane, bl);
    }
    (void)huff;
    for (int b = 0; b < 6; ++b) {
      const Block& bl = blocks[size_t(b)];
      int16_t residual[64];
      reconstructResidual(coeffs[b], selectors[b], residual);
      BorderedPlane& p = cur.planes[bl.plane];
      for (int i = 0; i < 64; ++i) p.at(bl.x + i % 8, bl.y + i / 8) = clamp255(residual[i] + 128);
    }
  }

  int dcPrediction(const Block& bl, int ref) {
    bool a = bl.above->reference == ref, l = bl.left->reference == ref;
    if (a && l) return (bl.above->dc + bl.left->dc) / 2;
    if (a) return bl.above->dc;
    if (l) return bl.left->dc;
    return lastDc_[bl.plane][ref];
  }
  void storeDc(Block& bl, int ref, int16_t dc) {
    lastDc_[bl.plane][ref] = dc;
    bl.above->reference = bl.left->reference = int16_t(ref);
    bl.above->dc = bl.left->dc = dc;
  }

  /// The dequantised inverse transform of a block's coefficients (zigzag order).
  void reconstructResidual(const int16_t coeff[64], int selector, int16_t residual[64]) {
    int16_t in[64] = {};
    for (int z = 0; z < 64; ++z) in[kZigzag[z]] = int16_t(coeff[z] * dequant_[z]);
    (void)selector;
    inverseTransform(in, residual);
  }

  void writeCategory(BoolEncoder& e, int mag, const uint8_t* q) {
    int cat = 5;
    while (cat > 0 && mag < kCategories[cat].base) --cat;
    // cat is 0 … 5 for categories 1 … 6
    if (cat < 2) {
      e.put(false, q[0]);
      e.put(cat == 1, q[1]);
    } else if (cat < 4) {
      e.put(true, q[0]);
      e.put(false, q[2]);
      e.put(cat == 3, q[3]);
    } else {
      e.put(true, q[0]);
      e.put(true, q[2]);
      e.put(cat == 5, q[4]);
    }
    const TokenCategory& c = kCategories[cat];
    int extra = mag - c.base;
    for (int i = 0; i < c.bits; ++i) e.put((extra >> (c.bits - 1 - i)) & 1, c.probs[i]);
  }

  /// A non-zero value's token with probabilities `g` (nodes 2 … 10) and `cat` (nodes 6 … 10 as 0 … 4, and node 5
  /// at cat[-1]); the class it leaves.
  int writeValue(BoolEncoder& e, int v, const uint8_t* g, const uint8_t* node5, const uint8_t* cat) {
    int mag = std::abs(v);
    int cls;
    if (mag == 1) {
      e.put(false, g[2]);
      cls = 1;
    } else {
      e.put(true, g[2]);
      if (mag <= 4) {
        e.put(false, g[3]);
        if (mag == 2) {
          e.put(false, g[4]);
        } else {
          e.put(true, g[4]);
          e.put(mag == 4, *node5);
        }
      } else {
        e.put(true, g[3]);
        writeCategory(e, mag, cat);
      }
      cls = 2;
    }
    e.put(v < 0, 128);
    return cls;
  }

  void writeRun(BoolEncoder& e, int run, const uint8_t* r) {
    if (run <= 4) {
      e.put(false, r[0]);
      if (run <= 2) {
        e.put(false, r[1]);
        e.put(run == 2, r[2]);
      } else {
        e.put(true, r[1]);
        e.put(run == 4, r[3]);
      }
    } else if (run <= 8) {
      e.put(true, r[0]);
      e.put(false, r[4]);
      if (run <= 6) {
        e.put(false, r[5]);
        e.put(run == 6, r[6]);
      } else {
        e.put(true, r[5]);
        e.put(run == 8, r[7]);
      }
    } else {
      e.put(true, r[0]);
      e.put(true, r[4]);
      int v = run - 9;
      for (int i = 0; i < 6; ++i) e.put((v >> i) & 1, r[8 + i]);
    }
  }

  /// Boolean-coded tokens of one block (`coded`: zigzag order, DC already less its prediction); the transform
  /// selector.
  int writeTokens(BoolEncoder& e, const int16_t coded[64], int plane, Block& bl) {
    // Coefficient index order.
    int16_t c[64];
    for (int k = 0; k < 64; ++k) c[k] = coded[m_.scan[k]];
    int last = 63;
    while (last >= 0 && c[last] == 0) --last;
    const uint8_t* d = m_.dcContext[plane][bl.above->nonzero + bl.left->nonzero];
    const uint8_t* mdc = m_.dc[plane];
    int cls;
    if (c[0] == 0) {
      e.put(false, d[0]);
      bl.above->nonzero = bl.left->nonzero = 0;
      cls = 0;
    } else {
      e.put(true, d[0]);
      bl.above->nonzero = bl.left->nonzero = 1;
      cls = writeValue(e, c[0], d, &mdc[5], &mdc[6]);
    }
    int k = 1;
    while (k < 64) {
      const uint8_t* g = m_.ac[cls][plane][coefficientGroup(k)];
      if (k > last) {
        // End of block: only after a coefficient (or at index 1).
        e.put(false, g[0]);
        e.put(false, g[1]);
        break;
      }
      if (c[k] == 0) {
        int next = k;
        while (c[next] == 0) ++next;
        e.put(false, g[0]);
        e.put(true, g[1]);
        writeRun(e, next - k, m_.run[k >= 6 ? 1 : 0]);
        k = next;
        cls = 0;
        g = m_.ac[cls][plane][coefficientGroup(k)];
      } else if (k == 1 || cls != 0) {
        e.put(true, g[0]);
      }
      cls = writeValue(e, c[k], g, &g[5], &g[6]);
      ++k;
    }
    return m_.selector[std::min(k, 63)];
  }

  FrameOptions opt_;
  int width_ = 0, height_ = 0, mbCols_ = 0, mbRows_ = 0;
  int subVersion_ = 6, profile_ = 3, filterSelection_ = 16;
  int16_t dequant_[64] = {};
  CoefficientModels m_;
  std::vector<DcContext> above_[3];
  DcContext left_[4];
  int16_t lastDc_[3][3] = {};
  FrameStore frames_[3];  // current (being coded), previous, golden
  Picture recon_;
  uint32_t rng_ = 12345;
  uint32_t updateCounter_ = 0;
};

// ---- FLV -----------------------------------------------------------------------------------------------------

/// An FLV file of video tags with codec `codec` (4 or 5); each payload starts with the size adjustment byte.
inline std::vector<uint8_t> flvFile(const std::vector<std::vector<uint8_t>>& payloads, const std::vector<bool>& keys,
                                    int codec, int frameMs = 40) {
  std::vector<uint8_t> f = {'F', 'L', 'V', 1, 0x01, 0, 0, 0, 9, 0, 0, 0, 0};
  for (size_t i = 0; i < payloads.size(); ++i) {
    const std::vector<uint8_t>& p = payloads[i];
    uint32_t size = uint32_t(p.size() + 1), ts = uint32_t(i * size_t(frameMs));
    f.insert(f.end(), {9, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(ts >> 16), uint8_t(ts >> 8),
                       uint8_t(ts), uint8_t(ts >> 24), 0, 0, 0});
    f.push_back(uint8_t(((keys[i] ? 1 : 2) << 4) | codec));
    f.insert(f.end(), p.begin(), p.end());
    uint32_t tag = size + 11;
    f.insert(f.end(), {uint8_t(tag >> 24), uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)});
  }
  return f;
}

/// A codec-4 payload: the adjustment byte, then the frame.
inline std::vector<uint8_t> vp6Payload(const std::vector<uint8_t>& frame, uint8_t adjustment = 0) {
  std::vector<uint8_t> p{adjustment};
  p.insert(p.end(), frame.begin(), frame.end());
  return p;
}

// ---- test pictures -------------------------------------------------------------------------------------------

/// A moving picture with edges, gradients and texture; `t` moves it by whole and fractional pixels.
inline Picture testPicture(int w, int h, double t) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double fx = x - 1.7 * t, fy = y - 0.6 * t;
      int v = int(128 + 60 * std::sin(fx * 0.21) * std::cos(fy * 0.13) + 40 * std::sin((fx + fy) * 0.05));
      if ((int(std::floor(fx / 12)) + int(std::floor(fy / 10))) % 3 == 0) v += 50;
      v += int((uint32_t(x * 7919 + y * 104729) >> 3) % 9) - 4;
      p.y[size_t(y * w + x)] = clamp255(v);
    }
  for (int y = 0; y < p.ch(); ++y)
    for (int x = 0; x < p.cw(); ++x) {
      p.u[size_t(y * p.cw() + x)] = clamp255(int(128 + 50 * std::sin((x - 0.8 * t) * 0.17)));
      p.v[size_t(y * p.cw() + x)] = clamp255(int(128 + 45 * std::cos((y + 0.3 * t) * 0.23 + x * 0.05)));
    }
  return p;
}

}  // namespace qz::media::vp6test
