#pragma once
// What the stage paint sees of a Stage3D's context. A context whose device
// presents its frames on the stage itself has its rectangle left open in
// the CPU frame; otherwise each presented frame is copied into this
// object's surface and painted beneath the display list.
//
// The display context owns it (its 3D slot); the Stage3D that fills it is
// told when the display lets it go, and cuts the link when it goes first.

#include <memory>

#include "render/driver/DisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::stage3d {

class Stage3DObject;

class Stage3DComposition final : public StageContext3D {
 public:
  Stage3DComposition(Stage3DObject* owner, DisplayContext* display) : owner_(owner), display_(display) {}
  bool active() const override { return owner_ && shows_; }
  bool presentedByGpu() const override { return presentsDirectly_; }
  SRECT viewport() const override { return viewport_; }
  const CpuBitmapSurface* backBuffer() const override { return surface_.get(); }
  /// The display lets go of it: the Stage3D forgets it.
  void dispose() override;
  /// The stage's layout changed: the Stage3D gives it its area again.
  void refresh() override;

  DisplayContext* display() const { return display_; }
  /// The Stage3D goes first: nothing shows from now on.
  void orphan() {
    owner_ = nullptr;
    surface_.reset();
  }
  void setShows(bool on) { shows_ = on; }
  void setPresentsDirectly(bool on) { presentsDirectly_ = on; }
  void setViewport(const SRECT& r) { viewport_ = r; }
  /// The surface for frames of `width` x `height`: kept when it has that
  /// size, else made anew through the display (null when it cannot be).
  CpuBitmapSurface* surfaceOfSize(int32_t width, int32_t height);
  void releaseSurface() { surface_.reset(); }

 private:
  Stage3DObject* owner_;    ///< Not owned; null once orphaned.
  DisplayContext* display_;  ///< Owns this object.
  std::unique_ptr<CpuBitmapSurface> surface_;
  SRECT viewport_ = emptyRect();
  bool shows_ = false;
  bool presentsDirectly_ = false;
};

}  // namespace qz::stage3d
