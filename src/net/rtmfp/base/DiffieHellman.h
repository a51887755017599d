#pragma once
// One side of a finite-field Diffie-Hellman exchange: generator, prime,
// private key, and the public key and shared secret computed from them.
// Numbers cross this interface as big-endian byte strings; computed values
// have their minimal length (no leading zero bytes), so they can be shorter
// than the prime. The private key and the secret are wiped when replaced or
// destroyed.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class RandomSource;

class DiffieHellman : public RefObject {
 public:
  DiffieHellman() = default;
  ~DiffieHellman() override;
  DiffieHellman(const DiffieHellman&) = delete;
  DiffieHellman& operator=(const DiffieHellman&) = delete;

  /// Setting the generator, prime or private key drops both computed values.
  /// Fails for g <= 1.
  bool setGenerator(int32_t g);
  /// Fails for an empty prime.
  bool setPrime(const uint8_t* bytes, uint32_t length);
  /// Fails for an empty key.
  bool setPrivateKey(const uint8_t* bytes, uint32_t length);
  /// `length` bytes from `random`; a failed fill leaves no private key.
  bool generatePrivateKey(uint32_t length, RandomSource* random);

  /// G^X mod P, computed on first use; null unless generator, prime and
  /// private key are set, or when the computation failed. Borrowed until the
  /// next change.
  const uint8_t* publicKey(uint32_t* length);
  /// Y^X mod P for the peer's key Y, which must lie strictly between 1 and
  /// P - 1 and hold at least 16 one bits and 16 zero bits from its top bit
  /// down. A refused key leaves no secret.
  bool computeSharedSecret(const uint8_t* peerKey, uint32_t length);
  /// Null until a secret was computed.
  const uint8_t* sharedSecret(uint32_t* length) const;

 private:
  static constexpr uint8_t kGenerator = 1;
  static constexpr uint8_t kPrime = 2;
  static constexpr uint8_t kPrivateKey = 4;
  static constexpr uint8_t kPublicKey = 8;
  static constexpr uint8_t kSharedSecret = 16;

  int32_t generator_ = 0;
  ByteBuffer prime_;
  ByteBuffer privateKey_;
  ByteBuffer publicKey_;
  ByteBuffer sharedSecret_;
  uint8_t flags_ = 0;
};

}  // namespace qz::net::rtmfp
