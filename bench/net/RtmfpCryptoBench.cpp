// The peer-to-peer library's own AES-128-CBC, SHA-256, HMAC-SHA256 and
// group-2 Diffie-Hellman against OpenSSL's on the same seeded bytes: 1,400-
// byte packets (one datagram's body) and 64 KiB runs. Every pair's outputs
// are compared before anything is timed; a difference ends the program.
//
//   bench_net_RtmfpCryptoBench [--benchmark_filter=...]
//
// OpenSSL uses the processor's AES and SHA instructions where it finds them;
// OPENSSL_ia32cap="~0x1200020000000000:~0x20080128" in the environment makes
// it take its plain x86-64 code instead (no AES-NI, SSSE3, AVX, AVX2, BMI or
// SHA extensions), the fairer peer of table-driven C++.

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/AesCipher.h"
#include "net/rtmfp/base/BigNum.h"
#include "net/rtmfp/base/Sha256.h"

namespace {

using namespace qz::net::rtmfp;

// Inputs shared by both libraries, so that any difference in output comes from the code under
// test. The 16-byte key serves both AES and HMAC.
struct Scene {
  std::vector<uint8_t> data;  ///< 64 KiB of seeded bytes
  uint8_t key[16];
  uint8_t exponent[16];  ///< a group-2 private key
};

// Built on the first call and kept for the rest of the run. The fixed seed gives the same bytes
// every time. The three fills draw from one generator, so reordering them changes the key and the
// exponent.
const Scene& scene() {
  static Scene s = [] {
    Scene made;
    std::mt19937 rng(24111);
    made.data.resize(65536);
    for (uint8_t& b : made.data) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : made.key) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : made.exponent) b = static_cast<uint8_t>(rng());
    return made;
  }();
  return s;
}

// n must be a multiple of 16, because only whole blocks are passed on: 1408 bytes make 88 blocks,
// 65536 make 4096.
void oursCbc(const uint8_t* in, size_t n, uint8_t* out) {
  // Keyed once and kept for the whole process, so key setup stays out of the timed loops, as it
  // does for the context from opensslContext.
  static AesCipher* cipher = [] {
    auto* c = new AesCipher();
    c->setKey(scene().key, 0, AesDirection::Encrypt);
    return c;
  }();
  // Zeroed on each call to match the zero IV in opensslCbc; with different starting blocks the two
  // ciphertexts would not compare equal.
  uint8_t chain[16] = {};
  cipher->encryptCbc(chain, in, n / 16, out);
}

void opensslCbc(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t n, uint8_t* out) {
  static const uint8_t iv[16] = {};
  int length = 0;
  // Null cipher and key keep those already in the context and reset only the IV. Without this, a
  // second call would chain on from the last block of the previous one.
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
  // No final call is needed: with padding off and n a multiple of 16, this one writes all n bytes.
  EVP_EncryptUpdate(ctx, out, &length, in, static_cast<int>(n));
}

// The caller owns the context and must free it. The IV is left out here because opensslCbc sets it
// before each run.
EVP_CIPHER_CTX* opensslContext() {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, scene().key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

void oursSha(const uint8_t* in, size_t n, uint8_t* out) { sha256Digest(in, n, out); }

void opensslSha(const uint8_t* in, size_t n, uint8_t* out) {
  unsigned length = 0;
  EVP_Digest(in, n, out, &length, EVP_sha256(), nullptr);
}

void oursHmac(const uint8_t* in, size_t n, uint8_t* out) { hmacSha256Digest(scene().key, 16, in, n, out); }

void opensslHmac(const uint8_t* in, size_t n, uint8_t* out) {
  unsigned length = 0;
  HMAC(EVP_sha256(), scene().key, 16, in, n, out, &length);
}

/// 2^x mod p in group 2, minimal big-endian.
std::vector<uint8_t> oursPublicKey() {
  // Group 2 has a 1024-bit prime, hence the 128 bytes read from the row.
  const DhGroupRow* row = findDhGroup(2);
  BigNum g, x, p, y;
  g.setInt(2);
  x.readBinary(scene().exponent, 16);
  p.readBinary(row->prime, 128);
  BigNum::expMod(&y, g, x, p);
  uint32_t size = 0;
  // The call without a buffer gets the size, which the vector needs before the second call can
  // fill it.
  y.writeBinary(nullptr, &size);
  std::vector<uint8_t> out(size);
  y.writeBinary(out.data(), &size);
  BigNum::freeAll({&g, &x, &p, &y});
  return out;
}

// The caller supplies the scratch context so that one can serve many calls. The numbers themselves
// are made and freed per call, as in oursPublicKey.
std::vector<uint8_t> opensslPublicKey(BN_CTX* ctx) {
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  BIGNUM* x = BN_bin2bn(scene().exponent, 16, nullptr);
  BIGNUM* p = BN_bin2bn(findDhGroup(2)->prime, 128, nullptr);
  BIGNUM* y = BN_new();
  BN_mod_exp(y, g, x, p, ctx);
  // BN_num_bytes leaves out leading zero bytes, so a result below 2^1016 gives fewer than 128. The
  // vectors are compared by length too, so both sides must use this minimal form.
  std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(y)));
  BN_bn2bin(y, out.data());
  BN_free(g);
  BN_free(x);
  BN_free(p);
  BN_free(y);
  return out;
}

/// Both sides' results on every size, before timing.
bool resultsAgree() {
  const Scene& s = scene();
  EVP_CIPHER_CTX* ctx = opensslContext();
  BN_CTX* bn = BN_CTX_new();
  bool same = true;
  // 1408 is 1400 rounded up to whole AES blocks (87.5 becomes 88). These are the same two sizes
  // that are timed below.
  for (size_t n : {size_t{1408}, s.data.size()}) {
    std::vector<uint8_t> a(n), b(n);
    oursCbc(s.data.data(), n, a.data());
    opensslCbc(ctx, s.data.data(), n, b.data());
    // The comma keeps both actions under the if. A mismatch does not stop the checks, so one run
    // reports every difference.
    if (a != b) std::fprintf(stderr, "AES-128-CBC of %zu bytes differs\n", n), same = false;
    uint8_t da[32], db[32];
    oursSha(s.data.data(), n, da);
    opensslSha(s.data.data(), n, db);
    if (std::memcmp(da, db, 32)) std::fprintf(stderr, "SHA-256 of %zu bytes differs\n", n), same = false;
    oursHmac(s.data.data(), n, da);
    opensslHmac(s.data.data(), n, db);
    if (std::memcmp(da, db, 32)) std::fprintf(stderr, "HMAC-SHA256 of %zu bytes differs\n", n), same = false;
  }
  if (oursPublicKey() != opensslPublicKey(bn)) std::fprintf(stderr, "group-2 public key differs\n"), same = false;
  BN_CTX_free(bn);
  EVP_CIPHER_CTX_free(ctx);
  return same;
}

void BM_OursAesCbc(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> out(n);
  // It also builds the scene and the static cipher, which would otherwise fall into the first
  // timed iteration.
  oursCbc(scene().data.data(), n, out.data());  // untimed first run
  for (auto _ : state) {
    oursCbc(scene().data.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_OpensslAesCbc(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> out(n);
  EVP_CIPHER_CTX* ctx = opensslContext();
  opensslCbc(ctx, scene().data.data(), n, out.data());
  for (auto _ : state) {
    opensslCbc(ctx, scene().data.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The digest function is a template argument, so one loop times all four variants. Each must write
// exactly 32 bytes.
template <void (*Digest)(const uint8_t*, size_t, uint8_t*)>
void BM_Digest(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  uint8_t out[32];
  Digest(scene().data.data(), n, out);
  for (auto _ : state) {
    Digest(scene().data.data(), n, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_OursGroup2PublicKey(benchmark::State& state) {
  oursPublicKey();
  for (auto _ : state) benchmark::DoNotOptimize(oursPublicKey());
}

void BM_OpensslGroup2PublicKey(benchmark::State& state) {
  BN_CTX* ctx = BN_CTX_new();
  opensslPublicKey(ctx);
  for (auto _ : state) benchmark::DoNotOptimize(opensslPublicKey(ctx));
  BN_CTX_free(ctx);
}

// Each Arg is appended to the name, giving for example BM_OursAesCbc/1408. The summary in main
// looks results up by these names, so a rename here must be made there too.
BENCHMARK(BM_OursAesCbc)->Arg(1408)->Arg(65536);
BENCHMARK(BM_OpensslAesCbc)->Arg(1408)->Arg(65536);
BENCHMARK(BM_Digest<oursSha>)->Name("BM_OursSha256")->Arg(1408)->Arg(65536);
BENCHMARK(BM_Digest<opensslSha>)->Name("BM_OpensslSha256")->Arg(1408)->Arg(65536);
BENCHMARK(BM_Digest<oursHmac>)->Name("BM_OursHmacSha256")->Arg(1408)->Arg(65536);
BENCHMARK(BM_Digest<opensslHmac>)->Name("BM_OpensslHmacSha256")->Arg(1408)->Arg(65536);
BENCHMARK(BM_OursGroup2PublicKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslGroup2PublicKey)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!resultsAgree()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / OpenSSL (time):\n");
  // Each entry is the part of the name that follows BM_Ours or BM_Openssl. The public key takes no
  // Arg and so has no size suffix.
  for (const char* pair : {"AesCbc/1408", "AesCbc/65536", "Sha256/1408", "Sha256/65536", "HmacSha256/1408",
                           "HmacSha256/65536", "Group2PublicKey"}) {
    const double ours = reporter.time(std::string("BM_Ours") + pair);
    const double openssl = reporter.time(std::string("BM_Openssl") + pair);
    // A ratio is printed only when both times are positive. Above 1 means the library's own code
    // took longer: 30 against 10 prints 3.00.
    if (ours > 0 && openssl > 0)
      std::printf("  %-18s %.2f (CPU time %.2f)\n", pair, ours / openssl,
                  reporter.cpuTime(std::string("BM_Ours") + pair) / reporter.cpuTime(std::string("BM_Openssl") + pair));
  }
  benchmark::Shutdown();
  return 0;
}
