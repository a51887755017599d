#pragma once
// One still picture from this machine's first camera, what the camera UI
// takes: the camera opens at its largest size, and its first picture is
// converted to pixels 0xAARRGGBB, top row first (the YUV of a clip or a
// device through the same conversion a Camera's frames get). A clip's
// picture is there once the camera is pumped at the player's clock; a
// device's comes on its own thread, and `take` waits for it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qz::platform {
class CaptureDevice;
struct CapturePicture;
}  // namespace qz::platform

namespace qz::media {

/// Whether this machine has a camera now.
bool cameraHardwarePresent();

class CameraStill {
 public:
  CameraStill();
  ~CameraStill();
  CameraStill(const CameraStill&) = delete;
  CameraStill& operator=(const CameraStill&) = delete;

  /// Opens the first camera and pumps it at `nowMillis`; false when there is none or it does not open.
  /// Player's thread.
  bool start(int64_t nowMillis);
  /// The first picture, waited for at most `timeoutMs` (a device's thread delivers it); false when none came.
  /// Any one thread.
  bool take(uint32_t timeoutMs);
  /// Closes the camera.
  void stop();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  std::vector<uint32_t>& pixels() { return pixels_; }

 private:
  static void arrived(void* self);

  std::unique_ptr<platform::CaptureDevice> device_;
  std::mutex lock_;
  std::condition_variable event_;
  bool arrived_ = false;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

/// A captured picture as pixels 0xFFRRGGBB, top row first.
void convertCapturePicture(const platform::CapturePicture& picture, std::vector<uint32_t>* out);

}  // namespace qz::media
