#pragma once
// A GPU bitmap surface the renderer can draw into and sample: the GPU
// mode's back buffer (flag 0x800: drawing goes to the display context's
// own frame) and the surfaces of bitmap data in that mode (a texture drawn
// into through a pooled render target).

#include <cstdint>

#include "render/gl/GlRenderer.h"
#include "render/gl/GlTextureSurface.h"

namespace qz::gl {

class GLBitmapSurface : public GlRenderTextureSurface, public RenderTargetState, public TextureSource {
 public:
  GLBitmapSurface(GlDisplayContext* owner, int32_t width, int32_t height, uint32_t flags)
      : GlRenderTextureSurface(owner, width, height, flags) {}

  // As the renderer's target.
  /// `keepContents`: the texture's pixels stay under what is drawn.
  bool prepare(GlDisplayListRenderer& renderer, bool keepContents, int32_t options) override;
  bool bind(GlDisplayListRenderer& renderer) override;
  bool finish() override;
  int32_t width() const override { return BitmapSurface::width(); }
  int32_t height() const override { return BitmapSurface::height(); }
  bool isScaled() const override { return (flags() & kSurfaceBackBuffer) != 0; }
  TextureSource* targetTexture() override { return this; }

  // As a texture the renderer samples.
  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  int32_t allocWidth() const override { return textureWidth(); }
  int32_t allocHeight() const override { return textureHeight(); }
  uint32_t flags(GlDisplayListRenderer&) const override { return textureFlags(); }
  int32_t contentWidth() const override { return BitmapSurface::width(); }
  int32_t contentHeight() const override { return BitmapSurface::height(); }
  using BitmapSurface::flags;

  bool keepContents() const { return keepContents_; }

 private:
  bool keepContents_ = false;
};

}  // namespace qz::gl
