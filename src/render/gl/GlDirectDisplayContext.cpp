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
  if (surfaceWidth_ == 0 || surfaceHeight_ == 0) return true;
  if (!owner_ || !owner_->platformGl()) return false;
  if (tiles_.empty()) {
#ifdef QZ_HAVE_GLES2
    if (hasBgraUploadToken(owner_->platformGl()->extensions_)) uploadFormat_ = kGlBgra;
    const int32_t side = direct_->tileSide();
    if (side <= 0) return false;
    const bool powerOfTwo = owner_->platformGl()->powerOfTwoTextures_;
    // A texture side the GL takes for `n` pixels: padded as usual where
    // that stays within the limit, else the next power of two or exact.
    auto textureSideOf = [&](int32_t n) {
      const int32_t padded = textureSide(n, powerOfTwo);
      if (padded <= side) return padded;
      int32_t p = 1;
      while (p < n) p <<= 1;
      return powerOfTwo ? p : n;
    };
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int32_t y = 0; y < surfaceHeight_; y += side)
      for (int32_t x = 0; x < surfaceWidth_; x += side) {
        GlBackBufferTile t;
        t.area = GlRect{x, std::min(x + side, surfaceWidth_), y, std::min(y + side, surfaceHeight_)};
        t.textureWidth = textureSideOf(t.area.xmax - t.area.xmin);
        t.textureHeight = textureSideOf(t.area.ymax - t.area.ymin);
        GLuint n = 0;
        glGenTextures(1, &n);
        if (n) {
          t.texture = n;
          tiles_.push_back(t);
          glBindTexture(GL_TEXTURE_2D, n);
          glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.textureWidth, t.textureHeight, 0, uploadFormat_, GL_UNSIGNED_BYTE,
                       nullptr);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        if (!n || owner_->checkGlError()) {
          deleteTiles();
          return false;
        }
      }
    glBindTexture(GL_TEXTURE_2D, 0);
    tileSide_ = side;
    texture_ = tiles_.front().texture;
    textureWidth_ = tiles_.front().textureWidth, textureHeight_ = tiles_.front().textureHeight;
    filter_ = GL_NEAREST;
#else
    return false;
#endif
  }
  if (rawPixels() && !frameBuffer_) return true;
  frameBuffer_.reset();
  frameBytes_ = 0;
  // The size as 32 bits hold it: with the sign bit set no allocation could
  // serve it (the player's cut of a screen keeps real surfaces far below).
  const uint32_t bytes = uint32_t(surfaceWidth_) * uint32_t(surfaceHeight_) * 4u;
  if (int32_t(bytes) < 0) return false;
  if (bytes == 0) return true;
  frameBuffer_.reset(new (std::nothrow) uint8_t[bytes]);
  if (!frameBuffer_) return false;
  frameBytes_ = bytes;
  return true;
}

void GlDirectBackBuffer::deleteTiles() {
#ifdef QZ_HAVE_GLES2
  if (!tiles_.empty() && owner_ && owner_->makeCurrent())
    for (const GlBackBufferTile& t : tiles_) {
      GLuint n = t.texture;
      glDeleteTextures(1, &n);
    }
#endif
  tiles_.clear();
  tileSide_ = 0;
  texture_ = 0;
  textureWidth_ = textureHeight_ = 0;
}

void GlDirectBackBuffer::releaseTexture() {
  frameBuffer_.reset();
  frameBytes_ = 0;
  if (staged_) setPixelWindow(nullptr, 0, nullptr);
  staged_ = false;
  deleteTiles();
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
  // Each tile takes its part of the rectangle; a part narrower than the
  // rectangle is packed first (ES 2 has no row length to upload with).
  const int64_t stride = int64_t(r.xmax - r.xmin) * 4;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const GlBackBufferTile& t : tiles_) {
    const int32_t x0 = std::max(r.xmin, t.area.xmin), x1 = std::min(r.xmax, t.area.xmax);
    const int32_t y0 = std::max(r.ymin, t.area.ymin), y1 = std::min(r.ymax, t.area.ymax);
    if (x0 >= x1 || y0 >= y1) continue;
    const uint8_t* rows = frameBuffer_.get() + int64_t(y0 - r.ymin) * stride + int64_t(x0 - r.xmin) * 4;
    const size_t rowBytes = size_t(x1 - x0) * 4;
    if (int64_t(rowBytes) != stride) {
      repacked_.resize(rowBytes * size_t(y1 - y0));
      for (int32_t y = y0; y < y1; ++y)
        std::memcpy(repacked_.data() + size_t(y - y0) * rowBytes, rows + int64_t(y - y0) * stride, rowBytes);
      rows = repacked_.data();
    }
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0 - t.area.xmin, y0 - t.area.ymin, x1 - x0, y1 - y0, uploadFormat_,
                    GL_UNSIGNED_BYTE, rows);
  }
#endif
  lastUpload_ = r;
}

bool GlDirectBackBuffer::readPixels(uint8_t* destination, int32_t stride) {
#ifdef QZ_HAVE_GLES2
  if (tiles_.empty() || width() <= 0 || height() <= 0) return false;
  // The texture's rows are the surface's from the top (as they were
  // uploaded). Words uploaded as they lie come back so; BGRA uploads were
  // turned round by the GL.
  const bool swap = uploadFormat_ == kGlBgra;
  std::vector<uint8_t> rgba;
  bool ok = true;
  for (const GlBackBufferTile& t : tiles_) {
    const int32_t w = t.area.xmax - t.area.xmin, h = t.area.ymax - t.area.ymin;
    std::unique_ptr<RenderTarget> target = owner_->acquireRenderTarget(true, t.textureWidth, t.textureHeight);
    target->setTexture(t.texture, t.textureWidth, t.textureHeight);
    ok = target->bind();
    if (ok) {
      owner_->forgetFramebuffer(owner_->boundFramebuffer());
      while (glGetError() != GL_NO_ERROR) {
      }
      rgba.resize(size_t(w) * size_t(h) * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      ok = glGetError() == GL_NO_ERROR;
      for (int32_t y = 0; ok && y < h; ++y) {
        const uint8_t* src = rgba.data() + size_t(y) * size_t(w) * 4;
        uint8_t* dst = destination + int64_t(t.area.ymin + y) * stride + int64_t(t.area.xmin) * 4;
        std::memcpy(dst, src, size_t(w) * 4);
        if (swap)
          for (int32_t x = 0; x < w; ++x) std::swap(dst[x * 4], dst[x * 4 + 2]);
      }
    }
    target->detachTexture();
    owner_->releaseRenderTarget(std::move(target));
    if (!ok) break;
  }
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
  if (backBuffer_->width() == width && backBuffer_->height() == height && backBuffer_->hasPixels() &&
      backBuffer_->tileSide() == tileSide())
    return true;
  const uint32_t flags = backBuffer_->flags() | kSurfaceExternalPixels;
  backBuffer_.reset();
  composedWhole_ = false;
  backBuffer_ = std::make_unique<GlDirectBackBuffer>(this, width, height, flags);
  (void)backBuffer_->createTexture();
  return true;
}

bool GlDirectDisplayContext::sizeBackBuffer(int32_t width, int32_t height, bool* remade) {
  if (remade) *remade = false;
  if (!backBuffer_ || width <= 0 || height <= 0) return false;
  if (backBuffer_->width() == width && backBuffer_->height() == height && backBuffer_->hasPixels() &&
      backBuffer_->tileSide() == tileSide())
    return true;
  const uint32_t flags = backBuffer_->flags() | kSurfaceExternalPixels;
  backBuffer_.reset();
  composedWhole_ = false;
  backBuffer_ = std::make_unique<GlDirectBackBuffer>(this, width, height, flags);
  if (remade) *remade = true;
  return backBuffer_->createTexture();
}

int32_t GlDirectDisplayContext::tileSide() {
  int32_t limit = maxTextureSize();
  if (platformGl() && platformGl()->maxRenderSize_ > 0) limit = std::min(limit, platformGl()->maxRenderSize_);
  if (limit <= 0) return 0;
  // Whole tiles then need no padding: a power of two where the GL asks for
  // one, else a multiple of 32.
  if (platformGl() && platformGl()->powerOfTwoTextures_) {
    int32_t p = 1;
    while (p <= limit / 2) p <<= 1;
    return p;
  }
  return limit >= 32 ? limit / 32 * 32 : limit;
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

namespace {

// The first pixel of d0..d1 whose centre samples texel `edge` or beyond of
// s0..s1, sampling as the CPU's scaled present does (the texel under the
// centre, in integers): where a tile's quad begins or ends.
int32_t firstSampling(int32_t s0, int32_t s1, int32_t d0, int32_t d1, int32_t edge) {
  const int64_t part = int64_t(s1) - s0, across = int64_t(d1) - d0;
  int32_t lo = d0, hi = d1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (s0 + (2 * (int64_t(mid) - d0) + 1) * part / (2 * across) >= edge)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

void GlDirectDisplayContext::drawBackBufferRect(const GlRect& source, const GlRect& destination) {
  const double kx = double(source.xmax - source.xmin) / (double(destination.xmax) - destination.xmin);
  const double ky = double(source.ymax - source.ymin) / (double(destination.ymax) - destination.ymin);
  const float proj[4] = {2.0f / float(width()), -2.0f / float(height()), -1, 1};
  // The texture holds the surface's blue-first bytes unless the GL took them as BGRA.
  const int32_t format = backBuffer_->format();
  const int type = (format == 1 || format == 2) && backBuffer_->uploadFormat() != kGlBgra ? 1 : 0;
  for (const GlBackBufferTile& t : backBuffer_->tiles()) {
    GlRect part;
    if (!intersect(t.area, source, part)) continue;
    // The pixels whose centres sample this tile; their quad keeps the whole
    // rectangle's mapping, so seams fall between pixels, none twice.
    // A part's edge on the rectangle's own edge is the destination's edge.
    auto column = [&](int32_t edge) {
      return edge == source.xmin   ? destination.xmin
             : edge == source.xmax ? destination.xmax
                                   : firstSampling(source.xmin, source.xmax, destination.xmin, destination.xmax, edge);
    };
    auto row = [&](int32_t edge) {
      return edge == source.ymin   ? destination.ymin
             : edge == source.ymax ? destination.ymax
                                   : firstSampling(source.ymin, source.ymax, destination.ymin, destination.ymax, edge);
    };
    const int32_t x0 = column(part.xmin), x1 = column(part.xmax);
    const int32_t y0 = row(part.ymin), y1 = row(part.ymax);
    if (x0 >= x1 || y0 >= y1) continue;
    // Centres fall on texel edges or at least 1 / (2 x across) from one;
    // half of that forward takes an edge to the texel after it, as the CPU
    // does, and leaves every centre as far from an edge as can be.
    const double tw = t.textureWidth, th = t.textureHeight;
    const double ex = 0.25 / (double(destination.xmax) - destination.xmin);
    const double ey = 0.25 / (double(destination.ymax) - destination.ymin);
    auto u = [&](int32_t x) {
      const double s = x == destination.xmax ? source.xmax : source.xmin + (x - destination.xmin) * kx;
      return float((s + ex - t.area.xmin) / tw);
    };
    auto v = [&](int32_t y) {
      const double s = y == destination.ymax ? source.ymax : source.ymin + (y - destination.ymin) * ky;
      return float((s + ey - t.area.ymin) / th);
    };
    const float fx0 = float(x0), fx1 = float(x1), fy0 = float(y0), fy1 = float(y1);
    const float u0 = u(x0), u1 = u(x1), v0 = v(y0), v1 = v(y1);
    const float quad[16] = {fx0, fy0, u0, v0, fx1, fy0, u1, v0, fx0, fy1, u0, v1, fx1, fy1, u1, v1};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    blitPrograms().drawQuad(proj, quad, nullptr, blendBackBuffer_, type, 0);
    quadsDrawn_++;
  }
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
