#include "display/render/MorphInterpolation.h"

#include <bit>
#include <cmath>

namespace qz {

namespace {
// Wide: twips near 2^27 times a ratio of 2^16 do not fit 32 bits.
int64_t lerp64(int64_t s, int64_t e, int64_t r) { return s + (((e - s) * r + 0x8000) >> 16); }

int32_t toFixed(float f) {
  double v = std::nearbyint(double(f) * 65536.0);
  if (std::isnan(v)) return 0;
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
}  // namespace

int32_t interpolateValue(int32_t s, int32_t e, int32_t r) { return int32_t(lerp64(s, e, r)); }

SRECT interpolateRect(const SRECT& s, const SRECT& e, int32_t r) {
  return SRECT{interpolateValue(s.xmin, e.xmin, r), interpolateValue(s.xmax, e.xmax, r),
               interpolateValue(s.ymin, e.ymin, r), interpolateValue(s.ymax, e.ymax, r)};
}

void toFloatMode(FixedMatrix& m) {
  if (m.mode == MatrixMode::Float) return;
  m.a = std::bit_cast<int32_t>(float(m.a) / 65536.0f);
  m.b = std::bit_cast<int32_t>(float(m.b) / 65536.0f);
  m.c = std::bit_cast<int32_t>(float(m.c) / 65536.0f);
  m.d = std::bit_cast<int32_t>(float(m.d) / 65536.0f);
  m.mode = MatrixMode::Float;
}

void toFixedMode(FixedMatrix& m) {
  if (m.mode == MatrixMode::Fixed16) return;
  m.a = toFixed(m.floatA());
  m.b = toFixed(m.floatB());
  m.c = toFixed(m.floatC());
  m.d = toFixed(m.floatD());
  m.mode = MatrixMode::Fixed16;
}

FixedMatrix interpolateMatrix(FixedMatrix& s, FixedMatrix& e, int32_t r, bool swf8OrLater) {
  FixedMatrix out;
  if (swf8OrLater) {
    toFloatMode(s);
    toFloatMode(e);
    auto lerp = [&](float a, float b) { return std::bit_cast<int32_t>(a + (b - a) * float(r) / 65536.0f); };
    out.a = lerp(s.floatA(), e.floatA());
    out.b = lerp(s.floatB(), e.floatB());
    out.c = lerp(s.floatC(), e.floatC());
    out.d = lerp(s.floatD(), e.floatD());
    out.mode = MatrixMode::Float;
  } else {
    toFixedMode(s);
    toFixedMode(e);
    out.a = interpolateValue(s.a, e.a, r);
    out.b = interpolateValue(s.b, e.b, r);
    out.c = interpolateValue(s.c, e.c, r);
    out.d = interpolateValue(s.d, e.d, r);
    out.mode = MatrixMode::Fixed16;
  }
  out.tx = interpolateValue(s.tx, e.tx, r);
  out.ty = interpolateValue(s.ty, e.ty, r);
  return out;
}

void interpolateWords(const uint16_t s[4], const uint16_t e[4], int32_t r, uint16_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = uint16_t(lerp64(s[i], e[i], r));
}

uint32_t interpolateColor(uint32_t s, uint32_t e, int32_t r) {
  if (r <= 0) return s;
  if (r >= 0x10000) return e;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int64_t a = (s >> shift) & 0xFF, b = (e >> shift) & 0xFF;
    out |= (uint32_t(lerp64(a, b, r)) & 0xFF) << shift;
  }
  return out;
}

}  // namespace qz
