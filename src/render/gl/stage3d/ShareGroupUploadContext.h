#pragma once
// The context texture upload workers of a Stage3D layer write through: a GL
// context in the share group of the layer's own, made on the player's
// thread when the first worker is about to start, and made current by one
// worker at a time. A layer that loses its GL (or is disabled) refuses it
// from then on, so waiting uploads end as failed rather than writing into
// storage that is going.

#include <atomic>
#include <memory>
#include <mutex>

#include "render/driver/Stage3DDeviceInterface.h"

namespace qz::eagl {
class Context;
}

namespace qz::gl {

class ShareGroupUploadContext final : public gpu3d::UploadContext3D {
 public:
  /// `api` 2 or 3.
  explicit ShareGroupUploadContext(int api);
  ~ShareGroupUploadContext() override;
  ShareGroupUploadContext(const ShareGroupUploadContext&) = delete;
  ShareGroupUploadContext& operator=(const ShareGroupUploadContext&) = delete;

  /// The context whose share group the upload context joins (not owned); null: the one current on the player's
  /// thread at `prepare`. Player's thread, before `prepare`.
  void setGroup(eagl::Context* group) { group_ = group; }
  bool prepare() override;
  bool makeCurrent() override;
  void release() override;
  /// Any thread.
  void setUsable(bool usable) { usable_.store(usable); }
  bool usable() const { return usable_.load(); }
  /// Workers' runs through the context so far.
  int runs() const { return runs_.load(); }

 private:
  int api_;
  eagl::Context* group_ = nullptr;
  std::mutex hold_;  ///< Held by the worker that has the context current.
  std::unique_ptr<eagl::Context> context_;
  std::atomic<bool> usable_{true};
  std::atomic<int> runs_{0};
};

}  // namespace qz::gl
