#include "render/gl/GlGpuDisplayContext.h"

#include <algorithm>

#include "render/gl/internal/Gles.h"

namespace qz::gl {

GlGpuDisplayContext::GlGpuDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height)
    : GlDisplayContext(owner, width, height, 2), backBuffer_(this) {}

GlGpuDisplayContext::~GlGpuDisplayContext() {
  if (platformGl() && makeCurrent()) GlGpuDisplayContext::releaseGlResources();
  renderer_.reset();
}

GlDisplayListRenderer* GlGpuDisplayContext::renderer() {
  if (renderer_) return renderer_.get();
  auto r = std::make_unique<GlDisplayListRenderer>(this);
  if (!r->initialize()) return nullptr;
  // The drawable's rows run bottom-up; content rows top-down.
  r->setFlipY(true);
  r->setRenderScale(owner_ ? std::max(1, owner_->integerRenderScale()) : 1);
  renderer_ = std::move(r);
  return renderer_.get();
}

bool GlGpuDisplayContext::beginFrame() {
  if (width() > 0 && height() > 0) makeCurrent();
  return true;
}

bool GlGpuDisplayContext::resize(int32_t width, int32_t height) { return commonResize(width, height); }

bool GlGpuDisplayContext::ensureScratchTexture(int32_t width, int32_t height) {
  if (scratchTexture_ && width <= scratchWidth_ && height <= scratchHeight_) return true;
  if (!scratchTexture_ && scratchWidth_ && width <= scratchWidth_ && height <= scratchHeight_) return false;
  takeUsage(nullptr, 16);
  if (!makeCurrent()) return false;
  if (scratchTexture_) {
    GLuint t = scratchTexture_;
    glDeleteTextures(1, &t);
    scratchTexture_ = 0;
  }
  scratchWidth_ = std::max(scratchWidth_, width);
  scratchHeight_ = std::max(scratchHeight_, height);
  checkGlError();
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, scratchWidth_, scratchHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (checkGlError() != 0) {
    glDeleteTextures(1, &t);
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  scratchTexture_ = t;
  scratchTexelSize_[0] = 1.0f / float(scratchWidth_);
  scratchTexelSize_[1] = 1.0f / float(scratchHeight_);
  return true;
}

void GlGpuDisplayContext::releaseGlResources() {
  takeUsage(nullptr, 0);
  if (platformGl() && makeCurrent()) {
    if (scratchTexture_) {
      GLuint t = scratchTexture_;
      glDeleteTextures(1, &t);
    }
    if (renderer_) renderer_->releaseGpuResources();
  }
  scratchTexture_ = 0;
  scratchWidth_ = scratchHeight_ = 0;
  renderer_.reset();
  GlDisplayContext::releaseGlResources();
}

}  // namespace qz::gl
