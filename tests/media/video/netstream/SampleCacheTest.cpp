// The in-buffer sample cache: its two bounds, which samples go first when
// it is full (disposable frames, then the oldest group of pictures), the
// trim to the stream clock and the order of a requeue.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/SampleCache.h"

namespace qz::media {
namespace {

// Feeds samples with chosen lengths to a SampleCache and checks what it keeps, drops or refuses.
// Each test builds its samples through the fixture's helpers, which record them, then drives add,
// trim, requeue or clear and reads the cache's public lists. Two checks recur: the running total
// must equal a fresh count of both lists, and at teardown each sample must be back to one
// reference. The second covers refused and dropped samples too, so tests need no cleanup unless
// they take references of their own.
constexpr int32_t kKiB = 1024;
constexpr int32_t kMiB = 1024 * 1024;

/// Samples of the test; each keeps the test's own reference until the end,
/// so that a count the cache forgot to give back shows.
class SampleCacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    cache_.clear();
    for (MediaSample* s : made_) {
      // The cache was cleared first, so the one count left is the test's own. A higher count means
      // a reference was not given back. EXPECT lets the loop go on, so the remaining samples are
      // still checked and released.
      EXPECT_EQ(s->refCount(), 1) << "kind " << s->kind << " at " << s->time;
      s->release();
    }
  }
  MediaSample* make(int32_t kind, int32_t frameClass, int32_t time, int32_t length) {
    MediaSample* s = MediaSample::withOwnPayload(kind, time, 0);
    s->frameClass = frameClass;
    s->length = length;  // Only the count matters to the cache.
    made_.push_back(s);
    return s;
  }
  MediaSample* key(int32_t time, int32_t length) { return make(9, MediaSample::kKeyframe, time, length); }
  MediaSample* inter(int32_t time, int32_t length) { return make(9, MediaSample::kInterFrame, time, length); }
  MediaSample* disposable(int32_t time, int32_t length) {
    return make(9, MediaSample::kDisposableFrame, time, length);
  }
  MediaSample* audio(int32_t time, int32_t length) { return make(8, 0, time, length); }
  MediaSample* config(int32_t time) { return make(9, MediaSample::kConfiguration, time, 40); }

  /// The bytes of both lists, counted afresh.
  uint32_t counted() const {
    // The retained configuration is left out: it belongs to neither list, and the cache's total
    // must not include it.
    uint32_t n = 0;
    for (const MediaSample* s : cache_.audio) n += uint32_t(s->length);
    for (const MediaSample* s : cache_.video) n += uint32_t(s->length);
    return n;
  }

  SampleCache cache_;
  // Holds one reference to each sample made, which keeps pointers such as k1 valid after the cache
  // drops them.
  std::vector<MediaSample*> made_;
};

TEST_F(SampleCacheTest, PastTheSoftBoundAKeyframeDropsTheFirstGroupOfPicturesFirst) {
  // 3.5 MiB in two groups of pictures.
  MediaSample* cfg = config(0);
  ASSERT_TRUE(cache_.add(cfg));
  MediaSample* k1 = key(0, 1 * kMiB);
  cache_.add(k1);
  cache_.add(inter(40, 768 * kKiB));
  cache_.add(key(2000, 1 * kMiB));
  cache_.add(inter(2040, 768 * kKiB));
  ASSERT_EQ(cache_.total, uint32_t(3 * kMiB + 512 * kKiB + 40));
  // These are positions in the video list, not times: the configuration sits at 0, so the
  // keyframes are at 1 and 3.
  ASSERT_EQ(cache_.keyframes, (std::vector<uint32_t>{1, 3}));

  MediaSample* k3 = key(4000, 200 * kKiB);
  EXPECT_TRUE(cache_.add(k3));
  ASSERT_EQ(cache_.video.size(), 3u);
  EXPECT_EQ(cache_.video[0]->time, 2000) << "the first group went";
  EXPECT_EQ(cache_.video[2], k3);
  // Three entries left the front (configuration, keyframe, inter frame), so the old position 3
  // becomes 0 and the new keyframe lands at 2.
  EXPECT_EQ(cache_.keyframes, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(cache_.retained, cfg) << "the configuration at its front is kept aside";
  EXPECT_EQ(cache_.total, counted());
  EXPECT_EQ(k1->refCount(), 1) << "the dropped samples were released";
}

TEST_F(SampleCacheTest, DisposableFramesGoBeforeAnyGroupOfPictures) {
  cache_.add(key(0, 2 * kMiB));
  cache_.add(key(1000, 10 * kKiB));
  cache_.add(disposable(1040, 600 * kKiB));
  cache_.add(disposable(1080, 600 * kKiB));
  ASSERT_GT(cache_.total, uint32_t(SampleCache::kSoftBound));
  // The total falls from 3258 KiB to 2058 KiB once both disposable frames go, so the new frame
  // fits without losing a group.
  EXPECT_TRUE(cache_.add(inter(1120, 10 * kKiB)));
  ASSERT_EQ(cache_.video.size(), 3u) << "both disposable frames dropped, both groups kept";
  EXPECT_EQ(cache_.keyframes, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(cache_.total, counted());
}

TEST_F(SampleCacheTest, OneGroupPastTheSoftBoundRefusesInterFramesAndRestartsAtTheNextKeyframe) {
  cache_.add(key(0, 1 * kMiB));
  cache_.add(inter(40, 1 * kMiB));
  cache_.add(inter(80, 1 * kMiB + 10));
  EXPECT_FALSE(cache_.add(inter(120, 1000))) << "video past the soft bound with a single group";
  EXPECT_TRUE(cache_.add(audio(120, 1000))) << "sound still fits below the hard bound";
  MediaSample* k = key(2000, 100 * kKiB);
  EXPECT_TRUE(cache_.add(k));
  ASSERT_EQ(cache_.video.size(), 1u) << "the video list started over at the keyframe";
  EXPECT_EQ(cache_.video[0], k);
  EXPECT_EQ(cache_.audio.size(), 1u);
  EXPECT_EQ(cache_.total, counted());
}

TEST_F(SampleCacheTest, ASampleThatWouldCrossTheHardBoundIsRefused) {
  cache_.add(key(0, 2900 * kKiB));
  // 2900 + 1536 = 4436 KiB, past the 4096 KiB of the hard bound, and the single group offers
  // nothing else to drop.
  EXPECT_FALSE(cache_.add(inter(40, 1536 * kKiB)));
  EXPECT_LE(cache_.total, uint32_t(SampleCache::kHardBound));
  EXPECT_TRUE(cache_.add(inter(40, 1536 * kKiB), SampleCache::Add::Forced)) << "only a forced add passes";
}

TEST_F(SampleCacheTest, ALongStreamNeverHoldsMoreThanFourMiB) {
  std::mt19937 rng(2124);
  int32_t t = 0;
  for (int gop = 0; gop < 60; ++gop) {
    // Results of add are ignored in this loop, since refusals are expected; what matters is that
    // the bound and the total hold after each round.
    cache_.add(key(t, std::uniform_int_distribution<int32_t>(20, 900)(rng) * kKiB));
    for (int f = 0; f < 24; ++f) {
      t += 40;
      int32_t size = std::uniform_int_distribution<int32_t>(1, 400)(rng) * kKiB;
      // Every third frame is disposable, eight in a group of 24, so both ways of making room get
      // exercised.
      cache_.add(f % 3 == 2 ? disposable(t, size) : inter(t, size));
      cache_.add(audio(t, 4 * kKiB));
      ASSERT_LE(cache_.total, uint32_t(SampleCache::kHardBound)) << "gop " << gop << " frame " << f;
      ASSERT_EQ(cache_.total, counted());
    }
    if (gop % 7 == 6) cache_.trim(t - 2000);
  }
}

TEST_F(SampleCacheTest, TrimFollowsTheClockAndRequeueFeedsConfigurationVideoThenAudio) {
  MediaSample* cfg = config(0);
  cache_.add(cfg);
  cache_.add(key(0, 100));
  cache_.add(disposable(40, 100));
  cache_.add(inter(80, 100));
  MediaSample* k2 = key(1000, 100);
  cache_.add(k2);
  MediaSample* d2 = disposable(1040, 100);
  cache_.add(d2);
  for (int32_t a = 0; a <= 1100; a += 100) cache_.add(audio(a, 10));

  cache_.trim(1020);
  // The audio playing at 1020 (stamped 1000) and after stays.
  ASSERT_EQ(cache_.audio.size(), 2u);
  EXPECT_EQ(cache_.audio[0]->time, 1000);
  // The clock passed the second keyframe: the first group went, its
  // configuration kept aside; the disposable frame after the clock stays.
  ASSERT_EQ(cache_.video.size(), 2u);
  EXPECT_EQ(cache_.video[0], k2);
  EXPECT_EQ(cache_.video[1], d2);
  EXPECT_EQ(cache_.retained, cfg);
  EXPECT_EQ(cache_.total, counted());

  std::vector<MediaSample*> pending;
  cache_.requeue(pending);
  ASSERT_EQ(pending.size(), 5u);
  EXPECT_EQ(pending[0], cfg);
  EXPECT_EQ(pending[1], k2);
  EXPECT_EQ(pending[2], d2);
  EXPECT_EQ(pending[3]->time, 1000);
  EXPECT_EQ(pending[4]->time, 1100);
  for (MediaSample* s : pending) {
    // Requeue adds a reference for each pending entry, the retained configuration included. The
    // loop must release it, or the teardown count fails.
    EXPECT_EQ(s->refCount(), 3) << "the test's, the cache's and the requeued one";
    s->release();
  }
  cache_.trim(1100);
  // The second keyframe stays although 1100 is past it, because no later keyframe has started a
  // new group.
  EXPECT_EQ(cache_.video.size(), 1u) << "the disposable frame shown before the clock went";
}

TEST_F(SampleCacheTest, ClearGivesEveryReferenceBack) {
  cache_.add(config(0));
  cache_.add(key(0, 100));
  cache_.add(key(100, 100));
  cache_.add(audio(0, 100));
  cache_.trim(200);
  cache_.clearVideo();
  EXPECT_TRUE(cache_.video.empty());
  EXPECT_EQ(cache_.retained, nullptr);
  // What remains is the one audio sample: it survived the trim to 200, and clearVideo leaves sound
  // alone.
  EXPECT_EQ(cache_.total, 100u);
  cache_.clear();
  EXPECT_EQ(cache_.total, 0u);
}

}  // namespace
}  // namespace qz::media
