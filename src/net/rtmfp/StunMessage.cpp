/*
 * Reads and writes STUN messages, including the message integrity digest and the long-term
 * credential key. On the way in, the fixed header is checked first, then the attributes are walked
 * and the result is filled with values and with pointers into the caller's buffer, which must
 * outlive it. The integrity check is a separate step that needs both that result and the same
 * bytes. On the way out, a writer appends the header and attributes to a buffer, remembers any
 * failure, and settles the length field at the end. MD5 and SHA-1 share one block buffer and
 * padding routine beneath this.
 */
#include "net/rtmfp/StunMessage.h"

#include <sys/socket.h>

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"

namespace qz::net::rtmfp {

namespace {

uint16_t stunRead16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// The bytes are widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow
// a signed int.
uint32_t stunRead32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void stunWrite16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// n must be from 1 to 31; with 0 the right shift would be by 32, which is undefined. The callers
// here pass 1, 5, 30 or the MD5 shift table.
uint32_t stunRotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// MD5 and SHA-1 are here only for the credential key and the integrity
// digest; the library takes no outside cryptography.
// The 64-byte block, the padding and the length both digests share; they
// differ in the state's width, its byte order and the compression.
template <class Derived, int kWords, bool kBigEndian>
class StunBlockDigest {
 public:
  explicit StunBlockDigest(const uint32_t (&initial)[kWords]) { std::memcpy(h_, initial, sizeof h_); }
  void update(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      block_[used_++] = data[i];
      if (used_ == 64) {
        static_cast<Derived*>(this)->compress();
        used_ = 0;
      }
    }
    total_ += n;
  }
  void finish(uint8_t out[4 * kWords]) {
    // The bit count is taken before padding, because update adds the padding bytes to total_ too.
    const uint64_t bits = total_ * 8;
    const uint8_t one = 0x80, zero = 0;
    // Padding is one 0x80 byte, then zeros until 56 bytes of the block are used, then the 8-byte
    // length. A 3-byte message takes 52 zeros and fits one block. A 60-byte one has no room for
    // the length, so the zeros run through the block's end and on to byte 56 of a second.
    update(&one, 1);
    while (used_ != 56) update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (kBigEndian ? 56 - 8 * i : 8 * i));
    update(length, 8);
    for (int i = 0; i < kWords; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h_[i] >> (kBigEndian ? 24 - 8 * j : 8 * j));
    // What was hashed may be key material, so the block and the state are wiped once the digest is
    // out.
    secureZero(block_, sizeof block_);
    secureZero(h_, sizeof h_);
  }

 protected:
  uint32_t h_[kWords];
  uint8_t block_[64] = {};

 private:
  size_t used_ = 0;
  uint64_t total_ = 0;
};

class StunMd5 : public StunBlockDigest<StunMd5, 4, false> {
 public:
  StunMd5() : StunBlockDigest({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}) {}

  void compress() {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // MD5 reads its words low byte first, and assembling them by hand keeps that true on any host
    // byte order.
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(block_[4 * i]) | (uint32_t(block_[4 * i + 1]) << 8) | (uint32_t(block_[4 * i + 2]) << 16) |
             (uint32_t(block_[4 * i + 3]) << 24);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each group of 16 steps has its own mixing function and its own order of visiting the 16
      // words; the multipliers make each group use every word once. In step 17, for example, g is
      // (85 + 1) % 16 = 6.
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The old d is saved because it becomes the new a, after the line for b has still used the
      // old a.
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + stunRotl(a + f + k[i] + m[g], r[i]);
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    secureZero(m, sizeof m);
  }
};

class StunSha1 : public StunBlockDigest<StunSha1, 5, true> {
 public:
  StunSha1() : StunBlockDigest({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}) {}

  void compress() {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = stunRead32(block_ + 4 * i);
    // The 16 message words are stretched to 80, each new one from four earlier ones, so the loop
    // must run upwards.
    for (int i = 16; i < 80; ++i) w[i] = stunRotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const uint32_t t = stunRotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = stunRotl(b, 30);
      b = a;
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    secureZero(w, sizeof w);
  }
};

// Walks the attributes from the header's end to `end`, which the caller has checked against the
// received length. On false, `out` may already hold some fields, so it is usable only after true.
// Unknown types are skipped.
bool readStunAttributes(const uint8_t* data, uint32_t end, StunMessage* out) {
  const uint8_t* id = data + 8;
  uint32_t at = kStunHeaderLength;
  // An attribute header takes 4 bytes. `at` never passes `end`, so the unsigned subtraction cannot
  // wrap, and with 4 bytes left the later `end - valueAt` cannot either.
  while (end - at > 3) {
    const uint16_t type = stunRead16(data + at);
    const uint32_t length = stunRead16(data + at + 2);
    const uint32_t valueAt = at + 4;
    if (length > end - valueAt) return false;
    const uint8_t* value = data + valueAt;
    switch (type) {
      case kStunAttrLifetime:
        if (length < 4) return false;
        out->hasLifetime = true;
        out->lifetime = stunRead32(value);
        break;
      case kStunAttrXorPeerAddress:
        if (!decodeStunXorAddress(value, length, id, &out->peer)) return false;
        out->hasPeer = true;
        break;
      case kStunAttrXorRelayedAddress:
        if (!decodeStunXorAddress(value, length, id, &out->relayed)) return false;
        out->hasRelayed = true;
        break;
      case kStunAttrErrorCode:
        if (length < 4) return false;
        // The hundreds digit is in the low three bits of the third byte and the rest in the
        // fourth: 4 and 1 give 401.
        out->errorCode = (value[2] & 7u) * 100 + value[3];
        break;
      case kStunAttrData:
        // Data, realm and nonce are not copied; they point into the received bytes and are not
        // zero-terminated.
        out->data = value;
        out->dataLength = length;
        break;
      case kStunAttrRealm:
        out->realm = value;
        out->realmLength = length;
        break;
      case kStunAttrNonce:
        out->nonce = value;
        out->nonceLength = length;
        break;
      case kStunAttrMessageIntegrity:
        // checkStunIntegrity reads 20 bytes at this place without a length test of its own, so
        // another size is refused here.
        if (length != 20) return false;
        out->integrityOffset = int32_t(at);
        // The walk ends here, because the digest does not cover what follows and such attributes
        // must not reach the result.
        return true;
      default:
        break;
    }
    // Values are padded to a multiple of four, so a length of 5 moves on by 8. If the padding
    // would run past the end, the walk simply finishes.
    const uint32_t padded = (length + 3) & ~3u;
    at = padded > end - valueAt ? end : valueAt + padded;
  }
  return true;
}

}  // namespace

bool isStunMessage(const uint8_t* data, size_t length) {
  // The leading byte's top two bits are zero in STUN, which tells it apart from other traffic on
  // the same socket. The length field must be a multiple of four because attributes are padded.
  return data && length >= kStunHeaderLength && data[0] <= 63 && (stunRead16(data + 2) & 3) == 0 &&
         stunRead32(data + 4) == kStunMagicCookie;
}

bool readStunMessage(const uint8_t* data, size_t length, StunMessage* out) {
  if (!out || !isStunMessage(data, length)) return false;
  *out = StunMessage{};
  const uint32_t attributes = stunRead16(data + 2);
  // The declared length may be shorter than what was received, and the extra bytes are ignored:
  // 100 bytes with a length field of 60 give a message of 80.
  if (attributes > length - kStunHeaderLength) return false;
  out->type = stunRead16(data);
  out->transactionId = data + 8;
  out->length = kStunHeaderLength + attributes;
  return readStunAttributes(data, out->length, out);
}

namespace {

// HMAC-SHA1 over two pieces one after the other (a header copy, then the
// rest), so a received message is checked where it lies.
void stunHmacSha1Pieces(const uint8_t* key, size_t keyLength, const uint8_t* first, size_t firstLength,
                    const uint8_t* second, size_t secondLength, uint8_t out[20]) {
  uint8_t block[64] = {};
  // A key longer than the 64-byte block is replaced by its 20-byte digest; a shorter one is used
  // as it is. Either way the rest of the block stays zero, as HMAC requires.
  if (keyLength > 64) {
    StunSha1 hashed;
    hashed.update(key, keyLength);
    hashed.finish(block);
  } else if (keyLength) {
    std::memcpy(block, key, keyLength);
  }
  uint8_t pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  StunSha1 inner;
  inner.update(pad, 64);
  inner.update(first, firstLength);
  inner.update(second, secondLength);
  uint8_t innerDigest[20];
  inner.finish(innerDigest);
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  StunSha1 outer;
  outer.update(pad, 64);
  outer.update(innerDigest, 20);
  outer.finish(out);
  secureZero(block, sizeof block);
  secureZero(pad, sizeof pad);
  secureZero(innerDigest, sizeof innerDigest);
}

}  // namespace

void stunHmacSha1(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length, uint8_t out[20]) {
  stunHmacSha1Pieces(key, keyLength, data, length, nullptr, 0, out);
}

// `message` must come from readStunMessage over these same bytes, since its offset is used without
// checking it against a length. A message without an integrity attribute fails.
bool checkStunIntegrity(const uint8_t* data, const StunMessage& message, const uint8_t* key, size_t keyLength) {
  if (!data || message.integrityOffset < int32_t(kStunHeaderLength)) return false;
  const uint32_t at = uint32_t(message.integrityOffset);
  // The digest covers the header with its length field ending at the
  // integrity attribute, whatever follows it.
  uint8_t header[kStunHeaderLength];
  std::memcpy(header, data, kStunHeaderLength);
  // The length is made to end just after the 24-byte attribute. With the attribute at offset 60 it
  // is 60 + 24 - 20 = 64. A local copy is patched, so the received bytes stay unchanged.
  stunWrite16(header + 2, at + 24 - kStunHeaderLength);
  uint8_t expected[20];
  stunHmacSha1Pieces(key, keyLength, header, kStunHeaderLength, data + kStunHeaderLength, at - kStunHeaderLength,
                 expected);
  // The differences of all 20 bytes are gathered before the result is judged, so the time taken
  // does not tell where the first mismatch is.
  uint8_t difference = 0;
  for (int i = 0; i < 20; ++i) difference |= uint8_t(expected[i] ^ data[at + 4 + i]);
  return difference == 0;
}

// The key is the MD5 of username, realm and password joined by colons. The realm has to be the one
// the server sent, byte for byte, or the two sides' digests differ.
void stunLongTermKey(const uint8_t* username, size_t usernameLength, const uint8_t* realm, size_t realmLength,
                     const uint8_t* password, size_t passwordLength, uint8_t key[16]) {
  const uint8_t colon = ':';
  StunMd5 md5;
  md5.update(username, usernameLength);
  md5.update(&colon, 1);
  md5.update(realm, realmLength);
  md5.update(&colon, 1);
  md5.update(password, passwordLength);
  md5.finish(key);
}

bool decodeStunXorAddress(const uint8_t* value, size_t length, const uint8_t* transactionId, sockaddr_in6* out) {
  if (!value || length < 4 || !out) return false;
  *out = sockaddr_in6{};
  // The port is masked with the cookie's upper 16 bits. With the standard cookie these are 0x2112,
  // so 0xA147 on the wire is 0x8055, port 32853.
  const uint16_t port = uint16_t(stunRead16(value + 2) ^ (kStunMagicCookie >> 16));
  if (value[1] == 1) {
    if (length < 8) return false;
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(stunRead32(value + 4) ^ kStunMagicCookie);
    return true;
  }
  if (value[1] == 2) {
    if (length < 20 || !transactionId) return false;
    // An IPv6 address is masked with 16 bytes, the cookie followed by the 12-byte transaction id,
    // so it can be decoded only with the id of its own message.
    uint8_t mask[16];
    for (int i = 0; i < 4; ++i) mask[i] = uint8_t(kStunMagicCookie >> (24 - 8 * i));
    std::memcpy(mask + 4, transactionId, kStunTransactionIdLength);
    out->sin6_family = AF_INET6;
    out->sin6_port = htons(port);
    for (int i = 0; i < 16; ++i) out->sin6_addr.s6_addr[i] = uint8_t(value[4 + i] ^ mask[i]);
    return true;
  }
  return false;
}

// The message may start in the middle of a buffer that already has content; start_ marks where,
// and lengths are counted from there. The transaction id is kept because addXorAddress needs it
// for IPv6.
StunWriter::StunWriter(ByteBuffer* out, uint16_t type, const uint8_t transactionId[kStunTransactionIdLength])
    : out_(out), start_(out ? out->length() : 0) {
  std::memcpy(transactionId_, transactionId, kStunTransactionIdLength);
  uint8_t header[kStunHeaderLength];
  // The mask keeps the top two bits zero, as isStunMessage expects on the other side.
  stunWrite16(header, type & 0x3FFF);
  stunWrite16(header + 2, 0);
  for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t(kStunMagicCookie >> (24 - 8 * i));
  std::memcpy(header + 8, transactionId, kStunTransactionIdLength);
  failed_ = !out_ || !out_->append(header, kStunHeaderLength);
}

// The first failure sticks: later calls do nothing and finish returns false, so a caller can add
// everything and check once.
void StunWriter::addAttribute(uint16_t type, const void* value, uint32_t length) {
  if (failed_) return;
  const uint32_t padded = (length + 3) & ~3u;
  // The length is tested before the sum, so a huge value whose padding wrapped round never gets as
  // far as being used.
  if (length > 0xFFFF || (length && !value) ||
      uint64_t(out_->length() - start_ - kStunHeaderLength) + 4 + padded > kStunMaxAttributesLength) {
    failed_ = true;
    return;
  }
  const uint32_t at = out_->length();
  if (!out_->grow(4 + padded)) {
    failed_ = true;
    return;
  }
  uint8_t* p = out_->data() + at;
  stunWrite16(p, type);
  stunWrite16(p + 2, length);
  if (length) std::memcpy(p + 4, value, length);
  // grow's new bytes are not relied on to be zero, so the padding is cleared here: a 5-byte value
  // is followed by 3 zero bytes.
  std::memset(p + 4 + length, 0, padded - length);
}

void StunWriter::addXorAddress(uint16_t type, const sockaddr* address) {
  if (!address) {
    failed_ = true;
    return;
  }
  uint8_t value[20] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    value[1] = 1;
    stunWrite16(value + 2, ntohs(v4->sin_port) ^ (kStunMagicCookie >> 16));
    const uint32_t a = ntohl(v4->sin_addr.s_addr) ^ kStunMagicCookie;
    for (int i = 0; i < 4; ++i) value[4 + i] = uint8_t(a >> (24 - 8 * i));
    addAttribute(type, value, 8);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    value[1] = 2;
    stunWrite16(value + 2, ntohs(v6->sin6_port) ^ (kStunMagicCookie >> 16));
    uint8_t mask[16];
    for (int i = 0; i < 4; ++i) mask[i] = uint8_t(kStunMagicCookie >> (24 - 8 * i));
    std::memcpy(mask + 4, transactionId_, kStunTransactionIdLength);
    for (int i = 0; i < 16; ++i) value[4 + i] = uint8_t(v6->sin6_addr.s6_addr[i] ^ mask[i]);
    addAttribute(type, value, 20);
  } else {
    failed_ = true;
  }
}

void StunWriter::addIntegrity(const uint8_t* key, size_t keyLength) {
  if (failed_) return;
  // This is where the digest's coverage ends: everything written before the attribute. Attributes
  // added later are not covered, and readStunMessage ignores them, so integrity belongs last.
  const uint32_t at = out_->length();
  const uint8_t zeros[20] = {};
  addAttribute(kStunAttrMessageIntegrity, zeros, 20);
  if (failed_) return;
  // The length field counts the integrity attribute while it is computed.
  setLengthField();
  uint8_t digest[20];
  stunHmacSha1(key, keyLength, out_->data() + start_, at - start_, digest);
  // The data pointer is fetched again after addAttribute, which grew the buffer and may have moved
  // it.
  std::memcpy(out_->data() + at + 4, digest, 20);
}

// Must be called before sending, since the header holds length 0 until setLengthField runs. On
// false, the bytes appended so far stay in the buffer, and dropping them is up to the caller.
bool StunWriter::finish() {
  if (failed_) return false;
  setLengthField();
  return true;
}

void StunWriter::setLengthField() { stunWrite16(out_->data() + start_ + 2, out_->length() - start_ - kStunHeaderLength); }

}  // namespace qz::net::rtmfp
