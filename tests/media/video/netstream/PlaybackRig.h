#pragma once
// A NetStream played end to end, headless: the real core with its feeder
// thread, the media player with its two decode threads, the stream's sound
// channel in the process-wide mixer over a PCM device the rig pumps, and
// the core's video output. The clock is virtual and moves one frame period
// per tick, as fast as the decoders allow: before each tick plays its sound
// the rig waits (a handshake, no sleep) until the feeder has handed the
// engine what it can and the engine has decoded that sound, and after it
// until the picture due at the stream clock is on screen, so that a run is
// the same whatever the machine's load and build.
//
// Shared by the playback tests and the playback benchmark; no test
// framework here.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/MediaPlayer.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/StatusEvent.h"

namespace qz::media::playback {

/// The player services on the rig's virtual clock; the engine is the real
/// media player.
class RigHost : public NetStreamHost {
 public:
  int32_t now() override { return clock.load(std::memory_order_relaxed); }
  int32_t swfVersion() override { return 30; }
  CodecWrapper* createEngine(NetStreamCore&) override {
    auto* p = new MediaPlayer(nullptr);
    engine.store(p);
    return p;
  }
  CodecWrapper* createAudioEngine(NetStreamCore&) override { return new AudioCodecWrapper(nullptr); }

  std::atomic<int32_t> clock{100000};
  std::atomic<MediaPlayer*> engine{nullptr};  ///< The newest; the core owns it.
};

/// Records the status codes and counts the render events.
class RigOwner : public NetStreamScriptOwner {
 public:
  bool dispatchNetStatus(const StatusEvent& e) override {
    codes.push_back(e.code ? e.code : "");
    return true;
  }
  void dispatchRender() override { ++renders; }
  bool deliverResult(bool, legacy::LegacyObject*, uint64_t) override { return false; }
  void dropCachedData() override {}
  void postPlayComplete() override {}
  void forgetCore() override {}
  bool saw(const std::string& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

  std::vector<std::string> codes;
  int renders = 0;
};

/// Every tag of an FLV file, cut by the stream's own reader.
inline std::vector<std::unique_ptr<RtmpMessage>> flvTags(const std::vector<uint8_t>& bytes) {
  std::vector<std::unique_ptr<RtmpMessage>> tags;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(bytes.data(), bytes.size());
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  while (isFlv) {
    std::unique_ptr<RtmpMessage> m = reader.nextTag();
    if (!m) break;
    tags.push_back(std::move(m));
  }
  return tags;
}

/// FNV-1a over the picture's visible planes.
inline uint64_t hashPicture(const YuvFrameHolder& h) {
  const YuvFrameHolder::Planes& p = h.planes();
  uint64_t x = 1469598103934665603ull;
  auto plane = [&](const uint8_t* base, int32_t stride, int32_t w, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t i = 0; i < w; ++i) x = (x ^ base[size_t(y) * size_t(stride) + size_t(i)]) * 1099511628211ull;
  };
  plane(p.y, p.yStride, h.width(), h.height());
  plane(p.cb, p.cbStride, (h.width() + 1) / 2, (h.height() + 1) / 2);
  plane(p.cr, p.crStride, (h.width() + 1) / 2, (h.height() + 1) / 2);
  return x;
}

/// One tick of the run: the picture on screen after it and what the
/// listener heard by then.
struct TickRecord {
  int32_t tick = 0;
  int32_t frameMs = -1;       ///< Time of the picture on screen, -1 before the first.
  int32_t clockMs = 0;        ///< The stream clock after the service.
  uint64_t framesHeard = 0;   ///< PCM frames the device has played, to the end of this tick.
  bool presented = false;     ///< A new picture came in this tick.
  uint64_t pictureHash = 0;   ///< Of the picture on screen (0 without one).
};

class PlaybackRig {
 public:
  static constexpr int32_t kFrameRate = 30;
  static constexpr uint32_t kRate = 44100;  ///< The mixer's output.
  static constexpr uint64_t kDeviceFrames = 1024;  ///< One output buffer (4096 bytes).

  explicit PlaybackRig(uint32_t bufferMs = 1000) {
    if (IosAudioOutput* out = processAudioOutput()) out->setClock([this] { return host.now(); });
    core = NetStreamCore::create(nullptr, &host, nullptr, &owner, nullptr);
    core->appendBytesMode = true;
    core->bufferTimeMs = bufferMs;
    core->applyBufferTime(/*flush=*/true);
    core->streamMode = 2;
    core->restartRequested = 1;
    core->clearPlaybackPositions(true);
  }
  ~PlaybackRig() {
    core.reset();
    closeProcessAudioOutput();
    if (IosAudioOutput* out = processAudioOutput()) out->setClock(nullptr);
    closeProcessAudioOutput();
  }
  PlaybackRig(const PlaybackRig&) = delete;
  PlaybackRig& operator=(const PlaybackRig&) = delete;

  /// The whole input at once, then its end: a file that has arrived.
  void queueAll(std::vector<std::unique_ptr<RtmpMessage>> tags) {
    for (auto& m : tags) {
      if (m->type() == 9 && m->dataSize() > 1 && (m->payload()[0] >> 4) != 5) videoTimes_.push_back(int32_t(m->timestamp()));
      if (m->type() == 8 && m->dataSize() > 0) lastAudioMs_ = std::max(lastAudioMs_, int32_t(m->timestamp()));
      core->queueMessage(std::move(m), true);
    }
    std::sort(videoTimes_.begin(), videoTimes_.end());
    core->playQueue().markEnded();
    wholeInput_ = true;
  }
  /// Video times the input holds (known when the producer queues messages
  /// itself, else empty).
  const std::vector<int32_t>& videoTimes() const { return videoTimes_; }
  /// The time of the input's last sound (0 when unknown).
  int32_t lastAudioMs() const { return lastAudioMs_; }
  /// For input another producer queues: the video times it holds and the
  /// time of its last sound.
  void expectMedia(std::vector<int32_t> videoTimes, int32_t lastAudioMs) {
    videoTimes_ = std::move(videoTimes);
    std::sort(videoTimes_.begin(), videoTimes_.end());
    lastAudioMs_ = lastAudioMs;
  }

  /// Plays until the end of the input (`stopped`) or `maxTicks`; `onTick` sees every
  /// tick. False when a handshake ran past its deadline (the run is not
  /// repeatable then).
  bool run(int32_t maxTicks, const std::function<void(const TickRecord&)>& onTick) {
    bool intact = true;
    const int32_t base = host.now();
    for (int32_t t = 0; t < maxTicks && !stopped(); ++t) {
      // The sound of this tick, a device buffer at a time, each played at
      // its own moment of the clock (the device stamps each buffer with the
      // moment it is heard): the pulls end where the device's buffers end.
      const uint64_t target = (uint64_t(t) + 1) * kRate / kFrameRate;
      intact &= waitForFeederPass();
      // Each device buffer that ends in this tick makes the mixer take one
      // buffer more of the stream (two of them for some ticks).
      const uint64_t fills = (deviceFrames_ + (target - heard_)) / kDeviceFrames - deviceFrames_ / kDeviceFrames;
      intact &= waitForSound(uint32_t(std::max<uint64_t>(fills, 1) * kDeviceFrames));
      intact &= waitForVideo();
      while (heard_ < target) {
        const uint64_t end = std::min(target, heard_ + kDeviceFrames - deviceFrames_ % kDeviceFrames);
        host.clock = base + int32_t(end * 1000 / kRate);
        const size_t before = capture.played.size();
        capture.pump(uint32_t(end - heard_));
        deviceFrames_ += (capture.played.size() - before) / 4;
        heard_ = end;
      }
      host.clock = base + int32_t(target * 1000 / kRate);
      if (beforeService) beforeService();
      const bool presented = core->service();
      intact &= waitForFeeder();
      intact &= waitForPicture(presented);
      TickRecord r;
      r.tick = t;
      r.frameMs = core->lastFrameMs;
      r.clockMs = core->streamClock();
      r.framesHeard = deviceFrames_;
      r.presented = presented || presentedByWait_;
      if (const YuvFrameHolder* h = core->currentFrame().yuvHolder) r.pictureHash = hashPicture(*h);
      if (onTick) onTick(r);
      if (dropPlayed) capture.played.clear();
    }
    return intact;
  }

  qz::media::testing::PcmCapture capture;  ///< First: the mixer's device outlives the stream.
  RigHost host;
  RigOwner owner;
  std::unique_ptr<NetStreamCore> core;
  bool dropPlayed = false;
  std::function<void()> beforeService;  ///< Each tick, before the service (a producer's frame work).
  /// The end of the input was played (a stream of appended bytes raises no
  /// stop status; a progressive one does).
  bool stopped() const { return core->playStopped || owner.saw("NetStream.Play.Stop"); }  ///< Keep no sound (long benchmark runs).
  std::chrono::milliseconds deadline{20000};

 private:
  MediaPlayer* engine() const { return core->engine ? host.engine.load() : nullptr; }

  /// The feeder has handed the engine what it could: a whole pass begun
  /// after this call. In real time it passes every 15 ms, twice a frame;
  /// on the virtual clock a tick takes far less, and without this the
  /// engine got its samples only when the service found the stream dry.
  bool waitForFeederPass() {
    if (!engine() || !core->feederMarkedRunning()) return true;
    for (int pass = 0; pass < 2; ++pass) {
      const uint64_t before = core->feederPasses.load(std::memory_order_acquire);
      core->feederWake.signal();
      if (!waitUntil([&] {
            return core->feederPasses.load(std::memory_order_acquire) > before || !core->feederMarkedRunning();
          }))
        return false;
    }
    return true;
  }
  /// The engine holds the sound the mixer takes in this tick (or no more
  /// will come).
  bool waitForSound(uint32_t frames) {
    MediaPlayer* e = engine();
    if (!e || !core->playQueue().audioChannel || core->reports.audioDrained.load()) return true;
    const int32_t need = int32_t(int64_t(frames) * sourceRate() / kRate * std::max(1, frameBytes()));
    return waitUntil([&] {
      // Near the end the ring holds less than a tick: the rest is all there
      // once the sound decoder has ended.
      if (e->decodedAudioBytes() >= need || core->reports.audioDrained.load()) return true;
      // Input another producer still delivers may hold less for a while.
      return !wholeInput_ && core->lastAudioReadMs + 1000 / kFrameRate + 100 >= lastAudioMs_;
    });
  }
  /// A resync without a target (a start, a buffer run dry) waits for the
  /// feeder's pass that chooses one, not for the clock: two whole passes
  /// after now, or the target chosen.
  bool waitForFeeder() {
    if (!engine() || !core->feederMarkedRunning()) return true;
    auto untargeted = [&] {
      ScopedCriticalSection hold(core->stateLock);
      return core->resyncRequested.load() != 0 && core->resyncTargetMs < 0;
    };
    if (!untargeted()) return true;
    const uint64_t from = core->feederPasses.load(std::memory_order_acquire);
    return waitUntil([&] {
      return !untargeted() || core->feederPasses.load(std::memory_order_acquire) >= from + 2 || stopped();
    });
  }
  /// The video thread has decoded what it can before the clock moves on,
  /// so that no sample becomes late only because the thread had no turn.
  bool waitForVideo() {
    MediaPlayer* e = engine();
    if (!e) return true;
    return waitUntil([&] { return e->videoCaughtUp() || stopped(); });
  }
  /// The picture due at the clock is on screen, when the input has one.
  bool waitForPicture(bool presented) {
    presentedByWait_ = false;
    if (!engine() || videoTimes_.empty()) return true;
    const int32_t clock = core->streamClock();
    if (clock < videoTimes_.front()) return true;
    auto due = std::upper_bound(videoTimes_.begin(), videoTimes_.end(), clock);
    const int32_t want = *(due - 1);
    if (core->lastFrameMs >= want || (!presented && core->playQueue().buffering)) return true;
    return waitUntil([&] {
      if (core->service()) presentedByWait_ = true;
      return core->lastFrameMs >= want || stopped();
    });
  }
  bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }
  int32_t frameBytes() const {
    const PcmFormat& f = core->outputInfo().format;
    return int32_t(f.channels) * int32_t(f.bytesPerSample);
  }
  uint32_t sourceRate() const { return uint32_t(core->outputInfo().format.sampleRate); }

  std::vector<int32_t> videoTimes_;
  int32_t lastAudioMs_ = 0;
  bool wholeInput_ = false;    ///< queueAll gave the input and its end at once.
  uint64_t heard_ = 0;         ///< Frames the clock has played.
  uint64_t deviceFrames_ = 0;  ///< Frames the device took (none before it opened).
  bool presentedByWait_ = false;
};

}  // namespace qz::media::playback
