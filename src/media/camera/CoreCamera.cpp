/*
 * Runs one camera: picks a device mode for a requested size and rate, starts and stops capture as
 * consumers come and go, and paces arriving frames. Settings and start or stop run under the
 * recursive `lock_`, while `onFrameArrived` does not take it and relies on the buffer guards and
 * `historyLock_` instead. Two pixel buffers exist only between `start` and `stop`, each behind a
 * guard that admits many readers or one writer. The rate history decides which frames count and
 * feeds the stamp of the newest one.
 */
#include "media/camera/CoreCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "media/camera/PlatformCamera.h"
#include "memory/heap/PlatformServices.h"

namespace qz::media {

// ---- FrameRateHistory ------------------------------------------------------

bool FrameRateHistory::admit(double fps, int64_t now) {
  if (fps <= 0) return false;
  const double period = 1000.0 / fps;
  const int64_t elapsed = now - lastTime_;
  // A frame is admitted when it is the first, when a full period has passed, or when the average
  // interval is long enough. At 15 fps the period is 66.7 ms: after an interval of 100, a frame
  // only 40 ms later still passes, as (100 + 40) / 2 = 70. This evens out jitter. A refused frame
  // leaves the history untouched.
  bool admitted = lastTime_ == 0 || double(elapsed) >= period;
  if (!admitted) {
    int64_t sum = elapsed;
    for (const Entry& e : entries_) sum += e.interval;
    admitted = double(sum) / double(entries_.size() + 1) >= period;
  }
  if (admitted) {
    newestFrameStamp_ = now;
    record(1, fps, now);
  }
  return admitted;
}

void FrameRateHistory::record(int64_t value, double fps, int64_t now) {
  // Newest first. The first call after a clear has no interval to store, so it only sets the time
  // and its value is not kept.
  if (lastTime_ != 0) entries_.insert(entries_.begin(), Entry{now - lastTime_, value});
  lastTime_ = now;
  // About one second: cut after the entry where at least fps entries have
  // passed and one of them counted.
  size_t passed = 0;
  bool counted = false;
  for (size_t i = 0; i < entries_.size(); i++) {
    passed++;
    counted = counted || entries_[i].value != 0;
    if (double(passed) >= fps && counted) {
      entries_.resize(i + 1);
      break;
    }
  }
}

void FrameRateHistory::measure(double& framesPerSecond, double& valuePerSecond) const {
  int64_t s = 0, k = 0, v = 0;
  for (const Entry& e : entries_) {
    s += e.interval;
    if (e.value != 0) k++;
    v += e.value;
  }
  // Entries of value 0 add their time but not a frame: 100 ms with 500 and 100 ms with 0 measure 5
  // frames and 2500 a second. With no time recorded both results are 0.
  framesPerSecond = s > 0 ? double(k) * 1000.0 / double(s) : 0;
  valuePerSecond = s > 0 && k > 0 ? double(v) * 1000.0 / double(s) : 0;
}

void FrameRateHistory::clear() {
  entries_.clear();
  lastTime_ = 0;
  newestFrameStamp_ = 0;
}

// ---- FrameBufferGuard ------------------------------------------------------

bool FrameBufferGuard::acquire(bool write) {
  std::lock_guard<std::mutex> g(lock_);
  // `count_` is -1 for a writer, 0 when free, otherwise the number of readers. A refusal returns
  // at once; callers that must have the buffer wait on the event themselves.
  if (count_ == 0) {
    count_ = write ? -1 : 1;
    return true;
  }
  if (count_ > 0 && !write) {
    count_++;
    return true;
  }
  return false;
}

void FrameBufferGuard::release(bool write) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (write) {
      if (count_ < 0) count_ = 0;
    } else if (count_ > 0) {
      count_--;
    }
  }
  // Waiters hold `eventLock_` from their failed `acquire` until they sleep, so passing through it
  // here means the wake-up cannot be missed. `lock_` must be released first: waiters take it while
  // holding `eventLock_`, and the opposite order could deadlock.
  if (event_) {
    { std::lock_guard<std::mutex> g(*eventLock_); }
    event_->notify_all();
  }
}

// ---- Mode choice -----------------------------------------------------------

void cameraCropToAspect(const CameraMode& mode, const CameraMode& request, int32_t& w, int32_t& h, int64_t& area) {
  const float ra = float(request.width) / float(request.height);
  const float ma = float(mode.width) / float(mode.height);
  w = mode.width;
  h = mode.height;
  // Cuts the side the mode has too much of: 640 by 480 for a 160 by 90 request becomes 640 by 360.
  if (ma < ra) h = int32_t(float(mode.width) / ra + 0.5f);
  else if (ma > ra) w = int32_t(ra * float(mode.height) + 0.5f);
  area = int64_t(w) * h;
}

double cameraModeScore(const CameraMode& mode, const CameraMode& request, int parity) {
  // Lower scores are better. With `preferSize` the even passes score size and the odd ones rate;
  // without it the other way round. A rate at or above the request scores 0, and 10 fps for 15
  // scores 33.3.
  if ((parity != 0) == request.preferSize) {
    const double r = double(mode.fps) * 100.0 / double(std::max(request.fps, 1));
    return r < 100 ? 100 - r : 0;
  }
  int32_t w, h;
  int64_t area;
  cameraCropToAspect(mode, request, w, h, area);
  const int64_t want = int64_t(request.width) * request.height;
  // The cropped area as a percentage of the requested one: 120 scores 20, 80 scores 39 and 150
  // scores 75, so slightly too large beats slightly too small.
  const double e = double(area) * 100.0 / double(want > 0 ? want : 1);
  if (e >= 100 && e <= 133) return e - 100;
  if (e >= 75 && e < 100) return e - 41;
  if (e > 74 && e < 75) return e - 75;
  if (e < 75) return 133 - e;
  return e - 75;
}

// ---- CoreCamera --------------------------------------------------------------

CoreCamera::CoreCamera(std::string name, CameraClock clock, void* clockContext)
    : name_(std::move(name)), clock_(clock), clockContext_(clockContext) {
  for (FrameBufferGuard& g : guards_) {
    // Both guards share one condition variable, so a release has to wake all waiters and each
    // tries its own guard again.
    g.eventLock_ = &eventLock_;
    g.event_ = &frameEvent_;
  }
}

CoreCamera::~CoreCamera() {
  for (int i = 0; i < 2; i++) std::free(buffers_[i].exchange(nullptr));
}

int64_t CoreCamera::now() const { return clock_ ? clock_(clockContext_) : int64_t(monotonicMillis()); }

void CoreCamera::attachPlatform(PlatformCamera* platform) {
  // The setters below take this lock again, which is why it is recursive.
  std::lock_guard<std::recursive_mutex> g(lock_);
  platform_ = platform;
  if (platform_) platform_->setCore(this);
  setMode(160, 120, true, 15);
  setQuality(16384, 0);
  setMotionLevel(50, 2000);
  setKeyFrameInterval(15);
  setLoopback(false);
  if (platform_) platform_->close();
}

void CoreCamera::setMode(int32_t w, int32_t h, bool preferSize, double fps) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // 1. A new mode always stops capture; consumers see the count change.
  stop(true);
  modeChangeCount_++;
  // 2. The request, within 3840 on either side and 60 fps.
  w = std::max(w, 1);
  h = std::max(h, 1);
  // Written as a negation so that NaN also becomes 0.
  if (!(fps >= 0)) fps = 0;
  if (w > 3840) {
    // Scaling keeps the shape: 7680 by 4320 becomes 3840 by 2160. A very flat request such as
    // 10000 by 1 scales to a height of 0, hence the second clamp to 1.
    h = int32_t(float(h) * 3840.0f / float(w));
    w = 3840;
  }
  if (h > 3840) {
    w = int32_t(float(w) * 3840.0f / float(h));
    h = 3840;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  fps = std::min(fps, 60.0);
  CameraMode request;
  request.width = w;
  request.height = h;
  request.fps = int32_t(fps + 0.5);
  request.preferSize = preferSize;
  // 3. The device's modes at the requested rate.
  if (platform_) platform_->enumerateModes(request);
  // 4. Without any, size and rate stay.
  if (nativeModes_.empty()) return;
  // 5. Four passes alternating rate and area, each narrowing the field.
  for (CameraMode& m : nativeModes_) m.excluded = false;
  const CameraMode* best = nullptr;
  for (int i = 0; i < 4; i++) {
    const int parity = i & 1;
    best = nullptr;
    double bestScore = 0;
    for (const CameraMode& m : nativeModes_) {
      if (m.excluded) continue;
      const double s = cameraModeScore(m, request, parity);
      if (!best || s < bestScore ||
          (s == bestScore && int64_t(m.width) * m.height < int64_t(best->width) * best->height)) {
        best = &m;
        bestScore = s;
      }
    }
    if (i == 3 || !best) break;
    double threshold;
    // The first two passes are lenient: a rate pass keeps modes reaching 80 percent of the
    // request, a size pass those scoring up to 58. The threshold is never below the best score, so
    // at least one mode survives; the last pass only picks.
    if (i < 2) threshold = std::max(bestScore, (parity != 0) == preferSize ? 20.0 : 58.0);
    else threshold = bestScore;
    for (CameraMode& m : nativeModes_)
      if (!m.excluded && cameraModeScore(m, request, parity) > threshold + 0.001) m.excluded = true;
  }
  const CameraMode& chosen = best ? *best : nativeModes_.front();
  // 6. The chosen mode cut to the requested shape, never wider than asked.
  int32_t dw, dh;
  int64_t area;
  cameraCropToAspect(chosen, request, dw, dh, area);
  if (dw > w) {
    dw = w;
    dh = h;
  }
  // 7, 8.
  preferSize_ = preferSize;
  targetFps_ = std::min(fps, double(chosen.fps));
  currentFps_ = targetFps_;
  chosen_ = chosen;
  width_ = dw;
  height_ = dh;
  // Intervals measured at the old rate would distort the admission of frames at the new one.
  std::lock_guard<std::mutex> hg(historyLock_);
  history_.clear();
}

void CoreCamera::setQuality(int32_t bandwidth, int32_t quality) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  quality = std::clamp(quality, 0, 100);
  // Both at zero is ignored and the old values stay; a quality with a bandwidth of 0 is accepted.
  if (bandwidth > 0 || quality != 0) {
    bandwidth_ = std::max(bandwidth, 0);
    quality_ = quality;
  }
}

void CoreCamera::setMotionLevel(int32_t level, int32_t timeout) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  motionLevel_ = std::clamp(level, 0, 100);
  // -1 selects the default of 2000; other negative values and 2147483647 become 0.
  if (timeout == -1) timeout = 2000;
  else if (timeout < 0 || timeout > 2147483646) timeout = 0;
  motionTimeout_ = timeout;
}

void CoreCamera::setKeyFrameInterval(int32_t n) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  keyFrameInterval_ = std::clamp(n, 1, 300);
}

void CoreCamera::setLoopback(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  loopback_ = on;
}

void CoreCamera::changeConsumers(int32_t delta) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  consumers_ += delta;
  // The count is kept even without modes, but capture does not start. `start` and `stop` ignore a
  // repeated call, so further consumers do not restart the device.
  if (nativeModes_.empty()) return;
  if (consumers_ <= 0) stop(false);
  else start();
}

void CoreCamera::onFrameArrived(bool adaptRate) {
  const int32_t back = 1 - frontIndex();
  FrameBufferGuard& g = guards_[back];
  // The frame is skipped rather than waited for when the back buffer is in use, so the delivering
  // thread does not block on a reader.
  if (!g.acquire(true)) return;
  const double fps = currentFps_.load();
  if (buffer(back) && fps > 0) {
    {
      std::lock_guard<std::mutex> hg(historyLock_);
      if (history_.admit(fps, now())) newestStamp_.store(history_.newestFrameStamp(), std::memory_order_release);
    }
    if (adaptRate && platform_) {
      const int32_t load = platform_->loadPercent();
      double c = fps;
      // Above 80 percent load the rate drops by half a frame, 15 to 14.5, while it is over 5; at
      // 69 or less it climbs back towards the target. Between them it holds, which avoids swinging
      // up and down.
      if (load > 80) {
        if (c > 5) c -= 0.5;
      } else if (load <= 69) {
        if (c < targetFps_) c += 0.5;
      }
      currentFps_ = c;
    } else {
      currentFps_ = targetFps_;
    }
  }
  g.release(true);
}

void CoreCamera::start() {
  if (started_) return;
  if (platform_) platform_->prepare();
  // The buffers come before `startCapture`, since `onFrameArrived` does not count a frame that
  // finds no back buffer.
  allocateBuffers();
  if (platform_) platform_->startCapture();
  started_ = true;
}

void CoreCamera::stop(bool arg) {
  if (!started_) return;
  started_ = false;
  if (platform_) platform_->stopCapture(arg);
  // Capture is stopped first, then the buffers go, and the device is closed last.
  releaseBuffers();
  if (platform_) platform_->close();
}

void CoreCamera::allocateBuffers() {
  {
    std::lock_guard<std::mutex> hg(historyLock_);
    history_.clear();
  }
  if (width_ <= 0 || height_ <= 0) return;
  const uint64_t bytes = uint64_t(width_) * uint64_t(height_) * 4;
  if (bytes > 4294967294ull) std::abort();
  for (int i = 0; i < 2; i++) {
    if (buffer(i)) continue;
    FrameBufferGuard& g = guards_[i];
    std::unique_lock<std::mutex> ev(eventLock_);
    while (!g.acquire(true)) frameEvent_.wait(ev);
    // `release` locks `eventLock_` itself, so still holding it there would deadlock this thread.
    ev.unlock();
    void* p = std::calloc(size_t(bytes), 1);
    if (!p) std::abort();
    buffers_[i].store(static_cast<uint8_t*>(p), std::memory_order_release);
    g.release(true);
  }
}

void CoreCamera::releaseBuffers() {
  for (int i = 0; i < 2; i++) {
    FrameBufferGuard& g = guards_[i];
    // Waits until no reader or writer holds the buffer, so it is not freed under one. A thread
    // holding a guard must not call this, or it waits for itself.
    std::unique_lock<std::mutex> ev(eventLock_);
    while (!g.acquire(true)) frameEvent_.wait(ev);
    ev.unlock();
    std::free(buffers_[i].exchange(nullptr));
    g.release(true);
  }
  newestStamp_.store(0, std::memory_order_release);
}

}  // namespace qz::media
