// SHA-256 and HMAC-SHA256 against the FIPS 180-4 and RFC 4231 examples, and
// against OpenSSL (every length from 0 to 10,000) and python3-cryptography
// (a spread of lengths) on seeded random bytes.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoReference.h"
#include "net/rtmfp/base/Sha256.h"

namespace qz::net::rtmfp {
namespace {


// Checks streamed and one-shot SHA-256 and HMAC-SHA256 by turning every digest into hex text and
// comparing it with published examples or with another implementation's result. The helpers below
// give the two sides of those comparisons. The tests go from fixed examples through every way of
// splitting the input to the life cycle of a context: what is allowed after finish, after an
// error, after reset and after destruction. Random inputs come from generators with fixed seeds,
// so a failing length or key comes back on the next run.
std::string ourDigest(const std::vector<uint8_t>& data) {
  uint8_t out[32];
  EXPECT_TRUE(sha256Digest(data.data(), data.size(), out));
  return test::hexOf(out, 32);
}

// Takes a pointer and a length rather than a vector, so the tests can digest a prefix of one large
// buffer without copying it.
std::string opensslDigest(const uint8_t* data, size_t n) {
  uint8_t out[32];
  unsigned len = 0;
  EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr);
  return test::hexOf(out, len);
}

std::string opensslMac(const std::vector<uint8_t>& key, const uint8_t* data, size_t n) {
  uint8_t out[32];
  unsigned len = 0;
  // An empty vector's data() may be null, and OpenSSL's HMAC interface can read a null key as "no
  // new key" rather than as an empty one. Pointing at this byte with a length of 0 keeps the empty
  // key and the empty message unambiguous.
  static const uint8_t empty = 0;
  HMAC(EVP_sha256(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()), n ? data : &empty, n, out, &len);
  return test::hexOf(out, len);
}

TEST(Sha256Test, FipsExamples) {
  uint8_t out[32];
  ASSERT_TRUE(sha256Digest(nullptr, 0, out));
  EXPECT_EQ(test::hexOf(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  ASSERT_TRUE(sha256Digest("abc", 3, out));
  EXPECT_EQ(test::hexOf(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  ASSERT_TRUE(sha256Digest(two, std::strlen(two), out));
  EXPECT_EQ(test::hexOf(out, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Null input is accepted above with length 0, as the empty message, but refused as soon as a
  // length claims bytes behind it.
  EXPECT_FALSE(sha256Digest(nullptr, 1, out));
  EXPECT_FALSE(sha256Digest("abc", 3, nullptr));
}

// Every length from 0 to 10,000 of one seeded random buffer, in one call,
// against OpenSSL; around the padding boundaries also byte by byte and in
// uneven pieces.
TEST(Sha256Test, EveryLengthToTenThousandAgreesWithOpenssl) {
  std::mt19937 rng(20270102);
  std::vector<uint8_t> data(10000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (size_t n = 0; n <= data.size(); ++n) {
    Sha256 context;
    ASSERT_TRUE(context.update(data.data(), n));
    uint8_t out[32];
    ASSERT_TRUE(context.finish(out));
    ASSERT_EQ(test::hexOf(out, 32), opensslDigest(data.data(), n)) << "length " << n;
  }
  // Padding adds one marker byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 +
  // 1 + 8) and 56 spill into a second one. 119 and 120 are the same edge one block later.
  for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    Sha256 bytewise;
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(bytewise.update(&data[i], 1));
    Sha256 pieces;
    for (size_t i = 0; i < n;) {
      // Pieces are 1 to 70 bytes long, so some stay inside a 64-byte block and others can cross
      // one. The minimum of 1 makes the loop end, and the min() keeps the last piece within n.
      size_t take = std::min(n - i, static_cast<size_t>(1 + rng() % 70));
      ASSERT_TRUE(pieces.update(&data[i], take));
      i += take;
    }
    uint8_t a[32], b[32];
    ASSERT_TRUE(bytewise.finish(a));
    ASSERT_TRUE(pieces.finish(b));
    EXPECT_EQ(test::hexOf(a, 32), opensslDigest(data.data(), n)) << "length " << n;
    EXPECT_EQ(test::hexOf(b, 32), opensslDigest(data.data(), n)) << "length " << n;
  }
}

TEST(Sha256Test, InputAfterFinishFailsAndPoisonsTheContext) {
  Sha256 context;
  ASSERT_TRUE(context.update("abc", 3));
  uint8_t first[32], again[32];
  ASSERT_TRUE(context.finish(first));
  ASSERT_TRUE(context.finish(again));
  EXPECT_EQ(test::hexOf(first, 32), test::hexOf(again, 32));
  EXPECT_TRUE(context.update("x", 0));  // nothing offered
  EXPECT_FALSE(context.update("x", 1));
  EXPECT_TRUE(context.hasError());
  // The fill pattern shows that a failing finish leaves the caller's buffer alone, sampled at its
  // first and last byte.
  uint8_t untouched[32];
  std::memset(untouched, 0x77, sizeof untouched);
  EXPECT_FALSE(context.finish(untouched));
  EXPECT_EQ(untouched[0], 0x77);
  EXPECT_EQ(untouched[31], 0x77);
  EXPECT_FALSE(context.update("y", 1));
  Sha256 fresh;
  EXPECT_FALSE(fresh.update(nullptr, 1));
  EXPECT_FALSE(fresh.finish(nullptr));
}

TEST(Sha256Test, DestructorWipesTheState) {
  // The object is built in storage the test owns, so its bytes can still be inspected once the
  // destructor has run. If the optimizer dropped the wipe as dead stores, the leftovers would be
  // counted below.
  alignas(Sha256) unsigned char storage[sizeof(Sha256)];
  std::memset(storage, 0, sizeof storage);  // padding bytes are no part of the check
  auto* context = new (storage) Sha256();
  std::vector<uint8_t> secret(100, 0xc3);
  ASSERT_TRUE(context->update(secret.data(), secret.size()));  // 36 bytes wait in the block
  context->~Sha256();
  size_t nonZero = 0;
  // The count starts after the first pointer-sized and 4-byte stretch, at offset 12 where pointers
  // have 8 bytes. Every later byte must be zero, so a new member there has to be wiped as well.
  for (size_t i = sizeof(void*) + sizeof(int32_t); i < sizeof storage; ++i) nonZero += storage[i] != 0;
  EXPECT_EQ(nonZero, 0u);
}

struct MacExampleRow {
  std::vector<uint8_t> key;
  std::string data;
  // Hex, and possibly only the front of the tag: the truncation row gives 32 digits, so just the
  // first 16 bytes are compared.
  const char* tag;
};

class HmacExampleTest : public testing::TestWithParam<MacExampleRow> {};

TEST_P(HmacExampleTest, Rfc4231) {
  const MacExampleRow& row = GetParam();
  uint8_t out[32];
  ASSERT_TRUE(hmacSha256Digest(row.key.data(), row.key.size(), row.data.data(), row.data.size(), out));
  std::string tag = row.tag;
  EXPECT_EQ(test::hexOf(out, 32).substr(0, tag.size()), tag);
}

std::vector<uint8_t> repeated(uint8_t byte, size_t n) { return std::vector<uint8_t>(n, byte); }

// Keys of 4, 20 and 25 bytes are zero-padded to the 64-byte block, while the 131-byte keys exceed
// it and are first hashed down to 32 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HmacExampleTest,
    testing::Values(
        MacExampleRow{repeated(0x0b, 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        MacExampleRow{{'J', 'e', 'f', 'e'},
                      "what do ya want for nothing?",
                      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        MacExampleRow{repeated(0xaa, 20), std::string(50, '\xdd'),
                      "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        MacExampleRow{test::unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
                      "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        MacExampleRow{repeated(0x0c, 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        MacExampleRow{repeated(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
                      "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        MacExampleRow{repeated(0xaa, 131),
                      "This is a test using a larger than block-size key and a larger than block-size data. The key "
                      "needs to be hashed before being used by the HMAC algorithm.",
                      "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"}));

TEST(HmacSha256Test, ResetAuthenticatesTheNextMessageWithTheSameKey) {
  const char* key = "session key";
  HmacSha256 mac;
  ASSERT_TRUE(mac.setKey(key, std::strlen(key)));
  uint8_t first[32], second[32], oneShotFirst[32], oneShotSecond[32];
  ASSERT_TRUE(mac.update("first message", 13));
  ASSERT_TRUE(mac.finish(first));
  // A finished MAC takes no more input until reset, which keeps the key and starts a new message.
  EXPECT_FALSE(mac.update("more", 4));
  mac.reset();
  ASSERT_TRUE(mac.update("second", 6));
  ASSERT_TRUE(mac.update(" message", 8));
  ASSERT_TRUE(mac.finish(second));
  ASSERT_TRUE(hmacSha256Digest(key, std::strlen(key), "first message", 13, oneShotFirst));
  ASSERT_TRUE(hmacSha256Digest(key, std::strlen(key), "second message", 14, oneShotSecond));
  EXPECT_EQ(test::hexOf(first, 32), test::hexOf(oneShotFirst, 32));
  EXPECT_EQ(test::hexOf(second, 32), test::hexOf(oneShotSecond, 32));
  // A null key is the empty key only with a length of 0.
  EXPECT_FALSE(mac.setKey(nullptr, 3));
  // Setting a key also starts a new message, so no reset is needed after the finish above.
  ASSERT_TRUE(mac.setKey(nullptr, 0));
  ASSERT_TRUE(mac.finish(first));
  EXPECT_EQ(test::hexOf(first, 32), opensslMac({}, nullptr, 0));
}

// Seeded random keys (0 to 200 bytes, across the 64-byte block and the
// hashed-key boundary) and messages (0 to 10,000 bytes) against OpenSSL's
// HMAC; a spread of them, and of plain digests, against python3-cryptography.
TEST(HmacSha256Test, RandomKeysAndMessagesAgreeWithOpensslAndPython) {
  std::mt19937 rng(4231);
  std::vector<uint8_t> data(10000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  // Covers each length from 0 to 200, then moves on by 97 to 146 bytes. The steps may miss 10,000
  // itself, which is why the whole buffer is added after the loop.
  for (size_t n = 0; n <= data.size(); n += (n < 200 ? 1 : 97 + rng() % 50)) {
    std::vector<uint8_t> key(rng() % 201);
    // For example, n = 5 gives 66 bytes and n = 10 gives 65. The resize comes before the fill so
    // that added bytes are random too.
    if (n % 5 == 0) key.resize(64 + n % 3);  // 64, 65, 66: either side of the block
    for (uint8_t& b : key) b = static_cast<uint8_t>(rng());
    uint8_t tag[32];
    ASSERT_TRUE(hmacSha256Digest(key.data(), key.size(), data.data(), n, tag));
    ASSERT_EQ(test::hexOf(tag, 32), opensslMac(key, data.data(), n)) << "length " << n << " key " << key.size();
    std::vector<uint8_t> message(data.begin(), data.begin() + static_cast<long>(n));
    // Requests and our results are pushed in step, since the answers are matched to them by index.
    requests.push_back("hmac " + test::field(key) + " " + test::field(message));
    ours.push_back(test::hexOf(tag, 32));
    requests.push_back("sha " + test::field(message));
    ours.push_back(ourDigest(message));
  }
  std::vector<uint8_t> all(data);
  requests.push_back("sha " + test::field(all));
  ours.push_back(ourDigest(all));
  std::vector<std::string> answers = test::askPythonCryptography(requests);
  // Must stop the test on a mismatch, because the loop below indexes the answers by the number of
  // requests.
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(answers[i], ours[i]) << requests[i].substr(0, 60);
}

}  // namespace
}  // namespace qz::net::rtmfp
