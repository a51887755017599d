#pragma once
// The cameras of this machine as the camera code above sees them: a list of
// devices, each with its picture sizes, started at one size and rate and
// holding its newest picture. Headless runs and tests name a Y4M clip
// (`setCameraClip`, the host's --camera), which then is the only camera and
// is paced by the player's clock through `pump`; otherwise the Video4Linux2
// devices are the cameras, each capturing on a thread of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::platform {

struct CaptureSize {
  int32_t width = 0;
  int32_t height = 0;
};

/// The newest picture, valid while locked: 32-bit BGRA rows top row first,
/// or 8-bit YUV planes whose chroma is subsampled by the given shifts.
struct CapturePicture {
  enum class Kind { kBgra, kYuv };
  Kind kind = Kind::kBgra;
  int32_t width = 0, height = 0;
  const uint8_t* bgra = nullptr;
  int32_t stride = 0;
  const uint8_t* planes[3] = {};
  int32_t strides[3] = {};
  int32_t chromaShiftX = 1, chromaShiftY = 1;
  bool fullRange = false;
  /// Counts the pictures the device delivered.
  uint64_t serial = 0;
};

class CaptureDevice {
 public:
  /// Called for each new picture: on the capture thread of a real device,
  /// inside `pump` for a clip.
  using FrameListener = void (*)(void* context);

  virtual ~CaptureDevice() = default;
  virtual std::string name() const = 0;
  /// "front", "back" or "unknown".
  virtual const char* position() const { return "unknown"; }
  /// The sizes the device captures at, smallest first; empty when it has
  /// none it can deliver.
  virtual std::vector<CaptureSize> sizes() const = 0;
  /// Starts at the size (the closest the device takes) and rate; false when
  /// the device cannot be opened.
  virtual bool start(int32_t width, int32_t height, int32_t fps, FrameListener listener, void* context) = 0;
  virtual void stop() = 0;
  /// Delivers what is due by `nowMillis` of the player's clock (a clip);
  /// nothing for a device with its own thread.
  virtual void pump(int64_t nowMillis) { (void)nowMillis; }
  /// The newest picture under the device's lock; false (and not locked)
  /// when there is none.
  virtual bool lockPicture(CapturePicture& out) = 0;
  virtual void unlockPicture() = 0;
  /// What went wrong last (a clip that could not be read), empty otherwise.
  virtual std::string error() const { return {}; }
};

/// The clip headless cameras read ("" for none: the real devices).
void setCameraClip(const std::string& path);
std::string cameraClip();

/// The cameras now present, in a stable order.
std::vector<std::unique_ptr<CaptureDevice>> enumerateCaptureDevices();

/// Tests: the cameras come from `enumerate` instead (null: this machine's).
using CaptureDeviceLister = std::vector<std::unique_ptr<CaptureDevice>> (*)();
void setCaptureDeviceLister(CaptureDeviceLister enumerate);

/// A camera reading the Y4M clip at `path`, looping at its end.
std::unique_ptr<CaptureDevice> makeClipCamera(const std::string& path);

}  // namespace qz::platform
