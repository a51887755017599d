/*
 * Produces pixels from a seed, so equal arguments repeat the same picture. The plain noise takes
 * one Park-Miller step for each selected channel of a pixel, while the Perlin noise uses that
 * generator only to build the tables of Turbulence and afterwards just looks them up. The dissolve
 * walks a shift register instead: its width comes from the size of the clipped area, its feedback
 * from dissolveMask, and its last state is handed back so that a later call can continue. The
 * arguments are validated before pixels are touched, and the dirty rectangle is reported after the
 * writing.
 */
#include "render/bitmap/BitmapGenerators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "render/bitmap/PremultipliedPixels.h"

namespace qz::bitmap {
namespace {

// kRandQ and kRandR are the quotient and remainder of kRandM / kRandA; parkMiller is correct only
// while the four agree.
constexpr int64_t kRandM = 2147483647, kRandA = 16807, kRandQ = 127773, kRandR = 2836;

/// One Park-Miller step (Schrage's factorisation keeps it in 64 bits... and 32).
int64_t parkMiller(int64_t v) {
  // Both products stay below 2^31, because v % 127773 is at most 127772 and 127772 * 16807 is
  // 2147464004.
  int64_t r = kRandA * (v % kRandQ) - kRandR * (v / kRandQ);
  // The difference equals 16807 * v modulo kRandM but can be negative, and one addition repairs
  // it: v = 127773 gives 0 - 2836, which becomes 2147480811. A state in 1..kRandM - 1 therefore
  // stays in that range.
  return r <= 0 ? r + kRandM : r;
}

// The turbulence reference: lattice permutation and four gradient tables.
constexpr int kB = 0x100, kBM = 0xff, kPerlinN = 0x1000;

// The tables hold 256 entries followed by a copy of the first 258. noise2 adds a lattice value
// (0..255) to a masked coordinate (0..255) and indexes with the sum, at most 510, without masking
// again.
struct Turbulence {
  int lattice[kB + kB + 2];
  double gradient[4][kB + kB + 2][2];

  explicit Turbulence(int64_t seed) {
    // The generator must not start at zero, where it would stay. The remainder keeps the sign of a
    // negative seed, so the negation makes it positive: 0 becomes 1 and -5 becomes 6.
    if (seed <= 0) seed = -(seed % (kRandM - 1)) + 1;
    if (seed > kRandM - 1) seed = kRandM - 1;
    int i = 0;
    for (int k = 0; k < 4; k++) {
      for (i = 0; i < kB; i++) {
        lattice[i] = i;
        for (int j = 0; j < 2; j++) {
          seed = parkMiller(seed);
          // Maps the draw to -1..255/256 in steps of 1/256: a remainder of 0 gives -1, 256 gives 0
          // and 511 gives about 0.996. The vector is then scaled to length 1.
          gradient[k][i][j] = double((seed % (kB + kB)) - kB) / kB;
        }
        double s = std::sqrt(gradient[k][i][0] * gradient[k][i][0] + gradient[k][i][1] * gradient[k][i][1]);
        // A zero vector (both draws 256) stays zero instead of becoming NaN.
        if (s != 0) {
          gradient[k][i][0] /= s;
          gradient[k][i][1] /= s;
        }
      }
    }
    // i is still 256 from the loop above, so the shuffle runs from entry 255 down to 1. Swapping
    // keeps the lattice a permutation of 0..255. The draws follow those for the gradients, so
    // reordering the two stages would change every picture.
    while (--i) {
      int k = lattice[i];
      seed = parkMiller(seed);
      int j = int(seed % kB);
      lattice[i] = lattice[j];
      lattice[j] = k;
    }
    // Entries 256 and 257 are themselves sources in the last two rounds; they are ready by then
    // because rounds 0 and 1 wrote them.
    for (i = 0; i < kB + 2; i++) {
      lattice[kB + i] = lattice[i];
      for (int k = 0; k < 4; k++)
        for (int j = 0; j < 2; j++) gradient[k][kB + i][j] = gradient[k][i][j];
    }
  }

  struct Stitch {
    int64_t width, height, wrapX, wrapY;
  };

  // Blends the gradients at the four corners of the cell holding the point. For vx = 2.25, t is
  // 4098.25, the column is 4098 & 255 = 2 and the offset within the cell 0.25. At whole
  // coordinates both offsets and both weights are 0, so the result is 0.
  double noise2(int channel, double vx, double vy, const Stitch* st) const {
    auto sCurve = [](double t) { return t * t * (3. - 2. * t); };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    double t = vx + kPerlinN;
    // Wrapped to the lattice: huge coordinates stay defined.
    double ft = std::floor(t);
    int64_t it = std::isfinite(ft) && std::fabs(ft) < 9e15 ? int64_t(ft) : 0;
    int64_t bx0 = it & kBM, bx1 = (bx0 + 1) & kBM;
    double rx0 = t - ft, rx1 = rx0 - 1.0;
    t = vy + kPerlinN;
    ft = std::floor(t);
    it = std::isfinite(ft) && std::fabs(ft) < 9e15 ? int64_t(ft) : 0;
    int64_t by0 = it & kBM, by1 = (by0 + 1) & kBM;
    double ry0 = t - ft, ry1 = ry0 - 1.0;
    if (st) {
      if (bx0 >= st->wrapX) bx0 -= st->width;
      if (bx1 >= st->wrapX) bx1 -= st->width;
      if (by0 >= st->wrapY) by0 -= st->height;
      if (by1 >= st->wrapY) by1 -= st->height;
    }
    bx0 &= kBM; bx1 &= kBM; by0 &= kBM; by1 &= kBM;
    int i = lattice[bx0], j = lattice[bx1];
    int b00 = lattice[i + by0], b10 = lattice[j + by0], b01 = lattice[i + by1], b11 = lattice[j + by1];
    double sx = sCurve(rx0), sy = sCurve(ry0);
    const double* q = gradient[channel][b00];
    double u = rx0 * q[0] + ry0 * q[1];
    q = gradient[channel][b10];
    double v = rx1 * q[0] + ry0 * q[1];
    double a = lerp(sx, u, v);
    q = gradient[channel][b01];
    u = rx0 * q[0] + ry1 * q[1];
    q = gradient[channel][b11];
    v = rx1 * q[0] + ry1 * q[1];
    double b = lerp(sx, u, v);
    return lerp(sy, a, b);
  }
};

// Counts the binary digits up to the highest set bit, not the set bits: 5 gives 3, 4 also gives 3,
// and 0 gives 0.
int bitCount(uint32_t v) {
  int n = 0;
  while (v) {
    n++;
    v >>= 1;
  }
  return n;
}

}  // namespace

uint32_t dissolveMask(int bits) {
  static const uint32_t kMasks[33] = {
      0,         0,         0x3,       0x6,        0xC,        0x14,       0x30,       0x60,      0xB8,
      0x110,     0x240,     0x500,     0xCA0,      0x1B00,     0x3500,     0x6000,     0xB400,    0x12000,
      0x20400,   0x72000,   0x90000,   0x140000,   0x300000,   0x420000,   0xD80000,   0x1200000, 0x3880000,
      0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xA3000000};
  // A count outside the table returns 0 instead of reading past its end.
  return bits >= 0 && bits <= 32 ? kMasks[bits] : 0;
}

BitmapStatus noise(BitmapDataCore* core, int32_t randomSeed, uint32_t low, uint32_t high, uint32_t channelOptions,
                   bool grayScale) {
  if (auto st = checkValid(core); !st.ok()) return st;
  // Both limits end up within 0..255 with hi at least lo, so the range is never 0 and the modulo
  // is defined. low = 200 with high = 100 makes both 200, and each draw then returns 200.
  uint32_t lo = std::min<uint32_t>(low, 255);
  uint32_t hi = std::min<uint32_t>(high < lo ? low : high, 255);
  if (hi < lo) hi = lo;
  uint32_t seed = uint32_t(randomSeed);
  // The cast turns negative seeds into values above the upper limit, so they all share the
  // sequence of 0x7ffffffe; 0 and 1 share another.
  if (seed <= 1) seed = 1;
  if (seed >= 0x7ffffffe) seed = 0x7ffffffe;
  int64_t v = seed;
  const uint32_t range = hi - lo + 1;
  auto draw = [&] {
    v = parkMiller(v);
    return lo + uint32_t(v) % range;
  };
  const bool transparent = core->transparent();
  for (int32_t y = 0; y < core->height(); y++) {
    uint32_t* row = core->row(y);
    for (int32_t x = 0; x < core->width(); x++) {
      uint32_t r = 0, g = 0, b = 0;
      if (grayScale) {
        r = g = b = draw();
      } else {
        // An unselected channel takes no draw. The selection therefore shifts the sequence for all
        // later channels and pixels, and the order red, green, blue, alpha is part of the result.
        if (channelOptions & 1) r = draw();
        if (channelOptions & 2) g = draw();
        if (channelOptions & 4) b = draw();
      }
      uint32_t opaque = 0xFF000000u | r << 16 | g << 8 | b;
      if (transparent) {
        uint32_t a = (channelOptions & 8) ? draw() : 255;
        // Scaling the opaque word by the drawn alpha gives the premultiplied form a transparent
        // bitmap stores.
        row[x] = scalePixel(opaque, a);
      } else {
        row[x] = opaque;
      }
    }
  }
  core->markDirty(SRECT{0, core->width(), 0, core->height()});
  return bitmapOk();
}

BitmapStatus perlinNoise(BitmapDataCore* core, double baseX, double baseY, uint32_t numOctaves, int32_t randomSeed,
                         bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale,
                         const std::vector<OctaveOffset>* offsets) {
  if (auto st = checkValid(core); !st.ok()) return st;
  // The arrays get one element more than there are octaves, and octaves without a supplied offset
  // keep 0.
  const int octaves = int(std::min<uint32_t>(numOctaves, 255));
  std::vector<double> ox(size_t(octaves) + 1, 0.0), oy(size_t(octaves) + 1, 0.0);
  if (offsets)
    for (size_t i = 0; i < offsets->size() && i < size_t(octaves); i++) {
      ox[i] = (*offsets)[i].x;
      oy[i] = (*offsets)[i].y;
    }
  // The frequency is the reciprocal of the base size, whose sign is ignored. A zero or non-finite
  // base gives frequency 0, which leaves no variation along that axis.
  double fx = baseX != 0 && std::isfinite(baseX) ? 1 / std::fabs(baseX) : 0;
  double fy = baseY != 0 && std::isfinite(baseY) ? 1 / std::fabs(baseY) : 0;
  Turbulence turb(randomSeed);
  const int32_t w = core->width(), h = core->height();
  Turbulence::Stitch st0{};
  bool stitching = stitch && w > 0 && h > 0;
  if (stitching) {
    auto pick = [](double f, double size) {
      if (f == 0) return f;
      // Moves the frequency to the nearer one, by ratio, that puts a whole number of cells across
      // the bitmap. Base 30 on width 100 spans 3.33 cells: lo = 0.03 is off by 1.11 and hi = 0.04
      // by 1.2, so 0.03 wins. When less than one cell fits, lo is 0, its ratio is infinite and hi
      // is taken.
      double lo = std::floor(size * f) / size, hi = std::ceil(size * f) / size;
      return f / lo < hi / f ? lo : hi;
    };
    fx = pick(fx, w);
    fy = pick(fy, h);
    st0.width = int64_t(std::nearbyint(fx * w));
    st0.wrapX = st0.width + kPerlinN;
    st0.height = int64_t(std::nearbyint(fy * h));
    st0.wrapY = st0.height + kPerlinN;
  }
  const bool hasAlpha = core->transparent() && (channelOptions & 8);
  // Noise channels are taken in order by the selected pixel channels.
  int slot = 0;
  int redCh = -1, greenCh = -1, blueCh = -1, alphaCh = -1;
  if (grayScale) {
    redCh = greenCh = blueCh = slot++;
  } else {
    if (channelOptions & 1) redCh = slot++;
    if (channelOptions & 2) greenCh = slot++;
    if (channelOptions & 4) blueCh = slot++;
  }
  // Alpha takes the next table after the colours: green and alpha alone use tables 0 and 1, and so
  // do gray and alpha.
  if (hasAlpha) alphaCh = std::min(slot, 3);
  for (int32_t r = 0; r < h; r++) {
    uint32_t* row = core->row(r);
    for (int32_t c = 0; c < w; c++) {
      // Sums the octaves for one channel, each with twice the frequency and half the amplitude of
      // the one before.
      auto value = [&](int channel) -> int32_t {
        double sum = 0, freqScale = 1, amplitude = 255;
        Turbulence::Stitch st = st0;
        for (int k = 0; k < octaves; k++) {
          double vx = (ox[size_t(k)] + c) * fx * freqScale, vy = (oy[size_t(k)] + r) * fy * freqScale;
          double n = turb.noise2(channel, vx, vy, stitching ? &st : nullptr);
          sum += (fractalNoise ? n : std::fabs(n)) * amplitude;
          freqScale *= 2;
          amplitude /= 2;
          if (stitching && st.wrapX < (int64_t(1) << 50) && st.wrapY < (int64_t(1) << 50)) {
            // Past 2^50 the sizes no longer matter (lattice indices are 8-bit): stop doubling.
            st.width *= 2;
            st.wrapX = 2 * st.wrapX - kPerlinN;
            st.height *= 2;
            st.wrapY = 2 * st.wrapY - kPerlinN;
          }
        }
        // Fractal sums are signed and are centred by (sum + 255) / 2, so a sum of 0 gives 127 and
        // -255 gives 0. The other mode sums absolute values, which start at 0 already.
        double v = fractalNoise ? std::nearbyint(sum + 255) : std::nearbyint(sum);
        // Infinite or NaN sums, as extreme offsets can cause, must be gone before the conversion
        // to an integer, which is undefined for them.
        if (!std::isfinite(v)) v = 0;
        int32_t iv = int32_t(std::clamp(v, -1e9, 1e9));
        return fractalNoise ? iv >> 1 : iv;
      };
      int32_t red = 0, green = 0, blue = 0, alpha = 255;
      if (redCh >= 0) red = value(redCh);
      if (grayScale) {
        green = blue = red;
      } else {
        if (greenCh >= 0) green = value(greenCh);
        if (blueCh >= 0) blue = value(blueCh);
      }
      if (alphaCh >= 0) alpha = value(alphaCh);
      alpha = std::clamp(alpha, 0, 255);
      // The colours are capped at alpha, not multiplied by it, which is enough for a valid
      // premultiplied word: red 200 under alpha 120 is stored as 120.
      red = std::clamp(red, 0, alpha);
      green = std::clamp(green, 0, alpha);
      blue = std::clamp(blue, 0, alpha);
      row[c] = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
  }
  core->markDirty(SRECT{0, w, 0, h});
  return bitmapOk();
}

BitmapStatus pixelDissolve(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                           const ScriptPoint* destPoint, int32_t randomSeed, int32_t numPixels, uint32_t fillColor,
                           int32_t swfVersion, int32_t* next) {
  *next = randomSeed;
  if (auto st = checkValid(dest); !st.ok()) return st;
  if (!source) return makeBitmapError(BitmapErrorId::NullParameter, "sourceBitmapData");
  if (!sourceRect) return makeBitmapError(BitmapErrorId::NullParameter, "sourceRect");
  if (!destPoint) return makeBitmapError(BitmapErrorId::NullParameter, "destPoint");
  if (numPixels < 0) {
    // The status keeps only a pointer to its argument, so the digits must outlive this call. They
    // last until the next negative count on the same thread.
    static thread_local char got[16];
    std::snprintf(got, sizeof got, "%d", numPixels);
    return makeBitmapError(BitmapErrorId::NegativeNumber, "numPixels", got);
  }
  if (auto st = checkValid(source); !st.ok()) return st;
  // From version 10 on the fill colour is premultiplied by its own alpha; earlier versions store
  // the given word.
  uint32_t colour = swfVersion >= 10 ? scalePixel(fillColor | 0xFF000000u, fillColor >> 24) : fillColor;
  SRECT R = rectangleToSRECT(*sourceRect);
  SPOINT P = truncatePoint(*destPoint);
  SRECT S, D;
  if (clipCopyRects(R, P, source->width(), source->height(), dest->width(), dest->height(), &S, &D)) {
    const bool same = source == dest;
    // A source of another format is read through a copy in the destination's.
    CoreRef temp;
    BitmapDataCore* from = source;
    if (!same && source->format() != dest->format()) {
      temp.reset(BitmapDataCore::createBlank(S.xmax - S.xmin, S.ymax - S.ymin, dest->transparent(), 0, 13));
      if (!temp->hasPixels()) return bitmapOk();
      for (int32_t y = 0; y < S.ymax - S.ymin; y++)
        for (int32_t x = 0; x < S.xmax - S.xmin; x++)
          temp->row(y)[x] = storedFromStraight(straightFromStored(source->row(S.ymin + y)[S.xmin + x], source->format()),
                                               dest->format());
      from = temp.get();
      S = SRECT{0, S.xmax - S.xmin, 0, S.ymax - S.ymin};
    }
    const uint32_t w = uint32_t(S.xmax - S.xmin), h = uint32_t(S.ymax - S.ymin);
    if (w > 1 && h > 1) {
      // The low bx bits of the register are the column and the rest the row. A 5 x 3 area needs 3
      // + 2 bits, and state 10 (binary 01010) is column 2, row 1.
      const int bx = bitCount(w - 1), n = bx + bitCount(h - 1);
      const uint32_t mask = dissolveMask(n);
      if (dest->format() == kFormatOpaque) colour |= 0xFF000000u;
      auto visit = [&](uint32_t x, uint32_t y) {
        dest->row(D.ymin + int32_t(y))[D.xmin + int32_t(x)] = same ? colour : from->row(S.ymin + int32_t(y))[S.xmin + int32_t(x)];
      };
      // The register never holds 0 while it runs, so the corner is painted here, on each call and
      // outside the count.
      visit(0, 0);
      uint32_t v = randomSeed ? uint32_t(randomSeed) : mask;
      // Every position is visited once per period of w x h - 1 counted
      // steps: past one period only the remainder moves the sequence on.
      const uint64_t period = uint64_t(w) * h - 1;
      uint64_t count = uint64_t(numPixels);
      // On 4 x 4 the period is 15, so a request for 40 becomes 15 + 10 = 25 steps and ends in the
      // same state.
      if (count > period) count = period + count % period;
      const uint64_t xMask = (uint64_t(1) << bx) - 1;
      for (uint64_t k = 0; k < count;) {
        uint32_t x = uint32_t(v & xMask), y = uint32_t(uint64_t(v) >> bx);
        // The register covers powers of two, so states outside the area are stepped over without
        // being counted: 5 x 3 has 31 nonzero states, of which 14 count.
        if (x < w && y < h) {
          visit(x, y);
          k++;
        }
        v = (v >> 1) ^ ((v & 1) ? mask : 0);
        if (v == 0) break;  // a seed outside the register's range never comes back
      }
      *next = int32_t(v);
    }
  }
  // Reports the requested size at the destination point, not the clipped part, with the far edges
  // held at INT32_MAX.
  dest->markDirty(SRECT{P.x, int32_t(std::min<int64_t>(int64_t(P.x) + (int64_t(R.xmax) - R.xmin), INT32_MAX)), P.y,
                        int32_t(std::min<int64_t>(int64_t(P.y) + (int64_t(R.ymax) - R.ymin), INT32_MAX))});
  return bitmapOk();
}

}  // namespace qz::bitmap
