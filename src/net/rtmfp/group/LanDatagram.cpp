/*
 * Turns an option list into an encrypted, tagged datagram and back. LanKeys must be keyed with set
 * before seal or open does anything; seal pads with zeros, encrypts, then tags the ciphertext, and
 * open checks the tag before it decrypts. The padding stays in the plaintext, and readLanOptions
 * passes over it as empty options.
 */
#include "net/rtmfp/group/LanDatagram.h"

#include <cstring>

#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

bool LanKeys::set(const uint8_t* specifierDigest, const char* specifierProper, uint32_t length) {
  // Cleared first, so a set that fails halfway leaves seal and open refusing work instead of using
  // mixed keys.
  keyed_ = false;
  if (!specifierDigest || (!specifierProper && length)) return false;
  if (!encrypt_.setKey(specifierDigest, 0, AesDirection::Encrypt)) return false;
  if (!decrypt_.setKey(specifierDigest, 0, AesDirection::Decrypt)) return false;
  if (!hmac_.setKey(specifierProper, length)) return false;
  keyed_ = true;
  return true;
}

bool LanKeys::tagOf(const uint8_t* ciphertext, uint32_t length, uint8_t* tag) {
  uint8_t full[kSha256Length];
  // The HMAC object is shared by seal and open, so each tag starts from a reset and the two must
  // not run at once on one LanKeys.
  hmac_.reset();
  if (!hmac_.update(ciphertext, length) || !hmac_.finish(full)) return false;
  std::memcpy(tag, full, kLanTagLength);
  return true;
}

bool LanKeys::seal(const uint8_t* options, uint32_t length, ByteBuffer* out) {
  if (!keyed_ || !out || (!options && length)) return false;
  // 20 bytes of options give 32 of ciphertext and a 40-byte datagram; none give just the 8-byte
  // tag, which open accepts.
  const uint32_t padded = (length + 15) / 16 * 16;
  if (padded > kLanMaxCiphertext) return false;
  if (!out->setLength(padded + kLanTagLength)) return false;
  uint8_t* data = out->data();
  std::memset(data, 0, padded);
  if (length) std::memcpy(data, options, length);
  uint8_t chain[16] = {};
  if (!encrypt_.encryptCbc(chain, data, padded / 16, data)) return false;
  return tagOf(data, padded, data + padded);
}

bool LanKeys::open(const uint8_t* bytes, uint32_t length, ByteBuffer* plain) {
  if (!keyed_ || !bytes || !plain) return false;
  if (length < kLanMinDatagram || length > kLanMaxDatagram) return false;
  const uint32_t cipherLength = length - kLanTagLength;
  if (cipherLength % 16 != 0) return false;
  uint8_t tag[kLanTagLength];
  if (!tagOf(bytes, cipherLength, tag)) return false;
  // Compared in full whatever differs first, so timing tells nothing of the tag.
  uint8_t differ = 0;
  for (uint32_t i = 0; i < kLanTagLength; ++i) differ |= uint8_t(tag[i] ^ bytes[cipherLength + i]);
  if (differ) return false;
  if (!plain->setLength(cipherLength)) return false;
  uint8_t chain[16] = {};
  return decrypt_.decryptCbc(chain, bytes, cipherLength / 16, plain->data());
}

bool readLanOptions(const uint8_t* bytes, uint32_t length, std::vector<LanOption>* out) {
  if (!out) return false;
  if (!bytes) return length == 0;
  const uint8_t* at = bytes;
  const uint8_t* end = bytes + length;
  while (at < end) {
    uint32_t optionLength = 0;
    const size_t lengthBytes = readVluLength(at, &optionLength, end);
    if (lengthBytes == 0) return false;
    at += lengthBytes;
    if (optionLength == 0) continue;  // padding
    const uint8_t* optionEnd = at + optionLength;
    uint64_t type = 0;
    // The type must end inside its option: 03 0D AA BB gives type 13 with the two-byte value AA
    // BB.
    const size_t typeBytes = readVlu(at, &type, optionEnd);
    if (typeBytes == 0) return false;
    out->push_back({type, at + typeBytes, uint32_t(optionEnd - (at + typeBytes))});
    at = optionEnd;
  }
  return true;
}

}  // namespace qz::net::rtmfp
