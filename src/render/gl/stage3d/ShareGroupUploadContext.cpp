#include "render/gl/stage3d/ShareGroupUploadContext.h"

#include "platform/eagl/EaglContext.h"

namespace qz::gl {

ShareGroupUploadContext::ShareGroupUploadContext(int api) : api_(api) {}

ShareGroupUploadContext::~ShareGroupUploadContext() {
  // No worker holds it any more (the device waited for its workers before its layer goes).
  std::lock_guard<std::mutex> hold(hold_);
  context_.reset();
}

bool ShareGroupUploadContext::prepare() {
  // A lost layer still starts the worker, whose refused context ends the upload as failed.
  if (context_) return true;
  eagl::Context* group = group_ ? group_ : eagl::Context::current();
  if (!group) return false;
  context_ = eagl::Context::create(api_, group);
  return context_ != nullptr;
}

bool ShareGroupUploadContext::makeCurrent() {
  hold_.lock();
  runs_.fetch_add(1);
  return usable_.load() && context_ && context_->makeCurrent();
}

void ShareGroupUploadContext::release() {
  eagl::Context::clearCurrent();
  hold_.unlock();
}

}  // namespace qz::gl
