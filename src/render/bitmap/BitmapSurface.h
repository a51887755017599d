#pragma once
// The one pixel-buffer type: bitmap data, filter results and screen back
// buffers are all BitmapSurfaces. The base keeps the geometry, the pixel
// window and the lock protocol; kinds decide where pixels live and what the
// first lock and the last unlock do. Size, format, pointer and stride are
// stored twice (once XOR-ed with the process cookie) and checked on every
// read: a mismatch ends the process.

#include <cstdint>
#include <memory>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {
class SpinLock;
class CpuBitmapSurface;
}  // namespace qz

namespace qz::bitmap {

/// Surface format codes.
enum SurfaceFormat : int32_t { kFormat16 = 0, kFormatOpaque = 1, kFormatPremultiplied = 2 };

/// Bits per pixel of a format code: 16, 32, 32, else 0.
int32_t bitsPerPixel(int32_t format);

/// The process's pixel spin lock: lock counts, lock rectangles and the
/// lock and flush hooks of every surface run under it.
SpinLock& pixelSpinLock();

/// Something a creator hangs on a surface; deleted with the surface.
class SurfaceAttachment {
 public:
  virtual ~SurfaceAttachment() = default;
};

/// A 32-bit value stored with its cookie-guarded twin.
class Guarded32 {
 public:
  void set(int32_t v);
  int32_t get() const;

 private:
  int32_t value_ = 0;
  int64_t guard_ = 0;
};

/// A pointer stored with its cookie-guarded twin.
class GuardedPtr {
 public:
  void set(uint8_t* p);
  uint8_t* get() const;

 private:
  uintptr_t value_ = 0;
  uintptr_t guard_ = 0;
};

class BitmapSurface {
 public:
  BitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags);
  virtual ~BitmapSurface();
  BitmapSurface(const BitmapSurface&) = delete;
  BitmapSurface& operator=(const BitmapSurface&) = delete;

  int32_t serial() const { return serial_; }
  int32_t width() const { return width_.get(); }
  int32_t height() const { return height_.get(); }
  int32_t format() const { return format_.get(); }
  uint32_t flags() const { return flags_; }

  /// Bytes counted for memory accounting.
  virtual int64_t byteSize() const { return int64_t(height()) * stride(); }
  virtual bool hasPixels() const = 0;
  virtual bool isBottomUp() const { return false; }
  /// The rasteriser's surface over the same pixels, when they are plain
  /// memory it can draw into in place; else null.
  virtual CpuBitmapSurface* cpuSurface() { return nullptr; }

  /// Locks `rect` (clamped to the surface; null for all of it). Only the
  /// outermost lock sets the rectangle and runs the lock hook. False, with
  /// nothing owed, for an empty rectangle or a failing hook.
  [[nodiscard]] bool lock(const SRECT* rect);
  /// Ends one lock; the last runs the flush. `discard`: the caller only read.
  void unlock(bool discard);
  /// Pixel (0, 0) while locked, else null.
  uint8_t* pixels() const;
  int32_t stride() const { return stride_.get(); }
  uint8_t* pixelEnd() const { return pixelEnd_.get(); }
  SRECT lockRect() const { return lockRect_; }
  int32_t lockCount() const { return lockCount_; }

  /// Row `y` of a locked 32-bit surface.
  uint32_t* row32(int32_t y) const { return reinterpret_cast<uint32_t*>(pixels() + int64_t(y) * stride()); }

  /// Zeroes `rect` (null: everything) clipped to the surface.
  void clearRect(const SRECT* rect);
  /// Fills `rect` (null: everything) clipped to the surface with the stored
  /// word `word` (32-bit formats only). False when nothing could be locked.
  bool fillRect(const SRECT* rect, uint32_t word);
  /// Moves every pixel by (dx, dy) in place; the area nothing moves into
  /// keeps its pixels. Nothing when |dx| >= width or |dy| >= height.
  void scrollPixels(int32_t dx, int32_t dy);

  void setAttachment(std::unique_ptr<SurfaceAttachment> a) { attachment_ = std::move(a); }
  SurfaceAttachment* attachment() const { return attachment_.get(); }

 protected:
  /// First lock, under the spin lock: make the lock rectangle addressable.
  virtual bool lockHook() { return pixelPtr_.get() != nullptr; }
  /// Last unlock, under the spin lock.
  virtual void flush(bool /*discard*/) {}
  void setPixelWindow(uint8_t* pixels, int32_t stride, uint8_t* end);
  uint8_t* rawPixels() const { return pixelPtr_.get(); }

 private:
  int32_t serial_;
  Guarded32 height_;
  Guarded32 width_;
  Guarded32 format_;
  uint32_t flags_;
  GuardedPtr pixelPtr_;
  Guarded32 stride_;
  GuardedPtr pixelEnd_;
  SRECT lockRect_{0, 0, 0, 0};
  int32_t lockCount_ = 0;
  std::unique_ptr<SurfaceAttachment> attachment_;
};

/// Pixels in plain memory the surface owns; formats 1 and 2, stride width x 4.
/// The pixel pointer stays set for the surface's life.
class MemoryBitmapSurface final : public BitmapSurface {
 public:
  /// Null for a size or format that cannot be held.
  static std::unique_ptr<MemoryBitmapSurface> create(int32_t width, int32_t height, int32_t format,
                                                     uint32_t flags = 0);
  ~MemoryBitmapSurface() override;
  bool hasPixels() const override { return rawPixels() != nullptr; }
  CpuBitmapSurface* cpuSurface() override { return store_.get(); }

 private:
  MemoryBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags);
  std::unique_ptr<CpuBitmapSurface> store_;
};

/// The pixels of a rectangle of another surface, which stays locked for the
/// view's life.
class SurfaceView final : public BitmapSurface {
 public:
  /// `rect` in the parent's coordinates, cut to the parent; null for all of it.
  SurfaceView(BitmapSurface* parent, const SRECT* rect);
  ~SurfaceView() override;
  bool hasPixels() const override { return parent_->hasPixels(); }
  SRECT viewRect() const { return rect_; }

 protected:
  bool lockHook() override;

 private:
  SurfaceView(BitmapSurface* parent, const SRECT& clipped);
  BitmapSurface* parent_;
  SRECT rect_;
  bool parentLocked_ = false;
};

/// `a` intersected with `b`; {0,0,0,0}-style empty results keep xmin >= xmax.
SRECT intersectRect(const SRECT& a, const SRECT& b);
inline bool rectEmpty(const SRECT& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

}  // namespace qz::bitmap
