/*
 * Holds one bitmap's pixels and description, decodes them from the bitmap's tag on demand, and can
 * drop them and fetch them again. A lock or a read reaches ensurePixels(), which has the pixel
 * source fetch; that runs a decode request through prepare, dispatch and finish, and the decoded
 * buffer is adopted as the pixels. Sizes, format and pixel pointers sit beside guard words that
 * the getters check. Code that wants the memory must hold a lock first, because the locked pointer
 * is set only while the lock count is above zero. Changes and purges that arrive during a decode
 * are noted and replayed when it finishes.
 */
#include "image/BitmapCharacter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/BitmapDecodeRequest.h"
#include "image/BitmapTagDecoder.h"
#include "image/BitmapTextures.h"
#include "memory/base/SharedByteBuffer.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

// Callers mask a channel to 5 bits before indexing, so the table needs no range check; 0 stays 0
// and 31 becomes 255.
const uint8_t kExpand5[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,  95,  103, 111, 119, 127,
                              135, 143, 151, 159, 167, 175, 183, 191, 199, 207, 215, 223, 231, 239, 247, 255};

// An unknown format gives 0, the same answer as format 0, so the result cannot tell the two apart.
int32_t rendererFormatCode(int32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 3: return format;
    case 4: return 7;
    case 5: case 6: return 11;
    default: return 0;
  }
}

namespace {

// Read once; the cookies never change after the first read.
uint32_t cookie32() {
  static const uint32_t c = guardCookie();
  return c;
}
uintptr_t cookiePtr() {
  static const uintptr_t c = uintptr_t(pointerCookie());
  return c;
}

// The answer for a character with no format or an empty size; a reader that has a format but finds
// no pixels returns a value-initialised pixel instead.
constexpr WidePixel kOpaqueBlack{0, 0, 0, 255};

// The lowest byte comes first and the alpha last: 0x80FF0010 widens to 16, 0, 255, 128.
inline WidePixel wideFrom32(uint32_t p) {
  return WidePixel{uint16_t(p & 0xFF), uint16_t((p >> 8) & 0xFF), uint16_t((p >> 16) & 0xFF), uint16_t(p >> 24)};
}

}  // namespace

// The readers by format: clamp, find the pixel, widen it.
struct PixelReaders {
  static WidePixel empty(BitmapCharacter&, int32_t, int32_t) { return kOpaqueBlack; }

  // The row of a clamped y, or null without pixels (after ensurePixels).
  static const uint8_t* row(BitmapCharacter& c, int32_t& x, int32_t& y) {
    // ensurePixels() fills the locked pointer only while a lock is held, so a read without a lock
    // ends in null here even when the pixels exist.
    if (!c.holdsPixels() && !c.isProxy) c.ensurePixels();
    const uint8_t* base = c.getPixelPointer(c.lockedPixels_);
    if (!base) return nullptr;
    const int32_t w = c.width(), h = c.height();
    // Both coordinates are clamped through their references, so the callers must work out bit and
    // byte offsets after this call, not before. With w = 4, x = -3 becomes 0 and x = 9 becomes 3.
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return base + size_t(y) * uint32_t(c.rowBytes());
  }
  static WidePixel fromPalette(BitmapCharacter& c, uint32_t index) {
    const PaletteBlock* pal = c.palette();
    // Pixel data may hold an index past the end of a short palette; such a pixel reads as
    // value-initialised.
    if (!pal || index >= pal->count) return WidePixel{};
    return wideFrom32(pal->entries[index]);
  }
  static WidePixel indexed1(BitmapCharacter& c, int32_t x, int32_t y) {
    const uint8_t* r = row(c, x, y);
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 with a shift of 5.
    return r ? fromPalette(c, (r[x >> 3] >> (7 - (x & 7))) & 1) : WidePixel{};
  }
  static WidePixel indexed2(BitmapCharacter& c, int32_t x, int32_t y) {
    const uint8_t* r = row(c, x, y);
    // Four pixels to a byte, the leftmost on top: x = 5 reads byte 1 with a shift of 4.
    return r ? fromPalette(c, (r[x >> 2] >> (6 - 2 * (x & 3))) & 3) : WidePixel{};
  }
  static WidePixel indexed4(BitmapCharacter& c, int32_t x, int32_t y) {
    const uint8_t* r = row(c, x, y);
    // An even x takes the high half of the byte, an odd x the low half.
    return r ? fromPalette(c, (x & 1) ? r[x >> 1] & 0xF : r[x >> 1] >> 4) : WidePixel{};
  }
  static WidePixel indexed8(BitmapCharacter& c, int32_t x, int32_t y) {
    const uint8_t* r = row(c, x, y);
    return r ? fromPalette(c, r[x]) : WidePixel{};
  }
  static WidePixel rgb555(BitmapCharacter& c, int32_t x, int32_t y) {
    const uint8_t* r = row(c, x, y);
    if (!r) return WidePixel{};
    uint16_t v;
    // Copied out rather than read through a cast pointer, so the row needs no 2-byte alignment.
    std::memcpy(&v, r + 2 * size_t(x), 2);
    // The lowest five bits come first and bit 15 is ignored, so each pixel is opaque.
    return WidePixel{kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255};
  }
  static WidePixel argb32(BitmapCharacter& c, int32_t x, int32_t y) {
    // Tested on the coordinates as given, before row() clamps them, so anything outside the bitmap
    // is clear too instead of repeating the edge. In a 4 by 4 bitmap only x and y of 1 and 2 reach
    // the pixels.
    if (c.transparentBorder && (x < 1 || y < 1 || x >= c.width() - 1 || y >= c.height() - 1)) return WidePixel{};
    const uint8_t* r = row(c, x, y);
    if (!r) return WidePixel{};
    uint32_t v;
    std::memcpy(&v, r + 4 * size_t(x), 4);
    return wideFrom32(v);
  }
  static WidePixel platform(BitmapCharacter& c, int32_t x, int32_t y) {
    // The coordinates go to the image unclamped, unlike in the readers built on row().
    BitmapPlatformImage* image = c.platformImage();
    return image ? image->readPixel(x, y) : WidePixel{};
  }
  static BitmapCharacter::PixelReader forFormat(int32_t format) {
    switch (format) {
      case 0: return indexed1;
      case 1: return indexed2;
      case 2: return indexed4;
      case 3: return indexed8;
      case 4: return rgb555;
      case 5: return argb32;
      case 6: return platform;
      default: return empty;
    }
  }
};

// --- cache items -----------------------------------------------------------

BitmapCacheItem::~BitmapCacheItem() { unregisterFromCache(); }

void BitmapCacheItem::registerWithCache() {
  // The flag makes repeated calls harmless, so finish() can register after each decode without
  // adding the item twice.
  if (!cache_ || registered_) return;
  registered_ = true;
  cache_->add(this);
}

void BitmapCacheItem::unregisterFromCache() {
  if (!cache_ || !registered_) return;
  registered_ = false;
  cache_->remove(this);
}

void BitmapCacheItem::touch() {
  if (cache_ && registered_) cache_->touch(this);
}

uint64_t BitmapTagSource::byteSize() const {
  // NOTE: a purge clears the row bytes; what a fetch will need is the
  // format's row bytes, so making room asks for the real amount.
  const int32_t rb = BitmapCharacter::rowBytes(character_->format(), character_->width());
  // Widened to 64 bits before multiplying, so a large bitmap does not wrap; a negative height
  // counts as no rows.
  return uint64_t(uint32_t(rb)) * uint32_t(std::max(character_->height(), 0));
}

bool BitmapTagSource::isPurgeable() const {
  const BitmapCharacter& c = *character_;
  // fetch() decodes again without shared tables, so pixels made with them stay while anything
  // draws, locks or derives from the character.
  if (c.usesSharedJpegTables && (c.drawUsers() > 0 || c.lockCount() > 0 || c.texture || c.halfSize)) return false;
  // With more than one processor the lock count alone decides, so even a character without pixels
  // counts as purgeable.
  if (host_ && host_->cpuCount() > 1) return c.lockCount() == 0;
  if (c.isProxy) return true;
  return c.holdsPixels() && c.lockCount() == 0;
}

void BitmapTagSource::purge() { character_->purgePixels(false); }

void BitmapTagSource::fetch() {
  // A fetch that comes back here while the decode is running returns at once instead of recursing.
  if (inFetch_) return;
  inFetch_ = true;
  character_->ensureDecoded(host_, nullptr, false);
  inFetch_ = false;
}

// --- the handle ------------------------------------------------------------

void BitmapCharacterRef::release(BitmapCharacterRef* ref, bool keepCharacter) {
  if (!ref) return;
  // `was` is the count before this release. At 2 a single holder remains, which is when
  // purgeWhenUnshared takes effect; at 1 the handle itself goes.
  const int32_t was = ref->count--;
  if (was > 1) {
    if (was == 2 && ref->character && ref->character->purgeWhenUnshared) ref->character->purgePixels(false);
    // The character is going away while others still hold the handle, so they must find null
    // rather than a dangling pointer.
    if (keepCharacter) ref->character = nullptr;
    return;
  }
  BitmapCharacter* c = ref->character;
  // Cleared before the delete below, since the character's destructor would otherwise release the
  // handle a second time.
  if (c) c->ref = nullptr;
  delete ref;
  if (c && !keepCharacter) delete c;
}

// --- the character ---------------------------------------------------------

BitmapCharacter::BitmapCharacter() : reader_(PixelReaders::empty) {
  (void)lock_.init();
  // Even the zeros go through the setters: a guard is the value mixed with a cookie, so a plain
  // zeroed pair would fail its first check unless the cookie were zero.
  setPixelPointer(pixels_, nullptr);
  setPixelPointer(lockedPixels_, nullptr);
  setGuarded32(format_, 0);
  setGuarded32(width_, 0);
  setGuarded32(height_, 0);
  setGuarded32(rowBytes_, 0);
}

BitmapCharacter::BitmapCharacter(SharedByteBuffer* movieData, uint16_t tagCode, const uint8_t* body,
                                 uint32_t length)
    : BitmapCharacter() {
  // The buffer is retained until reset() or the destructor. `body` is kept as a bare pointer and
  // must stay valid for as long as the tag may be decoded again.
  tagBuffer_ = movieData;
  if (tagBuffer_) tagBuffer_->retain();
  tagCode_ = tagCode;
  tagBody_ = body;
  tagLength_ = body ? length : 0;
}

BitmapCharacter::~BitmapCharacter() {
  // The order matters. The handle is detached first, the purge still needs the pixel source to
  // leave the cache and the texture to notify, and only then are those two released.
  if (ref) BitmapCharacterRef::release(ref, true);
  purgePixels(true);
  releaseTexture();
  delete pixelSource_;
  pixelSource_ = nullptr;
  if (tagBuffer_) tagBuffer_->release();
}

void BitmapCharacter::setGuarded32(Guarded<int32_t>& f, int32_t v) {
  f.value = v;
  f.guard = int32_t(uint32_t(v) ^ cookie32());
}

int32_t BitmapCharacter::getGuarded32(const Guarded<int32_t>& f) const {
  // A value and guard that no longer match were not written by the setter, so the value is
  // reported instead of being used.
  if ((uint32_t(f.value) ^ cookie32()) != uint32_t(f.guard)) integrityCheckFailed();
  return f.value;
}

void BitmapCharacter::setPixelPointer(Guarded<uintptr_t>& f, uint8_t* p) {
  f.value = reinterpret_cast<uintptr_t>(p);
  f.guard = f.value ^ cookiePtr();
}

uint8_t* BitmapCharacter::getPixelPointer(const Guarded<uintptr_t>& f) const {
  if ((f.value ^ cookiePtr()) != f.guard) integrityCheckFailed();
  return reinterpret_cast<uint8_t*>(f.value);
}

int32_t BitmapCharacter::format() const { return getGuarded32(format_); }
int32_t BitmapCharacter::width() const { return getGuarded32(width_); }
int32_t BitmapCharacter::height() const { return getGuarded32(height_); }
int32_t BitmapCharacter::rowBytes() const { return getGuarded32(rowBytes_); }
uint8_t* BitmapCharacter::pixels() const { return getPixelPointer(pixels_); }

int32_t bitsPerPixel(int32_t format) {
  static constexpr int32_t kBits[] = {1, 2, 4, 8, 16, 32, 32};
  // The unsigned cast turns a negative format into a large number, so one comparison covers both
  // ends of the table.
  return uint32_t(format) <= 6 ? kBits[format] : 0;
}

uint8_t* BitmapCharacter::rectPixels(const SRECT& rect, int32_t* stride) {
  // Both fields are read through their guards: a forged one ends the process.
  const int32_t rowStride = rowBytes();
  // Formats below 8 bits divide to 0, so for them the result is the start of row ymin whatever
  // xmin is.
  const int32_t bytesPerPixel = bitsPerPixel(format()) / 8;
  if (stride) *stride = rowStride;
  uint8_t* base = guardedPixels();
  if (!base) return nullptr;
  // With 32-bit pixels and a stride of 40, xmin = 3 and ymin = 2 give 2 * 40 + 3 * 4 = 92 bytes.
  // The rectangle is not checked against the size here, so the caller must pass one that fits.
  return base + (int64_t(rect.ymin) * rowStride + int64_t(rect.xmin) * bytesPerPixel);
}

void BitmapCharacter::releaseTexture() {
  if (texture) texture->release();
  texture = nullptr;
  if (textureOwner) textureOwner->forgetCharacter(this);
  textureOwner = nullptr;
}

void BitmapCharacter::deleteChain() {
  // Unhooked before the delete, so the character never points at a level that is being destroyed.
  BitmapCharacter* level = halfSize;
  halfSize = nullptr;
  delete level;  // each level deletes its own smaller ones
}

void BitmapCharacter::reset(bool dropRef) {
  freePixels();
  setPixelPointer(lockedPixels_, nullptr);
  palette_.clear();
  setGuarded32(format_, 0);
  setGuarded32(width_, 0);
  setGuarded32(height_, 0);
  setGuarded32(rowBytes_, 0);
  reader_ = PixelReaders::empty;
  lockCount_ = 0;
  hasAlpha = isProxy = purgeWhenUnshared = alphaProvisional = noMipChain = false;
  usesSharedJpegTables = dynamicContent = transparentBorder = borderAnalysed = false;
  setPlatformImage(nullptr);
  deleteChain();
  parentLevel = nullptr;
  releaseTexture();
  if (tagBuffer_) tagBuffer_->release();
  tagBuffer_ = nullptr;
  std::fill(std::begin(frameInfo), std::end(frameInfo), 0);
  frameScale[0] = frameScale[1] = 1;
  tagBody_ = nullptr;
  tagLength_ = 0;
  tagCode_ = 0;
  // Only forgets the handle; its count is left alone. The pixel source stays as well, but with no
  // tag body a later decode request has nothing to run.
  if (dropRef) ref = nullptr;
}

void BitmapCharacter::setFormat(int32_t format) {
  setGuarded32(format_, format);
  reader_ = PixelReaders::forFormat(format);
}

int32_t BitmapCharacter::rowBytes(int32_t format, int32_t width) {
  if (width <= 0) return 0;
  const uint32_t r = BitmapBuffer::rowBytesFor(format, uint32_t(width));
  // A row too long for a signed 32-bit count is reported as 0, which allocatePixels() then
  // refuses.
  return r > uint32_t(INT32_MAX) ? 0 : int32_t(r);
}

void BitmapCharacter::freePixels() {
  setPixelPointer(pixels_, nullptr);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity. Both
  // vectors are emptied because either may be the one behind pixels_.
  std::vector<uint8_t>().swap(bytes_);
  std::vector<uint32_t>().swap(words_);
}

void BitmapCharacter::describe(int32_t format, int32_t width, int32_t height, const PaletteBlock* palette,
                               bool alignRows32, bool noChain) {
  // Leaves a description without pixels, and clears the lock count too. Callers that decode under
  // a lock have to put the count back, as ensureDecoded() does.
  freePixels();
  setPixelPointer(lockedPixels_, nullptr);
  palette_.clear();
  lockCount_ = 0;
  hasAlpha = false;
  // One palette entry whose top byte is not 0xFF is enough to give the bitmap alpha.
  if (palette)
    for (uint32_t i = 0; i < palette->count && i < 256; ++i) hasAlpha |= (palette->entries[i] >> 24) != 0xFF;
  isProxy = false;
  alphaProvisional = false;
  noMipChain = noChain;
  setFormat(format);
  setGuarded32(width_, width);
  setGuarded32(height_, height);
  // Clamping to a width of 0 would give x = -1, so an empty bitmap must not keep a reader that
  // touches memory.
  if (width <= 0 || height <= 0) reader_ = PixelReaders::empty;
  int32_t rb = rowBytes(format, width);
  // Rounds up to a multiple of 32: 33 becomes 64 and 32 stays. Near the top of the range the
  // addition would overflow, so the result is 0.
  if (alignRows32) rb = rb > INT32_MAX - 31 ? 0 : (rb + 31) & ~31;
  setGuarded32(rowBytes_, rb);
  if (format >= 0 && format <= 3 && palette) {
    palette_.resize(1);
    palette_[0].count = std::min<uint32_t>(palette->count, 256);
    std::copy(palette->entries, palette->entries + palette_[0].count, palette_[0].entries);
  }
}

bool BitmapCharacter::allocatePixels(int32_t format, int32_t width, int32_t height, const PaletteBlock* palette,
                                     bool alignRows32, bool noChain) {
  describe(format, width, height, palette, alignRows32, noChain);
  // The pixels live in the platform image, so there is no memory to allocate.
  if (format == kBitmapPlatform) return true;
  // Multiplied in 64 bits, so an oversized bitmap is caught by the range check instead of wrapping
  // to a small allocation.
  const int64_t size = int64_t(rowBytes()) * (height > 0 ? height : 0);
  if (size < 1 || size > INT32_MAX || width <= 0) return false;
  try {
    bytes_.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    bytes_.clear();
    // The new description stays in place after a failure; only the pixels are missing.
    return false;
  }
  setPixelPointer(pixels_, bytes_.data());
  pixelsChanged(textureOwner, 0);
  return true;
}

bool BitmapCharacter::allocatePaddedPixels(int32_t format, int32_t width, int32_t height, int32_t allocWidth,
                                           int32_t allocHeight, const PaletteBlock* palette, bool alignRows32,
                                           bool noChain) {
  const bool ok = allocatePixels(format, allocWidth, allocHeight, palette, alignRows32, noChain);
  // Only the visible size shrinks. The row bytes remain those of allocWidth, so walking the rows
  // by stride still works.
  setGuarded32(width_, width);
  setGuarded32(height_, height);
  if (width <= 0 || height <= 0) reader_ = PixelReaders::empty;
  return ok;
}

bool BitmapCharacter::adoptPixels(ArgbImage&& image) {
  if (!image.holdsPixels()) return false;
  describe(kBitmapArgb32, int32_t(image.width), int32_t(image.height), nullptr, false, false);
  // The vector's storage moves over, so the address must be taken from words_ afterwards.
  // describe() runs first because it empties both vectors.
  words_ = std::move(image.pixels);
  hasAlpha = image.hasAlpha;
  setPixelPointer(pixels_, reinterpret_cast<uint8_t*>(words_.data()));
  pixelsChanged(textureOwner, 0);
  return true;
}

bool BitmapCharacter::adoptPixels(BitmapBuffer&& buffer) {
  if (!buffer.holdsPixels()) return false;
  describe(buffer.format, int32_t(buffer.width), int32_t(buffer.height), buffer.format <= 3 ? &buffer.palette : nullptr,
           false, false);
  // Rows of a different stride cannot be taken over as they are. The buffer is not moved from in
  // this case, but the character already carries the new description.
  if (uint32_t(rowBytes()) != buffer.rowBytes) return false;
  bytes_ = std::move(buffer.bytes);
  hasAlpha = buffer.hasAlpha;
  setPixelPointer(pixels_, bytes_.data());
  pixelsChanged(textureOwner, 0);
  return true;
}

bool BitmapCharacter::adoptPixels(PaletteImage&& image) {
  if (!image.holdsPixels()) return false;
  const bool alpha = image.hasAlpha;
  describe(kBitmapIndexed8, int32_t(image.width), int32_t(image.height), &image.palette, false, false);
  const uint32_t rb = uint32_t(rowBytes());
  // Equal strides allow the storage to be taken over. A width of 6 needs rows of 8 bytes, so it is
  // copied row by row and the 2 spare bytes stay zero.
  if (rb == image.width) {
    bytes_ = std::move(image.pixels);
  } else {
    // Rows are padded to 4 bytes here.
    try {
      bytes_.assign(size_t(rb) * image.height, 0);
    } catch (const std::bad_alloc&) {
      bytes_.clear();
      return false;
    }
    for (uint32_t y = 0; y < image.height; ++y)
      std::memcpy(bytes_.data() + size_t(y) * rb, image.pixels.data() + size_t(y) * image.width, image.width);
    std::vector<uint8_t>().swap(image.pixels);
  }
  // Replaces the value describe() derived from the palette.
  hasAlpha = alpha;
  setPixelPointer(pixels_, bytes_.data());
  pixelsChanged(textureOwner, 0);
  return true;
}

BitmapCharacter* BitmapCharacter::lockPixels(bool forWriting) {
  // A proxy's memory belongs to its surface, so nothing is counted. A write has to go through the
  // texture and gives null without one.
  if (isProxy) {
    if (!forWriting) return this;
    return texture ? texture->lockForWriting(this) : nullptr;
  }
  if (forWriting) borderAnalysed = false;
  if (format() == kBitmapPlatform) return this;
  // Nested locks leave here, before the change notice and the fetch. If an earlier lock got no
  // pixels the pointer is still null and the fetch is tried again. The count rises even when that
  // fails, so each such lock still needs its unlock.
  if (lockCount_++ > 0 && getPixelPointer(lockedPixels_)) return this;
  if (forWriting) pixelsChanged(textureOwner, 0);
  ensurePixels();
  setPixelPointer(lockedPixels_, pixels());
  return this;
}

void BitmapCharacter::unlockPixels() {
  // Matches lockPixels(), which counts no lock for these two.
  if (isProxy || format() == kBitmapPlatform) return;
  // An unbalanced unlock must not leave a negative count behind.
  if (lockCount_ > 0 && --lockCount_ == 0) setPixelPointer(lockedPixels_, nullptr);
}

uint8_t* BitmapCharacter::guardedPixels() {
  // Without a lock held this may fetch the pixels and still return null.
  if (format() != kBitmapPlatform && !getPixelPointer(lockedPixels_)) ensurePixels();
  return getPixelPointer(lockedPixels_);
}

void BitmapCharacter::ensurePixels() {
  bool missing;
  {
    // A background job may be storing the pixels right now.
    ScopedCriticalSection hold(lock_);
    missing = !holdsPixels() && pixelSource_;
  }
  if (missing) {
    // Called with the lock released, since the decode takes it itself.
    pixelSource_->fetch();
    if (!holdsPixels()) {
      {
        // The first fetch may have waited for a background job that produced nothing, or run short
        // of memory. With no job pending and room made in the cache, the second try decodes here.
        ScopedCriticalSection hold(lock_);
        while (decodeJobPending) (void)conditionWait(decodeDone_, lock_, kConditionWaitForever);
      }
      if (BitmapPixelCache* cache = pixelSource_->cache()) cache->makeRoom(pixelSource_->byteSize());
      pixelSource_->fetch();
    }
  }
  // The storage may have moved, so those who already hold a lock need the new address.
  if (!isProxy && lockCount_ > 0) setPixelPointer(lockedPixels_, pixels());
}

void BitmapCharacter::purgePixels(bool dropChain) {
  {
    ScopedCriticalSection hold(lock_);
    // A decode in progress is about to store into this character, so the purge is only noted and
    // replayDeferred() carries it out. Once one request asks to drop the chain, later ones cannot
    // take that back.
    if (decodingNow) {
      purgeDeferred = true;
      deferredPurgeDropsChain = deferredPurgeDropsChain || dropChain;
      return;
    }
  }
  if (texture) texture->pixelsChanged(textureOwner, 0);
  setPlatformImage(nullptr);
  palette_.clear();
  if (!isProxy && holdsPixels()) {
    // Done while the pixels are still there, so the cache does not go on listing an item whose
    // memory has gone.
    if (pixelSource_) pixelSource_->unregisterFromCache();
    setPixelPointer(lockedPixels_, nullptr);
    // Format, width and height survive the purge, so the size of a later fetch can still be worked
    // out.
    setGuarded32(rowBytes_, 0);
    freePixels();
  }
  if (dropChain) deleteChain();
}

bool BitmapCharacter::hasAlphaChannel(BitmapDecodeHost* host) {
  if (isProxy) return hasAlpha;
  // After a header-only decode the alpha flag may be provisional; decoding the pixels settles it.
  if (!holdsPixels() && alphaProvisional) ensureDecoded(host, nullptr, false);
  return hasAlpha;
}

void BitmapCharacter::markPurgeWhenUnshared() {
  for (BitmapCharacter* c = this; c; c = c->halfSize) c->purgeWhenUnshared = true;
}

void BitmapCharacter::setPixelSource(BitmapCacheItem* source) {
  // The character owns its source, so setting the same one again must not delete it.
  if (source == pixelSource_) return;
  delete pixelSource_;
  pixelSource_ = source;
}

void BitmapCharacter::setPlatformImage(BitmapPlatformImage* image) {
  if (image == platformImage_) return;
  // The new image is retained before the old one is released, so a release that drops the last
  // link to it cannot destroy it.
  if (image) image->retain();
  if (platformImage_) platformImage_->release();
  platformImage_ = image;
}

void BitmapCharacter::pixelsChanged(BitmapTextureOwner* renderer, int32_t arg) {
  {
    ScopedCriticalSection hold(lock_);
    if (decodingNow) {
      changeNoticeDeferred = true;
      return;
    }
  }
  if (texture) texture->pixelsChanged(renderer, arg);
  // A change made by another renderer, or by none, makes the old owner's link stale. Callers that
  // pass textureOwner itself keep the link.
  if (textureOwner != renderer) {
    if (textureOwner) textureOwner->forgetCharacter(this);
    textureOwner = nullptr;
  }
}

void BitmapCharacter::resetAsSurfaceProxy(BitmapSurfaceView* surface, int32_t width, int32_t height) {
  noMipChain = true;
  isProxy = true;
  deleteChain();
  parentLevel = nullptr;
  freePixels();
  palette_.clear();
  setGuarded32(width_, width);
  setGuarded32(height_, height);
  // A standing lock: lockPixels() and unlockPixels() do not count for a proxy, so the surface's
  // pointer stays set.
  lockCount_ = 1;
  drawUsers_ = 0;
  if (texture && textureOwner) texture->pixelsChanged(textureOwner, 0);
  releaseTexture();
  setPixelSource(nullptr);
  // These values stand when there is no surface: a 32-bit format with no memory behind it.
  int32_t format = kBitmapArgb32, rowBytes = 0;
  uint8_t* pixels = nullptr;
  if (surface) {
    hasAlpha = surface->alphaFormat();
    surface->describe(&format, &pixels, &rowBytes);
  } else {
    hasAlpha = false;
  }
  setFormat(format);
  if (width <= 0 || height <= 0) reader_ = PixelReaders::empty;
  setGuarded32(rowBytes_, rowBytes);
  // Not owned: the surface's memory, which freePixels never releases.
  setPixelPointer(pixels_, pixels);
  setPixelPointer(lockedPixels_, pixels);
}

void BitmapCharacter::replayDeferred() {
  // pixelsChanged() and purgePixels() take this same lock again, so it has to allow re-entry by
  // one thread. decodingNow must be down by now, or both would merely defer once more.
  ScopedCriticalSection hold(lock_);
  if (changeNoticeDeferred) {
    // Each flag is cleared before its action runs. The notice goes first, while the purge has not
    // yet taken the pixels or the smaller levels.
    changeNoticeDeferred = false;
    for (BitmapCharacter* c = this; c; c = c->halfSize) c->pixelsChanged(c->textureOwner, 0);
  }
  if (purgeDeferred) {
    purgeDeferred = false;
    const bool drop = deferredPurgeDropsChain;
    deferredPurgeDropsChain = false;
    purgePixels(drop);
  }
}

void BitmapCharacter::ensureDecoded(BitmapDecodeHost* host, JpegDecoder* sharedTables, bool headerOnly) {
  // A decode goes through describe(), which zeroes the lock count. A caller holding 2 locks gets 2
  // back at the end, along with the address of the new pixels.
  const int32_t locks = lockCount_, users = drawUsers_;
  bool waited = false;
  {
    ScopedCriticalSection hold(lock_);
    while (decodeJobPending) {
      waited = true;
      (void)conditionWait(decodeDone_, lock_, kConditionWaitForever);
    }
  }
  // After a wait the job's result is taken as it is, even if it left no pixels; ensurePixels()
  // makes its own second attempt.
  if (!waited) decodeNow(host, sharedTables, headerOnly);
  drawUsers_ = users;
  restoreLockCount(locks);
}

void BitmapCharacter::restoreLockCount(int32_t count) {
  lockCount_ = count;
  if (!isProxy && lockCount_ > 0) setPixelPointer(lockedPixels_, pixels());
}

void BitmapCharacter::decodeNow(BitmapDecodeHost* host, JpegDecoder* sharedTables, bool headerOnly) {
  if (host) host->beginDecodeSpan();
  BitmapDecodeRequest request(this, host, sharedTables);
  request.prepare(headerOnly);
  request.dispatch();
  request.finish();
  if (host) host->endDecodeSpan();
}

// --- the request -----------------------------------------------------------

void BitmapDecodeRequest::prepare(bool headerOnly) {
  BitmapCharacter& c = *character_;
  { ScopedCriticalSection hold(c.lock()); }  // waits out a purge or notice in progress
  headerOnly_ = headerOnly;
  if (!c.pixelSource()) {
    // Made even for a header-only request, so a later lock has something to fetch with.
    c.setPixelSource(new BitmapTagSource(host_ ? host_->pixelCache() : nullptr, character_, host_));
  } else if (!headerOnly) {
    c.pixelSource()->touch();
  }
  // The request stays inactive, so dispatch() does nothing while finish() still replays what was
  // deferred.
  if (c.isProxy || c.holdsPixels()) return;
  // Clears what an earlier description left behind, such as a palette or platform image, but keeps
  // the smaller levels.
  c.purgePixels(false);
  active_ = c.tagBody() != nullptr;
}

void BitmapDecodeRequest::dispatch() {
  if (!active_ || failed_) return;
  BitmapCharacter& c = *character_;
  BitmapTagOptions options;
  options.headerOnly = headerOnly_;
  options.swfVersion = host_ ? host_->swfVersion() : 0;
  options.sharedTables = sharedTables_;
  // Recorded before decoding, because isPurgeable() treats such pixels differently.
  if (c.tagCode() == kDefineBits && sharedTables_) c.usesSharedJpegTables = true;
  BitmapTagImage image = decodeBitmapTag(c.tagCode(), c.tagBody(), c.tagLength(), options);
  failed_ = image.failed;
  abortContent_ = image.abortContent;
  // A background job decodes off the player's thread: the pixels and the
  // description change hands under the character's lock.
  ScopedCriticalSection hold(c.lock());
  if (image.holdsPixels()) {
    // The decoded buffer becomes the pixels: one pointer store, no copy.
    if (image.argb.holdsPixels()) {
      c.adoptPixels(std::move(image.argb));
    } else if (image.lossless.holdsPixels()) {
      c.adoptPixels(std::move(image.lossless));
    } else {
      c.adoptPixels(std::move(image.indexed));
    }
    // Set after adoption, which writes its own idea of alpha; the tag's answer wins.
    c.hasAlpha = image.hasAlpha;
    return;
  }
  // A description only (or a header that did not read): size and alpha.
  if (image.width == 0 && image.height == 0) return;
  c.describe(image.format, int32_t(image.width), int32_t(image.height), nullptr, false, c.noMipChain);
  c.hasAlpha = image.hasAlpha;
  // describe() has just cleared this flag, so it can only be set afterwards.
  c.alphaProvisional = image.alphaProvisional;
}

void BitmapDecodeRequest::finish() {
  BitmapCharacter& c = *character_;
  // Comes first because a deferred purge may take the new pixels away again; the test below then
  // keeps the empty character out of the cache.
  c.replayDeferred();
  if (abortContent_ && host_) host_->abortContent();
  if (failed_ || (!c.isProxy && !c.holdsPixels())) return;
  if (c.pixelSource()) c.pixelSource()->registerWithCache();
}

}  // namespace qz
