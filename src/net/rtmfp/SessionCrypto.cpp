/*
 * Negotiates, derives and applies the keys that protect one session's packets. The modes from
 * configure are settled against the peer's flags by the accept methods, which create signers that
 * stay unkeyed until deriveKeys, so negotiation has to come first. deriveKeys combines a DH state
 * and both nonces into one key per direction, then drops them. encryptPacket and decryptPacket
 * read the settled modes for each packet: a signature length of zero selects a two-byte checksum
 * in the header instead of a trailing tag. setKey is the short path, giving both ciphers one key
 * without an agreement.
 */
#include "net/rtmfp/SessionCrypto.h"

#include <cstring>

#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/AesCipher.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/DiffieHellman.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {

constexpr uint32_t kBlock = 16;

// The bytes are zeroed while the buffer is still held, because after the release they may no
// longer be reachable.
void wipeAndRelease(ByteBuffer*& buffer) {
  if (buffer) secureZero(buffer->data(), buffer->length());
  releaseAndClear(buffer);
}

// The caller owns the returned buffer and must release it; null means the copy failed.
ByteBuffer* copyBytes(const uint8_t* bytes, uint32_t length) {
  auto* buffer = new ByteBuffer();
  if (!buffer->setUp(bytes, length, 0)) {
    buffer->release();
    return nullptr;
  }
  return buffer;
}

/// Compares without stopping at the first difference.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint8_t difference = 0;
  for (uint32_t i = 0; i < n; ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

bool mac(const ByteBuffer* key, const ByteBuffer* data, uint8_t* out) {
  return hmacSha256Digest(key->data(), key->length(), data->data(), data->length(), out);
}

/// HMAC with an arbitrary key and data.
bool mac(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t dataLength, uint8_t* out) {
  return hmacSha256Digest(key, keyLength, data, dataLength, out);
}

// A null signer means that direction is unsigned and counts as success. Otherwise its key is
// HMAC(secret, direction key), so the signature and the cipher never share a key.
bool keyedSigner(HmacSha256* signer, const uint8_t* secret, uint32_t secretLength, const uint8_t* key) {
  if (!signer) return true;
  uint8_t signerKey[kSha256Length];
  bool ok = mac(secret, secretLength, key, kSha256Length, signerKey) && signer->setKey(signerKey, sizeof signerKey);
  secureZero(signerKey, sizeof signerKey);
  return ok;
}

}  // namespace

SessionCrypto::SessionCrypto() = default;

SessionCrypto::~SessionCrypto() {
  releaseAndClear(encryptCipher_);
  releaseAndClear(decryptCipher_);
  releaseAndClear(dh_);
  releaseAndClear(sendSigner_);
  releaseAndClear(recvVerifier_);
  releaseAndClear(replaySeen_);
  wipeAndRelease(nearNonce_);
  wipeAndRelease(farNonce_);
  secureZero(nearNonceDigest_, sizeof nearNonceDigest_);
  secureZero(farNonceDigest_, sizeof farNonceDigest_);
}

AesCipher* SessionCrypto::createCipher() { return new AesCipher(); }

void SessionCrypto::configure(const SessionCryptoConfig& config) {
  sendSignMode_ = config.sendSignMode;
  recvSignMode_ = config.recvSignMode;
  sendSeqMode_ = config.sendSeqMode;
  recvSeqMode_ = config.recvSeqMode;
  // Length zero is what encryptPacket tests, so a sender that never signs falls back to the
  // checksum here.
  if (sendSignMode_ == 2) {
    sendSignLength_ = 0;
  } else {
    sendSignLength_ = config.sendSignLength == 0 ? 10 : config.sendSignLength;
  }
}

bool SessionCrypto::ensureCiphers() {
  if (!encryptCipher_) encryptCipher_ = createCipher();
  if (!decryptCipher_) decryptCipher_ = createCipher();
  return encryptCipher_ && decryptCipher_;
}

bool SessionCrypto::setKey(const uint8_t* key, int keySizeIndex) {
  if (!ensureCiphers()) return false;
  if (!encryptCipher_->setKey(key, keySizeIndex, AesDirection::Encrypt) ||
      !decryptCipher_->setKey(key, keySizeIndex, AesDirection::Decrypt)) {
    return false;
  }
  // Set only once both ciphers have taken the key. The signing and numbering modes are left as
  // they were.
  keyed_ = true;
  return true;
}

bool SessionCrypto::loadGroup(int32_t group) {
  const DhGroupRow* row = findDhGroup(group);
  if (!row) return false;
  // The old DH state goes only after the group was found, so an unknown group leaves it usable.
  releaseAndClear(dh_);
  dh_ = new DiffieHellman();
  dhGroup_ = group;
  return dh_->setGenerator(row->generator) && dh_->setPrime(row->prime, static_cast<uint32_t>(row->primeLength));
}

bool SessionCrypto::useStaticDh(int32_t group, const uint8_t* privateKey, uint32_t length) {
  // The order matters: dh_ points to the new state only once loadGroup has succeeded.
  return loadGroup(group) && dh_->setPrivateKey(privateKey, length);
}

bool SessionCrypto::generateDh(int32_t group, bool doubleLength, RandomSource* random) {
  if (!loadGroup(group)) return false;
  // This second lookup cannot miss, since loadGroup has just found the same group.
  const DhGroupRow* row = findDhGroup(group);
  uint32_t length = static_cast<uint32_t>(row->privateKeyLength) * (doubleLength ? 2 : 1);
  return dh_->generatePrivateKey(length, random) && dh_->publicKey(nullptr) != nullptr;
}

bool SessionCrypto::encodeSignatureOption(ByteBuffer* buffer) const {
  if (!buffer) return false;
  uint8_t value[2];
  // Bit 0 asks the peer to sign, bit 1 says this end is willing, bit 2 says it will. Receive mode
  // 1 with send mode 0 gives 1 | 2 = 3; send mode 2 sets neither sending bit.
  value[0] = static_cast<uint8_t>(((recvSignMode_ == 1 || recvSignMode_ == 2) ? 1 : 0) |
                                  (sendSignMode_ == 0 ? 2 : 0) | (sendSignMode_ == 1 ? 4 : 0));
  // Seven bits keep the length a one-byte VLU, so the value is exactly two bytes: 10 becomes 0x0a.
  value[1] = static_cast<uint8_t>(sendSignLength_ & 0x7f);
  return appendVluOption(kKeyingSignature, value, 2, buffer);
}

bool SessionCrypto::encodeSequenceOption(ByteBuffer* buffer) const {
  if (!buffer) return false;
  // The same three bits as in the signature flags, here for packet numbering and with no length
  // after them.
  uint8_t flags = static_cast<uint8_t>(((recvSeqMode_ == 1 || recvSeqMode_ == 2) ? 1 : 0) |
                                       (sendSeqMode_ == 0 ? 2 : 0) | (sendSeqMode_ == 1 ? 4 : 0));
  return appendVluOption(kKeyingSequence, &flags, 1, buffer);
}

// The new signer has no key yet; deriveKeys gives it one, which is why it must exist by then.
void SessionCrypto::makeSendSigner() {
  releaseAndClear(sendSigner_);
  sendSigner_ = new HmacSha256();
}

void SessionCrypto::makeRecvVerifier() {
  releaseAndClear(recvVerifier_);
  recvVerifier_ = new HmacSha256();
}

// With the default modes, flags 3 and length 10: the peer is only willing and this end does not
// ask, so l drops to 0 and the peer's packets carry a checksum. Bit 0 asks this end to sign, so
// sendSignMode_ becomes 1 with its 10-byte length. With flags 2 instead, neither end signs.
bool SessionCrypto::acceptInitiatorSignature(uint8_t flags, uint32_t length) {
  uint32_t l = length;
  // 1. The initiator will not sign.
  if (l == 0 || !(flags & 6)) {
    if (recvSignMode_ == 2) return false;
  }
  if (l != 0) {
    // 2. Only willing, and not asked to: it does not sign.
    if (!(flags & 4) && recvSignMode_ != 1 && recvSignMode_ != 2) l = 0;
  }
  // 3.
  recvSignLength_ = static_cast<int32_t>(l);
  // 4. This end signs when asked or when it always does.
  if (sendSignLength_ != 0) {
    if ((flags & 1) || sendSignMode_ == 1) {
      sendSignMode_ = 1;
      makeSendSigner();
      if (l != 0) {
        recvSignMode_ = 2;
        makeRecvVerifier();
      }
      return true;
    }
    // Nobody asked for signatures, so the length is cleared to move encryptPacket to the checksum.
    sendSignLength_ = 0;
  }
  // 5.
  sendSignMode_ = 2;
  if (l != 0) {
    recvSignMode_ = 2;
    makeRecvVerifier();
  }
  return true;
}

// The responder's length is taken as final: unlike in acceptInitiatorSignature, a merely willing
// flag does not lower it to zero.
bool SessionCrypto::acceptResponderSignature(uint8_t flags, uint32_t length) {
  if (length == 0 && recvSignMode_ == 2) return false;
  if (sendSignLength_ != 0 && ((flags & 1) || sendSignMode_ == 1)) {
    recvSignLength_ = static_cast<int32_t>(length);
    sendSignMode_ = 1;
    makeSendSigner();
    if (length != 0) {
      recvSignMode_ = 2;
      makeRecvVerifier();
    }
    return true;
  }
  sendSignLength_ = 0;
  recvSignLength_ = static_cast<int32_t>(length);
  if (length != 0) {
    recvSignMode_ = 2;
    makeRecvVerifier();
  }
  return true;
}

// A request this end will never meet (bit 0 with send mode 2) is not refused here. The answer is
// left for the initiator to judge, and acceptResponderSequence refuses it if numbering was
// required there.
bool SessionCrypto::acceptInitiatorSequence(uint8_t flags) {
  // 1. The initiator will not number, and this end requires it.
  if (!(flags & 6) && recvSeqMode_ == 2) return false;
  // 2. Replay checking.
  if ((flags & 4) || ((flags & 2) && (recvSeqMode_ == 1 || recvSeqMode_ == 2))) {
    // Willingness alone is not enough: flags 2 turns replay checking on only if this end asks for
    // or requires numbers. The set starts empty for the new keys.
    recvSeqMode_ = 2;
    releaseAndClear(replaySeen_);
    replaySeen_ = new RangeSet();
  } else {
    recvSeqMode_ = 0;
  }
  // 3. Numbering this end's packets.
  if (sendSeqMode_ != 1) sendSeqMode_ = (sendSeqMode_ == 0 && (flags & 1)) ? 1 : 2;
  return true;
}

// Only bit 2 counts as numbering here; a responder that is merely willing is treated as one that
// does not number.
bool SessionCrypto::acceptResponderSequence(uint8_t flags) {
  if (flags & 4) {
    // 1. The responder numbers its packets.
    if ((flags & 1) && sendSeqMode_ == 2) return false;
    recvSeqMode_ = 2;
    releaseAndClear(replaySeen_);
    replaySeen_ = new RangeSet();
  } else {
    // 2.
    if (recvSeqMode_ == 2) return false;
    if ((flags & 1) && sendSeqMode_ == 2) return false;
    recvSeqMode_ = 0;
  }
  // 3.
  sendSeqMode_ = ((flags & 1) || sendSeqMode_ == 1) ? 1 : 2;
  return true;
}

// The held component is wiped before the copy, so bytes must not point into it.
bool SessionCrypto::setNearNonce(const uint8_t* bytes, uint32_t length) {
  wipeAndRelease(nearNonce_);
  nearNonce_ = copyBytes(bytes, length);
  return nearNonce_ != nullptr;
}

bool SessionCrypto::setFarNonce(const uint8_t* bytes, uint32_t length) {
  wipeAndRelease(farNonce_);
  farNonce_ = copyBytes(bytes, length);
  return farNonce_ != nullptr;
}

void SessionCrypto::dropKeyingState() {
  releaseAndClear(dh_);
  wipeAndRelease(nearNonce_);
  wipeAndRelease(farNonce_);
}

// The two ends agree because near and far swap places: this end's A, HMAC(far, near), is the
// peer's B, so the key one end encrypts with is the one the other decrypts with. The returns
// before the HMAC chain keep the DH state and nonces; any failure after that point drops them.
bool SessionCrypto::deriveKeys(const uint8_t* peerPublicKey, uint32_t length, int keySizeIndex) {
  // 1. The shared secret.
  if (!dh_ || !nearNonce_ || !farNonce_ || keySizeIndex < 0 || keySizeIndex > 2) return false;
  if (!dh_->computeSharedSecret(peerPublicKey, length)) return false;
  uint32_t secretLength = 0;
  const uint8_t* secret = dh_->sharedSecret(&secretLength);
  if (!secret) return false;
  uint8_t a[kSha256Length], b[kSha256Length], encryptKey[kSha256Length], decryptKey[kSha256Length];
  // The chain stops at the first failure, and its order matters: the signers' keys are made from
  // the direction keys, and the secret is needed until the last digest, so the DH state is dropped
  // only afterwards.
  bool ok =
      // 2. A = HMAC(far, near), B = HMAC(near, far).
      mac(farNonce_, nearNonce_, a) && mac(nearNonce_, farNonce_, b) &&
      // 3. The two directions' keys.
      mac(secret, secretLength, a, sizeof a, encryptKey) && mac(secret, secretLength, b, sizeof b, decryptKey) &&
      // 4. The ciphers.
      ensureCiphers() && encryptCipher_->setKey(encryptKey, keySizeIndex, AesDirection::Encrypt) &&
      decryptCipher_->setKey(decryptKey, keySizeIndex, AesDirection::Decrypt) &&
      // 5. The signers.
      keyedSigner(sendSigner_, secret, secretLength, encryptKey) &&
      keyedSigner(recvVerifier_, secret, secretLength, decryptKey) &&
      // 6. The nonce digests.
      mac(secret, secretLength, nearNonce_->data(), nearNonce_->length(), nearNonceDigest_) &&
      mac(secret, secretLength, farNonce_->data(), farNonce_->length(), farNonceDigest_);
  secureZero(a, sizeof a);
  secureZero(b, sizeof b);
  secureZero(encryptKey, sizeof encryptKey);
  secureZero(decryptKey, sizeof decryptKey);
  // 7. The DH state (and its secret) and the components go.
  dropKeyingState();
  // A failure in the chain also clears an earlier keyed state.
  keyed_ = ok;
  return ok;
}

// For 20 plain bytes with a checksum and no number, h is 2, padding brings the text to 30 and 32
// bytes result. With a one-byte number and a 10-byte signature, the text is padded to 31 and the
// result is 32 + 10 = 42 bytes. The padding is written into the caller's plain buffer.
bool SessionCrypto::encryptPacket(uint8_t* plain, uint32_t plainLength, uint8_t* out, uint32_t* outLength) {
  if (!plain || plainLength == 0 || !out || !outLength || !encryptCipher_ || !encryptCipher_->isKeyed()) return false;
  // 2. The header: the sequence number, then room for the checksum.
  uint8_t header[kVluMaxBytes + 2];
  uint32_t h = 0;
  // The number is used up even if a later step fails, so no two packets share one.
  if (sendSeqMode_ == 1) h = static_cast<uint32_t>(encodeVlu(sendSeq_++, header));
  const bool checksum = sendSignLength_ == 0;
  if (checksum) {
    header[h++] = 0;
    header[h++] = 0;
  }
  // 3. 0xff padding to whole blocks.
  uint32_t padded = plainLength;
  while ((h + padded) % kBlock) plain[padded++] = 0xff;
  // 4. The internet checksum of the padded plain text.
  if (checksum) {
    // The sum includes the padding because the receiver cannot tell where the text ends and sums
    // everything after the header.
    uint16_t sum = packetChecksum(plain, padded);
    header[h - 2] = static_cast<uint8_t>(sum >> 8);
    header[h - 1] = static_cast<uint8_t>(sum);
  }
  // 5. CBC from a zero chaining block over header and plain text.
  const uint32_t total = h + padded;
  std::memcpy(out, header, h);
  std::memmove(out + h, plain, padded);
  // Each packet starts its own chain, so it can be decrypted when others are lost or arrive out of
  // order.
  uint8_t chain[kBlock] = {};
  if (!encryptCipher_->encryptCbc(chain, out, total / kBlock, out)) return false;
  // 6. The truncated signature after the cipher text.
  uint32_t signature = 0;
  if (!checksum) {
    // A tag longer than the HMAC would send bytes nobody wrote.
    if (!sendSigner_ || sendSignLength_ > static_cast<int32_t>(kSha256Length)) return false;
    sendSigner_->reset();
    // The tag covers the cipher text, header included, which lets the receiver check it before
    // decrypting.
    if (!sendSigner_->update(out, total) || !sendSigner_->finish(out + total)) return false;
    signature = static_cast<uint32_t>(sendSignLength_);
  }
  // 7.
  *outLength = total + signature;
  return true;
}

bool SessionCrypto::decryptPacket(const uint8_t* cipher, uint32_t cipherLength, uint8_t* out, uint32_t* outLength) {
  if (!cipher || !out || !outLength || !decryptCipher_ || !decryptCipher_->isKeyed()) return false;
  const uint32_t signature = recvSignLength_ > 0 ? static_cast<uint32_t>(recvSignLength_) : 0;
  // 1. Whole blocks, at least one, and the signature.
  if (cipherLength < kBlock + signature || (cipherLength - signature) % kBlock) return false;
  // A 42-byte packet with a 10-byte signature leaves a 32-byte body. The length check above keeps
  // this subtraction from wrapping.
  const uint32_t body = cipherLength - signature;
  // 2. The signature.
  if (signature) {
    if (!recvVerifier_ || signature > kSha256Length) return false;
    uint8_t tag[kSha256Length];
    recvVerifier_->reset();
    if (!recvVerifier_->update(cipher, body) || !recvVerifier_->finish(tag)) return false;
    if (!sameBytes(tag, cipher + body, signature)) return false;
  }
  // 3. The first block.
  uint8_t chain[kBlock] = {};
  // The first block is decrypted on its own because the header's size is unknown until its number
  // is read. The same chain then continues into the remaining blocks and must not be reset between
  // the calls.
  uint8_t first[kBlock];
  if (!decryptCipher_->decryptCbc(chain, cipher, 1, first)) return false;
  // 4. The sequence number, not seen before.
  uint32_t h = 0;
  uint64_t sequence = 0;
  const bool replay = recvSeqMode_ == 2 && replaySeen_;
  if (replay) {
    // Stopping at byte 14 leaves room for the two checksum bytes, so h never exceeds the 16-byte
    // block.
    size_t n = decodeVlu(first, &sequence, first + 14);
    if (n == 0) return false;
    if (replaySeen_->contains(sequence)) return false;
    h = static_cast<uint32_t>(n);
  }
  const bool checksum = signature == 0;
  const uint32_t checksumAt = h;
  if (checksum) h += 2;
  // 5. The rest of the first block, then the other blocks after it.
  std::memcpy(out, first + h, kBlock - h);
  if (body > kBlock &&
      !decryptCipher_->decryptCbc(chain, cipher + kBlock, (body - kBlock) / kBlock, out + (kBlock - h))) {
    return false;
  }
  const uint32_t length = body - h;
  // 6. The checksum.
  if (checksum) {
    uint16_t stated = static_cast<uint16_t>((first[checksumAt] << 8) | first[checksumAt + 1]);
    // By now out has been written, so its contents mean nothing when false is returned.
    if (stated != packetChecksum(out, length)) return false;
  }
  // 7. Seen now; a window of 32 numbers once there is a gap.
  if (replay) {
    // The number is recorded only after every check, so a damaged packet cannot block the real
    // one. With a gap and sequence 100, the range from 0 to 68 is marked as seen: a late 50 is
    // refused, and old gaps do not pile up.
    replaySeen_->addValue(sequence);
    if (replaySeen_->rangeCount() >= 2 && sequence > 32) replaySeen_->add(0, sequence - 32);
  }
  // 8.
  *outLength = length;
  return true;
}

// Unknown option types are skipped, and a repeated option 26 or 30 replaces the earlier one. On
// false, result may be partly filled.
bool SessionCrypto::parseKeyAgreement(const uint8_t* bytes, uint32_t length, KeyAgreement* result) {
  if (!result) return false;
  *result = KeyAgreement();
  if (length == 0) return true;
  if (!bytes) return false;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  while (p < end) {
    uint32_t optionLength = 0;
    size_t n = readVluLength(p, &optionLength, end);
    if (n == 0) return false;
    p += n;
    // An empty option has no room even for a type, so it is passed over.
    if (optionLength == 0) continue;
    const uint8_t* optionEnd = p + optionLength;
    uint64_t type = 0;
    size_t t = readVlu(p, &type, optionEnd);
    if (t == 0) return false;
    const uint8_t* value = p + t;
    const uint32_t valueLength = static_cast<uint32_t>(optionEnd - value);
    p = optionEnd;
    if (type == kKeyingEphemeralKey || type == kKeyingStaticGroup) {
      if (result->group) return false;
      uint64_t group = 0;
      size_t g = readVlu(value, &group, optionEnd);
      // The upper bound keeps the cast to int32_t from changing the group number.
      if (g == 0 || group > 0x7fffffff) return false;
      const DhGroupRow* row = findDhGroup(static_cast<int32_t>(group));
      if (!row) return false;
      result->group = row;
      // Whatever follows the group number is the key, possibly zero bytes long.
      if (type == kKeyingEphemeralKey) {
        result->publicKey = value + g;
        result->publicKeyLength = static_cast<uint32_t>(optionEnd - (value + g));
      }
    } else if (type == kKeyingSignature) {
      if (valueLength == 0) return false;
      uint8_t flags = value[0];
      uint64_t signatureLength = 0;
      if (valueLength > 1 && readVlu(value + 1, &signatureLength, optionEnd) == 0) return false;
      // A peer that may sign must state 4 to 32 bytes, 32 being the whole HMAC-SHA256; one that
      // will not must state none. Flags 2 with length 10 pass, flags 1 with length 10 do not.
      if (flags & 6) {
        if (signatureLength < 4 || signatureLength > 32) return false;
      } else if (signatureLength != 0) {
        return false;
      }
      result->hasSignature = true;
      result->signatureFlags = flags;
      result->signatureLength = static_cast<uint32_t>(signatureLength);
    } else if (type == kKeyingSequence) {
      if (valueLength == 0) return false;
      result->hasSequence = true;
      result->sequenceFlags = value[0];
    }
  }
  return true;
}

}  // namespace qz::net::rtmfp
