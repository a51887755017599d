#include "image/jpegxr/JxrStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace qz {
namespace {

std::vector<uint8_t> written(const JxrStream& s) { return {s.bytes(), s.bytes() + s.size()}; }

struct VlwCase {
  uint64_t value;
  std::vector<uint8_t> bytes;
};

class JxrVlw : public ::testing::TestWithParam<VlwCase> {};

TEST_P(JxrVlw, WritesEscapedForm) {
  JxrBitWriter w;
  w.putVlw(GetParam().value);
  w.flushAligned();
  EXPECT_EQ(written(w), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Values, JxrVlw,
                         ::testing::Values(VlwCase{0, {0xFE}}, VlwCase{1, {0x00, 0x01}}, VlwCase{64255, {0xFA, 0xFF}},
                                           VlwCase{64256, {0xFB, 0x00, 0x00, 0xFB, 0x00}},
                                           VlwCase{0xFFFFFFFFull, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           VlwCase{1ull << 32, {0xFC, 0, 0, 0, 1, 0, 0, 0, 0}}));

TEST(JxrBitWriter, BitsGoMostSignificantFirst) {
  JxrBitWriter w;
  w.putBit(1), w.putBit(1), w.putBit(1);
  w.flushAligned();
  EXPECT_EQ(written(w), (std::vector<uint8_t>{0xE0}));
  EXPECT_EQ(w.byteCount(), 1u);

  JxrBitWriter v;
  v.putBits(0b101, 3);
  v.putByte(0xFF);  // unaligned: bit by bit
  v.putBits(0x3, 2);
  v.put16(0x1234);
  v.markByteFull();
  v.putByte(0xAB);  // stores the padded byte first, then aligned
  v.flushAligned();
  // 101 11111 | 111 11 000 | 10010 001 | 10100 000 (padded) | 0xAB
  EXPECT_EQ(written(v), (std::vector<uint8_t>{0xBF, 0xF8, 0x91, 0xA0, 0xAB}));
  v.reset();
  EXPECT_EQ(v.byteCount(), 0u);
  EXPECT_EQ(v.pendingBitCount(), 0);
}

TEST(JxrBitWriter, Put32AndAlignedBytes) {
  JxrBitWriter w;
  w.put32(0xDEADBEEF);
  w.flushAligned();
  EXPECT_EQ(written(w), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(w.byteCount(), 4u);
}

TEST(JxrBitWriter, RefusedByteIsReportedNotCounted) {
  const uint8_t source[2] = {1, 2};
  JxrBitWriter w;
  w.openRead(source, 2);  // a read-only stream takes no bytes
  EXPECT_FALSE(w.writeFailed());
  w.putByte(0x5A);
  w.flushAligned();
  EXPECT_TRUE(w.writeFailed());
  EXPECT_EQ(w.byteCount(), 0u);
  EXPECT_EQ(w.size(), 2);
}

TEST(JxrStream, SeekRules) {
  const uint8_t data[8] = {};
  JxrStream r(data, 8);
  EXPECT_EQ(r.seek(10, 0), 7);  // read-only: stops at the last byte
  EXPECT_EQ(r.seek(-5, 0), 0);
  EXPECT_EQ(r.seek(3, 2), 5);

  JxrStream w;
  std::vector<uint8_t> ten(10, 7);
  ASSERT_EQ(w.write(ten.data(), 10), 10);
  EXPECT_EQ(w.seek(3, 2), 7);
  EXPECT_EQ(w.seek(100, 0), 100);
  EXPECT_EQ(w.size(), 101);
  EXPECT_EQ(w.bytes()[100], 0);
  EXPECT_EQ(w.seek(-20, 1), 80);
}

TEST(JxrStream, ReadStopsAtSize) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  JxrStream r(data, 5);
  uint8_t out[8] = {};
  EXPECT_EQ(r.read(out, 0), 0);
  EXPECT_EQ(r.read(out, 3), 3);
  EXPECT_EQ(r.read(out, 8), 2);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(r.read(out, 1), 0);
  EXPECT_EQ(r.write(out, 1), 0) << "read-only streams refuse writes";
}

TEST(JxrStream, GrowsByDoubling) {
  JxrStream s;
  std::vector<uint8_t> block(65536, 1);
  EXPECT_EQ(s.write(block.data(), 0), 0);
  ASSERT_EQ(s.write(block.data(), 65536), 65536);
  EXPECT_EQ(s.capacity(), 131072);
  EXPECT_EQ(s.size(), 65536);
  ASSERT_EQ(s.write(block.data(), 65536), 65536);
  EXPECT_EQ(s.capacity(), 262144);
  // Overwriting inside the stream keeps its size.
  s.seek(4, 0);
  const uint8_t two[2] = {9, 9};
  s.write(two, 2);
  EXPECT_EQ(s.size(), 131072);
  EXPECT_EQ(s.bytes()[5], 9);
}

TEST(JxrBitReader, ReadsBitsAndMarksOverrun) {
  const uint8_t data[2] = {0xA5, 0x3C};
  JxrBitReader r(data, 2);
  EXPECT_EQ(r.readBits(3), 0b101u);
  EXPECT_EQ(r.readBits(9), 0b001010011u);
  EXPECT_FALSE(r.overran());
  EXPECT_EQ(r.readBits(4), 0b1100u);
  EXPECT_FALSE(r.overran());
  // Past the end: ones, and the reader remembers it ran out.
  EXPECT_EQ(r.readBits(5), 0b11111u);
  EXPECT_TRUE(r.overran());
}

TEST(JxrBitReader, WideReadsAgreeWithSingleBits) {
  // Reads of every width 0-32 at every bit offset, on to past the end.
  std::mt19937 rng(17);
  std::vector<uint8_t> data(64);
  for (auto& b : data) b = uint8_t(rng());
  JxrBitReader wide(data.data(), int32_t(data.size())), single(data.data(), int32_t(data.size()));
  for (int i = 0; i < 60; ++i) {
    const int n = i < 33 ? i : int(rng() % 33);
    uint32_t expected = 0;
    for (int k = 0; k < n; ++k) expected = expected << 1 | single.readBit();
    ASSERT_EQ(wide.readBits(n), expected) << "read " << i << " of " << n << " bits";
    ASSERT_EQ(wide.bitsLeft(), single.bitsLeft());
    ASSERT_EQ(wide.overran(), single.overran());
  }
  EXPECT_TRUE(wide.overran());
  EXPECT_EQ(wide.readBits(32), 0xFFFFFFFFu);
}

TEST(JxrBitReader, EveryWidthAtEveryOffsetNearTheEnd) {
  // Reads and peeks that start anywhere in a short buffer, so that every
  // one of them runs up to, across or past the last bytes, agree with bit by
  // bit reads: value, bits left, position and the overrun mark.
  std::mt19937 rng(19);
  std::vector<uint8_t> data(11);
  for (auto& b : data) b = uint8_t(rng());
  for (int skip = 0; skip <= 8 * int(data.size()); ++skip) {
    for (int n = 0; n <= 32; ++n) {
      JxrBitReader wide(data.data(), int32_t(data.size())), single(data.data(), int32_t(data.size()));
      for (int k = 0; k < skip; ++k) {
        wide.readBit();
        single.readBit();
      }
      const uint32_t peeked = n <= 24 ? wide.peekBits(n) : 0;
      uint32_t expected = 0;
      for (int k = 0; k < n; ++k) expected = expected << 1 | single.readBit();
      ASSERT_EQ(wide.readBits(n), expected) << n << " bits after " << skip;
      if (n <= 24) {
        ASSERT_EQ(peeked, expected) << "peek of " << n << " bits after " << skip;
      }
      ASSERT_EQ(wide.bitsLeft(), single.bitsLeft()) << n << " bits after " << skip;
      ASSERT_EQ(wide.position(), single.position()) << n << " bits after " << skip;
      ASSERT_EQ(wide.overran(), single.overran()) << n << " bits after " << skip;
      ASSERT_EQ(wide.readBits(8), single.readBits(8)) << "the read after " << n << " bits after " << skip;
    }
  }
}

TEST(JxrBitReader, PeekShowsTheNextReadAndConsumesNothing) {
  std::mt19937 rng(18);
  std::vector<uint8_t> data(24);
  for (auto& b : data) b = uint8_t(rng());
  JxrBitReader r(data.data(), int32_t(data.size()));
  for (int i = 0; i < 40; ++i) {
    const int n = int(rng() % 25);
    const uint32_t left = r.bitsLeft();
    const int32_t position = r.position();
    const bool overran = r.overran();
    const uint32_t peeked = r.peekBits(n), again = r.peekBits(24);
    EXPECT_EQ(r.bitsLeft(), left);
    EXPECT_EQ(r.position(), position);
    EXPECT_EQ(r.overran(), overran);
    EXPECT_EQ(again >> (24 - n), peeked) << "the shorter peek is the longer one's start";
    ASSERT_EQ(r.readBits(n), peeked) << "read " << i << " of " << n << " bits";
  }
  EXPECT_TRUE(r.overran());
  EXPECT_EQ(r.peekBits(24), 0xFFFFFFu) << "past the end: ones, as read";
}

TEST(JxrBitReader, ResetAndRewindGoOnFromTheFirstUnconsumedByte) {
  // The reader fetches bytes ahead of what it has consumed; after any
  // number of consumed bits a reset or a rewind must give those bytes back,
  // and count a partly consumed one as consumed.
  std::mt19937 rng(23);
  std::vector<uint8_t> data(40);
  for (auto& b : data) b = uint8_t(rng());
  const int32_t size = int32_t(data.size());
  for (int consumed = 0; consumed <= 8 * size + 20; ++consumed) {
    for (bool rewind : {false, true}) {
      JxrBitReader r(data.data(), size);
      for (int left = consumed; left > 0; left -= 7) r.readBits(left < 7 ? left : 7);
      const int32_t next = std::min((consumed + 7) / 8, size);
      ASSERT_EQ(r.position(), next) << consumed << " bits";
      ASSERT_EQ(r.bitsLeft(), uint32_t(-consumed & 7)) << consumed << " bits";
      ASSERT_EQ(r.overran(), consumed > 8 * size) << consumed << " bits";
      if (rewind) {
        r.rewindToByte();
        ASSERT_EQ(r.base(), uint32_t(next)) << consumed << " bits";
      } else {
        r.reset();
      }
      ASSERT_EQ(r.overran(), consumed > 8 * size) << "a reset keeps the mark, " << consumed << " bits";
      ASSERT_EQ(r.readBits(8), next < size ? data[size_t(next)] : 0xFFu) << consumed << " bits";
    }
  }
}

TEST(JxrBitReader, LongReadsPastTheEndStayOnes) {
  // A cut file can leave a decoder reading ones for a long time: the reader
  // neither reads outside its data nor loses the mark or its place.
  const uint8_t data[3] = {0x12, 0x34, 0x56};
  JxrBitReader r(data, 3);
  EXPECT_EQ(r.readBits(20), 0x12345u);
  EXPECT_FALSE(r.overran());
  EXPECT_EQ(r.readBits(5), 0b01101u);
  EXPECT_TRUE(r.overran());
  for (int i = 0; i < 200000; ++i) ASSERT_EQ(r.readBits(32 - i % 7), 0xFFFFFFFFu >> (i % 7)) << i;
  EXPECT_TRUE(r.overran());
  EXPECT_EQ(r.position(), 3);
  r.rewindToByte();
  EXPECT_EQ(r.base(), 3u);
  EXPECT_TRUE(r.overran());
  EXPECT_EQ(r.readBits(32), 0xFFFFFFFFu);
}

TEST(JxrBitReader, AlignAndRewind) {
  const uint8_t data[6] = {0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x02};
  JxrBitReader r(data, 6);
  EXPECT_EQ(r.readBits(3), 0b111u);
  r.alignToByte();
  EXPECT_EQ(r.bitsLeft(), 0u);
  EXPECT_EQ(r.readBits(8), 0x0Fu);
  // A whole loaded byte not consumed yet goes back to the stream.
  EXPECT_EQ(r.readBits(8), 0xAAu);
  r.readBit();  // loads 0x55, consumes one bit
  r.rewindToByte();
  EXPECT_EQ(r.base(), 4u) << "the partly read byte counts as consumed";
  EXPECT_EQ(r.seekFromBase(1), 5);
  EXPECT_EQ(r.readBits(8), 0x02u);

  JxrBitReader q(data, 6);
  q.readBits(8);
  q.alignToByte();
  EXPECT_EQ(q.bitsLeft(), 0u);
  q.rewindToByte();
  EXPECT_EQ(q.base(), 1u);
}

}  // namespace
}  // namespace qz
