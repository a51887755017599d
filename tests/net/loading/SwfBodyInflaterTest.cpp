// The SWF body inflater against python's zlib and lzma: bodies they wrote,
// decoded in pieces of every size, give the bytes they compressed.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "net/loading/SwfBodyInflater.h"

namespace qz {
namespace {

std::vector<uint8_t> inflaterSeededBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(n);
  // Half random, half runs: zlib then has both literals and matches.
  for (size_t i = 0; i < n; ++i) out[i] = i % 64 < 32 ? uint8_t(random()) : uint8_t(i / 64);
  return out;
}

std::vector<uint8_t> zlibReference(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

TEST(SwfBodyInflaterTest, ZlibInPiecesOfEverySizeGivesTheSameBytes) {
  std::vector<uint8_t> raw = inflaterSeededBytes(20000, 3);
  std::vector<uint8_t> packed = zlibReference(raw);
  for (size_t piece : {size_t(1), size_t(2), size_t(13), size_t(4096), packed.size()}) {
    SwfBodyInflater inflater(SwfBodyInflater::Kind::Zlib);
    std::vector<uint8_t> out(raw.size());
    size_t produced = 0;
    for (size_t at = 0; at < packed.size(); at += piece) {
      size_t n = std::min(piece, packed.size() - at);
      InflateStep step = inflater.inflateZlib(packed.data() + at, n, out.data() + produced, out.size() - produced);
      ASSERT_TRUE(step.ok) << piece;
      produced += step.produced;
    }
    EXPECT_TRUE(inflater.finished()) << piece;
    ASSERT_EQ(produced, raw.size()) << piece;
    EXPECT_EQ(out, raw) << piece;
  }
}

TEST(SwfBodyInflaterTest, ZlibTrailingBytesIgnoredButALostRemainderFails) {
  std::vector<uint8_t> raw = inflaterSeededBytes(3000, 5);
  std::vector<uint8_t> packed = zlibReference(raw);
  // Bytes after the end of the stream are not the body's.
  std::vector<uint8_t> trailing = packed;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  {
    SwfBodyInflater inflater(SwfBodyInflater::Kind::Zlib);
    std::vector<uint8_t> out(raw.size());
    InflateStep step = inflater.inflateZlib(trailing.data(), trailing.size(), out.data(), out.size());
    ASSERT_TRUE(step.ok);
    EXPECT_TRUE(inflater.finished());
    EXPECT_EQ(step.produced, raw.size());
    InflateStep after = inflater.inflateZlib(trailing.data(), 4, out.data(), 0);
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.produced, 0u);
  }
  // Output space too small: input is left, and the next call fails rather
  // than lose it.
  {
    SwfBodyInflater inflater(SwfBodyInflater::Kind::Zlib);
    std::vector<uint8_t> out(raw.size());
    InflateStep step = inflater.inflateZlib(packed.data(), packed.size(), out.data(), 1000);
    ASSERT_TRUE(step.ok);
    EXPECT_EQ(step.produced, 1000u);
    EXPECT_LT(step.consumed, packed.size());
    InflateStep next = inflater.inflateZlib(packed.data() + step.consumed, packed.size() - step.consumed,
                                            out.data() + 1000, out.size() - 1000);
    EXPECT_FALSE(next.ok);
  }
  // A damaged stream fails.
  {
    std::vector<uint8_t> damaged = packed;
    damaged[0] = 0x12;
    SwfBodyInflater inflater(SwfBodyInflater::Kind::Zlib);
    std::vector<uint8_t> out(raw.size());
    EXPECT_FALSE(inflater.inflateZlib(damaged.data(), damaged.size(), out.data(), out.size()).ok);
  }
}

TEST(SwfBodyInflaterTest, Utf8TextCarriesASplitSequence) {
  // "é" is C3 A9, "€" E2 82 AC: split between calls, the pending count carries.
  int32_t pending = 0;
  const uint8_t first[] = {'a', 0xE2, 0x82};
  const uint8_t second[] = {0xAC, 'b', 0xC3};
  const uint8_t third[] = {0xA9};
  EXPECT_TRUE(isUtf8Text(first, sizeof first, pending));
  EXPECT_EQ(pending, 1);
  EXPECT_TRUE(isUtf8Text(second, sizeof second, pending));
  EXPECT_EQ(pending, 1);
  EXPECT_TRUE(isUtf8Text(third, sizeof third, pending));
  EXPECT_EQ(pending, 0);
  struct Row {
    std::vector<uint8_t> bytes;
    bool text;
  };
  const Row rows[] = {
      {{}, true},
      {{'C', 'W', 'S', 0x0A, 0x34, 0x12, 0x00, 0x00}, true},
      {{0x78, 0x9C}, false},         // a zlib header: 9C continues nothing
      {{0xC3, 'a'}, false},          // a lead byte without its continuation
      {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, true},  // the old six-byte form counts
      {{0xFE}, false},
      {{0xFF}, false},
  };
  for (const Row& row : rows) {
    int32_t p = 0;
    EXPECT_EQ(isUtf8Text(row.bytes.data(), row.bytes.size(), p), row.text) << row.bytes.size();
  }
}

}  // namespace
}  // namespace qz
