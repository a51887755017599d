#include "render/gl/GlDirectDisplayContext.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/video/GlVideoTextures.h"
#include "render/gl/stage3d/GlStage3DLayer.h"

namespace qz::gl {

namespace {

constexpr uint32_t kGlBgra = 0x80E1;

bool intersect(const GlRect& a, const GlRect& b, GlRect& out) {
  out = GlRect{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
  return out.xmin < out.xmax && out.ymin < out.ymax;
}

bool isEmpty(const GlRect& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

}  // namespace

// ---- GlDirectBackBuffer -------------------------------------------------------------------------

GlDirectBackBuffer::GlDirectBackBuffer(GlDirectDisplayContext* owner, int32_t width, int32_t height, uint32_t flags)
    : GlTextureSurface(owner, width, height, flags), direct_(owner) {}

GlDirectBackBuffer::~GlDirectBackBuffer() { GlDirectBackBuffer::releaseTexture(); }

int64_t GlDirectBackBuffer::byteSize() const {
  if (frameBuffer_) return int64_t(width()) * height() * 4;
  if (rawPixels()) return int64_t(height()) * stride();
  return 0;
}

bool GlDirectBackBuffer::createTexture() {
  if (!GlTextureSurface::createTexture()) return false;
  if (rawPixels() && !frameBuffer_) return true;
  frameBuffer_.reset();
  frameBytes_ = 0;
  // The size as 32 bits hold it: with the sign bit set no allocation could
  // serve it (the texture limit keeps real surfaces far below).
  const uint32_t bytes = uint32_t(surfaceWidth_) * uint32_t(surfaceHeight_) * 4u;
  if (int32_t(bytes) < 0) return false;
  if (bytes == 0) return true;
  frameBuffer_.reset(new (std::nothrow) uint8_t[bytes]);
  if (!frameBuffer_) return false;
  frameBytes_ = bytes;
  return true;
}

void GlDirectBackBuffer::releaseTexture() {
  frameBuffer_.reset();
  frameBytes_ = 0;
  if (staged_) setPixelWindow(nullptr, 0, nullptr);
  staged_ = false;
  GlTextureSurface::releaseTexture();
}

bool GlDirectBackBuffer::lockHook() {
  TelemetrySpan span(".rend.gl.lock", currentCollectorTelemetrySession());
  if (!frameBuffer_) return GlTextureSurface::lockHook();
  // The rectangle's rows lie packed from the block's start; what it held
  // before is not kept, as the CPU renderer redraws every dirty pixel.
  const SRECT r = lockRect();
  const int64_t stride = int64_t(r.xmax - r.xmin) * 4;
  if (stride <= 0 || r.ymax <= r.ymin) return false;
  const uintptr_t origin = reinterpret_cast<uintptr_t>(frameBuffer_.get()) - uintptr_t(int64_t(r.xmin) * 4) -
                           uintptr_t(int64_t(r.ymin) * stride);
  setPixelWindow(reinterpret_cast<uint8_t*>(origin), int32_t(stride), frameBuffer_.get() + frameBytes_);
  staged_ = true;
  return true;
}

void GlDirectBackBuffer::flush(bool discard) {
  TelemetrySpan span(".rend.gl.unlock", currentCollectorTelemetrySession());
  if (!frameBuffer_) {
    GlTextureSurface::flush(discard);
    return;
  }
  if (!staged_) return;
  staged_ = false;
  const SRECT r = lockRect();
  setPixelWindow(nullptr, 0, nullptr);
  // A flush that cannot reach the GL uploads nothing; the next full redraw
  // repairs the texture.
  if (discard || !texture_ || !direct_->makeCurrent()) {
    lastUpload_ = SRECT{0, 0, 0, 0};
    return;
  }
#ifdef QZ_HAVE_GLES2
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin, uploadFormat_,
                  GL_UNSIGNED_BYTE, frameBuffer_.get());
#endif
  lastUpload_ = r;
}

bool GlDirectBackBuffer::readPixels(uint8_t* destination, int32_t stride) {
#ifdef QZ_HAVE_GLES2
  const int32_t w = width(), h = height();
  if (!texture_ || w <= 0 || h <= 0) return false;
  std::unique_ptr<RenderTarget> target = owner_->acquireRenderTarget(true, textureWidth_, textureHeight_);
  target->setTexture(texture_, textureWidth_, textureHeight_);
  bool ok = target->bind();
  if (ok) {
    owner_->forgetFramebuffer(owner_->boundFramebuffer());
    while (glGetError() != GL_NO_ERROR) {
    }
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    ok = glGetError() == GL_NO_ERROR;
    // The texture's rows are the surface's from the top (as they were
    // uploaded). Words uploaded as they lie come back so; BGRA uploads were
    // turned round by the GL.
    const bool swap = uploadFormat_ == kGlBgra;
    for (int32_t y = 0; ok && y < h; ++y) {
      const uint8_t* src = rgba.data() + size_t(y) * size_t(w) * 4;
      uint8_t* dst = destination + int64_t(y) * stride;
      std::memcpy(dst, src, size_t(w) * 4);
      if (swap)
        for (int32_t x = 0; x < w; ++x) std::swap(dst[x * 4], dst[x * 4 + 2]);
    }
  }
  target->detachTexture();
  owner_->releaseRenderTarget(std::move(target));
  return ok;
#else
  (void)destination, (void)stride;
  return false;
#endif
}

// ---- GlDirectDisplayContext ---------------------------------------------------------------------

GlDirectDisplayContext::GlDirectDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height)
    : GlDisplayContext(owner, width, height, 1),
      backBuffer_(std::make_unique<GlDirectBackBuffer>(this, width, height, kDirectBackBufferFlags)) {}

GlDirectDisplayContext::~GlDirectDisplayContext() {
  // Layers that outlive the display draw nothing from now on.
  takeStage3DLayers();
  if (platformGl() && makeCurrent()) GlDirectDisplayContext::releaseGlResources();
  backBuffer_.reset();
}

bool GlDirectDisplayContext::initialize() {
  composedWhole_ = false;
  if (!GlDisplayContext::initialize()) return false;
  return !backBuffer_ || backBuffer_->createTexture();
}

bool GlDirectDisplayContext::resize(int32_t width, int32_t height) {
  if (!commonResize(width, height) || !backBuffer_) return false;
  if (backBuffer_->width() == width && backBuffer_->height() == height && backBuffer_->hasPixels()) return true;
  const uint32_t flags = backBuffer_->flags() | kSurfaceExternalPixels;
  backBuffer_.reset();
  composedWhole_ = false;
  backBuffer_ = std::make_unique<GlDirectBackBuffer>(this, width, height, flags);
  (void)backBuffer_->createTexture();
  return true;
}

bool GlDirectDisplayContext::sizeBackBuffer(int32_t width, int32_t height) {
  if (!backBuffer_ || width <= 0 || height <= 0) return false;
  if (backBuffer_->width() == width && backBuffer_->height() == height && backBuffer_->hasPixels()) return true;
  if (width > maxTextureSize() || height > maxTextureSize()) return false;
  const uint32_t flags = backBuffer_->flags() | kSurfaceExternalPixels;
  backBuffer_.reset();
  composedWhole_ = false;
  backBuffer_ = std::make_unique<GlDirectBackBuffer>(this, width, height, flags);
  return backBuffer_->createTexture();
}

void GlDirectDisplayContext::releaseGlResources() {
  if (owner_) owner_->notifyGpuContextLost();
  if (backBuffer_) backBuffer_->releaseTexture();
  composedWhole_ = false;
  GlDisplayContext::releaseGlResources();
}

void GlDirectDisplayContext::registerStage3DLayer(GlDirectPlane* layer) {
  if (primaryStage3DLayer_) return;
  primaryStage3DLayer_ = layer;
  planeChanged();
}

void GlDirectDisplayContext::unregisterStage3DLayer(GlDirectPlane* layer) {
  if (primaryStage3DLayer_ != layer) return;
  primaryStage3DLayer_ = nullptr;
  stage3DPresents = false;
  planeChanged();
}

void GlDirectDisplayContext::addStage3DLayer(GlStage3DLayer* layer) {
  if (layer && std::find(stage3DLayers_.begin(), stage3DLayers_.end(), layer) == stage3DLayers_.end())
    stage3DLayers_.push_back(layer);
}

void GlDirectDisplayContext::removeStage3DLayer(GlStage3DLayer* layer) {
  stage3DLayers_.erase(std::remove(stage3DLayers_.begin(), stage3DLayers_.end(), layer), stage3DLayers_.end());
}

std::vector<GlStage3DLayer*> GlDirectDisplayContext::takeStage3DLayers() {
  const std::vector<GlStage3DLayer*> layers = stage3DLayers_;
  for (GlStage3DLayer* l : layers) l->setDisplay(nullptr);
  stage3DLayers_.clear();
  return layers;
}

void GlDirectDisplayContext::adoptStage3DLayers(const std::vector<GlStage3DLayer*>& layers) {
  for (GlStage3DLayer* l : layers)
    if (l) l->setDisplay(this);
}

bool GlDirectDisplayContext::mustComposeWhole() const {
  // Drawn scaled, a changed back-buffer pixel reaches other drawable pixels.
  const bool scaled = !backBuffer_ || backBuffer_->width() != width() || backBuffer_->height() != height() ||
                      (hasPresentation_ && !(presentation_.source == presentation_.destination));
  return !composedWhole_ || scaled || planeGeneration_ != composedGeneration_;
}

#ifdef QZ_HAVE_GLES2

bool GlDirectDisplayContext::presentStage3DFrame(bool overDrawn) {
  if (!overDrawn && primaryStage3DLayer_ && primaryStage3DLayer_->drawsIntoDrawable()) return true;
  inLayerPresent_ = true;
  overStage3D_ = overDrawn;
  const bool ok = present();
  inLayerPresent_ = false;
  overStage3D_ = false;
  return ok;
}

bool GlDirectDisplayContext::presentPlanes() {
  // While the Stage3D layer presents, its present shows the frame.
  if (stage3DPresents && !inLayerPresent_) return false;
  {
    ScopedCriticalSection hold(usageLock_);
    usageLock_.take(4, this);
  }
  setViewport(GlRect{0, width(), 0, height()}, 1);
  composing_ = false;
  // A video plane's new frame changes what lies beneath.
  if (planesNeedRedraw()) planeChanged();
  // The device drew beneath already, and the frame preparation cleared around it.
  if (overStage3D_) {
    hasComposeArea_ = false;
    blendBackBuffer_ = true;
    return true;
  }
  // An area alone: cleared, drawn beneath and blended there, scissored.
  if (hasComposeArea_) {
    hasComposeArea_ = false;
    GlRect r;
    composing_ = !mustComposeWhole() && intersect(composeArea_, GlRect{0, width(), 0, height()}, r);
    if (composing_) composeArea_ = r;
  }
  if (composing_) scissorToComposeArea();
  clearFrame();
  blendBackBuffer_ = false;
  // The video planes' areas are holes of transparent black the pictures
  // fill, the stage blended over them; the Stage3D layer above them.
  if (hasPlanes()) {
    clearPlaneAreas();
    if (drawPlanes()) blendBackBuffer_ = true;
  }
  if (primaryStage3DLayer_ && primaryStage3DLayer_->drawPlane()) blendBackBuffer_ = true;
  return true;
}

bool GlDirectDisplayContext::drawPlanesBeneathStage3D() {
  setViewport(GlRect{0, width(), 0, height()}, 1);
  setScissor(nullptr);
  clearFrame();
  clearPlaneAreas();
  const bool drawn = drawPlanes();
  markStateDirty();
  return drawn;
}

void GlDirectDisplayContext::clearPlaneAreas() {
  const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  const int32_t h = height();
  for (const GlRect& r : planeAreas()) {
    GLint x0 = r.xmin, y0 = h - r.ymax, x1 = r.xmax, y1 = h - r.ymin;
    if (scissored) {
      x0 = std::max(x0, box[0]), y0 = std::max(y0, box[1]);
      x1 = std::min(x1, box[0] + box[2]), y1 = std::min(y1, box[1] + box[3]);
    }
    if (x1 <= x0 || y1 <= y0) continue;
    glScissor(x0, y0, x1 - x0, y1 - y0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glScissor(box[0], box[1], box[2], box[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  markStateDirty();
}

void GlDirectDisplayContext::scissorToComposeArea() {
  const GlRect& a = composeArea_;
  glEnable(GL_SCISSOR_TEST);
  glScissor(a.xmin, height() - a.ymax, a.xmax - a.xmin, a.ymax - a.ymin);
  scissorEnabled_ = true;
  scissor_ = GlRect{a.xmin, a.xmax, height() - a.ymax, height() - a.ymin};
  scissorEmpty_ = false;
}

void GlDirectDisplayContext::finishComposition(bool whole) {
  if (composing_) {
    glDisable(GL_SCISSOR_TEST);
    scissorEnabled_ = false;
    lastComposed_ = composeArea_;
    composing_ = false;
    return;
  }
  lastComposed_ = GlRect{0, width(), 0, height()};
  // A composition that left part of the stage out is no frame to keep.
  composedWhole_ = whole;
  composedGeneration_ = planeGeneration_;
}

void GlDirectDisplayContext::drawBackBufferRect(const GlRect& source, const GlRect& destination) {
  const float tw = float(backBuffer_->textureWidth()), th = float(backBuffer_->textureHeight());
  const float x0 = float(destination.xmin), x1 = float(destination.xmax);
  const float y0 = float(destination.ymin), y1 = float(destination.ymax);
  const float u0 = float(source.xmin) / tw, u1 = float(source.xmax) / tw;
  const float v0 = float(source.ymin) / th, v1 = float(source.ymax) / th;
  const float quad[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
  const float proj[4] = {2.0f / float(width()), -2.0f / float(height()), -1, 1};
  // The texture holds the surface's blue-first bytes unless the GL took them as BGRA.
  const int32_t format = backBuffer_->format();
  const int type = (format == 1 || format == 2) && backBuffer_->uploadFormat() != kGlBgra ? 1 : 0;
  blitPrograms().drawQuad(proj, quad, nullptr, blendBackBuffer_, type, 0);
  quadsDrawn_++;
}

bool GlDirectDisplayContext::presentBackBuffer() {
  quadsDrawn_ = 0;
  GlDirectPresentation p;
  if (hasPresentation_) {
    p = std::move(presentation_);
    hasPresentation_ = false;
  } else {
    p.source = GlRect{0, backBuffer_ ? backBuffer_->width() : 0, 0, backBuffer_ ? backBuffer_->height() : 0};
    p.destination = GlRect{0, width(), 0, height()};
  }
  if (!backBuffer_ || !backBuffer_->texture() || isEmpty(p.source) || isEmpty(p.destination)) {
    finishComposition(false);
    return true;
  }
  setViewport(GlRect{0, width(), 0, height()}, 1);
  // The bars show no stage: black, not the stage colour the frame was cleared to.
  if (!p.bars.empty() && !composing_) {
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    for (const GlRect& b : p.bars) {
      if (isEmpty(b)) continue;
      glScissor(b.xmin, height() - b.ymax, b.xmax - b.xmin, b.ymax - b.ymin);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    scissorEnabled_ = false;
  }
  // Something drawn beneath was cleared first: the whole stage goes over it.
  if (blendBackBuffer_ || composing_) p.dirty.clear();
  if (!p.dirty.empty()) {
    bool any = false;
    GlRect ignored;
    for (const GlRect& d : p.dirty) any = any || intersect(d, p.source, ignored);
    if (!any || (p.dirty.size() == 1 && isEmpty(p.dirty[0]))) {
      finishComposition(false);
      return true;
    }
  }
  if (!backBuffer_->bindTexture(0, 1)) {
    finishComposition(false);
    return true;
  }
  bool whole = true;
  if (composing_) {
    // What lay beneath may have drawn unscissored: the area again.
    scissorToComposeArea();
    GlRect r;
    if (intersect(composeArea_, p.source, r)) drawBackBufferRect(r, r);
  } else if (!(p.source == p.destination) || p.dirty.empty()) {
    drawBackBufferRect(p.source, p.destination);
  } else {
    whole = false;
    for (const GlRect& d : p.dirty) {
      GlRect r;
      if (intersect(d, p.source, r)) drawBackBufferRect(r, r);
    }
  }
  backBuffer_->unbindTexture(0);
  finishComposition(whole);
  return true;
}

#else

bool GlDirectDisplayContext::presentStage3DFrame(bool) { return false; }
bool GlDirectDisplayContext::presentPlanes() { return false; }
bool GlDirectDisplayContext::drawPlanesBeneathStage3D() { return false; }
void GlDirectDisplayContext::clearPlaneAreas() {}
bool GlDirectDisplayContext::presentBackBuffer() { return false; }

#endif

std::unique_ptr<GlVideoFrameTextures> GlDirectDisplayContext::createVideoTexture(int32_t width, int32_t height,
                                                                           uint32_t flags) {
  makeCurrent();
  return makeVideoFrameTextures(*this, width, height, flags);
}

}  // namespace qz::gl
