/*
 * Moves pixels between CPU memory and GL textures, and lets GL draw into those textures. After
 * createTexture allocates storage, lockHook hands out a staging buffer and flush uploads it; both
 * work from the same lock rectangle, and staged_ tells flush whether there is anything to send.
 * Drawing goes through bindRenderTarget, which attaches the texture to a target borrowed from the
 * owner, until finishRenderTarget resolves it and gives it back. pixelsStale_ links drawing to
 * read-back: drawing sets it and describeToBitmapCharacter clears it. Built without QZ_HAVE_GLES2,
 * the GL operations become stubs that fail or do nothing.
 */
#include "render/gl/GlTextureSurface.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "image/BitmapCharacter.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/PixelRows.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

GlTextureSurface::GlTextureSurface(GlDisplayContext* owner, int32_t width, int32_t height, uint32_t flags)
    : BitmapSurface(width, height, 2, flags), owner_(owner), surfaceWidth_(width), surfaceHeight_(height) {
  if (owner_) owner_->addResource(this);
}

GlTextureSurface::~GlTextureSurface() {
  // The qualified call runs this class's version: the derived part is already destroyed here and
  // has released its own textures.
  GlTextureSurface::releaseTexture();
  if (owner_) owner_->removeResource(this);
}

int32_t GlTextureSurface::textureSide(int32_t side, bool powerOfTwo) {
  int64_t s = side;
  if (powerOfTwo) {
    int64_t p = 1;
    while (p < s) p <<= 1;
    s = p;
  }
  // A side of 130 becomes 160, or 256 when a power of two is needed. Since 32 is itself a power of
  // two, this rounding keeps the result one: 5 goes to 8, then to 32.
  return int32_t((s + 31) / 32 * 32);
}

bool GlTextureSurface::hasBgraUploadToken(const std::string& extensions) {
  // The direct mode uploads BGRA only where the driver names this one
  // extension (the platform's own BGRA field stays clear on this platform).
  static constexpr std::string_view kToken = "GL_APPLE_texture_format_BGRA8888";
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const size_t end = rest.find(' ');
    // Whole tokens are compared, so a longer extension name that merely starts with this one does
    // not match. Doubled spaces give empty tokens, which are skipped.
    if (rest.substr(0, end) == kToken) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

uint32_t GlTextureSurface::textureFlags() const {
  // A 100 x 32 surface gets a 128 x 32 texture and answers 0x44; a 64 x 32 one fits exactly and
  // answers 4.
  return 4u | ((textureWidth_ > surfaceWidth_ || textureHeight_ > surfaceHeight_) ? 0x40u : 0u);
}

#ifdef QZ_HAVE_GLES2

// Allocates storage without filling it. An empty surface counts as success yet leaves texture_ at
// 0, so true does not promise a texture. Call releaseTexture before creating again, because
// texture_ is simply overwritten.
bool GlTextureSurface::createTexture() {
  if (surfaceWidth_ == 0 || surfaceHeight_ == 0) return true;
  if (!owner_ || !owner_->platformGl()) return false;
  GLPlatform* p = owner_->platformGl();
  if (owner_->rendererKind() == 1 && hasBgraUploadToken(p->extensions_)) uploadFormat_ = 0x80E1;  // GL_BGRA
  if (surfaceWidth_ > p->maxRenderSize_ || surfaceHeight_ > p->maxRenderSize_) return false;
  textureWidth_ = textureSide(surfaceWidth_, p->powerOfTwoTextures_);
  textureHeight_ = textureSide(surfaceHeight_, p->powerOfTwoTextures_);
  GLuint n = 0;
  glGenTextures(1, &n);
  if (!n) return false;
  texture_ = n;
  glBindTexture(GL_TEXTURE_2D, texture_);
  GLenum type = owner_->rendererKind() == 2 && (flags() & kSurfaceSixteenBitTexels) ? GL_UNSIGNED_SHORT_4_4_4_4
                                                                                     : GL_UNSIGNED_BYTE;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth_, textureHeight_, 0, uploadFormat_, type, nullptr);
  if (owner_->checkGlError()) {
    glDeleteTextures(1, &n);
    texture_ = 0;
    return false;
  }
  // GL's default minifying filter expects mipmaps, and this texture has just level 0, so a plain
  // filter must be set. Using filter_ keeps the new texture in step with the value bindTexture
  // compares against, even after a release and restore.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

void GlTextureSurface::releaseTexture() {
  if (!texture_) return;
  // The GL name can be deleted only with the context current. Otherwise the handle is just
  // forgotten, so the surface still ends up without a texture.
  if (owner_ && owner_->makeCurrent()) {
    GLuint n = texture_;
    glDeleteTextures(1, &n);
  }
  texture_ = 0;
  textureWidth_ = textureHeight_ = 0;
}

bool GlTextureSurface::bindTexture(int32_t unit, int32_t filterMode) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  if (!texture_) return false;
  glBindTexture(GL_TEXTURE_2D, texture_);
  uint32_t f = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
  // Filter state belongs to the texture object, so it is sent to GL only when it differs from the
  // last mode used.
  if (f != filter_) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(f));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(f));
    filter_ = f;
  }
  return true;
}

void GlTextureSurface::unbindTexture(int32_t unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool GlTextureSurface::lockHook() {
  // These surfaces lock successfully without a staging buffer; staged_ stays false, so the
  // matching flush returns at once.
  if (owner_ && owner_->rendererKind() == 2 && (flags() & (kSurfaceBackBuffer | kSurfaceNoCpuBacking))) return true;
  SRECT r = lockRect();
  int64_t stride = int64_t(r.xmax - r.xmin) * 4;
  int64_t size = int64_t(r.ymax - r.ymin) * stride;
  if (size >= (int64_t(1) << 31)) throw std::length_error("staging buffer too large");
  // The buffer starts as zeros, not as the texture's present content. Since flush uploads the
  // whole rectangle, pixels the caller leaves unwritten replace the old ones with zeros.
  staging_.assign(size_t(size), 0);
  staged_ = true;
  // Pixel (x, y) of the rectangle lies at pixels + y * stride + x * 4.
  uintptr_t origin = reinterpret_cast<uintptr_t>(staging_.data()) - uintptr_t(int64_t(r.xmin) * 4) -
                     uintptr_t(int64_t(r.ymin) * stride);
  // For a rectangle from (10, 5) that is 20 wide, stride is 80 and the origin lies 40 + 400 bytes
  // before the buffer; pixel (10, 5) adds 440 and lands on its first byte. The origin is worked
  // out on integers because it can lie outside the buffer.
  setPixelWindow(reinterpret_cast<uint8_t*>(origin), int32_t(stride), staging_.data() + size);
  return true;
}

void GlTextureSurface::flush(bool discard) {
  if (!staged_) return;
  SRECT r = lockRect();
  if (!discard && texture_) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Staging rows are tightly packed at 4 bytes a pixel, so the unpack alignment of 4 adds no
    // padding between them.
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin, uploadFormat_,
                    GL_UNSIGNED_BYTE, staging_.data());
    lastUpload_ = r;
  } else {
    lastUpload_ = SRECT{0, 0, 0, 0};
  }
  staging_.clear();
  staging_.shrink_to_fit();
  staged_ = false;
  // The window pointed into the staging buffer just emptied, so it must go too.
  setPixelWindow(nullptr, 0, nullptr);
}

#else

bool GlTextureSurface::createTexture() { return false; }
void GlTextureSurface::releaseTexture() {}
bool GlTextureSurface::bindTexture(int32_t, int32_t) { return false; }
void GlTextureSurface::unbindTexture(int32_t) {}
bool GlTextureSurface::lockHook() { return false; }
void GlTextureSurface::flush(bool) {}

#endif

GlRenderTextureSurface::GlRenderTextureSurface(GlDisplayContext* owner, int32_t width, int32_t height, uint32_t flags)
    : GlTextureSurface(owner, width, height, flags) {}

// Must run before the base destructor, which knows nothing of the render target or the separate
// sample texture. It leaves texture_ at 0, so the base's own release finds nothing to do.
GlRenderTextureSurface::~GlRenderTextureSurface() { GlRenderTextureSurface::releaseTexture(); }

void GlRenderTextureSurface::textureScaleFor(float& x, float& y) const {
  const float* s = (flags() & (kSurfaceSampleContent | kSurfaceRenderable)) ? sampleTextureScale_ : textureScale_;
  x = s[0];
  y = s[1];
}

#ifdef QZ_HAVE_GLES2

bool GlRenderTextureSurface::createTexture() {
  if (surfaceWidth_ == 0 || surfaceHeight_ == 0) return true;
  pixelsStale_ = true;
  if (!GlTextureSurface::createTexture()) return false;
  // Factors from pixels to texture coordinates, based on the rounded texture size: a surface 130
  // wide in a texture 160 wide has its right edge at 130 / 160 = 0.8125, not 1.
  if (textureWidth_) textureScale_[0] = 1.0f / float(textureWidth_), textureScale_[1] = 1.0f / float(textureHeight_);
  if (flags() & kSurfaceRenderable) {
    // A renderable surface gets a second texture of the same size for sampling. With either of
    // these flags it gets none, and bindForSampling falls back to texture_.
    if (!(flags() & (kSurfaceNoCpuBacking | kSurfaceBackBuffer))) {
      GLuint n = 0;
      glGenTextures(1, &n);
      if (n) {
        glBindTexture(GL_TEXTURE_2D, n);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      }
      if (!n || owner_->checkGlError()) {
        if (n) glDeleteTextures(1, &n);
        // The new name is not yet in sampleTexture_, so it is deleted by hand above; this call
        // then drops the main texture, leaving nothing half made.
        releaseTexture();
        return false;
      }
      sampleTexture_ = n;
    }
    std::memcpy(sampleTextureScale_, textureScale_, sizeof textureScale_);
  } else if (flags() & kSurfaceSampleContent) {
    // Here both names refer to one texture. releaseTexture compares them so that it is deleted
    // once, by the base class.
    sampleTexture_ = texture_;
    std::memcpy(sampleTextureScale_, textureScale_, sizeof textureScale_);
  }
  return true;
}

// The target lets go of the texture before it returns to the owner, and the base release comes
// last because the comparison below still needs texture_.
void GlRenderTextureSurface::releaseTexture() {
  if ((renderTarget_ || sampleTexture_) && owner_ && owner_->makeCurrent()) {
    if (renderTarget_) {
      renderTarget_->detachTexture();
      owner_->releaseRenderTarget(std::move(renderTarget_));
    }
    if (sampleTexture_ && sampleTexture_ != texture_) {
      GLuint n = sampleTexture_;
      glDeleteTextures(1, &n);
    }
  }
  sampleTexture_ = 0;
  GlTextureSurface::releaseTexture();
}

bool GlRenderTextureSurface::bindRenderTarget(const GlRect* rect, int32_t option) {
  if (flags() & kSurfaceBackBuffer) return owner_->bindRenderFramebuffer(false, rect, true, false);
  if (!(flags() & kSurfaceRenderable) || !texture_) return false;
  // A held target was acquired for one option, so a different option swaps it for another.
  if (renderTarget_ && renderTargetOption_ != option) owner_->releaseRenderTarget(std::move(renderTarget_));
  if (!renderTarget_) renderTarget_ = owner_->acquireRenderTarget(option != 0, textureWidth_, textureHeight_);
  renderTargetOption_ = option;
  renderTarget_->setTexture(texture_, textureWidth_, textureHeight_);
  if (!renderTarget_->bind()) return false;
  owner_->forgetFramebuffer(owner_->boundFramebuffer());
  GlRect r = rect ? *rect : GlRect{0, width(), 0, height()};
  const float s = renderTarget_->scale();
  // The rectangle is scaled to the target's own pixels and truncated: at scale 1.5, an edge at 5
  // becomes 7.
  if (s != 1.0f)
    r = GlRect{int32_t(float(r.xmin) * s), int32_t(float(r.xmax) * s), int32_t(float(r.ymin) * s),
               int32_t(float(r.ymax) * s)};
  owner_->setViewport(r, s);
  // Binding alone counts as drawing, since later draw calls do not report back here. The read-back
  // binds through this method as well and so sets the flag again.
  pixelsStale_ = true;
  return true;
}

bool GlRenderTextureSurface::finishRenderTarget() {
  if (!renderTarget_) return false;
  // Resolving comes first, while the texture is still attached. The target is given back even if
  // that fails, and the next bind acquires one afresh.
  bool ok = renderTarget_->resolve();
  renderTarget_->detachTexture();
  owner_->releaseRenderTarget(std::move(renderTarget_));
  return ok;
}

bool GlRenderTextureSurface::readPixels(uint8_t* destination, int32_t stride, int32_t x, int32_t y, int32_t w,
                                        int32_t h) {
  // Binding precedes the size check, so an empty read still changes the bound target and can fail.
  if (!bindRenderTarget(nullptr, 1)) return false;
  if (w <= 0 || h <= 0) return true;
  if (int64_t(w) * h * 4 >= (int64_t(1) << 31)) throw std::length_error("read-back too large");
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  rgbaReadBackToBgra(rgba.data(), w, h, destination, stride);
  return true;
}

bool GlRenderTextureSurface::bindForSampling() {
  glActiveTexture(GL_TEXTURE0);
  uint32_t t = sampleTexture_ ? sampleTexture_ : texture_;
  glBindTexture(GL_TEXTURE_2D, t);
  return t != 0;
}

bool GlRenderTextureSurface::copyToScratch(const SRECT& rect) {
  // The render target must be bound first, as glCopyTexSubImage2D reads from the current
  // framebuffer. Rows count from the bottom here, so callers flip y themselves; a rectangle wholly
  // outside copies nothing and still succeeds.
  if (!bindRenderTarget(nullptr, 1) || !owner_->ensureScratchTexture(width(), height())) return false;
  const int32_t x0 = std::max(rect.xmin, 0), y0 = std::max(rect.ymin, 0);
  const int32_t x1 = std::min(rect.xmax, width()), y1 = std::min(rect.ymax, height());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, owner_->scratchTexture());
  if (x1 > x0 && y1 > y0) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

bool GlRenderTextureSurface::fillWithRenderer(const SRECT* rect, uint32_t colour) {
  GlDisplayListRenderer* renderer = owner_->displayListRenderer();
  if (!renderer) return false;
  if (rect) renderer->fillRect(*rect, colour);
  else renderer->clear(nullptr, colour);
  // The renderer draws without passing through bindRenderTarget, so the flag is set here.
  pixelsStale_ = true;
  return true;
}

bool GlRenderTextureSurface::scroll(int32_t dx, int32_t dy) {
  const int32_t w = width(), h = height();
  // 1. The destination is the surface moved and clamped to it, the source the part that lands there.
  const SRECT to{std::max(0, dx), std::min(w, w + dx), std::max(0, dy), std::min(h, h + dy)};
  if (to.xmin >= to.xmax || to.ymin >= to.ymax || (dx == 0 && dy == 0)) return true;
  // On a 100 x 100 surface moved by (10, -20), the destination is x 10 to 100, y 0 to 80, and the
  // source x 0 to 90, y 20 to 100. In GL rows the source starts at 0 and the destination at 20, so
  // upward in the picture means higher rows.
  const SRECT from{to.xmin - dx, to.xmax - dx, to.ymin - dy, to.ymax - dy};
  // 2. The source goes to the scratch texture first: GL cannot read a texture while drawing into it (nor does
  //    the sample texture hold what the render target drew). The texture's rows run bottom-up.
  if (!copyToScratch(SRECT{from.xmin, from.xmax, h - from.ymax, h - from.ymin})) return false;
  // 3. Back from the scratch texture, moved: read through a framebuffer over it into the texture.
  GLuint read = 0;
  glGenFramebuffers(1, &read);
  if (!read) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, read);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, owner_->scratchTexture(), 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, to.xmin, h - to.ymax, from.xmin, h - from.ymax, to.xmax - to.xmin,
                        to.ymax - to.ymin);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &read);
  // The bindings above went straight to GL, so the owner is told about both its recorded
  // framebuffer and 0.
  owner_->forgetFramebuffer(owner_->boundFramebuffer());
  owner_->forgetFramebuffer(0);
  pixelsStale_ = true;
  return complete;
}

GlDisplayListRenderer* GlRenderTextureSurface::beginRender(int32_t option, const SRECT* rect, bool& ok) {
  renderOption_ = option;
  // With a renderer, nothing is bound and viewMatrix_ and partialRender_ keep their earlier
  // values.
  if (GlDisplayListRenderer* renderer = owner_->displayListRenderer()) {
    ok = true;
    return renderer;
  }
  const int32_t h = height();
  GlRect area{0, width(), 0, h};
  // An empty or inverted rectangle is treated as the whole surface.
  partialRender_ = rect && rect->xmin < rect->xmax && rect->ymin < rect->ymax;
  if (partialRender_) {
    area = GlRect{rect->xmin, rect->xmax, h - rect->ymax, h - rect->ymin};
    // For x 10 to 30, sx is 0.1 and the offset -2, giving -1 and 1 at the edges. For y 5 to 25, sy
    // is -0.1 and the offset 1.5, so the top edge maps to 1 and the bottom to -1.
    const float sx = 2.0f / float(rect->xmax - rect->xmin), sy = -2.0f / float(rect->ymax - rect->ymin);
    viewMatrix_[0] = sx, viewMatrix_[1] = sy;
    viewMatrix_[2] = -sx * float(rect->xmin) - 1, viewMatrix_[3] = -sy * float(rect->ymax) - 1;
  } else {
    std::memcpy(viewMatrix_, owner_->projection(), sizeof viewMatrix_);
  }
  ok = bindRenderTarget(&area, 1);
  return nullptr;
}

bool GlRenderTextureSurface::describeToBitmapCharacter(BitmapCharacter& record) {
  const int32_t w = width(), h = height();
  const bool fits = record.holdsPixels() && record.width() == w && record.height() == h;
  if (fits && !pixelsStale_) return true;
  if (!fits && !record.allocatePixels(kBitmapArgb32, w, h, nullptr, false, true)) return false;
  if (!readPixels(record.pixels(), record.rowBytes(), 0, 0, w, h)) return false;
  // Cleared after the read, because readPixels may itself mark the pixels stale by binding the
  // target.
  pixelsStale_ = false;
  return true;
}

#else

bool GlRenderTextureSurface::createTexture() { return false; }
void GlRenderTextureSurface::releaseTexture() {}
bool GlRenderTextureSurface::bindRenderTarget(const GlRect*, int32_t) { return false; }
bool GlRenderTextureSurface::finishRenderTarget() { return false; }
bool GlRenderTextureSurface::readPixels(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
bool GlRenderTextureSurface::bindForSampling() { return false; }
bool GlRenderTextureSurface::copyToScratch(const SRECT&) { return false; }
bool GlRenderTextureSurface::fillWithRenderer(const SRECT*, uint32_t) { return false; }
bool GlRenderTextureSurface::scroll(int32_t, int32_t) { return false; }
GlDisplayListRenderer* GlRenderTextureSurface::beginRender(int32_t, const SRECT*, bool& ok) {
  // With a null answer, ok is all the caller has to tell failure from a bound target.
  ok = false;
  return nullptr;
}
bool GlRenderTextureSurface::describeToBitmapCharacter(BitmapCharacter&) { return false; }

#endif

}  // namespace qz::gl
