// The datagrams group members send on IP multicast addresses: the length
// and tag checks and the decryption, then the option walk. Mode 1 seals the
// input as an option list first, so the walk sees any plaintext: it must
// open again to the same bytes and zero padding, and every option read lies
// inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/group/LanDatagram.h"

namespace {

namespace r = qz::net::rtmfp;

r::LanKeys& fuzzKeys() {
  static r::LanKeys keys;
  if (!keys.isSet()) {
    static const char kProper[] = "G:010121010a070aefff2a0175300e7a";
    uint8_t digest[r::kSha256Length];
    if (!r::sha256Digest(kProper, sizeof kProper - 1, digest) || !keys.set(digest, kProper, sizeof kProper - 1)) {
      std::abort();
    }
  }
  return keys;
}

void walk(const r::ByteBuffer& plain) {
  std::vector<r::LanOption> options;
  (void)r::readLanOptions(plain.data(), plain.length(), &options);
  for (const r::LanOption& o : options) {
    if (o.value < plain.data() || o.value + o.length > plain.data() + plain.length()) std::abort();
  }
}

}  // namespace

// First byte: bit 0 clear, the rest is a datagram as received; set, the
// rest is an option list to seal, open and walk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return -1;
  const uint8_t* body = data + 1;
  const auto length = uint32_t(size - 1);
  r::LanKeys& keys = fuzzKeys();
  r::ByteBuffer plain;
  if ((data[0] & 1) == 0) {
    if (keys.open(body, length, &plain)) walk(plain);
    return 0;
  }
  r::ByteBuffer sealed;
  const bool fits = length <= r::kLanMaxCiphertext;
  if (keys.seal(body, length, &sealed) != fits) std::abort();
  if (!fits) return 0;
  if (sealed.length() < r::kLanMinDatagram || sealed.length() > r::kLanMaxDatagram) std::abort();
  if (!keys.open(sealed.data(), sealed.length(), &plain) || plain.length() < length) std::abort();
  if (length && std::memcmp(plain.data(), body, length) != 0) std::abort();
  for (uint32_t i = length; i < plain.length(); ++i) {
    if (plain.data()[i] != 0) std::abort();
  }
  walk(plain);
  return 0;
}
