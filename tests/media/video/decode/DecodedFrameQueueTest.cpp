// The decoded-picture queue: frames come out at the midpoint between the
// previous frame and their own, overtaken frames go back unseen (counted
// as stale), order by time with arrival order for equal times, the
// capacity, and the owner's release running with the queue's lock free.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "media/video/decode/DecodedFrameQueue.h"

namespace qz::media {
namespace {

/// Records the frames given back; frames carry a tag in `pictureWord`.
class RecordingOwner : public CodecWrapper {
 public:
  void releaseVideoFrame(DecodedVideoFrame& frame) override {
    released.push_back(frame.valid() ? int32_t(frame.pictureWord) : -1);
    if (queue && checkLockFree) {
      // Another thread must get into the queue while its frame is out.
      auto entered = std::make_shared<std::promise<void>>();
      std::future<void> done = entered->get_future();
      DecodedFrameQueue* q = queue;
      helpers.emplace_back([q, entered] {
        (void)q->queuedFrames();
        entered->set_value();
      });
      lockWasFree = lockWasFree && done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
  }
  ~RecordingOwner() override {
    for (auto& t : helpers) t.join();
  }
  std::vector<int32_t> released;
  DecodedFrameQueue* queue = nullptr;
  bool checkLockFree = false;
  bool lockWasFree = true;
  std::vector<std::thread> helpers;
};

DecodedVideoFrame frameAt(int32_t time, int32_t tag) {
  DecodedVideoFrame f;
  f.timeMs = time;
  f.pictureWord = uint64_t(tag);
  return f;
}

struct Fixture {
  explicit Fixture(uint32_t capacity) : queue(DecodedFrameQueue::create(&owner, capacity)) {
    owner.queue = queue.get();
  }
  ~Fixture() { queue.reset(); }
  RecordingOwner owner;  // stack-held: never released through its count
  std::unique_ptr<DecodedFrameQueue> queue;
};

constexpr int32_t kNever = -100000;  // a play time at which nothing is stale
constexpr int32_t kNow = 2147483647;

TEST(DecodedFrameQueueTest, AFrameIsNotShownBeforeTheMidpointUnlessForced) {
  Fixture f(4);
  DecodedVideoFrame out;
  ASSERT_TRUE(f.queue->push(frameAt(1000, 1), kNever));
  ASSERT_TRUE(f.queue->take(kNow, out, false));
  EXPECT_EQ(f.queue->lastTakenTime(), 1000);
  ASSERT_TRUE(f.queue->push(frameAt(1040, 2), kNever));
  EXPECT_FALSE(f.queue->take(1019, out, false));
  ASSERT_TRUE(f.queue->take(1020, out, false));
  EXPECT_EQ(out.timeMs, 1040);
  EXPECT_EQ(out.pictureWord, 2u);

  ASSERT_TRUE(f.queue->push(frameAt(2000, 3), kNever));
  ASSERT_TRUE(f.queue->take(1000, out, true));
  EXPECT_EQ(out.timeMs, 2000);
  EXPECT_TRUE(f.owner.released.empty());  // handed out, not given back
}

TEST(DecodedFrameQueueTest, AnOvertakenFrameGoesBackAsStale) {
  Fixture f(4);
  f.owner.checkLockFree = true;
  ASSERT_TRUE(f.queue->push(frameAt(100, 1), kNever));
  ASSERT_TRUE(f.queue->push(frameAt(140, 2), kNever));
  DecodedVideoFrame out;
  ASSERT_TRUE(f.queue->take(150, out, false));
  EXPECT_EQ(out.timeMs, 140);
  EXPECT_EQ(f.queue->staleCount(), 1);
  EXPECT_EQ(f.owner.released, std::vector<int32_t>{1});
  EXPECT_TRUE(f.owner.lockWasFree);
  EXPECT_EQ(f.queue->freeRecords(), 4u);

  // A push at a late play time drops what it overtakes at once.
  ASSERT_TRUE(f.queue->push(frameAt(200, 3), kNever));
  ASSERT_TRUE(f.queue->push(frameAt(240, 4), 250));
  EXPECT_EQ(f.queue->staleCount(), 2);
  EXPECT_EQ(f.queue->queuedFrames(), 1u);
}

TEST(DecodedFrameQueueTest, TakeNowHandsOutTheFirstFrameWithoutDropping) {
  Fixture f(4);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.queue->push(frameAt(100 + 40 * i, i), kNever));
  DecodedVideoFrame out;
  ASSERT_TRUE(f.queue->take(kNow, out, false));
  EXPECT_EQ(out.timeMs, 100);
  EXPECT_EQ(f.queue->staleCount(), 0);
  EXPECT_EQ(f.queue->queuedFrames(), 2u);
}

TEST(DecodedFrameQueueTest, FramesAreOrderedByTimeAndEqualTimesByArrival) {
  Fixture f(5);
  ASSERT_TRUE(f.queue->push(frameAt(200, 1), kNever));
  ASSERT_TRUE(f.queue->push(frameAt(300, 2), kNever));
  ASSERT_TRUE(f.queue->push(frameAt(100, 3), kNever));  // earlier than all: the front
  ASSERT_TRUE(f.queue->push(frameAt(200, 4), kNever));  // after the other 200
  ASSERT_TRUE(f.queue->push(frameAt(200, 5), kNever));
  std::vector<int32_t> tags;
  DecodedVideoFrame out;
  while (f.queue->take(kNow, out, false)) tags.push_back(int32_t(out.pictureWord));
  EXPECT_EQ(tags, (std::vector<int32_t>{3, 1, 4, 5, 2}));
}

TEST(DecodedFrameQueueTest, WithOneRecordASecondPushWaitsForTheTake) {
  Fixture f(1);
  ASSERT_TRUE(f.queue->push(frameAt(0, 1), kNever));
  EXPECT_EQ(f.queue->freeRecords(), 0u);
  EXPECT_FALSE(f.queue->push(frameAt(40, 2), kNever));
  DecodedVideoFrame out;
  ASSERT_TRUE(f.queue->take(kNow, out, false));
  EXPECT_TRUE(f.queue->push(frameAt(40, 2), kNever));
}

TEST(DecodedFrameQueueTest, ClearGivesEveryFrameBackAndDestructionEveryRecord) {
  auto owner = std::make_unique<RecordingOwner>();
  owner->checkLockFree = true;
  {
    std::unique_ptr<DecodedFrameQueue> q(DecodedFrameQueue::create(owner.get(), 3));
    owner->queue = q.get();
    DecodedVideoFrame out;
    ASSERT_TRUE(q->push(frameAt(0, 1), kNever));
    ASSERT_TRUE(q->take(kNow, out, false));
    ASSERT_TRUE(q->push(frameAt(40, 2), kNever));
    ASSERT_TRUE(q->push(frameAt(80, 3), kNever));
    q->clear();
    EXPECT_EQ(owner->released, (std::vector<int32_t>{3, 2}));  // newest first
    EXPECT_EQ(q->lastTakenTime(), 0);
    EXPECT_EQ(q->staleCount(), 0);
    EXPECT_EQ(q->freeRecords(), 3u);
    ASSERT_TRUE(q->push(frameAt(120, 4), kNever));
    owner->queue = nullptr;
  }
  // The destruction handed over the three records: two empty, one queued.
  EXPECT_EQ(owner->released, (std::vector<int32_t>{3, 2, -1, -1, 4}));
  EXPECT_TRUE(owner->lockWasFree);
  std::unique_ptr<DecodedFrameQueue> ownerless(DecodedFrameQueue::create(nullptr, 4));
  EXPECT_EQ(ownerless->freeRecords(), 0u);
  EXPECT_FALSE(ownerless->push(frameAt(0, 1), kNever));
}

}  // namespace
}  // namespace qz::media
