#pragma once
// The display of rendering mode 3 on this host: a GPU-mode display context
// on the player's main GL context. Each frame the stage is drawn by the GPU
// frame driver into the context's back buffer and presented; the drawable
// keeps its frames, so a frame draws, resolves, reads back and copies only
// the area that changed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/render/GpuTreePaint.h"
#include "host/ios/StageGlDisplay.h"

namespace qz::host {

class GpuStageDisplay final : public GpuFrameTarget, public StageGlDisplay {
 public:
  /// The display for `surface`'s size on `contexts`' main context (which
  /// must be of API 2 or 3); null, with `error` set, when none can be made.
  /// `renderScale` is the stage's (sub-pixels a pixel).
  static std::unique_ptr<GpuStageDisplay> open(GlContexts* contexts, StageSurface* surface, int32_t renderScale,
                                               std::string& error);

  // GpuFrameTarget: the frame drawn, presented and copied to the surface.
  bool drawFrame(PlayerStage& stage, NodeStageTree& tree) override;
  /// Meshes the last frame drew.
  int32_t lastShapes() const { return shapes_; }
  /// The area the last drawn frame drew and presented (surface pixels).
  const SRECT& lastArea() const { return lastArea_; }
  /// False once a frame failed (the CPU draws from then on).
  bool drawing() const { return !failed_; }

  // GlDisplayOwner: the background put beneath the video planes is the stage's.
  uint32_t stageBackground() override { return background_; }
  int32_t renderModeValue() override { return transparent_ ? 5 : 0; }

 private:
  GpuStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale);
  bool stop(const char* why);
  bool drawOnGpu(PlayerStage& stage, NodeStageTree& tree);

  int32_t shapes_ = 0;
  SRECT lastArea_ = emptyRect();
  bool failed_ = false;
  uint32_t background_ = 0xFFFFFF;
  bool transparent_ = false;
  /// Where the planes lay in the last frame: a plane that moves, comes or
  /// goes redraws the whole frame.
  std::vector<gl::GlRect> planeAreas_;
};

}  // namespace qz::host
