#pragma once
// The keys of one session: its two AES ciphers, the Diffie-Hellman state
// while the handshake runs, the optional HMAC signers, the optional packet
// numbering with its replay window, and the two nonce digests. It makes and
// reads the key-agreement components the handshake chunks carry, derives the
// keys and protects every packet body. The crypto adapter creates every
// SessionCrypto and drives the handshake steps through it.
//
// State: new -> keying (DH state and the two components held) -> keyed
// (ciphers keyed, DH state and components wiped and dropped, nonce digests
// set). A new object protects packets with the checksum and no sequence
// numbers.

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class AesCipher;
class ByteBuffer;
class DiffieHellman;
class HmacSha256;
class RandomSource;
class RangeSet;
struct DhGroupRow;

/// Option types of a key-agreement component.
constexpr uint64_t kKeyingEphemeralKey = 13;  ///< VLU group, then the public key.
constexpr uint64_t kKeyingRandom = 14;        ///< 64 random bytes (static-key mode).
constexpr uint64_t kKeyingSignature = 26;     ///< Flags byte, VLU signature length.
constexpr uint64_t kKeyingStaticGroup = 29;   ///< VLU group only.
constexpr uint64_t kKeyingSequence = 30;      ///< Flags byte.

/// The modes a handshake SessionCrypto starts from (the adapter's).
struct SessionCryptoConfig {
  int32_t sendSignMode = 0;  ///< 0 willing to sign if asked, 1 sign, 2 never.
  int32_t sendSignLength = 10;
  int32_t recvSignMode = 0;  ///< 0 does not ask, 1 asks the peer to sign, 2 requires it.
  int32_t sendSeqMode = 0;   ///< 0 willing to number if asked, 1 number, 2 never.
  int32_t recvSeqMode = 0;   ///< 0 does not ask, 1 asks, 2 requires.
};

/// What `parseKeyAgreement` found; pointers borrow the parsed bytes.
struct KeyAgreement {
  const DhGroupRow* group = nullptr;
  const uint8_t* publicKey = nullptr;  ///< Option 13's key, or null.
  uint32_t publicKeyLength = 0;
  bool hasSignature = false;
  uint8_t signatureFlags = 0;
  uint32_t signatureLength = 0;
  bool hasSequence = false;
  uint8_t sequenceFlags = 0;
};

class SessionCrypto : public RefObject {
 public:
  static constexpr uint32_t kNonceDigestLength = 32;
  /// Room a plain buffer needs past its bytes (padding), and an output
  /// buffer past the plain length (header, padding and the whole HMAC,
  /// which is written before it is cut).
  static constexpr uint32_t kPlainSlack = 15;
  static constexpr uint32_t kOutputSlack = 12 + 15 + 32;

  SessionCrypto();
  ~SessionCrypto() override;
  SessionCrypto(const SessionCrypto&) = delete;
  SessionCrypto& operator=(const SessionCrypto&) = delete;

  /// A new, unkeyed cipher.
  virtual AesCipher* createCipher();

  /// Takes the configuration of a handshake: a sender that never signs signs
  /// with length 0; otherwise a length of 0 becomes 10.
  void configure(const SessionCryptoConfig& config);

  /// Creates each missing cipher; true when both exist.
  bool ensureCiphers();
  /// The same key on both ciphers, each for its direction (the default-key
  /// object of handshake packets).
  bool setKey(const uint8_t* key, int keySizeIndex);
  /// New DH state of the group with the given private key; false for an
  /// unknown group.
  bool useStaticDh(int32_t group, const uint8_t* privateKey, uint32_t length);
  /// New DH state of the group with a private key of the table's length
  /// (twice it with `doubleLength`) from `random`; true when a public key
  /// results.
  bool generateDh(int32_t group, bool doubleLength, RandomSource* random);

  /// Option 26 (flags, VLU length) and option 30 (flags) from the modes.
  bool encodeSignatureOption(ByteBuffer* buffer) const;
  bool encodeSequenceOption(ByteBuffer* buffer) const;
  /// The responder's negotiation of the initiator's options; false refuses
  /// the handshake.
  bool acceptInitiatorSignature(uint8_t flags, uint32_t length);
  bool acceptInitiatorSequence(uint8_t flags);
  /// The initiator's negotiation of the responder's options.
  bool acceptResponderSignature(uint8_t flags, uint32_t length);
  bool acceptResponderSequence(uint8_t flags);

  /// Copies of this end's and the peer's components, kept until the keys
  /// are derived.
  bool setNearNonce(const uint8_t* bytes, uint32_t length);
  bool setFarNonce(const uint8_t* bytes, uint32_t length);
  /// Completes the key agreement with the peer's public key: the ciphers,
  /// the signers and the nonce digests are keyed, the DH state and the
  /// components dropped. Needs the DH state and both components.
  bool deriveKeys(const uint8_t* peerPublicKey, uint32_t length, int keySizeIndex);

  /// Protects a packet in the caller's buffers: `plain` (at least one byte)
  /// needs kPlainSlack bytes of room past its length for the padding, `out`
  /// plainLength + kOutputSlack bytes. The buffers must not overlap.
  bool encryptPacket(uint8_t* plain, uint32_t plainLength, uint8_t* out, uint32_t* outLength);
  /// The reverse; `out` needs the cipher length. On any failed check the
  /// packet is refused and the replay window is left as it was. The output
  /// is everything after the header, padding included.
  bool decryptPacket(const uint8_t* cipher, uint32_t cipherLength, uint8_t* out, uint32_t* outLength);

  /// Walks a component's options. False for a second group option (13 or
  /// 29), a group missing from the table, or a malformed option 26 or 30;
  /// an empty component is valid and yields nothing.
  static bool parseKeyAgreement(const uint8_t* bytes, uint32_t length, KeyAgreement* result);

  DiffieHellman* dh() const { return dh_; }
  int32_t dhGroup() const { return dhGroup_; }
  const ByteBuffer* nearNonce() const { return nearNonce_; }
  const ByteBuffer* farNonce() const { return farNonce_; }
  const uint8_t* nearNonceDigest() const { return nearNonceDigest_; }
  const uint8_t* farNonceDigest() const { return farNonceDigest_; }
  bool isKeyed() const { return keyed_; }
  int32_t sendSignMode() const { return sendSignMode_; }
  int32_t sendSignLength() const { return sendSignLength_; }
  int32_t recvSignMode() const { return recvSignMode_; }
  int32_t recvSignLength() const { return recvSignLength_; }
  int32_t sendSeqMode() const { return sendSeqMode_; }
  int32_t recvSeqMode() const { return recvSeqMode_; }
  uint64_t sendSeq() const { return sendSeq_; }
  const RangeSet* replaySeen() const { return replaySeen_; }

 private:
  bool loadGroup(int32_t group);
  void makeSendSigner();
  void makeRecvVerifier();
  void dropKeyingState();

  // Each owned, or null.
  AesCipher* encryptCipher_ = nullptr;
  AesCipher* decryptCipher_ = nullptr;
  DiffieHellman* dh_ = nullptr;  ///< Only while keying.
  int32_t dhGroup_ = -1;
  HmacSha256* sendSigner_ = nullptr;
  int32_t sendSignMode_ = 0;
  int32_t sendSignLength_ = 0;  ///< 0: the checksum instead.
  HmacSha256* recvVerifier_ = nullptr;
  int32_t recvSignMode_ = 0;
  int32_t recvSignLength_ = 0;
  int32_t sendSeqMode_ = 0;
  uint64_t sendSeq_ = 0;
  int32_t recvSeqMode_ = 0;  ///< After keying: 2 replay checking on, 0 off.
  RangeSet* replaySeen_ = nullptr;
  ByteBuffer* nearNonce_ = nullptr;
  ByteBuffer* farNonce_ = nullptr;
  uint8_t nearNonceDigest_[kNonceDigestLength] = {};
  uint8_t farNonceDigest_[kNonceDigestLength] = {};
  bool keyed_ = false;
};

}  // namespace qz::net::rtmfp
