/*
 * Holds the GL objects of a display drawn whole by the GPU renderer, and makes most of them on
 * demand. A frame runs from beginFrame through the renderer to afterRender, which puts video
 * planes and then the stage colour beneath what was drawn. Reading back takes the pixels from the
 * back buffer, or from the drawable when a render target resolves there. releaseGlResources drops
 * the textures and the renderer, which later requests make again. Where raw GL calls go behind the
 * cached state, afterRender and readBackingPixels mark or forget that state.
 */
#include "render/gl/GlGpuDisplayContext.h"

#include <algorithm>

#include "render/gl/internal/Gles.h"
#include "render/gl/video/GlVideoTextures.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

GlGpuDisplayContext::GlGpuDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height)
    : GlDisplayContext(owner, width, height, 2),
      backBuffer_(std::make_unique<GLBitmapSurface>(this, width, height, kSurfaceRenderable | kSurfaceBackBuffer)) {}

GlGpuDisplayContext::~GlGpuDisplayContext() {
  // GL names can be deleted only with the context current, so this step is skipped without it. The
  // renderer and the back buffer were both given this context's pointer, so they go here, while
  // the base part still exists.
  if (platformGl() && makeCurrent()) GlGpuDisplayContext::releaseGlResources();
  renderer_.reset();
  backBuffer_.reset();
}

std::unique_ptr<GLBitmapSurface> GlGpuDisplayContext::createBitmapSurface(int32_t width, int32_t height,
                                                                          uint32_t& flags) {
  // 1. Video frames are textures of their own.
  if (flags & 0x1000) return nullptr;
  // Set by an earlier failure below: a caller that passes the same flags again is turned away
  // before the GL is tried.
  if (flags & 0x100) return nullptr;
  // 2. A GPU surface within the GL's limit.
  int32_t limit = maxTextureSize();
  if (width > limit || height > limit) return nullptr;
  // A copy, so the sixteen-bit choice does not reach the caller's flags; 0x100 below is the one
  // bit handed back.
  uint32_t f = flags;
  if (platformGl() && platformGl()->preferSixteenBitColor_) f |= kSurfaceSixteenBitTexels;
  auto surface = std::make_unique<GLBitmapSurface>(this, width, height, f);
  if (surface->createTexture()) return surface;
  flags |= 0x100;
  return nullptr;
}

GlDisplayListRenderer* GlGpuDisplayContext::renderer() {
  if (renderer_) return renderer_.get();
  // Kept in a local until it is initialised, so renderer_ never holds a half-made one and a
  // failure is tried again on the next call.
  auto r = std::make_unique<GlDisplayListRenderer>(this);
  if (!r->initialize()) return nullptr;
  // The drawable's rows run bottom-up; content rows top-down.
  r->setFlipY(true);
  r->setRenderScale(owner_ ? std::max(1, owner_->integerRenderScale()) : 1);
  renderer_ = std::move(r);
  return renderer_.get();
}

bool GlGpuDisplayContext::beginFrame() {
  // An empty stage leaves the current context as it is. The answer is true in either case.
  if (width() > 0 && height() > 0) makeCurrent();
  return true;
}

bool GlGpuDisplayContext::afterRender() {
  // The planes go beneath finished content, so a frame still open is refused.
  if (!hasPlanes() || !renderer_ || renderer_->isFrameOpen()) return false;
  const GlRect full{0, width(), 0, height()};
  if (!bindRenderFramebuffer(false, &full, true, false)) return false;
  setScissor(nullptr);
  // The frame opened transparent: what the display list left uncovered
  // shows the planes, and what they leave the background.
  const bool drawn = drawPlanes(true);
  // Must follow the planes: each layer goes beneath what is already there, and the background is
  // opaque, so placed first it would leave no uncovered pixels for the planes.
  drawBackgroundBeneath();
  renderer_->resetGlState();
  markStateDirty();
  return drawn;
}

bool GlGpuDisplayContext::resize(int32_t width, int32_t height) {
  if (!commonResize(width, height) || !backBuffer_) return false;
  if (backBuffer_->width() == width && backBuffer_->height() == height) return true;
  // Read before the old surface goes, as the new one takes over its flags. The old one is dropped
  // first, so two back buffers never exist together.
  uint32_t f = backBuffer_->BitmapSurface::flags();
  backBuffer_.reset();
  backBuffer_ = std::make_unique<GLBitmapSurface>(this, width, height, f);
  (void)backBuffer_->createTexture();
  return true;
}

bool GlGpuDisplayContext::ensureScratchTexture(int32_t width, int32_t height) {
  if (scratchTexture_ && width <= scratchWidth_ && height <= scratchHeight_) return true;
  // Sizes without a texture record a failed attempt. After 1024x512 has failed, 800x400 is refused
  // at once, while 1024x600 goes to the GL again. releaseGlResources clears the record.
  if (!scratchTexture_ && scratchWidth_ && width <= scratchWidth_ && height <= scratchHeight_) return false;
  ScopedCriticalSection hold(usageLock_);
  usageLock_.take(16, nullptr);
  if (!makeCurrent()) return false;
  if (scratchTexture_) {
    GLuint t = scratchTexture_;
    glDeleteTextures(1, &t);
    scratchTexture_ = 0;
  }
  // Each side grows by itself: a 512x256 texture asked for 300x400 becomes 512x400. The sizes are
  // stored before the attempt, so they remain if it fails.
  scratchWidth_ = std::max(scratchWidth_, width);
  scratchHeight_ = std::max(scratchHeight_, height);
  // Takes off errors left by earlier calls, so that the check below tells of this texture alone.
  checkGlError();
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Storage only: the texels are undefined, and nothing of the smaller texture is carried over.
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
  // Without a current context nothing can be deleted, but the names are still forgotten below, so
  // none is used again.
  if (platformGl() && makeCurrent()) {
    if (scratchTexture_) {
      GLuint t = scratchTexture_;
      glDeleteTextures(1, &t);
    }
    if (backgroundTexture_) {
      GLuint t = backgroundTexture_;
      glDeleteTextures(1, &t);
    }
    if (renderer_) renderer_->releaseGpuResources();
    // The back buffer loses its texture but stays as an object, unlike the renderer, which is
    // destroyed below.
    if (backBuffer_) backBuffer_->releaseTexture();
  }
  scratchTexture_ = 0;
  backgroundTexture_ = 0;
  scratchWidth_ = scratchHeight_ = 0;
  renderer_.reset();
  // The base goes last, since the deletions above need its context.
  GlDisplayContext::releaseGlResources();
}

void GlGpuDisplayContext::drawBackgroundBeneath() {
  if (owner_ && owner_->renderModeValue() == 5) return;  // a transparent stage
  const uint32_t c = owner_ && owner_->hasStage() ? owner_->stageBackground() : 0xFFFFFFu;
  if (!backgroundTexture_) {
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return;
    backgroundTexture_ = t;
  }
  // Bytes in the order GL_RGBA reads them: 0x336699 gives 51, 102, 153 and 255. The top byte of
  // the colour is ignored.
  const uint8_t texel[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, backgroundTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Uploaded on every call, so a changed stage colour shows in the next frame.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  const float w = float(width()), h = float(height());
  // Four corners of x, y, u, v. All sample the middle of the single texel, at 0.5, 0.5.
  const float vertices[16] = {0, 0, 0.5f, 0.5f, w, 0, 0.5f, 0.5f, 0, h, 0.5f, 0.5f, w, h, 0.5f, 0.5f};
  blitPrograms_.drawQuad(projection(), vertices, nullptr, GlBlitProgramSet::Blend::kBeneath, 0, 0);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool GlGpuDisplayContext::readBackingPixels(uint8_t* destination, int32_t stride) {
  if (!backBuffer_) return false;
  const int32_t w = backBuffer_->width(), h = backBuffer_->height();
  const uint32_t screen = usingRenderTarget_ && renderTarget_ ? renderTarget_->screenFramebuffer() : 0;
  // Without a render target that resolves to the drawable, the back buffer surface reads its own
  // pixels.
  if (!screen) return backBuffer_->readPixels(destination, stride, 0, 0, w, h);
#ifdef QZ_HAVE_GLES2
  // Drawn through a render target, the presented frame lies where it
  // resolves to, the drawable (the present may have discarded the pixels
  // drawn into). A multisampled drawable cannot be read: it is resolved
  // into a plain renderbuffer of its own first. The resolve bound the GL's
  // framebuffers behind the cached binding.
  markStateDirty();
  bindFramebuffer(screen);
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  if (samples == 0) return readBoundFramebuffer(destination, stride, w, h);
  if (!platformGl_ || !platformGl_->framebufferBlit_) return false;
  GLuint plain = 0, colour = 0;
  glGenFramebuffers(1, &plain);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  // Both counts are 0, which makes renderbufferStorageAny give plain single-sampled storage, the
  // kind that can be read.
  GLPlatform::renderbufferStorageAny(GL_RENDERBUFFER, 0, 0, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, plain);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, plain);
    // Resolving samples needs equal source and destination rectangles, so the blit neither scales
    // nor moves.
    GLPlatform::callBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The blit left reading bound to the multisampled drawable; this points it at the resolved
    // copy.
    glBindFramebuffer(GL_FRAMEBUFFER, plain);
    ok = readBoundFramebuffer(destination, stride, w, h);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The framebuffers were bound directly, so the cached binding no longer tells what the GL has.
  forgetFramebuffer(boundFramebuffer_);
  glDeleteRenderbuffers(1, &colour);
  glDeleteFramebuffers(1, &plain);
  return ok;
#else
  return false;
#endif
}

std::unique_ptr<GlVideoFrameTextures> GlGpuDisplayContext::createVideoTexture(int32_t width, int32_t height,
                                                                           uint32_t flags) {
  return makeVideoFrameTextures(*this, width, height, flags);
}

}  // namespace qz::gl
