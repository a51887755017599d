/*
 * One-shot cryptographic calls over OpenSSL that share no state except a test switch for the
 * random source. Each call maps the platform's own kinds and lengths to what the library takes,
 * bridges its int-sized counts and checks that as many bytes came out as were expected. Failure
 * comes back as a plain false, without the library's reason.
 */
#include "platform/security/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace qz::platform {

namespace {

const EVP_MD* digestOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  return nullptr;
}

}  // namespace

size_t digestLength(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return 16;
    case DigestKind::Sha1: return 20;
    case DigestKind::Sha256: return 32;
    case DigestKind::Sha512: return 64;
  }
  return 0;
}

bool digest(DigestKind kind, const void* data, size_t length, uint8_t* out) {
  unsigned int written = 0;
  // Empty input may come with a null pointer, so a valid address replaces it while the length
  // stays 0. The count written must also match digestLength(), for example 32 for Sha256.
  return EVP_Digest(length ? data : "", length, out, &written, digestOf(kind), nullptr) == 1 &&
         written == digestLength(kind);
}

bool hmacSha256(const uint8_t* key, size_t keyLength, const void* data, size_t length, uint8_t out[32]) {
  // HMAC takes the key length as an int, so a longer key would be narrowed to a wrong length by
  // the cast below.
  if (keyLength > INT_MAX) return false;
  unsigned int written = 0;
  static const uint8_t kNothing = 0;
  return HMAC(EVP_sha256(), keyLength ? key : &kNothing, static_cast<int>(keyLength),
              length ? static_cast<const uint8_t*>(data) : &kNothing, length, out, &written) != nullptr &&
         written == 32;
}

bool equalInConstantTime(const void* a, const void* b, size_t length) { return CRYPTO_memcmp(a, b, length) == 0; }

bool aesCbcNoPadding(CipherOp op, const uint8_t* key, size_t keyLength, const uint8_t iv[16], const uint8_t* in,
                     size_t length, uint8_t* out) {
  const EVP_CIPHER* cipher = keyLength == 16   ? EVP_aes_128_cbc()
                             : keyLength == 24 ? EVP_aes_192_cbc()
                             : keyLength == 32 ? EVP_aes_256_cbc()
                                               : nullptr;
  if (!cipher || length % 16 != 0) return false;
  // Nothing to transform: the key, the IV and both buffers are not touched.
  if (length == 0) return true;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, op == CipherOp::Encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  // The library counts in int: long buffers go through in steps.
  constexpr size_t kStep = size_t{1} << 30;
  for (size_t done = 0; ok && done < length;) {
    const size_t n = length - done < kStep ? length - done : kStep;
    int moved = 0;
    // Each step is a multiple of 16 and padding is off, so an update must return exactly what it
    // took. 2.5 GiB goes through as 1, 1 and 0.5 GiB, with the chaining value carried along in
    // ctx.
    ok = EVP_CipherUpdate(ctx, out + done, &moved, in + done, static_cast<int>(n)) == 1 &&
         static_cast<size_t>(moved) == n;
    done += n;
  }
  int tail = 0;
  // With whole blocks and no padding the final call has nothing to write, so a non-empty tail
  // counts as failure.
  ok = ok && EVP_CipherFinal_ex(ctx, out + length, &tail) == 1 && tail == 0;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

namespace {
std::atomic<bool> gRandomFails{false};
}  // namespace

void failRandomSourceForTesting(bool fail) { gRandomFails.store(fail, std::memory_order_relaxed); }

bool secureRandomBytes(void* buffer, size_t length) {
  if (!buffer) return false;
  if (gRandomFails.load(std::memory_order_relaxed)) {
    std::memset(buffer, 0, length);
    return false;
  }
  auto* p = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length;) {
    // RAND_bytes counts in int, so a larger buffer is filled in pieces of at most INT_MAX bytes.
    const size_t n = length - done < INT_MAX ? length - done : INT_MAX;
    if (RAND_bytes(p + done, static_cast<int>(n)) != 1) {
      std::memset(buffer, 0, length);
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace qz::platform
