/*
 * Pairs a CPU bitmap with a render context aimed at it in one object, so a single delete frees
 * both. Clearing and destroying downcast without a check, so they take only surfaces that the
 * create call here returned.
 */
#include "display/render/ScratchSurfaces.h"

#include <memory>

#include "render/driver/DisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

namespace qz {
namespace {

// A CPU surface for any renderer, offscreen (0x100 | 0x2).
constexpr uint32_t kScratchSurfaceFlags = 258;

struct DisplayScratchSurface final : ScratchSurface {
  // The base is initialised before `pixels`, so the size is read while `made` still owns the
  // bitmap.
  DisplayScratchSurface(const void* renderer, std::unique_ptr<CpuBitmapSurface> made, int32_t format)
      : ScratchSurface(renderer, made->width(), made->height(), format), pixels(std::move(made)) {
    render.setTarget(pixels.get(), nullptr, 1);
    graphicsContext = &render;
  }
  std::unique_ptr<CpuBitmapSurface> pixels;
  RenderContext render;  ///< Aimed at `pixels`; goes first.
};

}  // namespace

ScratchSurface* DisplayScratchSurfaces::createScratchSurface(const void* renderer, int32_t width, int32_t height,
                                                             int32_t format) {
  if (!context_ || width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<CpuBitmapSurface> made = context_->createBitmapSurface(width, height, format, kScratchSurfaceFlags);
  // On failure `made` still owns the bitmap, so returning here frees it.
  if (!made || !made->ensurePixels()) return nullptr;
  auto* surface = new DisplayScratchSurface(renderer, std::move(made), format);
  clearScratchSurface(surface);
  return surface;
}

void DisplayScratchSurfaces::clearScratchSurface(ScratchSurface* surface) {
  // A null surface stays null through the cast and is skipped.
  if (auto* s = static_cast<DisplayScratchSurface*>(surface)) s->pixels->fill(0);
}

void DisplayScratchSurfaces::destroyScratchSurface(ScratchSurface* surface) {
  // Deleting as the derived type runs the destructors of the context and the bitmap; null does
  // nothing.
  delete static_cast<DisplayScratchSurface*>(surface);
}

}  // namespace qz
