#include "render/gl/stage3d/GlStage3DLayer.h"

#include <algorithm>
#include <cstring>

#include "render/bitmap/BitmapSurface.h"
#include "render/gl/GlPlatform.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/stage3d/ShareGroupUploadContext.h"

namespace qz::gl {

GlStage3DLayer::GlStage3DLayer(GlDirectDisplayContext* display, int32_t secondary)
    : display_(display), secondary_(secondary) {
  if (!display_) return;
  display_->addStage3DLayer(this);
  if (secondary_ == 0) display_->registerStage3DLayer(this);
}

GlStage3DLayer::~GlStage3DLayer() {
  while (scopeCount_ > 0) scopes_[--scopeCount_].reset();
  if (!display_) return;
  if (secondary_ == 0) display_->unregisterStage3DLayer(this);
  display_->removeStage3DLayer(this);
}

void GlStage3DLayer::setDisplay(GlDirectDisplayContext* display) {
  if (display == display_) return;
  if (display_) {
    if (secondary_ == 0) display_->unregisterStage3DLayer(this);
    display_->removeStage3DLayer(this);
  }
  display_ = display;
  if (!display_) return;
  display_->addStage3DLayer(this);
  if (secondary_ != 0) return;
  display_->registerStage3DLayer(this);
  // Until the device's next present the display composes its own frames.
  display_->stage3DPresents = false;
  display_->stage3DAntialias = antialias_;
  if (requestedSamples_ >= 0)
    if (GLPlatform* p = display_->platformGl()) p->requestSamples(requestedSamples_);
  // The new drawable holds the display's frame: the device's next frame
  // finds it cleared (and the video planes drawn) first.
  presentedSinceClear_ = true;
}

void GlStage3DLayer::attachDevice(const void* device) {
  // The drawable is made ready for the device's first frame as each later
  // frame is after a present: cleared, the video planes drawn in it.
  if (device && display_ && secondary_ == 0 && !disabled() && display_->makeCurrent()) {
    GlUsageLock& lock = display_->usageLock();
    ScopedCriticalSection hold(lock);
    lock.take(kUsagePresent, this);
    display_->resetGlState();
    display_->markStateDirty();
    if (bindFramebuffer()) display_->drawPlanesBeneathStage3D();
    // The drawable no longer holds the display's last frame.
    display_->planeChanged();
  }
  device_ = device;
}

void GlStage3DLayer::setContext(eagl::Context* context, bool threadedSubmission) {
  context_ = context;
  threaded_ = context && threadedSubmission;
}

gpu3d::UploadContext3D* GlStage3DLayer::uploadContext() {
  if (!context_) return nullptr;
  if (!upload_) {
    upload_ = std::make_unique<ShareGroupUploadContext>(apiLevel());
    upload_->setGroup(context_);
  }
  upload_->setUsable(!disabled());
  return upload_.get();
}

int GlStage3DLayer::uploadRuns() const { return upload_ ? upload_->runs() : 0; }

void GlStage3DLayer::setDisabled(bool disabled) {
  disabled_.store(disabled);
  if (upload_) upload_->setUsable(!disabled);
}

void GlStage3DLayer::detachDevice() {
  device_ = nullptr;
  framebufferInUse_ = false;
  if (display_ && secondary_ == 0 && display_->primaryStage3DLayer() == this) {
    display_->stage3DPresents = false;
    display_->planeChanged();
  }
}

bool GlStage3DLayer::readyForUse() { return !disabled() && display_ && display_->platformGl(); }

bool GlStage3DLayer::activate(int32_t forced) { return makeCurrent(forced != 0); }

bool GlStage3DLayer::makeCurrent(bool) {
  prepared_ = false;
  if (disabled() || !display_ || !display_->makeCurrent()) return false;
  // The device binds its own framebuffers and state behind the display's
  // cache, and the display's next present must set its state again.
  display_->markStateDirty();
  if (!presentedSinceClear_.exchange(false)) return true;
  // Drawing into an offscreen back buffer leaves the drawable to the
  // present, which composes all of it.
  if (!framebufferInUse_ || !bindFramebuffer()) return true;
  // Stage video lies beneath the device's frame: the drawable is cleared
  // and the planes drawn, before the device draws over its rectangle.
  if (display_->hasPlanes()) {
    display_->drawPlanesBeneathStage3D();
    prepared_ = true;
    return true;
  }
  // The device clears and draws its rectangle; what lies around it shows
  // the stage's background beneath the stage. GL rows run bottom-up.
  const int32_t w = display_->width(), h = display_->height();
  const GlRect& r = stageRect_;
  const int32_t bands[4][4] = {{0, h - r.ymin, w, r.ymin},
                               {0, 0, w, h - r.ymax},
                               {0, h - r.ymax, r.xmin, r.ymax - r.ymin},
                               {r.xmax, h - r.ymax, w - r.xmax, r.ymax - r.ymin}};
  glEnable(GL_SCISSOR_TEST);
  for (const auto& b : bands) {
    if (b[2] <= 0 || b[3] <= 0) continue;
    glScissor(b[0], b[1], b[2], b[3]);
    display_->clearFrame();
  }
  glDisable(GL_SCISSOR_TEST);
  // Scissor, clear colour and mask changed behind the device's cache.
  prepared_ = true;
  return true;
}

bool GlStage3DLayer::configureFramebuffer(int32_t, int32_t, int32_t, bool depth) {
  if (!display_) return false;
  // The drawable's depth and stencil come with the display, as the descriptor asked.
  const bool matches = depth == display_->depthAndStencil();
  if (secondary_ == 0) display_->stage3DPresents = matches;
  framebufferInUse_ = matches;
  return matches;
}

bool GlStage3DLayer::setSamples(int32_t antialias) {
  if (!display_) return false;
  display_->stage3DAntialias = antialias_ = antialias > 0;
  const int32_t samples = antialias < 1 ? antialias : std::min(1 << std::min(antialias, 30), 4);
  requestedSamples_ = samples;
  if (GLPlatform* p = display_->platformGl()) p->requestSamples(samples);
  return true;
}

bool GlStage3DLayer::bindFramebuffer() {
  if (!display_) return false;
  display_->forgetFramebuffer(display_->boundFramebuffer());
  return display_->bindRenderFramebuffer(false, nullptr, false, false);
}

int32_t GlStage3DLayer::originY() const { return (display_ ? display_->height() : 0) - stageRect_.ymax; }

bool GlStage3DLayer::hasExtension(const char* name) const {
  if (disabled() || !name || !*name) return false;
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = std::strlen(name);
  for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

bool GlStage3DLayer::drawToBitmapData(gpu3d::Stage3DRenderTargets& targets, bitmap::BitmapSurface& surface) {
  const int32_t format = surface.format();
  if (format != 1 && format != 2) return false;
  GlContextScope scope(*this, kUsagePresent, nullptr, GlContextScope::kAnyUsage, nullptr, 0);
  if (!scope.usable()) return false;
  if (!surface.lock(nullptr)) return true;
  const int32_t w = surface.width(), h = surface.height(), stride = surface.stride();
  uint8_t* pixels = surface.pixels();
  if (targets.readBackRows(reinterpret_cast<uint32_t*>(pixels), w, h, stride, format == 1) &&
      !surface.isBottomUp()) {
    const size_t bytes = size_t(w) * 4;
    std::unique_ptr<uint8_t[]> row(new uint8_t[bytes]);
    for (int32_t y = 0; y < h / 2; ++y) {
      uint8_t* a = pixels + int64_t(y) * stride;
      uint8_t* b = pixels + int64_t(h - 1 - y) * stride;
      std::memcpy(row.get(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, row.get(), bytes);
    }
  }
  surface.unlock(false);
  return true;
}

bool GlStage3DLayer::acquire(bool& forced) { return enter(forced, true); }

// The player's thread asked the gate when it queued the record.
bool GlStage3DLayer::acquireQueued(bool& forced) {
  workerScopes_.fetch_add(1);
  return enter(forced, false);
}

bool GlStage3DLayer::workAllowed() { return !gpuWorkRefused() && !disabled(); }

bool GlStage3DLayer::enter(bool& forced, bool consultGate) {
  forced = false;
  if (disabled() || !display_ || scopeCount_ == kMaxScopes) return false;
  std::optional<GlContextScope>& scope = scopes_[scopeCount_];
  prepared_ = false;
  // The gate may raise the background error into the running script.
  scope.emplace(*this, kUsageDevice, device_, kUsageDevice, device_, 0, consultGate);
  if (!scope->usable()) {
    scope.reset();
    return false;
  }
  forced = scope->forced() != 0 || prepared_;
  scopeCount_++;
  return true;
}

void GlStage3DLayer::releaseAcquire() {
  if (scopeCount_ > 0) scopes_[--scopeCount_].reset();
}

int GlStage3DLayer::apiLevel() const {
  const GLPlatform* p = display_ ? display_->platformGl() : nullptr;
  return p && p->majorVersion_ >= 3 ? 3 : 2;
}

bool GlStage3DLayer::needsPowerOfTwo() const {
  const GLPlatform* p = display_ ? display_->platformGl() : nullptr;
  return !disabled() && p && p->powerOfTwoTextures_;
}

void GlStage3DLayer::setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  const GlRect r{xmin, xmax, ymin, ymax};
  // Moved, its frame shows elsewhere beneath the stage.
  if (display_ && secondary_ == 0 && !(r == stageRect_)) display_->planeChanged();
  stageRect_ = r;
  // Until its first frame the layer leaves presenting to the display.
  if (display_ && secondary_ == 0) display_->stage3DPresents = presents_ > 0 && xmax > xmin && ymax > ymin;
}

bool GlStage3DLayer::present(const gpu3d::Stage3DFrame& frame) {
  if (disabled() || !display_) return false;
  // Drawn into the drawable, the frame is the device's whole back buffer there.
  frame_ = frame;
  if (secondary_ == 0) display_->planeChanged();
  bool ok;
  {
    GlUsageLock& lock = display_->usageLock();
    ScopedCriticalSection hold(lock);
    // The layer is not the display: its present sets the GL state again.
    lock.take(kUsagePresent, this);
    ok = display_->presentStage3DFrame(frame.native);
  }
  presents_++;
  presentedSinceClear_ = true;
  if (secondary_ == 0)
    display_->stage3DPresents = stageRect_.xmax > stageRect_.xmin && stageRect_.ymax > stageRect_.ymin;
  return ok;
}

bool GlStage3DLayer::drawPlane() {
  const GlRect& r = stageRect_;
  if (disabled() || !display_ || !frame_.texture || frame_.textureWidth <= 0 || frame_.textureHeight <= 0 || r.xmax <= r.xmin ||
      r.ymax <= r.ymin)
    return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame_.texture);
  // The texture's rows run bottom-up: its top visible row meets the rectangle's top.
  const float x0 = float(r.xmin), x1 = float(r.xmax), y0 = float(r.ymin), y1 = float(r.ymax);
  const float u = float(frame_.width) / float(frame_.textureWidth);
  const float v = float(frame_.height) / float(frame_.textureHeight);
  const float quad[16] = {x0, y0, 0, v, x1, y0, u, v, x0, y1, 0, 0, x1, y1, u, 0};
  display_->blitPrograms().drawQuad(display_->projection(), quad, nullptr, false, 0, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

}  // namespace qz::gl
