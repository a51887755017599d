#pragma once
// A VP6 encoder for the decoder's tests: it writes frames that take the
// decoder through its paths (key and inter frames, boolean and Huffman
// tokens, every macroblock mode, sub-pixel vectors, the prediction edge
// filter, a resize, alpha) and keeps its own reconstruction of every frame,
// so a decoder's planes can be compared with it and with ffmpeg's. It aims at
// coverage, not at compression: modes, vectors and model updates are the
// test's choice, not a search's.
//
// Where the format leaves room, the encoder does what ffmpeg reads (each
// checked by a stream of Vp6TestStreams.h):
// - a key frame's four size bytes are plain bytes; the boolean-coded data
//   starts after them, and an even bit is a bit of probability 128;
// - the y component's long-form vector bits are updated with probabilities
//   254 254 254 254 254 251 251 254;
// - a mode statistic that passes 0 or 255 wraps around as a byte;
// - vector-length code 0 limits the bicubic filter to vectors of up to 2
//   quarter pixels, as the other codes do (2 << code);
// - a reduced transform takes the top-left 4 x 4 coefficients and the block
//   drops the rest; an inter block of selector 0 or 1 takes its DC alone;
// - vectors are not limited, and beyond the reference borders the picture's
//   edge goes on;
// - ffmpeg refuses the inter frames that follow a key frame of sub-version 0.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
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

// ---- mode, vector and filter tables ---------------------------------------------------------------------------

/// Mode statistics loaded at key frames: [context][0 = A, 1 = B][mode].
inline constexpr uint8_t kModeDefaults[3][2][10] = {
    {{42, 2, 7, 42, 22, 3, 2, 5, 1, 0}, {69, 1, 1, 44, 6, 1, 0, 1, 0, 0}},
    {{8, 1, 8, 0, 0, 2, 1, 0, 1, 0}, {229, 1, 0, 0, 0, 1, 0, 0, 1, 0}},
    {{35, 1, 6, 34, 0, 2, 1, 1, 1, 0}, {122, 1, 1, 46, 0, 1, 0, 0, 1, 0}}};
/// The predefined mode statistics a frame may select: [context][index][mode][0 → B, 1 → A].
inline constexpr uint8_t kModeStats[3][16][10][2] = {
    {
        {{9, 15}, {32, 25}, {7, 19}, {9, 21}, {1, 12}, {14, 12}, {3, 18}, {14, 23}, {3, 10}, {0, 4}},
        {{48, 39}, {1, 2}, {11, 27}, {29, 44}, {7, 27}, {1, 4}, {0, 3}, {1, 6}, {1, 2}, {0, 0}},
        {{21, 32}, {1, 2}, {4, 10}, {32, 43}, {6, 23}, {2, 3}, {1, 19}, {1, 6}, {12, 21}, {0, 7}},
        {{69, 83}, {0, 0}, {0, 2}, {10, 29}, {3, 12}, {0, 1}, {0, 3}, {0, 3}, {2, 2}, {0, 0}},
        {{11, 20}, {1, 4}, {18, 36}, {43, 48}, {13, 35}, {0, 2}, {0, 5}, {3, 12}, {1, 2}, {0, 0}},
        {{70, 44}, {0, 1}, {2, 10}, {37, 46}, {8, 26}, {0, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 0}},
        {{8, 15}, {0, 1}, {8, 21}, {74, 53}, {22, 42}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {0, 0}},
        {{141, 42}, {0, 0}, {1, 4}, {11, 24}, {1, 11}, {0, 1}, {0, 1}, {0, 2}, {0, 0}, {0, 0}},
        {{8, 19}, {4, 10}, {24, 45}, {21, 37}, {9, 29}, {0, 3}, {1, 7}, {11, 25}, {0, 2}, {0, 1}},
        {{46, 42}, {0, 1}, {2, 10}, {54, 51}, {10, 30}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 0}},
        {{28, 32}, {0, 0}, {3, 10}, {75, 51}, {14, 33}, {0, 1}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{100, 46}, {0, 1}, {3, 9}, {21, 37}, {5, 20}, {0, 1}, {0, 2}, {1, 2}, {0, 1}, {0, 0}},
        {{27, 29}, {0, 1}, {9, 25}, {53, 51}, {12, 34}, {0, 1}, {0, 3}, {1, 5}, {0, 2}, {0, 0}},
        {{80, 38}, {0, 0}, {1, 4}, {69, 33}, {5, 16}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{16, 20}, {0, 0}, {2, 8}, {104, 49}, {15, 33}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{194, 16}, {0, 0}, {1, 1}, {1, 9}, {1, 3}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
    {
        {{41, 22}, {1, 0}, {1, 31}, {0, 0}, {0, 0}, {0, 1}, {1, 7}, {0, 1}, {98, 25}, {4, 10}},
        {{123, 37}, {6, 4}, {1, 27}, {0, 0}, {0, 0}, {5, 8}, {1, 7}, {0, 1}, {12, 10}, {0, 2}},
        {{26, 14}, {14, 12}, {0, 24}, {0, 0}, {0, 0}, {55, 17}, {1, 9}, {0, 36}, {5, 7}, {1, 3}},
        {{209, 5}, {0, 0}, {0, 27}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
        {{2, 5}, {4, 5}, {0, 121}, {0, 0}, {0, 0}, {0, 3}, {2, 4}, {1, 4}, {2, 2}, {0, 1}},
        {{175, 5}, {0, 1}, {0, 48}, {0, 0}, {0, 0}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 0}},
        {{83, 5}, {2, 3}, {0, 102}, {0, 0}, {0, 0}, {1, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}},
        {{233, 6}, {0, 0}, {0, 8}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{34, 16}, {112, 21}, {1, 28}, {0, 0}, {0, 0}, {6, 8}, {1, 7}, {0, 3}, {2, 5}, {0, 2}},
        {{159, 35}, {2, 2}, {0, 25}, {0, 0}, {0, 0}, {3, 6}, {0, 5}, {0, 1}, {4, 4}, {0, 1}},
        {{75, 39}, {5, 7}, {2, 48}, {0, 0}, {0, 0}, {3, 11}, {2, 16}, {1, 4}, {7, 10}, {0, 2}},
        {{212, 21}, {0, 1}, {0, 9}, {0, 0}, {0, 0}, {1, 2}, {0, 2}, {0, 0}, {2, 2}, {0, 0}},
        {{4, 2}, {0, 0}, {0, 172}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {2, 0}, {0, 0}},
        {{187, 22}, {1, 1}, {0, 17}, {0, 0}, {0, 0}, {3, 6}, {0, 4}, {0, 1}, {4, 4}, {0, 1}},
        {{133, 6}, {1, 2}, {1, 70}, {0, 0}, {0, 0}, {0, 2}, {0, 4}, {0, 3}, {1, 1}, {0, 0}},
        {{251, 1}, {0, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    },
    {
        {{2, 3}, {2, 3}, {0, 2}, {0, 2}, {0, 0}, {11, 4}, {1, 4}, {0, 2}, {3, 2}, {0, 4}},
        {{49, 46}, {3, 4}, {7, 31}, {42, 41}, {0, 0}, {2, 6}, {1, 7}, {1, 4}, {2, 4}, {0, 1}},
        {{26, 25}, {1, 1}, {2, 10}, {67, 39}, {0, 0}, {1, 1}, {0, 14}, {0, 2}, {31, 26}, {1, 6}},
        {{103, 46}, {1, 2}, {2, 10}, {33, 42}, {0, 0}, {1, 4}, {0, 3}, {0, 1}, {1, 3}, {0, 0}},
        {{14, 31}, {9, 13}, {14, 54}, {22, 29}, {0, 0}, {2, 6}, {4, 18}, {6, 13}, {1, 5}, {0, 1}},
        {{85, 39}, {0, 0}, {1, 9}, {69, 40}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {2, 3}, {0, 0}},
        {{31, 28}, {0, 0}, {3, 14}, {130, 34}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {3, 3}, {0, 1}},
        {{171, 25}, {0, 0}, {1, 5}, {25, 21}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}},
        {{17, 21}, {68, 29}, {6, 15}, {13, 22}, {0, 0}, {6, 12}, {3, 14}, {4, 10}, {1, 7}, {0, 3}},
        {{51, 39}, {0, 1}, {2, 12}, {91, 44}, {0, 0}, {0, 2}, {0, 3}, {0, 1}, {2, 3}, {0, 1}},
        {{81, 25}, {0, 0}, {2, 9}, {106, 26}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{140, 37}, {0, 1}, {1, 8}, {24, 33}, {0, 0}, {1, 2}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{14, 23}, {1, 3}, {11, 53}, {90, 31}, {0, 0}, {0, 3}, {1, 5}, {2, 6}, {1, 2}, {0, 0}},
        {{123, 29}, {0, 0}, {1, 7}, {57, 30}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}},
        {{13, 14}, {0, 0}, {4, 20}, {175, 20}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{202, 23}, {0, 0}, {1, 3}, {2, 9}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
};
/// Sub-pixel bicubic taps: [selection][eighth][sample −1, 0, +1, +2].
inline constexpr int16_t kBicubic[17][8][4] = {
    {{0, 128, 0, 0}, {-3, 122, 9, 0}, {-4, 109, 24, -1}, {-5, 91, 45, -3}, {-4, 68, 68, -4}, {-3, 45, 91, -5}, {-1, 24, 109, -4}, {0, 9, 122, -3}},
    {{0, 128, 0, 0}, {-4, 124, 9, -1}, {-5, 110, 25, -2}, {-6, 91, 46, -3}, {-5, 69, 69, -5}, {-3, 46, 91, -6}, {-2, 25, 110, -5}, {-1, 9, 124, -4}},
    {{0, 128, 0, 0}, {-4, 123, 10, -1}, {-6, 110, 26, -2}, {-7, 92, 47, -4}, {-6, 70, 70, -6}, {-4, 47, 92, -7}, {-2, 26, 110, -6}, {-1, 10, 123, -4}},
    {{0, 128, 0, 0}, {-5, 124, 10, -1}, {-7, 110, 27, -2}, {-7, 91, 48, -4}, {-6, 70, 70, -6}, {-4, 48, 92, -8}, {-2, 27, 110, -7}, {-1, 10, 124, -5}},
    {{0, 128, 0, 0}, {-6, 124, 11, -1}, {-8, 111, 28, -3}, {-8, 92, 49, -5}, {-7, 71, 71, -7}, {-5, 49, 92, -8}, {-3, 28, 111, -8}, {-1, 11, 124, -6}},
    {{0, 128, 0, 0}, {-6, 123, 12, -1}, {-9, 111, 29, -3}, {-9, 93, 50, -6}, {-8, 72, 72, -8}, {-6, 50, 93, -9}, {-3, 29, 111, -9}, {-1, 12, 123, -6}},
    {{0, 128, 0, 0}, {-7, 124, 12, -1}, {-10, 111, 30, -3}, {-10, 93, 51, -6}, {-9, 73, 73, -9}, {-6, 51, 93, -10}, {-3, 30, 111, -10}, {-1, 12, 124, -7}},
    {{0, 128, 0, 0}, {-7, 123, 13, -1}, {-11, 112, 31, -4}, {-11, 94, 52, -7}, {-10, 74, 74, -10}, {-7, 52, 94, -11}, {-4, 31, 112, -11}, {-1, 13, 123, -7}},
    {{0, 128, 0, 0}, {-8, 124, 13, -1}, {-12, 112, 32, -4}, {-12, 94, 53, -7}, {-10, 74, 74, -10}, {-7, 53, 94, -12}, {-4, 32, 112, -12}, {-1, 13, 124, -8}},
    {{0, 128, 0, 0}, {-9, 124, 14, -1}, {-13, 112, 33, -4}, {-13, 95, 54, -8}, {-11, 75, 75, -11}, {-8, 54, 95, -13}, {-4, 33, 112, -13}, {-1, 14, 124, -9}},
    {{0, 128, 0, 0}, {-9, 123, 15, -1}, {-14, 113, 34, -5}, {-14, 95, 55, -8}, {-12, 76, 76, -12}, {-8, 55, 95, -14}, {-5, 34, 112, -13}, {-1, 15, 123, -9}},
    {{0, 128, 0, 0}, {-10, 124, 15, -1}, {-14, 113, 34, -5}, {-15, 96, 56, -9}, {-13, 77, 77, -13}, {-9, 56, 96, -15}, {-5, 34, 113, -14}, {-1, 15, 124, -10}},
    {{0, 128, 0, 0}, {-10, 123, 16, -1}, {-15, 113, 35, -5}, {-16, 98, 56, -10}, {-14, 78, 78, -14}, {-10, 56, 98, -16}, {-5, 35, 113, -15}, {-1, 16, 123, -10}},
    {{0, 128, 0, 0}, {-11, 124, 17, -2}, {-16, 113, 36, -5}, {-17, 98, 57, -10}, {-14, 78, 78, -14}, {-10, 57, 98, -17}, {-5, 36, 113, -16}, {-2, 17, 124, -11}},
    {{0, 128, 0, 0}, {-12, 125, 17, -2}, {-17, 114, 37, -6}, {-18, 99, 58, -11}, {-15, 79, 79, -15}, {-11, 58, 99, -18}, {-6, 37, 114, -17}, {-2, 17, 125, -12}},
    {{0, 128, 0, 0}, {-12, 124, 18, -2}, {-18, 114, 38, -6}, {-19, 99, 59, -11}, {-16, 80, 80, -16}, {-11, 59, 99, -19}, {-6, 38, 114, -18}, {-2, 18, 124, -12}},
    {{0, 128, 0, 0}, {-4, 118, 16, -2}, {-7, 106, 34, -5}, {-8, 90, 53, -7}, {-8, 72, 72, -8}, {-7, 53, 90, -8}, {-5, 34, 106, -7}, {-2, 16, 118, -4}},
};
inline constexpr uint8_t kEdgeLimit[64] = {14, 14, 13, 13, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 8, 8,
                                           8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8, 8, 8, 8, 8, 8,
                                           8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  6, 6, 6, 6, 6, 6,
                                           5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  4, 3, 3, 3, 3, 2};
inline constexpr uint8_t kVectorLongDefault[2] = {162, 164};
inline constexpr uint8_t kVectorSignDefault[2] = {128, 128};
inline constexpr uint8_t kVectorShortDefault[2][7] = {{225, 146, 172, 147, 214, 39, 156},
                                                      {204, 170, 119, 235, 140, 230, 228}};
inline constexpr uint8_t kVectorBitsDefault[2][8] = {{247, 210, 135, 68, 138, 220, 239, 246},
                                                     {244, 184, 201, 44, 173, 221, 239, 253}};
/// Update probabilities of the vector model: L, G, T[0 … 6], F[0 … 7] per component. Those of the y component's
/// long-form bits are 254 254 254 254 254 251 251 254: one place later than a table shifted by one would put them.
inline constexpr uint8_t kVectorUpdate[2][17] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254}};
/// Neighbours searched for vector candidates, (rows, columns) from the macroblock.
inline constexpr int kNeighbours[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};
/// The reference picture of each mode: 0 none (intra), 1 previous, 2 golden.
inline constexpr int kModeReference[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};

// ---- pictures ------------------------------------------------------------------------------------------------

/// A 4:2:0 picture (visible samples only; chroma is half size, rounded up).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(cw() * ch())), v(size_t(cw() * ch())) {}
  int cw() const { return (width + 1) / 2; }
  int ch() const { return (height + 1) / 2; }
  /// The top-left `w` × `h` samples (what a size adjustment leaves).
  Picture cropped(int w, int h) const {
    Picture out(w, h);
    for (int yy = 0; yy < h; ++yy) std::copy_n(&y[size_t(yy * width)], w, &out.y[size_t(yy * w)]);
    for (int yy = 0; yy < out.ch(); ++yy) {
      std::copy_n(&u[size_t(yy * cw())], out.cw(), &out.u[size_t(yy * out.cw())]);
      std::copy_n(&v[size_t(yy * cw())], out.cw(), &out.v[size_t(yy * out.cw())]);
    }
    return out;
  }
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

struct MotionVector {
  int x = 0, y = 0;  // quarter luma pixels (eighth chroma pixels)
  bool operator==(const MotionVector& o) const { return x == o.x && y == o.y; }
  bool operator!=(const MotionVector& o) const { return !(*this == o); }
};

/// What the test wants of one macroblock of an inter frame. The encoder takes the mode unless its vector would
/// leave the pictures' borders, in which case it falls back to a vector-less mode of the same reference.
struct MacroblockPlan {
  int mode = 0;                   // -1: the vector below, by the cheapest mode that gives it
  MotionVector vector;            // modes 2 and 6: the vector wanted (the delta is what it takes)
  int blockModes[4] = {0, 0, 0, 0};  // mode 7: 0, 2, 3 or 4 per luma block
  MotionVector blockVectors[4];   // mode 7: the vectors wanted for blocks of mode 2
};

/// What one frame exercises; the test sets these per frame.
struct FrameOptions {
  bool key = true;
  int quantiser = 32;
  // Key frames only.
  int subVersion = 6;  // 0 … 8
  int profile = 3;     // 0 simple (always a second partition), else a filter header
  // Filter information (key frames with a filter header; inter frames of sub-version 8 with sendFilter).
  int filterMode = 1;           // 0 bilinear, 1 bicubic, 2 chosen per block
  int varianceThreshold = 0;    // 5-bit field (shifted left by 5 below sub-version 8 on key frames)
  int maxVectorCode = 1;        // 3-bit field
  int filterSelection = 16;     // 4-bit field (0 … 15) from sub-version 8; below it the selection is 16
  bool sendFilter = false;      // inter frames, sub-version 8
  // Inter frames only.
  bool goldenRefresh = false;
  int edgeFilter = 0;           // 0 off, 2 or 3: the prediction edge filter (filter header only)
  int modeUpdate = 0;           // bit 0: predefined statistics, bit 1: deltas
  bool vectorUpdate = false;
  // Both.
  bool separated = false;
  bool huffman = false;         // needs a second partition (separated or profile 0)
  int modelUpdateEvery = 0;     // coefficient model updates: every n-th update flag is sent as changed
  bool customScan = false;
  std::vector<std::pair<int, int>> bands;  // with customScan: these (zigzag index, band) instead of random ones
  bool dropOutsideForm = true;             // false: keep coefficients a reduced transform leaves out
  int scalingMode = 0;                     // key frames: the 2-bit field decoders ignore
  int horizontalReach = 40;                // how far beyond the picture's sides a block may be predicted from
  bool overflowModeStats = false;          // mode statistics deltas that pass 0 or 255
  bool pastVectorLimits = false;           // vectors may pass the limits of the bordered grid (within the reach)
  uint32_t seed = 1;
  /// The plan of each macroblock (row, column) of an inter frame; empty: a cycle of every mode.
  std::function<MacroblockPlan(int, int)> plan;
};

/// How often the last frames took each path, so a test can show what its stream exercises.
struct Coverage {
  int copies = 0, bilinear1d = 0, bilinear2d = 0, bicubic1d = 0, bicubic2d = 0;
  int negativeFractions = 0, edgeColumns = 0, edgeRows = 0;
  int edgeSmall = 0, edgeFolded = 0, edgeNone = 0;  // corrections |v| ≤ t, t < |v| < 2t, |v| ≥ 2t
  int longVectors = 0, shortVectors = 0, fourVectorBlocks[5] = {};
  int categories[6] = {};
  int longRuns = 0, dcCounters = 0, acCounters = 0, dcEnds = 0, dcSkipped = 0, acSkipped = 0;
  int droppedOutsideForm = 0;
  int beyondBorders = 0;  // predictions reaching past the reference pictures' borders
  int pastLimits = 0;     // macroblock vectors past the limits of the bordered grid
  int counterForms[4] = {};  // Huffman zero-run counters of 0 … 1, 2 … 5, 6 … 9, 10 and more
};

class Vp6TestEncoder {
 public:
  /// Encodes one frame of `source` (its size must be a multiple of 16 on key frames, and the key frame's size on
  /// inter frames) and returns its bytes; `reconstruction()` then holds the picture the decoder delivers.
  std::vector<uint8_t> encode(const Picture& source, const FrameOptions& o) {
    opt_ = o;
    rng_ = o.seed * 2654435761u + 12345u;
    if (o.key) {
      if (source.width != width_ || source.height != height_) {
        width_ = source.width, height_ = source.height;
        for (FrameStore& f : frames_) f.allocate(width_, height_);
      }
      subVersion_ = o.subVersion;
      profile_ = o.profile;
    }
    mbCols_ = width_ / 16, mbRows_ = height_ / 16;
    quantiser_ = o.quantiser;
    setQuantiser(o.quantiser);
    BoolEncoder main;
    BoolEncoder second;
    segments_.clear();
    const bool secondPartition = o.separated || profile_ == 0;

    // Header fields coded by the boolean coder.
    if (o.key) {
      main.bits(uint32_t(o.scalingMode), 2);
      if (profile_ != 0) writeFilterInfo(main, true);
    } else {
      main.put(o.goldenRefresh, 128);
      if (profile_ != 0) {
        edgeFilter_ = o.edgeFilter != 0;
        main.put(edgeFilter_, 128);
        if (edgeFilter_) main.put(o.edgeFilter == 3, 128);
        if (subVersion_ >= 8) {
          main.put(o.sendFilter, 128);
          if (o.sendFilter) writeFilterInfo(main, false);
        } else {
          filterSelection_ = 16;
        }
      }
    }
    main.put(o.huffman, 128);

    if (o.key) {
      resetKeyModels();
      modes_.assign(size_t(mbCols_ * mbRows_), 1);
      vectors_.assign(size_t(mbCols_ * mbRows_), MotionVector{});
    } else {
      writeModeModelUpdate(main);
      writeVectorModelUpdate(main);
      previousMode_ = 0;
    }
    writeCoefficientModelUpdates(main, o.key);

    BoolEncoder& coeff = secondPartition ? second : main;
    resetFrameContexts();
    huffCounters_[0][0] = huffCounters_[0][1] = huffCounters_[1][0] = huffCounters_[1][1] = Counter{};
    FrameStore& cur = frames_[0];
    for (int row = 0; row < mbRows_; ++row) {
      resetRowContexts();
      for (int col = 0; col < mbCols_; ++col) encodeMacroblock(source, cur, row, col, main, coeff);
    }
    if (o.huffman) closeCounters();
    // The current picture becomes the previous one; key frames and golden refreshes copy it to the golden one.
    std::swap(frames_[0], frames_[1]);
    frames_[1].extend();
    if (o.key || o.goldenRefresh) frames_[2] = frames_[1];
    recon_ = frames_[1].visible(width_, height_);

    std::vector<uint8_t> mainBytes = main.finish();
    std::vector<uint8_t> secondBytes;
    if (secondPartition) secondBytes = o.huffman ? huffmanBytes() : second.finish();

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
  /// How many macroblocks of the last frame were coded in each mode.
  const std::array<int, 10>& modeCounts() const { return modeCounts_; }
  int width() const { return width_; }
  /// The paths taken since the encoder was made.
  const Coverage& coverage() const { return cov_; }
  int height() const { return height_; }

 private:
  // ---- header and models ----

  void writeFilterInfo(BoolEncoder& e, bool key) {
    filterMode_ = opt_.filterMode;
    e.put(filterMode_ == 2, 128);
    if (filterMode_ == 2) {
      e.bits(uint32_t(opt_.varianceThreshold), 5);
      e.bits(uint32_t(opt_.maxVectorCode), 3);
      varianceThreshold_ = opt_.varianceThreshold << (key && subVersion_ < 8 ? 5 : 0);
      maxVectorCode_ = opt_.maxVectorCode;
    } else {
      e.put(filterMode_ == 1, 128);
    }
    if (subVersion_ >= 8) {
      filterSelection_ = opt_.filterSelection & 15;
      e.bits(uint32_t(filterSelection_), 4);
    } else {
      filterSelection_ = 16;
    }
  }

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
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 10; ++k) modeA_[c][k] = kModeDefaults[c][0][k], modeB_[c][k] = kModeDefaults[c][1][k];
    for (int k = 0; k < 2; ++k) {
      vecLong_[k] = kVectorLongDefault[k];
      vecSign_[k] = kVectorSignDefault[k];
      std::copy_n(kVectorShortDefault[k], 7, vecShort_[k]);
      std::copy_n(kVectorBitsDefault[k], 8, vecBits_[k]);
    }
  }

  // A deterministic choice for the model updates and plans.
  uint32_t nextRandom() {
    rng_ = rng_ * 1664525u + 1013904223u;
    return rng_ >> 8;
  }
  bool sendUpdate() { return opt_.modelUpdateEvery > 0 && (updateCounter_++ % uint32_t(opt_.modelUpdateEvery)) == 0; }
  int randomProb() {
    int v = int(nextRandom() % 128);
    return v ? 2 * v : 1;
  }

  void writeModeModelUpdate(BoolEncoder& e) {
    for (int c = 0; c < 3; ++c) {
      bool predefined = (opt_.modeUpdate & 1) && (nextRandom() % 2 == 0 || c == 0);
      e.put(predefined, 174);
      if (predefined) {
        int v = int(nextRandom() % 16);
        e.bits(uint32_t(v), 4);
        for (int m = 0; m < 10; ++m) modeB_[c][m] = kModeStats[c][v][m][0], modeA_[c][m] = kModeStats[c][v][m][1];
      }
      bool deltas = (opt_.modeUpdate & 2) != 0;
      e.put(deltas, 254);
      if (deltas)
        for (int m = 0; m < 10; ++m) {
          writeModeDelta(e, modeB_[c][m]);
          writeModeDelta(e, modeA_[c][m]);
        }
    }
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < 10; ++p) {
        int a = modeA_[c][p], b = modeB_[c][p];
        modeSame_[c][p] = uint8_t(255 - (255 * b) / (b + a + 1));
        int w[10];
        for (int k = 0; k < 10; ++k) w[k] = k == p ? 0 : 100 * modeA_[c][k];
        int w02 = w[0] + w[2], w34 = w[3] + w[4], w17 = w[1] + w[7], w56 = w[5] + w[6], w89 = w[8] + w[9];
        int w5689 = w56 + w89, w0234 = w02 + w34, total = w0234 + w17 + w5689;
        uint8_t* t = modeTree_[c][p];
        t[0] = uint8_t(1 + 255 * w0234 / (total + 1));
        t[1] = uint8_t(1 + 255 * w02 / (w0234 + 1));
        t[2] = uint8_t(1 + 255 * w17 / (w17 + w5689 + 1));
        t[3] = uint8_t(1 + 255 * w[0] / (w02 + 1));
        t[4] = uint8_t(1 + 255 * w[3] / (w34 + 1));
        t[5] = uint8_t(1 + 255 * w[1] / (w17 + 1));
        t[6] = uint8_t(1 + 255 * w56 / (w5689 + 1));
        t[7] = uint8_t(1 + 255 * w[5] / (w56 + 1));
        t[8] = uint8_t(1 + 255 * w[8] / (w89 + 1));
      }
  }

  /// One statistics delta, chosen so the value stays within 0 … 255.
  void writeModeDelta(BoolEncoder& e, uint8_t& stat) {
    static const int kSmall[6] = {4, 8, 12, 16, 20, 24};
    uint32_t r = nextRandom();
    if (r % 3 == 0) {
      e.put(false, 205);
      return;
    }
    int delta;
    if (r % 7 == 1) {
      delta = 4 * int((r >> 4) % 10);  // the 7-bit form
    } else {
      delta = kSmall[(r >> 4) % 6];
    }
    bool negative = (r >> 12) & 1;
    if (negative && stat < delta) negative = false;
    if (!negative && stat + delta > 255) negative = true;
    if (negative && stat < delta) delta = 0, negative = false;
    if (opt_.overflowModeStats) {
      // Past either end of 0 … 255.
      r = 1;
      delta = 4 * (64 + int((nextRandom() >> 3) % 60));
      negative = stat < 128;
    }
    e.put(true, 205);
    e.put(negative, 128);
    if (r % 7 == 1 || delta == 0) {
      e.put(true, 171);
      e.put(true, 199);
      e.bits(uint32_t(delta / 4), 7);
    } else if (delta <= 8) {
      e.put(false, 171);
      e.put(delta == 4, 83);
    } else {
      e.put(true, 171);
      e.put(false, 199);
      e.put(delta == 12, 140);
      if (delta > 12) {
        e.put(delta == 16, 125);
        if (delta > 16) e.put(delta == 20, 104);
      }
    }
    // A statistic that passes 0 or 255 wraps around (it is a byte to ffmpeg), it is not clamped.
    stat = uint8_t(negative ? stat - delta : stat + delta);
  }

  void writeVectorModelUpdate(BoolEncoder& e) {
    auto maybe = [&](uint8_t& value, int prob) {
      bool send = opt_.vectorUpdate && nextRandom() % 3 == 0;
      e.put(send, prob);
      if (send) {
        // Keep the probabilities away from the extremes so the vectors stay cheap.
        int v = 16 + int(nextRandom() % 96);
        e.bits(uint32_t(v), 7);
        value = uint8_t(2 * v);
      }
    };
    for (int k = 0; k < 2; ++k) {
      maybe(vecLong_[k], kVectorUpdate[k][0]);
      maybe(vecSign_[k], kVectorUpdate[k][1]);
    }
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 7; ++i) maybe(vecShort_[k][i], kVectorUpdate[k][2 + i]);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 8; ++i) maybe(vecBits_[k][i], kVectorUpdate[k][9 + i]);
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
        int b = int(nextRandom() % 16);
        if (!opt_.bands.empty()) {
          send = false;
          for (const auto& [at, band] : opt_.bands)
            if (at == i) send = true, b = band;
        }
        e.put(send, kBandUpdate[i]);
        if (send) {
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
    if (opt_.huffman) buildHuffmanTrees();
  }

  void resetFrameContexts() {
    for (auto& a : above_) a.assign(size_t(mbCols_ * 2 + 8), DcContext{});
    lastDc_[0][0] = lastDc_[0][1] = lastDc_[0][2] = 0;
    lastDc_[1][0] = 128, lastDc_[1][1] = lastDc_[1][2] = 0;
    lastDc_[2][0] = 128, lastDc_[2][1] = lastDc_[2][2] = 0;
    modeCounts_.fill(0);
  }
  void resetRowContexts() {
    for (DcContext& l : left_) l = DcContext{};
  }

  // ---- modes and vectors ----

  struct Candidates {
    MotionVector nearest, near;
    int index = 12;
    int context = 1;  // 0 both, 1 none, 2 nearest only
  };
  Candidates search(int row, int col, int ref) const {
    Candidates c;
    int found = 0;
    for (int i = 0; i < 12 && found < 2; ++i) {
      int r = row + kNeighbours[i][0], k = col + kNeighbours[i][1];
      if (r < 0 || k < 0 || k >= mbCols_) continue;
      size_t at = size_t(r * mbCols_ + k);
      if (kModeReference[modes_[at]] != ref) continue;
      const MotionVector& v = vectors_[at];
      if (v == MotionVector{}) continue;
      if (found == 0) {
        c.nearest = v;
        c.index = i;
        found = 1;
      } else if (v != c.nearest) {
        c.near = v;
        found = 2;
      }
    }
    c.context = found == 2 ? 0 : found == 1 ? 2 : 1;
    return c;
  }

  /// Whether a 16 × 16 (or `size`) area at (x, y) moved by `v` stays within the reach the frame allows beyond the
  /// picture (40 pixels, inside the 48 of the reference borders, unless the frame reaches further sideways) and
  /// within the vector limits a decoder checks.
  bool safe(int x, int y, int size, const MotionVector& v) const {
    const int reach = std::max(40, opt_.horizontalReach);
    int dx = v.x / 4, dy = v.y / 4;
    bool inside = x + dx >= -reach && x + dx + size <= width_ + reach && y + dy >= -40 && y + dy + size <= height_ + 40;
    return inside && (withinLimits(x, y, size, v) || opt_.pastVectorLimits);
  }
  /// The vector limits of the bordered macroblock grid (quarter pixels).
  bool withinLimits(int x, int y, int size, const MotionVector& v) const {
    int X = 4 * x + 384 + v.x, Y = 4 * y + 192 + v.y;
    return X >= 8 && X + 4 * size < (mbCols_ + 6) * 64 + 376 && Y >= 8 && Y + 4 * size < (mbRows_ + 6) * 64 - 8;
  }
  MotionVector clampVector(int x, int y, int size, MotionVector v) const {
    const int reach = std::max(40, opt_.horizontalReach);
    v.x = std::clamp(v.x, 4 * (-reach - x) + 4, 4 * (width_ + reach - size - x) - 4);
    v.y = std::clamp(v.y, 4 * (-40 - y) + 4, 4 * (height_ + 40 - size - y) - 4);
    return v;
  }

  void writeMode(BoolEncoder& e, int mode, int context) {
    e.put(mode == previousMode_, modeSame_[context][previousMode_]);
    if (mode != previousMode_) {
      const uint8_t* p = modeTree_[context][previousMode_];
      if (mode == 0 || mode == 2 || mode == 3 || mode == 4) {
        e.put(false, p[0]);
        if (mode == 0 || mode == 2) {
          e.put(false, p[1]);
          e.put(mode == 2, p[3]);
        } else {
          e.put(true, p[1]);
          e.put(mode == 4, p[4]);
        }
      } else {
        e.put(true, p[0]);
        if (mode == 1 || mode == 7) {
          e.put(false, p[2]);
          e.put(mode == 7, p[5]);
        } else {
          e.put(true, p[2]);
          if (mode == 5 || mode == 6) {
            e.put(false, p[6]);
            e.put(mode == 6, p[7]);
          } else {
            e.put(true, p[6]);
            e.put(mode == 9, p[8]);
          }
        }
      }
    }
    previousMode_ = mode;
  }

  /// Codes `target` as predictor + delta; the delta is limited to what the format holds.
  MotionVector writeDelta(BoolEncoder& e, const Candidates& c, MotionVector target) {
    MotionVector pred = c.index < 2 ? c.nearest : MotionVector{};
    int d[2] = {std::clamp(target.x - pred.x, -255, 255), std::clamp(target.y - pred.y, -255, 255)};
    for (int k = 0; k < 2; ++k) {
      int mag = std::abs(d[k]);
      ++(mag >= 8 ? cov_.longVectors : cov_.shortVectors);
      if (mag >= 8) {
        e.put(true, vecLong_[k]);
        for (int b : {0, 1, 2, 7, 6, 5, 4}) e.put((mag >> b) & 1, vecBits_[k][b]);
        // Bit 3 is implied (set) when bits 4 … 7 are clear: magnitudes 8 … 15 carry it anyway.
        if (mag & 0xF0) e.put((mag >> 3) & 1, vecBits_[k][3]);
      } else {
        e.put(false, vecLong_[k]);
        const uint8_t* t = vecShort_[k];
        if (mag < 4) {
          e.put(false, t[0]);
          e.put(mag >= 2, t[1]);
          if (mag < 2) e.put(mag == 1, t[2]);
          else e.put(mag == 3, t[3]);
        } else {
          e.put(true, t[0]);
          e.put(mag >= 6, t[4]);
          if (mag < 6) e.put(mag == 5, t[5]);
          else e.put(mag == 7, t[6]);
        }
      }
      if (mag) e.put(d[k] < 0, vecSign_[k]);
    }
    return MotionVector{pred.x + d[0], pred.y + d[1]};
  }

  MacroblockPlan defaultPlan(int row, int col) {
    MacroblockPlan p;
    p.mode = (row * 7 + col * 3 + int(opt_.seed)) % 10;
    auto randomVector = [&]() {
      MotionVector v{int(nextRandom() % 41) - 20 - 7, int(nextRandom() % 25) - 12 - 2};
      return v;
    };
    p.vector = randomVector();
    for (int b = 0; b < 4; ++b) {
      static const int kBlockModes[4] = {0, 2, 3, 4};
      p.blockModes[b] = kBlockModes[(row + col + b + int(opt_.seed)) % 4];
      p.blockVectors[b] = randomVector();
    }
    return p;
  }

  /// Decides and writes the mode and vectors of one macroblock; the mode, with the six blocks' vectors.
  int writeModeAndVectors(BoolEncoder& e, int row, int col, MotionVector blockVec[6]) {
    MacroblockPlan plan = opt_.plan ? opt_.plan(row, col) : defaultPlan(row, col);
    Candidates prev = search(row, col, 1);
    Candidates gold = search(row, col, 2);
    const int x = col * 16, y = row * 16;
    int mode = plan.mode;
    if (mode < 0) mode = plan.vector == prev.nearest ? 3 : plan.vector == prev.near ? 4 : 2;
    MotionVector v;
    int blockModes[4];
    MotionVector target[4];
    for (int b = 0; b < 4; ++b) blockModes[b] = plan.blockModes[b], target[b] = plan.blockVectors[b];
    // Candidates that would take the block out of the borders are not used.
    auto candidateOk = [&](const MotionVector& c) { return safe(x, y, 16, c); };
    if ((mode == 3 && !candidateOk(prev.nearest)) || (mode == 4 && !candidateOk(prev.near))) mode = 0;
    if ((mode == 8 && !candidateOk(gold.nearest)) || (mode == 9 && !candidateOk(gold.near))) mode = 5;
    if (mode == 7) {
      for (int b = 0; b < 4; ++b) {
        int bx = x + (b & 1) * 8, by = y + (b >> 1) * 8;
        if ((blockModes[b] == 3 && !safe(bx, by, 8, prev.nearest)) ||
            (blockModes[b] == 4 && !safe(bx, by, 8, prev.near)))
          blockModes[b] = 0;
      }
    }
    const MotionVector wanted = clampWithDelta(mode == 6 ? gold : prev, clampVector(x, y, 16, plan.vector));
    if (mode == 2 && !safe(x, y, 16, wanted)) mode = 0;
    if (mode == 6 && !safe(x, y, 16, wanted)) mode = 5;
    MotionVector blockWanted[4];
    for (int b = 0; mode == 7 && b < 4; ++b) {
      int bx = x + (b & 1) * 8, by = y + (b >> 1) * 8;
      blockWanted[b] = clampWithDelta(prev, clampVector(bx, by, 8, target[b]));
      if (blockModes[b] == 2 && !safe(bx, by, 8, blockWanted[b])) blockModes[b] = 0;
    }
    writeMode(e, mode, prev.context);
    switch (mode) {
      case 2: v = writeDelta(e, prev, wanted); break;
      case 3: v = prev.nearest; break;
      case 4: v = prev.near; break;
      case 6: v = writeDelta(e, gold, wanted); break;
      case 8: v = gold.nearest; break;
      case 9: v = gold.near; break;
      default: break;
    }
    for (int b = 0; b < 6; ++b) blockVec[b] = v;
    if (mode == 7) {
      for (int b = 0; b < 4; ++b) {
        e.bits(uint32_t(blockModes[b] ? blockModes[b] - 1 : 0), 2);
        ++cov_.fourVectorBlocks[blockModes[b]];
      }
      int sx = 0, sy = 0;
      for (int b = 0; b < 4; ++b) {
        MotionVector bv;
        switch (blockModes[b]) {
          case 2: bv = writeDelta(e, prev, blockWanted[b]); break;
          case 3: bv = prev.nearest; break;
          case 4: bv = prev.near; break;
          default: break;
        }
        blockVec[b] = bv;
        sx += bv.x, sy += bv.y;
      }
      auto average = [](int s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; };
      blockVec[4] = blockVec[5] = MotionVector{average(sx), average(sy)};
      v = blockVec[3];
    }
    if (!withinLimits(x, y, 16, v)) ++cov_.pastLimits;
    size_t at = size_t(row * mbCols_ + col);
    modes_[at] = uint8_t(mode);
    vectors_[at] = v;
    ++modeCounts_[size_t(mode)];
    return mode;
  }

  /// A wanted vector moved so that its delta from the predictor (at most 255 a component) is codable.
  MotionVector clampWithDelta(const Candidates& c, MotionVector v) const {
    MotionVector pred = c.index < 2 ? c.nearest : MotionVector{};
    v.x = pred.x + std::clamp(v.x - pred.x, -255, 255);
    v.y = pred.y + std::clamp(v.y - pred.y, -255, 255);
    return v;
  }

  // ---- prediction ----

  /// A reference sample; beyond the borders the picture's edge goes on (as ffmpeg's edge emulation has it).
  static int clampedAt(const BorderedPlane& p, int x, int y) {
    return p.at(std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1));
  }

  /// The 8 × 8 motion-compensated prediction of the block at (bx, by) of `plane` from `ref`.
  void predict(const BorderedPlane& ref, int bx, int by, MotionVector v, bool luma, uint8_t out[64]) const {
    const int shift = luma ? 2 : 3, mask = luma ? 3 : 7;
    auto trunc = [&](int c) { return c >= 0 ? c >> shift : -((-c) >> shift); };
    const int ix = trunc(v.x), iy = trunc(v.y);
    int fx = v.x & mask, fy = v.y & mask;
    if (bx + ix - 3 < -ref.border || bx + ix + 11 > ref.width + ref.border) ++cov_.beyondBorders;
    // The source: the reference, or its edge-filtered 12 × 12 copy.
    uint8_t work[12][12];
    const bool filtered = profile_ != 0 && edgeFilter_;
    auto src = [&](int x, int y) -> int {  // x, y relative to the block moved by the integer part
      if (filtered) return work[y + 2][x + 2];
      return clampedAt(ref, bx + ix + x, by + iy + y);
    };
    if (filtered) {
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) work[y][x] = clampedAt(ref, bx + ix - 2 + x, by + iy - 2 + y);
      const int t = kEdgeLimit[quantiser_];
      auto filter = [&](uint8_t& pm2, uint8_t& pm1, uint8_t& p0, uint8_t& p1) {
        int val = (pm2 - p1 + 3 * (p0 - pm1) + 4) >> 3;
        int f = edgeAdjust(val, t);
        pm1 = clamp255(pm1 + f);
        p0 = clamp255(p0 - f);
      };
      if (ix & 7) {
        ++cov_.edgeColumns;
        int c = 2 + ((-ix) & 7);
        for (int y = 0; y < 12; ++y) filter(work[y][c - 2], work[y][c - 1], work[y][c], work[y][c + 1]);
      }
      if (iy & 7) {
        ++cov_.edgeRows;
        int r = 2 + ((-iy) & 7);
        for (int x = 0; x < 12; ++x) filter(work[r - 2][x], work[r - 1][x], work[r][x], work[r + 1][x]);
      }
    }
    if (!fx && !fy) {
      ++cov_.copies;
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(src(i % 8, i / 8));
      return;
    }
    if ((fx && v.x < 0) || (fy && v.y < 0)) ++cov_.negativeFractions;
    // The base: the top-left of the two positions the fractions lie between.
    const int ox = fx && v.x < 0 ? -1 : 0, oy = fy && v.y < 0 ? -1 : 0;
    if (luma) fx *= 2, fy *= 2;
    bool bicubic = false;
    if (luma && profile_ != 0) {
      if (filterMode_ == 1) {
        bicubic = true;
      } else if (filterMode_ == 2) {
        int limit = 2 << maxVectorCode_;
        // The limit holds for code 0 too (2 quarter pixels), as ffmpeg reads it.
        if (std::abs(v.x) > limit || std::abs(v.y) > limit) {
          bicubic = false;
        } else if (varianceThreshold_) {
          int sum = 0, sq = 0;
          for (int y = 0; y < 8; y += 2)
            for (int x = 0; x < 8; x += 2) {
              int s = src(x, y);
              sum += s, sq += s * s;
            }
          bicubic = ((16 * sq - sum * sum) >> 8) >= varianceThreshold_;
        } else {
          bicubic = true;
        }
      }
    }
    auto s = [&](int x, int y) { return src(ox + x, oy + y); };
    ++(bicubic ? (fx && fy ? cov_.bicubic2d : cov_.bicubic1d) : (fx && fy ? cov_.bilinear2d : cov_.bilinear1d));
    if (bicubic) {
      const int16_t* hx = kBicubic[filterSelection_][fx];
      const int16_t* hy = kBicubic[filterSelection_][fy];
      auto tap = [](const int16_t* t, int a, int b, int c, int d) {
        return int(clamp255((t[0] * a + t[1] * b + t[2] * c + t[3] * d + 64) >> 7));
      };
      if (!fy) {
        for (int i = 0; i < 64; ++i) {
          int x = i % 8, y = i / 8;
          out[i] = uint8_t(tap(hx, s(x - 1, y), s(x, y), s(x + 1, y), s(x + 2, y)));
        }
      } else if (!fx) {
        for (int i = 0; i < 64; ++i) {
          int x = i % 8, y = i / 8;
          out[i] = uint8_t(tap(hy, s(x, y - 1), s(x, y), s(x, y + 1), s(x, y + 2)));
        }
      } else {
        int tmp[11][8];
        for (int y = 0; y < 11; ++y)
          for (int x = 0; x < 8; ++x)
            tmp[y][x] = tap(hx, s(x - 1, y - 1), s(x, y - 1), s(x + 1, y - 1), s(x + 2, y - 1));
        for (int i = 0; i < 64; ++i) {
          int x = i % 8, y = i / 8;
          out[i] = uint8_t(tap(hy, tmp[y][x], tmp[y + 1][x], tmp[y + 2][x], tmp[y + 3][x]));
        }
      }
      return;
    }
    auto lin = [](int f, int a, int b) { return ((128 - 16 * f) * a + 16 * f * b + 64) >> 7; };
    if (!fy) {
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(lin(fx, s(i % 8, i / 8), s(i % 8 + 1, i / 8)));
    } else if (!fx) {
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(lin(fy, s(i % 8, i / 8), s(i % 8, i / 8 + 1)));
    } else {
      int tmp[9][8];
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x) tmp[y][x] = lin(fx, s(x, y), s(x + 1, y));
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(lin(fy, tmp[i / 8][i % 8], tmp[i / 8 + 1][i % 8]));
    }
  }

  /// The edge filter's correction for v (already shifted) and limit t.
  int edgeAdjust(int v, int t) const {
    int a = std::abs(v);
    if (a <= t) {
      ++cov_.edgeSmall;
      return v;
    }
    if (a < 2 * t) {
      ++cov_.edgeFolded;
      return v < 0 ? -(2 * t - a) : 2 * t - a;
    }
    ++cov_.edgeNone;
    return 0;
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
    // A block's transform selector comes from the scan position of its end; with a custom scan order (up to
    // sub-version 6) a coded coefficient can lie outside the reduced transform it selects (zigzag index 3 with
    // selector 3, 10 with selector 10). Unless the frame asks for such blocks, these coefficients are dropped here,
    // so that the reduced forms see all of their block's coefficients whichever way a decoder bounds them.
    for (;;) {
      int k = 63;
      while (k >= 0 && coeff[m_.scan[k]] == 0) --k;
      int sel = m_.selector[std::min(k + 1, 63)];
      int reach = sel <= 1 ? 0 : sel <= 3 ? 2 : sel <= 10 ? 9 : 63;
      int outside = -1;
      for (int z = reach + 1; z < 64; ++z)
        if (coeff[z]) outside = z;
      if (outside < 0 || !opt_.dropOutsideForm) break;
      ++cov_.droppedOutsideForm;
      coeff[outside] = 0;
    }
  }

  void encodeMacroblock(const Picture& src, FrameStore& cur, int row, int col, BoolEncoder& main,
                        BoolEncoder& coeffCoder) {
    std::array<Block, 6> blocks = blocksOf(row, col);
    int mode = 1;
    MotionVector vec[6];
    if (!opt_.key) mode = writeModeAndVectors(main, row, col, vec);
    const int ref = kModeReference[mode];
    int16_t coeffs[6][64];
    uint8_t pred[6][64];
    for (int b = 0; b < 6; ++b) {
      const Block& bl = blocks[size_t(b)];
      if (mode == 1) {
        std::fill_n(pred[b], 64, uint8_t(128));
      } else {
        const BorderedPlane& rp = frames_[ref == 1 ? 1 : 2].planes[bl.plane];
        if (mode == 0 || mode == 5) {
          for (int i = 0; i < 64; ++i) pred[b][i] = rp.at(bl.x + i % 8, bl.y + i / 8);
        } else {
          predict(rp, bl.x, bl.y, vec[b], b < 4, pred[b]);
        }
      }
      const std::vector<uint8_t>& plane = planeOf(src, bl.plane);
      int stride = bl.plane == 0 ? src.width : src.cw();
      int residual[64];
      for (int i = 0; i < 64; ++i)
        residual[i] = plane[size_t((bl.y + i / 8) * stride + bl.x + i % 8)] - pred[b][i];
      quantise(residual, coeffs[b]);
    }
    // DC prediction: the coded DC is the block's DC less its prediction, and must stay codable.
    int16_t coded[6][64];
    for (int b = 0; b < 6; ++b) {
      Block& bl = blocks[size_t(b)];
      int p = dcPrediction(bl, ref);
      int limit = std::min(2114, 32767 / dequant_[0]);
      int dc = std::clamp<int>(coeffs[b][0], p - 2114, p + 2114);
      dc = std::clamp(dc, -limit, limit);
      coeffs[b][0] = int16_t(dc);
      std::copy_n(coeffs[b], 64, coded[b]);
      coded[b][0] = int16_t(dc - p);
      storeDc(bl, ref, int16_t(dc));
    }
    for (int b = 0; b < 6; ++b) {
      Block& bl = blocks[size_t(b)];
      int plane = bl.plane == 0 ? 0 : 1;
      if (opt_.huffman) writeHuffmanTokens(coded[b], plane);
      else writeTokens(coeffCoder, coded[b], plane, bl);
    }
    for (int b = 0; b < 6; ++b) {
      const Block& bl = blocks[size_t(b)];
      int16_t residual[64];
      {
        int k = 63;
        while (k >= 0 && coeffs[b][m_.scan[k]] == 0) --k;
        int sel = m_.selector[std::min(k + 1, 63)];
        reconstructBlock(coeffs[b], sel, mode == 1, residual);
      }
      BorderedPlane& p = cur.planes[bl.plane];
      for (int i = 0; i < 64; ++i) p.at(bl.x + i % 8, bl.y + i / 8) = clamp255(residual[i] + pred[b][i]);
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

  /// The decoder's transform of a block: the full transform above selector 10 (and for intra blocks of selector 1),
  /// the reduced one of the top-left 4 × 4 coefficients from selector 2 to 10, the DC alone for inter blocks of
  /// selector 0 or 1; coefficients a reduced form leaves out are dropped with the block. This is what ffmpeg does.
  void reconstructBlock(const int16_t coeff[64], int sel, bool intra, int16_t residual[64]) {
    if (!intra && sel <= 1) {
      int v = (coeff[0] * dequant_[0] + 15) >> 5;
      for (int i = 0; i < 64; ++i) residual[i] = int16_t(v);
      return;
    }
    const bool full = sel > 10 || (intra && sel == 1);
    int16_t in[64] = {};
    for (int z = 0; z < 64; ++z) {
      int r = kZigzag[z];
      if (full || (r / 8 < 4 && r % 8 < 4)) in[r] = int16_t(coeff[z] * dequant_[z]);
    }
    inverseTransform(in, residual);
  }

  // ---- boolean-coded tokens ----

  void writeCategory(BoolEncoder& e, int mag, const uint8_t* q) {
    int cat = 5;
    while (cat > 0 && mag < kCategories[cat].base) --cat;
    ++cov_.categories[cat];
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

  /// A non-zero value's token with probabilities `g` (nodes 2 … 4), `node5` and `cat` (the category nodes); the
  /// class it leaves.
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
      ++cov_.longRuns;
      e.put(true, r[0]);
      e.put(true, r[4]);
      int v = run - 9;
      for (int i = 0; i < 6; ++i) e.put((v >> i) & 1, r[8 + i]);
    }
  }

  /// Boolean-coded tokens of one block (`coded`: zigzag order, DC already less its prediction).
  void writeTokens(BoolEncoder& e, const int16_t coded[64], int plane, Block& bl) {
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
  }

  // ---- Huffman-coded tokens ----

  struct HuffmanCode {
    uint32_t bits[12] = {};
    uint8_t length[12] = {};
  };

  /// The decoder's tree for `n` symbols of frequencies `freq`, as codes.
  static HuffmanCode buildTree(const uint32_t* freq, int n) {
    struct Node {
      uint32_t weight;
      int code;  // 2·symbol + 1 for a leaf, 2·d for internal node d
    };
    std::vector<Node> list;
    auto insert = [&](Node nd) {
      size_t at = 0;
      while (at < list.size() && list[at].weight < nd.weight) ++at;
      list.insert(list.begin() + ptrdiff_t(at), nd);
    };
    for (int s = 0; s < n; ++s) insert(Node{freq[s] ? freq[s] : 1, 2 * s + 1});
    std::vector<int> tree(size_t(2 * (n - 1)));
    int d = n - 2;
    while (list.size() >= 2) {
      Node a = list[0], b = list[1];
      list.erase(list.begin(), list.begin() + 2);
      tree[size_t(2 * d)] = a.code;
      tree[size_t(2 * d + 1)] = b.code;
      insert(Node{a.weight + b.weight, 2 * d});
      --d;
    }
    HuffmanCode out;
    std::function<void(int, uint32_t, int)> walk = [&](int node, uint32_t bits, int len) {
      for (int bit = 0; bit < 2; ++bit) {
        int e = tree[size_t(node + bit)];
        uint32_t b = (bits << 1) | uint32_t(bit);
        if (e & 1) {
          out.bits[e >> 1] = b;
          out.length[e >> 1] = uint8_t(len + 1);
        } else {
          walk(e, b, len + 1);
        }
      }
    };
    walk(0, 0, 0);
    return out;
  }

  static HuffmanCode tokenTree(const uint8_t* p) {
    auto m = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto n = [](uint8_t x) { return uint32_t(255 - x); };
    uint32_t f[12];
    f[11] = m(p[1], p[0]);
    f[0] = m(n(p[1]), p[0]);
    f[1] = m(p[2], n(p[0]));
    uint32_t t = m(n(p[2]), n(p[0]));
    uint32_t u = m(t, p[3]);
    f[2] = m(u, p[4]);
    uint32_t u2 = m(u, n(p[4]));
    f[3] = m(u2, p[5]);
    f[4] = m(u2, n(p[5]));
    uint32_t t1 = m(t, n(p[3]));
    uint32_t dd = m(t1, p[6]);
    f[5] = m(dd, p[7]);
    f[6] = m(dd, n(p[7]));
    uint32_t t2 = m(t1, n(p[6]));
    uint32_t e = m(t2, p[8]);
    f[7] = m(e, p[9]);
    f[8] = m(e, n(p[9]));
    uint32_t t3 = m(t2, n(p[8]));
    f[9] = m(t3, p[10]);
    f[10] = m(t3, n(p[10]));
    return buildTree(f, 12);
  }

  static HuffmanCode runTree(const uint8_t* r) {
    auto m = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto n = [](uint8_t x) { return uint32_t(255 - x); };
    uint32_t f[9];
    uint32_t a = m(r[1], r[0]);
    f[0] = m(a, r[2]);
    f[1] = m(a, n(r[2]));
    uint32_t b = m(n(r[1]), r[0]);
    f[2] = m(b, r[3]);
    f[3] = m(b, n(r[3]));
    uint32_t base = m(r[4], n(r[0]));
    uint32_t c = m(base, r[5]);
    f[4] = m(c, r[6]);
    f[5] = m(c, n(r[6]));
    uint32_t d = m(base, n(r[5]));
    f[6] = m(d, r[7]);
    f[7] = m(d, n(r[7]));
    f[8] = m(n(r[4]), n(r[0]));
    return buildTree(f, 9);
  }

  void buildHuffmanTrees() {
    for (int p = 0; p < 2; ++p) {
      dcTree_[p] = tokenTree(m_.dc[p]);
      for (int c = 0; c < 3; ++c)
        for (int g = 0; g < 4; ++g) acTree_[c][p][g] = tokenTree(m_.ac[c][p][g]);
    }
    for (int r = 0; r < 2; ++r) runTree_[r] = runTree(m_.run[r]);
  }

  // Raw pieces of the Huffman partition; a zero-run counter's piece is filled in when its run ends.
  struct Piece {
    uint32_t value;
    int bits;
  };
  struct Counter {
    bool open = false;
    size_t piece = 0;
    int count = 0;
  };
  void raw(uint32_t value, int bits) { segments_.push_back(Piece{value, bits}); }
  void code(const HuffmanCode& t, int symbol) { raw(t.bits[symbol], t.length[symbol]); }
  void openCounter(Counter& c) {
    c.open = true;
    c.count = 0;
    c.piece = segments_.size();
    raw(0, 0);
  }
  void closeCounter(Counter& c) {
    if (!c.open) return;
    int v = c.count;
    Piece& p = segments_[c.piece];
    ++cov_.counterForms[v < 2 ? 0 : v < 6 ? 1 : v < 10 ? 2 : 3];
    if (v < 2) p = Piece{uint32_t(v), 2};
    else if (v < 6) p = Piece{uint32_t((2 << 2) | (v - 2)), 4};
    else if (v < 10) p = Piece{uint32_t((3 << 3) | (0 << 2) | (v - 6)), 5};
    else p = Piece{uint32_t((3 << 7) | (1 << 6) | (v - 10)), 9};
    c.open = false;
  }
  void closeCounters() {
    for (auto& pc : huffCounters_)
      for (Counter& c : pc) closeCounter(c);
  }
  std::vector<uint8_t> huffmanBytes() {
    RawBitWriter w;
    for (const Piece& p : segments_) w.bits(p.value, p.bits);
    return w.finish();
  }

  void writeHuffmanValue(const HuffmanCode& t, int v) {
    int mag = std::abs(v);
    if (mag <= 4) {
      code(t, mag);
    } else {
      int cat = 5;
      while (cat > 0 && mag < kCategories[cat].base) --cat;
      ++cov_.categories[cat];
      code(t, 5 + cat);
      raw(uint32_t(mag - kCategories[cat].base), kCategories[cat].bits);
    }
    raw(v < 0 ? 1 : 0, 1);
  }

  /// Huffman-coded tokens of one block; zero DCs and empty blocks of a plane may be carried by the counters.
  void writeHuffmanTokens(const int16_t coded[64], int plane) {
    int16_t c[64];
    for (int k = 0; k < 64; ++k) c[k] = coded[m_.scan[k]];
    int last = 63;
    while (last >= 0 && c[last] == 0) --last;
    Counter& dcRun = huffCounters_[plane][0];
    Counter& acRun = huffCounters_[plane][1];
    int cls = 0;
    // DC.
    if (dcRun.open) {
      if (c[0] == 0 && dcRun.count < 73) {
        ++dcRun.count;
        ++cov_.dcSkipped;
        goto ac;
      }
      closeCounter(dcRun);
    }
    if (last < 0 && (++emptyBlocks_ & 1)) {
      code(dcTree_[plane], 11);  // an empty block ends at its DC
      ++cov_.dcEnds;
      return;
    }
    if (c[0] == 0) {
      code(dcTree_[plane], 0);
      openCounter(dcRun);
      ++cov_.dcCounters;
    } else {
      writeHuffmanValue(dcTree_[plane], c[0]);
      cls = std::abs(c[0]) == 1 ? 1 : 2;
    }
  ac:
    if (acRun.open) {
      if (last < 1 && acRun.count < 73) {
        ++acRun.count;
        ++cov_.acSkipped;
        return;
      }
      closeCounter(acRun);
    }
    int k = 1;
    while (k < 64) {
      const HuffmanCode& t = acTree_[cls][plane][std::min(coefficientGroup(k), 3)];
      if (k > last) {
        code(t, 11);
        if (k == 1) {
          openCounter(acRun);
          ++cov_.acCounters;
        }
        return;
      }
      if (c[k] == 0) {
        int next = k;
        while (c[next] == 0) ++next;
        code(t, 0);
        int run = next - k;
        const HuffmanCode& rt = runTree_[k >= 6 ? 1 : 0];
        if (run < 9) {
          code(rt, run - 1);
        } else {
          ++cov_.longRuns;
          code(rt, 8);
          raw(uint32_t(run - 9), 6);
        }
        k = next;
        cls = 0;
        continue;
      }
      writeHuffmanValue(t, c[k]);
      cls = std::abs(c[k]) == 1 ? 1 : 2;
      ++k;
    }
  }

  FrameOptions opt_;
  int width_ = 0, height_ = 0, mbCols_ = 0, mbRows_ = 0;
  int subVersion_ = 6, profile_ = 3, quantiser_ = 0;
  int filterMode_ = 0, varianceThreshold_ = 0, maxVectorCode_ = 0, filterSelection_ = 16;
  bool edgeFilter_ = false;
  int16_t dequant_[64] = {};
  CoefficientModels m_;
  uint8_t modeA_[3][10] = {}, modeB_[3][10] = {}, modeSame_[3][10] = {}, modeTree_[3][10][9] = {};
  uint8_t vecLong_[2] = {}, vecSign_[2] = {}, vecShort_[2][7] = {}, vecBits_[2][8] = {};
  int previousMode_ = 0;
  std::vector<uint8_t> modes_;
  std::vector<MotionVector> vectors_;
  std::array<int, 10> modeCounts_{};
  std::vector<DcContext> above_[3];
  DcContext left_[4];
  int16_t lastDc_[3][3] = {};
  FrameStore frames_[3];  // current (being coded), previous, golden
  Picture recon_;
  uint32_t rng_ = 12345;
  uint32_t updateCounter_ = 0;
  HuffmanCode dcTree_[2], acTree_[3][2][4], runTree_[2];
  std::vector<Piece> segments_;
  Counter huffCounters_[2][2];  // plane, DC / AC
  uint32_t emptyBlocks_ = 0;
  mutable Coverage cov_;
};

/// Codec 5: the colour picture and its alpha channel, each a stream of its own (the alpha stream codes the alpha
/// as its luma; its chroma is flat and never shown).
class Vp6AlphaTestEncoder {
 public:
  struct Frame {
    std::vector<uint8_t> colour, alpha;
  };
  Frame encode(const Picture& colour, const std::vector<uint8_t>& alpha, const FrameOptions& o) {
    Picture a(colour.width, colour.height);
    a.y = alpha;
    std::fill(a.u.begin(), a.u.end(), uint8_t(128));
    std::fill(a.v.begin(), a.v.end(), uint8_t(128));
    FrameOptions ao = o;
    ao.seed = o.seed + 1000;
    Frame f{colour_.encode(colour, o), alpha_.encode(a, ao)};
    return f;
  }
  const Picture& reconstruction() const { return colour_.reconstruction(); }
  /// The decoded alpha plane (the alpha stream's luma).
  const std::vector<uint8_t>& alphaReconstruction() const { return alpha_.reconstruction().y; }
  const Vp6TestEncoder& colourEncoder() const { return colour_; }

 private:
  Vp6TestEncoder colour_, alpha_;
};

/// An alpha channel for a test picture: a soft disc that moves, over a ramp.
inline std::vector<uint8_t> testAlpha(int w, int h, double t) {
  std::vector<uint8_t> a(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = x - (w * 0.4 + 1.3 * t), dy = y - h * 0.5;
      double d = std::sqrt(dx * dx + dy * dy);
      int v = d < h * 0.3 ? 255 : int(255 * x / std::max(1, w - 1)) / 2;
      a[size_t(y * w + x)] = clamp255(v);
    }
  return a;
}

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

/// A codec-5 frame of a SWF VideoFrame tag: the alpha stream's offset (24 bits), the colour stream, the alpha
/// stream.
inline std::vector<uint8_t> vp6AlphaFrame(const std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha) {
  size_t n = colour.size();
  std::vector<uint8_t> p{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  p.insert(p.end(), colour.begin(), colour.end());
  p.insert(p.end(), alpha.begin(), alpha.end());
  return p;
}

/// A codec-5 FLV payload: the adjustment byte, then the frame with alpha.
inline std::vector<uint8_t> vp6AlphaPayload(const std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha,
                                            uint8_t adjustment = 0) {
  std::vector<uint8_t> p{adjustment};
  std::vector<uint8_t> f = vp6AlphaFrame(colour, alpha);
  p.insert(p.end(), f.begin(), f.end());
  return p;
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
