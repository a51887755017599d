#pragma once
// The player's scratch surfaces made by a main stage's display context: CPU
// pixel surfaces with a render context aimed at them.

#include <cstdint>

#include "player/platform/ScratchSurface.h"

namespace qz {

class DisplayContext;

class DisplayScratchSurfaces final : public ScratchSurfaceFactory {
 public:
  /// `context` is not owned and must outlive what this makes.
  explicit DisplayScratchSurfaces(DisplayContext* context) : context_(context) {}
  ~DisplayScratchSurfaces() = default;

  /// Null for an empty size or when the display context makes no surface
  /// with addressable pixels.
  ScratchSurface* createScratchSurface(const void* renderer, int32_t width, int32_t height, int32_t format) override;
  /// Every pixel transparent black.
  void clearScratchSurface(ScratchSurface* surface) override;
  void destroyScratchSurface(ScratchSurface* surface) override;

 private:
  DisplayContext* context_;
};

}  // namespace qz
