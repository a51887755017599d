/*
 * Draws shadows, glows, bevels and their gradient forms with one routine steered by flags, the
 * filter kind and an optional colour ramp. apply uses filterRect and placementShift to line up
 * source and destination, clips, locks both surfaces and passes the work on in bands. For each
 * band, applyBand builds an 8-bit mask from the source's alpha, blurs it, samples it at the offset
 * and turns the value into colour, which it then combines with the object. offset and blurReach
 * feed both the geometry and the drawing, so a change to either affects both.
 */
#include "render/filters/DropShadowFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/BlurFilter.h"

namespace qz::filters {

using bitmap::intersectRect;
using bitmap::kFormatOpaque;
using bitmap::kFormatPremultiplied;
using bitmap::MemoryBitmapSurface;
using bitmap::rectEmpty;
using bitmap::scalePixel;
using bitmap::unpremultiplyPixel;

DropShadowFilterRecord::DropShadowFilterRecord() = default;

// An opaque red with distance 0, so the offset is zero and the glow spreads evenly around the
// object. Strength counts in 256ths, which makes 512 a factor of 2.
GlowFilterRecord::GlowFilterRecord() {
  color = 0xFFFF0000;
  blurX = blurY = 6;
  strength = 512;
  angle = 0;
  distance = 0;
}

// Two-sided means that the effect is the difference of two samples taken on opposite sides;
// positive values take color, negative ones secondColor.
BevelFilterRecord::BevelFilterRecord() {
  color = 0xFFFFFFFF;
  inner = true;
  twoSided = true;
}

// The bevel flag decides whether the ramp is indexed by a signed difference around its middle or
// by a single sample from its start.
GradientFilterRecord::GradientFilterRecord(bool bevel) {
  inner = true;
  twoSided = bevel;
}

void GradientFilterRecord::rebuildRamp() { buildGradientRamp(gradient, ramp, 0); }

namespace {
// Division rounding towards minus infinity, where plain / rounds towards zero: floorDiv(-1, 256)
// is -1. The remainder offset takes from it is therefore always 0 to 255.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// NaN and infinity become 0, and the clamp keeps the cast and later sums within 64 bits.
int64_t toInt(double v) {
  if (!std::isfinite(v)) return 0;
  return int64_t(std::clamp(v, -4e15, 4e15));
}

/// Each channel of E plus T scaled by what E leaves uncovered.
uint32_t effectOver(uint32_t e, uint32_t t) {
  // An effect alpha of 0 gives k = 256 and leaves T unchanged; 255 gives k = 1, which shifts every
  // channel of T down to 0.
  uint32_t k = 256 - (e >> 24);
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t c = ((e >> sh) & 255) + ((((t >> sh) & 255) * k) >> 8);
    out |= std::min<uint32_t>(c, 255) << sh;
  }
  return out;
}

/// Premultiplied source-over for drawing the object on top.
uint32_t over(uint32_t s, uint32_t d) {
  // Both pixels must be premultiplied: a colour channel above its alpha could make the sum carry
  // into the next channel.
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0) return d;
  return s + scalePixel(d, 255 - sa);
}
}  // namespace

// Angle 0 points right and a quarter turn points down. The result is split into whole pixels and a
// fraction in 256ths that is never negative. Distance 4 at 45 degrees is 2.83 pixels and gives ix
// 2, fx 212; the opposite direction gives ix -3, fx 44. With nanAsZero false, a NaN distance or
// angle ends as -256 on both axes.
EffectOffset DropShadowFilterRecord::offset(const FilterScale& scale, bool nanAsZero) const {
  double dist = distance, ang = angle;
  if (nanAsZero) {
    if (std::isnan(dist)) dist = 0;
    if (std::isnan(ang)) ang = 0;
  }
  double theta = ang + 1.57079632;
  double X = scale.x * (dist * std::sin(theta)), Y = scale.y * (dist * std::cos(theta));
  double phi = std::atan2(X, Y), rho = std::sqrt(X * X + Y * Y);
  // The 65536 added here is 256 pixels in 256ths, taken off again as the 256 below.
  int64_t dx256 = toInt(std::nearbyint(std::sin(phi) * rho * 256 + 65536));
  int64_t dy256 = toInt(std::nearbyint(-std::cos(phi) * rho * 256 + 65536));
  EffectOffset o;
  o.ix = floorDiv(dx256, 256) - 256;
  o.iy = floorDiv(dy256, 256) - 256;
  o.fx = int32_t(dx256 - floorDiv(dx256, 256) * 256);
  o.fy = int32_t(dy256 - floorDiv(dy256, 256) * 256);
  return o;
}

namespace {
// Half of the blur's full extent, rounded, in pixels. A scaled size of 6 with a factor of 1 gives
// 3.5 and so 4. filterRect, apply and applyBand share it so that they agree on the reach.
void blurReach(const DropShadowFilterRecord& r, const FilterScale& scale, int64_t* ex, int64_t* ey) {
  double f = qualityExtentFactor(r.quality);
  *ex = toInt(std::nearbyint((scaledBlurSize(r.blurX, scale.x) * f + 1) * 0.5));
  *ey = toInt(std::nearbyint((scaledBlurSize(r.blurY, scale.y) * f + 1) * 0.5));
}
}  // namespace

bool DropShadowFilterRecord::filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                                        const FilterScale& scale) {
  EffectOffset o = offset(scale, false);
  int64_t ex, ey;
  blurReach(*this, scale, &ex, &ey);
  int64_t u = unit;
  int64_t e[4] = {in.xmin, in.xmax, in.ymin, in.ymax};
  // Two-sided effects sample at plus and minus the offset, so both sides grow by the same amount.
  if (twoSided) {
    int64_t gx = u * ex + std::abs(u * o.ix), gy = u * ey + std::abs(u * o.iy);
    e[0] -= gx;
    e[1] += gx;
    e[2] -= gy;
    e[3] += gy;
  } else {
    // Edges may only move outward, so the result still contains the input. With offset 10 and
    // reach 4 the left edge stays put and the right one moves by 14.
    e[0] += std::min<int64_t>(u * o.ix - u * ex, 0);
    e[1] += std::max<int64_t>(u * o.ix + u * ex, 0);
    e[2] += std::min<int64_t>(u * o.iy - u * ey, 0);
    e[3] += std::max<int64_t>(u * o.iy + u * ey, 0);
  }
  for (int64_t v : e)
    if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = SRECT{int32_t(e[0]), int32_t(e[1]), int32_t(e[2]), int32_t(e[3])};
  // An inner effect is not drawn outside the source.
  if (inner) *out = intersectRect(*out, sourceBounds);
  return true;
}

void DropShadowFilterRecord::placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx,
                                            int64_t* dy) {
  *dx = *dy = 0;
  // Growing a rectangle that starts at 0 makes its new left and top edges the negated growth.
  SRECT ref;
  // Inner effects stay inside the source: nothing grows to the left or top.
  if (inner || !filterRect(sourceBounds, SRECT{0, 100, 0, 100}, &ref, 1, scale)) return;
  *dx = -int64_t(ref.xmin);
  *dy = -int64_t(ref.ymin);
}

bool DropShadowFilterRecord::apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
                                   const SRECT& destRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest || dest->format() != kFormatPremultiplied) return false;
  if (bitmap::bitsPerPixel(source->format()) != 32) return false;
  std::unique_ptr<MemoryBitmapSurface> copy;
  // These conditions match those of the final step in applyBand, which needs the untouched object
  // after the effect has been written; change them together.
  if (!knockout && !inner && !fullBevel && compositeSource && source == dest) {
    // The destination gets the effect before the object is drawn over it.
    copy = MemoryBitmapSurface::create(source->width(), source->height(), source->format(), 0x100);
    if (!copy || !copySurfaceRect(source, SRECT{0, source->width(), 0, source->height()}, copy.get(), 0, 0))
      return false;
    source = copy.get();
  }
  int64_t ox = 0, oy = 0;
  // placementShift reports an overflow as no shift, so the same rectangle is tested here first to
  // turn that case into a failure.
  if (!inner) {
    SRECT ref;
    if (!filterRect(sourceBounds, SRECT{0, 100, 0, 100}, &ref, 1, scale)) return false;
  }
  placementShift(sourceBounds, scale, &ox, &oy);
  SRECT G;
  if (!filterRect(sourceBounds, sourceRect, &G, 1, scale)) return false;
  // The size comes from the destination rectangle; G supplies just the corner. All sums are
  // checked in 64 bits before they are narrowed.
  int64_t w = int64_t(destRect.xmax) - destRect.xmin, h = int64_t(destRect.ymax) - destRect.ymin;
  int64_t px0 = destRect.xmin + ox, py0 = destRect.ymin + oy;
  if (int64_t(G.xmin) + w > INT32_MAX || int64_t(G.ymin) + h > INT32_MAX || px0 < INT32_MIN || py0 < INT32_MIN ||
      px0 + w > INT32_MAX || py0 + h > INT32_MAX)
    return false;
  SRECT S{G.xmin, int32_t(G.xmin + w), G.ymin, int32_t(G.ymin + h)};
  SRECT placed{int32_t(px0), int32_t(px0 + w), int32_t(py0), int32_t(py0 + h)};
  SRECT Dc = intersectRect(placed, SRECT{0, dest->width(), 0, dest->height()});
  if (rectEmpty(Dc)) return true;
  // S is trimmed by exactly what clipping took from placed, so S and Dc keep equal sizes. If
  // placed starts at -5, S.xmin moves right by 5.
  SRECT unclippedS = S;
  S.xmin += Dc.xmin - placed.xmin;
  S.ymin += Dc.ymin - placed.ymin;
  S.xmax -= placed.xmax - Dc.xmax;
  S.ymax -= placed.ymax - Dc.ymax;
  // B locates the source pixels for the inside test and the object's alpha, while S locates the
  // mask. The two differ only below version 10, and only when the destination clipped something.
  SRECT B = effectiveSwfVersion >= 10 ? S : unclippedS;
  SRECT wholeSource{0, source->width(), 0, source->height()};
  if (!source->lock(&wholeSource)) return false;
  if (!dest->lock(&Dc)) {
    source->unlock(true);
    return false;
  }
  FilterBand band{source, S, dest, Dc, sourceBounds, &scale, nullptr, B};
  // Each band blurs a mask of its rows, the offset and the blur's reach above and below.
  int64_t ex = 0, ey = 0;
  blurReach(*this, scale, &ex, &ey);
  const EffectOffset o = offset(scale, true);
  // With ey 3, an iy of 5 gives 8 + 10 = 18 rows, and an iy of -5 gives 8 + 8 = 16, because the
  // fraction of a negative offset points back towards zero.
  const int64_t repeated = 2 * (ey + 1) + 2 * std::clamp<int64_t>(o.iy < 0 ? -(o.iy + 1) : o.iy, 0, INT32_MAX);
  bool ok = applyInBands(*this, band, 4000, repeated);
  dest->unlock(false);
  source->unlock(true);
  return ok;
}

bool DropShadowFilterRecord::applyBand(const FilterBand& band) {
  BitmapSurface* src = band.source;
  BitmapSurface* dst = band.dest;
  if (!src || !dst) return false;
  const FilterScale& scale = *band.scale;
  const SRECT& S = band.sourceRect;
  const SRECT& D = band.destRect;
  const SRECT& B = band.bandRect;
  const SRECT& bounds = band.sourceBounds;
  EffectOffset o = offset(scale, true);
  int64_t ex, ey;
  blurReach(*this, scale, &ex, &ey);
  const int32_t kind = filterKind();
  const bool shadowOrGlow = kind == kDropShadow || kind == kGlow;
  // 2. The mask's area in source coordinates.
  int64_t m0[4];
  // A pixel takes its effect from the source position minus the offset, so the mask covers S moved
  // back by it: with ix 4, column 10 reads column 6. Two-sided effects also read at plus the
  // offset.
  if (twoSided) {
    m0[0] = S.xmin - std::abs(o.ix);
    m0[1] = S.xmax + std::abs(o.ix);
    m0[2] = S.ymin - std::abs(o.iy);
    m0[3] = S.ymax + std::abs(o.iy);
  } else {
    m0[0] = S.xmin - o.ix;
    m0[1] = S.xmax - o.ix;
    m0[2] = S.ymin - o.iy;
    m0[3] = S.ymax - o.iy;
  }
  // 3. The object under inner and full effects.
  if ((inner || fullBevel) && compositeSource && !knockout) copySurfaceRect(src, S, dst, D.xmin, D.ymin);
  if (src->pixels() && dst->pixels()) {
    const uint32_t c1 = scalePixel(color | 0xFF000000u, color >> 24);
    const uint32_t c2 = scalePixel(secondColor | 0xFF000000u, secondColor >> 24);
    // 6. Mask geometry, with room for the blur.
    int64_t mx = ex + 1, my = ey + 1;
    int64_t Wm = (m0[1] - m0[0]) + 2 * mx + 1, Hm = (m0[3] - m0[2]) + 2 * my + 1;
    double tall = scaledBlurSize(blurY, scale.y);
    // Makes the mask taller until half its height holds the vertical blur size, adding the same
    // number of rows above and below. With tall 30 and Hm 40, e is 10 and Hm becomes 60.
    if (tall > double(Hm / 2)) {
      int64_t e = toInt(std::nearbyint(tall - double(Hm / 2)));
      my += e;
      Hm += 2 * e;
    }
    // Checked before the sizes are narrowed to 32 bits and multiplied for the allocation.
    if (Wm <= 0 || Hm <= 0 || Wm > INT32_MAX || Hm > INT32_MAX) return false;
    // 7. The mask may be no larger than a bitmap the content could make.
    if (!bitmap::bitmapSizeAllowed(effectiveSwfVersion, int32_t(Wm), int32_t(Hm))) return false;
    // Subtracting this origin turns a source position into a mask index. The one extra column and
    // row leave room for the sampling below, which also reads the neighbour to the left and above.
    const int64_t mOriginX = m0[0] - mx - 1, mOriginY = m0[2] - my - 1;
    std::vector<uint8_t> mask;
    try {
      mask.resize(size_t(Wm) * size_t(Hm));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // 8. The source's alpha (inverted for inner shadows and glows).
    const uint8_t fill = shadowOrGlow && inner ? 255 : 0;
    std::fill(mask.begin(), mask.end(), fill);
    const bool opaqueSource = src->format() == kFormatOpaque;
    // The copied range is cut to the source bounds, the surface and the mask; if nothing overlaps,
    // the loops do not run and the mask keeps its fill.
    int64_t bx0 = std::max<int64_t>({bounds.xmin, 0, mOriginX}), bx1 = std::min<int64_t>({bounds.xmax, src->width(), mOriginX + Wm});
    int64_t by0 = std::max<int64_t>({bounds.ymin, 0, mOriginY}), by1 = std::min<int64_t>({bounds.ymax, src->height(), mOriginY + Hm});
    for (int64_t y = by0; y < by1; y++) {
      const uint32_t* row = src->row32(int32_t(y));
      uint8_t* mrow = &mask[size_t(y - mOriginY) * size_t(Wm)];
      for (int64_t x = bx0; x < bx1; x++) {
        uint8_t a = opaqueSource ? 255 : uint8_t(row[x] >> 24);
        mrow[x - mOriginX] = fill == 255 ? uint8_t(255 - a) : a;
      }
    }
    // 9. Blur: rows into a transposed buffer and back.
    double bx = scaledBlurSize(blurX, scale.x), by = scaledBlurSize(blurY, scale.y);
    if (quality > 0 && (bx > 1.00001 || by > 1.00001)) {
      std::vector<uint8_t> tmp;
      try {
        tmp.resize(mask.size());
      } catch (const std::bad_alloc&) {
        return false;
      }
      // Each pass also transposes, so the second call swaps width and height and brings the mask
      // upright again. Both must run even if one axis has no blur, hence the minimum size of 1.
      boxBlurMask(mask.data(), Wm, tmp.data(), Hm, int32_t(Wm), int32_t(Hm), quality, std::max(bx, 1.0));
      boxBlurMask(tmp.data(), Hm, mask.data(), Wm, int32_t(Hm), int32_t(Wm), quality, std::max(by, 1.0));
    }
    // 10. Sampling weights.
    const int32_t fx = o.fx, fy = o.fy;
    // wd takes the rounding remainder, so the weights add up to exactly 256 and a fully covered
    // area stays at 255. Fractions of 212 and 212 give 7, 36, 36 and 177.
    const int32_t wa = ((256 - fx) * (256 - fy)) >> 8, wb = ((256 - fy) * fx) >> 8, wc = ((256 - fx) * fy) >> 8;
    const int32_t wd = 256 - wa - wb - wc;
    auto m = [&](int64_t x, int64_t y) -> int32_t {
      if (x < 0 || y < 0 || x >= Wm || y >= Hm) return 0;
      return mask[size_t(y) * size_t(Wm) + size_t(x)];
    };
    // True when the whole 2 x 2 cell starting at this position lies in the mask.
    auto inMask = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x + 1 < Wm && y + 1 < Hm; };
    const GradientRamp* ramp = colourRamp();
    const bool bevelLike = !shadowOrGlow;
    for (int32_t i = 0; i < D.ymax - D.ymin; i++) {
      uint32_t* dr = dst->row32(D.ymin + i) + D.xmin;
      const int64_t sy = int64_t(B.ymin) + i;
      const bool rowInside = sy >= bounds.ymin && sy < bounds.ymax && sy >= 0 && sy < src->height();
      // Rows outside the source hold no inner effect and are cleared.
      if (inner && !rowInside) {
        std::fill(dr, dr + (D.xmax - D.xmin), 0u);
        continue;
      }
      const uint32_t* srow = rowInside ? src->row32(int32_t(sy)) : nullptr;
      for (int32_t k = 0; k < D.xmax - D.xmin; k++) {
        int64_t x = int64_t(S.xmin) + k - mOriginX, y = int64_t(S.ymin) + i - mOriginY;
        int32_t n;
        {
          int64_t qx = x - o.ix, qy = y - o.iy;
          int32_t a = m(qx - 1, qy - 1), b = m(qx, qy - 1), c = m(qx - 1, qy), d = m(qx, qy);
          // The weights run in reverse because the sample lies at minus the offset: a larger
          // fraction draws more from the left and upper neighbours. The test for four equal values
          // is just a shortcut, since the blend would give d as well.
          n = (a == b && b == c && c == d) ? d : (wd * a + wc * b + wb * c + wa * d) >> 8;
          if (twoSided && !inMask(qx - 1, qy - 1)) n = 0;
        }
        int32_t v = n;
        if (twoSided) {
          int64_t px = x + o.ix, py = y + o.iy;
          int32_t p = inMask(px, py)
                          ? (wa * m(px, py) + wb * m(px + 1, py) + wc * m(px, py + 1) + wd * m(px + 1, py + 1)) >> 8
                          : 0;
          // Ranges from -255 to 255. With an offset to the right, p lies inside the object at its
          // left edge while n lies outside, so v is positive there and negative at the right edge.
          v = p - n;
        }
        uint32_t E;
        if (ramp) {
          int32_t idx = int32_t((int64_t(v) * strength) >> 8);
          // Maps the signed range onto the ramp with 0 at entry 128. At strength 256, -255 gives
          // entry 0 and 255 gives entry 255; stronger settings pass the ends and are clamped
          // below.
          if (twoSided) idx = (idx + 256) / 2;
          E = ramp->entries[std::clamp(idx, 0, 255)];
        } else if (v >= 0) {
          // With strength 512, a value of 100 becomes 200, and 200 becomes 400 and is held at 255.
          E = scalePixel(c1, uint32_t(std::min<int64_t>((int64_t(v) * strength) >> 8, 255)));
        } else {
          E = scalePixel(c2, uint32_t(std::min<int64_t>((int64_t(-v) * strength) >> 8, 255)));
        }
        const int64_t sx = int64_t(B.xmin) + k;
        const bool inside = rowInside && sx >= bounds.xmin && sx < bounds.xmax && sx >= 0 && sx < src->width();
        const uint32_t A = inside ? (opaqueSource ? 255u : srow[sx] >> 24) : 0u;
        uint32_t& T = dr[k];
        if (knockout && !inner) {
          // Knockout keeps the effect just where the object is transparent, except for a full
          // bevel, which is kept whole.
          T = inside && !(bevelLike && fullBevel) ? scalePixel(E, 255 - A) : E;
        } else if (!inner) {
          // A full bevel goes over the object already in the destination; other outer effects
          // replace the pixel, and the object follows in the last step.
          T = bevelLike && fullBevel && inside ? effectOver(E, T) : E;
        } else if (!inside) {
          T = 0;
        } else if (!compositeSource || knockout) {
          // Without the object, its alpha still limits the inner effect to the object's shape.
          T = scalePixel(E, A);
        } else if ((T >> 24) == 255) {
          T = effectOver(E, T);
        } else {
          // A partly transparent object is treated as opaque while the effect is laid on, then
          // scaled back by its own alpha, so the effect does not make it more solid.
          T = scalePixel(effectOver(E, unpremultiplyPixel(T) | 0xFF000000u), T >> 24);
        }
      }
    }
  }
  // 12. The object over an outer effect.
  if (!knockout && !inner && !fullBevel && compositeSource) {
    SRECT s = S, d{D.xmin, D.xmin + (S.xmax - S.xmin), D.ymin, D.ymin + (S.ymax - S.ymin)};
    // Both rectangles are clipped as a pair, so rows and columns still correspond.
    if (clipSurfaceRectPair(src, &s, dst, &d) && src->pixels() && dst->pixels()) {
      const bool opaqueSource = src->format() == kFormatOpaque;
      for (int32_t r = 0; r < s.ymax - s.ymin; r++) {
        const uint32_t* sr = src->row32(s.ymin + r) + s.xmin;
        uint32_t* dr = dst->row32(d.ymin + r) + d.xmin;
        for (int32_t x = 0; x < s.xmax - s.xmin; x++) dr[x] = opaqueSource ? (sr[x] | 0xFF000000u) : over(sr[x], dr[x]);
      }
    }
  }
  return true;
}

// Compares the settings that all kinds share. effectiveSwfVersion is left out, so records
// differing in that alone count as equal.
bool DropShadowFilterRecord::sameShared(const DropShadowFilterRecord& o) const {
  return color == o.color && secondColor == o.secondColor && blurX == o.blurX && blurY == o.blurY &&
         quality == o.quality && strength == o.strength && angle == o.angle && distance == o.distance &&
         inner == o.inner && knockout == o.knockout && compositeSource == o.compositeSource &&
         twoSided == o.twoSided && fullBevel == o.fullBevel;
}

bool DropShadowFilterRecord::equals(const FilterRecord& other) const {
  // The kind test comes first: it tells a glow from a shadow with the same settings, and the cast
  // depends on it.
  if (other.filterKind() != filterKind()) return false;
  return sameShared(static_cast<const DropShadowFilterRecord&>(other));
}

namespace {
template <class T>
std::unique_ptr<FilterRecord> copyOf(const T& r) {
  auto c = std::make_unique<T>(r);
  // The copy constructor also copies the chain links, which must be cleared so that the copy does
  // not point into the original's chain.
  c->nextFilter = c->previousFilter = nullptr;
  return c;
}
}  // namespace

// Each class needs its own override, because copyOf builds the static type of its argument and an
// inherited clone would cut off the derived part.
std::unique_ptr<FilterRecord> DropShadowFilterRecord::clone() const { return copyOf(*this); }
std::unique_ptr<FilterRecord> GlowFilterRecord::clone() const { return copyOf(*this); }
std::unique_ptr<FilterRecord> BevelFilterRecord::clone() const { return copyOf(*this); }
std::unique_ptr<FilterRecord> GradientFilterRecord::clone() const { return copyOf(*this); }

bool GradientFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != filterKind()) return false;
  auto& o = static_cast<const GradientFilterRecord&>(other);
  if (!sameShared(o) || gradient.count != o.gradient.count) return false;
  // At most the first 16 stops are compared, whatever the count says. The ramp is not compared, as
  // it is built from the gradient.
  for (int i = 0; i < gradient.count && i < 16; i++)
    if (gradient.ratios[i] != o.gradient.ratios[i] || gradient.colors[i] != o.gradient.colors[i]) return false;
  return true;
}

}  // namespace qz::filters
