// Scenes: classifying and checking 100,000 seeded URLs against a policy of
// 50 grants (it runs on every load); SHA-256 and AES-CBC of 64 MB through
// the platform layer and through OpenSSL called directly on the same bytes.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/security/Crypto.h"
#include "security/CrossDomainPolicy.h"
#include "security/SandboxKinds.h"
#include "security/UrlRecord.h"

namespace {

using namespace qz;

// Both callbacks are empty, so whatever the policy reports to its owner adds no output or
// formatting to the timed loop.
class SilentOwner final : public PolicyOwner {
 public:
  void log(int32_t, int32_t, std::initializer_list<const char*>) override {}
  void queueTlsPolicy(const CrossDomainPolicy&, const char*) override {}
};

// The fixed seed makes each call return the same list. Adding, dropping or moving a draw shifts
// every later URL and with them the granted counter.
std::vector<std::string> seededUrls(size_t count) {
  std::mt19937 rng(2026);
  static const char* const kSchemes[] = {"http://", "https://", "file:///", "app:/", "rtmp://", "ftp://"};
  std::vector<std::string> urls;
  urls.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string u = kSchemes[rng() % 6];
    u += "h" + std::to_string(rng() % 80) + ".site" + std::to_string(rng() % 7) + ".example";
    if (rng() % 4 == 0) u += ":" + std::to_string(8000 + rng() % 100);
    u += "/dir" + std::to_string(rng() % 10) + "/file" + std::to_string(rng() % 1000) + ".xml";
    if (rng() % 3 == 0) u += "?q=" + std::to_string(rng());
    urls.push_back(u);
  }
  return urls;
}

// Entry i names host h<i>.site<i % 7>, with "*." in front of every fifth: i = 8 gives
// "h8.site1.example", i = 10 gives "*.h10.site3.example". seededUrls draws from 80 x 7 = 560 host
// names, of which the 40 entries without a wildcard spell out 40.
std::string policyDocument() {
  std::string doc = "<cross-domain-policy>";
  for (int i = 0; i < 50; ++i)
    doc += "<allow-access-from domain=\"" + std::string(i % 5 == 0 ? "*." : "") + "h" + std::to_string(i) +
           ".site" + std::to_string(i % 7) + ".example\"/>";
  return doc + "</cross-domain-policy>";
}

// Per URL: the record, its sandbox kind, the policy's coverage and grant.
void BM_ClassifyAndCheck(benchmark::State& state) {
  const std::vector<std::string> urls = seededUrls(100000);
  // Declared before the policy, which is given their addresses, so that both are destroyed after
  // it.
  SilentOwner owner;
  PolicySite site;
  CrossDomainPolicy policy(&owner, &site);
  policy.setPolicyUrl("http://h1.site1.example/crossdomain.xml");
  // The count is checked as well as the result, since a list with fewer entries would make the
  // grant walk look cheaper. It must change together with the loop bound in policyDocument.
  if (!policy.parse(policyDocument().c_str()) || policy.accessList.size() != 50) {
    state.SkipWithError("policy did not parse");
    return;
  }
  const LocalSandboxSettings settings;
  size_t granted = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter reports the grants of one pass and does not grow with
    // the iteration count.
    granted = 0;
    for (const std::string& u : urls) {
      const UrlRecord record(u.c_str());
      const int32_t kind = sandboxKindForUrl(record, 10, 1, settings);
      // Worked out before the kind is tested, so URLs that are not remote pay for this too and
      // skip only the two policy questions.
      const PryleString domain = domainOfUrlText(u.c_str(), true);
      if (kind != kSandboxRemote) continue;
      // Both questions for every remote URL: the grant walk is the part that grows with the policy.
      const bool covered = policy.coversUrl(u.c_str());
      const bool grant = policy.grants(CrossDomainPolicy::List::Access, domain.text(), true, nullptr, 0);
      granted += grant;
      benchmark::DoNotOptimize(covered);
    }
    benchmark::DoNotOptimize(granted);
  }
  // items_per_second: checks per second (1e6 / it is the µs per check).
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  state.counters["granted"] = static_cast<double>(granted);
}
BENCHMARK(BM_ClassifyAndCheck)->Unit(benchmark::kMillisecond);

// 67,108,864 bytes: a multiple of the 16-byte AES block, as encryption without padding needs, and
// small enough for the int length in directAes.
constexpr size_t kBytes = size_t{64} << 20;

// Filled once, on the first call. The agreement checks make that call before any timed loop, so
// the fill is never measured.
const std::vector<uint8_t>& bigBuffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kBytes);
    std::mt19937 rng(7);
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

bool directSha256(const uint8_t* data, size_t n, uint8_t* out) {
  unsigned int len = 0;
  return EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr) == 1;
}

// Padding is turned off after the cipher is set; left on, the final step would write 16 bytes more
// than n, past an output buffer of n bytes. n must therefore be a multiple of 16, or the final
// step fails. A failed step stops the chain, and the context is still freed.
bool directAes(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n, uint8_t* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int moved = 0;
  int tail = 0;
  const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_EncryptUpdate(ctx, out, &moved, in, static_cast<int>(n)) == 1 &&
                  EVP_EncryptFinal_ex(ctx, out + moved, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Both sides' results agree before either is timed.
bool shaAgrees() {
  uint8_t a[32], b[32];
  // The && order matters: the arrays are compared only once both digests have been written.
  return platform::digest(platform::DigestKind::Sha256, bigBuffer().data(), kBytes, a) &&
         directSha256(bigBuffer().data(), kBytes, b) && std::memcmp(a, b, 32) == 0;
}

void BM_Sha256_Layer(benchmark::State& state) {
  if (!shaAgrees()) return state.SkipWithError("digests differ");
  uint8_t out[32];
  for (auto _ : state) {
    platform::digest(platform::DigestKind::Sha256, bigBuffer().data(), kBytes, out);
    benchmark::DoNotOptimize(out);
  }
  // Every iteration hashes the whole buffer, so the reported bytes per second compare directly
  // with the OpenSSL run.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
void BM_Sha256_OpenSsl(benchmark::State& state) {
  if (!shaAgrees()) return state.SkipWithError("digests differ");
  uint8_t out[32];
  for (auto _ : state) {
    directSha256(bigBuffer().data(), kBytes, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Sha256_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OpenSsl)->Unit(benchmark::kMillisecond);

// directAes passes no lengths: AES-256-CBC reads exactly 32 key bytes and 16 IV bytes, so these
// array sizes must stay.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// The layer writes into a and the direct call into b. Both must already hold kBytes, because only
// their data pointers are handed on.
bool aesAgrees(std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  return platform::aesCbcNoPadding(platform::CipherOp::Encrypt, kKey, 32, kIv, bigBuffer().data(), kBytes, a.data()) &&
         directAes(kKey, kIv, bigBuffer().data(), kBytes, b.data()) && a == b;
}

void BM_AesCbc_Layer(benchmark::State& state) {
  // Allocated and written before timing, so the loop reuses memory that is already mapped.
  std::vector<uint8_t> out(kBytes), check(kBytes);
  if (!aesAgrees(out, check)) return state.SkipWithError("ciphertexts differ");
  for (auto _ : state) {
    // Starts from the same IV each time; no chaining carries over, so every iteration does
    // identical work.
    platform::aesCbcNoPadding(platform::CipherOp::Encrypt, kKey, 32, kIv, bigBuffer().data(), kBytes, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
void BM_AesCbc_OpenSsl(benchmark::State& state) {
  std::vector<uint8_t> out(kBytes), check(kBytes);
  // The arguments are swapped against the layer's benchmark, so that out is again the buffer
  // filled by the side about to be timed.
  if (!aesAgrees(check, out)) return state.SkipWithError("ciphertexts differ");
  for (auto _ : state) {
    directAes(kKey, kIv, bigBuffer().data(), kBytes, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_AesCbc_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCbc_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
