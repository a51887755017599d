// Diffie-Hellman on the MODP groups: the edge cases of the peer-key checks,
// and public keys and shared secrets against OpenSSL's modular
// exponentiation and python3-cryptography's DH exchange.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoReference.h"
#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/DiffieHellman.h"
#include "net/rtmfp/base/RandomSource.h"

namespace qz::net::rtmfp {
namespace {


std::vector<uint8_t> copyOf(const uint8_t* bytes, uint32_t n) {
  return bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>();
}

// The length is known only after the call: never read it in the same
// argument list.
std::vector<uint8_t> publicKeyOf(DiffieHellman& dh) {
  uint32_t n = 0;
  const uint8_t* key = dh.publicKey(&n);
  return copyOf(key, n);
}

std::vector<uint8_t> secretOf(const DiffieHellman& dh) {
  uint32_t n = 0;
  const uint8_t* secret = dh.sharedSecret(&n);
  return copyOf(secret, n);
}

void loadGroup(DiffieHellman& dh, int group) {
  const DhGroupRow* row = findDhGroup(group);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(dh.setGenerator(row->generator));
  ASSERT_TRUE(dh.setPrime(row->prime, static_cast<uint32_t>(row->primeLength)));
}

TEST(DiffieHellmanTest, PrivateKeyOneGivesTheGenerator) {
  DiffieHellman dh;
  uint32_t length = 0;
  EXPECT_EQ(dh.publicKey(&length), nullptr);
  loadGroup(dh, 2);
  EXPECT_EQ(dh.publicKey(&length), nullptr);  // no private key yet
  const uint8_t one = 1;
  ASSERT_TRUE(dh.setPrivateKey(&one, 1));
  const uint8_t* key = dh.publicKey(&length);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(test::hexOf(copyOf(key, length)), "02");
  EXPECT_FALSE(dh.setGenerator(1));
  EXPECT_FALSE(dh.setPrime(&one, 0));
  EXPECT_FALSE(dh.setPrivateKey(&one, 0));
  // A changed private key gives another public key.
  const uint8_t three = 3;
  ASSERT_TRUE(dh.setPrivateKey(&three, 1));
  key = dh.publicKey(&length);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(test::hexOf(copyOf(key, length)), "08");
}

TEST(DiffieHellmanTest, PeerKeysOutOfRangeOrOfTooFewOnesOrZerosAreRefused) {
  const DhGroupRow* row = findDhGroup(2);
  DiffieHellman dh;
  loadGroup(dh, 2);
  test::SeededSource random(7);
  ASSERT_TRUE(dh.generatePrivateKey(16, &random));
  std::vector<uint8_t> p(row->prime, row->prime + row->primeLength);
  std::vector<uint8_t> pMinusOne = p;
  pMinusOne.back() -= 1;  // the prime ends in 0xff
  std::vector<uint8_t> pMinusTwo = p;
  pMinusTwo.back() -= 2;
  std::vector<uint8_t> one = {1};
  std::vector<uint8_t> paddedOne = {0, 0, 0, 1};
  std::vector<uint8_t> allOnes(128, 0xff);
  // 0x8000...0001 (one bits too few) and 0x7fff...fffe (zero bits too few).
  std::vector<uint8_t> fewOnes(128, 0);
  fewOnes[0] = 0x80;
  fewOnes.back() = 1;
  std::vector<uint8_t> fewZeros(128, 0xff);
  fewZeros[0] = 0x7f;
  fewZeros.back() = 0xfe;
  for (const auto* key : {&one, &paddedOne, &pMinusOne, &p, &allOnes, &fewOnes, &fewZeros}) {
    EXPECT_FALSE(dh.computeSharedSecret(key->data(), static_cast<uint32_t>(key->size()))) << test::hexOf(*key);
    EXPECT_EQ(dh.sharedSecret(nullptr), nullptr);
  }
  EXPECT_FALSE(dh.computeSharedSecret(nullptr, 0));
  // Sixteen of each, with a long run of equal bits at the end only: accepted.
  std::vector<uint8_t> justEnough(128, 0);
  justEnough[0] = 0xaa;
  justEnough[1] = 0xaa;
  justEnough[2] = 0xaa;
  justEnough[3] = 0xaa;
  EXPECT_TRUE(dh.computeSharedSecret(justEnough.data(), 128));
  // P - 2 holds plenty of both: accepted; a random key also.
  EXPECT_TRUE(dh.computeSharedSecret(pMinusTwo.data(), 128));
  std::mt19937 rng(99);
  std::vector<uint8_t> randomKey(128);
  for (uint8_t& b : randomKey) b = static_cast<uint8_t>(rng());
  randomKey[0] &= 0x7f;
  EXPECT_TRUE(dh.computeSharedSecret(randomKey.data(), 128));
  EXPECT_NE(dh.sharedSecret(nullptr), nullptr);
}

TEST(DiffieHellmanTest, AFailedRandomFillLeavesNoPrivateKey) {
  DiffieHellman dh;
  loadGroup(dh, 14);
  test::SeededSource broken(1, true);
  EXPECT_FALSE(dh.generatePrivateKey(48, &broken));
  EXPECT_EQ(dh.publicKey(nullptr), nullptr);
  EXPECT_FALSE(dh.generatePrivateKey(48, nullptr));
  EXPECT_FALSE(dh.generatePrivateKey(0, &broken));
}

// Two ends of each group with random private keys of the table's length
// (and twice it): equal secrets on both ends, public keys equal to OpenSSL's
// g^x mod p, and the secret equal to python3-cryptography's exchange.
TEST(DiffieHellmanTest, SharedSecretsAgreeAndMatchOpensslAndPython) {
  BN_CTX* ctx = BN_CTX_new();
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  uint32_t seed = 14;
  for (const DhGroupRow* row = dhGroupTable(); row->generator != -1; ++row) {
    for (int i = 0; i < 6; ++i) {
      uint32_t keyLength = static_cast<uint32_t>(row->privateKeyLength) * (i % 2 ? 2 : 1);
      test::SeededSource random(++seed);
      DiffieHellman a, b;
      loadGroup(a, row->group);
      loadGroup(b, row->group);
      ASSERT_TRUE(a.generatePrivateKey(keyLength, &random));
      ASSERT_TRUE(b.generatePrivateKey(keyLength, &random));
      std::vector<uint8_t> aKey = publicKeyOf(a);
      std::vector<uint8_t> bKey = publicKeyOf(b);
      const uint32_t aLength = static_cast<uint32_t>(aKey.size());
      const uint32_t bLength = static_cast<uint32_t>(bKey.size());
      ASSERT_FALSE(aKey.empty());
      ASSERT_FALSE(bKey.empty());
      EXPECT_NE(aKey[0], 0);  // minimal form
      ASSERT_TRUE(a.computeSharedSecret(bKey.data(), bLength));
      ASSERT_TRUE(b.computeSharedSecret(aKey.data(), aLength));
      std::vector<uint8_t> secretA = secretOf(a);
      std::vector<uint8_t> secretB = secretOf(b);
      EXPECT_EQ(test::hexOf(secretA), test::hexOf(secretB));
      // OpenSSL's g^x mod p of the same private key.
      test::SeededSource replay(seed);
      std::vector<uint8_t> x(keyLength);
      replay.fill(x.data(), x.size());
      BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
      BIGNUM* bp = BN_bin2bn(row->prime, row->primeLength, nullptr);
      BIGNUM* bg = BN_new();
      BN_set_word(bg, 2);
      BIGNUM* by = BN_new();
      BN_mod_exp(by, bg, bx, bp, ctx);
      std::vector<uint8_t> theirs(static_cast<size_t>(BN_num_bytes(by)));
      BN_bn2bin(by, theirs.data());
      EXPECT_EQ(test::hexOf(aKey), test::hexOf(theirs));
      BN_free(bx);
      BN_free(bp);
      BN_free(bg);
      BN_free(by);
      std::vector<uint8_t> prime(row->prime, row->prime + row->primeLength);
      requests.push_back("dh " + test::field(prime) + " 02 " + test::field(x) + " " + test::field(bKey));
      ours.push_back(test::field(secretA));
    }
  }
  BN_CTX_free(ctx);
  std::vector<std::string> answers = test::askPythonCryptography(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(answers[i], ours[i]) << "exchange " << i;
}

// A secret whose top byte is zero comes out one byte shorter on both ends.
TEST(DiffieHellmanTest, ASecretWithALeadingZeroByteIsShorterOnBothEnds) {
  test::SeededSource random(1536);
  const uint8_t* prime = findDhGroup(2)->prime;
  DiffieHellman b;
  loadGroup(b, 2);
  ASSERT_TRUE(b.generatePrivateKey(16, &random));
  std::vector<uint8_t> bKey = publicKeyOf(b);
  const uint32_t bLength = static_cast<uint32_t>(bKey.size());
  bool found = false;
  for (int attempt = 0; attempt < 20000 && !found; ++attempt) {
    DiffieHellman a;
    loadGroup(a, 2);
    ASSERT_TRUE(a.generatePrivateKey(16, &random));
    std::vector<uint8_t> aKey = publicKeyOf(a);
    const uint32_t aLength = static_cast<uint32_t>(aKey.size());
    ASSERT_TRUE(a.computeSharedSecret(bKey.data(), bLength));
    uint32_t sa = 0;
    const uint8_t* secret = a.sharedSecret(&sa);
    if (sa >= 128) continue;
    found = true;
    EXPECT_NE(secret[0], 0);
    ASSERT_TRUE(b.computeSharedSecret(aKey.data(), aLength));
    std::vector<uint8_t> other = secretOf(b);
    EXPECT_EQ(test::hexOf(other), test::hexOf(copyOf(secret, sa)));
    EXPECT_EQ(other.size(), sa);
  }
  EXPECT_TRUE(found);
  (void)prime;
}

}  // namespace
}  // namespace qz::net::rtmfp
