/*
 * Builds a drawing context over memory the surface owns, so the surface must outlive it. Creation
 * saves the graphics state before clipping, and destruction undoes both.
 */
#include "text/fonts/DeviceSurfaceGraphics.h"

#include "platform/coregraphics/CGContext.h"
#include "render/bitmap/BitmapSurface.h"

namespace qz {

std::unique_ptr<SurfaceGraphicsContext> SurfaceGraphicsContext::create(bitmap::BitmapSurface* surface,
                                                                      const SRECT* clip) {
  if (!surface) return nullptr;
  std::unique_ptr<SurfaceGraphicsContext> g(new SurfaceGraphicsContext());
  g->surface_ = surface;
  // Read through the surface's guarded fields.
  const int32_t width = surface->width(), height = surface->height();
  g->height_ = height;
  g->clip_ = clip ? *clip : SRECT{0, width, 0, height};
  if (auto* view = dynamic_cast<bitmap::SurfaceView*>(surface)) {
    g->originX_ = view->viewRect().xmin;
    g->originY_ = view->viewRect().ymin;
  }
  uint8_t* pixels = surface->pixels();
  const int32_t stride = surface->stride();
  // The stride is in bytes but is passed on in pixels, so it must divide by 4: 1024 bytes become
  // 256.
  if (pixels && bitmap::bitsPerPixel(surface->format()) == 32 && stride > 0 && stride % 4 == 0)
    g->context_ = CGBitmapContextCreateOverPixels(reinterpret_cast<uint32_t*>(pixels), width, height, stride / 4);
  if (g->context_) {
    CGContextSaveGState(g->context_);
    const SRECT& r = g->clip_;
    // Flips top-down rows: with height 100, ymin 10 and ymax 30 give y 70 and height 20.
    CGContextClipToRect(g->context_, {double(r.xmin), double(height - r.ymax), double(r.xmax) - r.xmin,
                                      double(r.ymax) - r.ymin});
  }
  return g;
}

SurfaceGraphicsContext::~SurfaceGraphicsContext() {
  if (!context_) return;
  // Balances the save made at creation, so it must precede the release.
  CGContextRestoreGState(context_);
  CGContextRelease(context_);
}

}  // namespace qz
