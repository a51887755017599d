// The appendBytes input: FLV bytes made by ffmpeg, appended whole or cut at
// any boundary, come out as the tags ffprobe lists; the reset actions
// re-base timestamps and the end of a sequence queues its markers.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/AppendInput.h"

namespace qz::media {
namespace {

struct Tag {
  uint8_t type = 0;
  uint32_t time = 0;
  uint32_t streamId = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> payload;
  bool operator==(const Tag&) const = default;
};

/// The playback queue and the client as the input sees them.
class SinkDouble final : public AppendInputSink {
 public:
  void enqueueTag(std::unique_ptr<RtmpMessage> m) override {
    tags.push_back({m->type(), m->timestamp(), m->streamId(), m->flags,
                    std::vector<uint8_t>(m->payload(), m->payload() + m->dataSize())});
  }
  uint32_t streamId() const override { return 5; }
  void markEnded() override { ++endedMarks; }
  void seekPoint(double seconds, double position) override {
    seekPoints.push_back(seconds);
    (void)position;
    if (onSeekPoint) onSeekPoint();
  }
  /// The media tags only (8 and 9).
  std::vector<Tag> media() const {
    std::vector<Tag> out;
    for (const Tag& t : tags)
      if (t.type == 8 || t.type == 9) out.push_back(t);
    return out;
  }

  std::vector<Tag> tags;
  std::vector<double> seekPoints;
  int endedMarks = 0;
  std::function<void()> onSeekPoint;
};

/// One FLV tag's bytes with its trailing previous-tag size.
std::vector<uint8_t> flvTag(uint8_t type, uint32_t time, std::vector<uint8_t> payload) {
  uint32_t n = uint32_t(payload.size());
  std::vector<uint8_t> b = {type,         uint8_t(n >> 16),    uint8_t(n >> 8), uint8_t(n), uint8_t(time >> 16),
                            uint8_t(time >> 8), uint8_t(time), uint8_t(time >> 24), 0, 0, 0};
  b.insert(b.end(), payload.begin(), payload.end());
  uint32_t total = n + 11;
  for (int s : {24, 16, 8, 0}) b.push_back(uint8_t(total >> s));
  return b;
}

std::vector<uint8_t> flvHeader() { return {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}; }

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

class AppendInputTest : public ::testing::Test {
 protected:
  /// An FLV of 2 s of H.263 video and SWF ADPCM sound, and ffprobe's packets of it.
  void SetUp() override {
    ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi "
                           "-i sine=duration=2 -c:v flv1 -c:a adpcm_swf -ar 22050 " +
                           files_.path("clip.flv")));
    clip_ = files_.read("clip.flv");
    for (const std::string& line : splitLines(files_.output(
             "ffprobe -v error -show_entries packet=codec_type,pts,size -of csv=p=0 " + files_.path("clip.flv")))) {
      std::vector<std::string> f = splitFields(line);
      ASSERT_EQ(f.size(), 3u) << line;
      packets_.push_back({f[0] == "video" ? uint8_t(9) : uint8_t(8), uint32_t(std::stoul(f[1])),
                          uint32_t(std::stoul(f[2]))});
    }
    ASSERT_GT(packets_.size(), 40u);
  }

  /// The tags match ffprobe's packets: kind, time and codec data size
  /// (ffprobe leaves out the one header byte of both codecs).
  void expectPackets(const std::vector<Tag>& tags) {
    ASSERT_EQ(tags.size(), packets_.size());
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(tags[i].type, packets_[i].type) << i;
      EXPECT_EQ(tags[i].time, packets_[i].time) << i;
      EXPECT_EQ(tags[i].payload.size(), packets_[i].size + 1) << i;
    }
  }

  struct Packet {
    uint8_t type;
    uint32_t time;
    uint32_t size;
  };
  VideoFixtures files_;
  std::vector<uint8_t> clip_;
  std::vector<Packet> packets_;
  SinkDouble sink_;
};

TEST_F(AppendInputTest, AWholeFileInOneAppendHandsOnEveryTag) {
  AppendInput input(&sink_);
  input.feed(clip_.data(), clip_.size());
  expectPackets(sink_.media());
  EXPECT_FALSE(input.ended());
  // Seek points of a stream with video: its keyframes.
  EXPECT_FALSE(sink_.seekPoints.empty());
  EXPECT_EQ(sink_.seekPoints[0], 0.0);
}

TEST_F(AppendInputTest, AppendsCutAtAnyBoundaryGiveTheSameTags) {
  AppendInput whole(&sink_);
  whole.feed(clip_.data(), clip_.size());
  const std::vector<Tag> expected = sink_.tags;

  std::mt19937 rng(97);
  for (int round = 0; round < 3; ++round) {
    SinkDouble cut;
    AppendInput input(&cut);
    size_t at = 0;
    while (at < clip_.size()) {
      // Single bytes through the header and the first tags, then runs of any length.
      size_t n = at < 400 ? 1 : std::uniform_int_distribution<size_t>(1, 700)(rng);
      n = std::min(n, clip_.size() - at);
      std::vector<uint8_t> chunk(clip_.begin() + long(at), clip_.begin() + long(at + n));
      input.feed(chunk.data(), chunk.size());  // The chunk dies here: the input keeps its own copy.
      at += n;
    }
    EXPECT_EQ(cut.tags, expected) << "round " << round;
  }
}

TEST_F(AppendInputTest, AfterResetSeekTheNewBytesContinueTheTimelineWithoutAJump) {
  // Bytes of another file position: tags stamped from 90 s on.
  ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=15:duration=1 -c:v flv1 "
                         "-output_ts_offset 90 " +
                         files_.path("later.flv")));
  std::vector<uint8_t> later = files_.read("later.flv");
  AppendInput input(&sink_);
  input.feed(clip_.data(), clip_.size());
  const uint32_t last = input.lastTimestamp();
  ASSERT_EQ(last, packets_.back().time);
  const size_t before = sink_.tags.size();

  input.reset(false);
  ASSERT_EQ(sink_.tags.size(), before + 1);
  const Tag& marker = sink_.tags.back();
  EXPECT_EQ(marker.type, 8);
  EXPECT_TRUE(marker.payload.empty());
  EXPECT_EQ(marker.time, last);
  EXPECT_EQ(marker.streamId, 5u);
  EXPECT_EQ(marker.flags & 1, 1) << "a reset marker";

  // resetSeek keeps the reader: the new bytes start at a seek point, the
  // first video tag (after the file header and the metadata tag).
  size_t at = 13;
  while (at + 11 < later.size() && later[at] != 9) at += 11 + (size_t(later[at + 1]) << 16 | later[at + 2] << 8 | later[at + 3]) + 4;
  ASSERT_LT(at, later.size());
  input.feed(later.data() + at, later.size() - at);
  std::vector<Tag> added(sink_.tags.begin() + long(before + 1), sink_.tags.end());
  ASSERT_GT(added.size(), 10u);
  // The same file read from its start: the distances each tag keeps.
  SinkDouble fresh;
  AppendInput alone(&fresh);
  alone.feed(later.data(), later.size());
  std::vector<Tag> original = fresh.media();
  ASSERT_EQ(original.size(), added.size());
  EXPECT_EQ(original[0].time, 90000u);
  EXPECT_EQ(added[1].time, last + 67);
  for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(added[i].time, last + original[i].time - 90000) << i;
}

TEST_F(AppendInputTest, TimestampsThatWouldTurnNegativeBecomeZero) {
  std::vector<uint8_t> flv = flvHeader();
  append(flv, flvTag(9, 5000, {0x22, 1}));
  append(flv, flvTag(8, 4990, {0x2E, 2}));  // audio stamped before the first tag
  append(flv, flvTag(9, 5100, {0x22, 3}));
  AppendInput input(&sink_);
  input.feed(flv.data(), flv.size());
  ASSERT_EQ(sink_.tags.size(), 3u);
  EXPECT_EQ(sink_.tags[0].time, 0u) << "a fresh input starts its timeline at 0";
  EXPECT_EQ(sink_.tags[1].time, 0u);
  EXPECT_EQ(sink_.tags[2].time, 100u);
}

TEST_F(AppendInputTest, EndSequenceOnAnAvcStreamQueuesTheEndOfSequenceThenTheEmptyAudioTag) {
  std::vector<uint8_t> flv = flvHeader();
  append(flv, flvTag(9, 0, {0x17, 0x00, 0, 0, 0, 1, 0x64}));
  append(flv, flvTag(9, 40, {0x17, 0x01, 0, 0, 0, 0xAA}));
  AppendInput input(&sink_);
  input.feed(flv.data(), flv.size());
  ASSERT_EQ(sink_.tags.size(), 2u);
  input.endSequence();
  ASSERT_EQ(sink_.tags.size(), 4u);
  EXPECT_EQ(sink_.tags[2], (Tag{9, 40, 0, 0, {0x17, 0x02, 0, 0, 0, 0}}));
  EXPECT_EQ(sink_.tags[3], (Tag{8, 40, 5, 0, {}}));
  EXPECT_EQ(sink_.endedMarks, 1);
  // Another codec: only the empty audio tag.
  SinkDouble other;
  AppendInput h263(&other);
  h263.feed(clip_.data(), clip_.size());
  size_t n = other.tags.size();
  h263.endSequence();
  ASSERT_EQ(other.tags.size(), n + 1);
  EXPECT_EQ(other.tags.back().type, 8);
}

TEST_F(AppendInputTest, BytesThatAreNotFlvEndTheInputUntilTheNextReset) {
  const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  AppendInput input(&sink_);
  input.feed(junk.data(), 4);
  EXPECT_FALSE(input.ended()) << "four bytes are too few to judge";
  input.feed(junk.data() + 4, junk.size() - 4);
  EXPECT_TRUE(input.ended());
  input.feed(clip_.data(), clip_.size());
  EXPECT_TRUE(sink_.media().empty()) << "ignored once ended";

  input.reset(true);
  EXPECT_FALSE(input.ended());
  EXPECT_TRUE(input.probeNeeded());
  sink_.tags.clear();
  input.feed(clip_.data(), clip_.size());
  expectPackets(sink_.media());
}

TEST_F(AppendInputTest, AnAppendMadeFromASeekPointCallbackIsIgnored) {
  AppendInput input(&sink_);
  int nested = 0;
  sink_.onSeekPoint = [&] {
    ++nested;
    input.feed(clip_.data(), clip_.size());
  };
  input.feed(clip_.data(), clip_.size());
  EXPECT_GT(nested, 0);
  expectPackets(sink_.media());
}

TEST_F(AppendInputTest, ResetBeginAwaitsANewHeaderAndDropsAHalfTag) {
  AppendInput input(&sink_);
  // The first file cut inside a tag header.
  input.feed(clip_.data(), 13 + 6);
  input.reset(true);
  sink_.tags.clear();
  input.feed(clip_.data(), clip_.size());
  expectPackets(sink_.media());
}

}  // namespace
}  // namespace qz::media
