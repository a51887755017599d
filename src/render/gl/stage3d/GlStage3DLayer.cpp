#include "render/gl/stage3d/GlStage3DLayer.h"

#include "render/gl/GlPlatform.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/stage3d/ShareGroupUploadContext.h"

namespace qz::gl {

GlStage3DLayer::GlStage3DLayer(GlDirectDisplayContext* display, int32_t secondary)
    : display_(display), secondary_(secondary) {
  if (display_ && secondary_ == 0) display_->registerStage3DLayer(this);
}

GlStage3DLayer::~GlStage3DLayer() {
  while (scopeCount_ > 0) scopes_[--scopeCount_].reset();
  if (display_ && secondary_ == 0) display_->unregisterStage3DLayer(this);
}

void GlStage3DLayer::attachDevice(const void* device) { device_ = device; }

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
  if (display_ && secondary_ == 0 && display_->primaryStage3DLayer() == this) {
    display_->stage3DPresents = false;
    display_->planeChanged();
  }
}

bool GlStage3DLayer::readyForUse() { return !disabled() && display_ && display_->platformGl(); }

bool GlStage3DLayer::activate(int32_t) {
  if (!display_->makeCurrent()) return false;
  // The device binds its own framebuffers and state behind the display's
  // cache, and the display's next present must set its state again.
  display_->markStateDirty();
  presentedSinceClear_ = false;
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
  // The gate may raise the background error into the running script.
  scope.emplace(*this, kUsageDevice, device_, kUsageDevice, device_, 0, consultGate);
  if (!scope->usable()) {
    scope.reset();
    return false;
  }
  forced = scope->forced() != 0;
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
  frame_ = frame;
  if (secondary_ == 0) display_->planeChanged();
  bool ok;
  {
    GlUsageLock& lock = display_->usageLock();
    ScopedCriticalSection hold(lock);
    // The layer is not the display: its present sets the GL state again.
    lock.take(kUsagePresent, this);
    ok = display_->presentStage3DFrame();
  }
  presents_++;
  presentedSinceClear_ = true;
  if (secondary_ == 0)
    display_->stage3DPresents = stageRect_.xmax > stageRect_.xmin && stageRect_.ymax > stageRect_.ymin;
  return ok;
}

bool GlStage3DLayer::drawPlane() {
  const GlRect& r = stageRect_;
  if (disabled() || !frame_.texture || frame_.textureWidth <= 0 || frame_.textureHeight <= 0 || r.xmax <= r.xmin ||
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
