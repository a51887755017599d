#include "net/rtmfp/base/DiffieHellman.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/BigNum.h"
#include "net/rtmfp/base/RandomSource.h"

namespace qz::net::rtmfp {
namespace {

void wipe(ByteBuffer& buffer) {
  secureZero(buffer.data(), buffer.length());
  buffer.setLength(0);
}

/// Wipes what the buffer held, then makes it `length` bytes long (the old
/// bytes are gone before a reallocation could leave them behind).
bool replace(ByteBuffer& buffer, const uint8_t* bytes, uint32_t length) {
  wipe(buffer);
  if (!buffer.setLength(length)) return false;
  if (bytes) std::memcpy(buffer.data(), bytes, length);
  return true;
}

/// The minimal big-endian form of `value` into `out`.
bool writeMinimal(const BigNum& value, ByteBuffer& out) {
  uint32_t size = 0;
  if (value.writeBinary(nullptr, &size) != kBigNumBufferTooSmall && size != 0) return false;
  if (!replace(out, nullptr, size)) return false;
  uint32_t written = size;
  return value.writeBinary(out.data(), &written) == kBigNumOk && written == size;
}

/// At least 16 one bits and 16 zero bits from the highest set bit down.
bool hasEnoughBitsOfBoth(const uint8_t* bytes, uint32_t length) {
  uint32_t i = 0;
  while (i < length && bytes[i] == 0) ++i;
  int ones = 0;
  int zeros = 0;
  bool started = false;
  for (; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      bool one = (bytes[i] >> bit) & 1;
      if (!started && !one) continue;
      started = true;
      if (one) {
        ++ones;
      } else {
        ++zeros;
      }
    }
    if (ones >= 16 && zeros >= 16) return true;
  }
  return false;
}

}  // namespace

DiffieHellman::~DiffieHellman() {
  secureZero(privateKey_.data(), privateKey_.length());
  secureZero(sharedSecret_.data(), sharedSecret_.length());
}

bool DiffieHellman::setGenerator(int32_t g) {
  if (g <= 1) return false;
  generator_ = g;
  flags_ = static_cast<uint8_t>((flags_ | kGenerator) & ~(kPublicKey | kSharedSecret));
  return true;
}

bool DiffieHellman::setPrime(const uint8_t* bytes, uint32_t length) {
  if (length == 0 || !bytes) return false;
  flags_ &= static_cast<uint8_t>(~(kPublicKey | kSharedSecret | kPrime));
  if (!replace(prime_, bytes, length)) return false;
  flags_ |= kPrime;
  return true;
}

bool DiffieHellman::setPrivateKey(const uint8_t* bytes, uint32_t length) {
  if (length == 0 || !bytes) return false;
  flags_ &= static_cast<uint8_t>(~(kPublicKey | kSharedSecret | kPrivateKey));
  if (!replace(privateKey_, bytes, length)) return false;
  flags_ |= kPrivateKey;
  return true;
}

bool DiffieHellman::generatePrivateKey(uint32_t length, RandomSource* random) {
  if (length == 0 || !random) return false;
  flags_ &= static_cast<uint8_t>(~(kPublicKey | kSharedSecret | kPrivateKey));
  if (!replace(privateKey_, nullptr, length)) return false;
  if (!random->fill(privateKey_.data(), length)) {
    wipe(privateKey_);
    return false;
  }
  flags_ |= kPrivateKey;
  return true;
}

const uint8_t* DiffieHellman::publicKey(uint32_t* length) {
  if ((flags_ & (kGenerator | kPrime | kPrivateKey)) != (kGenerator | kPrime | kPrivateKey)) return nullptr;
  if (!(flags_ & kPublicKey)) {
    // 1. G, X, P; 2. Y = G^X mod P; 3. its minimal form.
    BigNum g, x, p, y;
    int code = g.setInt(generator_);
    if (!code) code = x.readBinary(privateKey_.data(), privateKey_.length());
    if (!code) code = p.readBinary(prime_.data(), prime_.length());
    if (!code) code = BigNum::expMod(&y, g, x, p);
    bool ok = !code && writeMinimal(y, publicKey_);
    // 4. The limbs are wiped as they are freed.
    BigNum::freeAll({&g, &x, &p, &y});
    if (!ok) return nullptr;
    flags_ |= kPublicKey;
  }
  if (length) *length = publicKey_.length();
  return publicKey_.data();
}

bool DiffieHellman::computeSharedSecret(const uint8_t* peerKey, uint32_t length) {
  // 1. Prime and private key, a non-empty peer key.
  if ((flags_ & (kPrime | kPrivateKey)) != (kPrime | kPrivateKey) || !peerKey || length == 0) return false;
  flags_ &= static_cast<uint8_t>(~kSharedSecret);
  wipe(sharedSecret_);
  BigNum y, p, pMinusOne, one, x, s;
  bool ok = false;
  do {
    // 2. 1 < Y < P - 1.
    if (y.readBinary(peerKey, length) || p.readBinary(prime_.data(), prime_.length()) || one.setInt(1)) break;
    if (BigNum::sub(&pMinusOne, p, one)) break;
    if (BigNum::compare(y, one) <= 0 || BigNum::compare(y, pMinusOne) >= 0) break;
    // 3. Enough one and zero bits.
    if (!hasEnoughBitsOfBoth(peerKey, length)) break;
    // 4. S = Y^X mod P, minimal form.
    if (x.readBinary(privateKey_.data(), privateKey_.length())) break;
    if (BigNum::expMod(&s, y, x, p)) break;
    ok = writeMinimal(s, sharedSecret_);
  } while (false);
  // 5. Wiped as they are freed.
  BigNum::freeAll({&y, &p, &pMinusOne, &one, &x, &s});
  if (!ok) {
    wipe(sharedSecret_);
    return false;
  }
  flags_ |= kSharedSecret;
  return true;
}

const uint8_t* DiffieHellman::sharedSecret(uint32_t* length) const {
  if (!(flags_ & kSharedSecret)) return nullptr;
  if (length) *length = sharedSecret_.length();
  return sharedSecret_.data();
}

}  // namespace qz::net::rtmfp
