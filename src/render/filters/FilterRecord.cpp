/*
 * Implements what the filter kinds share: record links, rectangle arithmetic, surface copying and
 * the splitting of an apply into row bands. A record can sit in two doubly linked chains at once:
 * the FilterList that owns it, and the GpuFilterClients of the renderer that made its GPU object,
 * which does not. Leaving the second chain goes through releaseGpuFilter, whether the record dies,
 * changes renderer or the renderer lets go of its resources.
 */
#include "render/filters/FilterRecord.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/internal/RowBands.h"

namespace qz::filters {

FilterRecord::~FilterRecord() {
  // Only this record's own links are cleared; its neighbours in the FilterList are not relinked.
  // Leaving the client chain does relink, so the renderer keeps no pointer to a destroyed record.
  nextFilter = previousFilter = nullptr;
  releaseGpuFilter();
}

GpuFilterObject* FilterRecord::gpuFilterFor(GpuFilterMaker& renderer) {
  GpuFilterClients& list = renderer.gpuFilterClients();
  // Renderers are told apart by the address of their client list.
  if (gpuFilter_ && clientList_ != &list) releaseGpuFilter();
  if (!gpuFilter_) {
    gpuFilter_ = renderer.createGpuFilter(*this);
    // On failure the record has joined no chain, so clientList_ stays null and the next call tries
    // again.
    if (!gpuFilter_) return nullptr;
    clientList_ = &list;
    nextClient_ = list.first_;
    previousClient_ = nullptr;
    if (list.first_) list.first_->previousClient_ = this;
    list.first_ = this;
  }
  return gpuFilter_.get();
}

// Can be called repeatedly: a second call finds clientList_ null and nothing to reset. A record
// without a predecessor is the head, so the list's first_ must move on instead.
void FilterRecord::releaseGpuFilter() {
  if (clientList_) {
    if (previousClient_)
      previousClient_->nextClient_ = nextClient_;
    else
      clientList_->first_ = nextClient_;
    if (nextClient_) nextClient_->previousClient_ = previousClient_;
    clientList_ = nullptr;
    nextClient_ = previousClient_ = nullptr;
  }
  gpuFilter_.reset();
}

// Each release unlinks the current head, so first_ advances until it is null and no pointer to a
// removed record is held.
void GpuFilterClients::releaseAll() {
  while (first_) first_->releaseGpuFilter();
}

size_t GpuFilterClients::count() const {
  size_t n = 0;
  for (const FilterRecord* r = first_; r; r = r->nextClient_) ++n;
  return n;
}

using bitmap::intersectRect;
using bitmap::rectEmpty;

FilterList::FilterList(const FilterList& other) { *this = other; }

FilterList& FilterList::operator=(const FilterList& other) {
  // Without this, clear() would delete the very records about to be cloned.
  if (this == &other) return *this;
  clear();
  for (FilterRecord* r = other.first_; r; r = r->nextFilter) append(r->clone());
  return *this;
}

FilterList::~FilterList() { clear(); }

// Takes ownership; the record must not be null, since it is written to at once.
void FilterList::append(std::unique_ptr<FilterRecord> record) {
  FilterRecord* r = record.release();
  r->previousFilter = last_;
  r->nextFilter = nullptr;
  if (last_) last_->nextFilter = r;
  else first_ = r;
  last_ = r;
  count_++;
}

void FilterList::clear() {
  for (FilterRecord* r = first_; r;) {
    // The link is read before the delete, which destroys it.
    FilterRecord* next = r->nextFilter;
    delete r;
    r = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

bool FilterList::equals(const FilterList& other) const {
  if (count_ != other.count_) return false;
  // Kinds are compared first, so equals is only called with a record of the same kind.
  for (FilterRecord *a = first_, *b = other.first_; a && b; a = a->nextFilter, b = b->nextFilter)
    if (a->filterKind() != b->filterKind() || !a->equals(*b)) return false;
  return true;
}

// Table lookup up to 10, then half the quality rounded down: 3 gives 2.7, 11 gives 5. Negative
// values give 0.
double qualityExtentFactor(int32_t quality) {
  static const double kFactors[] = {0.0, 1.0, 2.1, 2.7, 3.1, 3.5, 3.8, 4.0, 4.2, 4.4, 4.6};
  if (quality < 0) return 0.0;
  if (quality <= 10) return kFactors[quality];
  return std::floor(quality / 2.0);
}

// Only the part beyond the first pixel scales: blur 4 at scale 2 gives 7, and blur 0 gives 1.
double scaledBlurSize(double blur, double scale) { return std::max((blur - 1) * scale + 1, 1.0); }

int rectPartsOutside(const SRECT& a, const SRECT& b, SRECT out[4]) {
  SRECT in = intersectRect(a, b);
  // Without an overlap `b` comes back whole, even when it is itself empty.
  if (rectEmpty(b) || rectEmpty(in)) {
    out[0] = b;
    return 1;
  }
  int n = 0;
  // The side strips take the full height of `b`, the other two only the shared columns, so none
  // overlap. With `a` 2..8 and `b` 0..10 on both axes, the areas are 20 + 20 + 12 + 12 = 64, which
  // is 100 - 36.
  if (b.xmin < a.xmin) out[n++] = SRECT{b.xmin, a.xmin, b.ymin, b.ymax};
  if (a.xmax < b.xmax) out[n++] = SRECT{a.xmax, b.xmax, b.ymin, b.ymax};
  if (b.ymin < a.ymin) out[n++] = SRECT{in.xmin, in.xmax, b.ymin, a.ymin};
  if (a.ymax < b.ymax) out[n++] = SRECT{in.xmin, in.xmax, a.ymax, b.ymax};
  return n;
}

// All four edges are computed and checked before `out` is written, so `out` may be `r` itself and
// is unchanged on failure.
bool growRect(const SRECT& r, int64_t gx, int64_t gy, SRECT* out) {
  int64_t e[4] = {int64_t(r.xmin) - gx, int64_t(r.xmax) + gx, int64_t(r.ymin) - gy, int64_t(r.ymax) + gy};
  for (int64_t v : e)
    if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = SRECT{int32_t(e[0]), int32_t(e[1]), int32_t(e[2]), int32_t(e[3])};
  return true;
}

bool clipSurfaceRectPair(const BitmapSurface* source, SRECT* s, const BitmapSurface* dest, SRECT* d) {
  // Work in 64 bits: rectangles come from scaled script values.
  int64_t sx0 = s->xmin, sy0 = s->ymin, dx0 = d->xmin, dy0 = d->ymin;
  int64_t w = std::min<int64_t>(int64_t(s->xmax) - s->xmin, int64_t(d->xmax) - d->xmin);
  int64_t h = std::min<int64_t>(int64_t(s->ymax) - s->ymin, int64_t(d->ymax) - d->ymin);
  // Moves both starts by the same amount until neither is negative, then trims the length to both
  // limits. Starts -3 and 5, length 10, limits 20 and 10: the shift is 3, the starts become 0 and
  // 8, and the length drops to 7, then 2.
  auto cut = [](int64_t& a0, int64_t& b0, int64_t& len, int64_t limitA, int64_t limitB) {
    int64_t shift = std::max<int64_t>({0, -a0, -b0});
    a0 += shift;
    b0 += shift;
    len -= shift;
    len = std::min({len, limitA - a0, limitB - b0});
  };
  cut(sx0, dx0, w, source->width(), dest->width());
  cut(sy0, dy0, h, source->height(), dest->height());
  // Nothing is left to copy; both rectangles keep their incoming values.
  if (w <= 0 || h <= 0) return false;
  *s = SRECT{int32_t(sx0), int32_t(sx0 + w), int32_t(sy0), int32_t(sy0 + h)};
  *d = SRECT{int32_t(dx0), int32_t(dx0 + w), int32_t(dy0), int32_t(dy0 + h)};
  return true;
}

bool copySurfaceRect(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, int32_t x, int32_t y) {
  SRECT s = sourceRect;
  // The far edges are clamped so that a position near INT32_MAX does not wrap round to a negative
  // edge.
  SRECT d{x, int32_t(std::clamp<int64_t>(int64_t(x) + (int64_t(s.xmax) - s.xmin), INT32_MIN, INT32_MAX)), y,
          int32_t(std::clamp<int64_t>(int64_t(y) + (int64_t(s.ymax) - s.ymin), INT32_MIN, INT32_MAX))};
  // No overlap counts as success, and is decided before the format check. False therefore means a
  // surface that is not 32-bit or a failed lock.
  if (!clipSurfaceRectPair(source, &s, dest, &d)) return true;
  if (bitmap::bitsPerPixel(source->format()) != 32 || bitmap::bitsPerPixel(dest->format()) != 32) return false;
  if (!source->lock(&s)) return false;
  if (!dest->lock(&d)) {
    source->unlock(true);
    return false;
  }
  const bool toOpaque = dest->format() == bitmap::kFormatOpaque && source->format() != bitmap::kFormatOpaque;
  const int32_t w = s.xmax - s.xmin;
  for (int32_t row = 0; row < s.ymax - s.ymin; row++) {
    const uint32_t* sr = source->row32(s.ymin + row) + s.xmin;
    uint32_t* dr = dest->row32(d.ymin + row) + d.xmin;
    if (!toOpaque) {
      // Every pairing but premultiplied to opaque copies the bits unchanged.
      std::memmove(dr, sr, size_t(w) * 4);
    } else {
      for (int32_t i = 0; i < w; i++) dr[i] = bitmap::unpremultiplyPixel(sr[i]) | 0xFF000000u;
    }
  }
  dest->unlock(false);
  source->unlock(true);
  return true;
}

namespace {
thread_local int tLastBands = 1;

// `from` and `to` are absolute destination rows; the other rectangles move by the same distance
// from their own tops. With destination top 10 and source top 3, rows 14..18 read source rows
// 7..11.
FilterBand rowsOf(const FilterBand& b, int32_t from, int32_t to) {
  FilterBand r = b;
  int32_t top = b.destRect.ymin;
  r.destRect.ymin = from;
  r.destRect.ymax = to;
  r.sourceRect.ymin = b.sourceRect.ymin + (from - top);
  r.sourceRect.ymax = b.sourceRect.ymin + (to - top);
  if (!rectEmpty(b.bandRect)) {
    r.bandRect.ymin = b.bandRect.ymin + (from - top);
    r.bandRect.ymax = b.bandRect.ymin + (to - top);
  }
  return r;
}
}  // namespace

int lastBandCount() { return tLastBands; }

bool applyInBands(FilterRecord& record, const FilterBand& band, int64_t minPixels, int64_t repeatedRows) {
  const SRECT& d = band.destRect;
  const int64_t h = int64_t(d.ymax) - d.ymin, w = int64_t(d.xmax) - d.xmin;
  // Small, empty or single-row areas run as one band on the calling thread; applyBand is still
  // called for an empty one.
  if (w <= 0 || h <= 1 || w * h <= minPixels) {
    tLastBands = 1;
    return record.applyBand(band);
  }
  // A band repeats `repeatedRows` of work around its own: at least four times as many rows of its own keep
  // that below a fifth of the whole.
  std::atomic<bool> ok{true};
  auto run = [&](int32_t from, int32_t to) {
    // All the rows in one band (no worker was idle): the band as it came.
    const bool whole = from == 0 && to == int32_t(h);
    if (!record.applyBand(whole ? band : rowsOf(band, d.ymin + from, d.ymin + to))) {
      // The flag only ever goes from true to false, so relaxed order is enough between bands. A
      // failed band does not stop the others.
      ok.store(false, std::memory_order_relaxed);
    }
  };
  // A repeatedRows of 10 asks for bands of at least 40 rows.
  tLastBands = inRowBands(int32_t(h), int32_t(w), run, std::max(minPixels, kRowBandPixels), 4 * repeatedRows);
  return ok.load();
}

}  // namespace qz::filters
