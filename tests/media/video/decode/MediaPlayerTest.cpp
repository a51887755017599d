// The media player with its two decode threads: clips ffmpeg encodes pushed
// sample by sample through submitSample, the pictures it hands out compared
// with ffmpeg's decode of the same file, the sound it rings compared with
// ffmpeg's PCM; one frame decoded ahead at most, the decoder table with its
// platform row, fallback and refusals, a codec change mid-stream, seek and
// the end of input. Every wait is a handshake with the threads: a picture
// is queued once the thread has started decoding the one after it.

#include "media/video/decode/MediaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/DecodeDoubles.h"
#include "media/video/decode/H264CodecWrapper.h"
#include "memory/base/PryleString.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using test::Clip;
using test::ReportRecorder;
using test::TestVideoOutput;

constexpr int32_t kAnyTime = 2147483647;

/// A player whose sound adapter a test chooses (the bare object by default).
class TestPlayer final : public MediaPlayer {
 public:
  TestPlayer() : MediaPlayer(nullptr) {}
  std::function<CodecWrapper*()> makeAudio;
  /// The video thread then sleeps until something wakes it.
  void sleepUntilWoken() { videoIdleWaitMs_ = PlatformEvent::kInfinite; }

 protected:
  CodecWrapper* makeAudioAdapter() override { return makeAudio ? makeAudio() : new CodecWrapper; }
};

/// A sound decoder that hands 16-bit PCM samples out unchanged, 22050 Hz mono.
class PcmPassThrough final : public CodecWrapper {
 public:
  bool open(const StreamFormat&, DecoderOutputInfo& info) override {
    info.format = PcmFormat{22050, 1, 2, {}};
    info.statusDetail = 1;
    return true;
  }
  bool reopen(const StreamFormat&, DecoderOutputInfo&) override {
    std::lock_guard<std::mutex> hold(lock_);
    reopens++;
    return true;
  }
  bool submitSample(MediaSample* s, int32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (s->kind == MediaSample::kAudioFormatChange) {
      s->release();
      formatChanges++;
      return true;
    }
    if (held_) return false;
    held_ = s;
    offset_ = s->headerLength;
    return true;
  }
  bool readAudio(PcmReadRequest& r) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!held_) {
      idleReads++;
      cv_.notify_all();
      return false;
    }
    const int32_t n = std::min(r.capacity, held_->length - offset_);
    std::memcpy(r.destination, held_->payload + offset_, size_t(n));
    r.produced = n;
    r.timeMs = held_->time + (offset_ - held_->headerLength) * 1000 / 44100;
    offset_ += n;
    if (offset_ >= held_->length) {
      held_->release();
      held_ = nullptr;
      consumed++;
    }
    return n > 0;
  }
  void endOfInput() override {
    std::lock_guard<std::mutex> hold(lock_);
    ended++;
    cv_.notify_all();
  }
  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, test::kHandshakeDeadline, ready);
  }
  template <typename F>
  auto read(F f) {
    std::lock_guard<std::mutex> hold(lock_);
    return f();
  }

  int reopens = 0, formatChanges = 0, idleReads = 0, consumed = 0, ended = 0;

 private:
  ~PcmPassThrough() override {
    if (held_) held_->release();
  }
  std::mutex lock_;
  std::condition_variable cv_;
  MediaSample* held_ = nullptr;
  int32_t offset_ = 0;
};

/// A platform decoder that opens and then refuses its samples, reporting
/// error `code` (0: none) to its sink first.
class RefusingDecoder final : public CodecWrapper {
 public:
  RefusingDecoder(int32_t code, const char* vendor) : code_(code), vendor_(vendor) {}
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override {
    sink_ = format.eventSink;
    std::strncpy(info.vendor, vendor_, sizeof info.vendor - 1);
    return true;
  }
  bool submitSample(MediaSample*, int32_t) override {
    submits++;
    if (code_ && sink_) sink_->reportFailure(MediaSample::kVideoData, code_);
    return false;
  }
  void endOfInput() override {
    if (sink_) sink_->reportEnded(MediaSample::kVideoData);
  }
  std::atomic<int> submits{0};

 private:
  int32_t code_;
  const char* vendor_;
  DecodeEventSink* sink_ = nullptr;
};

class MediaPlayerTest : public qz::test::TestHeapFixture {
 protected:
  void TearDown() override {
    if (player) player->release();
    player = nullptr;
    TestHeapFixture::TearDown();
  }
  StreamFormat format(int32_t videoCodec, int32_t audioCodec = kNoCodec) {
    StreamFormat f = test::videoFormat(videoCodec, &output, &sink);
    f.audioCodec = audioCodec;
    return f;
  }
  bool open(const StreamFormat& f) {
    DecoderOutputInfo info;
    return player->open(f, info);
  }
  /// The thread makes no picture until every sample is queued: one it
  /// queued a picture without finding the next sample decodes nothing more
  /// until a record frees, and the one-ahead handshake below never comes.
  struct HeldPictures {
    TestVideoOutput& output;
    explicit HeldPictures(TestVideoOutput& o) : output(o) { output.holdPictures(true); }
    ~HeldPictures() { output.holdPictures(false); }
  };
  void submitAll(const std::vector<test::VideoTag>& tags, size_t from = 0, size_t to = SIZE_MAX) {
    HeldPictures hold(output);
    for (size_t n = from; n < std::min(to, tags.size()); n++) {
      MediaSample* s = test::videoSample(tags[n]);
      ASSERT_TRUE(player->submitSample(s, 1)) << "sample " << n;
    }
  }
  /// Waits until the thread has made `n` pictures (holders and bitmaps).
  bool waitForPictures(int n) {
    return output.waitFor([this] { return output.holders + output.bitmaps; }, n);
  }
  /// The next picture, once the thread has begun the one after it.
  DecodedVideoFrame takePicture(int index) {
    DecodedVideoFrame f;
    EXPECT_TRUE(waitForPictures(index + 2)) << "picture " << index + 1 << " never came";
    // One record: with this picture queued and the next one decoded, the thread waits.
    EXPECT_EQ(output.read([this] { return output.holders + output.bitmaps; }), index + 2);
    EXPECT_TRUE(player->getVideoFrame(kAnyTime, f, true)) << "picture " << index;
    return f;
  }

  /// The picture in the queue, once the thread has queued it.
  bool takeWhenQueued(DecodedVideoFrame& f) {
    const auto deadline = std::chrono::steady_clock::now() + test::kHandshakeDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (player->getVideoFrame(kAnyTime, f, true)) return true;
      std::this_thread::yield();
    }
    return false;
  }

  TestVideoOutput output;
  ReportRecorder sink;
  TestPlayer* player = new TestPlayer;
};

TEST_F(MediaPlayerTest, PicturesThroughTheVideoThreadEqualFfmpegsDecodeOneAheadAtMost) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 176, 144, 13, "-g 6");
  ASSERT_EQ(c.tags.size(), 13u);
  ASSERT_EQ(c.reference.size(), 13 * c.frameBytes());
  StreamFormat f = format(2);
  f.displayFlags = 1 << 1;  // deblocking off, as ffmpeg decodes
  ASSERT_TRUE(open(f));
  EXPECT_EQ(player->decoderRow(), 3);
  PryleString text;
  ASSERT_TRUE(player->describe(text));
  EXPECT_STREQ(text.text(), "Software,Sorenson,Sorenson,,");
  EXPECT_TRUE(player->videoThreadRunning());
  EXPECT_TRUE(player->audioThreadRunning()) << "a stream without sound still runs the idle audio thread";
  EXPECT_TRUE(player->needFirstFrame());
  submitAll(c.tags);
  // The last picture only serves as the handshake for the one before it.
  for (int n = 0; n < 12; n++) {
    DecodedVideoFrame frame = takePicture(n);
    ASSERT_TRUE(frame.valid());
    EXPECT_FALSE(player->needFirstFrame());
    EXPECT_EQ(frame.timeMs, c.tags[size_t(n)].time);
    EXPECT_EQ(frame.width, 176);
    EXPECT_NE(frame.decoder, nullptr);
    EXPECT_LE(test::frameDifference(c, size_t(n), frame), 3) << "picture " << n;
    if (n == 11 && std::getenv("QZ_VIDEO_LOOK")) {
      const YuvFrameHolder::Planes& p = frame.yuvHolder->planes();
      std::vector<uint8_t> yuv;
      for (int32_t y = 0; y < 144; y++) yuv.insert(yuv.end(), p.y + y * p.yStride, p.y + y * p.yStride + 176);
      for (const uint8_t* plane : {p.cb, p.cr})
        for (int32_t y = 0; y < 72; y++) yuv.insert(yuv.end(), plane + y * p.cbStride, plane + y * p.cbStride + 88);
      fx.write("last.yuv", yuv);
      fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 176x144 -i " + fx.path("last.yuv") + " " +
             std::getenv("QZ_VIDEO_LOOK") + "/mediaplayer_h263.png");
    }
    player->releaseVideoFrame(frame);
    EXPECT_EQ(frame.decoder, nullptr);
  }
  DecoderStatistics stats;
  player->getStatistics(stats);
  EXPECT_EQ(stats.droppedFrames, 0);
  EXPECT_EQ(sink.read([&] { return sink.ended.size(); }), 0u) << "no end before the input ends";
}

// The presentation takes a picture and keeps it on screen: the record it
// frees wakes the thread, which queues the next picture at once rather than
// after its idle wait (made endless here, so only the wake can bring it).
TEST_F(MediaPlayerTest, TakingAPictureWakesTheThreadForTheNext) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 64, 48, 4, "-g 4");
  ASSERT_EQ(c.tags.size(), 4u);
  player->sleepUntilWoken();
  ASSERT_TRUE(open(format(2)));
  submitAll(c.tags);
  DecodedVideoFrame first = takePicture(0);
  ASSERT_TRUE(first.valid());
  // Not given back: only the take freed the record.
  DecodedVideoFrame second;
  EXPECT_TRUE(waitForPictures(3)) << "the thread slept on with a free record";
  // Queued once the thread has begun the picture after it.
  EXPECT_TRUE(player->getVideoFrame(kAnyTime, second, true));
  EXPECT_EQ(second.timeMs, c.tags[1].time);
  player->releaseVideoFrame(first);
  if (second.valid()) player->releaseVideoFrame(second);
}

TEST_F(MediaPlayerTest, TheEndIsReportedOnlyOnceTheInputEnded) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 64, 48, 3);
  ASSERT_EQ(c.tags.size(), 3u);
  ASSERT_TRUE(open(format(2)));
  submitAll(c.tags);
  DecodedVideoFrame first = takePicture(0);
  player->releaseVideoFrame(first);
  // Every sample decoded and the queue empty, but the input goes on.
  ASSERT_TRUE(waitForPictures(3));
  EXPECT_TRUE(sink.read([&] { return sink.ended.empty(); }));
  player->endOfInput();
  // The pictures decoded before the end are still handed out, and the end
  // comes only after the last of them: reported with one still to show,
  // the stream ended without it.
  for (size_t n = 1; n < c.tags.size(); n++) {
    EXPECT_TRUE(sink.read([&] { return sink.ended.empty(); })) << "picture " << n << " is still to show";
    DecodedVideoFrame f;
    ASSERT_TRUE(takeWhenQueued(f)) << "picture " << n;
    EXPECT_EQ(f.timeMs, c.tags[n].time);
    player->releaseVideoFrame(f);
  }
  ASSERT_TRUE(sink.waitFor([&] { return !sink.ended.empty(); }));
  EXPECT_EQ(sink.read([&] { return sink.ended; }), std::vector<int32_t>{9});
}

/// A platform decoder that refuses its samples (with no error) until told
/// to take them, as a decoder with a picture pending does.
class LateTakingDecoder final : public CodecWrapper {
 public:
  bool open(const StreamFormat& format, DecoderOutputInfo&) override {
    sink_ = format.eventSink;
    return true;
  }
  bool submitSample(MediaSample* s, int32_t) override {
    if (!accept) {
      std::lock_guard<std::mutex> hold(lock_);
      refusals_++;
      changed_.notify_all();
      return false;
    }
    s->release();
    taken++;
    return true;
  }
  void endOfInput() override {
    takenAtEnd = taken.load();
    if (sink_) sink_->reportEnded(MediaSample::kVideoData);
  }
  int refusals() {
    std::lock_guard<std::mutex> hold(lock_);
    return refusals_;
  }
  bool waitForRefusals(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, test::kHandshakeDeadline, [&] { return refusals_ >= n; });
  }
  std::atomic<bool> accept{false};
  std::atomic<int> taken{0}, takenAtEnd{-1};

 private:
  DecodeEventSink* sink_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  int refusals_ = 0;
};

// A sample the thread holds for a decoder that refused it is not decoded
// yet: the decoder hears of the end only after it took it.
TEST_F(MediaPlayerTest, TheDecoderIsToldOfTheEndOnlyAfterTheSampleItRefused) {
  LateTakingDecoder* decoder = nullptr;
  output.makePlatformDecoder = [&] { return decoder = new LateTakingDecoder; };
  ASSERT_TRUE(open(format(7)));
  ASSERT_NE(decoder, nullptr);
  ASSERT_TRUE(player->submitSample(test::videoSample({0, {0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65}}, 5), 1));
  ASSERT_TRUE(decoder->waitForRefusals(1));
  player->endOfInput();
  // A refusal begun after the end was signalled: the pass that made it
  // checked for the end with the sample still held.
  ASSERT_TRUE(decoder->waitForRefusals(decoder->refusals() + 2));
  EXPECT_EQ(decoder->takenAtEnd, -1) << "told of the end before taking the held sample";
  decoder->accept = true;
  ASSERT_TRUE(sink.waitFor([&] { return !sink.ended.empty(); }));
  EXPECT_EQ(decoder->takenAtEnd, 1);
}

TEST_F(MediaPlayerTest, SeekRestartsTheThreadsAndHandsOutNothingBeforeTheTarget) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 96, 64, 12, "-g 100");
  ASSERT_EQ(c.tags.size(), 12u);
  StreamFormat f = format(2);
  f.displayFlags = 1 << 1;
  ASSERT_TRUE(open(f));
  submitAll(c.tags, 0, 3);
  DecodedVideoFrame first = takePicture(0);
  EXPECT_LE(test::frameDifference(c, 0, first), 2);
  // The screen keeps its picture over the seek; the queued one goes back.
  const int32_t target = c.tags[6].time;
  player->seek(target);
  EXPECT_TRUE(player->needFirstFrame());
  EXPECT_TRUE(player->videoThreadRunning());
  DecodedVideoFrame none;
  EXPECT_FALSE(player->getVideoFrame(kAnyTime, none, true));
  player->releaseVideoFrame(first);
  // The feeder sends again from the keyframe; the thread's take skips no
  // sample, since no keyframe lies between.
  const int before = output.holderCount();
  submitAll(c.tags, 0, 12);
  for (int n = 6; n < 11; n++) {
    DecodedVideoFrame frame;
    ASSERT_TRUE(output.waitForHolders(before + (n - 6) + 2)) << "picture " << n;
    ASSERT_TRUE(player->getVideoFrame(kAnyTime, frame, true)) << "picture " << n;
    EXPECT_EQ(frame.timeMs, c.tags[size_t(n)].time);
    // The references before the target were decoded: the pictures are right.
    EXPECT_LE(test::frameDifference(c, size_t(n), frame), 3) << "picture " << n;
    player->releaseVideoFrame(frame);
  }
}

TEST_F(MediaPlayerTest, ASeekKeepsTheNewestCodecChangeWaitingInTheQueue) {
  VideoFixtures fx;
  const Clip h263 = test::makeClip(fx, "flv", 64, 48, 3, "", "h263");
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=80x40:rate=10 -frames:v 2 -an -c:v flashsv "
                     "-pix_fmt bgr24 " + fx.path("screen.flv")));
  const std::vector<test::VideoTag> screen = test::flvVideoTags(fx.read("screen.flv"));
  ASSERT_EQ(h263.tags.size(), 3u);
  ASSERT_EQ(screen.size(), 2u);
  ASSERT_TRUE(open(format(2)));
  submitAll(h263.tags);
  // A picture queued and the next one pending: the thread takes nothing
  // more, so the third sample and what follows stay in the queue.
  ASSERT_TRUE(waitForPictures(2));
  ASSERT_TRUE(player->submitSample(MediaSample::videoCodecChange(200, 3), 1));
  submitAll(h263.tags, 2, 3);
  player->seek(1000);
  // Only the codec change was kept: the thread switches to screen video at once.
  ASSERT_TRUE(sink.waitFor([&] { return !sink.statuses.empty(); }));
  EXPECT_EQ(player->decoderRow(), 4);
  std::vector<test::VideoTag> later = screen;
  for (test::VideoTag& t : later) t.time += 1000;
  submitAll(later);
  ASSERT_TRUE(output.waitFor([this] { return output.bitmaps; }, 2));
  DecodedVideoFrame f;
  ASSERT_TRUE(player->getVideoFrame(kAnyTime, f, true));
  EXPECT_TRUE(f.bitmap);
  EXPECT_EQ(f.timeMs, 1000);
  player->releaseVideoFrame(f);
  EXPECT_EQ(output.holderCount(), 2) << "no H.263 sample was decoded after the seek";
}

TEST_F(MediaPlayerTest, ACodecChangeReplacesTheDecoderMidStream) {
  VideoFixtures fx;
  const Clip h263 = test::makeClip(fx, "flv", 64, 48, 3, "", "h263");
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=80x40:rate=10 -frames:v 3 -an -c:v flashsv "
                     "-pix_fmt bgr24 " + fx.path("screen.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("screen.flv") + " -f rawvideo -pix_fmt bgra " +
                     fx.path("screen.bgra")));
  std::vector<test::VideoTag> screen = test::flvVideoTags(fx.read("screen.flv"));
  const std::vector<uint8_t> screenRef = fx.read("screen.bgra");
  ASSERT_EQ(h263.tags.size(), 3u);
  ASSERT_EQ(screen.size(), 3u);
  ASSERT_TRUE(open(format(2)));
  EXPECT_EQ(player->decoderRow(), 3);
  submitAll(h263.tags);
  const int32_t switchAt = h263.tags.back().time + 40;
  ASSERT_TRUE(player->submitSample(MediaSample::videoCodecChange(switchAt, 3), 1));
  for (test::VideoTag& t : screen) t.time += switchAt;
  submitAll(screen);
  for (int n = 0; n < 5; n++) {
    DecodedVideoFrame f;
    if (n == 2) {
      // The codec change comes next: the thread's report of the switch is
      // the handshake (it pushed the last H.263 picture first).
      ASSERT_TRUE(sink.waitFor([&] { return !sink.statuses.empty(); }));
      ASSERT_TRUE(player->getVideoFrame(kAnyTime, f, true));
    } else {
      f = takePicture(n);
    }
    ASSERT_TRUE(f.valid()) << "picture " << n;
    if (n < 3) {
      EXPECT_TRUE(f.yuvHolder);
      EXPECT_LE(test::frameDifference(h263, size_t(n), f), 2) << "picture " << n;
    } else {
      ASSERT_TRUE(f.bitmap) << "picture " << n;
      ASSERT_TRUE(f.bitmap->lock(nullptr));
      EXPECT_EQ(std::memcmp(f.bitmap->pixels(), screenRef.data() + size_t(n - 3) * 80 * 40 * 4, 80 * 40 * 4), 0)
          << "picture " << n;
      f.bitmap->unlock(true);
    }
    player->releaseVideoFrame(f);
  }
  EXPECT_EQ(player->decoderRow(), 4);
  EXPECT_EQ(player->currentFormat().videoCodec, 3);
  EXPECT_EQ(sink.read([&] { return sink.statuses; }),
            (std::vector<std::pair<int32_t, int32_t>>{{0, DecoderOutputInfo::kSoftwareDecoding}}));
}

TEST_F(MediaPlayerTest, ThePlatformRowServesH264AndAFailedDecoderIsReported) {
  struct Row {
    int32_t code;
    bool keepsDecoder;
  };
  // No other row decodes H.264: error 3 finds no successor and is reported
  // like any other error.
  for (const Row r : {Row{3, false}, Row{5, true}}) {
    CodecWrapper* created = nullptr;
    output.makePlatformDecoder = [&] { return created = new RefusingDecoder(r.code, "Test,H264,Test,,"); };
    ASSERT_TRUE(open(format(7)));
    EXPECT_EQ(player->decoderRow(), 0);
    EXPECT_EQ(output.read([&] { return output.platformAsks.back(); }), std::make_pair(7, kNoCodec));
    const std::vector<uint8_t> config = {0x17, 0x00, 0, 0, 0, 1, 0x64, 0, 0x1f};
    const std::vector<uint8_t> picture = {0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65};
    MediaSample* a = test::videoSample({0, config}, 5);
    a->frameClass = MediaSample::kConfiguration;
    ASSERT_TRUE(player->submitSample(a, 1));
    ASSERT_TRUE(player->submitSample(test::videoSample({0, picture}, 5), 1));
    ASSERT_TRUE(sink.waitFor([&] { return !sink.failures.empty(); }));
    EXPECT_EQ(sink.read([&] { return sink.failures.front(); }), std::make_pair(9, r.code));
    if (r.keepsDecoder) {
      // The decoder stays and the next sample reaches it too, once: a
      // sample that failed is not offered again, so the thread comes to rest
      // and passes the end of input on.
      ASSERT_TRUE(sink.waitFor([&] { return sink.failures.size() >= 2; }));
      auto* decoder = static_cast<RefusingDecoder*>(created);
      player->endOfInput();
      ASSERT_TRUE(sink.waitFor([&] { return !sink.ended.empty(); }));
      EXPECT_EQ(decoder->submits, 2);
      EXPECT_EQ(sink.read([&] { return sink.failures.size(); }), 2u);
    }
    EXPECT_EQ(sink.read([&] { return sink.switches; }), 0);
    EXPECT_FALSE(player->fallbackActive());
    player->release();
    player = new TestPlayer;
    sink.read([&] {
      sink.failures.clear();
      return 0;
    });
  }
}

/// A platform decoder that keeps its pictures and hands them out only when
/// asked: one picture per sample, named by the sample's time.
class OnRequestDecoder final : public CodecWrapper {
 public:
  bool open(const StreamFormat&, DecoderOutputInfo& info) override {
    info.flags |= DecoderOutputInfo::kFramesOnRequest;
    info.decodeStatus = DecoderOutputInfo::kHardwareDecoding;
    return true;
  }
  bool submitSample(MediaSample* s, int32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    times_.push_back(s->time);
    s->release();
    cv_.notify_all();
    return true;
  }
  bool getVideoFrame(int32_t, DecodedVideoFrame& f, bool) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (taken_ >= times_.size()) return false;
    f.timeMs = times_[taken_++];
    f.pictureWord = uint64_t(f.timeMs) + 1;
    return true;
  }
  void releaseVideoFrame(DecodedVideoFrame& f) override {
    std::lock_guard<std::mutex> hold(lock_);
    released_.push_back(f.timeMs);
  }
  bool waitForSamples(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, test::kHandshakeDeadline, [&] { return times_.size() >= n; });
  }
  std::vector<int32_t> released() {
    std::lock_guard<std::mutex> hold(lock_);
    return released_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<int32_t> times_, released_;
  size_t taken_ = 0;
};

TEST_F(MediaPlayerTest, ADecoderThatHandsOutFramesOnRequestIsAskedDirectly) {
  OnRequestDecoder* decoder = nullptr;
  output.makePlatformDecoder = [&] { return decoder = new OnRequestDecoder; };
  DecoderOutputInfo info;
  ASSERT_TRUE(player->open(format(7), info));
  ASSERT_TRUE(decoder);
  // The decoder's status and flags reach the stream.
  EXPECT_EQ(info.decodeStatus, DecoderOutputInfo::kHardwareDecoding);
  EXPECT_TRUE(info.flags & DecoderOutputInfo::kFramesOnRequest);
  for (int32_t t : {0, 40, 80}) ASSERT_TRUE(player->submitSample(test::videoSample({t, {0x17, 0x01, 0, 0, 0}}, 5), 1));
  // Nothing is fetched ahead: the samples reach the decoder, the frames stay in it.
  ASSERT_TRUE(decoder->waitForSamples(3));
  EXPECT_EQ(decoder->refCount(), 1);
  for (int32_t t : {0, 40, 80}) {
    DecodedVideoFrame f;
    ASSERT_TRUE(player->getVideoFrame(t, f, false));
    EXPECT_EQ(f.timeMs, t);
    EXPECT_EQ(f.decoder, decoder);
    EXPECT_EQ(decoder->refCount(), 2) << "the frame holds the decoder";
    EXPECT_FALSE(player->needFirstFrame());
    player->releaseVideoFrame(f);
    EXPECT_EQ(decoder->refCount(), 1);
  }
  DecodedVideoFrame none;
  EXPECT_FALSE(player->getVideoFrame(120, none, false));
  EXPECT_EQ(decoder->released(), (std::vector<int32_t>{0, 40, 80}));
}

TEST_F(MediaPlayerTest, H264ThroughThePlatformRowEqualsFfmpegsDecode) {
  VideoFixtures fx;
  // No reordering: each sample's picture leaves the decoder with it.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 8 -an -c:v libx264 "
                     "-bf 0 -tune zerolatency -pix_fmt yuv420p " + fx.path("avc.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("avc.flv") + " -f rawvideo -pix_fmt yuv420p " +
                     fx.path("avc.yuv")));
  Clip c;
  c.width = 96;
  c.height = 64;
  c.tags = test::flvVideoTags(fx.read("avc.flv"));
  c.reference = fx.read("avc.yuv");
  ASSERT_EQ(c.reference.size(), 8 * c.frameBytes());
  ASSERT_GE(c.tags.size(), 9u);
  ASSERT_EQ(c.tags[0].payload[1], 0) << "the configuration record comes first";
  output.makePlatformDecoder = [] { return createPlatformH264Decoder(); };
  ASSERT_TRUE(open(format(7)));
  EXPECT_EQ(player->decoderRow(), 0);
  {
    // Queued whole first, as submitAll does (see there).
    HeldPictures hold(output);
    for (size_t n = 0; n < c.tags.size(); n++) {
      MediaSample* s = test::videoSample(c.tags[n], 5);
      if (n == 0) s->frameClass = MediaSample::kConfiguration;
      ASSERT_TRUE(player->submitSample(s, 1));
    }
  }
  for (int n = 0; n < 7; n++) {
    DecodedVideoFrame f = takePicture(n);
    ASSERT_TRUE(f.valid()) << "picture " << n;
    EXPECT_EQ(test::frameDifference(c, size_t(n), f), 0) << "picture " << n;
    player->releaseVideoFrame(f);
  }
}

TEST_F(MediaPlayerTest, TheDecoderTableRefusesWhatNoRowDecodes) {
  DecoderOutputInfo info;
  // No row decodes codec 9; the platform row is skipped when asked.
  EXPECT_FALSE(open(format(9)));
  StreamFormat noPlatform = format(7);
  noPlatform.noPlatformDecoder = 1;
  output.makePlatformDecoder = [] { return new RefusingDecoder(0, "x"); };
  EXPECT_FALSE(open(noPlatform));
  EXPECT_TRUE(output.read([&] { return output.platformAsks.empty(); }));
  // A vendor the format refuses.
  output.makePlatformDecoder = [] { return new RefusingDecoder(0, "Broadcom Video"); };
  StreamFormat refuse = format(7);
  refuse.flags = StreamFormat::kRejectBroadcomDecoder;
  EXPECT_FALSE(open(refuse));
  EXPECT_TRUE(open(format(7)));
  // Platform playback is never the player's.
  StreamFormat platform = format(2);
  platform.mode = StreamFormat::kPlatformPlayback;
  EXPECT_FALSE(player->open(platform, info));
}

TEST_F(MediaPlayerTest, Vp6AndVp6WithAlphaOpenOnTheirOwnRows) {
  ASSERT_TRUE(open(format(4)));
  EXPECT_EQ(player->decoderRow(), 1);
  PryleString text;
  ASSERT_TRUE(player->describe(text));
  EXPECT_STREQ(text.text(), "Software,VP6,On2,,");
  player->release();
  player = new TestPlayer;
  ASSERT_TRUE(open(format(5)));
  EXPECT_EQ(player->decoderRow(), 2);
}

TEST_F(MediaPlayerTest, CapabilitiesListSixVideoAndThirteenAudioCodecsWithinTheCallersRoom) {
  int32_t video[8], audio[8];
  std::fill(std::begin(video), std::end(video), -7);
  std::fill(std::begin(audio), std::end(audio), -7);
  CodecCapabilities caps;
  caps.videoCodecs = video;
  caps.videoCapacity = 4;
  caps.audioCodecs = audio;
  caps.audioCapacity = 8;
  ASSERT_TRUE(player->getCapabilities(&output, caps));
  EXPECT_EQ(caps.videoCount, 6);
  EXPECT_EQ(caps.audioCount, 13);
  EXPECT_EQ(caps.flags, 2);
  EXPECT_EQ(std::vector<int32_t>(video, video + 8), (std::vector<int32_t>{4, 5, 2, kNoCodec, -7, -7, -7, -7}));
  EXPECT_EQ(std::vector<int32_t>(audio, audio + 8), (std::vector<int32_t>{32, 224, 160, 96, 80, 64, 176, 16}));
  int32_t all[16] = {};
  caps.audioCodecs = all;
  caps.audioCapacity = 16;
  ASSERT_TRUE(player->getCapabilities(&output, caps));
  EXPECT_EQ(std::vector<int32_t>(all, all + 13),
            (std::vector<int32_t>{32, 224, 160, 96, 80, 64, 176, 16, 112, 128, 0, 48, kNoCodec}));
}

TEST_F(MediaPlayerTest, TheQueueLimitRefusesSamplesPastItsSpan) {
  // No threads run before open: the queues only fill.
  auto audioAt = [](int32_t t) {
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, t, 4);
    s->headerLength = 1;
    return s;
  };
  for (int32_t t : {0, 50, 100}) EXPECT_TRUE(player->submitSample(audioAt(t), 1)) << t;
  MediaSample* late = audioAt(150);
  EXPECT_FALSE(player->submitSample(late, 1)) << "the audio queue spans the 100 ms limit";
  EXPECT_EQ(late->refCount(), 1);
  const test::VideoTag tag{0, {0x12, 0, 0, 0}};
  for (int32_t t : {0, 100}) EXPECT_TRUE(player->submitSample(test::videoSample({t, tag.payload}), 1));
  MediaSample* video = test::videoSample({150, tag.payload});
  EXPECT_FALSE(player->submitSample(video, 1));
  // Video due at the play time or before is taken past the limit.
  DecodedVideoFrame none;
  EXPECT_FALSE(player->getVideoFrame(200, none, false));
  EXPECT_TRUE(player->submitSample(video, 1));
  player->setQueueLimit(0);
  EXPECT_TRUE(player->submitSample(late, 1));
  DecoderStatistics stats;
  player->getStatistics(stats);
  EXPECT_EQ(stats.queuedAudioBytes, 16u);
  EXPECT_EQ(stats.queuedVideoBytes, 12u);
}

TEST_F(MediaPlayerTest, SoundRunsThroughTheAudioThreadIntoTheRingAsFfmpegDecodesIt) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050 -t 0.2 -ac 1 -c:a pcm_s16le -f flv " +
                     fx.path("sound.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("sound.flv") + " -f s16le -ac 1 " + fx.path("ref.pcm")));
  const std::vector<test::VideoTag> tags = test::flvTags(fx.read("sound.flv"), 8);
  const std::vector<uint8_t> ref = fx.read("ref.pcm");
  ASSERT_GE(tags.size(), 2u);
  ASSERT_EQ(ref.size(), 8820u);
  PcmPassThrough* decoder = nullptr;
  player->makeAudio = [&] { return decoder = new PcmPassThrough; };
  ASSERT_TRUE(open(format(kNoCodec, kAudioCodecPcmLittleEndian)));
  ASSERT_TRUE(decoder);
  EXPECT_FALSE(player->videoThreadRunning()) << "a stream without video starts no video thread";
  EXPECT_TRUE(player->audioThreadRunning());
  const PcmFormat mono{22050, 1, 2, {}};
  ASSERT_TRUE(player->submitSample(MediaSample::audioFormatChange(0, kAudioCodecPcmLittleEndian, mono), 1));
  int32_t end = 0;
  for (const test::VideoTag& t : tags) {
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, t.time, int32_t(t.payload.size()));
    std::memcpy(s->payload, t.payload.data(), t.payload.size());
    s->headerLength = 1;
    ASSERT_TRUE(player->submitSample(s, 1));
    end = t.time + int32_t(t.payload.size() - 1) * 1000 / 44100;
  }
  ASSERT_TRUE(player->submitSample(MediaSample::gapMarker(end), 1));
  player->endOfInput();
  // The decoder hears of the end once every sample went through it into the ring.
  ASSERT_TRUE(decoder->waitFor([&] { return decoder->ended == 1; }));
  EXPECT_EQ(decoder->read([&] { return decoder->consumed; }), int(tags.size()));
  EXPECT_EQ(decoder->read([&] { return decoder->formatChanges; }), 1);
  EXPECT_EQ(decoder->read([&] { return decoder->reopens; }), 1);
  EXPECT_EQ(sink.read([&] { return sink.statuses; }), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));

  // The format change first (nothing read), then the PCM, then silence for ever.
  std::vector<uint8_t> pcm;
  uint8_t buffer[3000];
  PcmReadRequest r;
  r.destination = buffer;
  r.capacity = sizeof buffer;
  EXPECT_FALSE(player->readAudio(r));
  ASSERT_EQ(sink.read([&] { return sink.formats.size(); }), 1u);
  EXPECT_EQ(sink.read([&] { return sink.formats[0].second; }), mono);
  while (pcm.size() < ref.size()) {
    r.capacity = int32_t(std::min(sizeof buffer, ref.size() - pcm.size()));
    ASSERT_TRUE(player->readAudio(r)) << "after " << pcm.size() << " bytes";
    // Stream time of the first byte: its place at 44100 bytes a second.
    EXPECT_NEAR(r.timeMs, double(pcm.size()) * 1000 / 44100, 2.0) << "after " << pcm.size() << " bytes";
    pcm.insert(pcm.end(), buffer, buffer + r.produced);
  }
  EXPECT_EQ(pcm, ref);
  r.capacity = sizeof buffer;
  ASSERT_TRUE(player->readAudio(r));
  EXPECT_EQ(r.produced, int32_t(sizeof buffer));
  EXPECT_TRUE(std::all_of(buffer, buffer + sizeof buffer, [](uint8_t b) { return b == 0; }));
}

TEST_F(MediaPlayerTest, AdpcmThroughTheAudioAdapterRingsAsFfmpegDecodesIt) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i sine=f=660:r=22050 -t 0.25 -ac 1 -c:a adpcm_swf " +
                     fx.path("sound.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("sound.flv") + " -f s16le -ac 1 " + fx.path("ref.pcm")));
  const std::vector<test::VideoTag> tags = test::flvTags(fx.read("sound.flv"), 8);
  const std::vector<uint8_t> ref = fx.read("ref.pcm");
  ASSERT_FALSE(tags.empty());
  ASSERT_EQ(tags[0].payload[0] & 0xF0, kAudioCodecAdpcm);
  player->makeAudio = [] { return new AudioCodecWrapper(nullptr); };
  DecoderOutputInfo info;
  info.format = PcmFormat{22050, 1, 2, {}};
  ASSERT_TRUE(player->open(format(kNoCodec, kAudioCodecAdpcm), info));
  EXPECT_EQ(info.format, (PcmFormat{22050, 1, 2, {}}));
  EXPECT_EQ(info.statusDetail, 1);
  for (const test::VideoTag& t : tags) {
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, t.time, int32_t(t.payload.size()));
    std::memcpy(s->payload, t.payload.data(), t.payload.size());
    s->headerLength = 1;
    ASSERT_TRUE(player->submitSample(s, 1));
  }
  player->endOfInput();
  // The adapter reports the end once its last sound went into the ring.
  ASSERT_TRUE(sink.waitFor([&] { return !sink.ended.empty(); }));
  EXPECT_EQ(sink.read([&] { return sink.ended; }), std::vector<int32_t>{8});
  std::vector<uint8_t> pcm;
  uint8_t buffer[2500];
  PcmReadRequest r;
  r.destination = buffer;
  r.capacity = sizeof buffer;
  while (player->readAudio(r)) pcm.insert(pcm.end(), buffer, buffer + r.produced);
  EXPECT_EQ(pcm.size(), ref.size());
  EXPECT_TRUE(pcm == ref);
}

TEST_F(MediaPlayerTest, VideoAppearingLateStartsTheVideoThreadUnlessTheSoundIsAac) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 64, 48, 3);
  ASSERT_EQ(c.tags.size(), 3u);
  player->makeAudio = [] { return new PcmPassThrough; };
  ASSERT_TRUE(open(format(kNoCodec, kAudioCodecPcmLittleEndian)));
  EXPECT_FALSE(player->videoThreadRunning());
  DecoderOutputInfo info;
  EXPECT_FALSE(player->reopen(format(2, kAudioCodecAac), info));
  EXPECT_FALSE(player->videoThreadRunning());
  ASSERT_TRUE(player->reopen(format(2, kAudioCodecPcmLittleEndian), info));
  EXPECT_TRUE(player->videoThreadRunning());
  EXPECT_EQ(player->decoderRow(), 3);
  submitAll(c.tags);
  DecodedVideoFrame f = takePicture(0);
  EXPECT_LE(test::frameDifference(c, 0, f), 2);
  player->releaseVideoFrame(f);
  // stop (false) ends the threads and keeps the decoder (whose own stop answers false).
  EXPECT_FALSE(player->stop(false));
  EXPECT_FALSE(player->videoThreadRunning());
  EXPECT_FALSE(player->audioThreadRunning());
  PryleString text;
  EXPECT_TRUE(player->describe(text));
}

}  // namespace
}  // namespace qz::media
