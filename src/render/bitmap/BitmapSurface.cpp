/*
 * Keeps a nested lock count over a pixel window (base pointer, stride, end) and builds clearing,
 * filling and scrolling on it. The outermost lock clamps the rectangle and lets the surface kind's
 * hook vouch for the window; the last unlock runs the flush. Each pixel operation takes its own
 * lock and ends it with discard false, so the flush sees a write. Memory surfaces set their window
 * once at creation, while views derive theirs from the parent at each outermost lock. The shared
 * spin lock covers the lock bookkeeping and hooks, not the pixel writes between lock and unlock.
 */
#include "render/bitmap/BitmapSurface.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::bitmap {
namespace {
std::atomic<int32_t> gSerial{0};
}

int32_t bitsPerPixel(int32_t format) {
  switch (format) {
    case kFormat16: return 16;
    case kFormatOpaque:
    case kFormatPremultiplied: return 32;
    default: return 0;
  }
}

SpinLock& pixelSpinLock() {
  static SpinLock lock;
  return lock;
}

void Guarded32::set(int32_t v) {
  value_ = v;
  // Both here and in get() the value is sign-extended before the XOR, so negative values compare
  // equal.
  guard_ = int64_t(v) ^ int64_t(guardCookie());
}

int32_t Guarded32::get() const {
  if ((int64_t(value_) ^ int64_t(guardCookie())) != guard_) integrityCheckFailed();
  return value_;
}

void GuardedPtr::set(uint8_t* p) {
  value_ = reinterpret_cast<uintptr_t>(p);
  guard_ = value_ ^ uintptr_t(pointerCookie());
}

uint8_t* GuardedPtr::get() const {
  if ((value_ ^ uintptr_t(pointerCookie())) != guard_) integrityCheckFailed();
  return reinterpret_cast<uint8_t*>(value_);
}

SRECT intersectRect(const SRECT& a, const SRECT& b) {
  return SRECT{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin),
               std::min(a.ymax, b.ymax)};
}

BitmapSurface::BitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags)
    : serial_(gSerial.fetch_add(1, std::memory_order_relaxed) + 1), flags_(flags) {
  height_.set(height);
  width_.set(width);
  format_.set(format);
  // Null and zero still have to be set: default members leave both halves 0, which passes the
  // check in get() only if the cookie is 0.
  pixelPtr_.set(nullptr);
  stride_.set(0);
  pixelEnd_.set(nullptr);
}

BitmapSurface::~BitmapSurface() = default;

void BitmapSurface::setPixelWindow(uint8_t* pixels, int32_t stride, uint8_t* end) {
  pixelPtr_.set(pixels);
  stride_.set(stride);
  pixelEnd_.set(end);
}

bool BitmapSurface::lock(const SRECT* rect) {
  SpinLockGuard guard(pixelSpinLock());
  // A nested lock ignores its own rectangle and keeps the outermost one.
  if (lockCount_ != 0) {
    lockCount_++;
    return true;
  }
  SRECT r = rect ? SRECT{std::max(rect->xmin, 0), std::min(rect->xmax, width()), std::max(rect->ymin, 0),
                         std::min(rect->ymax, height())}
                 : SRECT{0, width(), 0, height()};
  // Stored before the hook so that the hook can read it. A failed lock therefore still replaces
  // the previous rectangle.
  lockRect_ = r;
  if (rectEmpty(r)) return false;
  if (!lockHook()) return false;
  lockCount_ = 1;
  return true;
}

void BitmapSurface::unlock(bool discard) {
  SpinLockGuard guard(pixelSpinLock());
  // The flush runs while the count is still 1, so pixels() and the rectangle remain valid inside
  // it. An unlock at count 0 does nothing.
  if (lockCount_ == 1) flush(discard);
  if (lockCount_ > 0) lockCount_--;
}

uint8_t* BitmapSurface::pixels() const { return lockCount_ > 0 ? pixelPtr_.get() : nullptr; }

void BitmapSurface::clearRect(const SRECT* rect) {
  if (!lock(rect)) return;
  int32_t bits = bitsPerPixel(format());
  uint8_t* p = pixels();
  if (p && bits >= 8) {
    // When nested in another caller's lock, lockRect_ is that caller's rectangle, so the area is
    // cut to both.
    SRECT r = rect ? intersectRect(lockRect_, *rect) : lockRect_;
    if (!rectEmpty(r)) {
      int32_t s = stride();
      size_t bytes = size_t(r.xmax - r.xmin) * size_t(bits / 8);
      for (int32_t y = r.ymin; y < r.ymax; y++) std::memset(p + int64_t(y) * s + int64_t(r.xmin) * (bits / 8), 0, bytes);
    }
  }
  unlock(false);
}

bool BitmapSurface::fillRect(const SRECT* rect, uint32_t word) {
  if (bitsPerPixel(format()) != 32) return false;
  if (!lock(rect)) return false;
  SRECT r = rect ? intersectRect(lockRect_, *rect) : lockRect_;
  if (pixels() && !rectEmpty(r)) {
    // A fill of one repeated byte goes through the C library row by row; another fills one row and copies it
    // to the others. Either way the sanitizer build checks it once a row (every new BitmapData is filled whole),
    // and the repeated byte is stored without reading anything back.
    uint32_t* first = row32(r.ymin) + r.xmin;
    const size_t bytes = size_t(r.xmax - r.xmin) * 4;
    // 0xFFFFFFFF equals its low byte repeated and takes the memset path; 0xFF000000 has low byte
    // 0, which repeats to 0, and takes the copying path.
    if ((word & 0xFFu) * 0x01010101u == word) {
      for (int32_t y = r.ymin; y < r.ymax; y++) std::memset(row32(y) + r.xmin, int(word & 0xFFu), bytes);
    } else {
      std::fill(first, row32(r.ymin) + r.xmax, word);
      for (int32_t y = r.ymin + 1; y < r.ymax; y++) std::memcpy(row32(y) + r.xmin, first, bytes);
    }
  }
  unlock(false);
  return true;
}

void BitmapSurface::scrollPixels(int32_t dx, int32_t dy) {
  int32_t w = width(), h = height();
  if ((dx == 0 && dy == 0) || bitsPerPixel(format()) != 32) return;
  // |INT32_MIN| does not fit: compare in 64 bits.
  if (std::abs(int64_t(dx)) >= w || std::abs(int64_t(dy)) >= h) return;
  if (!lock(nullptr)) return;
  if (pixels()) {
    int32_t n = w - std::abs(dx);
    // With w = 10, dx = 3 copies 7 pixels from column 0 to column 3; dx = -3 copies 7 from column
    // 3 to column 0.
    int32_t sx = dx >= 0 ? 0 : -dx, tx = dx >= 0 ? dx : 0;
    size_t bytes = size_t(n) * 4;
    // Moving down starts at the bottom row so that no source row is overwritten before it is read;
    // moving up runs the other way. With dy = 0 a row overlaps itself, which needs memmove.
    if (dy >= 0) {
      for (int32_t y = h - 1; y >= dy; y--) std::memmove(row32(y) + tx, row32(y - dy) + sx, bytes);
    } else {
      for (int32_t y = 0; y < h + dy; y++) std::memmove(row32(y) + tx, row32(y - dy) + sx, bytes);
    }
  }
  unlock(false);
}

MemoryBitmapSurface::MemoryBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags)
    : BitmapSurface(width, height, format, flags) {}

MemoryBitmapSurface::~MemoryBitmapSurface() = default;

std::unique_ptr<MemoryBitmapSurface> MemoryBitmapSurface::create(int32_t width, int32_t height, int32_t format,
                                                                 uint32_t flags) {
  if (format != kFormatOpaque && format != kFormatPremultiplied) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  auto store = CpuBitmapSurface::create(width, height, format);
  if (!store || !store->ensurePixels()) return nullptr;
  std::unique_ptr<MemoryBitmapSurface> s(new MemoryBitmapSurface(width, height, format, flags));
  uint8_t* p = store->pixels();
  s->setPixelWindow(p, store->stride(), p + store->byteSize());
  // Moving the pointer leaves the store itself in place, so the window set above stays valid.
  s->store_ = std::move(store);
  return s;
}

namespace {
// A view never reaches outside its parent: a rectangle past the edges is cut
// to the part inside (possibly nothing, and then it never locks).
SRECT viewRectIn(BitmapSurface* parent, const SRECT* rect) {
  SRECT whole{0, parent->width(), 0, parent->height()};
  if (!rect) return whole;
  SRECT r = intersectRect(*rect, whole);
  // Without this, a rectangle at 120..150 in a parent 100 wide would be cut to 120..100 and give
  // the view a width of -20.
  return rectEmpty(r) ? SRECT{0, 0, 0, 0} : r;
}
}  // namespace

SurfaceView::SurfaceView(BitmapSurface* parent, const SRECT* rect)
    : SurfaceView(parent, viewRectIn(parent, rect)) {}

SurfaceView::SurfaceView(BitmapSurface* parent, const SRECT& r)
    : BitmapSurface(r.xmax - r.xmin, r.ymax - r.ymin, parent->format(), 0x100), parent_(parent), rect_(r) {
  // The parent must outlive the view, which unlocks it in the destructor. If this lock fails, the
  // view exists but its own locks fail.
  parentLocked_ = parent_->lock(nullptr);
}

SurfaceView::~SurfaceView() {
  if (parentLocked_) parent_->unlock(false);
}

bool SurfaceView::lockHook() {
  // Runs under the spin lock: read the parent's window without locking it.
  uint8_t* p = parentLocked_ ? parent_->pixels() : nullptr;
  if (!p) return false;
  int32_t s = parent_->stride();
  // With a parent stride of 400, a 32-bit view at x = 10, y = 2 starts 2 x 400 + 10 x 4 = 840
  // bytes in. Stride and end stay the parent's.
  setPixelWindow(p + int64_t(rect_.ymin) * s + int64_t(rect_.xmin) * (bitsPerPixel(format()) / 8), s,
                 parent_->pixelEnd());
  return true;
}

}  // namespace qz::bitmap
