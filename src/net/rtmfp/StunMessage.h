#pragma once
// The STUN message layer the TURN relay client speaks: a 20-byte header
// (type with its top two bits 0, attribute length, the magic cookie, a
// 12-byte transaction id) and attributes {type, length, value padded to 4},
// every integer big-endian. The reader borrows the bytes it is given and
// keeps pointers into them; the writer appends to a `ByteBuffer`.
//
// Long-term credentials: the key is MD5 of "username:realm:password", and a
// request carries MESSAGE-INTEGRITY, HMAC-SHA1 under that key over the
// message up to that attribute with the length field already counting it.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace qz::net::rtmfp {

class ByteBuffer;

constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr uint32_t kStunHeaderLength = 20;
constexpr uint32_t kStunTransactionIdLength = 12;
/// The attribute length field's limit (a multiple of 4).
constexpr uint32_t kStunMaxAttributesLength = 0xFFFC;

/// Message types (method and class together).
enum StunType : uint16_t {
  kStunAllocateRequest = 0x0003,
  kStunAllocateSuccess = 0x0103,
  kStunAllocateError = 0x0113,
  kStunRefreshRequest = 0x0004,
  kStunRefreshSuccess = 0x0104,
  kStunRefreshError = 0x0114,
  kStunCreatePermissionRequest = 0x0008,
  kStunCreatePermissionSuccess = 0x0108,
  kStunCreatePermissionError = 0x0118,
  kStunSendIndication = 0x0016,
  kStunDataIndication = 0x0017,
};

enum StunAttribute : uint16_t {
  kStunAttrUsername = 0x0006,
  kStunAttrMessageIntegrity = 0x0008,
  kStunAttrErrorCode = 0x0009,
  kStunAttrLifetime = 0x000D,
  kStunAttrXorPeerAddress = 0x0012,
  kStunAttrData = 0x0013,
  kStunAttrRealm = 0x0014,
  kStunAttrNonce = 0x0015,
  kStunAttrXorRelayedAddress = 0x0016,
  kStunAttrRequestedAddressFamily = 0x0017,
  kStunAttrRequestedTransport = 0x0019,
  kStunAttrSoftware = 0x8022,
};

/// The class bits of a type: 0 request, 1 indication, 2 success, 3 error.
inline uint32_t stunClass(uint16_t type) { return ((type >> 7) & 2u) | ((type >> 4) & 1u); }
/// The method bits of a type (0x003 Allocate, 0x004 Refresh, ...).
inline uint16_t stunMethod(uint16_t type) { return uint16_t(type & 0x3EEF); }

/// Whether the bytes start a STUN message: at least 20 bytes, a first byte
/// of at most 63, a length field that is a multiple of 4 and the cookie.
/// Anything else is a plain datagram.
bool isStunMessage(const uint8_t* data, size_t length);

/// What `readStunMessage` found of one message. Pointers point into the
/// bytes read; an address is set only when its attribute was present.
struct StunMessage {
  uint16_t type = 0;
  const uint8_t* transactionId = nullptr;  ///< 12 bytes.
  uint32_t length = 0;                     ///< Header and attributes.
  bool hasLifetime = false;
  uint32_t lifetime = 0;  ///< Seconds.
  bool hasPeer = false;
  sockaddr_in6 peer{};  ///< XOR-PEER-ADDRESS (a sockaddr_in when IPv4).
  bool hasRelayed = false;
  sockaddr_in6 relayed{};  ///< XOR-RELAYED-ADDRESS.
  uint32_t errorCode = 0;  ///< Class x 100 + number; 0 for none.
  const uint8_t* data = nullptr;  ///< DATA value, null when absent.
  uint32_t dataLength = 0;
  const uint8_t* realm = nullptr;
  uint32_t realmLength = 0;
  const uint8_t* nonce = nullptr;
  uint32_t nonceLength = 0;
  /// Offset of the MESSAGE-INTEGRITY attribute's header, -1 when absent.
  /// Attributes after it are not read (they are not covered by it).
  int32_t integrityOffset = -1;
};

/// Reads one STUN message. False, with `out` unspecified, for bytes that
/// are no STUN message, a length field past the bytes present, an attribute
/// longer than what remains, a LIFETIME shorter than 4 bytes, an XOR
/// address that is short or of another family, a short ERROR-CODE.
bool readStunMessage(const uint8_t* data, size_t length, StunMessage* out);

/// Whether the message's MESSAGE-INTEGRITY is the HMAC-SHA1 of what comes
/// before it under `key`. False when it has none.
bool checkStunIntegrity(const uint8_t* data, const StunMessage& message, const uint8_t* key, size_t keyLength);

/// The long-term credential key: MD5 of "username:realm:password".
void stunLongTermKey(const uint8_t* username, size_t usernameLength, const uint8_t* realm, size_t realmLength,
                     const uint8_t* password, size_t passwordLength, uint8_t key[16]);

/// HMAC-SHA1 of `data` under `key` (the integrity digest).
void stunHmacSha1(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length, uint8_t out[20]);

/// Decodes an XOR address value (zero byte, family 1 or 2, port and address
/// XORed with the cookie and, for IPv6, the transaction id) into `out` (a
/// sockaddr_in or sockaddr_in6). False when short or of another family.
bool decodeStunXorAddress(const uint8_t* value, size_t length, const uint8_t* transactionId, sockaddr_in6* out);

/// Builds one message at the end of a buffer: the header first, then the
/// attributes, then `finish` sets the length field. Any failure (growth
/// refused, attributes past the length limit) sticks: `finish` answers false.
class StunWriter {
 public:
  /// Appends the 20-byte header to `out` (not owned, outlives the writer).
  StunWriter(ByteBuffer* out, uint16_t type, const uint8_t transactionId[kStunTransactionIdLength]);

  /// Type, length, `length` value bytes (`value` may be null only when the
  /// length is 0) and zero padding to 4.
  void addAttribute(uint16_t type, const void* value, uint32_t length);
  /// An IPv4 or IPv6 socket address as an XOR address; another family fails.
  void addXorAddress(uint16_t type, const sockaddr* address);
  /// MESSAGE-INTEGRITY under `key`: the last attribute of the message.
  void addIntegrity(const uint8_t* key, size_t keyLength);
  /// Sets the length field; false when anything before failed.
  bool finish();

 private:
  void setLengthField();

  ByteBuffer* out_;
  uint32_t start_;  ///< Where the message starts in `out_`.
  uint8_t transactionId_[kStunTransactionIdLength];
  bool failed_ = false;
};

}  // namespace qz::net::rtmfp
