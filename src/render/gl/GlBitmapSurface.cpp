/*
 * Forwards the renderer's target and texture calls to the base classes, treating the back buffer,
 * which needs no texture of its own, apart. prepare() must come before bind(), which uses the
 * keepContents_ it stored.
 */
#include "render/gl/GlBitmapSurface.h"

namespace qz::gl {

bool GLBitmapSurface::prepare(GlDisplayListRenderer& renderer, bool keepContents, int32_t options) {
  keepContents_ = keepContents;
  return RenderTargetState::prepare(renderer, keepContents, options);
}

bool GLBitmapSurface::bind(GlDisplayListRenderer& renderer) {
  // The texture is made on first use; if that fails, nothing is bound.
  if (!(flags() & kSurfaceBackBuffer) && !texture() && !createTexture()) return false;
  if (!bindRenderTarget(nullptr, keepContents_ ? 1 : 0)) return false;
  return RenderTargetState::bind(renderer);
}

bool GLBitmapSurface::finish() {
  // The back buffer is the display's own frame: present resolves it.
  if (flags() & kSurfaceBackBuffer) return true;
  return finishRenderTarget();
}

bool GLBitmapSurface::bind(GlDisplayListRenderer&, int32_t unit, int32_t, int32_t filterMode) {
  return bindTexture(unit, filterMode);
}

void GLBitmapSurface::unbind(GlDisplayListRenderer&, int32_t unit) { unbindTexture(unit); }

}  // namespace qz::gl
