/*
 * Lends one kept surface to one borrower at a time and replaces it only when it does not fit the
 * request. The slot makes, clears and destroys surfaces through its factory, and has the surface
 * check its XOR guards before it relies on the stored size and format for reuse.
 */
#include "player/platform/ScratchSurface.h"

#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

ScratchSurface::ScratchSurface(const void* renderer, int32_t width, int32_t height, int32_t format)
    : renderer_(renderer),
      width_(width),
      height_(height),
      format_(format),
      widthGuard_(static_cast<uint32_t>(width) ^ guardCookie()),
      heightGuard_(static_cast<uint32_t>(height) ^ guardCookie()),
      formatGuard_(static_cast<uint32_t>(format) ^ guardCookie()) {}

void ScratchSurface::checkGuards() const {
  const uint32_t cookie = guardCookie();
  if ((static_cast<uint32_t>(width_) ^ cookie) != widthGuard_ ||
      (static_cast<uint32_t>(height_) ^ cookie) != heightGuard_ ||
      (static_cast<uint32_t>(format_) ^ cookie) != formatGuard_)
    integrityCheckFailed();
}

ScratchSurfaceSlot::~ScratchSurfaceSlot() {
  if (surface_) factory_->destroyScratchSurface(surface_);
}

ScratchSurface* ScratchSurfaceSlot::acquire(const void* renderer, int32_t width, int32_t height, int32_t format) {
  if (inUse_ || !factory_) return nullptr;
  if (surface_) {
    surface_->checkGuards();
    // Size is a lower bound, so a borrower may get more than it asked for: a kept 200 × 100
    // surface serves 150 × 80, but 150 × 120 replaces it.
    if (surface_->renderer() == renderer && surface_->width() >= width && surface_->height() >= height &&
        surface_->format() == format) {
      factory_->clearScratchSurface(surface_);
      inUse_ = true;
      return surface_;
    }
    factory_->destroyScratchSurface(surface_);
    surface_ = nullptr;
  }
  surface_ = factory_->createScratchSurface(renderer, width, height, format);
  if (!surface_) return nullptr;
  inUse_ = true;
  return surface_;
}

}  // namespace qz
