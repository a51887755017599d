#pragma once
// A peer's certificate as it arrives in RHello and IIKeying: a list of
// options whose first zero-length option, when present, ends the identity
// part (what the peer ID is the SHA-256 of; options after it are ignored).
// The identity part may name a host, say that the peer accepts ancillary
// data, offer Diffie-Hellman groups (2, 5, 14) or carry explicit public keys
// for them. The certificate keeps its own copy of the bytes; the keys it
// hands out point into that copy.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

/// Option types of a certificate's identity part.
constexpr uint64_t kCertHostName = 0x00;
constexpr uint64_t kCertAncillary = 0x0a;
constexpr uint64_t kCertGroupOffer = 0x15;
constexpr uint64_t kCertStaticKey = 0x1d;

class PeerCertificate : public RefObject {
 public:
  /// Bits of flags().
  static constexpr uint8_t kAcceptsAncillary = 0x01;
  static constexpr uint8_t kExplicitKeys = 0x02;
  static constexpr uint8_t kGroup2 = 0x04;
  static constexpr uint8_t kGroup5 = 0x08;
  static constexpr uint8_t kGroup14 = 0x10;

  PeerCertificate() = default;
  ~PeerCertificate() override;

  /// Resets, copies the bytes and reads them: false for null bytes or a
  /// malformed option in the identity part (a length past the end, a type
  /// that does not fit its option, a group number that cannot be read);
  /// true otherwise, also for zero bytes.
  bool parse(const uint8_t* bytes, uint32_t length);
  bool parseBuffer(const ByteBuffer* buffer);

  /// The certificate bytes (empty before a parse).
  const ByteBuffer& bytes() const { return bytes_; }
  /// Bytes of the identity part.
  uint32_t identityLength() const { return identityLength_; }
  /// The host name with its terminating zero, or null.
  const ByteBuffer* hostName() const { return hostName_; }
  uint8_t flags() const { return flags_; }
  bool acceptsAncillary() const { return flags_ & kAcceptsAncillary; }
  bool hasExplicitKeys() const { return flags_ & kExplicitKeys; }

  /// With explicit keys and a group of 2, 5 or 14 that has a key: the key's
  /// bytes inside the certificate; null otherwise.
  const uint8_t* publicKey(int32_t group, uint32_t* length) const;
  /// With explicit keys: whether there is a key for the group; else whether
  /// the group is offered (false for groups other than 2, 5, 14).
  bool supportsGroup(int32_t group) const;
  /// The preferred group when both support it, else the first of 14, 5, 2
  /// both support; -1 when none (or no other certificate).
  int32_t commonGroup(const PeerCertificate* other, int32_t preferred) const;

 private:
  void reset();

  ByteBuffer bytes_;
  uint32_t identityLength_ = 0;
  ByteBuffer* hostName_ = nullptr;  ///< Owned.
  /// Offset and length of each group's key inside bytes_: groups 2, 5, 14.
  uint32_t keyOffset_[3] = {};
  uint32_t keyLength_[3] = {};
  uint8_t flags_ = 0;
};

}  // namespace qz::net::rtmfp
