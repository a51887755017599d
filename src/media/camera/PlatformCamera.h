#pragma once
// What a capture source needs of its device, and the copies out of a frame
// buffer into bitmaps and script arrays that every device shares.

#include <cstdint>
#include <memory>
#include <string>

#include "media/camera/CoreCamera.h"

namespace qz::platform {
class CaptureDevice;
}

namespace qz::media {

class YuvToRgbConverter;

class PlatformCamera {
 public:
  virtual ~PlatformCamera() = default;
  /// The device's own name ("Default Camera" when it has none).
  virtual std::string localizedName() const = 0;
  /// "back", "front" or "unknown".
  virtual std::string position() const { return "unknown"; }
  virtual void prepare() {}
  virtual void close() { stopCapture(false); }
  virtual void startCapture() = 0;
  virtual void stopCapture(bool arg) = 0;
  /// Fills the core's native modes once, each at the request's rate; later
  /// calls give every native mode the request's rate.
  virtual void enumerateModes(const CameraMode& request) = 0;
  /// The newest captured picture into `buffer` (the core's size, bottom row
  /// first), centred when smaller and cropped to its middle when larger.
  virtual void copyFrame(uint8_t* buffer) = 0;
  /// How busy the machine is, 0 ... 100.
  virtual int32_t loadPercent() { return 1; }
  /// Called before each frame step takes a picture.
  virtual void yield() {}

  CoreCamera* core() const { return core_; }
  void setCore(CoreCamera* core) { core_ = core; }

 protected:
  CoreCamera* core_ = nullptr;
};

/// A frame buffer of `frameW` x `frameH` into ARGB rows top row first: the
/// top-left min(bitmap, frame) region.
void copyFrameToBitmap(const uint8_t* buffer, int32_t frameW, int32_t frameH, uint8_t* pixels, int32_t bitmapW,
                       int32_t bitmapH, int32_t stride);
/// The rectangle [left, right) x [top, bottom) of a frame buffer as words
/// 0xFFRRGGBB, top row first; nothing when top >= bottom.
void copyFrameRectToWords(const uint8_t* buffer, int32_t frameW, int32_t frameH, int32_t left, int32_t right,
                          int32_t top, int32_t bottom, uint32_t* out);

/// The platform camera over one of this machine's capture devices.
std::unique_ptr<PlatformCamera> makeDeviceCamera(std::unique_ptr<platform::CaptureDevice> device,
                                                 CameraClock clock, void* clockContext);

}  // namespace qz::media
