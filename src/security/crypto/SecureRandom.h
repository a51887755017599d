#pragma once
// The runtime's shared cryptographic services: a one-shot SHA-256 of a
// buffer and the platform's cryptographic random source. Both are
// re-entrant and may be called from any thread.

#include <cstdint>

namespace qz {

/// SHA-256 of `length` bytes into 32 bytes at `out`; false when the
/// platform library fails.
bool computeSha256(const void* data, uint32_t length, uint8_t out[32]);

/// The platform's cryptographic random source. No state.
class SecureRandom {
 public:
  enum Result : int32_t { kOk = 0, kNullBuffer = 1, kPlatformFailed = 2 };

  static SecureRandom* create() { return new SecureRandom(); }
  /// Ends the object; nothing for null.
  static void release(SecureRandom* random) { delete random; }
  virtual ~SecureRandom() = default;
  /// Fills all `length` bytes, or reports why not (the buffer is then
  /// zeroed: a failure never leaves partly random bytes behind).
  virtual int32_t generate(void* buffer, uint32_t length);
};

}  // namespace qz
