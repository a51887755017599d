/*
 * Builds one local identity at construction and then serves handshakes, packet protection and
 * discriminator checks from it. The initiator calls beginInitiatorKeying, sends the component, and
 * passes the answer with the same SessionCrypto to finishInitiatorKeying; the responder does its
 * whole part in responderKeying. Each side records its own component as near nonce and the other's
 * as far nonce before it derives keys. Whether staticPrivateKey_ is set decides between static and
 * ephemeral key agreement in both roles. Handshakes require usable_, while digests, random bytes
 * and default-key packet protection do not test it.
 */
#include "net/rtmfp/CryptoAdapter.h"

#include <cstring>
#include <initializer_list>

#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/DiffieHellman.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Uint256.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {

constexpr uint32_t kRandomOptionLength = 64;
constexpr uint32_t kStaticKeyLength = 16;
// Has to be a group listed in DhGroupTable, because buildIdentity uses the row it finds directly.
constexpr int32_t kStaticGroup = 2;

/// A baseAlloc copy for the caller.
bool handOut(const uint8_t* bytes, uint32_t length, uint8_t** buffer, uint32_t* size) {
  // Both outputs are cleared before anything can fail, so after an allocation failure the caller
  // sees null and 0 rather than stale values.
  if (!buffer || !size) return false;
  *buffer = nullptr;
  *size = 0;
  auto* copy = static_cast<uint8_t*>(baseAlloc(length));
  if (!copy) return false;
  // An empty source may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (length) std::memcpy(copy, bytes, length);
  *buffer = copy;
  *size = length;
  return true;
}

/// Option 13 or 29 of a group, with this end's public key for option 13.
bool appendGroupOption(uint64_t type, int32_t group, const uint8_t* key, uint32_t keyLength, ByteBuffer* out) {
  // The value is the group number as a VLU followed directly by the key, if there is one. Group 14
  // takes the single byte 0x0e, so the key starts at the second byte and runs to the end of the
  // option; no separate key length is written.
  ByteBuffer value;
  return appendVlu(static_cast<uint64_t>(group), &value) && (!key || value.append(key, keyLength)) &&
         appendVluOption(type, value.data(), value.length(), out);
}

bool appendRandomOption(RandomSource* random, ByteBuffer* out) {
  uint8_t bytes[kRandomOptionLength];
  // The order of the tests matters: the array is uninitialized until fill succeeds, and a failed
  // fill stops the chain before those bytes are appended.
  bool ok = random && random->fill(bytes, sizeof bytes) && appendVluOption(kKeyingRandom, bytes, sizeof bytes, out);
  return ok;
}

/// The peer ID of a certificate: SHA-256 of its identity part.
bool peerIdDigest(const PeerCertificate* certificate, uint8_t* out) {
  if (!certificate) return false;
  // Only the first identityLength() bytes are hashed, so anything in the certificate after them
  // does not affect the peer ID.
  return sha256Digest(certificate->bytes().data(), certificate->identityLength(), out);
}

bool sameBuffer(const ByteBuffer* a, const ByteBuffer* b) {
  // A missing value matches nothing, not even another missing value. A discriminator that requires
  // a host name therefore fails against a certificate without one.
  if (!a || !b) return false;
  return a->equals(b);
}

}  // namespace

// defaultKey, when given, must point to 16 readable bytes; they are copied. The random source has
// to be in place before buildIdentity, which draws from it. A failure there does not throw: it
// only leaves usable_ false.
CryptoAdapter::CryptoAdapter(KeyMode mode, const char* hostName, RandomSource* random, const uint8_t* defaultKey) {
  std::memcpy(defaultKey_, defaultKey ? defaultKey : kDefaultSessionKey, sizeof defaultKey_);
  // 2. The random source.
  random_ = random ? retained(random) : new RandomSource();
  usable_ = buildIdentity(mode, hostName);
}

CryptoAdapter::~CryptoAdapter() {
  releaseAndClear(defaultCrypto_);
  // The key bytes are wiped while the buffer still exists, since the release that follows may free
  // them.
  if (staticPrivateKey_) secureZero(staticPrivateKey_->data(), staticPrivateKey_->length());
  releaseAndClear(staticPrivateKey_);
  releaseAndClear(random_);
  secureZero(defaultKey_, sizeof defaultKey_);
}

// Appends the options to certificate_ in order, then parses the finished bytes into
// ownCertificate_ and derives ownDiscriminator_ from that, so all three describe the same
// identity. The host name goes in without its terminating zero, as its length comes from strlen.
// Any failing step returns false at once and may leave certificate_ partly filled.
bool CryptoAdapter::buildIdentity(KeyMode mode, const char* hostName) {
  if (mode == KeyMode::Ephemeral) {
    // 3. Ancillary data accepted, 64 random bytes, groups 2, 5 and 14 offered.
    if (!appendVluOption(kCertAncillary, nullptr, 0, &certificate_) || !appendRandomOption(random_, &certificate_)) {
      return false;
    }
    // Each group gets its own option with a one-byte value. A VLU below 128 is that byte itself,
    // so 2, 5 and 14 can be written without encoding.
    for (uint8_t group : {uint8_t{2}, uint8_t{5}, uint8_t{14}}) {
      if (!appendVluOption(kCertGroupOffer, &group, 1, &certificate_)) return false;
    }
  } else {
    // 4. A static group-2 key: its public key in option 29.
    uint8_t key[kStaticKeyLength];
    if (!random_->fill(key, sizeof key)) return false;
    staticPrivateKey_ = new ByteBuffer();
    bool stored = staticPrivateKey_->append(key, sizeof key);
    // Wiped before the append result is examined, so the stack copy is cleared on the failure path
    // too.
    secureZero(key, sizeof key);
    if (!stored) return false;
    const DhGroupRow* row = findDhGroup(kStaticGroup);
    DiffieHellman dh;
    uint32_t publicLength = 0;
    const uint8_t* publicKey = nullptr;
    // publicKey stays null if the generator, the prime or the private key is refused, and the test
    // below then rejects the identity.
    if (dh.setGenerator(row->generator) && dh.setPrime(row->prime, static_cast<uint32_t>(row->primeLength)) &&
        dh.setPrivateKey(staticPrivateKey_->data(), staticPrivateKey_->length())) {
      publicKey = dh.publicKey(&publicLength);
    }
    if (!publicKey || !appendGroupOption(kCertStaticKey, kStaticGroup, publicKey, publicLength, &certificate_)) {
      return false;
    }
  }
  // 5. The host name.
  if (hostName && !appendVluOption(kCertHostName, reinterpret_cast<const uint8_t*>(hostName),
                                   static_cast<uint32_t>(std::strlen(hostName)), &certificate_)) {
    return false;
  }
  // 6. The certificate read back, and the local discriminator from it.
  return ownCertificate_.parseBuffer(&certificate_) && ownDiscriminator_.fromCertificate(&ownCertificate_);
}

// Both handshake and default SessionCrypto objects are made here, so an override replaces the type
// used for both.
SessionCrypto* CryptoAdapter::newSessionCrypto() { return new SessionCrypto(); }

// Adds config_ to a new object. The default SessionCrypto is made without this step.
SessionCrypto* CryptoAdapter::newHandshakeCrypto() {
  SessionCrypto* crypto = newSessionCrypto();
  if (crypto) crypto->configure(config_);
  return crypto;
}

// Builds the component in `out`, records it as the near nonce and hands the caller a copy of the
// same bytes. Those bytes must be sent unchanged, because the responder takes what it receives as
// its far nonce. The returned object is not keyed yet; finishInitiatorKeying does that.
SessionCrypto* CryptoAdapter::beginInitiatorKeying(const PeerCertificate* peer, uint8_t** component,
                                                   uint32_t* length) {
  if (!usable_ || !peer || !component || !length) return nullptr;
  *component = nullptr;
  *length = 0;
  SessionCrypto* crypto = newHandshakeCrypto();
  ByteBuffer out;
  bool ok = false;
  if (staticPrivateKey_) {
    // 1. Static-key mode: the responder must take group 2.
    uint32_t keyLength = 0;
    // A peer that carries explicit keys must have a non-empty one for group 2; otherwise it is
    // enough that it offers the group.
    bool fits = peer->hasExplicitKeys() ? (peer->publicKey(kStaticGroup, &keyLength) && keyLength > 0)
                                        : peer->supportsGroup(kStaticGroup);
    // The group is sent without a key, because this end's public key is already in its
    // certificate, where responderKeying looks it up. The 64 random bytes make the component
    // differ between sessions although the static key stays the same.
    ok = fits && appendGroupOption(kKeyingStaticGroup, kStaticGroup, nullptr, 0, &out) &&
         appendRandomOption(random_, &out) &&
         crypto->useStaticDh(kStaticGroup, staticPrivateKey_->data(), staticPrivateKey_->length());
  } else {
    // 2. Ephemeral mode: a group both certificates offer, a new key.
    int32_t group = ownCertificate_.commonGroup(peer, preferredDhGroup_);
    uint32_t keyLength = 0;
    const uint8_t* key = nullptr;
    // A group of -1 means the certificates have none in common. In that case, or when no key can
    // be generated, `key` stays null and the attempt fails.
    if (group != -1 && crypto->generateDh(group, doubleLength_, random_)) key = crypto->dh()->publicKey(&keyLength);
    ok = key && appendGroupOption(kKeyingEphemeralKey, group, key, keyLength, &out);
  }
  // 3. Options 26 and 30.
  ok = ok && crypto->encodeSignatureOption(&out) && crypto->encodeSequenceOption(&out) &&
       crypto->setNearNonce(out.data(), out.length()) && handOut(out.data(), out.length(), component, length);
  // handOut is the last link of the chain, so on failure nothing was allocated for the caller and
  // *component is still null. Only the SessionCrypto has to be dropped.
  if (!ok) {
    crypto->release();
    return nullptr;
  }
  return crypto;
}

// Runs the whole responder side in one call: it checks the offer, settles the options, picks both
// keys, derives the session keys and hands out the answer. On success the SessionCrypto is already
// keyed, unlike the one from beginInitiatorKeying.
SessionCrypto* CryptoAdapter::responderKeying(const PeerCertificate* initiator, const uint8_t* initiatorComponent,
                                              uint32_t initiatorLength, uint8_t** component, uint32_t* length) {
  if (!usable_ || !initiator || !component || !length) return nullptr;
  *component = nullptr;
  *length = 0;
  SessionCrypto* crypto = newHandshakeCrypto();
  ByteBuffer out;
  KeyAgreement offer;
  // The steps run in a lambda so that each can simply return false, leaving one place below to
  // release the SessionCrypto. The accept calls precede the encode calls so that the options
  // written state the negotiated result.
  bool ok = [&] {
    // 1. The initiator's component, kept, and read.
    if (!crypto->setFarNonce(initiatorComponent, initiatorLength) ||
        !SessionCrypto::parseKeyAgreement(initiatorComponent, initiatorLength, &offer) || !offer.group) {
      return false;
    }
    const int32_t group = offer.group->group;
    // 2. A group both ends offer.
    if (!ownCertificate_.supportsGroup(group) || !initiator->supportsGroup(group)) return false;
    // 3. A key in the component, unless the certificate carries it.
    if (!offer.publicKey && !initiator->hasExplicitKeys()) return false;
    // 4. The negotiation, stated in this end's options.
    if (!crypto->acceptInitiatorSignature(offer.signatureFlags, offer.signatureLength) ||
        !crypto->acceptInitiatorSequence(offer.sequenceFlags) || !crypto->encodeSignatureOption(&out) ||
        !crypto->encodeSequenceOption(&out)) {
      return false;
    }
    // 5. The peer's key.
    const uint8_t* peerKey = offer.publicKey;
    uint32_t peerKeyLength = offer.publicKeyLength;
    // A certificate with explicit keys takes precedence over the component: a key sent in the
    // offer is then ignored, and a certificate without a key for this group fails the handshake.
    if (initiator->hasExplicitKeys()) peerKey = initiator->publicKey(group, &peerKeyLength);
    if (!peerKey || peerKeyLength == 0) return false;
    // 6. This end's key.
    if (staticPrivateKey_) {
      // The static public key is not repeated in the answer, since the initiator reads it from
      // this end's certificate. Random bytes are added in its place to vary the nonce.
      if (!crypto->useStaticDh(group, staticPrivateKey_->data(), staticPrivateKey_->length()) ||
          !appendRandomOption(random_, &out)) {
        return false;
      }
    } else {
      uint32_t keyLength = 0;
      const uint8_t* key = nullptr;
      if (crypto->generateDh(group, doubleLength_, random_)) key = crypto->dh()->publicKey(&keyLength);
      if (!key || !appendGroupOption(kKeyingEphemeralKey, group, key, keyLength, &out)) return false;
    }
    // 7. Keyed.
    return crypto->setNearNonce(out.data(), out.length()) && crypto->deriveKeys(peerKey, peerKeyLength, 0) &&
           handOut(out.data(), out.length(), component, length);
  }();
  // `out` had to be complete before it became the near nonce, and both nonces were set before
  // deriveKeys. A change that appends to `out` after setNearNonce would make the two ends hold
  // different nonces.
  if (!ok) {
    crypto->release();
    return nullptr;
  }
  return crypto;
}

// `crypto` must come from beginInitiatorKeying, which set its near nonce and its Diffie-Hellman
// key. On failure it remains the caller's to release, possibly with some of the negotiation
// already applied, as nothing is rolled back.
bool CryptoAdapter::finishInitiatorKeying(const PeerCertificate* responder, const uint8_t* responderComponent,
                                          uint32_t responderLength, SessionCrypto* crypto) {
  if (!usable_ || !responder || !crypto) return false;
  KeyAgreement answer;
  if (!SessionCrypto::parseKeyAgreement(responderComponent, responderLength, &answer)) return false;
  if (!crypto->acceptResponderSignature(answer.signatureFlags, answer.signatureLength) ||
      !crypto->acceptResponderSequence(answer.sequenceFlags)) {
    return false;
  }
  // The certificate's key for the group in use, else option 13's (whose
  // group number is not consulted).
  const uint8_t* peerKey = answer.publicKey;
  uint32_t peerKeyLength = answer.publicKeyLength;
  if (responder->hasExplicitKeys()) peerKey = responder->publicKey(crypto->dhGroup(), &peerKeyLength);
  if (!peerKey || peerKeyLength == 0) return false;
  // The responder's component is stored whole, byte for byte what the responder recorded as its
  // near nonce, and before the keys are derived.
  return crypto->setFarNonce(responderComponent, responderLength) && crypto->deriveKeys(peerKey, peerKeyLength, 0);
}

uint32_t CryptoAdapter::copyNearNonce(uint8_t* buffer, uint32_t capacity, const SessionCrypto* crypto) const {
  if (!crypto) return 0;
  // With no buffer the answer is the size to allocate, whatever the capacity.
  if (!buffer) return SessionCrypto::kNonceDigestLength;
  // A short buffer gets a prefix: a capacity of 16 copies the first 16 bytes and returns 16, and a
  // capacity of 100 copies and returns 32.
  uint32_t n = capacity < SessionCrypto::kNonceDigestLength ? capacity : SessionCrypto::kNonceDigestLength;
  std::memcpy(buffer, crypto->nearNonceDigest(), n);
  return n;
}

uint32_t CryptoAdapter::copyFarNonce(uint8_t* buffer, uint32_t capacity, const SessionCrypto* crypto) const {
  if (!crypto) return 0;
  if (!buffer) return SessionCrypto::kNonceDigestLength;
  uint32_t n = capacity < SessionCrypto::kNonceDigestLength ? capacity : SessionCrypto::kNonceDigestLength;
  std::memcpy(buffer, crypto->farNonceDigest(), n);
  return n;
}

PeerCertificate* CryptoAdapter::parseCertificate(const uint8_t* bytes, uint32_t length) {
  auto* certificate = new PeerCertificate();
  if (!certificate->parse(bytes, length)) {
    certificate->release();
    return nullptr;
  }
  return certificate;
}

void CryptoAdapter::releaseCertificate(PeerCertificate* certificate) {
  // ownCertificate_ is a member of the adapter and not a separately allocated object, so a pointer
  // obtained through ownCertificate() must not lose a reference here.
  if (certificate && certificate != &ownCertificate_) certificate->release();
}

bool CryptoAdapter::localCertificate(uint8_t** buffer, uint32_t* length) const {
  return handOut(certificate_.data(), certificate_.length(), buffer, length);
}

bool CryptoAdapter::sign(const uint8_t*, uint32_t, uint8_t** signature, uint32_t* signatureLength) {
  static const uint8_t kMark = 0x58;
  return handOut(&kMark, 1, signature, signatureLength);
}

bool CryptoAdapter::verify(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const PeerCertificate*) {
  return true;
}

bool CryptoAdapter::acceptCertificate(const PeerCertificate*, int) { return true; }

int CryptoAdapter::compareCertificates(const PeerCertificate* peer) const {
  if (!peer) return -1;
  return certificate_.compare(&peer->bytes());
}

PeerCertificate* CryptoAdapter::cloneCertificate(const PeerCertificate* certificate) {
  if (!certificate) return nullptr;
  // The copy is made by parsing the bytes again, so it shares no reference with the original and
  // must be released separately.
  return parseCertificate(certificate->bytes().data(), certificate->bytes().length());
}

bool CryptoAdapter::sameCertificate(const PeerCertificate* a, const PeerCertificate* b) const {
  return a && b && a->bytes().equals(&b->bytes());
}

// The pointer returned is borrowed: no reference is added for the caller. The member is assigned
// only after setKey succeeds, so a failed attempt leaves it null and the next call tries again.
SessionCrypto* CryptoAdapter::defaultSessionCrypto() {
  if (!defaultCrypto_) {
    SessionCrypto* crypto = newSessionCrypto();
    if (!crypto || !crypto->setKey(defaultKey_, 0)) {
      releaseAndClear(crypto);
      return nullptr;
    }
    defaultCrypto_ = crypto;
  }
  return defaultCrypto_;
}

void CryptoAdapter::releaseSessionCrypto(SessionCrypto* crypto) {
  // Callers can pass back either kind of SessionCrypto; the default one is recognised by its
  // address and stays until the destructor.
  if (crypto && crypto != defaultCrypto_) crypto->release();
}

bool CryptoAdapter::encryptPacket(SessionCrypto* crypto, uint8_t* plain, uint32_t length, uint8_t* out,
                                  uint32_t* outLength) {
  // The fallback fails the packet if the default SessionCrypto cannot be made or keyed.
  if (!crypto) crypto = defaultSessionCrypto();
  return crypto && crypto->encryptPacket(plain, length, out, outLength);
}

bool CryptoAdapter::decryptPacket(SessionCrypto* crypto, const uint8_t* cipher, uint32_t length, uint8_t* out,
                                  uint32_t* outLength) {
  if (!crypto) crypto = defaultSessionCrypto();
  return crypto && crypto->decryptPacket(cipher, length, out, outLength);
}

bool CryptoAdapter::randomBytes(uint8_t* buffer, uint32_t length) {
  return buffer && random_ && random_->fill(buffer, length);
}

// `out` must have room for digestLength() bytes, which is 32.
bool CryptoAdapter::digest(const uint8_t* data, uint32_t length, uint8_t* out) const {
  return sha256Digest(data, length, out);
}

bool CryptoAdapter::hmacDigest(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length,
                               uint8_t* out) const {
  return hmacSha256Digest(key, keyLength, data, length, out);
}

bool CryptoAdapter::encodeDiscriminator(const EndpointDiscriminator* discriminator, uint8_t** buffer,
                                        uint32_t* length) const {
  if (!buffer || !length) return false;
  *buffer = nullptr;
  *length = 0;
  // Having no discriminator counts as success, so the caller must use the return value, not the
  // null buffer, to detect a failure.
  if (!discriminator) return true;
  ByteBuffer out;
  return discriminator->encode(&out) && handOut(out.data(), out.length(), buffer, length);
}

bool CryptoAdapter::peerIdOf(const PeerCertificate* certificate, uint8_t** buffer, uint32_t* length) const {
  if (!buffer || !length) return false;
  *buffer = nullptr;
  *length = 0;
  if (!certificate) return true;
  uint8_t id[kSha256Length];
  ByteBuffer out;
  // The result has the form of a discriminator holding only a peer ID, so discriminatorMatches can
  // parse it as it stands.
  return peerIdDigest(certificate, id) && appendVluOption(kDiscriminatorPeerId, id, sizeof id, &out) &&
         handOut(out.data(), out.length(), buffer, length);
}

bool CryptoAdapter::isLocalDiscriminator(const uint8_t* bytes, uint32_t length) const {
  return discriminatorMatches(bytes, length, &ownCertificate_);
}

bool CryptoAdapter::discriminatorMatches(const uint8_t* bytes, uint32_t length,
                                         const PeerCertificate* certificate) const {
  // 1. Both discriminators.
  EndpointDiscriminator wanted;
  EndpointDiscriminator actual;
  if (!wanted.parse(bytes, length) || !certificate || !actual.fromCertificate(certificate)) return false;
  // 2. By peer ID.
  const ByteBuffer* id = wanted.peerId();
  // A non-empty peer ID decides alone: the host name and ancillary data beside it are not looked
  // at. An option with an empty peer ID falls through to the host name.
  if (id && id->length()) return sameBuffer(id, actual.peerId());
  // 3. By host name: a different one fails outright.
  bool result = false;
  if (wanted.hostName()) {
    if (!sameBuffer(wanted.hostName(), actual.hostName())) return false;
    result = true;
  }
  // 4. Ancillary data needs an endpoint that takes it.
  if (wanted.ancillary() && wanted.ancillary()->length()) result = certificate->acceptsAncillary();
  // The ancillary answer replaces the host result, but a wrong host name has already returned, so
  // both conditions must hold when both are present. A matching host alone gives true; a
  // discriminator with no peer ID, host name or ancillary data gives false.
  return result;
}

bool CryptoAdapter::groupAddressOf(const uint8_t* bytes, uint32_t length, Uint256* out) const {
  if (!bytes || !out) return false;
  uint8_t d[kSha256Length];
  if (!sha256Digest(bytes, length, d)) return false;
  out->fromBytes(d);
  return true;
}

// Hashes the encoded option, not the bare peer ID: for a 32-byte ID that is a length byte, a type
// byte and the ID, 34 bytes in all. Hashing the ID alone would give a different address. Fails
// when construction left no peer ID.
bool CryptoAdapter::ownGroupAddress(Uint256* out) const {
  const ByteBuffer* id = ownDiscriminator_.peerId();
  if (!id) return false;
  ByteBuffer option;
  return appendVluOption(kDiscriminatorPeerId, id->data(), id->length(), &option) &&
         groupAddressOf(option.data(), option.length(), out);
}

// The text is cached inside ownDiscriminator_, so the pointer must not be freed or used after the
// adapter is gone.
const char* CryptoAdapter::ownPeerIdText() { return ownDiscriminator_.peerIdHex(); }

}  // namespace qz::net::rtmfp
