#include "render/gl/RenderTarget.h"

#include "render/gl/GlPlatform.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

RenderTarget::RenderTarget(GLPlatform* platform, bool onScreen) : platform_(platform), onScreen_(onScreen) {}

RenderTarget::~RenderTarget() { releaseGlObjects(); }

void RenderTarget::setScreenSamples(int32_t count) {
  if (platform_) platform_->antialiasTable_[1][0].samples = count;
}

#ifdef QZ_HAVE_GLES2

bool RenderTarget::attachDrawableRenderbuffer(uint32_t renderbuffer, bool force) {
  if (!force && screenRenderbuffer_ == renderbuffer && framebuffer_ && !dirty_) return true;
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  if (!framebuffer_) return false;
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  GLint w = 0, h = 0, samples = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  // Depth and stencil follow the colour's size and sample count.
  if (w > 0 && h > 0 && (!depthStencil_ || w != width_ || h != height_ || samples != depthSamples_)) {
    if (!depthStencil_) glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    GLPlatform::renderbufferStorageAny(GL_RENDERBUFFER, 0, samples, GL_DEPTH24_STENCIL8, w, h);
    depthSamples_ = samples;
  }
  if (depthStencil_) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
  status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  bool error = glGetError() != GL_NO_ERROR;
  if (error || status_ != GL_FRAMEBUFFER_COMPLETE) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    screenRenderbuffer_ = 0;
    dirty_ = true;
    return false;
  }
  screenRenderbuffer_ = renderbuffer;
  width_ = w;
  height_ = h;
  dirty_ = false;
  return true;
}

void RenderTarget::setOffscreenSize(int32_t width, int32_t height) {
  if (onScreen_ || (width == width_ && height == height_)) return;
  width_ = width;
  height_ = height;
  dirty_ = true;
}

void RenderTarget::setTexture(uint32_t texture, int32_t width, int32_t height) {
  if (onScreen_ || (texture == callerTexture_ && width == width_ && height == height_ && !dirty_)) return;
  callerTexture_ = texture;
  width_ = width;
  height_ = height;
  dirty_ = true;
}

void RenderTarget::detachTexture() {
  if (!callerTexture_) return;
  if (framebuffer_) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  }
  callerTexture_ = 0;
  dirty_ = true;
}

bool RenderTarget::rebuildOffscreen() {
  if (width_ <= 0 || height_ <= 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  if (!depthStencil_) glGenRenderbuffers(1, &depthStencil_);
  GLint previousTexture = 0, previousRenderbuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
  if (!callerTexture_) {
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  depthSamples_ = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, callerTexture_ ? callerTexture_ : texture_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
  status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  bool outOfMemory = false;
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) outOfMemory |= e == GL_OUT_OF_MEMORY;
  if (outOfMemory || status_ != GL_FRAMEBUFFER_COMPLETE) {
    int32_t w = width_, h = height_;
    releaseGlObjects();
    width_ = w, height_ = h;
    return false;
  }
  dirty_ = false;
  return true;
}

bool RenderTarget::bind() {
  if (!onScreen_ && dirty_ && !rebuildOffscreen()) return false;
  if (!framebuffer_ || dirty_) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  return status_ == GL_FRAMEBUFFER_COMPLETE;
}

void RenderTarget::releaseGlObjects() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
  if (texture_) glDeleteTextures(1, &texture_);
  framebuffer_ = depthStencil_ = screenRenderbuffer_ = texture_ = 0;
  depthSamples_ = -1;
  dirty_ = true;
}

#else

bool RenderTarget::attachDrawableRenderbuffer(uint32_t, bool) { return false; }
bool RenderTarget::bind() { return false; }
void RenderTarget::releaseGlObjects() {}
void RenderTarget::setOffscreenSize(int32_t width, int32_t height) { width_ = width, height_ = height; }
void RenderTarget::setTexture(uint32_t texture, int32_t, int32_t) { callerTexture_ = texture; }
void RenderTarget::detachTexture() { callerTexture_ = 0; }
bool RenderTarget::rebuildOffscreen() { return false; }

#endif

}  // namespace qz::gl
