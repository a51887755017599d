#pragma once
// The datagrams a group's members exchange on the IP multicast addresses of
// its specifier: an option list, zero-padded to whole AES blocks, encrypted
// with the group's LAN key (CBC, zero IV) and followed by the first 8 bytes
// of an HMAC-SHA256 over the ciphertext. Only members that know the
// specifier proper can read or forge one.

#include <cstdint>
#include <vector>

#include "net/rtmfp/base/AesCipher.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/Sha256.h"

namespace qz::net::rtmfp {

constexpr uint32_t kLanTagLength = 8;
constexpr uint32_t kLanMaxCiphertext = 8176;
constexpr uint32_t kLanMinDatagram = kLanTagLength;
constexpr uint32_t kLanMaxDatagram = kLanMaxCiphertext + kLanTagLength;

/// Option types of a LAN datagram.
constexpr uint64_t kLanStreamKey = 1;
constexpr uint64_t kLanFragment = 13;
constexpr uint64_t kLanAnnounce = 26;
constexpr uint64_t kLanHint = 27;
constexpr uint64_t kLanStreamAnnouncement = 33;
constexpr uint64_t kLanRequest = 42;

/// The group's keys: AES-128 with the first 16 bytes of the specifier
/// proper's SHA-256, HMAC keyed with the specifier proper's text.
class LanKeys {
 public:
  bool set(const uint8_t* specifierDigest, const char* specifierProper, uint32_t length);
  bool isSet() const { return keyed_; }
  /// Pads, encrypts and tags `options` into `out` (replaced); false when
  /// unkeyed or longer than one datagram can carry.
  bool seal(const uint8_t* options, uint32_t length, ByteBuffer* out);
  /// Checks the length and the tag and decrypts into `plain` (replaced).
  bool open(const uint8_t* bytes, uint32_t length, ByteBuffer* plain);

 private:
  bool tagOf(const uint8_t* ciphertext, uint32_t length, uint8_t* tag);

  AesCipher encrypt_;
  AesCipher decrypt_;
  HmacSha256 hmac_;
  bool keyed_ = false;
};

/// One option of a decrypted datagram (a view into it).
struct LanOption {
  uint64_t type;
  const uint8_t* value;
  uint32_t length;
};

/// The options in order; zero bytes are skipped as empty options. A list
/// that ends early stops the walk and keeps what was read before: false
/// then.
bool readLanOptions(const uint8_t* bytes, uint32_t length, std::vector<LanOption>* out);

}  // namespace qz::net::rtmfp
