#pragma once
// The one object through which the library reaches every cryptographic
// service: the local certificate and peer ID, the handshake's key agreement,
// packet protection, signatures, digests, random bytes, endpoint
// discriminators and group ring addresses. One per RTMFP connection; the
// session manager keeps it for its lifetime.
//
// Buffers handed back come from baseAlloc and are the caller's to baseFree.
// The local identity is made once, at construction: a static Diffie-Hellman
// key for group 2 in the certificate (what the NetConnection layer uses), or
// an ephemeral-mode certificate offering groups 2, 5 and 14.

#include <cstdint>

#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class RandomSource;
class Uint256;

enum class KeyMode : uint8_t { Static, Ephemeral };

/// The key that protects handshake packets of session ID 0 (both ends must
/// use the same one).
constexpr uint8_t kDefaultSessionKey[16] = {'Q', 'o', 'r', 'v', 'i', 'n', 't', ' ',
                                            'K', 'e', 'l', 's', 'a', ' ', '9', '1'};

class CryptoAdapter : public RefObject {
 public:
  /// `random` is retained (null: a new RandomSource over the random device).
  /// `defaultKey` (16 bytes) overrides kDefaultSessionKey. Without random
  /// bytes the adapter has no identity: isUsable() is false and every
  /// handshake step fails.
  CryptoAdapter(KeyMode mode, const char* hostName, RandomSource* random, const uint8_t* defaultKey = nullptr);
  ~CryptoAdapter() override;
  CryptoAdapter(const CryptoAdapter&) = delete;
  CryptoAdapter& operator=(const CryptoAdapter&) = delete;

  bool isUsable() const { return usable_; }

  // The handshake's key agreement. The SessionCrypto returned is the
  // caller's reference; on failure nothing is left behind.
  /// The initiator's component for the responder whose certificate is
  /// `peer`: into `*component` (baseAlloc) and `*length`.
  virtual SessionCrypto* beginInitiatorKeying(const PeerCertificate* peer, uint8_t** component, uint32_t* length);
  /// The responder's side: the keyed SessionCrypto and its component.
  virtual SessionCrypto* responderKeying(const PeerCertificate* initiator, const uint8_t* initiatorComponent,
                                         uint32_t initiatorLength, uint8_t** component, uint32_t* length);
  /// The initiator's finish on the responder's component; keys `crypto`.
  virtual bool finishInitiatorKeying(const PeerCertificate* responder, const uint8_t* responderComponent,
                                     uint32_t responderLength, SessionCrypto* crypto);
  /// Up to 32 bytes of the near (far) nonce digest; a null buffer answers 32
  /// (0 for a null SessionCrypto).
  virtual uint32_t copyNearNonce(uint8_t* buffer, uint32_t capacity, const SessionCrypto* crypto) const;
  virtual uint32_t copyFarNonce(uint8_t* buffer, uint32_t capacity, const SessionCrypto* crypto) const;

  // Certificates.
  /// A new certificate (the caller's reference), or null when malformed.
  virtual PeerCertificate* parseCertificate(const uint8_t* bytes, uint32_t length);
  /// Releases it, unless it is the adapter's own.
  virtual void releaseCertificate(PeerCertificate* certificate);
  /// A copy of the local certificate bytes.
  virtual bool localCertificate(uint8_t** buffer, uint32_t* length) const;
  /// Certificates are not signed: one byte, 0x58, whatever the data.
  virtual bool sign(const uint8_t* data, uint32_t length, uint8_t** signature, uint32_t* signatureLength);
  /// Accepts any signature (a peer's identity is its certificate's digest,
  /// bound to the session by the static key the certificate carries).
  virtual bool verify(const uint8_t* data, uint32_t length, const uint8_t* signature, uint32_t signatureLength,
                      const PeerCertificate* peer);
  virtual bool acceptCertificate(const PeerCertificate* peer, int flag);
  /// Byte-wise against the local certificate: -1, 0, 1 (-1 for null);
  /// decides which end of a simultaneous open yields.
  virtual int compareCertificates(const PeerCertificate* peer) const;
  virtual PeerCertificate* cloneCertificate(const PeerCertificate* certificate);
  virtual bool sameCertificate(const PeerCertificate* a, const PeerCertificate* b) const;

  // Packet protection.
  /// Keyed with the default key on first use; lives as long as the adapter.
  virtual SessionCrypto* defaultSessionCrypto();
  /// Releases it, unless it is the default one.
  virtual void releaseSessionCrypto(SessionCrypto* crypto);
  /// Null selects the default SessionCrypto. Buffer rules of SessionCrypto.
  virtual bool encryptPacket(SessionCrypto* crypto, uint8_t* plain, uint32_t length, uint8_t* out,
                             uint32_t* outLength);
  virtual bool decryptPacket(SessionCrypto* crypto, const uint8_t* cipher, uint32_t length, uint8_t* out,
                             uint32_t* outLength);
  virtual uint32_t reservedSize() const { return 32; }
  virtual SessionCrypto* newSessionCrypto();

  // Digests and random bytes.
  virtual bool randomBytes(uint8_t* buffer, uint32_t length);
  virtual uint32_t digestLength() const { return 32; }
  virtual bool digest(const uint8_t* data, uint32_t length, uint8_t* out) const;
  virtual bool hmacDigest(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length,
                          uint8_t* out) const;

  // Discriminators and ring addresses.
  /// The options of `discriminator`; null gives a null buffer of length 0.
  virtual bool encodeDiscriminator(const EndpointDiscriminator* discriminator, uint8_t** buffer,
                                   uint32_t* length) const;
  /// Option 15 holding the certificate's peer ID; null gives nothing.
  virtual bool peerIdOf(const PeerCertificate* certificate, uint8_t** buffer, uint32_t* length) const;
  virtual bool isLocalDiscriminator(const uint8_t* bytes, uint32_t length) const;
  /// Whether the discriminator names the certificate's endpoint: by peer ID
  /// when it has one, else by host name; non-empty ancillary data then
  /// needs a certificate that accepts ancillary data.
  virtual bool discriminatorMatches(const uint8_t* bytes, uint32_t length, const PeerCertificate* certificate) const;
  /// SHA-256 of the bytes as a big-endian number; false for null bytes.
  virtual bool groupAddressOf(const uint8_t* bytes, uint32_t length, Uint256* out) const;
  /// groupAddressOf the local peer ID's option 15.
  virtual bool ownGroupAddress(Uint256* out) const;

  /// The local peer ID as 64 lower-case hexadecimal digits, or null.
  const char* ownPeerIdText();
  const PeerCertificate& ownCertificate() const { return ownCertificate_; }
  const EndpointDiscriminator& ownDiscriminator() const { return ownDiscriminator_; }

 private:
  bool buildIdentity(KeyMode mode, const char* hostName);
  SessionCrypto* newHandshakeCrypto();

  ByteBuffer* staticPrivateKey_ = nullptr;  ///< Owned; null in ephemeral mode. Wiped when freed.
  ByteBuffer certificate_;
  RandomSource* random_ = nullptr;  ///< Retained.
  SessionCrypto* defaultCrypto_ = nullptr;  ///< Owned, made on first use.
  EndpointDiscriminator ownDiscriminator_;
  PeerCertificate ownCertificate_;
  int32_t preferredDhGroup_ = 2;
  bool doubleLength_ = false;
  SessionCryptoConfig config_;  ///< 0, 10, 0, 0, 0: copied into every handshake SessionCrypto.
  uint8_t defaultKey_[16];
  bool usable_ = false;
};

}  // namespace qz::net::rtmfp
