#include "memory/base/ByteBuffers.h"
#include "memory/base/RuntimeOps.h"
#include "memory/base/SharedByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {
namespace {

std::string hexOf(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Runs python3 with the script and answers its standard output; empty
// with ok=false when python3 cannot run.
std::string runPython(const std::string& script, bool* ok) {
  // Per process: test runs of several checkouts share the temporary folder.
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_byte_buffers_ref.py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    *ok = false;
    return {};
  }
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string cmd = "python3 '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *ok = false;
    return {};
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *ok = pclose(p) == 0;
  std::remove(path.c_str());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// ---- ByteOutputBuffer ----

TEST(ByteOutputBufferTest, LittleEndianOrderOfTheEdgeCases) {
  ByteOutputBuffer b;
  EXPECT_EQ(b.capacity(), 1024);
  b.writeU32(0x11223344);
  b.writeU16(0xABCD);
  b.writeU8(0x7F);
  b.writeU64(0x0102030405060708ull);
  EXPECT_EQ(hexOf(b.data(), size_t(b.length())), "44332211cdab7f0807060504030201");
}

// A seeded stream of mixed-width values must match python's struct.pack
// with the little-endian formats B, H, I and Q, byte for byte.
TEST(ByteOutputBufferTest, MatchesPythonStructPack) {
  std::mt19937_64 rng(20261216);
  ByteOutputBuffer b;
  std::string format = "<";
  std::string values;
  for (int i = 0; i < 3000; ++i) {  // crosses the first growth at 1024 bytes
    uint64_t v = rng();
    switch (rng() % 4) {
      case 0: b.writeU8(uint8_t(v)); format += 'B'; v &= 0xFF; break;
      case 1: b.writeU16(uint16_t(v)); format += 'H'; v &= 0xFFFF; break;
      case 2: b.writeU32(uint32_t(v)); format += 'I'; v &= 0xFFFFFFFFu; break;
      default: b.writeU64(v); format += 'Q'; break;
    }
    values += std::to_string(v) + ",";
  }
  std::string script = "import struct, sys\nsys.stdout.write(struct.pack('" + format + "', " + values + ").hex())\n";
  bool ok = false;
  std::string expected = runPython(script, &ok);
  if (!ok) GTEST_SKIP() << "python3 not available";
  EXPECT_GT(b.capacity(), 1024);
  EXPECT_EQ(hexOf(b.data(), size_t(b.length())), expected);
}

TEST(ByteOutputBufferTest, GrowsToTwiceTheLengthPlusSlack) {
  ByteOutputBuffer b;
  std::vector<uint8_t> bytes(1000, 0x5A);
  b.writeBytes(bytes.data(), 1000);
  EXPECT_EQ(b.capacity(), 1024);
  std::vector<uint8_t> more(100, 0xA5);
  b.writeBytes(more.data(), 100);
  EXPECT_EQ(b.capacity(), 100 + 2000 + 8192);
  ASSERT_EQ(b.length(), 1100);
  EXPECT_EQ(b.data()[999], 0x5A);
  EXPECT_EQ(b.data()[1000], 0xA5);
}

TEST(ByteOutputBufferTest, CStringsCarryTheirTerminator) {
  ByteOutputBuffer b;
  b.writeCString("ab");
  b.writeCString(nullptr);
  b.writeCString("");
  EXPECT_EQ(hexOf(b.data(), size_t(b.length())), "6162000000");
}

TEST(ByteOutputBufferTest, DiscardFrontAndClear) {
  ByteOutputBuffer b;
  b.writeBytes("abcdef", 6);
  b.discardFront(3);
  ASSERT_EQ(b.length(), 3);
  EXPECT_EQ(std::memcmp(b.data(), "def", 3), 0);
  b.discardFront(3);
  EXPECT_EQ(b.length(), 0);
  b.writeBytes("xyz", 3);
  b.clear();
  EXPECT_EQ(b.length(), 0);
  for (int i = 0; i < b.capacity(); ++i) ASSERT_EQ(b.data()[i], 0);
}

TEST(ByteOutputBufferDeathTest, DiscardingMoreThanTheLengthIsTooLarge) {
  EXPECT_DEATH(
      {
        ByteOutputBuffer b;
        b.writeBytes("abc", 3);
        b.discardFront(4);
      },
      "");
}

// The VM string hook: tests stand a C string in for a String.
char* fakeStringToUtf8(const String* s, size_t* len) {
  const char* text = reinterpret_cast<const char*>(s);
  *len = std::strlen(text);
  auto* copy = static_cast<char*>(base_internal::rtAlloc(*len + 1, 0));
  std::memcpy(copy, text, *len + 1);
  return copy;
}

TEST(ByteOutputBufferTest, VmStringsAreWrittenAsUtf8WithTerminator) {
  setVmStringUtf8Hook(fakeStringToUtf8);
  ByteOutputBuffer b;
  b.writeString(reinterpret_cast<const String*>("h\xC3\xA9"));
  b.writeString(nullptr);
  b.writeString(reinterpret_cast<const String*>(""));
  setVmStringUtf8Hook(nullptr);
  EXPECT_EQ(hexOf(b.data(), size_t(b.length())), "68c3a9000000");
}

char* fakeLegacyUtf8(LegacyValue v) {
  const char* text = reinterpret_cast<const char*>(uintptr_t(v & ~LegacyValue(7)));
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(base_internal::rtAlloc(n + 1, 0));
  std::memcpy(copy, text, n + 1);
  return copy;
}

TEST(ByteOutputBufferTest, LegacyStringAndNameValuesAreWrittenOthersAsZero) {
  static const LegacyValueHooks hooks{nullptr, nullptr, nullptr, fakeLegacyUtf8};
  setLegacyValueHooks(&hooks);
  alignas(8) static const char kText[] = "hi";
  LegacyValue str = LegacyValue(uintptr_t(kText)) | kLegacyTagString;
  LegacyValue name = LegacyValue(uintptr_t(kText)) | kLegacyTagName;
  alignas(8) uint64_t cell[4] = {0, 0, 0, name};
  LegacyValue indirect = LegacyValue(uintptr_t(cell)) | kLegacyTagIndirect;
  ByteOutputBuffer b;
  b.writeLegacyValueString(str);
  b.writeLegacyValueString(indirect);
  b.writeLegacyValueString(LegacyValue(5) << 3);  // an integer
  b.writeLegacyValueString(kLegacyUndefined);
  setLegacyValueHooks(nullptr);
  EXPECT_EQ(hexOf(b.data(), size_t(b.length())), "686900686900" "0000");
}

// ---- GrowableByteBuffer ----

struct GrowCase {
  uint32_t capacity;
  int32_t length;
  int32_t reserve;
  int32_t expected;
};

class GrowableByteBufferTest : public ::testing::TestWithParam<GrowCase> {};

TEST_P(GrowableByteBufferTest, ReserveGrowthRule) {
  const GrowCase& c = GetParam();
  GrowableByteBuffer b(c.capacity);
  if (c.length) std::memset(b.data, 0x3C, size_t(c.length));
  b.length = c.length;
  ASSERT_TRUE(b.reserve(c.reserve));
  EXPECT_EQ(b.capacity, c.expected);
  EXPECT_EQ(b.length, c.length);
  for (int32_t i = 0; i < c.length; ++i) ASSERT_EQ(b.data[i], 0x3C);
}

INSTANTIATE_TEST_SUITE_P(Table, GrowableByteBufferTest,
                         ::testing::Values(GrowCase{100, 100, 1, 256}, GrowCase{1000, 1000, 1, 2000},
                                           GrowCase{70000, 70000, 1, 135536}, GrowCase{256, 0, 10000, 11024},
                                           GrowCase{256, 0, 256, 256}, GrowCase{0, 0, 1, 256},
                                           GrowCase{65536, 65536, 1, 131072}));

TEST(GrowableByteBufferDeathTest, AllOnesCapacityIsTooLarge) {
  EXPECT_DEATH({ GrowableByteBuffer b(0xFFFFFFFFu); }, "");
}

TEST(GrowableByteBufferDeathTest, GrowthPast31BitsIsTooLarge) {
  EXPECT_DEATH(
      {
        GrowableByteBuffer b(16);
        b.length = 16;
        b.reserve(INT32_MAX);
      },
      "");
}

// ---- SharedByteBuffer ----

TEST(SharedByteBufferTest, ReplacingReleasesTheOldRecord) {
  SharedByteBuffer* holder = nullptr;
  static uint8_t first[4] = {1, 2, 3, 4};
  static uint8_t second[2] = {5, 6};
  replaceBufferRecord(&holder, first, 4);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->data, first);
  EXPECT_EQ(holder->length, 4);
  EXPECT_EQ(holder->refCount, 1);
  EXPECT_FALSE(holder->ownsData);
  SharedByteBuffer* old = holder;
  old->retain();  // a second holder
  replaceBufferRecord(&holder, second, 2);
  EXPECT_NE(holder, old);
  EXPECT_EQ(old->refCount, 1);  // still alive for the other holder
  EXPECT_EQ(old->data, first);
  old->release();
  holder->release();
}

TEST(SharedByteBufferTest, NegativeLengthDoesNothing) {
  SharedByteBuffer* holder = nullptr;
  replaceBufferRecord(&holder, nullptr, -1);
  EXPECT_EQ(holder, nullptr);
  auto* data = static_cast<uint8_t*>(base_internal::rtAlloc(8, 0));
  attachOwnedData(&holder, data, -5);
  EXPECT_EQ(holder, nullptr);
  base_internal::rtFree(data);
}

TEST(SharedByteBufferTest, OwnedDataIsFreedWithTheLastHolder) {
  // Leaks and double frees show under the sanitizer build.
  SharedByteBuffer* holder = nullptr;
  auto* data = static_cast<uint8_t*>(base_internal::rtAlloc(64, 0));
  attachOwnedData(&holder, data, 64);
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->ownsData);
  holder->retain();
  holder->release();
  EXPECT_EQ(holder->data, data);
  auto* data2 = static_cast<uint8_t*>(base_internal::rtAlloc(16, 0));
  attachOwnedData(&holder, data2, 16);  // releases the first record and its data
  EXPECT_EQ(holder->data, data2);
  holder->release();
}

}  // namespace
}  // namespace qz
