#pragma once
// The capture source of one camera: the settings scripts give it, the
// choice of one of the device's capture modes for a requested mode, the two
// frame buffers the player's thread copies captured pictures into, which
// arriving pictures are admitted at the target rate, and the start and stop
// of the device as player-side cameras begin and end consuming it.
//
// Frame buffers hold 4 bytes a pixel (blue, green, red, alpha in memory),
// rows of width x 4 bytes, bottom row first.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qz::media {

class PlatformCamera;

/// One capture mode: a device's native mode, a request or the chosen mode.
struct CameraMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  bool preferSize = true;
  bool excluded = false;
};

/// The camera's clock, milliseconds; the player's in a player.
using CameraClock = int64_t (*)(void* context);

/// Recent frames with their intervals and values, about one second of them.
class FrameRateHistory {
 public:
  /// Whether a frame arriving now keeps the rate at or under `fps`;
  /// an admitted frame is recorded with value 1.
  bool admit(double fps, int64_t now);
  void record(int64_t value, double fps, int64_t now);
  /// Frames per second of the entries valued non-zero, and the value rate.
  void measure(double& framesPerSecond, double& valuePerSecond) const;
  void clear();
  int64_t newestFrameStamp() const { return newestFrameStamp_; }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int64_t interval;
    int64_t value;
  };
  std::vector<Entry> entries_;  // newest first
  int64_t lastTime_ = 0;
  int64_t newestFrameStamp_ = 0;
};

/// A guard of one frame buffer that never blocks: any number of readers or
/// one writer.
class FrameBufferGuard {
 public:
  bool acquire(bool write);
  /// Only a granted guard releases; each release wakes a buffer release
  /// waiting for the guard.
  void release(bool write);

 private:
  friend class CoreCamera;
  std::mutex lock_;
  int32_t count_ = 0;
  std::mutex* eventLock_ = nullptr;
  std::condition_variable* event_ = nullptr;
};

class CoreCamera {
 public:
  explicit CoreCamera(std::string name, CameraClock clock = nullptr, void* clockContext = nullptr);
  ~CoreCamera();
  CoreCamera(const CoreCamera&) = delete;
  CoreCamera& operator=(const CoreCamera&) = delete;

  /// Binds the device and applies the defaults: 160 x 120 at 15 fps
  /// preferring size, bandwidth 16384 at quality 0, motion level 50 for
  /// 2000 ms, a key frame every 15, no loopback; capture stopped.
  void attachPlatform(PlatformCamera* platform);

  void setMode(int32_t width, int32_t height, bool preferSize, double fps);
  void setQuality(int32_t bandwidth, int32_t quality);
  void setMotionLevel(int32_t level, int32_t timeout);
  void setKeyFrameInterval(int32_t n);
  void setLoopback(bool on);
  void changeConsumers(int32_t delta);
  /// A picture arrived at the device (any thread).
  void onFrameArrived(bool adaptRate);

  // What the player-side camera reads (under `lock()`).
  std::recursive_mutex& lock() { return lock_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  PlatformCamera* platform() const { return platform_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  double targetFps() const { return targetFps_; }
  double currentFps() const { return currentFps_; }
  int32_t keyFrameInterval() const { return keyFrameInterval_; }
  int32_t bandwidth() const { return bandwidth_; }
  int32_t motionLevel() const { return motionLevel_; }
  int32_t motionTimeout() const { return motionTimeout_; }
  int32_t quality() const { return quality_; }
  bool loopback() const { return loopback_; }
  bool preferSize() const { return preferSize_; }
  bool started() const { return started_; }
  int32_t consumers() const { return consumers_; }
  uint32_t modeChangeCount() const { return modeChangeCount_; }
  const CameraMode& chosenMode() const { return chosen_; }
  const std::vector<CameraMode>& nativeModes() const { return nativeModes_; }
  std::vector<CameraMode>& nativeModesForPlatform() { return nativeModes_; }
  int64_t newestFrameStamp() const { return newestStamp_.load(std::memory_order_acquire); }
  int32_t frontIndex() const { return frontIndex_.load(std::memory_order_acquire); }
  void setFrontIndex(int32_t i) { frontIndex_.store(i, std::memory_order_release); }
  uint8_t* buffer(int32_t i) const { return buffers_[i].load(std::memory_order_acquire); }
  FrameBufferGuard& guard(int32_t i) { return guards_[i]; }
  int64_t now() const;

  static constexpr uint8_t kEncodedCodec = 2;
  static constexpr uint8_t kRawCodec = 0;

 private:
  void start();
  void stop(bool arg);
  void allocateBuffers();
  void releaseBuffers();

  std::recursive_mutex lock_;
  std::string name_;
  CameraClock clock_;
  void* clockContext_;
  PlatformCamera* platform_ = nullptr;
  bool started_ = false;
  int32_t keyFrameInterval_ = 15;
  int32_t bandwidth_ = 16384;
  int32_t motionLevel_ = 50;
  int32_t motionTimeout_ = 2000;
  int32_t quality_ = 0;
  bool loopback_ = false;
  int32_t consumers_ = 0;
  std::vector<CameraMode> nativeModes_;
  CameraMode chosen_;
  bool preferSize_ = true;
  int32_t width_ = -1, height_ = -1;
  double targetFps_ = 0;
  std::atomic<double> currentFps_{0};
  uint32_t modeChangeCount_ = 0;
  std::mutex historyLock_;
  FrameRateHistory history_;
  std::atomic<int64_t> newestStamp_{0};
  std::atomic<int32_t> frontIndex_{0};
  std::atomic<uint8_t*> buffers_[2] = {nullptr, nullptr};
  FrameBufferGuard guards_[2];
  std::mutex eventLock_;
  std::condition_variable frameEvent_;
};

/// The score of `mode` for `request` in a pass of the given parity (lower
/// is better), and the crop of a mode to the request's aspect ratio.
double cameraModeScore(const CameraMode& mode, const CameraMode& request, int parity);
void cameraCropToAspect(const CameraMode& mode, const CameraMode& request, int32_t& w, int32_t& h, int64_t& area);

}  // namespace qz::media
