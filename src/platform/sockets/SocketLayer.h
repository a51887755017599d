#pragma once
// The runtime's thin layer over BSD sockets: name resolution, descriptors
// that never raise SIGPIPE, and the numeric text of a descriptor's
// addresses. Nothing here starts a thread or calls script; every operation
// runs on its caller's thread and reports by return value.
//
// The player's TCP connections keep their descriptor in TcpSocketHandle
// (memory/base), which the connection base below the player is built on;
// datagram sockets, the wake-up pipe and the wait set are in this folder.

#include <cstdint>
#include <string>

#include "memory/base/TcpSocketHandle.h"

struct addrinfo;
struct sockaddr;

namespace qz::platform {

/// The descriptor of one player-owned TCP connection.
using TcpSocket = TcpSocketHandle;

/// getaddrinfo with `flags`, any family, and a stream (TCP) or datagram
/// (UDP) socket type; the port goes as decimal text. A host written "[...]"
/// is looked up without its brackets; one that opens a bracket and does not
/// close it fails with EAI_FAIL before any look-up. Answers getaddrinfo's
/// code (0 on success; EAI_FAIL without `result`). The caller frees the
/// list with freeaddrinfo. Blocks while a name is looked up.
[[nodiscard]] int resolveHostPort(const char* host, int32_t port, int flags, addrinfo** result, bool stream);

/// A new descriptor (close-on-exec) of `family`, `type`, `protocol`, or -1.
/// Family 0 tries IPv6 first and falls back to IPv4. Every descriptor made
/// here goes through disableSigpipe.
[[nodiscard]] int openSocketDescriptor(int family, int type, int protocol);

/// Makes sure writes to `descriptor` never end the process with SIGPIPE.
/// Linux has no per-descriptor option: the writes of this layer and of
/// TcpSocketHandle pass MSG_NOSIGNAL instead, so nothing is changed for the
/// process. -1 is ignored.
void disableSigpipe(int descriptor);

/// Numeric-only getaddrinfo (flags | AI_PASSIVE, `family`, `type`,
/// `protocol`): host names are never looked up. Frees `*list` first; on
/// failure `*list` is null.
void resolveNumericHost(addrinfo** list, const char* host, int32_t port, int flags, int family, int type,
                        int protocol);

/// The numeric text, host-order port and family of an IPv4 or IPv6 socket
/// address; empty text, port 0 and family 0 (false) for any other.
bool sockaddrToText(const sockaddr* address, std::string& text, int32_t& port, int& family);
/// The same for a descriptor's local end (getsockname) or its peer
/// (getpeername); false for -1 or when the query fails.
bool socketLocalAddress(int descriptor, std::string& text, int32_t& port, int& family);
bool socketPeerAddress(int descriptor, std::string& text, int32_t& port, int& family);

}  // namespace qz::platform
