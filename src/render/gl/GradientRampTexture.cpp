/*
 * Turns a gradient's colour stops into a 256-texel premultiplied ramp, uploads it on demand and
 * finds it again for later draws. A lookup reduces the paint to a record, hashes it with the
 * colour transform to a home bucket and returns an entry that may still be dirty; texels are built
 * and sent only when that entry is bound. The cache owns the entries, and in open mode a later
 * lookup may refill one for another ramp.
 */
#include "render/gl/GradientRampTexture.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "render/gl/internal/RendererTextureHost.h"
#include "render/gl/mesh/Paint.h"
#include "render/raster/GradientRamp.h"

namespace qz::gl {

namespace {
constexpr int32_t kRgbaBytes = 15;
// The 8.8 multiplier in the low half, the offset in the high half.
uint32_t pairWord(int16_t multiplier, int16_t offset) {
  // The casts through uint16_t stop sign extension: without them a multiplier of -1 would set all
  // the offset bits too.
  return uint32_t(uint16_t(multiplier)) | uint32_t(uint16_t(offset)) << 16;
}
}  // namespace

GradientRampRecord GradientRampRecord::of(const GradientPaint& paint) {
  GradientRampRecord r;
  r.gradientKind = paint.gradientKind;
  r.spread = paint.spread;
  r.linearRgb = paint.linearRgb;
  r.focalRatio = paint.focalRatio;
  r.stopCount = std::min(paint.stopCount, 16u);
  std::memcpy(r.ratios, paint.ratios, sizeof r.ratios);
  std::memcpy(r.colours, paint.colours, sizeof r.colours);
  r.hash = paint.hash;
  return r;
}

void buildRampTexels(const GradientRampRecord& g, const ColorTransformRecord& ct, RampTexels& out) {
  // 1. Stop colours in the interpolation space, then transformed.
  const uint32_t n = std::min(g.stopCount, 16u);
  int32_t stops[16][4] = {};
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t c = g.colours[s];
    if (g.linearRgb == 1) {
      uint8_t r = uint8_t(c >> 16), gg = uint8_t(c >> 8), b = uint8_t(c);
      srgbToLinearColour(r, gg, b);
      c = (c & 0xff000000u) | uint32_t(r) << 16 | uint32_t(gg) << 8 | b;
    }
    c = ColorTransformRecord::applyToColor(ct, c);
    stops[s][0] = int32_t(c >> 16 & 0xff), stops[s][1] = int32_t(c >> 8 & 0xff);
    stops[s][2] = int32_t(c & 0xff), stops[s][3] = int32_t(c >> 24);
  }
  // 2. Walk the texels segment by segment: a segment interpolates from ca
  //    at start to cb at end, in 16.16 steps.
  int32_t ca[4], cb[4];
  std::copy(stops[0], stops[0] + 4, ca);
  std::copy(stops[0], stops[0] + 4, cb);
  // Texels up to the first ratio hold the first stop's colour, as ca and cb start equal. With no
  // stops, the zeroed array makes all 256 texels transparent black.
  int32_t start = 0, end = n ? g.ratios[0] : 255, step = 0;
  uint32_t next = 1;
  bool interpolating = false;
  for (int32_t i = 0; i < 256; ++i) {
    // 3. Past the segment's end: the next stop.
    if (i > end) {
      std::copy(cb, cb + 4, ca);
      start = end;
      if (next < n) {
        std::copy(stops[next], stops[next] + 4, cb);
        const int32_t ratio = g.ratios[next++];
        end = std::max(end, ratio);
        // A ratio at or below start gives a flat segment, which also keeps the division below from
        // a zero length. A texel advances one stop at most: with ratios 0, 128, 128, 255, texel
        // 129 shows the second stop flat and texel 130 already blends the third with the fourth.
        interpolating = !std::equal(ca, ca + 4, cb) && ratio > start;
      } else {
        end = 255;
        interpolating = false;
      }
      if (interpolating) step = 65536 / (end - start);
    }
    // 4. The texel's channels.
    uint32_t x[4];
    // The weights add up to the segment length and step is 65536 over that length, so the product
    // stays within 255 * 65536 and fits int32_t; 32768 rounds to nearest. For 0 to 255 over the
    // full width, step is 257 and texel 128 comes out as 128.
    for (int k = 0; k < 4; ++k)
      x[k] = interpolating ? uint32_t(((end - i) * ca[k] + (i - start) * cb[k]) * step + 32768) >> 16
                           : uint32_t(ca[k]);
    // 5. Back to sRGB.
    if (g.linearRgb == 1) {
      uint8_t r = uint8_t(x[0]), gg = uint8_t(x[1]), b = uint8_t(x[2]);
      linearToSrgbColour(r, gg, b);
      x[0] = r, x[1] = gg, x[2] = b;
    }
    // 6. Premultiplied by a shift.
    const uint32_t a = x[3] & 0xff;
    uint8_t* t = &out[size_t(i) * 4];
    // Dividing by 256 rounds down, so 255 at alpha 255 is stored as 254, while alpha itself is
    // kept exact.
    for (int k = 0; k < 3; ++k) t[k] = uint8_t((x[k] & 0xff) * a >> 8);
    t[3] = uint8_t(a);
  }
}

GradientRampTexture::~GradientRampTexture() {
  if (renderer) {
    releaseGpuData();
    renderer->unregisterResource(this);
  }
}

bool GradientRampTexture::bind(GlDisplayListRenderer& r, int32_t unit, int32_t, int32_t filterMode) {
  if (filterMode == 0) filterMode = 2;
  // 1. Registered with the renderer that draws it.
  if (renderer != &r) {
    // Storage made through the old renderer is released through it, so this comes before the
    // pointer changes.
    if (renderer) {
      releaseGpuData();
      renderer->unregisterResource(this);
    }
    renderer = &r;
    r.registerResource(this);
  }
  RendererTextureHost host(r);
  // 2-3. Storage, new or after a loss.
  if (!texture) texture = std::make_unique<GLTexture>();
  if (!texture->isValid()) {
    dirty = true;
    if (!texture->allocate(host, 256, 1, kRgbaBytes)) return false;
  }
  // 4. The ramp, when it changed.
  if (dirty) {
    RampTexels texels;
    buildRampTexels(gradient, colourTransform, texels);
    // A failed upload leaves dirty set, so the next bind tries again.
    if (!texture->upload(host, 0, 0, 256, 1, texels.data(), 1024, kRgbaBytes, nullptr)) return false;
    dirty = false;
    ++uploads;
  }
  // 5. The unit.
  return texture->bind(host, unit, filterMode);
}

void GradientRampTexture::unbind(GlDisplayListRenderer& r, int32_t unit) {
  if (!texture) return;
  RendererTextureHost host(r);
  texture->unbind(host, unit);
}

void GradientRampTexture::releaseGpuData() {
  if (!texture || !renderer) return;
  RendererTextureHost host(*renderer);
  texture->release(host, false);
}

uint32_t GradientRampCache::homeOf(const GradientRampRecord& g, const ColorTransformRecord& ct) {
  uint32_t h = g.hash;
  // With flags 0 the paint's hash is used alone; otherwise multipliers and offsets are mixed in,
  // so one gradient under several transforms spreads over the buckets.
  if (ct.flags != 0) {
    uint32_t m = pairWord(ct.alphaMultiplier, ct.alphaOffset) ^ pairWord(ct.redMultiplier, ct.redOffset) << 2 ^
                 pairWord(ct.greenMultiplier, ct.greenOffset) << 4 ^ pairWord(ct.blueMultiplier, ct.blueOffset) << 8;
    m ^= m >> 16;
    h = g.hash ^ m ^ (m >> 8 & 0xff);
  }
  return h & (kBuckets - 1);
}

bool GradientRampCache::sameRamp(const GradientRampTexture& e, const GradientRampRecord& g,
                                 const ColorTransformRecord& ct) {
  // Spread and focal ratio leave the ramp as it is.
  const GradientRampRecord& a = e.gradient;
  if (a.stopCount != g.stopCount || a.gradientKind != g.gradientKind || a.linearRgb != g.linearRgb) return false;
  if (!(e.colourTransform == ct)) return false;
  for (uint32_t s = 0; s < std::min(g.stopCount, 16u); ++s)
    if (a.ratios[s] != g.ratios[s] || a.colours[s] != g.colours[s]) return false;
  return true;
}

GradientRampTexture* GradientRampCache::lookup(const GradientPaint& paint, const ColorTransformRecord* ct,
                                               bool chained) {
  return lookup(GradientRampRecord::of(paint), ct, chained);
}

GradientRampTexture* GradientRampCache::lookup(const GradientRampRecord& g, const ColorTransformRecord* ct,
                                               bool chained) {
  const ColorTransformRecord identity{};
  const ColorTransformRecord& t = ct ? *ct : identity;
  const uint32_t home = homeOf(g, t);
  // The two layouts do not mix in a filled cache: the open lookup never follows next, and the
  // chained one never probes other buckets.
  return chained ? lookupChained(home, g, t) : lookupOpen(home, g, t);
}

GradientRampTexture* GradientRampCache::lookupChained(uint32_t home, const GradientRampRecord& g,
                                                      const ColorTransformRecord& ct) {
  for (GradientRampTexture* e = buckets_[home]; e; e = e->next)
    if (sameRamp(*e, g, ct)) return e;
  auto* e = new GradientRampTexture(g, ct);
  e->home = home;
  e->next = buckets_[home];
  buckets_[home] = e;
  return e;
}

// Swaps the entry down one bucket at a time, so those it passes move up by one and keep their
// order. Bucket 0 wraps: from slot 1 to home 511 the swaps are 1 with 0, then 0 with 511.
void GradientRampCache::moveHome(uint32_t slot, uint32_t home) {
  for (uint32_t k = slot; k != home; k = (k + kBuckets - 1) % kBuckets)
    std::swap(buckets_[k], buckets_[(k + kBuckets - 1) % kBuckets]);
}

GradientRampTexture* GradientRampCache::lookupOpen(uint32_t home, const GradientRampRecord& g,
                                                   const ColorTransformRecord& ct) {
  // Probe from home: a hit moves back to home; a miss takes the first empty
  // slot or the last slot of home's run (the most recently unused of it).
  uint32_t taken = home;
  for (uint32_t probe = 0; probe < kBuckets; ++probe) {
    const uint32_t slot = (home + probe) % kBuckets;
    GradientRampTexture* e = buckets_[slot];
    if (!e) {
      taken = slot;
      break;
    }
    if (e->home == home && sameRamp(*e, g, ct)) {
      moveHome(slot, home);
      return buckets_[home];
    }
    // An entry of another home ends the run. If it sits in the home slot itself it is taken over;
    // otherwise the slot before it is, which is the run's last.
    if (e->home != home) {
      taken = probe == 0 ? home : (slot + kBuckets - 1) % kBuckets;
      break;
    }
  }
  GradientRampTexture*& e = buckets_[taken];
  if (!e) {
    e = new GradientRampTexture(g, ct);
  } else {
    // The entry is refilled in place and keeps its texture object. Pointers returned for it
    // earlier now show the new ramp.
    e->gradient = g;
    e->colourTransform = ct;
    e->dirty = true;
  }
  e->home = home;
  moveHome(taken, home);
  return buckets_[home];
}

void GradientRampCache::clear() {
  for (GradientRampTexture*& head : buckets_) {
    for (GradientRampTexture* e = head; e;) {
      GradientRampTexture* next = e->next;
      delete e;
      e = next;
    }
    head = nullptr;
  }
}

size_t GradientRampCache::entryCount() const {
  size_t n = 0;
  for (GradientRampTexture* head : buckets_)
    for (GradientRampTexture* e = head; e; e = e->next) ++n;
  return n;
}

}  // namespace qz::gl
