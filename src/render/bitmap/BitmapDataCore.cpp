/*
 * Carries a bitmap's pixel memory from creation to release. A core starts blank, cloned or sharing
 * a symbol's words, takes a surface of its own through adopt, and gives it up in dispose or with
 * its last reference. The pixel setters first turn shared pixels into owned ones, then raise the
 * generation and make the scaled copy stale; users hear of it unless the core is locked. Surface
 * changes reach the collector and the hook through updateMemoryAccount. A failed allocation yields
 * a core without pixels, not null, so callers check hasPixels.
 */
#include "render/bitmap/BitmapDataCore.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "memory/gc/GC.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::bitmap {

namespace {
BitmapMemoryHook gMemoryHook = nullptr;
// The collector's kind for memory held outside its heap by script objects.
constexpr int kExternalKind = 1;
}  // namespace

void setBitmapMemoryHook(BitmapMemoryHook hook) { gMemoryHook = hook; }

void BitmapDataCore::setMemoryAccount(GC* gc) {
  if (gc == accountMemory_) return;
  // The old collector gets back exactly what it was told, and the count restarts at 0 so that the
  // update below reports the full total to the new one. With a null collector the count stays 0.
  if (accountMemory_ && accountedBytes_) accountMemory_->removeExternalMemory(size_t(accountedBytes_), kExternalKind);
  accountedBytes_ = 0;
  accountMemory_ = gc;
  updateMemoryAccount();
}

void BitmapDataCore::updateMemoryAccount() const {
  // Shared pixels belong to the symbol and are not counted here.
  int64_t total = surface_ ? surface_->byteSize() : 0;
  if (scaledCopy_ && scaledCopy_->surface_) total += scaledCopy_->surface_->byteSize();
  // Only the difference is reported: with 40000 bytes counted and 60000 held now, 20000 are added.
  // Calling this again without a change reports nothing to the collector.
  if (accountMemory_ && total != accountedBytes_) {
    if (total > accountedBytes_)
      accountMemory_->addExternalMemory(size_t(total - accountedBytes_), kExternalKind);
    else
      accountMemory_->removeExternalMemory(size_t(accountedBytes_ - total), kExternalKind);
    accountedBytes_ = total;
  }
  // The hook hears the full total, not the difference, even when nothing changed or no collector
  // is set.
  if (gMemoryHook) gMemoryHook(this, BitmapMemoryEvent::Updated, total);
}

bool bitmapSizeAllowed(int32_t swfVersion, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  // Widened before multiplying, since 65536 x 65536 already overflows 32 bits.
  int64_t area = int64_t(width) * height;
  if (swfVersion <= 9) return width <= 2880 && height <= 2880;
  if (swfVersion >= 13 && width < 107374183 && height < 107374183 && area < (int64_t(1) << 29)) return true;
  // The limits are exclusive: for version 10, 4096 x 4096 is exactly 2^24 pixels and refused,
  // while 4096 x 4095 passes.
  return width < 8192 && height < 8192 && area < (int64_t(1) << 24);
}

BitmapDataCore* BitmapDataCore::createBlank(int32_t width, int32_t height, bool transparent, uint32_t fill,
                                            int32_t swfVersion) {
  auto* core = new BitmapDataCore();
  if (bitmapSizeAllowed(swfVersion, width, height)) {
    int32_t format = transparent ? kFormatPremultiplied : kFormatOpaque;
    if (auto s = MemoryBitmapSurface::create(width, height, format, 0x10100)) {
      core->adopt(std::move(s));
      if (core->surface_) core->surface_->fillRect(nullptr, storedFromStraight(fill, format));
    }
  }
  return core;
}

BitmapDataCore* BitmapDataCore::createShared(SharedPixels pixels) {
  auto* core = new BitmapDataCore();
  if (pixels.words && pixels.width > 0 && pixels.height > 0) core->shared_ = std::move(pixels);
  return core;
}

bool BitmapDataCore::ensureOwnPixels() const {
  if (!sharesPixels()) return true;
  auto s = MemoryBitmapSurface::create(shared_.width, shared_.height, format(), 0x10100);
  if (!s) return false;
  // From here surface_ and shared_ are both set. The copy loop writes through pixels_ because
  // row() would call this method again while shared_.words is still there. If adopt fails, shared_
  // is untouched and the core keeps sharing.
  adopt(std::move(s));
  if (!surface_) return false;
  const size_t bytes = size_t(shared_.width) * 4;
  for (int32_t y = 0; y < shared_.height; y++)
    std::memcpy(pixels_.getWords() + int64_t(y) * stride_.get(), sharedRow(y), bytes);
  // May free the symbol's words: a pointer from an earlier readRow() stays good only while its
  // reader holds sharedPixelsOwner().
  shared_ = SharedPixels{};
  // The same pixels in a surface of the core's own: copies derived from the
  // shared ones are made again, but nothing looks different, so users are
  // not told (this may run while a user's frame reads the pixels).
  generation_++;
  return true;
}

BitmapDataCore* BitmapDataCore::clone(const BitmapDataCore& other) {
  auto* core = new BitmapDataCore();
  // Both cores then hold the same owner, and each makes its own copy when first written. Users,
  // lock state and memory account are not carried over.
  if (other.sharesPixels()) {
    core->shared_ = other.shared_;
    return core;
  }
  if (!other.hasPixels()) return core;
  if (auto s = MemoryBitmapSurface::create(other.width(), other.height(), other.format(), 0x100)) {
    core->adopt(std::move(s));
    if (core->surface_) {
      size_t bytes = size_t(other.width()) * 4;
      for (int32_t y = 0; y < other.height(); y++) std::memcpy(core->row(y), other.readRow(y), bytes);
    }
  }
  return core;
}

void BitmapDataCore::adopt(std::unique_ptr<BitmapSurface> surface) const {
  if (!surface || !surface->lock(nullptr)) return;
  uint8_t* p = surface->pixels();
  int32_t stride = surface->stride() / 4;
  // Row 0 must be the top row. With 3 rows of 16 bytes stored bottom-up, the pointer moves 32
  // bytes on and the stride becomes -4 words, so row 2 lands on the start of the memory.
  if (surface->isBottomUp()) {
    p += int64_t(surface->stride()) * (surface->height() - 1);
    stride = -stride;
  }
  pixels_.p.set(p);
  stride_.set(stride);
  surface_ = std::move(surface);
  updateMemoryAccount();
}

BitmapDataCore::~BitmapDataCore() {
  dispose();
  setMemoryAccount(nullptr);
  // Sent last, after any Updated events from the two calls above, so the hook can forget the core
  // here.
  if (gMemoryHook) gMemoryHook(this, BitmapMemoryEvent::Destroyed, 0);
}

const BitmapDataCore* BitmapDataCore::scaledCopy(int32_t width, int32_t height) const {
  // 1. The copy of this size, drawn again when stale; another size goes.
  if (scaledCopy_ && (scaledCopy_->width() != width || scaledCopy_->height() != height)) {
    // Takes over the reference scaledCopy_ held, without adding one.
    CoreRef old(scaledCopy_);
    scaledCopy_ = nullptr;
    scaledCopyValid_ = false;
    old.reset();
    updateMemoryAccount();
  }
  if (scaledCopy_ && scaledCopyValid_) return scaledCopy_;
  // 2. and 3.
  if (!hasPixels() || !ensureOwnPixels() || !surface_) return nullptr;
  if (!scaledCopy_) {
    CoreRef made(createBlank(width, height, transparent(), 0, 13));
    if (!made->hasPixels()) return nullptr;
    scaledCopy_ = made.release();
    updateMemoryAccount();
  }
  // 4. Cleared first: the draw blends over what is there.
  scaledCopy_->surface_->fillRect(nullptr, 0);
  // The extra pixel makes the image overrun the copy, and the draw clips it: 100 columns scaled to
  // 50 use 0.51 and span 51.
  const DrawMatrix m{double(width + 1) / this->width(), 0, 0, double(height + 1) / this->height(), 0, 0};
  // The draw marks the copy dirty, not this core, so the generation here does not move. On failure
  // the copy is kept but stays invalid, and the next call draws it again.
  if (!drawBitmap(scaledCopy_, const_cast<BitmapDataCore*>(this), &m, nullptr, nullptr, nullptr, false, nullptr).ok())
    return nullptr;
  scaledCopyValid_ = true;
  return scaledCopy_;
}

void BitmapDataCore::dispose() {
  if (scaledCopy_) {
    CoreRef old(scaledCopy_);
    scaledCopy_ = nullptr;
    scaledCopyValid_ = false;
  }
  const bool had = surface_ != nullptr;
  if (surface_) {
    // The lock taken in adopt ends before the surface is destroyed.
    surface_->unlock(false);
    surface_.reset();
  }
  pixels_.p.set(nullptr);
  stride_.set(0);
  shared_ = SharedPixels{};
  if (had) updateMemoryAccount();
}

void BitmapDataCore::addUser(BitmapDataUser* user) {
  refCount_++;
  // A null user only counts as a reference. A user added twice is listed and told twice, and each
  // removeUser takes out one entry.
  if (user) users_.push_back(user);
}

void BitmapDataCore::removeUser(BitmapDataUser* user) {
  if (user) {
    auto it = std::find(users_.begin(), users_.end(), user);
    if (it != users_.end()) users_.erase(it);
  }
  // The creator's reference counts too, as refCount_ starts at 1. The core may be gone after this
  // line.
  if (--refCount_ <= 0) delete this;
}

uint32_t BitmapDataCore::getPixel32(int32_t x, int32_t y) const {
  if (!hasPixels() || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  return straightFromStored(readRow(y)[x], format());
}

void BitmapDataCore::setPixel32(int32_t x, int32_t y, uint32_t argb) {
  if (!ensureOwnPixels() || !surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return;
  row(y)[x] = storedFromStraight(argb, format());
  // Locked or unwatched, the change still makes derived copies stale.
  if (!locked_ && !users_.empty()) markDirty(SRECT{x, x + 1, y, y + 1});
  else generation_++, scaledCopyValid_ = false;
}

void BitmapDataCore::setPixel(int32_t x, int32_t y, uint32_t rgb) {
  if (!ensureOwnPixels() || !surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return;
  uint32_t v = rgb | 0xFF000000u;
  // Stored words are premultiplied, so the new colour is scaled by the pixel's old alpha, read
  // before the word is overwritten.
  if (format() != kFormatOpaque) v = scalePixel(v, row(y)[x] >> 24);
  row(y)[x] = v;
  // Locked or unwatched, the change still makes derived copies stale.
  if (!locked_ && !users_.empty()) markDirty(SRECT{x, x + 1, y, y + 1});
  else generation_++, scaledCopyValid_ = false;
}

namespace {
// Installed again by every isolate's display classes while other threads read it.
std::atomic<SymbolPixelsResolver> gSymbolPixels{nullptr};
}

// Release here pairs with the acquire in symbolPixelsOf, so a thread that sees the resolver also
// sees what was written before it was installed.
void setSymbolPixelsResolver(SymbolPixelsResolver resolver) { gSymbolPixels.store(resolver, std::memory_order_release); }

SharedPixels symbolPixelsOf(const void* scriptCharacter) {
  const SymbolPixelsResolver resolver = gSymbolPixels.load(std::memory_order_acquire);
  return resolver && scriptCharacter ? resolver(scriptCharacter) : SharedPixels{};
}

void BitmapDataCore::unlockUpdates(const SRECT* rect) {
  // Cleared before the users are told, so a change made from a callback is reported as usual. The
  // generation is not raised: the changes made under the lock did that themselves.
  locked_ = false;
  SRECT r = rect ? *rect : SRECT{0, width(), 0, height()};
  for (BitmapDataUser* u : std::vector<BitmapDataUser*>(users_)) u->bitmapDataChanged(r);
}

void BitmapDataCore::markDirty(const SRECT& rect) {
  // Comes before the lock check, because derived copies must go stale even while users are not
  // told.
  generation_++;
  scaledCopyValid_ = false;
  if (locked_) return;
  // A user may drop itself while told: walk a copy.
  for (BitmapDataUser* u : std::vector<BitmapDataUser*>(users_)) u->bitmapDataChanged(rect);
}

}  // namespace qz::bitmap
