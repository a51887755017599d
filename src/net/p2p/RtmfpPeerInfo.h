#pragma once
// The addresses an "rtmfp:" connection announces to its server
// ("setPeerInfo"), and the command that carries them.

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::media {
class RtmpMessage;
}  // namespace qz::media

namespace qz::net {

/// The announced texts of the interface addresses ("a.b.c.d:port",
/// "[v6]:port"): loopback (127.0.0.1, ::1) and link-local (169.254.0.0/16,
/// fe80::/10) ones left out, IPv4 first, each family only when its socket
/// is open (port non-zero), then `relayed` when given.
std::vector<std::string> peerInfoTexts(const std::vector<sockaddr_storage>& interfaceAddresses, uint16_t ipv4Port,
                                       uint16_t ipv6Port, const sockaddr* relayed);

/// The "setPeerInfo" command: the name, transaction 0, null, then each text
/// as a string; type 17 behind a 0 byte for object encoding 3 and up, else 20.
std::unique_ptr<media::RtmpMessage> buildPeerInfoCommand(uint32_t objectEncoding, const std::vector<std::string>& texts,
                                                  uint32_t timestamp);

}  // namespace qz::net
