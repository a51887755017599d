#pragma once
// The pixel container behind a script BitmapData and every Bitmap node. It
// owns one 32-bit surface (format 1 opaque or 2 premultiplied), locked for
// the core's whole life so its pixel pointer stays valid, counts its
// references, and turns every change into a dirty rectangle for the nodes
// that show it. A core made for a SWF bitmap symbol shares the symbol's
// decoded pixels instead until anything asks for writable pixels (row(),
// surface()): it then copies them into a surface of its own. Player thread
// only.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/bitmap/BitmapSurface.h"

namespace qz {
class GC;
}

namespace qz::bitmap {

class BitmapDataCore;

/// What the memory-profiler hook hears of a core.
enum class BitmapMemoryEvent { Updated, Destroyed };
/// Told of every memory update of a core (with the bytes its pixels hold)
/// and of its destruction (0 bytes). Installed by a sampler; null: none.
using BitmapMemoryHook = void (*)(const BitmapDataCore* core, BitmapMemoryEvent event, int64_t bytes);
void setBitmapMemoryHook(BitmapMemoryHook hook);

/// A node (or anything else) that shows a core's pixels.
class BitmapDataUser {
 public:
  /// `rect` changed and must be redrawn on the next frame. Not called while
  /// the core is locked by BitmapData.lock().
  virtual void bitmapDataChanged(const SRECT& rect) = 0;

 protected:
  ~BitmapDataUser() = default;
};

/// Decoded pixels a core can share until it is written: premultiplied words
/// (opaque ones with alpha 0xFF), rows of `width`, kept alive by `owner`.
struct SharedPixels {
  std::shared_ptr<const void> owner;
  const uint32_t* words = nullptr;
  int32_t width = 0, height = 0;
  bool hasAlpha = false;
};

/// The content's bitmap size rule by SWF version: up to 9 each side at most
/// 2880; 10 to 12 each side below 8192 and below 2^24 pixels; from 13 each
/// side below 107374183 and below 2^29 pixels, else the version-10 rule.
bool bitmapSizeAllowed(int32_t swfVersion, int32_t width, int32_t height);

class BitmapDataCore {
 public:
  /// A core of width x height filled with the straight colour `fill`; one
  /// reference. Without pixels (hasPixels false) when the size is not
  /// positive, refused by the rule, or cannot be held.
  static BitmapDataCore* createBlank(int32_t width, int32_t height, bool transparent, uint32_t fill,
                                     int32_t swfVersion);
  /// A copy of `other`'s size, format and pixels (sharing them while
  /// `other` still shares a symbol's); one reference.
  static BitmapDataCore* clone(const BitmapDataCore& other);
  /// A core sharing `pixels` until it is written; one reference. Without
  /// pixels when `pixels` holds none.
  static BitmapDataCore* createShared(SharedPixels pixels);

  BitmapDataCore(const BitmapDataCore&) = delete;
  BitmapDataCore& operator=(const BitmapDataCore&) = delete;

  /// One more reference; a non-null user is notified of changes from now on.
  void addUser(BitmapDataUser* user);
  /// Drops a reference (and the user); the last one destroys the core.
  void removeUser(BitmapDataUser* user);
  int32_t refCount() const { return refCount_; }
  /// Whether a user (a node showing the pixels) hears of changes.
  bool isShown() const { return !users_.empty(); }

  bool hasPixels() const { return surface_ != nullptr || sharesPixels(); }
  int32_t width() const { return surface_ ? surface_->width() : shared_.width; }
  int32_t height() const { return surface_ ? surface_->height() : shared_.height; }
  /// 2 premultiplied, 1 opaque, 0 without pixels.
  int32_t format() const {
    if (surface_) return surface_->format();
    return sharesPixels() ? (shared_.hasAlpha ? kFormatPremultiplied : kFormatOpaque) : 0;
  }
  bool transparent() const { return format() == kFormatPremultiplied; }
  /// The surface, made from the shared pixels first when they still are.
  BitmapSurface* surface() const {
    ensureOwnPixels();
    return surface_.get();
  }

  /// Whether the core still shares a symbol's pixels.
  bool sharesPixels() const { return shared_.words != nullptr; }
  /// Gives the core pixels of its own when it shares a symbol's (a copy).
  /// False when the copy could not be made; the core then keeps sharing.
  bool ensureOwnPixels() const;

  /// Row `y` of the pixels (valid while hasPixels), writable: shared pixels
  /// are copied first.
  uint32_t* row(int32_t y) const {
    if (sharesPixels() && !ensureOwnPixels()) return const_cast<uint32_t*>(sharedRow(y));
    return pixels_.getWords() + int64_t(y) * stride_.get();
  }
  /// Row `y` for reading: shared pixels are read where they are.
  const uint32_t* readRow(int32_t y) const {
    return sharesPixels() ? sharedRow(y) : pixels_.getWords() + int64_t(y) * stride_.get();
  }
  int32_t stridePixels() const { return sharesPixels() ? shared_.width : stride_.get(); }
  /// What keeps the shared pixels alive (null with pixels of its own): a
  /// reader of readRow() that outlives a later copy holds it.
  const std::shared_ptr<const void>& sharedPixelsOwner() const { return shared_.owner; }

  /// Straight ARGB at (x, y); 0 outside or without pixels.
  uint32_t getPixel32(int32_t x, int32_t y) const;
  /// Sets the pixel from straight ARGB; outside is ignored.
  void setPixel32(int32_t x, int32_t y, uint32_t argb);
  /// Sets the colour and keeps the stored alpha.
  void setPixel(int32_t x, int32_t y, uint32_t rgb);

  /// BitmapData.lock(): changes stop reaching the users until unlockUpdates.
  void lockUpdates() { locked_ = true; }
  /// BitmapData.unlock(changeRect): users redraw `rect` (null: everything).
  void unlockUpdates(const SRECT* rect);
  bool updatesLocked() const { return locked_; }

  /// Reports `rect` changed: derived copies become stale; unless locked,
  /// the users are told.
  void markDirty(const SRECT& rect);
  /// Bumped by every markDirty: derived copies compare against it.
  uint32_t generation() const { return generation_; }

  /// Frees the pixels (BitmapData.dispose); the core stays, without pixels.
  void dispose();

  /// While a script BitmapData owns the core, `gc` (its collector) counts
  /// the pixels of the core's own as external memory, so that dropped large
  /// bitmaps press for collection; null when no script object owns it any
  /// more, which returns what was counted.
  void setMemoryAccount(GC* gc);
  /// Brings the count reported to the collector in line with the pixels
  /// held now; called on every change of the core's own surface.
  void updateMemoryAccount() const;
  /// The bytes reported to the collector now.
  int64_t accountedBytes() const { return accountedBytes_; }

  /// A copy of the pixels resampled to width x height (nearest texel, at
  /// the scale (width + 1) / this width and (height + 1) / this height),
  /// kept until the pixels change (then drawn again in place) or another
  /// size is asked for; counted with the core's memory. Null without pixels
  /// or when no copy can be made. Valid until the next call or a dispose.
  const BitmapDataCore* scaledCopy(int32_t width, int32_t height) const;

 private:
  BitmapDataCore() = default;
  ~BitmapDataCore();
  void adopt(std::unique_ptr<BitmapSurface> surface) const;
  const uint32_t* sharedRow(int32_t y) const { return shared_.words + int64_t(y) * shared_.width; }

  struct WordPtr {
    GuardedPtr p;
    uint32_t* getWords() const { return reinterpret_cast<uint32_t*>(p.get()); }
  };
  // Mutable: a shared core takes its own pixels on first write access.
  mutable std::unique_ptr<BitmapSurface> surface_;  ///< Owned; locked whole while held.
  mutable WordPtr pixels_;                          ///< First pixel of the top row.
  mutable Guarded32 stride_;                        ///< Row step in pixels.
  mutable SharedPixels shared_;                     ///< A symbol's pixels, until written.
  bool locked_ = false;
  int32_t refCount_ = 1;
  mutable uint32_t generation_ = 0;
  mutable BitmapDataCore* scaledCopy_ = nullptr;  ///< Owned (one reference); see scaledCopy.
  mutable bool scaledCopyValid_ = false;          ///< Cleared by every markDirty.
  GC* accountMemory_ = nullptr;              ///< The owning script object's collector, while there is one.
  mutable int64_t accountedBytes_ = 0;       ///< Reported to accountMemory_.
  std::vector<BitmapDataUser*> users_;  ///< Not owned.
};

/// The decoded pixels of a SWF bitmap symbol as the script side finds it
/// (a ScriptCharacter of kind 1): installed by the display list, which owns
/// the symbols. Empty when there is none or it holds no pixels.
using SymbolPixelsResolver = SharedPixels (*)(const void* scriptCharacter);
void setSymbolPixelsResolver(SymbolPixelsResolver resolver);
SharedPixels symbolPixelsOf(const void* scriptCharacter);

/// Drops the reference a CoreRef holds.
struct CoreRelease {
  void operator()(BitmapDataCore* c) const {
    if (c) c->removeUser(nullptr);
  }
};
using CoreRef = std::unique_ptr<BitmapDataCore, CoreRelease>;

}  // namespace qz::bitmap
