#include "render/gl/GlGpuDisplayContext.h"

#include <algorithm>

#include "render/gl/internal/Gles.h"

namespace qz::gl {

GlGpuDisplayContext::GlGpuDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height)
    : GlDisplayContext(owner, width, height, 2),
      backBuffer_(std::make_unique<GLBitmapSurface>(this, width, height, kSurfaceRenderable | kSurfaceBackBuffer)) {}

GlGpuDisplayContext::~GlGpuDisplayContext() {
  if (platformGl() && makeCurrent()) GlGpuDisplayContext::releaseGlResources();
  renderer_.reset();
  backBuffer_.reset();
}

std::unique_ptr<GLBitmapSurface> GlGpuDisplayContext::createBitmapSurface(int32_t width, int32_t height,
                                                                          uint32_t& flags) {
  // 1. Video frames are textures of their own.
  if (flags & 0x1000) return nullptr;
  if (flags & 0x100) return nullptr;
  // 2. A GPU surface within the GL's limit.
  int32_t limit = maxTextureSize();
  if (width > limit || height > limit) return nullptr;
  uint32_t f = flags;
  if (platformGl() && platformGl()->preferSixteenBitColor_) f |= kSurfaceSixteenBitTexels;
  auto surface = std::make_unique<GLBitmapSurface>(this, width, height, f);
  if (surface->createTexture()) return surface;
  flags |= 0x100;
  return nullptr;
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

bool GlGpuDisplayContext::resize(int32_t width, int32_t height) {
  if (!commonResize(width, height) || !backBuffer_) return false;
  if (backBuffer_->width() == width && backBuffer_->height() == height) return true;
  uint32_t f = backBuffer_->BitmapSurface::flags();
  backBuffer_.reset();
  backBuffer_ = std::make_unique<GLBitmapSurface>(this, width, height, f);
  (void)backBuffer_->createTexture();
  return true;
}

bool GlGpuDisplayContext::ensureScratchTexture(int32_t width, int32_t height) {
  if (scratchTexture_ && width <= scratchWidth_ && height <= scratchHeight_) return true;
  if (!scratchTexture_ && scratchWidth_ && width <= scratchWidth_ && height <= scratchHeight_) return false;
  ScopedCriticalSection hold(usageLock_);
  usageLock_.take(16, nullptr);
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
  ScopedCriticalSection hold(usageLock_);
  usageLock_.take(0, nullptr);
  if (platformGl() && makeCurrent()) {
    if (scratchTexture_) {
      GLuint t = scratchTexture_;
      glDeleteTextures(1, &t);
    }
    if (renderer_) renderer_->releaseGpuResources();
    if (backBuffer_) backBuffer_->releaseTexture();
  }
  scratchTexture_ = 0;
  scratchWidth_ = scratchHeight_ = 0;
  renderer_.reset();
  GlDisplayContext::releaseGlResources();
}

}  // namespace qz::gl
