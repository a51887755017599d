#pragma once
// One IPv4 or IPv6 address with exactly one canonical text, so that two
// spellings of one address compare equal wherever hosts are compared (URL
// records, sandboxes, policy files, sockets); and the small URL-host helpers
// built on it.

#include <cstdint>

namespace qz {

class PryleString;
class SocketAddress;

class IpAddress {
 public:
  enum Family : int32_t { kIpv4 = 1, kIpv6 = 2, kNone = 3 };
  /// Brackets around an IPv6 literal: required ([::1]) or forbidden (::1).
  enum class Brackets { Forbidden = 0, Required = 1 };

  IpAddress() { clear(); }
  void clear();
  /// IPv6 first, then dotted IPv4 (leading zeros allowed: 010 is 10). On
  /// failure the address is cleared.
  bool parse(const char* text, Brackets brackets);
  bool fromSocketAddress(const SocketAddress& address);
  /// Dotted IPv4, or "[...]" with every IPv6 group written out except for
  /// the unspecified, loopback, mapped and compatible forms; empty for none.
  PryleString toString() const;

  Family family() const noexcept { return family_; }
  const uint8_t* bytes() const noexcept { return bytes_; }
  bool isLoopback() const;
  bool isUnspecified() const;
  bool isLinkLocal() const;
  bool isPrivateOrLocal() const;
  bool isIpv4Compatible() const;

 private:
  bool parseIpv6(const char* text, const char* end);
  uint8_t bytes_[16];  ///< Network order; IPv4 in the first four.
  Family family_;
};

/// Host of `text` up to NUL, '/' or ':' (a leading [...] whole) into `host`;
/// `port` the digits after a ':' (0 without digits), else -1. Returns the
/// position after the host and port, or null for '[' without ']'.
const char* splitHostPort(const char* text, PryleString* host, int32_t* port);
/// A ':' with no '[' before the first one.
bool hasUrlScheme(const char* text);
/// Rewrites an http, https, ftp or xmlsocket URL whose host is an IP address
/// so the host is in canonical form; true when the host was an address.
bool canonicalizeUrlHost(PryleString* url);
/// A bare host (or address) becomes an "http://" URL; texts with a scheme stay.
void hostToHttpUrl(PryleString* text);

}  // namespace qz
