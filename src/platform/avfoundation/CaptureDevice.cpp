/*
 * Chooses where cameras come from and implements the one that plays a Y4M clip. An installed
 * lister wins, then a configured clip, then the Video4Linux devices. The clip camera opens its
 * file on start, and each pump reads forward to the frame due at that time and notifies the
 * listener. Consumers then lock the picture, read the planes in place and unlock it.
 */
#include "platform/avfoundation/CaptureDevice.h"

#include <cstdio>
#include <mutex>

#include "platform/avfoundation/Y4mReader.h"

namespace qz::platform {

namespace {

std::mutex& clipMutex() {
  static std::mutex m;
  return m;
}
std::string& clipPath() {
  static std::string path;
  return path;
}
// Guarded by clipMutex(), like the clip path.
CaptureDeviceLister gLister = nullptr;

// The headless camera: one clip, its frames shown at the clip's own rate on
// the player's clock from the first pump after a start, the clip starting
// over at its end. A damaged clip keeps its last good frame.
class ClipCamera final : public CaptureDevice {
 public:
  // The clip is opened once just to learn its size. If that fails the size stays zero, sizes() is
  // empty and error() tells why.
  explicit ClipCamera(std::string path) : path_(std::move(path)) {
    Y4mReader probe;
    if (probe.openFile(path_)) size_ = {probe.width(), probe.height()};
    else error_ = probe.error();
  }

  std::string name() const override {
    const size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
  }
  std::vector<CaptureSize> sizes() const override {
    if (size_.width <= 0) return {};
    return {size_};
  }
  // The requested size and rate are ignored, as the clip has its own. Each start reads from the
  // beginning with a new reader, but serial_ runs on, so pictures of an earlier run are not
  // confused with new ones.
  bool start(int32_t, int32_t, int32_t, FrameListener listener, void* context) override {
    std::lock_guard<std::mutex> g(lock_);
    reader_ = std::make_unique<Y4mReader>();
    if (!reader_->openFile(path_)) {
      report(reader_->error());
      reader_.reset();
      return false;
    }
    listener_ = listener;
    context_ = context;
    started_ = false;
    broken_ = false;
    shown_ = 0;
    have_ = false;
    return true;
  }
  void stop() override {
    std::lock_guard<std::mutex> g(lock_);
    reader_.reset();
    listener_ = nullptr;
    have_ = false;
  }
  void pump(int64_t now) override {
    FrameListener listener = nullptr;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!reader_) return;
      if (!started_) {
        started_ = true;
        startMillis_ = now;
      }
      // Frames due by now: the newest one is shown, the ones before skipped.
      const int64_t num = reader_->rateNumerator(), den = reader_->rateDenominator();
      // The added 1 makes the first frame due at once. At 30 frames per second, 100 ms after the
      // start gives 100 * 30 / 1000 + 1 = 4 frames due.
      const int64_t due = (now - startMillis_) * num / (1000 * den) + 1;
      bool fresh = false;
      while (shown_ < due && !broken_) {
        if (!reader_->nextFrame()) {
          // No error after at least one frame means the end of the clip, which rewinds below. A
          // clip without frames has to stop here, as rewinding it would yield nothing.
          if (!reader_->error().empty() || reader_->framesRead() == 0) {
            report(reader_->error().empty() ? "the camera clip has no frames" : reader_->error());
            broken_ = true;
            break;
          }
          if (!reader_->rewind() || !reader_->nextFrame()) {
            report(reader_->error());
            broken_ = true;
            break;
          }
        }
        shown_++;
        fresh = true;
      }
      // One notification per pump, however many frames were passed over to catch up.
      if (fresh) {
        have_ = true;
        serial_++;
        listener = listener_;
        context = context_;
      }
    }
    // Called after the lock is released, so the listener may call lockPicture() itself.
    if (listener) listener(context);
  }
  bool lockPicture(CapturePicture& out) override {
    // On success the mutex stays locked until unlockPicture(), which the same thread must call.
    // The planes point into the reader's memory, and the lock keeps pump() and stop() from
    // changing or freeing it meanwhile.
    lock_.lock();
    if (!reader_ || !have_) {
      lock_.unlock();
      return false;
    }
    out = CapturePicture();
    out.kind = CapturePicture::Kind::kYuv;
    out.width = reader_->width();
    out.height = reader_->height();
    for (int i = 0; i < 3; i++) {
      out.planes[i] = reader_->plane(i);
      out.strides[i] = reader_->planeWidth(i);
    }
    // A chroma plane as wide as the picture gives shift 0; otherwise it is taken as halved, as
    // with 320 for a 640-pixel picture. Height works the same way.
    out.chromaShiftX = reader_->planeWidth(1) == reader_->width() ? 0 : 1;
    out.chromaShiftY = reader_->planeHeight(1) == reader_->height() ? 0 : 1;
    out.fullRange = reader_->fullRange();
    out.serial = serial_;
    return true;
  }
  void unlockPicture() override { lock_.unlock(); }
  std::string error() const override {
    std::lock_guard<std::mutex> g(lock_);
    return error_;
  }

 private:
  // Callers hold lock_. A repeat of the last message is dropped, so a clip that fails on every
  // start is logged once.
  void report(const std::string& e) {
    if (e.empty() || e == error_) return;
    error_ = e;
    std::fprintf(stderr, "camera: %s\n", e.c_str());
  }

  const std::string path_;
  CaptureSize size_;
  mutable std::mutex lock_;
  std::unique_ptr<Y4mReader> reader_;
  FrameListener listener_ = nullptr;
  void* context_ = nullptr;
  bool started_ = false, have_ = false, broken_ = false;
  int64_t startMillis_ = 0, shown_ = 0;
  uint64_t serial_ = 0;
  std::string error_;
};

}  // namespace

void setCameraClip(const std::string& path) {
  std::lock_guard<std::mutex> g(clipMutex());
  clipPath() = path;
}

std::string cameraClip() {
  std::lock_guard<std::mutex> g(clipMutex());
  return clipPath();
}

std::unique_ptr<CaptureDevice> makeClipCamera(const std::string& path) { return std::make_unique<ClipCamera>(path); }

std::vector<std::unique_ptr<CaptureDevice>> enumerateVideo4LinuxDevices();

void setCaptureDeviceLister(CaptureDeviceLister enumerate) {
  std::lock_guard<std::mutex> g(clipMutex());
  gLister = enumerate;
}

std::vector<std::unique_ptr<CaptureDevice>> enumerateCaptureDevices() {
  CaptureDeviceLister lister;
  {
    std::lock_guard<std::mutex> g(clipMutex());
    // Copied out so that the lister runs without the mutex and may itself use the clip functions,
    // which take it.
    lister = gLister;
  }
  if (lister) return lister();
  const std::string clip = cameraClip();
  if (!clip.empty()) {
    std::vector<std::unique_ptr<CaptureDevice>> list;
    list.push_back(makeClipCamera(clip));
    return list;
  }
  return enumerateVideo4LinuxDevices();
}

}  // namespace qz::platform
