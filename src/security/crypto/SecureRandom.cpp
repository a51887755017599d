#include "security/crypto/SecureRandom.h"

#include "platform/security/Crypto.h"

namespace qz {

bool computeSha256(const void* data, uint32_t length, uint8_t out[32]) {
  return platform::digest(platform::DigestKind::Sha256, data, length, out);
}

int32_t SecureRandom::generate(void* buffer, uint32_t length) {
  if (!buffer) return kNullBuffer;
  return platform::secureRandomBytes(buffer, length) ? kOk : kPlatformFailed;
}

}  // namespace qz
