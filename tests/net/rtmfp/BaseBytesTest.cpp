// The byte layer of the peer-to-peer library: byte buffers, bit vectors,
// variable-length integers with their option records, and the packet
// checksum, checked against the byte tables of their format and (the
// checksum) against an independent sum computed by Python.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {

// Copies the contents so that EXPECT_EQ compares length and bytes together and prints both sides.
// The braces pick the iterator-pair constructor, since pointers do not convert to uint8_t.
std::vector<uint8_t> bytesOf(const ByteBuffer& b) { return {b.data(), b.data() + b.length()}; }

// The bytes hold seven bits of the value each, highest group first, with the top bit set on all
// but the last. 128 is the groups 1 and 0, so 81 00.
struct VluRow {
  uint64_t value;
  std::vector<uint8_t> bytes;
};

class VluTableTest : public testing::TestWithParam<VluRow> {};

TEST_P(VluTableTest, EncodesAndDecodesTheTable) {
  const VluRow& row = GetParam();
  uint8_t out[kVluMaxBytes] = {};
  int n = encodeVlu(row.value, out);
  // A null target makes encodeVlu return the size without writing, and that size must match the
  // real encoding.
  EXPECT_EQ(n, encodeVlu(row.value, nullptr));
  ASSERT_EQ(static_cast<size_t>(n), row.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), row.bytes);
  uint64_t back = 0;
  EXPECT_EQ(decodeVlu(row.bytes.data(), &back, row.bytes.data() + row.bytes.size()), row.bytes.size());
  EXPECT_EQ(back, row.value);
  // One byte short of the end fails without touching the result.
  uint64_t untouched = 77;
  // The end is exclusive and a result of 0 means failure. For the one-byte rows this range is
  // empty; for the longer ones it stops at a byte that promises another.
  EXPECT_EQ(readVlu(row.bytes.data(), &untouched, row.bytes.data() + row.bytes.size() - 1), 0u);
  EXPECT_EQ(untouched, 77u);
}

// The values sit on both sides of each step in size, such as 127 and 128 or 16383 and 16384. 64
// bits are nine groups of seven and one bit more, so UINT64_MAX takes ten bytes and its first
// carries a single value bit, 0x81.
INSTANTIATE_TEST_SUITE_P(
    Rows, VluTableTest,
    testing::Values(VluRow{0, {0x00}}, VluRow{1, {0x01}}, VluRow{127, {0x7f}}, VluRow{128, {0x81, 0x00}},
                    VluRow{16383, {0xff, 0x7f}}, VluRow{16384, {0x81, 0x80, 0x00}},
                    VluRow{0x1fffff, {0xff, 0xff, 0x7f}}, VluRow{0x200000, {0x81, 0x80, 0x80, 0x00}},
                    VluRow{UINT64_MAX, {0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
                    VluRow{uint64_t{1} << 63, {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}}));

TEST(VluTest, DecodingRefusesShortInputAndSaturatesLongInput) {
  const uint8_t lone[] = {0x81};
  // The top bit of 0x81 announces another byte and none follows. The result pointer may be null
  // when just the size matters.
  EXPECT_EQ(decodeVlu(lone, nullptr, lone + 1), 0u);
  EXPECT_EQ(decodeVlu(nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(decodeVlu(lone, nullptr, lone), 0u);
  // Eleven bytes: more than 64 bits of value saturate.
  std::vector<uint8_t> eleven(10, 0xff);
  eleven.push_back(0x7f);
  uint64_t v = 0;
  // Eleven groups are 77 bits. The value is clamped, yet all eleven bytes count as consumed, so a
  // reader moves on to the right place.
  EXPECT_EQ(decodeVlu(eleven.data(), &v, eleven.data() + eleven.size()), 11u);
  EXPECT_EQ(v, UINT64_MAX);
  // A huge run of continuation bytes within the end still fails cleanly.
  std::vector<uint8_t> endless(4096, 0x80);
  EXPECT_EQ(decodeVlu(endless.data(), &v, endless.data() + endless.size()), 0u);
}

TEST(VluTest, LengthsMustFitTheBytesThatFollow) {
  const uint8_t two[] = {0x03, 0xaa, 0xbb};
  uint32_t length = 99;
  // The first byte announces three bytes and two follow, so nothing is consumed and length keeps
  // its 99.
  EXPECT_EQ(readVluLength(two, &length, two + sizeof two), 0u);
  EXPECT_EQ(length, 99u);
  const uint8_t three[] = {0x03, 0xaa, 0xbb, 0xcc};
  // The result is the size of the length field alone, not of the three bytes it describes.
  EXPECT_EQ(readVluLength(three, &length, three + sizeof three), 1u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(readVluLength(three, &length, nullptr), 0u);
  // Here the end lies before the start. The remaining size must not be computed as an unsigned
  // difference, which would look huge and let the length pass.
  EXPECT_EQ(readVluLength(three + 2, &length, three), 0u);
  // A length far past 32 bits is refused, not truncated.
  const uint8_t huge[] = {0x90, 0x80, 0x80, 0x80, 0x80, 0x00};
  // 0x90 holds 16, and five more groups shift it by 35 bits, which gives 2^39. Its low 32 bits are
  // zero, so a truncated length would have fitted the empty rest and been accepted.
  EXPECT_EQ(readVluLength(huge, &length, huge + sizeof huge), 0u);
}

TEST(VluTest, OptionsCarryTheirLengthAndTypeAndUndoAFailedAppend) {
  ByteBuffer out;
  const uint8_t value[] = {0xde, 0xad};
  // The leading length counts the type as well as the value: one byte of type and two of value
  // give 03.
  ASSERT_TRUE(appendVluOption(1, value, 2, &out));
  EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0x03, 0x01, 0xde, 0xad}));
  // 300 is 2 * 128 + 44, so the groups are 2 and 44, written 82 2c.
  ASSERT_TRUE(appendVlu(300, &out));
  EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0x03, 0x01, 0xde, 0xad, 0x82, 0x2c}));
  // A limited buffer that cannot take the value keeps what it had.
  uint8_t room[5] = {};
  // The buffer is told a length of 0 and not the size of room. The record needs 1 + 2 + 2 = 5
  // bytes, as type 200 takes two, and is refused although the array could hold it.
  ByteBuffer limited(room, 0, ByteBuffer::kSetUpWrap | ByteBuffer::kSetUpLimited);
  EXPECT_FALSE(appendVluOption(200, value, 2, &limited));
  EXPECT_EQ(limited.length(), 0u);
}

TEST(ChecksumTest, TableOfTheFormat) {
  const uint8_t one[] = {0x01};
  const uint8_t lowWord[] = {0x00, 0x01};
  const uint8_t highWord[] = {0x01, 0x00};
  EXPECT_EQ(packetChecksum(nullptr, 0), 0xffff);
  // A lone byte is added unshifted, so {01} sums to 1 just like {00 01}, and the complement is
  // 0xfffe. In {01 00} the word is 0x0100, hence 0xfeff.
  EXPECT_EQ(packetChecksum(one, 1), 0xfffe);
  EXPECT_EQ(packetChecksum(lowWord, 2), 0xfffe);
  EXPECT_EQ(packetChecksum(highWord, 2), 0xfeff);
}

// The checksum of seeded random packets against a few lines of Python that
// sum the same words (the odd trailing byte unshifted).
TEST(ChecksumTest, AgreesWithPythonOnRandomPackets) {
  std::mt19937 rng(20270102);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> p(rng() % 1500);
    // The first eight packets get the lengths 0 to 7, so the empty packet and short odd and even
    // ones are sure to occur.
    if (i < 8) p.resize(static_cast<size_t>(i));
    // In every third packet the high half of each byte is set, which drives the sum of a long
    // packet far past 16 bits and exercises the folding of carries.
    for (uint8_t& b : p) b = static_cast<uint8_t>(rng() | (i % 3 == 0 ? 0xf0 : 0));
    packets.push_back(p);
  }
  std::string input;
  for (const auto& p : packets) {
    static const char* digits = "0123456789abcdef";
    for (uint8_t b : p) {
      input += digits[b >> 4];
      input += digits[b & 15];
    }
    // An empty packet still gets its own line, and the script prints 65535 for it. Results and
    // packets therefore stay in step.
    input += '\n';
  }
  // This is an array and not a pointer to a literal, because mkdtemp writes the chosen name over
  // the X characters.
  char dir[] = "/tmp/qz_rtmfp_sumXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/packets.txt";
  std::string script = std::string(dir) + "/sum.py";
  {
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The second fold matters when the first one carries: 0x1ffff folds to 0x10000, then to
    // 0x10001, whose low 16 bits are 1, and the script prints 0xfffe in decimal.
    std::fputs(
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    s = sum((b[i] << 8) | b[i + 1] for i in range(0, len(b) - 1, 2))\n"
        "    if len(b) % 2: s += b[-1]\n"
        "    s = (s & 0xffff) + (s >> 16)\n"
        "    s = s + (s >> 16)\n"
        "    print(~s & 0xffff)\n",
        f);
    std::fclose(f);
  }
  std::string command = "python3 " + script + " " + in;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<unsigned> expected;
  unsigned value = 0;
  while (std::fscanf(pipe, "%u", &value) == 1) expected.push_back(value);
  // pclose waits for Python to end and returns its status, so a script that failed shows up here,
  // and the files are removed after their last use.
  EXPECT_EQ(pclose(pipe), 0);
  std::remove(in.c_str());
  std::remove(script.c_str());
  rmdir(dir);
  ASSERT_EQ(expected.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packetChecksum(packets[i].data(), packets[i].size()), expected[i]) << "packet " << i;
  }
}

TEST(ByteBufferTest, HexTextInAndOut) {
  ByteBuffer b;
  ASSERT_TRUE(b.appendHexText("0aFf"));
  EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{0x0a, 0xff}));
  // Refusal is all or nothing: an odd digit count fails, and so does "00zz", whose first pair is
  // valid. The length stays 2 throughout.
  EXPECT_FALSE(b.appendHexText("abc"));
  EXPECT_FALSE(b.appendHexText("zz"));
  EXPECT_FALSE(b.appendHexText("00zz"));
  EXPECT_EQ(b.length(), 2u);
  EXPECT_TRUE(b.appendHexText(nullptr));
  ByteBuffer hex;
  const uint8_t bytes[] = {0x00, 0xab};
  ASSERT_TRUE(hex.appendAsHex(bytes, 2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.data()), hex.length()), "00ab");
  // Null bytes with a count stand for zeros, so one byte adds "00". A null buffer, in contrast, is
  // refused below.
  ASSERT_TRUE(hex.appendAsHex(nullptr, 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.data()), hex.length()), "00ab00");
  EXPECT_FALSE(hex.appendBufferAsHex(nullptr));
  // The six characters "00ab00" are appended as the hex of their own codes, 30 30 61 62 30 30. The
  // source length must be fixed before the buffer grows.
  ASSERT_TRUE(hex.appendBufferAsHex(&hex));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.data()), hex.length()), "00ab00303061623030");
}

TEST(ByteBufferTest, HashAndComparison) {
  const uint8_t high[] = {0x80};
  const uint8_t ab[] = {'a', 'b'};
  // The hash takes bytes as signed, so 0x80 counts as -128, which is 0xffffff80 in 32 bits. The
  // comparison further down takes them as unsigned.
  EXPECT_EQ(bytesHash(high, 1), 0xffffff80u);
  // 6362037 is 97 * 65587 + 98, with 97 and 98 the codes of the two letters.
  EXPECT_EQ(bytesHash(ab, 2), 6362037u);
  EXPECT_EQ(bytesHash(nullptr, 4), 0u);
  ByteBuffer b(ab, 2);
  EXPECT_EQ(b.hash(), 6362037u);
  const uint8_t abc[] = {'a', 'b', 'c'};
  // A prefix sorts before the longer text. Otherwise the first differing byte decides and length
  // does not, which is why "b" comes after "abc" below.
  EXPECT_EQ(b.compareBytes(abc, 3), -1);
  ByteBuffer justB("b", 1);
  EXPECT_EQ(justB.compareBytes(abc, 3), 1);
  EXPECT_EQ(b.compareBytes(nullptr, 1), 1);
  EXPECT_EQ(b.compare(nullptr), -1);
  EXPECT_FALSE(b.equals(nullptr));
  ByteBuffer same(ab, 2);
  EXPECT_TRUE(b.equals(&same));
  EXPECT_TRUE(b.equalsBytes(ab, 2));
  // Unsigned bytes: 0xff sorts after 0x01.
  const uint8_t ff[] = {0xff};
  ByteBuffer one("\x01", 1);
  EXPECT_EQ(one.compareBytes(ff, 1), -1);
}

TEST(ByteBufferTest, LengthsOfOwnedLimitedAndWrappedBuffers) {
  uint8_t room[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteBuffer limited(room, 8, ByteBuffer::kSetUpLimited);
  EXPECT_FALSE(limited.setLength(9));
  EXPECT_TRUE(limited.setLength(4));
  EXPECT_EQ(limited.length(), 4u);
  // An owned copy: growth zeroes the new bytes.
  ByteBuffer owned(room, 3);
  ASSERT_TRUE(owned.setLength(6));
  EXPECT_EQ(bytesOf(owned), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));
  ASSERT_TRUE(owned.setLength(2));
  // The block may still hold the old 3 behind the shortened length, so lengthening has to zero
  // what it exposes.
  ASSERT_TRUE(owned.setLength(4));
  EXPECT_EQ(bytesOf(owned), (std::vector<uint8_t>{1, 2, 0, 0}));
  // A view never writes past what it wraps.
  ByteBuffer view(room, 8, ByteBuffer::kView);
  EXPECT_EQ(view.data(), room);
  EXPECT_FALSE(view.setLength(9));
  EXPECT_FALSE(view.append("x", 1));
  EXPECT_TRUE(view.setLength(2));
  EXPECT_EQ(view.length(), 2u);
  // Shortened, it does not lengthen again over the bytes it wraps.
  EXPECT_FALSE(view.setLength(3));
  // Zeroing the exposed byte, as an owned buffer does, would have written into the caller's array
  // here.
  EXPECT_EQ(room[2], 3);
  // Set-up refuses a second set-up and a wrap of nothing.
  EXPECT_FALSE(owned.setUp(nullptr, 4, 0));
  ByteBuffer empty;
  // The refused set-up leaves the buffer unset but usable, as the next call shows.
  EXPECT_FALSE(empty.setUp(nullptr, 4, ByteBuffer::kSetUpWrap));
  EXPECT_TRUE(empty.setLength(3));
  EXPECT_EQ(bytesOf(empty), (std::vector<uint8_t>{0, 0, 0}));
  // 32-bit overflow of a growth fails.
  EXPECT_FALSE(empty.grow(UINT32_MAX));
  EXPECT_EQ(empty.length(), 3u);
}

TEST(ByteBufferTest, AdoptedBlocksAreOwnedAndFailedGrowthKeepsTheBytes) {
  // The block comes from baseAlloc because the buffer takes it over and the test does not free it.
  auto* block = static_cast<uint8_t*>(baseAlloc(4));
  std::memcpy(block, "abcd", 4);
  ByteBuffer adopted(block, 4, ByteBuffer::kAdopt);
  ASSERT_TRUE(adopted.append("ef", 2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(adopted.data()), 6), "abcdef");
  // A countdown of 0 makes the next base allocation fail and -1 turns failures off. The setting
  // lies outside the buffer, so it must be reset before other code allocates.
  setBaseAllocFailureCountdown(0);
  EXPECT_FALSE(adopted.append("gh", 2));
  setBaseAllocFailureCountdown(-1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(adopted.data()), adopted.length()), "abcdef");
}

// Bytes taken from the buffer itself stay readable while it grows (the
// growth may move them).
TEST(ByteBufferTest, AppendingItsOwnBytesSurvivesTheMove) {
  ByteBuffer b("abcdefgh", 8);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(b.appendBuffer(&b));
  ASSERT_EQ(b.length(), 8u << 12);
  for (uint32_t i = 0; i < b.length(); ++i) ASSERT_EQ(b.data()[i], "abcdefgh"[i % 8]) << i;
  // The source points into the buffer's own block. If the append moves that block, the bytes must
  // be read from the new place or before the old one is freed.
  ASSERT_TRUE(b.append(b.data() + 2, 3));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + b.length() - 3), 3), "cde");
}

TEST(BitVectorTest, ResizeClearsTheBitsItDrops) {
  BitVector bits(12);
  for (uint64_t i = 0; i < 12; ++i) ASSERT_TRUE(bits.setBit(true, i));
  EXPECT_EQ(bits.byteCount(), 2u);
  ASSERT_TRUE(bits.resize(3));
  EXPECT_EQ(bits.byteCount(), 1u);
  // Bit 0 is the lowest bit of byte 0, so three set bits read 0x07. Bits left set beyond the third
  // would come back when the vector grows to 12 again.
  EXPECT_EQ(bits.data()[0], 0x07);
  ASSERT_TRUE(bits.resize(12));
  for (uint64_t i = 0; i < 12; ++i) EXPECT_EQ(bits.testBit(i), i < 3 ? 1 : 0) << i;
  // Index 12 is outside a vector of 12 bits even though its second byte has room for it: the bit
  // count sets the limit.
  EXPECT_FALSE(bits.setBit(true, 12));
  EXPECT_EQ(bits.testBit(12), 0);
  const uint8_t bytes[] = {0x81, 0x02};
  // The bytes replace the contents and set the size to 16 bits. 0x81 holds bits 0 and 7, and 0x02
  // in the second byte is bit 8 + 1 = 9.
  ASSERT_TRUE(bits.setBytes(bytes, 2));
  EXPECT_EQ(bits.bitCount(), 16u);
  EXPECT_EQ(bits.testBit(0), 1);
  EXPECT_EQ(bits.testBit(7), 1);
  EXPECT_EQ(bits.testBit(9), 1);
  EXPECT_FALSE(bits.setBytes(nullptr, 1));
  ASSERT_TRUE(bits.setBit(false, 0));
  EXPECT_EQ(bits.data()[0], 0x80);
  BitVector none;
  EXPECT_EQ(none.byteCount(), 0u);
  EXPECT_EQ(none.testBit(0), 0);
}

}  // namespace
}  // namespace qz::net::rtmfp
