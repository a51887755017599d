#pragma once
// The player's one reusable scratch surface: renderers borrow it for
// off-screen work instead of making a surface per use. At most one borrower
// at a time.

#include <cstdint>

namespace qz {

/// A scratch bitmap surface with its graphics context, made by the display
/// context. Size and format are kept with cookie-guarded copies: the slot
/// checks them before it trusts a kept surface.
class ScratchSurface {
 public:
  ScratchSurface(const void* renderer, int32_t width, int32_t height, int32_t format);
  virtual ~ScratchSurface() = default;

  const void* renderer() const { return renderer_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t format() const { return format_; }
  /// Ends the process when a field and its guarded copy disagree.
  void checkGuards() const;

  void* graphicsContext = nullptr;  ///< Made with the surface; owned by it.

 protected:
  /// For tests of the guard: changes the width without its copy.
  void corruptWidthForTest(int32_t width) { width_ = width; }

 private:
  const void* renderer_;  ///< Not owned.
  int32_t width_, height_, format_;
  uint32_t widthGuard_, heightGuard_, formatGuard_;  ///< Each field XOR guardCookie().
};

/// Makes, clears and frees scratch surfaces (the display context: a bitmap
/// surface with flags 258, locked for pixel access, in a graphics context).
class ScratchSurfaceFactory {
 public:
  /// Null when none can be made.
  virtual ScratchSurface* createScratchSurface(const void* renderer, int32_t width, int32_t height,
                                               int32_t format) = 0;
  virtual void clearScratchSurface(ScratchSurface* surface) = 0;
  virtual void destroyScratchSurface(ScratchSurface* surface) = 0;

 protected:
  ~ScratchSurfaceFactory() = default;
};

/// The player's slot. Player's thread only.
class ScratchSurfaceSlot {
 public:
  /// `factory` is not owned and must outlive the slot.
  explicit ScratchSurfaceSlot(ScratchSurfaceFactory* factory) : factory_(factory) {}
  ~ScratchSurfaceSlot();
  ScratchSurfaceSlot(const ScratchSurfaceSlot&) = delete;
  ScratchSurfaceSlot& operator=(const ScratchSurfaceSlot&) = delete;

  /// Null while the surface is borrowed. A kept surface of the same
  /// renderer and format, at least `width` × `height`, is cleared and
  /// lent again; any other kept surface is freed and a new one made.
  ScratchSurface* acquire(const void* renderer, int32_t width, int32_t height, int32_t format);
  /// Ends the borrowing; the surface stays for the next acquire.
  void release() { inUse_ = false; }

  bool inUse() const { return inUse_; }
  ScratchSurface* kept() const { return surface_; }

 private:
  ScratchSurfaceFactory* factory_;     ///< Not owned.
  ScratchSurface* surface_ = nullptr;  ///< Owned through the factory.
  bool inUse_ = false;
};

}  // namespace qz
