#pragma once
// Test doubles around the decode pipeline: a video output that hands out
// frame holders and memory bitmaps and counts what comes back, a sink that
// records the decoders' reports, and samples made from clip tags. Decode
// threads report through them; tests wait on their condition variables
// (with a generous deadline), never on the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/video/decode/CodecWrapper.h"
#include "media/video/decode/DecodeClips.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "render/bitmap/BitmapSurface.h"

namespace qz::media::test {

/// How long a test waits for a decode thread before it gives up.
constexpr auto kHandshakeDeadline = std::chrono::seconds(30);

/// A bitmap whose first memory row is the picture's last row.
class BottomUpBitmap final : public bitmap::BitmapSurface {
 public:
  BottomUpBitmap(int32_t width, int32_t height)
      : BitmapSurface(width, height, bitmap::kFormatOpaque, 0), store_(size_t(width) * size_t(height) * 4, 0x55) {
    setPixelWindow(store_.data(), width * 4, store_.data() + store_.size());
  }
  bool hasPixels() const override { return true; }
  bool isBottomUp() const override { return true; }
  /// Picture row `y`, read from memory bottom up.
  uint32_t pixel(int32_t x, int32_t y) const {
    uint32_t v;
    std::memcpy(&v, store_.data() + (size_t(height() - 1 - y) * size_t(width()) + size_t(x)) * 4, 4);
    return v;
  }

 private:
  std::vector<uint8_t> store_;
};

/// A stream's video output that only keeps count: holders are pooled like
/// the real output's, bitmaps are plain memory (or bottom-up memory).
class TestVideoOutput final : public NetStreamVideoOutput {
 public:
  TestVideoOutput() : NetStreamVideoOutput(nullptr, nullptr) {}
  ~TestVideoOutput() override {
    for (YuvFrameHolder* h : pool_) delete h;
  }

  bitmap::BitmapSurface* createBitmap(int32_t width, int32_t height, int32_t format, uint32_t flags) override {
    std::unique_lock<std::mutex> hold(lock_);
    waitWhileHeld(hold);
    bitmapFormat = format;
    bitmapFlags = flags;
    bitmaps++;
    cv_.notify_all();
    if (bottomUp) return new BottomUpBitmap(width, height);
    return bitmap::MemoryBitmapSurface::create(width, height, format).release();
  }
  YuvFrameHolder* acquireFrameHolder(int32_t, int32_t, int32_t) override {
    std::unique_lock<std::mutex> hold(lock_);
    waitWhileHeld(hold);
    holders++;
    cv_.notify_all();
    if (pool_.empty()) return new YuvFrameHolder;
    YuvFrameHolder* h = pool_.back();
    pool_.pop_back();
    return h;
  }
  void recycleFrameHolder(YuvFrameHolder* holder) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (holder) pool_.push_back(holder);
  }
  void destroyBitmap(bitmap::BitmapSurface* bitmap) override { delete bitmap; }
  void releaseFrame(DecodedVideoFrame& frame) override {
    if (frame.yuvHolder) recycleFrameHolder(frame.yuvHolder);
    if (frame.bitmap) destroyBitmap(frame.bitmap);
    frame = DecodedVideoFrame{};
    std::lock_guard<std::mutex> hold(lock_);
    released++;
    cv_.notify_all();
  }
  CodecWrapper* platformDecoder(int32_t codec, int32_t secondCodec) override {
    std::lock_guard<std::mutex> hold(lock_);
    platformAsks.push_back({codec, secondCodec});
    return makePlatformDecoder ? makePlatformDecoder() : nullptr;
  }

  /// While held, a decoder asking for a picture's memory waits (until the
  /// deadline): a test queues its samples before the thread makes a picture.
  void holdPictures(bool held) {
    std::lock_guard<std::mutex> hold(lock_);
    picturesHeld_ = held;
    cv_.notify_all();
  }
  /// Waits until `count()` reaches `n`; false at the deadline.
  bool waitFor(const std::function<int()>& count, int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, kHandshakeDeadline, [&] { return count() >= n; });
  }
  bool waitForHolders(int n) {
    return waitFor([this] { return holders; }, n);
  }
  template <typename F>
  auto read(F f) {
    std::lock_guard<std::mutex> hold(lock_);
    return f();
  }
  int holderCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return holders;
  }
  int releasedCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return released;
  }

  bool bottomUp = false;
  std::function<CodecWrapper*()> makePlatformDecoder;
  // Guarded by lock_.
  int holders = 0, bitmaps = 0, released = 0;
  int32_t bitmapFormat = -1;
  uint32_t bitmapFlags = 0;
  std::vector<std::pair<int32_t, int32_t>> platformAsks;

 private:
  void waitWhileHeld(std::unique_lock<std::mutex>& hold) {
    (void)cv_.wait_for(hold, kHandshakeDeadline, [this] { return !picturesHeld_; });
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<YuvFrameHolder*> pool_;
  bool picturesHeld_ = false;
};

/// Records every report of the decoders.
class ReportRecorder final : public DecodeEventSink {
 public:
  void reportDecodeStatus(int32_t detail, int32_t status) override {
    record([&] { statuses.push_back({detail, status}); });
  }
  void reportEnded(int32_t kind) override {
    record([&] { ended.push_back(kind); });
  }
  void reportFailure(int32_t kind, int32_t code) override {
    record([&] { failures.push_back({kind, code}); });
  }
  void reportAudioFormat(int32_t timeMs, const PcmFormat& format) override {
    record([&] { formats.push_back({timeMs, format}); });
  }
  void reportDecoderSwitch() override {
    record([&] { switches++; });
  }
  void requestFlush() override {
    record([&] { flushes++; });
  }

  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, kHandshakeDeadline, ready);
  }
  template <typename F>
  auto read(F f) {
    std::lock_guard<std::mutex> hold(lock_);
    return f();
  }

  // Guarded by the lock; read through `read` or inside `waitFor`.
  std::vector<std::pair<int32_t, int32_t>> statuses, failures;
  std::vector<int32_t> ended;
  std::vector<std::pair<int32_t, PcmFormat>> formats;
  int switches = 0, flushes = 0;

 private:
  template <typename F>
  void record(F f) {
    std::lock_guard<std::mutex> hold(lock_);
    f();
    cv_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable cv_;
};

/// A video sample of a clip tag, with its own copy of the payload.
inline MediaSample* videoSample(const VideoTag& tag, int32_t headerLength = 1) {
  MediaSample* s = MediaSample::withOwnPayload(MediaSample::kVideoData, tag.time, int32_t(tag.payload.size()));
  if (!s) return nullptr;
  std::memcpy(s->payload, tag.payload.data(), tag.payload.size());
  const uint8_t type = tag.payload.empty() ? 0 : uint8_t(tag.payload[0] >> 4);
  s->frameClass = type == 1 ? MediaSample::kKeyframe : type == 3 ? MediaSample::kDisposableFrame
                                                                 : MediaSample::kInterFrame;
  s->headerLength = uint8_t(headerLength);
  return s;
}

/// The format a stream of `codec` video hands its decoders.
inline StreamFormat videoFormat(int32_t codec, TestVideoOutput* output, DecodeEventSink* sink, int32_t width = 0,
                                int32_t height = 0) {
  StreamFormat f;
  f.videoCodec = codec;
  f.audioCodec = kNoCodec;
  f.width = width;
  f.height = height;
  f.mode = StreamFormat::kFramesInMemory;
  f.videoOutput = output;
  f.eventSink = sink;
  return f;
}

/// The largest difference of a frame's holder from picture `n` of the clip.
inline int frameDifference(const Clip& c, size_t n, const DecodedVideoFrame& f) {
  if (!f.yuvHolder) return 1000;
  const YuvFrameHolder::Planes& p = f.yuvHolder->planes();
  if (!p.y) return 1000;
  return maxPlaneDifference(c, n, p.y, p.yStride, p.cb, p.cr, p.cbStride);
}

}  // namespace qz::media::test
