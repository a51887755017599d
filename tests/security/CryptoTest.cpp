// The platform's cryptography against the openssl command-line tool (a
// separate program reading the same bytes) and the FIPS-197 vectors.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/security/Crypto.h"
#include "security/crypto/SecureRandom.h"

namespace qz {
namespace {

using platform::CipherOp;
using platform::DigestKind;

// Each tool comparison computes a result in process, writes the same input to a temporary file and
// compares the result with what a child openssl process prints. The inputs come from generators
// with fixed seeds, so a failing case repeats with the same bytes. Published vectors stand beside
// these comparisons and need no tool. Random output has no reference value, so it is checked by
// its properties and result codes instead.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The high half goes first: 0xba gives index 11, 'b', then index 10, 'a'. Both indexes stay
    // within 0 to 15.
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  // Writing the bound as i + 1 keeps an empty string from wrapping size() - 1, and drops an odd
  // last digit: "abc" yields only 0xab. std::stoi throws on a pair that does not start with a hex
  // digit.
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// Collects standard output only and ignores the exit status. A command that cannot start or prints
// nothing gives an empty string, so callers must check the result before comparing it.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class CryptoTest : public testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Within one test the name must
  // be unique, since a repeated one overwrites the earlier file.
  std::string file(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = testing::TempDir() + "crypto_" + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before any tool reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }
  ~CryptoTest() override {
    // The destructor also runs when an ASSERT leaves the test body early, so the files are removed
    // then too.
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::vector<std::string> files_;
};

TEST_F(CryptoTest, DigestsAgreeWithTheOpensslTool) {
  std::mt19937 rng(11);
  // 55 and 56 straddle a padding edge of the hashes with 64-byte blocks: 55 bytes + 1 marker + 8
  // length bytes fill one block exactly, while 56 spill into a second.
  const size_t sizes[] = {0, 1, 55, 56, 64, 1000, 65537};
  struct Kind {
    DigestKind kind;
    const char* name;
  } kinds[] = {{DigestKind::Md5, "md5"}, {DigestKind::Sha1, "sha1"}, {DigestKind::Sha256, "sha256"},
               {DigestKind::Sha512, "sha512"}};
  for (size_t size : sizes) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    const std::string path = file(data, ("d" + std::to_string(size)).c_str());
    for (const Kind& k : kinds) {
      // Sized for SHA-512, the longest digest here; digestLength then limits the comparison to the
      // bytes the chosen kind fills.
      uint8_t out[64];
      ASSERT_TRUE(platform::digest(k.kind, data.data(), data.size(), out));
      const std::string tool = run(std::string("openssl dgst -") + k.name + " -r " + path);
      ASSERT_FALSE(tool.empty()) << "openssl did not run";
      // With -r the tool prints the digest first, then a space and the file name, so the text is
      // cut at the first space.
      EXPECT_EQ(hex(out, platform::digestLength(k.kind)), tool.substr(0, tool.find(' ')))
          << k.name << " of " << size << " bytes";
    }
  }
  uint8_t sha[32];
  ASSERT_TRUE(computeSha256("abc", 3, sha));
  EXPECT_EQ(hex(sha, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// HMAC-SHA-256 with keys shorter than, as long as and longer than the block, against the openssl tool and
// RFC 4231's second case.
TEST_F(CryptoTest, HmacSha256AgreesWithTheOpensslTool) {
  std::mt19937 rng(5);
  // HMAC first hashes a key longer than the 64-byte block, so 131 takes a path the other sizes do
  // not.
  for (const size_t keySize : {size_t{1}, size_t{32}, size_t{64}, size_t{131}}) {
    for (const size_t size : {size_t{0}, size_t{3}, size_t{64}, size_t{1000}}) {
      std::vector<uint8_t> key(keySize), data(size);
      for (uint8_t& b : key) b = static_cast<uint8_t>(rng());
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      const std::string path = file(data, ("h" + std::to_string(keySize) + "_" + std::to_string(size)).c_str());
      uint8_t out[32];
      ASSERT_TRUE(platform::hmacSha256(key.data(), key.size(), data.data(), data.size(), out));
      const std::string tool =
          run("openssl dgst -sha256 -r -mac HMAC -macopt hexkey:" + hex(key.data(), key.size()) + " " + path);
      ASSERT_FALSE(tool.empty()) << "openssl did not run";
      EXPECT_EQ(hex(out, 32), tool.substr(0, tool.find(' '))) << keySize << "-byte key, " << size << " bytes";
    }
  }
  uint8_t out[32];
  ASSERT_TRUE(platform::hmacSha256(reinterpret_cast<const uint8_t*>("Jefe"), 4, "what do ya want for nothing?", 28, out));
  EXPECT_EQ(hex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The arrays differ only in their last byte, so a comparison that skipped the end would be
  // caught.
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
  EXPECT_TRUE(platform::equalInConstantTime(a, a, 4));
  EXPECT_FALSE(platform::equalInConstantTime(a, b, 4));
}

TEST_F(CryptoTest, AesCbcMatchesFips197AndTheOpensslTool) {
  // FIPS-197 appendix C: one block, so CBC with a zero IV is the bare cipher.
  const std::string plain = "00112233445566778899aabbccddeeff";
  struct Vector {
    const char* key;
    const char* cipher;
    const char* tool;
  } vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", "aes-128-cbc"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", "aes-192-cbc"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089",
       "aes-256-cbc"},
  };
  const uint8_t zero[16] = {};
  std::mt19937 rng(5);
  for (const Vector& v : vectors) {
    const std::vector<uint8_t> key = unhex(v.key);
    const std::vector<uint8_t> in = unhex(plain);
    uint8_t out[16];
    // The key's length selects the variant: 16, 24 or 32 bytes.
    ASSERT_TRUE(platform::aesCbcNoPadding(CipherOp::Encrypt, key.data(), key.size(), zero, in.data(), 16, out));
    EXPECT_EQ(hex(out, 16), v.cipher);
    uint8_t back[16];
    ASSERT_TRUE(platform::aesCbcNoPadding(CipherOp::Decrypt, key.data(), key.size(), zero, out, 16, back));
    EXPECT_EQ(hex(back, 16), plain);

    // Many blocks with a random IV, against the tool reading the same file.
    std::vector<uint8_t> data(16 * 257);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    uint8_t iv[16];
    for (uint8_t& b : iv) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> ours(data.size());
    ASSERT_TRUE(platform::aesCbcNoPadding(CipherOp::Encrypt, key.data(), key.size(), iv, data.data(), data.size(),
                                          ours.data()));
    const std::string path = file(data, v.tool);
    // Without padding the output is as long as the input, 16 * 257 = 4112 bytes, so the size check
    // below also detects a tool that failed. -K and -iv pass the raw key and IV, with no password
    // derivation.
    const std::string tool = run(std::string("openssl enc -") + v.tool + " -nopad -K " + v.key + " -iv " +
                                 hex(iv, 16) + " -in " + path);
    ASSERT_EQ(tool.size(), data.size()) << "openssl did not run";
    EXPECT_EQ(std::string(ours.begin(), ours.end()), tool) << v.tool;
    // In place, decrypting back.
    ASSERT_TRUE(platform::aesCbcNoPadding(CipherOp::Decrypt, key.data(), key.size(), iv, ours.data(), ours.size(),
                                          ours.data()));
    EXPECT_EQ(ours, data);
  }
  const std::vector<uint8_t> key = unhex(vectors[0].key);
  uint8_t buf[32] = {};
  // 20 is no AES key length, and the vector holds just 16 bytes, so the call has to refuse before
  // reading the key.
  EXPECT_FALSE(platform::aesCbcNoPadding(CipherOp::Encrypt, key.data(), 20, zero, buf, 16, buf));
  // 17 bytes are not whole blocks and there is no padding to complete them; zero bytes, below, are
  // a valid empty run.
  EXPECT_FALSE(platform::aesCbcNoPadding(CipherOp::Encrypt, key.data(), 16, zero, buf, 17, buf));
  EXPECT_TRUE(platform::aesCbcNoPadding(CipherOp::Encrypt, key.data(), 16, zero, buf, 0, buf));
}

TEST_F(CryptoTest, SecureRandomFillsAndReports) {
  SecureRandom* random = SecureRandom::create();
  std::vector<uint8_t> a(16384), b(16384);
  EXPECT_EQ(random->generate(a.data(), static_cast<uint32_t>(a.size())), SecureRandom::kOk);
  EXPECT_EQ(random->generate(b.data(), static_cast<uint32_t>(b.size())), SecureRandom::kOk);
  EXPECT_NE(a, b);
  // Every byte value turns up in 16 KB of random bytes (a miss has odds near e^-64).
  std::vector<int> seen(256);
  // Marks presence rather than counting, so the number of ones is the number of distinct byte
  // values.
  for (uint8_t x : a) seen[x] = 1;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
  // A null buffer with a nonzero length has its own result code, while a zero length succeeds.
  EXPECT_EQ(random->generate(nullptr, 4), SecureRandom::kNullBuffer);
  EXPECT_EQ(random->generate(a.data(), 0), SecureRandom::kOk);
  SecureRandom::release(random);
  // Releasing null must be harmless.
  SecureRandom::release(nullptr);
}

}  // namespace
}  // namespace qz
