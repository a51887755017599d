// The playback queue: FLV files ffmpeg writes, cut into tags from odd-sized
// blocks and queued, come out channel by channel as ffprobe lists their
// packets; the acceptance rules, buffer lengths and the Full/Empty/Flush
// events on a virtual clock; the clock of a stream without sound and the
// catch-up period; producers and the decode side on two threads.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/video/containers/FlvReader.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/StreamClips.h"

namespace qz::media {
namespace {

std::vector<std::unique_ptr<RtmpMessage>> tagsOf(const std::vector<uint8_t>& file, size_t block) {
  AppendedByteQueue bytes;
  FlvReader reader(&bytes);
  std::vector<std::unique_ptr<RtmpMessage>> tags;
  bool probed = false;
  for (size_t at = 0; at < file.size(); at += block) {
    bytes.append(file.data() + at, std::min(block, file.size() - at));
    if (!probed) {
      bool enough, isFlv;
      reader.probe(enough, isFlv);
      if (!enough) continue;
      EXPECT_TRUE(isFlv);
      probed = true;
    }
    while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) tags.push_back(std::move(m));
  }
  return tags;
}

struct FlvClip {
  const char* name;
  const char* args;
  size_t block;
};

class QueueClipTest : public testing::TestWithParam<FlvClip> {};

TEST_P(QueueClipTest, MessagesLeaveAsFfprobeListsThePackets) {
  const FlvClip& c = GetParam();
  VideoFixtures fx;
  ASSERT_TRUE(fx.run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=15 -f lavfi -i "
                                 "sine=f=440:sample_rate=22050 -t 2 ") +
                     c.args + " " + fx.path("clip.flv")));
  const std::vector<ProbedPacket> packets = probePackets(fx, "clip.flv");
  ASSERT_FALSE(packets.empty());

  TestQueueHost host;
  host.appendBytes = true;  // the tags of appended bytes, as a script appends them
  PlaybackMessageQueue queue(&host);
  queue.setBufferTime(60000);
  for (std::unique_ptr<RtmpMessage>& m : tagsOf(fx.read("clip.flv"), c.block)) EXPECT_TRUE(queue.enqueue(std::move(m)));
  // Everything is buffered: the span runs from the first to the last packet.
  int64_t first = INT64_MAX, last = 0;
  for (const ProbedPacket& p : packets) first = std::min(first, p.dts), last = std::max(last, p.dts);
  EXPECT_NEAR(double(queue.bufferLength(false)), double(last - first), 1.0);
  EXPECT_TRUE(queue.buffering);  // 2 s never fill a minute

  std::vector<std::unique_ptr<RtmpMessage>> out;
  for (MessageChannel ch : {MessageChannel::kAudio, MessageChannel::kVideo, MessageChannel::kData})
    while (std::unique_ptr<RtmpMessage> m = queue.popFront(ch)) out.push_back(std::move(m));
  EXPECT_TRUE(out.back()->containsName("onMetaData"));
  std::vector<const RtmpMessage*> view;
  for (const auto& m : out) view.push_back(m.get());
  expectPackets(view, packets, true);
  expectPackets(view, packets, false);
  EXPECT_EQ(queue.bufferLength(false), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, QueueClipTest,
    testing::Values(FlvClip{"SorensonAdpcm", "-c:v flv -g 10 -c:a adpcm_swf -ar 22050", 997},
                    FlvClip{"SorensonMp3", "-c:v flv -g 7 -c:a libmp3lame -ar 22050", 13},
                    FlvClip{"AvcAac", "-c:v libx264 -g 10 -bf 2 -c:a aac -f flv", 4093}),
    [](const testing::TestParamInfo<FlvClip>& i) { return std::string(i.param.name); });

// ---- Acceptance ---------------------------------------------------------------------------

class QueueTest : public testing::Test {
 protected:
  TestQueueHost host;
  PlaybackMessageQueue queue{&host};
  void SetUp() override {
    queue.setBufferTime(3000);
    queue.transitionPending = 0;  // as a play of the stream leaves it
  }
  uint32_t count(MessageChannel c) {
    ScopedCriticalSection g(queue.lock);
    uint32_t n = 0;
    for (RtmpMessage* m = queue.head(c); m; m = m->next) n++;
    return n;
  }
};

TEST_F(QueueTest, WithoutBufferTimeOnlyForcedMessagesStay) {
  queue.setBufferTime(0);
  EXPECT_FALSE(queue.enqueue(mp3(0)));
  EXPECT_EQ(count(MessageChannel::kAudio), 0u);
  EXPECT_TRUE(queue.enqueue(mp3(0), true));
  EXPECT_EQ(count(MessageChannel::kAudio), 1u);
}

TEST_F(QueueTest, RepeatedTailIsDroppedWhileInBufferSeekIsOn) {
  host.inBufferSeek = true;
  EXPECT_TRUE(queue.enqueue(mp3(100, 7)));
  EXPECT_FALSE(queue.enqueue(mp3(100, 7)));  // same time, size and bytes
  EXPECT_TRUE(queue.enqueue(mp3(100, 8)));   // same time, other bytes
  EXPECT_FALSE(queue.enqueue(mp3(90)));      // older than the tail
  EXPECT_EQ(count(MessageChannel::kAudio), 2u);
  EXPECT_TRUE(queue.enqueue(emptyAudio(200)));  // no payload to compare
  EXPECT_FALSE(queue.enqueue(emptyAudio(200)));
  EXPECT_EQ(count(MessageChannel::kAudio), 3u);
  host.inBufferSeek = false;
  EXPECT_TRUE(queue.enqueue(mp3(100, 8)));
}

TEST_F(QueueTest, AfterAFullFlushInterFramesWaitForAKeyframe) {
  EXPECT_FALSE(queue.enqueue(h263(0, 2)));
  EXPECT_FALSE(queue.enqueue(h263(40, 3)));
  EXPECT_TRUE(queue.enqueue(h263(40, 5)));  // an info frame passes and the wait goes on
  EXPECT_FALSE(queue.enqueue(h263(60, 2)));
  EXPECT_TRUE(queue.enqueue(h263(80, 1)));
  EXPECT_TRUE(queue.enqueue(h263(120, 2)));
  EXPECT_EQ(count(MessageChannel::kVideo), 3u);
  queue.flush(true, false);
  EXPECT_EQ(count(MessageChannel::kVideo), 0u);
  EXPECT_FALSE(queue.enqueue(h263(160, 2)));
}

TEST_F(QueueTest, AudioThatCannotPlayIsRefused) {
  EXPECT_FALSE(queue.enqueue(makeMessage(8, 0, {0xC2, 0})));  // format 12
  EXPECT_FALSE(queue.enqueue(makeMessage(8, 0, {0x92, 0})));  // format 9, reserved
  EXPECT_TRUE(queue.enqueue(emptyAudio(0)));
  host.noAudioOutput = true;
  EXPECT_FALSE(queue.enqueue(mp3(10)));
}

// A play2 transition resends from the last video time: what comes at that
// time is a repeat. The queue starts with a transition pending (its first
// flush restarts), and must still take a fresh stream's messages.
TEST(QueueTransitionTest, TransitionDropsWhatComesAtTheLastVideoTime) {
  TestQueueHost host;
  PlaybackMessageQueue queue(&host);
  queue.setBufferTime(3000);
  EXPECT_TRUE(queue.transitionPending);
  EXPECT_TRUE(queue.enqueue(mp3(0)));
  EXPECT_TRUE(queue.enqueue(h263(0, 1)));
  EXPECT_TRUE(queue.enqueue(mp3(20)));
  EXPECT_TRUE(queue.enqueue(h263(40, 2)));
  EXPECT_EQ(queue.lastVideoTimestamp, 40);
  EXPECT_FALSE(queue.enqueue(h263(40, 2, 9)));
  EXPECT_FALSE(queue.enqueue(mp3(40)));
  EXPECT_TRUE(queue.enqueue(h263(80, 2)));
  EXPECT_TRUE(queue.enqueue(h263(80, 2), true));  // forced
  queue.transitionPending = 0;
  EXPECT_TRUE(queue.enqueue(mp3(80)));
  // Appended bytes are never resent: an AVC configuration and its keyframe
  // share their time.
  queue.transitionPending = 1;
  host.appendBytes = true;
  EXPECT_TRUE(queue.enqueue(avc(120, 1, 0)));
  EXPECT_TRUE(queue.enqueue(avc(120, 1, 1)));
}

TEST_F(QueueTest, LastTimestampFollowsVideoAndFirstMessage) {
  EXPECT_TRUE(queue.enqueue(mp3(500)));
  EXPECT_EQ(queue.lastTimestamp, 500);
  EXPECT_TRUE(queue.enqueue(h263(1, 5)));  // an info frame at 1 ms is not media time
  EXPECT_EQ(queue.lastTimestamp, 1);
  EXPECT_EQ(queue.lastVideoTimestamp, -1);
  EXPECT_TRUE(queue.enqueue(h263(520, 1)));
  EXPECT_TRUE(queue.enqueue(mp3(600)));
  EXPECT_EQ(queue.lastTimestamp, 520);
  EXPECT_EQ(queue.lastVideoTimestamp, 520);
}

TEST_F(QueueTest, TruncationDropsStaleAudioUntilItCatchesUp) {
  host.audioFed = 2000;
  queue.truncateAt(5000, false);
  EXPECT_FALSE(queue.enqueue(mp3(1500)));
  EXPECT_TRUE(queue.enqueue(aac(1500, 0)));  // a configuration always passes
  EXPECT_TRUE(queue.enqueue(mp3(2000)));
  EXPECT_FALSE(queue.dropEarlyAudio);
  EXPECT_TRUE(queue.enqueue(mp3(1000)));
}

// ---- Buffer length and events -----------------------------------------------------------

TEST_F(QueueTest, BufferLengthCountsFromThePlayPosition) {
  EXPECT_EQ(queue.bufferLength(true), 0u);
  host.timeSeconds = 9.0;
  queue.enqueue(mp3(9000));
  EXPECT_EQ(queue.bufferLength(false), 1u);
  queue.enqueue(mp3(12000));
  EXPECT_EQ(queue.bufferLength(false), 3000u);
  EXPECT_EQ(queue.bufferLength(true), 3000u);
  host.timeSeconds = 8.0;  // the play position lies before the head
  EXPECT_EQ(queue.bufferLength(true), 4000u);
  host.resync = true, host.resyncTargetMs = 10000;
  EXPECT_EQ(queue.bufferLength(true), 3000u);
  host.resync = false;
  // Empty lists: what the decoders hold ahead of the play position.
  while (queue.popFront(MessageChannel::kAudio)) {
  }
  host.audioFed = 12000;
  EXPECT_EQ(queue.bufferLength(true), 4000u);
  host.timeSeconds = 12.5;
  EXPECT_EQ(queue.bufferLength(true), 0u);
  EXPECT_EQ(queue.bufferLength(false), 0u);
}

TEST_F(QueueTest, ChannelDurationsSkipALeadingInfoFrame) {
  EXPECT_EQ(queue.channelDuration(MessageChannel::kVideo), 0u);
  queue.enqueue(h263(1, 5));
  EXPECT_EQ(queue.channelDuration(MessageChannel::kVideo), 1u);
  queue.enqueue(h263(200, 1));
  EXPECT_EQ(queue.channelDuration(MessageChannel::kVideo), 1u);
  queue.enqueue(h263(700, 2));
  EXPECT_EQ(queue.channelDuration(MessageChannel::kVideo), 500u);
  EXPECT_EQ(queue.channelBytes(MessageChannel::kVideo), 12.0);
  queue.enqueue(mp3(900));
  EXPECT_EQ(queue.latestMediaTime(), 900u);
}

TEST_F(QueueTest, FullAtTheBufferTimeIsPostedAtTheNextDispatch) {
  host.timeSeconds = 9.0;
  queue.enqueue(mp3(9000));
  queue.enqueue(mp3(11999));
  EXPECT_TRUE(queue.buffering);
  queue.dispatchStatus();
  EXPECT_TRUE(host.takeCodes().empty());
  host.clock += 200;
  queue.enqueue(mp3(12000));
  EXPECT_FALSE(queue.buffering);
  EXPECT_EQ(queue.fullTime, host.clock);
  EXPECT_EQ(host.mixerWakes, 1);
  host.clock += 200;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(), std::vector<std::string>{"NetStream.Buffer.Full"});
  EXPECT_TRUE(queue.fullReported);
  EXPECT_EQ(host.statuses.size(), 0u);
}

TEST_F(QueueTest, AnEmptyAudioMessageFillsTheBufferAfterFortyMilliseconds) {
  host.timeSeconds = 1.0;
  queue.enqueue(mp3(1000));
  queue.enqueue(emptyAudio(1030));
  EXPECT_TRUE(queue.buffering);
  queue.enqueue(emptyAudio(1040));
  EXPECT_FALSE(queue.buffering);

  queue.flush(true, false);
  queue.serverStream = 1;
  queue.enqueue(mp3(1000));
  queue.enqueue(emptyAudio(1040));
  queue.enqueue(emptyAudio(2000));
  EXPECT_TRUE(queue.buffering);
}

TEST_F(QueueTest, EmptyComesOnlyAfterAFullAndInTimeOrder) {
  // Running dry before the first Full after a flush posts no Empty.
  queue.flush(true, false);
  queue.buffering = 0;
  queue.startBuffering();
  host.clock += 200;
  queue.dispatchStatus();
  EXPECT_TRUE(host.takeCodes().empty());

  queue.markEnded();  // the buffer counts as full
  queue.checkFull(nullptr);
  host.clock += 200;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Flush"}));

  // Dry, then full again before the dispatch: Empty first, then Full.
  queue.startBuffering();
  host.clock += 10;
  queue.checkFull(nullptr);
  host.clock += 200;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Buffer.Empty", "NetStream.Buffer.Full"}));
}

// The player's clock starts at 0: the first dispatches must still be a
// hundred milliseconds apart.
TEST_F(QueueTest, DispatchesFiftyMillisecondsApartPostOnce) {
  for (uint32_t start : {0u, 30u, 5000u}) {
    host.clock = start;
    queue.lastDispatch = kNoTime;
    queue.notifyStep();
    queue.dispatchStatus();
    EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Step.Notify", "NetStream.Play.Start"})) << start;
    host.clock += 50;
    queue.notifyStep();
    queue.dispatchStatus();
    EXPECT_TRUE(host.takeCodes().empty()) << start;
    host.clock += 50;
    queue.dispatchStatus();
    EXPECT_EQ(host.takeCodes().size(), 2u) << start;
  }
}

TEST_F(QueueTest, EventsComeInTheirOrder) {
  host.clock = 7000;
  queue.pausePending = queue.unpausePending = 1;
  queue.notifySeek(4321);
  queue.notifyStep();
  queue.serverStopped = 1;
  queue.fullTime = 6000;
  queue.emptyTime = 6500;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(),
            (std::vector<std::string>{"NetStream.Pause.Notify", "NetStream.Unpause.Notify", "NetStream.Seek.Notify",
                                      "NetStream.Step.Notify", "NetStream.Play.Start", "NetStream.Play.Stop",
                                      "NetStream.Buffer.Full", "NetStream.Buffer.Empty", "NetStream.Buffer.Flush"}));
  EXPECT_TRUE(host.playStartedNoted);
  EXPECT_TRUE(host.inputEndedNoted);
  EXPECT_TRUE(queue.serverStopped);  // only the server clears it

  // The server's stop stays: every later start is followed by a stop, and
  // a stop always by Buffer.Flush in the same dispatch.
  queue.notifySeek(4321);
  host.clock += 100;
  queue.dispatchStatus();
  ASSERT_EQ(host.statuses.size(), 4u);
  EXPECT_EQ(host.statuses[0].description, "Seeking 4321;client-inBufferSeek");
  EXPECT_EQ(host.statuses[0].level, "status");
  EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Seek.Notify", "NetStream.Play.Start",
                                                        "NetStream.Play.Stop", "NetStream.Buffer.Flush"}));
  queue.serverStopped = 0;
  queue.notifyStep();
  host.clock += 100;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Step.Notify", "NetStream.Play.Start"}));

  // A progressive stream does not touch the server flags.
  host.progressive = true;
  host.playStartedNoted = host.inputEndedNoted = false;
  queue.notifyStep();
  host.clock += 100;
  queue.dispatchStatus();
  EXPECT_FALSE(host.playStartedNoted);
  EXPECT_FALSE(host.inputEndedNoted);
}

// A stream without sound that runs dry at its end keeps its clock stopped:
// a resync there would find the ended queue full and post Buffer.Full, and
// Buffer.Empty again, after the stream's Play.Stop.
TEST_F(QueueTest, RunningDryAtTheEndOfASilentStreamRaisesNoFullAgain) {
  host.audioCodec = kNoCodec;
  queue.markEnded();
  queue.checkFull(nullptr);
  host.clock += 200;
  queue.dispatchStatus();
  EXPECT_EQ(host.takeCodes(), (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Flush"}));
  for (const auto atEnd : {PlaybackMessageQueue::AtStreamEnd::kNo, PlaybackMessageQueue::AtStreamEnd::kYes}) {
    const bool end = atEnd == PlaybackMessageQueue::AtStreamEnd::kYes;
    SCOPED_TRACE(end ? "at the end" : "before the end");
    queue.buffering = 0;
    queue.fullReported = 1;
    queue.clockStart = int32_t(host.clock);
    const int resyncs = host.resyncRequests;
    queue.startBuffering(atEnd);
    EXPECT_EQ(queue.clockStart, -1);  // the clock stops either way
    EXPECT_EQ(host.resyncRequests - resyncs, end ? 0 : 1);
    host.clock += 200;
    queue.dispatchStatus();
    EXPECT_EQ(host.takeCodes(), std::vector<std::string>{"NetStream.Buffer.Empty"});
    // What the service's resync does before it starts the clock again.
    if (!end) queue.checkFull(nullptr);
    host.clock += 200;
    queue.dispatchStatus();
    EXPECT_EQ(host.takeCodes(), end ? std::vector<std::string>{} : std::vector<std::string>{"NetStream.Buffer.Full"});
  }
}

TEST_F(QueueTest, UnderrunsRaiseTheBufferTime) {
  queue.buffering = 0;
  host.running = true;
  queue.startBuffering();
  EXPECT_EQ(host.automaticBuffer, 5000u);
  EXPECT_EQ(host.effectiveBuffer, 5000u);
  EXPECT_EQ(queue.bufferTime(), 5000u);
  EXPECT_EQ(host.enginePauses, 1);
  queue.startBuffering();  // already buffering
  EXPECT_EQ(host.raises, 1u);
  queue.buffering = 0;
  queue.startBuffering();
  EXPECT_EQ(host.automaticBuffer, 10000u);
  EXPECT_EQ(queue.bufferTime(), 10000u);
  queue.setBufferTime(20000);
  queue.buffering = 0;
  queue.startBuffering();
  EXPECT_EQ(host.effectiveBuffer, 20000u);
  // No buffer time: the queue is not in use.
  queue.setBufferTime(0);
  queue.buffering = 0;
  queue.startBuffering();
  EXPECT_EQ(host.raises, 3u);
}

TEST_F(QueueTest, KeepingFlushRestartsTheClockAndNotesThePlayedSamples) {
  queue.audioFormat.format = 0x2 << 2 | 3;  // 22 kHz 16-bit stereo
  queue.audioFormat.samplesConsumed = 22050;
  queue.enqueue(h263(0, 1));
  queue.clockStart = 500;
  queue.clockOffset = 30;
  queue.flush(false, true);
  EXPECT_EQ(queue.audioSamplesConsumed, 44100);
  EXPECT_NEAR(queue.audioMs[0], 1000.0, 1e-9);
  EXPECT_EQ(queue.clockStart, -1);
  EXPECT_EQ(queue.clockOffset, 0);
  EXPECT_EQ(queue.fullTime, host.clock);  // not paused, no transition
  EXPECT_EQ(count(MessageChannel::kVideo), 1u);
  EXPECT_FALSE(queue.flushPending);
  queue.flush(true, true);
  EXPECT_TRUE(queue.flushPending);
}

TEST_F(QueueTest, OlderContentKeepsTheAvcConfigurationAcrossAFlush) {
  queue.enqueue(avc(0, 1, 0));
  queue.enqueue(avc(0, 1, 1));
  host.swf = 14;
  queue.flush(true, false);
  ASSERT_EQ(host.handedToDecoder.size(), 1u);
  EXPECT_TRUE(host.handedToDecoder[0]->isAvcSequenceHeader());
  queue.enqueue(avc(0, 1, 0));
  host.swf = 15;
  queue.flush(true, false);
  EXPECT_EQ(host.handedToDecoder.size(), 1u);
}

// ---- Sound and clock ------------------------------------------------------------------------

TEST_F(QueueTest, ARefusedChannelPlaysTheStreamWithoutSound) {
  queue.enqueue(h263(0, 1));
  queue.enqueue(mp3(0));
  queue.enqueue(mp3(30));
  host.attachSucceeds = false;
  queue.openAudioChannel();
  EXPECT_EQ(queue.audioChannel, nullptr);
  EXPECT_TRUE(host.noAudioOutput);
  EXPECT_EQ(host.audioCodec, kNoCodec);
  EXPECT_EQ(count(MessageChannel::kAudio), 0u);
  EXPECT_EQ(count(MessageChannel::kVideo), 1u);

  host.attachSucceeds = true;
  queue.openAudioChannel();
  ASSERT_NE(queue.audioChannel, nullptr);
  EXPECT_EQ(queue.audioChannel->mediaStream, &queue);
  EXPECT_EQ(queue.audioChannel->refCount, 1);
  queue.flush(true, false);
  EXPECT_EQ(queue.audioChannel, nullptr);
  EXPECT_EQ(host.detached, 1);
}

TEST_F(QueueTest, StreamTimeFollowsTheAudioClockOrTheWallClock) {
  host.timeSeconds = 2.5;
  EXPECT_EQ(queue.streamTime(), 2500.0);  // clock not started
  host.audioCodec = kNoCodec;
  queue.clockStart = int32_t(host.clock);
  host.clock += 750;
  queue.clockOffset = 20;
  EXPECT_EQ(queue.streamTime(), 770.0);
  queue.clockStart = int32_t(host.clock + 100);  // not yet started
  EXPECT_EQ(queue.streamTime(), 20.0);

  host.audioCodec = 2;
  queue.openAudioChannel();
  ASSERT_NE(queue.audioChannel, nullptr);
  queue.clockStart = 0;
  queue.clockOffset = 100;
  queue.clockOrigin = 50;
  queue.audioChannel->samplesPlayed = 44100;
  queue.audioChannel->lastCount = 1024;
  queue.audioChannel->lastReportedTime = int32_t(host.clock - 10);
  EXPECT_EQ(queue.streamTime(), 1060.0);
  host.resync = true;
  EXPECT_EQ(queue.streamTime(), 2500.0);
}

// Once the channel has given the last of its sound (its latest buffer
// carried none), the device may still hold what it took: until the stamp
// of that buffer the clock stands back by the time still to be heard, and
// the channel still has sound to be heard; from the stamp on, the count.
TEST_F(QueueTest, TheEndOfTheSoundIsHeardAtTheStampOfItsLastBuffer) {
  host.audioCodec = 2;
  queue.openAudioChannel();
  ASSERT_NE(queue.audioChannel, nullptr);
  MixerChannel& ch = *queue.audioChannel;
  SoundBlock block;
  ch.block = &block;
  queue.clockStart = 0;
  queue.clockOffset = 0;
  queue.clockOrigin = 0;
  ch.samplesPlayed = 44100;  // 1000 ms counted
  struct Row {
    uint8_t complete;
    int32_t lastCount;
    int32_t stampAhead;  ///< ms the last stamp lies after now
    double time;
    bool toBeHeard;
  } rows[] = {
      {0, 1024, 70, 930, true},    // still giving sound, 70 ms queued
      {0, 1024, -10, 1010, true},  // still giving sound, heard to its stamp
      {1, 1024, 30, 970, true},    // the last buffer still waits
      {1, 0, 70, 930, true},       // all given; 70 ms still to be heard
      {1, 0, 0, 1000, false},      // heard to the end
      {1, 0, -40, 1000, false},    // after the end the count stands
  };
  for (const Row& r : rows) {
    block.complete = r.complete;
    ch.lastCount = r.lastCount;
    ch.lastReportedTime = int32_t(host.clock) + r.stampAhead;
    ch.starved = r.lastCount == 0;
    EXPECT_EQ(queue.streamTime(), r.time) << int(r.complete) << " " << r.lastCount << " " << r.stampAhead;
    EXPECT_EQ(queue.soundToBeHeard(), r.toBeHeard) << int(r.complete) << " " << r.lastCount << " " << r.stampAhead;
  }
  ch.block = nullptr;
  EXPECT_FALSE(queue.soundToBeHeard()) << "a channel without sound data";
  queue.releaseAudioChannel();
  EXPECT_FALSE(queue.soundToBeHeard()) << "no channel";
}

TEST_F(QueueTest, CatchUpPeriodGrowsWithTheExcess) {
  host.maxBuffer = 4000;
  queue.setBufferTime(1000);
  host.timeSeconds = 0;
  struct Row {
    uint32_t tail;
    int32_t period;
  } rows[] = {{3999, 0}, {4000, 64}, {7000, 64}, {7001, 32}, {10000, 32}, {10001, 16}};
  host.audioCodec = kNoCodec;
  for (const Row& r : rows) {
    queue.flush(true, false);
    queue.enqueue(mp3(0));
    queue.enqueue(mp3(r.tail));
    queue.catchUpStep();
    EXPECT_EQ(queue.catchUpPeriod(), r.period) << r.tail;
  }
  // Without sound the clock offset gains a millisecond per period.
  queue.catchUpTick = int32_t(host.clock);
  host.clock += 15;
  queue.catchUpStep();
  EXPECT_EQ(queue.clockOffset, 0);
  host.clock += 1;
  queue.catchUpStep();
  EXPECT_EQ(queue.clockOffset, 1);
  queue.serverStream = 1;
  queue.catchUpStep();
  EXPECT_EQ(queue.catchUpPeriod(), 0);
}

// ---- Threads ----------------------------------------------------------------------------------

TEST(QueueThreadsTest, AProducerAndTheDecodeSideShareTheQueue) {
  TestQueueHost host;
  PlaybackMessageQueue queue(&host);
  queue.setBufferTime(1000000);
  constexpr uint32_t kCount = 2000;
  std::mutex mutex;
  std::condition_variable cv;
  uint32_t produced = 0;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; i++) {
      queue.enqueue(i % 2 ? mp3(i) : h263(i, 1));
      std::lock_guard<std::mutex> g(mutex);
      produced++;
      cv.notify_one();
    }
  });
  uint32_t taken = 0, lastVideo = 0;
  while (taken < kCount) {
    {
      std::unique_lock<std::mutex> g(mutex);
      ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return produced > taken; }));
    }
    for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo})
      while (std::unique_ptr<RtmpMessage> m = queue.popFront(c)) {
        if (c == MessageChannel::kVideo) {
          EXPECT_TRUE(m->timestamp() == 0 || m->timestamp() > lastVideo);
          lastVideo = m->timestamp();
        }
        taken++;
      }
  }
  producer.join();
  EXPECT_EQ(taken, kCount);
}

}  // namespace
}  // namespace qz::media
