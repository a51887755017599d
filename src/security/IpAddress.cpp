/*
 * Turns the text or socket form of an IP address into bytes and back into one canonical spelling,
 * and uses that to rewrite the hosts of URLs. Parsing clears the object first and sets the family
 * only on success, so a failed parse leaves an address of family kNone with zero bytes. The
 * predicates and toString read the family before the bytes, because an IPv4 address fills just the
 * first four. The URL helpers cut the host out of the text, run it through parse and toString, and
 * put the result back together with the rest.
 */
#include "security/IpAddress.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/PryleString.h"
#include "memory/base/SocketAddress.h"

namespace qz {

namespace {

// Dotted IPv4 over [p, end): four parts of decimal digits below 256.
bool parseIpv4(const char* p, const char* end, uint8_t out[4]) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return false;
    uint32_t value = 0;
    while (p != end && *p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Tested after each digit, so the value never passes 255 * 10 + 9 = 2559 and a long run of
      // digits cannot overflow. "010" goes 0, 1, 10 and is accepted as decimal 10.
      if (value > 255) return false;
      ++p;
    }
    out[part] = static_cast<uint8_t>(value);
  }
  return p == end;
}

void appendDotted(PryleString& s, const uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i) s.appendChar('.');
    s.appendInteger(b[i], 10);
  }
}

}  // namespace

void IpAddress::clear() {
  std::memset(bytes_, 0, sizeof bytes_);
  family_ = kNone;
}

// Collects the bytes before the "::" in head and those after it in tail, and joins them once the
// whole text has passed. The members are written only at the end, so a refusal leaves them as they
// were. "2001:db8::1" gives head 20 01 0d b8 and tail 00 01; the tail lands in bytes 14 and 15
// with zeros between.
bool IpAddress::parseIpv6(const char* p, const char* end) {
  // Parts are groups (2 bytes), one "::" (counted as 2 bytes) and a
  // trailing dotted IPv4 part (4 bytes); at most 8 parts and 16 bytes.
  uint8_t head[16];
  uint8_t tail[16];
  int headLen = 0;
  int tailLen = 0;
  bool gap = false;
  int parts = 0;
  if (p == end) return false;
  if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
    gap = true;
    ++parts;
    p += 2;
  } else if (*p == ':') {
    return false;
  }
  while (p != end) {
    uint8_t* out = gap ? tail : head;
    int& len = gap ? tailLen : headLen;
    const char* q = p;
    while (q != end && *q != ':') ++q;
    if (std::memchr(p, '.', static_cast<size_t>(q - p))) {
      // Only as the last part, and never as the first.
      if (q != end || parts == 0 || headLen + tailLen + (gap ? 2 : 0) + 4 > 16) return false;
      // The size test above has made sure that four more bytes fit, so parseIpv4 can write
      // straight into the buffer.
      if (!parseIpv4(p, q, out + len)) return false;
      len += 4;
      ++parts;
      p = q;
      break;
    }
    const int digits = static_cast<int>(q - p);
    // At most four hex digits keep the value within 0xFFFF, which the two bytes stored below hold
    // in full. An empty part, as the third colon of ":::" would make, is refused here as well.
    if (digits < 1 || digits > 4) return false;
    uint32_t value = 0;
    for (const char* d = p; d != q; ++d) {
      const int v = hexDigitValue(static_cast<unsigned char>(*d));
      if (v < 0) return false;
      value = value * 16 + static_cast<uint32_t>(v);
    }
    if (headLen + tailLen + (gap ? 2 : 0) + 2 > 16) return false;
    out[len++] = static_cast<uint8_t>(value >> 8);
    out[len++] = static_cast<uint8_t>(value);
    ++parts;
    p = q;
    if (p == end) break;
    // p is at ':'
    if (end - p >= 2 && p[1] == ':') {
      // A second "::" would leave it open how many zeros each one stands for.
      if (gap) return false;
      gap = true;
      ++parts;
      p += 2;
      if (headLen + 2 > 16) return false;
    } else {
      ++p;
      if (p == end) return false;  // a trailing single ':'
    }
  }
  if (p != end || parts > 8) return false;
  const int filled = headLen + tailLen;
  // A "::" has to replace at least one group, so at most 14 bytes may be spelled out beside it;
  // without one all 16 must be.
  if (gap ? filled > 14 : filled != 16) return false;
  std::memset(bytes_, 0, sizeof bytes_);
  std::memcpy(bytes_, head, static_cast<size_t>(headLen));
  // The tail is aligned to the end of the address: with tailLen 2 it starts at byte 14.
  std::memcpy(bytes_ + 16 - tailLen, tail, static_cast<size_t>(tailLen));
  family_ = kIpv6;
  return true;
}

// The bracket mode concerns IPv6 alone; dotted IPv4 is accepted in either mode. Null and empty
// text fail.
bool IpAddress::parse(const char* text, Brackets brackets) {
  clear();
  if (!text || !*text) return false;
  const char* end = text + std::strlen(text);
  if (*text == '[') {
    if (brackets == Brackets::Required && end[-1] == ']' && end - text >= 2 && parseIpv6(text + 1, end - 1))
      return true;
  } else if (brackets == Brackets::Forbidden && parseIpv6(text, end)) {
    return true;
  }
  clear();
  // parseIpv4 writes into the member directly, so "1.2.x" leaves 1 and 2 behind; the clear after
  // it removes them.
  if (parseIpv4(text, end, bytes_)) {
    family_ = kIpv4;
    return true;
  }
  clear();
  return false;
}

bool IpAddress::fromSocketAddress(const SocketAddress& address) {
  clear();
  if (!address.valid()) return false;
  // The length is compared with the full structure before the cast, so the copy cannot read past a
  // shorter address.
  if (address.family() == AF_INET6 && address.length() >= sizeof(sockaddr_in6)) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address.address());
    std::memcpy(bytes_, &a->sin6_addr, 16);
    family_ = kIpv6;
    return true;
  }
  if (address.family() == AF_INET && address.length() >= sizeof(sockaddr_in)) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(address.address());
    std::memcpy(bytes_, &a->sin_addr, 4);
    family_ = kIpv4;
    return true;
  }
  return false;
}

PryleString IpAddress::toString() const {
  PryleString s("");
  if (family_ == kIpv4) {
    appendDotted(s, bytes_);
    return s;
  }
  if (family_ != kIpv6) return s;
  s.appendChar('[');
  static const uint8_t kZero10[10] = {};
  // The special forms come before the general one, so each address has a single spelling. An
  // address that reaches the last branch gets all eight groups without leading zeros: bytes 0x00
  // 0x01 print as "1".
  if (isUnspecified()) {
    s.append("::");
  } else if (isLoopback()) {
    s.append("::1");
  } else if (std::memcmp(bytes_, kZero10, 10) == 0 && bytes_[10] == 0xFF && bytes_[11] == 0xFF) {
    s.append("::ffff:");
    appendDotted(s, bytes_ + 12);
  } else if (isIpv4Compatible()) {
    s.append("::");
    appendDotted(s, bytes_ + 12);
  } else {
    for (int g = 0; g < 8; ++g) {
      if (g) s.appendChar(':');
      s.appendInteger((bytes_[2 * g] << 8) | bytes_[2 * g + 1], 16);
    }
  }
  s.appendChar(']');
  return s;
}

bool IpAddress::isLoopback() const {
  if (family_ == kIpv4) return bytes_[0] == 127 && bytes_[1] == 0 && bytes_[2] == 0 && bytes_[3] == 1;
  if (family_ != kIpv6) return false;
  for (int i = 0; i < 15; ++i)
    if (bytes_[i]) return false;
  return bytes_[15] == 1;
}

bool IpAddress::isUnspecified() const {
  if (family_ == kIpv4) return !bytes_[0] && !bytes_[1] && !bytes_[2] && !bytes_[3];
  if (family_ != kIpv6) return false;
  for (uint8_t b : bytes_)
    if (b) return false;
  return true;
}

bool IpAddress::isLinkLocal() const {
  if (family_ == kIpv4) return bytes_[0] == 169 && bytes_[1] == 254;
  // The mask keeps the top two bits of the second byte, which makes the range fe80 to febf.
  return family_ == kIpv6 && bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0x80;
}

bool IpAddress::isPrivateOrLocal() const {
  if (isLinkLocal()) return true;
  if (family_ == kIpv4)
    return bytes_[0] == 10 || (bytes_[0] == 172 && (bytes_[1] & 0xF0) == 16) || (bytes_[0] == 192 && bytes_[1] == 168);
  // The same mask with both bits set covers fec0 to feff. In the IPv4 test above, masking with
  // 0xF0 takes 172.16 to 172.31.
  return family_ == kIpv6 && bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0xC0;
}

bool IpAddress::isIpv4Compatible() const {
  if (family_ != kIpv6) return false;
  for (int i = 0; i < 12; ++i)
    if (bytes_[i]) return false;
  // "::" and "::1" also begin with twelve zero bytes, but they have forms of their own and are
  // left out.
  return !isUnspecified() && !isLoopback();
}

const char* splitHostPort(const char* text, PryleString* host, int32_t* port) {
  *port = -1;
  const char* p = text;
  // A bracketed host is skipped whole, so its inner colons are not taken for the port separator:
  // "[::1]:80/x" gives host "[::1]", port 80 and returns "/x".
  if (*p == '[') {
    const char* close = std::strchr(p, ']');
    if (!close) return nullptr;
    p = close + 1;
  } else {
    while (*p && *p != '/' && *p != ':') ++p;
  }
  host->assign(text, static_cast<int>(p - text));
  if (*p == ':') {
    ++p;
    int32_t value = 0;
    // Up to 100000000 another digit gives at most 1000000009, which still fits an int32_t.
    while (*p >= '0' && *p <= '9') {
      // Saturates: a port of many digits is simply out of range.
      value = value > 100000000 ? 1000000000 : value * 10 + (*p - '0');
      ++p;
    }
    *port = value;
  }
  return p;
}

bool hasUrlScheme(const char* text) {
  if (!text) return false;
  const char* colon = std::strchr(text, ':');
  if (!colon) return false;
  const char* bracket = std::strchr(text, '[');
  return !bracket || bracket > colon;
}

bool canonicalizeUrlHost(PryleString* url) {
  static const char* const kSchemes[] = {"http://", "https://", "ftp://", "xmlsocket://"};
  const char* text = url->text();
  if (!text) return false;
  for (const char* scheme : kSchemes) {
    const char* after = matchPrefixIgnoreCaseAfterSpace(text, scheme);
    if (!after) continue;
    PryleString host;
    int32_t port = -1;
    const char* rest = splitHostPort(after, &host, &port);
    if (!rest) return false;
    IpAddress address;
    if (!address.parse(host.text(), IpAddress::Brackets::Required)) return false;
    PryleString out(scheme);
    const PryleString canonical = address.toString();
    out.append(canonical.text());
    if (port >= 0 && port < 65536) {
      out.appendChar(':');
      out.appendInteger(port, 10);
    }
    // rest points into the text of *url, so it has to be copied before *url is replaced.
    out.append(rest);
    *url = out;
    return true;
  }
  return false;
}

void hostToHttpUrl(PryleString* text) {
  if (hasUrlScheme(text->text())) return;
  IpAddress address;
  PryleString out("http://");
  if (address.parse(text->text(), IpAddress::Brackets::Forbidden) ||
      address.parse(text->text(), IpAddress::Brackets::Required)) {
    const PryleString canonical = address.toString();
    out.append(canonical.text());
  } else {
    out.append(text->text());
  }
  *text = out;
}

}  // namespace qz
