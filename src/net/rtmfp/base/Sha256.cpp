#include "net/rtmfp/base/Sha256.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {
namespace {

constexpr uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

/// Round i: d and h take their new values; the caller rotates the names.
/// From round 16 on the round first makes its schedule word.
inline void sha256Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                        uint32_t& h, uint32_t* w, int i) {
  uint32_t wi;
  if (i < 16) {
    wi = w[i];
  } else {
    uint32_t w15 = w[(i - 15) & 15];
    uint32_t w2 = w[(i - 2) & 15];
    wi = w[i & 15] += (rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3)) + w[(i - 7) & 15] +
                      (rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10));
  }
  uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kRoundConstants[i] + wi;
  uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

}  // namespace

Sha256::Sha256() { std::memcpy(hash_, kInitialHash, sizeof hash_); }

Sha256::~Sha256() {
  // Plain stores to a dying object may be dropped by the optimiser.
  secureZero(hash_, sizeof hash_);
  secureZero(block_, sizeof block_);
  secureZero(&bitLength_, sizeof bitLength_);
  secureZero(&blockIndex_, sizeof blockIndex_);
}

Sha256::Sha256(const Sha256& other) : RefObject(other) { *this = other; }

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) {
    std::memcpy(hash_, other.hash_, sizeof hash_);
    bitLength_ = other.bitLength_;
    blockIndex_ = other.blockIndex_;
    std::memcpy(block_, other.block_, sizeof block_);
    computed_ = other.computed_;
    error_ = other.error_;
  }
  return *this;
}

void Sha256::compress(const uint8_t* block) {
  // NOTE: eight rounds an iteration, each naming the working variables in
  // their rotated order, so that no round moves seven words into place (the
  // plain loop with h = g, g = f, ... took a quarter longer); the message
  // schedule is a ring of 16 words filled as the rounds go.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) | (uint32_t{block[4 * i + 2]} << 8) |
           block[4 * i + 3];
  }
  uint32_t a = hash_[0], b = hash_[1], c = hash_[2], d = hash_[3];
  uint32_t e = hash_[4], f = hash_[5], g = hash_[6], h = hash_[7];
  for (int i = 0; i < 64; i += 8) {
    sha256Round(a, b, c, d, e, f, g, h, w, i);
    sha256Round(h, a, b, c, d, e, f, g, w, i + 1);
    sha256Round(g, h, a, b, c, d, e, f, w, i + 2);
    sha256Round(f, g, h, a, b, c, d, e, w, i + 3);
    sha256Round(e, f, g, h, a, b, c, d, w, i + 4);
    sha256Round(d, e, f, g, h, a, b, c, w, i + 5);
    sha256Round(c, d, e, f, g, h, a, b, w, i + 6);
    sha256Round(b, c, d, e, f, g, h, a, w, i + 7);
  }
  hash_[0] += a;
  hash_[1] += b;
  hash_[2] += c;
  hash_[3] += d;
  hash_[4] += e;
  hash_[5] += f;
  hash_[6] += g;
  hash_[7] += h;
  secureZero(w, sizeof w);
}

bool Sha256::update(const void* bytes, size_t length) {
  if (length == 0) return true;
  if (!bytes || error_) return false;
  if (computed_) {
    error_ = 1;
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  bitLength_ += static_cast<uint64_t>(length) * 8;
  // The buffer is filled first; whole blocks of the input that start on a
  // block boundary are compressed from the input itself (the same digest as
  // absorbing them byte by byte, without the copy).
  if (blockIndex_ > 0) {
    size_t take = 64 - static_cast<size_t>(blockIndex_);
    if (take > length) take = length;
    std::memcpy(block_ + blockIndex_, p, take);
    blockIndex_ += static_cast<int32_t>(take);
    p += take;
    length -= take;
    if (blockIndex_ < 64) return true;
    compress(block_);
    blockIndex_ = 0;
  }
  while (length >= 64) {
    compress(p);
    p += 64;
    length -= 64;
  }
  if (length) {
    std::memcpy(block_, p, length);
    blockIndex_ = static_cast<int32_t>(length);
  }
  return true;
}

bool Sha256::finish(uint8_t* out) {
  if (!out || error_) return false;
  if (!computed_) {
    // Padding: 0x80, zeros, the 64-bit big-endian bit length.
    uint64_t bits = bitLength_;
    block_[blockIndex_++] = 0x80;
    if (blockIndex_ > 56) {
      std::memset(block_ + blockIndex_, 0, 64 - static_cast<size_t>(blockIndex_));
      compress(block_);
      blockIndex_ = 0;
    }
    std::memset(block_ + blockIndex_, 0, 56 - static_cast<size_t>(blockIndex_));
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    compress(block_);
    secureZero(block_, sizeof block_);
    blockIndex_ = 0;
    bitLength_ = 0;
    computed_ = 1;
  }
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(hash_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(hash_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(hash_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(hash_[i]);
  }
  return true;
}

bool sha256Digest(const void* bytes, size_t length, uint8_t* out) {
  Sha256 context;
  return context.update(bytes, length) && context.finish(out);
}

bool HmacSha256::setKey(const void* key, size_t length) {
  if (!key && length) return false;
  // 1. The 64-byte key block: the key itself, or its digest when longer.
  uint8_t block[64] = {};
  if (length > 64) {
    sha256Digest(key, length, block);
  } else if (length) {
    std::memcpy(block, key, length);
  }
  // 2. Inner and outer contexts from the padded key.
  uint8_t pad[64];
  inner_ = Sha256();
  outer_ = Sha256();
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  inner_.update(pad, sizeof pad);
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  outer_.update(pad, sizeof pad);
  secureZero(block, sizeof block);
  secureZero(pad, sizeof pad);
  // 3. The message goes into a copy of the inner context.
  working_ = inner_;
  return true;
}

bool HmacSha256::finish(uint8_t* out) {
  if (!out || outer_.hasError()) return false;
  uint8_t innerDigest[kSha256Length];
  if (!working_.finish(innerDigest)) return false;
  Sha256 outer(outer_);
  bool ok = outer.update(innerDigest, sizeof innerDigest) && outer.finish(out);
  secureZero(innerDigest, sizeof innerDigest);
  return ok;
}

bool hmacSha256Digest(const void* key, size_t keyLength, const void* data, size_t dataLength, uint8_t* out) {
  HmacSha256 mac;
  return mac.setKey(key, keyLength) && mac.update(data, dataLength) && mac.finish(out);
}

}  // namespace qz::net::rtmfp
