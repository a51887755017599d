// The playback state machine of a NetStream on a virtual clock: clips that
// ffmpeg makes are queued through the stream's producer entry point, an
// engine double stands in for the decode threads, and the test hands the
// queued messages to it as the feeder does. The formats the engine is
// opened with are checked against what ffprobe reads from the same files.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "media/video/netstream/NetStreamWorld.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"

namespace qz::media::netstream_test {
namespace {

/// The stream's codec numbers of the codec names ffprobe gives.
int32_t codecIdOf(const std::string& ffprobeName) {
  static const std::map<std::string, int32_t> kIds = {
      {"flv1", 2}, {"flashsv", 3}, {"h264", 7}, {"adpcm_swf", 16}, {"mp3", 32}};
  auto it = kIds.find(ffprobeName);
  return it == kIds.end() ? -1 : it->second;
}

struct ProbedStream {
  std::string codec;
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

/// ffprobe's streams of a file, video first.
std::vector<ProbedStream> probeStreams(const VideoFixtures& fx, const std::string& file) {
  std::vector<ProbedStream> out;
  const std::string csv = fx.output("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels "
                                    "-of csv=p=0 " + fx.path(file));
  for (const std::string& line : splitLines(csv)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 2) continue;
    ProbedStream s;
    s.codec = f[0];
    if (f.size() >= 4 && f[1] == "audio") {
      s.sampleRate = std::stoi(f[2]);
      s.channels = std::stoi(f[3]);
      out.push_back(s);
    } else {
      out.insert(out.begin(), s);
    }
  }
  return out;
}

class NetStreamPlaybackTest : public ::testing::Test {
 protected:
  /// A clip of `seconds` at 10 pictures a second: H.263 video, and SWF ADPCM
  /// sound at 22050 Hz mono unless `videoOnly`.
  std::vector<std::unique_ptr<RtmpMessage>> clip(const std::string& name, double seconds, bool videoOnly,
                                                 const std::string& videoCodec = "flv") {
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10";
    if (!videoOnly) cmd += " -f lavfi -i sine=frequency=440:sample_rate=22050";
    cmd += " -t " + std::to_string(seconds) + " -c:v " + videoCodec;
    if (!videoOnly) cmd += " -c:a adpcm_swf";
    cmd += " " + w.clips.path(name);
    EXPECT_TRUE(w.clips.run(cmd));
    return flvMessages(w.clips.read(name));
  }

  /// Starts playing `messages`: the play request, the messages, the service
  /// until the engine runs and the first picture is shown.
  void startPlaying(std::vector<std::unique_ptr<RtmpMessage>>& messages) {
    w.play();
    w.queue(messages);
    for (int i = 0; i < 5 && !w.core->engine; ++i) (void)w.tick();
    ASSERT_NE(w.core->engine, nullptr);
    w.feed();
  }

  NetStreamWorld w;
};

TEST_F(NetStreamPlaybackTest, PlayOpensTheEngineWithTheFormatsOfTheFile) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("play.flv", 1.0, false);
  std::vector<ProbedStream> probed = probeStreams(w.clips, "play.flv");
  ASSERT_EQ(probed.size(), 2u);
  // The data message at time 0 (ffmpeg's onMetaData) reaches the client
  // before the engine opens.
  ASSERT_EQ(messages.front()->type(), 18);
  const std::vector<uint8_t> metaBody(messages.front()->payload(),
                                      messages.front()->payload() + messages.front()->dataSize());
  startPlaying(messages);
  EXPECT_EQ(w.core->deliveredDataMessages, 1u);
  EXPECT_EQ(w.core->lastMetaData, metaBody);

  const StreamFormat& opened = w.host.lastEngine->opened;
  EXPECT_EQ(opened.videoCodec, codecIdOf(probed[0].codec));
  EXPECT_EQ(opened.audioCodec, codecIdOf(probed[1].codec));
  EXPECT_EQ(w.core->outputInfo().format.sampleRate, probed[1].sampleRate);
  EXPECT_EQ(w.core->outputInfo().format.channels, probed[1].channels);
  EXPECT_EQ(opened.queueLimitMs, 2000);  // 100 ms of buffer.
  EXPECT_EQ(opened.mode, StreamFormat::kFramesInMemory);
  EXPECT_EQ(opened.eventSink, &w.core->engineListener());
  // A buffered stream's engine waits paused for the buffer.
  EXPECT_EQ(w.host.engineLog.joined(), "open 2/16 pause");
  EXPECT_TRUE(w.core->feederMarkedRunning());
  // The player hears of a stream playing video once.
  (void)w.tick();
  EXPECT_EQ(w.host.playingChanges, (std::vector<bool>{true}));
}

TEST_F(NetStreamPlaybackTest, DataUpToNineMillisecondsReachesTheClientBeforeTheEngineOpens) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("data.flv", 1.0, true);
  for (uint32_t t : {5u, 9u, 10u}) {
    std::unique_ptr<RtmpMessage> d = RtmpMessage::create(18, 1, t);
    d->payload()[0] = 0x05;  // AMF0 null: a data message with nothing in it.
    messages.push_back(std::move(d));
  }
  std::stable_sort(messages.begin(), messages.end(),
                   [](const auto& a, const auto& b) { return a->timestamp() < b->timestamp(); });
  w.play();
  for (auto& m : messages) {
    if (m->type() == 18) w.core->queueDataMessage(std::move(m), false);
    else w.core->queueMessage(std::move(m), false);
  }
  for (int i = 0; i < 5 && !w.core->engine; ++i) (void)w.tick();
  ASSERT_NE(w.core->engine, nullptr);
  // ffmpeg's onMetaData at 0, then 5 and 9; the one at 10 waits for its time.
  EXPECT_EQ(w.core->deliveredDataMessages, 3u);
  ScopedCriticalSection hold(w.core->playQueue().lock);
  RtmpMessage* left = w.core->playQueue().head(MessageChannel::kData);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->timestamp(), 10u);
}

TEST_F(NetStreamPlaybackTest, PicturesFollowTheClockAndTimeNeverRunsBackOrAhead) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("clock.flv", 1.0, true);
  // The whole file is there: a queue that ran dry would buffer again, and
  // a buffering stream shows no further pictures.
  w.core->playQueue().markEnded();
  startPlaying(messages);
  // The tick that opened the engine may have shown the first picture already,
  // as the feeder's thread handed it over in time or not.
  int presented = w.owner.renders;
  double lastTime = 0;
  int32_t lastPicture = presented ? w.core->lastFrameMs : -1;
  for (int i = 0; i < 40; ++i) {
    if (w.tick(40)) {
      ++presented;
      EXPECT_GT(w.core->lastFrameMs, lastPicture);  // Pictures in time order.
      lastPicture = w.core->lastFrameMs;
      EXPECT_LE(w.core->lastFrameMs, int32_t(w.core->timeSeconds * 1000) + 100);
    }
    EXPECT_GE(w.core->timeSeconds, lastTime);
    EXPECT_LE(w.core->timeSeconds * 1000, double(std::max(w.core->lastVideoFedMs, w.core->lastAudioFedMs)));
    lastTime = w.core->timeSeconds;
  }
  // Ten pictures a second for one second, each shown once.
  EXPECT_EQ(presented, 10);
  EXPECT_EQ(w.core->lastFrameMs, 900);
  EXPECT_EQ(w.owner.renders, presented);
  EXPECT_TRUE(w.owner.saw("NetStream.Buffer.Full"));
}

TEST_F(NetStreamPlaybackTest, OldContentGetsNoRenderEvents) {
  w.host.swf = 9;
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("old.flv", 0.5, true);
  startPlaying(messages);
  int presented = 0;
  for (int i = 0; i < 20; ++i) presented += w.tick(40) ? 1 : 0;
  EXPECT_GT(presented, 0);
  EXPECT_EQ(w.owner.renders, 0);
}

TEST_F(NetStreamPlaybackTest, PauseHoldsTheTimeAndResumeGoesOnFromIt) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("pause.flv", 2.0, true);
  startPlaying(messages);
  for (int i = 0; i < 12; ++i) (void)w.tick(40);
  const double atPause = w.core->timeSeconds;
  ASSERT_GT(atPause, 0.2);
  // What the source's pause does to the state machine.
  w.core->paused = true;
  w.core->engine->pause();
  w.core->enginePaused = true;
  w.core->resyncTargetMs = int32_t(w.core->timeSeconds * 1000);
  w.core->resyncRequested = 1;
  const int32_t pictureAtPause = w.core->lastFrameMs;
  int presentedWhilePaused = 0;
  for (int i = 0; i < 50; ++i) presentedWhilePaused += w.tick(100) ? 1 : 0;  // Five seconds of wall time.
  EXPECT_DOUBLE_EQ(w.core->timeSeconds, atPause);
  EXPECT_LE(presentedWhilePaused, 1);  // At most the picture due at the paused time.
  EXPECT_LE(w.core->lastFrameMs, int32_t(atPause * 1000));
  // Resume: the clock goes on from the paused time, not from the wall clock.
  w.core->paused = false;
  (void)w.core->engine->resume();
  w.core->enginePaused = false;
  (void)w.tick(40);
  EXPECT_GE(w.core->timeSeconds, atPause);
  EXPECT_LT(w.core->timeSeconds, atPause + 0.2);
  int presentedAfter = 0;
  for (int i = 0; i < 10; ++i) presentedAfter += w.tick(40) ? 1 : 0;
  EXPECT_GT(presentedAfter, 0);
  EXPECT_GT(w.core->lastFrameMs, pictureAtPause);
}

TEST_F(NetStreamPlaybackTest, BufferingEmptyHoldsPlaybackUntilTheBufferIsFullAgain) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("buffer.flv", 2.0, true);
  const size_t half = messages.size() / 2;
  w.play();
  w.queue(messages, 0, half);
  for (int i = 0; i < 5 && !w.core->engine; ++i) (void)w.tick();
  ASSERT_NE(w.core->engine, nullptr);
  w.feed();
  for (int i = 0; i < 20; ++i) (void)w.tick(40);
  ASSERT_TRUE(w.owner.saw("NetStream.Buffer.Full"));
  // The decoders ran dry: the queue starts buffering, as the feeder asks it.
  w.core->startBuffering();
  for (int i = 0; i < 3; ++i) (void)w.tick(40);
  EXPECT_TRUE(w.owner.saw("NetStream.Buffer.Empty"));
  EXPECT_TRUE(w.core->enginePaused);
  // The automatic buffer time of a null connection went up to 5 s.
  EXPECT_EQ(w.core->minProgressiveBufferMs, 5000u);
  EXPECT_EQ(w.core->bufferTimeMs, 5000u);
  const double held = w.core->timeSeconds;
  for (int i = 0; i < 25; ++i) (void)w.tick(40);
  EXPECT_DOUBLE_EQ(w.core->timeSeconds, held);  // No time passes while buffering.
  // The rest arrives and the input ends: the buffer counts as full.
  w.queue(messages, half);
  w.core->playQueue().markEnded();
  const size_t fullBefore = std::count(w.owner.events.begin(), w.owner.events.end(), "NetStream.Buffer.Full status");
  w.feed();
  int presented = 0;
  for (int i = 0; i < 10; ++i) presented += w.tick(40) ? 1 : 0;
  EXPECT_EQ(std::count(w.owner.events.begin(), w.owner.events.end(), "NetStream.Buffer.Full status"),
            std::ptrdiff_t(fullBefore) + 1);
  EXPECT_GT(presented, 0);
  EXPECT_GE(w.core->timeSeconds, held);
  // Full, Empty, Full in this order.
  std::vector<std::string> buffer;
  for (const std::string& c : w.owner.codes()) {
    if (c == "NetStream.Buffer.Full" || c == "NetStream.Buffer.Empty") buffer.push_back(c);
  }
  EXPECT_EQ(buffer, (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Empty",
                                              "NetStream.Buffer.Full"}));
}

TEST_F(NetStreamPlaybackTest, TheEndOfTheInputStopsPlaybackAndNewDataRestartsIt) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("end.flv", 1.0, true);
  startPlaying(messages);
  w.core->playQueue().markEnded();
  w.feed();  // Everything handed over: the engine is told the input ended.
  EXPECT_TRUE(w.host.engineLog.has("endOfInput"));
  for (int i = 0; i < 40; ++i) (void)w.tick(40);
  EXPECT_TRUE(w.core->endHandled);
  EXPECT_TRUE(w.core->playStopped);
  EXPECT_EQ(w.core->lastFrameMs, 900);
  EXPECT_TRUE(w.owner.saw("NetStream.Buffer.Flush"));
  // The clock stands at the end of the media.
  EXPECT_EQ(w.core->streamClock(), 900);
  EXPECT_EQ(w.host.enginesMade, 1);
  // More bytes after the end: the engine starts again without a new play.
  std::vector<std::unique_ptr<RtmpMessage>> more = clip("more.flv", 1.0, true);
  for (auto& m : more) m->setTimestamp(m->timestamp() + 1000);
  w.core->playQueue().ended = 0;
  w.queue(more);
  w.core->playQueue().markEnded();  // A whole second file.
  for (int i = 0; i < 5 && w.host.enginesMade < 2; ++i) (void)w.tick(40);
  EXPECT_EQ(w.host.enginesMade, 2);
  EXPECT_FALSE(w.core->playStopped);
}

TEST_F(NetStreamPlaybackTest, AStartWithNothingPlayableStopsOnceAndDataRestartsIt) {
  // One video message that names no codec, and the input ends.
  w.play();
  std::vector<std::unique_ptr<RtmpMessage>> empty;
  empty.push_back(RtmpMessage::create(9, 0, 0));
  w.queue(empty);
  w.core->playQueue().markEnded();
  for (int i = 0; i < 10; ++i) (void)w.tick(40);
  EXPECT_EQ(std::count(w.owner.events.begin(), w.owner.events.end(), "NetStream.Play.Stop status"), 1);
  EXPECT_EQ(w.core->engine, nullptr);
  EXPECT_TRUE(w.core->playStopped);
  // Media arrives: the engine starts for it without a new play request.
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("late.flv", 1.0, false);
  w.core->playQueue().ended = 0;
  w.queue(messages);
  for (int i = 0; i < 5 && !w.core->engine; ++i) (void)w.tick(40);
  ASSERT_NE(w.core->engine, nullptr);
  EXPECT_EQ(w.host.lastEngine->opened.videoCodec, 2);
  EXPECT_EQ(w.host.lastEngine->opened.audioCodec, 16);
}

TEST_F(NetStreamPlaybackTest, AVideoCodecTheEngineDoesNotListFailsThePlay) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("avc.flv", 1.0, true, "libx264");
  ASSERT_EQ(codecIdOf(probeStreams(w.clips, "avc.flv")[0].codec), 7);
  w.play();
  w.queue(messages);
  for (int i = 0; i < 5; ++i) (void)w.tick();
  EXPECT_EQ(w.core->engine, nullptr);
  EXPECT_EQ(w.host.enginesMade, 1);  // Made, found wanting, and the bare interface used.
  std::vector<std::string> play;
  for (const std::string& e : w.owner.events) {
    if (e.rfind("NetStream.Play.", 0) == 0) play.push_back(e);
  }
  EXPECT_EQ(play, (std::vector<std::string>{"NetStream.Play.Failed status", "NetStream.Play.Stop status"}));
  EXPECT_EQ(w.core->streamMode, 0u);  // The stream was closed.
}

TEST_F(NetStreamPlaybackTest, AFailureTheEngineReportsEndsThePlayAtTheNextFrame) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("fail.flv", 1.0, true);
  startPlaying(messages);
  w.host.lastEngine->sink->reportFailure(9, -5);
  EXPECT_NE(w.core->engine, nullptr);  // Only stored on the decode thread.
  (void)w.tick();
  EXPECT_EQ(w.core->engine, nullptr);
  std::vector<std::string> codes = w.owner.codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], "NetStream.Play.Failed");
  EXPECT_EQ(codes.back(), "NetStream.Play.Stop");
}

TEST_F(NetStreamPlaybackTest, ACodecChangeDrainsTheEngineBeforeTheNextOneStarts) {
  std::vector<std::unique_ptr<RtmpMessage>> first = clip("h263.flv", 0.5, true);
  startPlaying(first);
  for (int i = 0; i < 15; ++i) (void)w.tick(40);
  std::vector<std::unique_ptr<RtmpMessage>> second = clip("screen.flv", 1.0, true, "flashsv");
  ASSERT_EQ(codecIdOf(probeStreams(w.clips, "screen.flv")[0].codec), 3);
  for (auto& m : second) m->setTimestamp(m->timestamp() + 500);
  FakeEngine* old = w.host.lastEngine;
  old->drainOnEnd = false;
  w.queue(second);
  w.core->playQueue().markEnded();  // The whole second file is there.
  // The feeder finds video of another codec the engine cannot take over
  // (it reopens nothing) and asks for a restart.
  EXPECT_TRUE(old->waitUntil([&] { return w.core->restartPending.load() != 0; }));
  for (int i = 0; i < 5; ++i) (void)w.tick(40);
  EXPECT_TRUE(w.host.engineLog.has("endOfInput"));
  EXPECT_EQ(w.host.enginesMade, 1);  // Not before the old engine has drained...
  EXPECT_FALSE(w.core->feederMarkedRunning());  // ...and nothing is fed to it meanwhile.
  old->sink->reportEnded(9);
  for (int i = 0; i < 3 && w.host.enginesMade < 2; ++i) (void)w.tick(40);
  ASSERT_EQ(w.host.enginesMade, 2);
  EXPECT_EQ(w.host.lastEngine->opened.videoCodec, 3);
  EXPECT_EQ(w.host.lastEngine->opened.audioCodec, kNoCodec);
  EXPECT_EQ(w.core->restartPending.load(), 0);
  EXPECT_TRUE(w.core->feederMarkedRunning());
}

TEST_F(NetStreamPlaybackTest, ASeekCompletesAtTheFirstPictureAtOrAfterItsTarget) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("seek.flv", 1.0, true);
  for (auto& m : messages) m->setTimestamp(m->timestamp() + 5000);
  // What a seek to 5000 ms leaves for the state machine.
  w.core->completionPending = true;
  w.core->completionTargetMs = 5000;
  startPlaying(messages);
  for (int i = 0; i < 5; ++i) (void)w.tick(40);
  EXPECT_TRUE(w.owner.saw("NetStream.Seek.Complete"));
  EXPECT_NE(std::find(w.owner.events.begin(), w.owner.events.end(),
                      "NetStream.Seek.Complete status Seek Complete 5000"),
            w.owner.events.end());
  EXPECT_FALSE(w.core->completionPending);
}

TEST_F(NetStreamPlaybackTest, ASeekWhoseFirstPictureIsEarlierCompletesSilently) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("early.flv", 1.0, true);
  w.core->completionPending = true;
  w.core->completionTargetMs = 300;
  startPlaying(messages);
  for (int i = 0; i < 20; ++i) (void)w.tick(40);
  EXPECT_FALSE(w.owner.saw("NetStream.Seek.Complete"));
  EXPECT_FALSE(w.core->completionPending);
}

// The feeder chooses a seek's resync target on its own thread; when it does
// so while the service runs, after the service passed the resync, the picture
// that completes the seek waits for the next service, which places the time
// at the target first: Seek.Complete never comes with the old time.
TEST_F(NetStreamPlaybackTest, ASeekCompletesWithTheTimeAtItsTargetThoughTheFeederChoosesItMidService) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("mid.flv", 1.0, true);
  w.core->playQueue().markEnded();
  startPlaying(messages);
  for (int i = 0; i < 4; ++i) (void)w.tick(40);
  const double before = w.core->timeSeconds;
  ASSERT_LT(before, 0.5);
  // A seek to 600 ms as the stream's source leaves it: no target yet, the
  // feeder stopped (it is restarted by the seek; here it stands still).
  w.core->stopFeeder();
  {
    ScopedCriticalSection hold(w.core->stateLock);
    w.core->resyncRequested = 1;
    w.core->resyncTargetMs = -1;
    w.core->completionPending = true;
    w.core->completionTargetMs = 600;
    w.core->needFirstFrame = true;
  }
  // The engine still holds the pictures from 600 ms on: the rest go.
  DecodedVideoFrame skip;
  while (w.host.lastEngine->getVideoFrame(500, skip, false)) {
  }
  w.host.lastEngine->duringService = [&] {
    ScopedCriticalSection hold(w.core->stateLock);
    w.core->resyncTargetMs = 600;
  };
  double timeAtComplete = -1;
  w.owner.onEvent = [&](const StatusEvent& e) {
    if (std::string(e.code ? e.code : "") == "NetStream.Seek.Complete") timeAtComplete = w.core->timeSeconds;
  };
  for (int i = 0; i < 5 && timeAtComplete < 0; ++i) (void)w.tick(40);
  ASSERT_GE(timeAtComplete, 0) << "the seek completed";
  EXPECT_GE(timeAtComplete, 0.6) << "the time was " << before << " before the seek";
  EXPECT_EQ(w.core->lastFrameMs, 600);
}

TEST_F(NetStreamPlaybackTest, LateAudioStartsWithAGapMarkerOrWithoutAudio) {
  struct Row {
    uint32_t audioDelayMs;
    int32_t audioCodec;
    bool gapMarker;
  };
  for (Row r : {Row{250, 16, true}, Row{300, kNoCodec, false}, Row{0, 16, false}}) {
    NetStreamWorld world;
    std::vector<std::unique_ptr<RtmpMessage>> messages;
    {
      std::vector<std::unique_ptr<RtmpMessage>> made = clip("late.flv", 1.0, false);
      for (auto& m : made) {
        if (m->type() == 8) m->setTimestamp(m->timestamp() + r.audioDelayMs);
        if (m->type() != 18) messages.push_back(std::move(m));  // Media only.
      }
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->timestamp() < b->timestamp(); });
    world.play();
    world.queue(messages);
    world.core->playQueue().markEnded();
    ScopedCriticalSection hold(world.core->stateLock);
    world.core->outputInfo() = DecoderOutputInfo{};
    ASSERT_TRUE(world.core->detectFormats()) << r.audioDelayMs;
    EXPECT_EQ(world.core->streamFormat().audioCodec, r.audioCodec) << r.audioDelayMs;
    const bool marker = !world.core->pendingSamples.empty() &&
                        world.core->pendingSamples.front()->kind == MediaSample::kAudioGap;
    EXPECT_EQ(marker, r.gapMarker) << r.audioDelayMs;
    if (marker) {
      EXPECT_EQ(world.core->pendingSamples.front()->time, 0);  // At the video's time.
    }
  }
}

TEST_F(NetStreamPlaybackTest, AZeroBufferStreamPlaysFromTheDirectQueue) {
  NetStreamWorld direct(0);
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("direct.flv", 1.0, true);
  direct.core->playStarted = true;  // A server stream whose play was answered.
  direct.core->appendBytesMode = false;
  direct.play();
  for (auto& m : messages) {
    if (m->type() == 9) direct.core->queueDirect(std::move(m));
  }
  EXPECT_TRUE(direct.core->directMode());
  EXPECT_EQ(direct.core->bufferedMediaMs(), 900);
  for (int i = 0; i < 3 && !direct.core->engine; ++i) (void)direct.tick(40);
  ASSERT_NE(direct.core->engine, nullptr);
  EXPECT_EQ(direct.host.lastEngine->opened.videoCodec, 2);
  EXPECT_EQ(direct.host.lastEngine->opened.queueLimitMs, 0);  // No buffer, no limit.
  // Without a buffer the engine is not held paused for one.
  EXPECT_FALSE(direct.host.engineLog.has("pause"));
}

TEST_F(NetStreamPlaybackTest, StreamBeginStartsTheServerStreamAfresh) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("begin.flv", 1.0, true);
  w.core->appendBytesMode = false;
  w.queue(messages);
  w.core->lastMetaData = {1, 2, 3};
  w.core->resyncRequested = 0;
  w.core->resyncTargetMs = 700;
  w.core->playQueue().ended = 1;
  w.core->streamBegin(/*restart=*/true);
  EXPECT_EQ(w.core->playQueue().head(MessageChannel::kVideo), nullptr);  // Flushed.
  EXPECT_TRUE(w.core->lastMetaData.empty());
  EXPECT_TRUE(w.core->resyncRequested.load());
  EXPECT_EQ(w.core->resyncTargetMs, -1);
  EXPECT_TRUE(w.core->seekEngineOnResync);
  EXPECT_EQ(w.core->playQueue().ended, 0);
  EXPECT_TRUE(w.core->playStarted);
}

TEST_F(NetStreamPlaybackTest, LiveAudioOfAnUnplayableFormatIsDropped) {
  NetStreamWorld direct(0);
  direct.core->queueDirect(nullptr);  // Direct mode on.
  std::unique_ptr<RtmpMessage> bad = RtmpMessage::create(8, 1, 0);
  bad->payload()[0] = 0xF0;  // Sound format 15: not one that plays.
  std::unique_ptr<RtmpMessage> good = RtmpMessage::create(8, 1, 20);
  good->payload()[0] = 0x2E;  // MP3, 44 kHz, 16-bit mono.
  direct.core->deliverLiveAudio(std::move(bad));
  direct.core->deliverLiveAudio(std::move(good));
  ScopedCriticalSection hold(direct.core->directQueue().lock);
  RtmpMessage* head = direct.core->directQueue().head(MessageChannel::kAudio);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->timestamp(), 20u);
  EXPECT_EQ(head->next, nullptr);
}

// A progressive play of a data input: the download source's worker cuts
// the file, its per-frame step moves the messages into the playback queue,
// the engine plays them, and the end of the file ends the play with
// "NetStream.Play.Stop" (after a second "NetStream.Buffer.Flush" for SWF 10
// content) and, from SWF 12 on, the play-complete report.
struct ProgressiveRow {
  int32_t swf;
  std::vector<std::string> endCodes;
  int playCompletes;
};

class NetStreamProgressiveTest : public NetStreamPlaybackTest, public ::testing::WithParamInterface<ProgressiveRow> {};

TEST_P(NetStreamProgressiveTest, TheEndOfTheFileStopsThePlay) {
  const ProgressiveRow& row = GetParam();
  w.host.swf = row.swf;
  (void)clip("file.flv", 1.0, true);
  const std::vector<uint8_t> bytes = w.clips.read("file.flv");
  w.core->appendBytesMode = false;
  auto* source = new ProgressiveDownloadSource(&w.core->downloadHost, row.swf, true);
  w.core->setDownloadSource(source);
  source->release();  // The core holds it now.
  w.play();
  source->openDataInput(bytes.data(), uint32_t(bytes.size()));
  int presented = 0;
  for (int i = 0; i < 200 && !w.owner.saw("NetStream.Play.Stop"); ++i) {
    ASSERT_TRUE(w.core->downloadSource->waitUntilIdle(10000));
    w.core->downloadSource->serviceStatus();
    presented += w.tick(40) ? 1 : 0;
    // Every queued message reaches the engine before the next frame.
    if (w.host.lastEngine) w.feed();
  }
  EXPECT_EQ(presented, 10);
  EXPECT_TRUE(w.core->endHandled);
  EXPECT_EQ(w.owner.playCompletes, row.playCompletes);
  // The play's own events, in order.
  std::vector<std::string> play;
  for (const std::string& c : w.owner.codes()) {
    if (c == "NetStream.Play.Start" || c == "NetStream.Play.Stop" || c == "NetStream.Buffer.Flush") play.push_back(c);
  }
  std::vector<std::string> expected{"NetStream.Play.Start"};
  expected.insert(expected.end(), row.endCodes.begin(), row.endCodes.end());
  EXPECT_EQ(play, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, NetStreamProgressiveTest,
    // The first Buffer.Flush is the playback queue's, once the input ended;
    // old content hears a second one from the download source.
    ::testing::Values(ProgressiveRow{10, {"NetStream.Buffer.Flush", "NetStream.Buffer.Flush", "NetStream.Play.Stop"}, 0},
                      ProgressiveRow{15, {"NetStream.Buffer.Flush", "NetStream.Play.Stop"}, 1}),
    [](const ::testing::TestParamInfo<ProgressiveRow>& i) { return "Swf" + std::to_string(i.param.swf); });

TEST_F(NetStreamPlaybackTest, ASeekToTheStartOfADownloadPlaysItAgainAndCompletes) {
  (void)clip("again.flv", 1.0, true);
  const std::vector<uint8_t> bytes = w.clips.read("again.flv");
  w.core->appendBytesMode = false;
  auto* source = new ProgressiveDownloadSource(&w.core->downloadHost, 15, true);
  w.core->setDownloadSource(source);
  source->release();
  w.play();
  source->openDataInput(bytes.data(), uint32_t(bytes.size()));
  auto frame = [&] {
    EXPECT_TRUE(w.core->downloadSource->waitUntilIdle(10000));
    w.core->downloadSource->serviceStatus();
    const bool presented = w.tick(40);
    if (w.host.lastEngine) w.feed();
    return presented;
  };
  for (int i = 0; i < 60 && w.core->lastFrameMs < 500; ++i) (void)frame();
  ASSERT_GE(w.core->lastFrameMs, 500);
  // The seek of a progressive play to 0: the source restarts the stream.
  w.core->downloadSource->seek(0);
  std::vector<int32_t> after;
  for (int i = 0; i < 100 && after.size() < 3; ++i) {
    if (frame()) after.push_back(w.core->lastFrameMs);
  }
  ASSERT_FALSE(after.empty());
  // The engine let go of the old position's pictures, which would show first.
  EXPECT_TRUE(w.host.engineLog.has("seek 0"));
  EXPECT_EQ(after.front(), 0);  // From the first picture again.
  EXPECT_NE(std::find(w.owner.events.begin(), w.owner.events.end(), "NetStream.Seek.Complete status Seek Complete 0"),
            w.owner.events.end());
}

// A restart resumes at a keyframe (the ones ffprobe flags) lined up with the
// sound, unless the sample cache keeps what the decoder needs.
TEST_F(NetStreamPlaybackTest, ARestartResumesAtTheNextKeyframeAlignedWithTheSound) {
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache);
    NetStreamWorld world;
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                      "sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -g 5 -c:a adpcm_swf " +
                      world.clips.path("gop.flv");
    ASSERT_TRUE(world.clips.run(cmd));
    // ffprobe's keyframes, in ms.
    std::vector<uint32_t> keys;
    for (const std::string& line :
         splitLines(world.clips.output("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags "
                                       "-of csv=p=0 " + world.clips.path("gop.flv")))) {
      std::vector<std::string> f = splitFields(line);
      if (f.size() >= 2 && f[1].find('K') != std::string::npos) keys.push_back(uint32_t(std::lround(std::stod(f[0]) * 1000)));
    }
    ASSERT_GE(keys.size(), 3u);
    world.play();
    std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(world.clips.read("gop.flv"));
    world.queue(messages);
    if (!cache) world.core->stateFlags = 0;
    // Two pictures were played: an inter frame is at the head.
    {
      ScopedCriticalSection hold(world.core->playQueue().lock);
      (void)world.core->playQueue().popFrontLocked(MessageChannel::kVideo);
      (void)world.core->playQueue().popFrontLocked(MessageChannel::kVideo);
      ASSERT_NE(world.core->playQueue().head(MessageChannel::kVideo)->videoFrameType(), 1);
    }
    world.core->streamFormat().audioCodec = 16;  // The engine played the sound.
    world.core->restartEngine();
    EXPECT_TRUE(world.core->restartRequested.load());
    ScopedCriticalSection hold(world.core->playQueue().lock);
    RtmpMessage* v = world.core->playQueue().head(MessageChannel::kVideo);
    RtmpMessage* a = world.core->playQueue().head(MessageChannel::kAudio);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    if (!cache) {
      EXPECT_EQ(v->videoFrameType(), 1);
      // The head was the keyframe at ffprobe's second key time; now it starts with the sound.
      EXPECT_EQ(v->timestamp(), a->timestamp());
      size_t videoLeft = 0;
      for (RtmpMessage* m = v; m; m = m->next) ++videoLeft;
      EXPECT_EQ(videoLeft, 20u - keys[1] / 100);
    } else {
      EXPECT_EQ(v->videoFrameType(), 2);  // Nothing dropped.
    }
  }
}

TEST_F(NetStreamPlaybackTest, ReleasingVideoResourcesRestartsOnlyAHardwareDecoder) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip("hw.flv", 2.0, true);
  w.host.maxQueued = 3;  // Most of the clip stays queued, as behind the media player's limit.
  w.play();
  w.queue(messages);
  for (int i = 0; i < 5 && !w.core->engine; ++i) (void)w.tick();
  ASSERT_NE(w.core->engine, nullptr);
  w.core->outputInfo().decodeStatus = DecoderOutputInfo::kSoftwareDecoding;
  w.core->releaseVideoResources();  // Software pictures live in memory: nothing to give back.
  EXPECT_NE(w.core->engine, nullptr);
  w.core->outputInfo().decodeStatus = DecoderOutputInfo::kHardwareDecoding;
  w.core->releaseVideoResources();
  EXPECT_EQ(w.core->engine, nullptr);
  EXPECT_TRUE(w.core->restartRequested.load());
  // The next frames start a new engine where the old one stopped.
  w.core->playQueue().markEnded();
  for (int i = 0; i < 5 && w.host.enginesMade < 2; ++i) (void)w.tick(40);
  EXPECT_EQ(w.host.enginesMade, 2);
}

TEST_F(NetStreamPlaybackTest, OnlyEmptyAudioOpensWithTheDefaultHeader) {
  w.play();
  std::vector<std::unique_ptr<RtmpMessage>> messages;
  for (uint32_t t = 0; t < 500; t += 100) messages.push_back(RtmpMessage::create(8, 0, t));
  w.queue(messages);
  ScopedCriticalSection hold(w.core->stateLock);
  EXPECT_EQ(w.core->leadingAudioHeader(), 0x2Fu);
}

}  // namespace
}  // namespace qz::media::netstream_test
