#pragma once
// The library's digest, SHA-256, and its message authentication code, HMAC
// over SHA-256. Contexts live inside their owners or on the stack; nothing
// is allocated while hashing. `sha256Digest` also serves code outside the
// peer-to-peer library.

#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

constexpr size_t kSha256Length = 32;

class Sha256 : public RefObject {
 public:
  /// The initial hash values, length 0, flags clear.
  Sha256();
  /// Clears the state (it may be derived from an HMAC key).
  ~Sha256() override;
  /// A copy continues from the same state (HMAC keeps its keyed contexts).
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);

  /// Length 0 succeeds at once; fails for null bytes, and once the digest has
  /// been finished (the context then stays in the error state).
  bool update(const void* bytes, size_t length);
  /// Writes the 32-byte digest. Fails for a null output or in the error
  /// state, writing nothing; finishing again writes the same digest.
  bool finish(uint8_t* out);
  bool isFinished() const { return computed_ != 0; }
  bool hasError() const { return error_ != 0; }

 private:
  void compress(const uint8_t* block);

  uint32_t hash_[8];
  uint64_t bitLength_ = 0;
  int32_t blockIndex_ = 0;  ///< Bytes waiting in block_.
  uint8_t block_[64] = {};
  uint8_t computed_ = 0;
  uint8_t error_ = 0;  ///< Input offered after finishing.
};

/// One-shot digest; false for null bytes with a non-zero length or a null out.
bool sha256Digest(const void* bytes, size_t length, uint8_t* out);

class HmacSha256 : public RefObject {
 public:
  HmacSha256() = default;
  ~HmacSha256() override = default;
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  /// A key longer than 64 bytes is hashed first. Fails for a null key with a
  /// non-zero length (a null key of length 0 is the empty key).
  bool setKey(const void* key, size_t length);
  bool update(const void* bytes, size_t length) { return working_.update(bytes, length); }
  /// The 32-byte tag of what was given since setKey or reset. The keyed
  /// contexts are left as they are.
  bool finish(uint8_t* out);
  /// Same key, new message.
  void reset() { working_ = inner_; }

 private:
  Sha256 inner_;    ///< After the key XOR 0x36 block.
  Sha256 outer_;    ///< After the key XOR 0x5c block.
  Sha256 working_;  ///< Receives the message.
};

/// One-shot MAC on a temporary object.
bool hmacSha256Digest(const void* key, size_t keyLength, const void* data, size_t dataLength, uint8_t* out);

}  // namespace qz::net::rtmfp
