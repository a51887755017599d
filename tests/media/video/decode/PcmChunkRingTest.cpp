// The PCM chunk ring: the reserve chunk, open writes, reads across chunks
// with the time of their first byte, silence gaps (endless and long ones),
// format changes reported in line, flushes that keep the newest format,
// and a producer and a consumer on two threads.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "media/video/decode/CodecWrapper.h"
#include "media/video/decode/PcmChunkRing.h"

namespace qz::media {
namespace {

class FormatSink : public DecodeEventSink {
 public:
  void reportAudioFormat(int32_t timeMs, const PcmFormat& format) override {
    times.push_back(timeMs);
    formats.push_back(format);
  }
  std::vector<int32_t> times;
  std::vector<PcmFormat> formats;
};

PcmFormat format(int32_t rate, uint8_t channels, uint8_t bytes) {
  PcmFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  f.bytesPerSample = bytes;
  return f;
}

/// Writes `length` bytes of value `fill` as one PCM chunk; false when the
/// ring grants no room.
bool writePcm(PcmChunkRing& ring, int32_t timeMs, int32_t length, uint8_t fill) {
  uint8_t* at = nullptr;
  const int32_t room = ring.beginWrite(at);
  if (room < length || !at) {
    if (at) ring.commitPcm(0, 0);
    return false;
  }
  std::memset(at, fill, size_t(length));
  ring.commitPcm(timeMs, length);
  return true;
}

bool writeMarker(PcmChunkRing& ring, int32_t timeMs, const PcmFormat* f) {
  uint8_t* at = nullptr;
  if (ring.beginWrite(at) == 0) return false;
  if (f) {
    ring.commitFormat(timeMs, *f);
  } else {
    ring.commitSilence(timeMs);
  }
  return true;
}

TEST(PcmChunkRingTest, OneChunkIsAlwaysKeptBack) {
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 4096, 10));
  EXPECT_EQ(ring->freeRoom(), 36864);
  EXPECT_EQ(ring->bytesPerSecond(), 176400);

  std::unique_ptr<PcmChunkRing> small(PcmChunkRing::create(nullptr, 64, 3));
  ASSERT_TRUE(writePcm(*small, 0, 64, 1));
  ASSERT_TRUE(writePcm(*small, 1, 64, 2));
  EXPECT_EQ(small->freeRoom(), 0);
  uint8_t* at = reinterpret_cast<uint8_t*>(&at);  // any non-null value
  EXPECT_EQ(small->beginWrite(at), 0);  // exactly one free chunk
  EXPECT_EQ(at, nullptr);
}

TEST(PcmChunkRingTest, AnOpenWriteGrantsNothingMoreAndAnOverlongCommitLeavesItOpen) {
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 100, 4));
  uint8_t* first = nullptr;
  ASSERT_EQ(ring->beginWrite(first), 100);
  uint8_t* second = first + 1;
  EXPECT_EQ(ring->beginWrite(second), 0);
  EXPECT_EQ(second, first + 1);  // left alone
  ring->commitPcm(0, 101);       // ignored
  EXPECT_EQ(ring->beginWrite(second), 0);
  std::memset(first, 7, 100);
  ring->commitPcm(500, 100);
  uint8_t out[100];
  int32_t t = 0;
  EXPECT_EQ(ring->read(out, 100, t), 100);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(out[99], 7);

  // Length 0 only closes the write; the chunk is offered again.
  uint8_t* again = nullptr;
  ASSERT_EQ(ring->beginWrite(again), 100);
  ring->commitPcm(0, 0);
  uint8_t* third = nullptr;
  EXPECT_EQ(ring->beginWrite(third), 100);
  EXPECT_EQ(third, again);
  EXPECT_EQ(ring->read(out, 100, t), 0);
}

TEST(PcmChunkRingTest, AReadAcrossChunksGivesTheTimeOfItsFirstByte) {
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 4096, 10));
  // 176400 bytes a second: 1764 bytes are 10 ms.
  ASSERT_TRUE(writePcm(*ring, 1000, 1764, 1));
  ASSERT_TRUE(writePcm(*ring, 1010, 1764, 2));
  ASSERT_TRUE(writePcm(*ring, 1020, 1764, 3));
  std::vector<uint8_t> out(5000);
  int32_t t = -1;
  EXPECT_EQ(ring->read(out.data(), 882, t), 882);  // half the first chunk
  EXPECT_EQ(t, 1000);
  EXPECT_EQ(ring->read(out.data(), 5000, t), 882 + 1764 + 1764);
  EXPECT_EQ(t, 1005);  // the first byte of this read lies 5 ms into the first chunk
  EXPECT_EQ(out[881], 1);
  EXPECT_EQ(out[882], 2);
  EXPECT_EQ(out[882 + 1764], 3);
  EXPECT_EQ(ring->freeRoom(), 36864);
  EXPECT_EQ(ring->read(out.data(), 5000, t), 0);
}

TEST(PcmChunkRingTest, SilenceWithoutAFollowingChunkNeverEnds) {
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 4096, 10));
  ASSERT_TRUE(writeMarker(*ring, 5000, nullptr));
  std::vector<uint8_t> out(4410, 0xEE);
  int64_t produced = 0;
  int32_t t = 0;
  bool allZero = true;
  while (produced < 176400 * 3) {
    const int32_t n = ring->read(out.data(), 4410, t);
    ASSERT_EQ(n, 4410);
    produced += n;
    for (int32_t i = 0; i < n; ++i) allZero = allZero && out[size_t(i)] == 0;
    // The time after what was produced so far: 25 ms per read.
    EXPECT_EQ(t, 5000 + int32_t(produced * 1000 / 176400));
  }
  EXPECT_TRUE(allZero);
  EXPECT_EQ(t, 8000);
}

TEST(PcmChunkRingTest, SilenceLastsUntilTheNextChunksTimeEvenForLongGaps) {
  for (int32_t gapMs : {100, 30000}) {
    std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 4096, 10));
    ASSERT_TRUE(writeMarker(*ring, 1000, nullptr));
    ASSERT_TRUE(writePcm(*ring, 1000 + gapMs, 400, 9));
    std::vector<uint8_t> out(44100);
    int64_t zeros = 0;
    int32_t t = 0;
    for (;;) {
      const int32_t n = ring->read(out.data(), int32_t(out.size()), t);
      ASSERT_GT(n, 0);
      int32_t i = 0;
      while (i < n && out[size_t(i)] == 0) ++i;
      zeros += i;
      if (i < n) {
        EXPECT_EQ(n - i, 400);
        break;
      }
      ASSERT_LT(zeros, int64_t(176400) * 40) << "the gap did not end";
    }
    EXPECT_EQ(zeros, int64_t(176400) * gapMs / 1000) << gapMs;
  }
}

TEST(PcmChunkRingTest, FormatChangesAreReportedInLineAndSetTheByteRate) {
  FormatSink sink;
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(&sink, 4096, 10));
  const PcmFormat mono = format(22050, 1, 2);
  ASSERT_TRUE(writePcm(*ring, 0, 100, 1));
  ASSERT_TRUE(writeMarker(*ring, 700, &mono));
  ASSERT_TRUE(writePcm(*ring, 700, 441 * 2, 2));
  std::vector<uint8_t> out(2000);
  int32_t t = 0;
  // The first read takes the old PCM and passes the change on its way.
  EXPECT_EQ(ring->read(out.data(), 2000, t), 100);
  EXPECT_EQ(sink.times, std::vector<int32_t>{700});
  EXPECT_EQ(sink.formats[0], mono);
  EXPECT_EQ(ring->bytesPerSecond(), 44100);
  EXPECT_EQ(ring->read(out.data(), 441, t), 441);
  EXPECT_EQ(ring->read(out.data(), 441, t), 441);
  EXPECT_EQ(t, 710);  // 441 bytes of 22050 Hz mono 16-bit are 10 ms
}

TEST(PcmChunkRingTest, AFlushKeepsOnlyTheNewestFormat) {
  FormatSink sink;
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(&sink, 4096, 10));
  const PcmFormat a = format(11025, 1, 2);
  const PcmFormat b = format(44100, 2, 2);
  ASSERT_TRUE(writeMarker(*ring, 0, &a));
  ASSERT_TRUE(writePcm(*ring, 0, 100, 1));
  ASSERT_TRUE(writeMarker(*ring, 50, &b));
  ASSERT_TRUE(writePcm(*ring, 50, 100, 2));
  ASSERT_TRUE(writeMarker(*ring, 90, nullptr));
  uint8_t* open = nullptr;
  ASSERT_GT(ring->beginWrite(open), 0);  // a write left open is dropped too
  ring->flush();
  EXPECT_EQ(ring->freeRoom(), 36864 - 4096);  // the kept format chunk
  ASSERT_TRUE(writePcm(*ring, 2000, 300, 3));
  std::vector<uint8_t> out(1000);
  int32_t t = 0;
  EXPECT_EQ(ring->read(out.data(), 1000, t), 0);
  ASSERT_EQ(sink.formats.size(), 1u);
  EXPECT_EQ(sink.formats[0], b);
  EXPECT_EQ(ring->read(out.data(), 1000, t), 300);
  EXPECT_EQ(t, 2000);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(ring->freeRoom(), 36864);
}

TEST(PcmChunkRingTest, AProducerAndAConsumerOnTwoThreadsKeepEveryByteInOrder) {
  std::unique_ptr<PcmChunkRing> ring(PcmChunkRing::create(nullptr, 512, 6));
  constexpr int64_t kBytes = 2000000;
  std::thread producer([&] {
    int64_t written = 0;
    while (written < kBytes) {
      uint8_t* at = nullptr;
      const int32_t room = ring->beginWrite(at);
      if (room == 0) {
        std::this_thread::yield();
        continue;
      }
      const int32_t n = int32_t(std::min<int64_t>(room - int32_t(written % 7), kBytes - written));
      for (int32_t i = 0; i < n; ++i) at[i] = uint8_t((written + i) * 31 >> 3);
      ring->commitPcm(int32_t(written / 1000), n);
      written += n;
    }
  });
  std::vector<uint8_t> out(777);
  int64_t read = 0;
  bool inOrder = true;
  while (read < kBytes) {
    int32_t t = 0;
    const int32_t n = ring->read(out.data(), int32_t(out.size()), t);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    for (int32_t i = 0; i < n; ++i) inOrder = inOrder && out[size_t(i)] == uint8_t((read + i) * 31 >> 3);
    read += n;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(read, kBytes);
}

}  // namespace
}  // namespace qz::media
