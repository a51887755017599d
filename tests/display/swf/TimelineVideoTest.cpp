// Video a SWF timeline carries, as the display list drives it: which frames
// a node's decoder is given when its ratio names another frame (from the
// key frame at or below it, on from the frame shown, nothing without a key
// frame), and the embedded players stopped when the timeline reads its End
// tag or stops, started when it plays. The decoder here records what it is
// given; the real decoders are the video subsystem's.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/TimelineVideo.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "support/swf/TimelineVideoTags.h"

namespace qz {
namespace {

// A payload is {'K' or 'P', frame number}.
class RecordingDecoder final : public TimelineVideoDecoder {
 public:
  void addRef() override { ++references; }
  void release() override {
    if (--references == 0) delete this;
  }
  bool isKeyFrame(DisplayNode*, const uint8_t* data, int32_t length) override { return length >= 2 && data[0] == 'K'; }
  bool decodeFrame(DisplayNode*, const uint8_t* data, int32_t length) override {
    if (length < 2) return false;
    decoded.push_back(data[1]);
    ++serial;
    return true;
  }
  void setPlaying(bool play) override { playing_ = play; }
  bool playing() const override { return playing_; }
  bool currentPicture(VideoPicture&) const override { return false; }
  std::shared_ptr<const CpuBitmapSurface> currentBitmap() override { return nullptr; }
  uint64_t pictureSerial() const override { return serial; }

  std::vector<int> decoded;
  int references = 0;
  uint64_t serial = 0;
  bool playing_ = false;
  static inline int alive = 0;
  RecordingDecoder() { ++alive; }
  ~RecordingDecoder() override { --alive; }
};

class TimelineVideoTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    TimelineVideoHooks hooks;
    hooks.create = [](DisplayNode*, const CharacterRecord* c) -> TimelineVideoDecoder* {
      if (c->definition.videoCodec != 2) return nullptr;
      auto* d = new RecordingDecoder;
      d->addRef();
      return d;
    };
    setTimelineVideoHooks(hooks);
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  void TearDown() override {
    movie_.reset();
    list_.reset();
    test::TestGCFixture::TearDown();
    setTimelineVideoHooks({});
  }
  // A movie whose video (depth 1) has `frames` frames, those of `missing`
  // without a VideoFrame tag, key frames at `keys`.
  DisplayNode* open(int frames, const std::set<int>& keys, const std::set<int>& missing = {}, uint8_t codec = 2) {
    test::SwfBuilder swf(10, false);
    test::defineVideoStream(swf.tags, 1, uint16_t(frames), 32, 24, 0, codec);
    for (int k = 0; k < frames; ++k) {
      if (!missing.count(k)) test::videoFrame(swf.tags, 1, uint16_t(k), {uint8_t(keys.count(k) ? 'K' : 'P'), uint8_t(k)});
      if (k == 0) swf.tags.placeObject2({.depth = 1, .characterId = 1, .ratio = 0});
      swf.tags.showFrame();
    }
    bytes_ = swf.bytes();
    movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
    EXPECT_TRUE(movie_->openImage(bytes_.data(), int32_t(bytes_.size())));
    // Every VideoFrame tag is read before the first frame is shown.
    movie_->gotoFrame(frames - 1, false);
    movie_->gotoFrame(0, true);
    return movie_->node() ? movie_->node()->childAtDepth(1) : nullptr;
  }
  static RecordingDecoder* decoderOf(DisplayNode* n) { return static_cast<RecordingDecoder*>(timelineVideoDecoder(n)); }
  // The frames decoded to show `ratio`.
  static std::vector<int> show(DisplayNode* n, uint16_t ratio) {
    RecordingDecoder* d = decoderOf(n);
    d->decoded.clear();
    n->setRatio(ratio);
    updateTimelineVideo(n);
    return d->decoded;
  }
  static std::vector<int> span(int from, int to) {
    std::vector<int> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
  }

  test::TestPlayerLink link_;
  std::unique_ptr<DisplayList> list_;
  std::unique_ptr<NodeTimeline> movie_;
  std::vector<uint8_t> bytes_;
};

struct Seek {
  uint16_t ratio;
  std::vector<int> decoded;
  int shown;
};
struct SeekRow {
  const char* name;
  std::set<int> keys, missing;
  std::vector<Seek> seeks;
};

class TimelineVideoSeekTest : public TimelineVideoTest, public testing::WithParamInterface<SeekRow> {};

TEST_P(TimelineVideoSeekTest, DecodesFromTheKeyFrameOrOnFromTheFrameShown) {
  const SeekRow& row = GetParam();
  DisplayNode* n = open(12, row.keys, row.missing);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(decoderOf(n), nullptr);
  for (const Seek& s : row.seeks) {
    SCOPED_TRACE("ratio " + std::to_string(s.ratio));
    EXPECT_EQ(show(n, s.ratio), s.decoded);
    EXPECT_EQ(n->videoFrameShown(), s.shown);
  }
}

// A video's clear hides the picture shown: the same frame due again stays
// hidden (nothing is decoded for it), the next frame due shows, decoded on
// from the one cleared.
TEST_F(TimelineVideoTest, AClearedPictureStaysHiddenUntilTheNextFrameDue) {
  DisplayNode* n = open(6, {0});
  ASSERT_NE(n, nullptr);
  RecordingDecoder* d = decoderOf(n);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(show(n, 2), span(0, 2));
  EXPECT_FALSE(d->pictureCleared());
  d->clearPicture();
  EXPECT_TRUE(d->pictureCleared());
  EXPECT_EQ(show(n, 2), std::vector<int>{});
  EXPECT_TRUE(d->pictureCleared());
  EXPECT_EQ(show(n, 3), std::vector<int>{3});
  EXPECT_FALSE(d->pictureCleared());
  // A clear before any picture hides nothing decoded later.
  DisplayNode* fresh = open(6, {0});
  RecordingDecoder* e = decoderOf(fresh);
  ASSERT_NE(e, nullptr);
  e->clearPicture();
  EXPECT_EQ(show(fresh, 0), std::vector<int>{0});
  EXPECT_FALSE(e->pictureCleared());
}

INSTANTIATE_TEST_SUITE_P(
    Walks, TimelineVideoSeekTest,
    testing::Values(
        // Shown 4, asked for 10: from the key frame at 8; without it on from 5; back to 2 from 0.
        SeekRow{"KeysAt0And8", {0, 8}, {}, {{4, {0, 1, 2, 3, 4}, 4}, {10, {8, 9, 10}, 10}, {2, {0, 1, 2}, 2}}},
        SeekRow{"KeyAt0", {0}, {}, {{4, {0, 1, 2, 3, 4}, 4}, {10, {5, 6, 7, 8, 9, 10}, 10}, {2, {0, 1, 2}, 2}}},
        // The frame shown again, and a ratio past the frame count (modulo 12).
        SeekRow{"SameFrameAndModulo", {0, 6}, {}, {{7, {6, 7}, 7}, {7, {}, 7}, {19, {}, 7}, {14, {0, 1, 2}, 2}}},
        // Frames without data: the one due moves down to the nearest with data; going on skips them.
        SeekRow{"MissingFrames", {0}, {6, 7}, {{7, {0, 1, 2, 3, 4, 5}, 5}, {9, {8, 9}, 9}}},
        // Without a key frame below the one due nothing is decoded.
        SeekRow{"NoKeyFrame", {5}, {}, {{3, {}, 0xFFFF}, {6, {5, 6}, 6}, {2, {}, 6}}}),
    [](const testing::TestParamInfo<SeekRow>& info) { return std::string(info.param.name); });

TEST_F(TimelineVideoTest, TheNodeHoldsItsDecoderUntilItGoes) {
  DisplayNode* n = open(3, {0});
  ASSERT_NE(n, nullptr);
  RecordingDecoder* d = decoderOf(n);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->references, 1);
  EXPECT_EQ(decoderOf(n), d);
  EXPECT_EQ(RecordingDecoder::alive, 1);
  n->setPlatformImage(nullptr);
  EXPECT_EQ(RecordingDecoder::alive, 0);
}

TEST_F(TimelineVideoTest, ACodecWithoutADecoderShowsNothing) {
  DisplayNode* n = open(3, {0}, {}, 7);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(timelineVideoDecoder(n), nullptr);
  EXPECT_FALSE(updateTimelineVideo(n));
}

TEST_F(TimelineVideoTest, TheEndTagAndStopsStopTheEmbeddedPlayers) {
  DisplayNode* n = open(3, {0});
  ASSERT_NE(n, nullptr);
  RecordingDecoder* d = decoderOf(n);
  ASSERT_NE(d, nullptr);
  movie_->play();
  EXPECT_TRUE(d->playing());
  // Frame 2 is the last: the next advance reads the End tag.
  for (int i = 0; i < 3 && d->playing(); ++i) list_->advanceFrame(movie_->node());
  EXPECT_FALSE(d->playing());
  movie_->play();
  EXPECT_TRUE(d->playing());
  movie_->gotoAndStop(1);
  EXPECT_FALSE(d->playing());
}

}  // namespace
}  // namespace qz
