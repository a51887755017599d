// The library's AES against the FIPS 197 examples, and against OpenSSL and
// python3-cryptography on seeded random CBC runs with every key size.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/AesCipher.h"
#include "net/rtmfp/CryptoReference.h"

namespace qz::net::rtmfp {
namespace {


// The index 0, 1 or 2 goes with a key of 16, 24 or 32 bytes. Both texts are hex, and the cipher
// text must be lower case without gaps, because the test compares it as text with what hexOf
// returns.
struct AesExampleRow {
  int sizeIndex;
  const char* key;
  const char* cipher;
};

class AesExampleTest : public testing::TestWithParam<AesExampleRow> {};

// FIPS 197 appendix C: plain text 00112233...ff under keys 000102...
TEST_P(AesExampleTest, EncryptsAndDecryptsTheAppendixExample) {
  const AesExampleRow& row = GetParam();
  std::vector<uint8_t> key = test::unhex(row.key);
  std::vector<uint8_t> plain = test::unhex("00112233445566778899aabbccddeeff");
  // An object works in the one direction given to setKey, so a round trip takes two of them under
  // the same key.
  AesCipher encryptor;
  AesCipher decryptor;
  ASSERT_TRUE(encryptor.setKey(key.data(), row.sizeIndex, AesDirection::Encrypt));
  ASSERT_TRUE(decryptor.setKey(key.data(), row.sizeIndex, AesDirection::Decrypt));
  EXPECT_FALSE(encryptor.isDecryptor());
  EXPECT_TRUE(decryptor.isDecryptor());
  // The indexes 0, 1 and 2 must give 10, 12 and 14 rounds.
  EXPECT_EQ(encryptor.rounds(), 10 + 2 * row.sizeIndex);
  uint8_t out[16];
  ASSERT_TRUE(encryptor.encryptBlock(plain.data(), out));
  EXPECT_EQ(test::hexOf(out, 16), row.cipher);
  uint8_t back[16];
  ASSERT_TRUE(decryptor.decryptBlock(out, back));
  EXPECT_EQ(test::hexOf(back, 16), "00112233445566778899aabbccddeeff");
  // In place.
  std::memcpy(out, plain.data(), 16);
  // With one buffer as source and target, code that stored output bytes before it had read the
  // whole block would fail here.
  ASSERT_TRUE(encryptor.encryptBlock(out, out));
  EXPECT_EQ(test::hexOf(out, 16), row.cipher);
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, AesExampleTest,
    testing::Values(AesExampleRow{0, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
                    AesExampleRow{1, "000102030405060708090a0b0c0d0e0f1011121314151617",
                                  "dda97ca4864cdfe06eaf70a0ec0d7191"},
                    AesExampleRow{2, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                                  "8ea2b7ca516745bfeafc49904b496089"}));

TEST(AesCipherTest, EachDirectionRefusesTheOtherAndAnUnkeyedCipherRefusesBoth) {
  uint8_t key[16] = {1, 2, 3};
  uint8_t block[16] = {};
  // The initialiser sets out[0] and zeroes the other fifteen bytes, so out[0] is the marker read
  // after all the refused calls.
  uint8_t out[16] = {0x5a};
  uint8_t chain[16] = {};
  AesCipher unkeyed;
  EXPECT_FALSE(unkeyed.encryptBlock(block, out));
  EXPECT_FALSE(unkeyed.decryptBlock(block, out));
  EXPECT_FALSE(unkeyed.encryptCbc(chain, block, 1, out));
  EXPECT_FALSE(unkeyed.decryptCbc(chain, block, 1, out));
  AesCipher encryptor;
  ASSERT_TRUE(encryptor.setKey(key, 0, AesDirection::Encrypt));
  EXPECT_FALSE(encryptor.decryptBlock(block, out));
  EXPECT_FALSE(encryptor.decryptCbc(chain, block, 1, out));
  // The null pointers are tried on a cipher with a key and the right direction, so nothing but the
  // pointer can cause the refusal.
  EXPECT_FALSE(encryptor.encryptBlock(nullptr, out));
  EXPECT_FALSE(encryptor.encryptBlock(block, nullptr));
  EXPECT_FALSE(encryptor.encryptCbc(nullptr, block, 1, out));
  AesCipher decryptor;
  ASSERT_TRUE(decryptor.setKey(key, 0, AesDirection::Decrypt));
  EXPECT_FALSE(decryptor.encryptBlock(block, out));
  EXPECT_FALSE(decryptor.encryptCbc(chain, block, 1, out));
  // Failed calls leave the output and the chain as they were.
  EXPECT_EQ(out[0], 0x5a);
  EXPECT_EQ(test::hexOf(chain, 16), std::string(32, '0'));
  // A count of 0 succeeds and changes nothing.
  EXPECT_TRUE(encryptor.encryptCbc(chain, block, 0, out));
  EXPECT_TRUE(decryptor.decryptCbc(chain, block, 0, out));
  EXPECT_EQ(out[0], 0x5a);
  EXPECT_EQ(test::hexOf(chain, 16), std::string(32, '0'));
}

TEST(AesCipherTest, SetKeyRefusesABadSizeIndexOrANullKey) {
  uint8_t key[32] = {};
  AesCipher cipher;
  // 3 and -1 lie just outside the valid indexes 0 to 2. The array holds enough bytes for the
  // largest key, so its size is no reason to refuse.
  EXPECT_FALSE(cipher.setKey(key, 3, AesDirection::Encrypt));
  EXPECT_FALSE(cipher.setKey(key, -1, AesDirection::Encrypt));
  EXPECT_FALSE(cipher.setKey(nullptr, 0, AesDirection::Encrypt));
  EXPECT_FALSE(cipher.isKeyed());
  EXPECT_EQ(cipher.rounds(), 0);
  uint8_t block[16] = {};
  EXPECT_FALSE(cipher.encryptBlock(block, block));
}

TEST(AesCipherTest, ChainSplitAcrossCallsGivesOneCallsOutput) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t plain[32];
  for (int i = 0; i < 32; ++i) plain[i] = static_cast<uint8_t>(i * 13);
  AesCipher encryptor;
  ASSERT_TRUE(encryptor.setKey(key, 0, AesDirection::Encrypt));
  uint8_t chainWhole[16] = {};
  uint8_t whole[32];
  // The chain goes in as the initialisation vector and comes out as the last cipher block, which
  // lets a later call go on where this one stopped.
  ASSERT_TRUE(encryptor.encryptCbc(chainWhole, plain, 2, whole));
  uint8_t chainSplit[16] = {};
  uint8_t split[32];
  ASSERT_TRUE(encryptor.encryptCbc(chainSplit, plain, 1, split));
  // chainSplit is passed on as the first call left it. Zeroed again here, it would change bytes 16
  // to 31 of the output.
  ASSERT_TRUE(encryptor.encryptCbc(chainSplit, plain + 16, 1, split + 16));
  EXPECT_EQ(test::hexOf(whole, 32), test::hexOf(split, 32));
  EXPECT_EQ(test::hexOf(chainWhole, 16), test::hexOf(whole + 16, 16));
  EXPECT_EQ(test::hexOf(chainSplit, 16), test::hexOf(chainWhole, 16));
  // And back, split the same way, in place.
  AesCipher decryptor;
  ASSERT_TRUE(decryptor.setKey(key, 0, AesDirection::Decrypt));
  uint8_t chain[16] = {};
  // CBC needs a cipher block once more after decrypting it, to XOR into the next plain block. In
  // place that block is overwritten, so its value must survive in chain for the second call.
  ASSERT_TRUE(decryptor.decryptCbc(chain, split, 1, split));
  ASSERT_TRUE(decryptor.decryptCbc(chain, split + 16, 1, split + 16));
  EXPECT_EQ(test::hexOf(split, 32), test::hexOf(plain, 32));
  EXPECT_EQ(test::hexOf(chain, 16), test::hexOf(whole + 16, 16));
}

// Runs one CBC pass through OpenSSL. The input must be whole blocks, and a key that is neither 16
// nor 24 bytes long is taken as 32.
std::vector<uint8_t> opensslCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                const std::vector<uint8_t>& in, bool encrypt) {
  const EVP_CIPHER* kind = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // EVP_CipherUpdate may ask for room beyond the input length, hence the spare block; the resize
  // at the end cuts off what was not written.
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0;
  int tail = 0;
  EVP_CipherInit_ex(ctx, kind, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // With padding on, OpenSSL would add a full block to input that already ends on a block
  // boundary, and the result would be 16 bytes longer than ours.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Seeded random keys of each size, chaining blocks and runs of 1 to 64
// blocks: our CBC in both directions against OpenSSL in the program and
// python3-cryptography in its own process.
TEST(AesCipherTest, CbcAgreesWithOpensslAndPythonOnRandomRuns) {
  std::mt19937 rng(101111);
  struct Run {
    std::vector<uint8_t> key, iv, plain, ours;
  };
  std::vector<Run> runs;
  for (int i = 0; i < 150; ++i) {
    Run r;
    int sizeIndex = i % 3;
    r.key.resize(16 + 8 * static_cast<size_t>(sizeIndex));
    r.iv.resize(16);
    // The length is 16 to 1024 bytes and a multiple of 16, as both CBC implementations need here.
    // With i % 3 above, each key size gets 50 runs.
    r.plain.resize(16 * (1 + rng() % 64));
    for (auto* v : {&r.key, &r.iv, &r.plain}) {
      for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
    }
    AesCipher encryptor;
    AesCipher decryptor;
    ASSERT_TRUE(encryptor.setKey(r.key.data(), sizeIndex, AesDirection::Encrypt));
    ASSERT_TRUE(decryptor.setKey(r.key.data(), sizeIndex, AesDirection::Decrypt));
    r.ours.resize(r.plain.size());
    // encryptCbc moves the chain on, so it works on a copy; r.iv is needed again for OpenSSL, for
    // decryption and for the Python requests.
    std::vector<uint8_t> chain = r.iv;
    ASSERT_TRUE(encryptor.encryptCbc(chain.data(), r.plain.data(), r.plain.size() / 16, r.ours.data()));
    ASSERT_EQ(test::hexOf(r.ours), test::hexOf(opensslCbc(r.key, r.iv, r.plain, true))) << "run " << i;
    std::vector<uint8_t> back(r.plain.size());
    chain = r.iv;
    ASSERT_TRUE(decryptor.decryptCbc(chain.data(), r.ours.data(), r.ours.size() / 16, back.data()));
    ASSERT_EQ(test::hexOf(back), test::hexOf(r.plain)) << "run " << i;
    // OpenSSL's ciphertext of other plain text decrypts alike.
    std::vector<uint8_t> theirs = opensslCbc(r.key, r.iv, r.iv, true);
    chain = r.iv;
    uint8_t one[16];
    ASSERT_TRUE(decryptor.decryptCbc(chain.data(), theirs.data(), 1, one));
    ASSERT_EQ(test::hexOf(one, 16), test::hexOf(r.iv));
    runs.push_back(std::move(r));
  }
  std::vector<std::string> requests;
  for (const Run& r : runs) {
    // Each run adds two requests in a fixed order, so run 3 has its cipher text in answer 6 and
    // its plain text in answer 7.
    requests.push_back("aes " + test::hexOf(r.key) + " " + test::hexOf(r.iv) + " " + test::hexOf(r.plain));
    requests.push_back("aesdec " + test::hexOf(r.key) + " " + test::hexOf(r.iv) + " " + test::hexOf(r.ours));
  }
  std::vector<std::string> answers = test::askPythonCryptography(requests);
  // This must stop the test, because the loop below indexes answers by run and would read past a
  // shorter list.
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(answers[2 * i], test::hexOf(runs[i].ours)) << "run " << i;
    EXPECT_EQ(answers[2 * i + 1], test::hexOf(runs[i].plain)) << "run " << i;
  }
}

TEST(AesCipherTest, DestructorWipesTheKeySchedule) {
  // The object is built in a plain array so that its bytes can still be inspected after the
  // destructor has run. Placement new needs the alignment, and the destructor is called by hand.
  alignas(AesCipher) unsigned char storage[sizeof(AesCipher)];
  std::memset(storage, 0, sizeof storage);  // padding bytes are no part of the check
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xa5 ^ i);
  auto* cipher = new (storage) AesCipher();
  ASSERT_TRUE(cipher->setKey(key, 2, AesDirection::Encrypt));
  // The first round key is the key itself, so its bytes are in the object.
  auto contains = [&](const uint8_t* pattern, size_t n) {
    for (size_t i = 0; i + n <= sizeof storage; ++i) {
      bool word = true;
      for (size_t j = 0; j < n && word; ++j) {
        // The schedule holds words in host order.
        word = storage[i + j] == pattern[j];
      }
      if (word) return true;
    }
    return false;
  };
  // The key starts a5 a4 a7 a6, which makes the word 0xa5a4a7a6. Copying it through memcpy gives
  // the bytes as this host stores them, so the search works in either byte order.
  uint32_t firstWord = (uint32_t{key[0]} << 24) | (uint32_t{key[1]} << 16) | (uint32_t{key[2]} << 8) | key[3];
  uint8_t pattern[4];
  std::memcpy(pattern, &firstWord, 4);
  // Without this check the search after destruction could succeed merely because the pattern was
  // never there.
  ASSERT_TRUE(contains(pattern, 4));
  cipher->~AesCipher();
  EXPECT_FALSE(contains(pattern, 4));
  // What is left is the object's table pointer and its count.
  size_t nonZero = 0;
  // With 8-byte pointers the count starts at byte 12. Every byte from there on must be zero, not
  // just the first key word.
  for (size_t i = sizeof(void*) + sizeof(int32_t); i < sizeof storage; ++i) nonZero += storage[i] != 0;
  EXPECT_EQ(nonZero, 0u);
}

}  // namespace
}  // namespace qz::net::rtmfp
