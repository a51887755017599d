/*
 * Moves source pixels by offsets read from a map bitmap and writes the result to a destination
 * surface. filterRect says how far a result can spread, and apply uses it with placementShift to
 * tie source, map and destination positions together. It then fills what lies outside the source,
 * copies the source where the map does not reach, and hands the overlap to applyBand through
 * applyInBands. The largest channel offsets are cached until another map is set, and they size the
 * growth. Each record holds its own user count on its map.
 */
#include "render/filters/DisplacementMapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::filters {

using bitmap::BitmapDataCore;
using bitmap::intersectRect;
using bitmap::kFormatOpaque;
using bitmap::kFormatPremultiplied;
using bitmap::MemoryBitmapSurface;
using bitmap::rectEmpty;
using bitmap::scalePixel;
using bitmap::unpremultiplyPixel;

// The match is exact and case-sensitive, and a null pointer counts as wrap too.
int32_t modeFromString(const char* text) {
  if (!text) return kModeWrap;
  if (std::strcmp(text, "clamp") == 0) return kModeClamp;
  if (std::strcmp(text, "color") == 0) return kModeColor;
  if (std::strcmp(text, "ignore") == 0) return kModeIgnore;
  return kModeWrap;
}

const char* modeName(int32_t mode) {
  switch (mode) {
    case kModeWrap: return "wrap";
    case kModeClamp: return "clamp";
    case kModeIgnore: return "ignore";
    case kModeColor: return "color";
    default: return "unknown";
  }
}

namespace {
// Turns a single-channel component value into its bit position in an ARGB pixel. 0 and combined
// values such as 3 give -1, which the callers read as no movement on that axis.
int channelShift(int32_t component) {
  switch (component) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
    default: return -1;
  }
}

/// |trunc(s x scale x maxOffset / 256)|, saturated to 32 bits.
int64_t reach(double s, float scale, int32_t maxOffset) {
  // With s 1, scale 100 and maxOffset 128 this is 50 pixels. NaN and infinity give 0, and the cap
  // is applied before the cast so that the conversion to an integer stays defined.
  double v = std::trunc(s * double(scale) * maxOffset / 256.0);
  if (!std::isfinite(v)) return 0;
  return int64_t(std::min(std::fabs(v), 2147483647.0));
}
}  // namespace

DisplacementMapFilterRecord::DisplacementMapFilterRecord(const DisplacementMapFilterRecord& o)
    : FilterRecord(),
      mapPointX(o.mapPointX), mapPointY(o.mapPointY), componentX(o.componentX), componentY(o.componentY),
      scaleX(o.scaleX), scaleY(o.scaleY), mode(o.mode), color(o.color), premultipliedColor(o.premultipliedColor),
      maxOffsetX(o.maxOffsetX), maxOffsetY(o.maxOffsetY), maxOffsetsKnown(o.maxOffsetsKnown),
      effectiveSwfVersion(o.effectiveSwfVersion), map_(o.map_) {
  // The copied pointer needs a user of its own, because the destructor of each record removes one.
  if (map_) map_->addUser(nullptr);
}

DisplacementMapFilterRecord::~DisplacementMapFilterRecord() {
  if (map_) map_->removeUser(nullptr);
}

void DisplacementMapFilterRecord::setMapBitmap(BitmapDataCore* map) {
  // The new user is added before the old one is removed, so setting the same map again does not
  // drop its count in between.
  if (map) map->addUser(nullptr);
  if (map_) map_->removeUser(nullptr);
  map_ = map;
  maxOffsetsKnown = false;
}

void DisplacementMapFilterRecord::computeMaxOffsets() {
  // Without pixels the known flag stays false, so a later call tries again.
  if (!map_ || !map_->hasPixels()) return;
  maxOffsetX = maxOffsetY = 0;
  int sx = channelShift(componentX), sy = channelShift(componentY);
  const bool premul = map_->format() == kFormatPremultiplied;
  for (int32_t y = 0; y < map_->height(); y++) {
    const uint32_t* r = map_->row(y);
    for (int32_t x = 0; x < map_->width(); x++) {
      // The scan reads straight channel values, as applyBand does, so the maxima match the offsets
      // used for drawing. They range from 0 to 128: channel 0 is 128 away from the centre, channel
      // 255 is 127 away.
      uint32_t v = premul ? unpremultiplyPixel(r[x]) : r[x];
      if (sx >= 0) maxOffsetX = std::max(maxOffsetX, std::abs(int32_t((v >> sx) & 255) - 128));
      if (sy >= 0) maxOffsetY = std::max(maxOffsetY, std::abs(int32_t((v >> sy) & 255) - 128));
    }
  }
  maxOffsetsKnown = true;
}

bool DisplacementMapFilterRecord::filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                                             const FilterScale& scale) {
  *out = in;
  // Outside colour mode the result is cut to the source bounds, so the full bounds cannot grow and
  // the map need not be scanned.
  if (mode != kModeColor && in == sourceBounds) return true;
  if (!maxOffsetsKnown) computeMaxOffsets();
  int64_t rx = reach(scale.x, scaleX, maxOffsetX) * unit, ry = reach(scale.y, scaleY, maxOffsetY) * unit;
  SRECT grown;
  if (!growRect(in, rx, ry, &grown)) {
    // Saturate instead: the result is cut to the source bounds below or is
    // as large as a rectangle can be.
    auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    grown = SRECT{c(int64_t(in.xmin) - rx), c(int64_t(in.xmax) + rx), c(int64_t(in.ymin) - ry), c(int64_t(in.ymax) + ry)};
  }
  *out = mode != kModeColor ? intersectRect(grown, sourceBounds) : grown;
  return true;
}

// Colour mode is the one mode whose result may extend past the source bounds, so it alone moves
// the placement, by the left and top growth.
void DisplacementMapFilterRecord::placementShift(const SRECT&, const FilterScale& scale, int64_t* dx, int64_t* dy) {
  *dx = *dy = 0;
  if (mode != kModeColor) return;
  *dx = reach(scale.x, scaleX, maxOffsetX);
  *dy = reach(scale.y, scaleY, maxOffsetY);
}

bool DisplacementMapFilterRecord::apply(BitmapSurface* source, const SRECT& S, BitmapSurface* dest, const SRECT& D,
                                        const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest) return false;
  auto fmtOk = [](int32_t f) { return f == kFormatOpaque || f == kFormatPremultiplied; };
  if (!fmtOk(source->format()) || !fmtOk(dest->format())) return false;
  // 1. The map surface, resampled when drawn at another scale.
  BitmapSurface* mapSurface = nullptr;
  std::unique_ptr<MemoryBitmapSurface> scaledMap;
  if (map_ && map_->hasPixels()) {
    mapSurface = map_->surface();
    // Adding 0.99 before truncating rounds nearly every fraction up: a width of 5 at scale 1.5
    // gives 8.49 and so 8 columns.
    double fw = std::trunc(scale.x * map_->width() + 0.99), fh = std::trunc(scale.y * map_->height() + 0.99);
    // Written as a negated test so that NaN fails as well; the upper limit keeps the casts below
    // in range.
    if (!(fw >= 1 && fh >= 1 && fw < 1e6 && fh < 1e6)) return false;
    int32_t w = int32_t(fw), h = int32_t(fh);
    if (w != map_->width() || h != map_->height()) {
      scaledMap = MemoryBitmapSurface::create(w, h, map_->format(), 0x100);
      if (!scaledMap || !scaledMap->lock(nullptr)) return false;
      for (int32_t y = 0; y < h; y++) {
        // Nearest-neighbour lookup. When 4 rows become 8, row 5 reads row 5 * 4 / 8 = 2, and since
        // y is below h the index stays below the map's height.
        const uint32_t* sr = map_->row(int32_t(int64_t(y) * map_->height() / h));
        uint32_t* dr = scaledMap->row32(y);
        for (int32_t x = 0; x < w; x++) dr[x] = sr[int64_t(x) * map_->width() / w];
      }
      scaledMap->unlock(false);
      mapSurface = scaledMap.get();
    }
  }
  // 2. Growth and the destination offset of source positions.
  int64_t ex = 0, ey = 0;
  placementShift(sourceBounds, scale, &ex, &ey);
  SRECT G;
  if (!filterRect(sourceBounds, S, &G, 1, scale)) return false;
  // Adding dx and dy to a source position gives its destination position, so that the corner of G
  // lands on the corner of placement. With G.xmin 5, D.xmin 0 and no shift, dx is -5 and source
  // column 5 lands in column 0.
  const int64_t dx = int64_t(D.xmin) + ex - G.xmin, dy = int64_t(D.ymin) + ey - G.ymin;
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  // Shifts a rectangle in 64 bits and fails, leaving *out untouched, when an edge no longer fits
  // 32 bits.
  auto moved = [&](const SRECT& r, int64_t ox, int64_t oy, SRECT* out) {
    int64_t e[4] = {r.xmin + ox, r.xmax + ox, r.ymin + oy, r.ymax + oy};
    for (int64_t v : e)
      if (!fits(v)) return false;
    *out = SRECT{int32_t(e[0]), int32_t(e[1]), int32_t(e[2]), int32_t(e[3])};
    return true;
  };
  SRECT placement, boundsInDest;
  if (!moved(D, ex, ey, &placement) || !moved(sourceBounds, dx, dy, &boundsInDest)) return false;
  // This must be set before the bands run, since applyBand's fetch returns it for positions
  // outside the source.
  premultipliedColor = scalePixel(color | 0xFF000000u, color >> 24);
  // 3. Reading the surface being written goes through a copy.
  std::unique_ptr<MemoryBitmapSurface> copy;
  // A displaced read can land on any pixel, including one already overwritten, so the copy takes
  // in the whole surface and keeps its coordinates.
  if (source == dest && effectiveSwfVersion >= 9) {
    copy = MemoryBitmapSurface::create(source->width(), source->height(), source->format(), 0x100);
    if (!copy || !copySurfaceRect(source, SRECT{0, source->width(), 0, source->height()}, copy.get(), 0, 0))
      return false;
    source = copy.get();
  }
  // 4. Outside the source: the fill colour.
  SRECT parts[4];
  int n = rectPartsOutside(boundsInDest, placement, parts);
  for (int i = 0; i < n; i++)
    if (!rectEmpty(parts[i])) (void)dest->fillRect(&parts[i], premultipliedColor);
  // 5. Without a map the source is copied unchanged.
  if (!mapSurface) return copySurfaceRect(source, S, dest, placement.xmin, placement.ymin);
  // 6. The map's rectangle; a placement past 32 bits is a failure, not a
  // success that drew nothing.
  double mx = std::trunc(scale.x * mapPointX), my = std::trunc(scale.y * mapPointY);
  // The negated comparison also turns away NaN, before the values are cast.
  if (!(std::fabs(mx) < 2147483647.0 && std::fabs(my) < 2147483647.0)) return false;
  int64_t mx0 = int64_t(mx), my0 = int64_t(my);
  SRECT mapInSource{0, 0, 0, 0}, MR;
  if (!fits(mx0 + mapSurface->width()) || !fits(my0 + mapSurface->height())) return false;
  mapInSource = SRECT{int32_t(mx0), int32_t(mx0 + mapSurface->width()), int32_t(my0), int32_t(my0 + mapSurface->height())};
  if (!moved(mapInSource, dx, dy, &MR)) return false;
  // Outside the map the source shows through unchanged.
  n = rectPartsOutside(MR, placement, parts);
  for (int i = 0; i < n; i++) {
    // The strips are cut to the source because the area beyond it already holds the fill colour.
    // Subtracting dx and dy then gives positions inside the source bounds, so the casts cannot
    // overflow.
    SRECT p = intersectRect(parts[i], boundsInDest);
    if (rectEmpty(p)) continue;
    SRECT from{int32_t(p.xmin - dx), int32_t(p.xmax - dx), int32_t(p.ymin - dy), int32_t(p.ymax - dy)};
    if (!copySurfaceRect(source, from, dest, p.xmin, p.ymin)) return false;
  }
  // The clipping comes first and the source and map rectangles are derived from its result, so all
  // three have the same size and applyBand can step through them together.
  SRECT Mc = intersectRect(intersectRect(MR, placement), SRECT{0, dest->width(), 0, dest->height()});
  if (rectEmpty(Mc)) return true;
  SRECT srcRect{int32_t(Mc.xmin - dx), int32_t(Mc.xmax - dx), int32_t(Mc.ymin - dy), int32_t(Mc.ymax - dy)};
  SRECT mapRect{Mc.xmin - MR.xmin, Mc.xmax - MR.xmin, Mc.ymin - MR.ymin, Mc.ymax - MR.ymin};
  SRECT wholeSrc{0, source->width(), 0, source->height()};
  // The whole source is locked, not just srcRect, because displaced samples come from elsewhere.
  // Each later lock that fails must release those taken before it.
  if (!source->lock(&wholeSrc)) return false;
  if (!mapSurface->lock(&mapRect)) {
    source->unlock(true);
    return false;
  }
  if (!dest->lock(&Mc)) {
    mapSurface->unlock(true);
    source->unlock(true);
    return false;
  }
  // The map travels as the band's extra surface and its rectangle as bandRect; applyBand relies on
  // this pairing.
  FilterBand band{source, srcRect, dest, Mc, sourceBounds, &scale, mapSurface, mapRect};
  bool ok = applyInBands(*this, band, 0);
  dest->unlock(false);
  mapSurface->unlock(true);
  source->unlock(true);
  return ok;
}

bool DisplacementMapFilterRecord::applyBand(const FilterBand& band) {
  BitmapSurface* src = band.source;
  BitmapSurface* dst = band.dest;
  BitmapSurface* map = band.extra;
  if (!src || !dst || !map) return false;
  const FilterScale& sc = *band.scale;
  // Fixed-point scale with 8 fraction bits. The clamp bounds the products with a channel
  // difference well within 64 bits.
  const int64_t kx = int64_t(std::trunc(std::clamp(sc.x * scaleX * 256.0, -2e9, 2e9)));
  const int64_t ky = int64_t(std::trunc(std::clamp(sc.y * scaleY * 256.0, -2e9, 2e9)));
  // The limits for the outside rules, never larger than the surface, so that a fetched position
  // always lies on it.
  const int32_t ws = std::min(band.sourceBounds.xmax - band.sourceBounds.xmin, src->width());
  const int32_t hs = std::min(band.sourceBounds.ymax - band.sourceBounds.ymin, src->height());
  const SRECT& D = band.destRect;
  if (rectEmpty(D) || !src->pixels() || !dst->pixels() || !map->pixels()) return true;
  if (ws <= 0 || hs <= 0) return true;
  const int shx = channelShift(componentX), shy = channelShift(componentY);
  const bool mapPremul = map->format() == kFormatPremultiplied;
  const SRECT& S = band.sourceRect;
  const SRECT& MRb = band.bandRect;
  // Reads one source pixel after applying the mode's rule for outside positions. In ignore mode
  // the clamp handles the right and lower neighbours of an edge pixel, since the main position was
  // already put back inside.
  auto fetch = [&](int64_t x, int64_t y) -> uint32_t {
    switch (mode) {
      case kModeClamp:
      case kModeIgnore:
        x = std::clamp<int64_t>(x, 0, ws - 1);
        y = std::clamp<int64_t>(y, 0, hs - 1);
        break;
      case kModeColor:
        if (x < 0 || y < 0 || x >= ws || y >= hs) return premultipliedColor;
        break;
      default:
        // The remainder of a negative number is negative, hence the second step: with ws 10, x =
        // -3 gives -3, then 7.
        x = ((x % ws) + ws) % ws;
        y = ((y % hs) + hs) % hs;
        break;
    }
    return src->row32(int32_t(y))[x];
  };
  for (int32_t i = 0; i < D.ymax - D.ymin; i++) {
    uint32_t* dr = dst->row32(D.ymin + i) + D.xmin;
    const uint32_t* mr = map->row32(MRb.ymin + i) + MRb.xmin;
    for (int32_t j = 0; j < D.xmax - D.xmin; j++) {
      uint32_t m = mapPremul ? unpremultiplyPixel(mr[j]) : mr[j];
      // The offset is in 1/256 pixel. With a scale of 10, kx is 2560; channel 192 gives 64 * 2560
      // >> 8 = 640, which is 2 whole pixels and a fraction of 128, or 2.5. Channel 64 gives -640,
      // which splits into -3 and 128, or -2.5.
      int64_t dxq = shx >= 0 ? ((int64_t((m >> shx) & 255) - 128) * kx) >> 8 : 0;
      int64_t dyq = shy >= 0 ? ((int64_t((m >> shy) & 255) - 128) * ky) >> 8 : 0;
      int64_t x = int64_t(S.xmin) + j + (dxq >> 8), y = int64_t(S.ymin) + i + (dyq >> 8);
      if (mode == kModeIgnore) {
        // Each axis falls back to its undisplaced position on its own, so a pixel may still move
        // along the other one.
        if (x < 0 || x >= ws) x = int64_t(S.xmin) + j;
        if (y < 0 || y >= hs) y = int64_t(S.ymin) + i;
      }
      uint32_t fx = uint32_t(dxq & 255), fy = uint32_t(dyq & 255);
      // A shortcut with the same result as the blend, where w00 would be 256 and the other weights
      // 0.
      if (fx == 0 && fy == 0) {
        dr[j] = fetch(x, y);
        continue;
      }
      uint32_t p00 = fetch(x, y), p10 = fetch(x + 1, y), p01 = fetch(x, y + 1), p11 = fetch(x + 1, y + 1);
      // Each weight is rounded down, so their sum is at most 256 and no channel can carry into the
      // next. Fractions of 128 and 128 give four weights of 64.
      uint32_t w00 = ((256 - fy) * (256 - fx)) >> 8, w10 = ((256 - fy) * fx) >> 8;
      uint32_t w01 = (fy * (256 - fx)) >> 8, w11 = (fy * fx) >> 8;
      uint32_t out = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        uint32_t c = (w00 * ((p00 >> sh) & 255) + w10 * ((p10 >> sh) & 255) + w01 * ((p01 >> sh) & 255) +
                      w11 * ((p11 >> sh) & 255)) >> 8;
        out |= c << sh;
      }
      dr[j] = out;
    }
  }
  return true;
}

std::unique_ptr<FilterRecord> DisplacementMapFilterRecord::clone() const {
  return std::make_unique<DisplacementMapFilterRecord>(*this);
}

bool DisplacementMapFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != kDisplacementMap) return false;
  auto& o = static_cast<const DisplacementMapFilterRecord&>(other);
  // Maps are compared by identity, not by pixels. The cached offsets and the premultiplied colour
  // are left out because they derive from other fields.
  return map_ == o.map_ && mapPointX == o.mapPointX && mapPointY == o.mapPointY && componentX == o.componentX &&
         componentY == o.componentY && scaleX == o.scaleX && scaleY == o.scaleY && mode == o.mode && color == o.color;
}

}  // namespace qz::filters
