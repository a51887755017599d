#include "storage/sql/crypt/internal/PageCodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/modes.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/security/Crypto.h"

namespace qz::storage::sql::crypt {

namespace {

constexpr size_t kBlock = 16;
// Bytes of page 1 that stay plain: page size, versions, reserve, fractions.
constexpr size_t kPlainHeaderStart = 16;
constexpr size_t kPlainHeaderEnd = 24;

void nextCounter(uint8_t block[kBlock]) {
  // Bytes 4 and 5 are a 16-bit little-endian counter; it wraps without
  // carrying into byte 6.
  uint16_t counter = static_cast<uint16_t>(block[4] | (block[5] << 8));
  ++counter;
  block[4] = static_cast<uint8_t>(counter & 0xFF);
  block[5] = static_cast<uint8_t>(counter >> 8);
}

// Forks of this process seen by its children: a child drops the IVs its
// parent had drawn, so that no IV encrypts in two processes.
std::atomic<uint64_t> forkCount{0};
void countFork() { forkCount.fetch_add(1, std::memory_order_relaxed); }
/// False when the fork handler could not be installed: IVs are then drawn one
/// at a time.
bool forksCounted() {
  static const bool installed = pthread_atfork(nullptr, nullptr, countFork) == 0;
  return installed;
}

using Lane = uint8_t __attribute__((vector_size(16)));

// dst = a ^ b over n bytes; dst may be a. Sixteen bytes at a time: the
// compiler does not widen a scalar loop at -O2 when dst and a may overlap.
void xorBytes(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Lane x, y;
    std::memcpy(&x, a + i, 16);
    std::memcpy(&y, b + i, 16);
    x ^= y;
    std::memcpy(dst + i, &x, 16);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dst + i, &x, 8);
  }
  for (; i < n; ++i) dst[i] = a[i] ^ b[i];
}

}  // namespace

SlotKey SlotKey::from(const void* key, size_t length) {
  SlotKey k;
  if (key == nullptr || length == 0) return k;
  const auto* bytes = static_cast<const uint8_t*>(key);
  k.present = true;
  for (size_t i = 0; i < kKeyBytes; ++i) k.bytes[i] = bytes[i % length];
  return k;
}

bool SlotKey::operator==(const SlotKey& other) const {
  if (present != other.present) return false;
  return !present || CRYPTO_memcmp(bytes, other.bytes, kKeyBytes) == 0;
}

void SlotKey::wipe() {
  OPENSSL_cleanse(bytes, kKeyBytes);
  present = false;
}

bool PageGeometry::encryptable() const {
  return pageSize != 0 && reserve >= 32 && reserve < pageSize && usable() % kBlock == 0;
}

bool PageGeometry::fromHeader(const uint8_t h[8], PageGeometry* out) {
  // Offsets 16-17: page size (big-endian, 1 meaning 65536); 20: reserve.
  uint32_t size = (static_cast<uint32_t>(h[0]) << 8) | h[1];
  if (size == 1) size = 65536;
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return false;
  if (h[4] > size - 480) return false;  // the engine needs 480 usable bytes
  out->pageSize = size;
  out->reserve = h[4];
  return true;
}

struct PageCodec::Cipher {
  EVP_CIPHER_CTX* ecb = nullptr;
  EVP_CIPHER_CTX* cbc = nullptr;
  // The CBC context's chaining block: the last block it put out. A MAC
  // starts by feeding chain ^ IV, which puts out AES(IV), so the context
  // never needs its IV set again between pages.
  uint8_t chain[kBlock] = {};
  ~Cipher() {
    EVP_CIPHER_CTX_free(ecb);  // frees and cleanses the key schedule
    EVP_CIPHER_CTX_free(cbc);
    OPENSSL_cleanse(chain, sizeof chain);
  }
  bool init(const uint8_t key[kKeyBytes]) {
    ecb = EVP_CIPHER_CTX_new();
    cbc = EVP_CIPHER_CTX_new();
    if (ecb == nullptr || cbc == nullptr) return false;
    if (EVP_EncryptInit_ex(ecb, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
    if (EVP_EncryptInit_ex(cbc, EVP_aes_128_cbc(), nullptr, key, chain) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    EVP_CIPHER_CTX_set_padding(cbc, 0);
    return true;
  }
  /// After a failed call the context's chaining block is unknown: set it.
  bool resetChain() {
    OPENSSL_cleanse(chain, sizeof chain);
    return EVP_EncryptInit_ex(cbc, nullptr, nullptr, nullptr, chain) == 1;
  }
};

PageCodec::PageCodec() = default;

PageCodec::~PageCodec() {
  keys_[0].wipe();
  keys_[1].wipe();
  if (!keystream_.empty()) OPENSSL_cleanse(keystream_.data(), keystream_.size());
  if (!macWork_.empty()) OPENSSL_cleanse(macWork_.data(), macWork_.size());
  OPENSSL_cleanse(ivPool_, sizeof ivPool_);
}

void PageCodec::setKey(KeySlot slot, const SlotKey& key) {
  int i = static_cast<int>(slot);
  keys_[i].wipe();
  ciphers_[i].reset();
  if (!key.present) return;
  keys_[i] = key;
  auto cipher = std::make_unique<Cipher>();
  // A context the library cannot set up leaves the slot keyed but without a
  // cipher: every transform with it then fails instead of passing through.
  if (cipher->init(key.bytes)) ciphers_[i] = std::move(cipher);
}

void PageCodec::copySlot(KeySlot from, KeySlot to) {
  if (from == to) return;
  SlotKey k = key(from);
  setKey(to, k);
  k.wipe();
}

void PageCodec::reserveWork(size_t pageSize) {
  if (keystream_.size() < pageSize) keystream_.resize(pageSize);
  if (macWork_.size() < pageSize) macWork_.resize(pageSize);
}

bool PageCodec::nextIv(uint8_t iv[kIvBytes]) {
  if (!forksCounted()) return platform::secureRandomBytes(iv, kIvBytes);
  const uint64_t forks = forkCount.load(std::memory_order_relaxed);
  if (ivsLeft_ == 0 || ivPoolFork_ != forks) {
    ivsLeft_ = 0;
    if (!platform::secureRandomBytes(ivPool_, sizeof ivPool_)) return false;
    ivsLeft_ = kPooledIvs;
    ivPoolFork_ = forks;
  }
  --ivsLeft_;
  uint8_t* next = ivPool_ + ivsLeft_ * kIvBytes;
  std::memcpy(iv, next, kIvBytes);
  OPENSSL_cleanse(next, kIvBytes);  // used once only
  return true;
}

bool PageCodec::keystream(KeySlot slot, const uint8_t iv[kIvBytes], size_t blocks) {
  Cipher* c = ciphers_[static_cast<int>(slot)].get();
  if (c == nullptr) return false;
  uint8_t* out = keystream_.data();
  // Each block is the IV with the counter in bytes 4 and 5 (written last, so
  // no block is read back while its narrow stores are in flight).
  uint16_t counter = static_cast<uint16_t>(iv[4] | (iv[5] << 8));
  for (size_t i = 0; i < blocks; ++i, ++counter) {
    uint8_t* block = out + i * kBlock;
    std::memcpy(block, iv, kBlock);
    block[4] = static_cast<uint8_t>(counter & 0xFF);
    block[5] = static_cast<uint8_t>(counter >> 8);
  }
  // NOTE: all counter blocks go through the cipher in one call; the library
  // then runs its wide AES path instead of one block per call.
  int written = 0;
  return EVP_EncryptUpdate(c->ecb, out, &written, out, static_cast<int>(blocks * kBlock)) == 1 &&
         written == static_cast<int>(blocks * kBlock);
}

bool PageCodec::computeMac(KeySlot slot, const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                           uint8_t mac[kMacBytes]) {
  Cipher* c = ciphers_[static_cast<int>(slot)].get();
  if (c == nullptr) return false;
  // X_0 = AES(IV), X_(i+1) = AES(X_i ^ B_i): a CBC encryption of the content
  // whose IV is AES(IV); the MAC is its last block. X_0 comes out of the
  // running context as the encryption of chain ^ IV.
  uint8_t first[kBlock];
  xorBytes(first, c->chain, iv, kBlock);
  int written = 0;
  uint8_t* out = macWork_.data();
  if (EVP_EncryptUpdate(c->cbc, out, &written, first, kBlock) != 1 || written != kBlock ||
      EVP_EncryptUpdate(c->cbc, out, &written, content, static_cast<int>(length)) != 1 ||
      written != static_cast<int>(length)) {
    c->resetChain();
    return false;
  }
  std::memcpy(mac, out + length - kBlock, kMacBytes);
  std::memcpy(c->chain, mac, kBlock);
  return true;
}

bool PageCodec::encryptPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, const uint8_t* plain,
                            uint8_t* out) {
  reserveWork(g.pageSize);
  // A new IV for every write: two writes of the same page differ.
  uint8_t iv[kIvBytes];
  if (!nextIv(iv)) return false;
  uint8_t mac[kMacBytes];
  if (!computeMac(slot, iv, plain, g.usable(), mac)) return false;
  return seal(slot, g, pageNumber, plain, iv, mac, out);
}

bool PageCodec::seal(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, const uint8_t* plain,
                     const uint8_t iv[kIvBytes], const uint8_t mac[kMacBytes], uint8_t* out) {
  const size_t u = g.usable();
  // Content and MAC XOR keystream, IV plain; the rest of the reserve (beyond
  // 32 bytes) is copied as the engine left it.
  if (!keystream(slot, iv, (u + kMacBytes) / kBlock)) return false;
  const uint8_t* ks = keystream_.data();
  xorBytes(out, plain, ks, u);
  xorBytes(out + u, mac, ks + u, kMacBytes);
  std::memcpy(out + u + kMacBytes, iv, kIvBytes);
  if (g.reserve > kMacBytes + kIvBytes) {
    std::memcpy(out + u + kMacBytes + kIvBytes, plain + u + kMacBytes + kIvBytes,
                g.reserve - kMacBytes - kIvBytes);
  }
  if (pageNumber == 1) std::memcpy(out + kPlainHeaderStart, plain + kPlainHeaderStart, kPlainHeaderEnd - kPlainHeaderStart);
  return true;
}

bool PageCodec::encryptPages(KeySlot slot, const PageGeometry& g, size_t count, const uint32_t* pageNumbers,
                             const uint8_t* const* plain, uint8_t* const* out) {
  if (count == 0 || count > kLanePages) return count == 0;
  // One page has no lanes to share: the library's CBC chain is faster.
  if (count == 1) return encryptPage(slot, g, pageNumbers[0], plain[0], out[0]);
  Cipher* c = ciphers_[static_cast<int>(slot)].get();
  if (c == nullptr) return false;
  reserveWork(g.pageSize);
  const size_t u = g.usable();
  uint8_t ivs[kLanePages][kIvBytes];
  uint8_t x[kLanePages * kBlock];  // the chains' blocks, lane after lane
  for (size_t i = 0; i < count; ++i) {
    if (!nextIv(ivs[i])) return false;
    std::memcpy(x + i * kBlock, ivs[i], kBlock);
  }
  // X_0 = AES(IV), X_(k+1) = AES(X_k ^ B_k) in every lane at once.
  const int width = static_cast<int>(count * kBlock);
  int written = 0;
  bool ok = EVP_EncryptUpdate(c->ecb, x, &written, x, width) == 1 && written == width;
  for (size_t at = 0; ok && at < u; at += kBlock) {
    for (size_t i = 0; i < count; ++i) {
      Lane chain, block;
      std::memcpy(&chain, x + i * kBlock, kBlock);
      std::memcpy(&block, plain[i] + at, kBlock);
      chain ^= block;
      std::memcpy(x + i * kBlock, &chain, kBlock);
    }
    ok = EVP_EncryptUpdate(c->ecb, x, &written, x, width) == 1 && written == width;
  }
  for (size_t i = 0; ok && i < count; ++i) ok = seal(slot, g, pageNumbers[i], plain[i], ivs[i], x + i * kBlock, out[i]);
  OPENSSL_cleanse(ivs, sizeof ivs);
  OPENSSL_cleanse(x, sizeof x);
  return ok;
}

PageCheck PageCodec::decryptPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, uint8_t* page) {
  if (decryptKnownPage(slot, g, pageNumber, page) != PageCheck::Authentic) return PageCheck::Failed;
  const size_t u = g.usable();
  uint8_t iv[kIvBytes];
  std::memcpy(iv, page + u + kMacBytes, kIvBytes);
  uint8_t mac[kMacBytes];
  if (!computeMac(slot, iv, page, u, mac)) return PageCheck::Failed;
  return CRYPTO_memcmp(mac, page + u, kMacBytes) == 0 ? PageCheck::Authentic : PageCheck::Forged;
}

PageCheck PageCodec::decryptKnownPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, uint8_t* page) {
  const size_t u = g.usable();
  reserveWork(g.pageSize);
  uint8_t iv[kIvBytes];
  std::memcpy(iv, page + u + kMacBytes, kIvBytes);
  if (!keystream(slot, iv, (u + kMacBytes) / kBlock)) return PageCheck::Failed;
  uint8_t plainHeader[kPlainHeaderEnd - kPlainHeaderStart];
  if (pageNumber == 1) std::memcpy(plainHeader, page + kPlainHeaderStart, sizeof plainHeader);
  const uint8_t* ks = keystream_.data();
  xorBytes(page, page, ks, u + kMacBytes);
  if (pageNumber == 1) std::memcpy(page + kPlainHeaderStart, plainHeader, sizeof plainHeader);
  return PageCheck::Authentic;
}

// ---- The verification memo.

namespace {

/// The hash key of this process, drawn at its first use and again in every
/// forked child.
struct ProcessHashKey {
  std::mutex lock;
  uint8_t key[kKeyBytes] = {};
  bool drawn = false;
  uint64_t fork = 0;
};

ProcessHashKey& processHashKey() {
  static ProcessHashKey* k = new ProcessHashKey;  // never destroyed: memos may close at exit
  return *k;
}

}  // namespace

/// GHASH under the process's hash key. The library's GCM mode functions are
/// called directly: through the cipher interface each page's nonce went
/// through its parameter lookup, about a quarter of the hash's time.
struct VerifyMemo::Hash {
  EVP_CIPHER_CTX* aes = nullptr;  ///< AES under the hash key, for the GCM block function
  GCM128_CONTEXT* gcm = nullptr;
  bool failed = false;            ///< the block function failed since the last nonce
  ~Hash() {
    CRYPTO_gcm128_release(gcm);  // cleanses the hash key's powers
    EVP_CIPHER_CTX_free(aes);    // cleanses the key schedule
  }
  static void block(const unsigned char in[16], unsigned char out[16], const void* self) {
    auto* h = static_cast<Hash*>(const_cast<void*>(self));
    int written = 0;
    if (EVP_EncryptUpdate(h->aes, out, &written, in, 16) != 1 || written != 16) {
      std::memset(out, 0, 16);
      h->failed = true;
    }
  }
};

namespace {

/// The hash under the process's hash key as of fork count `forks`; null
/// when no key can be drawn or the library fails.
std::unique_ptr<VerifyMemo::Hash> newHash(uint64_t forks) {
  ProcessHashKey& k = processHashKey();
  std::lock_guard<std::mutex> g(k.lock);
  if (!k.drawn || k.fork != forks) {
    k.drawn = false;
    if (!platform::secureRandomBytes(k.key, kKeyBytes)) return nullptr;
    k.drawn = true;
    k.fork = forks;
  }
  auto h = std::make_unique<VerifyMemo::Hash>();
  h->aes = EVP_CIPHER_CTX_new();
  if (h->aes == nullptr || EVP_EncryptInit_ex(h->aes, EVP_aes_128_ecb(), nullptr, k.key, nullptr) != 1) return nullptr;
  EVP_CIPHER_CTX_set_padding(h->aes, 0);
  h->gcm = CRYPTO_gcm128_new(h.get(), VerifyMemo::Hash::block);
  if (h->gcm == nullptr || h->failed) return nullptr;
  return h;
}

constexpr size_t kMinMemoEntries = 64;

}  // namespace

VerifyMemo::VerifyMemo() = default;

VerifyMemo::~VerifyMemo() { clear(); }

void VerifyMemo::wipeTable() {
  if (!table_.empty()) OPENSSL_cleanse(table_.data(), table_.size() * sizeof(Entry));
}

void VerifyMemo::clear() {
  wipeTable();
  table_.clear();
  table_.shrink_to_fit();
  hash_.reset();
}

bool VerifyMemo::ready() {
  if (broken_ || !forksCounted()) return false;
  const uint64_t forks = forkCount.load(std::memory_order_relaxed);
  if (hash_ != nullptr && fork_ == forks) return true;
  // First use, or a forked child: digests under the parent's key are dropped.
  clear();
  hash_ = newHash(forks);
  if (hash_ == nullptr) {
    broken_ = true;
    return false;
  }
  fork_ = forks;
  return true;
}

bool VerifyMemo::digest(uint32_t pageNumber, const uint8_t* bytes, size_t length, Digest* out) {
  if (!ready()) return false;
  // The page number is the nonce: the page is hashed as additional data only.
  uint8_t nonce[12] = {};
  std::memcpy(nonce, &pageNumber, sizeof pageNumber);
  hash_->failed = false;
  CRYPTO_gcm128_setiv(hash_->gcm, nonce, sizeof nonce);
  if (CRYPTO_gcm128_aad(hash_->gcm, bytes, length) != 0) return false;
  CRYPTO_gcm128_tag(hash_->gcm, out->data(), out->size());
  return !hash_->failed;
}

bool VerifyMemo::matches(uint32_t pageNumber, const Digest& d) const {
  if (table_.empty() || pageNumber == 0) return false;
  const Entry& e = table_[pageNumber & (table_.size() - 1)];
  return e.pageNumber == pageNumber && CRYPTO_memcmp(e.digest.data(), d.data(), d.size()) == 0;
}

void VerifyMemo::remember(uint32_t pageNumber, const Digest& d) {
  if (pageNumber == 0) return;
  if (pageNumber >= table_.size() && table_.size() < kMaxEntries) {
    // Grown to the file's pages, so that they do not share entries.
    size_t size = std::max(kMinMemoEntries, table_.size());
    while (size <= pageNumber && size < kMaxEntries) size *= 2;
    std::vector<Entry> grown(size);
    for (const Entry& e : table_) {
      if (e.pageNumber != 0) grown[e.pageNumber & (size - 1)] = e;
    }
    wipeTable();
    table_.swap(grown);
  }
  Entry& e = table_[pageNumber & (table_.size() - 1)];
  e.pageNumber = pageNumber;
  e.digest = d;
}

void VerifyMemo::forget(uint32_t pageNumber) {
  if (table_.empty()) return;
  Entry& e = table_[pageNumber & (table_.size() - 1)];
  if (e.pageNumber != pageNumber) return;
  OPENSSL_cleanse(&e, sizeof e);
}

void VerifyMemo::forgetFrom(uint32_t first) {
  for (Entry& e : table_) {
    if (e.pageNumber >= first) OPENSSL_cleanse(&e, sizeof e);
  }
}

std::vector<std::pair<uint32_t, VerifyMemo::Digest>> VerifyMemo::entries() const {
  std::vector<std::pair<uint32_t, Digest>> out;
  for (const Entry& e : table_) {
    if (e.pageNumber != 0) out.emplace_back(e.pageNumber, e.digest);
  }
  return out;
}

void aes128EncryptBlock(const uint8_t key[kKeyBytes], const uint8_t in[16], uint8_t out[16]) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out, &written, in, 16);
  EVP_CIPHER_CTX_free(ctx);
}

void referenceKeystream(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], size_t length, uint8_t* out) {
  uint8_t counter[kBlock];
  std::memcpy(counter, iv, kBlock);
  for (size_t at = 0; at < length; at += kBlock) {
    uint8_t block[kBlock];
    aes128EncryptBlock(key, counter, block);
    std::memcpy(out + at, block, std::min(kBlock, length - at));
    nextCounter(counter);
  }
}

void referenceMac(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                  uint8_t mac[kMacBytes]) {
  uint8_t x[kBlock];
  aes128EncryptBlock(key, iv, x);
  for (size_t at = 0; at + kBlock <= length; at += kBlock) {
    uint8_t in[kBlock];
    for (size_t i = 0; i < kBlock; ++i) in[i] = x[i] ^ content[at + i];
    aes128EncryptBlock(key, in, x);
  }
  std::memcpy(mac, x, kMacBytes);
}

}  // namespace qz::storage::sql::crypt
