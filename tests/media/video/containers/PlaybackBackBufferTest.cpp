// The back buffer of the playback queue: clips ffmpeg writes are queued,
// played into the back buffer, and seeks and steps inside it land where
// ffprobe's packet list says the keyframes and presentation times are;
// pruning keeps the back buffer time; truncation at a switch point.

#include <gtest/gtest.h>

#include <algorithm>

#include "media/video/containers/FlvReader.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/StreamClips.h"

namespace qz::media {
namespace {

class BackBufferTest : public testing::Test {
 protected:
  TestQueueHost host;
  PlaybackMessageQueue queue{&host};
  VideoFixtures fx;
  std::vector<ProbedPacket> packets;

  void SetUp() override {
    host.inBufferSeek = true;
    queue.setBufferTime(100000);
    queue.transitionPending = 0;
  }

  /// Makes an FLV clip and queues all its tags.
  void load(const std::string& args, double seconds) {
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                       "sine=f=440:sample_rate=22050 -t " +
                       std::to_string(seconds) + " " + args + " -f flv " + fx.path("clip.flv")));
    packets = probePackets(fx, "clip.flv");
    ASSERT_FALSE(packets.empty());
    const std::vector<uint8_t> file = fx.read("clip.flv");
    AppendedByteQueue bytes;
    FlvReader reader(&bytes);
    bytes.append(file.data(), file.size());
    bool enough, isFlv;
    reader.probe(enough, isFlv);
    ASSERT_TRUE(isFlv);
    while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) queue.enqueue(std::move(m));
  }

  /// Plays every message due by `until` the way the feeder does: in time
  /// order over the channels, each kept for the back buffer.
  void play(uint32_t until) {
    for (;;) {
      MessageChannel next = MessageChannel::kAudio;
      uint32_t best = kNoTime;
      {
        ScopedCriticalSection g(queue.lock);
        for (MessageChannel c : {MessageChannel::kData, MessageChannel::kVideo, MessageChannel::kAudio}) {
          RtmpMessage* h = queue.head(c);
          if (h && h->timestamp() <= until && h->timestamp() < best) best = h->timestamp(), next = c;
        }
      }
      if (best == kNoTime) return;
      std::unique_ptr<RtmpMessage> m = queue.popFront(next);
      host.timeSeconds = m->timestamp() / 1000.0;
      if (next == MessageChannel::kVideo) host.videoFed = int32_t(m->timestamp());
      if (next == MessageChannel::kAudio) host.audioFed = int32_t(m->timestamp());
      queue.keepPlayed(*m);
      if (next == MessageChannel::kVideo) checkPruned(*m);
    }
  }
  virtual void checkPruned(const RtmpMessage&) {}

  std::vector<int64_t> keyframeTimes() const {
    std::vector<int64_t> k;
    for (const ProbedPacket& p : packets)
      if (p.video && p.key) k.push_back(p.dts);
    return k;
  }
};

// Keyframes every 2 s and a back buffer time of 4 s: after each keyframe the
// back buffer starts at a keyframe, more than 4 s behind the play position
// and less than one group of pictures more.
class PruningTest : public BackBufferTest {
 protected:
  int checks = 0;
  void checkPruned(const RtmpMessage& m) override {
    if (!m.isKeyframe()) return;
    ScopedCriticalSection g(queue.lock);
    const RtmpMessage* head = queue.backHead(MessageChannel::kVideo);
    ASSERT_TRUE(head);
    const int64_t p = m.timestamp();
    if (p < 6000) return;
    checks++;
    EXPECT_TRUE(head->isKeyframe()) << p;
    EXPECT_LT(int64_t(head->timestamp()), p - 4000) << p;
    EXPECT_GE(int64_t(head->timestamp()), p - 4000 - 2000) << p;
    // Sound older than the first picture is gone with it.
    const RtmpMessage* audio = queue.backHead(MessageChannel::kAudio);
    ASSERT_TRUE(audio);
    EXPECT_GE(audio->timestamp(), head->timestamp()) << p;
  }
};

TEST_F(PruningTest, BackBufferStartsWithinOneGroupBeforeTheBackBufferTime) {
  host.backBuffer = 4000;
  load("-c:v flv -g 20 -c:a adpcm_swf -ar 22050", 12);
  play(12000);
  EXPECT_GE(checks, 3);
  // Pruned at the last keyframe (10 s) to the one at 4 s, then played on.
  EXPECT_EQ(queue.backBufferLength(), 11900u - 4000u);
}

TEST_F(BackBufferTest, AnAacHeaderCutOffComesBackAtTheHead) {
  host.backBuffer = 1000;
  host.videoCodec = kNoCodec;
  queue.enqueue(aac(0, 0));
  for (uint32_t t = 0; t <= 3000; t += 100) queue.enqueue(aac(t, 1, uint8_t(t / 100)));
  play(3000);
  ScopedCriticalSection g(queue.lock);
  const RtmpMessage* head = queue.backHead(MessageChannel::kAudio);
  ASSERT_TRUE(head && head->next);
  EXPECT_TRUE(head->isAacSequenceHeader());
  EXPECT_EQ(head->timestamp(), head->next->timestamp());
  EXPECT_EQ(head->next->timestamp(), 1900u);  // the newest beyond 3000 - 1000 is kept
}

TEST_F(BackBufferTest, SeekAfterTheLastKeyframeRestartsThereWithTheConfiguration) {
  host.backBuffer = 60000;
  load("-c:v libx264 -g 15 -bf 0 -c:a aac", 4);
  play(3500);
  const std::vector<int64_t> keys = keyframeTimes();
  ASSERT_GE(keys.size(), 3u);
  // Between the second and the third keyframe.
  const uint32_t target = uint32_t(keys[1] + 200);
  ASSERT_TRUE(queue.seekInBuffer(target));
  EXPECT_EQ(host.timeSeconds, target / 1000.0);
  ScopedCriticalSection g(queue.lock);
  const RtmpMessage* v = queue.head(MessageChannel::kVideo);
  ASSERT_TRUE(v && v->next);
  EXPECT_TRUE(v->isAvcSequenceHeader());
  EXPECT_EQ(v->timestamp(), uint32_t(keys[1]));
  EXPECT_EQ(v->overrideTimestamp, 0);  // the header came from the start
  EXPECT_EQ(v->compositionTimeOffset(), 0);
  EXPECT_TRUE(v->next->isKeyframe());
  EXPECT_EQ(v->next->timestamp(), uint32_t(keys[1]));
  // The back buffer ends just before the restart.
  const RtmpMessage* behind = queue.backTail(MessageChannel::kVideo);
  ASSERT_TRUE(behind);
  EXPECT_LT(behind->timestamp(), uint32_t(keys[1]));
  // Sound: an empty message at the target, the AAC configuration restamped,
  // then the first packet at or after the target.
  const RtmpMessage* a = queue.head(MessageChannel::kAudio);
  ASSERT_TRUE(a && a->next && a->next->next);
  EXPECT_EQ(a->dataSize(), 0u);
  EXPECT_EQ(a->timestamp(), target);
  EXPECT_TRUE(a->next->isAacSequenceHeader());
  EXPECT_EQ(a->next->timestamp(), target);
  EXPECT_GE(a->next->next->timestamp(), target);
  EXPECT_LT(queue.backTail(MessageChannel::kAudio)->timestamp(), target);
  // The metadata goes again at the target.
  const RtmpMessage* d = queue.head(MessageChannel::kData);
  ASSERT_TRUE(d);
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*d));
  EXPECT_EQ(d->timestamp(), target);
  EXPECT_EQ(d->overrideTimestamp, 0);
}

TEST_F(BackBufferTest, SeekOutsideBothRangesChangesNothing) {
  load("-c:v flv -g 10 -c:a adpcm_swf -ar 22050", 2);
  play(1000);
  const uint32_t back = queue.backBufferMaxCount();
  const double forward = queue.channelBytes(MessageChannel::kVideo);
  EXPECT_FALSE(queue.seekInBuffer(5000));
  EXPECT_EQ(queue.backBufferMaxCount(), back);
  EXPECT_EQ(queue.channelBytes(MessageChannel::kVideo), forward);
  EXPECT_EQ(host.timeSeconds, 1.0);
  // Back into what was played, and forward again to the play position.
  EXPECT_TRUE(queue.seekInBuffer(500));
  const double fromStart = queue.channelBytes(MessageChannel::kVideo);
  EXPECT_GT(fromStart, forward);
  EXPECT_TRUE(queue.seekInBuffer(1500));
  EXPECT_LT(queue.channelBytes(MessageChannel::kVideo), fromStart);
  EXPECT_EQ(queue.head(MessageChannel::kVideo)->timestamp(), 1000u);  // the keyframe before
}

TEST_F(BackBufferTest, MetadataCutOffTheBackBufferIsSentAgain) {
  host.backBuffer = 500;
  host.videoCodec = kNoCodec;
  queue.enqueue(dataMessage(0, "onMetaData"));
  for (uint32_t t = 0; t <= 3000; t += 100) {
    queue.enqueue(mp3(t, uint8_t(t / 100)));
    queue.enqueue(dataMessage(t + 1, "onCuePoint"));
  }
  play(3000);
  EXPECT_TRUE(queue.seekInBuffer(2800));
  ScopedCriticalSection g(queue.lock);
  const RtmpMessage* d = queue.head(MessageChannel::kData);
  ASSERT_TRUE(d);
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*d));
  EXPECT_EQ(d->timestamp(), 2800u);
  ASSERT_TRUE(d->next);
  EXPECT_EQ(d->next->timestamp(), 2801u);
}

// Steps follow presentation order: on a stream with B-frames the next
// frame is the next presentation time ffprobe lists, not the next one sent.
TEST_F(BackBufferTest, StepsGoByPresentationTime) {
  host.backBuffer = 60000;
  load("-c:v libx264 -g 30 -bf 3 -c:a aac", 3);
  std::vector<int64_t> pts;
  for (const ProbedPacket& p : packets)
    if (p.video) pts.push_back(p.pts);
  std::sort(pts.begin(), pts.end());
  bool reordered = false;
  for (size_t i = 1; i < packets.size(); i++) reordered |= packets[i].video && packets[i].pts != packets[i].dts;
  ASSERT_TRUE(reordered);
  play(1500);
  for (size_t shown : {size_t(5), size_t(9), size_t(12)}) {
    host.presented = int32_t(pts[shown]);
    for (int32_t n : {1, 2, 3, 7, -1, -2, -6}) {
      const int64_t i = int64_t(shown) + n;
      const int64_t want = i >= 0 && i < int64_t(pts.size()) ? pts[size_t(i)] : -1;
      EXPECT_NEAR(double(queue.stepTarget(n)), double(want), 1.0) << shown << " " << n;
    }
  }
  host.presented = -1;
  EXPECT_EQ(queue.stepTarget(1000), -1);
}

TEST_F(BackBufferTest, RepeatsAndServerMarkersAreNotKept) {
  host.videoCodec = 2;
  std::unique_ptr<RtmpMessage> key = h263(100, 1, 1);
  queue.keepPlayed(*key);
  queue.keepPlayed(*key);                    // the same again
  queue.keepPlayed(*h263(50, 2));            // older
  queue.keepPlayed(*makeMessage(9, 120, {0x52, 2}));  // server marker: start of seek
  std::unique_ptr<RtmpMessage> restampedHeader = avc(130, 1, 0);
  restampedHeader->overrideTimestamp = 10;
  queue.keepPlayed(*restampedHeader);
  std::unique_ptr<RtmpMessage> shifted = h263(140, 2, 2);
  shifted->overrideTimestamp = 150;          // played at its override time
  queue.keepPlayed(*shifted);
  EXPECT_EQ(queue.backBufferMaxCount(), 2u);
  ScopedCriticalSection g(queue.lock);
  EXPECT_EQ(queue.backTail(MessageChannel::kVideo)->timestamp(), 150u);
  EXPECT_EQ(queue.backTail(MessageChannel::kVideo)->overrideTimestamp, -1);
}

TEST_F(BackBufferTest, FirstBackBufferMessageNeedsInBufferSeek) {
  queue.keepPlayed(*mp3(10));
  ASSERT_NE(queue.firstBackBufferMessage(), nullptr);
  EXPECT_EQ(queue.firstBackBufferMessage()->timestamp(), 10u);
  queue.keepPlayed(*h263(20, 1));
  EXPECT_EQ(queue.firstBackBufferMessage()->timestamp(), 20u);
  host.inBufferSeek = false;
  EXPECT_EQ(queue.firstBackBufferMessage(), nullptr);
  queue.flush(true, false);
  host.inBufferSeek = true;
  EXPECT_EQ(queue.firstBackBufferMessage(), nullptr);
}

TEST_F(BackBufferTest, BackBufferLengthRunsToThePlayPosition) {
  EXPECT_EQ(queue.backBufferLength(), 0u);
  queue.keepPlayed(*h263(1000, 1));
  queue.keepPlayed(*mp3(1200));
  host.timeSeconds = 1.0;
  EXPECT_EQ(queue.backBufferLength(), 1u);
  host.timeSeconds = 2.5;
  EXPECT_EQ(queue.backBufferLength(), 1500u);
  host.timeSeconds = 0.5;  // before the back buffer: its own end counts
  EXPECT_EQ(queue.backBufferLength(), 200u);
}

TEST_F(BackBufferTest, TruncationAtASwitchPointEndsTheAvcSequence) {
  for (uint32_t t = 0; t <= 1000; t += 100) {
    queue.enqueue(avc(t, t % 500 ? 2 : 1, 1));
    queue.enqueue(aac(t, 1));
    queue.enqueue(dataMessage(t, "onCuePoint"));
  }
  queue.truncateAt(600, true);
  ScopedCriticalSection g(queue.lock);
  for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kData})
    EXPECT_EQ(queue.tail(c)->timestamp(), 500u);
  const RtmpMessage* eos = queue.tail(MessageChannel::kVideo);
  ASSERT_TRUE(eos);
  EXPECT_TRUE(eos->isAvcEndOfSequence());
  EXPECT_EQ(eos->timestamp(), 600u);
  EXPECT_EQ(eos->dataSize(), 6u);
  EXPECT_EQ(eos->payload()[0], 0x17);
  EXPECT_EQ(eos->flags & 2, 2);
  EXPECT_EQ(eos->previous->timestamp(), 500u);
  EXPECT_EQ(queue.lastVideoTimestamp, -1);
  EXPECT_TRUE(queue.dropEarlyAudio);
}

TEST(MetadataMessageTest, OnlyAFirstStringValueCounts) {
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*dataMessage(0, "onMetaData")));
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*dataMessage(0, "ONMETADATA")));
  EXPECT_FALSE(PlaybackMessageQueue::isMetadataMessage(*dataMessage(0, "onMetaDataX")));
  EXPECT_FALSE(PlaybackMessageQueue::isMetadataMessage(*dataMessage(0, "onCuePoint")));
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(
      *makeMessage(18, 0, {0x0C, 0, 0, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'})));
  EXPECT_FALSE(PlaybackMessageQueue::isMetadataMessage(*makeMessage(18, 0, {0x02, 0, 10, 'o', 'n', 'M'})));
  EXPECT_FALSE(PlaybackMessageQueue::isMetadataMessage(*makeMessage(18, 0, {})));
}

}  // namespace
}  // namespace qz::media
