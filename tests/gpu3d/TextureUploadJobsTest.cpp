// The asynchronous pixel uploads of a texture: the job queue's order, growth and ceiling, and the worker that
// carries jobs into the texture off the player's thread, with the states a job ends in and what the device
// learns of the level only when the jobs are collected.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu3d/Device3D.h"
#include "gpu3d/TextureUploadJobs.h"
#include "support/memory/TestHeap.h"

namespace qz::gpu3d {
namespace {

// A texture that records on which thread its storage was written and may refuse.
class JobTexture final : public DeviceTexture {
 public:
  JobTexture(Device3D* d, uint32_t w, uint32_t h) : DeviceTexture(d, w, h, 1, 0) {}
  bool storeLevel(int, int, const uint8_t* pixels, int32_t, int, uint32_t, uint32_t, bool) override {
    return record(pixels, false);
  }
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return false; }
  bool storeLevelOnWorker(int, int, const uint8_t* pixels, int32_t, int, uint32_t, uint32_t) override {
    return record(pixels, true);
  }
  void storageChangedOnWorker() override { ++changesSeen; }
  bool refuse = false;
  std::thread::id writer;
  bool onWorker = false;
  uint8_t firstByte = 0;
  int changesSeen = 0;

 private:
  bool record(const uint8_t* pixels, bool worker) {
    writer = std::this_thread::get_id();
    onWorker = worker;
    firstByte = pixels[0];
    return !refuse;
  }
};

class JobContext final : public UploadContext3D {
 public:
  bool prepare() override { return prepares; }
  bool makeCurrent() override {
    ++made;
    return current;
  }
  void release() override { ++released; }
  bool prepares = true, current = true;
  std::atomic<int> made{0}, released{0};
};

std::unique_ptr<TextureUploadJob> job(TextureUploadJob::Kind kind, uint8_t fill, size_t bytes = 16) {
  auto j = std::make_unique<TextureUploadJob>();
  j->kind = kind;
  j->data.assign(bytes, fill);
  j->stride = 8, j->width = 2, j->height = 2;
  return j;
}

struct UploadWorld {
  EmptyDevice3D device;
  JobTexture* texture = new JobTexture(&device, 2, 2);
  JobContext context;
  AsyncTextureUploads uploads;
  ~UploadWorld() {
    uploads.stop();
    texture->release();
  }
};

// Runtime threads run their bodies only while the page heap exists.
using UploadWorkers = qz::test::TestHeapFixture;

TEST(TextureUploadQueue, KeepsOrderGrowsByTheRuleAndRefusesPastItsCeiling) {
  TextureUploadQueue q;
  EXPECT_EQ(q.capacity(), TextureUploadQueue::kInitialCapacity);
  std::vector<uint32_t> capacities;
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(q.push(job(TextureUploadJob::Kind::Bytes, uint8_t(k), 1)));
    if (capacities.empty() || capacities.back() != q.capacity()) capacities.push_back(q.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 16, 32, 64}));
  for (int k = 0; k < 40; ++k) EXPECT_EQ(q.popFront()->data[0], uint8_t(k));
  EXPECT_TRUE(q.empty());

  // Filling to the ceiling: the entry past it is refused and nothing is lost.
  for (uint32_t k = 0; k < TextureUploadQueue::kMaxCapacity; ++k)
    ASSERT_TRUE(q.push(std::make_unique<TextureUploadJob>())) << k;
  EXPECT_FALSE(q.push(std::make_unique<TextureUploadJob>()));
  EXPECT_EQ(q.count(), TextureUploadQueue::kMaxCapacity);
  q.drain();
  EXPECT_TRUE(q.empty());
}

TEST(TextureUploadQueue, APopWaitsForThePush) {
  TextureUploadQueue q;
  std::thread consumer([&] { EXPECT_EQ(q.popFront()->data[0], 7); });
  q.push(job(TextureUploadJob::Kind::Bytes, 7, 1));
  consumer.join();
  EXPECT_TRUE(q.empty());
}

// Every way a job ends: on the worker through the upload context, or on the player's thread when the platform
// gives no context that can be prepared.
TEST_F(UploadWorkers, EachJobEndsInItsState) {
  struct Row {
    const char* what;
    TextureUploadJob::Kind kind;
    size_t bytes;
    bool prepares, current, refuse;
    AsyncUploadState failure;
    AsyncUploadState expected;
    bool onWorker;
    bool levelPresent;
  } rows[] = {
      {"bitmap on the worker", TextureUploadJob::Kind::Bitmap, 16, true, true, false,
       AsyncUploadState::UploadFailed, AsyncUploadState::Finished, true, true},
      {"bytes on the worker", TextureUploadJob::Kind::Bytes, 16, true, true, false, AsyncUploadState::UploadFailed,
       AsyncUploadState::Finished, true, true},
      {"a bitmap without pixels", TextureUploadJob::Kind::Bitmap, 0, true, true, false,
       AsyncUploadState::UploadFailed, AsyncUploadState::InvalidBitmap, false, false},
      {"a context that cannot be made current", TextureUploadJob::Kind::Bytes, 16, true, false, false,
       AsyncUploadState::UploadFailed, AsyncUploadState::UploadFailed, false, false},
      {"a refused store", TextureUploadJob::Kind::Bytes, 16, true, true, true, AsyncUploadState::UploadFailed,
       AsyncUploadState::UploadFailed, true, false},
      {"a refused store where compressed textures take pixels", TextureUploadJob::Kind::Bitmap, 16, true, true, true,
       AsyncUploadState::FormatMismatch, AsyncUploadState::FormatMismatch, true, false},
      {"no context: the player's thread", TextureUploadJob::Kind::Bytes, 16, false, true, false,
       AsyncUploadState::UploadFailed, AsyncUploadState::Finished, false, true},
  };
  for (const Row& r : rows) {
    UploadWorld u;
    u.context.prepares = r.prepares, u.context.current = r.current;
    u.texture->refuse = r.refuse;
    u.uploads.start(u.texture, job(r.kind, 0x5A, r.bytes), &u.context, "Texture3D async upload", r.failure);
    EXPECT_TRUE(u.uploads.active()) << r.what;
    u.uploads.wait();
    // Until the jobs are collected the device does not see the level, even when the worker wrote it.
    EXPECT_FALSE(u.texture->completeFor(true)) << r.what;
    const auto jobs = u.uploads.collect();
    EXPECT_FALSE(u.uploads.active()) << r.what;
    EXPECT_EQ(u.uploads.state(), r.expected) << r.what;
    ASSERT_EQ(jobs.size(), 1u) << r.what;
    EXPECT_EQ(jobs[0]->result, r.expected) << r.what;
    EXPECT_EQ(u.texture->completeFor(true), r.levelPresent) << r.what;
    if (r.expected == AsyncUploadState::Finished || r.refuse) {
      EXPECT_EQ(u.texture->onWorker, r.onWorker) << r.what;
      EXPECT_EQ(u.texture->writer != std::this_thread::get_id(), r.onWorker) << r.what;
      EXPECT_EQ(u.texture->firstByte, 0x5A) << r.what;
    }
    EXPECT_EQ(u.texture->changesSeen, r.onWorker && r.levelPresent ? 1 : 0) << r.what;
    // A worker that took the context gives it back, whatever it answered.
    EXPECT_EQ(u.context.made.load(), u.context.released.load()) << r.what;
    EXPECT_EQ(AsyncTextureUploads::bytesInFlight(), 0u) << r.what;
  }
}

TEST_F(UploadWorkers, ANewRequestOrAStopDropsTheEarlierWork) {
  UploadWorld u;
  u.uploads.start(u.texture, job(TextureUploadJob::Kind::Bytes, 1), &u.context, "Texture3D async upload",
                  AsyncUploadState::UploadFailed);
  u.uploads.start(u.texture, job(TextureUploadJob::Kind::Bytes, 2), &u.context, "Texture3D async upload",
                  AsyncUploadState::UploadFailed);
  const auto jobs = u.uploads.collect();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->data[0], 2);
  EXPECT_EQ(u.texture->firstByte, 2);

  // Stopped before collection (dispose, a lost context): the level never becomes the device's.
  u.texture->release();
  u.texture = new JobTexture(&u.device, 2, 2);
  u.uploads.start(u.texture, job(TextureUploadJob::Kind::Bytes, 3), &u.context, "Texture3D async upload",
                  AsyncUploadState::UploadFailed);
  u.uploads.stop();
  EXPECT_FALSE(u.uploads.active());
  EXPECT_TRUE(u.uploads.collect().empty());
  EXPECT_FALSE(u.texture->completeFor(true));
  EXPECT_EQ(AsyncTextureUploads::bytesInFlight(), 0u);
}

TEST_F(UploadWorkers, CopiesInFlightStayUnderTheHostCeiling) {
  UploadWorld u;
  // Limits ignored or not, the job's copy must fit beside what the device holds.
  u.device.setIgnoreResourceLimits(true);
  u.device.setHostMemoryCeiling(u.device.totalGPUMemory() + 15);
  u.uploads.start(u.texture, job(TextureUploadJob::Kind::Bytes, 1, 16), &u.context, "Texture3D async upload",
                  AsyncUploadState::UploadFailed);
  EXPECT_EQ(u.uploads.state(), AsyncUploadState::UploadFailed);
  EXPECT_TRUE(u.uploads.collect().empty());
  EXPECT_EQ(u.context.made.load(), 0);
  u.device.setHostMemoryCeiling(u.device.totalGPUMemory() + 16);
  u.uploads.start(u.texture, job(TextureUploadJob::Kind::Bytes, 1, 16), &u.context, "Texture3D async upload",
                  AsyncUploadState::UploadFailed);
  EXPECT_EQ(u.uploads.collect().size(), 1u);
  EXPECT_EQ(u.uploads.state(), AsyncUploadState::Finished);
}

// The device outlives no worker: its storage goes only after every worker writing into it has ended.
TEST_F(UploadWorkers, TheDeviceWaitsForItsWorkersBeforeItsStorageGoes) {
  auto device = std::make_unique<EmptyDevice3D>();
  auto* texture = new JobTexture(device.get(), 2, 2);
  JobContext context;
  AsyncTextureUploads uploads;
  uploads.start(texture, job(TextureUploadJob::Kind::Bytes, 9), &context, "Texture3D async upload",
                AsyncUploadState::UploadFailed);
  device->releaseAll();
  EXPECT_EQ(context.made.load(), context.released.load());
  EXPECT_EQ(texture->firstByte, 9);
  uploads.stop();
  texture->release();
}

// Jobs waiting for the player's thread when the device goes are dropped, and their copies stop counting
// against the ceiling that every texture's uploads share.
TEST_F(UploadWorkers, JobsLeftWhenTheDeviceGoesLeaveNoCopiesInFlight) {
  auto device = std::make_unique<EmptyDevice3D>();
  auto* texture = new JobTexture(device.get(), 2, 2);
  JobContext context;
  context.prepares = false;
  AsyncTextureUploads uploads;
  uploads.start(texture, job(TextureUploadJob::Kind::Bytes, 9), &context, "Texture3D async upload",
                AsyncUploadState::UploadFailed);
  EXPECT_EQ(AsyncTextureUploads::bytesInFlight(), 16u);
  device->releaseAll();
  EXPECT_TRUE(uploads.collect().empty());
  EXPECT_EQ(uploads.state(), AsyncUploadState::UploadFailed);
  EXPECT_EQ(AsyncTextureUploads::bytesInFlight(), 0u);
  texture->release();
}

}  // namespace
}  // namespace qz::gpu3d
