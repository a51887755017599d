#include "host/ios/GlContexts.h"

#include <cstdio>

#include "platform/eagl/EaglContext.h"

namespace qz::host {

struct GlContexts::Target {
  eagl::RenderTarget gl;
};

GlContexts::GlContexts() : maker_([](int api, const eagl::Context* share) { return eagl::Context::create(api, share); }) {}

GlContexts::GlContexts(ContextMaker maker) : maker_(std::move(maker)) {}

GlContexts::~GlContexts() {
  releaseOffscreen();
  main_.reset();
  eagl::Context::clearCurrent();
}

int32_t GlContexts::mainApi() const { return main_ ? main_->api() : 0; }
int32_t GlContexts::offscreenApi() const { return offscreen_ ? offscreen_->api() : 0; }

int32_t GlContexts::createMain(int32_t type) {
  releaseOffscreen();
  main_.reset();
  displayMode_ = 0;
  lastError_.clear();
  // 1. Direct asks for API 3 first.
  if (type == 4) {
    main_ = maker_(3, nullptr);
    if (main_ && main_->makeCurrent()) {
      engineType_ = 4;
      displayMode_ = 2;
      return engineType_;
    }
    main_.reset();
  }
  // 2. GPU, and direct without API 3: API 2, keeping the type asked for.
  if (type == 3 || type == 4) {
    main_ = maker_(2, nullptr);
    if (main_ && main_->makeCurrent()) {
      engineType_ = type;
      displayMode_ = 2;
      return engineType_;
    }
    main_.reset();
  }
  // 3. Everything else, and a device without API 2: CPU rendering with no
  // context. Nothing would draw with one (the frames are presented from
  // memory), and the software GL's driver alone took some 50 MB resident.
  engineType_ = 1;
  return engineType_;
}

bool GlContexts::createOffscreen() {
  releaseOffscreen();
  if (engineType_ == 4) offscreen_ = maker_(3, main_.get());
  if (!offscreen_ && (engineType_ == 3 || engineType_ == 4)) offscreen_ = maker_(2, main_.get());
  if (!offscreen_) return false;
  if (!offscreen_->makeCurrent()) {
    offscreen_.reset();
    lastError_ = "the offscreen OpenGL ES context cannot be made current";
    return false;
  }
  target_ = std::make_unique<Target>();
  target_->gl = eagl::createRenderTarget(offscreenSide_, offscreenSide_);
  // A target the GL calls incomplete cannot be drawn into: the context
  // fails rather than rendering into nothing.
  if (!target_->gl.complete()) {
    char line[96];
    std::snprintf(line, sizeof line, "offscreen framebuffer incomplete (0x%04X, 0x%04X)", target_->gl.colourStatus,
                  target_->gl.depthStatus);
    releaseOffscreen();
    lastError_ = line;
    return false;
  }
  offscreenWidth_ = target_->gl.width;
  offscreenHeight_ = target_->gl.height;
  return true;
}

void GlContexts::releaseOffscreen() {
  if (!offscreen_) return;
  if (target_ && offscreen_->makeCurrent()) eagl::deleteRenderTarget(target_->gl);
  target_.reset();
  offscreen_.reset();
  eagl::Context::clearCurrent();
  offscreenWidth_ = offscreenHeight_ = 0;
}

bool GlContexts::makeMainCurrent() { return main_ && main_->makeCurrent(); }

void GlContexts::yieldCurrent() { eagl::Context::clearCurrent(); }

MainContextScope::MainContextScope(GlContexts* gl) : previous_(eagl::Context::current()) {
  if (!gl || !gl->mainContext()) return;
  current_ = previous_ == gl->mainContext() || gl->makeMainCurrent();
}

MainContextScope::~MainContextScope() {
  // Whatever the work inside left current, the thread gets back its own.
  if (eagl::Context::current() == previous_) return;
  if (!previous_ || !previous_->makeCurrent()) GlContexts::yieldCurrent();
}

std::string GlContexts::describeCurrent() { return eagl::Context::describeCurrent(); }

}  // namespace qz::host
