// Box-filter halving in each texture layout the device stores.
#include "gpu3d/LevelReduction.h"

#include <algorithm>
#include <cstring>

namespace qz::gpu3d {

namespace {

/// Bit fields of a 16-bit packed pixel, low field first.
struct PackedFields {
  int count;
  int widths[4];
};

bool packedFields(int layout, PackedFields& out) {
  if (layout == 9) {  // R5 G6 B5, blue lowest
    out = {3, {5, 6, 5, 0}};
    return true;
  }
  if (layout == 10) {  // A4 R4 G4 B4, blue lowest
    out = {4, {4, 4, 4, 4}};
    return true;
  }
  return false;
}

/// Half-float channels of a layout (rgbaHalfFloat is the float layout the GL stores), else 0.
int halfChannels(int layout) { return layout == 2 ? 4 : 0; }

}  // namespace

float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exponent = h >> 10 & 0x1F, mantissa = h & 0x3FFu, bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else if (exponent != 0) {
    bits = sign | (exponent + 112) << 23 | mantissa << 13;
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal float.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) mantissa <<= 1, --exponent;
    bits = sign | exponent << 23 | (mantissa & 0x3FFu) << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint16_t floatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint16_t sign = uint16_t(bits >> 16 & 0x8000u);
  const uint32_t exponent = bits >> 23 & 0xFF, mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFF) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | mantissa >> 13 : 0));
  const int e = int(exponent) - 112;  // the half's biased exponent
  if (e >= 0x1F) return uint16_t(sign | 0x7C00u);
  uint32_t value;
  int shift;
  if (e > 0) {
    value = uint32_t(e) << 10 | mantissa >> 13;
    shift = 13;
  } else {
    if (e < -10) return sign;
    // Subnormal: the implicit bit joins the mantissa.
    value = (mantissa | 0x800000u) >> (14 - e);
    shift = 14 - e;
  }
  // Round to nearest, ties to even; a carry may reach the exponent, which is right.
  const uint32_t full = e > 0 ? mantissa : (mantissa | 0x800000u);
  const uint32_t rest = full & ((1u << shift) - 1), halfway = 1u << (shift - 1);
  if (rest > halfway || (rest == halfway && (value & 1))) ++value;
  return uint16_t(sign | value);
}

int reducibleLayoutBytes(int layout) {
  PackedFields fields;
  if (layout == 1 || layout == 11) return 4;
  if (packedFields(layout, fields)) return 2;
  return halfChannels(layout) * 2;
}

bool halveLevel(int layout, std::vector<uint8_t>& image, uint32_t& w, uint32_t& h) {
  const int bytes = reducibleLayoutBytes(layout);
  if (bytes == 0 || image.size() < size_t(w) * h * size_t(bytes)) return false;
  const uint32_t hw = std::max(w / 2, 1u), hh = std::max(h / 2, 1u);
  // A side of 1 is not halved: its block is one pixel wide (or tall).
  const uint32_t dx = w > 1 ? 1 : 0, dy = h > 1 ? 1 : 0;
  std::vector<uint8_t> half(size_t(hw) * hh * size_t(bytes));
  const size_t row = size_t(w) * size_t(bytes);
  PackedFields fields{};
  const bool packed = packedFields(layout, fields);
  const int halves = halfChannels(layout);
  for (uint32_t y = 0; y < hh; ++y)
    for (uint32_t x = 0; x < hw; ++x) {
      const uint8_t* a = &image[size_t(2 * y) * row + size_t(2 * x) * size_t(bytes)];
      const uint8_t* corner[4] = {a, a + dx * bytes, a + dy * row, a + dy * row + dx * bytes};
      uint8_t* o = &half[(size_t(y) * hw + x) * size_t(bytes)];
      if (packed) {
        uint16_t v[4], out = 0;
        for (int k = 0; k < 4; ++k) std::memcpy(&v[k], corner[k], 2);
        for (int f = 0, at = 0; f < fields.count; at += fields.widths[f], ++f) {
          const uint32_t mask = (1u << fields.widths[f]) - 1;
          uint32_t sum = 2;
          for (uint16_t p : v) sum += p >> at & mask;
          out = uint16_t(out | (sum / 4) << at);
        }
        std::memcpy(o, &out, 2);
      } else if (halves) {
        for (int c = 0; c < halves; ++c) {
          float sum = 0;
          for (const uint8_t* p : corner) {
            uint16_t v;
            std::memcpy(&v, p + c * 2, 2);
            sum += halfToFloat(v);
          }
          const uint16_t v = floatToHalf(sum * 0.25f);
          std::memcpy(o + c * 2, &v, 2);
        }
      } else {
        for (int c = 0; c < 4; ++c)
          o[c] = uint8_t((corner[0][c] + corner[1][c] + corner[2][c] + corner[3][c] + 2) / 4);
      }
    }
  image.swap(half);
  w = hw, h = hh;
  return true;
}

}  // namespace qz::gpu3d
