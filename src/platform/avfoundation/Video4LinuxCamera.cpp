// The real cameras: Video4Linux2 capture devices through libv4l2, which
// converts whatever the device delivers into 32-bit BGRA. Each started
// camera reads its pictures on a thread of its own and keeps the newest.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/avfoundation/CaptureDevice.h"

namespace qz::platform {

namespace {

// A signal can interrupt the call before it has done anything, so it is repeated until it gives a
// real result.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = v4l2_ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// The camera thread fills reading_ without the lock and swaps it with newest_ under it, so a
// consumer holding a picture delays only the swap, not the device read.
class Video4LinuxCamera final : public CaptureDevice {
 public:
  Video4LinuxCamera(std::string path, std::string card, std::vector<CaptureSize> sizes)
      : path_(std::move(path)), card_(std::move(card)), sizes_(std::move(sizes)) {}
  ~Video4LinuxCamera() override { stop(); }

  std::string name() const override { return card_; }
  std::vector<CaptureSize> sizes() const override { return sizes_; }

  bool start(int32_t width, int32_t height, int32_t fps, FrameListener listener, void* context) override {
    // Joins any earlier thread first, since the fields set below are read by run without a lock.
    stop();
    fd_ = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(width);
    fmt.fmt.pix.height = uint32_t(height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR32;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may change what was asked for and still succeed, so the format is checked
    // afterwards and the size is taken from its answer.
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR32 ||
        fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
      v4l2_close(fd_);
      fd_ = -1;
      return false;
    }
    if (fps > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parm.parm.capture.timeperframe.numerator = 1;
      parm.parm.capture.timeperframe.denominator = uint32_t(fps);
      (void)xioctl(fd_, VIDIOC_S_PARM, &parm);  // a device keeping its own rate still captures
    }
    width_ = int32_t(fmt.fmt.pix.width);
    height_ = int32_t(fmt.fmt.pix.height);
    // Guards against a driver reporting too small a row: at width 640, a bytesperline of 0 still
    // gives 2560.
    stride_ = std::max<int32_t>(int32_t(fmt.fmt.pix.bytesperline), width_ * 4);
    const size_t bytes = size_t(stride_) * size_t(height_);
    reading_.assign(bytes, 0);
    newest_.assign(bytes, 0);
    have_ = false;
    listener_ = listener;
    context_ = context;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() override {
    running_ = false;
    // The thread uses fd_, so it must have ended before the descriptor is closed. Calling this on
    // a stopped camera is harmless.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) v4l2_close(fd_);
    fd_ = -1;
    std::lock_guard<std::mutex> g(lock_);
    have_ = false;
  }

  // On true the lock stays held and the pixels stay put until unlockPicture, which the caller must
  // then call. On false it is already released and must not be unlocked again.
  bool lockPicture(CapturePicture& out) override {
    lock_.lock();
    if (!have_) {
      lock_.unlock();
      return false;
    }
    out = CapturePicture();
    out.kind = CapturePicture::Kind::kBgra;
    out.width = width_;
    out.height = height_;
    out.bgra = newest_.data();
    out.stride = stride_;
    out.serial = serial_;
    return true;
  }
  void unlockPicture() override { lock_.unlock(); }

 private:
  void run() {
    while (running_) {
      pollfd p{fd_, POLLIN, 0};
      // The poll's time-out only bounds how long a stop waits for the thread.
      const int r = poll(&p, 1, 100);
      if (r <= 0) continue;
      const ssize_t n = v4l2_read(fd_, reading_.data(), reading_.size());
      // The signed comparison also drops a failed read, which gives -1. A 640 x 480 picture needs
      // 1228800 bytes; with fewer, the previous picture stays the newest.
      if (n < ssize_t(size_t(width_) * 4 * size_t(height_ - 1) + size_t(width_) * 4)) continue;
      {
        std::lock_guard<std::mutex> g(lock_);
        newest_.swap(reading_);
        have_ = true;
        serial_++;
      }
      // Called after the lock is released, so the listener may take the picture itself. It runs on
      // the camera thread and must not call stop, which would join that very thread.
      if (listener_) listener_(context_);
    }
  }

  const std::string path_, card_;
  const std::vector<CaptureSize> sizes_;
  int fd_ = -1;
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  std::vector<uint8_t> reading_, newest_;
  std::mutex lock_;
  bool have_ = false;
  // Goes on counting across restarts, so a new picture never repeats an earlier serial.
  uint64_t serial_ = 0;
  FrameListener listener_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The discrete sizes the device lists for any of its formats (libv4l2
// converts them all), smallest first.
std::vector<CaptureSize> deviceSizes(int fd) {
  std::vector<CaptureSize> out;
  for (uint32_t f = 0; f < 64; f++) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The enumeration has no count: the driver refuses the first index past its list, and 64
    // merely bounds a driver that never does.
    if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    for (uint32_t s = 0; s < 64; s++) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      CaptureSize c;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        c = {int32_t(size.discrete.width), int32_t(size.discrete.height)};
      } else {
        // A range of sizes is listed by its largest only, and the loop then ends because a range
        // has a single entry.
        c = {int32_t(size.stepwise.max_width), int32_t(size.stepwise.max_height)};
      }
      if (c.width > 0 && c.height > 0 &&
          std::none_of(out.begin(), out.end(), [&](const CaptureSize& o) { return o.width == c.width && o.height == c.height; }))
        out.push_back(c);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  std::sort(out.begin(), out.end(), [](const CaptureSize& a, const CaptureSize& b) {
    // Ordered by area in 64 bits so the product cannot overflow: 640 x 480 (307200) comes before
    // 1280 x 720 (921600).
    return int64_t(a.width) * a.height < int64_t(b.width) * b.height;
  });
  return out;
}

}  // namespace

std::vector<std::unique_ptr<CaptureDevice>> enumerateVideo4LinuxDevices() {
  std::vector<std::unique_ptr<CaptureDevice>> list;
  for (int i = 0; i < 64; i++) {
    const std::string path = "/dev/video" + std::to_string(i);
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    // Device numbers can have gaps, so a node that does not open is skipped rather than ending the
    // search.
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // capabilities covers the whole physical device, while device_caps describes this node
      // alone. One camera may have several nodes, and not all of them capture video.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      // Streaming alone is enough because libv4l2 emulates reads on top of it.
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING))) {
        // The length is bounded in case the name fills the array without a terminating zero.
        std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        list.push_back(std::make_unique<Video4LinuxCamera>(path, card, deviceSizes(fd)));
      }
    }
    // Opened only for the questions above; a camera opens its path again when it starts.
    v4l2_close(fd);
  }
  return list;
}

}  // namespace qz::platform
