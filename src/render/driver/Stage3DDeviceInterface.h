#pragma once
// What the OpenGL ES 3D device needs of the layer that owns the GL context
// and shows the device's back buffer on the stage. Declared here, below the
// device, so that the GL renderer's stage layers implement it without the
// device's header. Player thread only.

#include <cstdint>

namespace qz::eagl {
class Context;
}
namespace qz::bitmap {
class BitmapSurface;
}

namespace qz::gpu3d {

/// A GL context of the device's share group that texture upload workers make current for their run. One worker
/// at a time holds it: `makeCurrent` waits while another does.
class UploadContext3D {
 public:
  virtual ~UploadContext3D() = default;
  /// Player's thread, before a worker starts; false when workers cannot upload (the player's thread then does).
  virtual bool prepare() = 0;
  /// On the worker; false when refused (a lost context).
  virtual bool makeCurrent() = 0;
  /// On the worker, after a `makeCurrent` (whatever it answered).
  virtual void release() = 0;
};

/// A presented frame: the back buffer's colour texture (GL rows, bottom row
/// first) with `width` x `height` visible pixels in a texture of
/// `textureWidth` x `textureHeight`.
struct Stage3DFrame {
  uint32_t texture = 0;
  int32_t width = 0, height = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  /// The device drew into the layer's framebuffer itself (no texture): the layer presents what is there.
  bool native = false;
};

/// The device's back buffer as the layer reads it for drawToBitmapData.
class Stage3DRenderTargets {
 public:
  virtual ~Stage3DRenderTargets() = default;
  /// Binds the back buffer for reading and writes its visible pixels (0xAARRGGBB) as GL delivers them, the
  /// bottom row first; `opaque` gives every pixel alpha 255. In a scope of the layer's.
  virtual bool readBackRows(uint32_t* pixels, int32_t width, int32_t height, int32_t stride, bool opaque) = 0;
};

class Stage3DDeviceInterface {
 public:
  virtual ~Stage3DDeviceInterface() = default;
  /// True when GL may be used now; `forced` is set when another GL user changed state since the last acquire.
  virtual bool acquire(bool& forced) = 0;
  /// The same on the submission worker, for records the player's thread queued after `workAllowed` said yes:
  /// nothing there may raise into script.
  virtual bool acquireQueued(bool& forced) { return acquire(forced); }
  /// Player's thread, before a record is queued: whether GPU work is allowed now (a refusal may raise the
  /// background error into the running script, as `acquire` does).
  virtual bool workAllowed() { return true; }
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
  /// Threaded submission: the context the layer draws with, which the device may lend to its submission worker
  /// between the player's thread's own uses of it (eagl::Context's loans); null keeps submission synchronous.
  virtual eagl::Context* movableContext() { return nullptr; }
  /// The stage area the layer covers, in device pixels with y down (from the Stage3D's bounds).
  virtual void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    (void)xmin, (void)xmax, (void)ymin, (void)ymax;
  }

  // The layer's own framebuffer, which the device may draw into as its back buffer (the drawable's, beneath the
  // stage) instead of an offscreen one.
  /// The layer has a framebuffer the back buffer can be.
  virtual bool hasFramebuffer() const { return false; }
  /// Readies it for a back buffer of this size and settings; false when it cannot serve them.
  virtual bool configureFramebuffer(int32_t width, int32_t height, int32_t antialias, bool depth) {
    (void)width, (void)height, (void)antialias, (void)depth;
    return false;
  }
  /// The multisampling of the layer's framebuffer for an antialias level.
  virtual bool setSamples(int32_t antialias) {
    (void)antialias;
    return false;
  }
  /// Binds the layer's framebuffer as the draw target.
  virtual bool bindFramebuffer() { return false; }
  /// Where the back buffer lies in the layer's framebuffer (GL pixels, y up).
  virtual int32_t originX() const { return 0; }
  virtual int32_t originY() const { return 0; }
  /// Whether `name` is one of the GL's extensions.
  virtual bool hasExtension(const char* name) const {
    (void)name;
    return false;
  }
  /// A value the device passes on unchanged (the layer's disabled state).
  virtual bool layerValue() const { return false; }
  /// Copies the back buffer into a 32-bit surface, the right way up; false when it could not start.
  virtual bool drawToBitmapData(Stage3DRenderTargets& targets, bitmap::BitmapSurface& surface) {
    (void)targets, (void)surface;
    return false;
  }
};

}  // namespace qz::gpu3d
