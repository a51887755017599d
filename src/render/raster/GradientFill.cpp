/*
 * Turns a gradient's matrix and records into an inverse mapping and a colour ramp, then samples
 * them by pixel or by row. prepareGradientFill comes first, because the samplers read what it
 * stores in the fill and give 0 without a ramp. A sample maps the pixel into gradient space, finds
 * its position by gradient type, applies the spread and looks up the ramp; fills flagged for
 * dithering interpolate the float ramp instead.
 */
#include "render/raster/GradientFill.h"

#include <algorithm>
#include <cmath>

#include "render/raster/BlendModes.h"
#include "render/raster/GradientRamp.h"

namespace qz {

bool prepareGradientFill(FillStyle& fill, const double m[6]) {
  double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0 || !std::isfinite(m[4]) || !std::isfinite(m[5])) return false;
  // Inverse of the linear part, then scaled to gradient units (twips x 256).
  double ia = m[3] / det, ib = -m[1] / det, ic = -m[2] / det, id = m[0] / det;
  // Moves the translation through the inverse: with m = {2, 0, 0, 2, 10, 0}, itx is -5, so device
  // x = 10 maps to 0.
  double itx = -(ia * m[4] + ic * m[5]), ity = -(ib * m[4] + id * m[5]);
  double* g = fill.gradientInverse;
  g[0] = ia * 256, g[1] = ib * 256, g[2] = ic * 256, g[3] = id * 256, g[4] = itx * 256, g[5] = ity * 256;
  // A tiny non-zero determinant can still push the inverse to infinity, so the results are tested
  // as well.
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(g[i])) return false;
  GradientRecord record;
  record.count = std::min<uint8_t>(fill.recordCount, 16);
  for (int i = 0; i < record.count; i++) {
    record.ratios[i] = fill.ratios[i];
    record.colors[i] = fill.colors[i];
  }
  auto ramp = std::make_shared<GradientRamp>();
  buildGradientRamp(record, *ramp, fill.spreadInterpolation);
  fill.ramp = ramp;
  return true;
}

int32_t spreadIndex(uint8_t mode, int32_t index) {
  switch (mode & 0xc) {
    case 4:
      // Bit 8 marks the odd repeats, where flipping the low byte runs the ramp backwards: 300
      // becomes 211, while the plain repeat below gives 44.
      if (index & 0x100) index ^= 0xff;
      return index & 0xff;
    case 8: return index & 0xff;
    // Index 256 is a valid result here, so the ramp needs an entry after number 255.
    default: return std::clamp(index, 0, 256);
  }
}

namespace {
// Keeps a mapped coordinate inside 32 bits so the integer index math stays defined.
inline int64_t clampCoord(double v) { return int64_t(std::clamp(v, -1e15, 1e15)); }
}  // namespace

double spreadPosition(uint8_t mode, double t) {
  if (!std::isfinite(t)) return t > 0 ? 1.0 : 0.0;
  switch (mode & 0xc) {
    case 4: {
      t = std::fabs(t);
      const double a = std::floor(t);
      // Odd periods run backwards: 1.25 gives 0.75 and 2.25 gives 0.25.
      return std::fmod(a, 2.0) == 1.0 ? a - t + 1 : t - a;
    }
    case 8:
      return t - std::floor(t);
    default:
      return std::clamp(t, 0.0, 1.0);
  }
}

namespace {

// The standard 8 x 8 ordered dither.
constexpr uint8_t kBayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// The float ramp at position t (0..1) with the pixel's dither.
uint64_t ditheredEntry(const GradientRamp& ramp, double t, int32_t x, int32_t y) {
  // Position 1 is held just under 256, so e stays 255 and e + 1 reads the final entry.
  const double d = t >= 1 ? 255.99997 : t * 256;
  const int32_t e = std::clamp(int32_t(std::floor(d)), 0, 255);
  const double f = d - e;
  // The threshold runs from 0 to 63/64, so a value of 100.25 becomes 101 in 16 of the 64 cells and
  // 100 in the others.
  const double k = kBayer[(y & 7) * 8 + (x & 7)] / 64.0;
  const float* a = ramp.floats[e];
  const float* b = ramp.floats[e + 1];
  auto lane = [&](int c) { return uint64_t(std::clamp(std::floor(k + a[c] + (b[c] - a[c]) * f), 0.0, 255.0)); };
  // Lanes: blue, green, red, alpha; the float entries run red, green, blue, alpha.
  uint64_t alpha = lane(3), red = std::min(lane(0), alpha), green = std::min(lane(1), alpha);
  // Colours are capped at alpha, since a lane above it would not be a premultiplied pixel.
  uint64_t blue = std::min(lane(2), alpha);
  return blue | green << 16 | red << 32 | alpha << 48;
}

}  // namespace

uint64_t sampleGradient(const FillStyle& fill, int32_t x, int32_t y) {
  const GradientRamp* ramp = fill.ramp.get();
  if (!ramp) return 0;
  const double* g = fill.gradientInverse;
  double gx = g[0] * x + g[2] * y + g[4], gy = g[1] * x + g[3] * y + g[5];
  const uint8_t mode = fill.spreadInterpolation;
  if (fill.gradientDither) {
    // Fine render scales: the unrounded ramp, interpolated and dithered.
    double t;
    if (fill.type == 0x10) {
      t = gx / 8388608.0 + 0.5;
    } else {
      // The limit of 250/256 keeps r away from 1 and -1, where 1 - r * r would be 0.
      const double r = fill.type == 0x13 ? std::clamp<int32_t>(fill.focal, -250, 250) / 256.0 : 0.0;
      const double e = 1 / (1 - r * r);
      const double X = gx / 4194304.0 - r, Y = gy / 4194304.0;
      // Solves for the position that is 0 at the focus and 1 on the unit circle. With r = 0.5 and
      // the point (1, 0), u = 1/3 and w = 4/9, so t = 1/3 + 2/3 = 1.
      const double u = r * X * e, w = e * (X * X + Y * Y) + u * u;
      t = u + std::sqrt(std::max(w, 0.0));
    }
    return ditheredEntry(gradientFloats(*ramp), spreadPosition(mode, t), x, y);
  }
  int32_t index;
  if (fill.type == 0x10) {
    int64_t c = clampCoord(gx);
    if ((mode & 0xc) == 0) {
      index = c < -0x400000 ? 0 : int32_t(std::clamp<int64_t>((c >> 15) + 128, 0, 256));
    } else {
      index = spreadIndex(mode, int32_t(((c >> 15) + 128) & 0xffffff));
    }
  } else if (fill.type == 0x12 && (mode & 0xc) == 0) {
    int64_t ux = clampCoord(gx) >> 14, uy = clampCoord(gy) >> 14;
    // Capping the squared distance at 65535 keeps the root below 256, so everything outside the
    // circle takes entry 255.
    double d = std::min(double(ux) * double(ux) + double(uy) * double(uy), 65535.0);
    index = std::clamp(int32_t(std::sqrt(d)), 0, 256);
  } else {
    // Focal (a plain radial gradient with a spread is focal at the centre).
    double r = fill.type == 0x13 ? std::clamp<int32_t>(fill.focal, -250, 250) / 256.0 : 0.0;
    double e = 1 / (1 - r * r);
    double X = gx / 4194304.0 - r, Y = gy / 4194304.0;
    double u = r * X * e, w = e * (X * X + Y * Y) + u * u;
    double t = (u + std::sqrt(std::max(w, 0.0))) * 256;
    int32_t i = std::isfinite(t) ? int32_t(std::clamp(std::nearbyint(t), -1e9, 1e9)) : 256;
    index = spreadIndex(mode, i);
  }
  return expandPixel(ramp->entries[index]);
}

void sampleGradientRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* out) {
  const GradientRamp* ramp = fill.ramp.get();
  // Without a ramp this path still writes every pixel, as 0.
  if (!ramp || fill.gradientDither || fill.type != 0x10) {
    for (int32_t x = x0; x < x1; x++) out[x - x0] = sampleGradient(fill, x, y);
    return;
  }
  // A linear gradient's index along the row, each pixel's as sampleGradient finds it (the same sum, in the same
  // order), with what the row shares read once.
  const double* g = fill.gradientInverse;
  // The products may be shared, but the additions keep their order: regrouping them can change the
  // rounding and move a pixel to a neighbouring ramp entry.
  const double g0 = g[0], gy = g[2] * y, g4 = g[4];
  const uint8_t mode = fill.spreadInterpolation;
  const uint32_t* entries = ramp->entries;
  if ((mode & 0xc) == 0) {
    for (int32_t x = x0; x < x1; x++) {
      const int64_t c = clampCoord(g0 * x + gy + g4);
      const int32_t index = c < -0x400000 ? 0 : int32_t(std::clamp<int64_t>((c >> 15) + 128, 0, 256));
      out[x - x0] = expandPixel(entries[index]);
    }
    return;
  }
  for (int32_t x = x0; x < x1; x++) {
    const int64_t c = clampCoord(g0 * x + gy + g4);
    // The mask leaves the low nine bits intact, and the spread depends on no others, so negative
    // positions wrap correctly: -2 becomes 0xFFFFFE, giving 254 when repeated and 1 when mirrored.
    out[x - x0] = expandPixel(entries[spreadIndex(mode, int32_t(((c >> 15) + 128) & 0xffffff))]);
  }
}

}  // namespace qz
