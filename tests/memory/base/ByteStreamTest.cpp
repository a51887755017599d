#include "memory/base/ByteStream.h"
#include "memory/base/ChunkedMemoryStream.h"
#include "memory/base/FileBackedStream.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace qz {
namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

int64_t bufferedNow() { return int64_t(bufferedStreamBytes.load()); }

struct FirstWriteCase {
  size_t bytes;
  uint32_t capacity;
};

class ChunkedFirstWriteTest : public ::testing::TestWithParam<FirstWriteCase> {};

TEST_P(ChunkedFirstWriteTest, AllocatesOneChunkOfWhole64KUnits) {
  int64_t before = bufferedNow();
  {
    ChunkedMemoryStream s;
    auto data = pattern(GetParam().bytes, 1);
    ASSERT_TRUE(s.write(data.data(), data.size()));
    EXPECT_EQ(s.chunkCount(), 1);
    EXPECT_EQ(s.capacity(), GetParam().capacity);
    EXPECT_EQ(bufferedNow() - before, int64_t(GetParam().capacity));
    EXPECT_EQ(s.available(), GetParam().bytes);
  }
  EXPECT_EQ(bufferedNow(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkedFirstWriteTest,
                         ::testing::Values(FirstWriteCase{100, 65524}, FirstWriteCase{70000, 131060},
                                           FirstWriteCase{1, 65524}, FirstWriteCase{65523, 65524},
                                           FirstWriteCase{65524, 65524}, FirstWriteCase{65525, 131060}));

TEST(ChunkedMemoryStreamTest, WriteReachingCapacityExactlyGrowsFirst) {
  ChunkedMemoryStream s;
  auto a = pattern(100, 2);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  auto b = pattern(65424, 3);  // 100 + 65424 == 65524
  ASSERT_TRUE(s.write(b.data(), b.size()));
  EXPECT_EQ(s.chunkCount(), 2);
}

TEST(ChunkedMemoryStreamTest, ReadingAcrossTheBoundaryRecyclesTheHeadChunk) {
  ChunkedMemoryStream s;
  auto a = pattern(100, 4);
  auto b = pattern(65500, 5);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  ASSERT_TRUE(s.write(b.data(), b.size()));
  ASSERT_EQ(s.chunkCount(), 2);
  ASSERT_EQ(s.capacity(), 2u * 65524u);
  std::vector<uint8_t> out(65600);
  ASSERT_EQ(s.read(out.data(), out.size(), 0), 65600u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 100));
  EXPECT_EQ(s.readOffset(), 76u);
  EXPECT_EQ(s.writeOffset(), 76u);
  EXPECT_EQ(s.chunkCount(), 2);
  EXPECT_TRUE(s.isDrained());
}

TEST(ChunkedMemoryStreamTest, PeekLeavesTheReadEnd) {
  ChunkedMemoryStream s;
  auto a = pattern(70000, 6);
  ASSERT_TRUE(s.write(a.data(), 30000));
  ASSERT_TRUE(s.write(a.data() + 30000, 40000));
  std::vector<uint8_t> out(70000);
  ASSERT_EQ(s.read(out.data(), out.size(), ByteStream::kPeek), 70000u);
  EXPECT_EQ(out, a);
  EXPECT_EQ(s.available(), 70000u);
  ASSERT_EQ(s.read(out.data(), out.size(), 0), 70000u);
  EXPECT_EQ(out, a);
  EXPECT_EQ(s.available(), 0u);
}

TEST(ChunkedMemoryStreamTest, ReadPastTheEndIsACleanShortRead) {
  ChunkedMemoryStream s;
  auto a = pattern(10, 7);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  std::vector<uint8_t> out(64, 0xEE);
  EXPECT_EQ(s.read(out.data(), out.size(), 0), 10u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
  EXPECT_EQ(out[10], 0xEE);  // nothing written past the short read
  EXPECT_EQ(s.read(out.data(), out.size(), 0), 0u);
  EXPECT_EQ(s.read(nullptr, 5, 0), 0u);
  ChunkedMemoryStream empty;
  EXPECT_EQ(empty.read(out.data(), out.size(), 0), 0u);
}

TEST(ChunkedMemoryStreamTest, SkipOfEverythingEmptiesAndFreesTheChunks) {
  int64_t before = bufferedNow();
  ChunkedMemoryStream s;
  auto a = pattern(200000, 8);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  EXPECT_FALSE(s.skip(200001));
  EXPECT_EQ(s.available(), 200000u);
  EXPECT_TRUE(s.skip(200000));
  EXPECT_EQ(s.available(), 0u);
  EXPECT_EQ(s.chunkCount(), 0);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_EQ(bufferedNow(), before);
}

TEST(ChunkedMemoryStreamTest, PartialSkipRecyclesPassedChunks) {
  ChunkedMemoryStream s;
  auto a = pattern(150000, 9);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  int chunks = s.chunkCount();
  ASSERT_TRUE(s.skip(140000));
  EXPECT_EQ(s.chunkCount(), chunks);  // recycled, not freed
  std::vector<uint8_t> out(10000);
  ASSERT_EQ(s.read(out.data(), out.size(), 0), 10000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin() + 140000));
}

TEST(ChunkedMemoryStreamTest, InterfaceAnswersOfAMemoryStream) {
  ChunkedMemoryStream s;
  uint8_t b = 1;
  ASSERT_TRUE(s.write(&b, 1));
  s.seek(0);  // cannot seek: nothing changes
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.position(), 0u);
  EXPECT_EQ(s.available(), 1u);
  s.reset();
  EXPECT_EQ(s.available(), 0u);
  EXPECT_EQ(s.chunkCount(), 0);
}

// Random writes, reads, peeks and skips against a deque; the stream must
// keep the bytes in order across chunk boundaries and reuse its chunks.
TEST(ChunkedMemoryStreamTest, RandomTrafficMatchesADeque) {
  ChunkedMemoryStream s;
  std::deque<uint8_t> ref;
  std::mt19937 rng(2024);
  uint8_t next = 0;
  std::vector<uint8_t> buf;
  for (int step = 0; step < 800; ++step) {
    size_t n = rng() % 40000;
    switch (rng() % 4) {
      case 0:
      case 1: {
        buf.resize(n);
        for (auto& b : buf) b = next++;
        ASSERT_TRUE(s.write(buf.data(), n));
        ref.insert(ref.end(), buf.begin(), buf.end());
        break;
      }
      case 2: {
        bool peek = rng() % 3 == 0;
        buf.assign(n + 1, 0);
        size_t got = s.read(buf.data(), n, peek ? ByteStream::kPeek : 0);
        ASSERT_EQ(got, std::min(n, ref.size()));
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + long(got), ref.begin())) << "step " << step;
        if (!peek) ref.erase(ref.begin(), ref.begin() + long(got));
        break;
      }
      case 3: {
        bool ok = s.skip(n);
        ASSERT_EQ(ok, n <= ref.size());
        if (ok) ref.erase(ref.begin(), ref.begin() + long(n));
        break;
      }
    }
    ASSERT_EQ(s.available(), ref.size());
    ASSERT_EQ(s.isDrained(), ref.empty());
  }
  // Recycling keeps the footprint near the high-water mark of queued bytes.
  EXPECT_LE(s.chunkCount(), 16);
}

TEST(ChunkedMemoryStreamTest, LivesInRuntimeAllocatorThroughTheInterface) {
  ByteStream* s = new ChunkedMemoryStream();
  uint8_t b[3] = {1, 2, 3};
  ASSERT_TRUE(s->write(b, 3));
  delete s;
}

// ---- FileBackedStream ----

class FailingProvider final : public TempFileProvider {
 public:
  int createTempFile() override { return -1; }
};

TEST(FileBackedStreamTest, RoundTripWithPeekSkipAndSeek) {
  DirectoryTempFileProvider provider(::testing::TempDir().c_str());
  FileBackedStream s(&provider);
  ASSERT_TRUE(s.isOpen());
  auto a = pattern(300000, 10);
  ASSERT_TRUE(s.write(a.data(), 100000));
  ASSERT_TRUE(s.write(a.data() + 100000, 200000));
  EXPECT_TRUE(s.write(a.data(), 0));
  EXPECT_EQ(s.length(), 300000u);
  EXPECT_EQ(s.available(), 300000u);
  std::vector<uint8_t> out(1000);
  ASSERT_EQ(s.read(out.data(), out.size(), ByteStream::kPeek), 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));
  EXPECT_EQ(s.position(), 0u);
  ASSERT_TRUE(s.skip(5000));
  EXPECT_EQ(s.position(), 5000u);
  ASSERT_EQ(s.read(out.data(), out.size(), 0), 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin() + 5000));
  s.seek(250000);
  EXPECT_EQ(s.position(), 250000u);
  s.seek(300001);  // beyond the write end: ignored
  EXPECT_EQ(s.position(), 250000u);
  out.assign(60000, 0);
  EXPECT_EQ(s.read(out.data(), out.size(), 0), 50000u);  // short read at the end
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50000, a.begin() + 250000));
  EXPECT_TRUE(s.isDrained());
  EXPECT_TRUE(s.skip(10));  // clamps at the write end
  EXPECT_EQ(s.position(), 300000u);
  s.reset();
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.available(), 0u);
  ASSERT_TRUE(s.write(a.data(), 10));
  ASSERT_EQ(s.read(out.data(), 10, 0), 10u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, a.begin()));
}

TEST(FileBackedStreamTest, WithoutAFileWritesFailAndReadsAreEmpty) {
  FailingProvider provider;
  FileBackedStream s(&provider);
  EXPECT_FALSE(s.isOpen());
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_FALSE(s.write(b, 4));
  EXPECT_EQ(s.available(), 0u);
  EXPECT_EQ(s.read(b, 4, 0), 0u);
}

TEST(FileBackedStreamTest, ByteSourceReportsMissingFile) {
  FailingProvider provider;
  TempFileByteSource src(&provider);
  EXPECT_FALSE(src.open());
  int64_t pos = 0;
  EXPECT_FALSE(src.seek(0, TempFileByteSource::kSeekFromStart, &pos));
  EXPECT_EQ(pos, -1);
  size_t got = 7;
  uint8_t b[2];
  EXPECT_FALSE(src.read(b, 2, &got));
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace qz
