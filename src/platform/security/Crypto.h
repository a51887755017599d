#pragma once
// The platform's cryptography as the security services call it: one-shot
// digests, HMAC-SHA-256, AES-CBC without padding and cryptographic random bytes, over
// OpenSSL. Each call works straight on the caller's buffers (no copies).
// Re-entrant; any thread.

#include <cstddef>
#include <cstdint>

namespace qz::platform {

enum class DigestKind { Md5, Sha1, Sha256, Sha512 };
enum class CipherOp { Encrypt, Decrypt };

/// 16, 20, 32 or 64.
size_t digestLength(DigestKind kind);
/// Writes digestLength(kind) bytes to `out`; false when the library fails.
bool digest(DigestKind kind, const void* data, size_t length, uint8_t* out);
/// HMAC-SHA-256 of `data` under `key` into 32 bytes; false when the library
/// fails.
bool hmacSha256(const uint8_t* key, size_t keyLength, const void* data, size_t length, uint8_t out[32]);
/// Whether two buffers of `length` bytes are equal, in a time that does not
/// depend on where they differ (for comparing authentication tags).
bool equalInConstantTime(const void* a, const void* b, size_t length);
/// AES in CBC mode without padding with a 16, 24 or 32-byte key; `length` a
/// multiple of 16; `out` may be `in`. False for other key or data lengths,
/// or when the library fails.
bool aesCbcNoPadding(CipherOp op, const uint8_t* key, size_t keyLength, const uint8_t iv[16], const uint8_t* in,
                     size_t length, uint8_t* out);
/// Fills `buffer` from the library's cryptographic generator; false when it
/// cannot (the buffer is then zeroed, never left half random).
bool secureRandomBytes(void* buffer, size_t length);
/// Tests only: while on, secureRandomBytes fails as a generator that cannot
/// deliver does (callers' failure paths are otherwise unreachable). Any thread.
void failRandomSourceForTesting(bool fail);

}  // namespace qz::platform
