#pragma once
// The pixel store of every bitmap the player draws: SWF bitmap definitions,
// loaded images, bitmap-data sources, video frames and the half-size levels
// renderers draw scaled-down bitmaps from. Pixels are produced lazily from
// the character's tag, can be purged by the render cache and produced
// again, and are read under a lock count.

#include <cstdint>
#include <vector>

#include "image/ImageBuffers.h"
#include "memory/base/ScreenRecord.h"
#include "memory/base/ConditionVariable.h"
#include "memory/heap/Locks.h"

namespace qz {

class BitmapCharacter;
class JpegDecoder;
struct SharedByteBuffer;

/// Pixel format codes.
enum BitmapFormat : int32_t {
  kBitmapIndexed1 = 0,
  kBitmapIndexed2 = 1,
  kBitmapIndexed4 = 2,
  kBitmapIndexed8 = 3,
  kBitmapRgb555 = 4,
  kBitmapArgb32 = 5,     ///< Premultiplied, bytes B, G, R, A in memory.
  kBitmapPlatform = 6,   ///< Pixels live in an attached platform image.
};

/// One pixel as readers and samplers deliver it: 0-255 in each channel,
/// premultiplied as stored.
struct WidePixel {
  uint16_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const WidePixel&) const = default;
};

/// 5-bit channel to 8 bits: 0 stays 0, otherwise 8v + 7.
extern const uint8_t kExpand5[32];

/// The renderer format code a pixel format is uploaded as.
int32_t rendererFormatCode(int32_t format);

/// Bits per pixel of a pixel format code: 1, 2, 4, 8, 16, 32, 32 for codes
/// 0 to 6; 0 for every other code, negative ones included.
int32_t bitsPerPixel(int32_t format);

/// A platform image (decoded video frame, platform texture) a character of
/// format 6 stands for. Counted by the character.
class BitmapPlatformImage {
 public:
  virtual void retain() = 0;
  virtual void release() = 0;
  virtual WidePixel readPixel(int32_t x, int32_t y) = 0;
  virtual void size(int32_t* width, int32_t* height) = 0;

 protected:
  ~BitmapPlatformImage() = default;
};

class BitmapTextureOwner;
class BitmapDecodeHost;
class BitmapSurfaceView;

/// A renderer's texture made for one character.
class BitmapTexture {
 public:
  /// The character's pixels changed (`arg` is the renderer's).
  virtual void pixelsChanged(BitmapTextureOwner* owner, int32_t arg) = 0;
  /// The character lets go of the texture.
  virtual void release() = 0;
  /// Write access to a surface proxy's pixels through the texture.
  virtual BitmapCharacter* lockForWriting(BitmapCharacter* proxy) = 0;
  /// Whether the texture holds the current pixels for `renderer`.
  virtual bool isCurrentFor(BitmapTextureOwner*) { return false; }
  virtual bool draw(BitmapTextureOwner*, void* /*drawArg*/, void* /*drawArg2*/) { return false; }
  virtual bool allocateStorage(BitmapTextureOwner*, int32_t /*width*/, int32_t /*height*/, int32_t /*formatCode*/) {
    return false;
  }
  /// Receives pixels of the renderer format `formatCode` (palette entries for the indexed ones).
  virtual bool upload(BitmapTextureOwner*, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                      const uint8_t* /*pixels*/, int32_t /*rowBytes*/, int32_t /*formatCode*/,
                      const uint32_t* /*palette*/) {
    return false;
  }
  /// Whether a change record can be applied in place (else a full refresh).
  virtual bool takesChange(const void* /*change*/) { return false; }
  virtual void updateInPlace(BitmapTextureOwner*, const void* /*change*/) {}
  virtual void refresh(BitmapTextureOwner*) {}

 protected:
  ~BitmapTexture() = default;
};

/// The renderer that made a character's texture and keeps track of it.
class BitmapTextureOwner {
 public:
  /// The character is going away or changed hands; drop any reference to it.
  virtual void forgetCharacter(BitmapCharacter* character) = 0;
  /// The character now has a texture of this renderer.
  virtual void registerCharacter(BitmapCharacter*) {}
  virtual BitmapTexture* createTexture(BitmapCharacter*) { return nullptr; }
  /// The renderer's flags for a renderer format code.
  virtual uint32_t formatFlags(int32_t /*formatCode*/) { return 0; }
  /// The player whose cache holds the levels this renderer makes.
  virtual BitmapDecodeHost* decodeHost() { return nullptr; }

 protected:
  ~BitmapTextureOwner() = default;
};

class BitmapPixelCache;

/// An entry of the render cache: something whose memory the cache can take
/// back (purge) and have produced again (fetch). The cache owns the links.
class BitmapCacheItem {
 public:
  enum Kind : int32_t { kTagSource = 1, kMipLevelSource = 2 };
  explicit BitmapCacheItem(BitmapPixelCache* cache) : cache_(cache) {}
  virtual ~BitmapCacheItem();
  BitmapCacheItem(const BitmapCacheItem&) = delete;
  BitmapCacheItem& operator=(const BitmapCacheItem&) = delete;

  virtual int32_t kind() const = 0;
  virtual uint64_t byteSize() const = 0;
  virtual bool isPurgeable() const = 0;
  virtual void purge() = 0;
  virtual void fetch() = 0;
  /// Accounts the item in the cache (once) / takes it out.
  void registerWithCache();
  void unregisterFromCache();
  /// Tells the cache the item was used now.
  void touch();
  BitmapPixelCache* cache() const { return cache_; }
  bool registered() const { return registered_; }

  // For the cache's own list.
  BitmapCacheItem* cachePrev = nullptr;
  BitmapCacheItem* cacheNext = nullptr;
  uint32_t lastUsedFrame = 0;

 private:
  BitmapPixelCache* cache_;  ///< Not owned; may be null (nothing accounted).
  bool registered_ = false;
};

/// The render cache as the image layer uses it (the renderer's cache
/// implements it).
class BitmapPixelCache {
 public:
  virtual void add(BitmapCacheItem* item) = 0;
  virtual void remove(BitmapCacheItem* item) = 0;
  virtual void touch(BitmapCacheItem* item) = 0;
  /// Purges least recently used purgeable items until `bytes` were freed.
  virtual void makeRoom(uint64_t bytes) = 0;

 protected:
  ~BitmapPixelCache() = default;
};

/// What decoding asks of the player.
class BitmapDecodeHost {
 public:
  /// The render cache pixels are accounted in; null for none.
  virtual BitmapPixelCache* pixelCache() = 0;
  /// The running content's SWF version (PNG gamma handling).
  virtual int32_t swfVersion() = 0;
  /// A bitmap tag is corrupt beyond one image: stop the content.
  virtual void abortContent() = 0;
  /// The ".rend.buildbits" span around one decode.
  virtual void beginDecodeSpan() {}
  virtual void endDecodeSpan() {}
  /// Processors of the device.
  virtual int cpuCount() { return 2; }

 protected:
  ~BitmapDecodeHost() = default;
};

/// Shares one character between its definition and bitmap-data objects.
struct BitmapCharacterRef {
  BitmapCharacter* character = nullptr;
  int32_t count = 0;
  /// One holder less. From 2 on a purge-when-unshared character its pixels
  /// go; from 1 the handle is freed and, unless `keepCharacter`, the
  /// character deleted.
  static void release(BitmapCharacterRef* ref, bool keepCharacter);
};

/// Reproduces a character's pixels from its tag (kind 1).
class BitmapTagSource final : public BitmapCacheItem {
 public:
  BitmapTagSource(BitmapPixelCache* cache, BitmapCharacter* character, BitmapDecodeHost* host)
      : BitmapCacheItem(cache), character_(character), host_(host) {}
  int32_t kind() const override { return kTagSource; }
  uint64_t byteSize() const override;
  bool isPurgeable() const override;
  void purge() override;
  void fetch() override;

 private:
  BitmapCharacter* character_;
  BitmapDecodeHost* host_;
  bool inFetch_ = false;
};

class BitmapCharacter {
 public:
  using PixelReader = WidePixel (*)(BitmapCharacter&, int32_t x, int32_t y);

  BitmapCharacter();
  /// A character of a SWF bitmap tag: keeps a counted reference to the
  /// movie's data (may be null) and the tag `tagCode` whose body (from the
  /// character id on) is [body, body + length) inside it.
  BitmapCharacter(SharedByteBuffer* movieData, uint16_t tagCode, const uint8_t* body, uint32_t length);
  virtual ~BitmapCharacter();
  BitmapCharacter(const BitmapCharacter&) = delete;
  BitmapCharacter& operator=(const BitmapCharacter&) = delete;

  /// Clears pixels, description, flags, links, texture and tag; with
  /// `dropRef` also the ref handle.
  void reset(bool dropRef);

  // Format and allocation.
  void setFormat(int32_t format);
  static int32_t rowBytes(int32_t format, int32_t width);
  /// Describes the character and allocates zeroed pixels when 1 <= bytes <=
  /// 2^31 - 1 (format 6 allocates nothing and answers true). `palette`
  /// (formats 0-3) may be null. Answers whether pixels exist.
  bool allocatePixels(int32_t format, int32_t width, int32_t height, const PaletteBlock* palette, bool alignRows32,
                      bool noMipChain);
  /// allocatePixels' description alone: drops any pixels and describes,
  /// allocating nothing (header-only decodes).
  void describe(int32_t format, int32_t width, int32_t height, const PaletteBlock* palette, bool alignRows32,
                bool noMipChain);
  /// allocatePixels at the allocation size, then the visible size.
  bool allocatePaddedPixels(int32_t format, int32_t width, int32_t height, int32_t allocWidth, int32_t allocHeight,
                            const PaletteBlock* palette, bool alignRows32, bool noMipChain);
  /// Take a decoder's pixels (32-bit, lossless rows, 8-bit palette rows),
  /// without copying where the rows already match; describe the character
  /// as allocatePixels does. False when the buffer holds no pixels.
  bool adoptPixels(ArgbImage&& image);
  bool adoptPixels(BitmapBuffer&& buffer);
  bool adoptPixels(PaletteImage&& image);

  // The lock protocol.
  BitmapCharacter* lockPixels(bool forWriting);
  void unlockPixels();
  /// The pixel pointer for a lock holder (null when not locked or none).
  uint8_t* guardedPixels();
  void ensurePixels();
  void purgePixels(bool dropChain);
  uint64_t byteSize() const { return uint64_t(uint32_t(rowBytes())) * uint32_t(height()); }
  void addDrawUser() { ++drawUsers_; }
  void removeDrawUser() { --drawUsers_; }
  bool hasAlphaChannel(BitmapDecodeHost* host);
  void markPurgeWhenUnshared();

  // Decoding from the tag.
  /// Decodes the tag on this thread unless a background job is at it, in
  /// which case it waits for the job. `sharedTables` is the movie's JPEG
  /// tables decoder (DefineBits), or null.
  void ensureDecoded(BitmapDecodeHost* host, JpegDecoder* sharedTables, bool headerOnly);
  void decodeNow(BitmapDecodeHost* host, JpegDecoder* sharedTables, bool headerOnly);

  // Reading.
  /// Clamped to the image; the caller holds a lock.
  WidePixel readPixel(int32_t x, int32_t y) { return reader_(*this, x, y); }

  // The description (guarded fields).
  int32_t format() const;
  int32_t width() const;
  int32_t height() const;
  int32_t rowBytes() const;
  uint8_t* pixels() const;
  /// The first byte of `rect` in the locked pixels: ymin rows down and xmin
  /// pixels across, whole bytes only (the sub-byte formats address the row's
  /// start). `stride` receives the row stride when given. Null when no
  /// pixels are held; the caller holds a lock.
  uint8_t* rectPixels(const SRECT& rect, int32_t* stride = nullptr);
  bool holdsPixels() const { return pixels() != nullptr; }
  const PaletteBlock* palette() const { return palette_.empty() ? nullptr : palette_.data(); }
  int32_t lockCount() const { return lockCount_; }
  /// Puts back a caller's lock count after a step that re-described the
  /// character (a decode or a level build), with the pointer it implies.
  void restoreLockCount(int32_t count);
  int32_t drawUsers() const { return drawUsers_; }

  // Flags and links.
  bool hasAlpha = false;
  bool isProxy = false;
  bool purgeWhenUnshared = false;
  bool alphaProvisional = false;
  bool noMipChain = false;
  bool usesSharedJpegTables = false;
  bool dynamicContent = false;
  bool transparentBorder = false;
  bool borderAnalysed = false;
  BitmapTexture* texture = nullptr;
  BitmapTextureOwner* textureOwner = nullptr;
  BitmapCharacterRef* ref = nullptr;
  BitmapCharacter* parentLevel = nullptr;
  BitmapCharacter* halfSize = nullptr;  ///< Owned.
  uint32_t lastUsedFrame = 0;
  int32_t frameInfo[4] = {};
  int32_t frameScale[2] = {1, 1};

  BitmapCacheItem* pixelSource() const { return pixelSource_; }
  /// Takes ownership of `source` (replacing any other).
  void setPixelSource(BitmapCacheItem* source);
  BitmapPlatformImage* platformImage() const { return platformImage_; }
  void setPlatformImage(BitmapPlatformImage* image);
  uint16_t tagCode() const { return tagCode_; }
  const uint8_t* tagBody() const { return tagBody_; }
  uint32_t tagLength() const { return tagLength_; }

  // The decode flags, under lock().
  UnwindableLock& lock() { return lock_; }
  ConditionVariable& decodeDone() { return decodeDone_; }
  bool decodeJobPending = false;
  bool decodingNow = false;
  bool purgeDeferred = false;
  bool deferredPurgeDropsChain = false;
  bool changeNoticeDeferred = false;

  /// Describes `surface`'s pixels (or an empty 32-bit picture without one)
  /// with the lock count pinned at 1; no texture, levels or source.
  void resetAsSurfaceProxy(BitmapSurfaceView* surface, int32_t width, int32_t height);

  /// Tells the texture of a change; hands a foreign renderer's claim back.
  /// Recorded only while a decode writes the pixels.
  void pixelsChanged(BitmapTextureOwner* renderer, int32_t arg);
  /// Replays what was recorded while a decode wrote the pixels.
  void replayDeferred();

 private:
  template <class T>
  struct Guarded {
    T value{};
    T guard{};
  };
  void setGuarded32(Guarded<int32_t>& field, int32_t v);
  int32_t getGuarded32(const Guarded<int32_t>& field) const;
  void setPixelPointer(Guarded<uintptr_t>& field, uint8_t* p);
  uint8_t* getPixelPointer(const Guarded<uintptr_t>& field) const;
  void freePixels();
  void releaseTexture();
  void deleteChain();

  friend struct PixelReaders;

  Guarded<uintptr_t> pixels_;
  Guarded<uintptr_t> lockedPixels_;
  Guarded<int32_t> format_;
  Guarded<int32_t> width_;
  Guarded<int32_t> height_;
  Guarded<int32_t> rowBytes_;
  int32_t lockCount_ = 0;
  int32_t drawUsers_ = 0;
  std::vector<uint8_t> bytes_;       ///< The pixel store (bytes), or
  std::vector<uint32_t> words_;      ///< adopted 32-bit pixels.
  std::vector<PaletteBlock> palette_;  ///< One block for formats 0-3, else empty.
  BitmapCacheItem* pixelSource_ = nullptr;  ///< Owned.
  BitmapPlatformImage* platformImage_ = nullptr;  ///< Counted.
  SharedByteBuffer* tagBuffer_ = nullptr;  ///< Counted.
  const uint8_t* tagBody_ = nullptr;
  uint32_t tagLength_ = 0;
  uint16_t tagCode_ = 0;
  PixelReader reader_;
  PlatformMutex lock_;
  ConditionVariable decodeDone_;
};

}  // namespace qz
