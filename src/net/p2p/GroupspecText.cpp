#include "net/p2p/GroupspecText.h"

#include <array>
#include <cmath>
#include <vector>

#include "net/rtmfp/base/Sha256.h"

namespace qz::net::groupspec {

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int64_t kSaturated = int64_t(1) << 40;  // any number past every limit here

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// Decimal digits from `*i` on (at least one), saturating; advances `*i`.
bool readNumber(std::string_view t, size_t* i, int64_t* out) {
  size_t start = *i;
  int64_t v = 0;
  while (*i < t.size() && isDigit(t[*i])) {
    v = v >= kSaturated ? kSaturated : v * 10 + (t[*i] - '0');
    ++*i;
  }
  *out = v;
  return *i > start;
}

bool expect(std::string_view t, size_t* i, char c) {
  if (*i >= t.size() || t[*i] != c) return false;
  ++*i;
  return true;
}

/// "a.b.c.d" at `*i` (the last number as long as it runs); advances `*i`.
bool readDotted(std::string_view t, size_t* i, int64_t out[4]) {
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && !expect(t, i, '.')) return false;
    if (!readNumber(t, i, &out[k])) return false;
  }
  return true;
}

/// The first place where "[a.b.c.d]" (bracketed) or "a.b.c.d", followed by
/// ":port" when `withPort`, matches; the numbers in `out` (port last).
/// A match cannot start inside a run of digits whose first digit does not
/// start one, so only run starts (or brackets) are tried.
bool findDotted(std::string_view t, bool bracketed, bool withPort, int64_t out[5]) {
  for (size_t start = 0; start < t.size(); ++start) {
    if (bracketed ? t[start] != '[' : (!isDigit(t[start]) || (start > 0 && isDigit(t[start - 1])))) continue;
    size_t i = start;
    if (bracketed && !expect(t, &i, '[')) continue;
    if (!readDotted(t, &i, out)) continue;
    if (bracketed && !expect(t, &i, ']')) continue;
    if (withPort && !(expect(t, &i, ':') && readNumber(t, &i, &out[4]))) continue;
    return true;
  }
  return false;
}

/// A port argument as an integer (truncated); nullopt when it is no number
/// or lies outside 0..65535.
std::optional<int64_t> portOf(double port) {
  if (!std::isfinite(port)) return std::nullopt;
  double whole = std::trunc(port);
  if (whole < 0 || whole > 65535) return std::nullopt;
  return int64_t(whole);
}

bool appendByte(std::string* out, int64_t n) {
  std::optional<std::string> b = hexByte(n);
  if (!b) return false;
  *out += *b;
  return true;
}

Encoded fail(TextError error) { return Encoded{std::string(), error}; }

enum class TokenKind : uint8_t { DoubleColon, Colon, Open, Close, Dotted, Hex };
struct Token {
  TokenKind kind;
  std::string_view text;
  int64_t octets[4];
};

/// The tokens of an IPv6 address text; characters no token starts with are
/// skipped.
std::vector<Token> tokenize6(std::string_view t) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    Token token{TokenKind::Colon, t.substr(i, 1), {}};
    if (c == ':' && i + 1 < t.size() && t[i + 1] == ':') {
      token.kind = TokenKind::DoubleColon;
      token.text = t.substr(i, 2);
      i += 2;
    } else if (c == ':' || c == '[' || c == ']') {
      token.kind = c == ':' ? TokenKind::Colon : c == '[' ? TokenKind::Open : TokenKind::Close;
      ++i;
    } else if (isHexDigit(c)) {
      size_t j = i;
      if (isDigit(c) && readDotted(t, &j, token.octets)) {
        token.kind = TokenKind::Dotted;
      } else {
        token.kind = TokenKind::Hex;
        for (j = i; j < t.size() && isHexDigit(t[j]);) ++j;
      }
      token.text = t.substr(i, j - i);
      i = j;
    } else {
      ++i;
      continue;
    }
    tokens.push_back(token);
  }
  return tokens;
}

}  // namespace

std::optional<std::string> hexByte(int64_t n) {
  if (n < 0 || n > 255) return std::nullopt;
  return std::string{kDigits[n >> 4], kDigits[n & 15]};
}

std::string hexOf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string vlu(uint32_t n) {
  std::string text;
  do {
    uint32_t group = (n & 0x7f) | (text.empty() ? 0 : 0x80);
    text = *hexByte(group) + text;
    n >>= 7;
  } while (n != 0);
  return text;
}

std::string toOption(uint32_t type, std::string_view valueHex) {
  std::string body = vlu(type);
  body += valueHex;
  return vlu(uint32_t(body.size() / 2)) + body;
}

std::string sha256Hex(std::string_view bytes) { return saltedSha256("", bytes); }

std::string saltedSha256(std::string_view salt, std::string_view bytes) {
  rtmfp::Sha256 context;
  context.update(salt.data(), salt.size());
  context.update(bytes.data(), bytes.size());
  std::array<uint8_t, rtmfp::kSha256Length> digest;
  context.finish(digest.data());
  std::string hash = hexOf(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return salt.empty() ? hash : hexOf(salt) + hash;
}

Encoded inetToHex4(std::string_view address, PortArgument port) {
  int64_t n[5] = {};
  bool withPort = !port.has_value();
  if (!findDotted(address, true, withPort, n) && !findDotted(address, false, withPort, n))
    return fail(TextError::InvalidAddress);
  if (port) {
    std::optional<int64_t> p = portOf(*port);
    if (!p) return fail(TextError::Range);
    n[4] = *p;
  }
  Encoded out;
  for (int k = 0; k < 4; ++k) {
    if (!appendByte(&out.text, n[k])) return fail(TextError::Range);
  }
  // A port past 65535 has a high byte past 255.
  if (!appendByte(&out.text, n[4] / 256) || !appendByte(&out.text, n[4] & 0xff)) return fail(TextError::Range);
  return out;
}

Encoded inetToHex6(std::string_view address, PortArgument port) {
  // 1. Tokens.
  std::vector<Token> tokens = tokenize6(address);
  if (tokens.empty()) return fail(TextError::InvalidAddress);
  // 2.-3. The groups before and after "::", and the port text.
  std::string head, tail;
  bool colon = false, doubleColon = false, afterBracket = false, afterDotted = false;
  std::optional<std::string_view> portText;
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::Close: afterBracket = true; continue;
      case TokenKind::DoubleColon:
        if (doubleColon) return fail(TextError::InvalidAddress);
        colon = doubleColon = true;
        continue;
      case TokenKind::Colon: colon = true; continue;
      case TokenKind::Open: continue;
      case TokenKind::Dotted:
      case TokenKind::Hex: break;
    }
    if (afterBracket || afterDotted) {
      if (port) return fail(TextError::InvalidAddress);
      portText = token.text;
      afterDotted = false;
      continue;
    }
    if (token.kind == TokenKind::Dotted) {
      if (!colon || (!doubleColon && head.size() != 24)) return fail(TextError::InvalidAddress);
      for (int64_t octet : token.octets) {
        if (!appendByte(&tail, octet)) return fail(TextError::InvalidAddress);
      }
      afterDotted = true;
      continue;
    }
    std::string_view digits = token.text;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 4) return fail(TextError::InvalidAddress);
    uint32_t value = 0;
    for (char c : digits) value = value * 16 + uint32_t(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    std::string& into = doubleColon ? tail : head;
    appendByte(&into, value >> 8);
    appendByte(&into, value & 0xff);
    afterBracket = false;
  }
  // 4. The address: head, zeros, tail.
  if (!colon || head.size() + tail.size() > 32) return fail(TextError::InvalidAddress);
  Encoded out;
  out.text = head + std::string(32 - head.size() - tail.size(), '0') + tail;
  // 5. The port, given or written in decimal after the address.
  int64_t portValue = 0;
  if (port) {
    std::optional<int64_t> p = portOf(*port);
    if (!p) return fail(TextError::InvalidAddress);
    portValue = *p;
  } else {
    if (!portText || portText->empty()) return fail(TextError::InvalidAddress);
    for (char c : *portText) {
      if (!isDigit(c)) return fail(TextError::InvalidAddress);
      portValue = portValue >= kSaturated ? kSaturated : portValue * 10 + (c - '0');
    }
    if (portValue > 65535) return fail(TextError::InvalidAddress);
  }
  appendByte(&out.text, portValue >> 8);
  appendByte(&out.text, portValue & 0xff);
  return out;
}

Encoded encodeIPMulticastAddress(std::string_view address, PortArgument port,
                                 std::optional<std::string_view> source) {
  // 1. IPv6 first; any failure there falls back to IPv4, whose error stands.
  Encoded value = inetToHex6(address, port);
  bool six = value.ok();
  if (!six) value = inetToHex4(address, port);
  if (!value.ok()) return value;
  // 2. The source in the same family, without its port.
  if (source && !source->empty()) {
    Encoded from = six ? inetToHex6(*source, 0.0) : inetToHex4(*source, 0.0);
    if (!from.ok()) return from;
    value.text += from.text.substr(0, from.text.size() - 4);
  }
  // 3.
  return Encoded{toOption(10, value.text), TextError::None};
}

}  // namespace qz::net::groupspec
