// The temporary-file byte source: the memory source's contract on a file,
// and a writer and a reader sharing it through acquire and release.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/ByteSource.h"
#include "memory/base/FileBackedStream.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

class TempFileByteSourceTest : public test::TestHeapFixture {
 protected:
  VideoFixtures fx;
};

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t((i * 131 + seed * 7) >> 3);
  return v;
}

TEST_F(TempFileByteSourceTest, ReadsWritesSeeksAndMeasuresLikeAFile) {
  DirectoryTempFileProvider provider(fx.path("").c_str());
  TempFileByteSource s(&provider);
  int64_t p = 0, size = 0;
  uint32_t got = 0;
  uint8_t b[16];
  // Closed: nothing to tell, read or measure.
  EXPECT_FALSE(s.isOpen());
  EXPECT_FALSE(s.seek(0, SeekMode::kSet, &p));
  EXPECT_EQ(p, -1);
  EXPECT_FALSE(s.tell(&p));
  EXPECT_FALSE(s.read(b, 4, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(s.write(b, 4));
  ASSERT_TRUE(s.open());
  // The file has no name: nothing is left in the folder.
  EXPECT_EQ(fx.output("ls -A " + fx.path("") + " | grep -v std | wc -l"), "0\n");

  const std::vector<uint8_t> data = pattern(100, 1);
  ASSERT_TRUE(s.write(data.data(), 100));
  ASSERT_TRUE(s.size(&size));
  EXPECT_EQ(size, 100);
  ASSERT_TRUE(s.seek(-10, SeekMode::kEnd, &p));
  EXPECT_EQ(p, 90);
  ASSERT_TRUE(s.read(b, 16, &got));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::memcmp(b, data.data() + 90, 10), 0);
  ASSERT_TRUE(s.seek(-30, SeekMode::kCurrent, &p));
  EXPECT_EQ(p, 70);
  ASSERT_TRUE(s.seek(5, SeekMode(7), &p));  // any other mode keeps the position
  EXPECT_EQ(p, 70);
  ASSERT_TRUE(s.tell(&p));
  EXPECT_EQ(p, 70);
  EXPECT_FALSE(s.seek(-1, SeekMode::kSet, &p));
  ASSERT_TRUE(s.reopen());
  ASSERT_TRUE(s.size(&size));
  EXPECT_EQ(size, 0);
}

// The download writes at the end while the reader goes on where it was.
TEST_F(TempFileByteSourceTest, AWriterAndAReaderKeepTheirOwnPositions) {
  DirectoryTempFileProvider provider(fx.path("").c_str());
  TempFileByteSource s(&provider);
  ASSERT_TRUE(s.open());
  s.acquire(true);
  int64_t p;
  ASSERT_TRUE(s.seek(0, SeekMode::kSet, &p));
  s.release(true);
  constexpr int kBlocks = 200;
  constexpr size_t kBlock = 777;
  const std::vector<uint8_t> all = pattern(kBlocks * kBlock, 3);
  std::mutex mutex;
  std::condition_variable cv;
  int64_t written = 0;
  std::thread writer([&] {
    for (int i = 0; i < kBlocks; i++) {
      s.acquire(false);
      int64_t at;
      (void)s.seek(0, SeekMode::kEnd, &at);
      EXPECT_TRUE(s.write(all.data() + i * kBlock, kBlock));
      s.release(false);
      std::lock_guard<std::mutex> g(mutex);
      written += kBlock;
      cv.notify_one();
    }
  });
  std::vector<uint8_t> read;
  while (read.size() < all.size()) {
    {
      std::unique_lock<std::mutex> g(mutex);
      ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return written > int64_t(read.size()); }));
    }
    uint8_t b[500];
    uint32_t got = 0;
    s.acquire(true);
    ASSERT_TRUE(s.read(b, sizeof b, &got));
    s.release(true);
    read.insert(read.end(), b, b + got);
  }
  writer.join();
  EXPECT_EQ(read, all);
}

}  // namespace
}  // namespace qz::media
