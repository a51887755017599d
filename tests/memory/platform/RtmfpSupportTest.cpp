/*
 * These tests cover a reference-counted random adapter that owns its byte source, and the
 * conversion of bytes to lowercase hex text. A fake source with a fixed answer stands behind the
 * adapter and reports its own destruction through a flag in the test.
 */
#include "memory/platform/RtmfpSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/base/PryleString.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

class FakeSecureSource : public SecureRandomSource {
 public:
  // The flag belongs to the test, so it can still be read after the source is gone.
  explicit FakeSecureSource(int result, bool* destroyed) : result_(result), destroyed_(destroyed) {}
  ~FakeSecureSource() override { *destroyed_ = true; }
  int fill(void* buffer, size_t count) override {
    if (!buffer) return kNullBuffer;
    if (result_ == kOk) std::memset(buffer, 0x5A, count);
    return result_;
  }

 private:
  int result_;
  bool* destroyed_;
};

class RtmfpSupportTest : public test::TestHeapFixture {};

TEST_F(RtmfpSupportTest, AdapterAnswersTrueOnlyOnSuccessAndOwnsItsSource) {
  bool destroyed = false;
  auto* adapter = new RtmfpRandomAdapter(new FakeSecureSource(SecureRandomSource::kOk, &destroyed));
  EXPECT_EQ(adapter->refCount(), 1);
  unsigned char buf[16] = {};
  EXPECT_TRUE(adapter->fillRandom(buf, sizeof buf));
  // The last byte is checked because it shows that the whole length was filled.
  EXPECT_EQ(buf[15], 0x5A);
  EXPECT_FALSE(adapter->fillRandom(nullptr, 4));
  // The count goes from 1 to 2 and back to 1, so the source must survive this pair.
  adapter->retain();
  adapter->release();
  EXPECT_FALSE(destroyed);
  adapter->release();
  EXPECT_TRUE(destroyed) << "the last release destroys the adapter and its source";

  bool refusedDestroyed = false;
  // Lives on the stack and is therefore never released; its flag is declared first and outlives
  // it.
  RtmfpRandomAdapter refused(new FakeSecureSource(SecureRandomSource::kRefused, &refusedDestroyed));
  EXPECT_FALSE(refused.fillRandom(buf, sizeof buf));
  RtmfpRandomAdapter none(nullptr);
  EXPECT_FALSE(none.fillRandom(buf, sizeof buf));
}

TEST_F(RtmfpSupportTest, BytesToHex) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  EXPECT_EQ(std::string(bytesToHex(bytes, sizeof bytes).text()), "000fa5ff10");
  EXPECT_EQ(bytesToHex(bytes, 0).length(), 0);
  EXPECT_EQ(bytesToHex(nullptr, 3).length(), 0);
  // Against snprintf as a reference, over every byte value.
  uint8_t all[256];
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    all[i] = uint8_t(i);
    // Two digits and the terminator.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", i);
    expected += two;
  }
  EXPECT_EQ(std::string(bytesToHex(all, sizeof all).text()), expected);
}

}  // namespace
}  // namespace qz
