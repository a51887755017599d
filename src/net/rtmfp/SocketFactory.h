#pragma once
// The extra UDP sockets a group asks its connection for: one per IP
// multicast address of a group specifier, joined to that group on the local
// network. The connection layer owns the sockets and its loop reads them; the
// group manager opens, closes and sends through them with the context it was
// given (the connection), and hears what arrives by the tag it chose.

#include <cstdint>

namespace qz::net::rtmfp {

class NetAddress;

/// What `openSocket` returns when no socket was opened.
constexpr uint32_t kNoExtraSocket = 0xffffffffu;

class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  /// A socket bound to the any-address with `localAddress`'s port and joined
  /// to `localAddress` as a multicast group (source-specific when
  /// `sourceAddress` is given, which must be of the same family). Its id,
  /// or kNoExtraSocket; a failed open uses up no id.
  virtual uint32_t openSocket(void* context, const NetAddress* localAddress, const NetAddress* sourceAddress,
                              int32_t tag) = 0;
  virtual void closeSocket(void* context, uint32_t id) = 0;
  /// Sends through the connection's own socket of the address's family.
  virtual bool sendTo(void* context, const uint8_t* bytes, uint32_t length, const NetAddress* address) = 0;
};

}  // namespace qz::net::rtmfp
