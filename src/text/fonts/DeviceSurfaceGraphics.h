#pragma once
// A graphics context over a bitmap surface's pixels for device text: the
// platform's drawing context with the surface's geometry, clipped to a
// rectangle of the surface (y axis flipped: the context's y runs up from the
// bottom row). The context's state is saved at creation and restored when it
// goes.

#include <cstdint>
#include <memory>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {

struct CGContext;
namespace bitmap {
class BitmapSurface;
}

class SurfaceGraphicsContext {
 public:
  /// A context over `surface`, clipped to `clip` (surface pixels; null: the
  /// whole surface). Null for a null surface. The context draws only while
  /// the surface is locked and holds 32-bit pixels; otherwise `context()` is null.
  static std::unique_ptr<SurfaceGraphicsContext> create(bitmap::BitmapSurface* surface, const SRECT* clip = nullptr);
  ~SurfaceGraphicsContext();
  SurfaceGraphicsContext(const SurfaceGraphicsContext&) = delete;
  SurfaceGraphicsContext& operator=(const SurfaceGraphicsContext&) = delete;

  CGContext* context() const { return context_; }
  bitmap::BitmapSurface* surface() const { return surface_; }
  const SRECT& clip() const { return clip_; }
  /// Where the surface lies in what its coordinates are given in: a window's
  /// rectangle origin in its parent, else 0.
  int32_t originX() const { return originX_; }
  int32_t originY() const { return originY_; }
  int32_t height() const { return height_; }

 private:
  SurfaceGraphicsContext() = default;
  bitmap::BitmapSurface* surface_ = nullptr;  ///< Not owned.
  CGContext* context_ = nullptr;              ///< Owned.
  SRECT clip_{0, 0, 0, 0};
  int32_t originX_ = 0, originY_ = 0, height_ = 0;
};

}  // namespace qz
