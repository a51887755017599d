#pragma once
// What the OpenGL ES 3D device needs of the layer that owns the GL context
// and shows the device's back buffer on the stage. Kept apart from the
// device so the display's layers implement it without the device's header.
// Player thread only.

#include <cstdint>

namespace qz::gpu3d {

class UploadContext3D;

/// A presented frame: the back buffer's colour texture (GL rows, bottom row
/// first) with `width` x `height` visible pixels in a texture of
/// `textureWidth` x `textureHeight`.
struct Stage3DFrame {
  uint32_t texture = 0;
  int32_t width = 0, height = 0;
  int32_t textureWidth = 0, textureHeight = 0;
};

class Stage3DDeviceInterface {
 public:
  virtual ~Stage3DDeviceInterface() = default;
  /// True when GL may be used now; `forced` is set when another GL user changed state since the last acquire.
  virtual bool acquire(bool& forced) = 0;
  /// Undoes a successful `acquire`.
  virtual void releaseAcquire() {}
  /// Called before GL objects are deleted.
  virtual void prepare() {}
  /// 2 or 3.
  virtual int apiLevel() const = 0;
  /// Back-buffer sizes must be powers of two.
  virtual bool needsPowerOfTwo() const { return false; }
  /// Shows the frame (called between acquire and releaseAcquire). Layers that do not present directly only count.
  virtual bool present(const Stage3DFrame& frame) = 0;
  /// The layer shows presented frames on the stage itself; otherwise the stage copies each frame out and
  /// composites it on the CPU.
  virtual bool presentsDirectly() const { return false; }
  /// The context of the layer's share group that texture upload workers use; null when the layer has none (the
  /// player's thread then uploads).
  virtual UploadContext3D* uploadContext() { return nullptr; }
  /// Threaded submission: the layer's context may be current on another thread than the player's. The device
  /// then moves it: `takeContext` makes it current on the calling thread, `releaseContext` lets go of it there.
  virtual bool threadedSubmission() const { return false; }
  virtual bool takeContext() { return false; }
  virtual void releaseContext() {}
  /// The stage area the layer covers, in device pixels with y down (from the Stage3D's bounds).
  virtual void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    (void)xmin, (void)xmax, (void)ymin, (void)ymax;
  }
};

}  // namespace qz::gpu3d
