/*
 * Passes layout changes on to the Stage3D that fills this object, tells it when the display lets
 * go, and keeps one surface for copied frames.
 */
#include "gpu3d/api/Stage3DComposition.h"

#include "gpu3d/api/Stage3DObject.h"

namespace qz::stage3d {

void Stage3DComposition::dispose() {
  if (owner_) owner_->compositionGone(this);
  owner_ = nullptr;
  surface_.reset();
}

void Stage3DComposition::refresh() {
  if (owner_) owner_->updateLayer();
}

CpuBitmapSurface* Stage3DComposition::surfaceOfSize(int32_t width, int32_t height) {
  if (surface_ && surface_->width() == width && surface_->height() == height) return surface_.get();
  // The old surface goes before the checks, so a refused size leaves none behind.
  surface_.reset();
  if (width <= 0 || height <= 0 || !display_) return nullptr;
  surface_ = display_->createBitmapSurface(width, height, kPixelOpaque32, 0x100);
  if (surface_ && !surface_->ensurePixels()) surface_.reset();
  return surface_.get();
}

}  // namespace qz::stage3d
