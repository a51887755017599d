// A stream's audio tags (FLV files written by ffmpeg) through the stream
// decoder into a test output: what the nodes hold is ffmpeg's decoding of
// the same file; the output waits paused until the buffering target has
// arrived and an end tag lets it play what is there; a pile-up beyond 3 s
// drops tags until its budget is spent; telephony tags arrive as PCM.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/codecs/StreamAudioDecoder.h"
#include "support/media/FlvAudioTags.h"

namespace qz::media {
namespace {

using fixtures::flvAudio;

// Keeps what it is given to play; plays (hands back) only when told.
class TestOutput final : public StreamAudioOutput {
 public:
  bool open() override { return canOpen; }
  void flush() override { queued.clear(); }
  void close() override {}
  void pause() override {
    paused = true;
    ++pauses;
  }
  void resume() override {
    paused = false;
    ++resumes;
  }
  bool isPaused() const override { return paused; }
  void queueBuffer(PcmNode* node) override {
    const auto* s = reinterpret_cast<const int16_t*>(node->data.data());
    played.insert(played.end(), s, s + node->bytes / 2);
    bytes.insert(bytes.end(), node->data.begin(), node->data.begin() + node->bytes);
    queued.push_back(node);
    if (playAtOnce) playAll();
  }
  void playAll() {
    std::vector<PcmNode*> q;
    q.swap(queued);
    for (PcmNode* n : q) n->owner->nodeDone(n);
  }
  bool canOpen = true;
  bool paused = false;
  bool playAtOnce = false;
  int pauses = 0, resumes = 0;
  std::vector<int16_t> played;
  std::vector<uint8_t> bytes;  ///< The same, as the node's bytes.
  std::vector<PcmNode*> queued;
};

class StreamAudioDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char d[] = "/tmp/qzstreamdecXXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    dir = d;
    ASSERT_TRUE(run("sox -n -r 22050 -c 1 -b 16 " + dir + "/in.wav synth 3 sine 200:2000 gain -4"));
  }
  void TearDown() override { (void)run("rm -rf " + dir); }
  bool run(const std::string& c) { return std::system((c + " >/dev/null 2>&1").c_str()) == 0; }
  std::vector<uint8_t> read(const std::string& n) {
    std::ifstream in(dir + "/" + n, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<int16_t> samples(const std::string& n) {
    std::vector<uint8_t> b = read(n);
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }
  std::unique_ptr<StreamAudioDecoder> decoder(TestOutput** out) {
    auto o = std::make_unique<TestOutput>();
    *out = o.get();
    return std::make_unique<StreamAudioDecoder>(std::move(o), [this] { return now; });
  }
  std::string dir;
  uint32_t now = 0;
};

// SWF ADPCM tags played as they come: every sample as ffmpeg decodes the file.
TEST_F(StreamAudioDecoderTest, AdpcmTagsDecodeAsFfmpegDecodesTheFile) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/a.flv -f s16le " + dir + "/ref.raw"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  ASSERT_GT(tags.size(), 10u);
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  out->playAtOnce = true;
  for (const StreamAudioTag& t : tags) {
    now = t.timestamp;
    EXPECT_LE(d->pushTag(t), 8192) << "at most a packet of 4096 samples at 22050 Hz, in 44.1 kHz frames";
  }
  std::vector<int16_t> want = samples("ref.raw");
  ASSERT_EQ(out->played.size(), want.size());
  EXPECT_EQ(out->played, want);
}

// Raw PCM tags of 50 ms (2205 samples, 44100 Hz, 16-bit, mono).
StreamAudioTag pcmTag(uint32_t timestamp) {
  StreamAudioTag t;
  t.timestamp = timestamp;
  t.payload.assign(1 + 2205 * 2, 0);
  t.payload[0] = 0x3E;
  for (int i = 0; i < 2205; ++i) t.payload[size_t(1 + 2 * i)] = uint8_t(i % 7);
  return t;
}

// Two tags (100 ms) stay below the target of a stream without history
// (120 ms): the output waits paused; the third resumes it. Played out, it
// waits again; an end tag with less than the target buffered resumes it.
TEST_F(StreamAudioDecoderTest, TheOutputWaitsForTheTargetOrTheEnd) {
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  EXPECT_EQ(d->timing().estimate(), 120);
  EXPECT_EQ(d->pushTag(pcmTag(0)), 2205);
  EXPECT_TRUE(out->paused);
  EXPECT_TRUE(d->waiting());
  d->pushTag(pcmTag(50));
  EXPECT_TRUE(out->paused) << "100 ms is less than the target";
  d->pushTag(pcmTag(100));
  EXPECT_FALSE(out->paused);
  EXPECT_FALSE(d->waiting());
  EXPECT_EQ(d->bufferedMs(), 150);
  out->playAll();
  EXPECT_TRUE(d->waiting()) << "played out";
  EXPECT_EQ(d->currentTime(), 150) << "the last node's end";
  d->pushTag(pcmTag(150));
  EXPECT_TRUE(out->paused);
  d->pushTag(StreamAudioTag{});
  EXPECT_FALSE(out->paused) << "the end lets the output play what is there";
  EXPECT_TRUE(d->ended());
}

// With 3 s buffered a tag is dropped and sets a budget of 3000 - estimate
// - its duration; the tags after it are dropped until the budget is spent,
// and none of them plays.
TEST_F(StreamAudioDecoderTest, APileUpDropsTagsUntilItsBudgetIsSpent) {
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  uint32_t ts = 0;
  while (d->bufferedMs() < 3000 && ts < 20000) d->pushTag(pcmTag(ts += 50));
  const int32_t buffered = d->bufferedMs();
  ASSERT_GE(buffered, 3000);
  const int32_t estimate = d->timing().estimate();
  EXPECT_EQ(estimate, 120) << "no jitter: every tag arrived as stamped";
  const size_t playedBefore = out->played.size();
  d->pushTag(pcmTag(ts += 50));
  EXPECT_EQ(d->bufferedMs(), buffered) << "dropped";
  const int32_t budget = 3000 - estimate - 50;
  EXPECT_EQ(d->dropBudgetMs(), budget);
  int dropped = 0;
  while (d->dropBudgetMs() >= 1) {
    d->pushTag(pcmTag(ts += 50));
    ++dropped;
  }
  EXPECT_EQ(dropped, (budget + 49) / 50);
  EXPECT_EQ(out->played.size(), playedBefore) << "nothing of the dropped tags plays";
  d->pushTag(pcmTag(ts += 50));
  EXPECT_EQ(d->bufferedMs(), buffered) << "still above 3 s: dropped again";
}

// G.711 tags are made PCM at 11025 Hz before decoding; a PCM tag of 160
// A-law bytes carries 220 samples.
TEST_F(StreamAudioDecoderTest, TelephonyTagsArriveAsPcm) {
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  out->playAtOnce = true;
  StreamAudioTag t;
  t.payload.assign(161, 0xD5);  // A-law silence-ish codes
  t.payload[0] = 0x72;
  EXPECT_EQ(d->pushTag(t), 220 << 2) << "a PCM tag at 11025 Hz";
  EXPECT_EQ(out->played.size(), 220u);
  d->setTranscode(false);
  EXPECT_FALSE(d->usesJitterBuffer());
}

// An 8-bit PCM stream stays 8-bit in its nodes, and a tag's own sound
// transform scales those samples (as 16-bit ones, truncated), not twice as
// many bytes read as 16-bit samples.
TEST_F(StreamAudioDecoderTest, ATagsTransformScalesEightBitSamples) {
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  out->playAtOnce = true;
  StreamAudioTag t;
  t.streamId = 0xFFFFFF;
  const std::vector<uint8_t> pcm = {0, 64, 128, 200, 255};
  t.payload = {0x38};  // little-endian PCM, 22050 Hz, 8-bit, mono
  for (int i = 0; i < 200; ++i) t.payload.insert(t.payload.end(), pcm.begin(), pcm.end());
  for (int32_t v : {50, 100, 0, 0, 100}) {
    for (int shift = 24; shift >= 0; shift -= 8) t.payload.push_back(uint8_t(uint32_t(v) >> shift));
  }
  d->pushTag(t);
  d->pushTag(StreamAudioTag{});
  ASSERT_EQ(out->bytes.size(), 1000u);
  const uint8_t half[] = {64, 96, 128, 164, 191};
  for (size_t i = 0; i < out->bytes.size(); ++i) ASSERT_EQ(out->bytes[i], half[i % 5]) << i;
}

// The catch-up engines work on 16-bit samples: a piled-up 8-bit PCM stream
// keeps its samples as they came (it is left to the drops beyond 3 s).
TEST_F(StreamAudioDecoderTest, APiledUpEightBitStreamKeepsItsSamples) {
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  std::vector<uint8_t> sent;
  for (int tag = 0; tag < 20; ++tag) {
    StreamAudioTag t;
    t.timestamp = uint32_t(tag * 100);
    t.payload = {0x38};  // little-endian PCM, 22050 Hz, 8-bit, mono: 100 ms a tag
    for (int i = 0; i < 2205; ++i) t.payload.push_back(uint8_t((i * 7 + tag) & 0xff));
    sent.insert(sent.end(), t.payload.begin() + 1, t.payload.end());
    d->pushTag(t);
  }
  ASSERT_GT(d->bufferedMs(), 1000) << "piled up past the catch-up threshold";
  EXPECT_EQ(out->bytes, sent);
}

// AAC tags (ffmpeg's encoder, its FLV muxer) through the platform's AAC
// decoder: what the nodes hold is ffmpeg's decode of the file at 44.1 kHz
// stereo, the layout AAC nodes have whatever the stream's rate and channels.
struct AacRow {
  int rate;
  int channels;
};

class StreamAudioAacTest : public StreamAudioDecoderTest, public ::testing::WithParamInterface<AacRow> {
 protected:
  /// Makes `a.flv` (AAC at the row's rate and channels) and `ref.raw`
  /// (ffmpeg's decode of it, 44.1 kHz 16-bit stereo); the file's audio tags.
  std::vector<StreamAudioTag> aacClip() {
    const AacRow row = GetParam();
    EXPECT_TRUE(run("sox -n -r " + std::to_string(row.rate) + " -c " + std::to_string(row.channels) + " -b 16 " + dir +
                    "/aac.wav synth 2 sine 300:1800 sine 660 gain -6"));
    EXPECT_TRUE(run("ffmpeg -v error -y -i " + dir + "/aac.wav -c:a aac -aac_pns 0 -b:a 96k -f flv " + dir + "/a.flv"));
    EXPECT_TRUE(run("ffmpeg -v error -y -i " + dir + "/a.flv -f s16le -ar 44100 -ac 2 " + dir + "/ref.raw"));
    return flvAudio(read("a.flv"));
  }
};

/// The largest difference of `got` from `want` from `want[offset]` on.
int maxDifference(const std::vector<int16_t>& got, size_t from, const std::vector<int16_t>& want, size_t offset) {
  int worst = 0;
  for (size_t i = from; i < got.size() && offset + i < want.size(); ++i)
    worst = std::max(worst, std::abs(int(got[i]) - int(want[offset + i])));
  return worst;
}

TEST_P(StreamAudioAacTest, AacTagsDecodeAsFfmpegDecodesTheFile) {
  std::vector<StreamAudioTag> tags = aacClip();
  ASSERT_GT(tags.size(), 20u);
  ASSERT_EQ(tags[0].payload[1], 0) << "the sequence header first";
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  out->playAtOnce = true;
  for (const StreamAudioTag& t : tags) {
    now = t.timestamp;
    d->pushTag(t);
  }
  EXPECT_EQ(d->formatFlags() & 3u, 3u) << "16-bit stereo";
  EXPECT_EQ(d->sampleRate(), 44100u);
  const std::vector<int16_t> want = samples("ref.raw");
  // The same decoder and resampler as ffmpeg's: the same samples, but for
  // what the resampler still holds at the end (no end tag was given).
  ASSERT_GT(out->played.size(), want.size() - 2 * 64);
  ASSERT_LE(out->played.size(), want.size());
  EXPECT_EQ(maxDifference(out->played, 0, want, 0), 0);
  EXPECT_GT(maxDifference(out->played, 0, std::vector<int16_t>(want.size()), 0), 8000) << "the tones, not silence";
}

// An end tag lets the rate conversion give up what it still holds: every
// frame of ffmpeg's decode plays, to the last (ffmpeg drains its resampler
// at the end as well).
TEST_P(StreamAudioAacTest, AnEndTagPlaysWhatTheResamplerHolds) {
  std::vector<StreamAudioTag> tags = aacClip();
  ASSERT_GT(tags.size(), 20u);
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  out->playAtOnce = true;
  for (const StreamAudioTag& t : tags) {
    now = t.timestamp;
    d->pushTag(t);
  }
  StreamAudioTag end;
  end.timestamp = tags.back().timestamp;
  d->pushTag(end);
  EXPECT_TRUE(d->ended());
  const std::vector<int16_t> want = samples("ref.raw");
  ASSERT_EQ(out->played.size(), want.size()) << "the whole sound";
  EXPECT_EQ(maxDifference(out->played, 0, want, 0), 0);
  // A stream that goes on after its end plays its new sound from a fresh
  // rate conversion: the first tags again give ffmpeg's first samples, from
  // the second frame on (the decoder's first frame after its flush still
  // windows with the last frame's shape).
  out->played.clear();
  for (size_t i = 0; i < 8; ++i) d->pushTag(tags[i]);
  ASSERT_GE(out->played.size(), 6u * 882 * 2);
  EXPECT_EQ(maxDifference(out->played, 2 * 1024 * 2, want, 0), 0);
}

// With the jitter buffer asked for, the output pulls while the tags arrive
// at their pace: it fills a buffer of up to 100 ms by 20 ms pulls, as the
// host's queue output does, and asks for the next once that has played.
// The decoder first hands out what the last packet left, without ending
// the rate conversion, so the pulls together give every frame of ffmpeg's
// decode, in order, to the last once the end tag has come (the pulls after
// the last give silence).
TEST_P(StreamAudioAacTest, TheJitterBufferPathLosesNoFrames) {
  std::vector<StreamAudioTag> tags = aacClip();
  ASSERT_GT(tags.size(), 20u);
  TestOutput* out = nullptr;
  auto d = decoder(&out);
  d->setJitterFlag(true);
  constexpr int32_t kChunkBytes = 44100 * 4 / 10;
  // The device starts a little after the stream: a pull before the next
  // packet has come would move the jitter buffer on past it (concealed).
  constexpr uint32_t kStartMs = 110;
  std::vector<int16_t> got;
  size_t next = 0;
  bool endSent = false;
  int64_t framesPlayed = 0;
  for (now = 0; now < tags.back().timestamp + 3000; now = kStartMs + uint32_t(framesPlayed * 10 / 441)) {
    while (next < tags.size() && tags[next].timestamp <= now) d->pushTag(tags[next++]);
    if (next == tags.size() && !endSent) {
      StreamAudioTag end;
      end.timestamp = tags.back().timestamp;
      d->pushTag(end);
      endSent = true;
    }
    ASSERT_TRUE(d->usesJitterBuffer());
    if (now < kStartMs) continue;
    auto pull = d->lockForPull();
    ASSERT_TRUE(pull.owns_lock());
    int32_t filled = 0;
    while (filled < kChunkBytes) {
      PcmNode* node = d->allocateNode(kChunkBytes - filled);
      const int32_t frames = d->fillNodeFromJitter(node);
      const int32_t n = frames > 0 ? node->bytes : 0;
      const auto* s = reinterpret_cast<const int16_t*>(node->data.data());
      got.insert(got.end(), s, s + std::max(n, 0) / 2);
      filled += n;
      d->releaseNode(node);
      if (n == 0) break;
    }
    ASSERT_GT(filled, 0);
    framesPlayed += filled / 4;
  }
  std::vector<int16_t> want = samples("ref.raw");
  // Both without the silence before and after them, in whole frames (the
  // pulls after the last packet give silence).
  auto trim = [](std::vector<int16_t>& v) {
    const auto last = std::find_if(v.rbegin(), v.rend(), [](int16_t x) { return x != 0; });
    v.resize((size_t(v.rend() - last) + 1) / 2 * 2);
    const auto first = std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; });
    v.erase(v.begin(), v.begin() + (first - v.begin()) / 2 * 2);
  };
  trim(want);
  trim(got);
  ASSERT_EQ(got.size(), want.size()) << "every frame, once";
  EXPECT_EQ(maxDifference(got, 0, want, 0), 0);
}

// The outputs are replaced mid-stream (the decoder flushed and made again):
// the raw frames after it play from the kept sequence header, not silence.
// A fresh decoder lacks the previous frame's overlap for its first frame;
// from the second on the samples are ffmpeg's (noise substitution is off
// in the encoder: its noise would come from a fresh generator).
// At 44.1 kHz (no resampling) the frames line up with ffmpeg's.
class StreamAudioAacRestartTest : public StreamAudioAacTest {};

TEST_P(StreamAudioAacRestartTest, ARestartDecodesFromTheKeptSequenceHeader) {
  std::vector<StreamAudioTag> tags = aacClip();
  ASSERT_GT(tags.size(), 20u);
  TestOutput* first = nullptr;
  auto d = decoder(&first);
  first->playAtOnce = true;
  const size_t restartAt = 11;  // the sequence header and ten raw frames
  for (size_t i = 0; i < restartAt; ++i) d->pushTag(tags[i]);
  ASSERT_EQ(first->played.size(), 10u * 1024 * 2);
  d->stopOutput();
  auto o = std::make_unique<TestOutput>();
  TestOutput* second = o.get();
  second->playAtOnce = true;
  d->setOutput(std::move(o));
  for (size_t i = restartAt; i < tags.size(); ++i) d->pushTag(tags[i]);
  const std::vector<int16_t> want = samples("ref.raw");
  ASSERT_GE(second->played.size(), (tags.size() - restartAt - 1) * 1024 * 2) << "every frame after the restart";
  EXPECT_EQ(maxDifference(second->played, 1024 * 2, want, 10 * 1024 * 2), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamAudioAacTest,
                         ::testing::Values(AacRow{44100, 2}, AacRow{44100, 1}, AacRow{48000, 2}, AacRow{22050, 1}),
                         [](const ::testing::TestParamInfo<AacRow>& i) {
                           return std::to_string(i.param.rate) + (i.param.channels == 2 ? "Stereo" : "Mono");
                         });
INSTANTIATE_TEST_SUITE_P(Layouts, StreamAudioAacRestartTest, ::testing::Values(AacRow{44100, 2}, AacRow{44100, 1}),
                         [](const ::testing::TestParamInfo<AacRow>& i) {
                           return std::to_string(i.param.rate) + (i.param.channels == 2 ? "Stereo" : "Mono");
                         });

}  // namespace
}  // namespace qz::media
