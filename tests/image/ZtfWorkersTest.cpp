#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "image/ztf/ZtfDecoder.h"
#include "support/image/ZtfFixtures.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

// A pool of `size` workers, each job on a thread of its own; counts what it
// was asked.
class ThreadWorkers final : public ZtfWorkers {
 public:
  explicit ThreadWorkers(int size) : size_(size), threads_(size_t(size)) {}
  int idleWorkers() override { return size_ - busy_; }
  int acquire(int count) override {
    const int n = std::min(count, size_ - busy_);
    busy_ += n;
    largestBatch = std::max(largestBatch, n);
    return n;
  }
  void post(int index, void (*job)(void*), void* record) override {
    ++posted;
    threads_[size_t(index)] = std::thread(job, record);
  }
  void wait(int index) override {
    if (threads_[size_t(index)].joinable()) threads_[size_t(index)].join();
    --busy_;
  }
  int posted = 0;
  int largestBatch = 0;

 private:
  int size_;
  int busy_ = 0;
  std::vector<std::thread> threads_;
};

Bytes workerRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

test::ZtfFileLayout layout(uint8_t format, uint8_t log2W, uint8_t log2H) {
  test::ZtfFileLayout l;
  l.version = 2;
  l.formatByte = format;
  l.log2Width = log2W;
  l.log2Height = log2H;
  l.levels = 1;
  return l;
}

Bytes decodeWith(const Bytes& file, ZtfWorkers* workers, int32_t kind) {
  ZtfDecoderConfig config;
  config.workers = workers;
  ZtfDecoder d(file.data(), file.size(), config);
  if (!d.decode(kind)) return {};
  return Bytes(d.output(), d.output() + d.outputSize());
}

TEST(ZtfWorkers, TiledPixelImageDecodesTheSameOnWorkers) {
  // A 128 x 64 BGR image in 4 x 4 tiles: four tile rows on the workers.
  // Without overlap filtering the tile rows are independent, so the rows
  // decoded apart meet exactly.
  const Bytes bgr = workerRandomBytes(128 * 64 * 3, 5);
  test::ZtfFileLayout l = layout(0, 7, 6);
  l.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 128, 64, bgr, "-U 4 4 -l 0")};
  if (l.streams[0].empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const Bytes file = test::ztfFile(l);
  const Bytes alone = decodeWith(file, nullptr, kZtfPixels);
  ASSERT_FALSE(alone.empty());
  ThreadWorkers pool(3);
  const Bytes shared = decodeWith(file, &pool, kZtfPixels);
  EXPECT_EQ(shared, alone);
  EXPECT_EQ(pool.posted, 4);
  EXPECT_LE(pool.largestBatch, 3);
  // The pixels are the picture's (lossless coding).
  for (size_t i = 0; i < 128 * 64; ++i) {
    ASSERT_EQ(shared[52 + 4 * i], bgr[3 * i]) << i;
    ASSERT_EQ(shared[52 + 4 * i + 2], bgr[3 * i + 2]) << i;
  }
}

TEST(ZtfWorkers, UntiledImagesStayOnTheCallersThread) {
  const Bytes bgr = workerRandomBytes(64 * 32 * 3, 6);
  for (const char* tiles : {""}) {
    test::ZtfFileLayout l = layout(0, 6, 5);
    l.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 64, 32, bgr, tiles)};
    if (l.streams[0].empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
    const Bytes file = test::ztfFile(l);
    ThreadWorkers pool(4);
    EXPECT_EQ(decodeWith(file, &pool, kZtfPixels), decodeWith(file, nullptr, kZtfPixels)) << tiles;
    EXPECT_EQ(pool.posted, 0) << tiles;
  }
}

TEST(ZtfWorkers, NoIdleWorkerMeansTheCallerDecodes) {
  const Bytes bgr = workerRandomBytes(128 * 64 * 3, 7);
  test::ZtfFileLayout l = layout(0, 7, 6);
  l.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 128, 64, bgr, "-U 4 2")};
  if (l.streams[0].empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const Bytes file = test::ztfFile(l);
  ThreadWorkers none(0);
  EXPECT_EQ(decodeWith(file, &none, kZtfPixels), decodeWith(file, nullptr, kZtfPixels));
  EXPECT_EQ(none.posted, 0);
}

TEST(ZtfWorkers, Dxt1IndexStreamGoesToOneWorkerLeavingOneFree) {
  // One 16 x 16 level of code 2: the DXT1 index stream (a word per block)
  // and no end-point image. With two idle workers the stream goes to one of
  // them; with one idle worker the caller keeps it. Same blocks either way.
  const uint32_t blocks = 16;
  const Bytes indices = workerRandomBytes(4 * blocks, 31);
  test::ZtfFileLayout l = layout(2, 4, 4);
  l.streams = {test::ztfLzmaStream(indices), {}, {}, {}, {}, {}, {}, {}};
  const Bytes file = test::ztfFile(l);
  const Bytes alone = decodeWith(file, nullptr, kZtfDxtBlocks);
  ASSERT_FALSE(alone.empty());
  for (uint32_t b = 0; b < blocks; ++b)
    ASSERT_EQ(std::memcmp(&alone[52 + 8 * b + 4], &indices[4 * b], 4), 0) << "word 1 of block " << b;
  ThreadWorkers two(2);
  EXPECT_EQ(decodeWith(file, &two, kZtfDxtBlocks), alone);
  EXPECT_EQ(two.posted, 1);
  EXPECT_EQ(two.idleWorkers(), 2) << "given back";
  ThreadWorkers one(1);
  EXPECT_EQ(decodeWith(file, &one, kZtfDxtBlocks), alone);
  EXPECT_EQ(one.posted, 0);
  // A stream the worker cannot decompress fails the decode.
  test::ZtfFileLayout bad = l;
  bad.streams[0] = Bytes(bad.streams[0].begin(), bad.streams[0].begin() + 8);
  const Bytes badFile = test::ztfFile(bad);
  ThreadWorkers again(2);
  EXPECT_TRUE(decodeWith(badFile, &again, kZtfDxtBlocks).empty());
  EXPECT_EQ(again.posted, 1);
  EXPECT_EQ(again.idleWorkers(), 2);
}

}  // namespace
}  // namespace qz
