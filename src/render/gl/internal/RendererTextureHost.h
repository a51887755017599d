#pragma once
// The texture host the renderer's caches give their GL textures: the
// renderer's own format table and size limit.

#include "render/gl/GlRenderer.h"
#include "render/gl/GlTexture.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {

class RendererTextureHost final : public GlTextureHost {
 public:
  explicit RendererTextureHost(GlDisplayListRenderer& renderer) : renderer_(renderer) {}
  const TextureFormat& textureFormat(int32_t index) override {
    const RendererTextureFormat& f = renderer_.textureFormat(index);
    format_ = {f.internalFormat, f.format, f.type, f.alias, f.bitsPerPixel};
    return format_;
  }
  int32_t maxTextureSize() override { return renderer_.maxTextureSize(); }
  bool canSetRowLength() override { return false; }
  uint32_t checkGlError() override {
    uint32_t last = 0;
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) last = e;
    return last;
  }

 private:
  GlDisplayListRenderer& renderer_;
  TextureFormat format_{};
};

}  // namespace qz::gl
