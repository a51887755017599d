#pragma once
// A NetStream core on a virtual clock, for the tests of its state machine:
// a host whose clock is a field, an engine double that keeps the samples
// the stream's feeder thread gives it and hands them back as pictures, a
// script owner that records every status event, and clips that ffmpeg makes
// in the test's folder, cut into messages by the stream's FLV reader. The
// tests wait for the feeder on the engine double's condition variable.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/video/VideoFixtures.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "support/memory/TestHeap.h"

namespace qz::media::netstream_test {

/// What the engine double was asked, in order ("open 2/16", "pause", ...).
struct EngineLog {
  std::vector<std::string> calls;
  std::string joined() const {
    std::string s;
    for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
  }
  bool has(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
};

/// An engine with the decoding engine's codec lists. Video samples come
/// back as pictures in time order: `getVideoFrame` answers the newest one
/// due at the time asked (the first one when forced).
class FakeEngine : public CodecWrapper {
 public:
  explicit FakeEngine(EngineLog* log) : log_(log) {}
  ~FakeEngine() override {
    for (MediaSample* s : video_) s->release();
    for (MediaSample* s : audio_) s->release();
  }

  bool getCapabilities(NetStreamVideoOutput*, CodecCapabilities& caps) override {
    static const int32_t kVideo[] = {4, 5, 2, 2048, 3, 6};
    static const int32_t kAudio[] = {32, 224, 160, 96, 80, 64, 176, 16, 112, 128, 0, 48, 2048};
    for (int i = 0; i < 6 && i < caps.videoCapacity; ++i) caps.videoCodecs[i] = kVideo[i];
    for (int i = 0; i < 13 && i < caps.audioCapacity; ++i) caps.audioCodecs[i] = kAudio[i];
    caps.videoCount = 6;
    caps.audioCount = 13;
    caps.flags = 2;
    return true;
  }
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override {
    (void)info;
    opened = format;
    record("open " + std::to_string(format.videoCodec) + "/" + std::to_string(format.audioCodec));
    sink = format.eventSink;
    return openResult;
  }
  bool submitSample(MediaSample* sample, int32_t) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A queue limit, as the media player has: the rest waits in the stream's queue.
      if (sample->kind == MediaSample::kVideoData && int(video_.size()) >= maxQueued) return false;
      (sample->kind == MediaSample::kVideoData ? video_ : audio_).push_back(sample);
      ++submitted;
    }
    changed_.notify_all();
    return true;
  }
  void endOfInput() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      log_->calls.push_back("endOfInput");
      ended = true;
    }
    changed_.notify_all();
    if (drainOnEnd && sink) sink->reportEnded(9);
  }
  void pause() override { record("pause"); }
  bool resume() override {
    record("resume");
    return true;
  }
  /// Drops what it holds, as the decoding engine does.
  void seek(int32_t ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    log_->calls.push_back("seek " + std::to_string(ms));
    for (MediaSample* s : video_) s->release();
    for (MediaSample* s : audio_) s->release();
    video_.clear();
    audio_.clear();
  }
  bool getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (video_.empty()) return false;
    size_t pick = SIZE_MAX;
    for (size_t i = 0; i < video_.size(); ++i) {
      if (video_[i]->time <= ms) pick = i;
    }
    if (pick == SIZE_MAX && force) pick = 0;
    if (pick == SIZE_MAX) return false;
    frame = DecodedVideoFrame{};
    frame.timeMs = video_[pick]->time;
    frame.pictureWord = 1;
    frame.width = 64;
    frame.height = 48;
    for (size_t i = 0; i <= pick; ++i) video_[i]->release();
    video_.erase(video_.begin(), video_.begin() + std::ptrdiff_t(pick) + 1);
    ++framesOut;
    return true;
  }
  void releaseVideoFrame(DecodedVideoFrame& frame) override {
    (void)frame;
    ++framesBack;
  }
  /// The service reads the statistics between its resync and its picture:
  /// `duringService` (run once) stands for another thread acting then.
  void getStatistics(DecoderStatistics& stats) override {
    (void)stats;
    if (duringService) std::exchange(duringService, nullptr)();
  }
  std::function<void()> duringService;
  /// Waits (10 s at most) until `done` holds: it is checked whenever the
  /// feeder hands over something, and every 20 ms for what the feeder
  /// changes elsewhere. `done` runs without the engine's lock, so it may
  /// take the stream's locks. False on the deadline.
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait_for(hold, std::chrono::milliseconds(20));
    }
  }

  /// Sound samples handed over so far (the feeder's thread adds them).
  size_t audioSamples() {
    std::lock_guard<std::mutex> hold(lock_);
    return audio_.size();
  }

  StreamFormat opened;
  bool openResult = true;
  int maxQueued = 1 << 30;  ///< Video samples held before more are refused.
  std::atomic<bool> drainOnEnd{true};
  DecodeEventSink* sink = nullptr;
  int submitted = 0;  ///< Under the engine's lock (the feeder's thread writes it).
  std::atomic<bool> ended{false};
  int framesOut = 0;
  int framesBack = 0;

 private:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    log_->calls.push_back(call);
  }

  EngineLog* log_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<MediaSample*> video_;
  std::vector<MediaSample*> audio_;
};

class TestHost : public NetStreamHost {
 public:
  int32_t now() override { return clock; }
  int32_t swfVersion() override { return swf; }
  void setVideoPlaying(bool on) override { playingChanges.push_back(on); }
  CodecWrapper* createEngine(NetStreamCore&) override {
    ++enginesMade;
    auto* e = new FakeEngine(&engineLog);
    e->openResult = openResult;
    e->maxQueued = maxQueued;
    lastEngine = e;
    return e;
  }
  std::unique_ptr<StreamAudioDecoder> makeStreamingSound(NetStreamCore& core) override {
    return streamingSounds ? streamingSounds(core) : nullptr;
  }

  int32_t clock = 10000;
  int32_t swf = 15;
  bool openResult = true;
  int maxQueued = 1 << 30;  ///< Given to each engine made.
  int enginesMade = 0;
  /// Makes the streaming sound of a stream without a buffer; none when empty.
  std::function<std::unique_ptr<StreamAudioDecoder>(NetStreamCore&)> streamingSounds;
  FakeEngine* lastEngine = nullptr;  ///< Owned by the core while it holds it.
  EngineLog engineLog;
  std::vector<bool> playingChanges;
};

/// The script object of the stream: records "code level description".
class RecordingOwner : public NetStreamScriptOwner {
 public:
  bool dispatchNetStatus(const StatusEvent& e) override {
    if (onEvent) onEvent(e);
    std::string s = e.code ? e.code : "";
    s += std::string(" ") + (e.level ? e.level : "");
    if (e.description) s += std::string(" ") + e.description;
    events.push_back(s);
    return true;
  }
  void dispatchRender() override { ++renders; }
  bool deliverResult(bool, legacy::LegacyObject*, uint64_t) override { return false; }
  void dropCachedData() override { ++drops; }
  void postPlayComplete() override { ++playCompletes; }
  void forgetCore() override { coreGone = true; }

  /// The codes only, in order.
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (const std::string& e : events) c.push_back(e.substr(0, e.find(' ')));
    return c;
  }
  bool saw(const std::string& code) const {
    std::vector<std::string> c = codes();
    return std::find(c.begin(), c.end(), code) != c.end();
  }

  std::function<void(const StatusEvent&)> onEvent;  ///< Sees each event as it comes.
  std::vector<std::string> events;
  int renders = 0;
  int drops = 0;
  int playCompletes = 0;
  bool coreGone = false;
};

/// Every tag of an FLV file, cut by the stream's reader.
inline std::vector<std::unique_ptr<RtmpMessage>> flvMessages(const std::vector<uint8_t>& bytes) {
  std::vector<std::unique_ptr<RtmpMessage>> tags;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(bytes.data(), bytes.size());
  bool enough = false;
  bool isFlv = false;
  reader.probe(enough, isFlv);
  EXPECT_TRUE(enough && isFlv);
  while (isFlv) {
    std::unique_ptr<RtmpMessage> m = reader.nextTag();
    if (!m) break;
    tags.push_back(std::move(m));
  }
  return tags;
}

/// A core with a recording owner on the test host, playing bytes of its
/// own (a file source without a download) with a buffer time.
class NetStreamWorld {
 public:
  explicit NetStreamWorld(uint32_t bufferMs = 100) {
    core = NetStreamCore::create(nullptr, &host, nullptr, &owner, nullptr);
    core->appendBytesMode = true;
    core->bufferTimeMs = bufferMs;
    core->applyBufferTime(/*flush=*/true);
  }
  ~NetStreamWorld() { core.reset(); }

  /// What a play request does to the state machine.
  void play() {
    core->streamMode = 2;
    core->decoderChoiceOpen = false;
    core->restartRequested = 1;
    core->resyncRequested = 1;
    core->clearPlaybackPositions(true);
  }
  /// Queues messages as a producer does.
  void queue(std::vector<std::unique_ptr<RtmpMessage>>& messages, size_t from = 0, size_t to = SIZE_MAX) {
    for (size_t i = from; i < messages.size() && i < to; ++i) {
      if (messages[i]) core->queueMessage(std::move(messages[i]), true);
    }
  }
  /// Waits until the stream's feeder thread has handed every queued audio
  /// and video message to the engine (and, for an ended input, told it so).
  void feed() {
    FakeEngine* e = host.lastEngine;
    ASSERT_NE(e, nullptr);
    NetStreamCore& c = *core;
    const bool done = e->waitUntil([&] {
      ScopedCriticalSection hold(c.playQueue().lock);
      const bool empty = !c.playQueue().head(MessageChannel::kAudio) && !c.playQueue().head(MessageChannel::kVideo);
      return empty && (!c.playQueue().ended || e->ended);
    });
    EXPECT_TRUE(done) << "the feeder did not hand the queue over";
  }
  /// One frame: the clock moves on `stepMs`, then the service.
  bool tick(int32_t stepMs = 40) {
    host.clock += stepMs;
    return core->service();
  }

  qz::test::TestHeap heap;
  VideoFixtures clips;
  TestHost host;
  RecordingOwner owner;
  std::unique_ptr<NetStreamCore> core;
};

}  // namespace qz::media::netstream_test
